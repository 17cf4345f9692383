/*
 * Checks the map's zoom arithmetic and label layout against fixed numbers. MapZoom's static
 * stepAbove and stepBelow pick the neighbouring zoom steps from the fitted tile size and the
 * current one, where 0 stands for the fitted size. Its zoomIn, zoomOut and reset move a stored
 * level through the same steps, and the spy expects no levelChanged when a zoom leaves the level
 * as it was. viewStart places the first shown cell of a chunk, and NameLanes::arrange gives, for
 * each label rectangle, how many lanes it is lifted, or kHidden.
 */
#include "ui/mapzoom.h"
#include "ui/namelanes.h"

#include <QSignalSpy>
#include <QtTest>

// The map's zoom steps and view, and the lifting of crowded names.
class TestMapZoom : public QObject {
    Q_OBJECT

private slots:
    void zoomSteps_data();
    void zoomSteps();
    void zoomInAndOutFromFit();
    void viewStaysInTheChunk_data();
    void viewStaysInTheChunk();
    void crowdedNames_data();
    void crowdedNames();
};

void TestMapZoom::zoomSteps_data()
{
    QTest::addColumn<double>("fitted");
    QTest::addColumn<double>("current");
    QTest::addColumn<int>("above");
    QTest::addColumn<int>("below");

    // Level 0 means the fitted size: from a fit of 27.2 the next step up is 32, and there is
    // nothing below, since 16 is smaller than the fit.
    QTest::addRow("fit 27.2, at fit") << 27.2 << 27.2 << 32 << 0;
    QTest::addRow("fit 27.2, at 32") << 27.2 << 32.0 << 48 << 0;
    // From 64 with a fit of 27.2 the neighbours are 96 and 48; a step below is offered only while
    // it stays above the fit.
    QTest::addRow("fit 27.2, at 64") << 27.2 << 64.0 << 96 << 48;
    QTest::addRow("fit exactly a step") << 32.0 << 32.0 << 48 << 0;
    // With a fit of 12 the step 16 becomes reachable above it, and from 24 the step below is 16,
    // still larger than the fit.
    QTest::addRow("fit 12: smaller steps above it") << 12.0 << 12.0 << 16 << 0;
    QTest::addRow("fit 12, at 24") << 12.0 << 24.0 << 32 << 16;
    // At 128 there is no larger step, so above is 0; a fit of 200 exceeds every step, so neither
    // way offers one.
    QTest::addRow("at the largest") << 27.2 << 128.0 << 0 << 96;
    QTest::addRow("fit above every step") << 200.0 << 200.0 << 0 << 0;
}

void TestMapZoom::zoomSteps()
{
    QFETCH(double, fitted);
    QFETCH(double, current);
    QFETCH(int, above);
    QFETCH(int, below);
    QCOMPARE(MapZoom::stepAbove(fitted, current), above);
    QCOMPARE(MapZoom::stepBelow(fitted, current), below);
}

void TestMapZoom::zoomInAndOutFromFit()
{
    MapZoom zoom;
    QSignalSpy changed(&zoom, &MapZoom::levelChanged);
    // At level 0 the tile size is the fitted size passed in.
    QCOMPARE(zoom.tileSize(27.2), 27.2);

    zoom.zoomOut(27.2); // nothing below fit
    QCOMPARE(zoom.level(), 0);
    QCOMPARE(changed.size(), 0);

    // The last zoomIn at 128 finds no step above, so the level stays put and the spy counts five
    // changes, not six.
    for (int expected : { 32, 48, 64, 96, 128, 128 }) {
        zoom.zoomIn(27.2);
        QCOMPARE(zoom.level(), expected);
        QCOMPARE(zoom.tileSize(27.2), double(expected));
    }
    QCOMPARE(changed.size(), 5);

    // The window grew: the chosen size is below the new fit and fit wins;
    // a step out from there is back at fit.
    QCOMPARE(zoom.tileSize(150), 150.0);
    // From level 128 the step below is 96, which lies under the fit of 150, so the level drops
    // straight to 0.
    zoom.zoomOut(150);
    QCOMPARE(zoom.level(), 0);

    zoom.zoomIn(27.2);
    zoom.zoomIn(27.2);
    // From 48, one step out is 32.
    zoom.zoomOut(27.2);
    QCOMPARE(zoom.level(), 32);
    // The next step down would be 16, below the fit of 27.2, so the level becomes 0 rather than
    // 16.
    zoom.zoomOut(27.2);
    QCOMPARE(zoom.level(), 0);
    zoom.zoomIn(27.2);
    zoom.reset();
    QCOMPARE(zoom.level(), 0);
}

