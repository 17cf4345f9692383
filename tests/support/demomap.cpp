/*
 * Reads the first map of a server bundle into a per-cell list of item type ids plus two per-cell
 * flag arrays, then answers bounds, walkability and item queries from them and searches for the
 * nearest wall. All three arrays are row-major, indexed y * width + x, so load() has to succeed
 * before any other call means anything.
 */
#include "demomap.h"

#include "tavra/data.pb.h"

#include <QFile>
#include <QHash>
#include <QQueue>

bool DemoMap::load(const QString &bundlePath)
{
    QFile file(bundlePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    tavra::ServerBundle bundle;
    // A bundle that does not parse, or that parses but holds no maps, fails the load.
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size())) || bundle.maps_size() == 0)
        return false;
    // Flags by item type id; an id with no type gives an empty list from value(), so it counts as
    // neither walkable nor blocking.
    QHash<quint32, QList<int>> flags;
    for (const tavra::ServerItemType &type : bundle.item_types())
        flags.insert(type.id(), QList<int>(type.flags().begin(), type.flags().end()));
    const tavra::MapData &map = bundle.maps(0);
    m_width = int(map.width());
    m_height = int(map.height());
    m_start = QPoint(int(map.start_x()), int(map.start_y()));
    // Rows times columns must equal the cell count, e.g. a 4 x 3 map needs 12 cells, which keeps
    // every y * width + x index in range.
    if (map.cells_size() != m_width * m_height)
        return false;
    m_cells.clear();
    m_walkable.clear();
    m_blocking.clear();
    for (const tavra::MapCell &cell : map.cells()) {
        m_cells.emplace_back(cell.item_type_ids().begin(), cell.item_type_ids().end());
        bool walkable = false;
        bool blocking = false;
        for (quint32 id : cell.item_type_ids()) {
            walkable = walkable || flags.value(id).contains(tavra::ITEM_FLAG_WALKABLE);
            blocking = blocking || flags.value(id).contains(tavra::ITEM_FLAG_BLOCKING);
        }
        // A cell holding both a floor and a blocking item is blocking and not walkable; a cell
        // with no items is neither.
        m_walkable.push_back(walkable && !blocking);
        m_blocking.push_back(blocking);
    }
    return true;
}

bool DemoMap::contains(QPoint p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < m_width && p.y() < m_height;
}

bool DemoMap::isWalkable(QPoint p) const
{
    // On a map 5 wide, (2, 1) reads index 1 * 5 + 2 = 7.
    return contains(p) && m_walkable[size_t(p.y() * m_width + p.x())];
}

std::vector<quint32> DemoMap::items(QPoint p) const
{
    return contains(p) ? m_cells[size_t(p.y() * m_width + p.x())] : std::vector<quint32>();
}

DemoMap::WallRoute DemoMap::routeToWall(QPoint from, int maxSteps) const
{
    const QList<QPoint> directions
        = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 }, { 1, -1 }, { -1, 1 }, { -1, -1 } };
    QHash<QPoint, QPoint> cameFrom;
    QHash<QPoint, int> distance;
    QQueue<QPoint> queue;
    distance.insert(from, 0);
    queue.enqueue(from);
    while (!queue.isEmpty()) {
        const QPoint cell = queue.dequeue();
        for (const QPoint &d : directions) {
            const QPoint next = cell + d;
            // The wall test runs when a cell is dequeued, before the distance limit, so a cell
            // reached in exactly maxSteps can still report its wall. Orthogonal directions come
            // first, so they win ties.
            if (contains(next) && m_blocking[size_t(next.y() * m_width + next.x())]) {
                WallRoute route;
                route.intoWall = d;
                // Walks cameFrom back to the start, prepending each unit step; a start cell
                // already beside a wall gives empty steps with intoWall set.
                for (QPoint at = cell; at != from; at = cameFrom.value(at))
                    route.steps.prepend(at - cameFrom.value(at));
                return route;
            }
        }
        if (distance.value(cell) >= maxSteps)
            continue;
        for (const QPoint &d : directions) {
            const QPoint next = cell + d;
            // Checking distance stops any cell from being queued twice, so its first, shortest
            // distance stands.
            if (isWalkable(next) && !distance.contains(next)) {
                distance.insert(next, distance.value(cell) + 1);
                cameFrom.insert(next, cell);
                queue.enqueue(next);
            }
        }
    }
    return {};
}
