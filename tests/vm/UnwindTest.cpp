// Values left on the stack when code ends early or an exception leaves it: the fixture counts
// string records, so every value or string slot that is dropped without its release fails the
// test that dropped it.
#include "vm/StackLayout.h"

#include "VMTestSupport.h"

namespace {

// The raised text comes back through Outcome as "error: failing built-in", which is how the tests
// tell this failure from an ordinary end.
void Fail(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Value_RaiseError("failing built-in"); }
// Leaves a string in the call's result, so the value on the stack after the call holds a string
// that must be released too.
void Text(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetString(result, "made by a built-in"); }

// Every test runs on a fresh set-up with the built-ins "fail" and "text" registered, so the
// assembled code can call them by name.
class StackUnwind : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Builtin("fail", Fail);
        Builtin("text", Text);
    }

    // Assembles the text, registers it as a script and returns the script's number as decimal
    // text, ready to be spliced in after "call.i ". The arguments count goes into the code's entry
    // and should match the argc of the call.
    std::string ScriptOf(const std::string& text, uint16_t arguments = 0)
    {
        CodeImage::Entry entry;
        entry.arguments = arguments;
        return std::to_string(Script(Code(text, entry)));
    }

    // The layout before the instruction at the offset, as its cell text; "?" when not known.
    std::string LayoutAt(CCode* code, int32_t pc)
    {
        // The code has to be prepared before its layout is asked for.
        EXPECT_TRUE(code->m_pCode->Prepare(code->m_startOffset, "layout"));
        int32_t n = 0;
        const char* cells = VM_StackLayoutAt(VM_StackLayoutOf(code->m_pCode, code->m_startOffset), pc, &n);
        // A null pointer means the layout is unknown, while a known empty stack gives "", so the
        // two stay distinct. The length comes from n, not from a terminator.
        return cells != nullptr ? std::string(cells, static_cast<size_t>(n)) : "?";
    }
};

