#include "data/DsCompare.h"

#include <cmath>
#include <cstring>

#include "platform/Numeric.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// What decides a pair of kinds, in the order the rules are tried.
enum Rule : uint8_t {
    RULE_OTHER,           // -1 when the left one is a real, else 1
    RULE_UNSET_ERROR,     // unset against a number, array, struct, bool or unset
    RULE_UNSET_ONE,       // unset against anything else: 1
    RULE_NUMBERS,         // real or bool against real or bool
    RULE_REAL_INT32,      // in single precision, either order
    RULE_REAL_INT64,      // either order
    RULE_REAL_STRING,
    RULE_STRING_REAL,
    RULE_INTEGERS,        // int32, int64 and bool pairs as integers
    RULE_STRING_INT32,
    RULE_INT32_STRING,
    RULE_STRING_INT64,
    RULE_INT64_STRING,
    RULE_STRING_BOOL,
    RULE_BOOL_STRING,
    RULE_STRINGS,
    RULE_ARRAYS,
    RULE_ARRAY_UNDEFINED,  // either order
    RULE_UNDEFINED_MINUS2,
    RULE_EQUAL,            // undefined against undefined
    RULE_ONE,              // array against a number, struct or bool
    RULE_IDENTITY,         // pointer against pointer, struct against struct
};

// Kinds 0..14 stand for themselves, unset is 15; codes that name no kind behave as null does.
constexpr uint32_t kCategoryUnset = 15;
inline uint32_t Category(uint32_t kindWord)
{
    const uint32_t k = kindWord & KIND_MASK;
    if (k <= VALUE_ITERATOR) return k;
    return k == VALUE_UNSET ? kCategoryUnset : static_cast<uint32_t>(VALUE_NULL);
}

constexpr bool IsNumberish(uint32_t k)  // real, struct, int32, int64 or bool
{
    return k == VALUE_REAL || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

constexpr Rule RuleFor(uint32_t l, uint32_t r)
{
    const auto either = [&](uint32_t a, uint32_t b) { return (l == a && r == b) || (l == b && r == a); };
    const auto integer = [](uint32_t k) { return k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL; };
    if (l == kCategoryUnset || r == kCategoryUnset) {
        const uint32_t other = l == kCategoryUnset ? r : l;
        return other == kCategoryUnset || other == VALUE_ARRAY || IsNumberish(other) ? RULE_UNSET_ERROR : RULE_UNSET_ONE;
    }
    if ((l == VALUE_REAL || l == VALUE_BOOL) && (r == VALUE_REAL || r == VALUE_BOOL)) return RULE_NUMBERS;
    if (either(VALUE_REAL, VALUE_INT32)) return RULE_REAL_INT32;
    if (either(VALUE_REAL, VALUE_INT64)) return RULE_REAL_INT64;
    if (l == VALUE_REAL && r == VALUE_STRING) return RULE_REAL_STRING;
    if (l == VALUE_STRING && r == VALUE_REAL) return RULE_STRING_REAL;
    if (integer(l) && integer(r)) return RULE_INTEGERS;  // two bools were numbers above
    if (l == VALUE_STRING && r == VALUE_INT32) return RULE_STRING_INT32;
    if (l == VALUE_INT32 && r == VALUE_STRING) return RULE_INT32_STRING;
    if (l == VALUE_STRING && r == VALUE_INT64) return RULE_STRING_INT64;
    if (l == VALUE_INT64 && r == VALUE_STRING) return RULE_INT64_STRING;
    if (l == VALUE_STRING && r == VALUE_BOOL) return RULE_STRING_BOOL;
    if (l == VALUE_BOOL && r == VALUE_STRING) return RULE_BOOL_STRING;
    if (l == VALUE_STRING && r == VALUE_STRING) return RULE_STRINGS;
    if (l == VALUE_ARRAY && r == VALUE_ARRAY) return RULE_ARRAYS;
    if (either(VALUE_ARRAY, VALUE_UNDEFINED)) return RULE_ARRAY_UNDEFINED;
    if (l == VALUE_UNDEFINED && r == VALUE_UNDEFINED) return RULE_EQUAL;
    if ((l == VALUE_UNDEFINED && IsNumberish(r)) || (r == VALUE_UNDEFINED && IsNumberish(l))) return RULE_UNDEFINED_MINUS2;
    if ((l == VALUE_ARRAY && IsNumberish(r)) || (r == VALUE_ARRAY && IsNumberish(l))) return RULE_ONE;
    if ((l == VALUE_PTR && r == VALUE_PTR) || (l == VALUE_OBJECT && r == VALUE_OBJECT)) return RULE_IDENTITY;
    return RULE_OTHER;
}

struct RuleTable {
    Rule rules[256];
    constexpr RuleTable() : rules()
    {
        for (uint32_t l = 0; l < 16; ++l)
            for (uint32_t r = 0; r < 16; ++r) rules[16 * l + r] = RuleFor(l, r);
    }
};
constexpr RuleTable kRules;

// The sign of a difference against the precision (rule 2); NaN gives 1.
inline int32_t WithinPrecision(double d, double precision)
{
    if (precision >= std::fabs(d)) return 0;
    return d < 0 ? -1 : 1;
}

// A difference of two reals, where two infinities of one sign differ by nothing.
inline double Difference(double a, double b)
{
    const double d = a - b;
    return std::isnan(d) && std::isinf(a) && std::isinf(b) ? 0.0 : d;
}

template <typename T>
inline int32_t Order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The integer a bool, int32 or int64 stands for against an integer of the other kind: a bool
// is truncated to 32 bits against an int32 and to 64 bits against an int64.
inline int64_t IntegerOf(const RValue* v, uint32_t otherKind)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    default: return otherKind == VALUE_INT64 ? Numeric_TruncToInt64(v->val) : Numeric_TruncToInt32(v->val);
    }
}

