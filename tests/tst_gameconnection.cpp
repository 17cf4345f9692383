/*
 * Tests GameConnection over a real TLS link to a local TlsTestServer, and in some cases by feeding
 * bytes straight into processIncoming with no socket at all. Link bundles one server, one
 * connection and a spy on each signal. open() connects in development mode and waits for both ends
 * of the handshake. deliver() sends a sentinel error frame behind the bytes under test and waits
 * for it, so every signal those bytes cause has already fired. The cases cover the exact bytes of
 * sent frames, refused sends and connects, dispatch and validation of each message type, framing
 * across split reads, oversized length headers, recovery after unparsable frames, sharing of
 * unchanged map cells, and certificate verification. initTestCase must make the shared certificate
 * first.
 */
#include "net/gameconnection.h"

#include "gamemessages.h"
#include "logcapture.h"
#include "portholder.h"
#include "tlstestserver.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>

using Cells = QList<QList<quint32>>;
namespace gm = gamemessages;

namespace {

// Every link connects to IPv4 loopback; certificateVerification also uses this as the host for
// rows where the host name is not expected to match the certificate.
const QString kLoopback = QStringLiteral("127.0.0.1");
// Sent behind the bytes under test: once it is dispatched, everything before
// it has been read and dispatched too.
const QString kSentinel = QStringLiteral("end of test bytes");
// Largest payload accepted, 1 MiB: largestFrameIsAccepted builds a payload of exactly this size,
// and oversizedFrameClosesTheLink announces one byte more.
constexpr quint32 kLimit = 1024 * 1024;

// Builds only the 4-byte big-endian length prefix, with no payload, so a test can announce a
// length the connection must refuse; for example header(1048577) yields the bytes 00 10 00 01.
QByteArray header(quint32 length)
{
    char bytes[4];
    qToBigEndian(length, bytes);
    return QByteArray(bytes, 4);
}

// One game connection, a test server for it and a spy on every signal.
class Link {
public:
    // Members are built in declaration order, so the server and the connection exist before the
    // spies attach; each spy records from the moment the Link is made.
    TlsTestServer server;
    GameConnection connection;
    QSignalSpy connected { &connection, &GameConnection::connected };
    QSignalSpy disconnected { &connection, &GameConnection::disconnected };
    QSignalSpy character { &connection, &GameConnection::characterReceived };
    QSignalSpy mapChunk { &connection, &GameConnection::mapChunkReceived };
    QSignalSpy position { &connection, &GameConnection::positionReceived };
    QSignalSpy otherPlayers { &connection, &GameConnection::otherPlayersReceived };
    QSignalSpy chat { &connection, &GameConnection::chatMessageReceived };
    QSignalSpy error { &connection, &GameConnection::errorReceived };
    QSignalSpy connectionError { &connection, &GameConnection::connectionError };

    // The constructor cannot fail, so the listen result is kept and open() reports it instead.
    explicit Link(const TestCertificate &certificate) { m_listening = server.start(certificate); }

    // Connects in development mode and waits for both ends of the handshake.
    bool open()
    {
        if (!m_listening)
            return false;
        // Development mode lets the self-signed test certificate through the handshake.
        connection.setAcceptUnverifiedCertificates(true);
        connection.connectToServer(kLoopback, server.port());
        // Both ends must agree: connected on the client alone does not yet mean the server side
        // sees an encrypted socket, and a send before that could be lost; qWaitFor returns false
        // on timeout.
        return QTest::qWaitFor([&] { return connected.count() == 1 && server.lastIsEncrypted(); });
    }

    // Sends bytes followed by the sentinel and waits until the sentinel is in.
    bool deliver(const QByteArray &bytes, int chunkSize = 0)
    {
        // The sentinel goes in the same write, behind the bytes, so it can only be dispatched
        // after them.
        const QByteArray all = bytes + TlsTestServer::frame(gm::error(kSentinel));
        if (chunkSize > 0)
            server.sendInChunks(all, chunkSize);
        else
            server.sendRaw(all);
        // Only the last error counts, so error signals caused by the bytes under test, such as
        // "Invalid server message", do not end the wait early.
        if (!QTest::qWaitFor([&] {
                return !error.isEmpty() && error.constLast().at(0).toString() == kSentinel;
            }))
            return false;
        // Drops the sentinel so callers see only the errors their own bytes caused.
        error.removeLast();
        return true;
    }

    // Keyed by signal name as a QByteArray, matching the "signal" column of dispatchTable, so that
    // test can require one spy to fire once and every other spy to stay silent.
    QMap<QByteArray, QSignalSpy *> messageSpies()
    {
        return { { "characterReceived", &character }, { "mapChunkReceived", &mapChunk },
            { "positionReceived", &position }, { "otherPlayersReceived", &otherPlayers },
            { "chatMessageReceived", &chat }, { "errorReceived", &error } };
    }

private:
    // False when server.start failed; open() then returns false at once instead of waiting out a
    // timeout.
    bool m_listening = false;
};

} // namespace

