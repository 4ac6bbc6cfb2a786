// The comparison instruction. The typed kinds 1-6 form the difference left - right in the domain
// of the operands' pair (from the pair table) and decide with the comparison epsilon; strings
// compare by their bytes. Objects, pointers and arrays compare by identity over the whole
// pointer. The ECMAScript-style kinds 7-15 compare through the object runtime's routines.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Numeric.h"
#include "value/ValueError.h"
#include "vm/Comparison.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/OperandFrame.h"
#include "vm/InterpreterSupport.h"
#include "vm/ScriptOperators.h"
#include "vm/VMStack.h"

namespace {

constexpr uint8_t D = VMT_DOUBLE;
constexpr uint8_t F = VMT_FLOAT;
constexpr uint8_t I = VMT_INT;
constexpr uint8_t L = VMT_LONG;
constexpr uint8_t B = VMT_BOOL;
constexpr uint8_t S = VMT_STRING;
constexpr uint8_t U = VMT_UNDEFINED;  // a variable holding undefined
constexpr uint32_t kBad = 0xFF;

struct Operand {
    union {
        double d;
        int64_t l;  // i (an identity: the whole pointer), l and b
    };
    RefString* s;  // string slots and string variables own their record
    uint32_t type;
    int32_t width;
    bool array;
};

// Reads the operand; false for a variable of a kind no comparison takes.
inline bool ReadOperand(const uint8_t* at, uint32_t t, Operand* o)
{
    o->s = nullptr;
    o->type = t;
    o->array = false;
    o->l = 0;
    switch (t) {
    case VMT_DOUBLE: o->d = Stack_Double(at); o->width = 8; return true;
    case VMT_FLOAT: o->d = Stack_Float(at); o->width = 4; return true;
    case VMT_INT:
    case VMT_BOOL: o->l = Stack_Int32(at); o->width = 4; return true;
    case VMT_LONG: o->l = Stack_Int64(at); o->width = 8; return true;
    case VMT_STRING: o->s = Stack_String(at); o->width = 4; return true;
    case VMT_VARIABLE: break;
    default: o->width = VM_StackEntrySize(t); return true;
    }
    o->width = 16;
    RValue v;
    std::memcpy(&v, at, sizeof v);
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: o->type = D; o->d = v.val; return true;
    case VALUE_STRING: o->type = S; o->s = v.pRefString; return true;
    case VALUE_INT32: o->type = I; o->l = v.v32; return true;
    case VALUE_ARRAY: o->array = true; [[fallthrough]];
    case VALUE_PTR:
    case VALUE_OBJECT: o->type = I; o->l = v.v64; return true;
    case VALUE_INT64: o->type = L; o->l = v.v64; return true;
    case VALUE_UNDEFINED: o->type = U; return true;
    default: o->type = kBad; return false;
    }
}

enum Difference : uint8_t {
    kNone = 0,        // the pair is not comparable: only != holds
    kReal,            // as doubles, two infinities of one sign being equal
    kInteger,         // 64-bit, wrapping
    kRealBool,        // the double difference truncated to an int32
    kRealString,      // the text read as a real
    kIntegerString,   // the text read as an int64
    kBoolString,      // the text read as a bool
    kStrings,         // by bytes
    kUndefined,       // equal
};

using vmops::MakePairs;
using vmops::PairTable;

constexpr PairTable kComparePairs = MakePairs({
    {D, D, kReal}, {D, I, kReal}, {I, D, kReal}, {D, L, kReal}, {L, D, kReal},
    {I, I, kInteger}, {I, B, kInteger}, {B, I, kInteger}, {B, B, kInteger},
    {I, L, kInteger}, {L, I, kInteger}, {L, L, kInteger},
    {D, B, kRealBool}, {B, D, kRealBool},
    {D, S, kRealString}, {S, D, kRealString}, {F, S, kRealString}, {S, F, kRealString},
    {I, S, kIntegerString}, {S, I, kIntegerString}, {L, S, kIntegerString}, {S, L, kIntegerString},
    {B, S, kBoolString}, {S, B, kBoolString},
    {S, S, kStrings},
    {U, U, kUndefined},
});

