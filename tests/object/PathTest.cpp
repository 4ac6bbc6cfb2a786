// Paths: the computed list of straight and smooth paths, closed and open, lookups by
// position, the edits and their bounds, the path table with the "PATH" reader, and drawing.
#include <cmath>

#include "MotionTestSupport.h"
#include "platform/DataReader.h"
#include "support/OffscreenDevice.h"

namespace {

// The plain tests build CPath objects in place, fill them through Fill and compare whole point
// lists as text, because one string shows the order, the count and the values together. ComputedOf
// reads the list a path derives from its points, ControlOf the points it was given, and PositionAt
// one lookup along the derived list. The table tests go through a built game image whose "PATH"
// chunk is handed to the reader, so a test can alter the image between building and loading. The
// drawing tests need an open frame on a small offscreen surface and judge the result by the
// vertices waiting in the batch or, after a flush, by the pixels read back.
struct XY {
    float x, y;
};

std::vector<XY> ComputedOf(const CPath& path)
{
    std::vector<XY> points;
    for (int32_t i = 0; i < path.GetComputedCount(); ++i) points.push_back({path.GetComputedPoint(i).x, path.GetComputedPoint(i).y});
    return points;
}

std::vector<XY> ControlOf(const CPath& path)
{
    std::vector<XY> points;
    for (int32_t i = 0; i < path.GetCount(); ++i) points.push_back({path.GetPoint(i).x, path.GetPoint(i).y});
    return points;
}

// Joins the points with blanks; the first gets none because the text is still empty then. %g keeps
// six significant digits and drops trailing zeros, so 5.25 prints as "5.25" and 100 as "100", and
// noise beyond the sixth digit does not reach the comparison. An empty list gives an empty string.
std::string Text(const std::vector<XY>& points)
{
    std::string text;
    for (const XY& p : points) {
        char one[64];
        std::snprintf(one, sizeof one, "%s(%g,%g)", text.empty() ? "" : " ", p.x, p.y);
        text += one;
    }
    return text;
}

// Appends at a speed factor of 100 without clearing first. That factor is the last number in the
// expected lookups, as in "(50,0) 100".
void Fill(CPath& path, const std::vector<XY>& points)
{
    for (const XY& p : points) path.AddPoint(p.x, p.y, 100.0f);
}

std::string PositionAt(const CPath& path, float t)
{
    float x, y, speed;
    path.GetPosition(t, &x, &y, &speed);
    char text[64];
    std::snprintf(text, sizeof text, "(%g,%g) %g", x, y, speed);
    return text;
}

}  // namespace

TEST(PathTest, ANewPathIsClosedStraightOfPrecisionFourAndLooksUpAsTheOriginAtFullSpeed)
{
    CPath path;
    EXPECT_TRUE(path.GetClosed());
    EXPECT_EQ(path.GetKind(), kPathStraight);
    EXPECT_EQ(path.GetPrecision(), 4);
    EXPECT_EQ(path.GetLength(), 0.0f);
    // An empty path still answers a lookup with speed 100, unlike GetPoint outside the list, which
    // answers 0.
    EXPECT_EQ(PositionAt(path, 0.5f), "(0,0) 100");
}

