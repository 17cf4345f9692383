/*
 * Turns map chunks into one colour per cell and stores them in 32 x 32 blocks, guarded by a mutex
 * that addChunk, clear, cellColor, blockCount and render all take. A cell's colour comes from its
 * item stack: each item's alpha-weighted average sprite colour, cached per id, is laid over the
 * colour below by how much of its rectangle it covers. Each chunk stamps the blocks it touches,
 * and past the block limit the least recently stamped go. render paints the cells around the
 * player position, set separately, with a marker at the centre.
 */
#include "minimapstore.h"

#include "bundle/spriteatlas.h"
#include "bundle/tilepalette.h"

#include "config/inputlimits.h"

#include <QPainter>

const QRgb MinimapStore::kUnexploredColor = qRgb(0x10, 0x0e, 0x0c);
const QRgb MinimapStore::kPlayerColor = qRgb(0xff, 0xf4, 0xd0);

namespace {

constexpr QRgb kEmptyCellColor = TilePalette::kUnknown; // seen, but nothing lies there

QRgb blend(QRgb below, QRgb above, qreal amount)
{
    // Linear mix rounded to nearest: below 0, above 200 and amount 0.25 give 50.
    const auto mix = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return qRgb(mix(qRed(below), qRed(above)), mix(qGreen(below), qGreen(above)),
        mix(qBlue(below), qBlue(above)));
}

} // namespace

MinimapStore::MinimapStore(QObject *parent)
    : QObject(parent)
{
}

MinimapStore::~MinimapStore() = default;

void MinimapStore::setAtlas(const SpriteAtlas *atlas)
{
    m_atlas = atlas;
    // Cached shades came from the old atlas, so they are worked out again.
    m_shades.clear();
}

quint64 MinimapStore::blockKey(int bx, int by)
{
    // The y value goes through quint32 so a negative one fills only the low half: (-1, 2) gives
    // 0xFFFFFFFF00000002, apart from (2, -1).
    return (quint64(quint32(bx)) << 32) | quint32(by);
}

qsizetype MinimapStore::blockCount() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_blocks.size());
}

MinimapStore::Shade MinimapStore::shadeFor(quint32 itemId)
{
    const auto cached = m_shades.constFind(itemId);
    if (cached != m_shades.constEnd())
        return *cached;

    // Items with no atlas or an empty rectangle are cached too, with coverage 0, so blending skips
    // them.
    Shade shade;
    const QRect area = m_atlas ? m_atlas->itemPixels(int(itemId)) : QRect();
    if (!area.isEmpty()) {
        // Straight (not premultiplied) colours, as the averaging weighs them.
        const QImage sprite = m_atlas->image().copy(area).convertToFormat(QImage::Format_ARGB32);
        double r = 0, g = 0, b = 0, alpha = 0;
        for (int y = 0; y < sprite.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(sprite.constScanLine(y));
            for (int x = 0; x < sprite.width(); ++x) {
                const double a = qAlpha(line[x]) / 255.0;
                r += qRed(line[x]) * a;
                g += qGreen(line[x]) * a;
                b += qBlue(line[x]) * a;
                alpha += a;
            }
        }
        const double pixels = double(area.width()) * area.height();
        if (alpha > 0 && pixels > 0) {
            // Two opaque red pixels and two clear ones in a 2 x 2 sprite give pure red with
            // coverage 0.5.
            shade.color = qRgb(int(r / alpha + 0.5), int(g / alpha + 0.5), int(b / alpha + 0.5));
            shade.coverage = alpha / pixels;
        }
    }
    m_shades.insert(itemId, shade);
    return shade;
}

QRgb MinimapStore::colorForStack(const QList<quint32> &ids)
{
    if (ids.isEmpty())
        return kEmptyCellColor;
    // The first item's palette colour is the ground; an item with full coverage replaces whatever
    // lies below it.
    QRgb color = TilePalette::fallbackColor(ids.first());
    for (quint32 id : ids) {
        const Shade shade = shadeFor(id);
        if (shade.coverage > 0)
            color = blend(color, shade.color, shade.coverage);
    }
    return color;
}

void MinimapStore::addChunk(
    int originX, int originY, int width, int height, const QList<QList<quint32>> &cells)
{
    Q_UNUSED(height);
    if (width <= 0)
        return;
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        // The chunk counter is the recency stamp that eviction compares.
        const quint64 chunk = ++m_chunksSeen;
        for (qsizetype k = 0; k < cells.size(); ++k) {
            // Cells run row by row and their count, not height, sets the rows: width 3 and k 7
            // give column 1, row 2.
            const qint64 x = qint64(originX) + k % width;
            const qint64 y = qint64(originY) + k / width;
            // The offsets are never negative, so only the upper int bound can be passed.
            if (x > std::numeric_limits<int>::max() || y > std::numeric_limits<int>::max())
                continue;
            const QRgb color = colorForStack(cells.at(k));
            // The shift rounds down, so cell -1 lies in block -1 at position 31, and the masks
            // below pick the position inside the block.
            const int bx = int(x) >> 5;
            const int by = int(y) >> 5;
            // A missing key makes an empty entry, filled on the next line.
            std::unique_ptr<Block> &block = m_blocks[blockKey(bx, by)];
            if (!block)
                block = std::make_unique<Block>();
            block->lastSeen = chunk;
            QRgb &slot = block->cells[(int(y) & (kBlockSide - 1)) * kBlockSide
                + (int(x) & (kBlockSide - 1))];
            if (slot == color)
                continue;
            // 0 marks a slot never written, so the explored counts grow only on a cell's first
            // colour.
            if (slot == 0) {
                ++m_exploredCells;
                ++block->explored;
            }
            slot = color;
            changed = true;
        }
        if (qsizetype(m_blocks.size()) > InputLimits::kMaxMinimapBlocks)
            forgetOldestBlocks();
    }
    if (changed)
        emit minimapChanged();
}

