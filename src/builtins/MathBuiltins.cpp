// The Math group: its registration in the group's fixed order, and the arithmetic, rounding,
// trigonometric, geometric, aggregate, random, conversion and type-test handlers with the
// comparison epsilon. The string, array and method handlers of the group live beside it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "platform/Random.h"
#include "platform/Timing.h"
#include "value/Array.h"
#include "value/ObjectBase.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The single-precision pi serves Math_PointDirection and F_LengthDir, whose angle conversions stay
// in float; the double handlers use kPi. Swapping one for the other would change the last digits
// of their results.
constexpr float kPiF = 3.1415927f;

// Clears the rounding residue of the trigonometric handlers: sin of kPi comes to about 1.2e-16
// and, with an epsilon of 1e-11, becomes exactly 0. The comparison is strict and fails for NaN,
// which therefore passes through. MathEpsilon is read on each call, so a change by
// F_MathSetEpsilon takes effect at once.
double Snap(double r) { return std::fabs(r) < MathEpsilon ? 0.0 : r; }

// ---- type tests ----

template <uint32_t Kind>
void F_IsKind(BUILTIN_ARGS)
{
    // The kind must match exactly, with no conversion: an int32 argument is not a real here.
    // Without an argument the answer is 0, and argc is tested first so that args[0] is not
    // touched.
    Result_Real(result, argc > 0 && args[0].Kind() == Kind ? 1.0 : 0.0);
}

void F_IsNumeric(BUILTIN_ARGS) { Result_Real(result, argc > 0 && Value_IsNumberKind(&args[0]) ? 1.0 : 0.0); }

// Accepts two shapes: a value of the 4x4 kind, or a flat array of exactly 16 elements that are all
// real, int32 or int64.
void F_IsMatrix(BUILTIN_ARGS)
{
    bool matrix = false;
    if (argc > 0 && args[0].Kind() == VALUE_VEC44) {
        matrix = true;
    } else if (argc > 0 && args[0].Kind() == VALUE_ARRAY && args[0].pArray != nullptr && args[0].pArray->m_length == 16) {
        matrix = true;
        // A single element of another kind, such as a bool or a string, is enough to turn the
        // answer to 0, even if its value could be converted to a number.
        for (int32_t i = 0; i < 16; ++i) {
            const uint32_t k = args[0].pArray->m_Array[i].Kind();
            if (k != VALUE_REAL && k != VALUE_INT32 && k != VALUE_INT64) matrix = false;
        }
    }
    Result_Real(result, matrix ? 1.0 : 0.0);
}

void F_IsStruct(BUILTIN_ARGS)
{
    // The order of the tests matters: pObj means an object only once the kind is known, and m_kind
    // can be read only once the pointer is known not to be null.
    const bool s = argc > 0 && args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr && args[0].pObj->m_kind == OBJECT_KIND_STRUCT;
    Result_Real(result, s ? 1.0 : 0.0);
}

void F_IsMethod(BUILTIN_ARGS) { Result_Real(result, argc > 0 && VM_IsCallable(&args[0]) ? 1.0 : 0.0); }

// The argument read as a number with errors captured: a value that can't be read is no number.
double ProbeReal(int32_t argc, RValue* args, bool* ok)
{
    // The probe has to be alive before the read below and queried after it, or a conversion error
    // would not be seen by Raised().
    ErrorProbe probe;
    const double d = Arg_GetReal(args, argc, 0);
    *ok = !probe.Raised();
    // Callers must look at ok first: after a failed read this number says nothing about the
    // argument.
    return d;
}

void F_IsNaN(BUILTIN_ARGS)
{
    bool ok = false;
    const double d = ProbeReal(argc, args, &ok);
    // Testing ok before the value keeps an unreadable argument from being reported as NaN;
    // F_IsInfinity follows the same pattern.
    Result_Real(result, ok && std::isnan(d) ? 1.0 : 0.0);
}

