// The town: its wall, towers and gate, house pieces, fences and the things
// that stand about on the streets.

#include "art.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <cmath>

using namespace pix;

namespace {

// Every sprite in this file goes to this one sheet, in the order paintTown adds them.
const QString kSheet = QStringLiteral("town.png");

// Ramps run dark to light; several sprites index them directly, e.g. kIron[3] or kWood[5], so
// reordering or resizing a ramp changes every sprite that picks a fixed step from it.
const Ramp kWallStone
    = ramp({ "#2f2d2a", "#423f3a", "#56524b", "#6a655c", "#7f796e", "#958e81", "#ada596" });
const Ramp kWood
    = ramp({ "#3a2618", "#4f3420", "#654329", "#7b5433", "#91663f", "#a77a4c", "#bc9060" });
const Ramp kTimber = ramp({ "#24170e", "#362315", "#4a301d", "#5e3e26" });
const Ramp kPlaster = ramp({ "#8a7c64", "#ab9d80", "#c6b898", "#d9ccac", "#e8ddc1" });
const Ramp kIron = ramp({ "#1c1c20", "#2e2f35", "#45474e", "#61646b", "#8a8d92" });
const QColor kMortar = hex("#2a2825");

// Brick courses: `course` pixels high including one of mortar, bricks `brick`
// wide, every other course shifted by half a brick. Repeats every 32 pixels
// across, so walls of many cells join seamlessly.
void bricks(QImage &img, QRandomGenerator &rng, int top, int bottom, int course, int brick,
    const Ramp &r, double base)
{
    // The last row of each course is mortar, as is the last column of each brick; with top 8 and
    // course 5, as in wallFace, rows 12, 17, 22 and 27 are mortar.
    for (int y = top; y <= bottom; ++y) {
        const int row = (y - top) / course, inRow = (y - top) % course;
        if (inRow == course - 1) {
            for (int x = 0; x < kTile; ++x)
                plot(img, x, y, kMortar);
            continue;
        }
        // Odd courses shift by half a brick: with brick 8 the vertical joint sits at x 7 in even
        // courses and x 3 in odd ones.
        const int shift = (row % 2) * (brick / 2);
        for (int x = 0; x < kTile; ++x) {
            const int inBrick = (x + shift) % brick;
            if (inBrick == brick - 1) {
                plot(img, x, y, kMortar);
                continue;
            }
            // Each brick its own shade, the same wherever it is cut by the tile.
            const int brickIndex = ((x + shift) / brick) + row * 7;
            // The brick's own offset comes from fixed arithmetic on its index, not from rng,
            // ranging from -0.11 to about 0.09; e.g. brickIndex 1 gives (37 % 11) / 11 * 0.22 -
            // 0.11 = -0.03.
            const double own = ((brickIndex * 37) % 11) / 11.0 * 0.22 - 0.11;
            double level = base + own + uniform(rng, -0.05, 0.05);
            // The top row of a brick is lit, while the row above the mortar and the column before
            // the joint are shaded, matching light from the upper left.
            if (inRow == 0)
                level += 0.22;
            if (inRow == course - 2)
                level -= 0.18;
            if (inBrick == brick - 2)
                level -= 0.1;
            plot(img, x, y, rampAt(r, level, x, y));
        }
    }
}

QImage wallFace()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("wall_face"));
    // Battlements: merlons in front of the darker walkway behind them.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < kTile; ++x) {
            // Merlons take columns 2-10 of every 16, giving two per tile and a pattern that
            // repeats across neighbouring wall cells.
            const bool merlon = (x % 16) >= 2 && (x % 16) <= 10;
            double level;
            // Between merlons, rows 0-3 show the walkway behind; on a merlon, rows 0-1 are its lit
            // top and rows 2-3 its face, with column 10 shaded as its right side; below come
            // coping, a middle row, and a dark row 7 above the bricks.
            if (y < 4 && !merlon)
                level = y == 3 ? 0.12 : 0.3; // the walkway seen between merlons
            else if (y < 2)
                level = 0.85;
            else if (y < 4)
                level = (x % 16 == 10) ? 0.35 : 0.6;
            else if (y < 6)
                level = 0.78; // the coping stones along the top
            else if (y == 6)
                level = 0.5;
            else
                level = 0.1;
            plot(img, x, y, rampAt(kWallStone, level + uniform(rng, -0.04, 0.04), x, y));
        }
    }
    // Bricks fill rows 8-29, then two dark rows form the foot of the wall.
    bricks(img, rng, 8, 29, 5, 8, kWallStone, 0.5);
    for (int x = 0; x < kTile; ++x) {
        plot(img, x, 30, rampAt(kWallStone, 0.2, x, 30));
        plot(img, x, 31, rampAt(kWallStone, 0.05, x, 31));
    }
    // Moss low on the wall.
    for (int i = 0; i < 10; ++i)
        plot(img, between(rng, 0, 31), between(rng, 24, 29),
            i % 2 ? hex("#4f6a36") : hex("#5f7c40"));
    return img;
}

