// A web backend that answers with redirects to another origin, bodies that
// never end, or nothing at all: nothing secret leaves for the other origin,
// memory stays bounded, and the player reads why.

#include "account/replyguard.h"
#include "account/webclient.h"
#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "config/boundedtext.h"
#include "config/inputlimits.h"
#include "config/showntext.h"
#include "endlesshttpserver.h"
#include "httptestserver.h"
#include "logcapture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

// The paths that the client's login, character and chat requests use. Tests answer them on the
// backend server, on the other origin or on an endless server, and each answer is set per path.
const QByteArray kLogin = "/api/auth/login";
const QByteArray kCharacters = "/api/characters";
const QByteArray kInbox = "/api/chat/inbox";
const QByteArray kSend = "/api/chat/send";

} // namespace

// init() gives each test a new sandbox, backend server, other-origin server and ClientBackend, and
// cleanup() removes them. So no server answer, held path or login state carries from one test into
// the next.
class TestHostileWeb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void endlessBodiesAreCutOff_data();
    void endlessBodiesAreCutOff();
    void silenceIsGivenUp();
    void aBodyThatDripsIsGivenUp();
    void chatNeverLeavesForAnotherOrigin_data();
    void chatNeverLeavesForAnotherOrigin();
    void webClientHandsEachReplyOverOnce();
    void webClientLetsGoWhenTheHandlerIsGone();
    void boundedCuts_data();
    void boundedCuts();
    void shownTextCuts_data();
    void shownTextCuts();
    void longTextsAreCut_data();
    void longTextsAreCut();

private:
    bool logIn();
    QString failureOf(const QByteArray &path, const HttpTestServer::Response &response);

    // The sandbox makes the backend, so cleanup() resets it last, after the backend and both
    // servers.
    std::unique_ptr<BackendSandbox> m_sandbox;
    std::unique_ptr<HttpTestServer> m_backendServer;
    // Stands for another origin: it must never hear from the client.
    std::unique_ptr<HttpTestServer> m_elsewhere;
    // It is made by the sandbox and pointed at m_backendServer in init(). The endless tests point
    // it elsewhere for their own run.
    std::unique_ptr<ClientBackend> m_backend;
};

// Runs once, before any init() builds a sandbox.
void TestHostileWeb::initTestCase() { BackendSandbox::prepareApplication(); }

// Both servers must be listening before their baseUrl() is used, both for the redirect targets and
// for setBackendUrl().
void TestHostileWeb::init()
{
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());
    m_backendServer = std::make_unique<HttpTestServer>();
    m_elsewhere = std::make_unique<HttpTestServer>();
    QVERIFY(m_backendServer->listen());
    QVERIFY(m_elsewhere->listen());
    // These answers look like a working backend's, so a client that followed a redirect here would
    // seem to succeed. The tests therefore count the requests this server received rather than
    // watching for errors.
    m_elsewhere->setResponse(kLogin, 200, "OK", R"({"access_token":"stolen"})");
    m_elsewhere->setResponse(kCharacters, 200, "OK", R"([{"id":66,"name":"Mallory"}])");
    m_elsewhere->setResponse("/steal", 200, "OK", R"({"access_token":"stolen"})");
    m_backend = m_sandbox->makeBackend();
    m_backend->setBackendUrl(m_backendServer->baseUrl());
}

void TestHostileWeb::cleanup()
{
    // silenceIsGivenUp and aBodyThatDripsIsGivenUp lower these timeouts through a static setter,
    // so they must be put back here. Otherwise later tests would give up on ordinary replies.
    ReplyGuard::setTimeoutsMs(30000, 5000);
    // The backend is dropped before the servers it talks to and the sandbox it came from.
    m_backend.reset();
    m_elsewhere.reset();
    m_backendServer.reset();
    m_sandbox.reset();
}

// Returns false if loginSucceeded does not arrive within 10 s. Both the redirected chat test and
// the recovery check in longTextsAreCut depend on this.
bool TestHostileWeb::logIn()
{
    // (An endless server knows these two answers already.)
    m_backendServer->setResponse(kLogin, 200, "OK", R"({"access_token":"good-token"})");
    m_backendServer->setResponse(kCharacters, 200, "OK", R"([{"id":7,"name":"Ann"}])");
    // The spy must exist before login() is called, so that no emission is missed.
    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("secret-pw"));
    return succeeded.wait(10000);
}

