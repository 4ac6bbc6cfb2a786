// The collection pass of the garbage collector, its scheduling and its freeing thread. Once per
// frame the frame step gives the collector a step (GC_Collect(-1)); a step marks under a time
// budget, possibly over several frames, then sweeps, handing the dead to the "GC Thread",
// which destroys them while the game runs on.
#pragma once

#include <cstdint>

class KXObjectBase;
struct RValue;

// gc_enable's flag, on at start; "-headless" clears it.
extern bool GC_Enabled;

// The scheduling and budget state (the gc built-ins read and set it).
struct GCSchedule {
    bool requested = false;         // gc_collect: the next step collects generation 3 without limit
    int32_t nextGeneration = 0;
    int32_t lastCollected = 0;
    int32_t frameCounter = 0;
    bool statisticsValid = false;
    bool multithreaded = true;      // "MultithreadGCOn" / "MultithreadGCOff"
    bool threadInUse = false;       // taken from multithreaded at every sweep
    int64_t targetFrameTime = 100;  // microseconds of marking per step
    int32_t previousLiveCount = -1;
    float smoothedGrowth = 0.0f;
    bool gameEnded = false;         // after GC_Shutdown: dead arrays go whatever their counts
};
extern GCSchedule g_GCSchedule;

// The constants of the policy.
constexpr int32_t kGCTimeCheckInterval = 32;
constexpr float kGCGrowthFactor = 3.0f;
constexpr float kGCSmoothing = 0.02f;
constexpr float kGCSurvivorGrowthLimit = 2.0f;
constexpr int32_t kGCSmallTouchedLimit = 200;
constexpr int64_t kGCSmallTimeLimit = 500;
constexpr float kGCCollectedFractionLimit = 4.0f;
constexpr float kGCRatioThreshold = 0.5f;
constexpr float kGCRatioDecay = 1.1f;
constexpr float kGCTimeGrowthLimit = 2.0f;

// Makes the "GC Thread" (priority normal) while the game data is loaded; once.
void GC_StartThread();
// Stops and forgets the thread after its last batch (tests; the game keeps it to the end).
void GC_StopThread();
bool GC_ThreadRunning();

// THE step, called once per frame at the end of the frame step with -1 (the budget chooses the
// generation and limits the marking); 0 to 4 collect that generation at once, without limit.
// While the collector is disabled and no collection was requested it does nothing.
void GC_Collect(int generation);
// A full collection at once, also while collection is switched off; nothing when headless.
void GC_CollectNow();
// gc_collect: the next step collects generation 3 without time limit, even when disabled.
void GC_RequestCollection();
// The main thread's half of the freeing: pooled objects back to their pools, deferred string
// and array releases, dead arrays whose counts allow it deleted, cells back to the free list.
// Only after the thread finished its batch (GC_WaitForThread).
void GC_ProcessPendingFrees();
// Spins until the thread has finished every batch handed to it.
void GC_WaitForThread();
// True while the thread holds a batch it has not finished.
bool GC_ThreadBusy();
// Waits for the thread, processes its results, takes the global object out of the remembered
// sets and forgets the global object and the root container.
void GC_Shutdown();
// Routines of higher subsystems that forget the shared objects they keep pointers to (the
// built-in prototypes), called when the objects are let go (GC_Shutdown, GC_FreeAllObjects).
using GCForgetRoutine = void (*)();
void GC_RegisterForgetRoutine(GCForgetRoutine routine);
void GC_ForgetSharedObjects();
// Waits likewise and puts the scheduling and the generations back as at start.
void GC_Reset();
// Drops every unfinished piece of work (a collection in progress, the thread's results, dead
// arrays kept for their counts) before every object is freed by other means (GC_FreeAllObjects).
void GC_DropPendingWork();

// What gc_get_stats reports.
struct GCStats {
    int32_t objectsTouched;
    int32_t objectsCollected;
    int64_t traversalTime;
    int64_t collectionTime;  // the thread's last free pass
    int32_t frame;
    int32_t generationCollected;
    int32_t generations;
    int64_t objectsFreedByThread;  // since the start
};
GCStats GC_GetStats();

// Roots outside the object graph. A marker runs at every step of a collection, before its
// marking, and hands the collector what it holds through GC_MarkRoot and GC_MarkRootValue: the
// interpreter's active runs, the pending exception, and any subsystem that keeps script values
// where no object (and no collector proxy made a root with GC_AddRoot) holds them. Registering
// a marker twice keeps one entry.
using GCRootMarker = void (*)();
void GC_RegisterRootMarker(GCRootMarker marker);
void GC_UnregisterRootMarker(GCRootMarker marker);
// Runs every marker (the pass, at each step).
void GC_RunRootMarkers();
// For markers: the object (or the value's array or object) is a root of the collection in
// progress, whatever its generation.
void GC_MarkRoot(KXObjectBase* object);
void GC_MarkRootValue(const RValue* value);
