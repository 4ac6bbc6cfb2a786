// The mixer under load: 64 playing voices mixed into 48 kHz stereo, one second of audio per
// iteration in 480-frame blocks (the size a 10 ms device period asks for), each block mixed and
// advanced as a device's thread does. The voices are looping 44.1 kHz sounds (16-bit mono, some
// stereo, some 8-bit) spread around the listener with distance attenuation, a few at other
// pitches, some moving. Reported: CPU milliseconds per second of audio, for 16-bit and float
// output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "audio/al/ALInternal.h"

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 480;

class BenchDevice final : public ALCdevice_struct {};

struct Scene {
    explicit Scene(ALenum outputFormat)
    {
        device.format = outputFormat;
        device.frequency = kRate;
        InitPanning(&device);
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
        mono.resize(44100 * 2);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.05)));
        stereo.resize(44100 * 2 * 2);
        for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>(std::lround(9000 * std::sin(i * 0.031)));
        bytes.resize(44100);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.07));
        ALuint buffers[3];
        alGenBuffers(3, buffers);
        alBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * 2), 44100);
        alBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), static_cast<ALsizei>(stereo.size() * 2), 44100);
        alBufferData(buffers[2], AL_FORMAT_MONO8, bytes.data(), static_cast<ALsizei>(bytes.size()), 44100);
        sources.resize(kVoices);
        alGenSources(kVoices, sources.data());
        for (int i = 0; i < kVoices; ++i) {
            const ALuint s = sources[static_cast<size_t>(i)];
            alSourcei(s, AL_BUFFER, static_cast<ALint>(buffers[i % 8 == 7 ? 1 : i % 8 == 6 ? 2 : 0]));
            alSourcei(s, AL_LOOPING, 1);
            const float angle = static_cast<float>(i) * 0.7f;
            alSource3f(s, AL_POSITION, 20 * std::cos(angle), 0, 20 * std::sin(angle));
            if (i % 5 == 0) alSource3f(s, AL_VELOCITY, 3, 0, -2);
            alSourcef(s, AL_PITCH, i % 4 == 0 ? 1.25f : 1.0f);
            alSourcef(s, AL_GAIN, 0.5f);
            alSourcePlay(s);
        }
        output.resize(static_cast<size_t>(kBlock) * 2 * 4);
    }
    ~Scene()
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }

    BenchDevice device;
    ALCcontext* context;
    std::vector<int16_t> mono, stereo;
    std::vector<uint8_t> bytes;
    std::vector<ALuint> sources;
    std::vector<uint8_t> output;
};

void MixOneSecond(benchmark::State& state, ALenum format)
{
    Scene scene(format);
    double cpu = 0;
    int64_t seconds = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        for (uint32_t frames = 0; frames < kRate; frames += kBlock) AL_MixBlock(&scene.device, scene.output.data(), kBlock);
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        ++seconds;
        benchmark::DoNotOptimize(scene.output.data());
    }
    state.counters["cpu_ms_per_audio_second"] = cpu * 1000.0 / static_cast<double>(seconds);
}

void BM_Mix64VoicesStereo16(benchmark::State& state) { MixOneSecond(state, AL_FORMAT_STEREO16); }
void BM_Mix64VoicesStereoFloat(benchmark::State& state) { MixOneSecond(state, AL_FORMAT_STEREO_FLOAT32); }

}  // namespace

BENCHMARK(BM_Mix64VoicesStereo16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix64VoicesStereoFloat)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
