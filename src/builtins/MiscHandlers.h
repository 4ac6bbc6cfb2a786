// What the Misc group's files share: the switches of debug_event that have no owner below
// this subsystem yet, the collector controls of the gc_* built-ins, and the registrars of the
// group's clipboard and date parts.
#pragma once

#include <cstdint>

struct DebugEventSwitches {
    // not built yet: the interpreter's instruction trace, the collector's marking thread and
    // the error dialog's break-on-error switch read these once they exist.
    bool instructionTrace = false;
    bool multithreadGC = false;
    bool breakOnError = false;
};
extern DebugEventSwitches g_DebugEventSwitches;

// The collector's controls and statistics as the gc_* built-ins see them.
struct GCControls {
    // not built yet: the collection pass reads the request and the target and fills the
    // statistics; until then they are kept here as the scripts set them.
    bool collectRequested = false;
    int32_t requestedGenerations = 0;
    int64_t targetFrameTime = 100;
    bool statsValid = false;
    int64_t lastCollectionTime = 0;
    int32_t frame = 0;
};
extern GCControls g_GCControls;

void Clipboard_RegisterBuiltins();
void Date_RegisterBuiltins();
// Back to local time (tests and a hand-over to another game).
void Date_ResetTimezone();
