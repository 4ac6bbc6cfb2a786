// Whole-target copies on the offscreen device: a surface drawn unchanged over all of the target
// goes across as one copy that puts every pixel where the stretched draw puts it, anything that
// would make the draw change, move or leave out a pixel keeps the draw, and the render surface
// reaches the back buffer pixel for pixel, or stretched when the sizes differ.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "BatchPeek.h"
#include "SurfaceTestSupport.h"
#include "gfx/RenderState.h"
#include "render/DeviceHooks.h"
#include "render/GraphicsHooks.h"
#include "support/OffscreenDevice.h"

namespace {

// Both sides are even, so the half-size surfaces, viewports and windows in the tests come out
// whole: 32 x 24.
constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kClear = 0xFF302010u;

// Every channel, alpha too, differs from pixel to pixel and from its neighbours.
uint32_t Pattern(int x, int y)
{
    // The arithmetic is unsigned, so the products wrap modulo 2^32 instead of overflowing.
    // Multiplication binds before ^, so the two products are combined first and the result is then
    // scrambled. Pixel (0, 0) gives 0, which is transparent black.
    const uint32_t h = (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u) * 2654435761u;
    // The low bits of a product depend only on the low bits of its factors, so the upper bits are
    // folded down into them.
    return h ^ (h >> 15);
}

// The pixels are packed row by row with no padding, so pixel (x, y) is at index y * width + x. The
// tests rely on that order when they patch or compare single pixels.
std::vector<uint32_t> PatternPixels(int width, int height)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(Pattern(x, y));
    return pixels;
}

// Draws wait in a batch, so they are flushed before the pixels are read; otherwise the read could
// miss the last of them.
std::vector<uint32_t> RenderSurface()
{
    GR_D3D_Flush();
    return OffscreenDevice::ReadSurface(kWidth, kHeight);
}

// The hook takes no arguments, so what it captures is handed to the test through this variable.
std::vector<uint32_t> g_backBuffer;
void CaptureBackBuffer()
{
    int w = 0, h = 0;
    uint32_t* block = GR_D3D_ReadBackBuffer(&w, &h);
    // Emptied before anything can fail: a null block or a back buffer of another size leaves no
    // pixels, and SameColours then fails on the count instead of comparing an older frame.
    g_backBuffer.clear();
    if (block == nullptr) return;
    if (w == kWidth && h == kHeight) g_backBuffer.assign(block, block + static_cast<size_t>(w) * h);
    QV_FREE(block);
}

// The window has no alpha channel: its pixels are compared by colour.
::testing::AssertionResult SameColours(const std::vector<uint32_t>& window, const std::vector<uint32_t>& expected)
{
    // This has to come first, because the loop indexes both vectors by the window's size. A
    // capture that failed is reported here as "0 pixels".
    if (window.size() != expected.size()) return ::testing::AssertionFailure() << window.size() << " pixels";
    // The mask drops the top byte, where the alpha is, so 0x00102030 matches 0xFF102030. The
    // message turns the index back into a position, which holds for pictures kWidth wide: index
    // 130 is (2, 2).
    for (size_t i = 0; i < window.size(); ++i)
        if ((window[i] & 0xFFFFFFu) != (expected[i] & 0xFFFFFFu))
            return ::testing::AssertionFailure() << "at (" << i % kWidth << ", " << i / kWidth << "): " << std::hex << window[i]
                                                 << " for " << expected[i];
    return ::testing::AssertionSuccess();
}

// Fixture that opens a frame on its own device with the plainest drawing state, so that a test
// changes just the one thing it is about. Tests that end the frame themselves have to start
// another one, because TearDown ends a frame too.
class SurfaceCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        Surfaces_BeginFrame(kClear);
        // A failed ASSERT inside Surfaces_BeginFrame returns from that helper only, so SetUp has
        // to ask before it goes on to set states.
        if (HasFatalFailure()) return;
        // What the application surface is drawn with: no blending, culling, depth or alpha
        // test, lighting, fog or stencil.
        for (int state : {RS_CULLMODE, RS_ZTESTENABLE, RS_LIGHTING, RS_FOGENABLE, RS_ALPHABLENDENABLE, RS_ALPHATESTENABLE,
                          RS_STENCILENABLE})
            RenderStateManager::SetRenderState(state, 0);
    }
    void TearDown() override
    {
        // Taken out before the frame is ended, so that neither this End_Frame nor a later test's
        // calls CaptureBackBuffer.
        GR_D3D_SetBeforeSwapHook(nullptr);
        Surfaces_EndFrame();
    }
    // A surface of the size holding the pattern.
    static int32_t PatternSurface(int width, int height)
    {
        const int32_t id = GR_Surface_Create(width, height, -1);
        // ASSERT_GE can't be used here, since it returns without a value and this function returns
        // an id.
        EXPECT_GE(id, 0);
        const std::vector<uint32_t> pixels = PatternPixels(width, height);
        // The pixels are written straight into the texture, so the pattern doesn't depend on the
        // draws and copies under test.
        GR_D3D_WriteTextureRegion(pixels.data(), GR_Texture_GetGRTexture(GR_Surface_GetTexture(id)), 0, 0, width, height);
        return id;
    }

    // As a member the device is made before SetUp and destroyed after TearDown, so it outlives the
    // surfaces put back there.
    OffscreenDevice m_device{kWidth, kHeight};
};

}  // namespace

