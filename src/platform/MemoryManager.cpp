#include "platform/MemoryManager.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/Mutex.h"
#include "platform/Platform.h"

MemoryManagerCallback MemoryManager_OutOfMemoryCallback = nullptr;
MemoryManagerMessageHook MemoryManager_FatalMessageHook = nullptr;

namespace {

// Guarded block: eight 32-bit words in front of the pointer handed out.
constexpr size_t kHeaderBytes = 32;
constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;
// An aligned pointer that differs from its block start carries the tag and the distance.
constexpr uint32_t kAlignTag = 0x1234ABCDu;
constexpr uint32_t kAlignDistanceFlag = 0x80000000u;
// Size plus header must stay below 0xFFFFFFFF: the header records the size in 32 bits.
constexpr size_t kRefusedSize = 0xFFFFFFDFu;

constexpr size_t kPoolMax = 512;
constexpr size_t kLargePoolSize = 16384;

// The size classes. Constant-initialised and never destroyed: operator new and delete may run
// before any static constructor and after every static destructor.
constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16384;

// One registered page: its first and last byte and the bucket it belongs to.
struct PageRange {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* bucket;
};

// Sorted by first byte; kept on the C heap, outside the allocator's own accounting.
// Guarded by the lock.
PageRange* g_pageTable = nullptr;
size_t g_pageCount = 0;
size_t g_pageCapacity = 0;
bool g_poolsReady = false;  // page table made and buckets emptied (under the lock)

// The span of every registered page, so that Free of a guarded block outside it skips the lock.
// Pages are never given back, so the span only widens; a pointer handed out from a page was
// handed out after the page's registration, which makes the widened span visible to its user.
std::atomic<uintptr_t> g_pageLow{UINTPTR_MAX};
std::atomic<uintptr_t> g_pageHigh{0};

std::atomic<bool> g_poolsEnabled{false};
std::atomic<bool> g_started{false};
std::atomic<int64_t> g_totalBytes{0};
std::atomic<int64_t> g_blockCount{0};

Mutex& Lock()
{
    // Placed in static storage and never destroyed; its pthread mutex lives on the C heap.
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* const lock = new (storage) Mutex("MemoryManagerMutex");
    return *lock;
}

// Also reads in front of pointers that may be foreign (see DirectHeader), so the sanitizer is told.
__attribute__((no_sanitize("address"))) uint32_t ReadWord(const void* at)
{
    uint32_t word;
    __builtin_memcpy(&word, at, sizeof word);
    return word;
}

void WriteWord(void* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// True when the length bytes at `from` can be read, `known` being a readable address. A
// pointer near the start of a page has its would-be header on the page before, which need not
// be mapped (a foreign block from mmap, or the start of a mapping); only then is the kernel asked.
bool Readable(uintptr_t from, size_t length, uintptr_t known)
{
    constexpr uintptr_t kPage = 4096;
    const uintptr_t knownPage = known & ~(kPage - 1);
    for (uintptr_t page = from & ~(kPage - 1); page <= ((from + length - 1) & ~(kPage - 1)); page += kPage) {
        if (page == knownPage) continue;
        unsigned char residency;
        // Only an unmapped page is known to be unreadable.
        if (mincore(reinterpret_cast<void*>(page), 1, &residency) != 0 && errno == ENOMEM) return false;
    }
    return true;
}

// The header of the guarded block that starts right before q, or null. Reads in front of
// pointers that may be foreign, so the sanitizer is told.
__attribute__((no_sanitize("address"))) unsigned char* DirectHeader(uintptr_t q, uintptr_t known)
{
    if (q < kHeaderBytes || !Readable(q - kHeaderBytes, kHeaderBytes, known)) return nullptr;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(q);
    if (ReadWord(bytes - 24) != kGuard1 || ReadWord(bytes - 20) != kGuard2) return nullptr;
    return const_cast<unsigned char*>(bytes - kHeaderBytes);
}

// The header of the guarded block that hands out `pointer`, directly or through an aligned
// tag, or null.
__attribute__((no_sanitize("address"))) unsigned char* GuardedHeader(const void* pointer)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (unsigned char* header = DirectHeader(p, p)) return header;
    if (p < kHeaderBytes || !Readable(p - 8, 8, p)) return nullptr;
    const unsigned char* bytes = static_cast<const unsigned char*>(pointer);
    const uint32_t distanceWord = ReadWord(bytes - 4);
    if ((distanceWord & kAlignDistanceFlag) == 0 || ReadWord(bytes - 8) != kAlignTag) return nullptr;
    const uintptr_t distance = distanceWord & ~kAlignDistanceFlag;
    if (distance < 8 || distance > p) return nullptr;
    return DirectHeader(p - distance, p);
}

// A guarded block of size bytes; the C heap's failure does not come back.
void* GuardedAlloc(size_t size, bool clear)
{
    void* block = clear ? std::calloc(1, size + kHeaderBytes) : std::malloc(size + kHeaderBytes);
    if (block == nullptr) MemoryManager_NewHandler(size);
    unsigned char* header = static_cast<unsigned char*>(block);
    WriteWord(header, 0);
    WriteWord(header + 4, static_cast<uint32_t>(size));
    WriteWord(header + 8, kGuard1);
    WriteWord(header + 12, kGuard2);
    g_totalBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    g_blockCount.fetch_add(1, std::memory_order_relaxed);
    return header + kHeaderBytes;
}

void GuardedFree(unsigned char* header)
{
    g_totalBytes.fetch_sub(static_cast<int64_t>(ReadWord(header + 4)), std::memory_order_relaxed);
    g_blockCount.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
}

bool IsPoolSize(size_t size) { return size <= kPoolMax || size == kLargePoolSize; }

// Pops an element of the pool for size (1..512 or 16384) without clearing. Under the lock.
void* PoolPopLocked(size_t size, size_t* elementSize)
{
    if (!g_poolsReady) {
        g_pageCapacity = 16;
        g_pageCount = 0;
        g_pageTable = static_cast<PageRange*>(std::malloc(g_pageCapacity * sizeof(PageRange)));
        if (g_pageTable == nullptr) MemoryManager_NewHandler(g_pageCapacity * sizeof(PageRange));
        g_pool8.Reset();
        g_pool16.Reset();
        g_pool32.Reset();
        g_pool64.Reset();
        g_pool128.Reset();
        g_pool256.Reset();
        g_pool512.Reset();
        g_pool16384.Reset();
        g_poolsReady = true;
    }
    const int index = size <= 8 ? 0 : size == kLargePoolSize ? 7 : std::bit_width(size - 1) - 3;
    switch (index) {
    case 0: *elementSize = 8; return g_pool8.Alloc(false);
    case 1: *elementSize = 16; return g_pool16.Alloc(false);
    case 2: *elementSize = 32; return g_pool32.Alloc(false);
    case 3: *elementSize = 64; return g_pool64.Alloc(false);
    case 4: *elementSize = 128; return g_pool128.Alloc(false);
    case 5: *elementSize = 256; return g_pool256.Alloc(false);
    case 6: *elementSize = 512; return g_pool512.Alloc(false);
    default: *elementSize = kLargePoolSize; return g_pool16384.Alloc(false);
    }
}

// The registered page holding p. Under the lock.
const PageRange* FindPageLocked(uintptr_t p)
{
    // Branch-free lower bound: the last page whose first byte is at or below p.
    const PageRange* base = g_pageTable;
    size_t n = g_pageCount;
    if (n == 0 || p < base[0].first) return nullptr;
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half].first <= p ? base + half : base;
        n -= half;
    }
    return p <= base->last ? base : nullptr;
}

