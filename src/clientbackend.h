/*
 * Declares ClientBackend, the QObject that QML reaches as `client`. It exposes configuration,
 * login and game state as notifying properties, presentation models as constant pointers, and
 * actions as Q_INVOKABLE methods. Private slots receive login, character, chat and game-connection
 * events, and three hash tables map tile ids, item ids and creature class names to sprite data.
 * Static helpers locate the data directory and parse client bundles without touching the instance.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include "characterlistmodel.h"
#include "chatmessagemodel.h"
#include "gamecharacterdata.h"
#include "mapchunkmodel.h"
#include "minimapstore.h"
#include "otherplayersmodel.h"

// Only pointers to these types appear in this header, so forward declarations are enough and their
// headers stay out of every includer.
class QNetworkAccessManager;
class QTimer;
class GameConnection;
class SecretStore;

// The one object the QML sees as `client`: configuration, session state, the
// web backend calls, the game session and the presentation models.
class ClientBackend : public QObject {
    Q_OBJECT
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

public:
    // Value type stored in all three sprite tables below: a file path paired with a QRect.
    struct SpriteInfo {
        QString path;
        QRect rect;
    };

    // These seed the initializers of m_gamePort, m_stepDurationMs and m_connectTimeoutMs; the
    // timeout is in milliseconds, so 15000 is fifteen seconds.
    static constexpr int kDefaultGamePort = 4112;
    static constexpr int kDefaultStepDurationMs = 220;
    static constexpr int kConnectTimeoutMs = 15000;

    // explicit stops a bare QObject pointer from converting implicitly into a ClientBackend.
    explicit ClientBackend(QObject *parent = nullptr);
    // Looks for the data directory from `applicationDir` instead of the
    // executable's directory; lets tests lay out their own trees.
    ClientBackend(const QString &applicationDir, QObject *parent);
    ~ClientBackend() override;

    // The data directory search: beside, in, then above the executable.
    static QString findDataDir(const QString &applicationDir);

    // The parsing behind loadClientBundlePb() and loadClientBundle(), without
    // file access or logging, so arbitrary bytes can be fed to it. The first
    // returns the number of item types, the second the number of sprites the
    // file defines; both return -1 for bytes they cannot parse and then leave
    // the tables untouched.
    static int parseClientBundlePb(const QByteArray &bytes, const QString &dataDir,
                                   QHash<int, SpriteInfo> &itemSprites,
                                   QHash<QString, SpriteInfo> &creatureSprites);
    static int parseClientBundleJson(const QByteArray &bytes, const QString &dataDir,
                                     QHash<int, SpriteInfo> &tileSprites);

    // developmentMode has no WRITE in its Q_PROPERTY, so QML can only read it; this setter is
    // reachable from C++ alone, unlike the four setters after it, which back WRITE accessors.
    void setDevelopmentMode(bool on);
    void setBackendUrl(const QString &url);
    void setGameHost(const QString &host);
    void setGamePort(int port);
    void setSaveCredentials(bool on);

    // Only tests shorten the bound on a connection attempt.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }

    bool developmentMode() const { return m_developmentMode; }
    QString backendUrl() const { return m_backendUrl; }
    QString gameHost() const { return m_gameHost; }
    int gamePort() const { return m_gamePort; }
    bool loginInProgress() const { return m_loginInProgress; }
    QString loginError() const { return m_loginError; }
    // The five model getters, like minimapStore(), back CONSTANT properties, so QML reads each
    // pointer once and never re-reads it; replacing one of these objects after QML has bound to it
    // would leave bindings on the old object.
    CharacterListModel *characters() const { return m_characters; }
    bool connectingToGame() const { return m_connectingToGame; }
    QString gameError() const { return m_gameError; }
    GameCharacterData *gameCharacter() const { return m_gameCharacter; }
    MapChunkModel *mapChunk() const { return m_mapChunk; }
    OtherPlayersModel *otherPlayers() const { return m_otherPlayers; }
    ChatMessageModel *chatMessages() const { return m_chatMessages; }
    int stepDurationMs() const { return m_stepDurationMs; }
    bool saveCredentials() const { return m_saveCredentials; }
    QString savedEmail() const { return m_savedEmail; }
    QString savedPassword() const { return m_savedPassword; }
    MinimapStore *minimapStore() const { return m_minimapStore; }

    // These accessors have neither Q_PROPERTY nor Q_INVOKABLE, so only C++ callers such as tests
    // can reach them.
    QString dataDir() const { return m_dataDir; }
    QString accessToken() const { return m_accessToken; }
    GameConnection *gameConnection() const { return m_gameConnection; }
    QNetworkAccessManager *networkManager() const { return m_networkManager; }

    // login and selectCharacter return nothing; callers learn the outcome through the declared
    // signals loginSucceeded/loginFailed and gameConnected/gameConnectionFailed and through the
    // loginInProgress, loginError, connectingToGame and gameError properties.
    Q_INVOKABLE void login(const QString &email, const QString &password);
    Q_INVOKABLE void selectCharacter(int characterId);
    Q_INVOKABLE void move(int dx, int dy);
    Q_INVOKABLE void sendChat(const QString &channel, const QString &text);
    Q_INVOKABLE void clearLoginError();
    // Going by the parser signatures, tile entries come from parseClientBundleJson and item and
    // creature entries from parseClientBundlePb; each path/rect pair reads the same table by the
    // same key.
    Q_INVOKABLE QString tileSpritePath(int tileId) const;
    Q_INVOKABLE QRect tileSpriteRect(int tileId) const;
    Q_INVOKABLE QString itemSpritePath(int itemId) const;
    Q_INVOKABLE QRect itemSpriteRect(int itemId) const;
    Q_INVOKABLE QString creatureSpritePath(const QString &className) const;
    Q_INVOKABLE QRect creatureSpriteRect(const QString &className) const;

signals:
    void developmentModeChanged();
    void backendUrlChanged();
    void gameHostChanged();
    void gamePortChanged();
    void loginInProgressChanged();
    void loginErrorChanged();
    // Unlike the *Changed signals, these four carry an event rather than a property change; the
    // two failure signals also carry a message.
    void loginSucceeded();
    void loginFailed(const QString &message);
    void connectingToGameChanged();
    void gameErrorChanged();
    void gameConnected();
    void gameConnectionFailed(const QString &message);
    void stepDurationMsChanged();
    void saveCredentialsChanged();
    // Both savedEmail and savedPassword declare this single NOTIFY signal, so one emission makes
    // QML re-read both.
    void savedCredentialsChanged();

private slots:
    void onLoginFinished();
    void onCharactersFinished();
    void onCharacterReceived(int characterId, const QString &name, const QString &className,
                             int worldId, int x, int y, int level, int experience, int hitpoints,
                             int manapoints, int meleeFightingSkill, int rangedFightingSkill,
                             int magicLevel, int capacity, int baseSpeed);
    void onMapChunkReceived(int originX, int originY, int width, int height,
                            const QList<QList<quint32>> &cells);
    void onPositionReceived(int x, int y, int stepDurationMs);
    void onChatSendFinished();
    void onChatInboxFinished();
    void onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
                                const QList<int> &xs, const QList<int> &ys,
                                const QStringList &classNames);
    void onChatMessageReceived(const QString &channel, const QString &senderName,
                               const QString &text, const QString &timestamp);
    void onGameError(const QString &msg);
    void onGameConnectionFailed(const QString &msg);
    void onGameDisconnected();
    void onConnectTimeout();
    // These take no arguments, so they can be connected straight to argument-free signals such as
    // QTimer::timeout; the bool result of loadClientBundlePb is dropped when it runs as a slot.
    void loadClientBundle();
    bool loadClientBundlePb();
    void fetchChatInbox();

private:
    // Receives the same applicationDir the two-argument constructor is given, which is also the
    // argument findDataDir takes.
    void init(const QString &applicationDir);
    void readStoredCredentials();
    void storeCredentials();
    void onSecretStoreFailed(const QString &errorText);
    void failLogin(const QString &message);
    void reportGameFailure(const QString &msg);
    void tearDownGameConnection();
    QUrl endpoint(const QString &path) const;
    QByteArray bearerValue() const;

    QString m_dataDir;
    QHash<int, SpriteInfo> m_tileSprites;
    QHash<int, SpriteInfo> m_itemSprites;
    QHash<QString, SpriteInfo> m_creatureSprites;
    bool m_developmentMode = false;
    QString m_backendUrl;
    QString m_gameHost;
    int m_gamePort = kDefaultGamePort;
    bool m_saveCredentials = false;
    QString m_savedEmail;
    QString m_savedPassword;
    // Kept apart from m_saveCredentials, m_savedEmail and m_savedPassword, which the QML-visible
    // getters read, so writing these values alone changes nothing QML can see.
    bool m_pendingSaveCredentials = false;
    QString m_pendingEmail;
    QString m_pendingPassword;
    // Returned as is by accessToken(); bearerValue() is const and takes no arguments, so it can
    // only build its result from members such as this one.
    QString m_accessToken;
    bool m_loginInProgress = false;
    QString m_loginError;
    bool m_connectingToGame = false;
    QString m_gameError;
    int m_stepDurationMs = kDefaultStepDurationMs;
    // Every model pointer starts as nullptr and its getter returns it unchanged, so a caller that
    // reads one before it is assigned receives nullptr.
    CharacterListModel *m_characters = nullptr;
    GameCharacterData *m_gameCharacter = nullptr;
    MapChunkModel *m_mapChunk = nullptr;
    OtherPlayersModel *m_otherPlayers = nullptr;
    ChatMessageModel *m_chatMessages = nullptr;
    // Also exposed through gameConnection(), so C++ callers may hold this pointer; any code that
    // replaces or tears down the connection must keep that in mind.
    GameConnection *m_gameConnection = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
    QTimer *m_connectTimer = nullptr;

    MinimapStore *m_minimapStore = nullptr;
    SecretStore *m_secretStore = nullptr;
    // Bumped by every write, so a slow read cannot bring back an older password.
    int m_secretGeneration = 0;
    bool m_secretStoreWarned = false;
    // setConnectTimeoutMs writes this member directly and emits no signal.
    int m_connectTimeoutMs = kConnectTimeoutMs;
};
