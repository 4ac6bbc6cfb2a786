/*
 * Implements two-dimensional grids of script values and the ds_grid built-ins over them. The cells
 * lie row after row in one block, so cell (x, y) is at x + y * width. A built-in resolves its id,
 * then calls a CDS_Grid method; methods working on an area first clip a rectangle or disk to a
 * DsGridArea and let ForArea visit its cells. Writes pass through DsGrid_ApplyToCell or
 * DS_StoreValue, and the collector proxy has to exist before the first reference value is stored.
 * Sorting and shuffling move raw cell bytes instead, which leaves reference counts alone.
 */
#include "data/DsGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/DsCompare.h"
#include "data/DsSort.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Random.h"
#include "value/Arguments.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

const char* TextOf(const RValue* v)
{
    const char* text = RValue_GetStringPtr(v);
    // A null text becomes an empty one, so callers can measure and copy it without a test.
    return text != nullptr ? text : "";
}

bool IsString(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_STRING; }

}  // namespace

bool DsGrid_SizeAllowed(int32_t w, int32_t h)
{
    // Multiplied in 64 bits, as 70000 by 70000 is 4900000000 and does not fit int32_t. The signs
    // are tested separately because -2 by -3 would give an acceptable 6. A size of zero is
    // allowed.
    const int64_t cells = static_cast<int64_t>(w) * h;
    if (w >= 0 && h >= 0 && cells <= kDsGridMaxCells) return true;
    // What the allocation of that many cells would have asked for.
    VM_Error("Memory allocation failed: Attempting to allocate %llu bytes\n",
             static_cast<unsigned long long>(cells) * sizeof(RValue));
    return false;
}

void DsGrid_ApplyToCell(DS_GCProxy* proxy, int32_t op, RValue* cell, const RValue* value)
{
    // Both kinds are read before anything is released. The proxy must already exist when the value
    // is a reference value, since this function never makes one.
    const bool cellString = IsString(cell);
    const bool valueString = IsString(value);
    switch (op) {
    case DS_GRID_ADD: {
        // Adding joins two texts ("ab" and "cd" give "abcd"), sums two numbers into a real, and
        // otherwise replaces the cell: "ab" plus 3 leaves 3.
        if (cellString && valueString) {
            const char* a = TextOf(cell);
            const char* b = TextOf(value);
            const size_t la = std::strlen(a);
            const size_t lb = std::strlen(b);
            // A join beyond the limit loses its tail: the cell's text is copied first and the
            // added text gets what room remains.
            const size_t total = std::min<size_t>(la + lb, kDsGridJoinLimit);
            RefString* joined = RefString_Alloc(static_cast<int64_t>(total));
            if (joined == nullptr) return;
            const size_t fromA = std::min(la, total);
            std::memcpy(joined->m_thing, a, fromA);
            std::memcpy(joined->m_thing + fromA, b, total - fromA);
            // The cell's text is the source of the first copy, so it is released only after both
            // copies are done. This also covers a cell added to itself.
            RValue_Release(cell);
            cell->pRefString = joined;
            cell->flags = 0;
            cell->kind = VALUE_STRING;
            return;
        }
        const bool structs = (cell->kind & KIND_MASK) == VALUE_OBJECT || (value->kind & KIND_MASK) == VALUE_OBJECT;
        if (!cellString && !valueString && !structs) {
            // Computed before the release, because the value may be the cell itself.
            const double sum = RValue_ToReal(cell) + RValue_ToReal(value);
            RValue_Release(cell);
            RValue_InitReal(cell, sum);
            return;
        }
        // Reached for a text with a non-text, or when either side is a struct: the new value takes
        // the cell.
        DS_StoreValue(proxy, cell, value);
        return;
    }
    case DS_GRID_MULTIPLY: {
        // Texts cannot be multiplied, so the cell keeps what it had.
        if (cellString || valueString) return;
        const double product = RValue_ToReal(cell) * RValue_ToReal(value);
        RValue_Release(cell);
        RValue_InitReal(cell, product);
        return;
    }
    case DS_GRID_SET:
    // An operation number that is not known acts as a set.
    default: DS_StoreValue(proxy, cell, value); return;
    }
}

bool DsGridArea::Contains(int32_t x, int32_t y) const
{
    // A rectangle is fully described by its bounds, so only disks need the distance test.
    if (!disk) return true;
    const double ddx = x - cx;
    const double ddy = y - cy;
    // Squares are compared, which saves the root, and the rim belongs to the disk. Around (2, 2)
    // with radius 1, cell (3, 2) gives 1 >= 1 and is in, while (3, 3) gives 1 >= 2 and is out.
    return r * r >= ddy * ddy + ddx * ddx;
}

