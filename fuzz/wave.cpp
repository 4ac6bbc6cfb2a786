// libFuzzer target over WAVE payloads: the parser and the library buffer made of them. Every
// input must either make a buffer that lies inside it or make none; a buffer made is mixed once
// so that its samples are read as the mixer reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/Wave.h"
#include "audio/al/ALInternal.h"
#include "platform/Console.h"

namespace {

DummyConsole g_quiet;

class FuzzDevice final : public ALCdevice_struct {};
FuzzDevice* g_device = nullptr;
float g_block[2 * 256];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DebugConsole = &g_quiet;
    OutputConsole = &g_quiet;
    VerboseConsole = &g_quiet;
    g_device = new FuzzDevice;
    g_device->format = AL_FORMAT_STEREO_FLOAT32;
    InitPanning(g_device);
    alcMakeContextCurrent(alcCreateContext(g_device, nullptr));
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
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, size % 2);
        alSourcef(source, AL_PITCH, 0.25f + static_cast<float>(size % 16));
        alSourcePlay(source);
        AL_MixBlock(g_device, g_block, 256);
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    alGetError();
    std::free(payload);
    return 0;
}
