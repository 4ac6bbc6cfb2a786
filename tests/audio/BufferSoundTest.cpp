// Sounds made at run time: buffer sounds over binary buffers, play queues fed from bytecode with
// their asynchronous events, streams, and recording (under a capture device the test feeds, and
// under SDL's dummy capture device).
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>

#include "AudioTestSupport.h"
#include "audio/al/ALDeviceSDL.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "support/ConsoleCapture.h"

namespace {

// A buffer of 16-bit samples (used size = its size).
int32_t SampleBuffer(const std::vector<int16_t>& samples)
{
    // Two bytes for each 16-bit sample: 500 samples make a buffer of 1000 bytes.
    const int32_t id = Buffer_Create(static_cast<int32_t>(samples.size() * 2), buffer_fixed, 1);
    IBuffer* b = Buffer_Get(id);
    std::memcpy(b->m_pData, samples.data(), samples.size() * 2);
    // The copy goes straight into the buffer's memory and moves no write position, so the used
    // size is set by hand. Left at 0, the buffer would be refused as empty when a sound is made
    // from it.
    b->m_UsedSize = b->m_Size;
    return id;
}

// Starts the engine on a game that defines no sounds, so the sounds heard here are the ones a test
// makes at run time from binary buffers.
class BufferSounds : public AudioScriptTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it resets the audio hooks; recorders installed
        // before it would be wiped out and no event would reach the tests.
        AudioScriptTest::SetUp();
        RecordEvents();
        GameDataBuilder game;
        game.Header({});
        ASSERT_TRUE(StartGame(game));
    }
    void TearDown() override
    {
        // The engine goes down before the buffers do, since buffer sounds play from the buffers'
        // bytes and hold references on them. The base tear-down then shuts the engine down a
        // second time, so the shut-down has to bear being repeated.
        Audio_Shutdown();
        Buffer_FreeAll();
        AudioScriptTest::TearDown();
    }
    // The base set-up calls this before it learns the function names, which is what lets bytecode
    // call buffer_delete and buffer_resize by name.
    void RegisterMore() override { Buffer_RegisterBuiltins(); }
};

}  // namespace