class TestGameConnection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // Sending
    void framesAreByteExact_data();
    void framesAreByteExact();
    void sendWithoutLinkIsNotConnected_data();
    void sendWithoutLinkIsNotConnected();
    void secondConnectIsRefused();
    void refusedConnectionIsReported();

    // Receiving
    void dispatchTable_data();
    void dispatchTable();
    void splitFramesOverTheLink_data();
    void splitFramesOverTheLink();
    void frameCompletesOnItsLastByte();
    void severalFramesInOneRead();
    void unchangedCellsAreHandedOnShared_data();
    void unchangedCellsAreHandedOnShared();
    void largestFrameIsAccepted();
    void oversizedFrameClosesTheLink_data();
    void oversizedFrameClosesTheLink();
    void badFrameThenGoodFrame_data();
    void badFrameThenGoodFrame();
    void serverCloseIsDisconnected();

    // Handshake
    void certificateVerification_data();
    void certificateVerification();
    void handshakeThatNeverCompletes();

private:
    // Made once in initTestCase and shared by most tests; certificateVerification reuses it for
    // one name and makes fresh certificates for the others.
    TestCertificate m_certificate;
};

void TestGameConnection::initTestCase()
{
    // Creation relies on an external tool; if it fails, every later test would fail for that
    // reason alone, so the check stops the run here.
    m_certificate = TestCertificate::create();
    QVERIFY2(m_certificate.isValid(), "the openssl tool could not make a test certificate");
    // Without a loaded TLS backend no handshake could complete.
    QVERIFY(QSslSocket::supportsSsl());
}

void TestGameConnection::framesAreByteExact_data()
{
    QTest::addColumn<QString>("token"); // empty: a move
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QByteArray>("bytes");

    // Each expected byte string is the 4-byte length prefix followed by the payload; a and b are
    // the move coordinates, or for a login the second argument of sendLogin.
    QTest::addRow("move 1,0") << QString() << 1 << 0 << QByteArray::fromHex("00000004 12020801");
    QTest::addRow("move 5,-3 clamped")
        << QString() << 5 << -3 << QByteArray::fromHex("0000000f 120d 0801 10ffffffffffffffffff01");
    // A move of 0,0 still produces a frame, just one with a shorter payload.
    QTest::addRow("move 0,0 still sent")
        << QString() << 0 << 0 << QByteArray::fromHex("00000002 1200");
    QTest::addRow("move -9,9 clamped")
        << QString() << -9 << 9 << QByteArray::fromHex("0000000f 120d 08ffffffffffffffffff01 1001");
    QTest::addRow("login") << QStringLiteral("tok") << 7 << 0
                           << QByteArray::fromHex("00000009 0a07 0a03746f6b 1007");
    QTest::addRow("login with a non-ASCII token") << QStringLiteral(
        "t\u00f6k") << 300 << 0 << QByteArray::fromHex("0000000b 0a09 0a0474c3b66b 10ac02");
}

void TestGameConnection::framesAreByteExact()
{
    QFETCH(QString, token);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QByteArray, bytes);

    Link link(m_certificate);
    QVERIFY(link.open());
    if (token.isEmpty())
        link.connection.sendMove(a, b);
    else
        link.connection.sendLogin(token, a);
    // Bytes arrive asynchronously, so the test first waits for the full count and only then
    // compares; hex with spaces shows where two strings part in a failure message.
    QTRY_COMPARE(link.server.receivedBytes().size(), bytes.size());
    QCOMPARE(link.server.receivedBytes().toHex(' '), bytes.toHex(' '));
    // A well-formed send raises no errorReceived.
    QVERIFY(link.error.isEmpty());
}

void TestGameConnection::sendWithoutLinkIsNotConnected_data()
{
    // Three stages in which no TLS link is up: never connected, still connecting, and closed by
    // the server.
    QTest::addColumn<QString>("stage");
    QTest::addRow("before connecting") << QStringLiteral("idle");
    QTest::addRow("while the socket connects") << QStringLiteral("connecting");
    QTest::addRow("after the server closed") << QStringLiteral("closed");
}

void TestGameConnection::sendWithoutLinkIsNotConnected()
{
    QFETCH(QString, stage);
    Link link(m_certificate);
    if (stage == "connecting") {
        link.connection.setAcceptUnverifiedCertificates(true);
        link.connection.connectToServer(kLoopback, link.server.port());
        // connectToServer returns before the socket is connected, so the state is checked right
        // after the call.
        QVERIFY(link.connection.socket()->state() != QAbstractSocket::ConnectedState);
    } else if (stage == "closed") {
        QVERIFY(link.open());
        link.server.closeLast();
        // The close must be seen by the client before the sends, or they could still go out.
        QTRY_COMPARE(link.disconnected.count(), 1);
    }

    // Each refused send reports "Not connected" once, through errorReceived rather than
    // connectionError, and nothing is buffered.
    link.connection.sendMove(1, 0);
    link.connection.sendLogin(QStringLiteral("tok"), 7);
    QCOMPARE(link.error.count(), 2);
    QCOMPARE(link.error.at(0).at(0).toString(), QStringLiteral("Not connected"));
    QCOMPARE(link.error.at(1).at(0).toString(), QStringLiteral("Not connected"));
    QVERIFY(link.connectionError.isEmpty());

    // While connecting, the refused sends do not cancel the attempt; once it completes, the move
    // sent afterwards is the only frame the server ever receives.
    if (stage == "connecting") {
        // The attempt itself goes on, and nothing was queued for the server.
        QTRY_COMPARE(link.connected.count(), 1);
        QTRY_VERIFY(link.server.lastIsEncrypted());
        link.connection.sendMove(0, 1);
        QTRY_COMPARE(link.server.receivedFrames().size(), 1);
        QCOMPARE(link.server.receivedFrames().at(0).toHex(), QByteArray("12021001"));
    }
    // One frame in the connecting stage, none in the others: the refused sends never reach the
    // server later.
    QCOMPARE(link.server.receivedFrames().size(), stage == "connecting" ? 1 : 0);
}

