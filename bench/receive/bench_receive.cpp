// Microseconds to take one step's frames (position and map chunk) through
// the whole receive path with no view attached: the game link, the session,
// the map and character models and the minimap store, as a ClientBackend
// wires them. What a step costs before QML sees any of it, with recording
// off and on.

#include "../common/stepcycle.h"
#include "../common/stepfeed.h"
#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include <QGuiApplication>
#include <QPointer>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    ClientApplication::setUp();
    ClientBackend backend;
    // Nothing may leave the machine, whatever the build's production endpoints are.
    backend.setBackendUrl(QStringLiteral("http://127.0.0.1:9"));
    StepFeed feed;
    if (!feed.load(backend.dataDir() + QStringLiteral("/server-bundle.pb"))) {
        std::fprintf(stderr, "bench_receive: cannot read %s/server-bundle.pb\n",
            qPrintable(backend.dataDir()));
        return 1;
    }
    const StepCycle cycle(feed, GameSession::kDefaultStepDurationMs, StepCycle::MapOnly);

    // One session with recording off, then one with it on, each warmed up and
    // timed alike: recording must not make a step visibly dearer.
    constexpr int kRounds = 15;
    constexpr int kStepsPerRound = 1000;
    QTemporaryDir recordDir;
    struct Figures {
        double median = 0;
        double min = 0;
        bool followed = false;
    };
    const auto measure = [&](bool recording) -> std::optional<Figures> {
        if (recording)
            backend.setRecordFile(recordDir.filePath(QStringLiteral("bench.tavrarec")));
        QPointer<GameConnection> connection = new GameConnection;
        backend.session()->begin(connection, 1);
        connection->processIncoming(feed.characterFrame(feed.start()));
        connection->processIncoming(cycle.startFrames());
        if (!connection || backend.mapChunk()->rowCount() == 0)
            return std::nullopt;
        // Warm up, then take the median of several rounds.
        QList<double> perStep;
        int step = 0;
        for (int round = 0; round < kRounds + 2; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kStepsPerRound; ++i)
                connection->processIncoming(cycle.frames(++step));
            const double us = double(timer.nsecsElapsed()) / 1000.0 / kStepsPerRound;
            if (round >= 2)
                perStep.append(us);
        }
        std::sort(perStep.begin(), perStep.end());
        const QPoint last = cycle.position(step);
        Figures figures;
        figures.median = perStep.at(perStep.size() / 2);
        figures.min = perStep.first();
        figures.followed
            = backend.gameCharacter()->x() == last.x() && backend.gameCharacter()->y() == last.y();
        return figures;
    };

    const std::optional<Figures> off = measure(false);
    const int exploredCells = backend.minimapStore()->exploredCells();
    const std::optional<Figures> on = measure(true);
    if (!off || !on) {
        std::fprintf(stderr, "bench_receive: the session did not take the frames\n");
        return 1;
    }
    backend.session()->leave();
    const qint64 recorded = QFileInfo(recordDir.filePath(QStringLiteral("bench.tavrarec"))).size();
    const bool followed = off->followed && on->followed && recorded > 0;
    std::printf("{\"receive_us_per_step\": %.2f, \"receive_us_min\": %.2f, "
                "\"explored_cells\": %d, \"receive_recording_us_per_step\": %.2f, "
                "\"recording_cost_percent\": %.1f, \"recorded_bytes_per_step\": %.0f, "
                "\"followed\": %s}\n",
        off->median, off->min, exploredCells, on->median,
        100.0 * (on->median - off->median) / off->median,
        double(recorded) / ((kRounds + 2) * kStepsPerRound), followed ? "true" : "false");
    return followed ? 0 : 1;
}
