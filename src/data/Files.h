// Where the game's files are read from and written to: the game bundle (the read-only folder of
// the game data file and the files shipped with it) and the save area (a per-user folder that
// receives every write), the sandbox that refuses paths outside both unless a whitelist or the
// game option allows them, and the whole-file routines every file, INI, buffer and HTTP
// built-in uses.
//
// Names are UTF-8; "\" and "/" both separate folders. A name is made a full path lexically
// (joined to the current folder, "." and ".." and repeated separators collapsed, no link
// followed); the mapped path must then also stay inside its place when links are followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The game option that switches the file sandbox off.
extern bool LoadSave_SandboxOff;

// What the file names need from the game, filled at start-up (the defaults: no save area, no
// game file).
struct LoadSaveServices {
    // The save area: a folder with a trailing "/", or "" when the game has none.
    const char* (*savePrefix)();
    // The game data file's full path, or null; it may be a link to a file elsewhere.
    const char* (*gameFile)();
    // Unpacks the archive at a full path into the folder (through LoadSave_WriteSaveFile);
    // the number of entries, 0 when it cannot be opened.
    int32_t (*unzip)(const char* archive, const char* folder);
};
// Installs the services (null fields keep the defaults).
void LoadSave_SetServices(const LoadSaveServices* services);
// Gives the platform layer's whole-file routines (INI files, streams) the file names' mappings,
// so that they read and write the save area and the bundle as the file built-ins do.
void LoadSave_InstallFileRoutines();

// The unpacking of zip_unzip, through the services.
int32_t LoadSave_Unzip(const char* archive, const char* folder);

// The folder of the game's own files (the game data file's folder, ending in "/"; empty: the
// current folder). It is also the working_directory of the scripts.
void LoadSave_SetBundleFolder(const char* folder);
// The game folder as the mappings use it (with its trailing "/"; the current folder when none
// was set).
std::string LoadSave_GameFolder();
// The save area folder with its trailing "/", or "".
std::string LoadSave_SaveFolder();

// The full path of a name: "\" made "/", joined to the current folder, "." and ".." collapsed.
std::string LoadSave_FullPath(const char* name);

// The name's path for reading from the bundle, and for reading or writing in the save area,
// into out (size bytes, always terminated). A refused name gives the empty text. False for no
// name (and, for the save area, an empty one) or a path that does not fit.
bool LoadSave_BundlePath(char* out, int size, const char* name);
bool LoadSave_SavePath(char* out, int size, const char* name);
// The same as texts ("" when refused).
std::string LoadSave_BundlePathOf(const char* name);
std::string LoadSave_SavePathOf(const char* name);

// True when the file exists where the game's files are read from (the bundle, or an allowed
// path), and in the save area.
bool File_ExistsInSandbox(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// True when the full path names a regular file that can be opened for reading.
bool LoadSave_CanOpen(const char* path);

// A whole file in a new block from the memory manager (one zero byte follows the data), its
// size in *size; null when it cannot be read. The first takes a full path as it is; the others
// map the name first.
uint8_t* LoadSave_ReadWholeFile(const char* path, int64_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* size);
// Writes the bytes as the whole file of the name in the save area, creating the folders on its
// path. Every whole-file rewrite goes through here: the bytes go to a temporary file beside
// the target, reach the disk, and then replace the target in one rename, so a crash in the
// middle leaves the old file whole. False when it cannot be written. (The flag is not used.)
bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t size, bool flag = false);
// The same for a full path taken as it is (the caller has mapped it).
bool LoadSave_WriteFileAtomic(const char* path, const void* data, int64_t size);
// Deletes the name's file in the save area; true when it was deleted.
bool LoadSave_DeleteSaveFile(const char* name);
// The size of the file at the full path, -1 when it cannot be opened.
int64_t LoadSave_FileSize(const char* path);

// Opens and closes a stdio stream on a full path; null when it cannot be opened. Only regular
// files open for reading (a folder or a pipe never does).
FILE* LoadSave_FOpen(const char* path, const char* mode);
FILE* LoadSave_WFOpen(const char* path, const char* mode);
void LoadSave_FClose(FILE* file);
// Creates the folder that will hold the file (the path up to its last separator, with its
// missing parents); nothing for a path without a separator.
bool File_CreateDirectoryForFile(const char* path);
// Forgets what the game that ends added (its whitelists) before the next game starts.
void LoadSave_ClearRedirection();

// The whitelists of paths that pass the sandbox: exact entries (a file chosen in a dialog)
// and prefix entries (a folder). Entries are pushed at the front and never removed.
struct FileWhitelistEntry {
    FileWhitelistEntry* next;
    char* path;
    bool prefix;
};
struct FileWhitelist {
    FileWhitelistEntry* head = nullptr;
};
extern FileWhitelist g_BundleWhitelist;  // reading
extern FileWhitelist g_SaveWhitelist;    // writing
void FileWhitelist_Add(FileWhitelist* list, const char* path, bool prefix);
// A prefix entry allows paths that begin with it (with case); an exact entry allows the path
// equal to it with the letters A to Z compared without case.
bool FileWhitelist_Contains(const FileWhitelist* list, const char* path);
bool FileWhitelist_HasPrefix(const FileWhitelist* list, const char* path);
void FileWhitelist_Clear(FileWhitelist* list);