void TestGameConnection::secondConnectIsRefused()
{
    LogCapture log;
    Link link(m_certificate);
    link.connection.setAcceptUnverifiedCertificates(true);
    link.connection.connectToServer(kLoopback, link.server.port());
    // A second call while the first attempt is still in progress is refused at once; the count is
    // checked without waiting, so the report is synchronous.
    link.connection.connectToServer(kLoopback, link.server.port());

    QCOMPARE(link.connectionError.count(), 1);
    QCOMPARE(link.connectionError.at(0).at(0).toString(),
        QStringLiteral("Already connected or connecting"));
    QTRY_COMPARE(link.connected.count(), 1);
    // The refused call opened no second connection on the server.
    QCOMPARE(link.server.connectionCount(), 1);

    // Once up, a further connect leaves the link alone.
    link.connection.connectToServer(kLoopback, link.server.port());
    QCOMPARE(link.connectionError.count(), 2);
    QTRY_VERIFY(link.server.lastIsEncrypted());
    link.connection.sendMove(1, 1);
    QTRY_COMPARE(link.server.receivedFrames().size(), 1);
    QCOMPARE(link.disconnected.count(), 0);

    const QString port = QString::number(link.server.port());
    // Exactly one "connecting" info line shows that refused calls log no attempt of their own;
    // each of the two refusals logs one warning.
    QCOMPARE(log.texts(QtInfoMsg).filter(QStringLiteral("GameConnection:")),
        QStringList { QStringLiteral("GameConnection: connecting to \"127.0.0.1\" : ") + port });
    QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("Already")),
        QStringList(2, QStringLiteral("GameConnection: \"Already connected or connecting\"")));
}

void TestGameConnection::refusedConnectionIsReported()
{
    // A port held with no server on it refuses the connection.
    PortHolder held;
    // The held port has nothing listening on it, so a connection to it is refused rather than left
    // to time out.
    QVERIFY(held.isHeld());
    const quint16 port = held.port();

    LogCapture log;
    GameConnection connection;
    QSignalSpy connectionError(&connection, &GameConnection::connectionError);
    QSignalSpy connected(&connection, &GameConnection::connected);
    connection.connectToServer(kLoopback, port);
    // The refusal arrives asynchronously, as a single connectionError.
    QTRY_COMPARE(connectionError.count(), 1);

    const QString text = connectionError.at(0).at(0).toString();
    // The reported text is the socket's own errorString, unchanged.
    QCOMPARE(text, connection.socket()->errorString());
    QVERIFY(!text.isEmpty());
    QCOMPARE(connected.count(), 0);
    // The warning carries both that text and the name of the socket error code.
    QVERIFY(log.contains(QtWarningMsg,
        QStringLiteral("GameConnection: connection error: \"%1\" (code "
                       "QAbstractSocket::ConnectionRefusedError )")
            .arg(text)));
}

