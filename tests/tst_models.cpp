/*
 * Tests for the game's item models and character data. Each test drives one object through its
 * public setters, then checks its rows, its roles and the exact order of its notify, reset,
 * insert, remove and change signals. NotifyRecorder snapshots every property and the row count of
 * its target at each notify or reset signal. That lets a test assert what a handler of an earlier
 * signal would read while later members are still unchanged. A QAbstractItemModelTester is
 * attached to each model to check its consistency as it emits, and QSignalSpy counts the remaining
 * signals. The player figures tests feed an OtherPlayersModel into a PlayerFiguresModel as its
 * source and compare the two row by row after each new list.
 */
#include "config/inputlimits.h"
#include "models/characterlistmodel.h"
#include "models/chatmessagemodel.h"
#include "models/gamecharacterdata.h"
#include "models/mapchunkmodel.h"
#include "models/otherplayersmodel.h"
#include "models/playerfiguresmodel.h"

#include <QAbstractItemModelTester>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <memory>

using Cells = QList<QList<quint32>>;
using PlayerLists = QList<QList<OtherPlayerEntry>>;

// Lets the nested list of player entries be a column type in QTest data tables, which carry each
// value through QVariant and QFETCH.
Q_DECLARE_METATYPE(PlayerLists)

namespace {

// Records the notify signals of one object (and, for models, the reset
// signals) in emission order, each with the object's properties and row count
// as a handler would have seen them at that moment.
class NotifyRecorder : public QObject {
    Q_OBJECT

public:
    // One recorded emission: the signal's bare name, the properties declared by the target's own
    // class, and the row count, which stays -1 when the target is not an item model.
    struct Event {
        QByteArray signal;
        QVariantMap properties;
        int rows = -1;
    };

    // Connects the notify signal of each property declared from propertyOffset onward to one
    // argument-less slot, so inherited properties such as objectName are skipped. The two reset
    // signals are added where the target has them, so all emissions land in one list in the order
    // they happen.
    explicit NotifyRecorder(QObject *target)
        : m_target(target)
    {
        const QMetaObject *meta = target->metaObject();
        // A slot with no parameters may be connected to a signal of any signature, so this single
        // slot serves every notify and reset signal.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onSignal()"));
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            if (meta->property(i).hasNotifySignal())
                connect(target, meta->property(i).notifySignal(), this, slot);
        }
        // indexOfSignal gives -1 for a target that is not a model, so the same recorder also works
        // for GameCharacterData.
        for (const char *extra : { "modelAboutToBeReset()", "modelReset()" }) {
            const int index = meta->indexOfSignal(extra);
            if (index >= 0)
                connect(target, meta->method(index), this, slot);
        }
    }

    // Public so tests can index the snapshots directly and clear them between steps of one test.
    QList<Event> events;

    // Names only, in emission order, for comparing against an expected list with QCOMPARE.
    QList<QByteArray> signalNames() const
    {
        QList<QByteArray> names;
        for (const Event &event : events)
            names.append(event.signal);
        return names;
    }

private slots:
    // Runs inside the emission through a direct connection, so the values read here are exactly
    // what a handler of that signal would see at that moment.
    void onSignal()
    {
        Event event;
        // senderSignalIndex is an index into the sender's meta-object, which is the target's, and
        // name() drops the parameter list, giving for example xChanged.
        event.signal = m_target->metaObject()->method(senderSignalIndex()).name();
        const QMetaObject *meta = m_target->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            event.properties.insert(
                QString::fromLatin1(meta->property(i).name()), meta->property(i).read(m_target));
        // Only item models get a row count; this lets map chunk tests tell whether a signal came
        // before or after the cells were replaced.
        if (auto *model = qobject_cast<QAbstractItemModel *>(m_target))
            event.rows = model->rowCount();
        events.append(event);
    }

private:
    // Not owned. Every test declares the recorder after its target, so the recorder is destroyed
    // first.
    QObject *m_target;
};

// Builds an entry whose name comes from the id (id 5 gives p5) and whose class is always orc, so
// role checks can predict both. y and the caller's facing default to 0 and false.
OtherPlayerEntry player(int id, int x, int y = 0, bool facingLeft = false)
{
    OtherPlayerEntry entry;
    entry.characterId = id;
    entry.name = QStringLiteral("p%1").arg(id);
    entry.className = QStringLiteral("orc");
    entry.x = x;
    entry.y = y;
    entry.facingLeft = facingLeft;
    return entry;
}

// The fifteen values of a character message, in the order of setFromServer.
struct CharacterValues {
    int characterId = 0;
    QString name;
    QString className;
    int worldId = 0;
    int x = 0;
    int y = 0;
    int level = 0;
    int experience = 0;
    int hitpoints = 0;
    int manapoints = 0;
    int meleeFightingSkill = 0;
    int rangedFightingSkill = 0;
    int magicLevel = 0;
    int capacity = 0;
    int baseSpeed = 0;

    // Passes the members by position, so this field order must match the parameter order of
    // setFromServer; several neighbours share the int type and would swap silently.
    void applyTo(GameCharacterData &character) const
    {
        character.setFromServer(characterId, name, className, worldId, x, y, level, experience,
            hitpoints, manapoints, meleeFightingSkill, rangedFightingSkill, magicLevel, capacity,
            baseSpeed);
    }
};

// Kept in the same order as CharacterValues. characterEachSignalFollowsItsOwnMember expects the
// i-th emission to be the i-th name plus Changed.
const QStringList kCharacterProperties {
    QStringLiteral("characterId"),
    QStringLiteral("name"),
    QStringLiteral("className"),
    QStringLiteral("worldId"),
    QStringLiteral("x"),
    QStringLiteral("y"),
    QStringLiteral("level"),
    QStringLiteral("experience"),
    QStringLiteral("hitpoints"),
    QStringLiteral("manapoints"),
    QStringLiteral("meleeFightingSkill"),
    QStringLiteral("rangedFightingSkill"),
    QStringLiteral("magicLevel"),
    QStringLiteral("capacity"),
    QStringLiteral("baseSpeed"),
};

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills the data table for the
// slot of the same name, which then runs once per table row.
class TestModels : public QObject {
    Q_OBJECT

private slots:
    // Game character data
    void characterFirstMessageSignalsOnlyChangedMembers();
    void characterEachSignalFollowsItsOwnMember();
    void characterIdenticalMessageIsSilent();
    void characterBaseSpeedNormalised_data();
    void characterBaseSpeedNormalised();
    void characterNameComparisonIsExact();
    void characterSetPosition();

    // Map chunk model
    void mapChunkSignalOrder_data();
    void mapChunkSignalOrder();
    void mapChunkRoles();
    void mapChunkRowCountIsCellCount();

