#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QString>

#include <QtQml/qqmlregistration.h>

#include <memory>
#include <unordered_map>

class SpriteAtlas;

// Remembers the colour of every map cell seen in map chunks during a session,
// in square blocks so memory follows the explored area, and draws the
// picture around the player that the minimap shows.
class MinimapStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The minimap store belongs to the client backend.")

public:
    static constexpr int kBlockSide = 32;
    // 42 tiles of 3 pixels: about twice the game view across, and close to the
    // frame's own size, so the unsmoothed stretch keeps tiles even.
    static constexpr int kViewportTiles = 42;
    static constexpr int kPixelsPerTile = 3;
    static const QRgb kUnexploredColor;
    static const QRgb kPlayerColor;

    explicit MinimapStore(QObject *parent = nullptr);
    ~MinimapStore() override;

    // Where the items' pictures come from (decoded there, not here); the
    // atlas must outlive the store.
    void setAtlas(const SpriteAtlas *atlas);

    void addChunk(
        int originX, int originY, int width, int height, const QList<QList<quint32>> &cells);
    void setPlayerPosition(int x, int y);
    void clear();

    int playerX() const { return m_playerX; }
    int playerY() const { return m_playerY; }
    int exploredCells() const { return m_exploredCells; }
    qsizetype blockCount() const;

    // The remembered colour of one cell; kUnexploredColor when never seen.
    QColor cellColor(int x, int y) const;
    // tiles × tiles cells centred on the player, pixelsPerTile pixels each.
    QImage render(int tiles = kViewportTiles, int pixelsPerTile = kPixelsPerTile) const;

    // Colour of a cell from its item stack: each item's average sprite colour
    // laid over the ones below, by how much of its rectangle it covers.
    QRgb colorForStack(const QList<quint32> &ids);

signals:
    void minimapChanged();
    void playerPositionChanged();

private:
    struct Shade {
        QRgb color = 0;
        qreal coverage = 0; // 0 when the item has no usable sprite
    };
    struct Block {
        QRgb cells[kBlockSide * kBlockSide] = {};
        int explored = 0; // cells seen
        quint64 lastSeen = 0; // the chunk that last touched it
    };

    Shade shadeFor(quint32 itemId);
    static quint64 blockKey(int bx, int by);
    void forgetOldestBlocks();

    const SpriteAtlas *m_atlas = nullptr;
    QHash<quint32, Shade> m_shades;
    mutable QMutex m_mutex;
    std::unordered_map<quint64, std::unique_ptr<Block>> m_blocks;
    int m_exploredCells = 0;
    quint64 m_chunksSeen = 0;
    int m_playerX = 0;
    int m_playerY = 0;
    bool m_hasPlayer = false;
};
