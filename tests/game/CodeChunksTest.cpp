// The code entries, the old-format opcode translation and the patching of function and variable
// references through their chains.
#include "game/GameDataTestSupport.h"

#include "support/BytecodeAssembler.h"
#include "vm/Code.h"
#include "vm/GameServices.h"
#include "vm/Instruction.h"

namespace {

void NoHandler(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// Registers built-ins so that the looked-up name's index is not 0.
int32_t RegisterBuiltins(const std::vector<std::string>& names)
{
    for (const std::string& name : names) Code_Function_Add(name.c_str(), NoHandler, -1);
    return Code_Function_Count();
}

class CodeChunksTest : public GameDataTest {
protected:
    // Compiled code names functions by an index the run time does not know yet.
    CodeChunksTest() { names.Function("show_debug_message", 77); }
    // The word of a code entry's bytecode in the loaded image.
    uint32_t CodeWordAt(int32_t code, uint32_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, g_CodeEntries.entries[code].bytecode + offset, 4);
        return v;
    }
    // Overwrites a word of the built image (a damaged file).
    void PutWordAt(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    AsmNames names;
};

constexpr const char* kThreeCalls =
    "push.i.e 1\n"
    "call.i show_debug_message argc=1\n"
    "popz.v\n"
    "push.i.e 2\n"
    "call.i show_debug_message argc=1\n"
    "popz.v\n"
    "push.i.e 3\n"
    "call.i show_debug_message argc=1\n"
    "popz.v\n"
    "exit.i\n";

}  // namespace

TEST_F(CodeChunksTest, AFunctionUsedAtThreePlacesIsWrittenAtEachAndTheRestIsKept)
{
    RegisterBuiltins({"a", "b", "c", "d", "e", "show_debug_message"});
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("show_debug_message", &index));
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    const std::vector<uint8_t> code = Asm(kThreeCalls, names);
    game.Code({.name = "qvl_Script_three", .bytecode = code});
    const std::vector<CodePlace> calls = game.CallsTo(names.FindFunction("show_debug_message"));
    ASSERT_EQ(calls.size(), 3u);
    game.Functions({{"show_debug_message", calls}});
    image = game.Build();
    // The last reference word holds no link: its top bits must survive the patch.
    const size_t last = BodyOf("CODE") + game.CodeBodyOffset(calls[2]) + 4;
    image[last + 3] |= 0xF8;
    ASSERT_TRUE(LoadImage());
    for (const CodePlace& p : calls) EXPECT_EQ(CodeWordAt(0, p.offset + 4) & 0x07FFFFFFu, static_cast<uint32_t>(index));
    EXPECT_EQ(CodeWordAt(0, calls[0].offset + 4), static_cast<uint32_t>(index));
    EXPECT_EQ(CodeWordAt(0, calls[2].offset + 4), 0xF8000000u | static_cast<uint32_t>(index));
    // Everything else is the assembled code.
    std::vector<uint8_t> loaded(g_CodeEntries.entries[0].bytecode, g_CodeEntries.entries[0].bytecode + code.size());
    for (const CodePlace& p : calls) std::memcpy(&loaded[p.offset + 4], &code[p.offset + 4], 4);
    EXPECT_EQ(loaded, code);
}

TEST_F(CodeChunksTest, AnUnknownFunctionEndsTheLoadWithItsError)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    game.Code({.name = "qvl_Script_three", .bytecode = Asm(kThreeCalls, names)});
    game.Functions({{"nope", game.CallsTo(names.FindFunction("show_debug_message"))}});
    image = game.Build();
    {
        GameData_SetExitHandler(RecordLoadExit);
        g_LoadExitCode = -1;
        ConsoleCapture output(OutputConsole);
        EXPECT_FALSE(LoadImage());
        EXPECT_EQ(g_LoadExitCode, 1);
        EXPECT_NE(output.Text().find("Error on load\nUnable to find function nope\n"), std::string::npos) << output.Text();
    }
    GameData_SetExitHandler(nullptr);
    // Without a handler the process ends with code 1, the error shown first.
    struct StderrConsole final : FormattingConsole {
        void Take(const char* text) override { std::fputs(text, stderr); }
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StderrConsole console;
            OutputConsole = &console;
            LoadImage();
        },
        testing::ExitedWithCode(1), "Error on load\nUnable to find function nope\n");
}

