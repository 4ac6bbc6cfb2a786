// The game-wide variables run from bytecode: script arguments and the constants, the legacy
// score, lives and health with their events and captions, the game's texts and folders, the
// keyboard and mouse, frame rates and the date, the error state and the event maps.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "VariablesTestSupport.h"
#include "platform/Timing.h"
#include "vm/RuntimeError.h"

namespace {

struct Case {
    const char* script;
    const char* expected;
};

}  // namespace

class GameVariables : public VariablesTest {
public:
    void Check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    }
};

TEST_F(GameVariables, ScriptArguments)
{
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"argument_count; argument0; argument1; argument5", "2,10,'s',undefined"},
        {"argument[0]; argument[1]", "10,'s'"},
        {"argument[2]", "error: illegal access of argument, argument is not provided to script"},
        {"argument[-1]", "error: illegal access of argument, argument is not provided to script"},
        {"argument1=5; argument1; argument[1]", "5,5"},
        {"argument[0]=7; argument0", "7"},
        // An index outside 0 to 15 writes slot 0.
        {"argument[20]=3; argument0", "3"},
        // Past the arguments given nothing is written outside them.
        {"argument5=1", "error: illegal access of argument, argument is not provided to script"},
        {"argument[5]=1", "error: illegal access of argument, argument is not provided to script"},
        {"argument_relative", "0"},
        {"argument_count=3", "error: unable to set built in variable argument_count\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script, self, {Real(10.0), String("s")}), c.expected) << c.script;

    // An element of an array argument; with an index, argumentN writes into it.
    EXPECT_EQ(Run("argument0[1]", self, {ArrayOf({10.0, 20.0})}), "20");
    EXPECT_EQ(Run("argument0[1]=5; argument0", self, {ArrayOf({10.0, 20.0})}), "[10,5]");
    EXPECT_EQ(Run("argument0; argument_count"), "undefined,0");
}