QImage wallTop()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("wall_top"));
    // The walkway from above, between two parapets of raised merlons.
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            // Parapets are columns 0-5 and 26-31, with merlons in the first 9 rows of every 16, so
            // each parapet shows two merlons per tile separated by 7-row gaps.
            const bool parapet = x < 6 || x > 25;
            const bool merlon = parapet && (y % 16) < 9;
            double level;
            if (merlon) {
                level = 0.8;
                // Order matters: the shadowed edges are set first and the lit edges win, so at
                // column 0 or 26 on row 8 the pixel is lit.
                if ((y % 16) == 8 || x == 5 || x == 31)
                    level = 0.3;
                if ((y % 16) == 0 || x == 0 || x == 26)
                    level = 0.95;
            } else if (parapet) {
                level = 0.4;
            } else {
                // Flags have a joint row every 8 pixels and joint columns where (x - 6) % 10 == 9,
                // which is x 15 and 25; at 25 the parapet shadow below then takes over.
                level = 0.48 + (y % 8 == 7 ? -0.3 : 0) + ((x - 6) % 10 == 9 ? -0.25 : 0);
                if (x == 6 || x == 25)
                    level = 0.18; // shadow of the parapets on the walkway
            }
            plot(img, x, y, rampAt(kWallStone, level + uniform(rng, -0.05, 0.05), x, y));
        }
    }
    return img;
}

QImage wallWalk()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("wall_walk"));
    // The far parapet's merlons along the top, then the flagged walkway; the
    // face of the cell below carries the near parapet.
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const bool merlon = (x % 16) >= 2 && (x % 16) <= 10;
            double level;
            if (y < 7) {
                if (merlon)
                    level = y < 2 ? 0.92 : (x % 16 == 10 ? 0.35 : 0.68);
                else
                    level = y < 4 ? 0.45 : 0.3;
            } else if (y == 7) {
                level = 0.12;
            } else {
                // Joint rows fall every 8 pixels from row 8, and joint columns every 11, shifted
                // by 5 for each row of flags so they stagger; the first flag row has joints at x
                // 10 and 21, the second at 5, 16 and 27.
                const bool joint = (y - 8) % 8 == 7 || (x + ((y - 8) / 8) * 5) % 11 == 10;
                // The two flag rows just under the far parapet are 0.15 darker, as its shadow.
                level = joint ? 0.22 : 0.58 + (y < 10 ? -0.15 : 0);
            }
            plot(img, x, y, rampAt(kWallStone, level + uniform(rng, -0.05, 0.05), x, y));
        }
    }
    return img;
}

QImage tower()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("tower"));
    const Ramp r
        = ramp({ "#34322e", "#4a4741", "#5f5b53", "#756f65", "#8b8479", "#a39b8e", "#bcb3a4" });
    // The platform on top: a ring of merlons around a flagged floor.
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < kTile; ++x) {
            // Rows 0-16 show the platform from above: a 4-pixel ring split into 5-pixel merlon
            // blocks by the parity of x/5 + y/5, around a flagged floor.
            const bool ring = x < 4 || x > 27 || y < 4 || y > 13;
            const bool merlon = ring && (((x / 5) + (y / 5)) % 2 == 0);
            double level;
            if (merlon)
                level = (x < 2 || y < 2) ? 0.95 : 0.78;
            else if (ring)
                level = 0.42;
            else
                level = 0.3 + ((x + y * 3) % 7 == 0 ? -0.12 : 0) + (y == 4 ? -0.15 : 0);
            plot(img, x, y, rampAt(r, level + uniform(rng, -0.05, 0.05), x, y));
        }
    }
    // A lit lip and a dark line separate the platform from the face; bricks 10 wide in 4-row
    // courses then fill rows 19-31.
    for (int x = 0; x < kTile; ++x) {
        plot(img, x, 17, r[5]);
        plot(img, x, 18, r[1]);
    }
    bricks(img, rng, 19, 31, 4, 10, r, 0.55);
    // An arrow slit in the face, and a lit corner on the left.
    fillRect(img, 15, 21, 2, 7, hex("#141210"));
    plot(img, 15, 21, r[2]);
    // The left and right columns are drawn last, so they override the brick shading all the way
    // down the face.
    for (int y = 17; y < kTile; ++y) {
        plot(img, 0, y, r[6]);
        plot(img, 31, y, r[0]);
    }
    return img;
}

QImage gateLeaf(bool left)
{
    QImage img = blankSprite();
    // The right leaf is the left leaf mirrored, but each seeds its own generator, so their wood
    // noise differs.
    auto rng = rngFor(left ? QStringLiteral("gate_left") : QStringLiteral("gate_right"));
    // A door leaf folded back against the tower, and its shadow on the street.
    for (int y = 4; y < kTile; ++y)
        for (int x = 7; x < 11; ++x)
            plot(img, x, y, QColor(10, 8, 6, 70));
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Planks are 3 columns wide with every third column dark as the gap; column 0 is lit
            // and the top two rows form the lit upper edge.
            double level = 0.55 + (x % 3 == 2 ? -0.25 : 0) + (x == 0 ? 0.2 : 0);
            if (y < 2)
                level = 0.8;
            plot(img, x, y, rampAt(kWood, level + uniform(rng, -0.06, 0.06), x, y));
        }
    }
    for (int band : { 6, 24 }) {
        for (int x = 0; x < 8; ++x) {
            plot(img, x, band, kIron[3]);
            plot(img, x, band + 1, kIron[1]);
        }
        plot(img, 5, band, kIron[4]);
    }
    plot(img, 7, 6, kIron[0]);
    plot(img, 7, 24, kIron[0]);
    if (!left)
        img = img.mirrored(true, false);
    return img;
}

// name serves as both the sprite-name prefix and the seed prefix for each piece; barrelTiles
// chooses rounded tiles over slates.
struct RoofStyle {
    QString name;
    Ramp tiles;
    bool barrelTiles;
};

