// The general built-in groups (math, string, array, method, misc, date, resource) as the
// start-up and the rest of the program use them.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/Utf8.h"
#include "vm/BuiltinHooks.h"

// The general built-ins' installer: fills the slots they serve in the interpreter's and the
// object runtime's tables (method values, asset names of constants, the "resource" object's
// asset tables). The start-up calls it with every library's installer.
void Builtins_InstallHooks();

// The registrars of the "Math..", "Resource.." and "Misc.." groups.
void Math_RegisterBuiltins();
void Resource_RegisterBuiltins();
void Misc_RegisterBuiltins();

// The process-wide comparison epsilon (0.00001 at start; math_set_epsilon writes it). The
// interpreter's comparison instructions, the trigonometric snap and the array comparison and
// sort read it.
extern double g_CompareEpsilon;
inline double& MathEpsilon = g_CompareEpsilon;

// Asset types as asset_get_type reports them and the tag table keys them; -1 is no asset.
enum AssetType : int32_t {
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
};

// The first resource table (object, sprite, sound, background, path, font, timeline, script,
// room, shader, sequence, animation curve) that has the name: its index and type; (-1, -1)
// when none has it.
void Asset_FindByName(const char* name, int32_t* index, int32_t* type);
// An asset's name by index and asset type, or null (sounds and unknown types have none here).
const char* Asset_GetName(int32_t index, int32_t type);

// The broken-down calendar time of now, in local time or UTC by the date built-ins' timezone
// setting (the C library's record: month 0-11, years since 1900, weekday 0 Sunday).
std::tm Date_GetCurrentTime();
