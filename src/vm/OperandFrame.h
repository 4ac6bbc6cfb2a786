// The two-operand frame that the arithmetic and bitwise instructions share: the right-hand
// operand on top (type 1), the left-hand one below it (type 2), each read with its effective
// type; the pair code left x 16 + right picks the operation from the instruction's table; one
// result slot takes the operands' place, a whole value when either operand was a variable.
#pragma once

#include <cstdint>
#include <cstring>

#include "vm/Handlers.h"
#include "vm/Instruction.h"
#include "value/StringToNumber.h"
#include "vm/InterpreterSupport.h"
#include "vm/VMStack.h"

namespace vmops {

// Effective types are the data type codes d, f, i, l, b and s (types 7 to 15 stand for
// themselves and meet no pair); kBad marks a variable whose kind takes part in no operation.
constexpr uint32_t kBad = 0xFF;

struct Operand {
    union {
        double d;
        int64_t l;
        int32_t i;
        float f;
    };
    RefString* s;       // the record a string slot or string variable owns, else null
    uint32_t type;      // effective type
    uint32_t kind;      // a variable's kind (for the error texts)
    int32_t width;      // slot width
    bool variable;
};

// Reads the operand in the slot of data type t. A variable takes the type of its value's kind:
// real and bool d, string s, int32 i, int64 l, anything else kBad.
inline void ReadOperand(const uint8_t* at, uint32_t t, Operand* o)
{
    o->s = nullptr;
    o->type = t;
    o->variable = false;
    o->l = 0;
    switch (t) {
    case VMT_DOUBLE: o->d = Stack_Double(at); o->width = 8; return;
    case VMT_FLOAT: o->f = Stack_Float(at); o->width = 4; return;
    case VMT_INT: o->l = Stack_Int32(at); o->width = 4; return;
    case VMT_LONG: o->l = Stack_Int64(at); o->width = 8; return;
    case VMT_BOOL: o->l = Stack_Int32(at); o->width = 4; return;
    case VMT_STRING: o->s = Stack_String(at); o->width = 4; return;
    case VMT_VARIABLE: break;
    default: o->width = VM_StackEntrySize(t); return;
    }
    o->width = 16;
    o->variable = true;
    RValue v;
    std::memcpy(&v, at, sizeof v);
    o->kind = v.kind & KIND_MASK;
    switch (o->kind) {
    case VALUE_REAL:
    case VALUE_BOOL: o->type = VMT_DOUBLE; o->d = v.val; return;
    case VALUE_INT32: o->type = VMT_INT; o->l = v.v32; return;
    case VALUE_INT64: o->type = VMT_LONG; o->l = v.v64; return;
    case VALUE_STRING: o->type = VMT_STRING; o->s = v.pRefString; return;
    default: o->type = kBad; return;
    }
}

inline const char* TextOf(const RefString* s) { return s != nullptr ? s->m_thing : ""; }

// The fast path of the pairs computed as doubles: each operand a double, an int32 or a variable
// holding a real or bool, and at least one of them not an int32 (two int32s stay int32). Gives
// both values and where the operands end; false for every other pair (the general path).
inline bool LoadRealish(const uint8_t* at, uint32_t t, double* value, int32_t* width, bool* real)
{
    switch (t) {
    case VMT_DOUBLE: *value = Stack_Double(at); *width = 8; *real = true; return true;
    case VMT_INT: *value = Stack_Int32(at); *width = 4; *real = false; return true;
    case VMT_VARIABLE: {
        uint32_t kind;
        std::memcpy(&kind, at + 12, 4);
        kind &= KIND_MASK;
        if (kind != VALUE_REAL && kind != VALUE_BOOL) return false;
        *value = Stack_Double(at);
        *width = 16;
        *real = true;
        return true;
    }
    default: return false;
    }
}
inline bool LoadRealPair(uint32_t word, uint8_t* sp, double* left, double* right, uint8_t** end)
{
    int32_t wr, wl;
    bool rr, rl;
    if (!LoadRealish(sp, VM_Type1(word), right, &wr, &rr)) return false;
    if (!LoadRealish(sp + wr, VM_Type2(word), left, &wl, &rl)) return false;
    *end = sp + wr + wl;
    return rr || rl;
}
inline bool HasVariable(uint32_t word) { return VM_Type1(word) == VMT_VARIABLE || VM_Type2(word) == VMT_VARIABLE; }

// Number views: a double, or an integer widened.
inline double AsDouble(const Operand& o) { return o.type == VMT_DOUBLE ? o.d : static_cast<double>(o.l); }
inline int64_t AsInt64(const Operand& o) { return o.l; }

// The texts of a variable operand whose kind takes part in no pair, by kind.
struct OperandErrors {
    const char* array;
    const char* pointer;
    const char* undefined;
    const char* malformed;
};

inline const char* OperandErrorText(const OperandErrors& texts, uint32_t kind)
{
    switch (kind) {
    case VALUE_ARRAY: return texts.array;
    case VALUE_PTR: return texts.pointer;
    case VALUE_UNDEFINED: return texts.undefined;
    default: return texts.malformed;
    }
}

// The operand texts of a two-operand instruction.
struct OperandTexts {
    OperandErrors right;  // N = 1
    OperandErrors left;   // N = 2
    const char* stringError;               // null: string operands are not converted
    const char* stringErrorRightVariable;  // a variable on the right whose text does not parse
};

// An operation's table: the action of each pair code (0: the pair is the execution error).
struct PairEntry {
    uint8_t left;
    uint8_t right;
    uint8_t action;
};
struct PairTable {
    uint8_t action[256] = {};
};
template <size_t N>
constexpr PairTable MakePairs(const PairEntry (&entries)[N])
{
    PairTable t;
    for (const PairEntry& e : entries) t.action[e.left * 16 + e.right] = e.action;
    return t;
}
inline uint8_t Lookup(const PairTable& t, const Operand& left, const Operand& right)
{
    // Effective types are below 16 except kBad, which never gets here.
    return t.action[(left.type & 0xF) * 16 + (right.type & 0xF)];
}

// Result slots written over the operands, which end at end. A variable result has clear flags.
inline uint8_t* PutReal(uint8_t* end, double d, bool variable)
{
    if (!variable) {
        Stack_SetDouble(end - 8, d);
        return end - 8;
    }
    int64_t bits;
    std::memcpy(&bits, &d, 8);
    Stack_SetValueParts(end - 16, bits, 0, VALUE_REAL);
    return end - 16;
}
inline uint8_t* PutInt64(uint8_t* end, int64_t l, bool variable)
{
    if (!variable) {
        Stack_SetInt64(end - 8, l);
        return end - 8;
    }
    Stack_SetValueParts(end - 16, l, 0, VALUE_INT64);
    return end - 16;
}
inline uint8_t* PutInt32(uint8_t* end, int32_t i, bool variable)
{
    if (!variable) {
        Stack_SetInt32(end - 4, i);
        return end - 4;
    }
    Stack_SetValueParts(end - 16, static_cast<uint32_t>(i), 0, VALUE_INT32);
    return end - 16;
}
// A bool result: a bool slot, or a value of the bool kind holding 1.0 or 0.0.
inline uint8_t* PutBool(uint8_t* end, bool b, bool variable)
{
    if (!variable) {
        Stack_SetInt32(end - 4, b ? 1 : 0);
        return end - 4;
    }
    const double d = b ? 1.0 : 0.0;
    int64_t bits;
    std::memcpy(&bits, &d, 8);
    Stack_SetValueParts(end - 16, bits, 0, VALUE_BOOL);
    return end - 16;
}
// A new string (the slot takes over the reference).
inline uint8_t* PutString(uint8_t* end, RefString* s, bool variable)
{
    if (!variable) {
        Stack_SetString(end - 4, s);
        return end - 4;
    }
    Stack_SetValueParts(end - 16, static_cast<int64_t>(reinterpret_cast<intptr_t>(s)), 0, VALUE_STRING);
    return end - 16;
}

// Drops the string records the operands owned (numbers own nothing).
inline void ReleaseStrings(const Operand& a, const Operand& b)
{
    if (a.s != nullptr) RefString_Release(a.s);
    if (b.s != nullptr) RefString_Release(b.s);
}

// Releases both operand slots whole (the error paths: a variable there may hold anything).
inline void ReleaseSlots(uint8_t* sp, uint32_t word, const Operand& right)
{
    Stack_ReleaseSlot(sp, VM_Type1(word));
    Stack_ReleaseSlot(sp + right.width, VM_Type2(word));
}

// Raises the instruction's error after the operands were released; the text is copied first,
// since it may quote a text of an operand. Answers where the stack stands without them.
[[gnu::cold]] uint8_t* FailOperands(uint8_t* sp, uint32_t word, const Operand& right, const Operand& left,
                                    const char* text, VMExecContext* context);

// A string operand made a real; false when its text does not parse.
inline bool ConvertStringOperand(Operand* o)
{
    double d = 0.0;
    if (!String_ParseReal(o->s != nullptr ? o->s->m_thing : nullptr, &d)) return false;
    o->d = d;
    o->type = VMT_DOUBLE;
    return true;
}

// A string operand that did not parse: both operands released, the float text raised with the
// operand's text, then the instruction's string error. Answers where the stack stands.
[[gnu::cold]] uint8_t* FailStringOperand(uint8_t* sp, uint32_t word, const Operand& right, const Operand& left,
                                         const Operand& failing, const char* stringError, VMExecContext* context);

// A runtime error that quotes a string operand's text (format takes one %s), raised after both
// operands' strings were released.
[[gnu::cold]] void ReportAfterRelease(const char* format, const RefString* quoted, const Operand& a, const Operand& b);

// Reads both operands; fails a variable whose kind takes part in no pair and, for the
// instructions that convert them, a string whose text does not parse. False when the handler is
// done; *done is then its answer.
inline bool TakeOperands(uint32_t word, uint8_t* sp, VMExecContext* context, const OperandTexts& texts, Operand* left,
                         Operand* right, uint8_t** done)
{
    ReadOperand(sp, VM_Type1(word), right);
    ReadOperand(sp + right->width, VM_Type2(word), left);
    if (right->type == kBad || left->type == kBad) [[unlikely]] {
        const char* text = right->type == kBad ? OperandErrorText(texts.right, right->kind) : OperandErrorText(texts.left, left->kind);
        *done = FailOperands(sp, word, *right, *left, text, context);
        return false;
    }
    if (texts.stringError != nullptr && (right->type == VMT_STRING || left->type == VMT_STRING)) [[unlikely]] {
        if (right->type == VMT_STRING && !ConvertStringOperand(right)) {
            const char* text = right->variable ? texts.stringErrorRightVariable : texts.stringError;
            *done = FailStringOperand(sp, word, *right, *left, *right, text, context);
            return false;
        }
        if (left->type == VMT_STRING && !ConvertStringOperand(left)) {
            *done = FailStringOperand(sp, word, *right, *left, *left, texts.stringError, context);
            return false;
        }
    }
    return true;
}

}  // namespace vmops
