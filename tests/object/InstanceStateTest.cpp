// The instance setters and an instance's membership of its object: what every change does to
// the derived state (the box flag, the collision upkeep's move report, the drawn-plain flag,
// the coupled motion variables), the settings taken over from an object, object changes,
// copies, detaching, and the walk over a target's instances.
#include <cmath>
#include <cstring>

#include "ObjectTestSupport.h"
#include "value/PhysicsServices.h"
#include "value/Array.h"

// Drives the setters of instances spawned under four small objects and compares the fields, flags
// and lists they leave with expected values. SetUp puts fake sprite and collision services in
// place of the real ones; these write what they are asked into g_sprites and s_moves, which the
// tests read back. Moves() hands over the collision reports and empties the record, so a test
// calls it just before a change to drop reports from its own preparation. The last tests walk a
// target's instances with CInstanceIterator and compare the ids in order.
class CSkeletonInstance {
public:
    // Has to stay the first member: createSkeleton fills the class by position with a single
    // number, which must land here. A test changes it on a live skeleton to play an animation of
    // another length.
    int32_t frames = 0;
    // Product of the factors passed to scaleSkeletonFrame, so a single rescale from 10 to 20
    // frames leaves 2.0, and a second, unwanted one would show as another value.
    double scaled = 1.0;
};
class CPhysicsObject {
public:
    // Taken from the world the body was made in.
    int32_t tag = 0;
};
class CPhysicsWorld {
public:
    // Tells the worlds apart in the physics log, where a world with tag 7 gives "body:7".
    int32_t tag = 0;
};

namespace {

// The sprites of the test: 1 has 4 frames, 2 is skeletal (its animation's frames as the
// skeleton says), 3 is played by a sequence whose frames track has 4 keys at positions 0, 10,
// 20, 30, each 10 long; any other index names no sprite.
struct FakeSprites {
    // Names of the skeleton services called, in order. Only create, copy and free are logged;
    // asking for frame counts or scaling leaves no entry.
    std::vector<std::string> calls;
    // Read when a skeleton is created; a later change does not reach skeletons that already exist.
    int32_t skeletonFrames = 10;
};
// At namespace scope so that the service lambdas can use it without capturing anything.
FakeSprites g_sprites;

void InstallSprites()
{
    // A fresh value drops the calls logged by the test before, since the global outlives each
    // test.
    g_sprites = FakeSprites{};
    SpriteServices& s = g_SpriteServices;
    // Sprite 2 answers 1 here while its skeleton says 10, so a test that reads 10 knows the number
    // came from the skeleton. The -1 stands for an index without a sprite.
    s.frameCount = [](int32_t sprite) { return sprite == 1 ? 4 : sprite == 2 ? 1 : sprite == 3 ? 4 : -1; };
    s.isSkeletal = [](int32_t sprite) { return sprite == 2; };
    s.createSkeleton = [](int32_t) -> CSkeletonInstance* {
        g_sprites.calls.push_back("create");
        return new CSkeletonInstance{g_sprites.skeletonFrames};
    };
    s.copySkeleton = [](const CSkeletonInstance* k) -> CSkeletonInstance* {
        g_sprites.calls.push_back("copy");
        return new CSkeletonInstance(*k);
    };
    s.freeSkeleton = [](CSkeletonInstance* k) {
        g_sprites.calls.push_back("free");
        delete k;
    };
    s.skeletonFrameCount = [](const CSkeletonInstance* k) { return k->frames; };
    s.scaleSkeletonFrame = [](CSkeletonInstance* k, double factor) { k->scaled *= factor; };
    // The key count is written for any k once the sprite is 3, but position and length only for k
    // from 0 to 3. For other sprites the outputs stay untouched, so the caller must look at the
    // result first.
    s.framesTrackKey = [](int32_t sprite, int32_t k, int32_t* count, float* position, float* length) {
        if (sprite != 3) return false;
        *count = 4;
        if (k >= 0 && k < 4) {
            *position = 10.0f * static_cast<float>(k);
            *length = 10.0f;
        }
        return true;
    };
}

class InstanceStateTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        InstallSprites();
        // The record is static and would otherwise carry reports over from the previous test.
        s_moves.clear();
        g_InstanceServices.collisionMarkMoved = [](CInstance* i) { s_moves.push_back("moved:" + std::to_string(i->i_id)); };
        g_InstanceServices.collisionRemoveInstance = [](CInstance* i) { s_moves.push_back("untree:" + std::to_string(i->i_id)); };
        // 0 plain; 1 "wall": sprite 1, mask 2, depth -10, solid, invisible, persistent;
        // 2 "ghost": sprite 3, not solid, with collision events; 3 "body" with physics.
        ObjectSpec plain{.name = "plain"};
        ObjectSpec wall{.name = "wall", .sprite = 1, .visible = false, .solid = true, .depth = -10, .persistent = true, .mask = 2};
        ObjectSpec ghost{.name = "ghost", .sprite = 3, .depth = 5};
        ObjectSpec body{.name = "body", .sprite = 1};
        body.physics = true;
        // The order in this list gives the object indexes 0 to 3 used throughout. A failed load
        // ends SetUp here, before the lookup below, and the test body is then not run.
        ASSERT_TRUE(LoadSpecs({plain, wall, ghost, body}));
        Object_Lookup(2)->m_flags |= OBJECT_COLLISION_EVENTS;
    }
    // The move reports since the last call, and emptied.
    static std::string Moves()
    {
        std::string all;
        // Repeated reports are kept, so an expected "moved:100001" also proves that there was
        // exactly one report, not two.
        for (const std::string& m : s_moves) all += (all.empty() ? "" : " ") + m;
        s_moves.clear();
        return all;
    }
    static inline std::vector<std::string> s_moves;
};

