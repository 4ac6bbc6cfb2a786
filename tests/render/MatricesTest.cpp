// The back end's matrices and lights as the built-in shaders receive them, the two ways of
// clearing, and moving pixels between textures and memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/RenderState.h"
#include "platform/Matrix.h"
#include "render/DeviceHooks.h"
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

// Sets matrices, lights, viewports and clears through the back end and checks what arrives, either
// as bytes in the uniform buffers or as pixels of a target. State and vertices can wait until
// something needs them, so the tests push them out with GR_D3D_ApplyStateBlocks, GR_D3D_Flush or a
// read-back before looking. Matrices are compared byte for byte, so an expected product has to be
// multiplied in the same order as in the back end. Settings outlast a single draw, which is why
// tests and fixtures put many of them back.
bool SameMatrix(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Matrix Translation(float x, float y, float z)
{
    Matrix m;
    Matrix_InitTranslation(&m, x, y, z);
    return m;
}

// Leaves m[3][3] at 1, so w is untouched and the scale is not divided out again.
Matrix Scale(float s)
{
    Matrix m;
    Matrix_SetIdentity(&m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

Matrix Get(int number)
{
    Matrix m;
    GR_D3D_GetMatrix(number, &m);
    return m;
}

// Translations sit in the last row, so points are row vectors and the left factor acts first:
// Product(world, view) applies world, then view.
Matrix Product(const Matrix& a, const Matrix& b)
{
    Matrix m;
    Matrix_Multiply(&m, &a, &b);
    return m;
}

// Undoes the lights, ambient colour and culling flag that these tests change, and does so before
// FrameTest::TearDown runs. Switching a light off is enough, since a disabled light reaches the
// shaders as an empty entry whatever its definition holds.
class Backend : public FrameTest {
protected:
    void TearDown() override
    {
        for (int i = 0; i < 8; ++i) GR_D3D_EnableLight(i, false);
        GR_D3D_SetAmbientColour(0);
        Graphics_CullingDisabled = false;
        FrameTest::TearDown();
    }
};

// ---- matrices ----

TEST(BackendWithoutDevice, MatricesAreLeftAlone)
{
    // Stops here if a device is alive, because the calls below would then really change the
    // matrices.
    ASSERT_FALSE(GR_D3D_DeviceExists());
    const Matrix before = Get(kMatrixWorld);
    const Matrix moved = Translation(5, 6, 7);
    GR_D3D_SetMatrix(kMatrixWorld, &moved);
    GR_D3D_SetMatrices(&moved, &moved, &moved);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorld), before));
}

TEST_F(Backend, DerivedMatricesFollowEveryChange)
{
    const Matrix world = Translation(10, 20, 30), view = Scale(2), projection = Scale(0.5f), projection2 = Translation(1, 2, 3);
    GR_D3D_SetMatrix(kMatrixWorld, &world);
    GR_D3D_SetMatrix(kMatrixView, &view);
    GR_D3D_SetMatrix(kMatrixProjection, &projection);
    // The translation (10, 20, 30) scaled by 2 gives a last row of (20, 40, 60). The 0.5
    // projection brings the full product back to (10, 20, 30) with a scale of 1.
    const Matrix worldView = Product(world, view);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldView), worldView));
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldViewProjection), Product(worldView, projection)));
    // A new projection keeps world x view and gives a new world x view x projection.
    GR_D3D_SetMatrix(kMatrixProjection, &projection2);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldView), worldView));
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldViewProjection), Product(worldView, projection2)));
    // Matrices left out keep their values.
    const Matrix world2 = Translation(-4, 0, 0);
    GR_D3D_SetMatrices(&world2, nullptr, nullptr);
    EXPECT_TRUE(SameMatrix(Get(kMatrixView), view));
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldView), Product(world2, view)));
    // Here world (-4, 0, 0) under the scale of 2 gives -8, and the projection then adds (1, 2, 3),
    // so the last row is (-7, 2, 3). A stale derived matrix would still carry the 20, 40, 60 of
    // the first world.
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldViewProjection), Product(Product(world2, view), projection2)));
    GR_D3D_SetMatrices(nullptr, nullptr, &projection);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldView), Product(world2, view)));
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorldViewProjection), Product(Product(world2, view), projection)));
    // Out-of-range numbers read nothing and change nothing.
    Matrix untouched = Scale(9);
    // The matrix numbers run from 0 to 4, so 5 is the first one past the end. The output must keep
    // its old contents, not be zeroed.
    GR_D3D_GetMatrix(5, &untouched);
    EXPECT_TRUE(SameMatrix(untouched, Scale(9)));
    GR_D3D_SetMatrix(-1, &world);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorld), world2));
}

