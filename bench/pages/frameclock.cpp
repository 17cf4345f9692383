/*
 * Measures, for each fed step, how long it took until a swapped frame first showed it, and can
 * also record every swap time. The GUI thread calls markFed, which stamps the step's feed time and
 * raises m_fed. At afterSynchronizing, m_fed is copied into m_synced while the scene is being
 * synced. At frameSwapped, every step after m_shown up to m_synced gets a latency, m_shown
 * advances, and stepShown is queued. Both vectors hold maxSteps + 1 entries, so steps 1..maxSteps
 * index them directly and slot 0 stays unused.
 */
#include "frameclock.h"

#include "../common/procstats.h"

#include <QQuickWindow>
#include <QThread>

FrameClock::FrameClock(QQuickWindow *window, int maxSteps, QObject *parent)
    : QObject(parent)
    , m_guiThreadObject(window)
    , m_fedAt(std::size_t(maxSteps) + 1, -1)
    , m_latency(std::size_t(maxSteps) + 1, -1)
{
    // Direct connections run the handlers on whichever thread emits, which is the render thread
    // under a threaded loop; that is why the counters shared with the GUI thread are atomics.
    connect(window, &QQuickWindow::afterSynchronizing, this, &FrameClock::onAfterSynchronizing,
        Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameClock::onFrameSwapped,
        Qt::DirectConnection);
}

void FrameClock::markFed(int step, qint64 fedAtNs)
{
    // Steps outside 1..maxSteps are dropped silently: with maxSteps 100 the vector size is 101, so
    // step 101 is ignored.
    if (step <= 0 || std::size_t(step) >= m_fedAt.size())
        return;
    m_fedAt[std::size_t(step)] = fedAtNs >= 0 ? fedAtNs : ProcStats::monotonicNs();
    // m_fed is stored after the time slot is written, so a sync that reads this step also sees its
    // time.
    m_fed.store(step);
}

qint64 FrameClock::latencyNs(int step) const
{
    // A step not yet shown reports -1, even when its slot is in range.
    if (step <= 0 || std::size_t(step) >= m_latency.size() || step > m_shown.load())
        return -1;
    return m_latency[std::size_t(step)];
}

void FrameClock::setRecording(bool on)
{
    // The list is cleared only when recording is switched on, so switching it off keeps the times
    // for frameTimes().
    if (on) {
        QMutexLocker lock(&m_mutex);
        m_frameTimes.clear();
    }
    m_recording.store(on);
}

QList<qint64> FrameClock::frameTimes() const
{
    QMutexLocker lock(&m_mutex);
    return m_frameTimes;
}

// This snapshot is all that the coming frame can show; steps fed after it wait for the next frame.
void FrameClock::onAfterSynchronizing() { m_synced.store(m_fed.load()); }

void FrameClock::onFrameSwapped()
{
    const qint64 now = ProcStats::monotonicNs();
    m_frameCount.fetch_add(1);
    // Once any swap happens off the window's thread, the flag stays true.
    if (QThread::currentThread() != m_guiThreadObject->thread())
        m_renderThread.store(true);
    if (m_recording.load()) {
        QMutexLocker lock(&m_mutex);
        m_frameTimes.append(now);
    }
    const int synced = m_synced.load();
    const int shown = m_shown.load();
    // When nothing new was synced (shown 5, synced 5), there is no latency and no signal.
    if (synced <= shown)
        return;
    // One frame can show several steps: with shown 3 and synced 6, steps 4, 5 and 6 each get now
    // minus their own feed time, and the signal carries 6.
    for (int step = shown + 1; step <= synced; ++step)
        m_latency[std::size_t(step)] = now - m_fedAt[std::size_t(step)];
    m_shown.store(synced);
    // Queued even on the GUI thread: whoever feeds the next step must not do
    // it from inside the render loop.
    QMetaObject::invokeMethod(
        this, [this, synced] { emit stepShown(synced); }, Qt::QueuedConnection);
}
