// String records. They come from one reserved address range so that a 32-bit handle (the
// record's byte offset in the range) names each record: the interpreter's string stack slots
// are 4 bytes wide. Pages of the range are committed as records are needed and never given
// back, so a stale handle still reads committed memory and can be checked for a live record.
#include <sys/mman.h>

#include <atomic>
#include <cstring>

#include "platform/MemoryManager.h"
#include "value/RValue.h"
#include "value/ValueError.h"

namespace {
constexpr uint64_t kRangeBytes = 1ull << 32;   // every offset fits a 32-bit handle
constexpr uint64_t kCommitBytes = 256 * 1024;  // committed at a time

struct RecordRange {
    char* base = nullptr;
    uint64_t reserved = 0;
    std::atomic<uint64_t> committed{0};  // bytes readable from base
    uint64_t used = 0;                   // bytes handed out at least once
    RefString* freeList = nullptr;       // linked through m_thing
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::atomic<int64_t> live{0};
};
RecordRange g_range;

class RangeLock {
public:
    RangeLock()
    {
        while (g_range.lock.test_and_set(std::memory_order_acquire)) {
            while (g_range.lock.test(std::memory_order_relaxed)) {
            }
        }
    }
    ~RangeLock() { g_range.lock.clear(std::memory_order_release); }
};

// Called under the lock.
bool Reserve()
{
    for (uint64_t bytes = kRangeBytes; bytes >= (64ull << 20); bytes /= 2) {
        void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            g_range.base = static_cast<char*>(p);
            g_range.reserved = bytes;
            // Offset 0 stays unused: handle 0 is the null record.
            g_range.used = sizeof(RefString);
            return true;
        }
    }
    return false;
}

// Called under the lock. A record of the range, its fields not yet set.
RefString* TakeRecord()
{
    if (RefString* r = g_range.freeList) {
        g_range.freeList = reinterpret_cast<RefString*>(r->m_thing);
        return r;
    }
    if (g_range.base == nullptr && !Reserve()) return nullptr;
    const uint64_t committed = g_range.committed.load(std::memory_order_relaxed);
    if (g_range.used + sizeof(RefString) > committed) {
        if (committed + kCommitBytes > g_range.reserved) return nullptr;
        if (mprotect(g_range.base + committed, kCommitBytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
        g_range.committed.store(committed + kCommitBytes, std::memory_order_release);
    }
    RefString* r = reinterpret_cast<RefString*>(g_range.base + g_range.used);
    g_range.used += sizeof(RefString);
    return r;
}

RefString* NewRecord(char* text, int32_t length)
{
    RefString* r;
    {
        RangeLock hold;
        r = TakeRecord();
    }
    if (r == nullptr) {
        // Every handle is in use: the same end as an exhausted heap.
        QV_FREE(text);
        MemoryManager_NewHandler(sizeof(RefString));
    }
    r->m_thing = text;
    r->m_size = length;
    r->m_refCount.store(1, std::memory_order_release);
    g_range.live.fetch_add(1, std::memory_order_relaxed);
    return r;
}

// A text block for length bytes and the terminator, or null after the allocation error when no
// record can hold that many bytes.
char* AllocText(int64_t length)
{
    if (length < 0 || length > INT32_MAX) {
        Value_RaiseError("Memory allocation failed: Attempting to allocate %llu bytes\n",
                         static_cast<unsigned long long>(length) + 1);
        return nullptr;
    }
    char* text = static_cast<char*>(QV_ALLOC(static_cast<size_t>(length) + 1, false));
    if (text != nullptr) text[length] = '\0';
    return text;
}
}  // namespace

RefString* RefString_Alloc(int64_t length)
{
    char* text = AllocText(length);
    return text != nullptr ? NewRecord(text, static_cast<int32_t>(length)) : nullptr;
}

RefString* RefString_Create(const char* text, int64_t length)
{
    if (length < 0) length = text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
    RefString* r = RefString_Alloc(length);
    if (r != nullptr && length > 0) std::memcpy(r->m_thing, text, static_cast<size_t>(length));
    return r;
}

RefString* RefString_Adopt(char* text, int32_t length) { return NewRecord(text, length); }

void RefString_AddRef(RefString* s)
{
    if (s != nullptr) s->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void RefString_Release(RefString* s)
{
    if (s != nullptr && s->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) RefString_Free(s);
}

void RefString_Free(RefString* s)
{
    QV_FREE(s->m_thing);
    s->m_size = 0;
    g_range.live.fetch_sub(1, std::memory_order_relaxed);
    RangeLock hold;
    s->m_thing = reinterpret_cast<char*>(g_range.freeList);
    g_range.freeList = s;
}

uint32_t RefString_Handle(const RefString* s)
{
    if (s == nullptr) return 0;
    return static_cast<uint32_t>(reinterpret_cast<const char*>(s) - g_range.base);
}

RefString* RefString_FromHandle(uint32_t handle)
{
    if (handle == 0 || handle % sizeof(RefString) != 0) return nullptr;
    if (handle + sizeof(RefString) > g_range.committed.load(std::memory_order_acquire)) return nullptr;
    RefString* r = reinterpret_cast<RefString*>(g_range.base + handle);
    return r->m_refCount.load(std::memory_order_acquire) > 0 ? r : nullptr;
}

int64_t RefString_LiveCount() { return g_range.live.load(std::memory_order_relaxed); }

RefString* RefString_Concat(const RefString* a, const RefString* b)
{
    const int64_t la = a != nullptr ? a->m_size : 0;
    const int64_t lb = b != nullptr ? b->m_size : 0;
    RefString* r = RefString_Alloc(la + lb);
    if (r == nullptr) return nullptr;
    if (la > 0) std::memcpy(r->m_thing, a->m_thing, static_cast<size_t>(la));
    if (lb > 0) std::memcpy(r->m_thing + la, b->m_thing, static_cast<size_t>(lb));
    return r;
}

RefString* RefString_Repeat(const RefString* s, int64_t count)
{
    const int64_t length = s != nullptr ? s->m_size : 0;
    if (count < 0 || length == 0) count = 0;
    // The size is worked out in 128 bits, so that no product can wrap.
    const unsigned __int128 total = static_cast<unsigned __int128>(length) * static_cast<uint64_t>(count);
    if (total > INT32_MAX) {
        const unsigned __int128 bytes = total + 1;
        Value_RaiseError("Memory allocation failed: Attempting to allocate %llu bytes\n",
                         bytes > UINT64_MAX ? static_cast<unsigned long long>(UINT64_MAX) : static_cast<unsigned long long>(bytes));
        return nullptr;
    }
    RefString* r = RefString_Alloc(length * count);
    if (r == nullptr) return nullptr;
    for (int64_t i = 0; i < count; ++i) std::memcpy(r->m_thing + i * length, s->m_thing, static_cast<size_t>(length));
    return r;
}
