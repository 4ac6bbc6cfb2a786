// Collisions in games played frame by frame: collision events between instances of two objects
// with box, rotated and precise shapes, the solid rule, the collision, placement, instance,
// activation, room-control and shape-test built-ins called from bytecode (one table of cases per
// family), and the collision tree kept right while events move, re-mask, create and destroy
// instances.
#include <algorithm>
#include <climits>
#include <cmath>

#include "data/DsList.h"
#include "data/DataStructures.h"
#include "data/DsServices.h"
#include "game/GameRunSupport.h"
#include "object/Collision.h"
#include "object/CollisionCommands.h"
#include "object/Objects.h"
#include "support/ConsoleCapture.h"
#include "value/ValueError.h"
#include "vm/RuntimeError.h"

namespace {

struct Arg {
    double real = 0.0;
    const char* text = nullptr;
    Arg(double v) : real(v) {}
    Arg(int v) : real(v) {}
    Arg(const char* t) : text(t) {}
};

// One built-in call of a table: its arguments and the value it must answer (NaN: undefined).
struct CallCase {
    const char* name;
    std::vector<Arg> args;
    double expected;
};

constexpr double kUndefined = NAN;

// A packed mask of width x height with the given pixels set.
std::vector<uint8_t> Packed(int32_t width, int32_t height, const std::vector<std::pair<int, int>>& pixels)
{
    const int32_t row = (width + 7) / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(row * height), 0);
    for (auto [x, y] : pixels) bytes[static_cast<size_t>(y * row + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bytes;
}

// Sprites: 0 a 32 x 32 box with origin (16, 16); 1 the same as a rotated rectangle; 2 a 32 x 32
// precise sprite whose mask is only its top-left pixel; 3 a 64 x 16 box with origin (0, 0).
std::vector<std::optional<SpriteSpec>> Sprites()
{
    SpriteSpec box{.name = "spr_box", .width = 32, .height = 32, .bboxLeft = 0, .bboxRight = 31, .bboxBottom = 31, .bboxTop = 0,
                   .xOrigin = 16, .yOrigin = 16, .frames = {0}};
    SpriteSpec rotated = box;
    rotated.name = "spr_rotated";
    rotated.collisionKind = 2;
    SpriteSpec precise = box;
    precise.name = "spr_precise";
    precise.collisionKind = 1;
    precise.masks = {Packed(32, 32, {{0, 0}})};
    SpriteSpec wide{.name = "spr_wide", .width = 64, .height = 16, .bboxLeft = 0, .bboxRight = 63, .bboxBottom = 15, .bboxTop = 0,
                    .frames = {0}};
    return {box, rotated, precise, wide};
}

class CollisionGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        s_self = this;
        Game_RegisterBuiltins();
        DS_RegisterBuiltins();
        Code_Function_Add("rec", Record, -1);
        Code_Function_Add("rec_room", RecordRoomChange, -1);
        for (const char* name : kUsed) {
            int32_t index = -1;
            ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
            names.Function(name, index);
            if (std::find(linkedBuiltins.begin(), linkedBuiltins.end(), name) == linkedBuiltins.end()) linkedBuiltins.push_back(name);
        }
        game.TexturePages({{.page = 0}});
        game.Sprites(Sprites());
    }
    void TearDown() override
    {
        VM_SetErrorCapture(false);
        Value_ClearErrorFlag();
        GameRunFixture::TearDown();
        s_self = nullptr;
    }

    // The calls, each answer handed to rec.
    static std::string Calls(const std::vector<CallCase>& cases)
    {
        std::string text;
        for (const CallCase& c : cases) {
            for (auto it = c.args.rbegin(); it != c.args.rend(); ++it)
                text += it->text != nullptr ? "push.s \"" + std::string(it->text) + "\"\nconv.s.v\n"
                                            : "push.d " + std::to_string(it->real) + "\nconv.d.v\n";
            text += "call.i " + std::string(c.name) + " argc=" + std::to_string(c.args.size()) + "\ncall.i rec argc=1\npopz.v\n";
        }
        return text;
    }
    static void ExpectAnswers(const std::vector<CallCase>& cases, const std::vector<double>& got)
    {
        ASSERT_EQ(got.size(), cases.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            std::string args;
            for (const Arg& a : cases[k].args) args += (args.empty() ? "" : ", ") + (a.text ? std::string(a.text) : std::to_string(a.real));
            if (std::isnan(cases[k].expected))
                EXPECT_TRUE(std::isnan(got[k])) << cases[k].name << "(" << args << ")";
            else
                EXPECT_EQ(got[k], cases[k].expected) << cases[k].name << "(" << args << ")";
        }
    }

