// Track evaluation into nodes, the sounds of audio tracks and the instances of instance tracks,
// keyed by the path of objects on the sequence stack.
#include "sequence/SequenceEvaluate.h"

#include <cmath>
#include <cstring>

#include "audio/SoundEngine.h"
#include "object/CollisionCommands.h"
#include "platform/HashMap.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/Layers.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SpriteSequence.h"
#include "sprite/Sprite.h"
#include "value/GC.h"
#include "value/Instance.h"

// ---------------------------------------------------------------------------------------------
// The sequence stack

struct TrackPath {
    // The number of entries in use. StackPath keeps one spare entry allocated, so a path of no
    // objects is still a whole, readable struct.
    int32_t count;
    KXObjectBase* refs[1];  // count entries
};

namespace {

// A growing array of raw pointers. Pushing and popping take no ownership of the objects, so
// whoever pushes one must see that it outlives its place here.
struct ObjectStack {
    KXObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
ObjectStack g_Stack;

// The lookup key of the stack now: one block reused for every lookup.
struct ScratchPath {
    // Null until the first lookup. The capacity below counts entries, not bytes, and the block
    // only grows until SequenceStack_Free drops it.
    TrackPath* path = nullptr;
    int32_t capacity = 0;
};
ScratchPath g_Scratch;

}  // namespace

// Every push needs its own pop on the same path through the caller. An extra entry would change
// the key of all later slot lookups, and they would silently find nothing.
void SequenceStack_Push(KXObjectBase* object)
{
    if (g_Stack.count == g_Stack.capacity) {
        // Doubling keeps repeated pushes cheap: the capacity goes 1, 2, 4, 8. The reallocation can
        // move the array, so a pointer from SequenceStack_Items must not be kept across a push.
        g_Stack.capacity = g_Stack.capacity == 0 ? 1 : g_Stack.capacity * 2;
        MemoryManager::ReAllocRef(g_Stack.items, sizeof(KXObjectBase*) * static_cast<size_t>(g_Stack.capacity),
                                  __FILE__, __LINE__);
    }
    g_Stack.items[g_Stack.count++] = object;
}

void SequenceStack_Pop()
{
    // Popping an empty stack does nothing, so the count cannot become negative.
    if (g_Stack.count > 0) --g_Stack.count;
}

int32_t SequenceStack_Count() { return g_Stack.count; }

void SequenceStack_Free()
{
    QV_FREE(g_Stack.items);
    // Resetting the count and capacity along with the pointer lets a later push or lookup start
    // again from nothing.
    g_Stack = ObjectStack{};
    QV_FREE(g_Scratch.path);
    g_Scratch = ScratchPath{};
}
KXObjectBase* const* SequenceStack_Items() { return g_Stack.items; }
KXObjectBase* SequenceStack_Top() { return g_Stack.count > 0 ? g_Stack.items[g_Stack.count - 1] : nullptr; }

// ---------------------------------------------------------------------------------------------
// Track paths and the per-instance maps

namespace {

// Paths are compared by the addresses of their objects. Two paths are the same key only if they
// hold the same objects in the same order, so the walks that prepare slots and the evaluation that
// looks them up must push alike.
struct TrackPathTraits {
    static uint32_t Hash(const TrackPath* p)
    {
        // Only the refs in use are hashed. The struct's padding and the spare entry may hold
        // anything and must stay out of it.
        return MurmurHash3_x86_32(p->refs, sizeof(KXObjectBase*) * static_cast<size_t>(p->count),
                                  static_cast<uint32_t>(p->count));
    }
    static bool Equal(const TrackPath* a, const TrackPath* b)
    {
        // The counts are compared first, which also keeps memcmp from reading past the shorter
        // path.
        return a->count == b->count && std::memcmp(a->refs, b->refs, sizeof(KXObjectBase*) * static_cast<size_t>(a->count)) == 0;
    }
};

// Keys and values are both separate heap blocks. A slot's address therefore stays good when the
// table grows, and RemoveSlot and FreeMap have to free both blocks themselves.
template <typename Slot>
using PathMap = CHashMap<TrackPath*, Slot*, TrackPathTraits>;

// TrackPath already holds one ref, so this is one entry more than needed. With 8-byte pointers, a
// path of 2 takes 16 + 16 = 32 bytes where 24 would do.
size_t PathBytes(int32_t count) { return sizeof(TrackPath) + sizeof(KXObjectBase*) * static_cast<size_t>(count); }


// Copies the live stack into the scratch block and returns that block. The result is overwritten
// by the next call and must not be freed or stored; CopyPath makes the lasting copy for a map.
TrackPath* StackPath()
{
    const int32_t n = g_Stack.count;
    if (n > g_Scratch.capacity) {
        g_Scratch.capacity = n;
        MemoryManager::ReAllocRef(g_Scratch.path, PathBytes(n), __FILE__, __LINE__);
    }
    // With an empty stack and no earlier lookup, nothing has been allocated above, yet the count
    // still has to be written somewhere.
    if (g_Scratch.path == nullptr) MemoryManager::ReAllocRef(g_Scratch.path, PathBytes(0), __FILE__, __LINE__);
    g_Scratch.path->count = n;
    if (n > 0) std::memcpy(g_Scratch.path->refs, g_Stack.items, sizeof(KXObjectBase*) * static_cast<size_t>(n));
    return g_Scratch.path;
}

TrackPath* CopyPath(const TrackPath* p)
{
    auto* copy = static_cast<TrackPath*>(QV_ALLOC(PathBytes(p->count), false));
    // The copy includes the spare entry. Both blocks have room for it, since each was sized by
    // PathBytes for at least this count.
    std::memcpy(copy, p, PathBytes(p->count));
    return copy;
}

// Looks up the slot whose path equals the stack at this moment. The caller must already have
// pushed the track, keyframe and key, with any enclosing sequence levels beneath them.
template <typename Slot>
Slot* FindSlot(PathMap<Slot>* map)
{
    if (map == nullptr) return nullptr;
    Slot** found = map->Find(StackPath());
    return found != nullptr ? *found : nullptr;
}

// Sets the slot for the current stack path, creating the map on first use. An existing slot is
// overwritten in place, so pointers to it stay valid and no second key is allocated.
template <typename Slot>
Slot* AddSlot(PathMap<Slot>*& map, const Slot& value)
{
    if (map == nullptr) map = new PathMap<Slot>(8);
    TrackPath* key = StackPath();
    Slot** found = map->Find(key);
    if (found != nullptr) {
        **found = value;
        return *found;
    }
    auto* slot = new Slot(value);
    // The key found above is the shared scratch block, so the map must be given its own copy.
    // Otherwise the next lookup would rewrite the stored key.
    map->Insert(CopyPath(key), slot);
    return slot;
}

// Frees only the map's own blocks for the current path. A sound, emitter or instance named in the
// slot has to be dealt with beforehand, as PrepareInstanceTracks does with DestroyCreated.
template <typename Slot>
void RemoveSlot(PathMap<Slot>* map)
{
    if (map == nullptr) return;
    const int32_t index = map->FindSlot(StackPath());
    if (index < 0) return;
    // The key pointer is taken out before the slot is deleted and freed only afterwards, so the
    // table is not left holding a freed key while it works.
    TrackPath* key = map->elements[index].key;
    delete map->elements[index].value;
    map->DeleteSlot(index);
    QV_FREE(key);
}

// Frees each slot and key, then the table, and clears the caller's pointer so that a second call
// does nothing.
template <typename Slot>
void FreeMap(PathMap<Slot>*& map)
{
    if (map == nullptr) return;
    for (const auto& e : *map) {
        delete e.value;
        QV_FREE(e.key);
    }
    delete map;
    map = nullptr;
}

}  // namespace

// The slots of one sequence instance, both keyed by stack path. Each map stays null until its
// first slot is added, so readers have to check for that.
struct SequenceInstanceMaps {
    PathMap<SequenceSoundSlot>* sounds = nullptr;
    PathMap<SequenceInstanceSlot>* instances = nullptr;
};

namespace {

// Creates the holder on demand and leaves both maps in it null. Only the preparing functions use
// this; the find, count and visit functions test m_maps so that asking does not allocate.
SequenceInstanceMaps* MapsOf(CSequenceInstance* instance)
{
    if (instance->m_maps == nullptr) instance->m_maps = new SequenceInstanceMaps();
    return instance->m_maps;
}

}  // namespace

// The result depends on the global stack as well as on the instance: it is the slot of the key on
// top, reached by exactly the path below it. Null means that key was never prepared.
SequenceSoundSlot* SequenceInstance_FindSound(CSequenceInstance* instance)
{
    return instance->m_maps != nullptr ? FindSlot(instance->m_maps->sounds) : nullptr;
}

SequenceInstanceSlot* SequenceInstance_FindInstance(CSequenceInstance* instance)
{
    return instance->m_maps != nullptr ? FindSlot(instance->m_maps->instances) : nullptr;
}

int32_t SequenceInstance_SoundSlotCount(const CSequenceInstance* instance)
{
    return instance->m_maps != nullptr && instance->m_maps->sounds != nullptr ? instance->m_maps->sounds->count : 0;
}

int32_t SequenceInstance_InstanceSlotCount(const CSequenceInstance* instance)
{
    return instance->m_maps != nullptr && instance->m_maps->instances != nullptr ? instance->m_maps->instances->count : 0;
}

// The visitor may change the slots it is given, but it should not add or remove any, since the
// loop is walking the table itself.
void SequenceInstance_ForEachSound(CSequenceInstance* instance, void (*visit)(SequenceSoundSlot*, void*), void* context)
{
    if (instance->m_maps == nullptr || instance->m_maps->sounds == nullptr) return;
    for (const auto& e : *instance->m_maps->sounds) visit(e.value, context);
}

void SequenceInstance_ForEachInstance(CSequenceInstance* instance, void (*visit)(SequenceInstanceSlot*, void*),
                                      void* context)
{
    if (instance->m_maps == nullptr || instance->m_maps->instances == nullptr) return;
    for (const auto& e : *instance->m_maps->instances) visit(e.value, context);
}

// ---------------------------------------------------------------------------------------------
// Preparation

namespace {

template <typename KeyVisit>
void WalkKeys(CSequenceBaseTrack* track, KeyVisit&& visit);

// The shared walk of both preparations: the keys of tracks of the type reached with their path
// on the stack, through clip masks, nested sequences and sub-tracks.
template <typename KeyVisit>
void WalkTrackList(CSequenceBaseTrack* track, int depth, KeyVisit&& visit)
{
    // The depth grows with each clip mask, nested sequence and sub-track level, but not along
    // siblings. It ends the recursion when a sequence contains itself.
    if (depth > 64) return;
    for (; track != nullptr; track = track->m_next) {
        // The order of pushes from here on is track, keyframe, key, nested sequence, then the
        // nested track. EvaluateSequenceTrack pushes in the same order, and changing one without
        // the other would lose every nested slot.
        SequenceStack_Push(track);
        if (track->m_type == SEQ_TRACK_CLIPMASK) {
            WalkTrackList(track->m_maskTrack, depth + 1, visit);
            WalkTrackList(track->m_subjectTrack, depth + 1, visit);
        } else if (track->m_type == SEQ_TRACK_SEQUENCE && track->m_store != nullptr) {
            const CKeyFrameStore* store = track->m_store;
            for (int32_t k = 0; k < store->m_count; ++k) {
                Keyframe* kf = store->m_keyframes[k];
                if (kf == nullptr) continue;
                SequenceStack_Push(kf);
                for (const auto& e : *kf->m_channels) {
                    auto* key = static_cast<CSequenceTrackKey*>(e.value);
                    // Keys that name no sequence are passed over before the push, so this early
                    // continue leaves the stack balanced.
                    if (key == nullptr || key->m_sequenceIndex == -1) continue;
                    SequenceStack_Push(key);
                    if (CSequence* nested = g_SequenceManager.GetSequence(key->m_sequenceIndex)) {
                        SequenceStack_Push(nested);
                        WalkTrackList(nested->m_firstTrack, depth + 1, visit);
                        SequenceStack_Pop();
                    }
                    SequenceStack_Pop();
                }
                SequenceStack_Pop();
            }
        } else {
            // Tracks of all the remaining types arrive here, so the visitor has to check the type
            // itself. Clip masks, and sequence tracks with a store, are walked through without
            // being visited.
            visit(track);
        }
        // Sub-tracks are walked for every track type while the track is still on the stack, so
        // their paths run through their parent.
        WalkTrackList(track->m_firstSubTrack, depth + 1, visit);
        SequenceStack_Pop();
    }
}

// Each channel key of the track's own keyframes with keyframe and key on the stack.
template <typename Visit>
void ForEachOwnKey(CSequenceBaseTrack* track, Visit&& visit)
{
    const CKeyFrameStore* store = track->m_store;
    if (store == nullptr) return;
    for (int32_t k = 0; k < store->m_count; ++k) {
        Keyframe* kf = store->m_keyframes[k];
        if (kf == nullptr) continue;
        SequenceStack_Push(kf);
        for (const auto& e : *kf->m_channels) {
            if (e.value == nullptr) continue;
            // The key is on top of the stack during the visit, so FindSlot, AddSlot and RemoveSlot
            // called from the visitor all act on this key's slot.
            SequenceStack_Push(e.value);
            visit(e.value);
            SequenceStack_Pop();
        }
        SequenceStack_Pop();
    }
}

// The instance driven by the sequence instance (null: driven, with no owner named), or let go.
void Drive(CInstance* driven, const CSequenceInstance* owner)
{
    driven->m_InstanceFlags |= INSTANCE_SEQUENCE_DRIVEN;
    // Without an owner the flag is still set, but whatever owner id the instance had before is
    // kept.
    if (owner != nullptr) driven->m_sequenceOwner = owner->m_id;
}

void LetGo(CInstance* driven)
{
    driven->m_InstanceFlags &= ~INSTANCE_SEQUENCE_DRIVEN;
    driven->m_sequenceOwner = -1;
}

// Makes the object at 0, 0, on depth 0 when no layer is given. The owner's id is handed over with
// the creation itself rather than set afterwards. The result may be null, and callers test for it.
CInstance* CreateFor(const CSequenceInstance* owner, int32_t object, int32_t layerId)
{
    const SequenceCreation creation{owner != nullptr ? owner->m_id : -1};
    return layerId == -1 ? Command_InstanceCreateDepth(object, 0.0f, 0.0f, 0.0f, &creation)
                         : Command_InstanceCreateLayer(object, 0.0f, 0.0f, layerId, &creation);
}

void DestroyCreated(const SequenceInstanceSlot* slot)
{
    // Instances that were only assigned to a track belong to someone else and are left alone. Made
    // ones are looked up by id, so one that is already gone is simply skipped.
    if (!slot->created) return;
    if (CInstance* made = Instance_FindById(slot->instanceId)) Command_InstanceDestroy(made);
}

}  // namespace

// Has two uses. With filter -1 it creates the instances that keys still need. With filter -3
// (every key) or an object index (the keys of that object) it only records the replacement, and an
// object recorded this way is created by a later pass with filter -1.
void SequenceInstance_PrepareInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* track, int32_t filter,
                                            int32_t replacement, int32_t layerId)
{
    if (instance == nullptr) return;
    SequenceInstanceMaps* maps = MapsOf(instance);
    WalkTrackList(track, 0, [&](CSequenceBaseTrack* t) {
        if (t->m_type != SEQ_TRACK_INSTANCE) return;
        ForEachOwnKey(t, [&](CTrackKeyBase* base) {
            auto* key = static_cast<CInstanceTrackKey*>(base);
            if (key->m_objectIndex == -1) return;
            SequenceInstanceSlot* slot = FindSlot(maps->instances);
            if (filter == -3 || (filter != -1 && filter == key->m_objectIndex)) {
                // An instance made for this key earlier is destroyed before its slot is dropped,
                // as the slot holds the only id recorded for it here. A slot with an assigned
                // instance is just overwritten by AddSlot.
                if (slot != nullptr && slot->created) {
                    DestroyCreated(slot);
                    RemoveSlot(maps->instances);
                }
                // Values up to 9999 are taken as object indices and larger ones as instance ids. A
                // replacement of 12 stores object 12 with no instance yet, marked as made here;
                // 100005 stores that instance, marked as not made here.
                if (replacement <= 9999) AddSlot(maps->instances, SequenceInstanceSlot{key, replacement, -1, true});
                else AddSlot(maps->instances, SequenceInstanceSlot{key, -1, replacement, false});
                return;
            }
            if (filter != -1) return;
            if (slot != nullptr) {
                // This carries out a recorded object replacement. A slot with neither object nor
                // instance, as left by a replacement of -1, stays empty and does not fall back to
                // the key's own object.
                if (slot->objectIndex != -1 && slot->instanceId == -1)
                    if (CInstance* made = CreateFor(instance, slot->objectIndex, layerId)) slot->instanceId = made->i_id;
                return;
            }
            if (CInstance* made = CreateFor(instance, key->m_objectIndex, layerId)) {
                // The create events may have run scripts that used the stack; the path is ours.
                AddSlot(maps->instances, SequenceInstanceSlot{key, -1, made->i_id, true});
            }
        });
    });
}

