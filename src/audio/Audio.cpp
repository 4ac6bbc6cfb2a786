#include "audio/Audio.h"

// not built yet: the sound engine. No sound is loaded or played; the readers accept their
// chunks unread so that a game with sounds still loads.
bool Audio_Disabled = false;

bool Audio_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool Audio_WAVs(const uint8_t*, int64_t, const uint8_t*, int) { return true; }
bool AudioGroup_Load(const uint8_t*) { return true; }
bool Audio_Init() { return false; }
bool AudioGroup_Start() { return false; }
void Audio_PostSystemStatus() {}
void Audio_Tick() {}
void Audio_StopAll() {}
void Audio_RegisterBuiltins() {}
