// The mixer's output for known inputs: a sine and a square through gain, panning, pitch
// resampling and the listener's position, compared with samples computed here.
#include <gtest/gtest.h>

#include <cmath>

#include "AudioTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/WaveFixtures.h"

namespace {

// Fixture helpers turn sample vectors into library buffers and start sources on them. Tests then
// pull frames from the device with Mix and compare them with values worked out from the same
// input. Mix moves the sources forward, so consecutive calls return consecutive blocks, and
// whether a property is set before or between them decides what is heard. Integer samples are
// scaled by 1/32768, a power of two, which is why many comparisons can be exact. Reopen switches
// the output format, and sources are built again after it.
std::vector<int16_t> Square(uint32_t n, uint32_t period, int16_t high)
{
    std::vector<int16_t> out;
    // Integer division picks the half period: with period 96, frames 0 to 47 are high and 48 to 95
    // low. A period below 2 would divide by zero.
    for (uint32_t i = 0; i < n; ++i) out.push_back((i / (period / 2)) % 2 == 0 ? high : static_cast<int16_t>(-high));
    return out;
}

class Mixer : public LibraryTest {
protected:
    ALuint Mono16(const std::vector<int16_t>& samples, ALsizei rate)
    {
        // The stored copy outlives this call, so the pointer handed to Buffer stays valid. Growing
        // the outer vector moves the inner ones without relocating their samples.
        m_keep.push_back(samples);
        return Buffer(AL_FORMAT_MONO16, m_keep.back().data(), static_cast<ALsizei>(samples.size() * 2), rate);
    }
    ALuint Floats(ALenum format, const std::vector<float>& samples, ALsizei rate)
    {
        m_floats.push_back(samples);
        // The size is in bytes, four for each float, where Mono16 counts two for each sample.
        return Buffer(format, m_floats.back().data(), static_cast<ALsizei>(samples.size() * 4), rate);
    }
    // A source that plays the buffer at the volume on every channel.
    ALuint Flat(ALuint buffer, float gain, bool looping = false)
    {
        const ALuint s = Source();
        alSourcei(s, AL_SOURCE_UNPANNED, 1);
        // Setting the gain before the first block makes that block start at it; a change between
        // blocks is ramped instead.
        alSourcef(s, AL_GAIN, gain);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, looping ? 1 : 0);
        alSourcePlay(s);
        return s;
    }

    std::vector<std::vector<int16_t>> m_keep;
    std::vector<std::vector<float>> m_floats;
};

// Reads one sample of an interleaved block: frame 47, channel 1 of stereo is index 95. The channel
// count must match the open format, and nothing checks the range.
float At(const std::vector<float>& block, uint32_t frame, int channel, int channels = 2)
{
    return block[static_cast<size_t>(frame) * channels + channel];
}

}  // namespace

TEST_F(Mixer, AtTheDevicesRateASquareIsCopiedExactlyAfterItsGain)
{
    const std::vector<int16_t> square = Square(960, 96, 12000);
    Flat(Mono16(square, 48000), 0.5f);
    const std::vector<float> out = Mix(480);
    for (uint32_t i = 0; i < 480; ++i) {
        ASSERT_EQ(At(out, i, 0), 0.5f * (square[i] / 32768.0f)) << i;
        ASSERT_EQ(At(out, i, 1), At(out, i, 0)) << i;
    }
    // The next block goes on where this one ended.
    const std::vector<float> next = Mix(480);
    // Frame 480 opens the eleventh half period, so it is high again: 0.5 * 12000 / 32768.
    EXPECT_EQ(At(next, 0, 0), 0.5f * (square[480] / 32768.0f));
}

TEST_F(Mixer, AtHalfTheDevicesRateEveryOtherFrameIsTheMeanOfTwo)
{
    // 1000 output frames use 500 source frames, and the last one also reads frame 500 as its
    // neighbour, so 600 keep the end of the data out of the test.
    const std::vector<int16_t> sine = wave::Sine(24000, 440, 0.8, 600);
    const ALuint s = Flat(Mono16(sine, 24000), 1.0f);
    const std::vector<float> out = Mix(1000);
    for (uint32_t i = 0; i < 1000; ++i) {
        const float a = sine[i / 2] / 32768.0f, b = sine[i / 2 + 1] / 32768.0f;
        // The source moves half a frame per output frame. At i = 3 it stands at 1.5, halfway
        // between sine[1] and sine[2].
        const float expected = i % 2 == 0 ? a : 0.5f * a + 0.5f * b;
        ASSERT_NEAR(At(out, i, 0), expected, 1e-6f) << i;
    }
    EXPECT_EQ(Record(s)->positionFrames, 500u);
}

