// The bitwise instructions and, or, xor, shl and shr over the two-operand frame of the
// arithmetic instructions (string operands are made reals first), and the unary instructions
// neg and not in place on the top slot. Doubles take part through their int64 truncation;
// 32-bit shifts use the count modulo 32, 64-bit shifts the count's low 8 bits, shifting every
// bit out from 64 on.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/Numeric.h"
#include "value/ValueError.h"
#include "vm/OperandFrame.h"
#include "vm/ScriptOperators.h"

namespace {

using namespace vmops;

// Short names for the tables below, so that a row reads as left type, right type, action. Strings
// need no name of their own here, since they have become reals before a table is consulted.
constexpr uint8_t D = VMT_DOUBLE;
constexpr uint8_t I = VMT_INT;
constexpr uint8_t L = VMT_LONG;
constexpr uint8_t B = VMT_BOOL;

// One action covers the types an operation is computed in and the form of its result.
// VM_BitwiseResultWidth switches on the same values, so an action whose result takes 4 bytes must
// be listed there as well; its default answers 8.
enum Action : uint8_t {
    kNone = 0,
    kReal,        // the int64 views of both, the 64-bit result as a double
    kInt64,       // 64-bit, the int32 sign-extended
    kInt32,       // 32-bit
    kRealBool,    // a double with a bool
    kBool,        // two bools: a logical result
    kReal32,      // shifts (i, d): 32-bit, the result as a double
};

// The table is symmetric in its types, and an int32 with an int64 is done in 64 bits. A bool pairs
// only with a double or another bool: int32 or int64 with bool has no row and ends in the
// execution error.
constexpr PairEntry kLogicPairs[] = {
    {D, D, kReal}, {D, I, kReal}, {I, D, kReal}, {D, L, kReal}, {L, D, kReal},
    {I, I, kInt32}, {I, L, kInt64}, {L, I, kInt64}, {L, L, kInt64},
    {D, B, kRealBool}, {B, D, kRealBool}, {B, B, kBool},
};
constexpr PairTable kAndPairs = MakePairs(kLogicPairs);
constexpr PairTable kOrPairs = MakePairs(kLogicPairs);
// xor has no meaning for a double with a bool.
constexpr PairTable kXorPairs = MakePairs({
    {D, D, kReal}, {D, I, kReal}, {I, D, kReal}, {D, L, kReal}, {L, D, kReal},
    {I, I, kInt32}, {I, L, kInt64}, {L, I, kInt64}, {L, L, kInt64}, {B, B, kBool},
});
// Not symmetric, because the right operand is only a count: a double shifted by an int32 is a
// 64-bit shift, an int32 shifted by a double a 32-bit one. An int64 count widens the shift, so 1
// << 40 is 1099511627776 with an int64 count but 256 with an int32 count, where 40 & 31 is 8.
// Bools have no row.
constexpr PairTable kShiftPairs = MakePairs({
    {D, D, kReal}, {D, I, kReal}, {D, L, kReal}, {I, D, kReal32}, {I, I, kInt32},
    {I, L, kInt64}, {L, D, kReal}, {L, I, kInt64}, {L, L, kInt64},
});

// TakeOperands reports from the first member while reading the operands; the second is for
// operands that were read well but whose pair of types has no action.
struct BinaryTexts {
    OperandTexts operands;
    const char* executionError;
};

constexpr BinaryTexts kAndTexts = {
    {{"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value", "DoAnd :1: Malformed variable"},
     {"DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use", "DoAnd :2: undefined value", "DoAnd :2: Malformed variable"},
     "DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Engine - Cannot operate on string type"},
    "DoAnd :: Execution Error",
};
constexpr BinaryTexts kOrTexts = {
    {{"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value", "DoOr :1: Malformed variable"},
     {"DoOr :2: illegal array use", "DoOr :2: illegal pointer use", "DoOr :2: undefined value", "DoOr :2: Malformed variable"},
     "DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Engine - Cannot operate on string type"},
    "DoOr :: Execution Error",
};
constexpr BinaryTexts kXorTexts = {
    {{"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value", "DoXor :1: Malformed variable"},
     {"DoXor :2: illegal array use", "DoXor :2: illegal pointer use", "DoXor :2: undefined value", "DoXor :2: Malformed variable"},
     "DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Engine - Cannot operate on string type"},
    "DoXor :: Execution Error",
};
constexpr BinaryTexts kShlTexts = {
    {{"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value", "DoShl :: Malformed variable"},
     {"DoShl :2: illegal array use", "DoShl :2: illegal pointer use", "DoShl :2: undefined value", "DoShl :2: Malformed variable"},
     "DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Engine - Cannot operate on string type"},
    "DoShl :: Execution Error",
};
constexpr BinaryTexts kShrTexts = {
    {{"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value", "DoShr :1: Malformed variable"},
     {"DoShr :2: illegal array use", "DoShr :2: illegal pointer use", "DoShr :2: undefined value", "DoShr :2: Malformed variable"},
     "DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Engine - Cannot operate on string type"},
    "DoShr :: Execution Error",
};

// The action of the pair; the operands' strings, now reals, are released unless the pair is
// the execution error (whose path releases the slots whole).
inline uint8_t ActionOf(const PairTable& pairs, const Operand& left, const Operand& right)
{
    // Call this once for each pair of operands, after TakeOperands has succeeded: a second call
    // would release the same strings again.
    const uint8_t action = Lookup(pairs, left, right);
    if (action != kNone) ReleaseStrings(left, right);
    return action;
}

// The int64 view of an operand: a double truncated toward zero (NaN and values outside the
// range give the most negative value), an integer or a bool sign-extended.
inline int64_t Bits64(const Operand& o) { return o.type == VMT_DOUBLE ? Numeric_TruncToInt64(o.d) : o.l; }
// Reads the integer member, so it suits only operands the table has shown to be int32: both of
// kInt32 and the left one of kReal32. A double has to go through Bits64.
inline int32_t Bits32(const Operand& o) { return static_cast<int32_t>(o.l); }

enum class Logic { And, Or, Xor };

// With 6 and 3 the three operators give 2, 7 and 5. For T = bool the operands are promoted to int,
// and the 0 or 1 that results converts back unchanged.
template <Logic Op, typename T>
constexpr T Apply(T a, T b)
{
    if constexpr (Op == Logic::And) return a & b;
    else if constexpr (Op == Logic::Or) return a | b;
    else return a ^ b;
}

template <Logic Op>
uint8_t* TypedLogic(uint32_t word, uint8_t* sp, VMExecContext* context, const BinaryTexts& texts, const PairTable& pairs)
{
    Operand left, right;
    uint8_t* done;
    // On false the instruction is already finished, and done holds the stack pointer to go on
    // with; left and right must not be used.
    if (!TakeOperands(word, sp, context, texts.operands, &left, &right, &done)) return done;
    // The stack grows downward, so this is the address just above both operands, and the result is
    // placed to finish there. With widths 4 and 4, end is sp + 8 and a 4-byte result leaves the
    // pointer at sp + 4. The result overwrites the operand slots, which is why both were read out
    // beforehand.
    uint8_t* const end = sp + right.width + left.width;
    // One variable operand is enough to make the result a whole 16-byte value, in agreement with
    // the width VM_BitwiseResultWidth announces for such words.
    const bool variable = left.variable || right.variable;
    switch (ActionOf(pairs, left, right)) {
    // The fractions go before the operation: 6.9 and 3.2 combine as 6 and 3, so their and is 2.0.
    // The signed 64-bit result is rounded when it needs more than a double's 53 bits.
    case kReal: return PutReal(end, static_cast<double>(Apply<Op>(Bits64(left), Bits64(right))), variable);
    case kInt64: return PutInt64(end, Apply<Op>(left.l, right.l), variable);
    case kInt32: return PutInt32(end, Apply<Op>(Bits32(left), Bits32(right)), variable);
    case kRealBool: {
        // and takes the bool as the integer it holds, or as 1 when it equals 1 and else 0.
        const Operand& real = left.type == VMT_DOUBLE ? left : right;
        const Operand& flag = left.type == VMT_DOUBLE ? right : left;
        // The difference shows for a bool slot holding 2: 6.0 and it gives 6 & 2 = 2, while 6.0 or
        // it takes the flag as 0 and gives 6.
        const int64_t b = Op == Logic::And ? flag.l : (flag.l == 1 ? 1 : 0);
        return PutReal(end, static_cast<double>(Apply<Op>(Numeric_TruncToInt64(real.d), b)), variable);
    }
    // Both sides are reduced to truth values first, so bools holding 2 and 1 give true for and,
    // where the raw integers would give 2 & 1 = 0.
    case kBool: return PutBool(end, Apply<Op>(left.l != 0, right.l != 0), variable);
    // Nothing has been popped or released yet, so sp is still the original pointer. The right
    // operand is passed before the left, the reverse of ActionOf; the two share a type, so a swap
    // would compile unnoticed.
    default: return FailOperands(sp, word, right, left, texts.executionError, context);
    }
}

// Shifts. The count of a 64-bit shift is its low 8 bits; from 64 on every bit is shifted out.
inline int64_t Count(const Operand& o) { return Bits64(o); }
// Shifting as unsigned lets bits run into and past the sign position without signed overflow. The
// mask also settles negative counts: -1 & 31 shifts by 31.
inline int32_t Shl32(int32_t v, int64_t count) { return static_cast<int32_t>(static_cast<uint32_t>(v) << (count & 31)); }
inline int64_t Shl64(int64_t v, int64_t count)
{
    // Leaves 0 to 255, so a count of 256 shifts by 0 and returns v unchanged, while -1 becomes 255
    // and gives 0. The test for 64 is needed because C++ leaves a shift by the full width or more
    // undefined.
    const int64_t c = count & 0xFF;
    return c >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(v) << c);
}
// Arithmetic shifts; the unsigned flag clears the result's top bit afterwards (only that bit).
inline int32_t Shr32(int32_t v, int64_t count, bool clearTop)
{
    // With clearTop, -8 by 1 is -4 and then 2147483644; by 2 it is -2 and then 2147483646. The
    // other copies of the sign bit stay, and even a count of 0 clears the top bit.
    const int32_t r = v >> (count & 31);
    return clearTop ? (r & INT32_MAX) : r;
}
inline int64_t Shr64(int64_t v, int64_t count, bool clearTop)
{
    const int64_t c = count & 0xFF;
    // From 64 on only copies of the sign are left, hence -1 or 0; clearTop then turns the -1 into
    // the largest int64.
    const int64_t r = c >= 64 ? (v < 0 ? -1 : 0) : v >> c;
    return clearTop ? (r & INT64_MAX) : r;
}