// One roof piece. `row`: 0 ridge, 1 middle, 2 eave; `side`: 0 left, 1 middle, 2 right.
QImage roof(const RoofStyle &style, int row, int side, bool chimney)
{
    QImage img = blankSprite();
    // The seed joins the style, row * 3 + side and a chimney suffix, so each of the nine pieces
    // and the chimney vary independently; e.g. roof_red_ with row 2 and side 0 seeds from
    // roof_red_6.
    auto rng = rngFor(
        style.name + QString::number(row * 3 + side) + (chimney ? QStringLiteral("c") : QString()));
    const Ramp &r = style.tiles;
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            double level;
            if (style.barrelTiles) {
                // Rounded clay tiles in columns, each course lapping the next.
                const int col = x % 5, inCourse = y % 6;
                const double across[] = { 0.85, 0.7, 0.58, 0.4, 0.14 };
                // Columns are 5 wide, lit on the left and dark on the right; each 6-row course has
                // a lit first row, a shaded fifth row and a dark lap row, darkest where it meets a
                // column edge.
                level = across[col] + (inCourse == 0 ? 0.12 : 0) - (inCourse == 4 ? 0.12 : 0);
                if (inCourse == 5)
                    level = col == 4 ? 0.0 : 0.08;
            } else {
                // Flat slates, staggered, each one a little different.
                const int course = y / 4, inCourse = y % 4;
                const int shift = (course % 2) * 4;
                const int inTile = (x + shift) % 8;
                const int tileIndex = (x + shift) / 8 + course * 5;
                // Slates are 8 by 4, odd courses shifted by 4; each slate gets a fixed offset
                // between -0.1 and about 0.07 from its index, its last row is the dark lap, and
                // column 7 of each slate is its joint.
                level = 0.5 + ((tileIndex * 29) % 7) / 7.0 * 0.2 - 0.1;
                if (inCourse == 0)
                    level += 0.15;
                if (inCourse == 3)
                    level = 0.08;
                else if (inTile == 7)
                    level -= 0.25;
            }
            // The slope darkens a little towards the eave.
            const double slope = row == 0 ? 0.06 : row == 2 ? -0.08 : 0.0;
            plot(img, x, y, rampAt(r, level + slope + uniform(rng, -0.04, 0.04), x, y));
        }
    }
    if (row == 0) {
        // The ridge: a row of rounded capping tiles along the top.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < kTile; ++x) {
                // On rows 1-2, x % 4 == 3 converts to 1, so every fourth column drops from 0.9 to
                // 0.6 as the gap between capping tiles.
                const double level = y == 0 ? 0.7
                    : y < 3                 ? 0.9 - (x % 4 == 3) * 0.3
                    : y == 3                ? 0.45
                                            : 0.05;
                plot(img, x, y, rampAt(r, level, x, y));
            }
    }
    if (row == 2) {
        // Eave: the tiles end over a fascia board with a dark underside.
        for (int x = 0; x < kTile; ++x) {
            // Eave rows 27-31 replace the tile pattern with a dark tile end and four timber rows,
            // going darker downward.
            plot(img, x, 27, rampAt(r, 0.1, x, 27));
            plot(img, x, 28, kTimber[3]);
            plot(img, x, 29, kTimber[2]);
            plot(img, x, 30, kTimber[1]);
            plot(img, x, 31, kTimber[0]);
        }
    }
    if (side != 1) {
        // Barge boards along the gable ends.
        const int x0 = side == 0 ? 0 : 28;
        for (int y = 0; y < kTile; ++y) {
            for (int k = 0; k < 4; ++k) {
                const int x = x0 + k;
                // The left board covers columns 0-3, and its column 3 comes out at 0.1 through the
                // override in the plot call; the right board covers 28-31, lit at 28 and darkest
                // at 31.
                const double level = side == 0 ? (k == 0 ? 0.3
                                             : k == 1    ? 0.9
                                                         : 0.6)
                                               : (k == 3        ? 0.05
                                                       : k == 0 ? 0.7
                                                                : 0.4);
                plot(img, x, y, rampAt(kWood, k == 3 && side == 0 ? 0.1 : level, x, y));
            }
        }
    }
    // The chimney piece is built in layers: shadow and full-width bricks over the roof, then a
    // plain roof replaces everything outside the stack, and the shadow is applied again because
    // that replacement removed it.
    if (chimney) {
        const Ramp brick = ramp({ "#3a1c16", "#55291e", "#6e3626", "#874532", "#a0583f" });
        for (int y = 9; y < 26; ++y)
            for (int x = 21; x < 24; ++x)
                plot(img, x, y, QColor(0, 0, 0, 70)); // its shadow on the roof
        bricks(img, rng, 6, 24, 4, 6, brick, 0.5);
        // Only the chimney stack keeps the bricks: redraw the roof around it.
        QImage roofOnly = roof(style, row, side, false);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                const bool stack = x >= 11 && x <= 20 && y >= 6 && y <= 24;
                const bool shade = x >= 21 && x <= 23 && y >= 9 && y <= 25;
                // setPixel copies without blending, so outside the stack the plain roof comes back
                // exactly.
                if (!stack)
                    img.setPixel(x, y, roofOnly.pixel(x, y));
                if (shade)
                    plot(img, x, y, QColor(0, 0, 0, 70));
            }
        // The cap stones span columns 10-21, one wider than the stack on each side, with a dark
        // opening along row 4.
        for (int x = 10; x <= 21; ++x) {
            plot(img, x, 4, kWallStone[5]);
            plot(img, x, 5, kWallStone[3]);
            plot(img, x, 6, kWallStone[1]);
        }
        fillRect(img, 12, 4, 8, 1, hex("#151010"));
        plot(img, 11, 8, brick[4]);
        // The stack's left column is lit and its right column darkest, matching the light.
        for (int y = 6; y <= 24; ++y) {
            plot(img, 11, y, brick[4]);
            plot(img, 20, y, brick[0]);
        }
    }
    return img;
}

