#include "gamesession.h"

#include "account/accountservice.h"
#include "chat/chatservice.h"
#include "config/clientconfig.h"
#include "config/inputlimits.h"
#include "minimap/minimapstore.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "models/otherplayersmodel.h"
#include "net/gameconnection.h"

#include <QCoreApplication>

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <numeric>
#include <utility>

GameSession::GameSession(const ClientConfig *config, const AccountService *account,
    ChatService *chat, const Models &models, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_account(account)
    , m_chat(chat)
    , m_models(models)
    , m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &GameSession::onConnectTimeout);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &SessionTimer::timeout, this, &GameSession::connectNew);
    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &SessionTimer::timeout, this, &GameSession::updateCountdown);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &SessionTimer::timeout, this, [this] { setServerNotAnswering(true); });
    m_roundTripPollTimer.setInterval(kKernelRoundTripPollMs);
    connect(&m_roundTripPollTimer, &SessionTimer::timeout, this, &GameSession::pollKernelRoundTrip);
}

GameSession::~GameSession() { tearDown(); }

void GameSession::selectCharacter(int characterId)
{
    if (m_account->accessToken().isEmpty() || characterId <= 0) {
        m_gameError = QCoreApplication::translate("ClientBackend", "No token or invalid character");
        emit gameErrorChanged();
        emit gameConnectionFailed(m_gameError);
        return;
    }
    auto *connection = new GameConnection(this);
    connection->setAcceptUnverifiedCertificates(m_config->developmentMode());
    begin(connection, characterId);
    m_connectTimer->start(m_connectTimeoutMs);
    // The port field may hold any int; the socket takes its low 16 bits.
    connection->connectToServer(m_config->gameHost(), quint16(m_config->gamePort()));
}

// A new link for the character in play, after the last one was lost.
void GameSession::connectNew()
{
    m_retryTimer.stop();
    m_countdownTimer.stop();
    m_reconnectInSeconds = 0;
    emit reconnectInSecondsChanged();
    auto *connection = new GameConnection(this);
    connection->setAcceptUnverifiedCertificates(m_config->developmentMode());
    attach(connection, m_characterId);
    m_connectTimer->start(m_connectTimeoutMs);
    qInfo() << "ClientBackend: reconnecting, attempt" << m_backoff.attempts();
    connection->connectToServer(m_config->gameHost(), quint16(m_config->gamePort()));
}

void GameSession::setLink(Link link)
{
    if (link == m_link)
        return;
    m_link = link;
    if (link == Link::Connected)
        m_roundTripPollTimer.start();
    else
        m_roundTripPollTimer.stop();
    emit linkChanged();
}

void GameSession::begin(GameConnection *connection, int characterId)
{
    if (connection != m_connection)
        tearDown();
    if (m_models.otherPlayers)
        m_models.otherPlayers->setPlayers({});
    // A new session explores afresh.
    if (m_models.minimap)
        m_models.minimap->clear();

    m_gameError.clear();
    emit gameErrorChanged();
    m_connectingToGame = true;
    emit connectingToGameChanged();
    m_retryTimer.stop();
    m_countdownTimer.stop();
    m_backoff.reset();
    setLink(Link::Connecting);
    attach(connection, characterId);
}

void GameSession::attach(GameConnection *connection, int characterId)
{
    if (connection != m_connection)
        tearDown();
    m_connection = connection;
    m_characterId = characterId;
    m_characterArrived = false;
    m_backAt = -1;
    m_closingError.clear();
    m_closingErrorAt = -1;
    m_errorFromServer = false;
    stepAnswered();
    connection->setParent(this);
    connect(connection, &GameConnection::connected, this, [this, characterId] {
        if (m_connection)
            m_connection->sendLogin(m_account->accessToken(), characterId);
    });
    connect(
        connection, &GameConnection::characterReceived, this, &GameSession::onCharacterReceived);
    connect(connection, &GameConnection::mapChunkReceived, this, &GameSession::onMapChunkReceived);
    connect(connection, &GameConnection::positionReceived, this, &GameSession::onPositionReceived);
    connect(connection, &GameConnection::otherPlayersReceived, this,
        &GameSession::onOtherPlayersReceived);
    connect(connection, &GameConnection::chatMessageReceived, m_chat, &ChatService::receiveLive);
    connect(connection, &GameConnection::serverErrorReceived, this, &GameSession::onServerError);
    connect(connection, &GameConnection::errorReceived, this, &GameSession::onGameError);
    connect(connection, &GameConnection::connectionError, this, &GameSession::onConnectionFailed);
    connect(connection, &GameConnection::disconnected, this, &GameSession::onDisconnected);
}

