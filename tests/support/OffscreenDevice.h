// A hidden game window with the real back end on it, for tests that draw and read pixels back.
// SDL's offscreen video driver and Mesa's software renderer stand in for a display and a GPU.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/Graphics.h"
#include "gfx/GraphicsInstaller.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "render/RenderInstaller.h"
#include "render/WindowState.h"
#include "support/DriverEnvironment.h"
#include "support/EventQueue.h"

class OffscreenDevice {
public:
    // Starts graphics on a new hidden window of the size; Ok() tells whether it worked.
    explicit OffscreenDevice(int width = 64, int height = 48, uint32_t flags = 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        m_video = true;
        GR_D3D_PrepareWindowAttributes();
        m_window = SDL_CreateWindow("test", 0, 0, width, height, GR_D3D_WindowCreationFlags() | SDL_WINDOW_HIDDEN);
        if (m_window == nullptr) return;
        g_GameWindowState = GameWindowState{};
        g_GameWindowState.clientWidth = width;
        g_GameWindowState.clientHeight = height;
        // What the program's start-up installs before graphics start: the graphics layer's
        // calls for the back end, the back end's for the platform layer.
        Render_InstallHooks();
        Graphics_InstallHooks();
        m_ok = GR_D3D_Init(m_window, width, height, flags);
        // Events an earlier test's window left in the queue are not this window's.
        EventQueue_Flush();
    }
    ~OffscreenDevice()
    {
        Graphics_Shutdown();
        GR_Texture_FreeAll();
        if (m_window != nullptr) SDL_DestroyWindow(m_window);
        if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_FramePacing = FramePacing{};
        g_GameWindowState = GameWindowState{};
    }
    OffscreenDevice(const OffscreenDevice&) = delete;
    OffscreenDevice& operator=(const OffscreenDevice&) = delete;

    bool Ok() const { return m_ok; }
    SDL_Window* Window() const { return m_window; }

    // The render surface's pixels (0xAABBGGRR, rows from the top).
    static std::vector<uint32_t> ReadSurface(int width, int height)
    {
        int w = width, h = height;
        uint32_t* block = GR_D3D_ReadScreenPixels(0, 0, &w, &h);
        std::vector<uint32_t> pixels;
        if (block != nullptr) {
            pixels.assign(block, block + static_cast<size_t>(width) * height);
            QV_FREE(block);
        }
        return pixels;
    }

private:
    SDL_Window* m_window = nullptr;
    bool m_video = false;
    bool m_ok = false;
};

// Per-channel comparison of two 0xAABBGGRR words within a tolerance.
inline ::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance = 2)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Every pixel of [x0, x1) x [y0, y1) of a frame read back at the width near the colour.
inline ::testing::AssertionResult AreaNear(const std::vector<uint32_t>& pixels, int width, int x0, int y0, int x1, int y1, uint32_t colour)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t at = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (!PixelNear(at, colour)) return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << std::hex << at;
        }
    return ::testing::AssertionSuccess();
}
