// Byte-exact checks of the game protocol and bundle schemas: what the client
// sends must match the server's decoder byte for byte, and what it parses must
// follow the proto3 rules the dispatch and bundle loader rely on.

#include "tavra/data.pb.h"
#include "tavra/wire.pb.h"

#include <QByteArray>
#include <QTest>

#include <string>

namespace {

// "12 02 08 01" -> the four bytes; blanks only separate.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Gives the same hex text as a std::string, the form ParseFromString takes, so parse tests can
// write the input bytes inline.
std::string bytes(const char *text) { return hex(text).toStdString(); }

// Returns a marker text instead of an empty array on failure, so a failed serialisation can never
// match an expected empty output such as the empty bundle's.
QByteArray serialized(const google::protobuf::Message &message)
{
    std::string out;
    if (!message.SerializeToString(&out))
        return QByteArrayLiteral("<serialisation failed>");
    return QByteArray::fromStdString(out);
}

} // namespace

// Each slot named with a _data suffix fills a table whose rows run through the slot of the same
// name once each; the others run once.
class TestWireMessages : public QObject {
    Q_OBJECT

private slots:
    void clientMessageBytes_data();
    void clientMessageBytes();
    void serverMessageMemberCase_data();
    void serverMessageMemberCase();
    void serverMessageFields();
    void invalidUtf8FailsToParse_data();
    void invalidUtf8FailsToParse();
    void mapChunkCellCountNotValidated();
    void mapChunkNumberFiveReserved();

    // From here the checks move from wire messages to the bundle schema.
    void emptyClientBundle();
    void bundleSprites();
    void bundleItemDisplays_data();
    void bundleItemDisplays();
    void bundleCreatureGroups();
    void bundleUnreadAndUnknownFields();
};

// isMove picks which member of the ClientMessage oneof a row builds; the move columns are ignored
// for login rows, and token and characterId for move rows.
void TestWireMessages::clientMessageBytes_data()
{
    QTest::addColumn<bool>("isMove");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("characterId");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("move 1,0") << true << 1 << 0 << QString() << 0 << hex("12 02 08 01");
    QTest::addRow("move 0,1") << true << 0 << 1 << QString() << 0 << hex("12 02 10 01");
    // Negative int32 values take the full ten-byte varint.
    QTest::addRow("move -1,1") << true << -1 << 1 << QString() << 0
                               << hex("12 0d 08 ff ff ff ff ff ff ff ff ff 01 10 01");
    QTest::addRow("move -1,-1") << true << -1 << -1 << QString() << 0
                                << hex("12 16 08 ff ff ff ff ff ff ff ff ff 01"
                                       " 10 ff ff ff ff ff ff ff ff ff 01");
    // Zero values are not written: the move is an empty sub-message.
    QTest::addRow("move 0,0") << true << 0 << 0 << QString() << 0 << hex("12 00");
    QTest::addRow("login") << false << 0 << 0 << QStringLiteral("abc") << 7
                           << hex("0a 07 0a 03 61 62 63 10 07");
    QTest::addRow("login, token as UTF-8") << false << 0 << 0 << QStringLiteral("t\u00fc") << 300
                                           << hex("0a 08 0a 03 74 c3 bc 10 ac 02");
    // With an empty token the string field is left out entirely, so only the character id is
    // written.
    QTest::addRow("login, empty token") << false << 0 << 0 << QString() << 1 << hex("0a 02 10 01");
}

// Builds one ClientMessage per row and checks both the selected oneof case and the exact bytes it
// serialises to.
void TestWireMessages::clientMessageBytes()
{
    QFETCH(bool, isMove);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QString, token);
    QFETCH(int, characterId);
    QFETCH(QByteArray, expected);

    tavra::ClientMessage message;
    if (isMove) {
        // mutable_move() creates the move member and selects its case even if both values stay
        // zero, which is why the all-zero row still writes an empty sub-message.
        message.mutable_move()->set_dx(dx);
        message.mutable_move()->set_dy(dy);
        QCOMPARE(message.msg_case(), tavra::ClientMessage::kMove);
    } else {
        // Protobuf string fields carry UTF-8, so the QString is converted before it is set.
        message.mutable_login()->set_token(token.toUtf8().toStdString());
        message.mutable_login()->set_character_id(characterId);
        QCOMPARE(message.msg_case(), tavra::ClientMessage::kLogin);
    }
    // Comparing spaced hex text makes a failing row print readable bytes on both sides.
    QCOMPARE(serialized(message).toHex(' '), expected.toHex(' '));
}

