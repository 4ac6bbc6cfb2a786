// Rooms, the room table, room drawing's application surface, cameras and layers, as the
// start-up and shut-down reach them.
#pragma once

#include <cstdint>

#include "room/Cameras.h"

class CRoom;

// ---- room table ----
// Empties the room table before the chunk walk and gives the object subsystem and the value
// layer the rooms' routines.
void Room_Init();
// The "ROOM" reader; false for a chunk that cannot be read. Offsets count from the image's
// start and must lie inside its size.
bool Room_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// The room order of the header (room indices in play order), copied.
void Room_LoadOrder(const int32_t* order, int32_t count);
// The instance and legacy tile id counters continue from the header's last ids.
void Room_SetInstanceIdCounter(int32_t lastId);
void Room_SetTileIdCounter(int32_t lastId);
// Nothing to prepare; always 1.
int Room_Prepare();
// Frees every room (the live ones too) and the order, then sets the cursor sprite's frame
// counter to 0.
void Room_Shutdown();

// ---- application surface of room drawing ----
// The id that stands for no surface (never a valid surface id).
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);

struct ApplicationSurfaceState {
    int32_t id = kNoApplicationSurface;
    int32_t width = -1;
    int32_t height = -1;
    int32_t requestedWidth = -1;
    int32_t requestedHeight = -1;
    bool enabled = true;      // application_surface_enable
    bool drawEnabled = true;  // application_surface_draw_enable: drawn on the window automatically
    bool windowResized = false;  // the window's size changed: room drawing follows it
};
extern ApplicationSurfaceState g_ApplicationSurface;

// Puts the application-surface state back to its start values.
void AppSurface_Reset();

// ---- room drawing ----
// One frame of the current room: the application surface, the views, the GUI pass, the cursor.
void DrawRoom();
// The drawing-area size for the room (its views' ports, or the room), limited to the window.
void Room_UpdateDisplaySize(CRoom* room);

// ---- built-in groups of cameras and layers ----
// The layer, tile and tilemap built-ins.
void Layer_RegisterBuiltins();