// ---------------------------------------------------------------------------------------------
// The grid

CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid()
{
    // The values are released first, then the proxy that stood for them is retired.
    SetSize(0, 0);
    DS_GCProxy::Retire(m_proxy);
}

bool CDS_Grid::SetSize(int32_t w, int32_t h)
{
    // Discards the old content whatever the new size is. The grid is 0 by 0 before the new block
    // is requested, so a failure leaves a valid empty grid.
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < cells; ++i) RValue_Release(&m_cells[i]);
    QV_FREE(m_cells);
    m_cells = nullptr;
    m_width = m_height = 0;
    if (w <= 0 || h <= 0) {
        // One side may stay positive without any cells: 5 by 0 keeps width 5 and a null block.
        // Code that walks cells must therefore go by the product of both sides.
        m_width = w > 0 ? w : 0;
        m_height = h > 0 ? h : 0;
        return true;
    }
    const int64_t wanted = static_cast<int64_t>(w) * h;
    // Refused without raising an error; DsGrid_SizeAllowed is the check that reports.
    if (wanted > kDsGridMaxCells) return false;
    m_cells = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(wanted), true));
    if (m_cells == nullptr) return false;
    m_width = w;
    m_height = h;
    return true;
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value)
{
    // Coordinates are not checked here, so the caller must have tested them with Inside.
    DS_Store(m_proxy, DS_KIND_GRID, this, Cell(x, y), value);
}

void CDS_Grid::ApplyCellChecked(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value)
{
    // The id serves the message only; an outside cell is reported and nothing is written.
    if (!Inside(x, y)) {
        OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, m_width, m_height);
        return;
    }
    // Made for any operation, as an add may also end in storing the value itself.
    DS_NeedProxy(m_proxy, DS_KIND_GRID, this, value);
    DsGrid_ApplyToCell(m_proxy, op, Cell(x, y), value);
}

DsGridArea CDS_Grid::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    // Corners may come in any order. On a 10 by 10 grid, (7, -2) and (3, 4) give columns 3 to 7
    // and rows 0 to 4. A rectangle fully outside ends with its first bound above its last, for
    // example 12 and 9, which ForArea takes as empty.
    DsGridArea area;
    area.x0 = std::max(0, std::min(x1, x2));
    area.x1 = std::min(m_width - 1, std::max(x1, x2));
    area.y0 = std::max(0, std::min(y1, y2));
    area.y1 = std::min(m_height - 1, std::max(y1, y2));
    return area;
}

DsGridArea CDS_Grid::Disk(double cx, double cy, double r) const
{
    DsGridArea area;
    area.disk = true;
    area.cx = cx;
    area.cy = cy;
    area.r = r;
    // The box is rounded outwards and Contains then decides cell by cell. For centre 2.5 and
    // radius 1.2 the columns run from 1 to 4, yet column 1 is 1.5 away and drops out. A negative
    // radius turns the box inside out, so it holds no cell. Clamping keeps huge values from
    // overflowing the conversion to int32_t.
    area.x0 = std::max(0, Numeric_ClampToInt32(std::floor(cx - r)));
    area.x1 = std::min(m_width - 1, Numeric_ClampToInt32(std::ceil(cx + r)));
    area.y0 = std::max(0, Numeric_ClampToInt32(std::floor(cy - r)));
    area.y1 = std::min(m_height - 1, Numeric_ClampToInt32(std::ceil(cy + r)));
    return area;
}

namespace {

// Calls visit (x, y, cell) for every cell of the area in its order; visit answers false to stop.
template <typename Visit>
void ForArea(const CDS_Grid& grid, const DsGridArea& area, Visit&& visit)
{
    // A grid may be very wide with no rows: an area without rows (or columns) has no cell.
    if (area.x0 > area.x1 || area.y0 > area.y1) return;
    // Columns are the outer loop and each is walked from the top down. Callers depend on this
    // order: it decides which of several matches a search reports and which of several equal cells
    // wins a minimum or maximum.
    for (int32_t x = area.x0; x <= area.x1; ++x) {
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            if (area.Contains(x, y) && !visit(x, y, grid.Cell(x, y))) return;
        }
    }
}

}  // namespace

