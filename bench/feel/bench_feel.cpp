// How walking feels over a slow link: the client's own window and pages,
// driven by real key and mouse events, against a local world started here on
// free loopback ports with a round trip, jitter and stalls added to its game
// link. A second connection walks another character beside ours. One link
// setting per run; it prints one JSON object on stdout.
//
//   key down -> first moved frame   a key press to the swap of the first
//                                   frame whose map has moved
//   held-key pace                   steps the world accepted while a key was
//                                   held, against one per step time
//   click to walk 10 cells          the click to the server's answer that
//                                   puts the character on the clicked cell
//   other player                    the drawn position of the other
//                                   character, sampled each frame: its
//                                   largest jump and longest pause
//   refused, wrongly closed         steps the world refused, and open cells
//                                   the walker closed

#include "../common/procstats.h"
#include "../common/stepfeed.h"
#include "../pages/pagehost.h"
#include "demomap.h"
#include "devworldprocess.h"

#include "backend/clientbackend.h"
#include "models/characterlistmodel.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "models/otherplayersmodel.h"
#include "ui/figuremotion.h"
#include "ui/steppacer.h"
#include "walk/mapwalker.h"
#include "walk/steppredictor.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Timeout in milliseconds for each wait on login, entering the game, coming to rest and click-walk
// arrival.
constexpr int kWaitMs = 20000;

// The world the run started: exit() unwinds nothing, so fail() stops it.
DevWorldProcess *g_world = nullptr;

// Writes the reason to stderr and exits with status 2, while a finished run returns 0.
[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_feel: %s\n", qPrintable(what));
    if (g_world)
        g_world->stop();
    std::exit(2);
}

double ms(qint64 ns) { return double(ns) / 1e6; }

double median(std::vector<double> values)
{
    // An empty list gives −1, which the JSON then shows as the median of an empty set of samples.
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: {1, 3, 4, 10} gives 3.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QJsonArray array(const std::vector<double> &values)
{
    QJsonArray result;
    for (double v : values)
        result.append(v);
    return result;
}

Qt::Key keyFor(QPoint d)
{
    // Each of the eight unit directions maps to one key around S, with up being y − 1.
    static const QHash<QPair<int, int>, Qt::Key> keys {
        { { 0, -1 }, Qt::Key_W },
        { { 1, -1 }, Qt::Key_E },
        { { 1, 0 }, Qt::Key_D },
        { { 1, 1 }, Qt::Key_C },
        { { 0, 1 }, Qt::Key_S },
        { { -1, 1 }, Qt::Key_Z },
        { { -1, 0 }, Qt::Key_A },
        { { -1, -1 }, Qt::Key_Q },
    };
    // A zero or non-unit direction gives Qt::Key_unknown.
    return keys.value({ d.x(), d.y() }, Qt::Key_unknown);
}

// Objects anywhere below the window: pages pushed onto a StackView hang in
// the item tree, their non-visual parts in the object tree below each item.
template <typename T> QList<T *> findBelow(QQuickItem *root)
{
    QList<T *> found;
    for (QObject *child : root->children()) {
        if (qobject_cast<QQuickItem *>(child))
            continue; // reached through the item tree
        if (T *object = qobject_cast<T *>(child))
            found.append(object);
        found += child->findChildren<T *>();
    }
    for (QQuickItem *child : root->childItems())
        found += findBelow<T>(child);
    return found;
}

// One player of the world: a backend logged in and in play.
struct Player {
    ClientBackend backend;

    // Once the world listens: its ports are chosen when it starts.
    void pointAt(const DevWorldProcess &world)
    {
        // These must be set after the world has started, because its ports are only known then,
        // and before logIn().
        backend.setDevelopmentMode(true);
        backend.setBackendUrl(world.backendUrl());
        backend.setGameHost(QStringLiteral("127.0.0.1"));
        backend.setGamePort(world.gamePort());
    }
    bool logIn(const char *email, const char *password)
    {
        bool done = false;
        // The lambda is tied to this local context object, so it is disconnected when logIn()
        // returns and `done` never dangles.
        QObject context;
        QObject::connect(
            &backend, &ClientBackend::loginSucceeded, &context, [&done] { done = true; });
        backend.login(QString::fromLatin1(email), QString::fromLatin1(password));
        // Success needs both the loginSucceeded signal and at least one row in the character list.
        return waitUntil([&] { return done && backend.characters()->rowCount() > 0; }, kWaitMs);
    }
    int characterId(int row) const
    {
        const CharacterListModel *list = backend.characters();
        return list->data(list->index(row), CharacterListModel::CharacterIdRole).toInt();
    }
    bool enter(int characterId)
    {
        backend.selectCharacter(characterId);
        return waitUntil(
            [this] {
                // The character counts as entered once a chunk with a width has arrived and the
                // game character has a non-zero id.
                return backend.mapChunk()->chunkWidth() > 0
                    && backend.gameCharacter()->characterId() != 0;
            },
            kWaitMs);
    }
    QPoint position() const
    {
        return { backend.gameCharacter()->x(), backend.gameCharacter()->y() };
    }
};

// Watches the map's content item across frames: the first frame swapped
// after a sync that found it away from where it rested.
class MotionWatch : public QObject {
public:
    MotionWatch(QQuickWindow *window, QQuickItem *content)
        : m_content(content)
    {
        // Both run while the GUI thread waits (or on it), so the item may be read.
        connect(
            window, &QQuickWindow::afterSynchronizing, this,
            [this] {
                // Marks that a synchronised frame shows the content item away from the position
                // recorded by arm().
                if (m_armed.load() && m_content->position() != m_rest)
                    m_seen.store(true);
            },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                // Keeps only the first swap after a moved sync, then disarms, so later frames
                // cannot overwrite the time.
                if (m_armed.load() && m_seen.load()) {
                    m_movedAtNs.store(ProcStats::monotonicNs());
                    m_armed.store(false);
                }
            },
            Qt::DirectConnection);
    }
    // Must be called on the GUI thread before each timed press. Armed is set last, so the render
    // callbacks never act on a stale rest position, seen flag or time.
    void arm()
    {
        m_rest = m_content->position();
        m_seen.store(false);
        m_movedAtNs.store(-1);
        m_armed.store(true);
    }
    qint64 movedAtNs() const { return m_movedAtNs.load(); }

private:
    QQuickItem *m_content;
    QPointF m_rest;
    // Atomics carry the flags and the time between the thread the window signals run on and the
    // GUI thread that polls movedAtNs().
    std::atomic<bool> m_armed { false };
    std::atomic<bool> m_seen { false };
    std::atomic<qint64> m_movedAtNs { -1 };
};

