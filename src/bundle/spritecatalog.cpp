/*
 * Builds the sprite tables from the data directory. load() first reads client-bundle.pb through
 * loadBinary, which yields item and creature sprites plus walk rules. It then reads
 * client-bundle.json through parseJson, which yields tile sprites. Last,
 * dropSpritesOutsideTheirSheets checks every rectangle against its sheet's header size. Both
 * parsers resolve sheet paths under "assets", refuse paths that leave the data directory or
 * rectangles out of range, and count those refusals in Rejected for reportRejected. The static
 * parsers write into tables they are handed, so they work without a catalog instance. Lookups go
 * by id, or by lowercased class name for creatures, and return a pointer into the tables or null.
 */
#include "spritecatalog.h"

#include "config/inputlimits.h"
#include "tavra/data.pb.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// The log lines keep the facade's name: they are what players and tools
// have always seen for a bundle load.

namespace {

// Sheet paths are relative to the data directory's "assets"; dot segments and
// doubled separators are resolved, so "../x.png" lands in the data directory.
QString sheetPath(const QDir &dataDir, const QString &sourcePath)
{
    // An absolute source path is kept as given, and only insideDataDir then decides. With a data
    // directory of /d, "../x.png" becomes /d/assets/../x.png, which cleans to /d/x.png and is
    // accepted. "../../etc/passwd" cleans to /etc/passwd and is refused.
    return QDir::cleanPath(dataDir.absoluteFilePath(QStringLiteral("assets/") + sourcePath));
}

// A bundle may only name files of its own data directory: "../x.png" is
// allowed, "../../../etc/passwd" is not.
bool insideDataDir(const QDir &dataDir, const QString &path)
{
    // The trailing '/' keeps a sibling such as /d-other from matching root /d. It also refuses the
    // root itself.
    const QString root = QDir::cleanPath(dataDir.absolutePath());
    return path.startsWith(root + QLatin1Char('/'));
}

// A rectangle as a bundle gives it, checked before QRect sees it: no part
// negative or past the largest sheet, so nothing below can overflow.
bool saneRectangle(qint64 x, qint64 y, qint64 w, qint64 h)
{
    // Values arrive as qint64 so that protobuf fields are checked before they are narrowed to int
    // for QRect.
    const qint64 max = InputLimits::kMaxSheetSide;
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= max && y <= max && w <= max && h <= max;
}

} // namespace

SpriteCatalog::SpriteCatalog(const QString &dataDir)
    : m_dataDir(dataDir)
{
}

SpriteCatalog::SpriteCatalog(const QString &dataDir, QHash<int, SpriteInfo> tileSprites,
    QHash<int, SpriteInfo> itemSprites, QHash<QString, SpriteInfo> creatureSprites)
    : m_dataDir(dataDir)
    , m_tileSprites(std::move(tileSprites))
    , m_itemSprites(std::move(itemSprites))
    , m_creatureSprites(std::move(creatureSprites))
{
}

namespace {

void reportRejected(const char *file, const SpriteCatalog::Rejected &rejected)
{
    // Only nonzero counts are logged, one line per kind of refusal.
    if (rejected.outsideDataDir > 0)
        qWarning().noquote() << QStringLiteral("ClientBackend: %1: %2 sprites left out: their "
                                               "sheets lie outside the data directory")
                                    .arg(QLatin1String(file))
                                    .arg(rejected.outsideDataDir);
    if (rejected.badRectangle > 0)
        qWarning().noquote() << QStringLiteral("ClientBackend: %1: %2 sprites left out: their "
                                               "rectangles fit no sheet")
                                    .arg(QLatin1String(file))
                                    .arg(rejected.badRectangle);
}

} // namespace

void SpriteCatalog::load()
{
    // Tile and item tables are emptied before reloading; the creature table is not cleared here.
    m_tileSprites.clear();
    m_itemSprites.clear();
    const bool binaryLoaded = loadBinary();

    QFile file(m_dataDir + QStringLiteral("/client-bundle.json"));
    // With no JSON file, the sprites from the binary bundle still get their sheet check before
    // returning.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        dropSpritesOutsideTheirSheets();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    Rejected rejected;
    const int spriteCount = parseJson(bytes, m_dataDir, m_tileSprites, &rejected);
    reportRejected("client-bundle.json", rejected);
    dropSpritesOutsideTheirSheets();
    // A negative count means the JSON did not parse. The summary is skipped, but binary sprites
    // stay loaded.
    if (spriteCount < 0)
        return;

    // This line is logged only when both bundles gave sprites.
    if (binaryLoaded && spriteCount > 0)
        qInfo() << "ClientBackend: loaded" << m_itemSprites.size()
                << "item sprites from protobuf bundle";
    if (!m_tileSprites.isEmpty() || !m_itemSprites.isEmpty())
        qInfo() << "ClientBackend: loaded" << m_tileSprites.size() << "tile sprites,"
                << m_itemSprites.size() << "item sprites from" << m_dataDir;
    else
        qWarning() << "ClientBackend: no tile/item sprites loaded from bundle (check" << m_dataDir
                   << ")";
}

