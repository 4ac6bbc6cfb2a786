// The kit's constraints on their own: inverse kinematics reaching its target and mixing, transform
// and path constraints placing their bones, the order the data gives them, their timelines,
// damaged constraint data refused with the reason, and clipping by a concave polygon.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "KitFixture.h"
#include "sprite/skeleton/SkeletonKit.h"

using namespace skeleton;
using namespace skeletontest;

namespace {

// Gives the tests skeletons written as JSON in their own bodies, read against the fixture's atlas.
// The usual path is to read the data, build a Skeleton from it, put its slots in the setup pose if
// a path or clip attachment is needed, call UpdateWorldTransform and compare bones with positions
// worked out by hand. World y is down, so a data y of 10 above the skeleton's origin is expected
// at -10.
class ConstraintTest : public KitFixture {
protected:
    // Fails the test with the reader's reason but still returns null, since a fatal assertion
    // can't leave a function with a result. Callers must check for null before they use the data.
    std::unique_ptr<SkeletonData> MustRead(const std::string& json)
    {
        std::string error;
        std::unique_ptr<SkeletonData> data = Read(json, &error);
        EXPECT_NE(data, nullptr) << error;
        return data;
    }
};

// The tip of a bone: its length along its world x axis.
void Tip(const Bone& b, float* x, float* y)
{
    *x = b.worldX + b.a * b.data.length;
    *y = b.worldY + b.c * b.data.length;
}

// A chain of two bones of 30 and 20 from the root (turned by "rotation" in its setup pose) and
// a target; y is up in the data, down in the world.
std::string Chain(int bones, float tx, float ty, bool bendPositive, float mix, float rotation = 0)
{
    // With one bone the constraint turns "upper" alone, though "lower" is still in the skeleton as
    // its child. The goal hangs from the root and not from the chain, so solving the chain can't
    // move its own target.
    const std::string list = bones == 1 ? R"(["upper"])" : R"(["upper", "lower"])";
    return R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 30, "rotation": )" + std::to_string(rotation) +
           R"(}, {"name": "lower", "parent": "upper", "x": 30, "length": 20},
        {"name": "goal", "parent": "root", "x": )" + std::to_string(tx) + R"(, "y": )" + std::to_string(ty) + R"(}],
        "ik": [{"name": "reach", "bones": )" + list + R"(, "target": "goal", "bendPositive": )" + (bendPositive ? "true" : "false") +
           R"(, "mix": )" + std::to_string(mix) + "}]}";
}

TEST_F(ConstraintTest, AnIkChainReachesAReachableTargetWithEitherBend)
{
    struct Case {
        float tx, ty;
        bool bendPositive;
    };
    // The chain reaches distances from 30 - 20 = 10 to 30 + 20 = 50, and these targets lie within
    // that: 40, 10 is about 41.2 away, -10, 35 about 36.4, 0, -45 is 45 and 15, 0 is 15. Between
    // them they cover both bends, targets on different sides of the root and a tightly folded
    // chain.
    for (const Case& c : {Case{40, 10, true}, Case{40, 10, false}, Case{-10, 35, true}, Case{0, -45, false}, Case{15, 0, true}}) {
        std::unique_ptr<SkeletonData> data = MustRead(Chain(2, c.tx, c.ty, c.bendPositive, 1));
        ASSERT_NE(data, nullptr);
        Skeleton skeleton(*data);
        // Standing away from 0, 0 shows that the solver takes the skeleton's position into
        // account. The target 40, 10 is then expected at 140, 90.
        skeleton.x = 100;
        skeleton.y = 100;
        skeleton.UpdateWorldTransform();
        float x = 0, y = 0;
        Tip(*skeleton.FindBone("lower"), &x, &y);
        EXPECT_NEAR(x, 100 + c.tx, 0.01f) << c.tx << ", " << c.ty;
        EXPECT_NEAR(y, 100 - c.ty, 0.01f) << c.tx << ", " << c.ty;
        // The elbow stays 30 from the root: the bones are turned, not stretched.
        const Bone& lower = *skeleton.FindBone("lower");
        EXPECT_NEAR(std::hypot(lower.worldX - 100, lower.worldY - 100), 30.0f, 0.01f);
        // The bend decides the side of the elbow: the child's turn from its parent has the
        // bend's sign.
        const float bend = lower.appliedRotation;
        EXPECT_EQ(bend > 0, c.bendPositive) << c.tx << ", " << c.ty << ": " << bend;
    }
}

