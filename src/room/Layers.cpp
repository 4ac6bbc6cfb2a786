#include "room/Layers.h"

// not built yet: layers and their elements. A room has no layer, so an instance is on none,
// a room's layer list reads as empty and nothing is copied, initialised or undone.
bool Layer_LoadRoomLayers(CRoom*, DataReader&, uint32_t) { return true; }
void Layer_CopyRoomLayers(CRoom*, const CRoom*) {}
void Layer_DestroyRoomLayers(CRoom*) {}
void Layer_InitRoomLayers(CRoom*) {}
void Layer_DeinitRoomElements(CRoom*) {}
void Layer_AddInstance(CRoom*, CInstance*) {}
void Layer_AddInstanceToLayer(CRoom*, CLayer*, CInstance*) {}
void Layer_RemoveInstance(CRoom*, CInstance*, bool) {}
const char* Layer_NameOfInstanceLayer(CRoom*, const CInstance*) { return nullptr; }
CLayer* Layer_FindByName(CRoom*, const char*) { return nullptr; }
CLayer* Layer_Create(CRoom*, int32_t, const char*) { return nullptr; }
int32_t Layer_Id(const CLayer*) { return -1; }
int32_t Layer_Depth(const CLayer*) { return 0; }
void Layer_DestroyElement(CRoom*, int32_t) {}

// not built yet: room drawing; the display size follows the window until it is.
void Room_UpdateDisplaySize(CRoom*) {}
