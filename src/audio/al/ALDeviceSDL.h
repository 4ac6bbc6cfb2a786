// The SDL audio calls the output and capture devices make, as a table a test can replace (null
// puts SDL's own back). Formats are SDL's codes; status 0 stopped, 1 playing, 2 paused.
#pragma once

#include <cstdint>

struct SdlAudioSpec {
    int frequency = 0;
    uint16_t format = 0;
    uint8_t channels = 0;
    uint16_t samples = 0;
};

constexpr uint16_t kSdlAudioF32 = 0x8120;  // 32-bit float, little-endian
constexpr uint16_t kSdlAudioS16 = 0x8010;
constexpr int kSdlAllowFrequencyChange = 0x1;
constexpr int kSdlAllowChannelsChange = 0x4;

struct SdlAudioApi {
    // Started once for the process, never stopped.
    bool (*initSubSystem)();
    const char* (*currentDriver)();
    // 0 when the device does not open.
    uint32_t (*open)(const char* name, bool capture, const SdlAudioSpec* want, SdlAudioSpec* have, int allowed);
    void (*close)(uint32_t device);
    void (*pause)(uint32_t device, bool paused);
    int (*status)(uint32_t device);
    // Playback: below 0 on failure. Capture: bytes waiting, and reading them.
    int (*queue)(uint32_t device, const void* data, uint32_t bytes);
    uint32_t (*queuedBytes)(uint32_t device);
    uint32_t (*dequeue)(uint32_t device, void* data, uint32_t bytes);
    int (*deviceCount)(bool capture);
    const char* (*deviceName)(int index, bool capture);
    const char* (*lastError)();
};

void KXOpenAL_SetSdlAudioApi(const SdlAudioApi* api);
