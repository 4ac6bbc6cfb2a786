// The setters of an instance's position, image, sprite, mask, motion, alarms and activity, and
// the copy of one instance into another. Derived state follows every change: the bounding box
// is flagged out of date and the collision upkeep hears of the move, the drawn-plain flag and
// the motion variables stay coupled.
#include <cmath>

#include "platform/Numeric.h"
#include "value/RoomServices.h"
#include "value/SpriteServices.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceFloatStore.h"
#include "value/InstanceServices.h"

namespace {

// The list and tree memberships of an instance: they describe where this instance stands, so a
// copy keeps its own.
constexpr uint32_t kMembershipFlags = INSTANCE_IN_COLLISION_TREE | INSTANCE_OBJECT_CHANGE_PENDING | INSTANCE_IN_DEACTIVATED_LIST;

// Serves the setters that store their fields directly. SetX, SetY and the angle and scale setters
// instead rely on their store helper and call Collision_MarkMoved alone when it returns true.
void BoxMoved(CInstance* instance)
{
    Instance_FlagBoxMoved(instance);
    Collision_MarkMoved(instance);
}

}  // namespace

void CInstance::UpdateDrawnPlain() { Instance_UpdateDrawnPlain(this); }

// Stores both coordinates before one notification, so a diagonal move is announced once, where
// SetX followed by SetY could announce it twice.
void CInstance::SetPosition(float px, float py)
{
    // A skeleton's bounding box follows its animation, so it is refreshed on every call.
    if (px == x && py == y && m_pSkeletonAnimation == nullptr) return;
    x = px;
    y = py;
    BoxMoved(this);
}

void CInstance::SetX(CInstance* instance, float value)
{
    // The first member pointer is the coordinate to store, the second the other one; SetY passes
    // them the other way round. The helper's result decides whether the collision side is told.
    if (Instance_StoreCoordinate<&CInstance::x, &CInstance::y>(instance, value)) Collision_MarkMoved(instance);
}

void CInstance::SetY(CInstance* instance, float value)
{
    if (Instance_StoreCoordinate<&CInstance::y, &CInstance::x>(instance, value)) Collision_MarkMoved(instance);
}

void CInstance::SetImageAngle(float value)
{
    // The last argument is the neutral value of the term: 0 for an angle, 1 for a scale in the two
    // setters below.
    if (Instance_StoreDrawnTerm<&CInstance::image_angle>(this, value, 0.0f)) Collision_MarkMoved(this);
}

void CInstance::SetImageXScale(float value)
{
    if (Instance_StoreDrawnTerm<&CInstance::image_xscale>(this, value, 1.0f)) Collision_MarkMoved(this);
}

void CInstance::SetImageYScale(float value)
{
    if (Instance_StoreDrawnTerm<&CInstance::image_yscale>(this, value, 1.0f)) Collision_MarkMoved(this);
}

void CInstance::SetMaskIndex(int32_t value)
{
    if (value == mask_index) return;
    mask_index = value;
    BoxMoved(this);
}

void CInstance::SetSpriteIndex(int32_t value)
{
    if (value == sprite_index) return;
    // A negative count makes GetImageIndex skip its rescaling on the next read, so a frame is not
    // stretched by the ratio between two different sprites.
    m_rememberedFrameCount = -1.0f;
    sprite_index = value;
    // A negative count means the index gives no usable sprite; the skeleton is then left as it is
    // and the frame count is taken as 0.
    int32_t frames = Sprite_FrameCount(value);
    if (frames >= 0) {
        // The pointer has to be null before GetSkeletonInstance runs, because that creates a
        // skeleton only when none is held. It also reads sprite_index, which is why the new index
        // is stored first.
        Skeleton_Free(m_pSkeletonAnimation);
        m_pSkeletonAnimation = nullptr;
        if (Sprite_IsSkeletal(value)) GetSkeletonInstance();
    } else {
        frames = 0;
    }
    // An index of 3.7 truncates to 3, so it survives a change to a 4-frame sprite but restarts at
    // 0 with 3 frames. The restart goes through SetImageIndex so that the sequence position
    // follows.
    if (std::trunc(static_cast<double>(image_index)) >= frames) SetImageIndex(0.0f);
    BoxMoved(this);
}

