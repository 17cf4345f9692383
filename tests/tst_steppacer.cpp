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
    void turningKeepsThePace();
    void stoppingAndStartingAgainWaitsAFullInterval();
    void aShorterIntervalCountsFromTheLastStep();
    void aResumedRunKeepsThePaceItStoppedAt();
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

} // namespace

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

void TestStepPacer::turningKeepsThePace()
{
    StepPacer pacer;
    pacer.setInterval(200);
    StepLog log(pacer);
    pacer.setDx(1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    // Turning between two steps (the new key down before the old one up)
    // neither sends one at once nor starts over.
    QTest::qWait(60);
    pacer.setDy(1);
    pacer.setDx(0);
    const qint64 turned = log.clock.elapsed();
    QVERIFY(pacer.running());
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY(log.at.at(1) - log.at.at(0) >= 200);
    // A restart would have waited a whole interval from the turn.
    QVERIFY2(log.at.at(1) < turned + 200, "turning restarted the interval instead of keeping it");
    QCOMPARE(log.directions.at(1), QPoint(0, 1));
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

void TestStepPacer::aResumedRunKeepsThePaceItStoppedAt()
{
    StepPacer pacer;
    pacer.setInterval(400);
    StepLog log(pacer);
    pacer.setDx(1);
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    QTest::qWait(250);
    // Stopped and taken up again as one held walk: the next step is due one
    // interval after the last, not one interval after the restart.
    pacer.setDx(0);
    pacer.setDx(1);
    pacer.resumePace();
    const qint64 resumed = log.clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY2(log.at.at(1) - log.at.at(0) >= 400, qPrintable(QString::number(log.at.at(1))));
    QVERIFY2(log.at.at(1) - resumed < 400, "the resumed run waited a first interval");
}

void TestStepPacer::aRunStartedAtOnceStillKeepsThePace()
{
    StepPacer pacer;
    pacer.setInterval(300);
    StepLog log(pacer);
    // Not running: nothing to start.
    pacer.skipFirstInterval();
    QTest::qWait(50);
    QVERIFY(log.at.isEmpty());

    // A click walk: its first step goes out at once.
    pacer.setDx(1);
    pacer.skipFirstInterval();
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 1, 5000);
    QVERIFY2(log.at.at(0) < 200, qPrintable(QString::number(log.at.at(0))));
    // A new walk right after that step starts no sooner than the pace.
    pacer.setDx(0);
    pacer.setDy(-1);
    pacer.skipFirstInterval();
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 2, 5000);
    QVERIFY2(log.at.at(1) - log.at.at(0) >= 300, qPrintable(QString::number(log.at.at(1))));
    QTRY_COMPARE_WITH_TIMEOUT(log.at.size(), 3, 5000);
    QVERIFY2(log.at.at(2) - log.at.at(1) >= 300, qPrintable(QString::number(log.at.at(2))));
    QCOMPARE(log.directions.at(1), QPoint(0, -1));
}

QTEST_MAIN(TestStepPacer)
#include "tst_steppacer.moc"
