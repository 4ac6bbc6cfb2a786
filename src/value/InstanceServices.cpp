/*
 * Holds the one table of function pointers through which the value layer calls up into the object
 * subsystem, and registers each slot by name as a required hook.
 */
#include "value/InstanceServices.h"

#include "platform/HookRegistry.h"

// Constant-initialised to null, so the header's wrappers can test a slot even during static
// start-up. A slot added to the struct needs its own line in the list below to be registered.
InstanceServices g_InstanceServices = {};

namespace {

// The object subsystem serves every slot but the last; the frame step forgets instances.
const HookTable kInstanceServices("InstanceServices", {
    QV_REQUIRED_HOOK(g_InstanceServices, iteratorInit),
    QV_REQUIRED_HOOK(g_InstanceServices, iteratorGet),
    QV_REQUIRED_HOOK(g_InstanceServices, iteratorAdvance),
    QV_REQUIRED_HOOK(g_InstanceServices, objectExists),
    QV_REQUIRED_HOOK(g_InstanceServices, objectGetName),
    QV_REQUIRED_HOOK(g_InstanceServices, objectFindByIndex),
    QV_REQUIRED_HOOK(g_InstanceServices, objectIndexOf),
    QV_REQUIRED_HOOK(g_InstanceServices, objectUsesPhysics),
    QV_REQUIRED_HOOK(g_InstanceServices, objectAddInstance),
    QV_REQUIRED_HOOK(g_InstanceServices, objectRemoveInstance),
    QV_REQUIRED_HOOK(g_InstanceServices, objectForEachInstance),
    QV_REQUIRED_HOOK(g_InstanceServices, setObjectIndex),
    QV_REQUIRED_HOOK(g_InstanceServices, changeObject),
    QV_REQUIRED_HOOK(g_InstanceServices, collisionMarkMoved),
    QV_REQUIRED_HOOK(g_InstanceServices, collisionRemoveInstance),
    QV_REQUIRED_HOOK(g_InstanceServices, forgetInstance),
});

}  // namespace
