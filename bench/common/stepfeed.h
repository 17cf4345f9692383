#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

// The frames a game server sends for a walk over the demo map: for every
// step a position update and the 22x17 chunk around the new position, as one
// byte string each, ready for GameConnection::processIncoming.
class StepFeed {
public:
    static constexpr int kChunkWidth = 22;
    static constexpr int kChunkHeight = 17;

    // Reads the demo world's map; false when the bundle is missing or broken.
    bool load(const QString &serverBundlePath);

    // A closed walk: steps out along walkable cells from the map's start and
    // back, so it can be repeated for as long as a benchmark runs.
    QList<QPoint> walk(int steps) const;
    // Steps after which walk() is back where it began.
    int loopLength() const { return 2 * line().length; }

    QByteArray characterFrame(QPoint at) const;
    QByteArray chunkFrame(QPoint centre) const;
    QByteArray positionFrame(QPoint at, int stepDurationMs) const;
    // A few other players standing around the centre.
    QByteArray otherPlayersFrame(QPoint centre, int step) const;
    // `count` other players in rows around the centre, every one a tile
    // further east or back west each step: a crowd where everyone moves.
    QByteArray crowdFrame(QPoint centre, int step, int count) const;
    // Position, then chunk: what one step brings.
    QByteArray stepFrames(QPoint at, int stepDurationMs) const;

    QPoint start() const { return m_start; }

private:
    struct Line {
        QPoint direction;
        int length = 1;
    };
    Line line() const;
    bool walkable(QPoint p) const;
    QList<quint32> items(QPoint p) const;

    int m_width = 0;
    int m_height = 0;
    QPoint m_start;
    QList<QList<quint32>> m_cells;
    QList<bool> m_walkable;
};
