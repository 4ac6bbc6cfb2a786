// The decision of the typed comparisons over numbers, shared by the comparison instruction and
// the fused compare-and-branch handler, which must decide exactly alike.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/Instruction.h"

// Two infinities of one sign are equal, not NaN apart.
inline double VM_RealDifference(double a, double b)
{
    const double diff = a - b;
    if (std::isnan(diff) && std::isinf(a) && std::isinf(b)) return 0.0;
    return diff;
}

inline bool VM_CompareDecide(uint32_t kind, double diff, double e)
{
    // A loop's test, most often; false for NaN as below.
    if (kind == CMP_LT) [[likely]]
        return diff < -e;
    if (std::isnan(diff)) return false;
    switch (kind) {
    case CMP_LT: return diff < -e;
    case CMP_LE: return diff <= e;
    case CMP_EQ: return diff >= -e && diff <= e;
    case CMP_NE: return diff < -e || diff > e;
    case CMP_GE: return diff >= -e;
    case CMP_GT: return diff > e;
    default: return false;
    }
}