inline double IntegerDifference(int64_t a, int64_t b)
{
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
}

inline const char* TextOf(const RefString* s) { return s != nullptr ? s->m_thing : nullptr; }

// A missing text equals the empty text and is greater than any other.
double StringDifference(const RefString* a, const RefString* b)
{
    const char* x = TextOf(a);
    const char* y = TextOf(b);
    if (x == nullptr || y == nullptr) {
        const bool xEmpty = x == nullptr || x[0] == '\0';
        const bool yEmpty = y == nullptr || y[0] == '\0';
        if (xEmpty && yEmpty) return 0.0;
        return x == nullptr ? 1.0 : -1.0;
    }
    const int c = std::strcmp(x, y);
    return c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0;
}

// The pairs that read a string operand as a number or bool. A text that does not parse makes
// == false and != true without an error; the other kinds raise the conversion's text (after
// the operands are released) and go on with the parser's value.
struct StringReading {
    double diff = 0.0;
    const char* failedFormat = nullptr;  // the text to raise, with the operand's text
    const RefString* failed = nullptr;
};

StringReading ReadStringPair(uint8_t difference, const Operand& left, const Operand& right)
{
    const bool stringLeft = left.type == S;
    const Operand& text = stringLeft ? left : right;
    const Operand& other = stringLeft ? right : left;
    const char* t = TextOf(text.s);
    bool failed = false;
    StringReading r;
    if (difference == kRealString) {
        const double v = VM_StringToReal(t, false, &failed);
        r.diff = stringLeft ? VM_RealDifference(v, other.d) : VM_RealDifference(other.d, v);
        r.failedFormat = "unable to convert string \"%s\" to float";
    } else if (difference == kIntegerString) {
        const int64_t v = VM_StringToInt64(t, false, &failed);
        r.diff = stringLeft ? IntegerDifference(v, other.l) : IntegerDifference(other.l, v);
        r.failedFormat = "unable to convert string \"%s\" to int64";
    } else {
        const int64_t v = VM_StringToBool(t, false, &failed) ? 1 : 0;
        r.diff = stringLeft ? IntegerDifference(v, other.l) : IntegerDifference(other.l, v);
        r.failedFormat = "unable to convert string \"%s\" to bool";
    }
    if (!failed) r.failedFormat = nullptr;
    r.failed = text.s;
    return r;
}

[[gnu::cold, gnu::noinline]] uint8_t* Malformed(uint8_t* sp, uint32_t word, int32_t rightWidth, const char* text,
                                                 VMExecContext* context)
{
    Stack_ReleaseSlot(sp, VM_Type1(word));
    Stack_ReleaseSlot(sp + rightWidth, VM_Type2(word));
    VM_FatalError(context, "%s", text);
    return sp;
}

[[gnu::cold, gnu::noinline]] void RaiseAfterRelease(const char* format, const RefString* quoted, const Operand& left,
                                                    const Operand& right)
{
    const std::string text = TextOf(quoted) != nullptr ? TextOf(quoted) : "";
    RefString_Release(left.s);
    RefString_Release(right.s);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    Value_RaiseError(format, text.c_str());
#pragma GCC diagnostic pop
}

// The fast path of the number pairs whose difference is taken as doubles (int32 differences are
// exact there): doubles, int32s and variables holding reals, bools or int32s.
inline bool LoadNumber(const uint8_t* at, uint32_t t, double* value, int32_t* width)
{
    switch (t) {
    case VMT_DOUBLE: *value = Stack_Double(at); *width = 8; return true;
    case VMT_INT: *value = Stack_Int32(at); *width = 4; return true;
    case VMT_VARIABLE: {
        uint32_t kind;
        std::memcpy(&kind, at + 12, 4);
        kind &= KIND_MASK;
        if (kind == VALUE_REAL || kind == VALUE_BOOL) *value = Stack_Double(at);
        else if (kind == VALUE_INT32) *value = Stack_Int32(at);
        else return false;
        *width = 16;
        return true;
    }
    default: return false;
    }
}

}  // namespace

