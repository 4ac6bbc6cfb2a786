// Ogg Vorbis under load on the silent device (SDL's dummy driver), in real time: 32 looping Ogg
// sounds decoded on the four decoding threads while a sync group mixes its 32 slots, with the
// audio tick every 16 ms as the main loop runs it. Reported per run: underruns of the sync group
// ("fails"), the times an Ogg voice's source was seen run dry (stopped while its voice plays),
// and the decoders' pace as chunks decoded per second. The run lasts QV_OGG_SECONDS seconds
// (60 by default). A second benchmark measures decoding alone: a 30-second stereo stream decoded
// whole, as seconds of audio decoded per second of CPU.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "platform/Console.h"
#include "platform/Timing.h"
#include "support/GameDataBuilder.h"
#include "support/OggFixtures.h"

namespace {

DummyConsole g_quiet;

bool ChunkOf(const std::vector<uint8_t>& image, const char* tag, int64_t* offset, int64_t* size)
{
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length = 0;
        std::memcpy(&length, &image[at + 4], 4);
        if (std::memcmp(&image[at], tag, 4) == 0) {
            *offset = static_cast<int64_t>(at + 8);
            *size = length;
            return true;
        }
        at += 8 + length;
    }
    return false;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_StreamsAndASyncGroup(benchmark::State& state)
{
    const char* env = std::getenv("QV_OGG_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 60.0;
    DebugConsole = OutputConsole = VerboseConsole = &g_quiet;
    // Eight different streams of 10 s, 44.1 kHz, mono and stereo.
    std::vector<std::vector<uint8_t>> data;
    std::vector<SoundSpec> sounds;
    for (int i = 0; i < 8; ++i) {
        const int channels = 1 + i % 2;
        data.push_back(ogg::Encode(channels, 44100, ogg::Sine(channels, 44100, 220.0 + 55 * i, 0.3, 441000)));
        sounds.push_back({.name = "s" + std::to_string(i), .kind = 102, .fileName = "s.ogg", .audioIndex = i});
    }
    GameDataBuilder game;
    game.Header({});
    game.Sounds(sounds);
    game.AudioData(data);
    const std::vector<uint8_t> image = game.Build();
    int64_t at = 0, size = 0;
    const int64_t total = static_cast<int64_t>(image.size());
    if (ChunkOf(image, "SOND", &at, &size)) Audio_Load(image.data() + at, size, image.data(), total);
    if (ChunkOf(image, "AUDO", &at, &size)) Audio_WAVs(image.data() + at, size, image.data(), total, 0);
    Audio_Enabled = true;
    Audio_Init();
    AudioGroup_Start();

    for (auto _ : state) {
        std::vector<int32_t> voices;
        for (int i = 0; i < 32; ++i) voices.push_back(Audio_PlaySimpleSound(i % 8, 1, 1));
        const int32_t group = g_OggAudio.CreateSyncGroup(true);
        // The group is soft (gain 0.1 per slot) so that the sum stays in range.
        for (int i = 0; i < 32; ++i) g_OggAudio.PlayInSyncGroup(group, i % 8);
        g_OggAudio.StartSyncGroup(group);
        int64_t dry = 0, chunks = 0;
        const double cpu = CpuSeconds();
        const int64_t start = Timing_Time();
        const int64_t end = start + static_cast<int64_t>(seconds * 1e6);
        while (Timing_Time() < end) {
            Audio_Tick();
            for (int32_t id : voices) {
                const CSoundInstance* v = Audio_FindVoice(id);
                if (v == nullptr) continue;
                ALint s = 0;
                alGetSourcei(Audio_VoiceSource(v), AL_SOURCE_STATE, &s);
                if (s == AL_STOPPED) ++dry;
            }
            Timing_Sleep(16000);
        }
        for (int32_t id : voices) {
            int32_t consumed = 0;
            float offset = 0;
            if (const CSoundInstance* v = Audio_FindVoice(id))
                if (g_OggAudio.ChannelPosition(v->channel, &consumed, &offset)) chunks += consumed;
        }
        state.counters["sync_fails"] = g_OggAudio.SyncGroupFails(group);
        state.counters["streams_seen_dry"] = static_cast<double>(dry);
        state.counters["chunks_per_s"] = static_cast<double>(chunks) / seconds;
        state.counters["cpu_percent"] = (CpuSeconds() - cpu) / seconds * 100.0;
        Audio_StopAll(true);
        g_OggAudio.DestroySyncGroup(group);
    }
    Audio_Shutdown();
}
BENCHMARK(BM_StreamsAndASyncGroup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DecodeWhole(benchmark::State& state)
{
    DebugConsole = OutputConsole = VerboseConsole = &g_quiet;
    const std::vector<uint8_t> data = ogg::Encode(2, 44100, ogg::Sine(2, 44100, 440, 0.4, 44100 * 30));
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    CSound sound;
    sound.compressedData = data.data();
    sound.compressedLength = static_cast<int32_t>(data.size());
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        const ALuint buffer = DecompressOgg(&sound);
        cpu += CpuSeconds() - before;
        alBufferOwnData(buffer);
        alDeleteBuffers(1, &buffer);
    }
    state.counters["audio_s_per_cpu_s"] = 30.0 * static_cast<double>(state.iterations()) / cpu;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_DecodeWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
