// A game server that sends what no view can take: impossible chunk sizes,
// crowds, floods of chat and of far-apart chunks. The client refuses or cuts
// each at the bound InputLimits sets, and stays within it.

#include "backend/clientbackend.h"
#include "backendsandbox.h"
#include "config/inputlimits.h"
#include "gamemessages.h"
#include "logcapture.h"
#include "net/framecodec.h"
#include "net/gameconnection.h"
#include "net/messagedecoder.h"
#include "session/gamesession.h"
#include "ui/mapcells.h"
#include "walk/mapwalker.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace gm = gamemessages;

using Cells = QList<QList<quint32>>;

class TestHostileGame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void impossibleChunksKeepTheLastGoodOne_data();
    void impossibleChunksKeepTheLastGoodOne();
    void aCrowdIsCutToTheNearest();
    void chatFloodsKeepTheNewestLines();
    void farApartChunksKeepTheMinimapBounded();
    void chunksWaitingTogetherShowOnlyTheNewest();
    void oversizedFrameBreaksTheStream();
    void playerListsWaitingTogetherApplyOnlyTheNewest();
    void longServerErrorsAreCut_data();
    void longServerErrorsAreCut();
    void coordinatesAtTheEndsOfTheRange_data();
    void coordinatesAtTheEndsOfTheRange();

private:
    void feed(const QByteArray &payload)
    {
        m_connection->processIncoming(FrameCodec::encode(payload));
    }

    std::unique_ptr<BackendSandbox> m_sandbox;
    std::unique_ptr<ClientBackend> m_backend;
    GameConnection *m_connection = nullptr;
};

void TestHostileGame::initTestCase()
{
    BackendSandbox::prepareApplication();
    // The map is drawn without a GPU, so the sanitizer build can run it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void TestHostileGame::init()
{
    m_sandbox = std::make_unique<BackendSandbox>();
    QVERIFY(m_sandbox->isValid());
    m_backend = m_sandbox->makeBackend();
    // A session on a link without a socket: the bytes go in as the socket
    // would hand them over.
    m_connection = new GameConnection;
    m_backend->session()->begin(m_connection, 7);
    gm::Character character;
    character.x = 1000;
    character.y = 1000;
    feed(gm::character(character));
    QCOMPARE(m_backend->gameCharacter()->x(), 1000);
}

void TestHostileGame::cleanup()
{
    m_backend.reset();
    m_sandbox.reset();
}

void TestHostileGame::impossibleChunksKeepTheLastGoodOne_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addRow("2 wide, 2^31 - 1 high, in 100 bytes")
        << gm::mapChunk(0, 0, 2, 2147483647, Cells(4, { 1 }));
    QTest::addRow("22 x 17 carrying 524,268 cells") << gm::mapChunk(0, 0, 22, 17, Cells(524268));
    QTest::addRow("257 x 257") << gm::mapChunk(0, 0, 257, 257, Cells(257 * 257));
    QTest::addRow("no width") << gm::mapChunk(0, 0, 0, 17, {});
}

