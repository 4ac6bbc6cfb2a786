// Binary buffers (buffer_* built-ins) by id.
#pragma once

#include <cstdint>

class IBuffer;

// A new buffer (type 1 is a grow buffer); its id, or -1 when none can be made.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// The buffer of an id, or null.
IBuffer* Buffer_Get(int32_t id);
void Buffer_Free(int32_t id);
// Registers the buffer built-ins.
void Buffer_RegisterBuiltins();
// Frees every buffer at shut-down.
void Buffer_Shutdown();
