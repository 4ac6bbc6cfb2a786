// The gamepad model's value rules, its connection events, and controller mapping strings with
// the mapping database.
#include "InputTestSupport.h"

#include <string>
#include <vector>

#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "support/ConsoleCapture.h"

namespace {

// Pads are built directly and fed with UpdateValues, so these tests need no SDL device.
class GamepadModel : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        PostedEvents::Install();
        // The database belongs to the process, not to a test, and rows left over would change the
        // counts and lookups here.
        Mapping_ClearDatabase();
    }
    void TearDown() override
    {
        // Pads go before the database, since a pad can hold one of its mappings.
        Gamepad_Shutdown();
        Mapping_ClearDatabase();
        InputTest::TearDown();
    }
};

TEST_F(GamepadModel, ButtonsAreHeldFromTheThresholdOnAndPressedAndReleasedAcrossIt)
{
    CGamepad pad(2, 0);
    struct Case {
        // The threshold starts at 0.5 and belongs to the held side: 0.5 is down, 0.49 is up.
        float previous, current;
        const char* seen;  // check, pressed, released
    } cases[] = {
        {0.0f, 0.5f, "110"}, {0.0f, 0.49f, "000"}, {0.5f, 0.5f, "100"}, {0.5f, 0.49f, "001"}, {1.0f, 0.0f, "001"},
    };
    for (const Case& c : cases) {
        // One value for each of the pad's two buttons; the second stays at 0.
        const float before[2] = {c.previous, 0.0f}, now[2] = {c.current, 0.0f};
        // Two updates are needed for a change: the second moves the first one's values into the
        // place of the previous ones.
        pad.UpdateValues(before, nullptr);
        pad.UpdateValues(now, nullptr);
        const std::string seen = std::to_string(pad.ButtonCheck(0)) + std::to_string(pad.ButtonPressed(0)) + std::to_string(pad.ButtonReleased(0));
        EXPECT_EQ(seen, c.seen) << c.previous << " -> " << c.current;
        EXPECT_EQ(pad.ButtonValue(0), c.current);
    }
    // Index 2 is one past the end. Indices outside the pad read 0 or false on both sides.
    EXPECT_EQ(pad.ButtonValue(2), 0.0f);
    EXPECT_FALSE(pad.ButtonCheck(-1));
    // The last case left the button going from 1.0 to 0.0, which also crosses a threshold of 0.1,
    // so it still counts as released.
    pad.SetButtonThreshold(0.1f);
    EXPECT_FALSE(pad.ButtonCheck(0));
    EXPECT_TRUE(pad.ButtonReleased(0));
}

TEST_F(GamepadModel, AxesPassTheDeadZoneRule)
{
    CGamepad pad(0, 1);
    struct Case {
        // The expected value is (|value| - deadZone) / (1 - deadZone) with the sign put back: for
        // 0.625 and 0.25 that is 0.375 / 0.75 = 0.5. A dead zone of 1 would divide by zero; there
        // only full deflection passes, as 1 or -1. A dead zone of 0 changes nothing.
        float deadZone, value, expected;
    } cases[] = {
        {0.25f, 0.25f, 0.0f}, {0.25f, 0.625f, 0.5f}, {0.25f, -0.625f, -0.5f}, {0.25f, 0.2f, 0.0f}, {0.25f, 1.0f, 1.0f},
        {1.0f, 0.99f, 0.0f},  {1.0f, 1.0f, 1.0f},    {1.0f, -1.0f, -1.0f},    {0.0f, -0.3f, -0.3f},
    };
    for (const Case& c : cases) {
        pad.SetAxisDeadZone(c.deadZone);
        pad.UpdateValues(nullptr, &c.value);
        EXPECT_EQ(pad.AxisValue(0), c.expected) << c.deadZone << " " << c.value;
        // The flag in the code turns the sign of the finished value. Where 0 is expected, -0.0f
        // compares equal to it.
        EXPECT_EQ(pad.AxisValue(kGamepadNegate | 0), -c.expected);
    }
    EXPECT_EQ(pad.AxisValue(1), 0.0f);
}

