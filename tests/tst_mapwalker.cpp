#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "tavra/data.pb.h"
#include "walk/mapwalker.h"
#include "walk/steppredictor.h"

#include <QSignalSpy>
#include <QtTest>

// A walk against a server played by the test: the map the client knows
// comes as a chunk; the server's own map can hold walls the client does not
// know about (a wall the bundle does not flag, say).
namespace {

// '.' ground, '#' nothing (closed to the client), 'X' ground to the client
// but refused by the server. The chunk's origin is (100, 50).
const QPoint kOrigin(100, 50);

class Fixture {
public:
    explicit Fixture(const QStringList &rows)
        : rows(rows)
    {
        QList<QList<quint32>> cells;
        for (const QString &row : rows) {
            for (const QChar c : row)
                cells.append(c == u'#' ? QList<quint32> {} : QList<quint32> { 1 });
        }
        chunk.setChunk(kOrigin.x(), kOrigin.y(), int(rows.first().size()), int(rows.size()), cells);
        walker.setClock([this] { return now; });
        walker.setChunk(&chunk);
        walker.setCharacter(&character);
    }

    QPoint cell(int x, int y) const { return kOrigin + QPoint(x, y); }
    void placeAt(QPoint p) { character.setPosition(p.x(), p.y()); }
    QPoint position() const { return QPoint(character.x(), character.y()); }

    bool serverAllows(QPoint p) const
    {
        const QPoint local = p - kOrigin;
        if (local.y() < 0 || local.y() >= rows.size() || local.x() < 0
            || local.x() >= rows.at(local.y()).size())
            return false;
        return rows.at(local.y()).at(local.x()) == u'.';
    }

    // One step as the page sends it, one step time after the one before,
    // answered as the server does: the new position, or the old one when it
    // refuses.
    void step(QPoint delta)
    {
        now += walker.stepDuration();
        walker.stepSent(delta.x(), delta.y());
        const QPoint target = position() + delta;
        placeAt(serverAllows(target) ? target : position());
    }

    // Steps while the walk offers one; the number of steps sent.
    int walk(int limit = 100)
    {
        int sent = 0;
        while (walker.walking() && sent < limit) {
            if (!walker.readyForStep())
                return -1;
            step(QPoint(walker.dx(), walker.dy()));
            ++sent;
        }
        return sent;
    }

    QStringList rows;
    qint64 now = 1000;
    GameCharacterData character;
    MapChunkModel chunk;
    MapWalker walker;
};

} // namespace

class TestMapWalker : public QObject {
    Q_OBJECT

private slots:
    void walksToTheTarget();
    void refusalsReplanOnceThenStop_data();
    void refusalsReplanOnceThenStop();
    void waitsForEachAnswer();
    void keyStepsTeachRefusalsUntilStoodOn();
    void cancelAndUnreachableTargets();
    void refusalsKeptAreBounded();
    void anUnansweredStepEndsTheWalk();
    void refusalsThatMayBeTooSoonCloseNothing_data();
    void refusalsThatMayBeTooSoonCloseNothing();
    void aPredictedWalkKeepsTwoStepsInFlight();
};

void TestMapWalker::walksToTheTarget()
{
    Fixture f({ "......", "..#...", "..#...", "......" });
    f.placeAt(f.cell(0, 1));
    QSignalSpy ended(&f.walker, &MapWalker::walkEnded);
    QSignalSpy walking(&f.walker, &MapWalker::walkingChanged);

    QVERIFY(f.walker.walkTo(f.cell(5, 2).x(), f.cell(5, 2).y()));
    QVERIFY(f.walker.walking());
    QCOMPARE(f.walker.targetX(), f.cell(5, 2).x());
    QCOMPARE(f.walker.targetY(), f.cell(5, 2).y());
    QVERIFY(f.walker.readyForStep());

    QCOMPARE(f.walk(), 5);
    QCOMPARE(f.position(), f.cell(5, 2));
    QVERIFY(!f.walker.walking());
    QCOMPARE(f.walker.dx(), 0);
    QCOMPARE(f.walker.dy(), 0);
    QCOMPARE(walking.size(), 2);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
}

