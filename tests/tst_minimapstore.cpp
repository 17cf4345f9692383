/*
 * Checks how MinimapStore turns chunks of item-id stacks into per-cell colours, keeps them in
 * blocks and renders them around the player. initTestCase writes a small sprite sheet and an empty
 * file into a temporary directory, maps item ids 10 to 13 onto them in a SpriteCatalog, and builds
 * one SpriteAtlas shared by every store. makeStore hands that atlas to a fresh store before any
 * chunk is added. Ids without a sprite take fallback colours or black, and cells never added
 * report kUnexploredColor. MinimapImageProvider is checked to answer only viewport requests, at
 * the store's viewport size.
 */
#include "bundle/spriteatlas.h"
#include "bundle/spritecatalog.h"
#include "minimap/minimapimageprovider.h"
#include "minimap/minimapstore.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestMinimapStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cellColours_data();
    void cellColours();
    void unexploredCellsStayDark();
    void signalsOnlyOnChange();
    void memoryFollowsTheExploredArea();
    void negativeAndWideCoordinates();
    void renderCentresOnThePlayer();
    void clearForgetsEverything();
    void imageProviderAnswersViewportRequests();
    void brokenSheetsGiveFallbackColours();

private:
    // Each call makes a new store parented to the test object, so it lives until that object is
    // destroyed rather than ending with each test function.
    MinimapStore *makeStore();
    // Builds a cell list of count cells that all hold the same stack of ids.
    static QList<QList<quint32>> filled(int count, QList<quint32> ids);

    // Holds the sheet files for the whole run; its path is also the catalog's root.
    QTemporaryDir m_dir;
    QString m_sheet;
    SpriteCatalog m_catalog;
    // Built once from m_catalog in initTestCase; every store borrows it through setAtlas while
    // this pointer keeps ownership.
    std::unique_ptr<SpriteAtlas> m_atlas;
};

void TestMinimapStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Solid red, solid blue, and a half-covered green square (left half opaque).
    QImage sheet(96, 32, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, 32, 32, QColor(255, 0, 0));
    painter.fillRect(32, 0, 32, 32, QColor(0, 0, 255));
    // Only the left 16 columns of the third square are painted, so its right half stays
    // transparent.
    painter.fillRect(64, 0, 16, 32, QColor(0, 255, 0));
    painter.end();
    m_sheet = m_dir.filePath(QStringLiteral("sheet.png"));
    QVERIFY(sheet.save(m_sheet));
    // An empty file for id 13, so the atlas meets a sheet it cannot decode.
    const QString broken = m_dir.filePath(QStringLiteral("broken.png"));
    QVERIFY(QFile(broken).open(QIODevice::WriteOnly));
    // Ids 10, 11 and 12 cut the three 32 × 32 squares from the sheet; 13 points at the empty file.
    m_catalog = SpriteCatalog(m_dir.path(), {},
        { { 10, { m_sheet, QRect(0, 0, 32, 32) } }, { 11, { m_sheet, QRect(32, 0, 32, 32) } },
            { 12, { m_sheet, QRect(64, 0, 32, 32) } }, { 13, { broken, QRect(0, 0, 32, 32) } } });
    // The store takes its colours from the atlas, which decodes the sheets.
    m_atlas = std::make_unique<SpriteAtlas>(m_catalog);
}

MinimapStore *TestMinimapStore::makeStore()
{
    auto *store = new MinimapStore(this);
    store->setAtlas(m_atlas.get());
    return store;
}

QList<QList<quint32>> TestMinimapStore::filled(int count, QList<quint32> ids)
{
    return QList<QList<quint32>>(count, ids);
}

void TestMinimapStore::cellColours_data()
{
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QColor>("expected");
    // A cell's colour is its sprite's average, so solid red gives red.
    QTest::addRow("sprite average") << QList<quint32> { 10 } << QColor(255, 0, 0);
    QTest::addRow("top sprite covers the one below")
        << QList<quint32> { 10, 11 } << QColor(0, 0, 255);
    // Green covers the left half of 12 and blue shows through the rest, so green and blue each
    // average to half of 255, rounded to 128.
    QTest::addRow("half-covering sprite blends")
        << QList<quint32> { 11, 12 } << QColor(0, 128, 128);
    // Ids 1, 2 and 3 have no sprite in the catalog and take fixed fallback colours instead.
    QTest::addRow("grass fallback") << QList<quint32> { 1 } << QColor(0x5a, 0x7d, 0x4a);
    QTest::addRow("water fallback") << QList<quint32> { 2 } << QColor(0x4a, 0x6a, 0x8a);
    QTest::addRow("dirt fallback") << QList<quint32> { 3 } << QColor(0x8a, 0x6a, 0x4a);
    // A sprite on top replaces a fallback ground beneath it.
    QTest::addRow("sprite over a fallback ground") << QList<quint32> { 1, 10 } << QColor(255, 0, 0);
    // An id known neither to the catalog nor to the fallbacks, and a cell with no ids, both come
    // out black.
    QTest::addRow("unknown item") << QList<quint32> { 99 } << QColor(Qt::black);
    QTest::addRow("empty cell") << QList<quint32> {} << QColor(Qt::black);
}

