// The interaction built-ins: the group's registration, keyboard and mouse clearing and
// mapping, synthetic keys, the dialogs (answered by the test, or cancelled without one), the
// high-score table and the splash settings.
#include "InputTestSupport.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "support/ConsoleCapture.h"
#include "support/TempDir.h"
#include "support/ThrownValue.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"

namespace {

// Each test calls built-ins by name through the function table, as a script would, and checks what
// they return, what they leave of the keyboard and mouse state, and what they ask of the rest of
// the program. The dialogs, debugger calls, score table and message pump behind them are replaced
// by small lambdas that capture nothing, so what they record goes into file-level or static logs
// that a test compares as lists of text. The order of those lists is part of the check. The
// fixture resets the dialog log, the other logs are reset by the tests that use them, and hooks
// are installed inside a test because the base set-up resets them first.
struct DialogLog {
    std::vector<std::string> calls;
    std::string answer = "";
    bool ok = true;
    int question = 1;
};
DialogLog g_log;

// Built-ins are registered anew for every test and freed afterwards. The base SetUp runs first and
// the base TearDown last, so the input is running for the whole time the function table is filled.
class Interaction : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        g_log = {};
        IO_RegisterBuiltins();
        Platform_SetHeadless(true);
        // The question and input dialogs are handed this caption, which is why their log lines
        // read "question Caption: ..." and "input Caption: ...".
        MessageBox_SetCaption("Caption");
    }
    void TearDown() override
    {
        Code_Function_Free();
        Platform_SetHeadless(false);
        MessageBox_SetCaption(nullptr);
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
        InputTest::TearDown();
    }
    // Replaces four of the dialog routines with ones that log their arguments and answer from
    // g_log. A test that doesn't call this gets the built-ins' cancelled answers instead.
    static void InstallDialogs()
    {
        InputDataServices& d = g_InputData;
        d.question = [](const char* caption, const char* text) {
            g_log.calls.push_back(std::string("question ") + caption + ": " + text);
            return g_log.question;
        };
        d.inputQuery = [](const char* caption, const char* prompt, const char* defaultText, char** answer) {
            g_log.calls.push_back(std::string("input ") + caption + ": " + prompt + " [" + defaultText + "]");
            // A cancelled query leaves *answer untouched, so the built-in has to go by the
            // returned false and not by the pointer.
            if (!g_log.ok) return false;
            *answer = static_cast<char*>(QV_ALLOC(g_log.answer.size() + 1, false));
            // The copy includes the terminating zero, hence the size + 1 in both places. The block
            // is handed over to the caller and is not kept or freed here.
            std::memcpy(*answer, g_log.answer.c_str(), g_log.answer.size() + 1);
            return true;
        };
        d.messageAsync = [](const char*, const char* text) {
            g_log.calls.push_back(std::string("message async ") + text);
            // The two asynchronous routines return different numbers, 7 here and 9 for the login,
            // so a built-in that called the wrong one would show.
            return 7;
        };
        d.loginAsync = [](const char* user, const char*) {
            g_log.calls.push_back(std::string("login async ") + user);
            return 9;
        };
    }
    // Puts key 65 and button 1 down and runs a step, since a report is only pending until then.
    // The ASSERT guards the clearing tests: without a key really held, ExpectCleared would pass
    // for a built-in that clears nothing. It ends this helper only, not the calling test.
    static void HoldKeyAndButton()
    {
        IO_KeyDownEvent(65, 0, false);
        IO_MouseDownEvent(1, 0, 0);
        Step();
        ASSERT_TRUE(IO_KeyDown(65));
    }
    // Checks twice on purpose: once straight after the call for the live state, and again after a
    // step, which would bring the key or button back if the pending state still held it.
    static void ExpectCleared(const char* what)
    {
        EXPECT_FALSE(IO_KeyDown(65)) << what;
        EXPECT_FALSE(IO_ButtonDown(1, 0)) << what;
        Step();
        EXPECT_FALSE(IO_KeyDown(65)) << what << ": the pending state went too";
        EXPECT_FALSE(IO_ButtonDown(1, 0)) << what;
    }
    // Takes over the value and releases it, so a CallBuiltin result can be passed straight in and
    // must not be released again by the caller.
    static bool IsUndefined(RValue r)
    {
        const bool undefined = r.Kind() == VALUE_UNDEFINED;
        RValue_Release(&r);
        return undefined;
    }
};

