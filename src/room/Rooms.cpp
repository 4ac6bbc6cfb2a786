#include "room/Rooms.h"

ApplicationSurfaceState g_ApplicationSurface;

void AppSurface_Reset() { g_ApplicationSurface = ApplicationSurfaceState{}; }

// not built yet: rooms, cameras and layers. No room is ever loaded, so there is nothing to
// prepare or free, and the camera and layer groups register nothing.
void Room_Init() {}
bool Room_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }
void Room_LoadOrder(const int32_t*, int32_t) {}
void Room_SetInstanceIdCounter(int32_t) {}
void Room_SetTileIdCounter(int32_t) {}
void CCameraManager::DestroyAll() {}
void Room_CreateDefaultCamera() {}
int Room_Prepare() { return 1; }
void Room_Shutdown() {}
void Camera_RegisterBuiltins() {}
void Layer_RegisterBuiltins() {}