void GameSession::tearDown()
{
    if (!m_connection)
        return;
    disconnect(m_connection, nullptr, this, nullptr);
    disconnect(m_connection, nullptr, m_chat, nullptr);
    m_connection->disconnectFromServer();
    m_connection->deleteLater();
    m_connection = nullptr;
}

void GameSession::leave()
{
    m_retryTimer.stop();
    m_countdownTimer.stop();
    m_connectTimer->stop();
    tearDown();
    stepAnswered();
    if (m_reconnectInSeconds != 0) {
        m_reconnectInSeconds = 0;
        emit reconnectInSecondsChanged();
    }
    if (m_connectingToGame) {
        m_connectingToGame = false;
        emit connectingToGameChanged();
    }
    setLink(Link::Idle);
}

void GameSession::reconnectNow()
{
    if (m_link != Link::Reconnecting && m_link != Link::Offline)
        return;
    setLink(Link::Reconnecting);
    connectNew();
}

void GameSession::forgetGameError()
{
    if (m_gameError.isEmpty())
        return;
    m_gameError.clear();
    emit gameErrorChanged();
}

void GameSession::dismissGameError()
{
    if (m_gameError.isEmpty() || m_link != Link::Connected)
        return;
    m_gameError.clear();
    emit gameErrorChanged();
}

// The link of a game in play is gone: the page says so, no step goes out,
// and a new link is tried after a wait, unless the server closed it right
// after saying why: coming straight back would only meet the same reason
// (or, for a character that entered elsewhere, throw the other player out).
void GameSession::linkLost()
{
    const qint64 now = m_clock->nowMs();
    const bool closedWithReason
        = m_closingErrorAt >= 0 && now - m_closingErrorAt <= kClosingErrorMs;
    // Back only briefly: the return did not hold, so it was a failed try.
    if (m_backAt < 0 || now - m_backAt >= kSteadyLinkMs)
        m_backoff.reset();
    const QString reason = m_closingError;
    tearDown();
    stepAnswered();
    if (closedWithReason) {
        qWarning() << "ClientBackend: connection closed by the server:" << reason;
        if (m_gameError != reason) {
            m_gameError = reason;
            emit gameErrorChanged();
        }
        setLink(Link::Offline);
        return;
    }
    qWarning() << "ClientBackend: connection lost; reconnecting";
    setLink(Link::Reconnecting);
    scheduleRetry();
}

// A try at making the link again came to nothing; the next waits longer.
void GameSession::retryFailed(const QString &reason)
{
    qWarning() << "ClientBackend: reconnecting failed:" << reason;
    m_connectTimer->stop();
    tearDown();
    scheduleRetry();
}

void GameSession::scheduleRetry()
{
    const int delay = m_backoff.nextDelayMs();
    m_retryTimer.start(delay);
    m_countdownTimer.start();
    updateCountdown();
}

void GameSession::updateCountdown()
{
    const int seconds
        = m_retryTimer.isActive() ? int((m_retryTimer.remainingMs() + 999) / 1000) : 0;
    if (seconds == m_reconnectInSeconds)
        return;
    m_reconnectInSeconds = seconds;
    emit reconnectInSecondsChanged();
}

