// Loose items lying on the ground: smaller than a cell, outlined so they read
// against any ground, each on a soft shadow.

#include "art.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <cmath>

using namespace pix;

namespace {

// Every sprite drawn here goes onto this one sheet, under the name paintItems gives it.
const QString kSheet = QStringLiteral("items.png");

// kSteel and kGold have six steps, so index 5 is their brightest shade, used for glints such as
// the sword's edge, the pommel and the chest lock.
const Ramp kSteel = ramp({ "#3a3f4a", "#566070", "#76808e", "#9aa3ae", "#c4cad2", "#eef1f4" });
const Ramp kGold = ramp({ "#5a3a10", "#8a5e18", "#b88a26", "#dcb23c", "#f2d264", "#fff0a8" });
const Ramp kLeather = ramp({ "#2e1a10", "#4a2c1a", "#663e24", "#825230", "#9e683e" });
const Ramp kWoodLight = ramp({ "#4a3020", "#6a4428", "#8a5a32", "#a8723e", "#c48c50" });
const QColor kOutline = hex("#17110d");

// The item parameter is a by-value copy, and it is outlined first. A shadow ellipse at (cx, cy)
// with radii rx and ry goes onto a fresh sprite, then every item pixel is plotted over it. The
// shadow comes first so the item covers it, and the outline is drawn before the copy so it lands
// on the shadow too.
QImage onShadow(QImage item, double cx, double cy, double rx, double ry)
{
    outline(item, kOutline);
    QImage out = blankSprite();
    shadow(out, cx, cy, rx, ry, 80);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(out, x, y, item.pixelColor(x, y));
    return out;
}

// A thick diagonal stroke from (x0, y0) to (x1, y1), lit on its upper side.
void bar(QImage &img, double x0, double y0, double x1, double y1, const Ramp &r, int width = 2)
{
    // About two samples per pixel of length keep the stroke free of gaps: from (8, 17) to (14,
    // 23), len is 8.49, steps is 17 + 1 = 18, and k runs from 0 to 18.
    const double len = std::hypot(x1 - x0, y1 - y0);
    const int steps = int(len * 2) + 1;
    for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps;
        const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        for (int w = 0; w < width; ++w) {
            // w % 2 steps right and w / 2 steps down. Width 2 gives the lit pixel in the
            // second-brightest step, with a dark r[1] pixel to its right; widths 3 and 4 add dark
            // pixels on the row below.
            const int px = int(std::lround(x)) + (w % 2), py = int(std::lround(y)) + (w / 2);
            plot(img, px, py, w == 0 ? r[r.size() - 2] : r[1]);
        }
    }
}

QImage sword()
{
    // The blade takes fifteen steps up and right, from (12, 19) to (26, 5). Each step lays an edge
    // pixel above, the blade pixel, and darker pixels to the right and below; the tip pixel at
    // (27, 4) closes it.
    QImage img = blankSprite();
    // Blade from the guard up to the point, with a bright edge line.
    for (int k = 0; k < 15; ++k) {
        const int x = 12 + k, y = 19 - k;
        plot(img, x, y, kSteel[4]);
        plot(img, x + 1, y, kSteel[3]);
        plot(img, x + 1, y + 1, kSteel[2]);
        plot(img, x, y - 1, kSteel[5]);
    }
    plot(img, 27, 4, kSteel[5]);
    // Crossguard, grip and pommel.
    bar(img, 8, 17, 14, 23, kGold, 2);
    // The grip runs down-left from the guard, from (10, 21) to (6, 25), with odd steps lighter to
    // suggest a wrap; the pommel sits just past its end.
    for (int k = 0; k < 5; ++k) {
        plot(img, 10 - k, 21 + k, k % 2 ? kLeather[3] : kLeather[1]);
        plot(img, 11 - k, 21 + k, kLeather[2]);
    }
    fillRect(img, 4, 26, 3, 3, kGold[3]);
    plot(img, 4, 26, kGold[5]);
    plot(img, 6, 28, kGold[1]);
    return onShadow(img, 16, 27, 11, 2.5);
}

