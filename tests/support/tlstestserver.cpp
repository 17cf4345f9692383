/*
 * Accepts loopback TCP connections and wraps each in a QSslSocket. Unless TLS is switched off, it
 * starts the server side of the handshake with the stored certificate. Only the newest connection
 * counts: accepting one resets the received bytes, the frame reader and the frame list. Only that
 * connection's data is decoded into frames, and every send, close or stall helper acts on it.
 */
#include "tlstestserver.h"

#include <sys/socket.h>

TlsTestServer::TlsTestServer(QObject *parent)
    : QTcpServer(parent)
{
}

bool TlsTestServer::start(const TestCertificate &certificate)
{
    m_certificate = certificate;
    return listen(QHostAddress::LocalHost, 0);
}

QSslSocket *TlsTestServer::lastSocket() const
{
    return m_sockets.isEmpty() ? nullptr : m_sockets.last().data();
}

int TlsTestServer::openConnections() const
{
    int open = 0;
    for (const QPointer<QSslSocket> &socket : m_sockets)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

bool TlsTestServer::lastIsEncrypted() const
{
    QSslSocket *socket = lastSocket();
    return socket && socket->isEncrypted();
}

void TlsTestServer::incomingConnection(qintptr socketDescriptor)
{
    // Parented to the server and not deleted on disconnect, so connectionCount() keeps counting
    // closed connections.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    m_sockets.append(socket);
    m_received.clear();
    m_pending.clear();
    m_frames.clear();
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::encrypted, this, &TlsTestServer::clientEncrypted);
    connect(socket, &QSslSocket::disconnected, this, &TlsTestServer::clientClosed);
    // A client that refuses the certificate is expected in some tests.
    connect(socket, &QSslSocket::sslErrors, socket, [] {});
    if (m_startTls) {
        socket->setLocalCertificate(m_certificate.certificate);
        socket->setPrivateKey(m_certificate.key);
        // The server asks no certificate of the client.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }
}

void TlsTestServer::onReadyRead(QSslSocket *socket)
{
    // Older connections are drained and their bytes discarded, so they never mix into the newest
    // connection's frames.
    if (socket != lastSocket()) {
        socket->readAll();
        return;
    }
    const QByteArray bytes = socket->readAll();
    m_received.append(bytes);
    m_pending.append(bytes);
    QByteArray payload;
    // Takes every complete frame; a partial one stays in m_pending until more bytes arrive.
    while (m_pending.next(&payload) == FrameReader::Status::Frame) {
        m_frames.append(payload);
        emit frameReceived(payload);
    }
}

QByteArray TlsTestServer::frame(const QByteArray &payload) { return FrameCodec::encode(payload); }

void TlsTestServer::sendRaw(const QByteArray &bytes)
{
    if (QSslSocket *socket = lastSocket()) {
        socket->write(bytes);
        socket->flush();
    }
}

void TlsTestServer::sendFrame(const QByteArray &payload) { sendRaw(frame(payload)); }

void TlsTestServer::sendInChunks(const QByteArray &bytes, int chunkSize)
{
    // Example: 10 bytes in chunks of 4 go out as writes of 4, 4 and 2 bytes.
    for (qsizetype i = 0; i < bytes.size(); i += chunkSize)
        sendRaw(bytes.mid(i, chunkSize));
}

void TlsTestServer::closeLast()
{
    if (QSslSocket *socket = lastSocket())
        socket->disconnectFromHost();
}

void TlsTestServer::stopReadingLast()
{
    QSslSocket *socket = lastSocket();
    if (!socket)
        return;
    // With readyRead cut off and Qt's buffer held to one byte, nothing drains the kernel buffer,
    // so the TCP window closes.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    socket->setReadBufferSize(1);
    // A small kernel buffer fills after a few steps, not a few megabytes.
    const int bytes = 4096;
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}
