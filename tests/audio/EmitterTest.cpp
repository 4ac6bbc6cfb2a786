// Emitters, plays at a point, the listener and the falloff models: the mixed output of a constant
// signal played on an emitter straight ahead of the listener is checked against the gain each
// falloff model gives at that distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AudioTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/WaveFixtures.h"

namespace {

// Full-scale halves: every sample 0.5.
const std::vector<int16_t> kConstant(48000, 16384);
// Straight ahead, a source reaches both speakers of a stereo output at 1/sqrt(2).
const float kAhead = 0.70710677f;

// The falloff table: the model's attenuation at distance d (reference r, maximum m, factor f).
float Falloff(int model, float d, float r, float m, float f)
{
    const auto clamp = [&](float v) { return v < r ? r : v > m ? m : v; };
    switch (model) {
    case 0: return 1.0f;
    case 1: return r / (r + f * (d - r));
    case 2: return r / (r + f * (clamp(d) - r));
    case 3: return 1.0f - f * ((d > m ? m : d) - r) / (m - r);
    case 4: return 1.0f - f * (clamp(d) - r) / (m - r);
    case 5: return std::pow(d / r, -f);
    case 6: return std::pow(clamp(d) / r, -f);
    default: return 1.0f;
    }
}

class Emitters : public AudioScriptTest {
protected:
    void StartConstant(float volume = 1.0f, float pitch = 1.0f)
    {
        GameDataBuilder game;
        game.Header({});
        game.Sounds({{.name = "hum", .fileName = "hum.wav", .volume = volume}});
        game.AudioData({wave::Pcm16(1, 48000, kConstant)});
        ASSERT_TRUE(StartGame(game));
        if (pitch != 1.0f) Audio_GetSound(0)->pitch = pitch;
    }
    // The left and right samples of the last frame of a mixed block (past any gain ramp).
    std::pair<float, float> Level(uint32_t frames = 480)
    {
        const std::vector<float> out = Mix(frames);
        return {out[2 * (frames - 1)], out[2 * (frames - 1) + 1]};
    }
    int32_t Emitter() { return static_cast<int32_t>(Real("audio_emitter_create", {})); }
};

}  // namespace

TEST_F(Emitters, EachFalloffModelGivesItsGainAtTheEmittersDistance)
{
    struct Case {
        int model;
        float distance;
    };
    const float r = 100, m = 1000, f = 1;
    std::vector<Case> cases;
    for (int model = 0; model <= 6; ++model)
        for (float d : {50.0f, 300.0f, 2000.0f}) cases.push_back({model, d});
    StartConstant(0.8f);
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " at " + std::to_string(c.distance));
        Call("audio_falloff_set_model", {double(c.model)});
        const int32_t e = Emitter();
        Call("audio_emitter_falloff", {double(e), r, m, f});
        Call("audio_emitter_position", {double(e), 0, 0, c.distance});
        const int32_t id = static_cast<int32_t>(Real("audio_play_sound_on", {double(e), 0, 0, 1}));
        ASSERT_GT(id, kAudioInstanceBase);
        // The source's gain is held at its maximum of 1 (inverse and exponent closer than r).
        const float volume = std::min(0.8f * Falloff(c.model, c.distance, r, m, f), 1.0f);
        const float expected = 0.5f * kAhead * volume;
        const auto [left, right] = Level();
        EXPECT_NEAR(left, expected, 1e-5f);
        EXPECT_NEAR(right, expected, 1e-5f);
        Call("audio_stop_sound", {double(id)});
        Call("audio_emitter_free", {double(e)});
        Tick();
        Tick();
        Tick();
    }
}

TEST_F(Emitters, TheEmitterAndTheListenerMoveTheMixFromTheNextTick)
{
    StartConstant();
    Call("audio_falloff_set_model", {2});  // inverse clamped
    const int32_t e = Emitter();
    Call("audio_emitter_falloff", {double(e), 100, 10000, 1});
    Call("audio_emitter_position", {double(e), 0, 0, 200});
    const int32_t id = static_cast<int32_t>(Real("audio_play_sound_on", {double(e), 0, 1, 1}));
    EXPECT_NEAR(Level().first, 0.5f * kAhead * 0.5f, 1e-5f);  // 100 / 200
    // Moved away: nothing changes before the tick sends the position.
    Call("audio_emitter_position", {double(e), 0, 0, 400});
    EXPECT_NEAR(Level().first, 0.5f * kAhead * 0.5f, 1e-5f);
    Tick();
    Level();  // the gain ramps across this block
    EXPECT_NEAR(Level().first, 0.5f * kAhead * 0.25f, 1e-5f);
    // The listener walks up to 300 short of it.
    Call("audio_listener_position", {0, 0, 100});
    Tick();
    Level();
    EXPECT_NEAR(Level().first, 0.5f * kAhead * (100.0f / 300.0f), 1e-5f);
    // Emitter gain 0.5 halves the voice from the next tick; a negative gain changes nothing.
    Call("audio_emitter_gain", {double(e), 0.5});
    Call("audio_emitter_gain", {double(e), -1});
    EXPECT_EQ(Real("audio_emitter_get_gain", {double(e)}), 0.5);
    Tick();
    Level();
    EXPECT_NEAR(Level().first, 0.5f * kAhead * (100.0f / 300.0f) * 0.5f, 1e-5f);
    // The master gain acts at once on the library's listener.
    Call("audio_master_gain", {0.5});
    EXPECT_EQ(Real("audio_get_master_gain", {0}), 0.5);
    Level();
    EXPECT_NEAR(Level().first, 0.5f * kAhead * (100.0f / 300.0f) * 0.25f, 1e-5f);
    EXPECT_TRUE(Audio_IsPlaying(id));
}