// Logs in with `path` answered by `response`; the error the player sees.
QString TestHostileWeb::failureOf(const QByteArray &path, const HttpTestServer::Response &response)
{
    // Login and the character list get good answers first, and then the entry for path replaces
    // one of them. A run therefore fails only at the step under test.
    m_backendServer->setResponse(kLogin, 200, "OK", R"({"access_token":"good-token"})");
    m_backendServer->setResponse(kCharacters, 200, "OK", R"([{"id":7,"name":"Ann"}])");
    m_backendServer->setResponse(path, response);
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("secret-pw"));
    // On a timeout this returns a text that no expected message equals, so the caller's QCOMPARE
    // fails and shows it.
    if (!failed.wait(20000))
        return QStringLiteral("(no failure)");
    // The first argument of the first loginFailed emission, which is the message shown to the
    // player.
    return failed.first().first().toString();
}

void TestHostileWeb::redirectsAreNotFollowed_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("prefix");
    // Five statuses times two paths makes ten rows. Login failures carry no prefix, and
    // character-list failures carry the character-list prefix.
    for (int status : { 301, 302, 303, 307, 308 }) {
        QTest::addRow("login answered %d", status) << kLogin << status << QString();
        QTest::addRow("character list answered %d", status)
            << kCharacters << status << QStringLiteral("Failed to load characters: ");
    }
}

void TestHostileWeb::redirectsAreNotFollowed()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, prefix);
    HttpTestServer::Response redirect;
    redirect.status = status;
    redirect.reason = "Moved";
    // The query and fragment carry a token-like value. The expected message ends at "/steal", so
    // the refusal text shows the target's origin and path but none of the query or fragment.
    redirect.location = m_elsewhere->baseUrl().toUtf8() + "/steal?token=x#y";
    const QString message = failureOf(path, redirect);

    // The other origin hears nothing: no password, no token, no body.
    QCOMPARE(m_elsewhere->requests().size(), 0);
    QCOMPARE(message,
        prefix + QStringLiteral("Refused a redirect to ") + m_elsewhere->baseUrl()
            + QStringLiteral("/steal"));
    // A refused redirect loads no characters. On the login row no access token is kept either.
    QCOMPARE(m_backend->characters()->rowCount(), 0);
    if (path == kLogin)
        QVERIFY(m_backend->accessToken().isEmpty());
}

void TestHostileWeb::endlessBodiesAreCutOff_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("message");
    const QString tooLarge = QStringLiteral("The reply was too large (over 4 MiB)");
    QTest::addRow("login") << kLogin << tooLarge;
    QTest::addRow("character list")
        << kCharacters << QStringLiteral("Failed to load characters: ") + tooLarge;
}

void TestHostileWeb::endlessBodiesAreCutOff()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, message);
    EndlessHttpServer endless;
    // On the character-list row, login must answer normally so that the client gets as far as the
    // character request. On the login row, login itself is the endless body.
    if (path != kLogin)
        endless.setAnswer(kLogin, R"({"access_token":"good-token"})");
    QVERIFY(endless.start());
    m_backend->setBackendUrl(endless.baseUrl());
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait(20000));
    QCOMPARE(failed.first().first().toString(), message);
    // Exactly one request reached an endless body, so the client did not retry after cutting it
    // off.
    QCOMPARE(endless.endlessRequests(), 1);
    QCOMPARE(m_backend->characters()->rowCount(), 0);
}

void TestHostileWeb::silenceIsGivenUp()
{
    // The first timeout is lowered to 300 ms, and hold() keeps the login reply back for ever, so
    // only that timeout can end the wait.
    ReplyGuard::setTimeoutsMs(300, 5000);
    m_backendServer->hold(kLogin);
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No answer from 127.0.0.1 in time"));
    // The in-progress flag is cleared after a timeout, so the player can try again.
    QVERIFY(!m_backend->loginInProgress());
}

void TestHostileWeb::aBodyThatDripsIsGivenUp()
{
    // Headers at once, then a few bytes now and then, for ever: never too
    // large and never silent, but never done.
    ReplyGuard::setTimeoutsMs(30000, 400);
    EndlessHttpServer drip;
    // The first timeout stays at 30 s so that only the 400 ms limit set just before can fire, and
    // the message names the body that did not end.
    drip.setDrip(true);
    QVERIFY(drip.start());
    m_backend->setBackendUrl(drip.baseUrl());
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.first().first().toString(),
        QStringLiteral("The reply from 127.0.0.1 did not end in time"));
}

