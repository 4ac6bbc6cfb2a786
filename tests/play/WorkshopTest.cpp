// A workshop room, in the forms a compiler writes its code: a script file that declares two
// functions (their bodies behind the file's branch over them, each an entry of its own) draws a
// box where they say; a mover walks the room's blocks through a local that holds each instance
// and moves them by reading and writing their x and y through it; a painter throws in its draw
// event and draws in the catch block.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 160, kH = 100;
constexpr uint32_t kBack = 0x200000, kBlock = 0x0000C0, kGreen = 0x00FF00, kRed = 0x0000FF;
enum { kObjBlock, kObjWorker };

class Workshop : public PlayedGame {
protected:
    // The room with three blocks down its left side and the worker whose events the test gives.
    void Build(const std::vector<EventSpec>& workerEvents)
    {
        game.Header({.debuggerDisabled = true, .displayName = "Workshop", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(16);
        page.Fill(0, 0, 8, 8, 0xC00000);  // RGB: the block's red
        game.TexturePages({PageEntry(0, 0, 8, 8)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_block", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .frames = {0}}});
        game.Objects({
            ObjectSpec{.name = "obj_block", .sprite = 0},
            ObjectSpec{.name = "obj_worker", .events = workerEvents},
        });
        RoomSpec room{.name = "rm_workshop", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        for (int k = 0; k < 3; ++k) room.instances.push_back({.x = 10, .y = 10 + 30 * k, .object = kObjBlock, .id = 100001 + k});
        room.instances.push_back({.object = kObjWorker, .id = 100010});
        for (const RoomInstanceSpec& i : room.instances) layer.instances.push_back(i.id);
        room.layers = {layer};
        game.Rooms({room});
        Start("Workshop");
    }
    static uint32_t Pixel(uint32_t bgr) { return 0xFF000000u | bgr; }
};

}  // namespace

TEST_F(Workshop, FunctionsDeclaredInAScriptFileRunFromTheirOwnStarts)
{
    // scr_shapes: the file's own code branches over the bodies of box_at and moved; box_at draws
    // a 10-pixel box at its arguments, moved answers its argument moved 20 to the right.
    const std::string file = "b over\n"
                             "box_at:\n" +
                             Do(Call("draw_rectangle", {Arg(0), Arg(1), Arg(0) + Num(9), Arg(1) + Num(9), Num(0)})) +
                             "exit.i\n"
                             "moved:\n" +
                             (Arg(0) + Num(20)).code +
                             "ret.v\n"
                             "over: exit.i\n";
    ScriptCode("scr_shapes", file);
    const int32_t fileCode = static_cast<int32_t>(game.Codes().size()) - 1;
    FunctionInFile("box_at", fileCode, file, "box_at");
    FunctionInFile("moved", fileCode, file, "moved");
    const int32_t draw = Code("qvl_Object_obj_worker_Draw_0", Script({
        Do(Call("draw_set_colour", {Num(kGreen)})),
        Do(Call("box_at", {Call("moved", {Num(10)}), Num(30)})),
    }));
    Build({{8, 0, draw}});
    Frames(2);
    EXPECT_TRUE(NoErrors());
    ReadFrame();
    for (const auto& [x, y] : {std::pair{30, 30}, {39, 39}, {34, 35}}) EXPECT_EQ(At(x, y), Pixel(kGreen)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{29, 34}, {40, 34}, {34, 41}, {14, 34}}) EXPECT_EQ(At(x, y), Pixel(kBack)) << x << "," << y;
}

TEST_F(Workshop, ALocalHoldingAnInstanceMovesItThroughItsXAndY)
{
    // for (var i = 0; i < 3; i++) { var inst = instance_find(obj_block, i); inst.x += 30;
    // inst.y = inst.y + inst.x / 4; }: the instance pushed from the local, then -9 as the target,
    // copied with the instance for the read that the write then uses.
    SelfOperand("x");
    SelfOperand("y");
    const std::string i = LocalOperand("i"), inst = LocalOperand("inst");
    const std::string read = "push.l.v " + inst + "\npush.i.e -9\n";
    const int32_t create = Code("qvl_Object_obj_worker_Create_0",
                                "push.i.e 0\nconv.i.v\npop.v.v " + i + "\n"
                                "top: push.l.v " + i + "\npush.i.e 3\nconv.i.v\nset.v.v lt\nbf done\n"
                                "push.l.v " + i + "\npush.i.e 0\nconv.i.v\ncall.i instance_find argc=2\npop.v.v " + inst + "\n" +
                                read + "dup.i 4\npush.v $x$ stack\npush.i.e 30\nadd.i.v\npop.i.v $x$ stack\n" +
                                read + "push.v $y$ stack\n" + read + "push.v $x$ stack\npush.i.e 4\nconv.i.v\ndiv.v.v\nadd.v.v\n" +
                                read + "pop.v.v $y$ stack\n"
                                "push.l.v " + i + "\npush.i.e 1\nadd.i.v\npop.v.v " + i + "\n"
                                "b top\n"
                                "done: exit.i\n");
    Build({{0, 0, create}});
    Frames(2);
    EXPECT_TRUE(NoErrors());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(InstanceReal(100001 + k, "x"), 40) << k;
        EXPECT_EQ(InstanceReal(100001 + k, "y"), 20 + 30 * k) << k;
    }
    ReadFrame();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(At(43, 23 + 30 * k), Pixel(kBlock)) << k;
        EXPECT_EQ(At(13, 13 + 30 * k), Pixel(kBack)) << k;
    }
}

TEST_F(Workshop, ACatchBlockDrawsWhatTheTryCouldNot)
{
    // try { throw "boom"; } catch (e) { draw_set_colour(c_red); draw_rectangle(100, 10, 119, 29, false); }
    const std::string e = LocalOperand("e");
    const int32_t draw = Code("qvl_Object_obj_worker_Draw_0",
                              "push.i -1\nconv.i.v\npush.i {caught}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n" +
                                  Do(Call("@@throw@@", {Str("boom")})) +
                                  "call.i @@try_unhook@@ argc=0\npopz.v\nb done\n"
                                  "caught: pop.v.v " + e + "\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
                                  "call.i @@finish_catch@@ argc=0\npopz.v\n" +
                                  Do(Call("draw_set_colour", {Num(kRed)})) +
                                  Do(Call("draw_rectangle", {Num(100), Num(10), Num(119), Num(29), Num(0)})) + "done: exit.i\n");
    Build({{8, 0, draw}});
    Frames(2);
    EXPECT_TRUE(NoErrors());
    ReadFrame();
    EXPECT_EQ(At(100, 10), Pixel(kRed));
    EXPECT_EQ(At(110, 20), Pixel(kRed));
    EXPECT_EQ(At(120, 20), Pixel(kBack));
}
