#include "mapcells.h"

#include "backend/clientbackend.h"
#include "bundle/spriteatlas.h"
#include "bundle/spritecatalog.h"
#include "bundle/tilepalette.h"
#include "models/mapchunkmodel.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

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

void MapCells::setClient(ClientBackend *client)
{
    if (client == m_client)
        return;
    m_client = client;
    // Built here, on the GUI thread, once for the life of the backend.
    m_atlas = client ? &client->spriteAtlas() : nullptr;
    m_cellPixels
        = m_atlas && m_atlas->largestSide() > 0 ? std::clamp(m_atlas->largestSide(), 16, 64) : 32;
    m_looks.clear();
    m_pictureCells.clear();
    m_cellsDirty = true;
    update();
    emit clientChanged();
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
        if (m_client) {
            look.hasSprite = m_client->spriteCatalog().itemSprite(int(itemId)) != nullptr;
            if (m_atlas)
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

// Brings the picture up to the current cells. When the chunk is the last one
// moved by a few cells, the old picture is shifted and only cells whose
// stack changed are drawn; anything else is drawn whole.
void MapCells::compose()
{
    const qsizetype count
        = m_columns > 0 && m_rows > 0 && qint64(m_columns) * m_rows <= kMaxPictureCells
        ? std::min(m_cells.size(), qsizetype(m_columns) * m_rows)
        : 0;
    m_cellsDrawn = 0;
    if (count == 0 || !m_atlas) {
        m_picture = QImage();
        m_pictureCells.clear();
        m_pictureColumns = m_pictureRows = 0;
        return;
    }
    const int cell = m_cellPixels;
    const QSize size(m_columns * cell, m_rows * cell);
    const bool sameShape = !m_picture.isNull() && m_picture.size() == size
        && m_pictureColumns == m_columns && m_pictureRows == m_rows
        && m_pictureCells.size() == qsizetype(m_columns) * m_rows;
    const int shiftX = m_originX - m_pictureOriginX;
    const int shiftY = m_originY - m_pictureOriginY;
    const bool reuse = sameShape && std::abs(shiftX) < m_columns && std::abs(shiftY) < m_rows;

    if (m_spare.size() != size)
        m_spare = QImage(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&m_spare);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (reuse)
        painter.drawImage(QPoint(-shiftX * cell, -shiftY * cell), m_picture);
    for (qsizetype i = 0; i < count; ++i) {
        const int column = int(i % m_columns);
        const int row = int(i / m_columns);
        const QList<quint32> &ids = m_cells.at(i);
        if (reuse) {
            const int oldColumn = column + shiftX;
            const int oldRow = row + shiftY;
            if (oldColumn >= 0 && oldRow >= 0 && oldColumn < m_columns && oldRow < m_rows
                && m_pictureCells.at(qsizetype(oldRow) * m_columns + oldColumn) == ids)
                continue;
        }
        const QRect target(column * cell, row * cell, cell, cell);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(target, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawCell(painter, target, ids);
        ++m_cellsDrawn;
    }
    if (count < qsizetype(m_columns) * m_rows) {
        // Fewer cells than the chunk's size: the rest shows nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = count; i < qsizetype(m_columns) * m_rows; ++i)
            painter.fillRect(
                QRect(int(i % m_columns) * cell, int(i / m_columns) * cell, cell, cell),
                Qt::transparent);
    }
    painter.end();
    std::swap(m_picture, m_spare);
    m_pictureCells = m_cells.mid(0, count);
    m_pictureOriginX = m_originX;
    m_pictureOriginY = m_originY;
    m_pictureColumns = m_columns;
    m_pictureRows = m_rows;
}

QSGNode *MapCells::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<PictureRoot *>(oldNode);
    if (!root) {
        root = new PictureRoot;
        m_cellsDirty = true;
    }
    if (m_cellsDirty) {
        compose();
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
    if (!m_cellsDirty && !m_layoutDirty)
        return root;
    m_cellsDirty = false;
    m_layoutDirty = false;

    const qreal tile = m_columns > 0 ? width() / m_columns : 0;
    if (root->picture) {
        root->picture->setRect(QRectF(0, 0, tile * m_pictureColumns, tile * m_pictureRows));
        root->picture->setSourceRect(QRectF(QPointF(0, 0), m_picture.size()));
    }

    // Fallback cells are drawn at the view's own size, so their outline is
    // one screen pixel whatever the tile size.
    qsizetype used = 0;
    const qsizetype count = std::min(m_cells.size(), qsizetype(m_columns) * std::max(0, m_rows));
    for (qsizetype i = 0; i < count && count <= kMaxPictureCells; ++i) {
        const QList<quint32> &ids = m_cells.at(i);
        if (showsSprites(ids))
            continue;
        if (used + 2 > root->fallbacks.size()) {
            for (int k = 0; k < 2; ++k) {
                QSGRectangleNode *node = window()->createRectangleNode();
                root->appendChildNode(node);
                root->fallbacks.append(node);
            }
        }
        const QRectF r((i % m_columns) * tile, (i / m_columns) * tile, tile, tile);
        QSGRectangleNode *outline = root->fallbacks.at(used++);
        QSGRectangleNode *fill = root->fallbacks.at(used++);
        outline->setRect(r);
        outline->setColor(kOutline);
        fill->setRect(r.adjusted(kOutlineWidth, kOutlineWidth, -kOutlineWidth, -kOutlineWidth));
        fill->setColor(tileColour(ids));
    }
    // Nodes left over from a chunk with more fallback cells stay for the
    // next one, empty.
    for (qsizetype i = used; i < root->fallbacks.size(); ++i)
        root->fallbacks.at(i)->setRect(QRectF());
    return root;
}