    // Other players model
    void otherPlayersFacing_data();
    void otherPlayersFacing();
    void otherPlayersResetAndRoles();
    void otherPlayersKeepTheNearest_data();
    void otherPlayersKeepTheNearest();

    // Player figures model
    void playerFiguresFollowTheList_data();
    void playerFiguresFollowTheList();
    void playerFiguresChangeOnlyWhatDiffers();
    void playerFiguresEmptyWithoutASource();

    // Chat message model
    void chatAppendInsertsOneRowAtTheEnd();
    void chatLinesKeepTheirIdsWhenTheOldestLeave();
    void chatFloodBecomesOneInsertionPerFrame();
    void chatTimestampFormatting_data();
    void chatTimestampFormatting();

    // Character list model
    void characterListResetThenCount();
    void characterListRoles();
};

// From a default object, only members whose new value differs from their initial value signal.
// worldId, y and the other zeros match their defaults, and the zero baseSpeed ends up equal to the
// initial value, so exactly four signals fire, in member order.
void TestModels::characterFirstMessageSignalsOnlyChangedMembers()
{
    GameCharacterData character;
    NotifyRecorder recorder(&character);
    CharacterValues values;
    values.characterId = 7;
    values.name = QStringLiteral("Ayla");
    values.className = QStringLiteral("knight");
    values.x = 10;
    values.baseSpeed = 0; // absent on the wire: normalised to the initial 220
    values.applyTo(character);

    QCOMPARE(recorder.signalNames(),
        (QList<QByteArray> {
            "characterIdChanged", "nameChanged", "classNameChanged", "xChanged" }));
    QCOMPARE(character.baseSpeed(), 220);
    // A handler of an earlier signal still sees later members unchanged.
    const QVariantMap &atId = recorder.events.at(0).properties;
    // The snapshot at characterIdChanged already holds the new id, while name is still the default
    // empty string and x is still 0.
    QCOMPARE(atId.value("characterId").toInt(), 7);
    QCOMPARE(atId.value("name").toString(), QString());
    QCOMPARE(atId.value("x").toInt(), 0);
    // At nameChanged the new name is visible but className is still empty: each member is assigned
    // just before its own signal, not all members before the first signal.
    QCOMPARE(recorder.events.at(1).properties.value("name").toString(), QStringLiteral("Ayla"));
    QCOMPARE(recorder.events.at(1).properties.value("className").toString(), QString());
    QCOMPARE(recorder.events.at(3).properties.value("x").toInt(), 10);
}

// Every member gets a value that differs from its default, so all fifteen signal. For each
// emission the test checks that members up to and including its own read the new value and the
// later ones the old value.
void TestModels::characterEachSignalFollowsItsOwnMember()
{
    GameCharacterData character;
    // Default values are read before the recorder exists, giving the old side of the comparison
    // for every member.
    const QVariantMap before = [&] {
        QVariantMap map;
        for (const QString &name : kCharacterProperties)
            map.insert(name, character.property(name.toLatin1()));
        return map;
    }();

    NotifyRecorder recorder(&character);
    // Values in member order. baseSpeed 300 is positive, so it is stored as sent and signals like
    // the rest.
    const CharacterValues values { 3, QStringLiteral("Bram"), QStringLiteral("mage"), 2, -4, 9, 5,
        1200, 80, 40, 11, 12, 13, 400, 300 };
    values.applyTo(character);

    QVariantMap after;
    for (const QString &name : kCharacterProperties)
        after.insert(name, character.property(name.toLatin1()));

    QCOMPARE(recorder.events.size(), kCharacterProperties.size());
    for (int i = 0; i < kCharacterProperties.size(); ++i) {
        const NotifyRecorder::Event &event = recorder.events.at(i);
        QCOMPARE(QString::fromLatin1(event.signal), kCharacterProperties.at(i) + "Changed");
        for (int j = 0; j < kCharacterProperties.size(); ++j) {
            const QString &name = kCharacterProperties.at(j);
            // Example: for i = 4 (xChanged), characterId through x must equal after, and y through
            // baseSpeed must still equal before.
            const QVariant expected = j <= i ? after.value(name) : before.value(name);
            QVERIFY2(event.properties.value(name) == expected,
                qPrintable(QStringLiteral("%1 as seen by %2").arg(name, event.signal)));
        }
    }
}

// A second identical message must emit nothing, and the values stay as the first message set them.
void TestModels::characterIdenticalMessageIsSilent()
{
    GameCharacterData character;
    const CharacterValues values { 3, QStringLiteral("Bram"), QStringLiteral("mage"), 2, -4, 9, 5,
        1200, 80, 40, 11, 12, 13, 400, 300 };
    values.applyTo(character);
    // Attached only after the first message, so it records just the repeat.
    NotifyRecorder recorder(&character);
    values.applyTo(character);
    QVERIFY(recorder.events.isEmpty());
    QCOMPARE(character.name(), QStringLiteral("Bram"));
    QCOMPARE(character.capacity(), 400);
}

// sent reaches setFromServer, stored is what baseSpeed() returns, and emitted is how often
// baseSpeedChanged fires. Zero and negative inputs become 220, which equals the initial value and
// so emits nothing; positive inputs are kept and signal once.
void TestModels::characterBaseSpeedNormalised_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("emitted");
    QTest::addRow("absent") << 0 << 220 << 0;
    QTest::addRow("negative") << -5 << 220 << 0;
    // 0xFFFFFFFF converted to int gives -1 on two's complement targets, so a wire uint32 above the
    // int range arrives negative and is normalised like any negative.
    QTest::addRow("uint32 above 2^31") << int(0xFFFFFFFFu) << 220 << 0;
    QTest::addRow("given") << 300 << 300 << 1;
    // 1 is kept as sent, so even the smallest positive value is not replaced by the default.
    QTest::addRow("one") << 1 << 1 << 1;
}

void TestModels::characterBaseSpeedNormalised()
{
    QFETCH(int, sent);
    QFETCH(int, stored);
    QFETCH(int, emitted);
    GameCharacterData character;
    QSignalSpy spy(&character, &GameCharacterData::baseSpeedChanged);
    CharacterValues values;
    values.characterId = 1;
    values.baseSpeed = sent;
    values.applyTo(character);
    QCOMPARE(character.baseSpeed(), stored);
    QCOMPARE(spy.count(), emitted);
}

