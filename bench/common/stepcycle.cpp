#include "stepcycle.h"

#include <numeric>

namespace {

// The others pace to and fro over eight steps (StepFeed::otherPlayersFrame).
constexpr int kOthersPeriod = 8;

} // namespace

StepCycle::StepCycle(const StepFeed &feed, int stepDurationMs, Content content)
{
    const int loop
        = content == WithOthers ? std::lcm(feed.loopLength(), kOthersPeriod) : feed.loopLength();
    m_route = feed.walk(loop);
    for (int i = 0; i < loop; ++i) {
        const QPoint at = m_route.at(i);
        QByteArray bytes = feed.stepFrames(at, stepDurationMs);
        if (content == WithOthers)
            bytes += feed.otherPlayersFrame(at, i + 1);
        m_frames.append(bytes);
    }
    m_start = feed.stepFrames(feed.start(), stepDurationMs);
    if (content == WithOthers)
        m_start += feed.otherPlayersFrame(feed.start(), 0);
}