TEST_F(Backend, TheBuiltinShadersReceiveWorldWorldViewAndTheFullProduct)
{
    const Matrix world = Translation(1, 2, 3), view = Scale(4), projection = Translation(0, 0, 5);
    GR_D3D_SetMatrices(&world, &view, &projection);
    // Sends the pending state to the device without drawing, so the uniform buffer can be read
    // straight away.
    GR_D3D_ApplyStateBlocks(true);
    // Three matrices of 64 bytes each: world at 0, world x view at 64, the full product at 128.
    // The byte comparison also fixes the layout, as a transposed upload would fail it.
    const std::vector<uint8_t> data = m_gl.UniformBuffer(0, 192);
    ASSERT_EQ(data.size(), 192u);
    const Matrix worldView = Product(world, view), all = Product(worldView, projection);
    EXPECT_EQ(std::memcmp(data.data(), &world, 64), 0);
    EXPECT_EQ(std::memcmp(data.data() + 64, &worldView, 64), 0);
    EXPECT_EQ(std::memcmp(data.data() + 128, &all, 64), 0);
}

TEST_F(Backend, MatrixChangesDrawThePendingBatchFirst)
{
    Rect(0, 0, 8, 8, 0xFF0000FFu);
    // Two triangles of three vertices, still waiting in the batch. Without this check the zero
    // after the matrix change would prove nothing.
    ASSERT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    const Matrix world = Translation(16, 16, 0);
    GR_D3D_SetMatrix(kMatrixWorld, &world);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    Rect(0, 0, 8, 8, 0xFF00FF00u);
    // Three nulls change no matrix, yet the call still has to empty the batch.
    GR_D3D_SetMatrices(nullptr, nullptr, nullptr);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    // The first quad kept the matrices it was written under.
    EXPECT_TRUE(PixelNear(SurfacePixel(4, 4), 0xFF0000FFu, 1));
    // Room (4, 4) of the second quad plus the translation of 16 is pixel (20, 20). Had the first
    // quad been drawn late, it would have moved there too and left (4, 4) empty.
    EXPECT_TRUE(PixelNear(SurfacePixel(20, 20), 0xFF00FF00u, 1));
}

TEST_F(Backend, TheViewportLimitsDrawingAndIsKept)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Graphics_SetViewport(8, 4, 16, 8);
    int x, y, w, h;
    GR_D3D_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // The 2D view still spans the whole screen, so the quad is squeezed into the viewport.
    Rect(0, 0, kSize, kSize, 0xFFFFFFFFu);
    GR_D3D_Flush();
    // The viewport covers columns 8 to 23 and rows 4 to 11, so the two white samples are its
    // opposite corners and the two black ones lie one pixel outside.
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 4), 0xFFFFFFFFu, 1));
    EXPECT_TRUE(PixelNear(SurfacePixel(23, 11), 0xFFFFFFFFu, 1));
    EXPECT_TRUE(PixelNear(SurfacePixel(7, 4), 0xFF000000u, 1));
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 12), 0xFF000000u, 1));
    // A negative size draws nothing and reports no failure.
    Graphics_SetViewport(0, 0, -5, -5);
    Rect(0, 0, kSize, kSize, 0xFF0000FFu);
    GR_D3D_Flush();
    // White from the earlier quad must survive the red one. OpenGL answers a negative viewport
    // size with an error, so the check after this shows that no such size reached it.
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 4), 0xFFFFFFFFu, 1));
    EXPECT_EQ(qvgl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(GR_D3D_GetFogType(), 1);
}

