// The life of a game link once it is up: leaving closes it, losing it shows
// and heals, a server that closes it with its reason is not knocked on again,
// a refused return stops the tries, returns that do not hold make the waits
// grow, each step's round trip, and a server that stops answering.

#include "models/chatmessagemodel.h"
#include "models/mapchunkmodel.h"
#include "net/gameconnection.h"
#include "session/backoff.h"
#include "session/gamelink.h"

#include "portholder.h"
#include "sessionfixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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
    QList<GameLink::State> states;
};

// How a link in play comes to an end.
enum class Ending {
    ServerAborts, // the socket fails under the client
    ServerCloses, // closed with no word
    OversizedFrame, // the client closes it on a frame past the limit
    ErrorThenClose, // the server says why, then closes
    ErrorLongBeforeClose, // an old error, then a close with no word
    BrokenFrameWhileReconnecting, // lost, and the first try brings a broken frame
};

// Lets a frozen session clock run until the next try at a link starts; how
// far it had to go, or -1 when no try came within `limitMs`.
qint64 runUntilNextTry(ClientBackend &backend, qint64 limitMs)
{
    SessionClock *clock = backend.session()->clock();
    constexpr qint64 kTickMs = 10;
    for (qint64 waited = 0; waited <= limitMs; waited += kTickMs) {
        if (backend.gameConnection())
            return waited;
        clock->advance(kTickMs);
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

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
    void linkEndings_data();
    void linkEndings();
    void returnsThatDoNotHold_data();
    void returnsThatDoNotHold();
    void newLoginForgetsTheLastGameError();
    void serverErrorDuringPlay();
    void roundTrip();
    void roundTripWithStepsInFlight();
    void roundTripWhileStandingStill();
    void unansweredStep_data();
    void unansweredStep();
    void socketIsTunedForSteps();
    void unacknowledgedStepsEndTheLink();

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
        QCOMPARE(s.backend.linkState(), GameLink::State::Connecting);
    } else {
        QVERIFY(s.enterGame());
        QCOMPARE(s.backend.linkState(), GameLink::State::Connected);
    }
    if (stage == QLatin1String("reconnecting")) {
        // Lost, with the next try a minute away: a new connection is open
        // only once it is made, so make it now and leave during the attempt.
        s.game.clearReceived();
        s.game.closeLast();
        QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
        s.backend.reconnectNow();
        QVERIFY(s.waitForLogin(7));
    }
    QCOMPARE(s.game.openConnections(), 1);

    SessionLog events(&s.backend);
    QSignalSpy closed(&s.game, &TlsTestServer::clientClosed);
    s.backend.disconnectFromGame();
    QCOMPARE(s.backend.linkState(), GameLink::State::Idle);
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
    QCOMPARE(s.backend.linkState(), GameLink::State::Connected);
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
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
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
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
    QCOMPARE(link.states, (QList { GameLink::State::Reconnecting, GameLink::State::Connected }));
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
    PortHolder held(port);
    QVERIFY(held.isHeld());
    s.game.clearReceived();
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
    QTRY_VERIFY(sessionWarnings(log).filter(QStringLiteral("reconnecting failed")).size() >= 3);
    QCOMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
    QCOMPARE(s.failed.count(), 0);

    // Back on the same port: the next try gets in.
    QVERIFY(held.listenOn(s.game));
    QCOMPARE(s.game.port(), port);
    QVERIFY(s.waitForLogin(7));
    s.game.sendFrame(gm::character());
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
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
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Offline);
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
    QCOMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
    QVERIFY(s.waitForLogin(7));
    QCOMPARE(s.game.connectionCount(), connections + 1);
    s.game.sendFrame(gm::character());
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
    QVERIFY(s.backend.gameError().isEmpty());
}

void TestGameLink::linkEndings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<GameLink::State>("link");
    QTest::addColumn<bool>("triesAgain");

    QTest::addRow("socket fails") << Ending::ServerAborts << GameLink::State::Reconnecting << true;
    QTest::addRow("server closes with no word")
        << Ending::ServerCloses << GameLink::State::Reconnecting << true;
    QTest::addRow("frame past the limit")
        << Ending::OversizedFrame << GameLink::State::Reconnecting << true;
    QTest::addRow("error then close")
        << Ending::ErrorThenClose << GameLink::State::Offline << false;
    QTest::addRow("an old error, then a close")
        << Ending::ErrorLongBeforeClose << GameLink::State::Reconnecting << true;
    QTest::addRow("broken frame while reconnecting")
        << Ending::BrokenFrameWhileReconnecting << GameLink::State::Reconnecting << true;
}

