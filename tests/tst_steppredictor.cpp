// The picture of the player's own steps running ahead of the server: scripts
// of steps sent and positions answered, on a clock the test holds.

#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "walk/steppredictor.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QPoint kOrigin(100, 50);
const QPoint kStart = kOrigin + QPoint(3, 3);

// A chunk from rows of cells, '#' closed to the client; the character stands
// on the fourth cell of the fourth row. Positions in scripts are relative to
// that start.
class Fixture {
public:
    explicit Fixture(const QStringList &rows
        = { ".......", ".......", ".......", ".......", ".......", ".......", "......." })
    {
        QList<QList<quint32>> cells;
        for (const QString &row : rows) {
            for (const QChar c : row)
                cells.append(c == u'#' ? QList<quint32> {} : QList<quint32> { 1 });
        }
        const int width = int(rows.first().size());
        chunk.setChunk(kOrigin.x(), kOrigin.y(), width, int(rows.size()), cells);
        character.setPosition(kStart.x(), kStart.y());
        predictor.setClock([this] { return now; });
        predictor.setStepDuration(200);
        predictor.setChunk(&chunk);
        predictor.setCharacter(&character);
    }

    void answer(QPoint relative)
    {
        const QPoint p = kStart + relative;
        character.setPosition(p.x(), p.y());
    }
    void advance(qint64 ms)
    {
        now += ms;
        predictor.tick();
    }
    // The chunk that follows an answer moves the map's origin.
    void chunkMoved(QPoint delta)
    {
        originShift += delta;
        if (delta.x() != 0)
            predictor.takeShownShiftX(delta.x());
        if (delta.y() != 0)
            predictor.takeShownShiftY(delta.y());
    }
    // Where the picture shows the character, relative to the start: the map
    // and the figure are both drawn from the base.
    QPointF shown() const
    {
        return QPointF(predictor.baseX() - kStart.x() + predictor.leadX(),
            predictor.baseY() - kStart.y() + predictor.leadY());
    }

    // Where the view is centred, relative to the start: the chunk's centre
    // moved on by the lead.
    QPointF camera() const
    {
        return QPointF(originShift) + QPointF(predictor.leadX(), predictor.leadY());
    }

    qint64 now = 1000;
    QPoint originShift;
    GameCharacterData character;
    MapChunkModel chunk;
    StepPredictor predictor;
};

// "send dx dy", "answer x y", "chunk dx dy" (the origin moved), "wait ms" or
// "overdue"; fails the test on a line it does not know.
void run(Fixture &f, const QStringList &script)
{
    for (const QString &line : script) {
        const QStringList w = line.split(u' ');
        if (w.at(0) == u"send") {
            f.predictor.stepSent(w.at(1).toInt(), w.at(2).toInt());
        } else if (w.at(0) == u"answer") {
            f.answer(QPoint(w.at(1).toInt(), w.at(2).toInt()));
        } else if (w.at(0) == u"chunk") {
            f.chunkMoved(QPoint(w.at(1).toInt(), w.at(2).toInt()));
        } else if (w.at(0) == u"wait") {
            f.advance(w.at(1).toInt());
        } else if (w.at(0) == u"overdue") {
            f.now += 5 * 200;
            f.predictor.dropOverdue();
            f.predictor.tick();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown script line: ") + line));
        }
    }
}

} // namespace

class TestStepPredictor : public QObject {
    Q_OBJECT

private slots:
    void settlesOnAnswers_data();
    void settlesOnAnswers();
    void theStepMovesFromTheFrameItIsSentAndNeverJumps();
    void anAnswerAndItsChunkReadApartNeverMoveTheViewBack_data();
    void anAnswerAndItsChunkReadApartNeverMoveTheViewBack();
    void theBaseStaysInTheCoordinateRange();
    void aConfirmedStepIsNotScrolledAgain();
    void aRefusalReturnsWithinTheGlideTime();
    void unknownOrClosedCellsAreNotShownAhead_data();
    void unknownOrClosedCellsAreNotShownAhead();
};