TEST_F(Interaction, TheGroupRegistersSixtyFiveFunctionsThenTheGestureSettings)
{
    // Indexes run from 0 to 86: the group takes 0 to 64 and the gesture settings 65 to 86. Adding,
    // removing or moving a registration shifts every later index, which the name checks below
    // catch.
    EXPECT_EQ(Code_Function_Count(), 65 + 22);
    const auto name = [](int32_t i) {
        const char* n = nullptr;
        Code_Function_GetInfo(i, &n, nullptr, nullptr);
        // A name that was not filled in becomes "", so a wrong index fails as a text mismatch
        // instead of building a string from null.
        return std::string(n != nullptr ? n : "");
    };
    EXPECT_EQ(name(0), "keyboard_check");
    EXPECT_EQ(name(25), "show_message");
    EXPECT_EQ(name(41), "highscore_add");
    EXPECT_EQ(name(46), "show_image");
    EXPECT_EQ(name(64), "splash_set_size");
    EXPECT_EQ(name(65), "gesture_drag_time");
    EXPECT_EQ(name(86), "gesture_get_tap_count");
}

TEST_F(Interaction, ShowMessageClearsTheInputItLeavesBehind)
{
    HoldKeyAndButton();
    Call("show_message", {TextValue("hello")});
    ExpectCleared("show_message");
}

TEST_F(Interaction, WithoutTheDialogRoutinesTheDialogsAnswerAsCancelled)
{
    EXPECT_EQ(CallReal("show_question", {1}), 0);
    EXPECT_EQ(CallText("get_string", {TextValue("Name?"), TextValue("x")}), "");
    // The default of 3 is not returned. Undefined lets a script tell a cancelled dialog from a
    // typed 0, which the show_question and text answers cannot do.
    EXPECT_TRUE(IsUndefined(CallBuiltin("get_integer", {TextValue("Count?"), RealValue(3)})));
    EXPECT_EQ(CallRealWith("show_message_async", {TextValue("m")}), -1);
    EXPECT_EQ(CallRealWith("show_question_async", {TextValue("q")}), -1);
    EXPECT_EQ(CallRealWith("get_string_async", {TextValue("p"), TextValue("d")}), -1);
    EXPECT_EQ(CallRealWith("get_integer_async", {TextValue("p"), RealValue(0)}), -1);
    EXPECT_EQ(CallRealWith("get_login_async", {TextValue("u"), TextValue("p")}), -1);
    EXPECT_EQ(CallText("get_save_filename", {TextValue("*.txt"), TextValue("a.txt")}), "");
    // The open dialog is the system's; without a dialog program it is cancelled too.
    TempDir empty;
    const char* path = std::getenv("PATH");
    // Copied before setenv runs, because changing the variable may invalidate the pointer getenv
    // returned.
    const std::string saved = path != nullptr ? path : "";
    // With PATH naming an empty folder no program can be found by name. It is put back right after
    // the one call, as the environment is shared by all tests in the process.
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(CallText("get_open_filename_ext", {TextValue("*.txt"), TextValue("a"), TextValue("/"), TextValue("Open it")}), "");
    setenv("PATH", saved.c_str(), 1);
    // Every modal one leaves the input cleared.
    HoldKeyAndButton();
    Call("get_string", {TextValue("Name?"), TextValue("x")});
    ExpectCleared("get_string");
}

