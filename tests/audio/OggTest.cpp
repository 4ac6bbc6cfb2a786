// Ogg Vorbis sounds: decoded whole at load, decoded while they play on the decoding threads
// (in memory and streamed from files beside the game, and streams made at run time), their
// positions and seeks, damaged data refused, and sync groups mixing in step. The Ogg data is
// encoded by the tests with libvorbisenc; the decoding threads run for real while the test mixes
// the manual device, and waits have deadlines but assert no timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <thread>

#include "AudioTestSupport.h"
#include "audio/OggAudio.h"
#include "support/ConsoleCapture.h"
#include "support/GameFolderScope.h"
#include "support/OggFixtures.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = 48000;
const float kShare = 0.70710677f;
constexpr size_t kChunkFrames = 8192;  // a 16384-byte chunk of mono 16-bit  // a relative source at the listener, on each of two speakers

const std::vector<uint8_t>& MonoOgg()
{
    static const std::vector<uint8_t> data = ogg::Encode(1, kRate, ogg::Sine(1, kRate, 440, 0.5, 40000));
    return data;
}

class OggSounds : public AudioScriptTest {
protected:
    void TearDown() override
    {
        Audio_Shutdown();
        AudioScriptTest::TearDown();
    }
    // Sound i of kind kinds[i] over entry i of the data.
    void StartWith(const std::vector<uint32_t>& kinds, const std::vector<std::vector<uint8_t>>& data,
                   const std::vector<std::string>& fileNames = {})
    {
        // Far from the real clock that the mixer stamps its blocks with: the library would
        // otherwise place a chunk's first frame within a block when the two clocks happen to meet.
        g_testClock = 1000000000000LL;
        GameDataBuilder game;
        game.Header({});
        std::vector<SoundSpec> sounds;
        for (size_t i = 0; i < kinds.size(); ++i)
            sounds.push_back({.name = "s" + std::to_string(i), .kind = kinds[i],
                              .fileName = i < fileNames.size() ? fileNames[i] : "s" + std::to_string(i) + ".ogg",
                              .audioIndex = static_cast<int32_t>(i < data.size() ? i : 0)});
        game.Sounds(sounds);
        game.AudioData(data);
        ASSERT_TRUE(StartGame(game));
    }
    ALint SourceInt(ALuint source, ALenum parameter)
    {
        ALint v = 0;
        alGetSourcei(source, parameter, &v);
        return v;
    }
    // Mixes 512-frame blocks, ticking the engine between them, until the voice is released or
    // frames have been mixed; answers the left channel of what was mixed. A block is mixed only
    // while the decoder has a chunk queued after the one playing (a source that runs dry loses
    // the frame where its data ran out), or once the chunk playing is the last (end: the frames
    // of the whole stream, when it does not loop; 0: whenever anything is queued).
    std::vector<float> PlayOut(int32_t id, size_t frames = SIZE_MAX, size_t end = SIZE_MAX)
    {
        const CSoundInstance* v = Audio_FindVoice(id);
        EXPECT_NE(v, nullptr);
        if (v == nullptr) return {};
        const ALuint source = Audio_VoiceSource(v);
        std::vector<float> left;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (v->active && left.size() < frames && std::chrono::steady_clock::now() < deadline) {
            const ALint waiting = SourceInt(source, AL_BUFFERS_QUEUED) - SourceInt(source, AL_BUFFERS_PROCESSED);
            const bool last = end == 0 || (end != SIZE_MAX && left.size() / kChunkFrames == end / kChunkFrames);
            if (SourceInt(source, AL_SOURCE_STATE) == AL_PLAYING && (waiting >= 2 || (waiting == 1 && last))) {
                const std::vector<float> out = Mix(512);
                for (size_t i = 0; i < 512; ++i) left.push_back(out[2 * i]);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            Tick(0);  // a later frame time would schedule a start inside the next block
        }
        return left;
    }
    // The PCM of a decode-at-load sound's buffer.
    std::vector<int16_t> Decoded(int32_t sound)
    {
        const ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), static_cast<ALuint>(Audio_GetSound(sound)->libraryBuffer));
        if (b == nullptr) return {};
        std::vector<int16_t> pcm(b->size / 2);
        std::memcpy(pcm.data(), b->data, b->size);
        return pcm;
    }
    static inline std::vector<std::string> s_lines;

    bool WaitReleased(int32_t id)
    {
        return WaitFor([&] {
            Tick(0);
            return Audio_FindVoice(id) == nullptr;
        });
    }
};

}  // namespace

