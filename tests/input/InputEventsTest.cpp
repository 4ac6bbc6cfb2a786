// The input events of a step: which keyboard, key-press, key-release, mouse, mouse-over and
// joystick events fire, in which order, on which instances.
#include "InputTestSupport.h"

#include <SDL.h>

#include <string>
#include <vector>

#include "input/Gamepad.h"
#include "input/InputEvents.h"

namespace {

using Events = std::vector<std::string>;

// Each event an instance performs is recorded as the text "type/sub id", and the tests compare the
// recorded list in order. A test first gives objects their events and adds instances, then reports
// keys, buttons or moves as the window would, and lets Phases() bring them in and run the event
// passes. What was reported stays pending until a step, so the number of steps decides whether a
// key counts as just pressed or merely held. The joystick tests build on the same fixture with a
// virtual SDL joystick.
class InputEvents : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        world.Install();
        // Whether the game has joystick events is settled once and remembered, so without a reset
        // here one test's answer would carry into the next.
        IO_ResetJoystickEvents();
    }
    void TearDown() override
    {
        IO_ResetJoystickEvents();
        InputTest::TearDown();
    }
    // One step of input, then the keyboard, joystick and mouse phases.
    Events Phases()
    {
        // The step comes first because the phases read the state it brings in, not the pending
        // reports.
        Step();
        IO_KeyboardEvents();
        IO_JoystickEvents();
        HandleMouse();
        // Taking the list also empties it, so the next call returns only its own events.
        return world.Take();
    }
    EventWorld world;
};

TEST_F(InputEvents, WithNoKeyTheNoKeyEventsFireEveryStep)
{
    world.Give(1, 5, 0);
    world.Give(1, 9, 0);
    world.Give(1, 10, 0);
    world.Give(1, 5, 1);
    CInstance* i = world.Add(1);
    const std::string id = std::to_string(i->i_id);
    EXPECT_EQ(Phases(), (Events{"5/0 " + id, "9/0 " + id, "10/0 " + id}));
    // These follow from a state, not a change, so a second idle step repeats them. The any-key
    // event 5/1 stays silent.
    EXPECT_EQ(Phases(), (Events{"5/0 " + id, "9/0 " + id, "10/0 " + id}));
}

TEST_F(InputEvents, AKeyTappedInOneStepRaisesItsThreeEventsInOrderAndTheAnyKeyEvents)
{
    for (const int type : {5, 9, 10})
        for (const int sub : {0, 1, 65, 66}) world.Give(2, type, sub);
    const std::string id = std::to_string(world.Add(2)->i_id);
    KeyDown(65);
    KeyUp(65);
    // 5/65 fires although the key is up again by the time of the step. The events of the key
    // itself come before the any-key ones (sub 1).
    EXPECT_EQ(Phases(), (Events{"5/65 " + id, "9/65 " + id, "10/65 " + id, "5/1 " + id, "9/1 " + id, "10/1 " + id}));
    // Held: keyboard events only; keys in ascending order.
    KeyDown(66);
    KeyDown(65);
    // This step uses up the presses, since Phases() steps again. The keys are then only held: 5/0
    // is silent, while 9/0 and 10/0 fire because nothing was pressed or released.
    Step();
    EXPECT_EQ(Phases(), (Events{"5/65 " + id, "5/66 " + id, "5/1 " + id, "9/0 " + id, "10/0 " + id}));
}

TEST_F(InputEvents, EveryObjectWithTheEventInListOrderAndEveryInstanceInCreationOrder)
{
    // Object 7 gets the event before object 3, so list order differs from numeric order and the
    // expected result is a, c, b.
    world.Give(7, 9, 32);
    world.Give(3, 9, 32);
    CInstance* a = world.Add(7);
    CInstance* b = world.Add(3);
    CInstance* c = world.Add(7);
    CInstance* gone = world.Add(3);
    // Destroyed and deactivated instances are both passed over.
    gone->m_InstanceFlags |= INSTANCE_DESTROYED;
    CInstance* off = world.Add(3);
    off->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    KeyDown(32);
    Step();
    IO_KeyboardEvents();
    const auto id = [](CInstance* i) { return "9/32 " + std::to_string(i->i_id); };
    EXPECT_EQ(world.Take(), (Events{id(a), id(c), id(b)}));
}

