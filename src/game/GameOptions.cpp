#include "game/GameOptions.h"

bool g_NewDebugger = false;

void Options_ReadIni(const IniFile*)
{
    // not built yet: the [Windows] and the other sections of "options.ini"; the run time
    // keeps its defaults.
}
