// The sequence and animation-curve built-ins of the resource group: sequences and curves made,
// read, changed and destroyed, their tracks and keyframes listed and read into maps, new tracks,
// keyframes and payloads, and channel evaluation.
#include <cstdio>
#include <cstring>

#include "builtins/Builtins.h"
#include "builtins/BuiltinSupport.h"
#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "data/DsServices.h"
#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceObjects.h"
#include "value/Array.h"
#include "vm/RuntimeError.h"

namespace {

// "name() - text", the form every message of the group takes.
void Fail(const char* name, const char* text) { VM_Error("%s() - %s", name, text); }

// Reports through Fail itself, so a caller only has to return on false. Callers that want their
// default left in place store it before the check, because nothing here touches the result.
bool CountIs(const char* name, int32_t argc, int32_t wanted, const char* text = "wrong number of arguments")
{
    if (argc == wanted) return true;
    Fail(name, text);
    return false;
}

// Gives null both for a value that is not an object and for an object value whose pointer is null,
// so one null test in the caller covers both. The object's own kind is not looked at; callers must
// compare m_kind before they cast.
KXObjectBase* ObjectOf(const RValue* v)
{
    return (v->kind & KIND_MASK) == VALUE_OBJECT ? v->pObj : nullptr;
}

void Result_Object(RValue* result, KXObjectBase* object)
{
    // The old value has to be let go before its fields are overwritten. Many callers have already
    // stored a default such as -1 here, which this replaces.
    RValue_Release(result);
    if (object == nullptr) {
        // A null object becomes the real -1, the same answer the group gives for a failed lookup,
        // so a script never receives an object value with a null pointer from here.
        RValue_InitReal(result, -1);
        return;
    }
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// Accepts either the curve object or its numeric id; any other kind of value gives null. The
// m_kind test must come before the static_cast, since it is the only proof that the object is a
// curve. An object is not checked against the manager, so a curve already removed from it still
// resolves here; callers that care also ask HasCurve.
CAnimCurve* Curve_FromValue(const RValue* v)
{
    if ((v->kind & KIND_MASK) == VALUE_OBJECT) {
        KXObjectBase* o = v->pObj;
        return o != nullptr && o->m_kind == SEQ_KIND_CURVE ? static_cast<CAnimCurve*>(o) : nullptr;
    }
    if (!Value_IsNumberKind(v)) return nullptr;
    return g_AnimCurveManager.GetCurve(RValue_ToInt32(v));
}

// Same two routes as Curve_FromValue, but a number is looked up in the track id map, the
// counterpart of the m_trackId values that FillTrackIds hands to scripts.
CSequenceBaseTrack* Track_FromValue(const RValue* v)
{
    if ((v->kind & KIND_MASK) == VALUE_OBJECT) {
        KXObjectBase* o = v->pObj;
        return o != nullptr && o->m_kind == SEQ_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(o) : nullptr;
    }
    if (!Value_IsNumberKind(v)) return nullptr;
    return TrackIdMap_Find(RValue_ToInt32(v));
}

// Lets a built-in read an argument that was not passed: with argc 0, asking for index 0 gives an
// undefined value instead of reading past args. Every such call returns the same static value, so
// use it for reading only and do not keep the pointer.
const RValue* Arg(RValue* args, int32_t argc, int32_t i)
{
    static RValue undefined{};
    if (i < argc) return &args[i];
    // Reset on each use, so whatever an earlier caller may have left in the shared value cannot
    // leak into this one.
    RValue_InitUndefined(&undefined);
    return &undefined;
}

// ---- sequences ----

void F_SequenceCreate(BUILTIN_ARGS)
{
    CSequence* sequence = g_SequenceManager.NewSequence();
    if (sequence == nullptr) return Fail("sequence_create", "could not create new sequence");
    Result_Object(result, sequence);
}

void F_SequenceDestroy(BUILTIN_ARGS)
{
    // Stored first so that every early return below leaves -1. A successful delete leaves it too,
    // so the result does not tell success from failure.
    Result_Real(result, -1);
    if (argc != 1) return Fail("sequence_destroy", "requires a sequence ID or object");
    CSequence* sequence = Sequence_FromValue(&args[0]);
    // Resolving the value is not enough: the sequence must also still be held by the manager
    // before it may be deleted.
    if (sequence == nullptr || !g_SequenceManager.HasSequence(sequence)) return Fail("sequence_destroy", "specified sequence not valid");
    if (sequence->m_fromDataFile) return Fail("sequence_destroy", "can't delete a sequence created in the IDE");
    g_SequenceManager.DeleteSequence(sequence);
}

// An object counts as existing only if it is a sequence and the manager still holds it; a number
// only if the manager finds it. A null object, an object of another kind or a value of another
// type gives 0 without an error.
void F_SequenceExists(BUILTIN_ARGS)
{
    if (argc != 1) VM_Error("sequence_exists() - requires a sequence ID or struct");
    const RValue* v = Arg(args, argc, 0);
    bool exists = false;
    if ((v->kind & KIND_MASK) == VALUE_OBJECT) {
        const KXObjectBase* o = v->pObj;
        exists = o != nullptr && o->m_kind == SEQ_KIND_SEQUENCE && g_SequenceManager.HasSequence(o);
    } else if (Value_IsNumberKind(v)) {
        exists = g_SequenceManager.GetSequence(RValue_ToInt32(v)) != nullptr;
    }
    Result_Real(result, exists ? 1 : 0);
}

void F_SequenceGet(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) VM_Error("sequence_get() - requires a sequence ID");
    CSequence* sequence = Sequence_FromValue(Arg(args, argc, 0));
    if (sequence == nullptr) return Fail("sequence_get", "specified sequence not valid");
    Result_Object(result, sequence);
}

// One body for three getters, with the field picked at compile time: 0 is the length, 1 the
// playback speed and any other number the loop mode. The table at the end of the file must use the
// matching number for each name.
template <int Field>
void F_SequenceGetNumber(BUILTIN_ARGS)
{
    const CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return Result_Real(result, -1);
    Result_Real(result, Field == 0 ? s->m_length : Field == 1 ? s->m_playbackSpeed : s->m_loopMode);
}

void F_SequenceGetName(BUILTIN_ARGS)
{
    const CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return Result_Real(result, -1);
    Result_Text(result, s->m_name);
}

// This setter and the three after it do nothing when the first argument names no sequence, where
// the getters answer -1. None of them writes a result.
void F_SequenceLength(BUILTIN_ARGS)
{
    CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return;
    const int32_t length = ARG_INT(1);
    // Anything below 1 is stored as 0: an argument of -5 gives 0, while 1 and 60 are kept as they
    // are.
    s->m_length = static_cast<float>(length < 1 ? 0 : length);
}

void F_SequenceFps(BUILTIN_ARGS)
{
    CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return;
    const float speed = ARG_FLOAT(1);
    // Written as a test for greater than zero so that NaN, which fails every comparison, ends up
    // as 0 along with negative speeds.
    s->m_playbackSpeed = speed > 0.0f ? speed : 0.0f;
}

void F_SequenceLoopmode(BUILTIN_ARGS)
{
    if (CSequence* s = Sequence_FromValue(Arg(args, argc, 0))) s->m_loopMode = ARG_INT(1);
}

void F_SequenceName(BUILTIN_ARGS)
{
    if (CSequence* s = Sequence_FromValue(Arg(args, argc, 0))) s->SetName(ARG_TEXT(1));
}

// Walks the sibling list twice, first to size the array and then to fill it, so the list must not
// change in between. Only m_next is followed: tracks nested below these are not included and have
// to be asked for track by track. A null head gives a count of 0.
void FillTrackIds(RValue* result, const CSequenceBaseTrack* head)
{
    int32_t n = 0;
    for (const CSequenceBaseTrack* t = head; t != nullptr; t = t->m_next) ++n;
    RefDynamicArrayOfRValue* list = Result_NewArray(result, n);
    if (list == nullptr) return;
    int32_t i = 0;
    for (const CSequenceBaseTrack* t = head; t != nullptr; t = t->m_next) RValue_InitReal(&list->m_Array[i++], t->m_trackId);
}

void F_SequenceGetTracks(BUILTIN_ARGS)
{
    const CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return Result_Real(result, -1);
    FillTrackIds(result, s->m_firstTrack);
}

void F_SequenceGetObjects(BUILTIN_ARGS)
{
    const CSequence* s = Sequence_FromValue(Arg(args, argc, 0));
    if (s == nullptr) return Result_Real(result, -1);
    int32_t* objects = nullptr;
    int32_t count = 0;
    // The buffer comes back through the pointer and belongs to this function from then on, hence
    // the release at the end.
    s->GetObjects(&objects, &count);
    RefDynamicArrayOfRValue* list = Result_NewArray(result, count);
    // The null test sits in the loop condition rather than in an early return, so that the buffer
    // is still released when no array could be made.
    for (int32_t i = 0; list != nullptr && i < count; ++i) RValue_InitReal(&list->m_Array[i], objects[i]);
    QV_FREE(objects);
}

// ---- tracks and keyframes ----

void F_TrackGetName(BUILTIN_ARGS)
{
    const CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    if (t == nullptr) return Result_Real(result, -1);
    Result_Text(result, t->m_name);
}

void F_TrackGetType(BUILTIN_ARGS)
{
    const CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    Result_Real(result, t != nullptr ? t->m_type : -1);
}

void F_TrackGetNumKeyframes(BUILTIN_ARGS)
{
    CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    const CKeyFrameStore* store = t != nullptr ? t->GetKeyframeStore() : nullptr;
    // A track that cannot be found and a track without a keyframe store both answer 0, so the
    // count alone does not show whether the track exists.
    Result_Real(result, store != nullptr ? store->GetNumKeyframes() : 0);
}

void F_TrackGetTracks(BUILTIN_ARGS)
{
    const CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    // A missing track gives the real 0 here, not the -1 of the sequence version. For a track that
    // is found, only its direct sub-tracks are listed.
    if (t == nullptr) return Result_Real(result, 0);
    FillTrackIds(result, t->m_firstSubTrack);
}

void F_TrackGetAnimCurves(BUILTIN_ARGS)
{
    const CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    if (t == nullptr) return Result_Real(result, -1);
    RefDynamicArrayOfRValue* list = Result_NewArray(result, t->m_ownedCurveCount);
    // An empty slot is written as -1 instead of being skipped, so positions in the array keep
    // matching positions in m_ownedCurves.
    for (int32_t i = 0; list != nullptr && i < t->m_ownedCurveCount; ++i)
        RValue_InitReal(&list->m_Array[i], t->m_ownedCurves[i] != nullptr ? t->m_ownedCurves[i]->m_id : -1);
}

// Builds a map describing one keyframe and returns the map's id, or -1 when the track, its store
// or the index is not valid. Four entries are common to all keyframes; the track's type decides
// which are added from the payload. Only the first channel of the keyframe is read.
void F_TrackGetKeyframe(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    CSequenceBaseTrack* t = Track_FromValue(Arg(args, argc, 0));
    const CKeyFrameStore* store = t != nullptr ? t->GetKeyframeStore() : nullptr;
    const int32_t index = ARG_INT(1);
    if (store == nullptr || index < 0 || index >= store->m_count) return;
    const Keyframe* k = store->m_keyframes[index];
    // The three arrays run in parallel, one slot per map entry. The largest case is audio with 4 +
    // 3 = 7 entries, so 8 slots are enough; a type that adds more than four needs larger arrays.
    const char* keys[8] = {"key", "length", "stretch", "disabled"};
    double reals[8] = {k->m_key, k->m_length, k->m_stretch ? 1.0 : 0.0, k->m_disabled ? 1.0 : 0.0};
    // Starts out all null. A numeric entry leaves its slot null and a text entry fills it, which
    // is what sets the two apart.
    const char* strings[8] = {};
    int n = 4;
    const CTrackKeyBase* key = k->GetFirstChannel();
    // Appends one numeric entry at n and moves n on. It has no bounds check and relies on the
    // array sizes above.
    const auto add = [&](const char* name, double value) {
        keys[n] = name;
        reals[n] = value;
        ++n;
    };
    // A keyframe without a payload still produces a map, holding just the four common entries.
    if (key != nullptr) {
        // The casts below rest on the track's type alone; the payload itself is not asked what
        // class it is. Each case must therefore name the class that keyframes of that track type
        // carry.
        switch (t->m_type) {
        case SEQ_TRACK_GRAPHIC: add("sprite_index", static_cast<const CGraphicTrackKey*>(key)->m_spriteIndex); break;
        case SEQ_TRACK_AUDIO: {
            const auto* a = static_cast<const CAudioTrackKey*>(key);
            add("sound_index", a->m_soundIndex);
            add("emitter_index", a->m_emitterIndex);
            add("mode", a->m_playbackMode);
            break;
        }
        case SEQ_TRACK_REAL: {
            const auto* r = static_cast<const CRealTrackKey*>(key);
            add("value", r->m_value);
            // The same stored index has two meanings: for an embedded curve it is searched among
            // the track's own curves, otherwise among those of the curve manager. Looking in the
            // wrong place could return an unrelated curve.
            const CAnimCurve* curve = r->m_embeddedCurve != 0 ? SequenceTrack_FindOwnedCurve(t, r->m_curveIndex)
                                                              : g_AnimCurveManager.GetCurve(r->m_curveIndex);
            // The map receives the id of the curve that was found, not the stored index, and -1
            // when there is none.
            add("curve_index", curve != nullptr ? curve->m_id : -1);
            break;
        }
        case SEQ_TRACK_COLOUR: add("value", static_cast<const CColorTrackKey*>(key)->m_colour); break;
        case SEQ_TRACK_BOOL: add("value", static_cast<const CBoolTrackKey*>(key)->m_value ? 1 : 0); break;
        case SEQ_TRACK_STRING: {
            const char* text = static_cast<const CStringTrackKey*>(key)->m_value;
            keys[n] = "value";
            // A null text becomes an empty one, because a null slot would make the entry look
            // numeric.
            strings[n] = text != nullptr ? text : "";
            ++n;
            break;
        }
        case SEQ_TRACK_SEQUENCE: add("sequence_index", static_cast<const CSequenceTrackKey*>(key)->m_sequenceIndex); break;
        case SEQ_TRACK_INSTANCE: add("object_index", static_cast<const CInstanceTrackKey*>(key)->m_objectIndex); break;
        default: break;
        }
    }
    Result_Real(result, DsMap_CreateWithPairs(n, keys, reals, strings));
}

void F_TrackNew(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) return Fail("sequencetrack_new", "requires a type parameter");
    const int32_t type = ARG_INT(0);
    // Accepts the range from graphic to instance with 12 left out. The range test depends on those
    // two constants being the lowest and highest supported types, so a new type outside them has
    // to be allowed for here.
    if (type < SEQ_TRACK_GRAPHIC || type > SEQ_TRACK_INSTANCE || type == 12) return VM_Error("Unsupported track type");
    // The new track is not linked to any sequence or parent track; the script's result is all that
    // receives it here.
    Result_Object(result, new CSequenceBaseTrack(type));
}