void CInstance::SetImageIndex(float value)
{
    int32_t keys = 0;
    float position = 0.0f;
    float length = 0.0f;
    // Key -1 asks only for the number of keys. A sprite without a frames track keeps the value
    // exactly as given, with no wrapping.
    if (!Sprite_FramesTrackKey(sprite_index, -1, &keys, &position, &length) || keys < 1) {
        image_index = value;
        return;
    }
    const double wrapped = WrapFloat(value, keys);
    int32_t k = Numeric_TruncToInt32(wrapped);
    // Rounding can leave a value just below 0 at n itself.
    if (k < 0) k = 0;
    // Keeps k within 0 to keys - 1 for the lookup below.
    if (k >= keys) k = keys - 1;
    image_index = static_cast<float>(wrapped);
    // image_index is already stored here, so a failed lookup leaves only the sequence position
    // unchanged.
    if (!Sprite_FramesTrackKey(sprite_index, k, &keys, &position, &length)) return;
    // The fraction of the frame becomes the same fraction of the key's length. With wrapped 2.5, k
    // is 2; if that key starts at 10 and is 4 long, the head is 10 + 0.5 * 4 = 12.
    const float head = static_cast<float>(position + (wrapped - k) * length);
    m_sequencePosition[0] = head;
    m_sequencePosition[1] = head;
}

// A read that can write: for a skeleton it first brings image_index in line with the current frame
// count, so code that reads the field directly can see a stale frame.
float CInstance::GetImageIndex()
{
    // The count is tested as well as the pointer, because SetSpriteIndex keeps the old skeleton
    // when the new sprite has a negative count.
    if (m_pSkeletonAnimation != nullptr && Sprite_FrameCount(sprite_index) >= 0) {
        const int32_t n = Sprite_IsSkeletal(sprite_index) ? Skeleton_FrameCount(m_pSkeletonAnimation) : Sprite_FrameCount(sprite_index);
        if (n > 0) {
            const float remembered = m_rememberedFrameCount;
            if (remembered > 0.0f && remembered != static_cast<float>(n)) {
                // The animation changed length: the frame keeps its place in it.
                const double factor = n / static_cast<double>(remembered);
                // Frame 5 of 10 becomes frame 10 when the animation grows to 20 frames; the
                // skeleton's own frame is scaled by the same factor of 2.
                image_index = static_cast<float>(image_index * factor);
                Skeleton_ScaleFrame(m_pSkeletonAnimation, factor);
            }
            m_rememberedFrameCount = static_cast<float>(n);
        }
    }
    return image_index;
}

// For a skeletal sprite this may create the skeleton, since the count comes from the animation and
// not from the sprite.
int32_t CInstance::GetImageNumber()
{
    const int32_t frames = Sprite_FrameCount(sprite_index);
    if (frames < 0) return 0;
    if (Sprite_IsSkeletal(sprite_index)) return Skeleton_FrameCount(GetSkeletonInstance());
    return frames;
}

// Creates the skeleton on first use and returns the held one afterwards without looking at the
// sprite again. The result is null when none is held and the sprite is not skeletal.
CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    if (m_pSkeletonAnimation == nullptr && Sprite_FrameCount(sprite_index) >= 0 && Sprite_IsSkeletal(sprite_index))
        m_pSkeletonAnimation = Skeleton_Create(sprite_index);
    return m_pSkeletonAnimation;
}

void CInstance::SetDirection(float value)
{
    // fmod keeps the sign of its input, so -90 stays -90 and is then lifted to 270, while 450
    // becomes 90.
    double d = std::fmod(static_cast<double>(value), 360.0);
    if (d < 0.0) d += 360.0;
    direction = static_cast<float>(d);
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float value)
{
    // An equal value returns early, so hspeed and vspeed are not recomputed and pick up no new
    // rounding.
    if (value == speed) return;
    speed = value;
    ComputeHVSpeed();
}

// The reverse coupling: the components lead here, and speed and direction are recomputed from
// them. Writing hspeed or vspeed directly would leave the two forms in disagreement.
void CInstance::SetHSpeed(float value)
{
    if (value == hspeed) return;
    hspeed = value;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float value)
{
    if (value == vspeed) return;
    vspeed = value;
    ComputeSpeedDirection();
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (index >= 0 && index < kInstanceAlarmCount) alarm[index] = value;
}

// An index out of range reads as -1, which a caller cannot tell from an alarm that holds -1;
// SetAlarm ignores such an index.
int32_t CInstance::GetAlarm(int32_t index) const { return index >= 0 && index < kInstanceAlarmCount ? alarm[index] : -1; }

void CInstance::SetDeactivated(bool deactivated)
{
    const bool was = (m_InstanceFlags & INSTANCE_DEACTIVATED) != 0;
    // Only waking an instance is reported to the collision side. The room's lists are marked below
    // for a change in either direction, and a repeated call marks nothing.
    if (!deactivated && was) Collision_MarkMoved(this);
    if (deactivated)
        m_InstanceFlags |= INSTANCE_DEACTIVATED;
    else
        m_InstanceFlags &= ~INSTANCE_DEACTIVATED;
    if (was != deactivated) Room_MarkInstanceListsChanged(Room_Current());
}