TEST_F(Mixer, PitchResamplesASineToAHigherFrequency)
{
    const uint32_t rate = 48000;
    const double frequency = 200;
    const std::vector<int16_t> sine = wave::Sine(rate, frequency, 0.5, 4000);
    const ALuint s = Flat(Mono16(sine, rate), 1.0f);
    alSourcef(s, AL_PITCH, 1.5f);
    const std::vector<float> out = Mix(2000);
    for (uint32_t i = 0; i < 2000; ++i) {
        // Reading 1.5 source frames per output frame turns 200 Hz into 300 Hz. The tolerance
        // leaves room for 16-bit rounding and for interpolating between samples.
        const double expected = 0.5 * std::sin(2 * M_PI * frequency * 1.5 * i / rate);
        ASSERT_NEAR(At(out, i, 0), expected, 2e-3) << i;
    }
    EXPECT_EQ(Record(s)->positionFrames, 3000u);
}

TEST_F(Mixer, AWorldSourceIsPannedByTheListenersPosition)
{
    const std::vector<int16_t> sine = wave::Sine(48000, 1000, 0.5, 2000);
    // Built without Flat, because an unpanned source would ignore the positions under test.
    const ALuint s = Source();
    alSourcei(s, AL_BUFFER, static_cast<ALint>(Mono16(sine, 48000)));
    alSourcei(s, AL_DISTANCE_MODEL, AL_INVERSE_DISTANCE_CLAMPED);
    alSource3f(s, AL_POSITION, 14, 0, 0);
    alListener3f(AL_POSITION, 10, 0, 0);  // 4 units to the listener's right: attenuation 0.25
    alSourcePlay(s);
    std::vector<float> out = Mix(480);
    for (uint32_t i = 0; i < 480; ++i) {
        ASSERT_NEAR(At(out, i, 0), 0.0f, 1e-6f) << i;
        ASSERT_NEAR(At(out, i, 1), 0.25f * sine[i] / 32768.0f, 1e-6f) << i;
    }
    // The listener moves to the other side: across the next block the gains ramp over.
    alListener3f(AL_POSITION, 18, 0, 0);
    out = Mix(480);
    EXPECT_NEAR(At(out, 0, 1), 0.25f * sine[480] / 32768.0f, 1e-6f);
    // At frame k the old gain is weighted by 1 - k/480 and the new one by k/480, so the last frame
    // is still 1/480 short of the target.
    EXPECT_NEAR(At(out, 479, 1), 0.25f * (1.0f / 480) * sine[959] / 32768.0f, 1e-6f);
    EXPECT_NEAR(At(out, 479, 0), 0.25f * (479.0f / 480) * sine[959] / 32768.0f, 1e-6f);
}

TEST_F(Mixer, AGainChangeRampsAcrossTheNextBlock)
{
    const ALuint s = Flat(Floats(AL_FORMAT_MONO_FLOAT32, std::vector<float>(2000, 1.0f), 48000), 0.0f);
    std::vector<float> out = Mix(480);  // the first block starts at its gain without a ramp
    EXPECT_EQ(At(out, 0, 0), 0.0f);
    alSourcef(s, AL_GAIN, 1.0f);
    out = Mix(480);
    // The ramp starts from the old gain and is at 0.5 on frame 240; the full gain arrives with the
    // first frame of the following block.
    for (uint32_t k = 0; k < 480; ++k) ASSERT_NEAR(At(out, k, 0), k / 480.0f, 1e-5f) << k;
    out = Mix(480);
    EXPECT_EQ(At(out, 0, 0), 1.0f);
}

TEST_F(Mixer, SixteenBitOutputIsClampedAndFloatOutputIsNot)
{
    const std::vector<float> loud = {1.5f, -1.5f, 0.25f, -0.25f};
    // Looping keeps the four-frame buffer playing; played once, it would stop at its end with the
    // last frame unmixed.
    Flat(Floats(AL_FORMAT_MONO_FLOAT32, loud, 48000), 1.0f, true);
    std::vector<float> out = Mix(4);
    EXPECT_EQ(At(out, 0, 0), 1.5f);
    EXPECT_EQ(At(out, 1, 0), -1.5f);
    Reopen(AL_FORMAT_STEREO16, 48000);
    Flat(Floats(AL_FORMAT_MONO_FLOAT32, loud, 48000), 1.0f, true);
    out = Mix(4);
    // 1.5 would be 49152 in 16 bits and is held at 32767, while -1.5 is held at -32768, which
    // reads back as exactly -1.
    EXPECT_EQ(At(out, 0, 0), 32767 / 32768.0f);
    EXPECT_EQ(At(out, 1, 0), -1.0f);
    EXPECT_EQ(At(out, 2, 0), 0.25f);
}

