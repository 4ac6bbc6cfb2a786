// The Misc group from bytecode: its conditional registration, debug output to the output
// console, debug commands, variables by name, the collector controls, the game speed, the
// extension options, the clipboard over SDL, and the date built-ins in local time and UTC.
#include <SDL.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "BuiltinsTestSupport.h"
#include "platform/IniFile.h"
#include "platform/Timing.h"
#include "support/EnvScope.h"
#include "support/OffscreenDevice.h"
#include "value/Collector.h"
#include "vm/RuntimeError.h"
#include "vm/VariableOperand.h"

namespace {

// A console that keeps every text it is handed as a piece of its own.
struct PiecesConsole final : FormattingConsole {
    // Copies the text into a string of its own, so a caller may reuse its buffer for the next
    // piece.
    void Take(const char* t) override { pieces.emplace_back(t); }
    std::vector<std::string> pieces;
};

class MiscTest : public BuiltinsTest {
protected:
    // Puts back the globals these tests change, which outlive the fixture object. Without this the
    // next test would start with the collector off, a frame budget of 250 or a speed of 50, where
    // the speed test expects 0 at its start.
    void TearDown() override
    {
        g_FrameTimer.SetFPS(0);
        GC_Enabled = true;
        g_GCSchedule = GCSchedule{};
        g_VMSwitches = VMSwitches{};
        g_VMBadRefsIgnore = false;
        BuiltinsTest::TearDown();
    }
};

TEST_F(MiscTest, TheModesDecideWhatIsRegistered)
{
    EXPECT_GE(IndexOf("external_define"), 0);
    EXPECT_GE(IndexOf("gif_open"), 0);
    EXPECT_GE(IndexOf("gc_collect"), 0);
    EXPECT_EQ(IndexOf("date_get_timezone") - IndexOf("date_current_datetime"), 42);
    EXPECT_EQ(IndexOf("extension_get_string") - IndexOf("game_set_speed"), 2);
    // Empties the table so that Misc registers alone: event_inherited then stands at 0, where the
    // Math group stood before. The header must change before the registration call, which decides
    // from it what to add.
    Code_Function_Free();
    g_GameHeader.newerFormat = false;
    g_GameHeader.infoFlags |= 0x1000;  // the Steam mode
    Misc_RegisterBuiltins();
    EXPECT_EQ(IndexOf("external_define"), -1);
    EXPECT_EQ(IndexOf("gif_open"), -1);
    EXPECT_EQ(IndexOf("gc_collect"), -1);
    EXPECT_EQ(IndexOf("event_inherited"), 0);
    EXPECT_EQ(IndexOf("window_handle"), 4);
}

TEST_F(MiscTest, TheWindowAndTheDeviceAreHandedOutWhileTheyExist)
{
    RValue handle = CallValue("window_handle", {});
    RValue device = CallValue("window_device", {});
    EXPECT_EQ(handle.kind, VALUE_PTR);
    EXPECT_EQ(handle.ptr, nullptr) << "no window yet";
    EXPECT_EQ(device.ptr, nullptr);
    {
        OffscreenDevice window;
        ASSERT_TRUE(window.Ok());
        handle = CallValue("window_handle", {});
        device = CallValue("window_device", {});
        EXPECT_EQ(handle.ptr, window.Window());
        EXPECT_EQ(device.ptr, SDL_GL_GetCurrentContext());
        // Two null pointers would also compare equal in the check above, so this one makes sure
        // there is a context at all.
        EXPECT_NE(device.ptr, nullptr);
    }
}

TEST_F(MiscTest, DebugMessagesGoToTheOutputConsoleInPieces)
{
    PiecesConsole console;
    tagIConsole* saved = OutputConsole;
    // The global now points at a local object. It must be put back before the test can return,
    // which includes the ASSERT below, since a failed ASSERT leaves the function at once.
    OutputConsole = &console;
    const int32_t long3000 = Hold(CallValue("string_repeat", {S("x"), R(3000)}));
    Call("show_debug_message", {S("hello é")});
    Call("show_debug_message", {R(2.5)});
    Call("show_debug_message", {A::H(HoldReals({1, 2}))});
    const size_t before = console.pieces.size();
    Call("show_debug_message", {A::H(long3000)});
    OutputConsole = saved;
    ASSERT_EQ(console.pieces.size(), before + 3);
    EXPECT_EQ(console.pieces[0], "hello é\n");
    EXPECT_EQ(console.pieces[1], "2.50\n");
    EXPECT_EQ(console.pieces[2].back(), '\n');
    // 3000 characters and the line end are 3001. Pieces hold at most 1023, so they split into
    // 1023, 1023 and 955, the last being 954 characters and the line end.
    EXPECT_EQ(console.pieces[before].size(), 1023u);
    EXPECT_EQ(console.pieces[before + 1].size(), 1023u);
    EXPECT_EQ(console.pieces[before + 2], std::string(954, 'x') + "\n");
}

TEST_F(MiscTest, DebugCommandsByTheirLeadingCharacters)
{
    DebugConsoleCapture debug;
    Call("debug_event", {S("ResourceCounts")});
    // rfind with position 0 can match just at the start, so the result 0 means the text begins
    // with these lines.
    EXPECT_EQ(debug.Text().rfind("Resource Counts\nDS Lists: 0\nDS Maps: 0\n", 0), 0u);
    EXPECT_NE(debug.Text().find("Particle Emitters: 0\n"), std::string::npos);
    Call("debug_event", {S("VMBadRefsIgnore")});
    EXPECT_TRUE(g_VMBadRefsIgnore);
    Call("debug_event", {S("VMBadRefsCrash")});
    EXPECT_FALSE(g_VMBadRefsIgnore);
    // The command is recognised by its beginning, so the extra Please does no harm. Break alone,
    // further down, is too short to be this command and leaves the switch as it is.
    Call("debug_event", {S("BreakOnErrorPlease")});
    EXPECT_TRUE(g_VMSwitches.breakOnError);
    Call("debug_event", {S("VMTraceOn")});
    EXPECT_TRUE(g_VMSwitches.instructionTrace);
    Call("debug_event", {S("VMTraceOff")});
    EXPECT_FALSE(g_VMSwitches.instructionTrace);
    Call("debug_event", {S("MultithreadGCOff")});
    EXPECT_FALSE(g_GCSchedule.multithreaded);
    Call("debug_event", {S("MultithreadGCOn")});
    EXPECT_TRUE(g_GCSchedule.multithreaded);
    Call("debug_event", {S("Break")});
    Call("debug_event", {S("nothing at all")});
    EXPECT_TRUE(g_VMSwitches.breakOnError);
}

TEST_F(MiscTest, VariablesByName)
{
    const int32_t s = Hold(StructValue());
    // The rows run in order on one struct: a is set to 1, the post form stores 'two' and answers
    // the old 1, the pre form adds b and answers its new 3, and removing a leaves a count of 1.
    // Unknown names read as undefined without an error. For an id with no instance the count is
    // -1, which tells it apart from an instance without variables.
    RunSteps({
        {"variable_global_exists", {S("score")}, "false"},
        {"variable_global_set", {S("score"), R(10)}, "undefined"},
        {"variable_global_exists", {S("score")}, "true"},
        {"variable_global_get", {S("score")}, "10"},
        {"variable_global_get", {S("argument0")}, "undefined"},
        {"variable_global_get", {S("never_named")}, "undefined"},
        {"variable_struct_set", {A::H(s), S("a"), R(1)}, "undefined"},
        {"variable_struct_names_count", {A::H(s)}, "1"},
        {"variable_struct_exists", {A::H(s), S("a")}, "true"},
        {"variable_struct_get", {A::H(s), S("a")}, "1"},
        {"variable_struct_set_post", {A::H(s), S("a"), S("two")}, "1"},
        {"variable_struct_set_pre", {A::H(s), S("b"), R(3)}, "3"},
        {"variable_struct_get_names", {A::H(s)}, "['a','b']"},
        {"variable_struct_remove", {A::H(s), S("a")}, "undefined"},
        {"variable_struct_exists", {A::H(s), S("a")}, "false"},
        {"variable_struct_names_count", {A::H(s)}, "1"},
        {"variable_instance_get", {R(-4), S("x")}, "undefined"},
        {"variable_instance_names_count", {R(100123)}, "-1"},
        {"variable_instance_get_names", {R(100123)}, "[]"},
        {"variable_instance_exists", {R(100123), S("x")}, "false"},
        {"alarm_get", {R(0)}, "-1"},
    });
    // An instance by its id.
    MakeInstance(100007);
    // The instance is found through its id alone, because MakeInstance entered it in the id map.
    RunSteps({
        {"variable_instance_set", {R(100007), S("hp"), R(5)}, "undefined"},
        {"variable_instance_get", {R(100007), S("hp")}, "5"},
        {"variable_instance_exists", {R(100007), S("hp")}, "true"},
        {"variable_instance_exists", {R(100007), S("mp")}, "false"},
    });
}

TEST_F(MiscTest, CollectorControlsAndGameSpeed)
{
    // gc_get_stats runs while the table is being built, before the first row. A negative frame
    // time is stored as 0. Speed kind 0 counts frames a second and kind 1 microseconds a frame:
    // 1000000 / 60 = 16666.67, and setting 20000 of kind 1 gives 50 frames. The unknown kind 7
    // changes nothing, so the speed stays 60.
    RunSteps({
        {"gc_target_frame_time", {R(-5)}, "undefined"},
        {"gc_get_target_frame_time", {}, "i64 0"},
        {"gc_target_frame_time", {R(250)}, "undefined"},
        {"gc_get_target_frame_time", {}, "i64 250"},
        {"gc_enable", {A::B(false)}, "undefined"},
        {"gc_is_enabled", {}, "0"},
        {"gc_collect", {}, "undefined"},
        {"typeof", {A::H(Hold(CallValue("gc_get_stats", {})))}, "'struct'"},
        {"game_get_speed", {R(0)}, "0"},
        {"game_set_speed", {R(60), R(0)}, "undefined"},
        {"game_get_speed", {R(0)}, "60"},
        {"game_get_speed", {R(1)}, "16666.666666666668"},
        {"game_set_speed", {R(30), R(7)}, "undefined"},
        {"game_get_speed", {R(0)}, "60"},
        {"game_set_speed", {R(20000), R(1)}, "undefined"},
        {"game_get_speed", {R(0)}, "50"},
        {"game_set_speed", {R(-1), R(0)}, "error: game_set_speed() - game time can't run backwards"},
        {"external_call", {R(-1)}, "-1"},
        {"external_define", {R(1), R(2), R(0), R(0), R(2), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         "error: Wrong number of arguments to external_define()"},
    });
    // The collector's own schedule holds the request and the budget.
    EXPECT_TRUE(g_GCSchedule.requested);
    EXPECT_EQ(g_GCSchedule.nextGeneration, 3);
    EXPECT_EQ(g_GCSchedule.targetFrameTime, 250);
}

TEST_F(MiscTest, ExtensionOptionsComeFromTheOptionsFile)
{
    // Static, because the hook below is a lambda without a capture and can reach no ordinary
    // local.
    static IniFile* options = nullptr;
    options = new IniFile("options.ini", false);
    options->ParseText("[myext]\nkey=\"value\"\n");
    g_BuiltinGameHooks.optionsIni = [] { return static_cast<const IniFile*>(options); };
    const int32_t names = Hold(CallValue("string_repeat", {S("myext"), R(1)}));
    RunSteps({
        {"extension_get_string", {A::H(names), S("key")}, "'value'"},
        {"extension_get_string", {A::H(names), S("other")}, "'<none>'"},
        {"extension_get_string", {R(1), R(2)}, "error: extension_get_string() - Extension not found, extension name not listed with options"},
        {"extension_get_string", {R(1)}, "error: extension_get_string() - should be passed two parameters"},
    });
    // The hook still answers this pointer afterwards, so no call that reads the options may follow
    // in this test.
    delete options;
}

TEST_F(MiscTest, TheClipboardOverSDL)
{
    // Without a video layer there is no clipboard: nothing is kept and nothing is read. The
    // binary's offscreen device keeps video started for the whole run, so this part runs in a
    // child process that stops it.
    EXPECT_EXIT(
        {
            while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            const bool none = Call("clipboard_set_text", {S("lost")}) == "undefined" && Call("clipboard_has_text", {}) == "0" &&
                              Call("clipboard_get_text", {}) == "''";
            std::_Exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EnvScope env;
    // SDL reads the driver name when video starts, so this must come before the init call. If
    // video is already running, the call just adds to its count, which the quit at the end takes
    // back.
    env.Set("SDL_VIDEODRIVER", "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    RunSteps({
        {"clipboard_set_text", {S("héllo 日本")}, "undefined"},
        {"clipboard_has_text", {}, "1"},
        {"clipboard_get_text", {}, "'héllo 日本'"},
        {"clipboard_set_text", {R(42)}, "undefined"},
        {"clipboard_get_text", {}, "'42'"},
    });
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- dates ----

class DateTest : public BuiltinsTest {
protected:
    void SetUp() override
    {
        // A fixed zone without daylight saving, five and a half hours east of UTC; texts in the
        // C locale.
        env.emplace();
        // In a TZ value the sign is reversed: the offset is what must be added to local time to
        // get UTC, so -5:30 means east.
        env->Set("TZ", "IST-5:30");
        env->Set("LC_ALL", "C");
        // The C library takes over a changed TZ when tzset is called, so the call is repeated in
        // TearDown once the environment has been put back.
        tzset();
        BuiltinsTest::SetUp();
    }
    void TearDown() override
    {
        BuiltinsTest::TearDown();
        env.reset();
        tzset();
    }
    // Goes through the script built-in, so the result depends on the time zone setting in force at
    // the call. Without a time of day it means midnight.
    double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return Real("date_create_datetime", {R(y), R(mo), R(d), R(h), R(mi), R(s)});
    }
    // An optional, so that the scope can open in SetUp and close in TearDown after the base class
    // is done.
    std::optional<EnvScope> env;
};

TEST_F(DateTest, ValuesInUTC)
{
    Call("date_set_timezone", {R(5)});
    EXPECT_EQ(Real("date_get_timezone"), 1);
    const double jan2 = Date(1970, 1, 2);
    // 25569 is the day number of 1 January 1970, so the second is 25570. Created values lie half a
    // second past the whole one, hence 0.5 / 86400 of a day.
    EXPECT_EQ(jan2, 25570 + 0.5 / 86400);
    EXPECT_EQ(Date(1970, 1, 1), 25569 + 0.5 / 86400);
    const double jan31 = Date(2023, 1, 31, 10, 0, 0);
    const double leapJan31 = Date(2024, 1, 31, 10, 0, 0);
    const double morning = Date(2023, 1, 1, 5, 30, 0);
    const double jan6 = Date(2023, 1, 6), jan7 = Date(2023, 1, 7);
    const double value = Date(2024, 2, 29, 13, 14, 15);
    // The nested Real and Date calls run while the table is built, under the UTC setting made
    // above. Adding a month keeps the day number and lets it run over: 31 February 2023 is three
    // days past the 28th, 3 March, and in 2024 two days past the 29th, 2 March. Weeks are the day
    // of the year divided by 7, so 6 January is in week 0 and 7 January in week 1.
    RunSteps({
        {"date_get_day", {R(jan2)}, "2"},
        {"date_get_year", {R(jan2)}, "1970"},
        {"date_get_weekday", {R(jan2)}, "5"},
        {"date_get_month", {R(value)}, "2"},
        {"date_get_hour", {R(value)}, "13"},
        {"date_get_minute", {R(value)}, "14"},
        {"date_get_second", {R(value)}, "15"},
        {"date_get_week", {R(jan6)}, "0"},
        {"date_get_week", {R(jan7)}, "1"},
        {"date_get_day_of_year", {R(Date(2023, 1, 1))}, "1"},
        {"date_get_day_of_year", {R(value)}, "60"},
        {"date_get_hour_of_year", {R(morning)}, "5"},
        {"date_get_minute_of_year", {R(morning)}, "330"},
        {"date_get_second_of_year", {R(morning)}, "19800"},
        {"date_get_month", {R(Real("date_inc_month", {R(jan31), R(1)}))}, "3"},
        {"date_get_day", {R(Real("date_inc_month", {R(jan31), R(1)}))}, "3"},
        {"date_get_day", {R(Real("date_inc_month", {R(leapJan31), R(1)}))}, "2"},
        {"date_get_day", {R(Real("date_inc_week", {R(jan31), R(1)}))}, "7"},
        {"date_get_hour", {R(Real("date_inc_hour", {R(jan31), R(-11)}))}, "23"},
        {"date_get_year", {R(Real("date_inc_year", {R(jan31), R(2)}))}, "2025"},
        {"date_days_in_month", {R(Date(2024, 2, 3))}, "29"},
        {"date_days_in_month", {R(Date(2023, 2, 3))}, "28"},
        {"date_days_in_year", {R(value)}, "366"},
        {"date_leap_year", {R(jan31)}, "0"},
        {"date_datetime_string", {R(value)}, "'Thu Feb 29 13:14:15 2024'"},
        {"date_date_string", {R(value)}, "'02/29/24'"},
        {"date_time_string", {R(value)}, "'13:14:15'"},
        {"date_is_today", {R(Real("date_current_datetime"))}, "1"},
        {"date_is_today", {R(jan2)}, "0"},
    });
}

TEST_F(DateTest, ValuesInLocalTimeFollowTheZone)
{
    EXPECT_EQ(Real("date_get_timezone"), 0);
    const double local = Date(2024, 1, 1, 0, 0, 0);
    // Changing the setting does not change the value, just how it is read: midnight on 1 January
    // 2024 in a zone five and a half hours east is 18:30 on 31 December 2023 in UTC. The last row
    // returns to local time for the check that follows.
    RunSteps({
        {"date_get_hour", {R(local)}, "0"},
        {"date_get_day", {R(local)}, "1"},
        {"date_set_timezone", {R(1)}, "0"},
        {"date_get_hour", {R(local)}, "18"},
        {"date_get_minute", {R(local)}, "30"},
        {"date_get_day", {R(local)}, "31"},
        {"date_get_year", {R(local)}, "2023"},
        {"date_set_timezone", {R(0)}, "0"},
    });
    // date_inc_* work in UTC whatever the setting.
    EXPECT_EQ(Real("date_get_hour", {R(Real("date_inc_hour", {R(local), R(1)}))}), 1);
}

TEST_F(DateTest, InvalidDatesSpansAndComparisons)
{
    const double base = 25570.5;
    // A day number of 0 lies before 1970 and has no valid time, so it gives the fallbacks: -1, 0,
    // 365 or 'invalid time'. Creating a date in 1969 raises, while date_valid_datetime just
    // answers 0. Spans ignore the order of their arguments, and 365.25 days make 12 months.
    // date_compare_date drops the time of day, so 25570.9 and 25570.1 are equal, while
    // date_compare_time sees 0.9 against 0.1.
    RunSteps({
        {"date_create_datetime", {R(1969), R(12), R(31), R(0), R(0), R(0)},
         "error: invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"},
        {"date_valid_datetime", {R(2024), R(2), R(29), R(0), R(0), R(0)}, "1"},
        {"date_valid_datetime", {R(2023), R(2), R(29), R(0), R(0), R(0)}, "0"},
        {"date_valid_datetime", {R(1969), R(6), R(1), R(0), R(0), R(0)}, "0"},
        {"date_valid_datetime", {R(2024), R(1), R(1), R(24), R(0), R(0)}, "0"},
        {"date_valid_datetime", {R(2024), R(1), R(1), R(-1), R(0), R(0)}, "0"},
        {"date_get_year", {R(0)}, "-1"},
        {"date_get_day_of_year", {R(0)}, "0"},
        {"date_date_string", {R(0)}, "'invalid time'"},
        {"date_days_in_year", {R(0)}, "365"},
        {"date_inc_day", {R(0), R(1)}, "-1"},
        {"date_get_year", {R(std::nan(""))}, "-1"},
        {"date_get_year", {R(1e300)}, "-1"},
        {"date_day_span", {R(base), R(base + 3)}, "3"},
        {"date_day_span", {R(base + 3), R(base)}, "3"},
        {"date_month_span", {R(base + 365.25), R(base)}, "12"},
        {"date_hour_span", {R(base), R(base + 0.5)}, "12"},
        {"date_compare_datetime", {R(2), R(1)}, "1"},
        {"date_compare_datetime", {R(1), R(1)}, "0"},
        {"date_compare_date", {R(25570.9), R(25570.1)}, "0"},
        {"date_compare_time", {R(25570.9), R(25570.1)}, "1"},
        {"date_date_of", {R(25570.9)}, "25570"},
        {"date_time_of", {R(2.25)}, "0.25"},
    });
}

}  // namespace