// The argument variables read the code now running at every depth: a script called from a
// script, a script a built-in runs from a script (its own run), the caller again after such a
// run failed and after its callee came back, and every level of a recursion deep enough to move
// the stack; the same under both loops.
TEST_F(GameVariables, ScriptArgumentsAreThoseOfTheCodeRunningNow)
{
    // perform(script, a, b, ...): the script run from native code with the arguments after it;
    // perform_failing(script): the same for a script that fails, answering "caught".
    Code_Function_Add("perform", [](RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
        std::vector<RValue> copies(static_cast<size_t>(argc - 1));
        for (int32_t i = 1; i < argc; ++i) RValue_Copy(&copies[static_cast<size_t>(i - 1)], &args[i]);
        EXPECT_TRUE(Script_Perform(RValue_ToInt32(&args[0]), self, other, argc - 1, result, copies.data()));
    }, -1);
    names.Function("perform", Code_Function_Count() - 1);
    Code_Function_Add("perform_failing", [](RValue* result, CInstance* self, CInstance* other, int32_t, RValue* args) {
        try {
            Script_Perform(RValue_ToInt32(&args[0]), self, other, 0, result, nullptr);
        } catch (KXQVLException& exception) {
            MessageOf(exception);
            RValue_InitString(result, "caught");
        }
    }, -1);
    names.Function("perform_failing", Code_Function_Count() - 1);
    static int32_t deepestStack;
    deepestStack = 0;
    Code_Function_Add("note_stack", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {
        deepestStack = std::max(deepestStack, VM_CurrentContext->stackSize);
    }, -1);
    names.Function("note_stack", Code_Function_Count() - 1);

    // The value beneath joined with the caller's own argument_count, argument0 and argument[1].
    const std::string withOwn = [&] {
        const std::string code = Assemble("argument_count; argument0; argument[1]");
        return code.substr(0, code.find("call.i join")) + "call.i join argc=4\nret.v\n";
    }();
    auto reals = [](std::initializer_list<double> values) {
        std::string code;
        for (double v : values) code += "push.d " + std::to_string(v) + "\nconv.d.v\n";
        return code;
    };
    const auto call = [](int32_t script, int argc) { return "call.i " + std::to_string(script) + " argc=" + std::to_string(argc) + "\n"; };
    const int32_t three = ScriptOf(Assemble("argument_count; argument0; argument[2]; argument2"), 3);
    const int32_t failing = ScriptOf("push.e -1\nchkindex\nexit.i\n", 0);
    // Pushed last, the first argument lies on top.
    const int32_t callsThree = ScriptOf(reals({3, 2, 1}) + call(three, 3) + withOwn, 2);
    const int32_t performsThree = ScriptOf(reals({7, 6, 5, static_cast<double>(three)}) + "call.i perform argc=4\n" + withOwn, 2);
    const int32_t performsFailing = ScriptOf(reals({static_cast<double>(failing)}) + "call.i perform_failing argc=1\n" + withOwn, 2);
    // sum(n): 0 for n <= 0, else sum(n - 1) + argument0 read after the deeper calls came back.
    const int32_t sum = ScriptOf("push.v $argument0$ builtin\npush.d 0.0\nconv.d.v\nset.v.v gt\nbf bottom\n"
                                 "push.v $argument0$ builtin\npush.d 1.0\nconv.d.v\nsub.v.v\ncall.i SELF argc=1\n"
                                 "push.v $argument_count$ builtin\nadd.v.v\npush.v $argument0$ builtin\nadd.v.v\n"
                                 "push.d 1.0\nconv.d.v\nsub.v.v\nret.v\n"
                                 "bottom: call.i note_stack argc=0\npopz.v\npush.d 0.0\nconv.d.v\nret.v\n", 1);

    const struct {
        const char* what;
        std::string code;
        const char* expected;
    } cases[] = {
        {"a script called from the run", reals({30, 20}) + call(callsThree, 2) + "ret.v\n", "'3,1,3,3',2,20,30"},
        {"a script called from a script called from the run",
         reals({40, 30}) + call(performsThree, 2) + "ret.v\n", "'3,5,7,7',2,30,40"},
        {"a caller after a run it started failed", reals({50, 40}) + call(performsFailing, 2) + "ret.v\n", "'caught',2,40,50"},
        {"the run itself after its call came back (missing arguments undefined)", call(callsThree, 0) + withOwn,
         "''3,1,3,3',2,undefined,undefined',2,10,'s'"},
        {"each level of a recursion that moves the stack", reals({600}) + call(sum, 1) + "call.i join argc=1\nret.v\n", "180300"},
    };
    for (const auto& c : cases) {
        std::string outcomes[2];
        for (int debug = 0; debug < 2; ++debug) {
            g_VMDebug.serverRunning = debug == 1;
            outcomes[debug] = RunAssembly(c.code, self, {Real(10.0), String("s")});
        }
        g_VMDebug.serverRunning = false;
        EXPECT_EQ(outcomes[0], c.expected) << c.what;
        EXPECT_EQ(outcomes[1], c.expected) << c.what << " (debug loop)";
    }
    EXPECT_GT(deepestStack, kVMStackBlockSize) << "the recursion moved the stack";
    // Outside any run the arguments are the ones given to the next run.
    EXPECT_EQ(VM_RunningArgs(), VM_Args);
    EXPECT_EQ(VM_RunningArgCount(), VM_ArgCount);
}

TEST_F(GameVariables, ConstantsKeepTheirKindsAndBits)
{
    EXPECT_EQ(Run("undefined; pointer_null; pointer_invalid; debug_mode; infinity"), "undefined,ptr 0,ptr -1,1,inf");
    RValue v;
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find("NaN"), kBuiltinNoArrayIndex, &v));
    ASSERT_EQ(v.Kind(), VALUE_REAL);
    EXPECT_EQ(std::bit_cast<uint64_t>(v.val), 0xFFF8000000000000u);
    EXPECT_NE(v.val, v.val);
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find("infinity"), kBuiltinNoArrayIndex, &v));
    EXPECT_EQ(std::bit_cast<uint64_t>(v.val), 0x7FF0000000000000u);
    // debug_mode reads the header's disable-debugger bit.
    g_GameVariableStandIns.debuggerDisabled = true;
    EXPECT_EQ(Run("debug_mode"), "0");
    Check({{"NaN=1", "error: unable to set built in variable NaN\n"}, {"undefined=1", "error: unable to set built in variable undefined\n"}});
}

