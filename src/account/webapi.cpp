/*
 * Builds each web backend request and reads each reply body, without sending anything itself.
 * Every request passes through guarded(), which joins the path to the backend URL and applies
 * ReplyGuard's bounds before the caller adds headers. The parse functions start from parse(), so
 * malformed JSON fails their object or array check. Text taken from a reply is cut with bounded()
 * to the InputLimits lengths before it reaches a model.
 */
#include "webapi.h"

#include "config/boundedtext.h"
#include "config/inputlimits.h"
#include "replyguard.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

// The user sees these texts as the backend object's own.
QString tr(const char *text) { return QCoreApplication::translate("ClientBackend", text); }

// The token goes in as its UTF-8 bytes with nothing escaped; parseLoginReply lets through only
// tokens of visible ASCII (or an empty one), so these bytes are the characters as received.
QByteArray bearer(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

QJsonDocument parse(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A body that fails to parse becomes a null document, whose isObject() and isArray() are both
    // false.
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

} // namespace

QUrl WebApi::endpoint(const QString &backendUrl, const QString &path)
{
    // The path is appended as text rather than resolved as a relative URL, so any path already in
    // backendUrl stays in front of it; TolerantMode lets QUrl correct common mistakes such as
    // unencoded spaces instead of rejecting them.
    return QUrl(backendUrl + path, QUrl::TolerantMode);
}

namespace {

QNetworkRequest guarded(const QString &backendUrl, const QString &path)
{
    QNetworkRequest request(WebApi::endpoint(backendUrl, path));
    ReplyGuard::prepare(request);
    return request;
}

} // namespace

QNetworkRequest WebApi::loginRequest(const QString &backendUrl)
{
    QNetworkRequest request = guarded(backendUrl, QStringLiteral("/api/auth/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray WebApi::loginBody(const QString &email, const QString &password)
{
    const QJsonObject body { { QStringLiteral("email"), email },
        { QStringLiteral("password"), password } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QNetworkRequest WebApi::charactersRequest(const QString &backendUrl, const QString &token)
{
    QNetworkRequest request = guarded(backendUrl, QStringLiteral("/api/characters"));
    request.setRawHeader("Authorization", bearer(token));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QNetworkRequest WebApi::inboxRequest(const QString &backendUrl, const QString &token)
{
    QNetworkRequest request = guarded(backendUrl, QStringLiteral("/api/chat/inbox"));
    request.setRawHeader("Authorization", bearer(token));
    return request;
}

QNetworkRequest WebApi::chatSendRequest(const QString &backendUrl, const QString &token)
{
    QNetworkRequest request = guarded(backendUrl, QStringLiteral("/api/chat/send"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", bearer(token));
    return request;
}

QByteArray WebApi::chatSendBody(const QString &channel, const QString &text, int characterId)
{
    // QJsonObject keeps its keys sorted: channel, character_id, text.
    const QJsonObject body { { QStringLiteral("channel"), channel },
        { QStringLiteral("text"), text }, { QStringLiteral("character_id"), characterId } };
    // For example channel "global", text "hi" and character 7 give
    // {"channel":"global","character_id":7,"text":"hi"}.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString WebApi::loginFailureText(const QVariant &httpStatus, const QString &reasonPhrase,
    const QByteArray &body, const QString &errorString)
{
    // An invalid status means no HTTP response arrived, so the network layer's text is all there
    // is.
    if (!httpStatus.isValid())
        return errorString;
    const QString code = QString::number(httpStatus.toInt());
    // An empty reason phrase falls back to the code: status 401 without one reads "Login failed:
    // 401 401".
    const QString reason = reasonPhrase.isEmpty() ? code : reasonPhrase;
    QString message = tr("Login failed: %1 %2").arg(code, reason);
    // Read directly, not through parse(): a malformed body, or a detail that is missing or not a
    // string, just adds nothing.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QString detail = doc.object().value(QStringLiteral("detail")).toString();
        if (!detail.isEmpty())
            message += QStringLiteral(" \u2014 ") + detail;
    }
    return message;
}

WebApi::LoginReply WebApi::parseLoginReply(const QByteArray &body)
{
    const QJsonDocument doc = parse(body);
    if (!doc.isObject())
        return { std::nullopt, tr("Invalid login response") };
    const QJsonObject object = doc.object();
    if (!object.contains(QStringLiteral("access_token")))
        return { std::nullopt, tr("No token in response") };
    const QString token = object.value(QStringLiteral("access_token")).toString();
    // An access_token that is empty, or not a string (toString() then gives an empty one), yields
    // a present but empty token with the error, unlike the other failures, which yield none.
    if (token.isEmpty())
        return { QString(), tr("Empty token") };
    // It goes into a header as it is. Backends hand out tokens of every
    // visible ASCII character ("12|aBc", "a:b@c"), so all of those pass;
    // what could end the header or start another (controls, blanks,
    // anything beyond ASCII) does not.
    const bool headerSafe = std::all_of(token.cbegin(), token.cend(),
        [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    // For example "12|aBc" passes, while "a b" fails on the space (0x20).
    if (!headerSafe)
        return { std::nullopt, tr("Invalid login response") };
    return { token, QString() };
}

std::optional<QList<CharacterItem>> WebApi::parseCharacters(const QByteArray &body)
{
    const QJsonDocument doc = parse(body);
    if (!doc.isArray())
        return std::nullopt;
    QList<CharacterItem> list;
    const QJsonArray array = doc.array();
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        CharacterItem item;
        item.characterId = object.value(QStringLiteral("id")).toInt(0);
        item.name
            = bounded(object.value(QStringLiteral("name")).toString(), InputLimits::kMaxNameLength);
        item.worldId = object.value(QStringLiteral("world_id")).toInt(0);
        // A missing or non-numeric id reads as 0 and, like a negative id or an empty name, skips
        // the entry; a missing world_id stays 0 and is kept. An array with nothing usable gives an
        // empty list, not nullopt.
        if (item.characterId <= 0 || item.name.isEmpty())
            continue;
        list.append(item);
    }
    return list;
}

namespace {

ChatMessageEntry lineFromJson(const QJsonObject &line)
{
    // The timestamp is read twice: for the time shown, which falls back to now, and for
    // serverStamp, which keeps even unparsable text.
    const QString stamp = line.value(QStringLiteral("timestamp")).toString();
    ChatMessageEntry entry {
        bounded(line.value(QStringLiteral("channel")).toString(), InputLimits::kMaxChannelLength),
        bounded(line.value(QStringLiteral("sender_name")).toString(), InputLimits::kMaxNameLength),
        bounded(line.value(QStringLiteral("text")).toString(), InputLimits::kMaxChatTextLength),
        WebApi::parseChatTime(stamp),
    };
    entry.serverStamp = WebApi::chatStamp(stamp);
    return entry;
}

} // namespace

std::optional<QList<ChatMessageEntry>> WebApi::parseInbox(const QByteArray &body)
{
    const QJsonDocument doc = parse(body);
    if (!doc.isArray())
        return std::nullopt;
    QList<ChatMessageEntry> lines;
    const QJsonArray array = doc.array();
    for (const QJsonValue &value : array) {
        if (value.isObject())
            lines.append(lineFromJson(value.toObject()));
    }
    // No more than the history keeps: the newest.
    if (lines.size() > InputLimits::kMaxChatLines)
        lines.remove(0, lines.size() - InputLimits::kMaxChatLines);
    // A body with the limit plus 50 objects has lost its first 50 here.
    return lines;
}

std::optional<ChatMessageEntry> WebApi::parseChatLine(const QByteArray &body)
{
    const QJsonDocument doc = parse(body);
    if (!doc.isObject())
        return std::nullopt;
    return lineFromJson(doc.object());
}

QDateTime WebApi::parseChatTime(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // Unparsable text becomes the current local time, so the line is still shown.
    return time.isValid() ? time : QDateTime::currentDateTime();
}

QString WebApi::chatStamp(const QString &text)
{
    // One instant reads alike whichever zone suffix or precision it came in.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (time.isValid())
        return time.toUTC().toString(Qt::ISODateWithMs);
    // Unparsable text is kept, cut to 64 characters.
    return bounded(text, kMaxRawStampLength);
}
