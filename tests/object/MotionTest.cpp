// Instance motion over frames (speeds, friction, gravity, paths with their end actions), the
// motion built-ins called from bytecode, and the contact, outside and bounce commands against
// the walls of fake collision queries.
#include <cmath>
#include <set>

#include "MotionTestSupport.h"
#include "platform/Random.h"

namespace {

// The place an instance should hold after one call of Motion_StepInstance. The list a case gives
// also sets how many frames are stepped for it.
struct Frame {
    float x, y;
};

// Compares with exact equality, no tolerance. Both forms of the motion are checked because each is
// stored: a setter that changes hspeed or vspeed has to refresh direction and speed too, and the
// reverse.
void ExpectMotion(const CInstance* i, float direction, float speed, float hspeed, float vspeed)
{
    EXPECT_EQ(i->direction, direction);
    EXPECT_EQ(i->speed, speed);
    EXPECT_EQ(i->hspeed, hspeed);
    EXPECT_EQ(i->vspeed, vspeed);
}

// Nine significant digits are enough to tell any two different floats apart, so comparing these
// strings is as strict as comparing the fields. A negative zero prints as "-0" and would not match
// "0".
std::string At(const CInstance* i)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g,%.9g", i->x, i->y);
    return text;
}

}  // namespace

// The motion phase's order per frame (friction, gravity, the path, then the move by hspeed and
// vspeed), a few frames of each case, positions to the last bit of the single-precision fields.
TEST_F(MotionTest, EachFrameAppliesFrictionThenGravityThenMovesByTheSpeeds)
{
    // The four motion values are the state after the last listed frame only; the places are
    // checked frame by frame.
    struct Case {
        const char* what;
        void (*setup)(CInstance* i);
        std::vector<Frame> frames;
        float direction, speed, hspeed, vspeed;
    };
    // Y grows downwards while angles run anticlockwise, so direction 90 gives a negative vspeed.
    // The slowing case shows friction acting before the move: from speed 2 the steps are 1.5, 1,
    // 0.5 and 0, which gives x at 1.5, 2.5, 3 and 3. Were the move first, x would start at 2.
    const Case cases[] = {
        {"speed from components", [](CInstance* i) { i->SetHSpeed(3); i->SetVSpeed(-4); },
         {{3, -4}, {6, -8}, {9, -12}}, 53.1301003f, 5, 3, -4},
        {"components from direction and speed (0 snapped)", [](CInstance* i) { i->SetDirection(90); i->SetSpeed(2); },
         {{0, -2}, {0, -4}}, 90, 2, 0, -2},
        {"direction 180 (the sine snapped to 0)", [](CInstance* i) { i->SetDirection(180); i->SetSpeed(3); },
         {{-3, 0}, {-6, 0}}, 180, 3, -3, 0},
        {"friction that would reverse the speed stops it", [](CInstance* i) { i->SetSpeed(0.3f); i->friction = 0.5f; },
         {{0, 0}, {0, 0}}, 0, 0, 0, 0},
        {"friction slows to a stop", [](CInstance* i) { i->SetSpeed(2); i->friction = 0.5f; },
         {{1.5f, 0}, {2.5f, 0}, {3, 0}, {3, 0}, {3, 0}}, 0, 0, 0, 0},
        // cos(270 degrees) through 3.1415927 is not quite 0: the instance creeps to the right.
        {"gravity downwards from rest", [](CInstance* i) { i->gravity = 0.5f; },
         {{3.48076554e-08f, 0.5f}, {1.04422966e-07f, 1.5f}, {2.08845933e-07f, 3.0f}}, 270, 1.5f, 1.04422966e-07f, 1.5f},
        {"friction, then gravity", [](CInstance* i) { i->SetSpeed(2); i->friction = 0.25f; i->gravity = 0.5f; },
         {{1.75f, 0.5f}, {3.259619f, 1.4313197f}, {4.55646992f, 2.7313776f}}, 314.92926f, 1.8362931f, 1.2968508f, 1.30005777f},
        {"sideways gravity and friction on a slanted motion",
         [](CInstance* i) {
             // In the first frame friction takes the speed to 1.9, which splits into 1.645 across
             // and -0.95 in y. Gravity towards 0 then adds 0.25 to hspeed alone, so the instance
             // moves by 1.895 and -0.95.
             i->SetDirection(30);
             i->SetSpeed(2);
             i->gravity = 0.25f;
             i->gravity_direction = 0;
             i->friction = 0.1f;
         },
         {{1.89544821f, -0.949999988f}, {3.9514966f, -1.85519266f}, {6.1660223f, -2.72009182f}}, 21.3334904f, 2.3774302f, 2.2145257f,
         -0.864899039f},
        {"motion added twice", [](CInstance* i) { i->AddMotion(0, 2); i->AddMotion(90, 2); },
         {{2, -2}, {4, -4}}, 45, 2.82842708f, 2, -2},
        {"towards a point", [](CInstance* i) { Command_MoveTowardsPoint(i, 30, 40, 5); },
         {{3, 4}, {6, 8}}, 306.869904f, 5, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Make(0, 0);
        c.setup(i);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            // The serial passed here marks the start of the phase. The path tests use the same
            // call and see their end event run, whereas a serial below the instance's own holds
            // that event back.
            Motion_StepInstance(i, g_InstanceCreationSerial++);
            EXPECT_EQ(i->x, c.frames[f].x) << "frame " << f + 1;
            EXPECT_EQ(i->y, c.frames[f].y) << "frame " << f + 1;
        }
        ExpectMotion(i, c.direction, c.speed, c.hspeed, c.vspeed);
        ClearRoom();
    }
}

