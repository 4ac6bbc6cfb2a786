// Assets by name across every resource table, and the asset and tag built-ins of the resource
// group over the game's tag table.
#include <cstring>
#include <vector>

#include "audio/SoundEngine.h"
#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "gfx/Shaders.h"
#include "object/ObjectResource.h"
#include "object/PathTable.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "room/RoomTable.h"
#include "sequence/SequenceManager.h"
#include "sequence/TimeLine.h"
#include "sprite/Sprites.h"
#include "value/Array.h"
#include "vm/Constants.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

// Fills both outputs with -1 before anything else, so a null or unknown name leaves the pair (-1,
// -1) and callers need no separate success flag. The tables are tried one at a time and the first
// match ends the search, which makes the order of the lines below part of the behaviour: a name
// shared by a sprite and a sound is reported as the sprite.
void Asset_FindByName(const char* name, int32_t* index, int32_t* type)
{
    *index = -1;
    *type = ASSET_NONE;
    if (name == nullptr) return;
    // Takes a table's answer and its type, and stores both together only when the index is not
    // negative, so a miss in one table can't leave a half-written result for the next.
    auto found = [&](int32_t i, int32_t t) {
        if (i < 0) return false;
        *index = i;
        *type = t;
        return true;
    };
    if (found(Object_FindByName(name), ASSET_OBJECT)) return;
    if (found(Sprite_Find(name), ASSET_SPRITE)) return;
    if (found(Audio_FindSoundByName(name), ASSET_SOUND)) return;
    if (found(Background_Find(name), ASSET_BACKGROUND)) return;
    if (found(Path_FindByName(name), ASSET_PATH)) return;
    if (found(Font_Find(name), ASSET_FONT)) return;
    // Timelines are tried before scripts, sequences and curves after rooms.
    if (found(TimeLine_Find(name), ASSET_TIMELINE)) return;
    const int32_t script = Script_FindIndexByName(name);
    // The script lookup answers in call-index numbering, so the base is taken off to give a plain
    // script index: kCallIndexScriptBase + 3 is reported as 3. An answer below the base is turned
    // into -1 and counts as not found, which lets the search go on to rooms.
    if (found(script >= kCallIndexScriptBase ? script - kCallIndexScriptBase : -1, ASSET_SCRIPT)) return;
    if (found(Room_FindByName(name), ASSET_ROOM)) return;
    if (found(Shader_Find(name), ASSET_SHADER)) return;
    if (found(Sequence_Find(name), ASSET_SEQUENCE)) return;
    if (found(AnimCurve_Find(name), ASSET_ANIMCURVE)) return;
}

// The reverse of Asset_FindByName, for callers that already know the type. Most cases test that
// the index is in use before asking for the name, so an empty slot gives null; sequences and
// animation curves hand the index straight to their name function. Callers must be ready for null.
const char* Asset_GetName(int32_t index, int32_t type)
{
    switch (type) {
    case ASSET_OBJECT: {
        const CObjectResource* object = Object_Lookup(index);
        return object != nullptr ? object->m_pName : nullptr;
    }
    case ASSET_SCRIPT: return Script_Find(index) != nullptr ? Script_GetName(index) : nullptr;
    case ASSET_SPRITE: return Sprite_Exists(index) ? Sprite_Name(index) : nullptr;
    case ASSET_ROOM: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case ASSET_BACKGROUND: return Background_Exists(index) ? Background_Name(index) : nullptr;
    case ASSET_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case ASSET_FONT: return Font_Exists(index) ? Font_Name(index) : nullptr;
    case ASSET_TIMELINE: return TimeLine_Exists(index) ? TimeLine_Name(index) : nullptr;
    case ASSET_SEQUENCE: return Sequence_Name(index);
    case ASSET_ANIMCURVE: return AnimCurve_Name(index);
    case ASSET_SHADER: return Shader_Exists(index) ? Shader_Name(index) : nullptr;
    // Sounds have none here.
    default: return nullptr;
    }
}