// Front wall pieces: timber framing on plaster over a stone footing.
QImage houseWall(int kind)
{
    // kind: 0 left corner, 1 plain, 2 right corner, 3 window, 4 door
    QImage img = blankSprite();
    // Each kind seeds its own generator, so the plaster noise differs between wall pieces.
    auto rng = rngFor(QStringLiteral("house_wall") + QString::number(kind));
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(img, x, y, rampAt(kPlaster, 0.55 + uniform(rng, -0.08, 0.08), x, y));
    // Shadow of the eave across the top.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(img, x, y, QColor(20, 12, 8, 150 - y * 30));
    // A member w by h gets a lit first column and a dark last row, but a width or height of 1
    // skips those so thin members stay mid-tone; it draws from rng, so each member drawn shifts
    // the noise of every later pixel in the piece.
    const auto timber = [&](int x, int y, int w, int h) {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                double level = 0.55;
                if (xx == x && w > 1)
                    level = 0.85;
                if (yy == y + h - 1 && h > 1)
                    level = 0.2;
                plot(img, xx, yy, rampAt(kTimber, level + uniform(rng, -0.1, 0.1), xx, yy));
            }
    };
    // Every kind gets the top beam, the sill beam and a 2-pixel left post; corner kinds add a
    // 4-pixel post on their own side.
    timber(0, 4, 32, 3);
    timber(0, 25, 32, 2);
    timber(0, 4, 2, 23);
    if (kind == 0)
        timber(0, 4, 4, 23);
    if (kind == 2)
        timber(28, 4, 4, 23);
    if (kind == 1) {
        // A diagonal brace.
        for (int k = 0; k < 18; ++k) {
            // The brace is three pixels wide and steps one right per row, from (6, 7) down to
            // columns 23-25 on row 24, shaded light to dark across its width.
            plot(img, 6 + k, 7 + k, kTimber[3]);
            plot(img, 7 + k, 7 + k, kTimber[2]);
            plot(img, 8 + k, 7 + k, kTimber[1]);
        }
    }
    // Stone footing.
    for (int y = 27; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            // Row 29 is a bed joint and vertical joints fall every 8 columns, shifted by 4 below
            // it; rows 27 and 30 are the lit tops of the two stone courses.
            const bool joint = y == 29 || ((x + (y > 29 ? 4 : 0)) % 8 == 7);
            const double level = joint ? 0.1 : (y == 27 || y == 30 ? 0.75 : 0.5);
            plot(img, x, y, rampAt(kWallStone, level + uniform(rng, -0.05, 0.05), x, y));
        }
    if (kind == 3) {
        // Shutters, frame and four panes with a glint, a box of flowers below.
        const Ramp shutter = ramp({ "#1f3a2c", "#2c5240", "#3b6a52", "#4f8468" });
        for (int y = 9; y < 21; ++y) {
            for (int x = 5; x < 9; ++x)
                plot(img, x, y, shutter[x == 5 ? 3 : (x == 8 ? 0 : 2 - (y % 3 == 0))]);
            for (int x = 23; x < 27; ++x)
                plot(img, x, y, shutter[x == 23 ? 3 : (x == 26 ? 0 : 2 - (y % 3 == 0))]);
        }
        timber(9, 8, 14, 1);
        timber(9, 8, 1, 14);
        timber(22, 8, 1, 14);
        timber(9, 21, 14, 1);
        for (int y = 9; y < 21; ++y)
            for (int x = 10; x < 22; ++x) {
                const bool bar = x == 15 || x == 16 || y == 14;
                // The mix weight falls with y, so glass is lightest at the top: row 9 gives t ≈
                // 0.86 and row 20 gives t ≈ 0.07.
                const QColor glass = mix(hex("#2a3e58"), hex("#6d8fb0"), (21 - y) / 14.0);
                plot(img, x, y, bar ? kTimber[2] : glass);
            }
        line(img, 11, 13, 13, 11, hex("#c8dcea"));
        line(img, 18, 12, 19, 11, hex("#c8dcea"));
        fillRect(img, 8, 22, 16, 3, kWood[3]);
        fillRect(img, 8, 22, 16, 1, kWood[5]);
        // Blossoms go on odd columns of row 21, alternating two colours by x % 4, each with a leaf
        // pixel to its right, just above the box.
        for (int x = 9; x < 23; x += 2) {
            plot(img, x, 21, x % 4 == 1 ? hex("#e0504a") : hex("#f0c8d8"));
            plot(img, x + 1, 21, hex("#4d7a3a"));
        }
    }
    if (kind == 4) {
        // Arched plank door with iron straps, a step in front.
        for (int y = 8; y < 27; ++y)
            for (int x = 10; x < 22; ++x) {
                const double dx = x + 0.5 - 16;
                // Above row 12 the door is trimmed to an arch, keeping pixels where dx² + 2(12 -
                // y)² ≤ 40; on row 8 this keeps only x 13-18.
                if (y < 12 && dx * dx + (12 - y) * (12 - y) * 2.0 > 40)
                    continue;
                // Planks are 3 columns wide with a dark gap column, and the leftmost column is
                // lit.
                double level = 0.5 + ((x - 10) % 3 == 2 ? -0.25 : 0) + (x == 10 ? 0.25 : 0);
                plot(img, x, y, rampAt(kWood, level + uniform(rng, -0.05, 0.05), x, y));
            }
        for (int y = 7; y < 27; ++y) {
            plot(img, 9, y, kTimber[1]);
            plot(img, 22, y, kTimber[1]);
        }
        // Straps run only from x 10 to 16, lit at their left end.
        for (int band : { 13, 22 })
            for (int x = 10; x < 17; ++x)
                plot(img, x, band, kIron[x == 10 ? 4 : 2]);
        plot(img, 19, 18, hex("#e8c060"));
        plot(img, 19, 19, hex("#9a7a30"));
        // A two-row step in front of the door, lit on top.
        fillRect(img, 9, 27, 14, 2, kWallStone[5]);
        fillRect(img, 9, 29, 14, 1, kWallStone[2]);
    }
    return img;
}

