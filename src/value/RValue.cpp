/*
 * Manages script values of every kind: copying and releasing them, turning them into bool,
 * integers, double, pointer or text, and storing them in a binary form. Each operation switches on
 * the masked kind word, and arrays recurse into their elements. A struct is first reduced to a
 * plain value through g_ValueHooks, which is called without a check, so the hooks must be
 * installed before a struct is converted. Text conversions share one nesting depth and mark the
 * containers being visited, while the binary form passes its depth along as an argument.
 */
#include "value/RValue.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/StringToNumber.h"
#include "value/ValueBuffer.h"
#include "value/ValueError.h"
#include "value/ValueHooks.h"

// ---------------------------------------------------------------------------------------------
// Kinds, copy and release

const char* RValue_KindNameOf(uint32_t kind)
{
    // Indexed directly by kind code, so the order must match RValueKind from 0 to 14, and a new
    // kind needs its entry at the same position.
    static const char* const kNames[] = {"number", "string", "array", "ptr",   "vec3", "undefined", "struct", "int32",
                                         "vec4",   "vec44",  "int64", "accessor", "null", "bool",   "iterator"};
    // VALUE_UNSET is 0x00ffffff after masking, far past the table, so the bounds test below gives
    // it "unknown".
    const uint32_t k = kind & KIND_MASK;
    return k < sizeof kNames / sizeof kNames[0] ? kNames[k] : "unknown";
}

const char* RValue_KindName(const RValue* v)
{
    // Tested before the table lookup, which knows only kind codes and cannot tell a function
    // object from others of its kind.
    if (RValue_IsFunctionObject(v)) return "method";
    return RValue_KindNameOf(v->kind);
}

void RValue_ReleaseSlow(RValue* v)
{
    // The value is emptied before its content is let go. Destroying an owned pointee runs its
    // destructor, and if that code reaches this value again it finds undefined instead of a
    // pointer about to be dropped a second time.
    const RValue held = *v;
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
    switch (held.kind & KIND_MASK) {
    case VALUE_STRING:
        RefString_Release(held.pRefString);
        break;
    case VALUE_ARRAY:
        if (held.pArray != nullptr) {
            Array_DecRef(held.pArray);
            Array_ClaimOwner(held.pArray);
        }
        break;
    case VALUE_PTR:
        // A raw pointer without RVF_OWNED is only borrowed, so nothing is destroyed for it.
        if ((held.flags & RVF_OWNED) != 0 && held.ptr != nullptr) delete static_cast<RValueOwned*>(held.ptr);
        break;
    default:
        break;
    }
}

// Handles the kinds the inline RValue_Copy does not finish itself. The old content of dst is
// overwritten without a release, so dst must hold nothing or its reference leaks.
void RValue_CopySlow(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    dst->flags = src->flags;
    switch (src->kind & KIND_MASK) {
    case VALUE_STRING:
        dst->pRefString = src->pRefString;
        RefString_AddRef(dst->pRefString);
        break;
    case VALUE_ARRAY:
        dst->pArray = src->pArray;
        if (dst->pArray != nullptr) {
            Array_IncRef(dst->pArray);
            Array_ClaimOwner(dst->pArray);
            GC_WriteBarrier(GC_GetOwner(), dst->pArray);
        }
        break;
    case VALUE_PTR:
    case VALUE_ITERATOR:
        dst->ptr = src->ptr;
        break;
    case VALUE_INT32:
        // Only four bytes of the payload belong to an int32. Clearing all eight first keeps stale
        // bytes out of the upper half.
        dst->v64 = 0;
        dst->v32 = src->v32;
        break;
    case VALUE_OBJECT:
        // No count is taken for a struct: its lifetime is left to the collector, which learns of
        // the new holder through the write barrier.
        dst->pObj = src->pObj;
        GC_WriteBarrier(GC_GetOwner(), dst->pObj);
        break;
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_UNDEFINED:
    case VALUE_INT64:
        dst->v64 = src->v64;
        break;
    default:
        // vec3, vec4, vec44, accessor, null, unset and unknown codes carry no payload.
        dst->v64 = 0;
        break;
    }
}

