// The audio library's calls: errors, buffers, sources and their state, the listener, contexts and
// the alc queries.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "platform/MemoryManager.h"
#include "support/ConsoleCapture.h"

#include <cstdio>
#include <cstring>

namespace {

// Calls the audio library directly, without the engine, and checks each call by its error code, by
// reading values back and by looking into the library's own records. The fixture supplies one
// device with a current context, and buffers, sources and the listener all belong to that context.
// Errors go to a single slot that reading empties, so a check has to read it before the next
// failing call. State changes come from play, pause and stop calls, while positions and queues
// move on when a block is mixed. Buffers keep a pointer to this array, so it must outlive them.
const int16_t kFour[4] = {1000, 2000, 3000, 4000};

}  // namespace

TEST_F(LibraryTest, TheLastErrorIsTheLatestAndReadingClearsIt)
{
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_QUAD8, kFour, 8, 8000);  // AL_INVALID_ENUM
    alBufferData(b, AL_FORMAT_MONO16, kFour, 0, 8000);  // AL_INVALID_VALUE
    // The second failure replaced the first. Standard OpenAL keeps the earliest error until it is
    // read, so code written for that would misread this value.
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(LibraryTest, BufferDataIsCheckedAndKeepsTheCallersPointer)
{
    ALuint b = 0;
    alGenBuffers(1, &b);
    struct Case {
        ALenum format;
        ALsizei bytes, rate;
        ALenum error;
    } cases[] = {
        {AL_FORMAT_MONO16, 0, 8000, AL_INVALID_VALUE},      // no bytes
        {AL_FORMAT_QUAD8, 8, 8000, AL_INVALID_ENUM},        // a device format, not a buffer one
        {AL_FORMAT_MONO16, 3, 8000, AL_INVALID_VALUE},      // a frame and a half
        {AL_FORMAT_MONO16, 8, 0, AL_INVALID_VALUE},         // a rate that never advances
        {AL_FORMAT_STEREO16, 8, 8000, AL_NO_ERROR},
    };
    // All rows reuse one buffer name. The only accepted row comes last, and the record checks
    // below read what it stored.
    for (const Case& c : cases) {
        alBufferData(b, c.format, kFour, c.bytes, c.rate);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " " << c.bytes;
    }
    alBufferData(b + 100, AL_FORMAT_MONO16, kFour, 8, 8000);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);

    const ALbuffer* record = AL_FindBuffer(context, b);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, reinterpret_cast<const uint8_t*>(kFour));  // not copied
    // Length is counted in frames: 8 bytes of 16-bit stereo at 4 bytes a frame give 2.
    EXPECT_EQ(record->length, 2u);
    ALint v = 0;
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 8000);
    // Name 0 stands for no buffer, so asking it for a property is an error and not a zero result.
    alGetBufferi(0, AL_BITS, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetBufferi(b, AL_BITS, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetBufferi(b, AL_GAIN, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);

    const float floats[2] = {0.5f, -0.5f};
    // Filling the same name again replaces its format, so the bit depth read back goes from 16 to
    // 32.
    alBufferData(b, AL_FORMAT_MONO_FLOAT32, floats, 8, 8000);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 32);
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_TRUE(alIsBuffer(b));
}

TEST_F(LibraryTest, ChangingTheCallersSamplesChangesWhatPlays)
{
    int16_t samples[4] = {8192, 8192, 8192, 8192};
    const ALuint s = Playing(Buffer(AL_FORMAT_MONO16, samples, 8, 48000), true);
    // Without panning the 1/sqrt(2) share is not applied, so the output is the bare sample value:
    // 8192 / 32768 = 0.25.
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    EXPECT_NEAR(Mix(2)[0], 0.25f, 1e-6f);
    for (int16_t& v : samples) v = -16384;
    // The library reads the samples during the mix, through the pointer it was given. The array
    // therefore has to stay alive and in place for as long as a source may play it.
    EXPECT_NEAR(Mix(2)[0], -0.5f, 1e-6f);
}

