#include "account/replyguard.h"
#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "chat/chatservice.h"
#include "config/inputlimits.h"
#include "httptestserver.h"
#include "portholder.h"

#include <QAbstractItemModelTester>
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
// live lines from the game link; each line once, and no line lost.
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
    void inboxFetchesAskEachTime();
    void liveLinesBeforeAnOutstandingInbox();
    void aHugeInboxKeepsTheNewestLinesCut();
    void eachLineOnce_data();
    void eachLineOnce();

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
    void runStep(const QString &step);
    void settle();

    std::unique_ptr<BackendSandbox> m_sandbox;
    HttpTestServer *m_server = nullptr;
    ClientBackend *m_backend = nullptr;
    // Every story runs with the chat model checked at each change.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    int m_floodCount = 0;
    qint64 m_clockMs = 1000000;
    // Sends are held back by the server, or reach nothing.
    bool m_holding = false;
    bool m_deadBackend = false;
    std::unique_ptr<PortHolder> m_deadPort;
};

void TestChatService::initTestCase() { BackendSandbox::prepareApplication(); }

void TestChatService::init()
{
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());
    m_server = new HttpTestServer(this);
    QVERIFY(m_server->listen());
    m_server->setResponse("/api/chat/send", 201, "Created", "{}");
    m_backend = m_sandbox->makeBackend().release();
    m_backend->setBackendUrl(m_server->baseUrl());
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_backend->chatMessages(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_floodCount = 0;
    ChatService *chat = m_backend->findChild<ChatService *>();
    QVERIFY(chat);
    m_clockMs = 1000000;
    m_holding = false;
    m_deadBackend = false;
    m_deadPort.reset();
    chat->reconciler().setClock([this] { return m_clockMs; });
}

void TestChatService::cleanup()
{
    ReplyGuard::setTimeoutsMs(InputLimits::kRequestTimeoutMs, InputLimits::kReplyBodyTimeoutMs);
    m_tester.reset();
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
    m_backend->gameCharacter()->setFromServer(
        id, name, QStringLiteral("knight"), 1, 0, 0, 1, 0, 10, 10, 1, 1, 1, 100, 0);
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
    m_server->setResponse("/api/chat/inbox", 200, "OK",
        R"([{"channel":"global","sender_name":"Cy","text":"first","timestamp":"2024-03-02T14:05:09Z"},)"
        R"(5,{"text":"second"},)"
        R"({"channel":3,"sender_name":null,"text":"third","timestamp":"yesterday"},)"
        R"({"channel":"local","sender_name":"Di","text":"fourth","timestamp":"2024-03-02T15:05:09+02:00"}])");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 4);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(rows(),
        (QStringList { QStringLiteral("global|Cy|first"), QStringLiteral("||second"),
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

void TestChatService::inboxFetchesAskEachTime()
{
    logIn();
    m_server->setResponse("/api/chat/inbox", 200, "OK",
        R"([{"channel":"global","sender_name":"Cy","text":"again"}])");
    QSignalSpy finished(m_backend->networkManager(), &QNetworkAccessManager::finished);
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 1);
    fetchInbox();
    QTRY_COMPARE(finished.count(), 2);
    // The same line listed twice (here without a time) is held once.
    QCOMPARE(rows(), QStringList { QStringLiteral("global|Cy|again") });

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
    QVERIFY(QMetaObject::invokeMethod(m_backend, "onChatMessageReceived",
        Q_ARG(QString, QStringLiteral("local")), Q_ARG(QString, QStringLiteral("Ed")),
        Q_ARG(QString, QStringLiteral("live")), Q_ARG(QString, QStringLiteral("not a time"))));
    m_server->release("/api/chat/inbox");
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 2);
    QCOMPARE(rows(),
        (QStringList { QStringLiteral("local|Ed|live"), QStringLiteral("global|Cy|from inbox") }));
    QVERIFY(!m_backend->chatMessages()
                 ->index(0)
                 .data(ChatMessageModel::TimestampRole)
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
            { QStringLiteral("text"), QString::number(i) + QString(2500, QLatin1Char('t')) } });
    m_server->setResponse(
        "/api/chat/inbox", 200, "OK", QJsonDocument(lines).toJson(QJsonDocument::Compact));
    fetchInbox();
    QTRY_COMPARE(m_backend->chatMessages()->rowCount(), 1000);
    const QModelIndex first = m_backend->chatMessages()->index(0);
    // The newest thousand, each cut to what a screen shows.
    QVERIFY(first.data(ChatMessageModel::TextRole).toString().startsWith(QStringLiteral("500t")));
    QCOMPARE(first.data(ChatMessageModel::TextRole).toString().size(), 2000);
    QCOMPARE(first.data(ChatMessageModel::SenderNameRole).toString().size(), 64);
}

