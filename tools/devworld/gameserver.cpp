/*
 * Accepts TLS game connections and pairs each socket with a ClientSession in a table keyed by a
 * connection number that is never reused. Socket bytes go to the session's receive() and session
 * frames go to the socket, each through a DelayLine when a slow link is configured. Both
 * directions cut off a client whose backlog passes a fixed limit. Signals from the world and the
 * chat log fan out to every session, and a session entering with a character that is already
 * playing closes the older session. Links leave the table only in onLinkClosed and the destructor,
 * and socket and session are deleted later, not at once.
 */
#include "gameserver.h"

#include "chatlog.h"
#include "clientsession.h"
#include "world.h"

#include <QDebug>
#include <QSslSocket>
#include <QTimer>

GameServer::GameServer(World &world, const AccountStore &accounts, const AccessTokens &tokens,
    ChatLog &chat, QObject *parent)
    : QTcpServer(parent)
    , m_world(world)
    , m_accounts(accounts)
    , m_tokens(tokens)
{
    // The chat log is used only for this connection and is not stored.
    connect(&m_world, &World::actorsChanged, this, &GameServer::onActorsChanged);
    connect(&chat, &ChatLog::linePosted, this, &GameServer::onChatLine);
    // One time base shared by every DelayLine, so all links measure from the same zero.
    m_delayClock.start();
}

GameServer::~GameServer()
{
    // Taken out of the table first: an aborted socket reports its close at once.
    const QList<Link> links = m_links.values();
    m_links.clear();
    for (const Link &link : links) {
        // Signals to this server are cut before the abort, so no handler runs during destruction;
        // sockets and sessions are children of this server and are deleted with it.
        if (link.socket)
            disconnect(link.socket, nullptr, this, nullptr);
        if (link.session)
            link.session->detach();
        if (link.socket)
            link.socket->abort();
    }
}

