// The garbage collector's bookkeeping that every holder of object references uses: the five
// generations, the epoch, the owner stack naming the object being written into, and the
// excluded range of slot indices that a collection in progress is sweeping.
#pragma once

#include <cstdint>

#include "platform/HashMap.h"
#include "value/ObjectBase.h"

constexpr int32_t kGCGenerations = 5;

// Remembered sets and root containers are keyed by object address.
struct GCAddressTraits {
    static uint32_t Hash(KXObjectBase* key)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(key);
        return static_cast<uint32_t>(((a >> 6) * 7 + 1) & 0x7fffffffu);
    }
    static bool Equal(KXObjectBase* a, KXObjectBase* b) { return a == b; }
};
using GCAddressMap = CHashMap<KXObjectBase*, KXObjectBase*, GCAddressTraits>;

struct GCGeneration {
    GCAddressMap* m_pRememberedSet = nullptr;  // objects of older generations that refer into this one
    KXObjectBase** m_pExtraRoots = nullptr;
    int32_t m_extraRootCount = 0;
    int32_t m_extraRootCapacity = 0;
    int32_t m_number = 0;
    int32_t m_lowestSlot = 0x7fffffff;
    int32_t m_highestSlot = -1;
    int32_t m_lastFrame = -1;
    int32_t m_touchedBaseline = 0;
    int32_t m_collectedBaseline = 0;
    int32_t m_touched = 0;
    int32_t m_collected = 0;
    float m_ratioBaseline = 4096.0f;
    int32_t m_previousAge = 0;
    int32_t m_age = 0;
    int32_t m_referenceGeneration = 0;
    int64_t m_traversalTime = 0;

    void ExtendSlotRange(int32_t slot)
    {
        if (slot < m_lowestSlot) m_lowestSlot = slot;
        if (slot > m_highestSlot) m_highestSlot = slot;
    }
    void AddReference(KXObjectBase* object);
    void RemoveReference(KXObjectBase* object);
    bool Remembers(KXObjectBase* object) const;
};

// Global state of the collector.
struct GCState {
    uint32_t epoch = 1;              // an object whose mark stamp equals it is marked
    int32_t allocationGeneration = 4;  // 4 while the game data loads, then 0
    int32_t generationLimit = 5;     // highest generation being collected (5: none)
    bool forceNext = false;          // the next object marked ignores the generation limit
    bool markingInProgress = false;
    int32_t collectedGeneration = 0;
    int32_t excludedStart = 0;       // ObjectSlotTable indices of the collection in progress
    int32_t excludedEnd = 0;
    int32_t touchedCount = 0;
};
extern GCState g_GC;
extern GCGeneration g_GCGenerations[kGCGenerations];

inline int32_t GC_GetCurrentGeneration() { return g_GC.allocationGeneration; }
inline bool GC_InExcludedRange(int32_t slot) { return slot >= g_GC.excludedStart && slot < g_GC.excludedEnd; }

