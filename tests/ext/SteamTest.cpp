// The Steam layer against a stand-in library: start-up and shut-down order, the frame step's
// callback pump and the store of changed statistics, statistics and achievements, identity and
// overlay built-ins, and every built-in's answer while Steam is off.
#include <dlfcn.h>

#include "ExtTestSupport.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Buffers.h"
#include "data/Files.h"
#include "value/Array.h"
#include "ext/Extensions.h"
#include "ext/Steam.h"
#include "ext/SteamLib.h"
#include "game/AsyncServices.h"
#include "net/AsyncRequests.h"
#include "net/Network.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"

namespace {

// These three live outside the fixture because the service lambdas have no captures and can reach
// only variables of this kind.
uint32_t g_appId = 0;
std::string g_folder;
// Collects the ids of the maps posted as events, in order of arrival. The test that receives them
// has to destroy them.
std::vector<int32_t> g_posted;

// The stand-in's scripting entry points.
struct FakeControls {
    // The handle is kept until TearDown closes it; the function pointers below lead into this
    // module and are invalid after that.
    void* module = nullptr;
    const char* (*calls)() = nullptr;
    void (*reset)() = nullptr;
    void (*setInit)(bool) = nullptr;
    void (*setStore)(bool) = nullptr;
    void (*setNameKnown)(bool) = nullptr;
    void (*queue)(int, const void*, int) = nullptr;
    void (*addBoard)(const char*, uint64_t) = nullptr;
    void (*setEntryCount)(int) = nullptr;
    void (*setFriendName)(const char*) = nullptr;
    int (*lastDetailCount)() = nullptr;
    int32_t (*lastDetail)(int) = nullptr;
};

// The test and the Steam layer load the same file, and the dynamic loader gives both the same
// instance. This is why results scripted here affect the layer, and why its calls appear in this
// log.
FakeControls OpenFake()
{
    FakeControls f;
    // RTLD_NOW resolves the library's symbols while loading, so an unresolved one fails here and
    // not in the middle of a test.
    f.module = dlopen(QV_FAKE_STEAM, RTLD_NOW);
    f.calls = reinterpret_cast<const char* (*)()>(dlsym(f.module, "FakeSteam_Calls"));
    f.reset = reinterpret_cast<void (*)()>(dlsym(f.module, "FakeSteam_Reset"));
    f.setInit = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetInitResult"));
    f.setStore = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetStoreResult"));
    f.setNameKnown = reinterpret_cast<void (*)(bool)>(dlsym(f.module, "FakeSteam_SetNameKnown"));
    f.queue = reinterpret_cast<void (*)(int, const void*, int)>(dlsym(f.module, "FakeSteam_Queue"));
    f.addBoard = reinterpret_cast<void (*)(const char*, uint64_t)>(dlsym(f.module, "FakeSteam_AddBoard"));
    f.setEntryCount = reinterpret_cast<void (*)(int)>(dlsym(f.module, "FakeSteam_SetEntryCount"));
    f.setFriendName = reinterpret_cast<void (*)(const char*)>(dlsym(f.module, "FakeSteam_SetFriendName"));
    f.lastDetailCount = reinterpret_cast<int (*)()>(dlsym(f.module, "FakeSteam_LastDetailCount"));
    f.lastDetail = reinterpret_cast<int32_t (*)(int)>(dlsym(f.module, "FakeSteam_LastDetail"));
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
            // Steam events are expected under the one event number 69; a post with another number
            // fails the running test.
            EXPECT_EQ(event, 69);
            g_posted.push_back(map);
        };
        g_SteamServices.libraryPath = QV_FAKE_STEAM;
        // The base set-up runs last, since registering the built-ins already tries to start the
        // layer and needs the services above in place.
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
    // starts the layer with its own id. The HTTP built-ins start requests of another kind.
    void RegisterGroups() override
    {
        // This replaces the inherited registration, so the common built-ins have to be added here
        // before the Steam and HTTP groups.
        BuiltinsTest::RegisterGroups();
        Steam_RegisterBuiltins();
        Http_RegisterBuiltins();
    }
    void Start(uint32_t appId)
    {
        // The id is set before Steam_Init, which asks for it through the service function.
        g_appId = appId;
        Steam_Init();
    }
    std::string Calls() const { return fake.calls(); }
    void Queue(int id, const void* data, int size) { fake.queue(id, data, size); }
    // Delivers a statistics answer within one frame step: the record is queued, and Steam_Update
    // hands it over. Result 1 is Steam's code for success, and the game id has to match the
    // running application for the answer to count.
    void StatsArrive(uint64_t game, int32_t result)
    {
        UserStatsReceived_t r{game, result, 7};
        Queue(kUserStatsReceived, &r, sizeof r);
        Steam_Update();
    }

