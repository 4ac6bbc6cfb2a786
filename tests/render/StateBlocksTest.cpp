// The device state blocks: which dirty bit each state sets, how the values become GL state
// and uniform data, and the save, restore and reset of the block.
#include <gtest/gtest.h>

#include "gfx/RenderState.h"
#include "render/RenderBackend.h"
#include "render/TextureD3D.h"
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

// Drives the state blocks of the GL-backed device and checks both ends: the dirty mask that a set
// call leaves, and the GL state or uniform bytes that follow once the blocks are applied. A value
// set through RenderStateManager rests in a cache until GR_D3D_Flush moves it into the block,
// while GR_D3D_SetRenderState and GR_D3D_SetSamplerState write to the block directly.
// GR_D3D_ApplyStateBlocks then sends the marked parts to GL and clears their bits. The block
// belongs to the device, not to the fixture, so SetUp applies everything before a test begins.
class StateBlocks : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Clears whatever bits the base set-up left, so that a test starts with a dirty mask of 0.
        Apply();
    }
    void TearDown() override
    {
        // Layer mode is device state, so it is switched off here, which also covers a test that
        // stopped early at a failed ASSERT.
        GR_D3D_SetLayerMode(false);
        if (m_texture != nullptr) GR_D3D_FreeTexture(m_texture);
        FrameTest::TearDown();
    }
    // Everything the cache holds reaches the block, and the block the device.
    static void Apply()
    {
        // The order matters: the flush moves cached values into the block and sets their dirty
        // bits, and only then does applying find something to send. Passing true includes the
        // uniform buffers of the built-in shaders.
        GR_D3D_Flush();
        GR_D3D_ApplyStateBlocks(true);
    }
    TextureD3D* Texture()
    {
        // Created at the first call and kept, so repeated calls in a test give the same texture
        // and TearDown has just one to free.
        if (m_texture == nullptr) {
            const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            m_texture = GR_D3D_CreateTextureFromPixels(pixels, 2, 2, nullptr);
        }
        return m_texture;
    }

    // Owned by the fixture; null means that the test never asked for a texture.
    TextureD3D* m_texture = nullptr;
};

// The bits group the states by what they feed: 0x2 blending and the write mask, 0x4 depth and
// stencil, 0x8 cull and fill mode, 0x1000 the pixel material buffer, 0x2000 the vertex material
// buffer. State 13, the fog switch, gives 0x3000 because both buffers carry it.
TEST_F(StateBlocks, EachRenderStateMarksTheObjectItFeeds)
{
    const struct {
        int state;
        uint32_t bits;
    } cases[] = {{1, 0x4},   {2, 0x8},    {4, 0x4},    {5, 0x1000}, {6, 0x2},    {7, 0x2},  {8, 0x8},  {9, 0x4},
                 {10, 0x1000}, {12, 0x2}, {13, 0x3000}, {15, 0x1000}, {17, 0x2000}, {18, 0x2000}, {21, 0x2000}, {24, 0x2},
                 {25, 0x4},  {26, 0x4},   {27, 0x4},   {28, 0x4},   {29, 0x4},   {30, 0x4}, {31, 0x4}, {32, 0x4},
                 {34, 0x2},  {35, 0x2},
                 // Cached but without effect here.
                 {0, 0}, {3, 0}, {11, 0}, {14, 0}, {16, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0}, {33, 0}, {36, 0}, {-1, 0}};
    for (const auto& c : cases) {
        // A bit left from the previous case would blur this one, so the test stops if the mask is
        // not 0. The apply at the end of the loop body resets it.
        ASSERT_EQ(GR_D3D_GetStateDirty(), 0u);
        GR_D3D_SetRenderState(c.state, 1);
        EXPECT_EQ(GR_D3D_GetStateDirty(), c.bits) << "render state " << c.state;
        GR_D3D_ApplyStateBlocks(true);
    }
}