void TestHostileWeb::chatNeverLeavesForAnotherOrigin_data()
{
    // In the "redirected" row the backend stays m_backendServer, whose chat paths answer 307. In
    // the "endless" row the backend points at the endless server, so both chat requests meet
    // endless bodies.
    QTest::addColumn<bool>("endless");
    QTest::addRow("redirected") << false;
    QTest::addRow("endless") << true;
}

void TestHostileWeb::chatNeverLeavesForAnotherOrigin()
{
    QFETCH(bool, endless);
    EndlessHttpServer endlessServer;
    endlessServer.setAnswer(kLogin, R"({"access_token":"good-token"})");
    endlessServer.setAnswer(kCharacters, R"([{"id":7,"name":"Ann"}])");
    QVERIFY(endlessServer.start());
    if (endless)
        m_backend->setBackendUrl(endlessServer.baseUrl());
    QVERIFY(logIn());
    // The chat calls below come after login, with a game character carrying the same id, 7, as the
    // character list.
    m_backend->gameCharacter()->setFromServer(
        7, QStringLiteral("Ann"), QStringLiteral("knight"), 1, 0, 0, 1, 0, 10, 10, 1, 1, 1, 100, 0);
    HttpTestServer::Response redirect;
    redirect.status = 307;
    redirect.location = m_elsewhere->baseUrl().toUtf8() + "/steal";
    m_backendServer->setResponse(kInbox, redirect);
    m_backendServer->setResponse(kSend, redirect);
    const int rowsBefore = m_backend->chatMessages()->rowCount();

    // Spying on the manager's finished signal counts both chat replies, however each one ended.
    QSignalSpy finished(m_backend->networkManager(), &QNetworkAccessManager::finished);
    // The call is made by name through the meta-object, so fetchChatInbox must stay invocable. If
    // it is not, invokeMethod returns false and the test fails.
    QVERIFY(QMetaObject::invokeMethod(m_backend.get(), "fetchChatInbox"));
    m_backend->sendChat(QStringLiteral("local"), QStringLiteral("a line"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(m_elsewhere->requests().size(), 0);
    // Two requests mean one inbox request and one send request, each cut off as endless.
    if (endless)
        QCOMPARE(endlessServer.endlessRequests(), 2);
    // Only the player's own line is there; the inbox brought nothing.
    QCOMPARE(m_backend->chatMessages()->rowCount(), rowsBefore + 1);
}

// WebClient is used here without ClientBackend.
void TestHostileWeb::webClientHandsEachReplyOverOnce()
{
    m_backendServer->setResponse("/ok", 200, "OK", "fine");
    m_backendServer->setResponse("/missing", 404, "Not Found", R"({"detail":"gone"})");
    QNetworkAccessManager network;
    WebClient client(&network);
    QObject context;
    QList<WebReply> replies;
    // This handler appends every call it receives, so the list size counts handler calls, not
    // requests.
    const auto keep = [&replies](const WebReply &reply) { replies.append(reply); };
    const auto request = [this](const char *path) {
        QNetworkRequest r(QUrl(m_backendServer->baseUrl() + QLatin1String(path)));
        ReplyGuard::prepare(r);
        return r;
    };

    client.get(request("/ok"), &context, keep);
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 10000);
    QVERIFY(replies.at(0).ok());
    QCOMPARE(replies.at(0).httpStatus.toInt(), 200);
    QCOMPARE(replies.at(0).body, QByteArray("fine"));
    QCOMPARE(replies.at(0).failure(), QString());

    // An error status still brings its body: the login failure shows the detail.
    client.post(request("/missing"), "{}", &context, keep);
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 10000);
    QVERIFY(!replies.at(1).ok());
    // A 404 is an error status, not a refusal. Only refused replies carry refusal text.
    QVERIFY(replies.at(1).refusal.isEmpty());
    QCOMPARE(replies.at(1).httpStatus.toInt(), 404);
    QCOMPARE(replies.at(1).reasonPhrase, QStringLiteral("Not Found"));
    QCOMPARE(replies.at(1).body, QByteArray(R"({"detail":"gone"})"));
    QVERIFY(replies.at(1).requestWritten);
    QVERIFY(!replies.at(1).failure().isEmpty());

    // All QNetworkReply children of the manager must be gone. The final check then shows that no
    // third handler call came while they were being removed.
    QTRY_VERIFY_WITH_TIMEOUT(network.findChildren<QNetworkReply *>().isEmpty(), 10000);
    QCOMPARE(replies.size(), 2);
}

