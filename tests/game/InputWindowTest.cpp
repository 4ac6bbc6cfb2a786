// SDL's events posted to the game window across frames, through the message pump and the
// window procedure into the input state, read back by the scripts' built-ins after each step.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "game/WindowFixture.h"
#include "input/Input.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

// Plays a user at the game window. A test posts SDL events, calls Frame to carry them into one
// step's input state, then reads that state through the built-ins' handlers or the IO_ getters.
// Nothing posted shows before the next Frame, and events posted between two Frames fall into the
// same step.
class InputWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        IO_Init();
        // Call finds built-ins by name, so both sets must be registered before a test reads
        // anything.
        IO_RegisterBuiltins();
        Window_RegisterBuiltins();
        Window_Create(320, 200);
        ASSERT_TRUE(Window_Exists());
        // Takes in whatever creating the window queued, so that a test's first Frame deals with
        // its own events.
        Frame();
    }
    void TearDown() override
    {
        // Undone in reverse: the function table and the input go before the base fixture they were
        // set up on.
        Code_Function_Free();
        IO_Shutdown();
        WindowFixture::TearDown();
    }
    // The pump of the main loop, then the frame step's input.
    static void Frame()
    {
        // The pump must come first: a step started before it would see this frame's events one
        // frame late.
        Win32_ProcessMessages();
        IO_CopyPendingPointerTable();
        IO_StartStep();
    }
    // SDL_Event is a union, and each kind keeps its window ID in its own member, so the ID is
    // filled in by type. Other kinds pass through unchanged and must bring their own.
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on failure.
    static void Post(SDL_Event e)
    {
        switch (e.type) {
        case SDL_KEYDOWN: case SDL_KEYUP: e.key.windowID = SDL_GetWindowID(Window_GetHandle()); break;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: e.button.windowID = SDL_GetWindowID(Window_GetHandle()); break;
        case SDL_MOUSEMOTION: e.motion.windowID = SDL_GetWindowID(Window_GetHandle()); break;
        case SDL_MOUSEWHEEL: e.wheel.windowID = SDL_GetWindowID(Window_GetHandle()); break;
        case SDL_TEXTINPUT: e.text.windowID = SDL_GetWindowID(Window_GetHandle()); break;
        default: break;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The event is zeroed first, so the type alone tells a press from a release; key.state and the
    // modifiers stay 0.
    static void Key(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, bool repeat = false)
    {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        Post(e);
    }
    static void Button(uint32_t type, uint8_t button, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        Post(e);
    }
    static void Move(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        Post(e);
    }
    // Positive y is a turn up, away from the user, and negative y is a turn down.
    static void Wheel(int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        Post(e);
    }
    static void Text(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Copies at most the event's fixed array, terminator included; longer text would be cut
        // off.
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        Post(e);
    }
    // Runs a built-in by its script name with null for both instances. An unknown name fails the
    // test, and without a handler the result stays undefined. The caller owns the result.
    static RValue Call(const char* name, std::vector<double> reals = {})
    {
        std::vector<RValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i) RValue_InitReal(&args[i], reals[i]);
        RValue result;
        RValue_InitUndefined(&result);
        int32_t index = -1;
        BuiltinHandler handler = nullptr;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        if (handler != nullptr) handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static double Real(const char* name, std::vector<double> reals = {})
    {
        RValue r = Call(name, std::move(reals));
        // The number is read before the release, which may clear the value.
        const double v = r.val;
        RValue_Release(&r);
        return v;
    }
    // keyboard_check, _pressed and _released of a key.
    static std::string KeyState(int key)
    {
        // Three digits in the order held, pressed, released: "110" is a key that went down in this
        // step, "100" one still held, "001" one just let go.
        std::string s;
        for (const char* name : {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released"})
            s += std::to_string(static_cast<int>(Real(name, {static_cast<double>(key)})));
        return s;
    }
    static std::string ButtonState(int button)
    {
        std::string s;
        for (const char* name : {"mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released"})
            s += std::to_string(static_cast<int>(Real(name, {static_cast<double>(button)})));
        return s;
    }
};

// Key codes as the scripts use them, not SDL's. Control has a code for its left side (162) and one
// for either side (17).
constexpr int vk_a = 65, vk_left = 37, vk_shift = 16, vk_lcontrol = 162, vk_control = 17;

TEST_F(InputWindowTest, KeysPressedAndReleasedAcrossFramesReachTheScriptsStepByStep)
{
    Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a);
    Frame();
    EXPECT_EQ(KeyState(vk_a), "110");
    EXPECT_EQ(IO_GetLastKey(), vk_a);
    EXPECT_EQ(IO_GetKey(), vk_a);
    Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, true);
    Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    Frame();
    EXPECT_EQ(KeyState(vk_a), "100") << "the repeat sets no new press";
    EXPECT_EQ(KeyState(vk_lcontrol), "110");
    EXPECT_EQ(KeyState(vk_control), "110");
    Key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a);
    Key(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    Frame();
    EXPECT_EQ(KeyState(vk_a), "001");
    // The current key falls back to 0 once it is let go, while the last key stays.
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), vk_lcontrol) << "Control is reported first as itself, then as its side";
    // Pressed and released last a single step, so a frame without events clears them.
    Frame();
    EXPECT_EQ(KeyState(vk_a), "000");
    EXPECT_EQ(KeyState(0), "111") << "no key held, pressed or released";
    // Down and up within one frame: pressed and released, not held.
    Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT);
    Key(SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT);
    Frame();
    // Both edges survive although the key is up again when the step starts; looking only at the
    // final state would miss the tap.
    EXPECT_EQ(KeyState(vk_left), "011");
    // Code 1 answers for any key, so it shows the tap of Left too.
    EXPECT_EQ(KeyState(1), "011");
    EXPECT_EQ(KeyState(vk_shift), "000");
}

