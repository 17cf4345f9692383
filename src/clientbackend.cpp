/*
 * Backs the client UI with the login, the game session, chat and sprite lookups. Login posts
 * credentials, stores the token, then fetches the character list. Selecting a character opens a
 * GameConnection, sends the login once the socket connects, and ends the connecting state on the
 * first character message or on a failure, with a single-shot timer bounding the wait. The e-mail
 * is remembered in QSettings and the password in SecretStore. m_secretGeneration lets a password
 * read in flight be ignored once the stored credentials have changed. Sprite tables are read once
 * from the data directory during construction.
 */
#include "clientbackend.h"

#include "characterlistmodel.h"
#include "chatmessagemodel.h"
#include "gamecharacterdata.h"
#include "gameconnection.h"
#include "mapchunkmodel.h"
#include "otherplayersmodel.h"
#include "secretstore.h"

#include "tavra/data.pb.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

const QString kDevBackendUrl = QStringLiteral("http://127.0.0.1:8000");
const QString kDevGameHost = QStringLiteral("127.0.0.1");
const QString kProductionBackendUrl = QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL);
const QString kProductionGameHost = QStringLiteral(TAVRA_PRODUCTION_GAME_HOST);
const QString kSettingsGroup = QStringLiteral("tavra");

const QString kSaveCredentialsKey = QStringLiteral("saveCredentials");
const QString kSavedEmailKey = QStringLiteral("savedEmail");
// Older builds kept the password here in plain text; it is only ever removed.
const QString kLegacyPasswordKey = QStringLiteral("savedPassword");

// The number of directories findDataDir checks on its upward walk: the application directory and
// up to five of its parents.
constexpr int kDataDirSearchDepth = 6;

// Parses an ISO time. Text that does not parse, including an empty string, falls back to the
// current local time, so every line gets a valid time.
QDateTime parseChatTime(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time : QDateTime::currentDateTime();
}

} // namespace

ClientBackend::ClientBackend(QObject *parent)
    : QObject(parent)
{
    init(QCoreApplication::applicationDirPath());
}

ClientBackend::ClientBackend(const QString &applicationDir, QObject *parent)
    : QObject(parent)
{
    init(applicationDir);
}

// The secret store must exist before readStoredCredentials runs. The minimap's lookup reads
// m_itemSprites on each call, so it sees the tables as they are at that moment.
void ClientBackend::init(const QString &applicationDir)
{
    m_backendUrl = kProductionBackendUrl;
    m_gameHost = kProductionGameHost;

    m_characters = new CharacterListModel(this);
    m_gameCharacter = new GameCharacterData(this);
    m_mapChunk = new MapChunkModel(this);
    m_otherPlayers = new OtherPlayersModel(this);
    m_chatMessages = new ChatMessageModel(this);

    m_networkManager = new QNetworkAccessManager(this);

    // A single-shot timer bounds one connection attempt. selectCharacter starts it, and
    // onCharacterReceived or reportGameFailure stops it.
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &ClientBackend::onConnectTimeout);

    m_dataDir = findDataDir(applicationDir);
    loadClientBundle();

    m_minimapStore = new MinimapStore(this);
    // Item ids arrive unsigned and are cast to int for the table. An item with no sprite gets a
    // default SpriteSource.
    m_minimapStore->setSpriteLookup([this](quint32 itemId) {
        const auto it = m_itemSprites.constFind(int(itemId));
        return it == m_itemSprites.constEnd() ? MinimapStore::SpriteSource()
                                              : MinimapStore::SpriteSource { it->path, it->rect };
    });

    m_secretStore = new SecretStore(this);
    connect(m_secretStore, &SecretStore::failed, this, &ClientBackend::onSecretStoreFailed);
    readStoredCredentials();
}

ClientBackend::~ClientBackend()
{
    // Disconnects the game connection's signals and closes it, so none of them reaches this object
    // once it is gone.
    tearDownGameConnection();
}