    // A posted event's value in a few words; "missing" when the map lacks the key.
    static std::string Value(int32_t mapId, const char* key)
    {
        CDS_Map* map = DsMap_Get(mapId);
        if (map == nullptr) return "no map";
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* entry = map->Find(&k);
        RValue_Release(&k);
        return entry != nullptr ? Show(entry->value) : "missing";
    }
    // Clearing the list together with the maps keeps a second call from destroying the same ids
    // again.
    void DropPosted()
    {
        for (int32_t map : g_posted) DsMap_DestroyId(map);
        g_posted.clear();
    }
    // Pieces are matched as plain text, so a piece also counts where it is the beginning of a
    // longer entry.
    size_t Count(const std::string& piece) const
    {
        const std::string all = Calls();
        size_t n = 0;
        for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
        return n;
    }

    FakeControls fake;
    TempDir dir;
};

// The off answer depends on the built-in: 0, -1, a 64-bit -1, an empty string or undefined.
// Scripts can rely on these values, so a change in any of them shows here.
TEST_F(SteamTest, WithoutAnApplicationIdNothingLoadsAndEveryBuiltinAnswersOff)
{
    Start(0);
    // No id file is written when the id is 0, so a start without Steam leaves the program folder
    // as it was.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("steam_appid.txt")));
    EXPECT_EQ(Calls(), "");
    // The fixed distance between these two names notices a built-in that was added to or lost from
    // the block between them.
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
    // The frame step and the shut-down also run in games without Steam, and must then make no call
    // into the library.
    Steam_Update();
    Steam_Shutdown();
    EXPECT_EQ(Calls(), "");
}

TEST_F(SteamTest, FailedStartsLeaveSteamOffWithTheirReasons)
{
    // The three starts fail one stage further each time: the library does not load, it loads but
    // lacks the Steam functions, and it has them but its initialisation refuses.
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
        // A failed start has to be reset before the next can be tried, as the check for "already
        // initialised" at the end of the loop shows.
        Steam_Reset();
        fake.reset();
        fake.setInit(c.initResult);
        g_SteamServices.libraryPath = c.library;
        DebugConsoleCapture debug;
        Start(480);
        EXPECT_NE(debug.Text().find(c.logged), std::string::npos) << debug.Text();
        EXPECT_EQ(Call("steam_initialised"), "0");
        // Even a failed start counts as done: a second Steam_Init just reports this and does not
        // try again.
        Steam_Init();
        EXPECT_NE(debug.Text().find("Steam already initialised\n"), std::string::npos);
    }
}

TEST_F(SteamTest, StartUpWritesTheApplicationIdAndRegistersInOrder)
{
    // The old content is longer than the new. If the file were not cut on writing, it would read
    // 480999 instead of 480.
    TempDir::Write(dir.Path("steam_appid.txt"), "999999");
    Start(480);
    EXPECT_EQ(TempDir::Read(dir.Path("steam_appid.txt")), "480");
    EXPECT_EQ(Call("steam_initialised"), "1");
    // Initialisation comes first, and the three statistics callbacks are registered before
    // RequestCurrentStats, so that its answer finds a receiver.
    EXPECT_EQ(Calls(), "InitSafe;RegisterCallback 1102 size 12;RegisterCallback 1103 size 148;RegisterCallback 1101 size 20;"
                       "RequestCurrentStats;RegisterCallback 2302 size 1;HookScreenshots 1;RegisterCallback 331 size 1;"
                       "RegisterCallback 1321 size 12;RegisterCallback 1322 size 12;RegisterCallback 3405 size 12;");
    ConsoleCapture output(OutputConsole);
    // Steam_Reset goes through the whole shut-down, which prints nine numbered steps. The capture
    // is opened after the start, so it holds nothing else.
    Steam_Reset();
    EXPECT_EQ(output.Text(), "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\n"
                             "Steam_Shutdown6\nSteam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n");
}

