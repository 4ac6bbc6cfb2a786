// Variable ids and names: the id spaces of built-in, named and unresolved variables, the tables
// that map names to ids and back, and the saved form of the global variables.
#pragma once

#include <cstdint>

class IValueBuffer;

// Id spaces.
constexpr int32_t VARID_BUILTIN_LIMIT = 10000;     // below: built-in variables (registry index)
constexpr int32_t VARID_NAMED_BASE = 100000;        // named global, instance and struct variables
constexpr int32_t VARID_UNRESOLVED_BASE = 1000000;  // game-data records that name no known variable

// Access kinds of the game data's variable records (instance-addressed records carry an id
// above 100000 instead).
constexpr int32_t VARKIND_SELF = -1;
constexpr int32_t VARKIND_GLOBAL = -5;
constexpr int32_t VARKIND_BUILTIN = -6;
constexpr int32_t VARKIND_LOCAL = -7;
constexpr int32_t VARKIND_STACKTOP = -9;
constexpr int32_t VARKIND_SCOPECHAIN = -11;
constexpr int32_t VARKIND_ENCLOSING = -12;
constexpr int32_t VARKIND_STATIC = -16;

// The text of every id no table knows.
inline constexpr const char* kUnknownVariableName = "<unknown variable>";

// Empties the game-data global table and the instance-variable name table, sizes them to the
// counts and makes a new variable-name map.
void Code_Variable_Init(int32_t globalCount, int32_t instanceCount);
// Frees every table (shut-down and between tests).
void Code_Variable_Free();
// The game data's instance-variable count (the slot count of instances and function values).
int32_t Code_Variable_InstanceCount();
// The game header's info flags as the installed hook answers them (0 without one).
uint32_t Code_Variable_HeaderInfoFlags();
// The id of one variable record of the game data; -1 when the record cannot be given one.
int32_t Code_Variable_Define(const char* name, int32_t accessKind, int32_t index);
// The loader enters the names of the game data's global variable records, in record order.
void Code_Variable_SetGameGlobal(int32_t position, const char* name);
// Those names by position (null for a position without one).
int32_t Code_Variable_GameGlobalCount();
const char* Code_Variable_GameGlobalName(int32_t position);
// The name's id, giving a new name the first free instance-variable position.
int32_t Code_Variable_FindOrAddInstance(const char* name);
// The name's id or -1; nothing is added.
int32_t Code_Variable_FindId(const char* name);
// Older game data: a built-in id, else 100000 + the name's position in the global name table
// (appended when new).
int32_t Code_Variable_FindOrAddGlobal(const char* name);
int32_t Code_Variable_FindGlobal(const char* name);
// Builds the code-locals table from the locals section (size bytes); names are offsets into
// the game data. A damaged section answers false and leaves the table empty.
bool Code_Variable_LoadLocals(const uint8_t* chunk, int64_t size, const uint8_t* gameData, int64_t gameDataSize);
// The name of an id as seen from the named code with the given access kind; never null.
const char* Code_Variable_GetName(const char* codeName, int32_t accessKind, int32_t id);
// The id of a name in a debugger scope (0 instance, 1 global, 2 local, 4 any), or -1.
int32_t Code_Variable_FindByName(const char* name, int32_t scope);

// What the name routines need from the libraries above: the interpreter and the game loader
// fill their slots from their installers; a null member keeps the neutral default.
struct VariableNameHooks {
    // The game header's info flags (0x8000: the script object runtime is on).
    uint32_t (*headerInfoFlags)() = nullptr;
    // The name of the script whose code begins with the same bytecode as the named code, or null.
    const char* (*scriptNameForCode)(const char* codeName) = nullptr;
    // True while the interpreter runs a script.
    bool (*scriptRunning)() = nullptr;
    // The text's position in the game data's string table, or -1.
    int32_t (*stringTableFind)(const char* text) = nullptr;
};
extern VariableNameHooks g_VariableNameHooks;
// Replaces the whole table (tests).
void Code_Variable_SetHooks(const VariableNameHooks& hooks);
// The game loader sets the bytecode version of the loaded game data (14 and below: older data).
void Code_Variable_SetBytecodeVersion(int32_t version);
int32_t Code_Variable_GetBytecodeVersion();

// Global flag table: a byte per id from 100000 on, 1 for a variable known to be global.
extern uint8_t* g_VariableGlobalFlags;
extern int32_t g_VariableGlobalFlagCount;
// 10000 zero bytes.
void Code_Variable_InitGlobalFlags();
void Code_Variable_FreeGlobalFlags();
// On the interpreter's push and pop path.
inline bool Code_Variable_IsGlobal(int32_t id)
{
    const int64_t entry = static_cast<int64_t>(id) - VARID_NAMED_BASE;
    return entry >= 0 && entry < g_VariableGlobalFlagCount && g_VariableGlobalFlags[entry] != 0;
}

// The global variables of a saved game. Save answers false when the buffer refuses bytes; Load
// raises "Save game format has changed" for a different global count and reads on with the
// current one, and answers false for data that is damaged or ends early (no global object:
// false as well).
bool Code_Variable_SaveGlobals(IValueBuffer* buffer);
bool Code_Variable_LoadGlobals(IValueBuffer* buffer);
// The same section read without changing anything, to check a save whole before it is applied:
// 0 when it reads, 1 when it is damaged or ends early, 2 when its global count differs.
int32_t Code_Variable_CheckGlobals(IValueBuffer* buffer);
