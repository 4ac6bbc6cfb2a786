// The resource group: its registration, and the sprite, texture, texture-group and font
// built-ins. Sprites and fonts are not loaded yet, so those handlers give the answers the group
// gives for an index that names nothing.
#include <cstdio>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "render/RenderBackend.h"
#include "render/TextureD3D.h"
#include "sprite/Sprites.h"
#include "value/Array.h"
#include "vm/RuntimeError.h"

namespace {

// ---- sprites ----
// not built yet: the sprite table (CSprite, Sprite_Add, Sprite_Replace, Sprite_CreateEmpty,
// Sprite_Delete, Sprite_Duplicate, Sprite_Assign, CSprite::Merge and the frame bitmaps). No
// sprite exists, so every handler takes the path of a missing sprite.

void F_SpriteName(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Text(result, "<undefined>");
}

void F_SpriteExists(BUILTIN_ARGS) { Result_Real(result, Sprite_Exists(ARG_INT(0)) ? 1 : 0); }

// The numeric getters: -1 for a missing sprite.
void F_SpriteGetter(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, -1);
}

void F_SpriteGetTpe(BUILTIN_ARGS) { Result_Real(result, 0); }

void F_SpriteGetSpeed(BUILTIN_ARGS)
{
    const int32_t sprite = ARG_INT(0);
    DebugConsole->Output("Sprite id %d not found\n", sprite);
    Result_Real(result, -1);
}

void F_SpriteSetSpeed(BUILTIN_ARGS)
{
    const int32_t sprite = ARG_INT(0);
    ARG_REAL(1);
    ARG_INT(2);
    DebugConsole->Output("Sprite id %d not found\n", sprite);
}

// Setters of a missing sprite do nothing.
void F_SpriteSetter(BUILTIN_ARGS) { ARG_INT(0); }
void F_CacheSize(BUILTIN_ARGS) { Result_Real(result, 0); }

void F_SpriteAdd(BUILTIN_ARGS)
{
    ARG_TEXT(0);
    Result_Real(result, -1);
}

// Replacing, deleting, duplicating a missing sprite: -1.
void F_SpriteMissing(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, -1);
}

void F_SpriteCreateFromSurface(BUILTIN_ARGS) { Result_Real(result, -1); }

void F_SpriteAssign(BUILTIN_ARGS)
{
    const int32_t destination = ARG_INT(0), source = ARG_INT(1);
    if (!Sprite_Exists(destination) || !Sprite_Exists(source)) VM_Error("Cannot assign to or from non-existing sprite");
}

void F_SpriteMerge(BUILTIN_ARGS)
{
    const int32_t destination = ARG_INT(0), source = ARG_INT(1);
    if (!Sprite_Exists(destination) || !Sprite_Exists(source)) VM_Error("Cannot merge to or from non-existing sprite");
}

template <bool Flush>
void F_SpriteResidency(BUILTIN_ARGS)
{
    const int32_t sprite = ARG_INT(0);
    DebugConsole->Output("%s: Sprite id %d not found\n", Flush ? "sprite_flush" : "sprite_prefetch", sprite);
    Result_Real(result, 0);
}

template <bool Flush>
void F_SpriteResidencyMulti(BUILTIN_ARGS)
{
    const char* name = Flush ? "sprite_flush_multi" : "sprite_prefetch_multi";
    Result_Real(result, -1);
    if (argc < 1 || args[0].Kind() != VALUE_ARRAY) {
        DebugConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const RefDynamicArrayOfRValue* a = args[0].pArray;
    if (a == nullptr || (a->m_Array == nullptr && a->m_length > 0)) {
        DebugConsole->Output("%s: array parameter invalid\n", name);
        return;
    }
    for (int32_t i = 0; i < a->m_length; ++i)
        DebugConsole->Output("%s: Sprite id %d not found\n", name, RValue_ToInt32(&a->m_Array[i]));
    Result_Real(result, 0);
}

// ---- textures and texture groups ----

void TextureResidency(int32_t id, bool flush)
{
    TextureEntry* entry = GR_Texture_Exists(id) ? GR_Texture_GetEntry(id) : nullptr;
    if (entry == nullptr || entry->texture == nullptr) return;
    if (flush) {
        GR_D3D_FlushTexture(entry->texture);
    } else {
        GR_D3D_PrefetchTexture(entry->texture);
    }
}

template <bool Flush>
void F_TextureResidency(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (Flush) GR_D3D_Flush();
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        const char* name = ARG_TEXT(0);
        const TextureGroup* group = TextureGroup_FindByName(name);
        if (group == nullptr) {
            DebugConsole->Output(Flush ? "texture_flush(): Texture group %s not found\n" : "texture_prefetch(): Texture group %s not found\n", name);
            return;
        }
        for (int32_t i = 0; i < group->textureCount; ++i) TextureResidency(group->textureIds[i], Flush);
        return;
    }
    TextureResidency(ARG_INT(0), Flush);
}

