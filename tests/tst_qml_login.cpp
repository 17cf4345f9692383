// Runs tests/qml/tst_LoginPage.qml. Every test gets a login page from the
// resources, a fresh real ClientBackend published as the root context's
// `client` (where App.client finds it), a fresh settings location and a
// loopback web backend, all through `fixture`.

#include "account/secretstore.h"
#include "backend/clientapplication.h"
#include "backend/clientbackend.h"
#include "httptestserver.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

#include <memory>

class LoginFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(ClientBackend *client READ client NOTIFY clientChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY clientChanged)

public:
    explicit LoginFixture(QQmlEngine *engine)
        : QObject(engine)
        , m_engine(engine)
    {
    }
    // The engine is going away: its context is no longer read.
    ~LoginFixture() override { delete m_page; }

    ClientBackend *client() const { return m_backend.get(); }
    QString serverUrl() const { return m_server ? m_server->baseUrl() : QString(); }

    // A clean slate: no page, an empty settings location, a new web backend.
    Q_INVOKABLE bool reset()
    {
        destroyPage();
        m_settingsDir = std::make_unique<QTemporaryDir>();
        m_appDir = std::make_unique<QTemporaryDir>();
        if (!m_settingsDir->isValid() || !m_appDir->isValid())
            return false;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
        m_server = std::make_unique<HttpTestServer>();
        if (!m_server->listen())
            return false;
        emit clientChanged();
        return true;
    }

    // Starts a backend (reading the settings as they are now) and creates the
    // login page for it inside `parent`, the way the window holds it.
    Q_INVOKABLE QQuickItem *createPage(QQuickItem *parent, bool developmentMode)
    {
        destroyPage();
        m_backend = std::make_unique<ClientBackend>(m_appDir->path(), nullptr);
        if (developmentMode)
            m_backend->setDevelopmentMode(true);
        else
            m_backend->setBackendUrl(m_server->baseUrl());
        emit clientChanged();

        m_engine->rootContext()->setContextProperty(QStringLiteral("client"), m_backend.get());
        QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qml/LoginPage.qml")));
        QObject *object = component.beginCreate(m_engine->rootContext());
        auto *page = qobject_cast<QQuickItem *>(object);
        if (!page) {
            qWarning() << "LoginPage.qml:" << component.errors();
            delete object;
            return nullptr;
        }
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        page->setParentItem(parent);
        page->setSize(QSizeF(640, 560));
        component.completeCreate();
        m_page = page;
        return page;
    }

    // What an earlier session left in the settings store; a non-empty
    // password is the plain-text form of older builds.
    Q_INVOKABLE void remember(const QString &email, const QString &plainPassword)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("tavra/saveCredentials"), true);
        settings.setValue(QStringLiteral("tavra/savedEmail"), email);
        if (!plainPassword.isEmpty())
            settings.setValue(QStringLiteral("tavra/savedPassword"), plainPassword);
    }

    // Puts a password into the real secret store and waits until it is there.
    Q_INVOKABLE bool storePassword(const QString &email, const QString &password)
    {
        QKeychain::WritePasswordJob job(QString::fromLatin1(SecretStore::kServiceName));
        job.setAutoDelete(false);
        job.setKey(email);
        job.setTextData(password);
        QSignalSpy finished(&job, &QKeychain::Job::finished);
        job.start();
        return finished.wait(10000) && job.error() == QKeychain::NoError;
    }

    // Keys of their own keep tests apart in the one keyring.
    Q_INVOKABLE QString uniqueEmail() const
    {
        return QStringLiteral("page-%1@example.org")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    Q_INVOKABLE void respond(
        const QString &path, int status, const QString &reason, const QString &body)
    {
        m_server->setResponse(path.toUtf8(), status, reason.toUtf8(), body.toUtf8());
    }
    Q_INVOKABLE void hold(const QString &path) { m_server->hold(path.toUtf8()); }
    Q_INVOKABLE void release(const QString &path) { m_server->release(path.toUtf8()); }
    Q_INVOKABLE int requestCount(const QString &path) const
    {
        return int(m_server->requestsFor(path.toUtf8()).size());
    }
    Q_INVOKABLE QString requestBody(const QString &path, int index) const
    {
        return QString::fromUtf8(m_server->requestsFor(path.toUtf8()).value(index).body);
    }

signals:
    void clientChanged();

private:
    void destroyPage()
    {
        delete m_page;
        // Nothing may find the backend in the context once it is gone.
        if (m_backend)
            m_engine->rootContext()->setContextProperty(QStringLiteral("client"), nullptr);
        m_backend.reset();
    }

    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<ClientBackend> m_backend;
    QPointer<QQuickItem> m_page;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        ClientApplication::setUp();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(
            QStringLiteral("fixture"), new LoginFixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(login, Setup)

#include "tst_qml_login.moc"