TEST_F(InputEvents, AnInstanceMadeByAnEventMissesThatPass)
{
    world.Give(1, 9, 32);
    world.Give(2, 9, 32);
    world.Add(1);
    std::vector<CInstance*> made;
    world.onPerform = [&](CInstance* self, int32_t, int32_t) {
        // The size limit lets only the first event create instances, so the second pass performs
        // exactly three events: the first instance and the two made here.
        if (self->i_objectIndex == 1 && made.size() < 2) {
            made.push_back(world.Add(2));
            made.push_back(world.Add(1));
        }
    };
    KeyDown(32);
    Step();
    IO_KeyboardEvents();
    EXPECT_EQ(world.Take().size(), 1u);
    // The next pass reaches them.
    KeyUp(32);
    // A fresh press needs the release first, as a key still held is not pressed again.
    KeyDown(32);
    Step();
    IO_KeyboardEvents();
    EXPECT_EQ(world.Take().size(), 3u);
}

TEST_F(InputEvents, MousePassesRunPressHeldReleaseInTheNewerFormatAndHeldPressReleaseInTheOlder)
{
    for (const int sub : {0, 4, 7, 12, 13, 50, 53, 56}) world.Give(4, 6, sub);
    CInstance* i = world.Add(4, 100, 100);
    const std::string id = " " + std::to_string(i->i_id);
    IO_MouseMoveEvent(100, 100);
    IO_MouseDownEvent(1, 100, 100);
    EXPECT_EQ(Phases(), (Events{"6/4" + id, "6/12" + id, "6/53" + id, "6/0" + id, "6/50" + id}));
    // Let go and pressed again within one step: held, pressed and released at once.
    TextRoutines_SetNewerFormat(false);
    // The button was already held, so up and then down leaves it held, pressed and released in one
    // step. A down followed by an up would count as a release only.
    IO_MouseUpEvent(1, 100, 100);
    IO_MouseDownEvent(1, 100, 100);
    EXPECT_EQ(Phases(), (Events{"6/0" + id, "6/50" + id, "6/4" + id, "6/12" + id, "6/53" + id, "6/7" + id, "6/13" + id, "6/56" + id}));
    IO_MouseUpEvent(1, 100, 100);
    EXPECT_EQ(Phases(), (Events{"6/7" + id, "6/13" + id, "6/56" + id}));
}

TEST_F(InputEvents, TwoButtonsPressedRaiseTheGlobalPressTwiceAndOverEventsNeedTheMouse)
{
    for (const int sub : {3, 4, 5, 12, 53, 54}) world.Give(1, 6, sub);
    CInstance* near = world.Add(1, 10, 10);
    CInstance* far = world.Add(1, 300, 300);
    const std::string n = " " + std::to_string(near->i_id), f = " " + std::to_string(far->i_id);
    IO_MouseMoveEvent(12, 8);
    EXPECT_EQ(Phases(), (Events{"6/3" + n})) << "no button: ev_no_button under the mouse only";
    IO_MouseDownEvent(1, 12, 8);
    IO_MouseDownEvent(2, 12, 8);
    // Each button has a pass of its own, so 6/12 reaches both instances twice. 6/4 and 6/5 need
    // the mouse over the instance, which leaves out the far one.
    EXPECT_EQ(Phases(), (Events{"6/4" + n, "6/12" + n, "6/12" + f, "6/53" + n, "6/53" + f, "6/5" + n, "6/12" + n, "6/12" + f,
                                "6/54" + n, "6/54" + f}));
}