// Names are compared case-sensitively, so a change of case alone emits nameChanged once.
void TestModels::characterNameComparisonIsExact()
{
    GameCharacterData character;
    CharacterValues values;
    values.characterId = 1;
    values.name = QStringLiteral("ayla");
    values.applyTo(character);

    QSignalSpy nameSpy(&character, &GameCharacterData::nameChanged);
    QSignalSpy classSpy(&character, &GameCharacterData::classNameChanged);
    values.name = QStringLiteral("Ayla");
    values.applyTo(character);
    QCOMPARE(nameSpy.count(), 1);
    QCOMPARE(character.name(), QStringLiteral("Ayla"));

    // A null class name and an empty one are the same value.
    values.className = QLatin1String("");
    // QString equality treats null and empty strings as equal, so replacing the default null class
    // name with an empty one emits nothing.
    values.applyTo(character);
    QCOMPARE(classSpy.count(), 0);
}

// setPosition signals only the coordinates that change, x before y, and each coordinate is already
// assigned when its own signal fires.
void TestModels::characterSetPosition()
{
    GameCharacterData character;
    character.setPosition(4, 5);
    NotifyRecorder recorder(&character);

    character.setPosition(4, 6);
    QCOMPARE(recorder.signalNames(), QList<QByteArray> { "yChanged" });

    // Cleared so that the repeated call with the same position is judged on its own.
    recorder.events.clear();
    character.setPosition(4, 6);
    QVERIFY(recorder.events.isEmpty());

    // Both coordinates change here, so both signals fire in x, y order.
    character.setPosition(5, 7);
    QCOMPARE(recorder.signalNames(), (QList<QByteArray> { "xChanged", "yChanged" }));
    // The handler of xChanged still sees the old y.
    QCOMPARE(recorder.events.at(0).properties.value("x").toInt(), 5);
    QCOMPARE(recorder.events.at(0).properties.value("y").toInt(), 6);
    QCOMPARE(recorder.events.at(1).properties.value("y").toInt(), 7);
}

// next holds the arguments of the second setChunk call; expected lists the signals it must
// produce. The reset pair always comes last and fires even when origin and size are unchanged,
// because the cells are replaced each time.
void TestModels::mapChunkSignalOrder_data()
{
    QTest::addColumn<QList<int>>("next"); // originX, originY, width, height
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray reset1 = "modelAboutToBeReset";
    const QByteArray reset2 = "modelReset";
    // The model starts each row from a 3 by 2 chunk at (10, 20).
    QTest::addRow("same origin and size")
        << QList<int> { 10, 20, 3, 2 } << QList<QByteArray> { reset1, reset2 };
    QTest::addRow("one column right")
        << QList<int> { 11, 20, 3, 2 } << QList<QByteArray> { "originXChanged", reset1, reset2 };
    QTest::addRow("one row up") << QList<int> { 10, 19, 3, 2 }
                                << QList<QByteArray> { "originYChanged", reset1, reset2 };
    // The step to (9, 21) changes both origins while width and height stay, so originX and then
    // originY come before the reset.
    QTest::addRow("diagonal step") << QList<int> { 9, 21, 3,
        2 } << QList<QByteArray> { "originXChanged", "originYChanged", reset1, reset2 };
    QTest::addRow("everything changes")
        << QList<int> { 0, 0, 4, 1 }
        << QList<QByteArray> { "originXChanged", "originYChanged", "chunkWidthChanged",
               "chunkHeightChanged", reset1, reset2 };
    // Width and height swap from 3 by 2 to 2 by 3. Both size signals fire even though the area, 6,
    // is the same.
    QTest::addRow("size only") << QList<int> { 10, 20, 2,
        3 } << QList<QByteArray> { "chunkWidthChanged", "chunkHeightChanged", reset1, reset2 };
}

// Checks the order of signals, then each property signal's snapshot. Earlier properties must show
// their new values and later ones their old values. The row count must still be the six old cells
// for everything up to modelAboutToBeReset, and only modelReset may see four.
void TestModels::mapChunkSignalOrder()
{
    QFETCH(QList<int>, next);
    QFETCH(QList<QByteArray>, expected);

    MapChunkModel model;
    // While it lives, the tester checks the model's consistency on each signal the model emits.
    QAbstractItemModelTester tester(&model);
    // Six single-item cells, one for each tile of the starting 3 by 2 chunk.
    const Cells oldCells { { 1 }, { 2 }, { 3 }, { 4 }, { 5 }, { 6 } };
    model.setChunk(10, 20, 3, 2, oldCells);

    NotifyRecorder recorder(&model);
    // Four cells whatever size is passed: the row count follows the cell list, not width times
    // height.
    const Cells newCells { { 7 }, { 8 }, { 9 }, { 10 } };
    model.setChunk(next.at(0), next.at(1), next.at(2), next.at(3), newCells);

    QCOMPARE(recorder.signalNames(), expected);
    const QStringList order { QStringLiteral("originX"), QStringLiteral("originY"),
        QStringLiteral("chunkWidth"), QStringLiteral("chunkHeight") };
    const QList<int> old { 10, 20, 3, 2 };
    for (const NotifyRecorder::Event &event : std::as_const(recorder.events)) {
        if (event.signal == "modelReset") {
            QCOMPARE(event.rows, 4);
            continue;
        }
        // Property signals and the announced reset still show the old cells.
        QCOMPARE(event.rows, 6);
        if (event.signal == "modelAboutToBeReset")
            continue;
        // chopped(7) removes the trailing Changed, so originYChanged gives originY, which is
        // position 1 in order.
        const int own = order.indexOf(QString::fromLatin1(event.signal.chopped(7)));
        QVERIFY(own >= 0);
        for (int j = 0; j < order.size(); ++j) {
            const int seen = event.properties.value(order.at(j)).toInt();
            if (j <= own)
                QCOMPARE(seen, next.at(j));
            else
                QCOMPARE(seen, old.at(j));
        }
    }
    QCOMPARE(model.originX(), next.at(0));
    QCOMPARE(model.originY(), next.at(1));
    QCOMPARE(model.chunkWidth(), next.at(2));
    QCOMPARE(model.chunkHeight(), next.at(3));
    // Row 3 is the fourth new cell, whose first item, 10, is reported as its tile id.
    QCOMPARE(model.data(model.index(3), MapChunkModel::TileIdRole).toInt(), 10);
}

