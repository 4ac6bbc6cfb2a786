// What the window procedure reports to the input subsystem, and the display mode graphics
// start-up asks for, seen through the recording fakes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GraphicsStartup.h"
#include "game/Window.h"
#include "input/Input.h"
#include "render/WindowState.h"
#include "startup/Fakes.h"

namespace {

using Calls = std::vector<std::string>;

// Fixture that hands made-up SDL events straight to Window_Proc, with no event queue between, and
// compares the recorded calls as text. The options, window state and frame pacing are globals, so
// they are reset before and after each test.
class WindowReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fakes_Reset();
        GameOptions_Reset();
        g_GameWindowState = GameWindowState{};
        g_FramePacing = FramePacing{};
    }
    void TearDown() override
    {
        GameOptions_Reset();
        GameHeader_Reset();
        // The device test switches this on, which would hide the rescan from later tests.
        DirectInput_Disabled = false;
        g_GameWindowState = GameWindowState{};
        g_FramePacing = FramePacing{};
    }
    // The calls one event makes.
    static Calls Reports(const SDL_Event& event)
    {
        // Clears the record alone. The window's own state carries on from one event to the next,
        // and the Alt+Enter and mouse capture tests build on that.
        Fakes().calls.clear();
        Window_Proc(&event);
        return Fakes().calls;
    }
    // The modifiers are not worked out from the key; the caller gives the state after the key has
    // moved, such as KMOD_LALT for pressing left Alt and KMOD_NONE for releasing left control.
    static SDL_Event Key(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, bool repeat = false)
    {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    static SDL_Event Button(uint32_t type, uint8_t button, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
};

}  // namespace

TEST_F(WindowReportsTest, KeysAreReportedWithTheirCodesAndAltAndControlAlsoWithTheirSide)
{
    // The numbers of a key-down report are the key's code, the modifiers and the repeat flag.
    // Modifiers add up from shift 1, Alt 2 and control 4, so shift with control gives 5. Alt and
    // control report the general code first and then the sided one, such as 18 and then 164 for
    // left Alt.
    struct Case {
        const char* what;
        SDL_Event event;
        Calls reports;
    } cases[] = {
        {"left alt", Key(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT),
         {"IO_KeyDownEvent(18,2,0)", "IO_KeyDownEvent(164,2,0)"}},
        {"right alt", Key(SDL_KEYDOWN, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT),
         {"IO_KeyDownEvent(18,2,0)", "IO_KeyDownEvent(165,2,0)"}},
        {"right control held", Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, true),
         {"IO_KeyDownEvent(17,4,1)", "IO_KeyDownEvent(163,4,1)"}},
        {"left control up", Key(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE),
         {"IO_KeyUpEvent(17,0)", "IO_KeyUpEvent(162,0)"}},
        {"shift has no side", Key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT), {"IO_KeyDownEvent(16,1,0)"}},
        // The key where another layout puts A reports A; digits keep their place.
        {"layout letter", Key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a, KMOD_LSHIFT | KMOD_LCTRL), {"IO_KeyDownEvent(65,5,0)"}},
        {"digit", Key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_NONE), {"IO_KeyDownEvent(49,0,0)"}},
        {"arrow up", Key(SDL_KEYUP, SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE), {"IO_KeyUpEvent(38,0)"}},
        {"F12", Key(SDL_KEYDOWN, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE), {"IO_KeyDownEvent(123,0,0)"}},
        {"numpad 7", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE), {"IO_KeyDownEvent(103,0,0)"}},
        // Keys without text of their own still type their control character.
        {"backspace repeats", Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, true),
         {"IO_KeyDownEvent(8,0,1)", "IO_CharEvent(8)"}},
        {"keypad enter", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE),
         {"IO_KeyDownEvent(13,0,0)", "IO_CharEvent(13)"}},
        {"escape", Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE), {"IO_KeyDownEvent(27,0,0)", "IO_CharEvent(27)"}},
        // Alt+F4 closes the window instead; a key without a code is not reported.
        {"alt F4", Key(SDL_KEYDOWN, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT), {}},
        {"no code", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_HEXADECIMAL, SDLK_KP_HEXADECIMAL, KMOD_NONE), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Reports(c.event), c.reports) << c.what;
}

TEST_F(WindowReportsTest, AltEnterSwitchesFullScreenOnlyWhenTheOptionAllowsIt)
{
    const SDL_Event altEnter = Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    // The key is reported; the character of Enter is not typed under Alt.
    EXPECT_EQ(Reports(altEnter), (Calls{"IO_KeyDownEvent(13,2,0)"}));
    EXPECT_TRUE(g_GameWindowState.fullscreenRequested);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 10);
    // A held key repeats no switch.
    Reports(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true));
    EXPECT_TRUE(g_GameWindowState.fullscreenRequested);
    // A fresh press toggles back, so the state goes from off to on and to off again.
    Reports(altEnter);
    EXPECT_FALSE(g_GameWindowState.fullscreenRequested);

    // The state is off at this point, so a switch that ignored the option would show up as true.
    // The first half relies on the reset options allowing the switch.
    g_GameOptions.altEnterFullscreen = false;
    Reports(altEnter);
    EXPECT_FALSE(g_GameWindowState.fullscreenRequested);
}

TEST_F(WindowReportsTest, TypedTextIsReportedInUtf16Units)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Four characters of one, two, three and four bytes give five reports. The last, U+1F600, does
    // not fit one UTF-16 unit: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D (55357)
    // and lower ten 0xDE00 (56832).
    SDL_strlcpy(e.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", sizeof e.text.text);  // a, e acute, euro, emoji
    EXPECT_EQ(Reports(e), (Calls{"IO_CharEvent(97)", "IO_CharEvent(233)", "IO_CharEvent(8364)", "IO_CharEvent(55357)",
                                 "IO_CharEvent(56832)"}));
}