// The owner stack: every copy of a value into an object's storage runs between a push of that
// object and a pop, so that the copy can name the holder to the write barrier.
struct GCOwnerStack {
    KXObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern GCOwnerStack g_GCOwnerStack;
void GC_GrowOwnerStack();

inline void GC_PushOwner(KXObjectBase* owner)
{
    if (g_GCOwnerStack.count == g_GCOwnerStack.capacity) GC_GrowOwnerStack();
    g_GCOwnerStack.items[g_GCOwnerStack.count++] = owner;
}
// Removes n entries, never going below empty.
inline void GC_PopOwner(int32_t n)
{
    g_GCOwnerStack.count = n >= g_GCOwnerStack.count ? 0 : g_GCOwnerStack.count - (n > 0 ? n : 0);
}
inline KXObjectBase* GC_GetOwner() { return g_GCOwnerStack.count > 0 ? g_GCOwnerStack.items[g_GCOwnerStack.count - 1] : nullptr; }

// Pushes an owner for the scope (also when it is left by an exception).
class GCOwnerScope {
public:
    explicit GCOwnerScope(KXObjectBase* owner) { GC_PushOwner(owner); }
    ~GCOwnerScope() { GC_PopOwner(1); }
    GCOwnerScope(const GCOwnerScope&) = delete;
    GCOwnerScope& operator=(const GCOwnerScope&) = delete;
};

// Called whenever holder comes to hold a reference to the object (object or array). Only a
// store of a younger object into an older one, or a store while marking, does more than the
// two generation tests.
void GC_WriteBarrierSlow(KXObjectBase* holder, KXObjectBase* object);
inline void GC_WriteBarrier(KXObjectBase* holder, KXObjectBase* object)
{
    if (holder == nullptr || object == nullptr) return;
    if (object->m_GCgen < holder->m_GCgen || g_GC.markingInProgress) GC_WriteBarrierSlow(holder, object);
}

// Removes the object from the remembered sets of generations 0 up to its own.
void GC_ForgetObject(KXObjectBase* object);

// The mark stack: objects (or values) queued for marking, with the index of the next entry to
// process.
struct GCMarkEntry {
    void* pointer;   // the object, or with isValue the value
    uint8_t isValue;
    uint8_t force;   // marked whatever the generation limit
};
struct GCMarkStack {
    GCMarkEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t next = 0;
};
extern GCMarkStack g_GCMarkStack;
// Capacity doubles (from 1).
void GC_GrowMarkStack();

// Queues the object unless it is queued, marked in this epoch, or (without force) of a
// generation above the limit.
void GC_MarkObject(KXObjectBase* object, bool force);
// Queues the array or object that the value holds (not forced; null ignored).
void GC_MarkRValue(const RValue* value);
// Marks the object of an object or accessor value without its members.
void GC_MarkRValueShallow(const RValue* value, uint32_t* bitmap, int32_t bitmapBits);
// Queues a value itself: its array or object is marked when the entry is processed.
void GC_MarkValueLater(const RValue* value, bool force);
// Runs slot 3 of every queued object (and marks every queued value) until the stack is empty;
// answers the number of objects marked. The collection pass decides when to call it.
int32_t GC_ProcessMarkStack(uint32_t* bitmap, int32_t bitmapBits);
// The collection pass's marking under a time budget: after every checkEvery-th entry, once at
// least minimumEntries are done, the clock is read, and past the deadline (microseconds) the
// marking stops with the rest of the stack kept for the next step. True when the stack is
// empty.
bool GC_ProcessMarkStackWithin(uint32_t* bitmap, int32_t bitmapBits, int32_t checkEvery, int32_t minimumEntries,
                               int64_t deadline);
// Empties the mark stack, clearing the queued flag of every object still on it.
void GC_ClearMarkStack();
// An object that leaves memory while queued (deleted outside the collector) leaves the stack.
void GC_ForgetQueued(KXObjectBase* object);

// A growable array of object pointers.
struct GCObjectList {
    KXObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    GCObjectList() = default;
    ~GCObjectList();
    GCObjectList(const GCObjectList&) = delete;
    GCObjectList& operator=(const GCObjectList&) = delete;
    void Push(KXObjectBase* object);
};
// Appends the object of an object or accessor value (what a data-structure proxy holds).
void GC_CollectObjectRef(const RValue* value, GCObjectList* list);

// Marks in a bitmap of slot indices (bit i of word i / 32).
inline void GC_SetBitmapBit(uint32_t* bitmap, int32_t bitmapBits, int32_t slot)
{
    if (bitmap != nullptr && slot >= 0 && slot < bitmapBits) bitmap[slot >> 5] |= 1u << (slot & 31);
}

// Numbers the generation records and enters the global object in generation 4's remembered
// set (when the game data is loaded).
void GC_InitGenerations();

// Puts the collector's records back to their start values: epoch, generations, remembered
// sets, owner and mark stacks (tests and shut-down).
void GC_ResetState();
// Frees every object of the ObjectSlotTable and every pooled object, then the collector's
// records (shut-down and tests).
void GC_FreeAllObjects();
