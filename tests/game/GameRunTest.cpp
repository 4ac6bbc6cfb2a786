// Games played frame by frame: the order of the creation events and codes at game start, the
// event phases of each frame step (a trace over three frames), room changes with the instances
// that persist, persistent rooms, the room change gate during a room start, game restart and
// game end.
#include "game/GameRunSupport.h"

#include <cmath>

#include "game/InputServices.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/VirtualKeys.h"
#include "gfx/Graphics.h"
#include "gfx/Primitives.h"
#include "sprite/Text.h"

namespace {

class GameRunTest : public GameRunFixture {};

}  // namespace

TEST_F(GameRunTest, TheGameStartsWithCreationEventsCodesThenGameStartRoomCodeAndRoomStart)
{
    RoomSpec room{.name = "rm_first", .creationCode = TraceCode("room.code")};
    room.instances = {{.x = 1, .object = 0, .id = 100001, .creationCode = TraceCode("code.1"), .preCreateCode = TraceCode("pre.1")},
                      {.x = 2, .object = 0, .id = 100002, .creationCode = TraceCode("code.2")}};
    ASSERT_TRUE(LoadGame({{"a",
                           {{EVENT_PRECREATE, 0, "a.precreate"},
                            {EVENT_CREATE, 0, "a.create"},
                            {EVENT_OTHER, OTHER_GAME_START, "a.gamestart"},
                            {EVENT_OTHER, OTHER_ROOM_START, "a.roomstart"}}}},
                         {room}));
    Start();
    // The room's creation code runs with a temporary instance of the internal object (id 0).
    EXPECT_EQ(TakeTrace(),
              "a.precreate@100001 pre.1@100001 a.create@100001 code.1@100001 "
              "a.precreate@100002 a.create@100002 code.2@100002 "
              "a.gamestart@100001 a.gamestart@100002 room.code@0 a.roomstart@100001 a.roomstart@100002");
    EXPECT_TRUE(g_RunState.running);
    EXPECT_EQ(g_RunState.room, 0);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001, 100002}));
    for (int32_t id : {100001, 100002}) EXPECT_NE(Instance_FindById(id)->m_InstanceFlags & INSTANCE_CREATED, 0u);
}

TEST_F(GameRunTest, EachFrameRunsThePhasesInOrder)
{
    // b counts its alarm down from 2 and walks out of the room; its first step makes a c.
    RoomSpec room{.name = "rm", .width = 640};
    room.instances = {{.x = 630, .y = 10, .object = 0, .id = 100001}};
    ASSERT_TRUE(LoadGame({{"b",
                           {{EVENT_CREATE, 0, "b.create"},
                            {EVENT_STEP, STEP_BEGIN, "b.begin"},
                            {EVENT_ALARM, 0, "b.alarm0"},
                            {EVENT_STEP, STEP_NORMAL, "b.step"},
                            {EVENT_OTHER, OTHER_OUTSIDE_ROOM, "b.outside"},
                            {EVENT_STEP, STEP_END, "b.end"},
                            {EVENT_DRAW, DRAW_NORMAL, "b.draw"}}},
                          {"c", {{EVENT_STEP, STEP_BEGIN, "c.begin"}, {EVENT_STEP, STEP_NORMAL, "c.step"}, {EVENT_STEP, STEP_END, "c.end"}}, false,
                           true, -5}},
                         {room}));
    actions["b.create"] = [](CInstance* self) {
        self->SetAlarm(0, 2);
        self->SetHSpeed(6.0f);
    };
    int frame = 0;
    actions["b.step"] = [&frame](CInstance*) {
        if (frame == 1) Run_Room->CreateInstance(0.0f, 0.0f, 1);
    };
    Start();
    EXPECT_EQ(TakeTrace(), "b.create@100001");
    const struct {
        const char* trace;
        float x;
    } frames[] = {
        // Each phase walks the objects in index order. c is made during the step pass: it gets
        // that step's end step, its own step from the next step on.
        {"b.begin@100001 b.step@100001 b.end@100001 c.end@100101 b.draw@100001", 636.0f},
        {"b.begin@100001 c.begin@100101 b.alarm0@100001 b.step@100001 c.step@100101 b.outside@100001 b.end@100001 c.end@100101 "
         "b.draw@100001",
         642.0f},
        // Outside the room already: no second outside event; the alarm stood at 0 and is off now.
        {"b.begin@100001 c.begin@100101 b.step@100001 c.step@100101 b.end@100001 c.end@100101 b.draw@100001", 648.0f},
    };
    for (const auto& f : frames) {
        ++frame;
        Frame();
        EXPECT_EQ(TakeTrace(), f.trace) << "frame " << frame;
        EXPECT_EQ(Instance_FindById(100001)->x, f.x) << "frame " << frame;
        EXPECT_EQ(Instance_FindById(100001)->xprevious, f.x - 6.0f) << "frame " << frame;
    }
    EXPECT_EQ(Instance_FindById(100001)->GetAlarm(0), -1);
    EXPECT_EQ(g_RunState.stepCount, 3);
    // c is at depth -5 and b at 0: the deepest is drawn first, so c (without a draw event)
    // stands at the head of the active list.
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100101, 100001}));
}

