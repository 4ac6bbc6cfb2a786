// Thin routines over the system's file functions, shared by the file built-ins and the
// loaders. Paths are UTF-8 and may use "\" or "/" as separators (the last of either counts
// when a path is split); system calls are given the path with "/".
//
// Texts returned by these routines come from the memory manager; the caller frees them with
// QV_FREE. No routine reports a message: refusals answer false, null or an empty text.
#pragma once

// True when the path names an existing regular file (not a directory, device or other
// special entry). A symbolic link is followed.
bool File_FileExists(const char* path);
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