void TestGameConnection::dispatchTable_data()
{
    // Each row's payload is framed and delivered over the link; "signal" names the one spy that
    // must fire exactly once with "arguments", and an empty name means no message spy fires at
    // all.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal"); // empty: nothing is emitted
    QTest::addColumn<QVariantList>("arguments");

    // A default Character; the first row lists the values the signal carries for it, in signal
    // argument order.
    gm::Character c;
    QTest::addRow("character") << gm::character(c) << QByteArray("characterReceived")
                               << QVariantList { 7, QStringLiteral("Ayla"),
                                      QStringLiteral("knight"), 2, 10, 20, 3, 1500, 90, 40, 11, 12,
                                      13, 400, 300 };
    // The same object is changed and reused: a base speed above 2^31 arrives as the int with the
    // same bits, int(3000000000u) = -1294967296.
    c.baseSpeed = 3000000000u;
    c.x = -5;
    c.name = QStringLiteral("\u00c5sa");
    QTest::addRow("character with base_speed above 2^31")
        << gm::character(c) << QByteArray("characterReceived")
        << QVariantList { 7, QStringLiteral("\u00c5sa"), QStringLiteral("knight"), 2, -5, 20, 3,
               1500, 90, 40, 11, 12, 13, 400, int(3000000000u) };
    QTest::addRow("error") << gm::error(QStringLiteral("Invalid token"))
                           << QByteArray("errorReceived")
                           << QVariantList { QStringLiteral("Invalid token") };
    QTest::addRow("error with empty message")
        << gm::error(QString()) << QByteArray("errorReceived") << QVariantList { QString() };

    // Four cells for a 2 by 2 chunk, one of them empty and one holding the largest quint32, in
    // row-major order.
    const Cells fourCells { { 4, 17, 9 }, {}, { 0xFFFFFFFFu }, { 1 } };
    QTest::addRow("map chunk") << gm::mapChunk(-3, 8, 2, 2, fourCells)
                               << QByteArray("mapChunkReceived")
                               << QVariantList { -3, 8, 2, 2, QVariant::fromValue(fourCells) };
    // A chunk no view can lay out is refused like an unparsable frame.
    const QVariantList invalid { QStringLiteral("Invalid server message") };
    // 3 by 2 needs 6 cells, but only 4 are given, so the chunk is refused.
    QTest::addRow("map chunk with fewer cells than width*height")
        << gm::mapChunk(-3, 8, 3, 2, fourCells) << QByteArray("errorReceived") << invalid;
    QTest::addRow("map chunk with negative size and no cells")
        << gm::mapChunk(0, 0, -1, 0, {}) << QByteArray("errorReceived") << invalid;
    // 2 times 2147483647 does not fit in an int; the chunk must still be refused, not mistaken for
    // a size matching the four cells.
    QTest::addRow("map chunk 2 wide and 2^31 - 1 high")
        << gm::mapChunk(0, 0, 2, 2147483647, fourCells) << QByteArray("errorReceived") << invalid;
    // Width 257 is refused even with exactly 257 cells, while the next row shows 256 by 1 is
    // accepted.
    QTest::addRow("map chunk wider than 256")
        << gm::mapChunk(0, 0, 257, 1, Cells(257)) << QByteArray("errorReceived") << invalid;
    QTest::addRow("map chunk of 256 x 1")
        << gm::mapChunk(0, 0, 256, 1, Cells(256)) << QByteArray("mapChunkReceived")
        << QVariantList { 0, 0, 256, 1, QVariant::fromValue(Cells(256)) };

    // Names and lines longer than a screen shows are cut, never a surrogate
    // pair in two.
    gm::Character longName;
    // 63 letters and then an emoji that takes two UTF-16 units: a cut at 64 units would split the
    // pair, so only the 63 letters remain; the 100-letter class name is cut to exactly 64.
    longName.name = QString(63, QLatin1Char('n')) + QStringLiteral("😀") + QStringLiteral("tail");
    longName.className = QString(100, QLatin1Char('c'));
    QTest::addRow("character with names too long")
        << gm::character(longName) << QByteArray("characterReceived")
        << QVariantList { 7, QString(63, QLatin1Char('n')), QString(64, QLatin1Char('c')), 2, 10,
               20, 3, 1500, 90, 40, 11, 12, 13, 400, 300 };
    // The expected values show the chat caps: channel 32, sender 64 and text 2000 characters.
    QTest::addRow("chat line too long")
        << gm::chat(QString(40, QLatin1Char('g')), QString(70, QLatin1Char('s')),
               QString(2100, QLatin1Char('t')), QStringLiteral("2024-03-02T14:05:09Z"))
        << QByteArray("chatMessageReceived")
        << QVariantList { QString(32, QLatin1Char('g')), QString(64, QLatin1Char('s')),
               QString(2000, QLatin1Char('t')), QStringLiteral("2024-03-02T14:05:09Z") };

    QTest::addRow("position") << gm::position(4, -2, 150) << QByteArray("positionReceived")
                              << QVariantList { 4, -2, 150 };
    QTest::addRow("position with step 0")
        << gm::position(0, 0, 0) << QByteArray("positionReceived") << QVariantList { 0, 0, 0 };
    // The step is passed on as the int with the same 32 bits: 2^32-1 arrives as -1 and 2^31 as the
    // smallest int.
    QTest::addRow("position with step 2^32-1")
        << gm::position(1, 2, 4294967295u) << QByteArray("positionReceived")
        << QVariantList { 1, 2, -1 };
    QTest::addRow("position with step 2^31")
        << gm::position(1, 2, 2147483648u) << QByteArray("positionReceived")
        << QVariantList { 1, 2, std::numeric_limits<int>::min() };

    // The other players arrive as parallel lists of ids, names, x, y and class names, one entry
    // per player in received order; a missing class name stays an empty string.
    QTest::addRow("two other players")
        << gm::otherPlayers({ { 5, QStringLiteral("Bram"), 3, 4, QStringLiteral("orc") },
               { 6, QStringLiteral("Cora"), -1, 0, QString() } })
        << QByteArray("otherPlayersReceived")
        << QVariantList { QVariant::fromValue(QList<int> { 5, 6 }),
               QStringList { QStringLiteral("Bram"), QStringLiteral("Cora") },
               QVariant::fromValue(QList<int> { 3, -1 }), QVariant::fromValue(QList<int> { 4, 0 }),
               QStringList { QStringLiteral("orc"), QString() } };
    // An empty list is still a message and emits the signal with five empty lists.
    QTest::addRow("no other players") << gm::otherPlayers({}) << QByteArray("otherPlayersReceived")
                                      << QVariantList { QVariant::fromValue(QList<int>()),
                                             QStringList(), QVariant::fromValue(QList<int>()),
                                             QVariant::fromValue(QList<int>()), QStringList() };

    QTest::addRow("chat") << gm::chat(QStringLiteral("global"), QStringLiteral("Bram"),
        QStringLiteral("gr\u00fc\u00df dich"), QStringLiteral("2024-03-02T14:05:09Z"))
                          << QByteArray("chatMessageReceived")
                          << QVariantList { QStringLiteral("global"), QStringLiteral("Bram"),
                                 QStringLiteral("gr\u00fc\u00df dich"),
                                 QStringLiteral("2024-03-02T14:05:09Z") };

    // An empty payload emits nothing and is no error, since the error spy must be empty once the
    // sentinel is removed.
    QTest::addRow("empty frame") << QByteArray() << QByteArray() << QVariantList();
    // Field 99, varint 1: parses, but no member of the oneof is set.
    QTest::addRow("unknown field only")
        << QByteArray::fromHex("980601") << QByteArray() << QVariantList();
}

