/*
 * Tests how ClientBackend selects a character and opens a game session against a local TLS test
 * server from the session fixture. Each test builds a Session, logs in with the shared test
 * certificate, then calls selectCharacter and checks the signal order recorded by SessionLog, the
 * connect timer, the frames the server received and the models fed by later frames. Failures are
 * driven row by row from connectFailure_data. initTestCase must run before any test: it moves
 * QSettings into a temporary directory and makes the certificate that every logIn is given.
 */
#include "backend/clientbackend.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include "sessionfixture.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace sessionfixture;

namespace {

// How the first connection of a selection fails.
enum class Failure {
    ServerError, // an `Error` before the character
    ServerCloses, // closed before the character
    NoHandshake, // the handshake never completes
    NoCharacter, // logged in, and no character comes
    MoveTooEarly, // a step before the socket is connected
    CertificateRefused, // a self-signed certificate outside development mode
};

} // namespace

// Needed so Failure can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Failure)

class TestGameSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void successSequence();
    void invalidSelection_data();
    void invalidSelection();
    void reselectWhileConnecting();
    void reselectFromGame();
    void connectFailure_data();
    void connectFailure();
    void secondCharacterMessage();
    void stepDuration();
    void otherPlayersFromMessages();
    void portUsesLow16Bits();
    void moveIsClamped();

private:
    // Made once in initTestCase and passed to each logIn; the game server presents it, so the
    // client sees it as self-signed.
    TestCertificate m_certificate;
    // Lives as long as the test object, so the settings path set in initTestCase stays valid for
    // every test.
    QTemporaryDir m_settingsDir;
};

void TestGameSession::initTestCase()
{
    // Keep the developer's own settings out of reach.
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("tavra-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_gamesession"));
    // setPath only covers the INI format, so the default format is switched too; otherwise a
    // default-constructed QSettings would still use the native store.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());

    m_certificate = TestCertificate::create();
    // If initTestCase fails, QtTest runs no test function, so no test runs without a certificate.
    QVERIFY2(m_certificate.isValid(), "the openssl tool could not make a test certificate");
}

