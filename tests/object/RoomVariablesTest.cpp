// The room, background and view variables run from bytecode against the room records behind
// the hooks: which element an index addresses, what each setter stores, the room speed in both
// data formats, the instances of the room, the legacy transition, the state without a room;
// and the physics variables of an instance without physics.
#include "VariablesTestSupport.h"
#include "platform/Timing.h"
#include "support/ConsoleCapture.h"

namespace {

// One script in the fixture's statement notation and what Run must return for it: the reads joined
// by commas, or "error: " and the raised text, with any newline that text ends in.
struct Case {
    const char* script;
    const char* expected;
};

}  // namespace

class RoomVariables : public VariablesTest {
public:
    void Check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            // Each script starts from zeroed records, so a write reaches later statements of the
            // same script but not the next case. Hooks and input are not reset here.
            records = FakeRoomRecords{};
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        }
    }
};

TEST_F(RoomVariables, RoomSettings)
{
    // Halves go to the even neighbour: 640.5 reads 640 and 481.5 reads 482. A flag needs more than
    // 0.5 to be set, and a number written over the caption leaves it reading as an empty string.
    // Writing transition_steps raises no error, yet it still reads 0.
    Check({
        {"room_first; room_last", "3,9"},
        {"room_width=640.5; room_height=481.5; room_width; room_height", "640,482"},
        {"room_caption", "''"},
        {"room_caption=\"Hall\"; room_caption", "'Hall'"},
        {"room_caption=\"Hall\"; room_caption=5; room_caption", "''"},
        {"room_persistent=0.5; room_persistent", "0"},
        {"room_persistent=0.6; room_persistent", "1"},
        // One routine under both spellings; the colour reads unsigned.
        {"background_color=255; background_colour", "255"},
        {"background_colour=-1; background_color", "4294967295"},
        {"background_showcolour=1; background_showcolor", "1"},
        {"view_enabled=1; view_enabled; view_current", "1,0"},
        {"transition_steps=5; transition_steps", "0"},
        {"application_surface", "-17899859"},
        {"room_first=1", "error: unable to set built in variable room_first\n"},
    });
}

TEST_F(RoomVariables, RoomAsksForASwitchBetweenFrames)
{
    // The read in the same script still gives 0, because the write hands the switch to the
    // roomGoto hook, where 2.5 arrives as room 2.
    EXPECT_EQ(Run("room=2.5; room"), "0");
    // Asserted because the next line indexes the first call.
    ASSERT_EQ(records.calls.size(), 1u);
    EXPECT_EQ(records.calls[0], "goto 2 transition 0");
}

