/*
 * Implements the collected objects that make up a sequence: keys, keyframes, tracks, the sequence
 * itself, its playing instances and their evaluation nodes. A sequence holds a list of tracks, a
 * track may hold a keyframe store and sub-tracks, and a keyframe maps channels to keys. The Mark
 * methods follow these links for the collector, stopping when the base Mark returns false. A
 * global counter stamps changes, so a holder can ask whether something below it changed. Tracks
 * also register themselves by id, which lets a link tag on one track borrow the keyframes of
 * another.
 */
#include "sequence/SequenceObjects.h"

#include <cstring>
#include <strings.h>

#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceScript.h"
#include "value/GC.h"

// Starts at 1, so a caller that holds stamp 0 sees any new object as changed.
int32_t g_SequenceChangeCounter = 1;

SequenceEventQueue g_SequenceMessageQueue;
SequenceEventQueue g_SequenceMomentQueue;
SequenceEventQueue g_SequenceSpriteMessageQueue;

// The caller owns the copy and releases it with QV_FREE. Null gives null, while an empty text
// gives a one-byte copy holding the terminator.
char* Sequence_CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// The common base

CSequenceBaseClass::CSequenceBaseClass(int32_t kind) : KXObjectBase(0, VALUE_UNSET)
{
    Register();
    // The first object gets 1 in both stamps and moves the counter to 2. Its refresh stamp is then
    // behind the counter, so the first HasChangedSince calls Refresh.
    m_refreshStamp = m_changeStamp = g_SequenceChangeCounter;
    ++g_SequenceChangeCounter;
    m_kind = kind;
}

void CSequenceBaseClass::Free(bool keepSmallMap)
{
    // The members are released while the object is still whole. After the delete neither this
    // method nor its caller may touch the object.
    KXObjectBase_ReleaseMembers(this, keepSmallMap, nullptr);
    delete this;
}

void CSequenceBaseClass::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase_ReleaseMembers(this, keepSmallMap, visitor);
    delete this;
}

bool CSequenceBaseClass::HasChangedSince(int32_t stamp)
{
    // Refresh runs at most once per counter value, so repeated questions between two changes cost
    // a comparison. It has to come before the test below, because it may raise m_changeStamp from
    // the objects underneath.
    if (m_refreshStamp < g_SequenceChangeCounter) {
        Refresh();
        m_refreshStamp = g_SequenceChangeCounter;
    }
    return stamp < m_changeStamp;
}

void CSequenceBaseClass::MarkChanged()
{
    // The old counter value becomes the stamp and the counter moves past it. At counter 12 the
    // object gets stamp 12 and the counter becomes 13: HasChangedSince(11) is then true and
    // HasChangedSince(12) false. The step also makes holders refresh when next asked.
    m_changeStamp = g_SequenceChangeCounter;
    ++g_SequenceChangeCounter;
}

void CSequenceBaseClass::MarkRef(KXObjectBase* object)
{
    if (object != nullptr) GC_MarkObject(object, false);
}

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

// The script class of each track type.
int32_t TrackScriptClass(int32_t type)
{
    switch (type) {
    case SEQ_TRACK_REAL: return SEQ_CLASS_REAL_TRACK;
    case SEQ_TRACK_COLOUR: return SEQ_CLASS_COLOUR_TRACK;
    case SEQ_TRACK_CLIPMASK: return SEQ_CLASS_CLIPMASK_TRACK;
    // Types without a script class of their own share the plain track class.
    default: return SEQ_CLASS_TRACK;
    }
}

}  // namespace

CTrackKeyBase::CTrackKeyBase(int32_t keyClass) : CSequenceBaseClass(SEQ_KIND_KEY), m_keyClass(keyClass)
{
    // The class number kept in m_keyClass is also what CollectFromKeys tests before it casts a key
    // to its derived type.
    Sequence_SetupScriptClass(this, SequenceScript_KeyClass(keyClass));
}