bool TextureLoaded(int32_t id)
{
    TextureEntry* entry = GR_Texture_Exists(id) ? GR_Texture_GetEntry(id) : nullptr;
    return entry != nullptr && entry->texture != nullptr && (entry->texture->flags & kTextureHasDeviceCopy) != 0;
}

void F_TextureIsReady(BUILTIN_ARGS)
{
    Result_Real(result, 0);
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        const char* name = ARG_TEXT(0);
        const TextureGroup* group = TextureGroup_FindByName(name);
        if (group == nullptr) {
            DebugConsole->Output("texture_is_ready(): Texture group %s not found\n", name);
            return;
        }
        bool ready = true;
        for (int32_t i = 0; i < group->textureCount; ++i) ready = ready && TextureLoaded(group->textureIds[i]);
        Result_Real(result, ready ? 1 : 0);
        return;
    }
    Result_Real(result, TextureLoaded(ARG_INT(0)) ? 1 : 0);
}

enum class GroupList { Textures, Sprites, Fonts, Tilesets };

template <GroupList L>
void F_TextureGroupGet(BUILTIN_ARGS)
{
    static constexpr const char* kMessage = L == GroupList::Textures ? "texturegroup_get_textures() - needs the name of the texture group"
                                            : L == GroupList::Sprites ? "texturegroup_get_sprites() - needs the name of the texture group"
                                            : L == GroupList::Fonts   ? "texturegroup_get_fonts() - needs the name of the texture group"
                                                                      : "texturegroup_get_tilesets() - needs the name of the texture group";
    RefDynamicArrayOfRValue* list = Result_NewArray(result, 0);
    if (argc != 1) {
        VM_Error("%s", kMessage);
        return;
    }
    const TextureGroup* group = TextureGroup_FindByName(ARG_TEXT(0));
    if (group == nullptr) return;
    const int32_t count = L == GroupList::Textures ? group->textureCount
                          : L == GroupList::Sprites ? group->spriteCount
                          : L == GroupList::Fonts   ? group->fontCount
                                                    : group->tilesetCount;
    Array_Resize(list, count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = L == GroupList::Textures ? group->textureIds[i]
                           : L == GroupList::Sprites ? group->spriteIds[i]
                           : L == GroupList::Fonts   ? group->fontIds[i]
                                                     : group->tilesetIds[i];
        RValue_InitReal(&list->m_Array[i], id);
    }
}

void F_TextureDebugMessages(BUILTIN_ARGS)
{
    TextureDebugLevel = ARG_INT(0);
    Result_Real(result, -1);
}

// ---- fonts ----
// not built yet: the font table (Font_Add, Font_AddSprite, Font_ReplaceSprite, Font_Delete and
// the font records). No font exists, so every handler takes the path of a missing font.

bool g_fontAntiAlias = true;

void F_FontName(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Text(result, "<undefined>");
}

void F_FontFaceName(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Text(result, "");
}

void F_FontZero(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, 0);
}

void F_FontMinusOne(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, -1);
}

void F_FontAddEnableAA(BUILTIN_ARGS) { g_fontAntiAlias = ARG_BOOL(0); }
void F_FontAddGetEnableAA(BUILTIN_ARGS) { Result_Real(result, g_fontAntiAlias ? 1 : 0); }

void F_FontAdd(BUILTIN_ARGS)
{
    ARG_TEXT(0);
    Result_Real(result, -1);
}

void F_FontAddSprite(BUILTIN_ARGS)
{
    const int32_t sprite = ARG_INT(0);
    Result_Real(result, -1);
    if (!Sprite_Exists(sprite)) VM_Error("Trying to create font from non-existing sprite.");
}

void F_FontReplaceSprite(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, 0);
    VM_Error("Trying to replace non-existing font.");
}

void F_FontDelete(BUILTIN_ARGS)
{
    ARG_INT(0);
    Result_Real(result, 0);
    VM_Error("Trying to delete non-existing font.");
}

}  // namespace