TEST_F(Interaction, DialogsGetTheCaptionAndTheirTextsAsText)
{
    InstallDialogs();
    g_log.question = 1;
    EXPECT_EQ(CallRealWith("show_question", {TextValue("Sure?")}), 1);
    g_log.question = -1;
    // Two rules at once: an answer of -1 reaches the script as 0, and a real is turned into text,
    // 2.5 with two decimals as "2.50". The whole number 42 below stays "42".
    EXPECT_EQ(CallRealWith("show_question", {RealValue(2.5)}), 0);
    g_log.answer = "typed";
    EXPECT_EQ(CallText("get_string", {TextValue("Name?"), RealValue(42)}), "typed");
    g_log.ok = false;
    // g_log.answer is still "typed" here, so the empty result shows that a cancelled query returns
    // neither an earlier answer nor the default "d".
    EXPECT_EQ(CallText("get_string", {TextValue("Name?"), TextValue("d")}), "");
    EXPECT_EQ(CallRealWith("show_message_async", {TextValue("note")}), 7);
    EXPECT_EQ(CallRealWith("get_login_async", {TextValue("me"), TextValue("secret")}), 9);
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"question Caption: Sure?", "question Caption: 2.50", "input Caption: Name? [42]",
                                                     "input Caption: Name? [d]", "message async note", "login async me"}));
    // In the older format "#" is a line break and "\#" a "#".
    TextRoutines_SetNewerFormat(false);
    g_log.calls.clear();
    // The C++ literal stands for a#b\#c. The bare "#" becomes a line break and the escaped one
    // stays, without its backslash.
    CallRealWith("show_question", {TextValue("a#b\\#c")});
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"question Caption: a\nb#c"}));
}

// The longest leading decimal number counts and the rest is ignored: "  -3.5e1x" skips the blanks,
// reads -3.5e1 and stops at the x, giving -35. An exponent mark without digits is not part of the
// number, so "7e" is 7. Despite the built-in's name, fractions are kept, as "+.5" shows.
TEST_F(Interaction, GetIntegerReadsTheNumberAtTheStartOfTheAnswer)
{
    InstallDialogs();
    struct Case {
        const char* answer;
        double value;
    } cases[] = {{"12abc", 12}, {"  -3.5e1x", -35}, {"abc", 0}, {"", 0}, {"+.5", 0.5}, {"7e", 7}, {"0x10", 0}, {"inf", 0}, {"1e400", HUGE_VAL}};
    // "0x10" and "inf" separate this from a plain strtod, which would give 16 and infinity. Here
    // both are 0, while "1e400" overflows to HUGE_VAL.
    for (const Case& c : cases) {
        g_log.answer = c.answer;
        EXPECT_EQ(CallRealWith("get_integer", {TextValue("n"), RealValue(0)}), c.value) << c.answer;
    }
}

TEST_F(Interaction, FileDialogsAddTheChosenPathToTheSandbox)
{
    // Static so that the hooks below can reach it without a capture. It outlives the test, so it
    // is emptied before use in case the test is run again in the same process.
    static std::vector<std::string> allowed;
    allowed.clear();
    g_InputData.openFileDialog = [](const char* filter, const char* name, const char* folder, const char* caption) {
        // The returned path spells out all four arguments with bars between them, so a swapped or
        // missing one shows in the result. The short get_open_filename passes an empty folder and
        // caption, hence the two bars at the end of its path.
        const std::string path = std::string("/chosen/") + filter + "|" + name + "|" + folder + "|" + caption;
        char* copy = static_cast<char*>(QV_ALLOC(path.size() + 1, false));
        std::memcpy(copy, path.c_str(), path.size() + 1);
        return copy;
    };
    g_InputData.saveFileDialog = [](const char*, const char*, const char*, const char*) -> char* { return nullptr; };
    g_InputData.allowRead = [](const char* p) { allowed.push_back(std::string("read ") + p); };
    g_InputData.allowWrite = [](const char* p) { allowed.push_back(std::string("write ") + p); };
    EXPECT_EQ(CallText("get_open_filename", {TextValue("*.sav"), TextValue("game.sav")}), "/chosen/*.sav|game.sav||");
    EXPECT_EQ(CallText("get_open_filename_ext", {TextValue("f"), TextValue("n"), TextValue("d"), TextValue("c")}), "/chosen/f|n|d|c");
    EXPECT_EQ(CallText("get_save_filename_ext", {TextValue("f"), TextValue("n"), TextValue("d"), TextValue("c")}), "");
    // There is no "write" entry, because the save dialog returned null: a cancelled dialog must
    // not open anything in the sandbox.
    EXPECT_EQ(allowed, (std::vector<std::string>{"read /chosen/*.sav|game.sav||", "read /chosen/f|n|d|c"}));
}

