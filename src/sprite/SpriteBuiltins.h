// The built-ins that draw sprites and text, measure text, and hand scripts the textures and
// texture coordinates of sprites, fonts and tile sets.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// The handlers of tileset_get_texture and tileset_get_uvs, which the tile-map group registers.
void F_TilesetGetTexture(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TilesetGetUVs(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The vector anti-aliasing switch and level (draw_enable_swf_aa, draw_set_swf_aa_level).
bool Sprite_VectorAntialiasing();
float Sprite_VectorAntialiasLevel();
