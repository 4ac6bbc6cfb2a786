// The one entry that runs code objects: the "-oldexec" switch, code with nothing to run, the
// arguments of the code running now, the error flag and the profiler's bracket.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VMTestSupport.h"
#include "vm/CodeExecution.h"

namespace {

// Runs small assembled code objects through Code_Execute and its sibling entry points, once under
// the prepared loop and once under the debug loop. Builtins registered by a test act as probes:
// they record what they see in static variables, which the test compares after the run. Those
// statics outlive a test, so counters and lists are reset before use. The switch that turns
// execution off is global too, so TearDown turns it back on even when a test ends early.
class CodeExecutionTest : public VMTest {
protected:
    void TearDown() override
    {
        Code_ExecutionEnabled = true;
        VMTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(BothLoops, CodeExecutionTest, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(CodeExecutionTest, OldExecRunsNothingAndReportsSuccess)
{
    static int runs;
    runs = 0;
    Builtin("count_run", [](RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
        ++runs;
        RValue_InitReal(result, 1.0);
    });
    CCode* code = Code("call.i count_run argc=0\nret.v\n");
    Code_ExecutionEnabled = false;
    // Seeded with a value the code never returns, so an untouched result (7) differs from a real
    // run (1).
    RValue result = Real(7.0);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result, 0));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Describe(result), "real 7");
    Code_ExecutionEnabled = true;
    EXPECT_TRUE(Code_ExecuteChecked(nullptr, nullptr, code, &result, 0));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Describe(result), "real 1");
}

TEST_P(CodeExecutionTest, CodeWithNothingToRunSucceedsUntouched)
{
    CodeImage::Entry empty;
    empty.name = "qvl_Script_empty";
    CCode* noBytes = Code("", empty);
    CCode* missing = Make(-1);
    // Has bytecode that would return 3; only the kind of 0 keeps it from running, so the result
    // must stay 2.
    CCode* kindless = Code("push.e 3\nret.i\n");
    kindless->m_kind = 0;
    for (CCode* code : {noBytes, missing, kindless, static_cast<CCode*>(nullptr)}) {
        RValue result = Real(2.0);
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result, 0));
        EXPECT_TRUE(Code_ExecuteScript(nullptr, nullptr, code, &result, 0));
        EXPECT_EQ(Describe(result), "real 2");
    }
}

TEST_P(CodeExecutionTest, CodeStartedInsideAScriptSeesTheScriptsArguments)
{
    static CCode* event;
    static std::string seen;
    Builtin("read_args", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        // The first argument is read only when the count is above zero, so a lost argument shows
        // up as "argc=0".
        seen = "argc=" + std::to_string(VM_RunningArgCount()) + (VM_RunningArgCount() > 0 ? " " + Describe(VM_RunningArgs()[0]) : "");
    });
    Builtin("run_event", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        RValue result = Undefined();
        // Passes no arguments of its own, so the event code must still see the 5 given to the
        // enclosing script.
        Code_Execute(nullptr, nullptr, event, &result, 0);
    });
    event = Code("call.i read_args argc=0\npopz.v\nexit.i\n");
    const int32_t script = Script(Code("call.i run_event argc=0\npopz.v\nexit.i\n"));
    CCode* caller = Code("push.e 5\nconv.i.v\ncall.i " + std::to_string(script) + " argc=1\npopz.v\nexit.i\n");
    EXPECT_EQ(Outcome(caller), "undefined");
    EXPECT_EQ(seen, "argc=1 real 5");
}

TEST_P(CodeExecutionTest, EachRunClearsTheErrorFlagAndIsAProfilerSection)
{
    static std::vector<std::pair<int32_t, int32_t>> sections;
    sections.clear();
    VM_SetProfilerEnabled(true);
    g_VMDebug.profilerPush = [](int32_t kind, int32_t id) { sections.emplace_back(kind, id); };
    g_VMDebug.profilerPop = [] { sections.emplace_back(-1, -1); };
    CCode* code = Code("exit.i\n");
    // Raised beforehand, so the check after the run proves that the run cleared it.
    Value_SetErrorFlag();
    RValue result = Undefined();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result, 0));
    EXPECT_FALSE(Value_ErrorFlag());
    EXPECT_EQ(sections, (std::vector<std::pair<int32_t, int32_t>>{{1, code->m_index}, {-1, -1}}));

    // The section is left when a script exception leaves the run.
    sections.clear();
    // The index -1 makes chkindex throw, so exit.i is never reached.
    CCode* failing = Code("push.e -1\nchkindex\nexit.i\n");
    try {
        Code_Execute(nullptr, nullptr, failing, &result, 0);
        ADD_FAILURE() << "no script exception";
    } catch (KXQVLException& exception) {
        ReleaseThrown(exception.value);
    }
    // The pop marker must follow the push even though the exception skipped the normal end.
    EXPECT_EQ(sections, (std::vector<std::pair<int32_t, int32_t>>{{1, failing->m_index}, {-1, -1}}));
}

}  // namespace
