// Touch gestures from the held left buttons of the mouse devices, against a clock the test
// moves: taps, double taps, drags and flicks of one finger, pinches and rotations of two.
#include "InputTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/Gesture.h"
#include "input/InputEvents.h"

namespace {

using Events = std::vector<std::string>;

int64_t g_now = 0;

class Gestures : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        world.Install();
        PostedEvents::Install();
        g_GestureSettings = GestureSettings{};
        g_now = 1000000;
        Gesture_SetClock([] { return g_now; });
        g_InputWindow.displayDpi = [](float* x, float* y) { *x = *y = 100.0f; };
        // Every sub-type on one object under the start position, and the global ones on another.
        for (int sub = 0; sub <= 12; ++sub) {
            world.Give(1, 13, sub);
            world.Give(2, 13, 64 + sub);
        }
        local = world.Add(1, 100, 100);
        global = world.Add(2, 900, 900);
    }
    void TearDown() override
    {
        Gesture_Shutdown();
        Gesture_SetClock(nullptr);
        g_GestureSettings = GestureSettings{};
        InputTest::TearDown();
    }
    // A step 16 ms after the last with the left button held or not, at a window position.
    Events Frame(bool held, int x = 100, int y = 100, int64_t after = 16000)
    {
        g_now += after;
        IO_MouseMoveEvent(x, y);
        if (held && !IO_ButtonDown(1, 0)) IO_MouseDownEvent(1, x, y);
        if (!held && IO_ButtonDown(1, 0)) IO_MouseUpEvent(1, x, y);
        Step();
        HandleMouse();
        return Gestures::Names(world.Take());
    }
    // "tap" for the local event, "global tap" for the global one, each named once per event.
    Events Names(const Events& performed)
    {
        static const char* const kNames[] = {"tap", "double tap", "drag start", "dragging", "drag end", "flick", "pinch start",
                                             "pinch in", "pinch out", "pinch end", "rotate start", "rotating", "rotate end"};
        Events names;
        const std::string localId = std::to_string(local->i_id), globalId = std::to_string(global->i_id);
        for (const std::string& e : performed) {
            const int sub = std::stoi(e.substr(3));
            const std::string id = e.substr(e.find(' ') + 1);
            if (sub >= 64 && id == globalId) continue;  // the global twin of each event
            names.push_back(std::string(kNames[sub % 64]) + (id == localId ? "" : " elsewhere"));
        }
        return names;
    }
    // The map of the event performed last.
    std::string LastMap() const
    {
        const int32_t map = world.eventDataSeen.empty() ? -1 : world.eventDataSeen.back();
        return map >= 0 ? PostedEvents::Current().maps[static_cast<size_t>(map)] : "";
    }
    static std::string Value(const std::string& map, const std::string& key)
    {
        const size_t at = (" " + map).find(" " + key + "=");
        if (at == std::string::npos) return "<none>";
        const size_t start = at + key.size() + 1;
        return map.substr(start, map.find(' ', start) - start);
    }
    EventWorld world;
    CInstance* local = nullptr;
    CInstance* global = nullptr;
};

TEST_F(Gestures, AQuickClickIsATapOnTheInstanceUnderItAndAGlobalTap)
{
    EXPECT_EQ(Frame(true), Events{});
    EXPECT_EQ(Frame(false), (Events{"tap"}));
    EXPECT_EQ(Value(LastMap(), "tapcount"), "1");
    EXPECT_EQ(Value(LastMap(), "rawposX"), "100");
    EXPECT_EQ(Value(LastMap(), "touch"), "0");
    EXPECT_EQ(world.eventData, -1) << "event_data is reset after each event";
    // The global tap reached the other object's instance with the same map.
    ASSERT_EQ(world.eventDataSeen.size(), 2u);
    EXPECT_EQ(world.eventDataSeen[0], world.eventDataSeen[1]);
    // The next step's processing destroys the map.
    const int32_t map = world.eventDataSeen.back();
    Frame(false, 100, 100, 200000);
    EXPECT_EQ(PostedEvents::Current().destroyed, (std::vector<int32_t>{map}));
}

