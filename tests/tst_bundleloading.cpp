// The data directory search and the two bundle loaders, checked through the
// sprite lookups and the log lines they write.

#include "backend/clientbackend.h"
#include "bundle/spriteatlas.h"
#include "bundletree.h"
#include "logcapture.h"

#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// The loaders' own lines, each prefixed "I " or "W " by its level.
QStringList backendLines(const LogCapture &log)
{
    // Only messages whose text begins with "ClientBackend:" are kept. Their capture order is
    // preserved, so a test can compare the whole list against an expected sequence of lines.
    QStringList lines;
    for (const LogCapture::Line &line : log.lines()) {
        if (!line.text.startsWith(QLatin1String("ClientBackend:")))
            continue;
        // Any other level, such as debug or critical, falls through both branches and is dropped.
        // So the list holds only info and warning lines.
        if (line.type == QtInfoMsg)
            lines << QStringLiteral("I ") + line.text;
        else if (line.type == QtWarningMsg)
            lines << QStringLiteral("W ") + line.text;
    }
    return lines;
}

// Builds the exact info line the binary loader writes after a successful read. For example,
// pbLine(2, 1) gives "I ClientBackend: loaded 2 item types, 1 creature sprites from
// client-bundle.pb". dataDirectory looks for pbLine(2, 0) because its bundle has two items and no
// creatures.
QString pbLine(int itemTypes, int creatures)
{
    return QStringLiteral("I ClientBackend: loaded %1 item types, %2 creature sprites from "
                          "client-bundle.pb")
        .arg(itemTypes)
        .arg(creatures);
}

// In the rows "not a bundle", "truncated bundle" and "unparsable binary", this warning takes the
// place of the pbLine report, and no item or creature sprite resolves.
const QString kParseWarning = QStringLiteral("W ClientBackend: failed to parse client-bundle.pb");

// Bytes that cannot be a ClientBundle: field 1 with the undefined wire type 7.
const QByteArray kNotABundle = QByteArray("\x0f\x01\x02", 3);

// Every row lays out bin/ for the executable and data/ beside it, so the
// directory the lines name is "<root>/bin/../data", exactly as found.
struct Loaded {
    // Members are destroyed in reverse order of declaration, so the backend below goes before the
    // tree it was built from.
    BundleTree tree;
    std::unique_ptr<ClientBackend> backend;
    // Filled once, right after construction. Messages from later reloads through invokeMethod
    // never reach this list.
    QStringList lines;
};

// With `sheet`, data/assets/sheet.png is a real 96 x 32 image.
std::unique_ptr<Loaded> load(
    const QByteArray &json, const QByteArray &pb, bool withPb, bool sheet = false)
{
    // A null result signals that setting up the files failed, so each caller's QVERIFY(loaded)
    // stops the test before it touches the backend.
    auto loaded = std::make_unique<Loaded>();
    // The JSON bundle is always written, but the binary one only when withPb is set. So withPb
    // false means no client-bundle.pb file at all, while withPb true with an empty pb means an
    // empty file.
    if (!loaded->tree.isValid() || !loaded->tree.mkpath(QStringLiteral("bin"))
        || !loaded->tree.write(QStringLiteral("data/client-bundle.json"), json)
        || (withPb && !loaded->tree.write(QStringLiteral("data/client-bundle.pb"), pb)))
        return nullptr;
    // The red fill lets later checks tell copied sheet pixels from empty ones. At 96 x 32 the
    // sheet holds three 32-pixel cells in a row, which several hostile rectangles deliberately
    // exceed.
    if (sheet) {
        QImage image(96, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        if (!loaded->tree.mkpath(QStringLiteral("data/assets"))
            || !image.save(loaded->tree.path(QStringLiteral("data/assets/sheet.png"))))
            return nullptr;
    }
    // The capture exists before the backend is constructed, so everything the constructor logs
    // while loading the bundles is recorded.
    LogCapture log;
    loaded->backend
        = std::make_unique<ClientBackend>(loaded->tree.path(QStringLiteral("bin")), nullptr);
    // Lines are taken immediately after construction, so the list reflects only the initial load.
    loaded->lines = backendLines(log);
    return loaded;
}

// Each expectation reads "<query> = <answer>". The query is handed to describeLookup, and the
// rebuilt string is compared whole, so a failure shows the query beside both answers. For "item 10
// = assets/a.png 0,0 32x32" the query is "item 10". In "creature  = none" the query is "creature "
// with an empty name.
void checkLookups(const ClientBackend &backend, const QStringList &expectations)
{
    for (const QString &expectation : expectations) {
        const QStringList parts = expectation.split(QStringLiteral(" = "));
        // An expectation with no " = ", or with more than one, fails here before any lookup.
        // QCOMPARE failing inside this helper returns only from the helper; the test is already
        // marked failed.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0] + QStringLiteral(" = ") + describeLookup(backend, parts[0]), expectation);
    }
}

} // namespace

// Each data-driven slot has a matching _data slot that builds its rows. QTest runs initTestCase
// once, before all of them.
class TestBundleLoading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileBundles_data();
    void hostileBundles();
    void dataDirectory_data();
    void dataDirectory();
    void binaryBundle_data();
    void binaryBundle();
    void jsonBundle_data();
    void jsonBundle();
    void reloadRebuildsTilesAndItemsButKeepsCreatures();
    void oneReadGivesSpritesAtlasAndWalkRules();
};