TEST_F(GameRunTest, ChangingRoomsCarriesPersistentInstancesAndDropsTheOthers)
{
    RoomSpec first{.name = "rm_one"};
    first.instances = {{.x = 5, .object = 0, .id = 100001}, {.x = 7, .object = 1, .id = 100002}};
    RoomSpec second{.name = "rm_two"};
    second.instances = {{.x = 9, .object = 2, .id = 100003}};
    auto traced = [](const std::string& n) {
        return std::vector<TracedEvent>{{EVENT_CREATE, 0, n + ".create"},
                                        {EVENT_STEP, STEP_NORMAL, n + ".step"},
                                        {EVENT_STEP, STEP_END, n + ".end"},
                                        {EVENT_OTHER, OTHER_ROOM_START, n + ".roomstart"},
                                        {EVENT_OTHER, OTHER_ROOM_END, n + ".roomend"}};
    };
    ASSERT_TRUE(LoadGame({{"a", traced("a")}, {"p", traced("p"), true}, {"q", traced("q")}}, {first, second}));
    Start();
    EXPECT_EQ(TakeTrace(), "a.create@100001 p.create@100002 a.roomstart@100001 p.roomstart@100002");
    CInstance* p = Instance_FindById(100002);
    p->SetPosition(70.0f, 80.0f);
    int frame = 0;
    actions["a.step"] = [&frame](CInstance*) {
        if (frame == 1) Command_RoomGoto(1);
    };
    actions["q.step"] = [&frame](CInstance*) {
        if (frame == 2) Command_RoomGoto(0);
    };
    // A virtual key of the first room does not outlive it.
    VirtualKey_InitTable();
    VirtualKey* key = VirtualKey_FindFree();
    ASSERT_NE(key, nullptr);
    key->flags = kVirtualKeyActive | kVirtualKeyShown;
    ++frame;
    const int64_t shown = MainLoop_GetTiming().framesShown;
    Frame();
    EXPECT_EQ(key->flags, 0) << "the room's end removes the virtual keys";
    VirtualKey_FreeTable();
    // From the room change on only a persistent instance's create, destroy, alarm and other
    // events run: the step ends after its step phase; the room ends, the next starts in the
    // same iteration.
    EXPECT_EQ(TakeTrace(), "a.step@100001 a.roomend@100001 p.roomend@100002 q.create@100003 q.roomstart@100003 "
                           "p.roomstart@100002");
    EXPECT_EQ(MainLoop_GetTiming().framesShown, shown) << "a frame left for a room index is not shown";
    EXPECT_EQ(g_RunState.room, 1);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100002), p) << "the persistent instance lives on";
    EXPECT_EQ(p->x, 70.0f);
    EXPECT_EQ(p->m_InstanceFlags & INSTANCE_CARRIED, INSTANCE_CARRIED);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100003, 100002}));
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 1);
    EXPECT_EQ(PersistentCarryList.count, 0);

    // Back in the first room: its other instances are made again, its entry for the carried
    // instance makes none.
    ++frame;
    Frame();
    EXPECT_EQ(TakeTrace(), "p.step@100002 q.step@100003 q.roomend@100003 p.roomend@100002 a.create@100001 a.roomstart@100001 "
                           "p.roomstart@100002");
    EXPECT_EQ(Instance_FindById(100002), p);
    EXPECT_EQ(p->x, 70.0f);
    EXPECT_EQ(Object_Lookup(1)->m_instances.count, 1);
    EXPECT_EQ(Instance_FindById(100003), nullptr);
}

