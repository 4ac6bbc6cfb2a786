#include "game/CommandLine.h"

#include <cstdlib>
#include <cstring>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Timing.h"

void Game_ParseCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "-debugoutput") == 0 && hasValue) {
            Console_SetDebugLogFile(argv[++i]);
        } else if (std::strcmp(a, "-output") == 0 && hasValue) {
            Console_SetOutputLogFile(argv[++i]);
        } else if (std::strcmp(a, "-outputdebugstring") == 0) {
            Console_SetSystemDebugger(true);
        } else if (std::strcmp(a, "-sleepmargin") == 0 && hasValue) {
            Timing_SetSleepMargin(std::atoi(argv[++i]));
        } else if (std::strcmp(a, "-headless") == 0) {
            Platform_SetHeadless(true);
        }
    }
}
