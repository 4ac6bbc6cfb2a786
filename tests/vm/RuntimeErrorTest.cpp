// Runtime errors: the error report that VM_Error and the interpreter's own failures build and
// throw, its header by what is running, the capture switch, the showing of a fatal error with
// its dialog text, and the unhandled path.
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VMTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "support/ConsoleCapture.h"
#include "value/Array.h"
#include "value/InstanceServices.h"
#include "value/ScriptRef.h"
#include "vm/ScriptException.h"
#include "vm/SourceLines.h"

namespace {

// Line tables and source texts of the debug-information file, by code entry index.
struct DebugInfo {
    // Each entry pairs a byte offset in the bytecode with a character position in the source text.
    // It holds from its offset up to the next entry's offset, so instructions in between need no
    // entry.
    std::map<int32_t, std::vector<CodeLineEntry>> tables;
    std::map<int32_t, std::string> texts;
};
DebugInfo g_debug;

// Hands out a pointer into g_debug, so it stays good only until that table is changed or SetUp
// replaces g_debug. The length is in bytes, not entries, and for an unknown index both outputs
// stay untouched.
bool LineTable(int32_t index, const uint8_t** entries, int32_t* lengthBytes)
{
    auto found = g_debug.tables.find(index);
    if (found == g_debug.tables.end()) return false;
    *entries = reinterpret_cast<const uint8_t*>(found->second.data());
    *lengthBytes = static_cast<int32_t>(found->second.size() * sizeof(CodeLineEntry));
    return true;
}

// The text is borrowed from the map, as with LineTable, and null stands for a code entry without
// source text.
const char* SourceText(int32_t index)
{
    auto found = g_debug.texts.find(index);
    return found != g_debug.texts.end() ? found->second.c_str() : nullptr;
}

// The character position where a line (1-based) of the text starts.
int32_t LineStart(const std::string& text, int line)
{
    size_t at = 0;
    for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    return static_cast<int32_t>(at);
}

std::string Property(const RValue& error, const char* name)
{
    const RValue* v = KXQVLException_Property(&error, name);
    if (v == nullptr) return "<none>";
    if (v->Kind() == VALUE_REAL) return std::to_string(static_cast<int>(v->val));
    return TextOf(*v);
}

// The trace as strings, innermost code first. A missing or wrongly typed trace gives one marker
// line, since an empty vector is a valid result: errors raised outside any code have an empty
// trace.
std::vector<std::string> StackOf(const RValue& error)
{
    std::vector<std::string> lines;
    const RValue* v = KXQVLException_Property(&error, "stacktrace");
    if (v == nullptr || v->Kind() != VALUE_ARRAY) return {"<no array>"};
    for (int32_t i = 0; i < v->pArray->m_length; ++i) lines.push_back(TextOf(v->pArray->m_Array[i]));
    return lines;
}

CodeImage::Entry Named(const char* name)
{
    CodeImage::Entry entry;
    entry.name = name;
    return entry;
}

// The rule that the unhandled path prints before and after the long message.
std::string Hashes() { return std::string(92, '#'); }

// What ends the process, turned into an exception the test can catch.
struct ProcessExit {
    int code;
};
// The hook must not return to its caller, so throwing takes the place of ending the process.
// Unhandled catches it and reads the code.
[[noreturn]] void ThrowExit(int code) { throw ProcessExit{code}; }

// What the service and debugger hooks recorded. The hooks are lambdas without captures, so they
// need a global to count in, and SetUp clears it for each test.
struct Calls {
    int clearInput = 0;
    int stopAfterError = 0;
    int waits = 0;
    std::string debuggerText;
};
Calls g_calls;

// Over CodeTest for the tests that run no code, over VMTest (both loops) for those that do.
template <typename Base>
class RuntimeErrorFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        g_debug = DebugInfo{};
        g_calls = Calls{};
        g_VMGameServices.debugLineTable = LineTable;
        g_VMGameServices.debugSourceText = SourceText;
        g_VMGameServices.exitProcess = ThrowExit;
        g_VMGameServices.clearInput = [] { ++g_calls.clearInput; };
        g_VMGameServices.stopAfterError = [] { ++g_calls.stopAfterError; };
        // The switch is global to the process, so its value is kept for TearDown. With it off,
        // Code_ShowError reports the text without opening a dialog.
        m_showErrors = VM_ShowErrors;
        VM_ShowErrors = false;
    }
    void TearDown() override
    {
        // Undoes the global state a test may have changed, namely the error switch, the replaced
        // message box, the unhandled handler and the instance services, before the base fixture
        // takes its own part down.
        VM_ShowErrors = m_showErrors;
        ErrorDialog_ResetBox();
        VM_SetExceptionUnhandledHandler(nullptr);
        InstanceServices_Reset();
        Base::TearDown();
    }

    // Runs the code and answers the value of the script exception it raised.
    RValue Thrown(CCode* code)
    {
        try {
            // A run that ends normally still gives a result to release. Control then falls out of
            // the try block to the recorded failure below.
            RValue result = VMHarness::Run(code);
            RValue_Release(&result);
        } catch (KXQVLException& exception) {
            // The value outlives the exception, and the caller has to give it to ReleaseThrown
            // when done.
            return exception.value;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so a value must
        // still be returned.
        ADD_FAILURE() << "no script exception";
        return Undefined();
    }

    // The script exception VM_Error raises outside any code.
    static RValue Raised(const char* text)
    {
        try {
            // The text goes in as an argument of "%s", so percent signs in it are not read as
            // format directives.
            VM_Error("%s", text);
        } catch (KXQVLException& exception) {
            return exception.value;
        }
        ADD_FAILURE() << "no script exception";
        return Undefined();
    }

    // The exit code of the unhandled path, with OutputConsole's text.
    static int Unhandled(const RValue& value, std::string* output)
    {
        ConsoleCapture console(OutputConsole);
        // Stays -1 if the unhandled path comes back without calling exitProcess, which differs
        // from the exit codes the tests expect.
        int code = -1;
        try {
            VM_HandleUnhandledException(KXQVLException(value));
        } catch (const ProcessExit& exit) {
            code = exit.code;
        }
        *output = console.Text();
        return code;
    }

    // Two scripts in one image: "inner" fails at its fourth instruction, "outer" calls it.
    void TwoScripts(const std::string& innerText, const std::string& outerText, bool withTables)
    {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        CodeImage& image = this->Image();
        CodeImage::Entry inner;
        inner.name = "qvl_Script_inner";
        // These instructions take four bytes each, which puts chkindex at offset 12. It checks the
        // -1 pushed just before it and raises "Array index must be positive".
        inner.bytecode = Asm("push.e 1\npopz.i\npush.e -1\nchkindex\nexit.i\n", this->names);
        CodeImage::Entry outer;
        outer.name = "qvl_Script_outer";
        // The call names its target by number: 100000 has to be the index that Script gives to
        // entry 0, so inner must be the first script registered. The two instructions before it
        // put the call at offset 8.
        outer.bytecode = Asm("push.e 2\npopz.i\ncall.i 100000 argc=0\npopz.v\nexit.i\n", this->names);
        image.Add(inner);
        image.Add(outer);
        image.Install();
        if (withTables) {
            // Inner: the failing chkindex (offset 12) on line 3; outer: the call (offset 8) and
            // what follows it on line 2.
            g_debug.texts[0] = innerText;
            g_debug.tables[0] = {{0, 0}, {8, LineStart(innerText, 3)}};
            g_debug.texts[1] = outerText;
            g_debug.tables[1] = {{0, 0}, {8, LineStart(outerText, 2)}};
        }
        // Make takes the indexes in the order of the Add calls above: 0 is inner, 1 is outer. The
        // keys of g_debug follow the same order.
        this->Script(this->Make(0));
        m_outer = this->Make(1);
    }

    // Set by TwoScripts and null until then, so a test must call TwoScripts before it runs this.
    CCode* m_outer = nullptr;
    bool m_showErrors = true;
};

