/*
 * Delays the bytes of one direction of a simulated link. push() draws a delay, and dueTime() turns
 * it into a due time that keeps order and avoids stalls. A single-shot timer armed for the head of
 * the queue delivers everything that is due, then re-arms or emits drained().
 */
#include "delayline.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

DelayLine::DelayLine(const LinkDelayOptions &options, Clock clock, Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_clock(std::move(clock))
    , m_deliver(std::move(deliver))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DelayLine::onTimer);
}

qint64 DelayLine::dueTime(qint64 now, qint64 delay) const
{
    // Raising the due time to m_lastDue keeps order, since with jitter a later push could
    // otherwise come due before an earlier one. Negative delays count as 0.
    qint64 due = qMax(now + qMax<qint64>(0, delay), m_lastDue);
    if (m_options.stallMs > 0 && m_options.stallEverySeconds > 0) {
        const qint64 period = qint64(m_options.stallEverySeconds) * 1000;
        // For example, with a 500 ms stall every 10 s, a due time of 20300 is 300 ms into its
        // period, so it moves to 20500. The first period has no stall.
        const qint64 intoPeriod = due % period;
        if (due >= period && intoPeriod < m_options.stallMs)
            due += m_options.stallMs - intoPeriod;
    }
    return due;
}

void DelayLine::push(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    qint64 delay = m_options.latencyMs / 2;
    if (m_options.jitterMs > 0)
        delay += QRandomGenerator::global()->bounded(-m_options.jitterMs, m_options.jitterMs + 1);
    pushAfter(bytes, delay);
}

qint64 DelayLine::pushAfter(const QByteArray &bytes, qint64 delay)
{
    m_lastDue = dueTime(m_clock(), delay);
    m_queue.push_back({ m_lastDue, bytes });
    m_pendingBytes += bytes.size();
    schedule();
    return m_lastDue;
}

void DelayLine::onTimer()
{
    const qint64 now = m_clock();
    // Delivering can end the link and this line with it.
    const QPointer<DelayLine> alive(this);
    while (alive && !m_queue.empty() && m_queue.front().due <= now) {
        // The bytes are moved out and popped before delivery, so the queue stays consistent if the
        // deliver call pushes more bytes.
        const QByteArray bytes = std::move(m_queue.front().bytes);
        m_queue.pop_front();
        m_pendingBytes -= bytes.size();
        m_deliver(bytes);
    }
    if (!alive)
        return;
    if (m_queue.empty())
        emit drained();
    else
        schedule();
}

void DelayLine::schedule()
{
    if (m_queue.empty())
        return;
    // The wait is capped at ten minutes so it fits QTimer's int, and overdue entries fire at once.
    m_timer.start(int(std::clamp<qint64>(m_queue.front().due - m_clock(), 0, 600000)));
}
