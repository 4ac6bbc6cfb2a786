// The shared prototypes of the sequence classes and the properties of sequences and tracks.
#include "sequence/SequenceScript.h"

#include <cstring>

#include "jsrt/Calls.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/TextRoutines.h"
#include "sequence/SequenceManager.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "vm/RuntimeError.h"

namespace seqscript {

// Guards accessors of plain properties. An access with an index raises the script error and
// returns false, which makes the accessor macros skip their body.
bool NoIndex(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    VM_Error("trying to index a property which is not an array");
    return false;
}

void SetReal(RValue* result, double v) { Result_Real(result, v); }

void SetObject(RValue* result, KXObjectBase* object)
{
    // A missing object reads as -1 in script instead of as a null reference.
    if (object == nullptr) return SetReal(result, -1);
    // The old value has to be released before pObj is overwritten, or what it held would be lost.
    RValue_Release(result);
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

void SetText(RValue* result, const char* text) { Result_Text(result, text); }

// Turns result into a fresh array and returns its cells for the caller to fill. The old value is
// released first, and the kind is set before the resize so that result is a valid array even when
// that fails.
RValue* NewArray(RValue* result, int32_t length)
{
    RValue_Release(result);
    result->pArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // Null when the storage cannot be had: the result stays an empty array.
    if (!Array_Resize(result->pArray, length)) return nullptr;
    return result->pArray->m_Array;
}

// Serves both ways of reading a list property: without an index the whole list is copied into a
// new array, with one a single item is returned. entryText only chooses between two wordings of
// the range error.
void ReadObjects(RValue* result, KXObjectBase* const* items, int32_t count, int64_t index, bool entryText)
{
    if (index == ARRAY_INDEX_NONE) {
        // The array is built anew on each read, so script that changes its cells changes only that
        // copy; the list itself changes when an array is assigned back to the property.
        RValue* cells = NewArray(result, count);
        for (int32_t i = 0; cells != nullptr && i < count; ++i) {
            RValue* cell = &cells[i];
            cell->pObj = items[i];
            cell->flags = 0;
            cell->kind = VALUE_OBJECT;
            // Tells the collector that the array now refers to this object, since the cell was
            // written directly.
            GC_WriteBarrier(result->pArray, items[i]);
        }
        return;
    }
    // With three items, indices 0 to 2 pass; 3 and negative ones raise the error and leave result
    // as it was.
    if (index < 0 || index >= count) {
        if (entryText) VM_Error("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index), count);
        else VM_Error("trying to access index %d from an array with %d elements", static_cast<int32_t>(index), count);
        return;
    }
    SetObject(result, items[index]);
}

// Temporary block of object pointers, freed when it leaves scope. At least one slot is requested,
// so a count of 0 still gives a real allocation.
ObjectBlock::ObjectBlock(int32_t count)
    : items(static_cast<KXObjectBase**>(QV_ALLOC(sizeof(KXObjectBase*) * static_cast<size_t>(count > 0 ? count : 1), true)))
{
}

ObjectBlock::~ObjectBlock() { QV_FREE(items); }

const RefDynamicArrayOfRValue* ArrayOf(const RValue* value)
{
    // The kind is masked before the comparison because the field can carry further bits beside the
    // type.
    if (value == nullptr || (value->kind & KIND_MASK) != VALUE_ARRAY) return nullptr;
    return value->pArray;
}

// Returns the object only when the value is a non-null object of the wanted kind, so that callers
// can static_cast the result. Everything else, including null, comes back as null.
KXObjectBase* ObjectOfKind(const RValue& element, int32_t kind)
{
    if ((element.kind & KIND_MASK) != VALUE_OBJECT || element.pObj == nullptr || element.pObj->m_kind != kind) return nullptr;
    return element.pObj;
}

}  // namespace seqscript

using namespace seqscript;

namespace {

// ---------------------------------------------------------------------------------------------
// Prototypes

struct ClassInfo {
    // Becomes m_class of the objects that Sequence_SetupScriptClass prepares.
    const char* className;
    // Given to the prototype object itself when it is created.
    const char* prototypeName;
    // Returns the property rows of the class and writes their number to count. One function serves
    // several classes and tells them apart by the scriptClass argument.
    const SequenceScriptProperty* (*properties)(int32_t scriptClass, int32_t* count);
};

// Indexed directly by script class, so the rows must stay in the order of the SEQ_CLASS constants.
// A row inserted in the wrong place would give objects the name and properties of another class.
const ClassInfo kClasses[SEQ_CLASS_COUNT] = {
    {"Sequence", "SequencePrototype", SequenceScript_Properties},
    {"SequenceTrack", "SequenceTrackPrototype", SequenceScript_Properties},
    {"SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", SequenceScript_Properties},
    {"SequenceRealTrack", "SequenceRealTrackPrototype", SequenceScript_Properties},
    {"SequenceColourTrack", "SequenceColourPrototype", SequenceScript_Properties},
    {"SequenceInstance", "SequenceInstancePrototype", SequenceScript_NodeProperties},
    {"SequenceEvalNode", "SequenceEvalNodePrototype", SequenceScript_NodeProperties},
    {"SequenceKeyframe", "SequenceKeyframePrototype", SequenceScript_KeyProperties},
    {"SequenceKeyframeStore", "[[Object]]", SequenceScript_KeyProperties},
    {"SequenceKeyframeData", "SequenceKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", SequenceScript_KeyProperties},
    {"AnimationCurve", "AnimationCurvePrototype", SequenceScript_CurveProperties},
    {"AnimationCurveChannel", "AnimationCurveChannelPrototype", SequenceScript_CurveProperties},
    {"CurvePoint", "CurvePointPrototype", SequenceScript_CurveProperties},
};

// Filled on first request by Sequence_ScriptPrototype; an entry is null until then and again after
// ForgetPrototypes.
KXObjectBase* g_prototypes[SEQ_CLASS_COUNT] = {};
GCObjectContainer* g_rootedIn = nullptr;  // the root container the prototypes are held in

// Their objects are being freed with every other object.
void ForgetPrototypes()
{
    // Clearing the entries makes the next request build new prototypes instead of returning freed
    // ones, and clearing the container makes those be rooted again.
    for (KXObjectBase*& p : g_prototypes) p = nullptr;
    g_rootedIn = nullptr;
}

// Held for the whole run: rooted in the running game's container (made with the game, so a
// prototype made before it is rooted once it exists).
void RootPrototypes()
{
    // Does nothing while no container exists or when the prototypes are already rooted in the
    // current one, so it can be called on each lookup without adding a root twice.
    if (g_rootedIn == g_pGCObjectContainer || g_pGCObjectContainer == nullptr) return;
    for (KXObjectBase* p : g_prototypes)
        if (p != nullptr) GC_AddRoot(p);
    g_rootedIn = g_pGCObjectContainer;
}

}  // namespace

KXObjectBase* Sequence_ScriptPrototype(int32_t scriptClass)
{
    // An unknown class yields null rather than reading outside the table.
    if (scriptClass < 0 || scriptClass >= SEQ_CLASS_COUNT) return nullptr;
    // A reference into the table, so the assignment below stores the new prototype for later
    // calls.
    KXObjectBase*& prototype = g_prototypes[scriptClass];
    if (prototype != nullptr) {
        // A prototype made before the container existed is still unrooted, and a later lookup is
        // the chance to catch up.
        RootPrototypes();
        return prototype;
    }
    static bool registered = false;
    // The forget routine is registered once for the program run, however often the prototypes are
    // rebuilt.
    if (!registered) {
        registered = true;
        GC_RegisterForgetRoutine(ForgetPrototypes);
    }
    const ClassInfo& info = kClasses[scriptClass];
    prototype = JS_NewObject(nullptr, info.prototypeName);
    // If the others are already rooted in this container, only the new prototype is added, because
    // RootPrototypes would return early. Otherwise RootPrototypes handles all that exist, this one
    // included, provided there is a container.
    if (g_rootedIn != nullptr && g_rootedIn == g_pGCObjectContainer) GC_AddRoot(prototype);
    else RootPrototypes();
    // Writable and configurable, so script can replace or remove the default toString.
    prototype->AddObject("toString", JS_CreateNativeFunction(JS_StructToString, 0, false), RVF_WRITABLE | RVF_CONFIGURABLE);
    int32_t count = 0;
    const SequenceScriptProperty* rows = info.properties(scriptClass, &count);
    // The rows live on the prototype, so objects of the class share one set of accessors, which
    // receive the object as self. Rows with a null setter offer no way to write.
    for (int32_t i = 0; i < count; ++i) prototype->AddNativeProperty(rows[i].name, true, rows[i].getter, rows[i].setter, 0);
    return prototype;
}

void Sequence_SetupScriptClass(KXObjectBase* object, int32_t scriptClass)
{
    // scriptClass must be a valid class here: a bad one would give a null prototype, but the class
    // name below is read from the table without a check.
    KXObjectBase* prototype = Sequence_ScriptPrototype(scriptClass);
    object->m_flags |= OBJFLAG_EXTENSIBLE;
    object->m_class = kClasses[scriptClass].className;
    JS_SetDefaultHooks(object);
    object->m_prototype = prototype;
    // The prototype is stored in the object by plain assignment, so the collector has to be told
    // of the new reference.
    GC_WriteBarrier(object, prototype);
}

// ---------------------------------------------------------------------------------------------
// Shared replacements

void SequenceScript_ReplaceKeyframes(CKeyFrameStore* store, const RValue* value)
{
    const RefDynamicArrayOfRValue* a = ArrayOf(value);
    // An empty array is ignored like a value that is no array, so the store keeps its present
    // keys.
    if (a == nullptr || a->m_length <= 0 || a->m_Array == nullptr) return;
    // The whole array is checked before anything is written, so one wrong entry leaves the store
    // untouched.
    for (int32_t i = 0; i < a->m_length; ++i)
        if (ObjectOfKind(a->m_Array[i], SEQ_KIND_KEYFRAME) == nullptr)
            return VM_Error("Invalid value found in keyframe array passed to keyframes property");
    // The store only grows: a shorter array reuses the present block and just lowers the count.
    if (a->m_length > store->m_capacity) {
        const int32_t capacity = static_cast<int32_t>(Support_NextPow2(static_cast<uint32_t>(a->m_length)));
        MemoryManager::ReAllocRef(store->m_keyframes, sizeof(Keyframe*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
        store->m_capacity = capacity;
    }
    store->m_count = a->m_length;
    for (int32_t i = 0; i < a->m_length; ++i) {
        // The pointers are taken over, not the contents, so the store and the script array share
        // the same keyframe objects.
        store->m_keyframes[i] = static_cast<Keyframe*>(a->m_Array[i].pObj);
        GC_WriteBarrier(store, store->m_keyframes[i]);
    }
    // Comes last, when count and keys agree, so that whatever depends on the change sees the
    // complete new list.
    store->MarkChanged();
}

namespace {

void ReadKeyframes(RValue* result, const CKeyFrameStore* store, int64_t index)
{
    // A missing store reads as -1, whereas an existing store without keys reads as an empty array.
    if (store == nullptr) return SetReal(result, -1);
    // The cast treats an array of Keyframe pointers as one of base pointers, which holds only
    // while the KXObjectBase part sits at the very start of a Keyframe.
    ReadObjects(result, reinterpret_cast<KXObjectBase* const*>(store->m_keyframes), store->m_count, index, false);
}

void ReadTracks(RValue* result, CSequenceBaseTrack* head, int64_t index)
{
    // The linked list is walked twice, once to size the block and once to fill it, so that
    // ReadObjects can treat tracks like the array-backed keyframes.
    int32_t count = 0;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->m_next) ++count;
    ObjectBlock block(count);
    int32_t i = 0;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->m_next) block.items[i++] = t;
    ReadObjects(result, block.items, count, index, false);
}

// The track list replaced by the array's tracks: a sequence's list runs from the last element
// to the first (each taken at the head), a track's sub-tracks in array order.
void ReplaceTracks(const RValue* args, KXObjectBase* holder, CSequenceBaseTrack*& head, CSequenceBaseTrack*& tail,
                   CSequenceBaseTrack* parent)
{
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the tracks property");
    const RefDynamicArrayOfRValue* a = ArrayOf(SetValue(args));
    // A value that is not an array leaves the list as it is, without an error.
    if (a == nullptr) return;
    if (a->m_length > 0 && a->m_Array == nullptr) return VM_Error("Invalid array passed to tracks property");
    for (int32_t i = 0; i < a->m_length; ++i) {
        const RValue& e = a->m_Array[i];
        // Null objects are allowed in the array; the second loop leaves them out of the list.
        if ((e.kind & KIND_MASK) == VALUE_OBJECT && e.pObj == nullptr) continue;
        // Checked for all entries before the list is reset, so a rejected array does not leave it
        // half replaced.
        if (ObjectOfKind(e, SEQ_KIND_TRACK) == nullptr) return VM_Error("Entry %d in array passed to tracks property is not a track", i);
    }
    // From here the old list is dropped, and an empty array therefore clears it.
    head = tail = nullptr;
    for (int32_t n = 0; n < a->m_length; ++n) {
        // Tracks are put in at the head, which reverses the order of insertion. For [A, B, C]
        // under a parent track, C goes in first and the list reads A, B, C; for a sequence A goes
        // in first and the list reads C, B, A.
        const int32_t i = parent != nullptr ? a->m_length - 1 - n : n;
        auto* track = static_cast<CSequenceBaseTrack*>(ObjectOfKind(a->m_Array[i], SEQ_KIND_TRACK));
        if (track == nullptr) continue;
        TrackList_AddHead(holder, head, tail, track);
        if (parent != nullptr) {
            track->m_parent = parent;
            // Both the link to the parent and this barrier are needed for sub-tracks; for a
            // sequence there is no parent track to record.
            GC_WriteBarrier(track, parent);
        }
    }
}

// An enumerated property's value in range, or false after the out-of-range line.
bool InRange(const RValue* v, int32_t low, int32_t high, const char* line, int32_t* out)
{
    // The check works on the value converted to an integer, while the message prints it as a real.
    // Both ends are allowed, and a rejected value leaves out unchanged.
    const int32_t n = RValue_ToInt32(v);
    if (n < low || n > high) {
        DebugConsole->Output(line, RValue_ToReal(v));
        return false;
    }
    *out = n;
    return true;
}

// ---- sequences ----

CSequence* AsSequence(CInstance* self) { return SelfAs<CSequence>(self, SEQ_KIND_SEQUENCE); }

// Builds a getter around one statement, which can use s for the sequence and result for the value.
// The body is skipped when self is not a sequence or an index was given.
#define SEQUENCE_GETTER(fn, body)                                                        \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequence* s = AsSequence(self);                                                 \
        if (s != nullptr && NoIndex(GetIndex(argc, args))) body;                         \
    }
// Builds a setter around body, which sees the sequence as s and the new value as v. Body is pasted
// as plain statements, so it may declare locals, as the length setter does. MarkChanged follows,
// so bodies need not call it.
#define SEQUENCE_SETTER(fn, body)                                                        \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequence* s = AsSequence(self);                                                 \
        const RValue* v = SetValue(args);                                                \
        if (s == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;            \
        body;                                                                            \
        s->MarkChanged();                                                                \
    }

// Values are limited where they are written: length and volume stop at 0, so setting -5 stores 0,
// and loopmode and playbackSpeedType go through InRange with 0 to 2 and 0 to 1. The speed may be
// negative, which runs the sequence backwards.
SEQUENCE_GETTER(SeqGetName, SetText(result, s->m_name))
SEQUENCE_SETTER(SeqSetName, s->SetName(Arg_GetString(v, 1, 0)))
SEQUENCE_GETTER(SeqGetLoopMode, SetReal(result, s->m_loopMode))
SEQUENCE_SETTER(SeqSetLoopMode,
                InRange(v, 0, 2, "Trying to set loopmode property of sequence to out-of-bounds value %f\n", &s->m_loopMode))
SEQUENCE_GETTER(SeqGetSpeed, SetReal(result, s->m_playbackSpeed))
SEQUENCE_SETTER(SeqSetSpeed, s->m_playbackSpeed = static_cast<float>(RValue_ToReal(v)))
SEQUENCE_GETTER(SeqGetSpeedType, SetReal(result, s->m_speedType))
SEQUENCE_SETTER(SeqSetSpeedType,
                InRange(v, 0, 1, "Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n", &s->m_speedType))
SEQUENCE_GETTER(SeqGetLength, SetReal(result, s->m_length))
SEQUENCE_SETTER(SeqSetLength, const double d = RValue_ToReal(v); s->m_length = d < 0 ? 0.0f : static_cast<float>(d))
SEQUENCE_GETTER(SeqGetOriginX, SetReal(result, s->m_originX))
SEQUENCE_SETTER(SeqSetOriginX, s->m_originX = static_cast<float>(RValue_ToReal(v)))
SEQUENCE_GETTER(SeqGetOriginY, SetReal(result, s->m_originY))
SEQUENCE_SETTER(SeqSetOriginY, s->m_originY = static_cast<float>(RValue_ToReal(v)))
SEQUENCE_GETTER(SeqGetVolume, SetReal(result, s->m_volume))
SEQUENCE_SETTER(SeqSetVolume, const double d = RValue_ToReal(v); s->m_volume = d > 0 ? static_cast<float>(d) : 0.0f)

template <CKeyFrameStore* CSequence::*Store>
void SeqGetStore(SEQ_PROPERTY_ARGS)
{
    // The store is chosen by a member pointer fixed at compile time, so one body serves both the
    // message and the moment keyframes.
    if (CSequence* s = AsSequence(self)) ReadKeyframes(result, s->*Store, GetIndex(argc, args));
}
// Writes go to the store that already exists: the setter swaps its keys and raises an error when
// the sequence has no store, instead of making one.
template <CKeyFrameStore* CSequence::*Store>
void SeqSetStore(SEQ_PROPERTY_ARGS)
{
    CSequence* s = AsSequence(self);
    if (s == nullptr) return;
    // Only whole arrays can be assigned. To change one key, script reads the array, alters it and
    // assigns it back.
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the keyframes property");
    if (s->*Store == nullptr) return VM_Error("Sequence data is corrupted");
    SequenceScript_ReplaceKeyframes(s->*Store, SetValue(args));
}

void SeqGetTracks(SEQ_PROPERTY_ARGS)
{
    if (CSequence* s = AsSequence(self)) ReadTracks(result, s->m_firstTrack, GetIndex(argc, args));
}
void SeqSetTracks(SEQ_PROPERTY_ARGS)
{
    if (CSequence* s = AsSequence(self)) {
        // Head and tail are passed by reference and rewritten in place; the null parent selects
        // the sequence order of ReplaceTracks.
        ReplaceTracks(args, s, s->m_firstTrack, s->m_lastTrack, nullptr);
        s->MarkChanged();
    }
}

// The names are the ones script uses. Message and moment keyframes share the store templates and
// differ only in the member given.
const SequenceScriptProperty kSequenceProperties[] = {
    {"name", SeqGetName, SeqSetName},
    {"loopmode", SeqGetLoopMode, SeqSetLoopMode},
    {"playbackSpeed", SeqGetSpeed, SeqSetSpeed},
    {"playbackSpeedType", SeqGetSpeedType, SeqSetSpeedType},
    {"length", SeqGetLength, SeqSetLength},
    {"xorigin", SeqGetOriginX, SeqSetOriginX},
    {"yorigin", SeqGetOriginY, SeqSetOriginY},
    {"volume", SeqGetVolume, SeqSetVolume},
    {"messageEventKeyframes", SeqGetStore<&CSequence::m_messageStore>, SeqSetStore<&CSequence::m_messageStore>},
    {"momentKeyframes", SeqGetStore<&CSequence::m_momentStore>, SeqSetStore<&CSequence::m_momentStore>},
    {"tracks", SeqGetTracks, SeqSetTracks},
};

// ---- tracks ----

CSequenceBaseTrack* AsTrack(CInstance* self) { return SelfAs<CSequenceBaseTrack>(self, SEQ_KIND_TRACK); }

// The track a link tag names, or null.
CSequenceBaseTrack* LinkedTrack(CSequenceBaseTrack* t)
{
    // Null both for a track without a tag map and for one whose map has no link tag.
    TrackTag* const* found = t->m_tags != nullptr ? t->m_tags->Find(TRACK_TAG_LINK) : nullptr;
    if (found == nullptr || *found == nullptr) return nullptr;
    TrackTag* link = *found;
    // Looked up by id on first use and kept in the tag. A failed lookup stores null again, so a
    // track that is registered later is still found by the next read.
    if (link->resolved == nullptr) link->resolved = TrackIdMap_Find(link->linkedTrackId);
    return link->resolved;
}

// Track counterpart of SEQUENCE_GETTER, with the track available to body as t.
#define TRACK_GETTER(fn, body)                                                           \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequenceBaseTrack* t = AsTrack(self);                                           \
        if (t != nullptr && NoIndex(GetIndex(argc, args))) body;                         \
    }
// Track counterpart of SEQUENCE_SETTER: body works on t and v, and the track is marked changed
// afterwards.
#define TRACK_SETTER(fn, body)                                                           \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequenceBaseTrack* t = AsTrack(self);                                           \
        const RValue* v = SetValue(args);                                                \
        if (t == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;            \
        body;                                                                            \
        t->MarkChanged();                                                                \
    }

// Visible and enabled are held the other way round, as tags that say invisible or disabled, so a
// track without the tag reads as 1. Setting the name also derives the track's parameter again,
// since the parameter follows from the name. Type, subType and the two link properties have no
// setter.
TRACK_GETTER(TrackGetType, SetReal(result, t->m_type))
TRACK_GETTER(TrackGetName, SetText(result, t->m_name))
TRACK_SETTER(TrackSetName, t->SetName(Arg_GetString(v, 1, 0)); SequenceTrack_ParameterFromName(t))
TRACK_GETTER(TrackGetSubType, SetReal(result, t->m_builtinParameter))
TRACK_GETTER(TrackGetTraits, SetReal(result, t->m_traits))
TRACK_SETTER(TrackSetTraits, t->m_traits = RValue_ToInt32(v))
TRACK_GETTER(TrackGetVisible, SetReal(result, t->FindTag(TRACK_TAG_INVISIBLE) == nullptr ? 1 : 0))
TRACK_SETTER(TrackSetVisible, t->SetVisible(RValue_ToBool(v)))
TRACK_GETTER(TrackGetEnabled, SetReal(result, t->FindTag(TRACK_TAG_DISABLE) == nullptr ? 1 : 0))
TRACK_SETTER(TrackSetEnabled, t->SetEnabled(RValue_ToBool(v)))
TRACK_GETTER(TrackGetLinked, SetReal(result, LinkedTrack(t) != nullptr ? 1 : 0))
TRACK_GETTER(TrackGetLinkedTrack, SetObject(result, LinkedTrack(t)))
TRACK_GETTER(TrackGetInterpolation, SetReal(result, t->m_interpolation))
TRACK_SETTER(TrackSetInterpolation,
             InRange(v, 0, 1, "Trying to set interpolation property of track to out-of-bounds value %f\n", &t->m_interpolation))
TRACK_GETTER(TrackGetMask, SetObject(result, t->m_maskTrack))
TRACK_GETTER(TrackGetSubject, SetObject(result, t->m_subjectTrack))

void TrackGetTracks(SEQ_PROPERTY_ARGS)
{
    // Sub-tracks are listed from the first to the last link, the same order in which
    // TrackSetTracks puts them.
    if (CSequenceBaseTrack* t = AsTrack(self)) ReadTracks(result, t->m_firstSubTrack, GetIndex(argc, args));
}
void TrackSetTracks(SEQ_PROPERTY_ARGS)
{
    if (CSequenceBaseTrack* t = AsTrack(self)) {
        // Passing the track as its own list's parent keeps the array order and sets m_parent on
        // each new sub-track.
        ReplaceTracks(args, t, t->m_firstSubTrack, t->m_lastSubTrack, t);
        t->MarkChanged();
    }
}
void TrackGetKeyframes(SEQ_PROPERTY_ARGS)
{
    // The store is fetched through the track rather than read from a field, and a null one reads
    // as -1.
    if (CSequenceBaseTrack* t = AsTrack(self)) ReadKeyframes(result, t->GetKeyframeStore(), GetIndex(argc, args));
}
void TrackSetKeyframes(SEQ_PROPERTY_ARGS)
{
    CSequenceBaseTrack* t = AsTrack(self);
    if (t == nullptr) return;
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the keyframes property");
    CKeyFrameStore* store = t->GetKeyframeStore();
    // Checked here because SequenceScript_ReplaceKeyframes uses the store without testing it for
    // null.
    if (store == nullptr) return VM_Error("Track data is corrupted");
    SequenceScript_ReplaceKeyframes(store, SetValue(args));
}

// A clip mask's mask or subject: a track of the one type that fits.
template <CSequenceBaseTrack* CSequenceBaseTrack::*Field, int32_t Type>
void TrackSetMaskPart(SEQ_PROPERTY_ARGS)
{
    CSequenceBaseTrack* t = AsTrack(self);
    const RValue* v = SetValue(args);
    if (t == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // Null for values that are no track, so the test below covers wrong kinds and wrong track
    // types together. It also means that null cannot be assigned to clear the part.
    auto* part = static_cast<CSequenceBaseTrack*>(ObjectOfKind(*v, SEQ_KIND_TRACK));
    if (part == nullptr || part->m_type != Type)
        return VM_Error(Type == SEQ_TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                        : "Attempting to set subject track to an invalid value");
    // Field and Type are template arguments, so mask and subject share this body while each
    // accepts only its own track type.
    t->*Field = part;
    GC_WriteBarrier(t, part);
    t->MarkChanged();
}

// The rows common to all track classes, kept in one macro so that the three tables below cannot
// drift apart.
#define TRACK_COMMON_PROPERTIES                                                  \
    {"type", TrackGetType, nullptr}, {"name", TrackGetName, TrackSetName},       \
        {"subType", TrackGetSubType, nullptr}, {"traits", TrackGetTraits, TrackSetTraits}, \
        {"tracks", TrackGetTracks, TrackSetTracks}, {"visible", TrackGetVisible, TrackSetVisible}, \
        {"enabled", TrackGetEnabled, TrackSetEnabled}, {"linked", TrackGetLinked, nullptr}, \
        {"linkedTrack", TrackGetLinkedTrack, nullptr}, {"keyframes", TrackGetKeyframes, TrackSetKeyframes}

// Used for plain tracks and, through the default case of SequenceScript_Properties, for classes
// without a table of their own.
const SequenceScriptProperty kTrackProperties[] = {TRACK_COMMON_PROPERTIES};
// Adds the two parts of a clip mask, each bound to its field and to the one track type it takes.
const SequenceScriptProperty kClipMaskProperties[] = {
    TRACK_COMMON_PROPERTIES,
    {"mask", TrackGetMask, TrackSetMaskPart<&CSequenceBaseTrack::m_maskTrack, SEQ_TRACK_CLIPMASK_MASK>},
    {"subject", TrackGetSubject, TrackSetMaskPart<&CSequenceBaseTrack::m_subjectTrack, SEQ_TRACK_CLIPMASK_SUBJECT>},
};
// Shared by real and colour tracks, the two classes that expose the interpolation setting.
const SequenceScriptProperty kInterpolatedProperties[] = {
    TRACK_COMMON_PROPERTIES,
    {"interpolation", TrackGetInterpolation, TrackSetInterpolation},
};

}  // namespace

const SequenceScriptProperty* SequenceScript_Properties(int32_t scriptClass, int32_t* count)
{
    // Table returns the rows and reports their number through count, which
    // Sequence_ScriptPrototype uses as its loop bound.
    switch (scriptClass) {
    case SEQ_CLASS_SEQUENCE: return Table(kSequenceProperties, count);
    case SEQ_CLASS_CLIPMASK_TRACK: return Table(kClipMaskProperties, count);
    case SEQ_CLASS_REAL_TRACK:
    case SEQ_CLASS_COLOUR_TRACK: return Table(kInterpolatedProperties, count);
    // A class that is not listed gets the common track rows rather than null, so the caller has
    // rows to read in each case.
    default: return Table(kTrackProperties, count);
    }
}