void TestGameConnection::dispatchTable()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);

    Link link(m_certificate);
    QVERIFY(link.open());
    QVERIFY(link.deliver(TlsTestServer::frame(payload)));

    const auto spies = link.messageSpies();
    // Every spy is checked, so a wrong signal or a second emission fails with that signal's name.
    for (auto it = spies.cbegin(); it != spies.cend(); ++it)
        QVERIFY2(it.value()->count() == (it.key() == signal ? 1 : 0), it.key().constData());
    if (!signal.isEmpty())
        QCOMPARE(spies.value(signal)->at(0), arguments);
    // No row, valid or refused, closes the link.
    QCOMPARE(link.disconnected.count(), 0);
}

void TestGameConnection::splitFramesOverTheLink_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addRow("one byte at a time") << 1;
    QTest::addRow("three bytes at a time") << 3;
    // These sizes cut payloads and 4-byte headers at different points in different writes.
    QTest::addRow("headers cut across writes") << 6;
}

void TestGameConnection::splitFramesOverTheLink()
{
    QFETCH(int, chunkSize);
    Link link(m_certificate);
    QVERIFY(link.open());
    // An empty frame sits between the others, so a zero-length payload must not stall reading of
    // the frames after it.
    const QByteArray bytes = TlsTestServer::frame(gm::position(1, 2, 150))
        + TlsTestServer::frame(QByteArray())
        + TlsTestServer::frame(gm::chat(
            QStringLiteral("local"), QStringLiteral("Bram"), QStringLiteral("hi"), QString()))
        + TlsTestServer::frame(gm::position(3, 4, 0));
    QVERIFY(link.deliver(bytes, chunkSize));

    QCOMPARE(link.position.count(), 2);
    QCOMPARE(link.position.at(0), (QVariantList { 1, 2, 150 }));
    QCOMPARE(link.position.at(1), (QVariantList { 3, 4, 0 }));
    QCOMPARE(link.chat.count(), 1);
    QCOMPARE(link.chat.at(0).at(2).toString(), QStringLiteral("hi"));
    QVERIFY(link.error.isEmpty());
}

void TestGameConnection::frameCompletesOnItsLastByte()
{
    // No Link here: the connection has no socket up, and processIncoming alone drives the parser.
    GameConnection connection;
    QSignalSpy position(&connection, &GameConnection::positionReceived);
    QSignalSpy chat(&connection, &GameConnection::chatMessageReceived);
    QSignalSpy error(&connection, &GameConnection::errorReceived);

    const QByteArray first = TlsTestServer::frame(gm::position(1, 2, 150));
    const QByteArray second = TlsTestServer::frame(
        gm::chat(QStringLiteral("local"), QStringLiteral("Bram"), QStringLiteral("hi"), {}));
    const QByteArray bytes = first + second;
    for (int i = 0; i < bytes.size(); ++i) {
        connection.processIncoming(bytes.mid(i, 1));
        // The position signal fires on exactly the last byte of the first frame: with a first
        // frame of N bytes, the count is 0 after index N-2 and 1 from index N-1 on.
        QCOMPARE(position.count(), i + 1 >= first.size() ? 1 : 0);
        // The chat signal fires only when the final byte of the whole stream is in.
        QCOMPARE(chat.count(), i + 1 == bytes.size() ? 1 : 0);
    }
    QCOMPARE(position.at(0), (QVariantList { 1, 2, 150 }));
    QVERIFY(error.isEmpty());
}

void TestGameConnection::severalFramesInOneRead()
{
    // Order of all message signals across one read.
    Link link(m_certificate);
    QStringList order;
    // Each lambda records only the argument it needs; the connection is the context, so the
    // lambdas go when it does.
    QObject::connect(&link.connection, &GameConnection::positionReceived, &link.connection,
        [&](int x) { order << QStringLiteral("position %1").arg(x); });
    QObject::connect(&link.connection, &GameConnection::chatMessageReceived, &link.connection,
        [&](const QString &, const QString &, const QString &text) {
            order << QStringLiteral("chat ") + text;
        });
    QObject::connect(&link.connection, &GameConnection::errorReceived, &link.connection,
        [&](const QString &text) { order << QStringLiteral("error ") + text; });

    const QByteArray bytes = TlsTestServer::frame(gm::position(1, 0, 0))
        + TlsTestServer::frame(gm::chat({}, {}, QStringLiteral("a"), {}))
        + TlsTestServer::frame(gm::error(QStringLiteral("b")))
        + TlsTestServer::frame(gm::position(2, 0, 0));

    // Straight into the receive path: all four are dispatched within the call.
    link.connection.processIncoming(bytes);
    const QStringList expected { QStringLiteral("position 1"), QStringLiteral("chat a"),
        QStringLiteral("error b"), QStringLiteral("position 2") };
    QCOMPARE(order, expected);

    // And over the link, in one write.
    order.clear();
    // The link is opened only after the direct call, which shows processIncoming dispatches
    // without a connection.
    QVERIFY(link.open());
    QVERIFY(link.deliver(bytes));
    // The sentinel comes last, after the same four messages in the same order.
    QCOMPARE(order, expected + QStringList { QStringLiteral("error ") + kSentinel });
}

