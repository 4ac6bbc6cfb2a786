// The Misc group's controls in a played game: gc_collect and the budget reach the collector's
// own schedule, gc_get_stats reports what the collection did, the resource report counts the
// game's tables, and debug_event's switches are the interpreter's and the collector's.
#include "play/PlayedGame.h"

#include "support/ConsoleCapture.h"
#include "value/Collector.h"
#include "vm/RuntimeError.h"

namespace {

using namespace demo;

// Fixture for a game with one object, obj_main. Build writes the data and starts it; the tests
// then call built-ins from outside the running code and read the engine's globals directly.
class CollectorControls : public PlayedGame {
protected:
    void TearDown() override
    {
        // The schedule is a global that outlives the fixture, and the debug switch test turns its
        // threading off. Setting it back here keeps that change from reaching the tests that run
        // afterwards.
        PlayedGame::TearDown();
        g_GCSchedule.multithreaded = true;
    }
    // Game code that runs in obj_main's events, in a game of the object runtime.
    void Build(const std::vector<EventSpec>& events, std::vector<RoomInstanceSpec> extra = {}, const std::vector<std::string>& options = {})
    {
        game.Header({.debuggerDisabled = true, .displayName = "CollectorControls", .lastInstanceId = 100010, .windowWidth = 32,
                     .windowHeight = 32, .infoFlags = 0x8002, .roomOrder = {0}});
        game.Options({.audioGroups = true});  // the sound engine on: audio emitters can be made
        game.Sprites({SpriteSpec{.name = "spr_one"}, SpriteSpec{.name = "spr_two"}});
        game.Fonts({FontSpec{.name = "fnt_one"}});
        game.Objects({ObjectSpec{.name = "obj_main", .events = events}});
        game.Paths({PathSpec{.name = "pth_one"}});
        game.TimeLines({TimeLineSpec{.name = "tl_one"}});
        RoomSpec room{.name = "rm_main", .width = 32, .height = 32, .speed = 60};
        // One instance is always placed, so an extra one needs another id and must name object 0,
        // the only object there is.
        room.instances.push_back({.object = 0, .id = 100001});
        for (const RoomInstanceSpec& i : extra) room.instances.push_back(i);
        // The room order holds room 0 alone; rm_spare is there to make the room count differ from
        // one.
        game.Rooms({room, RoomSpec{.name = "rm_spare"}});
        Start("CollectorControls", options);
    }
    static double StatOf(const char* member)
    {
        // The stats are fetched anew on each call, so two reads with frames between them can
        // differ.
        RValue stats = Builtin("gc_get_stats");
        return RealOf(Builtin("variable_struct_get", {stats, Text(member)}));
    }
};

}  // namespace

TEST_F(CollectorControls, GcCollectFreesAnUnreachableStructWhileAutomaticCollectionIsOff)
{
    // Create: gc_enable(false); var s = {dispose: function() { global.disposed += 1; }};
    // global.w = weak_ref_create(s); s = 0. Every step: gc_collect().
    LocalOperand("arguments");
    const std::string s = LocalOperand("s");
    // Running the file from its top branches over the body straight to the exit, so the counter
    // goes up only when the function entry at "body" is called.
    const std::string file = "b over\nbody:\n" + Global("disposed").code + Num(1).code + "add.v.v\npop.v.v " +
                             GlobalOperand("disposed") + "\nexit.i\nover: exit.i\n";
    ScriptCode("file_dispose", file);
    // The parent code's index is taken as the last one added, so this must directly follow
    // ScriptCode, before any other code is registered.
    const int32_t dispose = FunctionInFile("on_dispose", static_cast<int32_t>(game.Codes().size()) - 1, file, "body");
    // Clearing s at the end matters: it drops the last strong reference, and the weak one in
    // global.w does not keep the struct alive.
    const int32_t create = Code("qvl_Object_obj_main_Create_0",
                                SetGlobal("disposed", Num(0)) + Do(Call("gc_enable", {Num(0)})) +
                                    Call("@@script_ref@@", {Num(ScriptIndex(dispose))}).code + Str("dispose").code +
                                    "call.i @@NewObject@@ argc=2\npop.v.v " + s + "\n" +
                                    SetGlobal("w", Call("weak_ref_create", {Expr{"push.v " + s + "\n"}})) + Num(0).code + "pop.v.v " + s +
                                    "\nexit.i\n");
    const int32_t step = Code("qvl_Object_obj_main_Step_0", Do(Call("gc_collect")) + "exit.i\n");
    Build({{0, 0, create}, {3, 0, step}});
    // Create has run but nothing has been collected yet, so the unreachable struct must still be
    // there.
    EXPECT_EQ(RealOf(Builtin("weak_ref_alive", {Builtin("variable_global_get", {Text("w")})})), 1);
    // The first collection finds it dead and runs its dispose; a later one frees it.
    Frames(3);
    EXPECT_TRUE(NoErrors());
    // Three steps each ask for a collection, yet dispose must run exactly once.
    EXPECT_EQ(GlobalReal("disposed"), 1);
    EXPECT_EQ(RealOf(Builtin("weak_ref_alive", {Builtin("variable_global_get", {Text("w")})})), 0);
    EXPECT_GT(StatOf("objects_touched"), 0);
    EXPECT_GT(StatOf("gc_frame"), 0);
    EXPECT_EQ(StatOf("generation_collected"), 3);
}

