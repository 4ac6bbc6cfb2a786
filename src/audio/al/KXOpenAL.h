// KXOpenAL: the program's own audio library. It offers the sound engine a subset of the OpenAL
// 1.1 programming interface (al and alc functions with the standard's enumeration values and
// those of its float and double format extensions) and does all of it itself: contexts,
// buffers, sources and the listener, a software mixer, and output and capture devices over
// SDL's audio. One context is current at a time; every al function works on it.
#pragma once

#include <cstdint>

typedef char ALboolean;
typedef char ALchar;
typedef int ALint;
typedef unsigned int ALuint;
typedef int ALsizei;
typedef int ALenum;
typedef float ALfloat;
typedef void ALvoid;
typedef char ALCboolean;
typedef char ALCchar;
typedef int ALCint;
typedef unsigned int ALCuint;
typedef int ALCsizei;
typedef int ALCenum;
typedef void ALCvoid;

struct ALCcontext;
class ALCdevice_struct;
typedef ALCdevice_struct ALCdevice;

constexpr ALboolean AL_FALSE = 0;
constexpr ALboolean AL_TRUE = 1;

// Errors.
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
// A buffer that a source still plays or has queued, a buffer queued twice, or no current context.
constexpr ALenum AL_INVALID_OPERATION = 0xA004;

// Sample formats.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// Buffer queries.
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;

// Source and listener parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_UNDETERMINED = 0x1030;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
// The library's own: a source whose every output channel gets the same gain.
constexpr ALenum AL_SOURCE_UNPANNED = 0xE000;

// alc parameters.
constexpr ALCenum ALC_DEVICE_SPECIFIER = 0x1005;
constexpr ALCenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALCenum ALC_CAPTURE_SAMPLES = 0x312;

// Errors and state.
ALenum alGetError();
void alDistanceModel(ALenum model);
// The listener mask alSourcePlay gives every source it starts. Takes no lock.
void alPlayMask(ALint mask);

// Buffers. alBufferData keeps the caller's pointer: the memory must live as long as the
// buffer refers to it, unless alBufferOwnData hands it over (it is then freed through the
// memory manager with the buffer).
void alGenBuffers(ALsizei count, ALuint* ids);
void alDeleteBuffers(ALsizei count, const ALuint* ids);
ALboolean alIsBuffer(ALuint id);
void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint id, ALenum parameter, ALint* value);
void alBufferOwnData(ALuint id);
void alBufferName(ALuint id, const char* text);

// Sources and the listener.
void alGenSources(ALsizei count, ALuint* ids);
void alDeleteSources(ALsizei count, const ALuint* ids);
void alSourcef(ALuint id, ALenum parameter, ALfloat value);
void alSourcei(ALuint id, ALenum parameter, ALint value);
void alSource3f(ALuint id, ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
void alGetSourcef(ALuint id, ALenum parameter, ALfloat* value);
void alGetSourcei(ALuint id, ALenum parameter, ALint* value);
void alSourcePlay(ALuint id);
void alSourcePause(ALuint id);
void alSourceStop(ALuint id);
void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* buffers);
void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* buffers);
void alSourceMask(ALuint id, ALint mask);
void alListenerf(ALenum parameter, ALfloat value);
void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
void alListenerfv(ALenum parameter, const ALfloat* values);

// Devices and contexts.
ALCdevice* alcOpenDevice(const ALCchar* name);
ALCboolean alcCloseDevice(ALCdevice* device);
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
void alcDestroyContext(ALCcontext* context);
ALCboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice* alcGetContextsDevice(ALCcontext* context);
ALCenum alcGetError(ALCdevice* device);
const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter);
void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values);
ALCdevice* alcCaptureOpenDevice(const ALCchar* name, ALCuint frequency, ALCenum format, ALCsizei bufferSize);
ALCboolean alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, ALCvoid* destination, ALCsizei samples);

// The library's debug view of its sources (the debug overlay calls it when its audio view is on).
void KXOpenAL_DrawDebug();

// Drawing for the debug view, installed by the debug overlay (whether a voice plays, by the sound
// engine); until then the view draws nothing.
struct KXOpenALDebugDraw {
    void (*printText)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
    void (*fillRect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
    // The width of a text in the debug font, and its line height.
    float (*textWidth)(const char* text) = nullptr;
    float lineHeight = 0.0f;
    // True when the sound engine's voice of that index exists and is active.
    bool (*voiceActive)(int index) = nullptr;
};
extern KXOpenALDebugDraw g_KXOpenALDebugDraw;

// The sound engine's frame time in microseconds (its clock at the last audio tick): stamped into
// every source alSourcePlay starts, so that the mixer places the start within its next block.
void KXOpenAL_SetFrameTime(int64_t microseconds);
// The end of the last mixed block on the program clock (0 until the first block).
int64_t KXOpenAL_GetLastMixTime();
void KXOpenAL_SetLastMixTime(int64_t microseconds);

// Makes the playback device alcOpenDevice tries first (null: the SDL device). A device the
// factory makes goes through the same steps, with the silent device as the fallback.
using KXOpenALDeviceFactory = ALCdevice* (*)();
void KXOpenAL_SetPlaybackDeviceFactory(KXOpenALDeviceFactory factory);
