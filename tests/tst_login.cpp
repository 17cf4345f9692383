// Account login and character list against a real HTTP server on loopback:
// the messages to the letter, the requests as sent, the in-flight guard and
// the saving snapshot.

#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "portholder.h"
#include "signalrecorder.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs the client's login exchange against a local HTTP server, which answers each path with a
// scripted status, reason and body and records every request it receives. Each test function gets
// a new sandbox, server and backend from init() and loses them in cleanup(). Tests drive
// ClientBackend::login() and then check the emitted signals in order, the backend's properties,
// the character model and the requests the server saw. Holding a path on the server delays its
// reply, so a test can act in the middle of an exchange. The data tables give exact message texts,
// and a failure for any row prints that row's name.
const QByteArray kLoginPath = "/api/auth/login";
const QByteArray kCharactersPath = "/api/characters";
const QByteArray kToken = R"({"access_token":"tok-1"})";

// One character row as the tests compare it. Used as the QList<Row> test column and as the result
// of modelRows().
struct Row {
    int id;
    QString name;
    int worldId;
    bool operator==(const Row &other) const
    {
        return id == other.id && name == other.name && worldId == other.worldId;
    }
};

// Found by QCOMPARE through argument-dependent lookup, so a mismatch prints each row as "(id,
// name, worldId)" rather than just failing. QTest frees the returned buffer.
char *toString(const Row &row)
{
    return QTest::toString(
        QStringLiteral("(%1, %2, %3)").arg(row.id).arg(row.name).arg(row.worldId));
}

// Reads the model back through its three roles, row by row in model order, so the comparison
// covers what views would see and not the list that was passed in.
QList<Row> modelRows(const CharacterListModel *model)
{
    QList<Row> rows;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        rows.append({ model->data(index, CharacterListModel::CharacterIdRole).toInt(),
            model->data(index, CharacterListModel::NameRole).toString(),
            model->data(index, CharacterListModel::WorldIdRole).toInt() });
    }
    return rows;
}

} // namespace

// Required so QTest::addColumn<QList<Row>> can store Row lists in a QVariant test column.
Q_DECLARE_METATYPE(QList<Row>)

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginFailures_data();
    void loginFailures();
    void acceptedTokensReachTheHeader_data();
    void acceptedTokensReachTheHeader();
    void unreachableBackend();
    void characterListFailures_data();
    void characterListFailures();
    void characterList_data();
    void characterList();
    void requestsAsSent();
    void characterListUsesCurrentBackendUrl();
    void secondLoginWhileLoginInFlightIgnored();
    void secondLoginWhileCharactersOutstanding();
    void errorClearedByLoginAndClearLoginError();
    void savingSnapshot_data();
    void savingSnapshot();
    void slotsCalledWithoutReply();

private:
    // Logs in and waits for the character list; fails the test otherwise.
    bool loginAndWait(const QString &email = QStringLiteral("a@example.org"),
        const QString &password = QStringLiteral("pw"));
    // Records the error text of every reply the backend's manager finishes.
    void watchReplies();

    // Created in init() and destroyed in cleanup(), so no state carries from one test function or
    // data row to the next.
    std::unique_ptr<BackendSandbox> m_sandbox;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<ClientBackend> m_backend;
    // Filled by watchReplies() and keyed by URL path, so a later reply on the same path overwrites
    // an earlier one.
    QHash<QString, QString> m_replyErrors; // by URL path
};

// Runs once, before any test function and before the first init().
void TestLogin::initTestCase() { BackendSandbox::prepareApplication(); }

void TestLogin::init()
{
    // Every QVERIFY here returns from init() on failure, so the steps after it never run against
    // an invalid sandbox or a server that is not listening.
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());

    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_backend = m_sandbox->makeBackend();
    // Every request goes to the loopback server, unless a test changes the base URL itself.
    m_backend->setBackendUrl(m_server->baseUrl());
    m_replyErrors.clear();
}

void TestLogin::cleanup()
{
    // The reverse of the order in init(): the backend goes first, then the server it talks to,
    // then the sandbox that made it.
    m_backend.reset();
    m_server.reset();
    m_sandbox.reset();
}