// ---------------------------------------------------------------------------
// Configuration

void ClientBackend::setDevelopmentMode(bool on)
{
    if (on == m_developmentMode)
        return;
    m_developmentMode = on;
    // Switching mode also resets the port to the default and emits all four change signals, even
    // when a host happens to be unchanged.
    m_backendUrl = on ? kDevBackendUrl : kProductionBackendUrl;
    m_gameHost = on ? kDevGameHost : kProductionGameHost;
    m_gamePort = kDefaultGamePort;
    emit backendUrlChanged();
    emit gameHostChanged();
    emit gamePortChanged();
    emit developmentModeChanged();
}

void ClientBackend::setBackendUrl(const QString &url)
{
    QString value = url.trimmed();
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    if (value == m_backendUrl)
        return;
    m_backendUrl = value;
    emit backendUrlChanged();
}

void ClientBackend::setGameHost(const QString &host)
{
    if (host == m_gameHost)
        return;
    m_gameHost = host;
    emit gameHostChanged();
}

void ClientBackend::setGamePort(int port)
{
    if (port == m_gamePort)
        return;
    m_gamePort = port;
    emit gamePortChanged();
}

void ClientBackend::setSaveCredentials(bool on)
{
    if (on == m_saveCredentials)
        return;
    m_saveCredentials = on;
    // Turning saving off erases the stored e-mail and any legacy password and records false. The
    // password is also removed from the secret store under the e-mail that was stored.
    if (!on) {
        QSettings settings;
        settings.beginGroup(kSettingsGroup);
        const QString storedEmail = settings.value(kSavedEmailKey).toString();
        settings.remove(kSavedEmailKey);
        settings.remove(kLegacyPasswordKey);
        settings.setValue(kSaveCredentialsKey, false);
        settings.endGroup();
        // A new generation makes any password read still in flight land unused.
        ++m_secretGeneration;
        if (!storedEmail.isEmpty())
            m_secretStore->removePassword(storedEmail);
    }
    emit saveCredentialsChanged();
}

void ClientBackend::clearLoginError()
{
    if (m_loginError.isEmpty())
        return;
    m_loginError.clear();
    emit loginErrorChanged();
}

// ---------------------------------------------------------------------------
// Remembered credentials: the e-mail in the settings store, the password in
// the platform's secret store under the e-mail.

void ClientBackend::readStoredCredentials()
{
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    m_saveCredentials = settings.value(kSaveCredentialsKey, false).toBool();
    m_savedEmail = settings.value(kSavedEmailKey).toString();
    // Presence is checked apart from the value, so a stored empty legacy password is still removed
    // and still takes the migration path below.
    const bool hasLegacyPassword = settings.contains(kLegacyPasswordKey);
    const QString legacyPassword = settings.value(kLegacyPasswordKey).toString();
    if (hasLegacyPassword)
        settings.remove(kLegacyPasswordKey);
    settings.endGroup();

    // With no e-mail there is no key to read a password under, but the legacy entry has already
    // been removed.
    if (m_savedEmail.isEmpty())
        return;
    if (hasLegacyPassword) {
        // Moved out of the plain-text file; still usable for this session.
        m_savedPassword = legacyPassword;
        // An empty legacy password is not written to the secret store, and the generation bump
        // discards any read in flight.
        ++m_secretGeneration;
        if (!legacyPassword.isEmpty())
            m_secretStore->writePassword(m_savedEmail, legacyPassword);
        return;
    }

    const int generation = m_secretGeneration;
    // The connection lives in a shared pointer so the lambda can cut itself off on the first
    // passwordRead, whatever key that read carries. Its result is kept only if the generation and
    // the e-mail are unchanged and the password is new and non-empty.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_secretStore, &SecretStore::passwordRead, this,
                          [this, generation, connection](const QString &key,
                                                         const QString &password) {
                              QObject::disconnect(*connection);
                              if (generation != m_secretGeneration || key != m_savedEmail
                                  || password.isEmpty() || password == m_savedPassword)
                                  return;
                              m_savedPassword = password;
                              emit savedCredentialsChanged();
                          });
    // The read is asynchronous; its result arrives through passwordRead.
    m_secretStore->readPassword(m_savedEmail);
}

