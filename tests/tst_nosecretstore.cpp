// Remembered credentials on a machine where no secret store answers: the
// e-mail is still remembered, the password is not, and one warning says so.
// main() points D-Bus at a dead address before anything can connect.

#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "httptestserver.h"
#include "logcapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper bound for the polled warning count: the secret store is tried after the call returns, so
// the count is waited for with QTRY instead of being read once.
constexpr int kStoreTimeoutMs = 10000;
const QString kWarningPrefix = QStringLiteral("ClientBackend:");

// Keeps only warnings that begin with kWarningPrefix, so warnings from any other source never
// change the counts the tests compare.
QStringList backendWarnings(const LogCapture &log)
{
    QStringList result;
    const QStringList warnings = log.texts(QtWarningMsg);
    for (const QString &line : warnings) {
        if (line.startsWith(kWarningPrefix))
            result.append(line);
    }
    return result;
}

} // namespace

class TestNoSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginRemembersOnlyTheEmail();
    void rememberedEmailWithoutPassword();
    void plainTextPasswordDropped();

private:
    std::unique_ptr<ClientBackend> makeBackend() const { return m_sandbox->makeBackend(); }
    static QString storedValue(const QString &key)
    {
        // Every key lives under the tavra/ group; a missing key comes back as an empty string.
        return QSettings().value(QStringLiteral("tavra/") + key).toString();
    }
    static bool storedContains(const QString &key)
    {
        return QSettings().contains(QStringLiteral("tavra/") + key);
    }
    static QByteArray settingsFileBytes()
    {
        // The raw settings file is searched, not just the known keys, so a password kept under any
        // other key would still be found; a file that cannot be opened yields no bytes.
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<BackendSandbox> m_sandbox;
};

void TestNoSecretStore::initTestCase() { BackendSandbox::prepareApplication(); }

void TestNoSecretStore::init()
{
    // A new sandbox for every test function; QVERIFY fails the test at once if it could not be set
    // up, and cleanup() drops it afterwards.
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());
}

void TestNoSecretStore::cleanup() { m_sandbox.reset(); }

void TestNoSecretStore::loginRemembersOnlyTheEmail()
{
    HttpTestServer server;
    QVERIFY(server.listen());
    server.setResponse("/api/auth/login", 200, "OK", R"({"access_token":"tok-secret-2"})");
    server.setResponse("/api/characters", 200, "OK", R"([{"id":3,"name":"Ana","world_id":1}])");
    LogCapture log;

    const auto backend = makeBackend();
    backend->setBackendUrl(server.baseUrl());
    backend->setSaveCredentials(true);
    QSignalSpy succeeded(backend.get(), &ClientBackend::loginSucceeded);
    QSignalSpy saved(backend.get(), &ClientBackend::savedCredentialsChanged);
    // The e-mail is passed with spaces around it; the saved e-mail compared below has none, so the
    // backend trims it.
    backend->login(QStringLiteral(" nostore@example.org "), QStringLiteral("hunter2-secret"));
    QVERIFY(succeeded.wait());
    // Nothing else changes: the login and the characters go through.
    QCOMPARE(backend->characters()->rowCount(), 1);
    // Exactly one change signal, for the remembered e-mail, although the password went nowhere.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(backend->savedEmail(), QStringLiteral("nostore@example.org"));

    // The failed write to the secret store yields exactly one backend warning, which may appear
    // some time after the login has already succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(backendWarnings(log).size(), 1, kStoreTimeoutMs);
    QCOMPARE(storedValue(QStringLiteral("saveCredentials")), QStringLiteral("true"));
    QCOMPARE(storedValue(QStringLiteral("savedEmail")), QStringLiteral("nostore@example.org"));
    QVERIFY(!storedContains(QStringLiteral("savedPassword")));
    QVERIFY(!settingsFileBytes().contains("hunter2"));

    // A second saving login reports nothing new.
    backend->login(QStringLiteral("nostore@example.org"), QStringLiteral("hunter2-secret"));
    QVERIFY(succeeded.wait());
    QCOMPARE(backendWarnings(log).size(), 1);
    // Every captured line, at any level, is checked for a piece of the password and of the access
    // token.
    for (const LogCapture::Line &line : log.lines()) {
        QVERIFY2(!line.text.contains(QLatin1String("hunter2")), qPrintable(line.text));
        QVERIFY2(!line.text.contains(QLatin1String("tok-secret")), qPrintable(line.text));
    }
}

void TestNoSecretStore::rememberedEmailWithoutPassword()
{
    {
        // Seeded in its own scope so this QSettings is destroyed, and its values written out,
        // before the backend reads them.
        QSettings settings;
        settings.setValue(QStringLiteral("tavra/saveCredentials"), true);
        settings.setValue(QStringLiteral("tavra/savedEmail"), QStringLiteral("back@example.org"));
    }
    LogCapture log;
    const auto backend = makeBackend();
    QSignalSpy saved(backend.get(), &ClientBackend::savedCredentialsChanged);
    // Both come straight from the settings, before the secret store has answered.
    QCOMPARE(backend->saveCredentials(), true);
    QCOMPARE(backend->savedEmail(), QStringLiteral("back@example.org"));

    // The failed read is the one warning; no password ever arrives.
    QTRY_COMPARE_WITH_TIMEOUT(backendWarnings(log).size(), 1, kStoreTimeoutMs);
    // No savedCredentialsChanged: with no password arriving, nothing the backend exposes changes.
    QCOMPARE(saved.count(), 0);
    QCOMPARE(backend->savedPassword(), QString());
    QCOMPARE(storedValue(QStringLiteral("savedEmail")), QStringLiteral("back@example.org"));

    // Switching saving off still forgets the e-mail.
    backend->setSaveCredentials(false);
    QVERIFY(!storedContains(QStringLiteral("savedEmail")));
    // The flag key stays, now stored as false, while the e-mail key is removed.
    QCOMPARE(storedValue(QStringLiteral("saveCredentials")), QStringLiteral("false"));
}

void TestNoSecretStore::plainTextPasswordDropped()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("tavra/saveCredentials"), true);
        settings.setValue(QStringLiteral("tavra/savedEmail"), QStringLiteral("old@example.org"));
        // A password in the settings file itself, as older builds kept it.
        settings.setValue(QStringLiteral("tavra/savedPassword"), QStringLiteral("plain-old-pw"));
    }
    LogCapture log;
    const auto backend = makeBackend();
    // Out of the plain-text file even though it has nowhere safe to go.
    QVERIFY(!storedContains(QStringLiteral("savedPassword")));
    QVERIFY(!settingsFileBytes().contains("plain-old-pw"));
    QCOMPARE(backend->savedEmail(), QStringLiteral("old@example.org"));
    // The one warning comes from the attempt to reach a secret store, which cannot succeed on this
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(backendWarnings(log).size(), 1, kStoreTimeoutMs);
    for (const LogCapture::Line &line : log.lines())
        QVERIFY2(!line.text.contains(QLatin1String("plain-old-pw")), qPrintable(line.text));

    // A second backend over the same settings still has the e-mail, but the dropped password comes
    // back from nowhere.
    const auto next = makeBackend();
    QCOMPARE(next->savedEmail(), QStringLiteral("old@example.org"));
    QCOMPARE(next->savedPassword(), QString());
}

int main(int argc, char *argv[])
{
    // No session bus answers here, so no secret store can either.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavra-test-bus");
    QCoreApplication app(argc, argv);
    TestNoSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nosecretstore.moc"
