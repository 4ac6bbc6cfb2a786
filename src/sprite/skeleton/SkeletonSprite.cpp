// Loading skeletal sprites (the scrambled texts and page images of the game data, or a pair of
// files), the texture hooks of the kit, and the live skeleton of an instance: its animation
// tracks, image indices turned into animation time, posing, and the events it fires.
#include "sprite/skeleton/SkeletonSprite.h"

#include <cmath>
#include <cstring>

#include "data/DsCore.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonScramble.h"
#include "value/Instance.h"

// Turns skeleton texts and page images into a CSkeletonSprite, and keeps a posed CSkeletonInstance
// on top of that shared data. A load queues its page images in g_pending, and CreateTexture takes
// them from there while the atlas is parsed; with an empty queue it reads image files instead. An
// instance borrows the sprite's data, so the sprite must outlive it. Pose is the centre of the
// instance: it turns frame differences into time, applies the tracks, then runs game events that
// may re-enter it or free the skeleton. Skeleton_CurrentInstance tells EventListener which
// instance an event belongs to.
SkeletonHooks g_SkeletonHooks;
CInstance* Skeleton_CurrentInstance = nullptr;
bool Skeleton_BlendModesEnabled = false;

namespace {

using namespace skeleton;

// Pages of the data being loaded: the texture hook takes them in order.
struct PendingPage {
    // Points into the caller's buffer and is not owned, so an entry is good only while that load
    // runs.
    const uint8_t* data;
    int32_t size, width, height;
};
std::vector<PendingPage> g_pending;
size_t g_nextPending = 0;
// Page textures are freed only while a skeleton sprite is destroyed.
bool g_disposing = false;

// A whole file from the save area, else from the game folder; null when neither has it.
uint8_t* ReadGameFile(const char* path, int64_t* size)
{
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, size);
    if (File_ExistsInSandbox(path)) return LoadSave_ReadBundleFile(path, size);
    return nullptr;
}

void CreateTexture(AtlasPage* page, const char* path)
{
    // A queued page wins over the path, which is used only when the queue is empty.
    if (!g_pending.empty()) {
        const PendingPage& p = g_pending[g_nextPending];
        page->width = p.width;
        page->height = p.height;
        // The stored bytes go in undecoded with zero sizes, unlike the decoded pixels further
        // down. A page without bytes gets -1, the mark for no texture.
        page->texture = p.size > 0 ? GR_Texture_CreateFromData(0, 0, p.data, p.size) : -1;
        // Stops at the last entry, so an atlas with more pages than images reuses the last image:
        // with two queued, the third page gets the second again.
        if (g_nextPending + 1 < g_pending.size()) ++g_nextPending;
        return;
    }
    int64_t size = 0;
    uint8_t* bytes = ReadGameFile(path, &size);
    if (bytes == nullptr) return;
    int32_t w = 0, h = 0;
    const uint8_t* pixels = PNG_Decode(bytes, size, &w, &h, false);
    // The area limit keeps w * h * 4 within int32_t: 23170 by 23170 passes, 23171 by 23171 does
    // not.
    if (pixels != nullptr && w > 0 && h > 0 && int64_t{w} * h <= 0x7FFFFFFF / 4) {
        page->width = w;
        page->height = h;
        page->texture = GR_Texture_CreateFromData(w, h, pixels, w * h * 4);
    }
    // Comes after the texture is made, because pixels is the decoder's result and is still read
    // there. It also runs when decoding failed.
    PNG_Release();
    QV_FREE(bytes);
}

void DisposeTexture(AtlasPage* page)
{
    // Texture ids start at 0, so "none" is -1 here.
    if (g_disposing && page->texture >= 0) GR_Texture_Free(page->texture);
    // The id is dropped even when the texture was not freed, so the page no longer refers to it.
    page->texture = -1;
}

char* ReadFile(const char* path, int32_t* length)
{
    int64_t size = 0;
    uint8_t* bytes = ReadGameFile(path, &size);
    // The kit takes a 32-bit length, so a larger file counts as unreadable. *length is written
    // only on success.
    if (bytes == nullptr || size > 0x7FFFFFFF) {
        QV_FREE(bytes);
        return nullptr;
    }
    *length = static_cast<int32_t>(size);
    return reinterpret_cast<char*>(bytes);
}

