// Every audio test runs under SDL's dummy audio driver: nothing is played, and the library's
// fallback to its silent device is what a machine without sound hardware gets.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class AudioEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }
};

const ::testing::Environment* const g_audio = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

}  // namespace
