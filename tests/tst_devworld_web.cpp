// The local world's web backend over real HTTP: every route's success and
// failure answers, token expiry, and how accounts are kept on disk.

#include "devworldprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPasswordDigestor>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

#include <memory>

namespace {

// Plain copy of one HTTP answer; status 0 with an empty body means request() gave up waiting, so
// any status comparison then fails instead of hanging.
struct HttpReply {
    int status = 0;
    QByteArray body;
    // Tests look headers up as "www-authenticate", "allow" and "cache-control", so matching does
    // not depend on how the server spells the names.
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    // Parses the body again on each call; a body that is not JSON gives a null document, whose
    // isObject() is false.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    // Empty when the body is not an object or has no string "detail", which is how tests check
    // that an error answer explained itself.
    QString detail() const { return json().object().value(QStringLiteral("detail")).toString(); }
};

// A working login body for the demo account; data rows copy it and change or drop one field, so
// each row differs from a good login in one way.
QJsonObject demoLogin()
{
    return { { QStringLiteral("email"), QLatin1String(DevWorldProcess::kDemoEmail) },
        { QStringLiteral("password"), QLatin1String(DevWorldProcess::kDemoPassword) } };
}

// Bodies are sent in this whitespace-free form.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The three fields /api/chat/send reads; rejection rows remove or retype one of them.
QJsonObject chatBody(const QString &channel, const QString &text, int characterId)
{
    return { { QStringLiteral("channel"), channel }, { QStringLiteral("text"), text },
        { QStringLiteral("character_id"), characterId } };
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last; each *_data slot supplies the rows for the slot of the same name.
class TestDevWorldWeb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void login_data();
    void login();
    void protectedRoutesNeedALiveToken_data();
    void protectedRoutesNeedALiveToken();
    void unknownRoutesAndMethods_data();
    void unknownRoutesAndMethods();
    void charactersBelongToTheAccount();
    void chatLinesReachTheInbox();
    void chatSendRejects_data();
    void chatSendRejects();
    void inboxKeepsTheLastFiftyLines();

    // These three start worlds of their own: one needs a short token lifetime, one inspects a
    // fresh state directory, and one needs startup to fail.
    void tokensExpire();
    void passwordsAreStoredAsSaltedHashes();
    void damagedAccountsFileIsLeftAlone();

private:
    // An empty base sends to the shared world; a base from another DevWorldProcess lets the same
    // helper talk to that one.
    HttpReply request(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const QByteArray &authorization = {}, const QString &base = {});
    // Defaults to the demo account, since most tests act as it.
    QByteArray bearer(const QString &email = QLatin1String(DevWorldProcess::kDemoEmail),
        const QString &password = QLatin1String(DevWorldProcess::kDemoPassword));
    // Gives an empty array for any answer other than 200.
    QJsonArray inbox(const QByteArray &authorization);

    // Read-mostly checks share one world; each writer uses texts of its own,
    // and tests that need a world of their own start one.
    DevWorldProcess m_world;
    // One manager serves every request, including those sent to the extra worlds.
    QNetworkAccessManager m_network;
    // Filled by bearer(); cleanupTestCase searches the shared world's log for each entry.
    QStringList m_tokens; // every token issued, none of which may reach the log
};

// Without a running world no test can pass, so a failed start ends the run and reports the
// process's own error text.
void TestDevWorldWeb::initTestCase()
{
    QVERIFY2(m_world.start(), qPrintable(m_world.errorString()));
}

void TestDevWorldWeb::cleanupTestCase()
{
    // Stopped first, so everything it logged has been read.
    QVERIFY2(m_world.stop(), "the world did not exit cleanly");
    const QString log = m_world.output();
    // Checks that the log was captured at all; with an empty log the absence checks below would
    // pass without proving anything.
    QVERIFY(log.contains(QStringLiteral("tavra-devworld: game server on")));
    // Neither account's password may appear anywhere in the server's output.
    QVERIFY(!log.contains(QLatin1String(DevWorldProcess::kDemoPassword)));
    QVERIFY(!log.contains(QLatin1String(DevWorldProcess::kGuestPassword)));
    for (const QString &token : std::as_const(m_tokens))
        QVERIFY2(!log.contains(token), "an access token reached the log");
}

// sendCustomRequest accepts any method name, so tests can send DELETE and method/route pairs the
// server does not serve.
HttpReply TestDevWorldWeb::request(const QByteArray &method, const QString &path,
    const QByteArray &body, const QByteArray &authorization, const QString &base)
{
    // The path is appended as text, so it must begin with "/".
    QNetworkRequest request(QUrl((base.isEmpty() ? m_world.backendUrl() : base) + path));
    // No Content-Type is set when there is no body, which is how the "no body" row arrives.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // An empty value sends no Authorization header at all; "Bearer " with its space is not empty
    // and is sent as is.
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    // The unique_ptr deletes the reply on every return path, the timeout included.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
    // A network reply finishes only once the event loop runs, which wait() does, so connecting the
    // spy after sending misses nothing.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    HttpReply result;
    // After 20 seconds without an answer the empty result, status 0, is returned.
    if (!finished.wait(20000))
        return result;
    // When there is no HTTP status, such as on a connection error, the attribute is invalid and
    // toInt() gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body is read for error statuses too, so detail() can check the server's explanation.
    result.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        result.headers.insert(pair.first.toLower(), pair.second);
    return result;
}

// Logs in through the process helper and records the token for the log check; an empty token
// yields an empty header value, so request() then sends none.
QByteArray TestDevWorldWeb::bearer(const QString &email, const QString &password)
{
    const QString token = m_world.login(email, password);
    m_tokens.append(token);
    return token.isEmpty() ? QByteArray() : "Bearer " + token.toUtf8();
}

// Used before and after a send to compare what the account can read.
QJsonArray TestDevWorldWeb::inbox(const QByteArray &authorization)
{
    const HttpReply reply = request("GET", QStringLiteral("/api/chat/inbox"), {}, authorization);
    return reply.status == 200 ? reply.json().array() : QJsonArray();
}

// Each row gives the raw body, the expected status and text that the answer's detail must contain;
// rows that succeed leave the detail empty.
void TestDevWorldWeb::login_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");

