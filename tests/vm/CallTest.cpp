// Calls: scripts through frames (padding, results, what is released, growing the stack) and
// built-in functions by index.
#include "VMTestSupport.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "value/Array.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "support/ConsoleCapture.h"
#include "vm/FrameSwitch.h"


namespace {

std::vector<std::string> g_args;
int32_t g_argCount = 0;
int g_calls = 0;
bool g_argsInBlock = false;
bool g_argsAligned = false;
std::vector<int32_t> g_stackSizes;
CInstance* g_self = nullptr;
CInstance* g_other = nullptr;
std::string g_name;
int64_t g_owner = 0;
int g_more = 0;
KXObjectBase* g_locals[2] = {};

bool InBlock(const void* p)
{
    const VMExecContext* c = VM_CurrentContext;
    return p >= c->pStack && p < c->pStack + c->stackSize;
}

// The arguments of the running code.
void ArgsProbe(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_argCount = VM_RunningArgCount();
    g_args.clear();
    for (int32_t i = 0; i < VM_RunningArgCount() && i < 8; ++i) g_args.push_back(Describe(VM_RunningArgs()[i]));
    if (VM_RunningArgCount() > 8) g_args.push_back("last " + Describe(VM_RunningArgs()[VM_RunningArgCount() - 1]));
    g_argsInBlock = InBlock(VM_RunningArgs()) && InBlock(VM_RunningArgs() + VM_RunningArgCount() - 1);
    g_argsAligned = reinterpret_cast<uintptr_t>(VM_RunningArgs()) % 8 == 0;
    g_stackSizes.push_back(VM_CurrentContext->stackSize);
    RValue_InitReal(result, VM_RunningArgCount());
}

// What a built-in sees of its call.
void Sum(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    ++g_calls;
    g_self = self;
    g_other = other;
    g_name = g_CurrentBuiltinName;
    g_owner = g_CurrentArrayOwner;
    g_argsAligned = reinterpret_cast<uintptr_t>(args) % 8 == 0;
    g_argsInBlock = argc == 0 || InBlock(args);
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += Arg_GetRealFull(args, argc, i);
    RValue_InitReal(result, sum);
}

void Fail(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Value_RaiseError("failing built-in"); }

// True for the first g_more calls.
std::vector<int32_t> g_growth;
void More(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (g_growth.empty() || g_growth.back() != VM_CurrentContext->stackSize) g_growth.push_back(VM_CurrentContext->stackSize);
    RValue_InitBool(result, g_more-- > 0);
}

void LocalsProbe(RValue*, CInstance*, CInstance*, int32_t, RValue*) { g_locals[g_calls++ % 2] = VM_CurrentContext->pLocals; }

// Every locals object a probe saw while it was in use, in order.
std::vector<KXObjectBase*> g_seen;
void SeenProbe(RValue*, CInstance*, CInstance*, int32_t, RValue*) { g_seen.push_back(VM_CurrentContext->pLocals); }

// What a function literal does to the locals of the run that makes it: it keeps them.
KXObjectBase* g_kept = nullptr;
void KeepLocals(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    g_kept = VM_CurrentContext->pLocals;
    VM_CurrentContext->localsBorrowed = 1;
    g_kept->m_flags |= OBJFLAG_CAPTURED;
}

void Collect(RValue*, CInstance*, CInstance*, int32_t, RValue*) { GC_CollectNow(); }
// Whoever kept the locals reaches them.
void MarkKept() { GC_MarkRoot(g_kept); }

// Runs the code of g_inner as a run of its own, nested in the built-in.
CCode* g_inner = nullptr;
std::string g_innerOutcome;
void RunInner(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue inner = Value_Undefined();
    VM_Exec(g_inner, nullptr, nullptr, &inner, nullptr, 0, nullptr, nullptr);
    g_innerOutcome = Describe(inner);
    RValue_Release(&inner);
    RValue_InitReal(result, 0);
}

class Calls : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_args.clear();
        g_argCount = 0;
        g_calls = 0;
        g_stackSizes.clear();
        g_more = 0;
        g_growth.clear();
        Builtin("args_probe", ArgsProbe);
        Builtin("sum", Sum);
        Builtin("fail", Fail);
        Builtin("more", More);
        Builtin("locals_probe", LocalsProbe);
        Builtin("seen_probe", SeenProbe);
        Builtin("keep_locals", KeepLocals);
        Builtin("collect", Collect);
        Builtin("run_inner", RunInner);
        g_seen.clear();
        g_kept = nullptr;
        names.Local("a", 100000);
        names.Local("b", 100001);
    }

    // A script of the text declaring that many arguments (and flags); answers its call index.
    std::string ScriptOf(const std::string& text, uint16_t arguments = 0, uint16_t flags = 0)
    {
        CodeImage::Entry entry;
        entry.arguments = arguments;
        entry.flags = flags;
        return std::to_string(Script(Code(text, entry)));
    }

    // The outcome of a body without arguments run at the run's base, called by code without
    // locals, and called by code with them.
    void ExpectValueOfBody(const std::string& body, const std::string& outcome)
    {
        EXPECT_EQ(Outcome(Code(body)), outcome) << "at the base: " << body;
        const std::string script = ScriptOf(body);
        EXPECT_EQ(Outcome(Code("call.i " + script + " argc=0\nret.v\n")), outcome) << "called: " << body;
        EXPECT_EQ(Outcome(Code("push.e 3\nconv.i.v\npop.v.v $a$ local\ncall.i " + script +
                               " argc=0\npush.l.v $a$\npop.v.v $b$ local\nret.v\n")),
                  outcome)
            << "called by code with locals: " << body;
    }
};

// Pushes n real arguments 1, 2, ... (the first on top).
std::string Args(int n)
{
    std::string text;
    for (int i = n; i >= 1; --i) text += "push.d " + std::to_string(i) + ".0\nconv.d.v\n";
    return text;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Calls, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Calls, MissingDeclaredArgumentsAreUndefined)
{
    const std::string script = ScriptOf("call.i args_probe argc=0\nret.v\n", 3);
    EXPECT_EQ(Outcome(Code(Args(1) + "call.i " + script + " argc=1\nret.v\n")), "real 3");
    EXPECT_EQ(g_argCount, 3);
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "undefined", "undefined"}));
    // With more than it declares, a script sees them all.
    EXPECT_EQ(Outcome(Code(Args(5) + "call.i " + script + " argc=5\nret.v\n")), "real 5");
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "real 2", "real 3", "real 4", "real 5"}));
}

