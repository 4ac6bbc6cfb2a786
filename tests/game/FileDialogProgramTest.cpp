// The file dialogs of the real program: the game's filter, file name, folder and caption reach
// the dialog program as arguments of their own, and a file the player chose there is one the
// game may then write or read outside its places, while paths no dialog chose stay refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Real(int v) { return "push.d " + std::to_string(v) + ".0\nconv.d.v\n"; }
std::string Call(const char* name, int argc) { return std::string("call.i ") + name + " argc=" + std::to_string(argc) + "\n"; }

// The global initialiser. Arguments go on the stack last first; file ids are the lowest free,
// from 1.
void WriteDialogGame(const std::string& path, const std::string& outside)
{
    AsmNames names;
    const char* const builtins[] = {"get_save_filename", "get_open_filename_ext", "file_text_open_write", "file_text_open_read",
                                    "file_text_write_string", "file_text_write_real", "file_text_read_string", "file_text_close"};
    for (const char* name : builtins) names.Function(name);
    const std::string code =
        // file_text_write_string(file_text_open_write(get_save_filename(filter, "score")), "chosen")
        Text("chosen") + Text("score") + Text("Text files|*.txt|All files|*.*") + Call("get_save_filename", 2) +
        Call("file_text_open_write", 1) + Call("file_text_write_string", 2) + "popz.v\n" + Real(1) + Call("file_text_close", 1) +
        "popz.v\n" +
        // The chosen file is read (id 1) and copied into the save area's copy.txt (id 2).
        Text("Pick a save") + Text(outside) + Text("slot1.sav") + Text("Saves|*.sav") + Call("get_open_filename_ext", 4) +
        Call("file_text_open_read", 1) + "popz.v\n" + Real(1) + Call("file_text_read_string", 1) + Text("copy.txt") +
        Call("file_text_open_write", 1) + Call("file_text_write_string", 2) + "popz.v\n" + Real(2) + Call("file_text_close", 1) +
        "popz.v\n" + Real(1) + Call("file_text_close", 1) + "popz.v\n" +
        // Paths outside that no dialog chose: the write is refused, and so is the read, whose
        // answer goes to refused.txt.
        Text(outside + "/unchosen.txt") + Call("file_text_open_write", 1) + "popz.v\n" + Text(outside + "/secret.txt") +
        Call("file_text_open_read", 1) + Text("refused.txt") + Call("file_text_open_write", 1) + Call("file_text_write_real", 2) +
        "popz.v\n" + Real(1) + Call("file_text_close", 1) + "popz.v\n" + "exit.i\n";
    const std::vector<uint8_t> bytecode = Asm(code, names);
    GameDataBuilder game;
    game.SeedStrings(names.Strings());
    game.Header({.displayName = "Dialog Test"});
    game.Code({.name = "qvl_GlobalScript_dialogs", .bytecode = bytecode});
    std::vector<FunctionSpec> functions;
    for (const char* name : builtins) functions.push_back({name, game.CallsTo(names.FindFunction(name))});
    game.Functions(functions);
    game.GlobalInitScripts({0});
    game.Write(path);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') lines.push_back(line), line.clear();
        else line += c;
    }
    return lines;
}

TEST(FileDialogProgram, TheChosenFilesPassTheSandboxAndTheDialogGetsTheGamesTexts)
{
    TempDir root;
    for (const char* folder : {"home", "game", "cwd", "bin", "outside"}) fs::create_directories(root.file(folder));
    const std::string outside = root.file("outside");
    TempDir::Write(outside + "/picked.sav", "picked text\n");
    TempDir::Write(outside + "/secret.txt", "secret\n");
    // The stand-in zenity records each run's arguments (a "--" line after each) and answers: the
    // save dialog a name without an extension, the open dialog the file to read.
    const std::string stub = root.file("bin/zenity");
    TempDir::Write(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + root.file("args") +
                             "'\necho -- >> '" + root.file("args") + "'\ncase \"$*\" in *--save*) echo '" + outside +
                             "/score';; *) echo '" + outside + "/picked.sav';; esac\n");
    chmod(stub.c_str(), 0755);
    WriteDialogGame(root.file("game/game.win"), outside);

    ProgramRun run(QV_PROGRAM_PATH, root.file("home"));
    run.SetEnv("PATH", root.file("bin"));
    run.SetEnv("XDG_DATA_HOME", root.file("data"));
    run.SetWorkingDirectory(root.file("cwd"));
    const ProgramResult r = run.Run({"-headless", "-game", root.file("game/game.win")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::vector<std::string> expected = {
        "--file-selection", "--save", "--confirm-overwrite", "--filename=score", "--file-filter=Text files | *.txt",
        "--file-filter=All files | *.*", "--", "--file-selection", "--title=Pick a save", "--filename=" + outside + "/slot1.sav",
        "--file-filter=Saves | *.sav", "--"};
    EXPECT_EQ(Lines(TempDir::Read(root.file("args"))), expected);
    // The save dialog's answer took the filter's first extension, and the game wrote there.
    EXPECT_EQ(TempDir::Read(outside + "/score.txt"), "chosen");
    const std::string save = root.file("data/Dialog Test");
    EXPECT_EQ(TempDir::Read(save + "/copy.txt"), "picked text");
    EXPECT_FALSE(fs::exists(outside + "/unchosen.txt"));
    EXPECT_FALSE(fs::exists(save + "/unchosen.txt"));
    EXPECT_NE(TempDir::Read(save + "/refused.txt").find("-1"), std::string::npos) << TempDir::Read(save + "/refused.txt");
    EXPECT_EQ(TempDir::Read(outside + "/secret.txt"), "secret\n");
}

}  // namespace