TEST_F(InstanceStateTest, AnInstanceTakesOverItsObjectsSettings)
{
    CInstance* i = Spawn(100001, 1);
    EXPECT_EQ(i->m_pObject, Object_Lookup(1));
    EXPECT_EQ(i->sprite_index, 1);
    EXPECT_EQ(i->mask_index, 2);
    EXPECT_EQ(i->depth, -10.0f);
    // Four flags are masked but three expected: the wall is invisible, so its visible flag must be
    // missing. The box flag is set because no box has been computed for the new instance.
    EXPECT_EQ(i->m_InstanceFlags & (INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_BBOX_DIRTY),
              INSTANCE_SOLID | INSTANCE_PERSISTENT | INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 1);
    // Under another object; -1 is stored as 0; an index without object leaves it under none.
    i->SetObjectIndex(0, true);
    // Exactly the visible flag is left, so the wall's solid and persistent flags were replaced by
    // the plain object's settings, not merged with them.
    EXPECT_EQ(i->m_InstanceFlags & (INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT), INSTANCE_VISIBLE);
    EXPECT_EQ(i->sprite_index, -1);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 0);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 1);
    i->SetObjectIndex(-1, false);
    EXPECT_EQ(i->i_objectIndex, 0);
    // Index 0 does not by itself mean membership of object 0: after -1 the index reads 0 while the
    // pointer is null and object 0's list is empty. The pointer is what tells the two states
    // apart.
    EXPECT_EQ(i->m_pObject, nullptr);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
    i->SetObjectIndex(77, true);
    EXPECT_EQ(i->i_objectIndex, 77);
    EXPECT_EQ(i->m_pObject, nullptr);
}

TEST_F(InstanceStateTest, ASetterThatChangesNothingReportsNothing)
{
    CInstance* i = Spawn(100001, 0);
    Moves();
    i->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    struct Case {
        const char* what;
        void (*set)(CInstance* i);
        const char* moves;
    };
    // The cases run in order on one instance and build on each other: "the same mask" only repeats
    // a value because the case before it stored 4. Writing the same direction does report a move,
    // unlike the same speed or hspeed.
    const Case cases[] = {
        {"the same position", [](CInstance* i) { i->SetPosition(i->x, i->y); }, ""},
        {"a new position", [](CInstance* i) { i->SetPosition(3.0f, i->y); }, "moved:100001"},
        {"the same angle", [](CInstance* i) { i->SetImageAngle(i->image_angle); }, ""},
        {"a new x scale", [](CInstance* i) { i->SetImageXScale(2.0f); }, "moved:100001"},
        {"the same y scale", [](CInstance* i) { i->SetImageYScale(1.0f); }, ""},
        {"a new mask", [](CInstance* i) { i->SetMaskIndex(4); }, "moved:100001"},
        {"the same mask", [](CInstance* i) { i->SetMaskIndex(4); }, ""},
        {"the same speed", [](CInstance* i) { i->SetSpeed(i->speed); }, ""},
        {"the same hspeed", [](CInstance* i) { i->SetHSpeed(i->hspeed); }, ""},
        {"the same direction", [](CInstance* i) { i->SetDirection(i->direction); }, "moved:100001"},
        {"an alarm", [](CInstance* i) { i->SetAlarm(3, 8); }, ""},
        {"an image index", [](CInstance* i) { i->SetImageIndex(2.0f); }, ""},
    };
    for (const Case& c : cases) {
        c.set(i);
        EXPECT_EQ(Moves(), c.moves) << c.what;
    }
    // The flag was cleared once before the loop and not between cases, so this shows that the
    // moves above set it, not which of them did.
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    // A skeletal instance is flagged on every position write.
    i->SetSpriteIndex(2);
    // Drops whatever the sprite change reported, leaving only the position write to be seen.
    Moves();
    i->SetPosition(i->x, i->y);
    EXPECT_EQ(Moves(), "moved:100001");
}