void RValue_InitString(RValue* v, const char* text)
{
    v->pRefString = RefString_Create(text);
    v->flags = 0;
    v->kind = VALUE_STRING;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The text may belong to the value itself: make the new record first.
    RefString* s = RefString_Create(text);
    RValue_Release(v);
    v->pRefString = s;
    v->flags = 0;
    v->kind = VALUE_STRING;
}

// The pointer is borrowed from the string record. It stays usable only while some value still
// refers to that record, so copy the text before releasing the last one.
const char* RValue_GetStringPtr(const RValue* v)
{
    if ((v->kind & KIND_MASK) != VALUE_STRING || v->pRefString == nullptr) return nullptr;
    return v->pRefString->m_thing;
}

// ---------------------------------------------------------------------------------------------
// Number prefixes of strings, independent of the process locale

namespace {
// Created once on first use and kept for the life of the process; the function-local static makes
// that first call thread-safe.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Follows strtoull: leading blanks and an optional 0x are accepted, reading stops at the first
// non-hexadecimal character, and text without digits gives 0. For example "1F" gives 31 and "1Fz"
// gives 31 as well.
uint64_t ParseHex(const char* text) { return strtoull_l(text, nullptr, 16, CLocale()); }

// ToNumber of a struct; an answer that is not a number is taken as NaN.
void StructToNumber(KXObjectBase* object, RValue* result)
{
    // The hook is handed a value with defined content, so the kind test after the call is
    // meaningful even if the hook writes nothing.
    RValue_InitUndefined(result);
    g_ValueHooks.structToNumber(object, result);
    // Replacing these kinds by NaN ends the recursion: ConvertStruct passes the result back to the
    // conversion it came from, and another struct there would call the hook again. Strings,
    // undefined and the remaining kinds pass through and are converted or refused by that
    // conversion.
    const uint32_t k = result->kind & KIND_MASK;
    if (k == VALUE_OBJECT || k == VALUE_ARRAY || k == VALUE_ACCESSOR) {
        RValue_Release(result);
        RValue_InitReal(result, std::nan(""));
    }
}

// The texts a conversion raises for the kinds it cannot convert.
struct KindErrorTexts {
    const char* array;
    const char* undefined;
    const char* unset;
    // Used as a format string by RaiseKindError, so it must hold exactly one %d and no other
    // conversion.
    const char* incorrect;  // with the kind code
};
constexpr KindErrorTexts kInt32Errors = {"I32 argument is array", "I32 argument is undefined", "I32 argument is unset",
                                         "I32 argument incorrect type %d"};
constexpr KindErrorTexts kInt64Errors = {"INT64 argument is array", "I64 argument is undefined", "I64 argument is unset",
                                         "I64 argument incorrect type %d"};
constexpr KindErrorTexts kRealErrors = {"REAL argument is array", "REAL argument is undefined", "REAL argument is unset",
                                        "REAL argument incorrect type %d"};
constexpr KindErrorTexts kPtrErrors = {"PTR argument is array", "PTR argument is undefined", "PTR argument is unset",
                                       "PTR argument incorrect type %d"};

// The raise may return when errors are being captured, so callers must still answer a value
// afterwards. A null value, kind 12, takes the default branch and gives "I32 argument incorrect
// type 12" with the int32 texts.
void RaiseKindError(const KindErrorTexts& texts, uint32_t kind)
{
    switch (kind & KIND_MASK) {
    case VALUE_ARRAY: Value_RaiseError("%s", texts.array); break;
    case VALUE_UNDEFINED: Value_RaiseError("%s", texts.undefined); break;
    case VALUE_UNSET: Value_RaiseError("%s", texts.unset); break;
    default:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        Value_RaiseError(texts.incorrect, static_cast<int>(kind & KIND_MASK));
#pragma GCC diagnostic pop
        break;
    }
}

// Runs a struct through the hook and then through convert, which the callers set to their own
// function, so the number gets the same rules as a plain value. One extra level is the most this
// recurses, since StructToNumber never hands back a struct.
template <typename T, typename F>
T ConvertStruct(const RValue* v, F convert)
{
    RValue number;
    StructToNumber(v->pObj, &number);
    const T result = convert(&number);
    // The hook may have answered a string, which holds a reference that has to be dropped here.
    RValue_Release(&number);
    return result;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

bool RValue_ToBool(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // The threshold is one half, not zero: 0.5 and -1 are false, 0.6 is true. NaN compares
        // false, so a struct without a numeric answer is false too.
        return v->val > 0.5;
    case VALUE_STRING: {
        if (v->pRefString == nullptr) return false;
        const char* text = v->pRefString->m_thing;
        bool b = false;
        if (String_ParseBool(text, &b)) return b;
        Value_RaiseError("unable to convert string \"%s\" to bool", text);
        return false;
    }
    case VALUE_INT32:
        // Negative integers are false, in line with the comparison used for reals.
        return v->v32 > 0;
    case VALUE_INT64:
        return v->v64 > 0;
    case VALUE_OBJECT:
        return ConvertStruct<bool>(v, RValue_ToBool);
    case VALUE_UNDEFINED:
        // Undefined is quietly false here, whereas the number and pointer conversions raise an
        // error for it.
        return false;
    case VALUE_ARRAY:
        Value_RaiseError("bool argument is array");
        return false;
    case VALUE_PTR:
        Value_RaiseError("bool argument is ptr");
        return false;
    case VALUE_UNSET:
        Value_RaiseError("bool argument is unset");
        return false;
    default:
        Value_RaiseError("bool argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
        return false;
    }
}

int32_t RValue_ToInt32(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Numeric_TruncToInt32(v->val);
    case VALUE_STRING: {
        if (v->pRefString == nullptr) return 0;
        int32_t i = 0;
        if (String_ParseInt32(v->pRefString->m_thing, &i)) return i;
        Value_RaiseError("unable to convert string \"%s\" to integer", v->pRefString->m_thing);
        return 0;
    }
    case VALUE_INT32:
    case VALUE_PTR:
    case VALUE_INT64:
        // Keeps the low 32 bits without clamping: the int64 4294967297 (2^32 + 1) gives 1. An
        // int32 shares this path because its four bytes are the low half of v64.
        return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
    case VALUE_OBJECT:
        return ConvertStruct<int32_t>(v, RValue_ToInt32);
    default:
        RaiseKindError(kInt32Errors, v->kind);
        return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Numeric_TruncToInt64(v->val);
    case VALUE_STRING: {
        if (v->pRefString == nullptr) return 0;
        int64_t i = 0;
        if (String_ParseInt64(v->pRefString->m_thing, &i)) return i;
        Value_RaiseError("unable to convert string \"%s\" to int64", v->pRefString->m_thing);
        return 0;
    }
    case VALUE_INT32:
        return v->v32;
    case VALUE_PTR:
        // Goes through a signed type, so an address with its top bit set comes out negative.
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr));
    case VALUE_INT64:
        return v->v64;
    case VALUE_OBJECT:
        return ConvertStruct<int64_t>(v, RValue_ToInt64);
    default:
        RaiseKindError(kInt64Errors, v->kind);
        return 0;
    }
}

