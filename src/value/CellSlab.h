// Variable cells: 16-byte values that objects keep their variables in. They come from the
// global cell free list (cells given back by freed objects) or from 1 MB slabs, so that a
// property write never calls the general allocator. A slab holds 65535 cells and is handed out
// from its highest cell down; cells given back never return to their slab. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "value/RValue.h"

// A slab: its first word links the previous slab; from its address plus 24 rounded down to 16
// bytes it holds the cells.
constexpr size_t kCellSlabBytes = 1048600;
constexpr int32_t kCellsPerSlab = 65535;

// Counts the events after which a cell once found for an object's variable may no longer be its
// cell: a cell given back, a property map emptied, replaced or destroyed, an object freed (another
// may be made at its address). A variable added moves no cell and is not counted; map cells never
// move. A cache of a cell is good while its object (one without a slot array) and this count
// are both the same. It starts at 1, so that a zero-filled cache never matches. Objects are
// also freed on the collector's freeing thread, hence atomic.
extern std::atomic<uint64_t> g_VariableCellEpoch;
inline void VariableCells_Changed() { g_VariableCellEpoch.fetch_add(1, std::memory_order_relaxed); }

// A cell with a zero payload and flags; the caller gives it its kind.
RValue* CellSlab_AllocCell();
// Gives an emptied cell back to the global cell free list.
void CellSlab_FreeCell(RValue* cell);
// Gives back a chain of emptied cells linked through their payloads (a release visitor's).
void CellSlab_FreeChain(RValue* head);
// The same for a chain whose last cell and length are known: handed over whole, without
// walking it (a sanitized build still walks it to poison each cell).
void CellSlab_FreeChain(RValue* head, RValue* tail, int64_t count);

// The bytes of the slabs' cells never handed out (cells on the free list not counted).
int64_t CellSlab_FreeBytes();
// Cells handed out and not given back.
int64_t CellSlab_CellsInUse();
// Cells of the slabs never handed out, and cells the slabs ever handed out.
int64_t CellSlab_CellsFree();
int64_t CellSlab_CellsHandedOut();
int32_t CellSlab_SlabCount();
// Frees every slab; only when no cell is in use (shut-down and tests). False otherwise.
bool CellSlab_Reset();
