// The list of hook tables: each required slot that nothing filled is named in the debug log,
// optional ones are not, and a slot counts as filled once it leaves its default.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/HookRegistry.h"
#include "support/ConsoleCapture.h"

namespace {

int Least() { return 0; }
int Real() { return 1; }

struct ProbeHooks {
    int (*answer)() = nullptr;
    int (*withDefault)() = Least;
    void (*debugView)() = nullptr;
};
ProbeHooks g_ProbeHooks;

const HookTable kProbe("g_ProbeHooks", {QV_REQUIRED_HOOK(g_ProbeHooks, answer), QV_REQUIRED_HOOK_OVER(g_ProbeHooks, withDefault, Least),
                                         QV_OPTIONAL_HOOK(g_ProbeHooks, debugView, "a debug view")});

bool Has(const std::vector<std::string>& list, const std::string& slot)
{
    return std::find(list.begin(), list.end(), slot) != list.end();
}

}  // namespace

TEST(HookRegistry, RequiredSlotsStillEmptyAreNamedOnePerLine)
{
    g_ProbeHooks = ProbeHooks{};
    const std::vector<std::string> all = Hooks_AllSlots();
    for (const char* slot : {"g_ProbeHooks.answer", "g_ProbeHooks.withDefault", "g_ProbeHooks.debugView"}) EXPECT_TRUE(Has(all, slot)) << slot;
    {
        DebugConsoleCapture log;
        Hooks_ReportMissing();
        EXPECT_NE(log.Text().find("Required hook not installed: g_ProbeHooks.answer\n"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("Required hook not installed: g_ProbeHooks.withDefault\n"), std::string::npos) << log.Text();
        // Optional slots are never reported.
        EXPECT_EQ(log.Text().find("g_ProbeHooks.debugView"), std::string::npos) << log.Text();
    }
    // Filled, a slot leaves the list; one whose default is a function counts once it holds another.
    g_ProbeHooks.answer = Real;
    EXPECT_FALSE(Has(Hooks_MissingRequired(), "g_ProbeHooks.answer"));
    EXPECT_TRUE(Has(Hooks_MissingRequired(), "g_ProbeHooks.withDefault"));
    g_ProbeHooks.withDefault = Real;
    EXPECT_FALSE(Has(Hooks_MissingRequired(), "g_ProbeHooks.withDefault"));
    g_ProbeHooks = ProbeHooks{};
}