void TestGameSession::successSequence()
{
    // Created before the session, so lines logged while it connects are captured too.
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    // Attached after logIn, so the recorded names hold only what the selection emits.
    SessionLog events(&s.backend);

    s.backend.selectCharacter(7);
    // Compared right after the call with no wait, so both signals are emitted before
    // selectCharacter returns.
    QCOMPARE(events.names(), (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged" }));
    QVERIFY(events.events.at(1).connecting);
    QVERIFY(s.backend.gameConnection());
    QVERIFY(s.connectTimer() && s.connectTimer()->isActive());
    // The interval, not the remaining time: a coarse timer may run up to 5 % long.
    QCOMPARE(s.connectTimer()->interval(), ClientBackend::kConnectTimeoutMs);
    // The port in the expected line is the test server's own, as the session was set up with it.
    QVERIFY(log.contains(QtInfoMsg,
        QStringLiteral("GameConnection: connecting to \"127.0.0.1\" : %1").arg(s.game.port())));

    // The login goes out once the handshake is done, with the token and the id.
    QVERIFY(s.waitForLogin(7));
    // The single frame is the login; nothing else goes out before the character arrives.
    QCOMPARE(s.game.receivedFrames().size(), 1);
    // Still only the two signals from the selection: the login alone does not change the
    // connecting state.
    QCOMPARE(events.events.size(), 2);

    gm::Character character;
    character.name = QStringLiteral("Ayla");
    character.x = 31;
    s.game.sendFrame(gm::character(character));
    QTRY_COMPARE(s.connected.count(), 1);
    QCOMPARE(events.names(),
        (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged",
            "connectingToGameChanged", "gameConnected" }));
    QVERIFY(!events.events.at(2).connecting);
    QCOMPARE(events.events.at(2).characterId, 0); // filled after the state change
    QCOMPARE(events.events.at(3).characterId, 7); // and before gameConnected
    QVERIFY(!s.connectTimer()->isActive());
    // The character model takes x straight from the frame sent above.
    QCOMPARE(s.backend.gameCharacter()->x(), 31);
    QCOMPARE(s.failed.count(), 0);

    // The inbox is fetched with the token once the character is in.
    QTRY_COMPARE(s.http.requestsFor("/api/chat/inbox").size(), 1);
    // The HTTP request carries the same token as the login, as a Bearer header.
    QCOMPARE(s.http.requestsFor("/api/chat/inbox").at(0).header("Authorization"),
        "Bearer " + kToken.toUtf8());
    QTRY_COMPARE(s.backend.chatMessages()->rowCount(), 1);

    // Later frames reach the models in arrival order.
    s.game.sendRaw(TlsTestServer::frame(gm::mapChunk(20, 12, 2, 1, { { 5 }, { 6, 9 } }))
        + TlsTestServer::frame(gm::position(32, 13, 0))
        + TlsTestServer::frame(
            gm::otherPlayers({ { 9, QStringLiteral("Cora"), 30, 13, QStringLiteral("orc") } }))
        + TlsTestServer::frame(gm::chat(QStringLiteral("local"), QStringLiteral("Cora"),
            QStringLiteral("hi"), QStringLiteral("2024-03-02T14:06:00Z"))));
    // The chat frame is last, so once its row is in, the three before it have been handled.
    QTRY_COMPARE(s.backend.chatMessages()->rowCount(), 2);
    QCOMPARE(s.backend.mapChunk()->originX(), 20);
    QCOMPARE(s.backend.mapChunk()->rowCount(), 2);
    QCOMPARE(s.backend.gameCharacter()->x(), 32);
    QCOMPARE(s.backend.gameCharacter()->y(), 13);
    QCOMPARE(s.backend.otherPlayers()->rowCount(), 1);
    QCOMPARE(s.backend.chatMessages()
                 ->data(s.backend.chatMessages()->index(1), ChatMessageModel::TextRole)
                 .toString(),
        QStringLiteral("hi"));
    QVERIFY(s.backend.gameError().isEmpty());

    // The self-signed certificate was accepted with one warning; the token
    // never reached a log line.
    QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("unverified")).size(), 1);
    for (const LogCapture::Line &line : log.lines())
        QVERIFY2(!line.text.contains(kToken), qPrintable(line.text));
}

void TestGameSession::invalidSelection_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("inGame");
    QTest::addColumn<int>("characterId");
    QTest::addRow("before login") << false << false << 7;
    QTest::addRow("character 0") << true << false << 0;
    QTest::addRow("negative character") << true << false << -3;
    // Rejected the same way as before any game; the check below shows the running link is
    // untouched.
    QTest::addRow("character 0 while in game") << true << true << 0;
}

void TestGameSession::invalidSelection()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, inGame);
    QFETCH(int, characterId);

    Session s;
    if (loggedIn)
        QVERIFY(s.logIn(m_certificate));
    if (inGame)
        QVERIFY(s.enterGame());
    // Null unless the row entered a game; the rejection must leave it as it was.
    GameConnection *before = s.backend.gameConnection();

    // Created only after setup, so just the lines from the rejected selection are checked.
    LogCapture log;
    SessionLog events(&s.backend);
    s.backend.selectCharacter(characterId);

    // Both signals come synchronously, the error text first, then the failure with the same text
    // as its argument.
    QCOMPARE(events.names(), (QList<QByteArray> { "gameErrorChanged", "gameConnectionFailed" }));
    const QString text = QStringLiteral("No token or invalid character");
    QCOMPARE(events.events.at(0).gameError, text);
    QCOMPARE(events.events.at(1).argument, text);
    QCOMPARE(s.backend.gameConnection(), before);
    QVERIFY(!s.backend.connectingToGame());
    QVERIFY(sessionWarnings(log).isEmpty());
    if (inGame) {
        // The running session goes on.
        QCOMPARE(before->socket()->state(), QAbstractSocket::ConnectedState);
        // The login was frame one, so the step arriving as frame two shows the old link still
        // carries steps.
        s.backend.move(1, 0);
        QTRY_COMPARE(s.game.receivedFrames().size(), 2);
    } else {
        // A rejected selection never opens a socket.
        QCOMPARE(s.game.connectionCount(), 0);
    }
}

