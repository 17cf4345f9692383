#pragma once

// The item types and creature classes of the demo world. The identifiers are
// what map cells hold, so a game server serving the demo map must use these
// numbers; README.md beside this file explains the flags and the map layout.

#include "tavra/assets.pb.h"

#include <QList>
#include <QString>

namespace demo {

enum Item : quint32 {
    // Ground: the first identifier of every cell, and the tile identifiers of
    // client-bundle.json. 1 to 3 match the client's fallback colours.
    Grass = 1,
    Water = 2,
    Dirt = 3,
    Sand = 4,
    Cobbles = 5,
    Farmland = 6,
    BridgeEastWest = 7, // planks across, for a path running east-west
    BridgeNorthSouth = 8,

    // Edges, laid right after the ground where a neighbouring ground spreads
    // over this one: a sand bank over water, a grass fringe over sand, dirt,
    // cobbles or farmland. The suffix names the side the neighbour is on; the
    // diagonal ones are used only when neither adjacent side has one.
    ShoreN = 16,
    ShoreE,
    ShoreS,
    ShoreW,
    ShoreNE,
    ShoreSE,
    ShoreSW,
    ShoreNW,
    GrassEdgeN = 24,
    GrassEdgeE,
    GrassEdgeS,
    GrassEdgeW,
    GrassEdgeNE,
    GrassEdgeSE,
    GrassEdgeSW,
    GrassEdgeNW,

    // Small plants and stones, walked over. ForestShade darkens the floor
    // deep in a wood, so the gaps between crowns read as shade.
    Tuft = 40,
    TallGrass,
    FlowersRed,
    FlowersYellow,
    FlowersBlue,
    FlowersWhite,
    Pebbles,
    Mushrooms,
    LilyPad,
    Reeds,
    Wheat,
    Cabbages,
    ForestShade,

    // Trees, bushes and rocks, which block.
    Oak = 60,
    OakRound,
    AppleTree,
    Pine,
    PineTall,
    Birch,
    DeadTree,
    Bush,
    BerryBush,
    Rock,
    Boulder,
    Stump,
    Log,

    // The town wall, its gate and fences. A wall cell shows its face when the
    // cell below is not wall, else its top: the walkway of an east-west wall
    // or the top of a north-south one.
    WallFace = 80,
    WallTop,
    Tower,
    GateLeft,
    GateRight,
    WallWalk, // the walkway on top of an east-west wall, behind its face
    FenceH = 90,
    FenceV,
    FenceNW,
    FenceNE,
    FenceSW,
    FenceSE,

    // Houses: roof rows above one row of front wall. Each roof colour has a
    // top (ridge) row, middle rows and an eave row, each with left, middle
    // and right pieces, and a middle piece with a chimney.
    RoofRedTopLeft = 100,
    RoofRedTop,
    RoofRedTopRight,
    RoofRedLeft,
    RoofRed,
    RoofRedRight,
    RoofRedEaveLeft,
    RoofRedEave,
    RoofRedEaveRight,
    RoofRedChimney,
    RoofSlateTopLeft = 110,
    RoofSlateTop,
    RoofSlateTopRight,
    RoofSlateLeft,
    RoofSlate,
    RoofSlateRight,
    RoofSlateEaveLeft,
    RoofSlateEave,
    RoofSlateEaveRight,
    RoofSlateChimney,
    HouseWallLeft = 120,
    HouseWall,
    HouseWallRight,
    HouseWindow,
    HouseDoor,

    // Town furniture.
    Well = 140,
    StallRed,
    StallGreen,
    Barrel,
    Crate,
    Sacks,
    LampPost,
    Signpost,
    Bench,
    Haystack,

    // Loose items lying on the ground.
    Sword = 160,
    Shield,
    Bow,
    Staff,
    PotionRed,
    PotionBlue,
    Coins,
    Key,
    Apple,
    Bread,
    Scroll,
    Chest,
};

// Where an item sits in a cell's stack, bottom first; also its draw order.
enum class Layer { Ground, Edge, Decoration, Object, Loose };

struct ItemDef {
    quint32 id;
    QString name; // also the name of its sprite
    Layer layer;
    QList<tavra::ItemFlag> flags;
    quint32 weight = 0; // grams; 0 for what cannot be carried
    quint32 friction = 0; // ground only: step cost, 100 for grass
    QString equipmentSlot;
};

struct CreatureDef {
    quint32 id;
    QString name; // the class name, also the name of its idle sprite
};

const QList<ItemDef> &items();
const ItemDef *item(quint32 id);
const QList<CreatureDef> &creatures();

bool hasFlag(quint32 id, tavra::ItemFlag flag);

} // namespace demo