// The payload class of a keyframe type (15 message, 16 moment).
int32_t KeyClassOfType(int32_t type)
{
    // These two are answered before the track table is asked. Both callers take a class of 0 to
    // mean that the type is unsupported.
    if (type == 15) return SEQ_KEY_MESSAGE;
    if (type == 16) return SEQ_KEY_MOMENT;
    return SequenceTrack_KeyClass(type);
}

void F_KeyframeNew(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) return Fail("sequencekeyframe_new", "requires a type parameter");
    // The type is only checked, not stored: the keyframe made below is the same for every
    // supported type. It is the payload from F_KeyframeDataNew that differs by type.
    if (KeyClassOfType(ARG_INT(0)) == 0) return VM_Error("Unsupported keyframe type");
    Result_Object(result, new Keyframe());
}

void F_KeyframeDataNew(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) return Fail("sequencekeyframedata_new", "requires a type parameter");
    const int32_t keyClass = KeyClassOfType(ARG_INT(0));
    if (keyClass == 0) return VM_Error("Unsupported keyframe type");
    // Should no payload be made, Result_Object turns the null into -1.
    Result_Object(result, TrackKey_New(keyClass));
}

// Hands the instance, its sequence's first track and the two script arguments to a hook set
// elsewhere. The result is -1 in every case, also after the hook has run.
void F_InstanceOverrideObject(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (!CountIs("sequence_instance_override_object", argc, 3)) return;
    KXObjectBase* o = ObjectOf(&args[0]);
    if (o == nullptr || o->m_kind != SEQ_KIND_INSTANCE) return Fail("sequence_instance_override_object", "specified sequence instance is not valid");
    auto* instance = static_cast<CSequenceInstance*>(o);
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequenceIndex);
    // With no sequence behind the instance, or no hook installed, the call ends quietly without an
    // error.
    if (sequence == nullptr || g_SequenceInstanceTrackHooks.prepareInstanceTracks == nullptr) return;
    // The sequence is on the stack only while the hook runs. Push and pop must stay paired, so do
    // not add a return between them.
    SequenceStack_Push(sequence);
    g_SequenceInstanceTrackHooks.prepareInstanceTracks(instance, sequence->m_firstTrack, ARG_INT(1), ARG_INT(2), -1);
    SequenceStack_Pop();
}

