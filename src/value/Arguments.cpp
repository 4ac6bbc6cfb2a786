#include "value/Arguments.h"

#include <cstdint>

#include <cmath>
#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/StringToNumber.h"
#include "value/ValueError.h"
#include "value/ValueHooks.h"

const char* g_CurrentBuiltinName = "";

namespace {

// The arena is a chain of blocks; only the newest takes new texts. Growing starts a further
// block instead of moving the one in use, so earlier texts stay where they are until the reset.
struct ArenaBlock {
    ArenaBlock* previous;
    size_t capacity;
    // the bytes follow
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

constexpr size_t kArenaFirstCapacity = 1024;

ArenaBlock* g_block = nullptr;  // newest block
size_t g_used = 0;              // bytes handed out of the newest block

ArenaBlock* NewBlock(size_t capacity, ArenaBlock* previous)
{
    auto* block = static_cast<ArenaBlock*>(QV_ALLOC(sizeof(ArenaBlock) + capacity, false));
    if (block == nullptr) return nullptr;  // a size the memory manager refuses
    block->previous = previous;
    block->capacity = capacity;
    return block;
}

}  // namespace

char* Code_TempStringAlloc(size_t size)
{
    // Far beyond any text a value can hold; refused before the growth arithmetic can overflow.
    if (size > (SIZE_MAX >> 2)) return nullptr;
    if (g_block == nullptr) {
        g_block = NewBlock(size > kArenaFirstCapacity ? size + size / 2 : kArenaFirstCapacity, nullptr);
        if (g_block == nullptr) return nullptr;
    }
    if (size > g_block->capacity - g_used) {
        // The capacity a single growing block would reach: 3/2 of the old capacity or of the
        // request, and at least what is in use plus the request.
        size_t capacity = g_block->capacity + g_block->capacity / 2;
        if (size + size / 2 > capacity) capacity = size + size / 2;
        if (g_used + size > capacity) capacity = g_used + size;
        // Refused, the arena stays as it was and the caller takes its neutral answer.
        ArenaBlock* grown = NewBlock(capacity, g_block);
        if (grown == nullptr) return nullptr;
        g_block = grown;
        g_used = 0;
    }
    char* text = g_block->Bytes() + g_used;
    g_used += size;
    return text;
}

void Code_TempStringReset()
{
    // Only the newest (largest) block is kept, so the arena settles into one block again.
    if (g_block != nullptr) {
        for (ArenaBlock* old = g_block->previous; old != nullptr;) {
            ArenaBlock* next = old->previous;
            QV_FREE(old);
            old = next;
        }
        g_block->previous = nullptr;
    }
    g_used = 0;
}

void Code_TempStringFree()
{
    Code_TempStringReset();
    QV_FREE(g_block);
    g_block = nullptr;
}

size_t Code_TempStringCapacity() { return g_block != nullptr ? g_block->capacity - g_used : kArenaFirstCapacity; }

// ---------------------------------------------------------------------------------------------
// Argument getters

namespace {

// The argument, or null after raising the error of a position the call does not have.
const RValue* ArgAt(const RValue* args, int32_t argc, int32_t index)
{
    if (args != nullptr && index >= 0 && index < argc) return &args[index];
    Value_RaiseError("%s argument %d missing (the call has %d arguments)", g_CurrentBuiltinName, index + 1,
                     argc > 0 ? argc : 0);
    return nullptr;
}

[[gnu::cold]] void RaiseKind(const char* format, int32_t index, const RValue* v)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    Value_RaiseError(format, g_CurrentBuiltinName, index + 1, RValue_KindName(v));
#pragma GCC diagnostic pop
}

constexpr const char* kBoolError = "%s argument %d incorrect type (%s) expecting a Boolean (KXGB)";
constexpr const char* kRealError = "%s argument %d incorrect type (%s) expecting a Number (KXGR)";
constexpr const char* kFloatError = "%s argument %d incorrect type (%s) expecting a Number (KXGF)";
constexpr const char* kInt32Error = "%s argument %d incorrect type (%s) expecting a Number (KXGI32)";
constexpr const char* kUInt32Error = "%s argument %d incorrect type (%s) expecting a Number (KXGU32)";
constexpr const char* kInt64Error = "%s argument %d incorrect type (%s) expecting a Number";
constexpr const char* kPtrError = "%s argument %d incorrect type (%s) expecting a Number or Pointer";
constexpr const char* kStringError = "%s argument %d incorrect type (%s) expecting a String (KXGS)";

bool StartsWithDigit(const char* text) { return text != nullptr && text[0] >= '0' && text[0] <= '9'; }

// A converted argument: ToNumber of a numeric text or of a struct, released at scope end.
class Converted {
public:
    Converted() { RValue_InitUndefined(&m_value); }
    ~Converted() { RValue_Release(&m_value); }
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;

