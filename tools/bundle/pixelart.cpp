/*
 * Pixel drawing helpers for 32x32 sprites: colour building and mixing, a dithered ramp lookup,
 * name-seeded random generators, tiling value noise, and shape primitives. Every shape, shadow,
 * blob and fill ends in plot, which clips to the image and blends source-over, so later drawing
 * composes over what is already there. plotWrap and TileNoise both rely on wrap, which is what
 * makes textures repeat every kTile pixels. outline and rimShade are post-passes that read from a
 * copy of the image, so pixels they change never influence later decisions in the same pass.
 */
#include "pixelart.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace pix {

namespace {

    // Ordered-dither thresholds indexed [y][x] modulo 4; rampAt turns each entry e into (e + 0.5)
    // / 16, so the sixteen cells of a 4x4 block get sixteen distinct thresholds strictly between 0
    // and 1.
    constexpr int kBayer[4][4]
        = { { 0, 8, 2, 10 }, { 12, 4, 14, 6 }, { 3, 11, 1, 9 }, { 15, 7, 13, 5 } };

    // Mathematical modulo: C++ % keeps the sign of v, so a negative result is shifted up into
    // 0..period-1, e.g. wrap(-1, 32) gives 31 rather than -1; period must be positive.
    int wrap(int v, int period)
    {
        const int m = v % period;
        return m < 0 ? m + period : m;
    }

} // namespace

// The colour comes from QColor::fromString and its alpha is then overwritten, so any alpha written
// in the string is replaced by the argument.
QColor hex(const char *rgb, int alpha)
{
    QColor c = QColor::fromString(QLatin1String(rgb));
    c.setAlpha(alpha);
    return c;
}