    // Every instance flagged as in the tree is found there by its current box, and the tree holds
    // no other entry.
    static void ExpectTreeInStep()
    {
        Collision_FlushMoved();
        int32_t flagged = 0;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->m_pNextDepth) {
            if ((i->m_InstanceFlags & INSTANCE_IN_COLLISION_TREE) == 0) continue;
            ++flagged;
            struct Find {
                CInstance* wanted;
                bool found;
            } find{i, false};
            Collision_SearchBox(i->i_bbox_left, i->i_bbox_top, i->i_bbox_right, i->i_bbox_bottom,
                                [](CInstance* hit, void* c) {
                                    auto* f = static_cast<Find*>(c);
                                    f->found = f->found || hit == f->wanted;
                                    return true;
                                },
                                &find);
            EXPECT_TRUE(find.found) << "instance " << i->i_id << " at its box " << i->i_bbox_left << "," << i->i_bbox_top;
        }
        EXPECT_EQ(Collision_SearchBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, nullptr, nullptr), flagged);
    }

    std::vector<double> answers;

    static constexpr const char* kUsed[] = {
        "rec", "rec_room", "room_goto", "room_goto_next", "room_goto_previous", "room_restart", "game_restart", "game_end",
        "place_meeting", "place_free", "place_empty", "place_snapped", "instance_place", "instance_position",
        "position_meeting", "position_empty", "collision_point", "collision_rectangle", "collision_circle", "collision_ellipse",
        "collision_line", "collision_point_list", "collision_rectangle_list", "instance_create_depth", "instance_create_layer",
        "instance_destroy", "instance_change", "instance_copy", "instance_exists", "instance_number", "instance_nearest", "instance_furthest",
        "instance_find", "instance_id_get", "distance_to_point", "distance_to_object", "instance_deactivate_object",
        "instance_deactivate_region", "instance_deactivate_all", "instance_activate_object", "instance_activate_region",
        "instance_activate_all", "room_next", "room_previous", "transition_exists", "point_in_rectangle", "point_in_triangle",
        "point_in_circle", "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle", "ds_list_create",
        "ds_list_find_value", "ds_list_destroy"};

private:
    // The pending room change, recorded and taken back, so that the next case starts afresh.
    static void RecordRoomChange(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
    {
        s_self->answers.push_back(RoomChangeCode);
        RoomChangeCode = -1;
        RValue_InitUndefined(result);
    }
    static void Record(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        const uint32_t kind = argc > 0 ? args[0].kind & 0xFFFFFFu : VALUE_UNDEFINED;
        // Bools as 100 + the value, instances as objects by their negated ids, null as -1.
        double v;
        if (kind == VALUE_UNDEFINED)
            v = kUndefined;
        else if (kind == VALUE_BOOL)
            v = 100.0 + args[0].val;
        else if (kind == VALUE_OBJECT)
            v = -static_cast<double>(static_cast<CInstance*>(args[0].pObj)->i_id);
        else if (kind == VALUE_NULL)
            v = -1.0;
        else
            v = Arg_GetReal(args, argc, 0);
        s_self->answers.push_back(v);
        RValue_InitUndefined(result);
    }
    static inline CollisionGameTest* s_self = nullptr;
};

}  // namespace

// ---- collision events ----

TEST_F(CollisionGameTest, CollisionEventsRunForBoxRotatedAndPreciseShapes)
{
    struct Case {
        const char* what;
        int32_t sprite;
        int32_t bx, by;
        float angle;
        const char* trace;
    } cases[] = {
        // Boxes 84..115 and 110..141 overlap: one pair, the candidate queued last (b) first.
        {"boxes overlapping", 0, 126, 50, 0.0f, "b.hit.a@100002 a.hit.b@100001"},
        {"boxes apart", 0, 132, 50, 0.0f, ""},
        // Turned by 45 degrees and set off diagonally by 35: the boxes overlap, the squares do not.
        {"rotated rectangles apart", 1, 135, 85, 45.0f, ""},
        {"rotated rectangles meeting", 1, 120, 70, 45.0f, "b.hit.a@100002 a.hit.b@100001"},
        {"box sprites turned the same way meet by their boxes", 0, 135, 85, 45.0f, "b.hit.a@100002 a.hit.b@100001"},
        // Precise masks: only the top-left pixels are solid, (84, 34) and (bx - 16, 34).
        {"precise masks apart", 2, 110, 50, 0.0f, ""},
        {"precise pixels meeting", 2, 100, 50, 0.0f, "b.hit.a@100002 a.hit.b@100001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        game = GameDataBuilder{};
        SetUp();
        RoomSpec room{.name = "rm"};
        room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001, .angle = c.angle},
                          {.x = c.bx, .y = c.by, .object = 1, .id = 100002, .angle = c.angle}};
        ASSERT_TRUE(LoadGame({{"a", {{EVENT_COLLISION, 1, "a.hit.b"}}, false, false, 0, c.sprite},
                              {"b", {{EVENT_COLLISION, 0, "b.hit.a"}}, false, false, 0, c.sprite}},
                             {room}));
        Start();
        TakeTrace();
        Frame();
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

TEST_F(CollisionGameTest, ASolidWallPutsTheMoverBackStepsForwardAndBackAgain)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001}, {.x = 60, .y = 50, .object = 1, .id = 100002}};
    ASSERT_TRUE(LoadGame({{"wall", {{EVENT_COLLISION, 1, "wall.hit"}}, false, false, 0, 0, true},
                          {"ball", {{EVENT_CREATE, 0, "ball.create"}, {EVENT_COLLISION, 0, "ball.hit"}}, false, false, 0, 0}},
                         {room}));
    actions["ball.create"] = [](CInstance* self) { self->SetHSpeed(10.0f); };
    Start();
    TakeTrace();
    Frame();  // 70: boxes 54..85 and 84..115 meet
    EXPECT_EQ(TakeTrace(), "ball.hit@100002 wall.hit@100001");
    CInstance* ball = Instance_FindById(100002);
    // Back to 60, the events, forward to 70 by its speed, still meeting: back to 60.
    EXPECT_EQ(ball->x, 60.0f);
    EXPECT_EQ(Instance_FindById(100001)->x, 100.0f);
    Frame();
    EXPECT_EQ(TakeTrace(), "ball.hit@100002 wall.hit@100001");
    EXPECT_EQ(ball->x, 60.0f);
}

