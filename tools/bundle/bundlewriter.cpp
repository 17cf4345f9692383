/*
 * Turns the drawn sprite sheets, the demo catalog and one generated map into the files of a data
 * directory, and into a preview picture. clientBundle, clientBundleJson and serverBundle each
 * build one description from the same inputs. write creates the directory, saves each sheet under
 * assets, then the three bundles, and stops at the first failure. Every file goes through a
 * QSaveFile, so a failed write never leaves a half-written file at its path. writePreview reads
 * the same map and sheets, apart from the bundles.
 */
#include "bundlewriter.h"

#include "catalog.h"
#include "mapgenerator.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace {

// Stamped into all three bundles, the JSON one included.
constexpr quint32 kFormatVersion = 1;
// The server bundle's one map is stored under this id.
const QString kMapId = QStringLiteral("greenvale");

// A short write counts as a failure. The file is then not committed, so whatever was at the path
// before stays. The error names the path with QSaveFile's message.
bool saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool saveImage(const QString &path, const QImage &image, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

// Only references are kept: the sheets and the map must outlive the writer.
BundleWriter::BundleWriter(const SpriteSheets &sheets, const MapGenerator &map)
    : m_sheets(sheets)
    , m_map(map)
{
}

// The inner scope destroys the coded stream and its string stream before `out` is read, which
// flushes their buffered bytes into the string; reading it inside the scope could give truncated
// bytes.
QByteArray BundleWriter::serialize(const google::protobuf::Message &message)
{
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        // Map fields (creature groups) otherwise have no fixed order.
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Sprites follow the sheets' own order. Each item type and creature type finds its sprite by its
// catalog name, so those names must match the sprite names. Creatures get only an "idle" group.
tavra::ClientBundle BundleWriter::clientBundle() const
{
    tavra::ClientBundle bundle;
    bundle.set_format_version(kFormatVersion);
    for (const SpriteSheets::Sprite &s : m_sheets.sprites()) {
        tavra::Sprite *sprite = bundle.add_sprites();
        sprite->set_id(s.id);
        sprite->set_label(s.name.toStdString());
        sprite->set_source_path(s.sheet.toStdString());
        sprite->set_x(quint32(s.rect.x()));
        sprite->set_y(quint32(s.rect.y()));
        sprite->set_w(quint32(s.rect.width()));
        sprite->set_h(quint32(s.rect.height()));
    }
    for (const demo::ItemDef &def : demo::items()) {
        tavra::ItemType *type = bundle.add_item_types();
        type->set_id(def.id);
        type->set_name(def.name.toStdString());
        type->mutable_display()->set_sprite_id(m_sheets.sprite(def.name).id);
        for (tavra::ItemFlag flag : def.flags)
            type->add_flags(flag);
        type->set_weight(def.weight);
        type->set_equipment_slot(def.equipmentSlot.toStdString());
        // The draw order is the numeric value of the item's Layer.
        type->set_draw_order(quint32(def.layer));
        type->set_friction(def.friction);
    }
    for (const demo::CreatureDef &def : demo::creatures()) {
        tavra::CreatureType *type = bundle.add_creature_types();
        type->set_id(def.id);
        type->set_name(def.name.toStdString());
        (*type->mutable_groups())["idle"].set_sprite_id(m_sheets.sprite(def.name).id);
    }
    return bundle;
}

// Only ground items appear, each as one sprite and one tile, so the JSON is a smaller view than
// the protobuf client bundle.
QJsonDocument BundleWriter::clientBundleJson() const
{
    // Tiles are the ground kinds, under the same numbers as their item types.
    QJsonArray sprites;
    QJsonArray tiles;
    for (const demo::ItemDef &def : demo::items()) {
        if (def.layer != demo::Layer::Ground)
            continue;
        const SpriteSheets::Sprite &s = m_sheets.sprite(def.name);
        sprites.append(QJsonObject { { QStringLiteral("id"), int(s.id) },
            { QStringLiteral("label"), s.name }, { QStringLiteral("source_path"), s.sheet },
            { QStringLiteral("x"), s.rect.x() }, { QStringLiteral("y"), s.rect.y() },
            { QStringLiteral("w"), s.rect.width() }, { QStringLiteral("h"), s.rect.height() } });
        tiles.append(QJsonObject { { QStringLiteral("id"), int(def.id) },
            { QStringLiteral("label"), def.name }, { QStringLiteral("sprite_id"), int(s.id) } });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("format_version"), int(kFormatVersion) },
        { QStringLiteral("sprites"), sprites }, { QStringLiteral("tiles"), tiles } });
}

