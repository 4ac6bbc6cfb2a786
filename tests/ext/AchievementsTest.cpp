// The achievements cache in the save area, read at start and written back at exit; the virtual
// keys, device mice and constants of the platform group.
#include <cmath>
#include <fstream>

#include "ExtTestSupport.h"
#include "ext/Extensions.h"
#include "ext/PlatformGroups.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/VirtualKeys.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "vm/Constants.h"

namespace {

// Lays out one record as the cache file holds it: the type in four bytes, low byte first, the name
// with its closing zero, then the value in four bytes the same way. A record therefore takes 9
// bytes plus the length of its name.
std::string Record(uint32_t type, const std::string& name, uint32_t value)
{
    std::string r;
    for (int i = 0; i < 4; ++i) r += static_cast<char>(type >> (8 * i));
    r += name;
    r += '\0';
    for (int i = 0; i < 4; ++i) r += static_cast<char>(value >> (8 * i));
    return r;
}

class AchievementsTest : public ExtTest {
protected:
    // The cache outlives a test's own objects, so it is emptied here before the base fixture is
    // torn down; otherwise its records would still be there for the next test.
    void TearDown() override
    {
        AchievementCache_Clear();
        ExtTest::TearDown();
    }
    TempDir dir;
    std::string cache() const { return dir.Path("save/playerachievementcache.dat"); }
};

TEST_F(AchievementsTest, TheCacheIsReadAtStartAndWrittenBackUnchanged)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    std::filesystem::create_directories(dir.Path("save"));
    const std::string bytes = Record(1, "score", 1234) + Record(2, "ach", 0x3F800000u) + Record(3, "", 7);
    EXPECT_EQ(Record(3, "", 7).size(), 9u);
    TempDir::Write(cache(), bytes);
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 3u);
    // With the file gone, the bytes compared below can only be those that the shutdown wrote, not
    // the ones this test put there itself.
    std::filesystem::remove(cache());
    Achievements_Shutdown();
    EXPECT_EQ(TempDir::Read(cache()), bytes);
}

TEST_F(AchievementsTest, AnOverlongCacheKeepsItsFirst2049AndACutRecordEndsTheRead)
{
    GameFolderScope scope(dir.path(), dir.Path("save"));
    std::filesystem::create_directories(dir.Path("save"));
    std::string many;
    for (int i = 0; i < 3000; ++i) many += Record(1, "n" + std::to_string(i), static_cast<uint32_t>(i));
    TempDir::Write(cache(), many);
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 2049u);
    // Emptied between the loads, so that each count below speaks for one file alone.
    AchievementCache_Clear();
    // A record without its value, then garbage: only the whole records count.
    TempDir::Write(cache(), Record(1, "whole", 1) + std::string("\x01\x00\x00\x00" "cut", 7));
    // The file is 14 whole bytes ("whole" and its record) and then 7 more: a type and "cut", with
    // neither closing zero nor value. The explicit length of 7 is needed because the type's zero
    // bytes would otherwise end the string early.
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 1u);
    AchievementCache_Clear();
    TempDir::Write(cache(), "");
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 0u);
}

class PlatformGroupTest : public ExtTest {
protected:
    void RegisterGroups() override
    {
        BuiltinsTest::RegisterGroups();
        OS_RegisterBuiltins();
    }
};

TEST_F(PlatformGroupTest, VirtualKeysAndDeviceMice)
{
    VirtualKey_InitTable();
    std::vector<int> ids;
    // The loop takes as many keys as the table has room for, which is why the next add gives -1.
    // The arguments are left, top, width, height and key code; the far corner is kept as a sum, 1
    // + 10 = 11 and 2 + 20 = 22.
    for (int i = 0; i < VirtualKey_Count(); ++i) ids.push_back(Id("virtual_key_add", {R(1), R(2), R(10), R(20), R(65)}));
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(65)}), "-1");
    const VirtualKey* key = VirtualKey_Get(0);
    EXPECT_EQ(key->x2, 11);
    EXPECT_EQ(key->y2, 22);
    // Handles count from 1 while VirtualKey_Get counts from 0, so handle 1 is slot 0, and 0 and
    // the count plus one are the nearest handles outside the range.
    RunSteps({
        {"virtual_key_show", {R(1)}, "undefined"},
        {"virtual_key_show", {R(0)}, "error: Illegal virtual key handle"},
        {"virtual_key_hide", {R(VirtualKey_Count() + 1)}, "error: Illegal virtual key handle"},
        {"device_mouse_raw_x", {R(10)}, "0"},
        {"device_mouse_raw_y", {R(-1)}, "0"},
        {"device_mouse_x_to_gui", {R(10)}, "undefined"},
    });
    // Through a matrix that halves and shifts: the floor of the GUI position.
    g_InputWindow.windowToGuiMatrix = [](float m[16]) {
        // Elements 12 and 13 carry the shift. A window x of 100 would give 100 * 0.5 + 10.25 =
        // 60.25, hence 60; a window y of 1 would give -2.5, hence -3, where cutting off the
        // fraction would give -2.
        const float halves[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 10.25f, -3, 0, 1};
        for (int i = 0; i < 16; ++i) m[i] = halves[i];
        return true;
    };
    const double gx = Real("device_mouse_x_to_gui", {R(0)});
    const double gy = Real("device_mouse_y_to_gui", {R(0)});
    g_InputWindow = InputWindowServices{};
    EXPECT_EQ(gx, std::floor(IO_GetWindowMouseX(0) * 0.5 + 10.25));
    EXPECT_EQ(gy, std::floor(IO_GetWindowMouseY(0) * 0.5 - 3));
    EXPECT_EQ(VirtualKey_Get(0)->flags & kVirtualKeyShown, kVirtualKeyShown);
    Call("virtual_key_delete", {R(1)});
    // The table was full until handle 1 was deleted, so this add succeeds only by taking the freed
    // slot, and it returns the same handle.
    EXPECT_EQ(Id("virtual_key_add", {R(0), R(0), R(1), R(1), R(65)}), 1);
    VirtualKey_FreeTable();
}

TEST_F(PlatformGroupTest, TheKeyboardConstantsComeOnlyWithTheNewerFormat)
{
    for (int flag : {0, 2}) {
        // The constants of the previous round are dropped first, or a name registered under one
        // flag could still be found under the other. The flag and the registrar are set before the
        // table is built from them.
        Code_Constant_Free();
        Code_Constant_SetHeaderFlag(flag);
        Code_Constant_SetPlatformRegistrar(OS_RegisterConstants);
        Code_Constant_Init();
        EXPECT_NE(Code_Constant_Find("ds_type_priority"), nullptr) << flag;
        EXPECT_NE(Code_Constant_Find("os_llvm_winphone"), nullptr) << flag;
        EXPECT_EQ(Code_Constant_Find("kbv_returnkey_emergency") != nullptr, flag == 2) << flag;
    }
    // Both settings are global; they are put back so that later tests do not build their constants
    // with this registrar or flag.
    Code_Constant_SetPlatformRegistrar(nullptr);
    Code_Constant_SetHeaderFlag(0);
}

}  // namespace
