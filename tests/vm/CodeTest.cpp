// Code objects from both code-entry layouts, the code table, and the preparation of code
// buffers: the handlers it chooses, the index map, and the code it refuses.
#include "VMTestSupport.h"

#include "support/ConsoleCapture.h"

namespace {

CodeImage::Entry Entry(const std::string& name, std::vector<uint8_t> bytecode)
{
    CodeImage::Entry e;
    e.name = name;
    e.bytecode = std::move(bytecode);
    return e;
}

uint32_t WordAt(const VMBuffer* buffer, int32_t offset)
{
    uint32_t w;
    std::memcpy(&w, buffer->m_pBuffer + offset, 4);
    return w;
}

}  // namespace

TEST_F(CodeTest, OlderEntriesCarryNameAndBytecodeOnly)
{
    CodeImage& image = Image(14);
    const int32_t a = image.Add(Entry("qvl_Object_o_Step_0", Asm("push.i.e 1\npopz.i\n", names)));
    const int32_t b = image.Add(Entry("", Asm("exit.i\n", names)));
    image.Install();
    CCode* codeA = Make(a);
    CCode* codeB = Make(b);

    EXPECT_EQ(codeA->m_kind, 1);
    EXPECT_STREQ(codeA->m_pName, "qvl_Object_o_Step_0");
    EXPECT_EQ(codeB->m_pName, nullptr);
    ASSERT_NE(codeA->m_pCode, nullptr);
    EXPECT_EQ(codeA->m_pCode->m_size, 8);
    EXPECT_EQ(codeA->m_pCode->m_pBuffer, image.Bytes().data() + image.BytecodeOffset(a));
    EXPECT_EQ(WordAt(codeA->m_pCode, 0), 0x840F0001u);
    // The older layout has no start offset, locals, arguments or flags.
    EXPECT_EQ(codeA->m_startOffset, 0);
    EXPECT_EQ(codeA->m_numLocals, 0);
    EXPECT_EQ(codeA->m_numArguments, 0);
    EXPECT_EQ(codeA->m_flags, 0u);
    EXPECT_STREQ(codeA->m_pSourceText, "");
    EXPECT_EQ(codeA->m_pLineTable, nullptr);
    EXPECT_EQ(codeA->m_pStatics, nullptr);
}

TEST_F(CodeTest, NewerEntriesShareBytecodeAndStartWhereTheySay)
{
    CodeImage& image = Image(17);
    const std::vector<uint8_t> body = Asm("push.d 1.0\nconv.d.v\nret.v\nf: push.d 2.0\nconv.d.v\nret.v\n", names);
    CodeImage::Entry fileEntry = Entry("qvl_Script_file", body);
    fileEntry.locals = 3;
    fileEntry.arguments = 2;
    const int32_t file = image.Add(fileEntry);
    CodeImage::Entry functionEntry = Entry("qvl_Script_f", {});
    functionEntry.locals = 1;
    functionEntry.arguments = 0x1FFF;
    functionEntry.flags = 5;
    functionEntry.startOffset = 20;
    functionEntry.shareWith = file;
    const int32_t function = image.Add(functionEntry);
    image.Install();
    CCode* a = Make(file);
    CCode* f = Make(function);

    EXPECT_EQ(a->m_numLocals, 3);
    EXPECT_EQ(a->m_numArguments, 2);
    EXPECT_EQ(a->m_flags, 0u);
    EXPECT_EQ(a->m_startOffset, 0);
    EXPECT_EQ(f->m_numLocals, 1);
    EXPECT_EQ(f->m_numArguments, 0x1FFF);
    EXPECT_EQ(f->m_flags, CODE_FLAG_ARGUMENTS_OBJECT | CODE_FLAG_NO_LOCALS);
    EXPECT_EQ(f->m_startOffset, 20);
    // The buffer keeps the entry's two 16-bit fields as they are.
    EXPECT_EQ(f->m_pCode->m_numArguments, 0x1FFF | (5 << 13));
    // One bytecode, two buffers, each prepared on its own.
    EXPECT_EQ(a->m_pCode->m_pBuffer, f->m_pCode->m_pBuffer);
    EXPECT_EQ(a->m_pCode->m_size, f->m_pCode->m_size);
    EXPECT_NE(a->m_pCode, f->m_pCode);
    ASSERT_TRUE(f->m_pCode->Prepare(f->m_startOffset, f->m_pName));
    EXPECT_FALSE(a->m_pCode->IsPrepared());
    ASSERT_TRUE(a->m_pCode->Prepare(a->m_startOffset, a->m_pName));
    EXPECT_NE(a->m_pCode->m_pHandlers, f->m_pCode->m_pHandlers);
}