// The calls made to the debugger hooks, in order. The disabled flag is read by its hook at each
// call, so a test can flip it between built-ins.
struct DebuggerLog {
    std::vector<std::string> calls;
    bool disabled = false;
};
DebuggerLog g_debugger;

TEST_F(Interaction, WithADebuggerConnectedModalDialogsAnnounceThemselvesAndServeIt)
{
    g_debugger = {};
    g_VMDebug.isConnected = [] { return true; };
    g_InputData.dialogOpening = [] { g_debugger.calls.push_back("opening"); };
    g_InputData.dialogClosed = [] { g_debugger.calls.push_back("closed"); };
    g_InputData.debuggerMessage = [](const char* text, int32_t category) {
        g_debugger.calls.push_back(std::string(text) + " " + std::to_string(category));
    };
    g_InputData.debuggerDisabled = [] { return g_debugger.disabled; };
    Call("show_message", {TextValue("m")});
    Call("get_string", {TextValue("p"), TextValue("d")});
    // show_message sends its text before the dialog opens, and get_string adds just the opening
    // and closing pair. Each opening must be matched by a closing before the next dialog starts.
    EXPECT_EQ(g_debugger.calls, (std::vector<std::string>{"Show modal dialog 1", "opening", "closed", "opening", "closed"}));
    g_debugger.calls.clear();
    g_debugger.disabled = true;
    Call("show_question", {TextValue("q")});
    TextRoutines_SetNewerFormat(false);
    g_debugger.disabled = false;
    Call("show_message", {TextValue("m")});
    // Neither call adds the message: the first runs with the debugger disabled and the second in
    // the older text format. The opening and closing pair is still reported for both.
    EXPECT_EQ(g_debugger.calls, (std::vector<std::string>{"opening", "closed", "opening", "closed"}));
    // show_error adds its message when error capture lets it return.
    g_debugger.calls.clear();
    TextRoutines_SetNewerFormat(true);
    VM_SetErrorCapture(true);
    Call("show_error", {TextValue("bad"), RealValue(0)});
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(g_debugger.calls, (std::vector<std::string>{"Show error 1"}));
    // Without capture the error leaves the call: its message was added before.
    g_debugger.calls.clear();
    VM_SetErrorCapture(false);
    // The handler is called directly and not through Call, whose releases come after the handler
    // and would be skipped by the exception. Here the arguments and the result are released below
    // whether or not it throws.
    RValue args[2] = {TextValue("bad"), RealValue(1)};
    int32_t index = -1;
    BuiltinHandler handler = nullptr;
    ASSERT_TRUE(Code_Function_Find("show_error", &index));
    Code_Function_GetInfo(index, nullptr, &handler, nullptr);
    RValue result;
    RValue_InitUndefined(&result);
    bool thrown = false;
    try {
        handler(&result, nullptr, nullptr, 2, args);
    } catch (KXQVLException& e) {
        thrown = true;
        // The exception carries a value of its own, which is released separately from the
        // arguments.
        ReleaseThrown(e.value);
    }
    for (RValue& a : args) RValue_Release(&a);
    RValue_Release(&result);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(g_debugger.calls, (std::vector<std::string>{"Show error 1"}));
}

// Counts the pumps and also picks the first one to deliver a key, so it must be back at 0 before
// the hook is installed.
int g_pumps = 0;

