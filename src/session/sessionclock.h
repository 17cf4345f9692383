#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class SessionTimer;

// The game session's sense of time: the monotonic clock and Qt's timers, or,
// once frozen, a clock that moves only when told to, so that a test can let
// a minute pass in no time and see exactly which waits ran out.
class SessionClock : public QObject {
    Q_OBJECT

public:
    explicit SessionClock(QObject *parent = nullptr);
    ~SessionClock() override;

    qint64 nowMs() const;

    // From now on time moves only by advance(). Freeze before any timer on
    // this clock starts: a running Qt timer is not carried over.
    void freeze();
    bool isFrozen() const { return m_frozen; }
    // Moves a frozen clock on by `ms`, firing every timer that falls due on
    // the way, earliest first, each at its own moment.
    void advance(qint64 ms);

private:
    friend class SessionTimer;

    QElapsedTimer m_elapsed;
    bool m_frozen = false;
    qint64 m_frozenNow = 0;
    QList<SessionTimer *> m_timers;
};

// A timer on a SessionClock, with the part of QTimer's interface the session
// uses.
class SessionTimer : public QObject {
    Q_OBJECT

public:
    explicit SessionTimer(SessionClock *clock, QObject *parent = nullptr);
    ~SessionTimer() override;

    void setSingleShot(bool singleShot);
    void setInterval(int ms);
    int interval() const { return m_interval; }
    void start();
    void start(int ms);
    void stop();
    bool isActive() const;
    // Until it fires; 0 when it is not running.
    qint64 remainingMs() const;

signals:
    void timeout();

private:
    friend class SessionClock;

    SessionClock *m_clock;
    QTimer m_timer;
    bool m_singleShot = false;
    int m_interval = 0;
    // When a timer on a frozen clock falls due; -1 while stopped.
    qint64 m_dueAt = -1;
};