// Runs before any other slot, so every ClientBackend created later sees test mode.
void TestBundleLoading::initTestCase()
{
    // Keeps the backend away from the user's settings and remembered login.
    QStandardPaths::setTestModeEnabled(true);
}

// jsonDirs receive a "{}" client-bundle.json, pbDir receives the binary bundle (empty means none),
// appDir is the executable's directory, expected is the chosen path relative to the tree root, and
// pbRead says whether the binary bundle was read. A directory is a candidate only if it holds the
// JSON bundle. The rows fix the order: beside, then inside, then ancestors, then share/tavra
// beside bin. Otherwise appDir/data is the default.
void TestBundleLoading::dataDirectory_data()
{
    QTest::addColumn<QStringList>("jsonDirs");
    QTest::addColumn<QString>("pbDir");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("pbRead");

    // The expected value keeps "app/../data" literally, so the backend must return the path as
    // built, not cleaned.
    QTest::addRow("beside the executable, unnormalised") << QStringList { "data" } << "data"
                                                         << "app"
                                                         << "app/../data" << true;
    // Both directories hold a JSON bundle, but the binary one sits only in app/data. Because the
    // directory beside wins, pbRead is false: the binary bundle is read only from the chosen
    // directory.
    QTest::addRow("beside wins over in") << QStringList { "data", "app/data" } << "app/data"
                                         << "app"
                                         << "app/../data" << false;
    QTest::addRow("in the executable's directory") << QStringList { "app/data" } << "app/data"
                                                   << "app"
                                                   << "app/data" << true;
    // The ancestors of a/b/c/app are a/b/c, a/b and a, so a/data sits in the third ancestor.
    // Ancestor results come back cleaned, unlike the "beside" case.
    QTest::addRow("above, third ancestor") << QStringList { "a/data" } << "a/data"
                                           << "a/b/c/app"
                                           << "a/data" << true;
    // The ancestors here are e, d, c, b and a, so a/data is in the fifth. It is still chosen; with
    // pbDir empty nothing binary is read.
    QTest::addRow("above, fifth ancestor is the last one searched")
        << QStringList { "a/data" } << ""
        << "a/b/c/d/e/app"
        << "a/data" << false;
    // The tree root is the sixth ancestor of a/b/c/d/e/app, so its data is ignored. The default
    // appDir/data is returned even though that directory does not exist.
    QTest::addRow("above, sixth ancestor is out of reach") << QStringList { "data" } << ""
                                                           << "a/b/c/d/e/app"
                                                           << "a/b/c/d/e/app/data" << false;
    // The root is only the fourth ancestor here, so both directories are in range. The nearer
    // a/b/data wins.
    QTest::addRow("nearest above wins") << QStringList { "data", "a/b/data" } << ""
                                        << "a/b/c/app"
                                        << "a/b/data" << false;
    // A directory holding only client-bundle.pb is no candidate. The search falls back to
    // app/data, which has no binary file, so nothing is read.
    QTest::addRow("only a binary bundle beside: not chosen") << QStringList {} << "data"
                                                             << "app"
                                                             << "app/data" << false;
    QTest::addRow("only a binary bundle above: not chosen") << QStringList {} << "a/data"
                                                            << "a/b/app"
                                                            << "a/b/app/data" << false;
    // The default directory happens to hold the binary bundle, so that bundle is read even though
    // no JSON bundle exists anywhere.
    QTest::addRow("only a binary bundle in: read as the default") << QStringList {} << "app/data"
                                                                  << "app"
                                                                  << "app/data" << true;
    QTest::addRow("nothing anywhere: the default") << QStringList {} << ""
                                                   << "app"
                                                   << "app/data" << false;

    // An installed client: <prefix>/bin and <prefix>/share/tavra, looked at
    // only after every other place came up empty.
    QTest::addRow("installed: share/tavra beside bin, unnormalised")
        << QStringList { "share/tavra" } << "share/tavra"
        << "bin"
        << "bin/../share/tavra" << true;
    // Even with a JSON bundle in share/tavra, the data directory beside bin is preferred. The
    // binary bundle there is then never read.
    QTest::addRow("installed loses to data beside")
        << QStringList { "share/tavra", "data" } << "share/tavra"
        << "bin"
        << "bin/../data" << false;
    QTest::addRow("installed loses to data in")
        << QStringList { "share/tavra", "bin/data" } << "share/tavra"
        << "bin"
        << "bin/data" << false;
    // usr/bin/../share/tavra would be found, but data at the root, the second ancestor of usr/bin,
    // is searched first and wins.
    QTest::addRow("installed loses to data above")
        << QStringList { "usr/share/tavra", "data" } << "usr/share/tavra"
        << "usr/bin"
        << "data" << false;
    QTest::addRow("installed: only a binary bundle, not chosen") << QStringList {} << "share/tavra"
                                                                 << "bin"
                                                                 << "bin/data" << false;
    // share/tavra at the root is not beside usr/bin, whose sibling would be usr/share/tavra. So
    // nothing is found and the default usr/bin/data is returned.
    QTest::addRow("installed: only directly beside, not above")
        << QStringList { "share/tavra" } << "share/tavra"
        << "usr/bin"
        << "usr/bin/data" << false;
}

