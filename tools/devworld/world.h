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
    // A step may come this much early (in percent of the step duration), as
    // long as the steps average out to one per step duration: a client timer
    // firing at exactly the step duration still jitters, and one late tick
    // brings the next one close.
    static constexpr int kStepTolerancePercent = 80;
    // Ids of non-player characters start here, well clear of account characters.
    static constexpr int kFirstNpcId = 1000000;

    enum class MoveResult { Moved, Refused, Ignored };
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

private:
    struct Npc {
        Actor actor;
        QPoint home;
        int roam = 3;
        qint64 nextStepAt = 0;
    };

    bool occupied(QPoint p) const;
    void markChanged();
    void onNpcTick();

    const WorldMap &m_map;
    int m_stepDurationMs = kDefaultStepDurationMs;
    QHash<int, Actor> m_players;
    QHash<int, QPoint> m_stored;
    // When each character's next step is due on an even pace.
    QHash<int, qint64> m_nextStepDue;
    QList<Npc> m_npcs;
    QTimer m_npcTimer;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    bool m_changePending = false;
};
