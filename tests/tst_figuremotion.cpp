// Other players' figures played from their positions on a clock in the
// test's hand: back to back at the step time, a start delay from rest,
// catching up while positions wait, and jumps only beyond 3 tiles.

#include "models/otherplayersmodel.h"
#include "models/playerfiguresmodel.h"
#include "ui/figuremotion.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestFigureMotion : public QObject {
    Q_OBJECT

private slots:
    void playback_data();
    void playback();
    void modelMovesEachFigureOncePerUpdate();
};

void TestFigureMotion::playback_data()
{
    // Each line at a time in ms: "to x,y" a position received, "at x,y" where
    // the figure is drawn, "rest" it has stopped. Step time 220 ms, so the
    // start delay is 55 ms and a catching-up step 176 ms.
    QTest::addColumn<QStringList>("script");

    QTest::addRow("one step after a small start delay") << QStringList { "0 to 1,0", "55 at 0,0",
        "165 at 0.5,0", "264 at 0.95,0", "275 at 1,0", "275 rest" };
    QTest::addRow("a diagonal step is one step")
        << QStringList { "0 to 1,1", "165 at 0.5,0.5", "275 at 1,1", "275 rest" };
    QTest::addRow("back to back: the next starts where the last ended") << QStringList { "0 to 1,0",
        "220 to 2,0", "275 at 1,0", "385 at 1.5,0", "495 at 2,0", "495 rest" };
    QTest::addRow("a late position inside the start delay costs no pause")
        << QStringList { "0 to 1,0", "270 to 2,0", "385 at 1.5,0", "495 at 2,0" };
    QTest::addRow("bunched up: a little faster while positions wait")
        << QStringList { "0 to 1,0", "10 to 2,0", "20 to 3,0", "275 at 1,0", "363 at 1.5,0",
               "451 at 2,0", "561 at 2.5,0", "671 at 3,0", "671 rest" };
    QTest::addRow("the same position again is nothing new")
        << QStringList { "0 to 1,0", "100 to 1,0", "275 at 1,0", "275 rest" };
    QTest::addRow("3 tiles glide")
        << QStringList { "0 to 3,0", "0 at 0,0", "165 at 1.5,0", "275 at 3,0" };
    QTest::addRow("beyond 3 tiles jumps at once")
        << QStringList { "0 to 4,-1", "0 at 4,-1", "0 rest" };
    QTest::addRow("beyond 3 tiles of where it is headed, mid-walk") << QStringList { "0 to 1,0",
        "100 to 2,0", "165 at 0.5,0", "170 to 0,4", "170 at 0,4", "170 rest", "600 at 0,4" };
    QTest::addRow("a queue that runs long jumps to the newest") << QStringList { "0 to 1,0",
        "1 to 2,0", "2 to 3,0", "3 to 4,0", "4 to 5,0", "5 to 6,0", "6 at 6,0", "6 rest" };
    QTest::addRow("at rest again, the start delay comes back") << QStringList { "0 to 1,0",
        "300 at 1,0", "300 rest", "400 to 2,0", "455 at 1,0", "565 at 1.5,0" };
}

void TestFigureMotion::playback()
{
    QFETCH(QStringList, script);

    qint64 now = 0;
    FigureMotion motion(QPoint(0, 0), [&now] { return now; });
    motion.setStepDurationMs(220);
    for (const QString &line : std::as_const(script)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QVERIFY2(parts.size() >= 2, qPrintable(line));
        now = parts.at(0).toLongLong();
        motion.advance();
        if (parts.at(1) == QLatin1String("rest")) {
            QVERIFY2(!motion.moving(), qPrintable(line));
            continue;
        }
        const QStringList xy = parts.at(2).split(QLatin1Char(','));
        QCOMPARE(xy.size(), 2);
        if (parts.at(1) == QLatin1String("to")) {
            motion.moveTo(QPoint(xy.at(0).toInt(), xy.at(1).toInt()));
            continue;
        }
        QCOMPARE(parts.at(1), QStringLiteral("at"));
        const QPointF expected(xy.at(0).toDouble(), xy.at(1).toDouble());
        QVERIFY2(qAbs(motion.shownX() - expected.x()) < 1e-9
                && qAbs(motion.shownY() - expected.y()) < 1e-9,
            qPrintable(QStringLiteral("%1: drawn at %2,%3")
                           .arg(line)
                           .arg(motion.shownX())
                           .arg(motion.shownY())));
    }
}

void TestFigureMotion::modelMovesEachFigureOncePerUpdate()
{
    OtherPlayersModel players;
    PlayerFiguresModel figures;
    QAbstractItemModelTester tester(&figures);
    qint64 now = 0;
    figures.setClock([&now] { return now; });
    figures.setSource(&players);
    QSignalSpy moving(&figures, &PlayerFiguresModel::movingChanged);

    const auto entry = [](int id, int x, int y) {
        OtherPlayerEntry e;
        e.characterId = id;
        e.name = QStringLiteral("P%1").arg(id);
        e.x = x;
        e.y = y;
        return e;
    };
    players.setPlayers({ entry(1, 10, 10), entry(2, 20, 20) });
    QCOMPARE(figures.rowCount(), 2);
    auto *first
        = figures.data(figures.index(0), PlayerFiguresModel::MotionRole).value<FigureMotion *>();
    QVERIFY(first);
    QCOMPARE(first, figures.motion(0));
    QCOMPARE(first->shown(), QPointF(10, 10));
    QVERIFY(!figures.moving());

    // A diagonal step changes both coordinates in one update: one step queued,
    // not a step along x and then one along y.
    figures.setStepDuration(100);
    players.setPlayers({ entry(1, 11, 11), entry(2, 20, 20) });
    QCOMPARE(first->destination(), QPoint(11, 11));
    QCOMPARE(first->waiting(), 0);
    QVERIFY(figures.moving());
    QCOMPARE(moving.size(), 1);

    now = 25 + 50;
    figures.advance();
    QCOMPARE(first->shown(), QPointF(10.5, 10.5));
    now = 1000;
    figures.advance();
    QCOMPARE(first->shown(), QPointF(11, 11));
    QVERIFY(!figures.moving());
    QCOMPARE(moving.size(), 2);

    // A figure leaving mid-walk takes its motion along.
    players.setPlayers({ entry(1, 12, 11), entry(2, 20, 20) });
    QVERIFY(figures.moving());
    players.setPlayers({ entry(2, 20, 20) });
    QVERIFY(!figures.moving());
    QCOMPARE(moving.size(), 4);
}

QTEST_GUILESS_MAIN(TestFigureMotion)
#include "tst_figuremotion.moc"