void TestStepPredictor::settlesOnAnswers_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QPoint>("prediction"); // relative to the start
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<QPointF>("shown"); // once every glide is over
    QTest::addColumn<int>("refusals");

    QTest::addRow("confirmed") << QStringList { "send 1 0", "wait 50", "answer 1 0", "wait 500" }
                               << QPoint(1, 0) << 0 << QPointF(1, 0) << 0;
    QTest::addRow("still in flight")
        << QStringList { "send 1 0", "wait 500" } << QPoint(1, 0) << 1 << QPointF(1, 0) << 0;
    QTest::addRow("refused: back on the server's cell")
        << QStringList { "send 1 0", "wait 150", "answer 0 0", "wait 500" } << QPoint(0, 0) << 0
        << QPointF(0, 0) << 1;
    QTest::addRow("two in flight, both confirmed") << QStringList { "send 1 0", "wait 100",
        "send 1 1", "wait 100", "answer 1 0", "wait 50", "answer 2 1", "wait 500" }
                                                   << QPoint(2, 1) << 0 << QPointF(2, 1) << 0;
    QTest::addRow("two in flight, the first refused drops both")
        << QStringList { "send 0 1", "send 0 1", "wait 100", "answer 0 0", "wait 500" }
        << QPoint(0, 0) << 0 << QPointF(0, 0) << 1;
    QTest::addRow("two in flight, the second refused")
        << QStringList { "send 0 1", "send 0 1", "answer 0 1", "answer 0 1", "wait 500" }
        << QPoint(0, 1) << 0 << QPointF(0, 1) << 1;
    QTest::addRow("the dropped step's answer is not taken for the next one's") << QStringList {
        "send 0 1", "send 0 1", "answer 0 0", "send 1 0", "answer 0 0", "answer 1 0", "wait 500"
    } << QPoint(1, 0) << 0 << QPointF(1, 0) << 1;
    QTest::addRow("answers bunched after a stall") << QStringList { "send -1 0", "wait 200",
        "send -1 0", "wait 600", "answer -1 0", "answer -2 0", "wait 500" }
                                                   << QPoint(-2, 0) << 0 << QPointF(-2, 0) << 0;
    QTest::addRow("teleport replaces the prediction")
        << QStringList { "send 1 0", "wait 100", "answer 40 -7", "wait 500" } << QPoint(40, -7) << 0
        << QPointF(40, -7) << 0;
    QTest::addRow("a neighbouring cell replaces it too")
        << QStringList { "send 1 0", "send 1 0", "answer 0 1", "wait 500" } << QPoint(0, 1) << 0
        << QPointF(0, 1) << 0;
    QTest::addRow("a third step waits its turn and is not shown")
        << QStringList { "send 1 0", "send 1 0", "send 1 0", "wait 900" } << QPoint(2, 0) << 3
        << QPointF(2, 0) << 0;
    QTest::addRow("confirmed, its chunk read apart")
        << QStringList { "send 1 0", "wait 50", "answer 1 0", "wait 30", "chunk 1 0", "wait 500" }
        << QPoint(1, 0) << 0 << QPointF(1, 0) << 0;
    QTest::addRow("two confirmed, their chunks taken in one frame") << QStringList { "send 1 1",
        "send 1 1", "wait 100", "answer 1 1", "answer 2 2", "wait 50", "chunk 2 2",
        "wait 500" } << QPoint(2, 2) << 0 << QPointF(2, 2) << 0;
    QTest::addRow("the next step refused before the confirmed one's chunk")
        << QStringList { "send 1 0", "send 1 0", "wait 300", "answer 1 0", "answer 1 0", "wait 50",
               "chunk 1 0", "wait 500" }
        << QPoint(1, 0) << 0 << QPointF(1, 0) << 1;
    QTest::addRow("a teleport before the confirmed step's chunk") << QStringList {
        "send 1 0", "send 1 0", "answer 1 0", "answer 40 -7", "chunk 40 -7", "wait 500"
    } << QPoint(40, -7) << 0 << QPointF(40, -7) << 0;
    QTest::addRow("the server's own move with nothing in flight")
        << QStringList { "answer 2 2", "wait 10" } << QPoint(2, 2) << 0 << QPointF(2, 2) << 0;
    QTest::addRow("an unanswered step is given up")
        << QStringList { "send 1 0", "wait 100", "overdue", "wait 500" } << QPoint(0, 0) << 0
        << QPointF(0, 0) << 0;
    QTest::addRow("a late answer after giving up is the server's word")
        << QStringList { "send 1 0", "overdue", "answer 1 0", "wait 500" } << QPoint(1, 0) << 0
        << QPointF(1, 0) << 0;
}

