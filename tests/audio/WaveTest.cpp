// WAVE payloads into library buffers: every layout the parser takes, and the damaged and refused
// forms, which leave no buffer and never read past the payload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "AudioTestSupport.h"
#include "audio/Wave.h"
#include "support/WaveFixtures.h"

TEST_F(LibraryTest, EveryWaveCaseParsesOrLeavesNoBuffer)
{
    for (const wave::Named& c : wave::Cases()) {
        SCOPED_TRACE(c.name);
        // A block of exactly the payload's size: a read one byte past it is caught.
        const size_t size = c.bytes.size();
        auto* payload = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
        if (size > 0) std::memcpy(payload, c.bytes.data(), size);
        const ALuint buffer = Wave_CreateBuffer(payload, static_cast<int64_t>(size));
        EXPECT_EQ(buffer != 0, c.parses);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        if (buffer != 0) {
            const ALbuffer* b = AL_FindBuffer(context, buffer);
            ASSERT_NE(b, nullptr);
            EXPECT_GE(b->data, payload);
            EXPECT_LE(b->data + b->size, payload + size);  // inside the payload, not a copy
            alDeleteBuffers(1, &buffer);
        }
        std::free(payload);
    }
    // A refused payload leaves no buffer behind in the library either.
    EXPECT_EQ(context->bufferFirst, nullptr);
}

TEST_F(LibraryTest, WaveSamplesGiveTheirFormatRateAndLength)
{
    struct Case {
        std::vector<uint8_t> bytes;
        ALenum format;
        uint32_t rate, frames;
    } cases[] = {
        {wave::Pcm16(1, 22050, {1, 2, 3, 4}), AL_FORMAT_MONO16, 22050, 4},
        {wave::Pcm16(2, 44100, {1, -1, 2, -2, 3, -3}), AL_FORMAT_STEREO16, 44100, 3},
        {wave::File({wave::Format(1, 2, 8000, 8), wave::Data({0, 255, 128, 128})}), AL_FORMAT_STEREO8, 8000, 2},
        {wave::File({wave::Format(1, 1, 11025, 8), wave::Data({1, 2, 3})}), AL_FORMAT_MONO8, 11025, 3},
        {wave::File({wave::Format(1, 1, 8000, 16), wave::Chunk{"LIST", {9, 9, 9}}, wave::Data(wave::Samples16({5, 6}))}),
         AL_FORMAT_MONO16, 8000, 2},
    };
    for (const Case& c : cases) {
        const ALuint buffer = Wave_CreateBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        ASSERT_NE(buffer, 0u);
        const ALbuffer* b = AL_FindBuffer(context, buffer);
        EXPECT_EQ(b->format, c.format);
        EXPECT_EQ(b->frequency, c.rate);
        EXPECT_EQ(b->length, c.frames);
    }
    // The samples of the file with the odd "LIST" chunk are the data's, past its pad byte.
    const std::vector<uint8_t>& listed = cases[4].bytes;
    const ALbuffer* b = AL_FindBuffer(context, Wave_CreateBuffer(listed.data(), static_cast<int64_t>(listed.size())));
    int16_t first = 0;
    std::memcpy(&first, b->data, 2);
    EXPECT_EQ(first, 5);
}

TEST_F(LibraryTest, PCMBuffersTakeEightAndSixteenBitMonoAndStereoOnly)
{
    const int16_t samples[4] = {};
    struct Case {
        int32_t channels, bits;
        bool made;
    } cases[] = {{1, 8, true}, {1, 16, true}, {2, 8, true}, {2, 16, true}, {1, 24, false}, {3, 16, false}, {0, 16, false}};
    for (const Case& c : cases) {
        const ALuint buffer = Audio_CreatePCMBuffer(samples, 8, c.channels, c.bits, 8000);
        EXPECT_EQ(buffer != 0, c.made) << c.channels << "x" << c.bits;
    }
}
