// Number and Boolean with their wrapper objects and prototypes, and the Math object. The number
// texts of toFixed, toExponential and toPrecision are the C library's printf forms.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "platform/Numeric.h"
#include "platform/Random.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/ScriptRef.h"

// Supplies the script-visible Number, Boolean and Math objects. The call and construct handlers
// turn an argument into a primitive, and new wraps it in an object; the prototype methods later
// read that primitive back from the wrapper's "[[PrimitiveValue]]" variable through PrimitiveOf or
// BooleanCell. Math handlers convert their arguments with ToNumber, whose status decides whether
// the handler throws, returns quietly or computes. The three init functions at the end tie
// handlers to names, and they need the Object, Number and Boolean prototypes to exist already.
KXObjectBase* g_JSNumberConstructor = nullptr;
KXObjectBase* g_JSBooleanConstructor = nullptr;
KXObjectBase* g_JSMathObject = nullptr;

namespace {

// The enumerable flag is left out, so these properties stay out of listings that ask for
// enumerable names, such as Object.keys.
constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;

// Copying the bytes is the well-defined way to view an integer as a double; a pointer cast would
// break the aliasing rules. For example 0x7FF0000000000000 has all exponent bits set and a zero
// mantissa, which is +infinity.
double BitsToDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// All exponent bits set with a non-zero mantissa is a NaN. One fixed pattern keeps the NaN made
// here the same on every call.
double NaNValue() { return BitsToDouble(0x7FFFFFFFFFFFFFFFull); }

// A number of a converted value (the status left to the caller).
double NumberOf(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v->val;
    case VALUE_INT32: return v->v32;
    // A double holds whole numbers exactly up to 2^53, so a larger 64-bit value may be rounded:
    // 9007199254740993 becomes 9007199254740992.
    case VALUE_INT64: return static_cast<double>(v->v64);
    default: return NaNValue();
    }
}

// Writes *d on both outcomes, NaN when the conversion fails. Callers treat status 1 as a failure
// for which they must throw themselves; on another non-zero status they return without throwing a
// second error.
int32_t ToNumber(const RValue* value, double* d)
{
    JSScopedValue n;
    const int32_t status = F_JS_ToNumber(&n.v, value, false);
    *d = status == 0 ? NumberOf(&n.v) : NaNValue();
    return status;
}

// The integer of an argument as an int (an out-of-range one, infinities included, lies outside
// every accepted range).
int32_t IntegerOf(const RValue* value)
{
    const double d = JS_ToInteger(value);
    // The range test comes before the cast because casting an out-of-range double to int is
    // undefined in C++. 3e9, for instance, becomes INT32_MIN, which then fails the callers' checks
    // for 2 to 36, 0 to 20 or 1 to 20.
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : INT32_MIN;
}

// The primitive of a Number object: false when self has none (TypeError "NoMessage" thrown).
bool PrimitiveOf(CInstance* self, double* d, const char* className = nullptr, const char* message = "NoMessage")
{
    KXObjectBase* o = JS_SelfObject(self);
    const int32_t id = KXObjectBase::FindVarId("[[PrimitiveValue]]");
    // A negative id means the name has no variable id, so the lookup is skipped and the object
    // counts as having no primitive.
    const RValue* cell = o != nullptr && id >= 0 ? o->FindOwnVar(id) : nullptr;
    // With className left null the class is not checked, so toFixed, toExponential and toPrecision
    // work on whatever object carries a set primitive. toString, toLocaleString and valueOf pass
    // "Number" and refuse other classes.
    if (o == nullptr || (className != nullptr && !JS_HasClass(o, className)) || cell == nullptr || cell->Kind() == VALUE_UNSET) {
        JS_ThrowTypeError(message);
        return false;
    }
    *d = NumberOf(cell);
    return true;
}

// Uses the general number-to-string conversion, so the methods that call this agree on the text.
// If the conversion fails, result is left as it was.
void NumberText(RValue* result, double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    JSScopedValue text;
    if (F_JS_ToString(&text.v, &v) == 0) Result_Text(result, RValue_GetStringPtr(&text.v));
}

// ---------------------------------------------------------------------------------------------
// Number

JS_METHOD(NumberCall)
{
    // Number() gives 0, whereas Number(undefined) has an argument and goes through the conversion
    // below.
    if (argc == 0) {
        Result_Real(result, 0);
        return;
    }
    double d = 0;
    const int32_t status = ToNumber(&args[0], &d);
    if (status == 1) JS_ThrowTypeError("Could not convert to a number");
    if (status != 0) return;
    Result_Real(result, d);
}

void NumberConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args)
{
    double d = 0;
    // Unlike the plain call, the status is not examined: a value that does not convert leaves d as
    // NaN, and that NaN becomes the primitive. Without an argument the primitive is 0.
    if (argc > 0) ToNumber(&args[0], &d);
    RValue primitive;
    RValue_InitReal(&primitive, d);
    JS_SetResultObject(result, JS_NewWrapperObject(&primitive));
}

JS_METHOD(NumberToString)
{
    double d = 0;
    if (!PrimitiveOf(self, &d, "Number", "Cannot use Number.prototype.toString on an object which is not of type Number.")) return;
    int32_t radix = 10;
    if (argc == 1 && args[0].Kind() != VALUE_UNDEFINED) radix = IntegerOf(&args[0]);
    // An argument that IntegerOf could not fit in an int arrives as INT32_MIN and is rejected here
    // too.
    if (radix != 10 && (radix < 2 || radix > 36)) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // Infinities must leave before the split below, since infinity minus its own whole part is NaN
    // and there are no digits to produce.
    if (radix == 10 || std::isinf(d)) {
        NumberText(result, d);
        return;
    }
    if (std::isnan(d)) {
        Result_Text(result, "NaN");
        return;
    }
    char text[kJSRadixTextSize];
    int32_t at = 0;
    // The number is written in two parts. For -10.5 in radix 2, whole is -10 and fraction 0.5; the
    // sign goes out first, then 1010, then a point and 1, giving "-1010.1".
    double whole = std::trunc(d);
    const double fraction = std::fabs(d - whole);
    if (whole < 0) {
        text[at++] = '-';
        whole = -whole;
    }
    // Zero is written by hand, so the digit helper receives a positive whole number. Its return
    // value moves the write position on.
    if (whole == 0) text[at++] = '0';
    else at += JS_NumberToRadixInteger(whole, text + at, radix, kJSRadixTextSize - at);
    // Ends the text here so that it is complete even if no fraction follows; the point overwrites
    // this terminator otherwise.
    text[at] = '\0';
    // Asks for room for the point, one digit and the terminator. When the whole part has used up
    // the buffer, the fraction is dropped.
    if (fraction != 0 && at < kJSRadixTextSize - 2) {
        text[at++] = '.';
        JS_NumberToRadixFraction(fraction, text + at, radix, kJSRadixTextSize - at);
    }
    Result_Text(result, text);
}

JS_METHOD(NumberToLocaleString)
{
    double d = 0;
    // No locale rules are applied: the text is the same as for toString in radix 10.
    if (PrimitiveOf(self, &d, "Number")) NumberText(result, d);
}

JS_METHOD(NumberValueOf)
{
    double d = 0;
    if (PrimitiveOf(self, &d, "Number")) Result_Real(result, d);
}

JS_METHOD(ToFixed)
{
    // The digit count is checked before self, so a bad count gives a RangeError even when self has
    // no primitive.
    const int32_t digits = argc > 0 ? IntegerOf(&args[0]) : 0;
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    double d = 0;
    if (!PrimitiveOf(self, &d)) return;
    if (std::isnan(d)) {
        Result_Text(result, "NaN");
        return;
    }
    // From 1e21 upward, positive infinity included, the general number text replaces the fixed
    // form.
    if (d >= 1e21) {
        NumberText(result, d);
        return;
    }
    // Large enough for every double printed with up to 20 fraction digits.
    char text[400];
    // The longest text is that of the largest negative double with 20 digits: a sign, 309 digits,
    // a point and 20 more make 331 characters plus the terminator. Rounding works on the exact
    // binary value, so 1.005 with 2 digits gives "1.00".
    std::snprintf(text, sizeof text, "%.*f", digits, d);
    Result_Text(result, text);
}