void TestGameConnection::unchangedCellsAreHandedOnShared_data()
{
    QTest::addColumn<QRect>("before"); // origin and size of the first chunk
    QTest::addColumn<QRect>("after"); // and of the next
    QTest::addColumn<QPoint>("changed"); // a world cell whose stack differs in the next

    QTest::addRow("same window, one cell changed")
        << QRect(10, 20, 4, 3) << QRect(10, 20, 4, 3) << QPoint(12, 21);
    QTest::addRow("a step east") << QRect(10, 20, 4, 3) << QRect(11, 20, 4, 3) << QPoint(13, 22);
    QTest::addRow("a step north-west")
        << QRect(10, 20, 4, 3) << QRect(9, 19, 4, 3) << QPoint(10, 20);
    QTest::addRow("a larger window over the old one")
        << QRect(10, 20, 4, 3) << QRect(9, 19, 6, 5) << QPoint(11, 21);
    QTest::addRow("a jump: nothing in common")
        << QRect(10, 20, 4, 3) << QRect(100, 20, 4, 3) << QPoint(101, 21);
    // By its corners: left plus width would pass the end of the int range.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // The second chunk lies at the low end, with no overlap, so no cell may be shared.
    QTest::addRow("from the high end of the int range to the low")
        << QRect(QPoint(kMax - 3, 0), QPoint(kMax, 2)) << QRect(kMin, 0, 4, 3) << QPoint(kMin, 0);
    // One step east up to the largest int: columns kMax-3 to kMax-1 overlap.
    QTest::addRow("a step east onto the high end")
        << QRect(QPoint(kMax - 4, 0), QPoint(kMax - 1, 2))
        << QRect(QPoint(kMax - 3, 0), QPoint(kMax, 2)) << QPoint(kMax, 1);
}

// The one comparison of a chunk with the one before: a cell whose stack did
// not change is the old cell's list, shared, and the map view redraws
// exactly the cells that are not.
void TestGameConnection::unchangedCellsAreHandedOnShared()
{
    QFETCH(QRect, before);
    QFETCH(QRect, after);
    QFETCH(QPoint, changed);

    // Each world cell's stack is made of its coordinates, so it is the same
    // in both chunks wherever they overlap.
    const auto stack = [](qint64 x, qint64 y) {
        // Coordinates come in as qint64 so cells near the int limits are computed without
        // overflow; only the stored ids are cut to 32 bits.
        return QList<quint32> { quint32(x), quint32(y), 7 };
    };
    // Builds cells row by row, left to right; when differs is given, the cell at that world
    // coordinate gets an extra id 8, so its stack no longer equals the first chunk's.
    const auto cellsOf = [&](const QRect &window, const QPoint *differs) {
        Cells cells;
        for (int row = 0; row < window.height(); ++row) {
            for (int column = 0; column < window.width(); ++column) {
                // Computed in 64 bits: at the top of the int range, x plus column would overflow
                // an int.
                const qint64 x = qint64(window.x()) + column;
                const qint64 y = qint64(window.y()) + row;
                QList<quint32> ids = stack(x, y);
                if (differs && x == differs->x() && y == differs->y())
                    ids.append(8);
                cells.append(ids);
            }
        }
        return cells;
    };

    Link link(m_certificate);
    // Both chunks go straight into processIncoming; the Link is only needed for its spies.
    link.connection.processIncoming(TlsTestServer::frame(gm::mapChunk(
        before.x(), before.y(), before.width(), before.height(), cellsOf(before, nullptr))));
    link.connection.processIncoming(TlsTestServer::frame(gm::mapChunk(
        after.x(), after.y(), after.width(), after.height(), cellsOf(after, &changed))));
    QCOMPARE(link.mapChunk.count(), 2);
    QVERIFY(link.error.isEmpty());
    // Argument 4 of mapChunkReceived is the cell list.
    const Cells first = link.mapChunk.at(0).at(4).value<Cells>();
    const Cells next = link.mapChunk.at(1).at(4).value<Cells>();
    // By value the second chunk is exactly what was sent; only the storage sharing differs.
    QCOMPARE(next, cellsOf(after, &changed));

    for (int row = 0; row < after.height(); ++row) {
        for (int column = 0; column < after.width(); ++column) {
            const qint64 x = qint64(after.x()) + column;
            const qint64 y = qint64(after.y()) + row;
            const QList<quint32> &cell = next.at(row * after.width() + column);
            // The same world cell's place in the first chunk; either value may be negative or past
            // its end.
            const qint64 oldColumn = x - before.x();
            const qint64 oldRow = y - before.y();
            const bool inBefore = oldColumn >= 0 && oldColumn < before.width() && oldRow >= 0
                && oldRow < before.height();
            const bool same = inBefore && QPoint(int(x), int(y)) != changed;
            // Shared means the same underlying storage, compared by data pointer; every stack
            // holds at least three ids, so an empty list's pointer never comes into it.
            const bool isShared = inBefore
                && cell.constData() == first.at(oldRow * before.width() + oldColumn).constData();
            // Both directions are required: every unchanged overlapping cell is shared, and the
            // changed cell or any cell new to the window is not.
            QVERIFY2(isShared == same, qPrintable(QStringLiteral("cell %1, %2").arg(x).arg(y)));
        }
    }
}