void TestGameSession::reselectWhileConnecting()
{
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.startConnecting(7));
    // QPointer turns null once the first GameConnection is deleted, which the wait below relies
    // on.
    QPointer<GameConnection> first = s.backend.gameConnection();
    QCOMPARE(s.connectTimer()->interval(), ClientBackend::kConnectTimeoutMs);

    SessionLog events(&s.backend);
    // Changed before reselecting, so the restarted timer shows the new value was taken.
    s.backend.setConnectTimeoutMs(60000);
    s.backend.selectCharacter(8);

    // Same value, still announced; the timer runs again from the start.
    QCOMPARE(events.names(), (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged" }));
    QVERIFY(events.events.at(1).connecting);
    QVERIFY(s.connectTimer()->isActive());
    // Only a timer restarted with the 60000 ms value can have more than the default left.
    QVERIFY(s.connectTimer()->remainingTime() > ClientBackend::kConnectTimeoutMs);
    QVERIFY(s.backend.gameConnection() != first);

    // The old link goes away without a word from it.
    QTRY_VERIFY(first.isNull());
    QVERIFY(s.waitForLogin(8));
    // Both attempts reached the server, the first one before it was dropped.
    QCOMPARE(s.game.connectionCount(), 2);
    gm::Character character;
    character.characterId = 8;
    s.game.sendFrame(gm::character(character));
    QTRY_COMPARE(s.connected.count(), 1);
    // No failure from the dropped first link appears among the signals.
    QCOMPARE(events.names(),
        (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged",
            "connectingToGameChanged", "gameConnected" }));
    QCOMPARE(s.failed.count(), 0);
    QVERIFY(sessionWarnings(log).isEmpty());
    QCOMPARE(s.backend.gameCharacter()->characterId(), 8);
}

