// Trees, bushes, rocks and the small plants that dress the ground.

#include "art.h"
#include "pixelart.h"
#include "spritesheets.h"

#include <cmath>

using namespace pix;

namespace {

// Every sprite in this file goes into this one sheet, under the names given in paintNature.
const QString kSheet = QStringLiteral("nature.png");

// Each ramp runs from its darkest entry at index 0 to its lightest at the end, so code that wants
// a highlight takes the last entry and code that wants shade takes index 0 or 1.
const Ramp kLeaves
    = ramp({ "#1b3220", "#25442a", "#315832", "#3f6d3a", "#528446", "#6a9c53", "#88b665" });
const Ramp kPine
    = ramp({ "#10241e", "#173327", "#1f4331", "#29553c", "#356a48", "#468055", "#5b9563" });
const Ramp kBirchLeaves
    = ramp({ "#2c4520", "#3a5a26", "#4d712d", "#628a36", "#7ba343", "#98bd56" });
const Ramp kBark = ramp({ "#2b1d14", "#3c2a1c", "#503926", "#674a31", "#7c5b3d" });
const Ramp kStone
    = ramp({ "#2f3137", "#41444b", "#555860", "#6b6e74", "#83868a", "#9c9e9f", "#b9b9b5" });
const Ramp kGrassBlades = ramp({ "#3a5a31", "#4a6e3c", "#5d844a", "#73995a", "#8db06b" });

// Composes a drawn object over its ground shadow; the outline is added before
// the shadow so it never rings the shadow itself.
QImage finish(QImage object, const QColor &outlineColour, QPointF shadowCentre, double rx,
    double ry, int shadowAlpha = 95)
{
    outline(object, outlineColour);
    QImage out = blankSprite();
    // A radius of zero or less draws no shadow at all.
    if (rx > 0)
        shadow(out, shadowCentre.x(), shadowCentre.y(), rx, ry, shadowAlpha);
    // The object is copied onto the sprite after the shadow, so the object's pixels sit over the
    // shadow wherever they overlap.
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            plot(out, x, y, object.pixelColor(x, y));
    return out;
}

void trunk(QImage &img, QRandomGenerator &rng, int cx, int top, int bottom, int width)
{
    // The trunk is `width` columns starting half a width left of cx; for cx 16 and width 5 that is
    // columns 14 to 18.
    const int left = cx - width / 2;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x < left + width; ++x) {
            // Shading falls from 0.55 at the left column toward the right; with width 5 the last
            // column gets 0.55 - 4/5 * 0.45 = 0.19. The left column is then forced to 0.75 as a
            // lit edge.
            double level = 0.55 - double(x - left) / width * 0.45;
            if (x == left)
                level = 0.75;
            if (rng.bounded(5) == 0)
                level -= 0.2; // bark furrows
            plot(img, x, y, rampAt(kBark, level, x, y));
        }
    }
    // Roots flaring at the foot.
    plot(img, left - 1, bottom, kBark[2]);
    plot(img, left + width, bottom, kBark[1]);
    plot(img, left - 1, bottom - 1, kBark[3]);
}

// A leafy crown from overlapping shaded clumps, back ones darker.
void crown(QImage &img, QRandomGenerator &rng, const QList<QList<double>> &clumps, const Ramp &r)
{
    for (qsizetype k = 0; k < clumps.size(); ++k) {
        const QList<double> &c = clumps[k];
        // Bias rises linearly from -0.18 for the first clump to +0.04 for the last; with six
        // clumps, clump 5 gets -0.18 + 0.22 = 0.04. The max with 1 keeps a single-clump crown from
        // dividing by zero.
        const double bias = -0.18 + 0.22 * double(k) / std::max<qsizetype>(1, clumps.size() - 1);
        blob(img, c[0], c[1], c[2], r, rng, 0.55, bias);
    }
    // Leaf sparkle: small lit clusters on the upper left of the crown.
    for (int i = 0; i < 26; ++i) {
        const int x = between(rng, 3, 28), y = between(rng, 1, 22);
        // A sparkle needs both its pixel and the one to its right fully opaque, so highlights
        // never spill past the crown's edge.
        if (qAlpha(img.pixel(x, y)) < 255 || qAlpha(img.pixel(x + 1, y)) < 255)
            continue;
        // The threshold is random between 26 and 36. A pixel with x + y of 18 is therefore always
        // lit, and one with x + y of 38 never is.
        const bool lit = (x + y) < 30 + between(rng, -4, 6);
        plot(img, x, y, lit ? r[r.size() - 1] : r[1]);
        if (lit)
            plot(img, x + 1, y, r[r.size() - 2]);
    }
}

