// A test debugger looking into the real quorvane: the struct and the array it was sent are
// read back by their addresses (and no other address is taken), a buffer's bytes, a sprite's
// texture page and a surface's pixels, the render state and the surface list; a watch with no
// script running runs as the game's dummy instance; a restart ordered by the debugger starts
// the game again exactly once; in a physics room, an instance's body is sent with the motion
// the game gave it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../demo/Script.h"
#include "debug/DebugClient.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ImageFixtures.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

using namespace demo;

constexpr int kPage = 4;     // the sprite's texture page: 4 x 4 pixels of a pattern
constexpr int kSurfaceW = 4, kSurfaceH = 2;
// Break-state flags: the render state, the textures and surfaces, the globals.
constexpr uint32_t kRenderState = 1 << 1, kTextures = 1 << 2, kGlobals = 1 << 3;
// The physics game's body: where it starts, and the motion the game gives it (pixels and
// degrees per second).
constexpr int kBodyX = 20, kBodyY = 12;
constexpr int32_t kBodyId = 100002;
constexpr double kBodyVelocityX = 6, kBodyVelocityY = -4, kBodySpin = 30;

// A value of an answer: its kind and what follows it.
struct SentValue {
    uint32_t kind = 0xFFFFFFFFu;
    double real = 0;
    std::string text;
    uint64_t address = 0;
};

SentValue ReadValue(AnswerReader& r)
{
    SentValue v;
    v.kind = r.U32();
    switch (v.kind & 0x0FFFFFFFu) {
    case 0:
    case 13: v.real = r.F64(); break;
    case 1: v.text = r.String(); break;
    case 2:
    case 3: v.address = r.U64(); break;
    case 6:
        v.address = r.U64();
        r.I32();
        break;
    case 7: v.real = r.I32(); break;
    case 10: v.real = static_cast<double>(r.U64()); break;
    default: break;
    }
    return v;
}

class InspectedGameTest : public ::testing::Test {
protected:
    InspectedGameTest() : run(QV_PROGRAM_PATH, home.path()) { run.SetWorkingDirectory(work.path()); }

    int32_t Code(const std::string& name, const std::string& text)
    {
        for (size_t at = text.find("call.i "); at != std::string::npos; at = text.find("call.i ", at + 1)) {
            const size_t from = at + 7;
            const std::string function = text.substr(from, text.find_first_of(" \n", from) - from);
            if (names.FindFunction(function) < 0) {
                names.Function(function);
                functions.push_back(function);
            }
        }
        return game.Code({.name = name, .bytecode = Asm(text, names)});
    }