void TestHostileGame::impossibleChunksKeepTheLastGoodOne()
{
    QFETCH(QByteArray, chunk);
    LogCapture log;
    feed(gm::mapChunk(989, 992, 22, 17, Cells(22 * 17, { 1 })));
    QSignalSpy reset(m_backend->mapChunk(), &QAbstractItemModel::modelReset);
    QSignalSpy failed(m_backend.get(), &ClientBackend::gameConnectionFailed);

    feed(chunk);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(m_backend->mapChunk()->chunkWidth(), 22);
    QCOMPARE(m_backend->mapChunk()->rowCount(), 22 * 17);
    QCOMPARE(m_connection->invalidMessages(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Invalid server message"));
    QVERIFY(!log.texts(QtWarningMsg)
                 .filter(QStringLiteral("GameConnection: invalid server message (map chunk of "
                                        "the wrong size), size"))
                 .isEmpty());
    // And the link goes on: the next good chunk is taken.
    feed(gm::mapChunk(990, 992, 22, 17, Cells(22 * 17, { 2 })));
    QCOMPARE(m_backend->mapChunk()->originX(), 990);
}

void TestHostileGame::aCrowdIsCutToTheNearest()
{
    LogCapture log;
    // As many as fit in one frame of at most a megabyte.
    QList<gm::Player> crowd;
    for (int i = 0; i < 80000; ++i)
        crowd.append(
            { i + 1, QString(), 1000 + (i % 400) - 200, 1000 + (i / 400) - 100, QString() });
    feed(gm::otherPlayers(crowd));

    const OtherPlayersModel *players = m_backend->otherPlayers();
    QCOMPARE(players->rowCount(), InputLimits::kMaxOtherPlayers);
    // The nearest are the ones kept: nobody kept is farther than anybody left.
    int farthestKept = 0;
    QSet<int> kept;
    for (int row = 0; row < players->rowCount(); ++row) {
        const QModelIndex index = players->index(row);
        kept.insert(index.data(OtherPlayersModel::CharacterIdRole).toInt());
        farthestKept = std::max(
            { farthestKept, std::abs(index.data(OtherPlayersModel::XRole).toInt() - 1000),
                std::abs(index.data(OtherPlayersModel::YRole).toInt() - 1000) });
    }
    for (const gm::Player &p : std::as_const(crowd)) {
        if (!kept.contains(p.characterId))
            QVERIFY(std::max(std::abs(p.x - 1000), std::abs(p.y - 1000)) >= farthestKept);
    }
    QCOMPARE(
        log.texts(QtWarningMsg).filter(QStringLiteral("other players cut from 80000")).size(), 1);
}

void TestHostileGame::chatFloodsKeepTheNewestLines()
{
    const ChatMessageModel *chat = m_backend->chatMessages();
    QSignalSpy inserted(chat, &QAbstractItemModel::rowsInserted);
    // Lines as long as a frame can carry.
    const QString longText(1000 * 1000, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i)
        feed(gm::chat(QStringLiteral("global"), QStringLiteral("Spam"), longText, {}));
    QTRY_COMPARE(chat->rowCount(), 200);
    // A megabyte line is kept at what a screen can show.
    QCOMPARE(chat->index(0).data(ChatMessageModel::TextRole).toString().size(),
        InputLimits::kMaxChatTextLength);

    // Thousands of lines in a burst cost a few model updates, not one each.
    QTRY_VERIFY(!chat->batching());
    inserted.clear();
    QSignalSpy removed(chat, &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < 3000; ++i)
        feed(gm::chat(QStringLiteral("local"), QStringLiteral("Bot"), QString::number(i), {}));
    QTRY_COMPARE(chat->waitingCount(), 0);
    QCOMPARE(chat->rowCount(), InputLimits::kMaxChatLines);
    QVERIFY2(inserted.count() <= 3, qPrintable(QString::number(inserted.count())));
    QVERIFY(removed.count() > 0 && removed.count() <= 3);
    // The oldest went first; the newest is last.
    QCOMPARE(chat->index(0).data(ChatMessageModel::TextRole).toString(),
        QString::number(3000 - InputLimits::kMaxChatLines));
    QCOMPARE(chat->index(chat->rowCount() - 1).data(ChatMessageModel::TextRole).toString(),
        QStringLiteral("2999"));
}

void TestHostileGame::farApartChunksKeepTheMinimapBounded()
{
    const Cells ground(22 * 17, { 1 });
    // Each chunk far from every other: four new blocks of the minimap each.
    for (int i = 0; i < 3000; ++i)
        feed(gm::mapChunk(i * 1000, -i * 1000, 22, 17, ground));
    const MinimapStore *minimap = m_backend->minimapStore();
    QVERIFY2(minimap->blockCount() <= InputLimits::kMaxMinimapBlocks,
        qPrintable(QString::number(minimap->blockCount())));
    // The latest places are the ones remembered.
    QVERIFY(minimap->cellColor(2999 * 1000, -2999 * 1000)
        != QColor::fromRgb(MinimapStore::kUnexploredColor));
    QCOMPARE(minimap->cellColor(0, 0), QColor::fromRgb(MinimapStore::kUnexploredColor));
    QVERIFY(minimap->exploredCells() <= InputLimits::kMaxMinimapBlocks * 32 * 32);
}

void TestHostileGame::chunksWaitingTogetherShowOnlyTheNewest()
{
    const Cells ground(22 * 17, { 1 });
    QSignalSpy chunks(m_connection, &GameConnection::mapChunkReceived);
    QSignalSpy positions(m_connection, &GameConnection::positionReceived);

    // A client that fell behind finds a thousand chunks, with positions among
    // them, in one read: every position goes through in order, one chunk does.
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) {
        burst += FrameCodec::encode(gm::mapChunk(i, 0, 22, 17, ground));
        burst += FrameCodec::encode(gm::position(1000 + i, 1000, 220));
    }
    m_connection->processIncoming(burst);
    QCOMPARE(chunks.count(), 1);
    QCOMPARE(chunks.first().at(0).toInt(), 999);
    QCOMPARE(m_connection->supersededChunks(), 999);
    QCOMPARE(positions.count(), 1000);
    QCOMPARE(positions.last().at(0).toInt(), 1999);
    QCOMPARE(m_backend->mapChunk()->originX(), 999);
    QCOMPARE(m_connection->invalidMessages(), 0);

    // Chunks that come one read at a time are each shown, as a server at
    // pace sends them; a chunk split over two reads counts once whole.
    const QByteArray next = FrameCodec::encode(gm::mapChunk(2000, 0, 22, 17, ground));
    m_connection->processIncoming(next.left(10));
    m_connection->processIncoming(next.mid(10) + FrameCodec::encode(gm::position(5, 5, 220)));
    feed(gm::mapChunk(2001, 0, 22, 17, ground));
    QCOMPARE(chunks.count(), 3);
    QCOMPARE(m_connection->supersededChunks(), 999);
    QCOMPARE(m_backend->mapChunk()->originX(), 2001);
}

// The decoder on its own, as a replay or a fuzzer drives it: a frame past
// the limit is said, then the stream is given up, and nothing after it is
// read as a message.
void TestHostileGame::oversizedFrameBreaksTheStream()
{
    const QByteArray small = FrameCodec::encode(gm::position(3, 4, 220));
    MessageDecoder decoder(quint32(small.size()));
    QStringList order;
    connect(&decoder, &MessageDecoder::errorReceived, this,
        [&order](const QString &text) { order.append(text); });
    connect(&decoder, &MessageDecoder::streamBroken, this,
        [&order] { order.append(QStringLiteral("broken")); });
    QSignalSpy positions(&decoder, &MessageDecoder::positionReceived);

    decoder.feed(small);
    QCOMPARE(positions.count(), 1);
    QVERIFY(order.isEmpty());

    const QByteArray large = FrameCodec::encode(gm::error(QString(64, u'x')));
    QVERIFY(large.size() - 4 > small.size());
    decoder.feed(large + small);
    QCOMPARE(
        order, (QStringList { QStringLiteral("Message too large"), QStringLiteral("broken") }));
    QCOMPARE(positions.count(), 1);

    // A new link starts with nothing buffered.
    decoder.clear();
    decoder.feed(small);
    QCOMPARE(positions.count(), 2);
    QCOMPARE(positions.last().at(0).toInt(), 3);
}

void TestHostileGame::playerListsWaitingTogetherApplyOnlyTheNewest()
{
    QSignalSpy lists(m_connection, &GameConnection::otherPlayersReceived);
    QSignalSpy positions(m_connection, &GameConnection::positionReceived);

    // Two lists in one read, a position between them: the older list is
    // stale before it is read, the position is not.
    m_connection->processIncoming(
        FrameCodec::encode(gm::otherPlayers({ { 2, QStringLiteral("Old"), 1, 1, {} } }))
        + FrameCodec::encode(gm::position(5, 5, 220))
        + FrameCodec::encode(gm::otherPlayers(
            { { 3, QStringLiteral("New"), 4, 4, {} }, { 4, QStringLiteral("Newer"), 6, 6, {} } })));
    QCOMPARE(lists.count(), 1);
    QCOMPARE(lists.first().at(0).value<QList<int>>(), (QList<int> { 3, 4 }));
    QCOMPARE(positions.count(), 1);
    QCOMPARE(m_connection->supersededPlayerLists(), 1);
    const QList<OtherPlayerEntry> &shown = m_backend->otherPlayers()->players();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.first().name, QStringLiteral("New"));

    // Lists that come one read at a time are each applied.
    feed(gm::otherPlayers({ { 2, QStringLiteral("Later"), 1, 1, {} } }));
    feed(gm::otherPlayers({}));
    QCOMPARE(lists.count(), 3);
    QCOMPARE(m_connection->supersededPlayerLists(), 1);
    QVERIFY(m_backend->otherPlayers()->players().isEmpty());
    QCOMPARE(m_connection->invalidMessages(), 0);
}

