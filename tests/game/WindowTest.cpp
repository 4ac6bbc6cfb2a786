// The game window on SDL's offscreen driver: its size fitted to a screen, caption, cursor,
// the sizes it records for the main loop, its events, and the window built-ins.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "game/WindowFixture.h"
#include "input/Input.h"
#include "platform/Console.h"
#include "render/WindowState.h"
#include "room/Rooms.h"
#include "support/ConsoleCapture.h"
#include "value/Array.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

// Tests drive the window by three routes: scripts' built-ins called through the function table,
// SDL events sent straight to the window procedure, and events queued for the message pump. What
// they check is mostly shared global state: the window state's pending sizes and the frame
// pacing's countdown, which the window code fills in for the main loop to act on later. No main
// loop runs here, so a pending size or a started countdown is the end result of a request. The
// header flags are read when the window is created, so tests set them before Window_Create.
class WindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it resets the globals and installs a 4000 x 4000 screen, large
        // enough that tests which set no screen of their own get the size they ask for.
        WindowFixture::SetUp();
        Window_RegisterBuiltins();
    }
    void TearDown() override
    {
        // The table filled in SetUp is freed for each test, so the next test registers the
        // built-ins afresh. It goes before the base destroys the window, in the reverse order of
        // SetUp.
        Code_Function_Free();
        WindowFixture::TearDown();
    }
    // Calls a built-in through the function table with real arguments.
    static RValue Call(const char* name, std::vector<double> reals = {})
    {
        std::vector<RValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i) RValue_InitReal(&args[i], reals[i]);
        return CallWith(name, args);
    }
    // The arguments stay the caller's: a string put into them must be released by the caller after
    // the call. The checks are EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    static RValue CallWith(const char* name, std::vector<RValue>& args)
    {
        RValue result;
        RValue_InitUndefined(&result);
        // The start values make a failed lookup visible: an argument count of -2 can't equal a
        // vector's size, and a handler left null is not called, so the result stays undefined.
        int32_t index = -1;
        BuiltinHandler handler = nullptr;
        int32_t argc = -2;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        Code_Function_GetInfo(index, nullptr, &handler, &argc);
        // The count registered for the built-in must equal the number passed, so each test also
        // pins down the signature of what it calls.
        EXPECT_EQ(argc, static_cast<int32_t>(args.size())) << name;
        if (handler != nullptr) handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // For built-ins that answer with a real. One that answers with a bool, such as
    // window_get_fullscreen, would fail the kind check and has to go through Call.
    static double Real(const char* name, std::vector<double> reals = {})
    {
        RValue r = Call(name, std::move(reals));
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        // The number is copied out before the value is released.
        const double v = r.val;
        RValue_Release(&r);
        return v;
    }
    static SDL_Event WindowEvent(uint8_t event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The id is taken from the current window, so the event has to be built after
        // Window_Create.
        e.window.windowID = SDL_GetWindowID(Window_GetHandle());
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }
};

}  // namespace

