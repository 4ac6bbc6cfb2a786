// Gamepads on SDL's virtual joysticks: a controller of the XInput family in the standard slots,
// other controllers raw or through their mapping in slots 4-11, connections, dead zones,
// triggers, vibration, and the gamepad built-ins over them.
#include "InputTestSupport.h"

#include <SDL.h>

#include <string>
#include <vector>

#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "support/ConsoleCapture.h"

namespace {

// Filled by the rumble callback of a virtual controller: how often it ran, and the two motor
// strengths of its last call.
struct Rumble {
    int calls = 0;
    uint16_t low = 0, high = 0;
};

// A test changes the set of controllers with Attach and Detach, sets values with Button, Axis and
// Hat, and takes them over with Read. Until that Read the built-ins still answer from the step
// before.
class GamepadDevices : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        PostedEvents::Install();
        // Static, so it outlives a test and has to be set again for each one.
        s_active = true;
        g_InputWindow.isActive = [] { return s_active; };
        // Registering the built-ins loads the database, so it is emptied first and then holds the
        // rows of that one load.
        Mapping_ClearDatabase();
        Gamepad_RegisterBuiltins();
        ASSERT_TRUE(XInput_IsLoaded()) << SDL_GetError();
        StartPads();
    }
    void TearDown() override
    {
        // Handles are closed before their devices go, including those of devices a test has
        // already detached. The loop after it removes index 0 each time, because the remaining
        // devices move down.
        for (const Device& d : m_devices) SDL_JoystickClose(d.joystick);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_JoystickUpdate();
        InputTest::TearDown();
        // A global that one test sets; left true, it would take slots 4-11 away from the tests
        // after it.
        DirectInput_Disabled = false;
        Mapping_ClearDatabase();
        Code_Function_Free();
    }
    // Called again by tests that stand for a new window or a new game while the controllers stay
    // plugged in.
    static void StartPads()
    {
        DirectInput_CreatePadSlots();
        DirectInput_Init();
    }
    // The instance id stays with a device for as long as it is attached, while its index shifts
    // when another one goes. Detach therefore searches by id.
    struct Device {
        SDL_JoystickID id;
        SDL_Joystick* joystick;
    };
    // A virtual controller, then the device-change message the window passes on.
    Device Attach(SDL_JoystickType type, uint16_t vendor, uint16_t product, int buttons, int axes, int hats, Rumble* rumble = nullptr)
    {
        SDL_VirtualJoystickDesc desc;
        // Callbacks and fields not set below must be null or 0, since SDL reads the whole
        // description.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Test Controller";
        desc.userdata = rumble;
        desc.Rumble = [](void* userdata, Uint16 low, Uint16 high) {
            // userdata is null for a controller attached without a Rumble, and the call is then
            // ignored. The old count is read before the whole struct is replaced.
            if (auto* r = static_cast<Rumble*>(userdata)) *r = {r->calls + 1, low, high};
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The index is good only until the device list changes, so it is turned into an id and an
        // open handle at once. The handle is what the setters for virtual values need.
        Device d{SDL_JoystickGetDeviceInstanceID(index), SDL_JoystickOpen(index)};
        m_devices.push_back(d);
        DeviceChange();
        return d;
    }
    // 15 buttons and 6 axes without a hat: the digital pad arrives as buttons (11 is up) and the
    // triggers as axes (4 is the left one).
    Device AttachXbox(Rumble* rumble = nullptr) { return Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 15, 6, 0, rumble); }
    // The default ids are easy to recognise in a GUID, where each is written low byte first:
    // 0x1234 becomes 3412 and 0x5678 becomes 7856.
    Device AttachRaw(uint16_t vendor = 0x1234, uint16_t product = 0x5678) { return Attach(SDL_JOYSTICK_TYPE_UNKNOWN, vendor, product, 10, 3, 1); }
    void Detach(const Device& d)
    {
        // An id occurs once, so at most one device is detached. The handle stays open for TearDown
        // to close.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == d.id) SDL_JoystickDetachVirtual(i);
        DeviceChange();
    }
    // SDL's own device list is brought up to date first; the polls and the rescan after it then
    // find the controller added or already gone.
    static void DeviceChange()
    {
        SDL_JoystickUpdate();
        Joystick_Poll();
        XInput_Update();
        if (!DirectInput_Disabled) DirectInput_Rescan();
    }
    // Values of the virtual device, then one step that reads them.
    static void Button(const Device& d, int button, bool down) { SDL_JoystickSetVirtualButton(d.joystick, button, down ? 1 : 0); }
    // The full range is -32768 to 32767. Raw axes are divided by 32768, so -32768 reads as exactly
    // -1.0 but 32767 stays just below 1.0, which is why some tests compare with 0.99.
    static void Axis(const Device& d, int axis, int16_t value) { SDL_JoystickSetVirtualAxis(d.joystick, axis, value); }
    static void Hat(const Device& d, int hat, uint8_t value) { SDL_JoystickSetVirtualHat(d.joystick, hat, value); }
    // Pressed and released compare two successive reads, so each call also moves those answers on
    // by one step.
    static void Read()
    {
        SDL_JoystickUpdate();
        Step();
    }
    // Three digits for held, pressed and released: "110" in the step a button goes down, "100"
    // while it stays down, "001" in the step it comes up.
    static std::string Buttons(int pad, double code)
    {
        return std::to_string(static_cast<int>(CallReal("gamepad_button_check", {static_cast<double>(pad), code}))) +
               std::to_string(static_cast<int>(CallReal("gamepad_button_check_pressed", {static_cast<double>(pad), code}))) +
               std::to_string(static_cast<int>(CallReal("gamepad_button_check_released", {static_cast<double>(pad), code})));
    }
    static std::string Description(int pad) { return CallText("gamepad_get_description", {RealValue(pad)}); }

    // Static so that the isActive lambda can read it without a capture.
    static inline bool s_active = true;
    std::vector<Device> m_devices;
};

