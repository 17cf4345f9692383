/*
 * Builds the bytes of one whole loop of the walk and the start frames once, and frames(n) then
 * indexes them modulo that loop. With other players the loop is stretched to the lcm of the walk's
 * loop and their eight-step period. For example, a loop of 10 becomes 40, so player positions
 * repeat exactly when the loop wraps.
 */
#include "stepcycle.h"

#include <numeric>

namespace {

// The others pace to and fro over eight steps (StepFeed::otherPlayersFrame).
constexpr int kOthersPeriod = 8;

} // namespace

StepCycle::StepCycle(const StepFeed &feed, int stepDurationMs, Content content)
{
    // The crowd's period of 2 divides the others' 8.
    const int loop
        = content != MapOnly ? std::lcm(feed.loopLength(), kOthersPeriod) : feed.loopLength();
    m_route = feed.walk(loop);
    for (int i = 0; i < loop; ++i) {
        const QPoint at = m_route.at(i);
        QByteArray bytes = feed.stepFrames(at, stepDurationMs);
        // Step numbers are passed as i + 1 to match frames(n), which counts from 1. The start
        // frames further down use step 0.
        if (content == WithOthers)
            bytes += feed.otherPlayersFrame(at, i + 1);
        else if (content == Crowd)
            bytes += feed.crowdFrame(at, i + 1, kCrowdSize);
        m_frames.append(bytes);
    }
    m_start = feed.stepFrames(feed.start(), stepDurationMs);
    if (content == WithOthers)
        m_start += feed.otherPlayersFrame(feed.start(), 0);
    else if (content == Crowd)
        m_start += feed.crowdFrame(feed.start(), 0, kCrowdSize);
}