// ECMAScript-style forms: 32-bit operations on the converted operands, as reals.
inline uint32_t Unsigned32(double d) { return static_cast<uint32_t>(static_cast<uint64_t>(Numeric_TruncToInt64(d))); }
// The unnamed third parameter is there to fit the function member of ScriptBinaryOp. An int32
// result converts to double exactly.
double ScriptAnd(double a, double b, uint32_t) { return Numeric_TruncToInt32(a) & Numeric_TruncToInt32(b); }
double ScriptOr(double a, double b, uint32_t) { return Numeric_TruncToInt32(a) | Numeric_TruncToInt32(b); }
double ScriptXor(double a, double b, uint32_t) { return Numeric_TruncToInt32(a) ^ Numeric_TruncToInt32(b); }
double ScriptShl(double a, double b, uint32_t) { return Shl32(Numeric_TruncToInt32(a), Numeric_TruncToInt32(b)); }
// The count is taken as unsigned before the remainder, so -1 becomes 4294967295 and shifts by 31,
// and 33 shifts by 1.
double ScriptShr(double a, double b, uint32_t) { return Numeric_TruncToInt32(a) >> (Unsigned32(b) % 32); }
// Zeros come in from the top here, unlike the typed form's clearTop: -8 by 2 is 4294967288 >> 2 =
// 1073741822. A count of 0 turns -1 into 4294967295.
double ScriptShrUnsigned(double a, double b, uint32_t) { return Unsigned32(a) >> (Unsigned32(b) % 32); }

