// ds_grid: a two-dimensional array of script values with a fixed width and height; cell (x, y)
// is cells[x + y * width]. Operations on single cells, rectangles and disks, region copies
// between grids, and the sum, mean, minimum, maximum and position of values in an area.
#pragma once

#include <cstdint>

#include "data/DsCore.h"
#include "value/RValue.h"

// Cell operations.
enum DsGridOp : int32_t {
    DS_GRID_SET = 1,
    DS_GRID_ADD = 2,
    DS_GRID_MULTIPLY = 3,
};

// The most cells a grid holds: what one block of the memory manager can take.
constexpr int64_t kDsGridMaxCells = (int64_t{0xFFFFFFDF} - 1) / static_cast<int64_t>(sizeof(RValue));

// Joined texts of the add operation are cut to this many bytes.
constexpr int32_t kDsGridJoinLimit = 1023;

// Applies the operation with the value to the cell.
void DsGrid_ApplyToCell(DS_GCProxy* proxy, int32_t op, RValue* cell, const RValue* value);

// A rectangle or a disk, visited column by column (x outer, y inner, both ascending).
struct DsGridArea {
    int32_t x0, x1, y0, y1;  // inclusive bounds, clipped to the grid
    bool disk = false;
    double cx = 0, cy = 0, r = 0;

    bool Contains(int32_t x, int32_t y) const;
};

class CDS_Grid {
public:
    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DS_GCProxy* m_proxy = nullptr;

    // Callers check the size first (DsGrid_SizeAllowed).
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    RValue* Cell(int32_t x, int32_t y) const { return &m_cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * m_width]; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }

    // Every cell released; w x h cells of the real 0 when both are above 0, else no storage.
    // False (and no storage) after the allocation error when that many cells cannot be held.
    bool SetSize(int32_t w, int32_t h);
    // No bounds check.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    // Outside the grid: the console message and nothing else.
    void ApplyCellChecked(int32_t id, int32_t op, int32_t x, int32_t y, const RValue* value);
    DsGridArea Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    DsGridArea Disk(double cx, double cy, double r) const;
    // The operation on every cell of the area.
    void ApplyArea(int32_t op, const DsGridArea& area, const RValue* value);
    void ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
    {
        ApplyArea(op, Rectangle(x1, y1, x2, y2), value);
    }
    void ApplyDisk(int32_t op, double cx, double cy, double r, const RValue* value) { ApplyArea(op, Disk(cx, cy, r), value); }
    void ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                         int32_t dy);
    void Fill(const RValue* value);
    bool Assign(const CDS_Grid* source);
    bool Resize(int32_t w, int32_t h);

    // Maximum (sign 1) or minimum (sign -1) of the area into result (left alone for no cell):
    // the first cell is the candidate and a later one replaces it only when it compares beyond,
    // so of equal values the first in area order wins. warning is the console text for a mix of
    // strings and numbers (while checks are on).
    void ExtremeOf(const DsGridArea& area, int32_t sign, const char* warning, RValue* result) const;
    void GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* result) const;
    void GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* result) const;
    void GetDiskMax(double cx, double cy, double r, RValue* result) const;
    void GetDiskMin(double cx, double cy, double r, RValue* result) const;
    // A rectangle sums every cell as a numeric argument is read (raising the getter's errors
    // for a cell that is no number); a disk sums the cells that hold exactly a real.
    double SumOf(const DsGridArea& area) const;
    double GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const { return SumOf(Rectangle(x1, y1, x2, y2)); }
    double GetDiskSum(double cx, double cy, double r) const { return SumOf(Disk(cx, cy, r)); }
    // The mean of the cells that hold exactly a real; 0 when there is none.
    double MeanOf(const DsGridArea& area) const;
    double GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const { return MeanOf(Rectangle(x1, y1, x2, y2)); }
    double GetDiskMean(double cx, double cy, double r) const { return MeanOf(Disk(cx, cy, r)); }
    // The first cell of the area equal to the value: true with its position, else false.
    bool FindValue(const DsGridArea& area, const RValue* value, int32_t* x, int32_t* y) const;
    // What a search answers: 0 exists (1 or 0), 1 the column, 2 the row (-1 for none).
    int32_t SearchOf(const DsGridArea& area, const RValue* value, int32_t what) const;
    // 1 or 0; the column and the row of the first equal cell, -1 when none.
    int32_t ValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const
    {
        return SearchOf(Rectangle(x1, y1, x2, y2), value, 0);
    }
    int32_t ValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const
    {
        return SearchOf(Rectangle(x1, y1, x2, y2), value, 1);
    }
    int32_t ValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const
    {
        return SearchOf(Rectangle(x1, y1, x2, y2), value, 2);
    }
    int32_t ValueDiskExists(double cx, double cy, double r, const RValue* value) const { return SearchOf(Disk(cx, cy, r), value, 0); }
    int32_t ValueDiskX(double cx, double cy, double r, const RValue* value) const { return SearchOf(Disk(cx, cy, r), value, 1); }
    int32_t ValueDiskY(double cx, double cy, double r, const RValue* value) const { return SearchOf(Disk(cx, cy, r), value, 2); }
    void SortByColumn(int32_t column, int32_t sign);
    void Shuffle();
    void MarkValues() const;
    // The text form (ds_grid_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the grid from its text form; false for a text that is not one of its versions (the grid is left as it was).
    bool ReadText(const char* text, bool legacy);
};

// Whether a grid of w x h can be made: both at least 0 and the cells within what one block can
// hold. Raises the runtime error when not.
bool DsGrid_SizeAllowed(int32_t w, int32_t h);
// A new grid in the first free slot; its id, or -1 after the error for a size not allowed.
int32_t DsGrid_Create(int32_t w, int32_t h);
// Destroys the grid of an id and empties its slot (nothing for an id that names none).
void DsGrid_DestroyId(int32_t id);
// Installs the checked (on) or unchecked handlers of ds_grid_set and ds_grid_get.
void DsGrid_SelectAccessHandlers(bool checked);

void DsGrid_RegisterBuiltins();
