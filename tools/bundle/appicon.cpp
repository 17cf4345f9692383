#include "appicon.h"

#include "pixelart.h"
#include "spritesheets.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

using namespace pix;

namespace {

// Icons up to this size are drawn directly; larger ones are this size
// enlarged by a power of two, so 256 is exactly 128 at twice the size.
constexpr int kMaxGrid = 128;

const Ramp kGold = ramp({ "#4a2e0c", "#7a5216", "#a8781e", "#d2a232", "#f0cc5a", "#fff0a8" });
const QColor kOutline = hex("#140f12");

// The smallest rectangle holding every pixel that is not fully transparent.
QRect opaqueBounds(const QImage &img)
{
    QRect bounds;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The frame, in rings of `step` pixels: a dark rim, a bevelled gold band lit
// from the upper left, and a dark line against the picture. Corners are cut
// off by one ring.
void frame(QImage &art, int rings, int step)
{
    const int n = art.width();
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int cx = std::min(x, n - 1 - x) / step, cy = std::min(y, n - 1 - y) / step;
            const int ring = std::min(cx, cy);
            if (ring >= rings)
                continue;
            if (cx + cy < 2) {
                art.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            if (ring == 0 || cx + cy == 2 || (ring == rings - 1 && rings > 2)) {
                art.setPixel(x, y, kOutline.rgba());
                continue;
            }
            // Upper and left sides catch the light, the others lie in shade;
            // inner rings of the band sit a little deeper.
            const bool lit
                = (cy == ring && y < n / 2 && cx >= cy) || (cx == ring && x < n / 2 && cy >= cx);
            const double depth = rings > 3 ? double(ring - 1) / (rings - 3) : 0.0;
            const double level = (lit ? 0.9 : 0.45) - 0.2 * depth;
            art.setPixel(x, y, rampAt(kGold, level, x / step, y / step).rgba());
        }
    }
}

// Grass with the knight standing on its shadow, one pixel a sprite pixel,
// `cells` pixels square.
QImage picture(const SpriteSheets &sheets, int cells)
{
    QImage pic(cells, cells, QImage::Format_ARGB32);
    const QImage grass = sheets.image(QStringLiteral("grass"));
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            pic.setPixel(x, y, grass.pixel(x % kTile, y % kTile));

    const QImage knight = sheets.image(QStringLiteral("knight"));
    const QRect body = opaqueBounds(knight);
    const int left = (cells - body.width()) / 2;
    const int top = cells - body.height() - (cells - body.height()) / 3;
    shadow(pic, left + body.width() / 2.0, top + body.height() - 1, body.width() * 0.45, 1.6, 110);
    for (int y = 0; y < body.height(); ++y)
        for (int x = 0; x < body.width(); ++x)
            plot(pic, left + x, top + y,
                QColor::fromRgba(knight.pixel(body.left() + x, body.top() + y)));

    // Shaded just inside the frame, so the picture sits below it.
    for (int i = 0; i < cells; ++i) {
        for (const QPoint p : { QPoint(i, 0), QPoint(0, i) })
            pic.setPixel(p, mix(QColor::fromRgba(pic.pixel(p)), kOutline, 0.4).rgba());
    }
    return pic;
}

} // namespace

namespace appicon {

QList<int> themeSizes() { return { 48, 64, 128, 256 }; }

QImage draw(const SpriteSheets &sheets, int size)
{
    int factor = 1;
    while (size % (factor * 2) == 0 && size / factor > kMaxGrid)
        factor *= 2;
    const int grid = size / factor;
    const int step = std::max(1, grid / 64);
    const int rings = std::max(2, grid / 16 / step);
    const int border = rings * step;
    const int inner = grid - 2 * border;

    // The picture is enlarged by the largest whole factor that still leaves
    // grass around the knight, then cut to the frame's opening.
    const QImage knight = sheets.image(QStringLiteral("knight"));
    const int bodyHeight = opaqueBounds(knight).height();
    const int scale = std::max(1, (inner - std::max(2, grid / 16)) / bodyHeight);
    const int cells = (inner + scale - 1) / scale;
    const QImage pic
        = picture(sheets, cells)
              .scaled(cells * scale, cells * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    QImage art(grid, grid, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    for (int y = 0; y < inner; ++y)
        for (int x = 0; x < inner; ++x)
            art.setPixel(border + x, border + y, pic.pixel(x, y));
    frame(art, rings, step);
    if (factor == 1)
        return art;
    return art.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool writeThemeIcons(
    const SpriteSheets &sheets, const QString &dir, const QString &name, QString *error)
{
    for (int size : themeSizes()) {
        const QString appsDir = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(appsDir)) {
            *error = QStringLiteral("cannot create %1").arg(appsDir);
            return false;
        }
        const QString path = QStringLiteral("%1/%2.png").arg(appsDir, name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !draw(sheets, size).save(&file, "PNG")
            || !file.commit()) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    return true;
}

} // namespace appicon
