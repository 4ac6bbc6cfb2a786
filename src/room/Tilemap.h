// Tile maps: their cells resized, and drawn into the current view from their tile set (a
// background with a tile grid), one tile or the visible cells at once.
#pragma once

#include <cstdint>

#include "room/Layers.h"

class CBackground;
struct TextureD3D;

// Texture coordinates of a tile set's grid.
struct TilesetUVs {
    TextureD3D* texture = nullptr;
    float borderU = 0, borderV = 0, tileU = 0, tileV = 0, stepU = 0, stepV = 0;
    float scaleX = 1, scaleY = 1;
    bool batched = false;
};
// False when the tile set has no texture to draw from.
bool Tileset_GetUVs(const CBackground* tileset, TilesetUVs* uvs);

// A map is never smaller than 1 x 1; the kept cells stay where they were, new ones are empty.
void Tilemap_Resize(CLayerTilemapElement* map, int32_t width, int32_t height);
// The cells of the visible area (view area: left, top, right, bottom) drawn. With a layer the
// map stands at its position plus the layer's at the current drawing depth; without, at (x, y)
// and the depth given.
void Tilemap_Draw(const int32_t viewArea[4], const CLayer* layer, const CLayerTilemapElement* map, float x, float y, float depth);
// One tile of the tile set (the global mask applied) at (x, y); frame is taken modulo the
// frames per tile.
void Tileset_DrawTile(const CBackground* tileset, TileData tile, int32_t frame, float x, float y, float depth);
