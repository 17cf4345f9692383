#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "httptestserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Chat through the web backend: the local echo, the send body, the inbox, and
// live lines from the game link.
class TestChatService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sendEchoesLocallyThenPosts();
    void sendSilentlyIgnores_data();
    void sendSilentlyIgnores();
    void sendStillWorksAfterTheLinkEnded();
    void inboxElementsAndTimestamps();
    void inboxFailuresAppendNothing_data();
    void inboxFailuresAppendNothing();
    void inboxFetchesAppendEachTime();
    void liveLinesBeforeAnOutstandingInbox();
    void aHugeInboxKeepsTheNewestLinesCut();

private:
    // Requests the backend has made and not yet disposed of.
    static int pendingReplies(const ClientBackend *backend)
    {
        return int(backend->networkManager()->findChildren<QNetworkReply *>().size());
    }
    void logIn();
    void setCharacter(int id, const QString &name);
    void fetchInbox();
    QStringList rows() const;

    std::unique_ptr<BackendSandbox> m_sandbox;
    HttpTestServer *m_server = nullptr;
    ClientBackend *m_backend = nullptr;
};

void TestChatService::initTestCase()
{
    BackendSandbox::prepareApplication();
}

void TestChatService::init()
{
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());
    m_server = new HttpTestServer(this);
    QVERIFY(m_server->listen());
    m_server->setResponse("/api/chat/send", 201, "Created", "{}");
    m_backend = m_sandbox->makeBackend().release();
    m_backend->setBackendUrl(m_server->baseUrl());
}

void TestChatService::cleanup()
{
    delete m_backend;
    delete m_server;
    m_sandbox.reset();
}

void TestChatService::logIn()
{
    m_server->setResponse("/api/auth/login", 200, "OK", R"({"access_token":"chat-token"})");
    m_server->setResponse("/api/characters", 200, "OK", "[]");
    QSignalSpy succeeded(m_backend, &ClientBackend::loginSucceeded);
    m_backend->login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    QVERIFY(succeeded.wait(5000));
    // The login's replies are gone too, so later counts start from nothing.
    QTRY_COMPARE(pendingReplies(m_backend), 0);
    m_server->clearRequests();
}

void TestChatService::setCharacter(int id, const QString &name)
{
    m_backend->gameCharacter()->setFromServer(id, name, QStringLiteral("knight"), 1, 0, 0, 1, 0,
                                              10, 10, 1, 1, 1, 100, 0);
}

void TestChatService::fetchInbox()
{
    QVERIFY(QMetaObject::invokeMethod(m_backend, "fetchChatInbox"));
}

QStringList TestChatService::rows() const
{
    QStringList result;
    ChatMessageModel *model = m_backend->chatMessages();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        result.append(QStringLiteral("%1|%2|%3")
                          .arg(index.data(ChatMessageModel::ChannelRole).toString(),
                               index.data(ChatMessageModel::SenderNameRole).toString(),
                               index.data(ChatMessageModel::TextRole).toString()));
    }
    return result;
}

void TestChatService::sendEchoesLocallyThenPosts()
{
    logIn();
    setCharacter(7, QStringLiteral("Ann"));
    QSignalSpy inserted(m_backend->chatMessages(), &QAbstractItemModel::rowsInserted);
    QSignalSpy received(m_server, &HttpTestServer::requestReceived);
    QSignalSpy finished(m_backend->networkManager(), &QNetworkAccessManager::finished);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    m_backend->sendChat(QStringLiteral("local"), QStringLiteral("  hello  "));
    // The echo is there before anything reached the backend.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(received.count(), 0);
    QCOMPARE(rows(), QStringList { QStringLiteral("local|Ann|hello") });
    const QDateTime stamp = QDateTime::fromString(
        m_backend->chatMessages()->index(0).data(ChatMessageModel::TimestampRole).toString(),
        Qt::ISODate);
    QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime().addSecs(1));

    QTRY_COMPARE(m_server->requestsFor("/api/chat/send").size(), 1);
    const HttpTestServer::Request request = m_server->requestsFor("/api/chat/send").first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray(R"({"channel":"local","character_id":7,"text":"hello"})"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer chat-token"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The answer changes nothing: no further lines, no inbox fetch.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_backend->chatMessages()->rowCount(), 1);
    QCOMPARE(m_server->requestsFor("/api/chat/inbox").size(), 0);
}