TEST_F(ConstraintTest, AnUnreachableTargetStraightensTheChainTowardsIt)
{
    // The target is 80 up and the chain only 50 long, so the tip must end at 0, -50: the full
    // length, straight towards the goal.
    std::unique_ptr<SkeletonData> data = MustRead(Chain(2, 0, 80, true, 1));
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    float x = 0, y = 0;
    Tip(*skeleton.FindBone("lower"), &x, &y);
    EXPECT_NEAR(x, 0.0f, 0.01f);
    EXPECT_NEAR(y, -50.0f, 0.01f);
}

TEST_F(ConstraintTest, OneBoneAimsAtTheTarget)
{
    // The goal at 20, 20 lies at 45 degrees from the root. The setup turn of 10 makes sure that
    // the bone ends at the goal's angle, not at 45 added to its own.
    std::unique_ptr<SkeletonData> data = MustRead(Chain(1, 20, 20, true, 1, 10));
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    const Bone& upper = *skeleton.FindBone("upper");
    EXPECT_NEAR(upper.appliedRotation, 45.0f, 1e-3);
    EXPECT_NEAR(upper.rotation, 10.0f, 1e-5);  // the bone's own value is left for the animation
}

TEST_F(ConstraintTest, AHalfMixTurnsEachBoneHalfWayFromItsSetupToTheSolution)
{
    // The same rig is solved twice, with full mix for the solution and with half mix for the value
    // under test. For one bone the goal at 10, 40 lies at about 76 degrees, so half way from the
    // setup's 10 is about 43.
    for (int bones : {1, 2}) {
        std::unique_ptr<SkeletonData> full = MustRead(Chain(bones, 10, 40, false, 1, 10));
        std::unique_ptr<SkeletonData> half = MustRead(Chain(bones, 10, 40, false, 0.5f, 10));
        ASSERT_TRUE(full != nullptr && half != nullptr);
        Skeleton solved(*full), mixed(*half);
        solved.UpdateWorldTransform();
        mixed.UpdateWorldTransform();
        // The setup turns of "upper" and "lower", in the order of the loop. Bone 0 of the skeleton
        // is the root, hence the 1 + b below.
        const float setup[2] = {10, 0};
        for (int b = 0; b < bones; ++b) {
            const float target = solved.bones[1 + static_cast<size_t>(b)]->appliedRotation;
            // A solution close to the setup pose would let a wrong mix pass within the tolerance,
            // so each bone must have a real way to go.
            ASSERT_GT(std::fabs(target - setup[b]), 10.0f) << bones << " bones, bone " << b;
            EXPECT_NEAR(mixed.bones[1 + static_cast<size_t>(b)]->appliedRotation, (setup[b] + target) / 2, 1e-3)
                << bones << " bones, bone " << b;
        }
    }
}

TEST_F(ConstraintTest, TheRigsConstraintsPutEachBoneWhereTheDataSays)
{
    std::unique_ptr<SkeletonData> data = MustRead(kConstraintJson);
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    // Standing at 8, 40, a point 16, 12 in the data is expected at 24, 28: x is added and y
    // subtracted. The other expected positions are written the same way.
    skeleton.x = 8;
    skeleton.y = 40;
    // Puts the setup attachments into the slots; a path constraint takes its path from the
    // attachment of its target slot.
    skeleton.SetSlotsToSetupPose();
    skeleton.UpdateWorldTransform();
    float x = 0, y = 0;
    Tip(*skeleton.FindBone("lower"), &x, &y);
    EXPECT_NEAR(x, 8 + 16, 0.01f);
    EXPECT_NEAR(y, 40 - 12, 0.01f);
    const Bone& follower = *skeleton.FindBone("follower");
    EXPECT_NEAR(follower.worldX, 8 + 40, 1e-3);
    EXPECT_NEAR(follower.worldY, 40 - 24, 1e-3);
    EXPECT_NEAR(follower.WorldRotationX(), 0.0f, 1e-3);  // the anchor's turn less the offset's 90
    const Bone& rider = *skeleton.FindBone("rider");
    EXPECT_NEAR(rider.worldX, 8 + 10, 0.01f);
    EXPECT_NEAR(rider.worldY, 40 - 30, 0.01f);
    EXPECT_NEAR(rider.WorldRotationX(), 0.0f, 1e-3);  // along the line
}