bool CRealTrackKey::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    // A key can refer to a curve by table index or by direct pointer, and both are marked. An
    // index with no curve gives null, which MarkRef skips.
    MarkRef(g_AnimCurveManager.GetCurve(m_curveIndex));
    MarkRef(m_curve);
    return true;
}

bool CColorTrackKey::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    MarkRef(g_AnimCurveManager.GetCurve(m_curveIndex));
    MarkRef(m_curve);
    return true;
}

CStringTrackKey::~CStringTrackKey() { QV_FREE(m_value); }

bool CSequenceTrackKey::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    // The sequence is held by slot number, so it is reached through the table. Once its slot is
    // cleared, this key no longer marks it.
    MarkRef(g_SequenceManager.GetSequence(m_sequenceIndex));
    return true;
}

CMessageEventKey::~CMessageEventKey()
{
    // The key owns the texts as well as the array, so the texts go first, while the array can
    // still be read.
    for (int32_t i = 0; i < m_messageCount; ++i) QV_FREE(m_messages[i]);
    QV_FREE(m_messages);
}

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(SEQ_KEY_MOMENT) { AddReal("event", -1.0, 0); }

CMomentEventKey::~CMomentEventKey() { QV_FREE(m_functionName); }

// Returns null for a number that has no key type, so the caller must test the result.
CTrackKeyBase* TrackKey_New(int32_t keyClass)
{
    switch (keyClass) {
    case SEQ_KEY_GRAPHIC: return new CGraphicTrackKey();
    case SEQ_KEY_AUDIO: return new CAudioTrackKey();
    case SEQ_KEY_REAL: return new CRealTrackKey();
    case SEQ_KEY_COLOUR: return new CColorTrackKey();
    case SEQ_KEY_BOOL: return new CBoolTrackKey();
    case SEQ_KEY_STRING: return new CStringTrackKey();
    case SEQ_KEY_SEQUENCE: return new CSequenceTrackKey();
    case SEQ_KEY_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
    case SEQ_KEY_INSTANCE: return new CInstanceTrackKey();
    case SEQ_KEY_MESSAGE: return new CMessageEventKey();
    case SEQ_KEY_MOMENT: return new CMomentEventKey();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Keyframes

Keyframe::Keyframe() : CSequenceBaseClass(SEQ_KIND_KEYFRAME), m_channels(new KeyChannelMap(1)) { Sequence_SetupScriptClass(this, SEQ_CLASS_KEYFRAME); }

// Deletes the map alone. The keys in it are collected objects, kept alive by Mark.
Keyframe::~Keyframe() { delete m_channels; }

bool Keyframe::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (const auto& entry : *m_channels) MarkRef(entry.value);
    return true;
}

void Keyframe::Refresh()
{
    // The stamp on entry is kept because the loop raises m_changeStamp. With entry 5 and keys
    // stamped 9 and 7, the first key raises the stamp to 9 and the second leaves it there, so the
    // result is the highest stamp whatever the order.
    const int32_t entry = m_changeStamp;
    for (const auto& e : *m_channels) {
        CTrackKeyBase* key = e.value;
        if (key != nullptr && key->HasChangedSince(entry) && key->m_changeStamp > m_changeStamp)
            m_changeStamp = key->m_changeStamp;
    }
}

CTrackKeyBase* Keyframe::GetFirstChannel() const
{
    // First means first in the map's iteration order, which need not be the lowest channel number.
    // An empty map gives null.
    for (const auto& entry : *m_channels) return entry.value;
    return nullptr;
}

// The keyframe takes ownership of the map. It must not be null or the map already held: the old
// one is deleted first, and the other methods use m_channels without a test.
void Keyframe::TakeChannels(KeyChannelMap* map)
{
    delete m_channels;
    m_channels = map;
    // The collector is told of each key, since the keyframe now refers to objects it did not hold
    // before.
    for (const auto& entry : *m_channels) GC_WriteBarrier(this, entry.value);
}

// ---------------------------------------------------------------------------------------------
// Tracks

int32_t SequenceTrack_KeyClass(int32_t type)
{
    // The track type is returned as the key class, so the two sets of numbers must agree for these
    // types. The result 0 means that the track has no keyframes of its own, as with groups and
    // clip masks.
    switch (type) {
    case SEQ_TRACK_GRAPHIC:
    case SEQ_TRACK_AUDIO:
    case SEQ_TRACK_REAL:
    case SEQ_TRACK_COLOUR:
    case SEQ_TRACK_BOOL:
    case SEQ_TRACK_STRING:
    case SEQ_TRACK_SEQUENCE:
    case SEQ_TRACK_SPRITE_FRAMES:
    case SEQ_TRACK_INSTANCE: return type;
    default: return 0;
    }
}

CSequenceBaseTrack::CSequenceBaseTrack(int32_t type)
    : CSequenceBaseClass(SEQ_KIND_TRACK), m_trackId(TrackId_Next()), m_type(type)
{
    Sequence_SetupScriptClass(this, TrackScriptClass(type));
    // The id was drawn in the initializer list, so it is valid here. From this call on, link tags
    // can resolve to this track.
    TrackIdMap_Add(this);
    const int32_t keyClass = SequenceTrack_KeyClass(type);
    if (keyClass != 0) {
        m_store = new CKeyFrameStore(keyClass);
        GC_WriteBarrier(this, m_store);
    }
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    // Frees what the track owns outright: names, tags and the array of curve pointers. The curves
    // themselves are collected objects and are not deleted here.
    SequenceTrack_FreeRows(this);
    QV_FREE(m_name);
    QV_FREE(m_ownedCurves);
    if (m_tags != nullptr) {
        for (const auto& entry : *m_tags) delete entry.value;
        delete m_tags;
    }
}

void CSequenceBaseTrack::DetachFromTables()
{
    // Clearing the table slots also unroots the curves, which leaves them to live as long as
    // something marks them. The pointers stay in m_ownedCurves.
    for (int32_t i = 0; i < m_ownedCurveCount; ++i) {
        CAnimCurve* curve = m_ownedCurves[i];
        if (curve == nullptr) continue;
        g_AnimCurveManager.RemoveCurve(curve);
    }
    TrackIdMap_Remove(m_trackId);
}

void CSequenceBaseTrack::ClearWeakRefs()
{
    // The track leaves the tables before the base class does its part, so lookups by id stop
    // finding it.
    DetachFromTables();
    KXObjectBase::ClearWeakRefs();
}

bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (int32_t i = 0; i < m_ownedCurveCount; ++i) MarkRef(m_ownedCurves[i]);
    MarkRef(m_parent);
    // Sub-tracks are reached from their parent and later siblings from m_next, so marking one
    // track also keeps the rest of its list after it.
    for (CSequenceBaseTrack* t = m_firstSubTrack; t != nullptr; t = t->m_next) MarkRef(t);
    for (CSequenceBaseTrack* t = m_next; t != nullptr; t = t->m_next) MarkRef(t);
    // With a link tag this is another track's store, so the track's own store is marked separately
    // below. The call also fills in link->resolved, which the next test reads.
    MarkRef(GetKeyframeStore());
    MarkRef(m_store);
    if (const TrackTag* link = FindTag(TRACK_TAG_LINK)) {
        MarkRef(link->resolved);
    } else if (m_type == SEQ_TRACK_CLIPMASK) {
        MarkRef(m_maskTrack);
        MarkRef(m_subjectTrack);
    }
    return true;
}

