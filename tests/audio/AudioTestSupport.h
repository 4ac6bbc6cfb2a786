// The audio tests' fixtures: a device that mixes only when a test asks it to (no thread), a
// context on it made current, and the sound engine started on such a device with an injected
// clock, loaded from a game the test-game builder wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioHooks.h"
#include "audio/SoundEngine.h"
#include "audio/al/ALInternal.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "support/GameDataBuilder.h"
#include "vm/VMTestSupport.h"

// Polls until the condition holds or half a minute has passed (threads of the engine at work).
template <typename Condition>
bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Mixes when the test calls Mix; its format and rate are the test's.
class ManualDevice final : public ALCdevice_struct {
public:
    explicit ManualDevice(ALenum outputFormat = AL_FORMAT_STEREO_FLOAT32, uint32_t rate = 48000)
    {
        format = outputFormat;
        frequency = rate;
        channels = AL_FormatChannels(outputFormat);
    }
};

// One block mixed and advanced; answers the block's samples as floats (16-bit output scaled
// back by 1/32768), interleaved.
inline std::vector<float> MixBlock(ALCdevice_struct* device, uint32_t frames)
{
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(device->channels);
    std::vector<float> out(samples, 0.0f);
    if (AL_FormatBytes(device->format) == 2) {
        std::vector<int16_t> shorts(samples, 0);
        AL_MixBlock(device, shorts.data(), frames);
        for (size_t i = 0; i < samples; ++i) out[i] = shorts[i] / 32768.0f;
    } else {
        AL_MixBlock(device, out.data(), frames);
    }
    return out;
}

// A context on a manual device, current while the test runs.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Open(AL_FORMAT_STEREO_FLOAT32, 48000); }
    void TearDown() override { Close(); }

    void Open(ALenum format, uint32_t rate)
    {
        device = new ManualDevice(format, rate);
        InitPanning(device);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        alGetError();
        KXOpenAL_SetLastMixTime(0);
        KXOpenAL_SetFrameTime(0);
    }
    void Close()
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        delete device;
        context = nullptr;
        device = nullptr;
        alGetError();
        KXOpenAL_SetLastMixTime(0);
    }
    void Reopen(ALenum format, uint32_t rate)
    {
        Close();
        Open(format, rate);
    }

    ALuint Buffer(ALenum format, const void* data, ALsizei bytes, ALsizei rate)
    {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data, bytes, rate);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return b;
    }
    ALuint Source()
    {
        ALuint s = 0;
        alGenSources(1, &s);
        return s;
    }
    ALuint Playing(ALuint buffer, bool looping = false)
    {
        const ALuint s = Source();
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, looping ? 1 : 0);
        alSourcePlay(s);
        return s;
    }
    ALint State(ALuint s)
    {
        ALint v = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &v);
        return v;
    }
    ALsource* Record(ALuint s) { return AL_FindSource(context, s); }
    std::vector<float> Mix(uint32_t frames) { return MixBlock(device, frames); }

    ManualDevice* device = nullptr;
    ALCcontext* context = nullptr;
};

// The program clock the engine reads while a test runs.
inline int64_t g_testClock = 0;
inline int64_t TestClock() { return g_testClock; }
inline ALCdevice* ManualDeviceFactory() { return new ManualDevice(AL_FORMAT_STEREO_FLOAT32, 48000); }

// The body of the first chunk with the tag in a built game file, and its size.
inline bool ChunkBody(const std::vector<uint8_t>& image, const char* tag, int64_t* offset, int64_t* size)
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