TEST_P(Calls, ReturnsLeaveOneWholeValueInTheArgumentsPlace)
{
    struct Case {
        const char* callee;
        const char* outcome;
    };
    const Case cases[] = {
        {"exit.i\n", "undefined"},
        {"push.d 2.0\npopz.d\n", "real 0"},  // no return: real 0
        // Branches to the end of the code, and a call that is the code's last instruction.
        {"push.e 1\nconv.i.v\npop.v.v $a$ local\nb end\npush.e 2\nret.i\nend:\n", "real 0"},
        {"push.e 1\npush.e 1\nset.i.i eq\nbt end\npush.e 2\nret.i\nend:\n", "real 0"},
        {"push.e 1\nconv.i.v\ncall.i @leaf@ argc=1\n", "real 0"},
        {"push.d 2.5\nret.d\n", "real 2.5"},
        {"push.l 3\nret.l\n", "int64 3"},
        {"push.e 6\nret.i\n", "real 6"},
        {"push.b true\nret.b\n", "bool 1"},
        {"push.s \"x\"\nret.s\n", "string x"},
        {"push.e 1\nret.e\n", "undefined"},
        // Whatever the callee leaves under its result is dropped with its frame.
        {"push.d 7.0\npush.d 8.0\nconv.d.v\nret.v\n", "real 8"},
        // A sum returned at once.
        {"push.d 2.5\nconv.d.v\npush.d 4.0\nconv.d.v\nadd.v.v\nret.v\n", "real 6.5"},
        {"push.d 7.0\nconv.d.v\npush.d 2.5\nconv.d.v\npush.d 4.0\nconv.d.v\nadd.v.v\nret.v\n", "real 6.5"},
    };
    const std::string leaf = ScriptOf("push.e 4\nret.i\n", 1);
    for (const Case& c : cases) {
        std::string callee = c.callee;
        if (const size_t at = callee.find("@leaf@"); at != std::string::npos) callee.replace(at, 6, leaf);
        const std::string script = ScriptOf(callee, 1);
        // 9 lies under the call; the call's two arguments and its result must leave it there.
        CCode* caller = Code("push.e 9\n" + Args(2) + "call.i " + script +
                             " argc=2\npop.v.v $a$ local\nconv.i.v\npop.v.v $b$ local\n"
                             "push.l.v $b$\npush.i.e 9\nset.i.v eq\nbt fine\npush.e 0\nret.i\n"
                             "fine: push.l.v $a$\nret.v\n");
        EXPECT_EQ(Outcome(caller), c.outcome) << c.callee;
    }
}

TEST_P(Calls, TheCallerContinuesWithItsOwnState)
{
    // Caller and callee each have their own locals object; the callee's goes with its return.
    const std::string script = ScriptOf("push.d 9.0\nconv.d.v\npop.v.v $a$ local\ncall.i locals_probe argc=0\npopz.v\nexit.i\n");
    CCode* caller = Code("push.d 5.0\nconv.d.v\npop.v.v $a$ local\ncall.i locals_probe argc=0\npopz.v\n" + Args(1) +
                         "call.i " + script + " argc=1\npopz.v\ncall.i args_probe argc=0\npopz.v\npush.l.v $a$\nret.v\n");
    EXPECT_EQ(Outcome(caller, {Real(1.0), Real(2.0)}), "real 5");
    EXPECT_NE(g_locals[0], g_locals[1]);
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "real 2"}));
}

TEST_P(Calls, StringsGoWithTheArgumentsAndLocalsThatHeldThem)
{
    // The callee keeps its argument in a local; both go at its return (the fixture counts records).
    const std::string script = ScriptOf("push.s \"mine\"\npop.v.s $b$ local\nexit.i\n");
    CCode* caller = Code("push.s \"arg\"\nconv.s.v\ncall.i " + script + " argc=1\npopz.v\nexit.i\n");
    EXPECT_EQ(Outcome(caller), "undefined");
    const std::string back = ScriptOf("push.s \"back\"\nconv.s.v\nret.v\n");
    EXPECT_EQ(Outcome(Code("push.s \"arg\"\nconv.s.v\ncall.i " + back + " argc=1\nret.v\n")), "string back");
}

TEST_P(Calls, ScriptsWithoutBytecodeAnswerUndefinedInPlaceAndRefusedOnesRaise)
{
    auto* nothing = new CScript;  // a script whose code object has no bytecode
    nothing->SetCode(Make(9999));
    const std::string none = std::to_string(100000 + Script_Add(nothing));
    DebugConsoleCapture console;
    CCode* caller = Code("push.e 7\n" + Args(2) + "call.i " + none +
                         " argc=2\npop.v.v $a$ local\nconv.i.v\npush.l.v $a$\npop.v.v $b$ local\nret.v\n");
    EXPECT_EQ(Outcome(caller), "real 7");
    EXPECT_EQ(Outcome(Code(Args(1) + "call.i " + none + " argc=1\nret.v\n")), "undefined");
    // Its arguments are released before the error leaves (the fixture counts string records).
    CodeImage::Entry bad;
    bad.name = "qvl_Script_refused";
    const std::string damaged = std::to_string(Script(Code("popz.v\nexit.i\n", bad)));
    EXPECT_EQ(Outcome(Code("push.s \"arg\"\nconv.s.v\ncall.i " + damaged + " argc=1\nret.v\n")),
              "error: Damaged bytecode in qvl_Script_refused: the code cannot run");
    EXPECT_EQ(Outcome(Code("call.i 100077 argc=0\nret.v\n")), "error: call to non-existent script\n");
}

TEST_P(Calls, TheFirstArgumentCanNameTheScript)
{
    const std::string script = ScriptOf("call.i args_probe argc=0\nret.v\n", 1);
    // call.i 499999 (index, x) calls the script with x alone.
    CCode* caller = Code("push.d 5.0\nconv.d.v\npush.i " + script + "\nconv.i.v\ncall.i 499999 argc=2\nret.v\n");
    EXPECT_EQ(Outcome(caller), "real 1");
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 5"}));
    EXPECT_EQ(Outcome(Code("push.e 3\nconv.i.v\ncall.i 499999 argc=1\nret.v\n")), "error: call to non-existent script\n");
}

TEST_P(Calls, CodeWithoutLocalsDropsWhatItStoresThere)
{
    const std::string script = ScriptOf("push.d 1.0\nconv.d.v\npop.v.v $a$ local\npush.d 2.0\nconv.d.v\nret.v\n", 0,
                                        CODE_FLAG_NO_LOCALS);
    EXPECT_EQ(Outcome(Code("call.i " + script + " argc=0\nret.v\n")), "real 2");
    const std::string reads = ScriptOf("push.l.v $a$\nret.v\n", 0, CODE_FLAG_NO_LOCALS);
    EXPECT_EQ(Outcome(Code("call.i " + reads + " argc=0\nret.v\n")),
              "error: local variable <unknown variable>(-1610512736, -2147483648) not set before reading it.");
}

TEST_P(Calls, CodeWithoutLocalsCalledByCodeWithThemNeitherReadsNorWritesTheCallers)
{
    // The caller's a stays 5 through a callee that stores its own and one that reads it.
    const std::string stores = ScriptOf("push.d 1.0\nconv.d.v\npop.v.v $a$ local\npush.d 2.0\nconv.d.v\nret.v\n", 0,
                                        CODE_FLAG_NO_LOCALS);
    const std::string keeps = "push.d 5.0\nconv.d.v\npop.v.v $a$ local\n";
    EXPECT_EQ(Outcome(Code(keeps + "call.i " + stores + " argc=0\npopz.v\npush.l.v $a$\nret.v\n")), "real 5");
    const std::string reads = ScriptOf("push.l.v $a$\nret.v\n", 0, CODE_FLAG_NO_LOCALS);
    EXPECT_EQ(Outcome(Code(keeps + "call.i " + reads + " argc=0\nret.v\n")),
              "error: local variable <unknown variable>(-1610512736, -2147483648) not set before reading it.");
}