// The Integer conversion is paired with the operands that the shift functions pass through
// Unsigned32, the Int32 conversion with those they read by Numeric_TruncToInt32. Change a
// conversion and its function together.
constexpr ScriptConversion kInt32Conv = ScriptConversion::Int32;
constexpr ScriptConversion kIntegerConv = ScriptConversion::Integer;
constexpr ScriptBinaryOp kScriptAnd = {
    "could not find variable before '&'", "could not find variable after '&'",
    "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number",
    kInt32Conv, kInt32Conv, ScriptAnd};
constexpr ScriptBinaryOp kScriptOr = {
    "could not find variable before '|'", "could not find variable after '|'",
    "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number",
    kInt32Conv, kInt32Conv, ScriptOr};
constexpr ScriptBinaryOp kScriptXor = {
    "could not find variable before '^'", "could not find variable after '^'",
    "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number",
    kInt32Conv, kInt32Conv, ScriptXor};
constexpr ScriptBinaryOp kScriptShl = {
    "could not find variable before '<<'", "could not find variable after '<<'",
    "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number",
    kInt32Conv, kInt32Conv, ScriptShl};
// Shares its missing-variable texts with kScriptShr; only the #1 and #2 in the conversion texts
// tell the two right shifts apart.
constexpr ScriptBinaryOp kScriptShrUnsigned = {
    "could not find variable before '>>'", "could not find variable after '>>'",
    "DoOr - could not convert lhs expr to a number #1", "DoOr - could not convert rhs expr to a number #1",
    kIntegerConv, kIntegerConv, ScriptShrUnsigned};
