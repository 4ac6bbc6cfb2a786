// Instances of object resources (object kind 1): their layout and first values, their part in
// the object model (prototype, marking, detaching before they are freed), the instance-id map,
// the depth-ordered instance lists of rooms, motion, and the oriented boxes of rotated or
// scaled instances. What instances do in the game belongs to the object subsystem.
#pragma once

#include <cstdint>

#include "value/InstanceServices.h"
#include "platform/ChainedHash.h"
#include "value/ObjectBase.h"

class CCode;
class CObjectResource;
class CPhysicsObject;
class CPhysicsWorld;
class CSkeletonInstance;
class CRoom;
class IValueBuffer;
struct InstanceSaveRecord;

// Bits of an instance's flag word.
enum InstanceFlags : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATED = 0x4,           // create event performed
    INSTANCE_BBOX_DIRTY = 0x8,        // bounding box out of date
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROY_UNDER_WAY = 0x80,
    INSTANCE_CARRIED = 0x100,         // carried in from the previous room
    INSTANCE_PRECISE = 0x200,         // precise collision shape applies
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOPS = 0x1000,
    INSTANCE_DRAWN_PLAIN = 0x4000,
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_NOT_LAYER_DRAWN = 0x10000,
    INSTANCE_SEQUENCE_DRIVEN = 0x20000,
    INSTANCE_OBJECT_CHANGE_PENDING = 0x40000,
    INSTANCE_IN_DEACTIVATED_LIST = 0x80000,
};

// Neither destroyed nor deactivated.
constexpr uint32_t kInstanceInactiveFlags = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED;

// One link of an intrusive list of instances (the collision pipeline's candidate and moved
// lists and one more of the object subsystem): self-linked while in no list.
struct CInstanceLink {
    CInstanceLink* previous;
    CInstanceLink* next;
    void* list;  // the list the instance is in, null when none
};

constexpr int32_t kInstanceAlarmCount = 12;

// A global 64-bit counter: an instance takes its value when it is made; each event-dispatch
// pass takes the next value and leaves out instances whose serial is above it.
extern int64_t g_InstanceCreationSerial;

// Four corners (left, top), (right, top), (right, bottom), (left, bottom) of the unrotated box,
// each turned about the instance position.
struct OrientedBox {
    double x[4];
    double y[4];
};

class CInstance : public KXObjectBase {
public:
    int64_t m_CreationSerial;
    CObjectResource* m_pObject = nullptr;        // the object whose instance list holds it
    CPhysicsObject* m_pPhysicsObject = nullptr;
    CSkeletonInstance* m_pSkeletonAnimation = nullptr;
    KXObjectBase* m_pKeptObject = nullptr;       // marked with the instance
    uint32_t m_InstanceFlags = 0;
    int32_t i_id = 0;
    int32_t i_objectIndex = 0;
    int32_t sprite_index = -1;
    float m_sequencePosition[2] = {0.0f, 0.0f};  // sprite-sequence positions (instance behaviour)
    float m_sequenceDirection = 1.0f;            // head direction of the sprite's own sequence
    int32_t m_sequenceOwner = -1;                // id of the sequence instance driving it, -1 none
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xffffff;
    float x = 0.0f;
    float y = 0.0f;
    float xstart = 0.0f;
    float ystart = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravity_direction = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    int32_t i_bbox_left = 0;
    int32_t i_bbox_top = 0;
    int32_t i_bbox_right = 0;
    int32_t i_bbox_bottom = 0;
    int32_t alarm[kInstanceAlarmCount];
    CPathAndTimeline* m_pPathAndTimeline = nullptr;  // made on first use
    int32_t m_behaviourWords[3] = {0, 0, 0};         // (instance behaviour)
    CObjectResource* m_pPendingObject = nullptr;     // the previous object while an object change waits
    CCode* m_pCreationCode = nullptr;                // the room's creation code for it (not owned)
    CCode* m_pPreCreateCode = nullptr;               // the room's pre-create code for it (not owned)
    int32_t m_layerID = -1;
    int32_t mask_index = -1;
    int32_t m_behaviourWord = 2;                     // (instance behaviour)
    CInstance* m_pNextDepth = nullptr;               // toward the depth list's last instance
    CInstance* m_pPrevDepth = nullptr;               // toward its first
    CInstanceLink m_links[3];
    float depth = 0.0f;
    float m_sortedDepth = 0.0f;                      // where it sits in its InstanceList
    float m_rememberedFrameCount = -1.0f;            // skeleton frames last seen by image_index
    int32_t m_lastWord = -1;                         // (instance behaviour)
    int32_t m_collisionPass = -1;                    // the collision pass that last searched it