CKeyFrameStore* CSequenceBaseTrack::GetKeyframeStore()
{
    // A chain of links is followed at most as far as there are tracks, so a circle ends.
    CSequenceBaseTrack* track = this;
    // If A links to B, B to C, and C has no link, the result is the store of C. A link that cannot
    // be resolved, or that points at its own track, ends the walk at the track reached so far. The
    // result is null when that track has no store.
    for (int32_t guard = 0; guard < 4096; ++guard) {
        TrackTag* const* found = track->m_tags != nullptr ? track->m_tags->Find(TRACK_TAG_LINK) : nullptr;
        TrackTag* link = found != nullptr ? *found : nullptr;
        if (link == nullptr) return track->m_store;
        // The target is looked up by id once and then kept in the tag. A failed lookup stays null
        // and is tried again on the next call.
        if (link->resolved == nullptr) link->resolved = TrackIdMap_Find(link->linkedTrackId);
        if (link->resolved == nullptr || link->resolved == track) return track->m_store;
        track = link->resolved;
    }
    // Reached after 4096 steps, as in a circle of links. For A and B linked to each other,
    // starting at A, the even number of steps ends at A again.
    return track->m_store;
}

void CSequenceBaseTrack::AddTag(TrackTag* tag)
{
    // The track takes ownership of the tag. There is one tag per type: an existing one is deleted
    // and its map entry overwritten, so the tag passed in must not be the one already stored.
    if (m_tags == nullptr) m_tags = new TrackTagMap(8);
    if (TrackTag** old = m_tags->Find(tag->type)) {
        delete *old;
        *old = tag;
        return;
    }
    m_tags->Insert(tag->type, tag);
}

