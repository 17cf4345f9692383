/*
 * Builds one texture out of the catalog's item and creature sprites. pack() reads each named sheet
 * once, merges sprites that share a sheet and rectangle into one piece, sorts the pieces tallest
 * first and lays them on shelves across a power-of-two width, then copies each piece in with a
 * one-pixel border of its own edge pixels and records where it landed. The result lives in
 * m_packed. packInBackground runs pack() as a future, and packed(), through which every accessor
 * reads, takes that result the first time it is asked for. The destructor waits for a packing
 * still running.
 */
#include "spriteatlas.h"

#include "spritecatalog.h"

#include <QDebug>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The border on each side of a piece, so a w×h sprite takes (w+2)×(h+2) of the atlas.
constexpr int kPadding = 1;

struct Piece {
    QString path;
    QRect source; // on the sheet; the whole sheet when the sprite names none
    QList<int> items;
    QStringList creatures;
    QPoint at; // top left of the sprite itself in the atlas
};

// A sheet whose header claims more than kMaxSheetPixels gives a null image. A failed read also
// ends up null, and pack() then skips every sprite on that sheet.
QImage readSheet(const QString &path)
{
    // The allocation limit is in MiB: 4096·4096·4 bytes is 64 MiB, so the limit is 65. It still
    // bounds a file whose header gives no valid size.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > SpriteAtlas::kMaxSheetPixels)
        return {};
    // A hostile or broken file must not exhaust memory however it lies about its size.
    reader.setAllocationLimit(int(SpriteAtlas::kMaxSheetPixels * 4 / (1024 * 1024)) + 1);
    // Returned in the atlas image's own format.
    return reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Copies `piece` of `sheet` to `at` in `atlas`, then repeats its outermost
// rows and columns once around it.
void blit(QImage &atlas, const QImage &sheet, const QRect &piece, QPoint at)
{
    // Source mode replaces the transparent fill instead of blending over it, so half-transparent
    // pixels arrive unchanged. For a 32×32 sprite at (10,10), the top strip is row 9 over x
    // 10..41, the right strip is column 42, and the corners are (9,9), (42,9), (9,42) and (42,42).
    const QImage sprite = sheet.copy(piece);
    const int w = sprite.width();
    const int h = sprite.height();
    QPainter painter(&atlas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, sprite);
    // Edges first, then the corners from the edges' ends.
    painter.drawImage(QRect(at.x(), at.y() - kPadding, w, kPadding), sprite, QRect(0, 0, w, 1));
    painter.drawImage(QRect(at.x(), at.y() + h, w, kPadding), sprite, QRect(0, h - 1, w, 1));
    painter.drawImage(QRect(at.x() - kPadding, at.y(), kPadding, h), sprite, QRect(0, 0, 1, h));
    painter.drawImage(QRect(at.x() + w, at.y(), kPadding, h), sprite, QRect(w - 1, 0, 1, h));
    painter.drawImage(QPoint(at.x() - kPadding, at.y() - kPadding), sprite, QRect(0, 0, 1, 1));
    painter.drawImage(QPoint(at.x() + w, at.y() - kPadding), sprite, QRect(w - 1, 0, 1, 1));
    painter.drawImage(QPoint(at.x() - kPadding, at.y() + h), sprite, QRect(0, h - 1, 1, 1));
    painter.drawImage(QPoint(at.x() + w, at.y() + h), sprite, QRect(w - 1, h - 1, 1, 1));
}

} // namespace

SpriteAtlas::SpriteAtlas(QObject *parent)
    : QObject(parent)
{
}

SpriteAtlas::SpriteAtlas(const SpriteCatalog &catalog, QObject *parent)
    : QObject(parent)
    , m_packed(pack(catalog.itemSprites(), catalog.creatureSprites()))
{
}

// Packing still under way ends before the atlas does, so no worker outlives
// the client it was packing for.
SpriteAtlas::~SpriteAtlas()
{
    // Waits for a packing that was started and never taken, so the worker is not left running
    // pack() after the atlas is gone.
    if (m_packing.isValid())
        m_packing.waitForFinished();
}

void SpriteAtlas::packInBackground(const SpriteCatalog &catalog)
{
    // QtConcurrent::run keeps its own copies of both hashes, so the catalog may change once this
    // returns. pack is static and touches no member.
    m_packing
        = QtConcurrent::run(&SpriteAtlas::pack, catalog.itemSprites(), catalog.creatureSprites());
}

const SpriteAtlas::Packed &SpriteAtlas::packed() const
{
    // This blocks if the worker is still packing. takeResult can be used only once per future, so
    // the future is then reset; isValid() is false from then on and later calls return m_packed
    // directly.
    if (m_packing.isValid()) {
        m_packed = m_packing.takeResult();
        m_packing = QFuture<Packed>();
    }
    return m_packed;
}

