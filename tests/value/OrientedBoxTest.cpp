#include <gtest/gtest.h>

#include <string>

#include "ObjectModelFakes.h"

namespace {

class OrientedBoxTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // A 16 x 32 sprite with its origin in the middle, and a 16 x 16 one centred on (8, 8).
        Fakes().sprites[0] = SpriteCollisionBox{0, 0, 15, 31, 8, 16};
        Fakes().sprites[1] = SpriteCollisionBox{0, 0, 15, 15, 8, 8};
    }
    // An instance of the square sprite whose box is centred on (cx, cy).
    static CInstance* Square(float cx, float cy, float angle = 0.0f)
    {
        CInstance* i = Make(100000 + static_cast<int32_t>(Instance_IdMap().count), 0, cx + 0.5f, cy + 0.5f);
        i->sprite_index = 1;
        i->image_angle = angle;
        return i;
    }
};

void ExpectCorners(const OrientedBox& box, const double (&want)[4][2])
{
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(box.x[k], want[k][0], 1e-5) << "corner " << k;
        EXPECT_NEAR(box.y[k], want[k][1], 1e-5) << "corner " << k;
    }
}

TEST_F(OrientedBoxTest, AnUnturnedBoxIsTheSpriteBoxAtThePositionLessHalfAPixel)
{
    CInstance* i = Make(100001, 0, 100.0f, 200.0f);
    i->sprite_index = 0;
    OrientedBox box;
    ASSERT_TRUE(i->GetOrientedBox(&box));
    // left 0 + 100 - 8 - 0.5; right 15 + 100 - 8 - 0.5 + 1; likewise for top and bottom.
    ExpectCorners(box, {{91.5, 183.5}, {107.5, 183.5}, {107.5, 215.5}, {91.5, 215.5}});

    // Scaled, then turned by 90 degrees about the position less half a pixel.
    i->image_xscale = 2.0f;
    i->image_angle = 90.0f;
    ASSERT_TRUE(i->GetOrientedBox(&box));
    ExpectCorners(box, {{83.5, 215.5}, {83.5, 183.5}, {115.5, 183.5}, {115.5, 215.5}});

    // The mask sprite wins over the sprite.
    i->image_xscale = 1.0f;
    i->image_angle = 0.0f;
    i->mask_index = 1;
    ASSERT_TRUE(i->GetOrientedBox(&box));
    ExpectCorners(box, {{91.5, 191.5}, {107.5, 191.5}, {107.5, 207.5}, {91.5, 207.5}});

    // Without a sprite there is no box and nothing meets it.
    i->mask_index = 7;
    EXPECT_FALSE(i->GetOrientedBox(&box));
    EXPECT_FALSE(i->BoxContainsPoint(100, 200));
    EXPECT_FALSE(i->BoxIntersectsRectangle(0, 0, 1000, 1000));
}

