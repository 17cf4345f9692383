// The client's pages in a real window, fed real server frames as a walk
// brings them. Built twice: with the client's pages as they are, and with
// the reference map (bench/reference), nothing else differing. One scenario
// per run; it prints one JSON object on stdout.
//
//   --scenario walk     step -> frame latency, frame intervals, CPU and
//                       QObjects per step, a step every --step-ms
//   --scenario crowd    the same walk among 200 other players who all move
//                       each step
//   --scenario rss      resident memory after --checkpoints steps, fed as
//                       fast as frames show them
//   --scenario idle     frames and CPU of a window left alone on --page
//   --scenario startup  process start to the first frame, as main.cpp starts

#include "../common/objectcounter.h"
#include "../common/procstats.h"
#include "../common/stepcycle.h"
#include "../common/stepfeed.h"
#include "frameclock.h"
#include "pagehost.h"

#include "backend/clientbackend.h"
#include "config/gamedefaults.h"
#include "httptestserver.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef TAVRA_BENCH_VARIANT
#error "TAVRA_BENCH_VARIANT names the pages this executable was built with"
#endif

namespace {

constexpr int kCharacterId = 1;

// Writes the reason to stderr and exits with status 2, so a failed scenario never prints its JSON
// object; std::exit runs no destructors of the caller's local objects.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_pages: %s\n", what);
    std::exit(2);
}

// Nanoseconds to milliseconds as a double, e.g. 16666667 ns gives 16.666667.
double ms(qint64 ns) { return double(ns) / 1e6; }

// Nearest-rank percentile of sorted values.
qint64 percentile(const std::vector<qint64> &sorted, double p)
{
    // An empty list gives -1 ns, which the walk reports as a tiny negative millisecond value
    // rather than a real latency.
    if (sorted.empty())
        return -1;
    // Example with 10 values: p=90 gives rank ceil(9.0)=9, the ninth value; p=100 gives rank 10,
    // the maximum; p=0 would give rank 0, clamped up to 1, the smallest.
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

QString graphicsApiName(QQuickWindow *window)
{
    // Maps the scene graph backend to a short label for the header; any backend not named here,
    // such as Direct3D or Metal, is reported as "other".
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        return QStringLiteral("software");
    case QSGRendererInterface::OpenGL:
        return QStringLiteral("opengl");
    case QSGRendererInterface::Vulkan:
        return QStringLiteral("vulkan");
    case QSGRendererInterface::Null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("other");
    }
}

// A loopback port nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port; closing the server right away leaves a port that
    // was free a moment ago and has no listener now.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        fail("cannot find a free loopback port");
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The web backend's login and character list on loopback, answered as the
// real one answers a good login.
void serveLogin(HttpTestServer &web)
{
    if (!web.listen())
        fail("cannot listen on loopback");
    // Only these three paths are answered; the login returns a token and the list holds three
    // characters, one of them with id kCharacterId.
    web.setResponse("/api/auth/login", 200, "OK", R"({"access_token":"bench-token"})");
    web.setResponse("/api/characters", 200, "OK",
        R"([{"id":1,"name":"Mirela","world_id":1},)"
        R"({"id":2,"name":"Aldric","world_id":1},)"
        R"({"id":3,"name":"Tamsin","world_id":2}])");
    web.setResponse("/api/chat/inbox", 200, "OK", "[]");
}

bool logIn(ClientBackend &backend, const QString &backendUrl)
{
    // The URL must be set before login() so the request goes to the given server.
    backend.setBackendUrl(backendUrl);
    // The context object owns both connections, so they are dropped when it goes out of scope and
    // the lambdas never touch `finished` after this function returns.
    bool finished = false;
    QObject context;
    QObject::connect(
        &backend, &ClientBackend::loginSucceeded, &context, [&finished] { finished = true; });
    QObject::connect(
        &backend, &ClientBackend::loginFailed, &context, [&finished] { finished = true; });
    // Cleared first so a later loginError() check sees only this attempt's error.
    backend.clearLoginError();
    backend.login(QStringLiteral("player@tavra.test"), QStringLiteral("not-a-real-password"));
    // True when either signal came within 15 s, not when the login succeeded; callers check the
    // character list or loginError themselves.
    return waitUntil([&finished] { return finished; }, 15000);
}

// Everything a scenario on the game page needs: the window, the demo walk,
// and the connection the session reads from.
struct Game {
    // Declared before host, which is given its address, so it is built first and destroyed after
    // the host.
    ClientBackend backend;
    PageHost host { &backend };
    StepFeed feed;
    // A QPointer turns null if the connection object is destroyed elsewhere, which is why feeding
    // code tests it before each use.
    QPointer<GameConnection> connection;

