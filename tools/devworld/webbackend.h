#pragma once

#include <optional>

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QObject>

class AccessTokens;
class AccountStore;
class ChatLog;
class World;

// The web backend: login, the character list and chat over HTTP with JSON
// bodies. Every failure answers with a JSON object whose "detail" says what
// went wrong.
class WebBackend : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxChatLength = 500;
    static constexpr qsizetype kMaxBodySize = 16 * 1024;

    WebBackend(AccountStore &accounts, AccessTokens &tokens, World &world, ChatLog &chat,
        QObject *parent = nullptr);

    // The port listened on, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

private:
    using Status = QHttpServerResponse::StatusCode;

    QHttpServerResponse login(const QHttpServerRequest &request);
    QHttpServerResponse characters(const QHttpServerRequest &request);
    QHttpServerResponse chatInbox(const QHttpServerRequest &request);
    QHttpServerResponse chatSend(const QHttpServerRequest &request);

    // The account of the request's bearer token, or 0 with `failure` saying why.
    int bearerAccount(const QHttpServerRequest &request, QString *failure) const;
    // The account of a request that uses `method` and a live token; otherwise 0,
    // with `refusal` holding the answer that turns it away.
    int authorise(const QHttpServerRequest &request, QHttpServerRequest::Method method,
        std::optional<QHttpServerResponse> *refusal) const;

    AccountStore &m_accounts;
    AccessTokens &m_tokens;
    World &m_world;
    ChatLog &m_chat;
    QHttpServer m_server;
};
