#include "game/FrameStep.h"

// not built yet: the pending lists; nothing is ever queued on them.
void Run_ClearPendingLists() {}
