#include "data/DataStructures.h"

#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"

// Only the three entry points of the start-up and the shut-down live here, so that a test of
// the start-up order can stand in for them alone.

void DS_SetReleaseMode(bool on)
{
    ErrorChecksEnabled = on;
    DsGrid_SelectAccessHandlers(on);
}

void DS_RegisterBuiltins()
{
    DS_RegisterCoreBuiltins();
    DsStack_RegisterBuiltins();
    DsQueue_RegisterBuiltins();
    DsList_RegisterBuiltins();
    DsMap_RegisterBuiltins();
    DsPriority_RegisterBuiltins();
    DsGrid_RegisterBuiltins();
}

void DS_Shutdown() { DS_FreeAll(); }
