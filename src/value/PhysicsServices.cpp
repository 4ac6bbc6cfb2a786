/*
 * Defines the table of physics entry points, all null at first so that the inline wrappers fall
 * back to their defaults, and registers its eight slots by name through a static object's
 * constructor.
 */
#include "value/PhysicsServices.h"

#include "platform/HookRegistry.h"

PhysicsServices g_PhysicsServices = {};

namespace {

const HookTable kPhysicsServices("PhysicsServices", {
    QV_REQUIRED_HOOK(g_PhysicsServices, createBody),
    QV_REQUIRED_HOOK(g_PhysicsServices, destroyObject),
    QV_REQUIRED_HOOK(g_PhysicsServices, destroyBody),
    QV_REQUIRED_HOOK(g_PhysicsServices, createWorld),
    QV_REQUIRED_HOOK(g_PhysicsServices, copyWorld),
    QV_REQUIRED_HOOK(g_PhysicsServices, destroyWorld),
    QV_REQUIRED_HOOK(g_PhysicsServices, readVariable),
    QV_REQUIRED_HOOK(g_PhysicsServices, writeVariable),
});

}  // namespace
