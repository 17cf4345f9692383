// The demo data directory as tavra-bundle writes it, read back through the
// client's own loaders and checked against the map it ships for the server.

#include "backend/clientbackend.h"
#include "filetree.h"
#include "logcapture.h"
#include "tavra/data.pb.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

using filetree::contents;
using filetree::readAll;

namespace {

// Seed for the tool run that builds the shared data directory, and the reference for
// sameSeedSameBytes, where kSeed + 1 must give a different map.
constexpr quint32 kSeed = 7;

// Result of one tool run: exitCode stays -1 when the process never started or did not exit
// normally, and errors then holds the start failure text or else everything the tool wrote to
// stderr.
struct ToolRun {
    int exitCode = -1;
    QString errors;
};

// Starts the executable named by TAVRA_BUNDLE_TOOL and blocks with no timeout (-1) until it starts
// and then until it finishes, so a hanging tool hangs the test.
ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVRA_BUNDLE_TOOL), arguments);
    ToolRun run;
    // A failed start returns exitCode -1 with Qt's error text, so the callers' QVERIFY2 messages
    // say why no run happened.
    if (!process.waitForStarted(-1)) {
        run.errors = process.errorString();
        return run;
    }
    process.waitForFinished(-1);
    // A crash maps to -1, so it can never pass as the 0 of a good run or the 1 that
    // badArgumentsFail expects.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // stderr is decoded with the local 8-bit encoding; badArgumentsFail searches this text for its
    // expected message.
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// initTestCase builds one data directory, both parsed bundles and one backend, and every later
// slot reads that shared state; sameSeedSameBytes, applicationIcon and badArgumentsFail run the
// tool again into their own temporary directories.
class TestDemoBundle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clientLoadsTheBundle();
    void everyCellOfTheMapHasSpritesOnTheirSheets();
    void everyCreatureClassHasASprite();
    void groundsKeepTheFallbackColourNumbers();
    void clientAndServerAgreeOnItemTypes();
    void mapHasItsFeatures();
    void startIsInTownAndRoadsLeadOut();
    void sameSeedSameBytes();
    void applicationIcon();
    void badArgumentsFail_data();
    void badArgumentsFail();

private:
    // Sprite rectangle on its sheet, resolved through the client's lookups.
    bool spriteOnSheet(const QString &url, const QRect &rect, QString *why);
    // Path of a file the tool wrote under m_root/data.
    QString data(const QString &file) const
    {
        return m_root.filePath(QStringLiteral("data/") + file);
    }

    // The backend is given bin/ and must find the tool's output at bin/../data, which
    // clientLoadsTheBundle checks.
    QTemporaryDir m_root; // bin/ for the client, data/ written by the tool
    std::unique_ptr<ClientBackend> m_backend;
    // Only the ClientBackend: messages logged while the backend was constructed, each prefixed
    // with its numeric message type and a space.
    QStringList m_loadLines;
    tavra::ServerBundle m_server;
    tavra::ClientBundle m_client;
    // Sheet sizes keyed by local file path; an unreadable sheet is cached as an invalid size, so
    // every sprite on it fails with the same reason without reading the file again.
    QHash<QString, QSize> m_sheetSizes;
};

void TestDemoBundle::initTestCase()
{
    // Test mode points standard paths at test locations instead of the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_root.isValid());
    // bin/ sits beside data/ so that the path bin/../data resolves to the tool's output.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bin")));
    const ToolRun run = runTool({ QStringLiteral("--out"), m_root.filePath(QStringLiteral("data")),
        QStringLiteral("--seed"), QString::number(kSeed) });
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    // Checking for emptiness first matters because protobuf parses zero bytes as a valid default
    // message, so an empty file would otherwise pass.
    const QByteArray server = readAll(data(QStringLiteral("server-bundle.pb")));
    QVERIFY(!server.isEmpty());
    QVERIFY(m_server.ParseFromArray(server.constData(), int(server.size())));
    const QByteArray client = readAll(data(QStringLiteral("client-bundle.pb")));
    QVERIFY(!client.isEmpty());
    QVERIFY(m_client.ParseFromArray(client.constData(), int(client.size())));

    // The capture must exist before the backend is constructed, because the load messages are
    // logged during construction and read straight after it.
    LogCapture log;
    m_backend = std::make_unique<ClientBackend>(m_root.filePath(QStringLiteral("bin")), nullptr);
    // Keeping the numeric type in each line means a warning with the same text would not compare
    // equal to the expected info line.
    for (const LogCapture::Line &line : log.lines())
        if (line.text.startsWith(QLatin1String("ClientBackend:")))
            m_loadLines << QString::number(line.type) + QLatin1Char(' ') + line.text;
}

