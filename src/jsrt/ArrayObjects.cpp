// Array objects: the Array constructor with isArray, and Array.prototype: the methods that build,
// join, grow, shrink and rearrange arrays (generic ones work on any object through "length" and
// its index-named properties), the searching and iterating methods, and the sort.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Comparison.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "vm/VMStack.h"
#include "value/ScriptRef.h"

// Null until JS_InitArrayObjects stores the constructor here.
KXObjectBase* g_JSArrayConstructor = nullptr;

namespace {

// Also the flags of elements that Unshift and Map write straight into a slot, without a define
// call.
constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;

// ---------------------------------------------------------------------------------------------
// Generic access: "length" and the properties named by decimal indices

struct IndexName {
    // The largest index, 4294967295, needs ten digits and a terminator. As a temporary in a call
    // the text lasts until the full expression ends, so the pointer must not be kept.
    char text[16];
    explicit IndexName(uint32_t i) { std::snprintf(text, sizeof text, "%u", i); }
};

// Truncates, then wraps modulo 2^32; infinities and NaN give 0. So 3.7 gives 3, 4294967298 gives 2
// and -1 gives 4294967295. A conversion result that is neither a real nor a 64-bit integer also
// gives 0.
uint32_t ToUint32(const RValue* value)
{
    JSScopedValue number;
    F_JS_ToNumber(&number.v, value, false);
    const double d = number.v.Kind() == VALUE_INT64 ? static_cast<double>(number.v.v64) : number.v.val;
    if (number.v.Kind() != VALUE_REAL && number.v.Kind() != VALUE_INT64) return 0;
    if (!std::isfinite(d)) return 0;
    // fmod keeps the sign of its operand, so a negative remainder has 2^32 added on the next line
    // to bring it into range.
    const double m = std::fmod(std::trunc(d), 4294967296.0);
    return static_cast<uint32_t>(static_cast<uint64_t>(Numeric_TruncToInt64(m < 0 ? m + 4294967296.0 : m)));
}

// The "length" of an object: false when a getter left an exception pending.
bool LengthOf(KXObjectBase* o, uint32_t* length)
{
    JSScopedValue value;
    // Status 2 means a pending exception, and the caller returns at once. A missing "length" reads
    // as unset and counts as 0, so an object without one behaves as empty.
    if (JS_GetValue(o, &value.v, "length") == 2) return false;
    *length = value.v.Kind() == VALUE_UNSET ? 0 : ToUint32(&value.v);
    return true;
}

// Takes a double so that a sum such as the one in Push is not wrapped to 32 bits on the way. False
// tells the caller to stop because an exception is pending.
bool SetLength(KXObjectBase* o, double length)
{
    RValue value;
    RValue_InitReal(&value, length);
    JS_PutValue(o, &value, "length", false);
    return !JS_ExceptionPending();
}

// Whether index i is present: an element that is no hole, or a property found along the chain.
bool Present(KXObjectBase* o, uint32_t i)
{
    // For an array with a store, the store alone decides: a hole or an index past the count is
    // absent, and the prototype chain is not searched.
    if (JS_IsArrayObject(o)) {
        KXObjectBase* store = JS_ElementStoreOf(o);
        if (store != nullptr && static_cast<int64_t>(i) < JS_ElementCount(store)) return store->m_slotArray[i].Kind() != VALUE_UNSET;
        if (store != nullptr) return false;
    }
    RValue found;
    JS_GetProperty(o, &found, IndexName(i).text);
    return found.Kind() != VALUE_UNSET;
}

// May run a getter, and false means that it left an exception pending. Callers ask Present first
// where a hole has to be told apart from undefined.
bool Get(KXObjectBase* o, uint32_t i, RValue* result) { return JS_GetValue(o, result, IndexName(i).text) != 2; }

bool Put(KXObjectBase* o, uint32_t i, const RValue* value)
{
    JS_PutValue(o, value, IndexName(i).text, false);
    return !JS_ExceptionPending();
}

// On an array the count stays as it is, so a method that shortens one must call SetLength
// afterwards. An index past the count is no error and answers true.
bool Delete(KXObjectBase* o, uint32_t i)
{
    if (JS_IsArrayObject(o)) {
        // A deleted element becomes a hole.
        KXObjectBase* store = JS_ElementStoreOf(o);
        if (store != nullptr && static_cast<int64_t>(i) < JS_ElementCount(store)) {
            // Released first, since marking the slot unset overwrites the value without dropping
            // its reference.
            RValue_Release(&store->m_slotArray[i]);
            RValue_InitUnset(&store->m_slotArray[i]);
        }
        return true;
    }
    JSScopedValue answer;
    JS_DefaultDeleteProperty(o, &answer.v, IndexName(i).text, true);
    return !JS_ExceptionPending();
}

// Defines element k of a new array (attributes 7) through its define hook.
void DefineElement(KXObjectBase* array, uint32_t k, const RValue* value)
{
    // A plain copy with its flags replaced, so the attributes of the source element do not carry
    // over to the new array.
    RValue descriptor = *value;
    descriptor.flags = RVF_DEFAULT;
    JS_DefineOwnProperty(array, IndexName(k).text, &descriptor, false);
}

KXObjectBase* NewArray(RValue* result, int32_t capacity) { return JS_CreateArrayObject(result, capacity); }

int32_t IntArgument(int32_t argc, RValue* args, int32_t i, int32_t absent)
{
    // An explicit undefined counts as absent, so slice(undefined) starts at 0 just as slice()
    // does.
    return i < argc && args[i].Kind() != VALUE_UNDEFINED ? Arg_GetInt32(args, argc, i) : absent;
}

// A relative index (negative counts from the end) clamped to 0..length.
uint32_t Relative(int32_t value, uint32_t length)
{
    // Worked in 64 bits because length can exceed the signed 32-bit range. With length 5, -2 gives
    // 3, -9 gives -4 and is clamped to 0, and 7 is clamped to 5.
    const int64_t v = value < 0 ? static_cast<int64_t>(length) + value : value;
    return static_cast<uint32_t>(v < 0 ? 0 : v > length ? length : v);
}

// ---------------------------------------------------------------------------------------------
// The constructor

bool ArrayLengthArgument(const RValue* v, int64_t* length)
{
    // False means that the value is no number and therefore an element, not a length. A number
    // answers true even when it cannot be a length: 2.5, -1 and NaN store -1, which the
    // constructor turns into a RangeError.
    double d = 0;
    switch (v->Kind()) {
    case VALUE_REAL: d = v->val; break;
    case VALUE_INT32: d = v->v32; break;
    case VALUE_INT64: d = static_cast<double>(v->v64); break;
    default: return false;
    }
    *length = d >= 0 && d <= 4294967295.0 && std::trunc(d) == d ? Numeric_TruncToInt64(d) : -1;
    return true;
}

JS_METHOD(ArrayConstructor)
{
    int64_t length = 0;
    // A single number is a length and other argument lists are the elements: Array(3) has length
    // 3, while Array(3, 4) holds two elements and Array("3") holds one.
    if (argc == 1 && ArrayLengthArgument(&args[0], &length)) {
        if (length < 0) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        RValue made;
        RValue_InitUndefined(&made);
        KXObjectBase* array = NewArray(&made, 0);
        KXObjectBase* store = JS_ElementStoreOf(array);
        // The slots are reserved before the count is raised, so that the count does not cover
        // slots the store lacks. made is no scoped value, so this failure path releases it by
        // hand.
        if (length > 0 && !JS_ElementStoreReserve(store, length)) {
            RValue_Release(&made);
            return;
        }
        store->m_nvars = static_cast<int32_t>(length);
        JS_SetResult(result, made);
        return;
    }
    KXObjectBase* array = NewArray(result, argc);
    // Opened before the loop, so that the element writes happen with the new array named as their
    // owner.
    GCOwnerScope owner(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (int32_t i = 0; i < argc; ++i) JS_ArrayStore_SetElement(store, i, &args[i]);
}

void ArrayConstruct(RValue* result, KXObjectBase*, CInstance* other, int32_t argc, RValue* args)
{
    // Null can stand for self because ArrayConstructor does not read it; new Array(...) and
    // Array(...) therefore build the same thing.
    ArrayConstructor(result, nullptr, other, argc, args);
}

JS_METHOD(IsArray)
{
    KXObjectBase* o = JS_ObjectOf(JS_Arg(argc, args, 0));
    Result_Bool(result, o != nullptr && JS_HasClass(o, "Array"));
}

// ---------------------------------------------------------------------------------------------
// Building and joining

JS_METHOD(ToStringMethod)
{
    KXObjectBase* o = JS_SelfObject(self);
    JSScopedValue join;
    // The text comes from whatever "join" the object has now, so a script that replaces join
    // changes toString as well. Without a callable join the plain object text is the answer.
    if (JS_GetValue(o, &join.v, "join") == 2) return;
    if (join.v.Kind() != VALUE_OBJECT || !JS_IsFunctionObject(join.v.pObj)) {
        JS_ObjectToStringText(o, result);
        return;
    }
    JS_CallFunctionObject(self, self, result, join.v.pObj, 0, nullptr);
}

// Appends the text of a value; false (with the message thrown) when it has none.
bool AppendText(StringBuffer& text, const RValue* value, const char* message)
{
    JSScopedValue converted;
    // Status 1 means that the value has no text and the error is still to be thrown, which happens
    // here with the caller's message. For status 2 an exception is already pending, so this
    // returns without a second throw.
    const int32_t status = F_JS_ToString(&converted.v, value);
    if (status == 1) JS_ThrowTypeError(message);
    if (status != 0) return false;
    text.Append(RValue_GetStringPtr(&converted.v));
    return true;
}

JS_METHOD(ToLocaleStringMethod)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    StringBuffer text;
    for (uint32_t i = 0; i < length; ++i) {
        // Written before the presence test, so holes, undefined and null leave an empty field: 1,
        // a hole and 3 give "1,,3".
        if (i > 0) text.Append(",");
        if (!Present(o, i)) continue;
        JSScopedValue element;
        if (!Get(o, i, &element.v)) return;
        if (element.v.Kind() == VALUE_UNDEFINED || element.v.Kind() == VALUE_NULL || element.v.Kind() == VALUE_UNSET) continue;
        JSScopedValue object;
        if (F_JS_ToObject(&object.v, &element.v) != 0 || object.v.Kind() != VALUE_OBJECT) {
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return;
        }
        JSScopedValue method;
        if (JS_GetValue(object.v.pObj, &method.v, "toLocaleString") == 2) return;
        // An element whose toLocaleString is no function adds no text and does not stop the loop.
        if (method.v.Kind() != VALUE_OBJECT || !JS_IsFunctionObject(method.v.pObj)) continue;
        auto* holder = reinterpret_cast<CInstance*>(object.v.pObj);
        JSScopedValue answer;
        if (JS_CallFunctionObject(holder, holder, &answer.v, method.v.pObj, 0, nullptr) == 2) return;
        if (!AppendText(text, &answer.v, "Array.toLocaleString : toString on element caused exception")) return;
    }
    Result_Text(result, text.Text());
}

JS_METHOD(Concat)
{
    RValue made;
    RValue_InitUndefined(&made);
    KXObjectBase* array = NewArray(&made, 0);
    JSScopedValue holder;
    holder.v = made;
    GCOwnerScope owner(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    int64_t next = 0;
    const RValue selfValue = JS_ObjectValue(JS_SelfObject(self));
    // Index -1 stands for the receiver, which thus comes first and takes the same path as the
    // arguments. Arrays are opened one level deep; other values are appended as their text.
    for (int32_t a = -1; a < argc; ++a) {
        const RValue* item = a < 0 ? &selfValue : &args[a];
        KXObjectBase* source = JS_ObjectOf(item);
        if (source != nullptr && JS_HasClass(source, "Array")) {
            KXObjectBase* from = JS_ElementStoreOf(source);
            const int32_t count = JS_ElementCount(from);
            for (int32_t i = 0; i < count && from != nullptr; ++i) {
                // next does not advance for a hole, so later elements close up: 1, a hole and 3
                // give two elements.
                if (from->m_slotArray[i].Kind() == VALUE_UNSET) continue;
                JS_ArrayStore_SetElement(store, next++, &from->m_slotArray[i]);
            }
            continue;
        }
        JSScopedValue text;
        const int32_t status = F_JS_ToString(&text.v, item);
        if (status == 1) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (status != 0) return;
        JS_ArrayStore_SetElement(store, next++, &text.v);
    }
    // The result takes over the array's reference, and clearing holder keeps its destructor from
    // releasing it again. The early returns above rely on that same destructor to drop the
    // half-built array.
    JS_SetResult(result, holder.v);
    RValue_InitUndefined(&holder.v);
}

JS_METHOD(Join)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    JSScopedValue separator;
    if (argc == 0) {
        RValue_SetString(&separator.v, ",");
    } else {
        const int32_t status = F_JS_ToString(&separator.v, &args[0]);
        if (status == 1) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (status != 0) return;
    }
    const char* between = RValue_GetStringPtr(&separator.v);
    StringBuffer text;
    bool previousPresent = true;
    for (uint32_t i = 0; i < length; ++i) {
        // A separator is written only after a present element: 1, a hole and 3 give "1,3", while
        // 1, undefined and 3 give "1,,3", because undefined is present but adds no text.
        if (i > 0 && previousPresent) text.Append(between);
        previousPresent = Present(o, i);
        if (!previousPresent) continue;
        JSScopedValue element;
        if (!Get(o, i, &element.v)) return;
        if (element.v.Kind() == VALUE_UNDEFINED || element.v.Kind() == VALUE_NULL || element.v.Kind() == VALUE_UNSET) continue;
        if (!AppendText(text, &element.v, "Array.join : toString on element caused exception")) return;
    }
    Result_Text(result, text.Text() != nullptr ? text.Text() : "");
}

// ---------------------------------------------------------------------------------------------
// Growing and shrinking

JS_METHOD(Pop)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    if (length == 0) {
        JS_SetResult(result, Value_Undefined());
        return;
    }
    JSScopedValue element;
    // The value is read before its slot is emptied, and the length is set last because Delete
    // leaves an array's count alone. The chain stops at the first step that leaves an exception
    // pending.
    if (!Get(o, length - 1, &element.v) || !Delete(o, length - 1) || !SetLength(o, length - 1.0)) return;
    JS_SetResult(result, element.v);
    RValue_InitUndefined(&element.v);
}

