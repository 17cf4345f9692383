#pragma once

#include "config/gamedefaults.h"
#include "gamelink.h"
#include "record/sessionrecorder.h"
#include "sessionclock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class AccountService;
class ChatService;
class ClientConfig;
class GameCharacterData;
class GameConnection;
class MapChunkModel;
class MinimapStore;
class OtherPlayersModel;
// One game session at a time: opens a fresh connection per character
// selection, logs in with the account's token, bounds the attempt with a
// timer, routes every server message to the models and reports failures.
// A link lost during play is made again by itself, with the same token and
// character, waiting longer after each failed try; the player can also try
// at once, or leave. A link the server closes after saying why (an `Error`)
// is not made again by itself: the server meant it.
class GameSession : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultStepDurationMs = GameDefaults::kStepDurationMs;
    static constexpr int kConnectTimeoutMs = GameDefaults::kConnectTimeoutMs;
    // An `Error` at most this long before the server closes the link is the
    // reason it closed it.
    static constexpr int kClosingErrorMs = 5000;
    // A step unanswered for this many step times (within the bounds below)
    // means the server is not answering.
    static constexpr int kUnansweredSteps = 10;
    static constexpr int kMinUnansweredMs = 2000;
    static constexpr int kMaxUnansweredMs = 20000;
    // While no step is being timed, the round trip comes from the kernel's
    // own estimate for the link, read this often.
    static constexpr int kKernelRoundTripPollMs = 3000;
    // Send times kept for the round trip: more steps than this are never in flight.
    static constexpr qsizetype kMaxTimedSteps = 8;

    struct Models {
        GameCharacterData *character = nullptr;
        MapChunkModel *map = nullptr;
        OtherPlayersModel *otherPlayers = nullptr;
        MinimapStore *minimap = nullptr;
    };

    GameSession(const ClientConfig *config, const AccountService *account, ChatService *chat,
        const Models &models, QObject *parent = nullptr);
    ~GameSession() override;

    bool connectingToGame() const { return m_link->connecting(); }
    QString gameError() const { return m_gameError; }
    int stepDurationMs() const { return m_stepDurationMs; }
    GameConnection *connection() const { return m_connection; }
    // Where the link stands, as the game page shows it.
    GameLink::State link() const { return m_link->state(); }
    // Whole seconds until the next try while reconnecting; 0 otherwise.
    int reconnectInSeconds() const { return m_link->reconnectInSeconds(); }
    // From sending the last answered step to its position answer; -1 before.
    int roundTripMs() const { return m_roundTripMs; }
    // A step has gone unanswered for a few step times; the link is kept.
    bool serverNotAnswering() const { return m_serverNotAnswering; }
    // How long a step may wait for its answer before the server counts as
    // not answering, for the step time in force.
    int unansweredAfterMs() const;

    void selectCharacter(int characterId);
    void move(int dx, int dy);
    // Closes the link and stops trying to make it again.
    void leave();
    // After a lost link: tries again now instead of after the wait.
    void reconnectNow();
    // Hides an error the server sent during play.
    void dismissGameError();
    // A new login starts without the last session's error.
    void forgetGameError();

    // Starts a session on a connection the caller made (selectCharacter
    // makes one and connects it); the receive path's fuzzer feeds bytes
    // into such a connection without any socket.
    void begin(GameConnection *connection, int characterId);
    // Drops the current connection without hearing from it again.
    void tearDown();

    // Only tests shorten the bound on a connection attempt and the waits
    // between reconnection attempts.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void setReconnectDelaysMs(int firstMs, int longestMs)
    {
        m_link->setDelaysMs(firstMs, longestMs);
    }
    // Records the session's frames and the player's steps when switched on.
    SessionRecorder *recorder() { return &m_recorder; }

    // Every wait of the session runs on this clock; tests freeze it.
    SessionClock *clock() const { return m_clock; }

    // The handlers of the connection's signals.
    void onCharacterReceived(int characterId, const QString &name, const QString &className,
        int worldId, int x, int y, int level, int experience, int hitpoints, int manapoints,
        int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
        int baseSpeed);
    void onMapChunkReceived(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);
    void onPositionReceived(int x, int y, int stepDurationMs);
    void onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
        const QList<int> &xs, const QList<int> &ys, const QStringList &classNames);
    void onGameError(const QString &msg);
    void onServerError(const QString &msg);
    void onConnectionFailed(const QString &msg);
    void onDisconnected();
    void onConnectTimeout();

signals:
    void connectingToGameChanged();
    void gameErrorChanged();
    void gameConnected();
    void gameConnectionFailed(const QString &message);
    void stepDurationMsChanged();
    void linkChanged();
    void reconnectInSecondsChanged();
    void roundTripMsChanged();
    void serverNotAnsweringChanged();

private:
    // Moves the link along for an event and carries out the session's part
    // of what that means; `reason` is the text of a failure. Returns the
    // link's row, or null when the event meant nothing.
    const GameLink::Transition *handle(GameLink::Event event, const QString &reason = {});
    void reportFailure(const QString &msg);
    void attach(GameConnection *connection, int characterId);
    void connectNew();
    void setServerNotAnswering(bool on);
    void stepAnswered();
    void forgetSteps();
    void pollKernelRoundTrip();
    void setRoundTripMs(int ms);

    const ClientConfig *m_config;
    const AccountService *m_account;
    ChatService *m_chat;
    Models m_models;

    QString m_gameError;
    int m_stepDurationMs = kDefaultStepDurationMs;
    GameConnection *m_connection = nullptr;
    int m_characterId = 0;
    QTimer *m_connectTimer = nullptr;
    int m_connectTimeoutMs = kConnectTimeoutMs;

    SessionRecorder m_recorder;
    SessionClock *m_clock = new SessionClock(this);
    GameLink *m_link = new GameLink(m_clock, this);
    // The server's last `Error` on the current link, and when it came: the
    // reason for a close that follows it. The flag marks the fault being
    // reported now as the server's own word, not a broken frame.
    QString m_closingError;
    qint64 m_closingErrorAt = -1;
    bool m_errorFromServer = false;

    // When the oldest step not yet answered went out; -1 when none waits.
    qint64 m_stepSentAt = -1;
    // When each step still waiting for its answer went out, oldest first:
    // answers come in the order the steps went, so with steps in flight an
    // answer belongs to the oldest, not to the latest send.
    QList<qint64> m_stepSendTimes;
    int m_roundTripMs = -1;
    SessionTimer m_answerTimer { m_clock };
    SessionTimer m_roundTripPollTimer { m_clock };
    bool m_serverNotAnswering = false;
};
