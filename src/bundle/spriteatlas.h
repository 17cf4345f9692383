#pragma once

#include "spriteinfo.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class SpriteCatalog;

// Every item and creature sprite of the catalog cut out of its sheet and
// packed into one image, so a whole map chunk, and every figure on it, is
// drawn from one texture in one pass. Each
// sprite is surrounded by a copy of its own edge pixels, so smooth scaling
// never bleeds a neighbour into it. Sheets are decoded once, here, and only
// here: the map and the minimap both take their pictures from the atlas.
class SpriteAtlas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sprite atlas belongs to the client backend.")

public:
    // Sheets larger than this (in pixels) are not read.
    static constexpr qint64 kMaxSheetPixels = 4096 * 4096;
    static constexpr int kMaxAtlasSide = 4096;

    explicit SpriteAtlas(QObject *parent = nullptr);
    // Packed at once, on the calling thread.
    explicit SpriteAtlas(const SpriteCatalog &catalog, QObject *parent = nullptr);
    ~SpriteAtlas() override;

    // Packs the catalog's item sprites on a worker thread, so decoding the
    // sheets never holds up the pages; the first look at the atlas waits for
    // the packing only if it has not ended by then. Call from the thread the
    // atlas is looked at from.
    void packInBackground(const SpriteCatalog &catalog);

    const QImage &image() const { return packed().image; }
    bool isEmpty() const { return packed().image.isNull(); }

    // Whether the catalog names a sprite for the item, whether or not its
    // sheet could be read.
    bool hasSprite(int itemId) const { return packed().spriteItems.contains(itemId); }
    // Where the item's picture lies in the atlas, in texture coordinates
    // (0..1); null when the item has no sprite or its sheet could not be
    // read.
    QRectF itemRegion(int itemId) const { return packed().itemRegions.value(itemId); }
    // The same in pixels of image().
    QRect itemPixels(int itemId) const { return packed().itemPixels.value(itemId); }
    // Where a creature class's picture lies in the atlas (classes match
    // case-insensitively), in texture coordinates; null when there is none.
    QRectF creatureRegion(const QString &className) const
    {
        return packed().creatureRegions.value(className.toLower());
    }
    // The tallest item sprite: the resolution a map is best composed at.
    int largestSide() const { return packed().largestSide; }

private:
    struct Packed {
        QImage image;
        QSet<int> spriteItems;
        QHash<int, QRectF> itemRegions;
        QHash<int, QRect> itemPixels;
        QHash<QString, QRectF> creatureRegions;
        int largestSide = 0;
    };
    static Packed pack(
        const QHash<int, SpriteInfo> &items, const QHash<QString, SpriteInfo> &creatures);
    const Packed &packed() const;

    mutable Packed m_packed;
    mutable QFuture<Packed> m_packing;
};
