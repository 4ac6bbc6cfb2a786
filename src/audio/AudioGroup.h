// The audio groups of the "AGRP" chunk. Group 0 is the game data's own audio and always loaded.
#pragma once

#include <cstdint>

// True when the chunk made a table (a count above 0): sounds then keep their own group ids.
bool AudioGroup_TableExists();
int32_t AudioGroup_Count();
bool AudioGroup_IsLoaded(int32_t id);
// The group's name, "<undefined>" for an invalid id.
const char* AudioGroup_Name(int32_t id);
// Tells the groups which sounds belong to them (Audio_Prepare).
void AudioGroup_AddSounds();
// The table freed (shut-down and a new load).
void AudioGroup_Free();
// Waits for every loader thread to end (shut-down, before the sounds go).
void AudioGroup_StopLoaders();
// Starts loading the group's file ("audiogroup%d.dat" of the game folder) on its loader thread;
// false for group 0, an invalid or empty group, one that is not unloaded, or a file that cannot
// be read or is not an audio file.
bool AudioGroup_LoadGroup(int32_t id);
// Silences the group's sounds; its data goes once none of them plays. False unless loaded.
bool AudioGroup_UnloadGroup(int32_t id);
// Percent loaded (100 for group 0 and loaded groups).
float AudioGroup_Progress(int32_t id);
// Soft-stops every voice of the group's sounds.
void AudioGroup_StopAll(int32_t id);
// The gain of every sound of the group, with the same ramp time.
void AudioGroup_SetGain(int32_t id, float gain, int32_t milliseconds);
// Step 3 of the audio tick: loads that finished become loaded (with asynchronous event 72),
// unloads whose sounds are silent free their data.
void AudioGroup_Poll();
