// The skeleton kit on its own: the atlas and JSON readers with damaged input, world transforms
// of a hand-computed pose, playback with loops, mixing and events, weighted meshes, the bounds'
// containment and segment tests, and triangle clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "KitFixture.h"
#include "sprite/skeleton/SkeletonKit.h"

using namespace skeleton;
using namespace skeletontest;

namespace {

// The small skeleton read.
class KitTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // asked for here. GoogleTest skips the test body after a fatal failure in SetUp, which is
        // why the tests use m_data without a null check.
        if (HasFatalFailure()) return;
        std::string error;
        m_data = Read(kJson, &error);
        ASSERT_NE(m_data, nullptr) << error;
    }

    std::unique_ptr<SkeletonData> m_data;
};

TEST_F(KitTest, TheAtlasGivesPagesAndRegionsWithTheirTextureCoordinates)
{
    ASSERT_EQ(m_atlas->pages.size(), 1u);
    EXPECT_EQ(m_atlas->pages[0]->name, "page.png");
    EXPECT_EQ(m_atlas->pages[0]->width, 8);
    const AtlasRegion* dot = m_atlas->FindRegion("dot");
    ASSERT_NE(dot, nullptr);
    // The region starts at (0, 4) and is 4 x 4 on an 8 x 8 page: u = 0 / 8, v = 4 / 8, u2 = (0 +
    // 4) / 8 and v2 = (4 + 4) / 8.
    EXPECT_EQ(dot->y, 4);
    EXPECT_FLOAT_EQ(dot->u, 0.0f);
    EXPECT_FLOAT_EQ(dot->v, 0.5f);
    EXPECT_FLOAT_EQ(dot->u2, 0.5f);
    EXPECT_FLOAT_EQ(dot->v2, 1.0f);
    EXPECT_EQ(m_atlas->FindRegion("none"), nullptr);
}

TEST_F(KitTest, ARotatedRegionSpansItsSizeTurnedOnThePage)
{
    // The size is given unturned, 8 x 4, so on the page the region takes 4 columns and 8 rows from
    // (2, 0): u2 = (2 + 4) / 16 and v2 = (0 + 8) / 16. With no "orig" line the original width
    // comes from the size.
    const std::string text = "p.png\nsize: 16,16\nr\n  rotate: true\n  xy: 2, 0\n  size: 8, 4\n";
    std::string error;
    std::unique_ptr<Atlas> atlas(Atlas::FromText(text.data(), static_cast<int64_t>(text.size()), "", &error));
    ASSERT_NE(atlas, nullptr) << error;
    const AtlasRegion* r = atlas->regions[0];
    EXPECT_TRUE(r->rotate);
    EXPECT_FLOAT_EQ(r->u2, 6.0f / 16);  // 4 across
    EXPECT_FLOAT_EQ(r->v2, 8.0f / 16);  // 8 down
    EXPECT_EQ(r->originalWidth, 8);
}

TEST_F(KitTest, DamagedAtlasesAreRefusedWithAnError)
{
    // The last case needs its length of 9 spelled out: built from the literal alone, the string
    // would stop at the NUL and hold just the page name. FromText gets the length as well, so the
    // NUL reaches the reader.
    const std::string cases[] = {"", "\n\n\n", "p.png\nsize: -4,8\n", "p.png\nr\n  size: 4, -1\n",
                                 std::string("p.png\n\0r\n", 9)};
    for (const std::string& text : cases) {
        std::string error;
        std::unique_ptr<Atlas> atlas(Atlas::FromText(text.data(), static_cast<int64_t>(text.size()), "", &error));
        EXPECT_EQ(atlas, nullptr) << "atlas: " << text;
        EXPECT_FALSE(error.empty()) << "atlas: " << text;
    }
}

