// The language table of the "LANG" chunk.
#include "game/GameDataTestSupport.h"

TEST_F(GameDataTest, EachLanguageHasItsNameRegionAndTextPerEntry)
{
    GameDataBuilder game;
    game.Header({});
    // With three entries, a language takes five words: name, region and three texts. That is the 5
    // in the word sum below, after 3 leading words and 3 entry ids.
    game.Languages({.entryIds = {"hello", "bye", "yes"},
                    .languages = {{"English", "GB", {"Hello", "Bye", "Yes"}}, {"Deutsch", "DE", {"Hallo", "Tschuess", "Ja"}}}});
    ASSERT_TRUE(Load(game));
    const LanguageTable& t = g_Languages;
    ASSERT_EQ(t.languageCount, 2);
    ASSERT_EQ(t.entryCount, 3);
    EXPECT_EQ(t.current, 0);
    EXPECT_STREQ(t.entryIds[2], "yes");
    // The second language's name is word 3 + 3 + 5 of the body.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(t.languages[1].name), image.data() + WordAt(BodyOf("LANG") + 4 * 11));
    EXPECT_STREQ(t.languages[1].name, "Deutsch");
    EXPECT_STREQ(t.languages[1].region, "DE");
    EXPECT_STREQ(t.languages[1].texts[1], "Tschuess");
}

TEST_F(GameDataTest, LanguagesWithoutEntriesGiveAnEmptyTable)
{
    GameDataBuilder game;
    game.Header({});
    game.Languages({.languages = {{"English", "GB", {}}}});
    ASSERT_TRUE(Load(game));
    // One language was given, but without entries the loader keeps neither count, and current
    // becomes -1 instead of 0.
    EXPECT_EQ(g_Languages.languageCount, 0);
    EXPECT_EQ(g_Languages.entryCount, 0);
    EXPECT_EQ(g_Languages.current, -1);
}

TEST_F(GameDataTest, LanguageCountsBeyondTheChunkFailTheLoad)
{
    // 5000 languages plainly overrun the small chunk. The other two pairs strain the arithmetic:
    // 0x7FFFFFFE entries plus a name and a region make 0x80000000, one more than an int32_t holds,
    // and the last product needs 62 bits.
    const std::pair<uint32_t, uint32_t> counts[] = {{5000, 1}, {1, 0x7FFFFFFE}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& [languages, entries] : counts) {
        GameDataBuilder game;
        game.Header({});
        game.Languages({.entryIds = {"hello"}, .languages = {{"English", "GB", {"Hello"}}}, .languageCount = languages,
                        .entryCount = entries});
        DebugConsoleCapture debug;
        EXPECT_FALSE(Load(game)) << languages << " " << entries;
        EXPECT_EQ(g_Languages.languageCount, 0);
        EXPECT_NE(debug.Text().find("Chunk LANG is damaged\n"), std::string::npos);
        ResetLoad();
    }
}