TEST_F(GameRunTest, APersistentRoomIsResumedAsItWasLeft)
{
    RoomSpec first{.name = "rm_kept", .persistent = true};
    first.instances = {{.x = 5, .object = 0, .id = 100001}, {.x = 6, .object = 0, .id = 100002}};
    RoomSpec second{.name = "rm_other"};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_CREATE, 0, "a.create"}, {EVENT_OTHER, OTHER_ROOM_START, "a.roomstart"}}}}, {first, second}));
    Start();
    TakeTrace();
    CInstance* a = Instance_FindById(100001);
    CInstance* b = Instance_FindById(100002);
    a->SetPosition(55.0f, 66.0f);
    b->SetDeactivated(true);
    PendingActivationList.AddUnique(b);
    Command_RoomGoto(1);
    Frame();
    EXPECT_EQ(g_RunState.room, 1);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "left in the kept room, out of the id map";
    EXPECT_EQ(Object_Lookup(0)->m_instances.count, 0);
    Command_RoomGoto(0);
    Frame();
    // No creation events, no creation code: the room start events only, for active instances.
    EXPECT_EQ(TakeTrace(), "a.roomstart@100001");
    EXPECT_EQ(Instance_FindById(100001), a);
    EXPECT_EQ(a->x, 55.0f);
    // Still deactivated, in the room's deactivated list (and, as deactivated instances are,
    // in the id map).
    EXPECT_EQ(Instance_FindById(100002), b);
    EXPECT_NE(b->m_InstanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_EQ(Run_Room->m_Deactivated.m_pFirst, b);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100001}));
}

TEST_F(GameRunTest, ARoomChangeAskedForDuringTheFirstRoomsStartHoldsBackItsEvents)
{
    RoomSpec first{.name = "rm_one", .creationCode = TraceCode("room.code")};
    first.instances = {{.object = 0, .id = 100001, .creationCode = TraceCode("code.1")},
                       {.object = 0, .id = 100002, .creationCode = TraceCode("code.2")}};
    RoomSpec second{.name = "rm_two"};
    second.instances = {{.object = 1, .id = 100003}};
    ASSERT_TRUE(LoadGame({{"a",
                           {{EVENT_CREATE, 0, "a.create", Call("room_goto", {1})},
                            {EVENT_OTHER, OTHER_GAME_START, "a.gamestart"},
                            {EVENT_OTHER, OTHER_ROOM_START, "a.roomstart"},
                            {EVENT_OTHER, OTHER_ROOM_END, "a.roomend"}}},
                          {"q", {{EVENT_CREATE, 0, "q.create"}, {EVENT_OTHER, OTHER_ROOM_START, "q.roomstart"}}}},
                         {first, second}));
    Start();
    // The first create asks for room 1: the other create, the game start and room start events
    // are held back, the codes still run; the switch follows before the first frame.
    EXPECT_EQ(TakeTrace(), "a.create@100001 code.1@100001 code.2@100002 room.code@0 a.roomend@100001 a.roomend@100002 q.create@100003 "
                           "q.roomstart@100003");
    EXPECT_EQ(g_RunState.room, 1);
    EXPECT_EQ(RoomChangeCode, -1);
}

