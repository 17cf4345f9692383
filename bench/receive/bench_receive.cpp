// Microseconds to take one step's frames (position and map chunk) through
// the whole receive path with no view attached: the game link, the session,
// the map and character models and the minimap store, as a ClientBackend
// wires them. What a step costs before QML sees any of it.

#include "../common/stepcycle.h"
#include "../common/stepfeed.h"
#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include <QGuiApplication>
#include <QPointer>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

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

    QPointer<GameConnection> connection = new GameConnection;
    backend.session()->begin(connection, 1);
    connection->processIncoming(feed.characterFrame(feed.start()));
    connection->processIncoming(cycle.startFrames());
    if (!connection || backend.mapChunk()->rowCount() == 0) {
        std::fprintf(stderr, "bench_receive: the session did not take the frames\n");
        return 1;
    }

    // Warm up, then take the median of several rounds.
    constexpr int kRounds = 15;
    constexpr int kStepsPerRound = 1000;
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
    const bool followed
        = backend.gameCharacter()->x() == last.x() && backend.gameCharacter()->y() == last.y();
    std::printf("{\"receive_us_per_step\": %.2f, \"receive_us_min\": %.2f, "
                "\"explored_cells\": %d, \"followed\": %s}\n",
        perStep.at(perStep.size() / 2), perStep.first(), backend.minimapStore()->exploredCells(),
        followed ? "true" : "false");
    return followed ? 0 : 1;
}
