// The bytecode's instruction set: the 32-bit instruction word and its fields, the opcodes, the
// data types with their stack widths and operand sizes, the variable-reference operand, the
// instance targets of variable access, and the handler table's shape.
//
// Compiled game code is a sequence of little-endian words, some followed by one extra operand.
// Everything here is inline: the interpreter loops, the preparation of code buffers and the
// listing decode words per instruction.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "value/VariableAccess.h"

struct VMExecContext;

// ---------------------------------------------------------------------------------------------
// Opcodes (the high byte of the word). The handler is chosen by opcode & 0x1f.

enum VMOpcode : uint8_t {
    OP_POPV = 0x05,     // pop to a variable named by the stack
    OP_CONV = 0x07,
    OP_MUL = 0x08,
    OP_DIV = 0x09,
    OP_REM = 0x0A,
    OP_MOD = 0x0B,
    OP_ADD = 0x0C,
    OP_SUB = 0x0D,
    OP_AND = 0x0E,
    OP_OR = 0x0F,
    OP_XOR = 0x10,
    OP_NEG = 0x11,
    OP_NOT = 0x12,
    OP_SHL = 0x13,
    OP_SHR = 0x14,
    OP_SET = 0x15,      // comparison; the kind is in the mode field
    OP_POP = 0x45,      // pop to the variable named by the operand
    OP_PUSHV = 0x80,    // push a variable named by the stack
    OP_PUSHI = 0x84,    // push the 16-bit immediate as int32
    OP_DUP = 0x86,
    OP_CALLV = 0x99,    // call without operand (method values)
    OP_RET = 0x9C,
    OP_EXIT = 0x9D,
    OP_POPZ = 0x9E,
    OP_B = 0xB6,
    OP_BT = 0xB7,
    OP_BF = 0xB8,
    OP_PUSHENV = 0xBA,
    OP_POPENV = 0xBB,
    OP_PUSH = 0xC0,
    OP_PUSHL = 0xC1,
    OP_PUSHG = 0xC2,
    OP_PUSHB = 0xC3,
    OP_CALL = 0xD9,     // call with the function index as operand
    OP_BREAK = 0xFF,    // sub-operation in the low 16 bits
};

// Structure of the opcode byte that the listing relies on.
constexpr uint8_t OPBIT_FLOW = 0x80;     // stack or flow instruction
constexpr uint8_t OPBIT_OPERAND = 0x40;  // one extra operand follows (word bit 30)
constexpr uint8_t OPBIT_BRANCH = 0x20;   // with OPBIT_FLOW: a branch-offset instruction
constexpr uint8_t OPCLASS_MASK = 0xA0;
constexpr uint8_t OPCLASS_TWO_TYPES = 0x00;  // (opcode & OPCLASS_MASK): names type 1 and type 2
constexpr uint8_t OPCLASS_ONE_TYPE = 0x80;   // names type 1 only

// Handler slots of the handler table (entry i serves every opcode whose low five bits are i).
enum VMHandlerSlot : uint8_t {
    SLOT_PUSH = 0,
    SLOT_PUSHLOCAL = 1,
    SLOT_PUSHGLOBAL = 2,
    SLOT_PUSHBUILTIN = 3,
    SLOT_PUSHIMMEDIATE = 4,
    SLOT_POP = 5,
    SLOT_DUP = 6,
    SLOT_CONV = 7,
    SLOT_MUL = 8,
    SLOT_DIV = 9,
    SLOT_REM = 10,
    SLOT_MOD = 11,
    SLOT_ADD = 12,
    SLOT_SUB = 13,
    SLOT_AND = 14,
    SLOT_OR = 15,
    SLOT_XOR = 16,
    SLOT_NEG = 17,
    SLOT_NOT = 18,
    SLOT_SHL = 19,
    SLOT_SHR = 20,
    SLOT_SET = 21,
    SLOT_BRANCH = 22,
    SLOT_BRANCHTRUE = 23,
    SLOT_BRANCHFALSE = 24,
    SLOT_CALL = 25,
    SLOT_PUSHENV = 26,
    SLOT_POPENV = 27,
    SLOT_RET = 28,
    SLOT_EXIT = 29,
    SLOT_POPNULL = 30,
    SLOT_BREAK = 31,  // served by DoPopNull, which hands words from 0xFF000000 on to the break handler
};
constexpr int VM_HANDLER_SLOTS = 32;