QImage well()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("well"));
    shadow(img, 17, 27, 13, 3.5, 90);
    // The stone drum: its side, then the rim seen from above, water inside.
    for (int y = 17; y < 28; ++y)
        for (int x = 5; x < 28; ++x) {
            // Only columns within 11.5 of x 16.5 are drawn, and shading falls by 0.4 from the left
            // edge to the right, so the drum's left side is lit.
            const double dx = (x + 0.5 - 16.5) / 11.5;
            if (std::fabs(dx) > 1)
                continue;
            // Stone joints fall every 4 rows, with vertical joints every 6 columns staggered by 3
            // per course.
            const bool joint = (y - 17) % 4 == 3 || ((x + ((y - 17) / 4) * 3) % 6 == 5);
            const double level = joint ? 0.08 : 0.62 - dx * 0.4 + uniform(rng, -0.05, 0.05);
            plot(img, x, y, rampAt(kWallStone, level, x, y));
        }
    // Nested ellipses are drawn from largest to smallest, each over the last: the rim top, its
    // inner face, dark water, then a lighter surface with a glint line.
    ellipse(img, 16.5, 17, 11.5, 5.5, kWallStone[5]);
    ellipse(img, 16.5, 17, 10.5, 4.6, kWallStone[4]);
    ellipse(img, 16.5, 17.5, 7.5, 3.2, hex("#0e1a24"));
    ellipse(img, 16.5, 18, 6, 2.3, hex("#1d3446"));
    line(img, 13, 18, 15, 18, hex("#5f86a2"));
    // Posts, the winch beam with its rope and bucket, and a little roof.
    for (int y = 3; y < 19; ++y) {
        plot(img, 6, y, kWood[5]);
        plot(img, 7, y, kWood[3]);
        plot(img, 26, y, kWood[4]);
        plot(img, 27, y, kWood[1]);
    }
    fillRect(img, 6, 6, 22, 2, kWood[4]);
    fillRect(img, 6, 8, 22, 1, kWood[1]);
    line(img, 17, 9, 17, 12, hex("#c8b48a"));
    fillRect(img, 15, 12, 5, 4, kWood[3]);
    fillRect(img, 15, 13, 5, 1, kIron[3]);
    plot(img, 15, 12, kWood[5]);
    const Ramp tiles = ramp({ "#4a1f1a", "#6a2a20", "#8a3826", "#a8482e", "#c25c38", "#d87a4c" });
    // The roof widens by one pixel on each side per row, from columns 4-29 on row 0 to the full
    // width on row 4, where the x < 32 bound stops it at the tile edge.
    for (int y = 0; y < 5; ++y)
        for (int x = 4 - y; x < 30 + y && x < 32; ++x)
            plot(img, x, y,
                rampAt(tiles, y == 4 ? 0.1 : 0.75 - y * 0.1 - ((x + y) % 4 == 0) * 0.2, x, y));
    // outline runs last, so it sees the roof as well; the translucent ground shadow stays below
    // its alpha thresholds and gets no outline.
    outline(img, hex("#1a1612", 220));
    return img;
}