void TestGameLink::linkEndings()
{
    QFETCH(Ending, ending);
    QFETCH(GameLink::State, link);
    QFETCH(bool, triesAgain);

    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    SessionClock *clock = s.backend.session()->clock();
    clock->freeze();
    QVERIFY(s.enterGame());
    const QString reason = QStringLiteral("This character has entered the world elsewhere");
    QSignalSpy closed(&s.game, &TlsTestServer::clientClosed);

    switch (ending) {
    case Ending::ServerAborts:
        s.game.lastSocket()->abort();
        break;
    case Ending::ServerCloses:
        s.game.closeLast();
        break;
    case Ending::OversizedFrame:
        s.game.sendRaw(FrameCodec::header(GameConnection::kMaxPayloadSize + 1));
        break;
    case Ending::ErrorThenClose:
        s.game.sendFrame(gm::error(reason));
        s.game.closeLast();
        break;
    case Ending::ErrorLongBeforeClose:
        s.game.sendFrame(gm::error(reason));
        QTRY_COMPARE(s.backend.gameError(), reason);
        clock->advance(GameSession::kClosingErrorMs + 1000);
        s.game.closeLast();
        break;
    case Ending::BrokenFrameWhileReconnecting:
        s.game.closeLast();
        QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
        s.game.clearReceived();
        QVERIFY(runUntilNextTry(s.backend, 60000) >= 0);
        QVERIFY(s.waitForLogin(7));
        // Not a message at all: field 31 with a wire type that does not exist.
        s.game.sendFrame(QByteArray("\xff\xff\xff", 3));
        QTRY_VERIFY(!s.backend.gameConnection());
        QVERIFY(sessionWarnings(log).contains(
            QStringLiteral("ClientBackend: reconnecting failed: \"Invalid server message\"")));
        break;
    }

    QTRY_COMPARE(s.backend.linkState(), link);
    QVERIFY(!s.backend.gameConnection());
    const int connections = s.game.connectionCount();
    s.game.clearReceived();
    // A minute on the session's clock: every wait it set has run out.
    const qint64 waited = runUntilNextTry(s.backend, 60000);
    if (triesAgain) {
        QVERIFY(waited >= 0);
        QVERIFY(s.waitForLogin(7));
        QCOMPARE(s.game.connectionCount(), connections + 1);
        s.game.sendFrame(gm::character());
        QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
    } else {
        QCOMPARE(waited, -1);
        QCOMPARE(s.backend.linkState(), link);
        QCOMPARE(s.backend.reconnectInSeconds(), 0);
        QCOMPARE(s.backend.gameError(), reason);
        QVERIFY(sessionWarnings(log).contains(
            QStringLiteral("ClientBackend: connection closed by the server: \"%1\"").arg(reason)));
        // The player may still ask for a new link.
        s.backend.reconnectNow();
        QVERIFY(s.waitForLogin(7));
        QCOMPARE(s.game.connectionCount(), connections + 1);
    }
    QCOMPARE(s.connected.count(), 1);
}

void TestGameLink::returnsThatDoNotHold_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("waitsGrow");

    QTest::addRow("closed half a second after each return") << 500 << true;
    QTest::addRow("closed just short of a steady link") << GameLink::kSteadyLinkMs - 100 << true;
    QTest::addRow("each return holds for a while") << GameLink::kSteadyLinkMs + 1000 << false;
}

