// Render states set through the cache visibly change what the batcher draws: blending, the
// colour write mask, the alpha test, fog, culling, the depth test and the stencil test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gfx/RenderState.h"
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

// Draws solid shapes under chosen states and compares pixels read back with the colour those
// states should give. A case clears the surface and sets its states, queues rectangles or a
// triangle, flushes, and only then reads, since the batcher may hold drawing back until the flush.
// Colours are 32-bit words with red in the low byte and alpha in the high byte, so 0xFF0000FF is
// opaque red. The depth and stencil tests draw into a target of their own, the others on the
// surface FrameTest provides.
constexpr int kSize = FrameTest::kSize;

using StatePixels = FrameTest;

// One channel of source over destination with the given factors (0 to 1 each).
uint8_t Blend(int source, int destination, float sourceFactor, float destinationFactor)
{
    // Source 0xC0 at factor 0x80 / 255 over destination 0x20 at factor 1 gives 0.378 + 0.125 =
    // 0.503, which comes out as 128.
    const float v = static_cast<float>(source) / 255.0f * sourceFactor + static_cast<float>(destination) / 255.0f * destinationFactor;
    // The sum can pass 1, as alpha does in mode 1 (64 + 255), and an 8-bit target stores that as
    // 255, so the result is clamped before rounding.
    return static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f));
}

uint32_t Word(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(a) << 24);
}

TEST_F(StatePixels, BlendModesCombineSourceAndDestination)
{
    const uint8_t s[4] = {0xC0, 0x80, 0x40, 0x80}, d[4] = {0x20, 0x40, 0x80, 0xFF};
    const float sa = static_cast<float>(s[3]) / 255.0f;
    // Works out the blend equation on the CPU. For red in mode 0 that is 192 * 0.502 + 32 * 0.498
    // = 112; in mode 3 the source drops out and 32 * (1 - 0.753) = 8 remains.
    const auto expected = [&](int mode) {
        uint8_t out[4];
        for (int c = 0; c < 3; ++c) {
            const float sc = static_cast<float>(s[c]) / 255.0f;
            switch (mode) {
            case 1: out[c] = Blend(s[c], d[c], sa, 1.0f); break;
            case 2: out[c] = Blend(s[c], d[c], sa, 1.0f - sc); break;
            case 3: out[c] = Blend(s[c], d[c], 0.0f, 1.0f - sc); break;
            default: out[c] = Blend(s[c], d[c], sa, 1.0f - sa); break;
            }
        }
        // The alpha pair: colour factors become their alpha counterparts.
        switch (mode) {
        case 1: out[3] = Blend(s[3], d[3], sa, 1.0f); break;
        case 3: out[3] = Blend(s[3], d[3], 0.0f, 1.0f - sa); break;
        // Mode 2 lands here too: its destination factor of one minus source colour becomes one
        // minus source alpha, the same as in mode 0.
        default: out[3] = Blend(s[3], d[3], sa, 1.0f - sa); break;
        }
        return Word(out[0], out[1], out[2], out[3]);
    };
    for (int mode : {0, 1, 2, 3}) {
        // Clearing for each mode keeps the previous result from becoming the destination of the
        // next.
        GR_D3D_Clear(Word(d[0], d[1], d[2], d[3]), 1.0f, 0, 7);
        Graphics_SetBlendMode(mode);
        Rect(0, 0, kSize, kSize, Word(s[0], s[1], s[2], s[3]));
        GR_D3D_Flush();
        EXPECT_TRUE(PixelNear(SurfacePixel(5, 5), expected(mode), 3)) << "blend mode " << mode;
    }
}

TEST_F(StatePixels, TheColourWriteMaskKeepsTheMaskedChannels)
{
    // With blending off the white source arrives unchanged, so a channel can differ from white
    // only through the mask.
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Mask bit 0 is red, 1 green, 2 blue and 3 alpha. Mask 5 lets red and blue through, so
    // 0x40804020 becomes 0x40FF40FF.
    const struct {
        uint32_t mask, expected;
    } cases[] = {{15, 0xFFFFFFFFu}, {5, 0x40FF40FFu}, {2, 0x4080FF20u}, {8, 0xFF804020u}, {0, 0x40804020u}};
    for (const auto& c : cases) {
        GR_D3D_Clear(0x40804020u, 1.0f, 0, 7);
        RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, c.mask);
        Rect(0, 0, kSize, kSize, 0xFFFFFFFFu);
        GR_D3D_Flush();
        EXPECT_TRUE(PixelNear(SurfacePixel(3, 3), c.expected, 1)) << "mask " << c.mask;
    }
}

