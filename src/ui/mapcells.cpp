#include "mapcells.h"

#include "bundle/spriteatlas.h"
#include "bundle/tilepalette.h"
#include "models/mapchunkmodel.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <cmath>

namespace {

// The outline of a fallback cell: 20 % grey at half opacity over what lies
// beneath, one pixel wide inside the cell's edge.
const QColor kOutline = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.5f);
constexpr qreal kOutlineWidth = 1;
// Pictures larger than this many cells are not composed; no sane chunk is.
constexpr qint64 kMaxPictureCells = 256 * 256;

// The root owns the picture's texture, so it goes with the node tree.
class PictureRoot : public QSGNode {
public:
    ~PictureRoot() override { delete texture; }
    QSGTexture *texture = nullptr;
    QSGImageNode *picture = nullptr;
    QList<QSGRectangleNode *> fallbacks; // outline, then fill, per cell
};

QColor tileColour(const QList<quint32> &ids)
{
    // The tile is the first item, read as the signed value the map model
    // hands out: anything not above zero is "no tile".
    const int tileId = ids.isEmpty() ? 0 : int(ids.first());
    return QColor::fromRgba(
        tileId > 0 ? TilePalette::fallbackColor(quint32(tileId)) : TilePalette::kUnknown);
}

// The decoder compares each chunk with the one before it and hands on a cell
// that did not change as a shared copy of the old one, so a cell is the same
// as the picture's exactly when it shares its data; the contents are not
// compared again here. Anything not shared is drawn again, which is never
// wrong, only slower.
bool sameCell(const QList<quint32> &drawn, const QList<quint32> &current)
{
    return drawn.size() == current.size() && drawn.constData() == current.constData();
}

} // namespace

MapCells::MapCells(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void MapCells::setChunk(MapChunkModel *chunk)
{
    if (chunk == m_chunk)
        return;
    if (m_chunk)
        disconnect(m_chunk, nullptr, this, nullptr);
    m_chunk = chunk;
    if (m_chunk) {
        connect(m_chunk, &QAbstractItemModel::modelReset, this, &MapCells::takeCells);
        connect(m_chunk, &QObject::destroyed, this, &MapCells::takeCells);
    }
    takeCells();
    emit chunkChanged();
}

void MapCells::setAtlas(SpriteAtlas *atlas)
{
    if (atlas == m_atlas)
        return;
    m_atlas = atlas;
    // Asked here, on the GUI thread: should the atlas still be packing, this
    // waits for it, not the scene graph.
    m_cellPixels
        = m_atlas && m_atlas->largestSide() > 0 ? std::clamp(m_atlas->largestSide(), 16, 64) : 32;
    m_looks.clear();
    m_pictureCells.clear();
    m_cellsDirty = true;
    update();
    emit atlasChanged();
}

void MapCells::takeCells()
{
    if (m_chunk) {
        m_cells = m_chunk->cells();
        m_originX = m_chunk->originX();
        m_originY = m_chunk->originY();
        m_columns = m_chunk->chunkWidth();
        m_rows = m_chunk->chunkHeight();
    } else {
        m_cells.clear();
        m_columns = m_rows = 0;
    }
    m_cellsDirty = true;
    update();
}

void MapCells::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_layoutDirty = true;
        update();
    }
}

const MapCells::ItemLook &MapCells::look(quint32 itemId) const
{
    auto it = m_looks.find(itemId);
    if (it == m_looks.end()) {
        ItemLook look;
        if (m_atlas) {
            look.hasSprite = m_atlas->hasSprite(int(itemId));
            look.pixels = m_atlas->itemPixels(int(itemId));
        }
        it = m_looks.insert(itemId, look);
    }
    return *it;
}

const QList<quint32> *MapCells::cellAt(int column, int row) const
{
    if (m_columns <= 0 || column < 0 || row < 0 || column >= m_columns)
        return nullptr;
    const qint64 index = qint64(row) * m_columns + column;
    return index < m_cells.size() ? &m_cells.at(qsizetype(index)) : nullptr;
}

bool MapCells::showsSprites(const QList<quint32> &ids) const
{
    for (quint32 id : ids) {
        if (look(id).hasSprite)
            return true;
    }
    return false;
}

QVariantList MapCells::spriteLayers(int column, int row) const
{
    QVariantList layers;
    if (const QList<quint32> *ids = cellAt(column, row)) {
        for (quint32 id : *ids) {
            if (look(id).hasSprite)
                layers.append(int(id));
        }
    }
    return layers;
}

QVariant MapCells::fallbackColor(int column, int row) const
{
    const QList<quint32> *ids = cellAt(column, row);
    if (!ids || showsSprites(*ids))
        return {};
    return tileColour(*ids);
}

