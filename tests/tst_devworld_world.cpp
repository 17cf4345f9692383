// The local world's rules on a small map of its own, with the clock in the
// test's hand: step pacing, where one may walk, and who sees whom.

#include "accountstore.h"
#include "delayline.h"
#include "world.h"
#include "worldmap.h"

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// Item type ids for the test bundle; cells below list these ids, and the flags given to each in
// testBundle decide whether a cell can be walked on.
enum Item : quint32 { Grass = 1, Water = 2, Flowers = 40, Wall = 80 };

// 10 by 10 cells of grass with a water column at x 8, a wall at (5, 4),
// flowers at (6, 5) and a cell holding nothing at (4, 6); the start is (5, 5).
tavra::ServerBundle testBundle()
{
    tavra::ServerBundle bundle;
    // Appends one item type with its id and flags to the bundle, which the lambda captures by
    // reference.
    const auto type = [&](quint32 id, std::initializer_list<tavra::ItemFlag> flags) {
        tavra::ServerItemType *item = bundle.add_item_types();
        item->set_id(id);
        for (tavra::ItemFlag flag : flags)
            item->add_flags(flag);
    };
    type(Grass, { tavra::ITEM_FLAG_GROUND, tavra::ITEM_FLAG_WALKABLE });
    type(Water, { tavra::ITEM_FLAG_GROUND, tavra::ITEM_FLAG_LIQUID, tavra::ITEM_FLAG_BLOCKING });
    type(Flowers, { tavra::ITEM_FLAG_DECORATION });
    type(Wall, { tavra::ITEM_FLAG_BLOCKING });
    // Only one map is added, so othersInView can reach it later as maps(0).
    tavra::MapData *map = bundle.add_maps();
    map->set_width(10);
    map->set_height(10);
    map->set_start_x(5);
    map->set_start_y(5);
    // Cells are appended row by row, y outer and x inner, so the cell for (x, y) sits at index y *
    // 10 + x.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            tavra::MapCell *cell = map->add_cells();
            const QPoint p(x, y);
            // The cell was already appended above, so (4, 6) keeps its slot with no item ids and
            // every later cell keeps its index.
            if (p == QPoint(4, 6))
                continue;
            // Water takes the place of grass as the ground, so the whole x 8 column has no
            // walkable ground.
            cell->add_item_type_ids(x == 8 ? Water : Grass);
            // The wall is added on top of the grass, so this cell holds both a walkable ground and
            // a blocking item.
            if (p == QPoint(5, 4))
                cell->add_item_type_ids(Wall);
            if (p == QPoint(6, 5))
                cell->add_item_type_ids(Flowers);
        }
    }
    return bundle;
}

// The name follows from the id, for example id 3 gives "Walker 3"; every character is a knight.
CharacterRecord character(int id)
{
    CharacterRecord record;
    record.id = id;
    record.name = QStringLiteral("Walker %1").arg(id);
    record.className = QStringLiteral("knight");
    return record;
}

} // namespace

class TestDevWorldWorld : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void stepPacing_data();
    void stepPacing();
    void queuedStepIntoWaterIsRefusedWhenDue();
    void slowLinkTimes_data();
    void slowLinkTimes();
    void whereOneMayWalk_data();
    void whereOneMayWalk();
    void newCharactersGetCellsOfTheirOwn();
    void othersInView_data();
    void othersInView();

private:
    // Built once in initTestCase and shared: each test builds its own World over it, except
    // othersInView, which uses a larger map of its own.
    WorldMap m_map;
};

void TestDevWorldWorld::initTestCase()
{
    QString error;
    // A failure here shows the error text and stops the test functions from running.
    QVERIFY2(m_map.setBundle(testBundle(), &error), qPrintable(error));
}

