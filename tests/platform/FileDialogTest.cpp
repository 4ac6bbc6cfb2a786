#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    mkdir(dir.file("kdialog").c_str(), 0755);
    PathScope path(":" + dir.path() + "::");
    EXPECT_EQ(FileDialog_FindProgram(), nullptr);
}
