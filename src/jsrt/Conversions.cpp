/*
 * Converts runtime values to primitives, numbers, strings, booleans, objects and integers, and
 * writes numbers as text. Number and string conversion send an object through F_JS_ToPrimitive,
 * which may run its valueOf or toString, and then convert the primitive that comes back; the
 * integer forms build on the number conversion. Status 0 is success, 1 means no conversion exists
 * and nothing was thrown, and 2 means a script exception is pending, so callers have to stop and
 * pass it on.
 */
#include "jsrt/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "jsrt/Calls.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/UnicodeTable.h"
#include "platform/Console.h"
#include "platform/Numeric.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "vm/RuntimeError.h"

namespace {

// A character's index is its digit value in both tables, so they must stay in step.
constexpr const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Number texts need a point as decimal separator whatever locale the process has set. The locale
// is made on first use and kept.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

double NaN() { return std::nan(""); }

// Skips white space code point by code point; answers the first other position.
const char* SkipWhiteSpace(const char* p)
{
    for (;;) {
        // The decoder moves p past the character, so its start is kept to be returned. At the end
        // of the text that is the terminator.
        const char* at = p;
        const uint32_t c = JS_DecodeUTF8(p);
        if (c == 0 || !JS_IsWhiteSpace(c)) return at;
    }
}

// The number grammar of string texts.
void StringToNumber(RValue* result, const char* text, bool wideHex)
{
    // The preset 0 is the answer for a null, empty or all-white-space text.
    RValue_InitReal(result, 0.0);
    if (text == nullptr || text[0] == '\0') return;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return;
    const char* cursor = p;
    double value = NaN();
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        // At least one digit must follow the prefix: "0x" alone is NaN.
        if (JS_DigitValue(static_cast<unsigned char>(*q), 16) < 0) {
            result->val = NaN();
            return;
        }
        uint64_t accumulated = 0;
        for (int32_t d; (d = JS_DigitValue(static_cast<unsigned char>(*q), 16)) >= 0; ++q)
            accumulated = accumulated * 16 + static_cast<uint64_t>(d);
        cursor = q;
        const auto v = static_cast<int64_t>(accumulated);
        // "0x10" gives the real 16, or the int64 16 with wideHex. "0x80000000" is 2147483648, one
        // above INT32_MAX, so it becomes an int64 either way.
        if (v >= INT32_MIN && v <= INT32_MAX && !wideHex) {
            value = static_cast<double>(v);
        } else {
            // This branch returns before the common check at the end, so it refuses trailing text
            // itself.
            if (*SkipWhiteSpace(cursor) != '\0') {
                result->val = NaN();
                return;
            }
            RValue_InitInt64(result, v);
            return;
        }
    } else if (p[0] == 'I' && std::strncmp(p, "Infinity", 8) == 0) {
        value = HUGE_VAL;
        cursor = p + 8;
    } else if (p[0] == '-' && std::strncmp(p, "-Infinity", 9) == 0) {
        value = -HUGE_VAL;
        cursor = p + 9;
    } else if (p[0] == '+' && std::strncmp(p, "+Infinity", 9) == 0) {
        value = HUGE_VAL;
        cursor = p + 9;
    } else if (p[0] == '-' || p[0] == '+' || p[0] == '.' || (p[0] >= '0' && p[0] <= '9')) {
        char* end = nullptr;
        // The parser stops at the first character it can't use. For "12px" that is the p, and for
        // a lone "-" it is the start, so the check below turns both into NaN.
        value = strtod_l(p, &end, CLocale());
        cursor = end;
    } else {
        result->val = NaN();
        return;
    }
    // White space may follow the number, other text may not: "42 " is 42, "42 a" is NaN.
    result->val = *SkipWhiteSpace(cursor) == '\0' ? value : NaN();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Small tests

bool JS_IsInfiniteOrNaN(double d)
{
    // In an IEEE 754 double, an exponent field of all ones marks the infinities and NaNs. The bits
    // are copied out because reading the double through an integer pointer would be undefined.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool JS_IsInfiniteOrNaN(const double* d) { return JS_IsInfiniteOrNaN(*d); }

// Both letter cases count: 'f' and 'F' are 15 in radix 16, 'g' is -1. The text terminator also
// gives -1, which ends digit loops at the end of a string.
int32_t JS_DigitValue(uint32_t character, int32_t radix)
{
    for (int32_t i = 0; i < radix && i < 36; ++i)
        if (character == static_cast<unsigned char>(kLowerDigits[i]) || character == static_cast<unsigned char>(kUpperDigits[i])) return i;
    return -1;
}

bool JS_IsDigitInRadix(uint32_t character, int32_t radix) { return JS_DigitValue(character, radix) >= 0; }

bool JS_IsWhiteSpace(uint32_t c)
{
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
        return true;
    default:
        break;
    }
    // Up to U+00A0 the list above is complete; the category table decides only beyond it. The
    // range test there depends on the order of the UnicodeCategory enumerators.
    if (c <= 0xA0) return false;
    // Above U+10FFFF the table gives record 0, which is not white space.
    const UnicodeCategory category = Unicode_Category(c);
    return category == kUnicodeMc || (category >= kUnicodeZs && category <= kUnicodeCo);
}

bool JS_IsPrimitive(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// To primitive

int32_t JS_Object_DefaultValue(KXObjectBase* object, RValue* result, int32_t hint)
{
    // A hint outside these four is replaced: string for a Date, number for other objects. Of the
    // accepted ones, only kJSHintString puts toString first.
    if (hint != 0 && hint != 1 && hint != 7 && hint != 10) hint = JS_HasClass(object, "Date") ? kJSHintString : kJSHintNumber;
    const char* const order[2] = {hint == kJSHintString ? "toString" : "valueOf", hint == kJSHintString ? "valueOf" : "toString"};
    auto* self = reinterpret_cast<CInstance*>(object);
    for (const char* name : order) {
        RValue method;
        RValue_InitUndefined(&method);
        if (JS_GetValue(object, &method, name) == 2) {
            RValue_Release(&method);
            return 2;
        }
        // A missing or uncallable method is no failure; the other name gets its turn.
        if (!JS_IsCallable(&method)) {
            RValue_Release(&method);
            continue;
        }
        RValue answer;
        RValue_InitUndefined(&answer);
        const int32_t status = JS_Call(self, &answer, &method, 0, nullptr);
        // Released before the status is looked at, so that each way out below has already let go
        // of the method.
        RValue_Release(&method);
        if (status == 2) {
            RValue_Release(&answer);
            return 2;
        }
        // The plain assignment hands the answer's reference to result, so answer is not released
        // on this path. An answer that is itself an object is dropped and the next method tried.
        if (JS_IsPrimitive(&answer)) {
            *result = answer;
            return 0;
        }
        RValue_Release(&answer);
    }
    // Neither method gave a primitive. Result is untouched and nothing is thrown, so raising the
    // TypeError is up to the caller.
    return 1;
}

int32_t F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint)
{
    if (JS_IsPrimitive(value)) {
        RValue_Copy(result, value);
        return 0;
    }
    if (value->Kind() == VALUE_OBJECT) {
        // An object value that holds no object stands for null.
        if (value->pObj == nullptr) {
            result->v64 = 0;
            result->flags = 0;
            result->kind = VALUE_NULL;
            return 0;
        }
        return JS_Object_DefaultValue(value->pObj, result, hint);
    }
    VM_Error("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int32_t>(value->Kind()));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// To number

int32_t F_JS_ToNumber(RValue* result, const RValue* value, bool wideHex)
{
    // The result is a real, except that a hex string may give an int64; readers of the result have
    // to allow for both.
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: RValue_InitReal(result, value->val); return 0;
    case VALUE_INT32: RValue_InitReal(result, value->v32); return 0;
    case VALUE_INT64: RValue_InitReal(result, static_cast<double>(value->v64)); return 0;
    case VALUE_NULL: RValue_InitReal(result, 0.0); return 0;
    case VALUE_UNDEFINED: RValue_InitReal(result, NaN()); return 0;
    case VALUE_STRING: StringToNumber(result, RValue_GetStringPtr(value), wideHex); return 0;
    case VALUE_OBJECT: {
        // An instance stands for its id, and none of its methods are called.
        if (value->pObj != nullptr && value->pObj->m_kind == OBJECT_KIND_INSTANCE) {
            RValue_InitReal(result, static_cast<const CInstance*>(value->pObj)->i_id);
            return 0;
        }
        RValue primitive;
        RValue_InitUndefined(&primitive);
        const int32_t status = F_JS_ToPrimitive(&primitive, value, kJSHintNumber);
        if (status != 0) {
            RValue_Release(&primitive);
            return status;
        }
        // Recurses once at most, since the value is now a primitive.
        const int32_t again = F_JS_ToNumber(result, &primitive, wideHex);
        RValue_Release(&primitive);
        return again;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// To string

void JS_NumberText(double d, char* out)
{
    // The number must be finite: the digit loop below runs to the 'e', which the texts for
    // infinity and NaN lack. Without a precision, to_chars gives the shortest digits that read
    // back as the same double, at most 17, so mantissa has room.
    char digits[40];
    const auto r = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::scientific);
    *r.ptr = '\0';
    // digits: [-]d[.ddd]e[+-]XX
    const char* p = digits;
    char* o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char mantissa[24] = {};
    int32_t n = 0;
    while (*p != 'e') {
        if (*p != '.') mantissa[n++] = *p;
        ++p;
    }
    // 123.45 arrives as 1.2345e+02, so n is 5 and e is 3: 0.12345 x 10^3.
    const int32_t e = std::atoi(p + 1) + 1;  // d = 0.d1..dn x 10^e
    // Very small and very large numbers take the exponent form. 1e-7 has e = -6 and prints as
    // 1e-7, while 1e-6 has e = -5 and prints as 0.000001. 1e21 has n = 1 and e = 22, above 21, and
    // prints as 1e+21.
    if (e < -5 || e > n + 20) {
        *o++ = mantissa[0];
        if (n > 1) {
            *o++ = '.';
            for (int32_t i = 1; i < n; ++i) *o++ = mantissa[i];
        }
        *o++ = 'e';
        *o++ = e - 1 < 0 ? '-' : '+';
        o = std::to_chars(o, o + 8, e - 1 < 0 ? 1 - e : e - 1).ptr;
    } else if (e > 0) {
        // The point goes before digit number e, so 123.45 gets it after three digits. With e at n
        // or above there is no point and zeros fill up: 1200 has the digits 12 and e = 4, which
        // adds two.
        for (int32_t i = 0; i < n; ++i) {
            if (i == e) *o++ = '.';
            *o++ = mantissa[i];
        }
        for (int32_t i = n; i < e; ++i) *o++ = '0';
    } else {
        *o++ = '0';
        *o++ = '.';
        // 0.05 has e = -1, so one zero goes between the point and the 5.
        for (int32_t i = 0; i < -e; ++i) *o++ = '0';
        for (int32_t i = 0; i < n; ++i) *o++ = mantissa[i];
    }
    *o = '\0';
}

int32_t F_JS_ToString(RValue* result, const RValue* value)
{
    // Result is overwritten before value is read, so the two must be different. If an object fails
    // to convert, result stays unset.
    RValue_InitUnset(result);
    double d = 0;
    switch (value->Kind()) {
    case VALUE_REAL: d = value->val; break;
    case VALUE_INT32: d = value->v32; break;
    case VALUE_INT64: d = static_cast<double>(value->v64); break;
    case VALUE_STRING: RValue_Copy(result, value); return 0;
    case VALUE_UNDEFINED: RValue_InitString(result, "undefined"); return 0;
    case VALUE_NULL: RValue_InitString(result, "null"); return 0;
    case VALUE_BOOL: RValue_InitString(result, value->val != 0.0 ? "true" : "false"); return 0;
    case VALUE_OBJECT: {
        RValue primitive;
        RValue_InitUndefined(&primitive);
        const int32_t status = F_JS_ToPrimitive(&primitive, value, kJSHintString);
        if (status != 0) {
            RValue_Release(&primitive);
            return status;
        }
        // The status can be dropped: a primitive converts to a string without failing.
        F_JS_ToString(result, &primitive);
        RValue_Release(&primitive);
        return 0;
    }
    default: RValue_InitString(result, "[[unknown]]"); return 0;
    }
    // The longest plain form has 37 digits (n = 17, e = 37), which with a sign and the terminator
    // makes 39 characters. The zero test below also catches -0, which prints without a sign.
    char text[40];
    if (std::isnan(d)) std::strcpy(text, "NaN");
    else if (d == HUGE_VAL) std::strcpy(text, "Infinity");
    else if (d == -HUGE_VAL) std::strcpy(text, "-Infinity");
    else if (d == 0.0) std::strcpy(text, "0");
    else JS_NumberText(d, text);
    RValue_InitString(result, text);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// To boolean and to object

bool JS_ToBoolean(const RValue* value)
{
    switch (value->Kind()) {
    // NaN needs its own test because it compares unequal to 0.
    case VALUE_REAL: return !(value->val == 0.0 || std::isnan(value->val));
    case VALUE_INT32: return value->v32 != 0;
    case VALUE_INT64: return value->v64 != 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    case VALUE_STRING: {
        const char* text = RValue_GetStringPtr(value);
        // Only emptiness counts, so the text "0" is true.
        return text != nullptr && text[0] != '\0';
    }
    case VALUE_BOOL: return value->val != 0.0;
    case VALUE_OBJECT: return true;
    default:
        VM_Error("unhandled type (%d) for JS_ToBoolean", static_cast<int32_t>(value->Kind()));
        return false;
    }
}

// Numbers, strings and bools get a new wrapper object. For undefined and null the answer is 1 with
// nothing thrown; the caller has to report it.
int32_t F_JS_ToObject(RValue* result, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT: RValue_Copy(result, value); return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_STRING:
    case VALUE_BOOL: *result = JS_ObjectValue(JS_NewWrapperObject(value)); return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    default:
        VM_Error("unhandled type (%d) for F_JS_ToObject", static_cast<int32_t>(value->Kind()));
        return 1;
    }
}

// Differs from F_JS_ToObject in having no int64 case: such a value goes to the error report.
int32_t F_JS_ToObjectValue(RValue* result, const RValue* value)
{
    // The whole kind word: a value with flag bits in its kind is no value of that kind here.
    switch (value->kind) {
    case VALUE_OBJECT: RValue_Copy(result, value); return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_STRING:
    case VALUE_BOOL: *result = JS_ObjectValue(JS_NewWrapperObject(value)); return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    default:
        VM_Error("Calling ToObject on an unhandled type %d", static_cast<int32_t>(value->kind));
        return 0;
    }
}

// Accepts objects only, and hands them on by plain assignment where the two functions above use
// RValue_Copy. Numbers and strings leave a console message and answer 1.
int32_t F_JS_ToObjectLimited(RValue* result, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT: *result = *value; return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
        return 1;
    case VALUE_STRING: DebugConsole->Output("should be converting this to a String but they don't exist yet"); return 1;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    default: VM_Error("unhandled type for F_JS_ToObject"); return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Integers

namespace {
// The number of the value (status of the conversion); the temporary is released.
int32_t NumberOf(const RValue* value, double* d)
{
    RValue number;
    // NaN is what the caller sees when the conversion fails, because F_JS_ToNumber then leaves its
    // result alone.
    RValue_InitReal(&number, NaN());
    const int32_t status = F_JS_ToNumber(&number, value, false);
    *d = number.Kind() == VALUE_INT64 ? static_cast<double>(number.v64) : number.val;
    RValue_Release(&number);
    return status;
}
}  // namespace

int32_t F_JS_ToInt32(RValue* result, const RValue* value)
{
    double d = 0;
    const int32_t status = NumberOf(value, &d);
    if (status != 0) return status;
    if (JS_IsInfiniteOrNaN(d) || d == 0.0) {
        RValue_InitReal(result, 0.0);
        return 0;
    }
    // The sign is set aside so that floor cuts toward zero: -3.7 becomes 3, then -3. The result is
    // a real, and 4294967295 comes out as -1 after the wrap.
    const double sign = d < 0 ? -1.0 : 1.0;
    double x = sign * static_cast<double>(Numeric_TruncToInt64(std::floor(std::fabs(d))));
    // One wrap above 2^31, and only there.
    if (x > 2147483648.0) x -= 4294967296.0;
    RValue_InitReal(result, x);
    return 0;
}

// Infinities become 0 here, whereas JS_ToInteger keeps them.
int32_t F_JS_ToInteger(RValue* result, const RValue* value)
{
    double d = 0;
    const int32_t status = NumberOf(value, &d);
    if (status != 0) return status;
    RValue_InitReal(result, JS_IsInfiniteOrNaN(d) || d == 0.0 ? 0.0 : static_cast<double>(Numeric_TruncToInt64(d)));
    return 0;
}

// Has no status to return: a failed conversion arrives as NaN and gives 0.
double JS_ToInteger(const RValue* value)
{
    double d = 0;
    NumberOf(value, &d);
    if (std::isnan(d)) return 0.0;
    if (std::isinf(d) || d == 0.0) return d;
    return (d < 0 ? -1.0 : 1.0) * std::floor(std::fabs(d));
}

// ---------------------------------------------------------------------------------------------
// Radix texts

int32_t JS_NumberToRadixInteger(double x, char* out, int32_t radix, int32_t capacity)
{
    // Capacity includes the terminator, the returned length does not.
    if (capacity < 2) {
        if (capacity == 1) out[0] = '\0';
        return 0;
    }
    if (radix < 2 || radix > 36) radix = 10;
    // Written as a negated test so that NaN is caught along with zero and negative numbers; all
    // print as "0", so a sign is the caller's business.
    if (!(x > 0) || std::isinf(x)) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    // The largest double has 1024 binary digits, so radix 2 fits too.
    char reversed[1100];
    int32_t n = 0;
    const int32_t limit = capacity - 1 < static_cast<int32_t>(sizeof reversed) ? capacity - 1 : static_cast<int32_t>(sizeof reversed);
    // Digits come out lowest first, hence the reversal below: 255 in radix 16 gives 15, then 15,
    // so "ff". If capacity runs out, the highest digits are the ones lost.
    while (x > 0 && n < limit) {
        const int32_t digit = static_cast<int32_t>(std::fmod(x, radix));
        reversed[n++] = kLowerDigits[digit < 0 ? 0 : digit % 36];
        x = std::floor(x / radix);
    }
    for (int32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    return n;
}

int32_t JS_NumberToRadixFraction(double x, char* out, int32_t radix, int32_t capacity)
{
    if (capacity < 1) return 0;
    if (radix < 2 || radix > 36) radix = 10;
    int32_t n = 0;
    // Each round moves the next digit in front of the point and takes it off: 0.625 in radix 2
    // gives 1, 0, 1. Expects x below 1, writes no point, and cuts off without rounding when
    // capacity runs out. Zero gives an empty text.
    while (x > 0 && n < capacity - 1) {
        x *= radix;
        const double whole = std::floor(x);
        out[n++] = kLowerDigits[static_cast<int32_t>(whole) % 36];
        x -= whole;
    }
    out[n] = '\0';
    return n;
}
