/*
 * Searches a grid by writing distances straight into its cells, so one array serves as both the
 * map and the search's scratch space. Grid_Path checks the request, Flood spreads distances
 * outward from the start through the shared queue, WritePath follows them back from the goal, and
 * Grid_Path then wipes the positive values so that only free and blocked cells remain. The other
 * routines find a grid by id in g_grids and change, read, draw or copy its cells. Both g_grids and
 * g_queue are globals without a lock, so one search must finish before the next begins.
 */
#include "object/Grid.h"

#include <algorithm>

#include "data/DsCore.h"
#include "data/DsGrid.h"
#include "gfx/Graphics.h"
#include "object/Path.h"
#include "object/PathTable.h"
#include "object/PlaceQueries.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "value/Instance.h"
#include "vm/RuntimeError.h"

namespace {

// Blocked is negative and free is zero, which leaves the positive numbers for search distances.
// Flood and the clean-up in Grid_Path both depend on that split.
constexpr int32_t kBlocked = -1;
constexpr int32_t kFree = 0;
// Red sits in the low byte, so this value is pure red and 0x008000 is a half-strength green.
constexpr uint32_t kBlockedColour = 0x0000FF;
constexpr uint32_t kFreeColour = 0x008000;

// Slots are never compacted: a destroyed grid leaves a null, so the ids of the others stay valid.
// The count is the length of the table, holes included.
struct GridTable {
    CGrid** slots = nullptr;
    int32_t count = 0;
};
GridTable g_grids;

// The breadth-first queue shared by every search: a ring of cell indices that keeps its
// storage between searches, so steady use allocates nothing. It holds at most capacity - 1
// entries; before the first search it has no storage (capacity -1).
struct SearchQueue {
    int32_t* storage = nullptr;
    int32_t capacity = -1;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t entries = 0;

    void Empty() { head = tail = entries = 0; }
    bool IsEmpty() const { return entries == 0; }
    void Enqueue(int32_t cell)
    {
        // One slot stays unused so that a full ring differs from an empty one, where head equals
        // tail. With 4096 slots the 4096th entry finds tail at 4095, whose successor wraps to head
        // 0, and the ring grows first.
        if (capacity < 0 || ((tail + 1) & (capacity - 1)) == head) Grow();
        storage[tail] = cell;
        tail = (tail + 1) & (capacity - 1);
        ++entries;
    }
    // The caller must check IsEmpty first, since nothing here guards against taking from an empty
    // ring.
    int32_t Dequeue()
    {
        const int32_t cell = storage[head];
        head = (head + 1) & (capacity - 1);
        --entries;
        return cell;
    }
    void Grow()
    {
        // The capacity must stay a power of two, because indices wrap by masking with capacity -
        // 1. Starting at 4096 and doubling keeps that true.
        const int32_t grown = capacity < 0 ? 4096 : capacity * 2;
        auto* bigger = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(grown), false));
        // The entries are unrolled from head into the front of the new block, using the old
        // capacity as the mask. That is why capacity, head and tail change only after the copy.
        for (int32_t i = 0; i < entries; ++i) bigger[i] = storage[(head + i) & (capacity - 1)];
        QV_FREE(storage);
        storage = bigger;
        capacity = grown;
        head = 0;
        tail = entries;
    }
    void Free()
    {
        QV_FREE(storage);
        *this = SearchQueue{};
    }
};
SearchQueue g_queue;

// The cells a span of room coordinates covers along one axis (corners in any order), clipped
// to the grid; empty when first > last.
struct CellSpan {
    // Held in 64 bits so that subtracting a grid edge from a far room coordinate can't overflow.
    int64_t first, last;
};

CellSpan SpanOf(int64_t a, int64_t b, int32_t edge, int32_t size, int32_t cells)
{
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    // With edge 100, size 32 and 10 cells, the corners 200 and 130 give 30 / 32 = 0 and 100 / 32 =
    // 3, so cells 0 to 3. A span from 500 to 600 gives first 12 but last 9 after clipping, which
    // is empty. A grid of no cells has last -1 and is empty too.
    return {std::max<int64_t>(0, (lo - edge) / size), std::min<int64_t>(cells - 1, (hi - edge) / size)};
}

void SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    CGrid* grid = Grid_Find(id);
    if (grid == nullptr) return;
    const CellSpan columns = SpanOf(x1, x2, grid->m_left, grid->m_cellWidth, grid->m_hcells);
    const CellSpan rows = SpanOf(y1, y2, grid->m_top, grid->m_cellHeight, grid->m_vcells);
    for (int64_t c = columns.first; c <= columns.last; ++c)
        for (int64_t r = rows.first; r <= rows.last; ++r) grid->Cell(static_cast<int32_t>(c), static_cast<int32_t>(r)) = value;
}

void SetCell(int32_t id, int32_t h, int32_t v, int32_t value)
{
    // A bad id and a cell outside the grid both end here quietly, which gives Grid_AddCell and
    // Grid_ClearCell their tolerance.
    CGrid* grid = Grid_Find(id);
    if (grid != nullptr && grid->Inside(h, v)) grid->Cell(h, v) = value;
}

// Whether the room point lies in the grid, and its cell.
bool CellAt(const CGrid& grid, int32_t x, int32_t y, int32_t* column, int32_t* row)
{
    const int64_t dx = static_cast<int64_t>(x) - grid.m_left, dy = static_cast<int64_t>(y) - grid.m_top;
    // Tested before dividing, because integer division rounds toward zero and would turn a point
    // just left of or above the grid into cell 0.
    if (dx < 0 || dy < 0) return false;
    // The far edges are exclusive: with 10 cells of 32 from 0, x = 319 is in column 9 and x = 320
    // is outside. The outputs are written only when the point is inside.
    if (dx >= static_cast<int64_t>(grid.m_hcells) * grid.m_cellWidth || dy >= static_cast<int64_t>(grid.m_vcells) * grid.m_cellHeight)
        return false;
    *column = static_cast<int32_t>(dx / grid.m_cellWidth);
    *row = static_cast<int32_t>(dy / grid.m_cellHeight);
    return true;
}

// The room position of a cell's centre (halves by integer division).
float CentreX(const CGrid& grid, int32_t column)
{
    // For left 0, width 33 and column 2 this is 66 + 16 = 82.
    return static_cast<float>(grid.m_left + static_cast<int64_t>(column) * grid.m_cellWidth + grid.m_cellWidth / 2);
}
float CentreY(const CGrid& grid, int32_t row)
{
    return static_cast<float>(grid.m_top + static_cast<int64_t>(row) * grid.m_cellHeight + grid.m_cellHeight / 2);
}

// The eight neighbours in the order the search judges them, and the order the walk back from
// the goal tries them (diagonals only when they are allowed).
enum Neighbour { LEFT, RIGHT, UP, DOWN, DOWN_LEFT, UP_LEFT, DOWN_RIGHT, UP_RIGHT, NEIGHBOURS };
// Both step tables are indexed by Neighbour and must keep the order of the enum. Rows grow
// downward, so UP is -1.
constexpr int32_t kStepX[NEIGHBOURS] = {-1, 1, 0, 0, -1, -1, 1, 1};
constexpr int32_t kStepY[NEIGHBOURS] = {0, 0, -1, 1, 1, -1, 1, -1};
// The four straight steps must stay in front: WritePath tries just the first four entries when
// diagonals are not allowed.
constexpr Neighbour kWalkBackOrder[NEIGHBOURS] = {LEFT, RIGHT, UP, DOWN, DOWN_LEFT, DOWN_RIGHT, UP_LEFT, UP_RIGHT};

