// The save area of the real program under the XDG folders: a game's scripts read what it
// shipped and what it saved, write into $XDG_DATA_HOME/<game name>/ (or $XDG_CONFIG_HOME for
// the roaming folder), and nothing they write lands beside the game or outside the save area.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The global initialiser: writes out.txt, copies the shipped in.txt to copy.txt through a
// buffer, and tries to write beside the game and above the save area.
void WriteFileGame(const std::string& path, uint32_t infoFlags)
{
    AsmNames names;
    const char* const builtins[] = {"file_text_open_write", "file_text_write_string", "file_text_close", "buffer_load",
                                    "buffer_save"};
    for (const char* name : builtins) names.Function(name);
    auto text = [](const char* t) { return std::string("push.s \"") + t + "\"\nconv.s.v\n"; };
    auto real = [](int v) { return "push.d " + std::to_string(v) + ".0\nconv.d.v\n"; };
    const std::string code = text("out.txt") + "call.i file_text_open_write argc=1\npopz.v\n" +
                             text("hello") + real(1) + "call.i file_text_write_string argc=2\npopz.v\n" +
                             real(1) + "call.i file_text_close argc=1\npopz.v\n" +
                             text("in.txt") + "call.i buffer_load argc=1\npopz.v\n" +
                             text("copy.txt") + real(0) + "call.i buffer_save argc=2\npopz.v\n" +
                             text("../escape.txt") + real(0) + "call.i buffer_save argc=2\npopz.v\n" +
                             text("../../escape.txt") + real(0) + "call.i buffer_save argc=2\npopz.v\n" +
                             "exit.i\n";
    const std::vector<uint8_t> bytecode = Asm(code, names);
    GameDataBuilder game;
    // The string table begins with the assembler's, so that push.s names the same texts.
    game.SeedStrings(names.Strings());
    game.Header({.displayName = "Save Test", .infoFlags = infoFlags});
    game.Code({.name = "qvl_GlobalScript_files", .bytecode = bytecode});
    std::vector<FunctionSpec> functions;
    for (const char* name : builtins) functions.push_back({name, game.CallsTo(names.FindFunction(name))});
    game.Functions(functions);
    game.GlobalInitScripts({0});
    game.Write(path);
}

class SaveAreaProgram : public ::testing::Test {
protected:
    SaveAreaProgram() : run(QV_PROGRAM_PATH, root.file("home"))
    {
        fs::create_directories(root.file("home"));
        fs::create_directories(root.file("game"));
        fs::create_directories(root.file("cwd"));
        run.SetEnv("XDG_DATA_HOME", root.file("data"));
        run.SetEnv("XDG_CONFIG_HOME", root.file("config"));
        run.SetWorkingDirectory(root.file("cwd"));
        TempDir::Write(root.file("game/in.txt"), "shipped");
    }

    // Every file below the temporary root that is not where the test expects files.
    std::vector<std::string> StrayFiles(const std::string& saveFolder)
    {
        std::vector<std::string> stray;
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string path = entry.path().string();
            if (path.rfind(saveFolder + "/", 0) == 0 || path == root.file("game/in.txt") || path == root.file("game/game.win"))
                continue;
            stray.push_back(path);
        }
        return stray;
    }

    TempDir root;
    ProgramRun run;
};

TEST_F(SaveAreaProgram, ScriptsWriteIntoTheSaveAreaUnderXdgDataHome)
{
    WriteFileGame(root.file("game/game.win"), 0x2);
    const ProgramResult r = run.Run({"-headless", "-game", root.file("game/game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string save = root.file("data/Save Test");
    EXPECT_EQ(TempDir::Read(save + "/out.txt"), "hello");
    EXPECT_EQ(TempDir::Read(save + "/copy.txt"), "shipped");
    EXPECT_EQ(StrayFiles(save), std::vector<std::string>{});
}

TEST_F(SaveAreaProgram, TheRoamingFolderIsUnderXdgConfigHome)
{
    WriteFileGame(root.file("game/game.win"), 0x2 | 0x2000);
    const ProgramResult r = run.Run({"-headless", "-game", root.file("game/game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string save = root.file("config/Save Test");
    EXPECT_EQ(TempDir::Read(save + "/out.txt"), "hello");
    EXPECT_EQ(StrayFiles(save), std::vector<std::string>{});
}

}  // namespace