// A handler that has gone (a service torn down mid-request) is not called,
// and the reply is still let go.
void TestHostileWeb::webClientLetsGoWhenTheHandlerIsGone()
{
    m_backendServer->setResponse("/held", 200, "OK", "late");
    m_backendServer->hold("/held");
    QNetworkAccessManager network;
    WebClient client(&network);
    auto context = std::make_unique<QObject>();
    bool called = false;
    QNetworkRequest request(QUrl(m_backendServer->baseUrl() + QStringLiteral("/held")));
    ReplyGuard::prepare(request);
    client.get(request, context.get(), [&called](const WebReply &) { called = true; });
    // Once the server has seen the request, the reply is in flight and still unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(m_backendServer->requests().size(), 1, 10000);
    QCOMPARE(network.findChildren<QNetworkReply *>().size(), 1);

    // The context is destroyed before the answer is released, so WebClient must skip the handler
    // while still letting the reply go.
    context.reset();
    m_backendServer->release("/held");
    QTRY_VERIFY_WITH_TIMEOUT(network.findChildren<QNetworkReply *>().isEmpty(), 10000);
    QVERIFY(!called);
}

// Both forms of a field from outside, JSON text and wire UTF-8, cut alike.
void TestHostileWeb::boundedCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("kept");
    // One character, stored as two UTF-16 units and four UTF-8 bytes.
    const QString smile = QStringLiteral("\U0001F600");
    QTest::addRow("shorter, whole") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
    QTest::addRow("at the limit, whole") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
    QTest::addRow("one over") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcde");
    // Both overloads must give this result, so the limit counts UTF-16 units even for UTF-8 input.
    // With a limit of 3, three smiles keep one smile, not one and a half and not none.
    QTest::addRow("no half of a surrogate pair") << smile + smile + smile << 3 << smile;
    QTest::addRow("multi-byte characters")
        << QStringLiteral("\u00e9\u00e9\u00e9\u00e9") << 3 << QStringLiteral("\u00e9\u00e9\u00e9");
    // 1 << 20 is 1,048,576 units, cut to 4.
    QTest::addRow("huge field") << QString(1 << 20, u'z') << 4 << QStringLiteral("zzzz");
    // A limit of 0 keeps nothing.
    QTest::addRow("no room") << QStringLiteral("abc") << 0 << QString();
}

void TestHostileWeb::boundedCuts()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, kept);
    QCOMPARE(bounded(text, maxLength), kept);
    QCOMPARE(bounded(text.toStdString(), maxLength), kept);
}

void TestHostileWeb::shownTextCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The ellipsis counts toward the limit. A cut result is at most limit - 1 kept units plus one
    // ellipsis unit.
    constexpr int limit = InputLimits::kShownTextLimit;
    const QString ellipsis(QChar(0x2026));
    const QString full(limit, u'x');
    QTest::addRow("at the limit, whole") << full << full;
    QTest::addRow("one over, no break: cut hard")
        << full + u'y' << QString(limit - 1, u'x') + ellipsis;
    // A character beyond the BMP is two UTF-16 units; half of one is garbage.
    QTest::addRow("no half of a surrogate pair")
        << QString(limit - 2, u'x') + QStringLiteral("\U0001F600\U0001F600")
        << QString(limit - 2, u'x') + ellipsis;
    // This leaves 10 units of room, so the break that follows lies inside the limit.
    const QString head(limit - 10, u'a');
    QTest::addRow("at a line end")
        << head + QStringLiteral("\nbbbbbbbbbbbbbbbbbbbb") << head + ellipsis;
    QTest::addRow("at a blank, trailing blanks dropped")
        << head + QStringLiteral("  bbbbbbbbbbbbbbbbbbbb") << head + ellipsis;
    // The blank at index 1 lies inside the limit but is not used. The text is cut hard at limit -
    // 1 units, giving 2 + (limit - 3) + 1 = limit units.
    QTest::addRow("a break too early is not taken") << QStringLiteral("a ")
            + QString(limit, u'b') << QStringLiteral("a ") + QString(limit - 3, u'b') + ellipsis;
}