TEST_F(CollisionGameTest, TheTreeStaysRightWhileEventsMoveRemaskCreateAndDestroy)
{
    RoomSpec room{.name = "rm", .width = 2000, .height = 2000};
    for (int k = 0; k < 40; ++k)
        room.instances.push_back({.x = 20 + (k % 8) * 45, .y = 20 + (k / 8) * 45, .object = k % 2, .id = 100001 + k});
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step"}, {EVENT_COLLISION, 1, "a.hit"}}, false, false, 0, 0},
                          {"b", {{EVENT_STEP, STEP_NORMAL, "b.step"}, {EVENT_COLLISION, 0, "b.hit"}}, false, false, 0, 3}},
                         {room}));
    int frame = 0;
    int32_t made = 0;
    actions["a.step"] = [&frame, &made](CInstance* self) {
        const int32_t k = self->i_id - 100001;
        self->SetPosition(self->x + static_cast<float>((k * 7 + frame) % 11) - 5.0f, self->y + static_cast<float>(frame % 3) - 1.0f);
        if ((k + frame) % 5 == 0) self->SetMaskIndex(self->mask_index == 3 ? -1 : 3);
        if (k % 9 == frame % 9 && made < 30) {
            ++made;
            Command_InstanceCreateDepth(1, self->x + 30.0f, self->y, 0.0f);
        }
    };
    actions["b.step"] = [&frame](CInstance* self) {
        self->SetImageAngle(self->image_angle + 15.0f);
        if ((self->i_id + frame) % 13 == 0) Command_InstanceDestroy(self);
    };
    actions["a.hit"] = [](CInstance* self) { self->SetPosition(self->x - 2.0f, self->y); };
    Start();
    for (frame = 1; frame <= 12; ++frame) {
        Frame();
        SCOPED_TRACE("frame " + std::to_string(frame));
        ExpectTreeInStep();
        // The tree's answers agree with the instances tested one by one.
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->m_pNextDepth) {
            bool direct = false;
            for (CInstance* j = Run_Room->m_Active.m_pFirst; j != nullptr && !direct; j = j->m_pNextDepth)
                direct = j->i_objectIndex == 1 && Collision_Instance(j, i, true, true);
            EXPECT_EQ(Command_PlaceMeeting(i, i->x, i->y, 1), direct) << "instance " << i->i_id;
        }
    }
    EXPECT_GT(made, 0);
    TakeTrace();
}

// ---- queries from bytecode ----