// Each cell is a list of ids. The first entry is the tile id and the whole list is the item ids;
// an empty cell reports tile 0 and no items.
void TestModels::mapChunkRoles()
{
    MapChunkModel model;
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.chunkWidth(), 0);
    QCOMPARE(model.chunkHeight(), 0);

    // A 3 by 1 chunk with a normal cell, an empty cell and a cell that starts with the largest
    // quint32.
    model.setChunk(0, 0, 3, 1, { { 4, 17, 9 }, {}, { 0xFFFFFFFFu, 2 } });

    const QVariant tile = model.data(model.index(0), MapChunkModel::TileIdRole);
    // Checked by type id, so the role must convert to int rather than hand back the stored
    // quint32.
    QCOMPARE(tile.typeId(), QMetaType::Int);
    QCOMPARE(tile.toInt(), 4);
    const QVariant items = model.data(model.index(0), MapChunkModel::ItemIdsRole);
    QCOMPARE(items.typeId(), QMetaType::QVariantList);
    // The item list includes the tile id itself as its first element.
    QCOMPARE(items.toList(), (QVariantList { 4, 17, 9 }));
    QCOMPARE(items.toList().at(1).typeId(), QMetaType::Int);

    QCOMPARE(model.data(model.index(1), MapChunkModel::TileIdRole).toInt(), 0);
    QCOMPARE(model.data(model.index(1), MapChunkModel::TileIdRole).typeId(), QMetaType::Int);
    QCOMPARE(model.data(model.index(1), MapChunkModel::ItemIdsRole).toList(), QVariantList());

    // Identifiers beyond the int range wrap.
    QCOMPARE(model.data(model.index(2), MapChunkModel::TileIdRole).toInt(), -1);
    QCOMPARE(
        model.data(model.index(2), MapChunkModel::ItemIdsRole).toList(), (QVariantList { -1, 2 }));

    // A role outside the model's own, an out-of-range row and the invalid parent index all give an
    // invalid QVariant.
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    QVERIFY(!model.data(model.index(0), MapChunkModel::ItemIdsRole + 1).isValid());
    QVERIFY(!model.data(model.index(3), MapChunkModel::TileIdRole).isValid());
    QVERIFY(!model.data(QModelIndex(), MapChunkModel::TileIdRole).isValid());
    // The list is flat: a valid index has no children.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    // Roles start at Qt::UserRole + 1, which is 257.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray> { { 257, "tileId" }, { 258, "itemIds" } }));
}

// Ten cells under a declared 4 by 4 chunk. Rows come from the cell list, and the declared size is
// stored as given even though it implies sixteen tiles.
void TestModels::mapChunkRowCountIsCellCount()
{
    MapChunkModel model;
    QAbstractItemModelTester tester(&model);
    Cells cells;
    for (quint32 i = 0; i < 10; ++i)
        cells.append(QList<quint32> { i });
    model.setChunk(0, 0, 4, 4, cells);
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.chunkWidth(), 4);
    QCOMPARE(model.chunkHeight(), 4);
    QCOMPARE(model.data(model.index(9), MapChunkModel::TileIdRole).toInt(), 9);
}

// Each row feeds its lists to setPlayers in turn; facing is the expected FacingLeftRole of each
// row after the last list. A smaller x than the remembered one faces left, a larger one right, and
// an equal x keeps the previous facing. The caller's facingLeft counts only for a player with no
// remembered x.
void TestModels::otherPlayersFacing_data()
{
    QTest::addColumn<PlayerLists>("lists");
    QTest::addColumn<QList<bool>>("facing"); // of the last list, row by row

    QTest::addRow("first list keeps the caller's false")
        << PlayerLists { { player(5, 10) } } << QList<bool> { false };
    QTest::addRow("first list keeps the caller's true")
        << PlayerLists { { player(5, 10, 0, true) } } << QList<bool> { true };
    QTest::addRow("step left faces left")
        << PlayerLists { { player(5, 10) }, { player(5, 9) } } << QList<bool> { true };
    // Only y changes between the second and third lists, so the left facing from the step to 9
    // stays.
    QTest::addRow("y alone keeps the facing") << PlayerLists { { player(5, 10) }, { player(5, 9) },
        { player(5, 9, 4) } } << QList<bool> { true };
    QTest::addRow("step right faces right again") << PlayerLists { { player(5, 10) },
        { player(5, 9) }, { player(5, 9, 4) }, { player(5, 12) } }
                                                  << QList<bool> { false };
    // The first list takes the caller's true. The second list has the same x, so the remembered
    // facing wins over the caller's false.
    QTest::addRow("standing still keeps a left facing")
        << PlayerLists { { player(5, 10, 0, true) }, { player(5, 10) } } << QList<bool> { true };
    // x grows from 10 to 11, so the player faces right despite the caller's true.
    QTest::addRow("x change overrides the caller")
        << PlayerLists { { player(5, 10) }, { player(5, 11, 0, true) } } << QList<bool> { false };
    // The empty list drops player 5's remembered x. At 8 the player is seen anew and takes the
    // caller's false, although 8 is left of 9.
    QTest::addRow("absent for one list restarts") << PlayerLists { { player(5, 10) },
        { player(5, 9) }, {}, { player(5, 8) } } << QList<bool> { false };
    // With id 5 listed twice, the later x of 8 is remembered. 6 is left of 8, so the player faces
    // left; comparing with 4 would give right.
    QTest::addRow("later duplicate wins")
        << PlayerLists { { player(5, 4), player(5, 8) }, { player(5, 6) } } << QList<bool> { true };
    // Player 7 stays at 3 and keeps false, 6 moves right, 5 moves left, and 8 is new with the
    // caller's false. The expected values follow the second list's row order.
    QTest::addRow("players are tracked apart")
        << PlayerLists { { player(5, 10), player(6, 10), player(7, 3) },
               { player(7, 3), player(6, 11), player(5, 9), player(8, 1) } }
        << QList<bool> { false, false, true, false };
}

// Rows follow the last list's order, so row r is compared with that list's entry r.
void TestModels::otherPlayersFacing()
{
    QFETCH(PlayerLists, lists);
    QFETCH(QList<bool>, facing);

    OtherPlayersModel model;
    QAbstractItemModelTester tester(&model);
    for (const QList<OtherPlayerEntry> &list : std::as_const(lists))
        model.setPlayers(list);

    const QList<OtherPlayerEntry> &last = lists.constLast();
    QCOMPARE(model.rowCount(), facing.size());
    for (int row = 0; row < facing.size(); ++row) {
        const QModelIndex index = model.index(row);
        QCOMPARE(model.data(index, OtherPlayersModel::CharacterIdRole).toInt(),
            last.at(row).characterId);
        QCOMPARE(model.data(index, OtherPlayersModel::XRole).toInt(), last.at(row).x);
        QCOMPARE(model.data(index, OtherPlayersModel::FacingLeftRole).toBool(), facing.at(row));
    }
}