constexpr double gp_face1 = 32769, gp_select = 32777, gp_shoulderlb = 32775, gp_padu = 32781, gp_axislh = 32785, gp_axislv = 32786;

TEST_F(GamepadDevices, AStandardControllerIsFoundConnectedAndAnnounced)
{
    // Four standard slots, 0-3, and eight for other controllers, 4-11. They exist before anything
    // is plugged in.
    EXPECT_EQ(CallReal("gamepad_get_device_count"), 12);
    EXPECT_EQ(CallReal("gamepad_is_supported"), 1);
    EXPECT_EQ(CallReal("gamepad_is_connected", {0}), 0);
    // Empties the list, so that the next Take returns only what the attachment posts.
    PostedEvents::Take();
    AttachXbox();
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad discovered pad_index=0 (75)"}));
    EXPECT_EQ(CallReal("gamepad_is_connected", {0}), 1);
    EXPECT_EQ(CallReal("gamepad_is_connected", {4}), 0) << "read in the standard slots only";
    EXPECT_EQ(Description(0), "XInput STANDARD GAMEPAD");
    // The counts are those of the standard layout, not of the device with its 15 buttons and 6
    // axes: the two triggers count as buttons, which leaves the 4 stick axes.
    EXPECT_EQ(CallReal("gamepad_button_count", {0}), 16);
    EXPECT_EQ(CallReal("gamepad_axis_count", {0}), 4);
    EXPECT_EQ(CallText("gamepad_get_guid", {RealValue(0)}), "none");
    // Only the text built-in names the bad index; gamepad_is_connected answers a plain 0 for 99
    // and for -1.
    EXPECT_EQ(CallText("gamepad_get_guid", {RealValue(99)}), "device index out of range");
    EXPECT_EQ(CallReal("gamepad_is_connected", {99}), 0);
    EXPECT_EQ(CallReal("gamepad_is_connected", {-1}), 0);
}

TEST_F(GamepadDevices, ButtonsAreHeldPressedAndReleasedStepByStep)
{
    const Device pad = AttachXbox();
    Button(pad, 0, true);  // A
    Read();
    EXPECT_EQ(Buttons(0, gp_face1), "110");
    EXPECT_EQ(Buttons(0, 12), "110") << "button 12 is A too";
    // Nothing has changed since the last read, so the button is still held but no longer pressed.
    Read();
    EXPECT_EQ(Buttons(0, gp_face1), "100");
    // One release and two presses fall into the same step, and each button must report its own
    // change.
    Button(pad, 0, false);
    Button(pad, 4, true);  // back
    Button(pad, 11, true);  // the digital pad's up
    Read();
    EXPECT_EQ(Buttons(0, gp_face1), "001");
    EXPECT_EQ(Buttons(0, gp_select), "110");
    EXPECT_EQ(Buttons(0, gp_padu), "110");
    EXPECT_EQ(CallReal("gamepad_button_value", {0, gp_select}), 1.0);
}

