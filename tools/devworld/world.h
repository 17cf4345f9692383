#pragma once

#include "worldmap.h"

#include "config/gamedefaults.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>

struct CharacterRecord;

// Someone standing on the map: a player's character or a non-player character.
struct Actor {
    int id = 0;
    QString name;
    QString className;
    QPoint position;
    bool npc = false;
};

// Who stands where, and the rules of walking. Knows nothing of connections:
// the game server asks it and listens to actorsChanged.
class World : public QObject {
    Q_OBJECT

public:
    static constexpr int kChunkWidth = 22;
    static constexpr int kChunkHeight = 17;
    // The character's cell inside its chunk: the middle of the 20 by 15 cells
    // that the client shows within the chunk's outer ring.
    static constexpr int kChunkOffsetX = 10;
    static constexpr int kChunkOffsetY = 8;
    static constexpr int kDefaultStepDurationMs = GameDefaults::kStepDurationMs;
    // A step may come this much early (in percent of the step duration) and
    // is taken at once: a client timer firing at the step duration jitters.
    static constexpr int kStepTolerancePercent = 20;
    // Steps that come earlier still wait their turn, this many a character,
    // as a forgiving server does for a link that bunches them up; one more is
    // refused.
    static constexpr int kMaxQueuedSteps = 2;
    // Ids of non-player characters start here, well clear of account characters.
    static constexpr int kFirstNpcId = 1000000;

    enum class MoveResult { Moved, Refused, Ignored, Queued };
    Q_ENUM(MoveResult)

    explicit World(const WorldMap &map, QObject *parent = nullptr);

    const WorldMap &map() const { return m_map; }
    // Milliseconds on a steady clock; only tests replace it.
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }
    int stepDurationMs() const { return m_stepDurationMs; }
    void setStepDurationMs(int ms) { m_stepDurationMs = ms; }

    // The map chunk a character at `p` is sent; also how far it sees.
    static QRect viewAround(QPoint p);

    // Where characters stood when they left, so they come back there.
    QHash<int, QPoint> storedPositions() const { return m_stored; }
    void restorePositions(const QHash<int, QPoint> &positions);
    // Online position, else the stored one, else a free cell near the map's
    // start that is then kept for the character.
    QPoint positionOf(int characterId);

    QPoint enter(const CharacterRecord &character);
    void leave(int characterId);
    bool isOnline(int characterId) const { return m_players.contains(characterId); }
    // Where an online character stands; a null point for anyone else.
    QPoint playerPosition(int characterId) const { return m_players.value(characterId).position; }

    MoveResult move(int characterId, int dx, int dy);
    // Takes the waiting steps whose time has come; a timer calls it, tests
    // with their own clock call it themselves.
    void runDueSteps();

    // Everyone inside `area` except `exceptId`: players by id, then NPCs.
    QList<Actor> actorsIn(QRect area, int exceptId) const;
    // Online characters whose view holds `p`.
    QList<int> playersSeeing(QPoint p) const;

    // A few wanderers around the start, moving on a timer.
    void spawnNpcs();
    QList<Actor> npcs() const;

signals:
    // Someone moved, came or went; emitted once per turn of the event loop.
    void actorsChanged();
    // A character's kept position changed.
    void positionsChanged();
    // A step that waited was taken or refused when its time came.
    void queuedStepDone(int characterId, QPoint from, int dx, int dy, World::MoveResult result);

private:
    struct Npc {
        Actor actor;
        QPoint home;
        int roam = 3;
        qint64 nextStepAt = 0;
    };

    struct QueuedStep {
        int dx = 0;
        int dy = 0;
        qint64 due = 0;
    };

    MoveResult take(Actor &player, int dx, int dy, qint64 at);
    void scheduleQueuedSteps();
    bool occupied(QPoint p) const;
    void markChanged();
    void onNpcTick();

    const WorldMap &m_map;
    int m_stepDurationMs = kDefaultStepDurationMs;
    QHash<int, Actor> m_players;
    QHash<int, QPoint> m_stored;
    // When each character's next step is due on an even pace.
    QHash<int, qint64> m_nextStepDue;
    QHash<int, QList<QueuedStep>> m_queued;
    QTimer m_queueTimer;
    QList<Npc> m_npcs;
    QTimer m_npcTimer;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    bool m_changePending = false;
};