TEST_F(Backend, AViewportKeepsItsRowsAcrossTheWindowAndRenderTargets)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    // The window is bound while the level has no targets; its rows count from the bottom.
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    // The new level with a null target 0 makes the window the destination until the level is
    // popped.
    GR_D3D_SetRenderTarget(0, nullptr);
    // Cleared to a colour that no fresh or earlier window holds, so that a lost clear shows.
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 1);
    // Eight rows at the top. Because window rows count from the bottom, the back end has to place
    // them at kSize - 8 there, while a render target takes them at 0.
    Graphics_SetViewport(0, 0, kSize, 8);
    Rect(0, 0, kSize, kSize, 0xFFFF0000u);
    GR_D3D_Flush();
    // Read through the back end, which reads the back buffer it draws into: the context's
    // default read buffer may be the front one, which holds whatever an earlier window left.
    int width = 0, height = 0;
    uint32_t* window = GR_D3D_ReadBackBuffer(&width, &height);
    ASSERT_NE(window, nullptr);
    // windowPixel uses kSize as the row length, so the width must match before anything is
    // indexed. Row 0 of the returned block is the top row, and the block belongs to the caller,
    // who frees it.
    ASSERT_EQ(width, kSize);
    const auto windowPixel = [&](int x, int topRow) { return window[static_cast<size_t>(topRow) * kSize + x]; };
    EXPECT_TRUE(PixelNear(windowPixel(5, 2), 0xFFFF0000u, 1));
    EXPECT_TRUE(PixelNear(windowPixel(5, 20), 0xFF00FF00u, 1));
    QV_FREE(window);
    // The same viewport, still set, serves the render surface once it is bound again.
    GR_D3D_PopRenderTargets();
    Rect(0, 0, kSize, kSize, 0xFF0000FFu);
    GR_D3D_Flush();
    // No viewport call was made after the pop. The rows must be worked out again for the new
    // target, or the red band would land at the bottom of the surface.
    EXPECT_TRUE(PixelNear(SurfacePixel(5, 2), 0xFF0000FFu, 1));
    EXPECT_TRUE(PixelNear(SurfacePixel(5, 20), 0xFF000000u, 1));
}

// ---- lights ----