TEST_F(GamepadModel, CodesReadAxesAsButtonsAndButtonsAsAxes)
{
    CGamepad pad(2, 2);
    const float buttons[2] = {0.0f, 0.75f}, axes[2] = {-0.8f, 0.6f};
    pad.UpdateValues(buttons, axes);
    // Set so that the reads below show where it has no effect: an axis read as a button stays 0.6
    // instead of shrinking to 0.56, and a button read as an axis stays 0.75.
    pad.SetAxisDeadZone(0.1f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(kGamepadAxisAsButton | 1), 0.6f);
    // Axis 0 stands at -0.8. With the negative half asked for it reads 0.8; without that flag it
    // reads 0, as the positive half is at rest.
    EXPECT_FLOAT_EQ(pad.ButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 0), 0.8f);
    EXPECT_EQ(pad.ButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 1), 0.0f);
    EXPECT_EQ(pad.ButtonValue(kGamepadAxisAsButton | 0), 0.0f);
    EXPECT_EQ(pad.ButtonValue(kGamepadAxisAsButton | 5), 0.0f) << "an axis the pad does not have";
    EXPECT_TRUE(pad.ButtonCheck(kGamepadAxisAsButton | kGamepadNegativeHalf | 0));
    // The pad has had one update, so the previous value is 0 and 0.8 crosses the threshold.
    EXPECT_TRUE(pad.ButtonPressed(kGamepadAxisAsButton | kGamepadNegativeHalf | 0));
    EXPECT_FLOAT_EQ(pad.AxisValue(kGamepadAxisAsButton | 1), 0.75f);
    EXPECT_FLOAT_EQ(pad.AxisValue(kGamepadNegate | kGamepadAxisAsButton | 1), -0.75f);
    // Vibration is clamped.
    pad.SetVibration(1.5f, -2.0f);
    // The range is 0 to 1 on each side: 1.5 becomes 1 and -2 becomes 0.
    EXPECT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_EQ(pad.VibrationRight(), 0.0f);
}

TEST_F(GamepadModel, ConnectionChangesPostSystemEventsAndALostPadReadsZero)
{
    Gamepad_SetCount(2);
    // Handed to the table and not deleted here; TearDown shuts the table down.
    auto* pad = new CGamepad(1, 1);
    Gamepad_Set(1, pad);
    pad->SetConnected(true);
    // Setting the same state again posts nothing, so the list below holds a single discovered
    // event.
    pad->SetConnected(true);
    // The pad has one button and one axis, so the address of one float serves as either array.
    const float one = 1.0f;
    pad->UpdateValues(&one, &one);
    pad->SetConnected(false);
    EXPECT_EQ(PostedEvents::Current().posted, (std::vector<std::string>{"event_type=gamepad discovered pad_index=1 (75)",
                                                         "event_type=gamepad lost pad_index=1 (75)"}));
    EXPECT_EQ(pad->ButtonValue(0), 0.0f);
    EXPECT_EQ(pad->AxisValue(0), 0.0f);
    EXPECT_EQ(pad->ButtonCount(), 0) << "counts read 0 while disconnected";
    // A pad outside the table reports index -1; a restart announces connected pads again.
    CGamepad loose(1, 1);
    loose.SetConnected(true);
    EXPECT_EQ(PostedEvents::Current().posted.back(), "event_type=gamepad discovered pad_index=-1 (75)");
    pad->SetConnected(true);
    // Drops what has been posted so far, so that the list checked next comes from the restart
    // alone. The loose pad is connected too, but it is not in the table and is not announced.
    PostedEvents::Current().posted.clear();
    Gamepad_SendDiscoveredEvents();
    EXPECT_EQ(PostedEvents::Current().posted, (std::vector<std::string>{"event_type=gamepad discovered pad_index=1 (75)"}));
    // Without the asynchronous list the map is destroyed at once.
    g_InputData.postMapEvent = nullptr;
    pad->SetConnected(false);
    EXPECT_EQ(PostedEvents::Current().destroyed.size(), 1u);
}

