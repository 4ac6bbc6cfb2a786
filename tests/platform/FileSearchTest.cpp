#include <gtest/gtest.h>

#include "support/TempDir.h"

#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Listing = std::vector<std::pair<std::string, uint32_t>>;

void Collect(void* user, const char* name, uint32_t attributes)
{
    static_cast<Listing*>(user)->emplace_back(name, attributes);
}

void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr uint32_t kRO = kFileAttributeReadOnly;
constexpr uint32_t kHid = kFileAttributeHidden;
constexpr uint32_t kDir = kFileAttributeDirectory;
constexpr uint32_t kArc = kFileAttributeArchive;

// A fresh folder per test. "outside" is a sibling of the searched folder "d", so links from
// "d" point out of it.
class FileSearchTest : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return dir_.file(relative); }

    // The searched folder: files of both cases, a folder with a file inside, a dot-file, a
    // read-only file and links to a folder and a read-only file outside it.
    void MakeSearchFolder()
    {
        fs::create_directories(Path("d/sub"));
        fs::create_directories(Path("outside/folder"));
        WriteFile(Path("outside/locked.txt"), "x");
        ASSERT_EQ(chmod(Path("outside/locked.txt").c_str(), 0444), 0);
        for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext", "_under", ".hidden", "ro.txt", "sub/inner.txt"})
            WriteFile(Path("d/") + name, name);
        ASSERT_EQ(chmod(Path("d/ro.txt").c_str(), 0444), 0);
        fs::create_directory_symlink(Path("outside/folder"), Path("d/dirlink"));
        fs::create_symlink(Path("outside/locked.txt"), Path("d/filelink"));
    }

    Listing Find(const std::string& mask, int* count = nullptr) const
    {
        Listing found;
        int n = File_FindMatches(mask.c_str(), Collect, &found);
        if (count) *count = n;
        return found;
    }

    TempDir dir_;
};