TEST_F(Backend, LightsReachTheLightingBufferByType)
{
    GR_D3D_SetAmbientColour(0x336699u);
    GR_D3D_DefineLightDirectional(0, 0, 0, 1, 0x0000FFu);
    GR_D3D_DefineLightPoint(1, 1, 2, 3, 50, 0x00FF00u);
    GR_D3D_DefineLightPoint(2, 4, 5, 6, 7, 0xFF0000u);
    GR_D3D_DefineLightPoint(3, 0, 0, 0, 77, 0xFFFFFFu);
    GR_D3D_DefineLightDirectional(3, 1, 0, 0, 0x808080u);  // keeps the range
    GR_D3D_DefineLightDirectional(8, 9, 9, 9, 0xFFFFFFu);  // no such light
    GR_D3D_DefineLightPoint(-1, 9, 9, 9, 9, 0xFFFFFFu);
    // Light 2 is left out on purpose, to show that defining a light does not switch it on.
    for (int i : {0, 1, 3}) GR_D3D_EnableLight(i, true);
    GR_D3D_ApplyStateBlocks(true);
    // The buffer holds 16 bytes of ambient colour, then eight directional and eight point entries
    // of 32 bytes: 16 + 2 * 8 * 32 = 528.
    const std::vector<uint8_t> data = m_gl.UniformBuffer(2, 528);
    ASSERT_EQ(data.size(), 528u);
    // Array 0 holds the directional lights and array 1 the point lights, and a light keeps its
    // number in both. Point light 1 starts at 16 + 256 + 32 = 304. The eight floats are direction
    // or position, range, then colour.
    const auto entry = [&](int array, int light) {
        std::vector<float> v(8);
        std::memcpy(v.data(), data.data() + 16 + array * 256 + light * 32, 32);
        return v;
    };
    // What an unused entry contains. The second and fourth floats are 1, so an entry that is
    // merely zeroed does not pass.
    const std::vector<float> off = {0, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_NEAR(At<float>(data, 0), 0.6f, 1e-6f);  // 0x99 / 255
    EXPECT_NEAR(At<float>(data, 4), 0.4f, 1e-6f);
    EXPECT_NEAR(At<float>(data, 8), 0.2f, 1e-6f);
    EXPECT_EQ(At<float>(data, 12), 1.0f);
    EXPECT_EQ(entry(0, 0), (std::vector<float>{0, 0, 1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(entry(1, 0), off);
    EXPECT_EQ(entry(1, 1), (std::vector<float>{1, 2, 3, 50, 0, 1, 0, 1}));
    EXPECT_EQ(entry(0, 1), off);
    EXPECT_EQ(entry(0, 2), off);  // defined but not enabled
    EXPECT_EQ(entry(1, 2), off);
    // Light 3 was a point light with range 77 before it became directional. The range stays in the
    // fourth float, and its point entry must be off again.
    const std::vector<float> three = entry(0, 3);
    EXPECT_EQ(three[0], 1.0f);
    EXPECT_EQ(three[3], 77.0f);
    EXPECT_NEAR(three[4], 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(entry(1, 3), off);
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(entry(0, i), off);
        EXPECT_EQ(entry(1, i), off);
    }
}

// Lights belong to the back end: one started after another's shut-down has none of its
// lights, ranges or ambient colour.
TEST(BackendRestart, ANewBackEndStartsWithNoLightsOfTheLastOne)
{
    {
        // The inner scope ends the first back end before the second one starts. Lights 0 and 4 are
        // still enabled at that moment, so anything that survives the shut-down would show up in
        // the second buffer.
        OffscreenDevice first(FrameTest::kSize, FrameTest::kSize);
        ASSERT_TRUE(first.Ok());
        GR_D3D_SetAmbientColour(0x336699u);
        GR_D3D_DefineLightPoint(0, 1, 2, 3, 50, 0x00FF00u);
        GR_D3D_DefineLightPoint(4, 1, 2, 3, 60, 0x0000FFu);
        for (int i : {0, 4}) GR_D3D_EnableLight(i, true);
    }
    OffscreenDevice second(FrameTest::kSize, FrameTest::kSize);
    ASSERT_TRUE(second.Ok());
    const GLQueries gl = GLQueries::Load();
    ASSERT_TRUE(gl.Ok());
    ASSERT_TRUE(Start_Frame());
    // Defined again as the other type, a light keeps what that type does not set (the range).
    GR_D3D_DefineLightDirectional(0, 0, 0, 1, 0xFFFFFFu);
    GR_D3D_EnableLight(0, true);
    GR_D3D_ApplyStateBlocks(true);
    const std::vector<uint8_t> data = gl.UniformBuffer(2, 528);
    End_Frame(false);
    // Placed before the first check that can leave the test, so the light is switched off even
    // when the size is wrong.
    GR_D3D_EnableLight(0, false);
    ASSERT_EQ(data.size(), 528u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At<float>(data, i * 4), i == 3 ? 1.0f : 0.0f) << "ambient " << i;
    std::vector<float> light0(8);
    std::memcpy(light0.data(), data.data() + 16, 32);
    // The fourth float is the range. It must be 0 here; 50 would mean that light 0 of the first
    // back end had been carried over.
    EXPECT_EQ(light0, (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1}));
    const std::vector<float> off = {0, 1, 0, 1, 0, 0, 0, 0};
    // Directional light 0 is the one entry in use, so the first array starts at 1 and the second
    // at 0.
    for (int array = 0; array < 2; ++array)
        for (int light = array == 0 ? 1 : 0; light < 8; ++light) {
            std::vector<float> v(8);
            std::memcpy(v.data(), data.data() + 16 + array * 256 + light * 32, 32);
            EXPECT_EQ(v, off) << array << " " << light;
        }
}

TEST_F(Backend, ADirectionWithoutLengthLightsNothing)
{
    GR_D3D_DefineLightDirectional(5, NAN, NAN, NAN, 0xFFFFFFu);
    GR_D3D_EnableLight(5, true);
    GR_D3D_ApplyStateBlocks(true);
    const std::vector<uint8_t> data = m_gl.UniformBuffer(2, 528);
    ASSERT_EQ(data.size(), 528u);
    // Light 5 starts at 16 + 5 * 32 = 176. NaN compares unequal to everything, so these checks
    // fail if it gets through. The colour 16 bytes further on is still written, and it is the zero
    // direction that takes the light away.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(At<float>(data, 16 + 5 * 32 + i * 4), 0.0f);
    EXPECT_EQ(At<float>(data, 16 + 5 * 32 + 16), 1.0f);
}

// Six floats, a packed colour and two floats make 36 bytes, with no padding. The size has to match
// the stride given to GR_D3D_AllocVerts, or the vertices after the first are read from the wrong
// place.
struct Vertex36 {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A lit 2D quad facing the viewer (normal towards -z, where the eye is).
void LitQuad(float x1, float y1, float x2, float y2)
{
    // The pointer leads into the batch, so the vertices are filled in place and drawn at the next
    // flush. A failed assertion returns from this helper alone, not from the calling test.
    auto* v = static_cast<Vertex36*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 36, 6));
    ASSERT_NE(v, nullptr);
    const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y1}, {x2, y2}, {x1, y2}};
    for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
}