JS_METHOD(Push)
{
    KXObjectBase* o = JS_SelfObject(self);
    // A shortcut for one value on an array: it goes straight to the slot at the current count,
    // with no index name or "length" property involved. Other calls take the generic loop below.
    if (JS_IsArrayObject(o) && argc == 1) {
        KXObjectBase* store = JS_ElementStoreOf(o);
        if (store != nullptr) {
            GCOwnerScope owner(o);
            JS_ArrayStore_SetElement(store, JS_ElementCount(store), &args[0]);
            Result_Real(result, JS_ElementCount(store));
            return;
        }
    }
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    double n = length;
    for (int32_t i = 0; i < argc; ++i, n += 1) {
        if (!Put(o, static_cast<uint32_t>(static_cast<uint64_t>(n)), &args[i])) return;
    }
    // Also written when there are no arguments, so push() on an object without a length gives it
    // one of 0.
    if (!SetLength(o, n)) return;
    Result_Real(result, n);
}

JS_METHOD(Reverse)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    // Walks pairs inwards from both ends. With length 5 it swaps 0 with 4 and 1 with 3, and the
    // middle element stays where it is.
    for (uint32_t lower = 0; lower < length / 2; ++lower) {
        const uint32_t upper = length - 1 - lower;
        const bool hasLower = Present(o, lower);
        const bool hasUpper = Present(o, upper);
        JSScopedValue low;
        JSScopedValue high;
        if ((hasLower && !Get(o, lower, &low.v)) || (hasUpper && !Get(o, upper, &high.v))) return;
        // Both values are in hand by now, since the first Put overwrites one of them. If just one
        // side is present, its value crosses over and its old place is deleted, so the hole
        // changes sides too.
        if (hasLower && hasUpper) {
            if (!Put(o, lower, &high.v) || !Put(o, upper, &low.v)) return;
        } else if (hasLower) {
            if (!Put(o, upper, &low.v) || !Delete(o, lower)) return;
        } else if (hasUpper) {
            if (!Put(o, lower, &high.v) || !Delete(o, upper)) return;
        }
    }
    JS_SetResultObject(result, o);
}

