#include "value/Collector.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Platform.h"
#include "platform/Thread.h"
#include "platform/Timing.h"
#include "value/Array.h"
#include "value/CellSlab.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/ObjectContainer.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"
#include "value/WeakRef.h"

bool GC_Enabled = true;
GCSchedule g_GCSchedule;

namespace {

constexpr uint32_t kInfoFlagScriptObjects = 0x8000;
constexpr int64_t kThreadSpanLimit = 40000;

// A growable array of plain items on the memory manager (usable from the freeing thread).
template <typename T>
struct GrowList {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Push(const T& item)
    {
        if (count == capacity) {
            capacity = capacity == 0 ? 64 : capacity * 2;
            items = static_cast<T*>(QV_REALLOC(items, sizeof(T) * static_cast<size_t>(capacity)));
        }
        items[count++] = item;
    }
    void Free()
    {
        QV_FREE(items);
        items = nullptr;
        count = capacity = 0;
    }
};

// The freeing thread's visitor: what the dead objects held that only the main thread may
// release.
struct DeferredValue {
    RValue value;
    RValue* cell;  // a property cell to hand back to the cell free list, or null
};

class FreeVisitor final : public GCReleaseVisitor {
public:
    void DeferRelease(RValue* cell) override { values.Push({*cell, cell}); }
    void DeferValue(const RValue* value) override { values.Push({*value, nullptr}); }
    void DeferArray(RefDynamicArrayOfRValue* array) override { arrays.Push(array); }

    GrowList<DeferredValue> values;
    GrowList<RefDynamicArrayOfRValue*> arrays;
};

// Freed objects of the pooled kinds, waiting for the main thread to put them in the pools.
struct PendingPool {
    KXObjectBase* head = nullptr;
    KXObjectBase* tail = nullptr;
    int32_t count = 0;
};

// Everything the freeing thread touches besides the objects it is handed. The main thread
// writes the batch and then counts a request; the thread writes its results and then counts a
// completion; each side reads the other's writes only after seeing the counter move.
struct Handshake {
    GrowList<KXObjectBase*> objects;
    int32_t handedOver = 0;
    std::atomic<uint32_t> requests{0};
    std::atomic<uint32_t> completions{0};
    std::atomic<int64_t> lastFreePassTime{0};
    std::atomic<double> frameRate{30.0};
    std::atomic<int64_t> freedByThread{0};
    FreeVisitor visitor;
    PendingPool pools[kObjectKindCount];
};
Handshake g_handshake;
Thread* g_thread = nullptr;

// Dead arrays that values outside the object graph still count: kept allocated (out of the
// slot table) until their counts drop.
GrowList<RefDynamicArrayOfRValue*> g_keptArrays;

// One bit per slot of the ObjectSlotTable.
struct MarkBitmap {
    uint32_t* words = nullptr;
    int32_t wordCount = 0;

