/*
 * Loads the first map of a server bundle into per-cell item lists and walkable flags, then builds
 * encoded server messages from them. line() picks the longest straight walkable run from the
 * start, walk() turns it into an out-and-back route, and the frame builders describe a position,
 * the chunk around it or the players nearby. load() must succeed first, because every other method
 * reads the cells it stores.
 */
#include "stepfeed.h"

#include "config/gamedefaults.h"
#include "net/framecodec.h"
#include "tavra/data.pb.h"
#include "tavra/wire.pb.h"

#include <QFile>
#include <QHash>

namespace {

// Every frame builder ends here: the message is serialised and then wrapped by FrameCodec.
QByteArray frameOf(const tavra::ServerMessage &message)
{
    return FrameCodec::encode(QByteArray::fromStdString(message.SerializeAsString()));
}

} // namespace

bool StepFeed::load(const QString &serverBundlePath)
{
    QFile file(serverBundlePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    tavra::ServerBundle bundle;
    const QByteArray bytes = file.readAll();
    // A parse failure and a bundle without maps are both rejected, because only maps(0) is read
    // below.
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size())) || bundle.maps_size() == 0)
        return false;
    // These record which item type ids carry each flag. One type may carry both. QHash::value()
    // gives false for ids that were never inserted.
    QHash<quint32, bool> walkableType, blockingType;
    for (const tavra::ServerItemType &type : bundle.item_types()) {
        for (int flag : type.flags()) {
            if (flag == tavra::ITEM_FLAG_WALKABLE)
                walkableType[type.id()] = true;
            if (flag == tavra::ITEM_FLAG_BLOCKING)
                blockingType[type.id()] = true;
        }
    }
    const tavra::MapData &map = bundle.maps(0);
    m_width = int(map.width());
    m_height = int(map.height());
    m_start = QPoint(int(map.start_x()), int(map.start_y()));
    for (const tavra::MapCell &cell : map.cells()) {
        QList<quint32> ids(cell.item_type_ids().begin(), cell.item_type_ids().end());
        // A cell is walkable only when at least one of its items is walkable and none is blocking,
        // so a cell with no items is not walkable.
        bool walk = false, block = false;
        for (quint32 id : ids) {
            walk = walk || walkableType.value(id);
            block = block || blockingType.value(id);
        }
        // Cells are stored in bundle order, and walkable() and items() read them as rows of
        // m_width cells.
        m_cells.append(ids);
        m_walkable.append(walk && !block);
    }
    // False when the cell count does not match width times height, in which case the lookups below
    // could index past the lists. The qsizetype cast keeps the product from overflowing int.
    return m_cells.size() == qsizetype(m_width) * m_height;
}

bool StepFeed::walkable(QPoint p) const
{
    // The bounds are checked before indexing, so cells off the map count as not walkable.
    return p.x() >= 0 && p.y() >= 0 && p.x() < m_width && p.y() < m_height
        && m_walkable.at(p.y() * m_width + p.x());
}

QList<quint32> StepFeed::items(QPoint p) const
{
    // Off the map gives an empty list, so chunk cells beyond the map's edges carry no items.
    if (p.x() < 0 || p.y() < 0 || p.x() >= m_width || p.y() >= m_height)
        return {};
    return m_cells.at(p.y() * m_width + p.x());
}

StepFeed::Line StepFeed::line() const
{
    // The longest straight walkable line through the start (in any of the
    // eight directions), at most 40 cells.
    const QList<QPoint> directions
        = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 }, { 1, -1 }, { -1, 1 }, { -1, -1 } };
    // Because only a strictly longer run replaces the best, ties keep the direction listed first.
    Line best { QPoint(1, 0), 0 };
    for (const QPoint &d : directions) {
        int length = 0;
        // Counts cells from the start outward until the first one that is not walkable, capped at
        // 40.
        while (length < 40 && walkable(m_start + d * (length + 1)))
            ++length;
        if (length > best.length)
            best = { d, length };
    }
    // Even a start with no walkable neighbour gets length 1, so loopLength() is at least 2 and
    // walk() still moves east and back.
    best.length = std::max(best.length, 1);
    return best;
}

QList<QPoint> StepFeed::walk(int steps) const
{
    // Out along the line, then back, again and again.
    const Line l = line();
    QList<QPoint> route;
    QPoint at = m_start;
    int direction = 1;
    int travelled = 0;
    for (int i = 0; i < steps; ++i) {
        // Example with length 3: the offsets from the start are +1, +2, +3, +2, +1, 0, then +1
        // again. After 2 × length steps the route is back at the start.
        if (travelled == l.length) {
            direction = -direction;
            travelled = 0;
        }
        at += l.direction * direction;
        ++travelled;
        route.append(at);
    }
    return route;
}

