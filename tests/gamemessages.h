/*
 * Builds serialized tavra::ServerMessage payloads for the test peers. Each builder fills one
 * member of the message from plain arguments or a struct of defaults. It then passes the message
 * to encode, which returns the raw protobuf bytes with no framing.
 */
#pragma once

// Builders for the game server's messages, as the test peers send them.

#include "tavra/wire.pb.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace gamemessages {

// Accepts any generated message through MessageLite. A serialization failure is not reported.
inline QByteArray encode(const google::protobuf::MessageLite &message)
{
    std::string bytes;
    message.SerializeToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

// Protobuf string fields carry bytes, so text goes out as UTF-8 and non-ASCII names survive.
inline std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// A complete character by default, so a test can copy it and override only the fields it checks.
struct Character {
    int characterId = 7;
    QString name = QStringLiteral("Ayla");
    QString className = QStringLiteral("knight");
    int worldId = 2;
    int x = 10;
    int y = 20;
    int level = 3;
    int experience = 1500;
    int hitpoints = 90;
    int manapoints = 40;
    int meleeFightingSkill = 11;
    int rangedFightingSkill = 12;
    int magicLevel = 13;
    int capacity = 400;
    // Unsigned, unlike the other numbers, matching set_base_speed below.
    quint32 baseSpeed = 300;
};

inline QByteArray character(const Character &c = {})
{
    tavra::ServerMessage message;
    tavra::CharacterData *data = message.mutable_character();
    data->set_character_id(c.characterId);
    data->set_name(utf8(c.name));
    data->set_class_name(utf8(c.className));
    data->set_world_id(c.worldId);
    data->set_x(c.x);
    data->set_y(c.y);
    data->set_level(c.level);
    data->set_experience(c.experience);
    data->set_hitpoints(c.hitpoints);
    data->set_manapoints(c.manapoints);
    data->set_melee_fighting_skill(c.meleeFightingSkill);
    data->set_ranged_fighting_skill(c.rangedFightingSkill);
    data->set_magic_level(c.magicLevel);
    data->set_capacity(c.capacity);
    data->set_base_speed(c.baseSpeed);
    return encode(message);
}

inline QByteArray error(const QString &text)
{
    tavra::ServerMessage message;
    message.mutable_error()->set_message(utf8(text));
    return encode(message);
}

// Nothing checks that `cells` holds width × height entries, so a test can send a chunk whose cell
// count disagrees with its size.
inline QByteArray mapChunk(
    int originX, int originY, int width, int height, const QList<QList<quint32>> &cells)
{
    tavra::ServerMessage message;
    tavra::MapChunk *chunk = message.mutable_map_chunk();
    chunk->set_origin_x(originX);
    chunk->set_origin_y(originY);
    chunk->set_width(width);
    chunk->set_height(height);
    // Cells are sent in the order given. Each inner list is one cell's item stack, and an empty
    // list becomes a cell with no items.
    for (const QList<quint32> &ids : cells) {
        tavra::MapChunkCell *cell = chunk->add_cells();
        for (quint32 id : ids)
            cell->add_item_type_ids(id);
    }
    return encode(message);
}

inline QByteArray position(int x, int y, quint32 stepDurationMs)
{
    tavra::ServerMessage message;
    tavra::PositionUpdate *update = message.mutable_position_update();
    update->set_x(x);
    update->set_y(y);
    // Sets the step duration together with the new position.
    update->set_step_duration_ms(stepDurationMs);
    return encode(message);
}

struct Player {
    int characterId = 0;
    QString name;
    int x = 0;
    int y = 0;
    QString className;
};

inline QByteArray otherPlayers(const QList<Player> &players)
{
    tavra::ServerMessage message;
    // Selects the member even for an empty list.
    tavra::OtherPlayers *list = message.mutable_other_players();
    // Entries keep the order of `players`.
    for (const Player &p : players) {
        tavra::PlayerInWorld *entry = list->add_players();
        entry->set_character_id(p.characterId);
        entry->set_name(utf8(p.name));
        entry->set_x(p.x);
        entry->set_y(p.y);
        entry->set_class_name(utf8(p.className));
    }
    return encode(message);
}

inline QByteArray chat(
    const QString &channel, const QString &sender, const QString &text, const QString &timestamp)
{
    tavra::ServerMessage message;
    tavra::ChatMessage *line = message.mutable_chat();
    line->set_channel(utf8(channel));
    line->set_sender_name(utf8(sender));
    line->set_text(utf8(text));
    // The timestamp is passed through as text, unparsed.
    line->set_timestamp(utf8(timestamp));
    return encode(message);
}

} // namespace gamemessages
