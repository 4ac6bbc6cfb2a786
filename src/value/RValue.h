// The 16-byte script value, its kinds, and the reference-counted string behind string values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct RefString;
class RefDynamicArrayOfRValue;
class KXObjectBase;
class IValueBuffer;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00ffffff,
};

// Every kind test masks the kind word: its high byte is not part of the kind.
constexpr uint32_t KIND_MASK = 0x00ffffff;

// Attribute bits of a value.
enum RValueFlags : uint32_t {
    RVF_ENUMERABLE = 1,
    RVF_CONFIGURABLE = 2,
    RVF_WRITABLE = 4,
    RVF_OWNED = 8,  // a raw pointer value that owns its pointee
};
constexpr uint32_t RVF_DEFAULT = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;

// A raw pointer value with RVF_OWNED owns a pointee of this shape and destroys it on release.
struct RValueOwned {
    virtual ~RValueOwned() = default;
};

struct RValue {
    union {
        double val;       // real, bool
        int32_t v32;      // int32 (low 4 bytes)
        int64_t v64;      // int64
        void* ptr;        // raw pointer, iterator
        RefString* pRefString;
        RefDynamicArrayOfRValue* pArray;
        KXObjectBase* pObj;  // object, accessor
    };  // pointers use all 8 bytes
    uint32_t flags;
    uint32_t kind;

    uint32_t Kind() const { return kind & KIND_MASK; }
};
static_assert(sizeof(RValue) == 16, "compiled code and the collector rely on 16-byte values");

// The string record. A string value owns one reference; a record lives while a value refers to it.
// Records live in one reserved address range so that a 32-bit handle names each of them: the
// interpreter keeps string stack slots 4 bytes wide.
struct RefString {
    char* m_thing;                  // owned, zero-terminated UTF-8
    std::atomic<int32_t> m_refCount;
    int32_t m_size;                 // length in bytes, without the terminator

    const char* Get() const { return m_thing; }
    int32_t Size() const { return m_size; }
};
static_assert(sizeof(RefString) == 16);

// A new record holding a private copy of the text (length bytes; -1: up to the zero byte), count 1.
RefString* RefString_Create(const char* text, int64_t length = -1);
// A new record whose text block holds length bytes (for the caller to fill) and a zero; null
// after the runtime error "Memory allocation failed: ..." when no record can be that long.
RefString* RefString_Alloc(int64_t length);
// A new record that takes over a zero-terminated text block from the memory manager.
RefString* RefString_Adopt(char* text, int32_t length);
// New records for a + b and for count copies of s (null records read as empty texts). Sizes are
// worked out in 64 bits; one beyond the record length raises the allocation error, answering null.
RefString* RefString_Concat(const RefString* a, const RefString* b);
RefString* RefString_Repeat(const RefString* s, int64_t count);
void RefString_AddRef(RefString* s);
// Null-safe; frees the text and the record when the last reference goes.
void RefString_Release(RefString* s);
// The 32-bit handle of a record (0 for null) and back. A handle that names no live record
// answers null.
uint32_t RefString_Handle(const RefString* s);
RefString* RefString_FromHandle(uint32_t handle);
// Live string records (for leak checks and the debugger).
int64_t RefString_LiveCount();

// Kind names used in error texts ("number", "string", ...; "unknown" for unset and codes above 14).
const char* RValue_KindName(const RValue* v);
const char* RValue_KindNameOf(uint32_t kind);

// Out-of-line parts of release and copy.
void RValue_ReleaseSlow(RValue* v);
void RValue_CopySlow(RValue* dst, const RValue* src);

// Frees the text and the record of a string whose last reference went.
void RefString_Free(RefString* s);