TEST_F(CodeChunksTest, VariableChainsKeepTheTopBitsAndStepBackward)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    const std::vector<uint8_t> code = Asm(
        "push.v $score$\n"
        "pop.v.v $score$\n"
        "push.v $score$\n"
        "pop.v.v $lives$\n"
        "exit.i\n",
        names);
    game.Code({.name = "qvl_Object_o_Step_0", .bytecode = code});
    std::vector<CodePlace> score = game.ReferencesTo(names.FindVariable("score"));
    ASSERT_EQ(score.size(), 3u);
    // The chain visits 16, then 8 (a link of -8: low 28 bits 0xFFFFFF8), then 0.
    std::reverse(score.begin(), score.end());
    const std::vector<CodePlace> lives = game.ReferencesTo(names.FindVariable("lives"));
    game.Variables({{"score", -1, 7, score}, {"lives", -5, 0, lives}}, {.globals = 1, .instances = 8, .locals = 0});
    ASSERT_EQ(game.CodeWord(game.CodeBodyOffset(score[0]) + 4) & 0x0FFFFFFFu, 0x0FFFFFF8u);
    ASSERT_TRUE(Load(game));
    const uint32_t scoreId = 100007;
    const uint32_t livesId = 100000;
    const uint32_t flags = 0xA0000000u;  // no index, target in the word
    // The first two places carried -8: bit 27 of the link is among the kept top bits.
    EXPECT_EQ(CodeWordAt(0, score[0].offset + 4), flags | 0x08000000u | scoreId);
    EXPECT_EQ(CodeWordAt(0, score[1].offset + 4), flags | 0x08000000u | scoreId);
    EXPECT_EQ(CodeWordAt(0, score[2].offset + 4), flags | scoreId);
    EXPECT_EQ(CodeWordAt(0, lives[0].offset + 4), flags | livesId);
    EXPECT_EQ(Code_Variable_FindId("score"), 100007);
    EXPECT_EQ(Code_Variable_Define("lives", -6, -6), 100000);  // the game-data global table
}

TEST_F(CodeChunksTest, VariableCountsAndTheArgumentsVariable)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .infoFlags = 0x8000});
    game.Code({.name = "qvl_Script_s", .bytecode = Asm("push.v $x$\npopz.v\nexit.i\n", names)});
    game.Variables({{"arguments", -6, -6, {}}, {"x", -7, 12, game.ReferencesTo(names.FindVariable("x"))}},
                   {.globals = 3, .instances = 0, .locals = 4});
    ConsoleCapture trace(VerboseConsole);
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(g_VariableCounts.globals, 3);
    EXPECT_EQ(g_VariableCounts.instances, 2);  // 0 reads 2
    EXPECT_EQ(g_VariableCounts.locals, 4);
    EXPECT_EQ(g_VariableCounts.localSlots, 13);  // one past the largest local index
    EXPECT_NE(trace.Text().find("got 3 global variables\ngot 2 instance variables\ngot 4 local variables\n"),
              std::string::npos);
    EXPECT_EQ(Code_Variable_FindId("arguments"), 100000 + 10000000);
    EXPECT_EQ(CodeWordAt(0, 4) & 0x07FFFFFFu, 100012u);
}

TEST_F(CodeChunksTest, AVariableChunkOfThirtyOneBytesDefinesNothing)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    ChunkWriter& vari = game.Add("VARI");
    vari.U32(5);
    vari.U32(5);
    vari.U32(5);
    vari.Zeros(19);
    game.alignment = 1;
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(g_VariableCounts.globals, 0);
    EXPECT_EQ(g_VariableCounts.instances, 0);
}