void TestGameConnection::largestFrameIsAccepted()
{
    // A chat line whose encoded message is exactly at the limit.
    QByteArray payload;
    QString text;
    // The encoded size does not grow exactly one byte per character, because the protobuf length
    // prefixes change size, so the text is grown until the payload reaches the limit.
    for (int n = int(kLimit) - 64; n < int(kLimit); ++n) {
        text = QString(n, QLatin1Char('x'));
        payload = gm::chat(QStringLiteral("local"), QStringLiteral("Bram"), text, {});
        if (payload.size() >= qsizetype(kLimit))
            break;
    }
    // The loop may have stepped past the limit; this asserts it landed exactly on it.
    QCOMPARE(payload.size(), qsizetype(kLimit));

    Link link(m_certificate);
    QVERIFY(link.open());
    QVERIFY(link.deliver(TlsTestServer::frame(payload)));
    QCOMPARE(link.chat.count(), 1);
    // Accepted, and the line cut to what a screen can show.
    QCOMPARE(link.chat.at(0).at(2).toString(), text.left(2000));
    QVERIFY(link.error.isEmpty());
    QCOMPARE(link.disconnected.count(), 0);
}

void TestGameConnection::oversizedFrameClosesTheLink_data()
{
    QTest::addColumn<quint32>("length");
    // Just above the limit, then two lengths with the high bit set, which would be negative if
    // read as a signed 32-bit value.
    QTest::addRow("1 MiB + 1") << kLimit + 1;
    QTest::addRow("2^31") << 0x80000000u;
    QTest::addRow("2^32 - 1") << 0xFFFFFFFFu;
}

void TestGameConnection::oversizedFrameClosesTheLink()
{
    QFETCH(quint32, length);
    Link link(m_certificate);
    QVERIFY(link.open());

    // A valid frame before the oversized header is still delivered; the one
    // right behind it never is.
    const QByteArray good = TlsTestServer::frame(gm::position(1, 1, 0));
    // All in one write: a valid frame, the oversized header with no payload, then another valid
    // frame.
    link.server.sendRaw(good + header(length) + good);
    // The connection closes the link itself, seen as a disconnect.
    QTRY_COMPARE(link.disconnected.count(), 1);

    QVERIFY(!link.error.isEmpty());
    // More than one "Message too large" may be reported, but nothing else.
    for (const QList<QVariant> &args : std::as_const(link.error))
        QCOMPARE(args.at(0).toString(), QStringLiteral("Message too large"));
    QCOMPARE(link.position.count(), 1);
    // A closing caused by the connection itself is not reported as a connectionError.
    QCOMPARE(link.connectionError.count(), 0);

    // The stuck header keeps every later frame from being dispatched.
    link.error.clear();
    link.connection.processIncoming(good);
    QCOMPARE(link.error.count(), 1);
    QCOMPARE(link.error.at(0).at(0).toString(), QStringLiteral("Message too large"));
    QCOMPARE(link.position.count(), 1);
}

void TestGameConnection::badFrameThenGoodFrame_data()
{
    QTest::addColumn<QByteArray>("bad");
    // Each payload fails to parse in a different way; all are framed correctly, so only the
    // payload is at fault.
    QTest::addRow("truncated varint") << QByteArray::fromHex("22ffff");
    QTest::addRow("length beyond the payload") << QByteArray::fromHex("220a0801");
    QTest::addRow("invalid UTF-8 in a chat text") << QByteArray::fromHex("3204 1a02c328");
    QTest::addRow("end-group tag") << QByteArray::fromHex("0c");
}

void TestGameConnection::badFrameThenGoodFrame()
{
    QFETCH(QByteArray, bad);
    LogCapture log;
    Link link(m_certificate);
    QVERIFY(link.open());
    QStringList order;
    QObject::connect(&link.connection, &GameConnection::positionReceived, &link.connection,
        [&](int x) { order << QStringLiteral("position %1").arg(x); });
    QObject::connect(&link.connection, &GameConnection::errorReceived, &link.connection,
        [&](const QString &text) { order << text; });

    // The bad frame, then a good one, then the sentinel from deliver.
    QVERIFY(link.deliver(TlsTestServer::frame(bad) + TlsTestServer::frame(gm::position(9, 0, 0))));
    // The error for the bad frame is reported in place, and reading continues with the next frame.
    QCOMPARE(order,
        (QStringList {
            QStringLiteral("Invalid server message"), QStringLiteral("position 9"), kSentinel }));
    // One warning per bad frame, stating the payload's size without the 4-byte header; the
    // truncated varint row, for example, gives "size 3".
    QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("invalid server message")),
        QStringList { QStringLiteral("GameConnection: invalid server message (parse "
                                     "failed), size %1")
                          .arg(bad.size()) });
    // An unparsable frame does not close the link.
    QCOMPARE(link.disconnected.count(), 0);
}

void TestGameConnection::serverCloseIsDisconnected()
{
    Link link(m_certificate);
    QVERIFY(link.open());
    link.server.closeLast();
    QTRY_COMPARE(link.disconnected.count(), 1);
    // A clean close from the server is only a disconnect, with no error of either kind.
    QCOMPARE(link.connectionError.count(), 0);
    QCOMPARE(link.error.count(), 0);
}

