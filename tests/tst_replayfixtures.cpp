// The recorded sessions under tests/recordings played through the whole
// window, as `tavra-client --replay` shows them: each must end on what the
// live session ended with (written beside it when it was recorded), and the
// map must look as it did in the reference pictures at the middle and the
// end. tavra-record-fixtures records them again; TAVRA_UPDATE_REPLAY_PICTURES=1
// writes the pictures again.

#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "sessionsnapshot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

class TestReplayFixtures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replayEndsAsTheSessionDid_data();
    void replayEndsAsTheSessionDid();
};

namespace {

const QStringList kFixtures = { QStringLiteral("walk"), QStringLiteral("clickwalk"),
    QStringLiteral("others"), QStringLiteral("chat"), QStringLiteral("reconnect") };

// How far a pixel may be from the reference (any channel), and how many
// pixels may be further: text antialiasing moves a little between runs.
constexpr int kChannelTolerance = 40;
constexpr double kMaxDifferentPixels = 0.01;
constexpr int kRestMs = 1000;
constexpr int kSpeed = 8;
constexpr int kFrameMs = 16;

QString fixturePath(const QString &name, const QString &suffix)
{
    return QDir(QStringLiteral(TAVRA_RECORDINGS_DIR)).filePath(name + suffix);
}

QQuickWindow *windowOf(QQmlApplicationEngine &engine)
{
    const QList<QObject *> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

// Pushed pages hang in the item tree, not always in the object tree.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The map as the window shows it, at half size: the pictures stay small in
// the repository and still show every sprite.
QImage grabMap(QQuickWindow *window)
{
    QQuickItem *mapArea = findItem(window->contentItem(), QStringLiteral("mapArea"));
    if (!mapArea)
        return {};
    const QRectF area = mapArea->mapRectToScene(QRectF(0, 0, mapArea->width(), mapArea->height()));
    const QImage whole = window->grabWindow();
    const qreal ratio = whole.devicePixelRatio();
    const QImage map = whole.copy(QRect(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
        QSize(qRound(area.width() * ratio), qRound(area.height() * ratio))));
    return map.scaled(map.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels further from the reference than the tolerance; 1 when
// the sizes differ.
double differentPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 different = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({ std::abs(qRed(pa[x]) - qRed(pb[x])),
                std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x])) });
            if (d > kChannelTolerance)
                ++different;
        }
    }
    return double(different) / (double(a.width()) * a.height());
}

// Waits for the map to come to rest (scrolls and figures done: no change for
// longer than a figure waits before it moves), then
// compares it with the reference picture, or writes that when asked to.
bool mapLooksAsRecorded(QQuickWindow *window, const QString &reference, QString *why)
{
    QImage shown;
    QElapsedTimer unchanged;
    const bool still = QTest::qWaitFor(
        [&] {
            const QImage next = grabMap(window);
            if (next.isNull() || next != shown) {
                shown = next;
                unchanged.start();
                return false;
            }
            return unchanged.elapsed() >= kRestMs;
        },
        20000);
    if (!still) {
        *why = QStringLiteral("the map never came to rest");
        return false;
    }
    if (qEnvironmentVariableIntValue("TAVRA_UPDATE_REPLAY_PICTURES")) {
        if (!shown.save(reference)) {
            *why = QStringLiteral("cannot write %1").arg(reference);
            return false;
        }
        qInfo() << "wrote" << reference;
        return true;
    }
    const QImage expected(reference);
    if (expected.isNull()) {
        *why = QStringLiteral("no reference picture %1").arg(reference);
        return false;
    }
    const double off = differentPixels(expected.convertToFormat(QImage::Format_RGB32), shown);
    if (off > kMaxDifferentPixels) {
        const QString actual = QDir::temp().filePath(
            QFileInfo(reference).completeBaseName() + QStringLiteral("-actual.png"));
        shown.save(actual);
        *why = QStringLiteral("%1% of the map differs from %2 (this run's picture: %3)")
                   .arg(off * 100, 0, 'f', 2)
                   .arg(reference, actual);
        return false;
    }
    return true;
}

} // namespace

void TestReplayFixtures::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ClientApplication::setUp();
    // A missing fixture fails here, loudly, rather than testing nothing.
    for (const QString &name : kFixtures) {
        for (const QString &suffix : { QStringLiteral(".tavrarec"), QStringLiteral(".json") })
            QVERIFY2(
                QFile::exists(fixturePath(name, suffix)), qPrintable(fixturePath(name, suffix)));
    }
}

void TestReplayFixtures::replayEndsAsTheSessionDid_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : kFixtures)
        QTest::addRow("%s", qPrintable(name)) << name;
}

void TestReplayFixtures::replayEndsAsTheSessionDid()
{
    QFETCH(QString, name);

    QFile expectedFile(fixturePath(name, QStringLiteral(".json")));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    const QJsonObject expected
        = QJsonDocument::fromJson(expectedFile.readAll(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));

    ClientBackend backend(QCoreApplication::applicationDirPath(), nullptr);
    ReplayPlayer *replay = backend.replay();
    // The replay's time moves a frame at a time, so that the marks fall on
    // the same record in every run.
    replay->clock()->freeze();
    QVERIFY2(replay->open(fixturePath(name, QStringLiteral(".tavrarec"))),
        qPrintable(replay->errorString()));
    replay->setSpeed(kSpeed);

    QQmlApplicationEngine engine;
    ClientApplication::publishBackend(engine, backend);
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    QQuickWindow *window = windowOf(engine);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QQuickItem *title = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        return (title = findItem(window->contentItem(), QStringLiteral("titleLabel"))) != nullptr;
    }));
    QVERIFY2(title, "the window did not open on the game page");

    QCOMPARE(title->property("text").toString(), QStringLiteral("Replay"));
    replay->play();
    const int middleMs = replay->durationMs() / 2;
    bool middleSeen = false;
    QString why;
    for (int frame = 0; !replay->finished() && replay->errorString().isEmpty(); ++frame) {
        QVERIFY2(frame < 100000, "the replay did not end");
        replay->clock()->advance(kFrameMs);
        QCoreApplication::processEvents();
        if (!middleSeen && replay->positionMs() >= middleMs) {
            middleSeen = true;
            replay->pause();
            QVERIFY2(
                mapLooksAsRecorded(window, fixturePath(name, QStringLiteral("-middle.png")), &why),
                qPrintable(why));
            replay->play();
        }
    }
    QVERIFY2(replay->errorString().isEmpty(), qPrintable(replay->errorString()));
    QVERIFY(middleSeen);

    QCOMPARE(title->property("text").toString(), QStringLiteral("Aldric — Replay"));
    const QString difference
        = SessionSnapshot::difference(expected, SessionSnapshot::take(backend));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY2(mapLooksAsRecorded(window, fixturePath(name, QStringLiteral("-end.png")), &why),
        qPrintable(why));
}

QTEST_MAIN(TestReplayFixtures)
#include "tst_replayfixtures.moc"
