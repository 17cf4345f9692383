/*
 * Checks PathFinder::findPath on WalkGrids drawn from text maps, and WalkRules built from a
 * serialized ClientBundle. draw() turns rows of characters into a grid at kOrigin and notes where
 * the start and goal were drawn. The data-driven cases give an expected number of steps. The test
 * then checks that the returned path excludes the start, ends on the goal, and moves only to
 * neighbouring open cells, diagonals included. A diagonal costs one step, so on open ground the
 * count is the larger of the two distances.
 */
#include "walk/pathfinder.h"
#include "walk/walkrules.h"

#include "tavra/data.pb.h"

#include <QtTest>

// Maps are drawn row by row: '.' open, '#' closed, 'S' the start (open),
// 'G' the goal (open), 'g' a closed goal, 's' a closed start. The grid's top
// left lies at (-3, 5), so world coordinates are not chunk coordinates.
namespace {

// Negative x and positive y, so a test that mixes world coordinates with indices into the grid
// lands on the wrong cell.
const QPoint kOrigin(-3, 5);

struct Drawn {
    WalkGrid grid;
    QPoint start;
    QPoint goal;
};

Drawn draw(const QStringList &rows)
{
    // Width comes from the first row alone, so the maps keep every row equally long.
    const int width = rows.isEmpty() ? 0 : int(rows.first().size());
    // Start and goal stay at QPoint() when the map draws neither; only the "target is the start"
    // case relies on this, and it overwrites the goal.
    Drawn drawn { WalkGrid(kOrigin, width, int(rows.size())), {}, {} };
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows.at(y).size(); ++x) {
            const QChar c = rows.at(y).at(x);
            const QPoint cell = kOrigin + QPoint(x, y);
            // Only '.', 'S' and 'G' are open; 's', 'g', '#' and any other character leave the cell
            // closed.
            drawn.grid.setOpen(cell, c == u'.' || c == u'S' || c == u'G');
            if (c == u'S' || c == u's')
                drawn.start = cell;
            if (c == u'G' || c == u'g')
                drawn.goal = cell;
        }
    }
    return drawn;
}

} // namespace

class TestPathFinder : public QObject {
    Q_OBJECT

private slots:
    void findsTheShortestWalk_data();
    void findsTheShortestWalk();
    void straightWhereStraightIsAsShort();
    void goalOutsideTheGrid();
    void walkRules_data();
    void walkRules();
};

void TestPathFinder::findsTheShortestWalk_data()
{
    QTest::addColumn<QStringList>("map");
    QTest::addColumn<int>("steps"); // -1: no walk

    // From (0,0) to (4,3): four diagonal-or-straight steps, the larger of the two distances.
    QTest::addRow("open ground, diagonal")
        << QStringList { "S....", ".....", ".....", "....G" } << 4;
    // Goal six columns right and one row down: the long side wins, giving six steps, not seven.
    QTest::addRow("open ground, long side wins") << QStringList { "S.......", "......G." } << 6;
    QTest::addRow("around a wall") << QStringList { ".....", "S.#.G", "..#..", "..#.." } << 4;
    QTest::addRow("around a long wall") << QStringList { "S.#.G", "..#..", "..#..", "....." } << 6;
    QTest::addRow("through a gap") << QStringList { "..#..", "S.#.G", ".....", "..#.." } << 4;
    QTest::addRow("no path: walled off") << QStringList { "..#..", "S.#.G", "..#.." } << -1;
    QTest::addRow("no path: goal enclosed") << QStringList { "S...", "..##", "..#G" } << -1;
    // One diagonal step between two closed cells, so squeezing past closed corners is allowed.
    QTest::addRow("diagonal between two corners") << QStringList { "S#", "#G" } << 1;
    QTest::addRow("diagonal squeeze in a wall")
        << QStringList { "S.#..", "..#..", "##.##", "..#.G" } << 4;
    QTest::addRow("target is the start") << QStringList { "...", ".S.", "..." } << -1;
    QTest::addRow("closed target") << QStringList { "S..", "...", "..g" } << -1;
    // The start cell's own state does not matter; only the cells stepped onto must be open.
    QTest::addRow("closed start still leaves") << QStringList { "s..", "...", "..G" } << 2;
}

void TestPathFinder::findsTheShortestWalk()
{
    QFETCH(QStringList, map);
    QFETCH(int, steps);
    Drawn drawn = draw(map);
    // No map character marks a goal on the start, so this case moves the goal there after drawing;
    // an empty path is then expected.
    if (QTest::currentDataTag() == QByteArrayLiteral("target is the start"))
        drawn.goal = drawn.start;

    const QList<QPoint> path = PathFinder::findPath(drawn.grid, drawn.start, drawn.goal);
    if (steps < 0) {
        QVERIFY2(path.isEmpty(), "no walk expected");
        return;
    }
    QCOMPARE(path.size(), steps);
    QCOMPARE(path.last(), drawn.goal);
    QPoint at = drawn.start;
    // at begins on the start, so the first cell must already be a neighbour of it; a path that
    // repeated the start would fail here with a zero step.
    for (const QPoint cell : path) {
        const QPoint step = cell - at;
        QVERIFY2(step != QPoint() && std::abs(step.x()) <= 1 && std::abs(step.y()) <= 1,
            "each step goes to a neighbouring cell");
        QVERIFY2(drawn.grid.isOpen(cell), "each step lands on an open cell");
        at = cell;
    }
}