void TestStepPredictor::settlesOnAnswers()
{
    QFETCH(QStringList, script);
    QFETCH(QPoint, prediction);
    QFETCH(int, inFlight);
    QFETCH(QPointF, shown);
    QFETCH(int, refusals);

    Fixture f;
    QSignalSpy refused(&f.predictor, &StepPredictor::refused);
    run(f, script);
    QCOMPARE(QPoint(f.predictor.predictedX(), f.predictor.predictedY()), kStart + prediction);
    QCOMPARE(f.predictor.inFlight(), inFlight);
    QCOMPARE(f.predictor.canSend(), inFlight < StepPredictor::kMaxInFlight);
    QCOMPARE(f.shown(), shown);
    QVERIFY(!f.predictor.moving());
    QCOMPARE(refused.size(), refusals);
}

void TestStepPredictor::theStepMovesFromTheFrameItIsSentAndNeverJumps()
{
    Fixture f;
    QSignalSpy moving(&f.predictor, &StepPredictor::movingChanged);
    QVERIFY(f.predictor.stepSent(1, 0));
    QVERIFY(f.predictor.moving());
    // Only the picture runs ahead: the character keeps the server's cell.
    QCOMPARE(QPoint(f.character.x(), f.character.y()), kStart);
    QCOMPARE(moving.size(), 1);
    f.advance(16);
    QVERIFY2(
        f.shown().x() > 0.05 && f.shown().x() < 0.1, qPrintable(QString::number(f.shown().x())));

    // Step by step through a round trip of 130 ms: the picture only ever
    // moves forward, at one tile a step time, answer or not.
    qreal last = f.shown().x();
    for (int t = 16; t < 260; t += 10) {
        if (t == 136)
            f.answer(QPoint(1, 0));
        f.advance(10);
        const qreal at = f.shown().x();
        QVERIFY2(at >= last && at - last <= 10.0 / 200 + 1e-9,
            qPrintable(QStringLiteral("%1 after %2 at %3 ms").arg(at).arg(last).arg(t)));
        last = at;
    }
    QCOMPARE(f.shown(), QPointF(1, 0));
    QVERIFY(!f.predictor.moving());
    // Measured from the base until the chunk moves the origin.
    QCOMPARE(f.predictor.leadX(), 1.0);
    f.chunkMoved(QPoint(1, 0));
    QCOMPARE(f.predictor.leadX(), 0.0);
    QCOMPARE(f.shown(), QPointF(1, 0));
}

void TestStepPredictor::anAnswerAndItsChunkReadApartNeverMoveTheViewBack_data()
{
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<int>("answerAtMs");
    QTest::addColumn<int>("chunkAfterMs"); // after the answer

    QTest::addRow("answer mid-step, chunk a frame later") << QPoint(1, 0) << 120 << 16;
    QTest::addRow("answer mid-step, chunk three frames later") << QPoint(0, -1) << 90 << 50;
    QTest::addRow("diagonal, answer after the glide, chunk late") << QPoint(-1, 1) << 260 << 100;
    QTest::addRow("in one read") << QPoint(1, 1) << 150 << 0;
}

void TestStepPredictor::anAnswerAndItsChunkReadApartNeverMoveTheViewBack()
{
    QFETCH(QPoint, step);
    QFETCH(int, answerAtMs);
    QFETCH(int, chunkAfterMs);

    Fixture f;
    QVERIFY(f.predictor.stepSent(step.x(), step.y()));
    // Sampled every 2 ms, as frames would: the view's centre only moves on
    // towards the step, and the figure stays in the middle of it.
    QPointF last = f.camera();
    for (int t = 0; t <= 500; t += 2) {
        if (t == answerAtMs)
            f.answer(step);
        if (t == answerAtMs + chunkAfterMs)
            f.chunkMoved(step);
        f.advance(2);
        const QPointF at = f.camera();
        const QPointF moved = at - last;
        QVERIFY2(moved.x() * step.x() >= -1e-9 && moved.y() * step.y() >= -1e-9,
            qPrintable(QStringLiteral("at %1 ms the view went from (%2, %3) to (%4, %5)")
                           .arg(t)
                           .arg(last.x())
                           .arg(last.y())
                           .arg(at.x())
                           .arg(at.y())));
        QCOMPARE(f.shown(), at);
        last = at;
    }
    QCOMPARE(f.camera(), QPointF(step));
    QCOMPARE(QPoint(f.predictor.baseX(), f.predictor.baseY()), kStart + step);
    QCOMPARE(f.predictor.leadX(), 0.0);
    QCOMPARE(f.predictor.leadY(), 0.0);
}

