// Every fuzz target silences the consoles: the runtime's messages about damaged input would
// otherwise flood the run's output and slow it down.
#pragma once

#include "platform/Console.h"

inline void QuietConsoles()
{
    static DummyConsole quiet;
    DebugConsole = &quiet;
    OutputConsole = &quiet;
    VerboseConsole = &quiet;
}
