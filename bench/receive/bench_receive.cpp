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

#include <time.h>

namespace {

// This thread's own processor time: what the game thread spends, whatever
// other threads (the recording's writer) and processes do meanwhile.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One backend with a session attached to a connection fed by hand.
struct Receiver {
    ClientBackend backend;
    QPointer<GameConnection> connection;
    int step = 0;
    // Wall time, and the game thread's own processor time.
    QList<double> perStep;
    QList<double> cpuPerStep;

    bool start(const StepFeed &feed, const StepCycle &cycle)
    {
        // Nothing may leave the machine, whatever the build's production endpoints are.
        backend.setBackendUrl(QStringLiteral("http://127.0.0.1:9"));
        connection = new GameConnection;
        backend.session()->begin(connection, 1);
        connection->processIncoming(feed.characterFrame(feed.start()));
        connection->processIncoming(cycle.startFrames());
        return connection && backend.mapChunk()->rowCount() > 0;
    }

    void round(const StepCycle &cycle, int steps, bool counted)
    {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNs();
        for (int i = 0; i < steps; ++i)
            connection->processIncoming(cycle.frames(++step));
        if (counted) {
            cpuPerStep.append(double(threadCpuNs() - cpuStart) / 1000.0 / steps);
            perStep.append(double(timer.nsecsElapsed()) / 1000.0 / steps);
        }
    }

    bool followed(const StepCycle &cycle) const
    {
        const QPoint last = cycle.position(step);
        return backend.gameCharacter()->x() == last.x() && backend.gameCharacter()->y() == last.y();
    }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    ClientApplication::setUp();
    // Two sessions side by side, one recording to a file; their rounds take
    // turns, so a busy machine slows both alike.
    Receiver plain;
    Receiver recording;
    QTemporaryDir recordDir;
    const QString recordFile = recordDir.filePath(QStringLiteral("bench.tavrarec"));
    recording.backend.setRecordFile(recordFile);
    StepFeed feed;
    if (!feed.load(plain.backend.dataDir() + QStringLiteral("/server-bundle.pb"))) {
        std::fprintf(stderr, "bench_receive: cannot read %s/server-bundle.pb\n",
            qPrintable(plain.backend.dataDir()));
        return 1;
    }
    const StepCycle cycle(feed, GameSession::kDefaultStepDurationMs, StepCycle::MapOnly);
    if (!plain.start(feed, cycle) || !recording.start(feed, cycle)) {
        std::fprintf(stderr, "bench_receive: the session did not take the frames\n");
        return 1;
    }

    // Warm up, then take the median of several rounds.
    constexpr int kRounds = 15;
    constexpr int kStepsPerRound = 1000;
    for (int round = 0; round < kRounds + 2; ++round) {
        for (Receiver *receiver : { &plain, &recording })
            receiver->round(cycle, kStepsPerRound, round >= 2);
    }
    const bool followed = plain.followed(cycle) && recording.followed(cycle);
    const int exploredCells = plain.backend.minimapStore()->exploredCells();
    // Leaving waits for the recording to be written whole.
    recording.backend.session()->leave();
    const qint64 recorded = QFileInfo(recordFile).size();
    // The cost of recording is compared in the game thread's processor time:
    // the writing thread does not hold it up, and wall time on a busy
    // machine moves more than the cost itself.
    const double off = median(plain.cpuPerStep);
    const double on = median(recording.cpuPerStep);
    std::printf("{\"receive_us_per_step\": %.2f, \"receive_us_min\": %.2f, "
                "\"explored_cells\": %d, \"receive_recording_us_per_step\": %.2f, "
                "\"receive_cpu_us_per_step\": %.2f, \"receive_recording_cpu_us_per_step\": %.2f, "
                "\"recording_cost_percent\": %.1f, \"recorded_bytes_per_step\": %.0f, "
                "\"followed\": %s}\n",
        median(plain.perStep), *std::min_element(plain.perStep.cbegin(), plain.perStep.cend()),
        exploredCells, median(recording.perStep), off, on, 100.0 * (on - off) / off,
        double(recorded) / recording.step, followed && recorded > 0 ? "true" : "false");
    return followed && recorded > 0 ? 0 : 1;
}
