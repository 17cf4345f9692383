#include "clientbackend.h"
#include "devworldprocess.h"
#include "minimapimageprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

// The real window and pages, driven by a player's clicks and keys, against a
// local world started for the test.
class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *world = new DevWorldProcess(engine);
        if (!world->start())
            qFatal("tavra-devworld did not start: %s", qPrintable(world->errorString()));
        // The build's data directory lies beside the test directory.
        auto *backend = new ClientBackend(QDir(DevWorldProcess::dataDir()).filePath(
                                              QStringLiteral("../src")),
                                          engine);
        backend->setDevelopmentMode(true);
        backend->setBackendUrl(world->backendUrl());
        backend->setGamePort(world->gamePort());
        engine->rootContext()->setContextProperty(QStringLiteral("client"), backend);
        engine->addImageProvider(QStringLiteral("minimap"),
                                 new MinimapImageProvider(backend->minimapStore()));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(endtoend, Setup)

#include "tst_quick_endtoend.moc"
