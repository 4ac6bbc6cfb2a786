// A game of the test-game builder brought up as start-up does (window, graphics, the main
// loop's first frame): the frame read back from the offscreen back end is the window colour
// of the game's options.
#include "game/DrawnGameFixture.h"
#include "support/OffscreenDevice.h"

namespace {

class GameWindowFrameTest : public DrawnGameTest {};

}  // namespace

TEST_F(GameWindowFrameTest, TheFirstFrameIsClearedToTheWindowColourOfTheOptions)
{
    GameDataBuilder game;
    game.Header({.windowWidth = 96, .windowHeight = 64, .caption = "Frame", .roomOrder = {0}});
    game.Options({.windowColour = 0x3366CC});  // blue 0x33, green 0x66, red 0xCC
    // A room that does not clear to a colour of its own, with views that clear to the window
    // colour round them.
    game.Rooms({RoomSpec{.name = "rm_frame", .showColour = false, .flags = 3}});
    ASSERT_TRUE(Load(game));
    Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
    ASSERT_TRUE(Window_Exists());
    ASSERT_TRUE(Game_InitGraphics());
    Run_Start();
    MainLoop_Frame();
    EXPECT_TRUE(g_RunState.running);
    EXPECT_EQ(MainLoop_GetTiming().framesShown, 1);
    EXPECT_NE(SDL_GetWindowFlags(Window_GetHandle()) & SDL_WINDOW_SHOWN, 0u) << "the first frame shows the window";
    const std::vector<uint32_t> pixels = OffscreenDevice::ReadSurface(96, 64);
    ASSERT_EQ(pixels.size(), 96u * 64u);
    for (size_t at : {size_t{0}, pixels.size() / 2 + 17, pixels.size() - 1}) EXPECT_TRUE(PixelNear(pixels[at], 0xFF3366CCu)) << at;
}