using RuntimeErrorTest = RuntimeErrorFixture<CodeTest>;
using RuntimeErrorRun = RuntimeErrorFixture<VMTest>;
// Each TEST_P of RuntimeErrorRun runs once per loop, so both interpreters are held to the same
// reports, byte for byte.
INSTANTIATE_TEST_SUITE_P(BothLoops, RuntimeErrorRun, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(RuntimeErrorRun, ACaughtErrorIsAStructWithTheReportOfThePosition)
{
    TwoScripts("one();\ntwo();\nc[-1];\n", "first();\ninner();\n", true);
    RValue error = Thrown(m_outer);
    // An assertion that ends the test, because the lines below follow error.pObj.
    ASSERT_TRUE(KXQVLException_IsErrorStruct(&error));
    EXPECT_STREQ(error.pObj->m_class, "KXQVLException");
    KXObjectBase* prototype = error.pObj->m_prototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->m_class, "[[KXQVLException]]");
    EXPECT_EQ(prototype->m_prototype, nullptr);
    const RValue* toString = prototype->FindOwnVar(KXObjectBase::FindVarId("toString"));
    ASSERT_NE(toString, nullptr);
    EXPECT_TRUE(RValue_IsFunctionObject(toString));
    EXPECT_EQ(toString->flags, 6u);

    EXPECT_EQ(Property(error, "message"), "Array index must be positive");
    EXPECT_EQ(Property(error, "script"), "qvl_Script_inner");
    EXPECT_EQ(Property(error, "line"), "3");
    const std::string header = "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\nArray index must be positive";
    // With a line table the position line starts with a space and carries the line number and the
    // source statement. Without one it is only "at" and the name, as the next test shows.
    EXPECT_EQ(Property(error, "longMessage"), header + "\n at qvl_Script_inner (line 3) - c[-1];\n");
    // The failing code is listed without its statement, which the long message already quotes,
    // while the calling script is listed with the statement that made the call.
    EXPECT_EQ(StackOf(error), (std::vector<std::string>{"qvl_Script_inner (line 3)", "qvl_Script_outer (line 2) - inner();"}));

    // Every error has a prototype of its own.
    RValue again = Thrown(m_outer);
    // The first error is still held here, so its prototype's address cannot have been reused.
    // Releasing it before this comparison could make two separate prototypes look like one.
    EXPECT_NE(again.pObj->m_prototype, prototype);
    ReleaseThrown(again);
    ReleaseThrown(error);
}