TEST(FileMask, WildcardsMatchLikeTheWindowsFileSearch)
{
    const struct {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        // "*" takes any run, the empty one too.
        {"*", "a", true},
        {"*", ".hidden", true},
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "atxt", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbY", false},
        {"*a", "bbba", true},
        {"a*", "ba", false},
        {"*ab", "aab", true},
        {"*?b", "ab", true},
        {"**x", "x", true},
        // Many stars against a long name that fails: answered without trying every split.
        {"a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        // "?" is exactly one character.
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"???", "abc", true},
        {"?", "\xc3\xa9", true},      // é is one character of two bytes
        {"??", "\xc3\xa9", false},
        {"?", "\xe2\x82\xac", true},  // €
        // A final ".*" also matches the end of a name without a dot.
        {"*.*", "abc", true},
        {"*.*", "a.b", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"a*.*", "abc", true},
        {"a*.*", "xbc", false},
        {"x.*", "x", true},
        {"x.*", "xy", false},
        {"*.", "abc", false},
        // Without wildcards: that one name, whatever its case.
        {"abc", "ABC", true},
        {"A.TXT", "a.txt", true},
        {"*.TXT", "a.txt", true},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"", "a", false},
        // Case beyond ASCII.
        {"\xc3\x84RGER.txt", "\xc3\xa4rger.TXT", true},            // Ä / ä
        {"\xc5\x81*", "\xc5\x82odz", true},                         // Ł / ł
        {"\xc4\x80", "\xc4\x81", true},                             // Ā / ā
        {"\xc5\xb8", "\xc3\xbf", true},                             // Ÿ / ÿ
        {"\xce\xa3\xce\x9f\xce\xa6", "\xcf\x83\xce\xbf\xcf\x86", true},  // ΣΟΦ / σοφ
        {"\xce\xa3", "\xcf\x82", true},                             // Σ / final ς
        {"\xd0\x96*", "\xd0\xb6\xd1\x83\xd0\xba", true},            // Ж / жук
        {"\xd0\x81", "\xd1\x91", true},                             // Ё / ё
        {"\xc3\x97", "\xc3\xb7", false},                            // × and ÷ are no pair
        {"I", "\xc4\xb1", false},                                   // dotless ı stays apart
        {"SS", "\xc3\x9f", false},                                  // ß is one character
        // Bytes that are not UTF-8 only match themselves, or "?" as one character each.
        {"\xff", "\xff", true},
        {"?", "\xff", true},
        {"?", "\xc3", true},
        {"\xc3", "\xc3\xa9", false},
        {"?", "\xc0\xaf", false},  // an overlong "/" is two bytes of their own
        {"a", "\xe1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File_MaskMatches(c.mask, c.name), c.matches) << "mask \"" << c.mask << "\" name \"" << c.name << "\"";
    EXPECT_FALSE(File_MaskMatches(nullptr, "a"));
    EXPECT_FALSE(File_MaskMatches("*", nullptr));
}

TEST_F(FileSearchTest, StarDotStarListsEveryEntrySortedWithoutRegardToCase)
{
    MakeSearchFolder();
    int count = -1;
    Listing found = Find(Path("d/*.*"), &count);
    // Byte order would put "B.TXT" and "_under" before "a.txt".
    const Listing expected = {
        {".hidden", kHid | kArc},
        {"a.txt", kArc},
        {"B.TXT", kArc},
        {"c.dat", kArc},
        // Links are reported as files: neither the folder nor the read-only file they reach.
        {"dirlink", kArc},
        {"filelink", kArc},
        {"noext", kArc},
        {"ro.txt", kRO | kArc},
        {"sub", kDir},
        {"_under", kArc},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(count, static_cast<int>(expected.size()));
    // "." and ".." are never listed, even when the mask names them.
    EXPECT_EQ(Find(Path("d/*")), expected);
    EXPECT_EQ(Find(Path("d/.*")), (Listing{{".hidden", kHid | kArc}}));
    EXPECT_TRUE(Find(Path("d/.")).empty());
    EXPECT_TRUE(Find(Path("d/..")).empty());
}

TEST_F(FileSearchTest, MasksSelectByNameWithoutRegardToCase)
{
    MakeSearchFolder();
    const struct {
        const char* mask;
        std::vector<std::string> names;
    } cases[] = {
        {"d/*.TXT", {"a.txt", "B.TXT", "ro.txt"}},
        {"d/*.txt", {"a.txt", "B.TXT", "ro.txt"}},
        {"d/?.txt", {"a.txt", "B.TXT"}},
        {"d/A.TXT", {"a.txt"}},
        {"d/b.txt", {"B.TXT"}},
        {"d/SUB", {"sub"}},
        {"d/*link", {"dirlink", "filelink"}},
        {"d/inner.txt", {}},  // only the folder itself is searched
        {"d/missing", {}},
        {"d\\*.dat", {"c.dat"}},
        {"d\\sub\\*", {"inner.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& entry : Find(Path(c.mask))) names.push_back(entry.first);
        EXPECT_EQ(names, c.names) << c.mask;
    }
    // The attributes come with the match.
    EXPECT_EQ(Find(Path("d/SUB")), (Listing{{"sub", kDir}}));
    EXPECT_EQ(Find(Path("d/RO.*")), (Listing{{"ro.txt", kRO | kArc}}));
}

TEST_F(FileSearchTest, NamesDifferingOnlyInCaseAreBothListedInAFixedOrder)
{
    fs::create_directory(Path("c"));
    for (const char* name : {"same", "Same", "SAME", "other"}) WriteFile(Path("c/") + name, name);
    std::vector<std::string> names;
    for (const auto& entry : Find(Path("c/same"))) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"SAME", "Same", "same"}));
}

TEST_F(FileSearchTest, AMaskWithoutAFolderSearchesTheCurrentFolder)
{
    MakeSearchFolder();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(Path("d").c_str()), 0);
    Listing found = Find("*.dat");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(found, (Listing{{"c.dat", kArc}}));
}