void TestDevWorldWorld::stepPacing_data()
{
    QTest::addColumn<QList<int>>("times"); // ms at which each step is asked for
    QTest::addColumn<QString>("answers"); // T taken at once, Q queued, R refused
    QTest::addColumn<QList<int>>("movedAt"); // ms at which the character moved

    QTest::addRow("one per step duration")
        << QList<int> { 0, 220, 440, 660 } << "TTTT" << QList<int> { 0, 220, 440, 660 };
    // 176 is 220 less a fifth (44 ms), so a step asked for 44 ms early is still taken at once.
    QTest::addRow("a fifth early is taken at once")
        << QList<int> { 0, 176 } << "TT" << QList<int> { 0, 176 };
    // At 100 ms the step is more than a fifth early, so it waits and is taken at 220.
    QTest::addRow("earlier waits for its time")
        << QList<int> { 0, 100 } << "TQ" << QList<int> { 0, 220 };
    // The first step moves and two wait for 220 and 440; the fourth finds two already waiting and
    // is refused.
    QTest::addRow("two bunched up wait in turn, a third is refused")
        << QList<int> { 0, 0, 0, 0 } << "TQQR" << QList<int> { 0, 220, 440 };
    // At 200 the step is within a fifth of 220, but one is already waiting, so it queues behind
    // that one and goes at 440.
    QTest::addRow("one behind a waiting step waits too")
        << QList<int> { 0, 10, 200 } << "TQQ" << QList<int> { 0, 220, 440 };
    // The late step at 350 sets the pace from 350, so the next is due at 570; 440 is only 90 ms
    // after it, more than a fifth early, so it waits.
    QTest::addRow("a late tick, then one on time")
        << QList<int> { 0, 350, 440 } << "TTQ" << QList<int> { 0, 350, 570 };
    // 5010 is only 10 ms after the step at 5000, so it waits until 5220; the idle time earns no
    // spare steps.
    QTest::addRow("a pause saves no steps up")
        << QList<int> { 0, 5000, 5010 } << "TTQ" << QList<int> { 0, 5000, 5220 };
}

void TestDevWorldWorld::stepPacing()
{
    QFETCH(QList<int>, times);
    QFETCH(QString, answers);
    QFETCH(QList<int>, movedAt);

    // A fresh World for each row, so no waiting steps carry over between rows.
    World world(m_map);
    qint64 now = 0;
    // The clock reads now by reference, so the loop below decides the time the world sees.
    world.setClock([&now] { return now; });
    QCOMPARE(world.stepDurationMs(), 220);
    world.enter(character(1));
    QSignalSpy done(&world, &World::queuedStepDone);
    // Back and forth between two grass cells, so only the pace decides.
    int direction = -1;
    QString answered;
    QList<int> moved;
    QPoint at = world.playerPosition(1);
    qsizetype next = 0;
    // The clock runs in 1 ms ticks, as a timer that is never late would.
    for (now = 0; now <= times.last() + 1000; ++now) {
        // Due steps run before that millisecond's requests, so a request made when a queued step
        // comes due is judged after that step is taken; the loop runs 1000 ms past the last
        // request so every waiting step comes due.
        world.runDueSteps();
        while (next < times.size() && times.at(next) == now) {
            const World::MoveResult result = world.move(1, direction, 0);
            ++next;
            switch (result) {
            case World::MoveResult::Moved:
                answered += QLatin1Char('T');
                break;
            case World::MoveResult::Queued:
                answered += QLatin1Char('Q');
                break;
            default:
                QCOMPARE(result, World::MoveResult::Refused);
                answered += QLatin1Char('R');
                // continue applies to the while loop, so a refused step skips the direction flip
                // below.
                continue;
            }
            // Each step taken or queued flips the direction, so the character swings between (5,
            // 5) and (4, 5), both grass.
            direction = -direction;
        }
        // A move is recorded at the first millisecond the position differs, which is what movedAt
        // lists.
        if (world.playerPosition(1) != at) {
            at = world.playerPosition(1);
            moved.append(int(now));
        }
    }
    QCOMPARE(answered, answers);
    QCOMPARE(moved, movedAt);
    // Every queued step was reported when taken, from where it started.
    QCOMPARE(done.size(), answers.count(QLatin1Char('Q')));
    for (const QList<QVariant> &args : done) {
        QCOMPARE(args.at(0).toInt(), 1);
        // Argument 0 is the character id and argument 4 the result.
        QCOMPARE(args.at(4).value<World::MoveResult>(), World::MoveResult::Moved);
    }
}

