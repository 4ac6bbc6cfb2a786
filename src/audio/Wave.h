// At the edge of the sound engine: RIFF WAVE payloads made into library buffers, the object
// through which the engine opens the playback device, and the media-control commands.
#pragma once

#include <cstdint>

#include "audio/al/KXOpenAL.h"

// A library buffer of the samples of an uncompressed PCM WAVE payload, or 0 when the payload
// does not parse (or the library refuses its samples). The buffer points into the payload.
ALuint Wave_CreateBuffer(const uint8_t* payload, int64_t length);
// A library buffer of 8- or 16-bit mono or stereo samples, or 0.
ALuint Audio_CreatePCMBuffer(const void* data, int64_t bytes, int32_t channels, int32_t bits, int32_t rate);

// Opens the library's default playback device and makes a context on it current.
class SoundHardware {
public:
    // Nothing under "-noaudio" or while the context is open.
    void Init();
    float masterVolume = 1.0f;
};
// The context made current by SoundHardware::Init, or null.
ALCcontext* SoundHardware_Context();
// Destroys the context and closes its device.
void SoundHardware_Close();

// A media-control command (MP3 files played through the library): open, play, pause, resume,
// stop, seek, close, status and setaudio. Answers the command's answer text ("" for commands it
// does not know); the text is valid until the next call.
const char* MCI_command(const char* command);
// Closes every opened media file (shut-down).
void MCI_CloseAll();
