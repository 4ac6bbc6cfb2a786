// The records and shared routines inside the audio library: contexts, buffers, sources, the
// listener, the device base class, the mixer and the spatialisation.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/al/KXOpenAL.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

struct ALsource;

struct ALbuffer {
    ALbuffer* next = nullptr;  // the context's buffer list
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr;  // the queue of the source it is queued on
    ALbuffer* queuePrev = nullptr;
    const uint8_t* data = nullptr;  // the caller's memory (owned when flags bit 0 is set)
    uint32_t size = 0;
    ALenum format = 0;
    uint32_t frequency = 0;
    uint32_t length = 0;  // frames
    uint32_t flags = 0;
    ALuint id = 0;
    char* name = nullptr;  // null: "test"
    // The source whose queue holds it (a buffer is in one queue at most).
    ALsource* queuedOn = nullptr;
};

constexpr uint32_t kBufferOwnsData = 1;

struct ALsource {
    ALsource* next = nullptr;  // the context's source list, or the free list while deleted
    ALsource* prev = nullptr;
    ALbuffer* queueFirst = nullptr;
    ALbuffer* queueLast = nullptr;
    int32_t queuedCount = 0;
    int32_t processedCount = 0;
    int32_t listenerMask = 1;
    ALuint id = 0;
    ALenum state = AL_INITIAL;
    uint8_t firstMix = 0;
    uint8_t unspatialised = 0;
    float previousGains[9] = {};
    float previousDoppler = 1.0f;
    int64_t scheduledStart = 0;
    int32_t delayedFrames = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t positionFrames = 0;
    uint32_t fraction = 0;  // 14 bits
    float dopplerFactor = 1.0f;
    ALbuffer* current = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
    float dopplerRatio = 1.0f;
};

struct ALlistener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float up[3] = {0, 1, 0};
    float at[3] = {0, 0, -1};
    float gain = 1.0f;
};

struct ALCcontext {
    ALenum distanceModel = 0;
    ALlistener listener;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    std::atomic<int32_t> playMask{1};
    Mutex lock{"ALC"};
    ALsource* sourceFirst = nullptr;
    ALsource* sourceLast = nullptr;
    ALuint nextSourceId = 1;
    ALsource* freeSources = nullptr;
    ALbuffer* bufferFirst = nullptr;
    ALbuffer* bufferLast = nullptr;
    ALuint nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
};

// Channel positions of the speaker map and the gain tables.
enum SpeakerPosition {
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCentre = 2,
    kLowFrequency = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCentre = 6,
    kSideLeft = 7,
    kSideRight = 8,
};
constexpr int kPanningRows = 512;
constexpr int kPositions = 9;

// The base of every device. Every operation of the base does nothing.
class ALCdevice_struct {
public:
    ALCdevice_struct();
    // The device classes wait for their thread to end before their own fields go.
    virtual ~ALCdevice_struct();
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // Failure is reported through the library's last error (AL_INVALID_VALUE).
    virtual void OpenPlayback(const char* name);
    virtual void ClosePlayback();
    // Makes the output stream run.
    virtual void ResetPlayback();
    // Starts the mixer thread; StopPlayback tells it to end.
    virtual void StartPlayback();
    virtual void StopPlayback();
    virtual void OpenCapture(uint32_t frequency, uint32_t ringBytes);
    virtual void CloseCapture();
    virtual void StartCapture();
    virtual void StopCapture();
    virtual void CaptureSamples(void* destination, int32_t samples);
    virtual int32_t AvailableSamples();

    int32_t error = 0;
    ALenum format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;
    int32_t listenerMask = 1;
    int32_t channels = 2;
    int32_t speakerMap[kPositions] = {};
    float panning[kPanningRows][kPositions] = {};
    Thread thread;
};

// Library-wide state.
extern std::atomic<ALCcontext*> g_alCurrentContext;
extern std::atomic<ALenum> g_alLastError;
extern std::atomic<int64_t> g_alFrameTime;
extern std::atomic<int64_t> g_alLastMixTime;

