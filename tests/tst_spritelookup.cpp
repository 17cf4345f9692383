// The six sprite lookups over tables filled from a small bundle, and how QML
// sees their answers.

#include "backend/clientbackend.h"
#include "bundletree.h"

#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// All lookup rows and the QML test read the one backend built in initTestCase over the bundle
// written there; emptyTablesMissEverything builds its own backend over an empty tree.
class TestSpriteLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lookup_data();
    void lookup();
    void emptyTablesMissEverything_data();
    void emptyTablesMissEverything();
    void qmlSeesUrlsAndRects();

private:
    // Read-only for every test: the lookups never change the tables.
    BundleTree m_tree;
    // Made last in initTestCase, after both bundle files exist, because the lookups expect the
    // tables to be filled when the backend is built.
    std::unique_ptr<ClientBackend> m_backend;
};

void TestSpriteLookup::initTestCase()
{
    // Test mode points the standard locations at test folders, so the backend does not pick up the
    // user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tree.isValid());
    QVERIFY(m_tree.mkpath(QStringLiteral("bin")));
    // Only terrain.png is written to disk; the other sheet names stay missing, which shows the
    // lookups return paths without checking files.
    QImage sheet(128, 128, QImage::Format_ARGB32);
    sheet.fill(Qt::darkGreen);
    QVERIFY(m_tree.mkpath(QStringLiteral("data/assets")));
    QVERIFY(sheet.save(m_tree.path(QStringLiteral("data/assets/terrain.png"))));

    // The binary bundle gives the sprites, items and creatures: sprite 3 names a file never
    // created, sprite 4 has zero width, and sprite 5 names a sheet not on disk.
    QVERIFY(m_tree.write(QStringLiteral("data/client-bundle.pb"),
        PbBundle()
            .sprite(1, "terrain.png", 0, 0, 32, 32)
            .sprite(2, "terrain.png", 32, 64, 32, 16)
            .sprite(3, "missing/ghost.png", 64, 0, 32, 32)
            .sprite(4, "terrain.png", 96, 0, 0, 32)
            .sprite(5, "creatures.png", 0, 32, 32, 32)
            .item(1, 1)
            .item(7, 2)
            .item(8, 3)
            .item(9, 4)
            .creature("Knight", "idle", 5)
            .creature("mage", "idle", 2)
            .creature("\xc3\x89lan", "idle", 1)
            .bytes()));
    // The JSON bundle adds sprites 20 and 21 and the tile table; tile 5 exists while item 5 does
    // not, which the rows use to show the two tables are kept apart.
    QVERIFY(m_tree.write(QStringLiteral("data/client-bundle.json"), R"({
        "sprites": [{"id": 20, "source_path": "terrain.png", "x": 0, "y": 96, "w": 32, "h": 32},
                    {"id": 21, "source_path": "ground.png", "x": 32, "y": 0, "w": 32, "h": 32}],
        "tiles": [{"id": 0, "sprite_id": 20}, {"id": 2, "sprite_id": 21},
                  {"id": 5, "sprite_id": 20}]
    })"));
    m_backend = std::make_unique<ClientBackend>(m_tree.path(QStringLiteral("bin")), nullptr);
}

void TestSpriteLookup::lookup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QRect>("rect");

    // A default QRect is what a miss returns; its width is 0, which lookup also checks.
    const QRect none;
    QTest::addRow("item") << "item"
                          << "1"
                          << "terrain.png" << QRect(0, 0, 32, 32);
    QTest::addRow("item, rectangle as given") << "item"
                                              << "7"
                                              << "terrain.png" << QRect(32, 64, 32, 16);
    QTest::addRow("item, sheet file missing") << "item"
                                              << "8"
                                              << "missing/ghost.png" << QRect(64, 0, 32, 32);
    // The rectangle comes back as stored even with zero width, so a hit is told from a miss by the
    // path, not by the width.
    QTest::addRow("item, zero width unchanged") << "item"
                                                << "9"
                                                << "terrain.png" << QRect(96, 0, 0, 32);
    QTest::addRow("item only a tile has") << "item"
                                          << "5"
                                          << "" << none;
    QTest::addRow("item never defined") << "item"
                                        << "-1"
                                        << "" << none;
    QTest::addRow("tile 0") << "tile"
                            << "0"
                            << "terrain.png" << QRect(0, 96, 32, 32);
    QTest::addRow("tile, sheet file missing") << "tile"
                                              << "2"
                                              << "ground.png" << QRect(32, 0, 32, 32);
    QTest::addRow("tile only an item has") << "tile"
                                           << "7"
                                           << "" << none;
    // The expected rows match creature names without regard to case, also beyond ASCII, but
    // leading or trailing blanks are not trimmed.
    QTest::addRow("creature lower case") << "creature"
                                         << "knight"
                                         << "creatures.png" << QRect(0, 32, 32, 32);
    QTest::addRow("creature capitalised") << "creature"
                                          << "Knight"
                                          << "creatures.png" << QRect(0, 32, 32, 32);
    QTest::addRow("creature upper case") << "creature"
                                         << "KNIGHT"
                                         << "creatures.png" << QRect(0, 32, 32, 32);
    QTest::addRow("creature beyond ASCII") << "creature"
                                           << "\xc3\x89LAN"
                                           << "terrain.png" << QRect(0, 0, 32, 32);
    QTest::addRow("creature with a leading blank") << "creature"
                                                   << " knight"
                                                   << "" << none;
    QTest::addRow("creature with a trailing blank") << "creature"
                                                    << "knight "
                                                    << "" << none;
    QTest::addRow("creature empty name") << "creature"
                                         << ""
                                         << "" << none;
    QTest::addRow("creature never defined") << "creature"
                                            << "wolf"
                                            << "" << none;
}