TEST_F(CodeChunksTest, AVariableNoTableCanHoldEndsTheLoad)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    game.Code({.name = "qvl_Script_s", .bytecode = Asm("push.v $x$\npopz.v\nexit.i\n", names)});
    game.Variables({{"x", -1, -3, game.ReferencesTo(names.FindVariable("x"))}}, {.globals = 0, .instances = 4});
    GameData_SetExitHandler(RecordLoadExit);
    ConsoleCapture output(OutputConsole);
    EXPECT_FALSE(Load(game));
    EXPECT_NE(output.Text().find("Error on load\nUnable to find variable x\n"), std::string::npos) << output.Text();
}

TEST_F(CodeChunksTest, ChainsThatLeaveTheFileFailTheLoad)
{
    for (uint32_t firstPlace : {0xFFFFFFF0u, 0u}) {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17});
        game.Code({.name = "qvl_Script_s", .bytecode = Asm("push.v $x$\npopz.v\nexit.i\n", names)});
        const std::vector<CodePlace> places = game.ReferencesTo(names.FindVariable("x"));
        ChunkWriter& vari = game.Variables({{"x", -1, 1, places}}, {.globals = 0, .instances = 4});
        if (firstPlace != 0) {
            vari.Set32(12 + 16, firstPlace);
        } else {
            vari.Set32(12 + 12, 0xFFFFFFFFu);  // four billion places
        }
        DebugConsoleCapture debug;
        EXPECT_FALSE(Load(game)) << firstPlace;
        EXPECT_NE(debug.Text().find("Chunk VARI is damaged\n"), std::string::npos) << firstPlace;
        ResetLoad();
    }
}

namespace {

// A chunk of the later generation of files ("SEQN", "TAGS", "ACRV"), or none for "".
void AddLaterChunk(GameDataBuilder& game, const std::string& tag)
{
    if (tag == "SEQN") game.Sequences({});
    if (tag == "TAGS") game.Tags({});
    if (tag == "ACRV") game.AnimCurves({});
}

// A function value of "shout" pushed (at 0), two calls of show_debug_message (at 16 and 32)
// and a call of shout (at 44).
constexpr const char* kCallsAndAValue =
    "push.i 0\n"
    "popz.i\n"
    "push.i.e 1\n"
    "call.i show_debug_message argc=1\n"
    "popz.v\n"
    "push.i.e 2\n"
    "call.i show_debug_message argc=1\n"
    "popz.v\n"
    "call.i shout argc=0\n"
    "popz.v\n"
    "exit.i\n";

// The count and first occurrence of a function record of a new-format "FUNC" body.
struct FunctionRecord {
    uint32_t count;
    uint32_t first;
};

class FunctionLayoutTest : public CodeChunksTest {
protected:
    // A game of kCallsAndAValue with the chunk of the later generation given (or none); its
    // chains are those of shout (the push, then its call) and show_debug_message.
    void Write(const std::string& laterChunk, GameDataBuilder::FunctionPlaces places = GameDataBuilder::FunctionPlaces::kAsTheToolWrites)
    {
        RegisterBuiltins({"a", "b", "shout", "show_debug_message"});
        ASSERT_TRUE(Code_Function_Find("shout", &shout));
        ASSERT_TRUE(Code_Function_Find("show_debug_message", &show));
        names.Function("shout", 78);
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 16});
        game.functionPlaces = places;
        code = Asm(kCallsAndAValue, names);
        game.Code({.name = "qvl_Script_calls", .bytecode = code});
        ASSERT_EQ(VM_Opcode(VM_ReadWord(code.data())), OP_PUSH);
        shoutPlaces = {{0, 0}, {0, 44}};
        ASSERT_EQ(game.CallsTo(names.FindFunction("shout")).size(), 1u);
        ASSERT_EQ(game.CallsTo(names.FindFunction("shout"))[0].offset, 44u);
        showPlaces = game.CallsTo(names.FindFunction("show_debug_message"));
        ASSERT_EQ(showPlaces.size(), 2u);
        game.Functions({{"shout", shoutPlaces}, {"show_debug_message", showPlaces}});
        AddLaterChunk(game, laterChunk);
        image = game.Build();
        codeStart = BodyOf("CODE");
        codeEnd = codeStart + WordAt(codeStart - 4);
        codeBody = codeStart + game.CodeBodyOffset({0, 0});
        built = image;
    }
    FunctionRecord Record(int i) const
    {
        const size_t at = BodyOf("FUNC") + 4 + 12 * static_cast<size_t>(i);
        return {WordAt(at + 4), WordAt(at + 8)};
    }
    // The file offset of a place's instruction.
    size_t At(const CodePlace& p) const { return codeBody + p.offset; }
    // True when no byte of the file outside the code chunk's body changed.
    bool OutsideCodeUnchanged() const
    {
        for (size_t i = 0; i < image.size(); ++i)
            if ((i < codeStart || i >= codeEnd) && image[i] != built[i]) return false;
        return true;
    }

    int32_t shout = -1;
    int32_t show = -1;
    std::vector<uint8_t> code;
    std::vector<CodePlace> shoutPlaces;
    std::vector<CodePlace> showPlaces;
    size_t codeStart = 0;  // the code chunk's body in the file
    size_t codeEnd = 0;
    size_t codeBody = 0;  // the bytecode
    std::vector<uint8_t> built;
};

}  // namespace

