// Ground textures and the edges laid over them. Every texture repeats every
// 32 pixels, so a field of one ground shows no seams; the edges sample the
// texture of the neighbouring ground at the same pixel, so they continue it.

#include "art.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <cmath>

using namespace pix;

namespace {

const QString kSheet = QStringLiteral("terrain.png");

QImage grassTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("grass"));
    const TileNoise coarse(rng, 4), fine(rng, 8), micro(rng, 16);
    const Ramp r
        = ramp({ "#3c5d33", "#47693c", "#527544", "#5b7f4b", "#668a52", "#77995c", "#8aab68" });
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const double n = 0.5 * coarse.at(x, y) + 0.3 * fine.at(x, y) + 0.2 * micro.at(x, y);
            plot(img, x, y, rampAt(r, 0.12 + n * 0.62 + uniform(rng, -0.07, 0.07), x, y));
        }
    }
    // Blades: short upright strokes, lit tips over darker roots.
    for (int i = 0; i < 56; ++i) {
        const int x = between(rng, 0, 31), y = between(rng, 0, 31);
        const int len = between(rng, 2, 4);
        const int lean = between(rng, -1, 1);
        const bool light = rng.bounded(10) < 6;
        for (int k = 0; k < len; ++k) {
            const QColor c = light ? (k == len - 1 ? r[6] : r[5]) : r[1];
            plotWrap(img, x + (k == len - 1 ? lean : 0), y - k, c);
        }
        if (light)
            plotWrap(img, x, y + 1, r[1]);
    }
    for (int i = 0; i < 5; ++i)
        plotWrap(img, between(rng, 0, 31), between(rng, 0, 31), hex("#a3b56a"));
    return img;
}

QImage waterTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("water"));
    const TileNoise coarse(rng, 4), fine(rng, 8);
    const Ramp r
        = ramp({ "#2b4764", "#335272", "#3c5e80", "#466a8b", "#527796", "#6a8eaa", "#9dbdd0" });
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            // Stretched sideways, like light on a gently moving surface.
            const double n = 0.6 * coarse.at(x, y * 2) + 0.4 * fine.at(x * 0.5, y * 2);
            plot(img, x, y, rampAt(r, 0.18 + n * 0.5 + uniform(rng, -0.04, 0.04), x, y));
        }
    }
    for (int i = 0; i < 9; ++i) {
        const int x = between(rng, 0, 31), y = between(rng, 0, 31);
        const int len = between(rng, 3, 6);
        for (int k = 0; k < len; ++k) {
            plotWrap(img, x + k, y, k == 0 || k == len - 1 ? r[5] : r[6]);
            plotWrap(img, x + k, y + 1, r[1]);
        }
    }
    return img;
}

// Loose ground (dirt, sand): two layers of noise over a colour ramp, with a
// little per-pixel grain.
void fillMottled(
    QImage &img, QRandomGenerator &rng, const Ramp &r, double base, double spread, double grain)
{
    const TileNoise coarse(rng, 4), fine(rng, 16);
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const double n = 0.6 * coarse.at(x, y) + 0.4 * fine.at(x, y);
            plot(img, x, y, rampAt(r, base + n * spread + uniform(rng, -grain, grain), x, y));
        }
    }
}

QImage dirtTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("dirt"));
    const Ramp r
        = ramp({ "#5a412c", "#6a4e35", "#7a5c3f", "#8a6a4a", "#987858", "#a98a66", "#bc9e78" });
    fillMottled(img, rng, r, 0.2, 0.55, 0.08);
    // Pebbles pressed into the dirt: lit top left, shadow below.
    for (int i = 0; i < 9; ++i) {
        const int x = between(rng, 0, 31), y = between(rng, 0, 31);
        const bool big = rng.bounded(3) == 0;
        plotWrap(img, x, y, r[6]);
        plotWrap(img, x + 1, y, r[5]);
        if (big) {
            plotWrap(img, x, y + 1, r[5]);
            plotWrap(img, x + 1, y + 1, r[4]);
        }
        plotWrap(img, x, y + (big ? 2 : 1), r[1]);
        plotWrap(img, x + 1, y + (big ? 2 : 1), r[1]);
    }
    for (int i = 0; i < 18; ++i)
        plotWrap(img, between(rng, 0, 31), between(rng, 0, 31), r[0]);
    return img;
}

