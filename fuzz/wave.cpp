// libFuzzer target over WAVE payloads: the parser and the library buffer made of them. Every
// input must either make a buffer that lies inside it or make none; a buffer made is mixed once
// so that its samples are read as the mixer reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/Wave.h"
#include "AudioFuzz.h"
#include "audio/al/ALInternal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    audiofuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size: a read one byte past it is caught.
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(payload, data, size);
    const ALuint buffer = Wave_CreateBuffer(payload, static_cast<int64_t>(size));
    if (buffer != 0) {
        const ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), buffer);
        if (b == nullptr || b->data < payload || b->data + b->size > payload + size || b->length == 0) std::abort();
        audiofuzz::MixOnce(buffer, size % 2 != 0, 0.25f + static_cast<float>(size % 16));
        alDeleteBuffers(1, &buffer);
    }
    alGetError();
    std::free(payload);
    return 0;
}