// Each test body runs once per loop, so both have to release the same slots and give the same
// outcomes.
INSTANTIATE_TEST_SUITE_P(BothLoops, StackUnwind, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(StackUnwind, AnEarlyEndReleasesWhatLiesBeneathIt)
{
    struct Case {
        const char* what;
        const char* code;
        const char* outcome;
    };
    // In the second case the stack at exit.i holds, from the bottom, the slot "slot", 2.0, the
    // value "value", 3, the built-in's string and 7: three strings to release among plain numbers.
    // In the switch case the comparison consumes the duplicate and the label, so the original
    // "case" is still there when the branch reaches match.
    const Case cases[] = {
        {"an exit over a whole value", "push.s \"left\"\nconv.s.v\nexit.i\n", "undefined"},
        {"an exit over values, string slots and numbers",
         "push.s \"slot\"\npush.d 2.0\npush.s \"value\"\nconv.s.v\npush.e 3\ncall.i text argc=0\npush.i 7\nexit.i\n",
         "undefined"},
        {"an exit inside a switch on a string",
         "push.s \"case\"\nconv.s.v\ndup.v 0\npush.s \"case\"\nconv.s.v\nset.v.v eq\nbt match\npopz.v\nexit.i\n"
         "match: exit.i\n",
         "undefined"},
        {"a return over the switch value", "push.s \"switch\"\nconv.s.v\npush.d 1.5\nconv.d.v\nret.v\n", "real 1.5"},
        {"a return of a string over a string", "push.s \"below\"\nconv.s.v\npush.s \"result\"\nconv.s.v\nret.v\n",
         "string result"},
        {"a typed return over a string slot", "push.s \"slot\"\npush.d 2.5\nret.d\n", "real 2.5"},
        {"an exit inside a with-block, with values inside and outside it",
         "push.s \"outer\"\nconv.s.v\npush.i -1\npushenv done\ntop: push.s \"inner\"\nconv.s.v\nexit.i\n"
         "done: popenv top\nexit.i\n",
         "undefined"},
        {"an exit after a swap", "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\ndup.v swap e=1 d=1\nexit.i\n",
         "undefined"},
        {"an exit over a concatenation", "push.s \"a\"\npush.s \"b\"\nadd.s.s\nexit.i\n", "undefined"},
        {"code that runs off its end", "push.s \"left\"\nconv.s.v\npush.s \"slot\"\n", "undefined"},
        {"a branch to the end", "push.s \"left\"\nconv.s.v\nb end\npopz.v\nend:\n", "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(Code(c.code)), c.outcome) << c.what;
}

TEST_P(StackUnwind, AnEarlyEndInACalledScriptReleasesItsOwnStackAndTheCallerGoesOn)
{
    // The callee leaves a value and a string slot behind. The caller then drops the call's result
    // and returns "caller", which shows that the callee's release stopped at its own part of the
    // stack.
    const std::string exits = ScriptOf("push.s \"in\"\nconv.s.v\npush.s \"slot\"\nexit.i\n");
    EXPECT_EQ(Outcome(Code("push.s \"caller\"\nconv.s.v\ncall.i " + exits + " argc=0\npopz.v\nret.v\n")),
              "string caller");
    const std::string returns = ScriptOf("push.s \"beneath\"\nconv.s.v\npush.d 4.0\nconv.d.v\nret.v\n");
    EXPECT_EQ(Outcome(Code("call.i " + returns + " argc=0\nret.v\n")), "real 4");
    // Running off the end gives the calling code real 0, whereas the same ending in the outermost
    // code is reported as undefined.
    const std::string runsOff = ScriptOf("push.s \"off\"\nconv.s.v\npush.s \"slot\"\n");
    EXPECT_EQ(Outcome(Code("call.i " + runsOff + " argc=0\nret.v\n")), "real 0");
}

TEST_P(StackUnwind, AnExceptionLeavingTheRunReleasesEveryFramesValues)
{
    EXPECT_EQ(Outcome(Code("push.s \"a\"\nconv.s.v\npush.s \"slot\"\ncall.i fail argc=0\npopz.v\nexit.i\n")),
              "error: failing built-in");
    // Through two frames, the callee's argument and the caller's values beneath the call.
    const std::string callee =
        ScriptOf("push.s \"callee\"\nconv.s.v\npush.s \"slot\"\ncall.i fail argc=0\nexit.i\n", 1);
    EXPECT_EQ(Outcome(Code("push.s \"caller\"\nconv.s.v\npush.s \"arg\"\nconv.s.v\ncall.i " + callee +
                           " argc=1\npopz.v\npopz.v\nexit.i\n")),
              "error: failing built-in");
    // A failure while errors are captured ends the code the same way.
    ValueErrorCaptureScope capture;
    // With capture on, the error is recorded instead of thrown: the outcome is plain "undefined"
    // and Raised() shows the failure. The scope opens after the cases above because they expect
    // the thrown error.
    EXPECT_EQ(Outcome(Code("push.s \"kept\"\nconv.s.v\npush.s \"s\"\nconv.s.u\nret.i\n")), "undefined");
    EXPECT_TRUE(capture.Raised());
}

TEST_P(StackUnwind, TheLayoutFollowsEachInstructionsEffect)
{
    // Offsets: push.s 0, conv 8, push.d 12, push.e 24, push.i 28, conv 36, popz 40, pushenv 44.
    CCode* code = Code("push.s \"x\"\nconv.s.v\npush.d 1.0\npush.e 2\npush.i -1\nconv.i.v\npopz.v\npushenv done\n"
                       "top: b done\ndone: popenv top\nexit.i\n");
    EXPECT_EQ(LayoutAt(code, 0), "");
    EXPECT_EQ(LayoutAt(code, 8), "S");
    EXPECT_EQ(LayoutAt(code, 12), "vvvV");
    EXPECT_EQ(LayoutAt(code, 24), "vvvVRR");
    EXPECT_EQ(LayoutAt(code, 28), "vvvVRRR");
    EXPECT_EQ(LayoutAt(code, 40), "vvvVRRRvvvV");
    EXPECT_EQ(LayoutAt(code, 48), "vvvVRRW");
    // Two paths that meet with different stacks: the layout there is not known.
    CCode* merge = Code("push.e 1\nbt other\npush.s \"s\"\nconv.s.v\nb join\nother: push.d 1.0\npush.d 2.0\n"
                        "join: exit.i\n");
    EXPECT_EQ(LayoutAt(merge, 0), "");
    EXPECT_EQ(LayoutAt(merge, 8), "");
    // Both paths arrive four cells deep, one with "vvvV" and the other with "RRRR", so equal depth
    // is not enough: the kinds of the cells must agree as well.
    EXPECT_EQ(LayoutAt(merge, 48), "?");
}

}  // namespace

namespace {

// A with-block over self (the single frame form) around the body.
std::string WithSelf(const std::string& body, const std::string& label = "w")
{
    // The label prefixes both jump targets, so a nested block needs a different one. The body must
    // drop whatever it pushes, so that the stack at popenv is the same whether the block was
    // entered or skipped.
    return "push.i -1\npushenv " + label + "_done\n" + label + "_top: " + body + label + "_done: popenv " + label + "_top\n";
}

}  // namespace

TEST_P(StackUnwind, AnExceptionReleasesWhatLiesInAndBeneathWithBlocks)
{
    const std::string inner = "push.s \"inner\"\nconv.s.v\npush.s \"slot\"\n";
    const std::string fail = "call.i fail argc=0\npopz.v\n";
    // Undoes inner, slot first and then value. It never runs after the failing call, but it keeps
    // the stack balanced where the paths meet at popenv.
    const std::string drop = "popz.s\npopz.v\n";
    const std::string outer = "push.s \"outer\"\nconv.s.v\n";
    const std::string failsInBlock = ScriptOf(outer + WithSelf(inner + fail + drop) + "popz.v\nexit.i\n");
    const std::string failsPlainly = ScriptOf(inner + fail + drop + "exit.i\n");
    struct Case {
        const char* what;
        std::string code;
    };
    const Case cases[] = {
        {"in the failing frame", outer + WithSelf(inner + fail + drop) + "popz.v\nexit.i\n"},
        {"two blocks deep, values between them",
         outer + WithSelf("push.s \"between\"\nconv.s.v\n" + WithSelf(inner + fail + drop, "in") + "popz.v\n") + "popz.v\nexit.i\n"},
        {"in a called script", outer + "call.i " + failsInBlock + " argc=0\npopz.v\npopz.v\nexit.i\n"},
        {"around the call in the caller",
         outer + WithSelf(inner + "call.i " + failsPlainly + " argc=0\npopz.v\n" + drop) + "popz.v\nexit.i\n"},
        {"in both frames", outer + WithSelf(inner + "call.i " + failsInBlock + " argc=0\npopz.v\n" + drop) + "popz.v\nexit.i\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(Code(c.code)), "error: failing built-in") << c.what;
    // An exception skips popenv, so anything a with-block holds has to be given back by the
    // unwinding itself; the count is taken after all the cases.
    EXPECT_EQ(VM_WithArrayCount(), 0);

    // A failure while errors are captured ends the code inside the block the same way.
    ValueErrorCaptureScope capture;
    // Here the failure comes with "outer" beneath the block and "inner" and "slot" inside it, and
    // neither drop nor popenv is reached.
    EXPECT_EQ(Outcome(Code(outer + WithSelf(inner + "push.s \"s\"\nconv.s.u\nret.i\n" + drop) + "popz.v\nexit.i\n")),
              "undefined");
    EXPECT_TRUE(capture.Raised());
}