void TestChatService::sendSilentlyIgnores_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("characterId");
    QTest::addColumn<QString>("text");
    QTest::addRow("blank text") << true << 7 << QStringLiteral("   ");
    QTest::addRow("empty text") << true << 7 << QString();
    QTest::addRow("no character yet") << true << 0 << QStringLiteral("hi");
    QTest::addRow("negative character") << true << -2 << QStringLiteral("hi");
    QTest::addRow("no token") << false << 7 << QStringLiteral("hi");
}

void TestChatService::sendSilentlyIgnores()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, characterId);
    QFETCH(QString, text);
    if (loggedIn)
        logIn();
    if (characterId != 0)
        setCharacter(characterId, QStringLiteral("Ann"));
    QSignalSpy inserted(m_backend->chatMessages(), &QAbstractItemModel::rowsInserted);
    m_backend->sendChat(QStringLiteral("global"), text);
    // A send would have made its reply right away.
    QCOMPARE(pendingReplies(m_backend), 0);
    QCOMPARE(inserted.count(), 0);
}

void TestChatService::sendStillWorksAfterTheLinkEnded()
{
    // Sending needs the token and the last character, not an open game link.
    logIn();
    setCharacter(12, QStringLiteral("Bo"));
    m_backend->sendChat(QStringLiteral("server"), QStringLiteral("still here"));
    QTRY_COMPARE(m_server->requestsFor("/api/chat/send").size(), 1);
    QCOMPARE(m_server->requestsFor("/api/chat/send").first().body,
             QByteArray(R"({"channel":"server","character_id":12,"text":"still here"})"));
    QCOMPARE(rows(), QStringList { QStringLiteral("server|Bo|still here") });
}

void TestChatService::inboxElementsAndTimestamps()
{
    logIn();
    m_server->setResponse(
        "/api/chat/inbox", 200, "OK",
        R"([{"channel":"global","sender_name":"Cy","text":"first","timestamp":"2024-03-02T14:05:09Z"},)"
        R"(5,{"text":"second"},)"
        R"({"channel":3,"sender_name":null,"text":"third","timestamp":"yesterday"},)"
        R"({"channel":"local","sender_name":"Di","text":"fourth","timestamp":"2024-03-02T15:05:09+02:00"}])");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 4);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(rows(), (QStringList { QStringLiteral("global|Cy|first"), QStringLiteral("||second"),
                                    QStringLiteral("||third"), QStringLiteral("local|Di|fourth") }));
    const QAbstractItemModel *model = m_backend->chatMessages();
    const auto stampOf = [model](int row) {
        return model->index(row, 0).data(ChatMessageModel::TimestampRole).toString();
    };
    QCOMPARE(stampOf(0), QStringLiteral("2024-03-02T14:05:09Z"));
    QCOMPARE(stampOf(3), QStringLiteral("2024-03-02T15:05:09+02:00"));
    for (int row : { 1, 2 }) {
        const QDateTime now = QDateTime::fromString(stampOf(row), Qt::ISODate);
        QVERIFY2(now >= before && now <= after, qPrintable(stampOf(row)));
    }

    const HttpTestServer::Request request = m_server->requestsFor("/api/chat/inbox").first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer chat-token"));
    QVERIFY(request.header("Content-Type").isEmpty());
}

