// The sound engine over a builder game: sounds load from "SOND" and "AUDO", scripts play them
// with audio_play_sound, and the mixed output, the voices, priorities, soft stops, ramps and the
// audio tick behave as the engine says.
#include <gtest/gtest.h>

#include <cmath>

#include "AudioTestSupport.h"
#include "audio/AudioGroup.h"
#include "support/ConsoleCapture.h"
#include "support/WaveFixtures.h"

namespace {

// Runs the sound engine over small games built in memory and judges it by mixed samples, voice
// records and debug text. A typical test loads a game, plays a sound to get an instance id, then
// advances two things by hand: Mix pulls frames out of the library, and Tick runs the audio tick
// that carries ramps, gains and pending stops to the sources. The same script call acts on the
// loaded sound when given its index and on one voice when given a played id. The voice table, test
// clock and hooks are globals that the tests reach into directly.
const std::vector<int16_t> kSine = wave::Sine(48000, 440, 0.5, 9600);

class Engine : public AudioScriptTest {
protected:
    // Hands the load result back instead of asserting it, because a fatal assertion in here would
    // only leave this helper and let the test run on without a sound.
    bool StartSine(float volume = 1.0f)
    {
        GameDataBuilder game;
        game.Header({});
        game.Sounds({{.name = "sine", .fileName = "sine.wav", .volume = volume}});
        game.AudioData({wave::Pcm16(1, 48000, kSine)});
        return StartGame(game);
    }
};

}  // namespace

TEST_F(Engine, ABuilderGamesSoundPlaysAndMixesAsTheSineAfterItsGain)
{
    ASSERT_TRUE(StartSine(0.5f));
    EXPECT_EQ(Audio_SoundNumber(), 1);
    EXPECT_STREQ(Audio_SoundName(0), "sine");
    EXPECT_EQ(Audio_FindSoundByName("sine"), 0);
    const CSound* sound = Audio_GetSound(0);
    ASSERT_NE(sound, nullptr);
    EXPECT_GT(sound->libraryBuffer, 0);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 9600 / 48000.0f);

    const int32_t first = Play(0);
    EXPECT_GT(first, kAudioInstanceBase);
    EXPECT_EQ(Real("audio_is_playing", {double(first)}), 1.0);
    EXPECT_EQ(Call("audio_get_name", {double(first)}), "string sine");
    // A relative source at the listener: both channels get the ambient share of the volume.
    const std::vector<float> out = Mix(960);
    for (uint32_t i = 0; i < 960; ++i) {
        // Asset volume times the sample times 1/sqrt(2): a sample of 16384 comes out as 0.5 * 0.5
        // * 0.7071, about 0.177, in both channels.
        const float expected = 0.5f * (kSine[i] / 32768.0f) / std::sqrt(2.0f);
        ASSERT_NEAR(out[2 * i], expected, 1e-6f) << i;
        ASSERT_NEAR(out[2 * i + 1], expected, 1e-6f) << i;
    }
    EXPECT_NEAR(Real("audio_sound_get_track_position", {double(first)}), 960 / 48000.0, 1e-6);
    // The sound ends; ids go on counting and are never handed out again.
    for (int block = 0; block < 10; ++block) Mix(960);
    // 960 frames and then ten blocks of 960 make 10560, past the 9600 the sound holds, so the
    // voice has run out without any stop call.
    EXPECT_EQ(Real("audio_is_playing", {double(first)}), 0.0);
    EXPECT_EQ(Play(0), first + 1);
}

TEST_F(Engine, PitchAndTheStartOffsetChangeWhatIsMixed)
{
    ASSERT_TRUE(StartSine());
    Call("audio_sound_set_track_position", {0, 0.01});  // the asset's next play starts 480 frames in
    EXPECT_NEAR(Real("audio_sound_get_track_position", {0}), 0.01, 1e-6);
    const int32_t played = Play(0);
    // Set before the first block is mixed, so the very first output frame already steps at the new
    // pitch.
    Call("audio_sound_pitch", {double(played), 2.0});
    EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), Audio_VoiceSource(Audio_FindVoice(played)))->pitch, 2.0f);
    const std::vector<float> out = Mix(100);
    // Each output frame advances two source frames from the offset, so frame 10 reads sample 500.
    // The step is whole, so the result is an exact sample and needs no blending of neighbours.
    for (uint32_t i = 0; i < 100; ++i) ASSERT_NEAR(out[2 * i], (kSine[480 + 2 * i] / 32768.0f) / std::sqrt(2.0f), 1e-6f) << i;
    // Pitches are held between 0.0039 and 256.
    Call("audio_sound_pitch", {double(played), 0});
    // The limit is compared as a float because the pitch is kept in one; the double 0.0039 is a
    // slightly different number.
    EXPECT_EQ(Real("audio_sound_get_pitch", {double(played)}), 0.0039f);
    Call("audio_sound_pitch", {double(played), 1000});
    EXPECT_EQ(Real("audio_sound_get_pitch", {double(played)}), 256.0);
}