// Colours keep argument order and are fully opaque; rampAt reads the first entry as darkest and
// the last as lightest.
Ramp ramp(std::initializer_list<const char *> colours)
{
    Ramp r;
    for (const char *c : colours)
        r.append(hex(c));
    return r;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Each RGBA channel is interpolated linearly in floating point; clamping t first means t = 0
    // gives a, t = 1 gives b, and out-of-range t never overshoots.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t),
        float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor withAlpha(const QColor &c, int alpha)
{
    QColor out = c;
    out.setAlpha(alpha);
    return out;
}

QColor rampAt(const Ramp &r, double level, int x, int y)
{
    if (r.isEmpty())
        return Qt::magenta;
    // The level is clamped and scaled across the gaps between steps: with 7 colours, level 0.5
    // gives scaled 3.0, so index 3 with frac 0.
    const double scaled = std::clamp(level, 0.0, 1.0) * (r.size() - 1);
    int index = int(std::floor(scaled));
    const double frac = scaled - index;
    // The pixel moves up one step when frac exceeds its threshold, so the share of stepped pixels
    // in a 4x4 block follows frac; e.g. frac 0.4 stays on its step at (1, 0), where the threshold
    // is about 0.53, but steps up at (0, 0), where it is about 0.03.
    const double threshold = (kBayer[wrap(y, 4)][wrap(x, 4)] + 0.5) / 16.0;
    if (frac > threshold)
        ++index;
    return r[std::clamp(index, 0, int(r.size()) - 1)];
}

// Hashes the UTF-16 code units with FNV-1a into a 32-bit seed, so a name always gives the same
// sequence; since every draw in a sprite comes from this generator, changing the number or order
// of draws early in a sprite changes everything drawn after them.
QRandomGenerator rngFor(const QString &name)
{
    // FNV-1a: stable across runs and platforms, unlike qHash.
    quint32 h = 2166136261u;
    for (const QChar ch : name) {
        h ^= ch.unicode();
        h *= 16777619u;
    }
    return QRandomGenerator(h);
}

// Half-open range [lo, hi), because generateDouble returns values in [0, 1).
double uniform(QRandomGenerator &rng, double lo, double hi)
{
    return lo + rng.generateDouble() * (hi - lo);
}

int between(QRandomGenerator &rng, int lo, int hi)
{
    // bounded(n) returns 0..n-1, so n = hi - lo + 1 makes both ends reachable; e.g. between(rng,
    // -1, 1) draws from three values. Needs hi >= lo.
    return lo + int(rng.bounded(quint32(hi - lo + 1)));
}

// Fills a cells x cells lattice with values in [0, 1) from the caller's generator, consuming cells
// * cells draws, so constructing a noise shifts every later draw of that generator.
TileNoise::TileNoise(QRandomGenerator &rng, int cells)
    : m_cells(cells)
{
    m_values.resize(cells * cells);
    for (double &v : m_values)
        v = rng.generateDouble();
}

// Scales pixel coordinates so the lattice spans exactly kTile pixels, then blends the four
// surrounding lattice values with smoothstep weights; lattice indices wrap, so at(x + kTile, y)
// equals at(x, y). With 4 cells, x = 12 gives fx = 1.5, x0 = 1, and smooth(0.5) = 0.5 averages
// columns 1 and 2. The result stays within the range of the lattice values.
double TileNoise::at(double x, double y) const
{
    const double fx = x * m_cells / kTile;
    const double fy = y * m_cells / kTile;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    // Smoothstep t²(3 - 2t) has zero slope at 0 and 1, so the noise shows no creases along cell
    // borders.
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = smooth(fx - x0);
    const double ty = smooth(fy - y0);
    const auto v = [this](int cx, int cy) {
        return m_values[wrap(cy, m_cells) * m_cells + wrap(cx, m_cells)];
    };
    const double top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
    const double bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

void plot(QImage &img, int x, int y, const QColor &c)
{
    // Clipped pixels and fully transparent colours change nothing; opaque colours overwrite
    // directly and skip the float blend below.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || c.alpha() == 0)
        return;
    if (c.alpha() == 255) {
        img.setPixelColor(x, y, c);
        return;
    }
    // Source-over on non-premultiplied channels: output alpha is a + under·(1 - a), and each
    // channel is the alpha-weighted average. Half alpha over an opaque pixel gives alpha 1 and an
    // even mix; over a fully transparent pixel the colour is written unchanged with its own alpha.
    const QColor under = img.pixelColor(x, y);
    const double a = c.alphaF();
    const double ua = under.alphaF() * (1 - a);
    const double outA = a + ua;
    const auto channel = [&](double top, double bottom) {
        return outA > 0 ? (top * a + bottom * ua) / outA : 0.0;
    };
    img.setPixelColor(x, y,
        QColor::fromRgbF(float(channel(c.redF(), under.redF())),
            float(channel(c.greenF(), under.greenF())), float(channel(c.blueF(), under.blueF())),
            float(outA)));
}

void plotWrap(QImage &img, int x, int y, const QColor &c)
{
    // Both coordinates are wrapped into the image, so a stroke crossing an edge continues on the
    // opposite side.
    plot(img, wrap(x, img.width()), wrap(y, img.height()), c);
}

void fillRect(QImage &img, int x, int y, int w, int h, const QColor &c)
{
    // Non-positive w or h draws nothing; because every pixel goes through plot, partial overlap is
    // clipped and translucent fills blend.
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            plot(img, xx, yy, c);
}

void line(QImage &img, int x0, int y0, int x1, int y1, const QColor &c)
{
    // Integer Bresenham line including both endpoints: err tracks dx + dy with dy stored negative,
    // and each iteration steps in x, y or both, which covers every direction; equal endpoints plot
    // one pixel.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(img, x0, y0, c);
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void ellipse(QImage &img, double cx, double cy, double rx, double ry, const QColor &c)
{
    // Pixels whose centres fall inside the normalised ellipse are filled; the loops cover the
    // bounding box rounded outward.
    for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y) {
        for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
            const double dx = (x + 0.5 - cx) / rx;
            const double dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                plot(img, x, y, c);
        }
    }
}

void shadow(QImage &img, double cx, double cy, double rx, double ry, int alpha)
{
    // Two rings: a soft rim around a denser core.
    ellipse(img, cx, cy, rx, ry, QColor(20, 24, 16, alpha / 2));
    // The smaller ellipse blends over the larger one, so with the default alpha of 90 the rim ends
    // at alpha 45 and the core at about 82.
    ellipse(img, cx, cy, rx * 0.75, ry * 0.7, QColor(20, 24, 16, alpha / 2));
}

void shadedRect(QImage &img, int x, int y, int w, int h, const Ramp &r)
{
    for (int yy = 0; yy < h; ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            // Later tests override earlier ones: the top-right pixel becomes 0.3 when w > 3, and
            // the bottom row takes the minimum, so the bottom-left pixel is 0.2 rather than 0.85.
            double level = 0.55;
            if (xx == 0 || yy == 0)
                level = 0.85;
            if (xx >= w - 2 && w > 3)
                level = 0.3;
            if (yy == h - 1 && h > 2)
                level = std::min(level, 0.2);
            // Dither uses absolute image coordinates, so neighbouring rectangles share one
            // pattern.
            plot(img, x + xx, y + yy, rampAt(r, level, x + xx, y + yy));
        }
    }
}

