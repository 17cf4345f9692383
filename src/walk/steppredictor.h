#pragma once

#include "walkrules.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class GameCharacterData;
class MapChunkModel;

// Lets the picture of the player's own character run ahead of the server:
// a step to a cell the walk rules and the map known now allow is shown from
// the moment it is sent, instead of a round trip later. The character's data
// keeps the server's position; only the view is led by `leadX`/`leadY`, the
// distance in tiles the figure is drawn ahead of `baseX`/`baseY`.
//
// The base is the server's position as far as the map's origin has followed
// it: a confirmed step moves it only when its chunk moves the origin. The map
// and the figure are both drawn from it, so an answer and its chunk read
// apart leave the picture where it was.
//
// Steps are answered in order, each with a position: the one the step
// predicted confirms it and changes nothing visible; the one it started from
// means refused, so every pending step is dropped and the figure glides back;
// anything else (the server placing the character elsewhere) replaces the
// prediction the same way.
class StepPredictor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WalkRules rules READ rules WRITE setRules NOTIFY rulesChanged)
    Q_PROPERTY(MapChunkModel *chunk READ chunk WRITE setChunk NOTIFY chunkChanged)
    Q_PROPERTY(
        GameCharacterData *character READ character WRITE setCharacter NOTIFY characterChanged)
    Q_PROPERTY(int stepDuration READ stepDuration WRITE setStepDuration NOTIFY stepDurationChanged)
    Q_PROPERTY(int inFlight READ inFlight NOTIFY inFlightChanged)
    Q_PROPERTY(int predictedX READ predictedX NOTIFY predictionChanged)
    Q_PROPERTY(int predictedY READ predictedY NOTIFY predictionChanged)
    Q_PROPERTY(qreal leadX READ leadX NOTIFY leadChanged)
    Q_PROPERTY(qreal leadY READ leadY NOTIFY leadChanged)
    Q_PROPERTY(int baseX READ baseX NOTIFY baseChanged)
    Q_PROPERTY(int baseY READ baseY NOTIFY baseChanged)
    // The lead is on its way somewhere: the view should call tick() each frame.
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    // More unanswered steps than this and the next one waits: a refusal
    // then costs at most this many steps of picture.
    static constexpr int kMaxInFlight = 2;
    // How fast a refused or replaced prediction returns to the server's cell.
    static constexpr int kGlideBackMs = 120;
    // A return farther than this is shown at once.
    static constexpr int kSnapBeyondTiles = 2;
    // A step unanswered this long (in step times, with a floor for short
    // steps) is not going to be answered; the picture returns to the server.
    static constexpr int kUnansweredStepTimes = 5;
    static constexpr int kUnansweredFloorMs = 1000;

    explicit StepPredictor(QObject *parent = nullptr);

    MapChunkModel *chunk() const { return m_chunk; }
    void setChunk(MapChunkModel *chunk);
    GameCharacterData *character() const { return m_character; }
    void setCharacter(GameCharacterData *character);
    int stepDuration() const { return m_stepDuration; }
    void setStepDuration(int ms);
    WalkRules rules() const { return m_rules; }
    void setRules(const WalkRules &rules);
    // Milliseconds of a monotonic clock; tests drive their own.
    void setClock(std::function<qint64()> clock);

    int inFlight() const { return int(m_pending.size()); }
    int predictedX() const { return predicted().x(); }
    int predictedY() const { return predicted().y(); }
    qreal leadX() const { return m_lead.x(); }
    qreal leadY() const { return m_lead.y(); }
    int baseX() const { return base().x(); }
    int baseY() const { return base().y(); }
    bool moving() const { return m_moving; }

    // Whether another step may go out now.
    Q_INVOKABLE bool canSend() const { return m_pending.size() < kMaxInFlight; }
    // Whether a step from the predicted cell would be shown ahead.
    Q_INVOKABLE bool canEnter(int dx, int dy) const;
    // A step went out to the server; true when the picture runs ahead with it.
    Q_INVOKABLE bool stepSent(int dx, int dy);
    // Brings the lead up to the clock.
    Q_INVOKABLE void tick();
    // The map's origin moved by `delta` on one axis: the base catches up with
    // the server. True when the picture already showed that move (confirmed
    // steps), so the view must not scroll it again.
    Q_INVOKABLE bool takeShownShiftX(int delta);
    Q_INVOKABLE bool takeShownShiftY(int delta);
    // Gives up steps whose answer is overdue; runs on its own timer too.
    void dropOverdue();

signals:
    void rulesChanged();
    void chunkChanged();
    void characterChanged();
    void stepDurationChanged();
    void inFlightChanged();
    void predictionChanged();
    void leadChanged();
    void baseChanged();
    void movingChanged();
    // A step shown ahead was refused; the picture is on its way back.
    void refused();
    // Every position the server reports, once the prediction has settled on it.
    void answered(int x, int y);

private:
    struct Pending {
        QPoint from;
        QPoint to; // equal to `from` when the step was not shown ahead
        QPoint delta; // what the step showed: `to` - `from`
        qint64 sentAtMs = 0;
    };

    void onPositionReported(int x, int y);
    QPoint server() const;
    QPoint base() const;
    QPoint predicted() const;
    bool isOpen(QPoint cell) const;
    // Moves the lead from where it is now to `target` over `durationMs`.
    void glideTo(QPointF target, qint64 durationMs);
    void returnToServer();
    void clearPending();
    void watchAnswers();
    void setLead(QPointF lead);
    void setMoving(bool moving);
    bool takeShownShift(Qt::Orientation axis, int delta);

    QPointer<MapChunkModel> m_chunk;
    QPointer<GameCharacterData> m_character;
    WalkRules m_rules;
    int m_stepDuration = 220;
    std::function<qint64()> m_clock;

    QList<Pending> m_pending;
    // Confirmed steps the map's origin has not caught up with yet: how far
    // the server's position is ahead of the base.
    QPoint m_unscrolled;
    // Answers still owed to steps dropped with a refusal; they must not be
    // taken for answers to the steps sent since.
    int m_orphanAnswers = 0;

    // The lead moves in a straight line from m_glideFrom at m_glideStartMs
    // to m_glideTo at m_glideEndMs.
    QPointF m_lead;
    QPointF m_glideFrom;
    QPointF m_glideTo;
    qint64 m_glideStartMs = 0;
    qint64 m_glideEndMs = 0;
    bool m_moving = false;
    QTimer m_answerTimer;
};