TEST_F(SteamTest, ChangesAreStoredOncePerFrameAndRetriedWhileTheStoreFails)
{
    Start(480);
    // Until the statistics have arrived, setting an achievement is refused with 0 and not kept for
    // later.
    RunSteps({
        {"steam_stats_ready", {}, "0"},
        {"steam_set_achievement", {S("WIN")}, "0"},  // before the statistics arrived
    });
    StatsArrive(999, 1);  // another game's statistics
    // The answer was successful but named game 999, so the statistics of 480 are still not ready.
    EXPECT_EQ(Call("steam_stats_ready"), "0");
    StatsArrive(480, 1);
    // An achievement and a statistic are both changed here within one frame, which must lead to
    // one store and not two.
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
    // The first store fails and leaves the change pending, so the next update stores again and
    // succeeds. The update after that finds nothing changed, and the count stays at two.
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
    // The account id is the low 32 bits of the Steam id: 76561197971525103 - 76561197960265728 =
    // 11259375. The overlay accepts index 5, while 6 and -1 are refused with 0 and must not open
    // anything.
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
    // The screenshot notification is queued with a size of one byte; its arrival is the message,
    // not its content.
    Queue(kScreenshotRequested, &on, 1);
    Steam_Update();
    // Asking about the screenshot uses the request up: the first answer is 1 and the second is 0.
    // The overlay state stays until another notification changes it.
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
    // The failed fetch still takes an id. The next request therefore gets second + 1, and an id is
    // not given out twice.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(g_posted.size(), 1u);
    fake.setNameKnown(true);
    EXPECT_EQ(Id("steam_get_user_persona_name", {A::I64(1)}), second + 1);
    // The loop starts at 1, as the first map was destroyed above.
    for (size_t i = 1; i < g_posted.size(); ++i) DsMap_DestroyId(g_posted[i]);
}

// Requests for a board whose handle is not known yet are queued under its name. Three requests
// cause one lookup, and its answer releases them in reverse order.
TEST_F(SteamTest, RequestsWaitForOneLookupAndGoOutNewestFirst)
{
    fake.addBoard("Top", 77);
    Start(480);
    const int32_t first = Id("steam_download_scores", {S("Top"), R(1), R(10)});
    const int32_t second = Id("steam_download_scores_around_user", {S("Top"), R(-2), R(2)});
    const int32_t post = Id("steam_upload_score_ext", {S("Top"), R(500), R(1)});
    // Uploads are numbered by a counter of their own that starts at 1, while both kinds of
    // download share another.
    EXPECT_EQ(post, 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Count("FindLeaderboard Top"), 1u);
    Steam_Update();  // the lookup answers; the queue goes out
    const std::string calls = Calls();
    // Board 77 is the handle given by the lookup. The number after it in a download tells the kind
    // of range: 1 is around the user, 0 is global and, further down, 2 is friends.
    const size_t upload = calls.find("Upload 77 2 500 0"), around = calls.find("Download 77 1 -2 2"),
                 global = calls.find("Download 77 0 1 10");
    ASSERT_NE(upload, std::string::npos) << calls;
    EXPECT_LT(upload, around);
    EXPECT_LT(around, global);
    Steam_Update();  // their results
    ASSERT_EQ(g_posted.size(), 3u);
    // The key is the event's id in its shown form, so the two downloads can be told apart whatever
    // order they arrive in.
    std::map<std::string, int32_t> byKind;
    for (int32_t map : g_posted) {
        const std::string kind = Value(map, "event_type");
        if (kind == "'leaderboard_upload'") {
            EXPECT_EQ(Value(map, "post_id"), "1");
            EXPECT_EQ(Value(map, "success"), "1");
            EXPECT_EQ(Value(map, "updated"), "1");
            EXPECT_EQ(Value(map, "lb_name"), "'Top'");
        } else {
            EXPECT_EQ(kind, "'leaderboard_download'");
            EXPECT_EQ(Value(map, "status"), "0");
            EXPECT_EQ(Value(map, "num_entries"), "3");
            byKind[Value(map, "id")] = map;
        }
    }
    EXPECT_EQ(byKind.size(), 2u);
    EXPECT_EQ(byKind.count(std::to_string(first)), 1u);
    // The entries are one JSON text. The first carries a "data" value with its score details; the
    // other two leave the key out altogether.
    EXPECT_EQ(Value(byKind.begin()->second, "entries"),
              "'{\n\"entries\": [\n"
              "{ \"name\":\"Friend\" , \"score\":1000 , \"rank\":1, \"data\":\"AQAAAP////8=\" },\n"
              "{ \"name\":\"Friend\" , \"score\":999 , \"rank\":2 },\n"
              "{ \"name\":\"Friend\" , \"score\":998 , \"rank\":3 }\n]}'");
    DropPosted();
    // Found once, a board is asked for at once.
    Id("steam_download_friends_scores", {S("Top")});
    // The log is searched before any further update, which proves that the request went out during
    // the built-in itself.
    EXPECT_NE(Calls().find("Download 77 2 0 0"), std::string::npos);
    EXPECT_EQ(Count("FindLeaderboard Top"), 1u);
    Steam_Update();
    DropPosted();
}