// expectedCase holds the generated case numbers as plain ints; 0 is the not-set case.
void TestWireMessages::serverMessageMemberCase_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("expectedCase");

    // Zero bytes are a valid, empty message, so parsing succeeds with no member selected.
    QTest::addRow("zero bytes") << QByteArray() << 0;
    // An unknown field is kept aside without selecting any member, so the case stays unset.
    QTest::addRow("only an unknown field") << hex("78 05") << 0;
    QTest::addRow("character") << hex("0a 02 08 01") << 1;
    QTest::addRow("error") << hex("12 00") << 2;
    QTest::addRow("map_chunk") << hex("1a 00") << 3;
    QTest::addRow("position_update") << hex("22 00") << 4;
    QTest::addRow("other_players") << hex("2a 00") << 5;
    QTest::addRow("chat") << hex("32 00") << 6;
    // Within a oneof the last member on the wire wins.
    QTest::addRow("two members, last wins") << hex("12 00 32 00") << 6;
    QTest::addRow("unknown field after a member") << hex("22 02 08 01 f8 01 02") << 4;
}

void TestWireMessages::serverMessageMemberCase()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, expectedCase);

    tavra::ServerMessage message;
    QVERIFY(message.ParseFromArray(wire.constData(), int(wire.size())));
    // The cast matches the int column; the generated case enum is not registered as a test data
    // type.
    QCOMPARE(int(message.msg_case()), expectedCase);
}

