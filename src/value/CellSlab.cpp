#include "value/CellSlab.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/Sanitizers.h"

namespace {
struct CellSlabs {
    char* lastSlab = nullptr;    // newest slab; each links the one before it
    RValue* freeChain = nullptr; // the slabs' cells never handed out, highest first
    int64_t slabUsed = 0;        // cells the slabs ever handed out
    int64_t slabFree = 0;        // cells of the slabs never handed out
    int64_t live = 0;            // cells handed out and not given back
    int32_t slabs = 0;
};
CellSlabs g_cells;
// Cells given back by objects that released their variables, last in first out, each linked
// through its payload. They never go back to the slabs.
RValue* CellFreeList = nullptr;

constexpr uint8_t kSlabFill = 0x78;

// Under the address sanitizer a cell that is not handed out has its flags and kind poisoned,
// so that a cell used after it was given back is reported; the link in the payload stays
// readable.
inline void PoisonFree(RValue* cell) { ASAN_POISON_MEMORY_REGION(&cell->flags, 8); }
inline void UnpoisonUsed(RValue* cell) { ASAN_UNPOISON_MEMORY_REGION(&cell->flags, 8); }

RValue* Unlink(RValue*& head)
{
    RValue* cell = head;
    head = static_cast<RValue*>(cell->ptr);
    UnpoisonUsed(cell);
    return cell;
}

// One slab more: its cells chained in ascending address order onto the free chain, so that the
// chain starts at the slab's highest cell and the slab is handed out from the top down.
void Refill()
{
    char* slab = static_cast<char*>(QV_ALLOC(kCellSlabBytes, false));
    std::memset(slab + 2 * sizeof(void*), kSlabFill, kCellSlabBytes - 2 * sizeof(void*));
    std::memcpy(slab, &g_cells.lastSlab, sizeof(char*));
    std::memset(slab + sizeof(char*), 0, sizeof(void*));
    g_cells.lastSlab = slab;
    auto* cell = reinterpret_cast<RValue*>((reinterpret_cast<uintptr_t>(slab) + 24) & ~uintptr_t{15});
    for (int32_t i = 0; i < kCellsPerSlab; ++i, ++cell) {
        cell->ptr = g_cells.freeChain;
        g_cells.freeChain = cell;
        PoisonFree(cell);
    }
    g_cells.slabFree += kCellsPerSlab;
    ++g_cells.slabs;
}
}  // namespace

std::atomic<uint64_t> g_VariableCellEpoch{1};

RValue* CellSlab_AllocCell()
{
    RValue* cell = nullptr;
    if (CellFreeList != nullptr) {
        cell = Unlink(CellFreeList);
    } else {
        if (g_cells.freeChain == nullptr) Refill();
        cell = Unlink(g_cells.freeChain);
        --g_cells.slabFree;
        ++g_cells.slabUsed;
    }
    ++g_cells.live;
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    return cell;
}

void CellSlab_FreeCell(RValue* cell)
{
    VariableCells_Changed();
    cell->ptr = CellFreeList;
    cell->kind = VALUE_UNDEFINED;
    CellFreeList = cell;
    --g_cells.live;
    PoisonFree(cell);
}

void CellSlab_FreeChain(RValue* head)
{
    while (head != nullptr) {
        RValue* next = static_cast<RValue*>(head->ptr);
        CellSlab_FreeCell(head);
        head = next;
    }
}

void CellSlab_FreeChain(RValue* head, RValue* tail, int64_t count)
{
    if (head == nullptr) return;
    VariableCells_Changed();
#if defined(QV_ADDRESS_SANITIZER)
    (void)tail;
    (void)count;
    CellSlab_FreeChain(head);
#else
    tail->ptr = CellFreeList;
    CellFreeList = head;
    g_cells.live -= count;
#endif
}

int64_t CellSlab_FreeBytes() { return g_cells.slabFree * 16; }

int64_t CellSlab_CellsInUse() { return g_cells.live; }
int64_t CellSlab_CellsFree() { return g_cells.slabFree; }
int64_t CellSlab_CellsHandedOut() { return g_cells.slabUsed; }
int32_t CellSlab_SlabCount() { return g_cells.slabs; }

bool CellSlab_Reset()
{
    if (g_cells.live != 0) return false;
    for (char* slab = g_cells.lastSlab; slab != nullptr;) {
        char* previous;
        std::memcpy(&previous, slab, sizeof(char*));
        ASAN_UNPOISON_MEMORY_REGION(slab, kCellSlabBytes);
        QV_FREE(slab);
        slab = previous;
    }
    g_cells = CellSlabs{};
    CellFreeList = nullptr;
    return true;
}
