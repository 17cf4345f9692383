/*
 * Plays a figure's server positions back one tile step at a time so the shown position glides
 * between cells. moveTo either jumps at once, queues a position behind the step in progress, or
 * starts a new step from rest. advance, called each frame, chains queued steps end to end on the
 * injected clock and interpolates the current one. shownChanged and movingChanged fire only on
 * real changes.
 */
#include "figuremotion.h"

#include <algorithm>

namespace {

qint64 tilesApart(QPoint a, QPoint b)
{
    // 64 bits: the server's coordinates may lie at the ends of the int range.
    return std::max(std::abs(qint64(a.x()) - b.x()), std::abs(qint64(a.y()) - b.y()));
}

} // namespace

FigureMotion::FigureMotion(QPoint cell, Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_shown(cell)
    , m_from(cell)
    , m_to(cell)
{
}

QPoint FigureMotion::destination() const { return m_waiting.empty() ? m_to : m_waiting.back(); }

void FigureMotion::setStepDurationMs(int ms) { m_stepMs = std::clamp(ms, 1, 60000); }

void FigureMotion::moveTo(QPoint cell)
{
    const QPoint last = destination();
    if (cell == last)
        return;
    // With four positions already queued, the next one jumps; a jump also empties the queue so
    // nothing plays after it.
    if (tilesApart(cell, last) > kJumpBeyondTiles || int(m_waiting.size()) >= kMaxWaiting) {
        m_waiting.clear();
        m_from = m_to = cell;
        setShown(cell);
        setMoving(false);
        return;
    }
    if (m_moving) {
        m_waiting.push_back(cell);
        return;
    }
    // From rest the step starts a quarter step late: at the default 220 ms, 55 ms from now.
    startSegment(cell, m_clock() + qint64(m_stepMs) * kStartDelayPercent / 100);
    setMoving(true);
}

void FigureMotion::startSegment(QPoint to, qint64 start)
{
    m_from = m_to;
    m_to = to;
    m_start = start;
    // With positions queued a step is shorter: 220 ms becomes 176 ms. The floor of 1 ms keeps the
    // division in advance from seeing zero.
    const int percent = m_waiting.empty() ? 100 : kCatchUpPercent;
    m_end = start + std::max<qint64>(1, qint64(m_stepMs) * percent / 100);
}

void FigureMotion::advance()
{
    if (!m_moving)
        return;
    const qint64 now = m_clock();
    // Back to back: the next step starts where the last one ended, not when
    // its position came.
    while (now >= m_end && !m_waiting.empty()) {
        const QPoint next = m_waiting.front();
        m_waiting.pop_front();
        startSegment(next, m_end);
    }
    if (now >= m_end) {
        setShown(m_to);
        setMoving(false);
        return;
    }
    // Before a delayed start t stays 0, holding the figure at m_from.
    const qreal t = now <= m_start ? 0.0 : qreal(now - m_start) / qreal(m_end - m_start);
    setShown(QPointF(m_from) + (QPointF(m_to) - QPointF(m_from)) * t);
}

void FigureMotion::setShown(QPointF shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void FigureMotion::setMoving(bool moving)
{
    if (moving == m_moving)
        return;
    m_moving = moving;
    emit movingChanged();
}
