// What a played game reports of the code that runs: the error report names the code that ran
// into the error and where it ran, and debug_get_callstack names the calls that are active.
#include "play/PlayedGame.h"

namespace {

using namespace demo;

class ErrorReport : public PlayedGame {};

}  // namespace

TEST_F(ErrorReport, AnErrorInRoomCreationCodeNamesTheRoom)
{
    // rm_first's instance goes to rm_second at its first step; rm_second's creation code reads a
    // local it never set.
    const std::string never = LocalOperand("never_set");
    const int32_t creation = Code("qvl_RoomCC_rm_second_Create", "push.l.v " + never + "\npopz.v\nexit.i\n");
    const int32_t step = Code("qvl_Object_obj_walker_Step_0", Do(Call("room_goto", {Num(1)})) + "exit.i\n");
    game.Header({.debuggerDisabled = true, .displayName = "ErrorReport", .lastInstanceId = 100010, .windowWidth = 32,
                 .windowHeight = 32, .roomOrder = {0, 1}});
    game.Options({});
    game.Objects({ObjectSpec{.name = "obj_walker", .events = {{3, 0, step}}}});
    RoomSpec first{.name = "rm_first", .width = 32, .height = 32, .speed = 60};
    first.instances.push_back({.object = 0, .id = 100001});
    RoomSpec second{.name = "rm_second", .width = 32, .height = 32, .speed = 60, .creationCode = creation};
    game.Rooms({first, second});
    Start("ErrorReport");
    EXPECT_GE(FramesToExit(3), 0);
    EXPECT_NE(Output().find("FATAL ERROR in Room Creation Code for room rm_second\n"), std::string::npos) << Output();
}

TEST_F(ErrorReport, TheCallStackNamesAScriptAndTheEventThatCalledIt)
{
    // obj_walker's create event, "before = 1;\nscr_inner();\n", calls scr_inner, which keeps
    // debug_get_callstack() in a global. The event has line information in the debug file
    // beside the game, the script none: its entry is its name alone.
    ScriptCode("scr_inner", SetGlobal("stack", Call("debug_get_callstack")) + "exit.i\n");
    const std::string firstLine = SetGlobal("before", Num(1));
    const auto secondLineOffset = static_cast<uint32_t>(Asm(firstLine, names).size());
    const int32_t create = Code("qvl_Object_obj_walker_Create_0", firstLine + Do(Call("scr_inner")) + "exit.i\n");
    ASSERT_EQ(create, 1);
    DebugInfoBuilder debug;
    debug.LineTables({5, 0}, {{0, 0, secondLineOffset, 12}});
    debug.Sources({std::nullopt, std::string("before = 1;\nscr_inner();\n")});
    debug.Write(folder.file("data.kxdebug"));
    game.Header({.debuggerDisabled = true, .displayName = "ErrorReport", .lastInstanceId = 100010, .windowWidth = 32,
                 .windowHeight = 32, .roomOrder = {0}});
    game.Options({});
    game.Objects({ObjectSpec{.name = "obj_walker", .events = {{0, 0, create}}}});
    RoomSpec room{.name = "rm_first", .width = 32, .height = 32, .speed = 60};
    room.instances.push_back({.object = 0, .id = 100001});
    game.Rooms({room});
    Start("ErrorReport");
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(TextOf(Builtin("string", {Builtin("variable_global_get", {Text("stack")})})),
              "[ \"qvl_Script_scr_inner\",\"qvl_Object_obj_walker_Create_0:2\" ]");
    // Outside running code there is no call.
    EXPECT_EQ(TextOf(Builtin("string", {Builtin("debug_get_callstack")})), "[  ]");
}
