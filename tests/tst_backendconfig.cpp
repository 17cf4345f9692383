// The backend's configuration surface: setters and their signals, the
// development switch, and the remembered credentials with the real secret
// store (run inside a D-Bus session with an unlocked keyring).

#include "account/secretstore.h"
#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "signalrecorder.h"

#include <qt6keychain/keychain.h>

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

// Upper bound for each wait on the keyring, whose jobs answer asynchronously over the session bus.
constexpr int kKeychainTimeoutMs = 10000;
// Settings group the backend uses; readSettings() sees its keys with this prefix.
const QString kGroup = QStringLiteral("tavra");

// The error starts as OtherError, so a read that timed out can be told apart from NoError and from
// EntryNotFound.
struct KeychainEntry {
    QKeychain::Error error = QKeychain::OtherError;
    QString password;
};

// Runs a read job on the stack and blocks in an event loop until it finishes; auto-delete is off
// because the stack owns the job.
KeychainEntry readKeychain(const QString &key)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(SecretStore::kServiceName));
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    // A timeout returns the default entry: error OtherError and no password.
    if (!finished.wait(kKeychainTimeoutMs))
        return {};
    return { job.error(), job.textData() };
}

// True only when the job finished in time and without error.
bool writeKeychain(const QString &key, const QString &password)
{
    QKeychain::WritePasswordJob job(QString::fromLatin1(SecretStore::kServiceName));
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(password);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(kKeychainTimeoutMs) && job.error() == QKeychain::NoError;
}

// Each test keeps its passwords under its own keys, so nothing carries over
// between tests sharing the one keyring.
QString uniqueEmail()
{
    return QStringLiteral("player-%1@example.org")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

class TestBackendConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialValues();
    void backendUrl_data();
    void backendUrl();
    void gameHostAndPort();
    void developmentModeSwitching();
    void frameUpdatesNotHeldUnlessUserSaysSo_data();
    void frameUpdatesNotHeldUnlessUserSaysSo();

    void settingsReadAtStart_data();
    void settingsReadAtStart();
    void switchingSavingOff();
    void switchingSavingOnWritesNothing();
    void savingKeepsPasswordInSecretStoreOnly();
    void plainTextPasswordMovedToSecretStore();
    void backendDestroyedWhileStoreBusy();

private:
    // Backends come from the sandbox, which init() replaces before every test function and every
    // data row.
    std::unique_ptr<ClientBackend> makeBackend() const { return m_sandbox->makeBackend(); }
    static void writeSettings(const QVariantMap &values);
    using Stored = QMap<QString, QString>;
    static Stored readSettings();
    static QByteArray settingsFileBytes();

    std::unique_ptr<BackendSandbox> m_sandbox;
};

void TestBackendConfig::initTestCase() { BackendSandbox::prepareApplication(); }

void TestBackendConfig::init()
{
    m_sandbox = std::make_unique<BackendSandbox>();
    // A sandbox that fails to set up stops the test here.
    QVERIFY(m_sandbox->isValid());
}

void TestBackendConfig::cleanup() { m_sandbox.reset(); }

// Keys go under kGroup, so "saveCredentials" lands in the file as "tavra/saveCredentials".
void TestBackendConfig::writeSettings(const QVariantMap &values)
{
    QSettings settings;
    settings.beginGroup(kGroup);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
}

// Every stored key with its value as text, as the file holds it.
TestBackendConfig::Stored TestBackendConfig::readSettings()
{
    QSettings settings;
    Stored values;
    // allKeys() keeps the group prefix, and toString() turns a stored bool into "true" or "false".
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        values.insert(key, settings.value(key).toString());
    return values;
}

