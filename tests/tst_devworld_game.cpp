// The local world's game server over real TLS, spoken to frame by frame: who
// may enter, what a player is sent, the rules of walking, chat delivery, and
// hostile clients that must not disturb a well-behaved one.

#include "config/gamedefaults.h"
#include "demomap.h"
#include "devworldprocess.h"
#include "net/framecodec.h"
#include "record/recordingreader.h"

#include "tavra/wire.pb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using Kind = tavra::ServerMessage::MsgCase;

// The time limit, in milliseconds, for every wait on the world: the TLS handshake, each awaited
// message, HTTP replies and the server closing a link.
constexpr int kWaitMs = 10000;

// Wraps a payload with FrameCodec's framing, so it can be written as one frame. onReadyRead splits
// the server's frames back out with FrameReader.
QByteArray frame(const QByteArray &payload) { return FrameCodec::encode(payload); }

// Builds one framed ClientMessage holding a step of dx, dy cells. Tests join several of these into
// one write when the steps must arrive together.
QByteArray moveFrame(int dx, int dy)
{
    tavra::ClientMessage message;
    message.mutable_move()->set_dx(dx);
    message.mutable_move()->set_dy(dy);
    return frame(QByteArray::fromStdString(message.SerializeAsString()));
}

QPoint positionOf(const tavra::ServerMessage &message)
{
    return { message.position_update().x(), message.position_update().y() };
}

