#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QVariant>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;
class ReplyGuard;

// A finished web backend reply as its handler needs it, read once.
struct WebReply {
    // Why the guard would not let the reply be used; empty when it would.
    QString refusal;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QVariant httpStatus;
    QString reasonPhrase;
    bool requestWritten = false;
    // Empty when refused.
    QByteArray body;

    bool ok() const { return refusal.isEmpty() && error == QNetworkReply::NoError; }
    // What went wrong, as the player should read it; empty when nothing did.
    QString failure() const
    {
        if (!refusal.isEmpty())
            return refusal;
        return error == QNetworkReply::NoError ? QString() : errorString;
    }
};

// Sends requests to the web backend within ReplyGuard's bounds and hands
// each finished reply to a callback, once, with its lifetime taken care of.
// The callback is not called once its context object is gone.
class WebClient {
public:
    using Done = std::function<void(const WebReply &)>;

    explicit WebClient(QNetworkAccessManager *network);

    void get(const QNetworkRequest &request, const QObject *context, Done done);
    void post(
        const QNetworkRequest &request, const QByteArray &body, const QObject *context, Done done);

private:
    void follow(QNetworkReply *reply, const QObject *context, Done done);
    static WebReply read(QNetworkReply *reply, ReplyGuard *guard);

    QNetworkAccessManager *m_network;
};