bool MaybeInPage(uintptr_t p)
{
    return p >= g_pageLow.load(std::memory_order_relaxed) && p <= g_pageHigh.load(std::memory_order_relaxed);
}

// Alloc's steps up to the release of the lock: a pool element or a guarded block, or null
// for a size that cannot be served. Neither clears a pool element nor reports.
void* RawAlloc(size_t size, bool clearGuarded)
{
    if (void* p = MemoryManager::PoolAlloc(size, false)) return p;
    if (size >= kRefusedSize) return nullptr;
    return GuardedAlloc(size, clearGuarded);
}

void ReportRefused(size_t size)
{
    MemoryManagerCallback callback = MemoryManager_OutOfMemoryCallback;
    if (callback == nullptr) return;
    MemoryManager::DumpMemory();
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    callback(text, 1);  // may throw: no lock is held and nothing was taken
}

// The usable size of a block handed out by Alloc, or 0 when the allocator did not hand it out.
size_t Capacity(const void* pointer)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (MaybeInPage(p)) {
        MutexLock lock(Lock());
        if (const PageRange* page = FindPageLocked(p)) return page->bucket->GetElementSize();
    }
    if (const unsigned char* header = DirectHeader(p, p)) return ReadWord(header + 4);
    return 0;
}

}  // namespace