QByteArray TestBackendConfig::settingsFileBytes()
{
    // Reads the raw file, so a password stored under any key is caught; the result is empty when
    // nothing has been written yet.
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestBackendConfig::initialValues()
{
    const auto backend = makeBackend();
    QCOMPARE(backend->developmentMode(), false);
    // The production endpoints come from build-time macros.
    QCOMPARE(backend->backendUrl(), QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL));
    QCOMPARE(backend->gameHost(), QStringLiteral(TAVRA_PRODUCTION_GAME_HOST));
    QCOMPARE(backend->gamePort(), 4112);
    QCOMPARE(backend->saveCredentials(), false);
    QCOMPARE(backend->savedEmail(), QString());
    QCOMPARE(backend->savedPassword(), QString());
    QCOMPARE(backend->loginInProgress(), false);
    QCOMPARE(backend->loginError(), QString());
    QCOMPARE(backend->connectingToGame(), false);
    QCOMPARE(backend->gameError(), QString());
    QCOMPARE(backend->stepDurationMs(), 220);
    QCOMPARE(backend->accessToken(), QString());
    QCOMPARE(backend->gameConnection(), nullptr);

    // The models belong to the backend and never change.
    const QList<QObject *> models { backend->characters(), backend->gameCharacter(),
        backend->mapChunk(), backend->otherPlayers(), backend->chatMessages(),
        backend->networkManager() };
    for (QObject *model : models) {
        QVERIFY(model);
        // Each model is owned through the QObject tree, so it lives and dies with its backend.
        QCOMPARE(model->parent(), backend.get());
    }
    // Reaching the model by property name, as QML does, gives the same object.
    QCOMPARE(backend->property("characters").value<QObject *>(), backend->characters());

    // Nothing was stored by merely starting.
    QCOMPARE(readSettings(), Stored());
}

// Each row gives what is written, what backendUrl() then holds, and how many backendUrlChanged
// signals follow. Blanks are trimmed and one trailing slash is dropped, so " / " ends empty; rows
// that normalise to the current production URL emit nothing.
void TestBackendConfig::backendUrl_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("emissions");

    const QString production = QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL);
    QTest::addRow("blanks and a trailing slash removed")
        << QStringLiteral(" \thttp://example.org:8080/ \n")
        << QStringLiteral("http://example.org:8080") << 1;
    QTest::addRow("two trailing slashes keep one")
        << QStringLiteral("http://example.org//") << QStringLiteral("http://example.org/") << 1;
    QTest::addRow("a path is kept") << QStringLiteral("http://example.org/game/")
                                    << QStringLiteral("http://example.org/game") << 1;
    QTest::addRow("no check of the form")
        << QStringLiteral("not a url") << QStringLiteral("not a url") << 1;
    // Emits once, because the empty string differs from the production default.
    QTest::addRow("empty") << QString() << QString() << 1;
    QTest::addRow("only a slash") << QStringLiteral(" / ") << QString() << 1;
    QTest::addRow("same value") << production << production << 0;
    QTest::addRow("same value with a slash") << production + QLatin1Char('/') << production << 0;
    QTest::addRow("same value with blanks")
        << QLatin1String("  ") + production + QLatin1String("/  ") << production << 0;
}

void TestBackendConfig::backendUrl()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);
    QFETCH(int, emissions);

    const auto backend = makeBackend();
    SignalRecorder recorder(backend.get());
    // Through the property, as the login page writes it.
    QVERIFY(backend->setProperty("backendUrl", input));
    QCOMPARE(backend->backendUrl(), stored);
    QCOMPARE(recorder.names(), QList<QByteArray>(emissions, "backendUrlChanged"));

    // The stored value again, with its slash added back, changes nothing.
    recorder.clear();
    backend->setBackendUrl(stored + QLatin1Char('/'));
    QCOMPARE(backend->backendUrl(), stored);
    QCOMPARE(recorder.names(), QList<QByteArray>());
}