void blob(QImage &img, double cx, double cy, double r, const Ramp &ramp, QRandomGenerator &rng,
    double rough, double bias)
{
    // Light from the upper left and a little towards the viewer.
    const double lx = -0.55, ly = -0.65, lz = 0.52;
    // The scan reaches one pixel beyond the radius; each pixel's rim is pulled in at random by up
    // to 0.35 * rough, so rough 0.5 frays the edge between 0.825r and r.
    for (int y = int(std::floor(cy - r - 1)); y <= int(std::ceil(cy + r + 1)); ++y) {
        for (int x = int(std::floor(cx - r - 1)); x <= int(std::ceil(cx + r + 1)); ++x) {
            const double dx = (x + 0.5 - cx) / r;
            const double dy = (y + 0.5 - cy) / r;
            const double d2 = dx * dx + dy * dy;
            // One draw per scanned pixel and two per drawn pixel come from rng, so a blob changes
            // every later draw of the caller's generator.
            const double edge = 1.0 - rough * rng.generateDouble() * 0.35;
            if (d2 > edge * edge)
                continue;
            // dz rebuilds the sphere's height from the disc position, and lambert is the dot
            // product with a roughly unit light vector: the centre lands at level 0.5 + 0.55·0.52
            // ≈ 0.79, while the lower-right rim goes below 0 and rampAt clamps it to the darkest
            // step.
            const double dz = std::sqrt(std::max(0.0, 1.0 - std::min(1.0, d2)));
            const double lambert = dx * lx + dy * ly + dz * lz;
            const double level = 0.5 + 0.55 * lambert + bias + uniform(rng, -0.08, 0.08);
            plot(img, x, y, rampAt(ramp, level, x, y));
        }
    }
}

void outline(QImage &img, const QColor &c)
{
    // Outline pixels are those with alpha at most 40 next, in the four direct directions, to a
    // pixel with alpha above 160. Reading from the copy keeps new outline pixels from counting as
    // neighbours, and translucent shadows below 161 get no outline.
    const QImage src = img.copy();
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(src.pixel(x, y)) > 40)
                continue;
            bool touches = false;
            for (const auto &[dx, dy] : { std::pair { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } }) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < img.width() && ny < img.height()
                    && qAlpha(src.pixel(nx, ny)) > 160) {
                    touches = true;
                    break;
                }
            }
            if (touches)
                plot(img, x, y, c);
        }
    }
}

void rimShade(QImage &img, double amount)
{
    // Pixels with alpha at least 100 whose right or lower neighbour is below 100 or past the image
    // edge are mixed towards near-black by amount, keeping their alpha; reading the copy stops one
    // darkened pixel from affecting its neighbour.
    const QImage src = img.copy();
    const auto clear = [&](int x, int y) {
        return x >= img.width() || y >= img.height() || qAlpha(src.pixel(x, y)) < 100;
    };
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = src.pixelColor(x, y);
            if (c.alpha() < 100 || !(clear(x + 1, y) || clear(x, y + 1)))
                continue;
            img.setPixelColor(x, y, mix(c, QColor(10, 10, 20, c.alpha()), amount));
        }
    }
}

QImage blankSprite()
{
    // Starts from alpha 0, so the first plot onto a pixel writes its colour unchanged.
    QImage img(kTile, kTile, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

} // namespace pix