void TestHostileGame::longServerErrorsAreCut_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");

    const QString ellipsis(QChar(0x2026));
    const QString atBound(InputLimits::kMaxServerErrorLength, QLatin1Char('y'));
    QTest::addRow("short") << QStringLiteral("Invalid token") << QStringLiteral("Invalid token");
    QTest::addRow("exactly at the bound") << atBound << atBound;
    QTest::addRow("as many lines as shown")
        << QStringLiteral("one\ntwo\nthree\nfour") << QStringLiteral("one\ntwo\nthree\nfour");
    QTest::addRow("more lines than shown")
        << QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6") << QStringLiteral("l1\nl2\nl3\nl4") + ellipsis;
    QTest::addRow("2,000 characters without a break")
        << QString(2000, QLatin1Char('x'))
        << QString(InputLimits::kMaxServerErrorLength, QLatin1Char('x')) + ellipsis;
    QStringList words(200, QStringLiteral("word"));
    const int wordsShown = (InputLimits::kMaxServerErrorLength + 1) / 5;
    QTest::addRow("a long line of words") << words.join(
        QLatin1Char(' ')) << words.mid(0, wordsShown).join(QLatin1Char(' ')) + ellipsis;
    QTest::addRow("a short line, then a long one") << QStringLiteral("Kicked\n")
            + QString(2000, QLatin1Char('x')) << QStringLiteral("Kicked") + ellipsis;
}

