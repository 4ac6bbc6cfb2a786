#include "builtins/Builtins.h"

#include "audio/SoundEngine.h"
#include "builtins/BuiltinSupport.h"
#include "gfx/Shaders.h"
#include "jsrt/GlobalObject.h"
#include "object/ObjectResource.h"
#include "object/PathTable.h"
#include "room/RoomTable.h"
#include "sequence/TimeLine.h"
#include "sprite/Background.h"
#include "sprite/Font.h"
#include "sprite/Sprite.h"
#include "vm/BuiltinHooks.h"
#include "vm/Constants.h"

namespace {

int32_t AssetIndexOfName(const char* name)
{
    int32_t index = -1, type = ASSET_NONE;
    Asset_FindByName(name, &index, &type);
    return index;
}

// The "resource" object's view of an asset table: its size (empty slots included) and the name
// of each asset it holds, as the asset built-ins read them.
template <int32_t Type>
const char* AssetName(int32_t index)
{
    return Asset_GetName(index, Type);
}
const char* SoundName(int32_t index) { return Audio_SoundName(index); }

void InstallAssetTables()
{
    JS_SetAssetTable(JS_ASSET_OBJECT, {Object_Count, AssetName<ASSET_OBJECT>});
    JS_SetAssetTable(JS_ASSET_SPRITE, {Sprite_Number, AssetName<ASSET_SPRITE>});
    JS_SetAssetTable(JS_ASSET_SOUND, {Audio_SoundNumber, SoundName});
    JS_SetAssetTable(JS_ASSET_BACKGROUND, {Background_Number, AssetName<ASSET_BACKGROUND>});
    JS_SetAssetTable(JS_ASSET_PATH, {Path_Count, AssetName<ASSET_PATH>});
    JS_SetAssetTable(JS_ASSET_FONT, {Font_Number, AssetName<ASSET_FONT>});
    JS_SetAssetTable(JS_ASSET_TIMELINE, {TimeLine_Number, AssetName<ASSET_TIMELINE>});
    JS_SetAssetTable(JS_ASSET_ROOM, {Room_Count, AssetName<ASSET_ROOM>});
    JS_SetAssetTable(JS_ASSET_SHADER, {Shader_Count, AssetName<ASSET_SHADER>});
}

}  // namespace

void Builtins_InstallHooks()
{
    // The call instruction turns call indices into method values through the full handler.
    g_BuiltinServices.method = F_Method;
    // Named constants of assets resolve through the asset built-ins' lookup.
    Code_Constant_SetAssetLookup(AssetIndexOfName);
    InstallAssetTables();
}
