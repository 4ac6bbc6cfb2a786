// The one allocator every block of the run time comes from: eight size-class pools for
// small requests and guarded blocks of the C heap for the rest. The global operator new
// and delete are routed through it (see GlobalNew.cpp) unless the build switches that off.
// Any thread may call it; the pools' shared state is under "MemoryManagerMutex", and each
// thread keeps a small cache of free elements so that most pooled requests take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Receives the report of a request that cannot be served at all (text, flag). Set once by
// the program's initialisation; it may throw the script exception.
using MemoryManagerCallback = void (*)(const char* text, int flag);
extern MemoryManagerCallback MemoryManager_OutOfMemoryCallback;

// Shows the fatal message when the C heap is exhausted (text, title). Installed once at
// start-up by the message-box module; while it is null nothing is shown.
using MemoryManagerMessageHook = void (*)(const char* text, const char* title);
extern MemoryManagerMessageHook MemoryManager_FatalMessageHook;

class CBucketBase;

// The layout of a pool page: the link to the next page and the owning bucket, then the
// elements, each aligned to its (power-of-two) size.
constexpr size_t kBucketPageHeader = 2 * sizeof(void*);
inline uintptr_t Bucket_FirstElement(uintptr_t page, size_t elementSize)
{
    return (page + kBucketPageHeader + elementSize) / elementSize * elementSize;
}
// A page of pageSize bytes of elements takes this many bytes and holds one element fewer
// than fit in pageSize, so that the aligned first element leaves room for the header.
constexpr size_t Bucket_PageBytes(size_t pageSize, size_t elementSize) { return pageSize + elementSize + kBucketPageHeader; }
constexpr size_t Bucket_ElementsPerPage(size_t pageSize, size_t elementSize) { return pageSize / elementSize - 1; }

struct MemoryManager {
    // size 0 answers null; with clear the block is zero-filled. file/line name the caller.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    // Releases a block of any kind; null is ignored.
    static void Free(void* pointer);
    // Grows a block (never shrinks); the bytes beyond the old capacity are zero. A guarded
    // block grows where it lies when it can, a large one by moving its pages, not its bytes.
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

    // An element of the size-class pool that serves size, or null when no pool serves it
    // (pools not enabled yet, or a size that takes a guarded block).
    static void* PoolAlloc(size_t size, bool clear);
    // Enters a pool page (its first and last byte) in the page table so that Free finds its
    // bucket. Takes the allocator's lock.
    static void RegisterPage(const void* first, size_t bytes, CBucketBase* bucket);
    // The bucket whose registered page holds the pointer, or null. Takes no lock.
    static CBucketBase* FindPageBucket(const void* pointer);
};

// Bytes waiting on the pools' free lists (the threads' caches of free elements included).
uint64_t MemoryManager_PooledBytes();

// Bytes of freed large blocks whose pages are kept for the next large request (bounded).
uint64_t MemoryManager_KeptMappedBytes();

// Process start-up: installs the heap-exhaustion handler and enables the pools.
void MemoryManager_Startup();
void MemoryManager_EnablePools();

// Runs when the C heap cannot serve a request; does not return (exit code -1).
[[noreturn]] void MemoryManager_NewHandler(size_t size);

#define QV_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define QV_REALLOC(ptr, size) MemoryManager::ReAlloc((ptr), (size), __FILE__, __LINE__)
#define QV_FREE(ptr) MemoryManager::Free(ptr)

// A pool of equal elements carved from large pages. The memory manager's size classes are
// registered buckets (their pages are in the page table, so Free finds them from any
// pointer); other subsystems keep private unregistered ones and call Free themselves.
// A bucket does no locking of its own.
class CBucketBase {
public:
    // Forgets every page and element without releasing the pages.
    virtual void Reset() = 0;
    // Walks the free list: the number of free elements, or -1 when one lies outside every
    // page of the bucket (the list is damaged).
    virtual int64_t Validate() = 0;
    virtual size_t GetElementSize() = 0;
    // Takes an element back; false when it is not one of this bucket's.
    virtual bool Free(void* element) = 0;

protected:
    constexpr CBucketBase() = default;
    // Buckets live in static storage and are never destroyed through the base.
    ~CBucketBase() = default;
};