TEST_F(FunctionLayoutTest, BothLayoutsPatchEveryPlaceOfTheirChains)
{
    // Without the later chunks the occurrences point at the instructions; with one of them at
    // the reference words after them.
    for (const std::string later : {"", "SEQN", "TAGS", "ACRV"}) {
        SCOPED_TRACE(later);
        Write(later);
        if (HasFatalFailure()) return;
        const uint32_t toReference = later.empty() ? 0 : 4;
        // The file as the tool writes it: the first occurrence, and the link from there to the
        // next occurrence's instruction in the reference word.
        const FunctionRecord value = Record(0);
        EXPECT_EQ(value.count, 2u);
        EXPECT_EQ(value.first, At(shoutPlaces[0]) + toReference);
        const uint32_t firstReference = WordAt(At(shoutPlaces[0]) + 4);
        EXPECT_EQ(firstReference, 44u);
        EXPECT_EQ(Record(1).first, At(showPlaces[0]) + toReference);
        EXPECT_EQ(WordAt(At(showPlaces[0]) + 4), showPlaces[1].offset - showPlaces[0].offset);
        if (later.empty()) {
            EXPECT_EQ(WordAt(value.first), 0xC0020000u) << "the push instruction";
        }

        ASSERT_TRUE(LoadImage());
        for (const CodePlace& p : shoutPlaces) EXPECT_EQ(CodeWordAt(0, p.offset + 4), static_cast<uint32_t>(shout));
        for (const CodePlace& p : showPlaces) EXPECT_EQ(CodeWordAt(0, p.offset + 4), static_cast<uint32_t>(show));
        // Every instruction word, and everything else, is the assembled code.
        std::vector<uint8_t> loaded(g_CodeEntries.entries[0].bytecode, g_CodeEntries.entries[0].bytecode + code.size());
        for (const CodePlace& p : shoutPlaces) std::memcpy(&loaded[p.offset + 4], &code[p.offset + 4], 4);
        for (const CodePlace& p : showPlaces) std::memcpy(&loaded[p.offset + 4], &code[p.offset + 4], 4);
        EXPECT_EQ(loaded, code);
        ResetLoad();
    }
}