void F_IsInfinity(BUILTIN_ARGS)
{
    bool ok = false;
    const double d = ProbeReal(argc, args, &ok);
    Result_Real(result, ok && std::isinf(d) ? 1.0 : 0.0);
}

// ---- rounding and arithmetic ----

template <double (*Op)(double)>
void F_Unary(BUILTIN_ARGS)
{
    // Op is fixed at compile time, so each table entry such as F_Unary<Floor> is a handler of its
    // own. Any double-to-double function below can be exposed this way without argument handling
    // of its own.
    Result_Real(result, Op(ARG_REAL(0)));
}

double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
// The fraction keeps the sign of x, because trunc goes towards zero: -1.25 gives -0.25, where
// floor would have given 0.75.
double Frac(double x) { return x - std::trunc(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
// A quotient of two natural logarithms, which may differ in the last bits from what std::log2
// returns.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }
double Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }
double DegToRad(double x) { return x * kPi / 180.0; }
double RadToDeg(double x) { return x * 180.0 / kPi; }

// Halves go to the even neighbour; NaN, infinities and values beyond 64 bits give 0.
double Round(double x)
{
    // Written as a negated range so that NaN, which fails both comparisons, is turned away too.
    // The upper bound is exclusive because 2^63 itself does not fit the int64_t cast at the end.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0.0;
    const double f = std::floor(x);
    const double diff = x - f;
    double r = f;
    // An exact half moves up only when the floor is odd: 2.5 has floor 2 and stays 2, 3.5 has
    // floor 3 and becomes 4, and -2.5 has floor -3 and becomes -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) r = f + 1.0;
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0.0;
    // The trip through int64_t drops the sign of a negative zero, so -0.0 comes back as plain 0.
    return static_cast<double>(static_cast<int64_t>(r));
}

void F_Sqrt(BUILTIN_ARGS)
{
    const double x = ARG_REAL(0);
    if (x < 0) {
        // The 0 is stored before the error is raised, so result already holds a number if control
        // does not come back from VM_Error.
        Result_Real(result, 0.0);
        VM_Error("Cannot apply sqrt to negative number.");
        return;
    }
    Result_Real(result, std::sqrt(x));
}

void F_Power(BUILTIN_ARGS) { Result_Real(result, std::pow(ARG_REAL(0), ARG_REAL(1))); }
// The base is the first argument and the value the second: for 2 and 8 this is ln 8 / ln 2, about
// 3.
void F_Logn(BUILTIN_ARGS) { Result_Real(result, std::log(ARG_REAL(1)) / std::log(ARG_REAL(0))); }

// ---- trigonometry ----

double Sin(double x) { return Snap(std::sin(x)); }
double Tan(double x) { return Snap(std::tan(x)); }
double ArcTan(double x) { return Snap(std::atan(x)); }
// Degrees are turned into radians before the call, which leaves a residue at multiples of 90 or
// 180 that Snap removes: 180 degrees gives 0.
double DSin(double x) { return Snap(std::sin(x * kPi / 180.0)); }
double DCos(double x) { return Snap(std::cos(x * kPi / 180.0)); }
double DTan(double x) { return Snap(std::tan(x * kPi / 180.0)); }
// The conversion to degrees comes before Snap, so the epsilon is measured against degrees here,
// against radians in ArcTan.
double DArcTan(double x) { return Snap(std::atan(x) * 180.0 / kPi); }

void F_Cos(BUILTIN_ARGS)
{
    // The argument and the result both pass through single precision, unlike in Sin and Tan. The
    // float nearest to pi/2 gives about -4.4e-8, which an epsilon of 1e-11 does not snap to 0.
    const float x = ARG_FLOAT(0);
    const float r = static_cast<float>(std::cos(static_cast<double>(x)));
    Result_Real(result, Snap(r));
}

// arcsin and arccos (in radians or degrees): the argument within the epsilon of [-1, 1] is
// clamped, anything further out is an error.
template <bool Cosine, bool Degrees>
void F_ArcSinCos(BUILTIN_ARGS)
{
    // The two functions read their argument differently: arccos in double precision, arcsin
    // through a float that is widened again. A value such as 0.1 therefore reaches asin already
    // rounded to single precision.
    const double x = Cosine ? ARG_REAL(0) : static_cast<double>(ARG_FLOAT(0));
    // Stored up front so that the error path below leaves 0 in result.
    Result_Real(result, 0.0);
    // The negated form sends NaN down the error path as well, since it fails both comparisons.
    if (!(x >= -1.0 - MathEpsilon && x <= 1.0 + MathEpsilon)) {
        VM_Error(Cosine ? "Error in function arccos()." : "Error in function arcsin().");
        return;
    }
    // A computed argument can overshoot slightly, such as 1.000000000001; with an epsilon of 1e-11
    // it passes the test above and is pulled back to 1, where acos and asin would otherwise return
    // NaN.
    const double c = std::clamp(x, -1.0, 1.0);
    double r = Cosine ? std::acos(c) : std::asin(c);
    if (Degrees) r = r * 180.0 / kPi;
    Result_Real(result, Snap(r));
}

// The first argument is y and the second x, the order of std::atan2; F_DArcTan2 reads them the
// same way and snaps after converting to degrees.
void F_ArcTan2(BUILTIN_ARGS) { Result_Real(result, Snap(std::atan2(ARG_REAL(0), ARG_REAL(1)))); }
void F_DArcTan2(BUILTIN_ARGS) { Result_Real(result, Snap(std::atan2(ARG_REAL(0), ARG_REAL(1)) * 180.0 / kPi)); }

// ---- geometry ----

float DoubleSqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// Takes x1, y1, x2, y2. Differences and squares are single precision and only the root is taken in
// double: (0, 0) to (3, 4) gives 9 + 16 = 25, then 5.
void F_PointDistance(BUILTIN_ARGS)
{
    const float dx = ARG_FLOAT(2) - ARG_FLOAT(0);
    const float dy = ARG_FLOAT(3) - ARG_FLOAT(1);
    Result_Real(result, DoubleSqrtF(dx * dx + dy * dy));
}

// The two points follow one another as x1, y1, z1, x2, y2, z2, so each coordinate is paired with
// the one three places later.
void F_PointDistance3D(BUILTIN_ARGS)
{
    const float dx = ARG_FLOAT(3) - ARG_FLOAT(0);
    const float dy = ARG_FLOAT(4) - ARG_FLOAT(1);
    const float dz = ARG_FLOAT(5) - ARG_FLOAT(2);
    Result_Real(result, DoubleSqrtF(dx * dx + dy * dy + dz * dz));
}

// Degrees in [0, 360), counted anticlockwise on the screen (y grows downwards).
float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical directions are answered outright, which gives exactly 270 or 90 instead of a
    // rounded angle, and two equal points give 0.
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    const float a = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))) * 180.0f / kPiF;
    // atan2 counts towards growing y, the opposite sense, so the angle is mirrored. From (0, 0) to
    // (1, 1) a is 45 and the result 315; to (1, -1) a is -45 and the result 45.
    return a <= 0.0f ? -a : 360.0f - a;
}

