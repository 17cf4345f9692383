/*
 * Tracks where player characters and a few non-player characters stand, and applies the walking
 * rules of a WorldMap. move paces each character against m_nextStepDue: a step that is on time, or
 * early by no more than the tolerance, is taken at once. Earlier steps wait in m_queued until
 * m_queueTimer runs runDueSteps. m_stored keeps every character's last cell, online or not, and
 * reports changes through positionsChanged. markChanged folds all changes in one event-loop turn
 * into a single actorsChanged, and NPCs wander on their own timer within a square around their
 * home.
 */
#include "world.h"

#include "accountstore.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr int kNpcTickMs = 200;
constexpr int kNpcMinPauseMs = 700;
constexpr int kNpcMaxPauseMs = 2400;

struct NpcKind {
    const char *name;
    const char *className;
    // roam is the largest distance from home, counted per axis, that onNpcTick lets the NPC step
    // to.
    QPoint offset; // home, relative to the map's start
    int roam;
};

// Townsfolk near the start, a wolf out in the fields. Names are short: the
// client labels each figure within about a tile's width.
constexpr NpcKind kNpcKinds[] = {
    { "Hanne", "villager", { 3, 2 }, 3 },
    { "Osk", "villager", { -4, 1 }, 4 },
    { "Brede", "merchant", { 1, -4 }, 2 },
    { "Torv", "guard", { -2, 5 }, 2 },
    { "Wolf", "wolf", { 6, 24 }, 6 },
};

} // namespace

World::World(const WorldMap &map, QObject *parent)
    : QObject(parent)
    , m_map(map)
{
    m_clock.start();
    // All timing reads m_now, which defaults to this monotonic clock; setClock swaps it out.
    m_now = [this] { return m_clock.elapsed(); };
    m_npcTimer.setInterval(kNpcTickMs);
    connect(&m_npcTimer, &QTimer::timeout, this, &World::onNpcTick);
    m_queueTimer.setSingleShot(true);
    // A precise timer fires queued steps close to their due time.
    m_queueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_queueTimer, &QTimer::timeout, this, &World::runDueSteps);
}

QRect World::viewAround(QPoint p)
{
    // Places p at column 10 and row 8 of a 22 by 17 rectangle. For p = (50, 40) it covers x 40..61
    // and y 32..48.
    return QRect(p.x() - kChunkOffsetX, p.y() - kChunkOffsetY, kChunkWidth, kChunkHeight);
}

void World::restorePositions(const QHash<int, QPoint> &positions)
{
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
        // Positions on cells that are not walkable are dropped, so positionOf later places those
        // characters afresh near the start.
        if (m_map.isWalkable(it.value()))
            m_stored.insert(it.key(), it.value());
    }
}

// Besides online players and NPCs, the kept cells of offline characters count as taken, so nobody
// is placed on a cell its owner will return to.
bool World::occupied(QPoint p) const
{
    for (const Actor &actor : m_players) {
        if (actor.position == p)
            return true;
    }
    for (const Npc &npc : m_npcs) {
        if (npc.actor.position == p)
            return true;
    }
    for (const QPoint &stored : m_stored) {
        if (stored == p)
            return true;
    }
    return false;
}

QPoint World::positionOf(int characterId)
{
    const auto online = m_players.constFind(characterId);
    if (online != m_players.constEnd())
        return online->position;
    const auto stored = m_stored.constFind(characterId);
    if (stored != m_stored.constEnd())
        return *stored;
    // The chosen cell is kept at once, so a second call returns the same place and later
    // placements avoid it.
    const QPoint place
        = m_map.nearestWalkable(m_map.start(), [this](QPoint p) { return occupied(p); });
    m_stored.insert(characterId, place);
    emit positionsChanged();
    return place;
}

QPoint World::enter(const CharacterRecord &character)
{
    QPoint position = positionOf(character.id);
    // A known cell that is not walkable is discarded, and a fresh cell is chosen near the start.
    if (!m_map.isWalkable(position)) {
        m_stored.remove(character.id);
        position = positionOf(character.id);
    }
    Actor actor;
    actor.id = character.id;
    actor.name = character.name;
    actor.className = character.className;
    actor.position = position;
    m_players.insert(character.id, actor);
    markChanged();
    return position;
}