TEST_F(CollisionGameTest, CollisionAndPlacementQueries)
{
    // a (100001) at (100, 50) and a precise p (100003) at (300, 50); b (100002) at (140, 50),
    // solid; c (100004, a child of b) at (400, 300). The calls run in a's step event.
    const std::vector<CallCase> cases = {
        {"place_meeting", {100, 50, 1}, 0},        // boxes 84..115 and 124..155 meet from x 109 on
        {"place_meeting", {100, 50, 100002}, 0},
        {"place_meeting", {110, 50, 100002}, 1},
        {"place_meeting", {110, 50, -4}, 0},
        {"place_meeting", {400, 300, 1}, 1},        // c is a descendant of b
        {"place_meeting", {100, 50, -1}, 0},        // never itself
        {"place_free", {100, 50}, 1},
        {"place_free", {110, 50}, 0},
        {"place_free", {400, 300}, 1},               // c is not solid
        {"place_empty", {300, 50}, 0},                // p is there
        {"place_empty", {300, 50, 1}, 1},
        {"place_snapped", {20, 25}, 1},
        {"place_snapped", {32, 0}, 0},
        {"instance_place", {110, 50, -3}, 100002},
        {"instance_place", {100, 50, -3}, -4},
        {"instance_position", {140, 50, 1}, 100002},
        {"instance_position", {300, 50, -3}, -4},     // p's mask holds only its corner (284, 34)
        {"instance_position", {284, 34, -3}, 100003},
        {"position_meeting", {284, 34, 2}, 101},      // a bool value
        {"position_meeting", {290, 40, 2}, 100},
        {"position_empty", {1000, 1000}, 1},
        {"position_empty", {140, 50}, 0},
        {"collision_point", {300, 50, 2, 0, 0}, 100003},  // not precise: the box
        {"collision_point", {300, 50, 2, 1, 0}, -4},      // precise: the mask
        {"collision_point", {100, 50, 0, 0, 1}, -4},      // notme leaves a out
        {"collision_point", {100, 50, 0, 0, 0}, 100001},
        {"collision_rectangle", {120, 40, 130, 60, 1, 0, 0}, 100002},
        {"collision_rectangle", {130, 60, 120, 40, 1, 0, 0}, 100002},  // corners in any order
        {"collision_rectangle", {160, 40, 170, 60, 1, 0, 0}, -4},
        {"collision_circle", {140, 90, 10, 1, 0, 0}, -4},   // 81..99 below b's box
        {"collision_circle", {140, 80, 20, 1, 0, 0}, 100002},
        {"collision_ellipse", {130, 60, 130, 90, 1, 0, 0}, 100002},  // degenerate: a rectangle
        {"collision_line", {0, 50, 1000, 50, 1, 0, 0}, 100002},
        {"collision_line", {0, 0, 1000, 10, 1, 0, 0}, -4},
        {"collision_line", {280, 30, 290, 40, 2, 1, 0}, 100003},  // precise: crosses (284, 34)
        {"collision_line", {290, 30, 300, 40, 2, 1, 0}, -4},
    };
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001},
                      {.x = 140, .y = 50, .object = 1, .id = 100002},
                      {.x = 300, .y = 50, .object = 2, .id = 100003},
                      {.x = 400, .y = 300, .object = 3, .id = 100004}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}}, false, false, 0, 0},
                          {"b", {}, false, false, 0, 0, true},
                          {"p", {}, false, false, 0, 2},
                          {"c", {}, false, false, 0, 0, false, -1, 1}},
                         {room}));
    Start();
    Frame();
    ExpectAnswers(cases, answers);
}

TEST_F(CollisionGameTest, ListFormsAppendInOrderFoundOrNearestFirst)
{
    // Three b instances (64 x 16 boxes from their positions) at distances 30, 10 and 20 from
    // (100, 100), all holding it; the list forms run in a's step: ids appended, the count
    // answered, a destroyed list refused with undefined.
    const std::vector<CallCase> cases = {
        {"ds_list_create", {}, 0},
        {"collision_point_list", {100, 100, 1, 0, 0, 0, 1}, 3},
        {"ds_list_find_value", {0, 0}, 100003},  // nearest first
        {"ds_list_find_value", {0, 1}, 100004},
        {"ds_list_find_value", {0, 2}, 100002},
        {"collision_point_list", {100, 100, 1, 0, 0, 0, 0}, 3},  // unordered: as the scan found them
        {"ds_list_find_value", {0, 3}, 100002},
        {"ds_list_find_value", {0, 4}, 100003},
        {"ds_list_find_value", {0, 5}, 100004},
        {"collision_rectangle_list", {60, 90, 65, 110, 1, 0, 0, 0, 1}, 0},
        {"ds_list_destroy", {0}, kUndefined},
        {"collision_rectangle_list", {60, 60, 140, 140, 1, 0, 0, 0, 1}, kUndefined},
    };
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 500, .y = 500, .object = 0, .id = 100001},
                      {.x = 70, .y = 100, .object = 1, .id = 100002},
                      {.x = 90, .y = 100, .object = 1, .id = 100003},
                      {.x = 80, .y = 100, .object = 1, .id = 100004}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}}, false, false, 0, 0}, {"b", {}, false, false, 0, 3}},
                         {room}));
    VM_SetErrorCapture(true);
    Start();
    Frame();
    ExpectAnswers(cases, answers);
}

TEST_F(CollisionGameTest, PlaceSnappedAllowsAThousandthOfSlack)
{
    // The begin step puts a at x 64.0004, the step at 64.002; each then asks place_snapped(32, 0).
    const std::string snapped = Calls({{"place_snapped", {32, 0}, 0}});
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_BEGIN, "a.begin", snapped}, {EVENT_STEP, STEP_NORMAL, "a.step", snapped}}}},
                         {RoomSpec{.name = "rm", .instances = {{.object = 0, .id = 100001}}}}));
    actions["a.begin"] = [](CInstance* self) { self->SetPosition(64.0004f, 0.0f); };
    actions["a.step"] = [](CInstance* self) { self->SetPosition(64.002f, 0.0f); };
    Start();
    Frame();
    EXPECT_EQ(answers, (std::vector<double>{1, 0}));
}