void TestSpriteLookup::lookup()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, sheet);
    QFETCH(QRect, rect);

    QString url;
    QRect found;
    // kind picks which pair of lookups is asked; items and tiles take the key as an integer,
    // creatures take the text as given.
    if (kind == QLatin1String("item")) {
        url = m_backend->itemSpritePath(key.toInt());
        found = m_backend->itemSpriteRect(key.toInt());
    } else if (kind == QLatin1String("tile")) {
        url = m_backend->tileSpritePath(key.toInt());
        found = m_backend->tileSpriteRect(key.toInt());
    } else {
        url = m_backend->creatureSpritePath(key);
        found = m_backend->creatureSpriteRect(key);
    }

    QCOMPARE(found, rect);
    // A miss must give a null string, not just an empty one, together with a rectangle of width 0.
    if (sheet.isEmpty()) {
        QVERIFY(url.isNull());
        QCOMPARE(found.width(), 0);
        return;
    }
    // Absolute and cleaned, whatever way the data directory was found.
    const QString file = QDir::cleanPath(m_tree.path(QStringLiteral("data/assets/")) + sheet);
    // The path is a local-file URL string, which must turn back into the same file path.
    QVERIFY(url.startsWith(QLatin1String("file:///")));
    QCOMPARE(url, QUrl::fromLocalFile(file).toString());
    QCOMPARE(QUrl(url).toLocalFile(), file);
}

void TestSpriteLookup::emptyTablesMissEverything_data()
{
    QTest::addColumn<QString>("bundleFile");
    QTest::addRow("no bundle files") << QString();
    // Both files present but empty: the binary one parses and fills nothing.
    QTest::addRow("empty bundle files") << QStringLiteral("client-bundle.pb");
}

void TestSpriteLookup::emptyTablesMissEverything()
{
    QFETCH(QString, bundleFile);
    BundleTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.mkpath(QStringLiteral("bin/data")));
    // The "no bundle files" row writes neither file, so the backend starts over an empty data
    // directory.
    if (!bundleFile.isEmpty()) {
        QVERIFY(tree.write(QStringLiteral("data/") + bundleFile, QByteArray()));
        QVERIFY(tree.write(QStringLiteral("data/client-bundle.json"), "{}"));
    }
    // Every id below, 0 and -1 included, must miss in both tables.
    ClientBackend backend(tree.path(QStringLiteral("bin")), nullptr);
    for (int id : { -1, 0, 1, 2, 3 }) {
        QVERIFY(backend.tileSpritePath(id).isNull());
        QCOMPARE(backend.tileSpriteRect(id).width(), 0);
        QVERIFY(backend.itemSpritePath(id).isNull());
        QCOMPARE(backend.itemSpriteRect(id).width(), 0);
    }
    // A null name is tried along with a name that the full bundle does know.
    for (const QString &name : { QString(), QStringLiteral("knight") }) {
        QVERIFY(backend.creatureSpritePath(name).isNull());
        QCOMPARE(backend.creatureSpriteRect(name).width(), 0);
    }
}

void TestSpriteLookup::qmlSeesUrlsAndRects()
{
    QQmlEngine engine;
    // The backend is exposed under the name "client", the name the expressions below use.
    engine.rootContext()->setContextProperty(QStringLiteral("client"), m_backend.get());
    // Evaluates a JavaScript expression in the root context and returns its text, or the error
    // text, so a failing call shows up in the comparison instead of as an empty value.
    const auto evaluate = [&](const char *source) {
        QQmlExpression expression(engine.rootContext(), nullptr, QString::fromUtf8(source));
        const QVariant value = expression.evaluate();
        return expression.hasError() ? expression.error().toString() : value.toString();
    };
    const QString rect = QStringLiteral("%1,%2,%3,%4");

    // A rectangle reaches QML as a value with x, y, width and height; joining them gives
    // "32,64,32,16" for item 7.
    QCOMPARE(evaluate("(r => [r.x, r.y, r.width, r.height].join())(client.itemSpriteRect(7))"),
        rect.arg(32).arg(64).arg(32).arg(16));
    // A creature miss reaches QML as the rectangle with all four values 0.
    QCOMPARE(evaluate("(r => [r.x, r.y, r.width, r.height].join())("
                      "client.creatureSpriteRect('nobody'))"),
        rect.arg(0).arg(0).arg(0).arg(0));
    // The call from QML goes through the same case-insensitive lookup as the C++ call it is
    // compared with.
    QCOMPARE(evaluate("client.creatureSpritePath('KNIGHT')"),
        m_backend->creatureSpritePath(QStringLiteral("knight")));
    // The null path of an item miss compares strictly equal to '' in JavaScript.
    QCOMPARE(evaluate("client.itemSpritePath(5) === ''"), QStringLiteral("true"));
    // && yields its right operand when the left is true, so the result is the width, 32, once the
    // path is non-empty.
    QCOMPARE(evaluate("client.tileSpritePath(2).length > 0 && client.tileSpriteRect(2).width"),
        QStringLiteral("32"));
}

QTEST_MAIN(TestSpriteLookup)
#include "tst_spritelookup.moc"