void Resource_RegisterSpriteBuiltins()
{
    static const BuiltinEntry kGetters[] = {
        {"sprite_name", F_SpriteName, 1},
        {"sprite_get_name", F_SpriteName, 1},
        {"sprite_exists", F_SpriteExists, 1},
        {"sprite_get_number", F_SpriteGetter, 1},
        {"sprite_get_width", F_SpriteGetter, 1},
        {"sprite_get_height", F_SpriteGetter, 1},
        {"sprite_get_xoffset", F_SpriteGetter, 1},
        {"sprite_get_yoffset", F_SpriteGetter, 1},
        {"sprite_get_bbox_mode", F_SpriteGetter, 1},
        {"sprite_get_bbox_left", F_SpriteGetter, 1},
        {"sprite_get_bbox_right", F_SpriteGetter, 1},
        {"sprite_get_bbox_top", F_SpriteGetter, 1},
        {"sprite_get_bbox_bottom", F_SpriteGetter, 1},
        {"sprite_get_tpe", F_SpriteGetTpe, 2},
        {"sprite_set_offset", F_SpriteSetter, 3},
        {"sprite_set_bbox_mode", F_SpriteSetter, 2},
        {"sprite_set_bbox", F_SpriteSetter, 5},
        {"sprite_collision_mask", F_SpriteSetter, 9},
        {"sprite_set_alpha_from_sprite", F_SpriteSetter, 2},
        {"sprite_set_cache_size", F_CacheSize, 2},
        {"sprite_set_cache_size_ext", F_CacheSize, 3},
    };
    Code_Function_AddAll(kGetters);
    // The handlers look at the count a call passes; only the registered counts follow the
    // data file's version.
    const bool older = Game_DataFileVersion() < 800;
    Code_Function_Add("sprite_add", F_SpriteAdd, older ? 8 : 6);
    Code_Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, older ? 11 : 9);
    Code_Function_Add("sprite_add_from_surface", F_SpriteSetter, older ? 6 : 8);
    Code_Function_Add("sprite_replace", F_SpriteMissing, older ? 9 : 7);
    static const BuiltinEntry kRest[] = {
        {"sprite_delete", F_SpriteMissing, 1},
        {"sprite_duplicate", F_SpriteMissing, 1},
        {"sprite_assign", F_SpriteAssign, 2},
        {"sprite_merge", F_SpriteMerge, 2},
        {"sprite_save", F_SpriteSetter, 3},
        {"sprite_prefetch", F_SpriteResidency<false>, 1},
        {"sprite_prefetch_multi", F_SpriteResidencyMulti<false>, 1},
        {"sprite_flush", F_SpriteResidency<true>, 1},
        {"sprite_flush_multi", F_SpriteResidencyMulti<true>, 1},
    };
    Code_Function_AddAll(kRest);
    if (!older) Code_Function_Add("sprite_save_strip", F_SpriteSetter, 2);
    if (Game_NewerMode()) {
        static const BuiltinEntry kSpeed[] = {
            {"sprite_set_speed", F_SpriteSetSpeed, 3},
            {"sprite_get_speed_type", F_SpriteGetSpeed, 1},
            {"sprite_get_speed", F_SpriteGetSpeed, 1},
        };
        Code_Function_AddAll(kSpeed);
    }
}

void Resource_RegisterTextureBuiltins()
{
    if (!Game_NewerMode()) return;
    static const BuiltinEntry kTextures[] = {
        {"texture_is_ready", F_TextureIsReady, 1},
        {"texture_prefetch", F_TextureResidency<false>, 1},
        {"texture_flush", F_TextureResidency<true>, 1},
        {"texturegroup_get_textures", F_TextureGroupGet<GroupList::Textures>, 1},
        {"texturegroup_get_sprites", F_TextureGroupGet<GroupList::Sprites>, 1},
        {"texturegroup_get_fonts", F_TextureGroupGet<GroupList::Fonts>, 1},
        {"texturegroup_get_tilesets", F_TextureGroupGet<GroupList::Tilesets>, 1},
        {"texture_debug_messages", F_TextureDebugMessages, 1},
    };
    Code_Function_AddAll(kTextures);
}

void Resource_RegisterFontBuiltins()
{
    static const BuiltinEntry kFonts[] = {
        {"font_name", F_FontName, 1},
        {"font_get_name", F_FontName, 1},
        {"font_exists", F_FontZero, 1},
        {"font_get_fontname", F_FontFaceName, 1},
        {"font_get_size", F_FontZero, 1},
        {"font_get_bold", F_FontZero, 1},
        {"font_get_italic", F_FontZero, 1},
        {"font_get_first", F_FontMinusOne, 1},
        {"font_get_last", F_FontMinusOne, 1},
        {"font_add_enable_aa", F_FontAddEnableAA, 1},
        {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
        {"font_add", F_FontAdd, 6},
        {"font_add_sprite", F_FontAddSprite, 4},
        {"font_add_sprite_ext", F_FontAddSprite, 4},
        {"font_replace_sprite", F_FontReplaceSprite, 5},
        {"font_replace_sprite_ext", F_FontReplaceSprite, 5},
        {"font_delete", F_FontDelete, 1},
        {"font_set_cache_size", F_CacheSize, 2},
    };
    Code_Function_AddAll(kFonts);
}

void Resource_RegisterBuiltins()
{
    Resource_RegisterSpriteBuiltins();
    Resource_RegisterTextureBuiltins();
    Resource_RegisterFontBuiltins();
    Resource_RegisterScriptBuiltins();
    Resource_RegisterPathBuiltins();
    Resource_RegisterTimelineBuiltins();
    Resource_RegisterObjectBuiltins();
    Resource_RegisterRoomBuiltins();
    Resource_RegisterAssetBuiltins();
    // not built yet: the sequence and animation-curve built-ins (their own issue) come here.
    Resource_RegisterTagBuiltins();
}
