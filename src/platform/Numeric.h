// Float-to-integer conversions that are defined for every input: a plain cast is undefined
// for NaN and out-of-range values. NaN and values beyond the range give the most negative value.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

inline int64_t Numeric_TruncToInt64(double v)
{
#if defined(__x86_64__)
    // The processor's truncation gives the most negative value for NaN and out of range itself:
    // one instruction, which the interpreter's id and index conversions rely on.
    return _mm_cvttsd_si64(_mm_set_sd(v));
#else
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(v);
#endif
}

inline int32_t Numeric_TruncToInt32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncates towards zero to 64 bits, then keeps the low 32 bits (what 32-bit code gets for
// values within the 64-bit range, e.g. 3e9 -> -1294967296).
inline int32_t Numeric_TruncWrapInt32(double v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Numeric_TruncToInt64(v))));
}

// value - floor(value / n) x n: the value wrapped into [0, n) for n > 0; any other n leaves it
// unchanged.
inline double WrapFloat(double value, double n)
{
    if (!(n > 0.0)) return value;
    return value - std::floor(value / n) * n;
}

// Truncates towards zero, clamping values beyond the 32-bit range to its ends; NaN gives 0.
inline int32_t Numeric_ClampToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Rounds to the nearest integer, halves to even (the default rounding mode); NaN and values
// beyond the 32-bit range give the most negative value.
inline int32_t Numeric_RoundToInt32(double v) { return Numeric_TruncToInt32(std::nearbyint(v)); }

// Rounds to the nearest integer, halves to even (0.5 -> 0, 1.5 -> 2, -0.5 -> 0), whatever the
// floating-point environment's mode; NaN, the infinities and results outside the 32-bit range
// give 0 (the built-in variables' rule), not the most negative value.
inline int32_t Numeric_RoundToInt32OrZero(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    double r = std::floor(v);
    const double fraction = v - r;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
    return static_cast<int32_t>(r);
}

// The same after the value is taken to single precision first.
inline int32_t Numeric_RoundFloatToInt32OrZero(double v)
{
    return Numeric_RoundToInt32OrZero(static_cast<double>(static_cast<float>(v)));
}