// Checks that a sprite exists and lies on its sheet. It rejects an empty url, reads the sheet's
// size once through QImageReader (without decoding the pixels), and requires a rect of exactly
// 32x32 that lies wholly inside the sheet. For a 256x128 sheet, (224,96) passes but (240,96)
// fails, because it reaches x 272; alignment to a 32 grid is not checked.
bool TestDemoBundle::spriteOnSheet(const QString &url, const QRect &rect, QString *why)
{
    if (url.isEmpty()) {
        *why = QStringLiteral("no sprite");
        return false;
    }
    // A url that is not a file url gives an empty path, which then fails as an unreadable sheet.
    const QString path = QUrl(url).toLocalFile();
    if (!m_sheetSizes.contains(path))
        m_sheetSizes.insert(path, QImageReader(path).size());
    const QSize sheet = m_sheetSizes.value(path);
    if (!sheet.isValid()) {
        *why = QStringLiteral("sheet %1 unreadable").arg(path);
        return false;
    }
    if (rect.size() != QSize(32, 32) || !QRect(QPoint(0, 0), sheet).contains(rect)) {
        *why = QStringLiteral("rect %1,%2 %3x%4 not a 32x32 cell of the %5x%6 sheet")
                   .arg(rect.x())
                   .arg(rect.y())
                   .arg(rect.width())
                   .arg(rect.height())
                   .arg(sheet.width())
                   .arg(sheet.height());
        return false;
    }
    return true;
}

void TestDemoBundle::clientLoadsTheBundle()
{
    // Compared as text: the path is bin plus "/../data", not a canonical path.
    QCOMPARE(
        m_backend->dataDir(), m_root.filePath(QStringLiteral("bin")) + QStringLiteral("/../data"));
    const int items = m_client.item_types_size();
    const int creatures = m_client.creature_types_size();
    // Counts the item types carrying the ground flag; the backend's third message must report this
    // many tile sprites.
    int grounds = 0;
    for (const tavra::ItemType &type : m_client.item_types())
        grounds += type.flags().end()
            != std::find(type.flags().begin(), type.flags().end(), tavra::ITEM_FLAG_GROUND);
    QVERIFY(grounds >= 5);
    // All three messages must be at info level, in this order, with no other ClientBackend:
    // message among them.
    const QString info = QString::number(QtInfoMsg) + QLatin1Char(' ');
    QCOMPARE(m_loadLines,
        QStringList({ info
                + QStringLiteral("ClientBackend: loaded %1 item types, %2 creature "
                                 "sprites from client-bundle.pb")
                      .arg(items)
                      .arg(creatures),
            info
                + QStringLiteral("ClientBackend: loaded %1 item sprites from "
                                 "protobuf bundle")
                      .arg(items),
            info
                + QStringLiteral("ClientBackend: loaded %1 tile sprites, %2 item "
                                 "sprites from \"%3\"")
                      .arg(grounds)
                      .arg(items)
                      .arg(m_backend->dataDir()) }));
}

void TestDemoBundle::everyCellOfTheMapHasSpritesOnTheirSheets()
{
    QVERIFY(m_server.maps_size() >= 1);
    const tavra::MapData &map = m_server.maps(0);
    // Cells are stored row by row, so a 256x256 map needs 65536 of them; the product is taken in
    // quint64 so that it cannot overflow.
    QVERIFY(map.width() >= 256 && map.height() >= 256);
    QCOMPARE(quint64(map.cells_size()), quint64(map.width()) * map.height());

    QSet<quint32> grounds, items;
    // The first id of each cell is its ground and gets a tile sprite; ground ids also go into
    // items, so each ground needs an item sprite as well.
    for (const tavra::MapCell &cell : map.cells()) {
        QVERIFY(cell.item_type_ids_size() > 0);
        grounds.insert(cell.item_type_ids(0));
        for (quint32 id : cell.item_type_ids())
            items.insert(id);
    }
    // why is reused across the checks; it is only read after a failed check has just set it.
    QString why;
    for (quint32 id : grounds) {
        QVERIFY2(spriteOnSheet(
                     m_backend->tileSpritePath(int(id)), m_backend->tileSpriteRect(int(id)), &why),
            qPrintable(QStringLiteral("tile %1: %2").arg(id).arg(why)));
    }
    for (quint32 id : items) {
        QVERIFY2(spriteOnSheet(
                     m_backend->itemSpritePath(int(id)), m_backend->itemSpriteRect(int(id)), &why),
            qPrintable(QStringLiteral("item %1: %2").arg(id).arg(why)));
    }
}