TEST_F(SteamTest, DownloadsAreCutToAHundredAndNamesEscaped)
{
    fake.addBoard("Big", 5);
    // The board has more entries than one download may return, so the limit and not the board's
    // size decides the number.
    fake.setEntryCount(150);
    fake.setFriendName("a\"b\\c");
    Start(480);
    Id("steam_download_scores", {S("Big"), R(1), R(150)});
    // Two frame steps are needed: the first answers the lookup and sends the download, the second
    // brings its result.
    Steam_Update();
    Steam_Update();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(Value(g_posted[0], "num_entries"), "100");
    const std::string entries = Value(g_posted[0], "entries");
    // The friend's name holds a quote and a backslash. Both need a backslash before them, or the
    // JSON text could not be parsed.
    EXPECT_NE(entries.find("\"name\":\"a\\\"b\\\\c\""), std::string::npos) << entries;
    size_t objects = 0;
    for (size_t at = entries.find("{ \"name\""); at != std::string::npos; at = entries.find("{ \"name\"", at + 1)) ++objects;
    // The objects are counted in the text as well, so num_entries and the list cannot disagree.
    EXPECT_EQ(objects, 100u);
    DropPosted();
}

TEST_F(SteamTest, AnUnknownBoardFailsItsDownloadsAndDropsItsUploads)
{
    Start(480);
    const int32_t id = Id("steam_download_scores", {S("Nowhere"), R(1), R(5)});
    // The upload gets its number although the board will not be found. No event follows for it, so
    // a script must not wait for one.
    EXPECT_EQ(Id("steam_upload_score", {S("Nowhere"), R(3)}), 1);
    // One step is enough here: the failed lookup ends the waiting requests directly, and the
    // download reports status -1.
    Steam_Update();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(Value(g_posted[0], "id"), std::to_string(id));
    EXPECT_EQ(Value(g_posted[0], "status"), "-1");
    DropPosted();
    // The name is looked up again next time.
    Id("steam_download_scores", {S("Nowhere"), R(1), R(5)});
    // A failed lookup is not remembered, so the second request makes a second one.
    EXPECT_EQ(Count("FindLeaderboard Nowhere"), 2u);
    RunSteps({{"steam_create_leaderboard", {S("Made"), R(1), R(2)}, "1"}});
    EXPECT_EQ(Count("FindOrCreateLeaderboard Made 1 2"), 1u);
    Steam_Update();
    DropPosted();
}