TEST_F(Gestures, TwoQuickClicksAreTwoCountedTapsAndADoubleTap)
{
    Frame(true);
    EXPECT_EQ(Frame(false), (Events{"tap"}));
    EXPECT_EQ(Frame(true), Events{});
    const Events second = Frame(false);
    ASSERT_EQ(second, (Events{"tap", "double tap"}));
    EXPECT_EQ(Value(PostedEvents::Current().maps[static_cast<size_t>(world.eventDataSeen[world.eventDataSeen.size() - 3])], "tapcount"), "2");
    // The tap waits out the double-tap time, then nothing more comes.
    EXPECT_EQ(Frame(false, 100, 100, 200000), Events{});
    EXPECT_EQ(Frame(true), Events{});
}

TEST_F(Gestures, WithoutTapCountingADoubleClickIsOneDoubleTap)
{
    g_GestureSettings.tapCount = false;
    Frame(true);
    EXPECT_EQ(Frame(false), Events{});
    EXPECT_EQ(Frame(true), Events{});
    EXPECT_EQ(Frame(false), (Events{"double tap"}));
    // A single click is a tap once the double-tap time is over.
    Frame(true, 100, 100, 200000);
    Frame(false);
    EXPECT_EQ(Frame(false, 100, 100, 120000), (Events{"tap"}));
}

TEST_F(Gestures, AClickAwayFromTheFirstIsNoDoubleTap)
{
    Frame(true);
    Frame(false);
    EXPECT_EQ(Frame(true, 300, 300), Events{});
    EXPECT_EQ(Frame(false, 300, 300), Events{}) << "a tap of its own, away from the instance";
}

TEST_F(Gestures, AHoldBecomesADragThatEndsWithoutAFlickWhenReleasedSlowly)
{
    Frame(true);
    EXPECT_EQ(Frame(true, 100, 100, 170000), (Events{"drag start"}));
    EXPECT_EQ(Value(LastMap(), "rawstartposX"), "100");
    EXPECT_EQ(Frame(true, 100, 100), Events{}) << "no move, no dragging";
    EXPECT_EQ(Frame(true, 104, 103), (Events{"dragging"}));
    EXPECT_EQ(Value(LastMap(), "rawdiffX"), "4");
    EXPECT_EQ(Value(LastMap(), "rawdiffY"), "3");
    EXPECT_EQ(Frame(true, 104, 103), Events{});
    EXPECT_EQ(Frame(false, 104, 103), (Events{"drag end"}));
    EXPECT_EQ(Value(LastMap(), "isflick"), "0");
}

TEST_F(Gestures, AFastMoveStartsADragAndAFastReleaseIsAFlick)
{
    Frame(true);
    // 30 pixels in one step: 0.3 inches, past the drag distance.
    EXPECT_EQ(Frame(true, 130, 100), (Events{"drag start"})) << "the drag's hit list is taken at its start";
    EXPECT_EQ(Frame(true, 160, 100), (Events{"dragging"}));
    EXPECT_EQ(Frame(false, 160, 100), (Events{"drag end", "flick"}));
    // Drag start, dragging, drag end and flick, each locally and globally.
    ASSERT_EQ(world.eventDataSeen.size(), 8u);
    const std::string end = PostedEvents::Current().maps[static_cast<size_t>(world.eventDataSeen[4])];
    EXPECT_EQ(Value(end, "isflick"), "1");
}

TEST_F(Gestures, TheOlderFormatHasNoGestures)
{
    TextRoutines_SetNewerFormat(false);
    Frame(true);
    EXPECT_EQ(Frame(false), Events{});
    EXPECT_TRUE(PostedEvents::Current().maps.empty());
}

TEST_F(Gestures, TheSettingsBuiltInsTakeSecondsAndGiveThemBack)
{
    IO_RegisterBuiltins();
    Call("gesture_double_tap_time", {RealValue(0.3)});
    EXPECT_EQ(g_GestureSettings.doubleTapTime, 300000);
    EXPECT_DOUBLE_EQ(CallReal("gesture_get_double_tap_time"), 0.3);
    Call("gesture_drag_distance", {RealValue(0.5)});
    EXPECT_EQ(CallReal("gesture_get_drag_distance"), 0.5);
    EXPECT_DOUBLE_EQ(CallReal("gesture_get_rotate_time"), 0.16);
    EXPECT_EQ(CallReal("gesture_get_pinch_angle_away"), 45);
    Call("gesture_tap_count", {RealValue(0)});
    RValue tap = CallBuiltin("gesture_get_tap_count");
    EXPECT_EQ(tap.Kind(), VALUE_BOOL);
    EXPECT_EQ(tap.val, 0.0);
    Code_Function_Free();
}