void* MemoryManager::PoolAlloc(size_t size, bool clear)
{
    if (size == 0 || !IsPoolSize(size) || !g_poolsEnabled.load(std::memory_order_acquire)) return nullptr;
    size_t elementSize;
    void* element;
    {
        MutexLock lock(Lock());
        element = PoolPopLocked(size, &elementSize);
    }
    if (clear) std::memset(element, 0, elementSize);
    return element;
}

void MemoryManager::RegisterPage(const void* first, size_t bytes, CBucketBase* bucket)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    MutexLock lock(Lock());
    if (g_pageCount + 1 >= g_pageCapacity) {
        const size_t capacity = g_pageCapacity < 16 ? 16 : g_pageCapacity * 3 / 2;
        void* grown = std::realloc(g_pageTable, capacity * sizeof(PageRange));
        if (grown == nullptr) MemoryManager_NewHandler(capacity * sizeof(PageRange));
        g_pageTable = static_cast<PageRange*>(grown);
        g_pageCapacity = capacity;
    }
    size_t at = g_pageCount;
    while (at > 0 && g_pageTable[at - 1].first > start) --at;
    std::memmove(g_pageTable + at + 1, g_pageTable + at, (g_pageCount - at) * sizeof(PageRange));
    g_pageTable[at] = PageRange{start, start + bytes - 1, bucket};
    ++g_pageCount;
    if (start < g_pageLow.load(std::memory_order_relaxed)) g_pageLow.store(start, std::memory_order_relaxed);
    if (start + bytes - 1 > g_pageHigh.load(std::memory_order_relaxed)) {
        g_pageHigh.store(start + bytes - 1, std::memory_order_relaxed);
    }
}

CBucketBase* MemoryManager::FindPageBucket(const void* pointer)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (!MaybeInPage(p)) return nullptr;
    MutexLock lock(Lock());
    const PageRange* page = FindPageLocked(p);
    return page != nullptr ? page->bucket : nullptr;
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* result = MemoryManager::PoolAlloc(size, clear);
    if (result != nullptr) return result;
    if (size >= kRefusedSize) {
        ReportRefused(size);
        return nullptr;
    }
    return GuardedAlloc(size, clear);
}

void MemoryManager::Free(void* pointer)
{
    if (pointer == nullptr) return;
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (MaybeInPage(p)) {
        MutexLock lock(Lock());
        if (const PageRange* page = FindPageLocked(p)) {
            page->bucket->Free(pointer);
            return;
        }
    }
    if (unsigned char* header = GuardedHeader(pointer)) {
        GuardedFree(header);
    } else {
        std::free(pointer);  // not ours: it came from the C heap directly
    }
}

void* MemoryManager::ReAlloc(void* pointer, size_t size, const char* file, int line)
{
    if (pointer == nullptr) return Alloc(size, file, line, true);
    const size_t capacity = Capacity(pointer);
    if (capacity == 0) {
        DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    if (capacity >= size) return pointer;
    // The lock is not held here: Alloc may call the out-of-memory callback, which may throw.
    void* grown = Alloc(size, file, line, true);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, pointer, capacity);
    Free(pointer);
    return grown;
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        DebugConsole->Output("MemoryManager::AllocAligned: alignment %zu is not a power of two\n", alignment);
        return nullptr;
    }
    if (size >= kRefusedSize || alignment - 1 >= kRefusedSize - size) return nullptr;
    unsigned char* raw = static_cast<unsigned char*>(RawAlloc(size + alignment - 1, false));
    if (raw == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    unsigned char* aligned = raw + ((start + alignment - 1) / alignment * alignment - start);
    if (clear) std::memset(aligned, 0, size);
    if (aligned != raw) {
        // Pool elements are aligned to their size already, so only guarded blocks get here,
        // and the distance is a non-zero multiple of the C heap's alignment (at least 8).
        // The words where a direct header's guard would be are cleared: left-over bytes of
        // the heap could otherwise pass for a guard and name a header inside this block.
        WriteWord(aligned - 24, 0);
        WriteWord(aligned - 20, 0);
        WriteWord(aligned - 8, kAlignTag);
        WriteWord(aligned - 4, static_cast<uint32_t>(aligned - raw) | kAlignDistanceFlag);
    }
    return aligned;
}