TEST_F(CollisionGameTest, InstanceLookupCreationChangeAndDestruction)
{
    // a (100001) at (100, 50) with the box sprite, b (100002) at (10, 10) and (100003) at
    // (200, 200); the header's last id is 100100, so the first made instance is 100101.
    const std::vector<CallCase> cases = {
        {"instance_exists", {1}, 1},
        {"instance_exists", {2}, 0},
        {"instance_number", {1}, 2},
        {"instance_number", {-3}, 3},
        {"instance_number", {-1}, 1},
        {"instance_nearest", {190, 190, 1}, 100003},
        {"instance_nearest", {0, 0, 100002}, -4},   // an id target finds nothing
        {"instance_furthest", {0, 0, 1}, 100003},
        {"instance_find", {1, 1}, 100003},
        {"instance_find", {1, 2}, -4},
        {"instance_id_get", {0}, 100001},
        {"instance_id_get", {3}, -4},
        {"distance_to_point", {100, 50}, 0},
        {"distance_to_point", {118, 69}, 5},        // 3 right of and 4 below the corner (115, 65)
        {"distance_to_object", {0}, 1000000},        // only itself
        {"instance_create_depth", {300, 300, -5, 2}, 100101},
        {"instance_number", {2}, 1},
        {"instance_create_depth", {0, 0, 0, 42}, -1},
        {"instance_create_layer", {0, 0, 7, 42}, -4},
        {"instance_create_layer", {0, 0, "Instances", 2}, -4},
        {"instance_copy", {0}, 100102},               // no event runs for the copy
        {"instance_number", {0}, 2},
        {"distance_to_object", {1}, static_cast<double>(std::sqrt(74.0f * 74.0f + 24.0f * 24.0f))},
        {"instance_destroy", {100002}, kUndefined},
        {"instance_destroy", {100002}, kUndefined},  // once only: its events ran already
        {"instance_exists", {100002}, 0},
        {"instance_find", {1, 0}, 100003},          // the destroyed first is skipped
        {"instance_destroy", {100003, 0}, kUndefined},   // clean-up only
        {"instance_number", {1}, 0},
        {"instance_change", {3, 1}, kUndefined},
        {"instance_number", {3}, 1},                 // counted while the change waits
        {"instance_number", {0}, 1},                 // the copy
    };
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001},
                      {.x = 10, .y = 10, .object = 1, .id = 100002},
                      {.x = 200, .y = 200, .object = 1, .id = 100003}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}, {EVENT_DESTROY, 0, "a.destroy"}}, false, false, 0, 0},
                          {"b", {{EVENT_DESTROY, 0, "b.destroy"}, {EVENT_CLEANUP, 0, "b.cleanup"}}},
                          {"n", {{EVENT_PRECREATE, 0, "n.precreate"}, {EVENT_CREATE, 0, "n.create"}}},
                          {"d", {{EVENT_CREATE, 0, "d.create"}}}},
                         {room}));
    VM_SetErrorCapture(true);  // the errors of the table's cases are recorded, the game goes on
    Start();
    TakeTrace();
    Frame();
    ExpectAnswers(cases, answers);
    EXPECT_EQ(TakeTrace(), "a.step@100001 n.precreate@100101 n.create@100101 b.destroy@100002 b.cleanup@100002 b.cleanup@100003 "
                           "a.destroy@100001 d.create@100001");
    EXPECT_EQ(Instance_FindById(100001)->i_objectIndex, 3);
    // The new instance at depth -5 stands before a and its copy at depth 0.
    EXPECT_EQ(ActiveIds().front(), 100101);
    EXPECT_EQ(ActiveIds().size(), 3u);
    EXPECT_EQ(Instance_FindById(100102)->x, 100.0f);
}

