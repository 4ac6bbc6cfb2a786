// The parts of the file group's registrar (File_RegisterBuiltins registers them in this
// order) and what they share.
#pragma once

#include <cstdint>

#include "value/BuiltinResult.h"
#include "value/RValue.h"

// The file_bin_* and file_text_* built-ins; empties both file tables.
void FileOpen_RegisterBuiltins();
// Writes back and closes every file still open (shut-down).
void FileOpen_Shutdown();
// The ini_* built-ins; closes the open INI file.
void Ini_RegisterBuiltins();
// Closes the open INI file (written when it changed).
void Ini_Shutdown();
// The file-system built-ins.
void FileSystem_RegisterBuiltins();
// Ends the file search.
void FileSystem_Shutdown();
// The json_* built-ins.
void Json_RegisterBuiltins();

// A file name argument: its text, or null when the string holds a zero byte before its end
// (the name would mean something else to the system than to the script); such names are
// refused like names outside the sandbox.
const char* FileNameArg(const RValue* args, int32_t argc, int32_t index);