// Floods the grid from the start cell; true when the goal cell was reached. Visited cells hold
// their distance from the start (the start 1).
bool Flood(CGrid& grid, int32_t start, int32_t goal, bool allowDiagonal)
{
    const int32_t v = grid.m_vcells;
    // The start is marked before it is queued, so the flood can't enter it again.
    grid.m_cells[start] = 1;
    g_queue.Enqueue(start);
    while (!g_queue.IsEmpty()) {
        const int32_t c = g_queue.Dequeue();
        // Leaving early may strand entries in the queue, which Grid_Path empties before its next
        // search.
        if (c == goal) return true;
        // Undoes the column-after-column index: with 10 rows, cell 23 is column 2, row 3.
        const int32_t x = c / v, y = c % v;
        // A diagonal step costs the same as a straight one. In an open 3 by 3 grid the far corner
        // from (0,0) gets 3 with diagonals and 5 without.
        const int32_t d = grid.m_cells[c] + 1;
        // Every neighbour is judged before any is marked, so a diagonal needs both cells beside
        // it free and unvisited when this cell is expanded.
        bool open[NEIGHBOURS];
        for (int n = 0; n < NEIGHBOURS; ++n) {
            const int32_t nx = x + kStepX[n], ny = y + kStepY[n];
            open[n] = grid.Inside(nx, ny) && grid.Cell(nx, ny) == kFree;
        }
        auto take = [&](Neighbour n) {
            const int32_t cell = (x + kStepX[n]) * v + (y + kStepY[n]);
            // Marking on entry rather than on removal makes the cell fail the kFree test from now
            // on, so no cell is queued twice.
            grid.m_cells[cell] = d;
            g_queue.Enqueue(cell);
        };
        for (Neighbour n : {LEFT, RIGHT, UP, DOWN})
            if (open[n]) take(n);
        if (!allowDiagonal) continue;
        if (open[DOWN_LEFT] && open[LEFT] && open[DOWN]) take(DOWN_LEFT);
        if (open[UP_LEFT] && open[UP] && open[LEFT]) take(UP_LEFT);
        if (open[DOWN_RIGHT] && open[DOWN] && open[RIGHT]) take(DOWN_RIGHT);
        if (open[UP_RIGHT] && open[UP] && open[RIGHT]) take(UP_RIGHT);
    }
    return false;
}

// The path from the goal back along falling distances to the start, then reversed.
void WritePath(CGrid& grid, CPath* path, int32_t start, int32_t goal, int32_t xstart, int32_t ystart, int32_t xgoal,
               int32_t ygoal, bool allowDiagonal)
{
    const int32_t v = grid.m_vcells;
    path->Clear();
    path->SetKind(kPathStraight);
    path->SetClosed(false);
    // The ends use the exact points asked for, not cell centres. If both lie in one cell the loop
    // below does not run and the path is just these two points.
    path->AddPoint(static_cast<float>(xgoal), static_cast<float>(ygoal), 100.0f);
    const int tried = allowDiagonal ? NEIGHBOURS : 4;
    for (int32_t c = goal; c != start;) {
        const int32_t x = c / v, y = c % v;
        // A cell's distance is one more than that of the cell it was reached from, so some
        // neighbour holds this value. Straight steps are tried first, and a diagonal is taken only
        // when none of them matches.
        const int32_t wanted = grid.m_cells[c] - 1;
        int32_t next = -1;
        for (int k = 0; k < tried && next < 0; ++k) {
            const Neighbour n = kWalkBackOrder[k];
            const int32_t nx = x + kStepX[n], ny = y + kStepY[n];
            if (grid.Inside(nx, ny) && grid.Cell(nx, ny) == wanted) next = nx * v + ny;
        }
        if (next < 0) break;  // cannot happen after a flood that reached the goal
        // The start cell's centre is left out because the exact start point is added after the
        // loop.
        if (next != start) path->AddPoint(CentreX(grid, next / v), CentreY(grid, next % v), 100.0f);
        c = next;
    }
    path->AddPoint(static_cast<float>(xstart), static_cast<float>(ystart), 100.0f);
    path->Reverse();
}

}  // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells), m_vcells(vcells),
      m_cellCount(hcells * vcells)
{
    // The cells must begin zeroed, since zero is kFree. A grid without cells keeps a null pointer,
    // and the product fits in 32 bits because Grid_Create has already limited it.
    if (m_cellCount > 0) m_cells = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(m_cellCount), true));
}

