/*
 * Runs every session wait on one of two clocks: live, nowMs reads the elapsed timer and each
 * SessionTimer passes on its inner QTimer's timeout; frozen, a timer only records when it falls
 * due, and advance() fires those due times in order. Clock and timers are tied by the clock's
 * list, which a timer joins when made and leaves when destroyed.
 */
#include "sessionclock.h"

#include <algorithm>

SessionClock::SessionClock(QObject *parent)
    : QObject(parent)
{
    m_elapsed.start();
}

SessionClock::~SessionClock()
{
    // A timer that outlives its clock then skips the list on destruction and runs on its QTimer
    // alone.
    for (SessionTimer *timer : std::as_const(m_timers))
        timer->m_clock = nullptr;
}

qint64 SessionClock::nowMs() const { return m_frozen ? m_frozenNow : m_elapsed.elapsed(); }

void SessionClock::freeze()
{
    if (m_frozen)
        return;
    m_frozenNow = m_elapsed.elapsed();
    m_frozen = true;
}

void SessionClock::advance(qint64 ms)
{
    // A live clock or a negative step leaves time untouched.
    if (!m_frozen || ms < 0)
        return;
    const qint64 target = m_frozenNow + ms;
    // The due times are searched again after each firing, because a timeout handler may start,
    // stop or restart timers. Example: from 0, with one-shots due at 100 and 250, advance(300)
    // fires at 100, then 250, and ends at 300.
    for (;;) {
        SessionTimer *next = nullptr;
        for (SessionTimer *timer : std::as_const(m_timers)) {
            if (timer->m_dueAt >= 0 && timer->m_dueAt <= target
                && (!next || timer->m_dueAt < next->m_dueAt))
                next = timer;
        }
        if (!next)
            break;
        // Rescheduled before emitting, so a handler's stop() or start() has the last word.
        m_frozenNow = next->m_dueAt;
        // A repeating timer of interval 0 would never let time move on.
        next->m_dueAt = next->m_singleShot ? -1 : m_frozenNow + std::max(next->m_interval, 1);
        emit next->timeout();
    }
    m_frozenNow = target;
}

SessionTimer::SessionTimer(SessionClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_clock->m_timers.append(this);
    connect(&m_timer, &QTimer::timeout, this, &SessionTimer::timeout);
}

SessionTimer::~SessionTimer()
{
    if (m_clock)
        m_clock->m_timers.removeOne(this);
}

void SessionTimer::setSingleShot(bool singleShot)
{
    m_singleShot = singleShot;
    m_timer.setSingleShot(singleShot);
}

void SessionTimer::setInterval(int ms)
{
    m_interval = ms;
    m_timer.setInterval(ms);
}

void SessionTimer::start(int ms)
{
    setInterval(ms);
    start();
}

void SessionTimer::start()
{
    // While frozen, only the due time is set; advance() fires it.
    if (m_clock && m_clock->isFrozen()) {
        m_dueAt = m_clock->nowMs() + m_interval;
        return;
    }
    m_timer.start();
}

void SessionTimer::stop()
{
    m_dueAt = -1;
    m_timer.stop();
}

bool SessionTimer::isActive() const { return m_dueAt >= 0 || m_timer.isActive(); }

qint64 SessionTimer::remainingMs() const
{
    if (m_dueAt >= 0 && m_clock)
        return std::max<qint64>(0, m_dueAt - m_clock->nowMs());
    return m_timer.isActive() ? std::max(0, m_timer.remainingTime()) : 0;
}