    // Wrong password, another account's password and an unknown address all expect this same text,
    // so an answer does not reveal whether an address has an account.
    const QString refused = QStringLiteral("Incorrect e-mail or password");
    QJsonObject mixedCase = demoLogin();
    // Expected to log in, so the server must ignore surrounding blanks and letter case in the
    // address.
    mixedCase[QStringLiteral("email")] = QStringLiteral("  Demo@Tavra.TEST ");
    QJsonObject wrongPassword = demoLogin();
    wrongPassword[QStringLiteral("password")] = QStringLiteral("tavra-dem0");
    QJsonObject otherAccountsPassword = demoLogin();
    // The guest's real password; refusing it shows passwords are checked per account, not against
    // any known one.
    otherAccountsPassword[QStringLiteral("password")]
        = QLatin1String(DevWorldProcess::kGuestPassword);
    QJsonObject unknownEmail = demoLogin();
    unknownEmail[QStringLiteral("email")] = QStringLiteral("nobody@tavra.test");
    QJsonObject numberPassword = demoLogin();
    // A number where a string belongs is a 422 mentioning "strings", like a missing field.
    numberPassword[QStringLiteral("password")] = 1234;
    QJsonObject emptyPassword = demoLogin();
    // An empty string is told apart from a missing one: its detail mentions "empty".
    emptyPassword[QStringLiteral("password")] = QString();
    QJsonObject noPassword = demoLogin();
    noPassword.remove(QStringLiteral("password"));

