// Cameras: a new camera's matrices, slots as ids, following a target within borders and speed
// limits, the views of the older mode following their object, and the camera and view
// built-ins with their errors.
#include "RoomTestSupport.h"

#include <cmath>
#include <string>

#include "gfx/Graphics.h"
#include "room/Cameras.h"
#include "room/RoomDrawing.h"
#include "value/Array.h"
#include "vm/KXQVLException.h"

namespace {

// Fixture for tests that call the camera built-ins directly as C++ handlers. The cameras sit in
// static slots of the manager, not in the fixture, so they are cleared both before and after a
// test; otherwise a test that expects slot 0 for its first camera would depend on what ran before
// it.
class CameraTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        Camera_RegisterBuiltins();
        CCameraManager::DestroyAll();
    }
    void TearDown() override
    {
        // Cameras go before the base class takes its room set-up down, the reverse of the order in
        // SetUp.
        CCameraManager::DestroyAll();
        RoomTest::TearDown();
    }

    // A built-in called with numbers; its result as a real (NaN for anything else) and the
    // runtime error it raised ("" for none).
    struct Outcome {
        double result;
        std::string error;
    };
    // Looks the handler up by name and runs it without any bytecode. The extra value, when given,
    // becomes the last argument. Call does not release the arguments, so the caller keeps its
    // extra value, may pass it to several calls, and releases it itself.
    static Outcome Call(const char* name, std::vector<double> numbers, RValue* extra = nullptr)
    {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        std::vector<RValue> args(numbers.size() + (extra != nullptr ? 1 : 0));
        for (size_t k = 0; k < numbers.size(); ++k) RValue_InitReal(&args[k], numbers[k]);
        if (extra != nullptr) args.back() = *extra;
        RValue result;
        RValue_InitUndefined(&result);
        // NaN compares unequal to everything, itself included, so a built-in that leaves no real
        // result fails any EXPECT_EQ on the number instead of matching by chance.
        Outcome outcome{std::nan(""), ""};
        try {
            handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        } catch (KXQVLException& exception) {
            // The message is copied into the std::string before the exception's value is released,
            // because the text may belong to that value.
            const char* text = KXQVLException_Message(&exception.value);
            outcome.error = text != nullptr ? text : "";
            RValue_Release(&exception.value);
        }
        // Read after a caught error as well: a built-in can write its -1 first and then raise, and
        // the wrong-argument test checks both.
        if (result.Kind() == VALUE_REAL) outcome.result = result.val;
        RValue_Release(&result);
        return outcome;
    }
    // Drops the error text, so a test that cares whether a call raised must use Call.
    static double Result(const char* name, std::vector<double> numbers) { return Call(name, std::move(numbers)).result; }

    CRoom* EnterRoom(int32_t width, int32_t height)
    {
        // EXPECT rather than ASSERT, since the fatal form needs a function returning void. Object
        // "o" and room "rm" both get index 0, which the callers rely on.
        EXPECT_TRUE(Load({ObjectSpec{.name = "o"}}, {RoomSpec{.name = "rm", .width = width, .height = height}}));
        // Instance ids as a game has them (from 100001), so that targets read as ids.
        RoomTable_SetInstanceIdCounter(100000);
        return Enter(0);
    }
};

}  // namespace

TEST_F(CameraTest, ANewCameraIsAnIdentityTwoDimensionalCamera)
{
    const CCamera* c = CCameraManager::CreateCamera();
    const Matrix view = c->GetViewMatrix(), proj = c->GetProjMatrix(), vp = c->GetViewProjMatrix();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(view.m[r][k], r == k ? 1.0f : 0.0f);
            EXPECT_EQ(proj.m[r][k], r == k ? 1.0f : 0.0f);
            // The combined matrix starts as zeros although identity times identity would be
            // identity: creating a camera does not compute the product.
            EXPECT_EQ(vp.m[r][k], 0.0f);
        }
    EXPECT_TRUE(c->IsOrthographic());
    EXPECT_EQ(c->m_target, -1);
}

