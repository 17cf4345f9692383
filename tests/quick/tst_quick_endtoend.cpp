#include "backend/clientbackend.h"
#include "devworldprocess.h"
#include "quicktestsetup.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtQuickTest>

// A second local world that plays a far server (a 200 ms round trip with
// ± 50 ms of jitter on each direction) and logs every step it is asked for,
// so a test can set what the player did against what the world accepted.
// Published to QML as `slowWorld`.
class SlowWorld : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString backendUrl READ backendUrl CONSTANT)
    Q_PROPERTY(int gamePort READ gamePort CONSTANT)

public:
    static constexpr int kLatencyMs = 200;
    static constexpr int kJitterMs = 50;

    explicit SlowWorld(QObject *parent)
        : QObject(parent)
    {
    }

    bool start()
    {
        return m_world.start({ QStringLiteral("--latency-ms"), QString::number(kLatencyMs),
            QStringLiteral("--jitter-ms"), QString::number(kJitterMs),
            QStringLiteral("--log-steps"), QStringLiteral("--no-npcs") });
    }
    QString errorString() const { return m_world.errorString(); }
    QString backendUrl() const { return m_world.backendUrl(); }
    int gamePort() const { return m_world.gamePort(); }

    // How many of the character's steps the world logged as `outcome`
    // ("moved", "queued", "refused: too soon", "refused: blocked").
    Q_INVOKABLE int steps(int characterId, const QString &outcome) const
    {
        const QRegularExpression line(QStringLiteral("character %1 step \\(-?\\d+, -?\\d+\\) %2,")
                                          .arg(characterId)
                                          .arg(QRegularExpression::escape(outcome)));
        return int(m_world.output().count(line));
    }

private:
    DevWorldProcess m_world;
};

// The real window and pages, driven by a player's clicks and keys, against a
// local world started for the test.
class Setup : public QuickTestSetup {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *world = new DevWorldProcess(engine);
        if (!world->start())
            qFatal("tavra-devworld did not start: %s", qPrintable(world->errorString()));
        auto *slowWorld = new SlowWorld(engine);
        if (!slowWorld->start())
            qFatal(
                "the slow tavra-devworld did not start: %s", qPrintable(slowWorld->errorString()));
        engine->rootContext()->setContextProperty(QStringLiteral("slowWorld"), slowWorld);
        // The build's data directory lies beside the test directory.
        auto *backend = new ClientBackend(
            QDir(DevWorldProcess::dataDir()).filePath(QStringLiteral("../src")), engine);
        backend->setDevelopmentMode(true);
        backend->setBackendUrl(world->backendUrl());
        backend->setGamePort(world->gamePort());
        ClientApplication::publishBackend(*engine, *backend);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(endtoend, Setup)

#include "tst_quick_endtoend.moc"