    QTest::addRow("demo account") << compact(demoLogin()) << 200 << QString();
    QTest::addRow("e-mail in other case, with blanks") << compact(mixedCase) << 200 << QString();
    QTest::addRow("wrong password") << compact(wrongPassword) << 401 << refused;
    QTest::addRow("password of the other account")
        << compact(otherAccountsPassword) << 401 << refused;
    QTest::addRow("unknown e-mail, same answer") << compact(unknownEmail) << 401 << refused;
    // A form-encoded body is not JSON at all.
    QTest::addRow("not JSON") << QByteArray("email=demo") << 422
                              << QStringLiteral("not valid JSON");
    // Valid JSON that is not an object gets its own answer.
    QTest::addRow("JSON array") << QByteArray("[]") << 422 << QStringLiteral("JSON object");
    // An empty body counts as invalid JSON.
    QTest::addRow("no body") << QByteArray() << 422 << QStringLiteral("not valid JSON");
    QTest::addRow("password missing") << compact(noPassword) << 422 << QStringLiteral("strings");
    QTest::addRow("password a number")
        << compact(numberPassword) << 422 << QStringLiteral("strings");
    QTest::addRow("password empty") << compact(emptyPassword) << 422 << QStringLiteral("empty");
}

void TestDevWorldWeb::login()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);

    const HttpReply reply = request("POST", QStringLiteral("/api/auth/login"), body);
    QCOMPARE(reply.status, status);
    // Every answer, errors included, is expected to be a JSON object.
    QVERIFY(reply.json().isObject());
    if (status != 200) {
        QVERIFY2(reply.detail().contains(detail), qPrintable(reply.detail()));
        // No failed login may carry a token field.
        QVERIFY(!reply.body.contains("access_token"));
        // Only 401 answers are required to name the Bearer scheme; 422 answers are not checked for
        // it.
        if (status == 401)
            QCOMPARE(reply.headers.value("www-authenticate"), QByteArray("Bearer"));
        return;
    }
    const QJsonObject object = reply.json().object();
    QCOMPARE(object.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    // A positive lifetime is the only rule here; tokensExpire checks that the lifetime is
    // enforced.
    QVERIFY(object.value(QStringLiteral("expires_in")).toInt() > 0);
    const QString token = object.value(QStringLiteral("access_token")).toString();
    // 32 random bytes in unpadded base64url.
    QCOMPARE(token.size(), 43);
    // 32 bytes are 256 bits; at 6 bits per character that is 42.67, so 43 characters with no '='
    // padding, and the base64url alphabet uses '-' and '_' instead of '+' and '/'.
    QVERIFY(!token.contains(QLatin1Char('+')) && !token.contains(QLatin1Char('/')));
    // no-store keeps caches from holding the answer that carries the token.
    QVERIFY(reply.headers.value("cache-control").contains("no-store"));

    // Every login gets a token of its own, and each one works.
    const HttpReply again = request("POST", QStringLiteral("/api/auth/login"), body);
    // The same body logs in again for a second token.
    const QString second = again.json().object().value(QStringLiteral("access_token")).toString();
    QVERIFY(!second.isEmpty());
    // Two logins must not share a token.
    QVERIFY(second != token);
    // The first token still works after the second login, so a new login does not cancel earlier
    // ones.
    QCOMPARE(
        request("GET", QStringLiteral("/api/characters"), {}, "Bearer " + token.toUtf8()).status,
        200);
    QCOMPARE(
        request("GET", QStringLiteral("/api/characters"), {}, "Bearer " + second.toUtf8()).status,
        200);
}

// Three routes times four header forms gives twelve rows, each expected to be refused with 401.
void TestDevWorldWeb::protectedRoutesNeedALiveToken_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");

    const QByteArray body = compact(chatBody(QStringLiteral("global"), QStringLiteral("x"), 1));
    const struct {
        const char *method;
        const char *path;
    } routes[] = { { "GET", "/api/characters" }, { "GET", "/api/chat/inbox" },
        { "POST", "/api/chat/send" } };
    // Forms tried: no header, a bearer token that was never issued, a different scheme, and the
    // scheme with nothing after it.
    const struct {
        const char *name;
        QByteArray value;
    } headers[] = { { "no header", QByteArray() },
        { "made-up token", "Bearer c2VjcmV0LXRoYXQtd2FzLW5ldmVyLWlzc3VlZC1ieS1pdA" },
        { "Basic scheme", "Basic ZGVtb0B0YXZyYS50ZXN0OnRhdnJhLWRlbW8=" },
        { "bearer without token", "Bearer " } };
    for (const auto &route : routes) {
        for (const auto &header : headers) {
            // Row names read like "GET /api/characters, no header".
            QTest::addRow("%s %s, %s", route.method, route.path, header.name)
                << QByteArray(route.method) << QString::fromLatin1(route.path) << header.value;
        }
    }
}