// ---- paths followed ----

class PathFollowTest : public MotionTest {
public:
    // The base fixture has to be set up before objects are loaded into it. If loading fails, the
    // fatal assertion in SetUp keeps the test body from running without the object.
    void SetUp() override
    {
        MotionTest::SetUp();
        // Object 0 traces its end-of-path event.
        ASSERT_TRUE(LoadObjects({ObjectDef{.name = "walker", .events = {{EVENT_OTHER, OTHER_END_OF_PATH, "end"}}}}));
    }
    // Unlike the instances from Make, this one belongs to object 0, so its end-of-path event
    // leaves a trace. The number 100001 is the same on each call, which is why tests that loop
    // over cases clear the room in between.
    CInstance* Walker(float x, float y)
    {
        CInstance* i = Spawn(100001, 0);
        i->SetPosition(x, y);
        return i;
    }
    // Runs a frame of the motion phase; the frame number when the end-of-path event ran.
    void Frames(CInstance* i, int count, std::vector<float>* xs, std::vector<int>* ends)
    {
        // Places and event frames are appended, so a caller that reuses its vectors keeps the
        // earlier entries. The trace has to be drained after each frame: left in place, one event
        // would be counted again in the frames that follow, and the restart case would show 3, 4,
        // 5 rather than 3 and 6.
        for (int f = 1; f <= count; ++f) {
            Motion_StepInstance(i, g_InstanceCreationSerial++);
            xs->push_back(i->x);
            if (!TakeTrace().empty()) ends->push_back(f);
        }
    }
};