// setPlayers replaces the whole list through a model reset every time, never through row
// insertions or data changes. The facing it derives goes into its own rows, not into the list it
// was given.
void TestModels::otherPlayersResetAndRoles()
{
    OtherPlayersModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setPlayers({ player(5, 10, 2) });
    const QList<OtherPlayerEntry> moved { player(5, 9, 2), player(6, 1, 1) };
    model.setPlayers(moved);
    QCOMPARE(moved.at(0).facingLeft, false); // the caller's list is left alone
    QCOMPARE(reset.count(), 2);

    const QModelIndex first = model.index(0);
    QCOMPARE(model.data(first, OtherPlayersModel::CharacterIdRole), QVariant(5));
    QCOMPARE(model.data(first, OtherPlayersModel::NameRole), QVariant(QStringLiteral("p5")));
    QCOMPARE(model.data(first, OtherPlayersModel::XRole), QVariant(9));
    QCOMPARE(model.data(first, OtherPlayersModel::YRole), QVariant(2));
    QCOMPARE(model.data(first, OtherPlayersModel::ClassNameRole), QVariant(QStringLiteral("orc")));
    // Player 5 moved from x 10 to 9, so the derived facing is left, and the role returns a real
    // bool.
    const QVariant facing = model.data(first, OtherPlayersModel::FacingLeftRole);
    QCOMPARE(facing.typeId(), QMetaType::Bool);
    QCOMPARE(facing.toBool(), true);
    // 256 is Qt::UserRole itself, just below the first role.
    QVERIFY(!model.data(first, 256).isValid());
    // 263 is one past FacingLeftRole.
    QVERIFY(!model.data(first, 263).isValid());
    QVERIFY(!model.data(model.index(2), OtherPlayersModel::NameRole).isValid());
    QCOMPARE(model.rowCount(first), 0);
    QCOMPARE(model.roleNames(),
        (QHash<int, QByteArray> { { 257, "characterId" }, { 258, "name" }, { 259, "x" },
            { 260, "y" }, { 261, "className" }, { 262, "facingLeft" } }));

    // An empty list still resets, which makes three resets in all and leaves no rows.
    model.setPlayers({});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(aboutToReset.count(), 3);
    QCOMPARE(reset.count(), 3);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
}

// Each row is a sequence of lists given to the source one after another, covering removal,
// insertion at both ends, reordering, duplicates and a full clear.
void TestModels::playerFiguresFollowTheList_data()
{
    QTest::addColumn<PlayerLists>("lists");

    QTest::addRow("first list") << PlayerLists { { player(1, 0), player(2, 1), player(3, 2) } };
    QTest::addRow("one leaves from the middle")
        << PlayerLists { { player(1, 0), player(2, 1), player(3, 2) },
               { player(1, 0), player(3, 2) } };
    QTest::addRow("newcomers at the front and the end")
        << PlayerLists { { player(2, 1) }, { player(1, 0), player(2, 1), player(4, 4) } };
    QTest::addRow("order reversed") << PlayerLists { { player(1, 0), player(2, 1), player(3, 2) },
        { player(3, 2), player(2, 1), player(1, 0) } };
    // Player 1 and player 3 move, 2 and 4 leave, 5 arrives, and the order changes, all in one
    // list.
    QTest::addRow("moves, leaves and comes at once")
        << PlayerLists { { player(1, 0), player(2, 1), player(3, 2), player(4, 3) },
               { player(5, 9), player(3, 3), player(1, 1) } };
    // Duplicate ids. The figures must still mirror every source row, and a kept index must point
    // at a row carrying that id.
    QTest::addRow("a character listed twice") << PlayerLists { { player(7, 1), player(7, 2) },
        { player(7, 5), player(8, 0), player(7, 6) }, { player(7, 5) } };
    QTest::addRow("everyone leaves") << PlayerLists { { player(1, 0), player(2, 1) }, {} };
}

// Whatever the lists, the figures show the source's rows in its order, and a
// player present before and after keeps the same row object (its persistent
// index follows it) so its figure can glide instead of being rebuilt.
void TestModels::playerFiguresFollowTheList()
{
    QFETCH(PlayerLists, lists);

    OtherPlayersModel source;
    PlayerFiguresModel figures;
    QAbstractItemModelTester tester(&figures);
    // Counted over every list: the figures must never fall back to a reset, although their source
    // resets each time.
    QSignalSpy resets(&figures, &QAbstractItemModel::modelReset);
    figures.setSource(&source);

    for (const QList<OtherPlayerEntry> &list : std::as_const(lists)) {
        // Persistent indexes of the rows present before this list, keyed by character id. With
        // duplicate ids only the first such row is taken.
        QHash<int, QPersistentModelIndex> kept;
        for (int row = 0; row < figures.rowCount(); ++row) {
            const QModelIndex index = figures.index(row);
            const int id = figures.data(index, PlayerFiguresModel::CharacterIdRole).toInt();
            if (!kept.contains(id))
                kept.insert(id, index);
        }

        source.setPlayers(list);

        // After each list: the same row count and, row by row, equal values for all six source
        // roles.
        QCOMPARE(figures.rowCount(), source.rowCount());
        for (int row = 0; row < source.rowCount(); ++row) {
            for (int role : { int(PlayerFiguresModel::CharacterIdRole),
                     int(PlayerFiguresModel::NameRole), int(PlayerFiguresModel::XRole),
                     int(PlayerFiguresModel::YRole), int(PlayerFiguresModel::ClassNameRole),
                     int(PlayerFiguresModel::FacingLeftRole) })
                QCOMPARE(
                    figures.data(figures.index(row), role), source.data(source.index(row), role));
        }
        // An index stays valid exactly when its id is still in the new list, and then it must
        // still point at a row with that id. The index of a player who left must become invalid.
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            const bool stays = std::any_of(list.cbegin(), list.cend(),
                [&](const OtherPlayerEntry &entry) { return entry.characterId == it.key(); });
            QCOMPARE(it.value().isValid(), stays);
            if (stays)
                QCOMPARE(it.value().data(PlayerFiguresModel::CharacterIdRole).toInt(), it.key());
        }
    }
    QCOMPARE(resets.count(), 0);
}

// Resending equal data emits nothing. A move by one player emits a single dataChanged on that row,
// naming only the roles that differ.
void TestModels::playerFiguresChangeOnlyWhatDiffers()
{
    OtherPlayersModel source;
    PlayerFiguresModel figures;
    QAbstractItemModelTester tester(&figures);
    figures.setSource(&source);
    source.setPlayers({ player(1, 4, 4), player(2, 7, 7) });

    QSignalSpy changed(&figures, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&figures, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&figures, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&figures, &QAbstractItemModel::rowsMoved);

    // The same list again: nothing to tell the view.
    source.setPlayers({ player(1, 4, 4), player(2, 7, 7) });
    QCOMPARE(changed.count(), 0);

    // Player 2 steps left: x and the facing change, on its row only.
    source.setPlayers({ player(1, 4, 4), player(2, 6, 7) });
    // One signal whose top-left and bottom-right are both row 1. Its role list is x then facing;
    // y, name and the other roles are left out.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
        (QList<int> { PlayerFiguresModel::XRole, PlayerFiguresModel::FacingLeftRole }));
    // No structural change: the rows are updated in place.
    QCOMPARE(inserted.count() + removed.count() + moved.count(), 0);
}

