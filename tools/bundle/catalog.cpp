/*
 * Builds the demo catalog of item and creature kinds once, on first use, and answers lookups by
 * id. buildItems fills the list through two helpers. ground makes a walkable ground kind with a
 * friction. add makes any other kind with its flags, weight and slot, and zero friction. items()
 * keeps the list in a function-local static, item() indexes it lazily, and hasFlag goes through
 * item(). The list's order is the order in which the bundles write item types.
 */
#include "catalog.h"

#include <QHash>

namespace demo {

namespace {

    using F = tavra::ItemFlag;
    // Short aliases, so the flag lists below fit on one line each.
    constexpr F kGround = tavra::ITEM_FLAG_GROUND;
    constexpr F kWalkable = tavra::ITEM_FLAG_WALKABLE;
    constexpr F kBlocking = tavra::ITEM_FLAG_BLOCKING;
    constexpr F kMovable = tavra::ITEM_FLAG_MOVABLE;
    constexpr F kStackable = tavra::ITEM_FLAG_STACKABLE;
    constexpr F kEquipment = tavra::ITEM_FLAG_EQUIPMENT;
    constexpr F kConsumable = tavra::ITEM_FLAG_CONSUMABLE;
    constexpr F kContainer = tavra::ITEM_FLAG_CONTAINER;
    constexpr F kLiquid = tavra::ITEM_FLAG_LIQUID;
    constexpr F kDecoration = tavra::ITEM_FLAG_DECORATION;

