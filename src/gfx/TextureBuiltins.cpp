/*
 * Lets scripts query and steer textures through the value they hold for one. Each single-texture
 * call first turns its argument into a texture id and, where there is one, a page entry; the
 * texture coordinates are then worked out here from the entry and its page, while extents,
 * preloading and priority are passed on to the texture table by id. The global scale is checked
 * here and handed to the graphics settings. GR_Texture_RegisterBuiltins has to run before scripts
 * can call these functions.
 */
#include "gfx/TextureBuiltins.h"

#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureTable.h"
#include "render/RenderBackend.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

constexpr double kDefaultUVs[8] = {0, 0, 1, 1, 0, 0, 1, 1};

// The texture a value names: its texture id (a page entry's page) and the entry, if any. False
// for a value that names no texture.
bool TextureOfValue(const RValue* args, int32_t argc, int32_t index, int32_t* id, TPageEntry** entry)
{
    const intptr_t handle = Arg_GetPtrOrInt(args, argc, index);
    return GR_Texture_ResolveHandle(static_cast<int64_t>(handle), id, entry);
}

void F_TextureGetUVs(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    double uvs[8];
    // A value that names no texture gives a null entry here, so the script gets the default
    // coordinates rather than an error.
    GR_TPE_GetUVs(TextureOfValue(args, argc, 0, &id, &entry) ? entry : nullptr, uvs);
    Graphics_ReturnRealArray(result, 8, uvs);
}

void F_TextureGetWidth(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    TextureOfValue(args, argc, 0, &id, &entry);
    RValue_InitReal(result, GR_Texture_GetUExtent(id));
}

void F_TextureGetHeight(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    TextureOfValue(args, argc, 0, &id, &entry);
    RValue_InitReal(result, GR_Texture_GetVExtent(id));
}

void F_TexturePreload(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    if (TextureOfValue(args, argc, 0, &id, &entry) && id >= 0) GR_Texture_Preload(id);
}

void F_TextureSetPriority(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t id = -1;
    TPageEntry* entry = nullptr;
    const bool named = TextureOfValue(args, argc, 0, &id, &entry);
    const int32_t priority = Arg_GetInt32(args, argc, 1);
    if (named) GR_Texture_SetPriority(id, priority);
}

void F_TextureGlobalScale(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t scale = Arg_GetInt32(args, argc, 0);
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4
    // and is refused. The test for less than 1 is still needed because 0 would pass the bit test.
    if (scale < 1 || (scale & (scale - 1)) != 0)
        VM_Error("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    Graphics_SetTextureScale(scale);
}

}  // namespace

void GR_TPE_GetUVs(const TPageEntry* entry, double out[8])
{
    const TextureD3D* page = entry != nullptr ? GR_Texture_GetGRTexture(entry->texture) : nullptr;
    // The size test also keeps the reciprocals below from dividing by zero.
    if (page == nullptr || page->width <= 0 || page->height <= 0) {
        for (int i = 0; i < 8; ++i) out[i] = kDefaultUVs[i];
        return;
    }
    // An entry at x 256 with a cropWidth of 128 on a page 1024 wide gives a left of 0.25 and a
    // right of 0.375.
    const float iw = 1.0f / static_cast<float>(page->width), ih = 1.0f / static_cast<float>(page->height);
    const float sx = entry->x, sy = entry->y;
    out[0] = sx * iw;
    out[1] = sy * ih;
    out[2] = (sx + static_cast<float>(entry->cropWidth)) * iw;
    out[3] = (sy + static_cast<float>(entry->cropHeight)) * ih;
    out[4] = entry->xOffset;
    out[5] = entry->yOffset;
    out[6] = static_cast<double>(entry->width) / static_cast<double>(entry->originalWidth);
    out[7] = static_cast<double>(entry->height) / static_cast<double>(entry->originalHeight);
}

void Graphics_ReturnTexture(RValue* result, int64_t handle)
{
    RValue_InitPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
}

void GR_Texture_RegisterBuiltins()
{
    static constexpr GraphicsBuiltin kBuiltins[] = {
        {"texture_get_uvs", F_TextureGetUVs, 1},       {"texture_get_width", F_TextureGetWidth, 1},
        {"texture_get_height", F_TextureGetHeight, 1}, {"texture_preload", F_TexturePreload, 1},
        {"texture_set_priority", F_TextureSetPriority, 2}, {"texture_global_scale", F_TextureGlobalScale, 1},
    };
    Graphics_AddBuiltins(kBuiltins);
}