// Handler signature: (instruction word, stack pointer, pointer to the word after the
// instruction word, context) -> the new stack pointer. The third argument points at the extra
// operand when there is one; the context's program counter already lies past both.
using VMOpHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* context);

// The handler table: DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop,
// DoDup, DoConv, DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr, DoXor, DoNeg, DoNot,
// DoShl, DoShr, DoSet, DoBranch, DoBranchTrue, DoBranchFalse, DoCall, DoPushEnv, DoPopEnv,
// DoRet, DoExit, DoPopNull, DoPopNull in slot order. It has no empty entry: an opcode that no
// instruction uses still reaches the handler of its slot.
using VM_HandlerTable = std::array<VMOpHandler, VM_HANDLER_SLOTS>;

// ---------------------------------------------------------------------------------------------
// Data types (the 4-bit type fields).

enum VMDataType : uint8_t {
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT = 2,
    VMT_LONG = 3,
    VMT_BOOL = 4,         // an int32 0 or 1
    VMT_VARIABLE = 5,     // a whole RValue
    VMT_STRING = 6,       // a 32-bit string-record handle owning one reference
    VMT_DEBUGSTRING = 7,  // push only: an entry of the debugger's temporary string table
    VMT_DELETE = 8,       // no value; as pop's value type: delete the variable
    VMT_UNDEFINED = 9,    // no stack space; taking it off the stack yields undefined
    VMT_NONE = 10,        // 10 to 14: no value
    VMT_IMMEDIATE = 15,   // the word's signed low 16 bits, pushed as a 4-byte int32
};

// Size of the extra operand that an instruction whose type 1 is this type carries when bit 30
// is set: 8 for types 0 and 3, 4 for types 1, 2, 4, 5, 6 and 7, 0 for all others. The loops and
// the listing step over instructions with it. Tables, so the per-instruction step is one load.
inline constexpr uint8_t kVMOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int VM_DataTypeSize(uint32_t type) { return kVMOperandSize[type & 0xF]; }