void TestDevWorldWeb::protectedRoutesNeedALiveToken()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);

    // POST gets a valid chat body, so the only thing wrong with the request is its authorization.
    const QByteArray body = method == "POST"
        ? compact(chatBody(QStringLiteral("global"), QStringLiteral("x"), 1))
        : QByteArray();
    const HttpReply reply = request(method, path, body, authorization);
    QCOMPARE(reply.status, 401);
    QVERIFY2(!reply.detail().isEmpty(), reply.body.constData());
    // Every refusal names the Bearer scheme, whatever form of header was sent.
    QCOMPARE(reply.headers.value("www-authenticate"), QByteArray("Bearer"));
}

// The allow column is the expected Allow header; it is empty for 404 rows.
void TestDevWorldWeb::unknownRoutesAndMethods_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allow");

    QTest::addRow("unknown path") << QByteArray("GET") << QStringLiteral("/api/unknown") << 404
                                  << QByteArray();
    QTest::addRow("root") << QByteArray("GET") << QStringLiteral("/") << 404 << QByteArray();
    // With a trailing slash the path is unknown, so routes must match exactly.
    QTest::addRow("trailing slash")
        << QByteArray("GET") << QStringLiteral("/api/characters/") << 404 << QByteArray();
    // A longer name is also unknown, so a route is not matched by its prefix.
    QTest::addRow("longer name") << QByteArray("POST") << QStringLiteral("/api/auth/login2") << 404
                                 << QByteArray();
    // For a known path with the wrong method, Allow must name the one method that route serves.
    QTest::addRow("GET login") << QByteArray("GET") << QStringLiteral("/api/auth/login") << 405
                               << QByteArray("POST");
    QTest::addRow("POST characters")
        << QByteArray("POST") << QStringLiteral("/api/characters") << 405 << QByteArray("GET");
    QTest::addRow("DELETE inbox") << QByteArray("DELETE") << QStringLiteral("/api/chat/inbox")
                                  << 405 << QByteArray("GET");
    QTest::addRow("GET send") << QByteArray("GET") << QStringLiteral("/api/chat/send") << 405
                              << QByteArray("POST");
}

void TestDevWorldWeb::unknownRoutesAndMethods()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, allow);

    // A valid token is sent so that a 401 cannot hide the 404 or 405 under test.
    const HttpReply reply = request(method, path, {}, bearer());
    QCOMPARE(reply.status, status);
    QVERIFY2(!reply.detail().isEmpty(), reply.body.constData());
    // QHash::value() returns an empty QByteArray for a missing key, so on 404 rows this checks
    // that no Allow header was sent.
    QCOMPARE(reply.headers.value("allow"), allow);
}

void TestDevWorldWeb::charactersBelongToTheAccount()
{
    // The demo account is expected to own characters 1 to 4, all in world 1.
    const HttpReply demo = request("GET", QStringLiteral("/api/characters"), {}, bearer());
    QCOMPARE(demo.status, 200);
    QVERIFY(demo.json().isArray());
    QStringList classes;
    QList<int> ids;
    for (const QJsonValue &value : demo.json().array()) {
        const QJsonObject character = value.toObject();
        ids.append(character.value(QStringLiteral("id")).toInt());
        classes.append(character.value(QStringLiteral("class_name")).toString());
        QVERIFY(!character.value(QStringLiteral("name")).toString().isEmpty());
        QCOMPARE(character.value(QStringLiteral("world_id")).toInt(), 1);
    }
    // Order matters: ids and class names must come back in this sequence.
    QCOMPARE(ids, QList<int>({ 1, 2, 3, 4 }));
    QCOMPARE(classes,
        QStringList({ QStringLiteral("knight"), QStringLiteral("mage"), QStringLiteral("archer"),
            QStringLiteral("rogue") }));

    // The guest sees only character 5; the rejection rows below rely on 5 belonging to another
    // account.
    const HttpReply guest = request("GET", QStringLiteral("/api/characters"), {},
        bearer(QLatin1String(DevWorldProcess::kGuestEmail),
            QLatin1String(DevWorldProcess::kGuestPassword)));
    QCOMPARE(guest.status, 200);
    QCOMPARE(guest.json().array().size(), 1);
    QCOMPARE(guest.json().array().at(0).toObject().value(QStringLiteral("id")).toInt(), 5);
}