TEST_F(CodeTest, EveryEntryOfSharedBytecodeStartsWithAnEmptyStack)
{
    // A script file's code branches over the bodies of the functions it declares; each function
    // is an entry of its own that starts inside the shared bytecode.
    CodeImage& image = Image(17);
    const AsmCode shared = Bytecode_Assemble(
        "push.i.e 7\npop.v.i $total$ self\nb over\n"
        "add2: push.v $total$ self\npush.i.e 2\nadd.i.v\npop.v.v $total$ self\nexit.i\n"
        "twice: push.v $total$ self\npush.v $total$ self\nadd.v.v\nret.v\n"
        "over: exit.i\n",
        names);
    ASSERT_TRUE(shared.ok()) << shared.errors;
    const int32_t file = image.Add(Entry("qvl_Script_lib", shared.bytes));
    CodeImage::Entry add2 = Entry("qvl_Script_add2", {});
    add2.shareWith = file;
    add2.startOffset = static_cast<uint32_t>(shared.labels.at("add2"));
    CodeImage::Entry twice = Entry("qvl_Script_twice", {});
    twice.shareWith = file;
    twice.startOffset = static_cast<uint32_t>(shared.labels.at("twice"));
    const int32_t a = image.Add(add2);
    const int32_t t = image.Add(twice);
    image.Install();
    // Whichever entry runs first, the walk sees every body entered with an empty stack.
    for (const int32_t index : {t, a, file}) {
        CCode* code = Make(index);
        DebugConsoleCapture console;
        EXPECT_TRUE(code->m_pCode->Prepare(code->m_startOffset, code->m_pName)) << code->m_pName << "\n" << console.Text();
        EXPECT_EQ(code->m_pCode->m_maxStackDepth, 32) << code->m_pName;
        EXPECT_FALSE(code->m_pCode->m_checkEveryInstruction);
    }
    // A body that takes more than it put on is damaged whichever entry is prepared.
    CodeImage& bad = Image(17);
    const AsmCode broken = Bytecode_Assemble("b over\nf: popz.v\nexit.i\nover: exit.i\n", names);
    const int32_t parent = bad.Add(Entry("qvl_Script_bad", broken.bytes));
    CodeImage::Entry f = Entry("qvl_Script_f", {});
    f.shareWith = parent;
    f.startOffset = static_cast<uint32_t>(broken.labels.at("f"));
    bad.Add(f);
    bad.Install();
    DebugConsoleCapture console;
    EXPECT_FALSE(Make(parent)->m_pCode->Prepare(0, "qvl_Script_bad"));
    EXPECT_NE(console.Text().find("at offset 4: it takes more off the stack than it put on"), std::string::npos) << console.Text();
}

TEST_F(CodeTest, TryHandlersAreWalkedFromTheDepthTheTryBeganWith)
{
    Builtin("@@try_hook@@", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {});
    Builtin("@@try_unhook@@", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {});
    Builtin("draw_rectangle", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {});
    // The catch takes the thrown value and draws with five arguments; entered at the deepest
    // point the try reaches it would seem to take more than it put on, entered with the try's
    // own depth plus the value it is exact.
    const std::string hook = "push.i -1\nconv.i.v\npush.i {catch}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n";
    const std::string body = "push.d 1.0\nconv.d.v\npush.d 2.0\nconv.d.v\nadd.v.v\npop.v.v $x$ self\n"
                             "call.i @@try_unhook@@ argc=0\npopz.v\nb done\n";
    const std::string handler = "catch: pop.v.v $e$ local\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
                                "push.i.e 0\nconv.i.v\npush.i.e 4\nconv.i.v\npush.i.e 3\nconv.i.v\npush.i.e 2\nconv.i.v\n"
                                "push.i.e 1\nconv.i.v\ncall.i draw_rectangle argc=5\npopz.v\n";
    std::string text = hook + body + handler + "done: exit.i\n";
    const size_t slot = text.find("{catch}");
    // The offset is an operand of its own, so any number there leaves the labels where they are.
    AsmCode probe = Bytecode_Assemble(std::string(text).replace(slot, 7, "0"), names);
    ASSERT_TRUE(probe.ok()) << probe.errors;
    const int32_t catchAt = probe.labels.at("catch");
    text.replace(slot, 7, std::to_string(catchAt));
    CCode* code = Code(text);
    DebugConsoleCapture console;
    ASSERT_TRUE(code->m_pCode->Prepare(0, code->m_pName)) << console.Text();
    EXPECT_EQ(code->m_pCode->m_maxStackDepth, 80);
    EXPECT_FALSE(code->m_pCode->m_checkEveryInstruction);
    EXPECT_TRUE(code->m_pCode->KnowsHandlerTarget(catchAt));
    EXPECT_FALSE(code->m_pCode->KnowsHandlerTarget(0));

    // Targets that are not constants the walk can read: the handlers may be entered at a depth it
    // does not know, so every instruction checks the stack.
    std::string unknown = "push.v $f$ self\npush.v $c$ self\ncall.i @@try_hook@@ argc=2\npopz.v\n" + body + handler +
                          "done: exit.i\n";
    CCode* undecided = Code(unknown);
    ASSERT_TRUE(undecided->m_pCode->Prepare(0, undecided->m_pName)) << console.Text();
    EXPECT_TRUE(undecided->m_pCode->m_checkEveryInstruction);
    EXPECT_FALSE(undecided->m_pCode->KnowsHandlerTarget(catchAt));
}

