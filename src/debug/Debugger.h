// The remote debugger and the profiler as the start-up, the main loop and the shut-down use
// them.
#pragma once

#include <cstdint>

#include "platform/Console.h"
#include "vm/DebugHooks.h"

class DebugWriter;
class DebugTransport;

// The console's copies for the debugger, the interpreter's breakpoints and conditions, and its
// profiler sections (debug/DebugInstaller.cpp).
void Debug_InstallHooks();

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
// The port the server listens on (0 when none).
int Debug_ServerPort();
// The game holds still from its start until a debugger has connected and let it go.
void Debug_SetWaitingForFirstConnection(bool waiting);
bool Debug_WaitingForFirstConnection();
// The debugger host and ping port ("debugIP" of "options.ini"); an empty host: none.
void Debug_SetDebuggerHost(const char* host, int port);
// The socket that pings the debugger host given by "debugIP", and its end.
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
// "Debug Init Remote Interface".
void Debug_InitRemoteInterface();
// The debugger's service step after every iteration.
void Debug_Poll();
// Whether a debugger client is connected.
bool Debug_IsConnected();
// The paused loop at a breakpoint or an error; returns when the debugger lets the game go on.
void Debug_WaitWhilePaused();
// The same, telling whether a step command ended the wait.
int Debug_WaitWhilePausedStep();
bool Debug_IsPaused();
// Around a modal dialog while a debugger is connected: a thread serves the debugger meanwhile.
void Debug_StartThread();
void Debug_StopThread();
// After a restart the debugger ordered (while the game restarts, and at the end of the frame
// that should have carried it out), its breakpoints are planted again.
void Debug_RearmAfterRestart();
// A restart the debugger ordered is under way: from its command to the game's new start.
bool Debug_RestartUnderWay();
// The debugger's error-text slot: the error dialog puts its text there while the debugger
// holds the game.
void Debug_SetErrorText(const char* text);
const char* Debug_GetErrorText();
// Keeps a message for the debugger's next status request.
void Debug_AddMessage(int kind, const char* format, ...) QV_PRINTF(2, 3);
// Keeps console text for the debugger's next status request.
void Debug_AppendConsoleText(const char* text);
// Plants the breakpoints again after a restart.
void Debug_PlantBreakpoints();
// Puts the replaced code words back at every breakpoint.
void Debug_TakeOutBreakpoints();
// Empties the breakpoint table (at start-up and when the debugger leaves).
void Debug_ClearBreakpoints();

// The transport the next server opens on (tests give a fake); the debugger owns it. Null
// gives back the sockets of the system.
void Debug_SetTransport(DebugTransport* transport);

// The profiler: sections (kind 0 built-ins, 1 scripts, 6 engine sections), per-frame records for
// the debugger and the "-profiledump" report.
class Profiler {
public:
    static void Init(const char* reportFile, int intervalSeconds);
    static void Push(int kind, int id);
    static void Pop();
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static void SetEnabled(bool enabled);
    static void SetSuspended(bool suspended);
    static bool IsEnabled();
    static bool IsActive();
    // The profiler part of the status answer; resets the counters.
    static void WritePacket(DebugWriter* out);
    static void Dump();
    static void Reset();
};
// An engine section of the profiler round a scope, left however the scope ends (a script
// exception included); the profiler itself tells whether its frame is active.
class ProfilerScope {
public:
    explicit ProfilerScope(ProfilerEngineSection section) { Profiler::Push(VMProfilerSection::kKind, static_cast<int>(section)); }
    ~ProfilerScope() { Profiler::Pop(); }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;
};

// The last report at the end of the program.
void Profiler_End();
void Profiler_Shutdown();