JS_METHOD(Shift)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    if (length == 0) {
        // Gives an object without a length one of 0.
        SetLength(o, 0);
        JS_SetResult(result, Value_Undefined());
        return;
    }
    JSScopedValue first;
    // Read before the loop, whose first pass overwrites or deletes index 0.
    if (!Get(o, 0, &first.v)) return;
    // Runs upwards, so that an element is read before its place is overwritten. Holes move along
    // by deleting their target: 1, a hole and 3 become a hole and 3, with length 2.
    for (uint32_t i = 1; i < length; ++i) {
        if (Present(o, i)) {
            JSScopedValue moved;
            if (!Get(o, i, &moved.v) || !Put(o, i - 1, &moved.v)) return;
        } else if (!Delete(o, i - 1)) {
            return;
        }
    }
    if (!Delete(o, length - 1) || !SetLength(o, length - 1.0)) return;
    JS_SetResult(result, first.v);
    RValue_InitUndefined(&first.v);
}

JS_METHOD(Unshift)
{
    KXObjectBase* o = JS_SelfObject(self);
    KXObjectBase* store = JS_IsArrayObject(o) ? JS_ElementStoreOf(o) : nullptr;
    // Anything else is treated as an empty array.
    const int32_t count = JS_ElementCount(store);
    // Without a store nothing is written and the answer is the number of arguments; without
    // arguments an array just reports its count.
    if (argc == 0 || store == nullptr) {
        Result_Real(result, store != nullptr ? count : argc);
        return;
    }
    if (!JS_ElementStoreReserve(store, static_cast<int64_t>(count) + argc)) return;
    // The old slots move up as raw bytes, and source and target can overlap, hence memmove. With
    // count 3 and argc 2, slots 0 to 2 go to 2 to 4. m_slotArray is read after the reserve, which
    // may have moved it.
    std::memmove(static_cast<void*>(store->m_slotArray + argc), store->m_slotArray, sizeof(RValue) * static_cast<size_t>(count));
    GCOwnerScope owner(o);
    for (int32_t i = 0; i < argc; ++i) {
        // The front slots still hold the bits of elements that moved up. They are overwritten
        // without a release, which would drop references that the moved slots now own.
        RValue_Copy(&store->m_slotArray[i], &args[i]);
        store->m_slotArray[i].flags = kMethodAttributes;
    }
    store->m_nvars = count + argc;
    Result_Real(result, store->m_nvars);
}