    bool open()
    {
        // Nothing may leave the machine, whatever the build's production
        // endpoints are.
        backend.setBackendUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // The game host is pointed at loopback too, so a game connection can only reach this
        // machine.
        backend.setGameHost(QStringLiteral("127.0.0.1"));
        if (!feed.load(backend.dataDir() + QStringLiteral("/server-bundle.pb")))
            fail("cannot read the demo world's server-bundle.pb");
        // A failed page load is returned rather than fatal; every caller then fails with its own
        // message.
        if (!host.load())
            return false;
        FrameClock first(host.window(), 1);
        // Open succeeds only once the window has drawn at least one frame within 10 s.
        return waitUntil([&first] { return first.frameCount() > 0; }, 10000);
    }

    // Character list, then a game connection whose character frame makes the
    // list push the game page, as in play; then the first chunk.
    bool enter(const StepCycle &cycle)
    {
        if (!host.showCharacterList())
            fail("the character list did not show");
        connection = new GameConnection;
        backend.session()->begin(connection, kCharacterId);
        connection->processIncoming(feed.characterFrame(feed.start()));
        // Waits for the map item to exist and then for waitForStack, so the page is in place
        // before chunk frames arrive.
        if (!waitUntil([this] { return host.item("mapArea") != nullptr; }, 5000)
            || !host.waitForStack())
            fail("the game page did not show");
        // The start frames are fed only after the game page exists, so the map receives its first
        // chunk.
        connection->processIncoming(cycle.startFrames());
        QQuickItem *map = host.item("mapArea");
        // The map pointer is taken once here; success means it became visible within 5 s.
        return waitUntil([map] { return map->isVisible(); }, 5000);
    }
};

QJsonObject header(const QString &scenario, QQuickWindow *window, bool renderThread)
{
    // Every scenario's JSON begins with these fields; the variant is the compile-time macro, so
    // results from the two builds can be told apart.
    return {
        { QStringLiteral("scenario"), scenario },
        { QStringLiteral("variant"), QStringLiteral(TAVRA_BENCH_VARIANT) },
        { QStringLiteral("platform"), QGuiApplication::platformName() },
        { QStringLiteral("graphics"), graphicsApiName(window) },
        { QStringLiteral("render_thread"), renderThread },
        { QStringLiteral("qt"), QString::fromLatin1(qVersion()) },
    };
}

