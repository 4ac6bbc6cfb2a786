#include "debug/Debugger.h"

#include <string>

// not built yet: the debug server, its protocol and the profiler. The server can never open,
// so the start-up reports it as failed and no debugger is ever connected.
namespace {
bool g_serverExists = false;
bool g_serverRunning = false;
std::string g_errorText;
}  // namespace

bool Debug_CreateServer()
{
    g_serverExists = true;
    return false;
}

void Debug_DestroyServer()
{
    g_serverExists = false;
    g_serverRunning = false;
}

bool Debug_ServerExists() { return g_serverExists; }
void Debug_SetServerRunning(bool running) { g_serverRunning = running; }
bool Debug_ServerRunning() { return g_serverRunning; }
void DebuggerCreateIPSocket() {}
void Debug_InitRemoteInterface() {}
void Debug_Poll() {}
// not built yet: no client can connect, so there is never a paused loop to wait in.
bool Debug_IsConnected() { return false; }
void Debug_WaitWhilePaused() {}
void Debug_SetErrorText(const char* text) { g_errorText = text != nullptr ? text : ""; }
const char* Debug_GetErrorText() { return g_errorText.c_str(); }
void Debug_AddMessage(int, const char*, ...) {}
void Debug_SendKXDebug() {}
void VM_RestoreAllBreakpoints() {}
void Profiler::Push(int, int) {}
void Profiler::Pop() {}
void Profiler_End() {}
void Profiler_Shutdown() {}