TEST_F(OggSounds, ACompressedSoundDecodesOnItsThreadExactlyAsTheWholeDecode)
{
    StartWith({102, 103}, {MonoOgg(), MonoOgg()});
    const std::vector<int16_t> pcm = Decoded(1);
    ASSERT_GT(pcm.size(), 39000u);
    EXPECT_NEAR(Audio_SoundLength(1), pcm.size() / double(kRate), 1e-4);
    EXPECT_NEAR(Audio_SoundLength(0), pcm.size() / double(kRate), 1e-4);

    const int32_t id = Play(0);
    ASSERT_GT(id, kAudioInstanceBase);
    const CSoundInstance* v = Audio_FindVoice(id);
    EXPECT_TRUE(v->oggVoice);
    EXPECT_EQ(Real("audio_is_playing", {double(id)}), 1.0);
    const std::vector<float> out = PlayOut(id, SIZE_MAX, pcm.size());
    ASSERT_GE(out.size(), pcm.size());
    // Every frame but the last, where the data runs out (the mixer does not mix that one).
    for (size_t i = 0; i + 1 < pcm.size(); ++i) ASSERT_NEAR(out[i], pcm[i] / 32768.0f * kShare, 1e-6f) << i;
    for (size_t i = pcm.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // The decoder let go: the voice was released by the tick.
    EXPECT_FALSE(v->active);
    EXPECT_EQ(Real("audio_is_playing", {double(id)}), 0.0);
}

TEST_F(OggSounds, SourcesAreServedByThreadNModFourAsChannelNDivFour)
{
    StartWith({102}, {MonoOgg()});
    std::vector<int32_t> ids;
    for (int i = 0; i < 14; ++i) ids.push_back(Play(0));
    ASSERT_EQ(Audio_FindVoice(ids[13])->channel, 13);
    EXPECT_EQ(g_OggAudio.ChannelSource(1, 3), g_Audio.sources[13]);
    EXPECT_EQ(g_OggAudio.ChannelSource(0, 3), g_Audio.sources[12]);
    // Every one of them plays, then stops through its decoder.
    EXPECT_TRUE(WaitFor([&] { return SourceInt(g_Audio.sources[13], AL_SOURCE_STATE) == AL_PLAYING; }));
    Call("audio_stop_all", {});
    for (int32_t id : ids) EXPECT_TRUE(WaitReleased(id)) << id;
}

TEST_F(OggSounds, ALoopingVoiceWrapsAndTheTrackPositionFollowsSeeksAndPauses)
{
    StartWith({102, 103}, {MonoOgg(), MonoOgg()});
    const std::vector<int16_t> pcm = Decoded(1);
    const int32_t id = Play(0, 1, true);
    const std::vector<float> out = PlayOut(id, pcm.size() + 4096);
    ASSERT_EQ(out.size(), ((pcm.size() + 4096 + 511) / 512) * 512);
    // After the end the stream starts over from its first frame.
    for (size_t i = 0; i < 4096; ++i) ASSERT_NEAR(out[pcm.size() + i], pcm[i] / 32768.0f * kShare, 1e-6f) << i;
    const double position = Real("audio_sound_get_track_position", {double(id)});
    EXPECT_NEAR(position, std::fmod(double(out.size()) / kRate, pcm.size() / double(kRate)), 0.002);

    // A seek of a paused voice keeps it paused, at the new place.
    const ALuint source = Audio_VoiceSource(Audio_FindVoice(id));
    ASSERT_TRUE(WaitFor([&] { return SourceInt(source, AL_SOURCE_STATE) == AL_PLAYING; }));
    Call("audio_pause_sound", {double(id)});
    EXPECT_EQ(Real("audio_is_paused", {double(id)}), 1.0);
    Call("audio_sound_set_track_position", {double(id), 0.5});
    EXPECT_TRUE(WaitFor([&] {
        Tick(0);
        return std::fabs(Real("audio_sound_get_track_position", {double(id)}) - 0.5) < 0.001 &&
               Real("audio_is_paused", {double(id)}) == 1.0;
    }));
    Call("audio_resume_sound", {double(id)});
    const std::vector<float> resumed = PlayOut(id, 512);
    for (size_t i = 0; i < 512; ++i) ASSERT_NEAR(resumed[i], pcm[24000 + i] / 32768.0f * kShare, 1e-6f) << i;
    Call("audio_stop_sound", {double(id)});
    EXPECT_TRUE(WaitReleased(id));
}

TEST_F(OggSounds, StreamedSoundsAndStreamsPlayFilesBesideTheGame)
{
    TempDir folder;
    TempDir::Write(folder.file("music.ogg"), std::string(MonoOgg().begin(), MonoOgg().end()));
    GameFolderScope scope(folder.path());
    StartWith({100, 100}, {{}}, {"music.ogg", "missing.ogg"});
    const int32_t id = Play(0);
    ASSERT_GT(id, kAudioInstanceBase);
    EXPECT_GT(PlayOut(id, SIZE_MAX, 40000).size(), 39000u);
    // A streamed sound whose file is not there starts nothing.
    DebugConsoleCapture debug;
    EXPECT_EQ(Audio_FindVoice(Play(1)), nullptr);
    EXPECT_NE(debug.Text().find("COggAudio::PlaySound- could not find audio file for sound missing.ogg\n"), std::string::npos);

    EXPECT_EQ(Outcome(Code("push.s \"nothere.ogg\"\nconv.s.v\ncall.i audio_create_stream argc=1\nret.v\n")), "real -1");
    EXPECT_NE(debug.Text().find("audio_create_stream : could not file file 'nothere.ogg'\n"), std::string::npos);
    const std::string outcome = Outcome(Code("push.s \"music.ogg\"\nconv.s.v\ncall.i audio_create_stream argc=1\nret.v\n"));
    ASSERT_EQ(outcome, "real 300000");
    EXPECT_EQ(Real("audio_get_type", {300000}), 1.0);
    EXPECT_NEAR(Real("audio_sound_length", {300000}), 40000.0 / kRate, 0.01);
    const int32_t streamed = Play(300000);
    EXPECT_TRUE(WaitFor([&] {
        Tick(1000);
        return SourceInt(Audio_VoiceSource(Audio_FindVoice(streamed)), AL_BUFFERS_QUEUED) > 0;
    }));
    // Destroyed while it plays: its voice stops at once, and the record goes once the decoder
    // has let go.
    EXPECT_EQ(Real("audio_destroy_stream", {300000}), 1.0);
    EXPECT_EQ(Real("audio_destroy_stream", {300000}), -1.0);
    EXPECT_EQ(Real("audio_destroy_stream", {250000}), -1.0);
    EXPECT_NE(debug.Text().find("audio_destroy_stream : Invalid stream id: 250000\n"), std::string::npos);
    EXPECT_EQ(Audio_GetSound(300000), nullptr);
    EXPECT_TRUE(WaitFor([&] {
        Tick(1000);
        return g_Audio.streams[0] == nullptr;
    }));
}

TEST_F(OggSounds, DamagedOggDataIsRefusedWithTheDecodersErrorAndTheThreadGoesOn)
{
    for (const ogg::Named& c : ogg::Cases()) {
        SCOPED_TRACE(c.name);
        DebugConsoleCapture debug;
        std::vector<uint8_t> data = c.bytes;
        if (data.empty()) data.push_back(0);  // an entry of one byte
        StartWith({102, 103}, {data, data});
        if (c.opens) {
            // Decoded whole, or refused with the reason when its length cannot be learnt.
            EXPECT_TRUE(Audio_GetSound(1)->libraryBuffer > 0 ||
                        debug.Text().find("ERROR: failed to allocate buffer of 0 bytes for sound s1.ogg\n") != std::string::npos)
                << debug.Text();
        } else {
            EXPECT_EQ(Audio_GetSound(1)->libraryBuffer, 0);
            EXPECT_NE(debug.Text().find("opening ogg stream for s1.ogg\n"), std::string::npos) << debug.Text();
        }
        const int32_t id = Play(0);
        ASSERT_GT(id, kAudioInstanceBase);
        const size_t played = PlayOut(id, SIZE_MAX, 0).size();
        EXPECT_TRUE(WaitReleased(id));
        EXPECT_EQ(played > 0, c.opens) << debug.Text();
        if (!c.opens) {
            EXPECT_NE(debug.Text().find("ov_open_callbacks error"), std::string::npos) << debug.Text();
        }
        // The same thread still decodes a good sound afterwards.
        Audio_Shutdown();
        StartWith({102}, {MonoOgg()});
        const int32_t good = Play(0);
        EXPECT_GT(PlayOut(good, SIZE_MAX, 40000).size(), 39000u);
        Audio_Shutdown();
    }
}

TEST_F(OggSounds, SyncGroupsMixTheirSoundsInStep)
{
    StartWith({102, 102, 103, 101}, {MonoOgg(), MonoOgg(), MonoOgg(), {}});
    const std::vector<int16_t> pcm = Decoded(2);
    const int32_t group = static_cast<int32_t>(Real("audio_create_sync_group", {0}));
    EXPECT_EQ(group, 0);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {double(group)}), 0.0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 0, 0, 0}), 0.0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 1, 0, 0}), 1.0);
    DebugConsoleCapture debug;
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 3, 0, 0}), -1.0);
    EXPECT_NE(debug.Text().find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 99, 0, 0}), -1.0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {7, 0, 0, 0}), -1.0);

    Call("audio_start_sync_group", {double(group)});
    EXPECT_EQ(Real("audio_sync_group_is_playing", {double(group)}), 1.0);
    const ALuint source = g_OggAudio.SyncGroupSource(group);
    ASSERT_TRUE(WaitFor([&] { return SourceInt(source, AL_BUFFERS_QUEUED) == 2; }));
    // The two sounds are summed sample by sample into the group's one unpanned source.
    std::vector<float> left;
    while (left.size() < 3 * 8192) {
        // The group's thread queues its buffers before it starts the source: mixing earlier would
        // read silence.
        if (SourceInt(source, AL_SOURCE_STATE) == AL_PLAYING &&
            SourceInt(source, AL_BUFFERS_QUEUED) - SourceInt(source, AL_BUFFERS_PROCESSED) >= 2) {
            const std::vector<float> out = Mix(512);
            for (size_t i = 0; i < 512; ++i) left.push_back(out[2 * i]);
            EXPECT_EQ(out[0], out[1]);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Tick(0);
    }
    for (size_t i = 0; i < left.size(); ++i) {
        const int32_t sum = std::clamp(2 * static_cast<int32_t>(pcm[i]), -32767, 32767);
        ASSERT_NEAR(left[i], sum / 32768.0f, 1e-6f) << i;
    }
    EXPECT_NEAR(Real("audio_sync_group_get_track_pos", {double(group)}), left.size() / double(kRate), 0.011);
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {5}), -1.0);

    // A second start while it plays is ignored with the thread's message.
    Call("audio_start_sync_group", {double(group)});
    EXPECT_TRUE(WaitFor([&] {
        Tick(1000);
        return debug.Text().find("OggSyncThread already playing, ignoring new play request\n") != std::string::npos;
    }));
    Call("audio_pause_sync_group", {double(group)});
    EXPECT_TRUE(WaitFor([&] { return SourceInt(source, AL_SOURCE_STATE) == AL_PAUSED; }));
    Call("audio_resume_sync_group", {double(group)});
    EXPECT_TRUE(WaitFor([&] { return SourceInt(source, AL_SOURCE_STATE) == AL_PLAYING; }));
    Call("audio_stop_sync_group", {double(group)});
    EXPECT_EQ(Real("audio_sync_group_is_playing", {double(group)}), 0.0);
    EXPECT_TRUE(WaitFor([&] { return SourceInt(source, AL_SOURCE_STATE) == AL_STOPPED; }));
    Call("audio_destroy_sync_group", {double(group)});
    EXPECT_EQ(g_OggAudio.SyncGroupSource(group), 0u);
    EXPECT_EQ(Real("audio_create_sync_group", {1}), double(group));  // the freed slot again
}

