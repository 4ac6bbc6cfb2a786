/*
 * Holds the one g_RoomHooks object that the inline RoomHook_ helpers read, and lists its slots for
 * the hook registry under the name RoomHooks.
 */
#include "room/RoomHooks.h"

#include "platform/HookRegistry.h"

// Each slot starts null, so until it is filled the helpers answer with their fallbacks, such as -1
// for the cursor sprite.
RoomHooks g_RoomHooks;

namespace {

// Nothing derives this list from the struct: a slot added to RoomHooks needs its own entry here.
const HookTable kRoomHooks("RoomHooks",
                           {QV_REQUIRED_HOOK(g_RoomHooks, windowColour), QV_REQUIRED_HOOK(g_RoomHooks, setDrawnView),
                            QV_REQUIRED_HOOK(g_RoomHooks, clearDrawnView), QV_REQUIRED_HOOK(g_RoomHooks, cursorSprite),
                            QV_REQUIRED_HOOK(g_RoomHooks, cursorFrame), QV_REQUIRED_HOOK(g_RoomHooks, mousePosition),
                            QV_REQUIRED_HOOK(g_RoomHooks, scriptsOnGlobal), QV_REQUIRED_HOOK(g_RoomHooks, framesPerSecond),
                            QV_REQUIRED_HOOK(g_RoomHooks, drawParticleSystem), QV_REQUIRED_HOOK(g_RoomHooks, initSequenceElement),
                            QV_REQUIRED_HOOK(g_RoomHooks, deinitSequenceElement), QV_REQUIRED_HOOK(g_RoomHooks, drawSequenceElement),
                            QV_REQUIRED_HOOK(g_RoomHooks, animateSpriteElement)});

}  // namespace