const HookTable kSkeletonHooks("SkeletonHooks", {QV_REQUIRED_HOOK(g_SkeletonHooks, roomSpeed), QV_REQUIRED_HOOK(g_SkeletonHooks, performEvent),
                                                 QV_REQUIRED_HOOK(g_SkeletonHooks, setEventData)});

// A copy of a scrambled text, restored: the game data stays as it was, so it can be read again.
uint8_t* Restored(const uint8_t* text, int64_t length)
{
    // The extra byte holds a terminating zero. Unscrambling covers only length bytes, so the zero
    // stays intact.
    auto* copy = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(length) + 1, false));
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    Skeleton_Unscramble(copy, length);
    return copy;
}

float RoomRate()
{
    // Without the hook the rate is 30 frames per second.
    const int32_t speed = g_SkeletonHooks.roomSpeed != nullptr ? g_SkeletonHooks.roomSpeed() : 30;
    return static_cast<float>(speed);
}

// The game's rate for time queries: the room speed, or the frames per second in layer mode.
float GameRate() { return GR_D3D_LayerMode() ? static_cast<float>(g_FrameTimer.GetFPS()) : RoomRate(); }

// Passes one animation event to the game: the values go into a new map, the map's id is published,
// the event is performed, and then the map is destroyed. The map therefore exists only while the
// event runs.
void EventListener(AnimationState* state, StateEvent type, int32_t track, const Event* event)
{
    (void)state;
    CInstance* instance = Skeleton_CurrentInstance;
    // Other state events are ignored, and without a current instance there is nobody to perform
    // the event for.
    if (type != StateEvent::Event || event == nullptr || event->data == nullptr || instance == nullptr) return;
    const char* keys[5] = {"name", "track", "integer", "float", "string"};
    // The three arrays run in parallel: entries 1 to 3 carry numbers and have a null string, while
    // entries 0 and 4 carry text and a placeholder 0 here.
    const double reals[5] = {0, static_cast<double>(track), static_cast<double>(event->intValue),
                             static_cast<double>(event->floatValue), 0};
    // A string set on the event itself goes before the default in its data.
    const std::string& text = event->hasString ? event->stringValue : event->data->stringValue;
    const char* strings[5] = {event->data->name.c_str(), nullptr, nullptr, nullptr, text.c_str()};
    const int32_t map = DsMap_CreateWithPairs(5, keys, reals, strings);
    if (g_SkeletonHooks.setEventData != nullptr) g_SkeletonHooks.setEventData(map);
    if (g_SkeletonHooks.performEvent != nullptr) g_SkeletonHooks.performEvent(instance, kEventOther, kEventAnimationEvent);
    {
        // The lock covers only the removal of the map, not the event above, so scripts do not run
        // under it.
        DsLock lock;
        if (map >= 0) DsMap_DestroyId(map);
    }
    // Withdraws the id, since the map behind it is gone.
    if (g_SkeletonHooks.setEventData != nullptr) g_SkeletonHooks.setEventData(-1);
}

}  // namespace

void Skeleton_InstallKitCallbacks()
{
    // These must be in place before a sprite is loaded, as the loaders leave page textures to the
    // callbacks.
    g_KitCallbacks.createTexture = CreateTexture;
    g_KitCallbacks.disposeTexture = DisposeTexture;
    g_KitCallbacks.readFile = ReadFile;
}

// Frames per second used to turn an animation's length into a frame count. Outside layer mode the
// sprite does not matter. In layer mode its own playbackSpeed counts unless playbackSpeedType is
// 1; with that type, or with no sprite, the timer's rate is used.
float Skeleton_Rate(const CSprite* sprite)
{
    if (!GR_D3D_LayerMode()) return RoomRate();
    if (sprite != nullptr && sprite->playbackSpeedType != 1) return sprite->playbackSpeed;
    return static_cast<float>(g_FrameTimer.GetFPS());
}

// ---- CSkeletonSprite: loading ----

CSkeletonSprite::~CSkeletonSprite()
{
    // The data was read against the atlas, so it goes first.
    delete m_data;
    // Raised only round this delete: atlases deleted elsewhere, such as those in Release, cannot
    // free a texture through DisposeTexture.
    g_disposing = true;
    delete m_atlas;
    g_disposing = false;
}