    int32_t Bits() const { return wordCount * 32; }
    // Grows to the table's capacity; new words are clear, and so is every word when asked.
    void Fit(bool clearAll)
    {
        const int32_t wanted = (g_ObjectSlotTable.m_capacity + 31) / 32;
        if (wanted > wordCount) {
            words = static_cast<uint32_t*>(QV_REALLOC(words, sizeof(uint32_t) * static_cast<size_t>(wanted)));
            std::memset(words + wordCount, 0, sizeof(uint32_t) * static_cast<size_t>(wanted - wordCount));
            wordCount = wanted;
        }
        if (clearAll && words != nullptr) std::memset(words, 0, sizeof(uint32_t) * static_cast<size_t>(wordCount));
    }
    bool Test(int32_t slot) const { return slot < Bits() && (words[slot >> 5] & (1u << (slot & 31))) != 0; }
};
MarkBitmap g_bitmap;


// The collection in progress.
struct Pass {
    int64_t deadline = 0;
    uint32_t largestAge = 0;
    int32_t liveAtStep = 0;  // live objects when the step began
};
Pass g_pass;

// ---------------------------------------------------------------------------------------------
// The freeing thread

// Frees one batch: members released through the visitor, the pooled kinds reset for their
// pools, the rest deleted by their own slot.
void FreeBatch()
{
    Handshake& h = g_handshake;
    h.freedByThread.fetch_add(h.handedOver, std::memory_order_relaxed);
    for (int32_t i = 0; i < h.handedOver; ++i) {
        KXObjectBase* object = h.objects.items[i];
        const int32_t kind = object->m_kind;
        object->FreeWithVisitor(true, &h.visitor);
        if (!KXObjectBase_IsPooledKind(kind)) continue;
        KXObjectBase_ResetForPool(object);
        PendingPool& pool = h.pools[kind];
        object->m_pNextPool = pool.head;
        pool.head = object;
        if (pool.tail == nullptr) pool.tail = object;
        ++pool.count;
    }
}

// Sleeps up to the time, waking early for a new batch or a stop request.
void Doze(Thread* thread, int64_t microseconds)
{
    const int64_t end = Timing_Time() + microseconds;
    for (;;) {
        if (thread->QuitRequested()) return;
        const Handshake& h = g_handshake;
        if (h.completions.load(std::memory_order_acquire) != h.requests.load(std::memory_order_acquire)) return;
        const int64_t left = end - Timing_Time();
        if (left <= 0) return;
        const int64_t slice = left < 1000 ? left : 1000;
        timespec ts{0, static_cast<long>(slice * 1000)};
        nanosleep(&ts, nullptr);
    }
}

int ThreadMain(Thread* thread)
{
    Handshake& h = g_handshake;
    int64_t cycleStart = -1;
    int64_t sleep = 0;
    int32_t cycle = 0;
    while (!thread->QuitRequested()) {
        const int64_t now = Timing_Time();
        const bool waiting = h.completions.load(std::memory_order_acquire) != h.requests.load(std::memory_order_acquire);
        int64_t deadline = now;
        if (cycleStart >= 0) {
            const double rate = h.frameRate.load(std::memory_order_relaxed);
            const int64_t period = static_cast<int64_t>(1000000.0 / (rate > 1.0 ? rate : 1.0));
            int64_t span = waiting ? now - cycleStart : period;
            span = std::min(span, std::min(period, kThreadSpanLimit));
            deadline = now + span;
        }
        if (waiting) {
            FreeBatch();
            h.completions.fetch_add(1, std::memory_order_release);
        }
        if (cycle++ == 0) {
            cycleStart = now;
            continue;
        }
        const int64_t clock = Timing_Time();
        h.lastFreePassTime.store(clock - now, std::memory_order_relaxed);
        const int64_t remaining = deadline - clock;
        if (cycle == 2) sleep = 0;
        else if (static_cast<double>(sleep) > static_cast<double>(remaining) * 0.7) sleep = static_cast<int64_t>(static_cast<double>(remaining) * 0.7);
        else sleep = sleep + static_cast<int64_t>(static_cast<double>(remaining - sleep) * 0.02);
        if (sleep < 0) sleep = 0;
        Doze(thread, sleep);
        cycleStart = Timing_Time();
    }
    return 0;
}

bool ThreadIdle()
{
    const Handshake& h = g_handshake;
    return h.completions.load(std::memory_order_acquire) == h.requests.load(std::memory_order_acquire);
}

// Deletes the kept arrays whose counts allow it, again while a deletion lets another go (an
// array held only by a dead array).
void DeleteReleasableArrays()
{
    const bool all = g_GCSchedule.gameEnded;
    for (bool progress = true; progress && g_keptArrays.count > 0;) {
        progress = false;
        for (int32_t i = g_keptArrays.count - 1; i >= 0; --i) {
            RefDynamicArrayOfRValue* array = g_keptArrays.items[i];
            if (array == nullptr) {
                DebugConsole->Output("NULL array found in free list\n");
            } else if (array->m_refCount >= 1 && !all) {
                continue;
            } else {
                delete array;
                progress = true;
            }
            g_keptArrays.items[i] = g_keptArrays.items[--g_keptArrays.count];
        }
    }
}

// A dead array: out of the slot table now, deleted once no value counts it.
void RetireArray(KXObjectBase* object)
{
    object->ClearWeakRefs();
    ObjectSlotTable_Release(object->m_slot);
    object->m_slot = -1;
    g_keptArrays.Push(static_cast<RefDynamicArrayOfRValue*>(object));
}

// ---------------------------------------------------------------------------------------------
// The pass

// The variable id of "dispose", or -1 when no code ever named it.
int32_t DisposeId() { return KXObjectBase::FindVarId("dispose"); }

// The callable "dispose" of a dead plain struct not yet disposed, or null.
KXObjectBase* DisposeMethod(KXObjectBase* object, int32_t disposeId)
{
    if (object->m_kind != OBJECT_KIND_STRUCT || object->m_slotArray != nullptr || (object->m_flags & OBJFLAG_DISPOSED) != 0)
        return nullptr;
    const RValue* method = object->LookUp(disposeId);
    return method != nullptr && RValue_IsFunctionObject(method) ? method->pObj : nullptr;
}

bool IsDead(const KXObjectBase* object, int32_t slot, int32_t generation)
{
    return object != nullptr && !g_bitmap.Test(slot) && object->m_GCgen <= generation;
}

// Dead structs with a "dispose" method have it called now and stay, with everything they
// reach, until a later collection finds them dead again (flagged disposed). Freeing them at once
// would leave whatever the method stored the struct into pointing at freed memory.
void DisposeDeadStructs(int32_t generation)
{
    const bool threaded = g_GCSchedule.multithreaded && GC_ThreadRunning();
    if (threaded && (Code_Variable_HeaderInfoFlags() & kInfoFlagScriptObjects) == 0) return;
    const int32_t disposeId = DisposeId();
    if (disposeId < 0) return;
    GCObjectList kept;
    for (int32_t slot = g_GC.excludedStart; slot < g_GC.excludedEnd; ++slot) {
        KXObjectBase* object = g_ObjectSlotTable.At(slot);
        if (IsDead(object, slot, generation) && DisposeMethod(object, disposeId) != nullptr) kept.Push(object);
    }
    if (kept.count == 0) return;
    for (int32_t i = 0; i < kept.count; ++i) {
        KXObjectBase* object = kept.items[i];
        KXObjectBase* method = DisposeMethod(object, disposeId);
        object->m_flags |= OBJFLAG_DISPOSED;
        if (method == nullptr) continue;
        RValue result;
        RValue_InitUndefined(&result);
        g_ValueHooks.callFunction(method, object, 0, nullptr, &result);
        RValue_Release(&result);
    }
    for (int32_t i = 0; i < kept.count; ++i) GC_MarkObject(kept.items[i], true);
    g_bitmap.Fit(false);
    GC_ProcessMarkStack(g_bitmap.words, g_bitmap.Bits());
    // Marking clears the flag (a marked object is alive again); these are not.
    for (int32_t i = 0; i < kept.count; ++i) kept.items[i]->m_flags |= OBJFLAG_DISPOSED;
}

// Step 7: the sweep of the excluded range.
void Sweep(int32_t generation)
{
    GCGeneration& record = g_GCGenerations[generation];
    const bool threaded = g_GCSchedule.threadInUse;
    const int32_t disposeId = DisposeId();
    const int32_t start = g_GC.excludedStart;
    const int32_t end = std::min(g_GC.excludedEnd, g_ObjectSlotTable.m_capacity);
    int32_t met = 0;
    const int32_t limit = g_pass.liveAtStep;
    for (int32_t word = start >> 5; word <= (end - 1) >> 5 && met < limit && end > start; ++word) {
        const uint32_t bits = word < g_bitmap.wordCount ? g_bitmap.words[word] : 0;
        if (bits == 0xffffffffu) {
            met += 32;
            continue;
        }
        for (int32_t b = 0; b < 32 && met < limit; ++b) {
            const int32_t slot = word * 32 + b;
            if (slot < start || slot >= end) continue;
            KXObjectBase* object = g_ObjectSlotTable.m_slots[slot];
            if (object == nullptr) continue;
            ++met;
            if ((bits & (1u << b)) != 0 || object->m_GCgen > generation) continue;
            if (object->m_slot != slot) {
                DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->m_slot, slot);
                object->m_slot = slot;
            }
            for (int32_t g = 0; g <= generation; ++g) g_GCGenerations[g].RemoveReference(object);
            ++record.m_collected;
            if (object->m_kind == OBJECT_KIND_ARRAY) {
                RetireArray(object);
                continue;
            }
            // The method was called already, or there is none: the free need not look again.
            if (disposeId < 0 || DisposeMethod(object, disposeId) == nullptr) object->m_flags |= OBJFLAG_DISPOSED;
            if (object->m_kind == OBJECT_KIND_SCRIPTREF || !threaded) {
                KXObjectBase_Free(object, true);
                continue;
            }
            object->ClearWeakRefs();
            // A weak reference leaves its target's list here, where the target's owner runs.
            if (object->m_kind == OBJECT_KIND_WEAKREF) static_cast<CWeakRef*>(object)->SetTarget(nullptr);
            ObjectSlotTable_Release(slot);
            object->m_slot = -1;
            g_handshake.objects.Push(object);
        }
    }
}