TEST_F(ConstraintTest, TransformMixesMoveTheBonePartWayAndTakeTheTargetsScale)
{
    // The bone starts at 0, 0 with no turn and scale 1, so each result shows its own mix. Half of
    // 20, 10 is 10, 5 in the data, half of 60 is 30, and a scale mix of 1 takes the target's 2 on
    // x whole, while y stays 1 on both bones.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"},
        {"name": "t", "parent": "root", "x": 20, "y": 10, "rotation": 60, "scaleX": 2}],
        "transform": [{"name": "c", "bones": ["b"], "target": "t", "rotateMix": 0.5, "translateMix": 0.5, "scaleMix": 1, "shearMix": 0}]})";
    std::unique_ptr<SkeletonData> data = MustRead(json);
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    const Bone& b = *skeleton.FindBone("b");
    EXPECT_NEAR(b.worldX, 10.0f, 1e-3);
    EXPECT_NEAR(b.worldY, -5.0f, 1e-3);
    EXPECT_NEAR(b.WorldRotationX(), -30.0f, 1e-3);  // half of 60 up the screen
    EXPECT_NEAR(b.WorldScaleX(), 2.0f, 1e-4);
    EXPECT_NEAR(b.WorldScaleY(), 1.0f, 1e-4);
}

TEST_F(ConstraintTest, PathPositionsSpacingAndTangents)
{
    // A line from the root 40 along, 30 degrees up; two bones of 10 spaced by their length.
    const float c = std::cos(30 * 3.1415927f / 180), s = std::sin(30 * 3.1415927f / 180);
    // Writes the point at distance d along the line as "x, y" for the JSON. A negative d lies
    // behind the root.
    auto point = [&](float d) { return std::to_string(d * c) + ", " + std::to_string(d * s); };
    // Six vertices make one curve: each end of the line has a handle before and after it. The ends
    // are at 0 and 40, and the handles at -5, 5, 35 and 45 lie on the same line, so the curve is
    // straight. Spacing isn't given, so the second bone follows at the length of the first.
    auto json = [&](const std::string& mode, float position) {
        return R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10}, {"name": "b", "parent": "root", "length": 10}],
            "slots": [{"name": "p", "bone": "root", "attachment": "line"}],
            "path": [{"name": "c", "bones": ["a", "b"], "target": "p", "positionMode": ")" + mode + R"(", "position": )" +
               std::to_string(position) + R"(}],
            "skins": {"default": {"p": {"line": {"type": "path", "vertexCount": 6, "vertices": [)" + point(-5) + ", " + point(0) + ", " +
               point(5) + ", " + point(35) + ", " + point(40) + ", " + point(45) + "]}}}}}";
    };
    struct Case {
        const char* mode;
        float position, along;
    };
    // A quarter of the length 40 is 10, while a fixed position of 12 is taken as a distance. The
    // second bone is expected 10 further on, at 20 and at 22. For 10 along, the first bone's world
    // position is about 8.66, -5.
    for (const Case& k : {Case{"percent", 0.25f, 10}, Case{"fixed", 12, 12}}) {
        std::unique_ptr<SkeletonData> data = MustRead(json(k.mode, k.position));
        ASSERT_NE(data, nullptr);
        Skeleton skeleton(*data);
        // Without the "line" attachment in slot "p" there would be no path for the bones to lie
        // on.
        skeleton.SetSlotsToSetupPose();
        skeleton.UpdateWorldTransform();
        const Bone& a = *skeleton.FindBone("a");
        const Bone& b = *skeleton.FindBone("b");
        EXPECT_NEAR(a.worldX, k.along * c, 0.02f) << k.mode;
        EXPECT_NEAR(a.worldY, -k.along * s, 0.02f) << k.mode;
        EXPECT_NEAR(b.worldX, (k.along + 10) * c, 0.02f) << k.mode;
        EXPECT_NEAR(b.worldY, -(k.along + 10) * s, 0.02f) << k.mode;
        // The bone also turns along the line: 30 degrees up in the data is -30 in a world with y
        // down.
        EXPECT_NEAR(a.WorldRotationX(), -30.0f, 0.01f) << k.mode;
    }
}

TEST_F(ConstraintTest, ConstraintsApplyInTheirOrder)
{
    // The IK turns "arm" up; the transform copies the arm's tip bone to "copy". Applied after
    // the IK the copy follows the turned arm; before it, the arm as it was.
    auto json = [](int ikOrder, int transformOrder) {
        // "copy" hangs from the root, so only the transform constraint can move it, and with its
        // other mixes at 0 it takes just the hand's position. The goal is straight above the arm,
        // which turns by 90 degrees and carries the hand from 10, 0 to 0, -10.
        return R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10},
            {"name": "hand", "parent": "arm", "x": 10}, {"name": "goal", "parent": "root", "y": 20}, {"name": "copy", "parent": "root"}],
            "ik": [{"name": "aim", "order": )" + std::to_string(ikOrder) + R"(, "bones": ["arm"], "target": "goal"}],
            "transform": [{"name": "follow", "order": )" + std::to_string(transformOrder) +
               R"(, "bones": ["copy"], "target": "hand", "rotateMix": 0, "scaleMix": 0, "shearMix": 0}]})";
    };
    struct Case {
        int ik, transform;
        float x, y;
    };
    // With the IK first the copy sees the turned arm and lands at 0, -10. With the transform first
    // it sees the hand still at 10, 0 and stays there, although the hand moves afterwards.
    for (const Case& k : {Case{0, 1, 0, -10}, Case{1, 0, 10, 0}}) {
        std::unique_ptr<SkeletonData> data = MustRead(json(k.ik, k.transform));
        ASSERT_NE(data, nullptr);
        Skeleton skeleton(*data);
        skeleton.UpdateWorldTransform();
        const Bone& copy = *skeleton.FindBone("copy");
        EXPECT_NEAR(copy.worldX, k.x, 1e-3) << "IK order " << k.ik;
        EXPECT_NEAR(copy.worldY, k.y, 1e-3) << "IK order " << k.ik;
        // The hand follows the arm whatever the order.
        EXPECT_NEAR(skeleton.FindBone("hand")->worldY, -10.0f, 1e-3);
    }
}

TEST_F(ConstraintTest, TimelinesKeyTheConstraintsValues)
{
    // The IK and transform mixes are 0 in the data, so any movement of "a" and "b" comes from the
    // keys. The first position key has no value and counts as 0.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10},
        {"name": "goal", "parent": "root", "y": 20}, {"name": "b", "parent": "root"}, {"name": "t", "parent": "root", "x": 20},
        {"name": "r", "parent": "root"}],
        "slots": [{"name": "p", "bone": "root", "attachment": "line"}],
        "ik": [{"name": "aim", "bones": ["a"], "target": "goal", "mix": 0}],
        "transform": [{"name": "move", "bones": ["b"], "target": "t", "translateMix": 0}],
        "path": [{"name": "ride", "bones": ["r"], "target": "p", "positionMode": "fixed"}],
        "skins": {"default": {"p": {"line": {"type": "path", "vertexCount": 6, "vertices": [-10, 0, 0, 0, 10, 0, 30, 0, 40, 0, 50, 0]}}}},
        "animations": {"go": {
            "ik": {"aim": [{"time": 0, "mix": 0}, {"time": 1, "mix": 1}]},
            "transform": {"move": [{"time": 0, "translateMix": 0}, {"time": 1, "translateMix": 1}]},
            "path": {"ride": {"position": [{"time": 0}, {"time": 1, "position": 40}], "mix": [{"time": 0, "translateMix": 1}]}}
        }}})";
    std::unique_ptr<SkeletonData> data = MustRead(json);
    ASSERT_NE(data, nullptr);
    const Animation* go = data->FindAnimation("go");
    ASSERT_NE(go, nullptr);
    // No bone or slot timeline is present, so the duration must come from the constraint keys, the
    // last of which is at 1.
    EXPECT_FLOAT_EQ(go->duration, 1.0f);
    Skeleton skeleton(*data);
    skeleton.SetSlotsToSetupPose();
    // Keys change the constraints' values, not the bones, so this has to come before
    // UpdateWorldTransform, which applies the constraints.
    go->Apply(skeleton, -1, 0.5f, false, nullptr, 1, MixBlend::Setup);
    skeleton.UpdateWorldTransform();
    // Half way between the keys each value is half way too: the bone turns 45 of the 90 degrees to
    // its goal, "b" goes 10 of the 20 to its target, and the rider stands at 20 of the 40 along
    // the path.
    EXPECT_NEAR(skeleton.ikConstraints[0].mix, 0.5f, 1e-5);
    EXPECT_NEAR(skeleton.FindBone("a")->appliedRotation, 45.0f, 1e-3);
    EXPECT_NEAR(skeleton.FindBone("b")->worldX, 10.0f, 1e-3);
    EXPECT_NEAR(skeleton.FindBone("r")->worldX, 20.0f, 0.01f);
    // Back at the setup pose the constraints have their data's values again.
    skeleton.SetBonesToSetupPose();
    // The constraints are reset together with the bones; the slots have their own call.
    EXPECT_FLOAT_EQ(skeleton.ikConstraints[0].mix, 0.0f);
    EXPECT_FLOAT_EQ(skeleton.transformConstraints[0].translateMix, 0.0f);
    EXPECT_FLOAT_EQ(skeleton.pathConstraints[0].position, 0.0f);
}