void CDS_Grid::ApplyArea(int32_t op, const DsGridArea& area, const RValue* value)
{
    // Every cell receives the same value, so one test before the walk is enough.
    DS_NeedProxy(m_proxy, DS_KIND_GRID, this, value);
    ForArea(*this, area, [&](int32_t, int32_t, RValue* cell) {
        DsGrid_ApplyToCell(m_proxy, op, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                               int32_t dy)
{
    // The bounds are kept in 64 bits so that the shifts below cannot overflow, even for extreme
    // target positions.
    int64_t sx0 = std::max<int64_t>(0, std::min(x1, x2));
    int64_t sx1 = std::min<int64_t>(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max<int64_t>(0, std::min(y1, y2));
    int64_t sy1 = std::min<int64_t>(source->m_height - 1, std::max(y1, y2));
    int64_t tx = dx;
    int64_t ty = dy;
    // A target corner left of or above the grid shifts the source instead.
    if (tx < 0) {
        // With source columns 3 to 6 and a target of -2, the source starts at 5 and the target at
        // 0: columns 5 and 6 land in 0 and 1, just where an unclipped copy would have put them.
        sx0 -= tx;
        tx = 0;
    }
    if (ty < 0) {
        sy0 -= ty;
        ty = 0;
    }
    // Cuts what would pass the right edge. Columns 0 to 4 going to 8 in a grid 10 wide keep only 0
    // and 1, which fill 8 and 9.
    if (sx1 - sx0 + tx > m_width - 1) sx1 = sx0 + m_width - tx - 1;
    if (sy1 - sy0 + ty > m_height - 1) sy1 = sy0 + m_height - ty - 1;
    // The source's values are not inspected: a source with a proxy may hold reference values, so
    // the target gets one up front.
    if (source->m_proxy != nullptr && m_proxy == nullptr) m_proxy = new DS_GCProxy(DS_KIND_GRID, this);
    // Shifting or cutting may have left no column or no row.
    if (sx1 < sx0 || sy1 < sy0) return;
    // Walking away from the target keeps an overlapping copy within one grid reading every
    // source cell before it is written.
    const bool xDown = sx0 < tx;
    // Each axis picks its own direction. When columns 0 to 2 move to 1, the walk is 2, 1, 0, so
    // column 2 is read before column 1 is written over it.
    const bool yDown = sy0 < ty;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t x = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t y = yDown ? sy1 - j : sy0 + j;
            const int64_t targetX = x + tx - sx0;
            const int64_t targetY = y + ty - sy0;
            // Both positions are tested before they are narrowed to int32_t, because Cell is
            // handed them directly.
            if (targetX < 0 || targetX >= m_width || targetY < 0 || targetY >= m_height) continue;
            if (x < 0 || x >= source->m_width || y < 0 || y >= source->m_height) continue;
            DsGrid_ApplyToCell(m_proxy, op, Cell(static_cast<int32_t>(targetX), static_cast<int32_t>(targetY)),
                               source->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y)));
        }
    }
}

void CDS_Grid::Fill(const RValue* value)
{
    // One proxy stands for the whole grid, so it is made once, ahead of the first store.
    DS_NeedProxy(m_proxy, DS_KIND_GRID, this, value);
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < cells; ++i) DS_StoreValue(m_proxy, &m_cells[i], value);
}

bool CDS_Grid::Assign(const CDS_Grid* source)
{
    // SetSize below would wipe the source if both were the same grid.
    if (source == this) return true;
    // The old content is already gone when this fails; the grid is then empty.
    if (!SetSize(source->m_width, source->m_height)) return false;
    if (source->m_proxy != nullptr && m_proxy == nullptr) m_proxy = new DS_GCProxy(DS_KIND_GRID, this);
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    // Both grids now have the same width, so one running index names the same cell in each.
    for (int64_t i = 0; i < cells; ++i) DS_StoreValue(m_proxy, &m_cells[i], &source->m_cells[i]);
    return true;
}

bool CDS_Grid::Resize(int32_t w, int32_t h)
{
    // The cell limit is not checked here; the caller has to pass the size through
    // DsGrid_SizeAllowed first. A side of zero or less needs no block.
    const int64_t wanted = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 0;
    RValue* cells = wanted > 0 ? static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(wanted), true)) : nullptr;
    // Nothing has been touched yet, so a failed resize keeps the grid as it was.
    if (wanted > 0 && cells == nullptr) return false;
    {
        // The copies belong to the same proxy as the originals, and the collector has to be told
        // so while they are made.
        GCOwnerScope owner(m_proxy);
        const int32_t rows = std::min(h, m_height);
        // Keeps the top left part that both sizes share. The index is rebuilt with the new width:
        // going from 3 by 2 to 2 by 3, cell (1, 1) moves from index 4 to index 3.
        for (int32_t x = 0; rows > 0 && x < std::min(w, m_width); ++x) {
            for (int32_t y = 0; y < rows; ++y)
                RValue_Copy(&cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * w], Cell(x, y));
        }
    }
    const int64_t old = static_cast<int64_t>(m_width) * m_height;
    // Released only after copying, so a value shared by both blocks keeps a reference throughout.
    for (int64_t i = 0; i < old; ++i) RValue_Release(&m_cells[i]);
    QV_FREE(m_cells);
    m_cells = cells;
    m_width = w > 0 ? w : 0;
    m_height = h > 0 ? h : 0;
    return true;
}