TEST_F(CodeTest, ObjectsJoinTheListNewestFirstAndLeaveIt)
{
    CodeImage& image = Image();
    image.Add(Entry("", Asm("exit.i\n", names)));
    image.Install();
    const int32_t before = g_CodeList.count;
    CCode* first = Make(0);
    CCode* outside = new CCode(1);
    CCode* negative = Make(-1);
    EXPECT_EQ(g_CodeList.count, before + 3);
    EXPECT_EQ(g_CodeList.head, negative);
    EXPECT_EQ(negative->m_pNext, outside);
    EXPECT_EQ(outside->m_pNext, first);
    // An index outside the chunk gives an object without bytecode.
    EXPECT_EQ(outside->m_pCode, nullptr);
    EXPECT_EQ(outside->m_pName, nullptr);
    EXPECT_STREQ(outside->m_pSourceText, "");
    EXPECT_EQ(outside->m_kind, 1);
    EXPECT_EQ(negative->m_pCode, nullptr);

    delete outside;  // from the middle of the list
    EXPECT_EQ(g_CodeList.count, before + 2);
    EXPECT_EQ(negative->m_pNext, first);
    EXPECT_EQ(first->m_pPrevious, negative);
    CCode* again = new CCode(0);
    EXPECT_EQ(g_CodeList.head, again);
    delete again;
    EXPECT_EQ(g_CodeList.head, negative);
}

TEST_F(CodeTest, EntriesThatLeaveTheGameDataHaveNoBytecode)
{
    CodeImage& image = Image();
    const std::vector<uint8_t> code = Asm("exit.i\n", names);
    auto with = [&](const char* name, auto change) {
        CodeImage::Entry e = Entry(name, code);
        change(e);
        return image.Add(e);
    };
    const int32_t good = image.Add(Entry("good", code));
    const int32_t longer = with("longer", [](CodeImage::Entry& e) { e.lengthOverride = 1 << 20; });
    const int32_t huge = with("huge", [](CodeImage::Entry& e) { e.lengthOverride = 0x80000000ll; });
    const int32_t before = with("before", [](CodeImage::Entry& e) { e.relativeOffsetOverride = -100000; });
    const int32_t beyond = image.AddRawOffset(0x7FFFFFF0u);
    const int32_t nameless = with("x", [](CodeImage::Entry& e) { e.nameOffsetOverride = 0x7FFFFFF0; });
    image.Install();

    DebugConsoleCapture console;
    EXPECT_NE(Make(good)->m_pCode, nullptr);
    for (int32_t index : {longer, huge, before, beyond}) {
        CCode* c = Make(index);
        EXPECT_EQ(c->m_pCode, nullptr) << index;
        EXPECT_EQ(c->m_pName, nullptr) << index;
    }
    EXPECT_NE(console.Text().find("Code entry 4 lies outside the game data; it has no bytecode\n"), std::string::npos);
    EXPECT_NE(console.Text().find("The bytecode of code entry 1 lies outside the game data"), std::string::npos);
    // A name that does not lie in the image is no name; the bytecode is still there.
    CCode* c = Make(nameless);
    EXPECT_NE(c->m_pCode, nullptr);
    EXPECT_EQ(c->m_pName, nullptr);
}

