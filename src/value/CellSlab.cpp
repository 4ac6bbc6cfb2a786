#include "value/CellSlab.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "platform/MemoryManager.h"

namespace {
struct CellSlabs {
    char* lastSlab = nullptr;   // newest slab; each links the one before it
    RValue* freeList = nullptr; // cells given back, linked through their payloads
    RValue* nextCell = nullptr; // the current slab's cells not handed out yet
    RValue* slabEnd = nullptr;
    int64_t inUse = 0;
    int64_t free = 0;
    int32_t slabs = 0;
};
CellSlabs g_cells;

// Under the address sanitizer a free cell's flags and kind are poisoned, so that a cell used
// after it was given back is reported; the link in the payload stays readable.
inline void PoisonFree(RValue* cell) { ASAN_POISON_MEMORY_REGION(&cell->flags, 8); }
inline void UnpoisonUsed(RValue* cell) { ASAN_UNPOISON_MEMORY_REGION(&cell->flags, 8); }

void NewSlab()
{
    char* slab = static_cast<char*>(QV_ALLOC(kCellSlabBytes, false));
    std::memcpy(slab, &g_cells.lastSlab, sizeof(char*));
    g_cells.lastSlab = slab;
    const uintptr_t interior = (reinterpret_cast<uintptr_t>(slab) + sizeof(char*) + 15) & ~uintptr_t{15};
    g_cells.nextCell = reinterpret_cast<RValue*>(interior);
    g_cells.slabEnd = g_cells.nextCell + kCellsPerSlab;
    g_cells.free += kCellsPerSlab;
    ++g_cells.slabs;
    ASAN_POISON_MEMORY_REGION(g_cells.nextCell, sizeof(RValue) * kCellsPerSlab);
}
}  // namespace

RValue* CellSlab_AllocCell()
{
    RValue* cell = g_cells.freeList;
    if (cell != nullptr) {
        g_cells.freeList = static_cast<RValue*>(cell->ptr);
        UnpoisonUsed(cell);
    } else {
        if (g_cells.nextCell == g_cells.slabEnd) NewSlab();
        cell = g_cells.nextCell++;
        ASAN_UNPOISON_MEMORY_REGION(cell, sizeof(RValue));
    }
    ++g_cells.inUse;
    --g_cells.free;
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    return cell;
}

void CellSlab_FreeCell(RValue* cell)
{
    cell->ptr = g_cells.freeList;
    cell->kind = VALUE_UNDEFINED;
    g_cells.freeList = cell;
    --g_cells.inUse;
    ++g_cells.free;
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

int64_t CellSlab_CellsInUse() { return g_cells.inUse; }
int64_t CellSlab_CellsFree() { return g_cells.free; }
int32_t CellSlab_SlabCount() { return g_cells.slabs; }

bool CellSlab_Reset()
{
    if (g_cells.inUse != 0) return false;
    for (char* slab = g_cells.lastSlab; slab != nullptr;) {
        char* previous;
        std::memcpy(&previous, slab, sizeof(char*));
        ASAN_UNPOISON_MEMORY_REGION(slab, kCellSlabBytes);
        QV_FREE(slab);
        slab = previous;
    }
    g_cells = CellSlabs{};
    return true;
}