void CDS_Grid::ExtremeOf(const DsGridArea& area, int32_t sign, const char* warning, RValue* result) const
{
    const RValue* candidate = nullptr;
    bool mixed = false;
    ForArea(*this, area, [&](int32_t, int32_t, const RValue* cell) {
        // The first cell becomes the candidate without a comparison.
        if (candidate == nullptr) {
            candidate = cell;
            return true;
        }
        // Testing against the candidate is enough to notice a mix: until the first cell of the
        // other sort turns up, all candidates were of one sort.
        if (ErrorChecksEnabled && IsString(candidate) != IsString(cell)) mixed = true;
        const int32_t c = RValue_Compare(candidate, cell, DsPrecision);
        // Only a strictly better cell replaces the candidate, so the earliest of equal cells wins.
        // A text that is no number compares as 1 against a number on either side, so a maximum
        // over such a mix keeps whichever came first, while a minimum takes the later one.
        if (sign > 0 ? c < 0 : c > 0) candidate = cell;
        return true;
    });
    // An empty area leaves the result as the caller set it.
    if (candidate == nullptr) return;
    // Printed once for the whole area, however many cells differ.
    if (mixed) OutputConsole->Output("%s", warning);
    // The candidate is still a pointer into the grid; the script gets a copy.
    DS_CopyOut(result, candidate);
}

namespace {

const char* const kMaxWarning = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const char* const kMinWarning = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
const char* const kDiskMinWarning = "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

}  // namespace

void CDS_Grid::GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* result) const
{
    ExtremeOf(Rectangle(x1, y1, x2, y2), 1, kMaxWarning, result);
}
void CDS_Grid::GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* result) const
{
    ExtremeOf(Rectangle(x1, y1, x2, y2), -1, kMinWarning, result);
}
// The disk maximum shares the warning text of the rectangle; only the disk minimum has its own.
void CDS_Grid::GetDiskMax(double cx, double cy, double r, RValue* result) const { ExtremeOf(Disk(cx, cy, r), 1, kMaxWarning, result); }
void CDS_Grid::GetDiskMin(double cx, double cy, double r, RValue* result) const
{
    ExtremeOf(Disk(cx, cy, r), -1, kDiskMinWarning, result);
}

double CDS_Grid::SumOf(const DsGridArea& area) const
{
    double sum = 0;
    ForArea(*this, area, [&](int32_t, int32_t, const RValue* cell) {
        // A rectangle converts each cell as if it were a script argument, while a disk adds only
        // cells whose kind is exactly real. A real 1 beside an int32 2 sums to 3 in a rectangle
        // and to 1 in a disk.
        if (!area.disk)
            sum += Arg_GetReal(cell, 1, 0);
        else if (cell->kind == VALUE_REAL)
            sum += cell->val;
        return true;
    });
    return sum;
}

