/*
 * Checks what the game takes from its process: the save folder prefix, the folders of the game and
 * the program, and the message pump. The save prefix and the game folder are kept once found, so
 * the tests reset them before a changed header, variable or game file can count. Environment
 * changes go through a scope object that puts the old values back when the fixture is destroyed.
 * The pump tests first record the calling thread as the main one and empty the event queue, since
 * both are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "game/GameHeader.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "support/ConsoleCapture.h"
#include "support/EventQueue.h"

namespace {

// Sets or clears environment variables for one test.
class EnvScope {
public:
    void Set(const char* name, const char* value)
    {
        Save(name);
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope()
    {
        // Undone newest first, so that a variable set several times ends at its first saved value.
        // XDG_DATA_HOME, cleared by SetUp and then set to /data, is cleared again before it gets
        // back its value from before the test.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
            else unsetenv(it->name.c_str());
        }
    }

private:
    void Save(const char* name)
    {
        const char* old = std::getenv(name);
        // The flag tells a variable that was unset from one that was empty. The value is copied
        // because a later setenv may invalidate what getenv returned.
        m_saved.push_back({name, old != nullptr ? old : "", old != nullptr});
    }
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> m_saved;
};

class VerboseCapture : public ConsoleCapture {
public:
    VerboseCapture() : ConsoleCapture(VerboseConsole) {}
};

class SavePrefixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameHeader_Reset();
        Win32_ResetSavePrefix();
        env.Set("HOME", "/home/player");
        env.Set("XDG_DATA_HOME", nullptr);
        env.Set("XDG_CONFIG_HOME", nullptr);
    }
    void TearDown() override
    {
        GameHeader_Reset();
        Win32_ResetSavePrefix();
    }
    EnvScope env;
};

}  // namespace

TEST_F(SavePrefixTest, TheDisplayNameUnderTheXdgDataFolderIsLoggedOnce)
{
    g_GameHeader.displayName = "My Game";
    VerboseCapture verbose;
    EXPECT_STREQ(Win32_GetSavePrefix(), "/home/player/.local/share/My Game/");
    EXPECT_STREQ(Win32_GetSavePrefix(), "/home/player/.local/share/My Game/");
    EXPECT_EQ(verbose.Text(), "SavePrePend = /home/player/.local/share/My Game/\n");
}

TEST_F(SavePrefixTest, XdgVariablesAndTheRoamingFlagChooseTheBase)
{
    // Only an absolute path counts: a relative or empty XDG_DATA_HOME falls back to the folder
    // under HOME. The roaming flag switches to XDG_CONFIG_HOME, which is ignored without it.
    struct Case {
        const char* dataHome;
        const char* configHome;
        bool roaming;
        const char* expected;
    } cases[] = {
        {"/data", nullptr, false, "/data/G/"},
        {"relative/ignored", nullptr, false, "/home/player/.local/share/G/"},
        {"", nullptr, false, "/home/player/.local/share/G/"},
        {"/data", nullptr, true, "/home/player/.config/G/"},
        {nullptr, "/cfg", true, "/cfg/G/"},
        {nullptr, "/cfg", false, "/home/player/.local/share/G/"},
    };
    for (const Case& c : cases) {
        Win32_ResetSavePrefix();
        env.Set("XDG_DATA_HOME", c.dataHome);
        env.Set("XDG_CONFIG_HOME", c.configHome);
        g_GameHeader.displayName = "G";
        g_GameHeader.infoFlags = c.roaming ? kInfoRoamingSaveFolder : 0;
        EXPECT_STREQ(Win32_GetSavePrefix(), c.expected) << (c.dataHome ? c.dataHome : "-") << " " << c.roaming;
    }
}

TEST_F(SavePrefixTest, NoDisplayNameOrNoHomeGivesTheEmptyPrefixUntilOneExists)
{
    VerboseCapture verbose;
    EXPECT_STREQ(Win32_GetSavePrefix(), "");
    g_GameHeader.displayName = "Late";
    env.Set("HOME", nullptr);
    EXPECT_STREQ(Win32_GetSavePrefix(), "");
    EXPECT_EQ(verbose.Text(), "");
    env.Set("HOME", "/h");
    // Works without a reset: an empty prefix is not kept, only a found one.
    EXPECT_STREQ(Win32_GetSavePrefix(), "/h/.local/share/Late/");
}

TEST(DisplayNameFolder, SeparatorsAndNulBecomeUnderscoresAndDotNamesFallBack)
{
    struct Case {
        // A std::string, because one name contains a NUL: its length of 8 is 3 + 1 + 4, where a
        // plain literal would stop after the first 3.
        std::string name;
        std::string folder;
    } cases[] = {
        {"Plain Name", "Plain Name"},
        {"../../etc", ".._.._etc"},
        {"a/b\\c", "a_b_c"},
        {std::string("nul\0here", 8), "nul_here"},
        {"", kFallbackFolderName},
        {".", kFallbackFolderName},
        {"..", kFallbackFolderName},
        {"...", "..."},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(Game_FolderNameFromDisplayName(c.name), c.folder) << c.name;
}

TEST(GameDirectory, TheGameFilesFolderWithItsSeparator)
{
    // Where a path has a slash, a backslash is part of a name, as in the third row. Without a
    // slash the backslash separates, and the folder still ends in a slash.
    struct Case {
        const char* file;
        const char* folder;
    } cases[] = {
        {"/games/x/data.win", "/games/x/"},
        {"C:\\games\\data.win", "C:\\games/"},
        {"/a\\b/c.win", "/a\\b/"},
        {"data.win", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        Game_SetGameFile(c.file);
        Win32_ResetGameDirectory();
        EXPECT_STREQ(Win32_GetGameDirectory(), c.folder) << (c.file ? c.file : "none");
    }
    // Kept until reset, even when the game file changes.
    Game_SetGameFile("/one/a.win");
    Win32_ResetGameDirectory();
    Win32_GetGameDirectory();
    Game_SetGameFile("/two/b.win");
    EXPECT_STREQ(Win32_GetGameDirectory(), "/one/");
    Win32_ResetGameDirectory();
    Game_SetGameFile(nullptr);
}

TEST(ExePath, ThePathOfTheRunningProgram)
{
    char expected[4096];
    const ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, hence the byte kept free above.
    expected[n] = '\0';
    EXPECT_STREQ(Win32_GetExePath(), expected);
    EXPECT_EQ(Win32_GetExePath(), Win32_GetExePath());
}

TEST(MessagePump, OnlyTheMainThreadPumps)
{
    Win32_RecordMainThread();
    EXPECT_TRUE(Win32_IsMainThread());
    // Starts as true, so only the thread's own answer can make it false; the join makes that write
    // visible before it is read.
    bool other = true;
    std::thread([&] {
        other = Win32_IsMainThread();
        Win32_ProcessMessages();  // returns at once
    }).join();
    EXPECT_FALSE(other);
    g_RunState.running = true;
    EventQueue_Flush();
    Win32_ProcessMessages();  // no event waits: nothing happens
    EXPECT_TRUE(g_RunState.running);
    g_RunState.running = false;
}

#include <SDL.h>

TEST(MessagePump, TheQuitEventEndsTheRunAndAsksToQuit)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    Win32_RecordMainThread();
    g_RunState.running = true;
    g_RunState.quitRequested = false;
    EventQueue_Flush();
    Win32_PostQuit();
    Win32_ProcessMessages();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_TRUE(g_RunState.quitRequested);
    // SDL counts the starts of a subsystem, so this pairs with the one above.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_RunState.quitRequested = false;
}