void TestStepPredictor::theBaseStaysInTheCoordinateRange()
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    Fixture f;
    // A confirmed step awaits its chunk; then the server places the
    // character at each end of the range.
    f.predictor.stepSent(1, -1);
    f.answer(QPoint(1, -1));
    f.character.setPosition(kMin, kMax);
    QCOMPARE(QPoint(f.predictor.baseX(), f.predictor.baseY()), QPoint(kMin, kMax));
    f.predictor.stepSent(-1, 1);
    f.character.setPosition(kMin, kMax);
    QCOMPARE(f.predictor.inFlight(), 0);
    QCOMPARE(QPoint(f.predictor.baseX(), f.predictor.baseY()), QPoint(kMin, kMax));
    f.advance(500);
    QVERIFY(std::isfinite(f.predictor.leadX()) && std::isfinite(f.predictor.leadY()));
}

void TestStepPredictor::aConfirmedStepIsNotScrolledAgain()
{
    Fixture f;
    f.predictor.stepSent(1, -1);
    f.advance(80);
    f.answer(QPoint(1, -1));
    // The chunk follows the answer: its move is already in the picture.
    QVERIFY(f.predictor.takeShownShiftX(1));
    QVERIFY(f.predictor.takeShownShiftY(-1));
    // Taken once; a later move of the origin is the server's own.
    QVERIFY(!f.predictor.takeShownShiftX(1));
    // A refused step leaves nothing for the map to take.
    f.predictor.stepSent(1, 0);
    f.answer(QPoint(1, -1));
    QVERIFY(!f.predictor.takeShownShiftX(1));
    // Nor does the server placing the character elsewhere.
    f.predictor.stepSent(0, 1);
    f.answer(QPoint(1, 1));
    QVERIFY(!f.predictor.takeShownShiftY(1));
}

void TestStepPredictor::aRefusalReturnsWithinTheGlideTime()
{
    Fixture f;
    f.predictor.stepSent(0, 1);
    f.predictor.stepSent(0, 1);
    f.advance(300); // 1.5 tiles ahead
    QCOMPARE(f.shown(), QPointF(0, 1.5));
    f.answer(QPoint(0, 0));
    QCOMPARE(f.shown(), QPointF(0, 1.5)); // no jump at the answer
    QVERIFY(f.predictor.moving());
    f.advance(StepPredictor::kGlideBackMs / 2);
    QCOMPARE(f.shown(), QPointF(0, 0.75));
    f.advance(StepPredictor::kGlideBackMs / 2);
    QCOMPARE(f.shown(), QPointF(0, 0));
    QVERIFY(!f.predictor.moving());
}

void TestStepPredictor::unknownOrClosedCellsAreNotShownAhead_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QPoint>("step");

    QTest::addRow("closed cell") << QStringList { ".......", ".......", ".......", "....#..",
        ".......", ".......", "......." }
                                 << QPoint(1, 0);
    QTest::addRow("diagonal past the chunk's edge")
        << QStringList { "....", "....", "....", "....", "....", "....", "...." } << QPoint(1, 1);
}

void TestStepPredictor::unknownOrClosedCellsAreNotShownAhead()
{
    QFETCH(QStringList, rows);
    QFETCH(QPoint, step);

    Fixture f(rows);
    QVERIFY(!f.predictor.canEnter(step.x(), step.y()));
    QVERIFY(!f.predictor.stepSent(step.x(), step.y()));
    QCOMPARE(f.predictor.inFlight(), 1); // it went out all the same
    QVERIFY(!f.predictor.moving());
    f.advance(100);
    QCOMPARE(f.shown(), QPointF(0, 0));
    // The server may know better: its yes moves the character as usual.
    f.answer(step);
    QCOMPARE(f.shown(), QPointF(step));
    QCOMPARE(f.predictor.inFlight(), 0);
}

QTEST_GUILESS_MAIN(TestStepPredictor)
#include "tst_steppredictor.moc"