// The sound engine started on a manual device, with the sounds of a builder game.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Audio_Shutdown();
        AudioHooks_Reset();
        g_testClock = 1000000;
        g_AudioHooks.clock = TestClock;
        Audio_Disabled = false;
        KXOpenAL_SetPlaybackDeviceFactory(ManualDeviceFactory);
        KXOpenAL_SetLastMixTime(0);
        KXOpenAL_SetFrameTime(0);
    }
    void TearDown() override
    {
        Audio_Shutdown();
        KXOpenAL_SetPlaybackDeviceFactory(nullptr);
        AudioHooks_Reset();
        Audio_Enabled = false;
        Audio_Disabled = false;
        KXOpenAL_SetLastMixTime(0);
        KXOpenAL_SetFrameTime(0);
    }

    // Loads the game's SOND, AGRP and AUDO chunks as the chunk walk hands them over, then starts
    // the engine as the preparation does; false when a reader refused its chunk.
    bool StartGame(GameDataBuilder& game, bool enabled = true)
    {
        image = game.Build();
        int64_t at = 0, size = 0;
        const int64_t total = static_cast<int64_t>(image.size());
        if (ChunkBody(image, "AGRP", &at, &size) && !AudioGroup_Load(image.data() + at, size, image.data(), total))
            return false;
        if (ChunkBody(image, "SOND", &at, &size) && !Audio_Load(image.data() + at, size, image.data(), total)) return false;
        if (ChunkBody(image, "AUDO", &at, &size) && !Audio_WAVs(image.data() + at, size, image.data(), total, 0))
            return false;
        Audio_Enabled = enabled;
        Audio_Init();
        AudioGroup_Start();
        return true;
    }
    // A game of one sound per WAVE file, sound i naming entry i.
    bool StartWith(const std::vector<std::vector<uint8_t>>& waves)
    {
        GameDataBuilder game;
        game.Header({});
        std::vector<SoundSpec> sounds;
        for (size_t i = 0; i < waves.size(); ++i)
            sounds.push_back({.name = "snd" + std::to_string(i), .fileName = "snd" + std::to_string(i) + ".wav",
                              .audioIndex = static_cast<int32_t>(i)});
        game.Sounds(sounds);
        game.AudioData(waves);
        return StartGame(game);
    }

    ALCdevice* Device() { return alcGetContextsDevice(alcGetCurrentContext()); }
    std::vector<float> Mix(uint32_t frames) { return MixBlock(Device(), frames); }
    ALint SourceState(int32_t instanceId)
    {
        const CSoundInstance* v = Audio_FindVoice(instanceId);
        ALint state = 0;
        if (v != nullptr) alGetSourcei(Audio_VoiceSource(v), AL_SOURCE_STATE, &state);
        return state;
    }
    void Tick(int64_t advanceMicroseconds = 16667)
    {
        g_testClock += advanceMicroseconds;
        Audio_Tick();
    }

    std::vector<uint8_t> image;
};

// The engine with the audio built-ins registered, called from bytecode.
class AudioScriptTest : public EngineTest, public VMHarness {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        VMHarness::Start(false);
        Audio_RegisterBuiltins();
        RegisterMore();
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
    }
    void TearDown() override
    {
        Stop();
        EngineTest::TearDown();
    }
    // Further built-in groups a test calls (registered before the names are learnt).
    virtual void RegisterMore() {}

    // Calls a built-in from bytecode with real arguments; answers its result described.
    std::string Call(const std::string& name, const std::vector<double>& args)
    {
        std::string text;
        for (size_t i = args.size(); i-- > 0;) text += "push.d " + std::to_string(args[i]) + "\nconv.d.v\n";
        text += "call.i " + name + " argc=" + std::to_string(args.size()) + "\nret.v\n";
        return Outcome(Code(text));
    }
    double Real(const std::string& name, const std::vector<double>& args)
    {
        const std::string outcome = Call(name, args);
        EXPECT_EQ(outcome.rfind("real ", 0), 0u) << name << ": " << outcome;
        return std::strtod(outcome.c_str() + 5, nullptr);
    }
    int32_t Play(int32_t sound, double priority = 1, bool loop = false)
    {
        return static_cast<int32_t>(Real("audio_play_sound", {double(sound), priority, loop ? 1.0 : 0.0}));
    }
    ALsource* SourceOf(int32_t instance)
    {
        const CSoundInstance* v = Audio_FindVoice(instance);
        return v != nullptr ? AL_FindSource(alcGetCurrentContext(), Audio_VoiceSource(v)) : nullptr;
    }
    float SourceGain(int32_t instance)
    {
        const ALsource* s = SourceOf(instance);
        return s != nullptr ? s->gain : -1.0f;
    }
};

// The asynchronous events the engine posts, each with its map read out ("key" -> the value
// described, "real 1" or "string x") and destroyed as the dispatch would after the event.
struct PostedEvent {
    int32_t event = 0;
    std::map<std::string, std::string> values;
    int32_t buffer = -1;  // the attached binary buffer (event 73), still alive
};

inline std::vector<PostedEvent>& PostedEvents()
{
    static std::vector<PostedEvent> events;
    return events;
}

inline PostedEvent ReadEvent(int32_t map, int32_t event)
{
    PostedEvent e;
    e.event = event;
    if (CDS_Map* m = DsMap_Get(map)) {
        for (DsMapEntry* entry = m->FindFirst(); entry != nullptr; entry = m->FindNext(&entry->key)) {
            const std::string key = Describe(entry->key);
            e.values[key.rfind("string ", 0) == 0 ? key.substr(7) : key] = Describe(entry->value);
        }
    }
    DsMap_Destroy(map);
    return e;
}

// Installs the recorders of posted events (the buffers of event 73 are kept for the test).
inline void RecordEvents()
{
    PostedEvents().clear();
    g_AudioHooks.postMapEvent = [](int32_t map, int32_t event) { PostedEvents().push_back(ReadEvent(map, event)); };
    g_AudioHooks.postMapEventWithBuffer = [](int32_t map, int32_t buffer, int32_t event) {
        PostedEvent e = ReadEvent(map, event);
        e.buffer = buffer;
        PostedEvents().push_back(e);
    };
}