TEST_F(SurfaceCopy, TheCopyPutsEveryPixelWhereTheStretchedDrawPutsIt)
{
    const int32_t id = PatternSurface(kWidth, kHeight);
    const std::vector<uint32_t> pattern = PatternPixels(kWidth, kHeight);
    // At one texel for each pixel the sample points fall on texel centres, so interpolating must
    // give the same picture as not interpolating.
    for (bool interpolate : {false, true}) {
        SCOPED_TRACE(interpolate ? "interpolated" : "not interpolated");
        Graphics_SetTextureInterpolation(interpolate);
        GR_Draw_Clear(kClear);
        // A white tint and an alpha of 1 multiply by one, which leaves the pattern's colours and
        // alpha as they are.
        ASSERT_TRUE(GR_Surface_DrawStretched(id, 0, 0, kWidth, kHeight, 0xFFFFFF, 1.0f));
        EXPECT_EQ(RenderSurface(), pattern) << "the draw";
        // Cleared again, or the pattern left by the draw would let a copy that did nothing pass.
        GR_Draw_Clear(kClear);
        ASSERT_TRUE(GR_Surface_CopyStretched(id, 0, 0, kWidth, kHeight));
        EXPECT_EQ(RenderSurface(), pattern) << "the copy";
    }
    // Into another surface as well, and the target's own pixels are left to the next draws.
    const int32_t other = GR_Surface_Create(kWidth, kHeight, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, other));
    GR_Draw_Clear(kClear);
    EXPECT_TRUE(GR_Surface_CopyStretched(id, 0, 0, kWidth, kHeight));
    // The rectangle is drawn after the copy and must lie on top of it: a copy carried out later
    // than its turn would wipe the red pixels out.
    GR_Draw_SetColour(0x0000FFu);
    GR_Draw_Rectangle(0, 0, 3, 2, 0);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    GR_D3D_Flush();
    // The rectangle's far corner is included, so (0, 0) to (3, 2) covers 4 x 3 pixels, the 12 that
    // are replaced here.
    std::vector<uint32_t> expected = pattern;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) expected[static_cast<size_t>(y) * kWidth + x] = 0xFF0000FFu;
    uint32_t* block = GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(GR_Surface_GetTexture(other)), 0, 0, kWidth, kHeight);
    // This must be an ASSERT, since the next statement reads through the pointer.
    ASSERT_NE(block, nullptr);
    const std::vector<uint32_t> copied(block, block + static_cast<size_t>(kWidth) * kHeight);
    QV_FREE(block);
    EXPECT_EQ(copied, expected);
}

