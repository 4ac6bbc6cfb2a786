/*
 * Defines the table of function pointers through which the value layer reaches the rooms, and
 * describes its members to the hook registry under the name RoomServices.
 */
#include "value/RoomServices.h"

#include "platform/HookRegistry.h"

// Zeroed before any constructor runs, so an early call through the header's wrappers finds null
// and takes the default.
RoomServices g_RoomServices = {};

namespace {

// Only instanceListsChanged is optional, with its reason given.
const HookTable kRoomServices("RoomServices",
                              {QV_REQUIRED_HOOK(g_RoomServices, current), QV_REQUIRED_HOOK(g_RoomServices, activeInstances),
                               QV_REQUIRED_HOOK(g_RoomServices, physicsWorld),
                               QV_OPTIONAL_HOOK(g_RoomServices, instanceListsChanged,
                                                "the rooms keep no such flags: activation changes are worked off by the "
                                                "frame step's pending lists"),
                               QV_REQUIRED_HOOK(g_RoomServices, views), QV_REQUIRED_HOOK(g_RoomServices, speed),
                               QV_REQUIRED_HOOK(g_RoomServices, setSpeed), QV_REQUIRED_HOOK(g_RoomServices, portScale),
                               QV_REQUIRED_HOOK(g_RoomServices, cameraViewProjection)});

}  // namespace