// Gives each audio key that names a sound its own emitter, without starting anything;
// EvaluateAudioTrack plays the sound when the head reaches the key. Running it again is harmless,
// since keys with a slot are skipped.
void SequenceInstance_PrepareAudioTracks(CSequenceInstance* instance, CSequenceBaseTrack* track)
{
    if (instance == nullptr) return;
    SequenceInstanceMaps* maps = MapsOf(instance);
    WalkTrackList(track, 0, [&](CSequenceBaseTrack* t) {
        if (t->m_type != SEQ_TRACK_AUDIO) return;
        ForEachOwnKey(t, [&](CTrackKeyBase* base) {
            const auto* key = static_cast<CAudioTrackKey*>(base);
            if (key->m_soundIndex == -1 || FindSlot(maps->sounds) != nullptr) return;
            const int32_t emitter = Audio_CreateEmitter();
            // No slot is stored when no emitter could be made, so the next preparation tries this
            // key again.
            if (emitter < 0) return;
            // The slot starts with no sound playing (-1) and the forward direction (1).
            AddSlot(maps->sounds, SequenceSoundSlot{-1, 1, emitter});
        });
    });
}

// Mode 0 lets the instances go, mode 1 marks them as driven by this sequence instance, and any
// other mode marks them as driven without naming an owner. Slots whose instance does not exist
// yet, or no longer exists, are skipped.
void SequenceInstance_LinkInstances(CSequenceInstance* instance, int32_t mode)
{
    if (instance == nullptr || instance->m_maps == nullptr || instance->m_maps->instances == nullptr) return;
    for (const auto& e : *instance->m_maps->instances) {
        if (e.value->instanceId < 0) continue;
        CInstance* driven = Instance_FindById(e.value->instanceId);
        if (driven == nullptr) continue;
        if (mode == 0) LetGo(driven);
        else Drive(driven, mode == 1 ? instance : nullptr);
    }
}