TEST_F(CodeTest, ACountThatTheChunkCannotHoldIsCut)
{
    CodeImage& image = Image();
    image.Add(Entry("", Asm("exit.i\n", names)));
    DebugConsoleCapture console;
    image.Install(1000000);
    EXPECT_EQ(Code_EntryCount(), 1);
    EXPECT_EQ(console.Text(), "The code chunk names 1000000 entries but holds 1\n");
    EXPECT_NE(Make(0)->m_pCode, nullptr);
}

namespace {
const uint8_t kLineTable[] = {0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0};
bool LineTableOf(int32_t index, const uint8_t** entries, int32_t* length)
{
    if (index != 0) return false;
    *entries = kLineTable;
    *length = sizeof kLineTable;
    return true;
}
const char* SourceOf(int32_t index) { return index == 0 ? "a = 1;\nb = 2;\n" : nullptr; }
}  // namespace

TEST_F(CodeTest, DebugInformationGivesLineTableAndSource)
{
    g_VMGameServices.debugLineTable = LineTableOf;
    g_VMGameServices.debugSourceText = SourceOf;
    CodeImage& image = Image();
    image.Add(Entry("", Asm("exit.i\n", names)));
    image.Add(Entry("", Asm("exit.i\n", names)));
    image.Install();
    CCode* with = Make(0);
    CCode* without = Make(1);
    ASSERT_NE(with->m_pLineTable, nullptr);
    EXPECT_EQ(with->m_pLineTable->m_pBuffer, kLineTable);
    EXPECT_EQ(with->m_pLineTable->m_size, 16);
    EXPECT_STREQ(with->m_pSourceText, "a = 1;\nb = 2;\n");
    EXPECT_EQ(without->m_pLineTable, nullptr);
    EXPECT_STREQ(without->m_pSourceText, "");
}