// Width of a stack slot of this type as pop, popz, dup and ret take it. Fixed by compiled code,
// which counts stack bytes in these units: a string slot stays 4 bytes (a record handle).
// Not the operand size: a variable operand is 4 bytes, a variable slot 16. Types 7 and above
// take no stack space here; push of type 7 and of type 15 leave a 4-byte slot (a string
// handle, an int32).
inline constexpr uint8_t kVMStackEntrySize[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int VM_StackEntrySize(uint32_t type) { return kVMStackEntrySize[type & 0xF]; }

// Listing suffix of a data type (".d", ".v", ".ds", ...); the empty text for 10 to 14.
const char* VM_DataTypeSuffix(uint32_t type);

// ---------------------------------------------------------------------------------------------
// Fields of the instruction word.

constexpr uint32_t WORD_OPERAND_FLAG = 0x40000000u;  // bit 30, part of the opcode byte
constexpr uint32_t WORD_UNSIGNED_FLAG = 0x00008000u; // bit 15: shr unsigned, dup swap mode
constexpr uint32_t WORD_STRUCT_FLAG = 0x00800000u;   // bit 23: pushenv over a struct
constexpr uint32_t WORD_BRANCH_MASK = 0x007FFFFFu;   // bits 0-22
constexpr uint8_t POPENV_DROP_TYPES = 0xF0;          // popenv type byte: leave the with-block

constexpr uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint32_t VM_Slot(uint32_t word) { return (word >> 24) & 0x1F; }
constexpr bool VM_HasOperand(uint32_t word) { return (word & WORD_OPERAND_FLAG) != 0; }
// Type 1: the value on top (two-operand instructions: the right-hand one; conv: the source).
constexpr uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 0xF; }
// Type 2: the value below (the left-hand one; conv: the destination; pop: the value popped).
constexpr uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 0xF; }
constexpr uint8_t VM_TypeByte(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
// Arithmetic, bitwise, unary, conv: 0 typed, others ECMAScript-style; set: the comparison kind.
constexpr uint32_t VM_Mode(uint32_t word) { return (word >> 8) & 0xF; }
constexpr bool VM_UnsignedFlag(uint32_t word) { return (word & WORD_UNSIGNED_FLAG) != 0; }
// Signed 16-bit immediate: push/pop target, push.i value, call argument count, dup count,
// break sub-operation.
constexpr int32_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
constexpr uint32_t VM_ImmediateUnsigned(uint32_t word) { return word & 0xFFFF; }
// Signed 23-bit branch offset in words.
constexpr int32_t VM_BranchOffset(uint32_t word)
{
    return static_cast<int32_t>((word & WORD_BRANCH_MASK) ^ 0x00400000u) - 0x00400000;
}
// Byte offset a branch at byteOffset leads to (64-bit sum: damaged words never overflow).
constexpr int64_t VM_BranchTarget(uint32_t word, int32_t byteOffset)
{
    return static_cast<int64_t>(byteOffset) + 4 * static_cast<int64_t>(VM_BranchOffset(word));
}
constexpr bool VM_IsBranchOpcode(uint8_t opcode) { return (opcode & OPBIT_BRANCH) != 0 && (opcode & OPBIT_FLOW) != 0; }

// Operand size of the instruction that starts with word (0 without bit 30).
constexpr int VM_OperandSize(uint32_t word) { return VM_HasOperand(word) ? VM_DataTypeSize(VM_Type1(word)) : 0; }
// Bytes the instruction takes: 4 plus its operand size.
constexpr int VM_InstructionSize(uint32_t word) { return 4 + VM_OperandSize(word); }

// Bytecode lies unaligned in loaded game data at times: read through memcpy (one load on x86).
inline uint32_t VM_ReadWord(const uint8_t* at)
{
    uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
}
inline int32_t VM_ReadInt32(const uint8_t* at) { return static_cast<int32_t>(VM_ReadWord(at)); }
inline int64_t VM_ReadInt64(const uint8_t* at)
{
    int64_t v;
    std::memcpy(&v, at, 8);
    return v;
}
inline float VM_ReadFloat(const uint8_t* at)
{
    float v;
    std::memcpy(&v, at, 4);
    return v;
}
inline double VM_ReadDouble(const uint8_t* at)
{
    double v;
    std::memcpy(&v, at, 8);
    return v;
}

// Offset of the instruction after the one at offset (which must hold a whole word).
inline int32_t VM_NextInstructionOffset(const uint8_t* bytecode, int32_t offset)
{
    return offset + VM_InstructionSize(VM_ReadWord(bytecode + offset));
}

// Building words (the assembler, the stepping word, tests).
constexpr uint32_t VM_MakeWord(uint8_t opcode, uint32_t type1, uint32_t type2, uint32_t low16)
{
    return (static_cast<uint32_t>(opcode) << 24) | ((type2 & 0xF) << 20) | ((type1 & 0xF) << 16) | (low16 & 0xFFFF);
}
constexpr uint32_t VM_MakeBranchWord(uint8_t opcode, int32_t offsetWords)
{
    return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(offsetWords) & WORD_BRANCH_MASK);
}
constexpr int32_t VM_BRANCH_OFFSET_MIN = -0x400000;
constexpr int32_t VM_BRANCH_OFFSET_MAX = 0x3FFFFF;

// The word the debugger's stepping puts in place of a fetched instruction: break with
// sub-operation 0 and type 15, whose operand size is 0.
constexpr uint32_t VM_STEP_BREAK_WORD = 0xFF0F0000u;

// ---------------------------------------------------------------------------------------------
// Comparison kinds of set (mode field).

enum VMCompareKind : uint8_t {
    CMP_LT = 1,  // typed kinds 1-6: numbers with the comparison epsilon, strings by bytes
    CMP_LE = 2,
    CMP_EQ = 3,
    CMP_NE = 4,
    CMP_GE = 5,
    CMP_GT = 6,
    CMP_JS_LT = 7,  // 7-15: ECMAScript-style, carried out by the object runtime
    CMP_JS_GT = 8,
    CMP_JS_LE = 9,
    CMP_JS_GE = 10,
    CMP_IN = 11,
    CMP_JS_EQ = 12,
    CMP_JS_NE = 13,
    CMP_JS_STRICT_EQ = 14,
    CMP_JS_STRICT_NE = 15,
};

// ---------------------------------------------------------------------------------------------
// Break sub-operations (signed low 16 bits of a 0xFF word).

enum VMBreakOp : int16_t {
    BREAK_BREAKPOINT = 0,
    BREAK_CHKINDEX = -1,
    BREAK_PUSHAF = -2,
    BREAK_POPAF = -3,
    BREAK_PUSHAC = -4,
    BREAK_SETOWNER = -5,
    BREAK_ISSTATICOK = -6,
    BREAK_SETSTATIC = -7,
};

