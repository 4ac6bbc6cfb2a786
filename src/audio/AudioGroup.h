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