namespace {

// Sounds stopped, emitters freed, maps gone; the driven instances released (and the made ones
// destroyed) only when asked, since the collector may free the instance after its room is gone.
void Release(CSequenceInstance* instance, bool touchInstances, bool destroyCreated)
{
    if (instance == nullptr || instance->m_maps == nullptr) return;
    SequenceInstanceMaps* maps = instance->m_maps;
    if (touchInstances && maps->instances != nullptr) {
        for (const auto& e : *maps->instances) {
            // The instance is let go before it may be destroyed, so its destruction runs with the
            // driven flag and the owner already cleared.
            if (CInstance* driven = Instance_FindById(e.value->instanceId)) LetGo(driven);
            if (destroyCreated) DestroyCreated(e.value);
        }
    }
    if (maps->sounds != nullptr) {
        for (const auto& e : *maps->sounds) {
            // The sound is stopped first because it plays through the emitter that is freed next.
            if (e.value->sound >= 0) Audio_StopSound(e.value->sound);
            if (e.value->emitter >= 0) Audio_EmitterFree(e.value->emitter);
        }
    }
    FreeMap(maps->instances);
    FreeMap(maps->sounds);
    delete maps;
    // Clearing the pointer makes a repeated release do nothing, so the destructor can follow
    // SequenceInstance_ReleaseAll.
    instance->m_maps = nullptr;
}

}  // namespace