TEST_P(Calls, AStackWithoutHeadroomMovesAndItsFramesStillReturn)
{
    // Each level calls the next with the arguments (1, 2) while "more" says so, then checks
    // its own arguments after the deeper calls came back.
    CodeImage::Entry entry;
    entry.arguments = 2;
    CCode* code = Code("call.i more argc=0\nconv.v.b\nbf done\n" + Args(2) + "call.i 100000 argc=2\npopz.v\n"
                       "done: call.i args_probe argc=0\nret.v\n", entry);
    ASSERT_EQ(Script(code), 100000);
    g_more = 600;
    EXPECT_EQ(Outcome(code, {Real(1.0), Real(2.0)}), "real 2");
    ASSERT_EQ(g_stackSizes.size(), 601u);
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "real 2"}));
    EXPECT_TRUE(g_argsInBlock);
    EXPECT_TRUE(g_argsAligned);
    // The block grew by at least half its size (and whole 16 KB steps) while the calls went
    // deeper, and each level came back to its own arguments in it.
    ASSERT_GE(g_growth.size(), 3u);
    EXPECT_EQ(g_growth[0], kVMStackBlockSize);
    for (size_t i = 1; i < g_growth.size(); ++i) {
        EXPECT_GE(g_growth[i] - g_growth[i - 1], std::max(kVMStackGrowStep, g_growth[i - 1] / 2)) << i;
        EXPECT_EQ(g_growth[i] % kVMStackGrowStep, 0) << i;
    }
    for (int32_t size : g_stackSizes) EXPECT_EQ(size, g_growth.back());
}

TEST_P(Calls, LargeDeclaredArgumentCountsGetTheirRoom)
{
    const std::string script = ScriptOf("call.i args_probe argc=0\nret.v\n", 8191);
    EXPECT_EQ(Outcome(Code(Args(1) + "call.i " + script + " argc=1\nret.v\n")), "real 8191");
    EXPECT_EQ(g_argCount, 8191);
    EXPECT_EQ(g_args.front(), "real 1");
    EXPECT_EQ(g_args.back(), "last undefined");
    EXPECT_TRUE(g_argsInBlock);
    // The same for a run of code that declares them.
    CodeImage::Entry entry;
    entry.arguments = 8191;
    EXPECT_EQ(Outcome(Code("call.i args_probe argc=0\nret.v\n", entry), {Real(4.0)}), "real 8191");
    EXPECT_EQ(g_args.front(), "real 4");
    EXPECT_EQ(g_args.back(), "last undefined");
    EXPECT_TRUE(g_argsInBlock);
}

TEST_P(Calls, CodeThatPushesMuchGetsALargerBlock)
{
    // 5000 doubles and a call at the deepest point: 40 KB of stack.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "push.d 1.0\n";
    text += Args(1) + "call.i sum argc=1\npopz.v\n";
    for (int i = 0; i < 4999; ++i) text += "popz.d\n";
    text += "ret.d\n";
    CCode* code = Code(text);
    ASSERT_TRUE(code->m_pCode->Prepare(0, code->m_pName));
    EXPECT_EQ(code->m_pCode->m_maxStackDepth, 40016);
    EXPECT_EQ(Outcome(code), "real 1");
    EXPECT_TRUE(g_argsInBlock);
    // And as a script called from a stack that has little room left.
    const std::string script = std::to_string(Script(code));
    EXPECT_EQ(Outcome(Code("push.d 1.0\npush.d 2.0\ncall.i " + script + " argc=0\nret.v\n")), "real 1");
    EXPECT_TRUE(g_argsInBlock);
}

TEST_P(Calls, BuiltInsTakeTheirArgumentsAndLeaveTheirResult)
{
    auto* self = reinterpret_cast<CInstance*>(0x1000);
    auto* other = reinterpret_cast<CInstance*>(0x2000);
    // A 9 under three arguments: the result takes the arguments' place.
    CCode* code = Code("push.e 9\n" + Args(3) +
                       "call.i sum argc=3\npop.v.v $a$ local\nconv.i.v\npush.l.v $a$\nadd.v.v\nret.v\n");
    RValue result = Undefined();
    g_CurrentBuiltinName = "outer";
    VM_Exec(code, self, other, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Describe(result), "real 15");
    EXPECT_EQ(g_self, self);
    EXPECT_EQ(g_other, other);
    EXPECT_EQ(g_name, "sum");
    EXPECT_STREQ(g_CurrentBuiltinName, "outer");
    EXPECT_EQ(g_owner, 0x1000);
    // The 9 left the arguments on a 4-byte boundary: the built-in still gets them aligned.
    EXPECT_TRUE(g_argsAligned);
    EXPECT_FALSE(g_argsInBlock);
    // No arguments: the result is pushed.
    EXPECT_EQ(Outcome(Code("call.i sum argc=0\nret.v\n")), "real 0");
    EXPECT_TRUE(g_argsAligned);
    EXPECT_EQ(Outcome(Code("call.i 50 argc=0\nret.v\n")), "error: call to non-existent function 50\n");
    g_CurrentBuiltinName = "";
}

TEST_P(Calls, ABuiltInsErrorPutsBackWhatTheCallChanged)
{
    const int32_t owners = g_GCOwnerStack.count;
    g_CurrentArrayOwner = 42;
    EXPECT_EQ(Outcome(Code(Args(2) + "call.i fail argc=2\nret.v\n")), "error: failing built-in");
    EXPECT_EQ(g_GCOwnerStack.count, owners);
    EXPECT_STREQ(g_CurrentBuiltinName, "");
    EXPECT_EQ(g_CurrentArrayOwner, 42);
    g_CurrentArrayOwner = 0;
}

TEST_P(Calls, EveryArgumentThatIsNotARealGoesWithTheReturn)
{
    // One, two and three string arguments (the return tests the first two itself and leaves the
    // rest to a loop), and reals among them; the fixture counts the string records.
    for (int n = 1; n <= 4; ++n) {
        std::string args;
        for (int i = n; i >= 1; --i) args += i == 3 ? "push.d 3.0\nconv.d.v\n" : "push.s \"a" + std::to_string(i) + "\"\nconv.s.v\n";
        const std::string script = ScriptOf("push.d 1.5\nconv.d.v\nret.v\n", n);
        // 9 lies under the call: the return leaves its value just above it.
        CCode* caller = Code("push.e 9\n" + args + "call.i " + script + " argc=" + std::to_string(n) +
                             "\npop.v.v $a$ local\nconv.i.v\npop.v.v $b$ local\n"
                             "push.l.v $b$\npush.i.e 9\nset.i.v eq\nbt fine\npush.e 0\nret.i\n"
                             "fine: push.l.v $a$\nret.v\n");
        EXPECT_EQ(Outcome(caller), "real 1.5") << n << " arguments";
    }
}

TEST_P(Calls, ScriptArgumentsAreAlignedWhereverTheStackStands)
{
    const std::string script = ScriptOf("call.i args_probe argc=0\nret.v\n", 2);
    CCode* caller = Code("push.e 9\n" + Args(1) + "call.i " + script +
                         " argc=1\npopz.v\npush.e 4\n" + Args(2) + "call.i " + script + " argc=2\npopz.v\npopz.i\nret.i\n");
    EXPECT_EQ(Outcome(caller), "real 9");
    EXPECT_TRUE(g_argsAligned);
    EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "real 2"}));
}