TEST_F(Engine, AFullSetOfVoicesIsStolenOnlyByAHigherPriority)
{
    ASSERT_TRUE(StartSine());
    Call("audio_channel_num", {1});  // the fewest: 4 voices
    EXPECT_EQ(g_Audio.voiceLimit, 4);
    std::vector<int32_t> ids;
    // Looping keeps all four voices busy for the whole test, so a later play can get a voice only
    // by taking one.
    for (int i = 0; i < 4; ++i) ids.push_back(Play(0, 5, true));
    EXPECT_EQ(Play(0, 5, true), -1);  // equal priority: no candidate
    const int32_t stolen = Play(0, 6, true);
    EXPECT_GT(stolen, ids[3]);
    EXPECT_EQ(Audio_FindVoice(stolen)->channel, 0);  // the first voice of the lowest priority
    EXPECT_EQ(Real("audio_is_playing", {double(ids[0])}), 0.0);
    EXPECT_EQ(Real("audio_is_playing", {double(ids[1])}), 1.0);
    // A voice of the decoding threads is never stolen for a sound that is not decoded: the
    // lowest priority among the others goes instead.
    g_Audio.voices[1]->oggVoice = 1;
    // Priority 0 makes this voice the obvious victim, so passing it over can only come from the
    // decoding mark. Voice 0 now holds priority 6 and voices 2 and 3 hold 5, which leaves channel
    // 2 as the first of the lowest.
    g_Audio.voices[1]->priority = 0;
    const int32_t second = Play(0, 7, true);
    EXPECT_EQ(Audio_FindVoice(second)->channel, 2);
    g_Audio.voices[1]->oggVoice = 0;
    // A voice whose sound ended is taken before any is stolen.
    g_Audio.voices[2]->looping = 0;
    alSourceStop(Audio_VoiceSource(g_Audio.voices[2]));
    // Priority 1 is below that of the other undecoded voices, so this play could not have stolen
    // one. It succeeds because the source of voice 2 was stopped in the library behind the
    // engine's back, and the engine notices that.
    EXPECT_EQ(Audio_FindVoice(Play(0, 1))->channel, 2);
}

TEST_F(Engine, TheChannelCountIsRoundedAsTheEngineSays)
{
    ASSERT_TRUE(StartSine());
    // The results do not rise steadily: asking for 7 gives 10 voices but asking for 8 gives 8.
    // Small and negative requests end at 4. The calls follow one another in one engine, so the
    // step from 10 to 8 also covers shrinking.
    const int expected[][2] = {{1, 4}, {2, 4}, {5, 6}, {6, 8}, {7, 10}, {8, 8}, {-3, 4}};
    for (const auto& c : expected) {
        Call("audio_channel_num", {double(c[0])});
        EXPECT_EQ(g_Audio.channelCount, c[1]) << c[0];
        EXPECT_EQ(g_Audio.voiceLimit, c[1]) << c[0];
    }
}

TEST_F(Engine, ASoftStopSilencesAtOnceAndStopsTheSourceTwoTicksLater)
{
    ASSERT_TRUE(StartSine());
    // Looping rules out a natural end, so the change to stopped below can only come from the stop
    // call.
    const int32_t id = Play(0, 1, true);
    // Fetched while the id is still valid; the checks after the stop read the record itself, since
    // by then the id no longer exists for scripts.
    CSoundInstance* voice = Audio_FindVoice(id);
    Call("audio_stop_sound", {double(id)});
    EXPECT_EQ(Real("audio_is_playing", {double(id)}), 0.0);
    EXPECT_EQ(Real("audio_exists", {double(id)}), 0.0);
    EXPECT_EQ(voice->priority, -1e9f);  // first in line to be stolen
    const ALuint source = Audio_VoiceSource(voice);
    ALint state = 0;
    Tick();
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    // The record counts ticks since the stop. At 2 the source is still running, and the next tick
    // stops it and releases the voice.
    EXPECT_EQ(voice->stopping, 2);
    Tick();
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_FALSE(voice->active);
}

