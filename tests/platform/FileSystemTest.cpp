/*
 * Checks path splitting, existence tests, folder creation and deletion, and the lookups of
 * environment and current folder. The path tests work on text alone, while the fixture gives each
 * disk test its own temporary folder. Texts that the routines return are owned by the caller, so
 * they pass through one helper that copies and frees them. The environment and the current folder
 * are shared by the whole process, so tests that change them put them back before the next one
 * runs.
 */
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Copies a text returned by the routines and frees it; nullopt for null.
std::optional<std::string> Take(char* text)
{
    // Null and an empty text must stay apart: a variable set to "" is expected to give an empty
    // string, an unset one nullopt.
    if (text == nullptr) return std::nullopt;
    std::string s(text);
    QV_FREE(text);
    return s;
}

// Keeps an environment variable as it was before the test.
class EnvGuard {
public:
    // The name is kept as a pointer, not copied, so it must outlive the guard; string literals do.
    // The old value is copied, because a later setenv may invalidate what getenv returned.
    explicit EnvGuard(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard()
    {
        // An empty old_ means the variable did not exist, so it is removed again instead of being
        // left behind as an empty value.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The parent folder must exist beforehand, since ofstream creates files but no folders.
void WriteFile(const fs::path& p, const char* text = "data")
{
    std::ofstream(p) << text;
}

// Each test works in its own fresh folder under the temporary folder.
class FileSystemTest : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return dir_.file(relative); }

    // googletest builds a new fixture object for each test, so no test sees files left by another.
    TempDir dir_;
};

// One row of the splitting table. The function pointer lets routines with the same signature share
// one loop, and input may be null.
struct SplitCase {
    const char* name;
    char* (*split)(const char*);
    const char* input;
    const char* expected;
};

// These two fix the flag that keeps or drops the final separator, so that the two-argument routine
// fits the pointer type in SplitCase.
char* FolderWithout(const char* p) { return Support_ExtractFilePath(p, false); }
char* FolderWith(const char* p) { return Support_ExtractFilePath(p, true); }

TEST(FilePaths, SplitIntoFolderNameExtensionAndDrive)
{
    // The last separator of either kind ends the folder, so "a/b\\c/d" gives "a/b\\c". The
    // extension starts at the last dot of the whole text, even one inside a folder name:
    // "C:\\x.y\\z" gives ".y\\z". A drive is a letter and a colon, so "1:\\a" has none. Null input
    // gives an empty text, not null.
    const SplitCase cases[] = {
        {"folder", FolderWithout, "C:\\a\\b.txt", "C:\\a"},
        {"folder+sep", FolderWith, "C:\\a\\b.txt", "C:\\a\\"},
        {"folder", FolderWithout, "b.txt", ""},
        {"folder+sep", FolderWith, "b.txt", ""},
        {"folder", FolderWithout, "/b.txt", ""},
        {"folder+sep", FolderWith, "/b.txt", "/"},
        {"folder", FolderWithout, "a/b\\c/d", "a/b\\c"},
        {"folder", FolderWithout, "a\\b/c\\d", "a\\b/c"},
        {"folder", FolderWithout, "", ""},
        {"folder", FolderWithout, nullptr, ""},
        {"name", File_ExtractName, "C:\\a/b.txt", "b.txt"},
        {"name", File_ExtractName, "C:/a\\b.txt", "b.txt"},
        {"name", File_ExtractName, "b.txt", "b.txt"},
        {"name", File_ExtractName, "dir/", ""},
        {"name", File_ExtractName, nullptr, ""},
        {"extension", File_ExtractExtension, "a.tar.gz", ".gz"},
        {"extension", File_ExtractExtension, "C:\\x.y\\z", ".y\\z"},
        {"extension", File_ExtractExtension, "noext", ""},
        {"extension", File_ExtractExtension, "dot.", "."},
        {"extension", File_ExtractExtension, nullptr, ""},
        {"drive", File_ExtractDrive, "C:\\a", "C:"},
        {"drive", File_ExtractDrive, "z:", "z:"},
        {"drive", File_ExtractDrive, "\\\\server\\share", ""},
        {"drive", File_ExtractDrive, "a\\b", ""},
        {"drive", File_ExtractDrive, "1:\\a", ""},
        {"drive", File_ExtractDrive, "C", ""},
        {"drive", File_ExtractDrive, "/usr", ""},
        {"drive", File_ExtractDrive, nullptr, ""},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Take(c.split(c.input)), std::string(c.expected)) << c.name << " of " << (c.input ? c.input : "(null)");
}

TEST(FilePaths, StripTrailingBackslashRemovesOneSeparatorFromTwoOrMoreCharacters)
{
    // A lone separator stays, so the root "/" is not turned into an empty path. Of two trailing
    // separators only the last goes.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"C:\\a\\", "C:\\a"}, {"ab\\\\", "ab\\"}, {"a/", "a"}, {"\\", "\\"}, {"/", "/"}, {"abc", "abc"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.input;
        File_StripTrailingBackslash(text.data());
        // The routine shortens the text in place and cannot change the string's size(), so the
        // comparison is made up to the first terminator. For "a/" the size stays 2 while the C
        // text is "a".
        EXPECT_STREQ(text.c_str(), c.expected) << c.input;
    }
    File_StripTrailingBackslash(nullptr);
}