    // Names must equal the sprite names on the sheets, since the bundle writer finds each item's
    // sprite by name. Runs such as ShoreN + i need the enum ids to be consecutive in the order of
    // the name arrays.
    QList<ItemDef> buildItems()
    {
        QList<ItemDef> list;
        // Fields are positional: id, name, layer, flags, weight, friction, slot. Ground kinds
        // weigh 0 and take no slot.
        const auto ground = [&](quint32 id, const char *name, quint32 friction) {
            list.append({ id, QString::fromLatin1(name), Layer::Ground, { kGround, kWalkable }, 0,
                friction, QString() });
        };
        // Friction is always 0 here. The empty default slot becomes an empty QString.
        const auto add = [&](quint32 id, const char *name, Layer layer, QList<F> flags,
                             quint32 weight = 0, const char *slot = "") {
            list.append({ id, QString::fromLatin1(name), layer, flags, weight, 0,
                QString::fromLatin1(slot) });
        };

        ground(Grass, "grass", 100);
        // Water is ground but not walkable: it is liquid and blocking, with friction 0.
        list.append({ Water, QStringLiteral("water"), Layer::Ground,
            { kGround, kLiquid, kBlocking }, 0, 0, QString() });
        ground(Dirt, "dirt", 90);
        ground(Sand, "sand", 130);
        ground(Cobbles, "cobbles", 80);
        ground(Farmland, "farmland", 120);
        ground(BridgeEastWest, "bridge_east_west", 90);
        ground(BridgeNorthSouth, "bridge_north_south", 90);

        const char *sides[] = { "n", "e", "s", "w", "ne", "se", "sw", "nw" };
        // ShoreN + 0 is "shore_n" and ShoreN + 7 is "shore_nw". qPrintable's pointer lives only to
        // the end of the statement, and add copies it into a QString before that.
        for (quint32 i = 0; i < 8; ++i)
            add(ShoreN + i, qPrintable(QStringLiteral("shore_") + QLatin1String(sides[i])),
                Layer::Edge, { kDecoration });
        for (quint32 i = 0; i < 8; ++i)
            add(GrassEdgeN + i, qPrintable(QStringLiteral("grass_edge_") + QLatin1String(sides[i])),
                Layer::Edge, { kDecoration });

        // Each pair gives an id and a name; all of them become plain decorations.
        for (const auto &[id, name] : std::initializer_list<std::pair<quint32, const char *>> {
                 { Tuft, "tuft" }, { TallGrass, "tall_grass" }, { FlowersRed, "flowers_red" },
                 { FlowersYellow, "flowers_yellow" }, { FlowersBlue, "flowers_blue" },
                 { FlowersWhite, "flowers_white" }, { Pebbles, "pebbles" },
                 { Mushrooms, "mushrooms" }, { LilyPad, "lily_pad" }, { Reeds, "reeds" },
                 { Wheat, "wheat" }, { Cabbages, "cabbages" }, { ForestShade, "forest_shade" } })
            add(id, name, Layer::Decoration, { kDecoration });

        for (const auto &[id, name] : std::initializer_list<std::pair<quint32, const char *>> {
                 { Oak, "oak" }, { OakRound, "oak_round" }, { AppleTree, "apple_tree" },
                 { Pine, "pine" }, { PineTall, "pine_tall" }, { Birch, "birch" },
                 { DeadTree, "dead_tree" }, { Bush, "bush" }, { BerryBush, "berry_bush" },
                 { Rock, "rock" }, { Boulder, "boulder" }, { Stump, "stump" }, { Log, "log" } })
            add(id, name, Layer::Object, { kBlocking });

        add(WallFace, "wall_face", Layer::Object, { kBlocking });
        add(WallTop, "wall_top", Layer::Object, { kBlocking });
        add(Tower, "tower", Layer::Object, { kBlocking });
        // Unlike the walls around them, the two gate halves carry no blocking flag.
        add(GateLeft, "gate_left", Layer::Object, { kDecoration });
        add(GateRight, "gate_right", Layer::Object, { kDecoration });
        add(WallWalk, "wall_walk", Layer::Object, { kBlocking });
        const char *fences[]
            = { "fence_h", "fence_v", "fence_nw", "fence_ne", "fence_sw", "fence_se" };
        // FenceH + 0 to + 5 must be six consecutive ids, matching fences[].
        for (quint32 i = 0; i < 6; ++i)
            add(FenceH + i, fences[i], Layer::Object, { kBlocking });

        const char *pieces[] = { "top_left", "top", "top_right", "left", "middle", "right",
            "eave_left", "eave", "eave_right", "chimney" };
        // Ten pieces per roof colour; RoofRedTopLeft + 9 is "roof_red_chimney".
        for (quint32 i = 0; i < 10; ++i) {
            add(RoofRedTopLeft + i,
                qPrintable(QStringLiteral("roof_red_") + QLatin1String(pieces[i])), Layer::Object,
                { kBlocking });
        }
        for (quint32 i = 0; i < 10; ++i) {
            add(RoofSlateTopLeft + i,
                qPrintable(QStringLiteral("roof_slate_") + QLatin1String(pieces[i])), Layer::Object,
                { kBlocking });
        }
        const char *walls[]
            = { "house_wall_left", "house_wall", "house_wall_right", "house_window", "house_door" };
        for (quint32 i = 0; i < 5; ++i)
            add(HouseWallLeft + i, walls[i], Layer::Object, { kBlocking });

        add(Well, "well", Layer::Object, { kBlocking, kContainer });
        add(StallRed, "stall_red", Layer::Object, { kBlocking });
        add(StallGreen, "stall_green", Layer::Object, { kBlocking });
        // Of the objects, only barrel, crate and sacks have a weight; the crate alone is also
        // movable.
        add(Barrel, "barrel", Layer::Object, { kBlocking, kContainer }, 30000);
        add(Crate, "crate", Layer::Object, { kBlocking, kContainer, kMovable }, 12000);
        add(Sacks, "sacks", Layer::Object, { kBlocking }, 40000);
        add(LampPost, "lamp_post", Layer::Object, { kBlocking });
        add(Signpost, "signpost", Layer::Object, { kBlocking });
        add(Bench, "bench", Layer::Object, { kBlocking });
        add(Haystack, "haystack", Layer::Object, { kBlocking });

        add(Sword, "sword", Layer::Loose, { kMovable, kEquipment }, 1500, "weapon");
        add(Shield, "shield", Layer::Loose, { kMovable, kEquipment }, 4000, "offhand");
        add(Bow, "bow", Layer::Loose, { kMovable, kEquipment }, 900, "weapon");
        add(Staff, "staff", Layer::Loose, { kMovable, kEquipment }, 1200, "weapon");
        add(PotionRed, "potion_red", Layer::Loose, { kMovable, kStackable, kConsumable }, 300);
        add(PotionBlue, "potion_blue", Layer::Loose, { kMovable, kStackable, kConsumable }, 300);
        add(Coins, "coins", Layer::Loose, { kMovable, kStackable }, 10);
        add(Key, "key", Layer::Loose, { kMovable }, 50);
        add(Apple, "apple", Layer::Loose, { kMovable, kStackable, kConsumable }, 150);
        add(Bread, "bread", Layer::Loose, { kMovable, kStackable, kConsumable }, 400);
        add(Scroll, "scroll", Layer::Loose, { kMovable, kConsumable }, 50);
        // The chest sits in the loose layer but is blocking and not movable, with weight 0 given
        // explicitly.
        add(Chest, "chest", Layer::Loose, { kBlocking, kContainer }, 0);
        return list;
    }

} // namespace

// Built on the first call; later calls return the same list, so references and pointers into it
// stay valid.
const QList<ItemDef> &items()
{
    static const QList<ItemDef> list = buildItems();
    return list;
}

// The id-to-index hash is built on the first call. If two entries shared an id, the later would
// win. The returned pointer points into the static list, or is nullptr for an unknown id.
const ItemDef *item(quint32 id)
{
    static const QHash<quint32, qsizetype> index = [] {
        QHash<quint32, qsizetype> h;
        for (qsizetype i = 0; i < items().size(); ++i)
            h.insert(items()[i].id, i);
        return h;
    }();
    const auto it = index.constFind(id);
    return it == index.constEnd() ? nullptr : &items()[*it];
}

// Ids run from 1 to 8. The preview pairs these classes with spots by position, so the order
// matters there.
const QList<CreatureDef> &creatures()
{
    static const QList<CreatureDef> list = {
        { 1, QStringLiteral("knight") },
        { 2, QStringLiteral("mage") },
        { 3, QStringLiteral("archer") },
        { 4, QStringLiteral("rogue") },
        { 5, QStringLiteral("villager") },
        { 6, QStringLiteral("merchant") },
        { 7, QStringLiteral("guard") },
        { 8, QStringLiteral("wolf") },
    };
    return list;
}

// False both for an unknown id and for a known item without the flag.
bool hasFlag(quint32 id, tavra::ItemFlag flag)
{
    const ItemDef *def = item(id);
    return def && def->flags.contains(flag);
}

} // namespace demo
