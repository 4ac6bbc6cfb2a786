// Variable cells: 16-byte values that objects keep their variables in. They come from the
// global cell free list (cells given back by freed objects) or from 1 MB slabs, so that a
// property write never calls the general allocator. Main thread only.
#pragma once

#include <cstdint>

#include "value/RValue.h"

// A slab: its first word links the previous slab; its 16-byte-aligned interior holds the cells.
constexpr size_t kCellSlabBytes = 1048600;
constexpr int32_t kCellsPerSlab = 65535;

// A cell with a zero payload and flags; the caller gives it its kind.
RValue* CellSlab_AllocCell();
// Gives an emptied cell back to the global cell free list.
void CellSlab_FreeCell(RValue* cell);
// Gives back a chain of emptied cells linked through their payloads (a release visitor's).
void CellSlab_FreeChain(RValue* head);

int64_t CellSlab_CellsInUse();
int64_t CellSlab_CellsFree();
int32_t CellSlab_SlabCount();
// Frees every slab; only when no cell is in use (shut-down and tests). False otherwise.
bool CellSlab_Reset();