TEST_P(RuntimeErrorRun, WithoutLineTablesTheReportNamesTheCode)
{
    TwoScripts("", "", false);
    RValue error = Thrown(m_outer);
    EXPECT_EQ(Property(error, "script"), "qvl_Script_inner");
    // An unknown line is 0 in the property but -1 in the trace entry of the failing code. The
    // calling script's entry then has no line part at all.
    EXPECT_EQ(Property(error, "line"), "0");
    EXPECT_EQ(Property(error, "longMessage"),
              "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\nArray index must be positive\n"
              "at qvl_Script_inner\n");
    EXPECT_EQ(StackOf(error), (std::vector<std::string>{"qvl_Script_inner (line -1)", "qvl_Script_outer"}));
    ReleaseThrown(error);
}

TEST_P(RuntimeErrorRun, ALineDirectiveNamesTheSectionAndAnObjectEventsActionNumber)
{
    TwoScripts("x();\n #line  qvl_Object_o_Step_2 10\nc[-1];\n", "first();\ninner();\n", true);
    // Only type 3 with subtype 0 gets a real name here, and only object 7 below, so a report built
    // from the wrong fields of g_VMRunningCode would show "?" or "<undefined>".
    g_VMGameServices.eventName = [](int32_t type, int32_t subType) { return type == 3 && subType == 0 ? "Step Event" : "?"; };
    g_InstanceServices.objectGetName = [](int32_t index) { return index == 7 ? "obj_player" : nullptr; };
    // Must be set before the run, because the header is built when the error is raised.
    g_VMRunningCode.kind = 3;
    g_VMRunningCode.subType = 0;
    g_VMRunningCode.index = 7;
    RValue error = Thrown(m_outer);
    EXPECT_EQ(Property(error, "script"), "qvl_Object_o_Step_2");
    EXPECT_EQ(Property(error, "line"), "9");
    EXPECT_EQ(Property(error, "longMessage"),
              "ERROR in\naction number 2\nof Step Event\nfor object obj_player:\n\n\nArray index must be positive\n"
              " at qvl_Object_o_Step_2 (line 9) - c[-1];\n");
    ReleaseThrown(error);
}

TEST_P(RuntimeErrorRun, TheStackTraceCoversEveryActiveRun)
{
    // Static, so that the lambda below can use it without a capture.
    static CCode* inner;
    inner = Code("push.e -1\nchkindex\nexit.i\n", Named("qvl_Script_deep"));
    Builtin("run_inner", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        RValue result = Undefined();
        // Starts a second interpreter run inside the builtin that the first run is calling. The
        // error passes through both, and the trace must join them.
        VM_Exec(inner, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    });
    CCode* outer = Code("call.i run_inner argc=0\npopz.v\nexit.i\n", Named("qvl_Script_top"));
    RValue error = Thrown(outer);
    // The builtin itself has no entry. Both scripts get "(line -1)" as the current code of their
    // own runs, unlike qvl_Script_outer above, which called a script within one run and is listed
    // by name alone.
    EXPECT_EQ(StackOf(error), (std::vector<std::string>{"qvl_Script_deep (line -1)", "qvl_Script_top (line -1)"}));
    ReleaseThrown(error);
}

TEST_F(RuntimeErrorTest, OutsideAnyCodeTheLongMessageIsTheHeader)
{
    RValue error = Raised("no code runs");
    EXPECT_EQ(Property(error, "message"), "no code runs");
    // With no code there is no position to add, so the text ends right after the message, without
    // a newline.
    EXPECT_EQ(Property(error, "longMessage"), "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\nno code runs");
    EXPECT_EQ(Property(error, "script"), "unknown");
    EXPECT_EQ(Property(error, "line"), "0");
    EXPECT_TRUE(StackOf(error).empty());
    ReleaseThrown(error);
}