double RValue_ToReal(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val;
    case VALUE_STRING: {
        if (v->pRefString == nullptr) return 0.0;
        double d = 0;
        if (String_ParseReal(v->pRefString->m_thing, &d)) return d;
        Value_RaiseError("unable to convert string \"%s\" to number", v->pRefString->m_thing);
        return 0.0;
    }
    case VALUE_INT32:
        return v->v32;
    case VALUE_PTR:
        return static_cast<double>(reinterpret_cast<intptr_t>(v->ptr));
    case VALUE_INT64:
        // A double holds integers exactly only up to 2^53; beyond that the result is rounded, so
        // 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(v->v64);
    case VALUE_OBJECT:
        return ConvertStruct<double>(v, RValue_ToReal);
    default:
        RaiseKindError(kRealErrors, v->kind);
        return 0.0;
    }
}

void* RValue_ToPtr(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return reinterpret_cast<void*>(static_cast<intptr_t>(Numeric_TruncToInt64(v->val)));
    case VALUE_STRING:
        if (v->pRefString == nullptr) return nullptr;
        // Strings are read as hexadecimal here, unlike in the number conversions: "10" gives
        // address 16. This reads back the digits that RValue_AppendText writes for a pointer. Text
        // that is not hexadecimal raises no error and gives null.
        return reinterpret_cast<void*>(static_cast<uintptr_t>(ParseHex(v->pRefString->m_thing)));
    case VALUE_INT32:
        // Sign-extended to pointer width, so -1 becomes an address with all bits set.
        return reinterpret_cast<void*>(static_cast<intptr_t>(v->v32));
    case VALUE_PTR:
        return v->ptr;
    case VALUE_INT64:
        return reinterpret_cast<void*>(static_cast<intptr_t>(v->v64));
    case VALUE_OBJECT:
        // Answers the address of the struct itself, with no call to the number hook and no
        // reference taken.
        return v->pObj;
    default:
        RaiseKindError(kPtrErrors, v->kind);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Text form

ValueTextBuffer::~ValueTextBuffer() { QV_FREE(start); }

// The text must not point into this buffer: growing may move the block and leave the pointer
// dangling before the copy is made.
void ValueTextBuffer::Append(const char* text, size_t length)
{
    // Counts the terminator too. Appending 5 bytes to a fresh buffer needs 6 and allocates 7, as
    // doubling 0 does not help; 3 more bytes then need 9, and doubling to 14 is enough.
    const size_t needed = position + length + 1;
    if (needed > capacity) {
        size_t grown = capacity * 2;
        if (grown < needed + 1) grown = needed + 1;
        start = static_cast<char*>(QV_REALLOC(start, grown));
        capacity = grown;
    }
    // memcpy may not be given a null pointer even for zero bytes, so an empty append skips it.
    if (length > 0) std::memcpy(start + position, text, length);
    position += length;
    // The terminator is not counted in position, so the next append overwrites it and the text
    // stays contiguous.
    start[position] = '\0';
}

void ValueTextBuffer::Append(const char* text) { Append(text, std::strlen(text)); }

// Keeps the block and its capacity, so a buffer used again does not have to grow from nothing.
void ValueTextBuffer::Clear()
{
    position = 0;
    if (start != nullptr) start[0] = '\0';
}

namespace {
// Nesting depth of the conversion in progress: strings inside arrays and structs are quoted.
int32_t g_textDepth = 0;

void AppendReal(ValueTextBuffer* buffer, double d)
{
    // Must come before the truncation below, since NaN has no integer value to compare with.
    if (std::isnan(d)) {
        buffer->Append("NaN", 3);
        return;
    }
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // makes 313 characters, so fixed notation always fits and the result needs no error check.
    char text[400];
    const int64_t whole = Numeric_TruncToInt64(d);
    std::to_chars_result r;
    // Decides between the two forms by a round trip through int64: 3.0 survives it and prints "3",
    // while 2.5 becomes 2 and so prints "2.50". The test looks at the value and not at the rounded
    // text, so 2.999 prints "3.00".
    if (static_cast<double>(whole) == d) {
        r = std::to_chars(text, text + sizeof text, whole);
    } else {
        // Fixed notation with two decimals, correctly rounded, whatever the process locale.
        r = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 2);
    }
    buffer->Append(text, static_cast<size_t>(r.ptr - text));
}

// Marks an array or struct as being converted, and raises the nesting depth, until the scope
// ends (also when a toString call throws).
template <typename Stamp>
class TextVisit {
public:
    // The stamp must be 0 on entry, because the destructor resets it to 0 instead of restoring an
    // earlier value.
    explicit TextVisit(Stamp& stamp) : m_stamp(stamp)
    {
        m_stamp = 1;
        ++g_textDepth;
    }
    ~TextVisit()
    {
        m_stamp = 0;
        --g_textDepth;
    }
    // A copy would clear the mark and lower the depth a second time.
    TextVisit(const TextVisit&) = delete;
    TextVisit& operator=(const TextVisit&) = delete;

private:
    Stamp& m_stamp;
};

void AppendArray(ValueTextBuffer* buffer, RefDynamicArrayOfRValue* a)
{
    // Too deep to show is shown as a cycle: the text of a chain of arrays must not exhaust the stack.
    if (a == nullptr || a->m_visited != 0 || g_textDepth >= kTextNestingLimit) {
        buffer->Append("\"Warning: recursive array found\"");
        return;
    }
    // Created only after the check above, so that meeting an array again leaves the mark of the
    // outer visit in place.
    TextVisit<uint32_t> visit(a->m_visited);
    buffer->Append("[ ", 2);
    // A struct's toString may change the array: length and storage are read afresh each time,
    // and each element is held by a copy while it is converted.
    for (int32_t i = 0; i < a->m_length; ++i) {
        if (i > 0) buffer->Append(",", 1);
        RValue element;
        RValue_Copy(&element, &a->m_Array[i]);
        // Recurses with the depth already raised, which is why string elements gain quotes: the
        // number 1 and the string a give [ 1,"a" ].
        RValue_AppendText(buffer, &element);
        RValue_Release(&element);
    }
    buffer->Append(" ]", 2);
}
// A struct's text is what its callable "toString" answers, when that is a string.
void AppendStruct(ValueTextBuffer* buffer, KXObjectBase* object)
{
    if (object->m_visited != 0 || g_textDepth >= kTextNestingLimit) {
        buffer->Append("\"Warning: recursive struct found\"");
        return;
    }
    // Held across the call to toString, so a script that converts its own struct again gets the
    // warning instead of endless recursion.
    TextVisit<uint32_t> visit(object->m_visited);
    RValue method;
    // Gives the lookup result a defined kind, so a variable that is not found does not leave
    // random bytes for the function test.
    RValue_InitUnset(&method);
    g_ValueHooks.getVariable(object, "toString", &method);
    if (RValue_IsFunctionObject(&method)) {
        RValue result;
        RValue_InitUndefined(&result);
        g_ValueHooks.callFunction(method.pObj, object, 0, nullptr, &result);
        // Any other answer adds nothing to the text. The string goes in without quotes even inside
        // an array, since it bypasses the string case of RValue_AppendText.
        if ((result.kind & KIND_MASK) == VALUE_STRING && result.pRefString != nullptr)
            buffer->Append(result.pRefString->m_thing, static_cast<size_t>(result.pRefString->m_size));
        RValue_Release(&result);
    }
    RValue_Release(&method);
}
}  // namespace