QImage stall(const QString &name, const QColor &cloth, const QColor &clothDark)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    shadow(img, 16, 28, 14, 3, 90);
    // Posts, counter front and top.
    for (int y = 4; y < 29; ++y) {
        plot(img, 3, y, kWood[5]);
        plot(img, 4, y, kWood[2]);
        plot(img, 27, y, kWood[4]);
        plot(img, 28, y, kWood[1]);
    }
    for (int y = 20; y < 29; ++y)
        for (int x = 2; x < 30; ++x) {
            const double level = (y - 20) % 3 == 2 ? 0.15 : 0.5 + (x == 2 ? 0.3 : 0);
            plot(img, x, y, rampAt(kWood, level + uniform(rng, -0.05, 0.05), x, y));
        }
    fillRect(img, 1, 18, 30, 2, kWood[6]);
    fillRect(img, 1, 19, 30, 1, kWood[4]);
    // Wares on the counter.
    const QList<QColor> wares = { hex("#d8483c"), hex("#e8c050"), hex("#6aa048"), hex("#c07840"),
        hex("#d8483c"), hex("#8a5cc0") };
    for (int k = 0; k < 6; ++k) {
        const int x = 4 + k * 4;
        // Each slot starts at ware k and may move one along, so the generator chooses between two
        // neighbouring entries per slot.
        const QColor c = wares[(k + int(rng.bounded(2))) % wares.size()];
        fillRect(img, x, 15, 3, 3, c);
        // Each ware gets a lit top-left pixel and a darker bottom row.
        plot(img, x, 15, mix(c, Qt::white, 0.5));
        fillRect(img, x, 17, 3, 1, mix(c, Qt::black, 0.4));
    }
    // Striped awning with a scalloped edge.
    for (int y = 1; y < 12; ++y)
        for (int x = 0; x < kTile; ++x) {
            // Stripes alternate every 4 columns; rows 1-2 mix 20% towards white, rows 9-11 mix 45%
            // (shade -0.15 times 3) towards the darker stripe colour, and rows between keep the
            // base colour.
            const bool stripe = (x / 4) % 2 == 0;
            QColor c = stripe ? cloth : hex("#efe6d2");
            const double shade = (y < 3 ? 0.2 : 0) - (y > 8 ? 0.15 : 0);
            c = shade > 0 ? mix(c, Qt::white, shade)
                          : mix(c, stripe ? clothDark : hex("#b8ab92"), -shade * 3);
            plot(img, x, y, c);
        }
    for (int x = 0; x < kTile; ++x) {
        const int inScallop = x % 4;
        // Scallops hang 3 pixels in the middle two columns of each 4 and 1 pixel at the outer
        // ones, in the darker shade of the stripe above.
        const int depth = (inScallop == 1 || inScallop == 2) ? 3 : 1;
        const bool stripe = (x / 4) % 2 == 0;
        for (int k = 0; k < depth; ++k)
            plot(img, x, 12 + k, stripe ? clothDark : hex("#b8ab92"));
    }
    outline(img, hex("#1c1410", 220));
    return img;
}

QImage barrel()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("barrel"));
    shadow(img, 17, 28, 9, 2.8, 100);
    for (int y = 10; y < 29; ++y) {
        // The half-width follows a parabola, 7.7 on row 19 and about 6.6 on rows 10 and 28, giving
        // the barrel its bulge.
        const double t = (y - 19.0) / 9.5;
        const double half = 6.5 + 1.2 * (1 - t * t);
        for (int x = int(16 - half); x <= int(16 + half); ++x) {
            const double dx = (x + 0.5 - 16) / half;
            // Shading falls from the lit left to the right, and every fourth column is darker as a
            // stave joint.
            double level = 0.62 - dx * 0.45 + ((x + 1) % 4 == 0 ? -0.18 : 0);
            plot(img, x, y, rampAt(kWood, level + uniform(rng, -0.05, 0.05), x, y));
        }
    }
    // Hoops are drawn only over fully opaque body pixels, which keeps them inside the silhouette
    // and off the translucent shadow; columns left of 13 take the lighter iron.
    for (int hoop : { 13, 24 })
        for (int x = 8; x <= 24; ++x)
            if (qAlpha(img.pixel(x, hoop)) == 255) {
                plot(img, x, hoop, kIron[x < 13 ? 4 : 2]);
                plot(img, x, hoop + 1, kIron[1]);
            }
    // The top is a lit ellipse with a darker inner ellipse and a board line across it, drawn over
    // the body's upper rows.
    ellipse(img, 16, 10, 7, 2.6, kWood[6]);
    ellipse(img, 16, 10, 5.5, 1.8, kWood[4]);
    line(img, 12, 10, 20, 10, kWood[3]);
    outline(img, hex("#1a120c"));
    return img;
}

QImage crate()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("crate"));
    shadow(img, 17, 28, 12, 2.8, 100);
    const Ramp pale = ramp({ "#4e3a24", "#6a5032", "#866842", "#a08254", "#b89a68", "#ccb080" });
    // Lid rows start further right the higher they are, from x 10 on row 9 to x 6 on row 13,
    // slanting the top edge.
    for (int y = 9; y < 14; ++y)
        for (int x = 6 + (13 - y); x < 27; ++x)
            plot(img, x, y, rampAt(pale, 0.85 + uniform(rng, -0.05, 0.05), x, y));
    for (int y = 14; y < 28; ++y)
        for (int x = 5; x < 26; ++x) {
            // The frame is 2 pixels wide at the sides and top, and the planks inside have a dark
            // gap on every third row.
            const bool frame = x < 7 || x > 23 || y < 16 || y > 25;
            const bool plankGap = !frame && (y - 16) % 3 == 2;
            double level = frame ? 0.55 : (plankGap ? 0.15 : 0.45);
            plot(img, x, y, rampAt(pale, level + uniform(rng, -0.05, 0.05), x, y));
        }
    for (int k = 0; k < 18; ++k) {
        // Integer division steps the brace up 9 rows over 18 columns: k = 0 is on row 25 and k =
        // 17 reaches row 16.
        plot(img, 7 + k, 25 - k * 9 / 17, pale[4]);
        plot(img, 7 + k, 26 - k * 9 / 17, pale[1]);
    }
    for (int y = 10; y < 27; ++y)
        plot(img, 26, y, pale[0]);
    outline(img, hex("#1e150c"));
    return img;
}

