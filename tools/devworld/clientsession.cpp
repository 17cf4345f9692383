/*
 * Runs one client's protocol from login to close. receive() splits bytes into frames,
 * handleFrame() parses each one and routes it to handleLogin() or handleMove(), and every reply
 * goes through send(), which records the payload and emits it framed. The state only moves
 * forward, from AwaitingLogin to Playing to Closed. Entry points check it first because close()
 * and connected slots can end the session while a frame is being handled. detach() is the one
 * place that leaves the world and ends the recording.
 */
#include "clientsession.h"

#include "accesstokens.h"
#include "accountstore.h"
#include "chatlog.h"
#include "world.h"

#include "tavra/wire.pb.h"

#include <QCoreApplication>

namespace {

// Converts exactly s.size() bytes as UTF-8 instead of stopping at a NUL.
QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

ClientSession::ClientSession(
    World &world, const AccountStore &accounts, const AccessTokens &tokens, QObject *parent)
    : QObject(parent)
    , m_world(world)
    , m_accounts(accounts)
    , m_tokens(tokens)
{
    m_loginTimer.setSingleShot(true);
    m_loginTimer.setInterval(kLoginTimeoutMs);
    // The state check covers a timeout that fires after the state has already moved on.
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::AwaitingLogin)
            return;
        sendError(tr("No login received in time"));
        close(QStringLiteral("no login in time"));
    });
    m_loginTimer.start();
    // The world announces every queued step that completes, and onQueuedStepDone picks out this
    // character's.
    connect(&m_world, &World::queuedStepDone, this, &ClientSession::onQueuedStepDone);
}

ClientSession::~ClientSession() { detach(); }

void ClientSession::setRecordDirectory(const QString &path)
{
    m_recorder.setClientVersion(QCoreApplication::applicationVersion());
    m_recorder.setDirectory(path);
}

// While the session still awaits login the timer restarts, so the new timeout counts from this
// call, not from construction.
void ClientSession::setLoginTimeoutMs(int ms)
{
    m_loginTimer.setInterval(ms);
    if (m_state == State::AwaitingLogin)
        m_loginTimer.start();
}

QRect ClientSession::view() const
{
    return World::viewAround(m_world.playerPosition(m_characterId));
}

void ClientSession::receive(const QByteArray &bytes)
{
    if (m_state == State::Closed)
        return;
    m_reader.append(bytes);
    QByteArray payload;
    // Handles every complete frame already buffered, and stops as soon as one closes the session
    // so that no later frame is acted on.
    while (m_state != State::Closed) {
        const FrameReader::Status status = m_reader.next(&payload);
        if (status == FrameReader::Status::Incomplete)
            break;
        if (status == FrameReader::Status::TooLarge) {
            // The announced length is read before clear() discards it, so it can go into the close
            // reason.
            const quint32 length = m_reader.frontLength();
            m_reader.clear();
            sendError(tr("Message too large"));
            close(QStringLiteral("frame header of %1 bytes").arg(length));
            return;
        }
        handleFrame(payload);
    }
    // Drops any bytes left behind a frame that ended the session.
    if (m_state == State::Closed)
        m_reader.clear();
}

void ClientSession::handleFrame(const QByteArray &payload)
{
    // Only messages after login spend a token, and they spend it before parsing, so malformed
    // frames count against the rate too. A dropped message gets no reply.
    if (m_state == State::Playing && !takeMessageToken())
        return;
    tavra::ClientMessage message;
    if (!message.ParseFromArray(payload.constData(), int(payload.size()))) {
        invalidMessage(tr("Invalid message"));
        return;
    }
    if (m_state == State::AwaitingLogin) {
        // Anything other than a login while waiting closes the session at once, instead of
        // counting toward kMaxInvalidMessages.
        if (message.msg_case() != tavra::ClientMessage::kLogin) {
            sendError(tr("Log in first"));
            close(QStringLiteral("message before the login"));
            return;
        }
        handleLogin(message);
        return;
    }
    switch (message.msg_case()) {
    case tavra::ClientMessage::kMove:
        handleMove(message.move().dx(), message.move().dy());
        break;
    case tavra::ClientMessage::kLogin:
        invalidMessage(tr("Already in the world"));
        break;
    default:
        invalidMessage(tr("Unknown message"));
        break;
    }
}

