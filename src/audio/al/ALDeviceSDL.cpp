// The output and capture devices over SDL's audio. Output: the default playback device, fed by a
// mixer thread of its own that keeps SDL's queue topped up; when no device opens (and under
// SDL's "dummy" driver, which plays nothing) alcOpenDevice falls back to the silent device, and
// a device that fails while it plays hands its thread over to the silent mixer, so that sources
// go on advancing and ending. Capture: a device chosen by name, converted to 16-bit mono samples
// at 16000 Hz into a ring buffer.
#include "audio/al/ALDeviceSDL.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "audio/al/ALInternal.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/RingBuffer.h"
#include "vm/InterpreterSupport.h"

namespace {

// SDL reports success as 0, while the table's callers expect true.
bool SdlInit() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
const char* SdlDriver() { return SDL_GetCurrentAudioDriver(); }
uint32_t SdlOpen(const char* name, bool capture, const SdlAudioSpec* want, SdlAudioSpec* have, int allowed)
{
    // The zeroed spec leaves the callback null, which puts SDL in its queueing mode.
    // SDL_QueueAudio and SDL_DequeueAudio work only on devices opened that way.
    SDL_AudioSpec w{};
    w.freq = want->frequency;
    w.format = want->format;
    w.channels = want->channels;
    w.samples = want->samples;
    SDL_AudioSpec h{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, capture ? 1 : 0, &w, &h, allowed);
    // On failure the caller's spec is left as it was, so its fields must not be taken for a
    // device's real format.
    if (id == 0) return 0;
    have->frequency = h.freq;
    have->format = h.format;
    have->channels = h.channels;
    have->samples = h.samples;
    return id;
}
void SdlClose(uint32_t id) { SDL_CloseAudioDevice(id); }
void SdlPause(uint32_t id, bool paused) { SDL_PauseAudioDevice(id, paused ? 1 : 0); }
int SdlStatus(uint32_t id) { return static_cast<int>(SDL_GetAudioDeviceStatus(id)); }
int SdlQueue(uint32_t id, const void* data, uint32_t bytes) { return SDL_QueueAudio(id, data, bytes); }
uint32_t SdlQueued(uint32_t id) { return SDL_GetQueuedAudioSize(id); }
uint32_t SdlDequeue(uint32_t id, void* data, uint32_t bytes) { return SDL_DequeueAudio(id, data, bytes); }
int SdlCount(bool capture) { return SDL_GetNumAudioDevices(capture ? 1 : 0); }
const char* SdlName(int index, bool capture) { return SDL_GetAudioDeviceName(index, capture ? 1 : 0); }
const char* SdlError() { return SDL_GetError(); }

const SdlAudioApi kSdl = {SdlInit,   SdlDriver,  SdlOpen, SdlClose, SdlPause, SdlStatus,
                          SdlQueue, SdlQueued, SdlDequeue, SdlCount, SdlName, SdlError};
std::atomic<const SdlAudioApi*> g_api{&kSdl};

// The slot reads as set only while a table other than kSdl is installed.
const HookTable kSdlAudioApi("KXOpenAL_SetSdlAudioApi",
                             {HookSlot{"api", [] { return g_api.load() != &kSdl; }, "a test seam: SDL's own audio calls serve by default"}});

// Every call fetches the table afresh, so a replacement takes effect from the next call on, also
// for threads already running.
const SdlAudioApi& Api() { return *g_api.load(std::memory_order_acquire); }

constexpr int kStopped = 0;

// SDL's audio is started once and stays up for the process: stopping it unloads libraries SDL
// loaded for it, whose own allocations would then be left without an owner.
bool StartSdlAudio()
{
    static std::atomic<int> started{0};  // 0 not tried, 1 up, -1 failed
    // A failure is remembered as -1, so later calls return false without trying SDL again.
    if (started.load() == 0) started.store(Api().initSubSystem() ? 1 : -1);
    return started.load() == 1;
}

// OpenPlayback settles the format, StartPlayback launches the mixer thread, and ResetPlayback and
// ClosePlayback only resume and pause the device. The SDL device itself stays open until the
// destructor, since the thread may use it until then.
class ALCdevice_sdl final : public ALCdevice_struct {
public:
    ~ALCdevice_sdl() override
    {
        // The thread uses both the device id and the block, so it must have ended before either is
        // released.
        thread.WaitForExit();
        if (m_device != 0) Api().close(m_device);
        QV_FREE(m_block);
    }

