// The built-in variable groups as the rest of the program reaches them: the two registrars
// that Variable_BuiltIn_Init runs, the list of names for the authoring tool, the folder texts of
// the directory variables, the working folder taken from the game file, and the physics check
// of the physics variables. The registry itself is value/BuiltinVariable.h.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// The per-instance group (ids 0 to 88), then the game-wide group, which first records the
// count as the instance group's size and ends with the platform services' registrar.
void Variable_BuiltIn_RegisterInstance();
void Variable_BuiltIn_RegisterGlobal();

// Writes "vnames.txt": one line per slot in id order, "name" for a writable variable and
// "name*" for a read-only one. Nothing when the file cannot be opened.
void Variable_BuiltIn_Dump();

// The result becomes a new string of the folder text with a separator at its end (one is
// added unless the text ends in "/" or "\\"); an empty text gives the separator alone.
void Variable_BuiltIn_SetDirectory(RValue* result, const char* text);

// The working folder (working_directory): taken once from the game file's path when the game
// data is opened (up to and including its last "/", else its last "\\"; empty without one, or
// when that separator is the path's first character) and logged when not empty. Nothing when
// it is set already; Free forgets it with the game file.
void Variable_BuiltIn_InitWorkingDirectory(const char* gameFile);
void Variable_BuiltIn_FreeWorkingDirectory();
// Null until it is set.
const char* Variable_BuiltIn_WorkingDirectory();

// The checks of the physics setters, the room's world first: without a world in the current
// room (when asked) "Can not set any physics properties as physics has not been in this room.",
// without a physics object (when asked) the message naming the instance's object; false after
// either, else true.
bool Variable_BuiltIn_CheckPhysics(CInstance* instance, bool needObject, bool needWorld);
