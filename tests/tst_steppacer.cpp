// The pace of held-key walking: one step per interval, the first one
// interval after the direction is taken up (at once for a click walk), never
// two closer than the interval, whatever the event loop does.

#include "ui/steppacer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestStepPacer : public QObject {
    Q_OBJECT

private slots:
    void firstStepWaitsOneInterval();
    void aStalledLoopDoesNotCatchUp();
    void anInterruptionKeepsThePace_data();
    void anInterruptionKeepsThePace();
    void stoppingAndStartingAgainWaitsAFullInterval();
    void aShorterIntervalCountsFromTheLastStep();
    void aRunStartedAtOnceStillKeepsThePace();
};

namespace {

// Times of the steps, from the clock the test holds.
struct StepLog {
    explicit StepLog(StepPacer &pacer)
    {
        clock.start();
        QObject::connect(&pacer, &StepPacer::step, &pacer, [this](int dx, int dy) {
            at.append(clock.elapsed());
            directions.append({ dx, dy });
        });
    }
    QElapsedTimer clock;
    QList<qint64> at;
    QList<QPoint> directions;
};

// What happens between two steps of one held walk.
enum class Interruption {
    Turn, // the new key down before the old one up
    StopAndResume, // the direction let go and taken up again as the same walk
};

} // namespace

Q_DECLARE_METATYPE(Interruption)

void TestStepPacer::firstStepWaitsOneInterval()
{
    StepPacer pacer;
    pacer.setInterval(100);
    StepLog log(pacer);
    QSignalSpy running(&pacer, &StepPacer::runningChanged);
    pacer.setDx(5); // clamped, as a key table would never send it
    QVERIFY(pacer.running());
    QCOMPARE(running.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY2(log.at.at(0) >= 100, qPrintable(QString::number(log.at.at(0))));
    QVERIFY2(log.at.at(1) - log.at.at(0) >= 100, qPrintable(QString::number(log.at.at(1))));
    QCOMPARE(log.directions.at(0), QPoint(1, 0));
}

void TestStepPacer::aStalledLoopDoesNotCatchUp()
{
    StepPacer pacer;
    pacer.setInterval(80);
    StepLog log(pacer);
    bool stalled = false;
    connect(&pacer, &StepPacer::step, this, [&] {
        if (stalled)
            return;
        stalled = true;
        // The GUI thread is busy for three step times right after a step.
        QThread::msleep(240);
    });
    pacer.setDy(-1);
    QTRY_VERIFY_WITH_TIMEOUT(log.at.size() >= 5, 10000);
    for (qsizetype i = 1; i < log.at.size(); ++i)
        QVERIFY2(log.at.at(i) - log.at.at(i - 1) >= 80,
            qPrintable(QStringLiteral("steps %1 and %2 only %3 ms apart")
                           .arg(i - 1)
                           .arg(i)
                           .arg(log.at.at(i) - log.at.at(i - 1))));
}

void TestStepPacer::anInterruptionKeepsThePace_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("afterMs"); // from the first step to the interruption
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<QPoint>("direction"); // of the next step

    QTest::addRow("turning") << 200 << 60 << Interruption::Turn << QPoint(0, 1);
    QTest::addRow("stopped and resumed")
        << 400 << 250 << Interruption::StopAndResume << QPoint(1, 0);
}

// Neither sends a step at once nor starts over: the next step is due one
// interval after the last, not a whole interval after the interruption.
void TestStepPacer::anInterruptionKeepsThePace()
{
    QFETCH(int, intervalMs);
    QFETCH(int, afterMs);
    QFETCH(Interruption, interruption);
    QFETCH(QPoint, direction);

    StepPacer pacer;
    pacer.setInterval(intervalMs);
    StepLog log(pacer);
    pacer.setDx(1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    QTest::qWait(afterMs);
    switch (interruption) {
    case Interruption::Turn:
        pacer.setDy(1);
        pacer.setDx(0);
        break;
    case Interruption::StopAndResume:
        pacer.setDx(0);
        pacer.setDx(1);
        pacer.resumePace();
        break;
    }
    const qint64 interrupted = log.clock.elapsed();
    QVERIFY(pacer.running());
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY2(log.at.at(1) - log.at.at(0) >= intervalMs,
        qPrintable(QString::number(log.at.at(1) - log.at.at(0))));
    QVERIFY2(log.at.at(1) < interrupted + intervalMs,
        "the interruption restarted the interval instead of keeping it");
    QCOMPARE(log.directions.at(1), direction);
}

void TestStepPacer::stoppingAndStartingAgainWaitsAFullInterval()
{
    StepPacer pacer;
    pacer.setInterval(100);
    StepLog log(pacer);
    pacer.setDx(-1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    pacer.setDx(0);
    QVERIFY(!pacer.running());
    const qint64 restart = log.clock.elapsed();
    pacer.setDx(-1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY(log.at.at(1) - restart >= 100);

    // Disabled (no map shown): nothing goes out while a direction is held.
    pacer.setEnabled(false);
    QVERIFY(!pacer.running());
    const qsizetype before = log.at.size();
    QTest::qWait(250);
    QCOMPARE(log.at.size(), before);
}

void TestStepPacer::aShorterIntervalCountsFromTheLastStep()
{
    StepPacer pacer;
    pacer.setInterval(300);
    StepLog log(pacer);
    pacer.setDx(1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    // The server shortens the step: the next one is due one new interval
    // after the last step, not a whole old one.
    pacer.setInterval(100);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    const qint64 gap = log.at.at(1) - log.at.at(0);
    QVERIFY2(gap >= 100 && gap < 250, qPrintable(QString::number(gap)));
}

void TestStepPacer::aRunStartedAtOnceStillKeepsThePace()
{
    StepPacer pacer;
    pacer.setInterval(600);
    StepLog log(pacer);
    // Not running: nothing to start.
    pacer.skipFirstInterval();
    QTest::qWait(50);
    QVERIFY(log.at.isEmpty());

    // A click walk: its first step goes out at once.
    pacer.setDx(1);
    pacer.skipFirstInterval();
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    QVERIFY2(log.at.at(0) < 400, qPrintable(QString::number(log.at.at(0))));
    // A new walk right after that step starts no sooner than the pace.
    pacer.setDx(0);
    pacer.setDy(-1);
    pacer.skipFirstInterval();
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY2(log.at.at(1) - log.at.at(0) >= 600, qPrintable(QString::number(log.at.at(1))));
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 3, 5000);
    QVERIFY2(log.at.at(2) - log.at.at(1) >= 600, qPrintable(QString::number(log.at.at(2))));
    QCOMPARE(log.directions.at(1), QPoint(0, -1));
}

QTEST_MAIN(TestStepPacer)
#include "tst_steppacer.moc"