QJsonObject runWalk(int steps, int warmup, int stepMs, double intervalSeconds, bool crowd = false)
{
    Game game;
    if (!game.open())
        fail("the window did not show");
    // Example: warmup 20 and steps 500 give total 520; ticks 1 to 20 warm up, 21 to 520 are
    // measured, and tick 521 only closes the measurement.
    const int total = warmup + steps;
    // A crowd run uses the Crowd cycle; a plain walk uses WithOthers.
    const StepCycle cycle(game.feed, stepMs, crowd ? StepCycle::Crowd : StepCycle::WithOthers);
    if (!game.enter(cycle))
        fail("the game page did not show a map");
    spin(1000);

    // The clock is created after the one-second settle, so frames from entering the page are not
    // recorded.
    FrameClock clock(game.host.window(), total);
    qint64 wallStart = 0, threadCpuStart = 0, processCpuStart = 0;
    qint64 wallEnd = 0, threadCpuEnd = 0, processCpuEnd = 0;
    quint64 createdStart = 0, destroyedStart = 0, createdEnd = 0, destroyedEnd = 0;
    int tick = 0;
    QTimer timer;
    // A precise timer keeps steps close to stepMs apart.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(stepMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        // Start readings are taken at the first measured tick, before that tick's frames are fed,
        // so the window covers exactly steps warmup+1 to total.
        if (tick == warmup + 1) {
            wallStart = ProcStats::monotonicNs();
            threadCpuStart = ProcStats::threadCpuNs();
            processCpuStart = ProcStats::processCpuNs();
            createdStart = ObjectCounter::created();
            destroyedStart = ObjectCounter::destroyed();
            clock.setRecording(true);
        }
        if (tick > total) {
            // One step's time after the last step: its animation is part of it.
            threadCpuEnd = ProcStats::threadCpuNs();
            processCpuEnd = ProcStats::processCpuNs();
            wallEnd = ProcStats::monotonicNs();
            createdEnd = ObjectCounter::created();
            destroyedEnd = ObjectCounter::destroyed();
            clock.setRecording(false);
            timer.stop();
            return;
        }
        // Bytes in: the clock starts before the connection sees them.
        const qint64 fedAt = ProcStats::monotonicNs();
        // If the connection is gone, nothing is fed, but the step is still marked.
        if (game.connection)
            game.connection->processIncoming(cycle.frames(tick));
        clock.markFed(tick, fedAt);
    });
    // No polling while measuring: it would add timers and objects of its own.
    QEventLoop walking;
    // Connected after the stepping handler, and Qt calls slots in connection order, so on the tick
    // where that handler stops the timer this one sees it inactive and quits the loop.
    QObject::connect(&timer, &QTimer::timeout, &walking, [&] {
        if (!timer.isActive())
            walking.quit();
    });
    timer.start();
    walking.exec();
    // The timeout is not checked; steps still not drawn after 2 s are counted as unshown below.
    waitUntil([&] { return clock.shownStep() >= total; }, 2000);
    const QList<qint64> frames = clock.frameTimes();

    std::vector<qint64> latencies;
    int unshown = 0;
    // Only measured steps are read; a negative latency counts as unshown.
    for (int step = warmup + 1; step <= total; ++step) {
        const qint64 ns = clock.latencyNs(step);
        if (ns < 0)
            ++unshown;
        else
            latencies.push_back(ns);
    }
    std::sort(latencies.begin(), latencies.end());

    // Frame intervals over the first intervalSeconds of the measured walk.
    const qint64 windowEnd = std::min(wallEnd, wallStart + qint64(intervalSeconds * 1e9));
    std::vector<qint64> intervals;
    // An interval counts only if both of its frames lie between wallStart and windowEnd; e.g. with
    // intervalSeconds 30, a 75 s walk is cut at 30 s, and a 10 s walk ends at wallEnd.
    for (qsizetype i = 1; i < frames.size(); ++i) {
        if (frames.at(i - 1) >= wallStart && frames.at(i) <= windowEnd)
            intervals.push_back(frames.at(i) - frames.at(i - 1));
    }
    // Counts intervals strictly longer than the limit; share divides that count by all intervals
    // and is 0 when there are none.
    const auto over = [&intervals](double limitMs) {
        return qint64(std::count_if(
            intervals.begin(), intervals.end(), [limitMs](qint64 ns) { return ms(ns) > limitMs; }));
    };
    const auto share = [&intervals, &over](double limitMs) {
        return intervals.empty() ? 0.0 : double(over(limitMs)) / double(intervals.size());
    };

    QJsonObject result = header(crowd ? QStringLiteral("crowd") : QStringLiteral("walk"),
        game.host.window(), clock.swapsOnRenderThread());
    result.insert(QStringLiteral("steps"), steps);
    result.insert(QStringLiteral("warmup_steps"), warmup);
    result.insert(QStringLiteral("step_ms"), stepMs);
    result.insert(QStringLiteral("latency_ms"),
        QJsonObject { { QStringLiteral("median"), ms(percentile(latencies, 50)) },
            { QStringLiteral("p90"), ms(percentile(latencies, 90)) },
            { QStringLiteral("p99"), ms(percentile(latencies, 99)) },
            { QStringLiteral("max"), ms(percentile(latencies, 100)) },
            { QStringLiteral("unshown_steps"), unshown } });
    result.insert(QStringLiteral("intervals"),
        QJsonObject { { QStringLiteral("seconds"), double(windowEnd - wallStart) / 1e9 },
            { QStringLiteral("count"), qint64(intervals.size()) },
            { QStringLiteral("share_over_20ms"), share(20) },
            { QStringLiteral("share_over_33ms"), share(33) },
            { QStringLiteral("over_33ms"), over(33) },
            { QStringLiteral("longest_ms"),
                intervals.empty() ? 0.0
                                  : ms(*std::max_element(intervals.begin(), intervals.end())) } });
    // Divided by the measured steps only; main keeps steps at least 1, so the division is never by
    // zero.
    result.insert(QStringLiteral("gui_cpu_ms_per_step"), ms(threadCpuEnd - threadCpuStart) / steps);
    result.insert(
        QStringLiteral("process_cpu_ms_per_step"), ms(processCpuEnd - processCpuStart) / steps);
    result.insert(
        QStringLiteral("qobjects_created_per_step"), double(createdEnd - createdStart) / steps);
    // The growth in live objects (created minus destroyed) over the window, per step; e.g. 600
    // live at the start, 700 at the end, over 500 steps gives 0.2.
    result.insert(QStringLiteral("qobjects_kept_per_step"),
        (double(createdEnd - destroyedEnd) - double(createdStart - destroyedStart)) / steps);
    result.insert(QStringLiteral("walk_seconds"), double(wallEnd - wallStart) / 1e9);
    return result;
}

