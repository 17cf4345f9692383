/*
 * Runs the QML tests against a real ClientBackend that talks to a local HTTP test server and a TLS
 * game test server. The test bundle lives in a temporary data directory. setUp writes the bundle
 * and makes a certificate once, then calls reset, which builds fresh servers and a fresh backend.
 * The send* methods push server messages through the game link, while the apply* methods set the
 * backend's models directly. Outgoing frames can be held and released in one raw write, and moves,
 * chatSends and requestCount read back what the client sent.
 */
#include "quickharness.h"

#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "net/framecodec.h"
#include "net/gameconnection.h"
#include "net/messagedecoder.h"
#include "session/gamesession.h"
#include "tavra/data.pb.h"
#include "tavra/wire.pb.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

namespace {

// Turns a QML list of lists into item-id stacks. A value that is not a list becomes an empty
// stack, and an id that is not a number becomes 0.
QList<QList<quint32>> toCells(const QVariantList &cells)
{
    QList<QList<quint32>> result;
    for (const QVariant &cell : cells) {
        QList<quint32> ids;
        for (const QVariant &id : cell.toList())
            ids.append(id.toUInt());
        result.append(ids);
    }
    return result;
}

QByteArray serialized(const tavra::ServerMessage &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// Same layout as gamemessages::mapChunk, but it takes the cells as QML variants.
tavra::ServerMessage chunkMessage(
    int originX, int originY, int width, int height, const QVariantList &cells)
{
    tavra::ServerMessage message;
    tavra::MapChunk *chunk = message.mutable_map_chunk();
    chunk->set_origin_x(originX);
    chunk->set_origin_y(originY);
    chunk->set_width(width);
    chunk->set_height(height);
    for (const QList<quint32> &ids : toCells(cells)) {
        tavra::MapChunkCell *cell = chunk->add_cells();
        for (quint32 id : ids)
            cell->add_item_type_ids(id);
    }
    return message;
}

} // namespace

// Parented to the engine, which therefore owns the harness.
QuickHarness::QuickHarness(QQmlEngine *engine)
    : QObject(engine)
    , m_engine(engine)
{
}

QuickHarness::~QuickHarness() = default;

bool QuickHarness::setUp()
{
    // The temporary directory, the bundle and the bin directory come first, because each reset
    // passes bin to the new backend.
    if (!m_dir.isValid() || !writeBundle() || !QDir(m_dir.path()).mkpath(QStringLiteral("bin")))
        return false;
    // Made once here and reused by every reset.
    m_certificate = TestCertificate::create();
    return m_certificate.isValid() && reset();
}

bool QuickHarness::reset()
{
    // Held frames from the previous test are dropped.
    m_holdingFrames = false;
    m_heldFrames.clear();
    auto http = std::make_unique<HttpTestServer>();
    auto game = std::make_unique<TlsTestServer>();
    // The new servers start before anything old is replaced. On failure, the old backend and
    // servers stay in place.
    if (!http->listen() || !game->start(m_certificate))
        return false;
    // Defaults for each test: an empty inbox, and chat sends that are accepted.
    http->setResponse("/api/chat/inbox", 200, "OK", "[]");
    http->setResponse("/api/chat/send", 201, "Created", "{}");
    // No Qt parent; the unique_ptr owns it.
    auto backend = std::make_unique<ClientBackend>(m_dir.filePath(QStringLiteral("bin")), nullptr);
    // The new backend is published before the old one goes, so QML never
    // reads a deleted object.
    ClientApplication::publishBackend(*m_engine, *backend);
    // Chunks applied directly are decoded as the link decodes them, so the
    // map sees the cells of a step shared with the chunk before, as in play.
    auto chunkDecoder = std::make_unique<MessageDecoder>(GameConnection::kMaxPayloadSize);
    // Connected to the new backend's map model, with the same payload limit as the game link.
    connect(chunkDecoder.get(), &MessageDecoder::mapChunkReceived, backend->mapChunk(),
        &MapChunkModel::setChunk);
    m_chunkDecoder = std::move(chunkDecoder);
    // Each move-assignment destroys the previous object. The old decoder goes first, then the old
    // backend, then the old servers, all after the new backend is published.
    m_backend = std::move(backend);
    m_http = std::move(http);
    m_game = std::move(game);
    // Counts restart with the new game server.
    m_connectionsSeen = 0;
    // Must follow the assignments above, because it reads m_backend, m_http and m_game.
    setDevelopmentMode(true);
    emit backendChanged();
    return true;
}

bool QuickHarness::writeBundle()
{
    QDir root(m_dir.path());
    if (!root.mkpath(QStringLiteral("data/assets")))
        return false;
    // One sheet: a red and a blue tile and a small figure for the knight class.
    QImage sheet(96, 32, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, 32, 32, QColor(200, 40, 40));
    painter.fillRect(32, 0, 32, 32, QColor(40, 40, 200));
    painter.setBrush(QColor(180, 180, 190));
    painter.drawEllipse(70, 2, 20, 28);
    // Ends painting before the image is saved.
    painter.end();
    if (!sheet.save(root.filePath(QStringLiteral("data/assets/sheet.png"))))
        return false;

    tavra::ClientBundle bundle;
    const auto addSprite = [&bundle](quint32 id, const char *path, quint32 x, quint32 w) {
        tavra::Sprite *sprite = bundle.add_sprites();
        sprite->set_id(id);
        sprite->set_source_path(path);
        sprite->set_x(x);
        sprite->set_y(0);
        sprite->set_w(w);
        sprite->set_h(32);
    };
    // Sprite 1 is the red column, 2 starts at the blue one, 3 names a sheet that is never written,
    // and 4 is the figure column.
    addSprite(1, "sheet.png", 0, 32);
    addSprite(2, "sheet.png", 32, 0); // zero width: the whole sheet is drawn
    addSprite(3, "missing.png", 0, 32);
    addSprite(4, "sheet.png", 64, 32);
    const auto addItem = [&bundle](quint32 id, quint32 spriteId) {
        tavra::ItemType *item = bundle.add_item_types();
        item->set_id(id);
        item->mutable_display()->set_sprite_id(spriteId);
    };
    // Items 10, 11 and 12 show sprites 1, 2 and 3, so item 12 leads to the missing sheet.
    addItem(10, 1);
    addItem(11, 2);
    addItem(12, 3);
    tavra::CreatureType *knight = bundle.add_creature_types();
    knight->set_name("Knight");
    (*knight->mutable_groups())["idle"].set_sprite_id(4);

    QFile pb(root.filePath(QStringLiteral("data/client-bundle.pb")));
    if (!pb.open(QIODevice::WriteOnly))
        return false;
    // The results of the write calls are not checked.
    pb.write(QByteArray::fromStdString(bundle.SerializeAsString()));
    pb.close();

    QFile json(root.filePath(QStringLiteral("data/client-bundle.json")));
    if (!json.open(QIODevice::WriteOnly))
        return false;
    // A smaller JSON form: only sprite 1 and a tile 10 that uses it.
    json.write(R"({"sprites":[{"id":1,"source_path":"sheet.png","x":0,"y":0,"w":32,"h":32}],)"
               R"("tiles":[{"id":10,"sprite_id":1}]})");
    return true;
}

// A null string until reset has made a backend.
QString QuickHarness::dataDir() const { return m_backend ? m_backend->dataDir() : QString(); }

void QuickHarness::setDevelopmentMode(bool on)
{
    // Needs reset to have created the backend and both servers.
    m_backend->setDevelopmentMode(on);
    m_backend->setBackendUrl(m_http->baseUrl());
    m_backend->setGameHost(QStringLiteral("127.0.0.1"));
    m_backend->setGamePort(m_game->port());
}

bool QuickHarness::login(const QVariantList &characters)
{
    // Whatever credentials are used, login succeeds with a fixed token.
    m_http->setResponse("/api/auth/login", 200, "OK", R"({"access_token":"quick-test-token"})");
    // The given rows are served as the JSON array of characters.
    m_http->setResponse("/api/characters", 200, "OK",
        QJsonDocument(QJsonArray::fromVariantList(characters)).toJson());
    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    m_backend->login(QStringLiteral("player@tavra.test"), QStringLiteral("secret"));
    // Waits at most 10 seconds; false on timeout.
    return succeeded.wait(10000);
}

bool QuickHarness::waitForGameLogin()
{
    // At most 100 rounds of up to 100 ms each, so about 10 seconds in all.
    for (int i = 0; i < 100; ++i) {
        // Only a connection newer than the last one waited for counts.
        if (m_game->connectionCount() <= m_connectionsSeen) {
            QSignalSpy encrypted(m_game.get(), &TlsTestServer::clientEncrypted);
            encrypted.wait(100);
            continue;
        }
        // Any login frame among those received counts, once a newer connection exists.
        for (const QByteArray &frame : m_game->receivedFrames()) {
            tavra::ClientMessage message;
            if (message.ParseFromArray(frame.constData(), int(frame.size()))
                && message.has_login()) {
                // Remembered so that the next call waits for a later connection. After a
                // reconnect, for example, the count must pass 1.
                m_connectionsSeen = m_game->connectionCount();
                return true;
            }
        }
        QSignalSpy frames(m_game.get(), &TlsTestServer::frameReceived);
        frames.wait(100);
    }
    return false;
}

void QuickHarness::sendCharacter(const QVariantMap &c)
{
    tavra::ServerMessage message;
    tavra::CharacterData *data = message.mutable_character();
    // Missing keys fall back to id 7, a default name and the knight class. Missing numbers become
    // 0.
    data->set_character_id(c.value(QStringLiteral("id"), 7).toInt());
    data->set_name(c.value(QStringLiteral("name"), QStringLiteral("Ann")).toString().toStdString());
    data->set_class_name(
        c.value(QStringLiteral("className"), QStringLiteral("knight")).toString().toStdString());
    data->set_x(c.value(QStringLiteral("x")).toInt());
    data->set_y(c.value(QStringLiteral("y")).toInt());
    data->set_level(c.value(QStringLiteral("level")).toInt());
    data->set_experience(c.value(QStringLiteral("experience")).toInt());
    data->set_hitpoints(c.value(QStringLiteral("hitpoints")).toInt());
    data->set_manapoints(c.value(QStringLiteral("manapoints")).toInt());
    data->set_melee_fighting_skill(c.value(QStringLiteral("melee")).toInt());
    data->set_ranged_fighting_skill(c.value(QStringLiteral("ranged")).toInt());
    data->set_magic_level(c.value(QStringLiteral("magic")).toInt());
    data->set_capacity(c.value(QStringLiteral("capacity")).toInt());
    // base_speed is left unset here.
    sendGameFrame(serialized(message));
}

bool QuickHarness::startSession(const QVariantMap &character)
{
    // The same default id goes into the login row and into sendCharacter, so the selected
    // character matches the one sent.
    const int id = character.value(QStringLiteral("id"), 7).toInt();
    const QVariantMap row { { QStringLiteral("id"), id },
        { QStringLiteral("name"), character.value(QStringLiteral("name"), QStringLiteral("Ann")) },
        { QStringLiteral("world_id"), 1 } };
    if (!login({ row }))
        return false;
    // Created before selectCharacter, so a gameConnected signal emitted at any point afterwards is
    // caught.
    QSignalSpy connected(m_backend.get(), &ClientBackend::gameConnected);
    m_backend->selectCharacter(id);
    if (!waitForGameLogin())
        return false;
    // The character goes out once the game login is seen; the spy then waits up to 10 seconds.
    sendCharacter(character);
    return connected.wait(10000);
}

void QuickHarness::sendChunk(
    int originX, int originY, int width, int height, const QVariantList &cells)
{
    sendGameFrame(serialized(chunkMessage(originX, originY, width, height, cells)));
}

void QuickHarness::closeGameLink() { m_game->closeLast(); }

void QuickHarness::sendGameError(const QString &text)
{
    tavra::ServerMessage message;
    message.mutable_error()->set_message(text.toStdString());
    sendGameFrame(serialized(message));
}

int QuickHarness::openGameConnections() const { return m_game->openConnections(); }

void QuickHarness::setReconnectDelaysMs(int firstMs, int longestMs)
{
    // Passed straight to the session, for tests of reconnecting.
    m_backend->session()->setReconnectDelaysMs(firstMs, longestMs);
}

// Freezes the session's clock, so that advanceSessionClock alone moves its time forward.
void QuickHarness::freezeSessionClock() { m_backend->session()->clock()->freeze(); }

void QuickHarness::advanceSessionClock(int ms) { m_backend->session()->clock()->advance(ms); }

void QuickHarness::sendGameFrame(const QByteArray &payload)
{
    // Held payloads are framed here, because releaseFrames writes raw bytes.
    if (m_holdingFrames)
        m_heldFrames += FrameCodec::encode(payload);
    else
        m_game->sendFrame(payload);
}

void QuickHarness::holdFrames() { m_holdingFrames = true; }

void QuickHarness::releaseFrames()
{
    m_holdingFrames = false;
    // Nothing is written when nothing was held.
    if (!m_heldFrames.isEmpty())
        m_game->sendRaw(m_heldFrames);
    m_heldFrames.clear();
}

void QuickHarness::sendPosition(int x, int y, int stepDurationMs)
{
    tavra::ServerMessage message;
    message.mutable_position_update()->set_x(x);
    message.mutable_position_update()->set_y(y);
    // The quint32 cast wraps negative durations, so -1 becomes 4294967295.
    message.mutable_position_update()->set_step_duration_ms(quint32(stepDurationMs));
    sendGameFrame(serialized(message));
}

void QuickHarness::sendOtherPlayers(const QVariantList &players)
{
    tavra::ServerMessage message;
    // Selected even when the list is empty.
    tavra::OtherPlayers *others = message.mutable_other_players();
    for (const QVariant &value : players) {
        const QVariantMap p = value.toMap();
        tavra::PlayerInWorld *player = others->add_players();
        player->set_character_id(p.value(QStringLiteral("id")).toInt());
        player->set_name(p.value(QStringLiteral("name")).toString().toStdString());
        player->set_x(p.value(QStringLiteral("x")).toInt());
        player->set_y(p.value(QStringLiteral("y")).toInt());
        player->set_class_name(p.value(QStringLiteral("className")).toString().toStdString());
    }
    sendGameFrame(serialized(message));
}

void QuickHarness::sendChat(
    const QString &channel, const QString &sender, const QString &text, const QString &timestamp)
{
    tavra::ServerMessage message;
    tavra::ChatMessage *chat = message.mutable_chat();
    chat->set_channel(channel.toStdString());
    chat->set_sender_name(sender.toStdString());
    chat->set_text(text.toStdString());
    chat->set_timestamp(timestamp.toStdString());
    sendGameFrame(serialized(message));
}

QVariantList QuickHarness::moves() const
{
    QVariantList result;
    // Frames that do not parse, or that carry no move, are skipped. Moves keep the order in which
    // they arrived.
    for (const QByteArray &frame : m_game->receivedFrames()) {
        tavra::ClientMessage message;
        if (!message.ParseFromArray(frame.constData(), int(frame.size())) || !message.has_move())
            continue;
        result.append(QVariantMap { { QStringLiteral("dx"), message.move().dx() },
            { QStringLiteral("dy"), message.move().dy() } });
    }
    return result;
}

// Clears every received frame, login frames included, not only the moves.
void QuickHarness::clearMoves() { m_game->clearReceived(); }

void QuickHarness::applyChunk(
    int originX, int originY, int width, int height, const QVariantList &cells)
{
    // A chunk the link refuses is logged by the decoder and leaves the map as it was.
    m_chunkDecoder->feed(
        FrameCodec::encode(serialized(chunkMessage(originX, originY, width, height, cells))));
}

void QuickHarness::applyCharacter(const QVariantMap &c)
{
    // The world id is fixed at 1 and the last argument is 0. Other missing values default as in
    // sendCharacter.
    m_backend->gameCharacter()->setFromServer(c.value(QStringLiteral("id"), 7).toInt(),
        c.value(QStringLiteral("name"), QStringLiteral("Ann")).toString(),
        c.value(QStringLiteral("className"), QStringLiteral("knight")).toString(), 1,
        c.value(QStringLiteral("x")).toInt(), c.value(QStringLiteral("y")).toInt(),
        c.value(QStringLiteral("level")).toInt(), c.value(QStringLiteral("experience")).toInt(),
        c.value(QStringLiteral("hitpoints")).toInt(), c.value(QStringLiteral("manapoints")).toInt(),
        c.value(QStringLiteral("melee")).toInt(), c.value(QStringLiteral("ranged")).toInt(),
        c.value(QStringLiteral("magic")).toInt(), c.value(QStringLiteral("capacity")).toInt(), 0);
}

void QuickHarness::applyPosition(int x, int y) { m_backend->gameCharacter()->setPosition(x, y); }

void QuickHarness::applyOtherPlayers(const QVariantList &players)
{
    // Missing keys leave 0 or an empty string in the entry.
    QList<OtherPlayerEntry> entries;
    for (const QVariant &value : players) {
        const QVariantMap p = value.toMap();
        OtherPlayerEntry entry;
        entry.characterId = p.value(QStringLiteral("id")).toInt();
        entry.name = p.value(QStringLiteral("name")).toString();
        entry.className = p.value(QStringLiteral("className")).toString();
        entry.x = p.value(QStringLiteral("x")).toInt();
        entry.y = p.value(QStringLiteral("y")).toInt();
        entries.append(entry);
    }
    m_backend->otherPlayers()->setPlayers(entries);
}

void QuickHarness::appendChat(const QString &channel, const QString &sender, const QString &text)
{
    // Stamped with the current time.
    m_backend->chatMessages()->appendMessage(channel, sender, text, QDateTime::currentDateTime());
}

void QuickHarness::fillChat(int count, const QString &prefix)
{
    // A count of zero or less appends nothing. Texts run "prefix 0", "prefix 1", and so on.
    for (int i = 0; i < count; ++i)
        m_backend->chatMessages()->appendMessage(QStringLiteral("local"), QStringLiteral("Bob"),
            prefix + QLatin1Char(' ') + QString::number(i), QDateTime::currentDateTime());
}

int QuickHarness::chatWaiting() const { return m_backend->chatMessages()->waitingCount(); }

void QuickHarness::setChatSendStatus(int status)
{
    // Statuses below 300 give the reason "Created", the rest "Failed"; 500, for example, gets
    // "Failed".
    m_http->setResponse("/api/chat/send", status, status < 300 ? "Created" : "Failed", "{}");
}

void QuickHarness::cutChatSends(bool cut) { m_http->cutOff("/api/chat/send", cut); }

void QuickHarness::setInbox(const QString &json)
{
    m_http->setResponse("/api/chat/inbox", 200, "OK", json.toUtf8());
}

int QuickHarness::requestCount(const QString &path) const
{
    // Counts the requests the HTTP server recorded for that path.
    return int(m_http->requestsFor(path.toUtf8()).size());
}

QVariantList QuickHarness::chatSends() const
{
    QVariantList result;
    // Each body is read as a JSON object; a body that is not one gives an empty map.
    for (const HttpTestServer::Request &request : m_http->requestsFor("/api/chat/send"))
        result.append(QJsonDocument::fromJson(request.body).object().toVariantMap());
    return result;
}

void QuickHarness::sendKey(QObject *item, int key, bool press, bool autoRepeat)
{
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    // Does nothing for an object that is not a QQuickItem, or for an item that has no window.
    if (!quickItem || !quickItem->window())
        return;
    QKeyEvent event(
        press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    // Sent to the window, which delivers it to the item holding active focus; that need not be
    // `item`.
    QGuiApplication::sendEvent(quickItem->window(), &event);
}
