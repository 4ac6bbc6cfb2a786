/*
 * Runs the file dialog functions against small shell scripts that pose as zenity or kdialog, so no
 * window opens and both sides of the exchange can be checked. A test writes its scripts into a
 * fresh temporary folder, points PATH at it and calls a dialog; the script may record its
 * arguments, and what it prints becomes the answer. PATH belongs to the whole process, so the
 * folder is declared before the PATH change and outlives it when the scope unwinds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/FileDialog.h"
#include "platform/MemoryManager.h"
#include "support/TempDir.h"

namespace {

// Points PATH at one folder for the test's lifetime.
class PathScope {
public:
    explicit PathScope(const std::string& path)
    {
        const char* old = std::getenv("PATH");
        // The value is copied at once because setenv may invalidate the pointer from getenv. The
        // comma keeps both assignments under the if, so m_had stays false when PATH was unset.
        if (old != nullptr) m_saved = old, m_had = true;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathScope()
    {
        if (m_had) setenv("PATH", m_saved.c_str(), 1);
        else unsetenv("PATH");
    }

private:
    std::string m_saved;
    bool m_had = false;
};

void WriteScript(const std::string& file, const std::string& body)
{
    TempDir::Write(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

// Copies the text before releasing it, since the caller owns what the dialog functions return.
// Null becomes "<null>", which keeps a cancelled dialog distinct from an empty answer.
std::string Take(char* text)
{
    if (text == nullptr) return "<null>";
    std::string s(text);
    QV_FREE(text);
    return s;
}

}  // namespace

TEST(FileDialogTest, NoDialogProgramAnswersCancelled)
{
    TempDir dir;
    PathScope path(dir.path());
    EXPECT_EQ(FileDialog_FindProgram(), nullptr);
    EXPECT_EQ(Take(FileDialog_OpenFile("Open")), "<null>");
}

TEST(FileDialogTest, ZenityChoiceIsTheAnswerWithoutItsLineEnd)
{
    TempDir dir;
    const std::string args = dir.file("args");
    // printf repeats its format for each argument, so the args file holds one per line. The answer
    // contains a space, which must survive, and ends with echo's newline, which must go.
    WriteScript(dir.file("zenity"), "printf '%s\\n' \"$@\" > '" + args + "'\necho '/tmp/a b/x.win'\n");
    WriteScript(dir.file("kdialog"), "echo /wrong\n");
    PathScope path(dir.path());
    EXPECT_EQ(Take(FileDialog_FindProgram()), dir.file("zenity"));
    EXPECT_EQ(Take(FileDialog_OpenFile("Pick a game")), "/tmp/a b/x.win");
    EXPECT_EQ(TempDir::Read(args), "--file-selection\n--title=Pick a game\n");
}

TEST(FileDialogTest, KdialogServesWhenZenityIsMissing)
{
    TempDir dir;
    WriteScript(dir.file("kdialog"), "echo \"/chosen/$1\"\n");
    PathScope path(dir.path());
    EXPECT_EQ(Take(FileDialog_OpenFile("t")), "/chosen/--title");
}

TEST(FileDialogTest, CancelFailureOrEmptyOutputAnswersNull)
{
    // In order: a plain cancel, a path printed before a failing exit status, success with nothing
    // printed, and a script that kills itself and so has no exit status.
    const char* bodies[] = {"exit 1\n", "echo /x; exit 5\n", "exit 0\n", "kill -9 $$\n"};
    for (const char* body : bodies) {
        TempDir dir;
        WriteScript(dir.file("zenity"), body);
        PathScope path(dir.path());
        EXPECT_EQ(Take(FileDialog_OpenFile("t")), "<null>") << body;
    }
}

TEST(FileDialogTest, NonExecutableOrFolderEntriesAreNotDialogPrograms)
{
    TempDir dir;
    TempDir::Write(dir.file("zenity"), "#!/bin/sh\necho /x\n");  // not executable
    // A folder with mode 0755 has its execute bits set, so a check of those bits alone would take
    // it for a program.
    mkdir(dir.file("kdialog").c_str(), 0755);
    PathScope path(":" + dir.path() + "::");
    EXPECT_EQ(FileDialog_FindProgram(), nullptr);
}

namespace {

// A stand-in dialog program that writes each argument on a line of its own and answers.
std::vector<std::string> ArgumentsOf(const TempDir& dir, const char* program, const std::string& answer,
                                     char* (*dialog)(const char*, const char*, const char*, const char*), const char* filter,
                                     const char* name, const char* folder, const char* caption, std::string* chosen)
{
    const std::string args = dir.file("args");
    // Quoting "$@" keeps an argument with spaces in one piece. An argument containing a newline
    // would be read back as two.
    WriteScript(dir.file(program), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args + "'\necho '" + answer + "'\n");
    PathScope path(dir.path());
    *chosen = Take(dialog(filter, name, folder, caption));
    std::vector<std::string> lines;
    std::string all = TempDir::Read(args), line;
    for (char c : all) {
        if (c == '\n') lines.push_back(line), line.clear();
        else line += c;
    }
    return lines;
}

}  // namespace

TEST(FileDialogTest, TheSaveAndOpenDialogsGetFilterNameFolderAndCaption)
{
    const char* filter = "Text files|*.txt;*.log|All files|*.*";
    {
        TempDir dir;
        std::string chosen;
        const auto args = ArgumentsOf(dir, "zenity", "/home/p/score.txt", Dialog_GetSaveFileName, filter, "score.txt",
                                      "/home/p/games", "Save the score", &chosen);
        EXPECT_EQ(chosen, "/home/p/score.txt");
        // Each filter pair becomes one option, its patterns parted by spaces. The folder has no
        // final slash, so one is added before the name.
        const std::vector<std::string> expected = {"--file-selection", "--save", "--confirm-overwrite", "--title=Save the score",
                                                   "--filename=/home/p/games/score.txt", "--file-filter=Text files | *.txt *.log",
                                                   "--file-filter=All files | *.*"};
        EXPECT_EQ(args, expected);
    }
    {
        TempDir dir;
        std::string chosen;
        const auto args = ArgumentsOf(dir, "zenity", "/a/b.sav", Dialog_GetOpenFileName, "Saves|*.sav", "slot1.sav", "/a/", "Load", &chosen);
        EXPECT_EQ(chosen, "/a/b.sav");
        const std::vector<std::string> expected = {"--file-selection", "--title=Load", "--filename=/a/slot1.sav",
                                                   "--file-filter=Saves | *.sav"};
        EXPECT_EQ(args, expected);
    }
    {
        TempDir dir;
        std::string chosen;
        const auto args = ArgumentsOf(dir, "kdialog", "/x/y.txt", Dialog_GetSaveFileName, filter, "score.txt", "/home/p",
                                      "Save", &chosen);
        // kdialog takes the start path and the filters as bare arguments, with the patterns before
        // the description, the reverse of the zenity form.
        const std::vector<std::string> expected = {"--title", "Save", "--getsavefilename", "/home/p/score.txt",
                                                   "*.txt *.log|Text files", "*.*|All files"};
        EXPECT_EQ(args, expected);
    }
}

// Texts from a script reach the program as they are, each one argument, and none can pass for
// an option of its own.
TEST(FileDialogTest, HostileTextsStayArgumentsOfTheirOwn)
{
    const char* filter = "--x $(touch pwned)|*.txt";
    const char* name = "-rf `id`.txt";
    {
        TempDir dir;
        std::string chosen;
        const auto args = ArgumentsOf(dir, "zenity", "/c", Dialog_GetOpenFileName, filter, name, "", "--help", &chosen);
        // The --option=value form binds each text to its option, so a caption of --help stays a
        // title.
        const std::vector<std::string> expected = {"--file-selection", "--title=--help", std::string("--filename=") + name,
                                                   "--file-filter=--x $(touch pwned) | *.txt"};
        EXPECT_EQ(args, expected);
        EXPECT_FALSE(std::filesystem::exists("pwned"));
    }
    {
        TempDir dir;
        std::string chosen;
        const auto args = ArgumentsOf(dir, "kdialog", "/c", Dialog_GetOpenFileName, "Any|-*", name, "", "--help", &chosen);
        // Bare arguments have no such prefix, so a leading dash is covered another way: a space
        // goes before the caption and the filter, and ./ before the file name.
        const std::vector<std::string> expected = {"--title", " --help", "--getopenfilename", std::string("./") + name, " -*|Any"};
        EXPECT_EQ(args, expected);
    }
}

TEST(FileDialogTest, ASavedNameWithoutAnExtensionTakesTheFiltersFirst)
{
    // The first pattern of the first pair decides, and the result has no dot. A wildcard
    // extension, a missing pattern or one without a dot gives the empty text.
    const struct {
        const char* filter;
        const char* extension;
    } cases[] = {
        {"Text files|*.txt|All files|*.*", "txt"},
        {"Pictures|*.png;*.jpg", "png"},
        {"All files|*.*", ""},
        {"No pattern", ""},
        {"", ""},
        {"Saves|save", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileDialog_DefaultExtension(c.filter), c.extension) << c.filter;
    EXPECT_EQ(FileDialog_DefaultExtension(nullptr), "");

    // The third answer has a dot only in its folder p.d, which does not count as an extension, so
    // .txt is still added.
    const struct {
        const char* answer;
        const char* chosen;
    } answers[] = {{"/home/p/score", "/home/p/score.txt"}, {"/home/p/score.dat", "/home/p/score.dat"}, {"/home/p.d/score", "/home/p.d/score.txt"}};
    for (const auto& a : answers) {
        TempDir dir;
        std::string chosen;
        ArgumentsOf(dir, "zenity", a.answer, Dialog_GetSaveFileName, "Text|*.txt", "", "", "", &chosen);
        EXPECT_EQ(chosen, a.chosen);
    }
    // The open dialog names files that exist: its answer is taken as it is.
    TempDir dir;
    std::string chosen;
    // Null name, folder and caption leave out --filename and --title altogether.
    const auto args = ArgumentsOf(dir, "zenity", "/home/p/score", Dialog_GetOpenFileName, "Text|*.txt", nullptr, nullptr, nullptr, &chosen);
    EXPECT_EQ(chosen, "/home/p/score");
    EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--file-filter=Text | *.txt"}));
}

TEST(FileDialogTest, FilterPairsDropADescriptionWithoutPatterns)
{
    // Splitting at the bars gives five parts; the fifth, Lonely, has no patterns after it and is
    // dropped, leaving two pairs.
    const auto pairs = FileDialog_FilterPairs(" Text | *.txt ; *.md |Pictures|*.png|Lonely");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].description, "Text");
    EXPECT_EQ(pairs[0].patterns, (std::vector<std::string>{"*.txt", "*.md"}));
    EXPECT_EQ(pairs[1].description, "Pictures");
    EXPECT_TRUE(FileDialog_FilterPairs(nullptr).empty());
    EXPECT_TRUE(FileDialog_FilterPairs("").empty());
}