TEST_F(GamepadDevices, SticksAreUpPositiveAndPassTheDeadZone)
{
    const Device pad = AttachXbox();
    // SDL counts down as positive. The pad stores up as positive, so axis 1 reads -0.5, while
    // gp_axislv negates it back to 0.5.
    Axis(pad, 1, 16384);  // the left stick pushed down half way
    Axis(pad, 0, -32768);
    Read();
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, gp_axislv}), 0.5);
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, 1}), -0.5);
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, gp_axislh}), -1.0);
    Call("gamepad_set_axis_deadzone", {RealValue(0), RealValue(0.25)});
    EXPECT_EQ(CallReal("gamepad_get_axis_deadzone", {0}), 0.25);
    // Exactly on the edge of the dead zone still reads 0.
    Axis(pad, 1, 8192);  // 0.25 down
    Read();
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, gp_axislv}), 0.0);
    // What lies beyond the dead zone is stretched over the full range: (0.625 - 0.25) / (1 - 0.25)
    // = 0.5.
    Axis(pad, 1, 20480);  // 0.625
    Read();
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, gp_axislv}), 0.5);
}

TEST_F(GamepadDevices, TriggersMoveInStepsOf256thsAndNeverReachOne)
{
    const Device pad = AttachXbox();
    // High enough that only the last value of the loop crosses it. With a threshold of 0.5 the
    // trigger would be down from 10000 on, and the last read would give "100" instead of "110".
    Call("gamepad_set_button_threshold", {RealValue(0), RealValue(0.9)});
    // Below any trigger value, so that the first comparison passes even when the trigger reads 0.
    double last = -1.0;
    for (const int16_t raw : {-32768, -10000, 0, 10000, 32767}) {
        Axis(pad, 4, raw);
        Read();
        const double value = CallReal("gamepad_button_value", {0, gp_shoulderlb});
        // A whole number after multiplying by 256 shows that the value is some n / 256; the
        // largest n is 255.
        EXPECT_EQ(value * 256, static_cast<double>(static_cast<int>(value * 256))) << raw;
        EXPECT_GT(value, last) << raw;
        last = value;
    }
    EXPECT_EQ(last, 255.0 / 256.0);
    EXPECT_EQ(Buttons(0, gp_shoulderlb), "110") << "0.996 is past a threshold of 0.9";
    // The threshold is kept as a float, and 0.9 has no exact form, so the result equals 0.9f
    // widened to double and not 0.9.
    EXPECT_EQ(CallReal("gamepad_get_button_threshold", {0}), static_cast<double>(0.9f));
}

TEST_F(GamepadDevices, VibrationGoesToTheMotorsWithEveryRead)
{
    Rumble rumble;
    AttachXbox(&rumble);
    // Half strength is 0.5 * 65535 = 32767.5, cut to 32767. The 2 is clamped to 1 and gives 65535.
    Call("gamepad_set_vibration", {RealValue(0), RealValue(0.5), RealValue(2)});
    Read();
    EXPECT_GE(rumble.calls, 1);
    EXPECT_EQ(rumble.low, 32767);
    EXPECT_EQ(rumble.high, 65535);
    // Zero has to be sent on like any other strength, or the motors would keep their last one.
    Call("gamepad_set_vibration", {RealValue(0), RealValue(0), RealValue(0)});
    Read();
    EXPECT_EQ(rumble.low, 0);
    EXPECT_EQ(rumble.high, 0);
}

TEST_F(GamepadDevices, WhileAnotherWindowIsActiveThePadsAreNotRead)
{
    const Device pad = AttachXbox();
    Button(pad, 1, true);  // B
    Read();
    s_active = false;
    // Released while the window is inactive. Two reads go by without the pad taking it over, so
    // even the pressed digit stays as it was.
    Button(pad, 1, false);
    Read();
    Read();
    EXPECT_EQ(Buttons(0, 32770), "110") << "the last read keeps answering";
    s_active = true;
    // The first read after the return compares with the last one that was taken, so the release
    // shows up now instead of being missed.
    Read();
    EXPECT_EQ(Buttons(0, 32770), "001");
}

