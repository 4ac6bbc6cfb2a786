// What the value layer asks of the rooms: the room being run, its depth-ordered list of active
// instances, its physics world and the note that its instance lists changed.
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
    // Raises the room's two instance-list-changed flags (an instance was deactivated or
    // activated).
    void (*instanceListsChanged)(CRoom* room);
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

inline void Room_MarkInstanceListsChanged(CRoom* room)
{
    // not built yet: rooms and their instance lists.
    if (room != nullptr && g_RoomServices.instanceListsChanged != nullptr) g_RoomServices.instanceListsChanged(room);
}
