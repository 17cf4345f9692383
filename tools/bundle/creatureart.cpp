// Characters and creatures, standing still: one idle sprite per class. People
// share one figure (big head, short body, turned a little to the right, since
// the client mirrors the sprite when a character walks left) and differ in
// clothes and gear.

#include "art.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <cmath>

using namespace pix;

namespace {

const QString kSheet = QStringLiteral("creatures.png");

const Ramp kSkin = ramp({ "#5e3626", "#8e563c", "#b87a58", "#d89c76", "#eebc96" });
const Ramp kSteel = ramp({ "#2e333e", "#4a5262", "#6a7484", "#8e98a6", "#b8c0ca", "#e4e8ee" });
const Ramp kGold = ramp({ "#5a3a10", "#8a5e18", "#b88a26", "#dcb23c", "#f2d264" });
const Ramp kLeather = ramp({ "#2a180e", "#442818", "#603a22", "#7c4e2e", "#98643c" });
const Ramp kWood = ramp({ "#3a2616", "#56391f", "#74502c", "#90683a", "#aa8048" });
const QColor kEye = hex("#1a1418");
const QColor kOutline = hex("#140f12");

// Fills a box shaded for light from the upper left.
void part(QImage &img, int x, int y, int w, int h, const Ramp &r, double base = 0.55)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            double level = base;
            if (xx == x)
                level += 0.25;
            else if (xx >= x + w - 2 && w > 3)
                level -= 0.25 + (xx == x + w - 1 ? 0.1 : 0);
            if (yy == y)
                level += 0.1;
            if (yy == y + h - 1 && h > 2)
                level -= 0.15;
            plot(img, xx, yy, rampAt(r, level, xx, yy));
        }
}

struct Outfit {
    Ramp top; // torso and sleeves
    Ramp legs;
    Ramp boots;
    Ramp hair;
    QColor belt;
    bool robe = false; // a long robe hides the legs
};

// The shared figure: legs, body, arms, head with eyes, hair on top.
void figure(QImage &img, const Outfit &o)
{
    if (!o.robe) {
        part(img, 12, 22, 3, 6, o.legs);
        part(img, 17, 22, 3, 6, o.legs, 0.45);
    }
    part(img, 11, 27, 4, 2, o.boots);
    part(img, 17, 27, 5, 2, o.boots, 0.45);
    if (o.robe) {
        for (int y = 13; y < 28; ++y) {
            const int flare = std::max(0, (y - 18) / 3);
            part(img, 11 - flare, y, 10 + 2 * flare, 1, o.top, 0.55 - (y - 13) * 0.012);
        }
        for (int x = 9; x <= 22; x += 3)
            line(img, x, 22, x, 27, o.top[1]);
    } else {
        part(img, 11, 13, 10, 9, o.top);
    }
    fillRect(img, 11, 20, 10, 1, o.belt);
    plot(img, 15, 20, mix(o.belt, Qt::white, 0.5));
    // Arms: the far one a shade darker, hands of skin.
    part(img, 9, 14, 2, 7, o.top, 0.4);
    part(img, 21, 14, 2, 7, o.top, 0.5);
    fillRect(img, 9, 21, 2, 2, kSkin[2]);
    fillRect(img, 21, 21, 2, 2, kSkin[3]);
    // Head.
    part(img, 11, 3, 10, 10, kSkin, 0.6);
    plot(img, 12, 8, kSkin[1]); // ear
    fillRect(img, 16, 7, 1, 2, kEye);
    fillRect(img, 19, 7, 1, 2, kEye);
    plot(img, 18, 10, kSkin[1]);
    if (!o.hair.isEmpty()) {
        part(img, 11, 2, 10, 3, o.hair, 0.6);
        part(img, 11, 4, 3, 5, o.hair, 0.5);
        plot(img, 14, 5, o.hair[2]);
    }
}

QImage finishFigure(QImage img)
{
    outline(img, kOutline);
    QImage out = blankSprite();
    shadow(out, 16, 29.5, 9, 2.2, 100);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(out, x, y, img.pixelColor(x, y));
    return out;
}