TEST_F(LibraryTest, DeletingAnOwningBufferFreesItsDataAndAnotherLeavesIt)
{
    // Comes from the memory manager because the buffer is about to take the block over; the test
    // never frees it itself.
    auto* owned = static_cast<int16_t*>(QV_ALLOC(8, true));
    ALuint both[2] = {Buffer(AL_FORMAT_MONO16, owned, 8, 8000), Buffer(AL_FORMAT_MONO16, kFour, 8, 8000)};
    alBufferOwnData(both[0]);
    // Handing over ownership releases nothing yet; the block stays allocated while the buffer
    // exists.
    EXPECT_TRUE(MemoryManager::IsAllocated(owned));
    alDeleteBuffers(2, both);
    EXPECT_FALSE(alIsBuffer(both[0]));
    EXPECT_FALSE(alIsBuffer(both[1]));
    EXPECT_EQ(kFour[3], 4000);  // the caller's data is left alone
    // Owning or naming a buffer that does not exist is ignored without an error, unlike reading a
    // property of one.
    alBufferOwnData(0);
    alBufferName(999, "nothing");
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(LibraryTest, ABufferASourcePlaysOrQueuesIsNotDeleted)
{
    const ALuint played = Buffer(AL_FORMAT_MONO16, kFour, 8, 8000);
    const ALuint queued = Buffer(AL_FORMAT_MONO16, kFour, 8, 8000);
    const ALuint stopped = Buffer(AL_FORMAT_MONO16, kFour, 8, 8000);
    Playing(played, true);
    const ALuint q = Source();
    // This source is never started: being in a queue is enough to protect a buffer.
    alSourceQueueBuffers(q, 1, &queued);
    const ALuint s = Source();
    alSourcei(s, AL_BUFFER, static_cast<ALint>(stopped));
    const ALuint all[3] = {played, queued, stopped};
    // One call covers all three names. The refusals set the error but do not end the loop, so the
    // third buffer is still deleted after two were kept.
    alDeleteBuffers(3, all);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_TRUE(alIsBuffer(played));
    EXPECT_TRUE(alIsBuffer(queued));
    // A source that only holds it lets it go.
    EXPECT_FALSE(alIsBuffer(stopped));
    // Starts at 1 so that the 0 below proves the source was really detached.
    ALint has = 1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
    // Queued on a second source, a buffer would be cut out of the first queue.
    const ALuint other = Source();
    alSourceQueueBuffers(other, 1, &queued);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    ALint count = 0;
    alGetSourcei(other, AL_BUFFERS_QUEUED, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(LibraryTest, DeletedSourcesComeBackFirstMostRecentFirstAsTheyWere)
{
    ALuint ids[3];
    alGenSources(3, ids);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[2], 3u);
    alSourcef(ids[0], AL_PITCH, 2.0f);
    alSourcePlay(ids[0]);
    alDeleteSources(1, &ids[0]);
    // The free list works as a stack. The first source goes in and then the second, so the next
    // ids are 2, then 1, and then the new id 4, because 3 is still in use.
    alDeleteSources(1, &ids[1]);
    ALuint again[3];
    alGenSources(3, again);
    EXPECT_EQ(again[0], ids[1]);
    EXPECT_EQ(again[1], ids[0]);
    EXPECT_EQ(again[2], 4u);
    ALfloat pitch = 0;
    alGetSourcef(ids[0], AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f);
    // A reused source brings its old pitch and even its playing state along, so whoever generates
    // one must set all it depends on before using it.
    EXPECT_EQ(State(ids[0]), AL_PLAYING);  // state kept through the free list
}

TEST_F(LibraryTest, SourceParametersAreCheckedAsTheyAreSet)
{
    const ALuint s = Source();
    struct Case {
        ALenum parameter;
        float value;
        ALenum error;
        float stored;  // read back with alGetSourcef
    } cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
        {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0.001f},
        {AL_PITCH, NAN, AL_INVALID_VALUE, 0.001f},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
        {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 1.0f},
        {AL_MIN_GAIN, 0.25f, AL_NO_ERROR, 0.25f},
        {AL_CONE_OUTER_GAIN, 0.5f, AL_NO_ERROR, 0.5f},
        {AL_REFERENCE_DISTANCE, -1.0f, AL_INVALID_VALUE, 1.0f},
        {AL_ROLLOFF_FACTOR, 2.0f, AL_NO_ERROR, 2.0f},
        {AL_MAX_DISTANCE, 50.0f, AL_NO_ERROR, 50.0f},
        {AL_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE, 1.0f},
        {AL_BYTE_OFFSET, 10.0f, AL_NO_ERROR, 0.0f},
    };
    // The rows share one source, so a refused value must leave what was there: pitch 0 is raised
    // to 0.001, and the negative and NaN rows after it still read 0.001.
    for (const Case& c : cases) {
        alSourcef(s, c.parameter, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.parameter;
        // A value no row expects, so a getter that writes nothing fails the comparison.
        float v = -7;
        alGetSourcef(s, c.parameter, &v);
        EXPECT_EQ(v, c.stored) << std::hex << c.parameter;
    }
    alSourcef(s, AL_ORIENTATION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // A source that does not exist: nothing, and no error.
    alSourcef(s + 50, AL_GAIN, 0.5f);
    alSourcei(s + 50, AL_LOOPING, 1);
    alSource3f(s + 50, AL_POSITION, 1, 2, 3);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    float v = 0;
    // Setters pass over an unknown source in silence, but getters report it, since they have no
    // value to give.
    alGetSourcef(s + 50, AL_GAIN, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetSourcef(s, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // Looping takes 0 or 1 only; other numbers are refused and not read as true.
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint i = 0;
    alGetSourcei(s, AL_MAX_DISTANCE, &i);
    EXPECT_EQ(i, 50);
    // The largest float is a valid distance, but it does not fit an int, and a plain C++ cast of
    // it would be undefined behaviour.
    alSourcef(s, AL_MAX_DISTANCE, 3.4028235e38f);
    alGetSourcei(s, AL_MAX_DISTANCE, &i);  // beyond the integers: the defined conversion
    EXPECT_EQ(i, INT32_MIN);
    // The type is settled by how buffers are attached, and this source has had none.
    alGetSourcei(s, AL_SOURCE_TYPE, &i);
    EXPECT_EQ(i, AL_UNDETERMINED);
    alGetSourcei(s, AL_DISTANCE_MODEL, &i);
    EXPECT_EQ(i, AL_INVERSE_DISTANCE_CLAMPED);
}

TEST_F(LibraryTest, TheGainReadBackIsTheOneLastMixed)
{
    const ALuint s = Playing(Buffer(AL_FORMAT_MONO16, kFour, 8, 8000), true);
    alSourcef(s, AL_GAIN, 0.5f);
    float gain = 0;
    alGetSourcef(s, AL_GAIN, &gain);
    // The new gain waits for the mixer, so a read straight after setting it still gives the
    // default of 1.
    EXPECT_EQ(gain, 1.0f);
    Mix(16);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(LibraryTest, TheBufferOfAPlayingSourceCannotChangeAndReadsAsOne)
{
    const ALuint b = Buffer(AL_FORMAT_MONO16, kFour, 8, 8000);
    const ALuint s = Playing(b);
    // Even taking the buffer away with 0 is refused while the source plays; it has to be stopped
    // first.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint v = 0;
    alGetSourcei(s, AL_BUFFER, &v);
    EXPECT_EQ(v, 1);  // 1 for "has one", not the buffer's id
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 12345);  // names nothing: no buffer, no error
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcei(s, AL_BUFFER, &v);
    EXPECT_EQ(v, 0);
}

TEST_F(LibraryTest, PlayPauseAndStopMoveTheStateAndThePosition)
{
    const ALuint b = Buffer(AL_FORMAT_MONO16, kFour, 8, 8000);
    const ALuint s = Source();
    EXPECT_EQ(State(s), AL_INITIAL);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    // A play copies the frame time and the play mask into the source, so both have to be set
    // before it.
    KXOpenAL_SetFrameTime(777);
    alPlayMask(4);
    alSourcePlay(s);
    EXPECT_EQ(Record(s)->scheduledStart, 777);
    EXPECT_EQ(Record(s)->listenerMask, 4);
    EXPECT_EQ(Record(s)->firstMix, 1);
    // Puts the mask back for later plays.
    alPlayMask(1);
    // On a playing source an offset moves the position at once, without a mix: 3 is the last of
    // the 4 frames.
    alSourcef(s, AL_SAMPLE_OFFSET, 3.0f);
    alSourcePause(s);
    float offset = 0;
    alGetSourcef(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 3.0f);
    alGetSourcef(s, AL_SEC_OFFSET, &offset);
    EXPECT_FLOAT_EQ(offset, 3.0f / 8000.0f);
    alSourcePlay(s);  // from a pause the position stays
    EXPECT_EQ(Record(s)->positionFrames, 3u);
    alSourceStop(s);
    alGetSourcef(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 0.0f);  // only while playing or paused
    alSourcePlay(s);
    // Playing from stopped starts over at frame 0, whereas playing from paused went on at 3.
    EXPECT_EQ(Record(s)->positionFrames, 0u);
    alSourcef(s, AL_SEC_OFFSET, 0.00025f);  // two frames at 8000 Hz
    // 0.00025 s * 8000 Hz = 2 frames, using the rate of the buffer and not of the output.
    EXPECT_EQ(Record(s)->positionFrames, 2u);
    alSourcePlay(99);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(LibraryTest, QueuedBuffersAreProcessedAndUnqueuedInOrder)
{
    // The buffers hold 4, 2 and 3 frames at 48000 Hz.
    const ALuint b[3] = {Buffer(AL_FORMAT_MONO16, kFour, 8, 48000), Buffer(AL_FORMAT_MONO16, kFour, 4, 48000),
                         Buffer(AL_FORMAT_MONO16, kFour, 6, 48000)};
    const ALuint s = Source();
    // The 0 and the unknown 777 are skipped and the valid names keep their order, so the queue
    // holds three.
    const ALuint withJunk[5] = {b[0], 0, 777, b[1], b[2]};
    alSourceQueueBuffers(s, 5, withJunk);
    ALint v = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &v);
    EXPECT_EQ(v, 3);
    // The first buffer becomes current when it is queued, before anything plays.
    EXPECT_EQ(Record(s)->current, AL_FindBuffer(context, b[0]));
    ALuint out[3] = {};
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);  // nothing processed yet
    alSourcePlay(s);
    Mix(4 + 2);  // the first buffer and the second
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &v);
    // A buffer counts as processed as soon as its last frame is mixed: after exactly 6 frames two
    // are done, and the source plays on with the third.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(State(s), AL_PLAYING);
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], b[1]);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &v);
    EXPECT_EQ(v, 1);
    // The third buffer has only 3 frames left to give, so the queue runs dry inside this block and
    // the source stops by itself.
    Mix(16);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Record(s)->current, nullptr);  // no current buffer after the last one
    alSourceStop(s);
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(out[0], b[2]);
}