// One coordinate's setter leaves the instance as the position's setter given the other as it
// stands: the same coordinates bit for bit, box flag and move report, also where a NaN equals
// nothing, itself neither, and for a skeletal instance, flagged on every write.
TEST_F(InstanceStateTest, OneCoordinateSetLeavesWhatThePositionSetWithTheOtherAsItStandsLeaves)
{
    const float nan = std::nanf("");
    struct Start {
        float x, y;
    };
    const Start starts[] = {{3.0f, 4.0f}, {3.0f, nan}, {nan, 4.0f}, {-0.0f, 0.0f}};
    const float values[] = {3.0f, 4.0f, 5.0f, nan, 0.0f, -0.0f};
    CInstance* one = Spawn(100001, 0);
    CInstance* both = Spawn(100002, 0);
    // Compares bit patterns because == would call 0 and -0 equal and a NaN different from itself.
    // The reports enter as a count, since their text holds the ids, which differ between the two
    // instances.
    const auto state = [](const CInstance* i) {
        uint32_t x, y;
        std::memcpy(&x, &i->x, 4);
        std::memcpy(&y, &i->y, 4);
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(i->m_InstanceFlags & INSTANCE_BBOX_DIRTY) + " " +
               std::to_string(s_moves.size());
    };
    for (bool skeletal : {false, true}) {
        for (CInstance* i : {one, both}) i->SetSpriteIndex(skeletal ? 2 : -1);
        for (const Start& start : starts) {
            for (float value : values) {
                for (bool setX : {true, false}) {
                    std::string states[2];
                    for (CInstance* i : {one, both}) {
                        // The start is written straight into the fields, past the setters, so that
                        // no report or flag comes from the preparation. The box flag and the
                        // record are then emptied for the one call under test.
                        i->x = start.x;
                        i->y = start.y;
                        i->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
                        Moves();
                        if (i == one)
                            setX ? CInstance::SetX(i, value) : CInstance::SetY(i, value);
                        else
                            setX ? i->SetPosition(value, i->y) : i->SetPosition(i->x, value);
                        states[i == one ? 0 : 1] = state(i);
                    }
                    EXPECT_EQ(states[0], states[1]) << (setX ? "x " : "y ") << value << " from " << start.x << "," << start.y
                                                    << (skeletal ? " skeletal" : "");
                }
            }
        }
    }
}

TEST_F(InstanceStateTest, TheDrawnPlainFlagFollowsScalesAngleBlendAndAlpha)
{
    CInstance* i = Spawn(100001, 0);
    // Brings the flag in line with the fields first, so that the changes below start from a known
    // value.
    i->UpdateDrawnPlain();
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    i->SetImageXScale(2.0f);
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    i->SetImageXScale(1.0f);
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    i->SetImageAngle(90.0f);
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    i->SetImageAngle(0.0f);
    // A direct write does not touch the flag. The two y scale calls after it make the setter judge
    // anew: going to -1 first makes the return to 1 a real change, and the flag must stay clear
    // because alpha is still 0.5.
    i->image_alpha = 0.5f;
    i->SetImageYScale(-1.0f);
    i->SetImageYScale(1.0f);
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
}

// The angle and scale setters leave the drawn-plain flag as the five terms together say, for
// values plain and not (a negative zero, a NaN), with the other terms plain or not, and from a
// flag that the terms no longer matched.
TEST_F(InstanceStateTest, TheAngleAndScaleSettersLeaveTheDrawnPlainFlagAsAllTermsSay)
{
    struct Setter {
        const char* name;
        void (CInstance::*set)(float);
        float CInstance::*field;
    };
    const Setter setters[] = {{"image_angle", &CInstance::SetImageAngle, &CInstance::image_angle},
                              {"image_xscale", &CInstance::SetImageXScale, &CInstance::image_xscale},
                              {"image_yscale", &CInstance::SetImageYScale, &CInstance::image_yscale}};
    // The same number is plain for one setter and not for another: 0 is a plain angle but no plain
    // scale, 1 the reverse. UpdateDrawnPlain, not a table, gives the expected answer.
    const float values[] = {0.0f, -0.0f, 1.0f, 2.0f, 90.0f, NAN};
    CInstance* i = Spawn(100001, 0);
    for (const Setter& setter : setters) {
        for (const float value : values) {
            for (const char* others : {"plain", "alpha", "blend", "scale"}) {
                for (const bool stale : {false, true}) {
                    i->image_angle = 0.0f;
                    i->image_xscale = i->image_yscale = 1.0f;
                    i->image_alpha = std::string(others) == "alpha" ? 0.5f : 1.0f;
                    i->image_blend = std::string(others) == "blend" ? 0xFF0000u : 0xFFFFFFu;
                    // Spoils a scale other than the one under test: the y scale when the x scale
                    // is being set, otherwise the x scale. Spoiling the tested one would be undone
                    // by the setter's own write.
                    if (std::string(others) == "scale") (setter.field == &CInstance::image_xscale ? i->image_yscale : i->image_xscale) = -1.0f;
                    // 5 is not among the tested values, so the setter call is a real change in
                    // each round.
                    i->*setter.field = 5.0f;
                    i->UpdateDrawnPlain();
                    // Flips the flag to the wrong value, so a setter that only adjusts the old
                    // flag instead of judging the terms would be caught.
                    if (stale) i->m_InstanceFlags ^= INSTANCE_DRAWN_PLAIN;
                    (i->*setter.set)(value);
                    // Must be read before the recomputation below, which overwrites the flag.
                    const uint32_t set = i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN;
                    i->UpdateDrawnPlain();
                    EXPECT_EQ(set, i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN)
                        << setter.name << " = " << value << ", others " << others << (stale ? ", stale" : "");
                }
            }
        }
    }
}