// Defaults for each run. main() clamps the parsed values, so only the link settings can be 0.
struct Options {
    int latencyMs = 0;
    int jitterMs = 0;
    int stallMs = 0;
    int stallEveryS = 3;
    int presses = 12;
    int holdSeconds = 20;
    int clicks = 5;
    int otherSeconds = 20;
};

class FeelBench {
public:
    explicit FeelBench(const Options &options)
        : m_options(options)
    {
    }
    // Clears g_world so that fail() called after this object is gone does not reach its destroyed
    // world.
    ~FeelBench() { g_world = nullptr; }

    QJsonObject run()
    {
        // The measures below run in sequence, and each one starts wherever the previous one left
        // our character.
        startWorld();
        openWindow();
        QJsonObject result {
            { QStringLiteral("scenario"), QStringLiteral("feel") },
            { QStringLiteral("platform"), QGuiApplication::platformName() },
            { QStringLiteral("latency_ms"), m_options.latencyMs },
            { QStringLiteral("jitter_ms"), m_options.jitterMs },
            { QStringLiteral("stall_ms"), m_options.stallMs },
            { QStringLiteral("stall_every_s"), m_options.stallEveryS },
            { QStringLiteral("step_ms"), m_stepMs },
        };
        result.insert(QStringLiteral("other_player"), otherPlayer());
        result.insert(QStringLiteral("key_to_motion"), keyToMotion());
        result.insert(QStringLiteral("held"), heldPace());
        result.insert(QStringLiteral("click_walk"), clickWalks());

        const QString log = m_world.output();
        const auto count = [&](const QString &outcome) {
            // Counts the world's step log lines for our character with the given outcome. The
            // outcome is escaped because text such as "refused: too soon" is matched literally.
            return int(log.count(
                QRegularExpression(QStringLiteral("character %1 step \\(-?\\d+, -?\\d+\\) %2,")
                                       .arg(m_ourId)
                                       .arg(QRegularExpression::escape(outcome)))));
        };
        int wronglyClosed = 0;
        // A cell is wrongly closed when we visited it, the demo map says it is open, and the
        // walker still holds it as refused.
        for (const QPoint cell : std::as_const(m_visited)) {
            if (m_map.isWalkable(cell) && m_walker->isRefused(cell.x(), cell.y()))
                ++wronglyClosed;
        }
        result.insert(QStringLiteral("steps_moved"), count(QStringLiteral("moved")));
        result.insert(QStringLiteral("steps_queued"), count(QStringLiteral("queued")));
        result.insert(
            QStringLiteral("steps_refused_too_soon"), count(QStringLiteral("refused: too soon")));
        result.insert(
            QStringLiteral("steps_refused_blocked"), count(QStringLiteral("refused: blocked")));
        result.insert(QStringLiteral("cells_closed"), m_walker->refusedCells());
        result.insert(QStringLiteral("cells_wrongly_closed"), wronglyClosed);
        return result;
    }

private:
    void startWorld()
    {
        // --log-steps makes the world print the step lines that count() and acceptedSteps() read
        // from its output.
        QStringList arguments { QStringLiteral("--log-steps"), QStringLiteral("--no-npcs"),
            QStringLiteral("--latency-ms"), QString::number(m_options.latencyMs),
            QStringLiteral("--jitter-ms"), QString::number(m_options.jitterMs) };
        if (m_options.stallMs > 0) {
            arguments += { QStringLiteral("--stall-ms"), QString::number(m_options.stallMs),
                QStringLiteral("--stall-every-s"), QString::number(m_options.stallEveryS) };
        }
        // Set before start() so that fail() stops the world even when starting it fails.
        g_world = &m_world;
        if (!m_world.start(arguments))
            fail(m_world.errorString());
        // The map is read from the world's own data, so open cells here are judged on the same
        // bundle the world uses.
        if (!m_map.load(DevWorldProcess::dataDir() + QStringLiteral("/server-bundle.pb")))
            fail(QStringLiteral("cannot read the demo world's server-bundle.pb"));
    }