TEST_F(KitTest, TheSkeletonDataHoldsWhatTheTextDescribes)
{
    ASSERT_EQ(m_data->bones.size(), 2u);
    EXPECT_EQ(m_data->bones[1]->parent, m_data->bones[0]);
    EXPECT_EQ(m_data->slots[2]->name, "hitbox");
    EXPECT_NEAR(m_data->slots[2]->colour.g, 128 / 255.0f, 1e-6);
    ASSERT_NE(m_data->defaultSkin, nullptr);
    EXPECT_EQ(m_data->skins.size(), 2u);
    EXPECT_FLOAT_EQ(m_data->FindAnimation("turn")->duration, 1.0f);
    EXPECT_FLOAT_EQ(m_data->FindAnimation("walk")->duration, 1.5f);
    const Attachment* box = m_data->defaultSkin->GetAttachment(2, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->type, AttachmentType::BoundingBox);
    // A skin is asked by slot index and by the key in the JSON, here "square". The attachment
    // under that key has a name of its own, "square2", so key and name must not be taken for each
    // other.
    const Attachment* square = m_data->FindSkin("green")->GetAttachment(0, "square");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->name, "square2");
}

TEST_F(KitTest, DamagedSkeletonTextsAreRefusedWithTheReason)
{
    struct Case {
        const char* what;
        std::string json;
        const char* error;
    };
    // One valid bone and one slot, without the outer braces. A case puts "{" before it and closes
    // the object at the end of its own piece, so the text is wrong in just the one place the case
    // is about.
    const std::string bones = R"("bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}])";
    // A vertex list whose length is not twice the vertex count is read as weighted: a bone count,
    // then bone index, x, y and weight for each bone. So [1, 5, 0, 0, 1] names bone 5 where only
    // bone 0 exists, and the bounding box's five numbers serve one vertex of its three. Converting
    // 1e20 to an int is undefined in C++, so the range must be checked before the conversion. A
    // count of 2000000000, doubled for x and y, no longer fits a signed 32-bit int.
    const Case cases[] = {
        {"not JSON", "{\"bones\": [", "Invalid skeleton JSON"},
        {"not an object", "[1, 2]", "Invalid skeleton JSON"},
        {"no bones", "{}", "Skeleton has no bones"},
        {"a parent that comes later", R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "Parent bone not found: b"},
        {"a slot on no bone", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "x"}]})", "Slot bone not found: x"},
        {"a region missing in the atlas", "{" + bones + R"(, "skins": {"default": {"s": {"a": {"path": "gone"}}}}})",
         "Region not found in atlas: gone"},
        {"an unknown attachment type", "{" + bones + R"(, "skins": {"default": {"s": {"a": {"type": "blob"}}}}})",
         "Unknown attachment type: blob"},
        {"a triangle past the vertices",
         "{" + bones + R"(, "skins": {"default": {"s": {"m": {"type": "mesh", "path": "dot", "uvs": [0,0, 1,0, 1,1], "vertices": [0,0, 1,0, 1,1], "triangles": [0, 1, 7]}}}}})",
         "Triangle index out of range"},
        {"weights naming a bone that is not there",
         "{" + bones + R"(, "skins": {"default": {"s": {"m": {"type": "mesh", "path": "dot", "uvs": [0,0], "vertices": [1, 5, 0, 0, 1], "triangles": []}}}}})",
         "Bad bone index"},
        {"a triangle index no int holds",
         "{" + bones + R"(, "skins": {"default": {"s": {"m": {"type": "mesh", "path": "dot", "uvs": [0,0, 1,0, 1,1], "vertices": [0,0, 1,0, 1,1], "triangles": [0, 1, 1e20]}}}}})",
         "Triangle index out of range"},
        {"weights naming a bone index no int holds",
         "{" + bones + R"(, "skins": {"default": {"s": {"m": {"type": "mesh", "path": "dot", "uvs": [0,0], "vertices": [1, 1e20, 0, 0, 1], "triangles": []}}}}})",
         "Bad bone index"},
        {"a weight count no int holds",
         "{" + bones + R"(, "skins": {"default": {"s": {"m": {"type": "mesh", "path": "dot", "uvs": [0,0], "vertices": [1e20, 0, 0, 0, 1], "triangles": []}}}}})",
         "Bad weighted vertex"},
        {"weights running past the list",
         "{" + bones + R"(, "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 3, "vertices": [1, 0, 0, 0, 1]}}}}})",
         "Weighted vertices end early"},
        {"a huge vertex count", "{" + bones + R"(, "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 2000000000}}}}})",
         "Vertex count out of range"},
        {"keys out of order", "{" + bones + R"(, "animations": {"a": {"bones": {"root": {"rotate": [{"time": 1}, {"time": 0.5}]}}}}})",
         "Keys out of order"},
        {"a timeline of an unknown bone", "{" + bones + R"(, "animations": {"a": {"bones": {"x": {"rotate": []}}}}})", "Bone not found: x"},
        {"an event that is not declared", "{" + bones + R"(, "animations": {"a": {"events": [{"time": 0, "name": "e"}]}}})",
         "Event not found: e"},
        {"a draw order offset off the end",
         "{" + bones + R"(, "animations": {"a": {"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 5}]}]}}})",
         "Bad draw order offset"},
        {"a deform of an attachment no skin has", "{" + bones + R"(, "skins": {"default": {}}, "animations": {"a": {"deform": {"default": {"s": {"m": []}}}}}})",
         "Deform attachment not found: m"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Read(c.json, &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(KitTest, DeeplyNestedTextStopsTheReaderInsteadOfRecursingOn)
{
    // The brackets balance, so depth is the one thing against this text. A reader that recursed
    // for each level without a limit could run out of stack and take down the whole test program,
    // not just this test.
    const std::string json = std::string(100000, '[') + std::string(100000, ']');
    std::string error;
    EXPECT_EQ(Read(json, &error), nullptr);
    EXPECT_NE(error.find("Invalid skeleton JSON"), std::string::npos);
}

TEST_F(KitTest, HalfwayThroughAQuarterTurnTheArmPointsAtFortyFiveDegrees)
{
    Skeleton skeleton(*m_data);
    skeleton.x = 100;
    skeleton.y = 50;
    // Apply sets local values; the world matrix read below comes from UpdateWorldTransform, which
    // must follow it. The turn covers 90 degrees in 1 s, so 0.5 s gives 45.
    m_data->FindAnimation("turn")->Apply(skeleton, -1, 0.5f, false, nullptr, 1, MixBlend::Setup);
    skeleton.UpdateWorldTransform();
    const Bone& arm = *skeleton.bones[1];
    EXPECT_NEAR(arm.rotation, 45.0f, 1e-4);
    // y grows downwards, so a turn up the screen is a negative world angle.
    EXPECT_NEAR(arm.WorldRotationX(), -45.0f, 1e-4);
    // (a, c) is the arm's x axis in world space, about (0.7071, -0.7071). Ten times that from the
    // arm's origin at (100, 50) is the tip, (107.07, 42.93).
    const float tipX = arm.worldX + arm.a * 10, tipY = arm.worldY + arm.c * 10;
    EXPECT_NEAR(tipX, 100 + 7.0710678f, 1e-4);
    EXPECT_NEAR(tipY, 50 - 7.0710678f, 1e-4);
    EXPECT_NEAR(arm.WorldScaleX(), 1.0f, 1e-5);
}

TEST_F(KitTest, ACurveShapesTheValueBetweenKeys)
{
    // No type means linear, 1 stepped and 2 a Bezier, here with control points (0.5, 0) and (1,
    // 1). At the Bezier's parameter 0.5, x is 0.1875 + 0.375 + 0.125 = 0.6875 and y is 0.5, so
    // halfway in time the value is still below 0.5.
    const Curve linear, stepped{1}, easeIn{2, 0.5f, 0.0f, 1.0f, 1.0f};
    EXPECT_FLOAT_EQ(linear.Value(0.3f), 0.3f);
    EXPECT_FLOAT_EQ(stepped.Value(0.9f), 0.0f);
    EXPECT_NEAR(easeIn.Value(0.0f), 0.0f, 1e-5);
    EXPECT_NEAR(easeIn.Value(1.0f), 1.0f, 1e-5);
    EXPECT_LT(easeIn.Value(0.5f), 0.5f);
}

TEST_F(KitTest, AMixOfTwoTenthsSampledHalfwayGivesTheHalfwayPose)
{
    Skeleton skeleton(*m_data);
    AnimationStateData stateData(*m_data);
    ASSERT_TRUE(stateData.SetMixByName("turn", "walk", 0.2f));
    EXPECT_FALSE(stateData.SetMixByName("turn", "nothing", 0.2f));
    AnimationState state(stateData);
    state.SetAnimation(0, m_data->FindAnimation("turn"), true);
    state.Update(0.5f);
    state.Apply(skeleton);  // the arm at 45 degrees
    // The mix set above is picked up here: the new entry becomes the current one and holds the
    // outgoing turn in mixingFrom, which goes on running while it fades.
    const TrackEntry* entry = state.SetAnimation(0, m_data->FindAnimation("walk"), true);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->mixDuration, 0.2f);
    ASSERT_NE(entry->mixingFrom, nullptr);
    // 0.1 s is half of the 0.2 s mix: the turn gives 54 x 0.5 = 27 degrees, and the walk's x of 30
    // x 0.1 / 1.5 = 2 counts by half, so 1.
    state.Update(0.1f);
    state.Apply(skeleton);
    // The outgoing turn is at 0.6 s (54 degrees), the incoming walk at 0.1 s (x 2, no turn).
    EXPECT_NEAR(skeleton.bones[1]->rotation, 27.0f, 1e-3);
    EXPECT_NEAR(skeleton.bones[1]->x, 1.0f, 1e-4);
    // 0.1 + 0.15 = 0.25 s is past the mix, so the turn is let go. The walk has no rotation keys,
    // and the arm returns to its setup angle of 0 instead of keeping the last mixed one.
    state.Update(0.15f);
    state.Apply(skeleton);
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);
    EXPECT_NEAR(skeleton.bones[1]->rotation, 0.0f, 1e-4);
}

