// What the value layer asks of the sprites: a sprite's collision box and origin, its frames and
// the frames track of the sequence that plays it, and the skeletal-animation state of an
// instance (made, copied, its frames counted and rescaled, freed).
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
    // The sprite's frame count; -1 when no sprite has that index.
    int32_t (*frameCount)(int32_t sprite);
    // Whether the sprite is skeletal (its frames come from its skeleton's animation).
    bool (*isSkeletal)(int32_t sprite);
    // A new skeleton animation instance from the sprite's skeleton data, or null.
    CSkeletonInstance* (*createSkeleton)(int32_t sprite);
    // A copy of a skeleton animation instance (instance_copy), or null.
    CSkeletonInstance* (*copySkeleton)(const CSkeletonInstance* skeleton);
    // The frame count of the skeleton's current animation.
    int32_t (*skeletonFrameCount)(const CSkeletonInstance* skeleton);
    // Multiplies the skeleton's current frame by the factor (its animation's length changed).
    void (*scaleSkeletonFrame)(CSkeletonInstance* skeleton, double factor);
    // The k-th keyframe of the sprites-frames track of the sequence that plays the sprite:
    // false when the sprite has no such track with a keyframe; otherwise the keyframe count,
    // and for 0 <= k < count the key's position and length.
    bool (*framesTrackKey)(int32_t sprite, int32_t k, int32_t* keyCount, float* position, float* length);
    // The sprite's width and height in its own pixels; false when no sprite has that index.
    bool (*size)(int32_t sprite, int32_t* width, int32_t* height);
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

inline int32_t Sprite_FrameCount(int32_t sprite)
{
    if (g_SpriteServices.frameCount != nullptr) return g_SpriteServices.frameCount(sprite);
    return -1;  // not built yet: the sprite table.
}

inline bool Sprite_IsSkeletal(int32_t sprite)
{
    return g_SpriteServices.isSkeletal != nullptr && g_SpriteServices.isSkeletal(sprite);  // not built yet: skeletons.
}

inline CSkeletonInstance* Skeleton_Create(int32_t sprite)
{
    // not built yet: skeletal animation.
    return g_SpriteServices.createSkeleton != nullptr ? g_SpriteServices.createSkeleton(sprite) : nullptr;
}

inline CSkeletonInstance* Skeleton_Copy(const CSkeletonInstance* skeleton)
{
    // not built yet: skeletal animation.
    return skeleton != nullptr && g_SpriteServices.copySkeleton != nullptr ? g_SpriteServices.copySkeleton(skeleton) : nullptr;
}

inline int32_t Skeleton_FrameCount(const CSkeletonInstance* skeleton)
{
    // not built yet: skeletal animation.
    return skeleton != nullptr && g_SpriteServices.skeletonFrameCount != nullptr ? g_SpriteServices.skeletonFrameCount(skeleton) : 0;
}

inline void Skeleton_ScaleFrame(CSkeletonInstance* skeleton, double factor)
{
    // not built yet: skeletal animation.
    if (skeleton != nullptr && g_SpriteServices.scaleSkeletonFrame != nullptr) g_SpriteServices.scaleSkeletonFrame(skeleton, factor);
}

inline bool Sprite_FramesTrackKey(int32_t sprite, int32_t k, int32_t* keyCount, float* position, float* length)
{
    // not built yet: sprites played by sequences.
    return g_SpriteServices.framesTrackKey != nullptr && g_SpriteServices.framesTrackKey(sprite, k, keyCount, position, length);
}

inline bool Sprite_GetSize(int32_t sprite, int32_t* width, int32_t* height)
{
    // not built yet: the sprite table; no sprite is ever loaded.
    return g_SpriteServices.size != nullptr && g_SpriteServices.size(sprite, width, height);
}