TEST_F(GamepadModel, ResizingKeepsTheValuesThatStay)
{
    CGamepad pad(2, 1);
    const float buttons[2] = {0.25f, 1.0f};
    pad.UpdateValues(buttons, nullptr);
    pad.Resize(4, 3, 2);
    // Counts read 0 on a disconnected pad, so it is connected before they are checked.
    pad.SetConnected(true);
    EXPECT_EQ(pad.ButtonCount(), 4);
    EXPECT_EQ(pad.AxisCount(), 3);
    EXPECT_EQ(pad.HatCount(), 2);
    EXPECT_EQ(pad.ButtonValue(1), 1.0f);
    // Buttons added by the resize start at 0.
    EXPECT_EQ(pad.ButtonValue(3), 0.0f);
    const int32_t hats[2] = {3, 12};
    pad.UpdateValues(nullptr, nullptr, hats);
    EXPECT_EQ(pad.HatValue(1), 12);
    EXPECT_EQ(pad.HatValue(2), 0);
    // The hat count is left out and stays at 2. Button 1 is cut off and reads 0, although it held
    // 1.0 before.
    pad.Resize(1, 0);
    EXPECT_EQ(pad.HatCount(), 2);
    EXPECT_EQ(pad.ButtonValue(1), 0.0f);
}

// ---- mapping strings ----

std::string Bindings(const GamepadMapping& m)
{
    std::string all;
    // Goes through the key table, so the text is in table order whatever the order of the line.
    for (int i = 0; i < kMappingBindingCount; ++i) {
        const GamepadBinding& b = m.bindings[i];
        if (b.kind == BINDING_NONE) continue;
        // Key, kind, index, hat mask and flags. The kinds are 1 for an axis, 2 for a button and 3
        // for a hat; the mask is -1 for anything but a hat. So "dpup:h0.1" gives "dpup=3/0/1/0".
        all += std::string(kMappingKeys[i]) + "=" + std::to_string(b.kind) + "/" + std::to_string(b.index) + "/" +
               std::to_string(b.hatMask) + "/" + std::to_string(b.flags) + " ";
    }
    return all;
}

