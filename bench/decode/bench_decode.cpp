// Microseconds to take one map chunk frame through the game link's receive
// path (cut, parse, convert, signal) with nothing attached: the part of a
// step that happens before any model or view sees it.

#include "../common/stepfeed.h"
#include "net/gameconnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString bundle = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(TAVRA_BENCH_DATA_DIR "/server-bundle.pb");
    StepFeed feed;
    if (!feed.load(bundle)) {
        std::fprintf(stderr, "bench_decode: cannot read %s\n", qPrintable(bundle));
        return 1;
    }
    const QList<QPoint> route = feed.walk(64);
    QList<QByteArray> frames;
    for (const QPoint &at : route)
        frames.append(feed.chunkFrame(at));

    GameConnection connection;
    qint64 cells = 0;
    QObject::connect(&connection, &GameConnection::mapChunkReceived, &connection,
        [&cells](int, int, int, int, const QList<QList<quint32>> &c) { cells += c.size(); });
    // Warm up, then take the median of several rounds.
    constexpr int kRounds = 15;
    constexpr int kFramesPerRound = 4000;
    QList<double> perFrame;
    for (int round = 0; round < kRounds + 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kFramesPerRound; ++i)
            connection.processIncoming(frames.at(i % frames.size()));
        const double us = double(timer.nsecsElapsed()) / 1000.0 / kFramesPerRound;
        if (round >= 2)
            perFrame.append(us);
    }
    std::sort(perFrame.begin(), perFrame.end());
    const double payload = double(frames.first().size());
    std::printf("{\"decode_us_per_chunk\": %.2f, \"decode_us_min\": %.2f, \"frame_bytes\": %.0f, "
                "\"cells_seen\": %lld}\n",
        perFrame.at(perFrame.size() / 2), perFrame.first(), payload, static_cast<long long>(cells));
    return 0;
}