void TestDevWorldWeb::chatLinesReachTheInbox()
{
    // One token per account: the demo reads the guest's server line, and the guest reads the
    // demo's global line.
    const QByteArray demo = bearer();
    const QByteArray guest = bearer(QLatin1String(DevWorldProcess::kGuestEmail),
        QLatin1String(DevWorldProcess::kGuestPassword));
    // One second of slack allows a stamp that is rounded down to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    // Sent by the demo as character 2, with blanks that the answer must show trimmed.
    const HttpReply sent = request("POST", QStringLiteral("/api/chat/send"),
        compact(chatBody(QStringLiteral("global"), QStringLiteral("  inbox check, global  "), 2)),
        demo);
    QCOMPARE(sent.status, 201);
    QVERIFY(sent.json().isObject());
    QCOMPARE(sent.json().object().value(QStringLiteral("text")).toString(),
        QStringLiteral("inbox check, global"));
    // The guest sends on the server channel as its own character 5.
    QCOMPARE(
        request("POST", QStringLiteral("/api/chat/send"),
            compact(chatBody(QStringLiteral("server"), QStringLiteral("inbox check, server"), 5)),
            guest)
            .status,
        201);
    // Nobody stands near the guest's character: only its own account hears it.
    QCOMPARE(
        request("POST", QStringLiteral("/api/chat/send"),
            compact(chatBody(QStringLiteral("local"), QStringLiteral("inbox check, local"), 5)),
            guest)
            .status,
        201);

    const auto texts = [](const QJsonArray &lines) {
        QStringList list;
        for (const QJsonValue &line : lines)
            list.append(line.toObject().value(QStringLiteral("text")).toString());
        return list;
    };
    const QJsonArray demoInbox = inbox(demo);
    const QJsonArray guestInbox = inbox(guest);
    // The demo hears the global and server lines but not the guest's local one.
    QVERIFY(texts(demoInbox).contains(QStringLiteral("inbox check, global")));
    QVERIFY(texts(demoInbox).contains(QStringLiteral("inbox check, server")));
    QVERIFY(!texts(demoInbox).contains(QStringLiteral("inbox check, local")));
    // The shared world's inbox holds lines from other tests, so the comparison starts at the
    // global line; the three lines must follow in the order sent.
    QCOMPARE(
        texts(guestInbox).mid(texts(guestInbox).indexOf(QStringLiteral("inbox check, global"))),
        QStringList({ QStringLiteral("inbox check, global"), QStringLiteral("inbox check, server"),
            QStringLiteral("inbox check, local") }));

    // The guest checks the demo's global line as another account sees it.
    for (const QJsonValue &value : guestInbox) {
        const QJsonObject line = value.toObject();
        if (line.value(QStringLiteral("text")).toString() != QStringLiteral("inbox check, global"))
            continue;
        QCOMPARE(line.value(QStringLiteral("channel")).toString(), QStringLiteral("global"));
        // The sender is shown by the name of the sending character (character 2 here), not by the
        // account.
        QCOMPARE(line.value(QStringLiteral("sender_name")).toString(), QStringLiteral("Mirela"));
        const QString stamp = line.value(QStringLiteral("timestamp")).toString();
        // A trailing 'Z' marks UTC, which the parsed time spec must confirm.
        QVERIFY2(stamp.endsWith(QLatin1Char('Z')), qPrintable(stamp));
        const QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
        QVERIFY(time.isValid());
        QCOMPARE(time.timeSpec(), Qt::UTC);
        // Together with before, the stamp must fall within about a second of the send.
        QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc().addSecs(1));
    }
}