void TestGameLink::returnsThatDoNotHold()
{
    QFETCH(int, heldMs);
    QFETCH(bool, waitsGrow);

    Session s;
    QVERIFY(s.logIn(m_certificate));
    // Plain doublings from a second, with a fifth of jitter either way: each
    // wait of a growing series is longer than any before it.
    s.backend.session()->setReconnectDelaysMs(1000, 600000);
    s.backend.session()->clock()->freeze();
    QVERIFY(s.enterGame());

    QList<qint64> waits;
    for (int round = 0; round < 3; ++round) {
        s.game.closeLast();
        QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
        s.game.clearReceived();
        waits.append(runUntilNextTry(s.backend, 60000));
        QVERIFY(waits.last() >= 0);
        QVERIFY(s.waitForLogin(7));
        s.game.sendFrame(gm::character());
        QTRY_COMPARE(s.backend.linkState(), GameLink::State::Connected);
        s.backend.session()->clock()->advance(heldMs);
    }
    const QByteArray shown = QByteArray::number(waits[0]) + ' ' + QByteArray::number(waits[1]) + ' '
        + QByteArray::number(waits[2]);
    for (qint64 wait : std::as_const(waits))
        QVERIFY2(wait >= 800, shown.constData());
    if (waitsGrow) {
        QVERIFY2(waits[1] >= 1600 && waits[2] >= 3200, shown.constData());
    } else {
        for (qint64 wait : std::as_const(waits))
            QVERIFY2(wait <= 1200 + 10, shown.constData());
    }
}

void TestGameLink::newLoginForgetsTheLastGameError()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    const QString reason = QStringLiteral("This character has entered the world elsewhere");
    s.game.sendFrame(gm::error(reason));
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Offline);
    s.backend.disconnectFromGame();
    QCOMPARE(s.backend.gameError(), reason);

    SessionLog events(&s.backend);
    QSignalSpy loggedIn(&s.backend, &ClientBackend::loginSucceeded);
    s.backend.login(QStringLiteral("ayla@example.org"), QStringLiteral("secret"));
    // Gone as the login starts, before the character list can show it.
    QCOMPARE(events.names(), QList<QByteArray> { "gameErrorChanged" });
    QVERIFY(s.backend.gameError().isEmpty());
    QVERIFY(loggedIn.wait());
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
    QCOMPARE(s.backend.linkState(), GameLink::State::Connected);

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

void TestGameLink::roundTripWithStepsInFlight()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    SessionClock *clock = s.backend.session()->clock();
    clock->freeze();
    QVERIFY(s.enterGame());
    s.game.clearReceived();

    // A step every 220 ms over a 250 ms round trip: each answer comes after
    // the next step went out, and belongs to the step before it.
    s.backend.move(1, 0);
    clock->advance(220);
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 2);
    clock->advance(30);
    s.game.sendFrame(gm::position(11, 10, 220));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 11);
    QCOMPARE(s.backend.roundTripMs(), 250);

    clock->advance(190);
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 3);
    clock->advance(30);
    s.game.sendFrame(gm::position(12, 10, 220));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 12);
    QCOMPARE(s.backend.roundTripMs(), 250);

    clock->advance(220);
    s.game.sendFrame(gm::position(13, 10, 220));
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 13);
    QCOMPARE(s.backend.roundTripMs(), 250);
}

void TestGameLink::roundTripWhileStandingStill()
{
#ifndef Q_OS_LINUX
    QSKIP("the kernel's estimate is read on Linux only");
#endif
    Session s;
    QVERIFY(s.logIn(m_certificate));
    SessionClock *clock = s.backend.session()->clock();
    clock->freeze();
    QVERIFY(s.enterGame());
    QSignalSpy changed(&s.backend, &ClientBackend::roundTripMsChanged);

    // A step being timed is left to its answer.
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 1);
    clock->advance(GameSession::kKernelRoundTripPollMs);
    QCOMPARE(s.backend.roundTripMs(), -1);
    s.game.sendFrame(gm::position(11, 10, 220));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(s.backend.roundTripMs(), GameSession::kKernelRoundTripPollMs);

    // Standing still, the kernel's estimate of a loopback link takes over.
    clock->advance(GameSession::kKernelRoundTripPollMs);
    QCOMPARE(changed.count(), 2);
    QVERIFY2(s.backend.roundTripMs() >= 0 && s.backend.roundTripMs() < 100,
        qPrintable(QString::number(s.backend.roundTripMs())));
}

