/*
 * Checks the bytecode assembler against the listing code in both directions: text is assembled to
 * bytes, bytes are listed as text, and the results are compared as normalised text or word for
 * word. Names holds the symbols both directions resolve, so an id written into an operand can be
 * turned back into its name. EveryInstruction builds raw instruction bytes without the assembler,
 * so the round trip does not depend on it for its input. The remaining tests pin down exact words,
 * operand values, label offsets, error messages and the nesting of the listing's name lookups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "vm/Instruction.h"
#include "vm/Listing.h"

namespace {

// Reads the code as 32-bit words in host byte order, so on a little-endian machine the bytes 1 2 3
// 4 become 0x04030201. The division drops one to three trailing bytes, so code of an odd length is
// compared by its whole words only.
std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Symbol table with an entry for each kind of name the generated operands need. The members keep
// the ids handed back on registration, so tests can build expected operands from them.
struct Names : AsmNames {
    int32_t score, counter, roomSpeed, hello, watch, print;
    Names()
    {
        score = Variable("score");
        counter = Local("counter");
        // The id 5 here and the 3 for show_debug_message are spelled out in expected words further
        // down, as in 0xA0000005 and the call operand 3. Changing either number breaks those
        // cases.
        roomSpeed = BuiltinVariable("room_speed", 5);
        hello = String("hello");
        watch = DebugString("watch");
        print = Function("show_debug_message", 3);
    }
};

// The operand an instruction of type 1 = t carries in the generated round trip.
void AppendOperand(std::vector<uint8_t>& out, uint8_t op, uint32_t t, const Names& n)
{
    // Appends a value's bytes as they lie in memory, so operands get the host's byte order, like
    // the instruction words placed with memcpy.
    auto raw = [&](const void* p, size_t size) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + size);
    };
    // The values make damage visible: 1.5 and 0.25 are exact in binary and short in decimal, and 1
    // << 40 does not fit in 32 bits, so a long cut to one word would come back different. A call's
    // int operand has to be a function id, hence n.print there and a plain 7 elsewhere.
    switch (t) {
    case VMT_DOUBLE: { const double v = 1.5; raw(&v, 8); break; }
    case VMT_FLOAT: { const float v = 0.25f; raw(&v, 4); break; }
    case VMT_INT: { const int32_t v = op == OP_CALL ? n.print : 7; raw(&v, 4); break; }
    case VMT_LONG: { const int64_t v = int64_t{1} << 40; raw(&v, 8); break; }
    case VMT_BOOL: { const int32_t v = 1; raw(&v, 4); break; }
    case VMT_VARIABLE: {
        // The variable has to suit the opcode. DefaultTargetOf picks the target that goes with it
        // in the instruction word, so a new push opcode may need a case in both places.
        const int32_t id = op == OP_PUSHL ? n.counter : op == OP_PUSHB ? n.roomSpeed : n.score;
        const uint32_t v = VARREF_NO_INDEX | VARREF_TARGET_IN_WORD | static_cast<uint32_t>(id);
        raw(&v, 4);
        break;
    }
    case VMT_STRING: { const int32_t v = n.hello; raw(&v, 4); break; }
    case VMT_DEBUGSTRING: { const int32_t v = n.watch; raw(&v, 4); break; }
    // Other types add nothing. An immediate already sits in the low 16 bits of the instruction
    // word, and extra bytes here would be taken for the next instruction.
    default: break;
    }
}

// Picks the target a variable instruction gets when its text names none. Targets are small
// negative numbers: the words expected below show self as 0xFFFF, which is -1, and the local
// target of push.l as 0xFFF9, which is -7.
int32_t DefaultTargetOf(uint8_t op)
{
    return op == OP_PUSHL ? TARGET_LOCAL : op == OP_PUSHG ? TARGET_GLOBAL : op == OP_PUSHB ? TARGET_BUILTIN : TARGET_SELF;
}

// One instruction with its operand, and whether the round trip must return the exact bytes or just
// the same text.
struct Generated {
    std::vector<uint8_t> bytes;
    bool sameBytes;  // the listing shows every bit the word has
};

// Every opcode with every type 1 (and type 2 where the listing names it), the other fields at
// the values the assembler writes when the text does not name them.
std::vector<Generated> EveryInstruction(const Names& n)
{
    std::vector<Generated> all;
    for (int opValue = 0; opValue < 256; ++opValue) {
        const uint8_t op = static_cast<uint8_t>(opValue);
        const bool known = std::string(VM_OpcodeName(op, 0)) != "unknown" || op == OP_BREAK;
        // How many type fields the listing writes out as suffixes. It decides which fields are
        // varied below: a two-type opcode gets 256 combinations, a one-type opcode 16.
        const int suffixes = (op & OPCLASS_MASK) == OPCLASS_TWO_TYPES ? 2 : (op & OPCLASS_MASK) == OPCLASS_ONE_TYPE ? 1 : 0;
        const bool operand = (op & OPBIT_OPERAND) != 0;
        // The operand bit is looked at first, so an opcode with both bits set is generated as an
        // operand instruction and not as a branch.
        const bool branch = !operand && (op & OPBIT_BRANCH) != 0;
        if (op == OP_BREAK) {
            // The low 16 bits of a break hold a signed sub-operation. The range takes in named
            // ones, such as -1 for chkindex and -5 for setowner, as well as zero and positive
            // numbers.
            for (int32_t sub = -8; sub <= 2; ++sub)
                all.push_back({[&] {
                                   std::vector<uint8_t> b(4);
                                   const uint32_t w = VM_MakeWord(op, VMT_IMMEDIATE, 0, static_cast<uint32_t>(sub));
                                   std::memcpy(b.data(), &w, 4);
                                   return b;
                               }(),
                               true});
            continue;
        }
        if (branch) {
            // Distances in words: one back, none, and two ahead. The negative one checks that the
            // sign survives the 23-bit field, where -1 is stored as 0x7FFFFF.
            for (int32_t words : {-1, 0, 2}) {
                std::vector<uint8_t> b(4);
                const uint32_t w = VM_MakeBranchWord(op, words);
                std::memcpy(b.data(), &w, 4);
                all.push_back({b, known});
            }
            continue;
        }
        for (uint32_t t1 = 0; t1 < 16; ++t1) {
            for (uint32_t t2 = 0; t2 < (suffixes == 2 ? 16u : 1u); ++t2) {
                // Unknown one-type opcodes without operand: the text cannot tell type 2.
                if (suffixes == 0 && (t1 != 0 && !operand)) continue;
                uint32_t low16 = 0;
                if (op == OP_PUSHI) low16 = 5;
                if (operand && t1 == VMT_IMMEDIATE) low16 = 3;
                // The mask keeps a negative target inside its 16 bits: -1 becomes 0xFFFF instead
                // of spilling sign bits into the type and opcode fields.
                if (operand && t1 == VMT_VARIABLE) low16 = static_cast<uint32_t>(DefaultTargetOf(op)) & 0xFFFF;
                Generated g;
                // Type 1 is set when it is listed as a suffix or decides which operand follows.
                // Otherwise the field stays 0, because the text could not carry it.
                const uint32_t w = VM_MakeWord(op, suffixes >= 1 ? t1 : operand ? t1 : 0, suffixes == 2 ? t2 : 0, low16);
                g.bytes.resize(4);
                std::memcpy(g.bytes.data(), &w, 4);
                if (operand) AppendOperand(g.bytes, op, t1, n);
                // Types 11-14 list like 10; a missing first of two suffixes reads as a missing
                // second one; push.i without suffix reads as push of an int32.
                const bool noSuffixType = (t1 >= 11 && t1 <= 14) || (suffixes == 2 && t2 >= 11 && t2 <= 14) ||
                                          (suffixes == 2 && t1 == VMT_NONE && t2 != VMT_NONE) ||
                                          (op == OP_PUSHI && t1 >= 10 && t1 <= 14);
                // call with a type that carries no operand reads as the call without operand.
                const bool callWithoutOperand = op == OP_CALL && VM_DataTypeSize(t1) == 0 && t1 != VMT_IMMEDIATE;
                // Equal bytes are demanded only where the text is unambiguous. Type 1 = 10 with
                // type 2 = 2, for example, prints a single suffix, which the assembler reads as
                // type 1 = 2 and type 2 = 10: same text, different word.
                g.sameBytes = known && !noSuffixType && !callWithoutOperand;
                all.push_back(g);
            }
        }
    }
    return all;
}

}  // namespace

// Lists each generated instruction, assembles that text, lists the result and compares the two
// listings. Text is the main measure because different bytes can print alike; the byte comparison
// is added where sameBytes allows it.
TEST(Assembler, ListingOfEveryInstructionAssemblesBackToTheSameText)
{
    Names names;
    const std::vector<Generated> all = EveryInstruction(names);
    // Without this a generator that returned little or nothing would let the loop pass having
    // tested almost nothing.
    EXPECT_GT(all.size(), 4000u);
    for (const Generated& g : all) {
        const std::string listing = Bytecode_List(g.bytes, &names);
        SCOPED_TRACE(listing);
        // Assembling can add names, since unknown variables get ids as they appear. A fresh copy
        // keeps one instruction's additions out of the listings that follow.
        AsmNames reuse = names;  // the same names, as a test would hold them
        const AsmCode code = Bytecode_Assemble(listing, reuse);
        ASSERT_TRUE(code.ok()) << code.errors;
        EXPECT_EQ(Listing_Normalise(Bytecode_List(code.bytes, &reuse)), Listing_Normalise(listing));
        if (g.sameBytes) {
            EXPECT_EQ(code.bytes, g.bytes);
        }
    }
}

TEST(Assembler, PastedListingWithPrefixesAssembles)
{
    Names names;
    const std::string source =
        "start:\n"
        "  push.v $score$\n"
        "  push.i.e 10\n"
        "  set.v.i lt\n"
        "  bf done\n"
        "  push.s \"hello\"\n"
        "  call.i show_debug_message argc=1\n"
        "  popz.v\n"
        "  b start\n"
        "done:\n"
        "  exit.i\n";
    const std::vector<uint8_t> bytes = Asm(source, names);
    // The last argument turns the line prefixes on. The assembler has to skip them, and its result
    // is then compared with the plain listing of the first bytes.
    const std::string listing = Bytecode_List(bytes, &names, true);
    AsmNames again = names;
    const AsmCode code = Bytecode_Assemble(listing, again);
    ASSERT_TRUE(code.ok()) << code.errors;
    EXPECT_EQ(Listing_Normalise(Bytecode_List(code.bytes, &again)), Listing_Normalise(Bytecode_List(bytes, &names)));
    // Two listings could agree and both be wrong, so the text is also checked against a fixed
    // string. The label done lies at 0x2c: push.v, push.s and call.i take 8 bytes each and the
    // five other instructions before it 4 each, 44 in all.
    EXPECT_EQ(Listing_Normalise(Bytecode_List(bytes, &names)),
              "push.v $score$\npush.i.e 10\nset.v.i\nbf 0x0000002c\npush.s \"hello\"\n"
              "call.i show_debug_message\npopz.v\nb 0x00000000\nexit.i\n");
}

TEST(Assembler, FieldsTheListingDoesNotShow)
{
    Names names;
    const uint32_t score = static_cast<uint32_t>(names.score);
    // The opcode is the top byte, then come four bits of type 2, four of type 1, and 16 bits whose
    // use depends on the instruction. conv.v.d mode=2 is 0x07, type 2 = 0, type 1 = 5 and a 2 in
    // bits 8 to 11, giving 0x07050200. dup.i swap e=1 d=2 ends in 0x9001: 0x8000 for swap, 2
    // shifted left by 11 for d, and 1 for e.
    const struct {
        const char* text;
        // Variable instructions have a second word with flags above the id. The plain form has
        // 0xA0000000; index drops 0x80000000, stack drops 0x20000000 and write adds 0x10000000. A
        // target near 100000 is stored less 100000 with 0x40000000 set, so 100005 leaves 5 in the
        // first word and 99999 leaves -1, or 0xFFFF.
        std::vector<uint32_t> words;
    } cases[] = {
        {"add.v.v mode=1", {0x0C550100u}},
        {"set.d.d eq", {0x15000300u}},
        {"set.v.v js_sne", {0x15550F00u}},
        {"set.i.i in", {0x15220B00u}},
        {"shr.i.i unsigned", {0x14228000u}},
        {"conv.v.d mode=2", {0x07050200u}},
        {"call.i show_debug_message argc=2", {0xD9020002u, 3}},
        {"call.i 100007 argc=1", {0xD9020001u, 100007}},
        {"call.v argc=3", {0x99050003u}},
        {"dup.v 1", {0x86050001u}},
        {"dup.i swap e=1 d=2", {0x86029001u}},
        {"push.i.e 0xFFFF", {0x840FFFFFu}},
        {"push.i.e -32768", {0x840F8000u}},
        {"pop.e.v 0x0104", {0x455F0104u}},
        // Variable references: target, stack, index, write, id.
        {"push.v $score$", {0xC005FFFFu, 0xA0000000u | score}},
        {"push.v $score$ other", {0xC005FFFEu, 0xA0000000u | score}},
        {"push.v $score$ target=12", {0xC005000Cu, 0xA0000000u | score}},
        {"push.v $score$ target=100005", {0xC0050005u, 0xE0000000u | score}},
        {"push.v $score$ target=99999", {0xC005FFFFu, 0xE0000000u | score}},
        {"push.v $score$ stack", {0xC0050000u, 0x80000000u | score}},
        {"push.v $score$ index", {0xC005FFFFu, 0x20000000u | score}},
        {"push.v $score$ write", {0xC005FFFFu, 0xB0000000u | score}},
        {"push.v $score$ index write element", {0xC005FFF6u, 0x30000000u | score}},
        {"push.v $unknown$ id=42", {0xC0050000u, 0x80000000u | 42u}},
        {"push.v 0x12345678", {0xC005FFFFu, 0x12345678u}},
        {"pop.v.i $score$ write", {0x4525FFFFu, 0xB0000000u | score}},
        {"pop.v.~ $score$ global", {0x4585FFFBu, 0xA0000000u | score}},
        {"push.l.v $counter$", {0xC105FFF9u, 0xA0000000u | static_cast<uint32_t>(names.counter)}},
        {"push.v $counter$ scope", {0xC005FFF4u, 0xA0000000u | static_cast<uint32_t>(names.counter)}},
        {"push.g.v $score$", {0xC205FFFBu, 0xA0000000u | score}},
        {"push.b.v $room_speed$", {0xC305FFFAu, 0xA0000005u}},
        {"push.v $room_speed$ builtin", {0xC005FFFAu, 0xA0000005u}},
        // With-blocks and breaks.
        {"pushenv end struct\nend: popenv end drop", {0xBA800001u, 0xBBF00000u}},
        {"x: popenv drop", {0xBBF00000u}},
        {"popenv 0x00000000", {0xBB000000u}},
        {"chkindex", {0xFF0FFFFFu}},
        {"setowner -5", {0xFF0FFFFBu}},
        {"break", {0xFF0F0000u}},
        {"break 12", {0xFF0F000Cu}},
        {"pushac t1=2 7", {0xFF02FFFCu, 7}},
        // Raw pieces and overrides.
        {".word 0xdeadbeef\n.word -1", {0xDEADBEEFu, 0xFFFFFFFFu}},
        {".byte 1 2 3 4", {0x04030201u}},
        {"add.i.i imm=0x1234", {0x0C221234u}},
        {"unknown.i.i op=0x16", {0x16220000u}},
        {"push.i.e 1 t1=2", {0x84020001u}},
        // Empty suffixes: types 10-14 list as nothing and assemble as 10.
        {"push.b", {0xC30A0000u}},
        {"push.l", {0xC10A0000u}},
        {"push", {0xC00A0000u}},
        {"add.d", {0x0CA00000u}},  // the missing suffix is the last one
    };
    // Branch distances count from the branch itself. In the with-block case pushenv at offset 0
    // reaches end at 4 with distance 1, plus bit 23 for struct, while popenv end targets its own
    // offset and so has distance 0 under the drop bits.
    for (const auto& c : cases) {
        AsmNames local = names;
        const AsmCode code = Bytecode_Assemble(c.text, local);
        ASSERT_TRUE(code.ok()) << c.text << "\n" << code.errors;
        EXPECT_EQ(WordsOf(code.bytes), c.words) << c.text;
    }
}

TEST(Assembler, OperandsOfEveryType)
{
    Names names;
    const std::vector<uint8_t> bytes = Asm(
        "push.d -0.125\n"
        "push.f 3.5\n"
        "push.i -2147483648\n"
        "push.l -9223372036854775808\n"
        "push.b false\n"
        "push.b 2\n"
        "push.s \"say \"hi\" ; not a comment\"   ; a comment\n"
        "push.s \"hello\"\n"
        "push.ds \"watch\"\n"
        "push.s 9\n"
        "push.e -3\n",
        names);
    double d;
    float f;
    int32_t i;
    int64_t l;
    // Offset of the current operand, starting just past the first instruction word. Each step adds
    // the operand's size and 4 for the next word: 12 after a double or long, 8 after a four-byte
    // operand. Adding or removing a source line shifts all later steps.
    size_t at = 4;
    // An 8-byte value can start at an offset that is only a multiple of 4, so operands are copied
    // out rather than read through a cast pointer.
    std::memcpy(&d, &bytes[at], 8);
    EXPECT_EQ(d, -0.125);
    at += 12;
    std::memcpy(&f, &bytes[at], 4);
    EXPECT_EQ(f, 3.5f);
    at += 8;
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, INT32_MIN);
    at += 8;
    std::memcpy(&l, &bytes[at], 8);
    EXPECT_EQ(l, INT64_MIN);
    at += 12;
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, 0);
    at += 8;
    // The number is stored as written and not reduced to 0 or 1. The listing prints false for it
    // too, so only the bytes show the difference.
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, 2);
    at += 8;
    // A literal runs to the line's last quote; the same text gets the same index.
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(names.Strings().at(static_cast<size_t>(i)), "say \"hi\" ; not a comment");
    at += 8;
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, names.hello);
    at += 8;
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, names.watch);
    at += 8;
    std::memcpy(&i, &bytes[at], 4);
    EXPECT_EQ(i, 9);
    at += 4;
    // The step before this was 4 and not 8, because push.e has no operand word and the offset must
    // stand on the instruction itself. Its -3 is the 0xFFFD in the low half.
    EXPECT_EQ(WordsOf({bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()}),
              std::vector<uint32_t>{0xC00FFFFDu});
    EXPECT_EQ(Listing_Normalise(Bytecode_List(bytes, &names)),
              "push.d -0.125000\npush.f 3.500000\npush.i -2147483648\npush.l -9223372036854775808\n"
              "push.b false\npush.b false\npush.s \"say \"hi\" ; not a comment\"\npush.s \"hello\"\n"
              "push.ds \"watch\"\npush.s 9\npush.e -3\n");
}

TEST(Assembler, LabelsAndComments)
{
    AsmNames names;
    const AsmCode code = Bytecode_Assemble(
        "; a loop that counts down\n"
        "top:  push.i.e 1   // one\n"
        "      bt out\n"
        "      b top        ; back\n"
        "mid: out:\n"
        "      exit.i\n"
        "tail:\n",
        names);
    ASSERT_TRUE(code.ok()) << code.errors;
    // All instructions here are 4 bytes long. A label without an instruction takes the offset of
    // the next one, so mid and out share 12, and tail at the end of the text marks the end of the
    // code.
    EXPECT_EQ(code.labels.at("top"), 0);
    EXPECT_EQ(code.labels.at("out"), 12);
    EXPECT_EQ(code.labels.at("mid"), 12);
    EXPECT_EQ(code.labels.at("tail"), 16);
    // bt at offset 4 reaches 12 with distance 2; b at 8 goes back to 0 with -2, stored in 23 bits
    // as 0x7FFFFE.
    EXPECT_EQ(WordsOf(code.bytes), (std::vector<uint32_t>{0x840F0001u, 0xB7000002u, 0xB67FFFFEu, 0x9D020000u}));
    // Variables get ids as they appear; asking again gives the same one.
    const AsmCode vars = Bytecode_Assemble("push.v $a$\npush.v $b$\npop.v.v $a$", names);
    ASSERT_TRUE(vars.ok()) << vars.errors;
    EXPECT_EQ(names.FindVariable("a"), 100000);
    EXPECT_EQ(names.FindVariable("b"), 100001);
    // Each of the three instructions takes two words, so index 5 is the operand of the pop.
    EXPECT_EQ(WordsOf(vars.bytes)[5], 0xA0000000u | 100000u);
}

TEST(Assembler, BadInputIsReportedWithLineNumbers)
{
    const struct {
        const char* text;
        const char* errors;
    } cases[] = {
        {"pusj.i 5", "line 1: unknown mnemonic 'pusj.i'\n"},
        {"push.q 5", "line 1: unknown type suffix '.q' in 'push.q'\n"},
        {"add.i.d.v", "line 1: too many type suffixes in 'add.i.d.v'\n"},
        {"push.d abc", "line 1: push.d expects a real, found 'abc'\n"},
        {"push.d", "line 1: push.d needs an operand\n"},
        {"push.i.e 70000", "line 1: push.i.e operand 70000 is out of range\n"},
        {"push.i.e", "line 1: push.i.e needs an operand\n"},
        {"add.i.i 5", "line 1: unexpected '5'\n"},
        {"\n\nb nowhere", "line 3: undefined label 'nowhere'\n"},
        {"x:\nexit.i\nx: exit.i", "line 3: label 'x' defined twice (first on line 1)\n"},
        {"call.i nosuch", "line 1: unknown built-in function 'nosuch' (register it with AsmNames::Function)\n"},
        {"push.s \"abc", "line 1: unterminated string literal\n"},
        {"add.i.d swap", "line 1: swap, e= and d= belong to dup\n"},
        {"add.i.d argc=1", "line 1: argc= belongs to call\n"},
        {"add.i.d index", "line 1: target, stack, index, write and id= belong to variable operands\n"},
        {"push.e 1\nb 6", "line 2: branch target 6 is not a whole number of words from offset 4\n"},
        {"b 0x7fffffff0", "line 1: branch target 34359738352 is out of the 23-bit range\n"},
        {"push.v $x$ target=200000",
         "line 1: target 200000 does not fit the word (-32768..32767, or 100000 plus that)\n"},
        {"push.i.e 5 mode=16", "line 1: mode=16 is out of range 0..15\n"},
        {"push.i.e 5 mode=x", "line 1: 'mode=' needs a number, found 'x'\n"},
        {"chkindex -2", "line 1: chkindex is sub-operation -1, not -2\n"},
        {".word", "line 1: .word needs a value\n"},
        {".byte 256", "line 1: .byte expects 8-bit values, found '256'\n"},
        {"[0000] 0 : 00", "line 1: malformed listing prefix\n"},
        {"[00001000] 00000000 : 0500 <truncated instruction>",
         "line 1: the listing shows <truncated...: the code it came from was cut off\n"},
        {"push.v $$", "line 1: push.v expects a variable ($name$) or a raw operand, found '$$'\n"},
        {"5", "line 1: expected a mnemonic, found '5'\n"},
        // Every fault is reported, each with its own line.
        {"add.i.i\nfoo\nadd.i.i\npush.d x", "line 2: unknown mnemonic 'foo'\nline 4: push.d expects a real, found 'x'\n"},
    };
    for (const auto& c : cases) {
        AsmNames names;
        const AsmCode code = Bytecode_Assemble(c.text, names);
        EXPECT_EQ(code.errors, c.errors) << c.text;
        EXPECT_FALSE(code.ok());
    }
}

// Both tables name function 3, but differently, so listing the same call shows which table is in
// use. The inner scope must hide the outer one and put it back when its block ends.
TEST(Assembler, ListingNamesScopeRestoresTheLookups)
{
    Names outer;
    AsmNames inner;
    inner.Function("other_function", 3);
    const std::vector<uint8_t> call = Asm("call.i show_debug_message", outer);
    {
        ListingNamesScope a(outer);
        {
            ListingNamesScope b(inner);
            EXPECT_EQ(Listing_Normalise(Bytecode_List(call)), "call.i other_function\n");
        }
        EXPECT_EQ(Listing_Normalise(Bytecode_List(call)), "call.i show_debug_message\n");
    }
    // With both scopes gone no name is found, and the call shows its bare index.
    EXPECT_EQ(Listing_Normalise(Bytecode_List(call)), "call.i 3\n");
}