TEST_F(OrientedBoxTest, PointsMustLieStrictlyInside)
{
    CInstance* i = Square(0, 0);  // the box spans -8 to 8
    struct Case {
        float x, y;
        bool inside;
    };
    for (const Case& c : {Case{0, 0, true}, Case{7.9f, -7.9f, true}, Case{8, 0, false}, Case{-8, 0, false}, Case{0, 8, false},
                          Case{8, 8, false}, Case{8.1f, 0, false}}) {
        EXPECT_EQ(i->BoxContainsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
    }
    // Turned by 45 degrees the box is a diamond: (10, 0) is inside, (7, 7) is not.
    CInstance* d = Square(0, 0, 45.0f);
    EXPECT_TRUE(d->BoxContainsPoint(10, 0));
    EXPECT_FALSE(d->BoxContainsPoint(7, 7));
}

TEST_F(OrientedBoxTest, BoxesTouchingAlongAnEdgeAreApart)
{
    CInstance* a = Square(0, 0);
    struct Case {
        float cx, cy, angle;
        bool meet;
        const char* what;
    };
    const Case cases[] = {
        {16, 0, 0, false, "edge to edge"},
        {15, 0, 0, true, "one pixel of overlap"},
        {0, 40, 0, false, "far apart"},
        {15, 15, 0, true, "corners overlapping"},
        {0, 0, 30, true, "same place, turned"},
    };
    for (const Case& c : cases) EXPECT_EQ(a->BoxIntersectsInstance(Square(c.cx, c.cy, c.angle)), c.meet) << c.what;
    // A diamond whose bounding boxes overlap the square's corner region, but the shapes do not.
    CInstance* diamond = Square(0, 0, 45.0f);
    EXPECT_FALSE(diamond->BoxIntersectsInstance(Square(15, 15)));
    EXPECT_FALSE(Square(15, 15)->BoxIntersectsInstance(diamond));
    EXPECT_FALSE(a->BoxIntersectsInstance(nullptr));
}

TEST_F(OrientedBoxTest, RectanglesLinesAndEllipsesAgainstTheBox)
{
    CInstance* a = Square(0, 0);
    // Rectangles, in either corner order; one without width is tested as the segment it is.
    EXPECT_TRUE(a->BoxIntersectsRectangle(5, 5, 20, 20));
    EXPECT_TRUE(a->BoxIntersectsRectangle(20, 20, 5, 5));
    EXPECT_FALSE(a->BoxIntersectsRectangle(8, -20, 20, 20));  // touching the right edge
    EXPECT_TRUE(a->BoxIntersectsRectangle(0, -100, 0, 100));
    EXPECT_TRUE(a->BoxIntersectsRectangle(-100, -100, 100, 100));  // holding the box

    // Segments: the segment's own normal separates a diagonal that only passes the corner.
    EXPECT_TRUE(a->BoxIntersectsLine(-20, 0, 20, 0));
    EXPECT_TRUE(a->BoxIntersectsLine(0, 10, 10, 0));
    EXPECT_FALSE(a->BoxIntersectsLine(0, 20, 20, 0));
    EXPECT_FALSE(a->BoxIntersectsLine(8, -20, 8, 20));  // along the edge
    EXPECT_TRUE(a->BoxIntersectsLine(1, 1, 1, 1));      // a point inside

    // Ellipses inscribed in rectangles.
    EXPECT_FALSE(a->BoxIntersectsEllipse(10, -5, 30, 5));
    EXPECT_TRUE(a->BoxIntersectsEllipse(5, -5, 25, 5));
    EXPECT_TRUE(a->BoxIntersectsEllipse(25, 5, 5, -5));
    EXPECT_FALSE(a->BoxIntersectsEllipse(0, 0, 20, 0));  // no height: holds nothing
    EXPECT_FALSE(a->BoxIntersectsEllipse(5, -5, 5, 5));  // no width
    // Only the box's axes are tested: a circle off the corner still counts as meeting.
    EXPECT_TRUE(a->BoxIntersectsEllipse(6, 6, 22, 22));
}

TEST_F(OrientedBoxTest, ABoxWithoutAreaMeetsNothing)
{
    CInstance* flat = Square(0, 0);
    flat->image_yscale = 0.0f;
    EXPECT_FALSE(flat->BoxContainsPoint(0, 0));
    EXPECT_FALSE(flat->BoxIntersectsRectangle(-10, -10, 10, 10));
    EXPECT_FALSE(flat->BoxIntersectsInstance(Square(0, 0)));
    EXPECT_FALSE(Square(0, 0)->BoxIntersectsInstance(flat));
    EXPECT_FALSE(flat->BoxIntersectsLine(-10, 0, 10, 0));
    EXPECT_FALSE(flat->BoxIntersectsEllipse(-10, -10, 10, 10));
}

TEST_F(OrientedBoxTest, PointsInEllipses)
{
    struct Case {
        int32_t l, t, r, b, x, y;
        bool in;
    };
    const Case cases[] = {
        {0, 0, 10, 20, 5, 10, true},    // the centre
        {0, 0, 10, 20, 10, 10, true},   // the end of a half-axis: exactly 1
        {0, 0, 10, 20, 5, 0, true},     // the end of the other half-axis
        {0, 0, 10, 20, 9, 18, false},
        {0, 0, 10, 20, 0, 0, false},
        {0, 0, 9, 9, 8, 4, true},       // centre 4 and half-axis 4 in integer division
        {0, 0, 9, 9, 9, 4, false},
        {-10, -10, -2, -2, -6, -6, true},
        {10, 20, 0, 0, 5, 10, true},    // corners given the other way round
    };
    for (const Case& c : cases) EXPECT_EQ(Collision_PointInEllipse(c.l, c.t, c.r, c.b, c.x, c.y), c.in) << c.x << "," << c.y;
    // A rectangle without height or width holds no point, not even its centre.
    for (int32_t x = -2; x <= 12; ++x) {
        EXPECT_FALSE(Collision_PointInEllipse(0, 5, 10, 5, x, 5)) << x;
        EXPECT_FALSE(Collision_PointInEllipse(5, 0, 5, 10, 5, x)) << x;
    }
    EXPECT_FALSE(Collision_PointInEllipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
}

}  // namespace
