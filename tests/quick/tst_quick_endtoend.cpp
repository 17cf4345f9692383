#include "backend/clientbackend.h"
#include "devworldprocess.h"
#include "quicktestsetup.h"

#include <QDir>
#include <QQmlEngine>
#include <QtQuickTest>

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