void F_PointDirection(BUILTIN_ARGS)
{
    const float x1 = ARG_FLOAT(0), y1 = ARG_FLOAT(1), x2 = ARG_FLOAT(2), y2 = ARG_FLOAT(3);
    Result_Real(result, Math_PointDirection(x1, y1, x2, y2));
}

// len times the cosine (or the negated sine) of dir degrees, in single precision, snapped to
// its integer part when the fraction is below 0.0001.
template <bool Y>
void F_LengthDir(BUILTIN_ARGS)
{
    const float length = ARG_FLOAT(0);
    // The angle is converted in float, so right angles are only approximated; the snapping at the
    // end makes up for it.
    const float radians = ARG_FLOAT(1) * kPiF / 180.0f;
    const float f = Y ? static_cast<float>(std::sin(static_cast<double>(radians))) : static_cast<float>(std::cos(static_cast<double>(radians)));
    float product = length * f;
    // Y grows downwards, so the sine is negated to make 90 degrees point up: length 10 at 90 gives
    // -10.
    if (Y) product = -product;
    // Length 10 at 90 degrees gives a cosine product of about -4.4e-7, whose integer part is zero,
    // so the result is 0. The cut is towards zero: 3.00005 snaps to 3, but 2.99995 is compared
    // with 2 and stays as it is.
    const float whole = std::trunc(product);
    // + 0 turns a negative zero into zero.
    Result_Real(result, std::fabs(product - whole) < 0.0001f ? whole + 0.0f : product);
}