struct Heard {
    int count = 0;
    int track = -1;
    std::string name;
};
// Listen is a plain function with no context of its own, so what it hears goes into this global.
// It outlives a test, and so is cleared before use.
Heard g_heard;

void Listen(AnimationState*, StateEvent type, int32_t track, const Event* e)
{
    if (type != StateEvent::Event) return;
    ++g_heard.count;
    g_heard.track = track;
    g_heard.name = e->data->name;
}

TEST_F(KitTest, AnEventFiresOnceWhenTimePassesItAndAgainOnTheNextLoop)
{
    Skeleton skeleton(*m_data);
    AnimationStateData stateData(*m_data);
    AnimationState state(stateData);
    state.listener = Listen;
    g_heard = {};
    state.SetAnimation(1, m_data->FindAnimation("turn"), true);
    state.Update(0.4f);
    state.Apply(skeleton);
    EXPECT_EQ(g_heard.count, 0);
    state.Update(0.2f);  // 0.4 -> 0.6
    state.Apply(skeleton);
    EXPECT_EQ(g_heard.count, 1);
    EXPECT_EQ(g_heard.track, 1);
    EXPECT_EQ(g_heard.name, "step");
    // The span since the last Apply is empty, so an event already passed is not sent a second
    // time.
    state.Apply(skeleton);  // no time passed
    EXPECT_EQ(g_heard.count, 1);
    state.Update(0.8f);  // 0.6 -> 1.4: through the loop's end to 0.4 of the next pass
    state.Apply(skeleton);
    // The span is split at the loop's end into 0.6 to 1.0 and 0 to 0.4, and 0.5 lies in neither.
    EXPECT_EQ(g_heard.count, 1);
    state.Update(0.2f);  // 1.4 -> 1.6: 0.5 of the second pass
    state.Apply(skeleton);
    EXPECT_EQ(g_heard.count, 2);
    state.Update(-0.2f);  // backwards: nothing fires
    state.Apply(skeleton);
    EXPECT_EQ(g_heard.count, 2);
}

