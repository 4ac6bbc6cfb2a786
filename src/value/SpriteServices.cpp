/*
 * Defines the table of function pointers through which the value layer reaches sprites and
 * skeletal animation, and describes its members to the hook registry under the name
 * SpriteServices.
 */
#include "value/SpriteServices.h"

#include "platform/HookRegistry.h"

// Zeroed before any constructor runs, so a wrapper called before start-up has filled the table
// answers as if no sprite existed.
SpriteServices g_SpriteServices = {};

namespace {

// Every member is listed as required, although the wrappers accept null; a member added to the
// struct needs an entry here too, or the registry is not told of it.
const HookTable kSpriteServices(
    "SpriteServices",
    {QV_REQUIRED_HOOK(g_SpriteServices, collisionBox), QV_REQUIRED_HOOK(g_SpriteServices, freeSkeleton),
     QV_REQUIRED_HOOK(g_SpriteServices, frameCount), QV_REQUIRED_HOOK(g_SpriteServices, isSkeletal),
     QV_REQUIRED_HOOK(g_SpriteServices, createSkeleton), QV_REQUIRED_HOOK(g_SpriteServices, copySkeleton),
     QV_REQUIRED_HOOK(g_SpriteServices, skeletonFrameCount), QV_REQUIRED_HOOK(g_SpriteServices, scaleSkeletonFrame),
     QV_REQUIRED_HOOK(g_SpriteServices, framesTrackKey), QV_REQUIRED_HOOK(g_SpriteServices, size),
     QV_REQUIRED_HOOK(g_SpriteServices, collisionShape), QV_REQUIRED_HOOK(g_SpriteServices, precisePoint),
     QV_REQUIRED_HOOK(g_SpriteServices, preciseRectangle), QV_REQUIRED_HOOK(g_SpriteServices, preciseEllipse),
     QV_REQUIRED_HOOK(g_SpriteServices, preciseLine), QV_REQUIRED_HOOK(g_SpriteServices, preciseCollision),
     QV_REQUIRED_HOOK(g_SpriteServices, skeletonBox), QV_REQUIRED_HOOK(g_SpriteServices, skeletonPoint),
     QV_REQUIRED_HOOK(g_SpriteServices, skeletonRectangle), QV_REQUIRED_HOOK(g_SpriteServices, skeletonEllipse),
     QV_REQUIRED_HOOK(g_SpriteServices, skeletonLine), QV_REQUIRED_HOOK(g_SpriteServices, skeletonSkeleton),
     QV_REQUIRED_HOOK(g_SpriteServices, skeletonMask)});

}  // namespace
