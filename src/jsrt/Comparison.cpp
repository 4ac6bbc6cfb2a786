/*
 * Decides loose equality, strict equality and less-than for runtime values. The loose form
 * recurses: a step converts one operand and compares the new pair, until the kinds match or no
 * rule fits. The relational form makes both operands primitive first, then compares them as texts
 * or as numbers. A conversion status of 1 is turned into a TypeError here, while 2 is passed on
 * because a script exception is already pending.
 */
#include "jsrt/Comparison.h"

#include <cmath>
#include <cstring>

#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "vm/RuntimeError.h"

namespace {

// A bool belongs to the group because it keeps its value in val, as a real does.
bool IsNumberGroup(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL; }

double AsDouble(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<double>(v->v64);
    default: return v->val;
    }
}

// A null text pointer counts as the empty text.
bool SameText(const RValue* x, const RValue* y)
{
    const char* a = RValue_GetStringPtr(x);
    const char* b = RValue_GetStringPtr(y);
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool Nullish(uint32_t kind) { return kind == VALUE_UNDEFINED || kind == VALUE_NULL; }

// Loose equality of two values of the same kind.
bool EqualSameKind(const RValue* x, const RValue* y)
{
    switch (x->Kind()) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_REAL: return x->val == y->val;  // NaN is unequal to everything
    case VALUE_STRING: return SameText(x, y);
    case VALUE_OBJECT: return x->pObj == y->pObj;
    case VALUE_BOOL: return x->val == y->val;
    default: return false;
    }
}

enum class Side { Left, Right };
enum class Conversion { Number, Primitive };

// A failed conversion of one side: status 1 becomes the TypeError of that side.
int32_t Failed(int32_t status, Side side, Conversion conversion)
{
    // Only status 1 still lacks an exception; with 2 the script's own is pending and must stay.
    if (status != 1) return status;
    if (conversion == Conversion::Number)
        JS_ThrowTypeError(side == Side::Left ? "Failed to convert left-hand-side of == to a number."
                                             : "Failed to convert right-hand-side of == to a number.");
    else
        JS_ThrowTypeError(side == Side::Left ? "Failed to convert left-hand-side of == to a primitive."
                                             : "Failed to convert right-hand-side of == to a primitive.");
    return 1;
}

// "1" == true takes three rounds: the bool becomes the real 1, then the string becomes the real 1,
// then two reals compare equal.
int32_t Equals(bool* equal, const RValue* x, const RValue* y)
{
    const uint32_t kx = x->Kind();
    const uint32_t ky = y->Kind();
    *equal = false;
    if (kx == ky) {
        *equal = EqualSameKind(x, y);
        return 0;
    }
    if (Nullish(kx) && Nullish(ky)) {
        *equal = true;
        return 0;
    }
    JSScopedValue converted;
    // Bools become numbers before objects are looked at, so an object against true returns as an
    // object against a real and reaches the primitive rules below.
    if ((kx == VALUE_REAL && ky == VALUE_STRING) || ky == VALUE_BOOL) {
        const int32_t status = F_JS_ToNumber(&converted.v, y, false);
        if (status != 0) return Failed(status, Side::Right, Conversion::Number);
        return Equals(equal, x, &converted.v);
    }
    if ((kx == VALUE_STRING && ky == VALUE_REAL) || kx == VALUE_BOOL) {
        const int32_t status = F_JS_ToNumber(&converted.v, x, false);
        if (status != 0) return Failed(status, Side::Left, Conversion::Number);
        return Equals(equal, &converted.v, y);
    }
    if ((kx == VALUE_STRING || kx == VALUE_REAL) && ky == VALUE_OBJECT) {
        const int32_t status = F_JS_ToPrimitive(&converted.v, y, kJSHintNone);
        if (status != 0) return Failed(status, Side::Right, Conversion::Primitive);
        return Equals(equal, x, &converted.v);
    }
    if (kx == VALUE_OBJECT && (ky == VALUE_STRING || ky == VALUE_REAL)) {
        const int32_t status = F_JS_ToPrimitive(&converted.v, x, kJSHintNone);
        if (status != 0) return Failed(status, Side::Left, Conversion::Primitive);
        return Equals(equal, &converted.v, y);
    }
    // No rule fits, for example null against the real 0: unequal, but not a failure.
    return 0;
}

