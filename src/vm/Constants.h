// Named constants: the built-in ones ("c_red", "vk_enter", ...), then the names of the game's
// own constants and of the extensions' constants. Compiled code has its constants folded in;
// this table serves lookups by name at run time (asset lookup by name, virtual buttons).
#pragma once

#include <cstdint>

struct RValue;

// Registers the built-in constants (initialisation, before any game data is read), then those
// of the platform-services registrar. The header-dependent groups follow the last header flag
// given to Code_Constant_SetHeaderFlag.
void Code_Constant_Init();
// Defines each name of the game options' constant list, in order, with the value real 0. 1 when
// every name is valid; the first invalid one shows "Constant name %s  is not valid." and
// answers 0.
int Code_Constant_Prepare();
// Frees the names and values at shut-down (count 0) and forgets the options' constant list.
void Code_Constant_Free();

// Appends a constant: a copy of the name and of the value. Names may repeat; the latest wins.
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// A non-empty text: an ASCII letter or '_', then ASCII letters, digits and '_'.
bool Code_Constant_IsValidName(const char* text);
// Trims the text (bytes up to and including the space, at both ends); an invalid name shows
// "Constant name %s  is not valid." and answers false, a valid one is added as real 0.
bool Code_Constant_DefineName(const char* text);
// The value of the latest constant whose name equals the name ignoring ASCII case, or null.
// The pointer is good until the next constant is added.
RValue* Code_Constant_Find(const char* name);
// out (holding nothing) starts as real -1. An asset of that name gives its index as a real;
// else the latest constant whose name equals the name exactly is copied into out. False when
// neither exists.
bool Code_Constant_FindValue(const char* name, RValue* out);

// The entries in registration order (the debugger lists them); null outside 0..count-1.
int32_t Code_Constant_Count();
const char* Code_Constant_NameAt(int32_t index);
const RValue* Code_Constant_ValueAt(int32_t index);

// The game header's field at body offset 44, set by the header loader; above 1 registers the
// header-dependent groups. It is kept across Code_Constant_Free, so the Init after a hand-over
// to another game uses the previous game's value, and a first start finds it clear.
void Code_Constant_SetHeaderFlag(int32_t headerField);
// Whether that field registers the header-dependent groups.
bool Code_Constant_HeaderFlag();

// The game options' constant list, filled by the options reader (names only: their values are
// never read). Code_Constant_Prepare defines them; Code_Constant_Free forgets them.
void Code_Constant_ClearOptionNames();
void Code_Constant_AddOptionName(const char* name);

// Installed by the platform services: adds their constant families at the end of Init. Null
// puts back the default, which adds none.
using ConstantRegistrar = void (*)();
void Code_Constant_SetPlatformRegistrar(ConstantRegistrar registrar);
// Installed by the asset table: the index of an asset named so, or -1. Null puts back the
// default, which finds none.
using AssetIndexLookup = int32_t (*)(const char* name);
void Code_Constant_SetAssetLookup(AssetIndexLookup lookup);
