#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class AccountService;
class ChatService;
class ClientConfig;
class GameCharacterData;
class GameConnection;
class MapChunkModel;
class MinimapStore;
class OtherPlayersModel;
class QTimer;

// One game session at a time: opens a fresh connection per character
// selection, logs in with the account's token, bounds the attempt with a
// timer, routes every server message to the models and reports failures.
class GameSession : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultStepDurationMs = 220;
    static constexpr int kConnectTimeoutMs = 15000;

    struct Models {
        GameCharacterData *character = nullptr;
        MapChunkModel *map = nullptr;
        OtherPlayersModel *otherPlayers = nullptr;
        MinimapStore *minimap = nullptr;
    };

    GameSession(const ClientConfig *config, const AccountService *account, ChatService *chat,
                const Models &models, QObject *parent = nullptr);
    ~GameSession() override;

    bool connectingToGame() const { return m_connectingToGame; }
    QString gameError() const { return m_gameError; }
    int stepDurationMs() const { return m_stepDurationMs; }
    GameConnection *connection() const { return m_connection; }

    void selectCharacter(int characterId);
    void move(int dx, int dy);

    // Starts a session on a connection the caller made (selectCharacter
    // makes one and connects it); the receive path's fuzzer feeds bytes
    // into such a connection without any socket.
    void begin(GameConnection *connection, int characterId);
    // Drops the current connection without hearing from it again.
    void tearDown();

    // Only tests shorten the bound on a connection attempt.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }

    // The handlers of the connection's signals.
    void onCharacterReceived(int characterId, const QString &name, const QString &className,
                             int worldId, int x, int y, int level, int experience, int hitpoints,
                             int manapoints, int meleeFightingSkill, int rangedFightingSkill,
                             int magicLevel, int capacity, int baseSpeed);
    void onMapChunkReceived(int originX, int originY, int width, int height,
                            const QList<QList<quint32>> &cells);
    void onPositionReceived(int x, int y, int stepDurationMs);
    void onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
                                const QList<int> &xs, const QList<int> &ys,
                                const QStringList &classNames);
    void onGameError(const QString &msg);
    void onConnectionFailed(const QString &msg);
    void onDisconnected();
    void onConnectTimeout();

signals:
    void connectingToGameChanged();
    void gameErrorChanged();
    void gameConnected();
    void gameConnectionFailed(const QString &message);
    void stepDurationMsChanged();

private:
    void reportFailure(const QString &msg);

    const ClientConfig *m_config;
    const AccountService *m_account;
    ChatService *m_chat;
    Models m_models;

    bool m_connectingToGame = false;
    QString m_gameError;
    int m_stepDurationMs = kDefaultStepDurationMs;
    GameConnection *m_connection = nullptr;
    // The current link has brought the character (and so opened the game).
    bool m_characterArrived = false;
    QTimer *m_connectTimer = nullptr;
    int m_connectTimeoutMs = kConnectTimeoutMs;
};
