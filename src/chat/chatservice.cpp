/*
 * Connects the player's chat sends, the backend inbox and lines pushed by the game server to one
 * ChatReconciler, which decides what the chat model shows. A send trims the text, adds a pending
 * echo, posts the body, and later hands the reply's outcome and the parsed copy to sendFinished. A
 * retry posts the stored body again through the same path. Inbox replies go to receiveInbox and
 * pushed lines go to receivePushed.
 */
#include "chatservice.h"

#include "account/accountservice.h"
#include "account/webapi.h"
#include "config/clientconfig.h"
#include "models/chatmessagemodel.h"
#include "models/gamecharacterdata.h"
#include "record/sessionrecorder.h"

#include <QDebug>

namespace {

// Sorts a send reply into one of three outcomes. For example, 201 gives Delivered and 400 gives
// Failed. No status and no error gives Failed. No status with an error, after the whole request
// went out, gives Unknown.
ChatReconciler::Outcome outcomeOf(const WebReply &reply)
{
    if (reply.httpStatus.isValid()) {
        // The backend answered; with a success it took the line, even when
        // the body that follows is refused or cut off.
        const int code = reply.httpStatus.toInt();
        return code >= 200 && code < 300 ? ChatReconciler::Outcome::Delivered
                                         : ChatReconciler::Outcome::Failed;
    }
    // No HTTP status and no network error: nothing shows the backend took the line, so it counts
    // as refused.
    if (reply.error == QNetworkReply::NoError)
        return ChatReconciler::Outcome::Failed;
    // Once the whole request was written, a reply that is cut off leaves open
    // whether the backend took the line.
    return reply.requestWritten ? ChatReconciler::Outcome::Unknown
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
    , m_web(network)
    , m_reconciler(messages)
{
}

void ChatService::fetchInbox()
{
    const QString token = m_account->accessToken();
    if (token.isEmpty())
        return;
    m_web.get(WebApi::inboxRequest(m_config->backendUrl(), token), this,
        [this](const WebReply &reply) { onInboxFinished(&reply); });
}

void ChatService::onInboxFinished(const WebReply *reply)
{
    if (!reply || !reply->ok())
        return;
    const auto lines = WebApi::parseInbox(reply->body);
    // A body that does not parse, or a missing model, drops this inbox without touching the chat.
    if (!lines || !m_messages)
        return;
    m_reconciler.receiveInbox(*lines);
}

void ChatService::send(const QString &channel, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // A send needs a character with a positive id and a non-empty access token.
    if (!m_character || m_character->characterId() <= 0)
        return;
    const QString token = m_account->accessToken();
    if (token.isEmpty())
        return;

    const QByteArray body = WebApi::chatSendBody(channel, trimmed, m_character->characterId());
    // Without a model no echo is made, and id 0 tells onSendFinished to log the outcome only.
    const quint64 echoId
        = m_messages ? m_reconciler.addEcho(channel, m_character->name(), trimmed, body) : 0;
    post(echoId, body);
    if (m_recorder)
        m_recorder->chat(channel, trimmed);
}

bool ChatService::retry(int row)
{
    if (!m_messages)
        return false;
    const quint64 echoId = m_messages->idAt(row);
    // Row 0's id, or any id the reconciler does not hold as Failed or Unknown, gives nullopt and
    // nothing is posted.
    const std::optional<QByteArray> body = echoId ? m_reconciler.retry(echoId) : std::nullopt;
    if (!body)
        return false;
    post(echoId, *body);
    return true;
}

void ChatService::post(quint64 echoId, const QByteArray &body)
{
    // The token is read when posting, so a retry uses the current token, not the one from the
    // first send.
    m_web.post(WebApi::chatSendRequest(m_config->backendUrl(), m_account->accessToken()), body,
        this, [this, echoId](const WebReply &reply) { onSendFinished(echoId, &reply); });
}

void ChatService::onSendFinished(quint64 echoId, const WebReply *reply)
{
    if (!reply)
        return;
    const ChatReconciler::Outcome outcome = outcomeOf(*reply);
    // The backend's refusal text wins over the network error text in the log.
    const QString why = reply->refusal.isEmpty() ? reply->errorString : reply->refusal;
    if (outcome == ChatReconciler::Outcome::Failed)
        qInfo() << "ChatService: a chat line was not sent:" << why;
    else if (outcome == ChatReconciler::Outcome::Unknown)
        qInfo() << "ChatService: a chat line may not have been sent:" << why;
    if (!echoId)
        return;
    // A copy is parsed only from a delivered, ok reply. Without one, the reconciler marks the echo
    // Sent without the server's stamp.
    const bool usable = outcome == ChatReconciler::Outcome::Delivered && reply->ok();
    m_reconciler.sendFinished(
        echoId, outcome, usable ? WebApi::parseChatLine(reply->body) : std::nullopt);
}

void ChatService::receiveLive(const QString &channel, const QString &senderName,
    const QString &text, const QString &timestamp)
{
    if (!m_messages)
        return;
    ChatMessageEntry copy { channel, senderName, text, WebApi::parseChatTime(timestamp) };
    // The reconciler names server lines by this stamp, so a pushed copy can match the echo and the
    // inbox entries.
    copy.serverStamp = WebApi::chatStamp(timestamp);
    m_reconciler.receivePushed(std::move(copy));
}
