// The output and capture devices: the silent fallback, an output that fails while it plays, and
// capture converted to 16-bit mono at 16000 Hz. SDL's calls are replaced where a test needs a
// device to fail or to capture known samples; waits have generous deadlines and assert no timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "AudioTestSupport.h"
#include "audio/al/ALDeviceSDL.h"
#include "platform/Console.h"
#include "support/ConsoleCapture.h"

namespace {

// Polls until the condition holds or half a minute has passed.
template <typename Condition>
bool Eventually(Condition condition)
{
    // A steady clock is not moved by changes to the system time. The long limit costs time just
    // when a test is about to fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so it runs at least once and a condition that
    // already holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records what goes to the output console from any thread.
struct LockedConsole final : FormattingConsole {
    // The device's thread may write here while the test polls Text, so both take the mutex.
    void Take(const char* t) override
    {
        MutexLock lock(mutex);
        text += t;
    }
    // Returns a copy made under the lock; a reference would let the caller read while another
    // thread appends.
    std::string Text()
    {
        MutexLock lock(mutex);
        return text;
    }
    Mutex mutex;
    std::string text;
};

// Declare it before the OpenedDevice in a test. Locals are destroyed in reverse order, so the
// device is closed first and the console it may write to is still there.
class OutputConsoleSwap {
public:
    OutputConsoleSwap() : m_saved(OutputConsole) { OutputConsole = &console; }
    ~OutputConsoleSwap() { OutputConsole = m_saved; }
    LockedConsole console;

private:
    tagIConsole* m_saved;
};

// A context on an opened device with one sound of the frames given, playing.
struct OpenedDevice {
    // Starts playing at once. A sound lasts frames / 48000 seconds, so 4800 frames take a tenth of
    // a second.
    explicit OpenedDevice(uint32_t frames)
    {
        device = alcOpenDevice(nullptr);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        samples.assign(frames, 1000);
        alGenBuffers(1, &buffer);
        // The size is in bytes: each mono 16-bit frame takes two.
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(frames * 2), 48000);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcePlay(source);
    }
    // Takes things down in the reverse of the order they were made: the context stops being
    // current, then is destroyed, and the device it belongs to is closed last.
    ~OpenedDevice()
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    ALint State()
    {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
    ALCdevice* device;
    ALCcontext* context;
    std::vector<int16_t> samples;
    ALuint buffer = 0, source = 0;
};

// ---- a replaceable SDL ----

struct FakeSdl {
    // The functions are reached through plain pointers without an object, so their state is static
    // and outlives a test. Counters that a test relies on are reset there. This one is atomic
    // because the device's thread counts while the test runs.
    static inline std::atomic<int> queueCalls{0};
    // With 3, the status way reports a stopped device once three queue calls were made, and the
    // other way makes the fourth call return -1.
    static inline int failAfter = 3;
    static inline bool failByStatus = true;
    // Bytes waiting to be captured. The test adds them and Dequeue takes them away.
    static inline std::atomic<uint32_t> captureBytes{0};
    static inline float left = 0.5f, right = 0.25f;

    static bool Init() { return true; }
    static const char* Driver() { return "fake"; }
    static uint32_t Open(const char*, bool capture, const SdlAudioSpec* want, SdlAudioSpec* have, int)
    {
        *have = *want;
        // Capture answers with 48000 Hz stereo whatever was asked for, which forces the conversion
        // that the capture test checks.
        if (capture) {
            have->frequency = 48000;
            have->channels = 2;
        }
        // The two ids let Queued tell capture (9) from output (7).
        return capture ? 9 : 7;
    }
    static void Close(uint32_t) {}
    static void Pause(uint32_t, bool) {}
    static int Status(uint32_t) { return failByStatus && queueCalls.load() >= failAfter ? 0 : 1; }
    static int Queue(uint32_t, const void*, uint32_t)
    {
        const int calls = ++queueCalls;
        return !failByStatus && calls > failAfter ? -1 : 0;
    }
    // The output claims that nothing is waiting, so the player has reason to go on queueing until
    // the failure is due.
    static uint32_t Queued(uint32_t device) { return device == 9 ? captureBytes.load() : 0; }
    static uint32_t Dequeue(uint32_t, void* data, uint32_t bytes)
    {
        const uint32_t n = bytes < captureBytes.load() ? bytes : captureBytes.load();
        auto* out = static_cast<uint8_t*>(data);
        // A stereo float frame is 8 bytes, left then right. The bound leaves a partial frame at
        // the end unwritten.
        for (uint32_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(out + i, &left, 4);
            std::memcpy(out + i + 4, &right, 4);
        }
        captureBytes -= n;
        return n;
    }
    static int Count(bool) { return 2; }
    static const char* Name(int index, bool) { return index == 0 ? "Mic A" : "Mic B"; }
    static const char* Error() { return "no such device"; }

    // The initialisers are matched by position, so their order must follow the fields of
    // SdlAudioApi.
    static constexpr SdlAudioApi kApi = {Init, Driver, Open, Close, Pause, Status,
                                         Queue, Queued, Dequeue, Count, Name, Error};
};

class DeviceTest : public ::testing::Test {
protected:
    // Removes both replacements so that they don't reach the next test, and reads the AL error,
    // which clears it.
    void TearDown() override
    {
        KXOpenAL_SetSdlAudioApi(nullptr);
        KXOpenAL_SetPlaybackDeviceFactory(nullptr);
        alGetError();
    }
};

class FailingDevice final : public ALCdevice_struct {
public:
    // OpenPlayback returns nothing, so the failure is signalled through the AL error alone.
    void OpenPlayback(const char*) override { AL_SetError(AL_INVALID_VALUE); }
};
ALCdevice* MakeFailingDevice() { return new FailingDevice; }

}  // namespace

TEST_F(DeviceTest, UnderTheDummyDriverTheSilentDeviceTakesOverAndSoundsStillEnd)
{
    // The test depends on its environment: the variable must be set to "dummy" before the program
    // starts.
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
    OutputConsoleSwap output;
    OpenedDevice opened(4800);  // a tenth of a second
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(opened.device), nullptr);
    EXPECT_EQ(output.console.Text(), "Could not initialize audio output device.  Falling back to use dummy output.\n");
    EXPECT_EQ(opened.device->frequency, 48000u);
    EXPECT_EQ(opened.device->format, AL_FORMAT_STEREO16);
    EXPECT_TRUE(Eventually([&] { return opened.State() == AL_STOPPED; }));
}