void RValue_AppendText(ValueTextBuffer* buffer, const RValue* v)
{
    // Ample for what is formatted here: 16 hexadecimal digits, or the 20 characters of the lowest
    // int64.
    char text[64];
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
        AppendReal(buffer, v->val);
        break;
    case VALUE_STRING:
        if (v->pRefString == nullptr) break;
        // Quotes mark a string nested in an array or struct; at the top level the text stays bare.
        // Quotes within the text are not escaped, so this form cannot be parsed back reliably.
        if (g_textDepth > 0) buffer->Append("\"", 1);
        // Uses the stored length, so zero bytes inside the text do not cut it short.
        buffer->Append(v->pRefString->m_thing, static_cast<size_t>(v->pRefString->m_size));
        if (g_textDepth > 0) buffer->Append("\"", 1);
        break;
    case VALUE_ARRAY:
        AppendArray(buffer, v->pArray);
        break;
    case VALUE_PTR:
        // One form on every C library: the address as 16 upper-case hexadecimal digits.
        buffer->Append(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%016llX",
                                                               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v->ptr)))));
        break;
    case VALUE_UNDEFINED:
        buffer->Append("undefined", 9);
        break;
    case VALUE_INT32:
        buffer->Append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, v->v32).ptr - text));
        break;
    case VALUE_INT64:
        buffer->Append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, v->v64).ptr - text));
        break;
    case VALUE_BOOL:
        buffer->Append(v->val == 0.0 ? "0" : "1", 1);
        break;
    case VALUE_OBJECT:
        if (v->pObj == nullptr) buffer->Append("null", 4);
        else AppendStruct(buffer, v->pObj);
        break;
    case VALUE_UNSET:
        Value_RaiseError("STRING argument is unset");
        break;
    default:
        // vec3, vec4, vec44, accessor, null and iterator have no text.
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Binary form