bool CSkeletonSprite::Parse(uint8_t* json, int64_t jsonLength, uint8_t* atlasText, int64_t atlasLength, const char* directory)
{
    m_atlas = Atlas::FromText(reinterpret_cast<const char*>(atlasText), atlasLength, directory, &m_error);
    // The queue points into the caller's buffer, so it is emptied as soon as the atlas is read,
    // whether that worked or not.
    g_pending.clear();
    g_nextPending = 0;
    if (m_atlas == nullptr) return false;
    m_data = ReadSkeletonJson(reinterpret_cast<const char*>(json), jsonLength, m_atlas, &m_error);
    return m_data != nullptr;
}

// Expects one block with the skeleton text, the atlas text and one page image back to back: with
// lengths 100 and 40 the atlas starts at 100 and the image at 140. Both texts are scrambled, the
// image is not.
bool CSkeletonSprite::LoadFromData(const uint8_t* json, int64_t jsonLength, int64_t atlasLength, int64_t pageSize,
                                   int32_t pageWidth, int32_t pageHeight)
{
    if (jsonLength < 0 || atlasLength < 0 || pageSize < 0 || pageSize > 0x7FFFFFFF) {
        m_error = "Bad skeleton data lengths";
        return false;
    }
    uint8_t* text = Restored(json, jsonLength);
    uint8_t* atlasText = Restored(json + jsonLength, atlasLength);
    // With a single entry queued, every page of the atlas takes this image.
    g_pending.assign(1, PendingPage{json + jsonLength + atlasLength, static_cast<int32_t>(pageSize), pageWidth, pageHeight});
    g_nextPending = 0;
    const bool ok = Parse(text, jsonLength, atlasText, atlasLength, "");
    QV_FREE(text);
    QV_FREE(atlasText);
    return ok;
}

// Like LoadFromData, but the texts are followed by page records, each a 12-byte head of width,
// height and image size with the image right after it. A head at 140 with size 500 puts its image
// at 152 and the next head at 652.
bool CSkeletonSprite::LoadFromDataPages(const uint8_t* json, int64_t jsonLength, int64_t atlasLength, int32_t pageCount,
                                        int64_t available)
{
    if (jsonLength < 0 || atlasLength < 0 || pageCount < 0 || jsonLength + atlasLength > available) {
        m_error = "Bad skeleton data lengths";
        return false;
    }
    // Collected locally, so a bad record leaves the shared queue untouched.
    std::vector<PendingPage> pages;
    int64_t at = jsonLength + atlasLength;
    for (int32_t p = 0; p < pageCount; ++p) {
        if (available - at < 12) {
            m_error = "Skeleton page records end early";
            return false;
        }
        uint32_t words[3];
        // Copied out because a record follows data of any length and may not be aligned for
        // uint32_t.
        std::memcpy(words, json + at, 12);
        at += 12;
        // The check above guarantees available - at is not negative, so the unsigned cast keeps
        // its value.
        if (words[2] > static_cast<uint64_t>(available - at) || words[2] > 0x7FFFFFFF) {
            m_error = "Skeleton page image runs past the data";
            return false;
        }
        // Clearing the top bit keeps the sizes from turning negative as int32_t: 0x80000100 gives
        // 256.
        pages.push_back(PendingPage{json + at, static_cast<int32_t>(words[2]), static_cast<int32_t>(words[0] & 0x7FFFFFFF),
                                    static_cast<int32_t>(words[1] & 0x7FFFFFFF)});
        at += words[2];
    }
    uint8_t* text = Restored(json, jsonLength);
    uint8_t* atlasText = Restored(json + jsonLength, atlasLength);
    // With a page count of 0 the queue stays empty, and CreateTexture then looks for files.
    g_pending = std::move(pages);
    g_nextPending = 0;
    const bool ok = Parse(text, jsonLength, atlasText, atlasLength, "");
    QV_FREE(text);
    QV_FREE(atlasText);
    return ok;
}

