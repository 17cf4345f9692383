#pragma once

#include "backendpublisher.h"

#include <QCoreApplication>
#include <QObject>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

// What every page test needs before and around its engine: the application's
// identity and style; publishBackend() puts the backend where the pages look.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tavra-client"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }
};
