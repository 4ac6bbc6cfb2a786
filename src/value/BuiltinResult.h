// How a built-in handler sets its result: what the result held is released first, so a
// handler may set it more than once and a text or array it held is not leaked.
#pragma once

#include <cstdint>

#include "value/RValue.h"

inline void Result_Real(RValue* result, double value)
{
    RValue_Release(result);
    RValue_InitReal(result, value);
}
inline void Result_Bool(RValue* result, bool value)
{
    RValue_Release(result);
    RValue_InitBool(result, value);
}
inline void Result_Int64(RValue* result, int64_t value)
{
    RValue_Release(result);
    RValue_InitInt64(result, value);
}
inline void Result_Undefined(RValue* result) { RValue_Release(result); }
// A null text reads as the empty text; the text may be the result's own.
inline void Result_Text(RValue* result, const char* text) { RValue_SetString(result, text != nullptr ? text : ""); }
// A copy of the value, kind and all; copying the result onto itself leaves it as it is.
inline void Result_Copy(RValue* result, const RValue* value) { RValue_Assign(result, value); }
