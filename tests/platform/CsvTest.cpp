// The CSV reader over a recording grid target.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Csv.h"
#include "platform/MemoryManager.h"
#include "support/TempDir.h"

namespace {

// Grids the reader makes, as the test sees them: cells by (column, row).
struct FakeGrid {
    int32_t width = 0;
    int32_t height = 0;
    // A missing key means never stored, which differs from a stored empty text.
    std::map<std::pair<int32_t, int32_t>, std::string> cells;
};
std::vector<FakeGrid> g_grids;
std::vector<int32_t> g_destroyed;

// An id is the index of the grid in g_grids, so the first grid after SetUp has id 0.
int32_t Create(int32_t w, int32_t h)
{
    g_grids.push_back({w, h, {}});
    return static_cast<int32_t>(g_grids.size()) - 1;
}
// The pointer goes into the vector and holds only until the next Create, which may move the grids.
void* Get(int32_t id) { return id >= 0 && id < static_cast<int32_t>(g_grids.size()) ? &g_grids[static_cast<size_t>(id)] : nullptr; }
void SetCell(void* grid, int32_t column, int32_t row, const char* text, size_t length)
{
    auto* g = static_cast<FakeGrid*>(grid);
    // Cells outside the grid are ignored, so they would not show up in the result even if the
    // reader passed them on.
    if (column < 0 || column >= g->width || row < 0 || row >= g->height) return;
    g->cells[{column, row}] = std::string(text, length);
}
void Destroy(int32_t id) { g_destroyed.push_back(id); }

class Csv : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_grids.clear();
        g_destroyed.clear();
        CsvGridTarget target;
        target.create = Create;
        target.get = Get;
        target.setCell = SetCell;
        target.destroy = Destroy;
        CSV_SetGridTarget(&target);
    }
    void TearDown() override { CSV_SetGridTarget(nullptr); }

    // The grid of a text written to a file and loaded: "w x h: a|b / c|<>" with <> for a cell
    // never stored, or "-1".
    std::string Load(const std::string& text)
    {
        const std::string path = m_dir.file("t.csv");
        TempDir::Write(path, text);
        const int32_t id = Support_LoadCSV(path.c_str());
        if (id < 0) return "-1";
        const FakeGrid& g = g_grids[static_cast<size_t>(id)];
        std::string all = std::to_string(g.width) + " x " + std::to_string(g.height) + ":";
        for (int32_t y = 0; y < g.height; ++y) {
            all += y > 0 ? " / " : " ";
            for (int32_t x = 0; x < g.width; ++x) {
                // Looks the cell up without creating it, so that a gap can be shown as <>.
                const auto it = g.cells.find({x, y});
                all += (x > 0 ? "|" : "") + (it != g.cells.end() ? it->second : std::string("<>"));
            }
        }
        return all;
    }

    TempDir m_dir;
};