    // Our character in the client's window, then the other beside it.
    void openWindow()
    {
        m_us.pointAt(m_world);
        m_other.pointAt(m_world);
        if (!m_host.load())
            fail(QStringLiteral("the window did not show"));
        if (!m_us.logIn(DevWorldProcess::kDemoEmail, DevWorldProcess::kDemoPassword))
            fail(QStringLiteral("the login failed"));
        if (!m_host.waitForStack())
            fail(QStringLiteral("the character list did not show"));
        // Our character is the first row of the demo account's list.
        m_ourId = m_us.characterId(0);
        if (!m_us.enter(m_ourId))
            fail(QStringLiteral("our character did not enter"));
        if (!waitUntil(
                [this] { return m_host.item("mapArea") && m_host.item("mapArea")->isVisible(); },
                kWaitMs)
            || !m_host.waitForStack())
            fail(QStringLiteral("the game page did not show"));
        m_content = m_host.item("worldContent");
        m_mapArea = m_host.item("mapArea");
        QQuickItem *root = m_host.window()->contentItem();
        // The first of each object type found below the window is used. The run stops if any of
        // them, or the map content, is missing.
        const QList<StepPredictor *> predictors = findBelow<StepPredictor>(root);
        const QList<MapWalker *> walkers = findBelow<MapWalker>(root);
        const QList<StepPacer *> pacers = findBelow<StepPacer>(root);
        if (!m_content || predictors.isEmpty() || walkers.isEmpty() || pacers.isEmpty())
            fail(QStringLiteral("the game page lacks its map, predictor, walker or pacer"));
        m_predictor = predictors.first();
        m_walker = walkers.first();
        m_pacer = pacers.first();
        m_stepMs = m_us.backend.stepDurationMs();
        // Home is where our character entered the game. Each click walk returns here.
        m_home = m_us.position();
        m_visited.insert(m_home);

        if (!m_other.logIn(DevWorldProcess::kGuestEmail, DevWorldProcess::kGuestPassword)
            || !m_other.enter(m_other.characterId(0)))
            fail(QStringLiteral("the other character did not enter"));
        // One second for the other character's arrival to reach our window, then wait until we are
        // at rest.
        spin(1000);
        settle();
    }

