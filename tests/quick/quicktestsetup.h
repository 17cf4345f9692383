#pragma once

#include "backend/clientapplication.h"

#include <QObject>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tavra_ClientPlugin)

// What every page test needs before its engine: the application's identity,
// style and font, as the client sets them. ClientApplication::publishBackend()
// then puts a backend where the pages look.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        ClientApplication::setUp();
    }
};
