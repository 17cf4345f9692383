#include "chatservice.h"

#include "account/accountservice.h"
#include "account/replyguard.h"
#include "account/webapi.h"
#include "config/clientconfig.h"
#include "models/chatmessagemodel.h"
#include "models/gamecharacterdata.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// The echo a send reply belongs to.
const char *const kEchoId = "tavraChatEcho";
// The whole request has been written: from then on a reply that is cut off
// leaves open whether the backend took the line.
const char *const kRequestOut = "tavraChatRequestOut";

ChatReconciler::Outcome outcomeOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        // The backend answered; with a success it took the line, even when
        // the body that follows is refused or cut off.
        const int code = status.toInt();
        return code >= 200 && code < 300 ? ChatReconciler::Outcome::Delivered
                                         : ChatReconciler::Outcome::Failed;
    }
    if (reply->error() == QNetworkReply::NoError)
        return ChatReconciler::Outcome::Failed;
    return reply->property(kRequestOut).toBool() ? ChatReconciler::Outcome::Unknown
                                                 : ChatReconciler::Outcome::Failed;
}

} // namespace

ChatService::ChatService(const ClientConfig *config, const AccountService *account,
    const GameCharacterData *character, ChatMessageModel *messages, QNetworkAccessManager *network,
    QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_account(account)
    , m_character(character)
    , m_messages(messages)
    , m_network(network)
    , m_reconciler(messages)
{
}

void ChatService::fetchInbox()
{
    const QString token = m_account->accessToken();
    if (token.isEmpty())
        return;
    QNetworkReply *reply = m_network->get(WebApi::inboxRequest(m_config->backendUrl(), token));
    ReplyGuard::watch(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onInboxFinished(reply); });
}

void ChatService::onInboxFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    if (!ReplyGuard::refusal(reply).isEmpty() || reply->error() != QNetworkReply::NoError)
        return;
    const auto lines = WebApi::parseInbox(ReplyGuard::body(reply));
    if (!lines || !m_messages)
        return;
    m_reconciler.receiveInbox(*lines);
}

void ChatService::send(const QString &channel, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!m_character || m_character->characterId() <= 0)
        return;
    const QString token = m_account->accessToken();
    if (token.isEmpty())
        return;

    const QByteArray body = WebApi::chatSendBody(channel, trimmed, m_character->characterId());
    const quint64 echoId
        = m_messages ? m_reconciler.addEcho(channel, m_character->name(), trimmed, body) : 0;
    post(echoId, body);
}

bool ChatService::retry(int row)
{
    if (!m_messages)
        return false;
    const quint64 echoId = m_messages->idAt(row);
    const std::optional<QByteArray> body = echoId ? m_reconciler.retry(echoId) : std::nullopt;
    if (!body)
        return false;
    post(echoId, *body);
    return true;
}

void ChatService::post(quint64 echoId, const QByteArray &body)
{
    QNetworkReply *reply = m_network->post(
        WebApi::chatSendRequest(m_config->backendUrl(), m_account->accessToken()), body);
    reply->setProperty(kEchoId, echoId);
    connect(reply, &QNetworkReply::uploadProgress, reply, [reply](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total)
            reply->setProperty(kRequestOut, true);
    });
    ReplyGuard::watch(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSendFinished(reply); });
}

void ChatService::onSendFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    const quint64 echoId = reply->property(kEchoId).toULongLong();
    const ChatReconciler::Outcome outcome = outcomeOf(reply);
    const QString refusal = ReplyGuard::refusal(reply);
    const QString why = refusal.isEmpty() ? reply->errorString() : refusal;
    if (outcome == ChatReconciler::Outcome::Failed)
        qInfo() << "ChatService: a chat line was not sent:" << why;
    else if (outcome == ChatReconciler::Outcome::Unknown)
        qInfo() << "ChatService: a chat line may not have been sent:" << why;
    if (!echoId)
        return;
    const bool usable = outcome == ChatReconciler::Outcome::Delivered && refusal.isEmpty()
        && reply->error() == QNetworkReply::NoError;
    m_reconciler.sendFinished(
        echoId, outcome, usable ? WebApi::parseChatLine(ReplyGuard::body(reply)) : std::nullopt);
}

void ChatService::receiveLive(const QString &channel, const QString &senderName,
    const QString &text, const QString &timestamp)
{
    if (!m_messages)
        return;
    ChatMessageEntry copy { channel, senderName, text, WebApi::parseChatTime(timestamp) };
    copy.serverStamp = WebApi::chatStamp(timestamp);
    m_reconciler.receivePushed(std::move(copy));
}
