// The comparison instruction. Built: the typed kinds 1-6 over numbers and bools, in typed slots
// and in variable slots, and undefined against undefined.
#include <cmath>
#include <cstdint>

#include "platform/Numeric.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

namespace {

constexpr uint32_t kUndefined = 9;  // the undefined type of a variable holding undefined
constexpr uint32_t kBad = 0xFF;

struct Operand {
    uint32_t type;
    double d;
    int64_t l;
    int32_t width;
};

[[gnu::cold, gnu::noinline]] void Malformed(int n, VMExecContext* context)
{
    VM_FatalError(context, "DoSet :%d: Malformed variable", n);
}

inline Operand ReadOperand(const uint8_t* at, uint32_t t, int n, VMExecContext* context, bool* notBuilt)
{
    Operand o{t, 0.0, 0, VM_StackEntrySize(t)};
    switch (t) {
    case VMT_DOUBLE: o.d = Stack_Double(at); return o;
    case VMT_FLOAT: o.d = Stack_Float(at); return o;
    case VMT_INT:
    case VMT_BOOL: o.l = Stack_Int32(at); return o;
    case VMT_LONG: o.l = Stack_Int64(at); return o;
    case VMT_VARIABLE: break;
    default: return o;
    }
    const RValue v = Stack_Value(at);
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: o.type = VMT_DOUBLE; o.d = v.val; return o;
    case VALUE_INT32: o.type = VMT_INT; o.l = v.v32; return o;
    case VALUE_INT64: o.type = VMT_LONG; o.l = v.v64; return o;
    case VALUE_UNDEFINED: o.type = kUndefined; return o;
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
        // not built yet: strings, and the identity of arrays, pointers and objects.
        *notBuilt = true;
        return o;
    default:
        Malformed(n, context);
        o.type = kBad;
        return o;
    }
}

bool IsInteger(uint32_t t) { return t == VMT_INT || t == VMT_BOOL || t == VMT_LONG; }
bool IsNumber(uint32_t t) { return IsInteger(t) || t == VMT_DOUBLE; }

// The difference left - right in the domain of the pair; false for a pair outside the table.
bool Difference(const Operand& left, const Operand& right, double* diff)
{
    const uint32_t a = left.type;
    const uint32_t b = right.type;
    if (a == kUndefined || b == kUndefined) {
        *diff = 0.0;
        return a == b;
    }
    if (!IsNumber(a) || !IsNumber(b)) return false;
    if (IsInteger(a) && IsInteger(b)) {
        *diff = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(left.l) - static_cast<uint64_t>(right.l)));
        return true;
    }
    if ((a == VMT_DOUBLE && b == VMT_BOOL) || (a == VMT_BOOL && b == VMT_DOUBLE)) {
        const double l = a == VMT_BOOL ? static_cast<double>(left.l) : left.d;
        const double r = b == VMT_BOOL ? static_cast<double>(right.l) : right.d;
        *diff = Numeric_TruncToInt32(l - r);
        return true;
    }
    const double l = a == VMT_DOUBLE ? left.d : static_cast<double>(left.l);
    const double r = b == VMT_DOUBLE ? right.d : static_cast<double>(right.l);
    *diff = l - r;
    // Two infinities of the same sign are equal.
    if (std::isnan(*diff) && std::isinf(l) && std::isinf(r)) *diff = 0.0;
    return true;
}

bool Decide(uint32_t kind, double diff, double e)
{
    if (std::isnan(diff)) return false;
    switch (kind) {
    case CMP_LT: return diff < -e;
    case CMP_LE: return diff <= e;
    case CMP_EQ: return diff >= -e && diff <= e;
    case CMP_NE: return diff < -e || diff > e;
    case CMP_GE: return diff >= -e;
    case CMP_GT: return diff > e;
    default: return false;
    }
}

}  // namespace

QV_HANDLER(DoSet)
{
    const uint32_t kind = VM_Mode(word);
    // not built yet: the ECMAScript-style comparisons and "in".
    if (kind >= CMP_JS_LT) return VM_NotBuiltYet(word, sp, context);
    bool notBuilt = false;
    const Operand right = ReadOperand(sp, VM_Type1(word), 1, context, &notBuilt);
    if (right.type == kBad) return sp;
    const Operand left = ReadOperand(sp + right.width, VM_Type2(word), 2, context, &notBuilt);
    if (left.type == kBad) return sp;
    if (notBuilt || left.type == VMT_STRING || right.type == VMT_STRING) return VM_NotBuiltYet(word, sp, context);
    double diff = 0.0;
    const bool result = Difference(left, right, &diff) ? Decide(kind, diff, g_CompareEpsilon) : kind == CMP_NE;
    uint8_t* const at = sp + right.width + left.width - 4;
    Stack_SetInt32(at, result ? 1 : 0);
    return at;
}