TEST_F(DeviceTest, ADeviceThatDoesNotOpenFallsBackToTheSilentOne)
{
    // Must come before OpenedDevice, whose constructor opens the device.
    KXOpenAL_SetPlaybackDeviceFactory(MakeFailingDevice);
    OutputConsoleSwap output;
    OpenedDevice opened(480);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(opened.device), nullptr);
    EXPECT_NE(output.console.Text().find("Falling back to use dummy output."), std::string::npos);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // the failed step's error was read
    EXPECT_TRUE(Eventually([&] { return opened.State() == AL_STOPPED; }));
}

TEST_F(DeviceTest, AnOutputThatFailsWhilePlayingHandsOverToTheSilentMixer)
{
    for (const bool byStatus : {true, false}) {
        SCOPED_TRACE(byStatus ? "the device stopped" : "a queue call failed");
        // Each way of failing needs its own count from zero; otherwise the second pass would start
        // with the calls of the first.
        FakeSdl::queueCalls = 0;
        FakeSdl::failByStatus = byStatus;
        KXOpenAL_SetSdlAudioApi(&FakeSdl::kApi);
        OutputConsoleSwap output;
        OpenedDevice opened(48000 * 5);  // five seconds: far more than the fake queue takes
        // The device begins as a non-silent one, so the message awaited below comes from a failure
        // during playback and not from opening.
        EXPECT_EQ(dynamic_cast<ALCdevice_null*>(opened.device), nullptr);
        EXPECT_EQ(opened.device->format, AL_FORMAT_STEREO_FLOAT32);
        EXPECT_TRUE(Eventually([&] { return !output.console.Text().empty(); }));
        EXPECT_EQ(output.console.Text(), "Audio output device failed.  Falling back to use dummy output.\n");
        // The sound keeps advancing on the program clock after the output went away.
        alSourcef(opened.source, AL_SAMPLE_OFFSET, 48000 * 5 - 4800);
        // The offset just set is 240000 - 4800 = 235200 frames, which leaves a tenth of a second
        // to play instead of the full five seconds.
        EXPECT_TRUE(Eventually([&] { return opened.State() == AL_STOPPED; }));
    }
}

