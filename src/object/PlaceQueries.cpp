/*
 * Defines the shared query table, whose slots start null by constant initialisation, and then a
 * static hook table whose entries refer to those slots.
 */
#include "object/PlaceQueries.h"

#include "platform/HookRegistry.h"

PlaceQueries g_PlaceQueries;

namespace {

const HookTable kPlaceQueries("PlaceQueries", {
    QV_REQUIRED_HOOK(g_PlaceQueries, placeFree),
    QV_REQUIRED_HOOK(g_PlaceQueries, placeEmpty),
    QV_REQUIRED_HOOK(g_PlaceQueries, placeMeeting),
    QV_REQUIRED_HOOK(g_PlaceQueries, updateBoundingBox),
    QV_REQUIRED_HOOK(g_PlaceQueries, collideRectangle),
    QV_REQUIRED_HOOK(g_PlaceQueries, spriteAlwaysPrecise),
});

}  // namespace