// The server turned the character away on a new link (its token expired, say):
// trying again would only be turned away again.
void GameSession::giveUp(const QString &reason)
{
    qWarning() << "ClientBackend: reconnecting refused:" << reason;
    m_connectTimer->stop();
    tearDown();
    m_gameError
        = QCoreApplication::translate("ClientBackend", "The server did not let you back in: %1")
              .arg(reason);
    emit gameErrorChanged();
    setLink(Link::Offline);
}

void GameSession::onConnectTimeout()
{
    if (m_link == Link::Reconnecting) {
        tearDown();
        scheduleRetry();
        return;
    }
    if (!m_connectingToGame)
        return;
    tearDown();
    onConnectionFailed(QCoreApplication::translate("ClientBackend", "Connection timed out"));
}

void GameSession::onDisconnected()
{
    if (m_connectingToGame) {
        onConnectionFailed(
            QCoreApplication::translate("ClientBackend", "Connection closed by server"));
        return;
    }
    if (m_link == Link::Connected) {
        linkLost();
    } else if (m_link == Link::Reconnecting) {
        retryFailed(QCoreApplication::translate("ClientBackend", "Connection closed by server"));
    }
}

void GameSession::onConnectionFailed(const QString &msg)
{
    if (m_link == Link::Reconnecting) {
        retryFailed(msg);
        return;
    }
    qWarning() << "ClientBackend: connection failed:" << msg;
    reportFailure(msg);
}

void GameSession::onServerError(const QString &msg)
{
    m_closingError = msg;
    m_closingErrorAt = m_clock->nowMs();
    m_errorFromServer = true;
}

void GameSession::onGameError(const QString &msg)
{
    const bool fromServer = std::exchange(m_errorFromServer, false);
    if (m_link == Link::Reconnecting && !m_characterArrived) {
        // Only the server's own word turns the character away; a frame that
        // would not parse is a try that failed.
        if (fromServer)
            giveUp(msg);
        else
            retryFailed(msg);
        return;
    }
    qWarning() << "ClientBackend: game error:" << msg;
    reportFailure(msg);
}

void GameSession::reportFailure(const QString &msg)
{
    m_connectTimer->stop();
    m_connectingToGame = false;
    emit connectingToGameChanged();
    m_gameError = msg;
    emit gameErrorChanged();
    emit gameConnectionFailed(msg);
}

void GameSession::onCharacterReceived(int characterId, const QString &name,
    const QString &className, int worldId, int x, int y, int level, int experience, int hitpoints,
    int manapoints, int meleeFightingSkill, int rangedFightingSkill, int magicLevel, int capacity,
    int baseSpeed)
{
    // The character again on the same link only updates it: a server that
    // repeats itself must not open a page or fetch the inbox each time.
    const bool first = !m_characterArrived;
    const bool back = first && m_link == Link::Reconnecting;
    m_characterArrived = true;
    if (back) {
        // Back in play on a new link: the page carries on where it was.
        m_connectTimer->stop();
        m_backAt = m_clock->nowMs();
        qInfo() << "ClientBackend: reconnected";
        if (!m_gameError.isEmpty()) {
            m_gameError.clear();
            emit gameErrorChanged();
        }
        setLink(Link::Connected);
    } else if (first) {
        m_connectTimer->stop();
        m_connectingToGame = false;
        emit connectingToGameChanged();
        setLink(Link::Connected);
    }
    if (m_models.character)
        m_models.character->setFromServer(characterId, name, className, worldId, x, y, level,
            experience, hitpoints, manapoints, meleeFightingSkill, rangedFightingSkill, magicLevel,
            capacity, baseSpeed);
    if (m_models.minimap)
        m_models.minimap->setPlayerPosition(x, y);
    if (!first)
        return;
    if (!back)
        emit gameConnected();
    m_chat->fetchInbox();
}