// Bytes are packed four to an integer and a last partial group is kept. 300 bytes are cut to 256,
// which makes 64 integers; 5 bytes make 2; none make 0.
TEST_F(SteamTest, ScoreDetailsComeFromTheBufferUpToItsPosition)
{
    fake.addBoard("Top", 77);
    Start(480);
    DebugConsoleCapture debug;
    struct Case {
        int bytes;
        int integers;
    } cases[] = {{300, 64}, {5, 2}, {0, 0}};
    for (const Case& c : cases) {
        // The buffer is larger than any of the cases writes. If its size were used in place of its
        // position, the second and third case would report 64 integers too.
        const int32_t buffer = Buffer_Create(512, 1, 1);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.bytes), 0xAB);
        if (c.bytes > 0) Buffer_WriteBytesById(buffer, bytes.data(), c.bytes);
        Id("steam_upload_score_buffer", {S("Top"), R(1), R(buffer)});
        // For the first case this step answers the board's lookup and sends the upload; later
        // cases already know the board. The buffer is freed only after this point.
        Steam_Update();
        EXPECT_EQ(fake.lastDetailCount(), c.integers) << c.bytes;
        if (c.bytes == 5) {
            // The fifth byte stands alone in the second integer, and the three bytes above it are
            // filled with zero.
            EXPECT_EQ(fake.lastDetail(1), 0xAB);
        }
        Buffer_Free(buffer);
    }
    EXPECT_NE(debug.Text().find("requested upload of 300 bytes was truncated to max of 256 bytes"), std::string::npos);
    Steam_Update();
    DropPosted();
}

TEST_F(SteamTest, WorkshopCallsAnswerTheIdsTheirEventsCarry)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    std::filesystem::create_directories(dir.Path("save"));
    Start(480);
    // The calls are made one after another and their ids kept, so each event can be matched to the
    // call that caused it. The relative path that climbs out of the save folder still receives an
    // id.
    const int32_t create = Id("steam_ugc_create_item", {R(480), R(0)});
    const int32_t submit = Id("steam_ugc_submit_item_update", {A::I64(1555), S("first")});
    const int32_t subscribe = Id("steam_ugc_subscribe_item", {A::I64(31)});
    const int32_t download = Id("steam_ugc_download", {A::I64(8), S("items/a.bin")});
    const int32_t escape = Id("steam_ugc_download", {A::I64(8), S("../../outside.bin")});
    RunSteps({
        {"steam_ugc_start_item_update", {R(480), A::I64(555)}, "i64 1555"},
        {"steam_ugc_set_item_title", {A::I64(1555), S("Title")}, "1"},
        {"steam_ugc_num_subscribed_items", {}, "3"},
        {"steam_ugc_get_subscribed_items", {R(-1)}, "0"},
    });
    EXPECT_EQ(Calls().find("UGCDownload " + dir.Path("save/items/a.bin") + ";") != std::string::npos, true) << Calls();
    // The path outside the save folder is never handed to Steam; its event below carries result 0
    // instead of a download.
    EXPECT_EQ(Calls().find("outside"), std::string::npos);
    Steam_Update();
    std::map<std::string, int32_t> byId;
    for (int32_t map : g_posted) byId[Value(map, "id")] = map;
    // Five different ids for five calls show that none was lost, doubled or shared.
    ASSERT_EQ(byId.size(), 5u);
    EXPECT_EQ(Value(byId[std::to_string(create)], "event_type"), "'ugc_create_item'");
    EXPECT_EQ(Value(byId[std::to_string(create)], "published_file_id"), "i64 555");
    EXPECT_EQ(Value(byId[std::to_string(create)], "legal_agreement_required"), "1");
    EXPECT_EQ(Value(byId[std::to_string(submit)], "event_type"), "'ugc_update_item'");
    EXPECT_EQ(Value(byId[std::to_string(subscribe)], "published_file_id"), "i64 31");
    EXPECT_EQ(Value(byId[std::to_string(download)], "original_filename"), "'item.bin'");
    // The script gets back the relative name it gave, while Steam was given the full path inside
    // the save folder.
    EXPECT_EQ(Value(byId[std::to_string(download)], "dest_filename"), "'items/a.bin'");
    EXPECT_EQ(Value(byId[std::to_string(escape)], "result"), "0");
    DropPosted();
}

TEST_F(SteamTest, SteamRequestsTakeTheirIdsFromTheRequestListsCounter)
{
    // The game's installer gives the Steam layer the request list's counter: an HTTP request,
    // a Steam call and the next request get consecutive ids.
    Game_InstallAsyncServices();
    // The installer has set its own event function, so the recording one is put back after it. The
    // ids still come from the counter the installer gave.
    g_SteamServices.postMapEvent = [](int32_t map, int32_t) { g_posted.push_back(map); };
    GameFolderScope scope(dir.path(), dir.Path("save"));
    Start(480);
    // The request's outcome does not matter here; it is made to take one id from the shared
    // counter.
    const int32_t http = Id("http_get", {S("http://127.0.0.1:1/")});
    const int32_t steam = Id("steam_ugc_create_item", {R(480), R(0)});
    EXPECT_EQ(steam, http + 1);
    EXPECT_EQ(Async_NextId(), steam + 1);
    Steam_Update();
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(Value(g_posted[0], "id"), std::to_string(steam));
    DropPosted();
    // The HTTP request's worker ends with the request list, not with the process.
    Async_Shutdown();
}

