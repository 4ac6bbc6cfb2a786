// Sprites changed and text drawn while a game runs. A wall stands just right of a mover whose
// collision event with it counts the steps they meet; a script then gives the wall's sprite a
// new origin, box or mask, and from the next step the two meet by the new box. A writer draws a
// text too narrow for a single letter, which is reported with the call stack of the drawing
// code, and its text shows as a timing bar of the debug overlay.
#include "play/PlayedGame.h"

#include <cstring>
#include <functional>

#include "debug/Debugger.h"
#include "game/DebugOverlay.h"
#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 120;
constexpr int kMoverX = 30, kWallX = 40, kY = 40;
constexpr uint32_t kBack = 0x101010;
enum { kObjMover, kObjWall, kObjWriter };
enum { kSprMover, kSprWall };
constexpr int32_t kWallId = 100002;

class SpriteRuntime : public PlayedGame {
protected:
    // The mover covers 30 to 45; the wall's box only the last four columns of its sprite (52 to
    // 55), so the two do not meet until the wall's box grows or moves.
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "SpriteRuntime", .lastInstanceId = 100100, .windowWidth = kW,
                     .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(32);
        page.Fill(0, 0, 16, 16, 0xFFFFFF);
        page.Fill(16, 0, 16, 16, 0x808080);
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_mover", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_wall", .width = 16, .height = 16, .bboxLeft = 12, .bboxRight = 15, .bboxBottom = 15,
                                 .bboxMode = 2, .frames = {1}}});
        const int32_t meets = Code("qvl_Object_obj_mover_Collision_obj_wall", Script({SetGlobal("meets", Global("meets") + Num(1))}));
        const int32_t create = Code("qvl_Object_obj_mover_Create_0", Script({SetGlobal("meets", Num(0))}));
        const int32_t write = Code("qvl_Object_obj_writer_Draw_0", Script({
            Do(Call("draw_text_ext", {Num(4), Num(80), Str("WALL"), Num(-1), Num(1)})),
        }));
        game.Objects({ObjectSpec{.name = "obj_mover", .sprite = kSprMover, .events = {{0, 0, create}, {4, kObjWall, meets}}},
                      ObjectSpec{.name = "obj_wall", .sprite = kSprWall},
                      ObjectSpec{.name = "obj_writer", .events = {{8, 0, write}}}});
        RoomSpec room{.name = "rm_walls", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        room.instances = {{.x = kMoverX, .y = kY, .object = kObjMover, .id = 100001},
                          {.x = kWallX, .y = kY, .object = kObjWall, .id = kWallId},
                          {.object = kObjWriter, .id = 100003}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, kWallId, 100003}}};
        game.Rooms({room});
        Start("SpriteRuntime");
    }
    double StepsMet()
    {
        const double before = GlobalReal("meets");
        Frames(2);
        return GlobalReal("meets") - before;
    }
};

TEST_F(SpriteRuntime, AChangedSpriteMovesItsInstancesCollisionsAtOnce)
{
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"sprite_set_offset", [] { Builtin("sprite_set_offset", {Real(kSprWall), Real(12), Real(0)}); }},
        {"sprite_set_bbox_mode", [] { Builtin("sprite_set_bbox_mode", {Real(kSprWall), Real(1)}); }},
        {"sprite_set_bbox", [] { Builtin("sprite_set_bbox", {Real(kSprWall), Real(0), Real(0), Real(15), Real(15)}); }},
        // The masks of a sprite made at run time give it the box of the whole image.
        {"sprite_collision_mask",
         [this] {
             const double copy = RealOf(Builtin("sprite_duplicate", {Real(kSprWall)}));
             Builtin("variable_instance_set", {Real(kWallId), Text("sprite_index"), Real(copy)});
             Frames(2);
             EXPECT_EQ(RealOf(Builtin("variable_instance_get", {Real(kWallId), Text("bbox_left")})), kWallX + 12);
             Builtin("sprite_collision_mask", {Real(copy), Real(0), Real(1), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(StepsMet(), 0) << "apart at first";
        c.change();
        EXPECT_EQ(StepsMet(), 2) << "they meet by the wall's new box from the next step on";
        EXPECT_TRUE(NoErrors());
        Stop();
    }
}

TEST_F(SpriteRuntime, TextTooNarrowForALetterIsReportedWithTheCallStackAndTimedByTheOverlay)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    const std::string out = Output();
    const size_t report = out.find("string \"WALL\" with width 1 - unable to fit\ncallstack - ");
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_NE(out.find("qvl_Object_obj_writer_Draw_0", report), std::string::npos) << out;
    bool timed = false;
    for (int i = 0; i < DebugOverlay_BarCount(); ++i) timed = timed || std::strcmp(DebugOverlay_Bars()[i].label, "Text") == 0;
    EXPECT_TRUE(timed) << "the text's drawing opened the overlay's \"Text\" bar";
}

TEST_F(SpriteRuntime, TheProfilersReportHoldsTheFramesAndTheSpritesSections)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    const std::string report = folder.file("profile.txt");
    Profiler::Init(report.c_str(), 0);
    Frames(3);
    Profiler::Dump();
    Profiler::SetEnabled(false);
    const std::string text = TempDir::Read(report);
    for (const char* section : {"[Start_Frame]", "[End_Frame]", "[SpriteDrawSimple]"}) EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;
}

}  // namespace