TEST_F(InputEvents, TheMouseGoesThroughTheRoomConversion)
{
    world.Give(1, 6, 3);
    CInstance* i = world.Add(1, 50, 60);
    // The window position 25, 30 becomes 50, 60, where the instance stands.
    g_InputWindow.mouseRoom = [](int device, int* x, int* y) {
        EXPECT_EQ(device, 0);
        *x = *x * 2;
        *y = *y * 2;
    };
    IO_MouseMoveEvent(25, 30);
    EXPECT_EQ(Phases(), (Events{"6/3 " + std::to_string(i->i_id)}));
    int32_t x = 0, y = 0;
    IO_MouseRoomPosition(&x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
}

TEST_F(InputEvents, EnterAndLeaveFollowTheMouseOverState)
{
    world.Give(1, 6, 10);
    world.Give(1, 6, 11);
    CInstance* i = world.Add(1, 100, 100);
    const std::string id = " " + std::to_string(i->i_id);
    IO_MouseMoveEvent(0, 0);
    EXPECT_EQ(Phases(), Events{}) << "first tested outside: no leave";
    EXPECT_EQ(IO_MouseOverState(i), 2);
    IO_MouseMoveEvent(100, 100);
    EXPECT_EQ(Phases(), (Events{"6/10" + id}));
    EXPECT_EQ(IO_MouseOverState(i), (3 << 2) | 1);
    // Resting over the instance raises nothing; only a change of the state does.
    EXPECT_EQ(Phases(), Events{});
    IO_MouseMoveEvent(200, 100);
    EXPECT_EQ(Phases(), (Events{"6/11" + id}));
    // One made under the mouse enters at its first test; an object without either event keeps
    // its word.
    world.Give(2, 6, 10);
    // The mouse has not moved since the leave above, so the test for enter runs on steps without a
    // move too.
    CInstance* inside = world.Add(2, 200, 100);
    CInstance* other = world.Add(3, 200, 100);
    EXPECT_EQ(Phases(), (Events{"6/10 " + std::to_string(inside->i_id)}));
    EXPECT_EQ(IO_MouseOverState(other), 2);
}

TEST_F(InputEvents, WheelEventsComeAfterTheOthersAndNothingWhileTheWindowIsHidden)
{
    world.Give(1, 6, 60);
    world.Give(1, 6, 61);
    world.Give(1, 6, 3);
    // The instance is away from the mouse: wheel events reach it all the same, but 6/3 does not.
    const std::string id = " " + std::to_string(world.Add(1, 500, 500)->i_id);
    IO_WheelUpEvent();
    IO_WheelDownEvent();
    EXPECT_EQ(Phases(), (Events{"6/60" + id, "6/61" + id}));
    g_InputWindow.isVisible = [] { return false; };
    IO_WheelUpEvent();
    EXPECT_EQ(Phases(), Events{});
}

// Adds a virtual joystick, so that axes and buttons can be set without hardware. SDL's joystick
// subsystem is started for each test and closed again after it.
class JoystickEvents : public InputEvents {
protected:
    void SetUp() override
    {
        InputEvents::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    }
    void TearDown() override
    {
        // The base class resets too, but only after the joystick is closed and SDL's subsystem has
        // quit.
        IO_ResetJoystickEvents();
        if (m_joystick != nullptr) SDL_JoystickClose(m_joystick);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        // One test switches this global on, and it would silence the joystick events of later
        // tests.
        DirectInput_Disabled = false;
        InputEvents::TearDown();
    }
    void Attach()
    {
        // Two axes, eight buttons and no hats. A failed assertion leaves only this method, with
        // m_joystick still null.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(index);
    }
    SDL_Joystick* m_joystick = nullptr;
};

TEST_F(JoystickEvents, TheFirstJoystickRaisesItsDirectionAndButtonEventsEveryStep)
{
    for (const int sub : {16, 17, 18, 19, 21, 25, 28}) world.Give(1, 6, sub);
    const std::string id = " " + std::to_string(world.Add(1, 999, 999)->i_id);
    Attach();
    // SDL's axes run from -32768 to 32767, while the limits count from 0, hence the shift by
    // 32768. Here SDL gets -12769, which reads as 19999.
    SDL_JoystickSetVirtualAxis(m_joystick, 0, -32768 + 19999);  // 19999: left
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 44001 - 32768);   // 44001: down
    SDL_JoystickSetVirtualButton(m_joystick, 0, 1);
    // Button n raises sub 21 + n, so button 7 gives 28, and 25 stays silent because button 4 is
    // up.
    SDL_JoystickSetVirtualButton(m_joystick, 7, 1);
    // Values set on a virtual joystick take effect only at SDL's next update.
    SDL_JoystickUpdate();
    EXPECT_EQ(Phases(), (Events{"6/16" + id, "6/19" + id, "6/21" + id, "6/28" + id}));
    EXPECT_EQ(Phases(), (Events{"6/16" + id, "6/19" + id, "6/21" + id, "6/28" + id}));
    // 20000 and 44000 are the nearest values that raise no direction, so both limits are
    // exclusive.
    SDL_JoystickSetVirtualAxis(m_joystick, 0, 20000 - 32768);
    SDL_JoystickSetVirtualAxis(m_joystick, 1, 44000 - 32768);
    SDL_JoystickSetVirtualButton(m_joystick, 0, 0);
    SDL_JoystickUpdate();
    EXPECT_EQ(Phases(), (Events{"6/28" + id}));
    // With the older controller interface switched off there are none.
    DirectInput_Disabled = true;
    EXPECT_EQ(Phases(), Events{});
}

TEST_F(JoystickEvents, AGameWithoutJoystickEventsNeverLooksAtTheJoysticks)
{
    world.Give(1, 6, 3);
    Attach();
    SDL_JoystickSetVirtualButton(m_joystick, 0, 1);
    SDL_JoystickUpdate();
    // This first pass finds no object with a joystick event, and that answer holds until
    // IO_ResetJoystickEvents. Button 0 is down throughout, yet the 6/21 given afterwards never
    // fires.
    Phases();
    // Objects that gain joystick events later are not seen.
    world.Give(1, 6, 21);
    world.Add(1, 999, 999);
    EXPECT_EQ(Phases(), Events{});
}

}  // namespace
