#include <gtest/gtest.h>

#include "value/Arguments.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

char* Keep(const std::string& text)
{
    char* at = Code_TempStringAlloc(text.size() + 1);
    std::memcpy(at, text.c_str(), text.size() + 1);
    return at;
}

// Each test starts from the arena's first block: a reset keeps the largest block, and sizes
// taken from it would grow with every test that ran before in the same process.
TEST(ScratchArena, TextsStayInPlaceUntilTheResetAcrossGrowth)
{
    Code_TempStringFree();
    const size_t first = Code_TempStringCapacity();
    std::vector<std::pair<char*, std::string>> kept;
    // Enough texts to outgrow the block several times, one of them larger than any block yet.
    for (int i = 0; i < 200; ++i) {
        const std::string text = (i == 150 ? std::string(first * 4, 'L') : "text number " + std::to_string(i));
        kept.emplace_back(Keep(text), text);
    }
    for (const auto& [at, text] : kept) ASSERT_EQ(std::string(at), text);
    Code_TempStringReset();
    // One block is kept, and it is at least as large as the largest request.
    EXPECT_GE(Code_TempStringCapacity(), first * 4 + 1);
    char* again = Code_TempStringAlloc(16);
    EXPECT_NE(again, nullptr);
}

TEST(ScratchArena, GrowthFollowsTheOneBlockRule)
{
    Code_TempStringFree();
    const size_t capacity = Code_TempStringCapacity();
    Code_TempStringAlloc(capacity - 10);
    // In use (capacity - 10) plus 20 exceeds the capacity: 3/2 of it is the larger choice.
    Code_TempStringAlloc(20);
    EXPECT_EQ(Code_TempStringCapacity(), capacity + capacity / 2 - 20);
    Code_TempStringReset();
    EXPECT_EQ(Code_TempStringCapacity(), capacity + capacity / 2);
    // A request larger than 3/2 of the capacity gets 3/2 of itself.
    const size_t big = Code_TempStringCapacity() * 2;
    Code_TempStringAlloc(big);
    Code_TempStringReset();
    EXPECT_EQ(Code_TempStringCapacity(), big + big / 2);
    EXPECT_EQ(Code_TempStringAlloc(SIZE_MAX), nullptr);
}

TEST(ScratchArena, ARefusedGrowthAnswersNullAndKeepsTheTextsHandedOut)
{
    Code_TempStringFree();
    char* kept = Keep("kept");
    // 3/2 of this is past what the memory manager hands out.
    EXPECT_EQ(Code_TempStringAlloc(0xFFFFFFDFu), nullptr);
    EXPECT_STREQ(kept, "kept");
    char* next = Keep("next");
    EXPECT_EQ(next, kept + 5);
    Code_TempStringFree();
}

}  // namespace
