// The skeleton kit: texture atlases, skeleton data read from its JSON form, live skeletons with
// bones, slots, skins and attachments, animations with their timelines, the animation state
// that plays and mixes them on tracks, the bounding-box polygons of a posed skeleton, and the
// triangle clipper. The glue of the skeletal sprites (SkeletonSprite.h) drives it; it knows
// nothing of sprites or instances. Textures, their disposal and file reads go through the
// callbacks below, which the glue installs.
//
// Coordinates: the data are y-up; with y-down set (the glue sets it before every pose) world y
// grows downwards, as the screen's does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skeleton {

struct AtlasPage;
struct AtlasRegion;

// ---- callbacks ----
struct KitCallbacks {
    // A page's texture from its file name; sets page->texture, width and height when it can.
    void (*createTexture)(AtlasPage* page, const char* path) = nullptr;
    // A page's texture freed.
    void (*disposeTexture)(AtlasPage* page) = nullptr;
    // A whole file (memory manager), or null; the length goes out.
    char* (*readFile)(const char* path, int32_t* length) = nullptr;
};
extern KitCallbacks g_KitCallbacks;

// World y grows downwards when set.
void SetYDown(bool yDown);
bool YDown();

// ---- atlas ----
struct AtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t texture = -1;  // the renderer object: a texture id, -1 for none
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;     // on the page (width and height as drawn)
    int32_t originalWidth = 0, originalHeight = 0;   // untrimmed
    int32_t offsetX = 0, offsetY = 0;                // of the trimmed image in the untrimmed one
    int32_t index = -1;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

class Atlas {
public:
    ~Atlas();
    // The atlas text; the directory is put before page file names. Null, with the error text,
    // when the text is not an atlas.
    static Atlas* FromText(const char* text, int64_t length, const char* directory, std::string* error);
    AtlasRegion* FindRegion(const std::string& name) const;
    std::vector<AtlasPage*> pages;
    std::vector<AtlasRegion*> regions;
};

// ---- skeleton data ----
enum class BlendMode : int32_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

struct BoneData {
    int32_t index = 0;
    std::string name;
    BoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    int32_t transformMode = 0;  // 0 normal, 1 only translation, 2 no rotation or reflection, 3 no scale, 4 no scale or reflection
};

struct SlotData {
    int32_t index = 0;
    std::string name;
    BoneData* bone = nullptr;
    Colour colour;
    bool hasDark = false;
    Colour dark{0, 0, 0, 1};
    std::string attachmentName;  // empty: none
    BlendMode blend = BlendMode::Normal;
};

// Constraints, applied after the bones' own transforms in the order the data gives them.
// Inverse kinematics: one bone turned to point at the target, or a parent and its child bent so
// that the child's tip reaches it.
struct IkConstraintData {
    std::string name;
    int32_t order = 0;
    std::vector<BoneData*> bones;  // one, or a parent and its child
    BoneData* target = nullptr;
    int32_t bendDirection = 1;
    float mix = 1;
};

// The bones take on the target's world rotation, position, scale and shear, each by its mix,
// with offsets.
struct TransformConstraintData {
    std::string name;
    int32_t order = 0;
    std::vector<BoneData*> bones;
    BoneData* target = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool relative = false;  // the target's values add to the bones' own
};

enum class PositionMode : int32_t { Fixed = 0, Percent = 1 };
enum class SpacingMode : int32_t { Length = 0, Fixed = 1, Percent = 2 };
enum class RotateMode : int32_t { Tangent = 0, Chain = 1, ChainScale = 2 };