constexpr ScriptBinaryOp kScriptShr = {
    "could not find variable before '>>'", "could not find variable after '>>'",
    "DoOr - could not convert lhs expr to a number #2", "DoOr - could not convert rhs expr to a number #2",
    kInt32Conv, kIntegerConv, ScriptShr};

// The top slot of a unary instruction, made a 16-byte real value in place of a 4-byte string
// slot (the stack pointer moves 12 bytes down).
uint8_t* PutRealOverString(uint8_t* sp, double d)
{
    // The release has to come first, since the 16 bytes written next end at sp + 4 and cover the
    // slot holding the string pointer.
    RefString_Release(Stack_String(sp));
    return PutReal(sp + 4, d, true);
}

// The text of a string operand of neg or not as a real; false after the errors.
bool UnaryStringToReal(RefString* s, const char* stringError, VMExecContext* context, double* out)
{
    // Ownership depends on the outcome: after true the caller still holds the string and must
    // release it, after false it has been released here and the caller only drops the slot.
    bool failed = false;
    *out = VM_StringToReal(s != nullptr ? s->m_thing : nullptr, false, &failed);
    if (!failed) return true;
    // The text is copied out because the error message needs it after the release.
    const std::string text = TextOf(s);
    RefString_Release(s);
    Value_RaiseError("unable to convert string \"%s\" to float", text.c_str());
    VM_FatalError(context, "%s", stringError);
    return false;
}

}  // namespace

// Works out, from the instruction word alone, how many bytes the result will take on the stack. It
// mirrors the handlers below, so a change to a result's form there must be repeated here.
int32_t VM_BitwiseResultWidth(uint32_t word)
{
    const uint32_t slot = VM_Slot(word);
    const uint32_t mode = VM_Mode(word);
    const uint32_t t1 = VM_Type1(word);
    if (slot == SLOT_NEG || slot == SLOT_NOT) {
        // In mode 1 not is the logical form, with a 4-byte result, while neg yields a whole value.
        if (mode == 1) return slot == SLOT_NOT ? 4 : 16;
        if (mode == 2) return 16;
        // In place, except that a string slot becomes a whole value.
        return t1 == VMT_STRING ? 16 : VM_StackEntrySize(t1);
    }
    if (mode != 0 || t1 == VMT_VARIABLE || VM_Type2(word) == VMT_VARIABLE) return 16;
    Operand left{}, right{};
    // Type 2 belongs to the left operand and type 1 to the right. Strings count as doubles, so a
    // string with an int32 is looked up as double with int32 and answers 8.
    left.type = VM_Type2(word) == VMT_STRING ? uint32_t{VMT_DOUBLE} : VM_Type2(word);
    right.type = t1 == VMT_STRING ? uint32_t{VMT_DOUBLE} : t1;
    // The shift table is the fallback for every other slot, so the function must be asked about
    // bitwise instructions only.
    const PairTable& pairs = slot == SLOT_AND ? kAndPairs : slot == SLOT_OR ? kOrPairs : slot == SLOT_XOR ? kXorPairs : kShiftPairs;
    switch (Lookup(pairs, left, right)) {
    // The execution error: its wider operand, the way code that uses it would take it.
    case kNone: return std::max(VM_StackEntrySize(t1), VM_StackEntrySize(VM_Type2(word)));
    case kInt32:
    case kBool: return 4;
    // Covers int64 results and the actions that end in a double, kReal32 among them: an int32
    // shifted by a double takes 8 bytes although the shift itself is 32-bit.
    default: return 8;
    }
}

// Mode 0 is the typed form, driven by the types in the word. Any other mode goes to the shared
// script routine, which gets this operator's texts, conversions and function in one record.
QV_HANDLER(DoAnd)
{
    if (VM_Mode(word) != 0) [[unlikely]] return ScriptBinary(word, sp, context, kScriptAnd);
    return TypedLogic<Logic::And>(word, sp, context, kAndTexts, kAndPairs);
}