TEST_F(InstanceStateTest, MotionSettersKeepDirectionSpeedAndTheComponentsCoupled)
{
    CInstance* i = Spawn(100001, 0);
    struct Case {
        const char* what;
        void (*set)(CInstance* i);
        float direction, speed, hspeed, vspeed;
    };
    // The cases follow on from each other. Direction 270 survives at speed 0, so the later speed
    // of 2 goes that way, with vspeed +2 because y grows downwards. Hspeed 3 and vspeed -4 give
    // speed 5, the root of 9 + 16, and direction 53.13. Direction -720 wraps to 0 and turns the
    // whole speed into hspeed 5.
    const Case cases[] = {
        {"direction -90 with speed 0", [](CInstance* i) { i->SetDirection(-90.0f); }, 270.0f, 0.0f, 0.0f, 0.0f},
        {"speed 2 downwards", [](CInstance* i) { i->SetSpeed(2.0f); }, 270.0f, 2.0f, 0.0f, 2.0f},
        {"direction 450", [](CInstance* i) { i->SetDirection(450.0f); }, 90.0f, 2.0f, 0.0f, -2.0f},
        {"hspeed 3 with vspeed -4", [](CInstance* i) {
             i->SetHSpeed(3.0f);
             i->SetVSpeed(-4.0f);
         }, 53.130104f, 5.0f, 3.0f, -4.0f},
        {"direction -720", [](CInstance* i) { i->SetDirection(-720.0f); }, 0.0f, 5.0f, 5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        c.set(i);
        EXPECT_FLOAT_EQ(i->direction, c.direction) << c.what;
        EXPECT_FLOAT_EQ(i->speed, c.speed) << c.what;
        EXPECT_FLOAT_EQ(i->hspeed, c.hspeed) << c.what;
        EXPECT_FLOAT_EQ(i->vspeed, c.vspeed) << c.what;
    }
}

TEST_F(InstanceStateTest, OnlyTwelveAlarmsExist)
{
    CInstance* i = Spawn(100001, 0);
    i->SetAlarm(0, 5);
    i->SetAlarm(11, 7);
    // An index outside 0 to 11 is dropped here, whereas the script variable alarm[12] stands for
    // element 0.
    i->SetAlarm(12, 9);
    i->SetAlarm(-1, 9);
    EXPECT_EQ(i->GetAlarm(0), 5);
    EXPECT_EQ(i->GetAlarm(11), 7);
    // The answer for an index outside the range is the same -1 that an unset alarm holds, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
    for (int32_t a = 1; a < 11; ++a) EXPECT_EQ(i->alarm[a], -1);
}

TEST_F(InstanceStateTest, ANewSpriteKeepsTheFrameOnlyWhenItHasIt)
{
    CInstance* i = Spawn(100001, 0);
    struct Case {
        float before;
        int32_t sprite;
        float after;
    };
    // The frame goes back to 0 when it is not below the new sprite's frame count: with 4 frames
    // 3.9 stays, 4.0 and 6.5 do not. Sprite 9 counts -1 frames, so 2.0 is reset too. A negative
    // frame is below the count and stays.
    const Case cases[] = {{6.5f, 1, 0.0f}, {3.9f, 1, 3.9f}, {4.0f, 1, 0.0f}, {2.0f, 9, 0.0f}, {-1.0f, 1, -1.0f}};
    for (const Case& c : cases) {
        // Set directly to no sprite, because successive cases use sprite 1 and the setter would
        // otherwise be given the index already in place.
        i->sprite_index = -1;
        i->image_index = c.before;
        i->SetSpriteIndex(c.sprite);
        EXPECT_FLOAT_EQ(i->image_index, c.after) << c.before << " to sprite " << c.sprite;
        // A sprite change forgets the remembered count, so a length from the old sprite is not
        // used to rescale a frame of the new one.
        EXPECT_EQ(i->m_rememberedFrameCount, -1.0f);
    }
    EXPECT_EQ(i->GetImageNumber(), 4);
    i->SetSpriteIndex(9);
    EXPECT_EQ(i->GetImageNumber(), 0);  // no such sprite
}

TEST_F(InstanceStateTest, ASkeletalSpriteGetsASkeletonWhoseAnimationLengthRescalesTheFrame)
{
    CInstance* i = Spawn(100001, 0);
    i->SetSpriteIndex(2);
    ASSERT_NE(i->m_pSkeletonAnimation, nullptr);
    EXPECT_EQ(g_sprites.calls, (std::vector<std::string>{"create"}));
    EXPECT_EQ(i->GetImageNumber(), 10);
    i->image_index = 3.0f;
    EXPECT_FLOAT_EQ(i->GetImageIndex(), 3.0f);
    // The first read only remembers the length, 10; with no earlier length there is nothing to
    // rescale by.
    EXPECT_EQ(i->m_rememberedFrameCount, 10.0f);
    // The animation doubles in length: the frame keeps its place in it.
    i->m_pSkeletonAnimation->frames = 20;
    // 3 of 10 frames becomes 6 of 20: the read multiplies the frame by 20 / 10 and passes the same
    // factor to the skeleton.
    EXPECT_FLOAT_EQ(i->GetImageIndex(), 6.0f);
    EXPECT_DOUBLE_EQ(i->m_pSkeletonAnimation->scaled, 2.0);
    // A second read finds the remembered length equal to the current one and must not double the
    // frame again to 12.
    EXPECT_FLOAT_EQ(i->GetImageIndex(), 6.0f);
    // Another sprite drops the skeleton.
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->m_pSkeletonAnimation, nullptr);
    EXPECT_EQ(g_sprites.calls, (std::vector<std::string>{"create", "free"}));
}

