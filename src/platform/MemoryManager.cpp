// Temporary stand-in until the pooled allocator lands.
#include "platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

MemoryManagerCallback MemoryManager_OutOfMemoryCallback = nullptr;

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
void MemoryManager::Free(void* p) { std::free(p); }
void* MemoryManager::ReAlloc(void* p, size_t size, const char* f, int l)
{
    if (p == nullptr) return Alloc(size, f, l, true);
    size_t old = malloc_usable_size(p);
    if (old >= size) return p;
    void* n = std::realloc(p, size);
    if (n) std::memset(static_cast<char*>(n) + old, 0, size - old);
    return n;
}
void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char*, int, bool clear)
{
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p && clear) std::memset(p, 0, size);
    return p;
}
bool MemoryManager::IsAllocated(const void* p) { return p != nullptr; }
void MemoryManager::DumpMemory() {}
void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}
void MemoryManager::LogEvent(const char*, ...) {}
void MemoryManager::NoteBucket(size_t, size_t) {}
int64_t MemoryManager::TotalBytes() { return 0; }
int64_t MemoryManager::BlockCount() { return 0; }
uint64_t MemoryManager_PooledBytes() { return 0; }
void MemoryManager_Startup() {}
void MemoryManager_EnablePools() {}
void MemoryManager_NewHandler(size_t) { std::_Exit(-1); }