CGrid::~CGrid() { QV_FREE(m_cells); }

int32_t Grid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
{
    // Every cell computation divides by the cell size, and the cells are one block.
    if (cellWidth <= 0 || cellHeight <= 0 || hcells < 0 || vcells < 0 ||
        static_cast<int64_t>(hcells) * vcells > kGridMaxCells) {
        DebugConsole->Output("mp_grid_create: a grid of %d x %d cells of %d x %d is refused\n", hcells, vcells, cellWidth,
                             cellHeight);
        return -1;
    }
    // Reusing a hole means that the id of a destroyed grid may later name a new one.
    int32_t id = 0;
    while (id < g_grids.count && g_grids.slots[id] != nullptr) ++id;
    if (id == g_grids.count) {
        // The table grows by one slot, which is filled straight afterwards.
        MemoryManager::ReAllocRef(g_grids.slots, sizeof(CGrid*) * static_cast<size_t>(g_grids.count + 1), __FILE__, __LINE__);
        ++g_grids.count;
    }
    g_grids.slots[id] = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    return id;
}

CGrid* Grid_Find(int32_t id) { return id >= 0 && id < g_grids.count ? g_grids.slots[id] : nullptr; }

void Grid_Destroy(int32_t id)
{
    CGrid* grid = Grid_Find(id);
    if (grid == nullptr) return;
    delete grid;
    g_grids.slots[id] = nullptr;
}

void Grid_ClearAll(int32_t id)
{
    CGrid* grid = Grid_Find(id);
    // For a grid without cells this fills an empty range from a null pointer, which does nothing.
    if (grid != nullptr) std::fill(grid->m_cells, grid->m_cells + grid->m_cellCount, kFree);
}

void Grid_ClearCell(int32_t id, int32_t h, int32_t v) { SetCell(id, h, v, kFree); }
void Grid_AddCell(int32_t id, int32_t h, int32_t v) { SetCell(id, h, v, kBlocked); }

int32_t Grid_GetCell(int32_t id, int32_t h, int32_t v)
{
    CGrid* grid = Grid_Find(id);
    // The fallback equals kBlocked, so a caller sees everything outside the grid as blocked.
    return grid != nullptr && grid->Inside(h, v) ? grid->Cell(h, v) : -1;
}

void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { SetRectangle(id, x1, y1, x2, y2, kBlocked); }
void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { SetRectangle(id, x1, y1, x2, y2, kFree); }

// Takes the grid itself rather than an id and does not test it for null, so the caller must have
// looked it up already. Cells are only ever blocked here, not freed.
void Grid_AddInstance(CGrid* grid, CInstance* instance, bool precise)
{
    // The box has to be current before the spans are taken from it, because even the exact test
    // looks only at cells within the box.
    Place_UpdateBoundingBox(instance);
    const CellSpan columns = SpanOf(instance->i_bbox_left, instance->i_bbox_right, grid->m_left, grid->m_cellWidth, grid->m_hcells);
    const CellSpan rows = SpanOf(instance->i_bbox_top, instance->i_bbox_bottom, grid->m_top, grid->m_cellHeight, grid->m_vcells);
    // The sprite's own setting counts only when no separate mask is set.
    const bool exact = precise || (instance->mask_index < 0 && Place_SpriteAlwaysPrecise(instance->sprite_index));
    for (int64_t c = columns.first; c <= columns.last; ++c) {
        for (int64_t r = rows.first; r <= rows.last; ++r) {
            int32_t& cell = grid->Cell(static_cast<int32_t>(c), static_cast<int32_t>(r));
            if (!exact) {
                cell = kBlocked;
                continue;
            }
            // Spares the costly shape test when its answer could change nothing.
            if (cell == kBlocked) continue;
            const int64_t x1 = grid->m_left + c * grid->m_cellWidth, y1 = grid->m_top + r * grid->m_cellHeight;
            // The tested rectangle includes its last pixel, hence the - 1: column 2 of width 32
            // from 0 spans 64 to 95, and neighbouring cells share no pixel.
            if (Place_CollideRectangle(instance, static_cast<float>(x1), static_cast<float>(y1),
                                       static_cast<float>(x1 + grid->m_cellWidth - 1), static_cast<float>(y1 + grid->m_cellHeight - 1), true))
                cell = kBlocked;
        }
    }
}

