/*
 * Takes VM instruction words and variable references apart and compares the pieces with fixed
 * values; no bytecode is executed. A word has the opcode in its top byte, two 4-bit types below it
 * and a 16-bit immediate at the bottom, while branches use the low 23 bits as one offset. Where
 * words come from VM_MakeWord or VM_MakeBranchWord, the tests encode first and decode after, so
 * both directions must agree. Instruction length joins two of the parts: bit 30 says whether an
 * operand may follow, and type 1 gives its size. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/Instruction.h"

namespace {

// Lays the words out in host byte order, 4 bytes apiece, as a code buffer that the decoding
// routines can read by byte offset.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) std::memcpy(bytes.data() + 4 * i++, &w, 4);
    return bytes;
}

}  // namespace

// The operand size counts bytes following the word in the code; the stack size counts bytes the
// entry takes on the VM stack. They differ for type 5 (4 in code, 16 on the stack) and type 7 (4
// and 0), so one can't stand in for the other. Types 9 to 15 have size 0 in both.
TEST(Instruction, DataTypeTablesKeepOperandSizeAndStackWidthApart)
{
    struct Row {
        uint32_t type;
        const char* suffix;
        int operand;
        int stack;
    };
    const Row rows[] = {
        {0, ".d", 8, 8},  {1, ".f", 4, 4},  {2, ".i", 4, 4},  {3, ".l", 8, 8}, {4, ".b", 4, 4},  {5, ".v", 4, 16},
        {6, ".s", 4, 4},  {7, ".ds", 4, 0}, {8, ".~", 0, 0},  {9, ".u", 0, 0}, {10, "", 0, 0},   {11, "", 0, 0},
        {12, "", 0, 0},   {13, "", 0, 0},   {14, "", 0, 0},   {15, ".e", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_STREQ(VM_DataTypeSuffix(r.type), r.suffix);
        EXPECT_EQ(VM_DataTypeSize(r.type), r.operand);
        EXPECT_EQ(VM_StackEntrySize(r.type), r.stack);
    }
}

TEST(Instruction, WordFieldsDecode)
{
    // shr.i.l (type 1 = i, type 2 = l), mode 3, unsigned flag.
    const uint32_t w = 0x14328000u | (3u << 8);
    // The word is 0x14328300: opcode byte 0x14, then 0x32 with type 1 in the low nibble (2) and
    // type 2 in the high one (3), mode 3 from bit 8 up, and 0x8000 as the unsigned flag. Bit 30 is
    // clear in 0x14, hence no operand.
    EXPECT_EQ(VM_Opcode(w), OP_SHR);
    EXPECT_EQ(VM_Slot(w), SLOT_SHR);
    EXPECT_EQ(VM_Type1(w), VMT_INT);
    EXPECT_EQ(VM_Type2(w), VMT_LONG);
    EXPECT_EQ(VM_Mode(w), 3u);
    EXPECT_TRUE(VM_UnsignedFlag(w));
    EXPECT_FALSE(VM_HasOperand(w));

    // The immediate is the low 16 bits, sign-extended: 0x7FFF stays 32767 and 0x8000 turns into
    // -32768. The F just above belongs to type 1 and must not leak in.
    EXPECT_EQ(VM_Immediate(0x840F7FFFu), 32767);
    EXPECT_EQ(VM_Immediate(0x840F8000u), -32768);
    EXPECT_EQ(VM_Immediate(0x840FFFFFu), -1);
    EXPECT_EQ(VM_ImmediateUnsigned(0x840FFFFFu), 0xFFFFu);

    // The handler slot is the low five bits of the opcode: pop and popv share slot 5, break
    // lands in slot 31, push and pushv in slot 0.
    EXPECT_EQ(VM_Slot(0x45000000u), SLOT_POP);
    EXPECT_EQ(VM_Slot(0x05000000u), SLOT_POP);
    EXPECT_EQ(VM_Slot(0xFF000000u), SLOT_BREAK);
    EXPECT_EQ(VM_Slot(0x80000000u), SLOT_PUSH);
    // Both call opcodes give slot 25, because 0xD9 and 0x99 differ only in bit 6, which the slot
    // drops.
    EXPECT_EQ(VM_Slot(0xD9000000u), VM_Slot(0x99000000u));
}

TEST(Instruction, BranchOffsetIsSigned23BitsInWords)
{
    const struct {
        int32_t words;
        int32_t at;
        int64_t target;
    } cases[] = {{0, 8, 8}, {1, 8, 12}, {-1, 8, 4}, {-1, 0, -4}, {VM_BRANCH_OFFSET_MAX, 0, 4ll * 0x3FFFFF},
                 {VM_BRANCH_OFFSET_MIN, 0, -4ll * 0x400000}};
    // Offsets count words from the branch itself: offset 1 at byte 8 gives 8 + 4 = 12. A target
    // before the start of the code comes back as is, so -1 at 0 gives -4 and range checks are left
    // to the caller.
    for (const auto& c : cases) {
        const uint32_t w = VM_MakeBranchWord(OP_B, c.words);
        EXPECT_EQ(VM_Opcode(w), OP_B);
        EXPECT_EQ(VM_BranchOffset(w), c.words);
        EXPECT_EQ(VM_BranchTarget(w, c.at), c.target);
    }
    // Bit 23 (pushenv's struct form) is no part of the offset.
    EXPECT_EQ(VM_BranchOffset(0xBA800003u), 3);
    EXPECT_TRUE(VM_IsBranchOpcode(OP_PUSHENV));
    EXPECT_FALSE(VM_IsBranchOpcode(0x20));
    EXPECT_FALSE(VM_IsBranchOpcode(OP_PUSH));
}

TEST(Instruction, NextInstructionStepsOverTheOperandOfType1)
{
    const struct {
        uint32_t word;
        int32_t next;
    } cases[] = {
        {VM_MakeWord(OP_PUSH, VMT_DOUBLE, 0, 0), 12},
        {VM_MakeWord(OP_PUSH, VMT_LONG, 0, 0), 12},
        {VM_MakeWord(OP_PUSH, VMT_INT, 0, 0), 8},
        {VM_MakeWord(OP_PUSH, VMT_VARIABLE, 0, 0), 8},
        {VM_MakeWord(OP_PUSH, VMT_DEBUGSTRING, 0, 0), 8},
        {VM_MakeWord(OP_CALL, VMT_INT, 0, 2), 8},
        {VM_MakeWord(OP_POP, VMT_VARIABLE, VMT_INT, 0), 8},
        // Bit 30 with a type that carries no operand advances 4 bytes only.
        {VM_MakeWord(OP_PUSH, VMT_DELETE, 0, 0), 4},
        {VM_MakeWord(OP_PUSH, VMT_UNDEFINED, 0, 0), 4},
        {VM_MakeWord(OP_PUSH, 12, 0, 0), 4},
        {VM_MakeWord(OP_POP, VMT_IMMEDIATE, VMT_VARIABLE, 0), 4},
        {VM_STEP_BREAK_WORD, 4},
        // Without bit 30 the types do not matter.
        {VM_MakeWord(OP_CONV, VMT_DOUBLE, VMT_LONG, 0), 4},
        {VM_MakeWord(OP_PUSHV, VMT_VARIABLE, 0, 0), 4},
        {VM_MakeWord(OP_CALLV, VMT_VARIABLE, 0, 1), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Two zero words follow so that even an 8-byte operand lies inside the buffer.
        const std::vector<uint8_t> code = Words({c.word, 0, 0});
        EXPECT_EQ(VM_NextInstructionOffset(code.data(), 0), c.next);
        // The instruction starts at offset 0, so its size and the next offset must be the same
        // number.
        EXPECT_EQ(VM_InstructionSize(c.word), c.next);
    }
}

TEST(Instruction, OpcodeNames)
{
    const struct {
        uint8_t op;
        const char* name;
    } known[] = {
        {0x05, "popv"}, {0x07, "conv"},   {0x08, "mul"},     {0x09, "div"},     {0x0A, "rem"},    {0x0B, "mod"},
        {0x0C, "add"},  {0x0D, "sub"},    {0x0E, "and"},     {0x0F, "or"},      {0x10, "xor"},    {0x11, "neg"},
        {0x12, "not"},  {0x13, "shl"},    {0x14, "shr"},     {0x15, "set"},     {0x45, "pop"},    {0x80, "pushv"},
        {0x84, "push.i"}, {0x86, "dup"},  {0x99, "call"},    {0xD9, "call"},    {0x9C, "ret"},    {0x9D, "exit"},
        {0x9E, "popz"}, {0xB6, "b"},      {0xB7, "bt"},      {0xB8, "bf"},      {0xBA, "pushenv"}, {0xBB, "popenv"},
        {0xC0, "push"}, {0xC1, "push.l"}, {0xC2, "push.g"},  {0xC3, "push.b"},
    };
    int named = 0;
    // Stops before 0xFF because the name of a break depends on its low 16 bits, which are checked
    // separately below. Opcodes absent from the table must give "unknown".
    for (int op = 0; op < 0xFF; ++op) {
        const char* name = VM_OpcodeName(static_cast<uint8_t>(op), 0);
        const char* expected = "unknown";
        for (const auto& k : known)
            if (k.op == op) expected = k.name;
        EXPECT_STREQ(name, expected) << "opcode " << op;
        if (std::string(name) != "unknown") ++named;
    }
    // Would fail if the table listed an opcode twice, which the comparison by name alone would not
    // show.
    EXPECT_EQ(named, static_cast<int>(sizeof known / sizeof known[0]));

    const struct {
        uint32_t low16;
        const char* name;
    } breaks[] = {{0xFFFF, "chkindex"}, {0xFFFE, "pushaf"},  {0xFFFD, "popaf"},    {0xFFFC, "pushac"},
                  {0xFFFB, "setowner"}, {0xFFFA, "isstaticok"}, {0xFFF9, "setstatic"}, {0xFFF8, "break"},
                  {0x0000, "break"},    {0x0001, "break"},   {0x7FFF, "break"}};
    for (const auto& b : breaks) EXPECT_STREQ(VM_OpcodeName(OP_BREAK, VM_MakeWord(OP_BREAK, 15, 0, b.low16)), b.name);
}

TEST(Instruction, VariableReferenceBits)
{
    // Bits 31 and 29 are set above an id of 100003, which fits in the low 27 bits. The target
    // comes from the instruction word, where the low half 0xFFFF reads as TARGET_SELF.
    const VMVariableRef plain{0xA0000000u | 100003u};  // target in the word, no index
    EXPECT_EQ(plain.Id(), 100003);
    EXPECT_TRUE(plain.TargetInWord());
    EXPECT_FALSE(plain.TargetPlus());
    EXPECT_FALSE(plain.PushTakesIndex());
    EXPECT_FALSE(plain.PopTakesIndex());
    EXPECT_EQ(plain.Target(VM_MakeWord(OP_PUSH, VMT_VARIABLE, 0, 0xFFFF)), TARGET_SELF);

    const VMVariableRef instance{0xE0000000u | 7u};  // bit 30: 100000 added to the target
    EXPECT_EQ(instance.Target(VM_MakeWord(OP_PUSH, VMT_VARIABLE, 0, 5)), 100005);

    const VMVariableRef indexed{0x20000000u | 1u};  // bit 31 clear: an index comes first
    EXPECT_TRUE(indexed.PushTakesIndex());
    EXPECT_TRUE(indexed.PopTakesIndex());
    EXPECT_FALSE(indexed.PushGrow());

    // Bits 31 and 28 both set: push takes an index and grows; pop takes none.
    const VMVariableRef grow{0x90000000u};
    EXPECT_TRUE(grow.PushTakesIndex());
    EXPECT_TRUE(grow.PushGrow());
    EXPECT_FALSE(grow.PopTakesIndex());
    EXPECT_TRUE(grow.WriteFlag());

    // The id is bits 0-26: bit 27 is not part of it.
    EXPECT_EQ((VMVariableRef{0x0FFFFFFFu}).Id(), 0x07FFFFFF);
    EXPECT_EQ(VM_ARRAY_INDEX_NONE, INT32_MIN);
}