TEST_F(InstanceStateTest, AFrameOfASpritePlayedByASequenceWrapsIntoItsKeysAndMovesTheHead)
{
    CInstance* i = Spawn(100001, 2);
    struct Case {
        float value;
        float index;
        float head;
    };
    // The value wraps by the 4 keys, then the key's position plus the fraction of its length gives
    // the head. 5.25 becomes 1.25, so 10 + 0.25 * 10 = 12.5; -0.5 becomes 3.5, so 30 + 5 = 35.
    const Case cases[] = {{1.5f, 1.5f, 15.0f}, {5.25f, 1.25f, 12.5f}, {-0.5f, 3.5f, 35.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        i->SetImageIndex(c.value);
        EXPECT_FLOAT_EQ(i->image_index, c.index) << c.value;
        EXPECT_FLOAT_EQ(i->m_sequencePosition[0], c.head) << c.value;
        EXPECT_FLOAT_EQ(i->m_sequencePosition[1], c.head) << c.value;
    }
    // A sprite without such a track takes the value as it comes.
    i->SetSpriteIndex(1);
    i->SetImageIndex(7.5f);
    EXPECT_FLOAT_EQ(i->image_index, 7.5f);
}

TEST_F(InstanceStateTest, ANonSolidInstanceLeavesTheTreeUnlessItsObjectKeepsItThere)
{
    CInstance* plain = Spawn(100001, 0);
    CInstance* ghost = Spawn(100002, 2);
    Moves();
    struct Case {
        CInstance* instance;
        uint32_t objectFlags;
        bool allInTree;
        const char* moves;
    };
    const Case cases[] = {
        {plain, 0, false, "untree:100001"},
        {plain, OBJECT_ALL_IN_TREE, false, ""},
        {plain, 0, true, ""},
        {ghost, OBJECT_COLLISION_EVENTS, false, ""},
    };
    for (const Case& c : cases) {
        // Replaces just the two flags that decide about the tree and leaves the object's others
        // alone.
        c.instance->m_pObject->m_flags = (c.instance->m_pObject->m_flags & ~(OBJECT_ALL_IN_TREE | OBJECT_COLLISION_EVENTS)) | c.objectFlags;
        g_CollisionAllInTree = c.allInTree;
        // Written directly so that the call below turns a solid instance non-solid without a
        // report from the preparation.
        c.instance->m_InstanceFlags |= INSTANCE_SOLID;
        Instance_SetSolid(c.instance, false);
        EXPECT_EQ(c.instance->m_InstanceFlags & INSTANCE_SOLID, 0u);
        EXPECT_EQ(Moves(), c.moves) << c.instance->i_id << " flags " << c.objectFlags << " all " << c.allInTree;
    }
    g_CollisionAllInTree = false;
    plain->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    // Becoming solid marks the box and reports a move, which brings the instance to the collision
    // upkeep's notice again.
    Instance_SetSolid(plain, true);
    EXPECT_EQ(plain->m_InstanceFlags & (INSTANCE_SOLID | INSTANCE_BBOX_DIRTY), INSTANCE_SOLID | INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(Moves(), "moved:100001");
}

TEST_F(InstanceStateTest, AnObjectChangeWaitsForTheFrameStepToMoveTheInstanceBetweenLists)
{
    for (const bool newer : {true, false}) {
        SCOPED_TRACE(newer ? "newer format" : "older format");
        newerFormat = newer;
        CInstance* i = Spawn(newer ? 100001 : 100002, 0);
        i->depth = 99.0f;
        i->ChangeObject(1);
        i->ChangeObject(2);
        // Two changes before the frame step queue the instance once; a second entry would have it
        // moved twice.
        EXPECT_EQ(PendingObjectChangeList.count, 1);
        EXPECT_EQ(PendingObjectChangeList.items[0], i);
        EXPECT_NE(i->m_InstanceFlags & INSTANCE_OBJECT_CHANGE_PENDING, 0u);
        // The first object stays remembered until the move; the settings are the last one's.
        EXPECT_EQ(i->m_pPendingObject, Object_Lookup(0));
        EXPECT_EQ(i->m_pObject, Object_Lookup(2));
        EXPECT_EQ(i->i_objectIndex, 2);
        EXPECT_EQ(i->sprite_index, 3);
        EXPECT_EQ(i->m_InstanceFlags & INSTANCE_SOLID, 0u);
        // The newer format keeps the instance's own depth of 99; the older one takes the last
        // object's 5 and queues the instance for the depth change.
        EXPECT_EQ(i->depth, newer ? 99.0f : 5.0f);
        EXPECT_EQ(PendingDepthList.count, newer ? 0 : 1);
        EXPECT_EQ(Object_Lookup(0)->m_instances.count, 1);
        EXPECT_EQ(Object_Lookup(2)->m_instances.count, 0);
        // The frame step's move.
        PendingObjectChangeList.Remove(i);
        // The list entry and this flag belong together and are both cleared before the move is
        // applied.
        i->m_InstanceFlags &= ~INSTANCE_OBJECT_CHANGE_PENDING;
        i->ApplyObjectChange();
        EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
        EXPECT_EQ(Object_Lookup(2)->m_instances.count, 1);
        EXPECT_EQ(i->m_pPendingObject, nullptr);
        delete i;
        room.active = InstanceList{};
        // Emptied so that the deleted instance is not left in the list and the next round counts
        // from 0.
        PendingDepthList.Free();
    }
}

TEST_F(InstanceStateTest, AnObjectChangeRemakesThePhysicsBodyInTheRoomsWorld)
{
    static CPhysicsWorld world{7};
    static std::vector<std::string> physics;
    // The log is static so that the lambdas can reach it, and so has to be emptied when the test
    // is run again in one process.
    physics.clear();
    g_RoomServices.physicsWorld = [](CRoom*) { return &world; };
    g_PhysicsServices.createBody = [](CInstance* i, CPhysicsWorld* w) {
        i->m_pPhysicsObject = new CPhysicsObject{w->tag};
        physics.push_back("body:" + std::to_string(w->tag));
    };
    // Deletes the body but does not clear the instance's pointer; the null expected at the end is
    // therefore the object change's own doing.
    g_PhysicsServices.destroyBody = [](CPhysicsWorld* w, CPhysicsObject* p) {
        physics.push_back("unbody:" + std::to_string(w->tag));
        delete p;
    };
    g_PhysicsServices.destroyObject = [](CPhysicsObject* p) { delete p; };
    CInstance* i = Spawn(100001, 0);
    i->ChangeObject(3);
    EXPECT_EQ(physics, (std::vector<std::string>{"body:7"}));
    i->ChangeObject(0);
    EXPECT_EQ(physics, (std::vector<std::string>{"body:7", "unbody:7"}));
    EXPECT_EQ(i->m_pPhysicsObject, nullptr);
    // Takes the test's physics services out again, so that later tests do not log into this one's
    // record.
    PhysicsServices_Reset();
}

TEST_F(InstanceStateTest, ACopyTakesEverythingButItsOwnMemberships)
{
    CInstance* source = Spawn(100001, 1);
    CInstance* copy = Spawn(100002, 0);
    source->SetPosition(10.0f, 20.0f);
    source->SetSpeed(3.0f);
    source->SetAlarm(4, 12);
    source->m_layerID = 8;
    source->SetSpriteIndex(2);
    source->m_pPathAndTimeline = new CPathAndTimeline{.pathIndex = 2, .pathPosition = 1.5f, .pathStartX = 40.0f, .timelineIndex = 6};
    RValue text;
    RValue_InitString(&text, "shared text");
    source->AddRValue("name", &text, 0);
    // Gives up the local reference, so the count taken below as a baseline does not include it.
    RValue_Release(&text);
    RValue* array = source->GetVarRefByName("list");
    Array_MakeEmptyInCell(source, array);
    // Only the flags are set, without entering any list, which is enough to see whether the copy
    // picks them up.
    source->m_InstanceFlags |= INSTANCE_IN_COLLISION_TREE | INSTANCE_IN_DEACTIVATED_LIST;
    copy->m_InstanceFlags |= INSTANCE_OBJECT_CHANGE_PENDING;
    PendingObjectChangeList.AddUnique(copy);
    const int32_t references = source->FindVarByName("name")->pRefString->m_refCount.load();

    copy->CopyFrom(source, true);
    EXPECT_EQ(copy->i_id, 100001);
    EXPECT_EQ(copy->x, 10.0f);
    EXPECT_EQ(copy->speed, 3.0f);
    EXPECT_EQ(copy->GetAlarm(4), 12);
    EXPECT_EQ(copy->m_layerID, 8);
    EXPECT_EQ(copy->i_objectIndex, 1);
    // The copy leaves object 0's list and joins object 1's beside its source, so both lists must
    // change.
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 2);
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
    ASSERT_NE(copy->m_pPathAndTimeline, nullptr);
    EXPECT_EQ(copy->m_pPathAndTimeline->pathPosition, 1.0f);  // clamped
    EXPECT_EQ(copy->m_pPathAndTimeline->pathStartX, 0.0f);    // not copied
    EXPECT_EQ(copy->m_pPathAndTimeline->timelineIndex, 6);
    EXPECT_NE(copy->m_pSkeletonAnimation, nullptr);
    // The skeleton is duplicated, not shared: two instances holding one skeleton would each free
    // it.
    EXPECT_NE(copy->m_pSkeletonAnimation, source->m_pSkeletonAnimation);
    // Strings and arrays are shared, the array now held by the copy as well.
    EXPECT_EQ(copy->FindVarByName("name")->pRefString, source->FindVarByName("name")->pRefString);
    EXPECT_EQ(source->FindVarByName("name")->pRefString->m_refCount.load(), references + 1);
    EXPECT_EQ(copy->FindVarByName("list")->pArray, source->FindVarByName("list")->pArray);
    EXPECT_EQ(copy->FindVarByName("list")->pArray->m_refCount, 2);
    // Mended: the copy was taken for a member of the collision tree and the deactivated list;
    // it keeps its own memberships, and its object change is overtaken.
    EXPECT_EQ(copy->m_InstanceFlags & (INSTANCE_IN_COLLISION_TREE | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_OBJECT_CHANGE_PENDING), 0u);
    EXPECT_NE(copy->m_InstanceFlags & INSTANCE_SOLID, 0u);
    EXPECT_EQ(PendingObjectChangeList.count, 0);
    // A copy onto itself changes nothing.
    source->CopyFrom(source, true);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 2);
}

