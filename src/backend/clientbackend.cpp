/*
 * Builds the config, credential store, models, network manager and services that QML reaches
 * through client, forwards their change signals as its own, and hands each page call to the
 * service that does the work. The account, chat and session services share the config and models
 * made here, and the chat writes to the session's recorder. A ReplayPlayer can stand in for the
 * server: each rewind begins a new session on a connection without a socket, recorded server bytes
 * are fed into it, and the player's moves and chat are dropped while it is active. Sprite lookups
 * go to a catalog loaded from the data directory.
 */
#include "clientbackend.h"

#include "account/accountservice.h"
#include "account/credentialstore.h"
#include "bundle/datadirectory.h"
#include "bundle/spriteatlas.h"
#include "bundle/spritecatalog.h"
#include "chat/chatservice.h"
#include "config/clientconfig.h"
#include "net/gameconnection.h"
#include "session/gamesession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

ClientBackend::ClientBackend(QObject *parent)
    : QObject(parent)
{
    // The data directory is looked for relative to the executable's directory.
    init(QCoreApplication::applicationDirPath());
}

ClientBackend::ClientBackend(const QString &applicationDir, QObject *parent)
    : QObject(parent)
{
    init(applicationDir);
}

// Built in the order the QML-facing objects have always come to life: the
// models, the network manager, the session's timer, the bundle, then the
// remembered credentials.
void ClientBackend::init(const QString &applicationDir)
{
    // Config and credentials come first, since the services below take them as constructor
    // arguments.
    m_config = new ClientConfig(this);
    m_credentials = new CredentialStore(this);

    // The models exist before any service, since the services take them.
    m_characters = new CharacterListModel(this);
    m_gameCharacter = new GameCharacterData(this);
    m_mapChunk = new MapChunkModel(this);
    m_otherPlayers = new OtherPlayersModel(this);
    m_chatMessages = new ChatMessageModel(this);

    // One network manager, shared by the account and chat services.
    m_networkManager = new QNetworkAccessManager(this);

    // Each service takes the ones built before it: the chat gets the account service, and the
    // session gets the account service, the chat service and the minimap store.
    m_account = new AccountService(m_config, m_credentials, m_characters, m_networkManager, this);
    m_chat = new ChatService(
        m_config, m_account, m_gameCharacter, m_chatMessages, m_networkManager, this);
    m_minimapStore = new MinimapStore(this);
    m_session = new GameSession(m_config, m_account, m_chat,
        { m_gameCharacter, m_mapChunk, m_otherPlayers, m_minimapStore }, this);
    // The recorder belongs to the session, so the chat can only be given it once the session
    // exists.
    m_chat->setRecorder(m_session->recorder());

    // The catalog is a unique_ptr member, not a QObject child; it is loaded before the atlas is
    // packed, since packing reads it.
    m_catalog = std::make_unique<SpriteCatalog>(DataDirectory::find(applicationDir));
    m_catalog->load();
    // Decoded now, off the GUI thread, so that nothing waits for the sheets
    // when the game page opens.
    m_atlas = new SpriteAtlas(this);
    m_atlas->packInBackground(*m_catalog);
    // The minimap store gets the atlas right away, while packing may still be running in the
    // background.
    m_minimapStore->setAtlas(m_atlas);

    // Each forwarded signal lets a QML binding on a ClientBackend property update when the service
    // behind it changes.
    connect(m_config, &ClientConfig::developmentModeChanged, this,
        &ClientBackend::developmentModeChanged);
    connect(m_config, &ClientConfig::backendUrlChanged, this, &ClientBackend::backendUrlChanged);
    connect(m_config, &ClientConfig::gameHostChanged, this, &ClientBackend::gameHostChanged);
    connect(m_config, &ClientConfig::gamePortChanged, this, &ClientBackend::gamePortChanged);
    connect(m_account, &AccountService::loginInProgressChanged, this,
        &ClientBackend::loginInProgressChanged);
    connect(m_account, &AccountService::loginErrorChanged, this, &ClientBackend::loginErrorChanged);
    connect(m_account, &AccountService::loginSucceeded, this, &ClientBackend::loginSucceeded);
    connect(m_account, &AccountService::loginFailed, this, &ClientBackend::loginFailed);
    connect(m_session, &GameSession::connectingToGameChanged, this,
        &ClientBackend::connectingToGameChanged);
    connect(m_session, &GameSession::gameErrorChanged, this, &ClientBackend::gameErrorChanged);
    connect(m_session, &GameSession::gameConnected, this, &ClientBackend::gameConnected);
    connect(
        m_session, &GameSession::gameConnectionFailed, this, &ClientBackend::gameConnectionFailed);
    connect(m_session, &GameSession::stepDurationMsChanged, this,
        &ClientBackend::stepDurationMsChanged);
    // The session's linkChanged is forwarded as linkStateChanged, the signal that goes with
    // linkState().
    connect(m_session, &GameSession::linkChanged, this, &ClientBackend::linkStateChanged);
    connect(m_session, &GameSession::reconnectInSecondsChanged, this,
        &ClientBackend::reconnectInSecondsChanged);
    connect(m_session, &GameSession::roundTripMsChanged, this, &ClientBackend::roundTripMsChanged);
    connect(m_session, &GameSession::serverNotAnsweringChanged, this,
        &ClientBackend::serverNotAnsweringChanged);
    connect(m_credentials, &CredentialStore::saveCredentialsChanged, this,
        &ClientBackend::saveCredentialsChanged);
    connect(m_credentials, &CredentialStore::savedCredentialsChanged, this,
        &ClientBackend::savedCredentialsChanged);

    m_replay = new ReplayPlayer(this);
    connect(m_replay, &ReplayPlayer::rewound, this, &ClientBackend::beginReplaySession);
    connect(m_replay, &ReplayPlayer::serverBytes, this, [this](const QByteArray &bytes) {
        // Recorded bytes arriving while the session has no connection are dropped.
        if (GameConnection *connection = m_session->connection())
            connection->processIncoming(bytes);
    });

    // Loaded last, after every connection above, so whatever change signals loading emits are
    // already forwarded.
    m_credentials->load();
}

