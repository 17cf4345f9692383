#include "pathfinder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <queue>
#include <vector>

namespace {

// Step costs: a step is a step, and a diagonal one costs a hair more so that
// among walks of equal length the straighter one wins. The hair stays below
// one step for any grid the client accepts (at most 256 cells a side).
constexpr int kStraight = 1000;
constexpr int kDiagonal = 1001;

// Exact on open ground, never more than the true cost: consistent for A*.
int estimate(QPoint from, QPoint to)
{
    const int dx = std::abs(to.x() - from.x());
    const int dy = std::abs(to.y() - from.y());
    return kStraight * std::max(dx, dy) + (kDiagonal - kStraight) * std::min(dx, dy);
}

struct Open {
    int f;
    int h;
    int order; // earlier first among equals, so the result does not depend on the heap
    int index;
    bool operator>(const Open &other) const
    {
        if (f != other.f)
            return f > other.f;
        if (h != other.h)
            return h > other.h;
        return order > other.order;
    }
};

} // namespace

// The search runs on the grid's own columns and rows, so no step ever adds
// to a world position: a grid that ends at the int range's edge ends the
// walk there.
QList<QPoint> PathFinder::findPath(const WalkGrid &grid, QPoint start, QPoint goal)
{
    const std::optional<QPoint> from = grid.columnRowOf(start);
    const std::optional<QPoint> to = grid.columnRowOf(goal);
    if (start == goal || !from || !to || !grid.isOpen(goal))
        return {};

    const int width = grid.width();
    const auto indexOf = [&](QPoint p) { return p.y() * width + p.x(); };
    const auto columnRowAt = [&](int index) { return QPoint(index % width, index / width); };

    const size_t cells = size_t(width) * size_t(grid.height());
    std::vector<int> cost(cells, std::numeric_limits<int>::max());
    std::vector<int> cameFrom(cells, -1);
    std::vector<bool> done(cells, false);
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    int order = 0;

    const int startIndex = indexOf(*from);
    const int goalIndex = indexOf(*to);
    cost[size_t(startIndex)] = 0;
    open.push({ estimate(*from, *to), estimate(*from, *to), order++, startIndex });

    static constexpr QPoint kSteps[]
        = { { 0, -1 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 1, -1 }, { 1, 1 }, { -1, 1 }, { -1, -1 } };
    while (!open.empty()) {
        const Open current = open.top();
        open.pop();
        if (done[size_t(current.index)])
            continue;
        done[size_t(current.index)] = true;
        if (current.index == goalIndex)
            break;
        const QPoint here = columnRowAt(current.index);
        for (const QPoint step : kSteps) {
            // Columns and rows stay within the grid's few hundred a side.
            const QPoint next = here + step;
            if (!grid.isOpenAt(next.x(), next.y()))
                continue;
            const int nextIndex = indexOf(next);
            if (done[size_t(nextIndex)])
                continue;
            const int nextCost = cost[size_t(current.index)]
                + (step.x() != 0 && step.y() != 0 ? kDiagonal : kStraight);
            if (nextCost >= cost[size_t(nextIndex)])
                continue;
            cost[size_t(nextIndex)] = nextCost;
            cameFrom[size_t(nextIndex)] = current.index;
            const int h = estimate(next, *to);
            open.push({ nextCost + h, h, order++, nextIndex });
        }
    }

    if (cameFrom[size_t(goalIndex)] < 0)
        return {};
    QList<QPoint> path;
    for (int index = goalIndex; index != startIndex; index = cameFrom[size_t(index)]) {
        const QPoint at = columnRowAt(index);
        path.append(grid.cellAt(at.x(), at.y()));
    }
    std::reverse(path.begin(), path.end());
    return path;
}
