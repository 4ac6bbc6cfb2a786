// The device on the offscreen window: start-up that fails cleanly, the scene and the overlay's
// part in it, the first show, presentation onto the window's back buffer, the report of failed
// calls, and recovery from a lost device or a refused present.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "render/DeviceHooks.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"

namespace {

// Drives the device through whole frames or single calls and checks what comes out at its edges:
// box texts, console text, pixels, swap counts and requested sleeps. The device reports through
// plain callbacks, so what they record lives in globals that a test clears before counting. Faults
// are injected just before the start, present or report that should meet them, and the test then
// checks the output, the device state and often a further frame. Hooks and services are global
// too, so a test that installs them takes them out again.
std::vector<std::string> g_boxes;
int RecordBox(const char* text)
{
    // The text is copied, so a test can still read it once the buffer it was formatted in is gone.
    g_boxes.emplace_back(text);
    return 1;
}

// Failed calls are shown in a recorded box for the lifetime of the object.
struct BoxCapture {
    BoxCapture()
    {
        g_boxes.clear();
        GR_D3D_SetMessageProc(RecordBox);
    }
    // Sets no procedure at all instead of the previous one, so two captures must not overlap: the
    // end of the first would also stop the recording of the second.
    ~BoxCapture() { GR_D3D_SetMessageProc(nullptr); }
};

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// A text shorter than the piece compares unequal and gives false; position 0 is valid even for an
// empty text, so this cannot throw.
bool StartsWith(const std::string& text, const std::string& piece) { return text.compare(0, piece.size(), piece) == 0; }

// A filled rectangle as a strip of the 16-byte layout.
void FillRect(float x1, float y1, float x2, float y2, uint32_t colour)
{
    // Three floats and a colour make 12 + 4 = 16 bytes, which must stay equal to the stride passed
    // to GR_D3D_AllocVerts.
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    auto* v = static_cast<V*>(GR_D3D_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    // A fatal assertion in a helper leaves only the helper; the test that called it runs on and
    // fails later on its pixels.
    ASSERT_NE(v, nullptr);
    // Strip order is top left, top right, bottom left, bottom right: the triangles 0-1-2 and 1-2-3
    // share the diagonal and fill the rectangle. Going round the edge instead would leave part of
    // it uncovered.
    v[0] = {x1, y1, 0, colour};
    v[1] = {x2, y1, 0, colour};
    v[2] = {x1, y2, 0, colour};
    v[3] = {x2, y2, 0, colour};
}

// The texture stretched over a rectangle, sampled without filtering.
void DrawTexture(TextureD3D* texture, float x1, float y1, float x2, float y2)
{
    // Here the texture coordinates and the colour come before the position: 8 + 4 + 12 = 24 bytes,
    // again the stride of the request.
    struct V {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // With filtering on, the few texels of a small texture would blend into each other, and a
    // pixel inside a texel's area would no longer have its exact colour.
    Graphics_SetTextureInterpolation(false);
    auto* v = static_cast<V*>(GR_D3D_AllocVerts(kPrimTriangleStrip, texture, 24, 4));
    ASSERT_NE(v, nullptr);
    // The coordinates run from 0 to 1 over the whole texture, and the white vertex colour leaves
    // the texels unchanged.
    v[0] = {0, 0, 0xFFFFFFFFu, x1, y1, 0};
    v[1] = {1, 0, 0xFFFFFFFFu, x2, y1, 0};
    v[2] = {0, 1, 0xFFFFFFFFu, x1, y2, 0};
    v[3] = {1, 1, 0xFFFFFFFFu, x2, y2, 0};
}

struct Picture {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    // There is no range check, and a picture that could not be read is empty, so a test must
    // assert the width and height before it asks for a pixel.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture g_backBuffer;
int g_swaps = 0;

// Installed as the before-swap hook, so it sees the finished back buffer of each present and
// g_swaps tells how many frames were really shown.
void CaptureBackBuffer()
{
    ++g_swaps;
    int w = 0, h = 0;
    uint32_t* block = GR_D3D_ReadBackBuffer(&w, &h);
    // Emptied before the block is checked, so a failed read leaves a 0 x 0 picture and not the
    // previous frame, which could pass for the new one.
    g_backBuffer = Picture{};
    if (block == nullptr) return;
    g_backBuffer.pixels.assign(block, block + static_cast<size_t>(w) * h);
    g_backBuffer.width = w;
    g_backBuffer.height = h;
    // The block belongs to the caller once it is read back; the pixels have been copied out by
    // now.
    QV_FREE(block);
}

std::vector<int64_t> g_sleeps;
// Notes the requested time without waiting, so a test of a one-second pause takes no second.
void RecordSleep(int64_t microseconds) { g_sleeps.push_back(microseconds); }

TEST(DeviceStart, AWindowWithoutAGLContextFailsCleanly)
{
    // The last argument 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // The window is made without SDL_WINDOW_OPENGL, so SDL refuses to create a GL context for it.
    SDL_Window* window = SDL_CreateWindow("plain", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    {
        BoxCapture boxes;
        DebugConsoleCapture console;
        EXPECT_FALSE(GR_D3D_InitDevice(window, 64, 48, 0));
        EXPECT_TRUE(Contains(console.Text(), "Couldn't create an OpenGL 3.3 core context: ")) << console.Text();
        ASSERT_EQ(g_boxes.size(), 1u);
        // Only the start is compared, as the line number after it changes with the source. The two
        // spaces after "Call:" stand around an empty call text.
        EXPECT_TRUE(StartsWith(g_boxes[0], "Win32 function failed: HRESULT: 0x80004005\n\nCall:  at line ")) << g_boxes[0];
        // Without a device every routine does nothing.
        EXPECT_FALSE(GR_D3D_DeviceExists());
        EXPECT_FALSE(GR_D3D_BeginScene());
        GR_D3D_EndScene();
        EXPECT_TRUE(GR_D3D_SwapBuffers());
        GR_D3D_ResizeWindow();
        GR_D3D_Shutdown();
        // The swap above answers true yet must not have shown the window.
        EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Puts the global window state back to its defaults, so nothing the failed start left there
    // reaches the next test.
    g_GameWindowState = GameWindowState{};
}

TEST(DeviceStart, AContextWithoutClipControlIsRefusedAndTheNextStartWorks)
{
    BoxCapture boxes;
    DebugConsoleCapture console;
    // Must be set before the OffscreenDevice is constructed, because its constructor runs the
    // start. It is cleared right after, so the second start finds the extension again.
    GR_D3D_InjectMissingClipControl(true);
    {
        OffscreenDevice device(32, 32);
        GR_D3D_InjectMissingClipControl(false);
        EXPECT_FALSE(device.Ok());
        EXPECT_FALSE(GR_D3D_DeviceExists());
        EXPECT_TRUE(Contains(console.Text(), "OpenGL 3.3 core context lacks GL_ARB_clip_control\n")) << console.Text();
        EXPECT_EQ(g_boxes.size(), 1u);
        EXPECT_FALSE(Start_Frame());
    }
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 7);
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(32, 32);
    End_Frame(true);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // Index 16 * 32 + 16 = 528 is the pixel at x 16, y 16, in the middle of the surface.
    EXPECT_TRUE(PixelNear(pixels[16 * 32 + 16], 0xFF00FF00u));
}

TEST(DeviceStart, TheSampleCountsAreThoseBothTargetFormatsSupport)
{
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    const uint32_t mask = GR_D3D_GetSupportedSampleMask();
    // Each sample count is its own bit: 2 + 4 + 8 + 16 = 30 = 0x1E, so nothing outside these four
    // may be set.
    EXPECT_EQ(mask & ~0x1Eu, 0u);
    // Every driver of this version multisamples both formats four times.
    EXPECT_NE(mask & 4u, 0u);
    for (int level : {2, 4, 8, 16}) {
        GR_D3D_SetAntialiasing(level);
        // A level is taken only if its bit is in the mask, otherwise antialiasing goes off and not
        // down to a lower level. With a mask of 6, a request for 8 gives 0 and not 4.
        EXPECT_EQ(GR_D3D_GetAntialiasing(), (mask & static_cast<uint32_t>(level)) != 0 ? level : 0) << level;
    }
    for (int level : {0, 1, 32}) {
        GR_D3D_SetAntialiasing(level);
        EXPECT_EQ(GR_D3D_GetAntialiasing(), 0) << level;
    }
}

int g_overlayStarts = 0, g_overlayEnds = 0, g_overlayInits = 0, g_overlayShutdowns = 0;

TEST(DeviceScene, ASecondBeginChangesNothingAndTheOverlayDrawsBeforeTheLastFlush)
{
    g_overlayStarts = g_overlayEnds = g_overlayInits = g_overlayShutdowns = 0;
    // The hooks must be in place before the device is made, since overlayInit runs during its
    // start.
    g_DeviceGameHooks.overlayInit = [] { ++g_overlayInits; };
    g_DeviceGameHooks.overlayShutdown = [] { ++g_overlayShutdowns; };
    g_DeviceGameHooks.overlayStartFrame = [] { ++g_overlayStarts; };
    // The overlay draws into the batch, which the end of the scene must still send.
    g_DeviceGameHooks.overlayEndFrame = [] {
        ++g_overlayEnds;
        FillRect(0, 0, 4, 4, 0xFFFFFFFFu);
    };
    {
        OffscreenDevice device(32, 32);
        ASSERT_TRUE(device.Ok());
        EXPECT_EQ(g_overlayInits, 1);
        // Values other than 0 show that the begin of the scene resets the counters; the 5 set
        // later must survive the refused second begin.
        DebugOverlay_DrawCalls = 7;
        DebugOverlay_TextureBinds = 7;
        ASSERT_TRUE(GR_D3D_BeginScene());
        EXPECT_EQ(DebugOverlay_DrawCalls, 0);
        EXPECT_EQ(DebugOverlay_TextureBinds, 0);
        EXPECT_EQ(g_overlayStarts, 1);
        DebugOverlay_DrawCalls = 5;
        EXPECT_FALSE(GR_D3D_BeginScene());
        EXPECT_EQ(DebugOverlay_DrawCalls, 5);
        EXPECT_EQ(g_overlayStarts, 1);
        GR_D3D_EndScene();
        EXPECT_EQ(g_overlayEnds, 1);
        // The overlay has just added four vertices to the batch, so 0 here means that they were
        // sent after its hook ran.
        EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
        GR_D3D_EndScene();
        EXPECT_EQ(g_overlayEnds, 1);
    }
    // Checked after the inner block, as the device shuts down in the destructor of
    // OffscreenDevice.
    EXPECT_EQ(g_overlayShutdowns, 1);
    g_DeviceGameHooks = DeviceGameHooks{};
}

int g_pumps = 0;

TEST(DeviceScene, TheWindowIsShownOnceWithTheMessagesPumpedOnceOrTenTimes)
{
    g_DeviceGameHooks.processMessages = [] { ++g_pumps; };
    const struct {
        uint32_t flags;
        int pumps;
    } cases[] = {{0, 10}, {kDeviceShowOnce, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        g_pumps = 0;
        OffscreenDevice device(32, 32, c.flags);
        ASSERT_TRUE(device.Ok());
        EXPECT_EQ(SDL_GetWindowFlags(device.Window()) & SDL_WINDOW_SHOWN, 0u);
        ASSERT_TRUE(Start_Frame());
        End_Frame(true);
        EXPECT_NE(SDL_GetWindowFlags(device.Window()) & SDL_WINDOW_SHOWN, 0u);
        EXPECT_EQ(g_pumps, c.pumps);
        // The first presented frame has already shown the window, so this has nothing to do and
        // answers false; the next frame must not pump again either.
        EXPECT_FALSE(GR_D3D_ShowWindowFirstTime());
        ASSERT_TRUE(Start_Frame());
        End_Frame(true);
        EXPECT_EQ(g_pumps, c.pumps);
    }
    g_DeviceGameHooks = DeviceGameHooks{};
}

TEST(DevicePresent, TheRenderSurfaceReachesTheBackBufferTheRightWayUp)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    GR_D3D_SetBeforeSwapHook(CaptureBackBuffer);
    const struct {
        // Two different colours in opposite corners make a flipped picture visible: upside down,
        // the top left colour would land at (0, 47), where the clear colour is expected. The
        // colours change with each frame, so a stale one fails as well.
        uint32_t clear, topLeft, bottomRight;
    } frames[] = {
        {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u},
        {0xFF402010u, 0xFFFF0000u, 0xFF00FFFFu},
        {0xFFFFFFFFu, 0xFF000000u, 0xFFFF00FFu},
    };
    g_swaps = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(::testing::Message() << std::hex << f.topLeft);
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(f.clear, 1.0f, 0, 7);
        // Right and bottom edges are exclusive: the rectangle covers x 0 to 15 and y 0 to 11, so
        // (15, 11) is the last pixel inside and (16, 12) is already outside.
        FillRect(0, 0, 16, 12, f.topLeft);
        FillRect(48, 36, 64, 48, f.bottomRight);
        End_Frame(true);
        ASSERT_EQ(g_backBuffer.width, 64);
        ASSERT_EQ(g_backBuffer.height, 48);
        EXPECT_TRUE(PixelNear(g_backBuffer.At(0, 0), f.topLeft));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(15, 11), f.topLeft));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(16, 12), f.clear));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(63, 0), f.clear));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(0, 47), f.clear));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(48, 36), f.bottomRight));
        EXPECT_TRUE(PixelNear(g_backBuffer.At(63, 47), f.bottomRight));
    }
    EXPECT_EQ(g_swaps, 3);
    // A frame due for a display reset is not shown.
    g_FramePacing.displayResetCountdown = 1;
    ASSERT_TRUE(Start_Frame());
    End_Frame(true);
    EXPECT_EQ(g_swaps, 3);
    GR_D3D_SetBeforeSwapHook(nullptr);
}

