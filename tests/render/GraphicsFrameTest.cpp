// The frame around all drawing: start-up on the window, the drawing area, the viewport, the
// view with its matrices, the view area and the cull rectangle under the world matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "BatchPeek.h"
#include "platform/Matrix.h"
#include "support/OffscreenDevice.h"

namespace {

// Checks how the view, the screen size and the world matrix turn into pixels and into integer
// rectangles for culling. The plain tests need no device, while those built on Frame own an
// offscreen device for the length of one test. View and screen settings are global, so the fixture
// puts them back after each test. The cull rectangle is kept between reads, so a new world matrix
// shows in it after an invalidation.
constexpr int kWidth = 64, kHeight = 48;

struct Area {
    int x1, y1, x2, y2;
};

Area ViewArea()
{
    Area a{};
    Graphics_GetViewArea(&a.x1, &a.y1, &a.x2, &a.y2);
    return a;
}

void SetWorld(const Matrix& world)
{
    GR_D3D_SetMatrix(kMatrixWorld, &world);
    Graphics_InvalidateCullRect();
}

}  // namespace

TEST(ViewArea, CoversEveryPixelTheViewTouches)
{
    struct Case {
        float x, y, width, height, angle;
        Area area;
    };
    // Whole edges stay as they are, while fractional ones grow outwards: on the low side 10.5
    // gives 9 and -10.5 gives -11, on the high side 110.5 gives 111. The 0.0005 degree case has to
    // give the box of an unturned view, and the half turn must come back exactly, with no pixel
    // added for float rounding.
    const Case cases[] = {
        {10.5f, 20.5f, 100, 50, 0, {9, 19, 111, 71}},
        {0, 0, 640, 480, 0, {0, 0, 640, 480}},
        {-10.5f, -0.5f, 20, 10, 0.0005f, {-11, -1, 10, 10}},
        {0, 0, 100, 50, 180, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        Graphics_SetViewArea(c.x, c.y, c.width, c.height, c.angle);
        const Area a = ViewArea();
        EXPECT_EQ(a.x1, c.area.x1) << c.x << "," << c.y;
        EXPECT_EQ(a.y1, c.area.y1) << c.x << "," << c.y;
        EXPECT_EQ(a.x2, c.area.x2) << c.x << "," << c.y;
        EXPECT_EQ(a.y2, c.area.y2) << c.x << "," << c.y;
    }
    // A quarter turn stands the box on its end about the centre (up to float rounding).
    Graphics_SetViewArea(0, 0, 100, 50, 90);
    // The centre is (50, 25) and the half sizes 50 and 25 swap, so x runs from 25 to 75 and y from
    // -25 to 75. One unit of slack is left because a tiny error in an edge can push it to the next
    // integer.
    const Area turned = ViewArea();
    EXPECT_NEAR(turned.x1, 25, 1);
    EXPECT_NEAR(turned.y1, -25, 1);
    EXPECT_NEAR(turned.x2, 75, 1);
    EXPECT_NEAR(turned.y2, 75, 1);
    // Values beyond any integer give a defined box rather than undefined conversions.
    Graphics_SetViewArea(1e20f, 0, 10, 10, 0);
    EXPECT_EQ(ViewArea().x1, INT32_MIN);
}

TEST(MatrixInvert, ASingularMatrixIsLeftAlone)
{
    Matrix m;
    Matrix_InitTranslation(&m, 3, 4, 5);
    // A zero row makes the determinant zero. The byte comparison below catches an inverse that
    // starts writing into m before it finds that out.
    m.m[1][0] = m.m[1][1] = m.m[1][2] = m.m[1][3] = 0.0f;
    Matrix before = m;
    EXPECT_FALSE(Matrix_Invert(&m));
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);

    Matrix_BuildRotationZ(&m, 30);
    m.m[3][0] = 10;
    m.m[3][1] = -20;
    // A rotation with a translation has determinant 1, so it must invert. Matrix_Invert works in
    // place, hence the copy: the original times the inverse has to give the identity.
    before = m;
    ASSERT_TRUE(Matrix_Invert(&m));
    Matrix product;
    Matrix_Multiply(&product, &before, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5) << r << "," << c;
}