QImage knight()
{
    QImage img = blankSprite();
    const Ramp tabard = ramp({ "#14224a", "#1e3270", "#2a4694", "#3c5cb4", "#5276cc" });
    const Ramp cape = ramp({ "#3a0c10", "#5a141a", "#7e1e24", "#a02a2e" });
    // Cape behind the body.
    part(img, 9, 12, 14, 15, cape, 0.5);
    figure(img,
        { kSteel, kSteel, ramp({ "#1e2026", "#30333c", "#474b56", "#5e6470" }), {}, kLeather[2] });
    // Tabard over the mail, with a gold trim.
    part(img, 12, 13, 8, 8, tabard);
    fillRect(img, 12, 13, 8, 1, kGold[3]);
    fillRect(img, 15, 15, 2, 4, kGold[4]);
    fillRect(img, 14, 16, 4, 1, kGold[4]);
    // Helmet over the whole head, visor slit, plume.
    part(img, 10, 2, 12, 11, kSteel, 0.6);
    fillRect(img, 14, 7, 7, 1, kEye);
    fillRect(img, 17, 9, 1, 2, kSteel[1]);
    fillRect(img, 19, 9, 1, 2, kSteel[1]);
    for (int k = 0; k < 5; ++k)
        fillRect(img, 13 + k, 1 - (k < 3 ? 1 : 0) + k / 3, 2, 2,
            k < 2 ? hex("#e04848") : hex("#b02a2a"));
    // Shield on the near-side arm, sword raised in the other hand.
    for (int y = 13; y < 25; ++y) {
        const int half = y < 20 ? 3 : 3 - (y - 19) / 2;
        for (int x = 7 - half; x <= 7 + half; ++x)
            plot(img, x + 1, y, rampAt(tabard, 0.75 - (x - 4) * 0.06, x, y));
    }
    for (int y = 13; y < 24; ++y) {
        plot(img, 5, y, kSteel[4]);
        plot(img, 11, y, kSteel[1]);
    }
    fillRect(img, 7, 16, 2, 5, kGold[3]);
    fillRect(img, 6, 17, 4, 1, kGold[4]);
    for (int y = 4; y < 20; ++y) {
        plot(img, 24, y, kSteel[5]);
        plot(img, 25, y, kSteel[3]);
    }
    plot(img, 24, 3, kSteel[4]);
    fillRect(img, 22, 20, 5, 1, kGold[3]);
    fillRect(img, 24, 21, 2, 2, kLeather[2]);
    return finishFigure(img);
}

QImage mage()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("mage"));
    const Ramp robe = ramp({ "#1e1240", "#2e1c62", "#432a88", "#5a3aa8", "#7654c4" });
    figure(img,
        { robe, robe, ramp({ "#1a1410", "#2a2018", "#3c2e22", "#4e3e2e" }), {}, kGold[2], true });
    // Staff first so the hand closes over it.
    for (int y = 4; y < 29; ++y) {
        plot(img, 24, y, kWood[3]);
        plot(img, 25, y, kWood[1]);
    }
    ellipse(img, 24.5, 3.5, 4.5, 4.5, QColor(120, 220, 255, 70));
    const Ramp orb = ramp({ "#1a5a8a", "#2a88c0", "#50b4e8", "#a0e4ff", "#f0ffff" });
    blob(img, 24.5, 3.5, 2.6, orb, rng, 0.0, 0.15);
    fillRect(img, 22, 20, 3, 3, kSkin[3]);
    // Long white beard.
    for (int y = 9; y < 17; ++y) {
        const int w = y < 12 ? 7 : 7 - (y - 11);
        part(img, 14, y, std::max(2, w), 1, ramp({ "#9a9a9a", "#c8c8c8", "#e8e8e8", "#ffffff" }),
            0.6);
    }
    // Pointed hat with a wide brim, tip bent to the right.
    part(img, 7, 4, 18, 2, robe, 0.6);
    for (int y = -1; y < 4; ++y) {
        const int half = 2 + (y + 1);
        part(img, 16 - half + (3 - y) / 2, y, half * 2, 1, robe, 0.55);
    }
    fillRect(img, 12, 3, 9, 1, kGold[3]);
    return finishFigure(img);
}

QImage archer()
{
    QImage img = blankSprite();
    const Ramp green = ramp({ "#15301c", "#1f4428", "#2c5c36", "#3c7646", "#509058" });
    // Quiver on the back, arrows sticking up past the shoulder.
    part(img, 19, 8, 3, 8, kLeather, 0.5);
    for (int k = 0; k < 3; ++k) {
        line(img, 19 + k, 4 + k, 19 + k, 8, hex("#d8d0b8"));
        plot(img, 19 + k, 3 + k, k == 1 ? hex("#e8e8e8") : hex("#c03a30"));
    }
    figure(img,
        { green, ramp({ "#2a1e14", "#3e2c1c", "#544028", "#6a5234" }), kLeather,
            ramp({ "#3a2010", "#5a3418", "#7a4a22", "#98602e" }), kLeather[1] });
    // Hood over the head, open at the face.
    part(img, 10, 2, 11, 3, green, 0.6);
    part(img, 10, 4, 4, 8, green, 0.5);
    fillRect(img, 12, 12, 8, 2, green[2]);
    // The bow held out on the near side.
    for (double t = -1; t <= 1; t += 0.05) {
        const int x = int(std::lround(7 - (1 - t * t) * 3.5)), y = int(std::lround(17 + t * 10));
        plot(img, x, y, kWood[3]);
        plot(img, x - 1, y, kWood[1]);
    }
    line(img, 7, 7, 7, 27, hex("#e8e0c8"));
    fillRect(img, 6, 16, 3, 3, kSkin[2]);
    return finishFigure(img);
}

