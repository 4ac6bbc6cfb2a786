// Where the application surface is shown in the window, and the mouse in room coordinates
// through the views room drawing drew, with a stand-in room.
#include <gtest/gtest.h>

#include <ostream>

#include "game/GameHeader.h"
#include "game/Window.h"
#include "game/WindowFixture.h"
#include "platform/Matrix.h"
#include "render/WindowState.h"
#include "value/RoomServices.h"
#include "room/Rooms.h"

namespace {

struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

class WindowViewsTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The header's size is the base size the views' ports are in.
        Window_Create(800, 480);
        s_room = RoomViewsInfo{};
        s_room.width = 1600;
        s_room.height = 960;
        s_room.viewsEnabled = true;
        s_hasRoom = true;
        s_cameraValid = false;
        g_RoomServices.current = [] { return s_hasRoom ? reinterpret_cast<CRoom*>(&s_room) : nullptr; };
        g_RoomServices.views = [](CRoom*, RoomViewsInfo* info) {
            *info = s_room;
            return true;
        };
        g_RoomServices.cameraViewProjection = [](int32_t camera, Matrix* m) {
            if (camera != 3 || !s_cameraValid) return false;
            *m = s_camera;
            return true;
        };
    }
    static void Client(int width, int height, bool keepAspect = false)
    {
        g_GameWindowState.clientWidth = width;
        g_GameWindowState.clientHeight = height;
        g_GameWindowState.keepAspect = keepAspect;
    }
    static void DrawView(int slot, float vx, float vy, float vw, float vh, float px, float py, float pw, float ph,
                         float angle = 0, int32_t camera = -1)
    {
        const float view[4] = {vx, vy, vw, vh}, port[4] = {px, py, pw, ph};
        Window_SetDrawnView(slot, view, port, angle, -1, camera);
        if (slot < kRoomViews) s_room.views[slot].visible = true;
    }
    static Point ToRoom(int x, int y)
    {
        Point p{-12345, -12345};
        Window_MouseToRoom(x, y, &p.x, &p.y);
        return p;
    }
    static Point InView(int view, int x, int y)
    {
        Point p{-12345, -12345};
        Window_MouseToRoomInView(view, x, y, &p.x, &p.y);
        return p;
    }
    static inline RoomViewsInfo s_room;
    static inline bool s_hasRoom = false;
    static inline bool s_cameraValid = false;
    static inline Matrix s_camera;
};

}  // namespace

TEST_F(WindowViewsTest, TheApplicationSurfaceIsLetterboxedToTheBaseAspect)
{
    struct Case {
        const char* what;
        int width, height;
        bool keepAspect, surfaceOn;
        int left, top, right, bottom;
    } cases[] = {
        {"taller window: bars above and below", 1000, 1000, true, true, 0, 200, 1000, 800},
        {"wider window: bars at the sides", 2000, 480, true, true, 600, 0, 1400, 480},
        {"the base aspect: no bars", 400, 240, true, true, 0, 0, 400, 240},
        {"uneven", 1001, 1000, true, true, 0, 199, 1001, 799},
        {"aspect not kept", 1000, 1000, false, true, 0, 0, 1000, 1000},
        {"no application surface", 1000, 1000, true, false, 0, 0, 1000, 1000},
        {"no client area", 0, 0, true, true, 0, 0, 0, 0},
        {"no client height", 500, 0, true, true, 0, 0, 500, 0},
    };
    for (const Case& c : cases) {
        Client(c.width, c.height, c.keepAspect);
        g_ApplicationSurface.enabled = c.surfaceOn;
        int l = -1, t = -1, r = -1, b = -1;
        Window_GetAppSurfaceRect(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left) << c.what;
        EXPECT_EQ(t, c.top) << c.what;
        EXPECT_EQ(r, c.right) << c.what;
        EXPECT_EQ(b, c.bottom) << c.what;
    }
}

TEST_F(WindowViewsTest, OverlappingViewsMapTheMouseThroughTheHigherSlot)
{
    Client(800, 480);
    DrawView(0, 0, 0, 800, 480, 0, 0, 800, 480);
    DrawView(1, 1000, 500, 400, 240, 0, 0, 400, 240);
    // A drawn slot that is not one of the room's views plays no part.
    DrawView(20, 0, 0, 10, 10, 0, 0, 800, 480);
    EXPECT_EQ(Window_GetDrawnViewCount(), 3);
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer format" : "older format");
        g_GameHeader.newerFormat = newer;
        // In both ports: the higher slot.
        EXPECT_EQ(Window_ViewAtPoint(100, 50), 1);
        // Only in the lower one.
        EXPECT_EQ(Window_ViewAtPoint(600, 400), 0);
        // In none.
        EXPECT_EQ(Window_ViewAtPoint(900, 100), -1);
    }
    g_GameHeader.newerFormat = false;
    EXPECT_EQ(ToRoom(100, 50), (Point{1100, 550}));
    EXPECT_EQ(ToRoom(600, 400), (Point{600, 400}));
    // None holds it: the position through the last view tried (slot 0).
    EXPECT_EQ(ToRoom(900, 100), (Point{900, 100}));
    // Without a camera a newer-format view gives the position in its port.
    g_GameHeader.newerFormat = true;
    DrawView(1, 1000, 500, 400, 240, 200, 100, 400, 240);
    EXPECT_EQ(ToRoom(300, 150), (Point{100, 50}));
    // A view that is not shown, or drawn into a surface, is passed over.
    s_room.views[1].surface = 7;
    EXPECT_EQ(ToRoom(300, 150), (Point{300, 150}));
    s_room.views[1].surface = -1;
    s_room.views[1].visible = false;
    EXPECT_EQ(Window_ViewAtPoint(300, 150), 0);
}