JS_METHOD(Slice)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    // With five elements, slice(-3, -1) gives start 2 and end 4, so indices 2 and 3 are copied to
    // 0 and 1. An end at or before start gives an empty array.
    const uint32_t start = Relative(IntArgument(argc, args, 0, 0), length);
    const uint32_t end = argc > 1 && args[1].Kind() != VALUE_UNDEFINED ? Relative(Arg_GetInt32(args, argc, 1), length) : length;
    RValue made;
    RValue_InitUndefined(&made);
    KXObjectBase* array = NewArray(&made, end > start ? static_cast<int32_t>(end - start) : 0);
    JSScopedValue holder;
    holder.v = made;
    GCOwnerScope owner(array);
    for (uint32_t k = start; k < end; ++k) {
        // A hole is not defined in the result, yet later elements keep their distance from start.
        if (!Present(o, k)) continue;
        JSScopedValue element;
        if (!Get(o, k, &element.v)) return;
        DefineElement(array, k - start, &element.v);
    }
    JS_SetResult(result, holder.v);
    RValue_InitUndefined(&holder.v);
}

// Moves element from to to (an absent source deletes the target).
bool Move(KXObjectBase* o, uint32_t from, uint32_t to)
{
    // Turning an absent source into a delete keeps holes as holes while Splice shifts the tail.
    if (!Present(o, from)) return Delete(o, to);
    JSScopedValue v;
    return Get(o, from, &v.v) && Put(o, to, &v.v);
}