void TestBackendConfig::gameHostAndPort()
{
    const auto backend = makeBackend();
    SignalRecorder recorder(backend.get());

    // The host is stored as given, blanks included.
    QVERIFY(backend->setProperty("gameHost", QStringLiteral(" game.example.org ")));
    QCOMPARE(backend->gameHost(), QStringLiteral(" game.example.org "));
    // Setting the same untrimmed host again emits nothing, hence one signal in all.
    backend->setGameHost(QStringLiteral(" game.example.org "));
    QCOMPARE(recorder.names(), QList<QByteArray> { "gameHostChanged" });

    // Any port is accepted; the page keeps it in range.
    recorder.clear();
    // Starting from 4112: 0, -1 and 70000 each change the port, the first 4112 changes it back,
    // and the last repeats it, giving four signals.
    for (int port : { 0, -1, 70000, 4112, 4112 })
        QVERIFY(backend->setProperty("gamePort", port));
    QCOMPARE(backend->gamePort(), 4112);
    QCOMPARE(recorder.names(), QList<QByteArray>(4, "gamePortChanged"));
}

void TestBackendConfig::developmentModeSwitching()
{
    const QString email = uniqueEmail();
    // Credentials are stored first, to show that the mode switch leaves them alone.
    writeSettings(
        { { QStringLiteral("saveCredentials"), true }, { QStringLiteral("savedEmail"), email } });
    const auto backend = makeBackend();
    backend->setBackendUrl(QStringLiteral("http://typed.example.org"));
    backend->setGameHost(QStringLiteral("typed-host"));
    // Typed endpoints, every one of which the switch replaces.
    backend->setGamePort(5000);

    SignalRecorder recorder(backend.get());
    // The order SignalRecorder sees: the three endpoints, then the mode.
    const QList<QByteArray> allFour { "backendUrlChanged", "gameHostChanged", "gamePortChanged",
        "developmentModeChanged" };
    backend->setDevelopmentMode(true);
    QCOMPARE(recorder.names(), allFour);
    QCOMPARE(backend->developmentMode(), true);
    const QUrl devUrl(backend->backendUrl());
    QCOMPARE(devUrl.scheme(), QStringLiteral("http"));
    QVERIFY2(isLoopbackHost(devUrl.host()), qPrintable(backend->backendUrl()));
    // The development backend is plain HTTP on port 8000, with no path and no trailing slash.
    QCOMPARE(devUrl.port(), 8000);
    QCOMPARE(devUrl.path(), QString());
    QVERIFY(!backend->backendUrl().endsWith(QLatin1Char('/')));
    QVERIFY2(isLoopbackHost(backend->gameHost()), qPrintable(backend->gameHost()));
    QCOMPARE(backend->gamePort(), 4112);
    // Only the endpoints change.
    QCOMPARE(backend->saveCredentials(), true);
    QCOMPARE(backend->savedEmail(), email);

    recorder.clear();
    // Already in development mode, so no signal at all.
    backend->setDevelopmentMode(true);
    QCOMPARE(recorder.names(), QList<QByteArray>());

    // Back to production: every signal again, the port too although it is
    // already 4112.
    backend->setBackendUrl(QStringLiteral("http://127.0.0.1:9"));
    // Cleared after the URL change, so only the switch's own signals are counted.
    recorder.clear();
    backend->setDevelopmentMode(false);
    QCOMPARE(recorder.names(), allFour);
    QCOMPARE(backend->developmentMode(), false);
    QCOMPARE(backend->backendUrl(), QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL));
    QCOMPARE(backend->gameHost(), QStringLiteral(TAVRA_PRODUCTION_GAME_HOST));
    QCOMPARE(backend->gamePort(), 4112);
}

// Rows for QT_QPA_UPDATE_IDLE_TIME: prepareProcess() puts "0" there when it is unset and leaves
// any value the user set, the empty one included.
void TestBackendConfig::frameUpdatesNotHeldUnlessUserSaysSo_data()
{
    QTest::addColumn<bool>("userSet");
    QTest::addColumn<QByteArray>("userValue");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("not set: no wait") << false << QByteArray() << QByteArray("0");
    QTest::addRow("the user's value stands") << true << QByteArray("12") << QByteArray("12");
    QTest::addRow("set empty: still the user's") << true << QByteArray() << QByteArray();
}

