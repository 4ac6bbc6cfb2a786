// The built-in variables in a game that runs: rooms read from the game data and played frame by
// frame, the registry filled by its registrars and the game's services behind it. The event
// code reads and writes variables and shows what it read; the frame step, the alarms and the
// room switch happen between the reads.
#include <gtest/gtest.h>

#include <sstream>

#include "game/GameRunSupport.h"
#include "game/VariableServices.h"
#include "input/Input.h"
#include "object/BuiltinVariables.h"
#include "object/Objects.h"
#include "object/VariableHooks.h"
#include "render/WindowState.h"
#include "sprite/Font.h"
#include "value/BuiltinVariable.h"
#include "value/RValue.h"
#include "vm/DebugHooks.h"

namespace {

int64_t g_testClock = 0;

}  // namespace

class VariablesGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        s_shown = &shown;
        Game_InstallVariableServices();
        Variable_BuiltIn_Init();
        for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id) names.BuiltinVariable(Variable_BuiltIn_GetName(id), id);
        Code_Function_Add("show", Show, -1);
        names.Function("show", Code_Function_Count() - 1);
        linkedBuiltins.push_back("show");
        g_testClock = 5000000;
        FrameStep_SetClock([] { return g_testClock; });
    }
    void TearDown() override
    {
        FrameStep_SetClock(nullptr);
        GameRunFixture::TearDown();
        Variable_BuiltIn_Free();
        VariableHooks_Reset();
        s_shown = nullptr;
    }

    // Statements of the test scripts' form: "name=value" writes, "show a,b[1],c" reads the
    // names and hands them to show. Per-instance names on self, the others on the built-in target.
    std::string Code(const std::string& script) const
    {
        std::string code;
        std::stringstream statements(script);
        std::string statement;
        while (std::getline(statements, statement, ';')) {
            while (!statement.empty() && statement.front() == ' ') statement.erase(0, 1);
            if (statement.rfind("show ", 0) == 0) {
                std::vector<std::string> reads;
                std::stringstream list(statement.substr(5));
                for (std::string r; std::getline(list, r, ',');) reads.push_back(r);
                // The last argument is pushed first.
                for (auto it = reads.rbegin(); it != reads.rend(); ++it) code += Access("push.v", *it);
                code += "call.i show argc=" + std::to_string(reads.size()) + "\npopz.v\n";
                continue;
            }
            const size_t equals = statement.find('=');
            code += "push.d " + statement.substr(equals + 1) + "\n" + Access("pop.v.d", statement.substr(0, equals));
        }
        return code;
    }

    // What show was handed, one line per call.
    std::vector<std::string> shown;

private:
    std::string Access(const std::string& op, std::string name) const
    {
        std::string index;
        if (const size_t open = name.find('['); open != std::string::npos) {
            index = "push.i " + name.substr(open + 1, name.find(']') - open - 1) + "\n";
            name = name.substr(0, open);
        }
        const int32_t id = Variable_BuiltIn_Find(name.c_str());
        const std::string target = id >= Variable_BuiltIn_InstanceCount() ? "builtin" : "self";
        return index + op + " $" + name + "$ " + target + (index.empty() ? "" : " index") + "\n";
    }

    static void Show(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        std::string line;
        for (int32_t i = 0; i < argc; ++i) {
            char text[64];
            if (args[i].Kind() == VALUE_STRING)
                std::snprintf(text, sizeof text, "'%s'", RValue_GetStringPtr(&args[i]));
            else
                std::snprintf(text, sizeof text, "%.9g", args[i].val);
            line += (i > 0 ? "," : "") + std::string(text);
        }
        s_shown->push_back(line);
    }

    static inline std::vector<std::string>* s_shown = nullptr;
};

TEST_F(VariablesGameTest, RoomsViewsAlarmsAndTheImageStepSeenFromTheGamesCode)
{
    // Room 0: 800 x 600, views on, view 0 at (10, 20) with a port 320 wide. An alarm set at the
    // creation fires in the second step and asks for room 1 (1024 x 768), which the switch
    // between frames starts; its probe shows the same variables.
    RoomSpec first{.name = "rm_first", .caption = "First", .width = 800, .height = 600, .flags = 1};
    first.views[0] = RoomViewSpec{.visible = true, .viewX = 10, .viewY = 20, .portWidth = 320};
    first.instances = {{.object = 0, .id = 100001}};
    RoomSpec second{.name = "rm_second", .caption = "Second", .width = 1024, .height = 768};
    second.instances = {{.object = 1, .id = 100002}};
    const std::string reads = "show room,room_width,room_height,room_caption,view_enabled,view_xview[0],view_wport[0],"
                              "view_xview[9],image_index,alarm[0],instance_count,delta_time";
    ASSERT_TRUE(LoadGame(
        {
            {.name = "probe",
             .events = {{EVENT_CREATE, 0, "create", Code("image_speed=0.5; alarm[0]=2")},
                        {EVENT_STEP, 0, "step", Code(reads)},
                        {EVENT_ALARM, 0, "alarm", Code("room=1; show room")}}},
            {.name = "probe_b", .events = {{EVENT_STEP, 0, "step_b", Code(reads)}}},
        },
        {first, second}));
    Start();
    for (int frame = 0; frame < 4; ++frame) {
        g_testClock += 16667;
        Frame();
    }
    const std::vector<std::string> expected = {
        // The first step: the image step has run once and alarm 2 counted down to 1 (the step
        // time of this first step counts from before the game started, so it is left out).
        "0,800,600,'First',1,10,320,10,0.5,1,1,",
        // The alarm fires in the second frame and asks for the switch; room still reads 0, and
        // with the change pending the step event does not run.
        "0",
        // Room 1 from the next frame; its instance has no alarm, animates at speed 1 and each
        // step came one clock period after the last.
        "1,1024,768,'Second',0,0,640,0,1,-1,1,16667",
        "1,1024,768,'Second',0,0,640,0,2,-1,1,16667",
    };
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown[0].substr(0, shown[0].rfind(',') + 1), expected[0]);
    for (size_t k = 1; k < expected.size(); ++k) EXPECT_EQ(shown[k], expected[k]) << k;
}

