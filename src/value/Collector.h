// The collection pass of the garbage collector, its scheduling and its freeing thread.
#pragma once

// gc_enable's flag, on at start; "-headless" clears it.
extern bool GC_Enabled;

// Starts the "GC Thread" while the game data is loaded.
void GC_StartThread();
// One collector step: -1 lets the frame-time budget choose the generation, 4 collects the
// oldest.
void GC_Collect(int generation);
// A full collection at once, also while collection is switched off; nothing when headless.
void GC_CollectNow();
// Waits for the collector thread, processes its pending frees and forgets the global object
// and the root container.
void GC_Shutdown();
// Waits likewise and puts the generations back as at start.
void GC_Reset();