TEST_F(GamepadDevices, AnUnpluggedPadIsLostOnceReadsZeroAndComesBackInItsSlot)
{
    const Device first = AttachXbox();
    Button(first, 0, true);
    Axis(first, 0, 32767);
    Read();
    PostedEvents::Take();
    // The device change alone posts the lost event; the Read that follows must not post it a
    // second time.
    Detach(first);
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad lost pad_index=0 (75)"}));
    Read();
    EXPECT_EQ(PostedEvents::Take().size(), 0u);
    EXPECT_EQ(CallReal("gamepad_is_connected", {0}), 0);
    EXPECT_EQ(CallReal("gamepad_button_value", {0, gp_face1}), 0.0);
    EXPECT_EQ(CallReal("gamepad_axis_value", {0, gp_axislh}), 0.0);
    EXPECT_EQ(Description(0), "");
    // Slot 0 is free again and is taken before slot 1.
    AttachXbox();
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad discovered pad_index=0 (75)"}));
    // A second one takes the next slot.
    AttachXbox();
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad discovered pad_index=1 (75)"}));
}

TEST_F(GamepadDevices, AnotherControllerIsReadRawInSlotFour)
{
    // Its type is unknown to SDL, so it does not go into the standard slots but into the first one
    // after them.
    const Device pad = AttachRaw();
    Read();
    EXPECT_EQ(CallReal("gamepad_is_connected", {4}), 1);
    EXPECT_EQ(CallReal("gamepad_is_connected", {0}), 0);
    EXPECT_EQ(CallText("gamepad_get_guid", {RealValue(4)}), "34127856000000000000504944564944");
    EXPECT_EQ(CallText("gamepad_get_mapping", {RealValue(4)}), "no mapping");
    EXPECT_EQ(Description(4), "Test Controller");
    EXPECT_EQ(CallReal("gamepad_button_count", {4}), 10);
    EXPECT_EQ(CallReal("gamepad_axis_count", {4}), 3);
    EXPECT_EQ(CallReal("gamepad_hat_count", {4}), 1);
    Button(pad, 0, true);
    Button(pad, 9, true);
    // Unlike on a standard pad the sign is kept: -16384 / 32768 = -0.5.
    Axis(pad, 2, -16384);
    Hat(pad, 0, SDL_HAT_RIGHTUP);
    Read();
    EXPECT_EQ(Buttons(4, gp_face1), "110") << "gp_face1 is the first raw button here";
    EXPECT_EQ(Buttons(4, 9), "110");
    EXPECT_EQ(CallReal("gamepad_axis_value", {4, 2}), -0.5);
    // SDL's bits pass through unchanged: up is 1 and right is 2, together 3. Hat 1 does not exist
    // and reads 0.
    EXPECT_EQ(CallReal("gamepad_hat_value", {4, 0}), 3);
    EXPECT_EQ(CallReal("gamepad_hat_value", {4, 1}), 0);
    PostedEvents::Take();
    Detach(pad);
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad lost pad_index=4 (75)"}));
    EXPECT_EQ(Description(4), "");
    AttachRaw();
    Read();
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad discovered pad_index=4 (75)"}));
}

TEST_F(GamepadDevices, AMappingPresentsARawControllerInTheStandardLayout)
{
    const Device pad = AttachRaw();
    // The mapping applies to the pad already in slot 4, without plugging it in again. Its first
    // field is the GUID, its second the name.
    Call("gamepad_test_mapping",
                {RealValue(4), TextValue("34127856000000000000504944564944,Test Map,a:b1,b:b0,guide:b5,back:b8,leftx:a0,lefty:a1,dpup:h0.1,"
                                         "righttrigger:a2,rightx:b3")});
    Button(pad, 8, true);
    Button(pad, 5, true);
    Button(pad, 2, true);
    Axis(pad, 2, 32767);
    Hat(pad, 0, SDL_HAT_UP);
    Read();
    // 17 standard buttons, then the raw buttons no button binding used (2, 3, 4, 6, 7, 9); 4
    // standard axes, then raw axis 2, which only a button binding reads.
    EXPECT_EQ(CallReal("gamepad_button_count", {4}), 23);
    EXPECT_EQ(CallReal("gamepad_axis_count", {4}), 5);
    EXPECT_EQ(CallReal("gamepad_button_value", {4, 16}), 1.0) << "back is button 16";
    // The constant is turned into an index by subtracting 32769, and 32777 gives 8, the place of
    // guide in this layout.
    EXPECT_EQ(Buttons(4, gp_select), "110") << "gp_select reads the guide binding";
    EXPECT_EQ(Buttons(4, gp_padu), "110") << "the hat's up bit";
    EXPECT_EQ(CallReal("gamepad_button_value", {4, 17}), 1.0) << "raw button 2 follows the standard ones";
    // Raw 32767 is about 0.99997, and (0.99997 + 1) / 2 stays just below 1, so the test is not for
    // equality.
    EXPECT_GT(CallReal("gamepad_button_value", {4, 7}), 0.99) << "an axis read as a button: (v + 1) / 2";
    EXPECT_EQ(CallReal("gamepad_axis_value", {4, 2}), 0.0) << "rightx reads raw button 3, which is up";
    EXPECT_GT(CallReal("gamepad_axis_value", {4, 4}), 0.99);
    // The bindings come back in the order of the key table, not in the order they were given.
    EXPECT_EQ(CallText("gamepad_get_mapping", {RealValue(4)}),
              "34127856000000000000504944564944,Test Map,platform:Windows,a:b1,b:b0,righttrigger:a2,guide:b5,dpup:h0.1,leftx:a0,"
              "lefty:a1,rightx:b3,back:b8,");
    // Bindings to controls the device does not have read 0.
    Call("gamepad_test_mapping", {RealValue(4), TextValue("x,Far,a:b99,b:a50,x:h7.1,leftx:a2147483647")});
    Read();
    EXPECT_EQ(CallReal("gamepad_button_value", {4, 0}), 0.0);
    EXPECT_EQ(CallReal("gamepad_button_value", {4, 1}), 0.0);
    EXPECT_EQ(CallReal("gamepad_button_value", {4, 2}), 0.0);
    EXPECT_EQ(CallReal("gamepad_axis_value", {4, 0}), 0.0);
    // Without a mapping the pad shows its 10 raw buttons again.
    Call("gamepad_remove_mapping", {RealValue(4)});
    Read();
    EXPECT_EQ(CallReal("gamepad_button_count", {4}), 10);
}