TEST(PathTest, StraightPathsRunThroughTheirPointsAndClosedOnesBackToTheFirst)
{
    struct Case {
        const char* what;
        bool closed;
        std::vector<XY> points;
        const char* computed;
        float length;
        float t;
        const char* at;
    };
    // A lookup takes t as a share of the length. Closed, 0.75 of 200 is 150 units: 100 out and 50
    // back, so (50,0). At the open corner, 0.5 of 70 is 35 units: 30 along the first side and 5
    // along the second, so (30,5). Values of t outside 0 to 1 stop at the ends, and stretches of
    // no length must still give a finite position.
    const Case cases[] = {
        {"open", false, {{0, 0}, {100, 0}}, "(0,0) (100,0)", 100.0f, 0.5f, "(50,0) 100"},
        {"closed", true, {{0, 0}, {100, 0}}, "(0,0) (100,0) (0,0)", 200.0f, 0.75f, "(50,0) 100"},
        {"one point, closed", true, {{7, 8}}, "(7,8) (7,8)", 0.0f, 0.5f, "(7,8) 100"},
        {"open corner", false, {{0, 0}, {30, 0}, {30, 40}}, "(0,0) (30,0) (30,40)", 70.0f, 0.5f, "(30,5) 100"},
        {"past the end", false, {{0, 0}, {30, 0}, {30, 40}}, "(0,0) (30,0) (30,40)", 70.0f, 1.5f, "(30,40) 100"},
        {"before the start", false, {{0, 0}, {30, 0}, {30, 40}}, "(0,0) (30,0) (30,40)", 70.0f, -1.0f, "(0,0) 100"},
        {"a stretch of no length", false, {{0, 0}, {0, 0}, {10, 0}}, "(0,0) (0,0) (10,0)", 10.0f, 0.5f, "(5,0) 100"},
        {"no length at all", false, {{5, 5}, {5, 5}}, "(5,5) (5,5)", 0.0f, 0.5f, "(5,5) 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPath path;
        // A new path is closed, so the open cases have to say so.
        path.SetClosed(c.closed);
        Fill(path, c.points);
        EXPECT_EQ(Text(ComputedOf(path)), c.computed);
        EXPECT_EQ(path.GetLength(), c.length);
        EXPECT_EQ(PositionAt(path, c.t), c.at);
    }
}

TEST(PathTest, PointsAddedOneByOneGiveTheSameListAsPointsGivenAtOnce)
{
    // The table loads its paths whole; scripts and the planners add point after point.
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        CPath added, assigned;
        added.SetClosed(closed);
        // The sides are 5, 6 and the root of 116 (4 across, 10 up); the way back from (-1,0) to
        // the origin adds 1 when closed.
        Fill(added, {{0, 0}, {3, 4}, {3, 10}, {-1, 0}});
        assigned.Assign(&added);
        assigned.SetPrecision(4);  // recomputed from scratch
        // In the closed case each added point has to take the place of the closing point before
        // it; closing points left in the middle would make this list the longer one.
        ASSERT_EQ(added.GetComputedCount(), assigned.GetComputedCount());
        for (int32_t i = 0; i < added.GetComputedCount(); ++i)
            EXPECT_EQ(added.GetComputedPoint(i).distance, assigned.GetComputedPoint(i).distance) << i;
        const float open = 11.0f + std::sqrt(116.0f);
        EXPECT_EQ(added.GetLength(), closed ? open + 1.0f : open);
    }
}

TEST(PathTest, ASmoothPathFollowsTheQuadraticPiecesBetweenTheMiddlesOfItsSides)
{
    CPath two;
    two.SetClosed(false);
    two.SetKind(kPathSmooth);
    // With only two points there is no inner point to pull a curve, so a smooth open path falls
    // back to its two ends.
    Fill(two, {{0, 0}, {100, 0}});
    EXPECT_EQ(Text(ComputedOf(two)), "(0,0) (100,0)") << "two points have no piece";

    CPath path;
    path.SetClosed(false);
    path.SetKind(kPathSmooth);
    Fill(path, {{0, 0}, {100, 0}, {100, 100}});
    const std::vector<XY> points = ComputedOf(path);
    // Four levels of halving give 2^4 - 1 = 15 curve points, and an open path adds its own first
    // and last point, hence 17.
    ASSERT_EQ(points.size(), 17u) << "precision 4: 15 points on the one piece";
    EXPECT_EQ(points.front().x, 0.0f);
    EXPECT_EQ(points.front().y, 0.0f);
    EXPECT_EQ(points.back().x, 100.0f);
    EXPECT_EQ(points.back().y, 100.0f);
    // The piece from (50,0) pulled by (100,0) to (100,50), at s = k/16 in order.
    for (int k = 1; k <= 15; ++k) {
        // Index 0 holds the path's first point, so points[k] is the k-th curve point. The piece's
        // own ends, s = 0 and s = 1, are not in the list. For k = 8, s is 0.5 and the point is
        // (87.5, 12.5).
        const double s = k / 16.0;
        const double bx = (1 - s) * (1 - s) * 50 + 2 * s * (1 - s) * 100 + s * s * 100;
        // The start and the pull point both have y = 0, so only the end's term is left.
        const double by = s * s * 50;
        EXPECT_NEAR(points[k].x, bx, 1e-4) << k;
        EXPECT_NEAR(points[k].y, by, 1e-4) << k;
    }

    // A pull point within 4 units of both ends of its piece adds only the piece's middle.
    CPath small;
    small.SetClosed(false);
    small.SetKind(kPathSmooth);
    // The piece runs from (3,0) to (6,3), each 3 units from the pull point (6,0). Its middle is a
    // quarter of each end plus half the pull point: x = 0.75 + 3 + 1.5 = 5.25 and y = 0.75.
    Fill(small, {{0, 0}, {6, 0}, {6, 6}});
    EXPECT_EQ(Text(ComputedOf(small)), "(0,0) (5.25,0.75) (6,6)");
}