    // The name is ignored and SDL's default device is opened. Failure is reported through
    // AL_SetError alone, as there is no return value.
    void OpenPlayback(const char*) override
    {
        if (!StartSdlAudio()) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        // The dummy driver plays nothing: the silent device does the same without SDL's thread.
        const char* driver = Api().currentDriver();
        if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        SdlAudioSpec want;
        want.frequency = 48000;
        want.format = kSdlAudioF32;
        want.channels = 2;
        want.samples = 512;
        SdlAudioSpec have;
        // Rate and channel count may come back different, and the mixer adapts to them. A format
        // change is not allowed, so SDL converts from float itself if the hardware wants something
        // else.
        m_device = Api().open(nullptr, false, &want, &have, kSdlAllowFrequencyChange | kSdlAllowChannelsChange);
        // Only the layouts the mixer routes stereo sources to; anything else plays as stereo.
        if (m_device != 0 && have.channels != 1 && have.channels != 2 && have.channels != 4 && have.channels != 6 &&
            have.channels != 8) {
            Api().close(m_device);
            // Without permission to change channels, SDL has to accept two and convert them to the
            // device's layout.
            m_device = Api().open(nullptr, false, &want, &have, kSdlAllowFrequencyChange);
        }
        // A device that opened with an unusable spec is not closed here. Its id stays in m_device
        // and the destructor closes it.
        if (m_device == 0 || have.frequency <= 0 || have.format != kSdlAudioF32) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        frequency = static_cast<uint32_t>(have.frequency);
        channels = have.channels;
        format = AL_OutputFormat(4, channels);
        m_period = have.samples > 0 ? have.samples : 512;
    }

    void ClosePlayback() override
    {
        if (m_device != 0) Api().pause(m_device, true);
    }
    void ResetPlayback() override
    {
        if (m_device != 0) Api().pause(m_device, false);
    }
    void StartPlayback() override
    {
        if (m_device == 0) return;
        if (!thread.Start(PlaybackThread, this, "ALCdevice_sdl playback", THREAD_PRIORITY_TIME_CRITICAL))
            AL_SetError(AL_INVALID_VALUE);
    }
    void StopPlayback() override { AL_RequestQuit(&thread); }

private:
    // Keeps two device periods queued, mixing exactly what is missing.
    static int PlaybackThread(Thread* t)
    {
        auto* d = static_cast<ALCdevice_sdl*>(t->argument);
        const uint32_t frameBytes = static_cast<uint32_t>(d->channels) * 4u;
        // With a period of 512 the target is 1024 frames. In stereo a frame is 8 bytes, so the
        // block takes 8192, enough to fill an empty queue in one go.
        const uint32_t target = 2u * d->m_period;
        d->m_block = QV_ALLOC(static_cast<size_t>(target) * frameBytes, true);
        while (!t->QuitRequested()) {
            // An open device is playing or paused, so a stopped status means that it was lost.
            // Leaving the loop leads to the silent mixer below.
            if (Api().status(d->m_device) == kStopped) break;
            const uint32_t queued = Api().queuedBytes(d->m_device) / frameBytes;
            if (queued >= target) {
                Thread::Sleep(1);
                continue;
            }
            // With a target of 1024 and 300 frames still queued, 724 are mixed. That is below or
            // equal to the target in every case, so the mix fits the block.
            const uint32_t missing = target - queued;
            AL_MixBlock(d, d->m_block, missing);
            if (Api().queue(d->m_device, d->m_block, missing * frameBytes) < 0) break;
        }
        // The loop ends on a quit request as well as on a failure, and a requested quit must not
        // start the fallback.
        if (t->QuitRequested()) return 0;
        // The output is gone: the silent mixer takes over, so that sounds still end.
        OutputConsole->Output("Audio output device failed.  Falling back to use dummy output.\n");
        // The silent mixer works in steps of updateSize frames, not two periods, so the block is
        // replaced by one of that size. The member keeps pointing at the current block for the
        // destructor to free.
        QV_FREE(d->m_block);
        d->m_block = QV_ALLOC(static_cast<size_t>(d->updateSize) * frameBytes, true);
        AL_RunSilentMixer(d, t, d->m_block);
        return 0;
    }