// Crowns reach the cell's edges, so neighbouring trees close into one canopy
// instead of standing in rows.
QImage oak(const QString &name, bool round, bool apples)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    // The trunk fills rows 20 to 30 and is drawn first; the crown clumps are painted afterwards.
    trunk(img, rng, 16, 20, 30, 5);
    // The round crown is built on one large central clump of radius 12.5. The other spreads eight
    // smaller clumps from x 5 to 27 and y 5 to 21, toward the cell's corners.
    if (round) {
        crown(img, rng,
            { { 16, 12, 12.5 }, { 7, 17, 7 }, { 25, 17, 7 }, { 16, 20, 7.5 }, { 11, 7, 6.5 },
                { 22, 7, 6 } },
            kLeaves);
    } else {
        crown(img, rng,
            { { 16, 10, 9.5 }, { 8, 5, 7 }, { 24, 5, 7 }, { 5, 14, 7 }, { 27, 14, 7 },
                { 16, 17, 8 }, { 8, 21, 6.5 }, { 24, 21, 6.5 } },
            kLeaves);
    }
    if (apples) {
        for (int i = 0; i < 11; ++i) {
            const int x = between(rng, 4, 27), y = between(rng, 3, 22);
            // An apple is a 2x2 block, placed only when its top-left and bottom-right pixels are
            // both opaque crown.
            if (qAlpha(img.pixel(x, y)) < 255 || qAlpha(img.pixel(x + 1, y + 1)) < 255)
                continue;
            plot(img, x, y, hex("#e0574a"));
            plot(img, x + 1, y, hex("#b8352f"));
            plot(img, x, y + 1, hex("#b8352f"));
            plot(img, x + 1, y + 1, hex("#8c2525"));
        }
    }
    return finish(img, hex("#13221a"), { 16, 29 }, 12, 3);
}

QImage pine(const QString &name, int tiers, double spread)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    trunk(img, rng, 16, 25, 30, 4);
    const double top = 0, bottom = 27;
    // Each tier starts 0.72 of a tier height below the previous apex, so tiers overlap. The whole
    // stack spans tierHeight * (tiers * 0.72 + 0.28), which this sets equal to 27. For 4 tiers
    // that gives 27 / 3.16 ≈ 8.54, and the last tier's apex sits at 3 * 8.54 * 0.72 ≈ 18.4.
    const double tierHeight = (bottom - top) / (tiers * 0.72 + 0.28);
    for (int t = 0; t < tiers; ++t) {
        const double apex = top + t * tierHeight * 0.72;
        const double base = apex + tierHeight;
        // Lower tiers are wider. With spread 3.6 the half-widths are 4.5, 8.1, 11.7 and 15.3.
        const double half = 4.5 + t * spread;
        for (int y = int(apex); y <= int(base); ++y) {
            const double frac = (y - apex) / (base - apex);
            // Reach grows linearly from 0.6 at the apex to half + 0.6 at the base, which gives
            // each tier its triangular outline.
            const double reach = half * frac + 0.6;
            // The scan runs one column past the reach on each side; the test below decides which
            // pixels are actually painted.
            for (int x = int(16 - reach - 1); x <= int(16 + reach + 1); ++x) {
                const double dx = x + 0.5 - 16;
                // Drooping, ragged tips along the bottom of each tier.
                const double jag = (y >= int(base) - 1) ? ((x + t) % 3 == 0 ? 0.0 : -1.5) : 0;
                if (std::fabs(dx) > reach + jag)
                    continue;
                // Pixels are darker to the right of centre and lower in the tier, with ±0.1 of
                // noise. The bottom row of each tier loses a further 0.2.
                double level
                    = 0.62 - dx / (reach + 1) * 0.38 - frac * 0.25 + uniform(rng, -0.1, 0.1);
                if (y == int(base))
                    level -= 0.2;
                plot(img, x, y, rampAt(kPine, level, x, y));
            }
        }
    }
    // Highlights land only in columns 6 to 18, left of and around the trunk line, and only on
    // pixels already filled.
    for (int i = 0; i < 18; ++i) {
        const int x = between(rng, 6, 18), y = between(rng, 3, 25);
        if (qAlpha(img.pixel(x, y)) == 255)
            plot(img, x, y, kPine[6]);
    }
    return finish(img, hex("#0b1a15"), { 16, 29 }, 11, 3);
}

