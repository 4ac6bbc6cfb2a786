#include "platform/MemoryManager.h"
#include "platform/Sanitizers.h"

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
constexpr int kClasses = 8;
constexpr size_t kClassSize[kClasses] = {8, 16, 32, 64, 128, 256, 512, 16384};
constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16384;
CBucketBase* const g_classBucket[kClasses] = {&g_pool8,   &g_pool16,  &g_pool32,  &g_pool64,
                                              &g_pool128, &g_pool256, &g_pool512, &g_pool16384};

int ClassOf(size_t size) { return size <= 8 ? 0 : size == kLargePoolSize ? 7 : std::bit_width(size - 1) - 3; }

// Pops an element of a size class (adding a page when its free list is empty). Under the lock.
void* BucketAlloc(int cls)
{
    switch (cls) {
    case 0: return g_pool8.Alloc(false);
    case 1: return g_pool16.Alloc(false);
    case 2: return g_pool32.Alloc(false);
    case 3: return g_pool64.Alloc(false);
    case 4: return g_pool128.Alloc(false);
    case 5: return g_pool256.Alloc(false);
    case 6: return g_pool512.Alloc(false);
    default: return g_pool16384.Alloc(false);
    }
}

int64_t BucketFreeCount(int cls)
{
    switch (cls) {
    case 0: return g_pool8.FreeCount();
    case 1: return g_pool16.FreeCount();
    case 2: return g_pool32.FreeCount();
    case 3: return g_pool64.FreeCount();
    case 4: return g_pool128.FreeCount();
    case 5: return g_pool256.FreeCount();
    case 6: return g_pool512.FreeCount();
    default: return g_pool16384.FreeCount();
    }
}

// Read by every request: kept apart from what is written often.
alignas(64) std::atomic<bool> g_poolsEnabled{false};
std::atomic<bool> g_started{false};
bool g_poolsReady = false;  // page table made and buckets emptied (under the lock)

// The byte and block totals of guarded blocks, spread over padded shards so that threads do
// not fight over one cache line; a total is the sum of its shards (a block released by
// another thread than its allocator's moves the count between shards).
constexpr unsigned kCounterShards = 16;
struct alignas(64) CounterShard {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
};
constinit CounterShard g_counters[kCounterShards];
std::atomic<unsigned> g_nextShard{0};
constinit thread_local unsigned t_shard = kCounterShards;

CounterShard& ThreadShard()
{
    if (t_shard == kCounterShards) t_shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % kCounterShards;
    return g_counters[t_shard];
}

void CountBlock(int64_t bytes, int64_t blocks)
{
    CounterShard& shard = ThreadShard();
    shard.bytes.fetch_add(bytes, std::memory_order_relaxed);
    shard.blocks.fetch_add(blocks, std::memory_order_relaxed);
}

int64_t SumShards(std::atomic<int64_t> CounterShard::*field)
{
    int64_t sum = 0;
    for (const CounterShard& shard : g_counters) sum += (shard.*field).load(std::memory_order_relaxed);
    return sum;
}

Mutex& Lock()
{
    // Placed in static storage and never destroyed; its pthread mutex lives on the C heap.
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* const lock = new (storage) Mutex("MemoryManagerMutex");
    return *lock;
}

// ---- Page table ----
// One registered page: its first and last byte, its bucket and the bucket's size class
// (-1 for a registered bucket that is not one of the size classes).
struct PageRange {
    std::atomic<uintptr_t> first{0};
    std::atomic<uintptr_t> last{0};
    std::atomic<CBucketBase*> bucket{nullptr};
    std::atomic<int> cls{-1};
};

// The table: sorted by first byte, on the C heap, outside the allocator's own accounting.
// Changed under the lock only; Free and the other look-ups read it without the lock, as a
// sequence lock: a reader that overlapped a change reads again. A table that was outgrown
// is kept (a reader may still be in it); the kept ones add up to less than the live one.
struct PageTable {
    PageTable* outgrown;
    size_t capacity;
    std::atomic<size_t> count;
    PageRange* Entries() { return reinterpret_cast<PageRange*>(this + 1); }
};
static_assert(sizeof(PageTable) % alignof(PageRange) == 0);