// ---- curves ----

void F_AnimCurveCreate(BUILTIN_ARGS)
{
    CAnimCurve* curve = g_AnimCurveManager.NewCurve();
    if (curve == nullptr) return Fail("animcurve_create", "could not create new curve");
    Result_Object(result, curve);
}

void F_AnimCurveDestroy(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) return Fail("animcurve_destroy", "requires a curve ID or object");
    CAnimCurve* curve = Curve_FromValue(&args[0]);
    // Curve_FromValue takes any curve object, so membership is tested separately. Destroying the
    // same curve twice through an object the script kept fails here the second time.
    if (curve == nullptr || !g_AnimCurveManager.HasCurve(curve)) return Fail("animcurve_destroy", "specified curve not valid");
    if (curve->m_fromDataFile) return Fail("animcurve_destroy", "can't delete a curve created in the IDE");
    // Out of the manager and its roots: the collector frees it once nothing holds it.
    g_AnimCurveManager.RemoveCurve(curve);
}

void F_AnimCurveExists(BUILTIN_ARGS)
{
    if (argc != 1) VM_Error("animcurve_exists() - requires an animcurve ID or struct");
    const RValue* v = Arg(args, argc, 0);
    bool exists = false;
    if ((v->kind & KIND_MASK) == VALUE_OBJECT) {
        const KXObjectBase* o = v->pObj;
        // A curve that was destroyed but is still held by the script therefore answers 0.
        exists = o != nullptr && o->m_kind == SEQ_KIND_CURVE && g_AnimCurveManager.HasCurve(o);
    } else if (Value_IsNumberKind(v)) {
        exists = g_AnimCurveManager.GetCurve(RValue_ToInt32(v)) != nullptr;
    }
    Result_Real(result, exists ? 1 : 0);
}

