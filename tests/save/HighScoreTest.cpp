// The high-score table: places by descending value, "hiscore.dat" written whole when changed
// (through a temporary file) and read back, with damaged files never read past their end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/HighScore.h"
#include "game/InputServices.h"
#include "input/InputHooks.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"

namespace {

// Drives the global high-score functions against a temporary folder made fresh for each test. The
// table outlives a single test, so set-up clears it and loads from the empty folder, and tear-down
// clears it again. Tests add scores, save, then inspect the raw bytes of the file or write altered
// bytes back and load them into a cleared table. The last test reaches the same table through the
// function pointers in g_InputGame.
class HighScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scope must be in place before the load, so that hiscore.dat is looked up in the
        // temporary folder.
        folder = std::make_unique<GameFolderScope>(dir.path(), dir.path());
        HighScore_Clear();
        HighScore_Load();
    }
    void TearDown() override
    {
        HighScore_Clear();
        folder.reset();
    }

    std::string FilePath() const { return dir.path() + "/hiscore.dat"; }
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(FilePath(), std::ios::binary);
        // Stream-buffer iterators copy raw bytes without skipping whitespace; a file that does not
        // open gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::vector<uint8_t>& bytes) const
    {
        // Truncating matters because successive cases reuse the path: a shorter file must not keep
        // the tail of a longer one.
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<int32_t> Values()
    {
        std::vector<int32_t> v;
        for (int32_t place = 1; place <= kHighScoreCount; ++place) v.push_back(HighScore_GetValue(place));
        return v;
    }

    // Declared before folder, so it is destroyed after it and the directory outlives the scope
    // that uses its path.
    TempDir dir;
    std::unique_ptr<GameFolderScope> folder;
};

TEST_F(HighScoreTest, ANewTableHoldsTenNobodiesAndOnlyABetterScoreEnters)
{
    for (int32_t place = 1; place <= 10; ++place) {
        EXPECT_STREQ(HighScore_GetName(place), "<nobody>");
        EXPECT_EQ(HighScore_GetValue(place), 0);
    }
    // Places run from 1 to 10, so 0 and 11 are the nearest values outside the range.
    EXPECT_STREQ(HighScore_GetName(0), "");
    EXPECT_STREQ(HighScore_GetName(11), "");
    // A 0 ties with the ten zeros already there and a tie ranks below, so it finds no place and
    // the table stays unchanged.
    HighScore_Add("zero", 0);
    EXPECT_FALSE(HighScore_Changed());
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>");
    HighScore_Add("one", 1);
    EXPECT_TRUE(HighScore_Changed());
    EXPECT_STREQ(HighScore_GetName(1), "one");
    // The last place counts from 0 while names and values count from 1: place 1 is reported as 0.
    EXPECT_EQ(HighScore_LastPlace(), 0);
}

TEST_F(HighScoreTest, AnEqualScoreGoesBelowAndTheTenthFallsOff)
{
    for (int32_t v : {50, 40, 30, 20, 10}) HighScore_Add(("p" + std::to_string(v)).c_str(), v);
    HighScore_Add("again", 30);
    EXPECT_STREQ(HighScore_GetName(3), "p30");
    EXPECT_STREQ(HighScore_GetName(4), "again");
    EXPECT_EQ(HighScore_LastPlace(), 3);
    // Six scores are in so far; these four fill the table, so the next entry has to push one out.
    for (int32_t v : {60, 70, 80, 90}) HighScore_Add("top", v);
    EXPECT_EQ(Values(), (std::vector<int32_t>{90, 80, 70, 60, 50, 40, 30, 30, 20, 10}));
    // 15 ranks above 10 and takes the tenth place, and 10 drops out.
    HighScore_Add("last", 15);
    EXPECT_EQ(Values(), (std::vector<int32_t>{90, 80, 70, 60, 50, 40, 30, 30, 20, 15}));
}