    uint32_t m_device = 0;
    uint32_t m_period = 512;
    void* m_block = nullptr;
};

// ---- capture ----

constexpr int kListBytes = 1024;
// Names lie one after another, each with its zero byte, and an empty name ends the list. Zeroing
// the whole array therefore makes it an empty list.
char g_captureList[kListBytes] = {0, 0};
int g_captureCount = 0;

// A packet of this size holds 2048 mono or 1024 stereo frames of 32-bit float.
constexpr uint32_t kPacketBytes = 8192;
constexpr uint32_t kMaxSamples = 2048;
constexpr uint32_t kCaptureRate = 16000;

// A recording thread takes packets from SDL, converts them and writes them to the ring, from which
// CaptureSamples reads. The thread runs from OpenCapture to CloseCapture; starting and stopping
// capture only decides whether it passes on sound or silence.
class ALCdevice_capture_sdl final : public ALCdevice_struct {
public:
    explicit ALCdevice_capture_sdl(const char* name) : m_name(String_Duplicate(name)) {}
    ~ALCdevice_capture_sdl() override
    {
        // The thread must be gone before the device is closed and the ring deleted, since it uses
        // both. After CloseCapture the id is 0, so the device is not closed twice.
        AL_RequestQuit(&thread);
        thread.WaitForExit();
        if (m_device != 0) Api().close(m_device);
        delete m_ring;
        QV_FREE(m_name);
    }

    void OpenCapture(uint32_t rate, uint32_t ringBytes) override
    {
        SdlAudioSpec want;
        want.frequency = static_cast<int>(rate);
        want.format = kSdlAudioF32;
        want.channels = 1;
        want.samples = 1024;
        SdlAudioSpec have;
        // The rate and channel count obtained may differ from those asked for. They are kept below
        // for Convert, which brings the samples to 16000 Hz mono.
        m_device = Api().open(m_name, true, &want, &have, kSdlAllowFrequencyChange | kSdlAllowChannelsChange);
        if (m_device == 0) {
            const char* why = Api().lastError();
            DebugConsole->Output("capture device %s failed to open: %s\n", m_name, why != nullptr ? why : "");
            return;
        }
        m_rate = have.frequency > 0 ? static_cast<uint32_t>(have.frequency) : rate;
        m_channels = have.channels;
        // The low byte of an SDL format code is its sample size in bits: 0x8010 gives 16 and
        // 0x8120 gives 32.
        m_bits = have.format == kSdlAudioS16 ? 16 : have.format == kSdlAudioF32 ? 32 : (have.format & 0xFF);
        // SDL opens devices paused, so nothing is captured until this call.
        Api().pause(m_device, false);
        // The ring has to exist before the thread starts writing to it. The 32000 bytes passed by
        // CaptureDevices_Open become 64000, two seconds of 16-bit mono at 16000 Hz.
        m_ring = new RingBuffer(2 * ringBytes);
        if (!thread.Start(RecordingThread, this, "ALCdevice_capture_sdl recording", THREAD_PRIORITY_NORMAL)) {
            Api().close(m_device);
            // A zero id makes IsOpen return false, which is how the caller learns that the open
            // failed.
            m_device = 0;
        }
    }
    // The thread is stopped before the device is closed, because it keeps asking the device for
    // data. The ring is kept until the destructor, so samples already recorded can still be read.
    void CloseCapture() override
    {
        if (m_device != 0) Api().pause(m_device, true);
        AL_RequestQuit(&thread);
        thread.WaitForExit();
        if (m_device != 0) Api().close(m_device);
        m_device = 0;
    }
    // Only the flag changes; the device and the thread go on running, so recording begins with the
    // next packet and needs no reopening.
    void StartCapture() override { m_recording.store(true, std::memory_order_relaxed); }
    void StopCapture() override { m_recording.store(false, std::memory_order_relaxed); }
    void CaptureSamples(void* destination, int32_t samples) override
    {
        // Samples are two bytes each. If the device never opened there is no ring, and the
        // destination is left untouched.
        if (m_ring != nullptr) m_ring->Read(destination, static_cast<uint32_t>(samples) * 2u);
    }
    int32_t AvailableSamples() override { return m_ring != nullptr ? static_cast<int32_t>(m_ring->GetUsed() / 2) : 0; }