// A game client that speaks the wire protocol directly and trusts exactly the
// world's certificate. Keeps every message it receives, in order.
class GameClient : public QObject {
public:
    // Trusts only the world's own certificate and hooks readyRead before connecting, so the first
    // bytes are not missed. The spy exists before connectToHostEncrypted, so an early encrypted
    // signal is still caught. The result is whether the handshake finished within kWaitMs.
    bool connectTo(const DevWorldProcess &world)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({ world.certificate() });
        m_socket.setSslConfiguration(configuration);
        connect(&m_socket, &QIODevice::readyRead, this, &GameClient::onReadyRead);
        QSignalSpy encrypted(&m_socket, &QSslSocket::encrypted);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), world.gamePort());
        return encrypted.wait(kWaitMs);
    }

    QSslSocket &socket() { return m_socket; }
    // Writes the bytes exactly as given, with no framing added. Callers pass whole frames, or
    // malformed bytes on purpose.
    void sendRaw(const QByteArray &bytes) { m_socket.write(bytes); }

    // Sends one framed Login and returns without waiting. The answer is read later through next.
    void login(const QString &token, int characterId)
    {
        tavra::ClientMessage message;
        message.mutable_login()->set_token(token.toStdString());
        message.mutable_login()->set_character_id(characterId);
        sendRaw(frame(QByteArray::fromStdString(message.SerializeAsString())));
    }

    // Logs in and takes the first character, map chunk and position.
    bool enter(const QString &token, int characterId)
    {
        // The order here is required. next passes over other kinds, so the server must send the
        // character, then the chunk, then the position. A position update sent before the chunk
        // would be consumed while looking for the chunk, and enter would then fail.
        login(token, characterId);
        const auto character = next(Kind::kCharacter);
        const auto chunk = next(Kind::kMapChunk);
        const auto position = next(Kind::kPositionUpdate);
        // Each of the three waits has its own kWaitMs. If any fails, m_character and m_chunk keep
        // their old values.
        if (!character || !chunk || !position)
            return false;
        m_character = character->character();
        m_chunk = chunk->map_chunk();
        return true;
    }

    // The next message of `kind` not taken yet; earlier ones of other kinds
    // are passed over.
    std::optional<tavra::ServerMessage> next(Kind kind, int timeoutMs = kWaitMs)
    {
        // next and m_taken share one cursor across all kinds. A message passed over while looking
        // for another kind is never returned later, even to a next call asking for its kind. With
        // a time-out of 0 there is almost no time for more data, so callers use it to drain what
        // has already arrived.
        std::optional<tavra::ServerMessage> found;
        // The outcome is `found`; a time-out leaves it empty.
        (void)QTest::qWaitFor(
            [&] {
                // Every message the predicate looks at is consumed, matching or not. Polling again
                // resumes after the last one examined.
                while (m_taken < m_received.size()) {
                    const tavra::ServerMessage &message = m_received.at(m_taken++);
                    if (message.msg_case() == kind) {
                        found = message;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Steps once, resending on the step interval while the server refuses
    // for speed, until the position update shows the new cell.
    bool step(QPoint delta)
    {
        // The target comes from the last reported position. For example, standing at (5, 7) with
        // delta (1, 0), step succeeds only when an update reports (6, 7).
        const QPoint target = m_position + delta;
        // The 220 ms interval matches the step_duration_ms that walkingRules expects from the
        // shared world. The timer lives on the stack, so resending stops as soon as step returns.
        QTimer resend;
        resend.setInterval(220);
        connect(&resend, &QTimer::timeout, this, [&] { sendRaw(moveFrame(delta.x(), delta.y())); });
        sendRaw(moveFrame(delta.x(), delta.y()));
        resend.start();
        // Up to 20 position updates are examined. Each refused move is answered with the old
        // position, so a step that is refused about 20 times in a row fails. So does a single
        // update that does not arrive within kWaitMs.
        for (int updates = 0; updates < 20; ++updates) {
            const auto update = next(Kind::kPositionUpdate);
            if (!update)
                return false;
            if (positionOf(*update) == target)
                return true;
        }
        return false;
    }

    // Others in the last OtherPlayers received so far, by id.
    QHash<int, QPoint> others() const
    {
        // Walks backwards so that the newest OtherPlayers list wins. It ignores m_taken, so it
        // also sees messages that next already consumed. If no list has arrived, the result is
        // empty.
        for (auto it = m_received.crbegin(); it != m_received.crend(); ++it) {
            if (it->msg_case() != Kind::kOtherPlayers)
                continue;
            QHash<int, QPoint> players;
            for (const tavra::PlayerInWorld &player : it->other_players().players())
                players.insert(player.character_id(), QPoint(player.x(), player.y()));
            return players;
        }
        return {};
    }

    // Collects every Chat received so far, whether or not next took it.
    // clientThatNeverReadsIsCutOff relies on this when it counts lines before and after.
    QStringList chatTexts() const
    {
        QStringList texts;
        for (const tavra::ServerMessage &message : m_received) {
            if (message.msg_case() == Kind::kChat)
                texts.append(QString::fromStdString(message.chat().text()));
        }
        return texts;
    }

    // Waits for the server to close the link, taking what it sent before.
    bool waitForClosed(int timeoutMs = kWaitMs)
    {
        // qWaitFor runs the event loop, so readyRead is delivered while waiting. The final
        // onReadyRead parses bytes still buffered when the socket closed, unless reading is
        // stopped.
        const bool closed = QTest::qWaitFor(
            [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
        onReadyRead();
        return closed;
    }

    // Stops taking data: Qt's buffer stays tiny, so the kernel's fills and
    // the server's writes back up.
    void stopReading()
    {
        // With reading off, onReadyRead returns without draining. Qt's 4096-byte buffer therefore
        // stays full and stops pulling from the kernel.
        m_reading = false;
        m_socket.setReadBufferSize(4096);
    }
    void resumeReading()
    {
        m_reading = true;
        // In Qt a read buffer size of 0 means unbounded. The explicit onReadyRead then parses
        // everything that piled up while reading was off.
        m_socket.setReadBufferSize(0);
        onReadyRead();
    }

    // As the last position update said.
    QPoint position() const { return m_position; }
    const tavra::CharacterData &character() const { return m_character; }
    const tavra::MapChunk &chunk() const { return m_chunk; }
    int receivedCount() const { return int(m_received.size()); }
    const QList<tavra::ServerMessage> &received() const { return m_received; }

private:
    // Appends every available byte to the FrameReader and parses each complete frame. A partial
    // frame waits in the reader for more bytes. A frame that does not parse fails the running
    // test, and the QVERIFY2 returns early, leaving later frames of that batch unparsed.
    void onReadyRead()
    {
        if (!m_reading)
            return;
        m_frames.append(m_socket.readAll());
        QByteArray payload;
        while (m_frames.next(&payload) == FrameReader::Status::Frame) {
            tavra::ServerMessage message;
            const bool parsed = message.ParseFromArray(payload.constData(), int(payload.size()));
            QVERIFY2(parsed, "the server sent a frame that does not parse");
            // m_position follows every update as it arrives, independent of the next cursor. That
            // is why step and position always see the latest cell.
            if (message.msg_case() == Kind::kPositionUpdate)
                m_position = positionOf(message);
            m_received.append(message);
        }
    }

    QSslSocket m_socket;
    FrameReader m_frames { 1024 * 1024 };
    QList<tavra::ServerMessage> m_received;
    // The index of the first received message that next has not yet examined. Only next advances
    // it.
    qsizetype m_taken = 0;
    bool m_reading = true;
    tavra::CharacterData m_character;
    tavra::MapChunk m_chunk;
    QPoint m_position;
};

} // namespace

// Most tests share m_world, started once in initTestCase with a short login time-out. Tests that
// need other flags, a restart or an expiring token start a DevWorldProcess of their own.
class TestDevWorldGame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginIsRefused_data();
    void loginIsRefused();
    void expiredTokenIsRefused();
    void enteringTheWorld();
    void walkingRules();
    void stepsOffTheMapAreRefused();
    void chatReachesThoseInReach();
    void secondLoginTakesTheCharacterOver();
    void hostileClientsLeaveOthersAlone_data();
    void hostileClientsLeaveOthersAlone();
    void clientThatNeverReadsIsCutOff();
    void positionIsKeptAcrossRestarts();
    void slowLinkAddsItsRoundTrip();
    void earlyStepsWaitTheirTurnInOrder();
    void recordsEachConnection();

private:
    // The short form sends to the shared m_world.
    bool postChat(
        const QString &token, const QString &channel, const QString &text, int characterId);
    bool postChat(const DevWorldProcess &world, const QString &token, const QString &channel,
        const QString &text, int characterId);

    DevWorldProcess m_world;
    DemoMap m_map;
    QNetworkAccessManager m_network;
    // The tests enter characters 1 to 4 with the demo token and character 5 with the guest token.
    // Character 1 is refused under the guest token.
    QString m_demoToken;
    QString m_guestToken;
    QPoint m_border; // a walkable cell on the map's edge
    QPoint m_offMap; // the step from it off the map
    QPoint m_far; // a walkable cell far from the start
};

bool TestDevWorldGame::postChat(
    const QString &token, const QString &channel, const QString &text, int characterId)
{
    return postChat(m_world, token, channel, text, characterId);
}

bool TestDevWorldGame::postChat(const DevWorldProcess &world, const QString &token,
    const QString &channel, const QString &text, int characterId)
{
    // Chat goes in through the web backend's HTTP API, not the game socket; the game server then
    // pushes it to players as Chat messages. The post counts as a success only on status 201
    // within kWaitMs. The unique_ptr deletes the reply on every path, time-out included.
    QNetworkRequest request(QUrl(world.backendUrl() + QStringLiteral("/api/chat/send")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const QJsonObject body { { QStringLiteral("channel"), channel },
        { QStringLiteral("text"), text }, { QStringLiteral("character_id"), characterId } };
    std::unique_ptr<QNetworkReply> reply(m_network.post(request, QJsonDocument(body).toJson()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    return finished.wait(kWaitMs)
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201;
}

void TestDevWorldGame::initTestCase()
{
    // Loads the same bundle the world serves, so the expected items and walkability match what the
    // server uses.
    const QString bundle
        = QDir(DevWorldProcess::dataDir()).filePath(QStringLiteral("server-bundle.pb"));
    QVERIFY2(m_map.load(bundle), qPrintable(bundle));

    // Characters 3 and 5 wait where the tests need them: on the map's edge,
    // and far out of everyone's view.
    for (int i = 0; i < m_map.width() && m_border.isNull(); ++i) {
        const struct {
            QPoint cell;
            QPoint off;
        } candidates[] = { { { i, 0 }, { 0, -1 } }, { { 0, i }, { -1, 0 } },
            { { i, m_map.height() - 1 }, { 0, 1 } }, { { m_map.width() - 1, i }, { 1, 0 } } };
        for (const auto &candidate : candidates) {
            if (m_map.isWalkable(candidate.cell)) {
                m_border = candidate.cell;
                m_offMap = candidate.off;
                break;
            }
        }
    }
    QVERIFY2(!m_border.isNull(), "the demo map has no walkable cell on its edge");
    // Searches outward along the four axes from the start, at distances 40 to 119, nearest first.
    // Even at 40 cells the target lies well outside a 22 by 17 chunk around the start.
    for (int d = 40; d < 120 && m_far.isNull(); ++d) {
        for (const QPoint &p : { m_map.start() + QPoint(d, 0), m_map.start() + QPoint(-d, 0),
                 m_map.start() + QPoint(0, d), m_map.start() + QPoint(0, -d) }) {
            if (m_map.isWalkable(p)) {
                m_far = p;
                break;
            }
        }
    }
    QVERIFY2(!m_far.isNull(), "the demo map has no walkable cell far from the start");
    QVERIFY(QDir().mkpath(m_world.stateDir()));
    // positions.json is written before m_world starts, keyed by character id as a string, each
    // holding [x, y]. stepsOffTheMapAreRefused and chatReachesThoseInReach then find characters 3
    // and 5 at these cells.
    QFile positions(QDir(m_world.stateDir()).filePath(QStringLiteral("positions.json")));
    QVERIFY(positions.open(QIODevice::WriteOnly));
    positions.write(QJsonDocument(
        QJsonObject { { QStringLiteral("3"), QJsonArray { m_border.x(), m_border.y() } },
            { QStringLiteral("5"), QJsonArray { m_far.x(), m_far.y() } } })
                        .toJson());
    positions.close();

    // A short login time-out, so the silent client in loginIsRefused is dropped well within
    // kWaitMs.
    QVERIFY2(m_world.start({ QStringLiteral("--login-timeout"), QStringLiteral("2") }),
        qPrintable(m_world.errorString()));
    // login with no arguments gives the demo account's token, which owns characters 1 to 4 in
    // these tests.
    m_demoToken = m_world.login();
    m_guestToken = m_world.login(QLatin1String(DevWorldProcess::kGuestEmail),
        QLatin1String(DevWorldProcess::kGuestPassword));
    QVERIFY(!m_demoToken.isEmpty());
    QVERIFY(!m_guestToken.isEmpty());
}

void TestDevWorldGame::cleanupTestCase()
{
    // Logins refused and accepted, closings for every reason: none of it
    // puts a token in the log.
    QVERIFY2(m_world.stop(), "the world did not exit cleanly");
    // The world's collected output must show the game server started and must contain neither
    // token string, after every test's logins and closings.
    const QString log = m_world.output();
    QVERIFY(log.contains(QStringLiteral("tavra-devworld: game server on")));
    for (const QString &token : { m_demoToken, m_guestToken })
        QVERIFY2(!log.contains(token), "an access token reached the log");
}

void TestDevWorldGame::loginIsRefused_data()
{
    // who picks what the client sends. "nobody" is a token that was never issued; "guest" and
    // "demo" are real tokens with a character they cannot use; "step" is a move before any login;
    // "silent" is an incomplete frame. error is a substring expected in the Error message.
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("characterId");
    QTest::addColumn<QString>("error");

    QTest::addRow("unknown token")
        << QStringLiteral("nobody") << 1 << QStringLiteral("Invalid access token");
    QTest::addRow("character of another account")
        << QStringLiteral("guest") << 1 << QStringLiteral("no such character");
    QTest::addRow("character nobody has")
        << QStringLiteral("demo") << 999 << QStringLiteral("no such character");
    QTest::addRow("character id 0")
        << QStringLiteral("demo") << 0 << QStringLiteral("no such character");
    QTest::addRow("a step before the login")
        << QStringLiteral("step") << 0 << QStringLiteral("Log in first");
    QTest::addRow("no login in time")
        << QStringLiteral("silent") << 0 << QStringLiteral("No login received");
}

void TestDevWorldGame::loginIsRefused()
{
    QFETCH(QString, who);
    QFETCH(int, characterId);
    QFETCH(QString, error);

    GameClient client;
    QVERIFY(client.connectTo(m_world));
    if (who == QLatin1String("step"))
        client.sendRaw(moveFrame(1, 0));
    else if (who == QLatin1String("silent"))
        client.sendRaw(QByteArray("\0\0\0\x10\x0a", 5)); // half a frame, then nothing
    else if (who == QLatin1String("nobody"))
        client.login(QStringLiteral("c2VjcmV0LXRoYXQtd2FzLW5ldmVyLWlzc3VlZC1ieS1pdA"), characterId);
    else
        client.login(who == QLatin1String("demo") ? m_demoToken : m_guestToken, characterId);

    // Every refusal must come as an Error message followed by the server closing the link.
    const auto reply = client.next(Kind::kError);
    QVERIFY(reply);
    QVERIFY2(QString::fromStdString(reply->error().message()).contains(error),
        reply->error().message().c_str());
    QVERIFY(client.waitForClosed());
    // A time-out of 0 checks only what arrived after the Error.
    QVERIFY(!client.next(Kind::kCharacter, 0));
}

void TestDevWorldGame::expiredTokenIsRefused()
{
    // A world of its own with a one-unit token lifetime, so the shared world's tokens never
    // expire.
    DevWorldProcess world;
    QVERIFY2(world.start({ QStringLiteral("--token-lifetime"), QStringLiteral("1") }),
        qPrintable(world.errorString()));
    const QString token = world.login();
    QVERIFY(!token.isEmpty());
    // The web backend says when the token has run out.
    QNetworkRequest request(QUrl(world.backendUrl() + QStringLiteral("/api/characters")));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Each call asks the backend afresh. QTRY polls for up to 20 s until the token is rejected
    // with 401, so the game login below is tried only once the token is known to have expired.
    const auto status = [&] {
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(kWaitMs);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), 401, 20000);

    GameClient client;
    QVERIFY(client.connectTo(world));
    client.login(token, 1);
    const auto error = client.next(Kind::kError);
    QVERIFY(error);
    QVERIFY2(QString::fromStdString(error->error().message()).contains(QStringLiteral("expired")),
        error->error().message().c_str());
    QVERIFY(client.waitForClosed());
}

void TestDevWorldGame::enteringTheWorld()
{
    // Character 1 of the demo account is entered, and its stored demo data is checked field by
    // field.
    GameClient first;
    QVERIFY(first.connectTo(m_world));
    QVERIFY(first.enter(m_demoToken, 1));
    const tavra::CharacterData &character = first.character();
    QCOMPARE(character.character_id(), 1);
    QCOMPARE(character.name(), std::string("Aldric"));
    QCOMPARE(character.class_name(), std::string("knight"));
    QCOMPARE(character.world_id(), 1);
    QCOMPARE(character.level(), 12);
    QVERIFY(character.hitpoints() > 0 && character.base_speed() > 0);
    const QPoint position(character.x(), character.y());
    QCOMPARE(first.position(), position);
    QVERIFY(m_map.isWalkable(position));

    // 22 by 17 cells with the character in the middle of the inner 20 by 15,
    // each cell holding the map's items, bottom first.
    const tavra::MapChunk &chunk = first.chunk();
    QCOMPARE(chunk.width(), 22);
    QCOMPARE(chunk.height(), 17);
    // The origin is the position less (10, 8). For example, standing at (50, 40) gives origin (40,
    // 32), and the chunk then covers x 40..61 and y 32..48.
    QCOMPARE(QPoint(chunk.origin_x(), chunk.origin_y()), position - QPoint(10, 8));
    QCOMPARE(chunk.cells_size(), 22 * 17);
    for (int i = 0; i < chunk.cells_size(); ++i) {
        // Cells are row-major with 22 per row. For example, index 45 is column 1, row 2 of the
        // chunk.
        const QPoint cell(chunk.origin_x() + i % 22, chunk.origin_y() + i / 22);
        const auto &ids = chunk.cells(i).item_type_ids();
        // Compared as vectors, so the order of items within a cell counts too, not only which
        // items are there.
        QCOMPARE(std::vector<quint32>(ids.begin(), ids.end()), m_map.items(cell));
    }

    // The first OtherPlayers list after the entry messages. The player's own id must never be in
    // it.
    const auto others = first.next(Kind::kOtherPlayers);
    QVERIFY(others);
    for (const tavra::PlayerInWorld &player : others->other_players().players())
        QVERIFY(player.character_id() != 1);

    // A second player appears beside the first, each sees the other and
    // neither sees itself.
    GameClient second;
    QVERIFY(second.connectTo(m_world));
    QVERIFY(second.enter(m_demoToken, 2));
    QVERIFY(second.position() != position);
    // The lists are pushed asynchronously, so QTRY polls. value(2) gives a null QPoint until
    // character 2 is listed, which keeps the comparison false until then.
    QTRY_VERIFY_WITH_TIMEOUT(first.others().value(2) == second.position(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(second.others().value(1) == position, kWaitMs);
    QVERIFY(!first.others().contains(1));
    QVERIFY(!second.others().contains(2));
}

void TestDevWorldGame::walkingRules()
{
    GameClient client;
    QVERIFY(client.connectTo(m_world));
    QVERIFY(client.enter(m_demoToken, 4));
    const QPoint start = client.position();

    QPoint diagonal;
    for (const QPoint &d : { QPoint(1, 1), QPoint(-1, 1), QPoint(1, -1), QPoint(-1, -1) }) {
        if (m_map.isWalkable(start + d) && m_map.isWalkable(start)) {
            diagonal = d;
            break;
        }
    }
    QVERIFY2(!diagonal.isNull(), "no walkable diagonal beside the character");

    // A step of nothing is ignored, a step of two cells is refused with the
    // position as it was, a diagonal step is taken with a new chunk, and the
    // step straight back in the same breath waits for its time, then is taken.
    client.sendRaw(moveFrame(0, 0) + moveFrame(2, 0) + moveFrame(diagonal.x(), diagonal.y())
        + moveFrame(-diagonal.x(), -diagonal.y()));
    auto update = client.next(Kind::kPositionUpdate);
    QVERIFY(update);
    QCOMPARE(positionOf(*update), start);
    // The refusal carries the step interval of 220 ms, the same interval that step and the held
    // key below resend on.
    QCOMPARE(update->position_update().step_duration_ms(), 220u);
    update = client.next(Kind::kPositionUpdate);
    QVERIFY(update);
    QCOMPARE(positionOf(*update), start + diagonal);
    // The chunk must come after its position update. An earlier chunk would have been passed over,
    // and consumed, by the next(kPositionUpdate) above.
    const auto chunk = client.next(Kind::kMapChunk);
    QVERIFY(chunk);
    QCOMPARE(QPoint(chunk->map_chunk().origin_x(), chunk->map_chunk().origin_y()),
        start + diagonal - QPoint(10, 8));

    update = client.next(Kind::kPositionUpdate);
    QVERIFY(update);
    QCOMPARE(positionOf(*update), start);

    // Walk up to the nearest blocking cell and try to step onto it.
    const DemoMap::WallRoute route = m_map.routeToWall(start);
    QVERIFY2(!route.intoWall.isNull(), "no blocking cell near the character");
    QPoint at = start;
    for (const QPoint &step : route.steps) {
        QVERIFY(client.step(step));
        at += step;
    }
    QCOMPARE(client.position(), at);

    // Into the wall on the step interval, like a held key: every answer keeps
    // the position. The third comes well past any step time, so the wall
    // alone refuses it.
    const QByteArray intoWall = moveFrame(route.intoWall.x(), route.intoWall.y());
    QTimer held;
    held.setInterval(220);
    connect(&held, &QTimer::timeout, &client, [&] { client.sendRaw(intoWall); });
    client.sendRaw(intoWall);
    held.start();
    for (int i = 0; i < 3; ++i) {
        update = client.next(Kind::kPositionUpdate);
        QVERIFY(update);
        QCOMPARE(positionOf(*update), at);
    }
}

void TestDevWorldGame::stepsOffTheMapAreRefused()
{
    GameClient client;
    QVERIFY(client.connectTo(m_world));
    QVERIFY(client.enter(m_demoToken, 3));
    QCOMPARE(client.position(), m_border);

    // Cells of the chunk beyond the edge are sent empty.
    const tavra::MapChunk &chunk = client.chunk();
    int outside = 0;
    for (int i = 0; i < chunk.cells_size(); ++i) {
        // The same row-major mapping as in enteringTheWorld.
        const QPoint cell(chunk.origin_x() + i % 22, chunk.origin_y() + i / 22);
        if (!m_map.contains(cell)) {
            QCOMPARE(chunk.cells(i).item_type_ids_size(), 0);
            ++outside;
        }
    }
    QVERIFY(outside > 0);

    // m_offMap leads from m_border straight off the map. The answer keeps the position unchanged.
    client.sendRaw(moveFrame(m_offMap.x(), m_offMap.y()));
    const auto update = client.next(Kind::kPositionUpdate);
    QVERIFY(update);
    QCOMPARE(positionOf(*update), m_border);
}

void TestDevWorldGame::chatReachesThoseInReach()
{
    GameClient speaker;
    GameClient neighbour;
    GameClient faraway;
    // Characters 1 and 2 start within each other's view, as enteringTheWorld shows. Character 5
    // waits at m_far, more than 40 cells out.
    QVERIFY(speaker.connectTo(m_world) && speaker.enter(m_demoToken, 1));
    QVERIFY(neighbour.connectTo(m_world) && neighbour.enter(m_demoToken, 2));
    QVERIFY(faraway.connectTo(m_world) && faraway.enter(m_guestToken, 5));
    QCOMPARE(faraway.position(), m_far);

    QVERIFY(postChat(m_demoToken, QStringLiteral("local"), QStringLiteral("heard nearby"), 1));
    for (GameClient *client : { &speaker, &neighbour }) {
        const auto line = client->next(Kind::kChat);
        QVERIFY(line);
        QCOMPARE(line->chat().channel(), std::string("local"));
        QCOMPARE(line->chat().sender_name(), std::string("Aldric"));
        QCOMPARE(line->chat().text(), std::string("heard nearby"));
        // The timestamp must parse as an ISO date that Qt reads as UTC, for example one ending in
        // Z.
        const QDateTime time
            = QDateTime::fromString(QString::fromStdString(line->chat().timestamp()), Qt::ISODate);
        QVERIFY(time.isValid());
        QCOMPARE(time.timeSpec(), Qt::UTC);
    }

    // The far player's next line is the global one: the local one passed it by.
    QVERIFY(
        postChat(m_guestToken, QStringLiteral("global"), QStringLiteral("heard everywhere"), 5));
    // The far player is checked first. Had the local line reached it, its first Chat would be that
    // line and the channel check would fail.
    for (GameClient *client : { &faraway, &speaker, &neighbour }) {
        const auto line = client->next(Kind::kChat);
        QVERIFY(line);
        QCOMPARE(line->chat().channel(), std::string("global"));
        QCOMPARE(line->chat().sender_name(), std::string("Brannoc"));
        QCOMPARE(line->chat().text(), std::string("heard everywhere"));
    }
}

void TestDevWorldGame::secondLoginTakesTheCharacterOver()
{
    GameClient first;
    QVERIFY(first.connectTo(m_world) && first.enter(m_demoToken, 1));
    GameClient second;
    QVERIFY(second.connectTo(m_world) && second.enter(m_demoToken, 1));
    // The same character entered again on a new connection. The first link gets an Error naming
    // another connection and is closed, while the second stays up.
    const auto error = first.next(Kind::kError);
    QVERIFY(error);
    QVERIFY2(QString::fromStdString(error->error().message())
                 .contains(QStringLiteral("another connection")),
        error->error().message().c_str());
    QVERIFY(first.waitForClosed());
    QCOMPARE(second.socket().state(), QAbstractSocket::ConnectedState);
    // The takeover keeps the character's place: the second connection enters where the first one
    // entered.
    QCOMPARE(second.position(), QPoint(first.character().x(), first.character().y()));
}

void TestDevWorldGame::hostileClientsLeaveOthersAlone_data()
{
    QTest::addColumn<bool>("logIn");
    QTest::addColumn<QByteArray>("attack");
    QTest::addColumn<QString>("error");

    QByteArray garbage;
    // Three frames sharing one payload, meant to be refused as invalid, as the row's expected
    // error says.
    for (int i = 0; i < 3; ++i)
        garbage += frame(QByteArray("\x0a\xff\xff\xff\xff\x0f", 6));
    QByteArray moves;
    // 300 alternating single steps sent in one write. The server is expected to give up with "Too
    // many messages".
    for (int i = 0; i < 300; ++i)
        moves += moveFrame(i % 2 ? 1 : -1, 0);

    // logIn is false: these bytes go straight after the handshake, with no login first.
    QTest::addRow("frame header of 2 GiB")
        << false << QByteArray("\x80\0\0\0", 4) << QStringLiteral("Message too large");
    // One byte over the limit the row name gives.
    QTest::addRow("frame one byte over 64 KiB")
        << true << frame(QByteArray(64 * 1024 + 1, 'x')) << QStringLiteral("Message too large");
    QTest::addRow("garbage payloads")
        << true << garbage << QStringLiteral("Too many invalid messages");
    QTest::addRow("empty messages")
        << true << frame({}) + frame({}) + frame({}) << QStringLiteral("Too many invalid messages");
    QTest::addRow("flood of steps") << true << moves << QStringLiteral("Too many messages");
    // The empty error selects the plain TCP branch below: no handshake, only text.
    QTest::addRow("no TLS at all") << false << QByteArray("GET / HTTP/1.1\r\n\r\n") << QString();
}

void TestDevWorldGame::hostileClientsLeaveOthersAlone()
{
    QFETCH(bool, logIn);
    QFETCH(QByteArray, attack);
    QFETCH(QString, error);

    GameClient bystander;
    QVERIFY(bystander.connectTo(m_world) && bystander.enter(m_guestToken, 5));

    // The only pass condition for the plain socket is that the server drops it within kWaitMs.
    if (error.isEmpty()) {
        QTcpSocket plain;
        plain.connectToHost(QStringLiteral("127.0.0.1"), m_world.gamePort());
        QVERIFY(plain.waitForConnected(kWaitMs));
        plain.write(attack);
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    } else {
        GameClient attacker;
        QVERIFY(attacker.connectTo(m_world));
        if (logIn)
            QVERIFY(attacker.enter(m_demoToken, 4));
        attacker.sendRaw(attack);
        QVERIFY(attacker.waitForClosed());
        // After the close, every remaining Error is drained with a zero time-out and the last is
        // kept. It must equal the expected text exactly, not merely contain it.
        std::optional<tavra::ServerMessage> last;
        while (auto message = attacker.next(Kind::kError, 0))
            last = message;
        QVERIFY(last);
        QCOMPARE(QString::fromStdString(last->error().message()), error);
    }

    // The bystander still hears the world and still walks.
    const QString text = QStringLiteral("still here after %1").arg(QTest::currentDataTag());
    QVERIFY(postChat(m_guestToken, QStringLiteral("global"), text, 5));
    const auto line = bystander.next(Kind::kChat);
    QVERIFY(line);
    QCOMPARE(QString::fromStdString(line->chat().text()), text);
    QPoint direction;
    // The first walkable neighbour. step resends until the move is taken, proving the bystander
    // can still walk.
    for (const QPoint &d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
        if (m_map.isWalkable(bystander.position() + d)) {
            direction = d;
            break;
        }
    }
    QVERIFY(!direction.isNull());
    QVERIFY(bystander.step(direction));
    QCOMPARE(bystander.socket().state(), QAbstractSocket::ConnectedState);
}

void TestDevWorldGame::clientThatNeverReadsIsCutOff()
{
    GameClient reader;
    GameClient stalled;
    QVERIFY(reader.connectTo(m_world) && reader.enter(m_demoToken, 2));
    QVERIFY(stalled.connectTo(m_world) && stalled.enter(m_demoToken, 1));
    // From here on, the stalled client's socket buffer stays full, so the world's writes to it
    // back up.
    stalled.stopReading();

    // Long chat lines pushed to everyone, until the world gives up on the
    // client that takes none of them. Bounded: a few megabytes at most.
    const QString longText(500, QChar(0x20AC)); // 1500 bytes of UTF-8
    QNetworkRequest request(QUrl(m_world.backendUrl() + QStringLiteral("/api/chat/send")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_demoToken.toUtf8());
    const QByteArray body = QJsonDocument(
        QJsonObject { { QStringLiteral("channel"), QStringLiteral("global") },
            { QStringLiteral("text"), longText },
            { QStringLiteral("character_id"),
                2 } }).toJson();
    const int chatBefore = int(reader.chatTexts().size());
    int posted = 0;
    bool cutOff = false;
    // Up to 150 batches of 20 posts, 3000 lines at most. At about 1.5 KB each, that is roughly 4.5
    // MB. The log is checked after each batch, so posting stops soon after the cut.
    for (int batch = 0; batch < 150 && !cutOff; ++batch) {
        QList<QPointer<QNetworkReply>> replies;
        for (int i = 0; i < 20; ++i)
            replies.append(m_network.post(request, body));
        // All 20 replies of a batch must finish before the next batch is posted. QPointer lets the
        // predicate test the replies that have not yet been deleted.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(replies.begin(), replies.end(),
                    [](const QPointer<QNetworkReply> &r) { return r->isFinished(); });
            },
            kWaitMs));
        for (const QPointer<QNetworkReply> &reply : replies) {
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
            reply->deleteLater();
        }
        posted += 20;
        // The cut-off is detected through the world's log text only.
        cutOff = m_world.output().contains(QStringLiteral("cut off: not reading"));
    }
    QVERIFY2(cutOff, qPrintable(QStringLiteral("not cut off after %1 lines").arg(posted)));
    qInfo() << "cut off after" << posted << "lines";

    // The reader got every line, and the stalled client finds its link gone
    // once it looks.
    QTRY_COMPARE_WITH_TIMEOUT(int(reader.chatTexts().size()) - chatBefore, posted, 30000);
    QCOMPARE(reader.socket().state(), QAbstractSocket::ConnectedState);
    stalled.resumeReading();
    QVERIFY(stalled.waitForClosed(30000));
    // Once it reads again, the stalled client finds the link closed and holds fewer lines than
    // were posted.
    QVERIFY(stalled.chatTexts().size() < posted);
}

void TestDevWorldGame::positionIsKeptAcrossRestarts()
{
    // A world of its own, so restarting it leaves the shared world untouched.
    DevWorldProcess world;
    QVERIFY2(world.start(), qPrintable(world.errorString()));
    GameClient client;
    QVERIFY(client.connectTo(world) && client.enter(world.login(), 2));
    QPoint direction;
    for (const QPoint &d : { QPoint(0, 1), QPoint(1, 0), QPoint(0, -1), QPoint(-1, 0) }) {
        if (m_map.isWalkable(client.position() + d)) {
            direction = d;
            break;
        }
    }
    QVERIFY(!direction.isNull());
    // Once step returns true, the world has already taken the move, so the moved cell is what the
    // restart must keep.
    QVERIFY(client.step(direction));
    const QPoint moved = client.position();

    // Stopped the way the run script stops it (SIGTERM) while the player is
    // still in the world: it closes the link, saves and exits cleanly.
    // Back with a step time of its own and a log of every step.
    QVERIFY2(world.restart({ QStringLiteral("--step-ms"), QStringLiteral("150"),
                 QStringLiteral("--log-steps") }),
        qPrintable(world.errorString()));
    // The first link is closed by the restart.
    QVERIFY(client.waitForClosed());
    GameClient again;
    QVERIFY(again.connectTo(world) && again.enter(world.login(), 2));
    QCOMPARE(again.position(), moved);
    again.sendRaw(moveFrame(-direction.x(), -direction.y()));
    const auto update = again.next(Kind::kPositionUpdate);
    QVERIFY(update);
    // 150 is the step time given at restart, not the default.
    QCOMPARE(update->position_update().step_duration_ms(), 150u);
    // The step log is enabled by --log-steps; the line names the character and the step's dx and
    // dy.
    QVERIFY(world.waitForOutput(QStringLiteral("GameServer: character 2 step (%1, %2) moved")
                                    .arg(-direction.x())
                                    .arg(-direction.y())));
}

// A world started with a recording directory writes one file per logged-in
// connection: exactly what it sent that client, and the steps and chat lines
// it took from it.
void TestDevWorldGame::recordsEachConnection()
{
    // The directory is removed when the test ends.
    QTemporaryDir recordings;
    QVERIFY(recordings.isValid());
    DevWorldProcess world;
    QVERIFY2(world.start({ QStringLiteral("--record-dir"), recordings.path() }),
        qPrintable(world.errorString()));
    const QString token = world.login();
    QVERIFY(!token.isEmpty());

    // A connection that never logs in must leave no file, which is why exactly two files are
    // expected.
    GameClient refused;
    QVERIFY(refused.connectTo(world));
    refused.login(QStringLiteral("not-a-token"), 1);
    QVERIFY(refused.waitForClosed());
    GameClient walker;
    GameClient watcher;
    QVERIFY(walker.connectTo(world) && walker.enter(token, 1));
    QVERIFY(watcher.connectTo(world) && watcher.enter(token, 2));
    const QPoint start = walker.position();
    QPoint delta;
    for (const QPoint &d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
        // Steps are tried only onto walkable cells. delta is the first one the server takes.
        if (m_map.isWalkable(start + d) && walker.step(d)) {
            delta = d;
            break;
        }
    }
    QVERIFY2(!delta.isNull(), "no walkable cell next to the start");
    QVERIFY(postChat(world, token, QStringLiteral("global"), QStringLiteral("on record"), 1));
    QVERIFY(walker.next(Kind::kChat));
    QVERIFY(watcher.next(Kind::kChat));
    // Both links are closed so that the world finishes both recordings.
    walker.socket().disconnectFromHost();
    watcher.socket().disconnectFromHost();
    QVERIFY(walker.waitForClosed() && watcher.waitForClosed());

    // Each file is done once its end mark is in.
    const QDir dir(recordings.path());
    // Returns an empty list when the file cannot be opened, and sets header only on success.
    const auto readFile = [&](const QString &name, Recording::Header *header) {
        RecordingReader reader;
        QList<Recording::Record> records;
        if (!reader.open(dir.filePath(name)))
            return records;
        *header = reader.header();
        Recording::Record record;
        while (reader.readNext(record))
            records.append(record);
        return records;
    };
    QStringList files;
    // Polls until exactly two directory entries exist, hidden ones counted, and each reads through
    // to an End record.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
            if (files.size() != 2)
                return false;
            for (const QString &name : files) {
                Recording::Header header;
                const auto records = readFile(name, &header);
                if (records.isEmpty() || records.last().kind != Recording::Kind::End)
                    return false;
            }
            return true;
        }(),
        kWaitMs);

    for (GameClient *client : { &walker, &watcher }) {
        const QString name = QString::fromStdString(client->character().name());
        QStringList mine;
        for (const QString &file : std::as_const(files)) {
            // Recording names start with the character's name and a dash. Each character must own
            // exactly one.
            if (file.startsWith(name + u'-'))
                mine.append(file);
        }
        QCOMPARE(mine.size(), 1);
        Recording::Header header;
        const QList<Recording::Record> records = readFile(mine.first(), &header);
        QCOMPARE(header.characterName, name);
        QCOMPARE(header.characterId, client->character().character_id());
        // No step flag was given, so the header carries the default step time.
        QCOMPARE(header.stepTimeMs, quint32(GameDefaults::kStepDurationMs));

        QList<QByteArray> frames;
        QList<QPoint> steps;
        QStringList chat;
        for (const Recording::Record &record : records) {
            int dx = 0;
            int dy = 0;
            QString channel;
            QString text;
            // Each record is a server frame, a step or a chat line. Records that neither decoder
            // accepts are skipped.
            if (record.kind == Recording::Kind::ServerFrame)
                frames.append(record.bytes);
            else if (Recording::decodeStep(record.bytes, &dx, &dy))
                steps.append({ dx, dy });
            else if (Recording::decodeChat(record.bytes, &channel, &text))
                chat.append(channel + u':' + text);
        }
        QList<QByteArray> sent;
        // The client's parsed messages are serialised again and compared with the start of the
        // recorded frames, byte for byte.
        for (const tavra::ServerMessage &message : client->received())
            sent.append(QByteArray::fromStdString(message.SerializeAsString()));
        // Townsfolk keep walking: the world may have sent a list of others
        // after the client stopped reading.
        QVERIFY(frames.size() >= sent.size());
        QCOMPARE(frames.mid(0, sent.size()), sent);
        for (const QByteArray &late : frames.mid(sent.size())) {
            tavra::ServerMessage message;
            QVERIFY(message.ParseFromArray(late.constData(), int(late.size())));
            QCOMPARE(message.msg_case(), Kind::kOtherPlayers);
        }
        // step may resend, so the walker can have several step records, but each must be delta.
        // Its one chat line is the post above, while the watcher sent nothing.
        if (client == &walker) {
            QVERIFY(!steps.isEmpty());
            for (const QPoint &step : std::as_const(steps))
                QCOMPARE(step, delta);
            QCOMPARE(chat, QStringList { QStringLiteral("global:on record") });
        } else {
            QVERIFY(steps.isEmpty());
            QVERIFY(chat.isEmpty());
        }
    }
    QVERIFY(world.stop());
}

// QTEST_MAIN supplies main. The moc include is needed because a Q_OBJECT class is declared in this
// .cpp file.
QTEST_MAIN(TestDevWorldGame)
#include "tst_devworld_game.moc"

void TestDevWorldGame::slowLinkAddsItsRoundTrip()
{
    DevWorldProcess world;
    // Every message on this world's link is held back 200 ms.
    QVERIFY2(world.start({ QStringLiteral("--latency-ms"), QStringLiteral("200") }),
        qPrintable(world.errorString()));
    const QString token = world.login();
    QVERIFY(!token.isEmpty());
    GameClient client;
    QVERIFY(client.connectTo(world));
    QVERIFY(client.enter(token, 1));
    const QPoint start = client.position();
    QPoint delta;
    for (const QPoint &d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
        if (m_map.isWalkable(start + d)) {
            delta = d;
            break;
        }
    }
    QVERIFY2(!delta.isNull(), "no walkable cell beside the character");

    // Each step waits for the last answer, so it is never early: the time to
    // its answer is the link's alone (less 2 ms for the two clocks' rounding).
    for (int i = 0; i < 3; ++i) {
        const QPoint target = client.position() + delta;
        QElapsedTimer roundTrip;
        roundTrip.start();
        client.sendRaw(moveFrame(delta.x(), delta.y()));
        const auto update = client.next(Kind::kPositionUpdate);
        QVERIFY(update);
        QVERIFY2(roundTrip.elapsed() >= 198, qPrintable(QString::number(roundTrip.elapsed())));
        QCOMPARE(positionOf(*update), target);
        // Reversing delta walks back and forth between two cells, both known to be walkable.
        delta = -delta;
    }
    QVERIFY(world.stop());
}

void TestDevWorldGame::earlyStepsWaitTheirTurnInOrder()
{
    DevWorldProcess world;
    QVERIFY2(
        world.start({ QStringLiteral("--latency-ms"), QStringLiteral("100"),
            QStringLiteral("--jitter-ms"), QStringLiteral("50"), QStringLiteral("--log-steps") }),
        qPrintable(world.errorString()));
    const QString token = world.login();
    QVERIFY(!token.isEmpty());
    GameClient client;
    QVERIFY(client.connectTo(world));
    QVERIFY(client.enter(token, 1));
    const QPoint s = client.position();
    // Around a square of open cells, so any step out of order lands elsewhere.
    QPoint d;
    QPoint e;
    for (const QPoint &a : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
        // b is at right angles to a. For example, a = (1, 0) gives b = (0, 1) or (0, -1). The
        // three cells s + a, s + a + b and s + b must all be open.
        for (const QPoint &b : { QPoint(a.y(), a.x()), QPoint(-a.y(), -a.x()) }) {
            if (d.isNull() && m_map.isWalkable(s + a) && m_map.isWalkable(s + a + b)
                && m_map.isWalkable(s + b)) {
                d = a;
                e = b;
            }
        }
    }
    QVERIFY2(!d.isNull(), "no square of open cells beside the character");

    // Four steps bunched up as a stall would: the first is taken, the next
    // two wait their turn, the fourth finds the queue full and is refused.
    // Sent apart, each is jittered on its own way over.
    const QPoint steps[] = { d, e, -d, -e };
    for (const QPoint &step : steps) {
        client.sendRaw(moveFrame(step.x(), step.y()));
        // Each move is pushed out at once and sent 15 ms apart, so the moves travel as separate
        // writes.
        QVERIFY(client.socket().flush() || client.socket().bytesToWrite() == 0);
        QTest::qWait(15);
    }
    // The answers in order: d is taken to s + d. The fourth move is refused while the other two
    // are still queued, so it reports s + d. The queued e then reaches s + d + e, and -d reaches s
    // + e.
    const QList<QPoint> expected { s + d, s + d, s + d + e, s + e };
    QList<QPoint> answers;
    for (int i = 0; i < expected.size(); ++i) {
        const auto update = client.next(Kind::kPositionUpdate);
        QVERIFY(update);
        answers.append(positionOf(*update));
    }
    QCOMPARE(answers, expected);
    QVERIFY(world.waitForOutput(QStringLiteral("refused: too soon")));
    // Exactly the second and third moves are queued.
    QCOMPARE(world.output().count(QStringLiteral("queued")), 2);
    QVERIFY(world.stop());
}
