// The Steam layer against a stand-in library: start-up and shut-down order, the frame step's
// callback pump and the store of changed statistics, statistics and achievements, identity and
// overlay built-ins, and every built-in's answer while Steam is off.
#include <dlfcn.h>

#include "ExtTestSupport.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "ext/Extensions.h"
#include "ext/Steam.h"
#include "ext/SteamLib.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"

namespace {

uint32_t g_appId = 0;
std::string g_folder;
std::vector<int32_t> g_posted;

// The stand-in's scripting entry points.
struct FakeControls {
    void* module = nullptr;
    const char* (*calls)() = nullptr;
    void (*reset)() = nullptr;
    void (*setInit)(bool) = nullptr;
    void (*setStore)(bool) = nullptr;
    void (*setNameKnown)(bool) = nullptr;
    void (*queue)(int, const void*, int) = nullptr;
};

FakeControls OpenFake()
{
    FakeControls f;
    f.module = dlopen(QV_FAKE_STEAM, RTLD_NOW);
    f.calls = reinterpret_cast<const char* (*)()>(dlsym(f.module, "FakeSteam_Calls"));
    f.reset = reinterpret_cast<void (*)()>(dlsym(f.module, "FakeSteam_Reset"));
    f.setInit = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetInitResult"));
    f.setStore = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetStoreResult"));
    f.setNameKnown = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetNameKnown"));
    f.queue = reinterpret_cast<void (*)(int, const void*, int)>(dlsym(f.module, "FakeSteam_Queue"));
    return f;
}

class SteamTest : public ExtTest {
protected:
    void SetUp() override
    {
        fake = OpenFake();
        ASSERT_NE(fake.reset, nullptr);
        fake.reset();
        g_folder = dir.path();
        g_posted.clear();
        g_SteamServices.appId = [] { return g_appId; };
        g_SteamServices.programFolder = [] { return g_folder.c_str(); };
        g_SteamServices.postMapEvent = [](int32_t map, int32_t event) {
            EXPECT_EQ(event, 69);
            g_posted.push_back(map);
        };
        g_SteamServices.libraryPath = QV_FAKE_STEAM;
        ExtTest::SetUp();
    }
    void TearDown() override
    {
        Steam_Reset();
        g_SteamServices = SteamServices{};
        g_appId = 0;
        ExtTest::TearDown();
        dlclose(fake.module);
    }
    // The group registers with no application id, so its start-up does nothing; a test then
    // starts the layer with its own id.
    void RegisterGroups() override
    {
        BuiltinsTest::RegisterGroups();
        Steam_RegisterBuiltins();
    }
    void Start(uint32_t appId)
    {
        g_appId = appId;
        Steam_Init();
    }
    std::string Calls() const { return fake.calls(); }
    void Queue(int id, const void* data, int size) { fake.queue(id, data, size); }
    void StatsArrive(uint64_t game, int32_t result)
    {
        UserStatsReceived_t r{game, result, 7};
        Queue(kUserStatsReceived, &r, sizeof r);
        Steam_Update();
    }

    FakeControls fake;
    TempDir dir;
};

TEST_F(SteamTest, WithoutAnApplicationIdNothingLoadsAndEveryBuiltinAnswersOff)
{
    Start(0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("steam_appid.txt")));
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(IndexOf("steam_ugc_send_query") - IndexOf("steam_activate_overlay"), 80);
    RunSteps({
        {"steam_initialised", {}, "0"},
        {"steam_get_persona_name", {}, "''"},
        {"steam_get_user_steam_id", {}, "i64 -1"},
        {"steam_activate_overlay_browser", {S("http://x")}, "0"},
        {"steam_activate_overlay_store", {R(1)}, "0"},
        {"steam_activate_overlay_user", {S("a"), R(1)}, "0"},
        {"steam_get_user_persona_name", {R(1)}, "0"},
        {"steam_reset_all_stats", {}, "undefined"},
        {"steam_ugc_start_item_update", {R(1), R(2)}, "undefined"},
        {"steam_ugc_create_query_all", {R(0), R(0), R(1)}, "i64 -1"},
        {"steam_file_read", {S("f")}, "''"},
        {"steam_current_game_language", {R(0)}, "''"},
        {"steam_set_achievement", {S("a")}, "-1"},
        {"steam_stats_ready", {}, "-1"},
        {"steam_upload_score", {S("b"), R(1)}, "-1"},
    });
    Steam_Update();
    Steam_Shutdown();
    EXPECT_EQ(Calls(), "");
}