QJsonObject runRss(QList<int> checkpoints)
{
    // Sorted so the largest checkpoint is last; main always passes at least one value, since
    // splitting any string gives at least one part.
    std::sort(checkpoints.begin(), checkpoints.end());
    const int total = checkpoints.last();
    Game game;
    if (!game.open())
        fail("the window did not show");
    // The memory run always uses the session's default step time and the WithOthers cycle.
    const StepCycle cycle(game.feed, GameSession::kDefaultStepDurationMs, StepCycle::WithOthers);
    if (!game.enter(cycle))
        fail("the game page did not show a map");
    spin(1000);

    FrameClock clock(game.host.window(), total);
    // Keys are step counts as strings; "0" is the reading before any step is fed.
    QJsonObject rss { { QStringLiteral("0"), ProcStats::residentKiB() } };
    const qint64 start = ProcStats::monotonicNs();
    int fed = 0;
    int stalls = 0;
    // Each call advances to the next step, feeds its frames and marks the feed time, so fed is
    // always the latest step sent.
    const auto feedNext = [&] {
        ++fed;
        const qint64 fedAt = ProcStats::monotonicNs();
        if (game.connection)
            game.connection->processIncoming(cycle.frames(fed));
        clock.markFed(fed, fedAt);
    };
    // A step that shows no frame within a second is followed anyway.
    QTimer stall;
    // The timer repeats, so a step that still shows nothing is followed again each second; it is
    // restarted whenever a step shows.
    stall.setInterval(1000);
    QObject::connect(&stall, &QTimer::timeout, [&] {
        if (fed < total) {
            ++stalls;
            feedNext();
        }
    });
    QObject::connect(&clock, &FrameClock::stepShown, [&](int shown) {
        // A frame that shows an older step than the last one fed is ignored, so only the latest
        // step moves the feed on.
        if (shown < fed)
            return;
        for (int at : checkpoints) {
            // Each checkpoint is read once, at the first shown step at or past it; e.g. if stalls
            // make the shown step jump from 999 to 1001, checkpoint 1000 is read at 1001.
            if (at <= shown && !rss.contains(QString::number(at)))
                rss.insert(QString::number(at), ProcStats::residentKiB());
        }
        if (fed < total) {
            feedNext();
            stall.start();
        }
    });
    QEventLoop stepping;
    // Connected after the feeding handler, so the final step's checkpoint is recorded before the
    // loop quits.
    QObject::connect(&clock, &FrameClock::stepShown, &stepping, [&](int shown) {
        if (shown >= total)
            stepping.quit();
    });
    feedNext();
    stall.start();
    stepping.exec();
    stall.stop();

    QJsonObject result
        = header(QStringLiteral("rss"), game.host.window(), clock.swapsOnRenderThread());
    result.insert(QStringLiteral("rss_kib"), rss);
    result.insert(QStringLiteral("steps"), total);
    result.insert(QStringLiteral("steps_per_second"),
        total / (double(ProcStats::monotonicNs() - start) / 1e9));
    result.insert(QStringLiteral("stalls"), stalls);
    return result;
}