void ClientBackend::storeCredentials()
{
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    // The previous e-mail is read before it is overwritten, so its password can be removed when
    // the player logs in under another address.
    const QString previousEmail = settings.value(kSavedEmailKey).toString();
    settings.setValue(kSaveCredentialsKey, true);
    settings.setValue(kSavedEmailKey, m_savedEmail);
    settings.remove(kLegacyPasswordKey);
    settings.endGroup();

    ++m_secretGeneration;
    if (!previousEmail.isEmpty() && previousEmail != m_savedEmail)
        m_secretStore->removePassword(previousEmail);
    m_secretStore->writePassword(m_savedEmail, m_savedPassword);
}

void ClientBackend::onSecretStoreFailed(const QString &errorText)
{
    // Only the first failure is logged during this object's lifetime.
    if (m_secretStoreWarned)
        return;
    m_secretStoreWarned = true;
    qWarning() << "ClientBackend: secret store unavailable, the password is not remembered:"
               << errorText;
}

// ---------------------------------------------------------------------------
// Account login and character list

QUrl ClientBackend::endpoint(const QString &path) const
{
    return QUrl(m_backendUrl + path, QUrl::TolerantMode);
}

QByteArray ClientBackend::bearerValue() const
{
    return QByteArrayLiteral("Bearer ") + m_accessToken.toUtf8();
}

void ClientBackend::login(const QString &email, const QString &password)
{
    // A second login while one is running is ignored.
    if (m_loginInProgress)
        return;
    if (!m_loginError.isEmpty()) {
        m_loginError.clear();
        emit loginErrorChanged();
    }
    // The save choice and the credentials are captured when the request is made. Toggling saving
    // during the request does not change what a successful login stores.
    m_pendingSaveCredentials = m_saveCredentials;
    m_pendingEmail = email.trimmed();
    m_pendingPassword = password;
    m_loginInProgress = true;
    emit loginInProgressChanged();

    QNetworkRequest request(endpoint(QStringLiteral("/api/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body { { QStringLiteral("email"), m_pendingEmail },
                             { QStringLiteral("password"), password } };
    QNetworkReply *reply
        = m_networkManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, &ClientBackend::onLoginFinished);
}

void ClientBackend::failLogin(const QString &message)
{
    m_loginError = message;
    emit loginErrorChanged();
    emit loginFailed(m_loginError);
}

void ClientBackend::onLoginFinished()
{
    // The in-progress flag is cleared before anything else, so every finished reply, even one that
    // is not a network reply, ends the login state.
    m_loginInProgress = false;
    emit loginInProgressChanged();

    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no HTTP status, the failure happened before any answer, so Qt's error text is
        // shown.
        if (!status.isValid()) {
            failLogin(reply->errorString());
            return;
        }
        const QString code = QString::number(status.toInt());
        QString reason
            = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (reason.isEmpty())
            reason = code;
        // For example, a 401 with reason "Unauthorized" and a body detail of "Bad credentials"
        // gives "Login failed: 401 Unauthorized — Bad credentials". An empty reason repeats the
        // code.
        QString message = tr("Login failed: %1 %2").arg(code, reason);
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject()) {
            const QString detail = doc.object().value(QStringLiteral("detail")).toString();
            if (!detail.isEmpty())
                message += QStringLiteral(" \u2014 ") + detail;
        }
        failLogin(message);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        failLogin(tr("Invalid login response"));
        return;
    }
    const QJsonObject object = doc.object();
    // A missing key and an empty or non-string value are reported apart. A non-string value reads
    // as an empty string.
    if (!object.contains(QStringLiteral("access_token"))) {
        failLogin(tr("No token in response"));
        return;
    }
    m_accessToken = object.value(QStringLiteral("access_token")).toString();
    if (m_accessToken.isEmpty()) {
        failLogin(tr("Empty token"));
        return;
    }

    // Credentials are stored as soon as the token arrives, before the character list. A failure
    // fetching the list leaves them stored.
    if (m_pendingSaveCredentials) {
        m_savedEmail = m_pendingEmail;
        m_savedPassword = m_pendingPassword;
        storeCredentials();
        emit savedCredentialsChanged();
    }

    // If this fetch fails, the failure is reported as a login failure even though the token is
    // already held.
    QNetworkRequest request(endpoint(QStringLiteral("/api/characters")));
    request.setRawHeader("Authorization", bearerValue());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *charactersReply = m_networkManager->get(request);
    connect(charactersReply, &QNetworkReply::finished, this,
            &ClientBackend::onCharactersFinished);
}