QImage rogue()
{
    QImage img = blankSprite();
    const Ramp cloak = ramp({ "#141218", "#221e2a", "#322c3e", "#443c54", "#585070" });
    const Ramp scarf = ramp({ "#3a0e12", "#5a161c", "#7a2028", "#982c34" });
    // A cloak falling behind the body.
    part(img, 9, 11, 14, 17, cloak, 0.35);
    figure(img,
        { cloak, ramp({ "#1a1a1e", "#26262c", "#34343c", "#44444e" }), kLeather, {}, kLeather[3] });
    // Deep hood shading the face; only the eyes catch the light.
    part(img, 10, 2, 12, 4, cloak, 0.5);
    part(img, 10, 5, 3, 8, cloak, 0.45);
    fillRect(img, 13, 5, 8, 3, kSkin[1]);
    fillRect(img, 16, 7, 1, 1, hex("#f0e8c0"));
    fillRect(img, 19, 7, 1, 1, hex("#f0e8c0"));
    part(img, 13, 9, 8, 4, scarf, 0.55);
    // Belt pouch, and a dagger held low in the near hand.
    fillRect(img, 12, 19, 3, 3, kLeather[3]);
    plot(img, 12, 19, kLeather[4]);
    for (int k = 0; k < 6; ++k) {
        plot(img, 23 + k / 2, 20 + k, kSteel[5]);
        plot(img, 24 + k / 2, 20 + k, kSteel[2]);
    }
    fillRect(img, 21, 19, 3, 1, kGold[2]);
    return finishFigure(img);
}

QImage villager()
{
    QImage img = blankSprite();
    const Ramp tunic = ramp({ "#3a2a14", "#56401e", "#72582a", "#8e7038", "#a88848" });
    const Ramp straw = ramp({ "#6a5220", "#94762e", "#bc9c40", "#dcbe5a", "#f0d87a" });
    figure(img,
        { tunic, ramp({ "#24303c", "#34465a", "#466076", "#5a7890" }), kLeather,
            ramp({ "#2a1a10", "#442a18", "#5e3c22", "#784e2c" }), kLeather[1] });
    // An apron, and a straw hat with a wide brim.
    part(img, 13, 15, 6, 7, ramp({ "#8a8270", "#b0a890", "#d0c8b0", "#e8e2d0" }), 0.55);
    part(img, 7, 3, 18, 2, straw, 0.6);
    part(img, 11, 0, 10, 3, straw, 0.6);
    fillRect(img, 11, 2, 10, 1, hex("#9a3a2a"));
    return finishFigure(img);
}

QImage merchant()
{
    QImage img = blankSprite();
    const Ramp robe = ramp({ "#3a0c10", "#5e1418", "#8a2024", "#ae3030", "#c84a44" });
    const Ramp cap = ramp({ "#0c2a24", "#164036", "#225a4a", "#32765e" });
    figure(img,
        { robe, robe, kLeather, ramp({ "#1a1410", "#2c221a", "#3e3226", "#52442e" }), kGold[3],
            true });
    // Gold trim down the front, a fat purse, a cap with a feather.
    fillRect(img, 16, 13, 1, 15, kGold[3]);
    fillRect(img, 17, 13, 1, 15, kGold[1]);
    part(img, 19, 21, 4, 4, kLeather, 0.6);
    plot(img, 20, 21, kGold[4]);
    part(img, 10, 1, 12, 4, cap, 0.6);
    fillRect(img, 10, 4, 12, 1, kGold[2]);
    line(img, 20, 1, 25, -2, hex("#e8e0d0"));
    line(img, 20, 2, 25, 0, hex("#b8b0a0"));
    // A trimmed beard.
    fillRect(img, 15, 10, 6, 3, hex("#3e3226"));
    fillRect(img, 16, 11, 3, 1, kSkin[2]);
    return finishFigure(img);
}