    // At (x, y) with its id; joins the object's lists when join is set (SetObjectIndex).
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool join);
    ~CInstance() override;

    // Slot 3: the base's marking, then the kept object.
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Slot 6 and 7: release the members, then delete the instance.
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;
    // Slot 8: out of the physics world, the collision tree, its object's lists, the pending
    // lists and the instance-id map; its physics, skeleton and path records freed; then its weak
    // references cleared.
    void ClearWeakRefs() override;

    bool IsActive() const { return (m_InstanceFlags & kInstanceInactiveFlags) == 0; }
    bool IsDestroyed() const { return (m_InstanceFlags & INSTANCE_DESTROYED) != 0; }

    // The object subsystem's operations that the object model calls: the instance put under
    // an object (taking over its sprite, mask, depth and flags), and instance_change, which
    // queues the move between the objects' lists for the frame step.
    void SetObjectIndex(int32_t objectIndex, bool join);
    void ChangeObject(int32_t objectIndex);

    // The setters through which every change of position, image, sprite, mask, motion and
    // activity goes: each that changes something flags the box out of date and reports the
    // move, unless said otherwise.
    // Stores the position; a skeletal instance is re-flagged also when nothing changed.
    void SetPosition(float px, float py);
    // One coordinate stored as SetPosition stores it with the other as it stands; in the shape of a
    // float variable's store, so that the interpreter calls it with no step between.
    static void SetX(CInstance* instance, float value);
    static void SetY(CInstance* instance, float value);
    void SetImageAngle(float value);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetMaskIndex(int32_t value);
    // The remembered frame count forgotten, the skeleton remade for a skeletal sprite, and
    // image_index back to 0 when it lies past the new sprite's frames.
    void SetSpriteIndex(int32_t value);
    // Wrapped into the keyframes of a sprite played by a sequence's frames track, which also
    // moves the sprite-sequence positions; no box flag.
    void SetImageIndex(float value);
    // image_index, rescaled first when a skeletal animation's length changed.
    float GetImageIndex();
    // The frames of the sprite (of its current skeletal animation), 0 without a sprite.
    int32_t GetImageNumber();
    // Wrapped into [0, 360); hspeed and vspeed follow, also when the value is unchanged.
    void SetDirection(float value);
    void SetSpeed(float value);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // hspeed and vspeed from direction and speed, snapped to integers within 0.0001.
    void ComputeHVSpeed();
    // Alarms 0 to 11; another index is ignored (and reads -1). No box flag.
    void SetAlarm(int32_t index, int32_t value);
    int32_t GetAlarm(int32_t index) const;
    // Sets or clears the deactivated flag; a change tells the room its lists changed.
    void SetDeactivated(bool deactivated);
    // Sets the drawn-plain flag when the scales are 1, the angle 0, the blend white and the
    // alpha 1, else clears it.
    void UpdateDrawnPlain();
    // The skeleton animation instance, made when the sprite is skeletal and it has none; null
    // otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    // instance_copy, object changes and room copies: every field of the source but the
    // collection and list memberships of this instance; the variables copied as values are.
    void CopyFrom(const CInstance* source, bool join);
    // Out of the main loop's per-frame lists, the collision tree and its object's lists; the
    // object pointer becomes null.
    void Detach();
    // direction and speed from hspeed and vspeed, snapped to integers within 0.0001; the box
    // marked out of date and the move reported.
    void ComputeSpeedDirection();
    void CreatePhysicsBody(CPhysicsWorld* world);
    // Frees the physics record (GC_RemoveRoot, detaching).
    void FreePhysicsObject();

    // A pending object change: out of the previous object's list, into the current one's,
    // and, when active in a current room, re-sorted into the room's instance list.
    void ApplyObjectChange();
    // The body destroyed through the room's physics world, a new one made when the object
    // uses physics.
    void RebuildPhysicsBody(CRoom* room);
    // The motion phase's first part, once per step: friction slows the speed toward 0 (never
    // past it), then gravity adds its vector.
    void ApplyFrictionAndGravity();
    // Adds a motion vector (degrees, length), then recomputes speed and direction.
    void AddMotion(float dir, float len);

    // The box of the collision sprite (the mask when mask_index names one); false when the
    // instance has no sprite to collide with.
    bool GetOrientedBox(OrientedBox* box) const;
    // Separating-axis tests of the instance's box; touching counts as apart, and a box
    // without area (a scale of 0) meets nothing.
    bool BoxIntersectsInstance(const CInstance* other) const;
    bool BoxIntersectsRectangle(float x1, float y1, float x2, float y2) const;
    bool BoxIntersectsEllipse(float x1, float y1, float x2, float y2) const;
    bool BoxIntersectsLine(float x1, float y1, float x2, float y2) const;
    // The point must lie strictly inside: a point on an edge is outside.
    bool BoxContainsPoint(float px, float py) const;

    // The collision tests of the object subsystem (object/Collision.cpp): the box brought up to
    // date, then the shape of the collision sprite (box, rotated rectangle or, when precise is
    // asked, the mask's pixels). Corners come in any order; the ellipse is inscribed in the box
    // of its corners. A destroyed instance meets nothing.
    bool CollidePoint(float px, float py, bool precise);
    bool CollideRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollideEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollideLine(float x1, float y1, float x2, float y2, bool precise);
    // The test of an instance whose shape is its skeleton against another instance.
    bool CollideSkeleton(CInstance* other, bool precise);

    // Path following, with the paths of the object subsystem (object/InstancePath.cpp). The
    // path record is made on the first use of any of these.
    CPathAndTimeline* GetPathAndTimeline();
    // A negative index stops following; a path that does not exist, has no length or is given
    // a negative scale leaves the index at -1. Relative paths run from where the instance
    // stands; absolute ones put it on the path's start (its end for a negative speed).
    void StartPath(int32_t index, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the path: true when it reached an end this step at a non-zero speed (the
    // end action then applied). The instance is moved onto the path and its speed is 0.
    bool UpdatePath();
    void SetPathIndex(int32_t index);
    // Both clamped to 0..1.
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float value);
    void SetPathScale(float value);
    void SetPathOrientation(float value);
    // Answers the stored action.
    int32_t SetPathEndAction(int32_t action);
    // Only records the index (answered); the timeline phase runs it while the running flag is set.
    int32_t SetTimelineIndex(int32_t index);
    void SetPathStart(float px, float py);

    // The instance's record in a saved game (object/InstanceSave.cpp): written with the box
    // brought up to date first; false when the buffer refuses bytes.
    bool WriteSaveRecord(IValueBuffer* buffer);
    // The record read back into this instance, joining its object's list when join is set and
    // the record is not deactivated; false (the instance untouched) for a damaged record.
    bool ReadSaveRecord(IValueBuffer* buffer, bool join);
    // A record already read and checked, applied.
    void ApplySaveRecord(const InstanceSaveRecord& record, bool join);

private:
    // Everything that points at the instance is let go, once (before it is freed).
    void ReleaseLinks();
    bool m_detached = false;
};

// The prototype shared by instances: a method object of class "[[Instance]]", made on first use.
KXObjectBase* Instance_GetPrototype();
void Instance_ForgetShared();

// The instance-id map: id -> instance, 512 buckets, made on first use. The object subsystem
// enters an instance when it makes one; the instance leaves it when it is freed.
ChainedHash<CInstance>& Instance_IdMap();
// The map itself, null until its first use, for the interpreter's lookups by id, which walk it
// in place. Only Instance_IdMap makes it, so that its changes are counted.
extern ChainedHash<CInstance>* g_pInstanceIdMap;
// Moved by every insert, delete, unlink and clear of the map and when the map is made (never
// by deactivation, which leaves the map as it is): a lookup by id made at one count holds while
// the count stays.
extern uint64_t g_InstanceIdMapChanges;
// Null for a negative id or one without instance.
CInstance* Instance_FindById(int32_t id);
// Shut-down: deletes every instance of the map and empties it.
void Instance_DeleteAll();

// Whether the point lies in the ellipse inscribed in the rectangle (centre and half-axes in
// integer division); false for every point of a rectangle without width or height.
bool Collision_PointInEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py);
