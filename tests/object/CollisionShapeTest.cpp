// The shape tests of an instance against fake sprites: when the rotated-box and pixel tests
// are asked and with which rounded and clipped arguments, and the skeleton's part (its box
// from the pose, its own tests, skeleton against mask).
#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "object/Collision.h"

namespace {

// Sprite 0: a 32 x 32 box with origin (16, 16), of the kind the test sets, one frame.
struct FakeShapes {
    // The collisionShape fake reports this kind, so a test can switch the sprite between box,
    // rotated-box and pixel collision without loading it again.
    int32_t kind = SPRITE_COLLISION_PRECISE;
    // What the pixel and skeleton shape fakes answer. The tests leave it true, so an expected
    // false means the geometry ruled out the hit before any of them was asked.
    bool answer = true;
    std::vector<std::string> calls;
};
FakeShapes g_shapes;

// Writes left, top, right, bottom, so logged calls compare as plain text. The line fake borrows it
// for x1, y1, x2, y2.
std::string Box(const SpriteBox& b)
{
    return std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," + std::to_string(b.bottom);
}

// Starts from default settings and an empty log. The fakes are lambdas without captures, so they
// reach their settings and the log through the global g_shapes.
void InstallShapes()
{
    g_shapes = FakeShapes{};
    SpriteServices& s = g_SpriteServices;
    // Edges are inclusive: with the origin at 16, an instance at x 100 covers 100 - 16 = 84 to 84
    // + 31 = 115. Any sprite but 0 is reported as missing.
    s.collisionBox = [](int32_t sprite, SpriteCollisionBox* box) {
        if (sprite != 0) return false;
        *box = SpriteCollisionBox{0, 0, 31, 31, 16, 16};
        return true;
    };
    s.collisionShape = [](int32_t sprite, int32_t* kind, int32_t* frames) {
        if (sprite != 0) return false;
        *kind = g_shapes.kind;
        *frames = 1;
        return true;
    };
    s.precisePoint = [](int32_t, const SpritePlacement& at, int32_t px, int32_t py) {
        g_shapes.calls.push_back("point at " + std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(px) + "," +
                                 std::to_string(py));
        return g_shapes.answer;
    };
    s.preciseRectangle = [](int32_t, const SpritePlacement&, const SpriteBox& r) {
        g_shapes.calls.push_back("rect " + Box(r));
        return g_shapes.answer;
    };
    s.preciseEllipse = [](int32_t, const SpritePlacement&, const SpriteBox& r) {
        g_shapes.calls.push_back("ellipse " + Box(r));
        return g_shapes.answer;
    };
    s.preciseLine = [](int32_t, const SpritePlacement&, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        g_shapes.calls.push_back("line " + Box({x1, y1, x2, y2}));
        return g_shapes.answer;
    };
    s.preciseCollision = [](int32_t, const SpritePlacement& a, int32_t, const SpritePlacement& b) {
        g_shapes.calls.push_back("masks " + Box(a.box) + " " + Box(b.box));
        return g_shapes.answer;
    };
    // The pose box is the same 0..9 square wherever the instance stands, which tells it apart from
    // the sprite's box. The logged id shows each time the pose is measured.
    s.skeletonBox = [](CSkeletonInstance*, CInstance* i, SpriteBox* box) {
        g_shapes.calls.push_back("pose " + std::to_string(i->i_id));
        *box = SpriteBox{0, 0, 9, 9};
        return true;
    };
    s.skeletonPoint = [](CSkeletonInstance*, float, float) {
        g_shapes.calls.push_back("skeleton point");
        return g_shapes.answer;
    };
    s.skeletonMask = [](CSkeletonInstance*, int32_t sprite, const SpritePlacement& at) {
        g_shapes.calls.push_back("skeleton mask " + std::to_string(sprite) + " " + Box(at.box));
        return g_shapes.answer;
    };
}

// Empties the log after joining it, so each check sees only the calls made since the one before.
std::string TakeCalls()
{
    std::string all;
    for (const std::string& c : g_shapes.calls) all += (all.empty() ? "" : "; ") + c;
    g_shapes.calls.clear();
    return all;
}

class CollisionShapeTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        ASSERT_TRUE(LoadSpecs({ObjectSpec{.name = "a", .sprite = 0}, ObjectSpec{.name = "b", .sprite = 0}}));
        InstallShapes();
    }
    CInstance* At(int32_t id, float x, float y, int32_t object = 0)
    {
        CInstance* i = Spawn(id, object);
        i->SetPosition(x, y);
        return i;
    }
};

}  // namespace