// Mnemonic of an opcode as the listing prints it ("unknown" for opcodes no instruction uses);
// for 0xFF the sub-operation's name from the word's signed low 16 bits.
const char* VM_OpcodeName(uint8_t opcode, uint32_t word);
// Name of a break sub-operation ("break" for 0 and every value without a name of its own).
const char* VM_BreakOpName(int32_t subOperation);
// Number of type suffixes the listing prints after the opcode's mnemonic: 2 when
// (opcode & 0xa0) is 0, 1 when it is 0x80, else 0.
int VM_TypeSuffixCount(uint8_t opcode);
// The mnemonic with its type suffixes as the listing prints it ("add.i.d"), cut to size.
void VM_FormatMnemonic(uint32_t word, char* out, size_t size);

// ---------------------------------------------------------------------------------------------
// Variable-reference operand: the 4-byte operand of push and pop with type 5 and of push.l,
// push.g and push.b.

constexpr uint32_t VARREF_ID_MASK = 0x07FFFFFFu;      // bits 0-26: variable id / slot / index
constexpr uint32_t VARREF_WRITE = 0x10000000u;        // bit 28: push: write intent; pop: drop configurable
constexpr uint32_t VARREF_TARGET_IN_WORD = 0x20000000u;  // bit 29: target is the word's low 16 bits
constexpr uint32_t VARREF_TARGET_PLUS = 0x40000000u;  // bit 30: 100000 is added to the target
constexpr uint32_t VARREF_NO_INDEX = 0x80000000u;     // bit 31 clear: an array index comes off the stack
constexpr int32_t VARREF_TARGET_BIAS = 100000;

// The array index "none".
constexpr int32_t VM_ARRAY_INDEX_NONE = static_cast<int32_t>(0x80000000u);

struct VMVariableRef {
    uint32_t bits;

    constexpr int32_t Id() const { return static_cast<int32_t>(bits & VARREF_ID_MASK); }
    constexpr bool WriteFlag() const { return (bits & VARREF_WRITE) != 0; }
    constexpr bool TargetInWord() const { return (bits & VARREF_TARGET_IN_WORD) != 0; }
    constexpr bool TargetPlus() const { return (bits & VARREF_TARGET_PLUS) != 0; }
    // push: an index is taken when bit 31 is clear, and also when bits 31 and 28 are both set
    // (then with the grow flag). pop takes one exactly when bit 31 is clear.
    constexpr bool PushTakesIndex() const { return (bits & VARREF_NO_INDEX) == 0 || (bits & VARREF_WRITE) != 0; }
    constexpr bool PushGrow() const { return (bits & (VARREF_NO_INDEX | VARREF_WRITE)) == (VARREF_NO_INDEX | VARREF_WRITE); }
    constexpr bool PopTakesIndex() const { return (bits & VARREF_NO_INDEX) == 0; }
    // The target named by the word (valid when TargetInWord).
    constexpr int32_t Target(uint32_t word) const
    {
        return VM_Immediate(word) + (TargetPlus() ? VARREF_TARGET_BIAS : 0);
    }
};
static_assert(sizeof(VMVariableRef) == 4);

// ---------------------------------------------------------------------------------------------
// Instance targets of variable access: -1 self, -2 other, -3 all, -4 noone and -5 global come
// with the variable access routines (value/VariableAccess.h); these are the interpreter's own.

// -1 self to -5 global are the value layer's (value/VariableAccess.h); these are the targets the
// interpreter resolves itself.
enum VMInstanceTarget : int32_t {
    TARGET_BUILTIN = -6,      // the global object when the id is flagged global, else self
    TARGET_LOCAL = -7,        // the locals object of the current call; the id is a slot number
    TARGET_LOCAL_OR_SELF = -8,
    TARGET_STACKTOP = -9,     // an instance or object given by a value on the stack
    TARGET_ELEMENT = -10,     // an element of a container given on the stack
    TARGET_GLOBAL_SCOPE = -11,
    TARGET_SCOPE_CHAIN = -12,  // the locals object and the ones that enclose it
    TARGET_OUTER_ARGUMENT = -13,  // low 8 bits of the id: argument; bits 8-15: scopes out
    TARGET_NOTHING = -14,
    TARGET_ARGUMENT = -15,    // argument0, argument1, ...
    TARGET_STATIC = -16,      // the statics object of the current code object
};
