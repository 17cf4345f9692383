#pragma once

#include "net/framecodec.h"
#include "testcertificate.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>

// A game server stand-in on loopback: TLS with a test-time self-signed
// certificate, records every frame the client sends, and writes whatever
// bytes a test asks for, split however the test likes.
class TlsTestServer : public QTcpServer {
    Q_OBJECT

public:
    explicit TlsTestServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1 with a fresh self-signed certificate.
    bool start(const TestCertificate &certificate);
    // With false, TCP connections are accepted but the TLS handshake never starts.
    void setStartTls(bool on) { m_startTls = on; }

    quint16 port() const { return serverPort(); }
    int connectionCount() const { return int(m_sockets.size()); }
    // Connections the client has not closed yet.
    int openConnections() const;
    QSslSocket *lastSocket() const;
    bool lastIsEncrypted() const;

    // Frames the client has sent on the last connection, payloads only.
    QList<QByteArray> receivedFrames() const { return m_frames; }
    QByteArray receivedBytes() const { return m_received; }
    void clearReceived() { m_frames.clear(); }

    void sendRaw(const QByteArray &bytes);
    void sendFrame(const QByteArray &payload);
    // Writes bytes in pieces of chunkSize, each flushed on its own.
    void sendInChunks(const QByteArray &bytes, int chunkSize);
    void closeLast();
    // Stops taking what the client sends on the last connection, as a frozen
    // server does: its buffers fill and the client's data goes unacknowledged.
    void stopReadingLast();

    static QByteArray frame(const QByteArray &payload);

signals:
    void frameReceived(const QByteArray &payload);
    void clientEncrypted();
    void clientClosed();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead(QSslSocket *socket);

    TestCertificate m_certificate;
    bool m_startTls = true;
    QList<QPointer<QSslSocket>> m_sockets;
    QByteArray m_received;
    // A test server takes whatever the client sends, however large.
    FrameReader m_pending { 0xffffffffu };
    QList<QByteArray> m_frames;
};