TEST(DeviceReports, AFailedCallIsShownWithItsCallLineAndFile)
{
    BoxCapture boxes;
    GR_D3D_CheckResult(0, "fine", "/a/Device.cpp", 1);
    // As with any HRESULT, a positive value is a success, so 1 shows no box.
    GR_D3D_CheckResult(1, "fine too", "/a/Device.cpp", 2);
    EXPECT_TRUE(g_boxes.empty());
    const struct {
        // The name is shown from the last separator of either kind, separator included. Without
        // one it is shown whole, and a null file gives an empty text.
        const char* file;
        const char* shown;
    } files[] = {
        {"/work/src/render/Textures.cpp", "/Textures.cpp"},
        {"C:\\src\\render\\Textures.cpp", "\\Textures.cpp"},
        {"mixed/dir\\Textures.cpp", "\\Textures.cpp"},
        {"Textures.cpp", "Textures.cpp"},
        {nullptr, ""},
    };
    for (const auto& f : files) {
        g_boxes.clear();
        GR_D3D_CheckResult(kResultFail, "GR_D3D_Device->CreateTexture2D", f.file, 42);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0], std::string("Win32 function failed: HRESULT: 0x80004005\n\nCall: GR_D3D_Device->CreateTexture2D at "
                                          "line 42 in file ") + f.shown);
    }
    // Without a lost device every failure is shown, each in its own box.
    g_boxes.clear();
    GR_D3D_CheckResult(kResultInvalidArg, "a", "b", 1);
    GR_D3D_CheckResult(kResultInvalidArg, "a", "b", 1);
    EXPECT_EQ(g_boxes.size(), 2u);
    // A call text too long for the report is cut, not overrun.
    g_boxes.clear();
    GR_D3D_CheckResult(kResultFail, std::string(3000, 'x').c_str(), "b", 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    // The size is that of the whole report, its fixed words included, and not of the call text
    // alone.
    EXPECT_EQ(g_boxes[0].size(), 1023u);
}