// The figures follow a source only while it is set and alive. Destroying it or setting nullptr
// leaves no rows, and a detached source's later lists are ignored.
void TestModels::playerFiguresEmptyWithoutASource()
{
    auto source = std::make_unique<OtherPlayersModel>();
    PlayerFiguresModel figures;
    QAbstractItemModelTester tester(&figures);
    QSignalSpy sourceChanged(&figures, &PlayerFiguresModel::sourceChanged);
    source->setPlayers({ player(1, 0), player(2, 1) });
    figures.setSource(source.get());
    // Attaching a source counts as one change, and the two rows it already holds appear at once.
    QCOMPARE(sourceChanged.count(), 1);
    QCOMPARE(figures.rowCount(), 2);
    // The source's roles, under the same numbers; the figures add their own.
    const QHash<int, QByteArray> figureRoles = figures.roleNames();
    const QHash<int, QByteArray> sourceRoles = source->roleNames();
    for (auto it = sourceRoles.cbegin(); it != sourceRoles.cend(); ++it)
        QCOMPARE(figureRoles.value(it.key()), it.value());

    // The source going away takes its figures with it.
    source.reset();
    QCOMPARE(figures.rowCount(), 0);
    QVERIFY(!figures.source());

    OtherPlayersModel other;
    other.setPlayers({ player(3, 0) });
    figures.setSource(&other);
    QCOMPARE(figures.rowCount(), 1);
    figures.setSource(nullptr);
    QCOMPARE(figures.rowCount(), 0);
    // The attach of the first source, the attach of other, and the detach. The first source's
    // destruction adds no sourceChanged.
    QCOMPARE(sourceChanged.count(), 3);
    // Once gone, it is no longer followed.
    other.setPlayers({ player(3, 0), player(4, 1) });
    QCOMPARE(figures.rowCount(), 0);
}

// When the model is idle, a new line becomes a row at once through one insertion of row 0. Lines
// that follow within the same frame wait and are inserted together once control returns to the
// event loop.
void TestModels::chatAppendInsertsOneRowAtTheEnd()
{
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy aboutToInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Qt::UTC makes the timestamp absolute, so its text ends in Z.
    const QDateTime later(QDate(2024, 3, 2), QTime(14, 5, 9), Qt::UTC);
    const QDateTime earlier = later.addSecs(-3600);
    model.appendMessage(
        QStringLiteral("local"), QStringLiteral("Ayla"), QStringLiteral("hi"), later);
    QCOMPARE(aboutToInsert.count(), 1);
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries parent, first and last: a top-level insertion of row 0 to 0.
    QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), QModelIndex());
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 0);
    QCOMPARE(aboutToInsert.at(0).at(1).toInt(), 0);
    QCOMPARE(aboutToInsert.at(0).at(2).toInt(), 0);

    // Older timestamps are not sorted in, and repeats are not merged. Lines
    // that follow within the frame become rows together at its end.
    model.appendMessage(
        QStringLiteral("global"), QStringLiteral("Bram"), QStringLiteral("yo"), earlier);
    model.appendMessage(
        QStringLiteral("global"), QStringLiteral("Bram"), QStringLiteral("yo"), earlier);
    QCOMPARE(model.rowCount(), 1);
    // Both later lines are waiting and are not rows yet.
    QCOMPARE(model.waitingCount(), 2);
    // QTRY_COMPARE runs the event loop until the batch lands or its timeout passes.
    QTRY_COMPARE(inserted.count(), 2);
    // The batch is a single insertion covering rows 1 to 2.
    QCOMPARE(aboutToInsert.at(1).at(1).toInt(), 1);
    QCOMPARE(aboutToInsert.at(1).at(2).toInt(), 2);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 2);
    QCOMPARE(reset.count(), 0);

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0), ChatMessageModel::ChannelRole).toString(),
        QStringLiteral("local"));
    QCOMPARE(model.data(model.index(0), ChatMessageModel::SenderNameRole).toString(),
        QStringLiteral("Ayla"));
    QCOMPARE(
        model.data(model.index(0), ChatMessageModel::TextRole).toString(), QStringLiteral("hi"));
    // Row 1 is the line stamped an hour earlier. It stays after the later line and keeps its UTC
    // form.
    QCOMPARE(model.data(model.index(1), ChatMessageModel::TimestampRole).toString(),
        QStringLiteral("2024-03-02T13:05:09Z"));
    // The repeated line is a separate row, equal to the one before it in every role from channel
    // to timestamp.
    for (int role = ChatMessageModel::ChannelRole; role <= ChatMessageModel::TimestampRole; ++role)
        QCOMPARE(model.data(model.index(2), role), model.data(model.index(1), role));

    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    // An appended message defaults to the sent delivery, returned as text.
    QCOMPARE(model.data(model.index(0), ChatMessageModel::DeliveryRole),
        QVariant(QStringLiteral("sent")));
    // 262 is one past DeliveryRole.
    QVERIFY(!model.data(model.index(0), 262).isValid());
    QVERIFY(!model.data(model.index(3), ChatMessageModel::TextRole).isValid());
    QCOMPARE(model.rowCount(model.index(0)), 0);
    QCOMPARE(model.roleNames(),
        (QHash<int, QByteArray> { { 257, "channel" }, { 258, "senderName" }, { 259, "text" },
            { 260, "timestamp" }, { 261, "delivery" } }));
}