void F_AnimCurveGet(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (argc != 1) VM_Error("animcurve_get() - requires a curve ID");
    // No membership test here, unlike animcurve_exists: a curve object is handed back as it is,
    // even if the manager no longer holds it.
    CAnimCurve* curve = Curve_FromValue(Arg(args, argc, 0));
    if (curve == nullptr) return Fail("animcurve_get", "specified curve not valid");
    Result_Object(result, curve);
}

// Returns the index of the first channel with exactly this name, case included, or -1. With
// duplicate names the lowest index wins. Empty slots and unnamed channels are passed over, so a
// result of 0 or more always points at a real channel.
int32_t ChannelIndexByName(const CAnimCurve* curve, const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < curve->m_channelCount; ++i) {
        const CAnimCurveChannel* c = curve->m_channels[i];
        if (c != nullptr && c->m_name != nullptr && std::strcmp(c->m_name, name) == 0) return i;
    }
    return -1;
}

void F_AnimCurveGetChannel(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (!CountIs("animcurve_get_channel", argc, 2)) return;
    const RValue* v = &args[0];
    // Checked ahead of Curve_FromValue, which gives null for a bad object and an unknown id alike.
    // Here a bad object raises an error, while an unknown id just leaves -1.
    if ((v->kind & KIND_MASK) == VALUE_OBJECT && (v->pObj == nullptr || v->pObj->m_kind != SEQ_KIND_CURVE))
        return Fail("animcurve_get_channel", "invalid object specified as curve object (either null or wrong type)");
    const CAnimCurve* curve = Curve_FromValue(v);
    if (curve == nullptr) return;
    // A string selects by name, anything else is converted to an index. An unknown name quietly
    // gives -1, but a bad index is an error: with three channels, 0 to 2 are accepted and 3 is
    // reported.
    if ((args[1].kind & KIND_MASK) == VALUE_STRING) {
        const int32_t i = ChannelIndexByName(curve, RValue_GetStringPtr(&args[1]));
        if (i >= 0) Result_Object(result, curve->m_channels[i]);
        return;
    }
    const int32_t index = ARG_INT(1);
    if (index < 0 || index >= curve->m_channelCount) return Fail("animcurve_get_channel", "specified channel index out of range");
    if (curve->m_channels[index] == nullptr) return Fail("animcurve_get_channel", "specified channel is invalid");
    Result_Object(result, curve->m_channels[index]);
}

