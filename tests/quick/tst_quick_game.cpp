#include "quickharness.h"
#include "quicktestsetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QuickTestSetup {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Each test function's init() calls harness.reset() for a fresh
        // backend and fresh peers.
        auto *harness = new QuickHarness(engine);
        if (!harness->setUp())
            qFatal("quick test harness could not start its peers");
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(game, Setup)

#include "tst_quick_game.moc"
