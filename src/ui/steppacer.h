#pragma once

#include "config/gamedefaults.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Sends one step per step time while a direction is held, paced by the
// monotonic clock: the first step one interval after the direction is taken
// up, each further step one interval after the step before, never sooner.
// A late event loop delays a step; it never makes the next one come early to
// catch up, so the server never sees steps closer than it allows. It keeps a
// timer's face (interval, running) for the page and its tests.
// Stopping is immediate: no step goes out once the direction is let go.
// When the page learns the let-go was a key repeat after all, resumePace()
// carries on at the pace that stopped instead of waiting a first interval.
class StepPacer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int dx READ dx WRITE setDx NOTIFY directionChanged)
    Q_PROPERTY(int dy READ dy WRITE setDy NOTIFY directionChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit StepPacer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms);
    int dx() const { return m_dx; }
    void setDx(int dx);
    int dy() const { return m_dy; }
    void setDy(int dy);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool running() const { return m_running; }

    // Takes up the pace in effect when the pacer last stopped; nothing when
    // it is not running or has stepped since that stop.
    Q_INVOKABLE void resumePace();
    // The run just taken up steps at once rather than one interval from
    // now, though never sooner than an interval after the last step: a
    // click walk starts on the click, while a key keeps its first interval
    // (a tap shorter than it sends nothing). Nothing when not running.
    Q_INVOKABLE void skipFirstInterval();

signals:
    void step(int dx, int dy);
    void intervalChanged();
    void directionChanged();
    void enabledChanged();
    void runningChanged();

private:
    void update();
    void schedule();
    void onTimeout();
    qint64 dueAtNs() const;

    int m_interval = GameDefaults::kStepDurationMs;
    int m_dx = 0;
    int m_dy = 0;
    bool m_enabled = true;
    bool m_running = false;
    QElapsedTimer m_clock;
    qint64 m_startedAtNs = 0;
    // The start of the run that last stopped; -1 once taken up or stepped past.
    qint64 m_stoppedRunStartedAtNs = -1;
    qint64 m_lastStepAtNs = -1;
    QTimer m_timer;
};
