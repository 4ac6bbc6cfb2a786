/*
 * Checks how one run passes to the next game: Game_HandOver turns the file parsed from "-exit"
 * into a new "-game" command line and asks for a restart pass, or leaves everything alone when
 * there is no such file. The command line, header and flags live for the whole process, so the
 * tests set what they depend on before the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Parameters.h"
#include "game/CommandLine.h"
#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/StartUp.h"
#include "vm/RuntimeError.h"

TEST(HandOver, ExitBuildsTheNextCommandLineFromTokensSoQuotesSurvive)
{
    // Spaces and quotes in one name: joining the tokens into a single string and splitting it
    // again would break it apart.
    const std::string next = "/games/b \"two\" c.win";
    Game_SetCommandLine({"/usr/bin/quorvane", "-game", "a.win", "-exit", next});
    Game_ParseCommandLineTokens(Game_GetCommandLine());
    ASSERT_EQ(g_CommandLine.exitFile, next);
    g_GameHeader.displayName = "First Game";
    // Both flags start opposite to what is expected below, so the hand-over has to write them.
    VM_ErrorAbort = true;
    g_RestartPass = false;

    Game_HandOver();
    EXPECT_TRUE(g_RestartPass);
    EXPECT_FALSE(VM_ErrorAbort);
    EXPECT_EQ(Game_GetCommandLine(), (std::vector<std::string>{"-game", next}));
    EXPECT_EQ(g_CommandLine.exitFile, "");
    EXPECT_EQ(g_GameHeader.displayName, "");
    EXPECT_STREQ(Win32_GetSavePrefix(), "");

    // The next pass's parameter list starts with "-game", and the name arrives whole.
    Game_ParseCommandLineTokens(Game_GetCommandLine());
    ASSERT_EQ(Parameter_Count(), 2);
    EXPECT_STREQ(Parameter_Get(0), "-game");
    EXPECT_STREQ(Game_GetGameFile(), next.c_str());
    Game_SetGameFile(nullptr);
    g_RestartPass = false;
}

TEST(HandOver, WithoutExitNothingChanges)
{
    Game_SetCommandLine({"/usr/bin/quorvane", "-game", "a.win"});
    // An earlier parse could have left a file here, and this test parses nothing that would
    // replace it.
    g_CommandLine.exitFile.clear();
    g_GameHeader.displayName = "Kept";
    g_RestartPass = false;
    Game_HandOver();
    EXPECT_FALSE(g_RestartPass);
    EXPECT_EQ(Game_GetCommandLine().size(), 3u);
    EXPECT_EQ(g_GameHeader.displayName, "Kept");
    GameHeader_Reset();
}

TEST(ReleaseMode, OnFromStartUntilTurnedOff)
{
    // Reads the start value, so nothing run earlier in the process may have left release mode off.
    EXPECT_TRUE(Game_GetReleaseMode());
    Game_SetReleaseMode(false);
    EXPECT_FALSE(Game_GetReleaseMode());
    Game_SetReleaseMode(true);
    EXPECT_TRUE(Game_GetReleaseMode());
}
