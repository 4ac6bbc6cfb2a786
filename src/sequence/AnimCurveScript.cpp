// What scripts see of curves, channels and points: structs of their class with accessor
// properties that read and change the objects (a change marks the object, and a channel's
// polyline is emptied or rebuilt so the next evaluation sees it).
#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceScript.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/RValue.h"
#include "vm/RuntimeError.h"

using namespace seqscript;

namespace {

// Every accessor below shares this parameter list, so its address fits the tables at the end. All
// of them resolve self to the expected kind first and do nothing when that yields null. Getters
// write into result; setters take their value and index from args.
#define CURVE_PROPERTY_ARGS SEQ_PROPERTY_ARGS

int64_t IndexOf(int32_t argc, const RValue* args, int32_t) { return GetIndex(argc, args); }
const RValue* ValueOf(const RValue* args) { return SetValue(args); }

template <typename T>
void ReadList(RValue* result, T* const* items, int32_t count, int64_t index)
{
    // Reading an array of T pointers as an array of base pointers only works while KXObjectBase
    // sits at the start of T, so T must not gain another base class ahead of it.
    ReadObjects(result, reinterpret_cast<KXObjectBase* const*>(items), count, index, true);
}

// An array property written: every element must be an object of the kind; false (after the
// error) when one is not, or nothing happens for a value that is not an array.
template <typename T>
bool WriteList(const RValue* value, int32_t kind, const char* notOfKind, T*** items, int32_t* count)
{
    const RefDynamicArrayOfRValue* a = ArrayOf(value);
    if (a == nullptr) return false;
    // All elements are checked before anything is allocated, so a bad entry leaves nothing to free
    // and the object as it was. With three elements and a wrong one at index 1, the error names 1.
    for (int32_t i = 0; i < a->m_length; ++i) {
        if (ObjectOfKind(a->m_Array[i], kind) == nullptr) {
            VM_Error(notOfKind, i);
            return false;
        }
    }
    *count = a->m_length;
    *items = static_cast<T**>(QV_ALLOC(sizeof(T*) * static_cast<size_t>(a->m_length > 0 ? a->m_length : 1), true));
    // The casts need no check because the loop above has proved the kind. The caller must free the
    // array after a true return. An empty script array also returns true, with count 0 and a
    // one-slot buffer.
    for (int32_t i = 0; i < a->m_length; ++i) (*items)[i] = static_cast<T*>(a->m_Array[i].pObj);
    return true;
}

// The text form of a value (a string as it is).
void TextOf(const RValue* value, ValueTextBuffer* text)
{
    // A string value without character data gives empty text.
    if ((value->kind & KIND_MASK) == VALUE_STRING) text->Append(RValue_GetStringPtr(value) != nullptr ? RValue_GetStringPtr(value) : "");
    else RValue_AppendText(text, value);
}

// ---- curves ----

void CurveGetName(CURVE_PROPERTY_ARGS)
{
    CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (c != nullptr && NoIndex(IndexOf(argc, args, 0))) SetText(result, c->m_name);
}
void CurveSetName(CURVE_PROPERTY_ARGS)
{
    CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE);
    const RValue* v = ValueOf(args);
    // The index is tested last, so it is looked at only once there is both a curve and a value.
    if (c == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    ValueTextBuffer text;
    TextOf(v, &text);
    c->SetName(text.Text());
    c->MarkChanged();
}
void CurveGetChannels(CURVE_PROPERTY_ARGS)
{
    // Unlike the name, a list accepts an index, which is handed on to ReadObjects.
    if (CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE)) ReadList(result, c->m_channels, c->m_channelCount, IndexOf(argc, args, 0));
}
void CurveSetChannels(CURVE_PROPERTY_ARGS)
{
    CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (c == nullptr) return;
    // Only whole-array assignment is supported. The test precedes WriteList, so no buffer exists
    // yet on this way out.
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the channels property");
    CAnimCurveChannel** items = nullptr;
    int32_t count = 0;
    if (!WriteList(ValueOf(args), SEQ_KIND_CHANNEL, "Entry %d in array passed to channels property is not an animation curve channel",
                   &items, &count))
        return;
    c->SetChannels(items, count);
    // The buffer is scratch space that dies here, so SetChannels must not keep the pointer to it.
    QV_FREE(items);
    c->MarkChanged();
}

// ---- channels ----

