// The script table of the game data.
#pragma once

#include <cstdint>

// Empties the script table before the chunk walk.
void Script_Init();
// The "SCPT" reader; false for a chunk that cannot be read.
bool Script_Load(const uint8_t* body, int64_t size, const uint8_t* image);
// Compiles the scripts and runs the global initialisation scripts; 1 on success.
int Script_Prepare();
// Frees the scripts at shut-down.
void Script_Free();