void TestDevWorldWorld::queuedStepIntoWaterIsRefusedWhenDue()
{
    World world(m_map);
    qint64 now = 0;
    world.setClock([&now] { return now; });
    world.enter(character(1));
    // From (5, 5): east to (6, 5), east to (7, 5), then into the water at x 8.
    QCOMPARE(world.move(1, 1, 0), World::MoveResult::Moved);
    // The two steps that wait are due at 220 and 440.
    QCOMPARE(world.move(1, 1, 0), World::MoveResult::Queued);
    QCOMPARE(world.move(1, 1, 0), World::MoveResult::Queued);
    QSignalSpy done(&world, &World::queuedStepDone);
    // Jumping straight to 440 lets a single runDueSteps call take both waiting steps.
    now = 440;
    world.runDueSteps();
    QCOMPARE(done.size(), 2);
    QCOMPARE(done.at(0).at(4).value<World::MoveResult>(), World::MoveResult::Moved);
    // Argument 1 is where the step started; the refused step started at (7, 5) and stayed there.
    QCOMPARE(done.at(1).at(1).toPoint(), QPoint(7, 5));
    QCOMPARE(done.at(1).at(4).value<World::MoveResult>(), World::MoveResult::Refused);
    QCOMPARE(world.playerPosition(1), QPoint(7, 5));

    // Leaving drops what still waits.
    QCOMPARE(world.move(1, -1, 0), World::MoveResult::Moved);
    // At 440 the first westward step is a full step after the one at 220, so it moves; this one
    // waits and is then dropped by leave.
    QCOMPARE(world.move(1, -1, 0), World::MoveResult::Queued);
    world.leave(1);
    now = 2000;
    world.runDueSteps();
    QCOMPARE(done.size(), 2);
}

void TestDevWorldWorld::slowLinkTimes_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<QList<int>>("sentAt");
    QTest::addColumn<QList<int>>("delays"); // each one's own delay, jitter included
    QTest::addColumn<QList<int>>("dueAt");

    QTest::addRow("each its own delay")
        << 0 << QList<int> { 0, 50, 100 } << QList<int> { 100, 100, 100 }
        << QList<int> { 100, 150, 200 };
    // 10 + 50 would be 60 and 20 + 100 would be 120, but neither may come before the first frame's
    // 150, so all three are due at 150.
    QTest::addRow("jitter never passes an earlier frame")
        << 0 << QList<int> { 0, 10, 20 } << QList<int> { 150, 50, 100 }
        << QList<int> { 150, 150, 150 };
    // 2850 + 100 lands before the stall; the others would land at 3050, 3200 and 3300, and the
    // stall holds all three to 3300.
    QTest::addRow("a stall holds everything to its end")
        << 300 << QList<int> { 2850, 2950, 3100, 3200 } << QList<int> { 100, 100, 100, 100 }
        << QList<int> { 2950, 3300, 3300, 3300 };
    QTest::addRow("no stall before the first period")
        << 300 << QList<int> { 0 } << QList<int> { 100 } << QList<int> { 100 };
    // 3250 + 100 and 3300 + 100 both fall after 3300, so each keeps its own delay.
    QTest::addRow("out of the stall, on time again")
        << 300 << QList<int> { 3250, 3300 } << QList<int> { 100, 100 } << QList<int> { 3350, 3400 };
}

