#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <vector>

// The map of a server bundle as a test reads it, independently of the world:
// which cells a character can stand on, and routes to a wall.
class DemoMap {
public:
    bool load(const QString &bundlePath);

    int width() const { return m_width; }
    int height() const { return m_height; }
    QPoint start() const { return m_start; }
    bool contains(QPoint p) const;
    // Some item on the cell is walkable and none blocks.
    bool isWalkable(QPoint p) const;
    std::vector<quint32> items(QPoint p) const;

    struct WallRoute {
        QList<QPoint> steps; // unit steps from the start cell to the last walkable cell
        QPoint intoWall; // the step from there onto a blocking cell
    };
    // The shortest walk (at most `maxSteps`) from `from` to a cell beside a
    // blocking one, and the step into it; empty steps with a null intoWall
    // when there is none in reach.
    WallRoute routeToWall(QPoint from, int maxSteps = 12) const;

private:
    int m_width = 0;
    int m_height = 0;
    QPoint m_start;
    std::vector<std::vector<quint32>> m_cells;
    std::vector<bool> m_walkable;
    std::vector<bool> m_blocking;
};