// The vectors arrive whole, one after the other, as x1, y1, x2, y2, so argument 0 pairs with 2 and
// 1 with 3.
void F_DotProduct(BUILTIN_ARGS) { Result_Real(result, ARG_REAL(0) * ARG_REAL(2) + ARG_REAL(1) * ARG_REAL(3)); }
void F_DotProduct3D(BUILTIN_ARGS)
{
    Result_Real(result, ARG_REAL(0) * ARG_REAL(3) + ARG_REAL(1) * ARG_REAL(4) + ARG_REAL(2) * ARG_REAL(5));
}

void F_DotProductNormalised(BUILTIN_ARGS)
{
    const float x1 = ARG_FLOAT(0), y1 = ARG_FLOAT(1), x2 = ARG_FLOAT(2), y2 = ARG_FLOAT(3);
    // Dividing by the product of both lengths leaves the cosine of the angle between the vectors:
    // (3, 4) and (4, 3) give 24 / 25 = 0.96. With a zero vector the quotient is 0 / 0, which is
    // NaN in IEEE arithmetic.
    const float lengths = DoubleSqrtF(x1 * x1 + y1 * y1) * DoubleSqrtF(x2 * x2 + y2 * y2);
    Result_Real(result, (x1 * x2 + y1 * y2) / lengths);
}

void F_DotProduct3DNormalised(BUILTIN_ARGS)
{
    const float x1 = ARG_FLOAT(0), y1 = ARG_FLOAT(1), z1 = ARG_FLOAT(2);
    const float x2 = ARG_FLOAT(3), y2 = ARG_FLOAT(4), z2 = ARG_FLOAT(5);
    const float lengths = DoubleSqrtF(x1 * x1 + y1 * y1 + z1 * z1) * DoubleSqrtF(x2 * x2 + y2 * y2 + z2 * z2);
    Result_Real(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

// The signed turn from the second angle to the first, in degrees from -180 up to but not including
// 180. For 10 and 350: d is -340, shifted is 200, second is 200 and the result 20. Exactly half a
// turn comes out as -180.
void F_AngleDifference(BUILTIN_ARGS)
{
    const float d = ARG_FLOAT(0) - ARG_FLOAT(1);
    const float first = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
    // fmod keeps the sign of d, so first lies between -360 and 360. Of the 540, 360 makes the sum
    // positive for the second fmod and 180 is the offset taken off again at the end.
    const float shifted = first + 540.0f;
    const float second = static_cast<float>(std::fmod(static_cast<double>(shifted), 360.0));
    Result_Real(result, second - 180.0f);
}

// ---- aggregates ----

// min and max: the earliest argument that no later one strictly beats, kind and all.
template <bool Max>
void F_MinMax(BUILTIN_ARGS)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    // The index is kept beside the number because the comparison works on converted doubles while
    // the result is a copy of the original argument.
    int32_t pick = 0;
    double best = ARG_REAL(0);
    for (int32_t i = 1; i < argc; ++i) {
        const double v = ARG_REAL(i);
        // The strict comparison keeps the earlier of two equal arguments: the maximum of 2, 5, 5
        // picks index 1. A NaN further along never wins, and a NaN in first place is never
        // replaced.
        if (Max ? v > best : v < best) {
            best = v;
            pick = i;
        }
    }
    Result_Copy(result, &args[pick]);
}

void F_Mean(BUILTIN_ARGS)
{
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += ARG_REAL(i);
    // The count is tested here because without arguments the division would be 0 / 0.
    Result_Real(result, argc > 0 ? sum / argc : 0.0);
}

void F_Median(BUILTIN_ARGS)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = ARG_REAL(i);
    std::sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
    // For an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives index 2 and so 3. An odd count gives the true middle.
    Result_Real(result, values[static_cast<size_t>(argc / 2)]);
}

