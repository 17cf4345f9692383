/*
 * Hands QML's App singleton the backend that the engine's root context publishes as client.
 */
#include "appaccess.h"

#include "clientbackend.h"

#include <QQmlContext>
#include <QQmlEngine>

AppAccess::AppAccess(QQmlEngine *engine)
    : m_engine(engine)
{
}

AppAccess *AppAccess::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new AppAccess(qmlEngine);
}

ClientBackend *AppAccess::client() const
{
    // Null once the engine is destroyed, since m_engine is a QPointer.
    if (!m_engine)
        return nullptr;
    return qobject_cast<ClientBackend *>(
        m_engine->rootContext()->contextProperty(QStringLiteral("client")).value<QObject *>());
}