TEST_F(WindowTest, TheHeaderSizeIsFittedToTheScreen)
{
    // A 1280 x 1024 screen; a bordered window's frame takes 31 pixels of its height.
    struct Case {
        const char* what;
        int width, height;
        uint32_t info;
        int clientWidth, clientHeight;
    } cases[] = {
        {"keep aspect", 1920, 1080, 0x10, 1280, 720},
        {"without keep aspect", 1920, 1080, 0, 1280, 1024 - 31},
        {"too tall, keep aspect", 1000, 2000, 0x10, 496, 993},
        {"borderless fits its width only", 1000, 2000, 0x4000, 1000, 2000},
        {"fits already", 800, 600, 0x10, 800, 600},
        {"no size", 0, -5, 0, 800, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetScreen(1280, 1024, 31);
        g_GameHeader.infoFlags = c.info;
        Window_Create(c.width, c.height);
        ASSERT_TRUE(Window_Exists());
        EXPECT_EQ(g_GameWindowState.clientWidth, c.clientWidth);
        EXPECT_EQ(g_GameWindowState.clientHeight, c.clientHeight);
        int w = 0, h = 0;
        // SDL is asked as well, so that the recorded client size and the real window can't drift
        // apart unnoticed.
        SDL_GetWindowSize(Window_GetHandle(), &w, &h);
        EXPECT_EQ(w, c.clientWidth);
        EXPECT_EQ(h, c.clientHeight);
        // Room drawing goes on drawing the game at the header's size.
        EXPECT_EQ(Window_GetBaseWidth(), c.width > 0 ? c.width : 800);
        // The window has to go before the next case, which creates one with other flags.
        Window_Destroy();
        EXPECT_FALSE(Window_Exists());
    }
}

TEST_F(WindowTest, FullScreenGamesReturnToTheHeadersSizeAndTheStyleFollowsTheFlags)
{
    // Flag 0x1 wins over 0x40 for the style: with both set the window is borderless, while 0x40
    // alone, further down, gives a bordered window that can be resized.
    g_GameHeader.infoFlags = 0x1 | 0x40;
    Window_Create(2000, 900);
    // The saved size is the header's own, for the later return from full screen to a window.
    EXPECT_EQ(g_GameWindowState.savedWindowedWidth, 2000);
    EXPECT_EQ(g_GameWindowState.savedWindowedHeight, 900);
    EXPECT_NE(SDL_GetWindowFlags(Window_GetHandle()) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(Window_GetHandle()) & SDL_WINDOW_SHOWN, 0u) << "the back end shows it";
    Window_Destroy();
    g_GameHeader.infoFlags = 0x40;
    Window_Create(640, 480);
    EXPECT_NE(SDL_GetWindowFlags(Window_GetHandle()) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(Window_GetHandle()) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(WindowTest, TheCaptionIsTheHeadersOrTheDefaultAndScriptsReplaceIt)
{
    g_GameHeader.windowCaption = "";
    Window_Create(320, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(Window_GetHandle()), "Made with Quorvane: Vornel");
    Window_Destroy();
    // The two escaped bytes are one UTF-8 character, which has to reach SDL's title unchanged.
    g_GameHeader.windowCaption = "Caption \xC3\xA9";
    Window_Create(320, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(Window_GetHandle()), "Caption \xC3\xA9");
    std::vector<RValue> args(1);
    RValue_InitString(&args[0], "From the script");
    RValue none = CallWith("window_set_caption", args);
    // The argument is released before the title and caption are read back, so both checks also
    // show that the caption outlives the script's string.
    RValue_Release(&args[0]);
    EXPECT_STREQ(SDL_GetWindowTitle(Window_GetHandle()), "From the script");
    RValue caption = Call("window_get_caption");
    ASSERT_EQ(caption.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringPtr(&caption), "From the script");
    RValue_Release(&caption);
    // CallWith starts the result as undefined, so this kind means the handler wrote nothing to it.
    EXPECT_EQ(none.Kind(), VALUE_UNDEFINED) << "a setter leaves the result alone";
}

TEST_F(WindowTest, CursorValuesPickTheirEntryAndOtherValuesAreOnlyStored)
{
    g_GameHeader.infoFlags = 0x20;
    Window_Create(320, 200);
    EXPECT_EQ(Real("window_get_cursor"), 0.0);
    EXPECT_EQ(Window_GetCursorEntry(), 0);
    // Several values share an entry, for example -12 and -21 both pick 10. Entry 1 is the hidden
    // cursor, which is why it alone expects SDL_DISABLE below.
    struct Case {
        int32_t value;
        int entry;
    } cases[] = {{-5, 1}, {-1, 1}, {-3, 2}, {-4, 3}, {-9, 7}, {-10, 8}, {-12, 10}, {-21, 10},
                 {-13, 11}, {-18, 11}, {-19, 12}, {-22, 14}, {-2, 0}, {0, 0}};
    for (const Case& c : cases) {
        Call("window_set_cursor", {static_cast<double>(c.value)});
        EXPECT_EQ(Window_GetCursorEntry(), c.entry) << c.value;
        EXPECT_EQ(Real("window_get_cursor"), c.value);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.entry == 1 ? SDL_DISABLE : SDL_ENABLE) << c.value;
    }
    // Puts the entry at a known 2, so the loop can tell an entry left alone from one that fell
    // back to 0.
    Call("window_set_cursor", {-3});
    for (double other : {-20.0, -23.0, 1.0}) {
        Call("window_set_cursor", {other});
        EXPECT_EQ(Window_GetCursorEntry(), 2) << other;
        EXPECT_EQ(Real("window_get_cursor"), other);
    }
    // With the cursor option off the window shows none, whatever the game asks for.
    g_GameOptions.showCursor = false;
    Call("window_set_cursor", {0});
    // In the table above value 0 picks entry 0. With the option off the entry stays at the 2 set
    // earlier, yet the getter still reports the new value 0.
    EXPECT_EQ(Window_GetCursorEntry(), 2);
    EXPECT_EQ(Real("window_get_cursor"), 0.0);
}

TEST_F(WindowTest, WithoutTheShowCursorFlagTheWindowStartsWithoutACursor)
{
    g_GameHeader.infoFlags = 0;
    Window_Create(320, 200);
    // The start value is -1, the same one a script would set to hide the cursor, so a script can
    // bring the cursor back by setting another value.
    EXPECT_EQ(Real("window_get_cursor"), -1.0);
    EXPECT_EQ(Window_GetCursorEntry(), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(WindowTest, TheColourKeepsOnlyItsLow24Bits)
{
    // 0x12345678 loses its top byte and reads back as 0x345678. The two values after it lie
    // outside the signed and the unsigned 32-bit range in turn, and both must come out as 0xFFFFFF
    // instead of being clamped or going negative.
    Call("window_set_colour", {static_cast<double>(0x12345678)});
    EXPECT_EQ(Real("window_get_colour"), static_cast<double>(0x345678));
    Call("window_set_color", {4294967295.0});
    EXPECT_EQ(Real("window_get_color"), static_cast<double>(0xFFFFFF));
    Call("window_set_colour", {-1.0});
    EXPECT_EQ(Real("window_get_colour"), static_cast<double>(0xFFFFFF));
}

TEST_F(WindowTest, ASizeRequestStartsTheCountdownOnlyForANewSize)
{
    Window_Create(640, 480);
    struct Case {
        const char* what;
        int width, height;
        int32_t countdownBefore;
        bool fullscreen;
        // A recorded size and a started countdown are separate results: asking for the current 640
        // x 480 records 640 but leaves the countdown at 0, and so does a request in full screen.
        int pendingWidth;  // -1: none recorded
        // A countdown of 2 to 9 would delay too little and goes back to 10, as 4 does here; 15 is
        // already longer, and 1 is due on the next frame, so both stay.
        int32_t countdownAfter;
    } cases[] = {
        {"a new size", 800, 600, 0, false, 800, 10},
        {"no width", 0, 100, 0, false, -1, 0},
        {"no height", 100, -1, 0, false, -1, 0},
        {"the same size", 640, 480, 0, false, 640, 0},
        {"a longer countdown is kept", 800, 600, 15, false, 800, 15},
        {"a display reset next frame is kept", 800, 600, 1, false, 800, 1},
        {"a shorter countdown starts again", 800, 600, 4, false, 800, 10},
        {"in full screen", 800, 600, 0, true, 800, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from -1, otherwise a size recorded by the case before would pass for
        // one recorded by this case.
        g_GameWindowState.pendingClientWidth = g_GameWindowState.pendingClientHeight = -1;
        g_GameWindowState.fullscreenRequested = c.fullscreen;
        g_FramePacing.displayResetCountdown = c.countdownBefore;
        Call("window_set_size", {static_cast<double>(c.width), static_cast<double>(c.height)});
        EXPECT_EQ(g_GameWindowState.pendingClientWidth, c.pendingWidth) << c.what;
        EXPECT_EQ(g_FramePacing.displayResetCountdown, c.countdownAfter) << c.what;
    }
}

TEST_F(WindowTest, EnteringFullScreenKeepsTheWindowedSizeAndSwitchesTenFramesLater)
{
    Window_Create(640, 480);
    // The result is a bool value, whose number is read directly: 0 for off, 1 for on.
    EXPECT_FALSE(Call("window_get_fullscreen").val);
    Call("window_set_fullscreen", {1});
    EXPECT_TRUE(g_GameWindowState.fullscreenRequested);
    // The windowed size is noted at the request, before the switch, because the client size will
    // be the screen's afterwards.
    EXPECT_EQ(g_GameWindowState.pendingWindowedWidth, 640);
    EXPECT_EQ(g_GameWindowState.pendingWindowedHeight, 480);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 10);
    RValue on = Call("window_get_fullscreen");
    EXPECT_EQ(on.Kind(), VALUE_BOOL);
    EXPECT_EQ(on.val, 1.0);
    // Unchanged: nothing is asked again.
    g_FramePacing.displayResetCountdown = 0;
    Call("window_set_fullscreen", {1});
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 0);
    // Moves are for windows, not for full screen.
    int x = 0, y = 0;
    SDL_GetWindowPosition(Window_GetHandle(), &x, &y);
    // This request must have no effect, so x is expected to be what SDL reported just before.
    Call("window_set_position", {x + 50.0, y + 50.0});
    EXPECT_EQ(Real("window_get_x"), x);
    Call("window_set_fullscreen", {0});
    EXPECT_FALSE(g_GameWindowState.fullscreenRequested);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 10);
    // The y offset is 40 here and was 50 in the ignored request, so a late effect of that one
    // can't pass for this move.
    Call("window_set_position", {x + 50.0, y + 40.0});
    EXPECT_EQ(Real("window_get_x"), x + 50.0);
    EXPECT_EQ(Real("window_get_y"), y + 40.0);
}

TEST_F(WindowTest, SizeEventsBecomeAPendingSizeForTheMainLoop)
{
    Window_Create(640, 480);
    // The first one is the window appearing.
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 500));
    EXPECT_EQ(g_GameWindowState.pendingClientWidth, -1);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 0);
    // The back end's own change comes back as the size the game already has.
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
    EXPECT_EQ(g_GameWindowState.pendingClientWidth, -1);
    // The user's sizes: the latest one counts, 10 frames after it came.
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 500));
    g_FramePacing.displayResetCountdown = 3;
    // The same 640 x 480 was ignored above, when nothing was pending. Now 700 x 500 is pending, so
    // going back to the current size has to replace it, and the countdown rises from 3 to 10
    // again.
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
    EXPECT_EQ(g_GameWindowState.pendingClientWidth, 640);
    EXPECT_EQ(g_GameWindowState.pendingClientHeight, 480);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 10);
    EXPECT_TRUE(g_ApplicationSurface.windowResized);
    // A size of 0 is raised to 1 on each side, so the main loop never gets an empty size from an
    // event.
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0));
    EXPECT_EQ(g_GameWindowState.pendingClientWidth, 1);
    EXPECT_EQ(g_GameWindowState.pendingClientHeight, 1);
    // Not while the back end resizes, nor in full screen.
    g_GameWindowState.pendingClientWidth = g_GameWindowState.pendingClientHeight = -1;
    g_FramePacing.displayResetCountdown = 0;
    // The two flags are tested one at a time: resizing is cleared before fullscreenObtained is
    // set, so each has to stop its own event.
    g_GameWindowState.resizing = true;
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 500));
    g_GameWindowState.resizing = false;
    g_GameWindowState.fullscreenObtained = true;
    Send(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 500));
    EXPECT_EQ(g_GameWindowState.pendingClientWidth, -1);
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 0);
}

