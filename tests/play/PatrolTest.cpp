// A patrol: a guard walks a path to its end, a director's timeline paints floor tiles from
// script at one moment, lifts a layer above another at the next, deactivates the beacons of the
// room's right part at the third and wakes them at the fourth. The beacons ping on their alarms
// through audio emitters of their own, with their sound in an audio group loaded by the game.
// Two views share the window, the second through a camera the director makes, and the title is
// drawn centred in the GUI at twice the font's size.
#include "play/PlayedGame.h"

#include <chrono>
#include <cmath>

#include "support/ImageFixtures.h"
#include "support/WaveFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 320, kH = 240, kRoomW = 480, kTile = 16, kPort = 160;
constexpr int kPathLength = 80 + 160, kGuardSpeed = 2;
constexpr int kBlockX = 60, kBlockY = 150, kBeaconY = 80, kTitleX = 160, kTitleY = 20;
// The beacons: one in each view and one in the part of the room no view shows.
constexpr int kBeaconX[] = {100, 240, 340, 420};
constexpr int kPaintedRow = 12, kPaintedFrom = 21, kPainted = 4;
// The right part of the room, where the beacons sleep between two moments.
constexpr int kRegionX = 320;
constexpr int kMomentTiles = 20, kMomentDepth = 40, kMomentSleep = 60, kMomentWake = 80;
constexpr uint32_t kGrass = 0x204020, kGuard = 0xFF00FF, kFront = 0xFF0000, kBack = 0x0000FF, kBeacon = 0xFFFF00, kFloor = 0x00C000;
enum { kObjDirector, kObjGuard, kObjBeacon, kObjFront, kObjBack };
enum { kSprGuard, kSprFront, kSprBack, kSprBeacon };

