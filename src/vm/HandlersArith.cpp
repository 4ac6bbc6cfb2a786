// The arithmetic instructions add, sub, mul, div, rem and mod. The typed semantics decide the
// operation by the pair code of the operands' effective types in each instruction's table;
// integers wrap around, and the quotient and remainder of the most negative integer by -1 are
// defined (the wrapped quotient, remainder 0) instead of trapping. Non-zero modes select the
// ECMAScript-style semantics over whole values.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Numeric.h"
#include "vm/OperandFrame.h"
#include "vm/ScriptOperators.h"

namespace {

using namespace vmops;

// Short names for the pair tables below. A table index is left * 16 + right, so each type code has
// to stay below 16.
constexpr uint8_t D = VMT_DOUBLE;
constexpr uint8_t I = VMT_INT;
constexpr uint8_t L = VMT_LONG;
constexpr uint8_t S = VMT_STRING;

// What a handler does once both operand types are known. The tables name just the pairs that
// compute; a pair they leave out comes back as kNone. The values start at 0, which leaves -1 free
// for TypedAction's "not known yet".
enum Action : uint8_t {
    kNone = 0,           // the instruction's execution error
    kReal,               // as doubles
    kInt64,              // 64-bit, the int32 sign-extended
    kInt32,              // 32-bit
    kRealPlusString,     // add (d, s)
    kIntPlusString,      // add (i, s)
    kLongPlusString,     // add (l, s)
    kConcat,             // add (s, s)
    kRepeat,             // mul (d, s), (i, s)
    kQuotient64Real,     // rem: 64-bit quotient of the truncated operands, as a double
    kQuotient64Long,     // rem: 64-bit quotient, an int64
    kQuotient32Real,     // rem (i, d): 32-bit quotient, as a double
};

// The number pairs and their result type: a double when either operand is one, else an int64
// when either is one, else an int32.
constexpr PairEntry kNumberPairs[] = {
    {D, D, kReal}, {D, I, kReal}, {I, D, kReal}, {D, L, kReal}, {L, D, kReal},
    {I, I, kInt32}, {I, L, kInt64}, {L, I, kInt64}, {L, L, kInt64},
};

// Builds a table from the shared number pairs and then writes the instruction's own pairs over it,
// so a pair in both lists takes the second action. Types 5 and 2, for example, land at 5 * 16 + 2
// = 82, and swapped at 2 * 16 + 5 = 37, so the order of the operands matters.
template <size_t N, size_t M>
constexpr PairTable MakePairs(const PairEntry (&first)[N], const PairEntry (&more)[M])
{
    PairTable t = vmops::MakePairs(first);
    for (const PairEntry& e : more) t.action[e.left * 16 + e.right] = e.action;
    return t;
}

// A number takes a string only on its right: 5 + "3" has an action, while "3" + 5 has none and is
// the execution error. Two strings are joined.
constexpr PairTable kAddPairs = MakePairs(kNumberPairs, {
    {D, S, kRealPlusString}, {I, S, kIntPlusString}, {L, S, kLongPlusString}, {S, S, kConcat},
});
// No string pairs are needed here, nor for div, rem and mod: their string operands have become
// reals before the lookup.
constexpr PairTable kSubPairs = vmops::MakePairs(kNumberPairs);
// Repetition wants the count on the left, as a double or an int32. An int64 count, or a string on
// the left, has no action.
constexpr PairTable kMulPairs = MakePairs(kNumberPairs, {{D, S, kRepeat}, {I, S, kRepeat}});
constexpr PairTable kDivPairs = vmops::MakePairs(kNumberPairs);
// The result type depends on the order here, unlike in the number pairs: double by int64 gives an
// int64, int64 by double gives a double, and int32 by double is worked out in 32 bits but still
// left as a double.
constexpr PairTable kRemPairs = vmops::MakePairs({
    {D, D, kQuotient64Real}, {D, I, kQuotient64Real}, {D, L, kQuotient64Long},
    {I, D, kQuotient32Real}, {I, I, kInt32}, {I, L, kQuotient64Long},
    {L, D, kQuotient64Real}, {L, I, kQuotient64Long}, {L, L, kQuotient64Long},
});
constexpr PairTable kModPairs = vmops::MakePairs(kNumberPairs);

// The texts of one instruction's failures. divideByZero is null for add, sub and mul, which never
// test the divisor. The last two operand texts are null for add and mul, the two instructions
// whose tables take strings as strings.
struct BinaryTexts {
    OperandTexts operands;
    const char* executionError;
    const char* divideByZero;
};

constexpr BinaryTexts kAddTexts = {
    {{"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value", "DoAdd :1: Malformed variable"},
     {"DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use", "DoAdd :2: undefined value", "DoAdd :2: Malformed variable"},
     nullptr, nullptr},
    "DoAdd :: Execution Error", nullptr,
};
constexpr BinaryTexts kSubTexts = {
    {{"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value", "DoSub :1: Malformed variable"},
     {"DoSub :2: illegal array use", "DoSub :2: illegal pointer use", "DoSub :2: undefined value", "DoSub :2: Malformed variable"},
     "DoSub :: Execution Engine - Cannot operate on string type", "DoSub :: Execution Engine - Cannot operate on string type"},
    "DoSub:: Execution Error", nullptr,
};
constexpr BinaryTexts kMulTexts = {
    {{"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
     {"Variable is malformed", "illegal pointer use", "undefined value", "Variable is malformed"},
     nullptr, nullptr},
    "DoMul :: Execution Error", nullptr,
};
constexpr BinaryTexts kDivTexts = {
    {{"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value", "DoDiv :1: Malformed variable"},
     {"DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use", "DoDiv :2: undefined value", "DoDiv :2: Malformed variable"},
     "DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :1: Execution Engine - Cannot operate on string type"},
    "DoDiv :: Execution Error", "DoDiv :: Divide by zero",
};
constexpr BinaryTexts kRemTexts = {
    {{"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value", "DoRem :1: Malformed variable"},
     {"DoRem :2: illegal array use", "DoRem :2: illegal pointer use", "DoRem :2: undefined value", "DoRem :2: Malformed variable"},
     "DoRem :: Execution Engine - Cannot operate on string type", "DoRem :1: Execution Engine - Cannot operate on string type"},
    "DoRem :: Execution Error", "DoRem :: Divide by zero",
};
constexpr BinaryTexts kModTexts = {
    {{"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value", "DoMod :1: Malformed variable"},
     {"DoMod :2: illegal array use", "DoMod :2: illegal pointer use", "DoMod :2: undefined value", "DoMod :2: Malformed variable"},
     "DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Engine - Cannot operate on string type"},
    "DoMod :: Execution Error", "DoMod :: Divide by zero",
};

// The address just past both operands, from which the result's place is found. A double and an
// int32, 8 and 4 bytes, give sp + 12, whatever the width of the result.
inline uint8_t* EndOf(uint8_t* sp, const Operand& left, const Operand& right) { return sp + right.width + left.width; }

// Two's-complement arithmetic without signed overflow.
inline int64_t Wrap64(uint64_t v) { return static_cast<int64_t>(v); }
// The sum is made unsigned, where overflow is defined, and only then read as signed: 2147483647 +
// 1 becomes -2147483648.
inline int32_t Wrap32(uint32_t v) { return static_cast<int32_t>(v); }
// The operands must be converted before the operation; converting a signed sum afterwards would be
// too late, as the overflow would already have happened.
inline uint64_t U64(int64_t v) { return static_cast<uint64_t>(v); }
// Keeps the low 32 bits, which hold the whole int32, since an int32 operand lies sign-extended in
// the 64-bit field.
inline uint32_t U32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// Quotients and remainders with a non-zero divisor; the most negative integer by -1 gives the
// wrapped quotient and the remainder 0.
inline int32_t Quotient32(int32_t a, int32_t b) { return b == -1 ? Wrap32(0u - static_cast<uint32_t>(a)) : a / b; }
// A divisor of -1 becomes a subtraction from 0: 5 gives -5, and the most negative integer gives
// itself. Other divisors use the plain division, so the handlers must have turned 0 away before.
inline int64_t Quotient64(int64_t a, int64_t b) { return b == -1 ? Wrap64(0u - static_cast<uint64_t>(a)) : a / b; }
inline int32_t Remainder32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
// Any integer leaves 0 when divided by -1, so the shortcut changes no result and only avoids the
// overflowing case. Otherwise the sign follows the left operand: -7 by 3 leaves -1.
inline int64_t Remainder64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// The operand as the integer quotient takes it: a double truncated toward zero.
inline int64_t Truncated64(const Operand& o) { return o.type == VMT_DOUBLE ? Numeric_TruncToInt64(o.d) : o.l; }
// Used for the int32 by double pair, where the integer side fits 32 bits and the cast loses
// nothing. A double of -7.9 gives -7.
inline int32_t Truncated32(const Operand& o) { return o.type == VMT_DOUBLE ? Numeric_TruncToInt32(o.d) : static_cast<int32_t>(o.l); }

// ECMAScript-style forms.
double ScriptSum(double a, double b, uint32_t) { return a + b; }
// The unnamed third parameter is there because ScriptBinaryOp holds one function type for all its
// operators; these five do not need it.
double ScriptDifference(double a, double b, uint32_t) { return a - b; }
double ScriptProduct(double a, double b, uint32_t) { return a * b; }
// No zero test in this mode: 1 / 0 is infinity and 0 / 0 is NaN, with no divide-by-zero error.
double ScriptQuotient(double a, double b, uint32_t) { return a / b; }
// The result has the sign of the left operand, and a zero divisor gives NaN, as the ECMAScript
// remainder does.
double ScriptRemainder(double a, double b, uint32_t) { return std::fmod(a, b); }

constexpr ScriptConversion kNumber = ScriptConversion::Number;
// Mode 2 of add: both sides are asked for as numbers, so this form adds and never joins text. Mode
// 1 goes to ScriptAdd instead.
constexpr ScriptBinaryOp kScriptAddNumbers = {
    "could not find variable before '+'", "could not find variable after '+'",
    "Could not convert left-hand-side of add operator to a number # 2",
    "Could not convert right-hand-side of add operator to a number # 2", kNumber, kNumber, ScriptSum};
constexpr ScriptBinaryOp kScriptSub = {
    "could not find variable before '-'", "could not find variable after '-'",
    "Could not convert left-hand-side of subtraction operator to a number",
    "Could not convert right-hand-side of subtraction operator to a number", kNumber, kNumber, ScriptDifference};
constexpr ScriptBinaryOp kScriptMul = {
    "could not find lhs variable on multiply", "could not find lhs variable on multiply",
    "Could not convert left-hand-side of '*' operator to a number",
    "Could not convert right-hand-side of '*' operator to a number", kNumber, kNumber, ScriptProduct};
constexpr ScriptBinaryOp kScriptDiv = {
    "could not find lhs variable on div", "could not find lhs variable on div",
    "Could not convert left-hand-side of '*' operator to a number",
    "Could not convert right-hand-side of '*' operator to a number", kNumber, kNumber, ScriptQuotient};
constexpr ScriptBinaryOp kScriptMod = {
    "could not find lhs variable on mod", "could not find lhs variable on mod",
    "Could not convert left-hand-side of '%' operator to a number",
    "Could not convert right-hand-side of '%' operator to a number", kNumber, kNumber, ScriptRemainder};

// The text is parsed as a real but added as a truncated int32: 1.5 + "2.9" is 3.5, not 4.4.
[[gnu::noinline]] uint8_t* RealPlusString(uint8_t* end, const Operand& left, const Operand& right, bool variable)
{
    bool failed = false;
    const double value = VM_StringToReal(TextOf(right.s), false, &failed);
    // Each branch releases the strings exactly once, and only after the parse, which reads the
    // text of right.s. If the report returns, the code goes on with the value that the parse gave,
    // so the stack still gets its result.
    if (failed) ReportAfterRelease("unable to convert string \"%s\" to float", right.s, left, right);
    else ReleaseStrings(left, right);
    return PutReal(end, left.d + Numeric_TruncToInt32(value), variable);
}

// Both widths parse the text as an int64 and differ only in the sum. With 1 on the left and
// "4294967297" on the right, the wide form gives 4294967298, while the narrow one keeps the low 32
// bits and gives 2.
[[gnu::noinline]] uint8_t* IntegerPlusString(uint8_t* end, const Operand& left, const Operand& right, bool variable, bool wide)
{
    bool failed = false;
    const int64_t value = VM_StringToInt64(TextOf(right.s), false, &failed);
    if (failed) ReportAfterRelease("unable to convert string \"%s\" to int64", right.s, left, right);
    else ReleaseStrings(left, right);
    if (wide) return PutInt64(end, Wrap64(U64(left.l) + U64(value)), variable);
    return PutInt32(end, Wrap32(U32(left.l) + U32(value)), variable);
}

// The new string has to be made before this is called, as the operands' records are let go first
// here; made is then handed to the stack slot. The callers build it in the argument list, which
// ensures that order.
[[gnu::noinline]] uint8_t* StringResult(uint8_t* end, RefString* made, const Operand& left, const Operand& right, bool variable)
{
    ReleaseStrings(left, right);
    return PutString(end, made, variable);
}

// The result width of each action of a pair of typed slots; a pair that is the execution error
// counts as its wider operand, the way code that uses it would take it.
int32_t ActionWidth(uint8_t action, uint32_t word)
{
    switch (action) {
    // A string times an int64 has no action, for example, and counts as the 8 bytes of the int64.
    case kNone: return std::max(VM_StackEntrySize(VM_Type1(word)), VM_StackEntrySize(VM_Type2(word)));
    case kInt32:
    case kIntPlusString:
    case kConcat:
    // An int32 and a string reference both fill a 4-byte slot.
    case kRepeat: return 4;
    // Doubles and int64s. kQuotient32Real belongs here too: its quotient is computed in 32 bits,
    // but a double is stored.
    default: return 8;
    }
}

}  // namespace

namespace {

// The action the typed form of the instruction takes for its operand types; -1 for the forms
// decided only at run time (script modes, variable operands).
int32_t TypedAction(uint32_t word)
{
    // Repeats, from the instruction word alone, the choice that the handlers make at run time. The
    // two must stay in step: a mode or pair changed in a handler but not here gives preparation a
    // wrong stack depth.
    const uint32_t slot = VM_Slot(word);
    const uint32_t mode = VM_Mode(word);
    // Add has two script modes and the others one; rem has none, so its mode is not looked at.
    const bool script = slot == SLOT_ADD ? (mode == 1 || mode == 2) : slot != SLOT_REM && mode == 1;
    if (script || VM_Type1(word) == VMT_VARIABLE || VM_Type2(word) == VMT_VARIABLE) return -1;
    Operand left{}, right{};
    // The second type of the word is the left operand and the first the right one. Only the types
    // are filled in, since the lookup needs no values.
    left.type = VM_Type2(word);
    right.type = VM_Type1(word);
    // The instructions that parse string operands compute with reals.
    if (slot != SLOT_ADD && slot != SLOT_MUL) {
        // So sub of two strings is looked up as two doubles and counts as an 8-byte real, not as
        // an error.
        if (left.type == VMT_STRING) left.type = VMT_DOUBLE;
        if (right.type == VMT_STRING) right.type = VMT_DOUBLE;
    }
    // The word has to be one of the six arithmetic instructions: a slot that is not named below is
    // taken for mod.
    const PairTable* pairs = nullptr;
    switch (slot) {
    case SLOT_ADD: pairs = &kAddPairs; break;
    case SLOT_SUB: pairs = &kSubPairs; break;
    case SLOT_MUL: pairs = &kMulPairs; break;
    case SLOT_DIV: pairs = &kDivPairs; break;
    case SLOT_REM: pairs = &kRemPairs; break;
    default: pairs = &kModPairs; break;
    }
    return Lookup(*pairs, left, right);
}

}  // namespace

int32_t VM_ArithmeticResultWidth(uint32_t word)
{
    // A form decided at run time leaves a whole variable, which takes 16 bytes.
    const int32_t action = TypedAction(word);
    return action < 0 ? 16 : ActionWidth(static_cast<uint8_t>(action), word);
}

// A form still undecided (-1) answers false, and so does a division whose divisor may turn out to
// be 0: only the types count here, not the values.
bool VM_ArithmeticAlwaysRaises(uint32_t word) { return TypedAction(word) == kNone; }

// False for the undecided forms as well, although their variable may hold a string at run time.
bool VM_ArithmeticResultIsString(uint32_t word)
{
    const int32_t action = TypedAction(word);
    return action == kConcat || action == kRepeat;
}

// The order of attempts is shared with sub, mul and div: script modes first, then the quick path
// for two reals, then the general one, which takes both operands apart and picks the action from
// the table.
QV_HANDLER(DoAdd)
{
    if (VM_Mode(word) == 1) [[unlikely]] return ScriptAdd(word, sp, context);
    if (VM_Mode(word) == 2) [[unlikely]] return ScriptBinary(word, sp, context, kScriptAddNumbers);
    double a, b;
    uint8_t* pairEnd;
    // Two reals own nothing, so this path has nothing to release and needs no table.
    if (LoadRealPair(word, sp, &a, &b, &pairEnd)) [[likely]] return PutReal(pairEnd, a + b, HasVariable(word));
    Operand left, right;
    uint8_t* done;
    // When this fails the instruction is already dealt with, and done is the stack pointer to go
    // on with; left and right must not be used then.
    if (!TakeOperands(word, sp, context, kAddTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    // One variable operand is enough to make the result a variable, whatever the other one is.
    const bool variable = left.variable || right.variable;
    switch (Lookup(kAddPairs, left, right)) {
    case kReal: return PutReal(end, AsDouble(left) + AsDouble(right), variable);
    case kInt64: return PutInt64(end, Wrap64(U64(left.l) + U64(right.l)), variable);
    // The number pairs release nothing, because add keeps strings as strings and none can be in
    // these pairs. The string actions release theirs in their helpers.
    case kInt32: return PutInt32(end, Wrap32(U32(left.l) + U32(right.l)), variable);
    case kRealPlusString: return RealPlusString(end, left, right, variable);
    case kIntPlusString: return IntegerPlusString(end, left, right, variable, false);
    case kLongPlusString: return IntegerPlusString(end, left, right, variable, true);
    // The joined text is made while both operands are still held; StringResult lets them go.
    case kConcat: return StringResult(end, RefString_Concat(left.s, right.s), left, right, variable);
    default: return FailOperands(sp, word, right, left, kAddTexts.executionError, context);
    }
}

// Works as add does, except that a string operand has been parsed into a real by the time of the
// lookup, so "5" - 2 takes the kReal action and gives 3.
QV_HANDLER(DoSub)
{
    if (VM_Mode(word) == 1) [[unlikely]] return ScriptBinary(word, sp, context, kScriptSub);
    double a, b;
    uint8_t* pairEnd;
    if (LoadRealPair(word, sp, &a, &b, &pairEnd)) [[likely]] return PutReal(pairEnd, a - b, HasVariable(word));
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kSubTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    const bool variable = left.variable || right.variable;
    const uint8_t action = Lookup(kSubPairs, left, right);
    // Leaves before the release below, so the operands are passed on with their strings still
    // held.
    if (action == kNone) return FailOperands(sp, word, right, left, kSubTexts.executionError, context);
    // Strings were made reals: they still own their records.
    ReleaseStrings(left, right);
    // From here on only the numbers of the operands may be read; their string pointers are no
    // longer held.
    switch (action) {
    case kReal: return PutReal(end, AsDouble(left) - AsDouble(right), variable);
    case kInt64: return PutInt64(end, Wrap64(U64(left.l) - U64(right.l)), variable);
    default: return PutInt32(end, Wrap32(U32(left.l) - U32(right.l)), variable);
    }
}

// Has no common release, unlike sub: strings stay strings here, and kRepeat is the one action that
// meets them.
QV_HANDLER(DoMul)
{
    if (VM_Mode(word) == 1) [[unlikely]] return ScriptBinary(word, sp, context, kScriptMul);
    double a, b;
    uint8_t* pairEnd;
    if (LoadRealPair(word, sp, &a, &b, &pairEnd)) [[likely]] return PutReal(pairEnd, a * b, HasVariable(word));
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kMulTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    const bool variable = left.variable || right.variable;
    switch (Lookup(kMulPairs, left, right)) {
    case kReal: return PutReal(end, AsDouble(left) * AsDouble(right), variable);
    case kInt64: return PutInt64(end, Wrap64(U64(left.l) * U64(right.l)), variable);
    case kInt32: return PutInt32(end, Wrap32(U32(left.l) * U32(right.l)), variable);
    case kRepeat: {
        // n copies of the right text, n the left operand truncated; none for n of 0 or less.
        const int64_t n = left.type == VMT_DOUBLE ? Numeric_TruncToInt64(left.d) : left.l;
        // 2.9 times "ab" gives "abab", the count having been cut to 2.
        return StringResult(end, RefString_Repeat(right.s, n), left, right, variable);
    }
    default: return FailOperands(sp, word, right, left, kMulTexts.executionError, context);
    }
}

// Integers divide as integers: 7 by 2 is 3 and -7 by 2 is -3, both int32, while one double operand
// makes it 3.5 or -3.5. The quick path needs no zero test, as it handles reals only.
QV_HANDLER(DoDiv)
{
    if (VM_Mode(word) == 1) [[unlikely]] return ScriptBinary(word, sp, context, kScriptDiv);
    double a, b;
    uint8_t* pairEnd;
    if (LoadRealPair(word, sp, &a, &b, &pairEnd)) [[likely]] return PutReal(pairEnd, a / b, HasVariable(word));
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kDivTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    const bool variable = left.variable || right.variable;
    const uint8_t action = Lookup(kDivPairs, left, right);
    if (action == kNone) return FailOperands(sp, word, right, left, kDivTexts.executionError, context);
    // With a double operand a zero divisor gives an infinity or NaN.
    if (action != kReal && right.l == 0) [[unlikely]]
        return FailOperands(sp, word, right, left, kDivTexts.divideByZero, context);
    // Comes after both failure exits, which still need the operands whole, and before the result
    // is put.
    ReleaseStrings(left, right);
    switch (action) {
    case kReal: return PutReal(end, AsDouble(left) / AsDouble(right), variable);
    case kInt64: return PutInt64(end, Quotient64(left.l, right.l), variable);
    default: return PutInt32(end, Quotient32(static_cast<int32_t>(left.l), static_cast<int32_t>(right.l)), variable);
    }
}

// Gives the whole quotient, not what is left over (that is DoMod). Doubles are truncated before
// they are divided, not after: 7.9 by 2.9 is taken as 7 by 2 and gives 3, where the real quotient
// would be 2.72. There is no quick path for reals, since even they need the zero test and the
// truncation.
QV_HANDLER(DoRem)
{
    // Every mode of rem is typed.
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kRemTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    const bool variable = left.variable || right.variable;
    const uint8_t action = Lookup(kRemPairs, left, right);
    if (action == kNone) return FailOperands(sp, word, right, left, kRemTexts.executionError, context);
    // A double divisor counts as 0 when its magnitude truncated to an int32 is 0 (below 1).
    const bool zero = right.type == VMT_DOUBLE ? Numeric_TruncToInt32(std::fabs(right.d)) == 0 : right.l == 0;
    // Has to come before the quotients: a divisor of 0.5 truncates to 0 and would reach an integer
    // division by zero.
    if (zero) [[unlikely]] return FailOperands(sp, word, right, left, kRemTexts.divideByZero, context);
    ReleaseStrings(left, right);
    switch (action) {
    // The quotient is worked out in 64-bit integers and only then made a double, so a fraction
    // never appears in it.
    case kQuotient64Real: return PutReal(end, static_cast<double>(Quotient64(Truncated64(left), Truncated64(right))), variable);
    case kQuotient64Long: return PutInt64(end, Quotient64(Truncated64(left), Truncated64(right)), variable);
    case kQuotient32Real: return PutReal(end, Quotient32(Truncated32(left), Truncated32(right)), variable);
    // Only int32 by int32 comes here, so both casts give back the values that were on the stack.
    default: return PutInt32(end, Quotient32(static_cast<int32_t>(left.l), static_cast<int32_t>(right.l)), variable);
    }
}

// Reals take the general path too, because fmod by 0 would quietly give NaN where this instruction
// raises its divide-by-zero error.
QV_HANDLER(DoMod)
{
    if (VM_Mode(word) == 1) [[unlikely]] return ScriptBinary(word, sp, context, kScriptMod);
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kModTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = EndOf(sp, left, right);
    const bool variable = left.variable || right.variable;
    const uint8_t action = Lookup(kModPairs, left, right);
    if (action == kNone) return FailOperands(sp, word, right, left, kModTexts.executionError, context);
    // A double divisor counts as 0 below 1e-10 in magnitude.
    const bool zero = right.type == VMT_DOUBLE ? std::fabs(right.d) < 1e-10 : right.l == 0;
    // A divisor of 0.5 is fine here, though rem refuses it: 7.25 mod 0.5 is 0.25. One of 1e-11 is
    // an error.
    if (zero) [[unlikely]] return FailOperands(sp, word, right, left, kModTexts.divideByZero, context);
    ReleaseStrings(left, right);
    switch (action) {
    // fmod keeps the sign of the left operand, as the integer remainders do: -7.5 mod 2 is -1.5,
    // not 0.5.
    case kReal: return PutReal(end, std::fmod(AsDouble(left), AsDouble(right)), variable);
    case kInt64: return PutInt64(end, Remainder64(left.l, right.l), variable);
    default: return PutInt32(end, Remainder32(static_cast<int32_t>(left.l), static_cast<int32_t>(right.l)), variable);
    }
}
