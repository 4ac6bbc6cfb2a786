// Applying the window size and full-screen state the game asked for, the window's outer size
// while a resize waits, display modes and the mouse on the desktop. The offscreen display is
// 1024 x 768 in 32 bits and lets every mode be set.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "render/DeviceHooks.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"

namespace {

// Has to match the offscreen display, because the centred positions and full-screen sizes expected
// below are worked out from it.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Also carries positions, with x in width and y in height, so that one comparison and one printer
// serve both.
struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }

Size WindowSize(SDL_Window* window)
{
    Size s{0, 0};
    SDL_GetWindowSize(window, &s.width, &s.height);
    return s;
}
Size WindowPosition(SDL_Window* window)
{
    Size s{0, 0};
    SDL_GetWindowPosition(window, &s.width, &s.height);
    return s;
}
Size ScreenSize()
{
    Size s{0, 0};
    Graphics_GetScreenSize(&s.width, &s.height);
    return s;
}
Size SurfaceSize()
{
    const TextureD3D* surface = GR_D3D_GetRenderSurface();
    return surface != nullptr ? Size{surface->width, surface->height} : Size{0, 0};
}
Size ClientSize() { return {g_GameWindowState.clientWidth, g_GameWindowState.clientHeight}; }
Size CurrentSize() { return {g_GameWindowState.currentWidth, g_GameWindowState.currentHeight}; }
// Halves what the window leaves free: 100 x 80 on the 1024 x 768 display goes to (924 / 2, 688 /
// 2) = (462, 344).
Size Centred(Size s) { return {(kScreenWidth - s.width) / 2, (kScreenHeight - s.height) / 2}; }
// SDL's desktop full-screen flag contains the bit of the plain full-screen flag, so this mask
// tells three states apart: 0 in a window, the plain flag alone when a display mode was taken, and
// the whole mask when the window covers the desktop.
uint32_t FullscreenFlags(SDL_Window* window) { return SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

// Fills the render surface with one colour.
void PaintSurface(uint32_t colour)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(colour, 1.0f, 0, 7);
    End_Frame(false);
}

// The pixels come row by row, so width has to be the surface's own: (99, 79) at a width of 100 is
// index 7999, the last of 8000. A failed read gives 0.
uint32_t SurfacePixel(int width, int height, int x, int y)
{
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(width, height);
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * width + x];
}

TEST(WindowSizing, APendingSizeEqualToTheCurrentOneStillMakesTheSurfacesAgainButLeavesTheWindow)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    // Away from the centre, which would be (480, 360) for this size, so a reset that moved the
    // window would show.
    SDL_SetWindowPosition(device.Window(), 10, 20);
    PaintSurface(0xFF0000FFu);
    GameWindowState& w = g_GameWindowState;
    w.pendingClientWidth = 64;
    w.pendingClientHeight = 48;
    // Set beforehand so that the false expected at the end has to come from the reset.
    g_FramePacing.vsyncTimingUnavailable = true;
    DebugConsoleCapture console;
    EXPECT_TRUE(GR_D3D_ResetWindow());
    EXPECT_EQ(console.Text(), "Resizing swap chain...\n");
    EXPECT_EQ(WindowPosition(device.Window()), (Size{10, 20}));
    EXPECT_EQ(WindowSize(device.Window()), (Size{64, 48}));
    EXPECT_EQ(ClientSize(), (Size{64, 48}));
    EXPECT_EQ(SurfaceSize(), (Size{64, 48}));
    // A new render surface, without the old one's picture.
    EXPECT_FALSE(PixelNear(SurfacePixel(64, 48, 0, 0), 0xFF0000FFu));
    // -1 means that no size is waiting: the reset has used the request up.
    EXPECT_EQ(w.pendingClientWidth, -1);
    EXPECT_EQ(w.pendingClientHeight, -1);
    EXPECT_FALSE(w.sizeUnchanged);
    EXPECT_FALSE(g_FramePacing.vsyncTimingUnavailable);
}