// A plain TEST without the Frame fixture, so it creates no OffscreenDevice. The calls have to fail
// quietly, with false for the frame functions and 0 for a pixel.
TEST(GraphicsFrame, NothingRunsWithoutADevice)
{
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    EXPECT_EQ(Graphics_GetPixel(0, 0), 0u);
}

// gtest builds a new Frame for each test, so m_device exists before SetUp and is destroyed after
// TearDown. TearDown depends on that order: the back end ignores a world matrix set while there is
// no device.
class Frame : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_device.Ok()); }
    void TearDown() override
    {
        Matrix identity;
        Matrix_SetIdentity(&identity);
        SetWorld(identity);
        // The screen size goes first because it resets the view too; the view set after it then
        // stands.
        Graphics_SetScreenSize(kWidth, kHeight);
        Graphics_SetView(0, 0, kWidth, kHeight, 0);
        Graphics_CullingDisabled = false;
    }
    OffscreenDevice m_device{kWidth, kHeight};
};

TEST_F(Frame, StartUpCoversTheWindow)
{
    int x, y, w, h;
    Graphics_GetScreenSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    Graphics_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    // Filled in the order x, y, width, height, angle.
    float view[5];
    Graphics_GetView(&view[0], &view[1], &view[2], &view[3], &view[4]);
    EXPECT_EQ(view[2], kWidth);
    EXPECT_EQ(view[3], kHeight);
    const Area a = ViewArea();
    EXPECT_EQ(a.x2, kWidth);
    EXPECT_EQ(a.y2, kHeight);
    // The white texture of the primitives: one white pixel.
    const TextureEntry* white = GR_Texture_WhiteEntry();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white, GR_Texture_GetEntry(GR_Texture_WhiteId()));
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(white->height, 1);
}

TEST_F(Frame, TheScreenSizeIsClampedToTheClientArea)
{
    // The two axes are clamped separately: 200 x 100 becomes 64 x 48 here, while 32 x 100 below
    // keeps its width and becomes 32 x 48.
    Graphics_SetScreenSize(200, 100);
    int w, h;
    Graphics_GetScreenSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);

    Graphics_SetScreenSize(32, 100);
    Graphics_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, kHeight);
    int x, y;
    Graphics_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, kHeight);
    // The view and its area shrink with the screen, with no Graphics_SetView call in between.
    float view[5];
    Graphics_GetView(&view[0], &view[1], &view[2], &view[3], &view[4]);
    EXPECT_EQ(view[2], 32.0f);
    EXPECT_EQ(ViewArea().x2, 32);
}

TEST_F(Frame, TheCullRectangleIsTheViewAreaUnderTheWorldMatrix)
{
    Graphics_SetView(10.5f, 20.5f, 100, 50, 0);
    Matrix world;
    Matrix_SetIdentity(&world);
    SetWorld(world);
    CullRect r = Graphics_GetCullRect();
    EXPECT_EQ(r.minX, 9);
    EXPECT_EQ(r.minY, 19);
    EXPECT_EQ(r.maxX, 111);
    EXPECT_EQ(r.maxY, 71);

    // Drawing moved 100 to the right sees the area 100 further left.
    Matrix_InitTranslation(&world, 100, 0, 0);
    GR_D3D_SetMatrix(kMatrixWorld, &world);
    EXPECT_EQ(Graphics_GetCullRect().minX, 9);  // still the old one until invalidated
    Graphics_InvalidateCullRect();
    r = Graphics_GetCullRect();
    EXPECT_EQ(r.minX, 9 - 100);
    EXPECT_EQ(r.maxX, 111 - 100);
    EXPECT_EQ(r.minY, 19);
    EXPECT_EQ(r.maxY, 71);

    // A quarter turn: the inverse takes (x, y) to (-y, x); the extremes of the turned corners.
    Matrix_BuildRotationZ(&world, 90);
    SetWorld(world);
    // y from 19 to 71 becomes x from -71 to -19, and x from 9 to 111 becomes y from 9 to 111.
    r = Graphics_GetCullRect();
    EXPECT_NEAR(r.minX, -71, 1);
    EXPECT_NEAR(r.maxX, -19, 1);
    EXPECT_NEAR(r.minY, 9, 1);
    EXPECT_NEAR(r.maxY, 111, 1);

    // A world matrix that cannot be inverted is used as it is.
    std::memset(&world, 0, sizeof world);
    // With the other elements zero, every corner maps to (7, 8), so the rectangle shrinks to that
    // point.
    world.m[3][0] = 7;
    world.m[3][1] = 8;
    SetWorld(world);
    r = Graphics_GetCullRect();
    EXPECT_EQ(r.minX, 7);
    EXPECT_EQ(r.maxX, 7);
    EXPECT_EQ(r.minY, 8);
    EXPECT_EQ(r.maxY, 8);
}

