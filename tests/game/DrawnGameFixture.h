// A fixture for builder games brought up as start-up brings them up (window, graphics, the main
// loop's frames without waits) on SDL's offscreen driver, and every table and setting they touch
// put back afterwards.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "game/GameDataTestSupport.h"
#include "game/GameGraphicsServices.h"
#include "game/GameRun.h"
#include "game/GraphicsStartup.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sequence/Sequences.h"
#include "sprite/Sprites.h"

class DrawnGameTest : public GameDataTest {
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
        g_RunState = RunState{};
    }
    void TearDown() override
    {
        if (Run_Room != nullptr) Run_GameEnd();
        RenderStateManager::Pop();
        Room_FreeAll();
        Sprite_FreeAll();
        Background_FreeAll();
        Sequence_Shutdown();
        Graphics_Shutdown();
        GR_Texture_FreeAll();
        Window_Destroy();
        Window_SetServices(nullptr);
        MainLoop_SetServices(nullptr);
        GraphicsServices_Reset();
        RoomHooks_Reset();
        AppSurface_Reset();
        g_GameWindowState = GameWindowState{};
        g_FramePacing = FramePacing{};
        g_RunState = RunState{};
        GameDataTest::TearDown();
    }

    // As start-up does it: the header, the window and graphics, the chunk walk, then the game
    // start (the preparation leaves a level of render states for it to take back).
    void StartGame(GameDataBuilder& game)
    {
        image = game.Build();
        Game_ReadHeaderChunks(image.data(), static_cast<int64_t>(image.size()));
        Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        ASSERT_TRUE(Window_Exists());
        ASSERT_TRUE(Game_InitGraphics());
        ASSERT_TRUE(Game_LoadChunks(image.data(), static_cast<int64_t>(image.size())));
        RenderStateManager::Push();
        Run_Start();
    }
};
