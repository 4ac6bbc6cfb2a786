// Loose and strict equality and the relational comparison behind the object-runtime forms of
// the comparison instruction: ECMAScript's algorithms with this runtime's differences (an int32
// or int64 is never loosely equal to a real, a bool is strictly equal to the number of its
// value, strings order by code point).
#pragma once

#include <cstdint>

#include "value/RValue.h"

// The result becomes the real 1 or 0. Non-zero when a conversion failed (a TypeError is then
// pending or a script exception already was).
int32_t JS_AbstractEquals(RValue* result, const RValue* x, const RValue* y);
// Never converts through script code.
bool JS_StrictEquals(const RValue* x, const RValue* y);
// The result is the real 1 (x is less than y) or 0, or has the undefined kind (a NaN took part).
// leftFirst says which operand is converted to a primitive first.
int32_t JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
