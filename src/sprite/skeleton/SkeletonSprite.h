// Skeletal sprites: the skeleton data of a sprite (CSkeletonSprite: its atlas with page
// textures and its parsed skeleton) and the live skeleton of an instance (CSkeletonInstance:
// skeleton, animation state and mixes, bounds, attachments made from bitmap sprites). Image
// indices become animation time here, skeleton events reach the instance's animation-event,
// and posed skeletons are drawn into the vertex batch. The queries, edits and collision tests
// built on them are here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sprite/skeleton/SkeletonKit.h"

class CDS_List;
class CInstance;
class CSprite;

// What skeletons ask of the subsystems above the sprites; filled when the game starts, a
// member left null keeps the default given.
struct SkeletonHooks {
    // The current room's speed; default (or no room): 30.
    int32_t (*roomSpeed)() = nullptr;
    // The event of the instance's object on it, with other = itself. Default: nothing.
    void (*performEvent)(CInstance* instance, int32_t type, int32_t subType) = nullptr;
    // The built-in variable event_data. Default: nothing.
    void (*setEventData)(int32_t mapId) = nullptr;
};
extern SkeletonHooks g_SkeletonHooks;

// The instance on whose behalf skeleton work runs (posing fires its events on it).
extern CInstance* Skeleton_CurrentInstance;

// Makes an instance the current one for the length of a scope.
class SkeletonInstanceScope {
public:
    explicit SkeletonInstanceScope(CInstance* instance) : m_previous(Skeleton_CurrentInstance) { Skeleton_CurrentInstance = instance; }
    ~SkeletonInstanceScope() { Skeleton_CurrentInstance = m_previous; }
    SkeletonInstanceScope(const SkeletonInstanceScope&) = delete;
    SkeletonInstanceScope& operator=(const SkeletonInstanceScope&) = delete;

private:
    CInstance* m_previous;
};

// Sub-types of the other event: the animation-update and the animation-event.
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventAnimationUpdate = 58;
constexpr int32_t kEventAnimationEvent = 59;

// Seconds to frames: outside layer mode the room's speed; in layer mode the game's frames per
// second, or the sprite's own speed when it counts frames per second (type 0).
float Skeleton_Rate(const CSprite* sprite);