TEST_F(WindowViewsTest, WithoutViewsOrWithoutARoomTheWindowIsScaled)
{
    // The surface is shown from (0, 100) to (1000, 700) of the window.
    Client(1000, 800, true);
    EXPECT_EQ(Window_ViewAtPoint(500, 400), -1);
    // Room 1600 x 960 over the shown width and the height less both bars.
    EXPECT_EQ(ToRoom(500, 400), (Point{800, 480}));
    s_room.viewsEnabled = false;
    DrawView(0, 0, 0, 10, 10, 0, 0, 10, 10);
    EXPECT_EQ(ToRoom(500, 400), (Point{800, 480}));
    s_hasRoom = false;
    EXPECT_EQ(ToRoom(500, 400), (Point{500, 300}));
    EXPECT_EQ(Window_ViewAtPoint(5, 5), -1);
    // The mouse variables give the window position while no room runs (as of the last step).
    IO_MouseMoveEvent(37, 41);
    IO_Update();
    EXPECT_EQ(Window_MouseRoomX(0), 37);
    EXPECT_EQ(Window_MouseRoomY(0), 41);
    EXPECT_EQ(Window_MouseRoomX(10), 0);
    EXPECT_EQ(Window_MouseRoomY(-1), 0);
}

TEST_F(WindowViewsTest, AViewThatWasNotDrawnLeavesThePositionAlone)
{
    Client(800, 480);
    DrawView(2, 0, 0, 100, 100, 0, 0, 0, 100);  // an empty port
    EXPECT_EQ(InView(2, 10, 10), (Point{-12345, -12345}));
    EXPECT_EQ(InView(3, 10, 10), (Point{-12345, -12345}));
    EXPECT_EQ(InView(32, 10, 10), (Point{-12345, -12345}));
    EXPECT_EQ(InView(-1, 10, 10), (Point{-12345, -12345}));
    Window_ClearDrawnView(2);
    EXPECT_EQ(Window_GetDrawnViewCount(), 0);
    int x = 0, y = 0;
    EXPECT_FALSE(Window_RoomToWindowInView(2, 1, 1, &x, &y));
}

TEST_F(WindowViewsTest, PortsScaleAndRotatedViewsTurnThePosition)
{
    Client(800, 480);
    g_GameHeader.newerFormat = false;
    // Port scale 2: the port's pixels are twice as large in the window.
    g_RoomServices.portScale = [](float* x, float* y) { *x = *y = 2.0f; };
    DrawView(0, 10, 20, 200, 100, 0, 0, 400, 200);
    EXPECT_EQ(InView(0, 200, 100), (Point{10 + 50, 20 + 25}));
    g_RoomServices.portScale = nullptr;
    // A quarter turn about the view's centre (50, 50).
    DrawView(1, 0, 0, 100, 100, 0, 0, 100, 100, 90);
    EXPECT_EQ(InView(1, 100, 50), (Point{50, 100}));
    EXPECT_EQ(InView(1, 50, 0), (Point{100, 50}));
    int px = 0, py = 0;
    ASSERT_TRUE(Window_RoomToWindowInView(1, 50, 100, &px, &py));
    EXPECT_EQ(px, 100);
    EXPECT_EQ(py, 50);
    ASSERT_TRUE(Window_RoomToWindowInView(0, 60, 45, &px, &py));
    EXPECT_EQ(px, 100);
    EXPECT_EQ(py, 50);
}

TEST_F(WindowViewsTest, ACamerasInverseViewProjectionTakesThePortIntoTheRoom)
{
    Client(800, 480);
    g_GameHeader.newerFormat = true;
    // The camera looks at (100, 50)-(500, 290): room to device coordinates -1..1.
    Matrix_SetIdentity(&s_camera);
    s_camera.m[0][0] = 2.0f / 400.0f;
    s_camera.m[1][1] = 2.0f / 240.0f;
    s_camera.m[3][0] = -1.0f - 100.0f * 2.0f / 400.0f;
    s_camera.m[3][1] = -1.0f - 50.0f * 2.0f / 240.0f;
    s_cameraValid = true;
    DrawView(0, 0, 0, 0, 0, 0, 0, 800, 480, 0, 3);
    EXPECT_EQ(InView(0, 200, 120), (Point{200, 110}));
    EXPECT_EQ(InView(0, 800, 480), (Point{500, 290}));
    int px = 0, py = 0;
    ASSERT_TRUE(Window_RoomToWindowInView(0, 200, 110, &px, &py));
    EXPECT_EQ(px, 200);
    EXPECT_EQ(py, 120);
    // A camera that is gone leaves the port position.
    s_cameraValid = false;
    EXPECT_EQ(InView(0, 200, 120), (Point{200, 120}));
}

TEST_F(WindowViewsTest, AZeroClientSizeMapsEverythingToTheOrigin)
{
    Client(0, 0, true);
    DrawView(0, 0, 0, 100, 100, 5, 5, 100, 100);
    for (bool newer : {false, true}) {
        g_GameHeader.newerFormat = newer;
        EXPECT_EQ(InView(0, 50, 50), (Point{-5, -5}));
        EXPECT_EQ(ToRoom(50, 50), (Point{-5, -5}));
    }
    s_room.viewsEnabled = false;
    EXPECT_EQ(ToRoom(50, 50), (Point{0, 0}));
}