void TestMapWalker::refusalsReplanOnceThenStop_data()
{
    QTest::addColumn<QStringList>("map");
    QTest::addColumn<bool>("arrives");
    QTest::addColumn<int>("refused");

    // From (0, 1) to (4, 1); the straight way is the shortest.
    QTest::addRow("one hidden wall: around it")
        << QStringList { ".....", "..X..", "....." } << true << 1;
    QTest::addRow("second hidden wall on the new way: stop")
        << QStringList { "..X..", "..X..", "..#..", "....." } << false << 2;
    QTest::addRow("hidden wall and no way around: stop")
        << QStringList { "..#..", "..X..", "..#.." } << false << 1;
}

void TestMapWalker::refusalsReplanOnceThenStop()
{
    QFETCH(QStringList, map);
    QFETCH(bool, arrives);
    QFETCH(int, refused);
    Fixture f(map);
    f.placeAt(f.cell(0, 1));
    QSignalSpy ended(&f.walker, &MapWalker::walkEnded);

    QVERIFY(f.walker.walkTo(f.cell(4, 1).x(), f.cell(4, 1).y()));
    QVERIFY(f.walk() > 0);
    QVERIFY(!f.walker.walking());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), arrives);
    QCOMPARE(f.position() == f.cell(4, 1), arrives);
    QCOMPARE(f.walker.refusedCells(), refused);
    QVERIFY(f.walker.isRefused(f.cell(2, 1).x(), f.cell(2, 1).y()));
}

void TestMapWalker::waitsForEachAnswer()
{
    Fixture f({ "......" });
    f.placeAt(f.cell(0, 0));
    QVERIFY(f.walker.walkTo(f.cell(3, 0).x(), f.cell(3, 0).y()));
    QVERIFY(f.walker.readyForStep());
    f.walker.stepSent(1, 0);
    QVERIFY2(!f.walker.readyForStep(), "the next step waits for the answer");
    f.placeAt(f.cell(1, 0));
    QVERIFY(f.walker.readyForStep());
    QCOMPARE(f.walker.dx(), 1);

    // A position the server reports on its own, off the way, makes a new way.
    f.placeAt(f.cell(5, 0));
    QVERIFY(f.walker.walking());
    QCOMPARE(f.walker.dx(), -1);
    QCOMPARE(f.walk(), 2);
    QCOMPARE(f.position(), f.cell(3, 0));
}

void TestMapWalker::keyStepsTeachRefusalsUntilStoodOn()
{
    Fixture f({ "..X..", "....." });
    f.placeAt(f.cell(1, 0));
    QSignalSpy refusedChanged(&f.walker, &MapWalker::refusedCellsChanged);
    // Key steps into the hidden wall: once may have been too soon, twice a
    // step time apart is a wall.
    f.step(QPoint(1, 0));
    QCOMPARE(f.position(), f.cell(1, 0));
    QVERIFY(!f.walker.isRefused(f.cell(2, 0).x(), f.cell(2, 0).y()));
    f.step(QPoint(1, 0));
    QVERIFY(f.walker.isRefused(f.cell(2, 0).x(), f.cell(2, 0).y()));
    QCOMPARE(refusedChanged.size(), 1);

    // A walk now goes around it from the start.
    const QVariantList way = f.walker.pathTo(f.cell(3, 0).x(), f.cell(3, 0).y());
    QCOMPARE(way.size(), 2);
    QCOMPARE(way.first().toMap().value(QStringLiteral("y")).toInt(), f.cell(0, 1).y());
    QCOMPARE(f.walker.pathTo(f.cell(2, 0).x(), f.cell(2, 0).y()).size(), 0);

    // Standing on a cell shows it open after all.
    f.placeAt(f.cell(2, 0));
    QVERIFY(!f.walker.isRefused(f.cell(2, 0).x(), f.cell(2, 0).y()));
    QCOMPARE(f.walker.refusedCells(), 0);
    QCOMPARE(refusedChanged.size(), 2);
}