TEST_F(RuntimeErrorTest, LongMessagesAreCutTo1023Bytes)
{
    const std::string text(2000, 'm');
    RValue error = Raised(text.c_str());
    // Of the 2000 bytes given, the first 1023 are kept and the rest is dropped without a mark.
    EXPECT_EQ(Property(error, "message"), text.substr(0, 1023));
    ReleaseThrown(error);
    // The value layer's errors take the same road, cut the same way.
    try {
        Value_RaiseError("%s", text.c_str());
        ADD_FAILURE() << "no script exception";
    } catch (KXQVLException& exception) {
        EXPECT_EQ(Property(exception.value, "message"), text.substr(0, 1023));
        ReleaseThrown(exception.value);
    }
}

TEST_F(RuntimeErrorTest, OutsideTextIsNeverAFormat)
{
    try {
        // Read as a format, this text would use up arguments that were never passed, and %n would
        // write through one of them. It has to come back byte for byte.
        VM_RaiseText("decoder said 100%s %n%d");
        ADD_FAILURE() << "no script exception";
    } catch (KXQVLException& exception) {
        EXPECT_EQ(Property(exception.value, "message"), "decoder said 100%s %n%d");
        ReleaseThrown(exception.value);
    }
}

TEST_P(RuntimeErrorRun, CapturedErrorsOnlySetTheFlag)
{
    // Capture lasts to the end of the test. While it is on, VM_Error and VM_RaiseText return to
    // their caller instead of throwing, so the calls below need no try block.
    ValueErrorCaptureScope capture;
    VM_ClearErrorFlag();
    VM_Error("quiet %d", 1);
    EXPECT_TRUE(VM_ErrorFlag());
    // Cleared again so that the next check sees the flag set by VM_RaiseText and not the one left
    // by VM_Error.
    VM_ClearErrorFlag();
    VM_RaiseText("quiet");
    EXPECT_TRUE(VM_ErrorFlag());
    // A failing instruction ends the run instead: nothing after it runs.
    static int probes;
    // The static keeps its count between the two loop variants of this test, so it starts from
    // zero here.
    probes = 0;
    Builtin("probe", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) { ++probes; });
    // A marker value: the abandoned run must leave the caller's result as it was, so it still
    // reads 4 afterwards.
    RValue result = Real(4.0);
    VM_Exec(Code("push.e -1\nchkindex\ncall.i probe argc=0\nexit.i\n"), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(Describe(result), "real 4");
}

TEST_F(RuntimeErrorTest, TheHeaderNamesWhatIsRunning)
{
    g_VMGameServices.currentRoomName = [] { return "rm_start"; };
    g_VMGameServices.timelineName = [](int32_t index) { return index == 4 ? "tl_intro" : nullptr; };
    g_VMGameServices.eventName = [](int32_t, int32_t) { return "Create Event"; };
    g_InstanceServices.objectGetName = [](int32_t) -> const char* { return "obj_a"; };
    struct Case {
        VMRunningCode running;
        const char* header;
    };
    // Room and shader headers are fatal, end with a newline and leave out the action number 5. For
    // a timeline the second field is the time step and the third the index to look up: 4 finds
    // "tl_intro", while 9 gets null and prints "<undefined>". The last field chooses between
    // fragment and vertex shader.
    const Case cases[] = {
        {{kRunningRoomCreation, 0, -1, nullptr, false}, "FATAL ERROR in Room Creation Code for room rm_start\n\n\nboom\n"},
        {{kRunningShader, 0, -1, "sh_glow", true}, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
        {{kRunningShader, 0, -1, "sh_glow", false}, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
        {{kRunningTimeline, 30, 4, nullptr, false}, "ERROR in\naction number 5\nat time step30\nof time line tl_intro:\n\n\nboom"},
        {{kRunningTimeline, 30, 9, nullptr, false}, "ERROR in\naction number 5\nat time step30\nof time line <undefined>:\n\n\nboom"},
        {{0, 0, 2, nullptr, false}, "ERROR in\naction number 5\nof Create Event\nfor object obj_a:\n\n\nboom"},
    };
    for (const Case& c : cases) {
        g_VMRunningCode = c.running;
        char* header = Code_ErrorHeader("boom", 5);
        EXPECT_STREQ(header, c.header);
        // The header is allocated for the caller, who has to free it with QV_FREE.
        QV_FREE(header);
    }
}

TEST_F(RuntimeErrorTest, TheDialogTextEndsEachLineOnceAndWidensTabs)
{
    // The dialog text opens with this rule even when the message is empty.
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* text;
        std::string shown;
    };
    // A run of line breaks collapses into one "\r\n", so "a\n\nb" loses its blank line, and a lone
    // "\r" counts as a break too. A tab becomes a fixed run of spaces and is not aligned to a
    // column.
    const Case cases[] = {
        {"one line", rule + "one line"},
        {"a\r\nb", rule + "a\r\nb"},
        {"a\n\nb", rule + "a\r\nb"},
        {"a\rb\n", rule + "a\r\nb\r\n"},
        {"\tx", rule + "       x"},
        {"", rule},
    };
    for (const Case& c : cases) {
        char* shown = ErrorDialog_BuildText(c.text);
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(shown, c.shown) << c.text;
        QV_FREE(shown);
    }
}

TEST_F(RuntimeErrorTest, AShownErrorStopsTheGameOnceWithoutWaitingForAClick)
{
    ConsoleCapture console(OutputConsole);
    testing::internal::CaptureStderr();
    Code_ShowError("first failure");
    // The second error leaves no trace: it is not logged, does not replace the stored text and
    // does not call the hooks again. The first failure is the one that stays on record.
    Code_ShowError("second failure");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.Text(), "ERROR!!! :: first failure\n");
    EXPECT_NE(err.find("first failure"), std::string::npos);
    EXPECT_EQ(err.find("second failure"), std::string::npos);
    EXPECT_STREQ(Code_GetLastErrorText(), "first failure");
    EXPECT_TRUE(Code_GetErrorOccurred());
    EXPECT_TRUE(VM_ErrorAbort);
    EXPECT_EQ(g_calls.clearInput, 1);
    EXPECT_EQ(g_calls.stopAfterError, 1);
}