// Item types carry no display, slot or draw order here. Cells are stored row by row (y outer, x
// inner), so cell (x, y) sits at index y * width + x; for width 100, cell (3, 2) is index 203.
tavra::ServerBundle BundleWriter::serverBundle() const
{
    tavra::ServerBundle bundle;
    bundle.set_format_version(kFormatVersion);
    for (const demo::ItemDef &def : demo::items()) {
        tavra::ServerItemType *type = bundle.add_item_types();
        type->set_id(def.id);
        type->set_name(def.name.toStdString());
        for (tavra::ItemFlag flag : def.flags)
            type->add_flags(flag);
        type->set_weight(def.weight);
        type->set_friction(def.friction);
    }
    tavra::MapData *map = bundle.add_maps();
    map->set_id(kMapId.toStdString());
    map->set_width(quint32(m_map.width()));
    map->set_height(quint32(m_map.height()));
    map->set_start_x(quint32(m_map.start().x()));
    map->set_start_y(quint32(m_map.start().y()));
    // Reserves all width * height cells up front, one per map position.
    map->mutable_cells()->Reserve(m_map.width() * m_map.height());
    for (int y = 0; y < m_map.height(); ++y) {
        for (int x = 0; x < m_map.width(); ++x) {
            tavra::MapCell *cell = map->add_cells();
            // Ids keep the stack's order, bottom first, as the preview draws them.
            for (quint32 id : m_map.stack(x, y))
                cell->add_item_type_ids(id);
        }
    }
    return bundle;
}

// mkpath creates `dir` and its assets folder together. The sheets come first, then
// client-bundle.pb, client-bundle.json and server-bundle.pb; && stops at the first failure, and
// files already written stay.
bool BundleWriter::write(const QString &dir, QString *error) const
{
    const QDir out(dir);
    if (!out.mkpath(QStringLiteral("assets"))) {
        *error = QStringLiteral("cannot create %1/assets").arg(dir);
        return false;
    }
    // The sheet name is used as the file name as it stands; the data is PNG whatever its
    // extension.
    for (const QString &sheet : m_sheets.sheetNames()) {
        if (!saveImage(
                out.filePath(QStringLiteral("assets/") + sheet), m_sheets.sheetImage(sheet), error))
            return false;
    }
    return saveBytes(
               out.filePath(QStringLiteral("client-bundle.pb")), serialize(clientBundle()), error)
        && saveBytes(out.filePath(QStringLiteral("client-bundle.json")),
            clientBundleJson().toJson(QJsonDocument::Indented), error)
        && saveBytes(
            out.filePath(QStringLiteral("server-bundle.pb")), serialize(serverBundle()), error);
}

// The view is centred by origin = centre - (cols/2, rows/2). With centre (50, 40), 9 columns and 7
// rows, origin is (46, 37) and the centre cell lands at column 4, row 3. Cells off the map keep
// the background colour, and unknown item ids are skipped. Each stack is drawn in order, so later
// items cover earlier ones.
bool BundleWriter::writePreview(
    const QString &file, QPoint centre, int cols, int rows, QString *error) const
{
    const int tile = pix::kTile;
    QImage canvas(cols * tile, rows * tile, QImage::Format_ARGB32);
    canvas.fill(QColor(0x2d, 0x25, 0x20));
    QPainter painter(&canvas);
    // Only the characters are drawn scaled; tiles are drawn at their own size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPoint origin = centre - QPoint(cols / 2, rows / 2);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int x = origin.x() + col, y = origin.y() + row;
            if (x < 0 || y < 0 || x >= m_map.width() || y >= m_map.height())
                continue;
            for (quint32 id : m_map.stack(x, y)) {
                if (const demo::ItemDef *def = demo::item(id))
                    painter.drawImage(QPoint(col * tile, row * tile), m_sheets.image(def->name));
            }
        }
    }
    // Characters are drawn at three quarters of a cell, centred in it.
    const int size = tile * 3 / 4;
    // One spot is asked for per creature class; spot i gets creature i. If fewer spots come back,
    // fewer characters are drawn.
    const QList<QPoint> spots = m_map.walkableNear(centre, int(demo::creatures().size()));
    for (qsizetype i = 0; i < spots.size(); ++i) {
        const QPoint cell = spots[i] - origin;
        const QRect target(
            cell.x() * tile + (tile - size) / 2, cell.y() * tile + (tile - size) / 2, size, size);
        painter.drawImage(target, m_sheets.image(demo::creatures()[i].name));
    }
    // Painting must end before the canvas is saved.
    painter.end();
    return saveImage(file, canvas, error);
}