TEST_F(Mixer, AStaticBufferStopsAtItsEndWithoutMixingTheLastFrame)
{
    const ALuint s = Flat(Mono16({1000, 2000, 3000, 4000}, 48000), 1.0f);
    const std::vector<float> out = Mix(8);
    EXPECT_EQ(At(out, 0, 0), 1000 / 32768.0f);
    EXPECT_EQ(At(out, 2, 0), 3000 / 32768.0f);
    EXPECT_EQ(At(out, 3, 0), 0.0f);  // where the data ran out
    EXPECT_EQ(State(s), AL_STOPPED);
    // Running out rewinds the source, so the position is 0 and not 4.
    EXPECT_EQ(Record(s)->positionFrames, 0u);
    ALint has = 0;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 1);  // a static buffer stays for the next play
}

TEST_F(Mixer, AQueueGoesOnIntoItsNextBufferWithoutAGap)
{
    const ALuint b[2] = {Mono16({1000, 2000}, 48000), Mono16({3000, 4000, 5000}, 48000)};
    const ALuint s = Source();
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    alSourceQueueBuffers(s, 2, b);
    alSourcePlay(s);
    // Three frames take all of the first buffer and one frame of the second, which leaves exactly
    // one buffer processed.
    const std::vector<float> out = Mix(3);
    EXPECT_EQ(At(out, 0, 0), 1000 / 32768.0f);
    EXPECT_EQ(At(out, 1, 0), 2000 / 32768.0f);  // the last frame of a buffer is not blended into the next
    EXPECT_EQ(At(out, 2, 0), 3000 / 32768.0f);
    ALint processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 1);
}

// A streaming thread unqueues a played buffer while the source runs dry on the other, then
// queues a fresh one and restarts the source: the fresh one plays, and the played one it then
// unqueues is never the one playing.
TEST_F(Mixer, ASourceThatRanDryGoesOnWithTheBufferQueuedAfterwards)
{
    // Each buffer has its own level, so an output sample tells which one is playing.
    const ALuint a = Mono16({1000, 1000}, 48000), b = Mono16({2000, 2000}, 48000), fresh = Mono16({3000, 3000, 3000}, 48000);
    const ALuint s = Source();
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    const ALuint both[2] = {a, b};
    alSourceQueueBuffers(s, 2, both);
    alSourcePlay(s);
    Mix(2);  // a played
    ALuint done = 0;
    alSourceUnqueueBuffers(s, 1, &done);
    EXPECT_EQ(done, a);
    Mix(2);  // b played: the source ran dry
    EXPECT_EQ(State(s), AL_STOPPED);
    alSourceQueueBuffers(s, 1, &fresh);
    alSourcePlay(s);
    // The dry buffer b is still queued ahead of the fresh one, yet the restart must skip it:
    // hearing 2000 here would mean b was replayed.
    std::vector<float> out = Mix(1);
    EXPECT_EQ(At(out, 0, 0), 3000 / 32768.0f);
    alSourceUnqueueBuffers(s, 1, &done);
    EXPECT_EQ(done, b);
    // One of the fresh buffer's three frames is already used, so this block begins at its second
    // and runs dry on its third.
    out = Mix(3);
    EXPECT_EQ(At(out, 0, 0), 3000 / 32768.0f);
    EXPECT_EQ(State(s), AL_STOPPED);
    ALint processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 1);
}

TEST_F(Mixer, LoopingOneFrameBuffersNeverStopWhateverTheirPitch)
{
    // At 7.5 each output frame steps over several lengths of the one-frame buffer, so the position
    // has to wrap more than once per step.
    for (float pitch : {1.0f, 2.0f, 7.5f}) {
        const ALuint s = Flat(Mono16({8192}, 48000), 1.0f, true);
        alSourcef(s, AL_PITCH, pitch);
        for (int block = 0; block < 3; ++block) {
            const std::vector<float> out = Mix(64);
            for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(At(out, i, 0), 0.25f) << pitch << " " << i;
        }
        EXPECT_EQ(State(s), AL_PLAYING) << pitch;
        // Left playing, this source would add its 0.25 to the next pitch's output.
        alSourceStop(s);
    }
}