    // With physics, the room runs a world without gravity and holds a body beside the probe,
    // which the game sets moving and spinning; its end step (after the world's step) keeps the
    // body's values as the frame left them.
    void WriteGame(bool physics = false)
    {
        port = FreeLoopbackPort();
        game.Header({.displayName = "Inspected", .lastInstanceId = 100010, .windowWidth = 32, .windowHeight = 32, .debuggerPort = port,
                     .roomOrder = {0}});
        game.Options({});
        game.TexturePages({TexturePageSpec{.width = kPage, .height = kPage, .cropWidth = kPage, .cropHeight = kPage,
                                           .originalWidth = kPage, .originalHeight = kPage}});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(kPage, kPage, fixtures::PatternRGBA(kPage, kPage))}});
        game.Sprites({SpriteSpec{.name = "spr_probe", .width = kPage, .height = kPage, .bboxRight = kPage - 1, .bboxBottom = kPage - 1, .frames = {0}}});
        // Every start of the game is counted in the log.
        const int32_t create = Code("qvl_Object_obj_probe_Create_0", Script({
            Do(Call("show_debug_message", {Str("probe started")})),
            SetGlobal("s", Call("json_parse", {Str("{\"a\":5,\"t\":\"x\"}")})),
            SetGlobal("arr", Call("array_create", {Num(2), Num(7)})),
            Do(Call("array_push", {Global("arr"), Str("z")})),
            SetGlobal("buf", Call("buffer_create", {Num(8), Num(0), Num(1)})),
            Do(Call("buffer_fill", {Global("buf"), Num(0), Num(1), Num(0xAB), Num(8)})),
            Do(Call("buffer_poke", {Global("buf"), Num(2), Num(1), Num(7)})),
            SetGlobal("surf", Call("surface_create", {Num(kSurfaceW), Num(kSurfaceH)})),
            // More pixels than the debugger is sent at once.
            SetGlobal("big", Call("surface_create", {Num(2048), Num(2049)})),
            Do(Call("gpu_set_alphatestref", {Num(77)})),
            SetGlobal("frames", Num(0)),
        }));
        const int32_t step = Code("qvl_Object_obj_probe_Step_0", Script({
            Do(Call("surface_set_target", {Global("surf")})),
            Do(Call("draw_clear", {Num(0x0000FF)})),
            Do(Call("surface_reset_target")),
            SetGlobal("frames", Global("frames") + Num(1)),
        }));
        std::vector<std::optional<ObjectSpec>> objects{ObjectSpec{.name = "obj_probe", .sprite = 0, .events = {{0, 0, create}, {3, 0, step}}}};
        RoomSpec room{.name = "rm_probe", .width = 32, .height = 32};
        room.instances = {{.x = 8, .y = 8, .object = 0, .id = 100001}};
        if (physics) {
            const int32_t launch = Code("qvl_Object_obj_body_Create_0", Script({
                SetSelf("phy_linear_velocity_x", Num(kBodyVelocityX)),
                SetSelf("phy_linear_velocity_y", Num(kBodyVelocityY)),
                SetSelf("phy_angular_velocity", Num(kBodySpin)),
            }));
            const int32_t keep = Code("qvl_Object_obj_body_Step_2", Script({
                SetGlobal("body_x", Self("phy_position_x")),
                SetGlobal("body_y", Self("phy_position_y")),
                SetGlobal("body_angle", Self("phy_rotation")),
            }));
            objects.push_back(ObjectSpec{.name = "obj_body", .sprite = 0, .physics = true, .shape = 1, .density = 1, .linearDamping = 0,
                                         .angularDamping = 0, .points = BoxPoints(kPage, kPage), .events = {{0, 0, launch}, {3, 2, keep}}});
            room.physics = true;
            room.gravityY = 0;
            room.instances.push_back({.x = kBodyX, .y = kBodyY, .object = 1, .id = kBodyId});
        }
        game.Objects(objects);
        game.Rooms({room});

        std::vector<FunctionSpec> called;
        for (const std::string& f : functions) called.push_back({f, game.CallsTo(names.FindFunction(f))});
        game.Functions(called);
        std::vector<VariableSpec> variables;
        int32_t index = 0;
        for (const std::string& n : UsedVariables().global) {
            globalIndex[n] = index;
            variables.push_back({n, -5, index++, game.ReferencesTo(names.FindVariable(n))});
        }
        for (const std::string& n : UsedVariables().builtin) variables.push_back({n, -1, -6, game.ReferencesTo(names.FindVariable(n))});
        game.Variables(variables, {.globals = static_cast<uint32_t>(index)});
        game.SeedStrings(names.Strings());
        game.Write(work.file("game.win"));
        TempDir::Write(work.file("options.ini"), IniText({{"DEFAULT", {{"Debug", "1"}}}}));
    }

    ProgramResult Play(const std::function<void()>& body)
    {
        return run.Run({"-game", work.file("game.win"), "-output", work.file("output.log")}, [&](pid_t pid) {
            WaitUntil([&] { return Output().find("[DbgServer]") != std::string::npos || ProcessIsGone(pid); }, 30000);
            const size_t at = Output().find("[DbgServer]");
            if (at != std::string::npos && client.Connect(std::atoi(Output().c_str() + at + 11), 10000)) {
                // No breakpoints: the game goes on once resumed.
                client.Send(DebugRequest(9).U32(0));
                client.Send(DebugRequest(4));
                body();
            } else {
                ADD_FAILURE() << "no debugger connection";
            }
            client.Close();
            kill(pid, SIGTERM);
        });
    }
    std::string Output() const { return TempDir::Read(work.file("output.log")); }
    size_t Starts() const
    {
        const std::string out = Output();
        size_t n = 0;
        for (size_t at = out.find("probe started"); at != std::string::npos; at = out.find("probe started", at + 1)) ++n;
        return n;
    }
    std::vector<uint8_t> Ask(const DebugRequest& request)
    {
        client.Send(request);
        return client.ReadAnswer(10000);
    }
    // The globals from the break state (running or paused with no script), by name.
    std::map<std::string, SentValue> Globals()
    {
        AnswerReader r(Ask(DebugRequest(11).U32(kGlobals)));
        r.Skip(12);
        if (r.U32() != 0) {
            r.U32();
            r.U64();
            if (r.U64() != ~0ull) return {};
        }
        std::map<int32_t, SentValue> byIndex;
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count && r.Ok(); ++i) {
            const int32_t id = r.I32();
            byIndex[id] = ReadValue(r);
        }
        std::map<std::string, SentValue> out;
        for (const auto& [name, index] : globalIndex)
            if (byIndex.count(index) != 0) out[name] = byIndex[index];
        return out;
    }
    // Waits until the step has run a few times (the surface is drawn).
    std::map<std::string, SentValue> Ready()
    {
        std::map<std::string, SentValue> globals;
        WaitUntil([&] { return (globals = Globals()).count("frames") != 0 && globals["frames"].real >= 3; }, 20000);
        return globals;
    }

    TempDir home, work;
    ProgramRun run;
    DebugClient client;
    AsmNames names;
    GameDataBuilder game;
    std::vector<std::string> functions;
    std::map<std::string, int32_t> globalIndex;
    int port = 0;
};