void F_AnimCurveGetChannelIndex(BUILTIN_ARGS)
{
    Result_Real(result, -1);
    if (!CountIs("animcurve_get_channel_index", argc, 2)) return;
    const CAnimCurve* curve = Curve_FromValue(&args[0]);
    if (curve == nullptr) return Fail("animcurve_get_channel_index", "specified curve not valid");
    if ((args[1].kind & KIND_MASK) != VALUE_STRING) return Fail("animcurve_get_channel_index", "second parameter must be channel name");
    // An unknown name gives -1 without an error. Any other answer can be passed to
    // animcurve_get_channel as the index.
    Result_Real(result, ChannelIndexByName(curve, RValue_GetStringPtr(&args[1])));
}

void F_AnimCurveChannelEvaluate(BUILTIN_ARGS)
{
    // The default here is 0 rather than -1, so a failed call gives a neutral number to code that
    // computes with it.
    Result_Real(result, 0);
    if (!CountIs("animcurvechannel_evaluate", argc, 2)) return;
    KXObjectBase* o = ObjectOf(&args[0]);
    // Only a channel object will do; a curve or a numeric id is refused. The kind test also makes
    // the cast below valid.
    if (o == nullptr || o->m_kind != SEQ_KIND_CHANNEL)
        return Fail("animcurvechannel_evaluate", "first parameter is not valid animation curve channel");
    Result_Real(result, static_cast<CAnimCurveChannel*>(o)->Evaluate(ARG_FLOAT(1)));
}