// The server's words reach the pages whole or cut at a bound, never at a
// length a page cannot lay out; the log keeps them in full.
void TestHostileGame::longServerErrorsAreCut()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);

    LogCapture log;
    QSignalSpy errors(m_connection, &GameConnection::errorReceived);
    feed(gm::error(sent));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(), shown);
    QCOMPARE(m_backend->gameError(), shown);
    QVERIFY(shown.size() <= InputLimits::kMaxServerErrorLength + 1);
    const QStringList logged = log.texts(QtWarningMsg).filter(QStringLiteral("in full:"));
    if (shown == sent) {
        QVERIFY(logged.isEmpty());
    } else {
        QCOMPARE(logged.size(), 1);
        QVERIFY(
            logged.first().endsWith(QStringLiteral("in full: \"%1\"")
                                        .arg(QString(sent).replace(u'\n', QStringLiteral("\\n")))));
    }
    // Still in play: the error says something, it does not end the link.
    QCOMPARE(m_backend->linkState(), GameLink::State::Connected);
}

namespace {
constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();
} // namespace

// A server whose coordinates wrap, or jump across the whole range: chunks
// and positions at both ends of it go through the session, the map picture
// and the walker without overflowing (the sanitizer build runs this table).
void TestHostileGame::coordinatesAtTheEndsOfTheRange_data()
{
    QTest::addColumn<QPoint>("before"); // a chunk's origin
    QTest::addColumn<QPoint>("after"); // the next chunk's origin
    QTest::addColumn<int>("cellsDrawn"); // by the picture for the next chunk
    QTest::addColumn<QPoint>("at"); // the character, then
    QTest::addColumn<QPoint>("step"); // a step the server refuses
    QTest::addColumn<bool>("remembered"); // its target cell is learnt as refused
    QTest::addColumn<QPoint>("target"); // a walk's goal
    QTest::addColumn<int>("steps"); // its length; 0 for no walk

    QTest::addRow("a step west onto the low end")
        << QPoint(kMin + 1, kMin) << QPoint(kMin, kMin) << 17 << QPoint(kMin + 10, kMin)
        << QPoint(0, -1) << false << QPoint(kMin, kMin) << 10;
    QTest::addRow("a step east onto the high end")
        << QPoint(kMax - 22, kMax - 16) << QPoint(kMax - 21, kMax - 16) << 17 << QPoint(kMax, kMax)
        << QPoint(1, 1) << false << QPoint(kMax - 3, kMax) << 3;
    QTest::addRow("a chunk reaching past the high end")
        << QPoint(kMax - 25, 0) << QPoint(kMax - 5, 0) << 20 * 17 << QPoint(kMax - 2, 5)
        << QPoint(0, 1) << true << QPoint(kMax, 5) << 2;
    QTest::addRow("no walk across the high end")
        << QPoint(kMax - 25, 0) << QPoint(kMax - 5, 0) << 20 * 17 << QPoint(kMax, 5) << QPoint(1, 0)
        << false << QPoint(kMin, 5) << 0;
    QTest::addRow("wrapping from the high end to the low")
        << QPoint(kMax - 21, 0) << QPoint(kMin, 0) << 22 * 17 << QPoint(kMin + 3, 5)
        << QPoint(-1, 0) << true << QPoint(kMax, 5) << 0;
    QTest::addRow("a jump across the whole range")
        << QPoint(kMin, kMin) << QPoint(kMax - 21, kMax - 16) << 22 * 17
        << QPoint(kMax - 10, kMax - 8) << QPoint(-1, -1) << true << QPoint(kMax - 12, kMax - 8)
        << 2;
}