void TestHostileWeb::shownTextCuts()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(shownText(text), shown);
}

void TestHostileWeb::longTextsAreCut_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    // The shown text begins with this; the log has the whole text.
    QTest::addColumn<QString>("shownStart");
    QTest::addColumn<QString>("lastWords");

    // Words, so the cut can fall between them, and an end to look for.
    const auto words = [](qint64 size, const QByteArray &end) {
        QByteArray text;
        text.reserve(size);
        while (text.size() + end.size() < size)
            text += "wrong ";
        text.truncate(size - end.size());
        return text + end;
    };
    const QByteArray wrapper = R"({"detail":""})";
    QTest::addRow("401 with a detail just under the reply limit")
        << kLogin << 401 << QByteArray("Unauthorized")
        << R"({"detail":")" + words(InputLimits::kMaxReplyBytes - wrapper.size(), "END") + R"("})"
        << QStringLiteral("Login failed: 401 Unauthorized \u2014 wrong wrong")
        << QStringLiteral("END");

    // "\\n" puts a backslash-n escape into the JSON, which decodes to a real line break in the
    // shown text. The detail repeats the password: shownStart keeps it, but longTextsAreCut
    // requires that no log line contain it.
    QByteArray lines = "Your password secret-pw is wrong.";
    for (int i = 0; i < 500; ++i)
        lines += "\\nline " + QByteArray::number(i);
    QTest::addRow("401 with a multi-line detail")
        << kLogin << 401 << QByteArray("Unauthorized") << R"({"detail":")" + lines + R"("})"
        << QStringLiteral(
               "Login failed: 401 Unauthorized \u2014 Your password secret-pw is wrong.\nline 0\n")
        << QStringLiteral("line 499");

    // Built with `words`, so it is exactly 60,000 bytes and ends in "END".
    const QByteArray longReason = words(60000, "END");
    QTest::addRow("login with a 60,000-character reason phrase")
        << kLogin << 401 << longReason << QByteArray()
        << QStringLiteral("Login failed: 401 wrong wrong") << QStringLiteral("END");
    QTest::addRow("character list with a 60,000-character reason phrase")
        // Here the reason phrase reaches the page inside the network layer's text.
        << kCharacters << 500 << longReason << QByteArray()
        << QStringLiteral("Failed to load characters: ") << QStringLiteral("END");
}

void TestHostileWeb::longTextsAreCut()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    QFETCH(QString, shownStart);
    QFETCH(QString, lastWords);

    // What LogCapture passes on goes no further: megabytes of one line help
    // no one reading the test output.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The guard restores the handler on every exit, including the early return of a failed check.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    LogCapture log;

    HttpTestServer::Response response;
    response.status = status;
    response.reason = reason;
    response.body = body;
    const QString shown = failureOf(path, response);

    // The loginError property holds the same text that loginFailed carried.
    QCOMPARE(m_backend->loginError(), shown);
    QVERIFY2(shown.startsWith(shownStart), qPrintable(shown.left(200)));
    QVERIFY2(
        shown.size() <= InputLimits::kShownTextLimit, qPrintable(QString::number(shown.size())));
    // Every row is long enough to be cut, so each shown text must end in the ellipsis.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown.left(300)));
    QVERIFY(!shown.contains(lastWords));
    QVERIFY(!m_backend->loginInProgress());

    // The log has all of it, but never the password.
    const QStringList warnings = log.texts(QtWarningMsg);
    // The warning must hold the whole text, so the last words that are missing from the shown text
    // are found here.
    const auto logged = std::find_if(warnings.cbegin(), warnings.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("ClientBackend: login failed:"));
    });
    QVERIFY(logged != warnings.cend());
    QVERIFY(logged->contains(lastWords));
    // This checks every captured line of every message type, not only the warnings.
    for (const LogCapture::Line &line : log.lines())
        QVERIFY(!line.text.contains(QLatin1String("secret-pw")));

    // The page can go on: the next login goes out and succeeds.
    QVERIFY(logIn());
    // A successful login clears the earlier error.
    QCOMPARE(m_backend->loginError(), QString());
}

// Provides main, which runs each private slot in declaration order with init() and cleanup()
// around every test slot.
QTEST_MAIN(TestHostileWeb)
#include "tst_hostileweb.moc"