// Builds the layout for one row, then checks three things agree: the chosen directory, whether the
// binary bundle's report was logged, and whether its item resolves.
void TestBundleLoading::dataDirectory()
{
    QFETCH(QStringList, jsonDirs);
    QFETCH(QString, pbDir);
    QFETCH(QString, appDir);
    QFETCH(QString, expected);
    QFETCH(bool, pbRead);

    BundleTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.mkpath(appDir));
    for (const QString &dir : jsonDirs)
        QVERIFY(tree.write(dir + QStringLiteral("/client-bundle.json"), "{}"));
    // Two items on one sprite and no creatures, so a successful read logs exactly pbLine(2, 0).
    const QByteArray pb = PbBundle().sprite(1, "a.png").item(5, 1).item(6, 1).bytes();
    if (!pbDir.isEmpty())
        QVERIFY(tree.write(pbDir + QStringLiteral("/client-bundle.pb"), pb));

    LogCapture log;
    ClientBackend backend(tree.path(appDir), nullptr);
    // The comparison is on strings, so an unnormalised expected path such as "app/../data" must
    // come back exactly as built.
    QCOMPARE(backend.dataDir(), tree.root() + QLatin1Char('/') + expected);
    QCOMPARE(backendLines(log).contains(pbLine(2, 0)), pbRead);
    // Item 5 gets a sprite path only when the binary bundle was read. This is a witness
    // independent of the log.
    QCOMPARE(backend.itemSpritePath(5).isEmpty(), !pbRead);
}

// report is the first line logged, and lookups are "<query> = <answer>" pairs for checkLookups.
void TestBundleLoading::binaryBundle_data()
{
    QTest::addColumn<QByteArray>("pb");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("lookups");

    // Two sprites sit 32 pixels apart on one sheet. Sprites given without a size resolve as 32x32,
    // as the lookups below show. The knight's idle sprite is 2, so it shares item 11's rectangle.
    const QByteArray twoItems = PbBundle()
                                    .sprite(1, "terrain.png", 0, 0)
                                    .sprite(2, "terrain.png", 32, 0)
                                    .item(10, 1)
                                    .item(11, 2)
                                    .creature("knight", "idle", 2)
                                    .bytes();

    // An empty file parses as a bundle with no fields. The report is still written with zero
    // counts, and the lookup of an empty creature name finds nothing.
    QTest::addRow("empty file is an empty bundle")
        << QByteArray() << pbLine(0, 0) << QStringList { "item 0 = none", "creature  = none" };
    QTest::addRow("not a bundle") << kNotABundle << kParseWarning
                                  << QStringList { "item 0 = none" };
    // Cutting the last three bytes breaks the final record. Parsing fails as a whole, so even the
    // complete records before it are discarded.
    QTest::addRow("truncated bundle loads nothing")
        << twoItems.left(twoItems.size() - 3) << kParseWarning
        << QStringList { "item 10 = none", "item 11 = none", "creature knight = none" };
    QTest::addRow("items and a creature")
        << twoItems << pbLine(2, 1)
        << QStringList { "item 10 = assets/terrain.png 0,0 32x32",
               "item 11 = assets/terrain.png 32,0 32x32",
               "creature knight = assets/terrain.png 32,0 32x32", "item 1 = none" };
    // Per the row name, the appended bytes form a field the bundle does not define. It is passed
    // over, and both counts stay at 2 and 1.
    QTest::addRow("unknown field numbers are skipped")
        << twoItems + QByteArray("\x98\x06\x01", 3) << pbLine(2, 1)
        << QStringList { "item 10 = assets/terrain.png 0,0 32x32" };

    // The second sprite 1 replaces the first before item and creature references are resolved, so
    // both end up on b.png.
    QTest::addRow("duplicate sprite id: the later serves everyone")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .sprite(1, "b.png", 64, 32)
               .item(10, 1)
               .creature("mage", "idle", 1)
               .bytes()
        << pbLine(1, 1)
        << QStringList { "item 10 = assets/b.png 64,32 32x32",
               "creature mage = assets/b.png 64,32 32x32" };
    // Both records for item 10 are counted, giving 2 item types, yet only one id is served. The
    // later usable record supplies it.
    QTest::addRow("duplicate item id: the later wins")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .sprite(2, "a.png", 32, 0)
               .item(10, 1)
               .item(10, 2)
               .bytes()
        << pbLine(2, 0) << QStringList { "item 10 = assets/a.png 32,0 32x32" };
    // All five records count toward the 5. Later records with no display, an empty display, an
    // animation, or the missing sprite 99 leave the earlier sprite in place.
    QTest::addRow("duplicate item id: a later one without sprite keeps the earlier")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .item(10, 1)
               .itemWithoutDisplay(10)
               .itemWithEmptyDisplay(10)
               .itemAnimated(10, 1)
               .item(10, 99)
               .bytes()
        << pbLine(5, 0) << QStringList { "item 10 = assets/a.png 0,0 32x32" };
    // The count is of item records read, not of items that got a sprite. Five are counted but only
    // item 5 resolves.
    QTest::addRow("unusable displays are skipped but counted")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .itemWithoutDisplay(1)
               .itemWithEmptyDisplay(2)
               .itemAnimated(3, 1)
               .item(4, 99)
               .item(5, 1)
               .bytes()
        << pbLine(5, 0)
        << QStringList { "item 1 = none", "item 2 = none", "item 3 = none", "item 4 = none",
               "item 5 = assets/a.png 0,0 32x32" };

    // Creature names are matched without regard to case. Both spellings collapse into one entry
    // holding the later sprite 2, and either query finds it.
    QTest::addRow("creature names differing in case: one entry, the later")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .sprite(2, "a.png", 32, 0)
               .creature("Knight", "idle", 1)
               .creature("knight", "idle", 2)
               .bytes()
        << pbLine(0, 1)
        << QStringList { "creature knight = assets/a.png 32,0 32x32",
               "creature Knight = assets/a.png 32,0 32x32" };
    // A creature gets a sprite only from a state named exactly "idle" (so "Idle" is rejected),
    // shown as a single frame of an existing sprite. None of these four qualifies, so the creature
    // count is 0.
    QTest::addRow("creatures without a usable idle sprite")
        << PbBundle()
               .sprite(1, "a.png", 0, 0)
               .creature("walker", "walk", 1)
               .creature("shouter", "Idle", 1)
               .creatureAnimated("dancer", 1)
               .creature("ghost", "idle", 99)
               .bytes()
        << pbLine(0, 0)
        << QStringList { "creature walker = none", "creature shouter = none",
               "creature dancer = none", "creature ghost = none" };

    // Unlike the JSON loader, the binary loader accepts sprite id 0. Zero width or height is kept
    // as given rather than replaced by a default.
    QTest::addRow("sprite id 0 and zero-sized rectangles are kept")
        << PbBundle()
               .sprite(0, "a.png", 0, 0, 0, 0)
               .sprite(1, "a.png", 5, 6, 0, 32)
               .item(10, 0)
               .item(11, 1)
               .bytes()
        << pbLine(2, 0)
        << QStringList { "item 10 = assets/a.png 0,0 0x0", "item 11 = assets/a.png 5,6 0x32" };
    // "../x.png" climbs out of assets and resolves to x.png directly in the data directory. A
    // leading slash is still taken as relative to assets. "." and ".." segments and doubled
    // slashes are collapsed. An empty path yields no sprite, but the item is still counted.
    QTest::addRow("source paths are resolved under assets")
        << PbBundle()
               .sprite(1, "../x.png")
               .sprite(2, "/x.png")
               .sprite(3, "sub/./../y.png")
               .sprite(4, "sub//z.png")
               .sprite(5, "")
               .item(1, 1)
               .item(2, 2)
               .item(3, 3)
               .item(4, 4)
               .item(5, 5)
               .bytes()
        << pbLine(5, 0)
        << QStringList { "item 1 = x.png 0,0 32x32", "item 2 = assets/x.png 0,0 32x32",
               "item 3 = assets/y.png 0,0 32x32", "item 4 = assets/sub/z.png 0,0 32x32",
               "item 5 = none" };
}