void ClientSession::handleLogin(const tavra::ClientMessage &message)
{
    const tavra::LoginRequest &login = message.login();
    int accountId = 0;
    switch (m_tokens.check(fromStd(login.token()), &accountId)) {
    case AccessTokens::Status::Valid:
        break;
    case AccessTokens::Status::Expired:
        sendError(tr("Your session has expired; please log in again"));
        close(QStringLiteral("expired token"));
        return;
    case AccessTokens::Status::Unknown:
        sendError(tr("Invalid access token; please log in again"));
        close(QStringLiteral("unknown token"));
        return;
    }
    // The character must exist and belong to the token's account; otherwise the session closes, so
    // one account cannot enter as another account's character.
    const CharacterRecord *character = m_accounts.character(login.character_id());
    if (!character || m_accounts.accountOfCharacter(character->id) != accountId) {
        sendError(tr("This account has no such character"));
        close(QStringLiteral("character %1 is not of account %2")
                  .arg(login.character_id())
                  .arg(accountId));
        return;
    }

    // A slot may end an older session of this character. If it ends this one, the state is Closed
    // and nothing enters the world.
    emit aboutToEnter(character->id);
    if (m_state == State::Closed)
        return;
    // The state and ids are set before World::enter so that detach() later leaves the world for
    // this character. The bucket clock starts here, so the first refill counts from login.
    m_state = State::Playing;
    m_loginTimer.stop();
    m_characterId = character->id;
    m_characterName = character->name;
    m_accountId = accountId;
    m_bucketClock.start();
    const QPoint position = m_world.enter(*character);
    m_recorder.begin(character->id);
    m_recorder.characterArrived(character->name, m_world.stepDurationMs());

    tavra::ServerMessage reply;
    tavra::CharacterData *data = reply.mutable_character();
    data->set_character_id(character->id);
    data->set_name(character->name.toStdString());
    data->set_class_name(character->className.toStdString());
    data->set_world_id(character->worldId);
    data->set_x(position.x());
    data->set_y(position.y());
    data->set_level(character->level);
    data->set_experience(character->experience);
    data->set_hitpoints(character->hitpoints);
    data->set_manapoints(character->manapoints);
    data->set_melee_fighting_skill(character->meleeFightingSkill);
    data->set_ranged_fighting_skill(character->rangedFightingSkill);
    data->set_magic_level(character->magicLevel);
    data->set_capacity(character->capacity);
    // A negative stored speed is raised to 0 before the cast to quint32.
    data->set_base_speed(quint32(qMax(0, character->baseSpeed)));
    // The client gets its character first, then the map around its position, then its position
    // with the step duration, then the others in view.
    send(reply);
    sendChunk();
    sendPosition();
    refreshOthers();
    emit loggedIn(m_characterId);
}

void ClientSession::handleMove(int dx, int dy)
{
    m_recorder.step(dx, dy);
    // The position is read before the move so that answerStep() can tell a blocked tile from a
    // step that came too soon.
    answerStep(m_world.playerPosition(m_characterId), dx, dy, m_world.move(m_characterId, dx, dy));
}

void ClientSession::onQueuedStepDone(
    int characterId, QPoint from, int dx, int dy, World::MoveResult result)
{
    if (m_state == State::Playing && characterId == m_characterId)
        answerStep(from, dx, dy, result);
}

void ClientSession::answerStep(QPoint from, int dx, int dy, World::MoveResult result)
{
    // For example, a refused step of (1, 0) from (5, 5) checks tile (6, 5). If that tile is
    // walkable the refusal was about timing; otherwise the tile blocks.
    if (m_logSteps) {
        QString text = QStringLiteral("moved");
        if (result == World::MoveResult::Ignored)
            text = QStringLiteral("ignored");
        else if (result == World::MoveResult::Queued)
            text = QStringLiteral("queued");
        else if (result == World::MoveResult::Refused)
            text = m_world.map().isWalkable(from + QPoint(dx, dy))
                ? QStringLiteral("refused: too soon")
                : QStringLiteral("refused: blocked");
        const QPoint at = m_world.playerPosition(m_characterId);
        qInfo().noquote() << QStringLiteral(
            "GameServer: character %1 step (%2, %3) %4, at (%5, %6)")
                                 .arg(m_characterId)
                                 .arg(dx)
                                 .arg(dy)
                                 .arg(text)
                                 .arg(at.x())
                                 .arg(at.y());
    }
    // A queued step gets no reply now. Its result arrives later through onQueuedStepDone and is
    // answered then.
    switch (result) {
    case World::MoveResult::Moved:
        sendPosition();
        sendChunk();
        break;
    case World::MoveResult::Refused:
        // Puts the client back where the server has it.
        sendPosition();
        break;
    case World::MoveResult::Ignored:
    case World::MoveResult::Queued:
        break;
    }
}

