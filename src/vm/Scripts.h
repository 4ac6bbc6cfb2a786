// The script table of the game data.
#pragma once

// Empties the script table before the chunk walk.
void Script_Init();
// Compiles the scripts and runs the global initialisation scripts; 1 on success.
int Script_Prepare();
// Frees the scripts at shut-down.
void Script_Free();
