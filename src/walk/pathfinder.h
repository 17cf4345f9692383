#pragma once

#include "walkgrid.h"

#include <QList>
#include <QPoint>

// Shortest walks over the cells a client knows, ruled as the game server
// rules a step: one cell in any of the eight directions per step time, and a
// diagonal step allowed whenever its target cell is open, whatever the two
// cells beside it hold. All steps take the same time, so the shortest walk
// is the one with the fewest steps; among those it takes the fewest
// diagonals, which reads straighter on screen.
namespace PathFinder {

// The cells the walk steps onto, in order, from the one after `start` to
// `goal`. Empty when `goal` is `start`, lies outside the grid, is closed, or
// cannot be reached. The start cell itself need not be open: the character
// stands there already.
QList<QPoint> findPath(const WalkGrid &grid, QPoint start, QPoint goal);

} // namespace PathFinder
