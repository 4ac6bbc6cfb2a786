#include "game/ProcessEntry.h"

#include "game/CommandLine.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Timing.h"

int QV_Main(int argc, char** argv)
{
    // Already done by the global allocator when it is in use; a second call changes nothing.
    MemoryManager_Startup();
    MessageBox_InstallFatalHook();
    Game_ParseCommandLine(argc, argv);
    Timing_Init();
    VerboseConsole->Output("Quorvane %s\n", "0.1");
    // not built yet: finding and loading the game data file, the window and the main loop.
    OutputConsole->Output("No game to run yet: only the platform layer is built.\n");
    return 0;
}
