// libFuzzer target over Ogg Vorbis data on the decoding path: the stream opened through the
// in-memory callbacks (its length, rate and channels learnt), then decoded whole into a library
// buffer, which is mixed once. Every input must either be refused or make a buffer of whole
// 16-bit frames of its own stream, never a crash, a hang or a giant allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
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
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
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
