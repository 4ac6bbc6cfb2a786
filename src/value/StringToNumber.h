// ToNumber of a text with the string grammar of the script runtime: white space around the
// number, hexadecimal "0x" texts, "Infinity" with an optional sign, and decimal numbers as
// strtod reads them in the C locale; anything else is NaN. The argument getters convert
// numeric texts with it, and the script object runtime's ToNumber serves strings through it.
#pragma once

#include <cstdint>

#include "value/RValue.h"

// result holds nothing yet and receives a real; a hexadecimal text whose value lies outside
// the signed 32-bit range, or any hexadecimal text with wideHex, gives an int64 instead.
void Value_StringToNumber(const char* text, bool wideHex, RValue* result);

// White space is 0x20, 0x09 to 0x0D, 0xA0 and 0x2028, and the code points above 0xA0 that
// this test accepts (the object runtime's start installs its test by Unicode category; null:
// none). A required slot of the program's hook list.
using WhiteSpaceTest = bool (*)(uint32_t codePoint);
void Value_SetWhiteSpaceTest(WhiteSpaceTest test);

// Number prefixes of texts, independent of the process locale: each parse succeeds when it
// consumed at least one character, and the rest of the text is ignored. The integer parses read
// base 10; a 32-bit prefix out of range stops at the nearest limit.
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseInt64(const char* text, int64_t* out);
// A number prefix gives number > 0.5; else "true" or "false" in any ASCII case; anything else
// fails (out false).
bool String_ParseBool(const char* text, bool* out);