void TestDemoBundle::everyCreatureClassHasASprite()
{
    // Sprites are looked up by the upper-case name in the sheet check, but by the name as stored
    // in the uniqueness check below.
    QStringList classes;
    for (const tavra::CreatureType &type : m_client.creature_types())
        classes << QString::fromStdString(type.name());
    for (const char *required : { "knight", "mage", "archer", "rogue", "villager", "wolf" })
        QVERIFY2(classes.contains(QLatin1String(required)), required);

    QString why;
    for (const QString &name : classes) {
        QVERIFY2(spriteOnSheet(m_backend->creatureSpritePath(name.toUpper()),
                     m_backend->creatureSpriteRect(name.toUpper()), &why),
            qPrintable(name + QStringLiteral(": ") + why));
    }
    // Each class has a sprite of its own.
    QSet<QString> cells;
    // The key is sheet path plus cell origin; duplicates collapse in the set, so equal sizes mean
    // no two classes share a cell.
    for (const QString &name : classes) {
        const QRect rect = m_backend->creatureSpriteRect(name);
        cells.insert(m_backend->creatureSpritePath(name)
            + QStringLiteral("@%1,%2").arg(rect.x()).arg(rect.y()));
    }
    QCOMPARE(cells.size(), classes.size());
}

void TestDemoBundle::groundsKeepTheFallbackColourNumbers()
{
    // The game view colours a cell without sprites by its first id: 1 green,
    // 2 blue, 3 brown. The demo grounds keep those numbers.
    QHash<quint32, QString> names;
    // A later type with the same id overwrites an earlier one; a missing id yields an empty string
    // and fails the compare.
    for (const tavra::ServerItemType &type : m_server.item_types())
        names.insert(type.id(), QString::fromStdString(type.name()));
    QCOMPARE(names.value(1), QStringLiteral("grass"));
    QCOMPARE(names.value(2), QStringLiteral("water"));
    QCOMPARE(names.value(3), QStringLiteral("dirt"));
}

void TestDemoBundle::clientAndServerAgreeOnItemTypes()
{
    QHash<quint32, QString> client, server;
    for (const tavra::ItemType &type : m_client.item_types())
        client.insert(type.id(), QString::fromStdString(type.name()));
    for (const tavra::ServerItemType &type : m_server.item_types())
        server.insert(type.id(), QString::fromStdString(type.name()));
    // The sizes match only if the client bundle's ids are unique; the hash compare then requires
    // the same ids with the same names on both sides and no extras.
    QCOMPARE(client.size(), m_client.item_types_size());
    QCOMPARE(server, client);
}

// Counts every id on every cell of map 0, stacked items included, by name; an id with no server
// type counts as "unknown" and must not occur. All the thresholds are lower bounds.
void TestDemoBundle::mapHasItsFeatures()
{
    QHash<quint32, QString> names;
    for (const tavra::ServerItemType &type : m_server.item_types())
        names.insert(type.id(), QString::fromStdString(type.name()));
    QHash<QString, int> count;
    for (const tavra::MapCell &cell : m_server.maps(0).cells())
        for (quint32 id : cell.item_type_ids())
            ++count[names.value(id, QStringLiteral("unknown"))];

    QCOMPARE(count.value(QStringLiteral("unknown")), 0);
    QVERIFY2(count.value(QStringLiteral("water")) > 400, "a lake");
    QVERIFY2(count.value(QStringLiteral("dirt")) > 300, "roads");
    QVERIFY2(count.value(QStringLiteral("wall_face")) > 40, "a town wall");
    QVERIFY2(count.value(QStringLiteral("house_door")) >= 6, "houses");
    QVERIFY2(count.value(QStringLiteral("gate_left")) >= 1, "a gate");
    QVERIFY2(
        count.value(QStringLiteral("oak")) + count.value(QStringLiteral("pine")) > 500, "woods");
    QVERIFY2(count.value(QStringLiteral("sand")) > 50, "a beach");
    QVERIFY2(count.value(QStringLiteral("cobbles")) > 100, "streets");
    QVERIFY2(count.value(QStringLiteral("flowers_red")) > 0, "flowers");
    QVERIFY2(
        count.value(QStringLiteral("rock")) + count.value(QStringLiteral("boulder")) > 0, "rocks");
}