const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->m_thing : nullptr; }

// rule 7: the text as an integer (low 32 bits against an int32); false when it does not convert.
bool TextInteger(const RValue* text, bool low32, int64_t* out)
{
    bool failed = true;
    const int64_t i = VM_StringToInt64(TextOf(text), false, &failed);
    if (failed) return false;
    *out = low32 ? static_cast<int32_t>(static_cast<uint32_t>(i)) : i;
    return true;
}

bool TextBool(const RValue* text, int64_t* out)
{
    bool failed = true;
    const bool b = VM_StringToBool(TextOf(text), false, &failed);
    if (failed) return false;
    *out = b ? 1 : 0;
    return true;
}

int32_t CompareTexts(const RValue* left, const RValue* right)
{
    const char* l = TextOf(left);
    const char* r = TextOf(right);
    // A string without text equals the empty text and sorts after any other.
    if (l == nullptr || r == nullptr) {
        const char* other = l == nullptr ? r : l;
        return other == nullptr || other[0] == '\0' ? 0 : 1;
    }
    const int c = std::strcmp(l, r);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t RealAgainstText(double real, const RValue* text, bool realLeft)
{
    bool failed = true;
    const double t = VM_StringToReal(TextOf(text), false, &failed);
    if (failed) return 1;
    const double d = realLeft ? Difference(real, t) : Difference(t, real);
    if (d == 0) return 0;
    return d < 0 ? -1 : 1;
}

}  // namespace

int32_t RValue_Compare(const RValue* left, const RValue* right, double precision)
{
    const uint32_t l = Category(left->kind);
    const uint32_t r = Category(right->kind);
    switch (kRules.rules[16 * l + r]) {
    case RULE_UNSET_ERROR:
        VM_Error("Cannot compare unset variables");
        return 0;
    case RULE_UNSET_ONE:
    case RULE_ONE:
        return 1;
    case RULE_NUMBERS:
        return WithinPrecision(Difference(left->val, right->val), precision);
    case RULE_REAL_INT32: {
        const float a = l == VALUE_REAL ? static_cast<float>(left->val) : static_cast<float>(left->v32);
        const float b = r == VALUE_REAL ? static_cast<float>(right->val) : static_cast<float>(right->v32);
        const float d = a - b;
        return WithinPrecision(static_cast<double>(d), precision);
    }
    case RULE_REAL_INT64: {
        const double a = l == VALUE_REAL ? left->val : static_cast<double>(left->v64);
        const double b = r == VALUE_REAL ? right->val : static_cast<double>(right->v64);
        return WithinPrecision(a - b, precision);
    }
    case RULE_REAL_STRING: return RealAgainstText(left->val, right, true);
    case RULE_STRING_REAL: return RealAgainstText(right->val, left, false);
    case RULE_INTEGERS: return Order(IntegerOf(left, r), IntegerOf(right, l));
    case RULE_STRING_INT32:
    case RULE_STRING_INT64: {
        int64_t t = 0;
        if (!TextInteger(left, r == VALUE_INT32, &t)) return 1;
        return Order(t, IntegerOf(right, r));
    }
    case RULE_INT32_STRING:
    case RULE_INT64_STRING: {
        int64_t t = 0;
        if (!TextInteger(right, l == VALUE_INT32, &t)) return 1;
        return Order(IntegerOf(left, l), t);
    }
    case RULE_STRING_BOOL: {
        int64_t t = 0;
        if (!TextBool(left, &t)) return 1;
        return Order(t, Numeric_TruncToInt64(right->val));
    }
    case RULE_BOOL_STRING: {
        int64_t t = 0;
        if (!TextBool(right, &t)) return 1;
        return Order(Numeric_TruncToInt64(left->val), t);
    }
    case RULE_STRINGS: return CompareTexts(left, right);
    case RULE_ARRAYS: return left->pArray != nullptr && left->pArray == right->pArray ? 0 : 1;
    case RULE_ARRAY_UNDEFINED: return (l == VALUE_ARRAY ? left : right)->pArray != nullptr ? 1 : 0;
    case RULE_UNDEFINED_MINUS2: return -2;
    case RULE_EQUAL: return 0;
    case RULE_IDENTITY: {
        const uintptr_t a = reinterpret_cast<uintptr_t>(left->ptr);
        const uintptr_t b = reinterpret_cast<uintptr_t>(right->ptr);
        if (a == b) return 0;
        return a < b ? 1 : -1;
    }
    case RULE_OTHER:
    default: return l == VALUE_REAL ? -1 : 1;
    }
}
