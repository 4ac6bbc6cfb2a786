/*
 * Builds animation curve channels from short point lists and checks the polyline each makes from
 * them and the values Evaluate reads off it. Most tests go through the Channel helper; the last
 * three put an ACRV chunk through the loader and the global curve manager instead. Evaluate brings
 * an out-of-date polyline up to date by itself, so only tests that look into m_polyline without
 * evaluating call BuildPolyline first. Expected values are worked out by hand from the points,
 * with a tolerance where the curve is not a plain line.
 */
#include <cmath>

#include "platform/Console.h"
#include "sequence/SequenceTestSupport.h"
#include "support/ConsoleCapture.h"

namespace {

class AnimCurveTest : public SequenceTest {
protected:
    // Handles are offsets from their own point, not absolute positions: an in handle of -0.2, 3 on
    // the point 1, 2 lies at 0.8, 5. They default to 0, so {0, 10} is a point without handles.
    struct P {
        float x, value, inX = 0, inY = 0, outX = 0, outY = 0;
    };
    // The points go in as given, in the caller's order, without sorting. An empty list is allowed:
    // SetPoints then gets a count of 0 and a pointer that may be null.
    static CAnimCurveChannel* Channel(int32_t type, const std::vector<P>& points, int32_t iterations = 16)
    {
        auto* channel = new CAnimCurveChannel();
        channel->m_curveType = type;
        channel->m_iterations = iterations;
        std::vector<CCurvePoint*> list;
        for (const P& p : points) {
            auto* point = new CCurvePoint();
            point->m_x = p.x;
            point->m_value = p.value;
            point->m_inX = p.inX;
            point->m_inY = p.inY;
            point->m_outX = p.outX;
            point->m_outY = p.outY;
            list.push_back(point);
        }
        channel->SetPoints(list.data(), static_cast<int32_t>(list.size()));
        return channel;
    }
};

TEST_F(AnimCurveTest, ChannelsEvaluateThroughTheirPolylines)
{
    struct Case {
        const char* what;
        int32_t type;
        std::vector<P> points;
        float x;
        float value;
        // A tolerance of 0 demands the exact value, which suits lines whose results are exact in
        // float; sampled curves get some room.
        float tolerance;
    };
    const float third = 1.0f / 3.0f;
    // Positions are held to 0..1, not to the span of the points. So -3 reads as 0, but 0.25 before
    // a first point at 0.5 runs the first segment backwards: its slope is 10 / 0.5 = 20, and 0 -
    // 0.25 * 20 = -5. With two points at 0.5 the later one answers, being the left end of the
    // segment that follows. In the ease-in case the control values are 0, 0, 1, 1, so halfway
    // gives (0 + 0 + 3 + 1) / 8 = 0.5.
    const Case cases[] = {
        {"linear middle", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, 0.5f, 5.0f, 0.0f},
        {"linear clamped below", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, -3.0f, 0.0f, 0.0f},
        {"linear clamped above", ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}, 7.0f, 10.0f, 0.0f},
        {"linear second segment", ANIMCURVE_LINEAR, {{0, 0}, {0.5f, 10}, {1, 0}}, 0.75f, 5.0f, 0.0f},
        {"linear NaN is the start", ANIMCURVE_LINEAR, {{0, 4}, {1, 10}}, NAN, 4.0f, 0.0f},
        {"linear before the first point extrapolates", ANIMCURVE_LINEAR, {{0.5f, 0}, {1, 10}}, 0.25f, -5.0f, 0.0f},
        {"same x answers the left sample", ANIMCURVE_LINEAR, {{0, 1}, {0.5f, 2}, {0.5f, 8}, {1, 9}}, 0.5f, 8.0f, 0.0f},
        // Handles a third along the chord: the Bezier segment is the straight line itself.
        {"bezier straight", ANIMCURVE_BEZIER, {{0, 0, 0, 0, third, third * 10}, {1, 10, -third, -third * 10}}, 0.3f, 3.0f, 1e-4f},
        {"bezier ends at its last point", ANIMCURVE_BEZIER, {{0, 0, 0, 0, 0.2f, 5}, {1, 2, -0.2f, 3}}, 1.0f, 2.0f, 0.0f},
        // Bezier with flat handles eases: below the chord early on, above it later.
        {"bezier ease-in", ANIMCURVE_BEZIER, {{0, 0, 0, 0, 0.5f, 0}, {1, 1, -0.5f, 0}}, 0.5f, 0.5f, 1e-3f},
        {"catmull-rom through its points", ANIMCURVE_CATMULLROM, {{0, 0}, {0.5f, 10}, {1, 0}}, 0.5f, 10.0f, 0.05f},
        {"catmull-rom start", ANIMCURVE_CATMULLROM, {{0, 2}, {1, 4}}, 0.0f, 2.0f, 1e-4f},
        {"catmull-rom end", ANIMCURVE_CATMULLROM, {{0, 2}, {1, 4}}, 1.0f, 4.0f, 0.0f},
        {"catmull-rom of values under one unit apart", ANIMCURVE_CATMULLROM, {{0, 0}, {1, 0.5f}}, 0.5f, 0.25f, 0.02f},
        {"an unknown type is linear", 9, {{0, 0}, {1, 10}}, 0.25f, 2.5f, 0.0f},
        {"one point answers its value", ANIMCURVE_LINEAR, {{0.3f, 7}}, 0.9f, 7.0f, 0.0f},
        {"no points answer 0", ANIMCURVE_LINEAR, {}, 0.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CAnimCurveChannel* channel = Channel(c.type, c.points);
        EXPECT_NEAR(channel->Evaluate(c.x), c.value, c.tolerance) << c.what;
    }
}

// A polyline has one run of samples for each segment and a single closing sample at the last
// point. Three points make two segments, so 16 iterations give 2 * 32 + 1 = 65 samples for bezier,
// 33 for catmull-rom and 3 for linear, which ignores the iterations.
TEST_F(AnimCurveTest, PolylinesHaveTheSamplesEachTypeMakesAndSegmentsStartAtTheirPoints)
{
    struct Case {
        int32_t type;
        int32_t iterations;
        int32_t samples;
    };
    const Case cases[] = {
        {ANIMCURVE_BEZIER, 16, 2 * 32 + 1},
        {ANIMCURVE_CATMULLROM, 16, 2 * 16 + 1},
        {ANIMCURVE_LINEAR, 16, 3},
        {ANIMCURVE_BEZIER, 0, 1},  // only the last point
    };
    const std::vector<P> points{{0, 0}, {0.4f, 10}, {1, -2}};
    for (const Case& c : cases) {
        CAnimCurveChannel* channel = Channel(c.type, points, c.iterations);
        channel->BuildPolyline();
        // Must stop the test on a mismatch, because the count is used as an index right below.
        ASSERT_EQ(channel->m_polylineCount, c.samples) << c.type;
        const CurveSample last = channel->m_polyline[c.samples - 1];
        // The closing sample is the last point itself, so it is compared exactly, while the
        // segment starts further down are computed and get a tolerance.
        EXPECT_EQ(last.x, 1.0f);
        EXPECT_EQ(last.y, -2.0f);
        // Without iterations sample 0 is the last point, not the first, so the segment checks
        // below would not hold.
        if (c.iterations == 0) continue;
        // Samples from one segment start to the next. Bezier takes two for each iteration, so with
        // 16 its second segment starts at sample 32; catmull-rom's starts at 16 and linear's at 1.
        const int32_t perSegment = c.type == ANIMCURVE_BEZIER ? 2 * c.iterations : c.type == ANIMCURVE_CATMULLROM ? c.iterations : 1;
        for (int32_t s = 0; s < 2; ++s) {
            EXPECT_NEAR(channel->m_polyline[s * perSegment].x, points[s].x, 1e-5f);
            EXPECT_NEAR(channel->m_polyline[s * perSegment].y, points[s].value, 1e-4f);
        }
        // x never decreases.
        for (int32_t i = 1; i < c.samples; ++i) EXPECT_GE(channel->m_polyline[i].x, channel->m_polyline[i - 1].x);
    }
}

TEST_F(AnimCurveTest, CatmullRomScalesWideValueRangesAndScalesThemBack)
{
    CAnimCurveChannel* channel = Channel(ANIMCURVE_CATMULLROM, {{0, 0}, {0.5f, 1000}, {1, 0}});
    channel->BuildPolyline();
    // At 16 iterations sample 16 opens the second segment, which is the middle point with value
    // 1000.
    EXPECT_NEAR(channel->m_polyline[16].y, 1000.0f, 1e-2f);
    float peak = 0;
    for (int32_t i = 0; i < channel->m_polylineCount; ++i) peak = std::fmax(peak, channel->m_polyline[i].y);
    // The spline may overshoot between its points, but by less than a fifth of the highest value
    // here.
    EXPECT_LT(peak, 1200.0f);
}

TEST_F(AnimCurveTest, FewerThanTwoPointsLogOnEveryRebuildAndLeaveTheCurveEmpty)
{
    // Has to exist before the first Evaluate, or the first messages would be missed.
    ConsoleCapture capture(DebugConsole);
    CAnimCurveChannel* bezier = Channel(ANIMCURVE_BEZIER, {{0, 1}});
    CAnimCurveChannel* catmull = Channel(ANIMCURVE_CATMULLROM, {});
    // The single point has value 1, yet the answer is 0: unlike a linear channel, a bezier one
    // does not fall back to its only point. The polyline stays empty, so the second call tries to
    // build again and logs again.
    EXPECT_EQ(bezier->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(bezier->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(catmull->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(capture.Text(),
              "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
              "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
              "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
}

TEST_F(AnimCurveTest, APolylineIsRebuiltOnlyWhenAPointChanged)
{
    CAnimCurveChannel* channel = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_EQ(channel->Evaluate(0.5f), 5.0f);
    // The first Evaluate left a current polyline behind, which the next one reads without touching
    // the points.
    EXPECT_FALSE(channel->NeedsRebuild());
    // A point changed without telling anyone is not seen; once marked, it is.
    channel->m_points[1]->m_value = 20;
    EXPECT_EQ(channel->Evaluate(0.5f), 5.0f);
    channel->m_points[1]->MarkChanged();
    EXPECT_EQ(channel->Evaluate(0.5f), 10.0f);
    // Emptying the polyline (as a change of type or iterations does) rebuilds it.
    channel->m_curveType = ANIMCURVE_BEZIER;
    channel->m_polylineCount = 0;
    EXPECT_TRUE(channel->NeedsRebuild());
}

TEST_F(AnimCurveTest, TheCurveChunkLoadsEveryChannelAndPoint)
{
    game.AnimCurves({
        {.name = "fade", .channels = {{.name = "alpha", .type = 0, .points = {{0, 1}, {1, 0}}},
                                      {.name = "curve", .type = 2, .iterations = 8, .points = {{0, 0, 0, 0, 0.1f, 0.2f}, {1, 1, -0.3f, -0.4f, 0, 0}}}}},
        {.name = std::nullopt, .channels = {{.type = 1, .iterations = 4, .points = {{0, 3}, {0.5f, 6}, {1, 9}}}}},
    });
    ASSERT_TRUE(ReadChunk("ACRV"));
    ASSERT_EQ(g_AnimCurveManager.m_liveCurves, 2);
    CAnimCurve* fade = g_AnimCurveManager.GetCurve(0);
    ASSERT_NE(fade, nullptr);
    EXPECT_STREQ(fade->m_name, "fade");
    EXPECT_TRUE(fade->m_fromDataFile);
    EXPECT_EQ(fade->m_id, 0);
    ASSERT_EQ(fade->m_channelCount, 2);
    EXPECT_STREQ(fade->m_channels[0]->m_name, "alpha");
    // Halfway logic by hand: alpha falls from 1 to 0, so a quarter of the way along it is 0.75.
    EXPECT_EQ(fade->m_channels[0]->Evaluate(0.25f), 0.75f);
    const CAnimCurveChannel* bezier = fade->m_channels[1];
    EXPECT_EQ(bezier->m_curveType, 2);
    EXPECT_EQ(bezier->m_iterations, 8);
    ASSERT_EQ(bezier->m_pointCount, 2);
    const CCurvePoint* p = bezier->m_points[1];
    // In the chunk spec a point lists x, value, the in handle and then the out handle, so the last
    // point carries -0.3, -0.4 as in and the first 0.1, 0.2 as out.
    EXPECT_EQ(p->m_inX, -0.3f);
    EXPECT_EQ(p->m_inY, -0.4f);
    EXPECT_EQ(bezier->m_points[0]->m_outY, 0.2f);
    CAnimCurve* unnamed = g_AnimCurveManager.GetCurve(1);
    // A missing name loads as null, not as an empty string.
    EXPECT_EQ(unnamed->m_name, nullptr);
    EXPECT_EQ(unnamed->m_channels[0]->m_name, nullptr);
    EXPECT_EQ(AnimCurve_Find("fade"), 0);
    // The lookup by name minds upper and lower case and answers -1 for no match, while a number
    // past the last curve has a null name.
    EXPECT_EQ(AnimCurve_Find("Fade"), -1);
    EXPECT_STREQ(AnimCurve_Name(0), "fade");
    EXPECT_EQ(AnimCurve_Name(2), nullptr);
}

TEST_F(AnimCurveTest, AnEmptyCurveChunkLoadsNoCurves)
{
    // Two little-endian words: a leading 1, then the curve count of 0 with no offset table after
    // it.
    game.AddRaw("ACRV", {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(ReadChunk("ACRV"));
    EXPECT_EQ(g_AnimCurveManager.m_liveCurves, 0);
}

TEST_F(AnimCurveTest, CountsThatDoNotFitTheChunkFailTheLoad)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        {"curve count", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"curve offset past the end", {1, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x00}},
        // A record right after the offset table (no name, the unread word) with a channel
        // count far beyond the data.
        {"channel count", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"truncated", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        GameDataBuilder g;
        ChunkWriter& w = g.Add("ACRV");
        w.Bytes(c.body);
        // The record starts at byte 12 of the body, after the two words and one table entry, so
        // the entry at byte 8 is set to lead there. The comparison goes through std::string
        // because comparing two char pointers would compare addresses.
        if (std::string(c.what) == "channel count") w.SetLocal(8, 12);
        image = g.Build();
        const size_t body = Image_BodyOf(image, "ACRV");
        EXPECT_FALSE(AnimCurve_LoadChunk(image.data() + body, static_cast<int64_t>(Image_SizeOf(image, "ACRV")), image.data(),
                                         static_cast<int64_t>(image.size())))
            << c.what;
        // Keeps whatever one failed load left from reaching the next case.
        Sequence_FreeAll();
    }
}

}  // namespace