QImage birch()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("birch"));
    const Ramp bark = ramp({ "#8e8a80", "#c9c4b5", "#e6e1d3", "#f4f1e8" });
    for (int y = 12; y <= 29; ++y) {
        for (int x = 15; x <= 17; ++x)
            plot(img, x, y, bark[x == 15 ? 3 : x == 16 ? 2 : 1]);
        // In about one row in four, a two-pixel dark mark starting at column 15 or 16 breaks up
        // the pale bark.
        if (rng.bounded(4) == 0)
            fillRect(img, 15 + int(rng.bounded(2)), y, 2, 1, hex("#2a2622"));
    }
    line(img, 17, 18, 21, 14, bark[1]);
    line(img, 15, 16, 12, 13, bark[2]);
    crown(img, rng,
        { { 16, 7, 7 }, { 9, 10, 6 }, { 23, 10, 6 }, { 11, 16, 5.5 }, { 21, 16, 5.5 },
            { 16, 13, 6 } },
        kBirchLeaves);
    return finish(img, hex("#1c2a14"), { 16, 28.5 }, 8, 2.6);
}

QImage deadTree()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("dead_tree"));
    const Ramp wood = ramp({ "#2e2620", "#453a31", "#5e5145", "#776a5c" });
    for (int y = 8; y <= 29; ++y)
        for (int x = 14; x <= 17; ++x)
            plot(img, x, y, wood[x == 14 ? 3 : x == 17 ? 0 : 2 - (rng.bounded(3) == 0)]);
    // Each branch is x0, y0, x1, y1 for a straight line.
    const QList<QList<int>> branches
        = { { 15, 14, 7, 6 }, { 7, 6, 5, 2 }, { 10, 9, 9, 4 }, { 16, 11, 24, 4 }, { 24, 4, 26, 1 },
              { 21, 7, 25, 8 }, { 15, 8, 13, 2 }, { 16, 19, 22, 15 } };
    for (const QList<int> &b : branches) {
        line(img, b[0], b[1], b[2], b[3], wood[1]);
        // A lighter copy one pixel higher gives each branch a lit upper edge.
        line(img, b[0], b[1] - 1, b[2], b[3] - 1, wood[3]);
    }
    return finish(img, hex("#1a1512"), { 16, 29 }, 7, 2.2);
}

QImage bush(const QString &name, bool berries)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    // All four clumps sit low in the cell, between y 17.5 and 23, so the bush hugs the ground.
    crown(
        img, rng, { { 10.5, 21, 6 }, { 21.5, 21, 6 }, { 16, 17.5, 7.5 }, { 16, 23, 6 } }, kLeaves);
    if (berries) {
        for (int i = 0; i < 14; ++i) {
            const int x = between(rng, 6, 25), y = between(rng, 12, 26);
            // Only the berry's own pixel is checked, so its shade and highlight pixels can fall
            // just outside the leaves.
            if (qAlpha(img.pixel(x, y)) < 255)
                continue;
            plot(img, x, y, hex("#4a63c9"));
            plot(img, x + 1, y + 1, hex("#28357a"));
            plot(img, x, y - 1, hex("#9fb3f0"));
        }
    }
    return finish(img, hex("#13221a"), { 16, 27.5 }, 11, 3);
}