void TestBackendConfig::frameUpdatesNotHeldUnlessUserSaysSo()
{
    QFETCH(bool, userSet);
    QFETCH(QByteArray, userValue);
    QFETCH(QByteArray, expected);

    // The variable is process-wide, so its old state is put back before any check; a failing
    // QVERIFY returns at once and would leave the change to the next tests.
    const char *name = "QT_QPA_UPDATE_IDLE_TIME";
    const bool hadValue = qEnvironmentVariableIsSet(name);
    const QByteArray oldValue = qgetenv(name);
    if (userSet)
        qputenv(name, userValue);
    else
        qunsetenv(name);
    ClientApplication::prepareProcess();
    const bool isSet = qEnvironmentVariableIsSet(name);
    const QByteArray value = qgetenv(name);
    if (hadValue)
        qputenv(name, oldValue);
    else
        qunsetenv(name);
    // Even the empty row counts as set, so the variable is present in every row.
    QVERIFY(isSet);
    QCOMPARE(value, expected);
}

// Only saveCredentials and savedEmail are read; a stored backendUrl is not.
void TestBackendConfig::settingsReadAtStart_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("saveCredentials");
    QTest::addColumn<QString>("savedEmail");

    QTest::addRow("nothing stored") << QVariantMap() << false << QString();
    QTest::addRow("saving on") << QVariantMap { { QStringLiteral("saveCredentials"), true },
        { QStringLiteral("savedEmail"), QStringLiteral("a@example.org") } }
                               << true << QStringLiteral("a@example.org");
    // The e-mail is read whatever the flag says.
    QTest::addRow("saving off, e-mail left")
        << QVariantMap { { QStringLiteral("saveCredentials"), false },
               { QStringLiteral("savedEmail"), QStringLiteral("b@example.org") } }
        << false << QStringLiteral("b@example.org");
    QTest::addRow("other keys ignored")
        << QVariantMap { { QStringLiteral("backendUrl"), QStringLiteral("http://x") } } << false
        << QString();
}

void TestBackendConfig::settingsReadAtStart()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, saveCredentials);
    QFETCH(QString, savedEmail);

    // Written before the backend exists, because the backend reads the settings when it is made.
    writeSettings(stored);
    const auto backend = makeBackend();
    QCOMPARE(backend->saveCredentials(), saveCredentials);
    QCOMPARE(backend->savedEmail(), savedEmail);
    QCOMPARE(backend->backendUrl(), QStringLiteral(TAVRA_PRODUCTION_BACKEND_URL));
}

void TestBackendConfig::switchingSavingOff()
{
    const QString email = uniqueEmail();
    // The password goes straight into the keyring under the e-mail, while the settings say saving
    // is on.
    QVERIFY(writeKeychain(email, QStringLiteral("kept-in-keyring")));
    writeSettings(
        { { QStringLiteral("saveCredentials"), true }, { QStringLiteral("savedEmail"), email } });

    const auto backend = makeBackend();
    QSignalSpy passwordArrived(backend.get(), &ClientBackend::savedCredentialsChanged);
    // The password is not there at construction; it arrives with savedCredentialsChanged once the
    // keyring answers.
    QVERIFY(passwordArrived.wait(kKeychainTimeoutMs));
    QCOMPARE(backend->savedPassword(), QStringLiteral("kept-in-keyring"));

    SignalRecorder recorder(backend.get());
    QVERIFY(backend->setProperty("saveCredentials", false));
    QCOMPARE(recorder.names(), QList<QByteArray> { "saveCredentialsChanged" });
    QCOMPARE(backend->saveCredentials(), false);
    // Forgotten in the stores at once, still known for this session.
    QCOMPARE(backend->savedEmail(), email);
    QCOMPARE(backend->savedPassword(), QStringLiteral("kept-in-keyring"));
    const QString prefix = kGroup + QLatin1Char('/');
    // Only the flag, now false, is left: savedEmail has gone from the file.
    QCOMPARE(readSettings(),
        (Stored { { prefix + QStringLiteral("saveCredentials"), QStringLiteral("false") } }));
    // The keyring entry is removed asynchronously, so the read is retried until it reports
    // EntryNotFound.
    QTRY_COMPARE_WITH_TIMEOUT(
        readKeychain(email).error, QKeychain::EntryNotFound, kKeychainTimeoutMs);

    recorder.clear();
    backend->setSaveCredentials(false);
    QCOMPARE(recorder.names(), QList<QByteArray>());

    // A new backend finds neither the e-mail nor the password.
    const auto next = makeBackend();
    QCOMPARE(next->saveCredentials(), false);
    QCOMPARE(next->savedEmail(), QString());
    QCOMPARE(next->savedPassword(), QString());
}