void F_Choose(BUILTIN_ARGS)
{
    // Leaving early matters here: with no arguments there is no index to draw. The copy below
    // relies on Random_Below staying under argc.
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    Result_Copy(result, &args[Random_Below(argc)]);
}

void F_Clamp(BUILTIN_ARGS)
{
    const double x = ARG_REAL(0), lo = ARG_REAL(1), hi = ARG_REAL(2);
    // The lower bound is applied first and the upper one last, so hi wins when the bounds are
    // swapped: 5 with bounds 10 and 1 gives m = 10 and then 1.
    const double m = lo > x ? lo : x;
    Result_Real(result, hi < m ? hi : m);
}

void F_Lerp(BUILTIN_ARGS)
{
    const double a = ARG_REAL(0), b = ARG_REAL(1), t = ARG_REAL(2);
    // t is not limited to 0 to 1: with a = 10, b = 20 and t = 1.5 the result is 25, beyond b.
    Result_Real(result, t * (b - a) + a);
}

// ---- random numbers ----

// Two draws make a non-negative 63-bit value, taken modulo the magnitude (0 stands for 2^64,
// which no such value reaches).
uint64_t Random_Draw63Below(uint64_t magnitude)
{
    // Both draws are made whatever the magnitude, even when only one result is possible, so each
    // call advances the generator equally. The first draw supplies the low half and the second the
    // high half; swapping them would change the sequence a seed produces.
    const uint64_t u1 = Random_Next();
    const uint64_t u2 = Random_Next();
    // Masking the top bit of u2 keeps the value below 2^63, so that callers can cast a draw to
    // int64_t without it turning negative.
    const uint64_t v = ((u2 & 0x7FFFFFFFu) << 32) | u1;
    return magnitude == 0 ? v : v % magnitude;
}

void F_Random(BUILTIN_ARGS) { Result_Real(result, Random_Real(1.0) * ARG_REAL(0)); }

void F_RandomRange(BUILTIN_ARGS)
{
    const double a = ARG_REAL(0), b = ARG_REAL(1);
    // The ends may come in either order: 5 and 2 give a width of 3 counted up from 2.
    Result_Real(result, Random_Real(1.0) * std::fabs(b - a) + std::min(a, b));
}

// [0, n] or [n, 0], both ends included; worked in unsigned 64 bits so that no end overflows.
void F_IRandom(BUILTIN_ARGS)
{
    const int64_t n = ARG_INT64(0);
    const uint64_t un = static_cast<uint64_t>(n);
    if (n >= 0) {
        // The + 1 includes n itself: 9 asks for a value below 10, that is 0 to 9. For the largest
        // int64_t the sum is 2^63, which still fits in 64 unsigned bits.
        Result_Real(result, static_cast<double>(static_cast<int64_t>(Random_Draw63Below(un + 1))));
    } else {
        // The wrapped subtraction yields |n| + 1 without negating n, which would overflow for the
        // smallest int64_t. For -3 it is 4, so drawn is 0 to 3 and the result 0 down to -3.
        const uint64_t drawn = Random_Draw63Below(uint64_t{1} - un);
        Result_Real(result, static_cast<double>(-static_cast<int64_t>(drawn)));
    }
}