// Drops what the value owns and leaves it undefined.
inline void RValue_Release(RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    if (k == VALUE_STRING) {
        RefString* s = v->pRefString;
        v->v64 = 0;
        v->flags = 0;
        v->kind = VALUE_UNDEFINED;
        if (s != nullptr && s->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) RefString_Free(s);
        return;
    }
    // Besides strings, only arrays and raw pointers own something.
    if (k == VALUE_ARRAY || k == VALUE_PTR) {
        RValue_ReleaseSlow(v);
        return;
    }
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

// dst must hold nothing (released or fresh). Strings and arrays gain a reference; objects and
// arrays are reported to the write barrier with the current GC owner as holder.
inline void RValue_Copy(RValue* dst, const RValue* src)
{
    const uint32_t k = src->kind & KIND_MASK;
    if (k == VALUE_REAL || k == VALUE_BOOL || k == VALUE_UNDEFINED || k == VALUE_INT64) {
        dst->v64 = src->v64;
        dst->flags = src->flags;
        dst->kind = src->kind;
        return;
    }
    if (k == VALUE_STRING) {
        RefString* s = src->pRefString;
        if (s != nullptr) s->m_refCount.fetch_add(1, std::memory_order_relaxed);
        dst->pRefString = s;
        dst->flags = src->flags;
        dst->kind = src->kind;
        return;
    }
    RValue_CopySlow(dst, src);
}

// Release of the destination, then copy; assigning a value to itself does nothing.
inline void RValue_Assign(RValue* dst, const RValue* src)
{
    if (dst == src) return;
    RValue_Release(dst);
    RValue_Copy(dst, src);
}

// Constructors of plain values (the destination holds nothing).
inline void RValue_InitReal(RValue* v, double d) { v->val = d; v->flags = 0; v->kind = VALUE_REAL; }
inline void RValue_InitBool(RValue* v, bool b) { v->val = b ? 1.0 : 0.0; v->flags = 0; v->kind = VALUE_BOOL; }
inline void RValue_InitInt32(RValue* v, int32_t i) { v->v64 = 0; v->v32 = i; v->flags = 0; v->kind = VALUE_INT32; }
inline void RValue_InitInt64(RValue* v, int64_t i) { v->v64 = i; v->flags = 0; v->kind = VALUE_INT64; }
inline void RValue_InitUndefined(RValue* v) { v->v64 = 0; v->flags = 0; v->kind = VALUE_UNDEFINED; }
inline void RValue_InitUnset(RValue* v) { v->v64 = 0; v->flags = 0; v->kind = VALUE_UNSET; }
inline void RValue_InitPtr(RValue* v, void* p) { v->ptr = p; v->flags = 0; v->kind = VALUE_PTR; }

// String setters: Set releases first, Init expects a value that holds nothing.
void RValue_SetString(RValue* v, const char* text);
void RValue_InitString(RValue* v, const char* text);
// The text of a string value; null for other kinds and a null record.
const char* RValue_GetStringPtr(const RValue* v);

// Conversions. A failure raises the runtime error (Value_RaiseError) with the value's text;
// when that returns (errors being captured) they answer 0, false or null.
bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
double RValue_ToReal(const RValue* v);
void* RValue_ToPtr(const RValue* v);

// A growable zero-terminated text (memory manager), the target of the text form.
struct ValueTextBuffer {
    size_t position = 0;   // write position: the length of the text so far
    char* start = nullptr;
    size_t capacity = 0;

    ValueTextBuffer() = default;
    ~ValueTextBuffer();
    ValueTextBuffer(const ValueTextBuffer&) = delete;
    ValueTextBuffer& operator=(const ValueTextBuffer&) = delete;

    // When the bytes and the terminator do not fit, grows to the larger of twice the capacity
    // and the size needed plus one.
    void Append(const char* text, size_t length);
    void Append(const char* text);
    const char* Text() const { return start != nullptr ? start : ""; }
    size_t Length() const { return position; }
    void Clear();
};

// Appends the value's text form ("3", "2.50", "[ 1,\"a\" ]", a struct's toString, ...).
// Arrays and structs nested deeper than kTextNestingLimit show the recursion warning.
void RValue_AppendText(ValueTextBuffer* buffer, const RValue* v);
constexpr int32_t kTextNestingLimit = 256;

// The binary form (saved games, variable lists). Writing fails when the buffer refuses bytes or
// arrays nest too deeply. Reading releases the value first; damaged or truncated data leaves it
// undefined and answers false.
bool RValue_WriteToBuffer(const RValue* v, IValueBuffer* buffer);
bool RValue_ReadFromBuffer(RValue* v, IValueBuffer* buffer);
// Arrays nested deeper than this are refused by both directions.
constexpr int32_t kValueNestingLimit = 1024;