// Every row is sent with the demo's token; the text "rejected line" is searched for afterwards to
// prove nothing was stored.
void TestDevWorldWeb::chatSendRejects_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");

    const QString text = QStringLiteral("rejected line");
    QJsonObject noChannel = chatBody(QStringLiteral("global"), text, 1);
    noChannel.remove(QStringLiteral("channel"));
    QJsonObject numberText = chatBody(QStringLiteral("global"), text, 1);
    numberText[QStringLiteral("text")] = 7;
    QJsonObject stringId = chatBody(QStringLiteral("global"), text, 1);
    stringId[QStringLiteral("character_id")] = QStringLiteral("1");
    QJsonObject fractionId = chatBody(QStringLiteral("global"), text, 1);
    fractionId[QStringLiteral("character_id")] = 1.5;
    QJsonObject noId = chatBody(QStringLiteral("global"), text, 1);
    noId.remove(QStringLiteral("character_id"));

    QTest::addRow("not JSON") << QByteArray("hello") << 422 << QStringLiteral("not valid JSON");
    QTest::addRow("channel missing") << compact(noChannel) << 422 << QStringLiteral("channel");
    // A channel name outside the accepted set fails in the same way as a missing one.
    QTest::addRow("unknown channel") << compact(chatBody(QStringLiteral("whisper"), text, 1)) << 422
                                     << QStringLiteral("channel");
    QTest::addRow("text a number") << compact(numberText) << 422 << QStringLiteral("text");
    // A text of only blanks is refused as empty, which fits the trimming seen in
    // chatLinesReachTheInbox.
    QTest::addRow("text only blanks")
        << compact(chatBody(QStringLiteral("global"), QStringLiteral(" \t "), 1)) << 422
        << QStringLiteral("empty");
    // A 501-character text is expected to be refused as too long.
    QTest::addRow("text too long")
        << compact(chatBody(QStringLiteral("global"), QString(501, QLatin1Char('a')), 1)) << 422
        << QStringLiteral("longer");
    // The string "1" is refused even though it holds a number; the id must be a JSON number.
    QTest::addRow("character id a string")
        << compact(stringId) << 422 << QStringLiteral("character_id");
    // 1.5 is a number but not a whole one, and is refused.
    QTest::addRow("character id a fraction")
        << compact(fractionId) << 422 << QStringLiteral("character_id");
    QTest::addRow("character id missing") << compact(noId) << 422 << QStringLiteral("character_id");
    // Id 0 is refused as malformed (422), not looked up (404).
    QTest::addRow("character id 0") << compact(chatBody(QStringLiteral("global"), text, 0)) << 422
                                    << QStringLiteral("character_id");
    // Another account's character gets the same 404 as an id nobody has, so the answer does not
    // show whether the character exists elsewhere.
    QTest::addRow("character of another account")
        << compact(chatBody(QStringLiteral("global"), text, 5)) << 404
        << QStringLiteral("no such character");
    QTest::addRow("character nobody has") << compact(chatBody(QStringLiteral("global"), text, 999))
                                          << 404 << QStringLiteral("no such character");
}

void TestDevWorldWeb::chatSendRejects()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);

    const QByteArray demo = bearer();
    // The shared inbox already holds lines, so the check compares counts rather than expecting an
    // empty inbox.
    const int linesBefore = int(inbox(demo).size());
    const HttpReply reply = request("POST", QStringLiteral("/api/chat/send"), body, demo);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.detail().contains(detail), qPrintable(reply.detail()));
    // Nothing of a refused line is kept.
    const QJsonArray after = inbox(demo);
    QCOMPARE(after.size(), linesBefore);
    // Once the inbox is full at 50 lines, a stored line would push out an old one and leave the
    // count unchanged, so the text itself is also searched for.
    QVERIFY(!QJsonDocument(after).toJson().contains("rejected line"));
}