QJsonObject runIdle(const QString &page, double seconds, int settleMs)
{
    Game game;
    if (!game.open())
        fail("the window did not show");
    // The server lives until the function returns, so its answers stay available for the whole
    // idle watch.
    HttpTestServer web;
    QString shown;
    // -1 means not measured; the field is then left out of the result.
    qint64 framesWhileBusy = -1;
    if (page == QLatin1String("login")) {
        // Nothing is done here, because open() leaves the window on the login page.
        shown = QStringLiteral("login page");
    } else if (page == QLatin1String("characters")) {
        serveLogin(web);
        // Success needs the signal, a settled stack and a non-empty character list.
        if (!logIn(game.backend, web.baseUrl()) || !game.host.waitForStack()
            || game.backend.characters()->count() == 0)
            fail("the login did not bring the character list");
        shown = QStringLiteral("character list");
    } else if (page == QLatin1String("game")) {
        const StepCycle cycle(
            game.feed, GameSession::kDefaultStepDurationMs, StepCycle::WithOthers);
        if (!game.enter(cycle))
            fail("the game page did not show a map");
        shown = QStringLiteral("game page");
    } else if (page == QLatin1String("login-failed")) {
        // This clock counts only the frames drawn while the failing login is in progress.
        FrameClock busy(game.host.window(), 1);
        // A closed loopback port makes the request fail; success here means loginError is
        // non-empty afterwards.
        if (!logIn(game.backend, QStringLiteral("http://127.0.0.1:%1").arg(closedPort()))
            || game.backend.loginError().isEmpty())
            fail("the login to a closed port did not fail");
        framesWhileBusy = qint64(busy.frameCount());
        shown = QStringLiteral("login page after a failed login");
    } else if (page == QLatin1String("game-refused")) {
        serveLogin(web);
        if (!logIn(game.backend, web.baseUrl()) || !game.host.waitForStack())
            fail("the login did not bring the character list");
        // What selecting a character does, with one frame of "Connecting…"
        // drawn before the refusal, as a server anywhere but on this machine
        // takes at least that long to answer. On loopback the refusal may
        // otherwise come before any frame, and the page never shows it.
        auto *connection = new GameConnection;
        FrameClock busy(game.host.window(), 1);
        game.backend.session()->begin(connection, kCharacterId);
        // Marking step 1 and waiting for it to show guarantees a frame drawn after begin() and
        // before the refusal.
        busy.markFed(1);
        if (!waitUntil([&busy] { return busy.shownStep() >= 1; }, 5000))
            fail("the list did not draw the connection attempt");
        connection->connectToServer(QStringLiteral("127.0.0.1"), closedPort());
        // The refusal is detected through gameError, allowing up to 20 s.
        if (!waitUntil([&game] { return !game.backend.gameError().isEmpty(); }, 20000))
            fail("the game connection to a closed port did not fail");
        framesWhileBusy = qint64(busy.frameCount());
        shown = QStringLiteral("character list after a refused game connection");
    } else {
        fail("unknown --page");
    }
    // Settling lets the page finish any transitions before the watched time starts.
    spin(settleMs);

    // A fresh clock counts only frames drawn during the watched time.
    FrameClock clock(game.host.window(), 1);
    const qint64 threadCpuStart = ProcStats::threadCpuNs();
    const qint64 processCpuStart = ProcStats::processCpuNs();
    const qint64 wallStart = ProcStats::monotonicNs();
    spin(int(seconds * 1000));
    const double wall = double(ProcStats::monotonicNs() - wallStart) / 1e9;
    const double processCpu = double(ProcStats::processCpuNs() - processCpuStart) / 1e9;
    const double threadCpu = double(ProcStats::threadCpuNs() - threadCpuStart) / 1e9;

    QJsonObject result
        = header(QStringLiteral("idle"), game.host.window(), clock.swapsOnRenderThread());
    result.insert(QStringLiteral("page"), page);
    result.insert(QStringLiteral("shown"), shown);
    if (framesWhileBusy >= 0)
        result.insert(QStringLiteral("frames_while_busy"), framesWhileBusy);
    result.insert(QStringLiteral("seconds"), wall);
    result.insert(QStringLiteral("frames"), qint64(clock.frameCount()));
    // Frames per second over the measured wall time, not over the requested seconds.
    result.insert(QStringLiteral("frames_per_second"), double(clock.frameCount()) / wall);
    result.insert(QStringLiteral("process_cpu_seconds"), processCpu);
    result.insert(QStringLiteral("gui_cpu_seconds"), threadCpu);
    return result;
}