void ClientBackend::onCharactersFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        failLogin(tr("Failed to load characters: %1").arg(reply->errorString()));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        failLogin(tr("Invalid characters response"));
        return;
    }

    QList<CharacterItem> list;
    const QJsonArray array = doc.array();
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        CharacterItem item;
        // A missing or non-integer id or world reads as 0. Entries without a positive id or a name
        // are dropped.
        item.characterId = object.value(QStringLiteral("id")).toInt(0);
        item.name = object.value(QStringLiteral("name")).toString();
        item.worldId = object.value(QStringLiteral("world_id")).toInt(0);
        if (item.characterId <= 0 || item.name.isEmpty())
            continue;
        list.append(item);
    }
    // The list is replaced whole; loginSucceeded follows only a parsed list, which may be empty.
    m_characters->setCharacters(list);
    emit loginSucceeded();
}

// ---------------------------------------------------------------------------
// Game session control

void ClientBackend::selectCharacter(int characterId)
{
    if (m_accessToken.isEmpty() || characterId <= 0) {
        m_gameError = tr("No token or invalid character");
        emit gameErrorChanged();
        emit gameConnectionFailed(m_gameError);
        return;
    }

    // Any earlier session is dropped first, along with its other players and the explored minimap.
    tearDownGameConnection();
    m_otherPlayers->setPlayers({});
    // A new session explores afresh.
    m_minimapStore->clear();

    m_gameError.clear();
    emit gameErrorChanged();
    m_connectingToGame = true;
    emit connectingToGameChanged();

    auto *connection = new GameConnection(this);
    m_gameConnection = connection;
    // Unverified certificates are accepted only in development mode.
    connection->setAcceptUnverifiedCertificates(m_developmentMode);

    // The token is read when the socket connects; the character id is fixed at selection.
    connect(connection, &GameConnection::connected, this, [this, characterId] {
        if (m_gameConnection)
            m_gameConnection->sendLogin(m_accessToken, characterId);
    });
    connect(connection, &GameConnection::characterReceived, this,
            &ClientBackend::onCharacterReceived);
    connect(connection, &GameConnection::mapChunkReceived, this,
            &ClientBackend::onMapChunkReceived);
    connect(connection, &GameConnection::positionReceived, this,
            &ClientBackend::onPositionReceived);
    connect(connection, &GameConnection::otherPlayersReceived, this,
            &ClientBackend::onOtherPlayersReceived);
    connect(connection, &GameConnection::chatMessageReceived, this,
            &ClientBackend::onChatMessageReceived);
    connect(connection, &GameConnection::errorReceived, this, &ClientBackend::onGameError);
    connect(connection, &GameConnection::connectionError, this,
            &ClientBackend::onGameConnectionFailed);
    connect(connection, &GameConnection::disconnected, this, &ClientBackend::onGameDisconnected);

    // The timer runs before the connect call, so even a connection that never reports anything
    // ends in onConnectTimeout.
    m_connectTimer->start(m_connectTimeoutMs);
    // The port field may hold any int; the socket takes its low 16 bits.
    connection->connectToServer(m_gameHost, quint16(m_gamePort));
}