QImage rock(const QString &name, bool boulder)
{
    QImage img = blankSprite();
    auto rng = rngFor(name);
    if (boulder) {
        blob(img, 12, 19, 8, kStone, rng, 0.5, -0.05);
        blob(img, 20, 21, 7.5, kStone, rng, 0.5, 0.0);
        blob(img, 15, 23, 6, kStone, rng, 0.4, 0.05);
        // Moss on the lit top.
        for (int i = 0; i < 30; ++i) {
            const int x = between(rng, 6, 22), y = between(rng, 11, 16);
            // Moss goes only where the pixel two rows above is not opaque, which keeps it on a
            // thin band along the boulder's top edge.
            if (qAlpha(img.pixel(x, y)) == 255 && qAlpha(img.pixel(x, y - 2)) < 255)
                plot(img, x, y, i % 3 ? hex("#5d7a3e") : hex("#7b9a4c"));
        }
    } else {
        blob(img, 16, 21, 7, kStone, rng, 0.45, 0.0);
        blob(img, 21, 24, 4, kStone, rng, 0.4, -0.05);
    }
    // A crack or two.
    for (int i = 0; i < (boulder ? 3 : 1); ++i) {
        int x = between(rng, 11, 20), y = between(rng, 17, 22);
        for (int k = 0; k < 4; ++k) {
            if (qAlpha(img.pixel(x, y)) == 255)
                plot(img, x, y, kStone[0]);
            x += between(rng, 0, 1);
            y += 1;
        }
    }
    // The boulder casts a wider shadow, radius 12 against 9 for the rock.
    return finish(img, hex("#1d1e22"), { 16, 26.5 }, boulder ? 12 : 9, 3);
}

QImage stump()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("stump"));
    for (int y = 18; y <= 27; ++y)
        for (int x = 10; x <= 21; ++x)
            plot(img, x, y,
                rampAt(kBark, 0.7 - (x - 10) / 11.0 * 0.6 - (rng.bounded(4) == 0) * 0.2, x, y));
    plot(img, 9, 27, kBark[2]);
    plot(img, 22, 27, kBark[1]);
    // The cut face is three nested ellipses drawn largest first, so each smaller ring lands on top
    // of the one before.
    ellipse(img, 15.5, 18, 6, 3, hex("#b08a5e"));
    ellipse(img, 15.5, 18, 4, 2, hex("#c39c6c"));
    ellipse(img, 15.5, 18, 2, 1, hex("#a07a50"));
    return finish(img, hex("#1c140e"), { 16, 27.5 }, 9, 2.5);
}

QImage logPiece()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("log"));
    for (int y = 17; y <= 25; ++y)
        for (int x = 4; x <= 25; ++x) {
            // The log shades from 0.75 on its top row (17) down to 0.05 on row 25, so it reads as
            // rounded and lit from above.
            double level = 0.75 - (y - 17) / 8.0 * 0.7;
            if (rng.bounded(6) == 0)
                level -= 0.15;
            plot(img, x, y, rampAt(kBark, level, x, y));
        }
    // The end grain is drawn at the right end of the log, over the last bark columns.
    ellipse(img, 26, 21, 3.2, 4.5, hex("#b08a5e"));
    ellipse(img, 26, 21, 1.8, 2.6, hex("#c39c6c"));
    plot(img, 26, 21, hex("#8c6a44"));
    return finish(img, hex("#1c140e"), { 15, 26.5 }, 12, 2);
}

QImage blades(const QString &name, int clumps, int minHeight, int maxHeight)
{
    // Clumps of blades fanning out from one root, lit at the tips.
    QImage img = blankSprite();
    auto rng = rngFor(name);
    const Ramp r = ramp({ "#314d2a", "#41623a", "#557a45", "#6d9452", "#89ad62", "#a6c678" });
    for (int c = 0; c < clumps; ++c) {
        // Roots are kept at least 8 + maxHeight down, so the tallest blade's tip stays on the
        // sprite. For tall_grass, with maxHeight 10, roots fall between y 18 and 29.
        const int x = between(rng, 5, 26), y = between(rng, 8 + maxHeight, 29);
        const int count = between(rng, 3, 5);
        for (int b = 0; b < count; ++b) {
            const int h = between(rng, minHeight, maxHeight);
            // Blades fan symmetrically about the root; with three blades the spreads are -0.45, 0
            // and 0.45. A blade with spread 0.45 is 4 pixels sideways at height 9.
            const double spread = (b - (count - 1) / 2.0) * 0.45;
            for (int k = 0; k < h; ++k) {
                const int px = x + int(std::lround(spread * k));
                // Each blade shades from 0.15 at its root to almost 1 at its tip.
                plot(img, px, y - k, rampAt(r, 0.15 + 0.85 * double(k) / h, px, y - k));
            }
        }
        // A faint three-pixel shadow sits under each root. These sprites skip finish, so they get
        // no outline and no drop shadow.
        plot(img, x - 1, y + 1, QColor(20, 30, 10, 70));
        plot(img, x, y + 1, QColor(20, 30, 10, 70));
        plot(img, x + 1, y + 1, QColor(20, 30, 10, 70));
    }
    return img;
}

