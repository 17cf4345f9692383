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

QList<QPoint> PathFinder::findPath(const WalkGrid &grid, QPoint start, QPoint goal)
{
    const QRect area = grid.area();
    if (start == goal || !area.contains(start) || !grid.isOpen(goal))
        return {};

    const int width = area.width();
    const auto indexOf = [&](QPoint p) { return (p.y() - area.y()) * width + (p.x() - area.x()); };
    const auto cellAt
        = [&](int index) { return QPoint(area.x() + index % width, area.y() + index / width); };

    const size_t cells = size_t(width) * size_t(area.height());
    std::vector<int> cost(cells, std::numeric_limits<int>::max());
    std::vector<int> cameFrom(cells, -1);
    std::vector<bool> done(cells, false);
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    int order = 0;

    const int startIndex = indexOf(start);
    const int goalIndex = indexOf(goal);
    cost[size_t(startIndex)] = 0;
    open.push({ estimate(start, goal), estimate(start, goal), order++, startIndex });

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
        const QPoint here = cellAt(current.index);
        for (const QPoint step : kSteps) {
            const QPoint next = here + step;
            if (!grid.isOpen(next))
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
            const int h = estimate(next, goal);
            open.push({ nextCost + h, h, order++, nextIndex });
        }
    }

    if (cameFrom[size_t(goalIndex)] < 0)
        return {};
    QList<QPoint> path;
    for (int index = goalIndex; index != startIndex; index = cameFrom[size_t(index)])
        path.append(cellAt(index));
    std::reverse(path.begin(), path.end());
    return path;
}