TEST_F(GameRunTest, RestartAndEnd)
{
    RoomSpec first{.name = "rm_one"};
    first.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}};
    auto traced = [](const std::string& n) {
        return std::vector<TracedEvent>{{EVENT_CREATE, 0, n + ".create"},
                                        {EVENT_ALARM, 1, n + ".alarm1"},
                                        {EVENT_STEP, STEP_NORMAL, n + ".step"},
                                        {EVENT_CLEANUP, 0, n + ".cleanup"},
                                        {EVENT_OTHER, OTHER_GAME_START, n + ".gamestart"},
                                        {EVENT_OTHER, OTHER_GAME_END, n + ".gameend"},
                                        {EVENT_OTHER, OTHER_ROOM_END, n + ".roomend"}};
    };
    ASSERT_TRUE(LoadGame({{"a", traced("a")}, {"p", traced("p"), true}}, {first}));
    Start();
    EXPECT_EQ(TakeTrace(), "a.create@100001 p.create@100002 a.gamestart@100001 p.gamestart@100002");
    CInstance* p = Instance_FindById(100002);
    p->SetPosition(40.0f, 0.0f);
    Command_GameRestart();
    Frame();
    // The restart asked for before the frame ends its step at once. Room end, the persistent
    // instance's clean-up, game end; then the game starts afresh and the persistent instance
    // with it.
    EXPECT_EQ(TakeTrace(), "a.roomend@100001 p.roomend@100002 p.cleanup@100002 a.gameend@100001 "
                           "p.gameend@100002 a.cleanup@100001 a.create@100001 p.create@100002 a.gamestart@100001 p.gamestart@100002");
    EXPECT_TRUE(g_RunState.running);
    ASSERT_NE(Instance_FindById(100002), nullptr);
    EXPECT_EQ(Instance_FindById(100002)->x, 0.0f) << "made again from its entry";
    EXPECT_EQ(PersistentCarryList.count, 0);

    // game_end in an alarm: the step ends after the alarms, the loop stops after the frame.
    Instance_FindById(100001)->SetAlarm(1, 1);
    actions["a.alarm1"] = [](CInstance*) { Command_GameEnd(); };
    Frame();
    EXPECT_EQ(TakeTrace(), "a.alarm1@100001");
    EXPECT_EQ(RoomChangeCode, -100);
    EXPECT_FALSE(g_RunState.running);
    Run_GameEnd();
    EXPECT_EQ(TakeTrace(), "a.roomend@100001 p.roomend@100002 p.cleanup@100002 a.gameend@100001 p.gameend@100002 a.cleanup@100001");
    EXPECT_EQ(Run_Room, nullptr);
}

TEST_F(GameRunTest, ARestartPutsTheDrawingDefaultsBack)
{
    ASSERT_TRUE(LoadGame({{"a"}}, {RoomSpec{.name = "rm_one", .instances = {{.object = 0, .id = 100001}}}}));
    Start();
    GR_Text_SetHAlign(1);
    GR_Text_SetVAlign(2);
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_SetAlpha(0.25f);
    Command_GameRestart();
    Frame();
    EXPECT_EQ(GR_Text_GetFontIndex(), -1);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(GR_Draw_GetAlpha(), 1.0f);
}

TEST_F(GameRunTest, RoomCommandsCheckTheRoomTheyAskFor)
{
    VM_SetErrorCapture(true);
    RoomSpec only{.name = "rm"};
    ASSERT_TRUE(LoadGame({{"a"}}, {std::nullopt, only, RoomSpec{.name = "rm2"}}, {1, 2}));
    Start();
    EXPECT_EQ(g_RunState.room, 1);
    struct Case {
        const char* what;
        std::function<void()> command;
        int32_t code;
    } cases[] = {
        {"a room index", [] { Command_RoomGoto(2); }, 2},
        {"an empty slot", [] { Command_RoomGoto(0); }, -400},
        {"past the table", [] { Command_RoomGoto(3); }, -400},
        {"the previous room before the first", [] { Command_RoomGotoPrevious(); }, -400},
        {"the next room", [] { Command_RoomGotoNext(); }, 2},
        {"restart", [] { Command_RoomRestart(); }, 1},
        {"game restart", [] { Command_GameRestart(); }, -200},
    };
    for (const Case& c : cases) {
        RoomChangeCode = -1;
        c.command();
        EXPECT_EQ(RoomChangeCode, c.code) << c.what;
    }
    // A code that names no room is not switched to: the game stops after its error.
    RoomChangeCode = 7;
    Frame();
    EXPECT_EQ(RoomChangeCode, -400);
    Frame();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_EQ(g_RunState.room, 1);
    VM_SetErrorCapture(false);
}

