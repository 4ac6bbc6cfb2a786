// libFuzzer target over Ogg Vorbis data on the decoding path: the stream opened through the
// in-memory callbacks (its length, rate and channels learnt), then decoded whole into a library
// buffer, which is mixed once. Every input must either be refused or make a buffer of whole
// 16-bit frames of its own stream, never a crash, a hang or a giant allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "AudioFuzz.h"
#include "audio/al/ALInternal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    audiofuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // A block of exactly the input's size: a read one byte past it is caught.
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(payload, data, size);
    CSound sound;
    sound.compressed = 1;
    sound.compressedData = payload;
    sound.compressedLength = static_cast<int32_t>(size);
    COggAudio::SoundInfo(&sound);
    if (sound.channels < 1 || sound.channels > 2 || sound.totalSamples < 0) std::abort();
    const ALuint buffer = DecompressOgg(&sound);
    if (buffer != 0) {
        alBufferOwnData(buffer);
        const ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), buffer);
        if (b == nullptr || b->length == 0 || b->size % (2u * static_cast<uint32_t>(sound.channels)) != 0) std::abort();
        audiofuzz::MixOnce(buffer);
        alDeleteBuffers(1, &buffer);
    }
    alGetError();
    std::free(payload);
    return 0;
}