// Memory stays bounded however far the player travels: the blocks seen
// longest ago go, an eighth of them at a time so this runs seldom.
void MinimapStore::forgetOldestBlocks()
{
    std::vector<quint64> seen;
    seen.reserve(m_blocks.size());
    for (const auto &[key, block] : m_blocks)
        seen.push_back(block->lastSeen);
    // With 4097 blocks, 3584 stay and drop is 513; the caller comes here only above the limit, so
    // drop is never 0.
    const size_t keep = size_t(InputLimits::kMaxMinimapBlocks) * 7 / 8;
    const size_t drop = seen.size() - keep;
    // nth_element puts the drop-th oldest stamp at index drop - 1; every block stamped no later
    // goes, so ties there may remove more than drop.
    std::nth_element(seen.begin(), seen.begin() + qsizetype(drop - 1), seen.end());
    const quint64 cutoff = seen[drop - 1];
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        if (it->second->lastSeen <= cutoff) {
            m_exploredCells -= it->second->explored;
            it = m_blocks.erase(it);
        } else {
            ++it;
        }
    }
}

void MinimapStore::setPlayerPosition(int x, int y)
{
    if (m_hasPlayer && x == m_playerX && y == m_playerY)
        return;
    m_hasPlayer = true;
    m_playerX = x;
    m_playerY = y;
    emit playerPositionChanged();
}

void MinimapStore::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_blocks.clear();
        m_exploredCells = 0;
        m_chunksSeen = 0;
    }
    m_hasPlayer = false;
    emit minimapChanged();
}

QColor MinimapStore::cellColor(int x, int y) const
{
    QMutexLocker lock(&m_mutex);
    const auto block = m_blocks.find(blockKey(x >> 5, y >> 5));
    if (block == m_blocks.end())
        return QColor::fromRgb(kUnexploredColor);
    const QRgb color
        = block->second->cells[(y & (kBlockSide - 1)) * kBlockSide + (x & (kBlockSide - 1))];
    return QColor::fromRgb(color == 0 ? kUnexploredColor : color);
}

QImage MinimapStore::render(int tiles, int pixelsPerTile) const
{
    // Clamping keeps the image at most 16384 pixels a side.
    tiles = std::clamp(tiles, 1, 1024);
    pixelsPerTile = std::clamp(pixelsPerTile, 1, 16);
    QImage image(tiles * pixelsPerTile, tiles * pixelsPerTile, QImage::Format_RGB32);
    image.fill(kUnexploredColor);
    // With the default 42 tiles and the player at x 100, left is 79 and the player lands on column
    // 21, the same tiles / 2 the marker uses; 64-bit sums keep edges near the int limits from
    // wrapping.
    const qint64 left = qint64(m_playerX) - tiles / 2;
    const qint64 top = qint64(m_playerY) - tiles / 2;
    {
        QMutexLocker lock(&m_mutex);
        for (int ty = 0; ty < tiles; ++ty) {
            const qint64 wy = top + ty;
            if (wy < std::numeric_limits<int>::min() || wy > std::numeric_limits<int>::max())
                continue;
            for (int tx = 0; tx < tiles; ++tx) {
                const qint64 wx = left + tx;
                if (wx < std::numeric_limits<int>::min() || wx > std::numeric_limits<int>::max())
                    continue;
                const auto block = m_blocks.find(blockKey(int(wx) >> 5, int(wy) >> 5));
                if (block == m_blocks.end())
                    continue;
                const QRgb color = block->second->cells[(int(wy) & (kBlockSide - 1)) * kBlockSide
                    + (int(wx) & (kBlockSide - 1))];
                if (color == 0)
                    continue;
                for (int py = 0; py < pixelsPerTile; ++py) {
                    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(ty * pixelsPerTile + py));
                    for (int px = 0; px < pixelsPerTile; ++px)
                        line[tx * pixelsPerTile + px] = color;
                }
            }
        }
    }
    if (m_hasPlayer) {
        // A light square with a dark rim, one tile bigger on each side, so the
        // player stands out on any ground.
        const int cx = (tiles / 2) * pixelsPerTile;
        const int cy = (tiles / 2) * pixelsPerTile;
        QPainter painter(&image);
        painter.fillRect(
            QRect(cx - pixelsPerTile, cy - pixelsPerTile, 3 * pixelsPerTile, 3 * pixelsPerTile),
            QColor(0x20, 0x10, 0x08));
        painter.fillRect(
            QRect(cx, cy, pixelsPerTile, pixelsPerTile), QColor::fromRgb(kPlayerColor));
    }
    return image;
}
