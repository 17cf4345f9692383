/*
 * Hands QML the store's default-size render for any id under "viewport/", ignoring the requested
 * size; other ids, or no store, get a null image.
 */
#include "minimapimageprovider.h"

#include "minimapstore.h"

MinimapImageProvider::MinimapImageProvider(const MinimapStore *store)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_store(store)
{
}

QImage MinimapImageProvider::requestImage(
    const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(requestedSize);
    if (!m_store || !id.startsWith(QLatin1String("viewport/")))
        return {};
    const QImage image = m_store->render();
    if (size)
        *size = image.size();
    return image;
}