TEST_F(HighScoreTest, TheFilePadsNamesWithF0AndStoresItsTotalLength)
{
    HighScore_Add("abcde", 30);   // 5 bytes: 3 bytes of padding
    HighScore_Add("abcd", 20);    // 4 bytes: none
    HighScore_Add(nullptr, 10);   // no name: length 0
    HighScore_SaveIfChanged();
    EXPECT_FALSE(HighScore_Changed());
    const std::vector<uint8_t> b = FileBytes();
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "HISC");
    // The total is little-endian. The top byte is widened to unsigned first, because shifting it
    // by 24 as an int could reach the sign bit.
    const uint32_t total = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
    EXPECT_EQ(total, b.size());
    // Each entry is a 4-byte length, the name padded to a multiple of 4, and a 4-byte value: 16,
    // 12 and 8 bytes here.
    const std::vector<uint8_t> first = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 30, 0, 0, 0,
                                        4, 0, 0, 0, 'a', 'b', 'c', 'd', 20, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 8 + static_cast<long>(first.size())), first);
    // Only the file remains in the folder: the temporary one was renamed over it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    // Read back into a cleared table.
    HighScore_Clear();
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "abcde");
    EXPECT_STREQ(HighScore_GetName(2), "abcd");
    // A null name comes back as an empty string, not as the placeholder of an unused place.
    EXPECT_STREQ(HighScore_GetName(3), "");
    EXPECT_EQ(Values(), (std::vector<int32_t>{30, 20, 10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(HighScore_Changed());
}

TEST_F(HighScoreTest, AnUnchangedTableWritesNothing)
{
    HighScore_SaveIfChanged();
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(HighScoreTest, ForeignLyingAndShortFilesAreNeverReadPastTheirEnd)
{
    HighScore_Add("best", 99);
    HighScore_Add("next", 50);
    HighScore_SaveIfChanged();
    const std::vector<uint8_t> good = FileBytes();

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> values;  // after reading into a cleared table
    };
    std::vector<uint8_t> lying = good;
    // Only the low byte of the total is raised, so the header claims one byte more than the file
    // has.
    lying[4] = static_cast<uint8_t>(good.size() + 1);
    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    std::vector<uint8_t> longName = good;
    // Offset 8 follows the header and starts the first length word, so 01 01 00 00 reads as
    // 0x0101, one above the limit.
    longName[8] = 0x01;  // a first name of 257 bytes ends the reading there
    longName[9] = 0x01;
    const std::vector<int32_t> cleared(10, 0);
    // In the last case, 8 + 12 + 6 bytes keep the header, the whole "best" entry and 6 bytes of
    // the next, so 99 survives alone.
    const Case cases[] = {
        {"a header total above the file size", lying, cleared},
        {"another magic", foreign, cleared},
        {"a name longer than 256 bytes", longName, cleared},
        {"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 8), cleared},
        {"cut inside the second entry", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 12 + 6), {99, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy is patched only when shorter than the good file; the full-length cases, such as
        // the lying total, must keep their bytes.
        std::vector<uint8_t> bytes = c.bytes;
        // A cut file keeps a total that fits it, so only the cut itself stops the reading.
        if (bytes.size() >= 8 && bytes.size() < good.size()) bytes[4] = static_cast<uint8_t>(bytes.size()), bytes[5] = 0;
        WriteFile(bytes);
        HighScore_Clear();
        HighScore_Load();
        EXPECT_EQ(Values(), c.values);
        // Loading does not count as a change, even when the file is refused.
        EXPECT_FALSE(HighScore_Changed());
    }
    // Every cut of a good file reads without running past its end.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        if (cut >= 8) bytes[4] = static_cast<uint8_t>(cut), bytes[5] = 0;
        WriteFile(bytes);
        HighScore_Clear();
        HighScore_Load();
    }
}

TEST_F(HighScoreTest, TheInteractionBuiltInsReachTheTable)
{
    // Emptied first, so a non-null pointer afterwards shows that the install call set it.
    g_InputGame = InputGameServices{};
    Game_InstallInputServices();
    ASSERT_NE(g_InputGame.highscoreAdd, nullptr);
    g_InputGame.highscoreAdd("hook", 5);
    EXPECT_STREQ(g_InputGame.highscoreName(1), "hook");
    EXPECT_EQ(g_InputGame.highscoreValue(1), 5);
    g_InputGame.highscoreClear();
    EXPECT_STREQ(g_InputGame.highscoreName(1), "<nobody>");
    EXPECT_NE(g_InputGame.drawText, nullptr);
    // The hooks are global too and the fixture does not reset them, so the test empties them
    // itself.
    g_InputGame = InputGameServices{};
}

}  // namespace
