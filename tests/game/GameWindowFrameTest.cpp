// A game of the test-game builder brought up as start-up does (window, graphics, the main
// loop's first frame): the frame read back from the offscreen back end is the window colour
// of the game's options.
#include <SDL.h>

#include "game/GameDataTestSupport.h"
#include "game/GameGraphicsServices.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/RoomHooks.h"
#include "support/OffscreenDevice.h"

namespace {

class GameWindowFrameTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        const WindowServices bigScreen{[](int* w, int* h) {
                                           *w = *h = 4000;
                                           return true;
                                       },
                                       [] { return 31; }};
        Window_SetServices(&bigScreen);
        const MainLoopServices noWaits{nullptr, [](int64_t) {}};
        MainLoop_SetServices(&noWaits);
        Game_InstallGraphicsServices();
    }
    void TearDown() override
    {
        Graphics_Shutdown();
        GR_Texture_FreeAll();
        Window_Destroy();
        Window_SetServices(nullptr);
        MainLoop_SetServices(nullptr);
        GraphicsServices_Reset();
        RoomHooks_Reset();
        g_GameWindowState = GameWindowState{};
        g_FramePacing = FramePacing{};
        g_RunState.running = false;
        GameDataTest::TearDown();
    }
};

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
