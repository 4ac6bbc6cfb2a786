// The debug-information file: its tables and the bounds of every lookup.
#include "game/GameDataTestSupport.h"

namespace {

class DebugInfoTest : public GameDataTest {
protected:
    void LoadDebug(DebugInfoBuilder& debug)
    {
        file = debug.Build();
        DebugInfo_Load(file.data(), static_cast<int64_t>(file.size()));
    }
    std::vector<uint8_t> file;
};

std::vector<uint32_t> Words(const uint8_t* p, int32_t bytes)
{
    std::vector<uint32_t> words(static_cast<size_t>(bytes) / 4);
    std::memcpy(words.data(), p, static_cast<size_t>(bytes));
    return words;
}

}  // namespace

TEST_F(DebugInfoTest, EachCodeFindsItsLineTableAndSourceText)
{
    DebugInfoBuilder debug;
    debug.LineTables({1, 0, 5}, {{10, 20}, {7, 8, 9}});
    debug.Sources({std::string("a = 1;"), std::nullopt, std::string("b = 2;")});
    debug.Instances({"inst_1", "inst_2"});
    LoadDebug(debug);

    const uint8_t* words = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(DebugInfo_GetLineTable(0, &words, &length));
    EXPECT_EQ(Words(words, length), (std::vector<uint32_t>{7, 8, 9}));
    ASSERT_TRUE(DebugInfo_GetLineTable(1, &words, &length));
    EXPECT_EQ(Words(words, length), (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(DebugInfo_GetEntry(2), nullptr);   // entry number 5 beyond the 2 entries
    EXPECT_EQ(DebugInfo_GetEntry(3), nullptr);   // beyond the 3 codes
    EXPECT_EQ(DebugInfo_GetEntry(-1), nullptr);
    EXPECT_STREQ(DebugInfo_GetSourceText(0), "a = 1;");
    EXPECT_EQ(DebugInfo_GetSourceText(1), nullptr);  // no record
    EXPECT_STREQ(DebugInfo_GetSourceText(2), "b = 2;");
    EXPECT_EQ(DebugInfo_InstanceCount(), 2);
}

// Mended: the source table was read without its count, and an entry's word count was trusted.
TEST_F(DebugInfoTest, LookupsStayWithinTheCountsAndTheFile)
{
    DebugInfoBuilder debug;
    debug.LineTables({0}, {{1, 2, 3}});
    debug.Sources({std::string("only")});
    debug.Order({"SCPT", "DBGI"});  // the entry is the last thing in the file
    LoadDebug(debug);
    EXPECT_EQ(DebugInfo_GetSourceText(1), nullptr);
    EXPECT_EQ(DebugInfo_GetSourceText(1000000), nullptr);
    ASSERT_NE(DebugInfo_GetEntry(0), nullptr);

    // The entry's word count grows past the end of the file.
    const uint8_t* entry = DebugInfo_GetEntry(0);
    const size_t at = static_cast<size_t>(entry - file.data());
    file[at] = 200;
    EXPECT_EQ(DebugInfo_GetEntry(0), nullptr);
    EXPECT_FALSE(DebugInfo_GetLineTable(0, nullptr, nullptr));
}

TEST_F(DebugInfoTest, OtherChunksAreLoggedAndPassedOverAndAWrongFormSizeReadsNothing)
{
    DebugInfoBuilder debug;
    debug.AddRaw("ABCD", {1, 2, 3, 4});
    debug.Sources({std::string("kept")});
    ConsoleCapture trace(VerboseConsole);
    LoadDebug(debug);
    EXPECT_NE(trace.Text().find("Process Chunk: ABCD   4\n"), std::string::npos) << trace.Text();
    EXPECT_STREQ(DebugInfo_GetSourceText(0), "kept");

    debug.formSizeDelta = 8;
    LoadDebug(debug);
    EXPECT_EQ(DebugInfo_GetSourceText(0), nullptr);
}

TEST_F(DebugInfoTest, TablesRunningPastTheirChunkAreNotKept)
{
    DebugInfoBuilder debug;
    ChunkWriter& lines = debug.LineTables({0, 0}, {{1}});
    lines.Set32(0, 500);  // 500 codes in a chunk of a few words
    ChunkWriter& sources = debug.Sources({std::string("x")});
    sources.Set32(0, 0x40000000);
    LoadDebug(debug);
    EXPECT_EQ(DebugInfo_GetEntry(0), nullptr);
    EXPECT_EQ(DebugInfo_GetSourceText(0), nullptr);
}