// SDL hands events posted during a pump to the next one: the wait of the next frame, which
// pumps before any further step runs.
TEST_F(WindowTest, ClosingTheWindowOrAltF4PostsTheQuitThatEndsTheGame)
{
    Window_Create(320, 200);
    SDL_Event altF4{};
    altF4.type = SDL_KEYDOWN;
    altF4.key.windowID = SDL_GetWindowID(Window_GetHandle());
    altF4.key.keysym.scancode = SDL_SCANCODE_F4;
    altF4.key.keysym.sym = SDLK_F4;
    altF4.key.keysym.mod = KMOD_RALT;
    // Both events are posted to the queue instead of being handed to Window_Proc, since the quit
    // they cause has to travel through the pump too.
    for (const SDL_Event& e : {WindowEvent(SDL_WINDOWEVENT_CLOSE), altF4}) {
        g_RunState.running = true;
        g_RunState.quitRequested = false;
        // What the pump left behind when it stopped at the quit.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // SDL_PushEvent takes a pointer to a non-const event, and the loop's element is const.
        SDL_Event copy = e;
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
        Win32_ProcessMessages();
        // Peeking leaves the quit in the queue, where the second pump must find it; taking it out
        // here would keep the game running.
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1) << e.type;
        Win32_ProcessMessages();
        EXPECT_FALSE(g_RunState.running) << e.type;
        EXPECT_TRUE(g_RunState.quitRequested) << e.type;
    }
}