TEST_F(GamepadDevices, AControllerWithADatabaseMappingIsNamedByIt)
{
    AttachRaw(0x054C, 0x05C4);
    Read();
    // The mapping's name replaces the device's own "Test Controller".
    EXPECT_EQ(Description(4), "Sony DualShock 4");
    // Its raw buttons 6, 7 and 8 follow the 17 standard ones.
    EXPECT_EQ(CallReal("gamepad_button_count", {4}), 20);
    EXPECT_NE(CallText("gamepad_get_mapping", {RealValue(4)}).find("Sony DualShock 4,platform:Windows,a:b1,"), std::string::npos);
}

TEST_F(GamepadDevices, AWindowMadeAgainFindsItsPadsAgain)
{
    AttachXbox();
    AttachRaw();
    Read();
    PostedEvents::Take();
    // No device change is sent here: the new slots must find controllers that were attached all
    // along, and announce them again in slot order.
    StartPads();
    Read();
    EXPECT_EQ(CallReal("gamepad_get_device_count"), 12);
    EXPECT_EQ(CallReal("gamepad_is_connected", {0}), 1);
    EXPECT_EQ(CallReal("gamepad_is_connected", {4}), 1);
    EXPECT_EQ(PostedEvents::Take(), (std::vector<std::string>{"event_type=gamepad discovered pad_index=0 (75)",
                                                              "event_type=gamepad discovered pad_index=4 (75)"}));
}

// A game ended and the next one started in the same process: the built-ins registered again
// load the database once more, and it holds each of its rows once, not once for every game.
TEST_F(GamepadDevices, AGameStartedAfterAnotherHasEachDatabaseRowOnce)
{
    // Walks the linked list from its head; an empty database gives 0.
    const auto rows = [] {
        int n = 0;
        for (const GamepadMapping* m = Mapping_DatabaseHead(); m != nullptr; m = m->next) ++n;
        return n;
    };
    const int first = rows();
    EXPECT_EQ(first, 47);
    for (int game = 2; game <= 3; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        // The database is not cleared by the test itself, so restarting alone must keep the count
        // from growing.
        Gamepad_Shutdown();
        Code_Function_Free();
        Gamepad_RegisterBuiltins();
        StartPads();
        EXPECT_EQ(rows(), first);
    }
    AttachRaw(0x054C, 0x05C4);
    Read();
    EXPECT_EQ(Description(4), "Sony DualShock 4") << "the mapping of the database loaded again";
}

TEST_F(GamepadDevices, WithoutTheOlderInterfaceThereAreFourPads)
{
    AttachRaw();
    // The twelve slots are dropped first, and the flag is set before the new ones are made, so
    // that they are made under it. The raw controller is still attached but has no slot to go to.
    Gamepad_Shutdown();
    DirectInput_Disabled = true;
    StartPads();
    EXPECT_EQ(CallReal("gamepad_get_device_count"), 4);
    Read();
    EXPECT_EQ(CallReal("gamepad_is_connected", {4}), 0);
}

}  // namespace
