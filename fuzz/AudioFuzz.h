// What the audio fuzz targets share: quiet consoles, a device that mixes float stereo blocks
// into memory with a current context, and one block of a buffer mixed through a source.
#pragma once

#include "audio/al/ALInternal.h"
#include "QuietConsoles.h"

namespace audiofuzz {

class FuzzDevice final : public ALCdevice_struct {};

inline FuzzDevice* g_device = nullptr;
inline float g_block[2 * 256];

inline void Init()
{
    QuietConsoles();
    g_device = new FuzzDevice;
    g_device->format = AL_FORMAT_STEREO_FLOAT32;
    InitPanning(g_device);
    alcMakeContextCurrent(alcCreateContext(g_device, nullptr));
}

// The buffer played once by a source of its own, so that its samples are read as the mixer reads
// them; the source is gone afterwards, the buffer is left to the caller.
inline void MixOnce(ALuint buffer, bool looping = false, float pitch = 1.0f)
{
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, looping ? 1 : 0);
    alSourcef(source, AL_PITCH, pitch);
    alSourcePlay(source);
    AL_MixBlock(g_device, g_block, 256);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
}

}  // namespace audiofuzz
