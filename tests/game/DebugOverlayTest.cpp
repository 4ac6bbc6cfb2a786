// The debug overlay on the offscreen back end: its font glyphs read back against the font
// picture, the timing strip's ticks, the fps line, the panel, the bar limit, tabs, and the tap
// sequences and buttons that switch its parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/DebugOverlay.h"
#include "platform/EmbeddedImage.h"
#include "render/DeviceHooks.h"
#include "render/RenderBackend.h"
#include "support/OffscreenDevice.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 120;
constexpr uint32_t kClear = 0xFF804020u;  // 0xAABBGGRR: a blue that neither white nor black is

class DebugOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        DebugOverlay_Switches = 0;
        DebugOverlay_InstallHooks();
        device = std::make_unique<OffscreenDevice>(kWidth, kHeight);
    }
    void TearDown() override
    {
        device.reset();
        g_DeviceGameHooks = DeviceGameHooks{};
        DebugOverlay_Switches = 0;
    }
    // One scene with the switches given; what it left on the render surface.
    std::vector<uint32_t> Scene(uint32_t switches, void (*draw)() = nullptr)
    {
        DebugOverlay_Switches = switches;
        EXPECT_TRUE(GR_D3D_BeginScene());
        GR_D3D_Clear(kClear, 1.0f, 0, 7);
        if (draw != nullptr) {
            DebugOverlay_Begin();
            draw();
            DebugOverlay_End();
        }
        GR_D3D_EndScene();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kWidth + x]; }
    static int Count(const std::vector<uint32_t>& p, int x0, int y0, int x1, int y1, uint32_t colour)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += PixelNear(At(p, x, y), colour, 8) ? 1 : 0;
        return n;
    }
    std::unique_ptr<OffscreenDevice> device;
};

}  // namespace

