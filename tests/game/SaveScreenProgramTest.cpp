// The real quorvane drawing from a game's code: a builder game whose global initialiser makes a
// surface, draws into it, draws it onto the screen and saves both as PNG files, which the test
// decodes from the save area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/OffscreenDevice.h"
#include "support/ProgramRun.h"
#include "support/SavedPng.h"
#include "support/TempDir.h"

namespace {

std::string Arg(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// A call as a statement; the arguments in order.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += *a;
    return code + "call.i " + name + " argc=" + std::to_string(args.size()) + "\npopz.v\n";
}

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

}  // namespace

TEST(SaveScreenProgramTest, ScreenSaveAndSurfaceSaveWriteWhatTheGameDrew)
{
    TempDir home, bin, work;
    // The first surface of a run has id 0.
    const std::string code = Call("surface_create", {Arg(32), Arg(16)}) + Call("surface_set_target", {Arg(0)}) +
                             Call("draw_clear", {Arg(0x0000FF)}) + Call("draw_set_colour", {Arg(0x00FF00)}) +
                             Call("draw_rectangle", {Arg(0), Arg(0), Arg(7), Arg(3), Arg(0)}) +
                             Call("surface_reset_target", {}) + Call("surface_save", {Arg(0), Text("surface.png")}) +
                             Call("draw_clear", {Arg(0xFF0000)}) + Call("draw_surface", {Arg(0), Arg(8), Arg(4)}) +
                             Call("screen_save", {Text("screen.png")}) + "exit.i\n";
    AsmNames names;
    const std::vector<std::string> builtins = {"surface_create", "surface_set_target", "draw_clear",
                                               "draw_set_colour", "draw_rectangle",     "surface_reset_target",
                                               "surface_save",    "draw_surface",       "screen_save"};
    for (const std::string& name : builtins) names.Function(name);
    GameDataBuilder game;
    game.Header({.windowWidth = 64, .windowHeight = 48});
    const std::vector<uint8_t> bytecode = Asm(code, names);
    game.SeedStrings(names.Strings());
    game.Code({.name = "qvl_GlobalScript_shots", .bytecode = bytecode});
    std::vector<FunctionSpec> functions;
    for (const std::string& name : builtins) functions.push_back({name, game.CallsTo(names.FindFunction(name))});
    game.Functions(functions);
    game.GlobalInitScripts({0});
    game.Write(work.file("game.win"));

    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetEnv("PATH", bin.path());
    run.SetWorkingDirectory(work.path());
    const ProgramResult r = run.Run({"-game", work.file("game.win"), "-output", work.file("output.log")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << TempDir::Read(work.file("output.log"));

    // Saved files go to the save area, named after the game's display name under the data folder.
    const std::string saveArea = home.path() + "/.local/share/Test Game/";
    struct Probe {
        const char* file;
        int width, height;
        std::vector<std::pair<std::pair<int, int>, uint32_t>> pixels;
    };
    const Probe probes[] = {
        {"surface.png", 32, 16, {{{0, 0}, kGreen}, {{7, 3}, kGreen}, {{8, 3}, kRed}, {{31, 15}, kRed}}},
        {"screen.png", 64, 48,
         {{{0, 0}, kBlue},
          {{8, 4}, kGreen},
          {{15, 7}, kGreen},
          {{16, 8}, kRed},
          {{39, 19}, kRed},
          {{40, 20}, kBlue},
          {{63, 47}, kBlue}}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.file);
        const SavedPng png = ReadSavedPng(saveArea + p.file);
        ASSERT_EQ(png.width, p.width);
        ASSERT_EQ(png.height, p.height);
        for (const auto& [at, colour] : p.pixels)
            EXPECT_TRUE(PixelNear(png.At(at.first, at.second), colour)) << at.first << "," << at.second;
    }
}