TEST_F(Mixer, AnOffsetPastTheEndIsNeverReadFrom)
{
    const ALuint once = Flat(Mono16({1000, 2000, 3000, 4000}, 48000), 1.0f);
    alSourcef(once, AL_SAMPLE_OFFSET, 1000.0f);
    std::vector<float> out = Mix(4);
    EXPECT_EQ(At(out, 0, 0), 0.0f);
    EXPECT_EQ(State(once), AL_STOPPED);
    // The first source has stopped by now, so only the looping one is heard in the next block.
    const ALuint looped = Flat(Mono16({1000, 2000, 3000, 4000}, 48000), 1.0f, true);
    alSourcef(looped, AL_SAMPLE_OFFSET, 1001.0f);  // a whole number of loops on: frame 1
    out = Mix(2);
    EXPECT_EQ(At(out, 0, 0), 2000 / 32768.0f);
    EXPECT_EQ(At(out, 1, 0), 3000 / 32768.0f);
}

TEST_F(Mixer, ASourceStartedWithinAFrameIsPlacedIntoTheNextBlock)
{
    KXOpenAL_SetLastMixTime(5000000);
    KXOpenAL_SetFrameTime(5000000 + 1000);  // 1 ms later: 48 frames at 48000 Hz
    const ALuint s = Flat(Mono16(std::vector<int16_t>(1000, 4096), 48000), 1.0f);
    const std::vector<float> out = Mix(480);
    EXPECT_EQ(At(out, 47, 0), 0.0f);
    EXPECT_EQ(At(out, 48, 0), 0.125f);
    // The 48 silent frames before the start use up no source data: 480 - 48 = 432.
    EXPECT_EQ(Record(s)->positionFrames, 480u - 48u);
}

TEST_F(Mixer, StereoSourcesAreRoutedToEachLayout)
{
    // Mono output gets the mean of both sides, (0.5 - 0.25) / 2 = 0.125. The wider layouts repeat
    // the left and right pair and put that mean on channels 2 and 3.
    struct Case {
        ALenum format;
        std::vector<float> expected;  // one output frame of a (0.5, -0.25) source
    } cases[] = {
        {AL_FORMAT_MONO_FLOAT32, {0.125f}},
        {AL_FORMAT_STEREO_FLOAT32, {0.5f, -0.25f}},
        {AL_FORMAT_QUAD32, {0.5f, -0.25f, 0.5f, -0.25f}},
        {AL_FORMAT_51CHN32, {0.5f, -0.25f, 0.125f, 0.125f, 0.5f, -0.25f}},
        {AL_FORMAT_71CHN32, {0.5f, -0.25f, 0.125f, 0.125f, 0.5f, -0.25f, 0.5f, -0.25f}},
    };
    for (const Case& c : cases) {
        Reopen(c.format, 48000);
        Flat(Floats(AL_FORMAT_STEREO_FLOAT32, {0.5f, -0.25f, 0.5f, -0.25f}, 48000), 1.0f, true);
        const std::vector<float> out = Mix(2);
        // Only frame 0 is compared, so the index is the channel itself whatever the layout's
        // width.
        for (size_t j = 0; j < c.expected.size(); ++j) EXPECT_EQ(out[j], c.expected[j]) << std::hex << c.format << " " << j;
    }
}

TEST_F(Mixer, SourcesWithoutAMixingFunctionOrListenerAreSilentButStillAdvance)
{
    const double doubles[4] = {0.5, 0.5, 0.5, 0.5};
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO_DOUBLE_EXT, doubles, sizeof doubles, 48000);
    const ALuint s = Flat(b, 1.0f);
    const ALuint masked = Flat(Mono16(std::vector<int16_t>(100, 8000), 48000), 1.0f);
    alSourceMask(masked, 2);  // heard by listener 2 only
    DebugConsoleCapture debug;
    const std::vector<float> out = Mix(16);
    // The whole text is compared, so the message must appear once for the block and not once per
    // frame.
    EXPECT_EQ(debug.Text(), "no mixing function for 1 source channels 8 source bytes\n");
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // The four frames ran out within the 16 mixed, so the source ended as an audible one would.
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Record(masked)->positionFrames, 16u);
}

TEST_F(Mixer, EightBitAndStereoSamplesConvertAroundTheirSilence)
{
    const uint8_t bytes[4] = {128, 255, 0, 64};
    const ALuint b = Buffer(AL_FORMAT_MONO8, bytes, 4, 48000);
    Flat(b, 1.0f, true);
    const std::vector<float> out = Mix(4);
    EXPECT_EQ(At(out, 0, 0), 0.0f);
    // Unsigned 8-bit samples rest at 128: 255 gives (255 - 128) / 128, 0 gives -1 and 64 gives
    // -0.5.
    EXPECT_EQ(At(out, 1, 0), 127 / 128.0f);
    EXPECT_EQ(At(out, 2, 0), -1.0f);
    EXPECT_EQ(At(out, 3, 0), -0.5f);
}