TEST_F(InspectedGameTest, StructsAndArraysAreReadOnlyByTheAddressesTheDebuggerWasSent)
{
    WriteGame();
    const ProgramResult result = Play([&] {
        std::map<std::string, SentValue> globals = Ready();
        ASSERT_EQ(globals.count("s"), 1u);
        ASSERT_EQ(globals.count("arr"), 1u);
        ASSERT_EQ(globals["s"].kind & 0x0FFFFFFFu, 6u);
        ASSERT_EQ(globals["arr"].kind & 0x0FFFFFFFu, 2u);
        const uint64_t s = globals["s"].address, arr = globals["arr"].address;
        ASSERT_NE(s, 0u);
        ASSERT_NE(arr, 0u);
        client.Send(DebugRequest(3));

        // The struct by its address; an address inside it, the array's and one never sent name
        // no struct.
        const uint64_t structs[] = {s, s + 8, arr, 0x1000};
        DebugRequest structRequest(8);
        structRequest.U32(4);
        for (uint64_t a : structs) structRequest.U64(a);
        AnswerReader r(Ask(structRequest));
        r.Skip(12);
        ASSERT_EQ(r.U32(), 4u);
        EXPECT_EQ(r.U64(), s);
        ASSERT_EQ(r.U32(), 1u);
        std::map<std::string, SentValue> members;
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count && r.Ok(); ++i) {
            const std::string name = r.String();
            members[name] = ReadValue(r);
        }
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members["a"].real, 5.0);
        EXPECT_EQ(members["t"].text, "x");
        for (uint64_t a : {s + 8, arr, uint64_t{0x1000}}) {
            EXPECT_EQ(r.U64(), a);
            EXPECT_EQ(r.U32(), 0u) << std::hex << a;
        }
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(r.Remaining(), 0u);

        // The array by its address; the struct's address and a forged one name no array.
        DebugRequest arrayRequest(12);
        arrayRequest.U32(3).U64(arr).U32(0).U64(s).U32(0).U64(arr + 16).U32(0);
        AnswerReader a(Ask(arrayRequest));
        a.Skip(12);
        ASSERT_EQ(a.U32(), 3u);
        EXPECT_EQ(a.U64(), arr);
        ASSERT_EQ(a.U32(), 3u);
        EXPECT_EQ(a.U32(), 0u);
        ASSERT_EQ(a.U32(), 3u);
        EXPECT_EQ(ReadValue(a).real, 7.0);
        EXPECT_EQ(ReadValue(a).real, 7.0);
        EXPECT_EQ(ReadValue(a).text, "z");
        for (uint64_t bad : {s, arr + 16}) {
            EXPECT_EQ(a.U64(), bad);
            EXPECT_EQ(a.U32(), 0u);
            EXPECT_EQ(a.U32(), 0u);
            EXPECT_EQ(a.U32(), 0u);
        }
        EXPECT_TRUE(a.Ok());
        EXPECT_EQ(a.Remaining(), 0u);
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
    if (HasFailure()) ADD_FAILURE() << Output();
}

