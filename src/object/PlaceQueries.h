// What motion, the motion planners and the motion-planning grids ask of the collision
// queries: whether an instance would be free at a place, its bounding box brought up to date,
// and the exact test of an instance against a rectangle.
//
// The queries come with the collision tree, which fills g_PlaceQueries when it
// starts; a member left null keeps the default written here, which treats every place as free.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

#include "value/Instance.h"

struct PlaceQueries {
    // place_free: no solid instance would meet the instance at (x, y).
    bool (*placeFree)(CInstance* instance, float x, float y) = nullptr;
    // place_empty: no instance of the target (-3 all) would meet it at (x, y).
    bool (*placeEmpty)(CInstance* instance, float x, float y, int32_t target) = nullptr;
    // place_meeting: some instance of the target would meet it at (x, y).
    bool (*placeMeeting)(CInstance* instance, float x, float y, int32_t target) = nullptr;
    // The bounding box computed again (the instance's box flag is set).
    void (*updateBoundingBox)(CInstance* instance) = nullptr;
    // Whether the instance meets the rectangle; precise tests its mask's pixels.
    bool (*collideRectangle)(CInstance* instance, float x1, float y1, float x2, float y2, bool precise) = nullptr;
    // Whether the sprite's mask kind makes every collision test of it exact.
    bool (*spriteAlwaysPrecise)(int32_t sprite) = nullptr;
};
extern PlaceQueries g_PlaceQueries;

inline void PlaceQueries_Reset() { g_PlaceQueries = PlaceQueries{}; }

inline bool Place_Free(CInstance* instance, float x, float y)
{
    // Without the collision queries every place is free.
    return g_PlaceQueries.placeFree == nullptr || g_PlaceQueries.placeFree(instance, x, y);
}

inline bool Place_Empty(CInstance* instance, float x, float y, int32_t target)
{
    // Without the collision queries every place is empty.
    return g_PlaceQueries.placeEmpty == nullptr || g_PlaceQueries.placeEmpty(instance, x, y, target);
}

inline bool Place_Meeting(CInstance* instance, float x, float y, int32_t target)
{
    // Without the collision queries nothing is met.
    return g_PlaceQueries.placeMeeting != nullptr && g_PlaceQueries.placeMeeting(instance, x, y, target);
}

// Brings the box up to date when the instance's box flag says it is out of date.
inline void Place_UpdateBoundingBox(CInstance* instance)
{
    // Without the box routine the box stays as it is.
    if ((instance->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0 && g_PlaceQueries.updateBoundingBox != nullptr)
        g_PlaceQueries.updateBoundingBox(instance);
}

inline bool Place_CollideRectangle(CInstance* instance, float x1, float y1, float x2, float y2, bool precise)
{
    // Without the collision tests nothing is met.
    return g_PlaceQueries.collideRectangle != nullptr && g_PlaceQueries.collideRectangle(instance, x1, y1, x2, y2, precise);
}

inline bool Place_SpriteAlwaysPrecise(int32_t sprite)
{
    // Without the sprites' masks no mask kind is known.
    return g_PlaceQueries.spriteAlwaysPrecise != nullptr && g_PlaceQueries.spriteAlwaysPrecise(sprite);
}
