// Motion-planning grids from bytecode: creating and refusing grids, blocking cells by cells,
// rectangles and instances, the breadth-first paths round blocked cells, the copy into a
// ds_grid, and drawing.
#include "MotionTestSupport.h"
#include "data/DsCore.h"
#include "data/DsGrid.h"
#include "platform/MemoryManager.h"
#include "support/OffscreenDevice.h"

namespace {

// Points are joined as "(x,y) (x,y)". %g drops trailing zeros, so a centre of 48.0 reads as 48. A
// missing path gives an empty text, the same as a path without points.
std::string PointsOf(int32_t index)
{
    const CPath* path = Path_Find(index);
    std::string text;
    for (int32_t i = 0; path != nullptr && i < path->GetCount(); ++i) {
        char one[64];
        std::snprintf(one, sizeof one, "%s(%g,%g)", text.empty() ? "" : " ", path->GetPoint(i).x, path->GetPoint(i).y);
        text += one;
    }
    return text;
}

// The grid's cells row by row: '.' free, '#' blocked, '?' anything else.
std::string CellsOf(int32_t id)
{
    const CGrid* grid = Grid_Find(id);
    std::string text;
    for (int32_t r = 0; grid != nullptr && r < grid->m_vcells; ++r) {
        if (r > 0) text += "/";
        for (int32_t c = 0; c < grid->m_hcells; ++c) {
            // Grid_GetCell also answers -1 outside a grid, but the loops stay within its size, so
            // '#' does mean a blocked cell here. A '?' would reveal a number that a search left
            // behind.
            const int32_t v = Grid_GetCell(id, c, r);
            text += v == 0 ? '.' : v == -1 ? '#' : '?';
        }
    }
    return text;
}

}  // namespace

// The helpers assemble calls as bytecode and hand back the outcome as text. Results and raised
// errors can therefore be compared the same way, "0" for an id as well as "error: ..." for a
// failure.
class GridTest : public MotionTest {
public:
    void SetUp() override
    {
        MotionTest::SetUp();
        self = Make(0, 0);
    }
    // Runs the code with the test's instance as self.
    std::string Run(const std::string& code) { return RunOn(self, code); }
    std::string Create(int left, int top, int h, int v, int w, int ht)
    {
        return Run(Value("mp_grid_create", {N(left), N(top), N(h), N(v), N(w), N(ht)}));
    }
    std::string PathOf(int grid, int path, double xs, double ys, double xg, double yg, bool diagonal)
    {
        return Run(Value("mp_grid_path", {N(grid), N(path), N(xs), N(ys), N(xg), N(yg), N(diagonal)}));
    }

    CInstance* self = nullptr;
};