void TestMapWalker::cancelAndUnreachableTargets()
{
    Fixture f({ "....#.", "....#." });
    f.placeAt(f.cell(0, 0));
    QSignalSpy ended(&f.walker, &MapWalker::walkEnded);

    QVERIFY(!f.walker.walkTo(f.cell(5, 0).x(), f.cell(5, 0).y())); // walled off
    QVERIFY(!f.walker.walkTo(f.cell(0, 0).x(), f.cell(0, 0).y())); // already there
    QVERIFY(!f.walker.walkTo(f.cell(9, 0).x(), f.cell(9, 0).y())); // outside the chunk
    QVERIFY(!f.walker.walking());
    QCOMPARE(ended.size(), 0);

    QVERIFY(f.walker.walkTo(f.cell(3, 1).x(), f.cell(3, 1).y()));
    QVERIFY(f.walker.walkTo(f.cell(2, 0).x(), f.cell(2, 0).y())); // replaces the walk
    QCOMPARE(f.walker.targetX(), f.cell(2, 0).x());
    QCOMPARE(ended.size(), 0);
    QVERIFY(!f.walker.walkTo(f.cell(5, 1).x(), f.cell(5, 1).y())); // ends it
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.takeFirst().first().toBool(), false);

    QVERIFY(f.walker.walkTo(f.cell(3, 0).x(), f.cell(3, 0).y()));
    f.walker.cancel();
    QVERIFY(!f.walker.walking());
    QVERIFY(!f.walker.readyForStep());
    QCOMPARE(f.walker.dx(), 0);
    QCOMPARE(ended.size(), 1);
    f.walker.cancel(); // nothing left to end
    QCOMPARE(ended.size(), 1);

    MapWalker alone;
    QVERIFY(!alone.walkTo(1, 1)); // no map, no character
}

void TestMapWalker::refusalsKeptAreBounded()
{
    Fixture f({ "." });
    // A server that places the character somewhere new, then refuses its
    // steps there, for a long time.
    for (int i = 0; i < MapWalker::kMaxRefusedCells + 50; ++i) {
        f.placeAt(QPoint(i * 3, 7));
        for (int twice = 0; twice < 2; ++twice) {
            f.walker.stepSent(1, 0);
            f.placeAt(QPoint(i * 3, 7));
            f.now += f.walker.stepDuration();
        }
    }
    QCOMPARE(f.walker.refusedCells(), MapWalker::kMaxRefusedCells);
}

void TestMapWalker::anUnansweredStepEndsTheWalk()
{
    Fixture f({ "......" });
    f.placeAt(f.cell(0, 0));
    f.walker.setStepDuration(100);
    QSignalSpy ended(&f.walker, &MapWalker::walkEnded);
    QVERIFY(f.walker.walkTo(f.cell(5, 0).x(), f.cell(5, 0).y()));

    // Answers that come slowly, each within the wait, keep the walk going
    // though together they take longer than one wait.
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 2; ++i) {
        f.walker.stepSent(1, 0);
        QTest::qWait(MapWalker::kUnansweredFloorMs * 6 / 10);
        f.placeAt(f.cell(i, 0));
    }
    QVERIFY(clock.elapsed() > MapWalker::kUnansweredFloorMs);
    QVERIFY(f.walker.walking());
    QCOMPARE(ended.size(), 0);

    // A step the server never answers ends the walk after the wait.
    f.walker.stepSent(1, 0);
    clock.restart();
    QVERIFY(ended.wait(10000));
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= MapWalker::kUnansweredFloorMs * 9 / 10,
        qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(!f.walker.walking());
    QVERIFY(!f.walker.readyForStep());
    QCOMPARE(f.walker.dx(), 0);
    // Its late answer neither starts the walk again nor ends it twice.
    f.placeAt(f.cell(3, 0));
    QTest::qWait(200);
    QVERIFY(!f.walker.walking());
    QCOMPARE(ended.size(), 1);
}