// A call given all the arguments its script declares, wherever four-byte values left the stack
// pointer: the arguments the script sees lie aligned and in order, and the caller's values
// beneath them are its own again after the return. Each call runs twice from its place.
TEST_P(Calls, ACallGivenAllItsArgumentsGetsThemAlignedWhereverTheStackStands)
{
    const std::string script = ScriptOf("call.i args_probe argc=0\nret.v\n", 2);
    struct Case {
        const char* beneath;
        const char* top;  // what the caller returns afterwards: the last value it left beneath
    };
    const Case cases[] = {{"push.e 9\n", "real 9"}, {"push.e 9\npush.e 8\n", "real 8"}, {"push.e 9\npush.e 8\npush.e 7\n", "real 7"}};
    for (const Case& c : cases) {
        const std::string call = Args(2) + "call.i " + script + " argc=2\npopz.v\n";
        g_argsAligned = false;
        g_args.clear();
        EXPECT_EQ(Outcome(Code(c.beneath + call + call + "ret.i\n")), c.top) << c.beneath;
        EXPECT_TRUE(g_argsAligned) << c.beneath;
        EXPECT_EQ(g_args, (std::vector<std::string>{"real 1", "real 2"})) << c.beneath;
    }
}

// f(n): a = n; b = "level"; return a < 1 ? a : 2 * f(a - 1) + a — each level reads its own a
// after the deeper levels ran, so a level that got a deeper one's locals gives another sum.
TEST_P(Calls, RecursionGivesEachLevelItsOwnLocalsAndReusesThemAfterwards)
{
    const std::string self = std::to_string(100000 + Script_GetCount());
    const std::string f = ScriptOf("push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.s \"level\"\npop.v.s $b$ local\n"
                                   "call.i seen_probe argc=0\npopz.v\n"
                                   "push.l.v $a$\npush.e 1\nset.i.v lt\nbf deeper\npush.l.v $a$\nret.v\n"
                                   "deeper: push.l.v $a$\npush.e 1\nsub.i.v\ncall.i " + self +
                                   " argc=1\npush.e 2\nmul.i.v\npush.l.v $a$\nadd.v.v\npush.l.v $b$\npopz.v\nret.v\n", 1);
    ASSERT_EQ(f, self);
    // 0, 1, 4, 11, 26, 57
    const std::vector<std::pair<int, std::string>> cases = {{0, "real 0"}, {1, "real 1"}, {3, "real 11"}, {5, "real 57"}};
    for (const auto& [n, expected] : cases) {
        g_seen.clear();
        EXPECT_EQ(Outcome(Code("push.d " + std::to_string(n) + ".0\nconv.d.v\ncall.i " + f + " argc=1\nret.v\n")), expected) << n;
        // Levels active together hold different objects.
        const std::set<KXObjectBase*> distinct(g_seen.begin(), g_seen.end());
        EXPECT_EQ(distinct.size(), g_seen.size()) << n;
    }
    // Once the levels have ended, the next calls take the objects they gave back.
    std::vector<KXObjectBase*> first;
    for (int run = 0; run < 2; ++run) {
        g_seen.clear();
        EXPECT_EQ(Outcome(Code("push.d 5.0\nconv.d.v\ncall.i " + f + " argc=1\nret.v\n")), "real 57");
        const std::set<KXObjectBase*> now(g_seen.begin(), g_seen.end());
        if (run == 0) first.assign(now.begin(), now.end());
        else EXPECT_EQ(std::vector<KXObjectBase*>(now.begin(), now.end()), first);
    }
}

TEST_P(Calls, AReusedLocalsObjectStartsEmpty)
{
    // The first call leaves a string and a number in its locals; the next call of any script
    // reads them as never set.
    const std::string writes = ScriptOf("push.s \"left\"\npop.v.s $a$ local\npush.d 3.0\nconv.d.v\npop.v.v $b$ local\n"
                                        "call.i locals_probe argc=0\npopz.v\nexit.i\n");
    const std::string reads = ScriptOf("call.i locals_probe argc=0\npopz.v\npush.l.v $b$\nret.v\n");
    CCode* caller = Code("call.i " + writes + " argc=0\npopz.v\ncall.i " + reads + " argc=0\nret.v\n");
    const std::string outcome = Outcome(caller);
    EXPECT_EQ(outcome.rfind("error: local variable ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("(-1610512735, -2147483648) not set before reading it."), std::string::npos) << outcome;
    EXPECT_EQ(g_locals[0], g_locals[1]);
}

TEST_P(Calls, ALocalsObjectThatIsKeptIsNeverHandedToAnotherCall)
{
    const std::string keeps = ScriptOf("push.s \"kept\"\npop.v.s $a$ local\ncall.i keep_locals argc=0\npopz.v\n"
                                       "call.i seen_probe argc=0\npopz.v\nexit.i\n");
    const std::string other = ScriptOf("push.s \"other\"\npop.v.s $a$ local\ncall.i seen_probe argc=0\npopz.v\nexit.i\n");
    CCode* caller = Code("call.i " + keeps + " argc=0\npopz.v\ncall.i collect argc=0\npopz.v\ncall.i " + other +
                         " argc=0\npopz.v\ncall.i " + other + " argc=0\npopz.v\nexit.i\n");
    GC_RegisterRootMarker(MarkKept);
    EXPECT_EQ(Outcome(caller), "undefined");
    GC_UnregisterRootMarker(MarkKept);
    ASSERT_NE(g_kept, nullptr);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0], g_kept);
    EXPECT_NE(g_seen[1], g_kept);
    EXPECT_NE(g_seen[2], g_kept);
    // The kept object still holds what its call stored.
    const RValue* cell = VM_FindLocalCell(g_kept, 100000);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(Describe(*cell), "string kept");
    g_kept->m_flags &= ~OBJFLAG_CAPTURED;
    VM_FreeLocals(g_kept);
}

TEST_P(Calls, CollectionsDuringCallsKeepGivenBackLocalsUsable)
{
    // The caller's local holds an array; calls end and give their locals back, a collection
    // runs between them and inside one, and the array and every later call stay sound.
    const std::string callee = ScriptOf("push.d 4.0\nconv.d.v\npush.i 1\npop.v.v $b$ local index\ncall.i collect argc=0\npopz.v\n"
                                        "push.i 1\npush.v $b$ local index\nret.v\n");
    std::string text = "push.d 7.0\nconv.d.v\npush.i 0\npop.v.v $a$ local index\n";
    for (int i = 0; i < 3; ++i)
        text += "call.i " + callee + " argc=0\npopz.v\ncall.i collect argc=0\npopz.v\n";
    text += "call.i " + callee + " argc=0\npush.i 0\npush.v $a$ local index\nadd.v.v\nret.v\n";
    EXPECT_EQ(Outcome(Code(text)), "real 11");
    EXPECT_GT(VM_SpareLocalsCount(), 0);
}