// One message is reused across the blocks; each Parse call clears what the previous one read, so
// every block sees only its own fields.
void TestWireMessages::serverMessageFields()
{
    tavra::ServerMessage message;

    // Character 7 "Ana" of class "mage" at (-2, 3), base speed 2^32 - 1.
    QVERIFY(message.ParseFromString(
        bytes("0a 24 08 07 12 03 41 6e 61 1a 04 6d 61 67 65 20 01"
              " 28 fe ff ff ff ff ff ff ff ff 01 30 03 38 05 78 ff ff ff ff 0f")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kCharacter);
    const tavra::CharacterData &character = message.character();
    QCOMPARE(character.character_id(), 7);
    QCOMPARE(character.name(), std::string("Ana"));
    QCOMPARE(character.class_name(), std::string("mage"));
    QCOMPARE(character.world_id(), 1);
    QCOMPARE(character.x(), -2);
    QCOMPARE(character.y(), 3);
    QCOMPARE(character.level(), 5);
    // base_speed is unsigned 32-bit, so the top of that range is compared as an unsigned literal.
    QCOMPARE(character.base_speed(), 0xffffffffu);

    // Position (4, -1) with a step of 250 ms.
    QVERIFY(
        message.ParseFromString(bytes("22 10 08 04 10 ff ff ff ff ff ff ff ff ff 01 18 fa 01")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kPositionUpdate);
    QCOMPARE(message.position_update().x(), 4);
    QCOMPARE(message.position_update().y(), -1);
    QCOMPARE(message.position_update().step_duration_ms(), 250u);

    // Two players, in the order sent.
    QVERIFY(message.ParseFromString(bytes("2a 13 0a 07 08 01 12 01 41 18 03"
                                          " 0a 08 08 02 12 01 42 2a 01 63")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kOtherPlayers);
    QCOMPARE(message.other_players().players_size(), 2);
    QCOMPARE(message.other_players().players(0).character_id(), 1);
    QCOMPARE(message.other_players().players(0).name(), std::string("A"));
    QCOMPARE(message.other_players().players(0).x(), 3);
    // An unset string field reads back as an empty string, not as an absent value.
    QCOMPARE(message.other_players().players(0).class_name(), std::string());
    QCOMPARE(message.other_players().players(1).name(), std::string("B"));
    QCOMPARE(message.other_players().players(1).class_name(), std::string("c"));

    // Chat on "local" from "Bo": "hi", time "T".
    QVERIFY(message.ParseFromString(
        bytes("32 12 0a 05 6c 6f 63 61 6c 12 02 42 6f 1a 02 68 69 22 01 54")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kChat);
    QCOMPARE(message.chat().channel(), std::string("local"));
    QCOMPARE(message.chat().sender_name(), std::string("Bo"));
    QCOMPARE(message.chat().text(), std::string("hi"));
    QCOMPARE(message.chat().timestamp(), std::string("T"));

    QVERIFY(message.ParseFromString(bytes("12 04 0a 02 6e 6f")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kError);
    QCOMPARE(message.error().message(), std::string("no"));
}

// Each row puts a malformed UTF-8 sequence in a different string field, at top level and nested.
void TestWireMessages::invalidUtf8FailsToParse_data()
{
    QTest::addColumn<QByteArray>("wire");

    QTest::addRow("chat text") << hex("32 04 1a 02 c3 28");
    QTest::addRow("chat sender") << hex("32 03 12 01 ff");
    QTest::addRow("error message") << hex("12 03 0a 01 80");
    QTest::addRow("character name") << hex("0a 04 12 02 ed a0");
    QTest::addRow("player name") << hex("2a 05 0a 03 12 01 fe");
}

// Proto3 checks string fields for valid UTF-8 while parsing, and one bad field fails the whole
// parse, nested ones included.
void TestWireMessages::invalidUtf8FailsToParse()
{
    QFETCH(QByteArray, wire);
    tavra::ServerMessage message;
    QVERIFY(!message.ParseFromArray(wire.constData(), int(wire.size())));
}

// The parser does not tie the number of cells to width times height, so any such check has to be
// made by the code that reads the chunk.
void TestWireMessages::mapChunkCellCountNotValidated()
{
    // Origin (-1, 2), 2 x 2, but three cells: [1, 300], [], [5].
    tavra::ServerMessage message;
    QVERIFY(message.ParseFromString(bytes("1a 1f 08 ff ff ff ff ff ff ff ff ff 01 10 02 18 02 20 02"
                                          " 32 05 0a 03 01 ac 02 32 00 32 03 0a 01 05")));
    QCOMPARE(message.msg_case(), tavra::ServerMessage::kMapChunk);
    const tavra::MapChunk &chunk = message.map_chunk();
    QCOMPARE(chunk.origin_x(), -1);
    QCOMPARE(chunk.origin_y(), 2);
    QCOMPARE(chunk.width(), 2);
    QCOMPARE(chunk.height(), 2);
    QCOMPARE(chunk.cells_size(), 3);
    QCOMPARE(chunk.cells(0).item_type_ids_size(), 2);
    QCOMPARE(chunk.cells(0).item_type_ids(0), 1u);
    QCOMPARE(chunk.cells(0).item_type_ids(1), 300u);
    QCOMPARE(chunk.cells(1).item_type_ids_size(), 0);
    QCOMPARE(chunk.cells(2).item_type_ids(0), 5u);

    // Item identifiers are written packed.
    tavra::MapChunkCell cell;
    // Proto3 writes repeated scalar fields packed by default, which is what the expected bytes
    // below hold.
    cell.add_item_type_ids(1);
    cell.add_item_type_ids(300);
    QCOMPARE(serialized(cell).toHex(' '), hex("0a 03 01 ac 02").toHex(' '));
    // A server that writes them unpacked is understood as well.
    QVERIFY(cell.ParseFromString(bytes("08 01 08 ac 02")));
    QCOMPARE(cell.item_type_ids_size(), 2);
    QCOMPARE(cell.item_type_ids(1), 300u);
}

// Number 5 is reserved in the schema: the descriptor reports it as reserved and no field answers
// to it.
void TestWireMessages::mapChunkNumberFiveReserved()
{
    const google::protobuf::Descriptor *chunk = tavra::MapChunk::descriptor();
    QVERIFY(chunk->IsReservedNumber(5));
    QVERIFY(!chunk->FindFieldByNumber(5));
    // The cells field sits at 6, after the reserved number, so no field can take 5 over by
    // accident.
    QCOMPARE(chunk->FindFieldByName("cells")->number(), 6);

    // Whatever a server puts under number 5 is skipped.
    tavra::MapChunk parsed;
    // The value under number 5 is kept as an unknown field and does not disturb the fields read
    // before and after it.
    QVERIFY(parsed.ParseFromString(bytes("08 03 28 09 18 04")));
    QCOMPARE(parsed.origin_x(), 3);
    QCOMPARE(parsed.width(), 4);
}

// Every count and the format version fall back to their defaults when nothing is on the wire.
void TestWireMessages::emptyClientBundle()
{
    tavra::ClientBundle bundle;
    // The test expects a zero-length parse from a null pointer to succeed.
    QVERIFY(bundle.ParseFromArray(nullptr, 0));
    QCOMPARE(bundle.format_version(), 0u);
    QCOMPARE(bundle.sprites_size(), 0);
    QCOMPARE(bundle.animations_size(), 0);
    QCOMPARE(bundle.item_types_size(), 0);
    QCOMPARE(bundle.creature_types_size(), 0);
    QCOMPARE(bundle.effect_types_size(), 0);
    // A bundle holding only defaults serialises to nothing, which is why serialized() must not use
    // an empty array as its failure value.
    QCOMPARE(serialized(bundle), QByteArray());
}

// Checks parsing of repeated sprites and that a bundle built field by field encodes in the
// expected field order.
void TestWireMessages::bundleSprites()
{
    tavra::ClientBundle bundle;
    // Sprite 5 on "a.png" at (1, 2), 32 x 32; then sprite 6 without a rectangle.
    QVERIFY(bundle.ParseFromString(
        bytes("12 13 08 05 12 00 1a 05 61 2e 70 6e 67 20 01 28 02 30 20 38 20"
              " 12 02 08 06")));
    QCOMPARE(bundle.sprites_size(), 2);
    const tavra::Sprite &first = bundle.sprites(0);
    QCOMPARE(first.id(), 5u);
    QCOMPARE(first.source_path(), std::string("a.png"));
    QCOMPARE(first.x(), 1u);
    QCOMPARE(first.y(), 2u);
    QCOMPARE(first.w(), 32u);
    QCOMPARE(first.h(), 32u);
    const tavra::Sprite &bare = bundle.sprites(1);
    QCOMPARE(bare.id(), 6u);
    QCOMPARE(bare.source_path(), std::string());
    // A zero sum shows all four unsigned rectangle fields were left at their default.
    QCOMPARE(bare.x() + bare.y() + bare.w() + bare.h(), 0u);

    // Built by a bundle maker, the same sprite gives the same bytes.
    tavra::ClientBundle made;
    // add_sprites() appends a new sprite owned by the bundle and returns a pointer for filling it
    // in.
    tavra::Sprite *sprite = made.add_sprites();
    sprite->set_id(5);
    sprite->set_source_path("a.png");
    sprite->set_x(1);
    sprite->set_y(2);
    sprite->set_w(32);
    sprite->set_h(32);
    // The expected bytes are shorter than the parsed input above, since a field holding its
    // default value is not written.
    QCOMPARE(serialized(made).toHex(' '),
        hex("12 11 08 05 1a 05 61 2e 70 6e 67 20 01 28 02 30 20 38 20").toHex(' '));
}

void TestWireMessages::bundleItemDisplays_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("hasDisplay");
    QTest::addColumn<int>("kindCase");
    QTest::addColumn<uint>("spriteId");

    // The case enum values are stored as ints so they fit the table column.
    const int none = tavra::Display::KIND_NOT_SET;
    const int sprite = tavra::Display::kSpriteId;
    const int animation = tavra::Display::kAnimation;
    QTest::addRow("no display") << hex("22 02 08 0a") << false << none << 0u;
    QTest::addRow("display without member") << hex("22 04 08 0a 1a 00") << true << none << 0u;
    QTest::addRow("sprite 5") << hex("22 06 08 0a 1a 02 08 05") << true << sprite << 5u;
    // A oneof member has presence, so an explicit 0 still selects the case.
    QTest::addRow("sprite 0 written") << hex("22 06 08 0a 1a 02 08 00") << true << sprite << 0u;
    QTest::addRow("animation") << hex("22 08 08 0a 1a 04 12 02 10 01") << true << animation << 0u;
    // The packed flags are parsed into the display, but this test checks only the kind and the
    // sprite.
    QTest::addRow("flags, packed, ignored")
        << hex("22 0a 08 0a 1a 02 08 05 22 02 01 02") << true << sprite << 5u;
}

// Each row carries one item type with id 10; the row decides whether it has a display and which
// kind.
void TestWireMessages::bundleItemDisplays()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, hasDisplay);
    QFETCH(int, kindCase);
    QFETCH(uint, spriteId);

    tavra::ClientBundle bundle;
    QVERIFY(bundle.ParseFromArray(wire.constData(), int(wire.size())));
    QCOMPARE(bundle.item_types_size(), 1);
    const tavra::ItemType &item = bundle.item_types(0);
    QCOMPARE(item.id(), 10u);
    QCOMPARE(item.has_display(), hasDisplay);
    // display() on an item without one returns a default instance, so the kind is not set and the
    // sprite id reads 0 rather than failing.
    QCOMPARE(int(item.display().kind_case()), kindCase);
    // sprite_id() also reads 0 when the animation member is selected, which the animation row
    // relies on.
    QCOMPARE(item.display().sprite_id(), spriteId);
}

// Map fields on the wire are repeated key/value entries; a repeated key keeps only its last value.
void TestWireMessages::bundleCreatureGroups()
{
    // "Knight": groups idle -> sprite 7, then idle again -> sprite 9, and
    // "Idle" -> sprite 3. One key twice: the last entry wins.
    tavra::ClientBundle bundle;
    QVERIFY(bundle.ParseFromString(bytes("2a 2c 12 06 4b 6e 69 67 68 74"
                                         " 1a 0a 0a 04 69 64 6c 65 12 02 08 07"
                                         " 1a 0a 0a 04 69 64 6c 65 12 02 08 09"
                                         " 1a 0a 0a 04 49 64 6c 65 12 02 08 03")));
    QCOMPARE(bundle.creature_types_size(), 1);
    const tavra::CreatureType &creature = bundle.creature_types(0);
    QCOMPARE(creature.name(), std::string("Knight"));
    // Map size() returns size_t, so the expected count is cast to match.
    QCOMPARE(creature.groups().size(), size_t(2));
    const auto idle = creature.groups().find("idle");
    QVERIFY(idle != creature.groups().end());
    QCOMPARE(idle->second.kind_case(), tavra::Display::kSpriteId);
    QCOMPARE(idle->second.sprite_id(), 9u);
    // Keys compare exactly.
    QCOMPARE(creature.groups().at("Idle").sprite_id(), 3u);
    // Map keys are exact strings with no case folding, so a differently cased key is not found.
    QVERIFY(creature.groups().find("IDLE") == creature.groups().end());
}

// Unknown fields of either wire type are skipped, and the known fields around them are still read
// in full.
void TestWireMessages::bundleUnreadAndUnknownFields()
{
    // Format version 3, an animation, an effect type, an unknown varint
    // (field 15) and an unknown length-delimited field (field 100) around one
    // item type 10 with sprite 5.
    tavra::ClientBundle bundle;
    QVERIFY(bundle.ParseFromString(bytes("08 03"
                                         " 1a 09 0a 01 61 12 02 08 05 18 01"
                                         " 78 2a"
                                         " 22 06 08 0a 1a 02 08 05"
                                         " a2 06 02 ff 00"
                                         " 32 05 08 01 12 01 65")));
    QCOMPARE(bundle.format_version(), 3u);
    QCOMPARE(bundle.animations_size(), 1);
    QCOMPARE(bundle.animations(0).frames(0).sprite_id(), 5u);
    // The animation's loop flag comes from a bool field written as a varint.
    QVERIFY(bundle.animations(0).loop());
    QCOMPARE(bundle.effect_types_size(), 1);
    QCOMPARE(bundle.effect_types(0).name(), std::string("e"));
    QCOMPARE(bundle.item_types_size(), 1);
    QCOMPARE(bundle.item_types(0).display().sprite_id(), 5u);
}

// The tests need no GUI objects, so they run on a core application with no display.
QTEST_GUILESS_MAIN(TestWireMessages)
#include "tst_wiremessages.moc"
