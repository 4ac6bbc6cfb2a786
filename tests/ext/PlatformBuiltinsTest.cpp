// The platform-service built-ins from bytecode: URLs opened through the opener program with the
// URL as one argument, the locale's language, digests and base64, the GUI layer's size, the
// pause event's one frame, and the neutral answers of services this platform lacks.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "ExtTestSupport.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "ext/Extensions.h"
#include "ext/OSServices.h"
#include "ext/PlatformGroups.h"
#include "input/Input.h"
#include "room/RoomTable.h"
#include "render/RenderBackend.h"
#include "support/EnvScope.h"
#include "support/OffscreenDevice.h"
#include "support/TempDir.h"

namespace {

// The tests change global settings, the display state and the achievement cache; TearDown puts
// these back so that the order of the tests does not matter.
class PlatformBuiltinsTest : public ExtTest {
protected:
    // This override takes the place of the inherited registration, so it calls the BuiltinsTest
    // step by name first; without it the common built-ins would be missing from the table.
    void RegisterGroups() override
    {
        BuiltinsTest::RegisterGroups();
        PushNotification_RegisterBuiltins();
        OS_RegisterBuiltins();
    }
    void TearDown() override
    {
        // The settings hold plain pointers to path strings that belong to a test's body and are
        // gone by now. They are replaced before the base class tears down, so nothing there can
        // follow them.
        g_OSServiceSettings = OSServiceSettings{};
        g_RoomDisplay = RoomDisplayState{};
        AchievementCache_Clear();
        ExtTest::TearDown();
    }
};

TEST_F(PlatformBuiltinsTest, UrlsGoToTheOpenerAsOneArgumentNeverThroughAShell)
{
    TempDir dir;
    const std::string opener = dir.Path("opener"), log = dir.Path("args");
    {
        // The inner scope closes the stream, which writes the script out completely before it is
        // run. Linux can also refuse to execute a file that is still open for writing.
        std::ofstream script(opener);
        // The script appends its arguments one to a line. The quoted $@ keeps the spaces inside an
        // argument, so a URL that had been split into words would show up as extra lines.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    }
    chmod(opener.c_str(), 0755);
    g_OSServiceSettings.opener = opener.c_str();
    // The URL holds a semicolon, spaces, $( ) and backquotes, each of which a shell would act on.
    // Passed as a plain argument, it must reach the script unchanged.
    const char* hostile = "http://example.com/a?b=1;touch /tmp/qv-pwned $(id) `id`";
    // Two of these URLs are launched. The second loses its doubled slash and has its backslash
    // turned round, while the two slashes after the scheme stay. The file scheme is recognised in
    // capitals too, and a text that starts with a dash is refused although it contains a colon.
    RunSteps({
        {"url_open", {S(hostile)}, "0"},
        {"url_open", {S("https://x.org//a\\b")}, "0"},
        {"url_open", {S("FILE:/etc/passwd")}, "error: file URI protocol not support."},
        {"url_open", {S("no-such-file-here")},
         "error: Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"url_open", {R(3)}, "error: Illegal argument type"},
        {"url_open", {S("-x:--help")}, "error: Could not launch openUrl"},
    });
    // The openers run on their own after url_open has returned, so the log is polled until it
    // holds two lines. A hundred rounds of 20 ms bound the wait to about two seconds when
    // something goes wrong.
    for (int i = 0; i < 100; ++i) {
        OS_ReapOpeners();
        std::ifstream in(log);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (std::count(all.begin(), all.end(), '\n') >= 2) break;
        usleep(20000);
    }
    std::ifstream in(log);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    // A third line would mean that a URL was split, or that one of the refused ones was launched
    // after all.
    EXPECT_FALSE(static_cast<bool>(std::getline(in, third)));
    // Both arrive whole; the order between the two openers is not fixed.
    const std::string expectSecond = "https://x.org/a/b";
    EXPECT_TRUE((first == hostile && second == expectSecond) || (first == expectSecond && second == hostile)) << first << " / " << second;
    struct stat st;
    // A failing stat means that the file named in the URL's touch command was never created.
    EXPECT_NE(stat("/tmp/qv-pwned", &st), 0);
}

TEST_F(PlatformBuiltinsTest, LanguageAndRegionComeFromTheLocale)
{
    // Norwegian nb is mapped to no, a three-letter code passes through as it is, and both the C
    // locale and an unknown language give two dashes.
    struct Case {
        const char* locale;
        const char* language;
    } cases[] = {{"da_DK.UTF-8", "da"}, {"nb_NO.UTF-8", "no"}, {"C", "--"}, {"xx_YY", "--"}, {"dsb_DE", "dsb"}};
    for (const Case& c : cases) EXPECT_STREQ(OS_LanguageOfLocale(c.locale), c.language) << c.locale;
    EnvScope env;
    // LC_ALL overrides the other locale variables, so setting it alone decides the answer whatever
    // the machine uses. The language is the part before the underscore, the region the part
    // between the underscore and the dot.
    env.Set("LC_ALL", "de_AT.UTF-8");
    EXPECT_EQ(Call("os_get_language"), "'de'");
    EXPECT_EQ(Call("os_get_region"), "'AT'");
}

TEST_F(PlatformBuiltinsTest, DigestsAndBase64)
{
    // The unicode digest covers two bytes per letter here, so "ab" is hashed as four bytes and
    // differs from its utf8 digest. A file that cannot be found gives an empty string, not an
    // error.
    RunSteps({
        {"md5_string_utf8", {S("")}, "'d41d8cd98f00b204e9800998ecf8427e'"},
        {"md5_string_utf8", {S("abc")}, "'900150983cd24fb0d6963f7d28e17f72'"},
        {"sha1_string_utf8", {S("abc")}, "'a9993e364706816aba3e25717850c26c9cd0d89d'"},
        // "ab" as UTF-16LE units: 61 00 62 00.
        {"md5_string_unicode", {S("ab")}, "'aa3a791e273bce9cf4a2a7caa9028b36'"},
        {"base64_encode", {S("hello")}, "'aGVsbG8='"},
        {"base64_decode", {S("aGVsbG8=")}, "'hello'"},
        {"md5_file", {S("found-nowhere.txt")}, "''"},
    });
}

TEST_F(PlatformBuiltinsTest, TheGuiSizeFallsBackToTheApplicationSurface)
{
    // The width is read before any size is set, and serves as the reference for the fallback
    // below.
    const double surface = Real("display_get_gui_width");
    RunSteps({
        {"display_set_gui_size", {R(320), R(200)}, "0"},
        {"display_get_gui_width", {}, "320"},
        {"display_get_gui_height", {}, "200"},
        {"display_set_gui_maximise", {}, "undefined"},
    });
    // Maximising drops the 320 by 200 set above, so the width follows the application surface
    // again, and the horizontal scale is back at 1.
    EXPECT_EQ(Real("display_get_gui_width"), surface);
    EXPECT_EQ(g_RoomDisplay.guiScaleX, 1.0f);
}

TEST_F(PlatformBuiltinsTest, ThePauseEventLastsOneFrameStep)
{
    DebugConsoleCapture debug;
    // Registering alone does not pause anything. The first update turns the state on and the
    // second turns it off, so code that asks between the two updates sees the pause exactly once.
    PauseEvent_Register();
    EXPECT_EQ(Call("os_is_paused"), "false");
    PauseEvent_Update();
    EXPECT_EQ(Call("os_is_paused"), "true");
    PauseEvent_Update();
    EXPECT_EQ(Call("os_is_paused"), "false");
    // The whole text is compared, so a message printed twice or in the wrong order fails as well.
    EXPECT_EQ(debug.Text(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

TEST_F(PlatformBuiltinsTest, ServicesThisPlatformLacksAnswerNeutrally)
{
    DebugConsoleCapture debug;
    // The cloud built-ins answer the request list's next id: 0 until a game installs the list,
    // which an earlier test in this process may have done.
    const std::string nextId = std::to_string(g_PlatformGroupServices.requestId());
    // The steps also pin the argument checks. Advertising slot 4 is accepted and 5 is not. For
    // analytics_event_ext a lone value after the last full pair is ignored, but a pair of two
    // strings is an error. For achievement_post a real is accepted where a 32-bit integer is
    // refused.
    RunSteps({
        {"psn_unlock_trophy", {R(1), R(2)}, "-1"},
        {"switch_controller_angle", {}, "-1"},
        {"win8_share_url", {S("a"), S("b"), S("c")}, "0"},
        {"push_local_notification", {R(0), R(0), S("t"), S("m")}, "0"},
        {"push_get_application_badge_number", {}, "-1"},
        {"ads_disable", {R(5)}, "error: Illegal advertising slot number"},
        {"ads_disable", {R(4)}, "undefined"},
        {"ads_get_display_width", {R(0)}, "0"},
        {"cloud_synchronise", {}, nextId.c_str()},
        {"cloud_string_save", {S("a")}, "error: Illegal argument count"},
        {"analytics_event_ext", {S("ev"), R(1)}, "undefined"},
        {"analytics_event_ext", {S("ev"), S("k"), S("v")}, "error: malformed analytics parameter must be string, number pair"},
        {"analytics_event_ext", {S("ev"), S("k"), R(2), S("last")}, "undefined"},
        {"winphone_tile_title", {R(1)}, "0"},
        {"openfeint_accept_challenge", {}, "''"},
        {"achievement_available", {}, "0"},
        {"achievement_post", {S("a"), A::I32(1)}, "error: Illegal argument type"},
        {"achievement_post", {S("a"), R(1)}, "0"},
        {"achievement_post", {S("a")}, "error: Illegal argument count"},
    });
    // A name with a space cannot be written in a script, but it is registered as it stands.
    EXPECT_GE(IndexOf("switch_controller_get_default joycon_assignment"), 0);
    EXPECT_NE(debug.Text().find("Windows8 functionality not supported\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("incorrect arguments to winphone_tile_title( title )\n"), std::string::npos);
}

TEST_F(PlatformBuiltinsTest, TheMachineIdIsAKeyedDigestNeverTheRawId)
{
    TempDir dir;
    const std::string path = dir.Path("machine-id");
    TempDir::Write(path, "0123456789abcdef0123456789abcdef\n");
    g_OSServiceSettings.machineIdPath = path.c_str();
    char* id = OS_GetMachineId();
    // The text is copied first, because the caller owns the returned memory and gives it back with
    // QV_FREE on the next line.
    const std::string text = id;
    QV_FREE(id);
    // The id in the file has 32 characters, so a length of 36 already rules out a plain copy. The
    // next check looks for its first sixteen characters, which also make up its second half.
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);
    g_OSServiceSettings.machineIdPath = dir.Path("absent").c_str();
    const std::string absent = dir.Path("absent");
    g_OSServiceSettings.machineIdPath = absent.c_str();
    id = OS_GetMachineId();
    EXPECT_STREQ(id, "NOT SUPPORTED");
    // The fallback text is freed in the same way as a real id, so callers need not tell the two
    // apart.
    QV_FREE(id);
}

// os_get_info describes the adapter with what GL itself reports on the offscreen driver.
TEST_F(PlatformBuiltinsTest, OsGetInfoCarriesTheRenderersAndVendorsNames)
{
    // The device comes first because glGetString answers just for a current GL context.
    OffscreenDevice device;
    ASSERT_TRUE(device.Ok());
    using GetString = const unsigned char* (*)(unsigned int);
    auto glGetStringOf = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(glGetStringOf, nullptr);
    constexpr unsigned int kVendor = 0x1F00, kRenderer = 0x1F01;
    const std::string vendor = reinterpret_cast<const char*>(glGetStringOf(kVendor));
    const std::string renderer = reinterpret_cast<const char*>(glGetStringOf(kRenderer));
    ASSERT_FALSE(renderer.empty());
    const int32_t info = Id("os_get_info");
    CDS_Map* map = DsMap_Get(info);
    ASSERT_NE(map, nullptr);
    auto entry = [map](const char* key) -> std::string {
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* e = map->Find(&k);
        RValue_Release(&k);
        if (e == nullptr) return "<none>";
        const char* text = RValue_GetStringPtr(&e->value);
        return text != nullptr ? "'" + std::string(text) + "'" : std::to_string(RValue_ToReal(&e->value));
    };
    EXPECT_EQ(entry("video_adapter_description"), "'" + renderer + "'");
    EXPECT_EQ(entry("video_adapter_vendor"), "'" + vendor + "'");
    // The software renderer has no PCI ids and no memory of its own to report.
    if (GR_D3D_IsSoftwareDevice()) {
        for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid", "video_adapter_revision",
                                "video_adapter_dedicatedvideomemory", "video_adapter_dedicatedsystemmemory",
                                "video_adapter_sharedsystemmemory"})
            EXPECT_EQ(entry(key), std::to_string(0.0)) << key;
    }
    DsMap_DestroyId(info);
}

TEST_F(PlatformBuiltinsTest, TheVendorIdComesFromTheMakersName)
{
    // The names show that a bare search for letters would not do: "Corporation" contains ati and
    // "Camden" contains amd, yet the first case must stay NVIDIA's id and the other must give 0.
    // Unknown makers, an empty name and null give 0 as well.
    const struct {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"NVIDIA Corporation", 0x10de}, {"AMD", 0x1002}, {"ATI Technologies Inc.", 0x1002}, {"Intel", 0x8086},
        {"Intel Open Source Technology Center", 0x8086}, {"Mesa", 0}, {"VMware, Inc.", 0}, {"Mesa/X.org", 0},
        {"Camden Graphics", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(OS_VendorIdOfName(c.name), c.id) << c.name;
    EXPECT_EQ(OS_VendorIdOfName(nullptr), 0u);
}

}  // namespace