TEST(WindowSizing, ANewClientSizeResizesCentresAndDrawsAtThatSize)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    GameWindowState& w = g_GameWindowState;
    w.pendingClientWidth = 100;
    w.pendingClientHeight = 80;
    DebugConsoleCapture console;
    GR_D3D_ResetWindow();
    EXPECT_EQ(console.Text(), "Resizing swap chain...\nResizing window...");
    EXPECT_EQ(ClientSize(), (Size{100, 80}));
    EXPECT_EQ(CurrentSize(), (Size{100, 80}));
    EXPECT_EQ((Size{w.savedWindowedWidth, w.savedWindowedHeight}), (Size{100, 80}));
    EXPECT_EQ(WindowSize(device.Window()), (Size{100, 80}));
    EXPECT_EQ(WindowPosition(device.Window()), Centred({100, 80}));
    EXPECT_EQ(SurfaceSize(), (Size{100, 80}));
    EXPECT_EQ(ScreenSize(), (Size{100, 80}));

    // The whole of the new size is drawn and shown.
    ASSERT_TRUE(Start_Frame());
    // Two clears with different colours: the last pixel turns green if the second clear reaches
    // the far corner, which a drawing area still limited to the old 64 x 48 would not.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 7);
    EXPECT_TRUE(PixelNear(SurfacePixel(100, 80, 99, 79), 0xFF00FF00u));
    End_Frame(true);
}

// Full screen over the whole display, with the windowed size to come back to kept.
void ExpectFullScreen(SDL_Window* window, Size kept)
{
    // The size to return to waits in the pending windowed fields while the client, current and
    // surface sizes all take the display's 1024 x 768.
    const GameWindowState& w = g_GameWindowState;
    EXPECT_EQ(FullscreenFlags(window), static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_TRUE(w.fullscreenObtained);
    EXPECT_TRUE(w.fullscreenStyled);
    EXPECT_EQ(CurrentSize(), (Size{kScreenWidth, kScreenHeight}));
    EXPECT_EQ(ClientSize(), (Size{kScreenWidth, kScreenHeight}));
    EXPECT_EQ(SurfaceSize(), (Size{kScreenWidth, kScreenHeight}));
    EXPECT_EQ((Size{w.pendingWindowedWidth, w.pendingWindowedHeight}), kept);
}

// Windowed at the size, centred on the display, drawn at that size.
void ExpectWindowed(SDL_Window* window, Size size)
{
    const GameWindowState& w = g_GameWindowState;
    EXPECT_EQ(FullscreenFlags(window), 0u);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_FALSE(w.fullscreenStyled);
    EXPECT_FALSE(w.fullscreenObtained);
    EXPECT_EQ(ClientSize(), size);
    EXPECT_EQ(CurrentSize(), size);
    EXPECT_EQ(WindowSize(window), size);
    EXPECT_EQ(WindowPosition(window), Centred(size));
    EXPECT_EQ(SurfaceSize(), size);
    EXPECT_EQ(ScreenSize(), size);
    EXPECT_EQ(w.pendingWindowedWidth, -1);
    EXPECT_EQ(w.pendingClientWidth, -1);
}

TEST(WindowSizing, LeavingFullScreenRestoresTheWindowedSizeItWasEnteredWith)
{
    OffscreenDevice device(800, 600, kDeviceFullscreen);
    ASSERT_TRUE(device.Ok());
    // Started in full screen: the display's size, with the game's size kept for later.
    EXPECT_TRUE(g_GameWindowState.fullscreenRequested);
    ExpectFullScreen(device.Window(), {800, 600});

    // Clearing the request is enough to leave: the reset takes 800 x 600 from the kept windowed
    // size, and the log shows the window being resized as well.
    g_GameWindowState.fullscreenRequested = false;
    DebugConsoleCapture console;
    GR_D3D_ResetWindow();
    EXPECT_EQ(console.Text(), "Resizing swap chain...\nResizing window...");
    ExpectWindowed(device.Window(), {800, 600});
}

TEST(WindowSizing, FullScreenAndBackAgain)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    GameWindowState& w = g_GameWindowState;
    // What switching to full screen records: the size to come back to.
    w.pendingWindowedWidth = w.currentWidth;
    w.pendingWindowedHeight = w.currentHeight;
    w.fullscreenRequested = true;
    {
        DebugConsoleCapture console;
        GR_D3D_ResetWindow();
        // No size was asked for besides the current one: the switch alone sizes the window.
        EXPECT_EQ(console.Text(), "Resizing swap chain...\n");
    }
    ExpectFullScreen(device.Window(), {64, 48});

    w.fullscreenRequested = false;
    GR_D3D_ResetWindow();
    ExpectWindowed(device.Window(), {64, 48});
}

