// The sound engine as the start-up, the main loop and the chunk walk use it.
#pragma once

#include <cstdint>

// "-noaudio": the audio system is not started and every audio routine returns at once.
extern bool Audio_Disabled;

// Chunk readers: "SOND", "AUDO", "AGRP".
bool Audio_Load(const uint8_t* body, int64_t size, const uint8_t* image);
bool Audio_WAVs(const uint8_t* body, int64_t size, const uint8_t* image, int flag);
bool AudioGroup_Load(const uint8_t* body);
// Start-up in the preparation (results not tested).
bool Audio_Init();
bool AudioGroup_Start();
// Posts the asynchronous system event whose "event_type" is "audio_system_status".
void Audio_PostSystemStatus();
// The engine's update, once per main-loop iteration.
void Audio_Tick();
// Stops every sound (game end).
void Audio_StopAll();
// The audio built-ins.
void Audio_RegisterBuiltins();