bool ClientBackend::startReplay(const QString &path)
{
    // A recording that cannot be opened is never played; the caller sees false.
    if (!m_replay->open(path))
        return false;
    m_replay->play();
    return true;
}

// Each run of a replay is a session of its own on a link without a socket:
// the page, the models and the chat start as for a new character.
void ClientBackend::beginReplaySession()
{
    // Clearing the chat first keeps the previous run's lines out of the new one.
    m_chatMessages->clear();
    // The connection is parented to the session and gets the character id from the recording's
    // header, narrowed to int.
    m_session->begin(new GameConnection(m_session), int(m_replay->header().characterId));
}

// Runs before the QObject children are deleted, so the session tears down while the account, chat
// and models it uses still exist.
ClientBackend::~ClientBackend() { m_session->tearDown(); }

WalkRules ClientBackend::walkRules() const { return m_catalog->walkRules(); }

void ClientBackend::setDevelopmentMode(bool on) { m_config->setDevelopmentMode(on); }
void ClientBackend::setBackendUrl(const QString &url) { m_config->setBackendUrl(url); }
void ClientBackend::setGameHost(const QString &host) { m_config->setGameHost(host); }
void ClientBackend::setGamePort(int port) { m_config->setGamePort(port); }
void ClientBackend::setSaveCredentials(bool on) { m_credentials->setSaveCredentials(on); }
void ClientBackend::setConnectTimeoutMs(int ms) { m_session->setConnectTimeoutMs(ms); }

void ClientBackend::setRecordFile(const QString &path)
{
    // Recording into one file; setRecordDirectory below sets up the recorder the same way but
    // gives it a directory.
    SessionRecorder *recorder = m_session->recorder();
    recorder->setClientVersion(QCoreApplication::applicationVersion());
    // Deflating and writing stay off the thread that draws the game.
    recorder->setWriteInBackground(true);
    recorder->setFile(path);
}

void ClientBackend::setRecordDirectory(const QString &path)
{
    SessionRecorder *recorder = m_session->recorder();
    recorder->setClientVersion(QCoreApplication::applicationVersion());
    recorder->setWriteInBackground(true);
    recorder->setDirectory(path);
}

bool ClientBackend::developmentMode() const { return m_config->developmentMode(); }
QString ClientBackend::backendUrl() const { return m_config->backendUrl(); }
QString ClientBackend::gameHost() const { return m_config->gameHost(); }
int ClientBackend::gamePort() const { return m_config->gamePort(); }
bool ClientBackend::loginInProgress() const { return m_account->loginInProgress(); }
QString ClientBackend::loginError() const { return m_account->loginError(); }
bool ClientBackend::connectingToGame() const { return m_session->connectingToGame(); }
QString ClientBackend::gameError() const { return m_session->gameError(); }
int ClientBackend::stepDurationMs() const { return m_session->stepDurationMs(); }
bool ClientBackend::saveCredentials() const { return m_credentials->saveCredentials(); }
QString ClientBackend::savedEmail() const { return m_credentials->savedEmail(); }
QString ClientBackend::savedPassword() const { return m_credentials->savedPassword(); }
QString ClientBackend::dataDir() const { return m_catalog->dataDir(); }
QString ClientBackend::accessToken() const { return m_account->accessToken(); }
GameConnection *ClientBackend::gameConnection() const { return m_session->connection(); }
int ClientBackend::reconnectInSeconds() const { return m_session->reconnectInSeconds(); }
int ClientBackend::roundTripMs() const { return m_session->roundTripMs(); }
bool ClientBackend::serverNotAnswering() const { return m_session->serverNotAnswering(); }

GameLink::State ClientBackend::linkState() const { return m_session->link(); }

void ClientBackend::disconnectFromGame() { m_session->leave(); }
void ClientBackend::reconnectNow() { m_session->reconnectNow(); }
void ClientBackend::dismissGameError() { m_session->dismissGameError(); }

