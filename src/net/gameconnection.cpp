/*
 * Runs one TLS link to the game server. A QSslSocket owned by this object carries the traffic, and
 * a MessageDecoder turns received bytes into typed signals, which the constructor forwards
 * unchanged as this object's own. connectToServer resets the decoder and starts the encrypted
 * connect; after the handshake, onEncrypted tunes the socket and emits connected. Every send is
 * refused unless the socket reports ConnectedState. A refused certificate is reported through
 * onSslErrors, and any other failure through onError once the socket has dropped to
 * UnconnectedState, so each failure is reported once.
 */
#include "gameconnection.h"

#include "tavra/wire.pb.h"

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
    connect(
        m_decoder, &MessageDecoder::characterReceived, this, &GameConnection::characterReceived);
    connect(m_decoder, &MessageDecoder::mapChunkReceived, this, &GameConnection::mapChunkReceived);
    connect(m_decoder, &MessageDecoder::positionReceived, this, &GameConnection::positionReceived);
    connect(m_decoder, &MessageDecoder::otherPlayersReceived, this,
        &GameConnection::otherPlayersReceived);
    connect(m_decoder, &MessageDecoder::chatMessageReceived, this,
        &GameConnection::chatMessageReceived);
    connect(m_decoder, &MessageDecoder::serverErrorReceived, this,
        &GameConnection::serverErrorReceived);
    connect(m_decoder, &MessageDecoder::errorReceived, this, &GameConnection::errorReceived);
    // A frame over the size limit leaves the decoder unable to read on, so its streamBroken closes
    // the socket, and the close comes back here as disconnected.
    connect(m_decoder, &MessageDecoder::streamBroken, m_socket, &QSslSocket::disconnectFromHost);
}

GameConnection::~GameConnection()
{
    // The socket's signals are cut first, so closing the link here does not run onDisconnected or
    // onError and emit signals from an object being destroyed.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->waitForDisconnected(1000);
}

void GameConnection::connectToServer(const QString &host, quint16 port)
{
    // A second call while a link exists or is forming is refused with connectionError rather than
    // restarting the socket under the first attempt.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        const QString text = tr("Already connected or connecting");
        qWarning() << "GameConnection:" << text;
        emit connectionError(text);
        return;
    }
    // Bytes left over from a former link would otherwise be read as the start of this link's first
    // frame.
    m_decoder->clear();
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
    // A serialization failure is reported through errorReceived, as decoder faults are, and
    // nothing is sent.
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
    // Each step is at most one cell along each axis: dx 5 is sent as 1, and dx -3 as -1.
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
    // A send before the link is up, or after it drops, only reports "Not connected"; nothing is
    // queued for later.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        emit errorReceived(tr("Not connected"));
        return;
    }
    // The length header goes out before the payload, so the server can cut the stream into frames.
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
    // With the header's values this is (10 + 5 × 4) × 1000 = 30000 ms, the same half minute
    // keep-alive needs to give up.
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
    // A reply too short to hold tcpi_rtt is refused, and so is an rtt of zero, which stands for no
    // sample yet.
    if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt || info.tcpi_rtt == 0)
        return -1;
    // Rounded to the nearest millisecond: 1499 microseconds give 1, and 1500 give 2.
    return int((qint64(info.tcpi_rtt) + 500) / 1000); // microseconds
#else
    return -1;
#endif
}

void GameConnection::onEncrypted()
{
    // The options need the socket's descriptor, and this runs after the TLS handshake, so
    // connected is emitted with the link already tuned.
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
    // This marks the attempt, so onError stays silent when the aborted handshake closes the
    // socket.
    m_handshakeRejected = true;
    emit connectionError(text);
}

// Everything the socket has buffered goes to the decoder at once, and the decoder holds a partial
// frame until the rest of it arrives.
void GameConnection::onReadyRead() { processIncoming(m_socket->readAll()); }

void GameConnection::processIncoming(const QByteArray &bytes) { m_decoder->feed(bytes); }

void GameConnection::onDisconnected() { emit disconnected(); }

void GameConnection::onError(QAbstractSocket::SocketError err)
{
    // An error while the socket is still connected or connecting is not reported; only an error
    // that has ended the link becomes a connectionError.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // A rejected certificate has already been reported with its own text.
    if (m_handshakeRejected)
        return;
    const QString text = m_socket->errorString();
    qWarning() << "GameConnection: connection error:" << text << "(code" << err << ")";
    emit connectionError(text);
}