void TestDevWorldWeb::inboxKeepsTheLastFiftyLines()
{
    const QByteArray demo = bearer();
    // Each send must succeed, or the numbering checked below would not line up.
    for (int i = 1; i <= 55; ++i) {
        QCOMPARE(request("POST", QStringLiteral("/api/chat/send"),
                     compact(chatBody(
                         QStringLiteral("global"), QStringLiteral("line %1 of 55").arg(i), 1)),
                     demo)
                     .status,
            201);
    }
    const QJsonArray lines = inbox(demo);
    QCOMPARE(lines.size(), 50);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(lines.at(i).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("line %1 of 55").arg(i + 6));
    }
}

void TestDevWorldWeb::tokensExpire()
{
    DevWorldProcess shortLived;
    // A short token lifetime lets expiry come within the 20-second retry window below.
    QVERIFY2(shortLived.start({ QStringLiteral("--token-lifetime"), QStringLiteral("3") }),
        qPrintable(shortLived.errorString()));
    // This token comes from the short-lived world, not bearer(), so it is not recorded for the
    // shared world's log check.
    const QString token = shortLived.login();
    QVERIFY(!token.isEmpty());
    const QByteArray authorization = "Bearer " + token.toUtf8();
    QCOMPARE(request("GET", QStringLiteral("/api/characters"), {}, authorization,
                 shortLived.backendUrl())
                 .status,
        200);

    HttpReply reply;
    // Retries until the answer is 401 or 20 seconds pass; reply keeps the last answer for the
    // detail check.
    QTRY_VERIFY_WITH_TIMEOUT((reply = request("GET", QStringLiteral("/api/characters"), {},
                                  authorization, shortLived.backendUrl()))
                                 .status
            == 401,
        20000);
    // The detail must say the token expired, unlike the refusal of a token that was never issued.
    QVERIFY2(reply.detail().contains(QStringLiteral("expired")), qPrintable(reply.detail()));
    // An expired token is refused on other routes as well.
    QCOMPARE(request("GET", QStringLiteral("/api/chat/inbox"), {}, authorization,
                 shortLived.backendUrl())
                 .status,
        401);
    // A fresh login works again.
    const QString fresh = shortLived.login();
    QVERIFY(!fresh.isEmpty());
    QCOMPARE(request("GET", QStringLiteral("/api/characters"), {}, "Bearer " + fresh.toUtf8(),
                 shortLived.backendUrl())
                 .status,
        200);
}