TEST(DeviceReports, ALostDeviceIsReportedOnceAndSilentlyWhenItIsSimplyGone)
{
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    BoxCapture boxes;
    const std::string lost = "Win32 function failed: HRESULT: 0x887a0005\n\nCall: g_SwapChain->Present at line 7 in file /Device.cpp"
                             "\nDevice lost - reason: 0x";
    const struct {
        uint32_t reason;
        bool boxed;
    } cases[] = {{kResultDeviceHung, true}, {kResultDeviceReset, true}, {kResultDeviceRemoved, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        g_boxes.clear();
        DebugConsoleCapture console;
        GR_D3D_InjectDeviceLoss(c.reason);
        // The result passed in is the same for each case; the injected reason alone decides
        // between a box and the console.
        GR_D3D_CheckResult(kResultDeviceRemoved, "g_SwapChain->Present", "src/render/Device.cpp", 7);
        EXPECT_TRUE(GR_D3D_IsDeviceLost());
        char reason[16];
        std::snprintf(reason, sizeof reason, "%x\n", c.reason);
        if (c.boxed) {
            ASSERT_EQ(g_boxes.size(), 1u);
            EXPECT_EQ(g_boxes[0], lost + reason);
            EXPECT_TRUE(console.Text().empty());
        } else {
            EXPECT_TRUE(g_boxes.empty());
            EXPECT_EQ(console.Text(), lost + reason);
        }
        // Nothing more is reported while the device is lost.
        g_boxes.clear();
        GR_D3D_CheckResult(kResultFail, "GR_D3D_Device->CreateTexture2D", "x.cpp", 9);
        GR_D3D_CheckResult(kResultDeviceRemoved, "GR_D3D_Device->CreateTexture2D", "x.cpp", 9);
        EXPECT_TRUE(g_boxes.empty());
        // The next present makes the device again, and failures are reported again.
        ASSERT_TRUE(Start_Frame());
        End_Frame(true);
        EXPECT_FALSE(GR_D3D_IsDeviceLost());
        ASSERT_TRUE(GR_D3D_DeviceExists());
        GR_D3D_CheckResult(kResultFail, "GR_D3D_Device->CreateTexture2D", "x.cpp", 9);
        // The boxes were last cleared before the recovery, so a count of 1 also shows that making
        // the device again reported nothing.
        EXPECT_EQ(g_boxes.size(), 1u);
    }
}

TEST(DevicePresent, ALostDeviceIsMadeAgainAndDrawingWorksAfterwards)
{
    // The loss found by the driver's reset status, and the present's own answers.
    const struct {
        const char* name;
        // A 0 in either column injects nothing there, so each case meets its loss in one way only.
        uint32_t lossReason;
        uint32_t presentResult;
    } cases[] = {
        {"context reset", kResultDeviceReset, 0},
        {"context gone", kResultDeviceRemoved, 0},
        {"present: removed", 0, kResultDeviceRemoved},
        {"present: reset", 0, kResultDeviceReset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenDevice device(32, 32);
        ASSERT_TRUE(device.Ok());
        BoxCapture boxes;
        // 2 x 2 texels: red, green on the top row; blue, white below.
        const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
        ASSERT_TRUE(Start_Frame());
        DrawTexture(texture, 0, 0, 16, 32);
        End_Frame(true);

        // Capture starts after the healthy frame, so the device message checked below can come
        // only from the recovery.
        DebugConsoleCapture console;
        GR_D3D_InjectDeviceLoss(c.lossReason);
        GR_D3D_InjectPresentResult(c.presentResult);
        ASSERT_TRUE(Start_Frame());
        End_Frame(true);
        EXPECT_TRUE(Contains(console.Text(), "DirectX11: Using warp device\n")) << console.Text();
        ASSERT_TRUE(GR_D3D_DeviceExists());
        EXPECT_FALSE(GR_D3D_IsDeviceLost());
        EXPECT_TRUE(g_boxes.empty());
        ASSERT_NE(GR_D3D_GetRenderSurface(), nullptr);
        ASSERT_NE(GR_D3D_GetWhiteTexture(), nullptr);

        // The texture comes back from its pixels, the built-in shaders and states work again.
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        // The same texture pointer is drawn as before the loss: callers keep their handles while
        // the contents behind them are made again.
        DrawTexture(texture, 0, 0, 16, 32);
        FillRect(16, 0, 32, 32, 0x800000FFu);
        GR_D3D_Flush();
        const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(32, 32);
        End_Frame(true);
        ASSERT_EQ(pixels.size(), 32u * 32u);
        // The texels in their quarters of the left half; blending on again in the right half
        // (half red over black).
        const struct {
            int x, y;
            uint32_t colour;
        } expected[] = {{4, 4, 0xFF0000FFu}, {12, 4, 0xFF00FF00u}, {4, 28, 0xFFFF0000u}, {12, 28, 0xFFFFFFFFu}, {24, 16, 0xBF000080u}};
        // Each texel covers 8 x 16 pixels, so (12, 4) falls in the green one. At (24, 16) alpha
        // 128 over opaque black gives red 255 * 128 / 255 = 128 = 0x80, and alpha 128 * 128 / 255
        // + 127 = 191 = 0xBF, as alpha is blended with the same factors.
        for (const auto& e : expected) EXPECT_TRUE(PixelNear(pixels[e.y * 32 + e.x], e.colour, 3)) << e.x << ", " << e.y;
        GR_D3D_FreeTexture(texture);
    }
}

TEST(DevicePresent, ARefusedPresentGetsABackBufferAgainOnlyWithTheFocus)
{
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    PacingServices services;
    services.sleepFor = RecordSleep;
    GR_D3D_SetPacingServices(&services);
    BoxCapture boxes;
    for (bool focus : {false, true}) {
        SCOPED_TRACE(focus);
        g_sleeps.clear();
        g_GameWindowState.hasFocus = focus;
        // A render surface with a picture of its own, which a new one does not have.
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
        // Ends the scene without presenting, so the present under test is the direct
        // GR_D3D_SwapBuffers call below.
        End_Frame(false);
        TextureD3D* before = GR_D3D_GetRenderSurface();
        DebugConsoleCapture console;
        GR_D3D_InjectPresentResult(kResultInvalidCall);
        GR_D3D_SwapBuffers();
        if (focus) {
            EXPECT_EQ(console.Text(), "Resizing swap chain...\n");
            EXPECT_EQ(g_sleeps, std::vector<int64_t>{1000000});
            const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(32, 32);
            ASSERT_EQ(pixels.size(), 32u * 32u);
            // The content is compared and not the pointer, since a new surface may be given the
            // address of the old one.
            EXPECT_FALSE(PixelNear(pixels[0], 0xFF0000FFu)) << std::hex << pixels[0];
        } else {
            EXPECT_TRUE(console.Text().empty());
            EXPECT_TRUE(g_sleeps.empty());
            EXPECT_EQ(GR_D3D_GetRenderSurface(), before);
            const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(32, 32);
            ASSERT_EQ(pixels.size(), 32u * 32u);
            EXPECT_TRUE(PixelNear(pixels[0], 0xFF0000FFu));
        }
        ASSERT_TRUE(GR_D3D_DeviceExists());
        EXPECT_TRUE(g_boxes.empty());
    }
    // Any other failure of the present is reported.
    GR_D3D_InjectPresentResult(kResultFail);
    // The window still has the focus from the last round, and the boxes are still empty, so the
    // one counted below comes from this present.
    GR_D3D_SwapBuffers();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(g_boxes[0], "Win32 function failed: HRESULT: 0x80004005\n\nCall:  at line ")) << g_boxes[0];
    EXPECT_TRUE(Contains(g_boxes[0], " in file /Device.cpp")) << g_boxes[0];
    // The services are a local of this test, so the device must let go of them before it returns.
    GR_D3D_SetPacingServices(nullptr);
}

}  // namespace