void TestMinimapStore::cellColours()
{
    QFETCH(QList<quint32>, ids);
    QFETCH(QColor, expected);
    MinimapStore *store = makeStore();
    // A 1 × 1 chunk at (5, 6) holding just this stack.
    store->addChunk(5, 6, 1, 1, { ids });
    QCOMPARE(store->cellColor(5, 6), expected);
}

void TestMinimapStore::unexploredCellsStayDark()
{
    MinimapStore *store = makeStore();
    // A 2 × 2 chunk at the origin explores cells (0, 0) to (1, 1), four in all.
    store->addChunk(0, 0, 2, 2, filled(4, { 10 }));
    QCOMPARE(store->exploredCells(), 4);
    // x 2 and y 2 each lie one past the chunk.
    QCOMPARE(store->cellColor(2, 0), QColor::fromRgb(MinimapStore::kUnexploredColor));
    QCOMPARE(store->cellColor(0, 2), QColor::fromRgb(MinimapStore::kUnexploredColor));
    QCOMPARE(store->cellColor(1, 1), QColor(255, 0, 0));
    // An unexplored cell differs from a seen empty one.
    QVERIFY(QColor::fromRgb(MinimapStore::kUnexploredColor) != QColor(Qt::black));
}

void TestMinimapStore::signalsOnlyOnChange()
{
    MinimapStore *store = makeStore();
    QSignalSpy changed(store, &MinimapStore::minimapChanged);
    QSignalSpy moved(store, &MinimapStore::playerPositionChanged);

    // The first chunk emits one minimapChanged; adding the same cells again changes nothing and
    // emits none.
    store->addChunk(0, 0, 3, 3, filled(9, { 1 }));
    QCOMPARE(changed.count(), 1);
    store->addChunk(0, 0, 3, 3, filled(9, { 1 }));
    QCOMPARE(changed.count(), 1);
    // Shifted one cell right, the chunk adds column 3, so it emits again.
    store->addChunk(1, 0, 3, 3, filled(9, { 1 }));
    QCOMPARE(changed.count(), 2);
    // A cell that changes what lies on it is redrawn.
    store->addChunk(0, 0, 1, 1, { { 2 } });
    QCOMPARE(changed.count(), 3);
    QCOMPARE(store->cellColor(0, 0), QColor(0x4a, 0x6a, 0x8a));

    // Setting the same position twice emits playerPositionChanged once; the move to (4, 6) emits
    // the second.
    store->setPlayerPosition(4, 5);
    store->setPlayerPosition(4, 5);
    store->setPlayerPosition(4, 6);
    QCOMPARE(moved.count(), 2);
    QCOMPARE(store->playerX(), 4);
    QCOMPARE(store->playerY(), 6);
}

void TestMinimapStore::memoryFollowsTheExploredArea()
{
    MinimapStore *store = makeStore();
    // A walk of 200 steps to the right, one 22 × 17 chunk per step.
    for (int x = 0; x < 200; ++x)
        store->addChunk(x, 0, 22, 17, filled(22 * 17, { 1 }));
    QCOMPARE(store->exploredCells(), (200 + 21) * 17);
    // Cells are kept in 32 × 32 blocks: 221 columns and 17 rows need 7 blocks.
    QCOMPARE(store->blockCount(), qsizetype(7));
    // Walking back over known ground allocates nothing.
    for (int x = 199; x >= 0; --x)
        store->addChunk(x, 0, 22, 17, filled(22 * 17, { 1 }));
    QCOMPARE(store->blockCount(), qsizetype(7));
}