void ClientBackend::login(const QString &email, const QString &password)
{
    // The character list of a new login must not show the last session's error.
    m_session->forgetGameError();
    m_account->login(email, password);
}

void ClientBackend::selectCharacter(int characterId) { m_session->selectCharacter(characterId); }
// A replay shows what the server sent; nothing the player does goes out.
void ClientBackend::move(int dx, int dy)
{
    // Dropped rather than queued, so input made during a replay is lost, not sent afterwards.
    if (!m_replay->active())
        m_session->move(dx, dy);
}
void ClientBackend::sendChat(const QString &channel, const QString &text)
{
    if (!m_replay->active())
        m_chat->send(channel, text);
}
void ClientBackend::retryChat(int row)
{
    if (!m_replay->active())
        m_chat->retry(row);
}
void ClientBackend::clearLoginError() { m_account->clearLoginError(); }

QString ClientBackend::tileSpritePath(int tileId) const
{
    // A tile id without a sprite gives sheetUrl() a null pointer; the Rect functions return an
    // empty QRect in that case.
    return SpriteCatalog::sheetUrl(m_catalog->tileSprite(tileId));
}

QRect ClientBackend::tileSpriteRect(int tileId) const
{
    const SpriteInfo *info = m_catalog->tileSprite(tileId);
    return info ? info->rect : QRect();
}

QString ClientBackend::itemSpritePath(int itemId) const
{
    return SpriteCatalog::sheetUrl(m_catalog->itemSprite(itemId));
}

QRect ClientBackend::itemSpriteRect(int itemId) const
{
    const SpriteInfo *info = m_catalog->itemSprite(itemId);
    return info ? info->rect : QRect();
}

QString ClientBackend::creatureSpritePath(const QString &className) const
{
    return SpriteCatalog::sheetUrl(m_catalog->creatureSprite(className));
}

QRect ClientBackend::creatureSpriteRect(const QString &className) const
{
    const SpriteInfo *info = m_catalog->creatureSprite(className);
    return info ? info->rect : QRect();
}

// The slots the backend has always declared; the work lives in the services,
// whose web client hands them their replies. Called from outside, there is
// no reply behind them and they end quietly.

void ClientBackend::onLoginFinished() { m_account->onLoginFinished(nullptr); }

void ClientBackend::onCharactersFinished() { m_account->onCharactersFinished(nullptr); }

void ClientBackend::onCharacterReceived(int characterId, const QString &name,
    const QString &className, int worldId, int x, int y, int level, int experience, int hitpoints,
    int manapoints, int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
    int baseSpeed)
{
    m_session->onCharacterReceived(characterId, name, className, worldId, x, y, level, experience,
        hitpoints, manapoints, meleeFightingSkill, rangedFightingSkill, magicLevel, capacity,
        baseSpeed);
}

void ClientBackend::onMapChunkReceived(
    int originX, int originY, int width, int height, const QList<QList<quint32>> &cells)
{
    m_session->onMapChunkReceived(originX, originY, width, height, cells);
}

void ClientBackend::onPositionReceived(int x, int y, int stepDurationMs)
{
    m_session->onPositionReceived(x, y, stepDurationMs);
}

void ClientBackend::onChatSendFinished() { m_chat->onSendFinished(0, nullptr); }

void ClientBackend::onChatInboxFinished() { m_chat->onInboxFinished(nullptr); }

void ClientBackend::onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
    const QList<int> &xs, const QList<int> &ys, const QStringList &classNames)
{
    m_session->onOtherPlayersReceived(characterIds, names, xs, ys, classNames);
}

void ClientBackend::onChatMessageReceived(const QString &channel, const QString &senderName,
    const QString &text, const QString &timestamp)
{
    m_chat->receiveLive(channel, senderName, text, timestamp);
}

void ClientBackend::onGameError(const QString &msg) { m_session->onGameError(msg); }
void ClientBackend::onGameConnectionFailed(const QString &msg)
{
    m_session->onConnectionFailed(msg);
}
void ClientBackend::onGameDisconnected() { m_session->onDisconnected(); }
void ClientBackend::onConnectTimeout() { m_session->onConnectTimeout(); }
void ClientBackend::loadClientBundle()
{
    // The walk rules are compared before and after the reload, so walkRulesChanged fires only when
    // they differ; reloading an unchanged bundle is silent.
    const WalkRules before = m_catalog->walkRules();
    m_catalog->load();
    if (!(m_catalog->walkRules() == before))
        emit walkRulesChanged();
}

bool ClientBackend::loadClientBundlePb()
{
    const WalkRules before = m_catalog->walkRules();
    // The comparison runs even when loading fails, so a failed load that leaves the rules alone
    // emits nothing and only returns false.
    const bool loaded = m_catalog->loadBinary();
    if (!(m_catalog->walkRules() == before))
        emit walkRulesChanged();
    return loaded;
}
void ClientBackend::fetchChatInbox() { m_chat->fetchInbox(); }
