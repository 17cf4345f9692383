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
    connect(m_link, &GameLink::stateChanged, this, [this] {
        // The kernel's round trip fills the tool bar only while in play.
        if (m_link->state() == GameLink::State::Connected)
            m_roundTripPollTimer.start();
        else
            m_roundTripPollTimer.stop();
    });
    connect(m_link, &GameLink::stateChanged, this, &GameSession::linkChanged);
    connect(m_link, &GameLink::reconnectInSecondsChanged, this,
        &GameSession::reconnectInSecondsChanged);
    connect(m_link, &GameLink::retryDue, this, [this] { handle(GameLink::Event::RetryDue); });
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
    auto *connection = new GameConnection(this);
    connection->setAcceptUnverifiedCertificates(m_config->developmentMode());
    m_recorder.newLink();
    attach(connection, m_characterId);
    m_connectTimer->start(m_connectTimeoutMs);
    qInfo() << "ClientBackend: reconnecting, attempt" << m_link->attempts();
    connection->connectToServer(m_config->gameHost(), quint16(m_config->gamePort()));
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
    m_link->handle(GameLink::Event::Begin);
    emit connectingToGameChanged();
    m_recorder.begin(characterId);
    attach(connection, characterId);
}

void GameSession::attach(GameConnection *connection, int characterId)
{
    if (connection != m_connection)
        tearDown();
    m_connection = connection;
    m_characterId = characterId;
    m_closingError.clear();
    m_closingErrorAt = -1;
    m_errorFromServer = false;
    forgetSteps();
    connection->setParent(this);
    // Frames are taken as they came off the link, before decoding, so a
    // recording holds what a broken or refused frame really was.
    if (m_recorder.enabled())
        connection->decoder()->setFrameTap(
            [this](QByteArrayView payload) { m_recorder.frame(payload); });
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
    m_connection->decoder()->setFrameTap({});
    m_connection->disconnectFromServer();
    m_connection->deleteLater();
    m_connection = nullptr;
}

void GameSession::leave() { handle(GameLink::Event::Leave); }

void GameSession::reconnectNow() { handle(GameLink::Event::RetryNow); }

void GameSession::forgetGameError()
{
    if (m_gameError.isEmpty())
        return;
    m_gameError.clear();
    emit gameErrorChanged();
}

void GameSession::dismissGameError()
{
    if (m_gameError.isEmpty() || m_link->state() != GameLink::State::Connected)
        return;
    m_gameError.clear();
    emit gameErrorChanged();
}

// What each of the link's actions asks of the connection and the models.
const GameLink::Transition *GameSession::handle(GameLink::Event event, const QString &reason)
{
    const bool wasConnecting = m_link->connecting();
    const GameLink::Transition *row = m_link->handle(event);
    if (!row)
        return nullptr;
    switch (row->action) {
    case GameLink::Action::Start:
        break;
    case GameLink::Action::Open:
        m_connectTimer->stop();
        emit connectingToGameChanged();
        break;
    case GameLink::Action::Back:
        // Back in play on a new link: the page carries on where it was.
        m_connectTimer->stop();
        qInfo() << "ClientBackend: reconnected";
        forgetGameError();
        break;
    case GameLink::Action::FailAttempt:
    case GameLink::Action::Report:
        reportFailure(reason);
        break;
    case GameLink::Action::Lose:
        // The link of a game in play is gone: the page says so, no step
        // goes out, and a new link is tried after a wait.
        tearDown();
        forgetSteps();
        qWarning() << "ClientBackend: connection lost; reconnecting";
        break;
    case GameLink::Action::LoseWithReason:
        // Coming straight back would only meet the same reason (or, for a
        // character that entered elsewhere, throw the other player out).
        tearDown();
        forgetSteps();
        qWarning() << "ClientBackend: connection closed by the server:" << m_closingError;
        if (m_gameError != m_closingError) {
            m_gameError = m_closingError;
            emit gameErrorChanged();
        }
        break;
    case GameLink::Action::RetryLater:
        // A timed-out try is no news: the countdown shows it.
        if (event != GameLink::Event::TimedOut) {
            qWarning() << "ClientBackend: reconnecting failed:" << reason;
            m_connectTimer->stop();
        }
        tearDown();
        break;
    case GameLink::Action::GiveUp:
        // The server turned the character away on a new link (its token
        // expired, say): trying again would only be turned away again.
        qWarning() << "ClientBackend: reconnecting refused:" << reason;
        m_connectTimer->stop();
        tearDown();
        m_gameError
            = QCoreApplication::translate("ClientBackend", "The server did not let you back in: %1")
                  .arg(reason);
        emit gameErrorChanged();
        break;
    case GameLink::Action::Try:
        connectNew();
        break;
    case GameLink::Action::Stop:
        m_connectTimer->stop();
        tearDown();
        m_recorder.end();
        forgetSteps();
        if (wasConnecting)
            emit connectingToGameChanged();
        break;
    }
    return row;
}