QV_HANDLER(DoOr)
{
    if (VM_Mode(word) != 0) [[unlikely]] return ScriptBinary(word, sp, context, kScriptOr);
    return TypedLogic<Logic::Or>(word, sp, context, kOrTexts, kOrPairs);
}

QV_HANDLER(DoXor)
{
    if (VM_Mode(word) != 0) [[unlikely]] return ScriptBinary(word, sp, context, kScriptXor);
    return TypedLogic<Logic::Xor>(word, sp, context, kXorTexts, kXorPairs);
}

// Follows the same steps as TypedLogic but stands alone, since the operands play different parts:
// the left gives the value and the width rules, the right only a count.
QV_HANDLER(DoShl)
{
    if (VM_Mode(word) != 0) [[unlikely]] return ScriptBinary(word, sp, context, kScriptShl);
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kShlTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = sp + right.width + left.width;
    const bool variable = left.variable || right.variable;
    switch (ActionOf(kShiftPairs, left, right)) {
    case kReal: return PutReal(end, static_cast<double>(Shl64(Bits64(left), Count(right))), variable);
    // The int32 result is converted with its sign, so 1 shifted by 31.0 is -2147483648.0, and by
    // 33.0 it is 2.0.
    case kReal32: return PutReal(end, Shl32(Bits32(left), Count(right)), variable);
    case kInt32: return PutInt32(end, Shl32(Bits32(left), right.l), variable);
    case kInt64: return PutInt64(end, Shl64(left.l, right.l), variable);
    default: return FailOperands(sp, word, right, left, kShlTexts.executionError, context);
    }
}

QV_HANDLER(DoShr)
{
    // Read ahead of the mode test because both forms use it: the script form picks its operator by
    // it, the typed form clears the top bit.
    const bool clearTop = VM_UnsignedFlag(word);
    if (VM_Mode(word) != 0) [[unlikely]] return ScriptBinary(word, sp, context, clearTop ? kScriptShrUnsigned : kScriptShr);
    Operand left, right;
    uint8_t* done;
    if (!TakeOperands(word, sp, context, kShrTexts.operands, &left, &right, &done)) return done;
    uint8_t* const end = sp + right.width + left.width;
    const bool variable = left.variable || right.variable;
    switch (ActionOf(kShiftPairs, left, right)) {
    // Results that become doubles are read as unsigned integers.
    case kReal: return PutReal(end, static_cast<double>(static_cast<uint64_t>(Shr64(Bits64(left), Count(right), clearTop))), variable);
    // Without the flag, -8 by 1.0 shifts to -4 and is stored as 4294967292.0, whereas the kInt32
    // case below keeps -4 for an int32 count.
    case kReal32: return PutReal(end, static_cast<uint32_t>(Shr32(Bits32(left), Count(right), clearTop)), variable);
    case kInt32: return PutInt32(end, Shr32(Bits32(left), right.l, clearTop), variable);
    case kInt64: return PutInt64(end, Shr64(left.l, right.l, clearTop), variable);
    default: return FailOperands(sp, word, right, left, kShrTexts.executionError, context);
    }
}

