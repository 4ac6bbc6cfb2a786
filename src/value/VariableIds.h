// Variable ids and names: the id spaces of built-in, named and unresolved variables, the tables
// that map names to ids and back, and the saved form of the global variables.
#pragma once

#include <cstdint>

class IValueBuffer;

// Id spaces.
constexpr int32_t VARID_BUILTIN_LIMIT = 10000;     // below: built-in variables (registry index)
constexpr int32_t VARID_NAMED_BASE = 100000;        // named global, instance and struct variables
constexpr int32_t VARID_UNRESOLVED_BASE = 1000000;  // game-data records that name no known variable

// Empties the tables and sizes the game-data global table and the instance-variable name table.
void Code_Variable_Init(int32_t globalCount, int32_t instanceCount);
// Frees every table (shut-down and between tests).
void Code_Variable_Free();
// The id of one variable record of the game data.
int32_t Code_Variable_Define(const char* name, int32_t accessKind, int32_t index);
// The name's id, giving a new name the next free instance-variable position.
int32_t Code_Variable_FindOrAddInstance(const char* name);
// The name's id or -1; nothing is added.
int32_t Code_Variable_FindId(const char* name);
int32_t Code_Variable_FindOrAddGlobal(const char* name);
int32_t Code_Variable_FindGlobal(const char* name);
// Builds the code-locals table from the locals chunk (bounds-checked against its size).
bool Code_Variable_LoadLocals(const uint8_t* chunk, int64_t size, const uint8_t* gameData, int64_t gameDataSize);
const char* Code_Variable_GetName(const char* codeName, int32_t accessKind, int32_t id);
int32_t Code_Variable_FindByName(const char* name, int32_t scope);
void Code_Variable_InitGlobalFlags();
bool Code_Variable_IsGlobal(int32_t id);
void Code_Variable_SaveGlobals(IValueBuffer* buffer);
void Code_Variable_LoadGlobals(IValueBuffer* buffer);