void TestDemoBundle::startIsInTownAndRoadsLeadOut()
{
    // Walkable: some item on the cell walkable and none blocking, as a server
    // reading these flags would decide.
    QSet<quint32> walkable, blocking;
    QHash<quint32, QString> names;
    // A type flagged both walkable and blocking counts as blocking, because canWalk checks
    // blocking first.
    for (const tavra::ServerItemType &type : m_server.item_types()) {
        names.insert(type.id(), QString::fromStdString(type.name()));
        for (int flag : type.flags()) {
            if (flag == tavra::ITEM_FLAG_WALKABLE)
                walkable.insert(type.id());
            if (flag == tavra::ITEM_FLAG_BLOCKING)
                blocking.insert(type.id());
        }
    }
    const tavra::MapData &map = m_server.maps(0);
    const int w = int(map.width()), h = int(map.height());
    // Any blocking item makes a cell unwalkable wherever it sits in the stack; otherwise one
    // walkable item is enough. For ids {A walkable, B blocking} the result is false, while {A
    // walkable, C unflagged} gives true.
    const auto canWalk = [&](int x, int y) {
        bool walk = false;
        for (quint32 id : map.cells(y * w + x).item_type_ids()) {
            if (blocking.contains(id))
                return false;
            walk = walk || walkable.contains(id);
        }
        return walk;
    };
    const int sx = int(map.start_x()), sy = int(map.start_y());
    // The start must lie inside the map before its row-major index y * w + x is used.
    QVERIFY(sx < w && sy < h);
    QVERIFY(canWalk(sx, sy));
    QCOMPARE(names.value(map.cells(sy * w + sx).item_type_ids(0)), QStringLiteral("cobbles"));

    // The town's gates are open: from the start one walks to every map edge.
    QList<bool> seen(w * h, false);
    QList<int> queue { sy * w + sx };
    seen[queue.first()] = true;
    bool north = false, south = false, east = false, west = false;
    for (qsizetype head = 0; head < queue.size(); ++head) {
        // Decodes the row-major index: with w = 256, index 513 gives x = 1 and y = 2.
        const int x = queue[head] % w, y = queue[head] / w;
        // Each flag records whether any reached cell lies on that edge of the map.
        north = north || y == 0;
        south = south || y == h - 1;
        west = west || x == 0;
        east = east || x == w - 1;
        for (const QPoint d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
            const int nx = x + d.x(), ny = y + d.y();
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] || !canWalk(nx, ny))
                continue;
            seen[ny * w + nx] = true;
            queue.append(ny * w + nx);
        }
    }
    QVERIFY(north && south && east && west);
    // Integer division: on a 256x256 map more than 16384 cells must be reachable.
    QVERIFY2(queue.size() > w * h / 4, "most of the land is reachable");
}

void TestDemoBundle::sameSeedSameBytes()
{
    // Same seed into again and kSeed + 1 into reseeded, both compared with the shared data
    // directory.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QString again = other.filePath(QStringLiteral("again"));
    const QString reseeded = other.filePath(QStringLiteral("reseeded"));
    ToolRun run = runTool(
        { QStringLiteral("--out"), again, QStringLiteral("--seed"), QString::number(kSeed) });
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    run = runTool({ QStringLiteral("--out"), reseeded, QStringLiteral("--seed"),
        QString::number(kSeed + 1) });
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const QHash<QString, QByteArray> first = contents(m_root.filePath(QStringLiteral("data")));
    const QHash<QString, QByteArray> second = contents(again);
    // The file sets must match exactly, and each file must match byte for byte, so the output must
    // be fully reproducible for a seed.
    QVERIFY(first.size() >= 8);
    QCOMPARE(QSet<QString>(second.keyBegin(), second.keyEnd()),
        QSet<QString>(first.keyBegin(), first.keyEnd()));
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QVERIFY2(second.value(it.key()) == it.value(), qPrintable(it.key()));

    // Another seed, another map; the art and the client bundles stay.
    const QHash<QString, QByteArray> third = contents(reseeded);
    // A new seed must change the server bundle, while the client bundle and the terrain sheet stay
    // byte-identical.
    QVERIFY(third.value(QStringLiteral("server-bundle.pb"))
        != first.value(QStringLiteral("server-bundle.pb")));
    QCOMPARE(third.value(QStringLiteral("client-bundle.pb")),
        first.value(QStringLiteral("client-bundle.pb")));
    QCOMPARE(third.value(QStringLiteral("assets/terrain.png")),
        first.value(QStringLiteral("assets/terrain.png")));
}