// Step 9: the remembered sets follow the promotion.
void MoveRememberedSetsUp(int32_t generation)
{
    for (int32_t k = generation - 2; k >= 0; --k) {
        GCAddressMap* from = g_GCGenerations[k].m_pRememberedSet;
        if (from == nullptr) continue;
        for (const auto& entry : *from) g_GCGenerations[k + 1].AddReference(entry.value);
        from->Clear();
    }
}

// Step 10: promotion of the young survivors and compaction of their slots.
void PromoteAndCompact(int32_t generation)
{
    int32_t lo = 0x7fffffff;
    int32_t hi = -1;
    for (int32_t g = 0; g <= generation; ++g) {
        lo = std::min(lo, g_GCGenerations[g].m_lowestSlot);
        hi = std::max(hi, g_GCGenerations[g].m_highestSlot);
        g_GCGenerations[g].m_lowestSlot = 0x7fffffff;
        g_GCGenerations[g].m_highestSlot = -1;
    }
    ObjectSlotTable& table = g_ObjectSlotTable;
    hi = std::min(hi, table.m_capacity - 1);
    if (lo < 0) lo = 0;
    int32_t place = lo;
    for (int32_t i = lo; i <= hi; ++i) {
        KXObjectBase* object = table.m_slots[i];
        if (object == nullptr) continue;
        if (object->m_GCgen < generation - 1) ++object->m_GCgen;
        while (place < i && table.m_slots[place] != nullptr) ++place;
        int32_t at = i;
        if (place < i) {
            table.m_slots[place] = object;
            table.m_slots[i] = nullptr;
            object->m_slot = place;
            at = place++;
        } else {
            place = i + 1;
        }
        g_GCGenerations[object->m_GCgen].ExtendSlotRange(at);
    }
    table.m_freeDepth = 0;
    if (lo <= hi) table.m_hint = std::min(place, table.m_capacity);
}

