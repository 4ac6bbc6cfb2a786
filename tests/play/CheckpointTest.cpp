// A checkpoint game: a runner crosses a field picking up coins for points while a persistent
// keeper ticks on its alarm and logs every pick in a ds_list. The S key saves the game
// (game_save), the G key goes to the camp room, the L key loads the save back. The list is not
// part of a save, so the keeper keeps its text in a global before saving and reads it back on the
// first step after a load, as a game does. Everything else comes back from the save: the room,
// the runner's place, the coins picked, the score, the keeper's alarm and the globals.
#include "play/PlayedGame.h"

#include <cstring>
#include <fstream>

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 240, kH = 80, kRunnerX = 20, kRunY = 40, kTick = 30;
constexpr int kCoins[] = {80, 140, 200};
constexpr uint32_t kField = 0x004000, kCamp = 0x000040, kRunner = 0x00FF00, kCoin = 0xFFD000;
enum { kObjRunner, kObjCoin, kObjKeeper };
constexpr int kKeyS = 83, kKeyL = 76, kKeyG = 71;
constexpr int32_t kRunnerId = 100001, kKeeperId = 100002;

class Checkpoint : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Checkpoint", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH,
                     .roomOrder = {0, 1}});
        game.Options({});
        PagePicture page(32);
        page.Fill(0, 0, 16, 16, kRunner);
        page.Fill(16, 0, 8, 8, kCoin);
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 8, 8)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_runner", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_coin", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .frames = {1}}});

        // The runner moves at the end of the step, after the keeper saved in the step.
        const int32_t runnerMove = Code("qvl_Object_obj_runner_Step_2", Script({SetSelf("x", Self("x") + Num(2))}));
        const int32_t runnerPicks = Code("qvl_Object_obj_runner_Collision_obj_coin", Script({
            SetSelf("score", Self("score") + Num(10)),
            Do(Call("ds_list_add", {Global("log"), Other("x")})),
            With(Num(-2), Do(Call("instance_destroy"))),
        }));
        const auto pressed = [](int key) { return Truth(Call("keyboard_check_pressed", {Num(key)})); };
        const int32_t keeperCreate = Code("qvl_Object_obj_keeper_Create_0", Script({
            SetGlobal("log", Call("ds_list_create")),
            SetGlobal("keeper_ticks", Num(0)),
            SetGlobal("saves", Num(0)),
            SetGlobal("restores", Num(0)),
            SetGlobal("restoring", Num(0)),
            SetGlobal("log_text", Str("")),
            SetGlobal("load_name", Str("slot.sav")),
            SetSelfAt("alarm", 0, Num(kTick)),
        }));
        const int32_t keeperTick = Code("qvl_Object_obj_keeper_Alarm_0", Script({
            SetGlobal("keeper_ticks", Global("keeper_ticks") + Num(1)),
            SetSelfAt("alarm", 0, Num(kTick)),
        }));
        const int32_t keeperStep = Code("qvl_Object_obj_keeper_Step_0", Script({
            // The first step after a load: the list back from the text kept with the save.
            If(Global("restoring") == Num(1),
               Block({Do(Call("ds_list_read", {Global("log"), Global("log_text")})), SetGlobal("restoring", Num(0)),
                      SetGlobal("restores", Global("restores") + Num(1))})),
            SetGlobal("alarm_now", SelfAt("alarm", 0)),
            SetGlobal("logged", Call("ds_list_size", {Global("log")})),
            If(pressed(kKeyS),
               Block({SetGlobal("saves", Global("saves") + Num(1)), SetGlobal("saved_alarm", SelfAt("alarm", 0)),
                      SetGlobal("log_text", Call("ds_list_write", {Global("log")})), SetGlobal("restoring", Num(1)),
                      Do(Call("game_save", {Str("slot.sav")})), SetGlobal("restoring", Num(0))})),
            If(pressed(kKeyG), Do(Call("room_goto", {Num(1)}))),
            If(pressed(kKeyL), Do(Call("game_load", {Global("load_name")}))),
        }));
        game.Objects({
            ObjectSpec{.name = "obj_runner", .sprite = 0, .events = {{3, 2, runnerMove}, {4, kObjCoin, runnerPicks}}},
            ObjectSpec{.name = "obj_coin", .sprite = 1},
            ObjectSpec{.name = "obj_keeper", .visible = false, .persistent = true,
                       .events = {{0, 0, keeperCreate}, {2, 0, keeperTick}, {3, 0, keeperStep}}},
        });
        RoomSpec field{.name = "rm_field", .width = kW, .height = kH, .speed = 60, .colour = kField};
        // The keeper first, so that its list exists when the runner picks.
        field.instances = {{.object = kObjKeeper, .id = kKeeperId}, {.x = kRunnerX, .y = kRunY, .object = kObjRunner, .id = kRunnerId}};
        int32_t id = 100010;
        for (const int x : kCoins) field.instances.push_back({.x = x, .y = kRunY + 4, .object = kObjCoin, .id = id++});
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        for (const RoomInstanceSpec& i : field.instances) layer.instances.push_back(i.id);
        field.layers = {layer};
        RoomSpec camp{.name = "rm_camp", .width = kW, .height = kH, .speed = 60, .colour = kCamp};
        camp.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0}};
        game.Rooms({field, camp});
        Start("Checkpoint");
    }
    void Press(SDL_Scancode key)
    {
        Key(key, true);
        Frames(1);
        Key(key, false);
    }
    static double Count(int object) { return RealOf(Builtin("instance_number", {Real(object)})); }
    static double Room() { return RealOf(Builtin("variable_global_get", {Text("room")})); }
    static double RunnerX() { return InstanceReal(kRunnerId, "x"); }
    static std::string ListText() { return TextOf(Builtin("ds_list_write", {Real(GlobalReal("log"))})); }
};