TEST_F(RuntimeErrorTest, WhileCapturedAShownErrorWritesNoLogLine)
{
    ValueErrorCaptureScope capture;
    ConsoleCapture console(OutputConsole);
    testing::internal::CaptureStderr();
    Code_ShowError("quiet failure");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.Text(), "");
    // Capture silences the console line only. The text is still stored and the game is still
    // stopped.
    EXPECT_STREQ(Code_GetLastErrorText(), "quiet failure");
    EXPECT_EQ(g_calls.stopAfterError, 1);
}

TEST_F(RuntimeErrorTest, HeadlessRunsShowNoDialogEvenWithErrorsOn)
{
    // SetUp turned this off. It is on here so that headless mode alone keeps the dialog away.
    VM_ShowErrors = true;
    Platform_SetHeadless(true);
    ConsoleCapture console(OutputConsole);
    testing::internal::CaptureStderr();
    Code_ShowError("headless failure");
    const std::string err = testing::internal::GetCapturedStderr();
    Platform_SetHeadless(false);
    EXPECT_NE(err.find("headless failure"), std::string::npos);
    EXPECT_EQ(console.Text(), "ERROR!!! :: headless failure\n");
}

TEST_F(RuntimeErrorTest, WithoutADisplayTheDialogAnswersAtOnce)
{
    // A windowless driver: no box can open, so nothing may wait.
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    // True means abort and false means carry on. With nobody to ask, an error that cannot be
    // ignored aborts and an ignorable one carries on.
    EXPECT_TRUE(Code_ErrorDialog("not ignorable", false));
    EXPECT_FALSE(Code_ErrorDialog("ignorable", true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not ignorable"), std::string::npos);
    EXPECT_NE(err.find("ignorable"), std::string::npos);
    // The environment belongs to the whole process, so an unset variable must be unset again and
    // not left as an empty string.
    if (saved != nullptr) setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

TEST_F(RuntimeErrorTest, AConnectedDebuggerHoldsTheGameInsteadOfTheDialog)
{
    g_VMDebug.isConnected = [] { return true; };
    g_VMDebug.setErrorText = [](const char* text) { g_calls.debuggerText = text; };
    g_VMDebug.waitWhilePaused = [] { ++g_calls.waits; };
    // False although the error is not ignorable: the debugger has held the game, so it does not
    // abort. The debugger gets the same text the dialog would show, with the rule and the widened
    // tab.
    EXPECT_FALSE(Code_ErrorDialog("held\tup", false));
    EXPECT_EQ(g_calls.debuggerText, "\r\n" + std::string(43, '_') + "\r\nheld       up");
    EXPECT_EQ(g_calls.waits, 1);
}

TEST_F(RuntimeErrorTest, TheDialogsButtonsEndItOrKeepItOpen)
{
    // Lets Code_ErrorDialog return without a box while its text stays stored, so the button
    // handler can be called directly.
    g_VMDebug.isConnected = [] { return true; };
    Code_ErrorDialog("kept", true);
    ASSERT_NE(ErrorDialog_Text(), nullptr);
    // 1 ends the dialog with an abort and 0 ends it with ignore, while kErrorDialogContinue keeps
    // it open. The order of the calls matters: Copy must leave the text in place, Clear drops it,
    // and a Copy after that must cope with having no text.
    EXPECT_EQ(ErrorDialog_Proc(kErrorDialogAbort), 1);
    EXPECT_EQ(ErrorDialog_Proc(kErrorDialogIgnore), 0);
    EXPECT_EQ(ErrorDialog_Proc(kErrorDialogCopy), kErrorDialogContinue);
    EXPECT_NE(ErrorDialog_Text(), nullptr);
    EXPECT_EQ(ErrorDialog_Proc(kErrorDialogClear), kErrorDialogContinue);
    EXPECT_EQ(ErrorDialog_Text(), nullptr);
    EXPECT_EQ(ErrorDialog_Proc(kErrorDialogCopy), kErrorDialogContinue);
}

// A message box that answers the buttons of a script, and a clipboard, both recorded.
struct FakeBox {
    std::vector<int> answers;
    // The next answer to give; FakeShowButtons moves it on by one for each box.
    size_t next = 0;
    std::vector<std::string> shown;  // "title|text|button,button,..." per box
    std::vector<std::string> clipboard;
};
FakeBox g_box;

int FakeShowButtons(const char* text, const char* title, const MessageBoxButton* buttons, int count)
{
    std::string seen = std::string(title) + "|" + text + "|";
    // Records the buttons as text and id, such as "Abort=3,Copy=1063", so one string comparison
    // covers which buttons are offered and in what order.
    for (int i = 0; i < count; ++i) seen += std::string(i > 0 ? "," : "") + buttons[i].text + "=" + std::to_string(buttons[i].id);
    g_box.shown.push_back(seen);
    // When the answers run out it gives -1, the answer of a box that could not open. This ends the
    // dialog, where repeating Copy or Clear would keep it open for good.
    return g_box.next < g_box.answers.size() ? g_box.answers[g_box.next++] : -1;
}

TEST_F(RuntimeErrorTest, TheDialogOffersIgnoreOnlyWhenIgnorableAndCopiesItsText)
{
    g_ErrorDialogBox.canShow = [] { return true; };
    g_ErrorDialogBox.showButtons = FakeShowButtons;
    g_ErrorDialogBox.setClipboardText = [](const char* text) {
        g_box.clipboard.emplace_back(text);
        return true;
    };
    const std::string text = "\r\n" + std::string(43, '_') + "\r\nfailed\r\nhere";
    const std::string withIgnore = "Abort=3,Ignore=4,Copy=1063,Clear=1064";
    const std::string withoutIgnore = "Abort=3,Copy=1063,Clear=1064";
    struct Case {
        bool ignorable;
        std::vector<int> answers;
        bool abort;
        std::vector<std::string> shown;
        std::vector<std::string> clipboard;
    };
    // Each case pairs the answers with one shown box apiece. Copy then Ignore gives two boxes with
    // the same text, one clipboard entry and the result false. Clear, Copy, Abort gives three
    // boxes, the last two with a single space as text, and no clipboard entry.
    const Case cases[] = {
        // Copy keeps the box open with the same text; Ignore ends it.
        {true,
         {kErrorDialogCopy, kErrorDialogIgnore},
         false,
         {"Code Error|" + text + "|" + withIgnore, "Code Error|" + text + "|" + withIgnore},
         {text}},
        {false, {kErrorDialogCopy, kErrorDialogAbort}, true, {"Code Error|" + text + "|" + withoutIgnore, "Code Error|" + text + "|" + withoutIgnore}, {text}},
        // After Clear the box shows a blank and Copy has nothing to copy.
        {false, {kErrorDialogClear, kErrorDialogCopy, kErrorDialogAbort}, true,
         {"Code Error|" + text + "|" + withoutIgnore, "Code Error| |" + withoutIgnore, "Code Error| |" + withoutIgnore}, {}},
    };
    for (const Case& c : cases) {
        // Names the failing case by the first box it expects.
        SCOPED_TRACE(c.shown.front());
        g_box = FakeBox{};
        g_box.answers = c.answers;
        EXPECT_EQ(Code_ErrorDialog("failed\nhere", c.ignorable), c.abort);
        EXPECT_EQ(g_box.shown, c.shown);
        EXPECT_EQ(g_box.clipboard, c.clipboard);
    }
    // A box that fails to open ends the dialog as no display does.
    g_box = FakeBox{};
    // The fresh FakeBox has no answers, so the first box already gives -1. The text then goes to
    // stderr, and the result is true because the error is not ignorable.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Code_ErrorDialog("no box", false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no box"), std::string::npos);
    ErrorDialog_ResetBox();
}

TEST_F(RuntimeErrorTest, ADialogClosedByATerminationRequestAborts)
{
    // Without the installed handler the SIGTERM raised below would end the test process instead of
    // setting the request.
    Signals_Install();
    g_ErrorDialogBox.canShow = [] { return true; };
    // The box process is given up on: the box answers as when none could open.
    g_ErrorDialogBox.showButtons = [](const char*, const char*, const MessageBoxButton*, int) {
        if (!Signals_TerminationRequested()) raise(SIGTERM);  // a second one would end the test
        return -1;
    };
    testing::internal::CaptureStderr();
    // An ignorable error would answer false if the box merely failed to open. The pending
    // termination request turns the answer into an abort.
    EXPECT_TRUE(Code_ErrorDialog("ignorable, but the program is ending", true));
    EXPECT_TRUE(Code_ErrorDialog("not ignorable", false));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ignorable, but the program is ending"), std::string::npos) << "the report is not lost";
    // The request stays set until it is cleared, and would otherwise turn later dialogs into
    // aborts.
    Signals_ClearTerminationRequest();
    ErrorDialog_ResetBox();
}

TEST_P(RuntimeErrorRun, AnUncaughtErrorShowsItsLongMessageAndStackAndExitsWith1)
{
    TwoScripts("", "", false);
    RValue error = Thrown(m_outer);
    const std::string longMessage = Property(error, "longMessage");
    std::string output;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Unhandled(error, &output), 1);
    testing::internal::GetCapturedStderr();
    // The long message ends with its own newline, so the second rule follows it directly. The
    // shown text ends with a newline after the last trace line, and the log line adds one more,
    // which gives the empty line at the end.
    EXPECT_EQ(output, "ERROR!!! :: " + Hashes() + "\n" + longMessage + Hashes() + "\nqvl_Script_inner (line -1)\nqvl_Script_outer\n\n");
    EXPECT_EQ(g_calls.stopAfterError, 1);
    ReleaseThrown(error);
}

TEST_F(RuntimeErrorTest, AnUncaughtNumberShowsItsTextAndExitsWith1)
{
    std::string output;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Unhandled(Real(42.0), &output), 1);
    testing::internal::GetCapturedStderr();
    // A thrown value that is no error struct has no long message or trace, so only its text is
    // shown, without the rules.
    EXPECT_EQ(output, "ERROR!!! :: 42\n\n");
}

TEST_F(RuntimeErrorTest, TheGamesHandlerDecidesTheExitCode)
{
    static std::string seen;
    static RValue answer;
    const int32_t handler = Builtin("on_unhandled", [](RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
        // Records the message of the one argument it expects; "argc" in its place would tell of a
        // wrong argument count.
        seen = argc == 1 ? std::string(KXQVLException_Message(&args[0]) != nullptr ? KXQVLException_Message(&args[0]) : "?") : "argc";
        *result = answer;
    });
    RValue method = Undefined();
    ASSERT_TRUE(Method_FromCallIndex(&method, handler, nullptr));
    VM_SetExceptionUnhandledHandler(&method);
    // The test gives up its own reference at once. The handler is still called in the loop below,
    // so it has to live on through the one kept by the setter.
    RValue_Release(&method);

    struct Case {
        RValue answer;
        int exitCode;
    };
    // A number becomes the exit code as it is, also when negative, and undefined becomes 0.
    for (const Case& c : {Case{Real(3.0), 3}, Case{Undefined(), 0}, Case{Real(-2.0), -2}}) {
        answer = c.answer;
        seen.clear();
        // The previous pass leaves capture on, and with it on VM_Error would only set the flag, so
        // Raised would get no exception.
        VM_SetErrorCapture(false);
        RValue error = Raised("handled failure");
        std::string output;
        EXPECT_EQ(Unhandled(error, &output), c.exitCode);
        EXPECT_EQ(seen, "handled failure");
        EXPECT_EQ(output, "");
        // What goes wrong after the handler is not shown.
        EXPECT_TRUE(VM_ErrorCapture());
        EXPECT_EQ(g_calls.stopAfterError, 0);
        ReleaseThrown(error);
    }
    // Capture is global and was left on by the last pass, so it is turned off for the tests that
    // follow.
    VM_SetErrorCapture(false);
}

TEST_P(RuntimeErrorRun, AScriptFunctionAsHandlerRunsOnTheInterpreter)
{
    // The handler ignores the thrown value and returns 3, which must come out as the exit code.
    const int32_t script = Script(Code("push.e 3\nret.i\n", Named("qvl_Script_handler")));
    RValue method = Undefined();
    ASSERT_TRUE(Method_FromCallIndex(&method, script, nullptr));
    VM_SetExceptionUnhandledHandler(&method);
    RValue_Release(&method);
    std::string output;
    EXPECT_EQ(Unhandled(Real(1.0), &output), 3);
    VM_SetErrorCapture(false);
}

TEST_F(RuntimeErrorTest, TheProcessEndsWithTheExitCode)
{
    // The statement runs in a child process, so ending it and clearing the hook do not touch this
    // one. Without a hook the process really exits, with code 1: the thrown 5 is only printed to
    // stderr, where the pattern looks for it.
    EXPECT_EXIT(
        {
            g_VMGameServices.exitProcess = nullptr;
            VM_HandleUnhandledException(KXQVLException(Real(5.0)));
        },
        ::testing::ExitedWithCode(1), "5");
}

}  // namespace