TEST_P(Calls, ARunNestedInABuiltInTakesLocalsOfItsOwn)
{
    // A script calls a built-in that starts a run of its own, which calls a script as well:
    // none of them may get the locals of one still active.
    const std::string leaf = ScriptOf("push.d 2.0\nconv.d.v\npop.v.v $a$ local\ncall.i seen_probe argc=0\npopz.v\n"
                                      "push.l.v $a$\nret.v\n");
    g_inner = Code("push.d 3.0\nconv.d.v\npop.v.v $a$ local\ncall.i seen_probe argc=0\npopz.v\ncall.i " + leaf +
                   " argc=0\npush.l.v $a$\nadd.v.v\nret.v\n");
    const std::string outer = ScriptOf("push.d 5.0\nconv.d.v\npop.v.v $a$ local\ncall.i seen_probe argc=0\npopz.v\n"
                                       "call.i run_inner argc=0\npopz.v\ncall.i " + leaf + " argc=0\npopz.v\npush.l.v $a$\nret.v\n");
    EXPECT_EQ(Outcome(Code("call.i " + outer + " argc=0\nret.v\n")), "real 5");
    EXPECT_EQ(g_innerOutcome, "real 5");
    ASSERT_EQ(g_seen.size(), 4u);
    // outer, inner run, its leaf; the outer's own leaf call may take the inner ones' again.
    EXPECT_EQ(std::set<KXObjectBase*>(g_seen.begin(), g_seen.begin() + 3).size(), 3u);
    EXPECT_NE(g_seen[3], g_seen[0]);
}