// Step 11: the statistics of the generation's record.
void RecordStatistics(int32_t generation, int32_t frame, int64_t stepTime)
{
    GCGeneration& r = g_GCGenerations[generation];
    const int32_t touched = g_GC.touchedCount;
    if (r.m_lastFrame == -1) {
        r.m_touchedBaseline = touched;
        r.m_collectedBaseline = r.m_collected;
        r.m_referenceGeneration = generation;
    } else if (frame - r.m_lastFrame > 1) {
        r.m_referenceGeneration = generation;
        for (int32_t o = generation + 1; o < kGCGenerations; ++o) {
            if (g_GCGenerations[o].m_lastFrame <= r.m_lastFrame) continue;
            r.m_touchedBaseline = touched;
            r.m_ratioBaseline = touched > 0 ? static_cast<float>(r.m_collected) / static_cast<float>(touched) : 4096.0f;
            r.m_previousAge = r.m_age;
            r.m_referenceGeneration = o;
        }
    }
    r.m_age = static_cast<int32_t>(g_pass.largestAge);
    r.m_lastFrame = frame;
    r.m_touched = touched;
    r.m_traversalTime += stepTime;
}

// Steps 1 to 3 of a new collection; false when there is none to start.
bool BeginCollection(int32_t generation)
{
    if (generation > kGCGenerations - 1) return false;
    ++g_GC.epoch;
    g_GC.collectedGeneration = generation;
    g_GCGenerations[generation].m_traversalTime = 0;
    int32_t lo = 0x7fffffff;
    int32_t hi = -1;
    for (int32_t g = 0; g <= generation; ++g) {
        lo = std::min(lo, g_GCGenerations[g].m_lowestSlot);
        hi = std::max(hi, g_GCGenerations[g].m_highestSlot);
    }
    g_GC.excludedStart = lo <= hi ? lo : 0;
    g_GC.excludedEnd = lo <= hi ? hi + 1 : 0;
    GC_ClearMarkStack();
    g_GC.markingInProgress = true;
    g_GC.touchedCount = 0;
    g_GC.generationLimit = generation;
    g_pass.largestAge = 0;
    if (GCAddressMap* set = g_GCGenerations[generation].m_pRememberedSet) {
        for (const auto& entry : *set) {
            KXObjectBase* object = entry.value;
            if ((object->m_flags & OBJFLAG_QUEUED) == 0 && object->m_visitedGC != g_GC.epoch) GC_MarkObject(object, true);
            if (object->m_GCgen == generation) g_pass.largestAge = std::max(g_pass.largestAge, g_GC.epoch - object->m_GCcreated);
        }
    }
    return true;
}