class Patrol : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Patrol", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({.audioGroups = true});
        game.AudioGroups({"audiogroup_default", "sfx"});
        game.Sounds({{.name = "snd_ping", .fileName = "ping.wav", .group = 1, .audioIndex = 0}});
        AudioGroupFileBuilder group;
        group.AudioData({wave::Pcm16(1, 44100, wave::Sine(44100, 880, 0.5, 4410))});
        group.Write(folder.file("audiogroup1.dat"));

        PagePicture page(128);
        page.Fill(0, 0, 8, 8, kGuard);
        page.Fill(16, 0, 32, 32, kFront);
        page.Fill(48, 0, 32, 32, kBack);
        page.Fill(80, 0, 16, 16, kBeacon);
        page.Fill(16, 48, 16, 16, kFloor);  // tile 1; tile 0 is no tile
        PaintBlockFont(page, 0, 64);
        game.TexturePages({PageEntry(0, 0, 8, 8), PageEntry(16, 0, 32, 32), PageEntry(48, 0, 32, 32), PageEntry(80, 0, 16, 16),
                           PageEntry(0, 48, 32, 16), PageEntry(0, 64, kBlockFontWidth, kBlockFontHeight)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_guard", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .xOrigin = 4, .yOrigin = 4, .frames = {0}},
                      SpriteSpec{.name = "spr_front", .width = 32, .height = 32, .bboxRight = 31, .bboxBottom = 31, .frames = {1}},
                      SpriteSpec{.name = "spr_back", .width = 32, .height = 32, .bboxRight = 31, .bboxBottom = 31, .frames = {2}},
                      SpriteSpec{.name = "spr_beacon", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {3}}});
        game.Backgrounds({BackgroundSpec{.name = "ts_floor", .pageEntry = 4, .tileWidth = kTile, .tileHeight = kTile, .tileColumns = 2,
                                         .framesPerTile = 1, .tileCount = 2, .tiles = {0, 1}}});
        game.Fonts({FontSpec{.name = "fnt_title", .pageEntry = 5, .glyphs = BlockGlyphs()}});
        game.Paths({PathSpec{.name = "pth_patrol", .points = {{40, 40, 100}, {120, 40, 100}, {120, 200, 100}}}});

        const int32_t directorCreate = Code("qvl_Object_obj_director_Create_0", Script({
            SetGlobal("all_ticks", Num(0)),
            SetGlobal("played", Num(0)),
            SetGlobal("arrived", Num(0)),
            SetGlobal("floor_map", Call("layer_tilemap_get_id", {Call("layer_get_id", {Str("Floor")})})),
            SetGlobal("cam", Call("camera_create_view", {Num(kRegionX), Num(0), Num(kPort), Num(kH)})),
            Do(Call("view_set_camera", {Num(1), Global("cam")})),
            SetGlobal("loading", Call("audio_group_load", {Num(1)})),
            Do(Call("audio_group_set_gain", {Num(1), Num(0.5), Num(0)})),
            SetSelf("timeline_index", Num(0)),
            SetSelf("timeline_position", Num(0)),
            SetSelf("timeline_running", Num(1)),
        }));
        Stmt paint;
        for (int i = 0; i < kPainted; ++i) paint += Do(Call("tilemap_set", {Global("floor_map"), Num(1), Num(kPaintedFrom + i), Num(kPaintedRow)}));
        const int32_t tiles = Code("qvl_Timeline_tl_patrol_20", Script({paint}));
        const int32_t depth = Code("qvl_Timeline_tl_patrol_40", Script({Do(Call("layer_depth", {Call("layer_get_id", {Str("Back")}), Num(-200)}))}));
        const int32_t sleep = Code("qvl_Timeline_tl_patrol_60", Script({
            Do(Call("instance_deactivate_region", {Num(kRegionX), Num(0), Num(kRoomW - kRegionX), Num(kH), Num(1), Num(1)}))}));
        const int32_t wake = Code("qvl_Timeline_tl_patrol_80", Script({
            Do(Call("instance_activate_region", {Num(kRegionX), Num(0), Num(kRoomW - kRegionX), Num(kH), Num(1)}))}));
        game.TimeLines({TimeLineSpec{.name = "tl_patrol", .moments = {{kMomentTiles, tiles}, {kMomentDepth, depth}, {kMomentSleep, sleep}, {kMomentWake, wake}}}});
        const int32_t title = Code("qvl_Object_obj_director_Draw_64", Script({
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_set_halign", {Num(1)})),
            Do(Call("draw_set_valign", {Num(1)})),
            Do(Call("draw_text_transformed", {Num(kTitleX), Num(kTitleY), Str("PATROL"), Num(2), Num(2), Num(0)})),
            Do(Call("draw_set_halign", {Num(0)})),
            Do(Call("draw_set_valign", {Num(0)})),
        }));
        const int32_t guardCreate = Code("qvl_Object_obj_guard_Create_0", Script({Do(Call("path_start", {Num(0), Num(kGuardSpeed), Num(0), Num(1)}))}));
        const int32_t guardEnd = Code("qvl_Object_obj_guard_Other_8", Script({
            SetGlobal("arrived", Global("arrived") + Num(1)),
            SetGlobal("arrived_x", Self("x")),
            SetGlobal("arrived_y", Self("y")),
        }));
        const int32_t beaconCreate = Code("qvl_Object_obj_beacon_Create_0", Script({
            SetSelf("ticks", Num(0)),
            SetSelf("pings", Num(0)),
            SetSelf("emitter", Call("audio_emitter_create")),
            Do(Call("audio_emitter_position", {Self("emitter"), Self("x"), Self("y"), Num(0)})),
            Do(Call("audio_emitter_gain", {Self("emitter"), Num(0.5)})),
            SetSelfAt("alarm", 0, Num(10)),
        }));
        const int32_t beaconStep = Code("qvl_Object_obj_beacon_Step_0", Script({
            SetSelf("ticks", Self("ticks") + Num(1)),
            SetGlobal("all_ticks", Global("all_ticks") + Num(1)),
        }));
        const int32_t beaconPing = Code("qvl_Object_obj_beacon_Alarm_0", Script({
            SetSelf("pings", Self("pings") + Num(1)),
            SetSelfAt("alarm", 0, Num(10)),
            If(Truth(Call("audio_group_is_loaded", {Num(1)})),
               Block({SetGlobal("voice", Call("audio_play_sound_on", {Self("emitter"), Num(0), Num(0), Num(1)})),
                      If(Global("voice") >= Num(0), SetGlobal("played", Global("played") + Num(1))),
                      SetGlobal("ping_heard", Call("audio_is_playing", {Num(0)}))})),
        }));
        game.Objects({
            ObjectSpec{.name = "obj_director", .events = {{0, 0, directorCreate}, {8, 64, title}}},
            ObjectSpec{.name = "obj_guard", .sprite = kSprGuard, .events = {{0, 0, guardCreate}, {7, 8, guardEnd}}},
            ObjectSpec{.name = "obj_beacon", .sprite = kSprBeacon, .events = {{0, 0, beaconCreate}, {2, 0, beaconPing}, {3, 0, beaconStep}}},
            ObjectSpec{.name = "obj_front", .sprite = kSprFront},
            ObjectSpec{.name = "obj_back", .sprite = kSprBack},
        });

        RoomSpec room{.name = "rm_patrol", .width = kRoomW, .height = kH, .speed = 60, .colour = kGrass, .flags = 1};
        room.views[0] = RoomViewSpec{.visible = true, .viewWidth = kPort, .viewHeight = kH, .portWidth = kPort, .portHeight = kH};
        // The room's own camera for the second port looks at the middle; the director's replaces it.
        room.views[1] = RoomViewSpec{.visible = true, .viewX = kPort, .viewWidth = kPort, .viewHeight = kH, .portX = kPort, .portWidth = kPort, .portHeight = kH};
        room.instances = {{.object = kObjDirector, .id = 100001}, {.x = 40, .y = 40, .object = kObjGuard, .id = 100002}};
        RoomLayerSpec instances{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}};
        int32_t id = 100003;
        for (const int x : kBeaconX) {
            room.instances.push_back({.x = x, .y = kBeaconY, .object = kObjBeacon, .id = id});
            instances.instances.push_back(id++);
        }
        room.instances.push_back({.x = kBlockX, .y = kBlockY, .object = kObjFront, .id = 100010});
        room.instances.push_back({.x = kBlockX, .y = kBlockY, .object = kObjBack, .id = 100011});
        RoomLayerSpec front{.name = "Front", .id = 2, .kind = 2, .depth = -100, .instances = {100010}};
        RoomLayerSpec back{.name = "Back", .id = 3, .kind = 2, .depth = 100, .instances = {100011}};
        RoomLayerSpec floor{.name = "Floor", .id = 4, .kind = 4, .depth = 200, .tileset = 0, .width = kRoomW / kTile, .height = kH / kTile};
        floor.cells.assign(static_cast<size_t>(floor.width) * floor.height, 0);
        room.layers = {instances, front, back, floor};
        game.Rooms({room});
        Start("Patrol");
    }

    // Where a room pixel shows in the window: the first port shows the room's left, the second
    // the director's camera on the right part; nothing shows the middle.
    static int WindowX(int roomX) { return roomX < kPort ? roomX : roomX - kRegionX + kPort; }
    uint32_t RoomPixel(int roomX, int roomY) { return At(WindowX(roomX), roomY); }
    double Count(int object) { return RealOf(Builtin("instance_number", {Real(object)})); }
    // Frames run until the game's audio group is loaded (its loader works beside the frames).
    bool GroupLoaded()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (RealOf(Builtin("audio_group_is_loaded", {Real(1)})) == 0 && std::chrono::steady_clock::now() < deadline) Frames(1);
        return RealOf(Builtin("audio_group_is_loaded", {Real(1)})) != 0;
    }
};

