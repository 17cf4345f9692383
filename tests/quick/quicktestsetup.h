#pragma once

#include "backend/clientbackend.h"
#include "minimap/minimapimageprovider.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

// What every page test needs before and around its engine: the application's
// identity and style, and the backend published as the application does.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

protected:
    static void publish(QQmlEngine *engine, ClientBackend *backend)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("client"), backend);
        engine->addImageProvider(QStringLiteral("minimap"),
                                 new MinimapImageProvider(backend->minimapStore()));
    }
};