void TestChatService::inboxFailuresAppendNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("401") << 401 << QByteArray(R"({"detail":"Not authenticated"})");
    QTest::addRow("500 with an array") << 500 << QByteArray(R"([{"text":"x"}])");
    QTest::addRow("not JSON") << 200 << QByteArray("<html>");
    QTest::addRow("an object") << 200 << QByteArray(R"({"text":"x"})");
}

void TestChatService::inboxFailuresAppendNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    logIn();
    m_server->setResponse("/api/chat/inbox", status, "Whatever", body);
    QSignalSpy finished(m_backend->networkManager(), &QNetworkAccessManager::finished);
    fetchInbox();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_server->requestsFor("/api/chat/inbox").size(), 1);
    QCOMPARE(m_backend->chatMessages()->rowCount(), 0);
    QVERIFY(m_backend->loginError().isEmpty());
    QVERIFY(m_backend->gameError().isEmpty());
}

void TestChatService::inboxFetchesAppendEachTime()
{
    logIn();
    m_server->setResponse("/api/chat/inbox", 200, "OK",
                          R"([{"channel":"global","sender_name":"Cy","text":"again"}])");
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 1);
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 2);
    QCOMPARE(rows(), QStringList(2, QStringLiteral("global|Cy|again")));

    // Without a token nothing is asked.
    ClientBackend fresh(m_sandbox->appDir(), nullptr);
    fresh.setBackendUrl(m_server->baseUrl());
    QVERIFY(QMetaObject::invokeMethod(&fresh, "fetchChatInbox"));
    QCOMPARE(pendingReplies(&fresh), 0);
    QCOMPARE(m_server->requestsFor("/api/chat/inbox").size(), 2);
}

void TestChatService::liveLinesBeforeAnOutstandingInbox()
{
    logIn();
    m_server->setResponse("/api/chat/inbox", 200, "OK",
                          R"([{"channel":"global","sender_name":"Cy","text":"from inbox"}])");
    m_server->hold("/api/chat/inbox");
    fetchInbox();
    QTRY_COMPARE(m_server->requestsFor("/api/chat/inbox").size(), 1);
    QVERIFY(QMetaObject::invokeMethod(
        m_backend, "onChatMessageReceived", Q_ARG(QString, QStringLiteral("local")),
        Q_ARG(QString, QStringLiteral("Ed")), Q_ARG(QString, QStringLiteral("live")),
        Q_ARG(QString, QStringLiteral("not a time"))));
    m_server->release("/api/chat/inbox");
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 2);
    QCOMPARE(rows(), (QStringList { QStringLiteral("local|Ed|live"),
                                    QStringLiteral("global|Cy|from inbox") }));
    QVERIFY(!m_backend->chatMessages()->index(0).data(ChatMessageModel::TimestampRole)
                 .toString()
                 .isEmpty());
}

void TestChatService::aHugeInboxKeepsTheNewestLinesCut()
{
    logIn();
    QJsonArray lines;
    for (int i = 0; i < 1500; ++i)
        lines.append(QJsonObject { { QStringLiteral("channel"), QStringLiteral("global") },
                                   { QStringLiteral("sender_name"), QString(100, QLatin1Char('s')) },
                                   { QStringLiteral("text"),
                                     QString::number(i) + QString(2500, QLatin1Char('t')) } });
    m_server->setResponse("/api/chat/inbox", 200, "OK",
                          QJsonDocument(lines).toJson(QJsonDocument::Compact));
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 1000);
    const QModelIndex first = m_backend->chatMessages()->index(0);
    // The newest thousand, each cut to what a screen shows.
    QVERIFY(first.data(ChatMessageModel::TextRole).toString().startsWith(QStringLiteral("500t")));
    QCOMPARE(first.data(ChatMessageModel::TextRole).toString().size(), 2000);
    QCOMPARE(first.data(ChatMessageModel::SenderNameRole).toString().size(), 64);
}

QTEST_MAIN(TestChatService)
#include "tst_chatservice.moc"