QImage sandTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("sand"));
    const Ramp r
        = ramp({ "#a48858", "#b39766", "#c1a573", "#cdb280", "#d7bd8d", "#e2cb9e", "#ecd9b2" });
    fillMottled(img, rng, r, 0.35, 0.4, 0.06);
    // Wind ripples: faint wavy lines with a lit crest.
    for (int i = 0; i < 4; ++i) {
        const int y0 = between(rng, 0, 31), x0 = between(rng, 0, 31);
        const int len = between(rng, 8, 14);
        const double phase = uniform(rng, 0, 6.28);
        for (int k = 0; k < len; ++k) {
            const int y = y0 + int(std::lround(1.2 * std::sin(k / 3.0 + phase)));
            plotWrap(img, x0 + k, y, r[2]);
            plotWrap(img, x0 + k, y - 1, r[5]);
        }
    }
    for (int i = 0; i < 20; ++i)
        plotWrap(img, between(rng, 0, 31), between(rng, 0, 31), rng.bounded(2) ? r[0] : r[6]);
    return img;
}

QImage cobblesTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("cobbles"));
    const TileNoise fine(rng, 16);
    const Ramp r
        = ramp({ "#4c4a46", "#5c5954", "#6c6862", "#7c7770", "#8c867d", "#9d968b", "#b1a99c" });
    img.fill(hex("#3b3833"));
    // Four courses of 8 pixels; stone widths in each course add up to 32 and
    // the course starts at a random offset, wrapping around the tile.
    for (int row = 0; row < 4; ++row) {
        const int offset = between(rng, 0, 31);
        int x = 0;
        while (x < 32) {
            int w = between(rng, 7, 11);
            if (32 - (x + w) < 6)
                w = 32 - x;
            const double base = uniform(rng, 0.35, 0.62);
            for (int yy = 1; yy < 8; ++yy) {
                for (int xx = 1; xx < w; ++xx) {
                    const bool corner = (xx == 1 || xx == w - 1) && (yy == 1 || yy == 7);
                    if (corner)
                        continue;
                    double level = base + (fine.at(x + xx, row * 8 + yy) - 0.5) * 0.25;
                    if (yy == 1)
                        level += 0.25;
                    else if (xx == 1)
                        level += 0.12;
                    if (yy == 7)
                        level -= 0.3;
                    else if (xx == w - 1)
                        level -= 0.18;
                    const int px = x + xx + offset, py = row * 8 + yy;
                    plotWrap(img, px, py, rampAt(r, level + uniform(rng, -0.05, 0.05), px, py));
                }
            }
            x += w;
        }
    }
    return img;
}

QImage farmlandTexture()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("farmland"));
    const TileNoise fine(rng, 16);
    const Ramp r = ramp({ "#3e2b1d", "#4c3524", "#5b402c", "#6a4c35", "#7a593f", "#8c6a4c" });
    // Furrows across the field: a lit ridge, then the shaded trough.
    for (int y = 0; y < kTile; ++y) {
        const int phase = y % 8;
        const double ridge = phase < 2 ? 0.8 : phase < 4 ? 0.6 : phase < 6 ? 0.35 : 0.15;
        for (int x = 0; x < kTile; ++x) {
            const double level = ridge + (fine.at(x, y) - 0.5) * 0.35 + uniform(rng, -0.06, 0.06);
            plot(img, x, y, rampAt(r, level, x, y));
        }
    }
    for (int i = 0; i < 10; ++i)
        plotWrap(img, between(rng, 0, 31), between(rng, 0, 3) * 8 + 1, r[5]);
    return img;
}

// Planks across the direction of travel, between two beams with posts.
QImage bridgeEastWest()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("bridge"));
    const Ramp wood
        = ramp({ "#3f2a1b", "#523723", "#64452d", "#775437", "#8a6442", "#9d754e", "#b2885c" });
    for (int plank = 0; plank < 8; ++plank) {
        const double base = uniform(rng, 0.4, 0.65);
        const int sag = between(rng, 0, 1);
        for (int y = 0; y < kTile; ++y) {
            for (int xx = 0; xx < 4; ++xx) {
                const int x = plank * 4 + xx;
                double level = base;
                if (xx == 0)
                    level += 0.2;
                if (xx == 3)
                    level = 0.05;
                if ((y + plank * 7) % 11 == 0 && xx == 1)
                    level -= 0.2; // grain
                plot(img, x, y + sag, rampAt(wood, level + uniform(rng, -0.05, 0.05), x, y));
            }
        }
        plot(img, plank * 4 + 1, 6, wood[0]);
        plot(img, plank * 4 + 1, 25, wood[0]);
    }
    // Beams along both sides, the near one casting a shadow on the planks.
    for (int x = 0; x < kTile; ++x) {
        plot(img, x, 0, wood[5]);
        plot(img, x, 1, wood[4]);
        plot(img, x, 2, wood[2]);
        plot(img, x, 3, QColor(0, 0, 0, 70));
        plot(img, x, 28, wood[6]);
        plot(img, x, 29, wood[4]);
        plot(img, x, 30, wood[3]);
        plot(img, x, 31, wood[0]);
    }
    for (int post : { 2, 18 }) {
        fillRect(img, post, 0, 3, 3, wood[3]);
        fillRect(img, post, 27, 3, 5, wood[2]);
        plot(img, post, 27, wood[6]);
    }
    return img;
}