TEST_F(CameraTest, CameraIdsAreSlotsReusedFromTheFirstFreeOne)
{
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CCameraManager::CreateCamera()->GetId(), k);
    CCameraManager::DestroyCamera(3);
    EXPECT_EQ(CCameraManager::GetCamera(3), nullptr);
    EXPECT_EQ(CCameraManager::CreateCamera()->GetId(), 3);
    // Below the reserved boundary (the game data's cameras) no slot is handed out again.
    CCameraManager::DestroyCamera(1);
    CCameraManager::SetReservedBoundary(4);
    // The search starts at slot 4, which is still taken, so the freed slot 1 is passed over and
    // the camera lands in 5.
    EXPECT_EQ(CCameraManager::CreateCamera()->GetId(), 5);
    // A camera added at a slot past the end grows the array.
    auto* far = new CCamera();
    CCameraManager::AddCameraAt(far, 40);
    EXPECT_EQ(CCameraManager::GetCamera(40), far);
    // Slot 40 needs at least 41 places; the check leaves open how much further the array grows.
    EXPECT_GE(CCameraManager::Capacity(), 41);
}

TEST_F(CameraTest, ACameraFollowsItsTargetWithinBordersAndSpeed)
{
    CRoom* room = EnterRoom(2000, 1000);
    CInstance* target = room->CreateInstance(500.7f, 90.0f, 0);
    struct Case {
        const char* what;
        float x, width, border, speed;
        float targetX;
        float expected;
    };
    // A speed of -1 sets no limit. The target's fraction is dropped, so in the second row 500.7
    // counts as 500 and the view's left edge moves to 500 + 32 - 320 = 212 at once. The third row
    // would want 600 + 32 - 320 = 312 but may move 4 from 100. In the fourth, 60 exceeds half of
    // 100, giving 700 - 50 = 650. In the last, the room's right edge wins over its left: 2000 -
    // 2500 = -500.
    const Case cases[] = {
        {"clamped at the room's left", 0, 640, 32, -1, 500.7f, 0.0f},
        {"the border pushes the view", 0, 320, 32, -1, 500.7f, 500 + 32 - 320},
        {"the speed limits the move", 100, 320, 32, 4, 600.0f, 104.0f},
        {"a border wider than half the view centres it", 0, 100, 60, -1, 700.0f, 650.0f},
        {"a view wider than the room ends left of it", 0, 2500, 32, -1, 700.0f, -500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCamera* camera = CCameraManager::CreateCamera();
        camera->m_x = c.x;
        camera->m_y = 0;
        camera->m_width = c.width;
        camera->m_height = 240;
        camera->m_borderX = c.border;
        camera->m_borderY = 0;
        camera->m_speedX = c.speed;
        camera->m_speedY = -1;
        camera->m_target = target->i_id;
        target->x = c.targetX;
        camera->Update();
        EXPECT_EQ(camera->GetX(), c.expected);
        // The view was rebuilt around the new rectangle.
        EXPECT_FLOAT_EQ(camera->m_invView.m[3][0], c.expected + c.width / 2.0f);
    }
    // An object index follows the object's first instance.
    CCamera* byObject = CCameraManager::CreateCamera();
    byObject->m_width = 320;
    byObject->m_height = 240;
    byObject->m_speedX = byObject->m_speedY = -1;
    byObject->m_target = 0;
    target->x = 900.0f;
    byObject->Update();
    // No border was set here, so the target comes to rest exactly on the view's right edge.
    EXPECT_EQ(byObject->GetX(), 900.0f - 320.0f);
}

TEST_F(CameraTest, OlderModeViewsFollowTheirObject)
{
    // Has to precede EnterRoom, which is where the room's data is loaded.
    newerFormat = false;
    CRoom* room = EnterRoom(1000, 1000);
    room->m_viewsEnabled = true;
    CView* v = room->m_pViews[0];
    v->visible = true;
    v->viewX = 0;
    v->viewWidth = 320;
    v->hborder = 32;
    v->object = 0;
    room->CreateInstance(300.0f, 10.0f, 0);
    Room_UpdateViews();
    EXPECT_EQ(v->viewX, 300 + 32 - 320);
    v->hspeed = 4;
    room->m_Active.m_pFirst->x = 700.0f;
    Room_UpdateViews();
    // The first update left the view at 300 + 32 - 320 = 12. With the object at 700 the view would
    // want 412, but a speed of 4 lets it reach 16.
    EXPECT_EQ(v->viewX, 12 + 4);
}

TEST_F(CameraTest, CameraBuiltinsMakeAndReadCameras)
{
    const double id = Result("camera_create_view", {0, 0, 640, 480});
    // Fatal on failure, because the id is used below to fetch a camera that is dereferenced.
    ASSERT_GE(id, 0);
    for (const char* getter : {"camera_get_view_target", "camera_get_view_speed_x", "camera_get_view_speed_y"})
        EXPECT_EQ(Result(getter, {id}), -1.0) << getter;
    for (const char* getter : {"camera_get_view_border_x", "camera_get_view_border_y", "camera_get_view_angle", "camera_get_view_x"})
        EXPECT_EQ(Result(getter, {id}), 0.0) << getter;
    EXPECT_EQ(Result("camera_get_view_width", {id}), 640.0);
    // It looks at the rectangle's centre.
    const CCamera* camera = CCameraManager::GetCamera(static_cast<int32_t>(id));
    EXPECT_FLOAT_EQ(camera->m_invView.m[3][0], 320.0f);
    EXPECT_FLOAT_EQ(camera->m_invView.m[3][1], 240.0f);

    // A new position makes the camera dirty; the matrix getter rebuilds it first.
    Call("camera_set_view_pos", {id, 100, 50});
    EXPECT_TRUE(camera->IsDirty());
    Call("camera_get_view_mat", {id});
    EXPECT_FALSE(camera->IsDirty());
    // The left edge 100 plus half the width of 640 gives 420, which shows that the getter rebuilt
    // the matrices from the new position.
    EXPECT_FLOAT_EQ(camera->m_invView.m[3][0], 420.0f);
    EXPECT_EQ(Result("camera_get_view_x", {id}), 100.0);
    Call("camera_set_view_speed", {id, 3, 4});
    EXPECT_FALSE(camera->IsDirty()) << "speeds change no matrix";
    EXPECT_EQ(Result("camera_get_view_speed_y", {id}), 4.0);

    // The default stays when the id names no camera.
    const double made = Result("camera_create", {});
    Call("camera_set_default", {made});
    EXPECT_EQ(Result("camera_get_default", {}), made);
    Call("camera_set_default", {999});
    EXPECT_EQ(Result("camera_get_default", {}), made);

    // A destroyed camera reads -1 without an error.
    Call("camera_destroy", {id});
    const Outcome gone = Call("camera_get_view_x", {id});
    EXPECT_EQ(gone.result, -1.0);
    EXPECT_EQ(gone.error, "");
}

TEST_F(CameraTest, CameraBuiltinsReportWrongArguments)
{
    const double id = Result("camera_create", {});
    RValue shortArray;
    RValue_InitUndefined(&shortArray);
    double fifteen[15] = {};
    // One entry short of the sixteen that a 4 x 4 matrix needs. The array is shared by two rows of
    // the table and released after the loop.
    Graphics_ReturnRealArray(&shortArray, 15, fifteen);
    struct Case {
        const char* name;
        std::vector<double> args;
        RValue* extra;
        const char* error;
    };
    const Case cases[] = {
        {"camera_apply", {id, 1}, nullptr, "camera_apply() - wrong number of arguments"},
        {"camera_create", {1}, nullptr, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {0, 0, 640}, nullptr, "camera_create_view() - must have at least 4 arguments"},
        {"camera_set_view_mat", {id, 5}, nullptr, "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_view_mat", {id}, &shortArray, "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_proj_mat", {id}, &shortArray, "camera_set_proj_mat() - must be 16 entries in array"},
    };
    for (const Case& c : cases) {
        const Outcome o = Call(c.name, c.args, c.extra);
        EXPECT_EQ(o.error, c.error) << c.name;
        // A rejected call still leaves -1 as its result besides raising the error.
        EXPECT_EQ(o.result, -1.0) << c.name;
    }
    RValue_Release(&shortArray);
}

TEST_F(CameraTest, ViewBuiltinsReadAndWriteTheCurrentRoomsViews)
{
    CRoom* room = EnterRoom(640, 480);
    Call("view_set_xport", {2, 40.6});
    Call("view_set_visible", {2, 1});
    Call("view_set_camera", {2, 7});
    // The port position is rounded to a whole number, not cut off: 40.6 is stored as 41.
    EXPECT_EQ(room->m_pViews[2]->portX, 41);
    EXPECT_TRUE(room->m_pViews[2]->visible);
    EXPECT_EQ(Result("view_get_xport", {2}), 41.0);
    EXPECT_EQ(Result("view_get_camera", {2}), 7.0);
    EXPECT_EQ(Result("view_get_visible", {9}), -1.0) << "a view outside 0-7";
    Run_Room = nullptr;
    EXPECT_EQ(Result("view_get_surface_id", {0}), -1.0) << "no room";
    // Nothing is expected of the result; the call merely has to return when there is no current
    // room to write to.
    Call("view_set_surface_id", {0, 3});
}