TEST_F(DebugOverlayTest, TextIsDrawnWithTheOverlaysOwnFont)
{
    ASSERT_TRUE(device->Ok());
    // "A", white, at (20, 40): its cell of the font picture, blended over the clear colour.
    const std::vector<uint32_t> p = Scene(0, [] { DebugOverlay_DrawText(20.0f, 40.0f, 1.0f, 1.0f, 0xFFFFFFFFu, "A", 1); });
    uint8_t glyph[4];
    ASSERT_TRUE(EmbeddedImage_DebugFontGlyph('A', glyph));
    uint32_t size = 0;
    const uint8_t* picture = EmbeddedImage_GetEntry(15, &size);
    ASSERT_NE(picture, nullptr);
    uint32_t pictureWidth = 0;
    std::memcpy(&pictureWidth, picture + 4, 4);
    const uint8_t* pixels = picture + 16;
    int lit = 0;
    for (int y = 0; y < glyph[3]; ++y) {
        for (int x = 0; x < glyph[2]; ++x) {
            const uint8_t alpha = pixels[4 * ((glyph[1] + y) * pictureWidth + glyph[0] + x) + 3];
            auto mix = [alpha](uint32_t under) { return static_cast<uint32_t>((255 * alpha + under * (255 - alpha) + 127) / 255); };
            const uint32_t expected =
                0xFF000000u | mix(kClear >> 16 & 0xFF) << 16 | mix(kClear >> 8 & 0xFF) << 8 | mix(kClear & 0xFF);
            EXPECT_TRUE(PixelNear(At(p, 20 + x, 40 + y), expected, 3)) << x << "," << y;
            lit += alpha > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 10) << "the glyph has ink";
    EXPECT_TRUE(PixelNear(At(p, 20 + glyph[2] + 2, 45), kClear)) << "nothing past the glyph";
}

TEST_F(DebugOverlayTest, TheTimingStripAndTheFpsLineShowWithSwitch2)
{
    ASSERT_TRUE(device->Ok());
    const std::vector<uint32_t> off = Scene(0);
    EXPECT_EQ(Count(off, 0, 0, kWidth, kHeight, kClear), kWidth * kHeight) << "nothing without a switch";
    const std::vector<uint32_t> p = Scene(kOverlayTimings);
    // White ticks down to y 20, one for each 60 Hz frame of the strip (the fps line covers
    // their tops); a line on a pixel edge lands in the pixel to its left.
    for (int x : {kWidth / 4, kWidth / 2, 3 * (kWidth / 4)}) {
        for (int y = 16; y < 20; ++y) EXPECT_EQ(Count(p, x - 1, y, x + 1, y + 1, 0xFFFFFFFFu), 1) << x << "," << y;
        EXPECT_EQ(Count(p, x - 1, 21, x + 1, 24, kClear), 6) << "below the strip";
    }
    EXPECT_EQ(Count(p, kWidth / 4 + 10, 16, kWidth / 2 - 10, 20, kClear), (kWidth / 4 - 20) * 4) << "nothing between the ticks";
    // The fps line at (0, 0): white text in a black outline.
    EXPECT_GT(Count(p, 0, 0, 60, 8, 0xFFFFFFFFu), 5);
    EXPECT_GT(Count(p, 0, 0, 60, 8, 0xFF000000u), 5);
    // The panel is not shown.
    EXPECT_TRUE(PixelNear(At(p, kWidth / 2, 95), kClear));
    EXPECT_EQ(DebugOverlay_Bars()[0].label, std::string("Total"));
}

TEST_F(DebugOverlayTest, ThePanelShowsWithSwitch1)
{
    ASSERT_TRUE(device->Ok());
    const std::vector<uint32_t> p = Scene(kOverlayPanel);
    // A quarter of the clear colour shows through the panel's 0xC0 black.
    auto quarter = [](uint32_t c, int shift) { return static_cast<uint32_t>(((c >> shift & 0xFF) * 63 + 127) / 255) << shift; };
    const uint32_t dimmed = 0xFF000000u | quarter(kClear, 16) | quarter(kClear, 8) | quarter(kClear, 0);
    EXPECT_TRUE(PixelNear(At(p, 5, 95) | 0xFF000000u, dimmed, 3));
    EXPECT_TRUE(PixelNear(At(p, 5, 105), kClear)) << "the panel is 100 pixels high";
    // The banner centred at y 40 and "CLOSE" at (width - 80, 80).
    EXPECT_GT(Count(p, 0, 40, kWidth, 55, 0xFFFFFFFFu), 20);
    EXPECT_EQ(Count(p, 0, 40, 20, 55, 0xFFFFFFFFu), 0) << "centred, not at the left edge";
    EXPECT_GT(Count(p, kWidth - 80, 80, kWidth - 16, 95, 0xFFFFFFFFu), 10);
    EXPECT_EQ(Count(p, 0, 0, kWidth, 8, 0xFFFFFFFFu), 0) << "no fps line";
    // With the menu open its two switches are listed at the top left.
    const std::vector<uint32_t> menu = Scene(kOverlayPanel | kOverlayMenu);
    EXPECT_GT(Count(menu, 10, 10, 100, 25, 0xFFFFFFFFu), 10);
    EXPECT_GT(Count(menu, 10, 30, 100, 45, 0xFFFFFFFFu), 10);
}

TEST_F(DebugOverlayTest, BarsPastTheLimitAreDroppedAndTheFrameStillDraws)
{
    ASSERT_TRUE(device->Ok());
    ASSERT_TRUE(GR_D3D_BeginScene());
    for (int i = 0; i < kOverlayMaxBars + 100; ++i) {
        DebugOverlay_BeginTiming(0xFF00FF00u, "bar");
        DebugOverlay_EndTiming();
    }
    EXPECT_EQ(DebugOverlay_BarCount(), kOverlayMaxBars);
    const int64_t frames = DebugOverlay_FrameCount();
    DebugOverlay_Switches = kOverlayTimings;
    GR_D3D_EndScene();
    EXPECT_EQ(DebugOverlay_FrameCount(), frames + 1);
    EXPECT_GT(DebugOverlay_FpsReal(), 0.0f);
    // Closing more bars than were opened does nothing.
    DebugOverlay_EndTiming();
    // A bar opened outside a scene begins the frame's timing with "Total" first.
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    EXPECT_EQ(DebugOverlay_BarCount(), 2);
    EXPECT_EQ(DebugOverlay_Bars()[1].label, std::string("Update"));
    EXPECT_EQ(DebugOverlay_Bars()[1].colour, 0xFF0000FFu);
}

TEST_F(DebugOverlayTest, ATabMovesToTheNextMultipleOf64)
{
    ASSERT_TRUE(device->Ok());
    static float advance = 0.0f, stays = 0.0f;
    const std::vector<uint32_t> p = Scene(0, [] {
        advance = DebugOverlay_DrawText(70.0f, 60.0f, 1.0f, 1.0f, 0xFFFFFFFFu, "\tA", 2);
        stays = DebugOverlay_DrawText(192.0f, 90.0f, 1.0f, 1.0f, 0xFFFFFFFFu, "\tA", 2);
    });
    uint8_t glyph[4];
    EmbeddedImage_DebugFontGlyph('A', glyph);
    EXPECT_EQ(advance, 128.0f - 70.0f + glyph[2]);
    EXPECT_EQ(stays, static_cast<float>(glyph[2])) << "x on a multiple of 64 stays";
    EXPECT_EQ(Count(p, 70, 60, 128, 75, 0xFFFFFFFFu), 0);
    EXPECT_GT(Count(p, 128, 60, 128 + glyph[2], 75, 0xFFFFFFFFu), 5);
    EXPECT_EQ(DebugOverlay_TextWidth("\tA", 2), 64.0f + glyph[2]);
    EXPECT_EQ(DebugOverlay_TextWidth("AAAA", 2), 2.0f * glyph[2]) << "at most the characters asked for";
}

TEST_F(DebugOverlayTest, TapSequencesAndButtonsSwitchThePanelAndMenu)
{
    const int w = 500, h = 400;
    auto cell = [&](int column, int row) {
        DebugOverlay_Press(column * w / 10 + 5, row * h / 10 + 5, w, h);
    };
    // The seven taps of the panel's sequence: the corners, round and round.
    const int panel[7][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {9, 0}, {9, 9}};
    for (int i = 0; i < 6; ++i) cell(panel[i][0], panel[i][1]);
    EXPECT_EQ(DebugOverlay_Switches, 0u);
    cell(5, 5);  // a miss starts the sequence again
    cell(panel[6][0], panel[6][1]);
    EXPECT_EQ(DebugOverlay_Switches, 0u);
    for (const auto& c : panel) cell(c[0], c[1]);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayPanel);
    // A press outside the window is a miss too; then the menu's eight taps round the centre.
    DebugOverlay_Press(-5, 10, w, h);
    const int menu[8][2] = {{4, 4}, {5, 4}, {5, 5}, {4, 5}, {4, 4}, {5, 4}, {5, 5}, {4, 5}};
    for (const auto& c : menu) cell(c[0], c[1]);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayPanel | kOverlayMenu);
    // The menu's entries toggle the timings and the audio view.
    DebugOverlay_Press(20, 15, w, h);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayPanel | kOverlayMenu | kOverlayTimings);
    DebugOverlay_Press(20, 35, w, h);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayPanel | kOverlayMenu | kOverlayTimings | kOverlayAudio);
    DebugOverlay_Press(20, 15, w, h);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayPanel | kOverlayMenu | kOverlayAudio);
    // "CLOSE" closes the panel and the menu and leaves the other switches.
    DebugOverlay_Press(w - 50, 85, w, h);
    EXPECT_EQ(DebugOverlay_Switches, kOverlayAudio);
}
