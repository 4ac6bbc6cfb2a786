// The GL driver stays loaded for the whole test run of every binary that draws on the offscreen
// device. Each offscreen device (and each game window) starts and stops SDL's video, which would
// otherwise unload the driver after every test: what the driver keeps for its own lifetime then
// shows up as leaks from a module that is gone, which the leak checker can neither name nor tell
// from ours.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

class DriverEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) SDL_GL_LoadLibrary(nullptr);
    }
    // Nothing is unloaded at the end either: the process ends with the driver in place.
};

// Registered once per test binary, whichever of its files include this.
inline const ::testing::Environment* const g_DriverEnvironment = ::testing::AddGlobalTestEnvironment(new DriverEnvironment);