bool TestLogin::loginAndWait(const QString &email, const QString &password)
{
    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(email, password);
    // QSignalSpy::wait() gives up after its default five seconds. A failed login emits no
    // loginSucceeded, so it returns false only after that timeout. The failed spy rules out a run
    // in which both signals fired.
    return succeeded.wait() && failed.isEmpty();
}

void TestLogin::watchReplies()
{
    // The lambda is bound to this test object, and it reads errorString() when
    // QNetworkAccessManager::finished fires, which is the same reply text the backend gets.
    connect(m_backend->networkManager(), &QNetworkAccessManager::finished, this,
        [this](QNetworkReply *reply) {
            m_replyErrors.insert(reply->url().path(), reply->errorString());
        });
}

void TestLogin::loginFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tokenAfter");

    // Joins the status line to the server's detail. An em dash with a blank on each side.
    const QString dash = QStringLiteral(" \u2014 ");
    // Failures with an HTTP status.
    QTest::addRow("401 with detail")
        << 401 << QByteArray("Unauthorized") << QByteArray(R"({"detail":"Invalid credentials"})")
        << QStringLiteral("Login failed: 401 Unauthorized") + dash
            + QStringLiteral("Invalid credentials")
        << QStringLiteral("tok-0");
    // With an empty reason phrase the status number is used again, so 500 gives "Login failed: 500
    // 500".
    QTest::addRow("500 with empty reason")
        << 500 << QByteArray() << QByteArray() << QStringLiteral("Login failed: 500 500")
        << QStringLiteral("tok-0");
    // The detail is appended only when it is a non-empty string in a top-level JSON object. This
    // row and the four after it fall back to the bare status line.
    QTest::addRow("non-string detail")
        << 422 << QByteArray("Unprocessable Entity")
        << QByteArray(R"({"detail":[{"loc":["body","email"],"msg":"field required"}]})")
        << QStringLiteral("Login failed: 422 Unprocessable Entity") << QStringLiteral("tok-0");
    QTest::addRow("numeric detail")
        << 400 << QByteArray("Bad Request") << QByteArray(R"({"detail":42})")
        << QStringLiteral("Login failed: 400 Bad Request") << QStringLiteral("tok-0");
    QTest::addRow("empty detail") << 403 << QByteArray("Forbidden")
                                  << QByteArray(R"({"detail":""})")
                                  << QStringLiteral("Login failed: 403 Forbidden")
                                  << QStringLiteral("tok-0");
    QTest::addRow("detail in an array")
        << 401 << QByteArray("Unauthorized") << QByteArray(R"([{"detail":"x"}])")
        << QStringLiteral("Login failed: 401 Unauthorized") << QStringLiteral("tok-0");
    QTest::addRow("body not JSON")
        << 502 << QByteArray("Bad Gateway") << QByteArray("<html>detail</html>")
        << QStringLiteral("Login failed: 502 Bad Gateway") << QStringLiteral("tok-0");
    QTest::addRow("detail as typed, markup included")
        << 401 << QByteArray("Unauthorized")
        << QByteArray(R"({"detail":"<b>Locked</b> \u00fcber"})")
        << QStringLiteral("Login failed: 401 Unauthorized") + dash
            + QStringLiteral("<b>Locked</b> \u00fcber")
        << QStringLiteral("tok-0");

    // Successful replies that bring no usable token.
    QTest::addRow("body not JSON, 200")
        << 200 << QByteArray("OK") << QByteArray("access_token")
        << QStringLiteral("Invalid login response") << QStringLiteral("tok-0");
    // A 200 whose body does not parse to a JSON object gives "Invalid login response", and tok-0
    // from the earlier login stays.
    QTest::addRow("empty body") << 200 << QByteArray("OK") << QByteArray()
                                << QStringLiteral("Invalid login response")
                                << QStringLiteral("tok-0");
    QTest::addRow("JSON array") << 200 << QByteArray("OK")
                                << QByteArray(R"([{"access_token":"x"}])")
                                << QStringLiteral("Invalid login response")
                                << QStringLiteral("tok-0");
    QTest::addRow("binary garbage")
        << 200 << QByteArray("OK") << QByteArray("\xff\xfe\x00{", 4)
        << QStringLiteral("Invalid login response") << QStringLiteral("tok-0");
    // The object parses but has no "access_token" key, which gives a different message from an
    // unparsable body.
    QTest::addRow("no token") << 200 << QByteArray("OK") << QByteArray(R"({"token":"x"})")
                              << QStringLiteral("No token in response") << QStringLiteral("tok-0");
    QTest::addRow("empty object") << 200 << QByteArray("OK") << QByteArray("{}")
                                  << QStringLiteral("No token in response")
                                  << QStringLiteral("tok-0");
    // An unusable token replaces the previous one.
    QTest::addRow("empty token") << 200 << QByteArray("OK") << QByteArray(R"({"access_token":""})")
                                 << QStringLiteral("Empty token") << QString();
    // A non-string token, including null, counts as empty and clears the earlier token, as the
    // empty tokenAfter shows. The status is 201 here, so a 2xx reply other than 200 still counts
    // as success.
    QTest::addRow("numeric token")
        << 201 << QByteArray("Created") << QByteArray(R"({"access_token":12345})")
        << QStringLiteral("Empty token") << QString();
    QTest::addRow("null token") << 200 << QByteArray("OK") << QByteArray(R"({"access_token":null})")
                                << QStringLiteral("Empty token") << QString();
    // A token goes into a header as it is: whatever could end the header or
    // start another is refused before a header is built from it. The old
    // token stays, and no character list is asked for with either.
    const auto refusedToken = [](const char *name, const QByteArray &json) {
        // json goes inside a JSON string literal, so its C++ escape "\\r\\n" becomes the
        // two-character JSON escapes \r\n, which the parser decodes into a real CR LF in the
        // token.
        QTest::addRow("token with %s", name)
            << 200 << QByteArray("OK") << QByteArray(R"({"access_token":")" + json + R"("})")
            << QStringLiteral("Invalid login response") << QStringLiteral("tok-0");
    };
    refusedToken("CR LF and a second header", "abc\\r\\nX-Injected: 1");
    refusedToken("a smuggled request", "abc\\r\\n\\r\\nGET /admin HTTP/1.1");
    refusedToken("a lone CR", "abc\\rdef");
    refusedToken("a lone LF", "abc\\ndef");
    // Each row places one character the header must not carry. The control characters come from
    // JSON escapes, and the blank rows come from literal spaces.
    refusedToken("NUL", "abc\\u0000def");
    refusedToken("a tab", "abc\\tdef");
    refusedToken("ESC", "abc\\u001bdef");
    refusedToken("DEL", "abc\\u007fdef");
    refusedToken("a blank", "abc def");
    refusedToken("a trailing blank", "abcdef ");
    refusedToken("a C1 control", "abc\\u0085def");
    refusedToken("a no-break space", "abc\\u00a0def");
    refusedToken("a line separator", "abc\\u2028def");
    // Any non-ASCII character is refused as well, including a surrogate pair that decodes to one
    // character beyond the BMP.
    refusedToken("a letter outside ASCII", "t\\u00f6ken");
    refusedToken("a character beyond the BMP", "tok\\ud83d\\ude00en");
}

