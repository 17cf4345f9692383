/*
 * Sends each request through the shared network manager, puts a ReplyGuard on the reply at once,
 * and when the reply finishes reads it into a WebReply for the callback.
 */
#include "webclient.h"

#include "replyguard.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <utility>

WebClient::WebClient(QNetworkAccessManager *network)
    : m_network(network)
{
}

void WebClient::get(const QNetworkRequest &request, const QObject *context, Done done)
{
    follow(m_network->get(request), context, std::move(done));
}

void WebClient::post(
    const QNetworkRequest &request, const QByteArray &body, const QObject *context, Done done)
{
    follow(m_network->post(request, body), context, std::move(done));
}

void WebClient::follow(QNetworkReply *reply, const QObject *context, Done done)
{
    ReplyGuard *guard = ReplyGuard::watch(reply);
    // A reply whose handler has gone is still let go.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // With the context as receiver, the lambda never runs once the context is destroyed, while the
    // reply still deletes itself; deleteLater is deferred, so read() sees a live reply.
    QObject::connect(reply, &QNetworkReply::finished, context,
        [reply, guard, done = std::move(done)] { done(read(reply, guard)); });
}

WebReply WebClient::read(QNetworkReply *reply, ReplyGuard *guard)
{
    WebReply result;
    result.refusal = guard->refusal();
    result.error = reply->error();
    result.errorString = reply->errorString();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.requestWritten = guard->requestWritten();
    // A refused body is left unread.
    if (result.refusal.isEmpty())
        result.body = guard->takeBody();
    return result;
}