QImage shield()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("shield"));
    // A round shield: planks, an iron rim and a boss.
    const Ramp face = ramp({ "#1e2e5a", "#2a3f78", "#3a5496", "#4e6cb0", "#6a88c8" });
    for (int y = 5; y < 28; ++y)
        for (int x = 5; x < 28; ++x) {
            // Pixel centres are scaled by the radius 11, so d <= 1 is inside the disc. Since d is
            // squared, the rim band 0.78 < d <= 1 is the outer 12 percent of the radius, about 1.3
            // pixels.
            const double dx = (x + 0.5 - 16.5) / 11, dy = (y + 0.5 - 16.5) / 11;
            const double d = dx * dx + dy * dy;
            if (d > 1)
                continue;
            // The face is brighter towards the upper left. Every column with (x + 1) % 5 == 0,
            // that is 4, 9, 14, 19 and 24, is darkened as a plank seam.
            const double lit = 0.55 - dx * 0.3 - dy * 0.3;
            if (d > 0.78)
                plot(img, x, y, rampAt(kSteel, lit + 0.1, x, y));
            else
                plot(img, x, y,
                    rampAt(face, lit + ((x + 1) % 5 == 0 ? -0.2 : 0) + uniform(rng, -0.05, 0.05), x,
                        y));
        }
    // A gold cross on the face.
    fillRect(img, 15, 8, 3, 17, kGold[3]);
    fillRect(img, 8, 15, 17, 3, kGold[3]);
    // One-pixel highlights run along the top and left edges of the cross arms, then the boss is
    // drawn last over the crossing.
    fillRect(img, 15, 8, 1, 17, kGold[4]);
    fillRect(img, 8, 15, 17, 1, kGold[4]);
    blob(img, 16.5, 16.5, 3, kSteel, rng, 0.0, 0.1);
    return onShadow(img, 17, 27, 10, 2.5);
}

QImage bow()
{
    QImage img = blankSprite();
    // A recurve bow lying diagonally, string drawn straight.
    for (double t = -1; t <= 1; t += 0.02) {
        // t runs from -1 to 1, and the straight part 16 + 11t, 16 - 11t goes from (5, 27) to (27,
        // 5), the same ends as the string. The (1 - t*t) * 4.5 term pushes the middle up to 4.5
        // pixels down and right, to (20.5, 20.5) at t = 0, next to the leather grip at (19, 19).
        const double x = 16 + t * 11 + (1 - t * t) * 4.5;
        const double y = 16 - t * 11 + (1 - t * t) * 4.5;
        const int px = int(std::lround(x)), py = int(std::lround(y));
        plot(img, px, py, kWoodLight[3]);
        plot(img, px + 1, py, kWoodLight[1]);
        plot(img, px, py - 1, kWoodLight[4]);
    }
    line(img, 5, 27, 27, 5, hex("#e8e0c8"));
    fillRect(img, 19, 19, 3, 3, kLeather[3]);
    return onShadow(img, 17, 27, 10, 2.2);
}

QImage staff()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("staff"));
    // The shaft comes first, then a translucent glow, then the crystal over the glow's centre,
    // then a gold collar joining the shaft top to the crystal.
    bar(img, 6, 27, 22, 11, kWoodLight, 2);
    // The crystal at its head, glowing.
    ellipse(img, 24, 8, 6, 6, QColor(120, 200, 255, 60));
    const Ramp crystal = ramp({ "#1a4a7a", "#2a6aa8", "#3e8ed0", "#6ab4ec", "#b0e0ff", "#f0faff" });
    blob(img, 24, 8, 3.6, crystal, rng, 0.0, 0.1);
    plot(img, 23, 7, crystal[5]);
    line(img, 20, 12, 22, 10, kGold[3]);
    return onShadow(img, 15, 27, 10, 2.2);
}

// Each potion uses the same flask; only the liquid ramp changes, and its last step becomes the
// surface line.
QImage potion(const Ramp &liquid)
{
    QImage img = blankSprite();
    const Ramp glass = ramp({ "#5a6a70", "#8aa0a8", "#c0d4da", "#eef8fa" });
    // Round flask: glass body filled two thirds, neck, cork.
    for (int y = 11; y < 27; ++y)
        for (int x = 8; x < 25; ++x) {
            // The body is a disc of radius 8 around (16.5, 19). Rows from 16 down hold liquid; the
            // rows above are glass at alpha 150.
            const double dx = (x + 0.5 - 16.5) / 8, dy = (y + 0.5 - 19) / 8;
            if (dx * dx + dy * dy > 1)
                continue;
            const double lit = 0.55 - dx * 0.35 - dy * 0.25;
            if (y >= 16)
                plot(img, x, y, rampAt(liquid, lit, x, y));
            else
                plot(img, x, y, withAlpha(rampAt(glass, lit, x, y), 150));
        }
    // Row 16 of the disc spans columns 9 to 23 (dy = -0.3125, so |dx| <= 0.95). The alpha test
    // keeps the surface line to pixels that already hold colour.
    for (int x = 9; x < 24; ++x)
        if (qAlpha(img.pixel(x, 16)) > 0)
            plot(img, x, 16, liquid[liquid.size() - 1]);
    // The neck is drawn at alpha 170 with a bright left edge, and the cork sits on top. The three
    // single pixels below are a glint on the upper left of the body.
    fillRect(img, 14, 6, 5, 5, withAlpha(glass[2], 170));
    fillRect(img, 14, 6, 1, 5, glass[3]);
    fillRect(img, 13, 3, 7, 3, kWoodLight[3]);
    fillRect(img, 13, 3, 7, 1, kWoodLight[4]);
    plot(img, 11, 14, glass[3]);
    plot(img, 11, 15, glass[3]);
    plot(img, 12, 13, glass[3]);
    return onShadow(img, 16.5, 27, 8, 2.2);
}