SpriteAtlas::Packed SpriteAtlas::pack(
    const QHash<int, SpriteInfo> &items, const QHash<QString, SpriteInfo> &creatures)
{
    Packed packed;
    // One piece per distinct (sheet, rectangle): sprites sharing a picture
    // share its place.
    QHash<QString, QImage> sheets;
    QList<Piece> pieces;
    QHash<QPair<QString, QRect>, qsizetype> pieceIndex;
    // The lookup caches each sheet, a null one included, so a sheet that fails is read only once.
    // A width of 0 selects the whole sheet. A rectangle that is empty or does not lie within the
    // sheet gives no piece.
    const auto pieceFor = [&](const SpriteInfo &info) -> Piece * {
        auto sheet = sheets.find(info.path);
        if (sheet == sheets.end())
            sheet = sheets.insert(info.path, readSheet(info.path));
        if (sheet->isNull())
            return nullptr;
        const QRect source = info.rect.width() > 0 ? info.rect : sheet->rect();
        if (source.isEmpty() || !sheet->rect().contains(source))
            return nullptr;
        const auto key = qMakePair(info.path, source);
        auto found = pieceIndex.find(key);
        if (found == pieceIndex.end()) {
            found = pieceIndex.insert(key, pieces.size());
            pieces.append({ info.path, source, {}, {}, {} });
        }
        return &pieces[*found];
    };
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        // Every catalog item is marked before its sheet is checked, which is why hasSprite can be
        // true while itemRegion is null.
        packed.spriteItems.insert(it.key());
        if (Piece *piece = pieceFor(it.value()))
            piece->items.append(it.key());
    }
    for (auto it = creatures.cbegin(); it != creatures.cend(); ++it) {
        // Class names are stored lowercased to match creatureRegion's lookup.
        if (Piece *piece = pieceFor(it.value()))
            piece->creatures.append(it.key().toLower());
    }
    // With no usable piece the image stays null and isEmpty() reports true.
    if (pieces.isEmpty())
        return packed;

    // Shelves, tallest pieces first, in a square-ish area.
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        // Pieces are ordered tallest first, with ties by sheet path. Because std::sort is not
        // stable, pieces with the same height and path may come out in any order.
        return a.source.height() != b.source.height() ? a.source.height() > b.source.height()
                                                      : a.path < b.path;
    });
    qint64 area = 0;
    int widest = 0;
    for (const Piece &piece : std::as_const(pieces)) {
        area
            += qint64(piece.source.width() + 2 * kPadding) * (piece.source.height() + 2 * kPadding);
        widest = std::max(widest, piece.source.width() + 2 * kPadding);
    }
    // The side doubles from 64 until it holds the total padded area and the widest piece, up to
    // kMaxAtlasSide. For an area of 20000 and a widest piece of 130: 64² and 128² are too small,
    // so the side is 256.
    int side = 64;
    while (side < kMaxAtlasSide && (qint64(side) * side < area || side < widest))
        side *= 2;
    int x = 0, y = 0, shelf = 0;
    QList<Piece> placed;
    for (Piece &piece : pieces) {
        const int w = piece.source.width() + 2 * kPadding;
        const int h = piece.source.height() + 2 * kPadding;
        // A piece that overflows the row starts a new shelf below the tallest piece of the current
        // one. Since pieces come tallest first, the first piece on a shelf sets that shelf's
        // height.
        if (x + w > side) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // A piece that is too wide or would pass the bottom limit is left out, and its sprites get
        // no region. Shorter pieces after it may still fit.
        if (w > side || y + h > kMaxAtlasSide) {
            qWarning() << "ClientBackend: sprite atlas full; sprites left out from" << piece.path;
            continue;
        }
        // The recorded position is inside the padding, where the sprite's own pixels start.
        piece.at = QPoint(x + kPadding, y + kPadding);
        x += w;
        shelf = std::max(shelf, h);
        placed.append(piece);
    }
    // The height is trimmed to the shelves actually used. The width stays at the full side, and
    // the height is never below 1.
    const int height = std::min(kMaxAtlasSide, y + shelf);
    packed.image = QImage(side, std::max(1, height), QImage::Format_RGBA8888_Premultiplied);
    packed.image.fill(Qt::transparent);
    for (const Piece &piece : std::as_const(placed)) {
        blit(packed.image, sheets.value(piece.path), piece.source, piece.at);
        // Texture coordinates are relative to the final image. A 32×32 piece at (1,1) in a 256×64
        // image gives (0.0039, 0.0156, 0.125, 0.5).
        const QRectF region(double(piece.at.x()) / packed.image.width(),
            double(piece.at.y()) / packed.image.height(),
            double(piece.source.width()) / packed.image.width(),
            double(piece.source.height()) / packed.image.height());
        // Only pieces that carry items count here, and the larger of width and height is taken.
        if (!piece.items.isEmpty()) {
            packed.largestSide
                = std::max({ packed.largestSide, piece.source.width(), piece.source.height() });
        }
        for (int item : piece.items) {
            packed.itemRegions.insert(item, region);
            packed.itemPixels.insert(item, QRect(piece.at, piece.source.size()));
        }
        for (const QString &creature : piece.creatures)
            packed.creatureRegions.insert(creature, region);
    }
    return packed;
}