// A cell's centre lies at 32 * column + 16 and 32 * row + 16. From (5,5) to (90,20) the route
// crosses columns 0, 1 and 2 (90 / 32 = 2); the outer two centres give way to the exact points,
// which leaves (5,5) (48,16) (90,20).
TEST_F(GridTest, ThePathRunsFromTheExactStartThroughCellCentresToTheExactGoal)
{
    // The expected points also fix which of several equally short routes is taken. In the 2 x 2
    // grid without diagonals the way back from cell (1,1) goes left to (0,1) and then up, so the
    // middle point is (16,48) and not (48,16). Where no route exists, the path must keep its old
    // point (1,1).
    struct Case {
        const char* what;
        int hcells, vcells;
        std::vector<std::pair<int, int>> blocked;
        double xs, ys, xg, yg;
        bool diagonal;
        const char* result;
        const char* points;
    };
    // 32 x 32 cells at (0, 0); the path held (1,1) before.
    const Case cases[] = {
        {"a row of three", 3, 1, {}, 5, 5, 90, 20, false, "1", "(5,5) (48,16) (90,20)"},
        {"its middle blocked", 3, 1, {{1, 0}}, 5, 5, 90, 20, false, "0", "(1,1)"},
        {"start and goal in one cell", 3, 1, {}, 5, 5, 20, 30, false, "1", "(5,5) (20,30)"},
        {"diagonally", 2, 2, {}, 5, 5, 40, 40, true, "1", "(5,5) (40,40)"},
        {"without diagonals: left before up on the way back", 2, 2, {}, 5, 5, 40, 40, false, "1", "(5,5) (16,48) (40,40)"},
        {"a diagonal needs both cells beside it free", 2, 2, {{1, 0}}, 5, 5, 40, 40, true, "1", "(5,5) (16,48) (40,40)"},
        {"round a wall", 3, 3, {{1, 0}, {1, 1}}, 5, 5, 80, 5, false, "1", "(5,5) (16,48) (16,80) (48,80) (80,80) (80,48) (80,5)"},
        {"across open cells with diagonals", 3, 3, {}, 5, 5, 80, 80, true, "1", "(5,5) (48,48) (80,80)"},
        {"across open cells without", 3, 3, {}, 5, 5, 80, 80, false, "1", "(5,5) (16,48) (16,80) (48,80) (80,80)"},
        {"no corner cut round a blocked centre", 3, 3, {{1, 1}}, 5, 5, 80, 80, true, "1", "(5,5) (16,48) (16,80) (48,80) (80,80)"},
        {"walled off", 3, 3, {{1, 0}, {1, 1}, {1, 2}}, 5, 5, 80, 5, true, "0", "(1,1)"},
        {"a start outside the grid", 3, 1, {}, -1, 5, 90, 20, false, "0", "(1,1)"},
        {"a goal past the last cell", 3, 1, {}, 5, 5, 96, 20, false, "0", "(1,1)"},
        {"a blocked start", 3, 1, {{0, 0}}, 5, 5, 90, 20, false, "0", "(1,1)"},
        {"a blocked goal", 3, 1, {{2, 0}}, 5, 5, 90, 20, false, "0", "(1,1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t path = AddPath({{1, 1}}, true);
        ASSERT_EQ(Create(0, 0, c.hcells, c.vcells, 32, 32), "0");
        for (const auto& [h, v] : c.blocked) Run(Do("mp_grid_add_cell", {N(0), N(h), N(v)}));
        // The search uses the grid's own cells, so their state is recorded beforehand and compared
        // afterwards, for failed searches too. Leftover marks would disturb the next search on the
        // same grid.
        const std::string before = CellsOf(0);
        EXPECT_EQ(PathOf(0, path, c.xs, c.ys, c.xg, c.yg, c.diagonal), c.result);
        EXPECT_EQ(PointsOf(path), c.points);
        EXPECT_EQ(CellsOf(0), before) << "every free cell reads 0 again";
        if (std::string(c.result) == "1") {
            EXPECT_FALSE(Path_Find(path)->GetClosed());
            EXPECT_EQ(Path_Find(path)->GetKind(), kPathStraight);
        }
        // Ids are reused from the lowest free slot, so destroying the grid lets the next case
        // expect id 0 again.
        Run(Do("mp_grid_destroy", {N(0)}));
    }
}

TEST_F(GridTest, AMissingPathIsAnErrorAndABadGridNoPath)
{
    const int32_t path = AddPath({{1, 1}});
    EXPECT_EQ(PathOf(0, path, 5, 5, 10, 10, false), "0") << "no grid 0";
    ASSERT_EQ(Create(0, 0, 2, 2, 32, 32), "0");
    // With a valid grid, a missing path raises an error, whereas a missing grid, negative ids
    // included, merely answers 0 as if no route had been found.
    EXPECT_EQ(PathOf(0, 99, 5, 5, 10, 10, false), "error: Trying to assign to a non-existing path.");
    EXPECT_EQ(PathOf(-1, path, 5, 5, 10, 10, false), "0");
}

// The grid spans 0 to 127 across and 0 to 95 down. Corners are divided by the cell size: (40,10)
// to (70,40) covers columns 1 to 2 and rows 0 to 1. Parts beyond the last cell are cut off, so
// (100,80) to (1000,1000) blocks just column 3 of row 2. On the left, -10 / 32 and -5 / 32 both
// truncate to 0, which blocks column 0 although the rectangle lies outside.
TEST_F(GridTest, CellsAndRectanglesAreBlockedAndFreedWithinTheGrid)
{
    struct Case {
        const char* what;
        std::string code;
        const char* cells;
    };
    // A 4 x 3 grid of 32 x 32 cells at (0, 0).
    const Case cases[] = {
        {"one cell", Do("mp_grid_add_cell", {N(0), N(2), N(1)}), "..../..#./...."},
        {"a cell outside", Do("mp_grid_add_cell", {N(0), N(4), N(1)}) + Do("mp_grid_add_cell", {N(0), N(-1), N(0)}), "..../..../...."},
        {"a rectangle", Do("mp_grid_add_rectangle", {N(0), N(40), N(10), N(70), N(40)}), ".##./.##./...."},
        {"its corners the other way", Do("mp_grid_add_rectangle", {N(0), N(70), N(40), N(40), N(10)}), ".##./.##./...."},
        {"past the edges", Do("mp_grid_add_rectangle", {N(0), N(100), N(80), N(1000), N(1000)}), "..../..../...#"},
        {"wholly to the right", Do("mp_grid_add_rectangle", {N(0), N(200), N(0), N(300), N(90)}), "..../..../...."},
        {"just left of the grid: truncation towards zero", Do("mp_grid_add_rectangle", {N(0), N(-10), N(0), N(-5), N(0)}), "#.../..../...."},
        {"cleared again", Do("mp_grid_add_rectangle", {N(0), N(0), N(0), N(127), N(95)}) + Do("mp_grid_clear_rectangle", {N(0), N(32), N(32), N(63), N(63)}) +
                              Do("mp_grid_clear_cell", {N(0), N(0), N(0)}),
         ".###/#.##/####"},
        {"all cleared", Do("mp_grid_add_rectangle", {N(0), N(0), N(0), N(127), N(95)}) + Do("mp_grid_clear_all", {N(0)}), "..../..../...."},
        {"a bad id changes nothing", Do("mp_grid_add_rectangle", {N(1), N(0), N(0), N(127), N(95)}) + Do("mp_grid_add_cell", {N(-1), N(0), N(0)}),
         "..../..../...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Create(0, 0, 4, 3, 32, 32), "0");
        // The added exit.i ends the run without a value, so "undefined" shows that none of the
        // calls raised an error.
        EXPECT_EQ(Run(c.code + "exit.i\n"), "undefined");
        EXPECT_EQ(CellsOf(0), c.cells);
        Run(Do("mp_grid_destroy", {N(0)}));
    }
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(0), N(0), N(0)})), "-1") << "a destroyed grid";
}