TEST_F(InputWindowTest, TypedTextBuildsKeyboardString)
{
    Text("h\xC3\xA9");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9");
    // The last character is a code point, not a byte: 0xC3 0xA9 decodes to 0xE9.
    EXPECT_EQ(IO_GetLastChar(), 0xE9);
    // Backspace and the text are handled in the order posted, within one frame. Backspace takes
    // off both bytes of the last character, leaving "h", and then "!" is added.
    Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    Text("!");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h!");
    // io_clear empties it.
    Call("io_clear");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputWindowTest, MouseButtonsWheelAndPositionReachTheScripts)
{
    Move(30, 40);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40);
    Wheel(1);
    Frame();
    EXPECT_EQ(ButtonState(1), "110");
    // Button -1 answers for any button, here the left one.
    EXPECT_EQ(ButtonState(-1), "110");
    EXPECT_EQ(ButtonState(0), "001") << "mb_none: nothing held or pressed, nothing released";
    EXPECT_EQ(Real("mouse_wheel_up"), 1);
    EXPECT_EQ(Real("mouse_wheel_down"), 0);
    // Without a room the room position is the window position.
    EXPECT_EQ(Real("window_mouse_get_x"), 30);
    EXPECT_EQ(Real("window_mouse_get_y"), 40);
    EXPECT_EQ(Window_MouseRoomX(0), 30);
    EXPECT_EQ(Window_MouseRoomY(0), 40);
    Move(50, 60);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 50, 60);
    // Two notches down still read as 1 below: the built-in tells whether the wheel turned, not how
    // far. The upward turn of the previous frame is gone by then.
    Wheel(-2);
    Frame();
    EXPECT_EQ(ButtonState(1), "100");
    // The scripts number the right button 2, whereas SDL_BUTTON_RIGHT is 3, so the number is
    // translated on the way.
    EXPECT_EQ(ButtonState(2), "110");
    EXPECT_EQ(Real("mouse_wheel_up"), 0);
    EXPECT_EQ(Real("mouse_wheel_down"), 1);
    EXPECT_EQ(Window_MouseRoomX(0), 50);
    // Left and right are both held here; the later press is the one reported.
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 60);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 50, 60);
    Frame();
    EXPECT_EQ(ButtonState(1), "001");
    EXPECT_EQ(ButtonState(2), "001");
    // The last button outlives its release, as the last key does.
    EXPECT_EQ(IO_GetMouseLastButton(0), 2);
}

TEST_F(InputWindowTest, LosingTheFocusLetsGoOfEveryKey)
{
    Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1);
    Frame();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // Post does not fill in the window for this kind of event, so it is set here.
    e.window.windowID = SDL_GetWindowID(Window_GetHandle());
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Post(e);
    Frame();
    // All three digits are 0, not "001": losing the focus drops what was held without reporting a
    // release to the scripts.
    EXPECT_EQ(KeyState(vk_a), "000");
    EXPECT_EQ(ButtonState(1), "000");
    EXPECT_EQ(IO_GetKey(), 0);
}

}  // namespace