TEST_F(Engine, AGainRampReachesItsTargetInTheFirstTickAfterItsTime)
{
    ASSERT_TRUE(StartSine());
    const int32_t id = Play(0);
    // Script ramps are given in milliseconds while the test clock counts microseconds, so 1000
    // here spans 1000000 of the clock.
    Call("audio_sound_gain", {double(id), 0.0, 1000});
    EXPECT_EQ(SourceGain(id), 1.0f);  // nothing reaches the library before a tick
    Tick(500000);
    EXPECT_FLOAT_EQ(Real("audio_sound_get_gain", {double(id)}), 0.5f);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.5f);
    Tick(400000);
    // 900000 of 1000000 microseconds have passed, so the ramp from 1 to 0 stands at 1 - 0.9.
    EXPECT_NEAR(Real("audio_sound_get_gain", {double(id)}), 0.1, 1e-6);
    Tick(100000);  // exactly one second
    EXPECT_EQ(Real("audio_sound_get_gain", {double(id)}), 0.0);
    EXPECT_NE(Audio_FindVoice(id)->ramp.endTime, 0);  // it ends in the tick after its time
    Tick();
    EXPECT_EQ(Audio_FindVoice(id)->ramp.endTime, 0);
    // A new call of 0 ms cancels a running ramp even when the gain is the same.
    Call("audio_sound_gain", {double(id), 1.0, 1000});
    // No tick has run since the ramp began, so the gain is still 0 and this call asks for the
    // value already held. If it were skipped as no change, the old ramp would live on and the tick
    // below would bring the gain to 0.6.
    Call("audio_sound_gain", {double(id), 0.0, 0});
    Tick(600000);
    EXPECT_EQ(Real("audio_sound_get_gain", {double(id)}), 0.0);
    Call("audio_sound_gain", {double(id), -2.0, 0});
    EXPECT_EQ(Real("audio_sound_get_gain", {double(id)}), 0.0);
}

TEST_F(Engine, TheTickStepsTheSoundsRampBeforeItSendsEachVoicesGain)
{
    ASSERT_TRUE(StartSine(1.0f));
    const int32_t id = Play(0);
    // With a time of 0 the voice's gain changes in the engine at once, but the source receives it
    // only in a tick.
    Call("audio_sound_gain", {double(id), 0.5, 0});
    Call("audio_sound_gain", {0, 0.0, 1000});  // the asset's own gain ramps to 0
    Tick(250000);
    // The same tick moved the asset to 0.75 and sent voice 0.5 x asset 0.75.
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.75f);
    // Sending the gain before stepping the asset's ramp would give 0.5 * 1.0 = 0.5 here, one tick
    // behind.
    EXPECT_FLOAT_EQ(SourceGain(id), 0.375f);
    // It also stamped its clock into the library for the next start.
    EXPECT_EQ(g_alFrameTime.load(), g_testClock);
    EXPECT_GT(KXOpenAL_GetLastMixTime(), 0);
    const int32_t later = Play(0);
    // A play takes its scheduled start from the clock value the last tick left in the library, so
    // sounds started between two ticks share one start time.
    EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), Audio_VoiceSource(Audio_FindVoice(later)))->scheduledStart, g_testClock);
}

TEST_F(Engine, PausedSoundsHoldTheirPlaceUntilResumed)
{
    ASSERT_TRUE(StartSine());
    const int32_t id = Play(0);
    Mix(100);
    Call("audio_pause_sound", {double(id)});
    EXPECT_EQ(Real("audio_is_paused", {double(id)}), 1.0);
    EXPECT_EQ(Real("audio_is_playing", {double(id)}), 1.0);  // a paused sound still plays
    // These 100 frames must be silent and must also leave the position alone; otherwise the
    // resumed sound would begin at sample 200 instead of 100.
    for (float v : Mix(100)) ASSERT_EQ(v, 0.0f);
    Call("audio_resume_all", {});
    const std::vector<float> out = Mix(1);
    EXPECT_NEAR(out[0], (kSine[100] / 32768.0f) / std::sqrt(2.0f), 1e-6f);
    Call("audio_pause_all", {});
    // Asked with the index of the sound, not the id of the voice.
    EXPECT_EQ(Real("audio_is_paused", {0}), 1.0);
}

