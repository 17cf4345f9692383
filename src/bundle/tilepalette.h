#pragma once

#include <QRgb>

// Colours for cells whose items have no sprite, by the cell's first item
// (its tile). The map view and the minimap both paint with these.
namespace TilePalette {

constexpr QRgb kGrass = 0xff5a7d4a;
constexpr QRgb kWater = 0xff4a6a8a;
constexpr QRgb kDirt = 0xff8a6a4a;
// Any other tile, and a cell with nothing on it.
constexpr QRgb kUnknown = 0xff000000;

constexpr QRgb fallbackColor(quint32 tileId)
{
    switch (tileId) {
    case 1:
        return kGrass;
    case 2:
        return kWater;
    case 3:
        return kDirt;
    default:
        return kUnknown;
    }
}

} // namespace TilePalette
