// The room table: every room resource by index (a slot may be empty), the room names beside
// it and the room order the game walks with "next" and "previous", whose first entry is the
// room the game starts in; and the two id counters the header sets.
#pragma once

#include <cstdint>

class CRoom;

// Room drawing's display state, reset with the table.
struct RoomDisplayState {
    float portScaleX = 1.0f, portScaleY = 1.0f;
    int32_t guiWidth = -1, guiHeight = -1;  // -1: the window's size
    bool guiMaximise = false;
    float guiOffsetX = 2147483648.0f, guiOffsetY = 2147483648.0f;  // unset
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
    bool guiPassRunning = false;
    // The window-to-GUI matrix as the GUI transform was last applied (row by row: gx = m[0]*x +
    // m[4]*y + m[12]), for the input side's GUI coordinates; unknown before the first GUI pass.
    float windowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool windowToGuiKnown = false;
};
extern RoomDisplayState g_RoomDisplay;

// Empties the table, the names and the order; the display state back to its start values.
void RoomTable_Init();
// The rooms' routines handed to the object subsystem, the value layer and the input side
// (part of Room_InstallHooks).
void Room_InstallServices();
// Particle systems' hooks into rooms and layers (part of Room_InstallHooks).
void Room_InstallParticleHooks();
// The "ROOM" chunk: a count, then that many file offsets of room records (0: an empty slot).
// False for damaged data, with the reason on DebugConsole.
bool RoomTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
void RoomTable_SetOrder(const int32_t* order, int32_t count);
// No current room; every room cleared and deleted; order and names freed.
void Room_FreeAll();

CRoom* Room_Find(int32_t index);
bool Room_Exists(int32_t index);
// "<undefined>" when no room exists at the index.
const char* Room_GetName(int32_t index);
int32_t Room_Count();
int32_t Room_CountExisting();
// The first existing room with exactly that name (case-sensitive), or -1.
int32_t Room_FindByName(const char* name);
// The first and last entries of the room order; -1 for an empty order.
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
int32_t Room_OrderCount();
int32_t Room_OrderAt(int32_t position);
// room_add: a new empty room "__newroom%d" at the end; its index.
int32_t Room_Add();
// room_duplicate: a copy of the room with copies of its records; -1 for a source without room.
int32_t Room_Duplicate(int32_t source);
// room_assign: the destination becomes a copy of the source; false when either has no room.
bool Room_Assign(int32_t destination, int32_t source);

// The id counters: a new instance (or legacy tile) takes the counter plus one.
void RoomTable_SetInstanceIdCounter(int32_t lastId);
void RoomTable_SetTileIdCounter(int32_t lastId);
int32_t Room_NextInstanceId();
int32_t Room_NextTileId();
int32_t Room_InstanceIdCounter();
int32_t Room_TileIdCounter();
