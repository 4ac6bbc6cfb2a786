// What the value layer asks of the rooms: the room being run, its depth-ordered list of active
// instances and its physics world.
//
// Header only. The value library sits below the rooms, so it reaches them through
// g_RoomServices, which the room subsystem fills when it starts; a member left null keeps the
// default written here.
#pragma once

class CRoom;
class CPhysicsWorld;
struct InstanceList;

struct RoomServices {
    CRoom* (*current)();
    InstanceList* (*activeInstances)(CRoom* room);
    CPhysicsWorld* (*physicsWorld)(CRoom* room);
};
inline RoomServices g_RoomServices = {};

inline void RoomServices_Reset() { g_RoomServices = {}; }

// The room being run, null between rooms.
inline CRoom* Room_Current()
{
    if (g_RoomServices.current != nullptr) return g_RoomServices.current();
    return nullptr;  // not built yet: rooms; no room is ever run.
}

inline InstanceList* Room_GetActiveInstances(CRoom* room)
{
    if (room != nullptr && g_RoomServices.activeInstances != nullptr) return g_RoomServices.activeInstances(room);
    return nullptr;  // not built yet: rooms.
}

inline CPhysicsWorld* Room_GetPhysicsWorld(CRoom* room)
{
    if (room != nullptr && g_RoomServices.physicsWorld != nullptr) return g_RoomServices.physicsWorld(room);
    return nullptr;  // not built yet: rooms and their physics worlds.
}