TEST_F(SteamTest, WorkshopUpdatesInstallInformationAndQueries)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    // The content folder must exist before the steps run: a name that leads to no folder is
    // refused with 0.
    std::filesystem::create_directories(dir.Path("save/content"));
    Start(480);
    // The array value is put together by hand: storage, flags and kind first, then four elements.
    // One of them is a number on purpose, and it is left out when the tags are passed on as "a b
    // c".
    RValue tags;
    tags.pArray = Array_Create();
    tags.flags = 0;
    tags.kind = VALUE_ARRAY;
    EXPECT_TRUE(Array_Resize(tags.pArray, 4));
    RValue_InitString(&tags.pArray->m_Array[0], "a");
    RValue_InitReal(&tags.pArray->m_Array[1], 5);
    RValue_InitString(&tags.pArray->m_Array[2], "b");
    RValue_InitString(&tags.pArray->m_Array[3], "c");
    // Hold gives the array a number through which the bytecode step can refer to it.
    const int32_t held = Hold(tags);
    const int32_t map = DsMap_Create();
    // Filling the same map a second time must work as well as the first. The query handle 20480 is
    // the same value as 0x5000 in the steps that follow it, and a plain number in place of the tag
    // array is refused.
    RunSteps({
        {"steam_ugc_set_item_tags", {A::I64(1), A::H(held)}, "1"},
        {"steam_ugc_set_item_tags", {A::I64(1), R(3)}, "0"},
        {"steam_ugc_set_item_content", {A::I64(1), S("content")}, "1"},
        {"steam_ugc_set_item_content", {A::I64(1), S("absent")}, "0"},
        {"steam_ugc_get_item_install_info", {A::I64(9), R(map)}, "1"},
        {"steam_ugc_get_item_install_info", {A::I64(9), R(map)}, "1"},
        {"steam_ugc_get_item_install_info", {A::I64(8), R(-1)}, "0"},
        {"steam_ugc_create_query_all", {R(1), R(2), R(3)}, "i64 20480"},
        {"steam_ugc_query_set_search_text", {A::I64(0x5000), S("castle")}, "1"},
        {"steam_ugc_query_set_match_any_tag", {A::I64(0x5000), R(1)}, "0"},
    });
    EXPECT_NE(Calls().find("SetItemTags a b c;"), std::string::npos) << Calls();
    EXPECT_NE(Calls().find("SetItemContent " + dir.Path("save/content") + ";"), std::string::npos) << Calls();
    EXPECT_NE(Calls().find("QueryAll 1 0 480 3;SearchText 20480 castle;"), std::string::npos) << Calls();
    EXPECT_EQ(Value(map, "folder"), "'/srv/workshop/9'");
    EXPECT_EQ(Value(map, "size_on_disk"), "123");
    EXPECT_EQ(Value(map, "legacy_item"), "0");
    // Asking for the install information also adds the item's folder to the list of readable
    // places, so files below it match by prefix.
    EXPECT_TRUE(FileWhitelist_HasPrefix(&g_BundleWhitelist, "/srv/workshop/9/file.txt"));
    DsMap_DestroyId(map);
    // The list is global, and an entry left behind would let later tests see the folder as
    // allowed.
    FileWhitelist_Clear(&g_BundleWhitelist);
}