void GameSession::onPositionReceived(int x, int y, int stepDurationMs)
{
    if (m_stepSentAt >= 0) {
        const int roundTrip = int(m_clock->nowMs() - m_stepSentAt);
        stepAnswered();
        setRoundTripMs(roundTrip);
    }
    if (m_models.character)
        m_models.character->setPosition(x, y);
    if (m_models.minimap)
        m_models.minimap->setPlayerPosition(x, y);
    const int duration = stepDurationMs > 0 ? std::clamp(stepDurationMs,
                             InputLimits::kMinStepDurationMs, InputLimits::kMaxStepDurationMs)
                                            : kDefaultStepDurationMs;
    if (duration != m_stepDurationMs) {
        m_stepDurationMs = duration;
        emit stepDurationMsChanged();
    }
}

void GameSession::onMapChunkReceived(
    int originX, int originY, int width, int height, const QList<QList<quint32>> &cells)
{
    if (m_models.map)
        m_models.map->setChunk(originX, originY, width, height, cells);
    if (m_models.minimap)
        m_models.minimap->addChunk(originX, originY, width, height, cells);
}

void GameSession::onOtherPlayersReceived(const QList<int> &characterIds, const QStringList &names,
    const QList<int> &xs, const QList<int> &ys, const QStringList &classNames)
{
    if (!m_models.otherPlayers)
        return;
    const qsizetype n = std::min({ characterIds.size(), names.size(), xs.size(), ys.size() });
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
    if (players.size() > InputLimits::kMaxOtherPlayers) {
        // More than a view can hold: keep the nearest, in the server's order.
        const int cx = m_models.character ? m_models.character->x() : 0;
        const int cy = m_models.character ? m_models.character->y() : 0;
        const auto distance = [cx, cy](const OtherPlayerEntry &p) {
            return std::max(std::abs(qint64(p.x) - cx), std::abs(qint64(p.y) - cy));
        };
        QList<qsizetype> order(players.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return distance(players.at(a)) < distance(players.at(b));
        });
        order.resize(InputLimits::kMaxOtherPlayers);
        std::sort(order.begin(), order.end());
        QList<OtherPlayerEntry> nearest;
        nearest.reserve(order.size());
        for (qsizetype i : std::as_const(order))
            nearest.append(players.at(i));
        qWarning() << "ClientBackend: other players cut from" << players.size() << "to the"
                   << nearest.size() << "nearest";
        players = std::move(nearest);
    }
    m_models.otherPlayers->setPlayers(players);
}

void GameSession::move(int dx, int dy)
{
    // Nothing goes into a link that is gone or not yet back.
    if (!m_connection || m_link == Link::Reconnecting || m_link == Link::Offline)
        return;
    // The oldest step not yet answered: a server that ignores a step it
    // refuses must not leave the next answer looking late by more than one.
    if (m_stepSentAt < 0) {
        m_stepSentAt = m_clock->nowMs();
        // Before the character is in, no answer is owed yet.
        if (m_link == Link::Connected)
            m_answerTimer.start(unansweredAfterMs());
    }
    m_connection->sendMove(dx, dy);
}

int GameSession::unansweredAfterMs() const
{
    return std::clamp(kUnansweredSteps * m_stepDurationMs, kMinUnansweredMs, kMaxUnansweredMs);
}

// No step waits for an answer any more (it came, or the link it went out on
// is gone).
void GameSession::stepAnswered()
{
    m_stepSentAt = -1;
    m_answerTimer.stop();
    setServerNotAnswering(false);
}

// A character standing still still has a link worth showing; a step being
// timed measures it better.
void GameSession::pollKernelRoundTrip()
{
    if (m_stepSentAt >= 0 || !m_connection)
        return;
    const int roundTrip = m_connection->kernelRoundTripMs();
    if (roundTrip >= 0)
        setRoundTripMs(roundTrip);
}

void GameSession::setRoundTripMs(int ms)
{
    if (ms == m_roundTripMs)
        return;
    m_roundTripMs = ms;
    emit roundTripMsChanged();
}

void GameSession::setServerNotAnswering(bool on)
{
    if (on == m_serverNotAnswering)
        return;
    if (on)
        qWarning() << "ClientBackend: server not answering a step for" << unansweredAfterMs()
                   << "ms";
    m_serverNotAnswering = on;
    emit serverNotAnsweringChanged();
}
