#pragma once

#include <QRect>
#include <QString>

// One sprite: the sheet image's absolute, cleaned path and the sprite's
// rectangle on it. A default value (empty path, null rectangle) is "none".
struct SpriteInfo {
    QString path;
    QRect rect;
};
