/*
 * Turns a tile id into its fallback colour for QML.
 */
#include "theme.h"

#include "bundle/tilepalette.h"

Theme::Theme(QObject *parent)
    : QObject(parent)
{
}

QColor Theme::tileColor(int tileId) const
{
    return QColor::fromRgba(TilePalette::fallbackColor(quint32(tileId)));
}
