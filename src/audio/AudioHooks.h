// Calls from the sound engine into subsystems above it. Each is an installable function pointer;
// the defaults do the least, and the higher subsystems install the real routines as they start.
#pragma once

#include <cstdint>

struct AudioHooks {
    // The program clock in microseconds (gain ramps, "now" of the audio tick).
    int64_t (*clock)();
    // A new ds_map of count pairs: keys[i] -> strings[i] when given, else -> reals[i]; its id or
    // -1. Default: the data structures' own builder.
    int32_t (*createMap)(int count, const char* const* keys, const double* reals, const char* const* strings);
    // Queues the asynchronous event with the map as async_load; the map is destroyed after the
    // event. Default: nothing is queued and the map is destroyed at once.
    void (*postMapEvent)(int32_t map, int32_t event);
    // The same with a binary buffer attached, deleted after the event (recorded audio). Default:
    // the map and the buffer are destroyed at once.
    void (*postMapEventWithBuffer)(int32_t map, int32_t buffer, int32_t event);
    // The path to read a file of the game folder from (MP3 media commands), written into out;
    // false when the file may not be read. Default: the name as given.
    bool (*resolveReadPath)(const char* name, char* out, int32_t size);
    // Replaces the debug overlay's flags word (audio_debug, audio_sync_group_debug). Default:
    // nothing is shown.
    void (*setDebugFlags)(uint32_t flags);
};

extern AudioHooks g_AudioHooks;

// The defaults back (tests).
void AudioHooks_Reset();
