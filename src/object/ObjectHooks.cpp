#include "object/ObjectHooks.h"

#include "platform/HookRegistry.h"

ObjectHooks g_ObjectHooks;

namespace {

// The rooms serve the room being run, the game the room change and the header, the timelines
// and sequences their own slots.
const HookTable kObjectHooks("ObjectHooks", {
    QV_REQUIRED_HOOK(g_ObjectHooks, roomChangeCode),
    QV_REQUIRED_HOOK(g_ObjectHooks, currentRoom),
    QV_REQUIRED_HOOK(g_ObjectHooks, roomIsPersistent),
    QV_REQUIRED_HOOK(g_ObjectHooks, activeInstances),
    QV_REQUIRED_HOOK(g_ObjectHooks, roomSize),
    QV_REQUIRED_HOOK(g_ObjectHooks, firstDeactivated),
    QV_REQUIRED_HOOK(g_ObjectHooks, nextDeactivated),
    QV_REQUIRED_HOOK(g_ObjectHooks, featureFlags),
    QV_REQUIRED_HOOK(g_ObjectHooks, newerFormat),
    QV_REQUIRED_HOOK(g_ObjectHooks, timelineMoment),
    QV_REQUIRED_HOOK(g_ObjectHooks, sequenceInstance),
    QV_REQUIRED_HOOK(g_ObjectHooks, spriteFrameSet),
});

}  // namespace