TEST_F(Engine, IdsAnswerByTheirRange)
{
    GameDataBuilder game;
    game.Header({});
    // The empty entry keeps its slot, so the sound after it is still index 2 and scripts' indices
    // hold.
    game.Sounds({{.name = "a"}, {.empty = true}, {.name = "b", .audioIndex = 1}});
    game.AudioData({wave::Pcm16(1, 8000, {1, 2}), wave::Pcm16(1, 8000, {3, 4})});
    ASSERT_TRUE(StartGame(game));
    struct Case {
        double id;
        // Indices 0 to 2 are answered from the table, where the empty slot does not exist. 250000
        // and 350000 exist although this game loads nothing for them, so their answer comes from
        // the range alone.
        double exists;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {-1, 0}, {100000, 0}, {250000, 1}, {350000, 1}, {450000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Real("audio_exists", {c.id}), c.exists) << c.id;
        EXPECT_EQ(Real("audio_sound_is_playable", {c.id}), c.exists) << c.id;
    }
    EXPECT_EQ(Audio_GetSound(3), nullptr);  // the id equal to the count
    EXPECT_EQ(Audio_SoundName(1), nullptr);
    // The engine function returns null for the empty slot, and the script call turns that into a
    // printable string.
    EXPECT_EQ(Call("audio_get_name", {1}), "string <undefined>");
    EXPECT_EQ(Call("audio_get_name", {2}), "string b");
    EXPECT_EQ(Real("audio_system", {}), 1.0);
}

TEST_F(Engine, KindsChooseHowASoundIsStored)
{
    GameDataBuilder game;
    game.Header({});
    game.Sounds({{.name = "old", .kind = 1}, {.name = "stream", .kind = 100}, {.name = "wave", .kind = 101},
                 {.name = "ogg", .kind = 102}, {.name = "whole", .kind = 103}, {.name = "later", .kind = 150}});
    game.AudioData({wave::Pcm16(1, 8000, {1, 2})});
    ASSERT_TRUE(StartGame(game));
    struct Case {
        uint8_t streamed, compressed, decodeAtLoad;
    } cases[] = {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const CSound* s = Audio_GetSound(i);
        EXPECT_EQ(s->streamed, cases[i].streamed) << i;
        EXPECT_EQ(s->compressed, cases[i].compressed) << i;
        EXPECT_EQ(s->decodeAtLoad, cases[i].decodeAtLoad) << i;
    }
    EXPECT_GT(Audio_GetSound(2)->libraryBuffer, 0);
    EXPECT_GT(Audio_GetSound(5)->libraryBuffer, 0);
    // Compressed data is not copied: it points into the game's audio entry, just past the 4-byte
    // length, so the game's bytes must outlive the sound.
    EXPECT_EQ(Audio_GetSound(3)->compressedData, Audio_GetSound(3)->audioEntry + 4);
}

TEST_F(Engine, MissingSoundsAndUnloadedGroupsPlayNothingAndSaySo)
{
    GameDataBuilder game;
    game.Header({});
    game.AudioGroups({"audiogroup_default", "music"});
    game.Sounds({{.name = "tune", .group = 1}});
    game.AudioData({wave::Pcm16(1, 8000, {1, 2})});
    ASSERT_TRUE(StartGame(game));
    EXPECT_STREQ(AudioGroup_Name(1), "music");
    DebugConsoleCapture debug;
    // A missing sound answers 0 but an unloaded group answers -1, so callers can't treat the two
    // failures as one value.
    EXPECT_EQ(Play(7), 0);
    EXPECT_EQ(Play(0), -1);
    EXPECT_EQ(debug.Text(), "Error: no sound exists for soundid 7\ntune: Audio Group 1 is not loaded\n");
}

TEST_F(Engine, DamagedWaveDataLeavesTheSoundWithoutABufferAndPlayingItStartsNothing)
{
    std::vector<std::vector<uint8_t>> waves;
    // Takes just the fixtures marked as not parsing, so a bad wave added to the shared list is
    // covered here too.
    for (const wave::Named& c : wave::Cases())
        if (!c.parses) waves.push_back(c.bytes);
    ASSERT_TRUE(StartWith(waves));
    for (int32_t i = 0; i < static_cast<int32_t>(waves.size()); ++i) {
        EXPECT_LE(Audio_GetSound(i)->libraryBuffer, 0) << i;
        const int32_t id = Play(i);
        EXPECT_GT(id, kAudioInstanceBase);  // an id is answered all the same
        EXPECT_EQ(Real("audio_is_playing", {double(id)}), 0.0) << i;
        EXPECT_EQ(Real("audio_sound_length", {double(i)}), -1.0) << i;
    }
    for (float v : Mix(64)) ASSERT_EQ(v, 0.0f);
}

