// The arithmetic instructions. Built: the typed semantics of add and sub over doubles, int32
// and int64 values, in typed slots and in variable slots.
#include <cstdint>
#include <cstring>

#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/VMStack.h"

namespace {

// Effective types of operands (the data type codes; 0xFF: the operand is in error).
constexpr uint32_t kBad = 0xFF;

struct Operand {
    uint32_t type;  // VMT_DOUBLE, VMT_INT, VMT_LONG, another type code, or kBad
    double d;
    int64_t l;
    int32_t i;
    int32_t width;
    bool variable;
};

// A variable operand whose value no number pair takes: the error naming it.
[[gnu::cold, gnu::noinline]] void BadVariable(const RValue& v, const char* name, int n, VMExecContext* context)
{
    switch (v.Kind()) {
    case VALUE_ARRAY: VM_FatalError(context, "%s :%d: illegal array use", name, n); break;
    case VALUE_PTR: VM_FatalError(context, "%s :%d: illegal pointer use", name, n); break;
    case VALUE_UNDEFINED: VM_FatalError(context, "%s :%d: undefined value", name, n); break;
    default: VM_FatalError(context, "%s :%d: Malformed variable", name, n); break;
    }
}

// The operand in the slot of type t; n is 1 for the right-hand operand and 2 for the left-hand
// one in the error texts.
inline Operand ReadOperand(const uint8_t* at, uint32_t t, const char* name, int n, VMExecContext* context)
{
    Operand o{t, 0.0, 0, 0, VM_StackEntrySize(t), t == VMT_VARIABLE};
    switch (t) {
    case VMT_DOUBLE: o.d = Stack_Double(at); return o;
    case VMT_INT: o.i = Stack_Int32(at); return o;
    case VMT_LONG: o.l = Stack_Int64(at); return o;
    case VMT_VARIABLE: break;
    default: return o;
    }
    const RValue v = Stack_Value(at);
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: o.type = VMT_DOUBLE; o.d = v.val; return o;
    case VALUE_INT32: o.type = VMT_INT; o.i = v.v32; return o;
    case VALUE_INT64: o.type = VMT_LONG; o.l = v.v64; return o;
    case VALUE_STRING: o.type = VMT_STRING; return o;
    default:
        BadVariable(v, name, n, context);
        o.type = kBad;
        return o;
    }
}

double AsDouble(const Operand& o) { return o.type == VMT_DOUBLE ? o.d : o.type == VMT_LONG ? static_cast<double>(o.l) : o.i; }
int64_t AsInt64(const Operand& o) { return o.type == VMT_LONG ? o.l : o.i; }

struct Arithmetic {
    const char* name;            // "DoAdd": the prefix of the operand errors
    const char* executionError;  // the text of a pair the instruction has no meaning for
    uint32_t scriptModes;        // bit n: mode n selects the ECMAScript-style semantics
};

bool IsNumber(uint32_t type) { return type == VMT_DOUBLE || type == VMT_INT || type == VMT_LONG; }

// The typed semantics over the number pairs: the result is a double when either operand is one,
// else an int64 when either is one, else an int32; a variable slot on either side makes the
// result a variable slot. Op gives the double operation and the wrapping integer one.
template <typename Op>
uint8_t* TypedNumeric(uint32_t word, uint8_t* sp, VMExecContext* context, const Arithmetic& op)
{
    // not built yet: the ECMAScript-style semantics.
    if ((op.scriptModes >> VM_Mode(word) & 1) != 0) return VM_NotBuiltYet(word, sp, context);
    const Operand right = ReadOperand(sp, VM_Type1(word), op.name, 1, context);
    if (right.type == kBad) return sp;
    const Operand left = ReadOperand(sp + right.width, VM_Type2(word), op.name, 2, context);
    if (left.type == kBad) return sp;
    if (!IsNumber(left.type) || !IsNumber(right.type)) {
        // not built yet: the string forms.
        if (left.type == VMT_STRING || right.type == VMT_STRING) return VM_NotBuiltYet(word, sp, context);
        VM_FatalError(context, "%s", op.executionError);
        return sp;
    }
    uint8_t* const end = sp + right.width + left.width;
    const bool variable = left.variable || right.variable;
    if (left.type == VMT_DOUBLE || right.type == VMT_DOUBLE) {
        const double r = Op::Real(AsDouble(left), AsDouble(right));
        if (!variable) {
            Stack_SetDouble(end - 8, r);
            return end - 8;
        }
        int64_t bits;
        std::memcpy(&bits, &r, 8);
        Stack_SetValueParts(end - 16, bits, 0, VALUE_REAL);
        return end - 16;
    }
    if (left.type == VMT_LONG || right.type == VMT_LONG) {
        const int64_t r = static_cast<int64_t>(Op::Integer(static_cast<uint64_t>(AsInt64(left)), static_cast<uint64_t>(AsInt64(right))));
        if (!variable) {
            Stack_SetInt64(end - 8, r);
            return end - 8;
        }
        Stack_SetValueParts(end - 16, r, 0, VALUE_INT64);
        return end - 16;
    }
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(Op::Integer(static_cast<uint32_t>(left.i), static_cast<uint32_t>(right.i))));
    if (!variable) {
        Stack_SetInt32(end - 4, r);
        return end - 4;
    }
    Stack_SetValueParts(end - 16, static_cast<uint32_t>(r), 0, VALUE_INT32);
    return end - 16;
}

struct AddOp {
    static double Real(double a, double b) { return a + b; }
    static uint64_t Integer(uint64_t a, uint64_t b) { return a + b; }
};
struct SubOp {
    static double Real(double a, double b) { return a - b; }
    static uint64_t Integer(uint64_t a, uint64_t b) { return a - b; }
};

const Arithmetic kAdd = {"DoAdd", "DoAdd :: Execution Error", 0x6};
const Arithmetic kSub = {"DoSub", "DoSub:: Execution Error", 0x2};

}  // namespace

QV_HANDLER(DoAdd)
{
    return TypedNumeric<AddOp>(word, sp, context, kAdd);
}

QV_HANDLER(DoSub)
{
    return TypedNumeric<SubOp>(word, sp, context, kSub);
}

// not built yet: multiplication, division, integer quotient and remainder.
QV_HANDLER(DoMul) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoDiv) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoRem) { return VM_NotBuiltYet(word, sp, context); }
QV_HANDLER(DoMod) { return VM_NotBuiltYet(word, sp, context); }