void SequenceInstance_ReleaseAll(CSequenceInstance* instance, bool destroyCreated) { Release(instance, true, destroyCreated); }

CSequenceInstance::~CSequenceInstance() { Release(this, false, false); }

// ---------------------------------------------------------------------------------------------
// Matrices

namespace {

void Translation(Matrix* m, float x, float y) { Matrix_InitTranslation(m, x, y, 0.0f); }

void Scaling(Matrix* m, float x, float y)
{
    Matrix_SetIdentity(m);
    m->m[0][0] = x;
    m->m[1][1] = y;
}

// Views a node's plain float array as a Matrix without copying, so writes through the reference
// change the node. The array must have the size and layout of a Matrix.
Matrix& AsMatrix(float* m) { return *reinterpret_cast<Matrix*>(m); }

}  // namespace

// Points are row vectors, so the steps apply in the order they are multiplied: origin, scale,
// rotation, position. With origin 8, scale 2, no rotation and position 100, x = 0 goes to -8, then
// -16, then 84, while x = 8 lands on 100 itself. The output must have room for a whole Matrix.
void TrackEvalNode_BuildMatrix(float* out, float px, float py, float sx, float sy, float rotation, float ox, float oy)
{
    Matrix result, step;
    if (ox != 0.0f || oy != 0.0f) Translation(&result, -ox, -oy);
    else Matrix_SetIdentity(&result);
    Scaling(&step, sx, sy);
    Matrix_Multiply(&result, &result, &step);
    Matrix_BuildRotationZ(&step, rotation);
    Matrix_Multiply(&result, &result, &step);
    Translation(&step, px, py);
    Matrix_Multiply(&result, &result, &step);
    std::memcpy(out, &result, sizeof(result));
}

void SequenceElement_WorldMatrix(const CLayerSequenceElement* e, const CSequence* sequence, Matrix* world)
{
    Matrix_SetIdentity(world);
    const float lx = e->layer != nullptr ? e->layer->x : 0.0f, ly = e->layer != nullptr ? e->layer->y : 0.0f;
    // When nothing would move, turn or scale, the identity set above is already the answer and
    // four matrix steps are saved.
    if (sequence->m_originX == 0.0f && sequence->m_originY == 0.0f && e->x == 0.0f && e->y == 0.0f && e->angle == 0.0f &&
        e->xscale == 1.0f && e->yscale == 1.0f && lx == 0.0f && ly == 0.0f)
        return;
    Matrix step;
    Translation(world, -sequence->m_originX, -sequence->m_originY);
    Scaling(&step, e->xscale, e->yscale);
    Matrix_Multiply(world, world, &step);
    Matrix_BuildRotationZ(&step, e->angle);
    Matrix_Multiply(world, world, &step);
    // The layer offset is added last, so the element's scale and angle do not affect it. With
    // origin 16, xscale 2, element x 100 and layer x 10, x = 20 becomes 4, then 8, then 118.
    Translation(&step, lx + e->x, ly + e->y);
    Matrix_Multiply(world, world, &step);
}

// ---------------------------------------------------------------------------------------------
// Evaluation