TEST_F(Backend, APointLightReachesOnlyWithinItsRange)
{
    // Every corner of a 96 x 72 quad lies exactly 100 units from a light 80 units in front of
    // its centre (48, 36, 80 is a 100-long vector); at each corner the light falls at 0.8.
    OwnTarget target(128, 96, false);
    // A range of exactly 100 already counts as out of reach, so the distance must be smaller than
    // the range. At 100.5 the corners get 0.8 * 255 = 204, which is 0xCC, with no fall-off over
    // distance.
    const struct {
        float range;
        uint32_t expected;
    } cases[] = {{100.0f, 0xFF000000u}, {99.0f, 0xFF000000u}, {100.5f, 0xFFCCCCCCu}};
    Graphics_SetLighting(true);
    GR_D3D_SetAmbientColour(0);
    GR_D3D_EnableLight(0, true);
    for (const auto& c : cases) {
        // Red sets the background apart from an unlit quad, which is black. Pixel (4, 4) lies
        // outside the quad and must stay red.
        GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
        GR_D3D_DefineLightPoint(0, 64, 48, -80, c.range, 0xFFFFFFu);
        LitQuad(16, 12, 112, 84);
        GR_D3D_Flush();
        const std::vector<uint32_t> pixels = target.Pixels();
        ASSERT_FALSE(pixels.empty());
        // The centre is 80 units from the light, inside all three ranges, yet it matches the
        // corners. Light is worked out at the vertices and interpolated between them, so per-pixel
        // lighting would fail here.
        EXPECT_TRUE(PixelNear(target.Pixel(pixels, 64, 48), c.expected, 2)) << "range " << c.range;
        EXPECT_TRUE(PixelNear(target.Pixel(pixels, 17, 13), c.expected, 2)) << "range " << c.range;
        EXPECT_TRUE(PixelNear(target.Pixel(pixels, 4, 4), 0xFF0000FFu, 1));
    }
    Graphics_SetLighting(false);
}

// ---- clearing ----

TEST_F(Backend, AFullClearFillsTheTargetWhateverTheWriteMask)
{
    // 1 lets red through alone. The clears below need the other channels as well, so one that
    // obeyed the mask would leave old green, blue or alpha behind.
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 1);
    Rect(0, 0, 1, 1, 0xFFFFFFFFu);  // the mask reaches the device before the clear
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1);
    for (int y : {0, 16, 31})
        for (int x : {0, 16, 31}) EXPECT_TRUE(PixelNear(SurfacePixel(x, y), 0xFF0000FFu, 0)) << x << "," << y;
    GR_D3D_Clear(0x80FF0000u, 1.0f, 0, 1);
    EXPECT_TRUE(PixelNear(SurfacePixel(5, 5), 0x80FF0000u, 0));
    // The mask is the state block's again for drawing: only red changes.
    Rect(0, 0, kSize, kSize, 0xFFFFFFFFu);
    GR_D3D_Flush();
    // Red goes from 00 to FF, while blue FF and alpha 80 stay from the clear and green stays 00.
    EXPECT_TRUE(PixelNear(SurfacePixel(5, 5), 0x80FF00FFu, 0));
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 15);
}

TEST_F(Backend, AClearUnderASmallerViewportColoursOnlyTheViewport)
{
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 7);
    // Culling, blending and a moved world matrix would each disturb a clear that is carried out by
    // drawing a quad. The clear has to work in spite of them and hand the matrices back unchanged.
    RenderStateManager::SetRenderState(RS_CULLMODE, 2);
    Graphics_SetBlendMode(1);
    const Matrix world = Translation(3, 4, 0);
    GR_D3D_SetMatrix(kMatrixWorld, &world);
    const Matrix view = Get(kMatrixView), projection = Get(kMatrixProjection);
    Graphics_SetViewport(8, 4, 16, 8);
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1);
    EXPECT_TRUE(SameMatrix(Get(kMatrixWorld), world));
    EXPECT_TRUE(SameMatrix(Get(kMatrixView), view));
    EXPECT_TRUE(SameMatrix(Get(kMatrixProjection), projection));
    Graphics_SetViewport(0, 0, kSize, kSize);
    // The viewport spans columns 8 to 23 and rows 4 to 11. Its corners are red, and the neighbours
    // at column 7, column 24, row 12 and row 3 keep the green.
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 4), 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(SurfacePixel(23, 11), 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(SurfacePixel(7, 4), 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(SurfacePixel(24, 11), 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 12), 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(SurfacePixel(8, 3), 0xFF00FF00u, 0));
    // Half-transparent colour is written as it is, without blending.
    Graphics_SetViewport(0, 0, 4, 4);
    GR_D3D_Clear(0x400000FFu, 1.0f, 0, 1);
    Graphics_SetViewport(0, 0, kSize, kSize);
    EXPECT_TRUE(PixelNear(SurfacePixel(1, 1), 0x400000FFu, 1));
    // A partial clear without the colour flag leaves the colour alone.
    Graphics_SetViewport(0, 0, 4, 4);
    GR_D3D_Clear(0xFFFFFFFFu, 1.0f, 0, 2);
    Graphics_SetViewport(0, 0, kSize, kSize);
    EXPECT_TRUE(PixelNear(SurfacePixel(1, 1), 0x400000FFu, 1));
}