const TrackTag* CSequenceBaseTrack::FindTag(int32_t type) const
{
    if (m_tags == nullptr) return nullptr;
    TrackTag* const* found = m_tags->Find(type);
    return found != nullptr ? *found : nullptr;
}

void CSequenceBaseTrack::SetTagState(int32_t type, bool present)
{
    // Past this line the tag is known to exist if it is to be removed and to be missing if it is
    // to be added. That is why the removal below uses the found pointer without a test.
    if ((FindTag(type) != nullptr) == present) return;
    if (m_tags == nullptr) m_tags = new TrackTagMap(8);
    if (!present) {
        TrackTag* const* found = m_tags->Find(type);
        delete *found;
        m_tags->Delete(type);
        return;
    }
    // The new tag carries its type and otherwise the defaults of TrackTag.
    auto* tag = new TrackTag;
    tag->type = type;
    m_tags->Insert(type, tag);
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve)
{
    // The capacity goes 0, 1, 2, 4, 8, so adding many curves causes few reallocations. Duplicates
    // are not looked for.
    if (m_ownedCurveCount == m_ownedCurveCapacity) {
        m_ownedCurveCapacity = m_ownedCurveCapacity == 0 ? 1 : m_ownedCurveCapacity * 2;
        MemoryManager::ReAllocRef(m_ownedCurves, sizeof(CAnimCurve*) * static_cast<size_t>(m_ownedCurveCapacity),
                                  __FILE__, __LINE__);
    }
    m_ownedCurves[m_ownedCurveCount++] = curve;
    GC_WriteBarrier(this, curve);
}

void CSequenceBaseTrack::AddSubTrack(CSequenceBaseTrack* track)
{
    // The parent link is set here because TrackList_AddHead also serves top-level tracks, which
    // have a sequence as holder.
    track->m_parent = this;
    GC_WriteBarrier(track, this);
    TrackList_AddHead(this, m_firstSubTrack, m_lastSubTrack, track);
}

void CSequenceBaseTrack::SetName(const char* name)
{
    // The old text is freed before the copy is made, so the argument must not point into the
    // track's current name.
    QV_FREE(m_name);
    m_name = Sequence_CopyText(name);
}

