// The texture queries of the graphics built-ins: the texture coordinates of a texture page entry,
// the texture values scripts hold, and the built-ins that need nothing but the texture table.
#pragma once

#include <cstdint>

struct RValue;
struct TPageEntry;

// The eight texture coordinates a script gets for a page entry: left, top, right, bottom on the
// page (single precision), the trimmed left and top, and the source-to-full-frame ratios of
// width and height. Null (or an entry whose page has no texture) gives [0, 0, 1, 1, 0, 0, 1, 1].
void GR_TPE_GetUVs(const TPageEntry* entry, double out[8]);
// A texture value as a result: the kind pointer, holding a handle (a texture id, a page-entry
// handle or -1).
void Graphics_ReturnTexture(RValue* result, int64_t handle);

// texture_get_uvs, texture_get_width, texture_get_height, texture_preload,
// texture_set_priority and texture_global_scale.
void GR_Texture_RegisterBuiltins();