TEST_F(FileSearchTest, NothingIsListedWithoutAFolderOrAName)
{
    MakeSearchFolder();
    int count = -1;
    EXPECT_TRUE(Find(Path("nope/*"), &count).empty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Find(Path("d/a.txt/*")).empty()) << "a file is no folder";
    EXPECT_TRUE(Find(Path("d/")).empty());
    EXPECT_TRUE(Find(Path("d\\")).empty());
    EXPECT_TRUE(Find("").empty());
    Listing unused;
    EXPECT_EQ(File_FindMatches(nullptr, Collect, &unused), 0);
    EXPECT_EQ(File_FindMatches(Path("d/*").c_str(), nullptr, nullptr), 0);
}

TEST_F(FileSearchTest, AttributesDescribeTheEntryItself)
{
    MakeSearchFolder();
    fs::create_directory(Path("d/rodir"));
    ASSERT_EQ(chmod(Path("d/rodir").c_str(), 0555), 0);
    fs::create_directory(Path("d/.config"));
    ASSERT_EQ(mkfifo(Path("d/pipe").c_str(), 0644), 0);
    fs::create_symlink(Path("nowhere"), Path("d/dangling"));

    const struct {
        std::string path;
        uint32_t bits;
    } cases[] = {
        {Path("d/a.txt"), kArc},
        {Path("d/ro.txt"), kRO | kArc},  // chmod 0444, whoever runs the test
        {Path("d/.hidden"), kHid | kArc},
        {Path("d/sub"), kDir},
        {Path("d/sub/"), kDir},
        {Path("d\\sub\\inner.txt"), kArc},
        {Path("d/rodir"), kRO | kDir},
        {Path("d/.config"), kHid | kDir},
        {Path("d/pipe"), 0},  // neither a folder nor a regular file
        // Links, even with a trailing separator, are not followed.
        {Path("d/dirlink"), kArc},
        {Path("d/dirlink/"), kArc},
        {Path("d/filelink"), kArc},
        {Path("d/dangling"), kArc},
        // "." and ".." are not hidden names.
        {Path("d/sub/.."), kDir},
        {"/", kDir},
    };
    for (const auto& c : cases) {
        uint32_t bits = 0xFFFF;
        EXPECT_TRUE(File_GetAttributes(c.path.c_str(), &bits)) << c.path;
        EXPECT_EQ(bits, c.bits) << c.path;
    }
    EXPECT_TRUE(File_GetAttributes(Path("d/a.txt").c_str(), nullptr));

    for (const char* path : {"", "missing"}) {
        uint32_t bits = 0xFFFF;
        EXPECT_FALSE(File_GetAttributes(path[0] ? Path(path).c_str() : path, &bits)) << path;
        EXPECT_EQ(bits, 0u);
    }
    uint32_t bits = 0xFFFF;
    EXPECT_FALSE(File_GetAttributes(nullptr, &bits));
    EXPECT_EQ(bits, 0u);
    ASSERT_EQ(chmod(Path("d/rodir").c_str(), 0755), 0);
}

// Both the rename itself and the path it takes on file systems without a no-replace rename
// must keep to the same rules.
using RenameFunction = bool (*)(const char*, const char*);

class FileRenameTest : public FileSearchTest, public ::testing::WithParamInterface<RenameFunction> {
protected:
    bool Rename(const std::string& from, const std::string& to) const { return GetParam()(from.c_str(), to.c_str()); }
};