void TrackList_AddHead(KXObjectBase* holder, CSequenceBaseTrack*& head, CSequenceBaseTrack*& tail,
                       CSequenceBaseTrack* track)
{
    // Tracks go in at the front: adding A, B and C gives the order C, B, A with the tail still at
    // A. The track must not be in another list, as its links are overwritten.
    track->m_previous = nullptr;
    if (head == nullptr) {
        head = tail = track;
        track->m_next = nullptr;
    } else {
        track->m_next = head;
        head->m_previous = track;
        // Both neighbours gain a reference, so the barrier is raised in both directions, and below
        // for the holder.
        GC_WriteBarrier(track, head);
        GC_WriteBarrier(head, track);
        head = track;
    }
    GC_WriteBarrier(holder, track);
}

namespace {

struct ParameterName {
    const char* name;
    int32_t id;
};
// No entry uses id 0, because the lookup returns 0 for an unknown name.
constexpr ParameterName kParameterNames[] = {
    {"gain", 5},           {"pitch", 6},         {"falloff", 7},      {"rotation", 8},        {"blend_add", 9},
    {"blend_multiply", 10}, {"mask", 12},        {"subject", 13},     {"position", 14},       {"scale", 15},
    {"origin", 16},        {"image_speed", 17},  {"image_index", 18}, {"image_angle", 19},    {"image_blend", 20},
};

struct TypeName {
    const char* name;
    int32_t type;
};
// In the order the reader tries them.
constexpr TypeName kTypeNames[] = {
    {"RealTrack", SEQ_TRACK_REAL},
    {"GraphicTrack", SEQ_TRACK_GRAPHIC},
    {"InstanceTrack", SEQ_TRACK_INSTANCE},
    {"ColourTrack", SEQ_TRACK_COLOUR},
    {"SpriteFramesTrack", SEQ_TRACK_SPRITE_FRAMES},
    {"SequenceTrack", SEQ_TRACK_SEQUENCE},
    {"AudioTrack", SEQ_TRACK_AUDIO},
    {"GroupTrack", SEQ_TRACK_GROUP},
    {"ClipMaskTrack", SEQ_TRACK_CLIPMASK},
    {"ClipMask_Mask", SEQ_TRACK_CLIPMASK_MASK},
    {"ClipMask_Subject", SEQ_TRACK_CLIPMASK_SUBJECT},
    {"StringTrack", SEQ_TRACK_STRING},
    {"BoolTrack", SEQ_TRACK_BOOL},
};

}  // namespace

int32_t SequenceTrack_ParameterFromName(const char* name)
{
    if (name == nullptr) return 0;
    // Case is ignored, so "Gain" and "gain" both give 5.
    for (const ParameterName& p : kParameterNames)
        if (strcasecmp(p.name, name) == 0) return p.id;
    return 0;
}

void SequenceTrack_ParameterFromName(CSequenceBaseTrack* track)
{
    // SetName does not update m_builtinParameter, so this has to run after the name is set. A
    // track without a name gets 0.
    track->m_builtinParameter = SequenceTrack_ParameterFromName(track->m_name);
}

int32_t SequenceTrack_TypeFromName(const char* storedName)
{
    // Two leading characters are never compared.
    if (storedName == nullptr || storedName[0] == '\0' || storedName[1] == '\0') return 0;
    // For "xxRealTrack" the comparison starts at "RealTrack" and gives SEQ_TRACK_REAL. The test
    // above keeps the offset of 2 inside the text, and unlike parameter names the case must match.
    for (const TypeName& t : kTypeNames)
        if (std::strcmp(storedName + 2, t.name) == 0) return t.type;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sequences

CSequence::CSequence()
    : CSequenceBaseClass(SEQ_KIND_SEQUENCE), m_messageStore(new CKeyFrameStore(SEQ_KEY_MESSAGE)),
      m_momentStore(new CKeyFrameStore(SEQ_KEY_MOMENT))
{
    Sequence_SetupScriptClass(this, SEQ_CLASS_SEQUENCE);
    // The event members exist from the start with the real value -1, so reading one before a
    // script sets it finds a number.
    RValue none;
    RValue_InitReal(&none, -1);
    for (const char* member : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin", "event_step_end",
                               "event_async_system", "event_broadcast_message"})
        AddRValue(member, &none, 0);
    // The stores were created in the initializer list, before the object was set up, so the
    // collector is told of them here.
    GC_WriteBarrier(this, m_messageStore);
    GC_WriteBarrier(this, m_momentStore);
}

