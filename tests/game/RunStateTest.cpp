/*
 * Checks the life cycle of the run's global state: Run_InitGlobals must overwrite whatever was
 * there, and Run_FreeGlobals must release what the state holds and put defaults back. The tests
 * share process-wide globals, so each dirties or clears them before the call under test and ends
 * with Run_FreeGlobals. Leaks show up as a changed count of live strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "room/Rooms.h"
#include "value/RValue.h"

TEST(RunState, FirstValues)
{
    // Values unlike the expected defaults, so a field that the reset skips fails below instead of
    // passing by luck.
    g_RunState.score = 77;
    g_RunState.lives = 3;
    g_RunState.running = true;
    RoomChangeCode = 5;
    g_ApplicationSurface.id = 12;
    g_ApplicationSurface.drawEnabled = false;

    Run_InitGlobals();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_FALSE(g_RunState.pausedForDebugger);
    EXPECT_FALSE(g_RunState.quitRequested);
    EXPECT_EQ(RoomChangeCode, -1);
    EXPECT_EQ(g_RunState.room, 0);
    EXPECT_EQ(g_RunState.transition_kind, 0);
    EXPECT_EQ(g_RunState.score, 0);
    EXPECT_TRUE(g_RunState.show_score);
    EXPECT_FALSE(g_RunState.showScoreSet);
    EXPECT_EQ(g_RunState.lives, -1);
    EXPECT_FALSE(g_RunState.show_lives);
    EXPECT_EQ(g_RunState.health, 100.0);
    EXPECT_FALSE(g_RunState.show_health);
    EXPECT_EQ(g_RunState.view_current, 0);
    EXPECT_EQ(g_RunState.cursor_sprite, -1);
    EXPECT_EQ(g_RunState.stepCount, 0);
    EXPECT_TRUE(g_RunState.drawingEnabled);
    EXPECT_EQ(g_RunState.game_id, 0);

    // Only the health caption keeps its text; the other two read as having none.
    EXPECT_EQ(g_RunState.caption_score, nullptr);
    EXPECT_EQ(g_RunState.caption_lives, nullptr);
    ASSERT_NE(g_RunState.caption_health, nullptr);
    EXPECT_STREQ(g_RunState.caption_health->Get(), "Health: ");
    // Six letters, the colon and the trailing space; the terminator is not counted.
    EXPECT_EQ(g_RunState.caption_health->Size(), 8);
    // The global is the sole owner, so a single release frees the string.
    EXPECT_EQ(g_RunState.caption_health->m_refCount.load(), 1);

    EXPECT_EQ(static_cast<uint32_t>(g_ApplicationSurface.id), 0xFEEEDEADu);
    EXPECT_EQ(g_ApplicationSurface.width, -1);
    EXPECT_EQ(g_ApplicationSurface.height, -1);
    EXPECT_EQ(g_ApplicationSurface.requestedWidth, -1);
    EXPECT_EQ(g_ApplicationSurface.requestedHeight, -1);
    EXPECT_TRUE(g_ApplicationSurface.drawEnabled);
    Run_FreeGlobals();
}

TEST(RunState, CaptionsAreStringRecordsThatTheResetReleases)
{
    // A caption left from an earlier test would be in the baseline and then be replaced by the
    // init, leaving the count at before instead of before + 1.
    Run_FreeGlobals();
    const int64_t before = RefString_LiveCount();
    Run_InitGlobals();
    EXPECT_EQ(RefString_LiveCount(), before + 1);  // "Score: " and "Lives: " are already dropped
    // No free in between: the second init must release the first caption itself, or the count
    // would reach before + 2.
    Run_InitGlobals();
    EXPECT_EQ(RefString_LiveCount(), before + 1);
    ASSERT_NE(g_RunState.caption_health, nullptr);
    EXPECT_STREQ(g_RunState.caption_health->Get(), "Health: ");
    Run_FreeGlobals();
    EXPECT_EQ(RefString_LiveCount(), before);
}

TEST(RunState, FreeGlobalsReleasesWhatThePassOwned)
{
    Run_InitGlobals();
    Game_SetGameFile("/games/a/data.win");
    EXPECT_STREQ(Win32_GetGameDirectory(), "/games/a/");
    g_GameHeader.displayName = "A";
    g_GameHeader.windowWidth = 1024;
    g_RunState.game_id = 42;
    g_ApplicationSurface.id = 3;

    Run_FreeGlobals();
    EXPECT_EQ(g_RunState.caption_health, nullptr);
    EXPECT_EQ(Game_GetGameFile(), nullptr);
    EXPECT_STREQ(Win32_GetGameDirectory(), "");
    EXPECT_EQ(g_GameHeader.displayName, "");
    // The header goes back to its default width, not to zero.
    EXPECT_EQ(g_GameHeader.windowWidth, 800);
    EXPECT_EQ(g_RunState.game_id, 0);
    EXPECT_EQ(static_cast<uint32_t>(g_ApplicationSurface.id), 0xFEEEDEADu);
    Run_FreeGlobals();  // nothing left to free: harmless
}