TEST_F(GameRunTest, TheImageStepAdvancesBySpritePlaybackAndRaisesAnimationEnd)
{
    // Sprite 0 counts 2 frames per game frame, sprite 1 30 frames a second (at 60 a game
    // frame: half a frame); both have 4 frames. Instance 100003 has no sprite.
    game.TexturePages({{}});
    game.Sprites({SpriteSpec{.name = "spr_fast", .version = 1, .playbackSpeed = 2.0f, .playbackSpeedType = 1, .frames = {0, 0, 0, 0}},
                  SpriteSpec{.name = "spr_slow", .version = 1, .playbackSpeed = 30.0f, .playbackSpeedType = 0, .frames = {0, 0, 0, 0}}});
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}, {.object = 2, .id = 100003, .imageSpeed = 0.25f}};
    const std::vector<TracedEvent> end = {{EVENT_OTHER, OTHER_ANIMATION_END, "end"}};
    ASSERT_TRUE(LoadGame({{.name = "fast", .events = end, .sprite = 0}, {.name = "slow", .events = end, .sprite = 1}, {.name = "none"}}, {room}));
    Start();
    const struct {
        float fast, slow, none;
        const char* trace;
    } frames[] = {
        {2.0f, 0.5f, 0.25f, ""},
        {0.0f, 1.0f, 0.5f, "end@100001"},  // 4 frames reached: back by the frame count
        {2.0f, 1.5f, 0.75f, ""},
        {0.0f, 2.0f, 1.0f, "end@100001"},
    };
    for (const auto& f : frames) {
        Frame();
        EXPECT_EQ(Instance_FindById(100001)->image_index, f.fast);
        EXPECT_EQ(Instance_FindById(100002)->image_index, f.slow);
        // Without a sprite the frame count is 0: image_index only grows by image_speed.
        EXPECT_EQ(Instance_FindById(100003)->image_index, f.none);
        EXPECT_EQ(TakeTrace(), f.trace);
    }
}

TEST_F(GameRunTest, TheRoomEventsOfOtherUseTheSpritesBoxOrThePosition)
{
    // A 32 x 32 sprite with its origin in the middle: the box reaches 16 to the left, 15 to
    // the right of the position.
    game.TexturePages({{}});
    game.Sprites({SpriteSpec{.name = "spr_box", .width = 32, .height = 32, .bboxRight = 31, .bboxBottom = 31, .xOrigin = 16, .yOrigin = 16,
                             .frames = {0}}});
    RoomSpec room{.name = "rm", .width = 640, .height = 480};
    room.instances = {{.x = 620, .y = 100, .object = 0, .id = 100001, .imageSpeed = 0.0f},
                      {.x = 620, .y = 100, .object = 1, .id = 100002, .imageSpeed = 0.0f}};
    const std::vector<TracedEvent> events = {{EVENT_OTHER, OTHER_OUTSIDE_ROOM, "outside"}, {EVENT_OTHER, OTHER_INTERSECT_BOUNDARY, "boundary"}};
    ASSERT_TRUE(LoadGame({{.name = "boxed", .events = events, .sprite = 0}, {.name = "point", .events = events}}, {room}));
    Start();
    for (int32_t id : {100001, 100002}) Instance_FindById(id)->SetHSpeed(10.0f);
    // The outside-room pass comes before the boundary pass.
    const char* frames[] = {
        "boundary@100001",                                  // x 630: the box's right edge 645 is past 640
        "boundary@100001",                                  // x 640: the position is on the edge, still inside
        "outside@100002 boundary@100001 boundary@100002",   // x 650: the position is out, the box reaches back in
        "outside@100001 boundary@100001 boundary@100002",   // x 660: the box is out too; each leaves once
        "boundary@100001 boundary@100002",
    };
    for (const char* f : frames) {
        Frame();
        EXPECT_EQ(TakeTrace(), f) << Instance_FindById(100001)->x;
    }
}

TEST_F(GameRunTest, TheRoomEventsOfOtherBringAnOutOfDateBoxUpToDateFirst)
{
    // The box of a 32 x 32 sprite centred on x runs from the nearest whole number to x - 16 for
    // 32 pixels: at 625.4 its right edge is 640, on the room's edge; at 626 it is 641, past it.
    game.TexturePages({{}});
    game.Sprites({SpriteSpec{.name = "spr_box", .width = 32, .height = 32, .bboxRight = 31, .bboxBottom = 31, .xOrigin = 16, .yOrigin = 16,
                             .frames = {0}}});
    RoomSpec room{.name = "rm", .width = 640, .height = 480};
    room.instances = {{.x = 100, .y = 100, .object = 0, .id = 100001, .imageSpeed = 0.0f}};
    ASSERT_TRUE(LoadGame({{.name = "boxed", .events = {{EVENT_OTHER, OTHER_INTERSECT_BOUNDARY, "boundary"}}, .sprite = 0}}, {room}));
    Start();
    const struct {
        float x;
        const char* trace;
    } cases[] = {{625.4f, ""}, {626.0f, "boundary@100001"}, {100.0f, ""}};
    for (const auto& c : cases) {
        Instance_FindById(100001)->SetPosition(c.x, 100.0f);
        Frame();
        EXPECT_EQ(TakeTrace(), c.trace) << c.x;
        EXPECT_EQ(Instance_FindById(100001)->i_bbox_right, static_cast<int>(std::nearbyint(c.x - 16.0f)) + 31) << c.x;
    }
}