TEST_F(InspectedGameTest, BuffersImagesTheRenderStateAndTheSurfacesAreSent)
{
    WriteGame();
    const ProgramResult result = Play([&] {
        std::map<std::string, SentValue> globals = Ready();
        ASSERT_EQ(globals.count("buf"), 1u);
        ASSERT_EQ(globals.count("surf"), 1u);
        const auto buffer = static_cast<uint32_t>(globals["buf"].real);
        const auto surface = static_cast<int32_t>(globals["surf"].real);
        const auto big = static_cast<int32_t>(globals["big"].real);
        ASSERT_GE(surface, 0);
        ASSERT_GE(big, 0);
        client.Send(DebugRequest(3));

        // The buffer's bytes; ids that name no buffer are missing.
        AnswerReader b(Ask(DebugRequest(16).U32(3).U32(buffer).U32(0).U32(4096).U32(0).U32(0xFFFFFFFFu).U32(0)));
        b.Skip(12);
        ASSERT_EQ(b.U32(), 3u);
        EXPECT_EQ(b.U32(), buffer);
        EXPECT_EQ(b.U32(), 8u);  // size
        b.Skip(12);              // type, alignment, position
        EXPECT_EQ(b.U32(), 0u);  // offset
        ASSERT_EQ(b.U32(), 8u);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 8; ++i) bytes.push_back(b.U8());
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAB, 0xAB, 7, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
        for (uint32_t missing : {4096u, 0xFFFFFFFFu}) {
            EXPECT_EQ(b.U32(), missing);
            EXPECT_EQ(b.U32(), 0xFFFFFFFFu);
        }
        EXPECT_TRUE(b.Ok());

        // The render state, and the textures with the surface list.
        AnswerReader st(Ask(DebugRequest(11).U32(kRenderState | kTextures)));
        st.Skip(12);
        ASSERT_EQ(st.U32(), 1u);  // paused
        st.U32();
        st.U64();
        ASSERT_EQ(st.U64(), ~0ull);  // between frames: no script runs
        EXPECT_EQ(st.U32(), 0u);     // no globals asked for
        st.String();                 // console text
        st.Skip(6 * 4);              // data-structure counts
        EXPECT_EQ(st.U32(), 0u);     // no instance list asked for
        ASSERT_EQ(st.U32(), 38u);
        std::vector<uint32_t> states;
        for (int i = 0; i < 35; ++i) states.push_back(st.U32());
        EXPECT_EQ(states[10 - 1], 77u) << "alphatestref";
        EXPECT_EQ(states[2 - 1], 3u) << "fillmode";
        st.Skip(3 * 4);
        EXPECT_EQ(st.U32(), 0u);
        const int32_t textures = st.I32();
        ASSERT_GE(textures, 3);  // the page and the two surfaces
        st.I32();                // the application surface
        std::set<int32_t> surfaces;
        const uint32_t listed = st.U32();
        for (uint32_t i = 0; i < listed && st.Ok(); ++i) surfaces.insert(st.I32());
        EXPECT_EQ(surfaces.count(surface), 1u);
        EXPECT_EQ(surfaces.count(big), 1u);
        EXPECT_EQ(st.String(), "");  // no pending error
        EXPECT_TRUE(st.Ok());
        EXPECT_EQ(st.Remaining(), 0u);

        // The surface's pixels: red as draw_clear left it; the surface too large to send, a
        // surface and a texture that do not exist are refused.
        DebugRequest images(18);
        images.U32(4).U32(static_cast<uint32_t>(surface)).U32(0).U32(static_cast<uint32_t>(big)).U32(0).U32(999).U32(0).U32(99999).U32(1);
        AnswerReader im(Ask(images));
        im.Skip(12);
        ASSERT_EQ(im.U32(), 4u);
        const int32_t surfaceTexture = im.I32();
        EXPECT_GE(surfaceTexture, 0);
        EXPECT_EQ(im.I32(), surface);
        ASSERT_EQ(im.U32(), static_cast<uint32_t>(kSurfaceW));
        ASSERT_EQ(im.U32(), static_cast<uint32_t>(kSurfaceH));
        ASSERT_EQ(im.U32(), static_cast<uint32_t>(kSurfaceW * kSurfaceH * 4));
        int red = 0;
        for (int p = 0; p < kSurfaceW * kSurfaceH; ++p) {
            const uint8_t px[4] = {im.U8(), im.U8(), im.U8(), im.U8()};
            red += px[0] == 255 && px[1] == 0 && px[2] == 0 && px[3] == 255;
        }
        EXPECT_EQ(red, kSurfaceW * kSurfaceH);
        for (int refused = 0; refused < 3; ++refused) EXPECT_EQ(im.I32(), -1) << refused;
        EXPECT_TRUE(im.Ok());
        EXPECT_EQ(im.Remaining(), 0u);

        // The sprite's texture page is one of the textures, its pixels as the file holds them.
        const std::vector<uint8_t> pattern = fixtures::PatternRGBA(kPage, kPage);
        bool found = false;
        for (int32_t id = 0; id < textures && !found; ++id) {
            AnswerReader t(Ask(DebugRequest(18).U32(1).U32(static_cast<uint32_t>(id)).U32(1)));
            t.Skip(12 + 4);
            if (t.I32() != id) continue;
            EXPECT_EQ(t.I32(), -1);
            if (t.U32() != static_cast<uint32_t>(kPage) || t.U32() != static_cast<uint32_t>(kPage)) continue;
            ASSERT_EQ(t.U32(), static_cast<uint32_t>(kPage * kPage * 4));
            std::vector<uint8_t> pixels;
            for (int k = 0; k < kPage * kPage * 4; ++k) pixels.push_back(t.U8());
            found = pixels == pattern;
        }
        EXPECT_TRUE(found) << "no texture holds the sprite's page";
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
    if (HasFailure()) ADD_FAILURE() << Output();
}

TEST_F(InspectedGameTest, AWatchWithNoScriptRunningRunsAsTheDummyInstance)
{
    WriteGame();
    const ProgramResult result = Play([&] {
        Ready();
        client.Send(DebugRequest(3));
        // object_index of self: the dummy instance is of object 0; the global struct has none.
        AsmNames watchNames;
        const std::vector<uint8_t> code = Asm("push.v $object_index$ self id=0\nret.v\n", watchNames);
        DebugRequest watch(10);
        watch.U32(1).U32(5).Blob("object_index").U32(static_cast<uint32_t>(code.size()));
        for (uint8_t c : code) watch.U8(c);
        watch.U32(1).Blob("object_index").U32(1).U32(0).U32(0);
        watch.U32(0).U32(0).U32(0);
        AnswerReader w(Ask(watch));
        w.Skip(12);
        ASSERT_EQ(w.U32(), 1u);
        EXPECT_EQ(w.U32(), 5u);
        const SentValue v = ReadValue(w);
        EXPECT_TRUE((v.kind & 0x0FFFFFFFu) == 0 || (v.kind & 0x0FFFFFFFu) == 7 || (v.kind & 0x0FFFFFFFu) == 10) << v.kind << " " << v.text;
        EXPECT_EQ(v.real, 0.0);
        EXPECT_TRUE(w.Ok());
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
}

TEST_F(InspectedGameTest, ARestartFromTheDebuggerStartsTheGameAgainOnce)
{
    WriteGame();
    const ProgramResult result = Play([&] {
        Ready();
        ASSERT_EQ(Starts(), 1u);
        client.Send(DebugRequest(14));
        ASSERT_TRUE(WaitUntil([&] { return Starts() >= 2; }, 10000)) << Output();
        // The game plays on from its new start: the step counts again from 0, and nothing
        // starts it a third time meanwhile.
        std::map<std::string, SentValue> globals;
        ASSERT_TRUE(WaitUntil([&] { return (globals = Globals()).count("frames") != 0 && globals["frames"].real >= 20; }, 20000));
        EXPECT_EQ(Starts(), 2u);
        // The status carries the restart's message once.
        AnswerReader status(Ask(DebugRequest(1).U32(0).U32(0)));
        status.Skip(12 + 8);
        status.Skip(4 * status.U32() + 4 + 4 + 8);
        int restarted = 0;
        const uint16_t messages = status.U16();
        for (uint16_t m = 0; m < messages && status.Ok(); ++m) {
            const uint16_t category = status.U16();
            restarted += status.String() == "Game restarted" && category == 2;
        }
        EXPECT_EQ(restarted, 1);
        EXPECT_TRUE(status.Ok());
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
}

TEST_F(InspectedGameTest, ABodyIsSentWithTheMotionTheGameGaveIt)
{
    WriteGame(true);
    const ProgramResult result = Play([&] {
        Ready();
        client.Send(DebugRequest(3));
        // Paused between frames: the globals hold the body's values as the last frame left them.
        std::map<std::string, SentValue> globals = Globals();
        ASSERT_EQ(globals.count("body_x"), 1u);
        ASSERT_EQ(globals.count("body_angle"), 1u);
        AnswerReader r(Ask(DebugRequest(7).U32(2).U32(kBodyId).U32(100001)));
        r.Skip(12);
        ASSERT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.I32(), kBodyId);
        ASSERT_EQ(r.U32(), 1u);
        const SentBody body = ReadSentBody(r);
        ASSERT_TRUE(r.Ok());
        EXPECT_EQ(body.active, 1u);
        EXPECT_EQ(body.dynamic, 1u);
        EXPECT_EQ(body.kinematic, 0u);
        EXPECT_GT(body.mass, 0.0f);
        // Without gravity or damping the body keeps the velocity and spin the game set.
        EXPECT_NEAR(body.velocityX, kBodyVelocityX, 1e-3);
        EXPECT_NEAR(body.velocityY, kBodyVelocityY, 1e-3);
        EXPECT_NEAR(body.angularVelocity, kBodySpin, 1e-3);
        // It has moved off its start along that velocity, and the record says where the game
        // saw it at the end of the frame.
        EXPECT_GT(body.positionX, kBodyX);
        EXPECT_LT(body.positionY, kBodyY);
        EXPECT_NEAR(body.positionX, globals["body_x"].real, 1e-3);
        EXPECT_NEAR(body.positionY, globals["body_y"].real, 1e-3);
        EXPECT_NE(body.rotation, 0.0f);
        EXPECT_NEAR(body.rotation, globals["body_angle"].real, 1e-3);
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
    if (HasFailure()) ADD_FAILURE() << Output();
}

}  // namespace
