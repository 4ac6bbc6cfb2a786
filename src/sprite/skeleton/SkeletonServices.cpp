// The skeleton side of the value layer's sprite services: an instance's skeleton made, copied,
// counted in frames and freed, its box from the pose of the instance, and its collision tests.
#include <cmath>

#include "platform/Numeric.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/SpriteServices.h"

namespace {

// Fills the g_SpriteServices table with functions that pass calls on to CSkeletonInstance.
// Skeleton_InstallServices has to run before callers go through the table. Skeletons from the
// create and copy services are made with new and belong to the caller, who hands them back to the
// free service. The other services use the skeleton pointer without testing it, so it must not be
// null. FindSkeletonSlots stands outside the table as a method of CSprite.
void FreeSkeleton(CSkeletonInstance* skeleton) { delete skeleton; }

// Gives null for an index without a sprite or with one of another kind, so callers must be ready
// for no skeleton.
CSkeletonInstance* CreateSkeleton(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton) return nullptr;
    auto* skeleton = new CSkeletonInstance(sprite->skeleton);
    skeleton->m_spriteIndex = index;
    return skeleton;
}

CSkeletonInstance* CopySkeleton(const CSkeletonInstance* source)
{
    // Starting from a null sprite leaves the copy empty, so CopyFrom builds the skeleton just
    // once, from the source's own sprite.
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CopyFrom(source);
    return copy;
}

int32_t SkeletonFrameCount(const CSkeletonInstance* skeleton)
{
    return Numeric_TruncToInt32(skeleton->FrameCount(Sprite_Data(skeleton->m_spriteIndex), 0));
}

void ScaleSkeletonFrame(CSkeletonInstance* skeleton, double factor)
{
    // Pose advances by the difference between the new frame and m_lastFrame, so the stored value
    // must change scale together with the caller's index: frame 10 with factor 2 becomes 20.
    skeleton->m_lastFrame = static_cast<float>(skeleton->m_lastFrame * factor);
}

bool SkeletonBox(CSkeletonInstance* skeleton, CInstance* instance, SpriteBox* box)
{
    // The scope object lives until the return expression is evaluated, so it covers the whole
    // call.
    const SkeletonInstanceScope scope(instance);
    return skeleton->GetBoundingBox(&box->left, &box->top, &box->right, &box->bottom, instance->image_index, instance->x,
                                    instance->y, instance->image_xscale, instance->image_yscale, instance->image_angle);
}

bool SkeletonPoint(CSkeletonInstance* skeleton, float x, float y) { return skeleton->PointCollision(x, y); }

bool SkeletonRectangle(CSkeletonInstance* skeleton, const SpriteBox& r)
{
    return skeleton->RectangleCollision(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                                        static_cast<float>(r.bottom));
}

bool SkeletonEllipse(CSkeletonInstance* skeleton, const SpriteBox& r) { return skeleton->EllipseCollision(r.left, r.top, r.right, r.bottom); }

bool SkeletonLine(CSkeletonInstance* skeleton, float x1, float y1, float x2, float y2)
{
    return skeleton->LineCollision(x1, y1, x2, y2);
}

bool SkeletonSkeleton(CSkeletonInstance* skeleton, CSkeletonInstance* other) { return skeleton->SkeletonCollision(other); }

bool SkeletonMask(CSkeletonInstance* skeleton, int32_t sprite, const SpritePlacement& at)
{
    return skeleton->SpriteCollision(Sprite_Data(sprite), at.frame, static_cast<float>(at.x), static_cast<float>(at.y),
                                     at.xscale, at.yscale, at.angle, at.box.left, at.box.top, at.box.right, at.box.bottom);
}

}  // namespace

bool CSprite::FindSkeletonSlots(CInstance* instance, float x, float y, CDS_List* list)
{
    if (kind != kSpriteKindSkeleton || skeleton == nullptr || instance == nullptr || list == nullptr) return false;
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    float frame = instance->GetImageIndex();
    const float count = state != nullptr ? state->FrameCount(this, 0) : 0.0f;
    // Brings the index into one loop, also from below zero: with a count of 45, frame 47 becomes 2
    // and frame -3 becomes 42. A count of 0 leaves the index as it is and avoids the division.
    if (count > 0) frame = static_cast<float>(frame - std::floor(frame / count) * count);
    skeleton->FindSlotsAt(instance, nullptr, nullptr, frame, instance->image_xscale, instance->image_yscale, instance->x,
                          instance->y, instance->image_angle, x, y, list);
    return true;
}

void Skeleton_InstallServices()
{
    SpriteServices& s = g_SpriteServices;
    s.freeSkeleton = FreeSkeleton;
    s.createSkeleton = CreateSkeleton;
    s.copySkeleton = CopySkeleton;
    s.skeletonFrameCount = SkeletonFrameCount;
    s.scaleSkeletonFrame = ScaleSkeletonFrame;
    s.skeletonBox = SkeletonBox;
    s.skeletonPoint = SkeletonPoint;
    s.skeletonRectangle = SkeletonRectangle;
    s.skeletonEllipse = SkeletonEllipse;
    s.skeletonLine = SkeletonLine;
    s.skeletonSkeleton = SkeletonSkeleton;
    s.skeletonMask = SkeletonMask;
}