TEST_F(Backend, ADepthClearWithoutADepthTargetDoesNothing)
{
    GR_D3D_Clear(0xFF336699u, 1.0f, 0, 7);
    // White is passed with flags 2 and 0, neither of which includes colour, so any white pixel
    // means that a flag was misread.
    GR_D3D_Clear(0xFFFFFFFFu, 0.0f, 0, 2);
    GR_D3D_Clear(0xFFFFFFFFu, 0.0f, 0, 0);
    EXPECT_TRUE(PixelNear(SurfacePixel(10, 10), 0xFF336699u, 0));
    EXPECT_EQ(qvgl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Backend, DepthClearsTakeOneOnTheFullPathAndTheGivenDepthOnThePartialPath)
{
    OwnTarget target(kSize, kSize, true);
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 1);
    RenderStateManager::SetRenderState(RS_ZFUNC, 2);  // less
    GR_D3D_Clear(0xFF000000u, 0.0f, 0, 7);          // the depth given is not used here
    Rect(0, 0, kSize, kSize, 0xFF0000FFu);           // at about 0.5: in front of 1.0
    // The quad at 0.5 passes the less test if the buffer holds 1.0. Had the given 0.0 been stored,
    // nothing could be in front of it and the target would stay black.
    GR_D3D_Flush();
    std::vector<uint32_t> pixels = target.Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 5, 5), 0xFF0000FFu, 0));

    // Starts again with black and a depth of 1.0 everywhere, so that the partial clear alone makes
    // the two halves differ.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Graphics_SetViewport(0, 0, 16, kSize);
    GR_D3D_Clear(0xFFFFFFFFu, 0.25f, 0, 2);  // depth only, on the left half
    Graphics_SetViewport(0, 0, kSize, kSize);
    Rect(0, 0, kSize, kSize, 0xFF00FF00u);
    GR_D3D_Flush();
    pixels = target.Pixels();
    ASSERT_FALSE(pixels.empty());
    // On the left 0.5 is not less than 0.25, so the green quad is rejected and black remains. On
    // the right it is less than 1.0 and is drawn.
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 5, 5), 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(target.Pixel(pixels, 25, 5), 0xFF00FF00u, 0));
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 0);
}

TEST_F(Backend, APartialClearReachesEveryColourTargetAndKeepsTheLevel)
{
    TextureD3D* a = GR_D3D_CreateTexture(16, 16, 0, kCreateRenderTarget, kTextureFormatRGBA8);
    TextureD3D* b = GR_D3D_CreateTexture(16, 16, 0, kCreateRenderTarget, kTextureFormatRGBA8);
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(0, a);
    GR_D3D_SetRenderTarget(1, b);
    const int level = GR_D3D_GetRenderTargetLevel();
    // Matches the 16 x 16 targets, so the green clear below covers both of them entirely.
    Graphics_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 7);
    Graphics_SetViewport(4, 4, 8, 8);
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1);
    // A partial clear may bind things of its own while it works. The level and both targets must
    // be as before, or later drawing would go somewhere else.
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), level);
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), a);
    EXPECT_EQ(GR_D3D_GetRenderTarget(1), b);
    for (TextureD3D* t : {a, b}) {
        const std::vector<uint32_t> pixels = ReadTexture(t, 16, 16);
        ASSERT_FALSE(pixels.empty());
        // The inner viewport covers 4 to 11 on both axes. Indices are row * 16 + column: the first
        // two samples are its corners, the last two lie just outside.
        EXPECT_TRUE(PixelNear(pixels[4 * 16 + 4], 0xFF0000FFu, 0)) << (t == a ? "a" : "b");
        EXPECT_TRUE(PixelNear(pixels[11 * 16 + 11], 0xFF0000FFu, 0)) << (t == a ? "a" : "b");
        EXPECT_TRUE(PixelNear(pixels[3 * 16 + 4], 0xFF00FF00u, 0)) << (t == a ? "a" : "b");
        EXPECT_TRUE(PixelNear(pixels[12 * 16 + 12], 0xFF00FF00u, 0)) << (t == a ? "a" : "b");
    }
    // The level goes first, so neither texture is still a bound target when it is freed.
    GR_D3D_PopRenderTargets();
    GR_D3D_FreeTexture(a);
    GR_D3D_FreeTexture(b);
}

