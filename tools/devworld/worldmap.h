#pragma once

#include "tavra/data.pb.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

namespace tavra {
class MapChunk;
}

// The map the world is played on and the item flags that say where one may
// walk, from the server bundle. Cells are stored row by row from the top left.
class WorldMap {
public:
    static constexpr auto kBundleFileName = "server-bundle.pb";
    // Larger maps are refused rather than allocated.
    static constexpr quint32 kMaxSide = 4096;

    bool loadFile(const QString &path, QString *error);
    bool setBundle(const tavra::ServerBundle &bundle, QString *error);

    int width() const { return m_width; }
    int height() const { return m_height; }
    QPoint start() const { return m_start; }
    QString id() const { return m_id; }

    bool contains(QPoint p) const;
    // Something on the cell can be walked on and nothing on it blocks.
    bool isWalkable(QPoint p) const;
    // Item types on the cell, bottom first; empty outside the map.
    std::vector<quint32> items(QPoint p) const;

    // The cells of `area` in row-major order; cells outside the map are empty.
    void fillChunk(QRect area, tavra::MapChunk *chunk) const;

    // The walkable cell nearest to `from` (rings of growing distance) for
    // which `taken` is false; `from` itself when nothing is found.
    QPoint nearestWalkable(
        QPoint from, const std::function<bool(QPoint)> &taken, int maxDistance = 64) const;

private:
    int index(QPoint p) const { return p.y() * m_width + p.x(); }

    tavra::MapData m_map;
    QString m_id;
    int m_width = 0;
    int m_height = 0;
    QPoint m_start;
    std::vector<bool> m_walkable;
};