bool ClientSession::takeMessageToken()
{
    const double seconds = double(m_bucketClock.restart()) / 1000.0;
    m_messageTokens = qMin(kMessageBurst, m_messageTokens + seconds * kMessagesPerSecond);
    if (m_messageTokens >= 1) {
        m_messageTokens -= 1;
        if (m_messageTokens >= kMessageBurst - 1)
            m_droppedMessages = 0;
        return true;
    }
    if (++m_droppedMessages > kMaxDroppedMessages) {
        sendError(tr("Too many messages"));
        close(QStringLiteral("message flood"));
    }
    return false;
}

void ClientSession::invalidMessage(const QString &text)
{
    sendError(text);
    // The counter never resets, so the third invalid message in a session closes it, after the
    // error for that message has been sent.
    if (++m_invalidMessages >= kMaxInvalidMessages) {
        sendError(tr("Too many invalid messages"));
        close(QStringLiteral("invalid messages"));
    }
}

void ClientSession::refreshOthers()
{
    if (m_state != State::Playing)
        return;
    const QList<Actor> others = m_world.actorsIn(view(), m_characterId);
    // Only ids and positions are compared, so a change of name or class alone does not trigger a
    // resend.
    QList<std::tuple<int, int, int>> snapshot;
    snapshot.reserve(others.size());
    for (const Actor &actor : others)
        snapshot.append({ actor.id, actor.position.x(), actor.position.y() });
    // m_othersSent makes the first call send even an empty list.
    if (m_othersSent && snapshot == m_lastOthers)
        return;
    m_othersSent = true;
    m_lastOthers = snapshot;

    tavra::ServerMessage message;
    tavra::OtherPlayers *list = message.mutable_other_players();
    for (const Actor &actor : others) {
        tavra::PlayerInWorld *player = list->add_players();
        player->set_character_id(actor.id);
        player->set_name(actor.name.toStdString());
        player->set_x(actor.position.x());
        player->set_y(actor.position.y());
        player->set_class_name(actor.className.toStdString());
    }
    send(message);
}

// Records the line when this session's own character said it. Both account and name must match, so
// lines from the account's other characters are not recorded. The line is then sent unless it is
// local and was spoken outside view(); global and server lines always go out.
void ClientSession::deliverChat(const ChatLine &line)
{
    if (m_state != State::Playing)
        return;
    // What this player said reached the world through the web backend.
    if (line.senderAccountId == m_accountId && line.senderName == m_characterName)
        m_recorder.chat(line.channel, line.text);
    if (line.isLocal() && !view().contains(line.origin))
        return;
    tavra::ServerMessage message;
    tavra::ChatMessage *chat = message.mutable_chat();
    chat->set_channel(line.channel.toStdString());
    chat->set_sender_name(line.senderName.toStdString());
    chat->set_text(line.text.toStdString());
    chat->set_timestamp(line.timestamp().toStdString());
    send(message);
}

void ClientSession::sendPosition()
{
    const QPoint position = m_world.playerPosition(m_characterId);
    tavra::ServerMessage message;
    tavra::PositionUpdate *update = message.mutable_position_update();
    update->set_x(position.x());
    update->set_y(position.y());
    update->set_step_duration_ms(quint32(m_world.stepDurationMs()));
    send(message);
}

void ClientSession::sendChunk()
{
    tavra::ServerMessage message;
    m_world.map().fillChunk(view(), message.mutable_map_chunk());
    send(message);
}

void ClientSession::sendError(const QString &text)
{
    tavra::ServerMessage message;
    message.mutable_error()->set_message(text.toStdString());
    send(message);
}

void ClientSession::send(const tavra::ServerMessage &message)
{
    // The unframed payload is recorded, then the framed bytes are emitted for the transport.
    const QByteArray payload = QByteArray::fromStdString(message.SerializeAsString());
    m_recorder.frame(payload);
    emit sendFrame(FrameCodec::encode(payload));
}

void ClientSession::closeWithError(const QString &message, const QString &reason)
{
    if (m_state == State::Closed)
        return;
    sendError(message);
    close(reason);
}

// close() tells the transport through closeRequested, while detach() alone does not, which suits a
// link that is already gone. Both do nothing once the state is Closed.
void ClientSession::close(const QString &reason)
{
    if (m_state == State::Closed)
        return;
    detach();
    emit closeRequested(reason);
}

void ClientSession::detach()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_loginTimer.stop();
    m_recorder.end();
    // m_characterId is set only on a successful login, so a session that never entered the world
    // has nothing to leave.
    if (m_characterId != 0)
        m_world.leave(m_characterId);
}