TEST_F(GridTest, IdsAreTheLowestFreeSlots)
{
    EXPECT_EQ(Create(0, 0, 1, 1, 8, 8), "0");
    EXPECT_EQ(Create(0, 0, 1, 1, 8, 8), "1");
    EXPECT_EQ(Create(0, 0, 1, 1, 8, 8), "2");
    // Id 7 was never handed out, so destroying it must change nothing, and two of the three grids
    // remain in use.
    Run(Do("mp_grid_destroy", {N(1)}) + Do("mp_grid_destroy", {N(7)}));
    EXPECT_EQ(Grid_CountUsed(), 2);
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(1), N(0), N(0)})), "-1");
    EXPECT_EQ(Create(0, 0, 1, 1, 8, 8), "1");
    // Since -1 stands for a missing grid, a blocked cell and a place outside alike, only this 0
    // proves that slot 1 holds a grid again and that its cell starts free.
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(1), N(0), N(0)})), "0");
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(1), N(1), N(0)})), "-1") << "outside the grid";
}

TEST_F(GridTest, AGridOfAbsurdSizeIsRefused)
{
    struct Case {
        const char* what;
        // The sizes are doubles, as the bytecode passes them, so a count such as 1e9 can be
        // written directly. 65536 * 65537 is 2^32 + 65536; kept in 32 bits it would shrink to
        // 65536 and look harmless, so the limit has to be tested on the full product.
        double h, v, w, ht;
    };
    const Case cases[] = {
        {"cells of no width", 4, 4, 0, 32},
        {"cells of negative height", 4, 4, 32, -1},
        {"a negative count", -4, 4, 32, 32},
        {"a billion by a billion", 1e9, 1e9, 1, 1},
        {"a product that wraps 32 bits", 65536, 65537, 1, 1},
        {"one past the most cells", 1 << 13, (1 << 12) + 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugConsoleCapture debug;
        // The total is taken before the call, so the difference covers what this call allocated.
        // The bound of 1 << 24 is 16 MB.
        const int64_t before = MemoryManager::TotalBytes();
        EXPECT_EQ(Run(Value("mp_grid_create", {N(0), N(0), N(c.h), N(c.v), N(c.w), N(c.ht)})), "-1");
        EXPECT_NE(debug.Text().find("refused"), std::string::npos) << debug.Text();
        // The smallest grid refused here would take 32 MB; the first call of a test may set up
        // a megabyte of unrelated tables on its way.
        EXPECT_LT(MemoryManager::TotalBytes() - before, 1 << 24) << "nothing large was allocated";
    }
    // A refused grid must not use up a slot, which is also why the next creation gets id 0.
    EXPECT_EQ(Grid_CountUsed(), 0);
    // An empty grid is harmless: no cell is ever inside it.
    EXPECT_EQ(Create(0, 0, 0, 5, 32, 32), "0");
    const int32_t path = AddPath({{1, 1}});
    // Start and goal are the same point, yet with no columns neither lies in a cell, so the search
    // fails instead of returning a trivial path.
    EXPECT_EQ(PathOf(0, path, 0, 0, 0, 0, false), "0");
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(0), N(0), N(0)})), "-1");
}

