// The game options of the options chunk and of "options.ini", as the start-up reads them.
#pragma once

class IniFile;

// "NewDebugger" in "options.ini" (or a port in "debugIP"); the start-up also sets it when
// the debug flag is off.
extern bool g_NewDebugger;

// Reads "options.ini" (both sections).
void Options_ReadIni(const IniFile* ini);
