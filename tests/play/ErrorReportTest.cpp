// What a played game's error report names: the code that ran into the error and where it ran.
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