    bool IsOpen() const { return m_device != 0; }

private:
    // Converts one packet of captured frames into 16-bit samples at 16000 Hz.
    uint32_t Convert(uint32_t frames)
    {
        // The step is the number of input frames per output sample with 14 fraction bits. 48000 Hz
        // gives 3 * 16384 = 49152, and 44100 Hz gives 45158.
        const uint32_t step =
            static_cast<uint32_t>(Numeric_TruncToInt32(static_cast<float>(m_rate) / 16000.0f * 16384.0f));
        uint32_t produced = 0;
        if (m_channels == 1 && m_bits == 16) {
            produced = frames < kMaxSamples ? frames : kMaxSamples;
            std::memcpy(m_samples, m_packet, produced * 2u);
            return produced;
        }
        // A step of zero is refused because the loop below would never move on through the input.
        if ((m_channels != 1 && m_channels != 2) || m_bits != 32 || step == 0) {
            DebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", m_channels, m_bits);
            return 0;
        }
        // The index counts floats, not frames, so stereo callers double it. Copying the bytes
        // avoids reading a float through a byte pointer.
        const auto in = [this](uint32_t i) {
            float f;
            std::memcpy(&f, m_packet + static_cast<size_t>(i) * 4, 4);
            return f;
        };
        // The position is a whole frame index plus a 14-bit fraction, and the nearest earlier
        // frame is taken without interpolation. At 44100 Hz the first samples come from frames 0,
        // 2 and 5: the step gives 2 and carries 12390, and the next adds 3.
        uint32_t index = 0, fraction = 0;
        while (index < frames && produced < kMaxSamples) {
            float v;
            if (m_channels == 1) {
                v = in(index) * 32767.0f;
            } else {
                // Stereo is reduced to mono by averaging, so two full-scale channels still give
                // full scale.
                v = (in(2 * index + 1) * 32767.0f + in(2 * index) * 32767.0f) * 0.5f;
            }
            // Clamping comes before the narrowing to 16 bits, where a larger value would wrap
            // round. An input of 1.5 scales to 49150.5 and is stored as 32767.
            m_samples[produced++] = static_cast<int16_t>(Numeric_TruncToInt32(v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v));
            fraction += step;
            index += fraction >> 14;
            fraction &= 0x3FFF;
        }
        return produced;
    }