QImage sacks()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("sacks"));
    shadow(img, 16, 28, 13, 2.8, 100);
    const Ramp burlap = ramp({ "#5e4a30", "#7a6240", "#98804f", "#b49c66", "#ccb680", "#e0cc98" });
    // Both blobs draw from the same generator, so the second sack's fraying depends on the draws
    // the first one made; its small negative bias darkens it.
    blob(img, 11, 20, 7, burlap, rng, 0.2, 0.0);
    blob(img, 21, 22, 6.5, burlap, rng, 0.2, -0.05);
    // Each tie is a small gathered neck over a dark band just below it.
    for (const QPoint tie : { QPoint(11, 12), QPoint(21, 15) }) {
        fillRect(img, tie.x() - 1, tie.y(), 3, 2, burlap[2]);
        plot(img, tie.x() - 2, tie.y() - 1, burlap[4]);
        plot(img, tie.x() + 1, tie.y() - 1, burlap[3]);
        fillRect(img, tie.x() - 1, tie.y() + 2, 3, 1, hex("#5a3a22"));
    }
    outline(img, hex("#2a2014"));
    return img;
}

QImage lampPost()
{
    QImage img = blankSprite();
    // The faint glow is drawn first, so everything else covers it; at alpha 45 it is too faint to
    // receive an outline and too opaque to turn into outline pixels itself.
    ellipse(img, 16, 7, 7, 6, QColor(255, 220, 120, 45));
    shadow(img, 17, 29, 5, 1.6, 90);
    for (int y = 10; y < 28; ++y) {
        plot(img, 15, y, kIron[3]);
        plot(img, 16, y, kIron[1]);
    }
    fillRect(img, 13, 27, 6, 2, kIron[2]);
    fillRect(img, 13, 27, 6, 1, kIron[4]);
    // The lantern: frame, warm glass, cap.
    fillRect(img, 13, 4, 6, 6, kIron[1]);
    fillRect(img, 14, 5, 4, 4, hex("#ffe08a"));
    plot(img, 14, 5, hex("#fff6d0"));
    fillRect(img, 15, 5, 1, 4, hex("#e0a040"));
    // A stepped cap: row 3 spans columns 13-18 in kIron[3], and rows 2 and 1 span 14-17 in
    // kIron[2].
    for (int k = 0; k < 3; ++k)
        fillRect(img, 13 - (k == 2) + k, 3 - k, 6 - 2 * k + (k == 2) * 2, 1, kIron[2 + (k == 0)]);
    fillRect(img, 14, 10, 4, 1, kIron[2]);
    QImage out = img;
    outline(out, hex("#121216", 230));
    return out;
}

QImage signpost()
{
    QImage img = blankSprite();
    shadow(img, 17, 29, 5, 1.6, 90);
    for (int y = 6; y < 29; ++y) {
        plot(img, 15, y, kWood[5]);
        plot(img, 16, y, kWood[2]);
    }
    // Boards are 5 rows high; on the pointed end tip is 1 or 2 in the last two columns, where tip
    // 1 drops the corner rows and tip 2 keeps only the middle row, forming a point.
    const auto board = [&](int y, int x0, int x1, bool right) {
        for (int yy = y; yy < y + 5; ++yy)
            for (int x = x0; x < x1; ++x) {
                const int tip = right ? x - (x1 - 3) : (x0 + 2) - x;
                if (tip > 0 && (yy == y + tip - 1 || yy == y + 5 - tip))
                    continue;
                if (tip > 1 && (yy < y + tip - 1 || yy > y + 5 - tip))
                    continue;
                plot(img, x, yy, rampAt(kWood, yy == y ? 0.9 : (yy == y + 4 ? 0.2 : 0.6), x, yy));
            }
        // Dark dots on the middle row, two columns apart, stop three columns short of each end.
        for (int x = x0 + 3; x < x1 - 3; x += 2)
            plot(img, x, y + 2, kWood[1]);
    };
    // The upper board points right and the lower one points left.
    board(8, 12, 27, true);
    board(15, 5, 20, false);
    QImage out = img;
    outline(out, hex("#1a120c"));
    return out;
}

QImage bench()
{
    QImage img = blankSprite();
    shadow(img, 16, 27, 13, 2.5, 90);
    // The back rail fills rows 12-15 and the seat rows 19-21, each lit on top and dark along its
    // bottom.
    for (int y = 12; y < 16; ++y)
        for (int x = 4; x < 28; ++x)
            plot(img, x, y, rampAt(kWood, y == 12 ? 0.9 : (y == 15 ? 0.2 : 0.55), x, y));
    for (int y = 19; y < 22; ++y)
        for (int x = 3; x < 29; ++x)
            plot(img, x, y, rampAt(kWood, y == 19 ? 0.95 : (y == 21 ? 0.2 : 0.6), x, y));
    // Short wooden uprights join back and seat, and iron legs below the seat have a lit top pixel.
    for (const int x : { 5, 25 }) {
        fillRect(img, x, 16, 2, 3, kWood[1]);
        fillRect(img, x, 22, 2, 5, kIron[2]);
        plot(img, x, 22, kIron[4]);
    }
    QImage out = img;
    outline(out, hex("#1a120c"));
    return out;
}

QImage haystack()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("haystack"));
    shadow(img, 16, 27, 14, 3.5, 100);
    const Ramp hay = ramp({ "#6e5420", "#8e6e2a", "#ae8a36", "#c8a444", "#dcbc5a", "#ecd27a" });
    // Three rough blobs share one generator, with the two small side heaps drawn last and biased a
    // little darker.
    blob(img, 16, 20, 10, hay, rng, 0.5, 0.0);
    blob(img, 10, 23, 6, hay, rng, 0.5, -0.05);
    blob(img, 22, 23, 6, hay, rng, 0.5, -0.08);
    for (int i = 0; i < 40; ++i) {
        const int x = between(rng, 6, 26), y = between(rng, 11, 27);
        // Straws are drawn only where both ends fall on fully opaque hay, so none stick out past
        // the heap before outlining; odd i slant one pixel down, and two of every three are light.
        if (qAlpha(img.pixel(x, y)) == 255 && qAlpha(img.pixel(x + 2, y + 1)) == 255)
            line(img, x, y, x + 2, y + (i % 2), i % 3 ? hay[5] : hay[1]);
    }
    outline(img, hex("#3a2a10"));
    return img;
}