void TestDevWorldWeb::passwordsAreStoredAsSaltedHashes()
{
    // A world of its own gives a fresh state directory holding only the two seeded accounts.
    DevWorldProcess world;
    QVERIFY2(world.start(), qPrintable(world.errorString()));
    const QString accountsPath = QDir(world.stateDir()).filePath(QStringLiteral("accounts.json"));
    QFile file(accountsPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(accountsPath));
    const QByteArray bytes = file.readAll();
    file.close();
    // Neither group nor others may read or write the accounts file.
    QCOMPARE(file.permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    QVERIFY(!bytes.contains(DevWorldProcess::kDemoPassword));
    QVERIFY(!bytes.contains(DevWorldProcess::kGuestPassword));

    // Each stored hash is PBKDF2-SHA256 of the password with its own salt.
    const QJsonArray accounts
        = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("accounts")).toArray();
    // passwords[] is matched by index, so the demo account must be stored first and the guest
    // second.
    QCOMPARE(accounts.size(), 2);
    const QByteArray passwords[]
        = { DevWorldProcess::kDemoPassword, DevWorldProcess::kGuestPassword };
    QSet<QByteArray> salts;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject hash
            = accounts.at(i).toObject().value(QStringLiteral("password")).toObject();
        QCOMPARE(hash.value(QStringLiteral("scheme")).toString(), QStringLiteral("pbkdf2-sha256"));
        const int iterations = hash.value(QStringLiteral("iterations")).toInt();
        // The test requires at least 100000 iterations and at least 16 salt bytes.
        QVERIFY(iterations >= 100000);
        const QByteArray salt
            = QByteArray::fromBase64(hash.value(QStringLiteral("salt")).toString().toLatin1());
        QVERIFY(salt.size() >= 16);
        salts.insert(salt);
        const QByteArray key
            = QByteArray::fromBase64(hash.value(QStringLiteral("hash")).toString().toLatin1());
        // The key is derived again with the stored salt and iteration count at 32 bytes, SHA-256's
        // output size; it matches only if the stored hash is exactly this derivation.
        QCOMPARE(key,
            QPasswordDigestor::deriveKeyPbkdf2(
                QCryptographicHash::Sha256, passwords[i], salt, iterations, 32));
    }
    // Two distinct salts, so the two accounts do not share one.
    QCOMPARE(salts.size(), 2);

    // The TLS key beside it is the owner's alone; the certificate names this machine.
    QFile key(QDir(world.stateDir()).filePath(QStringLiteral("tls/key.pem")));
    QVERIFY(key.exists());
    // Here only reading by group and others is checked.
    QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QSslCertificate certificate = world.certificate();
    QVERIFY(!certificate.isNull());
    QVERIFY(certificate.subjectAlternativeNames()
                .values(QSsl::IpAddressEntry)
                .contains(QStringLiteral("127.0.0.1")));

    // Tokens are kept beside them as digests only, for the owner alone.
    const QString token = world.login();
    QVERIFY(!token.isEmpty());
    // The token file is read after a login, so it has at least one entry.
    QFile tokens(QDir(world.stateDir()).filePath(QStringLiteral("tokens")));
    QVERIFY(tokens.open(QIODevice::ReadOnly));
    const QByteArray kept = tokens.readAll();
    tokens.close();
    QVERIFY(!kept.isEmpty());
    // The raw token must not appear in the file.
    QVERIFY(!kept.contains(token.toUtf8()));
    QCOMPARE(tokens.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A restart keeps the accounts and the certificate as they are, and a
    // client logged in before it stays logged in.
    QVERIFY2(world.restart(), qPrintable(world.errorString()));
    // A token issued before the restart must still be accepted after it.
    QCOMPARE(request("GET", QStringLiteral("/api/characters"), {}, "Bearer " + token.toUtf8(),
                 world.backendUrl())
                 .status,
        200);
    // A token that was never issued is still refused after the restart.
    QCOMPARE(request("GET", QStringLiteral("/api/characters"), {},
                 "Bearer c2VjcmV0LXRoYXQtd2FzLW5ldmVyLWlzc3VlZC1ieS1pdA", world.backendUrl())
                 .status,
        401);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The accounts file is reopened and must be byte for byte the same, so the restart did not
    // rewrite it, for example with new salts.
    QCOMPARE(file.readAll(), bytes);
    // The certificate is the same one, not a newly made one.
    QCOMPARE(world.certificate(), certificate);
    QVERIFY(!world.login().isEmpty());
    // After the restart the demo address with the guest's password still fails.
    QVERIFY(world
                .login(QLatin1String(DevWorldProcess::kDemoEmail),
                    QLatin1String(DevWorldProcess::kGuestPassword))
                .isEmpty());
}

void TestDevWorldWeb::damagedAccountsFileIsLeftAlone()
{
    // Not started yet; the state directory is made first so a broken accounts file can be put in
    // place before startup.
    DevWorldProcess world;
    QVERIFY(QDir().mkpath(world.stateDir()));
    const QString path = QDir(world.stateDir()).filePath(QStringLiteral("accounts.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated JSON with no closing brackets, which cannot be parsed.
    file.write("{ \"accounts\": [ { \"id\": 1, \"email\": \"a@b\" ");
    file.close();

    // Startup is expected to fail rather than go on with this file.
    QVERIFY(!world.start());
    // The output must name the file, so the cause of the failure can be found.
    QVERIFY2(world.output().contains(QStringLiteral("accounts.json")), qPrintable(world.output()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file keeps its broken bytes and is not replaced with new accounts.
    QCOMPARE(file.readAll(), QByteArray("{ \"accounts\": [ { \"id\": 1, \"email\": \"a@b\" "));
}

// QTEST_MAIN supplies main() with an application object; the .moc include is needed because this
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDevWorldWeb)
#include "tst_devworld_web.moc"