TEST_F(FileSystemTest, ExistenceTellsFilesFromDirectories)
{
    WriteFile(Path("f.txt"));
    fs::create_directory(Path("d"));

    EXPECT_TRUE(File_FileExists(Path("f.txt").c_str()));
    EXPECT_TRUE(File_Exists(Path("f.txt").c_str()));
    EXPECT_FALSE(File_Exists(Path("d").c_str()));
    EXPECT_FALSE(File_DirectoryExists(Path("f.txt").c_str()));
    EXPECT_TRUE(File_DirectoryExists(Path("d").c_str()));
    EXPECT_FALSE(File_FileExists(Path("d").c_str()));
    EXPECT_FALSE(File_FileExists(Path("missing").c_str()));
    EXPECT_FALSE(File_DirectoryExists(Path("missing").c_str()));
    // Either separator reaches the same entry.
    EXPECT_TRUE(File_FileExists((dir_.path() + "\\f.txt").c_str()));
    EXPECT_TRUE(File_DirectoryExists((dir_.path() + "\\d\\").c_str()));
    // A device is not a file.
    EXPECT_FALSE(File_FileExists("/dev/null"));
    EXPECT_FALSE(File_FileExists(""));
    EXPECT_FALSE(File_FileExists(nullptr));
    EXPECT_FALSE(File_DirectoryExists(nullptr));
}

TEST_F(FileSystemTest, CreateDirectoryOneMakesOnlyOneLevel)
{
    EXPECT_TRUE(File_CreateDirectoryOne(Path("one").c_str()));
    EXPECT_TRUE(fs::is_directory(Path("one")));
    // Only the owner's bits are compared, because the process umask commonly takes bits away from
    // group and others.
    EXPECT_EQ(fs::status(Path("one")).permissions() & fs::perms::owner_all, fs::perms::owner_all);
    EXPECT_FALSE(File_CreateDirectoryOne(Path("one").c_str())) << "it was not created by this call";
    EXPECT_FALSE(File_CreateDirectoryOne(Path("x/y").c_str()));
    EXPECT_FALSE(fs::exists(Path("x")));
    EXPECT_FALSE(File_CreateDirectoryOne(nullptr));
}

