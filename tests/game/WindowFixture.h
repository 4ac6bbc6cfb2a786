// A fixture for tests of the game window on SDL's offscreen driver: a screen of a size the
// test chooses, and every value the window touches put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "input/Input.h"
#include "render/WindowState.h"
#include "value/RoomServices.h"
#include "room/Rooms.h"
#include "support/DriverEnvironment.h"

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The message pump serves the thread that runs the game only.
        Win32_RecordMainThread();
        ResetAll();
        SetScreen(4000, 4000, 31);
    }
    void TearDown() override
    {
        Window_Destroy();
        ResetAll();
        Window_SetServices(nullptr);
    }
    // The screen the window is fitted to, and the height of a bordered window's frame.
    static void SetScreen(int width, int height, int frame)
    {
        s_width = width;
        s_height = height;
        s_frame = frame;
        const WindowServices services{[](int* w, int* h) {
                                          *w = s_width;
                                          *h = s_height;
                                          return true;
                                      },
                                      [] { return s_frame; }};
        Window_SetServices(&services);
    }
    static void Send(const SDL_Event& event) { Window_Proc(&event); }

private:
    static void ResetAll()
    {
        GameHeader_Reset();
        GameOptions_Reset();
        g_GameWindowState = GameWindowState{};
        g_FramePacing = FramePacing{};
        g_RunState.running = false;
        g_RunState.quitRequested = false;
        RoomServices_Reset();
        AppSurface_Reset();
        for (int slot = 0; slot < kDrawnViewSlots; ++slot) Window_ClearDrawnView(slot);
        IO_MouseMoveEvent(0, 0);
    }
    static inline int s_width = 0, s_height = 0, s_frame = 0;
};