    const RValue* FromText(const char* text)
    {
        Value_StringToNumber(text, false, &m_value);
        return &m_value;
    }
    const RValue* FromStruct(KXObjectBase* object)
    {
        g_ValueHooks.structToNumber(object, &m_value);
        return &m_value;
    }
    bool IsNaN() const { return (m_value.kind & KIND_MASK) == VALUE_REAL && std::isnan(m_value.val); }

private:
    RValue m_value;
};

// Each numeric getter reads a number kind directly; a numeric text or a struct is converted
// with ToNumber and the converted value read again, where only number kinds are taken.
// Number: the result type and the per-kind conversions of the getter.
template <typename Getter>
typename Getter::Result ReadNumber(const RValue* v, int32_t index, bool converted)
{
    using R = typename Getter::Result;
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Getter::FromReal(v->val);
    case VALUE_INT32:
        return Getter::FromInt32(v->v32);
    case VALUE_INT64:
        return Getter::FromInt64(v->v64);
    case VALUE_STRING: {
        if (converted) break;
        const char* text = RValue_GetStringPtr(v);
        if (!Getter::AcceptsText(text)) break;
        Converted number;
        const RValue* n = number.FromText(text);
        if (Getter::kChecksNaN && number.IsNaN()) {
            Value_RaiseError("%s argument %d unable to convert to integer from provided string (%s), result is nan",
                             g_CurrentBuiltinName, index + 1, text);
            return R{};
        }
        return ReadNumber<Getter>(n, index, true);
    }
    case VALUE_OBJECT: {
        if (converted || v->pObj == nullptr) break;
        Converted number;
        const RValue* n = number.FromStruct(v->pObj);
        if (Getter::kChecksNaN && number.IsNaN()) {
            Value_RaiseError("%s argument %d unable to convert to integer, result is nan", g_CurrentBuiltinName, index + 1);
            return R{};
        }
        return ReadNumber<Getter>(n, index, true);
    }
    default:
        break;
    }
    RaiseKind(Getter::kError, index, v);
    return R{};
}

struct RealGetter {
    using Result = double;
    static constexpr const char* kError = kRealError;
    static constexpr bool kChecksNaN = false;
    static double FromReal(double d) { return d; }
    static double FromInt32(int32_t i) { return i; }
    static double FromInt64(int64_t i) { return static_cast<double>(i); }
    static bool AcceptsText(const char* text) { return StartsWithDigit(text); }
};

struct FloatGetter {
    using Result = float;
    static constexpr const char* kError = kFloatError;
    static constexpr bool kChecksNaN = false;
    static float FromReal(double d) { return static_cast<float>(d); }
    static float FromInt32(int32_t i) { return static_cast<float>(i); }
    static float FromInt64(int64_t i) { return static_cast<float>(i); }
    // Also a negative number: "-" followed by a digit.
    static bool AcceptsText(const char* text)
    {
        return StartsWithDigit(text) || (text != nullptr && text[0] == '-' && StartsWithDigit(text + 1));
    }
};

struct Int32Getter {
    using Result = int32_t;
    static constexpr const char* kError = kInt32Error;
    static constexpr bool kChecksNaN = true;
    static int32_t FromReal(double d) { return Numeric_TruncWrapInt32(d); }
    static int32_t FromInt32(int32_t i) { return i; }
    static int32_t FromInt64(int64_t i) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i))); }
    static bool AcceptsText(const char* text) { return StartsWithDigit(text); }
};

