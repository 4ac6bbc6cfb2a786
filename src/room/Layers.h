// Room layers and their elements as the room's instance life reaches them: instances put on
// and taken off layers, the layers of a room read, copied, initialised for a room start and
// undone at its end, and the layers found by name or made for a depth.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CRoom;
class DataReader;

// Reads the room record's layer list (the list's file offset) into the room; false for a list
// that does not lie inside the data.
bool Layer_LoadRoomLayers(CRoom* room, DataReader& file, uint32_t listOffset);
// The source's layers and their elements copied into the room.
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source);
// Every layer and element of the room destroyed.
void Layer_DestroyRoomLayers(CRoom* room);
// The room start's part: every element initialised, every live instance put on a layer.
void Layer_InitRoomLayers(CRoom* room);
// The room end's part: the elements' run-time state undone.
void Layer_DeinitRoomElements(CRoom* room);
// The instance on the layer the room's layer data names for its id, else on a layer for its
// depth; with a layer given, on that one.
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
// The instance off its layer; its layer id kept when asked.
void Layer_RemoveInstance(CRoom* room, CInstance* instance, bool keepLayerId = false);
// The name of the layer the instance stands on, null for a layer made for a depth or none.
const char* Layer_NameOfInstanceLayer(CRoom* room, const CInstance* instance);
CLayer* Layer_FindByName(CRoom* room, const char* name);
// A new layer of that name at the depth.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
int32_t Layer_Id(const CLayer* layer);
int32_t Layer_Depth(const CLayer* layer);
// The element the room holds for an instance id destroyed.
void Layer_DestroyElement(CRoom* room, int32_t instanceId);

// Room drawing's size for the room being started (the application surface and the ports).
void Room_UpdateDisplaySize(CRoom* room);
