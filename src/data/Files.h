// Where the game's files are read from and written to (the game folder and the save area),
// and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>

// The game option that switches the file sandbox off.
extern bool LoadSave_SandboxOff;

// The folder of the game's own files (the game data file's folder, ending in "/"; empty: the
// current folder). A relative name is looked for there.
void LoadSave_SetBundleFolder(const char* folder);
// True when the file exists where the game's files are read from.
bool File_ExistsInSandbox(const char* name);
// True when the file exists in the save area.
bool LoadSave_SaveFileExists(const char* name);
// The name's path in the game folder or in the save area, into out (size bytes, always
// terminated); false when it does not fit.
bool LoadSave_BundlePath(char* out, int size, const char* name);
bool LoadSave_SavePath(char* out, int size, const char* name);
// A whole file in a new block from the memory manager (one zero byte follows the data), its
// size in *size; null when it cannot be read.
uint8_t* LoadSave_ReadBundleFile(const char* path, int64_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* path, int64_t* size);
// Writes the bytes as a whole file in the save area; false when it cannot.
bool LoadSave_WriteSaveFile(const char* path, const void* data, int64_t size, bool flag);
// Opens and closes a file; null when it cannot be opened.
FILE* LoadSave_FOpen(const char* path, const char* mode);
FILE* LoadSave_WFOpen(const char* path, const char* mode);
void LoadSave_FClose(FILE* file);
// Creates the folder that will hold the file.
bool File_CreateDirectoryForFile(const char* path);
// Forgets the redirection of the save area to another folder (hand-over to the next game).
void LoadSave_ClearRedirection();
