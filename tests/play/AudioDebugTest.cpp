// The audio debug views of the overlay, switched by the game on the silent audio device:
// audio_debug shows the audio library's view of its sources and audio_sync_group_debug the view
// of a sync group, each drawn into the frame with the overlay's own font, and switched off
// again by the same built-ins.
#include "play/PlayedGame.h"

#include "game/DebugOverlay.h"

namespace {

using namespace demo;

constexpr int kW = 320, kH = 160;
constexpr uint32_t kBack = 0x400000;

class AudioDebug : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "AudioDebug", .lastInstanceId = 100100, .windowWidth = kW,
                     .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        game.Objects({ObjectSpec{.name = "obj_nothing"}});
        game.Rooms({RoomSpec{.name = "rm_quiet", .width = kW, .height = kH, .speed = 60, .colour = kBack}});
        Start("AudioDebug");
    }
    // The white pixels of the views' first line, which starts at (10, 100).
    int WhiteInFirstLine()
    {
        Frames(1);
        ReadFrame();
        int white = 0;
        for (int y = 96; y < 116; ++y)
            for (int x = 0; x < kW; ++x) white += PixelNear(At(x, y), 0xFFFFFFFFu, 8) ? 1 : 0;
        return white;
    }
};

TEST_F(AudioDebug, TheAudioViewsShowWhileTheGameSwitchesThemOn)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(WhiteInFirstLine(), 0) << "no view at first";

    struct Case {
        const char* what;
        const char* function;
        double on, off;
        uint32_t switches;
    } cases[] = {
        {"the sources' view", "audio_debug", 1, 0, kOverlayAudio},
        {"the sync group's view", "audio_sync_group_debug", 0, -1, kOverlaySyncGroups},
    };
    ASSERT_EQ(RealOf(Builtin("audio_create_sync_group", {Real(0)})), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builtin(c.function, {Real(c.on)});
        EXPECT_EQ(DebugOverlay_Switches, c.switches);
        EXPECT_GT(WhiteInFirstLine(), 20) << "its first line is drawn";
        Builtin(c.function, {Real(c.off)});
        EXPECT_EQ(DebugOverlay_Switches, 0u);
        EXPECT_EQ(WhiteInFirstLine(), 0) << "and goes with the switch";
    }
    EXPECT_TRUE(NoErrors());
}

}  // namespace