// ---- read-back and copies ----

class BackendTextures : public Backend {
protected:
    void SetUp() override
    {
        Backend::SetUp();
        uint32_t pixels[16 * 16];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = Texel(x, y);
        m_texture = GR_D3D_CreateTextureFromPixels(pixels, 16, 16, nullptr);
    }
    void TearDown() override
    {
        GR_D3D_FreeTexture(m_texture);
        Backend::TearDown();
    }
    // Stores the coordinates in the colour, so a wrong pixel tells where it was read from:
    // Texel(3, 2) is 0xFF000203. The alpha of FF keeps even Texel(0, 0) apart from the 0 of pixels
    // outside.
    static uint32_t Texel(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(y << 8) | static_cast<uint32_t>(x); }
    // Copies the block into a vector and frees it, so tests have nothing to release. A refused
    // read comes back empty.
    std::vector<uint32_t> Read(int x, int y, int w, int h) const
    {
        uint32_t* block = GR_D3D_ReadTexturePixels(m_texture, x, y, w, h);
        if (block == nullptr) return {};
        std::vector<uint32_t> pixels(block, block + static_cast<size_t>(w) * h);
        QV_FREE(block);
        return pixels;
    }
    TextureD3D* m_texture = nullptr;
};

TEST_F(BackendTextures, ARectanglePartlyOutsideReadsZeroThere)
{
    // The first case overlaps the texture by 5 x 5 of its 10 x 10 pixels, and texel (0, 0) appears
    // at column 5, row 5. The block keeps the size that was asked for and is not cut down to the
    // overlap.
    const struct {
        int x, y, w, h;
    } cases[] = {{-5, -5, 10, 10}, {12, 12, 8, 8}, {-3, 10, 24, 3}, {0, 0, 16, 16}, {15, -1, 1, 17}};
    for (const auto& c : cases) {
        const std::vector<uint32_t> pixels = Read(c.x, c.y, c.w, c.h);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(c.w * c.h)) << c.x << "," << c.y;
        for (int row = 0; row < c.h; ++row) {
            for (int column = 0; column < c.w; ++column) {
                const int tx = c.x + column, ty = c.y + row;
                const bool inside = tx >= 0 && ty >= 0 && tx < 16 && ty < 16;
                ASSERT_EQ(pixels[static_cast<size_t>(row) * c.w + column], inside ? Texel(tx, ty) : 0u)
                    << "request " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << column << "," << row;
            }
        }
    }
}