namespace {
// Writes the kind word, then the payload: an array holding the real 7 becomes the words 2, 1 and 0
// followed by the double 7. Any change here needs the same change in ReadValue. A false answer can
// leave part of a value in the buffer.
bool WriteValue(const RValue* v, IValueBuffer* buffer, int32_t depth)
{
    // The whole word is stored, high byte included, but the attribute flags are not, so a value
    // read back has none.
    if (!buffer->WriteS32(static_cast<int32_t>(v->kind))) return false;
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return buffer->WriteF64(v->val);
    case VALUE_STRING:
        return buffer->WriteString(v->pRefString != nullptr ? v->pRefString->m_thing : nullptr);
    case VALUE_ARRAY: {
        const RefDynamicArrayOfRValue* a = v->pArray;
        // The reader always takes a count: a null array is written as an empty one, so that
        // the values after it are still read from their own place.
        if (a == nullptr) return buffer->WriteS32(0);
        // Also stops an array that holds itself.
        if (depth >= kValueNestingLimit) return false;
        if (!buffer->WriteS32(a->m_length)) return false;
        for (int32_t i = 0; i < a->m_length; ++i) {
            // With the top level at depth 0 and a limit of 1024, arrays at depths 0 to 1023 are
            // written and one more level fails the whole write.
            if (!WriteValue(&a->m_Array[i], buffer, depth + 1)) return false;
        }
        return true;
    }
    case VALUE_PTR:
        return buffer->WriteU64(static_cast<uint64_t>(reinterpret_cast<intptr_t>(v->ptr)));
    case VALUE_INT32:
        return buffer->WriteS32(v->v32);
    case VALUE_INT64:
        return buffer->WriteU64(static_cast<uint64_t>(v->v64));
    // Structs end up here as well: only their kind is stored, none of their content.
    default:
        return true;
    }
}