TEST_F(KitTest, AWeightedVertexIsTheWeightedSumOfItsBones)
{
    // One vertex would need two numbers and nine are given, so the list is weighted: two bones,
    // then bone 0 with (4, 0) at 0.5 and bone 1 with (0, 0) at 0.5.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "up", "parent": "root", "y": 10}],
        "slots": [{"name": "s", "bone": "root", "attachment": "b"}],
        "skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 1,
            "vertices": [2, 0, 4, 0, 0.5, 1, 0, 0, 0.5]}}}}})";
    std::string error;
    std::unique_ptr<SkeletonData> data = Read(json, &error);
    ASSERT_NE(data, nullptr) << error;
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    // The cast is unchecked and holds because the JSON above makes this a bounding box. Its world
    // vertices come from the bones' world matrices, so UpdateWorldTransform has to run first.
    const auto* box = static_cast<const VertexAttachment*>(skeleton.slots[0]->attachment);
    float out[2];
    box->ComputeWorldVertices(*skeleton.slots[0], 0, 2, out);
    // Half of (4, 0) from the root and half of (0, 0) from the bone 10 up (y down: -10).
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], -5.0f);
}

TEST_F(KitTest, TheBoundsAnswerPointsAndSegmentsOfThePosedBox)
{
    Skeleton skeleton(*m_data);
    skeleton.x = 50;
    skeleton.y = 50;
    skeleton.UpdateWorldTransform();
    SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    ASSERT_EQ(bounds.polygons.size(), 1u);
    EXPECT_FLOAT_EQ(bounds.minX, 40);
    EXPECT_FLOAT_EQ(bounds.maxY, 60);
    struct Point {
        float x, y;
        bool inside;
    };
    for (const Point& p : {Point{50, 50, true}, Point{41, 59, true}, Point{39, 50, false}, Point{50, 61, false}})
        EXPECT_EQ(bounds.ContainsPoint(p.x, p.y) != nullptr, p.inside) << p.x << ", " << p.y;
    struct Segment {
        float x1, y1, x2, y2;
        bool crosses;
    };
    // The test looks for a crossing with an edge: (45, 45) to (55, 55) lies wholly inside the box,
    // crosses none and so gives no hit. (30, 30) to (35, 70) stays left of the box's side at x =
    // 40.
    for (const Segment& s : {Segment{30, 50, 70, 50, true}, Segment{45, 45, 55, 55, false}, Segment{30, 30, 35, 70, false},
                             Segment{30, 30, 70, 70, true}})
        EXPECT_EQ(bounds.IntersectsSegment(s.x1, s.y1, s.x2, s.y2) != nullptr, s.crosses)
            << s.x1 << "," << s.y1 << " - " << s.x2 << "," << s.y2;
}