// The JSON bundle is "{}", so every sprite comes from the binary bundle. value(0) returns an empty
// string when nothing was logged, so a silent load fails the comparison instead of indexing out of
// range.
void TestBundleLoading::binaryBundle()
{
    QFETCH(QByteArray, pb);
    QFETCH(QString, report);
    QFETCH(QStringList, lookups);

    const auto loaded = load("{}", pb, true);
    QVERIFY(loaded);
    QCOMPARE(loaded->lines.value(0), report);
    checkLookups(*loaded->backend, lookups);
    // The binary bundle never fills the tile table.
    QCOMPARE(loaded->backend->tileSpritePath(10), QString());
}

// report is the complete ordered list of backend lines. "%DATA%" in it stands for the data
// directory and is substituted in jsonBundle.
void TestBundleLoading::jsonBundle_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("withPb");
    QTest::addColumn<QByteArray>("pb");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("lookups");

    // Three items share sprite 9, so a successful read reports 3 item types and 3 item sprites.
    const QByteArray threeItems
        = PbBundle().sprite(9, "items.png", 0, 0).item(1, 9).item(2, 9).item(3, 9).bytes();
    // Sprite 3 carries an extra "label" key, which is ignored. Tile 2 uses sprite 3, so two tiles
    // resolve.
    const QByteArray spritesAndTiles = R"({
        "sprites": [
            {"id": 1, "source_path": "ground.png", "x": 0, "y": 0, "w": 32, "h": 32},
            {"id": 2, "source_path": "ground.png", "x": 32, "y": 0, "w": 32, "h": 32},
            {"id": 3, "source_path": "ground.png", "x": 64, "y": 0, "w": 32, "h": 32, "label": "x"}
        ],
        "tiles": [{"id": 1, "sprite_id": 1}, {"id": 2, "sprite_id": 3}]
    })";
    // QString::arg fills only %1 and %2. "%DATA%" contains no digit marker and survives for later
    // substitution.
    const QString summary = QStringLiteral("I ClientBackend: loaded %1 tile sprites, %2 item "
                                           "sprites from \"%DATA%\"");
    // The rows show this line only when the JSON bundle yields at least one indexed sprite and the
    // binary bundle was read. It reports the binary item count, even when that count is 0.
    const QString fromProtobuf
        = QStringLiteral("I ClientBackend: loaded %1 item sprites from protobuf bundle");
    // Expected when neither tiles nor items resolved. Note the space before the closing
    // parenthesis, which must match exactly.
    const QString noSprites = QStringLiteral(
        "W ClientBackend: no tile/item sprites loaded from bundle (check \"%DATA%\" )");

    QTest::addRow("empty object with binary items: no protobuf line")
        << QByteArray("{}") << true << threeItems
        << QStringList { pbLine(3, 0), summary.arg(0).arg(3) }
        << QStringList { "item 1 = assets/items.png 0,0 32x32", "tile 1 = none" };
    QTest::addRow("empty object alone: the warning")
        << QByteArray("{}") << false << QByteArray() << QStringList { noSprites }
        << QStringList { "tile 1 = none" };
    QTest::addRow("sprites, tiles and binary items: all three lines")
        << spritesAndTiles << true << threeItems
        << QStringList { pbLine(3, 0), fromProtobuf.arg(3), summary.arg(2).arg(3) }
        << QStringList { "tile 1 = assets/ground.png 0,0 32x32",
               "tile 2 = assets/ground.png 64,0 32x32", "tile 3 = none",
               "item 1 = assets/items.png 0,0 32x32" };
    // An empty binary file parses successfully with no items, so the protobuf line still appears,
    // reporting 0.
    QTest::addRow("empty binary file still counts as loaded")
        << spritesAndTiles << true << QByteArray()
        << QStringList { pbLine(0, 0), fromProtobuf.arg(0), summary.arg(2).arg(0) }
        << QStringList { "tile 1 = assets/ground.png 0,0 32x32" };
    // After a parse failure the protobuf line is absent and the item count in the summary falls to
    // 0. Tiles are unaffected.
    QTest::addRow("unparsable binary: tiles alone")
        << spritesAndTiles << true << kNotABundle
        << QStringList { kParseWarning, summary.arg(2).arg(0) }
        << QStringList { "tile 2 = assets/ground.png 64,0 32x32", "item 1 = none" };
    QTest::addRow("no binary bundle: tiles alone")
        << spritesAndTiles << false << QByteArray() << QStringList { summary.arg(2).arg(0) }
        << QStringList { "tile 1 = assets/ground.png 0,0 32x32" };

    // An empty JSON file produces neither the summary nor the no-sprites warning. Only the binary
    // report remains.
    QTest::addRow("empty file: silent")
        << QByteArray() << true << threeItems << QStringList { pbLine(3, 0) }
        << QStringList { "item 2 = assets/items.png 0,0 32x32" };
    // Malformed JSON and no binary file leave the list empty: not even the no-sprites warning is
    // written.
    QTest::addRow("invalid JSON: silent, no tiles")
        << QByteArray(R"({"sprites": [{"id": 1, "source_path": "a.png"}], "tiles": [{"id": 1,)")
        << false << QByteArray() << QStringList {} << QStringList { "tile 1 = none" };
    QTest::addRow("top level not an object: silent")
        << QByteArray(R"([{"id": 1, "source_path": "a.png"}])") << true << threeItems
        << QStringList { pbLine(3, 0) } << QStringList { "tile 1 = none" };

    // Identifiers must be JSON numbers with an integral value in int range, so "4", 2.5, true and
    // 3000000000 are rejected and 6.0 is accepted as 6. A non-string source_path rejects sprite 5.
    // Coordinates that are strings, fractions or null default to 0, giving sprite 6 "0,4 0x0".
    // Only tile 3 survives: tiles naming rejected sprites 4 and 5 resolve to nothing.
    QTest::addRow("wrong value types are skipped or defaulted")
        << QByteArray(R"({"sprites": [
               {"id": "4", "source_path": "a.png"},
               {"id": 2.5, "source_path": "a.png"},
               {"id": true, "source_path": "a.png"},
               {"id": 3000000000, "source_path": "a.png"},
               {"id": 5, "source_path": 7},
               {"id": 6.0, "source_path": "a.png", "x": "3", "y": 4, "w": 2.5, "h": null}
           ], "tiles": [
               {"id": 2.5, "sprite_id": 6},
               {"id": "1", "sprite_id": 6},
               {"id": 1, "sprite_id": "6"},
               {"id": 4, "sprite_id": 4},
               {"id": 5, "sprite_id": 5},
               {"id": 3, "sprite_id": 6.0}
           ]})")
        << false << QByteArray() << QStringList { summary.arg(1).arg(0) }
        << QStringList { "tile 3 = assets/a.png 0,4 0x0", "tile 1 = none", "tile 2 = none",
               "tile 4 = none", "tile 5 = none" };
    // Sprite ids 0 and -2 and an empty source_path are rejected. Tile id 0 is accepted but -1 is
    // not. A tile without sprite_id resolves to nothing.
    QTest::addRow("identifier limits: tile 0 kept, sprite 0 never")
        << QByteArray(R"({"sprites": [
               {"id": 0, "source_path": "a.png"},
               {"id": -2, "source_path": "a.png"},
               {"id": 1, "source_path": "a.png", "w": 32, "h": 32},
               {"id": 2, "source_path": ""}
           ], "tiles": [
               {"id": 0, "sprite_id": 1},
               {"id": 1, "sprite_id": 0},
               {"id": -1, "sprite_id": 1},
               {"id": 2, "sprite_id": -2},
               {"id": 3},
               {"id": 4, "sprite_id": 2}
           ]})")
        << false << QByteArray() << QStringList { summary.arg(1).arg(0) }
        << QStringList { "tile 0 = assets/a.png 0,0 32x32", "tile 1 = none", "tile -1 = none",
               "tile 2 = none", "tile 3 = none", "tile 4 = none" };
    // Sprite 0 is not indexed, so the JSON contributes no sprites. The protobuf line is missing,
    // and the tile summary shows 0 tiles but 3 items.
    QTest::addRow("a sprite with id 0 is not indexed: no protobuf line")
        << QByteArray(R"({"sprites": [{"id": 0, "source_path": "a.png"}],
                         "tiles": [{"id": 1, "sprite_id": 0}]})")
        << true << threeItems << QStringList { pbLine(3, 0), summary.arg(0).arg(3) }
        << QStringList { "tile 1 = none" };
    // Tile sprite ids resolve only against JSON sprites. Sprite 9 exists only in the binary
    // bundle, so tile 1 stays empty.
    QTest::addRow("a tile naming a sprite only the binary bundle has")
        << QByteArray(R"({"sprites": [{"id": 1, "source_path": "a.png"}],
                         "tiles": [{"id": 1, "sprite_id": 9}, {"id": 2, "sprite_id": 1}]})")
        << true << threeItems
        << QStringList { pbLine(3, 0), fromProtobuf.arg(3), summary.arg(1).arg(3) }
        << QStringList { "tile 1 = none", "tile 2 = assets/a.png 0,0 0x0",
               "item 1 = assets/items.png 0,0 32x32" };
    // The later sprite 1 (b.png at x 32) replaces the earlier one, and tile 1's later assignment
    // wins. Tile 2's later reference to the missing sprite 99 is skipped, so tile 2 keeps c.png.
    QTest::addRow("duplicates: the later wins, a later miss erases nothing")
        << QByteArray(R"({"sprites": [
               {"id": 1, "source_path": "a.png"},
               {"id": 1, "source_path": "b.png", "x": 32},
               {"id": 2, "source_path": "c.png"}
           ], "tiles": [
               {"id": 1, "sprite_id": 2}, {"id": 1, "sprite_id": 1},
               {"id": 2, "sprite_id": 2}, {"id": 2, "sprite_id": 99}
           ]})")
        << false << QByteArray() << QStringList { summary.arg(2).arg(0) }
        << QStringList { "tile 1 = assets/b.png 32,0 0x0", "tile 2 = assets/c.png 0,0 0x0" };
    // Non-object elements in either array are skipped one by one, and unknown top-level keys such
    // as "extra" are ignored.
    QTest::addRow("non-array keys and non-object elements are skipped")
        << QByteArray(R"({"sprites": [1, "x", null, [], {"id": 1, "source_path": "a.png"}],
                         "tiles": [{"id": 1, "sprite_id": 1}, 7], "extra": true})")
        << false << QByteArray() << QStringList { summary.arg(1).arg(0) }
        << QStringList { "tile 1 = assets/a.png 0,0 0x0" };
    // A "sprites" value that is not an array counts as no sprites. Tile 1 then resolves to
    // nothing, and the warning fires even though a tiles array is present.
    QTest::addRow("sprites not an array counts as none")
        << QByteArray(R"({"sprites": {"id": 1, "source_path": "a.png"},
                         "tiles": [{"id": 1, "sprite_id": 1}]})")
        << false << QByteArray() << QStringList { noSprites } << QStringList { "tile 1 = none" };
    // The JSON loader resolves source paths by the same rule as the binary loader.
    QTest::addRow("source paths are resolved under assets")
        << QByteArray(R"({"sprites": [{"id": 1, "source_path": "../x.png"},
                                     {"id": 2, "source_path": "/x.png"}],
                         "tiles": [{"id": 1, "sprite_id": 1}, {"id": 2, "sprite_id": 2}]})")
        << false << QByteArray() << QStringList { summary.arg(2).arg(0) }
        << QStringList { "tile 1 = x.png 0,0 0x0", "tile 2 = assets/x.png 0,0 0x0" };
}