void F_IRandomRange(BUILTIN_ARGS)
{
    const int64_t a = ARG_INT64(0), b = ARG_INT64(1);
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    // The number of integers from lo to hi: 3 and 7 give 5. Over the whole int64_t range the sum
    // wraps to 0, which Random_Draw63Below takes as 2^64.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    // The unsigned addition may wrap on purpose: with lo = -5 and a draw of 3 the cast back to
    // int64_t gives -2.
    const uint64_t value = static_cast<uint64_t>(lo) + Random_Draw63Below(span);
    Result_Real(result, static_cast<double>(static_cast<int64_t>(value)));
}

void F_RandomSetSeed(BUILTIN_ARGS)
{
    // The cast keeps the 32 bits as they are, and F_RandomGetSeed casts the other way, so scripts
    // see seeds as unsigned numbers from 0 to 4294967295.
    Random_SetSeed(static_cast<int32_t>(Arg_GetUInt32(args, argc, 0)));
    Result_Real(result, 0.0);
}

void F_RandomGetSeed(BUILTIN_ARGS) { Result_Real(result, static_cast<uint32_t>(Random_GetSeed())); }

void F_Randomize(BUILTIN_ARGS)
{
    const uint64_t v = static_cast<uint64_t>(Timing_Time() + Timing_StartReading());
    const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    // Folds the 64-bit time value into 32 bits, with sums and shifts wrapping. For v =
    // 0x100020003, lo is 0x20003 and hi is 1: the sum 0x20004 becomes 0x20006 with the middle bits
    // 0x2, then 0x10006 with lo shifted up as 0x30000.
    const uint32_t seed = (lo + hi) ^ static_cast<uint32_t>((v >> 16) & 0xFFFF) ^ (lo << 16);
    Random_SetSeed(static_cast<int32_t>(seed));
    // The chosen seed is handed back unsigned, in the same form F_RandomGetSeed uses.
    Result_Real(result, seed);
}

// ---- conversions ----

void F_Real(BUILTIN_ARGS)
{
    if (argc > 0 && args[0].Kind() == VALUE_REAL) {
        Result_Real(result, args[0].val);
        return;
    }
    // Anything that is not already a real goes through the general conversion, and a missing
    // argument counts as 0.
    const double d = argc > 0 ? RValue_ToReal(&args[0]) : 0.0;
    Result_Real(result, d);
}

void F_Bool(BUILTIN_ARGS) { Result_Bool(result, argc > 0 && RValue_ToBool(&args[0])); }
void F_Int64(BUILTIN_ARGS) { Result_Int64(result, argc > 0 ? RValue_ToInt64(&args[0]) : 0); }

void F_Ptr(BUILTIN_ARGS)
{
    void* p = argc > 0 ? RValue_ToPtr(&args[0]) : nullptr;
    // The old value has to go before the pointer is stored; releasing afterwards would act on the
    // new value instead.
    RValue_Release(result);
    RValue_InitPtr(result, p);
}

void F_String(BUILTIN_ARGS)
{
    ValueTextBuffer text;
    // Without an argument the buffer stays empty, and so does the resulting text.
    if (argc > 0) RValue_AppendText(&text, &args[0]);
    Result_TextN(result, text.Text(), text.Length());
}

// ---- the epsilon ----

void F_MathSetEpsilon(BUILTIN_ARGS)
{
    const double e = ARG_REAL(0);
    // An epsilon that is negative, NaN or 1 and above is ignored: the setting stays as it was and
    // result is not written.
    if (!(e >= 0.0 && e < 1.0)) return;
    // 0 is replaced by 1e-11, so the snapping cannot be switched off this way; F_MathGetEpsilon
    // then reports 1e-11, not 0.
    MathEpsilon = e == 0.0 ? 0.00000000001 : e;
}

void F_MathGetEpsilon(BUILTIN_ARGS) { Result_Real(result, MathEpsilon); }