struct alignas(64) PageIndex {
    std::atomic<PageTable*> table{nullptr};
    std::atomic<uint64_t> sequence{0};
    // The span of every registered page: most guarded blocks lie outside it and skip the
    // search. Pages are never given back, so the span only widens.
    std::atomic<uintptr_t> low{UINTPTR_MAX};
    std::atomic<uintptr_t> high{0};
};
constinit PageIndex g_pages;

PageTable* NewPageTable(size_t capacity, PageTable* outgrown)
{
    const size_t bytes = sizeof(PageTable) + capacity * sizeof(PageRange);
    void* memory = std::malloc(bytes);
    if (memory == nullptr) MemoryManager_NewHandler(bytes);
    PageTable* table = new (memory) PageTable{outgrown, capacity, {0}};
    for (size_t i = 0; i < capacity; ++i) new (table->Entries() + i) PageRange;
    return table;
}

void CopyRange(PageRange& to, const PageRange& from)
{
    to.first.store(from.first.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.last.store(from.last.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.bucket.store(from.bucket.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.cls.store(from.cls.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct PageHit {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* bucket;
    int cls;
};

// The registered page that holds p. A pointer handed out from a page was handed out after
// the page was entered, so any reader that has the pointer sees the entry.
bool FindPage(uintptr_t p, PageHit* hit)
{
    if (p < g_pages.low.load(std::memory_order_relaxed) || p > g_pages.high.load(std::memory_order_relaxed)) return false;
    for (;;) {
        const uint64_t sequence = g_pages.sequence.load(std::memory_order_acquire);
        if ((sequence & 1) != 0) {
            CpuRelax();
            continue;
        }
        bool found = false;
        PageHit h{};
        if (PageTable* table = g_pages.table.load(std::memory_order_relaxed)) {
            // Branch-free lower bound: the last page whose first byte is at or below p.
            const PageRange* base = table->Entries();
            size_t n = table->count.load(std::memory_order_relaxed);
            if (n > table->capacity) n = table->capacity;  // torn read: retried below
            if (n > 0 && base[0].first.load(std::memory_order_relaxed) <= p) {
                while (n > 1) {
                    const size_t half = n / 2;
                    base = base[half].first.load(std::memory_order_relaxed) <= p ? base + half : base;
                    n -= half;
                }
                h.first = base->first.load(std::memory_order_relaxed);
                h.last = base->last.load(std::memory_order_relaxed);
                h.bucket = base->bucket.load(std::memory_order_relaxed);
                h.cls = base->cls.load(std::memory_order_relaxed);
                found = p <= h.last;
            }
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_pages.sequence.load(std::memory_order_relaxed) == sequence) {
            *hit = h;
            return found;
        }
    }
}

// ---- Per-thread caches ----
// Each thread keeps a few free elements of every size class, so that most requests and
// releases of pooled sizes take no lock. The global lock guards the buckets; a cache is
// filled from and emptied into its bucket in batches under it. Elements in caches count
// as pooled bytes.
constexpr uint32_t kCacheLimit[kClasses] = {64, 64, 64, 64, 64, 32, 16, 4};

enum CacheState : int { kCacheUnused = 0, kCacheActive = 1, kCacheRetired = 2 };

struct ThreadCache {
    void* head[kClasses] = {};
    // Written by the owning thread only; atomic so that the pooled-byte total can read them.
    std::atomic<uint32_t> count[kClasses] = {};
    ThreadCache* next = nullptr;  // the list of active caches, under the lock
    ThreadCache* previous = nullptr;
    int state = kCacheUnused;
};

constinit thread_local ThreadCache t_cache;
ThreadCache* g_caches = nullptr;  // under the lock

void CachePush(ThreadCache& cache, int cls, void* element)
{
    std::memcpy(element, &cache.head[cls], sizeof(void*));
    cache.head[cls] = element;
    cache.count[cls].store(cache.count[cls].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void* CachePop(ThreadCache& cache, int cls)
{
    void* element = cache.head[cls];
    if (element != nullptr) {
        std::memcpy(&cache.head[cls], element, sizeof(void*));
        cache.count[cls].store(cache.count[cls].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    return element;
}

// Gives up to `count` elements of a class back to its bucket. Under the lock.
void CacheDrain(ThreadCache& cache, int cls, uint32_t count)
{
    for (; count > 0; --count) {
        void* element = CachePop(cache, cls);
        if (element == nullptr) return;
        g_classBucket[cls]->Free(element);
    }
}

void RetireCache();

// Gives the thread's cache back when the thread ends. Objects of the thread that are
// destroyed later find the cache retired and use the buckets directly.
struct CacheReaper {
    bool armed = false;
    ~CacheReaper()
    {
        if (armed) RetireCache();
    }
};
thread_local CacheReaper t_reaper;

// Under the lock.
void ActivateCache(ThreadCache& cache)
{
    t_reaper.armed = true;
    cache.next = g_caches;
    if (g_caches != nullptr) g_caches->previous = &cache;
    g_caches = &cache;
    cache.state = kCacheActive;
}

void RetireCache()
{
    ThreadCache& cache = t_cache;
    MutexLock lock(Lock());
    if (cache.state != kCacheActive) return;
    for (int cls = 0; cls < kClasses; ++cls) CacheDrain(cache, cls, UINT32_MAX);
    if (cache.previous != nullptr) cache.previous->next = cache.next;
    if (cache.next != nullptr) cache.next->previous = cache.previous;
    if (g_caches == &cache) g_caches = cache.next;
    cache.state = kCacheRetired;
}

// First pooled request after the pools were enabled. Under the lock.
void PreparePools()
{
    if (g_poolsReady) return;
    PageTable* table = NewPageTable(16, nullptr);
    g_pages.table.store(table, std::memory_order_release);
    for (CBucketBase* bucket : g_classBucket) bucket->Reset();
    g_poolsReady = true;
}

// The cache was empty: refill it from the bucket and answer the first element. A page is
// added only when the bucket's free list is empty, so a fresh page hands out its highest
// element first and the next ones downwards.
__attribute__((noinline)) void* PoolAllocSlow(int cls)
{
    ThreadCache& cache = t_cache;
    MutexLock lock(Lock());
    PreparePools();
    if (cache.state == kCacheUnused) ActivateCache(cache);
    void* first = BucketAlloc(cls);
    if (cache.state != kCacheActive) return first;
    void* batch[kCacheLimit[0] / 2];
    uint32_t taken = 0;
    while (taken < kCacheLimit[cls] / 2 && BucketFreeCount(cls) > 0) batch[taken++] = BucketAlloc(cls);
    while (taken > 0) CachePush(cache, cls, batch[--taken]);
    return first;
}

__attribute__((noinline)) void PoolFreeSlow(int cls, void* element)
{
    ThreadCache& cache = t_cache;
    MutexLock lock(Lock());
    if (cache.state == kCacheUnused) ActivateCache(cache);
    if (cache.state != kCacheActive) {
        g_classBucket[cls]->Free(element);
        return;
    }
    CachePush(cache, cls, element);
    if (cache.count[cls].load(std::memory_order_relaxed) > kCacheLimit[cls]) CacheDrain(cache, cls, kCacheLimit[cls] / 2);
}

// Releases an element of a registered page.
void PoolFree(const PageHit& hit, void* element)
{
    if (hit.cls < 0) {
        MutexLock lock(Lock());
        hit.bucket->Free(element);
        return;
    }
    ThreadCache& cache = t_cache;
    if (cache.state == kCacheActive && cache.count[hit.cls].load(std::memory_order_relaxed) < kCacheLimit[hit.cls]) {
        CachePush(cache, hit.cls, element);
        return;
    }
    PoolFreeSlow(hit.cls, element);
}

// ---- Guarded blocks ----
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

// ---- Mapped blocks ----
// A request of kMapFrom bytes or more gets a mapping of its own: fresh pages come zeroed, so a
// cleared request costs nothing more, and growth moves the pages instead of copying them. The
// guarded header sits at the mapping's start, with kMappedTag in word 0 and the mapping's
// length in bytes 16..23 (an aligned pointer's tag words never land there: a mapping's first
// byte handed out is 32 bytes past a page start, so the distance is 0 or at least 32).
// Freed mappings are kept for reuse, a few and up to kKeptBytes in all, as their pages are in
// place already; the oldest goes first. A block that reuses one is zeroed where asked.
// Under AddressSanitizer every block stays on the C heap: its leak check looks for pointers in the
// heap's blocks only, and would take what blocks of our own pages hold for leaks.
#if defined(QV_ADDRESS_SANITIZER)
constexpr size_t kMapFrom = SIZE_MAX;
#else
constexpr size_t kMapFrom = size_t{256} << 10;
#endif
constexpr uint32_t kMappedTag = 0x4D415050u;
constexpr size_t kKeptMappings = 8;
constexpr size_t kKeptBytes = size_t{64} << 20;
constexpr size_t kMapPage = 4096;

struct KeptMapping {
    void* base;
    size_t length;
};
KeptMapping g_kept[kKeptMappings];  // under the lock, oldest first
size_t g_keptCount = 0;
size_t g_keptBytes = 0;

size_t MapLength(size_t size) { return (size + kHeaderBytes + kMapPage - 1) & ~(kMapPage - 1); }

size_t MappingLength(const unsigned char* header)
{
    uint64_t length;
    std::memcpy(&length, header + 16, sizeof length);
    return static_cast<size_t>(length);
}

bool IsMapped(const unsigned char* header) { return ReadWord(header) == kMappedTag; }

void DropKept(size_t at)
{
    g_keptBytes -= g_kept[at].length;
    --g_keptCount;
    for (size_t i = at; i < g_keptCount; ++i) g_kept[i] = g_kept[i + 1];
}

// The smallest kept mapping of at least length bytes, taken off the list; null when none fits.
KeptMapping TakeKept(size_t length)
{
    MutexLock lock(Lock());
    size_t best = g_keptCount;
    for (size_t i = 0; i < g_keptCount; ++i) {
        if (g_kept[i].length >= length && (best == g_keptCount || g_kept[i].length < g_kept[best].length)) best = i;
    }
    if (best == g_keptCount) return {nullptr, 0};
    const KeptMapping taken = g_kept[best];
    DropKept(best);
    return taken;
}

// Keeps a freed mapping, unmapping what no longer fits (outside the lock).
void KeepOrUnmap(void* base, size_t length)
{
    KeptMapping dropped[kKeptMappings + 1];
    size_t droppedCount = 0;
    {
        MutexLock lock(Lock());
        if (length > kKeptBytes) {
            dropped[droppedCount++] = {base, length};
        } else {
            while (g_keptCount == kKeptMappings || g_keptBytes + length > kKeptBytes) {
                dropped[droppedCount++] = g_kept[0];
                DropKept(0);
            }
            g_kept[g_keptCount++] = {base, length};
            g_keptBytes += length;
        }
    }
    for (size_t i = 0; i < droppedCount; ++i) munmap(dropped[i].base, dropped[i].length);
}

void WriteHeader(unsigned char* header, uint32_t tag, size_t size)
{
    WriteWord(header, tag);
    WriteWord(header + 4, static_cast<uint32_t>(size));
    WriteWord(header + 8, kGuard1);
    WriteWord(header + 12, kGuard2);
}

// A mapped block of size bytes whose bytes from clearFrom on are zero.
__attribute__((noinline, returns_nonnull)) void* MapBlock(size_t size, size_t clearFrom)
{
    KeptMapping mapping = TakeKept(MapLength(size));
    const bool fresh = mapping.base == nullptr;
    if (fresh) {
        mapping.length = MapLength(size);
        mapping.base = mmap(nullptr, mapping.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping.base == MAP_FAILED) MemoryManager_NewHandler(size);
    }
    unsigned char* header = static_cast<unsigned char*>(mapping.base);
    WriteHeader(header, kMappedTag, size);
    const uint64_t length = mapping.length;
    std::memcpy(header + 16, &length, sizeof length);
    if (!fresh && clearFrom < size) std::memset(header + kHeaderBytes + clearFrom, 0, size - clearFrom);
    CountBlock(static_cast<int64_t>(size), 1);
    return header + kHeaderBytes;
}

// A guarded block of size bytes; the C heap's failure does not come back.
void* GuardedAlloc(size_t size, bool clear)
{
    if (size >= kMapFrom) return MapBlock(size, clear ? 0 : size);
    void* block = clear ? std::calloc(1, size + kHeaderBytes) : std::malloc(size + kHeaderBytes);
    if (block == nullptr) MemoryManager_NewHandler(size);
    unsigned char* header = static_cast<unsigned char*>(block);
    WriteHeader(header, 0, size);
    CountBlock(static_cast<int64_t>(size), 1);
    return header + kHeaderBytes;
}

void GuardedFree(unsigned char* header)
{
    CountBlock(-static_cast<int64_t>(ReadWord(header + 4)), -1);
    if (IsMapped(header)) {
        // A second release of a kept mapping must not pass for a live block.
        WriteWord(header + 8, 0);
        WriteWord(header + 12, 0);
        KeepOrUnmap(header, MappingLength(header));
        return;
    }
    std::free(header);
}

// Grows the guarded block of header from capacity to size bytes (below kRefusedSize) where it
// lies, or moves it without copying through the allocator; the new bytes are zero. The C
// heap's or the kernel's failure does not come back.
void* GrowGuarded(unsigned char* header, size_t capacity, size_t size)
{
    if (IsMapped(header)) {
        const size_t length = MappingLength(header);
        const size_t room = length - kHeaderBytes;
        if (size > room) {
            // Pages past the old mapping come zeroed; the rest of the old one may hold old bytes.
            std::memset(header + kHeaderBytes + capacity, 0, room - capacity);
            void* moved = mremap(header, length, MapLength(size), MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) MemoryManager_NewHandler(size);
            header = static_cast<unsigned char*>(moved);
            const uint64_t grown = MapLength(size);
            std::memcpy(header + 16, &grown, sizeof grown);
        } else {
            std::memset(header + kHeaderBytes + capacity, 0, size - capacity);
        }
    } else if (size >= kMapFrom) {
        auto* block = static_cast<unsigned char*>(MapBlock(size, capacity));
        std::memcpy(block, header + kHeaderBytes, capacity);
        GuardedFree(header);
        return block;
    } else {
        void* moved = std::realloc(header, size + kHeaderBytes);
        if (moved == nullptr) MemoryManager_NewHandler(size);
        header = static_cast<unsigned char*>(moved);
        std::memset(header + kHeaderBytes + capacity, 0, size - capacity);
    }
    WriteWord(header + 4, static_cast<uint32_t>(size));
    CountBlock(static_cast<int64_t>(size - capacity), 0);
    return header + kHeaderBytes;
}

bool IsPoolSize(size_t size) { return size <= kPoolMax || size == kLargePoolSize; }

// Alloc's work without the report: a pool element or a guarded block, or null for a size
// that cannot be served.
void* RawAlloc(size_t size, bool clear)
{
    if (void* p = MemoryManager::PoolAlloc(size, clear)) return p;
    if (size >= kRefusedSize) return nullptr;
    return GuardedAlloc(size, clear);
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

}  // namespace

void* MemoryManager::PoolAlloc(size_t size, bool clear)
{
    if (size == 0 || !IsPoolSize(size) || !g_poolsEnabled.load(std::memory_order_acquire)) return nullptr;
    const int cls = ClassOf(size);
    ThreadCache& cache = t_cache;
    void* element = cache.state == kCacheActive ? CachePop(cache, cls) : nullptr;
    if (element == nullptr) element = PoolAllocSlow(cls);
    if (clear) std::memset(element, 0, kClassSize[cls]);
    return element;
}

void MemoryManager::RegisterPage(const void* first, size_t bytes, CBucketBase* bucket)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    const uintptr_t last = start + bytes - 1;
    int cls = -1;
    for (int i = 0; i < kClasses; ++i) {
        if (g_classBucket[i] == bucket) cls = i;
    }
    MutexLock lock(Lock());
    PreparePools();
    PageTable* table = g_pages.table.load(std::memory_order_relaxed);
    const size_t count = table->count.load(std::memory_order_relaxed);
    PageTable* grown = nullptr;
    if (count + 1 >= table->capacity) {
        grown = NewPageTable(table->capacity * 3 / 2, table);
        for (size_t i = 0; i < count; ++i) CopyRange(grown->Entries()[i], table->Entries()[i]);
        grown->count.store(count, std::memory_order_relaxed);
    }
    const uint64_t sequence = g_pages.sequence.load(std::memory_order_relaxed);
    g_pages.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (grown != nullptr) {
        g_pages.table.store(grown, std::memory_order_relaxed);
        table = grown;
    }
    PageRange* entries = table->Entries();
    size_t at = count;
    for (; at > 0 && entries[at - 1].first.load(std::memory_order_relaxed) > start; --at) {
        CopyRange(entries[at], entries[at - 1]);
    }
    entries[at].first.store(start, std::memory_order_relaxed);
    entries[at].last.store(last, std::memory_order_relaxed);
    entries[at].bucket.store(bucket, std::memory_order_relaxed);
    entries[at].cls.store(cls, std::memory_order_relaxed);
    table->count.store(count + 1, std::memory_order_relaxed);
    if (start < g_pages.low.load(std::memory_order_relaxed)) g_pages.low.store(start, std::memory_order_relaxed);
    if (last > g_pages.high.load(std::memory_order_relaxed)) g_pages.high.store(last, std::memory_order_relaxed);
    g_pages.sequence.store(sequence + 2, std::memory_order_release);
}

CBucketBase* MemoryManager::FindPageBucket(const void* pointer)
{
    PageHit hit;
    return FindPage(reinterpret_cast<uintptr_t>(pointer), &hit) ? hit.bucket : nullptr;
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* result = RawAlloc(size, clear);
    if (result == nullptr) ReportRefused(size);
    return result;
}

void MemoryManager::Free(void* pointer)
{
    if (pointer == nullptr) return;
    PageHit hit;
    if (FindPage(reinterpret_cast<uintptr_t>(pointer), &hit)) {
        PoolFree(hit, pointer);
    } else if (unsigned char* header = GuardedHeader(pointer)) {
        GuardedFree(header);
    } else {
        std::free(pointer);  // not ours: it came from the C heap directly
    }
}

void* MemoryManager::ReAlloc(void* pointer, size_t size, const char* file, int line)
{
    if (pointer == nullptr) return Alloc(size, file, line, true);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    PageHit hit;
    const bool pooled = FindPage(p, &hit);
    unsigned char* header = pooled ? nullptr : DirectHeader(p, p);
    const size_t capacity = pooled ? (hit.cls >= 0 ? kClassSize[hit.cls] : hit.bucket->GetElementSize())
                            : header != nullptr ? ReadWord(header + 4) : 0;
    if (capacity == 0) {
        DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    if (capacity >= size) return pointer;
    if (header != nullptr && size < kRefusedSize) return GrowGuarded(header, capacity, size);
    // No lock is held here: Alloc may call the out-of-memory callback, which may throw.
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
    PageHit hit;
    if (FindPage(p, &hit)) {
        // The start of an element; any other address of a page is the page's own guarded
        // block or lies inside or between elements.
        const size_t element = hit.cls >= 0 ? kClassSize[hit.cls] : hit.bucket->GetElementSize();
        const size_t pageSize = hit.last - hit.first + 1 - element - kBucketPageHeader;
        const uintptr_t first = Bucket_FirstElement(hit.first, element);
        const uintptr_t end = first + Bucket_ElementsPerPage(pageSize, element) * element;
        if (p >= first && p < end) return (p - first) % element == 0;
    }
    return GuardedHeader(pointer) != nullptr;
}

void MemoryManager::DumpMemory()
{
    const int64_t total = MemoryManager::TotalBytes();
    DebugConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(total),
                         static_cast<unsigned long>(total));
}

void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}
void MemoryManager::LogEvent(const char*, ...) {}
void MemoryManager::NoteBucket(size_t, size_t) {}

int64_t MemoryManager::TotalBytes() { return SumShards(&CounterShard::bytes); }
int64_t MemoryManager::BlockCount() { return SumShards(&CounterShard::blocks); }

uint64_t MemoryManager_KeptMappedBytes()
{
    MutexLock lock(Lock());
    return g_keptBytes;
}

uint64_t MemoryManager_PooledBytes()
{
    MutexLock lock(Lock());
    uint64_t bytes = 0;
    for (int cls = 0; cls < kClasses; ++cls) {
        uint64_t elements = static_cast<uint64_t>(BucketFreeCount(cls));
        for (const ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
            elements += cache->count[cls].load(std::memory_order_relaxed);
        }
        bytes += elements * kClassSize[cls];
    }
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
