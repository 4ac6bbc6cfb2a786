// The game data file: finding it, reading it whole with the files beside it, and the walk
// over its chunks. The file stays in memory, in one block, for the whole game: readers patch
// it in place and strings are views into it.
#pragma once

#include <cstdint>
#include <string>

class IniFile;

// Finds and reads the game data file with "options.ini" and the debug-information file beside
// it. Ends the process with exit code 1 when there is no game file (headless, or the file
// dialog was cancelled) or when it cannot be read.
void VantorLoadGame();
// Logs "LoadGameData()\n" and walks the chunks of the loaded image; true when every chunk was
// known and could be read.
bool LoadGameData();
// Empties the resource tables, makes the global object and hands every chunk to its reader.
// False for a null image, a form size that does not match, a chunk that does not lie inside
// the image or cannot be read, an unknown tag, or damage found by the header pre-pass.
bool Game_LoadChunks(uint8_t* image, int64_t size);
// Frees the paths, the timelines, the file image, the debug-information file, "options.ini"
// and every table that points into the image (shut-down).
void Game_FreeData();
// Asks the user for a game data file; a new path from the memory manager, or null.
char* Game_OpenFileDialog();

// The loaded image (null before VantorLoadGame and after Game_FreeData) and its size.
uint8_t* GameData_Image();
int64_t GameData_Size();
// True when the address lies inside the loaded image (such memory is never freed on its own).
bool GameData_Contains(const void* address);
// "options.ini" beside the game file, or null when there is none.
const IniFile* GameData_OptionsIni();
// The debug-information file's path for a game file: the file name's extension replaced by
// ".kxdebug", or ".kxdebug" appended when the name has none. Folder names are left alone.
std::string GameData_DebugInfoPath(const std::string& gameFile);
// The debug-information image (null when there was no such file) and its size.
const uint8_t* GameData_DebugImage();
int64_t GameData_DebugSize();

// A count and u32 list kept from a chunk: "GLOB" (global initialisation scripts), "QVEN"
// (game-end scripts), "TPAG" (file offsets of the texture page entries). The list lies
// inside the image; count is 0 when the chunk was not met.
struct GameDataList {
    uint32_t count = 0;
    const uint8_t* items = nullptr;
    uint32_t At(uint32_t i) const;
};
const GameDataList& GameData_GlobalInitScripts();
const GameDataList& GameData_GameEndScripts();
const GameDataList& GameData_TexturePageEntries();

// Load failures. A reader that finds its chunk running past the file reports it: "Chunk %s is
// damaged\n" goes to DebugConsole and the load fails. Fail fails it without a message. Both
// stay set until the next header pre-pass or Game_FreeData.
void GameData_ReportDamage(const char* tag);
void GameData_FailLoad();
bool GameData_LoadFailed();
void GameData_ClearFailure();
// Frees every table a load filled (tags, languages, debug information, code entries, texture ids,
// header, options, option constant names, variable ids, built-ins, objects) and forgets its
// failure: the state before any load, for loading again in one process.
void GameData_ForgetLoad();

// A load error the game cannot start from (a function or variable name that cannot be
// resolved) raises its runtime error and ends the process with the code. Tests and the fuzz
// target install a handler that returns; the load then fails. Null restores the exit.
using GameDataExitHandler = void (*)(int code);
void GameData_SetExitHandler(GameDataExitHandler handler);
// Raises "Error on load\n<text>" (formatted into 1024 bytes) and ends the process with code 1;
// when an installed handler returns, fails the load instead.
void GameData_LoadError(const char* format, const char* name);