TEST_P(FileRenameTest, RenamesAndMovesFilesAndFolders)
{
    WriteFile(Path("a.txt"), "alpha");
    fs::create_directories(Path("folder/inner"));
    WriteFile(Path("folder/inner/f"), "inside");

    EXPECT_TRUE(Rename(Path("a.txt"), Path("b.txt")));
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    EXPECT_EQ(ReadFile(Path("b.txt")), "alpha");

    // Into a folder, with backslashes.
    EXPECT_TRUE(Rename(dir_.path() + "\\b.txt", dir_.path() + "\\folder\\moved.txt"));
    EXPECT_EQ(ReadFile(Path("folder/moved.txt")), "alpha");

    // A folder moves with its contents.
    EXPECT_TRUE(Rename(Path("folder"), Path("renamed")));
    EXPECT_FALSE(fs::exists(Path("folder")));
    EXPECT_EQ(ReadFile(Path("renamed/inner/f")), "inside");
    EXPECT_EQ(ReadFile(Path("renamed/moved.txt")), "alpha");

    // A read-only file moves as well.
    WriteFile(Path("ro"), "kept");
    ASSERT_EQ(chmod(Path("ro").c_str(), 0444), 0);
    EXPECT_TRUE(Rename(Path("ro"), Path("ro2")));
    EXPECT_EQ(ReadFile(Path("ro2")), "kept");
}

TEST_P(FileRenameTest, NeverReplacesAnExistingTarget)
{
    WriteFile(Path("from.txt"), "source");
    WriteFile(Path("to.txt"), "target");
    fs::create_directory(Path("dir"));
    fs::create_directory(Path("empty"));
    WriteFile(Path("dir/f"), "in dir");
    fs::create_symlink(Path("nowhere"), Path("dangling"));

    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"from.txt", "to.txt"},    // file onto file
        {"from.txt", "dir"},       // file onto folder
        {"dir", "to.txt"},         // folder onto file
        {"dir", "empty"},          // folder onto an empty folder
        {"from.txt", "dangling"},  // onto a link, even one to nothing
        {"from.txt", "from.txt"},  // onto itself
    };
    for (const auto& c : cases) EXPECT_FALSE(Rename(Path(c.from), Path(c.to))) << c.from << " -> " << c.to;

    EXPECT_EQ(ReadFile(Path("from.txt")), "source");
    EXPECT_EQ(ReadFile(Path("to.txt")), "target");
    EXPECT_EQ(ReadFile(Path("dir/f")), "in dir");
    EXPECT_TRUE(fs::is_directory(Path("empty")));
    EXPECT_TRUE(fs::is_empty(Path("empty")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(fs::read_symlink(Path("dangling")), Path("nowhere"));
}

TEST_P(FileRenameTest, FailsWithoutASourceOrANameAndMovesLinksThemselves)
{
    EXPECT_FALSE(Rename(Path("missing"), Path("new")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("new"))));
    EXPECT_FALSE(Rename(Path("missing/deeper"), Path("new")));

    WriteFile(Path("f"), "data");
    EXPECT_FALSE(Rename(Path("f"), Path("no/such/folder/f")));
    EXPECT_FALSE(Rename(Path("f"), ""));
    EXPECT_FALSE(Rename("", Path("g")));
    EXPECT_FALSE(GetParam()(nullptr, Path("g").c_str()));
    EXPECT_FALSE(GetParam()(Path("f").c_str(), nullptr));
    EXPECT_EQ(ReadFile(Path("f")), "data");

    // A link is renamed as a link; its target stays where it is.
    fs::create_symlink(Path("f"), Path("link"));
    EXPECT_TRUE(Rename(Path("link"), Path("link2")));
    EXPECT_TRUE(fs::is_symlink(Path("link2")));
    EXPECT_EQ(fs::read_symlink(Path("link2")), Path("f"));
    EXPECT_EQ(ReadFile(Path("f")), "data");
}

INSTANTIATE_TEST_SUITE_P(Both, FileRenameTest, ::testing::Values(&File_Rename, &File_RenameWithoutReplaceFallback),
                         [](const ::testing::TestParamInfo<RenameFunction>& info) {
                             return info.param == &File_Rename ? std::string("NoReplaceRename") : std::string("Fallback");
                         });

}  // namespace
