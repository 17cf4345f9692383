#pragma once

class SpriteSheets;

// Each draws one family of sprites onto its own sheet, under the names the
// catalog uses for its item types and creature classes.
void paintTerrain(SpriteSheets &sheets);
void paintNature(SpriteSheets &sheets);
void paintTown(SpriteSheets &sheets);
void paintItems(SpriteSheets &sheets);
void paintCreatures(SpriteSheets &sheets);