TEST_F(CodeTest, CodeTableGrowsAndAnswersNullPastItsEnd)
{
    EXPECT_EQ(Code_Get(0), nullptr);
    // Without a code chunk every entry is null.
    EXPECT_EQ(Code_Add(0), 0);
    EXPECT_EQ(Code_Get(0), nullptr);
    Code_FreeTable();

    CodeImage& image = Image();
    image.Add(Entry("first", Asm("exit.i\n", names)));
    image.Add(Entry("second", Asm("exit.i\n", names)));
    image.Install();
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < 7; ++i) positions.push_back(Code_Add(i % 3 == 2 ? -1 : i % 2));
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_NE(Code_Get(0), nullptr);
    EXPECT_STREQ(Code_Get(0)->m_pName, "first");
    EXPECT_STREQ(Code_Get(1)->m_pName, "second");
    EXPECT_EQ(Code_Get(2), nullptr);
    EXPECT_STREQ(Code_Get(6)->m_pName, "first");
    EXPECT_EQ(Code_Get(7), nullptr);
    EXPECT_EQ(Code_Get(-1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Preparation.

TEST_F(CodeTest, PreparationChoosesTheSpecialisedHandlers)
{
    names.Local("x");
    const VM_HandlerTable& table = VM_GetHandlerTable();
    struct Case {
        const char* text;
        VMOpHandler handler;
    };
    const Case cases[] = {
        {"pop.v.v $x$ local", VM_PopToLocal},
        {"pop.v.v $x$", table[SLOT_POP]},           // another target
        {"pop.v.i $x$ local", table[SLOT_POP]},     // another value type
        {"pop.v.v $x$ local index", VM_PopToLocal},  // the handler takes the index itself
        {"conv.i.v", VM_ConvIntToVar},
        {"conv.i.v mode=1", table[SLOT_CONV]},
        {"conv.i.d", table[SLOT_CONV]},
        {"conv.d.v", table[SLOT_CONV]},
        {"call.i 5 argc=2", VM_CallBuiltinDirect},
        {"call.i 99999", VM_CallBuiltinDirect},
        {"call.i 100000", VM_CallScriptDirect},
        {"call.i 400000", VM_CallScriptDirect},
        {"call.i 500000", VM_CallScriptDirect},   // taken as script 400000
        {"call.i 499999 argc=1", table[SLOT_CALL]},
        {"call.i 500001", table[SLOT_CALL]},
        {"call.v argc=1", table[SLOT_CALL]},
        {"add.i.i", table[SLOT_ADD]},
        {"push.i.e 3", table[SLOT_PUSHIMMEDIATE]},
        {"popz.v", table[SLOT_POPNULL]},
        {"chkindex", table[SLOT_BREAK]},
        {".word 0x16000000", table[SLOT_BRANCH]},  // an opcode no instruction uses: its slot's handler
    };
    DebugConsoleCapture console;  // forms that take more than the empty stack holds are refused
    for (const Case& c : cases) {
        CCode* code = Code(std::string(c.text) + "\nexit.i\n");
        // Whether it would run does not matter here.
        code->m_pCode->Prepare(0, code->m_pName);
        ASSERT_TRUE(code->m_pCode->IsPrepared()) << c.text;
        EXPECT_EQ(code->m_pCode->m_pHandlers[0], c.handler) << c.text;
        EXPECT_EQ(code->m_pCode->m_pHandlers[1], table[SLOT_EXIT]) << c.text;
    }
}

TEST_F(CodeTest, EmptyCodePreparesOneSpareHandler)
{
    CCode* code = Code("");
    VMBuffer* buffer = code->m_pCode;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_size, 0);
    EXPECT_TRUE(buffer->Prepare(0, code->m_pName));
    EXPECT_EQ(buffer->m_instructionCount, 0);
    ASSERT_NE(buffer->m_pHandlers, nullptr);
    EXPECT_EQ(buffer->m_pHandlers[0], nullptr);
    ASSERT_NE(buffer->m_pIndexMap, nullptr);
    EXPECT_EQ(buffer->m_pIndexMap[0], 0);
    EXPECT_EQ(buffer->m_maxStackDepth, 0);
    // Later calls keep what the first one built.
    VMOpHandler* handlers = buffer->m_pHandlers;
    EXPECT_TRUE(buffer->Prepare(0, code->m_pName));
    EXPECT_EQ(buffer->m_pHandlers, handlers);
}

TEST_F(CodeTest, IndexMapNamesInstructionStartsOnly)
{
    // push.e and push.u carry bit 30 but no operand: 4 bytes each.
    CCode* code = Code("push.d 1.5\npush.e 5\npush.u\npush.l 7\npush.i.e 1\nexit.i\n");
    VMBuffer* buffer = code->m_pCode;
    ASSERT_TRUE(buffer->Prepare(0, code->m_pName));
    EXPECT_EQ(buffer->m_instructionCount, 6);
    // The end of the code names the index past the last instruction.
    const std::vector<int32_t> expected = {0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6};
    std::vector<int32_t> map(buffer->m_pIndexMap, buffer->m_pIndexMap + buffer->m_size / 4 + 1);
    EXPECT_EQ(map, expected);
}

TEST_F(CodeTest, DepthWalkBoundsWhatTheCodePushes)
{
    struct Case {
        const char* text;
        int32_t depth;
    };
    const Case cases[] = {
        {"push.d 1.0\npush.d 2.0\npush.i.e 3\nexit.i\n", 20},
        {"push.i.e 1\nconv.i.v\npopz.v\nexit.i\n", 16},
        // A balanced loop keeps its depth.
        {"top: push.i.e 1\nconv.i.v\npopz.v\nb top\n", 16},
        // The deeper of two paths counts where they meet.
        {"push.i.e 0\nbt deep\npush.d 1.0\npush.d 1.0\nb out\ndeep: push.d 1.0\nout: push.d 3.0\npopz.d\npopz.d\nexit.i\n", 24},
        // A call takes its arguments and leaves one value.
        {"push.d 1.0\nconv.d.v\npush.d 2.0\nconv.d.v\ncall.i 3 argc=2\npopz.v\nexit.i\n", 32},
        // Code that no entry, branch or handler reaches never runs: it counts for nothing, even
        // where it would take more than the stack holds.
        {"push.d 1.0\npopz.d\nexit.i\npush.d 1.0\npush.d 1.0\nexit.i\n", 8},
        {"exit.i\npop.v.v $x$ self\npopz.v\nexit.i\n", 0},
        // An instance given on the stack: the local, the -9 and their copy, then the access takes
        // the target and the instance, so a loop over `inst.x += 1; y = inst.y` keeps its depth.
        {"top: push.l.v $inst$ local\npush.i.e -9\ndup.i 4\npush.v $x$ stack\npush.i.e 1\nadd.i.v\n"
         "pop.i.v $x$ stack\npush.l.v $inst$ local\npush.i.e -9\npush.v $y$ stack\npop.v.v $y$ self\nb top\n",
         40},
        // An element of a container: the key beneath the container, then the -10.
        {"top: push.l.v $key$ local\npush.l.v $list$ local\npush.i.e -10\npush.v $x$ stack\npopz.v\n"
         "push.i.e 1\nconv.i.v\npush.l.v $key$ local\npush.l.v $list$ local\npush.i.e -10\npop.v.v $x$ stack\nb top\n",
         52},
        // The older form converts the instance to an int target, which takes its 4 bytes alone.
        {"top: push.l.v $inst$ local\nconv.v.i\npush.v $x$ stack\npopz.v\nb top\n", 16},
    };
    for (const Case& c : cases) {
        CCode* code = Code(c.text);
        ASSERT_TRUE(code->m_pCode->Prepare(0, code->m_pName)) << c.text;
        EXPECT_EQ(code->m_pCode->m_maxStackDepth, c.depth) << c.text;
    }
}

TEST_F(CodeTest, DamagedCodeIsRefusedWithALine)
{
    struct Case {
        const char* text;
        int32_t start;
        const char* line;
    };
    const Case cases[] = {
        {".word 0xC0000000\n", 0, "at offset 0: an instruction runs past the end of the code"},
        {"exit.i\n.byte 0x12\n", 0, "at offset 4: an instruction runs past the end of the code"},
        {"push.i.e 1\n.word 0xC0020000\n.byte 1\n", 0, "at offset 4: an instruction runs past the end of the code"},
        // A push of a number and a local read whose words lack their operands.
        {".word 0x80000000\nexit.i\n", 0, "at offset 0: an instruction lacks the operand it reads"},
        {"exit.i\n.word 0x81050000\n", 0, "at offset 4: an instruction lacks the operand it reads"},
        {"b 0x00000100\n", 0, "at offset 0: a branch leads outside the instructions"},
        {"exit.i\n.word 0xB67FFFFE\n", 0, "at offset 4: a branch leads outside the instructions"},
        {"push.d 1.0\nbt 0x00000004\n", 0, "at offset 12: a branch leads outside the instructions"},
        {"push.d 1.0\npopz.d\nexit.i\n", 4, "at offset 4: the start offset is no instruction"},
        {"exit.i\n", 8, "at offset 8: the start offset is no instruction"},
        {"exit.i\n", -4, "at offset -4: the start offset is no instruction"},
        {"popz.v\nexit.i\n", 0, "at offset 0: it takes more off the stack than it put on"},
        {"push.i.e 1\nadd.i.d\nexit.i\n", 0, "at offset 4: it takes more off the stack than it put on"},
        {"top: push.i.e 1\nb top\n", 0, "the stack grows without bound"},
        // A stack-top target pushed as a constant with no instance beneath it.
        {"push.i.e -9\npush.v $x$ stack\nret.v\n", 0, "at offset 4: it takes more off the stack than it put on"},
        {"push.i.e 1\nconv.i.v\npush.i.e -10\npush.v $x$ stack\nret.v\n", 0,
         "at offset 12: it takes more off the stack than it put on"},
        // Only where every path pushed the -9 does the access take an instance: here one path
        // did not, so the loop seems to grow.
        {"top: push.l.v $inst$ local\npush.i.e 0\nbt other\npush.i.e -9\nb use\nother: push.i.e 3\n"
         "use: push.v $x$ stack\npopz.v\nb top\n", 0, "the stack grows without bound"},
    };
    for (const Case& c : cases) {
        CCode* code = Code(c.text);
        // The walk starts at the start offset alone (the entry of the case starts at 0).
        code->m_startOffset = c.start;
        DebugConsoleCapture console;
        EXPECT_FALSE(code->m_pCode->Prepare(c.start, "qvl_Script_bad")) << c.text;
        EXPECT_NE(console.Text().find("Damaged bytecode in qvl_Script_bad "), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find(c.line), std::string::npos) << c.text << "\n" << console.Text();
        EXPECT_NE(console.Text().find("; the code does not run\n"), std::string::npos) << console.Text();
        // Refused once, refused for good, without a second line.
        EXPECT_FALSE(code->m_pCode->Prepare(c.start, "qvl_Script_bad"));
        EXPECT_EQ(console.Text().find("Damaged", 1), std::string::npos);
    }
    // A branch to the very end and a start offset at the end are sound.
    CCode* code = Code("push.i.e 1\nbt 0x0000000c\nexit.i\n");
    EXPECT_TRUE(code->m_pCode->Prepare(12, code->m_pName));
}