void ClientBackend::tearDownGameConnection()
{
    if (!m_gameConnection)
        return;
    // All signals are cut before the close, so the disconnected signal this close causes cannot
    // reach onGameDisconnected and be reported as a failure.
    disconnect(m_gameConnection, nullptr, this, nullptr);
    m_gameConnection->disconnectFromServer();
    // deleteLater rather than delete, so the object is freed only after control returns to the
    // event loop.
    m_gameConnection->deleteLater();
    m_gameConnection = nullptr;
}

void ClientBackend::onConnectTimeout()
{
    if (!m_connectingToGame)
        return;
    tearDownGameConnection();
    onGameConnectionFailed(tr("Connection timed out"));
}

void ClientBackend::onGameDisconnected()
{
    // A close after the character arrived ends the connecting state earlier, so it reports nothing
    // here.
    if (m_connectingToGame)
        onGameConnectionFailed(tr("Connection closed by server"));
}

void ClientBackend::onGameConnectionFailed(const QString &msg)
{
    qWarning() << "ClientBackend: connection failed:" << msg;
    reportGameFailure(msg);
}

void ClientBackend::onGameError(const QString &msg)
{
    qWarning() << "ClientBackend: game error:" << msg;
    reportGameFailure(msg);
}

// Both connection failures and server error messages end up here. An error during a running
// session also sets gameError and emits gameConnectionFailed.
void ClientBackend::reportGameFailure(const QString &msg)
{
    m_connectTimer->stop();
    m_connectingToGame = false;
    emit connectingToGameChanged();
    m_gameError = msg;
    emit gameErrorChanged();
    emit gameConnectionFailed(msg);
}

void ClientBackend::onCharacterReceived(int characterId, const QString &name,
                                        const QString &className, int worldId, int x, int y,
                                        int level, int experience, int hitpoints, int manapoints,
                                        int meleeFightingSkill, int rangedFightingSkill,
                                        int magicLevel, int capacity, int baseSpeed)
{
    // The first character message marks the session as established.
    m_connectTimer->stop();
    m_connectingToGame = false;
    emit connectingToGameChanged();
    m_gameCharacter->setFromServer(characterId, name, className, worldId, x, y, level,
                                   experience, hitpoints, manapoints, meleeFightingSkill,
                                   rangedFightingSkill, magicLevel, capacity, baseSpeed);
    m_minimapStore->setPlayerPosition(x, y);
    emit gameConnected();
    // The chat inbox is fetched each time a character message arrives.
    fetchChatInbox();
}

void ClientBackend::onPositionReceived(int x, int y, int stepDurationMs)
{
    if (m_gameCharacter)
        m_gameCharacter->setPosition(x, y);
    m_minimapStore->setPlayerPosition(x, y);
    // A non-positive duration falls back to the default, so 0 becomes kDefaultStepDurationMs. The
    // signal fires only on a change.
    const int duration = stepDurationMs > 0 ? stepDurationMs : kDefaultStepDurationMs;
    if (duration != m_stepDurationMs) {
        m_stepDurationMs = duration;
        emit stepDurationMsChanged();
    }
}

void ClientBackend::onMapChunkReceived(int originX, int originY, int width, int height,
                                       const QList<QList<quint32>> &cells)
{
    if (m_mapChunk)
        m_mapChunk->setChunk(originX, originY, width, height, cells);
    // The minimap keeps every chunk it is given, while the map model holds only the latest one.
    m_minimapStore->addChunk(originX, originY, width, height, cells);
}