void EndCollection()
{
    g_GC.markingInProgress = false;
    g_GC.excludedStart = g_GC.excludedEnd = 0;
    g_GC.generationLimit = kGCGenerations;
}

// The collection pass; answers false when marking goes on in a later step.
void RunPass(int32_t generation, int32_t frame, bool unlimited)
{
    const int64_t stepStart = Timing_Time();
    GCGeneration& record = g_GCGenerations[generation];
    if (!g_GC.markingInProgress) {
        g_bitmap.Fit(true);
        if (!BeginCollection(generation)) return;
    } else {
        g_bitmap.Fit(false);
    }
    g_pass.deadline = stepStart + g_GCSchedule.targetFrameTime;

    // Step 3: the roots outside the object graph, every step.
    record.m_extraRootCount = 0;
    GC_RunRootMarkers();

    // Step 4: the budget follows the growth of the live count.
    const int32_t live = g_ObjectSlotTable.m_count;
    GCSchedule& s = g_GCSchedule;
    if (s.previousLiveCount >= 0)
        s.smoothedGrowth = (1.0f - kGCSmoothing) * s.smoothedGrowth +
                           kGCSmoothing * kGCGrowthFactor * static_cast<float>(std::max(0, live - s.previousLiveCount));
    s.previousLiveCount = live;
    const int32_t minimum = static_cast<int32_t>(s.smoothedGrowth);

    // Step 5: marking.
    g_bitmap.Fit(false);
    const bool done = unlimited ? (GC_ProcessMarkStack(g_bitmap.words, g_bitmap.Bits()), true)
                                : GC_ProcessMarkStackWithin(g_bitmap.words, g_bitmap.Bits(), kGCTimeCheckInterval, minimum,
                                                            g_pass.deadline);
    if (!done) {
        record.m_traversalTime += Timing_Time() - stepStart;
        return;
    }

    // Step 6: the sweep waits for the thread's previous batch.
    if (s.threadInUse && !unlimited && !ThreadIdle()) {
        record.m_traversalTime += Timing_Time() - stepStart;
        return;
    }
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    DisposeDeadStructs(generation);
    s.threadInUse = s.multithreaded && GC_ThreadRunning();
    g_GC.generationLimit = kGCGenerations;
    record.m_collected = 0;
    g_bitmap.Fit(false);
    Sweep(generation);
    if (!s.threadInUse) DeleteReleasableArrays();

    // Step 8: the batch goes to the thread.
    Handshake& h = g_handshake;
    if (s.threadInUse) {
        if (h.objects.count > 0) {
            h.handedOver = h.objects.count;
            h.requests.fetch_add(1, std::memory_order_release);
        } else {
            h.lastFreePassTime.store(0, std::memory_order_relaxed);
        }
    }
    if (generation >= 2) {
        MoveRememberedSetsUp(generation);
        PromoteAndCompact(generation);
    }
    RecordStatistics(generation, frame, Timing_Time() - stepStart);
    EndCollection();
    s.statisticsValid = true;
}