// Unlike binaryBundle, this compares every backend line, so any extra or missing line fails the
// row.
void TestBundleLoading::jsonBundle()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, withPb);
    QFETCH(QByteArray, pb);
    QFETCH(QStringList, report);
    QFETCH(QStringList, lookups);

    const auto loaded = load(json, pb, withPb);
    QVERIFY(loaded);
    const QString dataDir = loaded->backend->dataDir();
    // The directory search keeps "bin/../data" unnormalised, and the same string appears inside
    // the log lines.
    QCOMPARE(dataDir, loaded->tree.root() + QStringLiteral("/bin/../data"));
    // The substitution is applied to the expected rows, not to the captured lines.
    report.replaceInStrings(QStringLiteral("%DATA%"), dataDir);
    QCOMPARE(loaded->lines, report);
    checkLookups(*loaded->backend, lookups);
}

// Rebuilds the backend's tables from new files. Tile and item tables are replaced wholesale, while
// creatures from the first load stay alongside the new ones.
void TestBundleLoading::reloadRebuildsTilesAndItemsButKeepsCreatures()
{
    const auto loaded = load(
        R"({"sprites": [{"id": 1, "source_path": "a.png"}], "tiles": [{"id": 1, "sprite_id": 1}]})",
        PbBundle().sprite(1, "c.png").item(10, 1).creature("knight", "idle", 1).bytes(), true);
    QVERIFY(loaded);
    // Confirms the first load filled both tables, so the "none" answers after the reload come from
    // the reload itself.
    QVERIFY(!loaded->backend->tileSpritePath(1).isEmpty());
    QVERIFY(!loaded->backend->itemSpritePath(10).isEmpty());

    // Overwrites the files in place. The backend searches no new directory, it only rereads these.
    QVERIFY(loaded->tree.write(QStringLiteral("data/client-bundle.json"), "{}"));
    QVERIFY(loaded->tree.write(QStringLiteral("data/client-bundle.pb"),
        PbBundle().sprite(2, "d.png").item(11, 2).creature("mage", "idle", 2).bytes()));
    // Calling by name requires loadClientBundle to be a slot or invokable; otherwise invokeMethod
    // returns false and the test fails here.
    QVERIFY(QMetaObject::invokeMethod(loaded->backend.get(), "loadClientBundle"));

    checkLookups(*loaded->backend,
        { "tile 1 = none", "item 10 = none", "item 11 = assets/d.png 0,0 32x32",
            "creature knight = assets/c.png 0,0 32x32", "creature mage = assets/d.png 0,0 32x32" });
}