void ClientBackend::onOtherPlayersReceived(const QList<int> &characterIds,
                                           const QStringList &names, const QList<int> &xs,
                                           const QList<int> &ys, const QStringList &classNames)
{
    if (!m_otherPlayers)
        return;
    // Only indexes present in all four lists are used, and a class name is optional. For example,
    // 3 ids, 3 names, 2 xs and 3 ys give 2 players.
    const qsizetype n
        = std::min({ characterIds.size(), names.size(), xs.size(), ys.size() });
    QList<OtherPlayerEntry> players;
    players.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        OtherPlayerEntry entry;
        entry.characterId = characterIds.at(i);
        entry.name = names.at(i);
        entry.x = xs.at(i);
        entry.y = ys.at(i);
        if (i < classNames.size())
            entry.className = classNames.at(i);
        players.append(entry);
    }
    m_otherPlayers->setPlayers(players);
}

void ClientBackend::move(int dx, int dy)
{
    // With no game connection, the move is dropped.
    if (m_gameConnection)
        m_gameConnection->sendMove(dx, dy);
}

// ---------------------------------------------------------------------------
// Chat service

void ClientBackend::fetchChatInbox()
{
    if (m_accessToken.isEmpty())
        return;
    QNetworkRequest request(endpoint(QStringLiteral("/api/chat/inbox")));
    request.setRawHeader("Authorization", bearerValue());
    QNetworkReply *reply = m_networkManager->get(request);
    connect(reply, &QNetworkReply::finished, this, &ClientBackend::onChatInboxFinished);
}

void ClientBackend::onChatInboxFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
    // A failed request, a body that is not a JSON array, or a missing model drops the whole inbox.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || !m_chatMessages)
        return;
    const QJsonArray array = doc.array();
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject line = value.toObject();
        // Missing fields become empty strings, and a missing or bad timestamp becomes the current
        // time.
        m_chatMessages->appendMessage(
            line.value(QStringLiteral("channel")).toString(),
            line.value(QStringLiteral("sender_name")).toString(),
            line.value(QStringLiteral("text")).toString(),
            parseChatTime(line.value(QStringLiteral("timestamp")).toString()));
    }
}

void ClientBackend::sendChat(const QString &channel, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!m_gameCharacter || m_gameCharacter->characterId() <= 0)
        return;
    if (m_accessToken.isEmpty())
        return;

    // The player's line appears at once with the local time, before the post.
    if (m_chatMessages)
        m_chatMessages->appendMessage(channel, m_gameCharacter->name(), trimmed,
                                      QDateTime::currentDateTime());

    QNetworkRequest request(endpoint(QStringLiteral("/api/chat/send")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", bearerValue());
    const QJsonObject body { { QStringLiteral("channel"), channel },
                             { QStringLiteral("text"), trimmed },
                             { QStringLiteral("character_id"),
                               m_gameCharacter->characterId() } };
    QNetworkReply *reply
        = m_networkManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, &ClientBackend::onChatSendFinished);
}

void ClientBackend::onChatSendFinished()
{
    // The reply is only freed; its outcome is not read, so the line already shown stays as it is.
    if (auto *reply = qobject_cast<QNetworkReply *>(sender()))
        reply->deleteLater();
}

void ClientBackend::onChatMessageReceived(const QString &channel, const QString &senderName,
                                          const QString &text, const QString &timestamp)
{
    if (!m_chatMessages)
        return;
    m_chatMessages->appendMessage(channel, senderName, text, parseChatTime(timestamp));
}

// ---------------------------------------------------------------------------
// Asset bundle

QString ClientBackend::findDataDir(const QString &applicationDir)
{
    // Checks ../data and then data beside the application. It then walks up from the application
    // directory looking for data/client-bundle.json, stopping at the root.
    const QDir appDir(applicationDir);
    const QString bundleName = QStringLiteral("/client-bundle.json");
    QString dir = appDir.absoluteFilePath(QStringLiteral("../data"));
    if (QFile::exists(dir + bundleName))
        return dir;
    dir = appDir.absoluteFilePath(QStringLiteral("data"));
    if (QFile::exists(dir + bundleName))
        return dir;
    QDir walk(applicationDir);
    for (int i = 0; i < kDataDirSearchDepth; ++i) {
        if (QFile::exists(walk.absoluteFilePath(QStringLiteral("data/client-bundle.json"))))
            return walk.absoluteFilePath(QStringLiteral("data"));
        if (!walk.cdUp())
            break;
    }
    // When nothing is found, the result is the data directory beside the application, whether or
    // not it exists.
    return dir;
}