void TestMapWalker::refusalsThatMayBeTooSoonCloseNothing_data()
{
    QTest::addColumn<bool>("flags");
    QTest::addColumn<QList<int>>("refusedAtMs"); // the same cell, from the first refusal
    QTest::addColumn<bool>("closed");

    QTest::addRow("one refusal") << false << QList<int> { 0 } << false;
    QTest::addRow("bunched: twice within a step time") << false << QList<int> { 0, 100 } << false;
    QTest::addRow("twice a step time apart") << false << QList<int> { 0, 220 } << true;
    QTest::addRow("third one after a step time") << false << QList<int> { 0, 50, 230 } << true;
    QTest::addRow("flagged walkable: never") << true << QList<int> { 0, 220, 440, 660 } << false;
}

void TestMapWalker::refusalsThatMayBeTooSoonCloseNothing()
{
    QFETCH(bool, flags);
    QFETCH(QList<int>, refusedAtMs);
    QFETCH(bool, closed);

    Fixture f({ "....." });
    if (flags) {
        tavra::ClientBundle bundle;
        tavra::ItemType *ground = bundle.add_item_types();
        ground->set_id(1);
        ground->add_flags(tavra::ITEM_FLAG_WALKABLE);
        const std::string bytes = bundle.SerializeAsString();
        f.walker.setRules(WalkRules::fromBundle(QByteArray::fromStdString(bytes)));
    }
    f.placeAt(f.cell(0, 0));
    const qint64 start = f.now;
    for (int at : std::as_const(refusedAtMs)) {
        f.now = start + at;
        f.walker.stepSent(1, 0);
        f.placeAt(f.cell(0, 0));
    }
    QCOMPARE(f.walker.isRefused(f.cell(1, 0).x(), f.cell(1, 0).y()), closed);
    // A walk through it is still offered while it is open.
    QCOMPARE(f.walker.pathTo(f.cell(2, 0).x(), f.cell(2, 0).y()).isEmpty(), closed);
}

void TestMapWalker::aPredictedWalkKeepsTwoStepsInFlight()
{
    Fixture f({ "......", "......" });
    StepPredictor predictor;
    predictor.setClock([&f] { return f.now; });
    predictor.setChunk(&f.chunk);
    predictor.setCharacter(&f.character);
    f.walker.setPredictor(&predictor);
    f.placeAt(f.cell(0, 0));
    // As the page does it: the predictor hears of a step first.
    const auto send = [&] {
        QVERIFY(f.walker.readyForStep());
        const int dx = f.walker.dx();
        const int dy = f.walker.dy();
        predictor.stepSent(dx, dy);
        f.walker.stepSent(dx, dy);
    };
    QVERIFY(f.walker.walkTo(f.cell(5, 0).x(), f.cell(5, 0).y()));
    send();
    send(); // planned from the cell the first step goes to
    QCOMPARE(predictor.predictedX(), f.cell(2, 0).x());
    QVERIFY2(!f.walker.readyForStep(), "a third waits");
    QCOMPARE(f.walker.dx(), 1);

    f.placeAt(f.cell(1, 0)); // the first answer frees a place
    send();
    QCOMPARE(predictor.predictedX(), f.cell(3, 0).x());

    // A refusal (too soon, say) re-plans from the server's cell, keeps the
    // cell open and goes on.
    f.placeAt(f.cell(1, 0));
    QVERIFY(f.walker.walking());
    QCOMPARE(predictor.inFlight(), 0);
    QVERIFY(!f.walker.isRefused(f.cell(2, 0).x(), f.cell(2, 0).y()));
    QCOMPARE(f.walker.dx(), 1);
    f.placeAt(f.cell(2, 0)); // the answer to the step still in flight
    QVERIFY(f.walker.walking());

    // From here the server takes every step as it comes.
    QSignalSpy ended(&f.walker, &MapWalker::walkEnded);
    for (int guard = 0; f.walker.walking() && guard < 20; ++guard) {
        while (f.walker.readyForStep())
            send();
        const QPoint at = f.position();
        const QPoint next(predictor.predictedX(), predictor.predictedY());
        // Answer the oldest step in flight: one cell on towards the prediction.
        f.placeAt(at + QPoint(next.x() > at.x() ? 1 : 0, 0));
    }
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    QCOMPARE(f.position(), f.cell(5, 0));
}

QTEST_GUILESS_MAIN(TestMapWalker)

#include "tst_mapwalker.moc"