TEST_F(ConstraintTest, DamagedConstraintDataIsRefusedWithTheReason)
{
    struct Case {
        const char* what;
        std::string json;
        const char* error;
    };
    // In this tree b hangs from a, while a and c hang from the root. Slot "s" is on b and slot "r"
    // on the root. A target on b or in slot "s" is therefore carried along by a, while c and "r"
    // stay where they are when a moves.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "a", "parent": "root"}, {"name": "b", "parent": "a"},
        {"name": "c", "parent": "root"}], "slots": [{"name": "s", "bone": "b"}, {"name": "r", "bone": "root"}])";
    // The rows change one thing each in otherwise good data, so the message can be tied to its
    // cause. The transform row with bones c and a shows that the whole list is held against the
    // target, not just its first bone.
    const Case cases[] = {
        {"an IK bone that does not exist", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["x"], "target": "c"}]})", "IK bone not found: x"},
        {"an IK target that does not exist", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "x"}]})",
         "IK target bone not found: x"},
        {"an IK target below its own bone", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "b"}]})",
         "Constraint target moves with its own bones: k"},
        {"an IK bone its own target", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a", "b"], "target": "b"}]})",
         "Constraint target moves with its own bones: k"},
        {"three IK bones", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a", "b", "c"], "target": "root"}]})",
         "IK constraint needs one or two bones: k"},
        {"no IK bones", "{" + bones + R"(, "ik": [{"name": "k", "target": "c"}]})", "IK constraint needs one or two bones: k"},
        {"IK bones that are not parent and child", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a", "c"], "target": "root"}]})",
         "IK bones are not a parent and its child: k"},
        {"a transform bone that does not exist", "{" + bones + R"(, "transform": [{"name": "t", "bones": ["x"], "target": "c"}]})",
         "Transform constraint bone not found: x"},
        {"a transform bone named by a number", "{" + bones + R"(, "transform": [{"name": "t", "bones": [3], "target": "c"}]})",
         "Transform constraint bone not found"},
        {"a transform target that does not exist", "{" + bones + R"(, "transform": [{"name": "t", "bones": ["a"], "target": "x"}]})",
         "Transform constraint target bone not found: x"},
        {"a transform target below its bone", "{" + bones + R"(, "transform": [{"name": "t", "bones": ["c", "a"], "target": "b"}]})",
         "Constraint target moves with its own bones: t"},
        {"a path bone that does not exist", "{" + bones + R"(, "path": [{"name": "p", "bones": ["x"], "target": "r"}]})",
         "Path constraint bone not found: x"},
        {"a path slot that does not exist", "{" + bones + R"(, "path": [{"name": "p", "bones": ["c"], "target": "x"}]})",
         "Path constraint target slot not found: x"},
        {"a path on a slot of a bone it moves", "{" + bones + R"(, "path": [{"name": "p", "bones": ["a"], "target": "s"}]})",
         "Constraint target moves with its own bones: p"},
        {"a timeline of an IK constraint that does not exist", "{" + bones + R"(, "animations": {"x": {"ik": {"k": [{"time": 0}]}}}})",
         "IK constraint not found: k"},
        {"a timeline of a transform constraint that does not exist",
         "{" + bones + R"(, "animations": {"x": {"transform": {"t": [{"time": 0}]}}}})", "Transform constraint not found: t"},
        {"a timeline of a path constraint that does not exist", "{" + bones + R"(, "animations": {"x": {"path": {"p": {}}}}})",
         "Path constraint not found: p"},
        {"a path timeline of an unknown kind",
         "{" + bones + R"(, "path": [{"name": "p", "bones": ["c"], "target": "r"}], "animations": {"x": {"path": {"p": {"twist": []}}}}})",
         "Invalid timeline type for a path constraint: twist"},
        {"constraint keys out of order",
         "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "c"}], "animations": {"x": {"ik": {"k": [{"time": 1}, {"time": 0}]}}}})",
         "Keys out of order"},
        {"a constraint timeline that is not a list",
         "{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "c"}], "animations": {"x": {"ik": {"k": 5}}}})",
         "Bad constraint timeline"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Read(c.json, &error), nullptr) << c.what;
        // The expected text need only be part of the message, so the reader may add to it. The row
        // with a bone named by a number relies on this and leaves out any name.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(ConstraintTest, TwoConstraintsTargetingEachOthersBonesPoseWithoutEnd)
{
    // Not a cycle of the data (neither target moves with its own bones), but each moves the
    // other's target: they apply once each, in order.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "x": 10}, {"name": "b", "parent": "root", "y": 10}],
        "transform": [{"name": "ab", "bones": ["a"], "target": "b"}, {"name": "ba", "bones": ["b"], "target": "a", "x": 5}]})";
    std::unique_ptr<SkeletonData> data = MustRead(json);
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    skeleton.UpdateWorldTransform();
    EXPECT_NEAR(skeleton.FindBone("a")->worldY, -10.0f, 1e-3);
    EXPECT_NEAR(skeleton.FindBone("b")->worldX, 5.0f, 1e-3);
}