// The binary bundle is read once, at start or on a reload, and gives the
// item sprites, the packed atlas the map and minimap draw from, and the
// walk rules alike.
void TestBundleLoading::oneReadGivesSpritesAtlasAndWalkRules()
{
    // The last argument makes sheet.png a real red image. Item 12 names sprite 3, which the bundle
    // lacks.
    const auto loaded = load("{}",
        PbBundle()
            .sprite(1, "sheet.png", 0, 0, 32, 32)
            .sprite(2, "sheet.png", 32, 0, 32, 32)
            .flaggedItem(10, 1, tavra::ITEM_FLAG_WALKABLE)
            .flaggedItem(11, 2, tavra::ITEM_FLAG_BLOCKING)
            .item(12, 3)
            .bytes(),
        true, true);
    QVERIFY(loaded);
    ClientBackend &backend = *loaded->backend;

    // The rules are held by value, so this copy is later compared against what the backend
    // returns.
    const WalkRules rules = backend.walkRules();
    QVERIFY(rules.knowsFlags());
    QVERIFY(rules.canStandOn({ 10 }));
    // A walkable item alone can be stood on, but adding the blocking item 11 to the stack forbids
    // it.
    QVERIFY(!rules.canStandOn({ 10, 11 }));
    QVERIFY(!rules.canStandOn({ 12 }));

    const SpriteAtlas *atlas = backend.spriteAtlas();
    QVERIFY(atlas);
    QVERIFY(atlas->hasSprite(10));
    QVERIFY(atlas->hasSprite(11));
    QVERIFY(!atlas->hasSprite(12)); // its sprite is not in the bundle
    // itemPixels gives the item's rectangle inside the packed atlas image. A red centre pixel
    // proves the sheet's pixels were copied rather than left blank.
    const QRect pixels = atlas->itemPixels(10);
    QCOMPARE(pixels.size(), QSize(32, 32));
    QCOMPARE(atlas->image().pixelColor(pixels.center()), QColor(Qt::red));
    QCOMPARE(atlas->largestSide(), 32);

    // Nothing reads the file again behind the loader's back.
    QSignalSpy changed(&backend, &ClientBackend::walkRulesChanged);
    QVERIFY(loaded->tree.write(QStringLiteral("data/client-bundle.pb"),
        PbBundle().sprite(1, "sheet.png").item(10, 1).bytes()));
    // Rewriting the file alone changes nothing: the rules still equal the earlier copy until a
    // reload is requested.
    QCOMPARE(backend.walkRules(), rules);

    // The new bundle's item 10 carries no flags, so the rules stop knowing flags and the signal
    // fires once. A second reload of the same file yields equal rules and emits nothing.
    QVERIFY(QMetaObject::invokeMethod(&backend, "loadClientBundle"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!backend.walkRules().knowsFlags());
    QVERIFY(QMetaObject::invokeMethod(&backend, "loadClientBundle"));
    QCOMPARE(changed.count(), 1); // the same rules again say nothing
}

// Each row holds a bad sprite beside a good one. warnings lists the expected warning lines, with
// the cleaned data directory written as %DATA% and the no-sprites warning excluded.
void TestBundleLoading::hostileBundles_data()
{
    QTest::addColumn<QByteArray>("pb");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("lookups");

    // Beside each hostile sprite a good one, which must stay.
    const auto pbWith = [](quint32 x, quint32 y, quint32 w, quint32 h, const char *path) {
        // Sprite 1 takes the row's rectangle and path and backs item 10 and creature "Knight".
        // Sprite 2 sits on the sheet's middle cell and backs item 20, which must still resolve.
        return PbBundle()
            .sprite(1, path, x, y, w, h)
            .sprite(2, "sheet.png", 32, 0, 32, 32)
            .item(10, 1)
            .item(20, 2)
            .creature("Knight", "idle", 1)
            .bytes();
    };
    const QString good = QStringLiteral("item 20 = assets/sheet.png 32,0 32x32");
    const QString fitNoSheet = QStringLiteral(
        "W ClientBackend: client-bundle.pb: 1 sprites left out: their rectangles fit no sheet");

    // x plus the 32-pixel width exceeds the int range, and the sprite is left out with the "fit no
    // sheet" warning. Both users of sprite 1 lose their sprite.
    QTest::addRow("pb rectangle at 2^31 - 1")
        << pbWith(2147483647u, 0, 32, 32, "sheet.png") << QByteArray("{}")
        << QStringList { fitNoSheet }
        << QStringList { QStringLiteral("item 10 = none"), QStringLiteral("creature knight = none"),
               good };
    QTest::addRow("pb width at 2^32 - 1")
        << pbWith(0, 0, 4294967295u, 32, "sheet.png") << QByteArray("{}")
        << QStringList { fitNoSheet } << QStringList { QStringLiteral("item 10 = none"), good };
    QTest::addRow("pb 100000 x 100000 on a 96 x 32 sheet")
        << pbWith(0, 0, 100000, 100000, "sheet.png") << QByteArray("{}")
        << QStringList { fitNoSheet }
        << QStringList { QStringLiteral("item 10 = none"), QStringLiteral("creature knight = none"),
               good };
    // The rectangle runs from x 64 to 128 on a 96-wide sheet. This warning names the sheet under
    // the cleaned data directory rather than the bundle file.
    QTest::addRow("pb rectangle past the sheet's edge")
        << pbWith(64, 0, 64, 32, "sheet.png") << QByteArray("{}")
        << QStringList { QStringLiteral("W ClientBackend: 2 sprites left out: their rectangles "
                                        "lie outside \"%DATA%/assets/sheet.png\"") }
        << QStringList { QStringLiteral("item 10 = none"), QStringLiteral("creature knight = none"),
               good };
    // A source path climbing above the data directory is refused with its own warning, while item
    // 20 on the good sheet still resolves.
    QTest::addRow("pb sheet outside the data directory")
        << pbWith(0, 0, 32, 32, "../../../../../../../../etc/passwd") << QByteArray("{}")
        << QStringList { QStringLiteral("W ClientBackend: client-bundle.pb: 1 sprites left out: "
                                        "their sheets lie outside the data directory") }
        << QStringList { QStringLiteral("item 10 = none"), good };
    // "../sheet-above.png" stays inside the data directory, so no warning appears. It resolves
    // even though no such file was written.
    QTest::addRow("pb sheet beside the assets, still inside")
        << pbWith(0, 0, 32, 32, "../sheet-above.png") << QByteArray("{}") << QStringList()
        << QStringList { QStringLiteral("item 10 = sheet-above.png 0,0 32x32"), good };

    // The binary side is kept free of faults, so only the JSON bundle's warnings appear.
    const QByteArray pbGood = PbBundle().sprite(2, "sheet.png", 32, 0, 32, 32).item(20, 2).bytes();
    const auto jsonWith = [](const char *sprite) {
        // Tile 5 always names sprite 1, the sprite each row corrupts.
        return QByteArray(R"({"sprites":[)") + sprite + R"(],"tiles":[{"id":5,"sprite_id":1}]})";
    };
    const QString fitNoSheetJson = QStringLiteral(
        "W ClientBackend: client-bundle.json: 1 sprites left out: their rectangles fit no sheet");
    QTest::addRow("json rectangle at 2^31 - 1")
        << pbGood
        << jsonWith(R"({"id":1,"source_path":"sheet.png","x":2147483647,"y":0,"w":32,"h":32})")
        << QStringList { fitNoSheetJson } << QStringList { QStringLiteral("tile 5 = none"), good };
    // A negative width is refused with the same "fit no sheet" warning as an overflowing
    // rectangle.
    QTest::addRow("json negative size")
        << pbGood << jsonWith(R"({"id":1,"source_path":"sheet.png","x":0,"y":0,"w":-32,"h":32})")
        << QStringList { fitNoSheetJson } << QStringList { QStringLiteral("tile 5 = none"), good };
    QTest::addRow("json sheet outside the data directory")
        << pbGood << jsonWith(R"({"id":1,"source_path":"../../../../../../../etc/passwd"})")
        << QStringList { QStringLiteral("W ClientBackend: client-bundle.json: 1 sprites left out: "
                                        "their sheets lie outside the data directory") }
        << QStringList { QStringLiteral("tile 5 = none"), good };
}

// Uses a real sheet, so rectangles are checked against its 96 x 32 size.
void TestBundleLoading::hostileBundles()
{
    QFETCH(QByteArray, pb);
    QFETCH(QByteArray, json);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, lookups);

    const auto loaded = load(json, pb, true, true);
    QVERIFY(loaded);
    // The warnings name paths under the cleaned directory, while dataDir keeps "bin/../data". Only
    // the cleaned form matches the text being replaced.
    const QString data = QDir::cleanPath(loaded->backend->dataDir());
    QStringList seen;
    for (const QString &line : loaded->lines) {
        // The no-sprites warning depends on whether anything resolved, not on the bad sprite, so
        // it is filtered out of the comparison.
        if (line.startsWith(QLatin1String("W ")) && !line.contains(QLatin1String("no tile/item")))
            seen << QString(line).replace(data, QStringLiteral("%DATA%"));
    }
    QCOMPARE(seen, warnings);
    checkLookups(*loaded->backend, lookups);
}

// The class is declared in this .cpp with Q_OBJECT, so the moc output included below must be
// compiled in this same file.
QTEST_MAIN(TestBundleLoading)
#include "tst_bundleloading.moc"