QImage flowers(const QString &name, const QColor &petal, const QColor &centre)
{
    // A loose bunch: each flower four petals round a centre on a short stem,
    // lit petals top left, shaded ones bottom right.
    QImage img = blankSprite();
    auto rng = rngFor(name);
    const QColor light = mix(petal, Qt::white, 0.35);
    const QColor dark = mix(petal, QColor(40, 20, 40), 0.35);
    QList<QPoint> placed;
    // At most 60 tries are made and at most 8 flowers placed, so a crowded sprite simply ends up
    // with fewer flowers.
    for (int attempt = 0; attempt < 60 && placed.size() < 8; ++attempt) {
        const QPoint p(between(rng, 4, 27), between(rng, 6, 26));
        bool apart = true;
        for (const QPoint q : placed)
            apart = apart && (std::abs(q.x() - p.x()) > 3 || std::abs(q.y() - p.y()) > 3);
        if (!apart)
            continue;
        placed.append(p);
        const int x = p.x(), y = p.y();
        line(img, x, y + 2, x, y + 4, kGrassBlades[1]);
        plot(img, x + 1, y + 3, kGrassBlades[3]);
        plot(img, x - 1, y + 4, kGrassBlades[2]);
        plot(img, x, y - 1, light);
        plot(img, x - 1, y, light);
        plot(img, x + 1, y, petal);
        plot(img, x, y + 1, dark);
        plot(img, x - 1, y - 1, withAlpha(petal, 120));
        plot(img, x + 1, y + 1, withAlpha(dark, 120));
        plot(img, x, y, centre);
    }
    return img;
}

QImage pebbles()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("pebbles"));
    for (int i = 0; i < 5; ++i) {
        const int x = between(rng, 6, 24), y = between(rng, 8, 25);
        const int w = between(rng, 2, 3);
        fillRect(img, x, y, w, 2, kStone[4]);
        plot(img, x, y, kStone[6]);
        fillRect(img, x, y + 2, w, 1, QColor(20, 20, 20, 90));
        plot(img, x + w - 1, y + 1, kStone[2]);
    }
    return img;
}

QImage mushrooms()
{
    QImage img = blankSprite();
    // Each entry is x, y and a kind: 0 draws a red cap with pale spots, anything else a brown cap.
    const QList<QList<int>> spots = { { 11, 22, 0 }, { 18, 25, 1 }, { 21, 19, 0 } };
    for (const QList<int> &s : spots) {
        const int x = s[0], y = s[1];
        const bool red = s[2] == 0;
        fillRect(img, x - 1, y, 2, 3, hex("#e8dfcc"));
        plot(img, x, y + 2, hex("#b8ad98"));
        const QColor cap = red ? hex("#c8403a") : hex("#9a6a3e");
        const QColor capDark = red ? hex("#8e2626") : hex("#6c4828");
        for (int dx = -3; dx <= 2; ++dx)
            plot(img, x + dx, y - 1, dx > 0 ? capDark : cap);
        for (int dx = -2; dx <= 1; ++dx)
            plot(img, x + dx, y - 2, cap);
        plot(img, x - 1, y - 3, cap);
        plot(img, x, y - 3, capDark);
        if (red) {
            plot(img, x - 1, y - 2, hex("#f4ece0"));
            plot(img, x + 1, y - 1, hex("#f4ece0"));
        }
        // Each mushroom's shadow is drawn after its own stem and cap, under the stem's foot.
        shadow(img, x, y + 3, 3, 1, 60);
    }
    QImage out = img;
    // Unlike finish, the outline here is semi-transparent (alpha 200) and there is no ground
    // shadow beyond the small per-mushroom ones.
    outline(out, hex("#2a1a14", 200));
    return out;
}