TEST_F(StatePixels, TheAlphaTestPassesOnlyAlphaAboveTheReference)
{
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    // The comparison is strictly greater: at reference 128 alpha 0x80 is dropped and 0x81 drawn.
    // Reference 0 still drops alpha 0, while with the test disabled the equal value passes.
    const struct {
        uint32_t enable, reference, alpha;
        bool drawn;
    } cases[] = {{1, 128, 0x80, false}, {1, 128, 0x81, true}, {0, 128, 0x80, true}, {1, 0, 0x00, false}, {1, 0, 0x01, true}};
    for (const auto& c : cases) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        RenderStateManager::SetRenderState(RS_ALPHATESTENABLE, c.enable);
        RenderStateManager::SetRenderState(RS_ALPHAREF, c.reference);
        Rect(0, 0, kSize, kSize, (c.alpha << 24) | 0x0000FFu);
        GR_D3D_Flush();
        EXPECT_TRUE(PixelNear(SurfacePixel(8, 8), c.drawn ? ((c.alpha << 24) | 0x0000FFu) : 0xFF000000u, 1))
            << "enable " << c.enable << " reference " << c.reference << " alpha " << c.alpha;
    }
}

TEST_F(StatePixels, FogBlendsTowardsItsColourOverTheRange)
{
    // 2D drawing at z 0 lies 16000 units in front of the view.
    const struct {
        int start, end;
        uint32_t expected;
    } cases[] = {{0, 1, 0xFFFF0000u}, {16000, 32000, 0xFF0000FFu}, {15000, 17000, 0xFF800080u}};
    // The fog share is (16000 - start) / (end - start), held to 0 to 1. From 15000 to 17000 it is
    // 1000 / 2000, half red and half blue; from 16000 it is 0, and from 0 to 1 the fog colour
    // covers everything.
    for (const auto& c : cases) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        Graphics_SetFog(true, 0xFF0000u, c.start, c.end);
        Rect(0, 0, kSize, kSize, 0xFF0000FFu);
        GR_D3D_Flush();
        EXPECT_TRUE(PixelNear(SurfacePixel(8, 8), c.expected, 2)) << c.start << " to " << c.end;
    }
    Graphics_SetFog(false, 0, 0, 1);
}

// Whether a triangle running top-left, top-right, bottom-left (clockwise on screen), or the
// other way round, is drawn under a cull mode.
bool TriangleDrawn(uint32_t cull, bool clockwise)
{
    RenderStateManager::SetRenderState(RS_CULLMODE, cull);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    auto* v = static_cast<Vertex16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, 3));
    // A failed allocation counts as not drawn, the same answer as a culled triangle.
    if (v == nullptr) return false;
    v[0] = {0, 0, 0, 0xFF00FF00u};
    // Swapping the slots of the second and third corner reverses the winding while the covered
    // area stays the same.
    v[clockwise ? 1 : 2] = {kSize, 0, 0, 0xFF00FF00u};
    v[clockwise ? 2 : 1] = {0, kSize, 0, 0xFF00FF00u};
    GR_D3D_Flush();
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(kSize, kSize);
    // Pixel (4, 4) lies near the top-left corner, which both windings share, so it is inside the
    // triangle either way. An empty read-back counts as not drawn.
    return !pixels.empty() && PixelNear(pixels[4 * kSize + 4], 0xFF00FF00u, 1);
}

TEST_F(StatePixels, CullModesOneAndTwoRemoveOppositeWindings)
{
    EXPECT_TRUE(TriangleDrawn(0, true));
    EXPECT_TRUE(TriangleDrawn(0, false));
    // The first two inequalities show that modes 1 and 2 each keep exactly one winding, and the
    // third that they keep different ones. Which one is front is left to the next test.
    EXPECT_NE(TriangleDrawn(1, true), TriangleDrawn(1, false));
    EXPECT_NE(TriangleDrawn(2, true), TriangleDrawn(2, false));
    EXPECT_NE(TriangleDrawn(1, true), TriangleDrawn(2, true));
    EXPECT_TRUE(TriangleDrawn(3, true) && TriangleDrawn(3, false));
}