struct UInt32Getter {
    using Result = uint32_t;
    static constexpr const char* kError = kUInt32Error;
    static constexpr bool kChecksNaN = false;
    static uint32_t FromReal(double d) { return Arg_RealToUInt32(d); }
    static uint32_t FromInt32(int32_t i) { return static_cast<uint32_t>(i); }
    static uint32_t FromInt64(int64_t i) { return static_cast<uint32_t>(static_cast<uint64_t>(i)); }
    static bool AcceptsText(const char* text) { return StartsWithDigit(text); }
};

struct Int64Getter {
    using Result = int64_t;
    static constexpr const char* kError = kInt64Error;
    static constexpr bool kChecksNaN = false;
    static int64_t FromReal(double d) { return Numeric_TruncToInt64(d); }
    static int64_t FromInt32(int32_t i) { return i; }
    static int64_t FromInt64(int64_t i) { return i; }
    static bool AcceptsText(const char* text) { return StartsWithDigit(text); }
};

template <typename Getter>
typename Getter::Result GetNumber(const RValue* args, int32_t argc, int32_t index)
{
    const RValue* v = ArgAt(args, argc, index);
    if (v == nullptr) return typename Getter::Result{};
    return ReadNumber<Getter>(v, index, false);
}

}  // namespace

bool Arg_GetBool(const RValue* args, int32_t argc, int32_t index)
{
    const RValue* v = ArgAt(args, argc, index);
    if (v == nullptr) return false;
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL: return v->val > 0.5;
    case VALUE_BOOL: return v->val != 0.0;  // NaN counts as true
    case VALUE_INT32: return v->v32 > 0;
    case VALUE_INT64: return v->v64 > 0;
    case VALUE_OBJECT: return v->pObj != nullptr;
    case VALUE_UNDEFINED: return false;
    default: break;
    }
    RaiseKind(kBoolError, index, v);
    return false;
}

double Arg_GetRealFull(const RValue* args, int32_t argc, int32_t index) { return GetNumber<RealGetter>(args, argc, index); }
float Arg_GetFloatFull(const RValue* args, int32_t argc, int32_t index) { return GetNumber<FloatGetter>(args, argc, index); }
int32_t Arg_GetInt32Full(const RValue* args, int32_t argc, int32_t index) { return GetNumber<Int32Getter>(args, argc, index); }
uint32_t Arg_GetUInt32Full(const RValue* args, int32_t argc, int32_t index) { return GetNumber<UInt32Getter>(args, argc, index); }
int64_t Arg_GetInt64Full(const RValue* args, int32_t argc, int32_t index) { return GetNumber<Int64Getter>(args, argc, index); }

intptr_t Arg_GetPtrOrInt(const RValue* args, int32_t argc, int32_t index)
{
    const RValue* v = ArgAt(args, argc, index);
    if (v == nullptr) return -1;
    switch (v->kind & KIND_MASK) {
    case VALUE_REAL: return Numeric_TruncWrapInt32(v->val);
    case VALUE_INT32: return v->v32;
    // Pointer-sized on this build: neither an int64 nor a pointer loses its upper half.
    case VALUE_INT64: return static_cast<intptr_t>(v->v64);
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v->ptr);
    default: break;
    }
    RaiseKind(kPtrError, index, v);
    return -1;
}

const char* Arg_GetString(const RValue* args, int32_t argc, int32_t index)
{
    const RValue* v = ArgAt(args, argc, index);
    if (v == nullptr) return "";
    switch (v->kind & KIND_MASK) {
    case VALUE_STRING: {
        const char* text = RValue_GetStringPtr(v);
        return text != nullptr ? text : "";
    }
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT: {
        ValueTextBuffer text;
        RValue_AppendText(&text, v);
        char* copy = Code_TempStringAlloc(text.Length() + 1);
        if (copy == nullptr) return "";
        std::memcpy(copy, text.Text(), text.Length() + 1);
        return copy;
    }
    default:
        break;
    }
    RaiseKind(kStringError, index, v);
    return "";
}
