// What the value layer asks of the sprites: a sprite's collision box and origin, and freeing an
// instance's skeletal-animation state.
//
// Header only. The value library sits below the sprites, so it reaches them through
// g_SpriteServices, which the sprite subsystem fills when it starts; a member left null keeps
// the default written here.
#pragma once

#include <cstdint>

class CSkeletonInstance;

// A sprite's bounding box and origin, in the sprite's own pixels.
struct SpriteCollisionBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t xorigin = 0;
    int32_t yorigin = 0;
};

struct SpriteServices {
    bool (*collisionBox)(int32_t sprite, SpriteCollisionBox* box);
    // CSkeletonInstance::~CSkeletonInstance and the freeing of the record.
    void (*freeSkeleton)(CSkeletonInstance* skeleton);
};
inline SpriteServices g_SpriteServices = {};

inline void SpriteServices_Reset() { g_SpriteServices = {}; }

// The box and origin of the sprite (Sprite_Data's record); false when no sprite has that index.
inline bool Sprite_GetCollisionBox(int32_t sprite, SpriteCollisionBox* box)
{
    if (g_SpriteServices.collisionBox != nullptr) return g_SpriteServices.collisionBox(sprite, box);
    return false;  // not built yet: the sprite table; no sprite is ever loaded.
}

inline void Skeleton_Free(CSkeletonInstance* skeleton)
{
    // not built yet: skeletal animation; no skeleton record is ever made.
    if (skeleton != nullptr && g_SpriteServices.freeSkeleton != nullptr) g_SpriteServices.freeSkeleton(skeleton);
}
