// The one allocator every block of the run time comes from: eight size-class pools for
// small requests and guarded blocks of the C heap for the rest. The global operator new
// and delete are routed through it (see GlobalNew.cpp) unless the build switches that off.
#pragma once

#include <cstddef>
#include <cstdint>

// Receives the report of a request that cannot be served at all (text, flag). Set once by
// the program's initialisation; it may throw the script exception.
using MemoryManagerCallback = void (*)(const char* text, int flag);
extern MemoryManagerCallback MemoryManager_OutOfMemoryCallback;

struct MemoryManager {
    // size 0 answers null; with clear the block is zero-filled. file/line name the caller.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    // Releases a block of any kind; null is ignored.
    static void Free(void* pointer);
    // Grows a block (never shrinks); the bytes beyond the old capacity are zero.
    static void* ReAlloc(void* pointer, size_t size, const char* file, int line);
    template <typename T>
    static T* ReAllocRef(T*& pointer, size_t size, const char* file, int line)
    {
        pointer = static_cast<T*>(ReAlloc(pointer, size, file, line));
        return pointer;
    }
    // A block whose address is a multiple of alignment (a power of two); released with Free,
    // never passed to ReAlloc.
    static void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
    // True when the pointer is a block this allocator handed out (guarded, aligned or pooled).
    static bool IsAllocated(const void* pointer);
    // Writes the byte total to DebugConsole.
    static void DumpMemory();

    // Diagnostics hooks; they do nothing.
    static void PushTag(const char* name);
    static void PopTag();
    static void LogEvent(const char* format, ...);
    static void NoteBucket(size_t pageSize, size_t elementSize);

    // Bytes in live guarded blocks (pool pages included) and the number of such blocks.
    static int64_t TotalBytes();
    static int64_t BlockCount();
};

// Bytes waiting on the pools' free lists.
uint64_t MemoryManager_PooledBytes();

// Process start-up: installs the heap-exhaustion handler and enables the pools.
void MemoryManager_Startup();
void MemoryManager_EnablePools();

// Runs when the C heap cannot serve a request; does not return (exit code -1).
[[noreturn]] void MemoryManager_NewHandler(size_t size);

#define QV_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define QV_REALLOC(ptr, size) MemoryManager::ReAlloc((ptr), (size), __FILE__, __LINE__)
#define QV_FREE(ptr) MemoryManager::Free(ptr)