// Loads the .atlas and .json files that share the path's stem, whatever extension the path has.
// Both must be found. On a parse error m_error holds the reason.
bool CSkeletonSprite::LoadFromFile(const char* path)
{
    if (path == nullptr) return false;
    const std::string full = path;
    const size_t slash = full.find_last_of("\\/");
    const size_t dot = full.find_last_of('.');
    // A dot counts as an extension only after the last slash: "a.b/hero" stays whole, while
    // "a.b/hero.json" becomes "a.b/hero".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? full.substr(0, dot) : full;
    const std::string directory = slash != std::string::npos ? full.substr(0, slash + 1) : "";
    const std::string base = slash != std::string::npos ? stem.substr(slash + 1) : stem;
    int64_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasText = ReadGameFile((directory + base + ".atlas").c_str(), &atlasSize);
    uint8_t* json = ReadGameFile((directory + base + ".json").c_str(), &jsonSize);
    bool ok = false;
    if (atlasText != nullptr && json != nullptr) {
        // An empty queue makes CreateTexture read the page images from files.
        g_pending.clear();
        m_atlas = Atlas::FromText(reinterpret_cast<const char*>(atlasText), atlasSize, directory.c_str(), &m_error);
        if (m_atlas != nullptr) {
            if (!m_atlas->regions.empty()) {
                const AtlasRegion* r = m_atlas->regions[0];
                DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
            }
            const AtlasPage* page = m_atlas->pages[0];
            DebugConsole->Output("First page name: %s, size: %d, %d\n", page->name.c_str(), page->width, page->height);
            m_data = ReadSkeletonJson(reinterpret_cast<const char*>(json), jsonSize, m_atlas, &m_error);
            if (m_data != nullptr)
                DebugConsole->Output("Default skin name: %s\n", m_data->defaultSkin != nullptr ? m_data->defaultSkin->name.c_str() : "");
            else
                DebugConsole->Output("Error: %s\n", m_error.c_str());
            ok = m_data != nullptr;
        }
    }
    // Reached also when only one of the two files was found, so the other is still released.
    QV_FREE(atlasText);
    QV_FREE(json);
    return ok;
}

float CSkeletonSprite::FirstAnimationFrames(const CSprite* sprite) const
{
    // The result need not be whole: an animation of 1.25 seconds at 30 frames per second gives
    // 37.5.
    if (m_data == nullptr || m_data->animations.empty()) return 0.0f;
    return m_data->animations[0]->duration * Skeleton_Rate(sprite);
}

int32_t CSkeletonSprite::GetAtlasPageCount() const { return m_atlas != nullptr ? static_cast<int32_t>(m_atlas->pages.size()) : 0; }

int32_t CSkeletonSprite::GetAtlasTexture(int32_t n) const
{
    if (m_atlas == nullptr || m_atlas->pages.empty()) return -1;
    // A page number out of range falls back to the first page instead of failing.
    if (n < 0 || n >= GetAtlasPageCount()) n = 0;
    return m_atlas->pages[static_cast<size_t>(n)]->texture;
}

// ---- CSkeletonInstance: life ----

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite) { Init(sprite); }

CSkeletonInstance::~CSkeletonInstance() { Release(); }

// Builds the live objects from the sprite's shared data. Without data it stops early and makes
// none of them, which is why other methods test m_state, m_data or m_skeleton first.
void CSkeletonInstance::Init(CSkeletonSprite* sprite)
{
    m_sprite = sprite;
    m_data = sprite != nullptr ? sprite->Data() : nullptr;
    if (m_data == nullptr) return;
    m_skeleton = new Skeleton(*m_data);
    // Kept because Pose overwrites the root bone's scale and needs the original factor each time.
    m_baseXScale = m_data->bones[0]->scaleX;
    m_baseYScale = m_data->bones[0]->scaleY;
    m_stateData = new AnimationStateData(*m_data);
    m_state = new AnimationState(*m_stateData);
    m_state->rendererObject = this;
    m_state->listener = EventListener;
    if (!m_data->animations.empty()) SelectAnimation(nullptr);
    if (m_data->defaultSkin != nullptr) m_skeleton->SetSkinByName(m_data->defaultSkin->name.c_str());
    m_skeleton->SetSlotsToSetupPose();
    m_bounds = new SkeletonBounds;
}

void CSkeletonInstance::Release()
{
    // The state goes before the m_stateData it was built on, and the skeleton before the created
    // attachments its slots may show. The pointers are cleared so that Init can follow or Release
    // can run again.
    delete m_state;
    delete m_stateData;
    delete m_bounds;
    delete m_skeleton;
    m_state = nullptr;
    m_stateData = nullptr;
    m_bounds = nullptr;
    m_skeleton = nullptr;
    for (Created& c : m_created) {
        delete c.attachment;
        // The page shows the sprite's own texture, which stays.
        for (AtlasPage* page : c.atlas->pages) page->texture = -1;
        delete c.atlas;
    }
    m_created.clear();
}

