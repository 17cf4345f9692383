/*
 * Serves a small JSON-over-HTTP API on QHttpServer. A login route trades an e-mail and password
 * for a bearer token, and token-protected routes list the caller's characters, read their chat
 * inbox and post a chat line. Each handler checks its HTTP method itself. Except for login, each
 * then calls authorise, which resolves the Authorization header through AccessTokens and
 * AccountStore to an account id, with 0 meaning refused. Bodies pass through jsonBody and
 * per-field checks before any store is touched. afterRequest logs the method, path and status of
 * each routed reply and adds Cache-Control: no-store.
 */
#include "webbackend.h"

#include "accesstokens.h"
#include "accountstore.h"
#include "chatlog.h"
#include "world.h"

#include <QDebug>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSet>

#include <cmath>
#include <optional>

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

// The only channel names chatSend accepts. The match is exact and case-sensitive, so "Local" is
// refused.
const QStringList kChannels
    = { QStringLiteral("local"), QStringLiteral("global"), QStringLiteral("server") };

QJsonObject detail(const QString &text) { return { { QStringLiteral("detail"), text } }; }

// Builds an error reply with a JSON "detail" body. A 401 also gets WWW-Authenticate: Bearer, the
// header HTTP pairs with that status.
QHttpServerResponse failure(Status status, const QString &text)
{
    QHttpServerResponse response(detail(text), status);
    if (status == Status::Unauthorized)
        response.setHeader("WWW-Authenticate", "Bearer");
    return response;
}

// Builds a 405 reply. allowed goes unchanged into both the Allow header and the text, for example
// "Method not allowed; use POST".
QHttpServerResponse methodNotAllowed(const QByteArray &allowed)
{
    QHttpServerResponse response(
        detail(QStringLiteral("Method not allowed; use %1").arg(QString::fromLatin1(allowed))),
        Status::MethodNotAllowed);
    response.setHeader("Allow", allowed);
    return response;
}

// Takes the uppercased key of the request method's Qt enum value, for log lines; a value with no
// key logs as "?".
QString methodName(const QHttpServerRequest &request)
{
    const char *name = QMetaEnum::fromType<Method>().valueToKey(int(request.method()));
    return name ? QString::fromLatin1(name).toUpper() : QStringLiteral("?");
}

