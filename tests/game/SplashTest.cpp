// The splash screen on the offscreen back end: when it shows, its frames and waits, and the
// letterboxed picture read back from the render surface.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/GameHeader.h"
#include "game/Splash.h"
#include "gfx/RenderState.h"
#include "platform/EmbeddedImage.h"
#include "platform/Platform.h"
#include "render/RenderBackend.h"
#include "support/GameFolderScope.h"
#include "support/OffscreenDevice.h"
#include "support/TempDir.h"

namespace {

// Runs Game_Splash against a small offscreen window and checks three things it leaves behind: the
// growth of the frame counter, the waits it asked for and the pixels on the render surface. The
// fixture swaps the real sleep for a recorder, so the waits land in g_sleeps and take no time. The
// recorder captures nothing, which is why the list sits at namespace scope and is cleared in
// SetUp. Tests write splash.png or set the header flag before the call, and create the device in
// their own body so that it is gone before TearDown.
std::vector<int64_t> g_sleeps;

// A "RAW " picture of one colour (0xAABBGGRR).
std::string RawImage(uint32_t width, uint32_t height, uint32_t colour)
{
    // Layout: the four-byte tag, then width, height and a zero word, then the pixels, with words
    // written low byte first. A colour of 0xFF0000FF becomes the bytes FF 00 00 FF, opaque red in
    // RGBA order, and a 2 x 2 picture takes 4 + 12 + 16 = 32 bytes.
    std::string bytes = "RAW ";
    for (uint32_t word : {width, height, 0u})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(word >> (8 * i)));
    for (uint32_t i = 0; i < width * height; ++i)
        for (int c = 0; c < 4; ++c) bytes.push_back(static_cast<char>(colour >> (8 * c)));
    return bytes;
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "splash.png" is looked for among the game's files: here, the test's folder.
        m_folder.emplace(m_files.path());
        GameHeader_Reset();
        Platform_SetHeadless(false);
        g_sleeps.clear();
        Splash_SetSleep([](int64_t us) { g_sleeps.push_back(us); });
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        EmbeddedImage_SetTextureLoader([](const void* data, uint32_t size) -> void* {
            return GR_D3D_CreateTextureFromFileData(data, size, nullptr, false);
        });
    }
    void TearDown() override
    {
        // The hooks and the folder scope reach beyond the fixture, so they are undone here;
        // otherwise a later test would record its sleeps or look up files through this one.
        m_folder.reset();
        Splash_SetSleep(nullptr);
        EmbeddedImage_SetTextureLoader(nullptr);
        Platform_SetHeadless(false);
        GameHeader_Reset();
    }
    void WriteSplash(const std::string& bytes) { TempDir::Write(m_files.file("splash.png"), bytes); }
    static bool Shown(const OffscreenDevice& device) { return (SDL_GetWindowFlags(device.Window()) & SDL_WINDOW_SHOWN) != 0; }

    TempDir m_files;
    std::optional<GameFolderScope> m_folder;
};

}  // namespace

TEST_F(SplashTest, NothingIsShownWithoutSplashPngOrTheBuiltInFlag)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    // The flag word is not zero, yet no image is expected: the splash depends on its own bit.
    g_GameHeader.infoFlags = 0x2;
    EXPECT_FALSE(Splash_HasImage());
    const int before = Splash_FrameCount();
    Game_Splash();
    EXPECT_EQ(Splash_FrameCount(), before);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_FALSE(Shown(device)) << "no frame was presented";
}

TEST_F(SplashTest, HeadlessRunsNeverShowOne)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    // Both sources of a picture are present, so headless mode alone accounts for the missing
    // frames.
    WriteSplash(RawImage(2, 2, 0xFF0000FFu));
    g_GameHeader.infoFlags = kInfoSplashImage;
    EXPECT_TRUE(Splash_HasImage());
    Platform_SetHeadless(true);
    const int before = Splash_FrameCount();
    Game_Splash();
    EXPECT_EQ(Splash_FrameCount(), before);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(SplashTest, TheBuiltInSplashWaitsFourTimesAtTheFirstStartAndFiveTimesLater)
{
    OffscreenDevice device(64, 48);
    ASSERT_TRUE(device.Ok());
    g_GameHeader.infoFlags = kInfoSplashImage;
    ASSERT_TRUE(Splash_HasImage());
    // Switched off beforehand so that the check after the splash can tell a restored setting from
    // one left on.
    Graphics_SetTextureInterpolation(false);
    // The first splash frame of the process does not wait.
    const bool first = Splash_FrameCount() == 0;
    // The counter runs on for the whole process, so a test compares differences; whether this is
    // the first splash depends on which tests ran earlier.
    const int before = Splash_FrameCount();
    Game_Splash();
    EXPECT_EQ(Splash_FrameCount(), before + 5);
    EXPECT_EQ(g_sleeps, std::vector<int64_t>(first ? 4 : 5, 500000));
    EXPECT_TRUE(Shown(device));
    EXPECT_FALSE(Graphics_GetTextureInterpolation()) << "the setting is put back";
    g_sleeps.clear();
    Game_Splash();
    EXPECT_EQ(g_sleeps, std::vector<int64_t>(5, 500000));
}

TEST_F(SplashTest, SplashPngIsLetterboxedIntoTheWindow)
{
    // A 4:3 red picture.
    WriteSplash(RawImage(4, 3, 0xFF0000FFu));
    // The sample points lie a little off the picture's edges, since filtering may blend there:
    // with the picture starting at x = 20, x = 21 must be red and x = 18 black.
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, int>> red, black;
    } cases[] = {
        // 16:9: e = 0.125, the picture spans x 20 to 140.
        {"bars at the sides", 160, 90, {{21, 45}, {80, 1}, {138, 88}}, {{2, 45}, {18, 10}, {142, 45}, {157, 80}}},
        // 9:16: f = 0.2890625, the picture spans y 46.25 to 113.75.
        {"bars above and below", 90, 160, {{45, 48}, {1, 80}, {88, 111}}, {{45, 2}, {45, 44}, {45, 116}, {80, 157}}},
        {"the picture's own aspect", 80, 60, {{0, 0}, {79, 59}, {40, 30}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OffscreenDevice device(c.width, c.height);
        ASSERT_TRUE(device.Ok());
        ASSERT_TRUE(Splash_HasImage());
        Game_Splash();
        const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(c.width, c.height);
        // The loops below index rows of c.width pixels, so a short read has to stop the test here.
        ASSERT_EQ(pixels.size(), static_cast<size_t>(c.width) * c.height);
        for (auto [x, y] : c.red) EXPECT_TRUE(PixelNear(pixels[static_cast<size_t>(y) * c.width + x], 0xFF0000FFu)) << x << "," << y;
        for (auto [x, y] : c.black) EXPECT_TRUE(PixelNear(pixels[static_cast<size_t>(y) * c.width + x], 0xFF000000u)) << x << "," << y;
    }
}