namespace {

// A line's time; "now", "now-<seconds>" or "now+<seconds>" stand for times
// near the test's (a server's clock may be anywhere).
QString stampText(const QString &token)
{
    if (!token.startsWith(QLatin1String("now")))
        return token;
    const qint64 offset = token.size() > 3 ? token.mid(3).toLongLong() : 0;
    return QDateTime::currentDateTimeUtc().addSecs(offset).toString(Qt::ISODate);
}

QByteArray lineJson(
    const QString &channel, const QString &sender, const QString &text, const QString &stamp)
{
    return QJsonDocument(
        QJsonObject { { QStringLiteral("channel"), channel },
            { QStringLiteral("sender_name"), sender }, { QStringLiteral("text"), text },
            { QStringLiteral("timestamp"), stampText(stamp) } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

void TestChatService::settle()
{
    // Every send and inbox reply answered and disposed of.
    QTRY_COMPARE_WITH_TIMEOUT(pendingReplies(m_backend), 0, 10000);
}

// One step of a chat story, fields separated by "|":
//   send|<channel>|<text>          the player sends (the character is Ann)
//   reply|<status>                 how the backend answers sends from now on
//   replyLine|<text>|<stamp>       201 stating the local line of Ann with that time
//   replyEndless                   201 whose body never ends
//   hold / release                 sends wait for their answer / get it
//   timeLimit|<ms>                 sends give up after that long
//   cut / uncut                    the backend drops sends unanswered once read / answers again
//   deadBackend                    sends reach nothing that listens
//   push|<channel>|<sender>|<text>|<stamp>   the game link delivers a line
//   inbox|<line>;<line>...         the inbox lists these (channel,sender,text,stamp) and is fetched
//   flood|<n>                      n new lines from "Flood" arrive over the game link
//   inboxFlood|<n>|<stamp>         the inbox lists n lines from "Flood", a second apart,
//                                  the newest at that time, and is fetched
//   repeat|<n>|<step>              the step n times
//   retry|<channel>|<text>         the player's failed row with that line is retried
//   later|<ms>                     time passes
//   settle                         every reply is in (expect does this unless held)
//   expect|<row>;<row>...          the rows now (Flood lines left out)
//   tail|<row>;<row>...            the last rows now, Flood lines included
//   count|<n>                      the number of rows now
//   tracked|<n>                    echoes still tracked for matching or retry
//   sameBodies|<n>                 n sends (+<n>: at least n) were posted, all with the same body
void TestChatService::runStep(const QString &step)
{
    const QStringList f = step.split(QLatin1Char('|'));
    const QString &op = f.first();
    ChatService *chat = m_backend->findChild<ChatService *>();
    if (op == QLatin1String("send")) {
        const int before = int(m_server->requestsFor("/api/chat/send").size());
        m_backend->sendChat(f.at(1), f.at(2));
        // On the wire before anything else happens, as on a real link. (Qt
        // itself writes a request again when its connection ends before any
        // answer, so a cut-off send may arrive more than once.)
        if (!m_deadBackend)
            QTRY_VERIFY(m_server->requestsFor("/api/chat/send").size() > before);
    } else if (op == QLatin1String("reply")) {
        m_server->setResponse("/api/chat/send", f.at(1).toInt(), "Whatever", "{}");
    } else if (op == QLatin1String("replyLine")) {
        m_server->setResponse("/api/chat/send", 201, "Created",
            lineJson(QStringLiteral("local"), QStringLiteral("Ann"), f.at(1), f.at(2)));
    } else if (op == QLatin1String("replyEndless")) {
        HttpTestServer::Response response { 201, "Created", "{}", "application/json", {} };
        response.announcedLength = 1000;
        m_server->setResponse("/api/chat/send", response);
    } else if (op == QLatin1String("hold")) {
        m_server->hold("/api/chat/send");
        m_holding = true;
    } else if (op == QLatin1String("release")) {
        m_server->release("/api/chat/send");
        m_holding = false;
    } else if (op == QLatin1String("timeLimit")) {
        ReplyGuard::setTimeoutsMs(f.at(1).toInt(), f.at(1).toInt());
    } else if (op == QLatin1String("cut") || op == QLatin1String("uncut")) {
        m_server->cutOff("/api/chat/send", op == QLatin1String("cut"));
    } else if (op == QLatin1String("deadBackend")) {
        // Held without a listener for the rest of the story: refused, and
        // no other program can take the port meanwhile.
        m_deadPort = std::make_unique<PortHolder>();
        QVERIFY(m_deadPort->isHeld());
        m_backend->setBackendUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_deadPort->port()));
        m_deadBackend = true;
    } else if (op == QLatin1String("push")) {
        QVERIFY(QMetaObject::invokeMethod(m_backend, "onChatMessageReceived",
            Q_ARG(QString, f.at(1)), Q_ARG(QString, f.at(2)), Q_ARG(QString, f.at(3)),
            Q_ARG(QString, stampText(f.at(4)))));
    } else if (op == QLatin1String("inbox")) {
        QByteArray body = "[";
        for (const QString &line : f.at(1).split(QLatin1Char(';'))) {
            const QStringList l = line.split(QLatin1Char(','));
            body += (body.size() > 1 ? "," : "") + lineJson(l.at(0), l.at(1), l.at(2), l.at(3));
        }
        m_server->setResponse("/api/chat/inbox", 200, "OK", body + "]");
        fetchInbox();
        settle();
    } else if (op == QLatin1String("flood")) {
        for (int i = 0; i < f.at(1).toInt(); ++i)
            chat->receiveLive(QStringLiteral("global"), QStringLiteral("Flood"),
                QString::number(m_floodCount++), stampText(QStringLiteral("now")));
    } else if (op == QLatin1String("inboxFlood")) {
        const int n = f.at(1).toInt();
        const QDateTime newest = QDateTime::fromString(stampText(f.at(2)), Qt::ISODate);
        QJsonArray lines;
        for (int i = 0; i < n; ++i)
            lines.append(QJsonObject { { QStringLiteral("channel"), QStringLiteral("global") },
                { QStringLiteral("sender_name"), QStringLiteral("Flood") },
                { QStringLiteral("text"), QString::number(i) },
                { QStringLiteral("timestamp"), newest.addSecs(i - n + 1).toString(Qt::ISODate) } });
        m_server->setResponse(
            "/api/chat/inbox", 200, "OK", QJsonDocument(lines).toJson(QJsonDocument::Compact));
        fetchInbox();
        settle();
    } else if (op == QLatin1String("repeat")) {
        const QString inner = step.section(QLatin1Char('|'), 2);
        for (int i = 0; i < f.at(1).toInt(); ++i)
            runStep(inner);
    } else if (op == QLatin1String("retry")) {
        QTRY_COMPARE(m_backend->chatMessages()->waitingCount(), 0);
        const QStringList held = rows();
        const int row = int(held.lastIndexOf(f.at(1) + QStringLiteral("|Ann|") + f.at(2)));
        QVERIFY(row >= 0);
        const int before = int(m_server->requestsFor("/api/chat/send").size());
        m_backend->retryChat(row);
        QCOMPARE(m_backend->chatMessages()->index(row).data(ChatMessageModel::DeliveryRole),
            QVariant(QStringLiteral("pending")));
        QTRY_VERIFY(m_server->requestsFor("/api/chat/send").size() > before);
    } else if (op == QLatin1String("settle")) {
        settle();
    } else if (op == QLatin1String("later")) {
        m_clockMs += f.at(1).toLongLong();
    } else if (op == QLatin1String("expect") || op == QLatin1String("tail")
        || op == QLatin1String("count")) {
        if (!m_holding)
            settle();
        // Lines that came together become rows at the frame's end.
        const ChatMessageModel *model = m_backend->chatMessages();
        QTRY_COMPARE(model->waitingCount(), 0);
        if (op == QLatin1String("count")) {
            QCOMPARE(model->rowCount(), f.at(1).toInt());
            return;
        }
        const bool tail = op == QLatin1String("tail");
        const int from
            = tail ? std::max(0, model->rowCount() - int(step.count(QLatin1Char(';'))) - 1) : 0;
        QStringList lines;
        for (int i = from; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i);
            if (!tail && index.data(ChatMessageModel::SenderNameRole) == QLatin1String("Flood"))
                continue;
            lines.append(QStringLiteral("%1|%2|%3|%4")
                             .arg(index.data(ChatMessageModel::ChannelRole).toString(),
                                 index.data(ChatMessageModel::SenderNameRole).toString(),
                                 index.data(ChatMessageModel::TextRole).toString(),
                                 index.data(ChatMessageModel::DeliveryRole).toString()));
        }
        QCOMPARE(lines.join(QLatin1Char(';')), step.section(QLatin1Char('|'), 1));
    } else if (op == QLatin1String("tracked")) {
        QCOMPARE(chat->reconciler().trackedEchoes(), f.at(1).toInt());
    } else if (op == QLatin1String("sameBodies")) {
        const auto sends = m_server->requestsFor("/api/chat/send");
        // "+<n>": at least n.
        if (f.at(1).startsWith(QLatin1Char('+')))
            QVERIFY(sends.size() >= f.at(1).mid(1).toInt());
        else
            QCOMPARE(sends.size(), f.at(1).toInt());
        for (const HttpTestServer::Request &request : sends)
            QCOMPARE(request.body, sends.first().body);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

void TestChatService::eachLineOnce_data()
{
    QTest::addColumn<QStringList>("steps");
    const auto story = [](const QString &name, const QStringList &steps) {
        QTest::newRow(qPrintable(name)) << steps;
    };
    story("echo, then the push of it",
        { "send|local|hi", "expect|local|Ann|hi|sent", "push|local|Ann|hi|now",
            "expect|local|Ann|hi|sent", "tracked|0" });
    // The push proves the line arrived: a reply that fails afterwards (a
    // time limit hit just after the backend took it) does not undo that.
    story("push before a failing send reply",
        { "reply|500", "hold", "send|local|hi", "expect|local|Ann|hi|pending",
            "push|local|Ann|hi|now", "expect|local|Ann|hi|sent", "release",
            "expect|local|Ann|hi|sent" });
    story("another player's line with the same text",
        { "send|local|hi", "push|local|Bob|hi|now", "push|local|Ann|hi|now",
            "expect|local|Ann|hi|sent;local|Bob|hi|sent" });
    story("same text on another channel is another line",
        { "send|local|hi", "push|global|Ann|hi|now",
            "expect|local|Ann|hi|sent;global|Ann|hi|sent" });
    // Each echo absorbs one copy; a copy of a line already shown (same
    // server time) is that line, one with a new time is a new line.
    story("two identical lines sent quickly",
        { "send|local|gg", "send|local|gg", "push|local|Ann|gg|2024-03-02T14:05:09Z",
            "push|local|Ann|gg|2024-03-02T14:05:10Z", "expect|local|Ann|gg|sent;local|Ann|gg|sent",
            "push|local|Ann|gg|2024-03-02T14:05:10Z", "expect|local|Ann|gg|sent;local|Ann|gg|sent",
            "push|local|Ann|gg|2024-03-02T14:05:11Z",
            "expect|local|Ann|gg|sent;local|Ann|gg|sent;local|Ann|gg|sent" });
    story("lines without a server time are never taken for repeats",
        { "push|global|Cy|lol|", "push|global|Cy|lol|", "push|global|Cy|lol|soon",
            "expect|global|Cy|lol|sent;global|Cy|lol|sent;global|Cy|lol|sent" });
    story("failed send, retry, then the push",
        { "reply|500", "send|global|anyone?", "expect|global|Ann|anyone?|failed", "reply|201",
            "later|60000", "retry|global|anyone?", "expect|global|Ann|anyone?|sent",
            "push|global|Ann|anyone?|now", "expect|global|Ann|anyone?|sent", "sameBodies|2",
            "tracked|0" });
    // Once the request went out, a missing answer does not say the backend
    // did not take the line.
    story("a send whose answer never comes may have gone",
        { "timeLimit|300", "hold", "send|local|slow", "expect|local|Ann|slow|pending", "settle",
            "expect|local|Ann|slow|unknown" });
    story("a success whose body never ends took the line",
        { "timeLimit|300", "replyEndless", "send|local|taken", "expect|local|Ann|taken|sent" });
    story("a cut-off reply, settled by a later push",
        { "cut", "send|local|taken?", "expect|local|Ann|taken?|unknown",
            "push|local|Ann|taken?|now", "expect|local|Ann|taken?|sent", "tracked|0" });
    story("a cut-off reply, settled by the inbox after a reconnect",
        { "inbox|global,Cy,earlier,2024-03-02T14:00:00Z", "cut", "send|local|taken?",
            "expect|global|Cy|earlier|sent;local|Ann|taken?|unknown", "later|90000",
            "inbox|global,Cy,earlier,2024-03-02T14:00:00Z;local,Ann,taken?,2024-03-02T14:00:30Z",
            "expect|global|Cy|earlier|sent;local|Ann|taken?|sent" });
    story("a cut-off reply, retried",
        { "cut", "send|server|again?", "expect|server|Ann|again?|unknown", "uncut",
            "retry|server|again?", "expect|server|Ann|again?|sent", "sameBodies|+2" });
    story("a send that reaches nothing fails",
        { "deadBackend", "send|local|lost", "expect|local|Ann|lost|failed" });
    // The same instant may come spelled in another zone.
    story("a second inbox with overlapping lines",
        { "inbox|global,Cy,a,2024-03-02T14:05:09Z;global,Cy,b,2024-03-02T14:05:10Z",
            "push|global|Di|c|2024-03-02T14:06:00+01:00",
            "inbox|global,Cy,b,2024-03-02T14:05:10Z;global,Di,c,2024-03-02T13:06:00Z;"
            "global,Cy,d,2024-03-02T14:07:00Z",
            "expect|global|Cy|a|sent;global|Cy|b|sent;global|Di|c|sent;global|Cy|d|sent" });
    story("a line that really repeats later",
        { "inbox|global,Cy,brb,2024-03-02T14:05:09Z",
            "inbox|global,Cy,brb,2024-03-02T14:05:09Z;global,Cy,brb,2024-03-02T15:00:00Z",
            "push|global|Cy|brb|2024-03-02T16:00:00Z",
            "expect|global|Cy|brb|sent;global|Cy|brb|sent;global|Cy|brb|sent" });
    story("an echo the server never returns stays",
        { "send|local|hello?", "later|31000", "push|local|Ann|hello?|now",
            "expect|local|Ann|hello?|sent;local|Ann|hello?|sent" });
    story("the inbox brings back an own line",
        { "send|local|back", "inbox|local,Ann,back,now", "expect|local|Ann|back|sent" });
    // The send reply names the line, so the inbox knows it long after.
    story("the inbox after a reconnect knows a confirmed line",
        { "replyLine|named|2024-03-02T14:05:09Z", "send|local|named", "expect|local|Ann|named|sent",
            "later|600000", "inbox|local,Ann,named,2024-03-02T14:05:09Z",
            "expect|local|Ann|named|sent" });
    // Judged by the server's own times: written before the newest line the
    // server had sent us when we sent ours, it is an earlier line.
    story("an old line with the same words is not the echo",
        { "inbox|global,Cy,a,2024-03-02T12:00:00Z;global,Cy,b,2024-03-02T14:00:00Z",
            "send|local|hi", "later|60000",
            "inbox|global,Cy,a,2024-03-02T12:00:00Z;local,Ann,hi,2024-03-02T13:00:00Z;"
            "global,Cy,b,2024-03-02T14:00:00Z",
            "expect|global|Cy|a|sent;global|Cy|b|sent;local|Ann|hi|sent;local|Ann|hi|sent",
            "inbox|local,Ann,hi,2024-03-02T14:00:05Z",
            "expect|global|Cy|a|sent;global|Cy|b|sent;local|Ann|hi|sent;local|Ann|hi|sent" });
    // The history drops its oldest rows; a failed line is found and sent
    // again by what it is, not where it was.
    story("retry and matching after the oldest rows left",
        { "flood|995", "reply|503", "send|server|help", "expect|server|Ann|help|failed", "flood|20",
            "reply|201", "retry|server|help", "push|server|Ann|help|now",
            "expect|server|Ann|help|sent", "reply|500", "send|server|again",
            "expect|server|Ann|help|sent;server|Ann|again|failed", "tracked|1", "flood|1000",
            "expect|", "tracked|0" });

    // The player's own line shows once by every road, however far the
    // server's clock is from ours.
    const QList<QPair<const char *, qint64>> offsets {
        { "server 2 years behind", -2 * 365 * 86400 },
        { "server 10 min behind", -600 },
        { "same clock", 0 },
        { "server 10 min ahead", 600 },
    };
    // Fixed when the table is made: a listing names its lines by these.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto serverTime
        = [&now](qint64 offset) { return now.addSecs(offset).toString(Qt::ISODate); };
    for (const auto &[clock, offset] : offsets) {
        const QString at = serverTime(offset);
        const QString before = serverTime(offset - 60);
        const auto row = [&](const char *road, QStringList steps) {
            story(QStringLiteral("%1, %2").arg(QLatin1String(clock), QLatin1String(road)), steps);
        };
        row("push before the send reply",
            { "hold", "send|local|hi", "push|local|Ann|hi|" + at, "expect|local|Ann|hi|sent",
                "release", "expect|local|Ann|hi|sent", "tracked|0" });
        row("push after the send reply",
            { "send|local|hi", "expect|local|Ann|hi|sent", "later|29000", "push|local|Ann|hi|" + at,
                "expect|local|Ann|hi|sent", "tracked|0" });
        // The link went down before the push; the inbox of the new link
        // lists the line among others.
        row("inbox after a reconnect",
            { "inbox|global,Cy,before," + before, "send|local|hi", "later|90000",
                "inbox|global,Cy,before," + before + ";local,Ann,hi," + at + ";global,Cy,after,"
                    + serverTime(offset + 5),
                "expect|global|Cy|before|sent;local|Ann|hi|sent;global|Cy|after|sent" });
        row("push, then the inbox after a reconnect",
            { "send|local|hi", "push|local|Ann|hi|" + at, "later|90000",
                "inbox|local,Ann,hi," + at + ";global,Cy,after," + serverTime(offset + 5),
                "expect|local|Ann|hi|sent;global|Cy|after|sent" });
        row("the server pushes it back 50 times",
            { "send|local|hi", "repeat|50|push|local|Ann|hi|" + at, "expect|local|Ann|hi|sent",
                "later|90000", "inbox|local,Ann,hi," + at, "expect|local|Ann|hi|sent" });
        // With the history full, the lines it let go of are not brought
        // back by the next inbox.
        row("inbox at the history's limit",
            { "inboxFlood|1000|" + before, "send|local|o1", "push|local|Ann|o1|" + at,
                "push|global|Cy|c1|" + at, "send|local|o2", "send|local|o3",
                "repeat|3|push|global|Cy|c2|" + at, "push|global|Cy|c3|" + at, "later|90000",
                "inboxFlood|1000|" + before,
                "expect|local|Ann|o1|sent;global|Cy|c1|sent;local|Ann|o2|sent;"
                "local|Ann|o3|sent;global|Cy|c2|sent;global|Cy|c3|sent",
                "count|1000",
                "tail|global|Flood|999|sent;local|Ann|o1|sent;global|Cy|c1|sent;"
                "local|Ann|o2|sent;local|Ann|o3|sent;global|Cy|c2|sent;global|Cy|c3|sent" });
    }
}

void TestChatService::eachLineOnce()
{
    QFETCH(QStringList, steps);
    logIn();
    setCharacter(7, QStringLiteral("Ann"));
    for (const QString &step : steps) {
        runStep(step);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("at step ") + step));
    }
}

QTEST_MAIN(TestChatService)
#include "tst_chatservice.moc"