TEST_F(CollisionGameTest, ActivationByObjectRegionAndAll)
{
    // a (100001) at (50, 50); b at (120, 50) (box 104..135), (300, 300) and (500, 50).
    const std::vector<CallCase> cases = {
        {"instance_deactivate_object", {1}, kUndefined},
        {"instance_exists", {1}, 0},                       // at once, before the phase ends
        {"instance_number", {-3}, 1},
        {"instance_activate_object", {100003}, kUndefined},
        {"instance_exists", {100003}, 1},
        {"instance_activate_object", {100003}, kUndefined},  // active already: nothing
        {"instance_activate_region", {0, 0, 200, 200, 1}, kUndefined},
        {"instance_exists", {100002}, 1},
        {"instance_exists", {100004}, 0},
        {"instance_deactivate_region", {0, 0, 104, 100, 1, 1}, kUndefined},  // touching at x 104
        {"instance_exists", {100002}, 0},
        {"instance_exists", {100001}, 1},                  // notme
        {"instance_deactivate_region", {0, 0, 400, 400, 0, 0}, kUndefined},  // wholly outside
        {"instance_exists", {100004}, 0},
        {"instance_exists", {100003}, 1},
        {"instance_activate_all", {}, kUndefined},
        {"instance_number", {1}, 3},
        {"instance_find", {1, 2}, 100004},                 // each once, though all wait in the pending list
        {"instance_find", {1, 3}, -4},
        {"instance_deactivate_all", {1}, kUndefined},
        {"instance_number", {-3}, 1},
    };
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 50, .y = 50, .object = 0, .id = 100001},
                      {.x = 120, .y = 50, .object = 1, .id = 100002},
                      {.x = 300, .y = 300, .object = 1, .id = 100003},
                      {.x = 500, .y = 50, .object = 1, .id = 100004}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}}, false, false, 0, 0},
                          {"b", {{EVENT_STEP, STEP_END, "b.end"}}, false, false, 0, 0}},
                         {room}));
    Start();
    TakeTrace();
    Frame();
    ExpectAnswers(cases, answers);
    // The phase ended: only a stands in the active list, no b got its end step.
    EXPECT_EQ(TakeTrace(), "a.step@100001");
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001}));
}

TEST_F(CollisionGameTest, RoomControlAndShapeTests)
{
    const std::vector<CallCase> cases = {
        {"room_next", {0}, 1},
        {"room_next", {1}, -1},     // the last room
        {"room_next", {9}, -1},     // no such room
        {"room_previous", {0}, -1},
        {"room_previous", {1}, 0},
        {"transition_exists", {0}, -1},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},   // corners are not reordered
        {"point_in_rectangle", {10, 0, 0, 0, 10, 10}, 1},  // bounds included
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 20, 0}, 0},  // degenerate
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.1, 0, 0, 5}, 0},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},   // one shared edge
        {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 20, 10, 10, 0}, 2},   // the other corner order
        {"rectangle_in_rectangle", {-5, 4, 15, 6, 0, 0, 10, 10}, 2},    // crossing, no corner inside
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 8}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 6}, 2},
        {"rectangle_in_circle", {0, 0, 10, 10, 30, 30, 5}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {8, 8, 12, 12, 0, 0, 10, 0, 0, 10}, 0},
        {"rectangle_in_triangle", {-2, -2, 2, 2, 0, 0, 10, 0, 0, 10}, 2},  // only one corner inside
        {"rectangle_in_triangle", {4, -1, 6, 1, 5, 0.5, 10, 10, 0, 10}, 2},  // straddles a corner
        {"rectangle_in_triangle", {50, 50, 60, 60, 0, 0, 10, 0, 0, 10}, 0},
    };
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_CREATE, 0, "a.create", Calls(cases)}}}},
                         {RoomSpec{.name = "rm_one", .instances = {{.object = 0, .id = 100001}}}, RoomSpec{.name = "rm_two"}}));
    Start();
    ExpectAnswers(cases, answers);
}

// ---- boxes, the tree's upkeep and the candidates ----

TEST_F(CollisionGameTest, BoxesFollowOriginScaleAngleAndTheLackOfASprite)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001},
                      {.x = 100, .y = 50, .object = 0, .id = 100002, .xscale = -1.0f},
                      {.x = 100, .y = 100, .object = 1, .id = 100003, .angle = 90.0f},
                      {.x = 0, .y = 0, .object = 2, .id = 100004}};
    ASSERT_TRUE(LoadGame({{"a", {}, false, false, 0, 0}, {"w", {}, false, false, 0, 3}, {"n", {}}}, {room}));
    Start();
    Instance_FindById(100004)->SetPosition(10.7f, -3.2f);
    const struct {
        int32_t id;
        int32_t left, top, right, bottom;
    } boxes[] = {
        {100001, 84, 34, 115, 65},
        {100002, 84, 34, 115, 65},   // mirrored: swapped, then the same box
        {100003, 100, 36, 115, 99},  // 64 x 16 turned by 90 degrees: 16 wide, 64 high
        {100004, 10, -3, 10, -3},    // no sprite: the pixel of its position
    };
    for (const auto& b : boxes) {
        CInstance* i = Instance_FindById(b.id);
        Compute_BoundingBox(i, true);
        EXPECT_EQ((std::vector<int32_t>{i->i_bbox_left, i->i_bbox_top, i->i_bbox_right, i->i_bbox_bottom}),
                  (std::vector<int32_t>{b.left, b.top, b.right, b.bottom}))
            << b.id;
    }
    CInstance* a = Instance_FindById(100001);
    EXPECT_TRUE(a->CollidePoint(115.9f, 40.0f, false));
    EXPECT_FALSE(a->CollidePoint(116.0f, 40.0f, false));
    // A destroyed instance never collides, even while it still stands in the room's lists.
    a->m_InstanceFlags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(a->CollidePoint(100.0f, 50.0f, false));
    EXPECT_FALSE(Collision_Instance(Instance_FindById(100002), a, true, true));
    a->m_InstanceFlags &= ~INSTANCE_DESTROYED;
}