QImage transposed(const QImage &src)
{
    QImage out = blankSprite();
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            out.setPixel(y, x, src.pixel(x, y));
    return out;
}

// Sides in the catalog's order: n, e, s, w, then the corners ne, se, sw, nw.
enum Side { N, E, S, W, NE, SE, SW, NW };

struct EdgeStyle {
    QImage texture; // of the ground that spreads over
    int depth; // typical reach into the cell, pixels
    QColor rim; // drawn just outside the spread, on the ground below
    QColor rimSoft;
    bool blades; // grass sends single blades past its edge
};

// How far (pixels) the spreading ground reaches at position u along a side.
QList<double> edgeProfile(QRandomGenerator &rng, int depth)
{
    const TileNoise noise(rng, 8);
    const double row = uniform(rng, 0, 32);
    QList<double> profile(kTile);
    for (int u = 0; u < kTile; ++u)
        profile[u] = depth - 2 + 4.5 * noise.at(u, row) + uniform(rng, -0.4, 0.4);
    return profile;
}

QImage edgeOverlay(const EdgeStyle &style, Side side, const QString &name)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    // Distance of each pixel from the spreading side, and the reach there.
    QList<double> profile = edgeProfile(rng, style.depth);
    const auto measure = [&](int x, int y, double *reach) {
        switch (side) {
        case N:
            *reach = profile[x];
            return double(y);
        case S:
            *reach = profile[x];
            return double(31 - y);
        case W:
            *reach = profile[y];
            return double(x);
        case E:
            *reach = profile[y];
            return double(31 - x);
        default:
            break;
        }
        // Corners: a ragged quarter disc around the corner point.
        const double cx = (side == NE || side == SE) ? 32 : 0;
        const double cy = (side == SE || side == SW) ? 32 : 0;
        const double angle = std::atan2(y + 0.5 - cy, x + 0.5 - cx);
        const int u = int(std::fabs(angle) / 3.1416 * 31) & 31;
        *reach = profile[u] + 1.5;
        return std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    };
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            double reach = 0;
            const double d = measure(x, y, &reach);
            if (d < reach - 1)
                img.setPixelColor(x, y, style.texture.pixelColor(x, y));
            else if (d < reach)
                img.setPixelColor(x, y, mix(style.texture.pixelColor(x, y), hex("#2a2418"), 0.25));
            else if (d < reach + 1)
                plot(img, x, y, style.rim);
            else if (d < reach + 2)
                plot(img, x, y, style.rimSoft);
        }
    }
    if (style.blades) {
        // A few blades stand out past the edge, pointing away from it.
        const QColor blade = hex("#6f9456");
        for (int i = 0; i < 6; ++i) {
            const int u = between(rng, 1, 30);
            const int reach = int(profile[u]);
            for (int k = 0; k < 2; ++k) {
                int x = u, y = reach + k;
                switch (side) {
                case S:
                    y = 31 - y;
                    break;
                case W:
                    x = reach + k;
                    y = u;
                    break;
                case E:
                    x = 31 - reach - k;
                    y = u;
                    break;
                case N:
                    break;
                default:
                    continue;
                }
                plot(img, x, y, blade);
            }
        }
    }
    return img;
}

void addEdges(SpriteSheets &sheets, const QString &prefix, const EdgeStyle &style)
{
    const char *names[] = { "n", "e", "s", "w", "ne", "se", "sw", "nw" };
    for (int side = N; side <= NW; ++side) {
        const QString name = prefix + QLatin1String(names[side]);
        sheets.add(kSheet, name, edgeOverlay(style, Side(side), name));
    }
}

} // namespace

void paintTerrain(SpriteSheets &sheets)
{
    const QImage grass = grassTexture();
    const QImage sand = sandTexture();
    sheets.add(kSheet, QStringLiteral("grass"), grass);
    sheets.add(kSheet, QStringLiteral("water"), waterTexture());
    sheets.add(kSheet, QStringLiteral("dirt"), dirtTexture());
    sheets.add(kSheet, QStringLiteral("sand"), sand);
    sheets.add(kSheet, QStringLiteral("cobbles"), cobblesTexture());
    sheets.add(kSheet, QStringLiteral("farmland"), farmlandTexture());
    const QImage bridge = bridgeEastWest();
    sheets.add(kSheet, QStringLiteral("bridge_east_west"), bridge);
    sheets.add(kSheet, QStringLiteral("bridge_north_south"), transposed(bridge));

    // A sand bank with a line of foam where it meets the water.
    addEdges(sheets, QStringLiteral("shore_"),
        { sand, 6, QColor(226, 238, 240, 210), QColor(190, 215, 228, 110), false });
    addEdges(sheets, QStringLiteral("grass_edge_"),
        { grass, 5, QColor(30, 36, 18, 90), QColor(30, 36, 18, 40), true });
}
