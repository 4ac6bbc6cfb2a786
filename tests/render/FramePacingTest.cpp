// Frame pacing against a clock, sleep and vertical-blank wait that the test drives: the sleep
// before the blank, late frames, the sync interval of each present, the vblank history that
// gives up vertical-sync timing, the slack and the refresh rate re-read after each present.
// No device is needed: pacing runs before the swap, and nothing here sleeps for real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "render/DeviceHooks.h"
#include "support/ConsoleCapture.h"

namespace {

struct FakeDisplay {
    int64_t now = 5000000;
    std::vector<int64_t> sleeps;
    bool vblankAvailable = true;
    int64_t vblankDuration = 1000;
    int vblankWaits = 0;
    int display = 0;
    int frequency = 0;
    bool compositionKnown = false;
    float composition = 60.0f;
};
FakeDisplay g_fake;

int64_t FakeNow() { return g_fake.now; }
void FakeSleep(int64_t microseconds)
{
    g_fake.sleeps.push_back(microseconds);
    g_fake.now += microseconds;
}
bool FakeWaitForVBlank(int64_t* microseconds)
{
    if (!g_fake.vblankAvailable) return false;
    ++g_fake.vblankWaits;
    g_fake.now += g_fake.vblankDuration;
    *microseconds = g_fake.vblankDuration;
    return true;
}
int FakeDisplayIndex() { return g_fake.display; }
int FakeFrequency() { return g_fake.frequency; }
bool FakeComposition(float* rate)
{
    if (g_fake.compositionKnown) *rate = g_fake.composition;
    return g_fake.compositionKnown;
}

const PacingServices kFakeServices{FakeNow, FakeSleep, FakeWaitForVBlank, FakeDisplayIndex, FakeFrequency, FakeComposition};

constexpr int64_t kFramePeriod60 = 16666;     // 1000000 / 60 in single precision, truncated
constexpr int64_t kSleepBeforeBlank = 1666;   // a frame period less 0.9 of a 60 Hz refresh
constexpr int64_t kLongWait = 18334;          // just above 1.1 refresh periods at 60 Hz

const char* const kOutOfBounds = "Vsync wait times out of bounds - reverting to sleep based timing\n";
const char* const kNotSupported =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";

int Occurrences(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

class FramePacing_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake = FakeDisplay{};
        g_FramePacing = FramePacing{};
        g_FramePacing.targetFrameRate = 60;
        g_FramePacing.presentInterval = 1;
        g_FramePacing.refreshRate = 60.0f;
        GR_D3D_SetPacingServices(&kFakeServices);
    }
    void TearDown() override
    {
        GR_D3D_SetPacingServices(nullptr);
        g_FramePacing = FramePacing{};
    }
    // Paces frames until the wait has been measured n more times (each frame takes no time of
    // its own); false when pacing stopped waiting.
    static bool RunWaits(int n, int64_t duration)
    {
        g_fake.vblankDuration = duration;
        const int target = g_fake.vblankWaits + n;
        for (int frame = 0; frame < 10 * n + 10 && g_fake.vblankWaits < target; ++frame) GR_D3D_WaitForFrame();
        return g_fake.vblankWaits == target;
    }
};

TEST_F(FramePacing_, AnOnTimeFrameSleepsUntilShortlyBeforeTheBlankAndWaitsForIt)
{
    EXPECT_FALSE(GR_D3D_WaitForFrame());
    g_fake.now += 500;  // the game's own work in the next frame
    EXPECT_FALSE(GR_D3D_WaitForFrame());
    // The first frame has no time of its own yet; the second has spent 500 us of its period.
    ASSERT_EQ(g_fake.sleeps.size(), 2u);
    EXPECT_EQ(g_fake.sleeps[0], kSleepBeforeBlank);
    EXPECT_EQ(g_fake.sleeps[1], kSleepBeforeBlank - 500);
    EXPECT_EQ(g_fake.vblankWaits, 2);
}