TEST_F(CollisionShapeTest, PixelTestsGetRoundedAndClippedShapesOnlyWhenPreciseApplies)
{
    CInstance* i = At(100001, 100.0f, 50.0f);  // box 84..115 x 34..65
    // An empty calls string means that no pixel service was asked. In the last case the ellipse
    // has its centre at (73, 23) and radius 13, so the corner (84, 34) is 11 away on each axis:
    // 121/169 + 121/169 is about 1.43, above 1, a miss although the bounding boxes overlap.
    const struct {
        const char* what;
        int32_t kind;
        bool precise;
        bool (*test)(CInstance*);
        bool result;
        const char* calls;
    } cases[] = {
        {"a point, rounded", SPRITE_COLLISION_PRECISE, true, [](CInstance* c) { return c->CollidePoint(100.4f, 40.6f, true); }, true,
         "point at 100,50 100,41"},
        {"not asked to be precise", SPRITE_COLLISION_PRECISE, false, [](CInstance* c) { return c->CollidePoint(100.4f, 40.6f, false); },
         true, ""},
        {"a box sprite", SPRITE_COLLISION_BOX, true, [](CInstance* c) { return c->CollidePoint(100.4f, 40.6f, true); }, true, ""},
        {"outside the box", SPRITE_COLLISION_PRECISE, true, [](CInstance* c) { return c->CollidePoint(116.0f, 40.0f, true); }, false, ""},
        {"a rectangle, corners ordered", SPRITE_COLLISION_PRECISE, true,
         [](CInstance* c) { return c->CollideRectangle(120.0f, 60.4f, 90.0f, 29.6f, true); }, true, "rect 90,30,120,60"},
        // Clipped to the box's columns 84 and 116 by the slope rule, then rounded.
        {"a line across the box", SPRITE_COLLISION_PRECISE, true, [](CInstance* c) { return c->CollideLine(0.0f, 40.0f, 200.0f, 40.0f, true); },
         true, "line 84,40,116,40"},
        {"a line above the box", SPRITE_COLLISION_PRECISE, true, [](CInstance* c) { return c->CollideLine(0.0f, 20.0f, 200.0f, 30.0f, true); },
         false, ""},
        {"an ellipse", SPRITE_COLLISION_PRECISE, true, [](CInstance* c) { return c->CollideEllipse(90.0f, 40.0f, 110.0f, 60.0f, true); },
         true, "ellipse 90,40,110,60"},
        // Rounded corners that coincide horizontally: asked as a rectangle.
        {"a degenerate ellipse", SPRITE_COLLISION_PRECISE, true,
         [](CInstance* c) { return c->CollideEllipse(100.2f, 40.0f, 99.8f, 60.0f, true); }, true, "rect 100,40,100,60"},
        // Beside the box's corner (84, 34) and outside the ellipse's reach of it.
        {"an ellipse off a corner", SPRITE_COLLISION_PRECISE, true,
         [](CInstance* c) { return c->CollideEllipse(60.0f, 10.0f, 86.0f, 36.0f, true); }, false, ""},
    };
    for (const auto& c : cases) {
        g_shapes.kind = c.kind;
        // The kind changes without the instance being told, so its box is marked dirty to have it
        // worked out again for this case.
        i->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
        EXPECT_EQ(c.test(i), c.result) << c.what;
        EXPECT_EQ(TakeCalls(), c.calls) << c.what;
    }
}