void MapCells::drawCell(QPainter &painter, const QRect &target, const QList<quint32> &ids) const
{
    for (quint32 id : ids) {
        const ItemLook &l = look(id);
        if (!l.pixels.isNull())
            painter.drawImage(target, m_atlas->image(), l.pixels);
    }
}

// The chunk cells the view shows at rest, with the ring around them, as
// columns and rows of the chunk.
QRect MapCells::shownRegion() const
{
    if (m_columns <= 0 || m_rows <= 0 || width() <= 0 || height() <= 0)
        return {};
    const qreal tileW = width() / m_columns;
    const qreal tileH = height() / m_rows;
    const bool viewKnown = !m_viewRect.isEmpty() && std::isfinite(m_viewRect.left())
        && std::isfinite(m_viewRect.top()) && std::isfinite(m_viewRect.right())
        && std::isfinite(m_viewRect.bottom());
    const QRectF view = viewKnown ? m_viewRect : QRectF(0, 0, width(), height());
    // Clamped as reals first: a view rectangle far off the item must not
    // turn into an int it cannot hold.
    const auto cellAtEdge = [](qreal at, qreal tile, int cells, bool roundUp) {
        const qreal index = roundUp ? std::ceil(at / tile) : std::floor(at / tile);
        return int(std::clamp(index, qreal(-1), qreal(cells) + 1));
    };
    const int left = std::max(0, cellAtEdge(view.left(), tileW, m_columns, false) - kRingCells);
    const int top = std::max(0, cellAtEdge(view.top(), tileH, m_rows, false) - kRingCells);
    const int right
        = std::min(m_columns, cellAtEdge(view.right(), tileW, m_columns, true) + kRingCells);
    const int bottom
        = std::min(m_rows, cellAtEdge(view.bottom(), tileH, m_rows, true) + kRingCells);
    if (right <= left || bottom <= top)
        return {};
    return QRect(left, top, right - left, bottom - top);
}

// Pixels per cell in the picture: the smallest power of two at which the
// screen shows no more than the picture holds, and never above the sprites'
// own size. Powers of two keep a window being resized from composing anew at
// every pixel.
int MapCells::pictureCellPixels() const
{
    if (m_columns <= 0)
        return m_cellPixels;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
    const qreal onScreen = width() / m_columns * dpr;
    int pixels = 1;
    while (pixels < onScreen && pixels < m_cellPixels)
        pixels *= 2;
    return std::min(pixels, m_cellPixels);
}

// Brings the picture up to the current cells. When the region shows the
// last one's cells moved by a few, the old picture is shifted and only cells
// whose stack changed are drawn; anything else is drawn whole.
void MapCells::compose(const QRect &region, int cellPixels)
{
    const qsizetype total
        = m_columns > 0 && m_rows > 0 && qint64(m_columns) * m_rows <= kMaxPictureCells
        ? qsizetype(m_columns) * m_rows
        : 0;
    const qsizetype count = std::min(m_cells.size(), total);
    m_cellsDrawn = 0;
    m_pictureRegion = region;
    m_pictureCellPixels = cellPixels;
    if (count == 0 || !m_atlas || region.isEmpty()) {
        m_picture = QImage();
        m_pictureCells.clear();
        m_pictureSize = QSize();
        return;
    }
    const QSize size(region.width() * cellPixels, region.height() * cellPixels);
    // World positions come from the server and may lie anywhere in the int
    // range: their differences are taken in 64 bits.
    const qint64 worldX = qint64(m_originX) + region.x();
    const qint64 worldY = qint64(m_originY) + region.y();
    const qint64 shiftX = worldX - m_pictureWorldX;
    const qint64 shiftY = worldY - m_pictureWorldY;
    const bool reuse = !m_picture.isNull() && m_picture.size() == size
        && m_pictureCells.size() == qsizetype(region.width()) * region.height()
        && std::abs(shiftX) < region.width() && std::abs(shiftY) < region.height();

    if (m_spare.size() != size)
        m_spare = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&m_spare);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (reuse)
        painter.drawImage(QPoint(int(-shiftX) * cellPixels, int(-shiftY) * cellPixels), m_picture);
    QList<QList<quint32>> shown;
    shown.reserve(qsizetype(region.width()) * region.height());
    const QList<quint32> absent;
    for (int row = 0; row < region.height(); ++row) {
        for (int column = 0; column < region.width(); ++column) {
            // Fewer cells than the chunk's size: the rest shows nothing.
            const qsizetype index = qsizetype(region.y() + row) * m_columns + region.x() + column;
            const QList<quint32> &ids = index < count ? m_cells.at(index) : absent;
            shown.append(ids);
            if (reuse) {
                const qint64 oldColumn = column + shiftX;
                const qint64 oldRow = row + shiftY;
                if (oldColumn >= 0 && oldRow >= 0 && oldColumn < region.width()
                    && oldRow < region.height()
                    && sameCell(
                        m_pictureCells.at(qsizetype(oldRow) * region.width() + oldColumn), ids))
                    continue;
            }
            const QRect target(column * cellPixels, row * cellPixels, cellPixels, cellPixels);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(target, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            drawCell(painter, target, ids);
            ++m_cellsDrawn;
        }
    }
    painter.end();
    std::swap(m_picture, m_spare);
    m_pictureCells = std::move(shown);
    m_pictureWorldX = worldX;
    m_pictureWorldY = worldY;
    m_pictureSize = size;
}

