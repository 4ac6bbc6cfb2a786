/*
 * Crashes child processes on purpose and checks what the crash handler leaves behind. EXPECT_EXIT
 * runs CrashWith in a child, where the handler is installed and a signal raised, and the parent
 * checks the exit code. The child's memory is lost to the parent, so the dump folder and the
 * redirected standard output carry the evidence back. Each case uses a fresh TempDir, which lets a
 * count of one dump prove that the crash wrote exactly one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "game/CrashDump.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// In the child of a death test: standard output goes to a file, the handler is installed and
// the signal raised.
void CrashWith(int signal, bool full, const std::string& folder, const std::string& stdoutFile,
               const char* savePrefix = "")
{
    const int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The redirection works on descriptor 1 itself, so it catches stdio and direct writes alike.
    // The death test's own matching looks at standard error only.
    dup2(fd, 1);
    CrashDump_Install(full, folder.c_str());
    CrashDump_SetSavePrefix(savePrefix);
    // The handler must end the process here. If raise returned, the child would run on past the
    // statement and EXPECT_EXIT would fail.
    raise(signal);
}

std::vector<fs::path> DumpsIn(const std::string& folder)
{
    std::vector<fs::path> dumps;
    std::error_code error;
    // With the error code given, a missing folder yields an empty list instead of an exception,
    // and the size check in the test reports it. The order of entries is unspecified, so callers
    // use dumps[0] only once the size is known to be 1.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    return dumps;
}

}  // namespace

TEST(CrashDump, ASignalWritesOneDumpAndEndsWithExitCodeOne)
{
    TempDir dir;
    const std::string out = dir.file("stdout.txt");
    const std::string folder = dir.file("dumps");
    EXPECT_EXIT(CrashWith(SIGSEGV, false, folder, out), testing::ExitedWithCode(1), "");

    const auto dumps = DumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = TempDir::Read(dumps[0].string());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the dump begins with this text.
    EXPECT_EQ(dump.rfind("Signal 11 (SIGSEGV) at address 0x", 0), 0u) << dump;
    EXPECT_NE(dump.find("\nBacktrace:\n"), std::string::npos);
    EXPECT_EQ(dump.find("Memory map:"), std::string::npos);
    // The name is a UUID: 36 characters with the version digit 4.
    const std::string stem = dumps[0].stem().string();
    ASSERT_EQ(stem.size(), 36u);
    // The groups before it take 8 and 4 characters with a hyphen after each: 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(stem[14], '4');

    const std::string text = TempDir::Read(out);
    EXPECT_EQ(text.rfind("\nException detected during headless!\nQVL stack frame is!\nCreateMiniDump called...\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("minidump - " + stem + "\n"), std::string::npos);
    EXPECT_NE(text.find("Minidump created.\nMinidump filepath is " + folder + "/" + stem + ".dmp.\n"), std::string::npos);
    // The code is the signal number in eight hexadecimal digits, so 11 becomes 0000000b.
    EXPECT_NE(text.find("Exception happened code=0000000b address=0x"), std::string::npos);
}

TEST(CrashDump, AFullDumpAddsTheMemoryMap)
{
    TempDir dir;
    const std::string folder = dir.file("full");
    EXPECT_EXIT(CrashWith(SIGFPE, true, folder, dir.file("o")), testing::ExitedWithCode(1), "");
    const auto dumps = DumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = TempDir::Read(dumps[0].string());
    EXPECT_EQ(dump.rfind("Signal 8 (SIGFPE)", 0), 0u);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
}

TEST(CrashDump, AFolderWithOrWithoutItsSeparatorGivesTheSamePath)
{
    // On POSIX a backslash is an ordinary file name character, so the handler has to treat it as a
    // separator itself or the dump would land beside the folder instead of in it.
    for (const char* suffix : {"", "/", "\\"}) {
        TempDir dir;
        const std::string out = dir.file("o");
        EXPECT_EXIT(CrashWith(SIGABRT, false, dir.path() + suffix, out), testing::ExitedWithCode(1), "");
        const auto dumps = DumpsIn(dir.path());
        ASSERT_EQ(dumps.size(), 1u) << suffix;
        const std::string text = TempDir::Read(out);
        EXPECT_NE(text.find("Minidump filepath is " + dir.path() + "/" + dumps[0].stem().string() + ".dmp.\n"),
                  std::string::npos)
            << text;
    }
}

TEST(CrashDump, WithoutAFolderTheSavePrefixTakesTheDump)
{
    TempDir dir;
    const std::string prefix = dir.file("save") + "/";
    EXPECT_EXIT(CrashWith(SIGBUS, false, "", dir.file("o"), prefix.c_str()), testing::ExitedWithCode(1), "");
    EXPECT_EQ(DumpsIn(dir.file("save")).size(), 1u);
}

TEST(CrashDump, WithoutFolderOrSavePrefixTheTemporaryFolderTakesTheDump)
{
    TempDir dir;
    const std::string temp = dir.file("tmp");
    fs::create_directory(temp);
    // TMPDIR is set inside the statement, so it changes in the child only and later tests keep
    // their own environment.
    EXPECT_EXIT(
        {
            setenv("TMPDIR", temp.c_str(), 1);
            CrashWith(SIGSEGV, false, "", dir.file("o"));
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(DumpsIn(temp).size(), 1u);
}

TEST(CrashDump, AnUnwritableFolderIsReportedAndTheProcessStillEnds)
{
    TempDir dir;
    const std::string out = dir.file("o");
    const std::string folder = dir.file("missing/parent");  // one level only is created
    EXPECT_EXIT(CrashWith(SIGILL, false, folder, out), testing::ExitedWithCode(1), "");
    const std::string text = TempDir::Read(out);
    EXPECT_NE(text.find("CreateFile " + folder + "/"), std::string::npos) << text;
    // Error 2 is ENOENT: "missing" does not exist, so "parent" cannot be made inside it and the
    // dump file cannot be opened. The closing exception line and exit code 1 must still follow.
    EXPECT_NE(text.find(".dmp failed. Error: 2 \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Minidump created."), std::string::npos);
    EXPECT_NE(text.find("Exception happened code=00000004"), std::string::npos);
}