TEST_F(Frame, TheViewMapsItsRectangleOntoTheTarget)
{
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(0xFF000000u);
    // Room (100, 50) is the view's corner; at 180 degrees the corner lands opposite.
    Graphics_SetView(100, 50, kWidth, kHeight, 0);
    GR_Draw_RectangleCore(100, 50, 107, 55, 0x0000FFu, 0x0000FFu, 0x0000FFu, 0x0000FFu, 0);
    // Taken before the second clear, since both rectangles are drawn into the same target.
    const Picture straight(kWidth, kHeight);
    Graphics_SetView(100, 50, kWidth, kHeight, 180);
    GR_Draw_Clear(0xFF000000u);
    GR_Draw_RectangleCore(100, 50, 107, 55, 0x00FF00u, 0x00FF00u, 0x00FF00u, 0x00FF00u, 0);
    const Picture turned(kWidth, kHeight);
    End_Frame(true);
    // Room (107, 55) is pixel (7, 5) and still lit, so the far corner is inclusive. The half turn
    // sends pixel (x, y) to (63 - x, 47 - y): (0, 0) goes to (63, 47) and (7, 5) to (56, 42).
    EXPECT_TRUE(PixelNear(straight.At(0, 0), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(straight.At(7, 5), 0xFF0000FFu));
    EXPECT_FALSE(straight.Lit(8, 6));
    EXPECT_TRUE(PixelNear(turned.At(63, 47), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(turned.At(56, 42), 0xFF00FF00u));
    EXPECT_FALSE(turned.Lit(55, 41));
    EXPECT_FALSE(turned.Lit(0, 0));
}

TEST_F(Frame, OrthoProjectionLeavesTheViewAndStopsCulling)
{
    Graphics_SetView(5, 6, 30, 20, 0);
    const Area before = ViewArea();
    // Cleared first, so that a true read below comes from the projection call.
    Graphics_CullingDisabled = false;
    Graphics_SetOrthoProjection(0, 0, 16, 16, 45);
    EXPECT_TRUE(Graphics_CullingDisabled);
    float view[5];
    Graphics_GetView(&view[0], &view[1], &view[2], &view[3], &view[4]);
    EXPECT_EQ(view[0], 5.0f);
    EXPECT_EQ(view[2], 30.0f);
    EXPECT_EQ(view[4], 0.0f);
    const Area after = ViewArea();
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.y2, before.y2);
}

TEST_F(Frame, FramesPresentAndPixelsReadBack)
{
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(0xFF336699u);
    GR_D3D_Flush();
    EXPECT_EQ(Graphics_GetPixel(5, 5), 0xFF336699u);
    EXPECT_EQ(Graphics_GetPixel(kWidth + 10, 0), 0u);
    EXPECT_TRUE(End_Frame(false));
    EXPECT_EQ(Graphics_GetPresentTime(), 0);
    ASSERT_TRUE(Start_Frame());
    // A present may be too short to measure, so a time of 0 is accepted here as well.
    EXPECT_TRUE(End_Frame(true));
    EXPECT_GE(Graphics_GetPresentTime(), 0);
}