// What src/app/main.cpp does, up to the window's first frame.
int runStartup(int argc, char *argv[], qint64 mainEnteredNs)
{
    // Same order as main.cpp: process setup before the QGuiApplication exists, application setup
    // after it.
    PageHost::prepareProcess();
    QGuiApplication app(argc, argv);
    PageHost::prepareApplication();
    ClientBackend backend;
    PageHost host(&backend);
    if (!host.load())
        fail("the window did not show");
    // frameSwapped may be emitted on the render thread, and the direct connection runs the lambda
    // there, so the values it writes are atomics.
    std::atomic<qint64> firstFrameNs { 0 };
    std::atomic<double> sinceProcessStart { -1 };
    std::atomic<bool> renderThread { false };
    QObject::connect(
        host.window(), &QQuickWindow::frameSwapped, host.window(),
        [&] {
            // Only the first swapped frame is recorded.
            if (firstFrameNs.load() != 0)
                return;
            firstFrameNs.store(ProcStats::monotonicNs());
            sinceProcessStart.store(ProcStats::secondsSinceProcessStart());
            // A frame swapped on a thread other than the application's means a threaded render
            // loop.
            renderThread.store(QThread::currentThread() != app.thread());
            // Queued, so quit runs on the application's thread.
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Without this, a window that never draws would hang the run.
    QTimer::singleShot(60000, &app, [] { fail("no frame within a minute"); });
    QGuiApplication::exec();

    QJsonObject result = header(QStringLiteral("startup"), host.window(), renderThread.load());
    result.insert(
        QStringLiteral("main_to_first_frame_ms"), ms(firstFrameNs.load() - mainEnteredNs));
    result.insert(
        QStringLiteral("process_start_to_first_frame_ms"), sinceProcessStart.load() * 1000.0);
    // Startup prints its own result, because main returns straight after this call.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Taken first, so startup time includes everything after main is entered.
    const qint64 mainEnteredNs = ProcStats::monotonicNs();
    // argv is scanned by hand because startup must build its own application as main.cpp does;
    // only "--scenario startup" as two arguments is caught, and "--scenario=startup" falls through
    // to the parser and ends in "unknown --scenario".
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scenario") == 0 && std::strcmp(argv[i + 1], "startup") == 0)
            return runStartup(argc, argv, mainEnteredNs);
    }

    // Installed before the application is built, and only for the scenarios handled below; startup
    // runs without it.
    ObjectCounter::install();
    PageHost::prepareProcess();
    QGuiApplication app(argc, argv);
    PageHost::prepareApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption scenario(QStringLiteral("scenario"),
        QStringLiteral("walk, crowd, rss, idle or startup"), QStringLiteral("name"),
        QStringLiteral("walk"));
    const QCommandLineOption steps(QStringLiteral("steps"), QStringLiteral("Measured steps."),
        QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption warmup(QStringLiteral("warmup"),
        QStringLiteral("Steps walked before measuring."), QStringLiteral("n"),
        QStringLiteral("20"));
    const QCommandLineOption stepMs(QStringLiteral("step-ms"), QStringLiteral("Time of a step."),
        QStringLiteral("ms"), QString::number(GameDefaults::kStepDurationMs));
    const QCommandLineOption intervalSeconds(QStringLiteral("interval-seconds"),
        QStringLiteral("Part of the walk whose frame intervals are measured."), QStringLiteral("s"),
        QStringLiteral("30"));
    const QCommandLineOption checkpoints(QStringLiteral("checkpoints"),
        QStringLiteral("Steps after which RSS is read."), QStringLiteral("list"),
        QStringLiteral("1000,5000,20000"));
    const QCommandLineOption page(QStringLiteral("page"),
        QStringLiteral("login, characters, game, login-failed or "
                       "game-refused"),
        QStringLiteral("name"), QStringLiteral("login"));
    const QCommandLineOption seconds(QStringLiteral("seconds"),
        QStringLiteral("Time the idle window is watched."), QStringLiteral("s"),
        QStringLiteral("10"));
    const QCommandLineOption settle(QStringLiteral("settle-ms"),
        QStringLiteral("Time left for a page to come to rest."), QStringLiteral("ms"),
        QStringLiteral("2000"));
    parser.addOptions(
        { scenario, steps, warmup, stepMs, intervalSeconds, checkpoints, page, seconds, settle });
    // process() handles --help and invalid options itself and exits.
    parser.process(app);

    const QString name = parser.value(scenario);
    QJsonObject result;
    if (name == QLatin1String("walk") || name == QLatin1String("crowd")) {
        // Values are clamped: steps and step-ms at least 1, warmup at least 0, so non-numeric
        // input, which toInt reads as 0, becomes 1, 0 and 1; interval-seconds is not clamped.
        result = runWalk(std::max(1, parser.value(steps).toInt()),
            std::max(0, parser.value(warmup).toInt()), std::max(1, parser.value(stepMs).toInt()),
            parser.value(intervalSeconds).toDouble(), name == QLatin1String("crowd"));
    } else if (name == QLatin1String("rss")) {
        QList<int> at;
        for (const QString &value : parser.value(checkpoints).split(QLatin1Char(',')))
            at.append(std::max(1, value.toInt()));
        result = runRss(at);
    } else if (name == QLatin1String("idle")) {
        result = runIdle(
            parser.value(page), parser.value(seconds).toDouble(), parser.value(settle).toInt());
    } else {
        fail("unknown --scenario");
    }
    // One compact JSON line on stdout, whatever the scenario.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