void World::leave(int characterId)
{
    // Waiting steps are dropped so none is taken after leaving. m_nextStepDue is kept, so a quick
    // return still keeps the pace.
    m_queued.remove(characterId);
    if (m_players.remove(characterId) > 0)
        markChanged();
}

World::MoveResult World::move(int characterId, int dx, int dy)
{
    const auto it = m_players.find(characterId);
    if (it == m_players.end() || (dx == 0 && dy == 0))
        return MoveResult::Ignored;
    // Only single-cell steps pass, diagonals included.
    if (qAbs(dx) > 1 || qAbs(dy) > 1)
        return MoveResult::Refused;
    // Paced like a rate limiter: each step is due one step duration after the
    // last one was due (or taken, after a pause), and may come up to the
    // tolerance early. Earlier ones wait in order for their time, so over any
    // stretch no more than one step per step duration gets through.
    const qint64 now = m_now();
    const qint64 step = m_stepDurationMs;
    const qint64 due = m_nextStepDue.value(characterId, now);
    const auto queued = m_queued.find(characterId);
    const bool waiting = queued != m_queued.end() && !queued->isEmpty();
    // Example with a 200 ms step duration, so a 40 ms tolerance. The last step was due at 1000, so
    // the next is due at 1200. A request at 1170 is taken at once. One at 1100 queues with due
    // 1200. While steps wait, every new one queues one step after the last queued step.
    if (waiting || now < due - step * kStepTolerancePercent / 100) {
        QList<QueuedStep> &queue = m_queued[characterId];
        if (queue.size() >= kMaxQueuedSteps)
            return MoveResult::Refused;
        queue.append({ dx, dy, queue.isEmpty() ? due : queue.last().due + step });
        scheduleQueuedSteps();
        return MoveResult::Queued;
    }
    // qMax counts an early step at its due time, so the tolerance never speeds up the pace. After
    // a pause, now is later than due, so idle time is not saved up.
    return take(*it, dx, dy, qMax(now, due));
}

World::MoveResult World::take(Actor &player, int dx, int dy, qint64 at)
{
    const QPoint target = player.position + QPoint(dx, dy);
    // Only walkability is checked, not occupancy.
    if (!m_map.isWalkable(target))
        return MoveResult::Refused;
    player.position = target;
    // The kept cell follows every step, so leaving needs no extra save.
    m_stored.insert(player.id, target);
    // For a queued step, at is its scheduled due time, not the time the timer fired.
    m_nextStepDue.insert(player.id, at + m_stepDurationMs);
    markChanged();
    emit positionsChanged();
    return MoveResult::Moved;
}

void World::runDueSteps()
{
    struct Done {
        int characterId;
        QPoint from;
        QueuedStep step;
        MoveResult result;
    };
    const qint64 now = m_now();
    QList<Done> done;
    for (auto queue = m_queued.begin(); queue != m_queued.end();) {
        const auto player = m_players.find(queue.key());
        // A character no longer online takes no steps, and its queue is erased below.
        while (player != m_players.end() && !queue->isEmpty() && queue->first().due <= now) {
            const QueuedStep step = queue->takeFirst();
            const QPoint from = player->position;
            // Taken at its own time, not the timer's: a late timer costs no pace.
            done.append({ player.key(), from, step, take(*player, step.dx, step.dy, step.due) });
            // The next waiting step keeps its place one step after this one.
            if (done.last().result == MoveResult::Refused)
                m_nextStepDue.insert(player.key(), step.due);
        }
        // Erasing spent queues keeps m_queued to characters with steps still waiting.
        if (player == m_players.end() || queue->isEmpty())
            queue = m_queued.erase(queue);
        else
            ++queue;
    }
    scheduleQueuedSteps();
    // Told only now: a listener may end a session and change the tables.
    for (const Done &d : done)
        emit queuedStepDone(d.characterId, d.from, d.step.dx, d.step.dy, d.result);
}