TEST_F(FunctionLayoutTest, ChainsOfTheOtherLayoutAreRefusedWithoutAWrite)
{
    using Places = GameDataBuilder::FunctionPlaces;
    const std::pair<std::string, Places> cases[] = {{"", Places::kAtReference}, {"SEQN", Places::kAtInstruction},
                                                    {"TAGS", Places::kAtInstruction}};
    for (const auto& [later, places] : cases) {
        SCOPED_TRACE(later);
        Write(later, places);
        if (HasFatalFailure()) return;
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(debug.Text().find("Chunk FUNC is damaged\n"), std::string::npos) << debug.Text();
        // Read the other way, the push and call words would have become other instructions.
        EXPECT_EQ(image, built);
        ResetLoad();
    }
}

TEST_F(FunctionLayoutTest, AChainThatReachesAPlaceAgainIsRefused)
{
    // The link word of an occurrence, in either layout: a link of 0 with a count of 2 reaches
    // the same word again; a link back from the second place reaches the first.
    struct Case {
        std::string later;
        size_t linkAt;   // the place whose link is changed
        int32_t link;
        uint32_t count;  // written as the chain's count (0: as built)
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"SEQN", 0, 0, 0},
        {"", 1, -16, 3},  // show_debug_message: 16 -> 32 -> back to 16
        {"ACRV", 1, -16, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later + " " + std::to_string(c.link));
        Write(c.later);
        if (HasFatalFailure()) return;
        PutWordAt(At(showPlaces[c.linkAt]) + 4, static_cast<uint32_t>(c.link));
        if (c.count != 0) PutWordAt(BodyOf("FUNC") + 4 + 12 + 4, c.count);
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(debug.Text().find("Chunk FUNC is damaged\n"), std::string::npos) << debug.Text();
        ResetLoad();
    }
}

TEST_F(FunctionLayoutTest, AChainThatLeavesTheCodeChunkIsRefusedAndNothingOutsideIsWritten)
{
    enum Damage { kFirstInFunctionChunk, kLinkPastTheCode, kLastReferenceOnTheNextChunk, kNoCodeChunk };
    for (const std::string later : {"", "SEQN"}) {
        for (Damage damage : {kFirstInFunctionChunk, kLinkPastTheCode, kLastReferenceOnTheNextChunk, kNoCodeChunk}) {
            SCOPED_TRACE(later + " " + std::to_string(damage));
            Write(later);
            if (HasFatalFailure()) return;
            const size_t showFirst = BodyOf("FUNC") + 4 + 12 + 8;
            switch (damage) {
            case kFirstInFunctionChunk: PutWordAt(showFirst, static_cast<uint32_t>(BodyOf("FUNC"))); break;
            case kLinkPastTheCode: PutWordAt(At(showPlaces[0]) + 4, static_cast<uint32_t>(codeEnd + 64 - At(showPlaces[0]))); break;
            case kLastReferenceOnTheNextChunk:
                // Links run from instruction to instruction in both layouts: the second
                // reference word is the next chunk's tag, just past the code chunk.
                PutWordAt(At(showPlaces[0]) + 4, static_cast<uint32_t>(codeEnd - 4 - At(showPlaces[0])));
                break;
            case kNoCodeChunk: std::memcpy(&image[codeStart - 8], "DAFL", 4); break;
            }
            built = image;
            DebugConsoleCapture debug;
            EXPECT_FALSE(LoadImage());
            EXPECT_NE(debug.Text().find("Chunk FUNC is damaged\n"), std::string::npos) << debug.Text();
            // Without a code chunk there is no place at all to write.
            if (damage == kNoCodeChunk) {
                EXPECT_EQ(image, built);
            } else {
                EXPECT_TRUE(OutsideCodeUnchanged());
            }
            ResetLoad();
        }
    }
}