void TestGameConnection::certificateVerification_data()
{
    QTest::addColumn<bool>("development");
    QTest::addColumn<QString>("certificateName");
    QTest::addColumn<bool>("trusted"); // the client trusts the certificate as its own CA
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("expectedError"); // QSslError::NoError: the handshake completes

    const QString localhost = QStringLiteral("localhost");
    const QString other = QStringLiteral("tavra.test");
    // Rows naming `other` use the certificate from initTestCase; the others get a fresh
    // certificate made for localhost.
    QTest::addRow("self-signed refused")
        << false << other << false << kLoopback << int(QSslError::SelfSignedCertificate);
    QTest::addRow("trusted but for another name refused")
        << false << other << true << localhost << int(QSslError::HostNameMismatch);
    QTest::addRow("trusted and matching accepted")
        << false << localhost << true << localhost << int(QSslError::NoError);
    QTest::addRow("development: self-signed accepted")
        << true << other << false << kLoopback << int(QSslError::NoError);
    QTest::addRow("development: trusted, no warning")
        << true << localhost << true << localhost << int(QSslError::NoError);
}

void TestGameConnection::certificateVerification()
{
    QFETCH(bool, development);
    QFETCH(QString, certificateName);
    QFETCH(bool, trusted);
    QFETCH(QString, host);
    QFETCH(int, expectedError);

    // Only the `other` name reuses the shared certificate; any other name gets a new one created
    // for it.
    const TestCertificate certificate = certificateName == QStringLiteral("tavra.test")
        ? m_certificate
        : TestCertificate::create(certificateName);
    QVERIFY(certificate.isValid());

    LogCapture log;
    Link link(certificate);
    // Trusting means the client's CA list is set to exactly this certificate, before the
    // connection starts.
    if (trusted) {
        QSslConfiguration config = link.connection.socket()->sslConfiguration();
        config.setCaCertificates({ certificate.certificate });
        link.connection.socket()->setSslConfiguration(config);
    }
    link.connection.setAcceptUnverifiedCertificates(development);
    link.connection.connectToServer(host, link.server.port());

    // On success the link is usable: it connects, becomes encrypted, and a login frame reaches the
    // server without any connectionError.
    if (expectedError == QSslError::NoError) {
        QTRY_COMPARE(link.connected.count(), 1);
        QTRY_VERIFY(link.server.lastIsEncrypted());
        link.connection.sendLogin(QStringLiteral("tok"), 7);
        QTRY_COMPARE(link.server.receivedFrames().size(), 1);
        QCOMPARE(link.connectionError.count(), 0);
        const QStringList accepted = log.texts(QtWarningMsg).filter(QStringLiteral("unverified"));
        // The "unverified" warning appears only when development mode actually let an unverified
        // certificate through; a trusted certificate logs none, even in development mode.
        if (development && !trusted) {
            QCOMPARE(accepted,
                QStringList { QStringLiteral("GameConnection: accepting an unverified "
                                             "server certificate for \"%1\"")
                                  .arg(host) });
        } else {
            QVERIFY(accepted.isEmpty());
        }
        return;
    }

    // On refusal there is exactly one connectionError, and the socket returns to the unconnected
    // state.
    QTRY_COMPARE(link.connectionError.count(), 1);
    QTRY_COMPARE(link.connection.socket()->state(), QAbstractSocket::UnconnectedState);
    const QString text = link.connectionError.at(0).at(0).toString();
    const QList<QSslError> errors = link.connection.socket()->sslHandshakeErrors();
    bool found = false;
    // The report names every handshake error the socket saw, and the expected one is among them.
    for (const QSslError &error : errors) {
        found = found || error.error() == QSslError::SslError(expectedError);
        QVERIFY2(text.contains(error.errorString()), qPrintable(text));
    }
    QVERIFY2(found, qPrintable(text));
    // The report is about the certificate, not a plain close by the server.
    QVERIFY(text != QStringLiteral("Connection closed by server"));

    // Refused means refused: no link, no login, and no second report.
    QCOMPARE(link.connected.count(), 0);
    QCOMPARE(link.connectionError.count(), 1);
    QVERIFY(link.server.receivedFrames().isEmpty());
    QVERIFY(log.texts(QtWarningMsg).filter(QStringLiteral("unverified")).isEmpty());
    // After a refusal, a send reports "Not connected" as with no link at all.
    link.connection.sendLogin(QStringLiteral("tok"), 7);
    QCOMPARE(link.error.count(), 1);
    QCOMPARE(link.error.at(0).at(0).toString(), QStringLiteral("Not connected"));
}

void TestGameConnection::handshakeThatNeverCompletes()
{
    Link link(m_certificate);
    // The server accepts the TCP connection but never begins TLS, so the handshake cannot finish.
    link.server.setStartTls(false);
    link.connection.setAcceptUnverifiedCertificates(true);
    link.connection.connectToServer(kLoopback, link.server.port());

    // The client's hello reaches a server that never answers it.
    QTRY_VERIFY(!link.server.receivedBytes().isEmpty());
    QCOMPARE(link.connected.count(), 0);
    QVERIFY(!link.connection.socket()->isEncrypted());

    // Only the server's close ends the attempt; the socket goes unconnected without connected ever
    // firing.
    link.server.closeLast();
    QTRY_COMPARE(link.connection.socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(link.connected.count(), 0);
}

// Runs without a GUI application object, since no test here needs widgets.
QTEST_GUILESS_MAIN(TestGameConnection)
#include "tst_gameconnection.moc"