    // Until our picture rests on the server's cell.
    void settle()
    {
        const bool rested = waitUntil(
            [this] {
                // At rest means no step is waiting for an answer, the predictor is not animating
                // and the walker has no walk going.
                return m_predictor->inFlight() == 0 && !m_predictor->moving()
                    && !m_walker->walking();
            },
            kWaitMs);
        if (!rested)
            fail(QStringLiteral("the character did not come to rest"));
        spin(3 * m_stepMs); // the map's own scroll
    }

    // The longest open straight line from `from` (up to `most` cells).
    QPair<QPoint, int> openLine(QPoint from, int most) const
    {
        // Returns a best length of 0 when no neighbour is open. Ties keep the direction found
        // first, starting from (−1, −1).
        QPoint best(1, 0);
        int bestLength = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const QPoint d(dx, dy);
                if (d.isNull())
                    continue;
                int k = 0;
                while (k < most && m_map.isWalkable(from + d * (k + 1)))
                    ++k;
                if (k > bestLength) {
                    best = d;
                    bestLength = k;
                }
            }
        }
        return { best, bestLength };
    }

    // The other character walks to and fro beside ours, a step every step
    // time; its figure in our window is sampled every frame.
    QJsonObject otherPlayer()
    {
        const QPoint start = m_other.position();
        // Up to four cells from where the other character stands.
        const auto line = openLine(start, 4);
        const QPoint direction = line.first;
        const int length = line.second;
        if (length < 1)
            fail(QStringLiteral("the other character has nowhere to walk"));
        int sent = 0;
        QTimer walk;
        walk.setTimerType(Qt::PreciseTimer);
        walk.setInterval(m_stepMs);
        // Sends one step per step time and never waits for the world's answers.
        QObject::connect(&walk, &QTimer::timeout, [&] {
            // Even legs go out and odd legs come back. With length 3, steps 0 to 2 go out and 3 to
            // 5 return, so the character is back at its start after every 2 × length steps.
            const int leg = (sent / length) % 2;
            const QPoint d = leg == 0 ? direction : -direction;
            m_other.backend.move(d.x(), d.y());
            ++sent;
        });

        // The figure's motion, read where the pages keep it.
        QPointer<FigureMotion> motion;
        const auto findMotion = [&] {
            const QList<FigureMotion *> all
                = findBelow<FigureMotion>(m_host.window()->contentItem());
            // The figure motion is held through a QPointer, which turns null if the object is
            // destroyed, so the sampler below can look it up again.
            motion = all.isEmpty() ? nullptr : all.first();
            return !motion.isNull();
        };
        if (!waitUntil(findMotion, 5000)) {
            fail(QStringLiteral("the other character's figure is not in our window (%1 other "
                                "players, ours at %2,%3, the other at %4,%5)")
                     .arg(m_us.backend.otherPlayers()->rowCount())
                     .arg(m_us.position().x())
                     .arg(m_us.position().y())
                     .arg(m_other.position().x())
                     .arg(m_other.position().y()));
        }

        struct Sample {
            qint64 ns;
            QPointF at;
        };
        std::vector<Sample> samples;
        bool recording = false;
        QObject context;
        QObject::connect(m_host.window(), &QQuickWindow::afterAnimating, &context, [&] {
            // Samples on every animation tick while recording is on, and looks the motion up again
            // if it was lost.
            if (recording && (motion || findMotion()))
                samples.push_back({ ProcStats::monotonicNs(), motion->shown() });
        });
        walk.start();
        // Two seconds let the walk get under way before recording. The two seconds after stop()
        // let the last steps arrive before the timer goes out of scope.
        spin(2000); // under way
        recording = true;
        spin(m_options.otherSeconds * 1000);
        recording = false;
        walk.stop();
        spin(2000);

        double largestJump = 0;
        qint64 longestPauseNs = 0;
        // Pauses are measured from the first sample.
        qint64 lastChangeNs = samples.empty() ? 0 : samples.front().ns;
        int jumpsOverOneTile = 0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const QPointF d = samples[i].at - samples[i - 1].at;
            // The jump is the larger of the x and y moves in tiles between two consecutive frames.
            // Epsilons keep rounding noise out of both the jump count and the change test.
            const double tiles = std::max(std::abs(d.x()), std::abs(d.y()));
            largestJump = std::max(largestJump, tiles);
            if (tiles > 1.0 + 1e-9)
                ++jumpsOverOneTile;
            if (tiles > 1e-9) {
                // A pause is the time between two successive frames that showed a change.
                longestPauseNs = std::max(longestPauseNs, samples[i].ns - lastChangeNs);
                lastChangeNs = samples[i].ns;
            }
        }
        // Also counts the stretch from the last change to the last sample.
        if (!samples.empty())
            longestPauseNs = std::max(longestPauseNs, samples.back().ns - lastChangeNs);
        return {
            { QStringLiteral("seconds"), m_options.otherSeconds },
            { QStringLiteral("steps_sent"), sent },
            { QStringLiteral("frames_sampled"), qint64(samples.size()) },
            { QStringLiteral("largest_jump_tiles"), largestJump },
            { QStringLiteral("jumps_over_1_tile"), jumpsOverOneTile },
            { QStringLiteral("longest_pause_ms"), ms(longestPauseNs) },
        };
    }

    void press(Qt::Key key) { QTest::keyPress(m_host.window(), key); }
    void release(Qt::Key key) { QTest::keyRelease(m_host.window(), key); }

    // A key down, held until the first frame that shows the map moved, then
    // let go; the next press goes back.
    QJsonObject keyToMotion()
    {
        const auto line = openLine(m_us.position(), 3);
        const QPoint direction = line.first;
        if (line.second < 1)
            fail(QStringLiteral("our character has nowhere to step"));
        MotionWatch watch(m_host.window(), m_content);
        std::vector<double> latencies;
        int missed = 0;
        for (int i = 0; i < m_options.presses; ++i) {
            // Alternating the direction keeps our character stepping back and forth over the same
            // cells.
            const QPoint d = i % 2 == 0 ? direction : -direction;
            const Qt::Key key = keyFor(d);
            watch.arm();
            // Taken just before the press, so the latency spans the key event to the frame swap
            // recorded by MotionWatch.
            const qint64 downNs = ProcStats::monotonicNs();
            press(key);
            // Three seconds per press. A press with no moved frame in that time counts as missed.
            const bool moved = waitUntil([&] { return watch.movedAtNs() >= 0; }, 3000);
            release(key);
            if (moved)
                latencies.push_back(ms(watch.movedAtNs() - downNs));
            else
                ++missed;
            // The cell one step toward d is recorded as visited even when the press missed.
            m_visited.insert(m_us.position() + d);
            settle();
        }
        return {
            { QStringLiteral("presses"), m_options.presses },
            { QStringLiteral("median_ms"), median(latencies) },
            { QStringLiteral("missed"), missed },
            { QStringLiteral("all_ms"), array(latencies) },
        };
    }

    int acceptedSteps() const
    {
        // Only accepted steps are counted. heldPace() takes the difference before and after the
        // hold.
        return int(m_world.output().count(QRegularExpression(
            QStringLiteral("character %1 step \\(-?\\d+, -?\\d+\\) moved,").arg(m_ourId))));
    }

    // A key held for the whole time, to and fro along the open line: the
    // key for the way back goes down as the leg's last step goes out.
    QJsonObject heldPace()
    {
        const QPoint from = m_us.position();
        const auto line = openLine(from, 8);
        const QPoint direction = line.first;
        const int length = line.second;
        // At least two open cells are needed, so each leg has more than one step.
        if (length < 2)
            fail(QStringLiteral("no open line to walk"));
        for (int k = 1; k <= length; ++k)
            m_visited.insert(from + direction * k);
        const int acceptedBefore = acceptedSteps();
        int legSteps = 0;
        int sent = 0;
        bool out = true;
        bool holding = true;
        Qt::Key held = keyFor(direction);
        QObject context;
        // Counts the steps the pacer sends. After `length` steps in the current leg, the held key
        // is swapped for the opposite one.
        QObject::connect(m_pacer, &StepPacer::step, &context, [&] {
            ++sent;
            // Once holding ends, no further turns are scheduled.
            if (++legSteps < length || !holding)
                return;
            legSteps = 0;
            out = !out;
            // Turned a moment later, as a hand would, outside the pacer's
            // own signal.
            QTimer::singleShot(0, &context, [&] {
                if (!holding)
                    return;
                release(held);
                held = keyFor(out ? direction : -direction);
                press(held);
            });
        });
        const qint64 downNs = ProcStats::monotonicNs();
        press(held);
        spin(m_options.holdSeconds * 1000);
        holding = false;
        release(held);
        const qint64 heldNs = ProcStats::monotonicNs() - downNs;
        // The answers to the last steps, and any the world queued.
        settle();
        spin(1000);
        const int accepted = acceptedSteps() - acceptedBefore;
        return {
            { QStringLiteral("seconds"), double(heldNs) / 1e9 },
            { QStringLiteral("steps_sent"), sent },
            { QStringLiteral("steps_accepted"), accepted },
            { QStringLiteral("pace_percent"), 100.0 * accepted * m_stepMs / ms(heldNs) },
        };
    }

    // Where a world cell is in the window.
    QPointF cellInWindow(QPoint cell) const
    {
        const MapChunkModel *chunk = m_us.backend.mapChunk();
        const qreal tile = m_mapArea->property("tileSize").toReal();
        // The cell's centre in the content item is (cell − chunk origin + 0.5) × tile. With origin
        // 90, cell 100 and tile 32 that is 336, which is then mapped to scene coordinates.
        return m_content->mapToScene(QPointF((cell.x() - chunk->originX() + 0.5) * tile,
            (cell.y() - chunk->originY() + 0.5) * tile));
    }

    QList<QPoint> path(QPoint to) const
    {
        QList<QPoint> cells;
        // The walker returns its path as maps holding x and y.
        for (const QVariant &cell : m_walker->pathTo(to.x(), to.y())) {
            const QVariantMap map = cell.toMap();
            cells.append(QPoint(
                map.value(QStringLiteral("x")).toInt(), map.value(QStringLiteral("y")).toInt()));
        }
        return cells;
    }

    // A cell in view whose way is exactly `steps` long, the straightest
    // there is (farthest as the crow flies).
    std::optional<QPoint> targetAt(int steps) const
    {
        const QPoint at = m_us.position();
        std::optional<QPoint> best;
        int bestDistance = 0;
        const QQuickItem *viewport = m_host.item("gameViewport");
        const QRectF shown = viewport->mapRectToScene(viewport->boundingRect());
        for (int dy = -steps; dy <= steps; ++dy) {
            for (int dx = -steps; dx <= steps; ++dx) {
                const int distance = std::max(std::abs(dx), std::abs(dy));
                const QPoint cell = at + QPoint(dx, dy);
                // Only cells whose centre is inside the game viewport and whose path has exactly
                // `steps` entries qualify. The larger Chebyshev distance wins, and ties keep the
                // first cell found.
                if (distance > bestDistance && shown.contains(cellInWindow(cell))
                    && path(cell).size() == steps) {
                    best = cell;
                    bestDistance = distance;
                }
            }
        }
        return best;
    }

    // Click, walk there, click home, walk back; only the way out is timed.
    QJsonObject clickWalks()
    {
        constexpr int kSteps = 10;
        std::vector<double> seconds;
        int missed = 0;
        for (int i = 0; i < m_options.clicks; ++i) {
            settle();
            const std::optional<QPoint> target = targetAt(kSteps);
            if (!target)
                fail(QStringLiteral("no cell 10 steps away in view"));
            // The path's cells are recorded before the click, so a refusal on any of them is
            // checked at the end.
            for (const QPoint cell : path(*target))
                m_visited.insert(cell);
            const qint64 clickNs = ProcStats::monotonicNs();
            QTest::mouseClick(m_host.window(), Qt::LeftButton, {}, cellInWindow(*target).toPoint());
            qint64 arrivedNs = -1;
            QObject context;
            QObject::connect(m_us.backend.gameCharacter(), &GameCharacterData::positionReported,
                &context, [&](int x, int y) {
                    if (QPoint(x, y) == *target && arrivedNs < 0)
                        arrivedNs = ProcStats::monotonicNs();
                });
            // The walker must have started walking by the time the click returns.
            if (!m_walker->walking())
                fail(QStringLiteral("a click on the map started no walk"));
            // The time runs from the click to the first position report on the target cell, given
            // in seconds.
            if (waitUntil([&] { return arrivedNs >= 0; }, kWaitMs))
                seconds.push_back(double(arrivedNs - clickNs) / 1e9);
            else
                ++missed;
            settle();
            for (const QPoint cell : path(m_home))
                m_visited.insert(cell);
            QTest::mouseClick(m_host.window(), Qt::LeftButton, {}, cellInWindow(m_home).toPoint());
            // The way back is untimed, and a walk home that does not finish is not reported.
            waitUntil([this] { return m_us.position() == m_home; }, kWaitMs);
        }
        settle();
        return {
            { QStringLiteral("cells"), kSteps },
            { QStringLiteral("median_s"), median(seconds) },
            { QStringLiteral("max_s"),
                seconds.empty() ? -1.0 : *std::max_element(seconds.begin(), seconds.end()) },
            { QStringLiteral("missed"), missed },
            { QStringLiteral("all_s"), array(seconds) },
        };
    }

    Options m_options;
    DevWorldProcess m_world;
    DemoMap m_map;
    Player m_us;
    Player m_other;
    // Declared after m_us so the backend exists when the host is built, and destroyed before the
    // host goes.
    PageHost m_host { &m_us.backend };
    int m_ourId = 0;
    // Replaced in openWindow() by the backend's step duration.
    int m_stepMs = 220;
    QPoint m_home;
    QSet<QPoint> m_visited;
    QQuickItem *m_content = nullptr;
    QQuickItem *m_mapArea = nullptr;
    StepPredictor *m_predictor = nullptr;
    MapWalker *m_walker = nullptr;
    StepPacer *m_pacer = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    // One preparation step runs before the application object exists and the other runs after it.
    PageHost::prepareProcess();
    QGuiApplication app(argc, argv);
    PageHost::prepareApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    // Each numeric option takes a value named n, with the matching Options field as its default.
    const auto number = [](const char *name, const char *help, int value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
            QStringLiteral("n"), QString::number(value));
    };
    const Options defaults;
    const QCommandLineOption latency
        = number("latency-ms", "Round trip added to the game link.", defaults.latencyMs);
    const QCommandLineOption jitter
        = number("jitter-ms", "Jitter on each direction.", defaults.jitterMs);
    const QCommandLineOption stall = number("stall-ms", "Stall of the link.", defaults.stallMs);
    const QCommandLineOption stallEvery
        = number("stall-every-s", "Seconds between stalls.", defaults.stallEveryS);
    const QCommandLineOption presses
        = number("presses", "Key presses timed to the first motion.", defaults.presses);
    const QCommandLineOption hold
        = number("hold-seconds", "Time a key is held for the pace.", defaults.holdSeconds);
    const QCommandLineOption clicks = number("clicks", "Click walks of 10 cells.", defaults.clicks);
    const QCommandLineOption other = number(
        "other-seconds", "Time the other character is watched walking.", defaults.otherSeconds);
    const QCommandLineOption quick(
        QStringLiteral("quick"), QStringLiteral("A short run: few presses, clicks and seconds."));
    parser.addOptions({ latency, jitter, stall, stallEvery, presses, hold, clicks, other, quick });
    parser.process(app);

    Options options;
    // Negative link settings are clamped to 0, and every count and duration is raised to at least
    // 1.
    options.latencyMs = std::max(0, parser.value(latency).toInt());
    options.jitterMs = std::max(0, parser.value(jitter).toInt());
    options.stallMs = std::max(0, parser.value(stall).toInt());
    options.stallEveryS = std::max(1, parser.value(stallEvery).toInt());
    options.presses = std::max(1, parser.value(presses).toInt());
    options.holdSeconds = std::max(1, parser.value(hold).toInt());
    options.clicks = std::max(1, parser.value(clicks).toInt());
    options.otherSeconds = std::max(1, parser.value(other).toInt());
    // --quick only lowers the counts and times, never raises them.
    if (parser.isSet(quick)) {
        options.presses = std::min(options.presses, 4);
        options.holdSeconds = std::min(options.holdSeconds, 6);
        options.clicks = std::min(options.clicks, 1);
        options.otherSeconds = std::min(options.otherSeconds, 5);
    }

    FeelBench bench(options);
    const QJsonObject result = bench.run();
    // The whole result is printed as one compact JSON line.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