TEST_F(CodeChunksTest, VariableChainsRunThroughTheOperandInEitherGeneration)
{
    struct Case {
        std::string later;
        bool beforeTheCode;  // the variable chunk comes first: the code chunk is found all the same
    };
    for (const auto& [later, beforeTheCode] : {Case{"", false}, Case{"SEQN", false}, Case{"", true}}) {
        SCOPED_TRACE(later + (beforeTheCode ? " before" : ""));
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 16});
        const std::vector<uint8_t> code = Asm("push.v $hp$\npop.v.v $hp$\npush.v $hp$\npopz.v\nexit.i\n", names);
        game.Code({.name = "qvl_Script_hp", .bytecode = code});
        const std::vector<CodePlace> places = game.ReferencesTo(names.FindVariable("hp"));
        ASSERT_EQ(places.size(), 3u);
        game.Variables({{"hp", -1, 3, places}}, {.globals = 0, .instances = 4, .locals = 0});
        AddLaterChunk(game, later);
        if (beforeTheCode) game.Order({"GEN8", "VARI"});
        image = game.Build();
        // The record points at the push instruction; the operand after it holds the link in its
        // low 28 bits, the flags above them.
        const size_t codeBody = BodyOf("CODE") + game.CodeBodyOffset({0, 0});
        EXPECT_EQ(WordAt(BodyOf("VARI") + 12 + 16), codeBody);
        EXPECT_EQ(WordAt(codeBody), VM_ReadWord(code.data()));
        EXPECT_EQ(WordAt(codeBody + 4), 0xA0000000u | (places[1].offset - places[0].offset));
        ASSERT_TRUE(LoadImage());
        for (const CodePlace& p : places) EXPECT_EQ(CodeWordAt(0, p.offset + 4), 0xA0000000u | 100003u);
        ResetLoad();
    }
}

TEST_F(CodeChunksTest, VariableChainsThatReachAPlaceAgainOrLeaveTheCodeChunkAreRefused)
{
    enum Damage { kLinkOfZero, kLinkBack, kFirstInVariableChunk };
    for (Damage damage : {kLinkOfZero, kLinkBack, kFirstInVariableChunk}) {
        SCOPED_TRACE(damage);
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17});
        game.Code({.name = "qvl_Script_hp", .bytecode = Asm("push.v $hp$\npopz.v\npush.v $hp$\npopz.v\nexit.i\n", names)});
        const std::vector<CodePlace> places = game.ReferencesTo(names.FindVariable("hp"));
        ASSERT_EQ(places.size(), 2u);
        ChunkWriter& vari = game.Variables({{"hp", -1, 3, places}}, {.globals = 0, .instances = 4, .locals = 0});
        if (damage == kLinkBack) vari.Set32(12 + 12, 3);  // three places: 0 -> 12 -> back to 0
        image = game.Build();
        const size_t codeBody = BodyOf("CODE") + game.CodeBodyOffset({0, 0});
        const size_t second = codeBody + places[1].offset + 4;
        switch (damage) {
        case kLinkOfZero: PutWordAt(codeBody + 4, WordAt(codeBody + 4) & 0xF0000000u); break;
        case kLinkBack: PutWordAt(second, (WordAt(second) & 0xF0000000u) | (static_cast<uint32_t>(-12) & 0x0FFFFFFFu)); break;
        case kFirstInVariableChunk: PutWordAt(BodyOf("VARI") + 12 + 16, static_cast<uint32_t>(BodyOf("VARI"))); break;
        }
        const std::vector<uint8_t> before = image;
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage());
        EXPECT_NE(debug.Text().find("Chunk VARI is damaged\n"), std::string::npos) << debug.Text();
        if (damage == kFirstInVariableChunk) {
            EXPECT_EQ(image, before);
        }
        ResetLoad();
    }
}

