/*
 * Exercises an allocator that serves small sizes from pools of fixed-size elements and other sizes
 * as guarded blocks with header words in front. The tests judge it from outside, through its byte
 * and block counters, the page lookup and the raw header words. Allocator state is shared by the
 * whole process and survives from test to test, so counters are mostly compared as differences
 * from a reading taken just before. The fixture starts the allocator and isolates the failure
 * callback, and cases that end the process run in a forked child whose output comes back through a
 * pipe.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/MemoryManager.h"
#include "platform/Sanitizers.h"
#include "platform/Platform.h"

namespace {

// Words expected in front of a block: the two guards at -24 and -20 bytes from a guarded block,
// the tag at -8 from an aligned block that was moved up inside its raw block.
constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;
constexpr uint32_t kAlignTag = 0x1234ABCDu;

// The offset counts bytes and is usually negative, to reach the header. Copying the word out
// avoids any alignment or aliasing demand on the address.
uint32_t Word(const void* p, ptrdiff_t offset)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const char*>(p) + offset, sizeof w);
    return w;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Keeps the compiler from assuming anything about the bytes behind p.
void Opaque(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// An empty range counts as matching.
bool AllBytes(const void* p, size_t n, unsigned char value)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != value) return false;
    }
    return true;
}

// Without clear the content of the new block is unspecified, so tests that need known bytes either
// ask for clearing or fill the block themselves.
void* Alloc(size_t size, bool clear = false) { return MemoryManager::Alloc(size, __FILE__, __LINE__, clear); }

// Page bytes of each size class, as the pools take them from the C heap.
size_t PageBytesOf(size_t elementSize)
{
    // The figures have to agree with the pools' own configuration. The default branch stands for
    // 16384, the one remaining element size the tests ask about.
    switch (elementSize) {
    case 8: return Bucket_PageBytes(131072, 8);
    case 16: return Bucket_PageBytes(262144, 16);
    case 32: return Bucket_PageBytes(262144, 32);
    case 64: return Bucket_PageBytes(524288, 64);
    case 128: return Bucket_PageBytes(524288, 128);
    case 256: return Bucket_PageBytes(1048576, 256);
    case 512: return Bucket_PageBytes(2097152, 512);
    default: return Bucket_PageBytes(262144, 16384);
    }
}

struct Reported {
    int calls = 0;
    std::string text;
    int flag = 0;
};
// The callback is a plain function pointer and cannot carry state, so what it receives is kept in
// a global that the fixture resets before each test.
Reported g_reported;

void RecordCallback(const char* text, int flag)
{
    ++g_reported.calls;
    g_reported.text = text;
    g_reported.flag = flag;
}

// A type of its own, unrelated to std::bad_alloc, lets a test tell the callback's exception from
// the one operator new raises itself.
struct ScriptError {
    std::string text;
};

void ThrowingCallback(const char* text, int) { throw ScriptError{text}; }

// Saves the process-wide callback, runs each test with none installed and puts the old one back
// afterwards. A test can therefore install its own callback without cleaning up, even if it stops
// at a failed ASSERT.
class MemoryManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without the global replacement nothing else enables the pools.
        MemoryManager_Startup();
        saved_ = MemoryManager_OutOfMemoryCallback;
        MemoryManager_OutOfMemoryCallback = nullptr;
        g_reported = Reported{};
    }
    void TearDown() override { MemoryManager_OutOfMemoryCallback = saved_; }

private:
    MemoryManagerCallback saved_ = nullptr;
};

// Runs body in a forked child whose standard output is captured; answers the wait status.
struct ChildResult {
    // The raw status from waitpid; it has to be read with WIFEXITED, WIFSIGNALED and their
    // relatives.
    int status = 0;
    std::string out;
};

ChildResult RunInChild(const std::function<void()>& body)
{
    // Text still in the stdio buffer would be copied into the child by fork and come out a second
    // time, in the pipe.
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // From here on the child's standard output is the pipe; the original descriptor is then a
        // spare copy and is closed.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        // _exit flushes no stdio buffers, so this is done by hand. It also skips exit handlers and
        // static destructors, which belong to the parent test process. A body that returns gives
        // exit code 0.
        std::fflush(stdout);
        _exit(0);
    }
    // The parent has to drop its own write end, or the read loop below would never see end of
    // file.
    close(fds[1]);
    ChildResult result;
    char buffer[512];
    // Reads to the end before waiting. With the order reversed, a child that writes more than the
    // pipe can hold would block while the parent waits for it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

}  // namespace

// A size of zero is an empty request and not a failed allocation: the answer is null and the
// callback stays silent.
TEST_F(MemoryManagerTest, ZeroSizeAndNullDoNothing)
{
    MemoryManager_OutOfMemoryCallback = &RecordCallback;
    EXPECT_EQ(Alloc(0), nullptr);
    EXPECT_EQ(Alloc(0, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::ReAlloc(nullptr, 0, __FILE__, __LINE__), nullptr);
    MemoryManager::Free(nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    EXPECT_EQ(g_reported.calls, 0);
}

TEST_F(MemoryManagerTest, SizeSelectsPoolOrGuardedBlock)
{
    struct Case {
        size_t size;
        size_t element;  // 0: a guarded block
    };
    // Sizes up to 512 are rounded up to the next power of two, with 8 as the smallest, so 9 goes
    // to the 16-byte pool. Above that only exactly 16384 has a pool; its neighbours 16383 and
    // 16385 get guarded blocks.
    const Case cases[] = {
        {1, 8},     {5, 8},     {8, 8},       {9, 16},    {16, 16},       {17, 32},       {32, 32},
        {33, 64},   {64, 64},   {65, 128},    {128, 128}, {129, 256},     {256, 256},     {257, 512},
        {512, 512}, {513, 0},   {4096, 0},    {16383, 0}, {16384, 16384}, {16385, 0},     {100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int64_t bytesBefore = MemoryManager::TotalBytes();
        const int64_t blocksBefore = MemoryManager::BlockCount();
        void* p = Alloc(c.size);
        // Both counters are read before the first assertion, because with the global operators
        // replaced gtest's own allocations could move them too.
        const int64_t bytesGrown = MemoryManager::TotalBytes() - bytesBefore;
        const int64_t blocksGrown = MemoryManager::BlockCount() - blocksBefore;
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        CBucketBase* bucket = MemoryManager::FindPageBucket(p);
        if (c.element != 0) {
            ASSERT_NE(bucket, nullptr);
            EXPECT_EQ(bucket->GetElementSize(), c.element);
            EXPECT_EQ(Address(p) % c.element, 0u);
            // Nothing, or one new page of the pool with its full size.
            if (bytesGrown != 0) {
                // A pool obtains its page as a guarded block, so a new page adds one block and the
                // bytes of the whole page. A request served from the free list adds nothing.
                EXPECT_EQ(bytesGrown, static_cast<int64_t>(PageBytesOf(c.element)));
                EXPECT_EQ(blocksGrown, 1);
            }
            // The element's capacity is its pool's size.
            EXPECT_EQ(MemoryManager::ReAlloc(p, c.element, __FILE__, __LINE__), p);
            // One byte beyond the element has to move: a 5-byte request may grow to 8 in place,
            // but 9 needs another pool. ReAlloc releases the old element, so only the new pointer
            // is freed below.
            void* moved = MemoryManager::ReAlloc(p, c.element + 1, __FILE__, __LINE__);
            EXPECT_NE(moved, p);
            p = moved;
        } else {
            EXPECT_EQ(bucket, nullptr);
            EXPECT_EQ(bytesGrown, static_cast<int64_t>(c.size));
            EXPECT_EQ(blocksGrown, 1);
            // The header in front of the block records the requested size at -28, not a rounded
            // one, followed by the two guard words.
            EXPECT_EQ(Word(p, -32), 0u);
            EXPECT_EQ(Word(p, -28), c.size);
            EXPECT_EQ(Word(p, -24), kGuard1);
            EXPECT_EQ(Word(p, -20), kGuard2);
            EXPECT_EQ(MemoryManager::ReAlloc(p, c.size, __FILE__, __LINE__), p);
        }
        MemoryManager::Free(p);
    }
}

TEST_F(MemoryManagerTest, PoolElementsAreAlignedToTheirSize)
{
    for (size_t element : {8u, 16u, 32u, 64u, 128u, 256u, 512u, 16384u}) {
        SCOPED_TRACE(element);
        // Half the element plus one is enough to get past the next smaller pool: 64 gives 33. The
        // 16384 pool must be asked for its exact size, since 8193 bytes would become a guarded
        // block.
        std::vector<void*> blocks;
        // More than one page of the 16384-byte pool (15 elements each).
        for (int i = 0; i < 40; ++i) blocks.push_back(Alloc(element == 16384 ? element : element / 2 + 1));
        for (void* p : blocks) {
            EXPECT_EQ(Address(p) % element, 0u);
            ASSERT_NE(MemoryManager::FindPageBucket(p), nullptr);
            EXPECT_EQ(MemoryManager::FindPageBucket(p)->GetElementSize(), element);
        }
        for (void* p : blocks) MemoryManager::Free(p);
    }
}

TEST_F(MemoryManagerTest, FreshPageHandsOutItsHighestElementFirstAndIsFilled)
{
    // PooledBytes covers free elements of other pools as well, so dividing it by the element size
    // can only overestimate how many requests the free list can serve.
    constexpr size_t kElement = 16384;
    // Enough requests to empty the free list left by earlier users, then one more page.
    std::vector<void*> held(MemoryManager_PooledBytes() / kElement + 16, nullptr);
    int pageAt = -1;
    uint64_t pooledAtPage = 0;
    const uint64_t pooledBefore = MemoryManager_PooledBytes();
    for (int i = 0; i < static_cast<int>(held.size()) && pageAt < 0; ++i) {
        const int64_t bytes = MemoryManager::TotalBytes();
        const int64_t blocks = MemoryManager::BlockCount();
        const uint64_t pooled = MemoryManager_PooledBytes();
        held[i] = Alloc(kElement);
        // A change in the total is the sign that the pool had run dry and took a new page for this
        // request.
        if (MemoryManager::TotalBytes() != bytes) {
            pageAt = i;
            pooledAtPage = pooled;
            EXPECT_EQ(MemoryManager::TotalBytes() - bytes, static_cast<int64_t>(PageBytesOf(kElement)));
            EXPECT_EQ(MemoryManager::BlockCount() - blocks, 1);
            // Until then each request took one element off the free list, so after i requests the
            // figure has dropped by i * 16384.
            EXPECT_EQ(pooled, pooledBefore - static_cast<uint64_t>(i) * kElement);
            // 15 elements a page, one of them handed out.
            EXPECT_EQ(MemoryManager_PooledBytes(), pooled + 14 * kElement);
        }
    }
    ASSERT_GE(pageAt, 0) << "the pool must run dry and add a page of 15 elements";
    void* next = Alloc(kElement);
    // A fresh page is handed out from its top downwards, so the next element lies directly below
    // the first.
    EXPECT_EQ(Address(next), Address(held[pageAt]) - kElement);
    // Untouched so far except for the free-list link in its first word.
    EXPECT_TRUE(AllBytes(static_cast<char*>(next) + sizeof(void*), kElement - sizeof(void*), 0x78));
    MemoryManager::Free(next);
    for (int i = 0; i <= pageAt; ++i) MemoryManager::Free(held[i]);
    // The new page gave 14 free elements and next took one of them. The frees return next and the
    // pageAt + 1 held elements, 15 + pageAt in all. If the page came at request 3, that is its 15
    // elements plus the 3 taken earlier.
    EXPECT_EQ(MemoryManager_PooledBytes(), pooledAtPage + (14 - 1 + static_cast<uint64_t>(pageAt) + 2) * kElement);
}

TEST_F(MemoryManagerTest, ManyPagesOfSeveralPoolsAreFoundAgain)
{
    std::vector<void*> small;
    std::vector<void*> large;
    // This makes 320000 bytes of small elements and 40000 / 800 = 50 large ones, more than three
    // pages of 15. Pages of the two pools thus come into being in turn, and each free has to find
    // the right one.
    for (int i = 0; i < 40000; ++i) {
        small.push_back(Alloc(8));
        if (i % 800 == 0) large.push_back(Alloc(16384));
    }
    // Read after both vectors have reached their final size, so no growth of theirs disturbs the
    // difference.
    const uint64_t pooled = MemoryManager_PooledBytes();
    // 7919 shares no factor with 40000, so the stride visits each index exactly once, in scattered
    // order.
    for (size_t i = 0; i < small.size(); ++i) MemoryManager::Free(small[(i * 7919) % small.size()]);
    for (void* p : large) MemoryManager::Free(p);
    // Every element went back onto its own pool's free list.
    EXPECT_EQ(MemoryManager_PooledBytes() - pooled, small.size() * 8 + large.size() * 16384);
}

TEST_F(MemoryManagerTest, AlignedBlocks)
{
    struct Case {
        size_t size;
        size_t alignment;
    };
    // The entry 16384 - 63 with alignment 64 needs 16384 raw bytes and so lands exactly in the
    // large pool. The others cover small pools and guarded blocks.
    const Case cases[] = {{3, 1}, {1, 8}, {100, 64}, {200, 256}, {16384 - 63, 64}, {1000, 32}, {1000, 4096}, {5000, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " aligned to " << c.alignment);
        const int64_t bytesBefore = MemoryManager::TotalBytes();
        // Leaves dirty bytes in a block that the cleared request below may well reuse, so zeroes
        // there cannot simply come from untouched memory.
        void* dirty = MemoryManager::AllocAligned(c.size, c.alignment, __FILE__, __LINE__, false);
        std::memset(dirty, 0xAB, c.size);
        MemoryManager::Free(dirty);
        void* p = MemoryManager::AllocAligned(c.size, c.alignment, __FILE__, __LINE__, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Address(p) % c.alignment, 0u);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        EXPECT_TRUE(AllBytes(p, c.size, 0));
        // The extra alignment - 1 bytes leave room to slide up to the next aligned address: 1000
        // bytes at 4096 take 5095. Pool or guarded block is chosen by this raw size, not by the
        // size asked for.
        const size_t raw = c.size + c.alignment - 1;
        if (raw <= 512 || raw == 16384) {
            EXPECT_NE(MemoryManager::FindPageBucket(p), nullptr);
        } else if (Word(p, -24) == kGuard1 && Word(p, -20) == kGuard2) {
            EXPECT_EQ(Word(p, -28), raw);  // the block happened to be aligned already
        } else {
            // A block moved up from its raw start has the tag in front, then a word whose top bit
            // is set and whose low 31 bits give the way back. 0x80000030 means that the raw block
            // starts 48 bytes earlier.
            EXPECT_EQ(Word(p, -8), kAlignTag);
            const uint32_t distance = Word(p, -4);
            ASSERT_NE(distance & 0x80000000u, 0u);
            const char* start = static_cast<const char*>(p) - (distance & 0x7FFFFFFFu);
            EXPECT_EQ(Word(start, -28), raw);
            EXPECT_EQ(Word(start, -24), kGuard1);
            EXPECT_EQ(Word(start, -20), kGuard2);
            EXPECT_EQ(MemoryManager::TotalBytes() - bytesBefore, static_cast<int64_t>(raw));
        }
        MemoryManager::Free(p);
        // A pool may have taken a page that it keeps after the free, so the total has to return to
        // its old value only for guarded blocks.
        if (raw > 512 && raw != 16384) {
            EXPECT_EQ(MemoryManager::TotalBytes(), bytesBefore);
        }
    }
}

TEST_F(MemoryManagerTest, AlignedBlocksCarryTheTagWhenMoved)
{
    // Guarded blocks start on 16 bytes, so most of these need the tag.
    std::vector<void*> blocks;
    // The eight blocks are held at the same time so that their raw starts differ; one that happens
    // to be aligned already carries no tag.
    int tagged = 0;
    for (int i = 0; i < 8; ++i) {
        void* p = MemoryManager::AllocAligned(700, 4096, __FILE__, __LINE__, false);
        blocks.push_back(p);
        if (Word(p, -8) == kAlignTag) ++tagged;
    }
    EXPECT_GT(tagged, 0);
    for (void* p : blocks) {
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        MemoryManager::Free(p);
    }
}

TEST_F(MemoryManagerTest, LeftOverGuardWordsDoNotFoolAlignedFree)
{
    // A heap block full of guard-like words, given back and most likely handed out again as
    // the raw block of the aligned request below.
    constexpr size_t kSize = 700;
    constexpr size_t kAlignment = 4096;
    // 700 + 4095 = 4795 bytes, too large for the small pools and not 16384, so the raw block is a
    // guarded one.
    const size_t raw = kSize + kAlignment - 1;
    // Reuse of the stale block is likely but not certain, so the attempt is repeated.
    for (int round = 0; round < 4; ++round) {
        uint32_t* stale = static_cast<uint32_t*>(Alloc(raw));
        // The pattern puts the first guard on even words and the second on odd ones. An aligned
        // address lies a multiple of 16 bytes above the raw start, so stale words at -24 and -20
        // read exactly like a real header. Freeing must still find the true start.
        for (size_t i = 0; i + 1 < raw / 4; i += 2) {
            stale[i] = kGuard1;
            stale[i + 1] = kGuard2;
        }
        MemoryManager::Free(stale);
        const int64_t bytes = MemoryManager::TotalBytes();
        void* p = MemoryManager::AllocAligned(kSize, kAlignment, __FILE__, __LINE__, false);
        // Byte-exact totals show that the whole raw block is counted and later released, which
        // fails if the stale words are taken for the header.
        EXPECT_EQ(MemoryManager::TotalBytes() - bytes, static_cast<int64_t>(raw));
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
    }
}

TEST_F(MemoryManagerTest, AlignedRejectsBadArguments)
{
    MemoryManager_OutOfMemoryCallback = &RecordCallback;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager::AllocAligned(64, 0, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(64, 24, __FILE__, __LINE__, false), nullptr);
    // The raw size would be 0xFFFFFFF0 + 15 = 0xFFFFFFFF, beyond what the allocator accepts,
    // although the alignment itself is valid.
    EXPECT_EQ(MemoryManager::AllocAligned(0xFFFFFFF0u, 16, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(64, size_t{1} << 40, __FILE__, __LINE__, false), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("alignment 24 is not a power of two"), std::string::npos);
    EXPECT_EQ(g_reported.calls, 0);  // refused aligned requests are not reported
}

TEST_F(MemoryManagerTest, ReAllocGrowsButNeverShrinks)
{
    struct Case {
        size_t from;
        size_t to;
        // True where the block already has the room, so the pointer must not change.
        bool same;
    };
    // Shrinking leaves the block as it is, and so does a new size of 0: it does not free, and the
    // caller still owns the block. Growth from 5 to 8 stays within the 8-byte element, while 9
    // does not fit.
    const Case cases[] = {
        {5, 8, true},      {5, 3, true},      {100, 50, true},     {100, 0, true},       {2000, 1000, true},
        {2000, 2000, true}, {5, 9, false},    {100, 600, false},   {2000, 2001, false},  {600, 16384, false},
        {16384, 16385, false}, {16384, 16384, true}, {513, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        unsigned char* p = static_cast<unsigned char*>(Alloc(c.from, true));
        // Multiplying by an odd number runs through all 256 byte values before repeating, so bytes
        // copied to a wrong offset are noticed.
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 31 + 7);
        unsigned char* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, c.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        // A block that must grow may stay where it is or move; one that has the room stays.
        if (c.same) {
            EXPECT_EQ(q, p);
        }
        bool kept = true;
        // Checks the full old length even when a smaller size was requested, since a block that is
        // not shrunk keeps all its bytes. The results are gathered into one flag to avoid an
        // assertion per byte.
        for (size_t i = 0; i < c.from; ++i) kept = kept && q[i] == static_cast<unsigned char>(i * 31 + 7);
        EXPECT_TRUE(kept);
        if (c.to > c.from) {
            // The gained bytes must read zero whether the block moved or not.
            EXPECT_TRUE(AllBytes(q + c.from, c.to - c.from, 0));
        }
        MemoryManager::Free(q);
    }
}

// Growth of guarded blocks through every path: on the C heap, from the heap into a block of its
// own pages, within such a block's pages, past them; each also from a block that reuses the pages
// of a freed one, whose old bytes must not show.
TEST_F(MemoryManagerTest, GrowthKeepsTheContentZeroesTheRestAndCountsTheBytes)
{
    struct Case {
        const char* name;
        std::vector<size_t> sizes;  // allocated at the first, grown through the others
    };
    const Case cases[] = {
        {"on the heap", {2000, 5000, 60000}},
        {"heap to pages", {100000, 300000}},
        {"within the pages", {300000, 300000 + 1000}},
        {"past the pages", {300000, 5u << 20, 9u << 20}},
        {"a single page's worth more", {1u << 20, (1u << 20) + 4096}},
    };
    for (bool dirty : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (dirty ? ", pages of a freed block" : ""));
            if (dirty) {
                // Freed blocks whose bytes are all 0xCD, large enough for any later request.
                void* big[2] = {Alloc(12u << 20), Alloc(12u << 20)};
                // Two blocks are dirtied because a growing block that moves needs its new place
                // while the old one is still in use. At 12 MiB each they exceed the largest
                // request below, 9 MiB.
                for (void* b : big) std::memset(b, 0xCD, 12u << 20);
                for (void* b : big) MemoryManager::Free(b);
            }
            const int64_t bytes = MemoryManager::TotalBytes();
            const int64_t blocks = MemoryManager::BlockCount();
            size_t size = c.sizes[0];
            auto* p = static_cast<unsigned char*>(Alloc(size, false));
            ASSERT_NE(p, nullptr);
            for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
            for (size_t step = 1; step < c.sizes.size(); ++step) {
                const size_t to = c.sizes[step];
                p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, to, __FILE__, __LINE__));
                ASSERT_NE(p, nullptr);
                EXPECT_TRUE(MemoryManager::IsAllocated(p));
                // The total follows the requested size exactly, not a size rounded up to pages,
                // and the block count stays at one across a move.
                EXPECT_EQ(MemoryManager::TotalBytes() - bytes, static_cast<int64_t>(to)) << to;
                EXPECT_EQ(MemoryManager::BlockCount() - blocks, 1);
                EXPECT_TRUE(AllBytes(p + size, to - size, 0)) << to;
                // Extends the pattern over the new tail, so the next step and the final check
                // cover the whole block, including bytes that have already moved once.
                for (size_t i = size; i < to; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
                size = to;
            }
            bool kept = true;
            for (size_t i = 0; i < size; ++i) kept = kept && p[i] == static_cast<unsigned char>(i * 7 + 3);
            EXPECT_TRUE(kept);
            MemoryManager::Free(p);
            EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
            EXPECT_EQ(MemoryManager::BlockCount(), blocks);
        }
    }
}

// A large block reuses the pages of freed ones: a cleared request still reads zero, and what is
// kept for reuse stays bounded however many large blocks are freed.
TEST_F(MemoryManagerTest, FreedLargeBlocksAreReusedClearedAndBounded)
{
    for (size_t size : {size_t{300000}, size_t{3u << 20}}) {
        SCOPED_TRACE(size);
        void* dirty = Alloc(size);
        std::memset(dirty, 0xAB, size);
        MemoryManager::Free(dirty);
        void* p = Alloc(size, true);
        EXPECT_TRUE(AllBytes(p, size, 0));
        // Requested while p is still held, so the two cannot share pages. ReAlloc of null has to
        // clear as well.
        void* q = MemoryManager::ReAlloc(nullptr, size, __FILE__, __LINE__);
        EXPECT_TRUE(AllBytes(q, size, 0));
        MemoryManager::Free(p);
        MemoryManager::Free(q);
    }
    std::vector<void*> blocks;
    // Twelve blocks of 20 MiB come to 240 MiB, far above the 64 MiB that may be kept, so freeing
    // them has to give most of the memory back.
    for (int i = 0; i < 12; ++i) blocks.push_back(Alloc(size_t{20} << 20));
    for (void* b : blocks) MemoryManager::Free(b);
    // Under AddressSanitizer large blocks stay on the C heap and nothing is kept.
#if defined(QV_ADDRESS_SANITIZER)
    EXPECT_EQ(MemoryManager_KeptMappedBytes(), 0u);
#else
    EXPECT_GT(MemoryManager_KeptMappedBytes(), 0u);
#endif
    EXPECT_LE(MemoryManager_KeptMappedBytes(), uint64_t{64} << 20);
    // A block too large to keep is given back at once.
    const uint64_t kept = MemoryManager_KeptMappedBytes();
    // 100 MiB exceeds the whole bound, so freeing it must not change the kept amount.
    MemoryManager::Free(Alloc(size_t{100} << 20));
    EXPECT_EQ(MemoryManager_KeptMappedBytes(), kept);
}

TEST_F(MemoryManagerTest, ReAllocOfNullIsAClearedAlloc)
{
    // One size from a pool and one guarded block, since the two are cleared and reused by
    // different routes.
    for (size_t size : {size_t{100}, size_t{3000}}) {
        void* dirty = Alloc(size);
        std::memset(dirty, 0xAB, size);
        MemoryManager::Free(dirty);
        void* p = MemoryManager::ReAlloc(nullptr, size, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllBytes(p, size, 0));
        MemoryManager::Free(p);
    }
    char* text = nullptr;
    // ReAllocRef updates the pointer variable as well as returning the result. EXPECT_EQ holds
    // text by reference, so it compares with the updated value.
    EXPECT_EQ(MemoryManager::ReAllocRef(text, 10, __FILE__, __LINE__), text);
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "abcdefghi", 10);
    char* before = text;
    // Ten bytes sit in a 16-byte element, so growing to 1000 has to move the block; the variable
    // must follow, and the text with its terminator must be copied.
    MemoryManager::ReAllocRef(text, 1000, __FILE__, __LINE__);
    EXPECT_NE(text, before);
    EXPECT_STREQ(text, "abcdefghi");
    MemoryManager::Free(text);
}

TEST_F(MemoryManagerTest, RefusedReAllocKeepsTheOldBlock)
{
    MemoryManager_OutOfMemoryCallback = &RecordCallback;
    // A pool element, a block on the heap and one of its own pages.
    for (size_t from : {size_t{100}, size_t{5000}, size_t{1} << 20}) {
        // The first two sizes still fit in 32 bits but are too close to the top; the third does
        // not fit at all.
        for (size_t to : {size_t{0xFFFFFFDFu}, size_t{0xFFFFFFF0u}, size_t{1} << 40}) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            g_reported = Reported{};
            testing::internal::CaptureStdout();
            char* p = static_cast<char*>(Alloc(from, true));
            std::memcpy(p, "kept", 5);
            const int64_t bytes = MemoryManager::TotalBytes();
            // Null means refused, not freed. The caller still owns p, so assigning the result
            // straight to the only pointer would lose the block.
            EXPECT_EQ(MemoryManager::ReAlloc(p, to, __FILE__, __LINE__), nullptr);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(g_reported.calls, 1);
            EXPECT_STREQ(p, "kept");
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
            MemoryManager::Free(p);
        }
    }
}

TEST_F(MemoryManagerTest, ReAllocOfAForeignBlockStopsTheProcess)
{
    const ChildResult r = RunInChild([] {
        void* foreign = std::malloc(64);
        std::memset(foreign, 0, 64);
        MemoryManager::ReAlloc(foreign, 128, __FILE__, __LINE__);
        // Reached only if ReAlloc returns; the text would then show up in the captured output and
        // fail the exact comparison.
        std::fputs("returned\n", stdout);
    });
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) << r.status;
    // abort does not flush stdio, so the message arrives only if the allocator pushes it out
    // before stopping.
    EXPECT_EQ(r.out, "Why are we reallocing a block that we didn't alloc?!\n");
}

TEST_F(MemoryManagerTest, IsAllocatedKnowsItsOwnBlocks)
{
    void* guarded = Alloc(1000);
    void* element = Alloc(40);
    void* large = Alloc(16384);
    void* aligned = MemoryManager::AllocAligned(900, 4096, __FILE__, __LINE__, false);
    void* foreign = std::malloc(100);
    static const char kReadOnly[] = "read-only text of the program";
    // Testing the middle of the array keeps the 32 bytes in front of the tested address inside
    // memory that belongs to the test and holds zeroes.
    char onStack[64] = {};

    EXPECT_TRUE(MemoryManager::IsAllocated(guarded));
    EXPECT_TRUE(MemoryManager::IsAllocated(element));
    EXPECT_TRUE(MemoryManager::IsAllocated(large));
    EXPECT_TRUE(MemoryManager::IsAllocated(aligned));
    // Only the address that was handed out identifies a block; pointers into the interior of a
    // guarded block or a pool element are rejected.
    EXPECT_FALSE(MemoryManager::IsAllocated(static_cast<char*>(guarded) + 16));
    EXPECT_FALSE(MemoryManager::IsAllocated(static_cast<char*>(element) + 8));
    EXPECT_FALSE(MemoryManager::IsAllocated(static_cast<char*>(large) + 1));
    EXPECT_FALSE(MemoryManager::IsAllocated(foreign));
    // Constants of the program have no header in front and may be misaligned, as at + 5. The query
    // has to answer false without faulting on them.
    EXPECT_FALSE(MemoryManager::IsAllocated(kReadOnly));
    EXPECT_FALSE(MemoryManager::IsAllocated(kReadOnly + 5));
    EXPECT_FALSE(MemoryManager::IsAllocated("a literal"));
    EXPECT_FALSE(MemoryManager::IsAllocated(onStack + 32));

    MemoryManager::Free(guarded);
    MemoryManager::Free(element);
    MemoryManager::Free(large);
    MemoryManager::Free(aligned);
    MemoryManager::Free(foreign);  // not ours: handed to the C heap's free
}

TEST_F(MemoryManagerTest, ByteTotalFollowsGuardedBlocks)
{
    const int64_t bytes = MemoryManager::TotalBytes();
    const int64_t blocks = MemoryManager::BlockCount();
    void* a = Alloc(1000);
    void* b = Alloc(70000, true);
    // The readings go into locals first and are asserted at the end, so allocations made by the
    // assertions cannot fall between two readings.
    const int64_t grown = MemoryManager::TotalBytes() - bytes;
    const int64_t counted = MemoryManager::BlockCount() - blocks;
    MemoryManager::Free(a);
    const int64_t afterFirst = MemoryManager::TotalBytes() - bytes;
    MemoryManager::Free(b);
    // 1000 + 70000: the total counts requested bytes without the headers.
    EXPECT_EQ(grown, 71000);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(afterFirst, 70000);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
    EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST_F(MemoryManagerTest, PooledBytesFollowTheFreeLists)
{
    void* keep = Alloc(64);  // the pool has a page and, after the next free, an element
    void* p = Alloc(64);
    MemoryManager::Free(p);
    const uint64_t pooled = MemoryManager_PooledBytes();
    p = Alloc(50);
    // The figure drops by the whole 64-byte element, not by the 50 bytes requested.
    EXPECT_EQ(MemoryManager_PooledBytes(), pooled - 64);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager_PooledBytes(), pooled);
    MemoryManager::Free(keep);
}

TEST_F(MemoryManagerTest, RefusedSizesAreReported)
{
    MemoryManager_OutOfMemoryCallback = &RecordCallback;
    // The sizes run from just below the 32-bit limit, past it, up to the largest size_t.
    for (size_t size : {size_t{0xFFFFFFDFu}, size_t{0xFFFFFFF0u}, size_t{1} << 33, SIZE_MAX}) {
        SCOPED_TRACE(size);
        g_reported = Reported{};
        testing::internal::CaptureStdout();
        // Read just before the request, because the allocator prints this total when it refuses;
        // the reason itself goes to the callback.
        const int64_t total = MemoryManager::TotalBytes();
        void* p = Alloc(size, true);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(g_reported.calls, 1);
        EXPECT_EQ(g_reported.flag, 1);
        EXPECT_EQ(g_reported.text,
                  "Memory allocation failed: Attempting to allocate " + std::to_string(size) + " bytes\n");
        char line[128];
        std::snprintf(line, sizeof line, "Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(total),
                      static_cast<unsigned long>(total));
        EXPECT_EQ(out, line);
    }
    // The last size in the loop was SIZE_MAX, so the message must carry the full 64-bit number and
    // not a truncated one.
    EXPECT_EQ(g_reported.text, "Memory allocation failed: Attempting to allocate 18446744073709551615 bytes\n");
}

// The fixture has cleared the callback, and without one a refusal is just a null result: not even
// the total is printed.
TEST_F(MemoryManagerTest, RefusedSizeWithoutCallbackIsQuiet)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Alloc(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MemoryManagerTest, DumpMemoryWritesTheTotal)
{
    testing::internal::CaptureStdout();
    void* p = Alloc(4000);
    // Taken while the block is still held, so the 4000 bytes are part of the figure that
    // DumpMemory has to print.
    const int64_t total = MemoryManager::TotalBytes();
    MemoryManager::DumpMemory();
    MemoryManager::Free(p);
    char line[128];
    std::snprintf(line, sizeof line, "Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(total),
                  static_cast<unsigned long>(total));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
}

TEST_F(MemoryManagerTest, ThrowingCallbackLeavesTheAllocatorUsable)
{
    MemoryManager_OutOfMemoryCallback = &ThrowingCallback;
    testing::internal::CaptureStdout();
    try {
        Alloc(0xFFFFFFF0u);
        ADD_FAILURE() << "the callback's exception must reach the caller";
    } catch (const ScriptError& e) {
        // 4294967280 is 0xFFFFFFF0 in decimal.
        EXPECT_EQ(e.text, "Memory allocation failed: Attempting to allocate 4294967280 bytes\n");
    }
    void* p = Alloc(200, true);
    // The exception leaves ReAlloc before p is touched, so p is still valid and has to be freed
    // afterwards.
    EXPECT_THROW(MemoryManager::ReAlloc(p, 0xFFFFFFF0u, __FILE__, __LINE__), ScriptError);
    testing::internal::GetCapturedStdout();
    MemoryManager::Free(p);

    // The lock must not be held: another thread can still allocate.
    std::atomic<bool> done{false};
    std::thread other([&done] {
        // One size from a pool and one guarded block, to go through both routes of the allocator.
        for (size_t size : {size_t{24}, size_t{5000}}) MemoryManager::Free(Alloc(size));
        done = true;
    });
    // Waits by polling against a deadline, because a plain join would hang for good if the other
    // thread were stuck on the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done) << "the allocator's lock stayed held after the callback threw";
    other.join();
}

TEST_F(MemoryManagerTest, LocalBucketPages)
{
    // A private, unregistered pool with small pages (255 elements of 16 bytes each).
    using Bucket = CBucket<16, 4096, false>;
    // Being static, the pool outlives the test body; the Reset at the end leaves it empty, so a
    // repeated run starts from the same state.
    static Bucket bucket;
    // 4096 / 16 would be 256 elements, but the page also has to hold its own header, which leaves
    // room for 255.
    ASSERT_EQ(Bucket::kElementsPerPage, 255u);

    const int64_t bytes = MemoryManager::TotalBytes();
    char* first = static_cast<char*>(bucket.Alloc(false));
    EXPECT_EQ(MemoryManager::TotalBytes() - bytes, static_cast<int64_t>(Bucket::kPageBytes));
    char* page = static_cast<char*>(bucket.FirstPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(page));  // a page is a guarded block
    // A page begins with two pointers: the link to the page added before it, null for the first,
    // and the pool that owns it.
    void* words[2];
    std::memcpy(words, page, sizeof words);
    EXPECT_EQ(words[0], nullptr);
    EXPECT_EQ(words[1], static_cast<CBucketBase*>(&bucket));
    EXPECT_EQ(bucket.HandedOut(), 1);
    EXPECT_EQ(bucket.FreeCount(), 254);
    // Validate walks the free list and answers its length, or -1 if a link is bad.
    EXPECT_EQ(bucket.Validate(), 254);
    // Element 254 is the last of the 255, so the first request gets the top of the page.
    EXPECT_EQ(first, Bucket::FirstElement(page) + 254 * 16);
    EXPECT_EQ(Address(first) % 16, 0u);
    // The page's bytes are 0x78 except for the free-list links.
    EXPECT_TRUE(AllBytes(page + Bucket::kPageHeader, Bucket::FirstElement(page) - page - Bucket::kPageHeader, 0x78));
    // These are the last 8 bytes of the element below; its first 8 hold the free-list link and so
    // no longer carry the fill.
    EXPECT_TRUE(AllBytes(first - 8, 8, 0x78));
    // Private pools are not in the page table.
    EXPECT_EQ(MemoryManager::FindPageBucket(first), nullptr);

    // Aligned like a real element, so it can be refused only for lying outside the pool's pages.
    // The next attempt, first + 4, lies inside a page but not at the start of an element.
    alignas(16) char outside[64] = {};
    EXPECT_FALSE(bucket.Free(outside));
    EXPECT_FALSE(bucket.Free(first + 4));
    EXPECT_TRUE(bucket.Free(first));
    EXPECT_EQ(bucket.HandedOut(), 0);
    EXPECT_EQ(bucket.FreeCount(), 255);
    // The free list is last in, first out, so the element just freed comes back. Clearing has to
    // wipe the link left in its first word as well.
    EXPECT_EQ(bucket.Alloc(true), first);
    EXPECT_TRUE(AllBytes(first, 16, 0));

    // A damaged free list is reported.
    char* head = static_cast<char*>(bucket.Alloc(false));
    // The freed element is now the head of the list, and its first word is the link that is
    // damaged next.
    bucket.Free(head);
    void* link;
    std::memcpy(&link, head, sizeof link);
    void* bad = outside;
    std::memcpy(head, &bad, sizeof bad);
    EXPECT_EQ(bucket.Validate(), -1);
    // The true link has to be restored before the pool is used again, or later requests would
    // follow the bad one.
    std::memcpy(head, &link, sizeof link);
    EXPECT_EQ(bucket.Validate(), 254);

    // Running dry adds a second page in front of the first.
    for (int i = 0; i < 254; ++i) bucket.Alloc(false);
    void* second = bucket.Alloc(false);
    char* newPage = static_cast<char*>(bucket.FirstPage());
    EXPECT_NE(newPage, page);
    std::memcpy(words, newPage, sizeof words);
    EXPECT_EQ(words[0], page);
    // 255 elements of the first page and one of the second are out; the new page has 254 left.
    EXPECT_EQ(bucket.HandedOut(), 256);
    EXPECT_EQ(bucket.FreeCount(), 254);
    EXPECT_TRUE(bucket.Free(second));

    // Reset makes the pool forget its pages without freeing them, which is why page and newPage
    // were kept.
    bucket.Reset();
    EXPECT_EQ(bucket.FirstPage(), nullptr);
    EXPECT_EQ(bucket.HandedOut(), 0);
    EXPECT_EQ(bucket.FreeCount(), 0);
    EXPECT_EQ(bucket.Validate(), 0);
    // Reset keeps the pages; their owner gives them back.
    MemoryManager::Free(newPage);
    MemoryManager::Free(page);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
}

TEST_F(MemoryManagerTest, StartupInstallsTheNewHandler) { EXPECT_NE(std::get_new_handler(), nullptr); }

#if QV_MEMORY_MANAGER_GLOBAL
// A constant instead of an #if around the tests keeps them compiled in both builds; they skip
// themselves at run time.
constexpr bool kGlobalNew = true;
#else
constexpr bool kGlobalNew = false;
#endif

TEST_F(MemoryManagerTest, EveryFormOfNewAndDeleteGoesThroughTheAllocator)
{
    if (!kGlobalNew) GTEST_SKIP() << "the global operators are not replaced in this build";
    constexpr std::align_val_t kAlign{64};
    struct Form {
        const char* name;
        // Lambdas without captures convert to plain function pointers. Release is also given the
        // size, which the sized forms of delete need.
        void* (*allocate)(size_t);
        void (*release)(void*, size_t);
        size_t alignment;
    };
    // Each entry pairs an allocation with a matching release: memory from an aligned new must go
    // back through an aligned delete with the same alignment.
    const Form forms[] = {
        {"new/delete", [](size_t n) { return ::operator new(n); }, [](void* p, size_t) { ::operator delete(p); }, 1},
        {"new[]/delete[]", [](size_t n) { return ::operator new[](n); }, [](void* p, size_t) { ::operator delete[](p); }, 1},
        {"nothrow", [](size_t n) { return ::operator new(n, std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, std::nothrow); }, 1},
        {"nothrow[]", [](size_t n) { return ::operator new[](n, std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, std::nothrow); }, 1},
        {"sized", [](size_t n) { return ::operator new(n); }, [](void* p, size_t n) { ::operator delete(p, n); }, 1},
        {"sized[]", [](size_t n) { return ::operator new[](n); }, [](void* p, size_t n) { ::operator delete[](p, n); }, 1},
        {"aligned", [](size_t n) { return ::operator new(n, kAlign); },
         [](void* p, size_t) { ::operator delete(p, kAlign); }, 64},
        {"aligned[]", [](size_t n) { return ::operator new[](n, kAlign); },
         [](void* p, size_t) { ::operator delete[](p, kAlign); }, 64},
        {"aligned nothrow", [](size_t n) { return ::operator new(n, kAlign, std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, kAlign, std::nothrow); }, 64},
        {"aligned nothrow[]", [](size_t n) { return ::operator new[](n, kAlign, std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, kAlign, std::nothrow); }, 64},
        {"sized aligned", [](size_t n) { return ::operator new(n, kAlign); },
         [](void* p, size_t n) { ::operator delete(p, n, kAlign); }, 64},
        {"sized aligned[]", [](size_t n) { return ::operator new[](n, kAlign); },
         [](void* p, size_t n) { ::operator delete[](p, n, kAlign); }, 64},
    };
    for (const Form& form : forms) {
        for (size_t size : {size_t{40}, size_t{3000}}) {
            SCOPED_TRACE(testing::Message() << form.name << " of " << size);
            // Dirty the block that the next request of this shape will most likely get.
            void* dirty = MemoryManager::AllocAligned(size, form.alignment, __FILE__, __LINE__, false);
            std::memset(dirty, 0xAB, size);
            MemoryManager::Free(dirty);
            const int64_t bytes = MemoryManager::TotalBytes();
            const int64_t blocks = MemoryManager::BlockCount();
            void* p = form.allocate(size);
            ASSERT_NE(p, nullptr);
            // The compiler may treat bytes fresh from operator new as undefined and settle the
            // zero check below without reading them.
            Opaque(p);
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(Address(p) % form.alignment, 0u);
            EXPECT_TRUE(AllBytes(p, size, 0)) << "memory from new reads as zero";
            if (size > 512) {
                // At least the size, not exactly, because the aligned forms need up to 63 extra
                // bytes: 3000 becomes 3063.
                EXPECT_GE(MemoryManager::TotalBytes() - bytes, static_cast<int64_t>(size));
            }
            form.release(p, size);
            // This holds for the 40-byte case too: the earlier dirty block already gave the pool a
            // free element, so no new page is needed.
            EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
            EXPECT_EQ(MemoryManager::BlockCount(), blocks);
        }
    }
}

TEST_F(MemoryManagerTest, NewOfZeroAndRefusedNew)
{
    if (!kGlobalNew) GTEST_SKIP() << "the global operators are not replaced in this build";
    // The language requires a distinct non-null pointer for a request of zero bytes, whereas the
    // allocator itself answers null to a size of 0.
    void* a = ::operator new(0);
    void* b = ::operator new[](0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete[](b);

    // Volatile hides the value from the compiler, so the calls are made at run time and not judged
    // as constants.
    volatile size_t huge = 0xFFFFFFF0u;
    // The fixture has removed the callback, so a refusal shows up as the standard exception.
    EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](huge), std::bad_alloc);
    EXPECT_THROW((void)::operator new(huge, std::align_val_t{64}), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::align_val_t{64}, std::nothrow), nullptr);

    // The program's callback raises its own error through new; nothrow new still answers null.
    MemoryManager_OutOfMemoryCallback = &ThrowingCallback;
    testing::internal::CaptureStdout();
    EXPECT_THROW((void)::operator new[](huge), ScriptError);
    // The callback throws here as well; the nothrow form has to swallow that and turn it into
    // null.
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST_F(MemoryManagerTest, ContainersAllocateThroughTheAllocator)
{
    if (!kGlobalNew) GTEST_SKIP() << "the global operators are not replaced in this build";
    // 40 bytes come from a pool and 5000 ints, 20000 bytes, from a guarded block. 300 characters
    // are too many for the string's internal buffer, so they are on the heap as well.
    std::vector<int> small(10);
    std::vector<int> big(5000);
    std::string text(300, 'x');
    EXPECT_TRUE(MemoryManager::IsAllocated(small.data()));
    EXPECT_TRUE(MemoryManager::IsAllocated(big.data()));
    EXPECT_TRUE(MemoryManager::IsAllocated(text.data()));
}

// The address and thread sanitizers bring allocators of their own (and shadow memory that a
// limited address space cannot hold).
#if defined(QV_ADDRESS_SANITIZER) || defined(QV_THREAD_SANITIZER)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

namespace {

void RecordingMessageHook(const char* text, const char* title)
{
    char line[128];
    const int n = std::snprintf(line, sizeof line, "box [%s] %s\n", title, text);
    // Writes past the stdio buffer, so the line lands in the pipe at once. It follows "before"
    // only if the allocator flushes standard output before calling the hook.
    if (write(STDOUT_FILENO, line, static_cast<size_t>(n)) < 0) _exit(3);
}

// Leaves the child little more address space than it uses now.
void LimitAddressSpace()
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first field of statm is the total size of the process in pages. If it cannot be
        // read, the limit is just 64 MiB, still far below the request that follows.
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
}

}  // namespace

TEST_F(MemoryManagerTest, ExhaustedHeapEndsTheProcess)
{
    if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator does not run out like the C heap";
    // 512 MiB is well within the accepted sizes, so the request is not refused up front but
    // reaches the heap, where 64 MiB of headroom cannot satisfy it.
    constexpr size_t kRequest = size_t{512} << 20;
    struct Case {
        const char* name;
        bool headless;
        bool hook;
        bool viaNew;
        std::string expected;
    };
    const std::string line = "Out of Memory allocating " + std::to_string(kRequest) + " bytes\n";
    const std::string box = "box [Fatal Memory Error] Out of Memory!\n";
    // The box appears only when the process is not headless and a hook is installed; the line on
    // standard output appears in all four cases.
    const Case cases[] = {
        {"headless", true, true, false, line},
        {"message box", false, true, false, box + line},
        {"no message-box module", false, false, false, line},
        {"operator new", true, false, true, line},
    };
    for (const Case& c : cases) {
        if (c.viaNew && !kGlobalNew) continue;
        SCOPED_TRACE(c.name);
        const ChildResult r = RunInChild([&c] {
            // These settings and the memory limit change only the child and vanish with it, so
            // nothing has to be restored.
            Platform_SetHeadless(c.headless);
            MemoryManager_FatalMessageHook = c.hook ? &RecordingMessageHook : nullptr;
            std::fputs("before\n", stdout);  // still buffered: must come out first
            LimitAddressSpace();
            void* p = c.viaNew ? ::operator new(kRequest) : Alloc(kRequest);
            // Makes the result count as used; otherwise the compiler could drop the allocation
            // altogether.
            Opaque(p);
            std::fputs("survived\n", stdout);
        });
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        // 255 tells the allocator's own exit apart from 0 for a body that returned, 2 for a failed
        // limit and 3 for a failed write.
        EXPECT_EQ(WEXITSTATUS(r.status), 255);
        EXPECT_EQ(r.out, "before\n" + c.expected);
    }
}

TEST_F(MemoryManagerTest, ElementsFreedOnAnotherThreadStayPooled)
{
    constexpr size_t kElement = 64;
    // Enough free elements that nothing below needs a new page.
    std::vector<void*> warm(3000);
    for (void*& p : warm) p = Alloc(kElement);
    for (void* p : warm) MemoryManager::Free(p);
    std::vector<void*> handed(100);
    for (void*& p : handed) p = Alloc(kElement);
    const uint64_t pooled = MemoryManager_PooledBytes();
    const int64_t bytes = MemoryManager::TotalBytes();

    std::thread other([&handed] {
        std::vector<void*> own(1000);
        for (void*& p : own) p = Alloc(kElement);
        for (void* p : own) MemoryManager::Free(p);
        for (void* p : handed) MemoryManager::Free(p);  // allocated by the main thread
    });
    // Joined before the counters are read, because the thread's cached elements return to the pool
    // only when it ends.
    other.join();
    // The ended thread's cached elements went back to the pool.
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
    // The thread's own 1000 elements cancel out, so only the 100 handed over remain as growth: 100
    // * 64 = 6400 bytes.
    EXPECT_EQ(MemoryManager_PooledBytes(), pooled + handed.size() * kElement);
}

TEST_F(MemoryManagerTest, ThreadsAllocateAndFreeConcurrently)
{
    constexpr int kThreads = 4;
    constexpr int kSlots = 256;
    // The last two take pages of their own, which freed ones leave to the others for reuse.
    const size_t sizes[] = {1, 7, 8, 12, 24, 40, 64, 100, 200, 256, 300, 512, 513, 1000, 4096, 16384, 20000, 300000, size_t{1} << 20};
    std::atomic<int> damaged{0};
    std::atomic<long> operations{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);

    // Each thread works only on its own slots, so a wrong mark means that the allocator let blocks
    // overlap or lost bytes in a move. Damage is counted and asserted after the join.
    auto worker = [&](int id) {
        struct Slot {
            unsigned char* p = nullptr;
            size_t size = 0;
            bool aligned = false;
        };
        std::vector<Slot> slots(kSlots);
        // The seed must not be zero, since shifts and exclusive-ors would then yield zero forever;
        // the product is nonzero for ids 0 to 3.
        uint32_t rng = 0x9E3779B9u * static_cast<uint32_t>(id + 1);
        auto next = [&rng] {
            rng ^= rng << 13;
            rng ^= rng >> 17;
            rng ^= rng << 5;
            return rng;
        };
        // Looks at the first, middle and last byte only, which keeps the check cheap for blocks of
        // up to a megabyte.
        auto check = [&](const Slot& s, unsigned char mark) {
            if (s.p[0] != mark || s.p[s.size - 1] != mark || s.p[s.size / 2] != mark) ++damaged;
        };
        long ops = 0;
        while (std::chrono::steady_clock::now() < end) {
            for (int step = 0; step < 512; ++step, ++ops) {
                const uint32_t r = next();
                Slot& s = slots[r % kSlots];
                // The mark depends on thread and slot alone, so a later visit computes the same
                // value. Thread 2 and slot 70 give 2 * 64 + 6 = 134. Each of the four threads has
                // 64 values of its own; a fifth would wrap around in the byte.
                const unsigned char mark = static_cast<unsigned char>(id * 64 + (r % kSlots) % 64);
                if (s.p != nullptr) {
                    check(s, mark);
                    // About one visit in four to an occupied slot grows the block instead of
                    // freeing it. The choice uses bits above those that picked the slot, and
                    // aligned blocks are left out.
                    if (!s.aligned && (r >> 8) % 4 == 0) {
                        // Grow in place or move; the bytes must follow.
                        const size_t grown = s.size + 1 + (r >> 12) % 600;
                        s.p = static_cast<unsigned char*>(MemoryManager::ReAlloc(s.p, grown, __FILE__, __LINE__));
                        // s.size is still the old length here, so this checks the bytes that had
                        // to be carried over before the whole block is marked again.
                        if (s.p[0] != mark || s.p[s.size - 1] != mark) ++damaged;
                        std::memset(s.p, mark, grown);
                        s.size = grown;
                        continue;
                    }
                    MemoryManager::Free(s.p);
                    s.p = nullptr;
                    continue;
                }
                s.size = sizes[(r >> 8) % std::size(sizes)];
                s.aligned = (r >> 20) % 8 == 0;
                s.p = static_cast<unsigned char*>(
                    s.aligned ? MemoryManager::AllocAligned(s.size, 128, __FILE__, __LINE__, false) : Alloc(s.size));
                // Filling the whole block makes an overlap with another live block likely to spoil
                // that block's mark.
                std::memset(s.p, mark, s.size);
            }
        }
        // Slots that are empty at the end hold null, which Free accepts.
        for (Slot& s : slots) MemoryManager::Free(s.p);
        operations += ops;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_GT(operations.load(), 0);
}
