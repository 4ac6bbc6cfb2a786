// The remote debugger's and the profiler's side of the interpreter: the state the debug loop
// reads and clears, and the calls it makes into them.
// The debugger's installer fills it; without it (the interpreter's own tests) the server never
// runs and nothing is profiled.
#pragma once

#include <cstdint>

struct VMDebugHooks {
    // The debug server runs: VM_Exec takes the debug loop (set through VM_SetServerRunning).
    bool serverRunning = false;
    // Stepping: mode -1 off, 0 into, 1 over, 2 out; the (source text, line) pair and the depth
    // at which stepping began; the break-request flag.
    int32_t stepMode = -1;
    const char* savedSourceText = nullptr;
    int32_t savedLine = -1;
    int32_t savedDepth = 0;
    bool breakRequest = false;
    // Microsecond time of the debugger's last poll (the poll keeps it).
    int64_t lastPollTime = 0;
    // The game header's field at body offset 44; above 1 breakpoints may carry conditions.
    int32_t headerBreakpointField = 0;
    // The breakpoint record planted at the address of a break word: false when there is none;
    // else its condition bytes (length 0: none).
    bool (*findBreakpoint)(const uint8_t* address, const uint8_t** condition, int32_t* length) = nullptr;
    // Evaluates a breakpoint condition; errorFlagged tells whether a runtime error was flagged
    // meanwhile (the evaluator clears the flag).
    double (*evaluateCondition)(const uint8_t* condition, int32_t length, bool* errorFlagged) = nullptr;
    // Serves the debug server with the microseconds since its last poll.
    void (*poll)(int64_t elapsed) = nullptr;
    // The paused loop at a breakpoint or an error; returns when the debugger lets the game go on.
    void (*waitWhilePaused)() = nullptr;
    // A debugger client is connected.
    bool (*isConnected)() = nullptr;
    // The debugger's error-text slot: the error dialog's text while the debugger holds the game.
    void (*setErrorText)(const char* text) = nullptr;
    // Set by the start-up when the game waits for a debugger before its scripts' initialisers
    // run; the debugger clears it.
    bool waitForDebugger = false;
    // Puts the replaced words back at every planted breakpoint, and plants them again.
    void (*restoreBreakpointWords)() = nullptr;
    void (*restoreAllBreakpoints)() = nullptr;
    // Whether the break words stand in the code now.
    bool (*breakWordsPlanted)() = nullptr;
    // The text of an entry of the temporary string table of an expression the debugger
    // evaluates; false for an index it does not hold.
    bool (*temporaryStringEntry)(int32_t index, const char** text, int32_t* length) = nullptr;
    // The profiler: sections for built-ins (kind 0) and scripts (kind 1), and its suspension at a
    // breakpoint (switched through VM_SetProfilerEnabled).
    bool profilerEnabled = false;
    void (*profilerPush)(int32_t kind, int32_t id) = nullptr;
    void (*profilerPop)() = nullptr;
    void (*profilerSetSuspended)(bool suspended) = nullptr;
};

extern VMDebugHooks g_VMDebug;

// The debug server's and the profiler's switches, set through these while code may run: a script
// call site learns its callee's locals under the one and only while the other is off, and every
// change makes the sites learn again.
void VM_SetServerRunning(bool running);
void VM_SetProfilerEnabled(bool enabled);

inline void VM_ProfilerPush(int32_t kind, int32_t id)
{
    if (g_VMDebug.profilerEnabled && g_VMDebug.profilerPush != nullptr) g_VMDebug.profilerPush(kind, id);
}
inline void VM_ProfilerPop()
{
    if (g_VMDebug.profilerEnabled && g_VMDebug.profilerPop != nullptr) g_VMDebug.profilerPop();
}

// The profiler's engine sections, by the ids its tree and its report know them by.
enum class ProfilerEngineSection : int32_t {
    HandleCollision, CollisionInstance, ComputeBoundingBox, PreciseCollision, HandleStep, HandleInstanceMovement,
    PhysicsWorldUpdate, UpdateActiveLists, HandleAlarm, HandleMouse, HandleOther, ParticleSystemUpdateAll, DrawRoom,
    DrawTheRoom, GraphicsFlush, SpriteDraw, SpriteDrawSimple, SoundTick, ProcessMessages, MainloopProcess, RoomSpeedSync,
    DoAStep, RoundTrip, ProfileCode, TickDebugger, StartFrame, EndFrame,
};

// An engine section round a scope of the libraries below the profiler, while its frame is
// active; left however the scope ends, a script exception included.
class VMProfilerSection {
public:
    static constexpr int32_t kKind = 6;
    explicit VMProfilerSection(ProfilerEngineSection section) : m_open(g_VMDebug.profilerEnabled)
    {
        if (m_open) VM_ProfilerPush(kKind, static_cast<int32_t>(section));
    }
    ~VMProfilerSection()
    {
        if (m_open) VM_ProfilerPop();
    }
    VMProfilerSection(const VMProfilerSection&) = delete;
    VMProfilerSection& operator=(const VMProfilerSection&) = delete;

private:
    bool m_open;
};

// The breakpoint record planted at an address: false when there is none.
inline bool VM_FindBreakpoint(const uint8_t* address, const uint8_t** condition, int32_t* length)
{
    return g_VMDebug.findBreakpoint != nullptr && g_VMDebug.findBreakpoint(address, condition, length);
}
inline void VM_RestoreBreakpointWords()
{
    if (g_VMDebug.restoreBreakpointWords != nullptr) g_VMDebug.restoreBreakpointWords();
}
inline void VM_RestoreAllBreakpoints()
{
    if (g_VMDebug.restoreAllBreakpoints != nullptr) g_VMDebug.restoreAllBreakpoints();
}

inline bool VM_BreakWordsPlanted() { return g_VMDebug.breakWordsPlanted != nullptr && g_VMDebug.breakWordsPlanted(); }

inline bool VM_DebuggerConnected() { return g_VMDebug.isConnected != nullptr && g_VMDebug.isConnected(); }

void VM_ResetDebugHooks();
