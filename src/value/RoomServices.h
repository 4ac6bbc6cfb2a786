// What the value layer asks of the rooms: the room being run, its depth-ordered list of active
// instances, its physics world and the note that its instance lists changed; and what the
// game window and the main loop ask of them: the room's size, speed and views, room drawing's
// port scale and the cameras' matrices.
//
// The value library sits below the rooms, so it reaches them through g_RoomServices, which the
// rooms' installer fills at start-up (Room_InstallHooks); a member left null keeps the default
// written here, which describes a program without rooms (the value layer's own tests).
#pragma once

#include <cstdint>

class CRoom;
class CPhysicsWorld;
struct InstanceList;
struct Matrix;

// A room's size and its eight views as the window maps the mouse through them.
constexpr int kRoomViews = 8;
struct RoomViewsInfo {
    int32_t width = 0, height = 0;
    bool viewsEnabled = false;
    struct View {
        bool visible = false;
        int32_t surface = -1;  // -1: drawn to the screen
    } views[kRoomViews];
};

struct RoomServices {
    CRoom* (*current)();
    InstanceList* (*activeInstances)(CRoom* room);
    CPhysicsWorld* (*physicsWorld)(CRoom* room);
    // Raises the room's two instance-list-changed flags (an instance was deactivated or
    // activated).
    void (*instanceListsChanged)(CRoom* room);
    bool (*views)(CRoom* room, RoomViewsInfo* info);
    int32_t (*speed)(CRoom* room);
    void (*setSpeed)(CRoom* room, int32_t speed);
    void (*portScale)(float* x, float* y);
    bool (*cameraViewProjection)(int32_t camera, Matrix* viewProjection);
};
extern RoomServices g_RoomServices;

inline void RoomServices_Reset() { g_RoomServices = {}; }

// The room being run, null between rooms.
inline CRoom* Room_Current()
{
    if (g_RoomServices.current != nullptr) return g_RoomServices.current();
    return nullptr;
}

inline InstanceList* Room_GetActiveInstances(CRoom* room)
{
    if (room != nullptr && g_RoomServices.activeInstances != nullptr) return g_RoomServices.activeInstances(room);
    return nullptr;
}

inline CPhysicsWorld* Room_GetPhysicsWorld(CRoom* room)
{
    if (room != nullptr && g_RoomServices.physicsWorld != nullptr) return g_RoomServices.physicsWorld(room);
    return nullptr;
}

// The room's size and views; false (info untouched) without a room.
inline bool Room_GetViews(CRoom* room, RoomViewsInfo* info)
{
    if (room != nullptr && g_RoomServices.views != nullptr) return g_RoomServices.views(room, info);
    return false;
}

// The room's speed in frames per second.
inline int32_t Room_GetSpeed(CRoom* room)
{
    if (room != nullptr && g_RoomServices.speed != nullptr) return g_RoomServices.speed(room);
    return 60;  // the default room speed
}

inline void Room_SetSpeed(CRoom* room, int32_t speed)
{
    if (room != nullptr && g_RoomServices.setSpeed != nullptr) g_RoomServices.setSpeed(room, speed);
}

// The scale room drawing gives the view ports this frame.
inline void Room_GetPortScale(float* x, float* y)
{
    if (g_RoomServices.portScale != nullptr) {
        g_RoomServices.portScale(x, y);
        return;
    }
    *x = *y = 1.0f;  // without room drawing ports are drawn unscaled
}

// A camera's view matrix times its projection; false for a camera that does not exist.
inline bool Camera_GetViewProjection(int32_t camera, Matrix* viewProjection)
{
    if (g_RoomServices.cameraViewProjection != nullptr) return g_RoomServices.cameraViewProjection(camera, viewProjection);
    return false;  // without the rooms there are no cameras
}

inline void Room_MarkInstanceListsChanged(CRoom* room)
{
    if (room != nullptr && g_RoomServices.instanceListsChanged != nullptr) g_RoomServices.instanceListsChanged(room);
}
