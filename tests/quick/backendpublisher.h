#pragma once

#include "backend/clientbackend.h"
#include "minimap/minimapimageprovider.h"

#include <QQmlContext>
#include <QQmlEngine>

// The backend as the application publishes it: the root context property
// `client`, which App.client reads, and the minimap's image provider. A later
// call replaces both.
inline void publishBackend(QQmlEngine *engine, ClientBackend *backend)
{
    engine->rootContext()->setContextProperty(QStringLiteral("client"), backend);
    engine->removeImageProvider(QStringLiteral("minimap"));
    engine->addImageProvider(
        QStringLiteral("minimap"), new MinimapImageProvider(backend->minimapStore()));
}
