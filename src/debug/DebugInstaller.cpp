// What the debugger and the profiler serve the libraries below them: the console's copies of
// its text for the debugger, the interpreter's breakpoint table and conditions, and the
// interpreter's profiler sections.
#include "debug/Debugger.h"

#include "debug/DebugState.h"
#include "debug/DebugWatches.h"
#include "platform/Console.h"
#include "vm/DebugHooks.h"

void Debug_InstallHooks()
{
    Console_SetDebuggerCopyHook(Debug_AppendConsoleText);
    VMDebugHooks& d = g_VMDebug;
    d.findBreakpoint = Debug_FindBreakpoint;
    d.restoreBreakpointWords = Debug_TakeOutBreakpoints;
    d.restoreAllBreakpoints = Debug_PlantBreakpoints;
    d.breakWordsPlanted = Debug_BreakWordsPlanted;
    d.evaluateCondition = Debug_EvaluateCondition;
    d.profilerPush = Profiler::Push;
    d.profilerPop = Profiler::Pop;
    d.profilerSetSuspended = Profiler::SetSuspended;
}