namespace {

// Bits of m_haveMask. Rotation and colour each cover two bits, and the tests use a non-zero
// result, so either bit is enough.
constexpr uint32_t kHavePosition = 0x4000, kHaveScale = 0x8000, kHaveRotation = 0x80100, kHaveColour = 0x100400;
constexpr uint32_t kHaveImageSpeed = 0x20000, kHaveImageIndex = 0x40000;

// This relies on the value track types lying next to each other in the enum; a type inserted
// between the two ends would be skipped by the evaluation as well.
bool IsValueTrack(int32_t type) { return type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING; }

// Returns the node at the cursor, making it only if the link is empty, then moves the cursor to
// the link after it. Nodes are thus reused from one evaluation to the next by their position in
// the list, not by their track.
TrackEvalNode* TrackEvalNode_Obtain(KXObjectBase* owner, TrackEvalNode**& cursor)
{
    TrackEvalNode* node = *cursor;
    if (node == nullptr) {
        node = new TrackEvalNode();
        if (owner != nullptr && owner->m_kind == SEQ_KIND_EVAL_NODE) node->m_parent = static_cast<TrackEvalNode*>(owner);
        *cursor = node;
        // The link sits in the owner (first node) or in the node before.
        GC_WriteBarrier(owner, node);
        if (node->m_parent != nullptr) GC_WriteBarrier(node, node->m_parent);
    }
    cursor = &node->m_next;
    return node;
}

// The keyframe whose extent holds the head, or -1.
int32_t ActiveIndex(const CKeyFrameStore* store, float head, float length)
{
    return store != nullptr ? store->FindKeyframeIndex(head, length) : -1;
}

void EvaluateGraphicTrack(const CSequence* sequence, const CSequenceInstance* instance, TrackEvalNode* node,
                          CSequenceBaseTrack* track, float head, float previousHead)
{
    const float length = sequence->m_length;
    // Cleared first, so that every early return below leaves -1, meaning no sprite at this head
    // position.
    node->m_value0 = -1;
    const CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t index = ActiveIndex(store, head, length);
    if (index < 0) return;
    const CTrackKeyBase* key = store->m_keyframes[index]->GetFirstChannel();
    if (key == nullptr || key->m_keyClass != SEQ_KEY_GRAPHIC) return;
    const int32_t spriteIndex = static_cast<const CGraphicTrackKey*>(key)->m_spriteIndex;
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return;
    node->m_value0 = spriteIndex;
    // Bits 1 and 2 of m_explicitlySet mark an origin x or y that was set directly; the sprite's
    // own origin is then left out. Bit 4 does the same for the image speed below.
    if ((node->m_explicitlySet & 1) == 0) node->m_originX += static_cast<float>(sprite->xOrigin);
    if ((node->m_explicitlySet & 2) == 0) node->m_originY += static_cast<float>(sprite->yOrigin);
    const CSequence* own = sprite->sequence;
    // Only a sprite with more than one frame and a sequence of its own has events to queue from
    // here on.
    if (own == nullptr || sprite->frameCount <= 1) return;
    // The key is looked up again over the sprite sequence's length, as its frames count it.
    const int32_t ownIndex = store->FindKeyframeIndex(head, own->m_length);
    if (ownIndex < 0) return;
    const float imageSpeed = (node->m_explicitlySet & 4) != 0 ? node->m_imageSpeed : 1.0f;
    Sequence_QueueSpriteTrackEvents(sequence, own, store->m_keyframes[ownIndex]->m_key, store->KeyLength(ownIndex, length),
                                    imageSpeed, instance->m_id, previousHead, head);
}

void EvaluateAudioTrack(const CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                        const Matrix* world, CSequenceBaseTrack* track, float head, float previousHead, float direction)
{
    // Both values stay -1 unless the active key really has a sound playing at the end of this
    // evaluation.
    node->m_value0 = node->m_value1 = -1;
    CKeyFrameStore* store = track->GetKeyframeStore();
    if (store == nullptr) return;
    const float x = world->m[3][0], y = world->m[3][1];
    // The three volumes multiply: an instance at 0.5, a node at 0.8 and a sequence at 1 give 0.4.
    const float gain = instance->m_volume * node->m_gain * sequence->m_volume;
    const float pitch = node->m_pitch;
    int32_t active = ActiveIndex(store, head, sequence->m_length);
    // With no active key, every key takes the stopping branch below, so pausing, finishing or
    // hiding the track silences all its sounds but keeps their emitters.
    if (instance->m_finished != 0 || instance->m_paused != 0 || track->FindTag(TRACK_TAG_INVISIBLE) != nullptr) active = -1;
    // All keys are visited, not just the active one, because the sound of a key the head has just
    // left must be stopped here.
    for (int32_t i = 0; i < store->m_count; ++i) {
        Keyframe* kf = store->m_keyframes[i];
        if (kf == nullptr) continue;
        SequenceStack_Push(kf);
        for (const auto& e : *kf->m_channels) {
            auto* key = static_cast<CAudioTrackKey*>(e.value);
            if (key == nullptr) continue;
            SequenceStack_Push(key);
            SequenceSoundSlot* slot = SequenceInstance_FindSound(instance);
            if (slot != nullptr && i != active) {
                if (slot->sound >= 0) {
                    Audio_StopSound(slot->sound);
                    slot->sound = -1;
                }
            } else if (slot != nullptr) {
                const float sd = static_cast<float>(slot->direction);
                // The sound is stopped if the direction has turned or the head did not advance the
                // way the sound was started, and the next block then starts it anew. When a loop
                // takes the head from 58 back to 2, the product is -56, so the sound restarts at
                // the offset for 2.
                if (slot->sound >= 0 && (sd * direction <= 0.0f || (head - previousHead) * sd <= 0.0f)) {
                    Audio_StopSound(slot->sound);
                    slot->sound = -1;
                }
                if (slot->sound < 0) {
                    slot->direction = Numeric_TruncToInt32(direction);
                    slot->sound = Audio_PlaySound(slot->emitter, key->m_soundIndex, key->m_playbackMode == 0 ? 1 : 0, 1.0);
                    if (slot->sound > 0) {
                        // The offset is how far the head is into the key from the end it entered
                        // by. Forward, key 10 and head 40 give 30 frames. Backward, key 10 with
                        // length 30 and head 34 gives 10 + 30 - 1 - 34 = 5.
                        float offset = slot->direction > 0 ? head - kf->m_key
                                                           : std::fmax(0.0f, kf->m_key + kf->m_length - 1.0f - head);
                        const float rate = sequence->m_playbackSpeed * instance->m_speedScale;
                        // Turns frames into playing time: 30 frames at a rate of 60 give 0.5. A
                        // rate of zero or below leaves the offset as it is, which also avoids
                        // dividing by zero.
                        if (rate > 0.0f) offset /= rate;
                        Audio_SetTrackPos(slot->sound, offset);
                    } else {
                        slot->sound = -1;  // tried again at the next evaluation of the key
                    }
                }
                if (slot->sound >= 0) {
                    // Applied at every evaluation, so a sound already playing follows changes in
                    // volume, pitch and position.
                    Audio_EmitterGain(slot->emitter, gain);
                    Audio_EmitterPitch(slot->emitter, pitch);
                    Audio_EmitterPosition(slot->emitter, x, y, 0.0f);
                    node->m_value0 = slot->emitter;
                    node->m_value1 = slot->sound;
                }
            }
            SequenceStack_Pop();
        }
        SequenceStack_Pop();
    }
}

void EvaluateInstanceTrack(CLayerSequenceElement* element, const CSequence* sequence, CSequenceInstance* instance,
                           TrackEvalNode* node, const Matrix* world, CSequenceBaseTrack* track, float head)
{
    // Stays -4 unless the active key has a living instance, whose id then replaces it.
    node->m_value0 = -4;
    CKeyFrameStore* store = track->GetKeyframeStore();
    if (store == nullptr) return;
    const auto& M = world->m;
    // Angle and scale are recovered from the world matrix so that they include all parent tracks
    // and the element. The sign is turned because angles count counter-clockwise while y points
    // down the screen.
    float angle = static_cast<float>(-std::atan2(static_cast<double>(M[0][1]), static_cast<double>(M[0][0])) * 180.0 / M_PI);
    float sx = std::sqrt(M[0][0] * M[0][0] + M[0][1] * M[0][1]);
    float sy = std::sqrt(M[1][0] * M[1][0] + M[1][1] * M[1][1]);
    const float x = M[3][0], y = M[3][1];
    // A negative determinant means one axis is mirrored, which the row lengths cannot show. If x
    // was flipped, the recovered angle is off by a half turn from the node's rotation: x scale -1
    // at rotation 0 gives -180, corrected to x scale -1 at -360, the same heading as 0. If the
    // angles agree, y was the flipped axis.
    if (M[0][0] * M[1][1] - M[1][0] * M[0][1] < 0.0f) {
        if (std::fabs(angle - node->m_rotation) > 0.0001f) {
            sx = -sx;
            angle -= 180.0f;
        } else {
            sy = -sy;
        }
    }
    const int32_t active = ActiveIndex(store, head, sequence->m_length);
    const uint32_t changed = element != nullptr ? element->changeFlags : 0u;
    const bool layerOffset = element != nullptr && element->layer != nullptr && (element->layer->x != 0.0f || element->layer->y != 0.0f);
    const uint32_t blend = element != nullptr ? static_cast<uint32_t>(element->blend) & 0xFFFFFFu : 0xFFFFFFu;
    const float alpha = element != nullptr ? element->alpha : 1.0f;
    for (int32_t i = 0; i < store->m_count; ++i) {
        Keyframe* kf = store->m_keyframes[i];
        if (kf == nullptr) continue;
        SequenceStack_Push(kf);
        for (const auto& e : *kf->m_channels) {
            if (e.value == nullptr) continue;
            SequenceStack_Push(e.value);
            const SequenceInstanceSlot* slot = SequenceInstance_FindInstance(instance);
            CInstance* driven = slot != nullptr ? Instance_FindById(slot->instanceId) : nullptr;
            if (driven != nullptr) {
                Drive(driven, instance);
                if (i != active) {
                    // The instances of all other keys are hidden, so at most the active key's
                    // instances are shown.
                    driven->m_InstanceFlags &= ~INSTANCE_VISIBLE;
                } else {
                    node->m_value0 = driven->i_id;
                    driven->m_InstanceFlags |= INSTANCE_VISIBLE;
                    // Position, angle, scale and colour are written only when a track, a parent or
                    // the element supplies them. Otherwise the instance keeps the values its own
                    // code has set.
                    if ((node->m_haveMask & kHavePosition) != 0 || (changed & 0x4000u) != 0 || layerOffset) driven->SetPosition(x, y);
                    if ((node->m_haveMask & kHaveRotation) != 0 || (changed & 0x80000u) != 0) driven->SetImageAngle(angle);
                    if ((node->m_haveMask & kHaveScale) != 0 || (changed & 0x8000u) != 0) {
                        driven->SetImageXScale(sx);
                        driven->SetImageYScale(sy);
                    }
                    if ((node->m_haveMask & kHaveColour) != 0 || blend != 0xFFFFFFu || alpha != 1.0f) {
                        uint32_t c = 0;
                        for (int ch = 0; ch < 3; ++ch) {
                            double v = node->m_multiply[ch];
                            if (blend != 0xFFFFFFu) v *= static_cast<double>((blend >> (8 * ch)) & 0xFFu) / 255.0;
                            // The result is truncated and cut to eight bits, not clamped: 0.5
                            // gives 127, while 1.5 gives 382, which wraps to 126. Channel 0 goes
                            // into the lowest byte.
                            c |= (static_cast<uint32_t>(Numeric_TruncWrapInt32(v * 255.0)) & 0xFFu) << (8 * ch);
                        }
                        driven->image_blend = c;
                        driven->UpdateDrawnPlain();
                        driven->image_alpha = node->m_multiply[3] * alpha;
                        driven->UpdateDrawnPlain();
                    }
                    if ((node->m_haveMask & kHaveImageSpeed) != 0) driven->image_speed = node->m_imageSpeed;
                    if ((node->m_haveMask & kHaveImageIndex) != 0) driven->image_index = node->m_imageIndex;
                }
            }
            SequenceStack_Pop();
        }
        SequenceStack_Pop();
    }
}

// The length of a nested sequence's keyframe: its own, or up to the next (or the end).
float NestedKeyLength(const CKeyFrameStore* store, int32_t index, float length)
{
    const Keyframe* kf = store->m_keyframes[index];
    // A stretched keyframe lasts until the next one starts. With stretched keys at 0 and 30 in a
    // sequence of length 100, the first is 30 long and the last 70.
    if (!kf->m_stretch) return kf->m_length;
    if (index + 1 < store->m_count) return store->m_keyframes[index + 1]->m_key - kf->m_key;
    return length - kf->m_key;
}

// Called twice for each track. Phase 0 runs before the node's matrix is built, to add the nested
// sequence's origin to it; phase 1 runs once the world matrix includes the node, and evaluates the
// nested tracks.
void EvaluateSequenceTrack(CLayerSequenceElement* element, const CSequence* sequence, CSequenceInstance* instance,
                           TrackEvalNode* node, TrackEvalNode**& children, Matrix* world, CSequenceBaseTrack* track,
                           float head, float previousHead, int phase, bool force)
{
    if (phase == 1) {
        node->m_value1 = -1;
        node->m_nestedSequence = nullptr;
    }
    CKeyFrameStore* store = track->GetKeyframeStore();
    if (store == nullptr) return;
    int32_t first[2], last[2];
    float d = previousHead > head ? -1.0f : 1.0f;
    // A negative playback speed turns the direction round, because the speed itself is passed on
    // below without its sign.
    if (sequence->m_playbackSpeed < 0.0f) d = -d;
    // Every keyframe in the crossed ranges; the one holding the head is played.
    store->GetKeysInRange(sequence->m_loopMode, std::fabs(sequence->m_playbackSpeed), sequence->m_length, previousHead,
                          head, d, first, last, false);
    for (int r = 0; r < 2; ++r) {
        // There can be two ranges, and a negative first index marks one that is not in use.
        if (first[r] < 0) continue;
        // A range may run from a high index to a low one. Both ends belong to it, so the loop
        // leaves only after handling the last.
        const int32_t step = last[r] >= first[r] ? 1 : -1;
        for (int32_t i = first[r];; i += step) {
            Keyframe* kf = store->m_keyframes[i];
            const auto* key = kf != nullptr ? static_cast<const CSequenceTrackKey*>(kf->GetFirstChannel()) : nullptr;
            CSequence* nested = key != nullptr && key->m_keyClass == SEQ_KEY_SEQUENCE ? g_SequenceManager.GetSequence(key->m_sequenceIndex) : nullptr;
            if (nested != nullptr) {
                SequenceStack_Push(kf);
                SequenceStack_Push(const_cast<CSequenceTrackKey*>(key));
                SequenceStack_Push(nested);
                const float m = NestedKeyLength(store, i, sequence->m_length);
                // The head is compared by whole frames: with a key at 10 and a length of 5, a head
                // of 14.9 is still inside and 15 is not.
                const float whole = std::trunc(head);
                if (kf->m_key <= whole && whole < kf->m_key + m) {
                    if (phase == 0) {
                        if ((node->m_explicitlySet & 1) == 0) node->m_originX += nested->m_originX;
                        if ((node->m_explicitlySet & 2) == 0) node->m_originY += nested->m_originY;
                    } else {
                        node->m_value1 = nested->m_id;
                        node->m_nestedSequence = nested;
                        GC_WriteBarrier(node, nested);
                        const float lastFrame = kf->m_key + m - 1.0f;
                        // Both heads are held within the key's frames before becoming local. For
                        // the key at 10 with length 5, a head of 14.9 becomes 14 and then 4, and a
                        // previous head of 8 becomes 0.
                        float local = std::fmin(std::fmax(head, kf->m_key), lastFrame) - kf->m_key;
                        float localPrevious = std::fmin(std::fmax(previousHead, kf->m_key), lastFrame) - kf->m_key;
                        float rate = 1.0f;
                        if (sequence->m_playbackSpeed != 0.0f) {
                            rate = nested->m_playbackSpeed;
                            // For an outer sequence timed per second, the nested speed is taken
                            // relative to it: 30 inside 60 gives 0.5, so local frame 4 becomes 2.
                            // Other speed types use the nested speed directly as the factor.
                            if (sequence->m_speedType == SEQ_SPEED_PER_SECOND) rate /= sequence->m_playbackSpeed;
                        }
                        local *= rate;
                        localPrevious *= rate;
                        float localDirection = previousHead > head ? -1.0f : 1.0f;
                        bool finished = false, wrapped = false;
                        // Fits the scaled head into the nested sequence by its own loop rules,
                        // possibly turning the local direction. The two flags are required by the
                        // call but are not used here.
                        Sequence_WrapHead(nested, &local, &localDirection, &finished, &wrapped);
                        // The child cursor is passed by reference and moves past the nodes used
                        // here, so the track's own sub-tracks get the nodes after them.
                        SequenceManager_EvaluateTracks(element, nested, instance, children, node, world, track,
                                                       nested->m_firstTrack, local, localPrevious, localDirection, force);
                    }
                }
                SequenceStack_Pop();
                SequenceStack_Pop();
                SequenceStack_Pop();
            }
            if (i == last[r]) break;
        }
    }
}

void Inherit(TrackEvalNode* node, const TrackEvalNode* parent)
{
    // Taken before the masks are merged: these are the values the parent has and the node lacks.
    // They are copied, while values both have are combined. With a parent gain of 0.5, a node
    // without gain gets 0.5 and one with 0.8 gets 0.4.
    const uint32_t fresh = parent->m_haveMask & ~node->m_haveMask;
    // Position, scale and rotation bits are merged although their values are not, since those
    // arrive through the world matrix. This is how an instance track under a moved parent knows
    // that it must write its position.
    node->m_haveMask |= parent->m_haveMask;
    const uint32_t have = node->m_haveMask;
    auto group = [&](uint32_t bits, auto copy, auto combine) {
        if ((have & bits) == 0) return;
        if ((fresh & bits) != 0) copy();
        else combine();
    };
    group(0x100400, [&] { std::memcpy(node->m_multiply, parent->m_multiply, sizeof(node->m_multiply)); },
          [&] { for (int c = 0; c < 4; ++c) node->m_multiply[c] *= parent->m_multiply[c]; });
    group(0x200, [&] { std::memcpy(node->m_add, parent->m_add, sizeof(node->m_add)); },
          [&] { for (int c = 0; c < 4; ++c) node->m_add[c] += parent->m_add[c]; });
    group(0x20, [&] { node->m_gain = parent->m_gain; }, [&] { node->m_gain *= parent->m_gain; });
    group(0x40, [&] { node->m_pitch = parent->m_pitch; }, [&] { node->m_pitch *= parent->m_pitch; });
    group(0x80, [&] { node->m_falloff = parent->m_falloff; }, [&] { node->m_falloff *= parent->m_falloff; });
    group(kHaveImageSpeed, [&] { node->m_imageSpeed = parent->m_imageSpeed; }, [&] { node->m_imageSpeed *= parent->m_imageSpeed; });
    // Image indices add up, as the colour offsets do, while the other groups multiply: 2 from the
    // parent and 3 here give 5.
    group(kHaveImageIndex, [&] { node->m_imageIndex = parent->m_imageIndex; }, [&] { node->m_imageIndex += parent->m_imageIndex; });
}

}  // namespace