JS_METHOD(Splice)
{
    KXObjectBase* o = JS_SelfObject(self);
    uint32_t length = 0;
    if (!LengthOf(o, &length)) return;
    const uint32_t start = Relative(IntArgument(argc, args, 0, 0), length);
    // An absent or negative count removes nothing, and a large one stops at the end: splice(3, 10)
    // on five elements removes two. start is at most length, so length - start cannot wrap.
    int64_t deleteCount = IntArgument(argc, args, 1, 0);
    if (deleteCount < 0) deleteCount = 0;
    if (deleteCount > length - start) deleteCount = length - start;
    const uint32_t removed = static_cast<uint32_t>(deleteCount);
    const uint32_t items = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
    RValue made;
    RValue_InitUndefined(&made);
    KXObjectBase* array = NewArray(&made, static_cast<int32_t>(removed));
    JSScopedValue holder;
    holder.v = made;
    {
        GCOwnerScope owner(array);
        // The removed elements are copied out first, because the moves below overwrite their
        // places.
        for (uint32_t k = 0; k < removed; ++k) {
            if (!Present(o, start + k)) continue;
            JSScopedValue element;
            if (!Get(o, start + k, &element.v)) return;
            DefineElement(array, k, &element.v);
        }
    }
    // The tail closes up from the front, so an element is read before its place is overwritten.
    // With length 5, splice(1, 2, x) moves 3 to 2 and 4 to 3 and deletes index 4; then x goes to 1
    // and the length becomes 4.
    if (items < removed) {
        for (uint32_t k = start; k < length - removed; ++k)
            if (!Move(o, k + removed, k + items)) return;
        for (uint32_t k = length; k > length - removed + items; --k)
            if (!Delete(o, k - 1)) return;
    } else if (items > removed) {
        // The tail moves up from the back, or it would overwrite elements still to be read. With
        // length 4, splice(1, 1, x, y) moves 3 to 4 and 2 to 3, and then x and y fill 1 and 2.
        for (uint32_t k = length - removed; k > start; --k)
            if (!Move(o, k + removed - 1, k + items - 1)) return;
    }
    for (uint32_t k = 0; k < items; ++k)
        if (!Put(o, start + k, &args[2 + k])) return;
    if (!SetLength(o, static_cast<double>(length) - removed + items)) return;
    JS_SetResult(result, holder.v);
    RValue_InitUndefined(&holder.v);
}

// ---------------------------------------------------------------------------------------------
// Searching

KXObjectBase* StoreOfSelf(CInstance* self)
{
    KXObjectBase* o = JS_SelfObject(self);
    // Null for a receiver that is no array, which the searching and iterating methods then treat
    // as an array without elements.
    return JS_IsArrayObject(o) ? JS_ElementStoreOf(o) : nullptr;
}

// The slot i of the store while it lies below the store's current count, else a hole (a
// callback may have shrunk the array).
const RValue* SlotAt(KXObjectBase* store, int32_t i)
{
    // One hole shared by all calls and built on first use, so that callers get a valid pointer
    // even for a slot that is gone.
    static const RValue hole = [] {
        RValue v;
        RValue_InitUnset(&v);
        return v;
    }();
    // The pointer leads into the store and may go stale once script runs, so callers fetch it
    // again after a callback.
    return store != nullptr && i < JS_ElementCount(store) ? &store->m_slotArray[i] : &hole;
}

JS_METHOD(IndexOf)
{
    // Set first, so that the early returns below answer -1.
    Result_Real(result, -1);
    KXObjectBase* store = StoreOfSelf(self);
    const int32_t count = JS_ElementCount(store);
    if (count == 0) return;
    const RValue* search = JS_Arg(argc, args, 0);
    const int32_t start = argc > 1 ? Arg_GetInt32(args, argc, 1) : 0;
    // A start outside 0 to count - 1 ends the search with -1.
    if (start < 0 || start >= count) return;
    for (int32_t i = start; i < count; ++i) {
        if (JS_StrictEquals(SlotAt(store, i), search)) {
            Result_Real(result, i);
            return;
        }
    }
}