void CInstance::CopyFrom(const CInstance* source, bool join)
{
    if (source == nullptr || source == this) return;
    // Out of every list it stands in; a pending object change is overtaken by the copy's object.
    Object_RemoveInstance(m_pPendingObject, this);
    // Has to run while m_pObject still names the old object; the pointer is overwritten further
    // down.
    Object_RemoveInstance(m_pObject, this);
    m_pPendingObject = nullptr;
    PendingObjectChangeList.Remove(this);
    m_rememberedFrameCount = -1.0f;

    i_id = source->i_id;
    // The fields are assigned directly, without the setters, because coupled values such as speed
    // and hspeed are copied together and need no recomputing.
    sprite_index = source->sprite_index;
    m_sequencePosition[0] = source->m_sequencePosition[0];
    m_sequencePosition[1] = source->m_sequencePosition[1];
    image_index = source->image_index;
    image_speed = source->image_speed;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    x = source->x;
    y = source->y;
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravity_direction = source->gravity_direction;
    gravity = source->gravity;
    hspeed = source->hspeed;
    vspeed = source->vspeed;

    // A clean source has a valid rectangle, copied just below, so the flag can be dropped.
    if ((source->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0)
        BoxMoved(this);
    else
        m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    i_bbox_left = source->i_bbox_left;
    i_bbox_top = source->i_bbox_top;
    i_bbox_right = source->i_bbox_right;
    i_bbox_bottom = source->i_bbox_bottom;

    i_objectIndex = source->i_objectIndex;
    m_pObject = source->m_pObject;
    // Without join the object pointer is set, but this instance is not entered in that object's
    // list.
    if (join && m_pObject != nullptr) Object_AddInstance(m_pObject, this);

    for (int32_t i = 0; i < kInstanceAlarmCount; ++i) alarm[i] = source->alarm[i];

    if (source->m_propertyMap != nullptr) {
        // Copied strings and arrays are shared, and the arrays belong to this instance.
        GCOwnerScope owner(this);
        // The previous owner is put back after the copy, so arrays handled later by the caller are
        // not attributed to this instance.
        const int64_t savedArrayOwner = g_CurrentArrayOwner;
        g_CurrentArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
        CopyMapFrom(source);
        g_CurrentArrayOwner = savedArrayOwner;
    }

    // Takes the source's state bits but keeps this instance's own memberships. A pending-change
    // bit is dropped from both sides, since m_pPendingObject was cleared above.
    m_InstanceFlags = (source->m_InstanceFlags & ~kMembershipFlags) | (m_InstanceFlags & kMembershipFlags & ~INSTANCE_OBJECT_CHANGE_PENDING);

    if (const CPathAndTimeline* from = source->m_pPathAndTimeline) {
        if (m_pPathAndTimeline == nullptr) m_pPathAndTimeline = new CPathAndTimeline;
        CPathAndTimeline& to = *m_pPathAndTimeline;
        to.pathIndex = from->pathIndex;
        // Limits the position to the range 0 to 1, so 1.3 is copied as 1.0; the previous position
        // is taken unchanged.
        to.pathPosition = from->pathPosition < 0.0f ? 0.0f : from->pathPosition > 1.0f ? 1.0f : from->pathPosition;
        to.pathPositionPrevious = from->pathPositionPrevious;
        to.pathSpeed = from->pathSpeed;
        to.pathScale = from->pathScale;
        to.pathOrientation = from->pathOrientation;
        to.pathEndAction = from->pathEndAction;
        to.timelineIndex = from->timelineIndex;
        to.timelinePositionPrevious = from->timelinePositionPrevious;
        to.timelinePosition = from->timelinePosition;
        to.timelineSpeed = from->timelineSpeed;
    }

    m_pCreationCode = source->m_pCreationCode;
    m_pPreCreateCode = source->m_pPreCreateCode;

    if (source->m_pSkeletonAnimation != nullptr) {
        Skeleton_Free(m_pSkeletonAnimation);
        // A separate copy, because each instance frees its own skeleton.
        m_pSkeletonAnimation = Skeleton_Copy(source->m_pSkeletonAnimation);
    }
    m_layerID = source->m_layerID;
}

// Takes the instance out of the lists but frees none of its data. The object pointers are cleared
// last because the removals need them.
void CInstance::Detach()
{
    Run_ForgetInstance(this);
    Collision_RemoveInstance(this);
    Object_RemoveInstance(m_pPendingObject, this);
    Object_RemoveInstance(m_pObject, this);
    m_pPendingObject = nullptr;
    m_pObject = nullptr;
}
