/*
 * Declares the model of the map chunk in view. The chunk's origin and size are notifying
 * properties, and its cells are list rows. Both are replaced together through setChunk, and QML
 * cannot create the model itself.
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>

class MapChunkModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the client backend.")
    Q_PROPERTY(int originX READ originX NOTIFY originXChanged)
    Q_PROPERTY(int originY READ originY NOTIFY originYChanged)
    Q_PROPERTY(int chunkWidth READ chunkWidth NOTIFY chunkWidthChanged)
    Q_PROPERTY(int chunkHeight READ chunkHeight NOTIFY chunkHeightChanged)

public:
    // Role ids start above Qt::UserRole so they cannot clash with Qt's own roles. QML reads them
    // as tileId and itemIds.
    enum Roles {
        TileIdRole = Qt::UserRole + 1,
        ItemIdsRole,
    };
    Q_ENUM(Roles)

    explicit MapChunkModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setChunk(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);

    int originX() const { return m_originX; }
    int originY() const { return m_originY; }
    int chunkWidth() const { return m_chunkWidth; }
    int chunkHeight() const { return m_chunkHeight; }
    // All cells at once, for views that draw them without going through roles.
    const QList<QList<quint32>> &cells() const { return m_cells; }

signals:
    void originXChanged();
    void originYChanged();
    void chunkWidthChanged();
    void chunkHeightChanged();

private:
    // The origin and size stay 0, and the cell list stays empty, until the first setChunk.
    int m_originX = 0;
    int m_originY = 0;
    int m_chunkWidth = 0;
    int m_chunkHeight = 0;
    // Holds one entry per row, each entry a cell's id list whose first id is the tile.
    QList<QList<quint32>> m_cells;
};