void TestBackendConfig::switchingSavingOnWritesNothing()
{
    writeSettings({ { QStringLiteral("saveCredentials"), false } });
    // Snapshot of the settings, compared again after the backend is gone.
    const Stored before = readSettings();

    {
        const auto backend = makeBackend();
        SignalRecorder recorder(backend.get());
        backend->setSaveCredentials(true);
        QCOMPARE(recorder.names(), QList<QByteArray> { "saveCredentialsChanged" });
        QCOMPARE(backend->saveCredentials(), true);
        // Setting it again emits no second signal.
        backend->setSaveCredentials(true);
        QCOMPARE(recorder.names(), QList<QByteArray> { "saveCredentialsChanged" });
    }

    // Quit before any login: the next start finds the box unticked again.
    QCOMPARE(readSettings(), before);
    QCOMPARE(makeBackend()->saveCredentials(), false);
}

void TestBackendConfig::savingKeepsPasswordInSecretStoreOnly()
{
    HttpTestServer server;
    QVERIFY(server.listen());
    // Canned answers for the login and for the character list.
    server.setResponse("/api/auth/login", 200, "OK", R"({"access_token":"tok-secret-1"})");
    server.setResponse("/api/characters", 200, "OK", "[]");
    // Installed before the backend exists, so every message from the login on is kept for the
    // check at the end.
    LogCapture log;

    const QString email = uniqueEmail();
    // Spaces and a non-ASCII letter, to show the password comes back from the keyring unchanged.
    const QString password = QStringLiteral("correct-horse \u00fc 42");
    {
        const auto backend = makeBackend();
        backend->setBackendUrl(server.baseUrl());
        backend->setSaveCredentials(true);
        SignalRecorder recorder(backend.get());
        QSignalSpy succeeded(backend.get(), &ClientBackend::loginSucceeded);
        // The e-mail is given with blanks; savedEmail() is compared with it trimmed.
        backend->login(QStringLiteral("  ") + email + QStringLiteral(" "), password);
        QVERIFY(succeeded.wait());
        // Exactly one savedCredentialsChanged for the login.
        QCOMPARE(recorder.names().count("savedCredentialsChanged"), 1);
        QCOMPARE(backend->savedEmail(), email);
        QCOMPARE(backend->savedPassword(), password);
        // The keyring write finishes after the login, so the read is retried.
        QTRY_COMPARE_WITH_TIMEOUT(readKeychain(email).password, password, kKeychainTimeoutMs);
    }

    const QString prefix = kGroup + QLatin1Char('/');
    QCOMPARE(readSettings(),
        (Stored { { prefix + QStringLiteral("saveCredentials"), QStringLiteral("true") },
            { prefix + QStringLiteral("savedEmail"), email } }));
    // Checked in the raw bytes too, beyond the keys that readSettings() lists.
    QVERIFY(!settingsFileBytes().contains("correct-horse"));

    // The next start has the e-mail at once and the password when the
    // secret store answers.
    const auto next = makeBackend();
    QCOMPARE(next->saveCredentials(), true);
    QCOMPARE(next->savedEmail(), email);
    // The spy is made after the backend because the password arrives later, as one signal.
    QSignalSpy passwordArrived(next.get(), &ClientBackend::savedCredentialsChanged);
    QTRY_COMPARE_WITH_TIMEOUT(passwordArrived.count(), 1, kKeychainTimeoutMs);
    QCOMPARE(next->savedPassword(), password);
    // Another round trip through the keyring: still only the one signal.
    QCOMPARE(readKeychain(email).password, password);
    QCOMPARE(passwordArrived.count(), 1);

    // No log line may hold the password or the access token.
    for (const LogCapture::Line &line : log.lines()) {
        QVERIFY2(!line.text.contains(QLatin1String("correct-horse")), qPrintable(line.text));
        QVERIFY2(!line.text.contains(QLatin1String("tok-secret")), qPrintable(line.text));
    }
}