TEST_F(Csv, FilesBecomeGridsOfStrings)
{
    struct Case {
        const char* what;
        std::string text;
        const char* grid;
    };
    // The first line kept sets the width: under "a,b,c" the line "1" leaves two cells unstored and
    // the 4 of "1,2,3,4" is lost. The empty row after a final LF still stores its first field as
    // an empty text, hence "|<>".
    const std::vector<Case> cases = {
        {"CR LF lines", "a,b,c\r\n1,2,3\r\n", "3 x 2: a|b|c / 1|2|3"},
        {"no final line end", "a,b\r\n1,2", "2 x 2: a|b / 1|2"},
        {"a final LF adds an empty row", "a,b\n1,2\n", "2 x 3: a|b / 1|2 / |<>"},
        {"a final CR adds nothing", "a\rb\r", "1 x 2: a / b"},
        {"a quoted comma", "\"x,y\",z", "2 x 1: x,y|z"},
        {"a doubled quote stores one", "\"a\"\"b\",c", "2 x 1: a\"b|c"},
        {"of two lone quotes the second is stored", "a\"b\"c,d", "2 x 1: ab\"c|d"},
        {"a quote inside a field opens nothing", "a\"b,c", "2 x 1: ab|c"},
        {"a quote closes before a comma or the end", "\"a\"b\",c", "2 x 1: ab|c"},
        {"short and long lines", "a,b,c\n1\n1,2,3,4", "3 x 3: a|b|c / 1|<>|<> / 1|2|3"},
        {"empty fields", ",\n,", "2 x 2: | / |"},
        {"one empty line", "\r\n", "1 x 1: "},
        {"an empty first line is skipped", "\na,b", "2 x 1: a|b"},
        {"an LF after a line end is skipped", "a\n\nb", "1 x 2: a / b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.text), c.grid) << c.what;
}

TEST_F(Csv, WhatGivesNoGrid)
{
    EXPECT_EQ(Load(""), "-1");
    EXPECT_EQ(Support_LoadCSV(m_dir.file("missing.csv").c_str()), -1);
    EXPECT_EQ(Support_LoadCSV(nullptr), -1);
    // No target installed: nothing can be made.
    CSV_SetGridTarget(nullptr);
    EXPECT_EQ(Load("a,b"), "-1");
    // No attempt above may leave a grid behind that was made and then given up.
    EXPECT_TRUE(g_grids.empty());
}

// A short text with a wide first line and many lines asks for more cells than it could fill.
TEST_F(Csv, GridsFarLargerThanTheirTextAreRefused)
{
    // 5000 commas make 5001 columns, and the 5000 line feeds below make 5001 rows, counting the
    // empty last one.
    std::string text(5000, ',');
    for (int i = 0; i < 5000; ++i) text += "x\n";  // 15 KB for 25 million cells
    EXPECT_EQ(Load(text), "-1");
    EXPECT_TRUE(g_grids.empty());
    // Within a million cells any text goes.
    std::string million(999, ',');
    // 1000 columns by 1000 rows: exactly a million cells, so the limit itself is still allowed.
    for (int i = 0; i < 999; ++i) million += "\nx";
    EXPECT_EQ(Load(million).substr(0, 13), "1000 x 1000: ");
}

TEST_F(Csv, TheStepsByThemselves)
{
    struct Count {
        const char* text;
        int32_t lines;
    };
    // CR LF counts as one line end, but LF CR as two. The count is an upper estimate for the
    // split: "a\n\nb" counts 3 here, while the loaded grid above has only 2 rows because the
    // second LF is skipped.
    const Count counts[] = {{"", 0},      {"a", 1},        {"a\r\n", 1},  {"a\n", 2},  {"a\r", 1},
                            {"a\n\nb", 3}, {"a\r\n\r\nb", 2}, {"\r\n", 1}, {"\n\n", 3}, {"a\n\rb", 3}};
    for (const Count& c : counts) EXPECT_EQ(CSV_CountLines(c.text), c.lines) << c.text;
    EXPECT_EQ(CSV_CountFields(nullptr), 0);
    EXPECT_EQ(CSV_CountFields(""), 1);
    EXPECT_EQ(CSV_CountFields("a,\"b,c\",d"), 3);
    // An unclosed quote takes in the rest of the text, commas included.
    EXPECT_EQ(CSV_CountFields("\"unclosed,still,one"), 1);

    char text[] = "x,y\r\nz\n";
    int32_t split = 0;
    char** lines = CSV_SplitLines(text, CSV_CountLines(text), &split);
    ASSERT_EQ(split, 3);
    EXPECT_STREQ(lines[0], "x,y");
    EXPECT_STREQ(lines[1], "z");
    EXPECT_STREQ(lines[2], "");
    const int32_t id = Create(2, 3);
    // The grid matches the text, 2 columns by 3 lines. The next call fails because Get knows no
    // grid 99.
    EXPECT_TRUE(CSV_FillGrid(lines, split, id));
    EXPECT_FALSE(CSV_FillGrid(lines, split, 99));
    // The caller owns the array of lines, and one free releases it. It must come after the last
    // use by CSV_FillGrid.
    QV_FREE(lines);
    EXPECT_EQ(g_grids[0].cells.at({1, 0}), "y");
    CSV_SetCell(nullptr, 0, 0, "no grid", 7);
    // A null text is ignored and not stored as an empty one, so the "x" from the fill survives.
    CSV_SetCell(&g_grids[0], 0, 0, nullptr, 0);
    EXPECT_EQ(g_grids[0].cells.at({0, 0}), "x");
}

}  // namespace