// The area of clipped triangles.
float Area(const SkeletonClipper& clipper)
{
    const std::vector<float>& v = clipper.clippedVertices;
    float area = 0;
    // Written as t + 2 < size because the size is unsigned: size - 2 would wrap round for an empty
    // result.
    for (size_t t = 0; t + 2 < clipper.clippedTriangles.size(); t += 3) {
        // The vertices are a flat list of x, y pairs, so an index is doubled to find its x.
        const size_t a = clipper.clippedTriangles[t] * 2u, b = clipper.clippedTriangles[t + 1] * 2u, c = clipper.clippedTriangles[t + 2] * 2u;
        // Half the cross product of two sides. The absolute value makes the winding irrelevant, so
        // pieces can't cancel each other out, and an overlap between them counts twice and shows
        // up as too large an area.
        area += std::fabs((v[b] - v[a]) * (v[c + 1] - v[a + 1]) - (v[c] - v[a]) * (v[b + 1] - v[a + 1])) / 2;
    }
    return area;
}

TEST_F(ConstraintTest, AConcaveClipKeepsExactlyWhatLiesInsideIt)
{
    std::unique_ptr<SkeletonData> data = MustRead(kConcaveClipJson);
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(*data);
    skeleton.SetSlotsToSetupPose();
    skeleton.UpdateWorldTransform();
    SkeletonClipper clipper;
    // The cast isn't checked at run time: it relies on slot 0 of this rig holding the clipping
    // attachment, which the setup pose has just put there.
    clipper.ClipStart(*skeleton.slots[0], static_cast<const ClippingAttachment*>(skeleton.slots[0]->attachment));
    ASSERT_TRUE(clipper.IsClipping());
    // The whole square as two triangles: three of its four quarters stay.
    const float square[8] = {-16, -16, 16, -16, 16, 16, -16, 16};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t triangles[6] = {0, 1, 2, 2, 3, 0};
    clipper.ClipTriangles(square, triangles, 6, uvs);
    EXPECT_NEAR(Area(clipper), 3 * 16 * 16, 0.05f);
    // Nothing is left in the cut-away quarter (y down: x 0 .. 16, y -16 .. 0).
    const std::vector<float>& v = clipper.clippedVertices;
    for (size_t t = 0; t + 2 < clipper.clippedTriangles.size(); t += 3) {
        // The centre of a piece is tested, not its corners, because a piece that is rightly kept
        // may touch the edge of the cut-away quarter. The small margin leaves room for rounding.
        float cx = 0, cy = 0;
        for (size_t k = 0; k < 3; ++k) {
            cx += v[clipper.clippedTriangles[t + k] * 2u] / 3;
            cy += v[clipper.clippedTriangles[t + k] * 2u + 1] / 3;
        }
        EXPECT_FALSE(cx > 0.01f && cy < -0.01f) << "a piece centred at " << cx << ", " << cy;
    }
    // A triangle wholly in the cut-away quarter is dropped.
    const float inside[6] = {2, -2, 14, -2, 2, -14};
    clipper.ClipTriangles(inside, triangles, 3, uvs);
    EXPECT_TRUE(clipper.clippedTriangles.empty());
}