void TestLogin::acceptedTokensReachTheHeader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("token");
    // Punctuation a bearer token can hold: a pipe, a colon, an at sign and '=' padding in the
    // middle are all accepted unchanged.
    QTest::addRow("id and secret")
        << QByteArray("12|aBcDeF0123456789") << QStringLiteral("12|aBcDeF0123456789");
    QTest::addRow("colon and at") << QByteArray("a:b@c") << QStringLiteral("a:b@c");
    QTest::addRow("padding inside") << QByteArray("ab=cd==") << QStringLiteral("ab=cd==");
    // The JSON escape for '/' is decoded before the header is built, so the header carries
    // "Tok/en".
    QTest::addRow("a JSON escape") << QByteArray("Tok\\u002fen") << QStringLiteral("Tok/en");
    QString visible;
    QByteArray escaped;
    // Walks the 94 printable ASCII bytes, from '!' to '~'. The loop stops when c reaches 0x7f,
    // which still fits in a signed char, so it never wraps.
    for (char c = 0x21; c <= 0x7e; ++c) {
        visible += QLatin1Char(c);
        // Only '"' and '\\' need a backslash to stay inside the JSON string. visible holds the
        // decoded token that the header must carry.
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    QTest::addRow("every visible ASCII character") << escaped << visible;
}