TEST_F(SteamTest, FailedStartsLeaveSteamOffWithTheirReasons)
{
    struct Case {
        const char* library;
        bool initResult;
        const char* logged;
    } cases[] = {
        {"/nonexistent/libsteam_api.so", true, "SteamInit failed: Error loading steam_api.dll\n"},
        {TestLibrary(), true, "SteamInit failed: Failed to find steam api functions\n"},
        {QV_FAKE_STEAM, false, "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"},
    };
    for (const Case& c : cases) {
        Steam_Reset();
        fake.reset();
        fake.setInit(c.initResult);
        g_SteamServices.libraryPath = c.library;
        DebugConsoleCapture debug;
        Start(480);
        EXPECT_NE(debug.Text().find(c.logged), std::string::npos) << debug.Text();
        EXPECT_EQ(Call("steam_initialised"), "0");
        Steam_Init();
        EXPECT_NE(debug.Text().find("Steam already initialised\n"), std::string::npos);
    }
}

TEST_F(SteamTest, StartUpWritesTheApplicationIdAndRegistersInOrder)
{
    TempDir::Write(dir.Path("steam_appid.txt"), "999999");
    Start(480);
    EXPECT_EQ(TempDir::Read(dir.Path("steam_appid.txt")), "480");
    EXPECT_EQ(Call("steam_initialised"), "1");
    EXPECT_EQ(Calls(), "InitSafe;RegisterCallback 1102 size 12;RegisterCallback 1103 size 148;RegisterCallback 1101 size 20;"
                       "RequestCurrentStats;RegisterCallback 2302 size 1;HookScreenshots 1;RegisterCallback 331 size 1;");
    ConsoleCapture output(OutputConsole);
    Steam_Reset();
    EXPECT_EQ(output.Text(), "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\n"
                             "Steam_Shutdown6\nSteam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n");
}

TEST_F(SteamTest, ChangesAreStoredOncePerFrameAndRetriedWhileTheStoreFails)
{
    Start(480);
    RunSteps({
        {"steam_stats_ready", {}, "0"},
        {"steam_set_achievement", {S("WIN")}, "0"},  // before the statistics arrived
    });
    StatsArrive(999, 1);  // another game's statistics
    EXPECT_EQ(Call("steam_stats_ready"), "0");
    StatsArrive(480, 1);
    RunSteps({
        {"steam_stats_ready", {}, "1"},
        {"steam_set_achievement", {S("WIN")}, "1"},
        {"steam_get_achievement", {S("WIN")}, "1"},
        {"steam_get_achievement", {S("LOSE")}, "0"},
        {"steam_set_stat_int", {S("kills"), R(12)}, "1"},
        {"steam_get_stat_int", {S("kills")}, "12"},
        {"steam_get_stat_int", {S("absent")}, "0"},
    });
    const auto stores = [&] {
        const std::string all = Calls();
        size_t n = 0;
        for (size_t at = all.find("StoreStats"); at != std::string::npos; at = all.find("StoreStats", at + 1)) ++n;
        return n;
    };
    fake.setStore(false);
    Steam_Update();
    EXPECT_EQ(stores(), 1u);
    fake.setStore(true);
    Steam_Update();
    EXPECT_EQ(stores(), 2u);
    Steam_Update();
    EXPECT_EQ(stores(), 2u);
}

