#include "clientbackend.h"
#include "minimapimageprovider.h"
#include "quickharness.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQuickTest>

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
        // A fresh backend and fresh peers for every test file.
        auto *harness = new QuickHarness(engine);
        if (!harness->setUp())
            qFatal("quick test harness could not start its peers");
        engine->rootContext()->setContextProperty(QStringLiteral("client"), harness->backend());
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness);
        engine->addImageProvider(QStringLiteral("minimap"),
                                 new MinimapImageProvider(harness->backend()->minimapStore()));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(game, Setup)

#include "tst_quick_game.moc"