void TestGameSession::reselectFromGame()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame(7));
    s.game.sendRaw(TlsTestServer::frame(gm::mapChunk(1, 2, 1, 1, { { 3 } }))
        + TlsTestServer::frame(gm::otherPlayers(
            { { 9, QStringLiteral("Cora"), 3, 3, {} }, { 10, QStringLiteral("Dag"), 4, 4, {} } })));
    QTRY_COMPARE(s.backend.otherPlayers()->rowCount(), 2);

    // Spied after the list is filled, so only the reset caused by the new selection counts.
    QSignalSpy playersReset(s.backend.otherPlayers(), &QAbstractItemModel::modelReset);
    SessionLog events(&s.backend);
    s.backend.selectCharacter(8);
    // The player list is cleared synchronously inside selectCharacter.
    QCOMPARE(playersReset.count(), 1);
    QCOMPARE(s.backend.otherPlayers()->rowCount(), 0);
    // Map and character stay until the new session sends its own.
    QCOMPARE(s.backend.mapChunk()->rowCount(), 1);
    QCOMPARE(s.backend.gameCharacter()->characterId(), 7);
    QVERIFY(s.backend.connectingToGame());
    QVERIFY(s.waitForLogin(8));
    QCOMPARE(s.failed.count(), 0);
    // No gameConnected yet: the new session has only logged in.
    QCOMPARE(events.names(), (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged" }));
}

void TestGameSession::connectFailure_data()
{
    QTest::addColumn<Failure>("failure");
    // Empty: the socket's own words for the refused certificate.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("connectionKept");
    // A character that arrives after the failure still opens the game.
    QTest::addColumn<bool>("characterStillOpens");

    // Both templates get the row's text in place of %1 when the single warning is checked.
    const QString gameError = QStringLiteral("ClientBackend: game error: \"%1\"");
    const QString failed = QStringLiteral("ClientBackend: connection failed: \"%1\"");
    QTest::addRow("server error before the character")
        << Failure::ServerError << QStringLiteral("Character is busy") << gameError << true << true;
    QTest::addRow("server closes while connecting")
        << Failure::ServerCloses << QStringLiteral("Connection closed by server") << failed << true
        << false;
    QTest::addRow("handshake never completes")
        << Failure::NoHandshake << QStringLiteral("Connection timed out") << failed << false
        << false;
    QTest::addRow("no character after the login")
        << Failure::NoCharacter << QStringLiteral("Connection timed out") << failed << false
        << false;
    QTest::addRow("move before the socket is connected")
        << Failure::MoveTooEarly << QStringLiteral("Not connected") << gameError << true << true;
    QTest::addRow("certificate refused outside development mode")
        << Failure::CertificateRefused << QString() << failed << true << false;
}

void TestGameSession::connectFailure()
{
    QFETCH(Failure, failure);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    QFETCH(bool, connectionKept);
    QFETCH(bool, characterStillOpens);

    LogCapture log;
    Session s;
    // Only the certificate row logs in with development mode off.
    QVERIFY(s.logIn(m_certificate, failure != Failure::CertificateRefused));
    QCOMPARE(s.backend.developmentMode(), failure != Failure::CertificateRefused);
    const bool timesOut = failure == Failure::NoHandshake || failure == Failure::NoCharacter;
    // Shortened so the timeout rows fail well within QTRY's default wait.
    if (timesOut)
        s.backend.setConnectTimeoutMs(200);
    // Turning off StartTLS on the server keeps the handshake from ever completing.
    s.game.setStartTls(failure != Failure::NoHandshake);

    SessionLog events(&s.backend);
    s.backend.selectCharacter(7);
    switch (failure) {
    case Failure::ServerError:
        QVERIFY(s.waitForLogin(7));
        s.game.sendFrame(gm::error(text));
        break;
    case Failure::ServerCloses:
        QVERIFY(s.waitForLogin(7));
        s.game.closeLast();
        break;
    case Failure::NoCharacter:
        QVERIFY(s.waitForLogin(7));
        break;
    case Failure::MoveTooEarly:
        // Checked right after selectCharacter, so the step is taken before the socket connects.
        QVERIFY(s.backend.gameConnection()->socket()->state() != QAbstractSocket::ConnectedState);
        s.backend.move(1, 0);
        break;
    case Failure::NoHandshake:
    case Failure::CertificateRefused:
        break;
    }
    QTRY_COMPARE(s.failed.count(), 1);

    if (failure == Failure::CertificateRefused) {
        // The socket must be closed before its handshake errors are read.
        QTRY_COMPARE(
            s.backend.gameConnection()->socket()->state(), QAbstractSocket::UnconnectedState);
        text = s.backend.gameError();
        QVERIFY(!text.isEmpty());
        QVERIFY(text != QStringLiteral("Connection closed by server"));
        const QList<QSslError> errors = s.backend.gameConnection()->socket()->sslHandshakeErrors();
        QVERIFY(!errors.isEmpty());
        // The shown error must include the socket's text for the first certificate error.
        QVERIFY2(text.contains(errors.first().errorString()), qPrintable(text));
    }
    // Every failure row gives the same five signals: error cleared, connecting on, connecting off,
    // error set, failure.
    QCOMPARE(events.names(),
        (QList<QByteArray> { "gameErrorChanged", "connectingToGameChanged",
            "connectingToGameChanged", "gameErrorChanged", "gameConnectionFailed" }));
    QVERIFY(events.events.at(1).connecting);
    QVERIFY(!events.events.at(2).connecting);
    QCOMPARE(events.events.at(3).gameError, text);
    QCOMPARE(events.events.at(4).argument, text);
    QCOMPARE(s.backend.gameError(), text);
    QVERIFY(!s.backend.connectingToGame());
    QVERIFY(!s.connectTimer()->isActive());
    QCOMPARE(s.backend.gameConnection() != nullptr, connectionKept);
    // Exactly one session warning, the row's template filled with the final text.
    QCOMPARE(sessionWarnings(log), QStringList { logLine.arg(text) });

    if (timesOut) {
        // The abandoned link is closed, and a step afterwards goes nowhere.
        QTRY_COMPARE(s.game.lastSocket()->state(), QAbstractSocket::UnconnectedState);
        // Frames counted before the step, so any frame from it would show as a difference.
        const int frames = int(s.game.receivedFrames().size());
        s.backend.move(1, 0);
        // Still five: the step after a timeout emits no further signal.
        QCOMPARE(events.events.size(), 5);
        QCOMPARE(s.game.receivedFrames().size(), frames);
    }
    if (failure == Failure::CertificateRefused) {
        // The token never went out.
        QVERIFY(s.game.receivedFrames().isEmpty());
    }
    if (failure == Failure::MoveTooEarly) {
        // The attempt itself goes on; the early step never went out.
        QVERIFY(s.waitForLogin(7));
        QCOMPARE(s.game.receivedFrames().size(), 1);
    }
    if (characterStillOpens) {
        s.game.sendFrame(gm::character());
        QTRY_COMPARE(s.connected.count(), 1);
        QCOMPARE(s.backend.gameCharacter()->characterId(), 7);
        // Opening the game does not clear the error left by the earlier failure.
        QCOMPARE(s.backend.gameError(), text);
    } else {
        QCOMPARE(s.connected.count(), 0);
    }
}

void TestGameSession::secondCharacterMessage()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    QTRY_COMPARE(s.backend.chatMessages()->rowCount(), 1);

    // Replies are children of the network manager until deleted, so the count shows requests still
    // in flight.
    const auto pendingReplies
        = [&s] { return s.backend.networkManager()->findChildren<QNetworkReply *>().size(); };
    // Waits for the inbox reply to finish and go away, so a new request would raise the count
    // again.
    QTRY_COMPARE(pendingReplies(), 0);

    // The character again on the same link updates it in place: no second
    // game page, no second inbox, however often it comes.
    SessionLog events(&s.backend);
    gm::Character moved;
    moved.x = 99;
    QByteArray repeats;
    // 2000 identical character frames in one write, to catch any per-message side effect.
    for (int i = 0; i < 2000; ++i)
        repeats += TlsTestServer::frame(gm::character(moved));
    s.game.sendRaw(repeats);
    QTRY_COMPARE(s.backend.gameCharacter()->x(), 99);
    QCOMPARE(s.connected.count(), 1);
    // SessionLog recorded nothing: no connected, error or connecting signal came from the repeats.
    QVERIFY2(events.names().isEmpty(), events.names().join(' ').constData());
    // An inbox fetch would have made its request right away.
    QCOMPARE(pendingReplies(), 0);
    QCOMPARE(s.http.requestsFor("/api/chat/inbox").size(), 1);
    QCOMPARE(s.backend.chatMessages()->rowCount(), 1);
}