CSequence::~CSequence() { QV_FREE(m_name); }

bool CSequence::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    MarkRef(m_messageStore);
    MarkRef(m_momentStore);
    // Walks the top-level tracks. Sub-tracks are reached through the Mark of their own parent.
    for (CSequenceBaseTrack* t = m_firstTrack; t != nullptr; t = t->m_next) MarkRef(t);
    return true;
}

void CSequence::AddTrack(CSequenceBaseTrack* track) { TrackList_AddHead(this, m_firstTrack, m_lastTrack, track); }

void CSequence::SetName(const char* name)
{
    QV_FREE(m_name);
    m_name = Sequence_CopyText(name);
}

namespace {

// Gathers distinct object indexes in the order they are met. It has no destructor, so GetObjects
// frees seen and hands items to its caller.
struct ObjectList {
    int32_t* items = nullptr;
    int32_t count = 0;
    // Sequences already walked: a sequence nested in itself ends the walk there.
    const CSequence** seen = nullptr;
    int32_t seenCount = 0;

    void AddObject(int32_t object)
    {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] == object) return;
        MemoryManager::ReAllocRef(items, sizeof(int32_t) * static_cast<size_t>(count + 1), __FILE__, __LINE__);
        items[count++] = object;
    }
    // Returns true the first time a sequence is met and false after that. If A nests B and B nests
    // A, the second visit to A is refused and the recursion ends.
    bool Enter(const CSequence* sequence)
    {
        for (int32_t i = 0; i < seenCount; ++i)
            if (seen[i] == sequence) return false;
        MemoryManager::ReAllocRef(seen, sizeof(CSequence*) * static_cast<size_t>(seenCount + 1), __FILE__, __LINE__);
        seen[seenCount++] = sequence;
        return true;
    }
};

// Declared ahead because it and CollectFromKeys call each other.
void CollectObjects(const CSequenceBaseTrack* track, ObjectList& list);

// With nested false the instance keys give their object indexes. With nested true the sequence
// keys lead into the sequences they name, whose tracks are then walked into the same list.
void CollectFromKeys(const CKeyFrameStore* store, ObjectList& list, bool nested)
{
    if (store == nullptr) return;
    for (int32_t i = 0; i < store->m_count; ++i) {
        const Keyframe* keyframe = store->m_keyframes[i];
        if (keyframe == nullptr) continue;
        for (const auto& entry : *keyframe->m_channels) {
            const CTrackKeyBase* key = entry.value;
            if (key == nullptr) continue;
            if (!nested && key->m_keyClass == SEQ_KEY_INSTANCE) {
                const int32_t object = static_cast<const CInstanceTrackKey*>(key)->m_objectIndex;
                // An index of -1 is left out of the list.
                if (object != -1) list.AddObject(object);
            } else if (nested && key->m_keyClass == SEQ_KEY_SEQUENCE) {
                const CSequence* inner =
                    g_SequenceManager.GetSequence(static_cast<const CSequenceTrackKey*>(key)->m_sequenceIndex);
                // A slot without a sequence gives null and is skipped. Enter has to succeed before
                // the recursion, or a circle of sequences would not end.
                if (inner != nullptr && list.Enter(inner)) CollectObjects(inner->m_firstTrack, list);
            }
        }
    }
}