void TestLogin::acceptedTokensReachTheHeader()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, token);
    LogCapture log;
    // json is spliced as raw text between the quotes, so its escapes are decoded by the backend's
    // JSON parser.
    m_server->setResponse(kLoginPath, 200, "OK", R"({"access_token":")" + json + R"("})");
    m_server->setResponse(kCharactersPath, 200, "OK", "[]");
    QVERIFY(loginAndWait());

    QCOMPARE(m_backend->accessToken(), token);
    const QList<HttpTestServer::Request> asked = m_server->requestsFor(kCharactersPath);
    QCOMPARE(asked.size(), 1);
    // Every accepted token is printable ASCII, so toLatin1() gives exactly the bytes expected on
    // the wire.
    QCOMPARE(asked.first().header("Authorization"), "Bearer " + token.toLatin1());
    // An accepted token must also stay out of every captured log line.
    for (const LogCapture::Line &line : log.lines())
        QVERIFY2(!line.text.contains(token), qPrintable(line.text));
}

void TestLogin::loginFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, tokenAfter);

    // A first, successful login leaves a token and characters behind.
    m_server->setResponse(kLoginPath, 200, "OK", R"({"access_token":"tok-0"})");
    m_server->setResponse(kCharactersPath, 200, "OK", R"([{"id":1,"name":"Ana","world_id":1}])");
    QVERIFY(loginAndWait());

    m_server->setResponse(kLoginPath, status, reason, body);
    // The recorder is created after the first login, so it sees only the second exchange.
    SignalRecorder recorder(m_backend.get());
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait());

    // The in-progress flag goes up and then down, and the error is set before loginFailed, so a
    // handler of loginFailed already sees loginError().
    QCOMPARE(recorder.names(),
        (QList<QByteArray> { "loginInProgressChanged", "loginInProgressChanged",
            "loginErrorChanged", "loginFailed" }));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), message);
    QCOMPARE(m_backend->loginError(), message);
    QCOMPARE(m_backend->loginInProgress(), false);
    QCOMPARE(m_backend->accessToken(), tokenAfter);
    // No character list is asked for and the old one stays.
    QCOMPARE(m_server->requestsFor(kCharactersPath).size(), 1);
    QCOMPARE(m_backend->characters()->rowCount(), 1);
}

void TestLogin::unreachableBackend()
{
    // A port held without a listener: the connection is refused, and no
    // other program can take the port while the test runs.
    PortHolder held;
    // If the port could not be held, the test stops here rather than connecting to some unrelated
    // service.
    QVERIFY(held.isHeld());
    const quint16 port = held.port();
    m_backend->setBackendUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    watchReplies();

    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait());
    // The expected text is taken from the failed reply at run time, because its wording comes from
    // the network layer and the platform.
    const QString expected = m_replyErrors.value(QString::fromLatin1(kLoginPath));
    QVERIFY(!expected.isEmpty());
    // The network layer's own text, without the HTTP prefix.
    QCOMPARE(m_backend->loginError(), expected);
    QCOMPARE(failed.first().first().toString(), expected);
    // Unlike an HTTP failure, a transport error gets no "Login failed" prefix.
    QVERIFY(!expected.startsWith(QLatin1String("Login failed")));
    QCOMPARE(m_backend->loginInProgress(), false);
}

void TestLogin::characterListFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    // Empty: "Failed to load characters: " and the reply's error text.
    QTest::addColumn<QString>("message");

    // These three rows have non-2xx statuses. The body is not read, even when it holds a detail,
    // so the message is built in the test function.
    QTest::addRow("500") << 500 << QByteArray("Internal Server Error") << QByteArray() << QString();
    QTest::addRow("401 with detail, not examined")
        << 401 << QByteArray("Unauthorized") << QByteArray(R"({"detail":"Token expired"})")
        << QString();
    QTest::addRow("503 with empty reason") << 503 << QByteArray() << QByteArray("[]") << QString();
    // A 2xx body that is not a JSON array, including an object wrapping one, gives "Invalid
    // characters response".
    QTest::addRow("object instead of array")
        << 200 << QByteArray("OK") << QByteArray(R"({"characters":[]})")
        << QStringLiteral("Invalid characters response");
    QTest::addRow("not JSON") << 200 << QByteArray("OK") << QByteArray("[{")
                              << QStringLiteral("Invalid characters response");
    QTest::addRow("empty body") << 200 << QByteArray("OK") << QByteArray()
                                << QStringLiteral("Invalid characters response");
}