TEST_F(StatePixels, FrontFacesAreClockwiseOnScreen)
{
    EXPECT_TRUE(TriangleDrawn(2, true));   // back faces culled
    EXPECT_FALSE(TriangleDrawn(2, false));
    EXPECT_FALSE(TriangleDrawn(1, true));  // front faces culled
    EXPECT_TRUE(TriangleDrawn(1, false));
}

TEST_F(StatePixels, TheDepthTestHidesWhatLiesBehind)
{
    OwnTarget target(kSize, kSize, true);
    const struct {
        uint32_t test, write, comparison;
        uint32_t expectedLeft, expectedRight;
    } cases[] = {
        {1, 1, 2, 0xFFFF0000u, 0xFF0000FFu},  // less: the far green is hidden, the near blue shows
        {1, 0, 2, 0xFFFF0000u, 0xFF00FF00u},  // no writes: the red left no depth behind
        {0, 1, 2, 0xFFFF0000u, 0xFF00FF00u},  // no test: drawing order alone
        {1, 1, 8, 0xFFFF0000u, 0xFF00FF00u},  // always: drawing order again
    };
    for (const auto& c : cases) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        RenderStateManager::SetRenderState(RS_ZTESTENABLE, c.test);
        RenderStateManager::SetRenderState(RS_ZWRITEENABLE, c.write);
        RenderStateManager::SetRenderState(RS_ZFUNC, c.comparison);
        // Larger z lies further away. With less and writes on, red stores its depth, green at 100
        // fails against it and blue at -100 passes.
        Rect(0, 0, kSize, kSize, 0xFF0000FFu, 0.0f);                  // red in the middle distance
        Rect(0, 0, kSize, kSize, 0xFF00FF00u, 100.0f);                // green behind it
        Rect(0, 0, kSize / 2, kSize, 0xFFFF0000u, -100.0f);           // blue in front, on the left
        GR_D3D_Flush();
        const std::vector<uint32_t> pixels = target.Pixels();
        ASSERT_FALSE(pixels.empty());
        EXPECT_TRUE(PixelNear(target.Pixel(pixels, 4, 4), c.expectedLeft, 1)) << c.test << c.write << c.comparison;
        EXPECT_TRUE(PixelNear(target.Pixel(pixels, 28, 4), c.expectedRight, 1)) << c.test << c.write << c.comparison;
    }
}

TEST_F(StatePixels, TheStencilTestLimitsDrawingToTheMarkedArea)
{
    OwnTarget target(kSize, kSize, true);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    RenderStateManager::SetRenderState(RS_STENCILENABLE, 1);
    // Mark the left half with 1 without drawing colour.
    RenderStateManager::SetRenderState(RS_STENCILFUNC, 8);
    // Operation 3 replaces the stored value with the reference, and comparison 8 passes
    // everywhere, so the rectangle leaves 1 in the left half.
    RenderStateManager::SetRenderState(RS_STENCILPASS, 3);
    RenderStateManager::SetRenderState(RS_STENCILREF, 1);
    // Mask 0 stops colour only; the stencil is still written.
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 0);
    Rect(0, 0, kSize / 2, kSize, 0xFFFFFFFFu);
    // Green where the mark equals 1, blue where it does not.
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 15);
    // Operation 1 keeps the stored value, so the green draw cannot disturb the marks that the blue
    // one is tested against.
    RenderStateManager::SetRenderState(RS_STENCILPASS, 1);
    RenderStateManager::SetRenderState(RS_STENCILFUNC, 3);
    Rect(0, 0, kSize, kSize, 0xFF00FF00u);
    RenderStateManager::SetRenderState(RS_STENCILFUNC, 6);
    // Only the upper half is covered, so blue can appear just at the top right.
    Rect(0, 0, kSize, kSize / 2, 0xFFFF0000u);
    GR_D3D_Flush();
    // Switched off only after the flush, when the queued rectangles have been drawn with the test
    // on.
    RenderStateManager::SetRenderState(RS_STENCILENABLE, 0);
    const std::vector<uint32_t> pixels = target.Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 4, 4), 0xFF00FF00u, 1));
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 4, 28), 0xFF00FF00u, 1));
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 28, 4), 0xFFFF0000u, 1));
    // The bottom right stays black: it is unmarked, so green is refused, and the blue rectangle
    // does not reach it.
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 28, 28), 0xFF000000u, 1));
}

}  // namespace
