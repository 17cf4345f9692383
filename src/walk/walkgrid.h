#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

// The cells a walk may use: a rectangle of world cells, each one either open
// or not. Everything outside the rectangle is unknown and never entered.
class WalkGrid {
public:
    WalkGrid() = default;
    // All cells closed.
    WalkGrid(QPoint origin, int width, int height);

    QRect area() const { return QRect(m_origin, QSize(m_width, m_height)); }
    bool contains(QPoint cell) const { return area().contains(cell); }
    bool isOpen(QPoint cell) const;
    // Cells outside the rectangle are left alone.
    void setOpen(QPoint cell, bool open);

private:
    qsizetype indexOf(QPoint cell) const;

    QPoint m_origin;
    int m_width = 0;
    int m_height = 0;
    std::vector<bool> m_open;
};