void World::scheduleQueuedSteps()
{
    // -1 means that no step is waiting.
    qint64 next = -1;
    for (const QList<QueuedStep> &queue : std::as_const(m_queued)) {
        if (!queue.isEmpty() && (next < 0 || queue.first().due < next))
            next = queue.first().due;
    }
    if (next < 0) {
        m_queueTimer.stop();
        return;
    }
    // An overdue step fires at once. A step due more than a minute away re-arms the timer after a
    // minute, and runDueSteps then reschedules.
    m_queueTimer.start(int(std::clamp<qint64>(next - m_now(), 0, 60000)));
}

QList<Actor> World::actorsIn(QRect area, int exceptId) const
{
    QList<Actor> players;
    for (const Actor &actor : m_players) {
        if (actor.id != exceptId && area.contains(actor.position))
            players.append(actor);
    }
    // Players are sorted by id. NPCs follow, unsorted, in spawn order.
    std::sort(
        players.begin(), players.end(), [](const Actor &a, const Actor &b) { return a.id < b.id; });
    for (const Npc &npc : m_npcs) {
        if (npc.actor.id != exceptId && area.contains(npc.actor.position))
            players.append(npc.actor);
    }
    return players;
}

QList<int> World::playersSeeing(QPoint p) const
{
    QList<int> ids;
    for (const Actor &actor : m_players) {
        // Sight is the listener's own chunk, which reaches 10 cells left and 11 right, so it is
        // not symmetric. A listener at (50, 40) hears a line sent from (61, 48) but not one from
        // (39, 40).
        if (viewAround(actor.position).contains(p))
            ids.append(actor.id);
    }
    return ids;
}

void World::spawnNpcs()
{
    // Ids run from kFirstNpcId in kNpcKinds order. A skipped kind uses no id. NPCs already placed
    // count as occupied, so the next one is not put on their cells.
    int nextId = kFirstNpcId;
    for (const NpcKind &kind : kNpcKinds) {
        Npc npc;
        npc.home = m_map.nearestWalkable(
            m_map.start() + kind.offset, [this](QPoint p) { return occupied(p); });
        if (!m_map.isWalkable(npc.home))
            continue;
        npc.actor.id = nextId++;
        npc.actor.name = QString::fromLatin1(kind.name);
        npc.actor.className = QString::fromLatin1(kind.className);
        npc.actor.position = npc.home;
        npc.actor.npc = true;
        npc.roam = kind.roam;
        npc.nextStepAt
            = m_now() + QRandomGenerator::global()->bounded(kNpcMinPauseMs, kNpcMaxPauseMs);
        m_npcs.append(npc);
    }
    // The timer starts only when at least one NPC was placed.
    if (!m_npcs.isEmpty())
        m_npcTimer.start();
    markChanged();
}

QList<Actor> World::npcs() const
{
    QList<Actor> list;
    for (const Npc &npc : m_npcs)
        list.append(npc.actor);
    return list;
}

void World::onNpcTick()
{
    const qint64 now = m_now();
    QRandomGenerator *random = QRandomGenerator::global();
    for (Npc &npc : m_npcs) {
        // Pauses are checked on 200 ms ticks, so an NPC steps on the first tick at or after
        // nextStepAt.
        if (now < npc.nextStepAt)
            continue;
        npc.nextStepAt = now + random->bounded(kNpcMinPauseMs, kNpcMaxPauseMs);
        // bounded(-1, 2) yields -1, 0 or 1 on each axis. The new pause was already set above, so a
        // null step, a step beyond roam, or a step onto a blocked or taken cell still uses up this
        // turn.
        const QPoint step(random->bounded(-1, 2), random->bounded(-1, 2));
        const QPoint target = npc.actor.position + step;
        const QPoint fromHome = target - npc.home;
        if (step.isNull() || qMax(qAbs(fromHome.x()), qAbs(fromHome.y())) > npc.roam
            || !m_map.isWalkable(target) || occupied(target))
            continue;
        npc.actor.position = target;
        markChanged();
    }
}

void World::markChanged()
{
    // The flag folds any number of changes in one turn into one queued call. It is cleared before
    // the signal is emitted, so a change made by a listener schedules another round.
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            emit actorsChanged();
        },
        Qt::QueuedConnection);
}