TEST_F(WindowTest, RegainedFocusRetriesAFullScreenThatCouldNotBeHad)
{
    Window_Create(320, 200);
    // Capturing starts after the window is created, because the text is compared as a whole and
    // must hold nothing written during creation.
    DebugConsoleCapture debug;
    g_GameWindowState.fullscreenRequested = true;
    // Requested but not obtained is the state that makes regained focus start the countdown.
    g_GameWindowState.fullscreenObtained = false;
    Send(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(g_GameWindowState.hasFocus);
    Send(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(g_GameWindowState.hasFocus);
    EXPECT_EQ(debug.Text(), "Trying to reset display as we're not in fullscreen\n");
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 10);
}

TEST_F(WindowTest, TheMouseIsMovedOnlyWhileTheWindowHasTheFocus)
{
    Window_Create(320, 200);
    // Events left over from creation are handled first, so that a focus event among them can't
    // overwrite the flag set by hand on the next line.
    Win32_ProcessMessages();
    g_GameWindowState.hasFocus = false;
    Call("window_mouse_set", {30, 40});
    Win32_ProcessMessages();
    IO_Update();
    // The fixture put the mouse at 0, so 0 here means the request for 30, 40 was dropped.
    EXPECT_EQ(Real("window_mouse_get_x"), 0.0);
    g_GameWindowState.hasFocus = true;
    Call("window_mouse_set", {30, 40});
    Win32_ProcessMessages();
    // The window's position reaches the game with the next step.
    IO_Update();
    EXPECT_EQ(Real("window_mouse_get_x"), 30.0);
    EXPECT_EQ(Real("window_mouse_get_y"), 40.0);
}

TEST_F(WindowTest, SizeLimitsHoldTheWindowWhenItIsResized)
{
    g_GameHeader.infoFlags = 0x40;
    Window_Create(640, 480);
    Call("window_set_max_width", {800});
    Call("window_set_min_height", {300});
    // The size breaks both limits at once: width 1000 is held to the maximum of 800, and height
    // 100 is raised to the minimum of 300.
    SDL_SetWindowSize(Window_GetHandle(), 1000, 100);
    int w = 0, h = 0;
    SDL_GetWindowSize(Window_GetHandle(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 300);
    // A limit of 0 or below is none.
    Call("window_set_max_width", {0});
    SDL_SetWindowSize(Window_GetHandle(), 1000, 400);
    SDL_GetWindowSize(Window_GetHandle(), &w, &h);
    EXPECT_EQ(w, 1000);
}

TEST_F(WindowTest, WithoutAWindowTheQueriesAnswerZeroAndNothingIsMoved)
{
    DebugConsoleCapture debug;
    EXPECT_EQ(Real("window_get_width"), 0.0);
    // Compared before the next query, whose own message might be added to the captured text.
    EXPECT_EQ(debug.Text(), "GetClientRect failed (-1)\n");
    EXPECT_EQ(Real("window_get_height"), 0.0);
    EXPECT_EQ(Real("window_get_x"), 0.0);
    // These calls have no result to check; the point is that they return without a window to act
    // on.
    Call("window_set_position", {10, 10});
    Call("window_center");
    Call("window_mouse_set", {1, 1});
    Call("window_set_max_width", {100});
    // Visibility is the exception among these queries: it answers 1 without a window.
    EXPECT_EQ(Real("window_get_visible"), 1.0);
    EXPECT_EQ(Real("window_get_showborder"), 0.0);
    EXPECT_EQ(Real("window_get_sizeable"), 0.0);
}

TEST_F(WindowTest, VisibleRectsGiveTheOverlapWithEachDisplayAndItsBounds)
{
    Window_Create(320, 200);
    SDL_Rect bounds;
    // The expected lists hold eight numbers, which is one display's worth: the overlap's left,
    // top, right and bottom, then the display's own four edges. A second display would make the
    // array longer.
    ASSERT_EQ(SDL_GetNumVideoDisplays(), 1);
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    const double right = bounds.x + bounds.w, bottom = bounds.y + bounds.h;
    struct Case {
        std::vector<double> rect, expected;
    } cases[] = {
        {{-10, -20, 100, 50}, {0, 0, 100, 50, 0, 0, right, bottom}},
        {{right - 10, 5, right + 10, 6}, {right - 10, 5, right, 6, 0, 0, right, bottom}},
        {{right, 0, right + 100, 100}, {0, 0, 0, 0, 0, 0, right, bottom}},
    };
    for (const Case& c : cases) {
        RValue r = Call("window_get_visible_rects", c.rect);
        ASSERT_EQ(r.Kind(), VALUE_ARRAY);
        std::vector<double> values;
        for (int32_t i = 0; i < r.pArray->m_length; ++i) values.push_back(r.pArray->m_Array[i].val);
        EXPECT_EQ(values, c.expected);
        // The numbers were copied into the vector, so the array can be released before the next
        // case.
        RValue_Release(&r);
    }
}

TEST_F(WindowTest, CentringPutsTheWindowInTheMiddleOfItsDisplay)
{
    Window_Create(320, 200);
    // Moves the window off to a corner first, so a window that was created in the middle can't
    // pass without the call working.
    SDL_SetWindowPosition(Window_GetHandle(), 3, 4);
    Call("window_center");
    SDL_Rect bounds;
    SDL_GetDisplayBounds(0, &bounds);
    // Half of what the window leaves free goes on each side: a display 1000 wide would give (1000
    // - 320) / 2 = 340. Only the client size counts, not the 31 pixels of frame.
    EXPECT_EQ(Real("window_get_x"), bounds.x + (bounds.w - 320) / 2);
    EXPECT_EQ(Real("window_get_y"), bounds.y + (bounds.h - 200) / 2);
}