void TestGameSession::stepDuration()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    // 220 ms before any position frame sets a duration.
    QCOMPARE(s.backend.stepDurationMs(), 220);
    QSignalSpy changed(&s.backend, &ClientBackend::stepDurationMsChanged);

    // The duration sent in a position frame, the value expected to be stored, and the change
    // signals expected by then.
    struct Step {
        quint32 sent;
        int stored;
        int signalsSoFar;
    };
    // Outside 50 to 5000 ms the nearest bound is taken: no held key floods
    // the server, and none waits forever for its first step.
    const Step steps[]
        = { { 0, 220, 0 }, { 150, 150, 1 }, { 150, 150, 1 }, { 0, 220, 2 }, { 4294967295u, 220, 2 },
              { 90, 90, 3 }, { 2147483647u, 5000, 4 }, { 10, 50, 5 }, { 50, 50, 5 } };
    // Starts away from the character's current x, so the first position frame already changes it.
    int x = 100;
    for (const Step &step : steps) {
        // Each update moves the character, which tells that it was handled.
        ++x;
        s.game.sendFrame(gm::position(x, 5, step.sent));
        QTRY_COMPARE(s.backend.gameCharacter()->x(), x);
        QCOMPARE(s.backend.gameCharacter()->y(), 5);
        QCOMPARE(s.backend.stepDurationMs(), step.stored);
        QCOMPARE(changed.count(), step.signalsSoFar);
    }
}

