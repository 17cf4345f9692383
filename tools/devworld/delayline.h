#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

// How a slow link behaves: a round trip split evenly between the two
// directions, uniform jitter on each, and optional stalls that hold
// everything for a while at a fixed period.
struct LinkDelayOptions {
    int latencyMs = 0;
    int jitterMs = 0;
    int stallMs = 0;
    int stallEverySeconds = 0;

    bool isActive() const { return latencyMs > 0 || jitterMs > 0 || stallMs > 0; }
};

// One direction of a delayed link: bytes go in with push() and come out
// through the deliver function when due, always in the order they went in.
class DelayLine : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;
    using Deliver = std::function<void(const QByteArray &)>;

    // `clock` is shared by both directions of every link, so stalls hit
    // them all at once like a network hiccup.
    DelayLine(
        const LinkDelayOptions &options, Clock clock, Deliver deliver, QObject *parent = nullptr);

    // With the configured delay and a fresh draw of jitter.
    void push(const QByteArray &bytes);
    // With `delay` (ms) this once; returns when the bytes come out.
    qint64 pushAfter(const QByteArray &bytes, qint64 delay);
    qint64 pendingBytes() const { return m_pendingBytes; }
    bool isEmpty() const { return m_queue.empty(); }
    // When bytes pushed at `now` with `delay` come out: never before earlier
    // ones, and never inside a stall.
    qint64 dueTime(qint64 now, qint64 delay) const;

signals:
    // The last waiting bytes went out.
    void drained();

private:
    struct Pending {
        qint64 due = 0;
        QByteArray bytes;
    };

    void onTimer();
    void schedule();

    LinkDelayOptions m_options;
    Clock m_clock;
    Deliver m_deliver;
    std::deque<Pending> m_queue;
    qint64 m_pendingBytes = 0;
    qint64 m_lastDue = 0;
    QTimer m_timer;
};
