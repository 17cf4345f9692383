#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>

#include "config/inputlimits.h"
#include "framecodec.h"
#include "messagedecoder.h"

#include <memory>

class QSslSocket;

// The client's end of the game server link: TLS, 4-byte big-endian length
// frames, one protobuf message per frame.
class GameConnection : public QObject {
    Q_OBJECT

public:
    // Largest payload accepted from the server; anything bigger ends the link.
    static constexpr quint32 kMaxPayloadSize = InputLimits::kMaxServerFrameBytes;
    // Keep-alive: probes after this much silence, then every interval; the
    // link ends when none of them is answered.
    static constexpr int kKeepAliveIdleSeconds = 10;
    static constexpr int kKeepAliveIntervalSeconds = 5;
    static constexpr int kKeepAliveProbes = 4;
    // Data the server has not acknowledged for about as long as keep-alive
    // takes to give up ends the link too; keep-alive alone never probes
    // while sent data waits.
    static constexpr int kUserTimeoutMs
        = (kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * 1000;

    explicit GameConnection(QObject *parent = nullptr);
    ~GameConnection() override;

    void connectToServer(const QString &host, quint16 port);
    void disconnectFromServer();
    void sendLogin(const QString &token, int characterId);
    void sendMove(int dx, int dy);

    // Outside development mode the server certificate must verify against the
    // system trust store and the host name; local development servers use
    // self-signed certificates, so there verification failures are accepted.
    void setAcceptUnverifiedCertificates(bool accept) { m_acceptUnverified = accept; }

    // Hands received bytes to the decoder, as the socket does.
    void processIncoming(const QByteArray &bytes);
    MessageDecoder *decoder() const { return m_decoder; }

    QSslSocket *socket() const { return m_socket; }
    // The kernel's smoothed round-trip estimate for the link, in whole
    // milliseconds; -1 where the platform gives none or it has no sample yet.
    int kernelRoundTripMs() const;
    // Frames refused so far: unparsable, or parsed but not usable.
    int invalidMessages() const { return m_decoder->invalidMessages(); }
    // Map chunks passed over because a newer one had already arrived.
    int supersededChunks() const { return m_decoder->supersededChunks(); }
    int supersededPlayerLists() const { return m_decoder->supersededPlayerLists(); }

signals:
    void connected();
    void disconnected();
    void characterReceived(int characterId, const QString &name, const QString &className,
        int worldId, int x, int y, int level, int experience, int hitpoints, int manapoints,
        int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
        int baseSpeed);
    void mapChunkReceived(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);
    void positionReceived(int x, int y, int stepDurationMs);
    void otherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
        const QList<int> &xs, const QList<int> &ys, const QStringList &classNames);
    void chatMessageReceived(const QString &channel, const QString &senderName, const QString &text,
        const QString &timestamp);
    void errorReceived(const QString &message);
    void connectionError(const QString &message);
    // The server's own `Error`, emitted just before errorReceived carries the
    // same text, so that a listener can tell it from a fault of the link.
    void serverErrorReceived(const QString &message);

private slots:
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError err);

private:
    void sendClientMessage(const QByteArray &payload);
    void tuneSocket();

    QSslSocket *m_socket = nullptr;
    MessageDecoder *m_decoder = new MessageDecoder(kMaxPayloadSize, this);
    QString m_host;
    bool m_acceptUnverified = false;
    bool m_handshakeRejected = false;
};