void TestHostileGame::coordinatesAtTheEndsOfTheRange()
{
    QFETCH(QPoint, before);
    QFETCH(QPoint, after);
    QFETCH(int, cellsDrawn);
    QFETCH(QPoint, at);
    QFETCH(QPoint, step);
    QFETCH(bool, remembered);
    QFETCH(QPoint, target);
    QFETCH(int, steps);

    QQuickWindow window;
    window.resize(22 * 8, 17 * 8);
    MapCells cells(window.contentItem());
    cells.setSize(window.size());
    cells.setAtlas(m_backend->spriteAtlas());
    cells.setChunk(m_backend->mapChunk());
    window.show();
    MapWalker walker;
    walker.setRules(m_backend->walkRules());
    walker.setChunk(m_backend->mapChunk());
    walker.setCharacter(m_backend->gameCharacter());

    const Cells ground(22 * 17, { 1 });
    feed(gm::mapChunk(before.x(), before.y(), 22, 17, ground));
    QVERIFY(!window.grabWindow().isNull());
    QCOMPARE(cells.cellsDrawn(), 22 * 17);
    feed(gm::mapChunk(after.x(), after.y(), 22, 17, ground));
    feed(gm::position(at.x(), at.y(), 220));
    QCOMPARE(m_backend->mapChunk()->originX(), after.x());
    QCOMPARE(m_backend->gameCharacter()->x(), at.x());
    // A small move shifts the old picture; a wrap or a jump draws anew.
    QVERIFY(!window.grabWindow().isNull());
    QCOMPARE(cells.cellsDrawn(), cellsDrawn);

    // Refused twice a step time apart: a wall, where there is a cell to close.
    qint64 now = 0;
    walker.setClock([&now] { return now; });
    for (int twice = 0; twice < 2; ++twice) {
        walker.stepSent(step.x(), step.y());
        feed(gm::position(at.x(), at.y(), 220));
        now += walker.stepDuration();
    }
    QCOMPARE(walker.refusedCells(), remembered ? 1 : 0);

    const bool walks = walker.walkTo(target.x(), target.y());
    QCOMPARE(walks, steps > 0);
    const QVariantList way = walker.pathTo(target.x(), target.y());
    QCOMPARE(way.size(), steps);
    if (walks) {
        const QVariantMap last = way.last().toMap();
        QCOMPARE(QPoint(last.value(QStringLiteral("x")).toInt(),
                     last.value(QStringLiteral("y")).toInt()),
            target);
        // The first step is one cell, not the distance across the range.
        QVERIFY(std::abs(walker.dx()) <= 1 && std::abs(walker.dy()) <= 1);
        QVERIFY(walker.dx() != 0 || walker.dy() != 0);
    }
}

QTEST_MAIN(TestHostileGame)
#include "tst_hostilegame.moc"