TEST_F(DeviceTest, ClosingADeviceEndsItsThreadAndDestroyingAMixedContextIsSafe)
{
    for (int round = 0; round < 3; ++round) {
        ALCdevice* device = alcOpenDevice(nullptr);
        ALCcontext* context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        std::vector<int16_t> samples(64, 500);
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 128, 48000);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        // 64 frames last little more than a millisecond, so looping keeps the source playing until
        // the context is destroyed.
        alSourcei(source, AL_LOOPING, 1);
        alSourcePlay(source);
        // Waits 0, 40 and 80 ms, so the context is destroyed at different points of the thread's
        // work, including right after the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * round));
        // The context goes while the device's thread mixes it.
        alcDestroyContext(context);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        // Destroying the context leaves the device's thread running; closing the device is what
        // ends it.
        EXPECT_TRUE(device->thread.IsRunning());
        EXPECT_TRUE(alcCloseDevice(device));
    }
}

TEST_F(DeviceTest, CaptureIsConvertedToSixteenKilohertzMonoIntoTheRing)
{
    KXOpenAL_SetSdlAudioApi(&FakeSdl::kApi);
    DebugConsoleCapture debug;
    EXPECT_EQ(alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000), nullptr);  // not enumerated yet
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    // The list holds names that each end in a zero byte, with one more zero after the last. Two
    // names of 5 letters plus their zeros make 12, and the explicit length keeps the string from
    // stopping at the first zero.
    EXPECT_EQ(std::string(list, 12), std::string("Mic A\0Mic B\0", 12));
    EXPECT_EQ(list[12], '\0');
    EXPECT_EQ(alcCaptureOpenDevice("Mic C", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_NE(debug.Text().find("could not find device Mic C\n"), std::string::npos);

    ALCdevice* mic = alcCaptureOpenDevice("Mic B", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(mic, nullptr);
    alcCaptureStart(mic);
    // 480 frames at 48000 Hz are 10 ms, which is 160 samples at 16000 Hz.
    FakeSdl::captureBytes = 480 * 8;  // 480 stereo float frames at 48000 Hz
    ALCint available = 0;
    EXPECT_TRUE(Eventually([&] {
        alcGetIntegerv(mic, ALC_CAPTURE_SAMPLES, 1, &available);
        return available >= 160;
    }));
    EXPECT_EQ(available, 160);
    std::vector<int16_t> samples(160, 0);
    alcCaptureSamples(mic, samples.data(), 160);
    // (right x 32767 + left x 32767) x 0.5, truncated.
    for (int16_t s : samples) ASSERT_EQ(s, 12287);

    alcCaptureStop(mic);  // the device goes on capturing silence
    FakeSdl::captureBytes = 480 * 8;
    EXPECT_TRUE(Eventually([&] {
        alcGetIntegerv(mic, ALC_CAPTURE_SAMPLES, 1, &available);
        return available >= 160;
    }));
    alcCaptureSamples(mic, samples.data(), 160);
    // The vector still held 12287 from the first read, so zeros prove that silence was really
    // delivered after the stop, although the fake went on supplying the same tones.
    for (int16_t s : samples) ASSERT_EQ(s, 0);
    EXPECT_TRUE(alcCaptureCloseDevice(mic));
}