void TestLogin::characterListFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    // The model is filled directly and not through a login, so a row surviving the failure proves
    // the model was never reset.
    m_backend->characters()->setCharacters({ { 9, QStringLiteral("Kept"), 2 } });
    m_server->setResponse(kLoginPath, 200, "OK", kToken);
    m_server->setResponse(kCharactersPath, status, reason, body);
    watchReplies();

    SignalRecorder recorder(m_backend.get());
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait());

    // For an HTTP failure the message is the fixed prefix plus the characters reply's own error
    // text. For example, the 500 row expects "Failed to load characters: " followed by whatever
    // errorString() that reply gave.
    if (message.isEmpty()) {
        const QString replyError = m_replyErrors.value(QString::fromLatin1(kCharactersPath));
        QVERIFY(!replyError.isEmpty());
        message = QStringLiteral("Failed to load characters: ") + replyError;
    }
    QCOMPARE(recorder.names(),
        (QList<QByteArray> { "loginInProgressChanged", "loginInProgressChanged",
            "loginErrorChanged", "loginFailed" }));
    QCOMPARE(m_backend->loginError(), message);
    QCOMPARE(failed.first().first().toString(), message);
    // The token was usable, so it stays; the model keeps its rows.
    QCOMPARE(m_backend->accessToken(), QStringLiteral("tok-1"));
    QCOMPARE(modelRows(m_backend->characters()), (QList<Row> { { 9, QStringLiteral("Kept"), 2 } }));
}

void TestLogin::characterList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<Row>>("expected");

    // Per the expected rows, an entry is kept only if it is an object whose id is a positive whole
    // number that fits an int and whose name is a non-empty string. A world_id that is missing, a
    // string or fractional becomes 0, extra keys such as "level" are ignored, and the entries stay
    // in the order sent. Ids 1 and 3 share the name "Ana", and both rows are kept.
    QTest::addRow("filtering") << QByteArray(R"([
        {"id": 1, "name": "Ana", "world_id": 2},
        {"id": 0, "name": "Zero", "world_id": 1},
        {"id": -3, "name": "Negative", "world_id": 1},
        {"id": 2.5, "name": "Fraction", "world_id": 1},
        {"id": "4", "name": "Text id", "world_id": 1},
        {"id": 4294967297, "name": "Too big", "world_id": 1},
        {"name": "No id", "world_id": 1},
        {"id": 5, "name": "", "world_id": 1},
        {"id": 6, "world_id": 1},
        {"id": 7, "name": 42, "world_id": 1},
        17, "text", null, true, [1, "x"],
        {"id": 8, "name": "Bo"},
        {"id": 9, "name": "Cy", "world_id": "3"},
        {"id": 10, "name": "Di", "world_id": 1.5, "level": 99},
        {"id": 3, "name": "Ana", "world_id": 2}
    ])")
                               << QList<Row> { { 1, QStringLiteral("Ana"), 2 },
                                      { 8, QStringLiteral("Bo"), 0 },
                                      { 9, QStringLiteral("Cy"), 0 },
                                      { 10, QStringLiteral("Di"), 0 },
                                      { 3, QStringLiteral("Ana"), 2 } };
    // An empty array still replaces the model's contents, so the "Old" row goes away.
    QTest::addRow("empty array empties the model") << QByteArray("[]") << QList<Row>();
    QTest::addRow("nothing usable") << QByteArray(R"([{"id":0,"name":"x"}, 1])") << QList<Row>();
    // The largest int is accepted as an id, a negative world_id is kept, and the name's leading
    // blank and markup are kept as they are.
    QTest::addRow("names as sent")
        << QByteArray(R"([{"id":2147483647,"name":" \u00c9lodie <i>","world_id":-1}])")
        << QList<Row> { { 2147483647, QStringLiteral(" \u00c9lodie <i>"), -1 } };
}

