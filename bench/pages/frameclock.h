#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <vector>

class QQuickWindow;

// Watches a window's frames: when each one was swapped, and which fed step
// each frame was the first to show. A frame shows every step fed before its
// scene graph was synchronised with the items, whatever the render loop
// (threaded loops sync while the GUI thread waits).
class FrameClock : public QObject {
    Q_OBJECT

public:
    // Steps are numbered from 1 to maxSteps, fed in that order.
    FrameClock(QQuickWindow *window, int maxSteps, QObject *parent = nullptr);

    // On the GUI thread, right after step n was handed to the connection;
    // fedAtNs is the monotonic time taken just before it was handed over, so
    // the latency counts the receive path and whatever the views do at once
    // (a Repeater rebuilding its delegates, say). Without it, now.
    void markFed(int step, qint64 fedAtNs = -1);

    int fedStep() const { return m_fed.load(); }
    int shownStep() const { return m_shown.load(); }
    // Nanoseconds from feeding the step to the swap of the first frame that
    // showed it; -1 while none has.
    qint64 latencyNs(int step) const;

    // Swap times (CLOCK_MONOTONIC, ns) are kept while recording is on; the
    // count always goes on.
    void setRecording(bool on);
    QList<qint64> frameTimes() const;
    quint64 frameCount() const { return m_frameCount.load(); }
    // Whether the frames were swapped off the GUI thread (a threaded loop).
    bool swapsOnRenderThread() const { return m_renderThread.load(); }

signals:
    // Sent to the GUI thread, once per frame that showed new steps.
    void stepShown(int step);

private:
    void onAfterSynchronizing();
    void onFrameSwapped();

    QObject *m_guiThreadObject;
    std::vector<qint64> m_fedAt;
    std::vector<qint64> m_latency;
    std::atomic<int> m_fed { 0 };
    std::atomic<int> m_synced { 0 };
    std::atomic<int> m_shown { 0 };
    std::atomic<quint64> m_frameCount { 0 };
    std::atomic<bool> m_renderThread { false };
    std::atomic<bool> m_recording { false };
    mutable QMutex m_mutex;
    QList<qint64> m_frameTimes;
};