// appendEntry hands out a quint64 id that stays with its line through flushes, delivery changes,
// confirmation and trimming. rowOf, idAt and entry map between ids and rows, with -1 or null once
// a line is gone.
void TestModels::chatLinesKeepTheirIdsWhenTheOldestLeave()
{
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model);
    const QDateTime now = QDateTime::currentDateTime();
    ChatMessageEntry own { QStringLiteral("local"), QStringLiteral("Ann"), QStringLiteral("hi"),
        now };
    own.delivery = ChatDelivery::Pending;
    const quint64 first = model.appendEntry(own);
    // Appended right after the first entry, so it has to wait for the frame.
    const quint64 echo = model.appendEntry(own);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Still waiting for the frame's end: held, changed in place, no row yet.
    QCOMPARE(model.rowOf(echo), -1);
    // A waiting entry can be reached and changed by id. Changing it emits no dataChanged because
    // it has no row yet.
    QVERIFY(model.entry(echo));
    model.setDelivery(echo, ChatDelivery::Unknown);
    QCOMPARE(model.entry(echo)->delivery, ChatDelivery::Unknown);
    QCOMPARE(changed.count(), 0);
    // flush inserts the waiting lines at once instead of at the frame's end.
    model.flush();
    QCOMPARE(model.rowOf(echo), 1);
    QCOMPARE(model.idAt(1), echo);
    QCOMPARE(model.data(model.index(1), ChatMessageModel::DeliveryRole),
        QVariant(QStringLiteral("unknown")));

    model.setDelivery(echo, ChatDelivery::Failed);
    // Setting the same delivery twice emits only once.
    model.setDelivery(echo, ChatDelivery::Failed);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(
        changed.at(0).at(2).value<QList<int>>(), QList<int> { ChatMessageModel::DeliveryRole });

    // The server's copy: its time and identity, delivered, in place.
    const QDateTime serverTime(QDate(2024, 3, 2), QTime(14, 5, 9), Qt::UTC);
    // confirm puts in the server's timestamp and marks the line sent, in place. There are still
    // two rows, and one dataChanged lists timestamp and delivery.
    model.confirm(echo, QStringLiteral("2024-03-02T14:05:09.000Z"), serverTime, true);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(2).value<QList<int>>(),
        (QList<int> { ChatMessageModel::TimestampRole, ChatMessageModel::DeliveryRole }));
    QCOMPARE(model.data(model.index(1), ChatMessageModel::TimestampRole).toString(),
        QStringLiteral("2024-03-02T14:05:09Z"));
    QCOMPARE(model.data(model.index(1), ChatMessageModel::DeliveryRole),
        QVariant(QStringLiteral("sent")));
    QVERIFY(model.entry(echo)->pushed);

    // kMaxChatLines - 1 more lines wait. With the two rows that makes kMaxChatLines + 1, one more
    // than the bound, so the oldest line must go.
    for (int i = 0; i < InputLimits::kMaxChatLines - 1; ++i)
        model.appendMessage(
            QStringLiteral("global"), QStringLiteral("Bo"), QString::number(i), now);
    // The first line is no longer held once the waiting lines will push it
    // out, and leaves for good with them.
    int held = 0;
    // forEachEntry visits the rows and the waiting lines alike. It yields kMaxChatLines entries,
    // the echo plus the waiting ones, and none of them is the first line.
    model.forEachEntry([&held, first](const ChatMessageEntry &entry) {
        QVERIFY(entry.id != first);
        ++held;
    });
    QCOMPARE(held, InputLimits::kMaxChatLines);
    model.flush();
    QCOMPARE(model.rowOf(first), -1);
    QVERIFY(!model.entry(first));
    // The echo is now the first row, under the same id.
    QCOMPARE(model.rowOf(echo), 0);
    QCOMPARE(model.entry(echo)->text, QStringLiteral("hi"));
    // A stale id is ignored, so the count of dataChanged stays at two.
    model.setDelivery(first, ChatDelivery::Failed); // gone: nothing happens
    QCOMPARE(changed.count(), 2);
    QCOMPARE(model.rowOf(0), -1);
}

void TestModels::chatFloodBecomesOneInsertionPerFrame()
{
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Which of the two came first, each time.
    QStringList order;
    // These lambdas run directly in emission order, so order records whether an insertion or a
    // removal came first.
    connect(&model, &QAbstractItemModel::rowsInserted, &model,
        [&order](const QModelIndex &, int first, int last) {
            order.append(QStringLiteral("+%1..%2").arg(first).arg(last));
        });
    connect(&model, &QAbstractItemModel::rowsRemoved, &model,
        [&order](const QModelIndex &, int first, int last) {
            order.append(QStringLiteral("-%1..%2").arg(first).arg(last));
        });
    const QDateTime now = QDateTime::currentDateTime();
    // Each line carries its index as text, so row contents show which lines survived.
    const auto line
        = [&](int i) { model.appendMessage({}, QStringLiteral("Spam"), QString::number(i), now); };

    // Five thousand lines at once: the first at once, the rest in one
    // batch at the frame's end, trimmed in one step; what waits is bounded.
    for (int i = 0; i < 5000; ++i)
        line(i);
    // The first line is a row at once. The rest wait, capped at kMaxChatLines, so the oldest
    // waiting lines are dropped before they ever become rows.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.waitingCount(), InputLimits::kMaxChatLines);
    QTRY_COMPARE(model.waitingCount(), 0);
    // One insertion of the whole batch after row 0, which spans kMaxChatLines rows, then one
    // removal of the single surplus row: 1 + kMaxChatLines rows trimmed to the bound.
    QCOMPARE(order,
        (QStringList {
            QStringLiteral("+0..0"), QStringLiteral("+1..1000"), QStringLiteral("-0..0") }));
    QCOMPARE(model.rowCount(), InputLimits::kMaxChatLines);
    QCOMPARE(model.index(0).data(ChatMessageModel::TextRole).toString(), QStringLiteral("4000"));
    QCOMPARE(model.index(InputLimits::kMaxChatLines - 1).data(ChatMessageModel::TextRole),
        QVariant(QStringLiteral("4999")));

    // After a quiet frame a single line is a row at once, as before: at
    // the bound it is inserted, then the oldest row leaves.
    QTRY_VERIFY(!model.batching());
    order.clear();
    line(5000);
    // At the bound a single line is first inserted at row kMaxChatLines, then row 0 is removed.
    QCOMPARE(order, (QStringList { QStringLiteral("+1000..1000"), QStringLiteral("-0..0") }));
    QCOMPARE(model.index(0).data(ChatMessageModel::TextRole).toString(), QStringLiteral("4001"));
    // Three insertions and two removals over the whole test, counted by the spies.
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(removed.count(), 2);
}

// Timestamps become ISO 8601 text without milliseconds. UTC ends in Z, a fixed offset is written
// as a signed hh:mm, local time has no suffix, and an invalid time gives an empty string.
void TestModels::chatTimestampFormatting_data()
{
    QTest::addColumn<QDateTime>("timestamp");
    QTest::addColumn<QString>("text");
    const QDate date(2024, 3, 2);
    const QTime time(14, 5, 9);
    QTest::addRow("UTC") << QDateTime(date, time, Qt::UTC)
                         << QStringLiteral("2024-03-02T14:05:09Z");
    QTest::addRow("UTC with milliseconds")
        << QDateTime(date, QTime(14, 5, 9, 870), Qt::UTC) << QStringLiteral("2024-03-02T14:05:09Z");
    QTest::addRow("offset east") << QDateTime(date, time, Qt::OffsetFromUTC, 2 * 3600)
                                 << QStringLiteral("2024-03-02T14:05:09+02:00");
    // Five and a half hours west, which is -(5 * 3600 + 1800) seconds, is written as -05:30.
    QTest::addRow("offset west") << QDateTime(date, time, Qt::OffsetFromUTC, -(5 * 3600 + 1800))
                                 << QStringLiteral("2024-03-02T14:05:09-05:30");
    QTest::addRow("local time") << QDateTime(date, time, Qt::LocalTime)
                                << QStringLiteral("2024-03-02T14:05:09");
    // A time parsed with an offset keeps that offset when written out again.
    QTest::addRow("parsed from the wire")
        << QDateTime::fromString(QStringLiteral("2024-03-02T14:05:09+01:00"), Qt::ISODate)
        << QStringLiteral("2024-03-02T14:05:09+01:00");
    QTest::addRow("invalid") << QDateTime() << QString();
}