TEST(WindowSizing, TheWindowRectFollowsAPendingSizeOnlyInAWindow)
{
    // The window's size and the size reported by Graphics_GetScreenSize are expected to move
    // together, while a full-screen request makes both ignore the pending 50 x 40.
    const struct {
        const char* name;
        bool fullscreen;
        Size pending;
        Size window, screen;
    } cases[] = {
        {"no pending size", false, {-1, -1}, {64, 48}, {64, 48}},
        {"full screen", true, {50, 40}, {64, 48}, {64, 48}},
        {"pending in a window", false, {50, 40}, {50, 40}, {50, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so that a window resized by one case is not the start of the
        // next.
        OffscreenDevice device(64, 48);
        ASSERT_TRUE(device.Ok());
        SDL_SetWindowPosition(device.Window(), 30, 40);
        GameWindowState& w = g_GameWindowState;
        w.fullscreenRequested = c.fullscreen;
        w.pendingClientWidth = c.pending.width;
        w.pendingClientHeight = c.pending.height;
        // Changes the outer window at once but leaves the client size and the pending request
        // alone, and keeps the window at (30, 40) instead of centring it.
        GR_D3D_ApplyWindowRect();
        EXPECT_EQ(WindowSize(device.Window()), c.window);
        EXPECT_EQ(WindowPosition(device.Window()), (Size{30, 40}));
        EXPECT_EQ(ScreenSize(), c.screen);
        // The request stays for the resize that ends the countdown.
        EXPECT_EQ(w.pendingClientWidth, c.pending.width);
        EXPECT_EQ(ClientSize(), (Size{64, 48}));
    }
}

TEST(DisplayModes, TheDisplayIsAnsweredAndAChosenModeIsTheOneFullScreenTakes)
{
    {
        OffscreenDevice device(64, 48);
        ASSERT_TRUE(device.Ok());
        EXPECT_EQ(GR_D3D_GetDisplayWidth(), kScreenWidth);
        EXPECT_EQ(GR_D3D_GetDisplayHeight(), kScreenHeight);
        // 24-bit colour in 32-bit pixels counts as 32 bits.
        EXPECT_EQ(GR_D3D_GetDisplayBitDepth(), 32);
        EXPECT_EQ(GR_D3D_GetDisplayFrequency(), 0);
        EXPECT_TRUE(GR_D3D_TestDisplayMode(kScreenWidth, kScreenHeight, 0, 32));
        // Zeros put no demand on the mode, so the test passes; the table in the next test shows
        // that such values are left out of the request.
        EXPECT_TRUE(GR_D3D_TestDisplayMode(0, 0, 0, 0));
        // Testing changes nothing; choosing a mode keeps the window as it is until full screen.
        EXPECT_TRUE(GR_D3D_TestDisplayMode(800, 600, 0, 32));
        SDL_DisplayMode mode;
        ASSERT_EQ(SDL_GetWindowDisplayMode(device.Window(), &mode), 0);
        // Without a chosen mode SDL answers with the window's own size, which shows that testing
        // 800 x 600 stored nothing.
        EXPECT_EQ((Size{mode.w, mode.h}), (Size{64, 48}));
        ASSERT_TRUE(GR_D3D_ChangeDisplayMode(800, 600, 0, 32));
        ASSERT_EQ(SDL_GetWindowDisplayMode(device.Window(), &mode), 0);
        EXPECT_EQ((Size{mode.w, mode.h}), (Size{800, 600}));
        EXPECT_EQ(FullscreenFlags(device.Window()), 0u);
        g_GameWindowState.pendingWindowedWidth = 64;
        g_GameWindowState.pendingWindowedHeight = 48;
        g_GameWindowState.fullscreenRequested = true;
        GR_D3D_ResetWindow();
        // The plain flag without the desktop bit: full screen takes the mode chosen above instead
        // of covering the desktop.
        EXPECT_EQ(FullscreenFlags(device.Window()), static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN));
        EXPECT_TRUE(g_GameWindowState.fullscreenObtained);
    }
    // The next window covers the desktop as it is.
    OffscreenDevice device(32, 32, kDeviceFullscreen);
    ASSERT_TRUE(device.Ok());
    // The mode chosen for the first window went away with it, as the block above ended before this
    // device was made.
    EXPECT_EQ(FullscreenFlags(device.Window()), static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP));
}

// Globals, because the hook is set to a plain function that can carry no state of its own; each
// case empties both lists first.
std::vector<DisplayModeRequest> g_requests;
std::vector<bool> g_tests;
bool RecordChange(const DisplayModeRequest* request, bool test)
{
    // Copied, as the request is passed by pointer and need not outlive the call. Returning true
    // reports success without touching a display.
    g_requests.push_back(*request);
    g_tests.push_back(test);
    return true;
}