void TestMapZoom::viewStaysInTheChunk_data()
{
    QTest::addColumn<int>("chunkCells");
    QTest::addColumn<double>("shownCells");
    QTest::addColumn<int>("playerCell");
    QTest::addColumn<double>("start");

    // At fit, the 20 shown cells start at 1, leaving one spare cell on each side of the 22.
    QTest::addRow("fit: the inner cells") << 22 << 20.0 << 10 << 1.0;
    // With 11 of 22 cells shown, (22 − 11) / 2 = 5.5 puts the view in the middle, and a character
    // at 10 or 11 leaves it there.
    QTest::addRow("zoomed: centred on the chunk") << 22 << 11.0 << 10 << 5.5;
    QTest::addRow("zoomed, character one cell on") << 22 << 11.0 << 11 << 5.5;
    // Near an edge the start is clamped into 1 to 22 − 11 − 1 = 10, the range the check in the
    // test function asks for.
    QTest::addRow("character near the left edge") << 22 << 11.0 << 3 << 1.0;
    QTest::addRow("character near the right edge") << 22 << 11.0 << 19 << 10.0;
    // With six cells shown and the character at 15, the view starts at 12, so cells 12 to 18
    // include it.
    QTest::addRow("character off centre: kept in view") << 22 << 6.0 << 15 << 12.0;
    // A two-cell chunk cannot keep a spare cell on both sides; the start stays 1 and the range
    // check is skipped.
    QTest::addRow("tiny chunk keeps the one-cell shift") << 2 << 2.0 << 1 << 1.0;
    // A server whose character lies far outside its chunk.
    QTest::addRow("character at the largest int") << 22 << 11.0 << 2147483647 << 10.0;
    // Extreme ints give the clamped bounds 10 and 1, as any far-off cell would.
    QTest::addRow("character at the smallest int") << 22 << 11.0 << (-2147483647 - 1) << 1.0;
}

void TestMapZoom::viewStaysInTheChunk()
{
    QFETCH(int, chunkCells);
    QFETCH(double, shownCells);
    QFETCH(int, playerCell);
    QFETCH(double, start);
    const double view = MapZoom::viewStart(chunkCells, shownCells, playerCell);
    QCOMPARE(view, start);
    // Only chunks of more than two cells are held to a spare cell at each end.
    if (chunkCells > 2) {
        // A one-cell scroll either way still shows only cells of the chunk.
        QVERIFY(view - 1 >= 0);
        QVERIFY(view + 1 + shownCells <= chunkCells);
    }
}

void TestMapZoom::crowdedNames_data()
{
    // Each label is a rectangle; the expected list gives, per label in input order, how many lanes
    // up it moves.
    QTest::addColumn<QList<QRectF>>("labels");
    QTest::addColumn<QList<int>>("lifts");

    // Labels are 16 high, the same 16 passed to arrange, and 60 wide unless a width is given.
    const auto at = [](qreal x, qreal y, qreal width = 60) { return QRectF(x, y, width, 16); };
    QTest::addRow("apart") << QList<QRectF> { at(0, 100), at(100, 100) } << QList<int> { 0, 0 };
    QTest::addRow("neighbours in a row")
        << QList<QRectF> { at(0, 100), at(32, 100) } << QList<int> { 0, 1 };
    // Earlier labels in the list are placed first: 64 stays; 0 clears it; 32 hits both and goes
    // up; 96 hits 64 but clears 32 in lane 1; and 128 clears 64, which ends at 124, in lane 0.
    QTest::addRow("a crowd in a row") << QList<QRectF> { at(64, 100), at(0, 100), at(32, 100),
        at(96, 100), at(128, 100) } << QList<int> { 0, 0, 1, 1, 0 };
    // With 2 as the last argument to arrange, lifts stop at 2; a fourth overlapping label gets
    // kHidden instead.
    QTest::addRow("more than the lines hold: left out") << QList<QRectF> { at(0, 100), at(10, 100),
        at(20, 100), at(30, 100) } << QList<int> { 0, 1, 2, NameLanes::kHidden };
    QTest::addRow("the first never moves")
        << QList<QRectF> { at(30, 100), at(0, 100) } << QList<int> { 0, 1 };
    // The label at y 68 sits two 16-high lanes above the row, so the second label's lift to 84
    // does not touch it, and it stays at 0 itself.
    QTest::addRow("lifted into a free row above")
        << QList<QRectF> { at(0, 100), at(32, 100), at(300, 68) } << QList<int> { 0, 1, 0 };
    // The second label, lifted to y 84, now overlaps the third at (40, 84), so the third is lifted
    // too.
    QTest::addRow("a lifted name lifts the one above it")
        << QList<QRectF> { at(0, 100), at(40, 100), at(40, 84) } << QList<int> { 0, 1, 1 };
    // A null rectangle and a zero-width one block nothing, so the 60-wide label between them keeps
    // its place.
    QTest::addRow("an empty name takes no room")
        << QList<QRectF> { QRectF(), at(0, 100), at(0, 100, 0) } << QList<int> { 0, 0, 0 };
}

void TestMapZoom::crowdedNames()
{
    QFETCH(QList<QRectF>, labels);
    QFETCH(QList<int>, lifts);
    // The 16 matches each label's height, and 2 is the greatest lift the cases above allow.
    QCOMPARE(NameLanes::arrange(labels, 16, 2), lifts);
}

// Runs without an application object, since only calculations and a signal spy are used.
QTEST_APPLESS_MAIN(TestMapZoom)

#include "tst_mapzoom.moc"
