// What the value layer asks of the sprites: a sprite's collision box and origin, its frames and
// the frames track of the sequence that plays it, and the skeletal-animation state of an
// instance (made, copied, its frames counted and rescaled, freed).
//
// The value library sits below the sprites, so it reaches them through g_SpriteServices, which
// the sprites' installer fills at start-up (Sprite_InstallHooks; the sequences fill the frames
// track); a member left null keeps the default written here, which describes a program without
// sprites (the value layer's own tests).
#pragma once

#include <cstdint>

class CInstance;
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

// How a sprite collides: kinds of its collision shape.
enum SpriteCollisionKind : int32_t {
    SPRITE_COLLISION_BOX = 0,
    SPRITE_COLLISION_PRECISE = 1,
    SPRITE_COLLISION_ROTATED_BOX = 2,
};

// An inclusive rectangle of room pixels.
struct SpriteBox {
    int32_t left, top, right, bottom;
};

// Where an instance holds a sprite for a pixel-exact test: the frame, the instance's box, its
// rounded position, its scales and angle.
struct SpritePlacement {
    int32_t frame;
    SpriteBox box;
    int32_t x, y;
    float xscale, yscale, angle;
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
    // The collision shape of a sprite: its kind (SpriteCollisionKind) and frame count; false
    // when no sprite has that index.
    bool (*collisionShape)(int32_t sprite, int32_t* kind, int32_t* frames);
    // The pixel-exact tests of a sprite drawn with its box, rounded position, scales and angle.
    bool (*precisePoint)(int32_t sprite, const SpritePlacement& at, int32_t px, int32_t py);
    bool (*preciseRectangle)(int32_t sprite, const SpritePlacement& at, const SpriteBox& rect);
    bool (*preciseEllipse)(int32_t sprite, const SpritePlacement& at, const SpriteBox& rect);
    bool (*preciseLine)(int32_t sprite, const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool (*preciseCollision)(int32_t sprite, const SpritePlacement& at, int32_t otherSprite, const SpritePlacement& otherAt);
    // The shape of a skeletal instance: its box from the pose of image_index at the instance's
    // position, scales and angle (false when the skeleton gives none), and its tests against a
    // point, rectangle, ellipse, segment, another skeleton and a sprite's mask. Each publishes
    // the instance as the current skeleton-callback instance while the skeleton works.
    bool (*skeletonBox)(CSkeletonInstance* skeleton, CInstance* instance, SpriteBox* box);
    bool (*skeletonPoint)(CSkeletonInstance* skeleton, float x, float y);
    bool (*skeletonRectangle)(CSkeletonInstance* skeleton, const SpriteBox& rect);
    bool (*skeletonEllipse)(CSkeletonInstance* skeleton, const SpriteBox& rect);
    bool (*skeletonLine)(CSkeletonInstance* skeleton, float x1, float y1, float x2, float y2);
    bool (*skeletonSkeleton)(CSkeletonInstance* skeleton, CSkeletonInstance* other);
    bool (*skeletonMask)(CSkeletonInstance* skeleton, int32_t sprite, const SpritePlacement& at);
};
extern SpriteServices g_SpriteServices;

inline void SpriteServices_Reset() { g_SpriteServices = {}; }

// The box and origin of the sprite (Sprite_Data's record); false when no sprite has that index.
inline bool Sprite_GetCollisionBox(int32_t sprite, SpriteCollisionBox* box)
{
    if (g_SpriteServices.collisionBox != nullptr) return g_SpriteServices.collisionBox(sprite, box);
    return false;  // no sprite table: no sprite is ever loaded
}

inline void Skeleton_Free(CSkeletonInstance* skeleton)
{
    // Without skeletal animation no skeleton record is ever made.
    if (skeleton != nullptr && g_SpriteServices.freeSkeleton != nullptr) g_SpriteServices.freeSkeleton(skeleton);
}

inline int32_t Sprite_FrameCount(int32_t sprite)
{
    if (g_SpriteServices.frameCount != nullptr) return g_SpriteServices.frameCount(sprite);
    return -1;  // no sprite table
}

inline bool Sprite_IsSkeletal(int32_t sprite)
{
    return g_SpriteServices.isSkeletal != nullptr && g_SpriteServices.isSkeletal(sprite);
}

inline CSkeletonInstance* Skeleton_Create(int32_t sprite)
{
    return g_SpriteServices.createSkeleton != nullptr ? g_SpriteServices.createSkeleton(sprite) : nullptr;
}

inline CSkeletonInstance* Skeleton_Copy(const CSkeletonInstance* skeleton)
{
    return skeleton != nullptr && g_SpriteServices.copySkeleton != nullptr ? g_SpriteServices.copySkeleton(skeleton) : nullptr;
}

inline int32_t Skeleton_FrameCount(const CSkeletonInstance* skeleton)
{
    return skeleton != nullptr && g_SpriteServices.skeletonFrameCount != nullptr ? g_SpriteServices.skeletonFrameCount(skeleton) : 0;
}

inline void Skeleton_ScaleFrame(CSkeletonInstance* skeleton, double factor)
{
    if (skeleton != nullptr && g_SpriteServices.scaleSkeletonFrame != nullptr) g_SpriteServices.scaleSkeletonFrame(skeleton, factor);
}

inline bool Sprite_FramesTrackKey(int32_t sprite, int32_t k, int32_t* keyCount, float* position, float* length)
{
    return g_SpriteServices.framesTrackKey != nullptr && g_SpriteServices.framesTrackKey(sprite, k, keyCount, position, length);
}

inline bool Sprite_GetSize(int32_t sprite, int32_t* width, int32_t* height)
{
    return g_SpriteServices.size != nullptr && g_SpriteServices.size(sprite, width, height);
}

inline bool Sprite_GetCollisionShape(int32_t sprite, int32_t* kind, int32_t* frames)
{
    return g_SpriteServices.collisionShape != nullptr && g_SpriteServices.collisionShape(sprite, kind, frames);
}

// The pixel-exact tests; without sprites nothing is ever met.
inline bool Sprite_PrecisePoint(int32_t sprite, const SpritePlacement& at, int32_t px, int32_t py)
{
    return g_SpriteServices.precisePoint != nullptr && g_SpriteServices.precisePoint(sprite, at, px, py);
}

inline bool Sprite_PreciseRectangle(int32_t sprite, const SpritePlacement& at, const SpriteBox& rect)
{
    return g_SpriteServices.preciseRectangle != nullptr && g_SpriteServices.preciseRectangle(sprite, at, rect);
}

inline bool Sprite_PreciseEllipse(int32_t sprite, const SpritePlacement& at, const SpriteBox& rect)
{
    return g_SpriteServices.preciseEllipse != nullptr && g_SpriteServices.preciseEllipse(sprite, at, rect);
}

inline bool Sprite_PreciseLine(int32_t sprite, const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return g_SpriteServices.preciseLine != nullptr && g_SpriteServices.preciseLine(sprite, at, x1, y1, x2, y2);
}

inline bool Sprite_PreciseCollision(int32_t sprite, const SpritePlacement& at, int32_t otherSprite, const SpritePlacement& otherAt)
{
    return g_SpriteServices.preciseCollision != nullptr && g_SpriteServices.preciseCollision(sprite, at, otherSprite, otherAt);
}

// The shape of a skeletal instance; without skeletal animation a skeleton gives no box and meets
// nothing.
inline bool Skeleton_ComputeBox(CSkeletonInstance* skeleton, CInstance* instance, SpriteBox* box)
{
    return g_SpriteServices.skeletonBox != nullptr && g_SpriteServices.skeletonBox(skeleton, instance, box);
}

inline bool Skeleton_CollidePoint(CSkeletonInstance* skeleton, float x, float y)
{
    return g_SpriteServices.skeletonPoint != nullptr && g_SpriteServices.skeletonPoint(skeleton, x, y);
}

inline bool Skeleton_CollideRectangle(CSkeletonInstance* skeleton, const SpriteBox& rect)
{
    return g_SpriteServices.skeletonRectangle != nullptr && g_SpriteServices.skeletonRectangle(skeleton, rect);
}

inline bool Skeleton_CollideEllipse(CSkeletonInstance* skeleton, const SpriteBox& rect)
{
    return g_SpriteServices.skeletonEllipse != nullptr && g_SpriteServices.skeletonEllipse(skeleton, rect);
}

inline bool Skeleton_CollideLine(CSkeletonInstance* skeleton, float x1, float y1, float x2, float y2)
{
    return g_SpriteServices.skeletonLine != nullptr && g_SpriteServices.skeletonLine(skeleton, x1, y1, x2, y2);
}

inline bool Skeleton_CollideSkeleton(CSkeletonInstance* skeleton, CSkeletonInstance* other)
{
    return g_SpriteServices.skeletonSkeleton != nullptr && g_SpriteServices.skeletonSkeleton(skeleton, other);
}

inline bool Skeleton_CollideMask(CSkeletonInstance* skeleton, int32_t sprite, const SpritePlacement& at)
{
    return g_SpriteServices.skeletonMask != nullptr && g_SpriteServices.skeletonMask(skeleton, sprite, at);
}
