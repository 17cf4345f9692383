#pragma once

#include <QQuickImageProvider>

class MinimapStore;

// Answers "image://minimap/viewport/<n>" with the explored area around the
// player; the counter only makes each request new.
class MinimapImageProvider : public QQuickImageProvider {
public:
    explicit MinimapImageProvider(const MinimapStore *store);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    const MinimapStore *m_store;
};