TEST_F(FramePacing_, EachPresentChoosesItsSyncIntervalFromThePacing)
{
    struct Case {
        const char* name;
        int32_t vsyncInterval;
        bool sleepTiming, fallback, verticalSync;
        int64_t gameWork;  // microseconds since the previous frame
        int interval;
        size_t sleeps;
        int waits;
    };
    const Case cases[] = {
        {"on time", 1, false, false, false, 0, 1, 1, 1},
        {"late, one refresh per frame", 1, false, false, false, 20000, 1, 0, 0},
        {"late, two refreshes per frame", 2, false, false, false, 20000, 1, 0, 0},
        {"no vertical sync interval", 0, false, false, true, 0, 0, 0, 0},
        {"sleep timing chosen, vsync on", 1, true, false, true, 0, 1, 0, 0},
        {"sleep timing chosen, vsync off", 1, true, false, false, 0, 0, 0, 0},
        {"vsync fallback, vsync on", 1, false, true, true, 0, 1, 0, 0},
        {"vsync fallback, vsync off", 1, false, true, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        GR_D3D_Present();  // the previous frame
        g_fake.sleeps.clear();
        g_fake.vblankWaits = 0;
        g_FramePacing.presentInterval = c.vsyncInterval;
        g_FramePacing.sleepTiming = c.sleepTiming;
        g_FramePacing.vsyncTimingUnavailable = c.fallback;
        g_FramePacing.verticalSync = c.verticalSync;
        g_fake.now += c.gameWork;
        GR_D3D_Present();
        EXPECT_EQ(GR_D3D_GetLastSyncInterval(), c.interval);
        EXPECT_EQ(g_fake.sleeps.size(), c.sleeps);
        EXPECT_EQ(g_fake.vblankWaits, c.waits);
        // The pacing wait is what the present spent pacing, and nothing without pacing.
        const int64_t paced = c.sleeps == 0 ? 0 : kSleepBeforeBlank + g_fake.vblankDuration;
        EXPECT_EQ(GR_D3D_GetPresentWait(), c.sleepTiming || c.fallback ? 0 : paced);
    }
}

TEST_F(FramePacing_, NoFrameIsPacedOrShownWhileADisplayResetIsDue)
{
    GR_D3D_Present();
    const int interval = GR_D3D_GetLastSyncInterval();
    g_fake.sleeps.clear();
    g_FramePacing.displayResetCountdown = 1;
    g_FramePacing.presentInterval = 0;
    GR_D3D_Present();
    EXPECT_EQ(GR_D3D_GetLastSyncInterval(), interval);
    EXPECT_TRUE(g_fake.sleeps.empty());
    // A frame that is not drawn neither sleeps nor waits then, and counts as waiting.
    EXPECT_FALSE(GR_D3D_WaitForFrame());
    EXPECT_TRUE(g_fake.sleeps.empty());
    EXPECT_EQ(g_fake.vblankWaits, 1);
}

TEST_F(FramePacing_, TenLongWaitsAmongTheLastOnesRevertToSleepTiming)
{
    DebugConsoleCapture console;
    for (int wait = 1; wait <= 10; ++wait) {
        ASSERT_TRUE(RunWaits(1, kLongWait));
        EXPECT_EQ(g_FramePacing.vsyncTimingUnavailable, wait == 10) << "after long wait " << wait;
    }
    EXPECT_EQ(Occurrences(console.Text(), kOutOfBounds), 1);
    // From then on the present paces by sleeping only.
    g_fake.sleeps.clear();
    g_FramePacing.verticalSync = true;
    GR_D3D_Present();
    EXPECT_TRUE(g_fake.sleeps.empty());
    EXPECT_EQ(GR_D3D_GetLastSyncInterval(), 1);
}

TEST_F(FramePacing_, LongWaitsThatLeaveTheHistoryNoLongerCount)
{
    DebugConsoleCapture console;
    // Nine long waits, then short ones until the history is full: the nine leave it one by one
    // as nine new long waits come in, and only a tenth new one makes ten.
    ASSERT_TRUE(RunWaits(9, kLongWait));
    ASSERT_TRUE(RunWaits(50, 1000));
    ASSERT_TRUE(RunWaits(9, kLongWait));
    EXPECT_FALSE(g_FramePacing.vsyncTimingUnavailable);
    ASSERT_TRUE(RunWaits(1, kLongWait));
    EXPECT_TRUE(g_FramePacing.vsyncTimingUnavailable);
    EXPECT_EQ(Occurrences(console.Text(), kOutOfBounds), 1);
    // Short waits alone never give up.
    SetUp();
    ASSERT_TRUE(RunWaits(200, 18333));
    EXPECT_FALSE(g_FramePacing.vsyncTimingUnavailable);
}

TEST_F(FramePacing_, AnotherMonitorTriesVerticalSyncTimingAgain)
{
    DebugConsoleCapture console;
    g_fake.vblankAvailable = false;
    GR_D3D_Present();
    EXPECT_TRUE(g_FramePacing.vsyncTimingUnavailable);
    EXPECT_EQ(Occurrences(console.Text(), kNotSupported), 1);
    // The same display keeps sleep timing; another one clears it and its history.
    GR_D3D_SwapBuffers();
    EXPECT_TRUE(g_FramePacing.vsyncTimingUnavailable);
    g_fake.display = 1;
    GR_D3D_SwapBuffers();
    EXPECT_FALSE(g_FramePacing.vsyncTimingUnavailable);
    // The new display starts an empty history: nine long waits on each do not add up to ten.
    g_fake.vblankAvailable = true;
    ASSERT_TRUE(RunWaits(9, kLongWait));
    g_fake.vblankDuration = 1000;
    g_fake.display = 2;
    GR_D3D_SwapBuffers();
    ASSERT_TRUE(RunWaits(9, kLongWait));
    EXPECT_FALSE(g_FramePacing.vsyncTimingUnavailable);
    EXPECT_EQ(Occurrences(console.Text(), kOutOfBounds), 0);
}

TEST_F(FramePacing_, WithoutAVerticalBlankWaitPacingSaysSoOnceAndSleepsFromThenOn)
{
    // The real waiter, as the platform has it, with the test's clock.
    PacingServices services = kFakeServices;
    services.waitForVBlank = nullptr;
    GR_D3D_SetPacingServices(&services);
    DebugConsoleCapture console;
    g_FramePacing.verticalSync = true;
    for (int frame = 0; frame < 100; ++frame) {
        g_fake.sleeps.clear();
        GR_D3D_SwapBuffers();
        EXPECT_EQ(g_fake.sleeps.size(), frame == 0 ? 1u : 0u) << "frame " << frame;
        EXPECT_EQ(GR_D3D_GetLastSyncInterval(), 1);
    }
    EXPECT_EQ(Occurrences(console.Text(), kNotSupported), 1);
    // The main loop sees the fallback and paces by sleeping.
    EXPECT_TRUE(g_FramePacing.vsyncTimingUnavailable);
}

TEST_F(FramePacing_, TheSlackIsClampedToOneRefreshPeriodEitherWay)
{
    // A frame far too long leaves a slack of minus one refresh, not minus the whole delay: two
    // frames later pacing sleeps again.
    GR_D3D_WaitForFrame();
    g_fake.now += 100000;
    EXPECT_TRUE(GR_D3D_WaitForFrame());
    EXPECT_TRUE(GR_D3D_WaitForFrame());
    g_fake.sleeps.clear();
    EXPECT_FALSE(GR_D3D_WaitForFrame());
    ASSERT_EQ(g_fake.sleeps.size(), 1u);
    EXPECT_EQ(g_fake.sleeps[0], kSleepBeforeBlank);

    // Frames that take no time (here while a display reset is due) gain one refresh at most.
    SetUp();
    GR_D3D_WaitForFrame();
    g_FramePacing.displayResetCountdown = 1;
    for (int i = 0; i < 3; ++i) GR_D3D_WaitForFrame();
    g_FramePacing.displayResetCountdown = 0;
    g_fake.sleeps.clear();
    GR_D3D_WaitForFrame();
    ASSERT_EQ(g_fake.sleeps.size(), 1u);
    EXPECT_EQ(g_fake.sleeps[0], kSleepBeforeBlank + kFramePeriod60);
}

TEST_F(FramePacing_, TheSleepIsClampedToNothingAndToOneSecond)
{
    // Most of the frame spent already: the sleep would be negative.
    GR_D3D_WaitForFrame();
    g_fake.now += 16000;
    EXPECT_FALSE(GR_D3D_WaitForFrame());
    ASSERT_EQ(g_fake.sleeps.size(), 2u);
    EXPECT_EQ(g_fake.sleeps[1], 0);

    // One frame a second with a refresh of slack gained: more than a second, cut to one.
    SetUp();
    g_FramePacing.targetFrameRate = 1;
    GR_D3D_WaitForFrame();
    EXPECT_EQ(g_fake.sleeps[0], 1000000 - 15000);
    g_FramePacing.displayResetCountdown = 1;
    GR_D3D_WaitForFrame();
    g_FramePacing.displayResetCountdown = 0;
    GR_D3D_WaitForFrame();
    EXPECT_EQ(g_fake.sleeps.back(), 1000000);
}

TEST_F(FramePacing_, AGameSpeedOfNothingHoldsNoFrameBack)
{
    g_FramePacing.targetFrameRate = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(GR_D3D_WaitForFrame());
    EXPECT_TRUE(g_fake.sleeps.empty());
    EXPECT_EQ(g_fake.vblankWaits, 0);
}

TEST_F(FramePacing_, TheRefreshRateIsTheCompositorsLoweredToTheDisplayModes)
{
    struct Case {
        bool compositionKnown;
        float composition;
        int frequency;
        float refresh;
    };
    const Case cases[] = {
        {true, 60.0f, 144, 60.0f},
        {true, 144.0f, 60, 60.0f},
        {true, 60.4f, 60, 60.4f},   // within 1 %: the mode does not replace it
        {true, 61.0f, 60, 60.0f},   // beyond 1 %: it does
        {true, 144.0f, 0, 144.0f},  // no mode known
        {false, 0.0f, 75, 60.0f},   // the compositor's last known rate caps the mode's
        {true, 0.0f, 75, 60.0f},    // a rate of nothing is no reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.composition << " Hz composed, " << c.frequency << " Hz mode");
        SetUp();
        g_fake.compositionKnown = c.compositionKnown;
        g_fake.composition = c.composition;
        g_fake.frequency = c.frequency;
        GR_D3D_SwapBuffers();
        EXPECT_FLOAT_EQ(g_FramePacing.refreshRate, c.refresh);
        EXPECT_FLOAT_EQ(GR_D3D_GetCompositionRate(), c.compositionKnown && c.composition > 0 ? c.composition : 60.0f);
    }
}

}  // namespace