TEST_F(FileSystemTest, CreateDirectoryMakesMissingParentsAndStripsTheTrailingBackslash)
{
    // File_CreateDirectory writes to its argument, so it needs a modifiable buffer that it can cut
    // the trailing separator from.
    std::string text = dir_.path() + "\\a\\b\\";
    EXPECT_TRUE(File_CreateDirectory(text.data()));
    EXPECT_STREQ(text.c_str(), (dir_.path() + "\\a\\b").c_str());
    EXPECT_TRUE(fs::is_directory(Path("a")));
    EXPECT_TRUE(fs::is_directory(Path("a/b")));

    // Already there: still true.
    EXPECT_TRUE(File_CreateDirectory(text.data()));
    std::string slashes = Path("c/d/e/");
    EXPECT_TRUE(File_CreateDirectory(slashes.data()));
    EXPECT_TRUE(fs::is_directory(Path("c/d/e")));
}

TEST_F(FileSystemTest, CreateDirectoryFailsWithoutACreatableParent)
{
    EXPECT_FALSE(File_CreateDirectory(nullptr));
    // data() of an empty string points at its terminator, so this is the empty text and not a
    // second null case.
    std::string empty;
    EXPECT_FALSE(File_CreateDirectory(empty.data()));

    WriteFile(Path("file"));
    std::string underFile = Path("file/sub");
    EXPECT_FALSE(File_CreateDirectory(underFile.data()));

    // A relative name without a separator has no parent.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    std::string relative = "rel";
    // Results are stored and checked after the return to the old folder, so the changed current
    // folder lasts for these calls only. "top/inner" fails for the same reason as "rel": its
    // missing parent "top" has no separator and cannot be created.
    bool created = File_CreateDirectory(relative.data());
    std::string nested = "top/inner";
    bool nestedCreated = File_CreateDirectory(nested.data());
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(created);
    EXPECT_FALSE(fs::exists(Path("rel")));
    EXPECT_FALSE(nestedCreated);
}

TEST_F(FileSystemTest, DeleteDirectoryRemovesATreeWithReadOnlyEntries)
{
    fs::create_directories(Path("t/sub/deeper"));
    fs::create_directories(Path("t/locked/inner"));
    WriteFile(Path("t/locked/inner/f"));
    WriteFile(Path("t/a.txt"));
    WriteFile(Path("t/sub/ro.txt"));
    WriteFile(Path("t/sub/deeper/ro2.txt"));
    WriteFile(Path("t/.hidden"));
    // Modes change only after the tree is filled, and from the inside out. Once "locked" has mode
    // 0, an ordinary user can no longer reach "locked/inner" to change it.
    chmod(Path("t/sub/ro.txt").c_str(), 0444);
    chmod(Path("t/sub/deeper/ro2.txt").c_str(), 0444);
    // A read-only folder does not stop the deletion either.
    chmod(Path("t/sub/deeper").c_str(), 0555);
    chmod(Path("t/locked/inner").c_str(), 0500);
    chmod(Path("t/locked").c_str(), 0);

    // Removing an entry needs write permission on its folder, and listing one needs read
    // permission. The tree can go only if the deletion first gives the locked folders their
    // permissions back.
    EXPECT_TRUE(File_DeleteDirectory(Path("t").c_str()));
    EXPECT_FALSE(fs::exists(Path("t")));
}

TEST_F(FileSystemTest, DeleteDirectoryAcceptsBackslashesAndATrailingSeparator)
{
    fs::create_directories(Path("u/v"));
    WriteFile(Path("u/v/f"));
    EXPECT_TRUE(File_DeleteDirectory((dir_.path() + "\\u\\").c_str()));
    EXPECT_FALSE(fs::exists(Path("u")));
}