QImage guard()
{
    QImage img = blankSprite();
    const Ramp tabard = ramp({ "#4a0e0e", "#701818", "#962424", "#b83434", "#d04c44" });
    // Spear behind the near hand.
    for (int y = 3; y < 29; ++y) {
        plot(img, 24, y, kWood[3]);
        plot(img, 25, y, kWood[1]);
    }
    for (int k = 0; k < 4; ++k)
        fillRect(img, 24 - k / 2, k, 2 + (k / 2) * 2 - (k == 0), 1, kSteel[4 - k / 2]);
    figure(img,
        { kSteel, ramp({ "#2a2a30", "#3a3a44", "#4c4c58", "#60606e" }),
            ramp({ "#1e1a16", "#302820", "#443a2e", "#584c3c" }), {}, kLeather[2] });
    // Chain mail texture on the sleeves, a red tabard with a gold tower.
    for (int y = 14; y < 21; y += 2)
        for (const int x : { 9, 10, 21, 22 })
            plot(img, x, y, kSteel[1]);
    part(img, 12, 13, 8, 9, tabard);
    fillRect(img, 15, 15, 3, 4, kGold[3]);
    fillRect(img, 14, 15, 1, 1, kGold[3]);
    fillRect(img, 18, 15, 1, 1, kGold[3]);
    // Kettle helmet: a round cap with a wide brim.
    part(img, 11, 1, 10, 4, kSteel, 0.65);
    part(img, 8, 5, 16, 1, kSteel, 0.5);
    fillRect(img, 22, 21, 3, 2, kSkin[3]);
    return finishFigure(img);
}

QImage wolf()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("wolf"));
    const Ramp fur = ramp({ "#26262c", "#3c3c44", "#55555e", "#70707a", "#8e8e98", "#b0b0b8" });
    const Ramp belly = ramp({ "#7a7874", "#9a9890", "#bab6ac", "#d4d0c4" });
    // Tail, far legs, body, near legs, head: back to front.
    for (int k = 0; k < 7; ++k)
        ellipse(img, 5 + k * 0.6, 15 + k * 0.9, 2.2, 1.8, fur[2 + (k < 2)]);
    part(img, 9, 22, 3, 6, fur, 0.3);
    part(img, 20, 22, 3, 6, fur, 0.3);
    for (int y = 14; y < 24; ++y)
        for (int x = 6; x < 26; ++x) {
            const double dx = (x + 0.5 - 16) / 10, dy = (y + 0.5 - 18.5) / 5;
            if (dx * dx + dy * dy > 1)
                continue;
            const double level = 0.65 - dy * 0.35 - dx * 0.1 + uniform(rng, -0.08, 0.08);
            plot(img, x, y, y > 20 ? rampAt(belly, level, x, y) : rampAt(fur, level, x, y));
        }
    // Ruff of darker fur along the back.
    for (int x = 9; x < 22; x += 2)
        plot(img, x, 13 + (x % 4 == 1), fur[1]);
    part(img, 11, 22, 3, 7, fur, 0.55);
    part(img, 22, 22, 3, 7, fur, 0.55);
    fillRect(img, 11, 28, 3, 1, fur[0]);
    fillRect(img, 22, 28, 3, 1, fur[0]);
    // Head with ears up, snout to the right.
    blob(img, 24, 12, 5, fur, rng, 0.2, 0.05);
    part(img, 26, 12, 5, 4, fur, 0.6);
    fillRect(img, 26, 15, 5, 1, belly[2]);
    plot(img, 30, 12, kEye);
    for (int k = 0; k < 3; ++k) {
        fillRect(img, 21 + k, 5 + k, 1, 3 - k, fur[3]);
        fillRect(img, 24 + k, 5 + k, 1, 3 - k, fur[2]);
    }
    plot(img, 26, 10, hex("#e8c040"));
    plot(img, 25, 10, kEye);
    QImage out = img;
    outline(out, kOutline);
    QImage finished = blankSprite();
    shadow(finished, 17, 28.5, 12, 2.2, 100);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(finished, x, y, out.pixelColor(x, y));
    return finished;
}

} // namespace

void paintCreatures(SpriteSheets &sheets)
{
    const auto add = [&](const char *name, const QImage &img) {
        sheets.add(kSheet, QString::fromLatin1(name), img);
    };
    add("knight", knight());
    add("mage", mage());
    add("archer", archer());
    add("rogue", rogue());
    add("villager", villager());
    add("merchant", merchant());
    add("guard", guard());
    add("wolf", wolf());
}
