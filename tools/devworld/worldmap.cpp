/*
 * Reads a serialized server bundle, checks the first map's size and cell count, and works out a
 * walkable flag for each cell from the flags of the item types on it. loadFile reads and parses
 * the file, then hands it to setBundle. setBundle replaces the stored state only after every check
 * has passed, so a failed load keeps the previous map. The queries read the stored copy of the map
 * and the flag vector, both indexed row by row as y times width plus x.
 */
#include "worldmap.h"

#include "tavra/wire.pb.h"

#include <QFile>

bool WorldMap::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    tavra::ServerBundle bundle;
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        *error = QStringLiteral("%1 is not a server bundle").arg(path);
        return false;
    }
    // setBundle has already written its own message into error; this puts the path in front of it.
    if (!setBundle(bundle, error)) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    return true;
}

bool WorldMap::setBundle(const tavra::ServerBundle &bundle, QString *error)
{
    if (bundle.maps_size() == 0) {
        *error = QStringLiteral("the bundle holds no map");
        return false;
    }
    const tavra::MapData &map = bundle.maps(0);
    // Capping each side at kMaxSide keeps width times height at or below 16777216, so the int
    // index and the vector size cannot overflow.
    if (map.width() == 0 || map.height() == 0 || map.width() > kMaxSide
        || map.height() > kMaxSide) {
        *error = QStringLiteral("the map is %1 by %2 cells").arg(map.width()).arg(map.height());
        return false;
    }
    // For example, a map 3 wide and 2 high must carry exactly 6 cells, or indexing later would run
    // past the cell list.
    if (quint64(map.cells_size()) != quint64(map.width()) * map.height()) {
        *error = QStringLiteral("the map has %1 cells instead of %2 by %3")
                     .arg(map.cells_size())
                     .arg(map.width())
                     .arg(map.height());
        return false;
    }

    // A type that is missing from these hashes reads as false through value().
    QHash<quint32, bool> walkable;
    QHash<quint32, bool> blocking;
    for (const tavra::ServerItemType &type : bundle.item_types()) {
        for (int flag : type.flags()) {
            if (flag == tavra::ITEM_FLAG_WALKABLE)
                walkable[type.id()] = true;
            else if (flag == tavra::ITEM_FLAG_BLOCKING)
                blocking[type.id()] = true;
        }
    }

    m_map = map;
    m_id = QString::fromStdString(map.id());
    m_width = int(map.width());
    m_height = int(map.height());
    m_walkable.assign(size_t(m_width) * size_t(m_height), false);
    for (int i = 0; i < map.cells_size(); ++i) {
        bool canWalk = false;
        bool blocked = false;
        for (quint32 id : map.cells(i).item_type_ids()) {
            canWalk = canWalk || walkable.value(id);
            blocked = blocked || blocking.value(id);
        }
        // One blocking item outweighs any number of walkable ones, and a cell with no items is not
        // walkable.
        m_walkable[size_t(i)] = canWalk && !blocked;
    }
    // The start is clamped into the map, so a start_x of 10 on a map 8 wide gives x 7.
    m_start = QPoint(
        int(qMin(map.start_x(), map.width() - 1)), int(qMin(map.start_y(), map.height() - 1)));
    return true;
}

bool WorldMap::contains(QPoint p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < m_width && p.y() < m_height;
}

bool WorldMap::isWalkable(QPoint p) const { return contains(p) && m_walkable[size_t(index(p))]; }

std::vector<quint32> WorldMap::items(QPoint p) const
{
    if (!contains(p))
        return {};
    // The index is in range because contains passed and the cell count matched width times height.
    const auto &ids = m_map.cells(index(p)).item_type_ids();
    return { ids.begin(), ids.end() };
}

void WorldMap::fillChunk(QRect area, tavra::MapChunk *chunk) const
{
    chunk->set_origin_x(area.x());
    chunk->set_origin_y(area.y());
    chunk->set_width(area.width());
    chunk->set_height(area.height());
    chunk->mutable_cells()->Reserve(area.width() * area.height());
    // QRect's bottom and right are inclusive, so this loop yields exactly width times height
    // cells, matching the Reserve call.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            tavra::MapChunkCell *cell = chunk->add_cells();
            const QPoint p(x, y);
            if (contains(p))
                *cell->mutable_item_type_ids() = m_map.cells(index(p)).item_type_ids();
        }
    }
}

QPoint WorldMap::nearestWalkable(
    QPoint from, const std::function<bool(QPoint)> &taken, int maxDistance) const
{
    for (int d = 0; d <= maxDistance; ++d) {
        for (int dy = -d; dy <= d; ++dy) {
            for (int dx = -d; dx <= d; ++dx) {
                // Only cells on the square ring at distance d are tested: d 0 tests from itself
                // and d 1 its eight neighbours. The top row is scanned first, left to right, so
                // equal distances go to the upper left.
                if (qMax(qAbs(dx), qAbs(dy)) != d)
                    continue;
                const QPoint p = from + QPoint(dx, dy);
                if (isWalkable(p) && !taken(p))
                    return p;
            }
        }
    }
    // from is returned even when it is itself unwalkable or taken.
    return from;
}