// Rebuilds this instance from the source's sprite, then carries over track 0, skin, created
// attachments, shown attachments, mixes and the last pose. Tracks above 0 are not carried over.
// The source must be a different object, as Release runs before anything is read from it.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance* source)
{
    Release();
    m_lastFrame = 0;
    m_lastDirection = 0;
    m_changed = false;
    m_posed = false;
    m_currentAnimation = nullptr;
    Init(source->m_sprite);
    if (m_skeleton == nullptr || source->m_skeleton == nullptr) return;
    const TrackEntry* entry = source->m_state->GetCurrent(0);
    // When nothing plays on track 0, the copy starts the first animation, if there is one.
    const Animation* animation = entry != nullptr ? entry->animation : (m_data->animations.empty() ? nullptr : m_data->animations[0]);
    if (animation != nullptr) {
        m_state->SetAnimation(0, animation, true);
        m_currentAnimation = animation;
        if (entry != nullptr) m_state->GetCurrent(0)->trackTime = entry->trackTime;
    }
    if (source->m_skeleton->skin != nullptr) m_skeleton->SetSkinByName(source->m_skeleton->skin->name.c_str());
    m_skeleton->SetSlotsToSetupPose();
    for (const Created& c : source->m_created) {
        auto* a = new RegionAttachment(*c.attachment);
        auto* atlas = new Atlas;
        auto* page = new AtlasPage(*c.atlas->pages[0]);
        auto* region = new AtlasRegion(*c.atlas->regions[0]);
        // The copied region must point at the copied page, and the attachment at the copied
        // region, or they would dangle once the source is released. The page keeps the same
        // texture id, which neither instance owns.
        region->page = page;
        atlas->pages.push_back(page);
        atlas->regions.push_back(region);
        a->SetRegion(region);
        a->UpdateOffset();
        m_created.push_back(Created{a, atlas});
    }
    for (size_t i = 0; i < m_skeleton->slots.size(); ++i) {
        const Attachment* shown = source->m_skeleton->slots[i]->attachment;
        // Set by name, so that the slot does not share the source's attachment pointer, and after
        // m_created is filled, since the shown one may be a created one.
        if (shown != nullptr) SetAttachment(m_skeleton->slots[i]->data.name.c_str(), shown->name.c_str(), false);
    }
    m_stateData->mixes = source->m_stateData->mixes;
    m_stateData->defaultMix = source->m_stateData->defaultMix;
    m_drawBounds = source->m_drawBounds;
    m_spriteIndex = source->m_spriteIndex;
    // The copy is posed where the source was, without firing its events again.
    const float sx = source->m_lastScaleSignX * source->m_lastRootScaleX / (m_baseXScale != 0 ? m_baseXScale : 1);
    // Undoes the base scale that Pose multiplies in: base 0.5, sign -1 and stored scale 1 give -2,
    // and Pose turns that back into -1. A zero base divides by 1 instead.
    const float sy = source->m_lastScaleSignY * source->m_lastRootScaleY / (m_baseYScale != 0 ? m_baseYScale : 1);
    // Equal to the frame passed to Pose, so the step is zero and the copied track time stays;
    // m_changed keeps Pose from taking its early exit.
    m_lastFrame = source->m_lastFrame;
    m_changed = true;
    Pose(source->m_lastFrame, source->m_lastX, source->m_lastY, source->m_posed ? sx : 1.0f, source->m_posed ? sy : 1.0f,
         -source->m_lastRootRotation, nullptr, nullptr, true);
    m_lastDirection = 0;
    m_changed = false;
}

// ---- tracks ----