TEST_P(Calls, CodeThatCanReachItsLocalsGetsThemAndCodeBetweenCallsKeepsItsOwn)
{
    // Called with 5: each body stores its argument where it reads it back, in any way code reaches
    // its locals object; code that reaches none runs without one. A body that keeps a local
    // across a call of code without locals must find it after.
    const std::string free = ScriptOf("push.v $n$ id=0 outerarg\npush.e 2\nmul.i.v\nret.v\n", 1);
    struct Case {
        std::string callee;
        const char* outcome;
    };
    const Case cases[] = {
        {"push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.l.v $a$\nret.v\n", "real 5"},
        {"push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.v $a$ local\nret.v\n", "real 5"},
        {"push.v $n$ id=0 outerarg\npush.i 1\npop.v.v $a$ local index\npush.i 1\npush.v $a$ local index\nret.v\n", "real 5"},
        {"push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.v $a$ scope\nret.v\n", "real 5"},
        {"push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.v $a$ localorself\nret.v\n", "real 5"},
        {"push.v $n$ id=0 outerarg\npop.v.v $a$ local\npush.v $n$ id=0 outerarg\ncall.i " + free +
             " argc=1\npopz.v\npush.l.v $a$\nret.v\n",
         "real 5"},
        {"push.v $n$ id=0 outerarg\npush.e 3\nadd.i.v\ncall.i " + free + " argc=1\nret.v\n", "real 16"},
        // Without locals, the argument is all there is.
        {"push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\nret.v\n", "real 4"},
    };
    for (const Case& c : cases) {
        const std::string script = ScriptOf(c.callee, 1);
        EXPECT_EQ(Outcome(Code("push.d 5.0\nconv.d.v\ncall.i " + script + " argc=1\nret.v\n")), c.outcome) << c.callee;
    }
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), and depth(n) = n < 1 ? 0 : depth(n - 1) + 1: code
// that needs no locals, called from itself.
TEST_P(Calls, RecursionWithoutLocalsGivesEachLevelItsOwnArgumentAtAnyDepth)
{
    const std::string fib = std::to_string(100000 + Script_GetCount());
    ASSERT_EQ(ScriptOf("push.v $n$ id=0 outerarg\npush.e 2\nset.i.v lt\nbf recurse\npush.v $n$ id=0 outerarg\nret.v\n"
                       "recurse: push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\ncall.i " + fib + " argc=1\n"
                       "push.v $n$ id=0 outerarg\npush.e 2\nsub.i.v\ncall.i " + fib + " argc=1\nadd.v.v\nret.v\n", 1),
              fib);
    const std::string depth = std::to_string(100000 + Script_GetCount());
    ASSERT_EQ(ScriptOf("push.v $n$ id=0 outerarg\npush.e 1\nset.i.v lt\nbf deeper\npush.e 0\nconv.i.v\nret.v\n"
                       "deeper: push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\ncall.i " + depth + " argc=1\n"
                       "push.e 1\nadd.i.v\nret.v\n", 1),
              depth);
    struct Case {
        const char* argument;
        const std::string& script;
        const char* outcome;
    };
    const Case cases[] = {
        {"push.d 0.0\nconv.d.v\n", fib, "real 0"},
        {"push.d 1.0\nconv.d.v\n", fib, "real 1"},
        {"push.d 10.0\nconv.d.v\n", fib, "real 55"},
        {"push.d 15.0\nconv.d.v\n", fib, "real 610"},
        // Not a real: the plain handlers decide, at whatever level.
        {"push.l 6\nconv.l.v\n", fib, "int64 8"},
        {"push.s \"6\"\nconv.s.v\n", fib, "real 8"},
        {"push.s \"x\"\nconv.s.v\n", fib, "error: unable to convert string \"x\" to int64"},
        // Deep enough that the stack grows beneath the calls.
        {"push.d 3000.0\nconv.d.v\n", depth, "real 3000"},
        // Deep, but far within the stack's bound.
        {"push.d 100000.0\nconv.d.v\n", depth, "real 100000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(Code(std::string(c.argument) + "call.i " + c.script + " argc=1\nret.v\n")), c.outcome) << c.argument;
}

// A sum returned at once, whatever its operands and wherever it stands: in a script called by
// code with locals or without, or at the run's base; with values left beneath it or none.
TEST_P(Calls, ASumReturnedAtOnceIsItsCodesValue)
{
    struct Case {
        const char* operands;
        const char* outcome;
    };
    const Case cases[] = {
        {"push.d 2.5\nconv.d.v\npush.d 4.0\nconv.d.v\n", "real 6.5"},
        {"push.d -1.5\nconv.d.v\npush.d 1.5\nconv.d.v\n", "real 0"},
        {"push.l 6\nconv.l.v\npush.d 2.0\nconv.d.v\n", "real 8"},
        {"push.d 2.0\nconv.d.v\npush.l 6\nconv.l.v\n", "real 8"},
        {"push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\n", "string xy"},
        {"push.s \"x\"\nconv.s.v\npush.d 1.0\nconv.d.v\n", "error: DoAdd :: Execution Error"},
        // Left beneath the operands: dropped with the frame, or left on the base's stack.
        {"push.d 9.0\nconv.d.v\npush.d 2.5\nconv.d.v\npush.d 4.0\nconv.d.v\n", "real 6.5"},
        {"push.s \"z\"\nconv.s.v\npush.d 2.5\nconv.d.v\npush.d 4.0\nconv.d.v\n", "real 6.5"},
    };
    for (const Case& c : cases) ExpectValueOfBody(std::string(c.operands) + "add.v.v\nret.v\n", c.outcome);
}

// The other operations' results returned at once take the same way as a sum, each its own
// operation in its operands' order: in a script called by code with locals or without, or at the
// run's base; with values left beneath them; with operands that are not both reals.
TEST_P(Calls, AResultOfArithmeticReturnedAtOnceIsItsCodesValue)
{
    struct Case {
        const char* operands;
        const char* op;
        const char* outcome;
    };
    const std::string sevenTwo = "push.d 7.0\nconv.d.v\npush.d 2.0\nconv.d.v\n";
    const Case cases[] = {
        {sevenTwo.c_str(), "sub", "real 5"},
        {sevenTwo.c_str(), "mul", "real 14"},
        {sevenTwo.c_str(), "div", "real 3.5"},
        {"push.d 1.0\nconv.d.v\npush.d 0.0\nconv.d.v\n", "div", "real inf"},
        {"push.l 6\nconv.l.v\npush.d 4.0\nconv.d.v\n", "sub", "real 2"},
        {"push.s \"x\"\nconv.s.v\npush.d 2.0\nconv.d.v\n", "mul", "error: DoMul :: Execution Error"},
        {"push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\n", "sub", "error: unable to convert string \"y\" to float"},
        // Left beneath the operands: dropped with the frame, or left on the base's stack.
        {"push.d 9.0\nconv.d.v\npush.d 3.0\nconv.d.v\npush.d 0.5\nconv.d.v\n", "sub", "real 2.5"},
        {"push.s \"z\"\nconv.s.v\npush.d 3.0\nconv.d.v\npush.d 0.5\nconv.d.v\n", "mul", "real 1.5"},
    };
    for (const Case& c : cases) ExpectValueOfBody(std::string(c.operands) + c.op + ".v.v\nret.v\n", c.outcome);
}

// An argument returned at once, whatever it holds: from code called with it, by code with
// locals or without, with values left beneath it or none, or a declared one the call did not give.
TEST_P(Calls, AnArgumentReturnedAtOnceIsItsCodesValue)
{
    struct Case {
        const char* body;
        const char* outcome;
    };
    const Case cases[] = {
        {"push.v $n$ id=0 outerarg\nret.v\n", "real 2.5"},
        {"push.v $m$ id=1 outerarg\nret.v\n", "string x"},
        {"push.v $k$ id=2 outerarg\nret.v\n", "undefined"},
        {"push.d 9.0\nconv.d.v\npush.v $n$ id=0 outerarg\nret.v\n", "real 2.5"},
        {"push.s \"z\"\nconv.s.v\npush.v $n$ id=0 outerarg\nret.v\n", "real 2.5"},
    };
    const std::string args = "push.s \"x\"\nconv.s.v\npush.d 2.5\nconv.d.v\n";
    for (const Case& c : cases) {
        const std::string script = ScriptOf(c.body, 3);
        EXPECT_EQ(Outcome(Code(args + "call.i " + script + " argc=2\nret.v\n")), c.outcome) << c.body;
        EXPECT_EQ(Outcome(Code("push.e 3\nconv.i.v\npop.v.v $a$ local\n" + args + "call.i " + script +
                               " argc=2\npush.l.v $a$\npop.v.v $b$ local\nret.v\n")),
                  c.outcome)
            << "called by code with locals: " << c.body;
    }
}

// A value returned at once while the pop has work of its own (the callee's locals object to give
// back, a try record, a string argument, a third argument, the profiler to tell): the pop does
// it all, for a returned argument and for a returned sum alike. The script runs twice, so that
// what the first pop gave back is what the second call takes.
TEST_P(Calls, AValueReturnedAtOnceLeavesThePopItsWork)
{
    static std::vector<VMTryRecord*> records;
    Builtin("open_record", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        VMTryRecord* const record = VM_NewTryRecord();
        records.push_back(record);
        VM_CurrentContext->pFrame->tryRecord = record;
    });
    static int profiled;
    g_VMDebug.profilerPush = [](int32_t, int32_t) { ++profiled; };
    g_VMDebug.profilerPop = [] { --profiled; };

    // Each case has one piece of work: its other arguments are reals.
    const std::string reals = "push.d 7.0\nconv.d.v\npush.d 2.5\nconv.d.v\n";
    const std::string withString = "push.s \"x\"\nconv.s.v\npush.d 2.5\nconv.d.v\n";
    struct Case {
        const char* work;
        const char* prologue;
        std::string args;
        int argc;
        bool profiler;
        std::function<void()> check;
        uint16_t flags = 0;
        // What the argument returned is: the first one given.
        const char* first = "real 2.5";
    };
    const Case cases[] = {
        {"own locals", "call.i seen_probe argc=0\npopz.v\npush.e 1\nconv.i.v\npop.v.v $a$ local\n", reals, 2, false,
         [] {
             ASSERT_EQ(g_seen.size(), 2u);
             EXPECT_NE(g_seen[0], nullptr);
             EXPECT_EQ(g_seen[0], g_seen[1]) << "the first call's locals were given back";
         }},
        // Without locals, so that the record is the only work.
        {"a try record", "call.i open_record argc=0\npopz.v\n", reals, 2, false,
         [] {
             ASSERT_EQ(records.size(), 2u);
             EXPECT_EQ(records[0], records[1]) << "the first call's try record was given back";
         },
         CODE_FLAG_NO_LOCALS},
        {"a string, the one argument", "", "push.s \"x\"\nconv.s.v\n", 1, false, [] {}, 0, "string x"},
        // The fixture counts the string records: a string left unreleased shows at its end.
        {"a string argument", "", withString, 2, false, [] {}},
        {"a third argument", "", "push.s \"y\"\nconv.s.v\n" + reals, 3, false, [] {}},
        {"the profiler", "", reals, 2, true, [] { EXPECT_EQ(profiled, 0) << "every section closed"; }},
    };
    const char* const returns[] = {"push.v $n$ id=0 outerarg\nret.v\n", "push.d 2.0\nconv.d.v\npush.d 0.5\nconv.d.v\nadd.v.v\nret.v\n",
                                   "push.d 5.0\nconv.d.v\npush.d 0.5\nconv.d.v\nmul.v.v\nret.v\n"};
    for (const char* ret : returns) {
        for (const Case& c : cases) {
            g_seen.clear();
            records.clear();
            profiled = 0;
            const std::string script = ScriptOf(std::string(c.prologue) + ret, static_cast<uint16_t>(c.argc), c.flags);
            const std::string call = c.args + "call.i " + script + " argc=" + std::to_string(c.argc) + "\n";
            CCode* const caller = Code(call + "popz.v\n" + call + "ret.v\n");
            VM_SetProfilerEnabled(c.profiler);
            EXPECT_EQ(Outcome(caller), ret == returns[0] ? c.first : "real 2.5") << c.work << ": " << ret;
            VM_SetProfilerEnabled(false);
            c.check();
        }
    }
}

// Calls that never return reach the stack's bound and end with an error, thrown or (captured)
// ending the code, instead of growing the stack without end. The script declares 2048 arguments,
// so that each call takes 32 KB of the stack and the bound comes after some thousands of calls
// (a million one-argument calls take minutes under the sanitizers).
TEST_P(Calls, EndlessRecursionEndsWithAStackOverflowError)
{
    const std::string self = std::to_string(100000 + Script_GetCount());
    ASSERT_EQ(ScriptOf("push.v $n$ id=0 outerarg\npush.e 1\nadd.i.v\ncall.i " + self + " argc=1\nret.v\n", 2048), self);
    CCode* caller = Code("push.e 0\nconv.i.v\ncall.i " + self + " argc=1\nret.v\n");
    EXPECT_EQ(Outcome(caller), "error: Stack overflow: script calls are nested too deeply");
    EXPECT_EQ(VM_CurrentContext, nullptr);
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    RValue result = VMHarness::Run(caller);
    VM_SetErrorCapture(false);
    EXPECT_TRUE(VM_ErrorFlag());
    VM_ClearErrorFlag();
    RValue_Release(&result);
    EXPECT_EQ(VM_CurrentContext, nullptr);
    // The stack is sound after either: the next run answers.
    EXPECT_EQ(Outcome(Code("push.e 7\nconv.i.v\nret.v\n")), "real 7");
}

// The prepared loop remembers what a call's script led to; freeing that code or its buffer
// forgets it, so nothing remembered outlives them (a code made later at the same address is
// looked at afresh).
TEST_P(Calls, FreeingACodeForgetsTheCallsThatRanIt)
{
    Code("push.e 1\nconv.i.v\nret.v\n");
    auto* first = new CCode(0);
    const std::string index = ScriptOf("push.e 2\nconv.i.v\nret.v\n");
    CScript* script = Script_Find(std::stoi(index) - 100000);
    CCode* second = script->m_pCode;
    script->SetCode(first);
    CCode* caller = Code("call.i " + index + " argc=0\ncall.i " + index + " argc=0\nadd.v.v\nret.v\n");
    EXPECT_EQ(Outcome(caller), "real 2");
    EXPECT_EQ(VM_RemembersCallee(first), GetParam() == Loop::Prepared);
    const VMBuffer* firstBuffer = first->m_pCode;
    script->SetCode(second);
    delete first;
    EXPECT_FALSE(VM_RemembersCallee(first));
    EXPECT_FALSE(VM_RemembersCallee(firstBuffer));
    EXPECT_EQ(Outcome(caller), "real 4");
}

// A loop that calls a hundred different scripts in turn: each keeps what it led to, so that no
// call evicts another's, and each still answers its own result.
TEST_P(Calls, EveryScriptALoopCallsIsRemembered)
{
    std::vector<CCode*> callees;
    std::string body = "push.e 0\nconv.i.v\n";
    for (int k = 0; k < 100; ++k) {
        const std::string index = ScriptOf("push.i " + std::to_string(k) + "\nconv.i.v\nret.v\n");
        callees.push_back(Script_Find(std::stoi(index) - 100000)->m_pCode);
        body += "call.i " + index + " argc=0\nadd.v.v\n";
    }
    CCode* caller = Code(body + "ret.v\n");
    // The first run prepares the scripts, the second remembers them.
    EXPECT_EQ(Outcome(caller), "real 4950");
    EXPECT_EQ(Outcome(caller), "real 4950");
    if (GetParam() == Loop::Debug) return;  // the debug loop calls through the plain handler
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(VM_RemembersCallee(callees[k])) << k;
}

TEST_P(Calls, ACallRunsWhatTheScriptTableHoldsNow)
{
    const std::string index = ScriptOf("push.e 1\nconv.i.v\nret.v\n");
    CCode* caller = Code("call.i " + index + " argc=0\ncall.i " + index + " argc=0\nadd.v.v\nret.v\n");
    EXPECT_EQ(Outcome(caller), "real 2");
    // The same script with another code object, then another script in the same place.
    CScript* script = Script_Find(std::stoi(index) - 100000);
    script->SetCode(Code("push.e 2\nconv.i.v\nret.v\n"));
    EXPECT_EQ(Outcome(caller), "real 4");
    // The code object keeps its place and gets another buffer (each code still owns one).
    CCode* const other = Code("push.e 3\nconv.i.v\nret.v\n");
    VMBuffer* const kept = script->m_pCode->m_pCode;
    script->m_pCode->SetBuffer(other->m_pCode);
    other->SetBuffer(kept);
    EXPECT_EQ(Outcome(caller), "real 6");
    Script_ClearTable();
    ASSERT_EQ(ScriptOf("push.e 4\nconv.i.v\nret.v\n"), index);
    EXPECT_EQ(Outcome(caller), "real 8");
    Script_ClearTable();
    EXPECT_EQ(Outcome(caller), "error: call to non-existent script\n");
}

// A call instruction keeps what its script led to; every change that can alter where it leads
// forgets that, and the call then runs what the table holds now. A freed code's address mostly
// comes back as the next code's, so the code made after a free is often at the same address.
TEST_P(Calls, ACallForgetsWhereItLedAtEveryChangeThatCanMoveIt)
{
    struct Case {
        const char* change;
        // Makes the change to the script at the call index whose code is given; answers the
        // outcome the caller's two calls then give.
        std::function<std::string(CScript*, CCode*)> make;
    };
    std::vector<std::unique_ptr<CCode>> kept;  // codes no script holds any more, still alive
    const std::vector<Case> cases = {
        {"the script given another code",
         [&](CScript* script, CCode* code) {
             script->SetCode(Code("push.e 2\nconv.i.v\nret.v\n"));
             script->m_ownsCode = false;
             kept.emplace_back(code);
             return "real 4";
         }},
        {"the script given a code that declares more arguments than the call gives",
         [&](CScript* script, CCode* code) {
             CodeImage::Entry entry;
             entry.arguments = 2;
             // The probe answers how many argument slots the callee has: the declared two.
             script->SetCode(Code("call.i args_probe argc=0\nret.v\n", entry));
             script->m_ownsCode = false;
             kept.emplace_back(code);
             return "real 4";
         }},
        {"the code given another buffer",
         [&](CScript*, CCode* code) {
             CCode* const other = Code("push.e 3\nconv.i.v\nret.v\n");
             VMBuffer* const kept = code->m_pCode;
             code->SetBuffer(other->m_pCode);
             other->SetBuffer(kept);
             return "real 6";
         }},
        {"the code freed and another made",
         [&](CScript* script, CCode* code) {
             script->SetCode(nullptr);
             delete code;
             Code("push.e 4\nconv.i.v\nret.v\n");
             script->SetCode(new CCode(0));
             script->m_ownsCode = true;
             return "real 8";
         }},
        {"the table grown",
         [&](CScript*, CCode*) {
             for (const int32_t count = Script_GetCount(); Script_GetCount() < 2 * count + 16;) ScriptOf("push.e 0\nconv.i.v\nret.v\n");
             return "real 2";
         }},
        {"the table cleared and another script entered at the index",
         [&](CScript*, CCode*) {
             Script_ClearTable();
             for (int k = 0; k < 3; ++k) ScriptOf("push.e 0\nconv.i.v\nret.v\n");
             ScriptOf("push.e 5\nconv.i.v\nret.v\n");
             return "real 10";
         }},
    };
    for (const Case& c : cases) {
        Script_ClearTable();
        for (int k = 0; k < 3; ++k) ScriptOf("push.e 0\nconv.i.v\nret.v\n");
        Code("push.e 1\nconv.i.v\nret.v\n");
        auto* code = new CCode(0);
        auto* script = new CScript;
        script->SetCode(code);
        script->m_ownsCode = true;
        const std::string index = std::to_string(100000 + Script_Add(script));
        CCode* caller = Code("call.i " + index + " argc=0\ncall.i " + index + " argc=0\nadd.v.v\nret.v\n");
        EXPECT_EQ(Outcome(caller), "real 2") << c.change;
        EXPECT_EQ(VM_RemembersCallee(code), GetParam() == Loop::Prepared) << c.change;
        const std::string expected = c.make(script, code);
        EXPECT_FALSE(VM_RemembersCallee(code)) << c.change;
        EXPECT_EQ(Outcome(caller), expected) << c.change;
    }
    Script_ClearTable();
}

// A call that learnt its callee before the trace was turned on still names the script it calls:
// the first run prepares the callee, the call learns it in the second, whose callee turns the
// trace on, and the same call instruction runs it a third time.
TEST_P(Calls, ATraceTurnedOnLaterNamesTheCallsThatLearntTheirCallee)
{
    g_calls = 0;
    Builtin("trace_on", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        if (++g_calls == 2) VM_SetTrace(true);
    });
    CodeImage::Entry entry;
    entry.name = "qvl_Script_traced";
    const std::string index = std::to_string(Script(Code("call.i trace_on argc=0\npopz.v\npush.e 1\nconv.i.v\nret.v\n", entry)));
    CCode* caller = Code("push.e 0\nconv.i.v\npop.v.v $a$ local\n"
                         "top: call.i " + index + " argc=0\npopz.v\n"
                         "push.l.v $a$\npush.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ local\n"
                         "push.l.v $a$\npush.e 3\nconv.i.v\nset.v.v lt\nbt top\n"
                         "push.l.v $a$\nret.v\n");
    DebugConsoleCapture console;
    EXPECT_EQ(Outcome(caller), "real 3");
    EXPECT_EQ(console.Text(), "script call = qvl_Script_traced\n");
    VM_SetTrace(false);
}

