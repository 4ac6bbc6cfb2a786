// What scripts see of curves, channels and points: structs of their class with accessor
// properties that read and change the objects (a change marks the object, and a channel's
// polyline is emptied or rebuilt so the next evaluation sees it).
#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "value/Array.h"
#include "value/BuiltinResult.h"
#include "value/GC.h"
#include "value/RValue.h"
#include "vm/RuntimeError.h"

namespace {

#define CURVE_PROPERTY_ARGS \
    [[maybe_unused]] RValue *result, CInstance *self, [[maybe_unused]] CInstance *other, [[maybe_unused]] int32_t argc, RValue *args

// The array index the script applied to the property, or ARRAY_INDEX_NONE.
int64_t IndexOf(int32_t argc, const RValue* args, int32_t at)
{
    if (argc <= 0 || args == nullptr || (args[at].kind & KIND_MASK) != VALUE_INT64) return ARRAY_INDEX_NONE;
    return args[at].v64;
}

template <typename T>
T* SelfAs(CInstance* self, int32_t kind)
{
    auto* object = reinterpret_cast<KXObjectBase*>(self);
    return object != nullptr && object->m_kind == kind ? static_cast<T*>(object) : nullptr;
}

// A setter's value (passed by pointer), or null.
const RValue* ValueOf(const RValue* args) { return args != nullptr ? static_cast<const RValue*>(args[0].ptr) : nullptr; }

// Reading a property that is not an array with an index.
bool NoIndex(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    VM_Error("trying to index a property which is not an array");
    return false;
}

void Object(RValue* result, KXObjectBase* object)
{
    RValue_Release(result);
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// An array property read: the whole list as a new array, or one element by index.
template <typename T>
void ReadList(RValue* result, T* const* items, int32_t count, int64_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        RValue_Release(result);
        result->pArray = Array_Create();
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        Array_Resize(result->pArray, count);
        for (int32_t i = 0; i < count; ++i) {
            RValue* cell = &result->pArray->m_Array[i];
            cell->pObj = items[i];
            cell->flags = 0;
            cell->kind = VALUE_OBJECT;
            GC_WriteBarrier(result->pArray, items[i]);
        }
        return;
    }
    if (index < 0 || index >= count) {
        VM_Error("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index), count);
        return;
    }
    Object(result, items[index]);
}

// An array property written: every element must be an object of the kind; false (after the
// error) when one is not, or nothing happens for a value that is not an array.
template <typename T>
bool WriteList(const RValue* value, int32_t kind, const char* notOfKind, T*** items, int32_t* count)
{
    if (value == nullptr || (value->kind & KIND_MASK) != VALUE_ARRAY || value->pArray == nullptr) return false;
    const RefDynamicArrayOfRValue* a = value->pArray;
    for (int32_t i = 0; i < a->m_length; ++i) {
        const RValue& e = a->m_Array[i];
        if ((e.kind & KIND_MASK) != VALUE_OBJECT || e.pObj == nullptr || e.pObj->m_kind != kind) {
            VM_Error(notOfKind, i);
            return false;
        }
    }
    *count = a->m_length;
    *items = static_cast<T**>(QV_ALLOC(sizeof(T*) * static_cast<size_t>(a->m_length > 0 ? a->m_length : 1), true));
    for (int32_t i = 0; i < a->m_length; ++i) (*items)[i] = static_cast<T*>(a->m_Array[i].pObj);
    return true;
}

void SetText(RValue* result, const char* text) { Result_Text(result, text); }

// The text form of a value (a string as it is).
void TextOf(const RValue* value, ValueTextBuffer* text)
{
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
    if (c == nullptr || v == nullptr || !NoIndex(args[1].v64)) return;
    ValueTextBuffer text;
    TextOf(v, &text);
    c->SetName(text.Text());
    c->MarkChanged();
}
void CurveGetChannels(CURVE_PROPERTY_ARGS)
{
    if (CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE)) ReadList(result, c->m_channels, c->m_channelCount, IndexOf(argc, args, 0));
}
void CurveSetChannels(CURVE_PROPERTY_ARGS)
{
    CAnimCurve* c = SelfAs<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (c == nullptr) return;
    if (args[1].v64 != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the channels property");
    CAnimCurveChannel** items = nullptr;
    int32_t count = 0;
    if (!WriteList(ValueOf(args), SEQ_KIND_CHANNEL, "Entry %d in array passed to channels property is not an animation curve channel",
                   &items, &count))
        return;
    c->SetChannels(items, count);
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
    if (c == nullptr || v == nullptr || !NoIndex(args[1].v64)) return;
    ValueTextBuffer text;
    TextOf(v, &text);
    c->SetName(text.Text());
    if (c->NeedsRebuild()) c->BuildPolyline();
    c->MarkChanged();
}
template <int32_t CAnimCurveChannel::*Field>
void ChannelGetNumber(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (c == nullptr || !NoIndex(IndexOf(argc, args, 0))) return;
    RValue_Release(result);
    RValue_InitReal(result, c->*Field);
}
template <int32_t CAnimCurveChannel::*Field>
void ChannelSetNumber(CURVE_PROPERTY_ARGS)
{
    CAnimCurveChannel* c = SelfAs<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    const RValue* v = ValueOf(args);
    if (c == nullptr || v == nullptr || !NoIndex(args[1].v64)) return;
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
    if (args[1].v64 != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the points property");
    CCurvePoint** items = nullptr;
    int32_t count = 0;
    if (!WriteList(ValueOf(args), SEQ_KIND_POINT, "Entry %d in array passed to points property is not a point", &items, &count)) return;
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
    if (p == nullptr || v == nullptr || !NoIndex(args[1].v64)) return;
    p->*Field = static_cast<float>(RValue_ToReal(v));
    p->MarkChanged();
}

#undef CURVE_PROPERTY_ARGS

}  // namespace

void AnimCurve_SetupScriptClass(CAnimCurve* curve)
{
    curve->m_class = "AnimationCurve";
    curve->AddNativeProperty("name", false, CurveGetName, CurveSetName, 0);
    curve->AddNativeProperty("channels", false, CurveGetChannels, CurveSetChannels, 0);
}

void AnimCurve_SetupScriptClass(CAnimCurveChannel* channel)
{
    channel->m_class = "AnimationCurveChannel";
    channel->AddNativeProperty("name", false, ChannelGetName, ChannelSetName, 0);
    channel->AddNativeProperty("type", false, ChannelGetNumber<&CAnimCurveChannel::m_curveType>,
                               ChannelSetNumber<&CAnimCurveChannel::m_curveType>, 0);
    channel->AddNativeProperty("iterations", false, ChannelGetNumber<&CAnimCurveChannel::m_iterations>,
                               ChannelSetNumber<&CAnimCurveChannel::m_iterations>, 0);
    channel->AddNativeProperty("points", false, ChannelGetPoints, ChannelSetPoints, 0);
}

void AnimCurve_SetupScriptClass(CCurvePoint* point)
{
    point->m_class = "CurvePoint";
    point->AddNativeProperty("posx", false, PointGet<&CCurvePoint::m_x>, PointSet<&CCurvePoint::m_x>, 0);
    point->AddNativeProperty("value", false, PointGet<&CCurvePoint::m_value>, PointSet<&CCurvePoint::m_value>, 0);
}
