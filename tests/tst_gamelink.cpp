// The life of a game link once it is up: leaving closes it, losing it shows
// and heals, a refused return stops the tries, each step's round trip.

#include "models/chatmessagemodel.h"
#include "models/mapchunkmodel.h"
#include "net/gameconnection.h"
#include "session/backoff.h"

#include "sessionfixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace sessionfixture;

namespace {

// Every value the link takes, in order.
class LinkLog : public QObject {
public:
    explicit LinkLog(ClientBackend *backend)
    {
        connect(backend, &ClientBackend::linkStateChanged, this,
            [this, backend] { states.append(backend->linkState()); });
    }
    QStringList states;
};

} // namespace

class TestGameLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void backoffDelays_data();
    void backoffDelays();
    void leaveClosesTheLink_data();
    void leaveClosesTheLink();
    void lostLinkHealsInPlace();
    void triesAgainUntilTheServerIsBack();
    void refusedReturnStopsTrying();
    void serverErrorDuringPlay();
    void roundTrip();

private:
    TestCertificate m_certificate;
    QTemporaryDir m_settingsDir;
};

void TestGameLink::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("tavra-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_gamelink"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    m_certificate = TestCertificate::create();
    QVERIFY2(m_certificate.isValid(), "the openssl tool could not make a test certificate");
}

void TestGameLink::backoffDelays_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("plainMs");

    QTest::addRow("first") << 0 << 1000;
    QTest::addRow("second") << 1 << 2000;
    QTest::addRow("third") << 2 << 4000;
    QTest::addRow("fifth") << 4 << 16000;
    QTest::addRow("sixth reaches the cap") << 5 << 30000;
    QTest::addRow("far past the cap") << 60 << 30000;
}

void TestGameLink::backoffDelays()
{
    QFETCH(int, attempt);
    QFETCH(int, plainMs);

    // Jitter of a fifth either way, but never past the longest wait; many
    // draws so that both ends of the spread are seen.
    int lowest = INT_MAX;
    int highest = 0;
    for (int draw = 0; draw < 400; ++draw) {
        Backoff backoff;
        for (int i = 0; i < attempt; ++i)
            backoff.nextDelayMs();
        const int delay = backoff.nextDelayMs();
        QCOMPARE(backoff.attempts(), attempt + 1);
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    QVERIFY2(lowest >= plainMs * 8 / 10, qPrintable(QString::number(lowest)));
    QVERIFY2(highest <= std::min(plainMs * 12 / 10, Backoff::kLongestMs),
        qPrintable(QString::number(highest)));
    QVERIFY2(highest > lowest, "the waits are spread");

    Backoff again;
    again.nextDelayMs();
    again.reset();
    QVERIFY(again.nextDelayMs() <= 1200);
}

void TestGameLink::leaveClosesTheLink_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("in play") << QStringLiteral("play");
    QTest::newRow("while connecting") << QStringLiteral("connecting");
    QTest::newRow("while reconnecting") << QStringLiteral("reconnecting");
}

void TestGameLink::leaveClosesTheLink()
{
    QFETCH(QString, stage);
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    s.backend.session()->setReconnectDelaysMs(60000, 60000);
    if (stage == QLatin1String("connecting")) {
        QVERIFY(s.startConnecting());
        QCOMPARE(s.backend.linkState(), QStringLiteral("connecting"));
    } else {
        QVERIFY(s.enterGame());
        QCOMPARE(s.backend.linkState(), QStringLiteral("connected"));
    }
    if (stage == QLatin1String("reconnecting")) {
        // Lost, with the next try a minute away: a new connection is open
        // only once it is made, so make it now and leave during the attempt.
        s.game.clearReceived();
        s.game.closeLast();
        QTRY_COMPARE(s.backend.linkState(), QStringLiteral("reconnecting"));
        s.backend.reconnectNow();
        QVERIFY(s.waitForLogin(7));
    }
    QCOMPARE(s.game.openConnections(), 1);

    SessionLog events(&s.backend);
    QSignalSpy closed(&s.game, &TlsTestServer::clientClosed);
    s.backend.disconnectFromGame();
    QCOMPARE(s.backend.linkState(), QStringLiteral("idle"));
    QVERIFY(!s.backend.connectingToGame());
    QCOMPARE(s.backend.reconnectInSeconds(), 0);
    // The server sees the player leave at once, not at the next selection.
    QVERIFY(closed.wait(5000));
    QCOMPARE(s.game.openConnections(), 0);
    // Leaving is no failure: nothing reports one.
    QVERIFY(!events.names().contains("gameConnectionFailed"));
    QVERIFY(s.backend.gameError().isEmpty());

    // Nothing comes back by itself, and steps go nowhere.
    const int connections = s.game.connectionCount();
    s.backend.move(1, 0);
    QTest::qWait(300);
    QCOMPARE(s.game.connectionCount(), connections);
    QCOMPARE(s.connected.count(), stage == QLatin1String("connecting") ? 0 : 1);
    QVERIFY(sessionWarnings(log).filter(QStringLiteral("Not connected")).isEmpty());

    // A character picked afterwards starts a session of its own.
    QVERIFY(s.enterGame(8));
    QCOMPARE(s.backend.linkState(), QStringLiteral("connected"));
}