// The bones placed one after another along the path attachment of the target slot.
struct PathConstraintData {
    std::string name;
    int32_t order = 0;
    std::vector<BoneData*> bones;
    SlotData* target = nullptr;
    PositionMode positionMode = PositionMode::Percent;
    SpacingMode spacingMode = SpacingMode::Length;
    RotateMode rotateMode = RotateMode::Tangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

// Attachment kinds by their type numbers.
enum class AttachmentType : int32_t {
    Region = 0, BoundingBox = 1, Mesh = 2, LinkedMesh = 3, Path = 4, Point = 5, Clipping = 6
};

class Bone;
class Slot;

struct Attachment {
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
    AttachmentType type;
    std::string name;
};

struct RegionAttachment final : Attachment {
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 32, height = 32;
    Colour colour;
    AtlasRegion* region = nullptr;
    float offset[8] = {};  // BL, UL, UR, BR in bone space
    float uvs[8] = {};
    // The corners in bone space from the size, scale, rotation and the region's trim.
    void UpdateOffset();
    void SetRegion(AtlasRegion* r);
    // 4 world vertices (x, y pairs) from the bone.
    void ComputeWorldVertices(const Bone& bone, float* out) const;
};

// Vertices of meshes, bounding boxes and clipping polygons: plain x, y pairs in the slot's
// bone space, or, weighted, per vertex a bone count and (bone, x, y, weight) per bone.
struct VertexAttachment : Attachment {
    explicit VertexAttachment(AttachmentType t) : Attachment(t) {}
    std::vector<int32_t> bones;  // empty: not weighted
    std::vector<float> vertices;
    int32_t worldVerticesLength = 0;  // floats
    // World vertices start .. start + count (floats) into out, with the slot's deform when set.
    void ComputeWorldVertices(const Slot& slot, int32_t start, int32_t count, float* out) const;
};

struct MeshAttachment final : VertexAttachment {
    MeshAttachment() : VertexAttachment(AttachmentType::Mesh) {}
    std::string path;
    std::vector<float> regionUVs;
    std::vector<float> uvs;
    std::vector<uint16_t> triangles;
    int32_t hullLength = 0;
    Colour colour;
    AtlasRegion* region = nullptr;
    void SetRegion(AtlasRegion* r);
};

struct BoundingBoxAttachment final : VertexAttachment {
    BoundingBoxAttachment() : VertexAttachment(AttachmentType::BoundingBox) {}
};

struct ClippingAttachment final : VertexAttachment {
    ClippingAttachment() : VertexAttachment(AttachmentType::Clipping) {}
    SlotData* endSlot = nullptr;
};

// A cubic Bezier spline: per knot the handle before it, the knot and the handle after it.
struct PathAttachment final : VertexAttachment {
    PathAttachment() : VertexAttachment(AttachmentType::Path) {}
    bool closed = false;
    bool constantSpeed = true;
};

// Attachments not drawn here (points, linked meshes): kept by kind and name only.
struct OtherAttachment final : Attachment {
    explicit OtherAttachment(AttachmentType t) : Attachment(t) {}
};

class Skin {
public:
    explicit Skin(std::string n) : name(std::move(n)) {}
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;
    // Takes the attachment; one of the same slot and name is replaced.
    void SetAttachment(int32_t slot, const std::string& name, Attachment* attachment);
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    std::string name;
    struct Entry {
        int32_t slot;
        std::string name;
        Attachment* attachment;
    };
    std::vector<Entry> entries;
};

struct EventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
};

class Skeleton;

// Timeline kinds by the numbers the glue knows them by (7: events).
enum class TimelineType : int32_t {
    Rotate = 0, Translate = 1, Scale = 2, Shear = 3, Attachment = 4, Colour = 5, Deform = 6, Event = 7,
    DrawOrder = 8, IkConstraint = 9, TransformConstraint = 10, PathPosition = 11, PathSpacing = 12, PathMix = 13,
    TwoColour = 14
};

// How a keyed value meets the skeleton: from the setup pose, or from what it holds now.
enum class MixBlend { Setup, Replace };

class Timeline {
public:
    explicit Timeline(TimelineType t) : type(t) {}
    virtual ~Timeline() = default;
    // Applies the value at time with weight alpha; events fire in (lastTime, time].
    virtual void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
                       MixBlend blend) const = 0;
    // What the timeline keys: its kind and the bone or slot, so two animations' timelines of
    // the same value can be told apart from those only one of them has.
    virtual int64_t Target() const { return int64_t{static_cast<int32_t>(type)} << 32; }
    TimelineType type;
    std::vector<float> times;
};