TEST_F(Patrol, TheGuardWalksItsPathToTheEndWhileEachPortShowsItsCamera)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    // Along the path at its speed: on the first leg, round the corner, then at its end.
    double previous = -1;
    for (const int frames : {10, 30, 40, 100}) {
        Frames(frames - static_cast<int>(std::lround(previous < 0 ? 0 : previous * kPathLength / kGuardSpeed)));
        const double position = InstanceReal(100002, "path_position");
        SCOPED_TRACE("at path position " + std::to_string(position));
        EXPECT_GT(position, previous);
        const double along = position * kPathLength;
        const double x = along <= 80 ? 40 + along : 120, y = along <= 80 ? 40 : 40 + along - 80;
        EXPECT_NEAR(InstanceReal(100002, "x"), x, 1e-3);
        EXPECT_NEAR(InstanceReal(100002, "y"), y, 1e-3);
        ReadFrame();
        EXPECT_TRUE(PixelNear(RoomPixel(static_cast<int>(x), static_cast<int>(y)), Opaque(kGuard)));
        EXPECT_EQ(GlobalReal("arrived"), 0);
        previous = position;
    }
    Frames(80);
    EXPECT_EQ(GlobalReal("arrived"), 1) << "the end of the path was reached once";
    EXPECT_EQ(GlobalReal("arrived_x"), 120);
    EXPECT_EQ(GlobalReal("arrived_y"), 200);
    Frames(10);
    EXPECT_EQ(InstanceReal(100002, "x"), 120);
    EXPECT_EQ(InstanceReal(100002, "y"), 200);
    EXPECT_EQ(GlobalReal("arrived"), 1);

    // The first port shows the left beacon, the second the two on the right through the
    // director's camera, and the one in the middle shows nowhere.
    ReadFrame();
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[0] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[2] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[3] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(PixelNear(At(kBeaconX[1] + 8, kBeaconY + 8), Gml(kGrass))) << "the room's own second camera is not in use";
    EXPECT_EQ(RealOf(Builtin("view_get_camera", {Real(1)})), GlobalReal("cam"));
    // The title: twice the font's size, centred on its point both ways, over both ports.
    const int titleW = 2 * BlockTextWidth("PATROL");
    EXPECT_TRUE(TextRow("PATROL", kTitleX - titleW / 2, kTitleY, Gml(kGrass), 2));
    EXPECT_TRUE(PixelNear(At(kTitleX - titleW / 2, kTitleY - kBlockGlyphHeight - 1), Gml(kGrass)));
    EXPECT_TRUE(PixelNear(At(kTitleX - titleW / 2, kTitleY - kBlockGlyphHeight), 0xFFFFFFFFu));
    EXPECT_TRUE(PixelNear(At(kTitleX - titleW / 2, kTitleY + kBlockGlyphHeight - 1), 0xFFFFFFFFu));
    EXPECT_TRUE(PixelNear(At(kTitleX - titleW / 2, kTitleY + kBlockGlyphHeight), Gml(kGrass)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Patrol, TheTimelinePaintsTilesLiftsALayerAndPutsTheRightPartToSleepAndWakesIt)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    const double floor = GlobalReal("floor_map");
    const auto tileAt = [&](int cx, int cy) { return RealOf(Builtin("tilemap_get", {Real(floor), Real(cx), Real(cy)})); };
    // Between two moments each time: what the moment before changed, and what it did not yet.
    Frames(kMomentTiles - 5);
    ReadFrame();
    EXPECT_EQ(tileAt(kPaintedFrom, kPaintedRow), 0);
    EXPECT_TRUE(PixelNear(RoomPixel(kPaintedFrom * kTile + 8, kPaintedRow * kTile + 8), Gml(kGrass)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBlockX + 16, kBlockY + 16), Opaque(kFront)));

    Frames(kMomentDepth - kMomentTiles);
    ReadFrame();
    for (int i = 0; i < kPainted; ++i) {
        EXPECT_EQ(tileAt(kPaintedFrom + i, kPaintedRow), 1) << i;
        EXPECT_TRUE(PixelNear(RoomPixel((kPaintedFrom + i) * kTile + 8, kPaintedRow * kTile + 8), Opaque(kFloor))) << i;
    }
    EXPECT_EQ(tileAt(kPaintedFrom + kPainted, kPaintedRow), 0);
    EXPECT_TRUE(PixelNear(RoomPixel((kPaintedFrom + kPainted) * kTile + 8, kPaintedRow * kTile + 8), Gml(kGrass)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBlockX + 16, kBlockY + 16), Opaque(kFront)));

    Frames(kMomentSleep - kMomentDepth);
    ReadFrame();
    EXPECT_EQ(RealOf(Builtin("layer_get_depth", {Builtin("layer_get_id", {Text("Back")})})), -200);
    EXPECT_TRUE(PixelNear(RoomPixel(kBlockX + 16, kBlockY + 16), Opaque(kBack))) << "the lifted layer is drawn over the other";
    EXPECT_EQ(Count(kObjBeacon), 4);

    // Asleep: the right part's beacons neither step nor ping nor show nor count.
    Frames(kMomentWake - kMomentSleep - 10);
    const double ticks = GlobalReal("all_ticks");
    const double rightPings = InstanceReal(100005, "pings");
    Frames(5);
    EXPECT_EQ(GlobalReal("all_ticks") - ticks, 2 * 5) << "two beacons step";
    EXPECT_EQ(Count(kObjBeacon), 2);
    ReadFrame();
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[0] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[2] + 8, kBeaconY + 8), Gml(kGrass)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[3] + 8, kBeaconY + 8), Gml(kGrass)));

    // Awake again, each where it was, stepping and pinging on.
    Frames(15);
    EXPECT_EQ(Count(kObjBeacon), 4);
    const double awake = GlobalReal("all_ticks");
    Frames(20);
    EXPECT_EQ(GlobalReal("all_ticks") - awake, 4 * 20);
    EXPECT_GT(InstanceReal(100005, "pings"), rightPings);
    EXPECT_EQ(InstanceReal(100006, "x"), kBeaconX[3]);
    ReadFrame();
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[2] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(PixelNear(RoomPixel(kBeaconX[3] + 8, kBeaconY + 8), Opaque(kBeacon)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Patrol, BeaconsPingThroughTheirOwnEmittersOnceTheSoundGroupIsLoaded)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GroupLoaded()) << Output();
    const double played = GlobalReal("played");
    Frames(30);
    // Every beacon pings every tenth step: four beacons, three rounds.
    EXPECT_GE(GlobalReal("played") - played, 4 * 2);
    EXPECT_EQ(GlobalReal("ping_heard"), 1) << "the ping was playing right after it started";
    for (int k = 0; k < 4; ++k) {
        const double emitter = InstanceReal(100003 + k, "emitter");
        SCOPED_TRACE("beacon " + std::to_string(k));
        EXPECT_EQ(RealOf(Builtin("audio_emitter_get_x", {Real(emitter)})), kBeaconX[k]);
        EXPECT_EQ(RealOf(Builtin("audio_emitter_get_y", {Real(emitter)})), kBeaconY);
        EXPECT_EQ(RealOf(Builtin("audio_emitter_get_gain", {Real(emitter)})), 0.5);
    }
    EXPECT_EQ(TextOf(Builtin("audio_group_name", {Real(1)})), "sfx");
    EXPECT_TRUE(NoErrors());
}

}  // namespace

namespace {

// As a hand-over to the next game runs them: each game ends and shuts down, the next comes up in
// the same process. Once the first has warmed the pools, the games after it leave nothing behind.
TEST_F(Patrol, GamesStartedOneAfterAnotherLeaveNoMemoryBehind)
{
    const auto inUse = [] { return MemoryManager::TotalBytes() - static_cast<int64_t>(MemoryManager_PooledBytes()); };
    int64_t warm = 0;
    for (int game = 1; game <= 4; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        Build();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(GroupLoaded());
        Frames(kMomentWake + 10);
        EXPECT_EQ(Count(kObjBeacon), 4);
        EXPECT_TRUE(NoErrors());
        Stop();
        if (game == 1) warm = inUse();
    }
    // A few bytes of slack for caches that settle; a table loaded again with every game is more.
    EXPECT_LT(inUse() - warm, 4096) << "bytes in use grew from " << warm << " to " << inUse();
}

}  // namespace