TEST_F(GridTest, InstancesBlockTheCellsTheirBoxesOrShapesCover)
{
    // Sets the box by hand and clears the dirty flag, so that the box counts as current and is not
    // recomputed from the instance's position.
    auto box = [](CInstance* i, int l, int t, int r, int b) {
        i->i_bbox_left = l;
        i->i_bbox_top = t;
        i->i_bbox_right = r;
        i->i_bbox_bottom = b;
        i->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    };
    // The self instance is also covered by the later call for all instances. Its box lies beyond
    // the grid so that it never blocks a cell in the expected results.
    box(self, 500, 500, 510, 510);  // outside the grid
    CInstance* a = Make(0, 0, 100002);
    box(a, 40, 10, 70, 20);
    CInstance* gone = Make(0, 0, 100003);
    box(gone, 0, 0, 127, 95);
    // This box spans the entire grid: if the deactivated instance were counted, every cell would
    // come out blocked.
    gone->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    ASSERT_EQ(Create(0, 0, 4, 3, 32, 32), "0");
    EXPECT_EQ(Run(Do("mp_grid_add_instances", {N(0), N(100002), N(0)}) + "exit.i\n"), "undefined");
    EXPECT_EQ(CellsOf(0), ".##./..../....");

    // All instances, the deactivated one left out; its box brought up to date first.
    Run(Do("mp_grid_clear_all", {N(0)}));
    // The replacement box has x from 100 to 127 and y at 90, that is column 3 and row 2. Using the
    // stale box instead would block columns 1 and 2 of row 0 again.
    g_PlaceQueries.updateBoundingBox = [](CInstance* i) {
        i->i_bbox_left = 100;
        i->i_bbox_right = 127;
        i->i_bbox_top = i->i_bbox_bottom = 90;
    };
    a->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    Run(Do("mp_grid_add_instances", {N(0), N(-3), N(0)}));
    EXPECT_EQ(CellsOf(0), "..../..../...#");

    // The exact test asks for each cell's rectangle, skipping those already blocked.
    Run(Do("mp_grid_clear_all", {N(0)}) + Do("mp_grid_add_cell", {N(0), N(0), N(0)}));
    g_PlaceQueries.updateBoundingBox = nullptr;
    box(a, 0, 0, 63, 40);
    // The list is static so that the lambda below can reach it without a capture.
    static std::vector<std::string> asked;
    asked.clear();
    g_PlaceQueries.collideRectangle = [](CInstance*, float x1, float y1, float x2, float y2, bool precise) {
        char text[64];
        std::snprintf(text, sizeof text, "%g,%g-%g,%g%s", x1, y1, x2, y2, precise ? "" : " imprecise");
        asked.emplace_back(text);
        return x1 == 32.0f && y1 == 32.0f;
    };
    Run(Do("mp_grid_add_instances", {N(0), N(100002), N(1)}));
    EXPECT_EQ(CellsOf(0), "#.../.#../....");
    // The box from (0,0) to (63,40) touches four cells, and cell (0,0) is blocked already, which
    // leaves three questions. They go column by column, and each rectangle ends at its last pixel:
    // 32 to 63 for the second column.
    EXPECT_EQ(asked, (std::vector<std::string>{"0,32-31,63", "32,0-63,31", "32,32-63,63"}));

    // A sprite whose mask is always tested exactly takes the exact test without asking.
    asked.clear();
    g_PlaceQueries.spriteAlwaysPrecise = [](int32_t sprite) { return sprite == 4; };
    a->sprite_index = 4;
    Run(Do("mp_grid_clear_all", {N(0)}) + Do("mp_grid_add_instances", {N(0), N(100002), N(0)}));
    // The last argument asks for the box test, but sprite 4 forces the exact one. The grid was
    // cleared before, so all four cells are asked about this time.
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(CellsOf(0), "..../.#../....");
    asked.clear();
    // With its own mask set, the instance is judged by mask 2 and no longer by sprite 4. Mask 2 is
    // not always precise, so the box alone blocks its four cells and the collision function is not
    // called.
    a->mask_index = 2;  // a mask of its own: the box
    Run(Do("mp_grid_clear_all", {N(0)}) + Do("mp_grid_add_instances", {N(0), N(100002), N(0)}));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(CellsOf(0), "##../##../....");
}