// A profiler or a debugger that starts while the loop runs takes the calls whose sites learnt
// their callee before, and the sites learn again when it stops: the loop calls (1 to 4) of a
// script that reaches no locals and calls one whose built-in turns the switch on in the first
// and off in the third; they push and pop the profiler's sections and choose the callee's
// locals as the plain calls do.
TEST_P(Calls, AProfilerOrADebuggerStartedDuringARunTakesTheCallsThatLearntTheirCallee)
{
    static std::string log;
    static void (*turn)(bool);
    Builtin("turn", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        // The locals of the outer script, which its frame saved when it called this one.
        log += VM_CurrentContext->pFrame->savedLocals != nullptr ? "own " : "none ";
        if (++g_calls == 1 || g_calls == 3) turn(g_calls == 1);
    });
    const std::string inner = ScriptOf("call.i turn argc=0\npopz.v\npush.e 1\nconv.i.v\nret.v\n");
    const std::string outer = ScriptOf("call.i " + inner + " argc=0\nret.v\n");
    CCode* caller = Code("push.e 0\nconv.i.v\npop.v.v $a$ local\n"
                         "top: call.i " + outer + " argc=0\npopz.v\n"
                         "push.l.v $a$\npush.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ local\n"
                         "push.l.v $a$\npush.e 4\nconv.i.v\nset.v.v lt\nbt top\n"
                         "push.l.v $a$\nret.v\n");
    CCode* const outerCode = Script_Find(std::stoi(outer) - 100000)->GetCode();
    auto section = [](const std::string& script) { return "script " + std::to_string(Script_Find(std::stoi(script) - 100000)->GetCode()->m_index) + " "; };
    const std::string sections = section(outer) + section(inner) + "built-in ";

    // The profiler: the scripts' sections while it is on, the built-in's as well (the pop of
    // a section opened before it was on, or closed after it went off, follows the switch).
    g_VMDebug.profilerPush = [](int32_t kind, int32_t id) { log += (kind == 1 ? "script " + std::to_string(id) : "built-in") + " "; };
    g_VMDebug.profilerPop = [] { log += "pop "; };
    turn = VM_SetProfilerEnabled;
    // A first run with the switch left alone: the sites learn their callees (prepared by then).
    g_calls = 10;
    EXPECT_EQ(Outcome(caller), "real 4");
    EXPECT_EQ(VM_RemembersCallee(outerCode), GetParam() == Loop::Prepared);
    g_calls = 0;
    log.clear();
    EXPECT_EQ(Outcome(caller), "real 4");
    // The debug loop gives every code its locals while the server runs.
    const std::string locals = GetParam() == Loop::Debug ? "own " : "none ";
    EXPECT_EQ(log, locals + "pop pop pop " + sections + locals + "pop pop pop " + sections + locals + locals);
    EXPECT_EQ(VM_RemembersCallee(outerCode), GetParam() == Loop::Prepared) << "the last call learnt its callee again";

    // The debug server: code that reaches no locals gets them while a debugger may look.
    g_VMDebug.profilerPush = nullptr;
    g_VMDebug.profilerPop = nullptr;
    turn = VM_SetServerRunning;
    g_calls = 0;
    log.clear();
    EXPECT_EQ(Outcome(caller), "real 4");
    EXPECT_EQ(log, locals + "own own none ");
    EXPECT_FALSE(g_VMDebug.serverRunning);
    VM_SetServerRunning(GetParam() == Loop::Debug);
}