QV_HANDLER(DoNeg)
{
    const uint32_t mode = VM_Mode(word);
    if (mode == 1) [[unlikely]] return ScriptUnary(word, sp, context, ScriptUnaryForm::Minus);
    // The neg slot also carries unary plus, as mode 2.
    if (mode == 2) [[unlikely]] return ScriptUnary(word, sp, context, ScriptUnaryForm::Plus);
    switch (VM_Type1(word)) {
    case VMT_DOUBLE: Stack_SetDouble(sp, -Stack_Double(sp)); return sp;
    case VMT_FLOAT: Stack_SetFloat(sp, -Stack_Float(sp)); return sp;
    case VMT_INT:
    // Subtracting as unsigned makes the most negative int32 wrap to itself, where a plain negation
    // would overflow. A bool slot is negated as an integer, so 1 becomes -1.
    case VMT_BOOL: Stack_SetInt32(sp, static_cast<int32_t>(0u - static_cast<uint32_t>(Stack_Int32(sp)))); return sp;
    case VMT_LONG: Stack_SetInt64(sp, static_cast<int64_t>(0u - static_cast<uint64_t>(Stack_Int64(sp)))); return sp;
    case VMT_STRING: {
        double d = 0.0;
        // The string is already released, so the 4-byte slot is simply dropped.
        if (!UnaryStringToReal(Stack_String(sp), "DoNeg :: Execution Engine - Cannot operate on string type", context, &d)) return sp + 4;
        return PutRealOverString(sp, -d);
    }
    case VMT_VARIABLE: break;
    default: return sp;
    }
    // From here v carries the slot's reference: a path either writes v back over the slot, or
    // releases what it holds and drops the 16 bytes.
    RValue v = Stack_Value(sp);
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: v.val = -v.val; break;
    case VALUE_INT32: v.v32 = static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)); break;
    case VALUE_INT64: v.v64 = static_cast<int64_t>(0u - static_cast<uint64_t>(v.v64)); break;
    case VALUE_STRING: {
        double d = 0.0;
        if (!UnaryStringToReal(v.pRefString, "DoNeg :: Execution Engine - Cannot operate on string type", context, &d)) return sp + 16;
        // Must precede RValue_InitReal, which makes v a real and ends its use as the holder of the
        // string.
        RefString_Release(v.pRefString);
        RValue_InitReal(&v, -d);
        break;
    }
    default: {
        static constexpr OperandErrors kTexts = {"DoNeg :1: illegal array use", "DoNeg :1: illegal pointer use",
                                                 "DoNeg :1: undefined value", "DoNeg :1: Malformed variable"};
        // The text is chosen while v still has its kind, before the release.
        const char* text = OperandErrorText(kTexts, v.Kind());
        RValue_Release(&v);
        VM_FatalError(context, "%s", text);
        return sp + 16;
    }
    }
    Stack_SetValue(sp, v);
    return sp;
}

QV_HANDLER(DoNot)
{
    const uint32_t mode = VM_Mode(word);
    if (mode == 1) [[unlikely]] return ScriptUnary(word, sp, context, ScriptUnaryForm::LogicalNot);
    if (mode == 2) [[unlikely]] return ScriptUnary(word, sp, context, ScriptUnaryForm::BitwiseNot);
    switch (VM_Type1(word)) {
    // The complement is taken on the truncated integer: 5.7 becomes ~5, stored as -6.0. A float
    // goes through int32 instead of int64.
    case VMT_DOUBLE: Stack_SetDouble(sp, static_cast<double>(~Numeric_TruncToInt64(Stack_Double(sp)))); return sp;
    case VMT_FLOAT: Stack_SetFloat(sp, static_cast<float>(~Numeric_TruncToInt32(Stack_Float(sp)))); return sp;
    case VMT_INT: Stack_SetInt32(sp, ~Stack_Int32(sp)); return sp;
    case VMT_LONG: Stack_SetInt64(sp, ~Stack_Int64(sp)); return sp;
    // A typed bool is negated logically: 0 gives 1 and anything else gives 0.
    case VMT_BOOL: Stack_SetInt32(sp, Stack_Int32(sp) == 0 ? 1 : 0); return sp;
    case VMT_STRING: {
        double d = 0.0;
        if (!UnaryStringToReal(Stack_String(sp), "DoNot :: Execution Engine - Cannot operate on string type", context, &d)) return sp + 4;
        return PutRealOverString(sp, static_cast<double>(~Numeric_TruncToInt64(d)));
    }
    case VMT_VARIABLE: break;
    default: return sp;
    }
    RValue v = Stack_Value(sp);
    switch (v.Kind()) {
    case VALUE_REAL:
    // A bool inside a value takes the bitwise path, unlike the typed bool slot: 1 becomes -2.0 and
    // 0 becomes -1.0, and the kind is left as it was.
    case VALUE_BOOL: v.val = static_cast<double>(~Numeric_TruncToInt64(v.val)); break;
    case VALUE_INT32: v.v32 = ~v.v32; break;
    case VALUE_INT64: v.v64 = ~v.v64; break;
    case VALUE_STRING: {
        double d = 0.0;
        if (!UnaryStringToReal(v.pRefString, "DoNot :: Execution Engine - Cannot operate on string type", context, &d)) return sp + 16;
        RefString_Release(v.pRefString);
        RValue_InitReal(&v, static_cast<double>(~Numeric_TruncToInt64(d)));
        break;
    }
    default: {
        // Only arrays have a text of their own here; every other kind that reaches this case is
        // reported as malformed.
        const char* text = v.Kind() == VALUE_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable";
        RValue_Release(&v);
        VM_FatalError(context, "%s", text);
        return sp + 16;
    }
    }
    Stack_SetValue(sp, v);
    return sp;
}