QImage lilyPads()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("lily_pad"));
    const Ramp pad = ramp({ "#2c5a2c", "#3b7236", "#4d8a40", "#66a24e" });
    const QList<QList<double>> pads = { { 11, 12, 5 }, { 21, 20, 4.5 }, { 12, 24, 3.5 } };
    for (const QList<double> &p : pads) {
        // Each pad gets a random direction for its notch.
        const double notch = uniform(rng, 0, 6.28);
        for (int y = int(p[1] - p[2]); y <= int(p[1] + p[2]); ++y)
            for (int x = int(p[0] - p[2] - 1); x <= int(p[0] + p[2] + 1); ++x) {
                // Dividing dx by 1.15 times the radius makes pads 15% wider than they are tall.
                const double dx = (x + 0.5 - p[0]) / (p[2] * 1.15), dy = (y + 0.5 - p[1]) / p[2];
                if (dx * dx + dy * dy > 1)
                    continue;
                double a = std::atan2(dy, dx) - notch;
                // The angle is wrapped into roughly -π to π so that the notch test works on either
                // side of the wrap.
                while (a < -3.1416)
                    a += 6.2832;
                while (a > 3.1416)
                    a -= 6.2832;
                // Pixels within 0.35 radians of the notch direction are skipped, cutting a wedge
                // about 0.7 radians wide out of each pad.
                if (std::fabs(a) < 0.35)
                    continue;
                plot(img, x, y, rampAt(pad, 0.7 - dy * 0.3 - dx * 0.2, x, y));
            }
    }
    // One in bloom.
    const QColor petal = hex("#f2c4d4"), deep = hex("#d88aa6");
    // The bloom sits near the centre of the first and largest pad.
    plot(img, 11, 10, petal);
    plot(img, 10, 11, petal);
    plot(img, 12, 11, deep);
    plot(img, 11, 12, deep);
    plot(img, 11, 11, hex("#f4d24a"));
    outline(img, hex("#1e3a26", 150));
    return img;
}

QImage reeds()
{
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("reeds"));
    const Ramp stalk = ramp({ "#3a5530", "#4e6e3a", "#678c46", "#86a85a" });
    for (int i = 0; i < 11; ++i) {
        const int x = between(rng, 4, 27), base = between(rng, 24, 30);
        const int h = between(rng, 10, 18);
        const int lean = between(rng, -1, 1);
        for (int k = 0; k < h; ++k)
            plot(
                img, x + (k > h * 2 / 3 ? lean : 0), base - k, stalk[k < 3 ? 0 : 1 + (k % 3 == 0)]);
        // About one reed in three gets a brown head: four pixels tall, starting one pixel above
        // its tip.
        if (rng.bounded(3) == 0) {
            const int tx = x + lean, ty = base - h;
            fillRect(img, tx, ty - 1, 1, 4, hex("#6a4326"));
            plot(img, tx, ty - 2, stalk[2]);
        }
    }
    // Rings in the water around the stems.
    for (int x = 6; x <= 26; x += 2)
        plot(img, x, 29 + (x % 4 == 0), QColor(170, 200, 220, 90));
    return img;
}

QImage forestShade()
{
    // Translucent shade with lighter dapples; repeats seamlessly.
    QImage img = blankSprite();
    auto rng = rngFor(QStringLiteral("forest_shade"));
    const TileNoise dapple(rng, 4), fine(rng, 8);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            // Two noise fields are mixed 65/35 for broad dapples with finer variation on top.
            const double n = 0.65 * dapple.at(x, y) + 0.35 * fine.at(x, y);
            // Shade is more opaque where the noise is low: n of 1 gives alpha 60 and n of 0 gives
            // 140.
            plot(img, x, y, QColor(10, 26, 14, int(60 + 80 * (1 - n))));
        }
    return img;
}