TEST_F(KitTest, TheClipperKeepsOnlyWhatLiesInsideThePolygon)
{
    const std::string json = R"({"bones": [{"name": "root"}],
        "slots": [{"name": "s", "bone": "root", "attachment": "c"}],
        "skins": {"default": {"s": {"c": {"type": "clipping", "vertexCount": 4, "vertices": [0, 0, 10, 0, 10, 10, 0, 10]}}}}})";
    std::string error;
    std::unique_ptr<SkeletonData> data = Read(json, &error);
    ASSERT_NE(data, nullptr) << error;
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    SkeletonClipper clipper;
    clipper.ClipStart(*skeleton.slots[0], static_cast<const ClippingAttachment*>(skeleton.slots[0]->attachment));
    ASSERT_TRUE(clipper.IsClipping());
    // A triangle half outside the square (y down: the square spans y -10 .. 0).
    const float vertices[6] = {5, -5, 20, -5, 5, -8};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t triangle[3] = {0, 1, 2};
    clipper.ClipTriangles(vertices, triangle, 3, uvs);
    float maxX = 0, area = 0;
    const std::vector<float>& v = clipper.clippedVertices;
    for (size_t i = 0; i < v.size(); i += 2) maxX = std::fmax(maxX, v[i]);
    // Indices count vertices while clippedVertices holds x and y in turn, so an index is doubled
    // to find its x. Half the absolute cross product is a triangle's area whatever its winding,
    // and the sum shows gaps and overlaps that maxX would miss.
    for (size_t t = 0; t + 2 < clipper.clippedTriangles.size(); t += 3) {
        const size_t a = clipper.clippedTriangles[t] * 2u, b = clipper.clippedTriangles[t + 1] * 2u,
                     c = clipper.clippedTriangles[t + 2] * 2u;
        area += std::fabs((v[b] - v[a]) * (v[c + 1] - v[a + 1]) - (v[c] - v[a]) * (v[b + 1] - v[a + 1])) / 2;
    }
    // The long side goes from (20, -5) to (5, -8), 3 down over 15 across, so at x = 10 the
    // triangle is still 2 high and the part kept has an area of 12.5.
    EXPECT_NEAR(maxX, 10.0f, 1e-4);
    // The part of the triangle left of x = 10: 5 wide, tapering from 3 to 2 high.
    EXPECT_NEAR(area, 5 * (3 + 2) / 2.0f, 1e-3);
    clipper.ClipEnd();
    EXPECT_FALSE(clipper.IsClipping());
}

}  // namespace