TEST_P(RuntimeErrorRun, AFailureInsideAFusedSequenceIsPlacedAtItsOwnInstruction)
{
    // The prepared loop runs the read, the constant, the subtraction and the store as one
    // handler when the local holds a real; with a string there the subtraction fails, and the
    // report names its line, not the line where the sequence starts.
    names.Local("a", 100000);
    names.Local("b", 100001);
    const std::string text = "a = \"t\";\nb = a\n - 1;\n";
    CodeImage& image = Image();
    CodeImage::Entry entry = Named("qvl_Script_fused");
    // The second push of a starts at offset 16, the constant at 24, the subtraction at 28 and the
    // store at 32. These are the offsets the line table below relies on.
    entry.bytecode = Asm("push.s \"t\"\npop.v.s $a$ local\npush.l.v $a$\npush.e 1\nsub.i.v\npop.v.v $b$ local\nexit.i\n", names);
    image.Add(entry);
    image.Install();
    g_debug.texts[0] = text;
    // The read and the constant on line 2, the subtraction and the store on line 3.
    g_debug.tables[0] = {{0, 0}, {16, LineStart(text, 2)}, {28, LineStart(text, 3)}};
    RValue error = Thrown(Make(0));
    EXPECT_EQ(StackOf(error), (std::vector<std::string>{"qvl_Script_fused (line 3)"}));
    ReleaseThrown(error);
}