template <size_t ElementSize, size_t PageSize, bool Registered>
class CBucket final : public CBucketBase {
    static_assert(ElementSize >= sizeof(void*) && (ElementSize & (ElementSize - 1)) == 0,
                  "elements hold the free-list link and are aligned to their power-of-two size");
    static_assert(PageSize % ElementSize == 0 && PageSize / ElementSize >= 2, "a page holds whole elements");

public:
    static constexpr size_t kPageHeader = kBucketPageHeader;
    static constexpr size_t kPageBytes = Bucket_PageBytes(PageSize, ElementSize);
    static constexpr size_t kElementsPerPage = Bucket_ElementsPerPage(PageSize, ElementSize);
    static constexpr unsigned char kFill = 0x78;

    constexpr CBucket() = default;

    void* Alloc(bool clear)
    {
        if (m_free == nullptr) AddPage();
        void* element = m_free;
        std::memcpy(&m_free, element, sizeof(void*));
        --m_freeCount;
        ++m_handedOut;
        if (clear) std::memset(element, 0, ElementSize);
        return element;
    }

    void AddPage()
    {
        char* page = static_cast<char*>(MemoryManager::Alloc(kPageBytes, __FILE__, __LINE__, false));
        std::memset(page + kPageHeader, kFill, kPageBytes - kPageHeader);
        void* owner = static_cast<CBucketBase*>(this);
        std::memcpy(page, &m_pages, sizeof(void*));
        std::memcpy(page + sizeof(void*), &owner, sizeof(void*));
        m_pages = page;
        if constexpr (Registered) {
            MemoryManager::RegisterPage(page, kPageBytes, this);
        } else {
            MemoryManager::NoteBucket(PageSize, ElementSize);
        }
        // Pushed in ascending order, so the highest address is handed out first.
        char* element = FirstElement(page);
        for (size_t i = 0; i < kElementsPerPage; ++i, element += ElementSize) {
            std::memcpy(element, &m_free, sizeof(void*));
            m_free = element;
            ++m_freeCount;
        }
    }

    void Reset() override
    {
        m_pages = nullptr;
        m_free = nullptr;
        m_handedOut = 0;
        m_freeCount = 0;
    }

    int64_t Validate() override
    {
        int64_t count = 0;
        for (void* element = m_free; element != nullptr; ++count) {
            if (!OwnsElement(element)) return -1;
            std::memcpy(&element, element, sizeof(void*));
        }
        return count;
    }

    size_t GetElementSize() override { return ElementSize; }

    bool Free(void* element) override
    {
        if constexpr (!Registered) {
            if (!OwnsElement(element)) return false;
        }
        std::memcpy(element, &m_free, sizeof(void*));
        m_free = element;
        ++m_freeCount;
        --m_handedOut;
        return true;
    }

    int64_t HandedOut() const { return m_handedOut; }
    int64_t FreeCount() const { return m_freeCount; }
    void* FirstPage() const { return m_pages; }

    static char* FirstElement(void* page)
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(page);
        return static_cast<char*>(page) + (Bucket_FirstElement(start, ElementSize) - start);
    }

    // True when the pointer is the start of an element of one of this bucket's pages.
    bool OwnsElement(const void* pointer) const
    {
        const char* p = static_cast<const char*>(pointer);
        for (void* page = m_pages; page != nullptr; std::memcpy(&page, page, sizeof(void*))) {
            const char* first = FirstElement(page);
            if (p >= first && p < first + kElementsPerPage * ElementSize) {
                return static_cast<size_t>(p - first) % ElementSize == 0;
            }
        }
        return false;
    }

private:
    void* m_pages = nullptr;
    void* m_free = nullptr;
    int64_t m_handedOut = 0;
    int64_t m_freeCount = 0;
};