TEST_F(GameRunTest, TheMotionPhaseFollowsPathsAndRaisesTheirEndOnce)
{
    // A path 8 long walked at 4 a step: it ends at the second step and stops there, while
    // gravity pulls a second instance down a little more each step.
    paths = {PathSpec{.name = "path_line", .points = {{0, 0}, {8, 0}}}};
    RoomSpec room{.name = "rm", .width = 640};
    room.instances = {{.x = 100, .y = 50, .object = 0, .id = 100001}, {.x = 10, .y = 10, .object = 1, .id = 100002}};
    ASSERT_TRUE(LoadGame({{"walker", {{EVENT_CREATE, 0, "w.create"}, {EVENT_OTHER, OTHER_END_OF_PATH, "w.end"}}},
                          {"faller", {{EVENT_CREATE, 0, "f.create"}}}},
                         {room}));
    actions["w.create"] = [](CInstance* self) { self->StartPath(0, 4.0f, 1.0f, 0.0f, true, 0); };
    actions["f.create"] = [](CInstance* self) {
        self->gravity_direction = 270.0f;
        self->gravity = 0.5f;
    };
    Start();
    EXPECT_EQ(TakeTrace(), "w.create@100001 f.create@100002");
    const struct {
        const char* trace;
        float walkerX, fallerY;
    } frames[] = {
        {"", 104.0f, 10.5f},
        {"w.end@100001", 108.0f, 11.5f},
        {"", 108.0f, 13.0f},
    };
    for (const auto& f : frames) {
        Frame();
        EXPECT_EQ(TakeTrace(), f.trace);
        EXPECT_EQ(Instance_FindById(100001)->x, f.walkerX);
        EXPECT_EQ(Instance_FindById(100002)->y, f.fallerY);
    }
    EXPECT_EQ(Instance_FindById(100001)->m_pPathAndTimeline->pathIndex, -1) << "the stop action ends the path";
}

TEST_F(GameRunTest, KeysAndButtonsOfTheWindowRaiseTheEventsOfTheObjectsThatHaveThem)
{
    Game_InstallInputEventServices();
    IO_ResetKeyMap();
    constexpr int kKeyA = 65;
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}, {.object = 0, .id = 100003}};
    ASSERT_TRUE(LoadGame({{"hero",
                           {{EVENT_KEYPRESS, kKeyA, "press"}, {EVENT_KEYBOARD, kKeyA, "held"}, {EVENT_KEYRELEASE, kKeyA, "release"}}},
                          {"wall", {{EVENT_MOUSE, MOUSE_GLOBAL_LEFT_PRESSED, "left"}, {EVENT_MOUSE, MOUSE_GLOBAL_LEFT_RELEASED, "leftup"}}}},
                         {room}));
    Start();
    // The first step takes the input state as it stands, before any key reaches it.
    Frame();
    TakeTrace();
    const struct {
        const char* what;
        std::function<void()> input;
        const char* trace;
    } frames[] = {
        {"pressed", [] { IO_KeyDownEvent(kKeyA, 0, false); }, "held@100001 held@100003 press@100001 press@100003"},
        {"held", [] {}, "held@100001 held@100003"},
        {"released", [] { IO_KeyUpEvent(kKeyA, 0); }, "release@100001 release@100003"},
        {"up", [] {}, ""},
        // The global mouse events need no point test: every instance of the object hears them.
        {"button down", [] { IO_MouseDownEvent(1, 5, 5); }, "left@100002"},
        {"button up", [] { IO_MouseUpEvent(1, 5, 5); }, "leftup@100002"},
    };
    for (const auto& f : frames) {
        f.input();
        Frame();
        EXPECT_EQ(TakeTrace(), f.trace) << f.what;
    }
    InputHooks_Reset();
    IO_Clear();
    // The mouse's presses started gestures that live until the input shuts down.
    Gesture_Shutdown();
}