TEST_P(RuntimeErrorRun, AFailureInsideAnArithmeticChainIsPlacedAtItsOwnInstruction)
{
    // b = a * 2 - c over three lines, a and c given as arguments: with reals in both the chain
    // runs as one handler; otherwise the failing instruction's text and line are reported.
    names.Local("a", 100000);
    names.Local("b", 100001);
    names.Local("c", 100002);
    const std::string text = "a = argument0; c = argument1;\nb = a * 2\n - c\n;\n";
    struct Case {
        RValue a, c;
        const char* message;
        const char* line;
    };
    const std::vector<Case> cases = {
        {Undefined(), Real(1.0), "undefined value", "qvl_Script_chain (line 2)"},
        {Real(4.0), Undefined(), "DoSub :1: undefined value", "qvl_Script_chain (line 3)"},
        {Real(4.0), Real(1.0), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CodeImage& image = Image();
        CodeImage::Entry entry = Named("qvl_Script_chain");
        entry.arguments = 2;
        // The number after each row is the offset where it starts, and the line table below uses
        // the same offsets. A change to the instructions must be carried over to both.
        entry.bytecode = Asm("push.v $arg$ id=0 outerarg\npop.v.v $a$ local\npush.v $arg$ id=1 outerarg\npop.v.v $c$ local\n"  // 0
                             "push.l.v $a$\npush.e 2\nmul.i.v\n"                                                            // 32
                             "push.l.v $c$\nsub.v.v\n"                                                                      // 48
                             "pop.v.v $b$ local\npush.l.v $b$\nret.v\n",                                                    // 60
                             names);
        image.Add(entry);
        image.Install();
        g_debug.texts[0] = text;
        g_debug.tables[0] = {{0, 0}, {32, LineStart(text, 2)}, {48, LineStart(text, 3)}, {60, LineStart(text, 4)}};
        try {
            RValue result = VMHarness::Run(Make(0), {c.a, c.c});
            // Coming back without an exception is right only for the case that has no message.
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(Describe(result), "real 7");
            RValue_Release(&result);
        } catch (KXQVLException& exception) {
            // Ends the test before the null message could be compared with a std::string, which is
            // undefined behaviour.
            ASSERT_NE(c.message, nullptr) << MessageOf(exception.value);
            EXPECT_EQ(MessageOf(exception.value), c.message);
            EXPECT_EQ(StackOf(exception.value), (std::vector<std::string>{c.line}));
            ReleaseThrown(exception.value);
        }
    }
}
