/*
 * The three state setters all lead into update(), which starts or stops a run; schedule() arms a
 * single-shot precise timer for dueAtNs(), and onTimeout checks the clock again before it emits
 * step. The due time is the later of start plus interval and last step plus interval: with 100 ms,
 * a run started at 0 whose last step was at 350 ms steps next at 450 ms.
 */
#include "steppacer.h"

#include <algorithm>

StepPacer::StepPacer(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StepPacer::onTimeout);
}

void StepPacer::setInterval(int ms)
{
    // At least 1 ms; a running pacer reschedules from the same start and last step.
    ms = std::max(1, ms);
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (m_running)
        schedule();
    emit intervalChanged();
}

void StepPacer::setDx(int dx)
{
    dx = std::clamp(dx, -1, 1);
    if (dx == m_dx)
        return;
    m_dx = dx;
    emit directionChanged();
    update();
}

void StepPacer::setDy(int dy)
{
    dy = std::clamp(dy, -1, 1);
    if (dy == m_dy)
        return;
    m_dy = dy;
    emit directionChanged();
    update();
}

void StepPacer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    update();
}

// A change of direction while moving keeps the pace; only taking a direction
// up starts it.
void StepPacer::update()
{
    const bool running = m_enabled && (m_dx != 0 || m_dy != 0);
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        m_startedAtNs = m_clock.nsecsElapsed();
        schedule();
    } else {
        m_stoppedRunStartedAtNs = m_startedAtNs;
        m_timer.stop();
    }
    emit runningChanged();
}

void StepPacer::resumePace()
{
    if (!m_running || m_stoppedRunStartedAtNs < 0)
        return;
    m_startedAtNs = m_stoppedRunStartedAtNs;
    m_stoppedRunStartedAtNs = -1;
    schedule();
}

void StepPacer::skipFirstInterval()
{
    if (!m_running)
        return;
    // Backdating the start by one interval makes the start term due now, while the last-step term
    // still holds.
    m_startedAtNs = m_clock.nsecsElapsed() - qint64(m_interval) * 1000000;
    schedule();
}

qint64 StepPacer::dueAtNs() const
{
    const qint64 intervalNs = qint64(m_interval) * 1000000;
    const qint64 fromStart = m_startedAtNs + intervalNs;
    return m_lastStepAtNs < 0 ? fromStart : std::max(fromStart, m_lastStepAtNs + intervalNs);
}

void StepPacer::schedule()
{
    const qint64 waitNs = dueAtNs() - m_clock.nsecsElapsed();
    // Rounded up: a timer may fire a little early, the step may not.
    m_timer.start(int(std::max<qint64>(0, (waitNs + 999999) / 1000000)));
}

void StepPacer::onTimeout()
{
    if (!m_running)
        return;
    const qint64 now = m_clock.nsecsElapsed();
    // Fired before the due time: wait again rather than step early.
    if (now < dueAtNs()) {
        schedule();
        return;
    }
    m_lastStepAtNs = now;
    m_stoppedRunStartedAtNs = -1;
    // Armed before the emit, so a handler that stops the pacer leaves the timer stopped.
    schedule();
    emit step(m_dx, m_dy);
}