class CSkeletonInstance;

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // The texts of the game data (scrambled) followed by one page image of pageSize bytes.
    bool LoadFromData(const uint8_t* json, int64_t jsonLength, int64_t atlasLength, int64_t pageSize, int32_t pageWidth,
                      int32_t pageHeight);
    // The texts followed by pageCount records {u32 width, u32 height, u32 size, bytes}; available
    // is how many bytes lie from json on.
    bool LoadFromDataPages(const uint8_t* json, int64_t jsonLength, int64_t atlasLength, int32_t pageCount, int64_t available);
    // "<dir><base>.atlas" and "<dir><base>.json" beside the path; pages read as files.
    bool LoadFromFile(const char* path);
    bool IsValid() const { return m_data != nullptr && m_atlas != nullptr; }
    int32_t GetAtlasPageCount() const;
    int32_t GetAtlasTexture(int32_t n) const;
    // The runtime's last error while this sprite loaded; empty when none.
    const std::string& LastError() const { return m_error; }
    skeleton::SkeletonData* Data() const { return m_data; }
    // The frame count of the first animation at the sprite's rate (0 without animations).
    float FirstAnimationFrames(const CSprite* sprite) const;
    skeleton::Atlas* GetAtlas() const { return m_atlas; }

    // ---- drawing ----
    void DrawForInstance(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawSkeleton(const char* animation, const char* skin, float frame, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawSkeletonTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha);
    void DrawInstanceSkeleton(CSkeletonInstance* state, const char* animation, const char* skin, float frame, float x,
                              float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, CSprite* sprite);
    // A room layer's sprite element: posed in its own skeleton state, made on first need and
    // made again when the element shows another sprite; its events reach no instance.
    void DrawForElement(CSkeletonInstance** state, CSprite* sprite, float frame, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, float alpha);
    static void RenderSkeleton(skeleton::Skeleton* skeleton, uint32_t colour, float alpha);

    // ---- lists ----
    void ListAnimations(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListSlotData(CDS_List* list) const;
    // Slot names at (px, py) for a pose, topmost first.
    void FindSlotsAt(CInstance* instance, const char* animation, const char* skin, float frame, float xscale, float yscale,
                     float x, float y, float angle, float px, float py, CDS_List* list);

private:
    bool Parse(uint8_t* json, int64_t jsonLength, uint8_t* atlas, int64_t atlasLength, const char* directory);

    skeleton::SkeletonData* m_data = nullptr;
    skeleton::Atlas* m_atlas = nullptr;
    std::string m_error;
};

// Draws slot blend modes when on (draw_enable_skeleton_blendmodes; off at start).
extern bool Skeleton_BlendModesEnabled;

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void CopyFrom(const CSkeletonInstance* source);
    // The pose of an image index at a place; events fire on the current instance unless quiet.
    void Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance, CSprite* sprite,
              bool quiet = false);
    void PoseByTime(float time, float x, float y, float xscale, float yscale, float angle);
    bool SelectAnimation(const char* name);
    bool SetAnimationOnTrack(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    void SetMix(const char* from, const char* to, float duration);
    float FrameCount(const CSprite* sprite, int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetAnimationFrame(int32_t track, float frame);
    const char* GetAnimationName(int32_t track) const;

    // ---- queries and edits ----
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    // The frames at which the event fires in the animation, or false (after its warning).
    bool GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) const;
    bool SetSkin(const char* name);
    const char* GetSkinName() const;
    const char* GetAttachmentName(const char* slot) const;
    // The name when a skin or a made attachment has it for the slot, else null.
    const char* FindAttachment(const char* slot, const char* name) const;
    void SetAttachment(const char* slot, const char* name, bool createdOnly);
    void CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xOffset, float yOffset, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha);
    int64_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotDataInstance(CDS_List* list) const;
    bool GetBoneData(const char* bone, int32_t map) const;
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    bool GetBounds(int32_t index, std::string* name, int32_t* count, std::vector<float>* points);
    int32_t GetNumBounds();
    // The box of a pose with the current instance; false without bounding-box polygons.
    bool GetBoundingBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame, float x, float y,
                        float xscale, float yscale, float angle);

    // ---- collision tests on the current pose ----
    bool PointCollision(float px, float py);
    bool LineCollision(float x1, float y1, float x2, float y2);
    bool RectangleCollision(float x1, float y1, float x2, float y2);
    bool EllipseCollision(int32_t l, int32_t t, int32_t r, int32_t b);
    bool SkeletonCollision(CSkeletonInstance* other);
    // A sprite's mask at a placement (its frame, rounded position, scales, angle, box).
    bool SpriteCollision(CSprite* sprite, int32_t frame, float x0, float y0, float sx, float sy, float angle,
                         int32_t boxLeft, int32_t boxTop, int32_t boxRight, int32_t boxBottom);

    // Draws the bounds' box and polygons in the draw colour.
    void DrawBounds();
    skeleton::Skeleton* GetSkeleton() const { return m_skeleton; }
    skeleton::AnimationState* State() const { return m_state; }
    skeleton::SkeletonBounds* Bounds() const { return m_bounds; }
    const CSkeletonSprite* Sprite() const { return m_sprite; }

    float m_lastFrame = 0.0f;
    int32_t m_lastDirection = 0;
    bool m_drawBounds = false;
    bool m_changed = false;
    float m_baseXScale = 1.0f, m_baseYScale = 1.0f;
    // The sprite whose skeleton this is, for its frame rate; -1 when not known.
    int32_t m_spriteIndex = -1;

private:
    void Init(CSkeletonSprite* sprite);
    void Release();
    void UpdateBounds(bool box);
    skeleton::Slot* SlotNamed(const char* name) const;
    float RateOf() const;

    // Attachments made from sprite frames, each with the one-page atlas of its texture.
    struct Created {
        skeleton::RegionAttachment* attachment;
        skeleton::Atlas* atlas;
    };
    std::vector<Created> m_created;
    skeleton::Skeleton* m_skeleton = nullptr;
    skeleton::SkeletonBounds* m_bounds = nullptr;
    const skeleton::Animation* m_currentAnimation = nullptr;
    skeleton::AnimationState* m_state = nullptr;
    skeleton::AnimationStateData* m_stateData = nullptr;
    skeleton::SkeletonData* m_data = nullptr;
    CSkeletonSprite* m_sprite = nullptr;
    // The pose last computed: root targets and position.
    float m_lastX = 0, m_lastY = 0, m_lastRootScaleX = 0, m_lastRootScaleY = 0, m_lastRootRotation = 0;
    float m_lastScaleSignX = 0, m_lastScaleSignY = 0;
    bool m_posed = false;
};

// A skeletal sprite whose skeleton is not usable: "Spine Error Detected: <name> - <error>"
// between rules of "!" on the output console; counted for the start-up's report.
void Spine_ReportError(const char* spriteName, const char* error);

// Puts the skeleton services into the value layer's sprite services (called with the sprite
// table's own).
void Skeleton_InstallServices();
// The kit's textures and file reads go through the texture table and the game's files.
void Skeleton_InstallKitCallbacks();

// The skeleton built-ins of the graphics group.
void Skeleton_RegisterBuiltins();