TEST_F(Interaction, ClearingBuiltInsPumpTheMessagesFirst)
{
    g_pumps = 0;
    g_VMGameServices.processMessages = [] {
        // A report that was waiting in the queue is cleared too.
        if (++g_pumps == 1) IO_KeyDownEvent(66, 0, false);
    };
    IO_KeyDownEvent(65, 0, false);
    IO_MouseDownEvent(1, 0, 0);
    IO_MouseDownEvent(2, 0, 0);
    IO_MouseDownEvent(3, 0, 0);
    Step();
    // The pump delivers key 66 during this call. If the built-in cleared first and pumped second,
    // the key would be pending afterwards and the step below would show it held.
    Call("keyboard_clear", {RealValue(66)});
    EXPECT_EQ(g_pumps, 1);
    Call("mouse_clear", {RealValue(2)});
    Step();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyDown(66)) << "cleared after the pump brought it";
    EXPECT_TRUE(IO_ButtonDown(1, 0));
    EXPECT_FALSE(IO_ButtonDown(2, 0));
    Call("mouse_clear", {RealValue(-1)});
    // Read without a step in between, so this is the live state being cleared. An argument of -1
    // covers every button still held, here 1 and 3.
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    EXPECT_FALSE(IO_ButtonDown(3, 0));
    Call("io_clear");
    // One pump for each clearing call: keyboard_clear, mouse_clear twice and io_clear make 4.
    EXPECT_EQ(g_pumps, 4);
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyDown(66));
}

TEST_F(Interaction, KeyMapsSyntheticKeysAndNumLock)
{
    Call("keyboard_set_map", {RealValue(65), RealValue(66)});
    EXPECT_EQ(CallReal("keyboard_get_map", {65}), 66);
    Call("keyboard_key_press", {RealValue(65)});
    Step();
    // The map applies to synthetic keys as well: 65 was pressed and 66 arrives.
    EXPECT_TRUE(IO_KeyPressed(66));
    Call("keyboard_unset_map");
    Call("keyboard_key_press", {RealValue(17)});
    Step();
    EXPECT_TRUE(IO_KeyPressed(17));
    EXPECT_TRUE(IO_KeyPressed(162)) << "Control comes with its left key, as the system sends it";
    Call("keyboard_key_release", {RealValue(17)});
    Step();
    EXPECT_TRUE(IO_KeyReleased(162));
    // The direct check asks the system, not the step.
    SystemKeys()[90] = true;
    EXPECT_EQ(CallReal("keyboard_check_direct", {90}), 1);
    // Key 66 was pressed through keyboard_key_press above and never released, but the system's own
    // state does not have it down, so the direct check answers 0.
    EXPECT_EQ(CallReal("keyboard_check_direct", {66}), 0);

    // SDL's modifier state belongs to the process, so it is set to a known value before the test
    // and put back at the end.
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(CallReal("keyboard_get_numlock"), 0);
    Call("keyboard_set_numlock", {RealValue(1)});
    EXPECT_EQ(CallReal("keyboard_get_numlock"), 1);
    Step();
    EXPECT_TRUE(IO_KeyPressed(144));
    // Turning Num Lock on sends a whole keystroke, so the press and the release show up in the
    // same step.
    EXPECT_TRUE(IO_KeyReleased(144));
    Call("keyboard_set_numlock", {RealValue(1)});
    Step();
    EXPECT_FALSE(IO_KeyPressed(144)) << "already on: no key";
    SystemKeys()[144] = true;
    // The modifier state still says on at this point. The held key alone makes the answer 0.
    EXPECT_EQ(CallReal("keyboard_get_numlock"), 0) << "not while the key is held";
    SDL_SetModState(KMOD_NONE);
    // The on-screen keyboard does nothing and sets no result.
    EXPECT_TRUE(IsUndefined(CallBuiltin("keyboard_virtual_show", {RealValue(0), RealValue(0), RealValue(0), RealValue(0)})));
    EXPECT_TRUE(IsUndefined(CallBuiltin("keyboard_virtual_status")));
}

struct Scores {
    std::vector<std::string> calls;
};
Scores g_scores;