double CDS_Grid::MeanOf(const DsGridArea& area) const
{
    double sum = 0;
    int64_t count = 0;
    ForArea(*this, area, [&](int32_t, int32_t, const RValue* cell) {
        // Cells of other kinds count neither in the sum nor in the divisor: 2, 4 and a text
        // average to 3. Without a single real cell the mean is 0, which avoids dividing by zero.
        if (cell->kind == VALUE_REAL) {
            sum += cell->val;
            ++count;
        }
        return true;
    });
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

bool CDS_Grid::FindValue(const DsGridArea& area, const RValue* value, int32_t* x, int32_t* y) const
{
    bool found = false;
    ForArea(*this, area, [&](int32_t cx, int32_t cy, const RValue* cell) {
        // Equality is within DsPrecision. The first match in column order ends the walk, so a
        // match at (1, 5) is reported before one at (2, 0).
        if (RValue_Compare(cell, value, DsPrecision) != 0) return true;
        *x = cx;
        *y = cy;
        found = true;
        return false;
    });
    return found;
}

int32_t CDS_Grid::SearchOf(const DsGridArea& area, const RValue* value, int32_t what) const
{
    int32_t x = -1;
    int32_t y = -1;
    const bool found = FindValue(area, value, &x, &y);
    // The selector 0 asks whether there is a match, 1 asks for its column and any other number for
    // its row. A miss gives 0 for the first and -1 for the others.
    if (what == 0) return found ? 1 : 0;
    if (!found) return -1;
    return what == 1 ? x : y;
}

void CDS_Grid::SortByColumn(int32_t column, int32_t sign)
{
    // Fewer than two rows are already in order, and a column outside the grid is ignored without a
    // message.
    if (column < 0 || column >= m_width || m_height < 2) return;
    // The rows sort by a raw copy of their cell in the column.
    struct RowKey {
        RValue key;
        int32_t row;
    };
    // Both scratch blocks are obtained before a cell moves, so running out of memory leaves the
    // grid unsorted but whole.
    DsScratch<RowKey> rows(m_height);
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    DsScratch<RValue> aside(cells);
    if (rows.Get() == nullptr || aside.Get() == nullptr) return;
    for (int32_t row = 0; row < m_height; ++row) {
        // The key borrows the cell's content without taking a reference, so it must not be
        // released.
        std::memcpy(static_cast<void*>(&rows[row].key), Cell(column, row), sizeof(RValue));
        rows[row].row = row;
    }
    // A sign of -1 turns every comparison round and so sorts downwards. If the sort fails, the
    // cells have not been moved.
    if (!DsSort_Merge(rows.Get(), m_height, [&](const RowKey& a, const RowKey& b) { return RValue_Compare(&a.key, &b.key, DsPrecision) * sign; }))
        return;
    // Rows are fetched from this snapshot because a row needed later may already be overwritten in
    // the grid.
    std::memcpy(static_cast<void*>(aside.Get()), m_cells, sizeof(RValue) * static_cast<size_t>(cells));
    for (int32_t row = 0; row < m_height; ++row) {
        // The old number of the row that now belongs here. With width 3 and from at 2, entries 6
        // to 8 of the snapshot are copied. Each old row is used exactly once, so no reference is
        // lost or doubled.
        const int32_t from = rows[row].row;
        if (from == row) continue;
        std::memcpy(static_cast<void*>(Cell(0, row)), &aside[static_cast<int64_t>(from) * m_width], sizeof(RValue) * static_cast<size_t>(m_width));
    }
}

void CDS_Grid::Shuffle()
{
    // Eight swaps per cell, so 96 for a 4 by 3 grid. A grid with a side of zero makes no swap and
    // never asks for a random number below 0.
    const int64_t swaps = 8 * static_cast<int64_t>(m_width) * m_height;
    for (int64_t k = 0; k < swaps; ++k) {
        const int32_t x1 = static_cast<int32_t>(Random_Below(m_width));
        const int32_t x2 = static_cast<int32_t>(Random_Below(m_width));
        const int32_t y1 = static_cast<int32_t>(Random_Below(m_height));
        const int32_t y2 = static_cast<int32_t>(Random_Below(m_height));
        // Skipped after all four numbers are drawn, so each round uses up the same amount of the
        // random sequence; copying a cell onto itself with memcpy would also be undefined.
        if (x1 == x2 && y1 == y2) continue;
        RValue held;
        // The bytes only change places, so the held value takes no reference and needs no release.
        std::memcpy(static_cast<void*>(&held), Cell(x1, y1), sizeof(RValue));
        std::memcpy(static_cast<void*>(Cell(x1, y1)), Cell(x2, y2), sizeof(RValue));
        std::memcpy(static_cast<void*>(Cell(x2, y2)), &held, sizeof(RValue));
    }
}

void CDS_Grid::MarkValues() const
{
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    // Reached through the grid's proxy during a marking, so values held only by this grid stay
    // alive.
    for (int64_t i = 0; i < cells; ++i) GC_MarkRValue(&m_cells[i]);
}

int32_t DsGrid_Create(int32_t w, int32_t h)
{
    if (!DsGrid_SizeAllowed(w, h)) return -1;
    auto* grid = new CDS_Grid(w, h);
    // The constructor cannot return a failure; a missing block with both sides positive reveals
    // it. A null block is normal when a side is zero.
    if (grid->m_cells == nullptr && w > 0 && h > 0) {
        delete grid;
        return -1;
    }
    return DS_Publish(g_DsGrids, grid);
}

void DsGrid_DestroyId(int32_t id)
{
    CDS_Grid* grid = g_DsGrids.Get(id);
    if (grid == nullptr) return;
    // The id stops naming the grid before its values are released. An id without a grid is ignored
    // here, and the built-in raises the error instead.
    g_DsGrids.Empty(id);
    delete grid;
}

// ---------------------------------------------------------------------------------------------
// Built-ins (no lock)

namespace {

// Raises the bad-id error and returns null for an id without a grid, so callers just test the
// pointer.
CDS_Grid* GridArg(const RValue* args, int32_t argc, int32_t index = 0) { return DS_Checked(g_DsGrids, Arg_GetInt32(args, argc, index)); }
const RValue* ArgAt(const RValue* args, int32_t argc, int32_t index) { return DS_ArgValue(args, argc, index); }
int32_t IntAt(const RValue* args, int32_t argc, int32_t index) { return Arg_GetInt32(args, argc, index); }

void F_GridCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t w = IntAt(args, argc, 0);
    const int32_t h = IntAt(args, argc, 1);
    Result_Real(result, DsGrid_Create(w, h));
}

void F_GridDestroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = IntAt(args, argc, 0);
    if (DS_Checked(g_DsGrids, id) != nullptr) DsGrid_DestroyId(id);
}

