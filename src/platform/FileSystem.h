// Thin routines over the system's file functions, shared by the file built-ins and the
// loaders. Paths are UTF-8 and may use "\" or "/" as separators (the last of either counts
// when a path is split); system calls are given the path with "/".
//
// Texts returned by these routines come from the memory manager; the caller frees them with
// QV_FREE. No routine reports a message: refusals answer false, null or an empty text.
#pragma once

#include <cstdint>

// True when the path names an existing regular file (not a directory, device or other
// special entry). A symbolic link is followed.
bool File_FileExists(const char* path);
inline bool File_Exists(const char* path) { return File_FileExists(path); }
// True when the path names an existing directory (a symbolic link is followed).
bool File_DirectoryExists(const char* path);
// Creates one directory (mode 0755); true when the system created it.
bool File_CreateDirectoryOne(const char* path);
// Creates a directory and its missing parents; true when it exists afterwards. The text is
// changed in place: one trailing separator is removed.
bool File_CreateDirectory(char* path);
// Deletes a directory with everything in it; true when the directory itself was removed.
// Symbolic links inside the tree are removed, never followed; a path that is itself a
// symbolic link is refused.
bool File_DeleteDirectory(const char* path);

// The folder part of a path, up to the last separator, with that separator when asked; an
// empty text when the path has no separator or the folder part would be empty.
char* Support_ExtractFilePath(const char* path, bool withSeparator);
// The part after the last separator, or a copy of the whole path.
char* File_ExtractName(const char* path);
// The part from the last "." on (the dot included), or an empty text. The dot is searched in
// the whole path, separators included.
char* File_ExtractExtension(const char* path);
// The drive at the start of the path (a letter and a colon), or an empty text.
char* File_ExtractDrive(const char* path);
// In place: removes one trailing separator from a path of 2 or more characters.
void File_StripTrailingBackslash(char* path);

// Sets the temporary folder from TMPDIR, else "/tmp" (at initialisation).
void File_InitTempDirectory();
// A copy of the current temporary folder (the temp_directory variable); empty before
// File_InitTempDirectory.
char* File_GetTempDirectory();
// The process's current folder; an empty text when the system cannot tell.
char* File_GetCurrentDirectory();
// A copy of an environment variable's value, or null when it is not set.
char* Support_GetEnvVariable(const char* name);

// Attribute bits of an entry, as the file built-ins hand them to scripts. The system bit is
// never set here; 8 has no meaning.
constexpr uint32_t kFileAttributeReadOnly = 1;
constexpr uint32_t kFileAttributeHidden = 2;
constexpr uint32_t kFileAttributeSystem = 4;
constexpr uint32_t kFileAttributeDirectory = 16;
constexpr uint32_t kFileAttributeArchive = 32;

// Renames or moves a file or a folder. Unlike the system's rename, an existing target is
// never replaced: the answer is false and both entries are left as they were. False too when
// the source is missing or the system refuses.
bool File_Rename(const char* from, const char* to);
// The path taken by File_Rename when the file system cannot rename without replacing: a hard
// link and an unlink for anything but a folder, else a check for the target before a plain
// rename. Callers use File_Rename; this is declared for its tests.
bool File_RenameWithoutReplaceFallback(const char* from, const char* to);

// The attribute bits of the entry the path names (read-only when the owner may not write,
// hidden when the name starts with ".", directory, archive for a regular file). A symbolic
// link is described itself, as a file, and never followed. False (and *bits 0) when nothing
// is there. bits may be null to test for an entry.
bool File_GetAttributes(const char* path, uint32_t* bits);

// True when the name matches the mask: "*" stands for any run of characters, "?" for one
// character, the rest compares without regard to case. A mask ending in ".*" also matches a
// name without a dot there, so "*.*" matches every name. Characters are UTF-8 sequences.
bool File_MaskMatches(const char* mask, const char* name);

// Receives one entry of a search: its name without the folder and its attribute bits.
using FileFindCallback = void (*)(void* user, const char* name, uint32_t attributes);
// Lists the entries of the mask's folder whose names match the mask's last component
// (File_MaskMatches), in the order of their names compared without regard to case; "." and
// ".." never. A mask without a folder searches the current folder. Answers the number of
// entries given to the callback: 0 when the folder cannot be listed.
int File_FindMatches(const char* mask, FileFindCallback callback, void* user);