TEST_F(Interaction, HighScoresGoToTheTableAndAreDrawnInTenRows)
{
    g_scores = {};
    g_InputGame.highscoreAdd = [](const char* name, int32_t score) { g_scores.calls.push_back("add " + std::string(name) + " " + std::to_string(score)); };
    g_InputGame.highscoreClear = [] { g_scores.calls.push_back("clear"); };
    g_InputGame.highscoreName = [](int32_t place) { return place == 1 ? "Ann" : "<nobody>"; };
    g_InputGame.highscoreValue = [](int32_t place) { return place == 1 ? 1500 : 0; };
    Call("highscore_add", {TextValue("Bob"), RealValue(99.9)});
    Call("highscore_clear");
    // The score is cut to a whole number, not rounded: 99.9 is stored as 99.
    EXPECT_EQ(g_scores.calls, (std::vector<std::string>{"add Bob 99", "clear"}));
    EXPECT_EQ(CallText("highscore_name", {RealValue(1)}), "Ann");
    EXPECT_EQ(CallReal("highscore_value", {1}), 1500);

    g_scores.calls.clear();
    // Ten units for each character makes the right-aligned positions below easy to work out.
    g_InputGame.textWidth = [](const char* text) { return 10.0f * static_cast<float>(std::strlen(text)); };
    g_InputGame.drawText = [](float x, float y, const char* text) {
        g_scores.calls.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " " + text);
    };
    Call("draw_highscore", {RealValue(20), RealValue(5), RealValue(300), RealValue(109)});
    // Each of the ten rows draws its name and then its score. This must be an ASSERT, since the
    // checks below index up to 19.
    ASSERT_EQ(g_scores.calls.size(), 20u);
    EXPECT_EQ(g_scores.calls[0], "20,5 Ann");
    // Scores end at the right edge: "1500" is 40 wide, so it starts at 300 - 40 = 260, and "0"
    // starts at 290.
    EXPECT_EQ(g_scores.calls[1], "260,5 1500");
    EXPECT_EQ(g_scores.calls[2], "20,15 <nobody>");
    EXPECT_EQ(g_scores.calls[3], "290,15 0");
    // The row height is a whole number: (109 - 5) / 10 is cut to 10, so the tenth row is at 5 + 9
    // * 10 = 95. With 10.4 it would be at 98.
    EXPECT_EQ(g_scores.calls[19], "290,95 0");
    // Without the table: empty names and zero scores.
    InputHooks_Reset();
    EXPECT_EQ(CallText("highscore_name", {RealValue(3)}), "");
    EXPECT_EQ(CallReal("highscore_value", {3}), 0);
}

TEST_F(Interaction, SplashAndShowKeepSettingsOnlyAndTheShowsClearTheInput)
{
    const struct {
        const char* name;
        std::vector<double> args;
        // Whether the call must leave the input cleared. False is checked as strictly as true: a
        // plain setting has to leave the key held.
        bool clears;
    } calls[] = {
        {"show_image", {0, 1, 0}, true},       {"show_text", {0, 0, 255, 0}, true}, {"show_video", {0, 1, 0}, true},
        {"splash_show_image", {0, 0}, true},   {"splash_show_text", {0, 0}, true},  {"splash_show_video", {0, 1}, true},
        {"splash_set_fullscreen", {1}, false}, {"splash_set_color", {255}, false},  {"splash_set_scale", {2}, false},
        {"splash_set_size", {10, 20}, false},  {"splash_set_caption", {5}, false},  {"splash_set_stop_key", {0}, false},
    };
    for (const auto& c : calls) {
        HoldKeyAndButton();
        RValue r = CallBuiltin(c.name, [&] {
            std::vector<RValue> v;
            for (const double d : c.args) v.push_back(RealValue(d));
            return v;
        }());
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        RValue_Release(&r);
        EXPECT_EQ(!IO_KeyDown(65), c.clears) << c.name;
        // The settings leave the key and button down, so they are cleared here to start the next
        // round from nothing.
        IO_Clear();
    }
    // Starts after the loop, so the text compared below comes from load_info and show_info alone.
    DebugConsoleCapture debug;
    EXPECT_EQ(CallRealWith("load_info", {TextValue("x")}), 0);
    HoldKeyAndButton();
    Call("show_info");
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(debug.Text(), "load_info(str) not supported\nshow_info(str) not supported\n");
}

}  // namespace
