#pragma once

#include <QImage>
#include <QList>
#include <QString>

class SpriteSheets;

// The client's application icon: the knight of the demo art standing on grass
// inside a gold frame. It is laid out on a small pixel grid and enlarged by a
// whole factor, so every size stays as crisp as the sprites themselves.
namespace appicon {

// The sizes written for the icon theme, in pixels (square).
QList<int> themeSizes();

// The icon at `size` x `size` pixels. Below 48 the frame cuts into the
// knight, which is drawn at no less than its own size.
QImage draw(const SpriteSheets &sheets, int size);

// Writes <dir>/<size>x<size>/apps/<name>.png for every theme size, the layout
// of an icon theme such as hicolor.
bool writeThemeIcons(
    const SpriteSheets &sheets, const QString &dir, const QString &name, QString *error);

} // namespace appicon
