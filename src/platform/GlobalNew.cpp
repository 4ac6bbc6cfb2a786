// Every form of the global operator new and delete goes through the memory manager, so the
// whole program, standard containers included, allocates from its pools and guarded blocks.
// Memory from new is always zero-filled. Built only when the global replacement is switched on.
#include <new>

#include "platform/MemoryManager.h"

namespace {

constexpr const char* kFile = "MemoryManager.cpp";
constexpr int kLineNew = 1591;
constexpr int kLineNewArray = 1597;

// The allocator answers null for a zero size; new must still hand out a distinct block.
size_t NonZero(size_t size) { return size == 0 ? 1 : size; }

void* New(size_t size, int line)
{
    void* p = MemoryManager::Alloc(NonZero(size), kFile, line, true);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* NewAligned(size_t size, std::align_val_t alignment, int line)
{
    void* p = MemoryManager::AllocAligned(NonZero(size), static_cast<size_t>(alignment), kFile, line, true);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// The out-of-memory callback may throw; the nothrow forms answer null instead.
void* NewNoThrow(size_t size, int line) noexcept
{
    try {
        return MemoryManager::Alloc(NonZero(size), kFile, line, true);
    } catch (...) {
        return nullptr;
    }
}

void* NewAlignedNoThrow(size_t size, std::align_val_t alignment, int line) noexcept
{
    try {
        return MemoryManager::AllocAligned(NonZero(size), static_cast<size_t>(alignment), kFile, line, true);
    } catch (...) {
        return nullptr;
    }
}

// Before any static constructor of the program: operator new may already have run (guarded
// blocks only), and from here on the pools serve.
[[gnu::constructor(101)]] void StartMemoryManager() { MemoryManager_Startup(); }

}  // namespace

void* operator new(size_t size) { return New(size, kLineNew); }
void* operator new[](size_t size) { return New(size, kLineNewArray); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewNoThrow(size, kLineNew); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewNoThrow(size, kLineNewArray); }
void* operator new(size_t size, std::align_val_t alignment) { return NewAligned(size, alignment, kLineNew); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAligned(size, alignment, kLineNewArray); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAlignedNoThrow(size, alignment, kLineNew);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAlignedNoThrow(size, alignment, kLineNewArray);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
