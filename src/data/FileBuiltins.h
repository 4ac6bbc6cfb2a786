// The file, INI, JSON and parameter built-ins and the files they open.
#pragma once

// Registers the group ("File..").
void File_RegisterBuiltins();
// Closes the open files of the file built-ins at shut-down.
void FileBin_Shutdown();
