// The game-wide variables run from bytecode: script arguments and the constants, the legacy
// score, lives and health with their events and captions, the game's texts and folders, the
// keyboard and mouse, frame rates and the date, the error state and the event maps.
#include <bit>
#include <cmath>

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