bool CSkeletonInstance::SelectAnimation(const char* name)
{
    // The result is not a success flag. It is true only when the new animation mixes in from
    // another; an unknown name and a plain start both give false. A null name selects the first
    // animation.
    if (m_data == nullptr) return false;
    const Animation* animation = name == nullptr ? (m_data->animations.empty() ? nullptr : m_data->animations[0])
                                                 : m_data->FindAnimation(name);
    if (animation == nullptr) return false;
    const TrackEntry* entry = m_state->SetAnimation(0, animation, true);
    m_currentAnimation = animation;
    if (entry != nullptr && entry->mixDuration != 0.0f) return true;
    // Without a mix, frame counting starts afresh; during a mix the last frame is kept, so the
    // next Pose steps on from there.
    m_lastFrame = 0;
    return false;
}

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track)
{
    if (m_data == nullptr || track < 0) return false;
    // Only track 0 sets m_currentAnimation and can give true. On higher tracks a null or unknown
    // name leaves the track as it is.
    if (track == 0) return SelectAnimation(name);
    const Animation* animation = name != nullptr ? m_data->FindAnimation(name) : nullptr;
    if (animation != nullptr) m_state->SetAnimation(track, animation, true);
    return false;
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (m_state == nullptr || track < 0 || track >= m_state->TrackCount()) return;
    m_state->ClearTrack(track);
    // m_currentAnimation follows track 0, so it must not outlast the cleared entry.
    if (track == 0) m_currentAnimation = nullptr;
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (m_stateData != nullptr) m_stateData->SetMixByName(from, to, duration);
}

float CSkeletonInstance::FrameCount(const CSprite* sprite, int32_t track) const
{
    const TrackEntry* entry = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    if (entry == nullptr || entry->animation == nullptr) return 0.0f;
    // An animation of 1.5 seconds at 30 frames per second has 45 frames.
    return entry->animation->duration * Skeleton_Rate(sprite);
}

float CSkeletonInstance::RateOf() const { return GameRate(); }

float CSkeletonInstance::GetFrame(int32_t track) const
{
    const float r = RateOf();
    const TrackEntry* entry = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    // Written as a negation so that a NaN rate is refused too.
    if (!(r > 0.0f) || entry == nullptr || entry->animation == nullptr) return 0.0f;
    // A track time of 2.5 seconds in a 2-second animation at 30 frames per second is 75 of 60
    // frames, which gives frame 15.
    return static_cast<float>(WrapFloat(entry->trackTime * r, entry->animation->duration * r));
}

void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame)
{
    const float r = RateOf();
    TrackEntry* entry = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    if (!(r >= 1.0f) || entry == nullptr || entry->animation == nullptr) return;
    // The reverse of GetFrame: frame 75 of 60 wraps to 15, and at a rate of 30 that is 0.5
    // seconds.
    entry->trackTime = static_cast<float>(WrapFloat(frame, entry->animation->duration * r)) / r;
    // Makes the next Pose apply the new time even if the frame and placement it gets are the same.
    m_changed = true;
}

const char* CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const TrackEntry* entry = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    // The text belongs to the animation, so the pointer lasts no longer than the sprite's data.
    return entry != nullptr && entry->animation != nullptr ? entry->animation->name.c_str() : "";
}

// ---- posing ----