// Step 6 of GC_Collect: the generation of the next collection.
int32_t ChooseNext(int32_t d)
{
    GCGeneration& r = g_GCGenerations[d];
    if (r.m_touchedBaseline == 0) return 0;
    if (r.m_touched <= kGCSmallTouchedLimit && r.m_traversalTime <= kGCSmallTimeLimit) return 0;
    bool promote = false;
    const int32_t survivorsAtBaseline = r.m_touchedBaseline - r.m_collectedBaseline;
    const float growth = survivorsAtBaseline < 1 ? 0.0f : static_cast<float>(r.m_touched - r.m_collected) / static_cast<float>(survivorsAtBaseline);
    if (growth > kGCSurvivorGrowthLimit) promote = true;
    if (!promote && d <= 2 && r.m_touched > 0) {
        const float fraction = static_cast<float>(r.m_collected) / static_cast<float>(r.m_touched);
        if (r.m_ratioBaseline == 0.0f) {
            promote = true;
        } else if (r.m_ratioBaseline > 0.0f) {
            if (fraction < kGCCollectedFractionLimit && fraction / r.m_ratioBaseline < kGCRatioThreshold) promote = true;
            r.m_ratioBaseline *= kGCRatioDecay;
        }
        if ((d == 1 || d == 2) && g_GCGenerations[d - 1].m_traversalTime > 0 &&
            static_cast<float>(r.m_traversalTime) > kGCTimeGrowthLimit * static_cast<float>(g_GCGenerations[d - 1].m_traversalTime))
            promote = true;
    }
    if (!promote) return 0;
    if (d + 1 > 3) {
        g_GCGenerations[3].m_touchedBaseline = g_GCGenerations[3].m_touched;
        return 3;
    }
    return d + 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void GC_StartThread()
{
    if (g_thread != nullptr) return;
    // Made once and never deleted by the game: its owner would wait for it at exit.
    g_thread = new Thread();
    if (!g_thread->Start(ThreadMain, nullptr, "GC Thread", THREAD_PRIORITY_NORMAL)) {
        delete g_thread;
        g_thread = nullptr;
    }
}

void GC_StopThread()
{
    if (g_thread == nullptr) return;
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    g_thread->Stop();
    delete g_thread;
    g_thread = nullptr;
    g_GCSchedule.threadInUse = false;
}

bool GC_ThreadRunning() { return g_thread != nullptr && g_thread->IsRunning(); }

bool GC_ThreadBusy() { return !ThreadIdle(); }

void GC_WaitForThread()
{
    while (!ThreadIdle()) {
        if (!GC_ThreadRunning()) {
            // A batch handed to a thread that has gone is freed here.
            FreeBatch();
            g_handshake.completions.store(g_handshake.requests.load(std::memory_order_acquire), std::memory_order_release);
            break;
        }
    }
}

void GC_ProcessPendingFrees()
{
    Handshake& h = g_handshake;
    for (int32_t kind = 0; kind < kObjectKindCount; ++kind) {
        PendingPool& pool = h.pools[kind];
        KXObjectBase_SplicePool(kind, pool.head, pool.tail, pool.count);
        pool = PendingPool{};
    }
    FreeVisitor& v = h.visitor;
    for (int32_t i = v.values.count - 1; i >= 0; --i) {
        DeferredValue& d = v.values.items[i];
        const uint32_t k = d.value.kind & KIND_MASK;
        if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_Release(&d.value);
        else DebugConsole->Output("Invalid rval found in decref list\n");
        if (d.cell != nullptr) {
            RValue_InitUnset(d.cell);
            v.ChainCell(d.cell);
        }
    }
    v.values.count = 0;
    for (int32_t i = v.arrays.count - 1; i >= 0; --i) g_keptArrays.Push(v.arrays.items[i]);
    v.arrays.count = 0;
    DeleteReleasableArrays();
    CellSlab_FreeChain(v.freeCells, v.freeCellsTail, v.freeCellCount);
    v.freeCells = v.freeCellsTail = nullptr;
    v.freeCellCount = 0;
    h.objects.count = 0;
    h.handedOver = 0;
}

void GC_Collect(int generation)
{
    GCSchedule& s = g_GCSchedule;
    s.statisticsValid = false;
    if (!GC_Enabled && !s.requested) return;
    g_handshake.frameRate.store(g_FrameTimer.GetFPS(), std::memory_order_relaxed);
    g_pass.liveAtStep = g_ObjectSlotTable.m_count;
    const bool fresh = s.requested || generation >= 0;
    int32_t collected = g_GC.collectedGeneration;
    if (fresh) {
        if (g_GC.markingInProgress) {
            GC_ClearMarkStack();
            EndCollection();
        }
        collected = generation >= 0 ? generation : s.nextGeneration;
        s.requested = false;
    } else if (!g_GC.markingInProgress) {
        collected = s.nextGeneration;
    }
    if (!g_GC.markingInProgress) {
        if (collected < 0 || collected > kGCGenerations - 1) return;
        // Remembered sets of the younger generations that have thinned out are shrunk.
        for (int32_t g = 0; g < collected; ++g) {
            GCAddressMap* set = g_GCGenerations[g].m_pRememberedSet;
            if (set != nullptr && set->capacity > 16 && static_cast<int64_t>(set->count) * 16 < set->capacity) set->Compact(16);
        }
    }
    RunPass(collected, s.frameCounter, fresh);
    if (g_GC.markingInProgress) return;
    s.lastCollected = collected;
    s.nextGeneration = ChooseNext(collected);
    ++s.frameCounter;
}

void GC_CollectNow()
{
    if (Platform_IsHeadless()) return;
    const bool enabled = GC_Enabled;
    GC_Enabled = true;
    GC_Collect(kGCGenerations - 1);
    if (g_GCSchedule.threadInUse) {
        GC_WaitForThread();
        GC_ProcessPendingFrees();
    }
    GC_Enabled = enabled;
}

void GC_RequestCollection()
{
    g_GCSchedule.requested = true;
    g_GCSchedule.nextGeneration = 3;
}

void GC_Shutdown()
{
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    if (g_pGlobal != nullptr) GC_ForgetObject(g_pGlobal);
    g_pGlobal = nullptr;
    g_pGCObjectContainer = nullptr;
    // The shared prototypes of method and instance values were rooted in the container just
    // forgotten: the collections after the game end free them, so a later pass (a hand-over
    // to another game) makes its own instead of reaching freed ones.
    Method_ForgetShared();
    Instance_ForgetShared();
    GC_ForgetSharedObjects();
    g_GCSchedule.gameEnded = true;
}

void GC_Reset()
{
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    g_GCSchedule.nextGeneration = 0;
    g_GCSchedule.frameCounter = 0;
    for (int32_t g = 0; g < kGCGenerations; ++g) {
        GCGeneration& gen = g_GCGenerations[g];
        GCAddressMap* set = gen.m_pRememberedSet;
        KXObjectBase** roots = gen.m_pExtraRoots;
        const int32_t rootCapacity = gen.m_extraRootCapacity;
        if (set != nullptr) set->Clear();
        gen = GCGeneration{};
        gen.m_number = g;
        gen.m_pRememberedSet = set;
        gen.m_pExtraRoots = roots;
        gen.m_extraRootCapacity = rootCapacity;
    }
}

void GC_DropPendingWork()
{
    GC_WaitForThread();
    GC_ProcessPendingFrees();
    GC_ClearMarkStack();
    EndCollection();
    // Every object goes now, whatever still counts it.
    const bool ended = g_GCSchedule.gameEnded;
    g_GCSchedule.gameEnded = true;
    DeleteReleasableArrays();
    g_GCSchedule.gameEnded = ended;
    const bool multithreaded = g_GCSchedule.multithreaded;
    const int64_t target = g_GCSchedule.targetFrameTime;
    g_GCSchedule = GCSchedule{};
    g_GCSchedule.multithreaded = multithreaded;
    g_GCSchedule.targetFrameTime = target;
    g_handshake.lastFreePassTime.store(0, std::memory_order_relaxed);
}

GCStats GC_GetStats()
{
    const GCSchedule& s = g_GCSchedule;
    GCStats stats{};
    stats.frame = s.frameCounter;
    stats.generationCollected = s.lastCollected;
    stats.generations = kGCGenerations;
    stats.collectionTime = g_handshake.lastFreePassTime.load(std::memory_order_relaxed);
    stats.objectsFreedByThread = g_handshake.freedByThread.load(std::memory_order_relaxed);
    if (s.statisticsValid && s.lastCollected >= 0 && s.lastCollected < kGCGenerations) {
        const GCGeneration& r = g_GCGenerations[s.lastCollected];
        stats.objectsTouched = r.m_touched;
        stats.objectsCollected = r.m_collected;
        stats.traversalTime = r.m_traversalTime;
    }
    return stats;
}