void TestGameLink::lostLinkHealsInPlace()
{
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    s.backend.session()->setReconnectDelaysMs(100, 400);
    QVERIFY(s.enterGame());
    s.game.sendFrame(gm::mapChunk(0, 0, 2, 1, { { 1 }, { 2 } }));
    QTRY_COMPARE(s.backend.mapChunk()->chunkWidth(), 2);
    QTRY_COMPARE(s.backend.chatMessages()->rowCount(), 1);

    SessionLog events(&s.backend);
    LinkLog link(&s.backend);
    QSignalSpy countdown(&s.backend, &ClientBackend::reconnectInSecondsChanged);
    s.game.clearReceived();
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("reconnecting"));
    QVERIFY(s.backend.reconnectInSeconds() >= 1);
    QVERIFY(countdown.count() >= 1);
    QCOMPARE(sessionWarnings(log),
        QStringList { QStringLiteral("ClientBackend: connection lost; reconnecting") });
    // No step goes into the dead link, and nothing claims it failed to send.
    s.backend.move(1, 0);
    QVERIFY(events.names().isEmpty());

    // The same token and character on a new link, then play goes on.
    QVERIFY(s.waitForLogin(7));
    QCOMPARE(s.game.connectionCount(), 2);
    gm::Character back;
    back.x = 11;
    s.game.sendFrame(gm::character(back));
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("connected"));
    QCOMPARE(
        link.states, (QStringList { QStringLiteral("reconnecting"), QStringLiteral("connected") }));
    QCOMPARE(s.backend.reconnectInSeconds(), 0);
    QCOMPARE(s.backend.gameCharacter()->x(), 11);
    // The page carries on: no second game page, and what it showed stays.
    QCOMPARE(s.connected.count(), 1);
    QVERIFY2(events.names().isEmpty(), events.names().join(' ').constData());
    QCOMPARE(s.backend.mapChunk()->chunkWidth(), 2);
    QVERIFY(s.backend.chatMessages()->rowCount() >= 1);

    // Steps flow again on the new link.
    s.game.clearReceived();
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 1);
}

void TestGameLink::triesAgainUntilTheServerIsBack()
{
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    s.backend.session()->setReconnectDelaysMs(50, 200);
    QVERIFY(s.enterGame());

    // The server goes away altogether: each try is refused, and each is
    // followed by another.
    const quint16 port = s.game.port();
    s.game.close();
    s.game.clearReceived();
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("reconnecting"));
    QTRY_VERIFY(sessionWarnings(log).filter(QStringLiteral("reconnecting failed")).size() >= 3);
    QCOMPARE(s.backend.linkState(), QStringLiteral("reconnecting"));
    QCOMPARE(s.failed.count(), 0);

    // Back on the same port: the next try gets in.
    QVERIFY(s.game.listen(QHostAddress::LocalHost, port));
    QVERIFY(s.waitForLogin(7));
    s.game.sendFrame(gm::character());
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("connected"));
    QCOMPARE(s.connected.count(), 1);
}

void TestGameLink::refusedReturnStopsTrying()
{
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    s.backend.session()->setReconnectDelaysMs(50, 100);
    QVERIFY(s.enterGame());

    s.game.clearReceived();
    s.game.closeLast();
    QVERIFY(s.waitForLogin(7));
    SessionLog events(&s.backend);
    s.game.sendFrame(gm::error(QStringLiteral("Invalid token")));
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("offline"));
    QCOMPARE(
        s.backend.gameError(), QStringLiteral("The server did not let you back in: Invalid token"));
    QCOMPARE(events.names(), QList<QByteArray> { "gameErrorChanged" });
    QCOMPARE(s.backend.reconnectInSeconds(), 0);

    // Well past the longest wait, no further try was made.
    const int connections = s.game.connectionCount();
    QTest::qWait(400);
    QCOMPARE(s.game.connectionCount(), connections);
    QCOMPARE(s.game.openConnections(), 0);

    // The player may still ask for one.
    s.game.clearReceived();
    s.backend.reconnectNow();
    QCOMPARE(s.backend.linkState(), QStringLiteral("reconnecting"));
    QVERIFY(s.waitForLogin(7));
    QCOMPARE(s.game.connectionCount(), connections + 1);
    s.game.sendFrame(gm::character());
    QTRY_COMPARE(s.backend.linkState(), QStringLiteral("connected"));
    QVERIFY(s.backend.gameError().isEmpty());
}

void TestGameLink::serverErrorDuringPlay()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());

    SessionLog events(&s.backend);
    s.game.sendFrame(gm::error(QStringLiteral("You are too tired to walk")));
    QTRY_COMPARE(s.backend.gameError(), QStringLiteral("You are too tired to walk"));
    QCOMPARE(events.names(),
        (QList<QByteArray> {
            "connectingToGameChanged", "gameErrorChanged", "gameConnectionFailed" }));
    // The link itself is still up.
    QCOMPARE(s.backend.linkState(), QStringLiteral("connected"));

    s.backend.dismissGameError();
    QVERIFY(s.backend.gameError().isEmpty());
    QCOMPARE(events.names().last(), QByteArray("gameErrorChanged"));
}

void TestGameLink::roundTrip()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    QCOMPARE(s.backend.roundTripMs(), -1);
    QSignalSpy changed(&s.backend, &ClientBackend::roundTripMsChanged);

    // A position nobody asked for is no answer.
    s.game.sendFrame(gm::position(11, 20, 220));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 11);
    QCOMPARE(s.backend.roundTripMs(), -1);

    s.game.clearReceived();
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 1);
    QTest::qWait(120);
    s.game.sendFrame(gm::position(12, 20, 220));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 12);
    QCOMPARE(changed.count(), 1);
    QVERIFY2(s.backend.roundTripMs() >= 120, qPrintable(QString::number(s.backend.roundTripMs())));
}

QTEST_GUILESS_MAIN(TestGameLink)
#include "tst_gamelink.moc"