TEST_F(CollisionGameTest, QueriesPutObjectsIntoTheTreeLazilyOrScanThem)
{
    // a has no collision events and is not solid: its instances stay out of the tree until a
    // query names them; target -3 puts every instance in.
    RoomSpec room{.name = "rm", .width = 4000, .height = 4000};
    for (int k = 0; k < 60; ++k) room.instances.push_back({.x = 40 * k, .y = 40 * (k % 7), .object = 0, .id = 100001 + k});
    room.instances.push_back({.x = 3000, .y = 3000, .object = 1, .id = 100100});
    room.instances.push_back({.x = 3500, .y = 3500, .object = 2, .id = 100099});
    ASSERT_TRUE(LoadGame({{"a", {}, false, false, 0, 0}, {"b", {}, false, false, 0, 0}, {"c", {}, false, false, 0, 0}}, {room}));
    Start();
    auto inTree = [](int32_t id) { return (Instance_FindById(id)->m_InstanceFlags & INSTANCE_IN_COLLISION_TREE) != 0; };
    EXPECT_FALSE(inTree(100001));
    CObjectResource* found = nullptr;
    EXPECT_EQ(Collision_PrepareTarget(0, &found), 1);
    EXPECT_EQ(found, Object_Lookup(0));
    EXPECT_TRUE(inTree(100001));
    EXPECT_TRUE(inTree(100060));
    EXPECT_FALSE(inTree(100100));
    // The tree stands several levels high now: b's one instance is scanned, not inserted.
    ASSERT_GT(Collision_TreeHeight(), 1);
    EXPECT_EQ(Collision_PrepareTarget(1, nullptr), 2);
    EXPECT_FALSE(inTree(100100));
    EXPECT_EQ(Collision_PrepareTarget(7, nullptr), -1);
    EXPECT_EQ(Collision_PrepareTarget(100100, nullptr), 2);
    EXPECT_EQ(Collision_PrepareTarget(-3, nullptr), 1);
    EXPECT_TRUE(inTree(100100));
    EXPECT_TRUE(inTree(100099));
    ExpectTreeInStep();
    // Destroying more than 250 at once rebuilds the tree from the room's active list.
    for (int k = 0; k < 60; ++k) Command_InstanceDestroy(Instance_FindById(100001 + k));
    Frame();
    ExpectTreeInStep();
    EXPECT_EQ(Collision_SearchBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, nullptr, nullptr), 2);
}

TEST_F(CollisionGameTest, AnAnimatedPreciseShapeStaysACandidateWithoutMoving)
{
    // a's precise sprite has three frames whose masks are empty, full and full; b's box lies
    // over it. a never moves, yet its second frame meets b in the second step.
    game = GameDataBuilder{};
    game.TexturePages({{.page = 0}});
    std::vector<std::optional<SpriteSpec>> sprites = Sprites();
    SpriteSpec animated = *sprites[2];
    animated.name = "spr_animated";
    animated.frames = {0, 0, 0};
    std::vector<std::pair<int, int>> all;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) all.push_back({x, y});
    animated.masks = {Packed(32, 32, {}), Packed(32, 32, all), Packed(32, 32, all)};
    sprites.push_back(animated);
    game.Sprites(sprites);
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001}, {.x = 110, .y = 50, .object = 1, .id = 100002}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_COLLISION, 1, "a.hit"}}, false, false, 0, 4}, {"b", {}, false, false, 0, 0}}, {room}));
    Start();
    Frame();  // the sprite's first frame
    EXPECT_EQ(TakeTrace(), "");
    Frame();  // its second
    EXPECT_EQ(TakeTrace(), "a.hit@100001");
}

