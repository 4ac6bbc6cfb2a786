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
// this test accepts (the script runtime installs the test by Unicode category; null: none).
using WhiteSpaceTest = bool (*)(uint32_t codePoint);
void Value_SetWhiteSpaceTest(WhiteSpaceTest test);