// HTTP header names are case-insensitive, so "authorization" matches too. The first match wins,
// and an absent header gives an empty array, which bearerAccount then refuses.
QByteArray header(const QHttpServerRequest &request, QByteArrayView name)
{
    const auto headers = request.headers();
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

// The body as a JSON object, or nullopt with `problem` saying what is wrong.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request, QString *problem)
{
    const QByteArray body = request.body();
    // The size is checked before parsing, so a body over kMaxBodySize (16 KiB) never reaches the
    // JSON parser.
    if (body.size() > WebBackend::kMaxBodySize) {
        *problem = QStringLiteral("Request body too large");
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem
            = QStringLiteral("Request body is not valid JSON: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    // Valid JSON that is an array or a scalar is still refused, because every route reads named
    // fields from an object.
    if (!doc.isObject()) {
        *problem = QStringLiteral("Request body must be a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// A JSON number that is a whole positive int, else 0.
int positiveInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Only whole numbers from 1 to INT_MAX pass: 3.0 gives 3, while 2.5, 0, -1 and 3e10 give 0. A
    // string such as "7" fails the isDouble test above and also gives 0.
    if (number < 1 || number > double(std::numeric_limits<int>::max())
        || std::floor(number) != number)
        return 0;
    return int(number);
}

QString cleanChatText(const QString &text)
{
    QString clean = text;
    // Control characters such as newline or tab become spaces rather than being dropped, so the
    // words on either side stay apart. trimmed then removes those at the ends, so "hi\n" becomes
    // "hi".
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return clean.trimmed();
}

QJsonObject lineToJson(const ChatLine &line)
{
    // The wire form of a chat line, shared by the inbox listing and the reply to a send, so both
    // show the same four fields.
    return { { QStringLiteral("channel"), line.channel },
        { QStringLiteral("sender_name"), line.senderName }, { QStringLiteral("text"), line.text },
        { QStringLiteral("timestamp"), line.timestamp() } };
}

} // namespace

WebBackend::WebBackend(
    AccountStore &accounts, AccessTokens &tokens, World &world, ChatLog &chat, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_tokens(tokens)
    , m_world(world)
    , m_chat(chat)
{
    // Routes match by path only. Each handler then rejects a wrong method with 405 and an Allow
    // header.
    m_server.route(QStringLiteral("/api/auth/login"),
        [this](const QHttpServerRequest &request) { return login(request); });
    m_server.route(QStringLiteral("/api/characters"),
        [this](const QHttpServerRequest &request) { return characters(request); });
    m_server.route(QStringLiteral("/api/chat/inbox"),
        [this](const QHttpServerRequest &request) { return chatInbox(request); });
    m_server.route(QStringLiteral("/api/chat/send"),
        [this](const QHttpServerRequest &request) { return chatSend(request); });
    // Unmatched paths still get a JSON "detail" body, and this handler writes its own log line.
    m_server.setMissingHandler(
        [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            qInfo().noquote() << QStringLiteral("WebBackend: %1 %2 404")
                                     .arg(methodName(request), request.url().path());
            responder.write(
                QJsonDocument(detail(QStringLiteral("Not found"))).toJson(QJsonDocument::Compact),
                "application/json", QHttpServerResponder::StatusCode::NotFound);
        });
    m_server.afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        // The path only: a query string could carry anything.
        qInfo().noquote() << QStringLiteral("WebBackend: %1 %2 %3")
                                 .arg(methodName(request), request.url().path())
                                 .arg(int(response.statusCode()));
        // no-store keeps tokens, character lists and chat out of browser and proxy caches.
        response.setHeader("Cache-Control", "no-store");
        return std::move(response);
    });
}

quint16 WebBackend::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

int WebBackend::bearerAccount(const QHttpServerRequest &request, QString *failure) const
{
    const QByteArray value = header(request, "Authorization").trimmed();
    const QByteArray scheme = "Bearer ";
    // The scheme is matched regardless of case, so "bearer abc" works. A header of just "Bearer "
    // is trimmed to 6 bytes, which is no longer than the 7-byte scheme, so it is refused as having
    // no token.
    if (value.size() <= scheme.size()
        || !value.left(scheme.size()).toLower().startsWith(scheme.toLower())) {
        *failure = QStringLiteral("Not authenticated: send an Authorization: Bearer header");
        return 0;
    }
    const QString token = QString::fromUtf8(value.mid(scheme.size()).trimmed());
    int accountId = 0;
    switch (m_tokens.check(token, &accountId)) {
    case AccessTokens::Status::Valid:
        // A valid token is not enough: its account must still exist in the store.
        if (m_accounts.account(accountId))
            return accountId;
        *failure = QStringLiteral("The account of this token no longer exists");
        return 0;
    case AccessTokens::Status::Expired:
        *failure = QStringLiteral("Access token expired; log in again");
        return 0;
    case AccessTokens::Status::Unknown:
        // Unknown falls out of the switch to the shared message below, as would any status the
        // switch does not name.
        break;
    }
    *failure = QStringLiteral("Invalid access token");
    return 0;
}

// Every route but login uses this. The method is checked before the token, so a wrong-method call
// with no token gets 405 rather than 401.
int WebBackend::authorise(const QHttpServerRequest &request, Method method,
    std::optional<QHttpServerResponse> *refusal) const
{
    if (request.method() != method) {
        // Only GET and POST routes exist, so the Allow value is one of those two.
        refusal->emplace(methodNotAllowed(method == Method::Get ? "GET" : "POST"));
        return 0;
    }
    QString problem;
    const int accountId = bearerAccount(request, &problem);
    // This relies on 0 never being a real account id, since 0 marks a refusal.
    if (accountId == 0)
        refusal->emplace(failure(Status::Unauthorized, problem));
    return accountId;
}

QHttpServerResponse WebBackend::login(const QHttpServerRequest &request)
{
    if (request.method() != Method::Post)
        return methodNotAllowed("POST");
    QString problem;
    const std::optional<QJsonObject> body = jsonBody(request, &problem);
    if (!body)
        return failure(Status::UnprocessableEntity, problem);
    const QJsonValue email = body->value(QStringLiteral("email"));
    const QJsonValue password = body->value(QStringLiteral("password"));
    if (!email.isString() || !password.isString())
        return failure(Status::UnprocessableEntity,
            QStringLiteral("\"email\" and \"password\" must both be strings"));
    // The e-mail is blank-checked after trimming but passed on untrimmed. The password is never
    // trimmed, so spaces in it count.
    if (email.toString().trimmed().isEmpty() || password.toString().isEmpty())
        return failure(Status::UnprocessableEntity,
            QStringLiteral("\"email\" and \"password\" must not be empty"));

    const Account *account = m_accounts.authenticate(email.toString(), password.toString());
    // Every failed authenticate gets this one message, whatever the reason.
    if (!account)
        return failure(Status::Unauthorized, QStringLiteral("Incorrect e-mail or password"));
    qInfo() << "WebBackend: account" << account->id << "logged in";
    // expires_in is the raw count of the token lifetime.
    const QJsonObject reply { { QStringLiteral("access_token"), m_tokens.issue(account->id) },
        { QStringLiteral("token_type"), QStringLiteral("bearer") },
        { QStringLiteral("expires_in"), qint64(m_tokens.lifetime().count()) } };
    return QHttpServerResponse(reply);
}

QHttpServerResponse WebBackend::characters(const QHttpServerRequest &request)
{
    std::optional<QHttpServerResponse> refusal;
    const int accountId = authorise(request, Method::Get, &refusal);
    // authorise returns 0 only after filling refusal, so the dereference has a value.
    if (accountId == 0)
        return std::move(*refusal);
    QJsonArray list;
    // bearerAccount has just confirmed that this account exists, so account() gives a usable
    // pointer.
    for (const CharacterRecord &c : m_accounts.account(accountId)->characters) {
        list.append(QJsonObject { { QStringLiteral("id"), c.id },
            { QStringLiteral("name"), c.name }, { QStringLiteral("world_id"), c.worldId },
            { QStringLiteral("class_name"), c.className }, { QStringLiteral("level"), c.level } });
    }
    return QHttpServerResponse(list);
}

QHttpServerResponse WebBackend::chatInbox(const QHttpServerRequest &request)
{
    std::optional<QHttpServerResponse> refusal;
    const int accountId = authorise(request, Method::Get, &refusal);
    if (accountId == 0)
        return std::move(*refusal);
    QJsonArray list;
    for (const ChatLine &line : m_chat.inboxFor(accountId))
        list.append(lineToJson(line));
    return QHttpServerResponse(list);
}

QHttpServerResponse WebBackend::chatSend(const QHttpServerRequest &request)
{
    std::optional<QHttpServerResponse> refusal;
    const int accountId = authorise(request, Method::Post, &refusal);
    if (accountId == 0)
        return std::move(*refusal);
    QString problem;
    const std::optional<QJsonObject> body = jsonBody(request, &problem);
    if (!body)
        return failure(Status::UnprocessableEntity, problem);

    const QJsonValue channel = body->value(QStringLiteral("channel"));
    const QJsonValue text = body->value(QStringLiteral("text"));
    // A missing field, a non-number and an out-of-range number all come back as 0 and get the one
    // message below.
    const int characterId = positiveInteger(body->value(QStringLiteral("character_id")));
    // The checks run in order: channel, text type, character id, then the cleaned text. The first
    // rule that fails is the one reported.
    if (!channel.isString() || !kChannels.contains(channel.toString()))
        return failure(Status::UnprocessableEntity,
            QStringLiteral("\"channel\" must be one of %1")
                .arg(kChannels.join(QStringLiteral(", "))));
    if (!text.isString())
        return failure(Status::UnprocessableEntity, QStringLiteral("\"text\" must be a string"));
    if (characterId == 0)
        return failure(Status::UnprocessableEntity,
            QStringLiteral("\"character_id\" must be a positive integer"));
    const QString cleanText = cleanChatText(text.toString());
    if (cleanText.isEmpty())
        return failure(Status::UnprocessableEntity, QStringLiteral("\"text\" must not be empty"));
    // QString::size counts UTF-16 code units, so a character outside the Basic Multilingual Plane,
    // such as many emoji, counts twice against kMaxChatLength.
    if (cleanText.size() > kMaxChatLength)
        return failure(Status::UnprocessableEntity,
            QStringLiteral("\"text\" is longer than %1 characters").arg(kMaxChatLength));
    const CharacterRecord *character = m_accounts.character(characterId);
    // A character of another account gets the same 404 as one that does not exist, so the two
    // cases look alike to the caller.
    if (!character || m_accounts.accountOfCharacter(characterId) != accountId)
        return failure(Status::NotFound, QStringLiteral("This account has no such character"));

    ChatLine line;
    line.channel = channel.toString();
    line.senderName = character->name;
    line.text = cleanText;
    line.time = QDateTime::currentDateTimeUtc();
    line.senderAccountId = accountId;
    // A local line's audience is fixed at send time: the accounts of the online characters whose
    // view holds the sender's cell. positionOf gives an offline sender a kept cell near the start.
    // Other channels set no origin or audience here.
    if (line.isLocal()) {
        line.origin = m_world.positionOf(characterId);
        for (int listener : m_world.playersSeeing(line.origin))
            line.audience.insert(m_accounts.accountOfCharacter(listener));
    }
    m_chat.post(line);
    // Answers 201 with the line as posted, so the client sees the cleaned text and the server's
    // time.
    return QHttpServerResponse(lineToJson(line), Status::Created);
}
