// The one comparison of stored values behind every data-structure search, sort, minimum and
// maximum (and array comparison elsewhere).
#pragma once

#include <cstdint>

#include "value/RValue.h"

// 0 equal, a negative result left before right, 1 left after right; -2 only for comparisons
// with undefined, which callers take by its sign. Numbers closer than the precision are equal
// (data structures pass DsPrecision); texts compared with numbers are converted without
// reporting, and one that does not convert makes the result 1. Kinds are read from the low 24
// bits. Unset operands against numbers, arrays, structs, bools or unset raise "Cannot compare
// unset variables" (0 when errors are captured).
int32_t RValue_Compare(const RValue* left, const RValue* right, double precision);