void TestDemoBundle::applicationIcon()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const ToolRun run = runTool({ QStringLiteral("--icons"), out.path() });
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Icons only: no data directory is written beside them.
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("client-bundle.pb"))));

    QHash<int, QImage> icons;
    // Each size is read from NxN/apps/tavra-client.png and converted to ARGB32, so pixel() values
    // compare in a single format.
    for (int size : { 48, 64, 128, 256 }) {
        QImage icon;
        QVERIFY2(
            icon.load(out.filePath(QStringLiteral("%1x%1/apps/tavra-client.png").arg(size)), "PNG"),
            qPrintable(QString::number(size)));
        QCOMPARE(icon.size(), QSize(size, size));
        icons.insert(size, icon.convertToFormat(QImage::Format_ARGB32));
    }

    // Crisp: 256 is 128 enlarged twice, every pixel of it a solid block.
    const QImage &half = icons[128];
    const QImage &full = icons[256];
    QPoint mismatch(-1, -1);
    // Full pixel (x,y) must equal half pixel (x/2,y/2); for example, (5,7) must match (2,3). The
    // loops stop at the first mismatch, which is then reported.
    for (int y = 0; y < 256 && mismatch.x() < 0; ++y)
        for (int x = 0; x < 256 && mismatch.x() < 0; ++x)
            if (full.pixel(x, y) != half.pixel(x / 2, y / 2))
                mismatch = QPoint(x, y);
    QVERIFY2(mismatch.x() < 0,
        qPrintable(QStringLiteral("at %1,%2").arg(mismatch.x()).arg(mismatch.y())));

    // Drawn from the demo art: the knight of the bundle stands in it, with
    // every opaque colour of its sprite, on an opaque picture in a frame
    // whose corners are cut away.
    const QRect rect = m_backend->creatureSpriteRect(QStringLiteral("knight"));
    const QImage sheet(QUrl(m_backend->creatureSpritePath(QStringLiteral("knight"))).toLocalFile());
    QVERIFY(!sheet.isNull());
    const QImage knight = sheet.copy(rect).convertToFormat(QImage::Format_ARGB32);
    // Only fully opaque pixels count, so the icon need not contain the blended colours at the
    // sprite's edges.
    QSet<QRgb> knightColours;
    for (int y = 0; y < knight.height(); ++y)
        for (int x = 0; x < knight.width(); ++x)
            if (qAlpha(knight.pixel(x, y)) == 255)
                knightColours.insert(knight.pixel(x, y));
    QVERIFY(knightColours.size() >= 8);
    // 256 is left out here because it was shown above to be 128 doubled. At 48, the opaque
    // interior runs from 2 to 45 on both axes.
    for (int size : { 48, 64, 128 }) {
        const QImage &icon = icons[size];
        QSet<QRgb> iconColours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                iconColours.insert(icon.pixel(x, y));
        // QSet::contains with a set requires every knight colour to appear in the icon.
        QVERIFY2(iconColours.contains(knightColours), qPrintable(QString::number(size)));
        for (const QPoint corner :
            { QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1) })
            QCOMPARE(qAlpha(icon.pixel(corner)), 0);
        for (int y = 2; y < size - 2; ++y)
            for (int x = 2; x < size - 2; ++x)
                QCOMPARE(qAlpha(icon.pixel(x, y)), 255);
    }
}

void TestDemoBundle::badArgumentsFail_data()
{
    // %OUT% is replaced by a fresh temporary directory on each run, and "file" there is a plain
    // file, so any path under %OUT%/file cannot be created as a directory.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addRow("no output directory")
        << QStringList {} << "--out DIR or --icons DIR is required";
    QTest::addRow("seed not a number")
        << QStringList { "--out", "%OUT%", "--seed", "seven" } << "--seed must be a whole number";
    // One more than the largest 32-bit unsigned value, so it must fail as out of range.
    QTest::addRow("seed out of range") << QStringList { "--out", "%OUT%", "--seed", "4294967296" }
                                       << "--seed must be a whole number";
    QTest::addRow("output directory not creatable")
        << QStringList { "--out", "%OUT%/file/data" } << "cannot create";
    QTest::addRow("icon directory not creatable")
        << QStringList { "--icons", "%OUT%/file/icons" } << "cannot create";
    QTest::addRow("preview without a data directory") << QStringList { "--icons", "%OUT%/icons",
        "--preview", "%OUT%/preview.png" } << "--preview needs --out";
}

void TestDemoBundle::badArgumentsFail()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // This plain file is what makes the "not creatable" rows fail.
    QFile blocker(out.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The replacement works inside each argument: "%OUT%/file/data" becomes the temporary path
    // followed by "/file/data".
    arguments.replaceInStrings(QStringLiteral("%OUT%"), out.path());

    const ToolRun run = runTool(arguments);
    // The exit code must be exactly 1 and stderr must contain the row's message; only the
    // temporary directory's own top level is checked for a stray client bundle.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("client-bundle.pb"))));
}

// Creates the application and runs the slots, starting with initTestCase.
QTEST_MAIN(TestDemoBundle)
#include "tst_demobundle.moc"