TEST_F(StateBlocks, ASamplerStateOnAnEmptyStageWaitsForATexture)
{
    // Puts point filtering in force, so that the later change to linear has something to show.
    Graphics_SetTextureInterpolation(false);
    GR_D3D_SetTexture(3, nullptr);
    Apply();
    ASSERT_EQ(m_gl.SamplerInt(3, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    RenderStateManager::SetSamplerState(3, SS_MAGFILTER, 1);
    GR_D3D_Flush();
    // The new filter has been flushed, but stage 3 has no texture, so no bit is set and the apply
    // below leaves GL at nearest.
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0u);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_EQ(m_gl.SamplerInt(3, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // Binding a texture to the empty stage brings its sampler up to date.
    GR_D3D_SetTexture(3, Texture());
    // Sampler bits start at 0x10 for stage 0, so stage 3 is 0x10 << 3 = 0x80.
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x10u << 3);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_EQ(m_gl.SamplerInt(3, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // With the texture bound, a change marks the stage at once.
    GR_D3D_SetSamplerState(3, SS_ADDRESSU, 0);
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x10u << 3);
    GR_D3D_SetSamplerState(3, SS_MIPENABLE, 0);
    // Stages 0 to 7 take the bits 0x10 to 0x800. A bit for stage 8 would land on 0x1000, which
    // belongs to the pixel material, so this call must leave the mask alone.
    GR_D3D_SetSamplerState(8, SS_ADDRESSU, 0);
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x10u << 3);
}

// GL folds the minification and mip filters into one value, while magnification stands alone.
// Codes that are not known fall back to nearest: mip 7 with linear minification gives
// GL_LINEAR_MIPMAP_NEAREST, and 2 for mag or min counts as nearest.
TEST_F(StateBlocks, SamplerFiltersAddressesAndMipRangesConvert)
{
    GR_D3D_SetTexture(1, Texture());
    const struct {
        uint32_t mag, min, mip;
        GLint glMin, glMag;
        bool anisotropic;
    } cases[] = {
        {0, 0, 0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, false}, {1, 0, 0, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, false},
        {0, 1, 0, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, false},  {0, 0, 1, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, false},
        {1, 1, 1, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, false},    {2, 2, 0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, false},
        {1, 1, 7, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, false},
        // The anisotropic mip filter wins over point filters.
        {0, 0, 2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
    };
    // Drivers without anisotropic filtering report no largest anisotropy (and an error).
    const bool anisotropySupported = [] {
        // Starts at 0 because a driver that does not know the query raises an error and writes
        // nothing; 0 then reads as unsupported.
        GLfloat largest = 0.0f;
        qvgl::glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &largest);
        // Drains the error the query may have raised, or the glGetError check at the end of the
        // test would report it.
        while (qvgl::glGetError() != GL_NO_ERROR) {
        }
        return largest > 1.0f;
    }();
    for (const auto& c : cases) {
        RenderStateManager::SetSamplerState(1, SS_MAGFILTER, c.mag);
        RenderStateManager::SetSamplerState(1, SS_MINFILTER, c.min);
        RenderStateManager::SetSamplerState(1, SS_MIPFILTER, c.mip);
        // The limit of 8 is set in every case but takes effect only with mip filter 2; the other
        // cases must still show 1.
        RenderStateManager::SetSamplerState(1, SS_MAXANISO, 8);
        Apply();
        EXPECT_EQ(m_gl.SamplerInt(1, GL_TEXTURE_MIN_FILTER), c.glMin) << c.mag << c.min << c.mip;
        EXPECT_EQ(m_gl.SamplerInt(1, GL_TEXTURE_MAG_FILTER), c.glMag) << c.mag << c.min << c.mip;
        if (anisotropySupported) {
            EXPECT_EQ(m_gl.SamplerFloat(1, GL_TEXTURE_MAX_ANISOTROPY), c.anisotropic ? 8.0f : 1.0f) << c.mag << c.min << c.mip;
        }
    }
    const struct {
        uint32_t address;
        GLint wrap;
    } addresses[] = {{0, GL_REPEAT}, {1, GL_CLAMP_TO_EDGE}, {3, GL_CLAMP_TO_EDGE}, {0xFFFFFFFFu, GL_CLAMP_TO_EDGE}};
    for (const auto& a : addresses) {
        RenderStateManager::SetSamplerState(1, SS_ADDRESSU, a.address);
        // V gets the opposite kind of address from U, so a mix-up of the axes shows: U at 0
        // repeats while V at 1 clamps, and U at 3 clamps while V at 0 repeats.
        RenderStateManager::SetSamplerState(1, SS_ADDRESSV, a.address == 0 ? 1 : 0);
        Apply();
        EXPECT_EQ(m_gl.SamplerInt(1, GL_TEXTURE_WRAP_S), a.wrap) << a.address;
        EXPECT_EQ(m_gl.SamplerInt(1, GL_TEXTURE_WRAP_T), a.address == 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT) << a.address;
    }
    // These states carry a float as its raw bits in the 32-bit value. A numeric conversion would
    // cut 5.5 to 5 and could not hold the negative bias.
    RenderStateManager::SetSamplerState(1, SS_MINMIP, FloatBits(2.0f));
    RenderStateManager::SetSamplerState(1, SS_MAXMIP, FloatBits(5.5f));
    RenderStateManager::SetSamplerState(1, SS_MIPBIAS, FloatBits(-1.25f));
    Apply();
    EXPECT_EQ(m_gl.SamplerFloat(1, GL_TEXTURE_MIN_LOD), 2.0f);
    EXPECT_EQ(m_gl.SamplerFloat(1, GL_TEXTURE_MAX_LOD), 5.5f);
    EXPECT_EQ(m_gl.SamplerFloat(1, GL_TEXTURE_LOD_BIAS), -1.25f);
    if (anisotropySupported) {
        // A maximum of 0 still gives a valid anisotropic sampler.
        RenderStateManager::SetSamplerState(1, SS_MIPFILTER, 2);
        // GL refuses an anisotropy below 1 with GL_INVALID_VALUE, so the 0 has to be raised to 1
        // before it is sent.
        RenderStateManager::SetSamplerState(1, SS_MAXANISO, 0);
        Apply();
        EXPECT_EQ(m_gl.SamplerFloat(1, GL_TEXTURE_MAX_ANISOTROPY), 1.0f);
    }
    EXPECT_EQ(qvgl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The colour-based codes 3, 4, 9 and 10 turn into their alpha counterparts for the alpha pair.
// Codes without a factor of their own, such as 0, 12 and 0xFFFFFFFF, become GL_ZERO.
TEST_F(StateBlocks, BlendFactorsConvertForColourAndAlpha)
{
    const struct {
        uint32_t code;
        GLint colour, alpha;
    } cases[] = {{0, GL_ZERO, GL_ZERO},
                 {1, GL_ZERO, GL_ZERO},
                 {2, GL_ONE, GL_ONE},
                 {3, GL_SRC_COLOR, GL_SRC_ALPHA},
                 {4, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA},
                 {5, GL_SRC_ALPHA, GL_SRC_ALPHA},
                 {6, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                 {7, GL_DST_ALPHA, GL_DST_ALPHA},
                 {8, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
                 {9, GL_DST_COLOR, GL_DST_ALPHA},
                 {10, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_ALPHA},
                 {11, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE},
                 {12, GL_ZERO, GL_ZERO},
                 {13, GL_ZERO, GL_ZERO},
                 {14, GL_CONSTANT_COLOR, GL_CONSTANT_COLOR},
                 {15, GL_ONE_MINUS_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR},
                 {16, GL_ZERO, GL_ZERO},
                 {0xFFFFFFFFu, GL_ZERO, GL_ZERO}};
    for (const auto& c : cases) {
        // States 6 and 7 are the source and destination factors for colour, 34 and 35 the pair for
        // alpha.
        GR_D3D_SetRenderState(6, c.code);
        GR_D3D_SetRenderState(7, c.code);
        GR_D3D_SetRenderState(34, c.code);
        GR_D3D_SetRenderState(35, c.code);
        GR_D3D_ApplyStateBlocks(true);
        EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_RGB), c.colour) << c.code;
        EXPECT_EQ(m_gl.Integer(GL_BLEND_DST_RGB), c.colour) << c.code;
        EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_ALPHA), c.alpha) << c.code;
        EXPECT_EQ(m_gl.Integer(GL_BLEND_DST_ALPHA), c.alpha) << c.code;
        EXPECT_EQ(qvgl::glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.code;
    }
    // The blend-factor colour is zero, as the device's blend factor.
    GLfloat colour[4] = {1, 1, 1, 1};
    // The array starts at 1 so that a query that wrote nothing would leave a sum of 4 and fail.
    qvgl::glGetFloatv(GL_BLEND_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 0.0f);
    GR_D3D_SetRenderState(12, 0);
    GR_D3D_SetRenderState(24, 0x1A);  // only the low four bits count: green and alpha
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_FALSE(m_gl.isEnabled(GL_BLEND));
    // 0x1A & 0xF is 0xA, binary 1010, with red in bit 0, green in bit 1, blue in bit 2 and alpha
    // in bit 3.
    GLboolean mask[4] = {};
    m_gl.getBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_FALSE);
    EXPECT_EQ(mask[1], GL_TRUE);
    EXPECT_EQ(mask[2], GL_FALSE);
    EXPECT_EQ(mask[3], GL_TRUE);
}

TEST_F(StateBlocks, DepthAndStencilStatesConvert)
{
    // GL answers the stencil reference clamped to the bound target's stencil bits.
    OwnTarget target(8, 8, true);
    // One code is tried as a comparison and as a stencil operation. Both run from 1 to 8; outside
    // that range, as 0 and 9 show, the comparison becomes always and the operation keep.
    const struct {
        uint32_t code;
        GLint comparison, operation;
    } cases[] = {{0, GL_ALWAYS, GL_KEEP},    {1, GL_NEVER, GL_KEEP},       {2, GL_LESS, GL_ZERO},
                 {3, GL_EQUAL, GL_REPLACE},  {4, GL_LEQUAL, GL_INCR},      {5, GL_GREATER, GL_DECR},
                 {6, GL_NOTEQUAL, GL_INVERT}, {7, GL_GEQUAL, GL_INCR_WRAP}, {8, GL_ALWAYS, GL_DECR_WRAP},
                 {9, GL_ALWAYS, GL_KEEP}};
    GR_D3D_SetRenderState(1, 1);
    GR_D3D_SetRenderState(25, 1);
    for (const auto& c : cases) {
        GR_D3D_SetRenderState(9, c.code);
        GR_D3D_SetRenderState(29, c.code);
        GR_D3D_SetRenderState(26, c.code);
        GR_D3D_SetRenderState(27, c.code);
        GR_D3D_SetRenderState(28, c.code);
        GR_D3D_ApplyStateBlocks(true);
        EXPECT_EQ(m_gl.Integer(GL_DEPTH_FUNC), c.comparison) << c.code;
        // There is a single set of stencil states and both faces must receive it, so front and
        // back are queried alike.
        for (GLenum name : {GL_STENCIL_FUNC, GL_STENCIL_BACK_FUNC}) EXPECT_EQ(m_gl.Integer(name), c.comparison) << c.code;
        for (GLenum name : {GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_BACK_FAIL,
                            GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS})
            EXPECT_EQ(m_gl.Integer(name), c.operation) << c.code;
    }
    // Only the low byte of the reference survives, so 0x1234 becomes 0x34. The cut has to come
    // before GL sees the value, as GL would clamp it to 0xFF on an 8-bit stencil.
    GR_D3D_SetRenderState(30, 0x1234);
    GR_D3D_SetRenderState(31, 0xFFFF0F);
    GR_D3D_SetRenderState(32, 0x3C);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_TRUE(m_gl.isEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(m_gl.isEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(m_gl.Integer(GL_STENCIL_REF), 0x34);
    EXPECT_EQ(m_gl.Integer(GL_STENCIL_VALUE_MASK), 0x0F);
    EXPECT_EQ(m_gl.Integer(GL_STENCIL_BACK_VALUE_MASK), 0x0F);
    EXPECT_EQ(m_gl.Integer(GL_STENCIL_WRITEMASK), 0x3C);
    EXPECT_EQ(m_gl.Integer(GL_STENCIL_BACK_WRITEMASK), 0x3C);
    GR_D3D_SetRenderState(25, 0);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_FALSE(m_gl.isEnabled(GL_STENCIL_TEST));
}

TEST_F(StateBlocks, OutsideLayerModeTheDepthTestSwitchesDepthWritesToo)
{
    const struct {
        bool layerMode;
        bool writesAfterTestOff, writesAfterTestOn;
    } cases[] = {{false, false, true}, {true, true, false}};
    // Outside layer mode state 1 also overwrites the write flag, so the later call decides. Writes
    // on, then test off, ends with writes off; writes off, then test on, ends with writes on. In
    // layer mode the value given to state 4 stands.
    for (const auto& c : cases) {
        GR_D3D_SetLayerMode(c.layerMode);
        GR_D3D_SetRenderState(1, 1);
        GR_D3D_SetRenderState(4, 1);
        GR_D3D_SetRenderState(1, 0);
        GR_D3D_ApplyStateBlocks(true);
        EXPECT_FALSE(m_gl.isEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(m_gl.Boolean(GL_DEPTH_WRITEMASK), c.writesAfterTestOff) << "layer mode " << c.layerMode;
        GR_D3D_SetRenderState(4, 0);
        GR_D3D_SetRenderState(1, 1);
        GR_D3D_ApplyStateBlocks(true);
        EXPECT_TRUE(m_gl.isEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(m_gl.Boolean(GL_DEPTH_WRITEMASK), c.writesAfterTestOn) << "layer mode " << c.layerMode;
    }
}

TEST_F(StateBlocks, CullAndFillModesConvert)
{
    const struct {
        uint32_t code;
        GLint face;  // 0: culling off
    } culls[] = {{0, 0}, {1, GL_FRONT}, {2, GL_BACK}, {3, 0}};
    for (const auto& c : culls) {
        GR_D3D_SetRenderState(8, c.code);
        GR_D3D_ApplyStateBlocks(true);
        EXPECT_EQ(m_gl.isEnabled(GL_CULL_FACE) != GL_FALSE, c.face != 0) << c.code;
        // With culling off the face mode has no effect, so it is not checked.
        if (c.face != 0) {
            EXPECT_EQ(m_gl.Integer(GL_CULL_FACE_MODE), c.face) << c.code;
        }
        // The scissor test must stay enabled whatever the cull mode.
        EXPECT_TRUE(m_gl.isEnabled(GL_SCISSOR_TEST));
    }
    // Codes 1 and 2 both draw lines; 3 and the unlisted 0 fill.
    const struct {
        uint32_t code;
        GLint mode;
    } fills[] = {{1, GL_LINE}, {2, GL_LINE}, {3, GL_FILL}, {0, GL_FILL}};
    for (const auto& f : fills) {
        GR_D3D_SetRenderState(2, f.code);
        GR_D3D_ApplyStateBlocks(true);
        // GL may answer this query with two values, for front and back, so the array needs room
        // for both.
        GLint modes[2] = {};
        qvgl::glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], f.mode) << f.code;
    }
}

TEST_F(StateBlocks, TheVertexMaterialBufferCarriesSwitchesAndTheFogRange)
{
    // The reciprocal is 1 / (end - start): 2 to 10 gives 1 / 8 = 0.125. An empty or reversed
    // range, 5 to 5 or 10 to 2, gives 1 instead of a division by zero or a negative slope.
    const struct {
        float start, end, reciprocal;
    } cases[] = {{2.0f, 10.0f, 0.125f}, {5.0f, 5.0f, 1.0f}, {10.0f, 2.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};
    // One switch on and the other off tells the two integers apart: fog shows as 1 at offset 4,
    // state 21 as 0 at offset 0.
    GR_D3D_SetRenderState(13, 1);
    GR_D3D_SetRenderState(21, 0);
    for (const auto& c : cases) {
        GR_D3D_SetRenderState(17, FloatBits(c.start));
        GR_D3D_SetRenderState(18, FloatBits(c.end));
        GR_D3D_ApplyStateBlocks(true);
        const std::vector<uint8_t> data = m_gl.UniformBuffer(1, 16);
        ASSERT_EQ(data.size(), 16u);
        EXPECT_EQ(At<int32_t>(data, 0), 0);
        EXPECT_EQ(At<int32_t>(data, 4), 1);
        EXPECT_EQ(At<float>(data, 8), c.start);
        EXPECT_EQ(At<float>(data, 12), c.reciprocal) << c.start << " to " << c.end;
    }
}

TEST_F(StateBlocks, ThePixelMaterialBufferCarriesFogColourAndAlphaTest)
{
    GR_D3D_SetRenderState(13, 1);
    GR_D3D_SetRenderState(15, 0xFF3366FFu);  // red ff, green 66, blue 33
    GR_D3D_SetRenderState(5, 1);
    GR_D3D_SetRenderState(10, 51);
    GR_D3D_ApplyStateBlocks(true);
    const std::vector<uint8_t> data = m_gl.UniformBuffer(8, 32);
    ASSERT_EQ(data.size(), 32u);
    EXPECT_EQ(At<int32_t>(data, 0), 1);
    // Each colour byte is divided by 255 and red comes first: 0xFF gives 1, 0x66 is 102 / 255 =
    // 0.4 and 0x33 is 51 / 255 = 0.2.
    EXPECT_NEAR(At<float>(data, 4), 1.0f, 1e-6f);
    EXPECT_NEAR(At<float>(data, 8), 0.4f, 1e-6f);
    EXPECT_NEAR(At<float>(data, 12), 0.2f, 1e-6f);
    EXPECT_EQ(At<int32_t>(data, 16), 1);
    // The alpha reference is scaled in the same way, 51 / 255 = 0.2.
    EXPECT_EQ(At<float>(data, 20), 0.2f);
}

TEST_F(StateBlocks, AScriptShaderLeavesTheBuiltinBuffersStale)
{
    GR_D3D_SetAllStateDirty();
    GR_D3D_ApplyStateBlocks(false);
    // 0x7001 is made of 0x1, 0x1000, 0x2000 and 0x4000. Applying with false skips these parts but
    // keeps their bits, so the next apply with true still sends the changes.
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x7001u);
    // A blend change still goes out under a script shader, and the held bits stay as they were.
    GR_D3D_SetRenderState(6, 2);
    GR_D3D_ApplyStateBlocks(false);
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x7001u);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_RGB), GL_ONE);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0u);
}

