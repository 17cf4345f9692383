#pragma once

#include "delayline.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class AccessTokens;
class AccountStore;
class ChatLog;
class ClientSession;
class QSslSocket;
class World;
struct ChatLine;

// The game side of the world: TLS links, one ClientSession each. Guards the
// transport: how many links, how much may wait unsent for a client that does
// not read, how long a closing link may linger.
class GameServer : public QTcpServer {
    Q_OBJECT

public:
    // A client this far behind is not reading; it is cut off rather than
    // buffered for without end.
    static constexpr qint64 kMaxPendingOutput = 1024 * 1024;
    // Kept small so a stalled reader is noticed before the kernel has soaked
    // up megabytes for it.
    static constexpr int kSocketSendBuffer = 64 * 1024;
    static constexpr qint64 kSocketReadBuffer = 256 * 1024;
    static constexpr int kMaxLinks = 128;
    static constexpr int kCloseGraceMs = 5000;

    GameServer(World &world, const AccountStore &accounts, const AccessTokens &tokens,
        ChatLog &chat, QObject *parent = nullptr);
    ~GameServer() override;

    void setTlsIdentity(const QSslCertificate &certificate, const QSslKey &key);
    void setLoginTimeoutMs(int ms) { m_loginTimeoutMs = ms; }
    void setLogSteps(bool on) { m_logSteps = on; }
    void setRecordDirectory(const QString &path) { m_recordDirectory = path; }
    // Plays a slow link on every game connection from now on.
    void setLinkDelay(const LinkDelayOptions &delay) { m_delay = delay; }

    int linkCount() const { return int(m_links.size()); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Link {
        quint64 number = 0;
        QPointer<QSslSocket> socket;
        QPointer<ClientSession> session;
        QString peer;
        // Set while a slow link is played.
        QPointer<DelayLine> inbound;
        QPointer<DelayLine> outbound;
    };

    void onSessionFrame(quint64 number, const QByteArray &frame);
    void writeFrame(quint64 number, const QByteArray &frame);
    void onReceived(quint64 number, const QByteArray &bytes);
    void onSessionCloseRequested(quint64 number, const QString &reason);
    void onAboutToEnter(ClientSession *entering, int characterId);
    void onLinkClosed(quint64 number);
    void onActorsChanged();
    void onChatLine(const ChatLine &line);
    void dropLink(quint64 number, const QString &reason);

    World &m_world;
    const AccountStore &m_accounts;
    const AccessTokens &m_tokens;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_loginTimeoutMs = 0;
    bool m_logSteps = false;
    QString m_recordDirectory;
    LinkDelayOptions m_delay;
    QElapsedTimer m_delayClock;
    quint64 m_nextNumber = 1;
    QHash<quint64, Link> m_links;
};
