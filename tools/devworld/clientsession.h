#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <tuple>

#include "net/framecodec.h"
#include "record/sessionrecorder.h"
#include "world.h"

class AccessTokens;
class AccountStore;
struct ChatLine;

namespace tavra {
class ClientMessage;
class ServerMessage;
}

// One player's conversation with the game server, without the socket: bytes
// in through receive(), frames out through sendFrame. Everything a client
// sends is checked here; the server owns the transport.
class ClientSession : public QObject {
    Q_OBJECT

public:
    // Frames are tiny (a login or a step); anything bigger is an attack.
    static constexpr quint32 kMaxFrameSize = 64 * 1024;
    static constexpr int kMaxInvalidMessages = 3;
    static constexpr int kLoginTimeoutMs = 10000;
    // Token bucket over every message after the login: a burst allowance, a
    // steady rate well above one step per step duration, and how many
    // messages beyond it end the session.
    static constexpr double kMessageBurst = 20;
    static constexpr double kMessagesPerSecond = 10;
    static constexpr int kMaxDroppedMessages = 40;

    enum class State { AwaitingLogin, Playing, Closed };

    ClientSession(World &world, const AccountStore &accounts, const AccessTokens &tokens,
        QObject *parent = nullptr);
    ~ClientSession() override;

    void setLoginTimeoutMs(int ms);
    void setLogSteps(bool on) { m_logSteps = on; }
    // Records what this client is sent once logged in, and the steps and
    // chat lines it sends, into a file of its own in the directory.
    void setRecordDirectory(const QString &path);

    State state() const { return m_state; }
    int characterId() const { return m_characterId; }
    int accountId() const { return m_accountId; }
    // The map area this player is sent, and sees others and local chat in.
    QRect view() const;

    // Feeds bytes from the link; complete frames are handled at once.
    void receive(const QByteArray &bytes);
    // Sends the others in view if they changed since the last time.
    void refreshOthers();
    void deliverChat(const ChatLine &line);
    // Tells the client why and ends the session (another login took the
    // character, the server stops, ...).
    void closeWithError(const QString &message, const QString &reason);
    // The link went away: leave the world quietly.
    void detach();

signals:
    void sendFrame(const QByteArray &frame);
    // Called before entering the world, so an older session of the same
    // character can be ended first.
    void aboutToEnter(int characterId);
    void loggedIn(int characterId);
    // The session is over; the link should flush what was sent and close.
    // `reason` is for the log.
    void closeRequested(const QString &reason);

private:
    void handleFrame(const QByteArray &payload);
    void handleLogin(const tavra::ClientMessage &message);
    void handleMove(int dx, int dy);
    void onQueuedStepDone(int characterId, QPoint from, int dx, int dy, World::MoveResult result);
    void answerStep(QPoint from, int dx, int dy, World::MoveResult result);
    void invalidMessage(const QString &text);
    bool takeMessageToken();
    void send(const tavra::ServerMessage &message);
    void sendError(const QString &text);
    void sendPosition();
    void sendChunk();
    void close(const QString &reason);

    World &m_world;
    const AccountStore &m_accounts;
    const AccessTokens &m_tokens;
    State m_state = State::AwaitingLogin;
    FrameReader m_reader { kMaxFrameSize };
    bool m_logSteps = false;
    SessionRecorder m_recorder;
    int m_characterId = 0;
    QString m_characterName;
    int m_accountId = 0;
    int m_invalidMessages = 0;
    double m_messageTokens = kMessageBurst;
    int m_droppedMessages = 0;
    QElapsedTimer m_bucketClock;
    QTimer m_loginTimer;
    bool m_othersSent = false;
    QList<std::tuple<int, int, int>> m_lastOthers;
};