TEST_F(FileSystemTest, DeleteDirectoryRemovesLinksWithoutFollowingThem)
{
    fs::create_directories(Path("outside/keep"));
    WriteFile(Path("outside/keep/precious.txt"));
    WriteFile(Path("outside/lone.txt"));
    // Made read-only so that a mode change reaching through the link would show in the last check.
    chmod(Path("outside/lone.txt").c_str(), 0444);
    fs::create_directories(Path("tree/sub"));
    fs::create_directory_symlink(Path("outside/keep"), Path("tree/dirlink"));
    fs::create_symlink(Path("outside/lone.txt"), Path("tree/sub/filelink"));
    fs::create_symlink(Path("nowhere"), Path("tree/dangling"));

    EXPECT_TRUE(File_DeleteDirectory(Path("tree").c_str()));
    // symlink_status looks at the entry itself, so a link left at this path would be noticed even
    // if it pointed nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
    EXPECT_TRUE(fs::exists(Path("outside/keep/precious.txt")));
    EXPECT_TRUE(fs::exists(Path("outside/lone.txt")));
    // The target's mode is left as it was.
    EXPECT_EQ(fs::status(Path("outside/lone.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(FileSystemTest, DeleteDirectoryRefusesALinkAFileAndAMissingPath)
{
    fs::create_directories(Path("real"));
    WriteFile(Path("real/f"));
    fs::create_directory_symlink(Path("real"), Path("link"));
    EXPECT_FALSE(File_DeleteDirectory(Path("link").c_str()));
    // A trailing slash makes the system resolve a link to its target folder, so this form could
    // empty "real" if the separator were left on.
    EXPECT_FALSE(File_DeleteDirectory(Path("link/").c_str()));
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::exists(Path("real/f")));

    WriteFile(Path("plain"));
    EXPECT_FALSE(File_DeleteDirectory(Path("plain").c_str()));
    EXPECT_TRUE(fs::exists(Path("plain")));

    EXPECT_FALSE(File_DeleteDirectory(Path("missing").c_str()));
    EXPECT_FALSE(File_DeleteDirectory(""));
    EXPECT_FALSE(File_DeleteDirectory(nullptr));
}

TEST(FileEnvironment, TempDirectoryComesFromTmpdirElseTmp)
{
    EnvGuard guard("TMPDIR");
    // 301 characters, so a result cut to a shorter fixed buffer would not match. The table below
    // holds a pointer into this string, which must therefore outlive it.
    const std::string longPath = "/" + std::string(300, 'x');
    const struct {
        const char* value;  // null: unset
        std::string expected;
    } cases[] = {
        {"/var/qv temp", "/var/qv temp"},
        {nullptr, "/tmp"},
        {"", "/tmp"},
        {longPath.c_str(), longPath},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("TMPDIR", c.value, 1);
        else
            unsetenv("TMPDIR");
        // Runs again after each change of TMPDIR, so that the folder read next belongs to this
        // row.
        File_InitTempDirectory();
        EXPECT_EQ(Take(File_GetTempDirectory()), c.expected);
    }
}

TEST_F(FileSystemTest, CurrentDirectoryFollowsTheProcess)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Take(File_GetCurrentDirectory()), std::string(cwd));

    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    auto inside = Take(File_GetCurrentDirectory());
    ASSERT_EQ(chdir(cwd), 0);
    // The system reports the current folder with links resolved, so the expected path is made
    // canonical in case the temporary folder is reached through a link.
    EXPECT_EQ(inside, fs::canonical(dir_.path()).string());
}

TEST(FileEnvironment, GetEnvVariableCopiesTheValueOrAnswersNull)
{
    EnvGuard guard("QV_FS_TEST_VALUE");
    // The two bytes of the accented letter must come back unchanged.
    setenv("QV_FS_TEST_VALUE", "caf\xc3\xa9", 1);
    EXPECT_EQ(Take(Support_GetEnvVariable("QV_FS_TEST_VALUE")), std::string("caf\xc3\xa9"));
    setenv("QV_FS_TEST_VALUE", "", 1);
    EXPECT_EQ(Take(Support_GetEnvVariable("QV_FS_TEST_VALUE")), std::string());
    unsetenv("QV_FS_TEST_VALUE");
    EXPECT_EQ(Take(Support_GetEnvVariable("QV_FS_TEST_VALUE")), std::nullopt);
    EXPECT_EQ(Take(Support_GetEnvVariable(nullptr)), std::nullopt);
}

}  // namespace