    static int RecordingThread(Thread* t)
    {
        auto* d = static_cast<ALCdevice_capture_sdl*>(t->argument);
        const uint32_t frameBytes = static_cast<uint32_t>(d->m_channels) * static_cast<uint32_t>(d->m_bits / 8);
        // Fewer than 8 bits or no channels give a frame size of zero, by which the lines below
        // would divide.
        if (frameBytes == 0) return 0;
        // A packet holds what the packet buffer takes and no more than gives 2048 samples.
        const uint64_t step = static_cast<uint64_t>(static_cast<float>(d->m_rate) / 16000.0f * 16384.0f);
        uint64_t framesPerPacket = kPacketBytes / frameBytes;
        // Low rates yield more samples than frames. At 8000 Hz the step is 8192, so 1024 mono
        // float frames already give 2048 samples; taking the 2048 that fit the packet would lose
        // the rest in Convert.
        const uint64_t forSamples = (static_cast<uint64_t>(kMaxSamples) * step) >> 14;
        if (forSamples > 0 && forSamples < framesPerPacket) framesPerPacket = forSamples;
        while (!t->QuitRequested()) {
            const uint32_t waiting = Api().queuedBytes(d->m_device) / frameBytes;
            if (waiting == 0) {
                // Nothing captured yet: wait a little instead of spinning a core.
                Thread::Sleep(1);
                continue;
            }
            const uint32_t frames = static_cast<uint32_t>(waiting < framesPerPacket ? waiting : framesPerPacket);
            const uint32_t got = Api().dequeue(d->m_device, d->m_packet, frames * frameBytes) / frameBytes;
            if (got == 0) continue;
            // While recording is off the packet is still drained from SDL, so no old sound waits
            // there for the next start. It is blanked, and silence of the same length goes into
            // the ring.
            if (!d->m_recording.load(std::memory_order_relaxed)) std::memset(d->m_packet, 0, got * frameBytes);
            const uint32_t samples = d->Convert(got);
            d->m_ring->Write(d->m_samples, samples * 2u);
        }
        return 0;
    }

    char* m_name = nullptr;
    uint32_t m_device = 0;
    RingBuffer* m_ring = nullptr;
    uint32_t m_rate = kCaptureRate;
    int m_channels = 1;
    int m_bits = 32;
    // Set by the caller's thread and read by the recording thread. Relaxed order is enough because
    // no other data is published through it.
    std::atomic<bool> m_recording{false};
    // This packet and the converted samples are touched only by the recording thread, so they need
    // no lock.
    uint8_t m_packet[kPacketBytes] = {};
    int16_t m_samples[kMaxSamples] = {};
};

}  // namespace

void KXOpenAL_SetSdlAudioApi(const SdlAudioApi* api)
{
    // Ids of open devices belong to the table that opened them, yet later calls on them go through
    // the new one. The table should be swapped while no device is open.
    g_api.store(api != nullptr ? api : &kSdl);
    // The capture list names the devices of the calls it was enumerated through: other calls
    // have enumerated none yet.
    std::memset(g_captureList, 0, sizeof g_captureList);
    g_captureCount = 0;
}

ALCdevice_struct* AL_CreateSdlPlaybackDevice() { return new ALCdevice_sdl; }

// The result points into the static list, so the next enumeration or change of table overwrites
// it.
const char* CaptureDevices_Enumerate()
{
    std::memset(g_captureList, 0, sizeof g_captureList);
    g_captureCount = 0;
    if (!StartSdlAudio()) return g_captureList;
    const int count = Api().deviceCount(true);
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = Api().deviceName(i, true);
        if (name == nullptr) {
            DebugConsole->Output("capture device %d has no name\n", i);
            // A nameless device is passed over and the others are still listed, whereas running
            // out of room ends the enumeration.
            continue;
        }
        const size_t length = std::strlen(name);
        // Room for the name, its zero byte and the empty name that ends the list.
        if (used + length + 2 > sizeof g_captureList) {
            DebugConsole->Output("out of space for device string %d\n", i);
            break;
        }
        // A three-letter name takes four bytes with its zero, so the next name starts at offset 4.
        std::memcpy(g_captureList + used, name, length + 1);
        used += length + 1;
        ++g_captureCount;
    }
    return g_captureList;
}

// Only names in the current list are accepted, so CaptureDevices_Enumerate must have run first. A
// null name becomes an empty one, which matches nothing because the search ends at the empty
// entry. The caller owns the device returned.
ALCdevice_struct* CaptureDevices_Open(const char* name)
{
    if (name == nullptr) name = "";
    bool found = false;
    for (const char* entry = g_captureList; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (std::strcmp(entry, name) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        DebugConsole->Output("could not find device %s\n", name);
        return nullptr;
    }
    auto* device = new ALCdevice_capture_sdl(name);
    device->OpenCapture(kCaptureRate, 32000);
    // OpenCapture returns nothing, so the device id tells whether it worked. A failed device is
    // deleted here and the caller gets null.
    if (!device->IsOpen()) {
        delete device;
        return nullptr;
    }
    return device;
}