TEST_F(CollisionGameTest, MotionMeetsTheRoomsInstances)
{
    // a (box sprite) at (100, 50) moves to contact with the solid wall at (200, 50) (box
    // 184..215); ball at (100, 300) with hspeed 10 bounces off the wall at (126, 300).
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001},
                      {.x = 200, .y = 50, .object = 1, .id = 100002},
                      {.x = 100, .y = 300, .object = 2, .id = 100003},
                      {.x = 126, .y = 300, .object = 1, .id = 100004}};
    linkedBuiltins.push_back("move_contact_solid");
    linkedBuiltins.push_back("move_bounce_solid");
    linkedBuiltins.push_back("move_outside_all");
    for (const char* name : {"move_contact_solid", "move_bounce_solid", "move_outside_all"}) {
        int32_t index = -1;
        ASSERT_TRUE(Code_Function_Find(name, &index));
        names.Function(name, index);
    }
    const std::string contact = Calls({{"move_contact_solid", {0, 0}, kUndefined}});
    const std::string bounce = Calls({{"move_bounce_solid", {0}, kUndefined}});
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_CREATE, 0, "a.create", contact}}, false, false, 0, 0},
                          {"wall", {}, false, false, 0, 0, true},
                          {"ball", {{EVENT_CREATE, 0, "ball.create"}, {EVENT_STEP, STEP_NORMAL, "ball.step", bounce}}, false, false, 0, 0}},
                         {room}));
    actions["ball.create"] = [](CInstance* self) { self->SetHSpeed(10.0f); };
    Start();
    // The last free place: box right edge 183.
    EXPECT_EQ(Instance_FindById(100001)->x, 168.0f);
    Frame();
    EXPECT_EQ(Instance_FindById(100003)->hspeed, -10.0f);
}

TEST_F(CollisionGameTest, RoomAndGameChangesFromBytecode)
{
    // Each call in the step of room 0 (of the order 0, 1) sets the pending room change, which
    // rec_room records and takes back.
    const struct {
        const char* name;
        std::vector<Arg> args;
        int32_t code;
    } cases[] = {
        {"room_goto", {1}, 1},
        {"room_goto", {5}, -400},          // "Unexisting room number: 5"
        {"room_goto_next", {}, 1},
        {"room_goto_previous", {}, -400},  // before the first room
        {"room_restart", {}, 0},
        {"game_restart", {}, -200},
        {"game_end", {}, -100},
        {"game_end", {3}, -100},
    };
    std::string code;
    std::vector<CallCase> calls;
    for (const auto& c : cases) {
        calls = {{c.name, c.args, 0}};
        code += Calls(calls) + "call.i rec_room argc=0\npopz.v\n";
    }
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", code}}}},
                         {RoomSpec{.name = "rm_one", .instances = {{.object = 0, .id = 100001}}}, RoomSpec{.name = "rm_two"}}));
    VM_SetErrorCapture(true);
    const int32_t exitCode = g_ExitCode;
    Start();
    Frame();
    ASSERT_EQ(answers.size(), 2 * std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(answers[2 * k + 1], cases[k].code) << cases[k].name << " case " << k;
    EXPECT_EQ(g_ExitCode, 3);
    g_ExitCode = exitCode;
    EXPECT_EQ(g_RunState.room, 0);
}

TEST_F(CollisionGameTest, WithTheObjectRuntimeFlagCreationAndFindAnswerTheInstanceItself)
{
    const std::vector<CallCase> cases = {
        {"instance_create_depth", {10, 10, 0, 0}, -100101},
        {"instance_find", {0, 0}, -100001},
        {"instance_find", {0, 5}, -1},         // null
        {"instance_create_depth", {0, 0, 0, 42}, -1},
        {"instance_create_layer", {0, 0, 3, 42}, -1},
        {"instance_nearest", {0, 0, 0}, 100101},  // the other built-ins keep ids
    };
    headerInfoFlags = 0x2 | 0x8000;
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}}}},
                         {RoomSpec{.name = "rm", .instances = {{.x = 300, .y = 300, .object = 0, .id = 100001}}}}));
    VM_SetErrorCapture(true);
    Start();
    Frame();
    ExpectAnswers(cases, answers);
}

TEST_F(CollisionGameTest, InstanceCreateLayerMakesItsInstanceOnTheNamedOrNumberedLayer)
{
    const std::vector<CallCase> cases = {
        {"instance_create_layer", {10, 20, 5, 0}, 100101},
        {"instance_create_layer", {30, 40, "Instances", 0}, 100102},
        {"instance_create_layer", {0, 0, "instances", 0}, 100103},  // names in any letter case
        {"instance_create_layer", {0, 0, 6, 0}, -4},                 // no layer of that id
        {"instance_number", {0}, 4},
    };
    RoomSpec room{.name = "rm", .instances = {{.x = 300, .y = 300, .object = 0, .id = 100001}}};
    room.layers = {RoomLayerSpec{.name = "Instances", .id = 5, .kind = 2, .depth = 50, .instances = {100001}}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_CREATE, 0, "a.create", ""}, {EVENT_STEP, STEP_NORMAL, "a.step", Calls(cases)}}}}, {room}));
    VM_SetErrorCapture(true);
    Start();
    Frame();
    ExpectAnswers(cases, answers);
    for (const int32_t id : {100101, 100102, 100103}) {
        const CInstance* made = Instance_FindById(id);
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(made->m_layerID, 5) << id;
        EXPECT_EQ(made->depth, 50.0f) << id;
    }
    EXPECT_EQ(Instance_FindById(100102)->x, 30.0f);
}