void ChannelGetName(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (c != nullptr && NoIndex(IndexOf(argc, args, 0))) SetText(result, c->m_name);
}
void ChannelSetName(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    const RValue* v = ValueOf(args);
    if (c == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    ValueTextBuffer text;
    TextOf(v, &text);
    c->SetName(text.Text());
    // The rebuild test runs before MarkChanged, so it sees the channel's change stamp as it was
    // before the renaming.
    if (c->NeedsRebuild()) c->BuildPolyline();
    c->MarkChanged();
}
// The field is a template argument, so one body serves both the type and the iterations property,
// and each instantiation is a plain function that fits the table.
template <int32_t CAnimCurveChannel::*Field>
void ChannelGetNumber(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (c == nullptr || !NoIndex(IndexOf(argc, args, 0))) return;
    // What result held before has to be released first, since the initialisation overwrites it.
    RValue_Release(result);
    RValue_InitReal(result, c->*Field);
}
template <int32_t CAnimCurveChannel::*Field>
void ChannelSetNumber(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    const RValue* v = ValueOf(args);
    if (c == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    c->*Field = RValue_ToInt32(v);
    // Emptied even when the value is the same: rebuilt at the next use.
    c->m_polylineCount = 0;
    c->MarkChanged();
}
void ChannelGetPoints(CURVE_PROPERTY_ARGS)
{
    if (CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL))
        ReadList(result, c->m_points, c->m_pointCount, IndexOf(argc, args, 0));
}
void ChannelSetPoints(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (c == nullptr) return;
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the points property");
    CCurvePoint** items = nullptr;
    int32_t count = 0;
    if (!WriteList(ValueOf(args), SEQ_KIND_POINT, "Entry %d in array passed to points property is not a point", &items, &count)) return;
    // SetPoints reports the new references to the write barrier itself, so no barrier call is
    // needed here.
    c->SetPoints(items, count);
    QV_FREE(items);
    c->MarkChanged();
}

// ---- points ----

template <float CCurvePoint::*Field>
void PointGet(CURVE_PROPERTY_ARGS)
{
    CCurvePoint* p = SelfAs<CCurvePoint>(self, SEQ_KIND_POINT);
    if (p == nullptr || !NoIndex(IndexOf(argc, args, 0))) return;
    RValue_Release(result);
    RValue_InitReal(result, p->*Field);
}
template <float CCurvePoint::*Field>
void PointSet(CURVE_PROPERTY_ARGS)
{
    CCurvePoint* p = SelfAs<CCurvePoint>(self, SEQ_KIND_POINT);
    const RValue* v = ValueOf(args);
    if (p == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // Points store floats, so a script may read back a slightly different number: 0.1 comes back
    // as about 0.1000000015.
    p->*Field = static_cast<float>(RValue_ToReal(v));
    // Only the point is marked, as it holds no link to its channel. The channel has to discover
    // the change when it checks its points.
    p->MarkChanged();
}

#undef CURVE_PROPERTY_ARGS

// Each row is the script name, the getter and the setter.
const SequenceScriptProperty kCurveProperties[] = {
    {"name", CurveGetName, CurveSetName},
    {"channels", CurveGetChannels, CurveSetChannels},
};
const SequenceScriptProperty kChannelProperties[] = {
    {"name", ChannelGetName, ChannelSetName},
    {"type", ChannelGetNumber<&CAnimCurveChannel::m_curveType>, ChannelSetNumber<&CAnimCurveChannel::m_curveType>},
    {"iterations", ChannelGetNumber<&CAnimCurveChannel::m_iterations>, ChannelSetNumber<&CAnimCurveChannel::m_iterations>},
    {"points", ChannelGetPoints, ChannelSetPoints},
};
// The in and out offsets of a point have no row, so these properties do not reach them.
const SequenceScriptProperty kPointProperties[] = {
    {"posx", PointGet<&CCurvePoint::m_x>, PointSet<&CCurvePoint::m_x>},
    {"value", PointGet<&CCurvePoint::m_value>, PointSet<&CCurvePoint::m_value>},
};

}  // namespace

// Any class other than curve or channel receives the point table, so callers must pass one of the
// three.
const SequenceScriptProperty* SequenceScript_CurveProperties(int32_t scriptClass, int32_t* count)
{
    if (scriptClass == SEQ_CLASS_CURVE) return Table(kCurveProperties, count);
    if (scriptClass == SEQ_CLASS_CHANNEL) return Table(kChannelProperties, count);
    return Table(kPointProperties, count);
}

// The overload follows the static type of the pointer, so call it with the concrete class and not
// through a base pointer.
void AnimCurve_SetupScriptClass(CAnimCurve* curve) { Sequence_SetupScriptClass(curve, SEQ_CLASS_CURVE); }
void AnimCurve_SetupScriptClass(CAnimCurveChannel* channel) { Sequence_SetupScriptClass(channel, SEQ_CLASS_CHANNEL); }
void AnimCurve_SetupScriptClass(CCurvePoint* point) { Sequence_SetupScriptClass(point, SEQ_CLASS_POINT); }
