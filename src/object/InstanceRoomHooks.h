// What the instance built-ins ask of the rooms: instances made in the current room at a depth or
// on a layer, copies entered into it, layers found by name, and destroyed instances counted for
// the room's removal pass.
//
// The rooms sit above the object subsystem, so they fill g_InstanceRoomHooks when
// their table is made; a member left null describes a room that makes nothing and has no layers.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

struct InstanceRoomHooks {
    CInstance* (*createAtDepth)(CRoom* room, float x, float y, float depth, int32_t object) = nullptr;
    // Null when no layer has that id.
    CInstance* (*createOnLayer)(CRoom* room, float x, float y, int32_t layerId, int32_t object) = nullptr;
    // The id of the room's layer of that name, -1 when none.
    int32_t (*layerIdByName)(CRoom* room, const char* name) = nullptr;
    // The instance entered into the room (instance_copy).
    void (*addInstance)(CRoom* room, CInstance* instance) = nullptr;
    // The next instance id (the global counter incremented first).
    int32_t (*nextInstanceId)() = nullptr;
    // One more instance flagged destroyed for the room's removal pass.
    void (*countDestroyed)(CRoom* room) = nullptr;
    // The header's info flag 0x8000: creation and instance_find answer the instance itself.
    bool (*instancesAsObjects)() = nullptr;
};
extern InstanceRoomHooks g_InstanceRoomHooks;

inline void InstanceRoomHooks_Reset() { g_InstanceRoomHooks = InstanceRoomHooks{}; }
