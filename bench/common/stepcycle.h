#pragma once

#include "stepfeed.h"

#include <QByteArray>
#include <QList>
#include <QPoint>

// The bytes of every step of one whole loop of StepFeed::walk(), built once
// so a benchmark spends its time receiving frames, not making them, and holds
// the same few hundred kilobytes however many steps it takes.
class StepCycle {
public:
    enum Content {
        MapOnly, // position and chunk
        WithOthers, // position, chunk and the other players beside the walker
        Crowd, // position, chunk and kCrowdSize others, every one moving each step
    };
    static constexpr int kCrowdSize = 200;

    StepCycle(const StepFeed &feed, int stepDurationMs, Content content);

    // Step n (from 1) of an endless walk that starts at feed.start().
    const QByteArray &frames(int n) const { return m_frames.at(index(n)); }
    QPoint position(int n) const { return m_route.at(index(n)); }
    // The bytes that put the walker on the map at the start, before step 1.
    const QByteArray &startFrames() const { return m_start; }
    qsizetype length() const { return m_frames.size(); }

private:
    qsizetype index(int n) const { return (n - 1) % m_frames.size(); }

    QList<QPoint> m_route;
    QList<QByteArray> m_frames;
    QByteArray m_start;
};