TEST_F(InstanceStateTest, DetachingTakesTheInstanceOutOfEveryList)
{
    CInstance* i = Spawn(100001, 0);
    // Leaves the instance listed under object 0 while it already points at object 1, so detaching
    // has to use the remembered object to find the right list.
    i->ChangeObject(1);
    PendingActivationList.AddUnique(i);
    PendingDepthList.AddUnique(i);
    Moves();
    i->Detach();
    EXPECT_EQ(i->m_pObject, nullptr);
    EXPECT_EQ(i->m_pPendingObject, nullptr);
    for (int32_t o : {0, 1}) {
        EXPECT_EQ(Object_Lookup(o)->m_instances.count, 0);
        EXPECT_EQ(Object_Lookup(o)->m_instancesWithDescendants.count, 0);
    }
    EXPECT_EQ(PendingObjectChangeList.count + PendingActivationList.count + PendingDepthList.count, 0);
    EXPECT_EQ(Moves(), "untree:100001");
}

TEST_F(InstanceStateTest, ActivityChangesTellTheRoomItsListsChanged)
{
    static int changes = 0;
    changes = 0;
    // The counter's address serves only as a non-null room; the lambda below ignores its argument,
    // so it is not read as a room there.
    g_RoomServices.current = [] { return reinterpret_cast<CRoom*>(&changes); };
    g_RoomServices.instanceListsChanged = [](CRoom*) { ++changes; };
    CInstance* i = Spawn(100001, 0);
    Moves();
    i->SetDeactivated(true);
    // Repeating the same state must not be told to the room again, hence one change after two
    // calls.
    i->SetDeactivated(true);
    EXPECT_EQ(changes, 1);
    // Falling asleep reports no move; waking up does, as the collision upkeep has to take the
    // instance in again.
    EXPECT_EQ(Moves(), "");
    i->SetDeactivated(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Moves(), "moved:100001");
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DEACTIVATED, 0u);
}