void F_GridCopy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* destination = GridArg(args, argc, 0);
    // Leaves before the source is looked up, so two bad ids raise one error.
    if (destination == nullptr) return;
    CDS_Grid* source = GridArg(args, argc, 1);
    if (source != nullptr) destination->Assign(source);
}

void F_GridResize(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = GridArg(args, argc);
    if (grid == nullptr) return;
    const int32_t w = IntAt(args, argc, 1);
    const int32_t h = IntAt(args, argc, 2);
    // Oversized or negative sizes are reported by the check and leave the grid unchanged.
    if (DsGrid_SizeAllowed(w, h)) grid->Resize(w, h);
}

void F_GridWidth(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, grid->m_width);
}

void F_GridHeight(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, grid->m_height);
}

void F_GridClear(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) grid->Fill(ArgAt(args, argc, 1));
}

// The cell of a checked single-cell built-in, or null after the console message.
RValue* CheckedCell(int32_t argc, RValue* args, CDS_Grid** grid)
{
    const int32_t id = IntAt(args, argc, 0);
    *grid = DS_Checked(g_DsGrids, id);
    if (*grid == nullptr) return nullptr;
    const int32_t x = IntAt(args, argc, 1);
    const int32_t y = IntAt(args, argc, 2);
    if (!(*grid)->Inside(x, y)) {
        OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, (*grid)->m_width,
                              (*grid)->m_height);
        return nullptr;
    }
    return (*grid)->Cell(x, y);
}

// The release-mode pair: no messages, but still no cell outside a live grid.
RValue* UncheckedCell(int32_t argc, RValue* args, CDS_Grid** grid)
{
    *grid = g_DsGrids.Get(IntAt(args, argc, 0));
    if (*grid == nullptr) return nullptr;
    const uint32_t x = static_cast<uint32_t>(IntAt(args, argc, 1));
    const uint32_t y = static_cast<uint32_t>(IntAt(args, argc, 2));
    // As unsigned numbers, negative coordinates become huge, so one comparison per axis covers
    // both ends: -1 turns into 4294967295.
    if (x >= static_cast<uint32_t>((*grid)->m_width) || y >= static_cast<uint32_t>((*grid)->m_height)) return nullptr;
    return (*grid)->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

using CellLocator = RValue* (*)(int32_t argc, RValue* args, CDS_Grid** grid);

// ds_grid_set and ds_grid_get, with the checked or the unchecked locator.
template <CellLocator Locate>
void F_GridSetAt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The locator is a template argument, so the checked and unchecked forms are separate
    // functions with the signature that registration needs. A missing fourth argument stores
    // undefined.
    CDS_Grid* grid = nullptr;
    if (RValue* cell = Locate(argc, args, &grid)) DS_Store(grid->m_proxy, DS_KIND_GRID, grid, cell, ArgAt(args, argc, 3));
}

template <CellLocator Locate>
void F_GridGetAt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = nullptr;
    if (const RValue* cell = Locate(argc, args, &grid)) DS_CopyOut(result, cell);
}

void F_GridSetPre(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = nullptr;
    RValue* cell = CheckedCell(argc, args, &grid);
    if (cell == nullptr) return;
    // With 4 in the cell and 5 given, this built-in stores 5 and answers 5.
    DS_Store(grid->m_proxy, DS_KIND_GRID, grid, cell, ArgAt(args, argc, 3));
    Result_Copy(result, ArgAt(args, argc, 3));
}

void F_GridSetPost(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = nullptr;
    RValue* cell = CheckedCell(argc, args, &grid);
    if (cell == nullptr) return;
    // The old value has to be copied out before the store releases it: with 4 in the cell and 5
    // given, the answer is 4.
    DS_CopyOut(result, cell);
    DS_Store(grid->m_proxy, DS_KIND_GRID, grid, cell, ArgAt(args, argc, 3));
}

template <int32_t Op>
void F_GridCellOp(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = IntAt(args, argc, 0);
    CDS_Grid* grid = DS_Checked(g_DsGrids, id);
    if (grid != nullptr) grid->ApplyCellChecked(id, Op, IntAt(args, argc, 1), IntAt(args, argc, 2), ArgAt(args, argc, 3));
}

