// A profiled sampler, started with "-profiledump": a mover slides into a target with a precise
// mask of its own and hits it, one of them drawn plainly and the other at twice its width, an
// end step clears the input, and the report written at the end names every engine section those
// frames went through. Under a debugger, a step that keeps the game busy for most of a second
// lets the interpreter serve the debugger's status request inside the frame, and the report
// names the debugger's sections too.
#include "play/PlayedGame.h"

#include "debug/DebugClient.h"
#include "debug/Debugger.h"
#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 96, kH = 64, kSide = 16, kKeySpace = 32;
// The busy step: longer than the interpreter's half second between two polls of the debugger.
constexpr int kBusyMicroseconds = 700000;
enum { kObjMover, kObjTarget, kObjSampler };

class Sampler : public PlayedGame {
protected:
    void TearDown() override
    {
        client.Close();
        Debug_DestroyServer();
        PlayedGame::TearDown();
    }

    void Build()
    {
        game.Header({.displayName = "Sampler", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH,
                     .debuggerPort = FreeLoopbackPort(), .roomOrder = {0}});
        game.Options({});
        PagePicture page(32);
        page.Fill(0, 0, kSide, kSide, 0xFFFFFF);
        game.TexturePages({PageEntry(0, 0, kSide, kSide)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        // A whole square, tested pixel by pixel.
        const std::vector<uint8_t> solidMask(static_cast<size_t>(kSide) * (kSide / 8), 0xFF);
        game.Sprites({SpriteSpec{.name = "spr_block", .width = kSide, .height = kSide, .bboxRight = kSide - 1, .bboxBottom = kSide - 1,
                                 .collisionKind = 1, .frames = {0}, .masks = {solidMask}}});

        const int32_t moverCreate = Code("qvl_Object_obj_mover_Create_0", Script({SetSelf("hspeed", Num(1)), SetGlobal("hits", Num(0))}));
        // At the step's end, so that the other steps still see the keys.
        const int32_t moverStep = Code("qvl_Object_obj_mover_Step_2", Script({Do(Call("io_clear"))}));
        const int32_t hit = Code("qvl_Object_obj_mover_Collision_obj_target", Script({SetGlobal("hits", Global("hits") + Num(1))}));
        const int32_t targetCreate = Code("qvl_Object_obj_target_Create_0", Script({SetSelf("image_xscale", Num(2))}));
        const int32_t busy = Code("qvl_Object_obj_sampler_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeySpace)})),
               Block({SetGlobal("started", Call("get_timer")),
                      While(Call("get_timer") - Global("started") < Num(kBusyMicroseconds), SetGlobal("spins", Global("spins") + Num(1)))})),
        }));
        const int32_t samplerCreate = Code("qvl_Object_obj_sampler_Create_0", Script({SetGlobal("spins", Num(0))}));
        game.Objects({
            ObjectSpec{.name = "obj_mover", .sprite = 0, .events = {{0, 0, moverCreate}, {3, 2, moverStep}, {4, kObjTarget, hit}}},
            ObjectSpec{.name = "obj_target", .sprite = 0, .events = {{0, 0, targetCreate}}},
            ObjectSpec{.name = "obj_sampler", .visible = false, .events = {{0, 0, samplerCreate}, {3, 0, busy}}},
        });
        RoomSpec room{.name = "rm_sampler", .width = kW, .height = kH, .speed = 60};
        room.instances = {{.x = 8, .y = 24, .object = kObjMover, .id = 100001},
                          {.x = 20, .y = 24, .object = kObjTarget, .id = 100002},
                          {.object = kObjSampler, .id = 100003}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002, 100003}}};
        game.Rooms({room});
        report = folder.file("profile.txt");
        Start("Sampler", {"-profiledump", report, "0"});
    }
    // The report the program writes at its end.
    std::string Report()
    {
        Profiler_End();
        return TempDir::Read(report);
    }
    static ::testing::AssertionResult Names(const std::string& text, std::initializer_list<const char*> sections)
    {
        for (const char* s : sections)
            if (text.find(std::string("[") + s + "]") == std::string::npos) return ::testing::AssertionFailure() << "no [" << s << "] in\n" << text;
        return ::testing::AssertionSuccess();
    }

    std::string report;
    DebugClient client;
};

TEST_F(Sampler, TheReportOfPlayedFramesNamesEveryEngineSectionTheyWentThrough)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(6);
    ASSERT_GT(GlobalReal("hits"), 0) << "the mover met the target";
    const std::string text = Report();
    // The frame, its step and its phases, the collisions with their boxes and the precise test,
    // the mouse, the particles, the sprites' two draws, the batches, the sound and the messages.
    EXPECT_TRUE(Names(text, {"Mainloop_Process", "RoomSpeedSync", "SoundTick", "Start_Frame", "DoAStep", "End_Frame", "HandleStep",
                             "HandleAlarm", "HandleInstanceMovement", "HandleOther", "HandleMouse", "HandleCollision", "Collision_Instance",
                             "Compute_BoundingBox", "PreciseCollision", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "SpriteDraw",
                             "SpriteDrawSimple", "GraphicsFlush", "ProcessMessages"}));
    // The debugger's own sections need a debugger served inside a frame.
    EXPECT_EQ(text.find("[TickDebugger]"), std::string::npos) << text;
    EXPECT_TRUE(NoErrors());
}

TEST_F(Sampler, ADebuggerServedInsideABusyFrameShowsInTheReport)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Debug_ServerExists());
    ASSERT_TRUE(client.Connect(Debug_ServerPort(), [this] { Frames(1); }, 10000));
    // The status request waits in the connection while the busy step runs; the interpreter's
    // poll takes it in the middle of the frame.
    client.Send(DebugRequest(1).U32(0).U32(1));
    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    ASSERT_GT(GlobalReal("spins"), 0);
    EXPECT_FALSE(client.ReadAnswer(2000).empty()) << "the status was answered";
    EXPECT_TRUE(Names(Report(), {"TickDebugger", "RoundTrip", "ProfileCode"}));
    EXPECT_TRUE(NoErrors());
}

}  // namespace
