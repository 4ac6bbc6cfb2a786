// Controller mappings: for one controller model (its product GUID), which raw button, axis or
// hat stands for each of 21 standard controls, written as the game-controller database lines
// "GUID,name,key:value,...". The mapping database is filled at start-up from a built-in table,
// "gamecontrollerdb.txt" and the environment, and grows when scripts add mappings.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMappingBindingCount = 21;

enum GamepadBindingKind : int32_t { BINDING_NONE = 0, BINDING_AXIS = 1, BINDING_BUTTON = 2, BINDING_HAT = 3 };
enum GamepadBindingFlags : int32_t { BINDING_POSITIVE_HALF = 1, BINDING_NEGATIVE_HALF = 2, BINDING_INVERTED = 4 };

struct GamepadBinding {
    int32_t kind = BINDING_NONE;
    int32_t index = -1;    // -1 unbound
    int32_t hatMask = -1;  // -1 unbound
    int32_t flags = 0;
};

// Platform codes of a mapping line; the running platform's is kMappingPlatformWindows, the one
// the Windows-form product GUIDs of the controllers are matched under.
constexpr int32_t kMappingPlatformWindows = 0;
constexpr int32_t kMappingPlatformMacOS = 1;
constexpr int32_t kMappingPlatformAndroid = 4;
constexpr int32_t kMappingPlatformLinux = 6;

struct GamepadMapping {
    GamepadMapping* next = nullptr;  // the database list, newest first
    char* guid = nullptr;            // as written; compared without regard to case
    char* name = nullptr;
    int32_t platform = kMappingPlatformWindows;
    bool database = false;  // belongs to the database (no pad frees it)
    GamepadBinding bindings[kMappingBindingCount];
};

// The keys in binding order: "a", "b", "x", "y", "leftshoulder", "rightshoulder",
// "lefttrigger", "righttrigger", "guide", "start", "leftstick", "rightstick", "dpup", "dpdown",
// "dpleft", "dpright", "leftx", "lefty", "rightx", "righty", "back".
extern const char* const kMappingKeys[kMappingBindingCount];

// One mapping of a line (owned by the caller, database flag clear), or null when the line does
// not have a GUID and a name.
GamepadMapping* Mapping_Parse(const char* line);
void Mapping_Free(GamepadMapping* mapping);
// Every mapping line of a text joins the front of the database; the number added.
int Mapping_LoadText(const char* text, int64_t length);
// A file of the save area, else of the game bundle, through Mapping_LoadText; 0 when neither
// has it.
int Mapping_LoadFile(const char* name);
// The built-in table, "gamecontrollerdb.txt", then "SDL_GAMECONTROLLERCONFIG".
void Mapping_LoadStartUp();
// A parsed mapping joins the front of the database (its flag set).
void Mapping_AddToDatabase(GamepadMapping* mapping);
// The first database mapping of the running platform for a 16-byte product GUID, or null.
GamepadMapping* Mapping_FindByGUID(const uint8_t guid[16]);
// The mapping as a line, with "platform:" after the name and one field per bound control;
// the half and inversion signs are not written.
std::string Mapping_ToString(const GamepadMapping* mapping);
// The newest database mapping (walk on through next).
GamepadMapping* Mapping_DatabaseHead();
// Empties the database (tests, and the end of the program).
void Mapping_ClearDatabase();
// The 32 lower-case hex digits of a 16-byte GUID, byte by byte in memory order.
std::string Mapping_GUIDText(const uint8_t guid[16]);
// The built-in table's text.
const char* Mapping_BuiltinTable();