TEST_F(BackendTextures, RectanglesOffTheTextureOrWithoutASizeReadNothing)
{
    // The first four only touch an edge: x 16 starts one past the last column, and -4 with width 4
    // ends just before the first. At INT32_MAX, x + w does not fit in an int. The very long
    // requests do overlap the texture but are refused for their size.
    const struct {
        int x, y, w, h;
    } cases[] = {{16, 0, 4, 4},  {0, 16, 4, 4},         {-4, 0, 4, 4},         {0, -4, 4, 4},    {-100, -100, 10, 10},
                 {0, 0, 0, 4},   {0, 0, 4, 0},          {0, 0, -1, 4},         {0, 0, 4, -8},    {INT32_MIN, 0, 4, 4},
                 {0, 0, 100000, 1}, {0, 0, 1, 20000},   {INT32_MAX, 0, 4, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(GR_D3D_ReadTexturePixels(m_texture, c.x, c.y, c.w, c.h), nullptr) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(GR_D3D_ReadTexturePixels(nullptr, 0, 0, 4, 4), nullptr);
    EXPECT_EQ(GR_D3D_ReadTextureRegion(m_texture, 20, 20, 4, 4), nullptr);
    uint32_t* region = GR_D3D_ReadTextureRegion(m_texture, 3, 2, 1, 1);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(*region, Texel(3, 2));
    QV_FREE(region);
}

TEST_F(BackendTextures, ScreenReadsSeeWhatIsStillInTheBatch)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Rect(0, 0, kSize, kSize, 0xFF0000FFu);
    int w = 2, h = 2;
    uint32_t* block = GR_D3D_ReadScreenPixels(3, 3, &w, &h);
    ASSERT_NE(block, nullptr);
    // Index 3 is the last pixel of the 2 x 2 block, at (4, 4). There is no flush before the read,
    // so the read itself has to draw the waiting quad.
    EXPECT_TRUE(PixelNear(block[3], 0xFF0000FFu, 0));
    QV_FREE(block);
    EXPECT_EQ(GR_D3D_ReadScreenPixels(3, 3, nullptr, &h), nullptr);
}

TEST_F(BackendTextures, WritingARegionClipsItAndLeavesTheMemoryCopy)
{
    uint32_t block[4 * 4];
    for (int i = 0; i < 16; ++i) block[i] = 0xAA000000u | static_cast<uint32_t>(i);
    // The write at (-2, -2) covers texel (0, 0), so this word would change if region writes were
    // copied into memory too.
    const uint32_t memoryBefore = m_texture->memory[0];
    const struct {
        int x, y;
    } cases[] = {{-2, -2}, {14, 13}, {6, 7}, {16, 0}, {-4, 3}};
    for (const auto& c : cases) GR_D3D_WriteTextureRegion(block, m_texture, c.x, c.y, 4, 4);
    GR_D3D_WriteTextureRegion(nullptr, m_texture, 0, 0, 4, 4);
    GR_D3D_WriteTextureRegion(block, m_texture, 0, 0, 0, 4);
    const std::vector<uint32_t> pixels = Read(0, 0, 16, 16);
    ASSERT_EQ(pixels.size(), 256u);
    // Works out the clipping independently. At (-2, -2), texel (0, 0) comes from block index 2 * 4
    // + 2 = 10, so it reads 0xAA00000A. The regions do not overlap, so the order of the cases does
    // not matter.
    const auto expected = [&](int x, int y) {
        for (const auto& c : cases) {
            const int bx = x - c.x, by = y - c.y;
            if (bx >= 0 && by >= 0 && bx < 4 && by < 4) return block[by * 4 + bx];
        }
        return Texel(x, y);
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(pixels[static_cast<size_t>(y) * 16 + x], expected(x, y)) << x << "," << y;
    EXPECT_EQ(m_texture->memory[0], memoryBefore);
}

TEST_F(BackendTextures, ABlitCopiesThePartOneToOneAndRestoresTheMatrices)
{
    OwnTarget target(kSize, kSize, false);
    // With filtering on, neighbouring texels could mix, and the exact comparison below would fail.
    Graphics_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_D3D_SetMatrix(kMatrixWorld, &identity);
    // Takes in the derived matrices as well, so restoring the three inputs without updating the
    // products would be noticed.
    Matrix before[5];
    for (int i = 0; i < 5; ++i) before[i] = Get(i);
    GR_D3D_BlitTexturePart(target.Texture(), 4, 6, m_texture, 2, 1, 3, 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameMatrix(Get(i), before[i])) << "matrix " << i;
    const std::vector<uint32_t> pixels = target.Pixels();
    ASSERT_FALSE(pixels.empty());
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 6 && y < 11;
            // The part lands on columns 4 to 6 and rows 6 to 10. Pixel (4, 6) is Texel(2, 1), or
            // 0xFF000102, and pixel (6, 10) is Texel(4, 5). A shift by one texel changes the
            // value, so it cannot go unseen.
            ASSERT_EQ(target.Pixel(pixels, x, y), inside ? Texel(x - 4 + 2, y - 6 + 1) : 0xFF000000u) << x << "," << y;
        }
    }
    // Nothing to copy from or into draws nothing.
    GR_D3D_BlitTexturePart(nullptr, 0, 0, m_texture, 0, 0, 4, 4);
    GR_D3D_BlitTexturePart(target.Texture(), 0, 0, nullptr, 0, 0, 4, 4);
    EXPECT_EQ(target.Pixel(target.Pixels(), 0, 0), 0xFF000000u);
}

}  // namespace
