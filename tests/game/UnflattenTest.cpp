/*
 * Fills temporary folders with names containing @, runs Win32_UnflattenFiles on them and checks
 * the returned number of moved files against what is on disk. One test covers names that are split
 * into folders; the others cover entries that must stay where they are, where the result is 0 and
 * the source is still present. Files carry distinct contents where a test must tell which one
 * ended up at a path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "game/ProcessEntry.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a link to a file does not count as a file here.
bool IsFile(const std::string& path) { return fs::is_regular_file(fs::symlink_status(path)); }

}  // namespace

TEST(Unflatten, EveryAtBecomesAFolderCreatedOutermostFirst)
{
    TempDir dir;
    TempDir::Write(dir.file("first@second@file.txt"), "deep");
    TempDir::Write(dir.file("one@two.txt"), "shallow");
    TempDir::Write(dir.file("plain.txt"), "stays");
    EXPECT_EQ(Win32_UnflattenFiles(dir.path().c_str()), 2);
    EXPECT_EQ(TempDir::Read(dir.file("first/second/file.txt")), "deep");
    EXPECT_EQ(TempDir::Read(dir.file("one/two.txt")), "shallow");
    EXPECT_FALSE(fs::exists(dir.file("first@second@file.txt")));
    EXPECT_TRUE(IsFile(dir.file("plain.txt")));
    // An existing folder on the way is no error.
    TempDir::Write(dir.file("first@other.txt"), "x");
    EXPECT_EQ(Win32_UnflattenFiles((dir.path() + "/").c_str()), 1);
    EXPECT_TRUE(IsFile(dir.file("first/other.txt")));
}

TEST(Unflatten, HiddenReadOnlyAndFolderEntriesStay)
{
    TempDir dir;
    TempDir::Write(dir.file(".hidden@file"), "h");
    TempDir::Write(dir.file("locked@file"), "r");
    // Mode 0444 takes away the write permission, which is enough to keep the file in place.
    chmod(dir.file("locked@file").c_str(), 0444);
    fs::create_directory(dir.file("folder@name"));
    EXPECT_EQ(Win32_UnflattenFiles(dir.path().c_str()), 0);
    EXPECT_TRUE(IsFile(dir.file(".hidden@file")));
    EXPECT_TRUE(IsFile(dir.file("locked@file")));
    EXPECT_TRUE(fs::is_directory(dir.file("folder@name")));
    // The refusal comes before any folder is made, so no empty "locked" is left behind.
    EXPECT_FALSE(fs::exists(dir.file("locked")));
}

TEST(Unflatten, NamesThatWouldLeaveTheFolderOrNameNoFolderStay)
{
    TempDir outer;
    const std::string game = outer.file("game");
    fs::create_directory(game);
    const char* names[] = {"a@..@..@escape.txt", "@lead.txt", "a@@b.txt", "a@.@b.txt", "trail@", "x@..", "a\\..\\..@f.txt"};
    for (const char* name : names) TempDir::Write(game + "/" + name, name);
    EXPECT_EQ(Win32_UnflattenFiles(game.c_str()), 0);
    for (const char* name : names) EXPECT_TRUE(IsFile(game + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(outer.file("escape.txt")));
    EXPECT_FALSE(fs::exists(outer.file("f.txt")));
}

TEST(Unflatten, AnExistingTargetIsNeverReplaced)
{
    TempDir dir;
    fs::create_directory(dir.file("d"));
    TempDir::Write(dir.file("d/f.txt"), "old");
    TempDir::Write(dir.file("d@f.txt"), "new");
    EXPECT_EQ(Win32_UnflattenFiles(dir.path().c_str()), 0);
    // Both contents are checked, since a count of 0 alone would not show that neither file was
    // overwritten.
    EXPECT_EQ(TempDir::Read(dir.file("d/f.txt")), "old");
    EXPECT_EQ(TempDir::Read(dir.file("d@f.txt")), "new");
}

TEST(Unflatten, AFileInTheWayOrALinkedFolderIsNoTarget)
{
    TempDir dir, elsewhere;
    TempDir::Write(dir.file("blocker"), "file, not folder");
    TempDir::Write(dir.file("blocker@f.txt"), "1");
    // The link leads to a real folder, so following it would work and put f.txt outside the game's
    // folder.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), dir.file("link").c_str()), 0);
    TempDir::Write(dir.file("link@f.txt"), "2");
    EXPECT_EQ(Win32_UnflattenFiles(dir.path().c_str()), 0);
    EXPECT_TRUE(IsFile(dir.file("blocker@f.txt")));
    EXPECT_TRUE(IsFile(dir.file("link@f.txt")));
    EXPECT_FALSE(fs::exists(elsewhere.file("f.txt")));
}

TEST(Unflatten, NoFolderMovesNothing)
{
    EXPECT_EQ(Win32_UnflattenFiles(""), 0);
    EXPECT_EQ(Win32_UnflattenFiles(nullptr), 0);
    EXPECT_EQ(Win32_UnflattenFiles("/no/such/folder"), 0);
}