void CollectObjects(const CSequenceBaseTrack* track, ObjectList& list)
{
    // Siblings are handled by the loop and sub-tracks by recursion, so the depth follows the
    // nesting and not the length of a list.
    for (; track != nullptr; track = track->m_next) {
        if (track->m_type == SEQ_TRACK_INSTANCE) CollectFromKeys(track->m_store, list, false);
        if (track->m_type == SEQ_TRACK_CLIPMASK) {
            CollectObjects(track->m_maskTrack, list);
            CollectObjects(track->m_subjectTrack, list);
        }
        if (track->m_type == SEQ_TRACK_SEQUENCE) CollectFromKeys(track->m_store, list, true);
        CollectObjects(track->m_firstSubTrack, list);
    }
}

}  // namespace

// The caller owns the returned array and frees it with QV_FREE. When no object is found, the array
// is null and the count 0.
void CSequence::GetObjects(int32_t** list, int32_t* count) const
{
    ObjectList objects;
    // Entering the sequence itself first keeps a nested key that names it from walking it again.
    objects.Enter(this);
    CollectObjects(m_firstTrack, objects);
    QV_FREE(objects.seen);
    *list = objects.items;
    *count = objects.count;
}

// ---------------------------------------------------------------------------------------------
// Sequence instances and evaluation nodes

SequenceInstanceTrackHooks g_SequenceInstanceTrackHooks{SequenceInstance_PrepareInstanceTracks};

namespace {

// The lambda reports the hook as replaced once its pointer differs from the default routine.
const HookTable kSequenceInstanceTrackHooks(
    "SequenceInstanceTrackHooks",
    {HookSlot{"prepareInstanceTracks",
              [] { return g_SequenceInstanceTrackHooks.prepareInstanceTracks != SequenceInstance_PrepareInstanceTracks; },
              "a test seam: the playing side's own routine by default"}});

}  // namespace


CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(SEQ_KIND_INSTANCE) { Sequence_SetupScriptClass(this, SEQ_CLASS_INSTANCE); }

bool CSequenceInstance::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    // The instance holds its sequence by slot number, so the table is asked again at each marking.
    // Marking the first node leads to the others through the node's own links.
    MarkRef(g_SequenceManager.GetSequence(m_sequenceIndex));
    MarkRef(m_firstNode);
    return true;
}

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(SEQ_KIND_EVAL_NODE) { Sequence_SetupScriptClass(this, SEQ_CLASS_EVAL_NODE); }

bool TrackEvalNode::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    MarkRef(m_track);
    // The nested sequence is followed just for sequence tracks, so the track is tested for null
    // before its type is read.
    if (m_track != nullptr && m_track->m_type == SEQ_TRACK_SEQUENCE) MarkRef(m_nestedSequence);
    MarkRef(m_next);
    MarkRef(m_parent);
    MarkRef(m_firstChild);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pending events

void SequenceEventQueue::Append(Keyframe* keyframe, intptr_t value)
{
    // The buffer doubles when full, so the third event grows it from 2 to 4. Earlier pairs may
    // move then, so pointers into items do not last past an Append.
    if (count == capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        MemoryManager::ReAllocRef(items, sizeof(SequenceEventPair) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    }
    items[count++] = SequenceEventPair{keyframe, value};
}

void SequenceEventQueue::Free()
{
    QV_FREE(items);
    // The capacity is cleared along with the pointer, so a later Append allocates afresh instead
    // of writing through null.
    items = nullptr;
    count = capacity = 0;
}

// The value beside the keyframe is an element id here but an instance pointer in the moment queue,
// so a reader must know which queue a pair came from.
void Sequence_QueueMessage(Keyframe* keyframe, int32_t elementId) { g_SequenceMessageQueue.Append(keyframe, elementId); }

void Sequence_QueueMoment(Keyframe* keyframe, CSequenceInstance* instance)
{
    // The pointer travels as an intptr_t, which is wide enough to be cast back to the instance.
    g_SequenceMomentQueue.Append(keyframe, reinterpret_cast<intptr_t>(instance));
}
