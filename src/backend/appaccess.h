#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ClientBackend;
class QQmlEngine;
class QJSEngine;

// QML reaches the backend as `App.client`. The backend itself is published
// as the context property `client`, which QML tooling cannot see; reading it
// here, once, keeps every page free of unqualified lookups.
class AppAccess : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("clientbackend.h")
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(ClientBackend *client READ client CONSTANT)

public:
    explicit AppAccess(QQmlEngine *engine);
    static AppAccess *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    ClientBackend *client() const;

private:
    QPointer<QQmlEngine> m_engine;
};
