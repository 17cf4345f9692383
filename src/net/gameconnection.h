#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>

#include "framecodec.h"

#include <memory>

class QSslSocket;
namespace tavra {
class MapChunk;
class ServerMessage;
}

// The client's end of the game server link: TLS, 4-byte big-endian length
// frames, one protobuf message per frame.
class GameConnection : public QObject {
    Q_OBJECT

public:
    // Largest payload accepted from the server; anything bigger ends the link.
    static constexpr quint32 kMaxPayloadSize = 1024 * 1024;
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

    // Appends received bytes and dispatches every complete frame. The socket
    // feeds it; the fuzz target calls it directly.
    void processIncoming(const QByteArray &bytes);

    QSslSocket *socket() const { return m_socket; }
    // The kernel's smoothed round-trip estimate for the link, in whole
    // milliseconds; -1 where the platform gives none or it has no sample yet.
    int kernelRoundTripMs() const;
    // Frames refused so far: unparsable, or parsed but not usable.
    int invalidMessages() const { return m_invalidMessages; }
    // Map chunks passed over because a newer one had already arrived.
    int supersededChunks() const { return m_supersededChunks; }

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
    bool tryReadMessage();
    bool dispatch(const tavra::ServerMessage &message, quint32 size);
    void refuseMessage(const char *reason, quint32 size);
    QList<QList<quint32>> chunkCells(const tavra::MapChunk &chunk);

    QSslSocket *m_socket = nullptr;
    FrameReader m_reader { kMaxPayloadSize };
    QString m_host;
    bool m_acceptUnverified = false;
    bool m_handshakeRejected = false;
    int m_invalidMessages = 0;
    int m_supersededChunks = 0;
    // Older chunks still to pass over in what is buffered now.
    int m_chunksToSkip = 0;

    // Every message is parsed into an arena on this block, so a frame costs
    // next to no allocations however many cells it carries.
    std::unique_ptr<char[]> m_arenaBlock;
    // The last chunk's cells by world position: a step moves the window by
    // one cell, and cells that did not change are handed on shared, not
    // built again.
    QList<QList<quint32>> m_lastCells;
    int m_lastOriginX = 0;
    int m_lastOriginY = 0;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};