// Code-point order of two texts, neither a prefix of the other.
double CompareTexts(const char* px, const char* py)
{
    const size_t lx = std::strlen(px);
    const size_t ly = std::strlen(py);
    if (std::strncmp(px, py, ly) == 0) return 0.0;  // py is a prefix of px (an empty py too)
    if (ly > lx && std::strncmp(px, py, lx) == 0) return 1.0;
    // The prefix tests leave texts that differ before either ends. Whole code points are compared,
    // so U+FF5E sorts before U+1F600, which UTF-16 units would order the other way round (0xD83D
    // is below 0xFF5E).
    for (;;) {
        const uint32_t a = JS_DecodeUTF8(px);
        const uint32_t b = JS_DecodeUTF8(py);
        if (a == 0 || b == 0) break;
        if (a != b) return a < b ? 1.0 : 0.0;
    }
    VM_Error("I don't think we should get here...");
    return 1.0;
}

}  // namespace

int32_t JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y)
{
    bool equal = false;
    const int32_t status = Equals(&equal, x, y);
    RValue_InitReal(result, equal ? 1.0 : 0.0);
    return status;
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    const uint32_t kx = x->Kind();
    const uint32_t ky = y->Kind();
    // Differing kinds pass only inside the number group, so undefined and null are not strictly
    // equal. After this test the left kind alone can pick the comparison.
    if (kx != ky && !(IsNumberGroup(kx) && IsNumberGroup(ky))) return false;
    switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_REAL:
    case VALUE_BOOL:
    // An int32 or int64 on the left compares by value, as it does on the right.
    case VALUE_INT32:
    case VALUE_INT64: return AsDouble(x) == AsDouble(y);
    case VALUE_STRING: return SameText(x, y);
    case VALUE_OBJECT: return x->pObj == y->pObj;
    default: return false;
    }
}

int32_t JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst)
{
    // Written before the operands are read, so result must not be x or y. It also sets the real
    // kind, which lets later steps store only val.
    RValue_InitReal(result, 0.0);
    JSScopedValue px;
    JSScopedValue py;
    const RValue* first = leftFirst ? x : y;
    const RValue* second = leftFirst ? y : x;
    // px and py stay left and right; only the order of conversion swaps, which scripts can notice
    // through their valueOf and toString calls.
    JSScopedValue& firstOut = leftFirst ? px : py;
    JSScopedValue& secondOut = leftFirst ? py : px;
    int32_t status = F_JS_ToPrimitive(&firstOut.v, first, kJSHintNone);
    if (status == 0) status = F_JS_ToPrimitive(&secondOut.v, second, kJSHintNone);
    if (status != 0) {
        if (status == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return status;
    }
    // Two strings compare as texts, other pairs as numbers: "10" is less than "9", but "10"
    // against the real 9 gives 0.
    if (px.v.Kind() == VALUE_STRING && py.v.Kind() == VALUE_STRING) {
        const char* a = RValue_GetStringPtr(&px.v);
        const char* b = RValue_GetStringPtr(&py.v);
        result->val = CompareTexts(a != nullptr ? a : "", b != nullptr ? b : "");
        return 0;
    }
    JSScopedValue nx;
    JSScopedValue ny;
    // Both operands are primitives by now, and for those F_JS_ToNumber answers 0, so the status
    // needs no test.
    F_JS_ToNumber(&nx.v, &px.v, false);
    F_JS_ToNumber(&ny.v, &py.v, false);
    const double a = AsDouble(&nx.v);
    const double b = AsDouble(&ny.v);
    if (std::isnan(a) || std::isnan(b)) {
        result->kind = VALUE_UNDEFINED;
        return 0;
    }
    if (a == b) result->val = 0.0;
    else if (a == HUGE_VAL) result->val = 0.0;
    else if (b == HUGE_VAL) result->val = 1.0;
    else if (b == -HUGE_VAL) result->val = 0.0;
    else if (a == -HUGE_VAL) result->val = 1.0;
    else result->val = a < b ? 1.0 : 0.0;
    return 0;
}