void TestMinimapStore::negativeAndWideCoordinates()
{
    MinimapStore *store = makeStore();
    // This chunk covers x −40 to −19 and y −3 to 13.
    store->addChunk(-40, -3, 22, 17, filled(22 * 17, { 10 }));
    QCOMPARE(store->cellColor(-40, -3), QColor(255, 0, 0));
    QCOMPARE(store->cellColor(-19, 13), QColor(255, 0, 0));
    // x −18 is one past the chunk's right edge.
    QCOMPARE(store->cellColor(-18, 13), QColor::fromRgb(MinimapStore::kUnexploredColor));
    // Origins at the edge of the coordinate range neither wrap nor crash.
    const int top = std::numeric_limits<int>::max();
    // From top − 1, a width of 4 reaches past the largest int; the cell at (top, top) must still
    // hold sprite 11.
    store->addChunk(top - 1, top - 1, 4, 4, filled(16, { 11 }));
    QCOMPARE(store->cellColor(top, top), QColor(0, 0, 255));
    // Chunks of zero or negative width add nothing, so (0, 0) stays unexplored.
    store->addChunk(0, 0, 0, 5, filled(4, { 11 }));
    store->addChunk(0, 0, -3, 5, filled(4, { 11 }));
    QCOMPARE(store->cellColor(0, 0), QColor::fromRgb(MinimapStore::kUnexploredColor));
}

void TestMinimapStore::renderCentresOnThePlayer()
{
    MinimapStore *store = makeStore();
    store->addChunk(100, 100, 3, 1, { { 10 }, { 11 }, { 2 } });
    store->setPlayerPosition(100, 100);
    // render(64, 2) gives a 128-pixel square, consistent with 64 tiles of 2 pixels each, and the
    // player at (100, 100) covers pixels 64 and 65.
    const QImage image = store->render(64, 2);
    QCOMPARE(image.size(), QSize(128, 128));
    // The player's tile is the centre one, drawn in the marker colour.
    QCOMPARE(image.pixel(64, 64), MinimapStore::kPlayerColor);
    QCOMPARE(image.pixel(65, 65), MinimapStore::kPlayerColor);
    // Two tiles to the right lies the water cell, unsmoothed: both pixels of it.
    QCOMPARE(QColor(image.pixel(68, 64)), QColor(0x4a, 0x6a, 0x8a));
    QCOMPARE(QColor(image.pixel(69, 65)), QColor(0x4a, 0x6a, 0x8a));
    // Far away nothing was seen.
    QCOMPARE(image.pixel(0, 0), MinimapStore::kUnexploredColor);
    QCOMPARE(image.pixel(127, 127), MinimapStore::kUnexploredColor);

    // With the player two cells right, the red cell at 100 lands two tiles left of centre, at
    // pixel 60.
    store->setPlayerPosition(102, 100);
    const QImage moved = store->render(64, 2);
    QCOMPARE(QColor(moved.pixel(60, 64)), QColor(255, 0, 0));
}

void TestMinimapStore::clearForgetsEverything()
{
    MinimapStore *store = makeStore();
    store->addChunk(0, 0, 2, 2, filled(4, { 1 }));
    QSignalSpy changed(store, &MinimapStore::minimapChanged);
    // clear emits minimapChanged once and drops every block and explored cell.
    store->clear();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->exploredCells(), 0);
    QCOMPARE(store->blockCount(), qsizetype(0));
    QCOMPARE(store->cellColor(0, 0), QColor::fromRgb(MinimapStore::kUnexploredColor));
}

void TestMinimapStore::imageProviderAnswersViewportRequests()
{
    MinimapStore *store = makeStore();
    store->addChunk(0, 0, 1, 1, { { 10 } });
    MinimapImageProvider provider(store);
    QSize size;
    // The viewport prefix selects the answer; the reported size is the viewport's tiles times its
    // pixels per tile, and the image matches it.
    const QImage image = provider.requestImage(QStringLiteral("viewport/7"), &size, QSize());
    QCOMPARE(size,
        QSize(MinimapStore::kViewportTiles * MinimapStore::kPixelsPerTile,
            MinimapStore::kViewportTiles * MinimapStore::kPixelsPerTile));
    QCOMPARE(image.size(), size);
    // Any other prefix yields a null image.
    QVERIFY(provider.requestImage(QStringLiteral("other/1"), &size, QSize()).isNull());
}

void TestMinimapStore::brokenSheetsGiveFallbackColours()
{
    MinimapStore *store = makeStore();
    // An empty file is no image: the cell keeps the fallback of its stack.
    store->addChunk(0, 0, 2, 1, { { 1, 13 }, { 13 } });
    // Item 1 under the undecodable 13 keeps its fallback colour; 13 alone has nothing to fall back
    // on and comes out black.
    QCOMPARE(store->cellColor(0, 0), QColor(0x5a, 0x7d, 0x4a));
    QCOMPARE(store->cellColor(1, 0), QColor(Qt::black));
}

// Unlike the appless main, this sets up an application object for the run.
QTEST_MAIN(TestMinimapStore)
#include "tst_minimapstore.moc"
