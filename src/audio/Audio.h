// The sound engine as the start-up, the main loop and the chunk walk use it.
#pragma once

#include <cstdint>

// "-noaudio": the audio system is not started and every audio routine returns at once.
extern bool Audio_Disabled;
// The game option that turns the sound engine on (the options chunk's audio bit); set by the
// start-up before Audio_Init, which clears it under "-noaudio". While it is clear no sound plays.
extern bool Audio_Enabled;

// Chunk readers: "SOND", "AUDO" (the game data's own, group 0), "AGRP". Each answers false for a
// damaged chunk: a count, offset, entry or text that does not lie inside the file.
bool Audio_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
bool Audio_WAVs(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize, int group);
bool AudioGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Start-up in the preparation (results not tested): Audio_Init opens the output device and
// makes the sources; AudioGroup_Start, after the sequences, hands the sounds to their groups and
// prepares the sounds of group 0 (Audio_Prepare).
bool Audio_Init();
bool AudioGroup_Start();
// Posts the asynchronous system event whose "event_type" is "audio_system_status".
void Audio_PostSystemStatus();
// The engine's update, once per main-loop iteration (after the frame is counted, before the frame
// step): ramps, soft stops, the listener and the asynchronous audio events.
void Audio_Tick();
// Stops every sound: immediate at game end and when the channel count changes, soft (a fade over
// two ticks) for audio_stop_all.
void Audio_StopAll(bool immediate);
// The audio built-ins.
void Audio_RegisterBuiltins();
// Everything back to before start-up: every voice stopped, the sounds, sources and buffers freed,
// the context destroyed and the device closed. The process's exit stops the device on its own.
void Audio_Shutdown();
