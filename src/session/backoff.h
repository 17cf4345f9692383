#pragma once

#include <QRandomGenerator>

#include <algorithm>

// How long to wait before trying again after a link was lost: 1, 2, 4 …
// seconds, at most 30, each stretched or shrunk by up to a fifth at random,
// so that the players a server dropped at once do not all knock at once.
class Backoff {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 30000;

    // Only tests shorten the waits.
    void setRange(int firstMs, int longestMs)
    {
        m_firstMs = firstMs;
        m_longestMs = longestMs;
    }

    int attempts() const { return m_attempts; }
    void reset() { m_attempts = 0; }

    // The wait before the next attempt; counts that attempt.
    int nextDelayMs()
    {
        const int doublings = std::min(m_attempts, 16);
        const qint64 plain = std::min<qint64>(qint64(m_firstMs) << doublings, m_longestMs);
        ++m_attempts;
        const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
        return int(std::min<qint64>(qint64(plain * jitter), m_longestMs));
    }

private:
    int m_firstMs = kFirstMs;
    int m_longestMs = kLongestMs;
    int m_attempts = 0;
};