TEST_F(WindowReportsTest, MouseButtonsWheelAndMotion)
{
    // The reported numbers are not SDL's own, which count middle as 2 and right as 3: here right
    // is 2 and middle is 3.
    EXPECT_EQ(Reports(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20)), (Calls{"IO_MouseDownEvent(1,10,20)"}));
    EXPECT_EQ(Reports(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 11, 21)), (Calls{"IO_MouseDownEvent(2,11,21)"}));
    EXPECT_EQ(Reports(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, -5, 30)), (Calls{"IO_MouseUpEvent(3,-5,30)"}));
    // An extra button is neither reported nor counted. Left and right went down and middle was let
    // go without a press, so the count is 2 - 1 = 1; counting this press would make it 2.
    EXPECT_EQ(Reports(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1)), Calls{});
    // Two held, one let go: the mouse stays captured. More releases than presses stop at 0.
    EXPECT_EQ(Window_GetMouseCaptureCount(), 1);
    Reports(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0));
    EXPECT_EQ(Window_GetMouseCaptureCount(), 0);
    Reports(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0));
    EXPECT_EQ(Window_GetMouseCaptureCount(), 0);
    // Had the surplus release taken the count to -1, this press would only bring it to 0.
    Reports(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0));
    EXPECT_EQ(Window_GetMouseCaptureCount(), 1);
    // Leaves the count at 0 again for whatever runs next.
    Reports(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0));

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    EXPECT_EQ(Reports(wheel), (Calls{"IO_WheelDownEvent"}));
    // Only the sign counts: two notches in one event still make a single report.
    wheel.wheel.y = 2;
    EXPECT_EQ(Reports(wheel), (Calls{"IO_WheelUpEvent"}));
    // SDL marks the amount as reversed, so the same 2 now means down.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_EQ(Reports(wheel), (Calls{"IO_WheelDownEvent"}));

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = -3;
    motion.motion.y = 40;
    EXPECT_EQ(Reports(motion), (Calls{"IO_MouseMoveEvent(-3,40)"}));
}

TEST_F(WindowReportsTest, FocusChangesClearTheInputAndLosingItRegistersAPause)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    EXPECT_EQ(Reports(e), (Calls{"IO_ClearKeyboard", "IO_ClearMouse(0)"}));
    EXPECT_TRUE(g_GameWindowState.hasFocus);
    // Losing the focus registers the pause before the input is cleared. Both directions clear it,
    // so a key whose release went to another window does not stay held.
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_EQ(Reports(e), (Calls{"PauseEvent_Register", "IO_ClearKeyboard", "IO_ClearMouse(0)"}));
    EXPECT_FALSE(g_GameWindowState.hasFocus);
}

TEST_F(WindowReportsTest, ADeviceChangeRescansThePadsUnlessTheOlderInterfaceIsOff)
{
    SDL_Event e{};
    e.type = SDL_JOYDEVICEADDED;
    EXPECT_EQ(Reports(e), (Calls{"Joystick_Poll", "XInput_Update", "DirectInput_Rescan"}));
    // Turns off the rescan alone; the other two calls must remain, and a removed device takes the
    // same path as an added one.
    DirectInput_Disabled = true;
    e.type = SDL_JOYDEVICEREMOVED;
    EXPECT_EQ(Reports(e), (Calls{"Joystick_Poll", "XInput_Update"}));
}

TEST_F(WindowReportsTest, TheOptionsCodesGiveTheDisplayModeGraphicsStartUpAsksFor)
{
    // The expected call lists width, height, refresh rate and colour depth, with -1 for a value
    // left alone. Row two turns the codes 1, 5 and 1 into 320 by 240, 120 and 16. Codes without a
    // meaning, such as refresh 6 or depth 3, become -1 without holding back the other values.
    struct Case {
        bool change;
        int32_t resolution, refresh, depth;
        const char* call;  // null: none
    } cases[] = {
        // An unknown resolution is left alone while the refresh rate still applies.
        {true, 7, 1, 0, "GR_D3D_ChangeDisplayMode(-1,-1,60,-1)"},
        {true, 1, 5, 1, "GR_D3D_ChangeDisplayMode(320,240,120,16)"},
        {true, 6, 6, 2, "GR_D3D_ChangeDisplayMode(1600,1200,-1,32)"},
        {true, 3, 3, 3, "GR_D3D_ChangeDisplayMode(800,600,85,-1)"},
        {false, 3, 3, 2, nullptr},
    };
    for (const Case& c : cases) {
        Fakes_Reset();
        g_GameOptions.changeDisplayMode = c.change;
        g_GameOptions.resolutionCode = c.resolution;
        g_GameOptions.refreshRateCode = c.refresh;
        g_GameOptions.colourDepthCode = c.depth;
        Game_InitGraphics();
        const Calls& calls = Fakes().calls;
        // Graphics start-up may make other calls too, so the mode change is searched for. Calling
        // rfind with position 0 matches only at the start of the text.
        const auto mode = std::find_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("GR_D3D_Change", 0) == 0; });
        if (c.call == nullptr) {
            EXPECT_EQ(mode, calls.end());
            // Skips the checks below, which need a call text and a found entry.
            continue;
        }
        // ASSERT, because the next line reads through the iterator, which must not be the end.
        ASSERT_NE(mode, calls.end()) << c.call;
        EXPECT_EQ(*mode, c.call);
    }
}