QSGNode *MapCells::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<PictureRoot *>(oldNode);
    if (!root) {
        root = new PictureRoot;
        m_cellsDirty = true;
    }
    const QRect region = shownRegion();
    const int cellPixels = pictureCellPixels();
    if (m_cellsDirty || region != m_pictureRegion || cellPixels != m_pictureCellPixels) {
        compose(region, cellPixels);
        QSGTexture *old = root->texture;
        root->texture = m_picture.isNull() ? nullptr : window()->createTextureFromImage(m_picture);
        // An image node may not be drawn without a texture: it is only in
        // the tree while there is a picture.
        if (root->texture && !root->picture) {
            root->picture = window()->createImageNode();
            root->picture->setFiltering(QSGTexture::Linear);
            root->picture->setTexture(root->texture);
            root->prependChildNode(root->picture);
        } else if (!root->texture && root->picture) {
            root->removeChildNode(root->picture);
            delete root->picture;
            root->picture = nullptr;
        }
        if (root->picture)
            root->picture->setTexture(root->texture);
        delete old;
        m_layoutDirty = true;
    }
    m_cellsDirty = false;
    if (!m_layoutDirty)
        return root;
    m_layoutDirty = false;

    const qreal tileW = m_columns > 0 ? width() / m_columns : 0;
    const qreal tileH = m_rows > 0 ? height() / m_rows : 0;
    const auto cellRect
        = [&](int column, int row) { return QRectF(column * tileW, row * tileH, tileW, tileH); };
    if (root->picture) {
        root->picture->setRect(QRectF(cellRect(m_pictureRegion.x(), m_pictureRegion.y()).topLeft(),
            QSizeF(tileW * m_pictureRegion.width(), tileH * m_pictureRegion.height())));
        root->picture->setSourceRect(QRectF(QPointF(0, 0), m_picture.size()));
    }

    // Fallback cells are drawn at the view's own size, so their outline is
    // one screen pixel whatever the tile size; like the picture, only those
    // the view can show.
    qsizetype used = 0;
    const qsizetype total = std::min(m_cells.size(), qsizetype(m_columns) * std::max(0, m_rows));
    for (int row = region.top(); total <= kMaxPictureCells && row <= region.bottom(); ++row) {
        for (int column = region.left(); column <= region.right(); ++column) {
            const qsizetype index = qsizetype(row) * m_columns + column;
            if (index >= total)
                continue;
            const QList<quint32> &ids = m_cells.at(index);
            if (showsSprites(ids))
                continue;
            if (used + 2 > root->fallbacks.size()) {
                for (int k = 0; k < 2; ++k) {
                    QSGRectangleNode *node = window()->createRectangleNode();
                    root->appendChildNode(node);
                    root->fallbacks.append(node);
                }
            }
            const QRectF r = cellRect(column, row);
            QSGRectangleNode *outline = root->fallbacks.at(used++);
            QSGRectangleNode *fill = root->fallbacks.at(used++);
            outline->setRect(r);
            outline->setColor(kOutline);
            fill->setRect(r.adjusted(kOutlineWidth, kOutlineWidth, -kOutlineWidth, -kOutlineWidth));
            fill->setColor(tileColour(ids));
        }
    }
    // Nodes left over from a chunk with more fallback cells stay for the
    // next one, empty.
    for (qsizetype i = used; i < root->fallbacks.size(); ++i)
        root->fallbacks.at(i)->setRect(QRectF());
    return root;
}

void MapCells::setViewRect(const QRectF &rect)
{
    if (rect == m_viewRect)
        return;
    m_viewRect = rect;
    // The picture follows at the next frame, if the cells it needs changed.
    m_layoutDirty = true;
    update();
    emit viewRectChanged();
}