void GameServer::setTlsIdentity(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

void GameServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    // A descriptor the socket cannot take is dropped without a number or a log line.
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    const QString peer
        = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    // Counts every link still in the table, including ones waiting out their close grace time.
    if (m_links.size() >= kMaxLinks) {
        qWarning() << "GameServer: refusing" << peer << "- too many connections";
        socket->abort();
        socket->deleteLater();
        return;
    }

    // Numbers start at 1 and only grow, so a lambda holding the number of an erased link finds
    // nothing later.
    const quint64 number = m_nextNumber++;
    auto *session = new ClientSession(m_world, m_accounts, m_tokens, this);
    // 0 or less leaves the session's own timeout in place.
    if (m_loginTimeoutMs > 0)
        session->setLoginTimeoutMs(m_loginTimeoutMs);
    session->setLogSteps(m_logSteps);
    session->setRecordDirectory(m_recordDirectory);
    Link link { number, socket, session, peer, {}, {} };
    // Only with a configured delay; otherwise inbound and outbound stay null and bytes pass
    // straight through. Both lines are children of the socket, so they go with it and their
    // QPointers in the table turn null.
    if (m_delay.isActive()) {
        const auto clock = [this] { return m_delayClock.elapsed(); };
        link.inbound = new DelayLine(
            m_delay, clock, [this, number](const QByteArray &bytes) { onReceived(number, bytes); },
            socket);
        link.outbound = new DelayLine(
            m_delay, clock, [this, number](const QByteArray &frame) { writeFrame(number, frame); },
            socket);
    }
    m_links.insert(number, link);
    qInfo().noquote()
        << QStringLiteral("GameServer: client #%1 connected from %2").arg(number).arg(peer);

    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketSendBuffer);
    // Qt holds at most this many unread bytes for the socket, which is also the limit the delayed
    // inbound path is held to below.
    socket->setReadBufferSize(kSocketReadBuffer);

    // The lambdas capture the number and look the link up on each call, because the entry may be
    // gone by the time a signal arrives.
    connect(session, &ClientSession::sendFrame, this,
        [this, number](const QByteArray &frame) { onSessionFrame(number, frame); });
    connect(session, &ClientSession::closeRequested, this,
        [this, number](const QString &reason) { onSessionCloseRequested(number, reason); });
    // Captures the session so onAboutToEnter can tell the entering one from the rest.
    connect(session, &ClientSession::aboutToEnter, this,
        [this, session](int characterId) { onAboutToEnter(session, characterId); });
    connect(session, &ClientSession::loggedIn, this, [number](int characterId) {
        qInfo().noquote() << QStringLiteral("GameServer: client #%1 entered as character %2")
                                 .arg(number)
                                 .arg(characterId);
    });

    connect(socket, &QSslSocket::readyRead, this, [this, number, socket] {
        // Only data after the handshake has finished is handed on.
        if (!socket->isEncrypted())
            return;
        const auto it = m_links.constFind(number);
        if (it == m_links.constEnd())
            return;
        if (!it->inbound) {
            onReceived(number, socket->readAll());
            return;
        }
        // With 100 KiB still held and a 200 KiB read, 300 KiB exceeds the 256 KiB limit and the
        // link is cut.
        it->inbound->push(socket->readAll());
        // A flood waiting out the delay is held in memory; it gets as much
        // room as the socket's own buffer and no more.
        if (it->inbound->pendingBytes() > kSocketReadBuffer)
            dropLink(
                number, QStringLiteral("over %1 bytes waiting to be read").arg(kSocketReadBuffer));
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, number] { onLinkClosed(number); });
    // Any error that leaves the socket unconnected ends the link, like disconnected does; when
    // both fire, the second onLinkClosed finds no entry and returns.
    connect(socket, &QAbstractSocket::errorOccurred, this,
        [this, number, socket](QAbstractSocket::SocketError error) {
            // A failed handshake (a client that does not speak TLS) leaves
            // the plain link open; nothing more can come over it.
            if (error == QAbstractSocket::SslHandshakeFailedError) {
                qInfo().noquote() << QStringLiteral("GameServer: client #%1: %2")
                                         .arg(number)
                                         .arg(socket->errorString());
                socket->abort();
            }
            if (socket->state() == QAbstractSocket::UnconnectedState)
                onLinkClosed(number);
        });
    // Certificate errors are not expected on the server side; any other TLS
    // failure ends the link through errorOccurred.
    connect(socket, &QSslSocket::sslErrors, this, [] {});

    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // Clients are not asked for a certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Started last, after every signal is connected, so no early error or data is missed.
    socket->startServerEncryption();
}

void GameServer::onReceived(quint64 number, const QByteArray &bytes)
{
    const auto it = m_links.constFind(number);
    // The session is a QPointer; bytes for a session already deleted are dropped.
    if (it != m_links.constEnd() && it->session)
        it->session->receive(bytes);
}

void GameServer::onSessionFrame(quint64 number, const QByteArray &frame)
{
    const auto it = m_links.constFind(number);
    // Without a delay line, or with the link gone, the frame is written at once; writeFrame checks
    // again for a missing link.
    if (it == m_links.constEnd() || !it->outbound) {
        writeFrame(number, frame);
        return;
    }
    it->outbound->push(frame);
    // Only the bytes held in the delay line count here; writeFrame adds the socket's own buffers
    // once frames leave the line.
    if (it->outbound->pendingBytes() > kMaxPendingOutput)
        dropLink(
            number, QStringLiteral("not reading, over %1 bytes waiting").arg(kMaxPendingOutput));
}

void GameServer::writeFrame(quint64 number, const QByteArray &frame)
{
    const auto it = m_links.constFind(number);
    // Frames for a link that is gone or no longer connected are dropped silently.
    if (it == m_links.constEnd() || !it->socket
        || it->socket->state() != QAbstractSocket::ConnectedState)
        return;
    QSslSocket *socket = it->socket;
    // Example: 600 KiB held in the delay line, 300 KiB plain and 200 KiB encrypted unsent make
    // 1100 KiB, over the 1024 KiB limit, so the link is cut.
    const qint64 delayed = it->outbound ? it->outbound->pendingBytes() : 0;
    socket->write(frame);
    // Encrypted at once, so the backlog waits in the encrypted buffer.
    if (delayed + socket->bytesToWrite() + socket->encryptedBytesToWrite() > kMaxPendingOutput)
        dropLink(
            number, QStringLiteral("not reading, over %1 bytes waiting").arg(kMaxPendingOutput));
}

