#include "room/Rooms.h"

ApplicationSurfaceState g_ApplicationSurface;

void AppSurface_Reset() { g_ApplicationSurface = ApplicationSurfaceState{}; }

// not built yet: rooms, cameras and layers. No room is ever loaded, so there is nothing to
// prepare or free, and the camera and layer groups register nothing.
void Room_Init() {}
int Room_Prepare() { return 1; }
void Room_Shutdown() {}
void Camera_RegisterBuiltins() {}
void Layer_RegisterBuiltins() {}
