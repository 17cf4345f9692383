#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>

// Where another player's figure is drawn while the server's positions come
// in with jitter: each position is played back to back with the one before at
// the step time, from a short queue, so updates that bunch up or come late
// neither jump nor pause. A figure that starts from rest waits a little
// first, to have a position in hand when the next is late; while positions
// wait it walks a little faster to catch up; a move of more than a few
// tiles (or a queue that ran long) is a jump.
class FigureMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the figures model")
    Q_PROPERTY(qreal shownX READ shownX NOTIFY shownChanged)
    Q_PROPERTY(qreal shownY READ shownY NOTIFY shownChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    using Clock = std::function<qint64()>;

    // Further than this (in tiles, either axis) is shown at once.
    static constexpr int kJumpBeyondTiles = 3;
    // Positions waiting behind the one being walked to; one more jumps to it.
    static constexpr int kMaxWaiting = 4;
    // Of a step time: the wait before moving off from rest.
    static constexpr int kStartDelayPercent = 25;
    // Of a step time: how long a step takes while others wait behind it.
    static constexpr int kCatchUpPercent = 80;
    static constexpr int kDefaultStepMs = 220;

    // `clock` gives milliseconds on a steady clock.
    FigureMotion(QPoint cell, Clock clock, QObject *parent = nullptr);

    qreal shownX() const { return m_shown.x(); }
    qreal shownY() const { return m_shown.y(); }
    QPointF shown() const { return m_shown; }
    bool moving() const { return m_moving; }
    // Where the figure will rest once it has played everything.
    QPoint destination() const;
    int waiting() const { return int(m_waiting.size()); }

    void setStepDurationMs(int ms);
    // A new position from the server.
    void moveTo(QPoint cell);
    // Brings the shown position up to the clock; called once a frame.
    void advance();

signals:
    void shownChanged();
    void movingChanged();

private:
    void startSegment(QPoint to, qint64 start);
    void setShown(QPointF shown);
    void setMoving(bool moving);

    Clock m_clock;
    int m_stepMs = kDefaultStepMs;
    QPointF m_shown;
    QPoint m_from;
    QPoint m_to;
    qint64 m_start = 0;
    qint64 m_end = 0;
    bool m_moving = false;
    std::deque<QPoint> m_waiting;
};
