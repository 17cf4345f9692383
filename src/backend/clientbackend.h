#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include "bundle/spriteatlas.h"
#include "bundle/spriteinfo.h"
#include "config/gamedefaults.h"
#include "minimap/minimapstore.h"
#include "models/characterlistmodel.h"
#include "models/chatmessagemodel.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "models/otherplayersmodel.h"
#include "record/replayplayer.h"
#include "session/gamelink.h"
#include "walk/walkrules.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

class AccountService;
class ChatService;
class ClientConfig;
class CredentialStore;
class GameConnection;
class GameSession;
class QNetworkAccessManager;
class SpriteCatalog;

// The one object the QML sees as `client`. It holds no logic of its own:
// each member forwards to the class that owns its concern (configuration,
// account, game session, chat, sprite catalog) and re-announces their
// signals, so QML sees one object with one interface.
class ClientBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The client backend is published by the application as `client`.")
    Q_PROPERTY(bool developmentMode READ developmentMode NOTIFY developmentModeChanged)
    Q_PROPERTY(QString backendUrl READ backendUrl WRITE setBackendUrl NOTIFY backendUrlChanged)
    Q_PROPERTY(QString gameHost READ gameHost WRITE setGameHost NOTIFY gameHostChanged)
    Q_PROPERTY(int gamePort READ gamePort WRITE setGamePort NOTIFY gamePortChanged)
    Q_PROPERTY(bool loginInProgress READ loginInProgress NOTIFY loginInProgressChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)
    Q_PROPERTY(CharacterListModel *characters READ characters CONSTANT)
    Q_PROPERTY(bool connectingToGame READ connectingToGame NOTIFY connectingToGameChanged)
    Q_PROPERTY(QString gameError READ gameError NOTIFY gameErrorChanged)
    Q_PROPERTY(GameCharacterData *gameCharacter READ gameCharacter CONSTANT)
    Q_PROPERTY(MapChunkModel *mapChunk READ mapChunk CONSTANT)
    Q_PROPERTY(OtherPlayersModel *otherPlayers READ otherPlayers CONSTANT)
    Q_PROPERTY(ChatMessageModel *chatMessages READ chatMessages CONSTANT)
    Q_PROPERTY(int stepDurationMs READ stepDurationMs NOTIFY stepDurationMsChanged)
    Q_PROPERTY(bool saveCredentials READ saveCredentials WRITE setSaveCredentials NOTIFY
            saveCredentialsChanged)
    Q_PROPERTY(QString savedEmail READ savedEmail NOTIFY savedCredentialsChanged)
    Q_PROPERTY(QString savedPassword READ savedPassword NOTIFY savedCredentialsChanged)
    Q_PROPERTY(MinimapStore *minimapStore READ minimapStore CONSTANT)
    // What the map view and the walker take from the bundle.
    Q_PROPERTY(SpriteAtlas *spriteAtlas READ spriteAtlas CONSTANT)
    Q_PROPERTY(WalkRules walkRules READ walkRules NOTIFY walkRulesChanged)
    // The game link as the page shows it: idle, connecting, failed,
    // connected, reconnecting or offline (GameLink.State in QML).
    Q_PROPERTY(GameLink::State linkState READ linkState NOTIFY linkStateChanged)
    Q_PROPERTY(int reconnectInSeconds READ reconnectInSeconds NOTIFY reconnectInSecondsChanged)
    Q_PROPERTY(int roundTripMs READ roundTripMs NOTIFY roundTripMsChanged)
    // A step has had no answer for a few step times; the link is kept.
    Q_PROPERTY(bool serverNotAnswering READ serverNotAnswering NOTIFY serverNotAnsweringChanged)
    // A recording played instead of a live game; `replay.active` says which.
    Q_PROPERTY(ReplayPlayer *replay READ replay CONSTANT)