// v holds nothing. On failure v may hold a partly read value; the caller releases it.
bool ReadValue(RValue* v, IValueBuffer* buffer, int32_t depth)
{
    int32_t word = 0;
    if (!buffer->ReadS32(&word)) return false;
    // Payload and flags are cleared before the kind is set, so whichever read fails next, the
    // caller can release the value without meeting a stray pointer.
    v->v64 = 0;
    v->flags = 0;
    v->kind = static_cast<uint32_t>(word);
    const uint32_t k = v->kind & KIND_MASK;
    if (k > VALUE_BOOL) {
        // Iterators and unset cells carry nothing; any other code is not a kind.
        if (k == VALUE_ITERATOR || k == VALUE_UNSET) return true;
        v->kind = VALUE_UNDEFINED;
        return false;
    }
    switch (k) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return buffer->ReadF64(&v->val);
    case VALUE_STRING: {
        const char* text = nullptr;
        size_t length = 0;
        if (!buffer->ReadString(&text, &length)) return false;
        // The length is passed explicitly, so the copy does not depend on a zero byte in the data.
        v->pRefString = RefString_Create(text, static_cast<int64_t>(length));
        return v->pRefString != nullptr;
    }
    case VALUE_ARRAY: {
        if (depth >= kValueNestingLimit) return false;
        // This count comes from the data, so it is checked against the bytes left before memory is
        // reserved: with 40 bytes remaining, at most 10 elements pass. A damaged count is refused
        // here instead of causing a huge allocation.
        int32_t count = 0;
        if (!buffer->ReadS32(&count)) return false;
        // Every element takes at least its kind word.
        if (count < 0 || static_cast<size_t>(count) > buffer->Remaining() / 4) return false;
        RefDynamicArrayOfRValue* a = Array_Create();
        // Attached to the value before resizing and filling, so that on a failure the caller's
        // release also frees the array and the elements read so far.
        v->pArray = a;
        if (!Array_Resize(a, count)) return false;
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadValue(&a->m_Array[i], buffer, depth + 1)) return false;
        }
        return true;
    }
    case VALUE_PTR: {
        uint64_t p = 0;
        if (!buffer->ReadU64(&p)) return false;
        // The flags are 0 by now, so a pointer read back is never treated as owned and releasing
        // it destroys nothing.
        v->ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(p));
        return true;
    }
    case VALUE_INT32:
        return buffer->ReadS32(&v->v32);
    case VALUE_INT64: {
        uint64_t i = 0;
        if (!buffer->ReadU64(&i)) return false;
        v->v64 = static_cast<int64_t>(i);
        return true;
    }
    // Kinds without a stored payload keep the zero set above. A struct therefore comes back as a
    // null object, whose text form is "null".
    default:
        return true;
    }
}
}  // namespace

bool RValue_WriteToBuffer(const RValue* v, IValueBuffer* buffer) { return WriteValue(v, buffer, 0); }

bool RValue_ReadFromBuffer(RValue* v, IValueBuffer* buffer)
{
    // ReadValue overwrites without releasing, so the old content has to go first. The second
    // release, after a failure, drops a partly built string or array and leaves v undefined.
    RValue_Release(v);
    if (ReadValue(v, buffer, 0)) return true;
    RValue_Release(v);
    return false;
}