QImage coins()
{
    QImage img = blankSprite();
    // Coins are drawn in list order, so later ones cover earlier ones. Each is a darker rim one
    // pixel lower, then the face, a highlight shifted up-left and a single glint pixel.
    const QList<QPointF> stack = { { 12, 22 }, { 20, 23 }, { 16, 20 }, { 14, 17 }, { 19, 17 },
        { 16.5, 14 }, { 9, 25 }, { 24, 25 } };
    for (const QPointF &c : stack) {
        ellipse(img, c.x(), c.y() + 1, 3.6, 2, kGold[1]);
        ellipse(img, c.x(), c.y(), 3.6, 2, kGold[3]);
        ellipse(img, c.x() - 0.5, c.y() - 0.3, 2.2, 1.1, kGold[4]);
        plot(img, int(c.x()) - 2, int(c.y()) - 1, kGold[5]);
    }
    return onShadow(img, 16.5, 26, 11, 2.5);
}

QImage key()
{
    QImage img = blankSprite();
    // Bow ring, shaft and bit.
    for (int y = 6; y < 17; ++y)
        for (int x = 5; x < 16; ++x) {
            // Only pixels between 2.6 and 5 from (10.5, 11.5) are painted, leaving a hole in the
            // ring.
            const double d = std::hypot(x + 0.5 - 10.5, y + 0.5 - 11.5);
            if (d <= 5 && d >= 2.6)
                plot(img, x, y, rampAt(kGold, 0.7 - (x - 5) * 0.04 - (y - 6) * 0.04, x, y));
        }
    for (int k = 0; k < 13; ++k) {
        // The shaft drops 7 rows over 13 columns by integer division: at k = 12, 84 / 13 = 6, so
        // it ends at (26, 20) and (26, 21).
        plot(img, 14 + k, 14 + k * 7 / 13, kGold[4]);
        plot(img, 14 + k, 15 + k * 7 / 13, kGold[2]);
    }
    // Two teeth hang below the far end of the shaft.
    fillRect(img, 22, 21, 2, 4, kGold[3]);
    fillRect(img, 25, 22, 2, 4, kGold[3]);
    plot(img, 22, 24, kGold[1]);
    return onShadow(img, 16, 26, 10, 2.2);
}

QImage apple()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("apple"));
    const Ramp red = ramp({ "#5a1010", "#8a1e1a", "#b83028", "#d84a38", "#ee7a5a", "#ffc0a0" });
    blob(img, 16, 19, 7, red, rng, 0.0, 0.05);
    // A stem of three pixels leans right from the top of the fruit to a leaf at (18, 9).
    plot(img, 16, 12, hex("#3a2818"));
    plot(img, 16, 11, hex("#3a2818"));
    plot(img, 17, 10, hex("#3a2818"));
    fillRect(img, 18, 9, 3, 2, hex("#4e8a3a"));
    plot(img, 18, 9, hex("#7ab85a"));
    return onShadow(img, 16.5, 26.5, 7, 2);
}

QImage bread()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("bread"));
    const Ramp crust = ramp({ "#5a3010", "#86501c", "#b07430", "#cc9448", "#e2b468", "#f2d296" });
    for (int y = 13; y < 26; ++y)
        for (int x = 5; x < 28; ++x) {
            // The loaf is an ellipse 11.5 wide and 6.5 high around (16.5, 19.5). dy weighs more
            // than dx, so the top of the loaf is the brightest.
            const double dx = (x + 0.5 - 16.5) / 11.5, dy = (y + 0.5 - 19.5) / 6.5;
            if (dx * dx + dy * dy > 1)
                continue;
            plot(img, x, y,
                rampAt(crust, 0.6 - dx * 0.2 - dy * 0.45 + uniform(rng, -0.05, 0.05), x, y));
        }
    // Scored top.
    for (int s = 0; s < 3; ++s) {
        // Three slashes at x = 10, 16 and 22, each a dark cut with a bright line one row below.
        const int x = 10 + s * 6;
        line(img, x, 17, x + 3, 15, crust[1]);
        line(img, x, 18, x + 3, 16, crust[5]);
    }
    return onShadow(img, 16.5, 26, 11, 2.2);
}