// A keyed curve between each key and the next: linear, stepped or a cubic Bezier.
struct Curve {
    uint8_t kind = 0;  // 0 linear, 1 stepped, 2 bezier
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    float Value(float t) const;
};

class CurveTimeline : public Timeline {
public:
    CurveTimeline(TimelineType t, int32_t width) : Timeline(t), valuesPerKey(width) {}
    int32_t valuesPerKey;
    std::vector<float> values;  // valuesPerKey per key
    std::vector<Curve> curves;  // per key
    // The values at time into out (valuesPerKey of them); false before the first key.
    bool Sample(float time, float* out) const;
};

class BoneTimeline final : public CurveTimeline {
public:
    BoneTimeline(TimelineType t, int32_t bone) : CurveTimeline(t, t == TimelineType::Rotate ? 1 : 2), boneIndex(bone) {}
    int32_t boneIndex;
    int64_t Target() const override { return Timeline::Target() | boneIndex; }
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class ColourTimeline final : public CurveTimeline {
public:
    ColourTimeline(int32_t slot, bool two) : CurveTimeline(two ? TimelineType::TwoColour : TimelineType::Colour, two ? 7 : 4), slotIndex(slot) {}
    int32_t slotIndex;
    int64_t Target() const override { return Timeline::Target() | slotIndex; }
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class DeformTimeline final : public CurveTimeline {
public:
    DeformTimeline(int32_t slot, const VertexAttachment* a) : CurveTimeline(TimelineType::Deform, 0), slotIndex(slot), attachment(a) {}
    int32_t slotIndex;
    int64_t Target() const override { return Timeline::Target() | slotIndex; }
    const VertexAttachment* attachment;
    std::vector<std::vector<float>> frames;  // full vertex offsets per key
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class AttachmentTimeline final : public Timeline {
public:
    explicit AttachmentTimeline(int32_t slot) : Timeline(TimelineType::Attachment), slotIndex(slot) {}
    int32_t slotIndex;
    std::vector<std::string> names;  // empty: none
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class EventTimeline final : public Timeline {
public:
    EventTimeline() : Timeline(TimelineType::Event) {}
    std::vector<Event> keys;
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class DrawOrderTimeline final : public Timeline {
public:
    DrawOrderTimeline() : Timeline(TimelineType::DrawOrder) {}
    std::vector<std::vector<int32_t>> orders;  // per key: slot indices in draw order; empty: setup
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

// Keyed values of a constraint: IK (mix, bend direction), transform (the four mixes), path
// position, path spacing or path mixes (rotate, translate).
class ConstraintTimeline final : public CurveTimeline {
public:
    ConstraintTimeline(TimelineType t, int32_t constraint)
        : CurveTimeline(t, t == TimelineType::IkConstraint ? 2 : t == TimelineType::TransformConstraint ? 4
                           : t == TimelineType::PathMix                                               ? 2
                                                                                                      : 1),
          constraintIndex(constraint) {}
    int32_t constraintIndex;
    int64_t Target() const override { return Timeline::Target() | constraintIndex; }
    void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events, float alpha,
               MixBlend blend) const override;
};

class Animation {
public:
    ~Animation();
    std::string name;
    float duration = 0;
    std::vector<Timeline*> timelines;
    // Time wraps in a looping animation; lastTime < 0 means the first application. While
    // mixing with another animation, the timelines that it keys too take alpha and blend, the
    // others aloneAlpha and aloneBlend.
    void Apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events, float alpha,
               MixBlend blend, const Animation* other = nullptr, float aloneAlpha = 1, MixBlend aloneBlend = MixBlend::Setup) const;
    bool Keys(int64_t target) const;
};

class SkeletonData {
public:
    ~SkeletonData();
    std::string hash, version;
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<BoneData*> bones;
    std::vector<SlotData*> slots;
    std::vector<Skin*> skins;
    Skin* defaultSkin = nullptr;
    std::vector<EventData*> events;
    std::vector<Animation*> animations;
    std::vector<IkConstraintData*> ikConstraints;
    std::vector<TransformConstraintData*> transformConstraints;
    std::vector<PathConstraintData*> pathConstraints;

    BoneData* FindBone(const std::string& name) const;
    SlotData* FindSlot(const std::string& name) const;
    int32_t FindSlotIndex(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    EventData* FindEvent(const std::string& name) const;
    Animation* FindAnimation(const std::string& name) const;
    IkConstraintData* FindIkConstraint(const std::string& name) const;
    TransformConstraintData* FindTransformConstraint(const std::string& name) const;
    PathConstraintData* FindPathConstraint(const std::string& name) const;
};

// Reads skeleton data from the JSON text, taking regions from the atlas. Null, with the error
// text, for a text that is not a usable skeleton.
SkeletonData* ReadSkeletonJson(const char* text, int64_t length, const Atlas* atlas, std::string* error);

// ---- the live skeleton ----
class Bone {
public:
    Bone(const BoneData& d, Skeleton& s, Bone* p) : data(d), skeleton(s), parent(p) { SetToSetupPose(); }
    void SetToSetupPose();
    // From the local values; the applied values become those.
    void UpdateWorldTransform();
    // From the applied values (which a constraint may have changed) and the parent's world.
    void UpdateAppliedTransform();
    void UpdateWorldTransformWith(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
    const BoneData& data;
    Skeleton& skeleton;
    Bone* parent;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float appliedRotation = 0;
    float ax = 0, ay = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

class Slot {
public:
    Slot(const SlotData& d, Bone& b) : data(d), bone(b) {}
    void SetToSetupPose(Skeleton& skeleton);
    void SetAttachment(Attachment* a);
    const SlotData& data;
    Bone& bone;
    Colour colour;
    Colour dark{0, 0, 0, 1};
    Attachment* attachment = nullptr;
    std::vector<float> deform;  // vertex offsets of the current attachment
};

// The live values of a constraint, which its timelines key.
struct IkConstraint {
    const IkConstraintData& data;
    float mix;
    int32_t bendDirection;
    void SetToSetupPose() { mix = data.mix, bendDirection = data.bendDirection; }
};

struct TransformConstraint {
    const TransformConstraintData& data;
    float rotateMix, translateMix, scaleMix, shearMix;
    void SetToSetupPose()
    {
        rotateMix = data.rotateMix, translateMix = data.translateMix, scaleMix = data.scaleMix, shearMix = data.shearMix;
    }
};

struct PathConstraint {
    const PathConstraintData& data;
    float position, spacing, rotateMix, translateMix;
    void SetToSetupPose() { position = data.position, spacing = data.spacing, rotateMix = data.rotateMix, translateMix = data.translateMix; }
};

class Skeleton {
public:
    explicit Skeleton(SkeletonData& d);
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;
    // Every bone from its parent, then each constraint in the data's order, bones below a
    // constrained bone following it.
    void UpdateWorldTransform();
    void SetToSetupPose();
    // The bones and the constraints' values.
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // False when no skin has the name; a null name removes the skin.
    bool SetSkinByName(const char* name);
    void SetSkin(Skin* skin);
    Bone* FindBone(const std::string& name) const;
    Slot* FindSlot(const std::string& name) const;
    int32_t FindSlotIndex(const std::string& name) const;
    // The skin's attachment, then the default skin's.
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    SkeletonData& data;
    std::vector<Bone*> bones;
    std::vector<Slot*> slots;
    std::vector<Slot*> drawOrder;
    std::vector<IkConstraint> ikConstraints;
    std::vector<TransformConstraint> transformConstraints;
    std::vector<PathConstraint> pathConstraints;
    Skin* skin = nullptr;
    Colour colour;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;

private:
    // The constraints by kind (0 IK, 1 transform, 2 path) and index, in the order they apply.
    std::vector<std::pair<int32_t, int32_t>> m_constraintOrder;
    std::vector<uint8_t> m_moved;
    void ApplyIk(const IkConstraint& c);
    void ApplyTransform(const TransformConstraint& c);
    void ApplyPath(const PathConstraint& c);
    // Bones below the given ones, taking their parents' new world transforms.
    void UpdateBelow(const std::vector<BoneData*>& constrained);
};

// ---- playback and mixing ----
class AnimationStateData {
public:
    explicit AnimationStateData(SkeletonData& d) : data(d) {}
    void SetMix(const Animation* from, const Animation* to, float duration);
    // False when either name names no animation.
    bool SetMixByName(const char* from, const char* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
    SkeletonData& data;
    float defaultMix = 0;
    struct Mix {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    std::vector<Mix> mixes;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0;
    float trackLast = -1;  // the track time of the last application; -1 before the first
    float mixTime = 0, mixDuration = 0;
    TrackEntry* mixingFrom = nullptr;  // owned
    // The animation whose crossfade just ended: applied once more at weight 0, so that what only
    // it keyed is back at the setup pose.
    const Animation* fadedOut = nullptr;
    ~TrackEntry() { delete mixingFrom; }
    // The animation time of a track time.
    float AnimationTime(float t) const;
};

// Listener notifications: start, interrupt, end, complete, dispose and event.
enum class StateEvent : int32_t { Start = 0, Interrupt = 1, End = 2, Complete = 3, Dispose = 4, Event = 5 };

class AnimationState {
public:
    explicit AnimationState(AnimationStateData& d) : data(d) {}
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;
    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    void ClearTrack(int32_t track);
    void ClearTracks();
    void Update(float delta);
    void Apply(Skeleton& skeleton);
    TrackEntry* GetCurrent(int32_t track) const;
    int32_t TrackCount() const { return static_cast<int32_t>(tracks.size()); }
    AnimationStateData& data;
    std::vector<TrackEntry*> tracks;  // owned, null for an empty track
    void* rendererObject = nullptr;
    // Called with the track index once the tracks are applied, so it may change the state.
    void (*listener)(AnimationState* state, StateEvent type, int32_t track, const Event* event) = nullptr;

    // Events of the last Apply that no listener took (none was set), handed over.
    struct Fired {
        int32_t track;
        Event event;
    };
    std::vector<Fired> TakeFired();

private:
    std::vector<Fired> m_fired;
    std::vector<Event> m_events;
};

// ---- bounds ----
class SkeletonBounds {
public:
    // The polygons of every visible bounding box; with box, their extent too.
    void Update(const Skeleton& skeleton, bool box);
    bool AabbContainsPoint(float x, float y) const;
    // The first polygon's attachment that contains the point (even-odd rule), or null.
    const BoundingBoxAttachment* ContainsPoint(float x, float y) const;
    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    // The first polygon that an edge of crosses the segment, or null.
    const BoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::vector<std::vector<float>> polygons;
    std::vector<const BoundingBoxAttachment*> boxes;
};

// ---- clipping ----
// Clips triangles against the polygon of a clipping attachment: the polygon is cut into triangles
// (ears), so that concave polygons clip exactly, and each triangle is clipped against each.
class SkeletonClipper {
public:
    void ClipStart(const Slot& slot, const ClippingAttachment* clip);
    void ClipEnd(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return m_active; }
    // Triangles of the vertices (x, y pairs) and uvs into clippedVertices, clippedUVs and
    // clippedTriangles.
    void ClipTriangles(const float* vertices, const uint16_t* triangles, int32_t triangleCount, const float* uvs);
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;

    // A counter-clockwise polygon (x, y pairs) cut into counter-clockwise convex pieces.
    static std::vector<std::vector<float>> ConvexPieces(const std::vector<float>& polygon);

private:
    bool m_active = false;
    const SlotData* m_endSlot = nullptr;
    std::vector<std::vector<float>> m_polygons;  // convex pieces, counter-clockwise
};

}  // namespace skeleton
