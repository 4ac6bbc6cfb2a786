#include "data/Buffers.h"

// not built yet: binary buffers (IBuffer with its typed reads and writes). No buffer is ever
// made, so no id names one.
int32_t Buffer_Create(int32_t, int32_t, int32_t) { return -1; }
IBuffer* Buffer_Get(int32_t) { return nullptr; }
void Buffer_Free(int32_t) {}
void Buffer_RegisterBuiltins() {}
void Buffer_Shutdown() {}
