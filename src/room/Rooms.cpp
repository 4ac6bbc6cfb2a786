#include "room/Rooms.h"

#include "room/Layers.h"
#include "room/RoomDrawing.h"
#include "room/RoomTable.h"

ApplicationSurfaceState g_ApplicationSurface;

void AppSurface_Reset() { g_ApplicationSurface = ApplicationSurfaceState{}; }

// The start-up's entry points into the room subsystem; each hands over to the module that does
// the work.
void Room_Init() { RoomTable_Init(); }
bool Room_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return RoomTable_Load(body, size, image, imageSize);
}
void Room_LoadOrder(const int32_t* order, int32_t count) { RoomTable_SetOrder(order, count); }
void Room_SetInstanceIdCounter(int32_t lastId) { RoomTable_SetInstanceIdCounter(lastId); }
void Room_SetTileIdCounter(int32_t lastId) { RoomTable_SetTileIdCounter(lastId); }
int Room_Prepare() { return 1; }
void Room_Shutdown()
{
    Room_FreeAll();
    CCameraManager::DestroyAll();
    RoomDrawing_Reset();
    Layer_FreePools();
}