QImage crops(bool wheat)
{
    QImage img = blankSprite();
    auto rng = rngFor(wheat ? QStringLiteral("wheat") : QStringLiteral("cabbages"));
    if (wheat) {
        const Ramp gold = ramp({ "#8a6a2a", "#a8853a", "#c6a24c", "#dcbc62", "#eed484" });
        for (int row = 0; row < 3; ++row) {
            // Wheat rows rest on y 9, 19 and 29, with stalks on every other column from 1 to 29.
            const int base = 9 + row * 10;
            for (int x = 1; x < 31; x += 2) {
                const int h = between(rng, 6, 9);
                // Stalks lean one pixel in a repeating pattern of one in every three, shifted per
                // row, so rows do not look combed.
                const int lean = (x / 2 + row) % 3 == 0 ? 1 : 0;
                for (int k = 0; k < h; ++k)
                    plot(img, x + (k > h - 3 ? lean : 0), base - k, gold[k < 2 ? 1 : 2]);
                // Each head is three pixels tall over the stalk's top, with a lighter pixel to its
                // right.
                fillRect(img, x + lean, base - h - 1, 1, 3, gold[4]);
                plot(img, x + lean + 1, base - h, gold[3]);
            }
            for (int x = 0; x < 32; ++x)
                plot(img, x, base + 1, QColor(40, 30, 10, 80));
        }
    } else {
        const Ramp leaf = ramp({ "#2e5a2e", "#3f7a3a", "#57974a", "#79b462", "#a4d084" });
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Cabbage centres are 6, 16 and 26 in each direction, shifted right by 2 on the
                // middle row to stagger the planting.
                const double cx = 6 + col * 10 + (row % 2) * 2, cy = 6 + row * 10;
                shadow(img, cx + 1, cy + 3.5, 4, 1.5, 70);
                blob(img, cx, cy, 4.2, leaf, rng, 0.6, 0.0);
                plot(img, int(cx) - 1, int(cy) - 1, leaf[4]);
            }
        outline(img, hex("#1f3a1f", 160));
    }
    return img;
}

} // namespace

void paintNature(SpriteSheets &sheets)
{
    const auto add = [&](const char *name, const QImage &img) {
        sheets.add(kSheet, QString::fromLatin1(name), img);
    };
    add("tuft", blades(QStringLiteral("tuft"), 3, 3, 5));
    add("tall_grass", blades(QStringLiteral("tall_grass"), 11, 6, 10));
    add("flowers_red", flowers(QStringLiteral("flowers_red"), hex("#e0504a"), hex("#f6d860")));
    add("flowers_yellow",
        flowers(QStringLiteral("flowers_yellow"), hex("#f2d048"), hex("#c46a22")));
    add("flowers_blue", flowers(QStringLiteral("flowers_blue"), hex("#6f8ee6"), hex("#f4f0d0")));
    add("flowers_white", flowers(QStringLiteral("flowers_white"), hex("#f4f2ec"), hex("#f0c030")));
    add("pebbles", pebbles());
    add("mushrooms", mushrooms());
    add("lily_pad", lilyPads());
    add("reeds", reeds());
    add("wheat", crops(true));
    add("cabbages", crops(false));
    add("forest_shade", forestShade());

    add("oak", oak(QStringLiteral("oak"), false, false));
    add("oak_round", oak(QStringLiteral("oak_round"), true, false));
    add("apple_tree", oak(QStringLiteral("apple_tree"), true, true));
    // The tall pine has five tiers spreading less per tier, so its widest half-width is 4.5 + 4 *
    // 2.5 = 14.5, against 15.3 for the plain pine.
    add("pine", pine(QStringLiteral("pine"), 4, 3.6));
    add("pine_tall", pine(QStringLiteral("pine_tall"), 5, 2.5));
    add("birch", birch());
    add("dead_tree", deadTree());
    add("bush", bush(QStringLiteral("bush"), false));
    add("berry_bush", bush(QStringLiteral("berry_bush"), true));
    add("rock", rock(QStringLiteral("rock"), false));
    add("boulder", rock(QStringLiteral("boulder"), true));
    add("stump", stump());
    add("log", logPiece());
}