TEST_F(SteamTest, QueriesAndDetailsCarryTheItemsAndNotificationsTheirIds)
{
    Start(480);
    const int32_t some = Id("steam_ugc_send_query", {A::I64(2)});
    const int32_t none = Id("steam_ugc_send_query", {A::I64(0)});
    const int32_t details = Id("steam_ugc_request_item_details", {A::I64(31), R(0)});
    const ItemInstalled_t installed{480, 9};
    const ItemInstalled_t elsewhere{999, 9};
    // The notification for the other application is queued first. If it were accepted, it would be
    // the first to be recorded and the real one would then fail the check in the loop.
    Queue(kItemInstalled, &elsewhere, sizeof elsewhere);
    Queue(kItemInstalled, &installed, sizeof installed);
    Steam_Update();
    std::map<std::string, int32_t> byId;
    int32_t installedEvent = -1;
    // Install notifications answer no request, so they are separated by type before the remaining
    // events are sorted by their ids.
    for (int32_t map : g_posted) {
        if (Value(map, "event_type") == "'ugc_item_installed'") {
            EXPECT_EQ(installedEvent, -1);  // another application's notification is ignored
            installedEvent = map;
        } else {
            byId[Value(map, "id")] = map;
        }
    }
    ASSERT_NE(installedEvent, -1);
    EXPECT_EQ(Value(installedEvent, "published_file_id"), "i64 9");
    // The notification alone opens the item's folder for reading, without a call for its install
    // information.
    EXPECT_TRUE(FileWhitelist_HasPrefix(&g_BundleWhitelist, "/srv/workshop/9/x"));
    const int32_t withItems = byId[std::to_string(some)];
    EXPECT_EQ(Value(withItems, "event_type"), "'ugc_query'");
    EXPECT_EQ(Value(withItems, "num_results"), "2");
    EXPECT_EQ(Value(withItems, "ugc_query_handle"), "i64 2");
    EXPECT_NE(Value(withItems, "results_list"), "missing");
    EXPECT_EQ(Value(byId[std::to_string(none)], "num_results"), "0");
    // A query without results leaves the key out; a script has to look at num_results before it
    // reads the list.
    EXPECT_EQ(Value(byId[std::to_string(none)], "results_list"), "missing");
    const int32_t item = byId[std::to_string(details)];
    EXPECT_EQ(Value(item, "event_type"), "'ugc_item_details'");
    EXPECT_EQ(Value(item, "title"), "'Item 31'");
    EXPECT_EQ(Value(item, "published_file_id"), "i64 31");
    EXPECT_EQ(Value(item, "account_id_owner"), "7");
    EXPECT_EQ(Value(item, "score"), "0.5");
    // Two releases match the two queries sent, so a query that found nothing gives its handle back
    // too.
    EXPECT_EQ(Count("ReleaseQuery"), 2u);
    DropPosted();
    FileWhitelist_Clear(&g_BundleWhitelist);
}

TEST_F(SteamTest, CloudFilesAreWrittenReadAndDeleted)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    std::filesystem::create_directories(dir.Path("save"));
    // This file lies in the save folder, where steam_file_write_file and steam_send_screenshot
    // look for the relative name.
    TempDir::Write(dir.Path("save/local.txt"), "from disk");
    Start(480);
    // The size given to a write limits the text: 2 keeps "he" of "hello", and 4096 stores just the
    // five letters. Deleting twice answers 1 and then 0, and a deleted file cannot be shared. A
    // missing local file gives 0 for a write but -1 for a screenshot.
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
        {"steam_send_screenshot", {S("local.txt"), R(640), R(480)}, "4242"},
        {"steam_send_screenshot", {S("absent.png"), R(640), R(480)}, "-1"},
    });
    EXPECT_NE(Calls().find("AddScreenshot " + dir.Path("save/local.txt") + " nothumb 640x480;"), std::string::npos) << Calls();
    // The log confirms the cut size of 5, and shows that the platforms are set directly after the
    // write.
    EXPECT_NE(Calls().find("FileWrite a.txt 5;SetSyncPlatforms a.txt -1;"), std::string::npos);
    // The capture is opened before the share, because the first message is printed when it starts
    // and the second when a later update completes it.
    DebugConsoleCapture debug;
    EXPECT_EQ(Call("steam_file_share", {S("b.txt")}), "1");
    Steam_Update();
    EXPECT_NE(debug.Text().find("Uploading b.txt to cloud...\n"), std::string::npos) << debug.Text();
    EXPECT_NE(debug.Text().find("File share success\n"), std::string::npos) << debug.Text();
    // A finished share is reported on the debug console alone; scripts get no event for it.
    EXPECT_TRUE(g_posted.empty());
}

}  // namespace
