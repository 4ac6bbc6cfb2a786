// The type conversions of the object runtime, as the interpreter's operators, the built-in
// prototypes and the comparisons use them: to primitive (with an object's [[DefaultValue]]), to
// number (with the string grammar), to string (with the number text layout), to boolean, to
// object, the integer conversions, and number texts in other radixes.
//
// Routines whose names begin with F_JS_ write an owned result and answer a status: 0 done, 1 no
// value came of it (nothing thrown; the caller throws its TypeError), 2 a script exception is
// pending (the caller stops and passes 2 on). The result must hold nothing that needs a release.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class KXObjectBase;

// Hints of a to-primitive conversion: 1 string; 0, 7 and 10 number; any other code none.
constexpr int32_t kJSHintString = 1;
constexpr int32_t kJSHintNumber = 0;
constexpr int32_t kJSHintNone = -1;

int32_t F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint);
int32_t JS_Object_DefaultValue(KXObjectBase* object, RValue* result, int32_t hint);
// Real, string, undefined, int32, int64, null or bool.
bool JS_IsPrimitive(const RValue* value);
// A real, or with wideHex (and for hexadecimal texts beyond the 32-bit range) an int64.
int32_t F_JS_ToNumber(RValue* result, const RValue* value, bool wideHex);
int32_t F_JS_ToString(RValue* result, const RValue* value);
bool JS_ToBoolean(const RValue* value);
int32_t F_JS_ToObject(RValue* result, const RValue* value);
int32_t F_JS_ToObjectLimited(RValue* result, const RValue* value);
int32_t F_JS_ToObjectValue(RValue* result, const RValue* value);
// Reals.
int32_t F_JS_ToInt32(RValue* result, const RValue* value);
int32_t F_JS_ToInteger(RValue* result, const RValue* value);
double JS_ToInteger(const RValue* value);

// The shortest round-trip text of a finite, non-zero double in the runtime's number layout
// (1e+21, 0.000001, 1e-7, 123.456); the buffer holds at least 32 bytes.
void JS_NumberText(double d, char* out);

// Radix digits ("0123456789abcdefghijklmnopqrstuvwxyz", upper case accepted): the value of a
// digit character in the radix, -1 when it is none.
int32_t JS_DigitValue(uint32_t character, int32_t radix);
bool JS_IsDigitInRadix(uint32_t character, int32_t radix);
// White space of the number grammar, by code point: 0x09 to 0x0D, 0x20, 0xA0 and 0x2028, and
// above 0xA0 the spacing marks, separators and other (control, format, surrogate, private use)
// code points of the Unicode table. The value layer's number texts use it too (JS_Start).
bool JS_IsWhiteSpace(uint32_t codePoint);
// Infinite or NaN by the exponent bits.
bool JS_IsInfiniteOrNaN(double d);
bool JS_IsInfiniteOrNaN(const double* d);

// The text size the callers of the radix routines give (integer digits, the point, fraction
// digits and the terminator).
constexpr int32_t kJSRadixTextSize = 1280;
// The digits of a whole number x >= 0 in the radix, most significant first, zero-terminated
// ("0" for 0); at most capacity bytes with the terminator. Answers the digits written.
int32_t JS_NumberToRadixInteger(double x, char* out, int32_t radix, int32_t capacity = kJSRadixTextSize);
// The fraction digits of 0 <= x < 1 in the radix, zero-terminated, ending when the fraction is
// zero or the capacity is reached (a fraction that never ends in the radix is cut there).
int32_t JS_NumberToRadixFraction(double x, char* out, int32_t radix, int32_t capacity = kJSRadixTextSize);
