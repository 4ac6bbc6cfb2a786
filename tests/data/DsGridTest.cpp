// ds_grid from bytecode.
#include <algorithm>
#include <cmath>

#include "DsTestSupport.h"

namespace {

// Cells reads the cells straight from the grid table, while Number writes through the ds_grid_set
// built-in, so the expected strings do not depend on ds_grid_get. Neither helper tests the
// looked-up grid for null, so the id must name a live grid.
class DsGrid : public DsTest {
protected:
    // The grid's cells row by row: "a b c / d e f".
    std::string Cells(int32_t id)
    {
        const CDS_Grid* grid = g_DsGrids.Get(id);
        std::string all;
        for (int32_t y = 0; y < grid->m_height; ++y) {
            if (y > 0) all += " /";
            // A space goes before each cell except the very first one. After the " /" of a new row
            // it completes the separator, so a 2x2 grid numbered from 0 reads "0 1 / 2 3".
            for (int32_t x = 0; x < grid->m_width; ++x) all += (x > 0 || y > 0 ? " " : "") + Show(*grid->Cell(x, y));
        }
        return all;
    }
    // Fills the grid with the reals 0, 1, 2, ... row by row.
    void Number(int32_t id)
    {
        const CDS_Grid* grid = g_DsGrids.Get(id);
        // The value is the cell's row-major index, x + y * width, so no two cells are equal and a
        // misplaced cell shows up. In a grid three wide, cell (1,2) gets 1 + 2 * 3 = 7.
        for (int32_t y = 0; y < grid->m_height; ++y)
            for (int32_t x = 0; x < grid->m_width; ++x) Call("ds_grid_set", {R(id), R(x), R(y), R(x + y * grid->m_width)});
    }
};

TEST_F(DsGrid, CellsAndTheirOperations)
{
    // The capture has to exist before the steps run, because the messages of the whole sequence
    // are compared together afterwards.
    ConsoleCapture output(OutputConsole);
    // The steps build on each other, so their order matters. Cell (2,0) starts at 0, takes 4, then
    // true as 1 to give 5, then times 3 to give 15, which the text factor leaves alone.
    // ds_grid_set_pre answers the value just stored, ds_grid_set_post the one it replaced: 7 comes
    // back while 8 is stored.
    RunSteps({
        {"ds_grid_create", {R(3), R(2)}, "0"},
        {"ds_grid_width", {R(0)}, "3"},
        {"ds_grid_height", {R(0)}, "2"},
        {"ds_grid_get", {R(0), R(2), R(1)}, "0"},
        {"ds_grid_set", {R(0), R(0), R(0), S("a")}, "undefined"},
        {"ds_grid_add", {R(0), R(0), R(0), S("b")}, "undefined"},
        {"ds_grid_get", {R(0), R(0), R(0)}, "'ab'"},
        {"ds_grid_add", {R(0), R(0), R(0), R(2)}, "undefined"},  // a number onto a text: set
        {"ds_grid_get", {R(0), R(0), R(0)}, "2"},
        {"ds_grid_set", {R(0), R(1), R(0), R(3)}, "undefined"},
        {"ds_grid_add", {R(0), R(1), R(0), S("b")}, "undefined"},  // a text onto a number: set
        {"ds_grid_get", {R(0), R(1), R(0)}, "'b'"},
        {"ds_grid_add", {R(0), R(2), R(0), R(4)}, "undefined"},
        {"ds_grid_add", {R(0), R(2), R(0), A::B(true)}, "undefined"},
        {"ds_grid_get", {R(0), R(2), R(0)}, "5"},
        {"ds_grid_multiply", {R(0), R(2), R(0), R(3)}, "undefined"},
        {"ds_grid_get", {R(0), R(2), R(0)}, "15"},
        {"ds_grid_multiply", {R(0), R(2), R(0), S("x")}, "undefined"},  // nothing with a text
        {"ds_grid_multiply", {R(0), R(1), R(0), R(3)}, "undefined"},
        {"ds_grid_get", {R(0), R(2), R(0)}, "15"},
        {"ds_grid_get", {R(0), R(1), R(0)}, "'b'"},
        {"ds_grid_set_pre", {R(0), R(0), R(1), R(7)}, "7"},
        {"ds_grid_set_post", {R(0), R(0), R(1), R(8)}, "7"},
        {"ds_grid_get", {R(0), R(0), R(1)}, "8"},
        // outside the grid: the message, and nothing
        {"ds_grid_set", {R(0), R(3), R(0), R(1)}, "undefined"},
        {"ds_grid_get", {R(0), R(-1), R(0)}, "undefined"},
        {"ds_grid_add", {R(0), R(0), R(2), R(1)}, "undefined"},
        {"ds_grid_set_post", {R(0), R(9), R(9), R(1)}, "undefined"},
        {"ds_grid_clear", {R(0), R(6)}, "undefined"},
        {"ds_grid_get", {R(0), R(1), R(1)}, "6"},
    });
    // There is one message for each of the four steps outside the grid, in step order, and the
    // read at [-1,0] reports with the same wording as the writes. The steps inside the grid print
    // nothing.
    EXPECT_EQ(output.Text(),
              "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"
              "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n"
              "Grid 0, index out of bounds writing [0,2] - size is [3,2]\n"
              "Grid 0, index out of bounds writing [9,9] - size is [3,2]\n");
    // Adding to an array or undefined cell raises the conversion error.
    Call("ds_grid_set", {R(0), R(0), R(0), A::U()});
    // Only the "error: " prefix is compared, so the wording of the conversion error can change
    // without breaking this test. The read that follows shows that the failed add left the cell
    // undefined.
    EXPECT_EQ(Call("ds_grid_add", {R(0), R(0), R(0), R(1)}).substr(0, 7), "error: ");
    EXPECT_EQ(Call("ds_grid_get", {R(0), R(0), R(0)}), "undefined");
}

TEST_F(DsGrid, JoinedTextsAreCutTo1023Bytes)
{
    // Each text fits the limit alone, but together they make 1200 bytes. The first 600 survive
    // whole and 1023 - 600 = 423 bytes of the second follow.
    const std::string long1(600, 'a');
    const std::string long2(600, 'b');
    Call("ds_grid_create", {R(1), R(1)});
    Call("ds_grid_set", {R(0), R(0), R(0), S(long1.c_str())});
    Call("ds_grid_add", {R(0), R(0), R(0), S(long2.c_str())});
    const std::string joined = Text("ds_grid_get", {R(0), R(0), R(0)});
    EXPECT_EQ(joined, long1 + std::string(423, 'b'));
}

TEST_F(DsGrid, RectanglesAndDisks)
{
    Call("ds_grid_create", {R(4), R(3)});
    // The columns 2 and 1 sort to 1..2, and the rows 5 and -3 sort to -3..5 and clip to 0..2, so
    // the two middle columns are filled over the full height.
    Call("ds_grid_set_region", {R(0), R(2), R(5), R(1), R(-3), R(1)});  // corners in any order, clipped
    EXPECT_EQ(Cells(0), "0 1 1 0 / 0 1 1 0 / 0 1 1 0");
    Call("ds_grid_add_region", {R(0), R(0), R(0), R(1), R(1), R(10)});
    EXPECT_EQ(Cells(0), "10 11 1 0 / 10 11 1 0 / 0 1 1 0");
    // Row 2 is doubled over columns 1 to 3, turning 1 1 0 into 2 2 0. The corners come right to
    // left here as well.
    Call("ds_grid_multiply_region", {R(0), R(3), R(2), R(1), R(2), R(2)});
    EXPECT_EQ(Cells(0), "10 11 1 0 / 10 11 1 0 / 0 2 2 0");
    // A region past the edge must end up empty and not be clamped to the nearest cell, which would
    // put a 9 in the bottom right corner.
    Call("ds_grid_set_region", {R(0), R(10), R(10), R(20), R(20), R(9)});  // wholly outside
    EXPECT_EQ(Cells(0), "10 11 1 0 / 10 11 1 0 / 0 2 2 0");
    // Disks: a radius of 0 between cells holds none, on a cell holds that cell.
    Call("ds_grid_create", {R(3), R(3)});
    Call("ds_grid_set_disk", {R(1), R(1.5), R(1.5), R(0), R(5)});
    EXPECT_EQ(Cells(1), "0 0 0 / 0 0 0 / 0 0 0");
    Call("ds_grid_set_disk", {R(1), R(1), R(1), R(0), R(5)});
    EXPECT_EQ(Cells(1), "0 0 0 / 0 5 0 / 0 0 0");
    // The radius is inclusive: the four neighbours at distance exactly 1 are changed, the corners
    // at about 1.41 are not. The centre goes from 5 to 6.
    Call("ds_grid_add_disk", {R(1), R(1), R(1), R(1), R(1)});
    EXPECT_EQ(Cells(1), "0 1 0 / 1 6 1 / 0 1 0");
    // Around (0,0) a radius of 1.5 takes in (1,0), (0,1) and the diagonal (1,1) at about 1.41, so
    // 1, 1 and 6 become 3, 3 and 18. Cell (2,0), at distance 2, stays out.
    Call("ds_grid_multiply_disk", {R(1), R(0), R(0), R(1.5), R(3)});
    EXPECT_EQ(Cells(1), "0 3 0 / 3 18 1 / 0 1 0");
    // A radius beyond every bound covers the grid; a NaN centre covers nothing.
    Call("ds_grid_set_disk", {R(1), R(1), R(1), R(1e300), R(2)});
    // The radius 1e300 does not fit an integer and its square overflows a double to infinity, yet
    // all nine cells have to be covered.
    EXPECT_EQ(Cells(1), "2 2 2 / 2 2 2 / 2 2 2");
    // Comparisons with NaN are false, so no cell may count as inside. The value 4 differs from the
    // 2 already stored so that a stray write would show.
    Call("ds_grid_set_disk", {R(1), R(std::nan("")), R(1), R(5), R(4)});
    EXPECT_EQ(Cells(1), "2 2 2 / 2 2 2 / 2 2 2");
}

TEST_F(DsGrid, SumsMeansMinimaAndMaxima)
{
    ConsoleCapture output(OutputConsole);
    Call("ds_grid_create", {R(3), R(1)});
    Call("ds_grid_set", {R(0), R(0), R(0), R(3)});
    Call("ds_grid_set", {R(0), R(1), R(0), S("x")});
    Call("ds_grid_set", {R(0), R(2), R(0), R(5)});
    // The row is 3, 'x', 5. Once the text stands between the numbers, the 3 no longer counts for
    // the minimum, so both searches answer 5. The result depends on the order of the cells.
    EXPECT_EQ(Call("ds_grid_get_max", {R(0), R(0), R(0), R(2), R(0)}), "5");
    EXPECT_EQ(output.Text(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // A text that does not convert compares after any number from either side, so here the
    // minimum ends on the last number too.
    EXPECT_EQ(Call("ds_grid_get_min", {R(0), R(0), R(0), R(2), R(0)}), "5");
    EXPECT_EQ(Call("ds_grid_get_disk_min", {R(0), R(1), R(0), R(1)}), "5");
    EXPECT_EQ(Call("ds_grid_get_disk_max", {R(0), R(1), R(0), R(1)}), "5");
    // The captured text accumulates, so it holds one warning for each of the four calls so far.
    // The one raised by ds_grid_get_disk_max carries the name ds_grid_get_max.
    EXPECT_EQ(output.Text(),
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"
              "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"
              "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // No cell in the area: undefined.
    EXPECT_EQ(Call("ds_grid_get_max", {R(0), R(5), R(5), R(6), R(6)}), "undefined");
    // Means take exact reals only; the rectangle's sum converts numeric texts.
    Call("ds_grid_set", {R(0), R(0), R(0), R(2)});
    Call("ds_grid_set", {R(0), R(1), R(0), S("a")});
    Call("ds_grid_set", {R(0), R(2), R(0), R(4)});
    // The text is left out of the divisor as well as the sum: (2 + 4) / 2 = 3, where dividing by
    // all three cells would give 2.
    EXPECT_EQ(Call("ds_grid_get_mean", {R(0), R(0), R(0), R(2), R(0)}), "3");
    EXPECT_EQ(Call("ds_grid_get_disk_mean", {R(0), R(1), R(0), R(1)}), "3");
    EXPECT_EQ(Call("ds_grid_get_disk_sum", {R(0), R(1), R(0), R(1)}), "6");
    // An area without cells has a mean of 0, unlike the maximum, which is undefined there.
    EXPECT_EQ(Call("ds_grid_get_mean", {R(0), R(7), R(7), R(8), R(8)}), "0");
    Call("ds_grid_set", {R(0), R(1), R(0), S("4")});
    // Only columns 0 and 1 are summed, so the 2 and the converted "4" make 6. An undefined cell in
    // the same place cannot be converted and raises an error instead.
    EXPECT_EQ(Call("ds_grid_get_sum", {R(0), R(0), R(0), R(1), R(0)}), "6");
    Call("ds_grid_set", {R(0), R(1), R(0), A::U()});
    EXPECT_EQ(Call("ds_grid_get_sum", {R(0), R(0), R(0), R(1), R(0)}).substr(0, 7), "error: ");
    // With checks off the mix goes unmentioned.
    DS_SetReleaseMode(false);
    Call("ds_grid_set", {R(0), R(1), R(0), S("x")});
    // The earlier warnings are still in the capture, so silence is checked by comparing with this
    // snapshot and not with an empty string.
    const std::string before = output.Text();
    EXPECT_EQ(Call("ds_grid_get_max", {R(0), R(0), R(0), R(2), R(0)}), "4");
    EXPECT_EQ(output.Text(), before);
    // Equal values: the first in area order wins.
    Call("ds_grid_create", {R(2), R(2)});
    const int32_t a = Hold(ArrayOfReals({1}));
    Call("ds_grid_clear", {R(1), R(7)});
    // The array sits at (1,0) and the other cells hold 7. It must not displace the 7 already met
    // at (0,0).
    Call("ds_grid_set", {R(1), R(1), R(0), A::H(a)});
    EXPECT_EQ(Call("ds_grid_get_min", {R(1), R(0), R(0), R(1), R(1)}), "7");
}

TEST_F(DsGrid, ValueSearchesVisitColumnByColumn)
{
    // The three matches are at (2,0), (1,2) and (1,1). A row by row search would stop at (2,0),
    // while going down each column in turn finds (1,1) first. The x and y built-ins search
    // separately and have to agree on that cell.
    Call("ds_grid_create", {R(3), R(3)});
    Call("ds_grid_set", {R(0), R(2), R(0), S("k")});
    Call("ds_grid_set", {R(0), R(1), R(2), S("k")});
    Call("ds_grid_set", {R(0), R(1), R(1), S("k")});
    RunSteps({
        {"ds_grid_value_exists", {R(0), R(0), R(0), R(2), R(2), S("k")}, "1"},
        {"ds_grid_value_x", {R(0), R(0), R(0), R(2), R(2), S("k")}, "1"},  // leftmost
        {"ds_grid_value_y", {R(0), R(0), R(0), R(2), R(2), S("k")}, "1"},  // then topmost
        {"ds_grid_value_x", {R(0), R(2), R(0), R(2), R(2), S("k")}, "2"},
        {"ds_grid_value_exists", {R(0), R(0), R(0), R(0), R(2), S("k")}, "0"},
        {"ds_grid_value_x", {R(0), R(0), R(0), R(0), R(2), S("k")}, "-1"},
        {"ds_grid_value_y", {R(0), R(0), R(0), R(0), R(2), S("k")}, "-1"},
        {"ds_grid_value_disk_exists", {R(0), R(2), R(0), R(0.5), S("k")}, "1"},
        {"ds_grid_value_disk_x", {R(0), R(1), R(2), R(0.9), S("k")}, "1"},
        {"ds_grid_value_disk_y", {R(0), R(1), R(2), R(0.9), S("k")}, "2"},
        {"ds_grid_value_disk_exists", {R(0), R(0), R(0), R(0.9), S("k")}, "0"},
        {"ds_grid_value_disk_y", {R(0), R(0), R(0), R(0.9), S("k")}, "-1"},
        {"ds_grid_value_exists", {R(0), R(0), R(0), R(2), R(2), R(0.000000001)}, "1"},  // the precision
    });
}

// A region copied onto an overlapping part of its own grid is read before it is written.
TEST_F(DsGrid, GridRegionsCopyAsFromAnUnchangedSource)
{
    // The first four numbers are two opposite corners of the source region, and dx, dy is where
    // the region is placed in the target.
    struct Case {
        int32_t x1, y1, x2, y2, dx, dy;
    };
    // The shifts go right, down, up and left, and diagonally, because an in-place copy that is
    // right in one direction can overwrite unread cells in another. With a target of (2,3) only
    // the values 0 and 1 still fit, in the last row. With -5 as the target column every cell lands
    // left of the grid, so nothing changes.
    const Case cases[] = {
        {0, 0, 3, 3, 1, 0}, {0, 0, 3, 3, 0, 1}, {1, 1, 3, 3, 0, 0}, {0, 0, 2, 2, 1, 1},
        {3, 3, 0, 0, -1, -2}, {0, 0, 3, 3, 2, 3}, {0, 0, 9, 9, -5, 0},
    };
    for (const Case& c : cases) {
        // Freeing everything makes the ids start from 0 again, which lets each case use the fixed
        // ids 0 to 3.
        DS_FreeAll();
        Call("ds_grid_create", {R(4), R(4)});
        Number(0);
        Call("ds_grid_create", {R(4), R(4)});
        Call("ds_grid_copy", {R(1), R(0)});  // an unchanged copy
        Call("ds_grid_set_grid_region", {R(0), R(0), R(c.x1), R(c.y1), R(c.x2), R(c.y2), R(c.dx), R(c.dy)});
        Call("ds_grid_set_grid_region", {R(1), R(1), R(c.x1), R(c.y1), R(c.x2), R(c.y2), R(c.dx), R(c.dy)});
        // The second used its own grid too: do it again from a third, fresh copy.
        Call("ds_grid_create", {R(4), R(4)});
        Number(2);
        Call("ds_grid_create", {R(4), R(4)});
        // The target needs the same numbers as the source beforehand, since the comparison also
        // covers the cells that the region does not reach.
        Call("ds_grid_copy", {R(3), R(2)});
        // Source and target are different grids here, so no write can disturb a later read. That
        // makes grid 3 the reference for the in-place copy in grid 0.
        Call("ds_grid_set_grid_region", {R(3), R(2), R(c.x1), R(c.y1), R(c.x2), R(c.y2), R(c.dx), R(c.dy)});
        EXPECT_EQ(Cells(0), Cells(3)) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " to " << c.dx << "," << c.dy;
    }
    // A shift by one column to the right, spelled out.
    DS_FreeAll();
    Call("ds_grid_create", {R(3), R(1)});
    Number(0);
    // From 0 1 2, the 0 moves to column 1, the 1 to column 2, and the 2 falls off the edge.
    // Writing left to right without care would spread the first 0 and give 0 0 0.
    Call("ds_grid_set_grid_region", {R(0), R(0), R(0), R(0), R(2), R(0), R(1), R(0)});
    EXPECT_EQ(Cells(0), "0 0 1");
    // The region is added onto itself at the same place, so each cell doubles. The multiplication
    // after it squares the last cell, 2 * 2 = 4.
    Call("ds_grid_add_grid_region", {R(0), R(0), R(0), R(0), R(2), R(0), R(0), R(0)});
    EXPECT_EQ(Cells(0), "0 0 2");
    Call("ds_grid_multiply_grid_region", {R(0), R(0), R(2), R(0), R(2), R(0), R(2), R(0)});
    EXPECT_EQ(Cells(0), "0 0 4");
    // Across grids of other sizes, clipped by both.
    Call("ds_grid_create", {R(2), R(2)});
    Call("ds_grid_clear", {R(1), S("t")});
    // Grid 1 is 2x2 but is placed at column 2 of a 3x1 grid, so only its top left cell fits.
    Call("ds_grid_set_grid_region", {R(0), R(1), R(0), R(0), R(1), R(1), R(2), R(0)});
    EXPECT_EQ(Cells(0), "0 0 't'");
    // A dead source id raises the error even though the target grid is live.
    EXPECT_EQ(Call("ds_grid_set_grid_region", {R(0), R(7), R(0), R(0), R(1), R(1), R(0), R(0)}),
              "error: Data structure with index does not exist.");
}

TEST_F(DsGrid, ResizeCopyAndSort)
{
    Call("ds_grid_create", {R(3), R(3)});
    Number(0);
    // Cells keep their coordinates, not their position in storage. The third column, 2 5 8, is
    // dropped and the new fourth row is filled with 0; keeping the storage order would have given
    // 0 1 / 2 3.
    Call("ds_grid_resize", {R(0), R(2), R(4)});
    EXPECT_EQ(Cells(0), "0 1 / 3 4 / 6 7 / 0 0");
    Call("ds_grid_create", {R(1), R(1)});
    // The 1x1 target takes over the source's size of 2x4 along with its values.
    Call("ds_grid_copy", {R(1), R(0)});
    EXPECT_EQ(Cells(1), Cells(0));
    // Sorting by a column moves whole rows.
    Call("ds_grid_create", {R(2), R(4)});
    // The second column holds ten times the key, so a sort that moved only the key column would
    // leave mismatched pairs.
    const double keys[] = {3, 1, 4, 2};
    for (int y = 0; y < 4; ++y) {
        Call("ds_grid_set", {R(2), R(0), R(y), R(keys[y])});
        Call("ds_grid_set", {R(2), R(1), R(y), R(10 * keys[y])});
    }
    Call("ds_grid_sort", {R(2), R(0), A::B(true)});
    EXPECT_EQ(Cells(2), "1 10 / 2 20 / 3 30 / 4 40");
    Call("ds_grid_sort", {R(2), R(1), A::B(false)});
    EXPECT_EQ(Cells(2), "4 40 / 3 30 / 2 20 / 1 10");
    // A column outside the grid, negative or beyond, does nothing.
    Call("ds_grid_sort", {R(2), R(2), A::B(true)});
    Call("ds_grid_sort", {R(2), R(-1), A::B(true)});
    EXPECT_EQ(Cells(2), "4 40 / 3 30 / 2 20 / 1 10");
    // A size no grid can have is refused before anything is allocated.
    const char* refused = "error: Memory allocation failed: Attempting to allocate 18446744073709551584 bytes\n";
    // At 16 bytes a cell, -1 * 2 cells come to -32 bytes, which as an unsigned 64-bit number is
    // 18446744073709551584. The resize to 2 by -1 gives the same product.
    EXPECT_EQ(Call("ds_grid_create", {R(-1), R(2)}), refused);
    EXPECT_EQ(Call("ds_grid_resize", {R(2), R(2), R(-1)}), refused);
    // Each side is acceptable alone, but the 10,000,000,000 cells exceed 32 bits, so the size has
    // to be worked out in 64 bits.
    EXPECT_EQ(Call("ds_grid_create", {R(100000), R(100000)}),
              "error: Memory allocation failed: Attempting to allocate 160000000000 bytes\n");
    // The refused resize left grid 2 with its old width.
    EXPECT_EQ(Call("ds_grid_width", {R(2)}), "2");
    // Empty grids are grids.
    EXPECT_EQ(Call("ds_grid_create", {R(0), R(5)}), "3");
    // The empty grid got id 3, next after 0 to 2, so the refused creations took up no slot.
    EXPECT_EQ(Call("ds_grid_width", {R(3)}), "0");
    EXPECT_EQ(Call("ds_grid_get_max", {R(3), R(0), R(0), R(5), R(5)}), "undefined");
}

// A grid of two billion columns and no row holds no cell: nothing walks its columns.
TEST_F(DsGrid, AVeryWideGridWithoutRowsHasNothingToWalk)
{
    // The cell count is 2000000000 * 0 = 0, so the size check lets the grid through. A loop with
    // the columns outside and the rows inside would still turn two billion times, so each
    // operation has to notice the missing rows first.
    RunSteps({
        {"ds_grid_create", {R(2000000000), R(0)}, "0"},
        {"ds_grid_width", {R(0)}, "2000000000"},
        {"ds_grid_set_region", {R(0), R(0), R(0), R(1999999999), R(5), R(1)}, "undefined"},
        {"ds_grid_get_sum", {R(0), R(0), R(0), R(1999999999), R(5)}, "0"},
        {"ds_grid_shuffle", {R(0)}, "undefined"},
        {"ds_grid_resize", {R(0), R(2000000000), R(0)}, "undefined"},
        {"ds_grid_sort", {R(0), R(1), A::B(true)}, "undefined"},
        {"ds_grid_create", {R(1), R(1)}, "1"},
    });
    const std::string text = Text("ds_grid_write", {R(0)});
    // With no cell to store, the text stays at 24 digits however wide the grid is.
    EXPECT_EQ(text, "5B02000000943577" "00000000");
    // Grid 1 was 1x1 and takes its dimensions from the text, so an empty grid survives writing and
    // reading.
    Call("ds_grid_read", {R(1), S(text.c_str())});
    EXPECT_EQ(Call("ds_grid_width", {R(1)}), "2000000000");
    EXPECT_EQ(Call("ds_grid_height", {R(1)}), "0");
}

TEST_F(DsGrid, ShuffleKeepsTheCells)
{
    Call("ds_grid_create", {R(5), R(4)});
    Number(0);
    Call("ds_grid_shuffle", {R(0)});
    std::vector<int> cells;
    bool moved = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            cells.push_back(static_cast<int>(Real("ds_grid_get", {R(0), R(x), R(y)})));
            // Once a cell is found away from its numbered place the flag stays true, so a shuffle
            // that does nothing fails the last check.
            moved = moved || cells.back() != x + 5 * y;
        }
    // Sorted, the cells must be exactly 0 to 19, which rules out a lost or duplicated value
    // whatever order the shuffle chose.
    std::sort(cells.begin(), cells.end());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cells[i], i);
    EXPECT_TRUE(moved);
}

// Release mode swaps in handlers that check nothing aloud, yet never reach outside a grid.
TEST_F(DsGrid, UncheckedAccessStaysInsideLiveGrids)
{
    ConsoleCapture output(OutputConsole);
    Call("ds_grid_create", {R(2), R(2)});
    // Passing false turns the checks off. Cells outside the grid and ids without a grid then read
    // as undefined, and writes to them are dropped, with neither a message nor an error.
    DS_SetReleaseMode(false);
    EXPECT_FALSE(ErrorChecksEnabled);
    RunSteps({
        {"ds_grid_set", {R(0), R(1), R(1), R(4)}, "undefined"},
        {"ds_grid_get", {R(0), R(1), R(1)}, "4"},
        {"ds_grid_get", {R(0), R(2), R(0)}, "undefined"},
        {"ds_grid_get", {R(0), R(-1), R(0)}, "undefined"},
        {"ds_grid_set", {R(0), R(0), R(5), R(4)}, "undefined"},
        {"ds_grid_get", {R(9), R(0), R(0)}, "undefined"},
        {"ds_grid_set", {R(-1), R(0), R(0), R(1)}, "undefined"},
    });
    EXPECT_EQ(output.Text(), "");
    // Switching back must bring the checked handlers into use again: the same read of grid 9 that
    // answered undefined above now raises the error.
    DS_SetReleaseMode(true);
    EXPECT_EQ(Call("ds_grid_get", {R(9), R(0), R(0)}), "error: Data structure with index does not exist.");
}

}  // namespace
