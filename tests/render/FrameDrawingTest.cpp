// Drawing through the batcher into the render surface and reading the frame back.
#include <gtest/gtest.h>

#include "support/OffscreenDevice.h"
#include "support/QuadDrawing.h"

TEST(FrameDrawing, ClearAndQuadsLandOnTheRightPixels)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF402010u, 1.0f, 0, 7);
    ColourQuad(0, 0, 16, 8, 0xFF0000FFu);    // opaque red at the top left
    ColourQuad(32, 24, 64, 48, 0xFF00FF00u); // opaque green at the bottom right
    ColourQuad(32, 0, 48, 16, 0x800000FFu);  // half-transparent red over the clear colour
    GR_D3D_Flush();
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(64, 48);
    End_Frame(true);
    ASSERT_EQ(pixels.size(), 64u * 48u);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; };
    EXPECT_TRUE(PixelNear(at(1, 1), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(at(15, 7), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(at(16, 8), 0xFF402010u));
    EXPECT_TRUE(PixelNear(at(40, 30), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(at(63, 47), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(at(20, 40), 0xFF402010u));
    // Source alpha 0.5 over the clear colour: each channel halfway, alpha 0x80 * 0.5 + 0xFF * 0.5.
    EXPECT_TRUE(PixelNear(at(40, 8), 0xBF201088u, 3));
}

TEST(FrameDrawing, ATexturedQuadSamplesItsTexelsTheRightWayUp)
{
    OffscreenDevice device(32, 32);
    ASSERT_TRUE(device.Ok());
    // 2 x 2 texels: red, green on the top row; blue, white below.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    ASSERT_TRUE(Start_Frame());
    Graphics_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    TexturedQuad(texture, 0, 0, 32, 32);
    GR_D3D_Flush();
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(32, 32);
    End_Frame(true);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    EXPECT_TRUE(PixelNear(pixels[4 * 32 + 4], 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(pixels[4 * 32 + 28], 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(pixels[28 * 32 + 4], 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(pixels[28 * 32 + 28], 0xFFFFFFFFu));
    GR_D3D_FreeTexture(texture);
}