void TestGameLink::unansweredStep_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("quietMs");

    // Ten step times, but never under two seconds nor over twenty.
    QTest::addRow("usual step") << 220 << 2200;
    QTest::addRow("quick steps") << 50 << 2000;
    QTest::addRow("slow steps") << 1000 << 10000;
    QTest::addRow("slowest steps") << 5000 << 20000;
}

void TestGameLink::unansweredStep()
{
    QFETCH(int, stepMs);
    QFETCH(int, quietMs);

    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    SessionClock *clock = s.backend.session()->clock();
    clock->freeze();
    QVERIFY(s.enterGame());
    s.game.sendFrame(gm::position(10, 12, stepMs));
    QTRY_COMPARE(s.backend.gameCharacter()->y(), 12);
    QCOMPARE(s.backend.stepDurationMs(), stepMs);
    QVERIFY(!s.backend.serverNotAnswering());

    // The server takes the step and then says nothing more.
    QSignalSpy changed(&s.backend, &ClientBackend::serverNotAnsweringChanged);
    s.game.clearReceived();
    s.backend.move(1, 0);
    QTRY_COMPARE(s.game.receivedFrames().size(), 1);
    clock->advance(quietMs - 1);
    QVERIFY(!s.backend.serverNotAnswering());
    // More steps while it is silent do not put the moment off.
    s.backend.move(1, 0);
    clock->advance(1);
    QVERIFY(s.backend.serverNotAnswering());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(s.backend.linkState(), GameLink::State::Connected);
    QCOMPARE(sessionWarnings(log).filter(QStringLiteral("server not answering")).size(), 1);

    // The next answer ends it.
    s.game.sendFrame(gm::position(11, 12, stepMs));
    QTRY_VERIFY(!s.backend.serverNotAnswering());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(s.backend.roundTripMs(), quietMs);
    QCOMPARE(s.backend.linkState(), GameLink::State::Connected);

    // A link lost while a step waits takes the state with it.
    s.backend.move(1, 0);
    clock->advance(quietMs);
    QVERIFY(s.backend.serverNotAnswering());
    s.game.closeLast();
    QTRY_COMPARE(s.backend.linkState(), GameLink::State::Reconnecting);
    QVERIFY(!s.backend.serverNotAnswering());
}

// The options that make a silent server noticed and steps leave at once.
void TestGameLink::socketIsTunedForSteps()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    QSslSocket *socket = s.backend.gameConnection()->socket();
    QCOMPARE(socket->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    const int fd = int(socket->socketDescriptor());
    QVERIFY(fd >= 0);
    const auto option = [fd](int level, int name) {
        unsigned int value = 0;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? qint64(value) : qint64(-1);
    };
    QCOMPARE(option(IPPROTO_TCP, TCP_NODELAY), 1);
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Unacknowledged data ends the link in about the time keep-alive takes.
    const qint64 keepAliveMs
        = (option(IPPROTO_TCP, TCP_KEEPIDLE)
              + option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT))
        * 1000;
    const qint64 userTimeoutMs = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    QVERIFY2(keepAliveMs > 0 && keepAliveMs <= 60000, QByteArray::number(keepAliveMs));
    QVERIFY2(userTimeoutMs >= keepAliveMs / 2 && userTimeoutMs <= keepAliveMs * 2,
        QByteArray::number(userTimeoutMs));
}

// A server that stops taking data: the steps pile up unacknowledged, and the
// user timeout ends the link, which then heals like any lost one. The
// timeout is cut to a second here, where the client sets about half a minute.
void TestGameLink::unacknowledgedStepsEndTheLink()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    s.backend.session()->setReconnectDelaysMs(60000, 60000);
    QVERIFY(s.enterGame());
    const int fd = int(s.backend.gameConnection()->socket()->socketDescriptor());
    const unsigned int userTimeoutMs = 1000;
    QCOMPARE(
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs), 0);
    s.game.stopReadingLast();

    QSignalSpy lost(&s.backend, &ClientBackend::linkStateChanged);
    // Far more than the server's buffers hold.
    for (int i = 0; i < 20000; ++i)
        s.backend.move(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(s.backend.linkState(), GameLink::State::Reconnecting, 30000);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!s.backend.serverNotAnswering());
}

QTEST_GUILESS_MAIN(TestGameLink)
#include "tst_gamelink.moc"