public:
    using SpriteInfo = ::SpriteInfo;

    static constexpr int kDefaultGamePort = GameDefaults::kGamePort;
    static constexpr int kDefaultStepDurationMs = GameDefaults::kStepDurationMs;
    static constexpr int kConnectTimeoutMs = GameDefaults::kConnectTimeoutMs;

    explicit ClientBackend(QObject *parent = nullptr);
    // Looks for the data directory from `applicationDir` instead of the
    // executable's directory; lets tests lay out their own trees.
    ClientBackend(const QString &applicationDir, QObject *parent);
    ~ClientBackend() override;

    void setDevelopmentMode(bool on);
    void setBackendUrl(const QString &url);
    void setGameHost(const QString &host);
    void setGamePort(int port);
    void setSaveCredentials(bool on);

    // Only tests shorten the bound on a connection attempt.
    void setConnectTimeoutMs(int ms);

    // Records the first game session into a file, or every session into a
    // directory, a file each.
    void setRecordFile(const QString &path);
    void setRecordDirectory(const QString &path);

    bool developmentMode() const;
    QString backendUrl() const;
    QString gameHost() const;
    int gamePort() const;
    bool loginInProgress() const;
    QString loginError() const;
    CharacterListModel *characters() const { return m_characters; }
    bool connectingToGame() const;
    QString gameError() const;
    GameCharacterData *gameCharacter() const { return m_gameCharacter; }
    MapChunkModel *mapChunk() const { return m_mapChunk; }
    OtherPlayersModel *otherPlayers() const { return m_otherPlayers; }
    ChatMessageModel *chatMessages() const { return m_chatMessages; }
    int stepDurationMs() const;
    bool saveCredentials() const;
    QString savedEmail() const;
    QString savedPassword() const;
    MinimapStore *minimapStore() const { return m_minimapStore; }
    GameLink::State linkState() const;
    int reconnectInSeconds() const;
    int roundTripMs() const;
    bool serverNotAnswering() const;

    QString dataDir() const;
    QString accessToken() const;
    GameConnection *gameConnection() const;
    QNetworkAccessManager *networkManager() const { return m_networkManager; }
    const SpriteCatalog &spriteCatalog() const { return *m_catalog; }
    // The item sprites in one texture; packed off the GUI thread from start.
    SpriteAtlas *spriteAtlas() const { return m_atlas; }
    // Which cells the bundle says can be walked on.
    WalkRules walkRules() const;
    GameSession *session() const { return m_session; }
    ReplayPlayer *replay() const { return m_replay; }

    // Plays a recording through the game session, as if its server were
    // sending it; no login, no link, and the player's moves and chat lines
    // go nowhere. False when the file cannot be played (replay's
    // errorString says why).
    bool startReplay(const QString &path);

    Q_INVOKABLE void login(const QString &email, const QString &password);
    Q_INVOKABLE void selectCharacter(int characterId);
    Q_INVOKABLE void move(int dx, int dy);
    Q_INVOKABLE void sendChat(const QString &channel, const QString &text);
    // Sends the player's line in `row` of chatMessages again, with the same
    // channel, text and character, when its delivery is "failed"; any other
    // row is left alone. The row turns "pending", then "sent" or "failed".
    Q_INVOKABLE void retryChat(int row);
    Q_INVOKABLE void clearLoginError();
    Q_INVOKABLE QString tileSpritePath(int tileId) const;
    Q_INVOKABLE QRect tileSpriteRect(int tileId) const;
    Q_INVOKABLE QString itemSpritePath(int itemId) const;
    Q_INVOKABLE QRect itemSpriteRect(int itemId) const;
    Q_INVOKABLE QString creatureSpritePath(const QString &className) const;
    Q_INVOKABLE QRect creatureSpriteRect(const QString &className) const;
    // Leaves the game: closes the link (or the attempt to make it) and
    // stops any reconnecting.
    Q_INVOKABLE void disconnectFromGame();
    Q_INVOKABLE void reconnectNow();
    Q_INVOKABLE void dismissGameError();

signals:
    void developmentModeChanged();
    void backendUrlChanged();
    void gameHostChanged();
    void gamePortChanged();
    void loginInProgressChanged();
    void loginErrorChanged();
    void loginSucceeded();
    void loginFailed(const QString &message);
    void connectingToGameChanged();
    void gameErrorChanged();
    void gameConnected();
    void gameConnectionFailed(const QString &message);
    void stepDurationMsChanged();
    void saveCredentialsChanged();
    void savedCredentialsChanged();
    void linkStateChanged();
    void reconnectInSecondsChanged();
    void roundTripMsChanged();
    void serverNotAnsweringChanged();
    void walkRulesChanged();

private slots:
    void onLoginFinished();
    void onCharactersFinished();
    void onCharacterReceived(int characterId, const QString &name, const QString &className,
        int worldId, int x, int y, int level, int experience, int hitpoints, int manapoints,
        int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
        int baseSpeed);
    void onMapChunkReceived(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);
    void onPositionReceived(int x, int y, int stepDurationMs);
    void onChatSendFinished();
    void onChatInboxFinished();
    void onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
        const QList<int> &xs, const QList<int> &ys, const QStringList &classNames);
    void onChatMessageReceived(const QString &channel, const QString &senderName,
        const QString &text, const QString &timestamp);
    void onGameError(const QString &msg);
    void onGameConnectionFailed(const QString &msg);
    void onGameDisconnected();
    void onConnectTimeout();
    void loadClientBundle();
    bool loadClientBundlePb();
    void fetchChatInbox();

private:
    void init(const QString &applicationDir);
    void beginReplaySession();

    std::unique_ptr<SpriteCatalog> m_catalog;
    SpriteAtlas *m_atlas = nullptr;
    ClientConfig *m_config = nullptr;
    CredentialStore *m_credentials = nullptr;
    CharacterListModel *m_characters = nullptr;
    GameCharacterData *m_gameCharacter = nullptr;
    MapChunkModel *m_mapChunk = nullptr;
    OtherPlayersModel *m_otherPlayers = nullptr;
    ChatMessageModel *m_chatMessages = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
    AccountService *m_account = nullptr;
    ChatService *m_chat = nullptr;
    GameSession *m_session = nullptr;
    MinimapStore *m_minimapStore = nullptr;
    ReplayPlayer *m_replay = nullptr;
};