// ---- two touches: device 1 held beside the mouse ----

class TwoTouches : public Gestures {
protected:
    // A step in which device 0 is at a and device 1 at b, both held or both let go.
    Events Touches(bool held, int ax, int ay, int bx, int by)
    {
        g_now += 16000;
        Step();
        for (const int device : {0, 1}) g_Input.mouse.held[IO_ButtonSlot(1, device)] = held ? 1 : 0;
        g_Input.mouseX[0] = ax;
        g_Input.mouseY[0] = ay;
        g_Input.mouseX[1] = bx;
        g_Input.mouseY[1] = by;
        Gesture_Process();
        // The global events name every event once, wherever the touches are.
        static const char* const kNames[] = {"pinch start", "pinch in", "pinch out", "pinch end", "rotate start", "rotating", "rotate end"};
        Events twoFinger;
        const std::string globalId = " " + std::to_string(global->i_id);
        const Events performed = world.Take();
        const size_t first = world.eventDataSeen.size() - performed.size();
        for (size_t i = 0; i < performed.size(); ++i) {
            const std::string& e = performed[i];
            const int sub = std::stoi(e.substr(3)) - 64;
            if (e.size() > globalId.size() && e.compare(e.size() - globalId.size(), globalId.size(), globalId) == 0 && sub >= 6) {
                twoFinger.push_back(kNames[sub - 6]);
                lastMap = PostedEvents::Current().maps[static_cast<size_t>(world.eventDataSeen[first + i])];
            }
        }
        return twoFinger;
    }
    std::string lastMap;  // of the last two-finger event
};

TEST_F(TwoTouches, TouchesMovingApartArePinchedOut)
{
    Touches(true, 100, 100, 200, 100);
    EXPECT_EQ(Touches(true, 100, 100, 220, 100), Events{}) << "the pinch starts after the test of this step";
    EXPECT_EQ(Touches(true, 100, 100, 240, 100), (Events{"pinch start"}));
    EXPECT_EQ(Touches(true, 100, 100, 300, 100), (Events{"pinch out"}));
    EXPECT_NEAR(std::stod(Value(lastMap, "relativescale")), 200.0 / 140.0, 1e-5);
    EXPECT_NEAR(std::stod(Value(lastMap, "absolutescale")), 200.0 / 140.0, 1e-5);
    EXPECT_EQ(Value(lastMap, "rawmidpointX"), "200");
    EXPECT_EQ(Touches(true, 100, 100, 200, 100), (Events{"pinch in"}));
    EXPECT_EQ(Touches(false, 100, 100, 200, 100), (Events{"pinch end"}));
}

TEST_F(TwoTouches, ATouchTurningAboutTheOtherIsARotation)
{
    Touches(true, 100, 100, 200, 100);
    Events seen;
    for (int step = 1; step <= 16; ++step) {
        const double a = step * 3.0 * 3.14159265358979323846 / 180.0;
        const Events e = Touches(true, 100, 100, 100 + static_cast<int>(std::lround(100 * std::cos(a))),
                                 100 + static_cast<int>(std::lround(100 * std::sin(a))));
        seen.insert(seen.end(), e.begin(), e.end());
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "rotate start");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "rotating"), seen.end());
    EXPECT_GT(std::stod(Value(lastMap, "absoluteangle")), 0.0);
    EXPECT_EQ(Touches(false, 100, 100, 100, 200).back(), "rotate end");
}

TEST_F(TwoTouches, TouchesThatStayPutMakeNoTwoFingerGesture)
{
    for (int step = 0; step < 20; ++step) EXPECT_EQ(Touches(true, 100, 100, 200, 100), Events{});
}

}  // namespace