TEST_F(Engine, DamagedSoundChunksFailTheLoad)
{
    struct Case {
        const char* what;
        size_t word;       // a word of the SOND or AUDO body, counted in 4-byte words
        const char* tag;
        uint32_t value;
    } cases[] = {
        {"a count beyond the chunk", 0, "SOND", 1000},
        {"an entry past the file", 1, "SOND", 0x7FFFFFF0},
        {"a name past the file", 2, "SOND", 0x7FFFFFF0},
        {"a file name past the file", 5, "SOND", 0xFFFFFFF0},
        {"an audio count beyond the chunk", 0, "AUDO", 1000},
        {"an audio entry past the file", 1, "AUDO", 0xFFFFFF00},
        {"an audio length past the file", 2, "AUDO", 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataBuilder game;
        game.Header({});
        game.Sounds({{.name = "s", .fileName = "s.wav"}});
        game.AudioData({wave::Pcm16(1, 8000, {1, 2})});
        std::vector<uint8_t> bytes = game.Build();
        int64_t at = 0, size = 0;
        ASSERT_TRUE(ChunkBody(bytes, c.tag, &at, &size));
        // Overwrites one little-endian word in the built file. For word 2 of "AUDO" that is body
        // offset 8, the length in front of the only entry.
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(at) + 4 * c.word + i] = static_cast<uint8_t>(c.value >> (8 * i));
        int64_t sondAt = 0, sondSize = 0, audoAt = 0, audoSize = 0;
        ChunkBody(bytes, "SOND", &sondAt, &sondSize);
        ChunkBody(bytes, "AUDO", &audoAt, &audoSize);
        const int64_t total = static_cast<int64_t>(bytes.size());
        // The loaders are called directly on the damaged bytes, sounds first. The audio chunk is
        // read only if the sound chunk was accepted, and a refusal by either one counts.
        const bool loaded = Audio_Load(bytes.data() + sondAt, sondSize, bytes.data(), total) &&
                            Audio_WAVs(bytes.data() + audoAt, audoSize, bytes.data(), total, 0);
        EXPECT_FALSE(loaded);
    }
    // An audio index beyond the entries leaves that sound without data, and the load stands.
    GameDataBuilder game;
    game.Header({});
    game.Sounds({{.name = "far", .audioIndex = 5}});
    game.AudioData({wave::Pcm16(1, 8000, {1, 2})});
    ASSERT_TRUE(StartGame(game));
    EXPECT_EQ(Audio_GetSound(0)->audioEntry, nullptr);
    EXPECT_EQ(Real("audio_is_playing", {double(Play(0))}), 0.0);
}

TEST_F(Engine, UnderNoAudioTheBuiltinsLeaveTheirResultsAndTheStatusIsStillPosted)
{
    ASSERT_TRUE(StartSine());
    Audio_Disabled = true;
    // Undefined means the call left its result slot untouched, unlike the two queries below, which
    // still answer with a number.
    EXPECT_EQ(Call("audio_play_sound", {0, 1, 0}), "undefined");
    EXPECT_EQ(Call("audio_system", {}), "undefined");
    EXPECT_EQ(Call("audio_system_is_available", {}), "real 1");
    EXPECT_EQ(Call("audio_sound_is_playable", {0}), "real 0");
    struct Posted {
        int32_t map = -1, event = -1;
        std::string pairs;
    };
    // Static because the hooks are plain function pointers: a lambda that captures could not be
    // assigned to them, and these can name a static without capturing it. It is reset on the next
    // line since it outlives one run of the test.
    static Posted posted;
    posted = {};
    g_AudioHooks.createMap = [](int count, const char* const* keys, const double*, const char* const* strings) {
        for (int i = 0; i < count; ++i) posted.pairs += std::string(keys[i]) + "=" + strings[i] + ";";
        return int32_t{12};
    };
    g_AudioHooks.postMapEvent = [](int32_t map, int32_t event) {
        posted.map = map;
        posted.event = event;
    };
    Audio_PostSystemStatus();
    EXPECT_EQ(posted.pairs, "event_type=audio_system_status;status=available;");
    // The handle made up by the first hook must arrive at the second, which shows that the map
    // just created is the one posted.
    EXPECT_EQ(posted.map, 12);
    EXPECT_EQ(posted.event, 75);
}

TEST_F(Engine, WithTheEngineOffNothingPlays)
{
    GameDataBuilder game;
    game.Header({});
    game.Sounds({{.name = "s"}});
    game.AudioData({wave::Pcm16(1, 8000, {1, 2})});
    // The second argument keeps the engine off. The game still loads, but there are no channels,
    // so a play answers -1 even for a sound that exists.
    ASSERT_TRUE(StartGame(game, false));
    EXPECT_EQ(Real("audio_system", {}), 0.0);
    EXPECT_EQ(Play(0), -1);
    EXPECT_EQ(g_Audio.channelCount, 0);
}