TEST_F(SteamTest, IdentityOverlayAndScreenshots)
{
    Start(480);
    RunSteps({
        {"steam_get_persona_name", {}, "'Player One'"},
        {"steam_is_user_logged_on", {}, "1"},
        {"steam_get_user_steam_id", {}, "i64 76561197971525103"},
        {"steam_get_user_account_id", {}, "11259375"},
        {"steam_get_app_id", {}, "480"},
        {"steam_current_game_language", {R(0)}, "'english'"},
        {"steam_available_languages", {R(0)}, "'english,german'"},
        {"steam_is_overlay_enabled", {}, "1"},
        {"steam_activate_overlay", {R(5)}, "1"},
        {"steam_activate_overlay", {R(6)}, "0"},
        {"steam_activate_overlay", {R(-1)}, "0"},
        {"steam_activate_overlay_browser", {S("https://example.com")}, "1"},
        {"steam_is_overlay_activated", {}, "0"},
        {"steam_is_screenshot_requested", {}, "0"},
    });
    EXPECT_NE(Calls().find("Overlay Achievements;Browser https://example.com;"), std::string::npos);
    const GameOverlayActivated_t on{1};
    Queue(kGameOverlayActivated, &on, sizeof on);
    Queue(kScreenshotRequested, &on, 1);
    Steam_Update();
    RunSteps({
        {"steam_is_overlay_activated", {}, "1"},
        {"steam_is_screenshot_requested", {}, "1"},
        {"steam_is_screenshot_requested", {}, "0"},
    });
}

TEST_F(SteamTest, APersonaNameRequestAnswersTheIdItsEventCarries)
{
    Start(480);
    const int32_t first = Id("steam_get_user_persona_name", {A::I64(1234)});
    ASSERT_EQ(g_posted.size(), 1u);
    CDS_Map* map = DsMap_Get(g_posted[0]);
    ASSERT_NE(map, nullptr);
    RValue key;
    RValue_InitString(&key, "id");
    const DsMapEntry* id = map->Find(&key);
    RValue_Release(&key);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->value.val, first);
    DsMap_DestroyId(g_posted[0]);
    // A name still to be fetched: the id is used up, no event.
    fake.setNameKnown(false);
    const int32_t second = Id("steam_get_user_persona_name", {A::I64(1234)});
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(g_posted.size(), 1u);
    fake.setNameKnown(true);
    EXPECT_EQ(Id("steam_get_user_persona_name", {A::I64(1)}), second + 1);
    for (size_t i = 1; i < g_posted.size(); ++i) DsMap_DestroyId(g_posted[i]);
}

TEST_F(SteamTest, CloudFilesAreWrittenReadAndDeleted)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    std::filesystem::create_directories(dir.Path("save"));
    TempDir::Write(dir.Path("save/local.txt"), "from disk");
    Start(480);
    RunSteps({
        {"steam_file_exists", {S("a.txt")}, "0"},
        {"steam_file_read", {S("a.txt")}, "''"},
        // A size beyond the text is cut to the text.
        {"steam_file_write", {S("a.txt"), S("hello"), R(4096)}, "1"},
        {"steam_file_exists", {S("a.txt")}, "1"},
        {"steam_file_size", {S("a.txt")}, "5"},
        {"steam_file_read", {S("a.txt")}, "'hello'"},
        {"steam_file_write", {S("b.txt"), S("hello"), R(2)}, "1"},
        {"steam_file_read", {S("b.txt")}, "'he'"},
        {"steam_file_write_file", {S("c.txt"), S("local.txt")}, "1"},
        {"steam_file_read", {S("c.txt")}, "'from disk'"},
        {"steam_file_write_file", {S("d.txt"), S("missing.txt")}, "0"},
        {"steam_get_quota_total", {}, "1000"},
        {"steam_get_quota_free", {}, "997"},
        {"steam_file_delete", {S("a.txt")}, "1"},
        {"steam_file_delete", {S("a.txt")}, "0"},
        {"steam_file_share", {S("a.txt")}, "0"},
    });
    EXPECT_NE(Calls().find("FileWrite a.txt 5;SetSyncPlatforms a.txt -1;"), std::string::npos);
}

}  // namespace
