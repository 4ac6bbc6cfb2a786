// What scripts see of the sequence objects: one shared prototype per class holding a native
// accessor per property, and the conventions every accessor follows (an array index or none,
// the index errors, whole-array writes, the out-of-range log lines).
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

// The script classes; each has one prototype, made when the first object of the class is set up.
enum SequenceScriptClass : int32_t {
    SEQ_CLASS_SEQUENCE,
    SEQ_CLASS_TRACK,
    SEQ_CLASS_CLIPMASK_TRACK,
    SEQ_CLASS_REAL_TRACK,
    SEQ_CLASS_COLOUR_TRACK,
    SEQ_CLASS_INSTANCE,
    SEQ_CLASS_EVAL_NODE,
    SEQ_CLASS_KEYFRAME,
    SEQ_CLASS_KEYFRAME_STORE,
    SEQ_CLASS_KEY,
    SEQ_CLASS_AUDIO_KEY,
    SEQ_CLASS_BOOL_KEY,
    SEQ_CLASS_COLOUR_KEY,
    SEQ_CLASS_GRAPHIC_KEY,
    SEQ_CLASS_INSTANCE_KEY,
    SEQ_CLASS_MESSAGE_KEY,
    SEQ_CLASS_REAL_KEY,
    SEQ_CLASS_SEQUENCE_KEY,
    SEQ_CLASS_SPRITE_FRAMES_KEY,
    SEQ_CLASS_STRING_KEY,
    SEQ_CLASS_CURVE,
    SEQ_CLASS_CHANNEL,
    SEQ_CLASS_POINT,
    SEQ_CLASS_COUNT,
};

struct SequenceScriptProperty {
    const char* name;
    BuiltinHandler getter;
    BuiltinHandler setter;  // null: read-only
};

// The object becomes extensible, takes the class name and the default property hooks, and its
// prototype is the class's shared one.
void Sequence_SetupScriptClass(KXObjectBase* object, int32_t scriptClass);
// The script class of a key class.
int32_t SequenceScript_KeyClass(int32_t keyClass);
// The shared prototype of the class (made when absent).
KXObjectBase* Sequence_ScriptPrototype(int32_t scriptClass);
// The property tables of each source file, in prototype order.
const SequenceScriptProperty* SequenceScript_Properties(int32_t scriptClass, int32_t* count);
const SequenceScriptProperty* SequenceScript_NodeProperties(int32_t scriptClass, int32_t* count);
const SequenceScriptProperty* SequenceScript_KeyProperties(int32_t scriptClass, int32_t* count);
const SequenceScriptProperty* SequenceScript_CurveProperties(int32_t scriptClass, int32_t* count);

class CKeyFrameStore;
// The keyframes of a store replaced by an array of keyframe objects (the store keeps the
// array's order); nothing for a value that is not an array.
void SequenceScript_ReplaceKeyframes(CKeyFrameStore* store, const RValue* value);

// ---- the accessor conventions ----

#define SEQ_PROPERTY_ARGS \
    [[maybe_unused]] RValue *result, CInstance *self, [[maybe_unused]] CInstance *other, [[maybe_unused]] int32_t argc, RValue *args

namespace seqscript {

// The array index the script applied (a getter's first argument, a setter's second).
inline int64_t GetIndex(int32_t argc, const RValue* args)
{
    if (argc <= 0 || args == nullptr || (args[0].kind & KIND_MASK) != VALUE_INT64) return ARRAY_INDEX_NONE;
    return args[0].v64;
}
inline int64_t SetIndex(const RValue* args)
{
    return args != nullptr && (args[1].kind & KIND_MASK) == VALUE_INT64 ? args[1].v64 : ARRAY_INDEX_NONE;
}
// A setter's value (passed by pointer), or null.
inline const RValue* SetValue(const RValue* args) { return args != nullptr ? static_cast<const RValue*>(args[0].ptr) : nullptr; }

template <typename T>
T* SelfAs(CInstance* self, int32_t kind)
{
    auto* object = reinterpret_cast<KXObjectBase*>(self);
    return object != nullptr && object->m_kind == kind ? static_cast<T*>(object) : nullptr;
}

// False after "trying to index a property which is not an array" when an index was given.
bool NoIndex(int64_t index);
void SetReal(RValue* result, double v);
void SetObject(RValue* result, KXObjectBase* object);  // -1 for null
void SetText(RValue* result, const char* text);
// A new array of the objects, or with an index one of them ("Trying to access entry %d in an
// array with %d elements", or with lowerCase "trying to access index %d from an array with %d
// elements").
void ReadObjects(RValue* result, KXObjectBase* const* items, int32_t count, int64_t index, bool entryText);
// The result becomes a new array of that many elements (reals 0); answers its elements.
RValue* NewArray(RValue* result, int32_t length);
// A block of object pointers freed when it goes (a raised error leaves by an exception).
struct ObjectBlock {
    KXObjectBase** items;
    explicit ObjectBlock(int32_t count);
    ~ObjectBlock();
    ObjectBlock(const ObjectBlock&) = delete;
    ObjectBlock& operator=(const ObjectBlock&) = delete;
};
// The whole array value of a setter, or null for a value that is not an array.
const RefDynamicArrayOfRValue* ArrayOf(const RValue* value);
// The element as an object of the kind, or null.
KXObjectBase* ObjectOfKind(const RValue& element, int32_t kind);

template <size_t N>
const SequenceScriptProperty* Table(const SequenceScriptProperty (&rows)[N], int32_t* count)
{
    *count = static_cast<int32_t>(N);
    return rows;
}

}  // namespace seqscript