TEST(PathTest, ClosedSmoothPathsCloseOnTheirFirstCurvePointAndPrecisionZeroLeavesThemEmpty)
{
    CPath square;
    square.SetKind(kPathSmooth);
    // The path keeps its default of being closed, so every corner pulls a piece. The first piece
    // belongs to the second point, (6,0), and the last to the first point, (0,0). The corners
    // themselves are not in the list.
    Fill(square, {{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    // Four pieces of one point each (every pull point within 4 units of its ends).
    EXPECT_EQ(Text(ComputedOf(square)), "(5.25,0.75) (5.25,5.25) (0.75,5.25) (0.75,0.75) (5.25,0.75)");

    // With no curve points there is nothing to close on, and lookups answer as they do for a path
    // without points.
    square.SetPrecision(0);
    EXPECT_EQ(square.GetComputedCount(), 0);
    EXPECT_EQ(square.GetLength(), 0.0f);
    EXPECT_EQ(PositionAt(square, 0.5f), "(0,0) 100");
}

TEST(PathTest, EditsKeepToTheirBoundsAndRecomputeTheList)
{
    struct Case {
        const char* what;
        void (*edit)(CPath& path);
        const char* control;
    };
    // Changing takes indices below the count, while inserting also takes the count itself. Flip,
    // mirror, rescale and rotate work about the centre, here (5,10): rescaling by 2 and 0.5 gives
    // x = 5 - 10 and 5 + 10, y = 10 - 5 and 10 + 5. Appending a path to itself must double it once
    // and not chase its own growing end.
    const Case cases[] = {
        {"change at the count does nothing", [](CPath& p) { p.ChangePoint(2, 9, 9, 100); }, "(0,0) (10,20)"},
        {"change", [](CPath& p) { p.ChangePoint(1, 9, 9, 100); }, "(0,0) (9,9)"},
        {"insert at the count appends", [](CPath& p) { p.InsertPoint(2, 5, 5, 100); }, "(0,0) (10,20) (5,5)"},
        {"insert at 0", [](CPath& p) { p.InsertPoint(0, 5, 5, 100); }, "(5,5) (0,0) (10,20)"},
        {"insert past the count does nothing", [](CPath& p) { p.InsertPoint(3, 5, 5, 100); }, "(0,0) (10,20)"},
        {"delete outside does nothing", [](CPath& p) { p.DeletePoint(-1); }, "(0,0) (10,20)"},
        {"delete", [](CPath& p) { p.DeletePoint(0); }, "(10,20)"},
        {"flip", [](CPath& p) { p.Flip(); }, "(0,20) (10,0)"},
        {"mirror", [](CPath& p) { p.Mirror(); }, "(10,0) (0,20)"},
        {"reverse", [](CPath& p) { p.Reverse(); }, "(10,20) (0,0)"},
        {"shift", [](CPath& p) { p.Shift(-1, 2); }, "(-1,2) (9,22)"},
        {"rescale about the centre", [](CPath& p) { p.Rescale(2, 0.5f); }, "(-5,5) (15,15)"},
        {"rotate 180 about the centre", [](CPath& p) { p.Rotate(180); }, "(10,20) (0,0)"},
        {"append itself", [](CPath& p) { p.Append(&p); }, "(0,0) (10,20) (0,0) (10,20)"},
        {"append nothing", [](CPath& p) { p.Append(nullptr); }, "(0,0) (10,20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPath path;
        path.SetClosed(false);
        Fill(path, {{0, 0}, {10, 20}});
        c.edit(path);
        std::string control = Text(ControlOf(path));
        // Rotation goes through sine and cosine: within a millionth of the expected points.
        if (std::string(c.what).rfind("rotate", 0) == 0) {
            EXPECT_NEAR(path.GetPoint(0).x, 10, 1e-5);
            EXPECT_NEAR(path.GetPoint(0).y, 20, 1e-5);
            EXPECT_NEAR(path.GetPoint(1).x, 0, 1e-5);
            EXPECT_NEAR(path.GetPoint(1).y, 0, 1e-5);
        } else {
            EXPECT_EQ(control, c.control);
        }
        // This holds because the path is open and straight; a closed one would have one computed
        // point more.
        EXPECT_EQ(Text(ComputedOf(path)), Text(ControlOf(path))) << "the straight list follows the points";
    }
}

TEST(PathTest, APositiveRotationTurnsThePathAnticlockwiseOnTheScreen)
{
    CPath path;
    path.SetClosed(false);
    Fill(path, {{0, 0}, {10, 0}});
    path.Rotate(90);
    // The left end goes down the screen (y grows downwards), the right end up.
    EXPECT_NEAR(path.GetPoint(0).x, 5, 1e-5);
    // About the centre (5,0) the left end's offset (-5,0) becomes (0,5).
    EXPECT_NEAR(path.GetPoint(0).y, 5, 1e-5);
    EXPECT_NEAR(path.GetPoint(1).x, 5, 1e-5);
    EXPECT_NEAR(path.GetPoint(1).y, -5, 1e-5);
}

TEST(PathTest, KindPrecisionAndPointLookupsTakeOnlyWhatTheyAllow)
{
    CPath path;
    // The setter clamps to 0 to 8, so 12 becomes 8 and -1 becomes 0.
    path.SetPrecision(12);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetPrecision(-1);
    EXPECT_EQ(path.GetPrecision(), 0);
    path.SetKind(2);
    EXPECT_EQ(path.GetKind(), kPathStraight);
    path.SetKind(-1);
    EXPECT_EQ(path.GetKind(), kPathStraight);
    path.SetKind(1);
    EXPECT_EQ(path.GetKind(), kPathSmooth);
    path.AddPoint(1, 2, 50);
    EXPECT_EQ(path.GetPoint(0).speed, 50.0f);
    // With one point stored, 1 is the first index past the end. Each of these gives a zeroed
    // point, speed included.
    for (int32_t outside : {-1, 1, 1000}) {
        EXPECT_EQ(path.GetPoint(outside).x, 0.0f);
        EXPECT_EQ(path.GetPoint(outside).speed, 0.0f);
    }
    path.Clear();
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetComputedCount(), 0);
    EXPECT_EQ(path.GetLength(), 0.0f);
}

TEST(PathTest, TheSpeedFactorIsInterpolatedLikeThePosition)
{
    CPath path;
    path.SetClosed(false);
    path.AddPoint(0, 0, 100);
    path.AddPoint(10, 0, 50);
    EXPECT_EQ(path.GetSpeed(0.5f), 75.0f);
    EXPECT_EQ(path.GetSpeed(1.0f), 50.0f);
}

// ---- the path table ----

class PathTableTest : public MotionTest {
public:
    // An empty optional becomes an empty slot in the chunk, so the indices of the later paths do
    // not shift.
    bool LoadPaths(const std::vector<std::optional<PathSpec>>& paths)
    {
        game.Header({});
        game.Paths(paths);
        image = game.Build();
        return LoadBuilt();
    }
    bool LoadBuilt()
    {
        const size_t body = BodyOf("PATH");
        // The reader gets the chunk and the whole file, since the record offsets in the chunk
        // count from the start of the file.
        return Path_Load(image.data() + body, static_cast<int64_t>(SizeOf("PATH")), image.data(), static_cast<int64_t>(image.size()));
    }
};

TEST_F(PathTableTest, ThePathChunkFillsTheTableWithEmptySlotsKept)
{
    ASSERT_TRUE(LoadPaths({PathSpec{.name = "path_a", .kind = 1, .closed = true, .precision = 12, .points = {{0, 0}, {64, 0, 50}, {64, 64}}},
                           std::nullopt,
                           PathSpec{.name = "path_b", .points = {{1, 2}, {3, 4}}}}));
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_EQ(Path_CountUsed(), 2);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(std::string(Path_GetName(1)), "<undefined>");
    EXPECT_EQ(std::string(Path_GetName(0)), "path_a");
    const CPath* a = Path_Find(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetKind(), kPathSmooth);
    EXPECT_TRUE(a->GetClosed());
    // SetPrecision would have clamped this to 8; the reader stores the number directly.
    EXPECT_EQ(a->GetPrecision(), 12) << "the record's precision is kept as read";
    EXPECT_EQ(a->GetCount(), 3);
    EXPECT_EQ(a->GetPoint(1).speed, 50.0f);
    // The subdivision goes no deeper than 8 levels: at most 255 points a piece.
    EXPECT_LE(a->GetComputedCount(), 3 * 255 + 1);
    const CPath* b = Path_Find(2);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->GetClosed());
    EXPECT_EQ(b->GetLength(), std::sqrt(8.0f));

    // The new path goes after the last slot, not into the empty slot 1, and its name is made from
    // its index.
    EXPECT_EQ(Path_Add(), 3);
    EXPECT_EQ(std::string(Path_GetName(3)), "__newpath3");
    EXPECT_TRUE(Path_Find(3)->GetClosed());
    EXPECT_EQ(Path_FindByName("path_b"), 2);
    EXPECT_EQ(Path_FindByName("PATH_B"), -1) << "names match case and all";
}

TEST_F(PathTableTest, DeletedSlotsStayEmptyAndAssignmentFillsThem)
{
    ASSERT_TRUE(LoadPaths({PathSpec{.name = "a", .points = {{0, 0}, {10, 0}}}, std::nullopt, PathSpec{.name = "a", .points = {{5, 5}}},
                           PathSpec{.name = "d"}}));
    EXPECT_EQ(Path_FindByName("a"), 0) << "the lowest index of that name";
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    EXPECT_EQ(Path_FindByName("a"), 2);
    EXPECT_EQ(Path_Add(), 4) << "indices are not reused";
    EXPECT_FALSE(Path_Exists(0));

    // Slot 1 is empty but lies inside the table, so the assignment creates a path there. Slot 9
    // below is past the end and is refused.
    EXPECT_TRUE(Path_Assign(1, 2));
    ASSERT_TRUE(Path_Exists(1));
    EXPECT_EQ(Path_Find(1)->GetCount(), 1);
    EXPECT_EQ(std::string(Path_GetName(1)), "") << "a path made by an assignment has no name";
    EXPECT_FALSE(Path_Assign(9, 2)) << "no target slot 9";
    EXPECT_FALSE(Path_Assign(1, 0)) << "the source slot is empty";
    // Assigning a path to itself raises a script error instead of returning false.
    EXPECT_EQ(ErrorOfRun([] { Path_Assign(2, 2); }), "ERROR: Can not assign a path to itself!");

    const int32_t copy = Path_Duplicate(2);
    EXPECT_EQ(copy, 5);
    EXPECT_EQ(std::string(Path_GetName(copy)), "__newpath5");
    EXPECT_EQ(Path_Find(copy)->GetPoint(0).x, 5.0f);
    EXPECT_EQ(Path_Duplicate(0), -1);
    EXPECT_EQ(Path_Duplicate(99), -1);
}

TEST_F(PathTableTest, ADamagedPathChunkFailsTheLoad)
{
    struct Case {
        const char* what;
        void (*damage)(PathTableTest& t);
    };
    const Case cases[] = {
        {"a record past the end of the file",
         [](PathTableTest& t) { t.PutWord(t.BodyOf("PATH") + 4, static_cast<uint32_t>(t.image.size() + 100)); }},
        {"more points than the file holds", [](PathTableTest& t) {
             // The chunk body starts with the slot count, followed by one file offset per slot, so
             // the word at +4 leads to the first record. In the record, the name's offset is at +0
             // and the number of points at +16.
             const size_t record = t.WordAt(t.BodyOf("PATH") + 4);
             t.PutWord(record + 16, 0x10000000u);
         }},
        {"a name past the end of the file", [](PathTableTest& t) {
             const size_t record = t.WordAt(t.BodyOf("PATH") + 4);
             t.PutWord(record, static_cast<uint32_t>(t.image.size() + 8));
         }},
        {"more slots than the chunk holds", [](PathTableTest& t) { t.PutWord(t.BodyOf("PATH"), 0x7FFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty table and a new builder, so nothing from the case before
        // is left in the image.
        PathTable_FreeAll();
        game = GameDataBuilder{};
        game.Header({});
        game.Paths({PathSpec{.name = "p", .points = {{0, 0}, {10, 0}}}});
        image = game.Build();
        c.damage(*this);
        // The capture has to exist before the load, because the message is written while loading.
        DebugConsoleCapture debug;
        EXPECT_FALSE(LoadBuilt());
        EXPECT_NE(debug.Text().find("path chunk"), std::string::npos) << debug.Text();
    }
}

// ---- drawing ----

class PathDrawTest : public MotionTest {
public:
    void SetUp() override
    {
        MotionTest::SetUp();
        ASSERT_TRUE(m_device.Ok());
        ASSERT_TRUE(Start_Frame());
        // The frame starts opaque black, which is the value the pixel checks expect wherever
        // nothing was drawn.
        GR_Draw_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        // The frame is closed before the base fixture is torn down; the device, being a member,
        // outlives both steps.
        End_Frame(false);
        MotionTest::TearDown();
    }

private:
    OffscreenDevice m_device{64, 48};
};

TEST_F(PathDrawTest, APathIsDrawnAsOneVertexEveryFourUnitsFromWhereItIsAsked)
{
    // A closed path of 40 units: 10 + 1 vertices at t = 0, 1/11, ..., 10/11.
    const int32_t square = AddPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    Path_Find(square)->DrawLines(0, 0, true);
    // The vertices are still waiting in the batch, so they can be counted before a flush.
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 11);

    // An open line across the surface, drawn where the call says (relative) in the draw colour.
    GR_D3D_Flush();
    GR_Draw_SetColour(0x0000FF);
    const int32_t line = AddPath({{100, 100}, {140, 100}});
    // The path's first point, (100,100), lands on (10,20) and the rest moves with it.
    EXPECT_TRUE(Graphics_DrawPath(line, 10, 20, false)) << "the graphics layer reaches the path table";
    // 40 units give 10 steps, and an open path has no extra vertex: the last lies at t = 0.9, 36
    // units along, so at x = 10 + 36 = 46.
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 10) << "the strip stops one step short of the end";
    // Without this flush the strip would still be in the batch and the surface would read back
    // black.
    GR_D3D_Flush();
    const std::vector<uint32_t> screen = OffscreenDevice::ReadSurface(64, 48);
    ASSERT_EQ(screen.size(), 64u * 48u);
    auto at = [&](int x, int y) { return screen[static_cast<size_t>(y) * 64 + x]; };
    // The line lies on a pixel edge: one of the rows beside it is lit.
    EXPECT_TRUE(PixelNear(at(20, 19), 0xFF0000FFu) || PixelNear(at(20, 20), 0xFF0000FFu)) << std::hex << at(20, 20);
    EXPECT_TRUE(PixelNear(at(44, 19), 0xFF0000FFu) || PixelNear(at(44, 20), 0xFF0000FFu)) << std::hex << at(44, 20);
    EXPECT_TRUE(PixelNear(at(52, 20), 0xFF000000u)) << "the line ends at x 46";
    EXPECT_TRUE(PixelNear(at(30, 40), 0xFF000000u)) << "nothing drawn off the line";
    EXPECT_FALSE(Graphics_DrawPath(99, 0, 0, false)) << "no such path";

    // Nothing for a path shorter than 2 units.
    const int32_t dot = AddPath({{0, 0}, {1, 0}});
    // The batch was emptied by the flush above, so a count of 0 shows that this call added
    // nothing.
    Path_Find(dot)->DrawLines(0, 0, true);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(PathDrawTest, ALongPathIsDrawnInSeveralStripsThatMeet)
{
    // 100,000 units: 25,000 vertices, more than one batch takes; the second strip starts again
    // at the vertex where the first ended.
    const int32_t line = AddPath({{0, 0}, {100000, 0}});
    Path_Find(line)->DrawLines(0, 0, true);
    const int most = GR_D3D_GetMaxBatchVerts();
    // The first strip fills a whole batch and is sent; what waits is the rest plus the repeated
    // vertex. If a batch took 20,000, that would be 25,000 - 20,000 + 1 = 5,001.
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 25000 - most + 1);
}
