#include "gameconnection.h"

#include "config/inputlimits.h"
#include "tavra/wire.pb.h"

#include <google/protobuf/arena.h>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <QDebug>

#include <QSslSocket>
#include <algorithm>
#include <cstddef>

GameConnection::GameConnection(QObject *parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
{
    connect(m_socket, &QSslSocket::encrypted, this, &GameConnection::onEncrypted);
    connect(m_socket, &QSslSocket::sslErrors, this, &GameConnection::onSslErrors);
    connect(m_socket, &QIODevice::readyRead, this, &GameConnection::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &GameConnection::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &GameConnection::onError);
}

GameConnection::~GameConnection()
{
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->waitForDisconnected(1000);
}

void GameConnection::connectToServer(const QString &host, quint16 port)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        const QString text = tr("Already connected or connecting");
        qWarning() << "GameConnection:" << text;
        emit connectionError(text);
        return;
    }
    m_reader.clear();
    m_host = host;
    m_handshakeRejected = false;
    qInfo() << "GameConnection: connecting to" << host << ":" << port;
    m_socket->connectToHostEncrypted(host, port);
}

void GameConnection::disconnectFromServer() { m_socket->disconnectFromHost(); }

void GameConnection::sendLogin(const QString &token, int characterId)
{
    tavra::ClientMessage message;
    tavra::LoginRequest *login = message.mutable_login();
    login->set_token(token.toUtf8().toStdString());
    login->set_character_id(characterId);
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        emit errorReceived(tr("Failed to serialize login"));
        return;
    }
    sendClientMessage(QByteArray::fromStdString(bytes));
}

void GameConnection::sendMove(int dx, int dy)
{
    tavra::ClientMessage message;
    tavra::MoveRequest *move = message.mutable_move();
    move->set_dx(std::clamp(dx, -1, 1));
    move->set_dy(std::clamp(dy, -1, 1));
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        emit errorReceived(tr("Failed to serialize move"));
        return;
    }
    sendClientMessage(QByteArray::fromStdString(bytes));
}

void GameConnection::sendClientMessage(const QByteArray &payload)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        emit errorReceived(tr("Not connected"));
        return;
    }
    m_socket->write(FrameCodec::header(quint32(payload.size())));
    m_socket->write(payload);
}