TEST_F(Checkpoint, TheSaveBringsBackTheRoomTheRunnerTheCoinsTheScoreTheAlarmAndTheLog)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(40);
    ASSERT_EQ(Count(kObjCoin), 2) << "the first coin was picked";
    Press(SDL_SCANCODE_S);
    ASSERT_EQ(GlobalReal("saves"), 1);
    const double savedX = RunnerX() - 2, savedScore = GlobalReal("score"), savedAlarm = GlobalReal("saved_alarm");
    const double savedTicks = GlobalReal("keeper_ticks");
    const std::string savedLog = ListText();
    EXPECT_EQ(savedScore, 10);

    // The save file: the stream's version, the room and the score lead it.
    const std::string file = TempDir::Read(saveArea + "slot.sav");
    ASSERT_GE(file.size(), 24u);
    int32_t head[6];
    std::memcpy(head, file.data(), sizeof head);
    EXPECT_EQ(head[0], 852);
    EXPECT_EQ(head[2], 0) << "the field";
    EXPECT_EQ(head[5], savedScore);

    // Play on: another coin, more ticks, then off to the camp.
    Frames(35);
    EXPECT_EQ(Count(kObjCoin), 1);
    EXPECT_EQ(GlobalReal("score"), 20);
    EXPECT_GT(GlobalReal("keeper_ticks"), savedTicks);
    Press(SDL_SCANCODE_G);
    Frames(1);
    ASSERT_EQ(Room(), 1);
    EXPECT_EQ(Count(kObjRunner), 0);
    EXPECT_EQ(Count(kObjKeeper), 1) << "the keeper is persistent";
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(4, 4), Gml(kCamp)));

    // The load is applied at the start of the next step: the field as it was saved.
    Press(SDL_SCANCODE_L);
    EXPECT_EQ(Room(), 1) << "the step that asked for the load ends in the old state";
    Frames(1);
    ASSERT_EQ(Room(), 0);
    EXPECT_EQ(Count(kObjKeeper), 1);
    EXPECT_EQ(Count(kObjRunner), 1);
    EXPECT_EQ(Count(kObjCoin), 2) << "the coin picked after the save is back";
    EXPECT_EQ(RunnerX(), savedX + 2) << "one step on from where it was saved";
    EXPECT_EQ(GlobalReal("score"), savedScore);
    EXPECT_EQ(GlobalReal("keeper_ticks"), savedTicks);
    EXPECT_EQ(GlobalReal("alarm_now"), savedAlarm - 1) << "the alarm goes on from where it was";
    EXPECT_EQ(GlobalReal("restores"), 1);
    EXPECT_EQ(GlobalReal("saves"), 1);
    EXPECT_EQ(ListText(), savedLog) << "the log as it was at the save";
    EXPECT_EQ(GlobalReal("logged"), 1);
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(4, 4), Gml(kField)));
    EXPECT_TRUE(PixelNear(At(static_cast<int>(RunnerX()) + 8, kRunY + 8), Opaque(kRunner)));
    EXPECT_TRUE(PixelNear(At(kCoins[1] + 4, kRunY + 8), Opaque(kCoin)));
    EXPECT_TRUE(PixelNear(At(kCoins[0] + 4, kRunY + 14), Gml(kField))) << "the first coin stays picked";

    // And the game plays on from there: the coin is picked again, the alarm ticks.
    Frames(35);
    EXPECT_EQ(GlobalReal("score"), savedScore + 10);
    EXPECT_GT(GlobalReal("keeper_ticks"), savedTicks);
    EXPECT_EQ(GlobalReal("logged"), 2);
    EXPECT_TRUE(NoErrors());
}

// A save that is not there or not of this format is refused and play goes on; one cut short is
// refused whole with the runtime error, none of it applied.
TEST_F(Checkpoint, AMissingOrDamagedSaveIsRefusedWithoutApplyingAnyOfIt)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(10);
    Press(SDL_SCANCODE_S);
    const std::string file = TempDir::Read(saveArea + "slot.sav");
    ASSERT_GT(file.size(), 64u);
    Stop();
    std::string wrongVersion = file;
    wrongVersion[0] = 0;
    const struct {
        const char* name;
        std::string bytes;
        const char* error;  // the text the refusal writes, the game ending on it when it is an error
        bool ends;
    } cases[] = {{"missing.sav", "", "WARNING: Game load failed,  not found", false},
                 {"version.sav", wrongVersion, "", false},
                 {"half.sav", file.substr(0, file.size() / 2), "Save game format has changed", true},
                 {"head.sav", file.substr(0, 6), "Save game format has changed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        ASSERT_FALSE(HasFatalFailure());
        if (!c.bytes.empty()) std::ofstream(saveArea + c.name, std::ios::binary) << c.bytes;
        Frames(5);
        const double x = RunnerX();
        Builtin("variable_global_set", {Text("load_name"), Text(c.name)});
        Key(SDL_SCANCODE_L, true);
        const DebugConsoleCapture debug;
        const int code = FramesToExit(2);
        EXPECT_EQ(code >= 0, c.ends) << Output();
        EXPECT_NE((Output() + debug.Text()).find(c.error), std::string::npos) << Output() << debug.Text();
        // Nothing of the stream came in: the runner went on from where it was.
        EXPECT_EQ(RunnerX(), x + (c.ends ? 2 : 4));
        EXPECT_EQ(Count(kObjCoin), 3);
        EXPECT_EQ(GlobalReal("restores"), 0);
        Stop();
    }
}

}  // namespace