TEST_F(RoomVariables, TheLegacyTransitionIsAlwaysPutBackToNone)
{
    ConsoleCapture debug(DebugConsole);
    EXPECT_EQ(Run("transition_kind=3; transition_kind"), "0");
    EXPECT_EQ(debug.Text(), "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    // The kind is written before the room in the same script, so a 4 that was kept would show up
    // in the recorded goto.
    Run("transition_kind=4; room=1");
    EXPECT_EQ(records.calls.back(), "goto 1 transition 0");
}

TEST_F(RoomVariables, RoomSpeedInBothFormats)
{
    // The newer format: the game's frame rate.
    newerFormat = true;
    // The frame timer is a global, so its rate is saved here and put back before the older format
    // is tried.
    const double rate = g_FrameTimer.GetFPS();
    EXPECT_EQ(Run("room_speed=45; room_speed"), "45");
    EXPECT_EQ(Run("room_speed=0.4"), "error: Trying to set the room speed to a value <= 0.");
    // The refused 0.4 must not have touched the rate: the 45 of the earlier script stands.
    EXPECT_EQ(Run("room_speed"), "45");
    g_FrameTimer.SetFPS(rate);
    // The older format: the room's own speed, tested rounded and stored truncated.
    newerFormat = false;
    // Stored straight into the record, so the first read tests the getter without relying on the
    // setter.
    records.fields[static_cast<int>(RoomField::Speed)] = 30;
    EXPECT_EQ(Run("room_speed"), "30");
    EXPECT_EQ(Run("room_speed=30.7; room_speed"), "30");
    EXPECT_EQ(Run("room_speed=0.5"), "error: Trying to set the room speed to a value <= 0.");
    // 0.6 rounds to 1 and passes the test, then truncates to 0 when stored; 0.5 rounds to 0 and is
    // refused.
    EXPECT_EQ(Run("room_speed=0.6; room_speed"), "0");
    EXPECT_EQ(Run("room_speed=-3"), "error: Trying to set the room speed to a value <= 0.");
}

TEST_F(RoomVariables, BackgroundsAndViewsByIndex)
{
    // Positions keep their fraction (5.5, 10.25), while index, blend and port values are rounded
    // with halves to even: 2.5 gives 2, 255.5 gives 256, 3.5 gives 4. An angle passes through
    // single precision, so 0.1 prints with nine digits as 0.100000001.
    Check({
        {"background_x[2]=5.5; background_x[2]; background_x[0]", "5.5,0"},
        // Outside 0 to 7, and with no index, element 0 is meant.
        {"background_x[0]=5; background_x[9]; background_x", "5,5"},
        {"background_visible[8]=1; background_visible[0]", "1"},
        {"background_foreground[1]=0.5; background_htiled[1]=0.6; background_foreground[1]; background_htiled[1]", "0,1"},
        {"background_index[3]=2.5; background_blend[3]=255.5; background_index[3]; background_blend[3]", "2,256"},
        {"background_alpha[7]=0.25; background_xscale[7]=-2; background_hspeed[7]=1.5; background_alpha[7]; "
         "background_xscale[7]; background_hspeed[7]",
         "0.25,-2,1.5"},
        {"background_width[0]; background_height[0]", "0,0"},
        {"view_xview[3]=10.25; view_wview[3]=320; view_xview[3]; view_wview[3]; view_xview[0]", "10.25,320,0"},
        {"view_xport[1]=3.5; view_hport[1]=2.5; view_xport[1]; view_hport[1]", "4,2"},
        {"view_visible[-3]=1; view_visible[0]", "1"},
        {"view_angle[4]=0.1; view_angle[4]", "0.100000001"},
        {"view_hborder[2]=16; view_vspeed[2]=-1; view_object[2]=100001; view_hborder[2]; view_vspeed[2]; view_object[2]", "16,-1,100001"},
        {"view_camera[2]=7; view_surface_id[5]=3; view_camera[2]; view_surface_id[5]", "7,3"},
        {"background_width[0]=3", "error: unable to set built in variable background_width\n"},
        {"view_current=1", "error: unable to set built in variable view_current\n"},
    });
}

TEST_F(RoomVariables, TheSizeOfTheBackgroundARecordNames)
{
    // Background 2 is 64 by 48; every other index names none.
    g_VariableHooks.backgroundSize = [](int32_t b, int32_t* w, int32_t* h) {
        // Answering false leaves w and h unwritten; the size variables then read 0.
        if (b != 2) return false;
        *w = 64;
        *h = 48;
        return true;
    };
    records.backgrounds[5][static_cast<int>(BackgroundField::Index)] = 2;
    // Element 0 names no background. It also serves the read of background_width[12], whose index
    // is outside 0 to 7, so both read 0.
    records.backgrounds[0][static_cast<int>(BackgroundField::Index)] = -1;
    EXPECT_EQ(Run("background_width[5]; background_height[5]; background_width[0]; background_width[12]"), "64,48,0,0");
}

TEST_F(RoomVariables, TheRoomsInstances)
{
    CInstance* second = Spawn(100002, 0);
    second->depth = 5.0f;
    EXPECT_EQ(Run("instance_count"), "2");
    const std::string ids = Run("instance_id[0]; instance_id[1]");
    // Either order of the ids passes, but both must be there.
    EXPECT_TRUE(ids == "100001,100002" || ids == "100002,100001") << ids;
    // Unlike the background arrays, an index that is out of range or left out does not fall back
    // to element 0 here: it gives -4.
    EXPECT_EQ(Run("instance_id[2]; instance_id[-1]; instance_id"), "-4,-4,-4");
}

TEST_F(RoomVariables, WithoutARoomGettersReadMinusOneAndSettersKeepNothing)
{
    current = nullptr;
    EXPECT_EQ(Run("room_width=10; view_xview[0]=4; background_color=3; room_caption=\"x\"; room_persistent=1"), "");
    EXPECT_EQ(Run("room_width; room_height; view_xview[0]; view_visible[2]; background_color; background_x[1]"),
              "-1,-1,-1,-1,-1,-1");
    EXPECT_EQ(Run("instance_count; instance_id[0]; room_caption; view_current; view_enabled; room_persistent"),
              "-1,-4,'',-1,-1,-1");
    EXPECT_EQ(Run("background_width[0]; room"), "0,0");
    // The records are examined directly, because the getters answer -1 without a room and would
    // hide a stored value. They started at zero, so a write that was kept would show.
    for (double f : records.fields) EXPECT_EQ(f, 0.0);
    EXPECT_EQ(records.views[0][static_cast<int>(ViewField::XView)], 0.0);
    EXPECT_FALSE(records.hasCaption);
}

TEST_F(RoomVariables, PhysicsVariablesOfAnInstanceWithoutPhysics)
{
    // Reading raises no error where writing does: each variable gives undefined, the indexed one
    // included.
    EXPECT_EQ(Run("phy_rotation; phy_position_x; phy_speed; phy_mass; phy_collision_x[0]"),
              "undefined,undefined,undefined,undefined,undefined");
    EXPECT_EQ(Run("phy_rotation=90"),
              "error: Can not set the physics property for object \"box\", as physics have not been enabled for this object.");
    // The room's world is checked first by the setters in room units.
    EXPECT_EQ(Run("phy_position_x=1"), "error: Can not set any physics properties as physics has not been in this room.");
    // The read-only refusal comes instead of a physics message, as phy_mass has no setter to make
    // that check.
    EXPECT_EQ(Run("phy_mass=1"), "error: unable to set built in variable phy_mass\n");
    // Without a room those setters do nothing.
    current = nullptr;
    EXPECT_EQ(Run("phy_position_x=1; phy_speed_x=2"), "");
}
