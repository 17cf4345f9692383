#pragma once

#include "models/characterlistmodel.h"
#include "models/chatmessagemodel.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QVariant>

#include <optional>

// The web backend's HTTP + JSON interface: how each request is built and
// what each reply means, without any network traffic of its own.
namespace WebApi {

QUrl endpoint(const QString &backendUrl, const QString &path);

QNetworkRequest loginRequest(const QString &backendUrl);
QByteArray loginBody(const QString &email, const QString &password);
QNetworkRequest charactersRequest(const QString &backendUrl, const QString &token);
QNetworkRequest inboxRequest(const QString &backendUrl, const QString &token);
QNetworkRequest chatSendRequest(const QString &backendUrl, const QString &token);
QByteArray chatSendBody(const QString &channel, const QString &text, int characterId);

// The text a failed login reply is reported with: "Login failed: <status>
// <reason>[ — <detail>]" when there is an HTTP status, else the network
// layer's own text.
QString loginFailureText(const QVariant &httpStatus, const QString &reasonPhrase,
    const QByteArray &body, const QString &errorString);

// A successful login reply: either the token, or the failure text. An
// "access_token" that is empty or not a string still replaces the stored
// token (with an empty one), so `token` is set then too.
struct LoginReply {
    std::optional<QString> token;
    QString error;
};
LoginReply parseLoginReply(const QByteArray &body);

// The character list; nullopt when the body is not a JSON array.
std::optional<QList<CharacterItem>> parseCharacters(const QByteArray &body);

// The chat inbox; nullopt when the body is not a JSON array.
std::optional<QList<ChatMessageEntry>> parseInbox(const QByteArray &body);

// One chat line as the send reply may carry it; nullopt when the body is not
// a JSON object.
std::optional<ChatMessageEntry> parseChatLine(const QByteArray &body);

// An ISO 8601 time, or the current local time when the text is not one.
QDateTime parseChatTime(const QString &text);

// A chat line's time text as part of its identity on the server: a valid
// time normalised to UTC, anything else kept as it came (cut).
QString chatStamp(const QString &text);
constexpr int kMaxRawStampLength = 64;

} // namespace WebApi
