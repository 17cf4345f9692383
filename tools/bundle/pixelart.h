#pragma once

// A small pixel-level drawing kit for 32x32 sprites on ARGB images. Everything
// is drawn without anti-aliasing and lit from the upper left, so sprites from
// different sheets look like one set.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRandomGenerator>
#include <QString>

namespace pix {

constexpr int kTile = 32;

// A dark-to-light list of colours for one material.
using Ramp = QList<QColor>;

QColor hex(const char *rgb, int alpha = 255);
Ramp ramp(std::initializer_list<const char *> colours);
QColor mix(const QColor &a, const QColor &b, double t);
QColor withAlpha(const QColor &c, int alpha);

// The colour at `level` (0 = darkest, 1 = lightest) of a ramp, with ordered
// dithering between neighbouring steps so gradients stay crisp.
QColor rampAt(const Ramp &r, double level, int x, int y);

// Art is independent of the map seed: each sprite has its own generator,
// seeded from its name, so adding a sprite leaves the others unchanged.
QRandomGenerator rngFor(const QString &name);
double uniform(QRandomGenerator &rng, double lo, double hi);
int between(QRandomGenerator &rng, int lo, int hi); // inclusive

// Value noise that repeats every kTile pixels, so ground textures tile.
class TileNoise {
public:
    TileNoise(QRandomGenerator &rng, int cells);
    double at(double x, double y) const; // 0..1

private:
    int m_cells;
    QList<double> m_values;
};

// Source-over blending of one pixel; outside pixels are ignored, or wrapped
// for the `Wrap` variant used by tiling textures.
void plot(QImage &img, int x, int y, const QColor &c);
void plotWrap(QImage &img, int x, int y, const QColor &c);
void fillRect(QImage &img, int x, int y, int w, int h, const QColor &c);
void line(QImage &img, int x0, int y0, int x1, int y1, const QColor &c);
void ellipse(QImage &img, double cx, double cy, double rx, double ry, const QColor &c);
void shadow(QImage &img, double cx, double cy, double rx, double ry, int alpha = 90);

// A rectangle shaded like a box lit from the upper left: light left column
// and top row, dark right columns and bottom row.
void shadedRect(QImage &img, int x, int y, int w, int h, const Ramp &r);

// A sphere-shaded blob; `rough` (0..1) frays its rim, `bias` shifts it darker
// (negative) or lighter (positive).
void blob(QImage &img, double cx, double cy, double r, const Ramp &ramp, QRandomGenerator &rng,
    double rough = 0.0, double bias = 0.0);

// Adds a one-pixel outline in `c` around every opaque pixel.
void outline(QImage &img, const QColor &c);
// Darkens opaque pixels whose lower or right neighbour is transparent, a cheap
// rim shade that keeps shapes readable when the client scales them down.
void rimShade(QImage &img, double amount);

QImage blankSprite();

} // namespace pix