TEST_F(GamepadModel, MappingLinesParseIntoBindings)
{
    // A line needs a GUID and a name, each followed by a comma; without the second comma it is
    // refused, while an empty list of bindings is accepted. Keys and platform names match in
    // either case, unknown keys are skipped, and an unknown or absent platform is 0. The flags are
    // 1 for +, 2 for - and 4 for ~.
    struct Case {
        const char* line;
        const char* bindings;  // null: refused
        int32_t platform;
    } cases[] = {
        {"guid-only", nullptr, 0},
        {"abc,one comma only", nullptr, 0},
        {"abc,Name,", "", 0},
        {"abc,Name,a:b1,dpup:h0.1,leftx:a0,platform:Linux", "a=2/1/-1/0 dpup=3/0/1/0 leftx=1/0/-1/0 ", 6},
        {"abc,Name,lefty:a1~,righty:+a3,rightx:-a2", "lefty=1/1/-1/4 rightx=1/2/-1/2 righty=1/3/-1/1 ", 0},
        // A key with a sign is not in the table; a field without a colon ends the line.
        {"abc,Name,+leftx:a0,b:b2,broken,x:b3", "b=2/2/-1/0 ", 0},
        {"abc,Name,A:b4,START:b5,Platform:Mac OS X,unknown:b9,y:", "a=2/4/-1/0 start=2/5/-1/0 ", 1},
        {"abc,Name,platform:android,b:b1,", "b=2/1/-1/0 ", 4},
        {"abc,Name,platform:Amiga", "", 0},
        // Values that do not read leave the binding unbound; huge numbers are kept in range.
        {"abc,Name,a:q1,b:b,x:h1,y:hz.2,back:b99999999999", "back=2/2147483647/-1/0 ", 0},
    };
    // Captures the output of all cases together, because only one of them may print.
    ConsoleCapture output(OutputConsole);
    for (const Case& c : cases) {
        GamepadMapping* m = Mapping_Parse(c.line);
        if (c.bindings == nullptr) {
            EXPECT_EQ(m, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.line;
        EXPECT_STREQ(m->guid, "abc");
        EXPECT_STREQ(m->name, "Name");
        EXPECT_EQ(Bindings(*m), c.bindings) << c.line;
        EXPECT_EQ(m->platform, c.platform) << c.line;
        EXPECT_FALSE(m->database);
        // A parsed mapping belongs to the caller until it is given to the database.
        Mapping_Free(m);
    }
    // Of the unreadable values only q1, with its unknown kind letter, is reported; b, h1 and hz.2
    // are dropped silently.
    EXPECT_EQ(output.Text(), "Unable to parse gamepad mapping value - q1");
    EXPECT_EQ(Mapping_Parse(nullptr), nullptr);
}

TEST_F(GamepadModel, AMappingWrittenBackEndsWithACommaAndLosesItsSigns)
{
    GamepadMapping* m = Mapping_Parse("AbC,Pad,righty:+a3~,a:b0,dpleft:h0.8,platform:linux,");
    // The platform comes ahead of the bindings, which are in table order, so dpleft precedes
    // righty. The GUID keeps its case, and righty:+a3~ is reduced to righty:a3.
    EXPECT_EQ(Mapping_ToString(m), "AbC,Pad,platform:linux,a:b0,dpleft:h0.8,righty:a3,");
    // The platform is written from its number, so changing the field changes the text.
    m->platform = 3;
    EXPECT_EQ(Mapping_ToString(m), "AbC,Pad,platform:Windows,a:b0,dpleft:h0.8,righty:a3,");
    Mapping_Free(m);
}

TEST_F(GamepadModel, TheDatabaseFindsTheNewestMappingOfTheRunningPlatform)
{
    // Line ends are mixed on purpose, with an empty line and a last line that has no end at all.
    // Empty lines and comments are skipped without a message.
    const char text[] =
        "# a comment\r\n"
        "03000000000000000000504944564944,Old,a:b1\n\n\r"
        "unparseable\n"
        "03000000000000000000504944564944,New,a:b2\n"
        "03000000000000000000504944564944,Elsewhere,a:b3,platform:Linux";
    DebugConsoleCapture debug;
    // The size leaves out the terminating zero. The count is of rows that parsed, so the Linux one
    // is included even though it is not found below.
    EXPECT_EQ(Mapping_LoadText(text, sizeof text - 1), 3);
    EXPECT_EQ(debug.Text(), "Unable to parse mapping string - unparseable\n");
    uint8_t guid[16];
    DirectInput_ProductGUID(3, 0, guid);
    EXPECT_EQ(Mapping_GUIDText(guid), "03000000000000000000504944564944");
    ASSERT_NE(Mapping_FindByGUID(guid), nullptr);
    // Elsewhere was added later still but is for Linux. Old and New name no platform and so fit
    // any.
    EXPECT_STREQ(Mapping_FindByGUID(guid)->name, "New") << "the newest of the running platform";
    DirectInput_ProductGUID(4, 0, guid);
    EXPECT_EQ(Mapping_FindByGUID(guid), nullptr);

    // The rows of the text above must go, or they would be counted with those of the start-up
    // load.
    Mapping_ClearDatabase();
    Mapping_LoadStartUp();
    int rows = 0;
    for (const GamepadMapping* m = Mapping_DatabaseHead(); m != nullptr; m = m->next) ++rows;
    EXPECT_EQ(rows, 47);
    uint8_t ds4[16];
    DirectInput_ProductGUID(0x054C, 0x05C4, ds4);
    const GamepadMapping* found = Mapping_FindByGUID(ds4);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "Sony DualShock 4");
    EXPECT_EQ(found->bindings[20].index, 13) << "back:b13";
    EXPECT_EQ(found->bindings[12].hatMask, 1) << "dpup:h0.1";
    // Of two rows of one GUID the later wins.
    uint8_t twice[16];
    DirectInput_ProductGUID(0x1100 | 0xFF, 0x3331, twice);
    ASSERT_NE(Mapping_FindByGUID(twice), nullptr);
    EXPECT_NE(std::string(Mapping_FindByGUID(twice)->name).find("second"), std::string::npos);
    // The case of the GUID does not matter.
    GamepadMapping* upper = Mapping_Parse("4C05C405000000000000504944564944,Upper,a:b7");
    Mapping_AddToDatabase(upper);
    // The row added last is found first, so it now stands in front of the DualShock row for the
    // same GUID. The database owns it from here on, and the test does not free it.
    EXPECT_EQ(Mapping_FindByGUID(ds4), upper);
    EXPECT_TRUE(upper->database);
}

TEST_F(GamepadModel, StartUpReadsTheFileAndTheEnvironment)
{
    // Stands in for the game's files: it knows one name and returns null for any other.
    g_InputData.readSaveOrBundleFile = [](const char* name, int64_t* size) -> uint8_t* {
        if (std::string(name) != "gamecontrollerdb.txt") return nullptr;
        const char text[] = "aa000000000000000000504944564944,From File,a:b1\n";
        *size = sizeof text - 1;
        // A fresh block for each call, copied from the local array, which ends with the call. The
        // reported size excludes the terminating zero that the block also holds.
        auto* bytes = static_cast<uint8_t*>(QV_ALLOC(sizeof text, false));
        std::memcpy(bytes, text, sizeof text);
        return bytes;
    };
    // Has the same GUID as the row in the file, so the lookup shows which source was loaded later.
    // It is unset right after loading, because the environment is shared by the whole process.
    setenv("SDL_GAMECONTROLLERCONFIG", "aa000000000000000000504944564944,From Environment,a:b2", 1);
    Mapping_LoadStartUp();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    uint8_t guid[16];
    DirectInput_ProductGUID(0x00AA, 0, guid);
    ASSERT_NE(Mapping_FindByGUID(guid), nullptr);
    EXPECT_STREQ(Mapping_FindByGUID(guid)->name, "From Environment");
    // The list runs from the newest row to the oldest: environment first, then file.
    EXPECT_STREQ(Mapping_DatabaseHead()->next->name, "From File");
    // A file that cannot be read and a null name both load 0 rows.
    EXPECT_EQ(Mapping_LoadFile("other.txt"), 0);
    EXPECT_EQ(Mapping_LoadFile(nullptr), 0);
}

TEST_F(GamepadModel, APadTakesTheDatabasesMappingByGUIDOrOneOfItsOwn)
{
    // Comes before SetGUID, which is where a pad looks its mapping up.
    Mapping_LoadStartUp();
    CGamepad pad(4, 4);
    uint8_t guid[16];
    DirectInput_ProductGUID(0x054C, 0x05C4, guid);
    pad.SetGUID(guid);
    EXPECT_STREQ(pad.GUIDText(), "4c05c405000000000000504944564944");
    ASSERT_NE(pad.Mapping(), nullptr);
    EXPECT_TRUE(pad.Mapping()->database);
    // The pad's own mapping takes the place of the one from the database, whatever GUID it names.
    pad.SetMapping("x,Own,a:b0");
    ASSERT_NE(pad.Mapping(), nullptr);
    EXPECT_STREQ(pad.Mapping()->name, "Own");
    EXPECT_FALSE(pad.Mapping()->database);
    // A line that does not parse leaves the pad without a mapping rather than with the previous
    // one.
    pad.SetMapping("unparseable");
    EXPECT_EQ(pad.Mapping(), nullptr);
    // Setting the GUID looks the mapping up again, so there is one from the database to clear.
    pad.SetGUID(guid);
    pad.ClearMapping();
    EXPECT_EQ(pad.Mapping(), nullptr);
    EXPECT_NE(Mapping_FindByGUID(guid), nullptr) << "the database keeps its mapping";
}

TEST_F(GamepadModel, PovAnglesBecomeHatBits)
{
    struct Case {
        // In hundredths of a degree, clockwise from up, rounded to the nearest 45 degrees: 2249 is
        // still up (1), 2250 is already up and right (1 + 2 = 3), and 35999 wraps round to up. A
        // low word of 0xFFFF means centred whatever the high word holds. 0xFFFF0000 is not
        // centred: modulo 36000 it is 29760, nearest to 31500, so 9.
        uint32_t pov;
        int32_t hat;
    } cases[] = {{0, 1}, {4500, 3}, {9000, 2}, {13500, 6}, {18000, 4}, {22500, 12}, {27000, 8}, {31500, 9}, {35999, 1},
                 {2249, 1}, {2250, 3}, {0xFFFFFFFFu, 0}, {0x0001FFFFu, 0}, {0xFFFF0000u, 9}};
    for (const Case& c : cases) EXPECT_EQ(DirectInput_PovToHat(c.pov), c.hat) << c.pov;
}

TEST_F(GamepadModel, ScriptConstantsMapToEachBackEndsLayout)
{
    EXPECT_EQ(XInput_MapButton(32769), 12);  // gp_face1: A
    EXPECT_EQ(XInput_MapButton(32777), 5);   // gp_select: back
    EXPECT_EQ(XInput_MapButton(32778), 4);   // gp_start
    EXPECT_EQ(XInput_MapButton(32775), 10);  // gp_shoulderlb: the left trigger
    EXPECT_EQ(XInput_MapButton(32784), 3);   // gp_padr
    // Numbers below the constants are taken as indices and kept.
    EXPECT_EQ(XInput_MapButton(12), 12);
    EXPECT_EQ(XInput_MapButton(32785), 0) << "not a button constant";
    // Vertical axes carry the negate flag, because the pad stores up as positive while scripts
    // expect down to be positive. Horizontal ones are plain indices.
    EXPECT_EQ(XInput_MapAxis(32786), kGamepadNegate | 1);
    EXPECT_EQ(XInput_MapAxis(32788), kGamepadNegate | 3);
    EXPECT_EQ(XInput_MapAxis(32787), 2);
    EXPECT_EQ(XInput_MapAxis(40000), 0);
    // Here a button constant just loses 32769, so 32784 becomes 15. A code past the buttons passes
    // through unchanged, where XInput_MapButton answers 0.
    EXPECT_EQ(DirectInput_MapButton(32769), 0);
    EXPECT_EQ(DirectInput_MapButton(32784), 15);
    EXPECT_EQ(DirectInput_MapButton(32785), 32785);
    // No negate flag: these axes keep the direction the device reports.
    EXPECT_EQ(DirectInput_MapAxis(32786), 1);
    EXPECT_EQ(DirectInput_MapAxis(7), 7);
    EXPECT_STREQ(XInput_DescriptionOf(1), "XInput STANDARD GAMEPAD");
    EXPECT_STREQ(XInput_DescriptionOf(7), "XInput GUITAR");
    EXPECT_STREQ(XInput_DescriptionOf(19), "XInput ARCADE PAD");
    // A type without a name of its own gets the general text.
    EXPECT_STREQ(XInput_DescriptionOf(42), "XInput device");
}

}  // namespace