void GameSession::onConnectTimeout()
{
    const QString text = QCoreApplication::translate("ClientBackend", "Connection timed out");
    if (GameLink::find(m_link->state(), GameLink::Event::TimedOut)) {
        tearDown();
        if (m_link->connecting())
            qWarning() << "ClientBackend: connection failed:" << text;
    }
    handle(GameLink::Event::TimedOut, text);
}

void GameSession::onDisconnected()
{
    const QString text
        = QCoreApplication::translate("ClientBackend", "Connection closed by server");
    if (m_link->connecting())
        qWarning() << "ClientBackend: connection failed:" << text;
    // A close right after the server's `Error` is that error's doing; the
    // text is what a first connection reports.
    const bool closedWithReason
        = m_closingErrorAt >= 0 && m_clock->nowMs() - m_closingErrorAt <= kClosingErrorMs;
    if (closedWithReason)
        handle(GameLink::Event::ClosedWithReason, text);
    else
        handle(GameLink::Event::Closed, text);
}

void GameSession::onConnectionFailed(const QString &msg)
{
    if (m_link->state() != GameLink::State::Reconnecting)
        qWarning() << "ClientBackend: connection failed:" << msg;
    handle(GameLink::Event::Fault, msg);
}

void GameSession::onServerError(const QString &msg)
{
    m_closingError = msg;
    m_closingErrorAt = m_clock->nowMs();
    m_errorFromServer = true;
}

void GameSession::onGameError(const QString &msg)
{
    // Only the server's own word turns a returning character away; a frame
    // that would not parse is a try that failed.
    const bool fromServer = std::exchange(m_errorFromServer, false);
    if (m_link->state() != GameLink::State::Reconnecting)
        qWarning() << "ClientBackend: game error:" << msg;
    handle(fromServer ? GameLink::Event::ServerError : GameLink::Event::Fault, msg);
}

void GameSession::reportFailure(const QString &msg)
{
    m_connectTimer->stop();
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
    // Only the first arrival on a link moves it.
    const GameLink::Transition *arrival = handle(GameLink::Event::Arrived);
    const bool first = arrival != nullptr;
    const bool back = first && arrival->action == GameLink::Action::Back;
    if (m_models.character)
        m_models.character->setFromServer(characterId, name, className, worldId, x, y, level,
            experience, hitpoints, manapoints, meleeFightingSkill, rangedFightingSkill, magicLevel,
            capacity, baseSpeed);
    if (m_models.minimap)
        m_models.minimap->setPlayerPosition(x, y);
    if (!first)
        return;
    if (!back) {
        m_recorder.characterArrived(
            m_models.character ? m_models.character->name() : name, m_stepDurationMs);
        emit gameConnected();
    }
    m_chat->fetchInbox();
}

void GameSession::onPositionReceived(int x, int y, int stepDurationMs)
{
    const qint64 now = m_clock->nowMs();
    // A step the server never answered would pair every later answer with
    // the send before it.
    while (!m_stepSendTimes.isEmpty() && now - m_stepSendTimes.first() > 2 * unansweredAfterMs())
        m_stepSendTimes.removeFirst();
    if (m_stepSentAt >= 0) {
        const qint64 sentAt = m_stepSendTimes.isEmpty() ? m_stepSentAt : m_stepSendTimes.first();
        stepAnswered();
        setRoundTripMs(int(now - sentAt));
    }
    if (!m_stepSendTimes.isEmpty())
        m_stepSendTimes.removeFirst();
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
    const int cx = m_models.character ? m_models.character->x() : 0;
    const int cy = m_models.character ? m_models.character->y() : 0;
    m_models.otherPlayers->setPlayersAround(std::move(players), cx, cy);
}

void GameSession::move(int dx, int dy)
{
    // Nothing goes into a link that is gone or not yet back.
    const GameLink::State link = m_link->state();
    if (!m_connection || link == GameLink::State::Reconnecting || link == GameLink::State::Offline)
        return;
    // The oldest step not yet answered: a server that ignores a step it
    // refuses must not leave the next answer looking late by more than one.
    const qint64 now = m_clock->nowMs();
    if (m_stepSendTimes.size() >= kMaxTimedSteps)
        m_stepSendTimes.removeFirst();
    m_stepSendTimes.append(now);
    if (m_stepSentAt < 0) {
        m_stepSentAt = now;
        // Before the character is in, no answer is owed yet.
        if (link == GameLink::State::Connected)
            m_answerTimer.start(unansweredAfterMs());
    }
    m_connection->sendMove(dx, dy);
    m_recorder.step(dx, dy);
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

// The link the steps went out on is gone, and their answers with it.
void GameSession::forgetSteps()
{
    m_stepSendTimes.clear();
    stepAnswered();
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