// Fence pieces: rails drawn from the post in the middle towards each side
// that continues (n, e, s, w).
QImage fence(bool n, bool e, bool s, bool w)
{
    QImage img = blankSprite();
    const Ramp r = ramp({ "#3e2a1a", "#5a3e26", "#765432", "#926a40", "#ae844f" });
    if (e || w) {
        // Rails run from the post towards each side that continues: only e spans x 16-31, only w
        // spans x 0-16, both span the full width.
        for (int x = w ? 0 : 16; x < (e ? 32 : 17); ++x) {
            for (const int y : { 13, 20 }) {
                plot(img, x, y, r[4]);
                plot(img, x, y + 1, r[2]);
            }
            plot(img, x, 26, QColor(20, 20, 10, 50)); // the rails' shadow on the ground
        }
    }
    if (n || s) {
        // The vertical rail spans rows 0-19 with only n and rows 16-31 with only s; the
        // translucent column at x 17 is its shadow.
        for (int y = n ? 0 : 16; y < (s ? 32 : 20); ++y) {
            plot(img, 15, y, r[4]);
            plot(img, 16, y, r[2]);
            plot(img, 17, y, QColor(20, 20, 10, 60));
        }
    }
    // The post, lit on its left, with a cut top.
    shadow(img, 17, 25, 3.5, 1.2, 80);
    for (int y = 9; y < 25; ++y) {
        plot(img, 14, y, r[4]);
        plot(img, 15, y, r[3]);
        plot(img, 16, y, r[2]);
        plot(img, 17, y, r[1]);
    }
    fillRect(img, 14, 8, 4, 1, r[4]);
    plot(img, 15, 8, hex("#c8a070"));
    QImage out = img;
    outline(out, hex("#1e140c", 200));
    return out;
}

} // namespace

void paintTown(SpriteSheets &sheets)
{
    // Ids and grid cells follow this call order, so inserting a sprite here moves every later
    // sprite on the sheet.
    const auto add = [&](const QString &name, const QImage &img) { sheets.add(kSheet, name, img); };
    add(QStringLiteral("wall_face"), wallFace());
    add(QStringLiteral("wall_top"), wallTop());
    add(QStringLiteral("tower"), tower());
    add(QStringLiteral("gate_left"), gateLeaf(true));
    add(QStringLiteral("gate_right"), gateLeaf(false));
    add(QStringLiteral("wall_walk"), wallWalk());
    add(QStringLiteral("fence_h"), fence(false, true, false, true));
    add(QStringLiteral("fence_v"), fence(true, false, true, false));
    // fence_nw joins east and south, making it the top-left corner of an enclosure; the other
    // three corners follow the same pattern.
    add(QStringLiteral("fence_nw"), fence(false, true, true, false));
    add(QStringLiteral("fence_ne"), fence(false, false, true, true));
    add(QStringLiteral("fence_sw"), fence(true, true, false, false));
    add(QStringLiteral("fence_se"), fence(true, false, false, true));

    const RoofStyle styles[] = {
        { QStringLiteral("roof_red_"),
            ramp({ "#3e1a16", "#5e261e", "#7e3424", "#9c442c", "#b65636", "#cc7048", "#e08e62" }),
            true },
        { QStringLiteral("roof_slate_"),
            ramp({ "#1a202a", "#262e3a", "#343e4c", "#434f60", "#546274", "#6a788a", "#8694a4" }),
            false },
    };
    const char *pieces[] = { "top_left", "top", "top_right", "left", "middle", "right", "eave_left",
        "eave", "eave_right" };
    // Each style adds nine pieces with k / 3 as row and k % 3 as side, so k = 5 gives row 1, side
    // 2, the piece named right; then comes the chimney, a middle piece with the stack.
    for (const RoofStyle &style : styles) {
        for (int k = 0; k < 9; ++k)
            add(style.name + QLatin1String(pieces[k]), roof(style, k / 3, k % 3, false));
        add(style.name + QStringLiteral("chimney"), roof(style, 1, 1, true));
    }
    add(QStringLiteral("house_wall_left"), houseWall(0));
    add(QStringLiteral("house_wall"), houseWall(1));
    add(QStringLiteral("house_wall_right"), houseWall(2));
    add(QStringLiteral("house_window"), houseWall(3));
    add(QStringLiteral("house_door"), houseWall(4));

    add(QStringLiteral("well"), well());
    add(QStringLiteral("stall_red"),
        stall(QStringLiteral("stall_red"), hex("#c0392e"), hex("#7e2018")));
    add(QStringLiteral("stall_green"),
        stall(QStringLiteral("stall_green"), hex("#3e8a4e"), hex("#245a30")));
    add(QStringLiteral("barrel"), barrel());
    add(QStringLiteral("crate"), crate());
    add(QStringLiteral("sacks"), sacks());
    add(QStringLiteral("lamp_post"), lampPost());
    add(QStringLiteral("signpost"), signpost());
    add(QStringLiteral("bench"), bench());
    add(QStringLiteral("haystack"), haystack());
}