// A peer that vanished (a pulled cable, a crashed machine) never closes the
// link; keep-alive probes find out within about half a minute, and the user
// timeout does the same while a step waits unacknowledged. A quiet server
// that is still there answers them from its kernel, so silence alone never
// ends a link. Steps are a few bytes each and must not wait for the one
// before to be acknowledged, so Nagle's algorithm is off.
void GameConnection::tuneSocket()
{
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return;
    const int fdInt = int(fd);
    ::setsockopt(
        fdInt, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    ::setsockopt(fdInt, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
        sizeof kKeepAliveIntervalSeconds);
    ::setsockopt(fdInt, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
    const unsigned int userTimeout = kUserTimeoutMs;
    ::setsockopt(fdInt, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

int GameConnection::kernelRoundTripMs() const
{
#ifdef Q_OS_LINUX
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return -1;
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt || info.tcpi_rtt == 0)
        return -1;
    return int((qint64(info.tcpi_rtt) + 500) / 1000); // microseconds
#else
    return -1;
#endif
}

void GameConnection::onEncrypted()
{
    tuneSocket();
    emit connected();
}

void GameConnection::onSslErrors(const QList<QSslError> &errors)
{
    if (m_acceptUnverified) {
        qWarning() << "GameConnection: accepting an unverified server certificate for" << m_host;
        m_socket->ignoreSslErrors();
        return;
    }
    // Refusing here lets the socket abort the handshake; the user learns why
    // instead of seeing the link close for no stated reason.
    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    const QString text = texts.join(QStringLiteral("; "));
    qWarning() << "GameConnection: server certificate rejected:" << text;
    m_handshakeRejected = true;
    emit connectionError(text);
}

void GameConnection::onReadyRead() { processIncoming(m_socket->readAll()); }

namespace {

// The first byte of a server message holding a map chunk: field 3,
// length-delimited.
constexpr char kMapChunkTag = (3 << 3) | 2;

} // namespace

void GameConnection::processIncoming(const QByteArray &bytes)
{
    m_reader.append(bytes);
    // A client that fell behind (a stall, a flood) finds several map chunks
    // waiting at once; each replaces the one before it whole, so only the
    // newest is decoded and shown.
    m_chunksToSkip = std::max(0, m_reader.countFramesStartingWith(kMapChunkTag) - 1);
    while (tryReadMessage()) { }
    m_chunksToSkip = 0;
}

void GameConnection::onDisconnected() { emit disconnected(); }

void GameConnection::onError(QAbstractSocket::SocketError err)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // A rejected certificate has already been reported with its own text.
    if (m_handshakeRejected)
        return;
    const QString text = m_socket->errorString();
    qWarning() << "GameConnection: connection error:" << text << "(code" << err << ")";
    emit connectionError(text);
}

namespace {

constexpr size_t kArenaBlockSize = 64 * 1024;

} // namespace

bool GameConnection::tryReadMessage()
{
    QByteArrayView payload;
    switch (m_reader.next(&payload)) {
    case FrameReader::Status::Incomplete:
        return false;
    case FrameReader::Status::TooLarge:
        // The header stays at the front, so every later read reports it again.
        emit errorReceived(tr("Message too large"));
        m_socket->disconnectFromHost();
        return false;
    case FrameReader::Status::Frame:
        break;
    }
    if (m_chunksToSkip > 0 && !payload.isEmpty() && payload.front() == kMapChunkTag) {
        --m_chunksToSkip;
        ++m_supersededChunks;
        return true;
    }

    if (!m_arenaBlock)
        m_arenaBlock = std::make_unique<char[]>(kArenaBlockSize);
    google::protobuf::ArenaOptions options;
    options.initial_block = m_arenaBlock.get();
    options.initial_block_size = kArenaBlockSize;
    google::protobuf::Arena arena(options);
    auto *message = google::protobuf::Arena::CreateMessage<tavra::ServerMessage>(&arena);
    const bool parsed = message->ParseFromArray(payload.data(), int(payload.size()));
    // The payload is parsed; the view into the receive buffer is not used again.
    const quint32 length = quint32(payload.size());
    if (!parsed) {
        refuseMessage("parse failed", length);
        return true;
    }
    return dispatch(*message, length);
}

QList<QList<quint32>> GameConnection::chunkCells(const tavra::MapChunk &chunk)
{
    const int width = chunk.width();
    const int height = chunk.height();
    const auto &source = chunk.cells();
    const qsizetype count = source.size();
    QList<QList<quint32>> cells;
    cells.reserve(count);

    const bool laidOut = width > 0 && height > 0 && qint64(width) * height == count;
    const bool lastLaidOut = m_lastWidth > 0 && m_lastHeight > 0
        && qint64(m_lastWidth) * m_lastHeight == m_lastCells.size();
    if (laidOut && lastLaidOut) {
        const qint64 shiftX = qint64(chunk.origin_x()) - m_lastOriginX;
        const qint64 shiftY = qint64(chunk.origin_y()) - m_lastOriginY;
        const QList<quint32> *last = m_lastCells.constData();
        for (int row = 0; row < height; ++row) {
            const qint64 oldY = row + shiftY;
            const bool rowInLast = oldY >= 0 && oldY < m_lastHeight;
            for (int column = 0; column < width; ++column) {
                const auto &ids = source[row * width + column].item_type_ids();
                const qint64 oldX = column + shiftX;
                if (rowInLast && oldX >= 0 && oldX < m_lastWidth) {
                    const QList<quint32> &old = last[oldY * m_lastWidth + oldX];
                    if (old.size() == ids.size()
                        && std::equal(old.cbegin(), old.cend(), ids.begin())) {
                        cells.append(old);
                        continue;
                    }
                }
                cells.append(QList<quint32>(ids.begin(), ids.end()));
            }
        }
    } else {
        for (const tavra::MapChunkCell &cell : source)
            cells.append(QList<quint32>(cell.item_type_ids().begin(), cell.item_type_ids().end()));
    }

    m_lastCells = cells;
    m_lastOriginX = chunk.origin_x();
    m_lastOriginY = chunk.origin_y();
    m_lastWidth = width;
    m_lastHeight = height;
    return cells;
}

namespace {

// Text from the server, cut to what a screen can show. Only the start of a
// long string is decoded, and a cut never splits a surrogate pair.
QString bounded(const std::string &text, int maxLength)
{
    // UTF-8 takes at most four bytes a character.
    const qsizetype bytes = std::min<qsizetype>(qsizetype(text.size()), qsizetype(maxLength) * 4);
    QString decoded = QString::fromUtf8(text.data(), bytes);
    if (decoded.size() > maxLength) {
        qsizetype keep = maxLength;
        if (decoded.at(keep - 1).isHighSurrogate())
            --keep;
        decoded.truncate(keep);
    }
    return decoded;
}

QString name(const std::string &text) { return bounded(text, InputLimits::kMaxNameLength); }

// A server's error as the pages can show it: at most a few lines and a few
// hundred characters, cut after the last whole line that fits (or, for one
// long line, at the last word break), with an ellipsis where it was cut.
QString shownError(const QString &text)
{
    qsizetype end = -1;
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n')
            continue;
        if (i > InputLimits::kMaxServerErrorLength)
            break;
        end = i;
        if (++lines > InputLimits::kMaxServerErrorLines)
            break;
    }
    if (lines <= InputLimits::kMaxServerErrorLines
        && text.size() <= InputLimits::kMaxServerErrorLength)
        return text;
    if (end <= 0) {
        end = InputLimits::kMaxServerErrorLength;
        const qsizetype space = text.lastIndexOf(u' ', end);
        if (space > end / 2)
            end = space;
        else if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    QString shown = text.left(end);
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown + QChar(0x2026);
}

} // namespace

void GameConnection::refuseMessage(const char *reason, quint32 size)
{
    ++m_invalidMessages;
    qWarning().noquote() << QStringLiteral("GameConnection: invalid server message (%1), size")
                                .arg(QLatin1String(reason))
                         << size;
    emit errorReceived(tr("Invalid server message"));
}

bool GameConnection::dispatch(const tavra::ServerMessage &message, quint32 size)
{
    const auto text
        = [](const std::string &s) { return bounded(s, InputLimits::kMaxChatTextLength); };

    switch (message.msg_case()) {
    case tavra::ServerMessage::kCharacter: {
        const tavra::CharacterData &c = message.character();
        emit characterReceived(c.character_id(), name(c.name()), name(c.class_name()), c.world_id(),
            c.x(), c.y(), c.level(), c.experience(), c.hitpoints(), c.manapoints(),
            c.melee_fighting_skill(), c.ranged_fighting_skill(), c.magic_level(), c.capacity(),
            int(c.base_speed()));
        break;
    }
    case tavra::ServerMessage::kError: {
        const QString whole = QString::fromStdString(message.error().message());
        const QString shown = shownError(whole);
        if (shown.size() != whole.size())
            qWarning() << "GameConnection: server error cut for display; in full:" << whole;
        emit serverErrorReceived(shown);
        emit errorReceived(shown);
        break;
    }
    case tavra::ServerMessage::kMapChunk: {
        const tavra::MapChunk &chunk = message.map_chunk();
        // The only chunk a view can lay out: a sane size, a cell for every
        // place in it. Anything else is dropped and the last good one stays.
        const auto inRange
            = [](int side) { return side >= 1 && side <= InputLimits::kMaxChunkSide; };
        if (!inRange(chunk.width()) || !inRange(chunk.height())
            || chunk.cells_size() != qint64(chunk.width()) * chunk.height()) {
            refuseMessage("map chunk of the wrong size", size);
            break;
        }
        emit mapChunkReceived(
            chunk.origin_x(), chunk.origin_y(), chunk.width(), chunk.height(), chunkCells(chunk));
        break;
    }
    case tavra::ServerMessage::kPositionUpdate: {
        const tavra::PositionUpdate &p = message.position_update();
        emit positionReceived(p.x(), p.y(), int(p.step_duration_ms()));
        break;
    }
    case tavra::ServerMessage::kOtherPlayers: {
        const auto &players = message.other_players().players();
        QList<int> ids, xs, ys;
        QStringList names, classNames;
        ids.reserve(players.size());
        xs.reserve(players.size());
        ys.reserve(players.size());
        names.reserve(players.size());
        classNames.reserve(players.size());
        for (const tavra::PlayerInWorld &p : players) {
            ids.append(p.character_id());
            names.append(name(p.name()));
            xs.append(p.x());
            ys.append(p.y());
            classNames.append(name(p.class_name()));
        }
        emit otherPlayersReceived(ids, names, xs, ys, classNames);
        break;
    }
    case tavra::ServerMessage::kChat: {
        const tavra::ChatMessage &chat = message.chat();
        emit chatMessageReceived(bounded(chat.channel(), InputLimits::kMaxChannelLength),
            name(chat.sender_name()), text(chat.text()),
            bounded(chat.timestamp(), InputLimits::kMaxNameLength));
        break;
    }
    default:
        break;
    }
    return true;
}