TEST_F(SurfaceCopy, WhatWouldChangeMoveOrLeaveOutAPixelKeepsTheDraw)
{
    const int32_t id = PatternSurface(kWidth, kHeight), small = PatternSurface(kWidth / 2, kHeight / 2);
    // Both arguments are captured by value, because the returned function runs long after this
    // call has ended.
    const auto state = [](int which, uint32_t value) { return [which, value] { RenderStateManager::SetRenderState(which, value); }; };
    // A copy of the whole hook table, from which the shader case puts everything back. It is
    // declared before the cases, so it outlives the function that refers to it.
    const GraphicsLayerHooks hooks = g_GraphicsLayerHooks;
    // Each case makes one change, tries the copy and undoes the change. An incomplete undo would
    // make the following cases be refused for the wrong reason. The cases with empty functions
    // differ in the surface or the rectangle instead.
    const struct {
        const char* name;
        std::function<void()> change, undo;
        int32_t surface;
        float x, y, width, height;
    } cases[] = {
        {"blending", state(RS_ALPHABLENDENABLE, 1), state(RS_ALPHABLENDENABLE, 0), id, 0, 0, kWidth, kHeight},
        {"three channels written", state(RS_COLORWRITEENABLE, 7), state(RS_COLORWRITEENABLE, 15), id, 0, 0, kWidth, kHeight},
        {"the alpha test", state(RS_ALPHATESTENABLE, 1), state(RS_ALPHATESTENABLE, 0), id, 0, 0, kWidth, kHeight},
        {"the depth test", state(RS_ZTESTENABLE, 1), state(RS_ZTESTENABLE, 0), id, 0, 0, kWidth, kHeight},
        {"the stencil test", state(RS_STENCILENABLE, 1), state(RS_STENCILENABLE, 0), id, 0, 0, kWidth, kHeight},
        {"fog", state(RS_FOGENABLE, 1), state(RS_FOGENABLE, 0), id, 0, 0, kWidth, kHeight},
        {"culling", state(RS_CULLMODE, 2), state(RS_CULLMODE, 0), id, 0, 0, kWidth, kHeight},
        {"a wire frame", state(RS_FILLMODE, 2), state(RS_FILLMODE, 3), id, 0, 0, kWidth, kHeight},
        {"a script's shader", [] { g_GraphicsLayerHooks.hasCurrentShader = [] { return true; }; },
         [&hooks] { g_GraphicsLayerHooks = hooks; }, id, 0, 0, kWidth, kHeight},
        {"a smaller viewport", [] { Graphics_SetViewport(0, 0, kWidth / 2, kHeight); },
         [] { Graphics_SetViewport(0, 0, kWidth, kHeight); }, id, 0, 0, kWidth, kHeight},
        {"a turned view", [] { Graphics_SetView(0, 0, kWidth, kHeight, 180); }, [] { Graphics_SetView(0, 0, kWidth, kHeight, 0); },
         id, 0, 0, kWidth, kHeight},
        {"a pixel to the right", [] {}, [] {}, id, 1, 0, kWidth, kHeight},
        {"half a pixel down", [] {}, [] {}, id, 0, 0.5f, kWidth, kHeight},
        {"shrunk", [] {}, [] {}, id, 0, 0, kWidth / 2, kHeight / 2},
        {"a smaller surface stretched over the target", [] {}, [] {}, small, 0, 0, kWidth, kHeight},
    };
    const std::vector<uint32_t> cleared(static_cast<size_t>(kWidth) * kHeight, kClear);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the change, while the viewport, write mask and other states are still the
        // plain ones, so that the whole target is known to hold kClear.
        GR_Draw_Clear(kClear);
        c.change();
        // EXPECT and not ASSERT, so that the undo below is still reached after a failure.
        EXPECT_FALSE(GR_Surface_CopyStretched(c.surface, c.x, c.y, c.width, c.height));
        EXPECT_EQ(RenderSurface(), cleared) << "nothing is done";
        c.undo();
    }
    // A tint or an alpha below 1, which the surface copy never asks for, is refused by the device.
    TextureD3D* texture = GR_Texture_GetGRTexture(GR_Surface_GetTexture(id));
    // The alpha is in the top byte: the first colour is opaque without green, the second is white
    // at 128 / 255, about half.
    for (uint32_t colour : {0xFFFF00FFu, 0x80FFFFFFu})
        EXPECT_FALSE(GR_D3D_CopyTextureToTarget(texture, 0, 0, kWidth, kHeight, 0, colour)) << std::hex << colour;
    EXPECT_TRUE(GR_D3D_CopyTextureToTarget(texture, 0, 0, kWidth, kHeight, 0, 0xFFFFFFFFu)) << "with every change undone";
}

TEST_F(SurfaceCopy, TheRenderSurfaceReachesTheBackBufferPixelForPixel)
{
    const std::vector<uint32_t> pattern = PatternPixels(kWidth, kHeight);
    GR_D3D_WriteTextureRegion(pattern.data(), GR_D3D_GetRenderSurface(), 0, 0, kWidth, kHeight);
    // The hook runs inside End_Frame(true), before the swap, while the finished picture is still
    // in the back buffer.
    GR_D3D_SetBeforeSwapHook(CaptureBackBuffer);
    End_Frame(true);
    EXPECT_TRUE(SameColours(g_backBuffer, pattern));
    EXPECT_EQ(OffscreenDevice::ReadSurface(kWidth, kHeight), pattern) << "the render surface keeps the frame";
    // TearDown ends a frame, so one has to be open again.
    ASSERT_TRUE(Start_Frame());
}

TEST_F(SurfaceCopy, ARenderSurfaceOfAnotherSizeIsStretchedOverTheBackBuffer)
{
    // The window's client area is half the back buffer's size (as while a resize is pending).
    End_Frame(false);
    // The client size is changed before the render surface is made anew, because the new surface
    // takes its size from it. The back buffer stays at 64 x 48.
    g_GameWindowState.clientWidth = kWidth / 2;
    g_GameWindowState.clientHeight = kHeight / 2;
    GR_D3D_RecreateRenderSurface();
    ASSERT_TRUE(Start_Frame());
    const std::vector<uint32_t> small = PatternPixels(kWidth / 2, kHeight / 2);
    GR_D3D_WriteTextureRegion(small.data(), GR_D3D_GetRenderSurface(), 0, 0, kWidth / 2, kHeight / 2);
    // Without interpolation each texel becomes a plain 2 x 2 block, which allows an exact
    // comparison.
    Graphics_SetTextureInterpolation(false);
    GR_D3D_SetBeforeSwapHook(CaptureBackBuffer);
    End_Frame(true);
    std::vector<uint32_t> expected;
    // Halving the position picks the texel: pixels 0 and 1 of a row come from texel 0, and pixel
    // (63, 47) from texel (31, 23).
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) expected.push_back(Pattern(x / 2, y / 2));
    EXPECT_TRUE(SameColours(g_backBuffer, expected));
    // The window state is global and outlives the test, so the full size is put back, again before
    // the surface is recreated.
    g_GameWindowState.clientWidth = kWidth;
    g_GameWindowState.clientHeight = kHeight;
    GR_D3D_RecreateRenderSurface();
    ASSERT_TRUE(Start_Frame());
}