// Along a row seven cells wide, several six-step walks exist; the finder must pick the one that
// never leaves the start's row.
void TestPathFinder::straightWhereStraightIsAsShort()
{
    const Drawn drawn = draw({ ".......", "S.....G", "......." });
    const QList<QPoint> path = PathFinder::findPath(drawn.grid, drawn.start, drawn.goal);
    QCOMPARE(path.size(), 6);
    for (const QPoint cell : path)
        QCOMPARE(cell.y(), drawn.start.y());
}

void TestPathFinder::goalOutsideTheGrid()
{
    const Drawn drawn = draw({ "S..", "..." });
    // Goals just past the right edge and just above the top row of a three-by-two grid.
    QVERIFY(PathFinder::findPath(drawn.grid, drawn.start, kOrigin + QPoint(3, 0)).isEmpty());
    QVERIFY(PathFinder::findPath(drawn.grid, drawn.start, kOrigin + QPoint(0, -1)).isEmpty());
    // A start outside the known cells has nowhere known to leave from.
    QVERIFY(PathFinder::findPath(drawn.grid, kOrigin + QPoint(-1, 0), kOrigin + QPoint(1, 0))
                .isEmpty());
    // A default WalkGrid knows no cells at all.
    QVERIFY(PathFinder::findPath(WalkGrid(), QPoint(), QPoint(1, 0)).isEmpty());
}

void TestPathFinder::walkRules_data()
{
    // When false, the items are added with ids but without any flags.
    QTest::addColumn<bool>("flagged"); // the bundle flags its items
    QTest::addColumn<QList<quint32>>("cell");
    QTest::addColumn<bool>("canStand");

    // Item 1 is walkable ground, 2 blocks, 3 is neither, 9 is unknown.
    QTest::addRow("walkable ground") << true << QList<quint32> { 1 } << true;
    QTest::addRow("ground under a wall") << true << QList<quint32> { 1, 2 } << false;
    QTest::addRow("ground under decoration") << true << QList<quint32> { 1, 3 } << true;
    QTest::addRow("decoration alone") << true << QList<quint32> { 3 } << false;
    QTest::addRow("unknown item alone") << true << QList<quint32> { 9 } << false;
    QTest::addRow("empty cell") << true << QList<quint32> {} << false;
    // Without flags, anything in the cell is something to stand on; only an empty cell is refused.
    QTest::addRow("no flags: anything to stand on") << false << QList<quint32> { 3 } << true;
    QTest::addRow("no flags: a wall too") << false << QList<quint32> { 2 } << true;
    QTest::addRow("no flags: empty cell") << false << QList<quint32> {} << false;
}

void TestPathFinder::walkRules()
{
    QFETCH(bool, flagged);
    QFETCH(QList<quint32>, cell);
    QFETCH(bool, canStand);

    tavra::ClientBundle bundle;
    // Flags are added only in the flagged rows, so the same three ids describe both kinds of
    // bundle.
    const auto addItem = [&](quint32 id, std::initializer_list<tavra::ItemFlag> flags) {
        tavra::ItemType *type = bundle.add_item_types();
        type->set_id(id);
        if (flagged) {
            for (tavra::ItemFlag flag : flags)
                type->add_flags(flag);
        }
    };
    addItem(1, { tavra::ITEM_FLAG_GROUND, tavra::ITEM_FLAG_WALKABLE });
    addItem(2, { tavra::ITEM_FLAG_BLOCKING });
    addItem(3, { tavra::ITEM_FLAG_DECORATION });
    const std::string bytes = bundle.SerializeAsString();

    // fromBundle takes raw bytes, which is why the bundle is serialized first.
    const WalkRules rules = WalkRules::fromBundle(QByteArray::fromStdString(bytes));
    QCOMPARE(rules.knowsFlags(), flagged);
    QCOMPARE(rules.canStandOn(cell), canStand);

    // Bytes that are no bundle know nothing, and cost nothing.
    const WalkRules broken = WalkRules::fromBundle(QByteArrayLiteral("\xff\xff\xff\xff garbage"));
    QVERIFY(!broken.knowsFlags());
    // Unparseable bytes behave like a bundle without flags: a cell can be stood on exactly when it
    // is not empty.
    QCOMPARE(broken.canStandOn(cell), !cell.isEmpty());
}

// No application object is needed, so the test runs without one.
QTEST_APPLESS_MAIN(TestPathFinder)

#include "tst_pathfinder.moc"