void TestBackendConfig::plainTextPasswordMovedToSecretStore()
{
    const QString email = uniqueEmail();
    // A password in plain text in the settings, beside the e-mail.
    writeSettings(
        { { QStringLiteral("saveCredentials"), true }, { QStringLiteral("savedEmail"), email },
            { QStringLiteral("savedPassword"), QStringLiteral("legacy-plain-pw") } });
    // Makes sure the plain text really is in the file before the backend starts.
    QVERIFY(settingsFileBytes().contains("legacy-plain-pw"));

    {
        const auto backend = makeBackend();
        // Still usable in this session, but gone from the file at once.
        QCOMPARE(backend->savedPassword(), QStringLiteral("legacy-plain-pw"));
        QCOMPARE(backend->savedEmail(), email);
        QCOMPARE(backend->saveCredentials(), true);
        // The file is rewritten during construction, before any keyring answer.
        QVERIFY(!settingsFileBytes().contains("legacy-plain-pw"));
        QTRY_COMPARE_WITH_TIMEOUT(
            readKeychain(email).password, QStringLiteral("legacy-plain-pw"), kKeychainTimeoutMs);
    }

    const QString prefix = kGroup + QLatin1Char('/');
    QCOMPARE(readSettings(),
        (Stored { { prefix + QStringLiteral("saveCredentials"), QStringLiteral("true") },
            { prefix + QStringLiteral("savedEmail"), email } }));

    const auto next = makeBackend();
    // This backend can only get the password from the keyring, since the file no longer holds it.
    QSignalSpy passwordArrived(next.get(), &ClientBackend::savedCredentialsChanged);
    QTRY_COMPARE_WITH_TIMEOUT(passwordArrived.count(), 1, kKeychainTimeoutMs);
    QCOMPARE(next->savedPassword(), QStringLiteral("legacy-plain-pw"));
}

void TestBackendConfig::backendDestroyedWhileStoreBusy()
{
    // A read and a write still pending when the backend goes away (the
    // player quits at once) must not call back into freed objects.
    const QString email = uniqueEmail();
    writeSettings(
        { { QStringLiteral("saveCredentials"), true }, { QStringLiteral("savedEmail"), email },
            { QStringLiteral("savedPassword"), QStringLiteral("moved-pw") } });
    // The first backend starts moving "moved-pw" into the keyring and is destroyed at once.
    makeBackend().reset();
    // saveCredentials stays true from above, so the second backend starts a keyring read for a new
    // e-mail and is also destroyed at once.
    writeSettings({ { QStringLiteral("savedEmail"), uniqueEmail() } });
    makeBackend().reset();

    // Answered in order on the one bus connection: once this read is back,
    // the abandoned jobs have been answered too.
    QCOMPARE(readKeychain(email).password, QStringLiteral("moved-pw"));
}

// A QCoreApplication main: the tests need no display.
QTEST_GUILESS_MAIN(TestBackendConfig)
#include "tst_backendconfig.moc"