void TestDevWorldWorld::slowLinkTimes()
{
    QFETCH(int, stallMs);
    QFETCH(QList<int>, sentAt);
    QFETCH(QList<int>, delays);
    QFETCH(QList<int>, dueAt);

    LinkDelayOptions options;
    options.latencyMs = 200;
    options.stallMs = stallMs;
    // With stallEverySeconds 3, the rows show the stall starting at 3000 ms and lasting stallMs.
    options.stallEverySeconds = 3;
    qint64 now = 0;
    QList<QByteArray> delivered;
    DelayLine line(
        options, [&now] { return now; },
        [&delivered](const QByteArray &bytes) { delivered.append(bytes); });
    for (qsizetype i = 0; i < sentAt.size(); ++i) {
        now = sentAt.at(i);
        // pushAfter returns the time at which the frame will be delivered.
        QCOMPARE(line.pushAfter(QByteArray::number(i), delays.at(i)), qint64(dueAt.at(i)));
    }
    QVERIFY(!line.isEmpty());
    // Each payload is one digit, so the pending byte count equals the frame count.
    QCOMPARE(line.pendingBytes(), qint64(sentAt.size()));
    QSignalSpy drained(&line, &DelayLine::drained);
    // The clock jumps past every due time; wait runs the event loop so the line can deliver and
    // signal drained.
    now = 100000;
    QVERIFY(drained.wait(5000));
    QCOMPARE(delivered.size(), sentAt.size());
    for (qsizetype i = 0; i < delivered.size(); ++i)
        QCOMPARE(delivered.at(i), QByteArray::number(i));
    QCOMPARE(line.pendingBytes(), 0);
}

void TestDevWorldWorld::whereOneMayWalk_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<World::MoveResult>("result");

    using R = World::MoveResult;
    // (6, 5) holds flowers, a decoration, on grass, so it stays walkable.
    QTest::addRow("onto grass with flowers") << QPoint(5, 5) << QPoint(1, 0) << R::Moved;
    QTest::addRow("diagonally") << QPoint(5, 5) << QPoint(-1, -1) << R::Moved;
    QTest::addRow("onto the wall") << QPoint(5, 5) << QPoint(0, -1) << R::Refused;
    QTest::addRow("into the water") << QPoint(7, 5) << QPoint(1, 0) << R::Refused;
    QTest::addRow("onto a cell with nothing") << QPoint(5, 5) << QPoint(-1, 1) << R::Refused;
    QTest::addRow("off the left edge") << QPoint(0, 5) << QPoint(-1, 0) << R::Refused;
    QTest::addRow("off a corner") << QPoint(9, 9) << QPoint(1, 1) << R::Refused;
    // Steps larger than one cell on an axis are refused even when the target is grass.
    QTest::addRow("two cells at once") << QPoint(5, 5) << QPoint(2, 0) << R::Refused;
    // A zero step is Ignored rather than Refused and leaves the position as it was.
    QTest::addRow("a step of nothing") << QPoint(5, 5) << QPoint(0, 0) << R::Ignored;
}

void TestDevWorldWorld::whereOneMayWalk()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, step);
    QFETCH(World::MoveResult, result);

    World world(m_map);
    // A stored position for id 7 makes enter place the character at from instead of choosing a
    // cell.
    world.restorePositions({ { 7, from } });
    QCOMPARE(world.enter(character(7)), from);
    QSignalSpy changed(&world, &World::actorsChanged);
    // The arrival's actorsChanged comes through a posted event, so it is delivered here and
    // counted as the first.
    QCoreApplication::sendPostedEvents(&world); // the arrival
    QCOMPARE(changed.count(), 1);
    QCOMPARE(world.move(7, step.x(), step.y()), result);
    const QPoint expected = result == World::MoveResult::Moved ? from + step : from;
    QCOMPARE(world.playerPosition(7), expected);
    QCOMPARE(world.positionOf(7), expected);
    // Only a step taken is news for the others.
    QCoreApplication::sendPostedEvents(&world);
    QCOMPARE(changed.count(), result == World::MoveResult::Moved ? 2 : 1);
}