QImage scroll()
{
    QImage img = blankSprite();
    const Ramp paper = ramp({ "#8a7450", "#b49c70", "#d4c094", "#ece0bc", "#fbf4dc" });
    // The top row is at level 0.95, then each row is 0.04 darker going down.
    for (int y = 12; y < 22; ++y)
        for (int x = 7; x < 25; ++x)
            plot(img, x, y, rampAt(paper, y == 12 ? 0.95 : 0.7 - (y - 12) * 0.04, x, y));
    // The rolled ends stand one row taller than the sheet on each side and are brighter in their
    // top three rows.
    for (int y = 11; y < 23; ++y) {
        plot(img, 6, y, paper[y < 14 ? 4 : 2]);
        plot(img, 25, y, paper[y < 14 ? 3 : 1]);
        plot(img, 5, y, paper[1]);
        plot(img, 26, y, paper[0]);
    }
    // There are three text rows, at y 14, 16 and 18. After each x divisible by 4 the step is 2,
    // which leaves gaps at 13, 17 and 21, and the last row stops at 16.
    for (int l = 0; l < 3; ++l)
        for (int x = 9; x < 22 - (l == 2) * 5; x += 1 + (x % 4 == 0))
            plot(img, x, 14 + l * 2, hex("#6a5a48"));
    ellipse(img, 16, 22, 2.5, 2.2, hex("#b02020"));
    plot(img, 15, 21, hex("#e06050"));
    return onShadow(img, 16, 25.5, 11, 2);
}

QImage chest()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("chest"));
    const Ramp wood = ramp({ "#3a2010", "#56301a", "#724226", "#8e5632", "#a86a40", "#c08250" });
    // Domed lid over a box, iron bands and a gold lock.
    for (int y = 8; y < 28; ++y)
        for (int x = 4; x < 28; ++x) {
            // Above row 14 only a half-ellipse 12.5 wide and 6.5 high is kept, so the lid domes;
            // the threshold of 1.05 instead of 1 widens it slightly.
            if (y < 14) {
                const double dy = (14 - y) / 6.5, dx = (x + 0.5 - 16) / 12.5;
                if (dx * dx + dy * dy > 1.05)
                    continue;
            }
            double level = y < 14 ? 0.75 - (14 - y) * 0.02 : 0.5;
            // Row 14 is a dark seam and row 15 a bright lip between lid and box. Below that, rows
            // 19, 23 and 27 darken as plank joints, and the outer columns take the light and
            // shade.
            if (y == 14 || y == 15)
                level = y == 14 ? 0.1 : 0.85;
            if ((y - 16) % 4 == 3 && y > 15)
                level -= 0.25;
            if (x == 4)
                level += 0.15;
            if (x >= 26)
                level -= 0.25;
            plot(img, x, y, rampAt(wood, level + uniform(rng, -0.04, 0.04), x, y));
        }
    for (const int x : { 7, 24 })
        for (int y = 8; y < 28; ++y)
            if (qAlpha(img.pixel(x, y)) == 255) {
                plot(img, x, y, kSteel[2]);
                plot(img, x + 1, y, kSteel[1]);
            }
    // The lock straddles the seam at rows 14 and 15, with a dark keyhole.
    fillRect(img, 14, 13, 5, 6, kGold[3]);
    fillRect(img, 14, 13, 5, 1, kGold[5]);
    fillRect(img, 16, 15, 1, 2, hex("#2a1a08"));
    return onShadow(img, 16, 28, 13, 2.5);
}

} // namespace

// Each sprite is stored on items.png under the name given here.
void paintItems(SpriteSheets &sheets)
{
    const auto add = [&](const char *name, const QImage &img) {
        sheets.add(kSheet, QString::fromLatin1(name), img);
    };
    add("sword", sword());
    add("shield", shield());
    add("bow", bow());
    add("staff", staff());
    // The two potions share one drawing and differ only in their five-step liquid ramp.
    add("potion_red", potion(ramp({ "#4a0a10", "#7a1420", "#a82030", "#d03a44", "#f06a6a" })));
    add("potion_blue", potion(ramp({ "#0a1a4a", "#142c7a", "#2044a8", "#3a66d0", "#6a9af0" })));
    add("coins", coins());
    add("key", key());
    add("apple", apple());
    add("bread", bread());
    add("scroll", scroll());
    add("chest", chest());
}