TEST_F(BufferSounds, ABufferSoundTakesItsRateLayoutAndRangeFromTheArguments)
{
    const int32_t buffer = SampleBuffer(std::vector<int16_t>(500, 1000));  // 1000 bytes
    struct Case {
        const char* what;
        double type, rate, offset, length, channels;
        bool made;
        float seconds;
    };
    // With 1000 bytes of data, a length of 0 takes the whole buffer. Mono s16 is 500 samples, 0.5
    // s once 500 Hz is raised to 1000 Hz; stereo has 250 frames, 0.25 s. The part of 400 bytes is
    // 200 samples, 0.2 s. An offset of 900 with a length of 200 would end at byte 1100, and 999
    // bytes split no evenly into 2-byte samples.
    const Case cases[] = {
        {"mono s16 at 500 Hz becomes 1000 Hz", buffer_s16, 500, 0, 0, 0, true, 0.5f},
        {"stereo", buffer_s16, 500, 0, 0, 1, true, 0.25f},
        {"3D is mono", buffer_s16, 1000, 0, 0, 2, true, 0.5f},
        {"u8 above 48000 Hz", buffer_u8, 96000, 0, 0, 0, true, 1000.0f / 48000.0f},
        {"a negative offset is 0", buffer_s16, 1000, -50, 1000, 0, true, 0.5f},
        {"a part", buffer_s16, 1000, 200, 400, 0, true, 0.2f},
        {"offset 900 length 200", buffer_s16, 1000, 900, 200, 0, false, 0},
        {"an odd length of s16", buffer_s16, 1000, 0, 999, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugConsoleCapture debug;
        const double id = Real("audio_create_buffer_sound", {double(buffer), c.type, c.rate, c.offset, c.length, c.channels});
        // A range that does not fit is no script error: the call answers -1 and explains itself on
        // the debug console.
        if (!c.made) {
            EXPECT_EQ(id, -1.0);
            EXPECT_FALSE(debug.Text().empty());
            continue;
        }
        ASSERT_GE(id, kAudioBufferSoundBase);
        EXPECT_NEAR(Real("audio_sound_length", {id}), c.seconds, 1e-6);
        EXPECT_EQ(Real("audio_exists", {id}), 0.0);  // buffer sounds are not "existing" assets
        EXPECT_EQ(Real("audio_free_buffer_sound", {id}), 1.0);
        // The first free has retired the id, so the second finds no sound and answers 0.
        EXPECT_EQ(Real("audio_free_buffer_sound", {id}), 0.0);
    }
    DebugConsoleCapture debug;
    EXPECT_EQ(Real("audio_create_buffer_sound", {double(buffer), buffer_s16, 1000, 900, 200, 0}), -1.0);
    EXPECT_NE(debug.Text().find("audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 length 200"),
              std::string::npos);
    EXPECT_EQ(Real("audio_create_buffer_sound", {77, buffer_s16, 1000, 0, 0, 0}), -1.0);
    EXPECT_NE(debug.Text().find("audio_create_buffer_sound: Invalid buffer id: 77\n"), std::string::npos);
    // Sixteen bytes are allocated but none written: the used size decides whether a buffer is
    // empty, not its capacity.
    const int32_t empty = Buffer_Create(16, buffer_grow, 1);
    EXPECT_EQ(Real("audio_create_buffer_sound", {double(empty), buffer_s16, 1000, 0, 0, 0}), -1.0);
    EXPECT_NE(debug.Text().find("buffer " + std::to_string(empty) + " is empty\n"), std::string::npos);
    // A wrong sample type or channel layout raises a script error, unlike the bad buffers and
    // ranges above, which answer -1.
    EXPECT_EQ(Call("audio_create_buffer_sound", {double(buffer), 6, 1000, 0, 0, 0}),
              "error: audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    EXPECT_EQ(Call("audio_create_buffer_sound", {double(buffer), buffer_s16, 1000, 0, 0, 3}),
              "error: audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
}

TEST_F(BufferSounds, ABufferSoundPlaysTheBuffersBytesAndHoldsTheBufferWhileItLives)
{
    const int32_t buffer = SampleBuffer(std::vector<int16_t>(4800, 8192));  // 0.25 full scale
    const int32_t sound = static_cast<int32_t>(Real("audio_create_buffer_sound", {double(buffer), buffer_s16, 48000, 0, 0, 0}));
    // Making the sound takes the reference, before anything is played.
    EXPECT_EQ(Buffer_Get(buffer)->m_RefCount, 1);
    const int32_t id = Play(sound);
    ASSERT_GT(id, kAudioInstanceBase);
    const std::vector<float> out = Mix(480);
    // The output is interleaved stereo, so index 200 is the left sample of frame 100. A mono sound
    // in the centre reaches each side at 0.7071 of its level: 0.25 becomes about 0.177.
    EXPECT_NEAR(out[2 * 100], 0.25f * 0.70710677f, 1e-6f);
    // The buffer cannot go while the sound uses it.
    EXPECT_EQ(Call("buffer_delete", {double(buffer)}), "error: Cannot delete buffer, it's in use by 1 others");
    EXPECT_EQ(Real("audio_free_buffer_sound", {double(sound)}), 1.0);
    EXPECT_EQ(Audio_FindVoice(id), nullptr);  // its voice stopped at once
    // Freeing the sound gave its reference back, which is why the deletion refused above now
    // succeeds.
    EXPECT_EQ(Buffer_Get(buffer)->m_RefCount, 0);
    EXPECT_EQ(Call("buffer_delete", {double(buffer)}), "undefined");
}

TEST_F(BufferSounds, APlayQueuePlaysItsPiecesBackToBackAndReportsEachOne)
{
    DebugConsoleCapture debug;
    const int32_t queue = static_cast<int32_t>(Real("audio_create_play_queue", {buffer_s16, 48000, 0}));
    EXPECT_EQ(queue, kAudioQueueBase);
    EXPECT_NE(debug.Text().find("create queue 200000\n"), std::string::npos);
    EXPECT_EQ(Real("audio_exists", {double(queue)}), 1.0);
    // Each piece lasts 480 frames, 10 ms at 48000 Hz, and has its own level (0.125, 0.25 and 0.5
    // of full scale), so the mixed output shows which piece is sounding.
    const int32_t pieces[3] = {SampleBuffer(std::vector<int16_t>(480, 4096)), SampleBuffer(std::vector<int16_t>(480, 8192)),
                               SampleBuffer(std::vector<int16_t>(480, 16384))};
    int32_t voice = 0;
    for (int32_t piece : pieces) {
        const int32_t id = static_cast<int32_t>(Real("audio_queue_sound", {double(queue), double(piece), 0, 0}));
        ASSERT_GT(id, kAudioInstanceBase);
        // The first queued piece gives the voice id, and the later ones must answer the same id.
        if (voice == 0) voice = id;
        EXPECT_EQ(id, voice);  // one voice holds the queue
    }
    const int32_t played = Play(queue);
    ASSERT_GT(played, kAudioInstanceBase);
    EXPECT_EQ(Play(queue), -1);  // its voice is playing
    // One mix covers all three pieces, 3 * 480 frames. The samples checked are frames 100, 580 and
    // 1060, 100 frames into each piece, where 4096 << k gives that piece's level. A gap or a wrong
    // order would put another value there.
    const std::vector<float> out = Mix(1440);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[2 * (480 * k + 100)], (4096 << k) / 32768.0f * 0.70710677f, 1e-6f) << k;
    // Another block runs beyond the end of the last piece, so all three have finished by the time
    // of the tick.
    Mix(480);
    Tick();
    ASSERT_EQ(PostedEvents().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(PostedEvents()[k].event, 74);
        EXPECT_EQ(PostedEvents()[k].values["queue_id"], "real 200000");
        EXPECT_EQ(PostedEvents()[k].values["buffer_id"], "real " + std::to_string(pieces[k]));
        EXPECT_EQ(PostedEvents()[k].values["queue_shutdown"], "real 0");
        EXPECT_EQ(Buffer_Get(pieces[k])->m_RefCount, 0);  // the piece's buffer sound is gone
    }

    // Freed with two pieces still queued: two events, marked as the shut-down.
    PostedEvents().clear();
    Real("audio_queue_sound", {double(queue), double(pieces[0]), 0, 0});
    Real("audio_queue_sound", {double(queue), double(pieces[1]), 0, 0});
    // No mix or tick follows: freeing the queue itself posts the events for its unplayed pieces,
    // in queue order. The second free answers 0 and adds no event, as the count of two shows.
    EXPECT_EQ(Real("audio_free_play_queue", {double(queue)}), 1.0);
    EXPECT_EQ(Real("audio_free_play_queue", {double(queue)}), 0.0);
    ASSERT_EQ(PostedEvents().size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(PostedEvents()[k].values["buffer_id"], "real " + std::to_string(pieces[k]));
        EXPECT_EQ(PostedEvents()[k].values["queue_shutdown"], "real 1");
    }
    EXPECT_EQ(Real("audio_queue_sound", {double(queue), double(pieces[0]), 0, 0}), -1.0);
    EXPECT_NE(debug.Text().find("audio_queue_buffer_sound : Invalid queue id: 200000\n"), std::string::npos);
    EXPECT_EQ(Call("audio_create_play_queue", {buffer_s16, 48000, 5}),
              "error: audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    EXPECT_EQ(Call("audio_create_play_queue", {2, 48000, 0}),
              "error: audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
}

TEST_F(BufferSounds, APieceStillQueuedCannotBeFreedUnderItsQueue)
{
    const int32_t queue = static_cast<int32_t>(Real("audio_create_play_queue", {buffer_s16, 48000, 0}));
    const int32_t buffer = SampleBuffer(std::vector<int16_t>(480, 4096));
    Real("audio_queue_sound", {double(queue), double(buffer), 0, 0});
    // Queueing wraps the binary buffer in a buffer sound of its own. It is the first one made in
    // this test, so it has the first id of that range.
    const int32_t piece = kAudioBufferSoundBase;
    ASSERT_NE(Audio_GetSound(piece), nullptr);
    // While the queue holds the piece, a free from the script is refused with 0 and the sound
    // stays.
    EXPECT_EQ(Real("audio_free_buffer_sound", {double(piece)}), 0.0);
    Play(queue);
    // 960 frames are twice the piece's 480, so it is played out before the tick.
    Mix(960);
    Tick();
    EXPECT_EQ(Audio_GetSound(piece), nullptr);  // the queue freed it once it had played
    EXPECT_EQ(PostedEvents().size(), 1u);
}

namespace {

// A capture device that hands over exactly the 16-bit mono samples a test puts in.
struct FakeCapture {
    // How many captured bytes are waiting; their content is not kept. It is atomic because the
    // library takes them on another thread while the test sets and polls the count.
    static inline std::atomic<uint32_t> bytes{0};
    static bool Init() { return true; }
    static const char* Driver() { return "fake"; }
    static uint32_t Open(const char*, bool capture, const SdlAudioSpec* want, SdlAudioSpec* have, int)
    {
        *have = *want;
        // Device id 0 is how SDL reports a failed open, so this fake offers no playback device.
        // For capture, any other id will do.
        if (!capture) return 0;
        have->format = kSdlAudioS16;
        have->channels = 1;
        have->frequency = 16000;
        return 9;
    }
    static void Close(uint32_t) {}
    static void Pause(uint32_t, bool) {}
    // 1 is SDL's status for a device that is playing, or capturing in this case.
    static int Status(uint32_t) { return 1; }
    static int Queue(uint32_t, const void*, uint32_t) { return 0; }
    static uint32_t Queued(uint32_t) { return bytes.load(); }
    static uint32_t Dequeue(uint32_t, void* data, uint32_t n)
    {
        // Hands over the smaller of what is asked and what waits: with 1600 bytes waiting and 4096
        // asked for, 1600 are given and the count falls to 0. The fill byte 0x11 lets the test
        // recognise the data in the posted buffer.
        const uint32_t got = n < bytes.load() ? n : bytes.load();
        std::memset(data, 0x11, got);
        bytes -= got;
        return got;
    }
    static int Count(bool capture) { return capture ? 2 : 0; }
    static const char* Name(int index, bool) { return index == 0 ? "Mic A" : "Mic B"; }
    static const char* Error() { return ""; }
    static constexpr SdlAudioApi kApi = {Init, Driver, Open, Close, Pause, Status, Queue, Queued, Dequeue, Count, Name, Error};
};

}  // namespace

TEST_F(BufferSounds, RecordingPostsWhatWasCapturedOnceMoreThanATenthOfASecondIsIn)
{
    KXOpenAL_SetSdlAudioApi(&FakeCapture::kApi);
    FakeCapture::bytes = 0;
    EXPECT_EQ(Real("audio_get_recorder_count", {}), 2.0);
    const int32_t info = static_cast<int32_t>(Real("audio_get_recorder_info", {1}));
    ASSERT_GE(info, 0);
    // The info arrives as a map id, not an event; ReadEvent is borrowed to read the map out and
    // destroy it, and its event number of 0 is not looked at.
    const PostedEvent described = ReadEvent(info, 0);
    EXPECT_EQ(described.values.at("name"), "string Mic B");
    EXPECT_EQ(described.values.at("index"), "real 1");
    EXPECT_EQ(described.values.at("data_format"), "real 4");
    EXPECT_EQ(described.values.at("sample_rate"), "real 16000");
    // This is the layout constant, where 0 stands for mono as in the channels argument of a buffer
    // sound, not a number of channels.
    EXPECT_EQ(described.values.at("channels"), "real 0");
    DebugConsoleCapture debug;
    // With two devices attached, index 2 is one past the last and index 3 lies further out; the
    // two get different messages.
    EXPECT_EQ(Real("audio_get_recorder_info", {2}), -1.0);
    EXPECT_NE(debug.Text().find("audio_get_recorder_info: device 2 no longer attached\n"), std::string::npos);
    EXPECT_EQ(Real("audio_get_recorder_info", {3}), -1.0);
    EXPECT_NE(debug.Text().find("audio_get_recorder_info: device 3 not available\n"), std::string::npos);
    EXPECT_EQ(Real("audio_start_recording", {-1}), -1.0);
    EXPECT_NE(debug.Text().find("audio_start_recording: device -1 out of range\n"), std::string::npos);
    EXPECT_EQ(Real("audio_start_recording", {2}), -1.0);
    EXPECT_NE(debug.Text().find("audio_start_recording: device 2 not available\n"), std::string::npos);

    const int32_t slot = static_cast<int32_t>(Real("audio_start_recording", {0}));
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(Real("audio_start_recording", {0}), -1.0);
    EXPECT_NE(debug.Text().find("audio_start_recording: device 0 already recording\n"), std::string::npos);
    // 800 samples at 16000 Hz are 0.05 s, 1600 bytes. A tenth of a second would be 3200 bytes, so
    // the tick after these are taken must post nothing.
    FakeCapture::bytes = 800 * 2;  // 0.05 s
    ASSERT_TRUE(WaitFor([] { return FakeCapture::bytes.load() == 0; }));
    Tick();
    EXPECT_TRUE(PostedEvents().empty());
    FakeCapture::bytes = 2400 * 2;  // 0.2 s in all
    ASSERT_TRUE(WaitFor([] { return FakeCapture::bytes.load() == 0; }));
    // The count falls to 0 inside Dequeue, before the library has necessarily stored the bytes, so
    // a single tick could come too early; ticking goes on until the event appears.
    ASSERT_TRUE(WaitFor([&] {
        Tick();
        return !PostedEvents().empty();
    }));
    ASSERT_EQ(PostedEvents().size(), 1u);
    const PostedEvent& e = PostedEvents()[0];
    EXPECT_EQ(e.event, 73);
    // 1600 bytes from the first batch and 4800 from the second: the short batch was held back and
    // joined to the next, not dropped.
    EXPECT_EQ(e.values.at("data_len"), "real 6400");
    EXPECT_EQ(e.values.at("channel_index"), "real 0");
    EXPECT_EQ(e.values.at("buffer_id"), "real " + std::to_string(e.buffer));
    const IBuffer* captured = Buffer_Get(e.buffer);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->m_UsedSize, 6400);
    EXPECT_EQ(captured->m_pData[6399], 0x11);
    // Stopping answers 0 on success, and -1 once the recorder is idle.
    EXPECT_EQ(Real("audio_stop_recording", {0}), 0.0);
    EXPECT_EQ(Real("audio_stop_recording", {0}), -1.0);
    EXPECT_NE(debug.Text().find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
    // Takes the fake away again, so that later tests reach SDL itself.
    KXOpenAL_SetSdlAudioApi(nullptr);
}

TEST_F(BufferSounds, RecordingRunsUnderTheDummyCaptureDevice)
{
    // The library starts SDL's audio once per process, and an earlier test may have done that
    // through its fake; SDL counts its starts, so this one is harmless otherwise.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
    ASSERT_GE(Real("audio_get_recorder_count", {}), 1.0);
    const int32_t slot = static_cast<int32_t>(Real("audio_start_recording", {0}));
    ASSERT_EQ(slot, 0);
    // The dummy device captures silence: it arrives in events like any other capture.
    ASSERT_TRUE(WaitFor([&] {
        Tick();
        return !PostedEvents().empty();
    }));
    const PostedEvent& e = PostedEvents()[0];
    EXPECT_EQ(e.event, 73);
    const IBuffer* captured = Buffer_Get(e.buffer);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ("real " + std::to_string(captured->m_UsedSize), e.values.at("data_len"));
    // 3200 bytes are a tenth of a second at 16000 Hz in 16-bit mono, and an event needs more than
    // that.
    EXPECT_GT(captured->m_UsedSize, 3200);
    EXPECT_EQ(Real("audio_stop_recording", {double(slot)}), 0.0);
}

TEST_F(BufferSounds, AResizedBufferKeepsTheBlockItsSoundStillPlaysFrom)
{
    const int32_t buffer = SampleBuffer(std::vector<int16_t>(4800, 8192));
    const int32_t sound = static_cast<int32_t>(Real("audio_create_buffer_sound", {double(buffer), buffer_s16, 48000, 0, 0, 0}));
    const int32_t id = Play(sound);
    // Plays the first 480 of 4800 frames, so the voice is in the middle of the data when the
    // buffer is resized.
    Mix(480);
    // Kept only to compare addresses; the test never reads through it.
    const uint8_t* before = Buffer_Get(buffer)->m_pData;
    // The buffer moves to a new block; the sound goes on over the old one (a freed block here
    // would be read by the mixer).
    EXPECT_EQ(Call("buffer_resize", {double(buffer), 64000}), "undefined");
    EXPECT_NE(Buffer_Get(buffer)->m_pData, before);
    const std::vector<float> out = Mix(480);
    EXPECT_NEAR(out[2 * 100], 0.25f * 0.70710677f, 1e-6f);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(Real("audio_free_buffer_sound", {double(sound)}), 1.0);
    // The reference belongs to the buffer and not to its memory block, so it is given back
    // properly although the block has changed.
    EXPECT_EQ(Buffer_Get(buffer)->m_RefCount, 0);
}
