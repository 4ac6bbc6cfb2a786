/*
 * Defines the single g_InstanceRoomHooks table and registers its slots as required hooks when the
 * file-scope constant is constructed; a slot added to the struct needs its own entry in that list.
 */
#include "object/InstanceRoomHooks.h"

#include "platform/HookRegistry.h"

InstanceRoomHooks g_InstanceRoomHooks;

namespace {

const HookTable kInstanceRoomHooks("InstanceRoomHooks", {
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, createAtDepth),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, createOnLayer),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, layerIdByName),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, addInstance),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, nextInstanceId),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, countDestroyed),
    QV_REQUIRED_HOOK(g_InstanceRoomHooks, instancesAsObjects),
});

}  // namespace
