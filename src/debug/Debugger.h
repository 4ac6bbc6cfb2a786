// The remote debugger and the profiler as the start-up, the main loop and the shut-down use
// them.
#pragma once

#include "platform/Console.h"

// The debug server object: made and opened on the debugger port (header word 31 when given,
// else the default); true when it is listening. A failed open leaves the object made, for the
// caller to destroy.
bool Debug_CreateServer();
// Destroys the debug server object (nothing when there is none).
void Debug_DestroyServer();
bool Debug_ServerExists();
// The flag that the server runs.
void Debug_SetServerRunning(bool running);
bool Debug_ServerRunning();
// The socket that pings the debugger host given by "debugIP".
void DebuggerCreateIPSocket();
// "Debug Init Remote Interface".
void Debug_InitRemoteInterface();
// The debugger's service step after every iteration.
void Debug_Poll();
// Whether a debugger client is connected.
bool Debug_IsConnected();
// The paused loop at a breakpoint or an error; returns when the debugger lets the game go on.
void Debug_WaitWhilePaused();
// The debugger's error-text slot: the error dialog puts its text there while the debugger
// holds the game.
void Debug_SetErrorText(const char* text);
const char* Debug_GetErrorText();
// Sends a message to a connected debugger.
void Debug_AddMessage(int kind, const char* format, ...) QV_PRINTF(2, 3);
// Sends the whole debug-information image on request.
void Debug_SendKXDebug();
// Plants the breakpoints again after a restart.
void VM_RestoreAllBreakpoints();

// The profiler: sections (kind 6 engine sections), the report at game end when profiling
// with a dump file, and its shut-down.
class Profiler {
public:
    static void Push(int kind, int id);
    static void Pop();
};
void Profiler_End();
void Profiler_Shutdown();