TEST_F(CollisionShapeTest, RotatedRectanglesAndMasksBetweenInstances)
{
    CInstance* a = At(100001, 100.0f, 50.0f);
    CInstance* b = At(100002, 135.0f, 85.0f, 1);
    // The centres are 35 apart on both axes. Unturned, a ends at 115 and b starts at 119, so they
    // miss. Turned by 45 degrees each square reaches about 22.6 along the axes, so the bounding
    // boxes overlap (122.6 against 112.4). Along the diagonal the centres are about 49.5 apart
    // while the half sides add up to 32, so the squares themselves stay apart.
    const struct {
        int32_t kind;
        float angle;
        bool precise;
        bool result;
        const char* calls;
    } cases[] = {
        {SPRITE_COLLISION_BOX, 45.0f, true, true, ""},             // the boxes overlap
        {SPRITE_COLLISION_ROTATED_BOX, 45.0f, true, false, ""},    // the turned squares do not
        {SPRITE_COLLISION_PRECISE, 45.0f, true, false, ""},        // nor do they before the masks
        {SPRITE_COLLISION_PRECISE, 45.0f, false, true, ""},        // not precise: the boxes
        {SPRITE_COLLISION_PRECISE, 0.0f, true, false, ""},         // unturned boxes apart
    };
    for (const auto& c : cases) {
        g_shapes.kind = c.kind;
        a->SetImageAngle(c.angle);
        b->SetImageAngle(c.angle);
        EXPECT_EQ(Collision_Instance(a, b, c.precise, true), c.result) << c.kind << " " << c.angle;
        EXPECT_EQ(TakeCalls(), c.calls);
    }
    // Now b covers 94..125 x 44..75 and overlaps a, so the box test no longer decides and the
    // masks are asked.
    b->SetPosition(110.0f, 60.0f);
    g_shapes.kind = SPRITE_COLLISION_PRECISE;
    a->SetImageAngle(0.0f);
    b->SetImageAngle(0.0f);
    EXPECT_TRUE(Collision_Instance(a, b, true, true));
    EXPECT_EQ(TakeCalls(), "masks 84,34,115,65 94,44,125,75");
}

TEST_F(CollisionShapeTest, ASkeletonGivesTheBoxAndTheShape)
{
    CInstance* s = At(100001, 100.0f, 50.0f);
    CInstance* other = At(100002, 5.0f, 5.0f, 1);  // box -11..20
    s->m_pSkeletonAnimation = reinterpret_cast<CSkeletonInstance*>(&g_shapes);  // never looked into
    s->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
    // The point is far from the sprite's box, 84..115 x 34..65, but inside the pose's 0..9 square,
    // so a hit proves that the box came from the skeleton.
    EXPECT_TRUE(s->CollidePoint(5.0f, 5.0f, true));
    EXPECT_EQ(TakeCalls(), "pose 100001; skeleton point");
    EXPECT_EQ(s->i_bbox_right, 9);
    EXPECT_NE(s->m_InstanceFlags & INSTANCE_PRECISE, 0u);
    // Without a mask the skeleton meets the other's mask.
    EXPECT_TRUE(Collision_Instance(s, other, true, true));
    // The pose is measured again for this test, and the skeleton is handed the other instance's
    // sprite and placement rather than its own.
    EXPECT_EQ(TakeCalls(), "pose 100001; skeleton mask 0 -11,-11,20,20");
    // With a mask the instance collides by its mask.
    s->mask_index = 0;
    // The mask is set without marking the box dirty, so the pose's 0..9 box still stands and meets
    // the other's -11..20. A box worked out from the mask would be 84..115 and miss. The empty log
    // shows that the skeleton is no longer consulted.
    EXPECT_TRUE(Collision_Instance(s, other, false, true));
    EXPECT_EQ(TakeCalls(), "");
    // The pointer was borrowed from g_shapes and is no real skeleton, so it is taken back before
    // the fixture tears the instance down.
    s->m_pSkeletonAnimation = nullptr;
}