TEST_F(Emitters, APlayAtAPointUsesItsOwnFalloffAndTheListenerMaskGatesTheMix)
{
    StartConstant();
    Call("audio_falloff_set_model", {3});  // linear
    const int32_t id = static_cast<int32_t>(Real("audio_play_sound_at", {0, 0, 0, 550, 100, 1000, 1, 0, 1}));
    ASSERT_GT(id, kAudioInstanceBase);
    const ALsource* s = SourceOf(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->distanceModel, AL_LINEAR_DISTANCE);
    EXPECT_EQ(s->relative, 0);
    EXPECT_NEAR(Level().first, 0.5f * kAhead * 0.5f, 1e-5f);  // halfway from 100 to 1000
    // A voice whose mask misses the device's listener is not mixed.
    EXPECT_EQ(Real("audio_sound_get_listener_mask", {double(id)}), 1);
    Call("audio_sound_set_listener_mask", {double(id), 2});
    EXPECT_EQ(Real("audio_sound_get_listener_mask", {double(id)}), 2);
    EXPECT_EQ(Level().first, 0.0f);
    Call("audio_sound_set_listener_mask", {double(id), 3});
    EXPECT_NE(Level().first, 0.0f);
}

TEST_F(Emitters, PitchMultipliesAndVoicesLeaveTheirEmitterWhenTheyEnd)
{
    StartConstant(1.0f, 1.5f);
    const int32_t e = Emitter();
    const int32_t id = static_cast<int32_t>(Real("audio_play_sound_on", {double(e), 0, 0, 1}));
    EXPECT_FLOAT_EQ(SourceOf(id)->pitch, 1.5f);
    Call("audio_emitter_pitch", {double(e), 2});
    EXPECT_FLOAT_EQ(SourceOf(id)->pitch, 3.0f);
    Call("audio_emitter_pitch", {double(e), -2});
    EXPECT_EQ(Real("audio_emitter_get_pitch", {double(e)}), 2.0);
    // Falloff reaches a playing voice at once.
    Call("audio_emitter_falloff", {double(e), 7, 70, 0.5});
    EXPECT_EQ(SourceOf(id)->referenceDistance, 7.0f);
    EXPECT_EQ(SourceOf(id)->maxDistance, 70.0f);
    EXPECT_EQ(SourceOf(id)->rolloffFactor, 0.5f);
    CSoundInstance* v = Audio_FindVoice(id);
    ASSERT_EQ(v->emitter, g_Audio.emitters[e]);
    // 1 s of sound at pitch 3 ends within a third of a second of mixing.
    for (int i = 0; i < 40; ++i) Mix(480);
    Tick();
    EXPECT_EQ(v->emitter, nullptr);
    EXPECT_FALSE(v->active);
    EXPECT_EQ(g_Audio.emitters[e]->voices[0], nullptr);
}

TEST_F(Emitters, TheEmitterTableAndItsEdges)
{
    StartConstant();
    // Create, free, create: the same id; the table grows by 8.
    const int32_t a = Emitter();
    Call("audio_emitter_free", {double(a)});
    EXPECT_EQ(Real("audio_emitter_exists", {double(a)}), 0.0);
    EXPECT_EQ(Emitter(), a);
    for (int i = 0; i < 8; ++i) Emitter();
    EXPECT_EQ(Audio_EmitterCount(), 9);
    EXPECT_EQ(g_Audio.emitterCount, 16);
    // A freed emitter's setters and getters act on nothing.
    const int32_t b = Emitter();
    Call("audio_emitter_position", {double(b), 1, 2, 3});
    EXPECT_EQ(Real("audio_emitter_get_y", {double(b)}), 2.0);
    Call("audio_emitter_free", {double(b)});

    DebugConsoleCapture debug;
    EXPECT_EQ(Real("audio_play_sound_on", {-1, 0, 0, 1}), -1.0);
    EXPECT_EQ(debug.Text(), "");
    EXPECT_EQ(Real("audio_play_sound_on", {double(b), 0, 0, 1}), -1.0);
    EXPECT_NE(debug.Text().find("Audio_PlaySound Attempting to play sound on inactive emitter " + std::to_string(b) + "\n"),
              std::string::npos);
    EXPECT_EQ(Real("audio_play_sound_on", {double(a), 77, 0, 1}), 0.0);
    EXPECT_NE(debug.Text().find("Error: no sound exists for soundid 77\n"), std::string::npos);

    // An unknown falloff model is kept; a positional play then logs and the source gets -1.
    Call("audio_falloff_set_model", {9});
    EXPECT_NE(debug.Text().find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    const int32_t id = static_cast<int32_t>(Real("audio_play_sound_on", {double(a), 0, 0, 1}));
    EXPECT_NE(debug.Text().find("Audio falloff is an unknown model\n"), std::string::npos);
    EXPECT_EQ(SourceOf(id)->distanceModel, -1);
}