bool Grid_Path(int32_t id, int32_t pathIndex, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal)
{
    // Checked ahead of the grid, so a missing path raises the error even when the grid id is bad
    // as well.
    CPath* path = Path_Find(pathIndex);
    if (path == nullptr) {
        VM_Error("Trying to assign to a non-existing path.");
        return false;
    }
    CGrid* grid = Grid_Find(id);
    if (grid == nullptr) return false;
    g_queue.Empty();
    // Nothing is marked before these tests, so a refused request leaves the grid untouched.
    int32_t sx, sy, gx, gy;
    if (!CellAt(*grid, xstart, ystart, &sx, &sy) || grid->Cell(sx, sy) == kBlocked) return false;
    if (!CellAt(*grid, xgoal, ygoal, &gx, &gy) || grid->Cell(gx, gy) == kBlocked) return false;
    const int32_t start = sx * grid->m_vcells + sy, goal = gx * grid->m_vcells + gy;
    const bool found = Flood(*grid, start, goal, allowDiagonal);
    if (found) WritePath(*grid, path, start, goal, xstart, ystart, xgoal, ygoal, allowDiagonal);
    // Runs after a failed flood too, since that also leaves distances behind. Left in place they
    // would count as neither free nor blocked and close those cells to the next search.
    for (int32_t i = 0; i < grid->m_cellCount; ++i)
        if (grid->m_cells[i] > 0) grid->m_cells[i] = kFree;
    return found;
}

void Grid_Draw(int32_t id)
{
    CGrid* grid = Grid_Find(id);
    if (grid == nullptr) return;
    for (int32_t c = 0; c < grid->m_hcells; ++c) {
        for (int32_t r = 0; r < grid->m_vcells; ++r) {
            const uint32_t colour = grid->Cell(c, r) == kBlocked ? kBlockedColour : kFreeColour;
            const int64_t x1 = grid->m_left + static_cast<int64_t>(c) * grid->m_cellWidth;
            const int64_t y1 = grid->m_top + static_cast<int64_t>(r) * grid->m_cellHeight;
            GR_Draw_RectangleColour(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x1 + grid->m_cellWidth),
                                    static_cast<float>(y1 + grid->m_cellHeight), colour, colour, colour, colour, false);
        }
    }
}

void Grid_ToDsGrid(int32_t source, int32_t destination)
{
    CGrid* grid = Grid_Find(source);
    CDS_Grid* ds = g_DsGrids.Get(destination);
    if (grid == nullptr || ds == nullptr) {
        VM_Error("Invalid source or destination grid");
        return;
    }
    // Checked before any copying, so a mismatch leaves the destination unchanged and the loops
    // stay within both grids.
    if (grid->m_hcells != ds->m_width || grid->m_vcells != ds->m_height) {
        VM_Error("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t y = 0; y < grid->m_vcells; ++y) {
        for (int32_t x = 0; x < grid->m_hcells; ++x) {
            RValue value;
            RValue_InitReal(&value, grid->Cell(x, y));
            ds->SetCell(x, y, &value);
        }
    }
}

int32_t Grid_CountUsed()
{
    int32_t used = 0;
    // The table length can't serve as the answer because destroyed grids leave null slots.
    for (int32_t i = 0; i < g_grids.count; ++i)
        if (g_grids.slots[i] != nullptr) ++used;
    return used;
}

void GridTable_FreeAll()
{
    // Empty slots need no test, as deleting null does nothing. Resetting the table afterwards
    // makes old ids fail in Grid_Find and lets new grids start again from id 0.
    for (int32_t i = 0; i < g_grids.count; ++i) delete g_grids.slots[i];
    QV_FREE(g_grids.slots);
    g_grids = GridTable{};
    g_queue.Empty();
}