JS_METHOD(LastIndexOf)
{
    Result_Real(result, -1);
    KXObjectBase* store = StoreOfSelf(self);
    const int32_t count = JS_ElementCount(store);
    if (count == 0) return;
    const RValue* search = JS_Arg(argc, args, 0);
    int32_t start = argc > 1 ? Arg_GetInt32(args, argc, 1) : count - 1;
    // A start past the end is pulled back to the last slot, while a negative one finds nothing.
    if (start > count - 1) start = count - 1;
    if (start < 0) return;
    for (int32_t i = start; i >= 0; --i) {
        if (JS_StrictEquals(SlotAt(store, i), search)) {
            Result_Real(result, i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Iterating

enum class Walk { Every, Some, ForEach, Map, Filter };

// cannotCall is thrown before the walk when the argument is not callable, failed during it by
// Invoke.
struct WalkMessages {
    const char* cannotCall;
    const char* failed;
};

// The callback of an iterating method: false (with the TypeError thrown) when it is none.
KXObjectBase* Callback(int32_t argc, RValue* args, const char* cannotCall)
{
    const RValue* f = JS_Arg(argc, args, 0);
    if (argc == 0 || !JS_IsCallable(f)) {
        // An exception that is already pending is kept instead of being replaced by this one.
        if (!JS_ExceptionPending()) JS_ThrowTypeError(cannotCall);
        return nullptr;
    }
    return f->pObj;
}

// Calls the callback: 0 done, 2 an exception is pending (the method returns at once).
int32_t Invoke(KXObjectBase* callback, KXObjectBase* thisArg, RValue* answer, int32_t count, RValue* values, const char* failed)
{
    // Dropping the previous answer lets a loop reuse one value, and starting from undefined keeps
    // an old answer from passing for the new one.
    RValue_Release(answer);
    RValue_InitUndefined(answer);
    auto* target = reinterpret_cast<CInstance*>(thisArg);
    const int32_t status = JS_CallFunctionObject(target, target, answer, callback, count, values);
    if (status == 2 || JS_ExceptionPending()) return 2;
    // A callback that passed JS_IsCallable but is no function object ends here, at the first
    // present element.
    if (!JS_IsFunctionObject(callback)) {
        JS_ThrowTypeError(failed);
        return 2;
    }
    return 0;
}

// Shared body of every, some, forEach, map and filter. The count is taken once, so elements that a
// callback appends are not visited, while slots it removes read as holes and are skipped. The
// callback gets the element, its index and the array, and an exception ends the walk at once.
void WalkElements(Walk walk, const WalkMessages& messages, RValue* result, CInstance* self, int32_t argc, RValue* args)
{
    KXObjectBase* callback = Callback(argc, args, messages.cannotCall);
    if (callback == nullptr) return;
    KXObjectBase* array = JS_SelfObject(self);
    KXObjectBase* store = StoreOfSelf(self);
    const int32_t count = JS_ElementCount(store);
    KXObjectBase* thisArg = JS_ObjectOf(JS_Arg(argc, args, 1));
    KXObjectBase* made = nullptr;
    switch (walk) {
    // For Every and Some these answers remain only if the callback fails. A walk that finishes
    // writes its own, so an empty array gives true for Every and false for Some.
    case Walk::Every: Result_Bool(result, count == 0); break;
    case Walk::Some: Result_Bool(result, count != 0); break;
    case Walk::ForEach: JS_SetResult(result, Value_Undefined()); break;
    case Walk::Map:
    // result holds the new array from here on, so the early return after a failed callback has
    // nothing to clean up.
    case Walk::Filter: made = NewArray(result, walk == Walk::Map ? count : 0); break;
    }
    KXObjectBase* madeStore = made != nullptr ? JS_ElementStoreOf(made) : nullptr;
    // Raised up front so that map's result is as long as the source even where holes are skipped:
    // 1, a hole and 3 give length 3, with index 1 not written.
    if (walk == Walk::Map && madeStore != nullptr) madeStore->m_nvars = count;
    JSScopedValue answer;
    int64_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RValue* slot = SlotAt(store, i);
        if (slot->Kind() == VALUE_UNSET) continue;
        RValue values[3];
        values[0] = *slot;  // a plain copy: the callee copies what it keeps
        RValue_InitReal(&values[1], i);
        values[2] = JS_ObjectValue(array);
        if (Invoke(callback, thisArg, &answer.v, 3, values, messages.failed) == 2) return;
        switch (walk) {
        case Walk::Every:
            if (!JS_ToBoolean(&answer.v)) {
                Result_Bool(result, false);
                return;
            }
            break;
        case Walk::Some:
            if (JS_ToBoolean(&answer.v)) {
                Result_Bool(result, true);
                return;
            }
            break;
        case Walk::ForEach: break;
        case Walk::Map: {
            // Opened for this write alone, so that it is not in force while the callback runs.
            GCOwnerScope owner(made);
            if (madeStore != nullptr && i < madeStore->m_capacity) {
                RValue_Release(&madeStore->m_slotArray[i]);
                RValue_Copy(&madeStore->m_slotArray[i], &answer.v);
                madeStore->m_slotArray[i].flags = kMethodAttributes;
            }
            break;
        }
        // kept counts the accepted elements, so the result has no gaps: accepting indices 1 and 3
        // writes to 0 and 1.
        case Walk::Filter:
            if (JS_ToBoolean(&answer.v)) {
                GCOwnerScope owner(made);
                // The element as it is now (the callback may have dropped the array's slots).
                JS_ArrayStore_SetElement(madeStore, kept++, SlotAt(store, i)->Kind() == VALUE_UNSET ? &values[0] : SlotAt(store, i));
            }
            break;
        }
    }
    if (walk == Walk::Every) Result_Bool(result, true);
    if (walk == Walk::Some) Result_Bool(result, false);
}

// Stamps out one method per kind of walk, with its own static pair of messages.
#define QV_WALK_METHOD(Name, kind, cannotCall, failed)                                                                      \
    JS_METHOD(Name)                                                                                                            \
    {                                                                                                                          \
        static const WalkMessages messages{cannotCall, failed};                                                                \
        WalkElements(kind, messages, result, self, argc, args);                                                                \
    }
QV_WALK_METHOD(Every, Walk::Every, "Could not call comparison function from Array.prototype.every",
               "Type error occurred in function called by Array.prototype.every")
QV_WALK_METHOD(Some, Walk::Some, "Could not call comparison function from Array.prototype.some",
               "Type error occurred in function called by Array.prototype.some")
QV_WALK_METHOD(ForEach, Walk::ForEach, "Could not call comparison function from Array.prototype.forEach",
               "Type error occurred in function called by Array.prototype.forEach")
QV_WALK_METHOD(Map, Walk::Map, "Could not call comparison function from Array.prototype.map",
               "Type error occurred in function called by Array.prototype.map")
QV_WALK_METHOD(Filter, Walk::Filter, "Could not call comparison function from Array.prototype.filter",
               "Type error occurred in function called by Array.prototype.filter")
#undef QV_WALK_METHOD

void Reduce(bool right, RValue* result, CInstance* self, int32_t argc, RValue* args)
{
    const char* cannotCall =
        right ? "Could not call comparison function from Array.prototype.reduceRight" : "Could not call comparison function from Array.prototype.reduce";
    const char* failed = right ? "Type error occurred in function called by Array.prototype.reduceRight"
                               : "Type error occurred in function called by Array.prototype.reduce";
    KXObjectBase* callback = Callback(argc, args, cannotCall);
    if (callback == nullptr) return;
    KXObjectBase* store = StoreOfSelf(self);
    const int32_t count = JS_ElementCount(store);
    int32_t i = right ? count - 1 : 0;
    JSScopedValue accumulator;
    // The number of arguments decides, not the value, so an explicit undefined is a real starting
    // value.
    if (argc >= 2) {
        RValue_Copy(&accumulator.v, &args[1]);
    } else {
        // Without an initial value the first slot is taken; an empty array has none.
        if (count == 0) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        RValue_Copy(&accumulator.v, SlotAt(store, i));
        // Steps past the slot just taken. Summing 1, 2, 3 starts at 1, visits indices 1 and 2 and
        // gives 3, then 6; from the right it starts with index 2 and visits 1 and 0.
        i += right ? -1 : 1;
    }
    JSScopedValue answer;
    for (; right ? i >= 0 : i < count; i += right ? -1 : 1) {
        const RValue* slot = SlotAt(store, i);
        if (slot->Kind() == VALUE_UNSET) continue;
        RValue values[3];
        // A plain copy that borrows the accumulator's reference, so the accumulator may not be
        // released before the call returns.
        values[0] = accumulator.v;
        values[1] = *slot;
        RValue_InitReal(&values[2], i);
        if (Invoke(callback, nullptr, &answer.v, 3, values, failed) == 2) {
            // After a failed callback the value built so far still goes to the result, together
            // with its reference.
            JS_SetResult(result, accumulator.v);
            RValue_InitUndefined(&accumulator.v);
            return;
        }
        // The old value is released, then the answer's reference moves over. Clearing answer keeps
        // the release in Invoke, or its destructor, from dropping that reference again.
        RValue_Release(&accumulator.v);
        accumulator.v = answer.v;
        RValue_InitUndefined(&answer.v);
    }
    JS_SetResult(result, accumulator.v);
    RValue_InitUndefined(&accumulator.v);
}

JS_METHOD(ReduceMethod) { Reduce(false, result, self, argc, args); }
JS_METHOD(ReduceRight) { Reduce(true, result, self, argc, args); }

// ---------------------------------------------------------------------------------------------
// Sorting

constexpr int32_t kSortPending = -4;
// Both failure codes lie outside the -1 to 1 of a comparison, so one integer can carry either kind
// of answer.
constexpr int32_t kSortNoText = -5;

// Answers -1, 0 or 1 for the order of two elements, or one of the two failure codes, which
// QuickSort passes up to Sort unchanged.
struct Comparator {
    KXObjectBase* function = nullptr;  // null: the default order

    int32_t operator()(const RValue* x, const RValue* y) const
    {
        if (function == nullptr) {
            // In the default order undefined goes behind other values and is not turned into text.
            if (x->Kind() == VALUE_UNDEFINED) return 1;
            if (y->Kind() == VALUE_UNDEFINED) return -1;
            JSScopedValue a;
            JSScopedValue b;
            int32_t status = F_JS_ToString(&a.v, x);
            if (status == 0) status = F_JS_ToString(&b.v, y);
            if (status == 1) return kSortNoText;
            if (status == 2) return kSortPending;
            // Compares the texts byte by byte, so numbers sort as text too: 10 comes before 9.
            const int c = std::strcmp(RValue_GetStringPtr(&a.v), RValue_GetStringPtr(&b.v));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        RValue values[2] = {*x, *y};
        JSScopedValue answer;
        if (JS_CallFunctionObject(nullptr, nullptr, &answer.v, function, 2, values) == 2 || JS_ExceptionPending()) return kSortPending;
        if (!JS_IsFunctionObject(function)) return kSortNoText;
        const double d = answer.v.Kind() == VALUE_REAL || answer.v.Kind() == VALUE_BOOL ? answer.v.val : 0;
        // Cut to a whole number before the sign is taken, so 0.5 ranks as equal, as does NaN.
        const double t = std::isnan(d) ? 0 : std::trunc(d);
        return t < 0 ? -1 : t > 0 ? 1 : 0;
    }
};

void SwapSlots(RValue* slots, int32_t a, int32_t b)
{
    // Whole slots move; no reference changes hands.
    const RValue held = slots[a];
    slots[a] = slots[b];
    slots[b] = held;
}

// The quicksort with the middle slot as pivot; the right part is looped over rather than
// recursed into, so equal runs cannot exhaust the native stack.
int32_t QuickSort(KXObjectBase* store, int32_t lo, int32_t hi, const Comparator& compare)
{
    while (lo < hi) {
        // A comparator may have shrunk the array: the range stays within the slots it has.
        if (hi >= JS_ElementCount(store)) hi = JS_ElementCount(store) - 1;
        if (lo >= hi) return 0;
        RValue* slots = store->m_slotArray;
        // The pivot waits at lo while the rest is partitioned. This can change the order of equal
        // elements: of three equal ones, the second moves to the front.
        SwapSlots(slots, lo, lo + (hi - lo) / 2);
        // During the loop, lo + 1 to last hold the elements less than the pivot, and last + 1 to j
        // - 1 hold the others.
        int32_t last = lo;
        for (int32_t j = lo + 1; j <= hi && j < JS_ElementCount(store); ++j) {
            // Read from the store again on each pass, because the comparator can run script that
            // changes the array.
            const RValue x = store->m_slotArray[j];
            const RValue pivot = store->m_slotArray[lo];
            const int32_t answer = compare(&x, &pivot);
            // Tested before the sign, because both failure codes are negative and would otherwise
            // pass for "less".
            if (answer == kSortPending || answer == kSortNoText) return answer;
            if (answer < 0) SwapSlots(store->m_slotArray, ++last, j);
        }
        // Puts the pivot between the two parts, and neither part includes it again. For 3, 1, 2
        // the first pivot is 1 and ends at index 0; the loop goes on with 3, 2, where pivot 3
        // changes places with 2.
        SwapSlots(store->m_slotArray, lo, last);
        const int32_t left = QuickSort(store, lo, last - 1, compare);
        if (left != 0) return left;
        lo = last + 1;
    }
    return 0;
}

JS_METHOD(Sort)
{
    Comparator compare;
    if (argc > 0) {
        if (!JS_IsCallable(&args[0])) {
            if (!JS_ExceptionPending()) JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
        compare.function = args[0].pObj;
    }
    KXObjectBase* store = StoreOfSelf(self);
    // An empty store gives -1 as the upper bound, and QuickSort returns 0 at once. A receiver
    // without a store is returned as it is.
    const int32_t answer = store != nullptr ? QuickSort(store, 0, JS_ElementCount(store) - 1, compare) : 0;
    if (answer == kSortPending) return;
    if (answer == kSortNoText) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    JS_SetResultObject(result, JS_SelfObject(self));
}

}  // namespace

void JS_InitArrayObjects()
{
    // The prototype object has to exist already; it is filled in here and then tied to the
    // constructor in both directions.
    KXObjectBase* prototype = g_JSArrayPrototype;
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // Passed on to JS_AddMethod and no limit on what a handler reads: concat is entered with 1
        // yet goes through all its arguments.
        int32_t length;
    };
    const Entry methods[] = {
        {"toString", ToStringMethod, 0}, {"toLocaleString", ToLocaleStringMethod, 0},
        {"concat", Concat, 1},           {"join", Join, 0},
        {"pop", Pop, 0},                 {"push", Push, 1},
        {"reverse", Reverse, 0},         {"shift", Shift, 0},
        {"slice", Slice, 2},             {"sort", Sort, 1},
        {"splice", Splice, 2},           {"unshift", Unshift, 1},
        {"indexOf", IndexOf, 1},         {"lastIndexOf", LastIndexOf, 1},
        {"every", Every, 1},             {"some", Some, 1},
        {"forEach", ForEach, 1},         {"map", Map, 1},
        {"filter", Filter, 1},           {"reduce", ReduceMethod, 1},
        {"reduceRight", ReduceRight, 1},
    };
    for (const Entry& e : methods) JS_AddMethod(prototype, e.name, e.handler, e.length, kMethodAttributes);
    CScriptRef* constructor = JS_MakeConstructor(ArrayConstructor, ArrayConstruct, 0, prototype, 0);
    g_JSArrayConstructor = constructor;
    // Added with attributes 0, so unlike the prototype's methods it is neither writable nor
    // configurable.
    JS_AddMethod(constructor, "isArray", IsArray, 0, 0);
    prototype->AddObject("constructor", constructor, 0);
}
