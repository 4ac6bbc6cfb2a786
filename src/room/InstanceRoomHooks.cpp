// The rooms' side of the instance built-ins: instances made in and entered into the live room,
// layers found by name, destroyed instances counted for the removal pass.
#include "object/InstanceRoomHooks.h"

#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"

namespace {

CInstance* CreateAtDepth(CRoom* room, float x, float y, float depth, int32_t object)
{
    return room->CreateInstanceAtDepth(x, y, depth, object);
}

// Null when the room has no layer of that id.
CInstance* CreateOnLayer(CRoom* room, float x, float y, int32_t layerId, int32_t object)
{
    return room->CreateInstanceOnLayer(x, y, Layer_GetFromId(room, layerId), object);
}

int32_t LayerIdByName(CRoom* room, const char* name)
{
    const CLayer* layer = Layer_GetFromName(room, name);
    return layer != nullptr ? Layer_Id(layer) : -1;
}

void AddInstance(CRoom* room, CInstance* instance) { room->AddInstance(instance); }
void CountDestroyed(CRoom*) { ++CRoom::s_DestroyedCount; }

}  // namespace

void Room_InstallInstanceHooks()
{
    InstanceRoomHooks& h = g_InstanceRoomHooks;
    h.createAtDepth = CreateAtDepth;
    h.createOnLayer = CreateOnLayer;
    h.layerIdByName = LayerIdByName;
    h.addInstance = AddInstance;
    h.nextInstanceId = Room_NextInstanceId;
    h.countDestroyed = CountDestroyed;
}