void TestLogin::characterList()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<Row>, expected);

    // Checks the model's internal consistency on every change and reports any breach through
    // QtTest.
    QAbstractItemModelTester tester(
        m_backend->characters(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_backend->characters()->setCharacters({ { 99, QStringLiteral("Old"), 1 } });
    m_server->setResponse(kLoginPath, 200, "OK", kToken);
    m_server->setResponse(kCharactersPath, 200, "OK", body);

    SignalRecorder recorder(m_backend.get());
    // The model's reset is recorded on the same timeline as the backend's signals, so their
    // relative order can be compared.
    recorder.watch(m_backend->characters(), &QAbstractItemModel::modelReset, "modelReset");
    QVERIFY(loginAndWait());

    // The rows are in place before the success is announced.
    QCOMPARE(recorder.names(),
        (QList<QByteArray> {
            "loginInProgressChanged", "loginInProgressChanged", "modelReset", "loginSucceeded" }));
    QCOMPARE(modelRows(m_backend->characters()), expected);
    QCOMPARE(m_backend->loginError(), QString());
    QCOMPARE(m_backend->accessToken(), QStringLiteral("tok-1"));
}

void TestLogin::requestsAsSent()
{
    LogCapture log;
    // Every character a bearer token may have, one of them as a JSON escape.
    m_server->setResponse(
        kLoginPath, 200, "OK", R"({"access_token":"Tok.en-_~+\u002f09==","user":{}})");
    m_server->setResponse(kCharactersPath, 200, "OK", "[]");
    // The e-mail is surrounded by blanks, a tab and a newline, and the password has blanks at both
    // ends and embedded quotes.
    QVERIFY(loginAndWait(QStringLiteral(" \t pl\u00e4yer@example.org \n"),
        QStringLiteral("  p\u00e4ss \"word\"  ")));

    const QList<HttpTestServer::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);

    const HttpTestServer::Request &login = requests.at(0);
    QCOMPARE(login.method, QByteArray("POST"));
    QCOMPARE(login.path, kLoginPath);
    QCOMPARE(login.header("Content-Type"), QByteArray("application/json"));
    // Compact JSON; the e-mail trimmed, the password exactly as typed.
    QCOMPARE(login.body,
        QByteArray("{\"email\":\"pl\xc3\xa4yer@example.org\","
                   "\"password\":\"  p\xc3\xa4ss \\\"word\\\"  \"}"));

    const HttpTestServer::Request &characters = requests.at(1);
    QCOMPARE(characters.method, QByteArray("GET"));
    QCOMPARE(characters.path, kCharactersPath);
    QCOMPARE(characters.header("Authorization"), QByteArray("Bearer Tok.en-_~+/09=="));
    // The GET also carries the JSON content type, even though it has no body.
    QCOMPARE(characters.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(characters.body, QByteArray());

    for (const LogCapture::Line &line : log.lines()) {
        QVERIFY2(!line.text.contains(QStringLiteral("t\u00f6k")), qPrintable(line.text));
        // The fragment "word" of the password must not appear in any captured log line.
        QVERIFY2(!line.text.contains(QLatin1String("word")), qPrintable(line.text));
    }
}

void TestLogin::characterListUsesCurrentBackendUrl()
{
    // A base with a path; the login reply is held while the base changes.
    m_backend->setBackendUrl(m_server->baseUrl() + QStringLiteral("/first/"));
    m_server->setResponse("/first" + kLoginPath, 200, "OK", kToken);
    m_server->setResponse("/second" + kCharactersPath, 200, "OK", "[]");
    m_server->hold("/first" + kLoginPath);

    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    // The login request is recorded while its reply is held, so the URL change below happens
    // between the request and its reply.
    QTRY_COMPARE(m_server->requests().size(), 1);
    m_backend->setBackendUrl(m_server->baseUrl() + QStringLiteral("/second"));
    m_server->release("/first" + kLoginPath);
    QVERIFY(succeeded.wait());

    QCOMPARE(m_server->requests().at(0).path, "/first" + kLoginPath);
    // The character request is built when the login reply arrives, from the base URL at that
    // moment and not the one at login().
    QCOMPARE(m_server->requests().at(1).path, "/second" + kCharactersPath);
}

void TestLogin::secondLoginWhileLoginInFlightIgnored()
{
    m_server->setResponse(kLoginPath, 200, "OK", kToken);
    m_server->setResponse(kCharactersPath, 200, "OK", "[]");
    m_server->hold(kLoginPath);

    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    // Turned on so the test can show whose credentials get saved.
    m_backend->setSaveCredentials(true);
    m_backend->login(QStringLiteral("first@example.org"), QStringLiteral("pw-1"));
    QTRY_COMPARE(m_server->requestsFor(kLoginPath).size(), 1);
    // The flag stays set while the login reply is held.
    QCOMPARE(m_backend->loginInProgress(), true);

    // Ignored entirely: no request, no signal, and the first call's choices hold.
    SignalRecorder recorder(m_backend.get());
    m_backend->login(QStringLiteral("second@example.org"), QStringLiteral("pw-2"));
    // The ignored call emits nothing at all: not even loginErrorChanged, which a new login emits
    // first.
    QCOMPARE(recorder.names(), QList<QByteArray>());

    m_server->release(kLoginPath);
    QVERIFY(succeeded.wait());
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(m_server->requestsFor(kLoginPath).size(), 1);
    QVERIFY(m_server->requestsFor(kLoginPath).first().body.contains("first@example.org"));
    // Saved from the first call's e-mail and password. The ignored second call changed neither.
    QCOMPARE(m_backend->savedEmail(), QStringLiteral("first@example.org"));
    QCOMPARE(m_backend->savedPassword(), QStringLiteral("pw-1"));
    // The in-progress flag falls when the login reply arrives, and the credentials are saved
    // before success is announced. The model's reset does not appear because this recorder does
    // not watch the model.
    QCOMPARE(recorder.names(),
        (QList<QByteArray> {
            "loginInProgressChanged", "savedCredentialsChanged", "loginSucceeded" }));
}

void TestLogin::secondLoginWhileCharactersOutstanding()
{
    // The guard covers only the login request: each exchange runs to its end.
    m_server->setResponse(kLoginPath, 200, "OK", kToken);
    m_server->setResponse(kCharactersPath, 200, "OK", R"([{"id":4,"name":"Eve","world_id":1}])");
    // The characters reply is held, so the first exchange stops after the token.
    m_server->hold(kCharactersPath);

    QSignalSpy succeeded(m_backend.get(), &ClientBackend::loginSucceeded);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QTRY_COMPARE(m_server->requestsFor(kCharactersPath).size(), 1);
    // The flag falls as soon as the login reply arrives, so a new login is accepted while the
    // character list is still outstanding.
    QCOMPARE(m_backend->loginInProgress(), false);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QTRY_COMPARE(m_server->requestsFor(kCharactersPath).size(), 2);
    // Each login produced its own login request and its own character request.
    QCOMPARE(m_server->requestsFor(kLoginPath).size(), 2);

    m_server->release(kCharactersPath);
    // Both held replies are released together, and each exchange ends with its own loginSucceeded.
    QTRY_COMPARE(succeeded.count(), 2);
    QCOMPARE(modelRows(m_backend->characters()), (QList<Row> { { 4, QStringLiteral("Eve"), 1 } }));
}

void TestLogin::errorClearedByLoginAndClearLoginError()
{
    // A JSON object with no detail, so the message is just the status line.
    m_server->setResponse(kLoginPath, 401, "Unauthorized", "{}");
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    QVERIFY(failed.wait());
    QCOMPARE(m_backend->loginError(), QStringLiteral("Login failed: 401 Unauthorized"));

    // A new login clears the old error before anything else.
    m_server->hold(kLoginPath);
    SignalRecorder recorder(m_backend.get());
    m_backend->login(QStringLiteral("a@example.org"), QStringLiteral("pw"));
    // The old error is cleared before the in-progress flag rises, and before any request is
    // answered.
    QCOMPARE(
        recorder.names(), (QList<QByteArray> { "loginErrorChanged", "loginInProgressChanged" }));
    QCOMPARE(m_backend->loginError(), QString());
    m_server->release(kLoginPath);
    // The released reply fails with the same 401, which sets the error again for the next step.
    QVERIFY(failed.wait());

    recorder.clear();
    m_backend->clearLoginError();
    // Clearing an error that is present emits loginErrorChanged once.
    QCOMPARE(recorder.names(), QList<QByteArray> { "loginErrorChanged" });
    QCOMPARE(m_backend->loginError(), QString());
    m_backend->clearLoginError();
    // Clearing again emits nothing, so the list still holds the single entry from the first clear.
    QCOMPARE(recorder.names(), QList<QByteArray> { "loginErrorChanged" });
}

void TestLogin::savingSnapshot_data()
{
    QTest::addColumn<bool>("saveAtCall");
    QTest::addColumn<bool>("saveAtReply");
    QTest::addColumn<int>("loginStatus");
    QTest::addColumn<int>("charactersStatus");
    QTest::addColumn<bool>("written");

    QTest::addRow("on throughout") << true << true << 200 << 200 << true;
    // The box's value when the login succeeds decides, not its value at the call.
    QTest::addRow("on at the call, off at the reply") << true << false << 200 << 200 << false;
    QTest::addRow("off at the call, on at the reply") << false << true << 200 << 200 << true;
    QTest::addRow("off throughout") << false << false << 200 << 200 << false;
    // Saving happens on the login reply, so a character list that fails afterwards still leaves
    // the credentials written.
    QTest::addRow("character list fails after the token") << true << true << 200 << 500 << true;
    // A refused login writes nothing, whatever the box says.
    QTest::addRow("login refused") << true << true << 401 << 200 << false;
}

void TestLogin::savingSnapshot()
{
    QFETCH(bool, saveAtCall);
    QFETCH(bool, saveAtReply);
    QFETCH(int, loginStatus);
    QFETCH(int, charactersStatus);
    QFETCH(bool, written);

    // The same token body is used even for the 401 row: a failure status is decided before the
    // body is read.
    m_server->setResponse(kLoginPath, loginStatus, "Status", kToken);
    m_server->setResponse(kCharactersPath, charactersStatus, "Status", "[]");
    m_server->hold(kLoginPath);

    m_backend->setSaveCredentials(saveAtCall);
    m_backend->login(QStringLiteral("  snap@example.org "), QStringLiteral(" pw "));
    QTRY_COMPARE(m_server->requestsFor(kLoginPath).size(), 1);
    // Flipped while the reply is held, so the row decides whether the call-time or the reply-time
    // value counts.
    m_backend->setSaveCredentials(saveAtReply);
    // Wipes any writes made before the reply, including any made by setSaveCredentials() itself,
    // so the checks below see only what the reply caused.
    QSettings().clear();

    QSignalSpy saved(m_backend.get(), &ClientBackend::savedCredentialsChanged);
    QSignalSpy finished(m_backend.get(), &ClientBackend::loginSucceeded);
    QSignalSpy failed(m_backend.get(), &ClientBackend::loginFailed);
    m_server->release(kLoginPath);
    // Waits for whichever outcome comes. With the 500 row, the failure comes from the character
    // list and not from the login.
    QTRY_COMPARE(finished.count() + failed.count(), 1);

    QSettings settings;
    // savedCredentialsChanged is emitted exactly once when credentials are saved, and never
    // otherwise.
    QCOMPARE(saved.count(), written ? 1 : 0);
    if (written) {
        QCOMPARE(settings.value(QStringLiteral("tavra/saveCredentials")).toString(),
            QStringLiteral("true"));
        QCOMPARE(settings.value(QStringLiteral("tavra/savedEmail")).toString(),
            QStringLiteral("snap@example.org"));
        QCOMPARE(m_backend->savedEmail(), QStringLiteral("snap@example.org"));
        QCOMPARE(m_backend->savedPassword(), QStringLiteral(" pw "));
    } else {
        // No key at all means nothing was written after the clear.
        QCOMPARE(settings.allKeys(), QStringList());
        QCOMPARE(m_backend->savedEmail(), QString());
        QCOMPARE(m_backend->savedPassword(), QString());
    }
    // The password never goes to the settings file.
    QVERIFY(!settings.contains(QStringLiteral("tavra/savedPassword")));
    // The box shows what the player last chose.
    QCOMPARE(m_backend->saveCredentials(), saveAtReply);
}

void TestLogin::slotsCalledWithoutReply()
{
    // Invoked without a network reply behind them, the slots end quietly;
    // the login slot still clears the in-flight flag first.
    SignalRecorder recorder(m_backend.get());
    // invokeMethod by name reaches the slots directly, with no QNetworkReply having finished.
    QVERIFY(QMetaObject::invokeMethod(m_backend.get(), "onLoginFinished"));
    QVERIFY(QMetaObject::invokeMethod(m_backend.get(), "onCharactersFinished"));
    // Of the two slots, only the login slot emits anything: the flag change, before it finds that
    // there is no reply.
    QCOMPARE(recorder.names(), QList<QByteArray> { "loginInProgressChanged" });
    QCOMPARE(m_backend->loginError(), QString());
    QCOMPARE(m_backend->characters()->rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