JS_METHOD(ToExponential)
{
    // A missing or undefined count means 5 digits, so 12345.678 gives "1.23457e+04"; printf writes
    // at least two exponent digits.
    const int32_t digits = argc == 0 || args[0].Kind() == VALUE_UNDEFINED ? 5 : IntegerOf(&args[0]);
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    double d = 0;
    if (!PrimitiveOf(self, &d)) return;
    if (std::isnan(d)) {
        Result_Text(result, "NaN");
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%.*e", digits, d);
    Result_Text(result, text);
}

JS_METHOD(ToPrecision)
{
    double d = 0;
    // With no precision asked for there is no range to check, and the general number text is the
    // answer.
    if (argc == 0 || args[0].Kind() == VALUE_UNDEFINED) {
        if (PrimitiveOf(self, &d)) NumberText(result, d);
        return;
    }
    const int32_t p = IntegerOf(&args[0]);
    if (p < 1 || p > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (!PrimitiveOf(self, &d)) return;
    if (std::isnan(d)) {
        Result_Text(result, "NaN");
        return;
    }
    char text[400];
    std::snprintf(text, sizeof text, "%.*g", p, d);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // The g form drops trailing zeros, so a short whole number is printed again with decimals to
    // fill it up. For 123 with p = 5 the first text is "123", of length 3, and the second pass
    // prints 5 - 3 = 2 decimals: "123.00". A text that has a point is left alone.
    if (p > length && std::strchr(text, '.') == nullptr) std::snprintf(text, sizeof text, "%.*f", p - length, d);
    Result_Text(result, text);
}

// ---------------------------------------------------------------------------------------------
// Boolean

JS_METHOD(BooleanCall) { Result_Bool(result, argc > 0 && JS_ToBoolean(&args[0])); }

void BooleanConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args)
{
    RValue primitive;
    // A missing argument counts as false; the && also keeps args[0] from being read when there is
    // none.
    RValue_InitBool(&primitive, argc > 0 && JS_ToBoolean(&args[0]));
    JS_SetResultObject(result, JS_NewWrapperObject(&primitive));
}

// The primitive cell of a Boolean object, or null (with the TypeError thrown when it is none).
const RValue* BooleanCell(CInstance* self, const char* message, bool* isBoolean)
{
    KXObjectBase* o = JS_SelfObject(self);
    *isBoolean = o != nullptr && JS_HasClass(o, "Boolean");
    if (!*isBoolean) {
        JS_ThrowTypeError(message);
        return nullptr;
    }
    const int32_t id = KXObjectBase::FindVarId("[[PrimitiveValue]]");
    const RValue* cell = id >= 0 ? o->FindOwnVar(id) : nullptr;
    // Null with *isBoolean true means a Boolean object whose primitive is not set. No error is
    // thrown for that, so the callers check the flag first and then choose their own answer for
    // the null.
    return cell != nullptr && cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

JS_METHOD(BooleanToString)
{
    bool isBoolean = false;
    const RValue* cell = BooleanCell(self, "Boolean.toString : object is not a Boolean", &isBoolean);
    if (!isBoolean) return;
    // An unset primitive has its own text here, while valueOf reports it as false.
    Result_Text(result, cell == nullptr ? "unknown-bool" : NumberOf(cell) != 0 ? "true" : "false");
}

JS_METHOD(BooleanValueOf)
{
    bool isBoolean = false;
    const RValue* cell = BooleanCell(self, "Boolean.valueOf : object is not a Boolean", &isBoolean);
    if (!isBoolean) return;
    Result_Bool(result, cell != nullptr && cell->v64 != 0);
}

// ---------------------------------------------------------------------------------------------
// Math

template <double (*F)(double)>
JS_METHOD(MathUnary)
{
    // F is a template argument, so each Math function becomes a separate handler with the ordinary
    // built-in signature and can go straight into the table in JS_InitMathObject.
    if (argc == 0) {
        Result_Real(result, NaNValue());
        return;
    }
    double x = 0;
    const int32_t status = ToNumber(&args[0], &x);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    Result_Real(result, F(x));
}

// The standard functions are overloaded; these plain double(double) ones give MathUnary a single
// function to name. Inputs outside a function's domain follow the C library: acos(2) and sqrt(-1)
// are NaN, log(0) is -infinity.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Two numbers in the order given; false when one did not convert.
bool TwoNumbers(RValue* result, int32_t argc, RValue* args, int32_t first, double* a, double* b)
{
    if (argc < 2) {
        // The NaN answer is already stored here, so on false the caller has nothing left to write.
        Result_Real(result, NaNValue());
        return false;
    }
    double values[2];
    for (int32_t k = 0; k < 2; ++k) {
        // k counts the conversions and i is the argument converted: first = 0 gives 0 then 1,
        // first = 1 gives 1 then 0. The order can be seen by script, because converting an object
        // may run its valueOf. Values are stored by i, so a and b match args[0] and args[1] in
        // either order.
        const int32_t i = k == 0 ? first : 1 - first;
        const int32_t status = ToNumber(&args[i], &values[i]);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return false;
    }
    *a = values[0];
    *b = values[1];
    return true;
}

JS_METHOD(Atan2)
{
    double y = 0;
    double x = 0;
    if (TwoNumbers(result, argc, args, 0, &y, &x)) Result_Real(result, std::atan2(y, x));
}

void Extreme(RValue* result, int32_t argc, RValue* args, bool max)
{
    // Starting from the opposite infinity lets the first number win, and makes Math.max()
    // -infinity and Math.min() +infinity.
    double best = max ? -HUGE_VAL : HUGE_VAL;
    for (int32_t i = 0; i < argc; ++i) {
        double x = 0;
        const int32_t status = ToNumber(&args[i], &x);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
        // Once best is NaN it stays NaN, but the loop goes on converting, so a later argument that
        // does not convert still throws. For 1, NaN, 3 best goes 1, NaN, NaN.
        if (std::isnan(best)) continue;
        if (std::isnan(x)) best = x;
        else if (max ? x > best : x < best) best = x;
    }
    Result_Real(result, best);
}

JS_METHOD(Max) { Extreme(result, argc, args, true); }
JS_METHOD(Min) { Extreme(result, argc, args, false); }

// Integer and odd are judged on the value cut to a 32-bit int.
bool IsInteger(double y) { return !std::isnan(y) && static_cast<double>(Numeric_TruncToInt32(y)) == y; }
// The low bit also marks odd negatives in two's complement: -3 & 1 is 1.
bool IsOddInteger(double y) { return IsInteger(y) && (Numeric_TruncToInt32(y) & 1) != 0; }

// Settles the special cases before std::pow, because the C library answers 1 for pow(1, NaN) and
// pow(-1, infinity), where script expects NaN. The order of the tests matters.
double Power(double x, double y)
{
    if (std::isnan(y)) return NaNValue();
    // Comes before the test of x, so NaN to the power 0 is 1.
    if (y == 0) return 1;
    if (std::isnan(x)) return NaNValue();
    const double ax = std::fabs(x);
    if (std::isinf(y)) {
        if (ax == 1) return NaNValue();
        // The result grows when the base is above 1 and y positive, or the base below 1 and y
        // negative: 0.5 to -infinity is infinity, 2 to -infinity is 0.
        return (ax > 1) == (y > 0) ? HUGE_VAL : 0.0;
    }
    if (std::isinf(x)) {
        if (x > 0) return y > 0 ? HUGE_VAL : 0.0;
        // A negative infinity keeps its sign for odd exponents: to the power 3 it is -infinity, to
        // the power 2 +infinity, and to the power -3 it is -0.
        if (y > 0) return IsOddInteger(y) ? -HUGE_VAL : HUGE_VAL;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0) {
        // -0.0 compares equal to 0, so the sign bit has to be read. -0 to the power -3 is
        // -infinity, to the power -2 +infinity.
        const bool negative = std::signbit(x);
        if (y > 0) return negative && IsOddInteger(y) ? -0.0 : 0.0;
        return negative && IsOddInteger(y) ? -HUGE_VAL : HUGE_VAL;
    }
    if (x < 0 && !IsInteger(y)) return NaNValue();
    return std::pow(x, y);
}

JS_METHOD(Pow)
{
    double x = 0;
    double y = 0;
    if (argc < 2) {
        Result_Real(result, NaNValue());
        return;
    }
    // y is converted first.
    double values[2] = {0, 0};
    // The list is the conversion order, and i also picks the slot, so x and y still end up in
    // argument order.
    for (int32_t i : {1, 0}) {
        const int32_t status = ToNumber(&args[i], &values[i]);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
    }
    x = values[0];
    y = values[1];
    Result_Real(result, Power(x, y));
}

JS_METHOD(RandomMethod) { Result_Real(result, Random_Real(32767.0)); }

JS_METHOD(Round)
{
    if (argc == 0) {
        Result_Real(result, NaNValue());
        return;
    }
    double x = 0;
    const int32_t status = ToNumber(&args[0], &x);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    // lround's answer where it is defined; NaN, infinities and values past the 32-bit range give 0.
    const double r = std::round(x);
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    Result_Real(result, std::isfinite(r) && r >= INT32_MIN && r <= INT32_MAX ? r : 0);
}

// Attributes 0 leave the writable, enumerable and configurable flags off.
void AddConstant(KXObjectBase* object, const char* name, double value) { object->AddReal(name, value, 0); }

}  // namespace

void JS_InitMathObject()
{
    KXObjectBase* math = JS_NewObject(g_JSObjectPrototype, "Math");
    g_JSMathObject = math;
    // The object is kept in a C++ global, so it is registered as a root for the collector to treat
    // as live.
    GC_AddRoot(math);
    AddConstant(math, "E", 2.718281828459045);
    AddConstant(math, "LN10", 2.302585092994046);
    AddConstant(math, "LN2", 0.6931471805599453);
    AddConstant(math, "LOG2E", 1.4426950408889634);
    AddConstant(math, "LOG10E", 0.4342944819032518);
    AddConstant(math, "PI", 3.141592653589793);
    AddConstant(math, "SQRT1_2", 0.7071067811865476);
    AddConstant(math, "SQRT2", 1.4142135623730951);
    struct Entry {
        const char* name;
        BuiltinHandler handler;
    };
    const Entry functions[] = {
        {"abs", MathUnary<Abs>},   {"acos", MathUnary<Acos>}, {"asin", MathUnary<Asin>},   {"atan", MathUnary<Atan>},
        {"atan2", Atan2},          {"ceil", MathUnary<Ceil>}, {"cos", MathUnary<Cos>},     {"exp", MathUnary<Exp>},
        {"floor", MathUnary<Floor>}, {"log", MathUnary<Log>}, {"max", Max},                {"min", Min},
        {"pow", Pow},              {"random", RandomMethod},  {"round", Round},            {"sin", MathUnary<Sin>},
        {"sqrt", MathUnary<Sqrt>}, {"tan", MathUnary<Tan>},
    };
    // These functions get length 0 and no attributes, even those that take two arguments.
    for (const Entry& e : functions) JS_AddMethod(math, e.name, e.handler, 0, 0);
}

void JS_InitBooleanObjects()
{
    KXObjectBase* prototype = g_JSBooleanPrototype;
    JS_AddMethod(prototype, "toString", BooleanToString, 0, 0);
    JS_AddMethod(prototype, "valueOf", BooleanValueOf, 0, 0);
    // The prototype already exists and is joined to the constructor in both directions:
    // "prototype" is added here, "constructor" below.
    CScriptRef* constructor = JS_MakeConstructor(BooleanCall, BooleanConstruct, 1, prototype, kMethodAttributes);
    g_JSBooleanConstructor = constructor;
    prototype->AddObject("constructor", constructor, 0);
}

void JS_InitNumberObjects()
{
    KXObjectBase* prototype = g_JSNumberPrototype;
    JS_AddMethod(prototype, "toString", NumberToString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "toLocaleString", NumberToLocaleString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "valueOf", NumberValueOf, 0, kMethodAttributes);
    JS_AddMethod(prototype, "toFixed", ToFixed, 1, kMethodAttributes);
    JS_AddMethod(prototype, "toExponential", ToExponential, 1, kMethodAttributes);
    JS_AddMethod(prototype, "toPrecision", ToPrecision, 1, kMethodAttributes);
    CScriptRef* constructor = JS_MakeConstructor(NumberCall, NumberConstruct, 0, prototype, kMethodAttributes);
    g_JSNumberConstructor = constructor;
    // Its prototype is Object.prototype, not Function.prototype.
    constructor->m_prototype = g_JSObjectPrototype;
    prototype->AddObject("constructor", constructor, 0);
    // Bit patterns give the exact limits: the first is the largest finite double, about 1.8e308,
    // and the next the smallest positive one, about 4.9e-324. They go on the constructor, so
    // script reads them as Number.MAX_VALUE and so on.
    AddConstant(constructor, "MAX_VALUE", BitsToDouble(0x7FEFFFFFFFFFFFFFull));
    AddConstant(constructor, "MIN_VALUE", BitsToDouble(0x0000000000000001ull));
    AddConstant(constructor, "NaN", NaNValue());
    AddConstant(constructor, "NEGATIVE_INFINITY", BitsToDouble(0xFFF0000000000000ull));
    AddConstant(constructor, "POSITIVE_INFINITY", BitsToDouble(0x7FF0000000000000ull));
}