// The channel starts out belonging to no curve, just as the point made by the next function
// belongs to no channel.
void F_AnimCurveChannelNew(BUILTIN_ARGS) { Result_Object(result, new CAnimCurveChannel()); }

void F_AnimCurvePointNew(BUILTIN_ARGS) { Result_Object(result, new CCurvePoint()); }

}  // namespace

// Outside the newer mode none of these names is registered. Each row holds the script name, the
// handler and a number that matches how many arguments the handler reads; keep that number in step
// when a handler changes.
void Resource_RegisterSequenceBuiltins()
{
    if (!Game_NewerMode()) return;
    static const BuiltinEntry kSequences[] = {
        {"sequence_create", F_SequenceCreate, 0},
        {"sequence_destroy", F_SequenceDestroy, 1},
        {"sequence_exists", F_SequenceExists, 1},
        {"sequence_get", F_SequenceGet, 1},
        {"sequence_get_length", F_SequenceGetNumber<0>, 1},
        {"sequence_get_fps", F_SequenceGetNumber<1>, 1},
        {"sequence_get_loopmode", F_SequenceGetNumber<2>, 1},
        {"sequence_get_name", F_SequenceGetName, 1},
        {"sequence_length", F_SequenceLength, 2},
        {"sequence_fps", F_SequenceFps, 2},
        {"sequence_loopmode", F_SequenceLoopmode, 2},
        {"sequence_name", F_SequenceName, 2},
        {"sequence_get_tracks", F_SequenceGetTracks, 1},
        {"sequence_get_objects", F_SequenceGetObjects, 1},
        {"sequence_track_get_name", F_TrackGetName, 1},
        {"sequence_track_get_type", F_TrackGetType, 1},
        {"sequence_track_get_numkeyframes", F_TrackGetNumKeyframes, 1},
        {"sequence_track_get_tracks", F_TrackGetTracks, 1},
        {"sequence_track_get_animcurves", F_TrackGetAnimCurves, 1},
        {"sequence_track_get_keyframe", F_TrackGetKeyframe, 2},
        {"sequence_track_new", F_TrackNew, 1},
        {"sequence_keyframe_new", F_KeyframeNew, 1},
        {"sequence_keyframedata_new", F_KeyframeDataNew, 1},
        {"sequence_instance_override_object", F_InstanceOverrideObject, 3},
        {"animcurve_create", F_AnimCurveCreate, 0},
        {"animcurve_destroy", F_AnimCurveDestroy, 1},
        {"animcurve_exists", F_AnimCurveExists, 1},
        {"animcurve_get", F_AnimCurveGet, 1},
        {"animcurve_get_channel", F_AnimCurveGetChannel, 2},
        {"animcurve_get_channel_index", F_AnimCurveGetChannelIndex, 2},
        {"animcurve_channel_evaluate", F_AnimCurveChannelEvaluate, 2},
        {"animcurve_channel_new", F_AnimCurveChannelNew, 0},
        {"animcurve_point_new", F_AnimCurvePointNew, 0},
    };
    Code_Function_AddAll(kSequences);
}
