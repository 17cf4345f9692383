#pragma once

#include <QHash>
#include <QImage>
#include <QRectF>

class SpriteCatalog;

// Every item sprite of the catalog cut out of its sheet and packed into one
// image, so a whole map chunk is drawn from one texture in one pass. Each
// sprite is surrounded by a copy of its own edge pixels, so smooth scaling
// never bleeds a neighbour into it. Sheets are read once, here.
class SpriteAtlas {
public:
    // Sheets larger than this (in pixels) are not read.
    static constexpr qint64 kMaxSheetPixels = 4096 * 4096;
    static constexpr int kMaxAtlasSide = 4096;

    SpriteAtlas() = default;
    explicit SpriteAtlas(const SpriteCatalog &catalog);

    const QImage &image() const { return m_image; }
    bool isEmpty() const { return m_image.isNull(); }

    // Where the item's picture lies in the atlas, in texture coordinates
    // (0..1); null when the item has no sprite or its sheet could not be
    // read.
    QRectF itemRegion(int itemId) const { return m_itemRegions.value(itemId); }
    // The same in pixels of image().
    QRect itemPixels(int itemId) const { return m_itemPixels.value(itemId); }
    // The tallest item sprite: the resolution a map is best composed at.
    int largestSide() const { return m_largestSide; }

private:
    QImage m_image;
    QHash<int, QRectF> m_itemRegions;
    QHash<int, QRect> m_itemPixels;
    int m_largestSide = 0;
};