bool SpriteCatalog::loadBinary()
{
    // The walk rules are reset first, so a missing or unparsable .pb leaves default rules rather
    // than those of an earlier load.
    m_walkRules = WalkRules();
    QFile file(m_dataDir + QStringLiteral("/client-bundle.pb"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    tavra::ClientBundle bundle;
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        qWarning() << "ClientBackend: failed to parse client-bundle.pb";
        return false;
    }
    Rejected rejected;
    // The count is of every item type in the bundle, including those without a sprite.
    const int itemTypeCount
        = parseBundle(bundle, m_dataDir, m_itemSprites, m_creatureSprites, &rejected);
    reportRejected("client-bundle.pb", rejected);
    m_walkRules = WalkRules::fromBundle(bundle);
    qInfo() << "ClientBackend: loaded" << itemTypeCount << "item types," << m_creatureSprites.size()
            << "creature sprites from client-bundle.pb";
    return true;
}

int SpriteCatalog::parseBinary(const QByteArray &bytes, const QString &dataDir,
    QHash<int, SpriteInfo> &itemSprites, QHash<QString, SpriteInfo> &creatureSprites,
    Rejected *rejected)
{
    tavra::ClientBundle bundle;
    // A parse failure returns -1. No walk rules come out of this path.
    if (!bundle.ParseFromArray(bytes.constData(), int(bytes.size())))
        return -1;
    return parseBundle(bundle, dataDir, itemSprites, creatureSprites, rejected);
}

int SpriteCatalog::parseBundle(const tavra::ClientBundle &bundle, const QString &dataDir,
    QHash<int, SpriteInfo> &itemSprites, QHash<QString, SpriteInfo> &creatureSprites,
    Rejected *rejected)
{
    Rejected ignored;
    // With no Rejected supplied, counts go to a local that is thrown away.
    Rejected &count = rejected ? *rejected : ignored;
    const QDir dir(dataDir);
    QHash<int, SpriteInfo> sprites;
    sprites.reserve(bundle.sprites_size());
    for (const tavra::Sprite &sprite : bundle.sprites()) {
        const QString source = QString::fromStdString(sprite.source_path());
        // An empty source is skipped without being counted as rejected.
        if (source.isEmpty())
            continue;
        const QString path = sheetPath(dir, source);
        if (!insideDataDir(dir, path)) {
            ++count.outsideDataDir;
            continue;
        }
        if (!saneRectangle(sprite.x(), sprite.y(), sprite.w(), sprite.h())) {
            ++count.badRectangle;
            continue;
        }
        // A repeated id overwrites the earlier sprite, since QHash::insert replaces.
        sprites.insert(int(sprite.id()),
            { path, QRect(int(sprite.x()), int(sprite.y()), int(sprite.w()), int(sprite.h())) });
    }

    for (const tavra::ItemType &item : bundle.item_types()) {
        // Only item types whose display is a sprite id get an entry. An item pointing at a refused
        // or unknown sprite gets none.
        if (!item.has_display() || item.display().kind_case() != tavra::Display::kSpriteId)
            continue;
        const auto sprite = sprites.constFind(int(item.display().sprite_id()));
        if (sprite != sprites.constEnd())
            itemSprites.insert(int(item.id()), *sprite);
    }

    for (const tavra::CreatureType &creature : bundle.creature_types()) {
        // A creature's picture is the sprite of its "idle" group; creatures without one, or whose
        // idle display is not a sprite id, are skipped.
        const auto idle = creature.groups().find("idle");
        if (idle == creature.groups().end()
            || idle->second.kind_case() != tavra::Display::kSpriteId)
            continue;
        const auto sprite = sprites.constFind(int(idle->second.sprite_id()));
        if (sprite != sprites.constEnd())
            creatureSprites.insert(QString::fromStdString(creature.name()).toLower(), *sprite);
    }
    return bundle.item_types_size();
}

int SpriteCatalog::parseJson(const QByteArray &bytes, const QString &dataDir,
    QHash<int, SpriteInfo> &tileSprites, Rejected *rejected)
{
    Rejected ignored;
    Rejected &count = rejected ? *rejected : ignored;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Malformed JSON or a root that is not an object gives -1.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return -1;
    const QJsonObject root = doc.object();
    const QDir dir(dataDir);

    QHash<int, SpriteInfo> sprites;
    for (const QJsonValue &value : root.value(QStringLiteral("sprites")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        // A missing or non-integer id reads as 0, and JSON sprite ids must be positive.
        const int id = entry.value(QStringLiteral("id")).toInt(0);
        const QString source = entry.value(QStringLiteral("source_path")).toString();
        if (id <= 0 || source.isEmpty())
            continue;
        const QString path = sheetPath(dir, source);
        if (!insideDataDir(dir, path)) {
            ++count.outsideDataDir;
            continue;
        }
        // Missing coordinates default to 0. A width of 0 later stands for the whole sheet, in
        // fitsSheet and in the atlas.
        const int x = entry.value(QStringLiteral("x")).toInt(0);
        const int y = entry.value(QStringLiteral("y")).toInt(0);
        const int w = entry.value(QStringLiteral("w")).toInt(0);
        const int h = entry.value(QStringLiteral("h")).toInt(0);
        if (!saneRectangle(x, y, w, h)) {
            ++count.badRectangle;
            continue;
        }
        sprites.insert(id, { path, QRect(x, y, w, h) });
    }

    for (const QJsonValue &value : root.value(QStringLiteral("tiles")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        // Tile id 0 is allowed, but the sprite id it names must be positive.
        const int id = entry.value(QStringLiteral("id")).toInt(-1);
        if (id < 0)
            continue;
        const int spriteId = entry.value(QStringLiteral("sprite_id")).toInt(-1);
        if (spriteId <= 0)
            continue;
        const auto sprite = sprites.constFind(spriteId);
        if (sprite != sprites.constEnd())
            tileSprites.insert(id, *sprite);
    }
    // This returns the number of accepted sprites, not tiles, so a valid file with no sprites
    // returns 0.
    return int(sprites.size());
}

bool SpriteCatalog::fitsSheet(const QRect &rect, const QSize &sheet)
{
    if (rect.width() == 0)
        return true; // the whole sheet
    // The sums are taken in 64 bits so they cannot overflow. In a 128×64 sheet, (96,0,32,32) fits
    // because 96+32=128, while (100,0,32,32) reaches 132 and is dropped.
    return rect.x() >= 0 && rect.y() >= 0 && rect.width() > 0 && rect.height() >= 0
        && qint64(rect.x()) + rect.width() <= sheet.width()
        && qint64(rect.y()) + rect.height() <= sheet.height();
}

// Once the sheets' sizes are known (from their headers; nothing is decoded
// here), a rectangle that reaches past its sheet is left out: drawn, it
// would show nothing or make the image loader allocate for the whole
// rectangle. A sheet that cannot be read keeps its sprites, as a missing
// one always has.
void SpriteCatalog::dropSpritesOutsideTheirSheets()
{
    // One header read per sheet path, shared across all three tables. A sheet with no valid size
    // keeps all its sprites.
    QHash<QString, QSize> sizes;
    QHash<QString, int> dropped;
    // A generic lambda, so one body serves both the int-keyed and the QString-keyed tables.
    const auto check = [&](auto &table) {
        for (auto it = table.begin(); it != table.end();) {
            auto size = sizes.find(it->path);
            if (size == sizes.end())
                size = sizes.insert(it->path, QImageReader(it->path).size());
            if (size->isValid() && !fitsSheet(it->rect, *size)) {
                ++dropped[it->path];
                // erase hands back the next entry, so the iterator is not advanced again.
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    };
    check(m_tileSprites);
    check(m_itemSprites);
    check(m_creatureSprites);
    // One warning per sheet, giving how many sprites it lost.
    for (auto it = dropped.cbegin(); it != dropped.cend(); ++it)
        qWarning() << "ClientBackend:" << it.value()
                   << "sprites left out: their rectangles lie outside" << it.key();
}

const SpriteInfo *SpriteCatalog::tileSprite(int tileId) const
{
    const auto it = m_tileSprites.constFind(tileId);
    // The pointer leads into the table and holds only until the table changes, such as on the next
    // load().
    return it == m_tileSprites.constEnd() ? nullptr : &*it;
}

const SpriteInfo *SpriteCatalog::itemSprite(int itemId) const
{
    const auto it = m_itemSprites.constFind(itemId);
    return it == m_itemSprites.constEnd() ? nullptr : &*it;
}

const SpriteInfo *SpriteCatalog::creatureSprite(const QString &className) const
{
    // Lowercased to match the keys parseBundle stores; tables given to the constructor are looked
    // up as they were supplied.
    const auto it = m_creatureSprites.constFind(className.toLower());
    return it == m_creatureSprites.constEnd() ? nullptr : &*it;
}

QString SpriteCatalog::sheetUrl(const SpriteInfo *info)
{
    // Null gives an empty string; otherwise a file URL for the sheet, without the rectangle.
    return info ? QUrl::fromLocalFile(info->path).toString() : QString();
}