QV_HANDLER(DoSet)
{
    const uint32_t kind = VM_Mode(word);
    if (kind >= CMP_JS_LT) [[unlikely]] return vmops::ScriptCompare(word, sp, context);
    if (kind - 1u < 6u) [[likely]] {
        double a, b;
        int32_t wr, wl;
        if (LoadNumber(sp, VM_Type1(word), &b, &wr) && LoadNumber(sp + wr, VM_Type2(word), &a, &wl)) [[likely]] {
            uint8_t* const at = sp + wr + wl - 4;
            Stack_SetInt32(at, VM_CompareDecide(kind, VM_RealDifference(a, b), g_CompareEpsilon) ? 1 : 0);
            return at;
        }
    }
    Operand right, left;
    const bool rightOk = ReadOperand(sp, VM_Type1(word), &right);
    const bool leftOk = ReadOperand(sp + right.width, VM_Type2(word), &left);
    if (!rightOk) [[unlikely]] return Malformed(sp, word, right.width, "DoSet :1: Malformed variable", context);
    if (!leftOk) [[unlikely]] return Malformed(sp, word, right.width, "DoSet :2: Malformed variable", context);
    uint8_t* const at = sp + right.width + left.width - 4;
    if ((left.array || right.array) && kind != CMP_EQ && kind != CMP_NE) [[unlikely]] {
        // Two arrays, or an array and undefined, compare under every kind.
        const bool allowed = (left.array || left.type == U) && (right.array || right.type == U);
        if (!allowed) {
            Stack_ReleaseSlot(sp, VM_Type1(word));
            Stack_ReleaseSlot(sp + right.width, VM_Type2(word));
            VM_FatalError(context, "illegal array use");
            return at;
        }
    }
    const uint8_t difference = kComparePairs.action[(left.type & 0xF) * 16 + (right.type & 0xF)];
    bool result;
    switch (difference) {
    case kNone: result = kind == CMP_NE; break;
    case kReal: result = VM_CompareDecide(kind, VM_RealDifference(left.type == D ? left.d : static_cast<double>(left.l),
                                                     right.type == D ? right.d : static_cast<double>(right.l)),
                                g_CompareEpsilon);
        break;
    case kInteger: result = VM_CompareDecide(kind, IntegerDifference(left.l, right.l), g_CompareEpsilon); break;
    case kRealBool: {
        const double a = left.type == D ? left.d : static_cast<double>(left.l);
        const double b = right.type == D ? right.d : static_cast<double>(right.l);
        result = VM_CompareDecide(kind, Numeric_TruncToInt32(a - b), g_CompareEpsilon);
        break;
    }
    case kStrings: result = VM_CompareDecide(kind, StringDifference(left.s, right.s), g_CompareEpsilon); break;
    case kUndefined: result = VM_CompareDecide(kind, 0.0, g_CompareEpsilon); break;
    default: {
        const StringReading r = ReadStringPair(difference, left, right);
        if (r.failedFormat != nullptr && (kind == CMP_EQ || kind == CMP_NE)) {
            result = kind == CMP_NE;
        } else {
            result = VM_CompareDecide(kind, r.diff, g_CompareEpsilon);
            if (r.failedFormat != nullptr) {
                RaiseAfterRelease(r.failedFormat, r.failed, left, right);
                Stack_SetInt32(at, result ? 1 : 0);
                return at;
            }
        }
        break;
    }
    }
    RefString_Release(left.s);
    RefString_Release(right.s);
    Stack_SetInt32(at, result ? 1 : 0);
    return at;
}