TEST(OldOpcodes, EachOldOpcodeHasItsCurrentNumber)
{
    const uint8_t expected[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                  20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    for (uint32_t old = 0; old < 32; ++old) {
        EXPECT_EQ(Code_TranslateOldOpcode(old), expected[old]) << old;
        // The whole word: bits 29-31 kept, the comparisons get their kind from the old opcode.
        uint32_t word = (0x80u | old) << 24 | 0x00020000u | 0x0000AB00u | 0x12u;
        Code_TranslateOldOpcodes(reinterpret_cast<uint8_t*>(&word), 4);
        const uint32_t kind = expected[old] == 21 ? ((0x80u | old) - 16) & 0xFF : 0xABu;
        EXPECT_EQ(word, (0x80u | expected[old]) << 24 | 0x00020000u | kind << 8 | 0x12u) << old;
    }
}

TEST(OldOpcodes, AComparisonTakesItsKindAndOperandsAreStepped)
{
    // set (old 0x13), then a push of a double whose operand bytes look like instructions.
    uint32_t code[] = {0x13000000u, 0xC1000000u | 0x40000000u, 0x13131313u, 0x13131313u, 0x13000000u};
    code[1] = 0x41000000u;  // push, operand of type double (8 bytes)
    Code_TranslateOldOpcodes(reinterpret_cast<uint8_t*>(code), sizeof code);
    EXPECT_EQ(code[0], 0x15000300u);  // opcode 21, kind 3
    EXPECT_EQ(code[1], 0x45000000u);  // old 1 -> 5, the operand flag kept
    EXPECT_EQ(code[2], 0x13131313u);
    EXPECT_EQ(code[3], 0x13131313u);
    EXPECT_EQ(code[4], 0x15000300u);
}

TEST_F(CodeChunksTest, OlderFormatCodeIsTranslatedAndItsChainsPassThroughTheOperand)
{
    RegisterBuiltins({"a", "b", "shout"});
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 14, .majorVersion = 1});
    // Old numbering: 0x1A is the call (current 0x19), 0x01 the pop (current 0x05).
    std::vector<uint8_t> code;
    auto word = [&code](uint32_t w) {
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    word(0xDA020000u);  // call.i with argc 0
    word(0);            // function operand
    word(0x4155FFFFu);  // pop.v.v, variable operand
    word(0xA0000000u);
    word(0xDA020000u);
    word(0);
    word(0x9D000000u);  // exit (old 0x1D)
    game.Code({.name = "qvl_Script_old", .bytecode = code});
    game.Functions({{"shout", {{0, 0}, {0, 16}}}});
    game.Variables({{"hp", 0, 0, {{0, 8}}}});
    ASSERT_TRUE(Load(game));
    int32_t shout = -1;
    ASSERT_TRUE(Code_Function_Find("shout", &shout));
    EXPECT_EQ(CodeWordAt(0, 0), 0xD9020000u);
    EXPECT_EQ(CodeWordAt(0, 4), static_cast<uint32_t>(shout));
    EXPECT_EQ(CodeWordAt(0, 8), 0x4555FFFFu);
    EXPECT_EQ(CodeWordAt(0, 12), 0xA0000000u | static_cast<uint32_t>(Code_Variable_FindGlobal("hp")));
    EXPECT_EQ(CodeWordAt(0, 20), static_cast<uint32_t>(shout));
    EXPECT_EQ(CodeWordAt(0, 24), 0x9C000000u);  // old 0x1D is the current 0x1C
}

TEST_F(CodeChunksTest, CodeEntriesKeepTheirBytecodeLocalsAndParents)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17});
    const std::vector<uint8_t> parent = Asm("push.i.e 1\npopz.i\nret.i\nexit.i\n", names);
    game.Code({.name = "qvl_Script_outer", .bytecode = parent, .localsCount = 2, .argumentCount = 0x2003});
    game.Code({.name = "qvl_Script_inner", .parent = 0, .parentOffset = 8});
    game.Functions({}, {{"qvl_Script_outer", {{12, "total"}, {13, "i"}}}});
    ASSERT_TRUE(Load(game));
    ASSERT_EQ(g_CodeEntries.count, 2);
    const CodeEntry& outer = g_CodeEntries.entries[0];
    const CodeEntry& inner = g_CodeEntries.entries[1];
    EXPECT_STREQ(outer.name, "qvl_Script_outer");
    EXPECT_EQ(outer.length, parent.size());
    EXPECT_EQ(outer.localsCount, 2);
    EXPECT_EQ(outer.argumentWord, 0x2003);
    EXPECT_EQ(std::vector<uint8_t>(outer.bytecode, outer.bytecode + outer.length), parent);
    EXPECT_EQ(inner.bytecode, outer.bytecode);
    EXPECT_EQ(inner.length, outer.length);
    EXPECT_EQ(inner.parentOffset, 8u);
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_outer", VARKIND_LOCAL, 100013), "i");
}

