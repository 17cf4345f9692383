#pragma once

#include "bundle/spriteatlas.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class MapChunkModel;

// Draws a map chunk's cells: each as its item stack bottom to top from the
// item sprites, or as its tile's fallback colour with a thin outline when
// none of its items has a sprite. The sprites are composed once per chunk
// into one picture, which the scene graph scales to the tile size; a step
// usually moves the window by a cell, so the previous picture is shifted and
// only the cells that changed are drawn again (those the decoder did not hand
// on shared with the chunk before). A chunk creates no objects,
// and a frame (a scroll, say) draws one picture however many items lie on
// the map. It works the same with every scene-graph backend, the software
// one included.
// The picture covers only the cells the view shows plus a ring for a scroll,
// at no more pixels per cell than the screen shows (up to the sprites' own),
// so its memory follows the view, not the chunk.
class MapCells : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MapChunkModel *chunk READ chunk WRITE setChunk NOTIFY chunkChanged)
    Q_PROPERTY(SpriteAtlas *atlas READ atlas WRITE setAtlas NOTIFY atlasChanged)
    // The part of the item the view shows when nothing scrolls, in the
    // item's coordinates; an empty rectangle means all of it.
    Q_PROPERTY(QRectF viewRect READ viewRect WRITE setViewRect NOTIFY viewRectChanged)

public:
    explicit MapCells(QQuickItem *parent = nullptr);

    MapChunkModel *chunk() const { return m_chunk; }
    void setChunk(MapChunkModel *chunk);
    SpriteAtlas *atlas() const { return m_atlas; }
    void setAtlas(SpriteAtlas *atlas);
    QRectF viewRect() const { return m_viewRect; }
    void setViewRect(const QRectF &rect);

    // Cells beyond the view that the picture also holds, on each side: a
    // scroll of this many cells slides in drawn cells.
    static constexpr int kRingCells = 2;

    // What a cell shows, for tests and tools: the item ids drawn from
    // sprites, bottom first, and the fallback colour (undefined when the
    // cell shows sprites).
    Q_INVOKABLE QVariantList spriteLayers(int column, int row) const;
    Q_INVOKABLE QVariant fallbackColor(int column, int row) const;
    // Cells drawn into the picture for the last chunk: all of them for a
    // new picture, only the changed ones after a step.
    Q_INVOKABLE int cellsDrawn() const { return m_cellsDrawn; }
    // The composed picture's size in pixels, and the chunk cells it covers
    // ({x, y, width, height} in columns and rows).
    Q_INVOKABLE QSize pictureSize() const { return m_pictureSize; }
    Q_INVOKABLE QRect pictureCells() const { return m_pictureRegion; }

signals:
    void chunkChanged();
    void atlasChanged();
    void viewRectChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct ItemLook {
        bool hasSprite = false; // the catalog names a sheet for it
        QRect pixels; // in the atlas; null when the sheet could not be read
    };

    void takeCells();
    const ItemLook &look(quint32 itemId) const;
    const QList<quint32> *cellAt(int column, int row) const;
    bool showsSprites(const QList<quint32> &ids) const;
    QRect shownRegion() const;
    int pictureCellPixels() const;
    void compose(const QRect &region, int cellPixels);
    void drawCell(class QPainter &painter, const QRect &target, const QList<quint32> &ids) const;

    QPointer<MapChunkModel> m_chunk;
    QPointer<SpriteAtlas> m_atlas;
    // A shared copy of the chunk's cells, taken on the GUI thread when the
    // chunk changes; the scene graph only reads it.
    QList<QList<quint32>> m_cells;
    int m_originX = 0;
    int m_originY = 0;
    int m_columns = 0;
    int m_rows = 0;
    mutable QHash<quint32, ItemLook> m_looks;

    QRectF m_viewRect;

    // The composed picture and what it shows: the chunk cells of its region
    // (row-major within it), which lie at the world cell m_pictureWorld.
    // Sprites' own size per cell at most.
    int m_cellPixels = 32;
    QImage m_picture;
    QImage m_spare;
    QList<QList<quint32>> m_pictureCells;
    QRect m_pictureRegion;
    int m_pictureCellPixels = 0;
    qint64 m_pictureWorldX = 0;
    qint64 m_pictureWorldY = 0;
    // Read by tests from the GUI thread, written while it waits on the sync.
    QSize m_pictureSize;
    bool m_cellsDirty = true;
    bool m_layoutDirty = true;
    int m_cellsDrawn = 0;
};