TEST_F(VariablesGameTest, GameWideStateThroughTheGamesServices)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}};
    ASSERT_TRUE(LoadGame({{.name = "probe",
                           .events = {{EVENT_CREATE, 0, "create",
                                       Code("score=12.5; lives=3; keyboard_key=65; keyboard_key=300; mouse_button=0; "
                                            "mouse_button=2; view_xview[2]=7.5; room_width=900; font_texture_page_size=512; "
                                            "show score,lives,health,keyboard_key,mouse_button,view_xview[2],room_width,room_first,"
                                            "room_last,application_surface,view_current,font_texture_page_size")}}}},
                         {room}));
    Start();
    ASSERT_EQ(shown.size(), 1u);
    // A key of 256 or more and a button that is not 1 to 3 are not kept.
    EXPECT_EQ(shown[0], "12,3,100,65,2,7.5,900,0,0,-17899859,0,512");
    EXPECT_EQ(Font_GetTexturePageSize(), 512);
    Font_SetTexturePageSize(1024);
    IO_Clear();
    // The values live with the game: the run state and the live room hold them.
    EXPECT_EQ(g_RunState.score, 12);
    EXPECT_EQ(g_RunState.lives, 3);
    EXPECT_EQ(Run_Room->m_width, 900);
    EXPECT_EQ(Run_Room->m_pViews[2]->viewX, 7.5f);
}

TEST_F(VariablesGameTest, FrameRatesAfterASecondOfFrames)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}};
    ASSERT_TRUE(LoadGame({{.name = "probe", .events = {{EVENT_STEP, 0, "step", Code("show fps,room_speed,delta_time")}}}}, {room}));
    Start();
    for (int frame = 0; frame < 130; ++frame) {
        g_testClock += 16667;
        Frame();
    }
    ASSERT_EQ(shown.size(), 130u);
    EXPECT_EQ(shown.back(), "60,60,16667");
}

TEST_F(VariablesGameTest, ThePlatformsNamesCloseTheGameWideGroup)
{
    // 89 per instance, 118 game-wide, then the platform services' six.
    ASSERT_EQ(Variable_BuiltIn_Count(), 213);
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), 89);
    const char* const platform[] = {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_STREQ(Variable_BuiltIn_GetName(207 + k), platform[k]);
        EXPECT_FALSE(g_BuiltinVariables[207 + k].writable) << platform[k];
    }
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}};
    ASSERT_TRUE(LoadGame({{.name = "probe", .events = {{EVENT_CREATE, 0, "create", Code("show os_type,os_device,browser_width,browser_height")}}}},
                         {room}));
    Start();
    ASSERT_EQ(shown.size(), 1u);
    // No browser: the game window's client area stands for it.
    EXPECT_EQ(shown[0], "0,-1," + std::to_string(g_GameWindowState.clientWidth) + "," + std::to_string(g_GameWindowState.clientHeight));
}

// Under the prepared loop (false) and the debug loop (true).
class VariablesThroughAnIdGameTest : public VariablesGameTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        g_VMDebug.serverRunning = false;
        VariablesGameTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(BothLoops, VariablesThroughAnIdGameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "DebugLoop" : "PreparedLoop"; });

// A persistent instance reads and moves the x of whichever instance holds id 100001 every step:
// each room made again by a room change has its own instance of that id, which the reads reach,
// and a room without one leaves nothing to read.
TEST_P(VariablesThroughAnIdGameTest, AnIdReachesTheInstanceTheRoomNowHolds)
{
    RoomSpec first{.name = "rm_first"};
    first.instances = {{.x = 16, .object = 1, .id = 100001}, {.object = 0, .id = 100002}};
    RoomSpec second{.name = "rm_second"};
    second.instances = {{.x = 40, .object = 1, .id = 100001}};
    RoomSpec third{.name = "rm_third"};
    const std::string id = "push.i 100001\nconv.i.v\n";
    const std::string step = id + "push.v $x$ stacktop\ncall.i show argc=1\npopz.v\n" + id + "push.v $x$ stacktop\npush.e 1\nadd.i.v\n" +
                             id + "pop.v.v $x$ stacktop\n";
    ASSERT_TRUE(LoadGame({{.name = "keeper", .events = {{EVENT_STEP, 0, "keeper.step", step}}, .persistent = true},
                          {.name = "visitor"}},
                         {first, second, third}));
    g_VMDebug.serverRunning = GetParam();
    Start();
    std::vector<std::string> expected;
    const auto frame = [&](std::vector<std::string> more) {
        g_testClock += 16667;
        Frame();
        expected.insert(expected.end(), more.begin(), more.end());
        EXPECT_EQ(shown, expected);
    };
    frame({"16"});
    frame({"17"});
    Command_RoomGoto(1);
    frame({});
    frame({"40"});
    Command_RoomGoto(0);
    frame({});
    frame({"16"});
    frame({"17"});
    Command_RoomRestart();
    frame({});
    frame({"16"});
    Command_RoomGoto(2);
    frame({});
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    g_testClock += 16667;
    EXPECT_ANY_THROW(Frame()) << "no instance of the id: the read's error";
}