TEST_F(GameVariables, LivesAndHealthRunTheirEventsOnceAtTheEdge)
{
    const struct {
        const char* script;
        const char* expected;
        const char* events;
    } cases[] = {
        {"lives=3; lives=0; lives", "0", "no-more-lives@100001"},
        {"lives=0", "", ""},  // from 0 nothing runs
        {"lives=2; lives=0.5; lives", "0", "no-more-lives@100001"},
        {"lives=2.5; lives", "2", ""},
        {"health=-10; health", "-10", "no-more-health@100001"},
        {"health=100; health=0.0001; health", "0.0001", ""},
        {"health=5; health=0; health", "0", "no-more-health@100001"},
        {"score=2.5; score; score=3.5; score", "2,4", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
        EXPECT_EQ(TakeTrace(), c.events) << c.script;
    }
}

TEST_F(GameVariables, DisplaySettingsAndCaptions)
{
    Check({
        {"show_score; show_lives; show_health", "1,0,0"},
        {"show_lives=0.6; show_health=0.5; show_lives; show_health", "1,0"},
        {"caption_score; caption_lives", "'',''"},
        {"caption_score=\"Points: \"; caption_score", "'Points: '"},
        // A value that is not a string leaves no text.
        {"caption_lives=\"Lives: \"; caption_lives=5; caption_lives", "''"},
        {"cursor_sprite=2.5; cursor_sprite", "2"},
    });
    EXPECT_FALSE(g_GameVariableStandIns.showScoreSet);
    EXPECT_EQ(Run("show_score=0; show_score"), "0");
    EXPECT_TRUE(g_GameVariableStandIns.showScoreSet);
}

TEST_F(GameVariables, TheGamesTextsAndFolders)
{
    Check({
        {"game_id; game_display_name; game_project_name", "0,'Caption of the window','The Game'"},
        {"game_save_id", "'/home/p/.local/share/The Game/'"},
        {"program_directory", "'/opt/game/'"},
        {"game_id=2", "error: unable to set built in variable game_id\n"},
    });
    const std::string temp = Run("temp_directory");
    ASSERT_GE(temp.size(), 3u);
    EXPECT_EQ(temp[temp.size() - 2], '/') << temp;
}

TEST_F(GameVariables, KeyboardAndMouse)
{
    input.mouseX = 12;
    input.mouseY = -3;
    input.button = 2;
    Check({
        {"mouse_x; mouse_y", "12,-3"},
        // 0 is not a button: the button stays.
        {"mouse_button=0; mouse_button", "2"},
        {"mouse_button=2.5; mouse_button; mouse_lastbutton=3; mouse_lastbutton", "2,3"},
        {"keyboard_key=65; keyboard_key", "65"},
        {"keyboard_lastkey=38; keyboard_lastkey", "38"},
        // The first letter of a string is the last character; anything else is ignored.
        {"keyboard_lastchar=\"AB\"; keyboard_lastchar", "'A'"},
        {"keyboard_lastchar=5; keyboard_lastchar", "'A'"},
        {"keyboard_string=\"hello\"; keyboard_string", "'hello'"},
        {"keyboard_string=3; keyboard_string", "''"},
        {"mouse_x=1", "error: unable to set built in variable mouse_x\n"},
    });
    // The last character reads as one UTF-8 character.
    input.lastChar = 0x20AC;
    EXPECT_EQ(Run("keyboard_lastchar"), "'\xE2\x82\xAC'");
}

TEST_F(GameVariables, FramesClocksAndTheDate)
{
    Check({
        {"fps; fps_real; delta_time", "58,61.5,16667"},
        // Sunday 1 January 2023, 12:34:56.
        {"current_year; current_month; current_day; current_weekday", "2023,1,1,0"},
        {"current_hour; current_minute; current_second", "12,34,56"},
        {"fps=30", "error: unable to set built in variable fps\n"},
    });
    const int64_t before = Timing_Time() / 1000;
    const double now = std::stod(Run("current_time"));
    const int64_t after = Timing_Time() / 1000;
    EXPECT_EQ(now, std::floor(now));
    EXPECT_GE(now, static_cast<double>(before));
    EXPECT_LE(now, static_cast<double>(after));
}

TEST_F(GameVariables, ErrorStateEventMapsAndDisplayFacts)
{
    Check({
        {"error_occurred=0.5; error_occurred", "1"},
        {"error_occurred=0.4; error_occurred", "0"},
        {"error_last=\"bad thing\"; error_last", "'bad thing'"},
        {"async_load; event_data; iap_data; webgl_enabled", "-1,-1,-1,1"},
        {"event_action", "0"},
        {"font_texture_page_size; font_texture_page_size=512; font_texture_page_size", "1024,512"},
        {"event_data=1", "error: unable to set built in variable event_data\n"},
    });
    g_EventDataMapId = 7;
    EXPECT_EQ(Run("event_data"), "7");
}