TEST_F(ConstraintTest, PolygonsAreCutIntoConvexPiecesOfTheSameArea)
{
    struct Case {
        const char* what;
        std::vector<float> polygon;
        // The expected area, or -1 where none is compared.
        float area;
    };
    // The L is 4 by 4 less a 2 by 2 corner, so 12. The comb is a base of 6 by 1 with teeth 1, 1
    // and 2 wide and 3 high, so 6 + 3 + 3 + 6 = 18. The corner at 2, 0 lies on a straight edge and
    // encloses nothing, so the area stays 16.
    const Case cases[] = {
        {"a square", {0, 0, 4, 0, 4, 4, 0, 4}, 16},
        {"an L", {0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4}, 12},
        {"a comb", {0, 0, 6, 0, 6, 4, 5, 4, 5, 1, 4, 1, 4, 4, 3, 4, 3, 1, 2, 1, 2, 4, 0, 4}, 18},
        {"a corner on a straight edge", {0, 0, 2, 0, 4, 0, 4, 4, 0, 4}, 16},
        {"a bow tie, which crosses itself", {0, 0, 4, 4, 4, 0, 0, 4}, -1},
        {"too few corners", {0, 0, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::vector<float>> pieces = SkeletonClipper::ConvexPieces(c.polygon);
        // A bow tie has no single inside, so the case is passed once ConvexPieces has returned.
        if (c.area < 0) continue;  // only that it ends
        float area = 0;
        for (const std::vector<float>& p : pieces) {
            // The shoelace sum over the edges, with j on the corner before i, starting from the
            // last one. It keeps its sign, so a piece wound the other way from the input would
            // subtract and the total would fall short.
            for (size_t i = 0, j = p.size() - 2; i < p.size(); j = i, i += 2) area += (p[j] * p[i + 1] - p[i] * p[j + 1]) / 2;
        }
        EXPECT_NEAR(area, c.area, 1e-4) << c.what;
    }
}

}  // namespace
