#include "walkgrid.h"

#include <algorithm>

WalkGrid::WalkGrid(QPoint origin, int width, int height)
    : m_origin(origin)
    , m_width(std::max(0, width))
    , m_height(std::max(0, height))
    , m_open(size_t(m_width) * size_t(m_height), false)
{
}

qsizetype WalkGrid::indexOf(QPoint cell) const
{
    return qsizetype(cell.y() - m_origin.y()) * m_width + (cell.x() - m_origin.x());
}

bool WalkGrid::isOpen(QPoint cell) const { return contains(cell) && m_open[size_t(indexOf(cell))]; }

void WalkGrid::setOpen(QPoint cell, bool open)
{
    if (contains(cell))
        m_open[size_t(indexOf(cell))] = open;
}