inline void AL_SetError(ALenum error) { g_alLastError.store(error, std::memory_order_relaxed); }

// Channels and bytes per sample of a format (0 for unknown formats).
int AL_FormatChannels(ALenum format);
int AL_FormatBytes(ALenum format);
// One of the eight formats a buffer takes.
bool AL_IsBufferFormat(ALenum format);
// The AL format of an output of float, 16-bit or 8-bit samples with that channel count.
ALenum AL_OutputFormat(int bytesPerSample, int channels);

// Holds the current context's lock for a library call; Context() is null (and AL_INVALID_OPERATION
// is raised) when no context is current.
class ALContextLock {
public:
    ALContextLock();
    ~ALContextLock();
    ALContextLock(const ALContextLock&) = delete;
    ALContextLock& operator=(const ALContextLock&) = delete;
    ALCcontext* Context() const { return m_context; }

private:
    ALCcontext* m_context;
};

// The current context locked for one mixer operation, or null. A context being destroyed is
// never handed out: destruction and this lookup share one gate.
ALCcontext* AL_LockContextForMixer();
void AL_UnlockContextForMixer(ALCcontext* context);

// The context's doubly linked lists of sources and buffers.
template <typename T>
void AL_Append(T*& first, T*& last, T* item)
{
    item->next = nullptr;
    item->prev = last;
    if (last != nullptr) last->next = item;
    else first = item;
    last = item;
}
template <typename T>
void AL_Unlink(T*& first, T*& last, T* item)
{
    if (item->prev != nullptr) item->prev->next = item->next;
    else first = item->next;
    if (item->next != nullptr) item->next->prev = item->prev;
    else last = item->prev;
    item->next = item->prev = nullptr;
}

ALsource* AL_FindSource(ALCcontext* context, ALuint id);
ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint id);

// The speaker layout and panning table of the device's format.
void InitPanning(ALCdevice_struct* device);
// The gain of each of the 9 output channels and the doppler ratio of a source for one block.
void CalcSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device, float gain,
                      float gains[kPositions], float* dopplerRatio);

// The mixer: fills one block of the device's format, then moves the sources on by it.
void MixSources(ALCdevice_struct* device, void* output, uint32_t frames);
void AdvanceSources(ALCdevice_struct* device, uint32_t frames);
// The factor by which input channel input (0 left, 1 right) of a stereo source reaches output
// channel output of a device with that many channels.
float StereoRouteFactor(int outputChannels, int input, int output);
// Adds frames of the source block into out from firstFrame on, each gain moving in a straight line
// from previous to next across rampLength frames (0: next at once).
void MixWithGains(int inputChannels, const float* source, int outputChannels, float* out, const float* previous,
                  const float* next, uint32_t rampLength, uint32_t firstFrame, uint32_t frames);
// One block of MixSources and AdvanceSources.
void AL_MixBlock(ALCdevice_struct* device, void* output, uint32_t frames);
// The silent pacing of the null device, run by its thread and by a device whose output failed
// while it played: blocks of the update size mixed on the program clock and thrown away, until
// the thread is asked to quit. block holds updateSize frames of the device's format.
void AL_RunSilentMixer(ALCdevice_struct* device, Thread* thread, void* block);

// The silent device: mixes on a timer-paced thread and throws the samples away.
class ALCdevice_null final : public ALCdevice_struct {
public:
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;

    void* block = nullptr;  // allocated by its thread
};

// The SDL devices (ALDeviceSDL.cpp).
ALCdevice_struct* AL_CreateSdlPlaybackDevice();
const char* CaptureDevices_Enumerate();
ALCdevice_struct* CaptureDevices_Open(const char* name);

// Sets a thread's quit flag under its termination lock.
void AL_RequestQuit(Thread* thread);
// Bookkeeping of open playback devices, whose threads are stopped when the process exits.
void AL_RegisterOpenDevice(ALCdevice_struct* device);
void AL_ForgetOpenDevice(ALCdevice_struct* device);