// Arguments 1 to 4 of a rectangle, 1 to 3 of a disk.
#define QV_RECT(args, argc) IntAt(args, argc, 1), IntAt(args, argc, 2), IntAt(args, argc, 3), IntAt(args, argc, 4)
#define QV_DISK(args, argc) Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2), Arg_GetReal(args, argc, 3)

// The operation is fixed at compile time, because a registered function has no place to carry it;
// each registration below names its own instance.
template <int32_t Op>
void F_GridRegionOp(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) grid->ApplyRegion(Op, QV_RECT(args, argc), ArgAt(args, argc, 5));
}

template <int32_t Op>
void F_GridDiskOp(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) grid->ApplyDisk(Op, QV_DISK(args, argc), ArgAt(args, argc, 4));
}

template <int32_t Op>
void F_GridGridRegionOp(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = GridArg(args, argc, 0);
    if (grid == nullptr) return;
    CDS_Grid* source = GridArg(args, argc, 1);
    if (source == nullptr) return;
    // Source and target may be the same grid; ApplyGridRegion picks its walking order to suit
    // that.
    grid->ApplyGridRegion(Op, source, IntAt(args, argc, 2), IntAt(args, argc, 3), IntAt(args, argc, 4), IntAt(args, argc, 5),
                          IntAt(args, argc, 6), IntAt(args, argc, 7));
}

// The queries over a rectangle and over a disk: a real, or the extreme value into the result.
template <typename R, R (CDS_Grid::*Query)(int32_t, int32_t, int32_t, int32_t) const>
void F_GridRectQuery(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, (grid->*Query)(QV_RECT(args, argc)));
}

template <typename R, R (CDS_Grid::*Query)(double, double, double) const>
void F_GridDiskQuery(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, (grid->*Query)(QV_DISK(args, argc)));
}

template <void (CDS_Grid::*Extreme)(int32_t, int32_t, int32_t, int32_t, RValue*) const>
void F_GridRectExtreme(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The method writes the result itself and leaves it alone when the area has no cell.
    if (CDS_Grid* grid = GridArg(args, argc)) (grid->*Extreme)(QV_RECT(args, argc), result);
}

template <void (CDS_Grid::*Extreme)(double, double, double, RValue*) const>
void F_GridDiskExtreme(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) (grid->*Extreme)(QV_DISK(args, argc), result);
}

template <int32_t (CDS_Grid::*Search)(int32_t, int32_t, int32_t, int32_t, const RValue*) const>
void F_GridRectSearch(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, (grid->*Search)(QV_RECT(args, argc), ArgAt(args, argc, 5)));
}

template <int32_t (CDS_Grid::*Search)(double, double, double, const RValue*) const>
void F_GridDiskSearch(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) Result_Real(result, (grid->*Search)(QV_DISK(args, argc), ArgAt(args, argc, 4)));
}

#undef QV_RECT
#undef QV_DISK

void F_GridShuffle(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) grid->Shuffle();
}

void F_GridWrite(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Grid* grid = GridArg(args, argc)) grid->WriteText(result);
}

void F_GridRead(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = GridArg(args, argc);
    if (grid == nullptr) return;
    const char* text = Arg_GetString(args, argc, 1);
    // The third argument is optional, although two are registered; it counts only when present and
    // above zero.
    const bool legacy = argc > 2 && Arg_GetInt32(args, argc, 2) > 0;
    grid->ReadText(text, legacy);
}

void F_GridSort(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Grid* grid = GridArg(args, argc);
    if (grid == nullptr) return;
    const int32_t column = IntAt(args, argc, 1);
    // True sorts upwards, false downwards.
    grid->SortByColumn(column, Arg_GetBool(args, argc, 2) ? 1 : -1);
}

}  // namespace

void DsGrid_SelectAccessHandlers(bool checked)
{
    // Only plain get and set have an unchecked form; the pre, post, add and multiply built-ins
    // keep their messages in either mode.
    Code_Function_Replace("ds_grid_set", checked ? F_GridSetAt<CheckedCell> : F_GridSetAt<UncheckedCell>);
    Code_Function_Replace("ds_grid_get", checked ? F_GridGetAt<CheckedCell> : F_GridGetAt<UncheckedCell>);
}