// Code entries that share one bytecode have buffers of their own: a call from one into another
// and its return switch between them (the loop's state is its buffer's), at any depth.
// twice(n) = n < 1 ? 0 : twice(n - 1) + add2(n), add2(n) = n + 2, both in one script file.
TEST_P(Calls, EntriesOfSharedBytecodeCallEachOtherAndReturnIntoTheirOwnBuffers)
{
    const std::string add2 = std::to_string(100000 + Script_GetCount());
    const std::string twice = std::to_string(100000 + Script_GetCount() + 1);
    const AsmCode shared = Bytecode_Assemble(
        "b over\n"
        "add2: push.v $n$ id=0 outerarg\npush.e 2\nadd.i.v\nret.v\n"
        "twice: push.v $n$ id=0 outerarg\npush.e 1\nset.i.v lt\nbf deeper\npush.e 0\nconv.i.v\nret.v\n"
        "deeper: push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\ncall.i " + twice + " argc=1\n"
        "push.v $n$ id=0 outerarg\ncall.i " + add2 + " argc=1\nadd.v.v\nret.v\n"
        "over: exit.i\n",
        names);
    ASSERT_TRUE(shared.ok()) << shared.errors;
    CodeImage& image = Image(17);
    CodeImage::Entry file;
    file.name = "qvl_Script_lib";
    file.bytecode = shared.bytes;
    const int32_t fileIndex = image.Add(file);
    std::vector<int32_t> entries;
    for (const char* name : {"add2", "twice"}) {
        CodeImage::Entry entry;
        entry.name = std::string("qvl_Script_") + name;
        entry.shareWith = fileIndex;
        entry.startOffset = static_cast<uint32_t>(shared.labels.at(name));
        entry.arguments = 1;
        entries.push_back(image.Add(entry));
    }
    image.Install();
    ASSERT_EQ(std::to_string(Script(Make(entries[0]))), add2);
    ASSERT_EQ(std::to_string(Script(Make(entries[1]))), twice);
    // sum over k = 1..n of (k + 2)
    for (const auto& [n, outcome] : std::vector<std::pair<int, const char*>>{{0, "real 0"}, {1, "real 3"}, {10, "real 75"}, {2000, "real 2005000"}})
        EXPECT_EQ(Outcome(Code("push.d " + std::to_string(n) + ".0\nconv.d.v\ncall.i " + twice + " argc=1\nret.v\n")), outcome) << n;
}
