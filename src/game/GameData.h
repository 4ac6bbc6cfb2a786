// The game data file: finding it, reading it whole with the files beside it, and the walk
// over its chunks.
#pragma once

#include <cstdint>

class IniFile;

// Finds and reads the game data file and "options.ini" beside it. Ends the process with exit
// code 1 when there is no game file (headless, or the file dialog was cancelled) or when it
// cannot be read.
void VantorLoadGame();
// Logs "LoadGameData()\n" and walks the chunks of the loaded image; true when every chunk was
// known.
bool LoadGameData();
bool Game_LoadChunks(const uint8_t* image, int64_t size);
// Frees the paths, the file image and "options.ini" (shut-down).
void Game_FreeData();
// Asks the user for a game data file; a new path from the memory manager, or null.
char* Game_OpenFileDialog();

// The loaded image (null before VantorLoadGame and after Game_FreeData) and its size.
const uint8_t* GameData_Image();
int64_t GameData_Size();
// "options.ini" beside the game file, or null when there is none.
const IniFile* GameData_OptionsIni();