void DsGrid_RegisterBuiltins()
{
    Code_Function_Add("ds_grid_create", F_GridCreate, 2);
    Code_Function_Add("ds_grid_destroy", F_GridDestroy, 1);
    Code_Function_Add("ds_grid_copy", F_GridCopy, 2);
    Code_Function_Add("ds_grid_resize", F_GridResize, 3);
    Code_Function_Add("ds_grid_width", F_GridWidth, 1);
    Code_Function_Add("ds_grid_height", F_GridHeight, 1);
    Code_Function_Add("ds_grid_clear", F_GridClear, 2);
    // The switch is read once, at registration. Changing it later takes effect on get and set only
    // through DsGrid_SelectAccessHandlers.
    Code_Function_Add("ds_grid_set", ErrorChecksEnabled ? F_GridSetAt<CheckedCell> : F_GridSetAt<UncheckedCell>, 4);
    Code_Function_Add("ds_grid_set_pre", F_GridSetPre, 4);
    Code_Function_Add("ds_grid_set_post", F_GridSetPost, 4);
    Code_Function_Add("ds_grid_add", F_GridCellOp<DS_GRID_ADD>, 4);
    Code_Function_Add("ds_grid_multiply", F_GridCellOp<DS_GRID_MULTIPLY>, 4);
    // Six arguments: the grid, two corners of two coordinates each, and the value. The disk forms
    // need one fewer, with centre and radius in place of the corners.
    Code_Function_Add("ds_grid_set_region", F_GridRegionOp<DS_GRID_SET>, 6);
    Code_Function_Add("ds_grid_add_region", F_GridRegionOp<DS_GRID_ADD>, 6);
    Code_Function_Add("ds_grid_multiply_region", F_GridRegionOp<DS_GRID_MULTIPLY>, 6);
    Code_Function_Add("ds_grid_set_disk", F_GridDiskOp<DS_GRID_SET>, 5);
    Code_Function_Add("ds_grid_add_disk", F_GridDiskOp<DS_GRID_ADD>, 5);
    Code_Function_Add("ds_grid_multiply_disk", F_GridDiskOp<DS_GRID_MULTIPLY>, 5);
    // Eight arguments: both grids, the two source corners, and the column and row where the region
    // lands.
    Code_Function_Add("ds_grid_set_grid_region", F_GridGridRegionOp<DS_GRID_SET>, 8);
    Code_Function_Add("ds_grid_add_grid_region", F_GridGridRegionOp<DS_GRID_ADD>, 8);
    Code_Function_Add("ds_grid_multiply_grid_region", F_GridGridRegionOp<DS_GRID_MULTIPLY>, 8);
    Code_Function_Add("ds_grid_get", ErrorChecksEnabled ? F_GridGetAt<CheckedCell> : F_GridGetAt<UncheckedCell>, 3);
    Code_Function_Add("ds_grid_get_sum", F_GridRectQuery<double, &CDS_Grid::GetSum>, 5);
    Code_Function_Add("ds_grid_get_max", F_GridRectExtreme<&CDS_Grid::GetMax>, 5);
    Code_Function_Add("ds_grid_get_min", F_GridRectExtreme<&CDS_Grid::GetMin>, 5);
    Code_Function_Add("ds_grid_get_mean", F_GridRectQuery<double, &CDS_Grid::GetMean>, 5);
    Code_Function_Add("ds_grid_get_disk_sum", F_GridDiskQuery<double, &CDS_Grid::GetDiskSum>, 4);
    Code_Function_Add("ds_grid_get_disk_max", F_GridDiskExtreme<&CDS_Grid::GetDiskMax>, 4);
    Code_Function_Add("ds_grid_get_disk_min", F_GridDiskExtreme<&CDS_Grid::GetDiskMin>, 4);
    Code_Function_Add("ds_grid_get_disk_mean", F_GridDiskQuery<double, &CDS_Grid::GetDiskMean>, 4);
    Code_Function_Add("ds_grid_value_exists", F_GridRectSearch<&CDS_Grid::ValueExists>, 6);
    Code_Function_Add("ds_grid_value_x", F_GridRectSearch<&CDS_Grid::ValueX>, 6);
    Code_Function_Add("ds_grid_value_y", F_GridRectSearch<&CDS_Grid::ValueY>, 6);
    Code_Function_Add("ds_grid_value_disk_exists", F_GridDiskSearch<&CDS_Grid::ValueDiskExists>, 5);
    Code_Function_Add("ds_grid_value_disk_x", F_GridDiskSearch<&CDS_Grid::ValueDiskX>, 5);
    Code_Function_Add("ds_grid_value_disk_y", F_GridDiskSearch<&CDS_Grid::ValueDiskY>, 5);
    Code_Function_Add("ds_grid_shuffle", F_GridShuffle, 1);
    Code_Function_Add("ds_grid_write", F_GridWrite, 1);
    Code_Function_Add("ds_grid_read", F_GridRead, 2);
    Code_Function_Add("ds_grid_sort", F_GridSort, 3);
}