TEST_F(CollectorControls, TheTargetFrameTimeIsTheCollectorsBudget)
{
    Build({});
    RValue ignored = Builtin("gc_target_frame_time", {Real(250)});
    RValue_Release(&ignored);
    EXPECT_EQ(g_GCSchedule.targetFrameTime, 250);
    // A negative time is clamped to zero, not stored or ignored: the earlier 250 has to be gone.
    ignored = Builtin("gc_target_frame_time", {Real(-5)});
    RValue_Release(&ignored);
    EXPECT_EQ(g_GCSchedule.targetFrameTime, 0);
}

TEST_F(CollectorControls, TheResourceReportCountsTheGamesTables)
{
    // Two extra instances and the one Build places give the three expected in the report.
    Build({}, {{.object = 0, .id = 100002}, {.object = 0, .id = 100003}});
    for (const char* made : {"ds_list_create", "part_system_create", "part_type_create", "audio_emitter_create"}) {
        RValue ignored = Builtin(made);
        RValue_Release(&ignored);
    }
    RValue ignored = Builtin("buffer_create", {Real(16), Real(0), Real(1)});
    RValue_Release(&ignored);
    // Four by four cells of 8 pixels, which covers the 32 x 32 room.
    ignored = Builtin("mp_grid_create", {Real(0), Real(0), Real(4), Real(4), Real(8), Real(8)});
    RValue_Release(&ignored);
    // The capture has to exist before debug_event prints, or the report would be missed.
    DebugConsoleCapture debug;
    ignored = Builtin("debug_event", {Text("ResourceCounts")});
    RValue_Release(&ignored);
    const std::string report = debug.Text();
    // The newline ending each entry makes the count exact: "Instances: 3" alone would also match
    // 30.
    for (const char* line : {"DS Lists: 1\n", "MP Grids: 1\n", "Instances: 3\n", "Sprites: 2\n", "Paths: 1\n", "Buffers: 1\n",
                             "Fonts: 1\n", "Rooms: 2\n", "Timelines: 1\n", "Audio Emitters: 1\n", "Particle Systems: 1\n",
                             "Particle Types: 1\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    // find gives the position of a line, so these comparisons check the order in which the report
    // prints its groups.
    EXPECT_LT(report.find("MP Grids"), report.find("Instances"));
    EXPECT_LT(report.find("Instances"), report.find("Sprites"));
}

TEST_F(CollectorControls, TheDebugSwitchesAreTheInterpretersAndTheCollectors)
{
    // "-vmtrace" and debug_event set one instruction-trace switch.
    Build({}, {}, {"-vmtrace"});
    // The command line alone has set the switch at this point; the loop below then clears the same
    // one.
    EXPECT_TRUE(g_VMSwitches.instructionTrace);
    for (const char* text : {"VMTraceOff", "MultithreadGCOff", "BreakOnError"}) {
        RValue ignored = Builtin("debug_event", {Text(text)});
        RValue_Release(&ignored);
    }
    EXPECT_FALSE(g_VMSwitches.instructionTrace);
    EXPECT_FALSE(g_GCSchedule.multithreaded);
    EXPECT_TRUE(g_VMSwitches.breakOnError);
}