// A fixed demo character placed at `at`. Its base speed is the game's default step duration, not
// the duration passed to positionFrame().
QByteArray StepFeed::characterFrame(QPoint at) const
{
    tavra::ServerMessage message;
    tavra::CharacterData *c = message.mutable_character();
    c->set_character_id(1);
    c->set_name("Mirela");
    c->set_class_name("mage");
    c->set_world_id(1);
    c->set_x(at.x());
    c->set_y(at.y());
    c->set_level(10);
    c->set_experience(9800);
    c->set_hitpoints(95);
    c->set_manapoints(320);
    c->set_melee_fighting_skill(12);
    c->set_ranged_fighting_skill(14);
    c->set_magic_level(28);
    c->set_capacity(390);
    c->set_base_speed(GameDefaults::kStepDurationMs);
    return frameOf(message);
}

QByteArray StepFeed::chunkFrame(QPoint centre) const
{
    tavra::ServerMessage message;
    tavra::MapChunk *chunk = message.mutable_map_chunk();
    // The chunk is centred on `centre`: with 22 by 17 cells, left is x − 11 and top is y − 8.
    // Cells are added row by row, left to right.
    const int left = centre.x() - kChunkWidth / 2;
    const int top = centre.y() - kChunkHeight / 2;
    chunk->set_origin_x(left);
    chunk->set_origin_y(top);
    chunk->set_width(kChunkWidth);
    chunk->set_height(kChunkHeight);
    for (int y = 0; y < kChunkHeight; ++y) {
        for (int x = 0; x < kChunkWidth; ++x) {
            tavra::MapChunkCell *cell = chunk->add_cells();
            for (quint32 id : items(QPoint(left + x, top + y)))
                cell->add_item_type_ids(id);
        }
    }
    return frameOf(message);
}

QByteArray StepFeed::positionFrame(QPoint at, int stepDurationMs) const
{
    tavra::ServerMessage message;
    message.mutable_position_update()->set_x(at.x());
    message.mutable_position_update()->set_y(at.y());
    // The step duration is sent as an unsigned value, so the caller must pass a non-negative
    // number.
    message.mutable_position_update()->set_step_duration_ms(quint32(stepDurationMs));
    return frameOf(message);
}

QByteArray StepFeed::otherPlayersFrame(QPoint centre, int step) const
{
    static const char *const kNames[] = { "Brannoc", "Hanne", "Vex", "Oswin", "Tamsin" };
    static const char *const kClasses[] = { "knight", "villager", "rogue", "guard", "archer" };
    tavra::ServerMessage message;
    tavra::OtherPlayers *players = message.mutable_other_players();
    for (int i = 0; i < 5; ++i) {
        tavra::PlayerInWorld *p = players->add_players();
        p->set_character_id(100 + i);
        p->set_name(kNames[i]);
        p->set_class_name(kClasses[i]);
        // They pace to and fro beside the walker.
        p->set_x(centre.x() - 4 + 2 * i + ((step / 4 + i) % 2));
        p->set_y(centre.y() - 3 + (i % 3) * 3);
    }
    return frameOf(message);
}

QByteArray StepFeed::crowdFrame(QPoint centre, int step, int count) const
{
    static const char *const kClasses[] = { "knight", "villager", "rogue", "guard", "archer" };
    constexpr int kColumns = 20;
    tavra::ServerMessage message;
    tavra::OtherPlayers *players = message.mutable_other_players();
    for (int i = 0; i < count; ++i) {
        tavra::PlayerInWorld *p = players->add_players();
        p->set_character_id(1000 + i);
        // Names run P0, P1, … and ids start at 1000, apart from the five pacing players at 100 to
        // 104.
        p->set_name(QStringLiteral("P%1").arg(i).toStdString());
        p->set_class_name(kClasses[i % 5]);
        // Twenty columns start 10 left of the centre, and every player sits one tile further east
        // on odd steps. Rows begin 7 above the centre, so 200 players fill ten rows, from y − 7 to
        // y + 2.
        p->set_x(centre.x() - kColumns / 2 + i % kColumns + step % 2);
        p->set_y(centre.y() - 7 + i / kColumns);
    }
    return frameOf(message);
}

QByteArray StepFeed::stepFrames(QPoint at, int stepDurationMs) const
{
    // The position frame comes first, so a receiver handles the move before the chunk that goes
    // with it.
    return positionFrame(at, stepDurationMs) + chunkFrame(at);
}