namespace {

// Assets win over constants: the constant table is consulted only after every resource table has
// missed. A constant is copied as it stands, so the result then has the constant's own kind and
// need not be a real. With neither, the answer is -1.
void F_AssetGetIndex(BUILTIN_ARGS)
{
    const char* name = ARG_TEXT(0);
    int32_t index = -1, type = -1;
    Asset_FindByName(name, &index, &type);
    if (index >= 0) {
        Result_Real(result, index);
    } else if (const RValue* constant = Code_Constant_Find(name)) {
        Result_Copy(result, constant);
    } else {
        Result_Real(result, -1);
    }
}

void F_AssetGetType(BUILTIN_ARGS)
{
    // The type starts at -1 and is returned unchanged when no table has the name, so an unknown
    // asset reports ASSET_NONE. Constants are not consulted here, unlike in F_AssetGetIndex.
    int32_t index = -1, type = -1;
    Asset_FindByName(ARG_TEXT(0), &index, &type);
    Result_Real(result, type);
}

// ---- tags ----

// The texts of a tag argument: a string, or an array of strings (other elements are passed
// over). False, with the console line, for anything else.
bool TagArgs_ToList(const char* builtin, const RValue* value, int32_t position, std::vector<const char*>* texts)
{
    if (value->Kind() == VALUE_STRING) {
        // A string value without text counts as the empty string, so a string argument adds
        // exactly one entry. The list keeps pointers rather than copies and must not be used after
        // the argument's strings are gone.
        texts->push_back(RValue_GetStringPtr(value) != nullptr ? RValue_GetStringPtr(value) : "");
        return true;
    }
    if (value->Kind() != VALUE_ARRAY) {
        DebugConsole->Output("%s: parameter %d should be string or array of strings\n", builtin, position);
        return false;
    }
    const RefDynamicArrayOfRValue* a = value->pArray;
    // A missing element buffer is accepted when the length is 0: an empty array is a valid
    // argument and gives an empty list with the answer true.
    if (a == nullptr || (a->m_Array == nullptr && a->m_length > 0)) {
        DebugConsole->Output("%s: array parameter %d invalid\n", builtin, position);
        return false;
    }
    for (int32_t i = 0; i < a->m_length; ++i)
        if (const char* text = RValue_GetStringPtr(&a->m_Array[i])) texts->push_back(text);
    return true;
}

// The asset a tag built-in names: a string by name, a number by index with the type that
// must follow it (argument typeAt). False after the error.
bool TagAsset(const char* name, RValue* args, int32_t argc, int32_t typeAt, int32_t* index, int32_t* type)
{
    if (args[0].Kind() == VALUE_STRING) {
        // The string form finds the type itself, so a type argument after it is not read. An
        // unknown name is no error here: the function answers true with index and type both -1,
        // and the handlers pass that pair on to the game's hook.
        Asset_FindByName(RValue_GetStringPtr(&args[0]), index, type);
        return true;
    }
    // typeAt is a zero-based position, so argc must be greater than it. For asset_add_tags(5,
    // "enemy") argc is 2 and typeAt is 2, which raises the error; a third argument would satisfy
    // it.
    if (argc <= typeAt) {
        VM_Error("%s() - asset type argument is required", name);
        return false;
    }
    *index = Arg_GetInt32(args, argc, 0);
    *type = Arg_GetInt32(args, argc, typeAt);
    return true;
}

// Chooses at compile time which hook F_AssetTags calls, so that the four built-ins share one path
// for checking arguments and setting the result.
enum class TagOp { Add, Remove, HasAll, HasAny };

template <TagOp Op>
void F_AssetTags(BUILTIN_ARGS)
{
    static constexpr const char* kName = Op == TagOp::Add ? "asset_add_tags" : Op == TagOp::Remove ? "asset_remove_tags" : Op == TagOp::HasAll ? "asset_has_tag" : "asset_has_any_tag";
    // The result is set to 0 before any check, so each early return below leaves a defined answer
    // for the script.
    Result_Real(result, 0);
    if (argc != 2 && argc != 3) {
        VM_Error("%s() - wrong number of arguments", kName);
        return;
    }
    // The asset is resolved before the tags are read, so when both arguments are bad the asset's
    // error is the one reported. The type sits at position 2, after the tags.
    int32_t index = -1, type = -1;
    if (!TagAsset(kName, args, argc, 2, &index, &type)) return;
    std::vector<const char*> texts;
    if (!TagArgs_ToList(kName, &args[1], 2, &texts)) return;
    const BuiltinGameHooks& h = g_BuiltinGameHooks;
    const int32_t count = static_cast<int32_t>(texts.size());
    bool answer = false;
    // Each case tests its hook for null first, so without a tag table installed the answer is
    // false. The two queries share one hook and differ only in its last argument. An empty tag
    // list still reaches the hook, with a count of 0.
    switch (Op) {
    case TagOp::Add: answer = h.addTags != nullptr && h.addTags(index, type, texts.data(), count); break;
    case TagOp::Remove: answer = h.removeTags != nullptr && h.removeTags(index, type, texts.data(), count); break;
    case TagOp::HasAll: answer = h.hasTags != nullptr && h.hasTags(index, type, texts.data(), count, true); break;
    case TagOp::HasAny: answer = h.hasTags != nullptr && h.hasTags(index, type, texts.data(), count, false); break;
    }
    Result_Real(result, answer ? 1 : 0);
}

// Works like F_AssetTags without a tag argument, which moves the optional type up to position 1:
// asset_clear_tags(5) fails for want of a type, while asset_clear_tags("name") is complete.
void F_AssetClearTags(BUILTIN_ARGS)
{
    Result_Real(result, 0);
    if (argc != 1 && argc != 2) {
        VM_Error("asset_clear_tags() - wrong number of arguments");
        return;
    }
    int32_t index = -1, type = -1;
    if (!TagAsset("asset_clear_tags", args, argc, 1, &index, &type)) return;
    const bool cleared = g_BuiltinGameHooks.clearTags != nullptr && g_BuiltinGameHooks.clearTags(index, type);
    Result_Real(result, cleared ? 1 : 0);
}

// Both callers pass the still empty array they have just made, so the elements written here are
// fresh from the resize and hold no earlier value to release. If the resize fails nothing is
// written.
void FillTexts(RefDynamicArrayOfRValue* array, const char* const* texts, int32_t count)
{
    if (!Array_Resize(array, count)) return;
    for (int32_t i = 0; i < count; ++i) RValue_InitString(&array->m_Array[i], texts[i]);
}

void F_AssetGetTags(BUILTIN_ARGS)
{
    // The result becomes an empty array before the arguments are checked, so a script gets an
    // array back even after an error or when no hook is installed.
    RefDynamicArrayOfRValue* list = Result_NewArray(result, 0);
    if (argc != 1 && argc != 2) {
        VM_Error("asset_get_tags() - wrong number of arguments");
        return;
    }
    int32_t index = -1, type = -1;
    if (!TagAsset("asset_get_tags", args, argc, 1, &index, &type)) return;
    int32_t count = 0;
    const char* const* texts = nullptr;
    // The hook lends its list of texts: nothing is freed here, in contrast to the arrays that
    // F_TagGetAssetIds and F_TagGetAssets receive.
    if (g_BuiltinGameHooks.assetTags != nullptr && g_BuiltinGameHooks.assetTags(index, type, &count, &texts)) FillTexts(list, texts, count);
}

void F_TagGetAssetIds(BUILTIN_ARGS)
{
    RefDynamicArrayOfRValue* list = Result_NewArray(result, 0);
    if (argc != 2) {
        VM_Error("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    std::vector<const char*> texts;
    if (!TagArgs_ToList("tag_get_asset_ids", &args[0], 1, &texts)) return;
    // The type is a plain number here and is required, since the tags come first and no asset name
    // is given from which it could be found.
    const int32_t type = ARG_INT(1);
    int32_t count = 0;
    int32_t* ids = g_BuiltinGameHooks.assetIds != nullptr ? g_BuiltinGameHooks.assetIds(texts.data(), type, static_cast<int32_t>(texts.size()), &count) : nullptr;
    // With no id array the list is resized to 0, and a failed resize sets count to 0, so the loop
    // below can't write past the elements that exist.
    if (!Array_Resize(list, ids != nullptr ? count : 0)) count = 0;
    for (int32_t i = 0; ids != nullptr && i < count; ++i) RValue_InitReal(&list->m_Array[i], ids[i]);
    // The id array belongs to this handler once the hook returns it, and is released even if the
    // list could not be resized.
    QV_FREE(ids);
}

void F_TagGetAssets(BUILTIN_ARGS)
{
    RefDynamicArrayOfRValue* list = Result_NewArray(result, 0);
    if (argc != 1) {
        VM_Error("tag_get_assets() - wrong number of arguments");
        return;
    }
    std::vector<const char*> texts;
    if (!TagArgs_ToList("tag_get_assets", &args[0], 1, &texts)) return;
    int32_t count = 0;
    // Takes the tags without a type, so the hook gets one argument fewer than assetIds.
    const char** names = g_BuiltinGameHooks.assetNames != nullptr ? g_BuiltinGameHooks.assetNames(texts.data(), static_cast<int32_t>(texts.size()), &count) : nullptr;
    if (names != nullptr) FillTexts(list, names, count);
    // Only the outer array is released; the names it points to are left alone. This must come
    // after FillTexts, which reads through it.
    QV_FREE(names);
}

}  // namespace

void Resource_RegisterAssetBuiltins()
{
    static const BuiltinEntry kAssets[] = {
        {"asset_get_index", F_AssetGetIndex, 1},
        {"asset_get_type", F_AssetGetType, 1},
    };
    Code_Function_AddAll(kAssets);
}

void Resource_RegisterTagBuiltins()
{
    // The number in each entry is the smallest argument count the handler accepts. Handlers with
    // an optional asset type check the larger count themselves, so a change to either has to be
    // made in both places.
    static const BuiltinEntry kTags[] = {
        {"asset_add_tags", F_AssetTags<TagOp::Add>, 2},
        {"asset_remove_tags", F_AssetTags<TagOp::Remove>, 2},
        {"asset_has_tags", F_AssetTags<TagOp::HasAll>, 2},
        {"asset_has_any_tag", F_AssetTags<TagOp::HasAny>, 2},
        {"asset_clear_tags", F_AssetClearTags, 1},
        {"asset_get_tags", F_AssetGetTags, 1},
        {"tag_get_asset_ids", F_TagGetAssetIds, 2},
        {"tag_get_assets", F_TagGetAssets, 1},
    };
    Code_Function_AddAll(kTags);
}