TEST_F(StateBlocks, RestoringTheSavedBlockSendsEverythingButMatricesAndLights)
{
    GR_D3D_SetRenderState(6, 5);
    GR_D3D_SetRenderState(8, 2);
    GR_D3D_ApplyStateBlocks(true);
    // The saved copy holds source factor 5 and cull mode 2; the changes that follow are there to
    // be undone.
    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(6, 2);
    GR_D3D_SetRenderState(8, 0);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_RGB), GL_ONE);
    GR_D3D_RestoreStateBlock();
    // 0x3FFE covers the bits 0x2 to 0x2000 and leaves out 0x1 and 0x4000. The restore only marks
    // the block; GL changes at the apply below.
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x3FFEu);
    GR_D3D_ApplyStateBlocks(true);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_TRUE(m_gl.isEnabled(GL_CULL_FACE));
}

TEST_F(StateBlocks, AResetBlockBlendsOneZeroWithTheDepthTestOnAndNoCulling)
{
    // Culling and line fill are sent to GL first, so that the reset has something to undo.
    GR_D3D_SetRenderState(8, 2);
    GR_D3D_SetRenderState(2, 1);
    GR_D3D_ApplyStateBlocks(true);
    GR_D3D_ResetStateBlocks();
    EXPECT_EQ(GR_D3D_GetStateDirty(), 0x3FFEu);
    GR_D3D_ApplyStateBlocks(true);
    // Blending itself is off after a reset. One and zero are the factors in place for when it is
    // switched on, and they pass the source through unchanged.
    EXPECT_FALSE(m_gl.isEnabled(GL_BLEND));
    EXPECT_TRUE(m_gl.isEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(m_gl.isEnabled(GL_CULL_FACE));
    EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(m_gl.Integer(GL_BLEND_DST_ALPHA), GL_ZERO);
    GLint modes[2] = {};
    qvgl::glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

}  // namespace