TEST_F(PathFollowTest, EachEndActionOfAPathFollowedAtSpeedFour)
{
    // Here ends holds the numbers of the frames, counted from 1, in which the event ran. An
    // indexAfter of -1 means the following has stopped.
    struct Case {
        const char* what;
        int action;
        std::vector<float> xs;
        std::vector<int> ends;
        int32_t indexAfter;
    };
    // The path is 10 long: 0.4 of it a frame; the position is clamped to 1 before the end
    // action, so what lay beyond the end is lost.
    const Case cases[] = {
        {"stop", 0, {4, 8, 10, 10, 10, 10, 10}, {3}, -1},
        {"restart", 1, {4, 8, 0, 4, 8, 0, 4}, {3, 6}, 0},
        {"continue from the end", 2, {4, 8, 10, 14, 18, 20, 24}, {3, 6}, 0},
        {"reverse", 3, {4, 8, 10, 6, 2.00000024f, 0, 4}, {3, 6}, 0},
        {"any other action stops at the end", 7, {4, 8, 10, 10, 10, 10, 10}, {3}, -1},
    };
    // This has to be the first path added, since the cases that keep following expect index 0
    // afterwards.
    const int32_t path = AddPath({{0, 0}, {10, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Walker(50, 50);
        // The arguments are the path, the speed, the end action and whether the path is absolute.
        // An absolute start moves the instance from 50,50 to the first point at once, before a
        // frame is stepped.
        EXPECT_EQ(RunOn(i, Do("path_start", {N(path), N(4), N(c.action), N(1)})), "undefined");
        EXPECT_EQ(At(i), "0,0") << "absolute: on the path's first point";
        std::vector<float> xs;
        std::vector<int> ends;
        // The end action takes effect within the frame that reaches the end. Restart therefore
        // shows 0 in frame 3, not 10, while continue keeps 10 and uses it as the start of the next
        // round, giving 14, 18 and 20. Reverse walks back to 0 and counts that as an end too, so
        // its event runs again in frame 6.
        Frames(i, 7, &xs, &ends);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(i->m_pPathAndTimeline->pathIndex, c.indexAfter);
        EXPECT_EQ(i->y, 0.0f);
        ClearRoom();
    }
}

TEST_F(PathFollowTest, AFollowedPathPointsTheDirectionAlongItWithoutMovingBySpeed)
{
    const int32_t path = AddPath({{0, 0}, {0, 20}});
    CInstance* i = Walker(100, 100);
    // With the last argument 0 the path is laid from the instance's own place, so its point 0,0
    // falls on 100,100. At speed 5 on a length of 20 one frame covers a quarter, hence 100,105.
    EXPECT_EQ(RunOn(i, Do("path_start", {N(path), N(5), N(0), N(0)})), "undefined");
    EXPECT_EQ(At(i), "100,100") << "relative: the path runs from where the instance stands";
    std::vector<float> xs;
    std::vector<int> ends;
    Frames(i, 1, &xs, &ends);
    EXPECT_EQ(At(i), "100,105");
    EXPECT_EQ(i->direction, 270.0f);
    // Following a path sets the position directly. If it also filled in the speeds, the move by
    // hspeed and vspeed at the end of the same frame would shift the instance a second time.
    EXPECT_EQ(i->speed, 0.0f);
    EXPECT_EQ(i->hspeed, 0.0f);
    EXPECT_EQ(i->vspeed, 0.0f);

    // path_end stops the following where the instance is.
    EXPECT_EQ(RunOn(i, Do("path_end", {})), "undefined");
    Frames(i, 2, &xs, &ends);
    EXPECT_EQ(At(i), "100,105");
    EXPECT_EQ(i->m_pPathAndTimeline->pathIndex, -1);
}

TEST_F(PathFollowTest, ScaleOrientationAndThePointsSpeedsShapeTheWalk)
{
    const int32_t path = AddPath({{0, 0}, {10, 0}});
    // Gives the far point a speed of 50 per cent. The speed factor then falls evenly along the
    // path from 100 at the start to 50 at the end.
    Path_Find(path)->ChangePoint(1, 10, 0, 50);
    CInstance* i = Walker(100, 100);
    // Scale 2 halves the fraction per step; turned 90 degrees the path runs up the screen.
    i->StartPath(path, 4, 2, 90, true, 0);
    std::vector<float> xs;
    std::vector<int> ends;
    Frames(i, 1, &xs, &ends);
    // 0.2 of the path at full speed: 2 units, doubled, upwards.
    EXPECT_EQ(At(i), "100,96");
    // The path itself points along 0; its orientation of 90 is added to the direction the instance
    // receives.
    EXPECT_EQ(i->direction, 90.0f);
    // At 0.2 the points' speed is 90 per cent: the next step is 0.18 of the path.
    Frames(i, 1, &xs, &ends);
    // The base step is 4 / (10 * 2) = 0.2. The factor is taken at the place where the step begins,
    // so the second step is 0.2 * 0.9 = 0.18 and the position 0.2 + 0.18 = 0.38.
    EXPECT_EQ(i->m_pPathAndTimeline->pathPosition, 0.38f);
    EXPECT_TRUE(ends.empty());
}

TEST_F(PathFollowTest, APathStartsOnlyWhenItCanBeFollowed)
{
    const int32_t line = AddPath({{10, 20}, {30, 20}});
    const int32_t dot = AddPath({{5, 5}});
    struct Case {
        const char* what;
        int32_t path;
        float speed, scale;
        bool relative;
        int32_t index;
        const char* at;
        float position;
    };
    // A refused path leaves the instance where it stands with index -1. A path of no length is
    // refused as well, since the step per frame is the speed divided by the length. A negative
    // index is stored as given, -5 here, so a check for "no path" has to accept any negative value
    // and not just -1.
    const Case cases[] = {
        {"absolute at a negative speed: on the path's end", line, -2, 1, false, line, "30,20", 1},
        {"absolute: on its start", line, 2, 1, false, line, "10,20", 0},
        {"relative: where it stands", line, 2, 1, true, line, "50,60", 0},
        {"a path of no length", dot, 2, 1, false, -1, "50,60", 0},
        {"a path that does not exist", 99, 2, 1, false, -1, "50,60", 0},
        {"a negative scale", line, 2, -1, false, -1, "50,60", 0},
        {"a negative index stops", -5, 2, 1, false, -5, "50,60", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Walker(50, 60);
        i->StartPath(c.path, c.speed, c.scale, 0, c.relative, 1);
        // The record exists even after a refused start. The assertion is fatal because the lines
        // below read through the pointer.
        ASSERT_NE(i->m_pPathAndTimeline, nullptr);
        EXPECT_EQ(i->m_pPathAndTimeline->pathIndex, c.index);
        EXPECT_EQ(At(i), c.at);
        EXPECT_EQ(i->m_pPathAndTimeline->pathPosition, c.position);
        ClearRoom();
    }
}

TEST_F(PathFollowTest, AnInstanceNewerThanThePhaseReachesTheEndWithoutTheEvent)
{
    const int32_t path = AddPath({{0, 0}, {4, 0}});
    CInstance* i = Walker(0, 0);
    i->StartPath(path, 8, 1, 0, false, 0);
    // A serial one below the instance's own makes it newer than the phase. Speed 8 on a length of
    // 4 passes the end in one frame; the clamp and the stop action still apply, and only the event
    // is left out.
    Motion_StepInstance(i, i->m_CreationSerial - 1);
    EXPECT_EQ(At(i), "4,0");
    EXPECT_EQ(i->m_pPathAndTimeline->pathIndex, -1);
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(PathFollowTest, PathRecordSettersClampThePositions)
{
    CInstance* i = Walker(0, 0);
    // Instances that use no path carry no record, so code reading this pointer has to expect null.
    EXPECT_EQ(i->m_pPathAndTimeline, nullptr);
    i->SetPathPosition(1.5f);
    ASSERT_NE(i->m_pPathAndTimeline, nullptr) << "made on first use";
    EXPECT_EQ(i->m_pPathAndTimeline->pathPosition, 1.0f);
    i->SetPathPositionPrevious(-2);
    EXPECT_EQ(i->m_pPathAndTimeline->pathPositionPrevious, 0.0f);
    EXPECT_EQ(i->SetPathEndAction(2), 2);
    EXPECT_EQ(i->m_pPathAndTimeline->pathIndex, -1);
    EXPECT_FALSE(i->UpdatePath()) << "no path to follow";
}

// ---- the motion built-ins ----

TEST_F(MotionTest, MotionBuiltinsSetSpeedAndDirectionOrMoveSelf)
{
    struct Case {
        const char* what;
        std::string code;
        const char* at;
        float hspeed, vspeed, direction, speed;
    };
    // Only the move_snap cases change the place, since no frame is stepped. For move_towards_point
    // the offset is 3,-4 with length 5, so speed 10 gives 6,-8, even though that overshoots the
    // target. In move_snap a grid of 0 leaves that axis alone, and 10 / 20 and 20 / 40 are both
    // one half, which rounds to 0.
    const Case cases[] = {
        {"motion_set", Do("motion_set", {N(180), N(3)}), "10,20", -3, 0, 180, 3},
        {"motion_add from rest", Do("motion_add", {N(0), N(2)}), "10,20", 2, 0, 0, 2},
        {"motion_add twice", Do("motion_add", {N(0), N(2)}) + Do("motion_add", {N(90), N(2)}), "10,20", 2, -2, 45, 2.82842708f},
        {"move_towards_point", Do("move_towards_point", {N(13), N(16), N(10)}), "10,20", 6, -8, 53.1301003f, 10},
        {"move_snap", Do("move_snap", {N(8), N(0)}), "8,20", 0, 0, 0, 0},
        {"move_snap halves to even", Do("move_snap", {N(20), N(40)}), "0,0", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Make(10, 20);
        // The calls of a case run as one piece of code ended by a single exit, so the second
        // motion_add sees the motion left by the first.
        EXPECT_EQ(RunOn(i, c.code + "exit.i\n"), "undefined");
        EXPECT_EQ(At(i), c.at);
        ExpectMotion(i, c.direction, c.speed, c.hspeed, c.vspeed);
        ClearRoom();
    }
}

TEST_F(MotionTest, MoveWrapTakesTheInstanceRoundTheRoomsEdges)
{
    struct Case {
        float x, y;
        bool horizontal, vertical;
        float margin;
        const char* at;
    };
    // An instance wraps only when it is strictly beyond the margin, so -16 with margin 16 stays.
    // The shift is the room's size plus the margin on both sides: -17 + 640 + 2 * 16 = 655. The
    // overshoot is kept: 700 becomes 60, not 0.
    const Case cases[] = {
        {-1, 5, true, false, 0, "639,5"},
        {641, 5, true, false, 0, "1,5"},
        {-17, 5, true, false, 16, "655,5"},
        {-16, 5, true, false, 16, "-16,5"},
        {300, 200, true, true, 0, "300,200"},
        {-1, -1, false, true, 0, "-1,479"},
        {700, 500, true, true, 0, "60,20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        CInstance* i = Make(c.x, c.y);
        RunOn(i, Do("move_wrap", {N(c.horizontal), N(c.vertical), N(c.margin)}));
        EXPECT_EQ(At(i), c.at);
        ClearRoom();
    }
    // Without a room nothing happens.
    CInstance* i = Make(-1, 5);
    current = nullptr;
    RunOn(i, Do("move_wrap", {N(1), N(1), N(0)}));
    EXPECT_EQ(At(i), "-1,5");
}

TEST_F(MotionTest, MoveRandomLandsOnFreePlacesOfTheSnapGridWithTheBoxInsideTheRoom)
{
    // A fixed seed makes the fifty draws the same on each run, so the count of different places
    // below cannot fail by chance.
    Random_SetSeed(7);
    // The left half of the room is a wall.
    walls.push_back({-1000, -1000, 320, 1000});
    CInstance* i = Make(10, 10);
    std::set<std::string> seen;
    for (int n = 0; n < 50; ++n) {
        RunOn(i, Do("move_random", {N(32), N(32)}));
        EXPECT_EQ(std::fmod(i->x, 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(i->y, 32.0f), 0.0f);
        EXPECT_GE(i->x, 320.0f);
        EXPECT_LT(i->x, 640.0f);
        EXPECT_LT(i->y, 480.0f);
        seen.insert(At(i));
    }
    // Ten columns from 320 to 608 and fifteen rows from 0 to 448 are free, 150 places in all, so
    // more than ten in fifty draws is a loose bound.
    EXPECT_GT(seen.size(), 10u) << "the places differ";

    // A sprite's box keeps the instance in: with a box from x-4 to x+4, x lies in [4, 636).
    g_SpriteServices.frameCount = [](int32_t sprite) { return sprite == 1 ? 1 : -1; };
    walls.clear();
    // The faked service reports a frame only for sprite 1, so from here on the instance has a
    // sprite and its box counts.
    i->sprite_index = 1;
    for (int n = 0; n < 50; ++n) {
        // The box is moved along by hand before each call, because the room left for x and y is
        // worked out from where the box lies around the current position.
        i->i_bbox_left = static_cast<int32_t>(i->x) - 4;
        i->i_bbox_right = static_cast<int32_t>(i->x) + 4;
        i->i_bbox_top = static_cast<int32_t>(i->y);
        i->i_bbox_bottom = static_cast<int32_t>(i->y) + 480;  // as tall as the room: one row only
        RunOn(i, Do("move_random", {N(0), N(0)}));
        EXPECT_GE(i->x, 4.0f);
        EXPECT_LT(i->x, 636.0f);
        EXPECT_EQ(i->y, 0.0f) << "a range of no height keeps its start";
    }

    // When no try finds a free place the instance stays.
    walls.push_back({-1000, -1000, 1000, 1000});
    i->SetPosition(33, 44);
    i->i_bbox_left = i->i_bbox_top = 0;
    i->i_bbox_right = i->i_bbox_bottom = 0;
    // Each try asks one collision query, so the number recorded shows that the search ends after
    // 100 failures and does not loop for ever in a full room.
    recordQueries = true;
    RunOn(i, Do("move_random", {N(0), N(0)}));
    EXPECT_EQ(At(i), "33,44");
    EXPECT_EQ(queries.size(), 100u);
}

TEST_F(MotionTest, MoveContactStopsBeforeTheFirstBlockedPlaceAndMoveOutsideLeavesTheWall)
{
    // A wall covers its left and top edges but not its right and bottom ones: moving right stops
    // at 49 because 50 is blocked, while moving out stops at 60 because 60 is free.
    walls.push_back({50, -1000, 60, 1000});                        // solid
    walls.push_back({-1000, -40, 1000, -30, false});                // not solid, above
    struct Case {
        const char* what;
        std::string code;
        float x, y;
        const char* at;
    };
    // The move goes in steps of one unit and tests each place before taking it. The distance is
    // rounded with halves to even, so 10.5 allows 10 steps and 11.5 allows 12. A distance of zero
    // or less stands for 1000.
    const Case cases[] = {
        {"to the solid wall", Do("move_contact_solid", {N(0), N(0)}), 0, 0, "49,0"},
        {"at most the distance", Do("move_contact_solid", {N(0), N(10.5)}), 0, 0, "10,0"},
        {"the distance rounded", Do("move_contact_solid", {N(0), N(11.5)}), 0, 0, "12,0"},
        {"1000 at most with none given", Do("move_contact_solid", {N(180), N(-1)}), 0, 0, "-1000,0"},
        {"through what is not solid", Do("move_contact_solid", {N(90), N(100)}), 0, 0, "0,-100"},
        {"to anything", Do("move_contact_all", {N(90), N(100)}), 0, 0, "0,-30"},
        {"not from a blocked place", Do("move_contact_solid", {N(0), N(5)}), 52, 0, "52,0"},
        {"out of the wall", Do("move_outside_solid", {N(0), N(0)}), 52, 0, "60,0"},
        {"out at most the distance", Do("move_outside_solid", {N(0), N(3)}), 52, 0, "55,0"},
        {"out of what is not solid", Do("move_outside_all", {N(270), N(0)}), 0, -35, "0,-30"},
        {"outside already", Do("move_outside_all", {N(0), N(0)}), 0, 0, "0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Make(c.x, c.y);
        RunOn(i, c.code);
        // The unit steps go through sine and cosine: within a thousandth of the whole places.
        float x = 0, y = 0;
        // Without this check a string that fails to parse would leave 0,0 as the expected place,
        // and a case could pass for the wrong reason.
        ASSERT_EQ(std::sscanf(c.at, "%f,%f", &x, &y), 2);
        EXPECT_NEAR(i->x, x, 1e-3);
        EXPECT_NEAR(i->y, y, 1e-3);
        ClearRoom();
    }
}

TEST_F(MotionTest, BouncingReversesTheBlockedComponentsOrSearchesAFreeDirection)
{
    struct Case {
        const char* what;
        std::vector<Wall> walls;
        float hspeed, vspeed;
    };
    // From (10, 10) with hspeed 2 and vspeed 2.
    const Case simple[] = {
        {"all free", {}, 2, 2},
        {"only the diagonal blocked", {{12, 12, 13, 13}}, -2, -2},
        {"below blocked", {{10, 12, 11, 13}}, 2, -2},
        {"beside blocked", {{12, 10, 13, 11}}, -2, 2},
        {"both blocked", {{12, 10, 13, 11}, {10, 12, 11, 13}}, -2, -2},
    };
    for (const Case& c : simple) {
        SCOPED_TRACE(c.what);
        // Three places decide the result: 12,10 for hspeed, 10,12 for vspeed and 12,12 for both
        // together. A block on the diagonal alone reverses both components, because neither axis
        // on its own explains it.
        walls = c.walls;
        CInstance* i = Make(10, 10);
        i->SetHSpeed(2);
        i->SetVSpeed(2);
        RunOn(i, Do("move_bounce_solid", {N(0)}));
        EXPECT_EQ(i->hspeed, c.hspeed);
        EXPECT_EQ(i->vspeed, c.vspeed);
        ClearRoom();
    }

    // A floor below: falling at 270 bounces up to 90 in the advanced form.
    walls = {{-1000, 11.5f, 1000, 1000}};
    // At speed 2 the next place is 10,12, inside the floor that begins at 11.5, while the way up
    // is free.
    CInstance* i = Make(10, 10);
    i->SetDirection(270);
    i->SetSpeed(2);
    RunOn(i, Do("move_bounce_all", {N(1)}));
    EXPECT_EQ(i->direction, 90.0f);

    // In open space the turns either way are free at once: nothing changes.
    walls.clear();
    // An uneven angle is used so that any rounding of the direction would show.
    i->SetDirection(273);
    RunOn(i, Do("move_bounce_all", {N(1)}));
    EXPECT_EQ(i->direction, 273.0f);

    // An instance inside a wall goes back to where it was before the step.
    walls = {{15, 15, 25, 25}};
    // Set by hand because no frame runs here to record the previous place.
    i->xprevious = 3;
    i->yprevious = 4;
    i->SetPosition(20, 20);
    RunOn(i, Do("move_bounce_solid", {N(0)}));
    EXPECT_EQ(At(i), "3,4");
}

TEST_F(MotionTest, BuiltinsThatMoveSelfNeedAnInstance)
{
    // Each of these has to report the error before it touches self, since a null instance is
    // passed in.
    for (const std::string& code : {Do("motion_set", {N(0), N(1)}), Do("move_wrap", {N(1), N(1), N(0)}),
                                    Do("move_contact_solid", {N(0), N(5)}), Do("path_end", {}),
                                    Do("mp_linear_step", {N(1), N(1), N(1), N(0)})}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RunOn(nullptr, code), "error: current self is not an instance");
    }
}

// ---- the planners ----

TEST_F(MotionTest, TheLinearPlannerWalksStraightAtTheGoalAndStopsWhenBlocked)
{
    CInstance* i = Make(0, 0);
    EXPECT_EQ(RunOn(i, Value("mp_linear_step", {N(3), N(0), N(4), N(0)})), "1");
    EXPECT_EQ(At(i), "3,0") << "within one step: onto the goal";
    // The goal is 40 away and the step 4, so the walk advances to 3,4 and answers 0: moved, but
    // not there yet.
    EXPECT_EQ(RunOn(i, Value("mp_linear_step", {N(3), N(40), N(4), N(0)})), "0");
    EXPECT_EQ(At(i), "3,4");
    EXPECT_EQ(i->direction, 270.0f);
    walls.push_back({3, 5, 4, 9});
    // The goal is 3 away, within the step of 4, but lies in the wall. The result 1 therefore means
    // "within reach", and a caller must not take it to mean that the instance stands on the goal.
    EXPECT_EQ(RunOn(i, Value("mp_linear_step", {N(3), N(7), N(4), N(0)})), "1");
    EXPECT_EQ(At(i), "3,4") << "a blocked goal within reach: yes, without moving";

    // Only the object's walls count for the _object form.
    walls = {{5, -1, 9, 1, true, 7}};
    i->SetPosition(0, 0);
    // The wall belongs to object 7. Asked about object 8, the step lands at 6,0 inside that wall;
    // asked about 7, the same step is refused.
    EXPECT_EQ(RunOn(i, Value("mp_linear_step_object", {N(20), N(0), N(6), N(8)})), "0");
    EXPECT_EQ(At(i), "6,0");
    i->SetPosition(0, 0);
    EXPECT_EQ(RunOn(i, Value("mp_linear_step_object", {N(20), N(0), N(6), N(7)})), "0");
    EXPECT_EQ(At(i), "0,0");
}

TEST_F(MotionTest, TheLinearPathRecordsTheWalkAndPutsTheInstanceBack)
{
    // Starts out closed and with a point of its own, to show that the planner empties the path and
    // opens it before recording.
    const int32_t path = AddPath({{1, 1}}, true);
    CInstance* i = Make(0, 0);
    i->SetDirection(45);
    EXPECT_EQ(RunOn(i, Value("mp_linear_path", {N(path), N(20), N(0), N(4), N(0)})), "1");
    // The pointer is read again after the next planner call, so the planner has to refill the path
    // in place and not replace it.
    const CPath* p = Path_Find(path);
    // Steps of 4 towards 20 give the points 0, 4, 8, 12, 16 and 20.
    EXPECT_EQ(p->GetCount(), 6);
    EXPECT_FALSE(p->GetClosed());
    EXPECT_EQ(p->GetLength(), 20.0f);
    EXPECT_EQ(p->GetPoint(5).x, 20.0f);
    EXPECT_EQ(At(i), "0,0");
    EXPECT_EQ(i->direction, 45.0f);

    // A wall halfway: the path holds the start and the places up to the wall.
    walls.push_back({10, -5, 14, 5});
    EXPECT_EQ(RunOn(i, Value("mp_linear_path", {N(path), N(20), N(0), N(4), N(0)})), "0");
    // The places 0, 4 and 8 are recorded; 12 lies inside the wall from 10 to 14. The partial path
    // is kept although the result is 0.
    EXPECT_EQ(p->GetCount(), 3);
    EXPECT_EQ(p->GetPoint(2).x, 8.0f);
    EXPECT_EQ(At(i), "0,0");

    // A step of 0 would never come nearer to the goal, so it has to be refused before the walk
    // begins.
    EXPECT_EQ(RunOn(i, Value("mp_linear_path", {N(path), N(20), N(0), N(0), N(0)})), "0") << "no step size";
    EXPECT_EQ(RunOn(i, Value("mp_linear_path", {N(99), N(20), N(0), N(4), N(0)})), "error: Trying to assign to a non-existing path.");
}

TEST_F(MotionTest, ThePotentialSettingsAreAtLeastOne)
{
    CInstance* i = Make(0, 0);
    // Zeros are raised to 1; a rotation step of 0 would keep the search for a direction from
    // advancing. These settings are global and the next test counts on a limit of 30 degrees, so
    // values set here must not outlive the test.
    EXPECT_EQ(RunOn(i, Value("mp_potential_settings", {N(0), N(0), N(0), N(0)})), "undefined");
    EXPECT_EQ(g_MotionPotential.maxrot, 1.0f);
    EXPECT_EQ(g_MotionPotential.rotstep, 1.0f);
    EXPECT_EQ(g_MotionPotential.ahead, 1.0f);
    EXPECT_FALSE(g_MotionPotential.onspot);
    RunOn(i, Do("mp_potential_settings", {N(45), N(5), N(2), N(1)}));
    EXPECT_EQ(g_MotionPotential.maxrot, 45.0f);
    EXPECT_EQ(g_MotionPotential.rotstep, 5.0f);
    EXPECT_TRUE(g_MotionPotential.onspot);
}

TEST_F(MotionTest, ThePotentialPlannerTurnsAtMostItsLimitTowardsTheGoal)
{
    // The goal straight behind: the first direction allowed is 30 degrees anticlockwise.
    CInstance* i = Make(100, 100);
    // The instance faces 0 and the goal lies at 180. The turn is limited to 30, so the step goes
    // to about 103.46,98, for now away from the goal.
    EXPECT_EQ(RunOn(i, Value("mp_potential_step", {N(0), N(100), N(4), N(0)})), "0");
    EXPECT_EQ(i->direction, 30.0f);
    // The expected value is computed in double precision, so this allows a few units in the last
    // place where other tests compare exactly.
    EXPECT_FLOAT_EQ(i->x, 100 + 4 * std::cos(30 * 3.1415927 / 180));
    EXPECT_FLOAT_EQ(i->y, 100 - 4 * std::sin(30 * 3.1415927 / 180));

    // Walled in all round: it only turns on the spot.
    i->SetDirection(0);
    i->SetPosition(100, 100);
    // The four walls leave a gap one unit wide around 100,100, so a step of 4 is blocked in every
    // direction.
    walls = {{-1000, -1000, 99.5f, 1000}, {100.5f, -1000, 1000, 1000}, {99.5f, -1000, 100.5f, 99.5f}, {99.5f, 100.5f, 100.5f, 1000}};
    EXPECT_EQ(RunOn(i, Value("mp_potential_step", {N(0), N(100), N(4), N(0)})), "0");
    EXPECT_EQ(At(i), "100,100");
    EXPECT_EQ(i->direction, 30.0f);

    // A goal within one step is reached.
    walls.clear();
    EXPECT_EQ(RunOn(i, Value("mp_potential_step", {N(103), N(100), N(4), N(0)})), "1");
    EXPECT_EQ(At(i), "103,100");
}

TEST_F(MotionTest, ThePotentialPathGivesUpPastItsLengthLimitOrAfterTurningOnTheSpot)
{
    const int32_t path = AddPath({{1, 1}});
    CInstance* i = Make(0, 0);
    // The factor 0.5 allows a length of 0.5 * 20 = 10, less than the straight distance of 20, so
    // no walk could succeed.
    EXPECT_EQ(RunOn(i, Value("mp_potential_path", {N(path), N(20), N(0), N(4), N(0.5), N(0)})), "0");
    EXPECT_EQ(Path_Find(path)->GetCount(), 1) << "refused before the path is touched";

    EXPECT_EQ(RunOn(i, Value("mp_potential_path", {N(path), N(20), N(0), N(4), N(2), N(0)})), "1");
    EXPECT_EQ(Path_Find(path)->GetCount(), 6) << "the start, four steps, the goal";
    EXPECT_EQ(Path_Find(path)->GetLength(), 20.0f);
    EXPECT_EQ(At(i), "0,0");

    // Walled in: 101 turns on the spot add the start again each time, then it gives up.
    walls = {{-1000, -1000, -0.5f, 1000}, {0.5f, -1000, 1000, 1000}, {-0.5f, -1000, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f, 1000}};
    // A direction other than 0 is needed here: each failed step turns the instance, and the check
    // at the end has to see the old value restored.
    i->SetDirection(10);
    EXPECT_EQ(RunOn(i, Value("mp_potential_path", {N(path), N(20), N(0), N(4), N(2), N(1)})), "0");
    EXPECT_EQ(Path_Find(path)->GetCount(), 1 + 101);
    EXPECT_EQ(i->direction, 10.0f) << "put back";

    EXPECT_EQ(RunOn(i, Value("mp_potential_path", {N(99), N(20), N(0), N(4), N(2), N(1)})), "error: Trying to assign to a non-existing path.");
}
