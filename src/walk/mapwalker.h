#pragma once

#include "config/gamedefaults.h"
#include "steppredictor.h"
#include "walkgrid.h"
#include "walkrules.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class GameCharacterData;
class MapChunkModel;

// Walks the character to a cell the player picked, one step at a time over
// the shortest way through the cells the current map chunk shows. It sends
// nothing itself: it offers the next step's direction, the page sends it on
// its own pace (the one held keys use) and reports every step it sends, and
// the server's answers move the walk on. With a StepPredictor the walk plans
// from the cell the picture has run ahead to and keeps a few steps in flight;
// without one it waits for each answer.
// A refused step closes its target cell only when it cannot have been refused
// for coming too soon: a cell the bundle's flags call walkable never closes,
// and without flags it takes a second refusal a full step time after the
// first. A refusal that closes a cell makes the walk look for another way
// once, a second one ends it; one that closes nothing tries the way again a
// few times. A step of the walk with no answer within a few step times ends
// it too. Refusals are learnt from every step the page reports, key steps
// included.
class MapWalker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Which cells the bundle says can be stood on.
    Q_PROPERTY(WalkRules rules READ rules WRITE setRules NOTIFY rulesChanged)
    Q_PROPERTY(MapChunkModel *chunk READ chunk WRITE setChunk NOTIFY chunkChanged)
    Q_PROPERTY(
        GameCharacterData *character READ character WRITE setCharacter NOTIFY characterChanged)
    Q_PROPERTY(StepPredictor *predictor READ predictor WRITE setPredictor NOTIFY predictorChanged)
    Q_PROPERTY(bool walking READ walking NOTIFY walkingChanged)
    Q_PROPERTY(int targetX READ targetX NOTIFY targetChanged)
    Q_PROPERTY(int targetY READ targetY NOTIFY targetChanged)
    Q_PROPERTY(int dx READ dx NOTIFY directionChanged)
    Q_PROPERTY(int dy READ dy NOTIFY directionChanged)
    Q_PROPERTY(int refusedCells READ refusedCells NOTIFY refusedCellsChanged)
    // The server's step time in milliseconds; a walk waits a few of them
    // for each answer.
    Q_PROPERTY(int stepDuration READ stepDuration WRITE setStepDuration NOTIFY stepDurationChanged)

public:
    // A refused step looks for another way this many times per walk.
    static constexpr int kReplansAfterRefusal = 1;
    // A refusal that closed nothing (it may have come too soon) tries the
    // way again this many times per walk.
    static constexpr int kRetriesAfterRefusal = 3;
    // Cells refused once and not closed, remembered for a second refusal.
    static constexpr int kMaxFirstRefusals = 64;
    // A walk pushed off its way by something else (the server placing the
    // character elsewhere) looks for a new way at most this often.
    static constexpr int kReplansAfterDetour = 4;
    // Refused cells remembered; the oldest are forgotten first.
    static constexpr int kMaxRefusedCells = 4096;
    // Steps sent and not answered yet that are still waited for; an answer
    // that has not come in this time is not coming.
    static constexpr int kMaxPendingSteps = 8;
    static constexpr qint64 kAnswerTimeoutMs = 3000;
    // A walk whose step has had no answer for this many step times (and at
    // least the floor, for a link slower than a short step) is given up.
    static constexpr int kUnansweredStepTimes = 5;
    static constexpr int kUnansweredFloorMs = 1000;

    explicit MapWalker(QObject *parent = nullptr);

    MapChunkModel *chunk() const { return m_chunk; }
    void setChunk(MapChunkModel *chunk);
    GameCharacterData *character() const { return m_character; }
    void setCharacter(GameCharacterData *character);
    WalkRules rules() const { return m_rules; }
    void setRules(const WalkRules &rules);
    StepPredictor *predictor() const { return m_predictor; }
    void setPredictor(StepPredictor *predictor);
    // Milliseconds of a monotonic clock; tests drive their own.
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

    bool walking() const { return m_walking; }
    int targetX() const { return m_target.x(); }
    int targetY() const { return m_target.y(); }
    int dx() const { return m_direction.x(); }
    int dy() const { return m_direction.y(); }
    int refusedCells() const { return int(m_refused.size()); }
    int stepDuration() const { return m_stepDuration; }
    void setStepDuration(int ms);

    // Starts a walk to the world cell, replacing any walk under way; false
    // (and no walk) when no way there is known.
    Q_INVOKABLE bool walkTo(int x, int y);
    Q_INVOKABLE void cancel();
    // Whether the walk's next step may go out now: while the predictor lets
    // another step fly, or without one after the answer to the one before.
    Q_INVOKABLE bool readyForStep() const;
    // The page sent a step, by walk or by key.
    Q_INVOKABLE void stepSent(int dx, int dy);
    // The way a walk to the cell would take now, as {x, y} objects.
    Q_INVOKABLE QVariantList pathTo(int x, int y) const;
    Q_INVOKABLE bool isRefused(int x, int y) const { return m_refused.contains(QPoint(x, y)); }

signals:
    void rulesChanged();
    void chunkChanged();
    void characterChanged();
    void predictorChanged();
    void walkingChanged();
    void targetChanged();
    void directionChanged();
    void refusedCellsChanged();
    void stepDurationChanged();
    // The walk is over: at its target, or given up.
    void walkEnded(bool arrived);

private:
    struct PendingStep {
        QPoint delta;
        qint64 sentAtMs = 0;
        bool byWalk = false;
    };

    void onPositionReported(int x, int y);
    QPoint position() const;
    WalkGrid grid() const;
    QList<QPoint> plan(QPoint from, QPoint goal) const;
    bool replan(QPoint from);
    void setDirection(QPoint direction);
    void followPath();
    void finish(bool arrived);
    bool closesOnRefusal(QPoint cell);
    bool flagsAllow(QPoint cell) const;
    void rememberRefusal(QPoint cell);
    void forgetRefusal(QPoint cell);
    void watchWalkStep();
    void onWalkStepUnanswered();

    QPointer<MapChunkModel> m_chunk;
    QPointer<GameCharacterData> m_character;
    QPointer<StepPredictor> m_predictor;
    WalkRules m_rules;

    bool m_walking = false;
    QPoint m_target;
    QPoint m_direction;
    QList<QPoint> m_path; // cells still to step onto, the next first
    int m_refusalReplans = 0;
    int m_refusalRetries = 0;
    int m_detourReplans = 0;

    QPoint m_lastReported;
    QList<PendingStep> m_pending;
    std::function<qint64()> m_now;
    int m_stepDuration = GameDefaults::kStepDurationMs;
    // Runs while a step of the walk waits for its answer.
    QTimer m_answerTimer;
    QSet<QPoint> m_refused;
    QList<QPoint> m_refusedOrder;
    // Cells refused once and not closed, with when, oldest first.
    QList<QPair<QPoint, qint64>> m_firstRefusals;
};
