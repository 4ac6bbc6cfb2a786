// The memory manager against the C heap on the same mixed load: a fixed pseudo-random
// sequence of sizes (mostly small, some up to 4096, a few of 16384), allocated and freed in
// a sliding window, on one and on four threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/MemoryManager.h"

namespace {

constexpr size_t kSequence = 8192;  // a power of two
constexpr size_t kWindow = 512;     // blocks alive at a time per thread

struct Sizes {
    size_t size[kSequence];
    Sizes()
    {
        uint32_t x = 2463534242u;
        for (size_t& s : size) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const uint32_t pick = x % 100;
            if (pick < 60) {
                s = 8 + (x >> 8) % 121;  // 8..128
            } else if (pick < 85) {
                s = 129 + (x >> 8) % 384;  // 129..512
            } else if (pick < 97) {
                s = 513 + (x >> 8) % 3584;  // 513..4096
            } else {
                s = 16384;
            }
        }
    }
};

const Sizes& SizeSequence()
{
    static const Sizes sizes;
    return sizes;
}

struct ManagerHeap {
    static void* Alloc(size_t n) { return MemoryManager::Alloc(n, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager::Free(p); }
};

struct CHeap {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

template <typename Heap>
void BM_MixedSizes(benchmark::State& state)
{
    MemoryManager_Startup();  // pools on even when the global replacement is not linked
    const Sizes& sizes = SizeSequence();
    void* window[kWindow] = {};
    // Each thread walks the sequence from its own place.
    size_t i = static_cast<size_t>(state.thread_index()) * 1237;
    for (auto _ : state) {
        const size_t slot = i % kWindow;
        Heap::Free(window[slot]);
        void* p = Heap::Alloc(sizes.size[i % kSequence]);
        *static_cast<volatile char*>(p) = 1;  // touch the block
        window[slot] = p;
        ++i;
    }
    for (void*& p : window) {
        Heap::Free(p);
        p = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_TEMPLATE(BM_MixedSizes, ManagerHeap)->Name("MemoryManager/mixed")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSizes, CHeap)->Name("malloc/mixed")->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
