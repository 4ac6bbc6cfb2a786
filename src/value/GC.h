// The garbage collector's bookkeeping that every holder of object references uses: the owner
// stack naming the object being written into.
#pragma once

#include <cstdint>

class KXObjectBase;

// Frees every object (shut-down and tests).
void GC_FreeAllObjects();
