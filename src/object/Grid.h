// Motion-planning grids: a regular grid of cells over a stretch of the room, cells blocked by
// rectangles, single cells or the shapes of instances, and a breadth-first search for a
// shortest path of cells from a start to a goal, written into a path. Grids are addressed by
// id (their slot in the grid table); a bad id makes the routines that change or draw a grid do
// nothing.
#pragma once

#include <cstdint>

class CInstance;

class CGrid {
public:
    // All cells free.
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    bool Inside(int64_t column, int64_t row) const { return column >= 0 && column < m_hcells && row >= 0 && row < m_vcells; }
    // Cells are stored column after column.
    int32_t& Cell(int32_t column, int32_t row) { return m_cells[static_cast<int64_t>(column) * m_vcells + row]; }

    int32_t m_left;
    int32_t m_top;
    int32_t m_cellWidth;
    int32_t m_cellHeight;
    int32_t m_hcells;
    int32_t m_vcells;
    int32_t* m_cells = nullptr;  // 0 free, -1 blocked; during a search the distance from the start
    int32_t m_cellCount;
};

// The most cells a grid may have: 2^25 (128 MB of cells), far beyond any room's needs; a
// larger grid is refused.
constexpr int64_t kGridMaxCells = int64_t{1} << 25;

// A new grid in the lowest empty slot; its id, or -1 (with a debug line) for a grid that cannot
// be made: cells of no width or height, a negative count of cells or more than kGridMaxCells.
int32_t Grid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
void Grid_Destroy(int32_t id);
// The grid, or null for a bad id.
CGrid* Grid_Find(int32_t id);
void Grid_ClearAll(int32_t id);
// Cells outside the grid are ignored.
void Grid_ClearCell(int32_t id, int32_t h, int32_t v);
void Grid_AddCell(int32_t id, int32_t h, int32_t v);
// -1 for a bad id or a cell outside the grid.
int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v);
// Every cell the rectangle overlaps (corners in any order) blocked, or freed.
void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Blocks the cells the instance covers: every cell its box overlaps, or with the exact test
// (precise, or a sprite whose mask is always tested exactly) those its shape meets.
void Grid_AddInstance(CGrid* grid, CInstance* instance, bool precise);
// mp_grid_path: the path must exist (else the runtime error "Trying to assign to a
// non-existing path."); true when a path was found and written, from the exact start through
// the centres of the cells between to the exact goal. On false the path is left as it was.
bool Grid_Path(int32_t id, int32_t pathIndex, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal);
// Every cell as a filled rectangle: red when blocked, green otherwise, at the draw alpha.
void Grid_Draw(int32_t id);
// The cell values into the ds_grid of the same size.
void Grid_ToDsGrid(int32_t source, int32_t destination);
// Slots that hold a grid.
int32_t Grid_CountUsed();
// Destroys every grid and frees the table (Grid_FreeAll at shut-down).
void GridTable_FreeAll();
