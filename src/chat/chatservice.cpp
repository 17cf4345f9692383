#include "chatservice.h"

#include "account/accountservice.h"
#include "account/replyguard.h"
#include "account/webapi.h"
#include "config/clientconfig.h"
#include "models/chatmessagemodel.h"
#include "models/gamecharacterdata.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatService::ChatService(const ClientConfig *config, const AccountService *account,
                         const GameCharacterData *character, ChatMessageModel *messages,
                         QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_account(account)
    , m_character(character)
    , m_messages(messages)
    , m_network(network)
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
    for (const ChatMessageEntry &line : *lines)
        m_messages->appendMessage(line.channel, line.senderName, line.text, line.timestamp);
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

    if (m_messages)
        m_messages->appendMessage(channel, m_character->name(), trimmed,
                                  QDateTime::currentDateTime());

    QNetworkReply *reply
        = m_network->post(WebApi::chatSendRequest(m_config->backendUrl(), token),
                          WebApi::chatSendBody(channel, trimmed, m_character->characterId()));
    ReplyGuard::watch(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSendFinished(reply); });
}

void ChatService::onSendFinished(QNetworkReply *reply)
{
    if (reply)
        reply->deleteLater();
}

void ChatService::receiveLive(const QString &channel, const QString &senderName,
                              const QString &text, const QString &timestamp)
{
    if (!m_messages)
        return;
    m_messages->appendMessage(channel, senderName, text, WebApi::parseChatTime(timestamp));
}
