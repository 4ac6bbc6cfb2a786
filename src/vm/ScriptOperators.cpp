/*
 * Carries out the operators that follow ECMAScript rules on operands taken from the interpreter's
 * stack. Each entry function takes its operands off as whole values, raises an error for an unset
 * one, checks that the conversions it needs are installed in g_VMObjectRuntime, converts, and
 * pushes the result below the position left after the operands. It answers the new stack position,
 * which on an error is the one without operands and without a result. Operands are owned by the
 * function once taken, and they are released before an error is raised, so nothing stays held
 * whether or not the raise returns.
 */
#include "vm/ScriptOperators.h"

#include <cstring>

#include "platform/Numeric.h"
#include "vm/Handlers.h"
#include "vm/Instruction.h"
#include "vm/InterpreterSupport.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VMStack.h"

namespace vmops {
namespace {

bool IsUnset(const RValue& v) { return v.Kind() == VALUE_UNSET; }

// Whatever is not an int64 is read as a real, so the conversions must answer one of the two.
// Widening rounds above 2^53: 9007199254740993 becomes 9007199254740992.
double NumberOf(const RValue& v) { return v.Kind() == VALUE_INT64 ? static_cast<double>(v.v64) : v.val; }

// Calls through the hook without a null test, so Installed must have answered true for the same
// conversion. Both switches have to choose the same hook for each case.
int32_t Convert(ScriptConversion conversion, RValue* result, const RValue* value)
{
    switch (conversion) {
    case ScriptConversion::Int32: return g_VMObjectRuntime.toInt32(result, value);
    case ScriptConversion::Integer: return g_VMObjectRuntime.toInteger(result, value);
    default: return g_VMObjectRuntime.toNumber(result, value, false);
    }
}

bool Installed(ScriptConversion conversion)
{
    switch (conversion) {
    case ScriptConversion::Int32: return g_VMObjectRuntime.toInt32 != nullptr;
    case ScriptConversion::Integer: return g_VMObjectRuntime.toInteger != nullptr;
    default: return g_VMObjectRuntime.toNumber != nullptr;
    }
}

// The slot as a value (undefined for the types without one); answers the address after it.
uint8_t* Take(RValue* out, uint32_t type, uint8_t* entry)
{
    RValue_InitUndefined(out);
    // The pop's answer is used as a distance from entry, so the result stays a writable pointer
    // based on entry.
    return entry + (VM_PopTypedValue(out, type, entry) - entry);
}

// Both operands as values; answers the stack position without them.
uint8_t* TakeBoth(uint32_t word, uint8_t* sp, RValue* left, RValue* right)
{
    // The inner call runs first and takes the right operand, which lies on top. With two whole
    // values and sp at 1000, right is at 1000, left at 1016 and the answer is 1032; a real result
    // then goes to 1016.
    return Take(left, VM_Type2(word), Take(right, VM_Type1(word), sp));
}

// ScriptAdd passes left and right here a second time on its failure path, and ScriptCompare passes
// one undefined value twice, so a released value has to stand another release.
void ReleaseAll(RValue* a, RValue* b, RValue* c, RValue* d)
{
    for (RValue* v : {a, b, c, d}) RValue_Release(v);
}

// The real result as a whole value in place of the operands.
uint8_t* PushReal(uint8_t* at, double d)
{
    // The bit pattern is copied, not converted, so the sign of -0.0 and the bits of a NaN reach
    // the slot unchanged.
    int64_t bits;
    std::memcpy(&bits, &d, 8);
    Stack_SetValueParts(at - 16, bits, 0, VALUE_REAL);
    return at - 16;
}

}  // namespace

uint8_t* ScriptBinary(uint32_t word, uint8_t* sp, VMExecContext* context, const ScriptBinaryOp& op)
{
    RValue left, right;
    uint8_t* const at = TakeBoth(word, sp, &left, &right);
    RValue l = Value_Undefined();
    RValue r = Value_Undefined();
    if (IsUnset(left) || IsUnset(right)) {
        // With both operands unset, the left one is named.
        const char* text = IsUnset(left) ? op.unsetLeft : op.unsetRight;
        ReleaseAll(&left, &right, &l, &r);
        VM_ThrowReferenceError(text);
        return at;
    }
    if (!Installed(op.convertLeft) || !Installed(op.convertRight)) {
        ReleaseAll(&left, &right, &l, &r);
        return VM_NeedsObjectRuntime(word, sp, context);
    }
    int32_t status = Convert(op.convertLeft, &l, &left);
    const char* failure = op.failLeft;
    // The right operand is converted only after the left one succeeded, so a script conversion on
    // the right does not run after one on the left has thrown. failure follows along and names the
    // side tried last.
    if (status == kConvertOk) {
        status = Convert(op.convertRight, &r, &right);
        failure = op.failRight;
    }
    // Read before the release. After a failed conversion these numbers mean nothing, and the
    // status tests below return before they are used.
    const double a = NumberOf(l);
    const double b = NumberOf(r);
    ReleaseAll(&left, &right, &l, &r);
    // A pending status raises nothing here because its exception already exists; a second one
    // would replace the script's own.
    if (status == kConvertFailed) VM_ThrowTypeError(failure);
    if (status != kConvertOk) return at;
    return PushReal(at, op.compute(a, b, word));
}

// Primitives decide the kind of addition: 1 + "2" joins to "12", while 1 + 2 takes the number path
// and gives the real 3. The string test has to come after the to-primitive step, since an object
// may turn into a string there.
uint8_t* ScriptAdd(uint32_t word, uint8_t* sp, VMExecContext* context)
{
    const VMObjectRuntimeHooks& js = g_VMObjectRuntime;
    RValue left, right;
    uint8_t* const at = TakeBoth(word, sp, &left, &right);
    RValue l = Value_Undefined();
    RValue r = Value_Undefined();
    if (IsUnset(left) || IsUnset(right)) {
        const char* text = IsUnset(left) ? "could not find variable before '+' operator" : "could not find variable after '+' operator";
        ReleaseAll(&left, &right, &l, &r);
        VM_ThrowReferenceError(text);
        return at;
    }
    if (js.toPrimitive == nullptr || js.toString == nullptr || js.toNumber == nullptr) {
        ReleaseAll(&left, &right, &l, &r);
        return VM_NeedsObjectRuntime(word, sp, context);
    }
    int32_t status = js.toPrimitive(&l, &left, kHintNumber);
    const char* failure = "Could not convert left-hand-side of add operator to a primitive";
    if (status == kConvertOk) {
        status = js.toPrimitive(&r, &right, kHintNumber);
        failure = "Could not convert right-hand-side of add operator to a primitive";
    }
    // From here on the primitives stand for the operands, so the originals are let go early.
    RValue_Release(&left);
    RValue_Release(&right);
    if (status != kConvertOk) {
        ReleaseAll(&left, &right, &l, &r);
        if (status == kConvertFailed) VM_ThrowTypeError(failure);
        return at;
    }
    if (l.Kind() == VALUE_STRING || r.Kind() == VALUE_STRING) {
        RValue ls = Value_Undefined();
        RValue rs = Value_Undefined();
        status = js.toString(&ls, &l);
        if (status == kConvertOk) status = js.toString(&rs, &r);
        RefString* sum = nullptr;
        // A side that did not come out as a string is passed as null.
        if (status == kConvertOk) sum = RefString_Concat(ls.Kind() == VALUE_STRING ? ls.pRefString : nullptr,
                                                         rs.Kind() == VALUE_STRING ? rs.pRefString : nullptr);
        ReleaseAll(&ls, &rs, &l, &r);
        if (status != kConvertOk) return at;
        // The slot takes over the new string, so it is not released here.
        Stack_SetValueParts(at - 16, static_cast<int64_t>(reinterpret_cast<intptr_t>(sum)), 0, VALUE_STRING);
        return at - 16;
    }
    RValue ln = Value_Undefined();
    RValue rn = Value_Undefined();
    status = js.toNumber(&ln, &l, false);
    failure = "Could not convert left-hand-side of add operator to a number";
    if (status == kConvertOk) {
        status = js.toNumber(&rn, &r, false);
        failure = "Could not convert right-hand-side of add operator to a number";
    }
    // Both numbers are read before their values are released; the sum is dropped if the status
    // says a conversion failed.
    const double sum = NumberOf(ln) + NumberOf(rn);
    ReleaseAll(&ln, &rn, &l, &r);
    if (status == kConvertFailed) VM_ThrowTypeError(failure);
    if (status != kConvertOk) return at;
    return PushReal(at, sum);
}

namespace {
struct UnaryTexts {
    const char* unset;
    const char* failure;
};
// The two boolean forms have no failure text because toBoolean answers no status, and their branch
// in ScriptUnary returns before the text could be read.
UnaryTexts TextsOf(ScriptUnaryForm form)
{
    switch (form) {
    case ScriptUnaryForm::Minus: return {"could not find lhs variable in unary-", "Unary - could not convert expr to a number"};
    case ScriptUnaryForm::Plus: return {"could not find lhs variable in unary - #2", "Unary - could not convert expr to a number"};
    case ScriptUnaryForm::LogicalNot: return {"could not find lhs variable in logical not", nullptr};
    case ScriptUnaryForm::BitwiseNot: return {"could not find lhs variable in binary not", "Unary ~ could not convert expr to a number"};
    case ScriptUnaryForm::ToBoolean: return {"could not find lhs variable on conv", nullptr};
    default: return {"could not find lhs variable on conv", "DoConv - could not convert expr to a number"};
    }
}
}  // namespace

uint8_t* ScriptUnary(uint32_t word, uint8_t* sp, VMExecContext* context, ScriptUnaryForm form)
{
    const VMObjectRuntimeHooks& js = g_VMObjectRuntime;
    const UnaryTexts texts = TextsOf(form);
    RValue value;
    uint8_t* const at = Take(&value, VM_Type1(word), sp);
    if (IsUnset(value)) {
        RValue_Release(&value);
        VM_ThrowReferenceError(texts.unset);
        return at;
    }
    if (form == ScriptUnaryForm::LogicalNot || form == ScriptUnaryForm::ToBoolean) {
        if (js.toBoolean == nullptr) {
            RValue_Release(&value);
            return VM_NeedsObjectRuntime(word, sp, context);
        }
        const bool truth = js.toBoolean(&value);
        RValue_Release(&value);
        // A truth value takes a 4-byte slot, not the 16 bytes of a whole value, so the position
        // moves by 4.
        Stack_SetInt32(at - 4, (form == ScriptUnaryForm::LogicalNot ? !truth : truth) ? 1 : 0);
        return at - 4;
    }
    // Bitwise not converts to a 32-bit integer; minus, plus and the number conversion share
    // toNumber.
    const bool int32 = form == ScriptUnaryForm::BitwiseNot;
    if ((int32 ? js.toInt32 == nullptr : js.toNumber == nullptr)) {
        RValue_Release(&value);
        return VM_NeedsObjectRuntime(word, sp, context);
    }
    RValue number = Value_Undefined();
    const int32_t status = int32 ? js.toInt32(&number, &value) : js.toNumber(&number, &value, false);
    RValue_Release(&value);
    if (status != kConvertOk) {
        RValue_Release(&number);
        if (status == kConvertFailed) VM_ThrowTypeError(texts.failure);
        return at;
    }
    if (form == ScriptUnaryForm::Plus) {
        // The conversion's value itself (an int64 for some hexadecimal texts).
        Stack_SetValue(at - 16, number);
        return at - 16;
    }
    const double d = NumberOf(number);
    RValue_Release(&number);
    // The complement is taken on 32 bits and pushed as a real: 5 gives -6.0.
    if (form == ScriptUnaryForm::BitwiseNot) return PushReal(at, static_cast<double>(~Numeric_TruncToInt32(d)));
    // Only a NaN differs from itself.
    if (form == ScriptUnaryForm::Minus && d != d) {
        // The NaN of unary minus has every bit but the sign set.
        Stack_SetValueParts(at - 16, INT64_MAX, 0, VALUE_REAL);
        return at - 16;
    }
    // Negation, unlike a subtraction from zero, turns 0.0 into -0.0.
    return PushReal(at, form == ScriptUnaryForm::Minus ? -d : d);
}

namespace {
uint8_t* PushBool(uint8_t* at, bool b)
{
    Stack_SetInt32(at - 4, b ? 1 : 0);
    return at - 4;
}

// "in": the left operand's text names a property of the object on the right or of its
// prototypes.
uint8_t* ScriptIn(uint8_t* at, RValue* left, RValue* right)
{
    RValue name = Value_Undefined();
    RValue found = Value_Undefined();
    uint8_t* result = at;
    if (right->Kind() != VALUE_OBJECT || right->pObj == nullptr) {
        ReleaseAll(left, right, &name, &found);
        VM_ThrowTypeError("right-hand side of in operator must be an object");
        return at;
    }
    const int32_t status = VM_ToString(&name, left);
    if (status == kConvertOk && name.Kind() == VALUE_STRING) {
        VM_GetPropertyValue(right->pObj, &found, RValue_GetStringPtr(&name) != nullptr ? RValue_GetStringPtr(&name) : "");
        // Absence is told by the unset kind, so a property that holds undefined still counts as
        // present.
        result = PushBool(at, found.Kind() != VALUE_UNSET);
    }
    ReleaseAll(left, right, &name, &found);
    if (status == kConvertFailed) VM_ThrowTypeError("could not convert left-hand side of in operator to a string");
    return result;
}
}  // namespace

uint8_t* ScriptCompare(uint32_t word, uint8_t* sp, VMExecContext* context)
{
    const VMObjectRuntimeHooks& js = g_VMObjectRuntime;
    const uint32_t kind = VM_Mode(word);
    RValue left, right;
    uint8_t* const at = TakeBoth(word, sp, &left, &right);
    RValue none = Value_Undefined();
    const char* unset = nullptr;
    if (IsUnset(left) || IsUnset(right)) {
        const bool before = IsUnset(left);
        switch (kind) {
        case CMP_IN: unset = before ? "could not find variable before 'in'" : "could not find variable after 'in'"; break;
        case CMP_JS_EQ:
        case CMP_JS_NE: unset = before ? "could not find variable before comparison" : "could not find variable after comparison"; break;
        case CMP_JS_STRICT_EQ:
        case CMP_JS_STRICT_NE:
            unset = before ? "could not find variable before '==='/'!=='" : "could not find variable after '==='/'!=='";
            break;
        default: unset = "could not find lhs variable on assignment"; break;
        }
        ReleaseAll(&left, &right, &none, &none);
        VM_ThrowReferenceError(unset);
        return at;
    }
    // "in" leaves here, so the range tests below need not account for its place among the kinds.
    if (kind == CMP_IN) return ScriptIn(at, &left, &right);
    // These tests rely on the order of the kinds: the relational ones lowest, strict equality
    // highest, abstract equality between them.
    const bool relational = kind <= CMP_JS_GE;
    const bool strict = kind >= CMP_JS_STRICT_EQ;
    // Only the hook that the chosen kind calls has to be installed.
    if ((relational && js.relationalCompare == nullptr) || (strict && js.strictEquals == nullptr) ||
        (!relational && !strict && js.abstractEquals == nullptr)) {
        ReleaseAll(&left, &right, &none, &none);
        return VM_NeedsObjectRuntime(word, sp, context);
    }
    int32_t status = kConvertOk;
    bool result = false;
    if (relational) {
        // < and >= compare left with right; > and <= right with left, the left one first still.
        int32_t answer = 0;
        const bool swapped = kind == CMP_JS_GT || kind == CMP_JS_LE;
        status = swapped ? js.relationalCompare(&right, &left, false, &answer) : js.relationalCompare(&left, &right, true, &answer);
        // An answer of 1 means the first argument is less, 0 that it is not. 3 > 2 asks whether 2
        // is less than 3, gets 1 and is true; 2 <= 2 asks whether the right 2 is less than the
        // left 2, gets 0 and is true. Any other answer makes all four comparisons false.
        result = kind == CMP_JS_LT || kind == CMP_JS_GT ? answer == 1 : answer == 0;
    } else if (strict) {
        // For the "not equal" kind the bracket is false, so the result is true exactly when the
        // operands differ. The abstract branch below inverts in the same way.
        result = js.strictEquals(&left, &right) == (kind == CMP_JS_STRICT_EQ);
    } else {
        bool equal = false;
        status = js.abstractEquals(&left, &right, &equal);
        result = equal == (kind == CMP_JS_EQ);
    }
    ReleaseAll(&left, &right, &none, &none);
    if (status != kConvertOk) return at;
    return PushBool(at, result);
}

}  // namespace vmops