// Evaluates a list of sibling tracks and, through recursion, their sub-tracks and nested
// sequences. Nodes are taken in order from the cursor, and both the world matrix and the sequence
// stack are back to their entry state on return.
void SequenceManager_EvaluateTracks(CLayerSequenceElement* element, const CSequence* sequence,
                                    CSequenceInstance* instance, TrackEvalNode**& cursor, KXObjectBase* owner,
                                    Matrix* world, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack,
                                    float head, float previousHead, float direction, bool force)
{
    if (sequence == nullptr || instance == nullptr) return;
    // Nested sequences placed in themselves end somewhere.
    if (SequenceStack_Count() > 512) return;
    TrackEvalNode* parentNode = owner != nullptr && owner->m_kind == SEQ_KIND_EVAL_NODE ? static_cast<TrackEvalNode*>(owner) : nullptr;
    for (CSequenceBaseTrack* track = firstTrack; track != nullptr; track = track->m_next) {
        // Skipped tracks take no node, so disabling one moves the tracks after it up by a node.
        if (IsValueTrack(track->m_type) || track->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        SequenceStack_Push(track);
        TrackEvalNode* node = TrackEvalNode_Obtain(owner, cursor);
        // A reused node may last have served another track, for instance after a different nested
        // sequence became active.
        if (node->m_track != track) {
            node->m_track = track;
            GC_WriteBarrier(node, track);
        }
        const bool changed = force || !(head == node->m_lastHead);
        if (changed) {
            const uint32_t inherit = parentNode != nullptr ? (parentNode->m_creationMask | ~parentNode->m_haveMask) : ~0u;
            SequenceTrack_EvaluateParameters(track, head, sequence->m_length, node, inherit);
            node->m_lastHead = head;
        }
        // One cursor serves both the nested sequence's tracks and the sub-tracks, in that order,
        // under this node.
        TrackEvalNode** children = &node->m_firstChild;
        if (track->m_type == SEQ_TRACK_GRAPHIC) EvaluateGraphicTrack(sequence, instance, node, track, head, previousHead);
        else if (track->m_type == SEQ_TRACK_SEQUENCE)
            EvaluateSequenceTrack(element, sequence, instance, node, children, world, track, head, previousHead, 0, force);
        // The origin can only be final once the graphic or sequence step above has run, which is
        // why the matrix is built here and not straight after the parameters.
        if (changed) {
            TrackEvalNode_BuildMatrix(node->m_matrix, node->m_posX, node->m_posY, node->m_scaleX, node->m_scaleY,
                                      node->m_rotation, node->m_originX, node->m_originY);
            if (parentNode != nullptr) {
                // The parent's matrix starts by subtracting its origin; adding it here cancels
                // that, so the child is placed from the parent's position. With parent origin 16,
                // a child at 0 moves to 16 and the parent brings it back to 0. Bit 1 of the parent
                // track's traits turns this off.
                if (parentTrack == nullptr || (parentTrack->m_traits & 1) == 0) {
                    Matrix shift;
                    Translation(&shift, parentNode->m_originX, parentNode->m_originY);
                    Matrix_Multiply(&AsMatrix(node->m_matrix), &AsMatrix(node->m_matrix), &shift);
                }
                // Done only after the parameters were evaluated anew. Repeating it on values
                // already combined would multiply the parent's gain and colour in again.
                Inherit(node, parentNode);
            }
        }
        // Each track multiplies its own matrix into the shared world matrix, so the old one must
        // be put back before the next sibling.
        const Matrix saved = *world;
        // The node's matrix stands on the left and so applies first, then that of its parents. The
        // audio, sequence and instance steps below read the result.
        Matrix_Multiply(world, &AsMatrix(node->m_matrix), world);
        if (track->m_type == SEQ_TRACK_AUDIO)
            EvaluateAudioTrack(sequence, instance, node, world, track, head, previousHead, direction);
        else if (track->m_type == SEQ_TRACK_SEQUENCE)
            EvaluateSequenceTrack(element, sequence, instance, node, children, world, track, head, previousHead, 1, force);
        else if (track->m_type == SEQ_TRACK_INSTANCE)
            EvaluateInstanceTrack(element, sequence, instance, node, world, track, head);
        // Sub-tracks share the head and sequence of their parent. Passing on whether the parent
        // was evaluated anew makes them inherit its new values even if their own last head is
        // unchanged.
        if (track->m_firstSubTrack != nullptr)
            SequenceManager_EvaluateTracks(element, sequence, instance, children, node, world, track,
                                           track->m_firstSubTrack, head, previousHead, direction, changed);
        *world = saved;
        SequenceStack_Pop();
    }
}

// ---------------------------------------------------------------------------------------------
// Sprite-frames tracks

namespace {

// Reports false, leaving the index as it was, for a null keyframe, one without a channel, or a key
// of another class.
bool FrameOf(const Keyframe* kf, float* index)
{
    const CTrackKeyBase* key = kf != nullptr ? kf->GetFirstChannel() : nullptr;
    if (key == nullptr || key->m_keyClass != SEQ_KEY_SPRITE_FRAMES) return false;
    *index = static_cast<float>(static_cast<const CSpriteFramesTrackKey*>(key)->m_imageIndex);
    return true;
}

}  // namespace

// Gives a fractional frame position for the head, or -1 if no keyframe supplies a frame.
float SequenceSpriteFramesTrack_GetImageIndex(CSequenceBaseTrack* track, float head)
{
    const CKeyFrameStore* store = track != nullptr ? track->GetKeyframeStore() : nullptr;
    if (store == nullptr || store->m_count == 0) return -1.0f;
    Keyframe *current = nullptr, *next = nullptr;
    store->FindKeyframe(head, &current, &next);
    if (current == nullptr) {
        // Before (or between) keys: the next one's frame.
        for (int32_t k = 0; k < store->m_count && next == nullptr; ++k)
            if (store->m_keyframes[k]->m_key > head) next = store->m_keyframes[k];
    }
    float from = 0.0f, to = 0.0f;
    // A current keyframe without a frame index is treated like no current keyframe: the next one's
    // frame is used unblended.
    if (!FrameOf(current, &from)) return FrameOf(next, &to) ? to : -1.0f;
    if (FrameOf(next, &to)) {
        const float span = next->m_key - current->m_key;
        // Blends evenly between the two keys: frame 0 at 0 and frame 4 at 8 give frame 1 for head
        // 2. A span of zero keeps the current frame and avoids the division.
        return span > 0.0f ? from + (to - from) * ((head - current->m_key) / span) : from;
    }
    // With no usable next key, the index rises by one over the length of the current one: frame 3
    // at key 20 with length 5 gives 3.4 for head 22. A length of zero counts as 1.
    const float length = current->m_length != 0.0f ? current->m_length : 1.0f;
    return from + (head - current->m_key) / length;
}
