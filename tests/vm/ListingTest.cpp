/*
 * Checks the bytecode disassembler's text output against hand-built instructions. A test appends
 * raw words and operands to a byte buffer, has them listed one instruction at a time or as a whole
 * block of code, and compares the text, often also the offset of the next instruction. Most
 * expectations cover only the part from the mnemonic on, because the columns before it hold the
 * real memory address. Names for functions, variables and strings come from lookups that are
 * shared state: a test installs its own before listing or relies on the defaults, and the fixture
 * resets them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/ConsoleCapture.h"
#include "value/VariableIds.h"
#include "vm/Instruction.h"
#include "vm/Listing.h"

namespace {

// Code built from words and raw operand pieces, in one exactly sized heap block so that the
// sanitizer sees any read past the end.
struct Code {
    std::vector<uint8_t> bytes;
    Code& Word(uint32_t w) { return Raw(&w, 4); }
    Code& Int(int32_t v) { return Raw(&v, 4); }
    Code& Long(int64_t v) { return Raw(&v, 8); }
    Code& Real(double v) { return Raw(&v, 8); }
    Code& Float(float v) { return Raw(&v, 4); }
    // Copies the value's bytes as they lie in memory and returns the builder, so that calls chain.
    // On a little-endian machine the word 0x840F0005 is stored as 05 00 0f 84, the order in which
    // the expected hex column shows it.
    Code& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

// Lists the instruction at offset without a code name. When next is given it receives the
// disassembler's answer, the offset where the following instruction starts.
std::string Line(const Code& code, int32_t offset, int32_t* next = nullptr)
{
    TextBuffer line;
    const int32_t n = VM_DisassembleInstruction(&line, code.bytes.data(), static_cast<int32_t>(code.bytes.size()),
                                                offset, nullptr);
    if (next != nullptr) *next = n;
    return line.c_str();
}

// Rebuilds the address and offset columns from the buffer's real address, so it must be given the
// same Code object that was listed, with nothing appended in between: growth could move the bytes.
std::string Prefix(const Code& code, int32_t offset)
{
    char text[64];
    std::snprintf(text, sizeof text, "[%08llx] %08x : ",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(code.bytes.data() + offset)),
                  static_cast<unsigned>(offset));
    return text;
}

class ListingTest : public ::testing::Test {
protected:
    // Names set through VM_SetListingNames have no scope object to undo them. Without this reset
    // they would still be in place for later tests that expect the defaults.
    void TearDown() override { VM_ResetListingNames(); }
};

}  // namespace

TEST_F(ListingTest, LinesKeepTheirColumns)
{
    Code code;
    // The six instructions start at 0, 4, 16, 20, 24 and 28, and the code ends at 40: the double
    // and the 64-bit operand make theirs 12 bytes long, the others are one 4-byte word.
    code.Word(0x840F0005u);                     // push.i.e 5
    code.Word(0xC0000000u).Real(1.5);           // push.d 1.5
    code.Word(0x0C020000u);                     // add.i.d
    code.Word(0xFF0FFFFAu);                     // isstaticok
    code.Word(0xBA000002u);                     // pushenv
    code.Word(0xC0030000u).Long(-9000000000ll);  // push.l

    int32_t next = 0;
    // The bytes and their padding fill 25 columns: 8 hex digits and 17 spaces here, 24 digits and
    // one space for the 12-byte instructions.
    EXPECT_EQ(Line(code, 0, &next), Prefix(code, 0) + "05000f84" + std::string(17, ' ') + "push.i.e  5\n");
    EXPECT_EQ(next, 4);
    // Twelve bytes leave one space before the mnemonic.
    EXPECT_EQ(Line(code, 4, &next), Prefix(code, 4) + "000000c0000000000000f83f push.d    1.500000\n");
    EXPECT_EQ(next, 16);
    // The operand column is padded even when no operand follows.
    EXPECT_EQ(Line(code, 16, &next), Prefix(code, 16) + "0000020c" + std::string(17, ' ') + "add.i.d   \n");
    // A ten-letter name reaches column 46 itself: the operand follows without a space.
    EXPECT_EQ(Line(code, 20, &next), Prefix(code, 20) + "faff0fff" + std::string(17, ' ') + "isstaticok-6\n");
    // The word holds a distance of 2, counted in 4-byte units from the instruction itself: 24 + 2
    // * 4 = 32, printed as 0x20.
    EXPECT_EQ(Line(code, 24, &next), Prefix(code, 24) + "020000ba" + std::string(17, ' ') + "pushenv   0x00000020\n");
    EXPECT_EQ(Line(code, 28, &next),
              Prefix(code, 28) + "000003c000e68ee7fdffffff push.l    -9000000000\n");
    EXPECT_EQ(next, 40);
}

TEST_F(ListingTest, OperandsAsThePartListsThem)
{
    AsmNames names;
    // The tables are left with gaps on purpose. Function 77, string 12345 and variable 999999 are
    // not entered, so the cases below also reach the fallbacks: a plain number for functions and
    // strings, a placeholder name for variables.
    names.Function("show_debug_message", 3);
    names.Variable("score", 100004);
    names.Local("counter", 100001);
    const int32_t hello = names.String("hello");
    const int32_t watch = names.DebugString("watch me");
    ListingNamesScope scope(names);

    // Bit 30 of the word announces an operand after it, as 0xD9020001 has and 0x99050002 has not.
    // Type 15 is an exception: its value sits in the word's low 16 bits, so 0xC00F002A lists 42
    // and is only 4 bytes long. Type 9, push.u, has no operand either.
    const struct {
        Code code;
        const char* body;
    } cases[] = {
        // call with operand: a built-in's name below 100000, the number from there on.
        {Code().Word(0xD9020001u).Int(3), "call.i    show_debug_message\n"},
        {Code().Word(0xD9020001u).Int(100000), "call.i    100000\n"},
        {Code().Word(0xD9020001u).Int(500001), "call.i    500001\n"},
        // An index the function table does not hold lists its number.
        {Code().Word(0xD9020001u).Int(77), "call.i    77\n"},
        {Code().Word(0x99050002u), "call.v    \n"},
        // Bools: only 1 is true.
        {Code().Word(0xC0040000u).Int(1), "push.b    true\n"},
        {Code().Word(0xC0040000u).Int(0), "push.b    false\n"},
        {Code().Word(0xC0040000u).Int(2), "push.b    false\n"},
        // Variables: a name with bit 29, "$unknown$" without it.
        {Code().Word(0xC005FFFFu).Int(static_cast<int32_t>(0xA0000000u | 100004u)), "push.v    $score$\n"},
        {Code().Word(0xC0050000u).Int(static_cast<int32_t>(0x80000000u | 100004u)), "push.v    $unknown$\n"},
        {Code().Word(0xC105FFF9u).Int(static_cast<int32_t>(0xA0000000u | 100001u)), "push.l.v  $counter$\n"},
        {Code().Word(0x4555FFFFu).Int(static_cast<int32_t>(0xA0000000u | 100004u)), "pop.v.v   $score$\n"},
        {Code().Word(0xC0050000u).Int(static_cast<int32_t>(0xA0000000u | 999999u)), "push.v    $<unknown variable>$\n"},
        // push.i: the signed low 16 bits.
        {Code().Word(0x840FFFFFu), "push.i.e  -1\n"},
        {Code().Word(0x840F8000u), "push.i.e  -32768\n"},
        // Strings between quotes; the debugger's table for type 7.
        {Code().Word(0xC0060000u).Int(hello), "push.s    \"hello\"\n"},
        {Code().Word(0xC0070000u).Int(watch), "push.ds    \"watch me\"\n"},
        {Code().Word(0xC0060000u).Int(12345), "push.s    12345\n"},
        {Code().Word(0xC0010000u).Float(2.5f), "push.f    2.500000\n"},
        {Code().Word(0xC00F002Au), "push.e    42\n"},
        {Code().Word(0xC0090000u), "push.u    \n"},
        {Code().Word(0x4585FFFFu).Int(static_cast<int32_t>(0xA0000000u | 100004u)), "pop.v.~   $score$\n"},
        {Code().Word(0x455F0104u), "pop.e.v   260\n"},
        {Code().Word(0x07520000u), "conv.i.v  \n"},
        {Code().Word(0x15000300u), "set.d.d   \n"},
        {Code().Word(0x86050001u), "dup.v     \n"},
        {Code().Word(0x9C050000u), "ret.v     \n"},
        {Code().Word(0x9D020000u), "exit.i    \n"},
        {Code().Word(0x9E050000u), "popz.v    \n"},
        {Code().Word(0x80050000u), "pushv.v   \n"},
        {Code().Word(0x05550000u), "popv.v.v  \n"},
        {Code().Word(0x0C0A0000u), "add.d   \n"},  // type 1 = 10 has no suffix
        // Break sub-operations by name; others are "break".
        {Code().Word(0xFF0FFFFFu), "chkindex  -1\n"},
        {Code().Word(0xFF0FFFFEu), "pushaf    -2\n"},
        {Code().Word(0xFF0FFFF9u), "setstatic -7\n"},
        {Code().Word(0xFF0F0000u), "break     0\n"},
        {Code().Word(0xFF020005u).Int(9), "break     9\n"},
        // Opcodes no instruction uses.
        {Code().Word(0x00000000u), "unknown.d.d\n"},
        {Code().Word(0x81020000u), "unknown.i \n"},
        {Code().Word(0xA0000001u), "unknown   0x00000004\n"},
    };
    for (const auto& c : cases) {
        int32_t next = 0;
        const std::string line = Line(c.code, 0, &next);
        EXPECT_EQ(Listing_Body(line), c.body) << line;
        // Each case holds exactly one instruction, so the answer must equal the buffer's size.
        // This catches an operand that is printed correctly but skipped by the wrong length, which
        // would throw off every line after it in a real listing.
        EXPECT_EQ(next, static_cast<int32_t>(c.code.bytes.size())) << line;
    }
}

TEST_F(ListingTest, BranchTargetsAreByteOffsets)
{
    Code code;
    // Two one-word pushes fill offsets 0 and 4, so that the first branch stands at 8 and can go
    // backwards without leaving the code.
    code.Word(0x840F0001u).Word(0x840F0002u);
    code.Word(VM_MakeBranchWord(OP_B, -1));   // at 8: 4 bytes before itself
    code.Word(VM_MakeBranchWord(OP_BT, 0));   // at 12: itself
    code.Word(VM_MakeBranchWord(OP_BF, 3));   // at 16: 28
    // At 20: 20 - 4 * 4 = 4.
    code.Word(VM_MakeBranchWord(OP_POPENV, -4));
    EXPECT_EQ(Listing_Body(Line(code, 8)), "b         0x00000004\n");
    EXPECT_EQ(Listing_Body(Line(code, 12)), "bt        0x0000000c\n");
    EXPECT_EQ(Listing_Body(Line(code, 16)), "bf        0x0000001c\n");
    EXPECT_EQ(Listing_Body(Line(code, 20)), "popenv    0x00000004\n");

    Code first;
    // 0 - 4 gives -4, which as an unsigned 32-bit number is 0xfffffffc.
    first.Word(VM_MakeBranchWord(OP_B, -1));  // before the code: printed as 32-bit hex
    EXPECT_EQ(Listing_Body(Line(first, 0)), "b         0xfffffffc\n");
}

TEST_F(ListingTest, VariableLookupGetsTheAccessKindAndId)
{
    // The lookup lambda captures nothing, so it can report what it was given only through
    // variables of static storage.
    static int32_t seenKind, seenId;
    static const char* seenCode;
    VM_SetListingNames({[](const char* codeName, int32_t kind, int32_t id) -> const char* {
                            seenCode = codeName;
                            seenKind = kind;
                            seenId = id;
                            return "v";
                        },
                        nullptr, nullptr, nullptr});
    // Operand bit 30 adds 100000 to the word's signed low 16 bits; bits 27-31 are no part of the id.
    Code code;
    // The low 16 bits are 5 and the operand has bit 30 set, so the kind is 5 + 100000 = 100005.
    // All of bits 27 to 31 are set here to show that they are masked off and leave the id 100123.
    code.Word(0xC0050005u).Int(static_cast<int32_t>(0xF8000000u | 100123u));
    EXPECT_EQ(Listing_Body(Line(code, 0)), "push.v    $v$\n");
    EXPECT_EQ(seenKind, 100005);
    EXPECT_EQ(seenId, 100123);
    // Line passes no code name, and the lookup sees that null unchanged.
    EXPECT_EQ(seenCode, nullptr);

    code.bytes.clear();
    // 0xFFF4 is -12 as a signed 16-bit number. Bit 30 is clear in this operand, so nothing is
    // added to it.
    code.Word(0xC005FFF4u).Int(static_cast<int32_t>(0xA0000000u | 7u));
    RecordingConsole console;
    VM_DisassembleCode("qvl_Script_demo", code.bytes.data(), static_cast<int32_t>(code.bytes.size()), &console);
    EXPECT_EQ(seenKind, -12);
    EXPECT_EQ(seenId, 7);
    EXPECT_STREQ(seenCode, "qvl_Script_demo");
}

TEST_F(ListingTest, DefaultsListWithoutTheNeighbourTables)
{
    // The function table and the string tables are not there yet; variable names come from
    // the variable-id module, which knows no name here.
    Code_Variable_Free();
    Code code;
    code.Word(0xD9020001u).Int(3);
    code.Word(0xC0060000u).Int(4);
    code.Word(0xC0070000u).Int(5);
    code.Word(0xC005FFFFu).Int(static_cast<int32_t>(0xA0000000u | 100000u));
    int32_t next = 0;
    EXPECT_EQ(Listing_Body(Line(code, 0, &next)), "call.i    3\n");
    // The offset is copied into Line before next is overwritten, so passing next twice walks the
    // code from one instruction to the following: 0, 8, 16, 24.
    EXPECT_EQ(Listing_Body(Line(code, next, &next)), "push.s    4\n");
    EXPECT_EQ(Listing_Body(Line(code, next, &next)), "push.ds    5\n");
    EXPECT_EQ(Listing_Body(Line(code, next, &next)), "push.v    $<unknown variable>$\n");
}

TEST_F(ListingTest, DefaultVariableNamesComeFromTheVariableIds)
{
    // The variable ids are shared by the whole process, so the test empties them before setting up
    // its own and again at the end.
    Code_Variable_Free();
    Code_Variable_SetBytecodeVersion(17);
    Code_Variable_Init(0, 8);
    const int32_t id = Code_Variable_Define("score", VARKIND_SELF, 3);
    // The third argument, 3, comes back as 100003. The next id, 100004, is left undefined and
    // serves below as the unknown one.
    ASSERT_EQ(id, 100003);
    Code code;
    code.Word(0xC005FFFFu).Int(static_cast<int32_t>(0xA0000000u | static_cast<uint32_t>(id)));
    code.Word(0xC005FFFFu).Int(static_cast<int32_t>(0xA0000000u | 100004u));
    int32_t next = 0;
    EXPECT_EQ(Listing_Body(Line(code, 0, &next)), "push.v    $score$\n");
    EXPECT_EQ(Listing_Body(Line(code, next, &next)), "push.v    $<unknown variable>$\n");
    Code_Variable_Free();
}

TEST_F(ListingTest, ConsoleGetsThePlainText)
{
    AsmNames names;
    // The string looks like a printf format. It must reach the console unchanged: if the finished
    // line were used as a format, %d and %s would read arguments that do not exist.
    const int32_t index = names.String("100%d %s");
    ListingNamesScope scope(names);
    Code code;
    code.Word(0xC0060000u).Int(index);
    code.Word(0x9D0F0000u);
    RecordingConsole console;
    VM_DisassembleCode("x", code.bytes.data(), static_cast<int32_t>(code.bytes.size()), &console);
    EXPECT_EQ(console.text, Prefix(code, 0) + "000006c000000000" + std::string(9, ' ') + "push.s    \"100%d %s\"\n" +
                                Prefix(code, 8) + "00000f9d" + std::string(17, ' ') + "exit.e    \n");
}

TEST_F(ListingTest, LongOperandTextIsCutAtTheScratchSize)
{
    AsmNames names;
    const int32_t index = names.String(std::string(6000, 'x'));
    ListingNamesScope scope(names);
    Code code;
    code.Word(0xC0060000u).Int(index);
    const std::string body = Listing_Body(Line(code, 0));
    // The quoted text is one formatted piece of at most 4095 bytes.
    EXPECT_EQ(body.size(), 10 + 4095 + 1u);
    // The opening quote counts towards the 4095 bytes, which leaves 4094 for the text after it.
    // The other 11 bytes of the body are the 10-column mnemonic field and the newline, which is
    // still written after the cut.
    EXPECT_EQ(body.substr(0, 11), "push.s    \"");
}

TEST_F(ListingTest, TruncatedCodeListsWhatThereIsAndStops)
{
    // The sanitizer build checks that nothing past the block is read.
    Code whole;
    // The first instruction takes bytes 0 to 3, the second has its word at 4 and its double at 8
    // to 15. Lengths from 8 to 12 therefore cut the operand, while 6 and 3 cut an instruction
    // word.
    whole.Word(0x840F0001u).Word(0xC0000000u).Real(2.0);
    const std::vector<uint8_t>& all = whole.bytes;

    struct Case {
        size_t length;
        std::vector<std::string> bodies;
    };
    const Case cases[] = {
        {16, {"push.i.e  1\n", "push.d    2.000000\n"}},
        {12, {"push.i.e  1\n", "push.d    <truncated operand>\n"}},
        {9, {"push.i.e  1\n", "push.d    <truncated operand>\n"}},
        {8, {"push.i.e  1\n", "push.d    <truncated operand>\n"}},
        {6, {"push.i.e  1\n", "<truncated instruction>\n"}},
        {4, {"push.i.e  1\n"}},
        {3, {"<truncated instruction>\n"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each cut gets a block of its own size. Passing a shorter length with the full buffer
        // would hide an overrun, since the remaining bytes would still be there to read.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.length > 0 ? c.length : 1]);
        std::memcpy(block.get(), all.data(), c.length);
        RecordingConsole console;
        VM_DisassembleCode("cut", block.get(), static_cast<int32_t>(c.length), &console);
        std::vector<std::string> bodies;
        size_t start = 0;
        while (start < console.text.size()) {
            const size_t end = console.text.find('\n', start);
            // The piece runs up to and including the newline, because the expected bodies end with
            // one.
            bodies.push_back(Listing_Body(console.text.substr(start, end + 1 - start)));
            start = end + 1;
        }
        EXPECT_EQ(bodies, c.bodies);
    }

    // The bytes that are there are shown; the answer is the length, so a walk ends.
    std::unique_ptr<uint8_t[]> block(new uint8_t[10]);
    std::memcpy(block.get(), all.data(), 10);
    TextBuffer line;
    // The instruction at 4 would end at 16, but the answer is held to the length, 10. The block
    // has the word and two operand bytes, which is why six bytes appear in the hex column checked
    // next.
    EXPECT_EQ(VM_DisassembleInstruction(&line, block.get(), 10, 4, nullptr), 10);
    EXPECT_NE(std::string(line.c_str()).find(" : 000000c00000 "), std::string::npos) << line.c_str();
    // Offsets outside the code list nothing.
    EXPECT_EQ(VM_DisassembleInstruction(&line, block.get(), 10, 10, nullptr), 10);
    // A negative offset and null code give the length too, just like an offset at the end, so a
    // loop that runs while the offset is below the length stops.
    EXPECT_EQ(VM_DisassembleInstruction(&line, block.get(), 10, -4, nullptr), 10);
    EXPECT_EQ(VM_DisassembleInstruction(&line, nullptr, 10, 0, nullptr), 10);
}

TEST_F(ListingTest, DamagedBranchesAndOperandsAreOnlyPrinted)
{
    // Targets outside the code and unknown opcodes with operands are listed, never followed.
    Code code;
    // The largest forward distance is 0x3FFFFF words, so from offset 0 the target is 0x00fffffc.
    // The largest backward distance is 0x400000 words: from offset 4 that is 4 - 0x1000000,
    // printed as 0xff000004.
    code.Word(VM_MakeBranchWord(OP_B, VM_BRANCH_OFFSET_MAX));
    code.Word(VM_MakeBranchWord(OP_BF, VM_BRANCH_OFFSET_MIN));
    code.Word(0xC4020000u).Int(-5);  // unknown one-type opcode with bit 30: an int operand
    // The type digits are 6 and 3, which gives the suffix .s.l. The first type decides how the
    // operand is read, here as a string index, and with no string under 123 the number itself is
    // listed.
    code.Word(0x40360000u).Int(123);  // unknown two-type opcode: string operand, no such entry
    RecordingConsole console;
    VM_DisassembleCode("damaged", code.bytes.data(), static_cast<int32_t>(code.bytes.size()), &console);
    EXPECT_EQ(Listing_Normalise(Bytecode_List(code.bytes)),
              "b 0x00fffffc\nbf 0xff000004\nunknown.i -5\nunknown.s.l 123\n");
}