TEST_F(CodeChunksTest, ACodeEntryOutsideItsChunkFailsTheLoad)
{
    // Offsets in the entry: name, length, locals and arguments, bytecode offset, parent offset.
    const std::pair<size_t, uint32_t> damages[] = {
        {4, 0x40000},  // the bytecode length
        {12, 1000},    // the bytecode offset
        {16, 999},     // a parent offset beyond the length
    };
    for (const auto& [field, value] : damages) {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17});
        const std::vector<uint8_t> code = Asm("exit.i\n", names);
        game.Code({.name = "qvl_Script_s", .bytecode = code});
        image = game.Build();
        // The entry follows the count, its offset and the 4-byte bytecode.
        const size_t entry = BodyOf("CODE") + 4 + 4 + 4;
        PutWordAt(entry + field, value);
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadImage()) << field;
        EXPECT_NE(debug.Text().find("Chunk CODE is damaged\n"), std::string::npos) << field;
        ResetLoad();
    }
}

TEST_F(CodeChunksTest, TheInterpreterMakesItsCodeObjectsFromTheLoadedGame)
{
    DebugInfoBuilder debug;
    debug.LineTables({0}, {{0, 1, 4, 2}});
    debug.Sources({std::string("x = 1;")});
    std::vector<uint8_t> debugImage = debug.Build();
    DebugInfo_Load(debugImage.data(), static_cast<int64_t>(debugImage.size()));

    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .infoFlags = 0x8002});
    game.SeedStrings({"", "text"});
    const std::vector<uint8_t> code = Asm("push.i.e 1\npop.v.i $x$\nexit.i\n", names);
    game.Code({.name = "qvl_Script_x", .bytecode = code, .localsCount = 1});
    game.Variables({{"x", -7, 4, game.ReferencesTo(names.FindVariable("x"))}}, {.globals = 0, .instances = 1, .locals = 1});
    g_CommandLine.trace = true;
    ASSERT_TRUE(Load(game));
    EXPECT_EQ(Code_EntryCount(), 1);
    EXPECT_EQ(g_VMGameServices.headerInfoFlags, 0x8002u);
    EXPECT_EQ(g_VMGameServices.localsSlotCount, 5);
    EXPECT_TRUE(g_VMGameServices.trace);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_NE(g_VMGameServices.stringTableEntry, nullptr);
    EXPECT_TRUE(g_VMGameServices.stringTableEntry(1, &text, &length));
    EXPECT_STREQ(text, "text");
    EXPECT_FALSE(g_VMGameServices.stringTableEntry(0, &text, &length));  // an empty entry
    {
        CCode object(0);
        EXPECT_STREQ(object.m_pName, "qvl_Script_x");
        ASSERT_NE(object.m_pCode, nullptr);
        EXPECT_EQ(object.m_pCode->m_pBuffer, g_CodeEntries.entries[0].bytecode);
        EXPECT_EQ(object.m_pCode->m_size, static_cast<int32_t>(code.size()));
        EXPECT_STREQ(object.m_pSourceText, "x = 1;");
        ASSERT_NE(object.m_pLineTable, nullptr);
        EXPECT_EQ(object.m_pLineTable->m_size, 16);
    }
    Game_FreeData();
    EXPECT_EQ(Code_EntryCount(), 0);
}
