#include "mapzoom.h"

#include <algorithm>

MapZoom::MapZoom(QObject *parent)
    : QObject(parent)
{
}

const QList<int> &MapZoom::steps()
{
    static const QList<int> kSteps { 16, 24, 32, 48, 64, 96, 128 };
    return kSteps;
}

int MapZoom::stepAbove(double fitted, double current)
{
    for (int step : steps()) {
        if (step > current && step > fitted)
            return step;
    }
    return 0;
}

int MapZoom::stepBelow(double fitted, double current)
{
    int below = 0;
    for (int step : steps()) {
        if (step < current && step > fitted)
            below = step;
    }
    return below;
}

double MapZoom::viewStart(int chunkCells, double shownCells, int playerCell)
{
    const double lowest = 1;
    const double highest = chunkCells - 1 - shownCells;
    if (highest < lowest)
        return lowest;
    // Up to two cells of room around the character where the view allows.
    const double margin = std::clamp((shownCells - 1) / 2, 0.0, 2.0);
    double start = (chunkCells - shownCells) / 2;
    start = std::min(start, playerCell - margin);
    // In reals: a server's positions can put the character's cell anywhere in
    // the int range, and one more than the largest int overflows.
    start = std::max(start, double(playerCell) + 1 + margin - shownCells);
    return std::clamp(start, lowest, highest);
}

double MapZoom::tileSize(double fitted) const { return m_level > fitted ? m_level : fitted; }

void MapZoom::zoomIn(double fitted)
{
    const int step = stepAbove(fitted, tileSize(fitted));
    if (step > 0)
        setLevel(step);
}

void MapZoom::zoomOut(double fitted) { setLevel(stepBelow(fitted, tileSize(fitted))); }

void MapZoom::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged();
}