TEST_F(GridTest, TheCellsAreCopiedIntoADsGridOfTheSameSize)
{
    ASSERT_EQ(Create(0, 0, 3, 2, 32, 32), "0");
    Run(Do("mp_grid_add_cell", {N(0), N(2), N(0)}) + Do("mp_grid_add_cell", {N(0), N(0), N(1)}));
    const int32_t same = DsGrid_Create(3, 2);
    // This one has six cells as well, but 2 by 3 instead of 3 by 2, so comparing the cell totals
    // would not be enough to notice the mismatch.
    const int32_t other = DsGrid_Create(2, 3);
    EXPECT_EQ(Run(Do("mp_grid_to_ds_grid", {N(0), N(same)}) + "exit.i\n"), "undefined");
    const CDS_Grid* ds = g_DsGrids.Get(same);
    std::string values;
    // Read row by row, the blocked cells (2,0) and (0,1) become the third and fourth values. A
    // copy with the axes swapped would put them elsewhere.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) values += std::to_string(static_cast<int>(ds->Cell(x, y)->val)) + " ";
    EXPECT_EQ(values, "0 0 -1 -1 0 0 ");
    EXPECT_EQ(Run(Do("mp_grid_to_ds_grid", {N(0), N(other)})), "error: Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(Run(Do("mp_grid_to_ds_grid", {N(5), N(same)})), "error: Invalid source or destination grid");
    EXPECT_EQ(Run(Do("mp_grid_to_ds_grid", {N(0), N(99)})), "error: Invalid source or destination grid");
    // The ds_grids live in a global table, so the test removes its own and resets the table before
    // the next one runs.
    DsGrid_DestroyId(same);
    DsGrid_DestroyId(other);
    g_DsGrids.Reset();
}

TEST_F(GridTest, ALargeMazeIsSearchedWithTheSharedQueue)
{
    // 200 x 200 cells with every other column walled but for one gap, alternating top and
    // bottom: the only path winds through every column.
    ASSERT_EQ(Create(0, 0, 200, 200, 4, 4), "0");
    CGrid* grid = Grid_Find(0);
    // The walls are written straight into the cells, avoiding a bytecode run for each. Column 1
    // has c / 2 = 0, which is even, so its gap is at row 199; column 3 has 1, so its gap is at row
    // 0.
    for (int32_t c = 1; c < 200; c += 2)
        for (int32_t r = 0; r < 200; ++r) grid->Cell(c, r) = ((c / 2) % 2 == 0 ? r != 199 : r != 0) ? -1 : 0;
    const int32_t path = AddPath({});
    EXPECT_EQ(PathOf(0, path, 1, 1, 797, 1, false), "1");
    const CPath* p = Path_Find(path);
    // Down and up every free column: 100 columns of 200 cells and the 100 gaps (the goal's the
    // last), the start and the goal exact in place of their cells' centres.
    EXPECT_EQ(p->GetCount(), 100 * 200 + 100);
    // Point 0 is the exact start (1,1); point 1 is the centre of cell (0,1), at 0 * 4 + 2 and 1 *
    // 4 + 2.
    EXPECT_EQ(p->GetPoint(1).x, 2.0f);
    EXPECT_EQ(p->GetPoint(1).y, 6.0f);
    EXPECT_EQ(Run(Value("mp_grid_get_cell", {N(0), N(0), N(5)})), "0");
    EXPECT_EQ(PathOf(0, path, 797, 1, 1, 1, true), "1") << "the queue keeps its storage for the next search";
}

// Drawing needs an open frame, so SetUp starts one and clears it to black, and TearDown ends it
// before the base class cleans up. The device is a member and thus exists before SetUp and until
// after TearDown.
class GridDrawTest : public GridTest {
public:
    void SetUp() override
    {
        GridTest::SetUp();
        ASSERT_TRUE(m_device.Ok());
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        End_Frame(false);
        GridTest::TearDown();
    }

private:
    OffscreenDevice m_device{64, 48};
};

TEST_F(GridDrawTest, BlockedCellsAreDrawnRedAndFreeOnesGreen)
{
    // The grid covers x from 8 to 40 and y from 8 to 24. Pixel (15,15) falls in the free cell,
    // (30,15) in the blocked one, while (4,4) and (45,15) lie outside and must stay black.
    ASSERT_EQ(Create(8, 8, 2, 1, 16, 16), "0");
    // Grid 3 does not exist; drawing it must neither stop the run nor touch the picture.
    Run(Do("mp_grid_add_cell", {N(0), N(1), N(0)}) + Do("mp_grid_draw", {N(0)}) + Do("mp_grid_draw", {N(3)}));
    // Draw calls still waiting in the batch have to reach the surface before it is read back.
    GR_D3D_Flush();
    const std::vector<uint32_t> screen = OffscreenDevice::ReadSurface(64, 48);
    ASSERT_EQ(screen.size(), 64u * 48u);
    auto at = [&](int x, int y) { return screen[static_cast<size_t>(y) * 64 + x]; };
    EXPECT_TRUE(PixelNear(at(15, 15), 0xFF008000u)) << std::hex << at(15, 15);
    // Colours keep red in the lowest byte, so 0xFF0000FF is opaque red.
    EXPECT_TRUE(PixelNear(at(30, 15), 0xFF0000FFu)) << std::hex << at(30, 15);
    EXPECT_TRUE(PixelNear(at(4, 4), 0xFF000000u)) << std::hex << at(4, 4);
    EXPECT_TRUE(PixelNear(at(45, 15), 0xFF000000u)) << std::hex << at(45, 15);
}