// The group's order and registered counts.
struct GroupName {
    const char* name;
    // The count given to Code_Function_Add; -1 marks built-ins that take a varying number of
    // arguments, such as min or choose.
    int argc;
};
// Drives the registration of all four handler tables, entry by entry in this order. F_Method finds
// built-ins by number, so an entry should not be moved without checking what relies on those
// numbers.
constexpr GroupName kMathOrder[] = {
    {"is_bool", 1}, {"is_real", 1}, {"is_numeric", 1}, {"is_string", 1}, {"is_array", 1}, {"is_undefined", 1},
    {"is_int32", 1}, {"is_int64", 1}, {"is_ptr", 1}, {"is_vec3", 1}, {"is_vec4", 1}, {"is_matrix", 1},
    {"is_struct", 1}, {"kxAsm", 1}, {"method", 2}, {"method_get_index", 1}, {"method_get_self", 1},
    {"is_method", 1}, {"is_nan", 1}, {"is_infinity", 1}, {"typeof", 1}, {"instanceof", 1},
    {"array_length", 1}, {"array_length_1d", 1}, {"array_length_2d", 2}, {"array_height_2d", 1},
    {"array_get", 2}, {"array_set", 3}, {"array_set_pre", 3}, {"array_set_post", 3}, {"array_get_2D", 2},
    {"array_set_2D", 3}, {"array_set_2D_pre", 3}, {"array_set_2D_post", 3}, {"array_equals", 2},
    {"array_create", -1}, {"array_copy", 5}, {"array_resize", 2}, {"array_push", -1}, {"array_pop", 1},
    {"array_insert", -1}, {"array_delete", 3}, {"array_sort", 2}, {"@@array_set_owner@@", 1},
    {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2}, {"random_set_seed", 1},
    {"random_get_seed", 0}, {"randomize", 0}, {"randomise", 0}, {"abs", 1}, {"round", 1}, {"floor", 1},
    {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1}, {"log2", 1},
    {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1}, {"arctan", 1},
    {"arctan2", 2}, {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1}, {"darccos", 1}, {"darctan", 1},
    {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2}, {"min", -1}, {"max", -1},
    {"mean", -1}, {"median", -1}, {"choose", -1}, {"clamp", 3}, {"lerp", 3}, {"real", 1}, {"bool", 1},
    {"string", 1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3}, {"chr", 1}, {"ansi_char", 1}, {"ord", 1},
    {"string_length", 1}, {"string_pos", 2}, {"string_pos_ext", 3}, {"string_last_pos", 2},
    {"string_last_pos_ext", 3}, {"string_copy", 3}, {"string_char_at", 2}, {"string_ord_at", 2},
    {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3}, {"string_delete", 3},
    {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1}, {"string_repeat", 2},
    {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1}, {"string_replace", 3},
    {"string_replace_all", 3}, {"string_count", 2}, {"string_hash_to_newline", 1}, {"point_distance", 4},
    {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
    {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_normalized", 4}, {"dot_product_3d", 6},
    {"dot_product_3d_normalised", 6}, {"dot_product_3d_normalized", 6}, {"math_set_epsilon", 1},
    {"math_get_epsilon", 0}, {"angle_difference", 1}, {"weak_ref_create", 1}, {"weak_ref_alive", 1},
    {"weak_ref_any_alive", -1},
};
// Stops the build when an entry is added or dropped by accident; a deliberate change has to adjust
// the count as well.
static_assert(sizeof kMathOrder / sizeof kMathOrder[0] == 138);

// Searches the four tables one after the other by exact, case-sensitive name, and the first match
// wins. The linear scan runs once for each entry registered.
BuiltinHandler FindHandler(const char* name)
{
    const struct {
        const BuiltinEntry* entries;
        size_t count;
    } tables[] = {{kMathNumberBuiltins, kMathNumberBuiltinCount},
                  {kMathStringBuiltins, kMathStringBuiltinCount},
                  {kMathArrayBuiltins, kMathArrayBuiltinCount},
                  {kMathMethodBuiltins, kMathMethodBuiltinCount}};
    for (const auto& table : tables)
        for (size_t i = 0; i < table.count; ++i)
            if (std::strcmp(table.entries[i].name, name) == 0) return table.entries[i].handler;
    // A name found in no table is still registered by Math_RegisterBuiltins, with a null handler;
    // F_MethodGetIndex passes over such entries.
    return nullptr;
}

}  // namespace

// Entries are found by name, so their order here is free. Spelling variants such as randomize and
// randomise share one handler, and templated handlers give one function per setting, as with
// F_ArcSinCos<false, true> for the arcsine in degrees.
const BuiltinEntry kMathNumberBuiltins[] = {
    {"is_bool", F_IsKind<VALUE_BOOL>, 1},
    {"is_real", F_IsKind<VALUE_REAL>, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_string", F_IsKind<VALUE_STRING>, 1},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1},
    {"is_int32", F_IsKind<VALUE_INT32>, 1},
    {"is_int64", F_IsKind<VALUE_INT64>, 1},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1},
    {"is_vec3", F_IsKind<VALUE_VEC3>, 1},
    {"is_vec4", F_IsKind<VALUE_VEC4>, 1},
    {"is_matrix", F_IsMatrix, 1},
    {"is_struct", F_IsStruct, 1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNaN, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
    {"abs", F_Unary<Abs>, 1},
    {"round", F_Unary<Round>, 1},
    {"floor", F_Unary<Floor>, 1},
    {"ceil", F_Unary<Ceil>, 1},
    {"sign", F_Unary<Sign>, 1},
    {"frac", F_Unary<Frac>, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Unary<Sqr>, 1},
    {"exp", F_Unary<Exp>, 1},
    {"ln", F_Unary<Ln>, 1},
    {"log2", F_Unary<Log2>, 1},
    {"log10", F_Unary<Log10>, 1},
    {"sin", F_Unary<Sin>, 1},
    {"cos", F_Cos, 1},
    {"tan", F_Unary<Tan>, 1},
    {"arcsin", F_ArcSinCos<false, false>, 1},
    {"arccos", F_ArcSinCos<true, false>, 1},
    {"arctan", F_Unary<ArcTan>, 1},
    {"arctan2", F_ArcTan2, 2},
    {"dsin", F_Unary<DSin>, 1},
    {"dcos", F_Unary<DCos>, 1},
    {"dtan", F_Unary<DTan>, 1},
    {"darcsin", F_ArcSinCos<false, true>, 1},
    {"darccos", F_ArcSinCos<true, true>, 1},
    {"darctan", F_Unary<DArcTan>, 1},
    {"darctan2", F_DArcTan2, 2},
    {"degtorad", F_Unary<DegToRad>, 1},
    {"radtodeg", F_Unary<RadToDeg>, 1},
    {"power", F_Power, 2},
    {"logn", F_Logn, 2},
    {"min", F_MinMax<false>, -1},
    {"max", F_MinMax<true>, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"string", F_String, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"point_distance", F_PointDistance, 4},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthDir<false>, 2},
    {"lengthdir_y", F_LengthDir<true>, 2},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_normalized", F_DotProductNormalised, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"angle_difference", F_AngleDifference, 1},
};
// Computed from the array itself, so FindHandler's loop follows when entries are added or removed.
const size_t kMathNumberBuiltinCount = sizeof kMathNumberBuiltins / sizeof kMathNumberBuiltins[0];

void Math_RegisterBuiltins()
{
    // Order and argument counts come from kMathOrder and only the handler from the tables, so a
    // new built-in needs an entry in both places to be registered and callable.
    for (const GroupName& entry : kMathOrder) Code_Function_Add(entry.name, FindHandler(entry.name), entry.argc);
}
