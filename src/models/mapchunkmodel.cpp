/*
 * Exposes one rectangular map chunk as a flat list model with one row per cell. Each cell is a
 * list of ids: the first is reported as the tile and all of them as item ids. setChunk replaces
 * the origin, the size and the cells together.
 */
#include "mapchunkmodel.h"

MapChunkModel::MapChunkModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MapChunkModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant MapChunkModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cells.size())
        return {};
    const QList<quint32> &ids = m_cells.at(index.row());
    switch (role) {
    case TileIdRole:
        // An empty cell reports tile id 0.
        return ids.isEmpty() ? 0 : int(ids.first());
    case ItemIdsRole: {
        QVariantList list;
        list.reserve(ids.size());
        // The first id is included here too, so itemIds repeats the tile id.
        for (quint32 id : ids)
            list.append(int(id));
        return list;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MapChunkModel::roleNames() const
{
    return {
        { TileIdRole, "tileId" },
        { ItemIdsRole, "itemIds" },
    };
}

void MapChunkModel::setChunk(
    int originX, int originY, int width, int height, const QList<QList<quint32>> &cells)
{
    // The origin signals go out while the old cells are still exposed: the view
    // starts its scroll from the old picture and then receives the new cells.
    if (m_originX != originX) {
        m_originX = originX;
        emit originXChanged();
    }
    if (m_originY != originY) {
        m_originY = originY;
        emit originYChanged();
    }
    if (m_chunkWidth != width) {
        m_chunkWidth = width;
        emit chunkWidthChanged();
    }
    if (m_chunkHeight != height) {
        m_chunkHeight = height;
        emit chunkHeightChanged();
    }
    // The cells are swapped whole under a reset, so views rebuild every delegate even when the
    // chunk size is unchanged.
    beginResetModel();
    m_cells = cells;
    endResetModel();
}
