#include "value/Collector.h"

// not built yet: the collection pass, its scheduling and the freeing thread. Until they are,
// nothing is ever collected, so every routine here has nothing to do.
bool GC_Enabled = true;

void GC_StartThread() {}
void GC_Collect(int) {}
void GC_CollectNow() {}
void GC_Shutdown() {}
void GC_Reset() {}