void TestGameSession::otherPlayersFromMessages()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    OtherPlayersModel *players = s.backend.otherPlayers();

    // Each entry is id, name, x, y and class name; the second player uses id 7, the character
    // selected at login.
    s.game.sendFrame(gm::otherPlayers({ { 9, QStringLiteral("Cora"), 3, 4, QStringLiteral("orc") },
        { 7, QStringLiteral("Ayla"), 10, 20, {} } }));
    QTRY_COMPARE(players->rowCount(), 2);
    // Nothing is filtered, the player's own character included.
    QCOMPARE(players->data(players->index(1), OtherPlayersModel::CharacterIdRole).toInt(), 7);
    QCOMPARE(players->data(players->index(0), OtherPlayersModel::ClassNameRole).toString(),
        QStringLiteral("orc"));

    s.game.sendFrame(gm::otherPlayers({ { 9, QStringLiteral("Cora"), 2, 4, {} } }));
    QTRY_COMPARE(players->rowCount(), 1);
    // Cora moved from x 3 to 2, and a move toward lower x marks the player as facing left.
    QCOMPARE(players->data(players->index(0), OtherPlayersModel::FacingLeftRole).toBool(), true);

    // An empty list empties the model instead of being ignored.
    s.game.sendFrame(gm::otherPlayers({}));
    QTRY_COMPARE(players->rowCount(), 0);
}

void TestGameSession::portUsesLow16Bits()
{
    LogCapture log;
    Session s;
    QVERIFY(s.logIn(m_certificate));
    // For a server on port 40000 this sets 105536; the logged port must still be 40000, the low 16
    // bits.
    s.backend.setGamePort(int(s.game.port()) + 65536);
    QVERIFY(s.enterGame());
    QVERIFY(log.contains(QtInfoMsg,
        QStringLiteral("GameConnection: connecting to \"127.0.0.1\" : %1").arg(s.game.port())));
}

void TestGameSession::moveIsClamped()
{
    Session s;
    QVERIFY(s.logIn(m_certificate));
    QVERIFY(s.enterGame());
    // A step of more than one cell each way is cut to one, keeping the sign: 3 becomes 1, -7
    // becomes -1.
    s.backend.move(3, -7);
    // Frame one is the login; the move is frame two.
    QTRY_COMPARE(s.game.receivedFrames().size(), 2);
    tavra::ClientMessage message;
    // The frame holds one serialized tavra::ClientMessage, parsed here to read the move's dx and
    // dy.
    QVERIFY(message.ParseFromArray(
        s.game.receivedFrames().at(1).constData(), int(s.game.receivedFrames().at(1).size())));
    QVERIFY(message.has_move());
    QCOMPARE(message.move().dx(), 1);
    QCOMPARE(message.move().dy(), -1);
}

// Uses a QCoreApplication, as the tests need no GUI.
QTEST_GUILESS_MAIN(TestGameSession)
#include "tst_gamesession.moc"