// ---------------------------------------------------------------------------------------------
// The walk over a target's instances

std::vector<int32_t> Walk(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
{
    std::vector<int32_t> ids;
    CInstanceIterator it;
    it.Init(target, self, other, includeDeactivated);
    // Get looks at the current instance without stepping, so Advance must follow in each round or
    // the loop would not end. Ids are collected with their repeats.
    for (CInstance* i = it.Get(); i != nullptr; i = it.Get()) {
        ids.push_back(i->i_id);
        it.Advance();
    }
    return ids;
}

TEST_F(InstanceStateTest, TheWalkOverATarget)
{
    // Objects 0 <- 2 (made a child of 0 here); instances 1 and 2 of object 0, 3 of object 2.
    Object_Lookup(2)->m_parentIndex = 0;
    Object_Lookup(2)->m_pParent = Object_Lookup(0);
    Object_Lookup(0)->m_children.Insert(2, Object_Lookup(2));
    CInstance* a = Spawn(100001, 0);
    CInstance* b = Spawn(100002, 0);
    Spawn(100003, 2);
    CInstance* walls[] = {Spawn(100004, 1), Spawn(100005, 1)};
    // Pending lists and deactivated instances of exactly object 3 (no live instance of its own).
    auto* changing = new CInstance(0, 0, 100006, 3, false);
    auto* activating = new CInstance(0, 0, 100007, 3, false);
    auto* asleep = new CInstance(0, 0, 100008, 3, false);
    auto* otherAsleep = new CInstance(0, 0, 100009, 1, false);
    // Built by hand and entered only in the id map, so they are not in their objects' lists; an
    // object target finds them only through the pending or deactivated lists.
    for (CInstance* i : {changing, activating, asleep, otherAsleep}) Instance_IdMap().Insert(i->i_id, i);
    PendingObjectChangeList.AddUnique(walls[0]);
    PendingObjectChangeList.AddUnique(changing);
    PendingActivationList.AddUnique(activating);
    // Reactivated in this phase: it still stands in the room's deactivated list.
    activating->m_InstanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
    room.deactivated = {otherAsleep, asleep};

    struct Case {
        int32_t target;
        bool includeDeactivated;
        std::vector<int32_t> ids;
    };
    // Repeats are not filtered: 100004 appears twice for object 1, first from the object's list,
    // then from the pending object changes. With deactivated instances included, the room's list
    // comes last and gives only those of the exact index, 100009 for object 1 and 100008 for
    // object 3.
    const std::vector<Case> cases = {
        {-1, false, {100001}},
        {-2, false, {100002}},
        {100005, false, {100005}},
        {100042, false, {}},
        {-3, false, {100004, 100005, 100001, 100002, 100003}},  // the room's depth order
        // An object's instances with its descendants', then its exact index in the pending lists.
        {0, false, {100001, 100002, 100003}},
        {1, false, {100004, 100005, 100004}},
        {3, false, {100006, 100007}},
        {3, true, {100006, 100007, 100008}},
        {1, true, {100004, 100005, 100004, 100009}},
        {9, false, {}},
        {-4, true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.target, a, b, c.includeDeactivated), c.ids) << c.target << " " << c.includeDeactivated;
    // The global object for -5.
    g_pGlobal = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    // Done without Walk, which reads an instance id: what comes back here is the global object
    // under an instance pointer and must only be compared.
    CInstanceIterator it;
    it.Init(-5, a, b, false);
    EXPECT_EQ(it.Get(), reinterpret_cast<CInstance*>(g_pGlobal));
    it.Advance();
    EXPECT_EQ(it.Get(), nullptr);
    // Without a room, -3 names nothing and the deactivated list is not looked at.
    current = nullptr;
    EXPECT_TRUE(Walk(-3, a, b, false).empty());
    EXPECT_EQ(Walk(3, a, b, true), (std::vector<int32_t>{100006, 100007}));
    current = &room;
    room.deactivated.clear();
}

TEST_F(InstanceStateTest, TheNextInstanceIsTakenBeforeTheWorkOnTheCurrentOne)
{
    CInstance* first = Spawn(100001, 0);
    Spawn(100002, 0);
    CInstanceIterator it;
    it.Init(0, nullptr, nullptr, false);
    std::vector<int32_t> ids;
    // Next steps on before it returns, so the loop body may remove the instance it was given. With
    // the step taken afterwards, the removal could lose the way to 100002.
    while (CInstance* i = it.Next()) {
        ids.push_back(i->i_id);
        // The work may take its instance out of the object's list.
        if (i == first) Object_Lookup(0)->RemoveInstance(first);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100002}));
}

}  // namespace