void CSkeletonInstance::Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
                             CSprite* sprite, bool quiet)
{
    if (m_skeleton == nullptr) return;
    SetYDown(true);
    const float bx = m_baseXScale * xscale, by = m_baseYScale * yscale;
    // The sign goes to the skeleton and the size to the root bone: base 0.5 with xscale -2 gives
    // sign -1 and root scale 1.
    const float signX = bx >= 0 ? 1.0f : -1.0f, signY = by >= 0 ? 1.0f : -1.0f;
    const float rootX = std::fabs(bx), rootY = std::fabs(by), rotation = -angle;
    Bone& root = *m_skeleton->bones[0];
    const bool unchanged = m_posed && !m_changed && frame == m_lastFrame && m_skeleton->x == x && m_skeleton->y == y &&
                           m_skeleton->scaleX == signX && m_skeleton->scaleY == signY && root.scaleX == rootX &&
                           root.scaleY == rootY && root.rotation == rotation;
    // With an instance the method goes on even when nothing moved, because the update event below
    // is still due.
    if (unchanged && instance == nullptr) return;
    if (!unchanged) {
        if (sprite == nullptr && instance != nullptr) sprite = Sprite_Data(instance->sprite_index);
        const float F = FrameCount(sprite, 0);
        if (F > 0.0f) {
            float c = static_cast<float>(WrapFloat(frame, F));
            const float p = static_cast<float>(WrapFloat(m_lastFrame, F));
            int32_t direction = c > p ? 1 : c < p ? -1 : 0;
            // A step of half the loop or more could have gone either way, so it has no direction:
            // with 60 frames, 58 to 2 gives 0.
            if (std::fabs(c - p) >= F / 2) direction = 0;
            // A large step back just after moving forward is the index wrapping round: the
            // animation goes on forward through its end. A small step back plays backwards.
            if (m_lastDirection > 0 && c < p && direction == 0) c += F;
            // Catches a wrap from the very end without an earlier forward step: 59.5 to 0.2 in 60
            // frames becomes 60.2. If c was already raised above, p - c is negative and nothing is
            // added twice.
            if (p - c >= F - 1) c += F;
            // A wrapping step stores 0, so the rule for steps back needs a new forward step before
            // it applies again.
            m_lastDirection = direction;
            const float duration = m_currentAnimation != nullptr ? m_currentAnimation->duration : 0.0f;
            // Frames become seconds: after a forward step, 58 to 2 of 60 frames counts as 4
            // frames, or about 0.13 seconds of a 2-second animation.
            m_state->Update((c - p) / F * duration);
        }
        m_skeleton->x = x;
        m_skeleton->y = y;
        m_skeleton->scaleX = signX;
        m_skeleton->scaleY = signY;
        // Events are handed out once the pose is stored: their scripts may pose again or
        // replace this skeleton.
        const auto listener = m_state->listener;
        m_state->listener = nullptr;
        m_state->Apply(*m_skeleton);
        m_state->listener = listener;
        // Held in a local list, so a script that poses this skeleton again does not disturb the
        // loop below.
        std::vector<AnimationState::Fired> fired = m_state->TakeFired();
        // The root's place is the instance's: scales and turn set after the animation.
        root.scaleX = rootX;
        root.scaleY = rootY;
        root.rotation = rotation;
        m_lastFrame = frame;
        m_lastX = x;
        m_lastY = y;
        m_lastScaleSignX = signX;
        m_lastScaleSignY = signY;
        m_lastRootScaleX = rootX;
        m_lastRootScaleY = rootY;
        m_lastRootRotation = rotation;
        m_changed = false;
        m_posed = true;
        if (!quiet && !fired.empty() && listener != nullptr) {
            // EventListener finds its instance through this global. The old value is put back on
            // each way out, as poses can nest.
            CInstance* const previous = Skeleton_CurrentInstance;
            if (instance != nullptr) Skeleton_CurrentInstance = instance;
            // A swap can be noticed only if the instance held this skeleton to begin with.
            const bool own = instance != nullptr && instance->m_pSkeletonAnimation == this;
            for (const AnimationState::Fired& f : fired) {
                listener(m_state, StateEvent::Event, f.track, &f.event);
                // After a swap this object may already be deleted, so nothing of it may be touched
                // before returning.
                if (own && instance->m_pSkeletonAnimation != this) {
                    Skeleton_CurrentInstance = previous;
                    return;
                }
            }
            Skeleton_CurrentInstance = previous;
        }
    }
    // Performed before the world transforms are computed, so bone changes made by the event show
    // in this same pose.
    if (instance != nullptr && !quiet && g_SkeletonHooks.performEvent != nullptr) {
        const bool own = instance->m_pSkeletonAnimation == this;
        g_SkeletonHooks.performEvent(instance, kEventOther, kEventAnimationUpdate);
        // The event may have changed the sprite, and with it freed this skeleton.
        if (own && instance->m_pSkeletonAnimation != this) return;
    }
    m_skeleton->UpdateWorldTransform();
    // The bounds are taken from the skeleton, so they follow the fresh world transforms.
    UpdateBounds(true);
}

void CSkeletonInstance::PoseByTime(float time, float x, float y, float xscale, float yscale, float angle)
{
    const float r = RateOf();
    const TrackEntry* entry = m_state != nullptr ? m_state->GetCurrent(0) : nullptr;
    const float F = entry != nullptr && entry->animation != nullptr ? entry->animation->duration * r : 0.0f;
    const float duration = m_currentAnimation != nullptr ? m_currentAnimation->duration : 0.0f;
    // Rounds to the nearest frame: 0.51 seconds of a 2-second animation with 60 frames is 15.3,
    // giving 15.
    const float frame = duration > 0 ? std::floor(time / duration * F + 0.5f) : 0.0f;
    // Without a sprite, Pose counts frames at the same rate as RateOf, so the frame computed here
    // fits its loop length.
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
}

void CSkeletonInstance::UpdateBounds(bool box)
{
    // An instance made without data has neither object, and the call then does nothing.
    if (m_bounds != nullptr && m_skeleton != nullptr) m_bounds->Update(*m_skeleton, box);
}