TEST(DisplayModes, OnlyTheValuesAboveNothingAreAskedFor)
{
    // A local handed over by address, so the services have to be set back to null before the test
    // ends.
    DisplayServices services;
    services.changeMode = RecordChange;
    GR_D3D_SetDisplayServices(&services);
    struct Case {
        const char* name;
        bool (*call)();
        uint32_t fields;
        // The leading 0 in the rows is the fields member, which is not read from here; the
        // expected mask stands in fields above.
        DisplayModeRequest values;
        bool test;
    };
    const Case cases[] = {
        {"nothing", [] { return GR_D3D_ChangeDisplayMode(0, 0, 0, 0); }, 0, {}, false},
        {"below nothing", [] { return GR_D3D_ChangeDisplayMode(-1, -600, -60, -32); }, 0, {}, false},
        {"everything", [] { return GR_D3D_ChangeDisplayMode(800, 600, 75, 16); },
         kModeWidth | kModeHeight | kModeFrequency | kModeBitsPerPixel, {0, 800, 600, 75, 16}, false},
        {"size", [] { return GR_D3D_SetDisplaySize(800, 0); }, kModeWidth, {0, 800, 0, 0, 0}, false},
        {"frequency", [] { return GR_D3D_SetDisplayFrequency(144); }, kModeFrequency, {0, 0, 0, 144, 0}, false},
        {"no frequency", [] { return GR_D3D_SetDisplayFrequency(0); }, 0, {}, false},
        {"bit depth", [] { return GR_D3D_SetDisplayBitDepth(32); }, kModeBitsPerPixel, {0, 0, 0, 0, 32}, false},
        {"test", [] { return GR_D3D_TestDisplayMode(0, 480, 0, 0); }, kModeHeight, {0, 0, 480, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_requests.clear();
        g_tests.clear();
        EXPECT_TRUE(c.call());
        // One request goes out even when all values are 0 or below, with an empty mask, and the
        // answer is still true.
        ASSERT_EQ(g_requests.size(), 1u);
        const DisplayModeRequest& r = g_requests[0];
        EXPECT_EQ(r.fields, c.fields);
        // Values are compared where their bit is set; a field outside the mask carries no promise
        // about its content.
        if ((c.fields & kModeWidth) != 0) {
            EXPECT_EQ(r.width, c.values.width);
        }
        if ((c.fields & kModeHeight) != 0) {
            EXPECT_EQ(r.height, c.values.height);
        }
        if ((c.fields & kModeFrequency) != 0) {
            EXPECT_EQ(r.frequency, c.values.frequency);
        }
        if ((c.fields & kModeBitsPerPixel) != 0) {
            EXPECT_EQ(r.bitsPerPixel, c.values.bitsPerPixel);
        }
        EXPECT_EQ(g_tests[0], c.test);
    }
    GR_D3D_SetDisplayServices(nullptr);
}

struct FakeMouse {
    int x = 0, y = 0;
    std::vector<Size> warps;
};
FakeMouse g_mouse;

TEST(DisplayModes, TheMouseIsMovedOnTheDesktopOnlyWithTheFocus)
{
    DisplayServices services;
    services.globalMouse = [](int* x, int* y) {
        *x = g_mouse.x;
        *y = g_mouse.y;
    };
    services.warpMouse = [](int x, int y) { g_mouse.warps.push_back({x, y}); };
    GR_D3D_SetDisplayServices(&services);
    g_mouse = FakeMouse{};
    g_mouse.x = 300;
    g_mouse.y = 200;
    EXPECT_EQ(GR_D3D_GetMouseScreenX(), 300);
    EXPECT_EQ(GR_D3D_GetMouseScreenY(), 200);
    // Without the focus the request to move is dropped rather than kept: the one warp found later
    // comes from the second call.
    g_GameWindowState.hasFocus = false;
    GR_D3D_SetMouseScreenPos(10, 20);
    EXPECT_TRUE(g_mouse.warps.empty());
    g_GameWindowState.hasFocus = true;
    GR_D3D_SetMouseScreenPos(10, 20);
    EXPECT_EQ(g_mouse.warps, (std::vector<Size>{{10, 20}}));
    // Puts back the hasFocus changed above; the services are then unhooked before the local they
    // live in goes away.
    g_GameWindowState = GameWindowState{};
    GR_D3D_SetDisplayServices(nullptr);
}

}  // namespace
