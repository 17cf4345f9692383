/*
 * Keeps a rectangle of world cells as a row-major vector of open flags and maps world positions to
 * columns, rows and indices in 64-bit arithmetic, so no subtraction or addition overflows int. The
 * constructor trims the size so the last cell stays in range. columnRowOf is the bounds check
 * under indexOf, isOpen and setOpen, while isOpenAt and cellAt take grid coordinates directly.
 * stepFrom moves a cell by a delta with the same overflow guard.
 */
#include "walkgrid.h"

#include <algorithm>
#include <limits>

namespace {

// How many of `cells` starting at `from` fit before the int range ends.
int cellsInRange(int from, int cells)
{
    // Counts from `from` up to INT_MAX inclusive. With from = INT_MAX - 1, room is 2, so a request
    // for 5 cells gives 2 and a negative request gives 0.
    const qint64 room = qint64(std::numeric_limits<int>::max()) - from + 1;
    return int(std::clamp<qint64>(cells, 0, room));
}

} // namespace

WalkGrid::WalkGrid(QPoint origin, int width, int height)
    : m_origin(origin)
    , m_width(cellsInRange(origin.x(), width))
    , m_height(cellsInRange(origin.y(), height))
    , m_open(size_t(m_width) * size_t(m_height), false)
{
}

std::optional<QPoint> WalkGrid::columnRowOf(QPoint cell) const
{
    // 64 bits, because a cell at INT_MIN with the origin at INT_MAX would overflow an int
    // subtraction.
    const qint64 column = qint64(cell.x()) - m_origin.x();
    const qint64 row = qint64(cell.y()) - m_origin.y();
    if (column < 0 || row < 0 || column >= m_width || row >= m_height)
        return std::nullopt;
    return QPoint(int(column), int(row));
}

std::optional<qsizetype> WalkGrid::indexOf(QPoint cell) const
{
    const std::optional<QPoint> at = columnRowOf(cell);
    if (!at)
        return std::nullopt;
    // Row-major. With width 4, column 1 and row 2, the index is 2 * 4 + 1 = 9.
    return qsizetype(at->y()) * m_width + at->x();
}

QPoint WalkGrid::cellAt(int column, int row) const
{
    // Inside the grid this stays within the range, as the grid was cut to it.
    return QPoint(int(qint64(m_origin.x()) + column), int(qint64(m_origin.y()) + row));
}

bool WalkGrid::isOpen(QPoint cell) const
{
    const std::optional<qsizetype> index = indexOf(cell);
    return index && m_open[size_t(*index)];
}

bool WalkGrid::isOpenAt(int column, int row) const
{
    // Checks the range itself, because the arguments are already grid-relative and columnRowOf is
    // not needed.
    if (column < 0 || row < 0 || column >= m_width || row >= m_height)
        return false;
    return m_open[size_t(qsizetype(row) * m_width + column)];
}

void WalkGrid::setOpen(QPoint cell, bool open)
{
    if (const std::optional<qsizetype> index = indexOf(cell))
        m_open[size_t(*index)] = open;
}

std::optional<QPoint> stepFrom(QPoint from, QPoint delta)
{
    const qint64 x = qint64(from.x()) + delta.x();
    const qint64 y = qint64(from.y()) + delta.y();
    constexpr qint64 kLow = std::numeric_limits<int>::min();
    constexpr qint64 kHigh = std::numeric_limits<int>::max();
    // A step past either end, such as INT_MAX plus 1, gives no cell instead of wrapping around.
    if (x < kLow || x > kHigh || y < kLow || y > kHigh)
        return std::nullopt;
    return QPoint(int(x), int(y));
}