TEST_F(OggSounds, ASyncGroupTakesThirtyTwoSounds)
{
    StartWith({102}, {MonoOgg()});
    const int32_t group = static_cast<int32_t>(Real("audio_create_sync_group", {1}));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(Real("audio_play_in_sync_group", {double(group), 0, 0, 0}), double(i));
    DebugConsoleCapture debug;
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 0, 0, 0}), 32.0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {double(group), 0, 0, 0}), 33.0);
    EXPECT_NE(debug.Text().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
    // The debug view lists at most the group's slots.
    g_KXOpenALDebugDraw.printText = [](float, float, uint32_t, uint32_t, const char* text) {
        s_lines.push_back(text);
    };
    g_KXOpenALDebugDraw.lineHeight = 10;
    s_lines.clear();
    Call("audio_sync_group_debug", {double(group)});
    Audio_SyncGroupDebugDraw();
    g_KXOpenALDebugDraw.printText = nullptr;
    ASSERT_FALSE(s_lines.empty());
    EXPECT_EQ(s_lines[0], "Audio Sync Count 1 Debug 0, 32 channels, 0 fails");
    size_t channels = 0;
    for (const std::string& l : s_lines) channels += l.rfind("Channel ", 0) == 0;
    EXPECT_EQ(channels, 32u);
}