void GameServer::dropLink(quint64 number, const QString &reason)
{
    const auto it = m_links.constFind(number);
    if (it == m_links.constEnd())
        return;
    qWarning().noquote()
        << QStringLiteral("GameServer: client #%1 cut off: %2").arg(number).arg(reason);
    // The link is not erased here; the socket's close signals lead to onLinkClosed, which does the
    // cleanup.
    if (it->session)
        it->session->detach();
    if (it->socket)
        it->socket->abort();
}

void GameServer::onSessionCloseRequested(quint64 number, const QString &reason)
{
    const auto it = m_links.constFind(number);
    if (it == m_links.constEnd() || !it->socket)
        return;
    qInfo().noquote()
        << QStringLiteral("GameServer: closing client #%1: %2").arg(number).arg(reason);
    // A QPointer, because the socket may be deleted before the drained signal or the grace timer
    // fires.
    QPointer<QSslSocket> socket = it->socket;
    // Lets the error message reach the client, then closes; a client that
    // does not take it is cut off after the grace time.
    if (it->outbound && !it->outbound->isEmpty()) {
        // Disconnects only once the delay line has handed every held frame to the socket;
        // disconnectFromHost then still flushes the socket's own buffer before closing.
        connect(
            it->outbound, &DelayLine::drained, socket, [socket] { socket->disconnectFromHost(); },
            Qt::SingleShotConnection);
    } else {
        socket->disconnectFromHost();
    }
    // If the link has already closed and its socket was deleted, the QPointer is null and nothing
    // happens.
    QTimer::singleShot(kCloseGraceMs, this, [socket] {
        if (socket)
            socket->abort();
    });
}

void GameServer::onAboutToEnter(ClientSession *entering, int characterId)
{
    // Collected as QPointers first because closeWithError can end a link and change m_links during
    // the loop.
    QList<QPointer<ClientSession>> sessions;
    for (const Link &link : m_links)
        sessions.append(link.session);
    for (const QPointer<ClientSession> &session : sessions) {
        // Only a session already in Playing with the same character is closed; one still logging
        // in is left alone.
        if (session && session != entering && session->characterId() == characterId
            && session->state() == ClientSession::State::Playing) {
            session->closeWithError(
                tr("This character has entered the world from another connection"),
                QStringLiteral("character %1 logged in elsewhere").arg(characterId));
        }
    }
}

void GameServer::onLinkClosed(quint64 number)
{
    // A non-const find because the entry is erased here; reached from both disconnected and
    // errorOccurred, so a repeat call returns early.
    const auto it = m_links.find(number);
    if (it == m_links.end())
        return;
    qInfo().noquote() << QStringLiteral("GameServer: client #%1 disconnected").arg(number);
    if (it->session) {
        it->session->detach();
        // deleteLater rather than delete, as this runs inside a signal emitted by the socket.
        it->session->deleteLater();
    }
    if (it->socket)
        it->socket->deleteLater();
    m_links.erase(it);
}

void GameServer::onActorsChanged()
{
    // Copies the sessions first: a refresh can cut a link off and change the table.
    QList<QPointer<ClientSession>> sessions;
    for (const Link &link : m_links)
        sessions.append(link.session);
    for (const QPointer<ClientSession> &session : sessions) {
        if (session)
            session->refreshOthers();
    }
}

void GameServer::onChatLine(const ChatLine &line)
{
    // Copied as QPointers as in onActorsChanged, since delivering a line sends frames that can cut
    // a link off.
    QList<QPointer<ClientSession>> sessions;
    for (const Link &link : m_links)
        sessions.append(link.session);
    for (const QPointer<ClientSession> &session : sessions) {
        if (session)
            session->deliverChat(line);
    }
}