void ClientBackend::loadClientBundle()
{
    // Tile and item tables start empty. Creature sprites are not cleared, so each load adds to
    // them.
    m_tileSprites.clear();
    m_itemSprites.clear();
    // The binary bundle is read first. When the JSON file is missing or does not parse, the
    // function returns before any logging.
    const bool binaryLoaded = loadClientBundlePb();

    QFile file(m_dataDir + QStringLiteral("/client-bundle.json"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    const int spriteCount = parseClientBundleJson(bytes, m_dataDir, m_tileSprites);
    if (spriteCount < 0)
        return;

    // This line logs only when the binary bundle loaded and the JSON defined at least one sprite.
    if (binaryLoaded && spriteCount > 0)
        qInfo() << "ClientBackend: loaded" << m_itemSprites.size()
                << "item sprites from protobuf bundle";
    if (!m_tileSprites.isEmpty() || !m_itemSprites.isEmpty())
        qInfo() << "ClientBackend: loaded" << m_tileSprites.size() << "tile sprites,"
                << m_itemSprites.size() << "item sprites from" << m_dataDir;
    else
        qWarning() << "ClientBackend: no tile/item sprites loaded from bundle (check" << m_dataDir
                   << ")";
}

bool ClientBackend::loadClientBundlePb()
{
    QFile file(m_dataDir + QStringLiteral("/client-bundle.pb"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    // Parses straight into the member tables; a parse failure leaves them as they were.
    const int itemTypeCount = parseClientBundlePb(bytes, m_dataDir, m_itemSprites, m_creatureSprites);
    if (itemTypeCount < 0) {
        qWarning() << "ClientBackend: failed to parse client-bundle.pb";
        return false;
    }
    qInfo() << "ClientBackend: loaded" << itemTypeCount << "item types,"
            << m_creatureSprites.size() << "creature sprites from client-bundle.pb";
    return true;
}

namespace {

// Sheet paths are relative to the data directory's "assets"; dot segments and
// doubled separators are resolved, so "../x.png" lands in the data directory.
QString sheetPath(const QDir &dataDir, const QString &sourcePath)
{
    return QDir::cleanPath(dataDir.absoluteFilePath(QStringLiteral("assets/") + sourcePath));
}

} // namespace

int ClientBackend::parseClientBundlePb(const QByteArray &bytes, const QString &dataDir,
                                       QHash<int, SpriteInfo> &itemSprites,
                                       QHash<QString, SpriteInfo> &creatureSprites)
{
    tavra::ClientBundle bundle;
    // Bytes that do not parse return -1 before any table is touched.
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size())))
        return -1;

    const QDir dir(dataDir);
    QHash<int, SpriteInfo> sprites;
    // Sprites are indexed by id. Entries with no sheet path are skipped, and a later duplicate id
    // replaces an earlier one.
    sprites.reserve(bundle.sprites_size());
    for (const tavra::Sprite &sprite : bundle.sprites()) {
        const QString source = QString::fromStdString(sprite.source_path());
        if (source.isEmpty())
            continue;
        // Rectangles are taken as written, with no check against the sheet.
        sprites.insert(int(sprite.id()),
                       { sheetPath(dir, source),
                         QRect(int(sprite.x()), int(sprite.y()), int(sprite.w()),
                               int(sprite.h())) });
    }

    for (const tavra::ItemType &item : bundle.item_types()) {
        // Only items whose display is a sprite id, and whose sprite exists, get an entry.
        if (!item.has_display() || item.display().kind_case() != tavra::Display::kSpriteId)
            continue;
        const auto sprite = sprites.constFind(int(item.display().sprite_id()));
        if (sprite != sprites.constEnd())
            itemSprites.insert(int(item.id()), *sprite);
    }

    for (const tavra::CreatureType &creature : bundle.creature_types()) {
        // Only the "idle" group counts. Names are lowercased so lookups can match without regard
        // to case.
        const auto idle = creature.groups().find("idle");
        if (idle == creature.groups().end()
            || idle->second.kind_case() != tavra::Display::kSpriteId)
            continue;
        const auto sprite = sprites.constFind(int(idle->second.sprite_id()));
        if (sprite != sprites.constEnd())
            creatureSprites.insert(QString::fromStdString(creature.name()).toLower(), *sprite);
    }
    // Counts every item type in the bundle, including those that got no sprite.
    return bundle.item_types_size();
}

int ClientBackend::parseClientBundleJson(const QByteArray &bytes, const QString &dataDir,
                                         QHash<int, SpriteInfo> &tileSprites)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return -1;
    const QJsonObject root = doc.object();
    const QDir dir(dataDir);

    QHash<int, SpriteInfo> sprites;
    for (const QJsonValue &value : root.value(QStringLiteral("sprites")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const int id = entry.value(QStringLiteral("id")).toInt(0);
        const QString source = entry.value(QStringLiteral("source_path")).toString();
        // A sprite needs a positive id and a sheet path. Missing coordinates read as 0.
        if (id <= 0 || source.isEmpty())
            continue;
        const QRect rect(entry.value(QStringLiteral("x")).toInt(0),
                         entry.value(QStringLiteral("y")).toInt(0),
                         entry.value(QStringLiteral("w")).toInt(0),
                         entry.value(QStringLiteral("h")).toInt(0));
        sprites.insert(id, { sheetPath(dir, source), rect });
    }

    for (const QJsonValue &value : root.value(QStringLiteral("tiles")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        // Tile id 0 is accepted but the sprite id must be positive. For example,
        // {"id":0,"sprite_id":5} maps tile 0 to sprite 5 if sprite 5 was defined.
        const int id = entry.value(QStringLiteral("id")).toInt(-1);
        if (id < 0)
            continue;
        const int spriteId = entry.value(QStringLiteral("sprite_id")).toInt(-1);
        if (spriteId <= 0)
            continue;
        const auto sprite = sprites.constFind(spriteId);
        if (sprite != sprites.constEnd())
            tileSprites.insert(id, *sprite);
    }
    // Counts sprite definitions read, not the tiles mapped.
    return int(sprites.size());
}

// ---------------------------------------------------------------------------
// Sprite lookup

namespace {

QString sheetUrl(const ClientBackend::SpriteInfo *info)
{
    return info ? QUrl::fromLocalFile(info->path).toString() : QString();
}

} // namespace

QString ClientBackend::tileSpritePath(int tileId) const
{
    const auto it = m_tileSprites.constFind(tileId);
    // The pointer into the table is used only within this call.
    return sheetUrl(it == m_tileSprites.constEnd() ? nullptr : &*it);
}

QRect ClientBackend::tileSpriteRect(int tileId) const
{
    // A missing tile gives a default SpriteInfo, whose rectangle is null.
    return m_tileSprites.value(tileId).rect;
}

QString ClientBackend::itemSpritePath(int itemId) const
{
    const auto it = m_itemSprites.constFind(itemId);
    return sheetUrl(it == m_itemSprites.constEnd() ? nullptr : &*it);
}

QRect ClientBackend::itemSpriteRect(int itemId) const
{
    return m_itemSprites.value(itemId).rect;
}

QString ClientBackend::creatureSpritePath(const QString &className) const
{
    // Keys were stored lowercased, so the class name is lowercased to match.
    const auto it = m_creatureSprites.constFind(className.toLower());
    return sheetUrl(it == m_creatureSprites.constEnd() ? nullptr : &*it);
}

QRect ClientBackend::creatureSpriteRect(const QString &className) const
{
    return m_creatureSprites.value(className.toLower()).rect;
}