void TestModels::chatTimestampFormatting()
{
    QFETCH(QDateTime, timestamp);
    QFETCH(QString, text);
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model);
    model.appendMessage(
        QStringLiteral("server"), QStringLiteral("System"), QStringLiteral("x"), timestamp);
    const QVariant value = model.data(model.index(0), ChatMessageModel::TimestampRole);
    // Always a string-typed QVariant, even when the text is empty.
    QCOMPARE(value.typeId(), QMetaType::QString);
    QCOMPARE(value.toString(), text);
}

// Every setCharacters resets the model and then announces count, even when the count is unchanged
// or the list is empty. clear does the same on each call, including on a model that is already
// empty.
void TestModels::characterListResetThenCount()
{
    CharacterListModel model;
    QAbstractItemModelTester tester(&model);
    NotifyRecorder recorder(&model);
    const QList<QByteArray> resetThenCount { "modelAboutToBeReset", "modelReset", "countChanged" };

    model.setCharacters({});
    QCOMPARE(recorder.signalNames(), resetThenCount);
    QCOMPARE(model.count(), 0);

    recorder.events.clear();
    model.setCharacters({ { 1, QStringLiteral("Ayla"), 3 }, { 2, QStringLiteral("Bram"), 0 } });
    // The count stays 2 across this replacement, yet countChanged still follows the reset.
    model.setCharacters({ { 4, QStringLiteral("Cora"), 1 }, { 5, QStringLiteral("Dag"), 1 } });
    QCOMPARE(recorder.signalNames(), resetThenCount + resetThenCount);
    // The last countChanged handler sees 2, so the reset has already finished when count is
    // announced.
    QCOMPARE(recorder.events.constLast().properties.value("count").toInt(), 2);

    recorder.events.clear();
    model.clear();
    QCOMPARE(model.count(), 0);
    model.clear();
    QCOMPARE(recorder.signalNames(), resetThenCount + resetThenCount);
}

// Rows hold an id, a name and a world. WorldDisplayRole formats the world id as text, negatives
// included.
void TestModels::characterListRoles()
{
    CharacterListModel model;
    QAbstractItemModelTester tester(&model);
    model.setCharacters({ { 7, QStringLiteral("Ayla"), 3 }, { 8, QStringLiteral("Bram"), 0 },
        { 9, QStringLiteral("Cora"), -2 } });

    const QModelIndex first = model.index(0);
    QCOMPARE(model.data(first, CharacterListModel::CharacterIdRole), QVariant(7));
    QCOMPARE(model.data(first, CharacterListModel::NameRole), QVariant(QStringLiteral("Ayla")));
    QCOMPARE(model.data(first, CharacterListModel::WorldIdRole), QVariant(3));
    QCOMPARE(model.data(first, CharacterListModel::WorldDisplayRole).toString(),
        QStringLiteral("World 3"));
    QCOMPARE(model.data(model.index(1), CharacterListModel::WorldDisplayRole).toString(),
        QStringLiteral("World 0"));
    QCOMPARE(model.data(model.index(2), CharacterListModel::WorldDisplayRole).toString(),
        QStringLiteral("World -2"));
    QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
    // 261 is one past WorldDisplayRole.
    QVERIFY(!model.data(first, 261).isValid());
    QVERIFY(!model.data(model.index(3), CharacterListModel::NameRole).isValid());
    QCOMPARE(model.rowCount(first), 0);
    QCOMPARE(model.roleNames(),
        (QHash<int, QByteArray> { { 257, "characterId" }, { 258, "name" }, { 259, "worldId" },
            { 260, "worldDisplay" } }));

    // at() returns an item by row. Outside the range, as for -1 and 3 here, it returns a default
    // item with id 0, an empty name and world 0.
    QCOMPARE(model.at(1).name, QStringLiteral("Bram"));
    for (int index : { -1, 3 }) {
        const CharacterItem outside = model.at(index);
        QCOMPARE(outside.characterId, 0);
        QVERIFY(outside.name.isEmpty());
        QCOMPARE(outside.worldId, 0);
    }
}

// Supplies main for a test without a GUI: it creates a QCoreApplication and runs every private
// slot of TestModels, including the two defined below.
QTEST_GUILESS_MAIN(TestModels)
void TestModels::otherPlayersKeepTheNearest_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("farKept");

    QTest::addRow("at the limit, all kept") << InputLimits::kMaxOtherPlayers << true;
    QTest::addRow("two over, the far two go") << InputLimits::kMaxOtherPlayers + 2 << false;
}

// The player stands near the top of the int range and two others sit at
// its far end: a distance worked out in 32 bits would wrap and keep them.
void TestModels::otherPlayersKeepTheNearest()
{
    QFETCH(int, count);
    QFETCH(bool, farKept);

    // The centre is close to INT_MAX. Near players sit at most 6 to its left, so their x stays
    // inside the int range.
    constexpr int kCentreX = std::numeric_limits<int>::max() - 10;
    const QList<int> far { 3, 500 };
    QList<OtherPlayerEntry> players;
    for (int id = 1; id <= count; ++id) {
        const bool isFar = far.contains(id);
        // Example: id 10 sits at kCentreX - 3 with y 0. A far id sits at INT_MIN; kCentreX minus
        // INT_MIN is 2^32 - 11, which does not fit in 32 bits and would wrap to -11.
        players.append(player(
            id, isFar ? std::numeric_limits<int>::min() : kCentreX - id % 7, isFar ? 0 : id % 5));
    }

    OtherPlayersModel model;
    QAbstractItemModelTester tester(&model);
    // The centre passed here is what nearness is measured from, and at most kMaxOtherPlayers
    // entries stay.
    model.setPlayersAround(players, kCentreX, 0);

    QCOMPARE(model.rowCount(), std::min(count, InputLimits::kMaxOtherPlayers));
    QList<int> ids;
    for (const OtherPlayerEntry &entry : model.players())
        ids.append(entry.characterId);
    // The server's order stays among those kept.
    QVERIFY(std::is_sorted(ids.cbegin(), ids.cend()));
    for (int id : far)
        QCOMPARE(ids.contains(id), farKept);
}

#include "tst_models.moc"
