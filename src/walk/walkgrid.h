#pragma once

#include <QPoint>

#include <optional>
#include <vector>

// The cell one step (`delta`) from `from`; none past the int range's edge.
std::optional<QPoint> stepFrom(QPoint from, QPoint delta);

// The cells a walk may use: a rectangle of world cells, each one either open
// or not. Everything outside the rectangle is unknown and never entered.
// World positions come from the server and may lie anywhere in the int range,
// so the grid does its own arithmetic in 64 bits, and a rectangle that would
// reach past the range's end is cut there: no walk leads across it.
class WalkGrid {
public:
    WalkGrid() = default;
    // All cells closed.
    WalkGrid(QPoint origin, int width, int height);

    QPoint origin() const { return m_origin; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool contains(QPoint cell) const { return indexOf(cell).has_value(); }
    bool isOpen(QPoint cell) const;
    // Cells outside the rectangle are left alone.
    void setOpen(QPoint cell, bool open);

    // Cells by their column and row in the grid, for walks that step from
    // cell to cell without touching world positions.
    bool isOpenAt(int column, int row) const;
    // The world cell at a column and row of the grid; always representable.
    QPoint cellAt(int column, int row) const;
    // The column and row of a world cell, when it lies inside.
    std::optional<QPoint> columnRowOf(QPoint cell) const;

private:
    std::optional<qsizetype> indexOf(QPoint cell) const;

    QPoint m_origin;
    int m_width = 0;
    int m_height = 0;
    std::vector<bool> m_open;
};