TEST_F(LibraryTest, TheListenerTakesItsParametersAndRefusesOthers)
{
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_EQ(context->listener.gain, 0.5f);
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alListenerf(AL_PITCH, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alListener3f(AL_DIRECTION, 1, 2, 3);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // Six floats in one array: the forward vector first, then the up vector.
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(context->listener.at[0], 1.0f);
    EXPECT_EQ(context->listener.up[2], 1.0f);
    const float position[3] = {4, 5, 6};
    alListenerfv(AL_POSITION, position);
    EXPECT_EQ(context->listener.position[2], 6.0f);
    alDistanceModel(AL_LINEAR_DISTANCE);
    EXPECT_EQ(context->distanceModel, AL_LINEAR_DISTANCE);
    // Not one of the distance models, so it is refused as a bad value and not as a bad enum.
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(LibraryTest, AlcAnswersForTheDeviceAndIgnoresWhatItDoesNotKnow)
{
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "KXOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetContextsDevice(context), device);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetError(device), 0);
    DebugConsoleCapture debug;
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    // A start value other than 0 shows that the capture query really writes its 0.
    ALCint values[1] = {-5};
    alcGetIntegerv(device, 0x1234, 1, values);
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, values);
    EXPECT_EQ(values[0], 0);
    // Exactly two messages: the capture sample count is answered quietly, while 0x1234 is reported
    // in decimal as 4660.
    EXPECT_EQ(debug.Text(),
              "KXOpenAl alcGetString currently does not support getting the name of a device\n"
              "KXOpenAl alcGetIntegerv currently does not support parameter 4660\n");
}

TEST_F(LibraryTest, WithoutACurrentContextCallsDoNothing)
{
    alcMakeContextCurrent(nullptr);
    ALuint ids[2] = {};
    alGenSources(2, ids);
    EXPECT_EQ(ids[0], 0u);
    alGenBuffers(1, ids);
    EXPECT_EQ(ids[0], 0u);
    alSourcePlay(1);
    alPlayMask(8);
    // Filled with 9 so that a mixer that wrote even silence would be noticed.
    std::vector<float> out(4, 9.0f);
    MixSources(device, out.data(), 2);  // nothing written without a context
    EXPECT_EQ(out[0], 9.0f);
    alcMakeContextCurrent(context);
    // The mask is kept in the context, so the 8 set while none was current went nowhere and the
    // context still has its 1.
    EXPECT_EQ(context->playMask.load(), 1);
}

TEST_F(LibraryTest, TheDebugViewListsEverySourceWithItsQueue)
{
    struct Drawn {
        std::string lines;
        int rects = 0;
    };
    // Static so that the hooks, plain function pointers, can reach it without a capture.
    static Drawn drawn;
    drawn = {};
    // The drawing hooks are global, so they are saved here and put back before the checks.
    KXOpenALDebugDraw saved = g_KXOpenALDebugDraw;
    g_KXOpenALDebugDraw.printText = [](float x, float y, uint32_t, uint32_t colour, const char* text) {
        char line[128];
        std::snprintf(line, sizeof line, "%g,%g %08x %s\n", x, y, colour, text);
        drawn.lines += line;
    };
    g_KXOpenALDebugDraw.fillRect = [](float, float, float, float, uint32_t) { ++drawn.rects; };
    // A fixed 10 per character and a line height of 20 make the positions predictable: the heading
    // is at y 100, the next title at 120 and the first source at 140.
    g_KXOpenALDebugDraw.textWidth = [](const char* text) { return 10.0f * static_cast<float>(std::strlen(text)); };
    g_KXOpenALDebugDraw.lineHeight = 20;
    g_KXOpenALDebugDraw.voiceActive = [](int index) { return index == 0; };
    const ALuint queued[2] = {Buffer(AL_FORMAT_MONO16, kFour, 8, 8000), Buffer(AL_FORMAT_MONO16, kFour, 8, 8000)};
    const ALuint s = Source();
    alSourceQueueBuffers(s, 2, queued);
    alBufferName(queued[0], "beep.wav");
    alSourcePlay(s);
    Source();  // initial: not listed
    KXOpenAL_DrawDebug();
    g_KXOpenALDebugDraw = saved;
    EXPECT_NE(drawn.lines.find("10,100 ffffffff Audio Debug!\n10,120 ffffffff Active Sources\n10,140 ffffffff 1\n"),
              std::string::npos)
        << drawn.lines;
    EXPECT_NE(drawn.lines.find("40,140 ffffffff 1\n"), std::string::npos) << drawn.lines;  // its buffer, in use
    EXPECT_NE(drawn.lines.find("ffffffff beep.wav  \n"), std::string::npos) << drawn.lines;
    EXPECT_EQ(drawn.rects, 3);  // two queue boxes and the position mark in the current one
    // A second listed source would be drawn at y 160, so finding nothing there shows that the
    // source still in its initial state was left out.
    EXPECT_EQ(drawn.lines.find(",160 "), std::string::npos) << "one line only";
}
