// The interpreter entry and its loops: where code starts and ends, what a run leaves, its own
// stack and context, runs inside runs, script exceptions and captured errors, and the debug
// loop's service of the debugger.
#include "VMTestSupport.h"

#include "support/ConsoleCapture.h"
#include "value/GC.h"

namespace {

int g_probeCalls = 0;
std::vector<std::string> g_seenArgs;
int32_t g_seenArgCount = 0;
VMExecContext* g_seenContext = nullptr;
VMExecContext g_seenCopy;
bool g_seenLinked = false;
uint8_t* g_seenOuterStack = nullptr;

void CountProbe(RValue*, CInstance*, CInstance*, int32_t, RValue*) { ++g_probeCalls; }

// Records the arguments of the code that is running, and its context.
void ArgsProbe(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_seenArgCount = VM_RunningArgCount();
    g_seenArgs.clear();
    for (int32_t i = 0; i < VM_RunningArgCount(); ++i) g_seenArgs.push_back(Describe(VM_RunningArgs()[i]));
    g_seenContext = VM_CurrentContext;
    g_seenCopy = *VM_CurrentContext;
    g_seenLinked = VM_CurrentContext->pOuter != nullptr && VM_CurrentContext->pOuter->pInner == VM_CurrentContext;
    g_seenOuterStack = VM_CurrentContext->pOuter != nullptr ? VM_CurrentContext->pOuter->pStack : nullptr;
    RValue_InitReal(result, VM_RunningArgCount());
}

CCode* g_innerCode = nullptr;
void RunInner(RValue* result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    VM_Exec(g_innerCode, self, other, result, nullptr, 0, nullptr, nullptr);
}

class Interpreter : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_probeCalls = 0;
        g_seenArgs.clear();
        g_seenArgCount = 0;
        g_seenContext = nullptr;
        Builtin("count_probe", CountProbe);
        Builtin("args_probe", ArgsProbe);
        Builtin("run_inner", RunInner);
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Interpreter, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Interpreter, CodeRunsFromItsStartOffsetToItsEnd)
{
    CodeImage& image = Image();
    CodeImage::Entry body;
    body.name = "qvl_Script_file";
    body.bytecode = Asm(
        "push.d 1.0\nconv.d.v\nret.v\n"             // 0
        "push.d 2.0\nconv.d.v\nret.v\n"             // 20
        "call.i count_probe argc=0\npopz.v\n",      // 40: runs off the end
        names);
    const int32_t file = image.Add(body);
    auto child = [&](uint32_t start) {
        CodeImage::Entry e;
        e.name = "qvl_Script_part" + std::to_string(start);
        e.startOffset = start;
        e.shareWith = file;
        return image.Add(e);
    };
    const int32_t second = child(20);
    const int32_t third = child(40);
    const int32_t end = child(52);
    image.Install();

    EXPECT_EQ(Outcome(Make(file)), "real 1");
    EXPECT_EQ(Outcome(Make(second)), "real 2");
    EXPECT_EQ(g_probeCalls, 0);
    // Running off the end leaves the result as it was.
    EXPECT_EQ(Outcome(Make(third)), "undefined");
    EXPECT_EQ(g_probeCalls, 1);
    // A start offset at the end runs nothing and leaves the result untouched.
    RValue result = Real(7.0);
    VM_Exec(Make(end), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 7");
    EXPECT_EQ(g_probeCalls, 1);
}

TEST_P(Interpreter, EmptyCodeAndCodeWithoutBytecodeEndAtOnce)
{
    RValue result = Real(3.0);
    VM_Exec(Code(""), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 3");
    VM_Exec(Make(12345), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 3");
    VM_Exec(nullptr, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 3");
    EXPECT_EQ(VM_CurrentContext, nullptr);
}

TEST_P(Interpreter, OnlyAReturnLeavesAResult)
{
    // Values left on the stack are no result; a return of any width is.
    EXPECT_EQ(Outcome(Code("push.d 1.0\nconv.d.v\n")), "undefined");
    EXPECT_EQ(Outcome(Code("push.d 1.0\nconv.d.v\nexit.i\n")), "undefined");
    EXPECT_EQ(Outcome(Code("push.e 8\nret.i\n")), "real 8");
    RValue result = Real(1.0);
    RValue_SetString(&result, "old");
    VM_Exec(Code("push.s \"new\"\nret.s\n"), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "string new");
    RValue_Release(&result);
    // No result value: the returned value is dropped (the fixture counts string records).
    VM_Exec(Code("push.s \"dropped\"\nret.s\n"), nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

TEST_P(Interpreter, ArgumentsArePaddedToTheDeclaredCount)
{
    CodeImage::Entry entry;
    entry.arguments = 3;
    CCode* code = Code("call.i args_probe argc=0\nret.v\n", entry);
    RValue s;
    RValue_InitString(&s, "s");
    EXPECT_EQ(Outcome(code, {Real(1.0), s}), "real 3");
    EXPECT_EQ(g_seenArgCount, 3);
    EXPECT_EQ(g_seenArgs, (std::vector<std::string>{"real 1", "string s", "undefined"}));
    EXPECT_EQ(g_seenCopy.argCount, 3);
    // More arguments than declared are all there.
    EXPECT_EQ(Outcome(code, {Real(1.0), Real(2.0), Real(3.0), Real(4.0)}), "real 4");
    EXPECT_EQ(g_seenArgs, (std::vector<std::string>{"real 1", "real 2", "real 3", "real 4"}));
    // The caller's arguments are back after the run.
    EXPECT_EQ(VM_ArgCount, 0);
    EXPECT_EQ(VM_Args, nullptr);
}

TEST_P(Interpreter, EachRunHasItsOwnStackAndContext)
{
    names.Local("a", 100000);
    g_innerCode = Code("call.i args_probe argc=0\npopz.v\npush.d 5.0\nconv.d.v\nret.v\n");
    CCode* outer = Code("push.d 1.0\npush.d 2.0\ncall.i run_inner argc=0\npop.v.v $a$ local\npopz.d\nret.d\n");
    EXPECT_EQ(Outcome(outer), "real 1");
    ASSERT_NE(g_seenContext, nullptr);
    // The inner run was linked into the outer one while it ran, on a block of its own.
    EXPECT_TRUE(g_seenLinked);
    ASSERT_NE(g_seenOuterStack, nullptr);
    EXPECT_NE(g_seenCopy.pStack, g_seenOuterStack);
    EXPECT_EQ(g_seenCopy.stackSize, kVMStackBlockSize);
    EXPECT_EQ(g_seenCopy.callDepth, 0);
    EXPECT_EQ(VM_CurrentContext, nullptr);
    // The inner run's result takes the built-in's place on the outer stack.
    g_innerCode = Code("push.d 5.0\nconv.d.v\nret.v\n");
    EXPECT_EQ(Outcome(Code("call.i run_inner argc=0\nret.v\n")), "real 5");
}

TEST_P(Interpreter, RuntimeErrorsLeaveAsScriptExceptionsAndPutEverythingBack)
{
    CCode* callee = Code("push.s \"held\"\npop.v.s $a$ local\npush.e -1\nchkindex\nexit.i\n");
    names.Local("a", 100000);
    const int32_t script = Script(callee);
    CCode* caller = Code("push.s \"arg\"\nconv.s.v\ncall.i " + std::to_string(script) + " argc=1\nret.v\n");
    RValue outerArg = Real(9.0);
    VM_ArgCount = 1;
    VM_Args = &outerArg;
    const int32_t owners = g_GCOwnerStack.count;
    EXPECT_EQ(Outcome(caller), "error: Array index must be positive");
    EXPECT_EQ(VM_CurrentContext, nullptr);
    EXPECT_EQ(VM_ArgCount, 1);
    EXPECT_EQ(VM_Args, &outerArg);
    EXPECT_EQ(g_GCOwnerStack.count, owners);
    VM_ArgCount = 0;
    VM_Args = nullptr;
    // The callee's argument and local went with the run (the fixture counts string records).
}

TEST_P(Interpreter, CapturedErrorsEndTheWholeRun)
{
    CCode* callee = Code("push.e -1\nchkindex\ncall.i count_probe argc=0\nexit.i\n");
    const int32_t script = Script(callee);
    CCode* caller = Code("push.s \"a\"\nconv.s.v\ncall.i " + std::to_string(script) +
                         " argc=1\ncall.i count_probe argc=0\npush.e 1\nret.i\n");
    ValueErrorCaptureScope capture;
    RValue result = Real(4.0);
    VM_Exec(caller, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(capture.Raised());
    EXPECT_EQ(g_probeCalls, 0);
    EXPECT_EQ(Describe(result), "real 4");
    EXPECT_EQ(VM_CurrentContext, nullptr);
}

TEST_P(Interpreter, TryRecordsOnActiveFramesAreFound)
{
    static int32_t catchTarget;
    static bool found;
    Builtin("hook_try", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        auto* record = new VMTryRecord;
        record->catchTarget = catchTarget;
        record->finallyTarget = -1;
        VM_CurrentContext->pFrame->tryRecord = record;
        found = VM_FindTryHandler();
    });
    const int32_t script = Script(Code("call.i hook_try argc=0\npopz.v\nexit.i\n"));
    CCode* caller = Code("call.i " + std::to_string(script) + " argc=0\npopz.v\ncall.i hook_try argc=0\npopz.v\nexit.i\n");
    catchTarget = 12;
    found = false;
    Outcome(caller);
    EXPECT_TRUE(found);
    // A record with neither part names no handler. (Records go with their frames.)
    catchTarget = -1;
    Outcome(caller);
    EXPECT_FALSE(found);
    EXPECT_FALSE(VM_FindTryHandler());
}

namespace {

// What a try statement's hook would set up: a record on the active frame, taken while the
// operand stack is empty, whose catch part starts at g_catchTarget.
int32_t g_catchTarget = -1;
RValue g_caught;

void OpenTry(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    VMExecContext* context = VM_CurrentContext;
    auto* record = new VMTryRecord;
    record->previous = context->pFrame->tryRecord;
    record->catchTarget = g_catchTarget;
    record->stackFromEnd = static_cast<int32_t>(context->pStack + context->stackSize - reinterpret_cast<uint8_t*>(context->pFrame));
    context->pFrame->tryRecord = record;
}

void FailInTry(RValue*, CInstance*, CInstance*, int32_t, RValue*) { VM_Error("failed inside try %d", 3); }

void TakeError(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc == 1) RValue_Copy(&g_caught, &args[0]);
}

// Stands in for the object runtime's throw: the innermost try record with a catch part, on the
// active frame of some run, takes the value; the run that holds it resumes at the catch.
void LandInCatch(const RValue* value)
{
    for (VMExecContext* context = VM_CurrentContext; context != nullptr; context = context->pOuter) {
        VMTryRecord* record = context->pFrame->tryRecord;
        if (record == nullptr || record->catchTarget < 0) continue;
        context->pFrame->tryRecord = record->previous;
        context->pc = record->catchTarget;
        g_VMException.handlerContext = context;
        g_VMException.handlerStackPosition = context->pStack + context->stackSize - record->stackFromEnd;
        RValue_Copy(&g_VMException.pendingValue, value);
        g_VMException.pending = true;
        delete record;
        return;
    }
}

}  // namespace

TEST_P(Interpreter, ARuntimeErrorInATryBlockIsTheCatchCodesValue)
{
    struct ThrowStandIn {
        ThrowStandIn() { g_VMException.throwValue = LandInCatch; }
        ~ThrowStandIn() { g_VMException = VMExceptionState{}; }
    } standIn;
    Builtin("open_try", OpenTry);
    Builtin("fail_in_try", FailInTry);
    Builtin("take_error", TakeError);
    const std::string failing = "call.i fail_in_try argc=0\npopz.v\ncall.i count_probe argc=0\npopz.v\n";
    g_innerCode = Code(failing + "exit.i\n");
    struct Case {
        const char* name;
        std::string tryPart;  // what runs inside the try block
    };
    const Case cases[] = {
        {"in the run of the try", failing},
        // The inner run leaves; the outer run, which holds the try, lands after the call.
        {"in a run started inside the try", "call.i run_inner argc=0\npopz.v\ncall.i count_probe argc=0\npopz.v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_probeCalls = 0;
        RValue_InitUndefined(&g_caught);
        const std::string body = "call.i open_try argc=0\npopz.v\n" + c.tryPart + "exit.i\n";
        g_catchTarget = static_cast<int32_t>(Asm(body, names).size());
        CCode* code = Code(body + "call.i take_error argc=1\npopz.v\ncall.i count_probe argc=0\npopz.v\npush.e 7\nret.i\n");
        EXPECT_EQ(Outcome(code), "real 7");
        // Only the catch code's probe ran: nothing after the failure in the try block.
        EXPECT_EQ(g_probeCalls, 1);
        EXPECT_STREQ(Brief(g_caught).c_str(), "KXQVLException");
        EXPECT_EQ(MessageOf(g_caught), "failed inside try 3");
        EXPECT_FALSE(g_VMException.pending);
        EXPECT_EQ(VM_CurrentContext, nullptr);
        ReleaseThrown(g_caught);
    }
    // Without the object runtime's throw the error leaves the run as before.
    g_VMException.throwValue = nullptr;
    g_catchTarget = 8;
    EXPECT_EQ(Outcome(Code("call.i open_try argc=0\npopz.v\n" + failing + "exit.i\n")), "error: failed inside try 3");
}

TEST_P(Interpreter, TraceNamesEveryRunAndScriptCall)
{
    VM_SetTrace(true);
    CodeImage::Entry calleeEntry;
    calleeEntry.name = "qvl_Script_callee";
    const int32_t script = Script(Code("exit.i\n", calleeEntry));
    CodeImage::Entry callerEntry;
    callerEntry.name = "qvl_Object_o_Step_0";
    CCode* caller = Code("call.i " + std::to_string(script) + " argc=0\npopz.v\nexit.i\n", callerEntry);
    DebugConsoleCapture console;
    Outcome(caller);
    EXPECT_EQ(console.Text(), "script = qvl_Object_o_Step_0\nscript call = qvl_Script_callee\n");
}

// ---------------------------------------------------------------------------------------------
// The debug loop's service of the debugger (the prepared loop never serves it).

namespace {

// Source "a\nb\nc\n": line 1 from offset 0, line 2 from offset 8, line 3 from offset 16.
const uint8_t kLines[] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 4, 0, 0, 0};
const char* const kSource = "a\nb\nc\n";
bool Lines(int32_t, const uint8_t** entries, int32_t* length)
{
    *entries = kLines;
    *length = sizeof kLines;
    return true;
}
const char* Source(int32_t) { return kSource; }

int g_waits = 0;
int32_t g_waitPc = -1;
int g_probesAtWait = -1;
void Wait()
{
    ++g_waits;
    g_waitPc = VM_CurrentContext->currentPc;
    g_probesAtWait = g_probeCalls;
}

class DebugLoop : public Interpreter {
protected:
    void SetUp() override
    {
        Interpreter::SetUp();
        g_waits = 0;
        g_waitPc = -1;
        g_probesAtWait = -1;
        g_VMDebug.waitWhilePaused = Wait;
    }
    // Two probe calls on lines 2 and 3 (offsets 8 and 20).
    CCode* Stepped(bool withSource)
    {
        g_VMGameServices.debugLineTable = Lines;
        g_VMGameServices.debugSourceText = withSource ? Source : nullptr;
        return Code("push.e 1\npopz.i\ncall.i count_probe argc=0\npopz.v\ncall.i count_probe argc=0\npopz.v\nexit.i\n");
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, DebugLoop, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(DebugLoop, StepIntoStopsAtTheFirstInstructionOfAnotherLine)
{
    CCode* code = Stepped(true);
    g_VMDebug.stepMode = 0;
    g_VMDebug.savedSourceText = kSource;
    g_VMDebug.savedLine = 1;
    EXPECT_EQ(Outcome(code), "undefined");
    // The replaced instruction ran once, after the pause.
    EXPECT_EQ(g_probeCalls, 2);
    if (GetParam() == Loop::Prepared) {
        EXPECT_EQ(g_waits, 0);
        EXPECT_EQ(g_VMDebug.stepMode, 0);
        return;
    }
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_waitPc, 8);
    EXPECT_EQ(g_probesAtWait, 0);
    EXPECT_EQ(g_VMDebug.stepMode, -1);
}

TEST_P(DebugLoop, CodeWithoutSourceTextNeverStopsByStepping)
{
    CCode* code = Stepped(false);
    g_VMDebug.stepMode = 0;
    g_VMDebug.savedSourceText = kSource;
    g_VMDebug.savedLine = 1;
    EXPECT_EQ(Outcome(code), "undefined");
    EXPECT_EQ(g_probeCalls, 2);
    EXPECT_EQ(g_waits, 0);
    EXPECT_EQ(g_VMDebug.stepMode, 0);
}

TEST_P(DebugLoop, StepOverPassesDeeperCalls)
{
    g_VMGameServices.debugLineTable = Lines;
    g_VMGameServices.debugSourceText = [](int32_t) -> const char* { return "x\ny\nz\n"; };
    // The callee has source text of its own: stepping into it would stop at once.
    const int32_t script = Script(Code("call.i count_probe argc=0\npopz.v\nexit.i\n"));
    g_VMGameServices.debugSourceText = Source;
    CCode* caller = Code("call.i " + std::to_string(script) +
                         " argc=0\npopz.v\ncall.i count_probe argc=0\npopz.v\npush.e 1\npopz.i\nexit.i\n");
    g_VMDebug.stepMode = 1;
    g_VMDebug.savedSourceText = kSource;
    g_VMDebug.savedLine = 1;
    g_VMDebug.savedDepth = 1;
    EXPECT_EQ(Outcome(caller), "undefined");
    EXPECT_EQ(g_probeCalls, 2);
    if (GetParam() == Loop::Prepared) return;
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_waitPc, 8);          // back in the caller, on line 2
    EXPECT_EQ(g_probesAtWait, 1);    // after the callee's probe
}

TEST_P(DebugLoop, ABreakRequestStopsAtTheNextInstruction)
{
    CCode* code = Stepped(true);
    g_VMDebug.breakRequest = true;
    EXPECT_EQ(Outcome(code), "undefined");
    EXPECT_EQ(g_probeCalls, 2);
    if (GetParam() == Loop::Prepared) {
        EXPECT_TRUE(g_VMDebug.breakRequest);
        return;
    }
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_waitPc, 0);
    EXPECT_FALSE(g_VMDebug.breakRequest);
    EXPECT_EQ(g_VMDebug.stepMode, -1);
}

TEST_P(DebugLoop, ThePollRunsWhileTheMainLoopRuns)
{
    static int polls;
    static bool running;
    polls = 0;
    g_VMGameServices.mainLoopRunning = [] { return running; };
    g_VMDebug.poll = [](int64_t elapsed) {
        ++polls;
        EXPECT_GT(elapsed, 500000);
    };
    g_VMDebug.lastPollTime = -1000000000;
    // About 50000 instructions.
    CCode* code = Code(
        "push.e 0\nconv.i.v\npop.v.v $a$ local\n"
        "top: push.l.v $a$\npush.i 7000\nset.i.v lt\nbf out\n"
        "push.l.v $a$\npush.i.e 1\nadd.i.v\npop.v.v $a$ local\nb top\n"
        "out: exit.i\n");
    names.Local("a", 100000);
    running = false;
    Outcome(code);
    EXPECT_EQ(polls, 0);
    running = true;
    Outcome(code);
    if (GetParam() == Loop::Prepared) EXPECT_EQ(polls, 0);
    else EXPECT_GE(polls, 2);
}

TEST_P(Interpreter, AGivenLocalsObjectIsUsedAndKept)
{
    names.Local("a", 100000);
    KXObjectBase* locals = VM_CreateLocals(16);
    EXPECT_STREQ(locals->m_class, "Locals");
    RValue result = Undefined();
    VM_Exec(Code("push.d 5.0\nconv.d.v\npop.v.v $a$ local\nexit.i\n"), nullptr, nullptr, &result, locals, 0, nullptr, nullptr);
    const RValue* cell = VM_FindLocalCell(locals, 100000);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(Describe(*cell), "real 5");
    // The next run sees what the first one left.
    VM_Exec(Code("push.v $a$ local\nret.v\n"), nullptr, nullptr, &result, locals, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 5");
    VM_FreeLocals(locals);
}

// A run of code that can reach no locals object (only stack operations, variables of self named
// in the word, script calls by index) goes without one, unless a debugger looks at the runs; code
// that can reach its locals in any way has them.
TEST_P(Interpreter, ARunGetsALocalsObjectWhenItsCodeCanReachItOrADebuggerLooks)
{
    static bool probed;
    static KXObjectBase* seen;
    // Called from a script: the callee's frame holds the run's locals object.
    Builtin("caller_locals", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        probed = true;
        seen = VM_CurrentContext->pFrame->savedLocals;
    });
    names.Local("a", 100000);
    names.BuiltinVariable("probe_level", 5);
    const std::string probe = std::to_string(Script(Code("call.i caller_locals argc=0\npopz.v\nexit.i\n")));
    const std::string call = "call.i " + probe + " argc=0\npopz.v\n";
    struct Case {
        std::string text;
        bool reachesLocals;
        const char* outcome;
    };
    const Case cases[] = {
        {call + "push.d 2.0\npush.d 3.0\nadd.d.d\nret.d\n", false, "real 5"},
        {"push.d 4.0\nconv.d.v\npop.v.v $a$ local\n" + call + "push.l.v $a$\nret.v\n", true, "real 4"},
        {"push.d 4.0\nconv.d.v\npop.v.v $a$ local\n" + call + "push.v $a$ local\nret.v\n", true, "real 4"},
        {call + "push.s \"text\"\nconv.s.v\nret.v\n", false, "string text"},
        // A built-in variable of self is the instance's (none here: the read fails after the call).
        {call + "push.v $probe_level$ self\nret.v\n", false, "error: Variable <unknown_object>.<unknown built-in variable>(5, -2147483648) not set before reading it."},
        // A built-in call may look at the run: the run has its locals.
        {call + "call.i count_probe argc=0\nret.v\n", true, "undefined"},
    };
    for (const Case& c : cases) {
        probed = false;
        seen = nullptr;
        EXPECT_EQ(Outcome(Code(c.text)), c.outcome) << c.text;
        EXPECT_TRUE(probed) << c.text;
        const bool expected = c.reachesLocals || GetParam() == Loop::Debug;
        EXPECT_EQ(seen != nullptr, expected) << c.text;
    }
    EXPECT_EQ(VM_CurrentContext, nullptr);
}

TEST_P(Interpreter, DeclarationsPutTheArgumentsObjectInLocalSlotZero)
{
    static KXObjectBase* seen;
    static uint32_t seenFlags;
    Builtin("slot_probe", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        const RValue* slot = VM_CurrentContext->pLocals->FindOwnVar(0);
        seen = slot != nullptr && slot->Kind() == VALUE_OBJECT ? slot->pObj : nullptr;
        seenFlags = slot != nullptr ? slot->flags : 0;
    });
    g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
    KXObjectBase* arguments = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue result = Undefined();
    VM_Exec(Code("call.i slot_probe argc=0\npopz.v\nexit.i\n"), nullptr, nullptr, &result, nullptr, 0, nullptr, arguments);
    EXPECT_EQ(seen, arguments);
    EXPECT_EQ(seenFlags, 5u);
    // Without the model slot 0 is left alone.
    g_VMGameServices.headerInfoFlags = 0;
    VM_Exec(Code("call.i slot_probe argc=0\npopz.v\nexit.i\n"), nullptr, nullptr, &result, nullptr, 0, nullptr, arguments);
    EXPECT_EQ(seen, nullptr);
    KXObjectBase_Free(arguments, false);
}

TEST_P(Interpreter, RefusedCodeRaisesAnErrorNamingItWhenCalled)
{
    // Refused code never runs silently, whether run by itself or called as a script.
    CodeImage::Entry bad;
    bad.name = "qvl_Script_refused";
    CCode* refused = Code("popz.v\nexit.i\n", bad);
    EXPECT_EQ(Outcome(refused), "error: Damaged bytecode in qvl_Script_refused: the code cannot run");
    const std::string script = std::to_string(Script(refused));
    CCode* caller = Code("call.i " + script + " argc=0\nret.v\n");
    EXPECT_EQ(Outcome(caller), "error: Damaged bytecode in qvl_Script_refused: the code cannot run");
}

TEST_P(Interpreter, AnInstructionThatAlwaysRaisesEndsItsPathAndRaisesWhenReached)
{
    // A pair with a bool or a float has no operation: what compiled code does with its result
    // never runs, so the code is taken and the instruction's own error is raised.
    for (const char* text : {"push.b true\npush.i.e 1\nadd.i.b\npopz.v\nexit.i\n",
                             "push.f 1.5\npush.d 2.0\nmul.d.f\nconv.v.d\npopz.d\nexit.i\n"}) {
        CCode* code = Code(text);
        ASSERT_TRUE(code->m_pCode->Prepare(0, code->m_pName)) << text;
        const std::string outcome = Outcome(code);
        EXPECT_NE(outcome.find("Execution Error"), std::string::npos) << text << outcome;
    }
}