bool MemoryManager::IsAllocated(const void* pointer)
{
    if (pointer == nullptr) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (MaybeInPage(p)) {
        MutexLock lock(Lock());
        if (const PageRange* page = FindPageLocked(p)) {
            // The start of an element; any other address of a page is the page's own guarded
            // block or lies inside or between elements.
            const size_t element = page->bucket->GetElementSize();
            const size_t pageSize = page->last - page->first + 1 - element - kBucketPageHeader;
            const uintptr_t first = Bucket_FirstElement(page->first, element);
            const uintptr_t end = first + Bucket_ElementsPerPage(pageSize, element) * element;
            if (p >= first && p < end) return (p - first) % element == 0;
        }
    }
    return GuardedHeader(pointer) != nullptr;
}

void MemoryManager::DumpMemory()
{
    const int64_t total = g_totalBytes.load(std::memory_order_relaxed);
    DebugConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(total),
                         static_cast<unsigned long>(total));
}

void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}
void MemoryManager::LogEvent(const char*, ...) {}
void MemoryManager::NoteBucket(size_t, size_t) {}

int64_t MemoryManager::TotalBytes() { return g_totalBytes.load(std::memory_order_relaxed); }
int64_t MemoryManager::BlockCount() { return g_blockCount.load(std::memory_order_relaxed); }

uint64_t MemoryManager_PooledBytes()
{
    MutexLock lock(Lock());
    uint64_t bytes = 0;
    bytes += static_cast<uint64_t>(g_pool8.FreeCount()) * 8;
    bytes += static_cast<uint64_t>(g_pool16.FreeCount()) * 16;
    bytes += static_cast<uint64_t>(g_pool32.FreeCount()) * 32;
    bytes += static_cast<uint64_t>(g_pool64.FreeCount()) * 64;
    bytes += static_cast<uint64_t>(g_pool128.FreeCount()) * 128;
    bytes += static_cast<uint64_t>(g_pool256.FreeCount()) * 256;
    bytes += static_cast<uint64_t>(g_pool512.FreeCount()) * 512;
    bytes += static_cast<uint64_t>(g_pool16384.FreeCount()) * 16384;
    return bytes;
}

void MemoryManager_EnablePools()
{
    Lock();
    g_poolsEnabled.store(true, std::memory_order_release);
}

void MemoryManager_Startup()
{
    if (g_started.exchange(true)) return;
    std::set_new_handler([] { MemoryManager_NewHandler(0); });
    // Forking holds the lock so that the child inherits consistent pools; the child's thread
    // is not the lock's owner, so it gets a fresh lock instead of unlocking.
    pthread_atfork([] { Lock().Lock(); }, [] { Lock().Unlock(); }, [] { Lock().Init("MemoryManagerMutex"); });
    MemoryManager_EnablePools();
}

void MemoryManager_NewHandler(size_t size)
{
    // The message box may itself run out of memory and come back here: show it once.
    static std::atomic<bool> shown{false};
    std::fflush(stdout);  // what was written before comes out first
    if (!Platform_IsHeadless() && !shown.exchange(true)) {
        if (MemoryManagerMessageHook hook = MemoryManager_FatalMessageHook) hook("Out of Memory!", "Fatal Memory Error");
    }
    // Formatted on the stack and written without stdio's buffer: the heap is gone.
    char text[96];
    const int length = std::snprintf(text, sizeof text, "Out of Memory allocating %zu bytes\n", size);
    for (int done = 0; length > 0 && done < length;) {
        const ssize_t n = write(STDOUT_FILENO, text + done, static_cast<size_t>(length - done));
        if (n <= 0) break;
        done += static_cast<int>(n);
    }
    _exit(-1);
}