namespace {

TEST_F(KitTest, EveryKindOfTimelineAndAttachmentReadsAndPoses)
{
    std::string error;
    std::unique_ptr<SkeletonData> data = Read(kRichJson, &error);
    ASSERT_NE(data, nullptr) << error;
    const Animation* all = data->FindAnimation("all");
    ASSERT_NE(all, nullptr);
    EXPECT_FLOAT_EQ(all->duration, 2.0f);
    // Three on bones (rotate, shear, scale), two on "flat", the two-colour one on "skin", two
    // deforms, the draw order and the events: a kind the reader dropped would show in this count.
    EXPECT_EQ(all->timelines.size(), 10u);
    Skeleton skeleton(*data);
    const Slot* flat = skeleton.FindSlot("flat");
    all->Apply(skeleton, -1, 0.6f, false, nullptr, 1, MixBlend::Setup);
    skeleton.UpdateWorldTransform();
    ASSERT_NE(flat->attachment, nullptr);
    EXPECT_EQ(flat->attachment->name, "other");
    EXPECT_NEAR(flat->colour.r, 0.4f, 1e-5);
    // The draw order moved "hit" three places up, to the front.
    EXPECT_EQ(skeleton.drawOrder[0]->data.name, "hit");
    // The draw order key at 0.75 s has no offsets, which stands for the setup order, so "clip"
    // comes first again.
    all->Apply(skeleton, 0.6f, 1.0f, false, nullptr, 1, MixBlend::Setup);
    EXPECT_EQ(skeleton.drawOrder[0]->data.name, "clip");
    const Slot* weighted = skeleton.FindSlot("skin");
    // A deform holds an x and a y per bone weight, not per vertex: the three vertices have 1 + 2 +
    // 1 weights, so 4 x 2 = 8 numbers.
    EXPECT_EQ(weighted->deform.size(), 8u);
    all->Apply(skeleton, 1.0f, 1.6f, false, nullptr, 1, MixBlend::Setup);
    EXPECT_EQ(flat->attachment, nullptr);
}

}  // namespace