void TestDevWorldWorld::newCharactersGetCellsOfTheirOwn()
{
    World world(m_map);
    QSet<QPoint> cells;
    // None of the six has a stored position, so enter chooses a cell for each.
    for (int id = 1; id <= 6; ++id) {
        const QPoint cell = world.enter(character(id));
        QVERIFY(m_map.isWalkable(cell));
        // Each chosen cell lies within 2 cells of the start (5, 5) on both axes.
        QVERIFY(qAbs(cell.x() - 5) <= 2 && qAbs(cell.y() - 5) <= 2);
        cells.insert(cell);
    }
    // Six distinct points in the set means no two characters share a cell.
    QCOMPARE(cells.size(), 6);
    // Leaving keeps the cell for the next visit.
    const QPoint third = world.playerPosition(3);
    world.leave(3);
    QVERIFY(!world.isOnline(3));
    // leave clears the online state but keeps the stored position, so entering again returns the
    // same cell.
    QCOMPARE(world.enter(character(3)), third);
}

void TestDevWorldWorld::othersInView_data()
{
    QTest::addColumn<QPoint>("offset"); // of the other, from the viewer
    QTest::addColumn<bool>("seen");

    // The view is the 22 by 17 chunk: 10 cells left, 11 right, 8 up and down.
    QTest::addRow("far top-left corner") << QPoint(-10, -8) << true;
    QTest::addRow("far bottom-right corner") << QPoint(11, 8) << true;
    QTest::addRow("one past the left") << QPoint(-11, 0) << false;
    QTest::addRow("one past the right") << QPoint(12, 0) << false;
    QTest::addRow("one past the top") << QPoint(0, -9) << false;
    QTest::addRow("one past the bottom") << QPoint(0, 9) << false;
}

void TestDevWorldWorld::othersInView()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, seen);

    // A map big enough for both, all grass.
    tavra::ServerBundle bundle = testBundle();
    // The cells are replaced with 60 by 60 grass; the item types from testBundle stay.
    tavra::MapData *map = bundle.mutable_maps(0);
    map->clear_cells();
    map->set_width(60);
    map->set_height(60);
    for (int i = 0; i < 60 * 60; ++i)
        map->add_cells()->add_item_type_ids(Grass);
    WorldMap big;
    QString error;
    QVERIFY2(big.setBundle(bundle, &error), qPrintable(error));

    World world(big);
    // At (30, 30) the whole view, x 20 to 41 and y 22 to 38, lies inside the 60 by 60 map.
    const QPoint viewer(30, 30);
    world.restorePositions({ { 1, viewer }, { 2, viewer + offset } });
    world.enter(character(1));
    world.enter(character(2));

    // Left is 30 - 10 = 20 and top is 30 - 8 = 22; width 22 reaches x 41 (30 + 11) and height 17
    // reaches y 38 (30 + 8).
    QCOMPARE(World::viewAround(viewer), QRect(20, 22, 22, 17));
    // Passing 1 leaves the viewer itself out, so at most the other character is found.
    const QList<Actor> others = world.actorsIn(World::viewAround(viewer), 1);
    QCOMPARE(others.size(), seen ? 1 : 0);
    if (seen) {
        QCOMPARE(others.first().id, 2);
        QCOMPARE(others.first().position, viewer + offset);
    }
    // Local chat spoken by the other reaches the viewer exactly when it sees
    // the other; the speaker always hears itself.
    const QList<int> listeners = world.playersSeeing(viewer + offset);
    QCOMPARE(listeners.contains(1), seen);
    QVERIFY(listeners.contains(2));
}

QTEST_MAIN(TestDevWorldWorld)
#include "tst_devworld_world.moc"
