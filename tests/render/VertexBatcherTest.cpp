// The vertex batcher on the offscreen device: when batches join and break, what reaches the
// ring buffers, script vertex formats and their input layouts, frozen buffers, and what the
// built-in shaders compute (fog, alpha test, lighting), read back from the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Matrix.h"
#include "render/GL.h"
#include "render/GraphicsHooks.h"
#include "render/InputLayout.h"
#include "render/VertexBufferD3D.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"

using namespace qvgl;

namespace {

// The size of the offscreen frame. Most tests place vertices directly in these pixels, the texture
// coordinates of Quad24 divide by them, and At() uses the width as the row length, so changing
// either moves the probe points.
constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBackground = 0xFF000000u;
// Colours are packed with red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque
// red and 0xFFFF0000 opaque blue. The fog and light colours below use the same order without the
// alpha.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// Mirrors the 16-byte layout byte for byte: three floats and a packed colour. The tests write it
// straight into batch memory and copy it back out of the ring buffer, so a new or reordered field
// would break both.
struct V16 {
    float x, y, z;
    uint32_t colour;
};
// The 24-byte layout, with the texture coordinate first and the position last.
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The 36-byte layout, with a normal between the position and the colour. The lighting tests use
// it.
struct V36 {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Counts occurrences that do not overlap. The search moves on by the length of part, so part must
// hold at least one character.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Two triangles over (x1, y1)-(x2, y2), written by a callback per corner.
template <typename Vertex, typename Make>
void Quad(Vertex* v, float x1, float y1, float x2, float y2, Make make)
{
    // The triangles share the diagonal from (x1, y1) to (x2, y2). The fourth corner repeats the
    // first one, not the third, so lists built here are not quads in the writers' order and reach
    // the device with six vertices each.
    v[0] = make(x1, y1);
    v[1] = make(x2, y1);
    v[2] = make(x2, y2);
    v[3] = make(x1, y1);
    v[4] = make(x2, y2);
    v[5] = make(x1, y2);
}

// Writes one untextured-layout quad into the open batch or a new one; nothing is drawn until a
// flush. A failed ASSERT leaves just this helper, and the calling test runs on with the failure
// recorded.
void Quad16(float x1, float y1, float x2, float y2, uint32_t colour, float z = 0, TextureD3D* texture = nullptr)
{
    auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 16, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, x1, y1, x2, y2, [&](float x, float y) { return V16{x, y, z, colour}; });
}

// The texture is stretched over the whole frame, not over the quad: one from x 32 to 48 sees u
// from 0.5 to 0.75. That is enough for textures of a single colour; tests that look at individual
// texels write their own coordinates.
void Quad24(float x1, float y1, float x2, float y2, uint32_t colour, TextureD3D* texture, float z = 0)
{
    auto* v = static_cast<V24*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, x1, y1, x2, y2, [&](float x, float y) { return V24{x / kWidth, y / kHeight, colour, x, y, z}; });
}

// Room for n vertices, zero-filled so that nothing random is drawn.
bool AllocZeroed(int type, TextureD3D* texture, uint32_t format, int n, int stride)
{
    // The stride is passed apart from the format because a script format's id says nothing about
    // its vertex size. It must match the format, or the fill would stop short of the vertices or
    // run past them.
    void* v = GR_D3D_AllocVerts(type, texture, format, n);
    if (v != nullptr) std::memset(v, 0, static_cast<size_t>(n) * static_cast<size_t>(stride));
    return v != nullptr;
}

// World and view are the identity; x and y are pixels with row 0 at the top, z runs 0..200
// into depth 0..1, so view-space z is the vertex's own z.
void PixelProjection()
{
    Matrix identity, projection;
    Matrix_SetIdentity(&identity);
    Matrix_SetIdentity(&projection);
    // Translation sits in row 3, so x 0 becomes -1 and x 64 becomes 1. The y scale is negative to
    // put row 0 at the top: y 0 becomes 1 and y 48 becomes -1. A z of 50 becomes depth 0.25.
    projection.m[0][0] = 2.0f / kWidth;
    projection.m[1][1] = -2.0f / kHeight;
    projection.m[2][2] = 1.0f / 200.0f;
    projection.m[3][0] = -1.0f;
    projection.m[3][1] = 1.0f;
    GR_D3D_SetMatrices(&identity, &identity, &projection);
}

// Copies a range of a GL buffer back to the CPU. If the mapping fails the result stays
// zero-filled, so the caller's comparisons fail instead of reading through null. The buffer is
// left bound to GL_ARRAY_BUFFER.
std::vector<uint8_t> ReadBuffer(GLuint buffer, int64_t offset, int64_t size)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, offset, size, GL_MAP_READ_BIT);
    if (mapped != nullptr) std::memcpy(bytes.data(), mapped, bytes.size());
    glUnmapBuffer(GL_ARRAY_BUFFER);
    return bytes;
}

// Script vertex formats the tests install through the hook.
std::vector<VertexFormatInfo> g_formats;

// Stands in for the script's format lookup and returns null for an unknown id. The pointer goes
// into g_formats, so it holds only until the next AddFormat, which may move the elements.
const VertexFormatInfo* FindFormat(uint32_t id)
{
    for (const VertexFormatInfo& f : g_formats)
        if (f.id == id) return &f;
    return nullptr;
}

struct ElementSpec {
    int32_t usage, type;
};

// Elements packed in order; the stride and usage mask follow from them.
uint32_t AddFormat(std::initializer_list<ElementSpec> elements)
{
    // Bytes per element type, indexed by the type itself: types 1 to 4 are one to four floats, 5
    // and 6 are four packed bytes. Entry 0 is a filler; a type outside 1 to 6 counts as 16 bytes
    // below.
    static const int32_t kSizes[] = {0, 4, 8, 12, 16, 4, 4};
    VertexFormatInfo f;
    // Ids count up from 0x1000000 by position in g_formats, well away from the built-in ids 16, 24
    // and 36. SetUp empties the list, so the same ids come back in each test.
    f.id = 0x1000000u + static_cast<uint32_t>(g_formats.size());
    for (const ElementSpec& e : elements) {
        // The running stride is the element's offset, so it must be read before it grows. A colour
        // followed by a three-float position gives offsets 0 and 4, stride 16 and mask 4 + 2 = 6.
        // A usage that appears twice sets its bit once.
        f.elements[f.elementCount++] = VertexFormatInfo::Element{e.usage, e.type, f.stride};
        f.stride += e.type >= 1 && e.type <= 6 ? kSizes[e.type] : 16;
        f.usageMask |= 1u << e.usage;
    }
    g_formats.push_back(f);
    return f.id;
}

// Usages and element types as the vertex formats number them. The usages are bit positions in the
// mask and match the indices of the names that GR_D3D_UsageName returns; the types index kSizes in
// AddFormat.
constexpr int32_t kPos = 1, kCol = 2, kNor = 3, kTex = 4, kBlendIndices = 6;
constexpr int32_t kFloat2 = 2, kFloat3 = 3, kFloat4 = 4, kColour = 5, kUbyte4 = 6;

// Gives each test its own device with a frame already open, cleared to the background, and with
// the format hook pointing at g_formats. Tests may replace further hooks, since TearDown puts the
// saved set back.
class Batcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = std::make_unique<OffscreenDevice>(kWidth, kHeight);
        ASSERT_TRUE(m_device->Ok());
        m_savedHooks = g_GraphicsLayerHooks;
        g_formats.clear();
        g_GraphicsLayerHooks.vertexFormat = FindFormat;
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(kBackground, 1.0f, 0, 7);
        // A flush applies pending render states even when no batch is open, so a test starts with
        // neither vertices nor dirty states carried over from the setup.
        GR_D3D_Flush();
    }
    void TearDown() override
    {
        // The frame is ended while the test's format hook is still installed, and the device is
        // destroyed last because ending the frame needs it.
        if (m_device != nullptr && m_device->Ok()) End_Frame(true);
        g_GraphicsLayerHooks = m_savedHooks;
        m_device.reset();
    }
    // Flushes first, because vertices still in the open batch have not reached the surface. Tests
    // that count draws or submitted vertices must therefore take their starting values before
    // calling this.
    static std::vector<uint32_t> Frame()
    {
        GR_D3D_Flush();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    // Row 0 is the top row. The bounds check covers the whole vector and not the row, so an x of
    // 64 would silently read the start of the next row.
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels.at(static_cast<size_t>(y) * kWidth + x); }
    // Ends the frame and starts the next one.
    static void NextFrame()
    {
        End_Frame(true);
        ASSERT_TRUE(Start_Frame());
    }

    std::unique_ptr<OffscreenDevice> m_device;
    GraphicsLayerHooks m_savedHooks;
};

// ---- joining and breaking batches ----

TEST_F(Batcher, AFanOfFiveReachesTheBufferAsNineListVertices)
{
    // The draw counter is a running total, so tests compare differences and not its value.
    const int32_t drawsBefore = DebugOverlay_DrawCalls;
    auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleFan, nullptr, 16, 5));
    ASSERT_NE(v, nullptr);
    // A square from a corner; z tells the vertices apart.
    const float corners[5][2] = {{0, 0}, {32, 0}, {32, 16}, {32, 32}, {0, 32}};
    // Multiples of 0.125 are exact in binary floating point, which lets the z values be compared
    // with EXPECT_EQ after the trip through the buffer.
    for (int i = 0; i < 5; ++i) v[i] = V16{corners[i][0], corners[i][1], static_cast<float>(i) * 0.125f, kRed};
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(DebugOverlay_DrawCalls - drawsBefore, 1);

    const VertexBufferD3D* ring = GR_D3D_GetCurrentRingBuffer();
    ASSERT_NE(ring, nullptr);
    ASSERT_GE(ring->used, 9 * 16);
    // The flush appended its vertices at the end of the used part, so the last 9 * 16 = 144 bytes
    // are this fan, whatever was written before it.
    const std::vector<uint8_t> bytes = ReadBuffer(ring->buffer, ring->used - 9 * 16, 9 * 16);
    // A fan of n vertices becomes n - 2 separate triangles that all start at vertex 0. Five
    // vertices give (0,1,2), (0,2,3) and (0,3,4), which is nine list vertices.
    const int expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) {
        V16 got;
        std::memcpy(&got, bytes.data() + i * 16, 16);
        EXPECT_EQ(got.z, static_cast<float>(expected[i]) * 0.125f) << "vertex " << i;
        EXPECT_EQ(got.x, corners[expected[i]][0]) << "vertex " << i;
    }
    EXPECT_TRUE(PixelNear(At(pixels, 30, 2), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 30, 30), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 2, 30), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 40, 10), kBackground));
}

// A triangle list that is all quads in the writers' order (top-left, top-right, bottom-right,
// bottom-right, bottom-left, top-left) reaches the device as four vertices a quad with shared
// indices; any other list goes as written. Either way the same pixels are drawn.
TEST_F(Batcher, QuadsInTheWritersOrderGoAsFourVerticesAndOthersAsWritten)
{
    // Writes the order that the batcher recognises. Quad() repeats a different corner in fourth
    // place, so it cannot be used for this.
    const auto writersQuad = [](V16* v, float x1, float y1, float x2, float y2, uint32_t colour) {
        const V16 tl{x1, y1, 0, colour}, tr{x2, y1, 0, colour}, br{x2, y2, 0, colour}, bl{x1, y2, 0, colour};
        const V16 order[6] = {tl, tr, br, br, bl, tl};
        std::memcpy(v, order, sizeof order);
    };
    struct Case {
        const char* name;
        bool lastQuadBroken;  // the last quad's fourth vertex differs from its third
        int64_t vertices, indices;
    };
    // Three quads are 3 * 4 = 12 vertices and 3 * 6 = 18 indices. When one of them does not match,
    // the whole list goes unindexed with its 18 vertices, including the two quads that do match.
    const Case cases[] = {{"all quads", false, 12, 18}, {"one that is not a quad", true, 18, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_D3D_Clear(kBackground, 1.0f, 0, 7);
        auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, 18));
        ASSERT_NE(v, nullptr);
        writersQuad(v, 0, 0, 8, 8, kRed);
        writersQuad(v + 6, 16, 0, 24, 8, kGreen);
        writersQuad(v + 12, 32, 0, 40, 8, kBlue);
        // Its second triangle then covers the same pixels in white.
        if (c.lastQuadBroken) v[15].colour = v[16].colour = v[17].colour = kWhite;
        const BackendSubmitCounts before = g_BackendSubmitCounts;
        const std::vector<uint32_t> pixels = Frame();
        EXPECT_EQ(g_BackendSubmitCounts.vertices - before.vertices, c.vertices);
        EXPECT_EQ(g_BackendSubmitCounts.indices - before.indices, c.indices);
        EXPECT_EQ(g_BackendSubmitCounts.draws - before.draws, 1);
        // Each quad is probed on both sides of its diagonal, so a wrong index in either triangle
        // shows. In the broken quad (38, 2) lies in the first triangle and stays blue, while (34,
        // 6) lies in the second and turns white.
        EXPECT_TRUE(PixelNear(At(pixels, 6, 2), kRed));
        EXPECT_TRUE(PixelNear(At(pixels, 2, 6), kRed));
        EXPECT_TRUE(PixelNear(At(pixels, 22, 2), kGreen));
        EXPECT_TRUE(PixelNear(At(pixels, 18, 6), kGreen));
        EXPECT_TRUE(PixelNear(At(pixels, 38, 2), kBlue));
        EXPECT_TRUE(PixelNear(At(pixels, 34, 6), c.lastQuadBroken ? kWhite : kBlue));
        EXPECT_TRUE(PixelNear(At(pixels, 12, 4), kBackground));
    }
}

// One or two fan vertices make no triangle. The flush must then leave the ring as it was and still
// empty the batch, or the leftover vertices would turn up in a later draw.
TEST_F(Batcher, AFanOfFewerThanThreeVerticesDrawsNothing)
{
    for (int count : {1, 2}) {
        // No ring buffer exists until something has been drawn, and the comparison of the used
        // size needs one.
        Quad16(0, 0, 8, 8, kGreen);  // something in the ring before
        GR_D3D_Flush();
        const VertexBufferD3D* ring = GR_D3D_GetCurrentRingBuffer();
        ASSERT_NE(ring, nullptr);
        const int64_t usedBefore = ring->used;
        auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleFan, nullptr, 16, count));
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < count; ++i) v[i] = V16{static_cast<float>(40 + 20 * i), static_cast<float>(40 * i), 0, kRed};
        const std::vector<uint32_t> pixels = Frame();
        EXPECT_EQ(GR_D3D_GetCurrentRingBuffer()->used, usedBefore) << count << " vertices";
        EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
        for (uint32_t p : pixels) ASSERT_NE(p, kRed) << count << " vertices";
    }
}

// One pair of allocations and the number of draws it should take: 1 if the second joined the
// first, 2 if it started a new batch.
struct JoinCase {
    const char* name;
    int type;
    bool otherTexture;
    bool stateChange;
    // Serves both as the format id and as the vertex size, which works only for the built-in
    // layouts, where the two are the same number.
    uint32_t secondFormat;
    int draws;
};

TEST_F(Batcher, AllocationsJoinOnlyWithTheSameTypeTextureFormatAndStates)
{
    const uint32_t texels[4] = {kWhite, kWhite, kWhite, kWhite};
    // Both textures hold the same texels, so a break between them comes from the texture's
    // identity and not from its contents.
    TextureD3D* a = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    TextureD3D* b = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    // Lists can be joined because their primitives stand alone. Strips and fans cannot: run
    // together, the second one's first vertices would form extra primitives with the end, or the
    // centre, of the first.
    const JoinCase cases[] = {
        {"same texture and layout", kPrimTriangleList, false, false, 24, 1},
        {"a render state changed between", kPrimTriangleList, false, true, 24, 2},
        {"another texture", kPrimTriangleList, true, false, 24, 2},
        {"another layout", kPrimTriangleList, false, false, 36, 2},
        {"two triangle strips", kPrimTriangleStrip, false, false, 24, 2},
        {"two line strips", kPrimLineStrip, false, false, 24, 2},
        {"two fans", kPrimTriangleFan, false, false, 24, 2},
        {"two line lists", kPrimLineList, false, false, 24, 1},
        {"two point lists", kPrimPointList, false, false, 24, 1},
    };
    // A block that has grown already, so that no case breaks for room.
    ASSERT_TRUE(AllocZeroed(kPrimPointList, nullptr, 36, 1000, 36));
    for (const JoinCase& c : cases) {
        // Ends the previous case's batch before the counter is read, so that its draw is not
        // counted here.
        GR_D3D_Flush();
        const int32_t before = DebugOverlay_DrawCalls;
        ASSERT_TRUE(AllocZeroed(c.type, a, 24, 6, 24)) << c.name;
        // Flipped and not set to a fixed value, so that the state changes whatever it was before.
        if (c.stateChange) RenderStateManager::SetRenderState(RS_ZWRITEENABLE, RenderStateManager::GetRenderState(RS_ZWRITEENABLE) ^ 1);
        ASSERT_TRUE(AllocZeroed(c.type, c.otherTexture ? b : a, c.secondFormat, 6, static_cast<int>(c.secondFormat))) << c.name;
        GR_D3D_Flush();
        EXPECT_EQ(DebugOverlay_DrawCalls - before, c.draws) << c.name;
    }
    GR_D3D_FreeTexture(a);
    GR_D3D_FreeTexture(b);
}

// Drawing is not the only work of a flush: it also passes on changed states. Code that changes a
// state and flushes relies on this with no vertices waiting.
TEST_F(Batcher, AFlushWithoutABatchStillAppliesPendingStates)
{
    RenderStateManager::SetRenderState(RS_FOGENABLE, 1);
    // Makes sure that a state really is pending; otherwise the check after the flush would pass
    // without proving anything.
    ASSERT_NE(*RenderStateManager::AnyDirtyWord(), 0u);
    ASSERT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    const int32_t before = DebugOverlay_DrawCalls;
    GR_D3D_Flush();
    EXPECT_EQ(*RenderStateManager::AnyDirtyWord(), 0u);
    EXPECT_EQ(DebugOverlay_DrawCalls, before);
}

TEST_F(Batcher, StatesChangedDuringABatchApplyOnlyAfterItIsDrawn)
{
    // The state change breaks the batch: the first quad is drawn blended as before, the
    // second one with blending off.
    Quad16(0, 0, 16, 16, 0x800000FFu);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    Quad16(16, 0, 32, 16, 0x800000FFu);
    const std::vector<uint32_t> pixels = Frame();
    // Alpha 128 over the opaque black background gives red 255 * 128 / 255 = 128 (0x80) and alpha
    // 128 * 128 / 255 + 255 * 127 / 255 = 191 (0xBF). With blending off the second quad is stored
    // as written.
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), 0xBF000080u, 3));
    EXPECT_TRUE(PixelNear(At(pixels, 24, 8), 0x800000FFu));
}

// A caller may ask for more vertices than it ends up writing and hand back the rest. They come off
// the end of the batch, here the green triangle that would have covered (60, 4).
TEST_F(Batcher, ReturnedVerticesAreNotDrawn)
{
    auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, 9));
    ASSERT_NE(v, nullptr);
    Quad(v, 0, 0, 16, 16, [](float x, float y) { return V16{x, y, 0, kRed}; });
    v[6] = V16{40, 0, 0, kGreen};
    v[7] = V16{64, 0, 0, kGreen};
    v[8] = V16{64, 24, 0, kGreen};
    GR_D3D_ReturnVerts(3);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 60, 4), kBackground));

    // Giving back more than the batch holds leaves it empty.
    Quad16(40, 30, 60, 40, kGreen);
    GR_D3D_ReturnVerts(100);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 50, 35), kBackground));
}

// The batch's block grows to the next power of two of the old vertices plus the new ones
// while the batch is under the largest batch, so that the next run of the same size fits.
struct GrowthCase {
    const char* name;
    std::vector<int> allocations;  // 16-byte point-list vertices each
    // One entry per round. A round ends with a flush, not with a new frame, and the block keeps
    // its size from one round to the next.
    std::vector<int> drawsPerFrame;
};

// Counts draws to see the block's size from outside: each allocation that does not fit ends the
// batch and adds one draw.
TEST_F(Batcher, TheBlockGrowsWithTheBatchItCouldNotHold)
{
    const GrowthCase cases[] = {
        // 6 (block 128 bytes: 8 vertices) | 6 grows to 16 | 6, 6 | grows to 32: 6, 6, 6, 6, 6.
        // Next time 5 runs fit in 32; the sixth grows it to 64, where all eight fit after.
        {"eight runs of six", {6, 6, 6, 6, 6, 6, 6, 6}, {3, 2, 1}},
        // 16000 + 1000 exceeds the largest batch: no extra room, so the block stays at 16384
        // vertices and 1000 + 16000 breaks again.
        {"past the largest batch", {16000, 1000, 16000}, {3, 3}},
    };
    for (const GrowthCase& c : cases) {
        // A fresh block: the vertex builder starts again.
        ASSERT_TRUE(GR_D3D_CreateBuiltinShaders());
        for (size_t frame = 0; frame < c.drawsPerFrame.size(); ++frame) {
            const int32_t before = DebugOverlay_DrawCalls;
            for (int n : c.allocations) {
                auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimPointList, nullptr, 16, n));
                ASSERT_NE(v, nullptr) << c.name;
                std::memset(v, 0, static_cast<size_t>(n) * 16);
            }
            GR_D3D_Flush();
            EXPECT_EQ(DebugOverlay_DrawCalls - before, c.drawsPerFrame[frame]) << c.name << ", frame " << frame;
        }
    }
}

TEST_F(Batcher, AWiderLayoutTakesItsCapacityFromTheBlock)
{
    // Eight 16-byte vertices make a block of 128 bytes: room for three of 36 bytes, not eight.
    ASSERT_TRUE(GR_D3D_CreateBuiltinShaders());
    ASSERT_TRUE(AllocZeroed(kPrimPointList, nullptr, 16, 8, 16));
    GR_D3D_Flush();
    // Counted from after the 16-byte batch. The two allocations together have eight vertices, so a
    // capacity left over from the 16-byte layout would let them join in one draw; 128 / 36 = 3
    // makes the second one break.
    const int32_t before = DebugOverlay_DrawCalls;
    ASSERT_TRUE(AllocZeroed(kPrimPointList, nullptr, 36, 3, 36));
    ASSERT_TRUE(AllocZeroed(kPrimPointList, nullptr, 36, 5, 36));
    GR_D3D_Flush();
    EXPECT_EQ(DebugOverlay_DrawCalls - before, 2);
}

// A refused request returns null and leaves the open batch untouched, so a caller that checks for
// null can carry on with what it has written.
TEST_F(Batcher, RequestsOutsideOneToTheLargestBatchGetNoRoom)
{
    DebugConsoleCapture console;
    EXPECT_EQ(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, 0), nullptr);
    EXPECT_EQ(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, -6), nullptr);
    Quad16(0, 0, 8, 8, kRed);
    // Joining the open batch with a negative count is refused too; the batch keeps its six.
    EXPECT_EQ(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, -3), nullptr);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    EXPECT_EQ(GR_D3D_AllocVerts(kPrimPointList, nullptr, 16, GR_D3D_GetMaxBatchVerts() + 1), nullptr);
    EXPECT_NE(console.Text().find("more than a batch takes"), std::string::npos);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
}

// ---- the ring of dynamic buffers ----

// 16383 point-list vertices of 16 bytes: 262128 bytes, two of which fit in one ring buffer.
constexpr int kRunVertices = 16383;
// Two runs take 524256 of a ring buffer's 589824 bytes; a third would need 786384 and has to go
// elsewhere. The tests below rest on these sizes.
constexpr int64_t kRunBytes = int64_t{kRunVertices} * 16;

// Draws one visible quad and fills the rest of the run with zero vertices, whose triangles have no
// area. The flush makes each run a batch of its own.
void FlushRun(uint32_t colour)
{
    auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, kRunVertices));
    ASSERT_NE(v, nullptr);
    std::memset(v, 0, kRunBytes);
    // Because this quad is not in the writers' order, the list is not reduced to shared vertices,
    // and the ring's used size grows by exactly kRunBytes.
    Quad(v, 0, 0, 16, 16, [&](float x, float y) { return V16{x, y, 0, colour}; });
    GR_D3D_Flush();
}

// Follows five runs through the ring. A full buffer that was already used in this frame is left
// alone and another is added; one last used in an earlier frame is rewound and written from the
// start.
TEST_F(Batcher, AFullFrameAddsARingBufferAndALaterFrameDiscardsTheFirst)
{
    EXPECT_EQ(GR_D3D_GetDynamicBufferSize(), 589824);
    const int buffersBefore = GR_D3D_GetRingBufferCount();
    // Buffers are made when a draw first needs one, so a fresh device has none.
    ASSERT_EQ(buffersBefore, 0);
    FlushRun(kRed);
    const VertexBufferD3D* first = GR_D3D_GetCurrentRingBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->capacity, 589824);
    FlushRun(kRed);
    EXPECT_EQ(GR_D3D_GetCurrentRingBuffer(), first);
    EXPECT_EQ(first->used, 2 * kRunBytes);
    // The first buffer has 65568 bytes left, too few for the run, and it holds vertices drawn in
    // this same frame, so it cannot be overwritten.
    FlushRun(kRed);
    const VertexBufferD3D* second = GR_D3D_GetCurrentRingBuffer();
    EXPECT_NE(second, first);
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 2);

    const uint64_t frame = GR_D3D_GetBatchFrame();
    NextFrame();
    EXPECT_EQ(GR_D3D_GetBatchFrame(), frame + 1);
    // The second buffer still has room (after the present's own quad): it is appended to.
    const int64_t usedBefore = second->used;
    FlushRun(kGreen);
    EXPECT_EQ(GR_D3D_GetCurrentRingBuffer(), second);
    EXPECT_EQ(second->used, usedBefore + kRunBytes);
    // Now it is full: the first one, unused in this frame, is discarded and filled afresh.
    FlushRun(kBlue);
    EXPECT_EQ(GR_D3D_GetCurrentRingBuffer(), first);
    // Exactly one run, and not the old two plus one: the buffer was started again from offset 0.
    EXPECT_EQ(first->used, kRunBytes);
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 2);
    EXPECT_TRUE(PixelNear(At(Frame(), 8, 8), kBlue));
}

TEST_F(Batcher, ABatchLargerThanARingBufferGetsOneOfItsOwnSize)
{
    // 16383 + 12744 vertices of 36 bytes: the block of 1 MiB holds 29127 of them.
    ASSERT_TRUE(AllocZeroed(kPrimTriangleList, nullptr, 36, 16383, 36));
    ASSERT_TRUE(AllocZeroed(kPrimTriangleList, nullptr, 36, 12744, 36));
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 29127);
    const int32_t before = DebugOverlay_DrawCalls;
    GR_D3D_Flush();
    EXPECT_EQ(DebugOverlay_DrawCalls - before, 1);
    const VertexBufferD3D* ring = GR_D3D_GetCurrentRingBuffer();
    ASSERT_NE(ring, nullptr);
    // The batch exceeds the usual 589824 bytes, so the buffer takes the batch's own size and is
    // full at once. An odd vertex count cannot be all quads, so the zero vertices are sent as
    // written.
    EXPECT_EQ(ring->capacity, 29127 * 36);
    EXPECT_EQ(ring->used, 29127 * 36);
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 1);
}

// ---- script vertex formats ----

TEST_F(Batcher, AnUnknownFormatIdIsReportedAndNotDrawn)
{
    // An id that the hook does not know still gets memory to write to; the failure comes out as
    // console messages, and the draw is dropped.
    DebugConsoleCapture console;
    auto* v = static_cast<uint8_t*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 0x1000123u, 3));
    ASSERT_NE(v, nullptr);
    // The vertex size of an unknown format is not known, so the test writes just three bytes, not
    // three vertices.
    std::memset(v, 0xFF, 3);
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(Count(console.Text(), "Invalid vertex format: 0x1000123\n"), 1u);
    EXPECT_EQ(Count(console.Text(), "Draw failed due to invalid input layout\n"), 1u);
    for (uint32_t p : pixels) ASSERT_EQ(p, kBackground);
}

// The shader is chosen by which usages a format has, not by its id or element order: position and
// colour alone, with a texture coordinate, or with a normal as well.
TEST_F(Batcher, ScriptFormatsDrawWithTheBuiltInShaderForTheirUsages)
{
    // Elements in another order than the built-in layouts, and a second texture coordinate
    // that the textured shader does not read.
    const uint32_t flat = AddFormat({{kCol, kColour}, {kPos, kFloat3}});
    const uint32_t textured = AddFormat({{kTex, kFloat2}, {kTex, kFloat2}, {kPos, kFloat3}, {kCol, kColour}});
    const uint32_t model = AddFormat({{kCol, kColour}, {kTex, kFloat2}, {kNor, kFloat3}, {kPos, kFloat3}});
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    // Without interpolation each texel is a flat block of colour, so the probes can expect exact
    // texel colours.
    Graphics_SetTextureInterpolation(false);

    // This struct and the two below must repeat the element order given to AddFormat, with sizes
    // of 16, 32 and 36 bytes.
    struct Flat {
        uint32_t colour;
        float x, y, z;
    };
    auto* f = static_cast<Flat*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, flat, 6));
    ASSERT_NE(f, nullptr);
    Quad(f, 0, 0, 16, 16, [](float x, float y) { return Flat{kGreen, x, y, 0}; });

    struct Textured {
        float u, v, u2, v2, x, y, z;
        uint32_t colour;
    };
    auto* t = static_cast<Textured*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, textured, 6));
    ASSERT_NE(t, nullptr);
    // The 2 x 2 texture covers 32 x 32 pixels, 16 to a texel: (20, 4) has u and v near 0.14 and
    // shows the first texel. The second coordinate is the same at each corner, so a shader that
    // read it would show one colour throughout.
    Quad(t, 16, 0, 48, 32, [](float x, float y) { return Textured{(x - 16) / 32, y / 32, 0.5f, 0.5f, x, y, 0, kWhite}; });

    struct Model {
        uint32_t colour;
        float u, v, nx, ny, nz, x, y, z;
    };
    auto* m = static_cast<Model*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, model, 6));
    ASSERT_NE(m, nullptr);
    Quad(m, 48, 32, 64, 48, [](float x, float y) { return Model{kBlue, 0, 0, 0, 0, -1, x, y, 0}; });

    const std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kGreen));
    EXPECT_TRUE(PixelNear(At(pixels, 20, 4), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 44, 4), kGreen));
    EXPECT_TRUE(PixelNear(At(pixels, 20, 28), kBlue));
    EXPECT_TRUE(PixelNear(At(pixels, 44, 28), kWhite));
    EXPECT_TRUE(PixelNear(At(pixels, 56, 40), kBlue));
    EXPECT_TRUE(PixelNear(At(pixels, 8, 40), kBackground));
    GR_D3D_FreeTexture(texture);
}

// Checks the translation of a format into input elements, one for one and in order. An element
// that repeats a usage gets the next semantic index, so the second texture coordinate has index 1.
TEST_F(Batcher, InputElementsFollowTheFormatsElements)
{
    const uint32_t id = AddFormat({{kPos, kFloat3}, {kCol, kColour}, {kTex, kFloat2}, {kTex, kFloat2}, {kBlendIndices, kUbyte4},
                                   {8, 9}});
    // A reference into g_formats, so no format may be added while it is in use.
    VertexFormatInfo& format = g_formats.back();
    ASSERT_EQ(format.id, id);
    // Packed in order this element would sit at 36. Moving it to 40 shows that the stored offset
    // is used and not worked out again from the sizes. Its type lies outside the known ones and
    // becomes four floats.
    format.elements[5].offset = 40;
    GR_D3D_BuildInputLayout(&format);
    ASSERT_NE(format.inputElements, nullptr);
    const InputElementDesc expected[6] = {{kPos, 0, kInputR32G32B32Float, 0},      {kCol, 0, kInputR8G8B8A8Unorm, 12},
                                          {kTex, 0, kInputR32G32Float, 16},        {kTex, 1, kInputR32G32Float, 24},
                                          {kBlendIndices, 0, kInputR8G8B8A8Uint, 32}, {8, 0, kInputR32G32B32A32Float, 40}};
    for (int i = 0; i < 6; ++i) {
        const InputElementDesc& got = format.inputElements[i];
        EXPECT_EQ(got.usage, expected[i].usage) << i;
        EXPECT_EQ(got.semanticIndex, expected[i].semanticIndex) << i;
        EXPECT_EQ(got.format, expected[i].format) << i;
        EXPECT_EQ(got.offset, expected[i].offset) << i;
    }
    GR_D3D_FreeVertexData(&format);
    EXPECT_EQ(format.inputElements, nullptr);

    const char* const names[] = {"INVALID", "POSITION", "COLOR",      "NORMAL",    "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "PSIZE",
                                 "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG",      "DEPTH",       "SAMPLE"};
    for (int usage = 0; usage < 15; ++usage) EXPECT_STREQ(GR_D3D_UsageName(usage), names[usage]);
    // Numbers past either end of the table get the same name as usage 0.
    EXPECT_STREQ(GR_D3D_UsageName(15), "INVALID");
    EXPECT_STREQ(GR_D3D_UsageName(-1), "INVALID");
}

// A layout needs an element of the right usage and semantic index for each shader input, and
// whole-number inputs need a whole-number element. Elements that the shader does not read do no
// harm.
TEST_F(Batcher, ALayoutIsMadeOnlyWhenTheFormatFeedsEveryShaderInput)
{
    const uint32_t flat = AddFormat({{kPos, kFloat3}, {kCol, kColour}});
    const uint32_t textured = AddFormat({{kCol, kColour}, {kPos, kFloat3}, {kTex, kFloat2}});
    const uint32_t bytes = AddFormat({{kPos, kFloat3}, {kBlendIndices, kUbyte4}});
    const uint32_t floats = AddFormat({{kPos, kFloat3}, {kBlendIndices, kFloat4}});
    const uint32_t byteColour = AddFormat({{kPos, kFloat3}, {kCol, kUbyte4}});
    const uint32_t normalOnly = AddFormat({{kNor, kFloat3}});
    // Each input is its usage, semantic index, attribute location and whether the shader declares
    // it as a whole number.
    const ShaderInput posTex[] = {{kPos, 0, 0, false}, {kTex, 0, 1, false}};
    const ShaderInput posCol[] = {{kPos, 0, 0, false}, {kCol, 0, 1, false}};
    const ShaderInput posColTex[] = {{kPos, 0, 0, false}, {kCol, 0, 1, false}, {kTex, 0, 2, false}};
    const ShaderInput posIndices[] = {{kPos, 0, 0, false}, {kBlendIndices, 0, 1, true}};
    const ShaderInput posTex1[] = {{kPos, 0, 0, false}, {kTex, 1, 1, false}};
    struct Case {
        const char* name;
        uint32_t format;
        const ShaderInput* inputs;
        int count;
        bool made;
        // Whether the mismatch message appears. A format that feeds some inputs but not the rest
        // is reported; one that feeds none of them, or that is not known, gives null without this
        // message.
        bool reported;
    } cases[] = {
        {"no texture coordinate for the shader", flat, posTex, 2, false, true},
        {"every input fed", textured, posTex, 2, true, false},
        {"only the first texture coordinate", textured, posTex1, 2, false, true},
        {"bytes into whole-number input", bytes, posIndices, 2, true, false},
        {"floats into whole-number input", floats, posIndices, 2, false, true},
        {"bytes into a float colour", byteColour, posCol, 2, true, false},
        {"no element for any input", normalOnly, posCol, 2, false, false},
        {"an unknown id", 0x1000777u, posCol, 2, false, false},
        {"the 16-byte layout for a textured shader", 16, posColTex, 3, false, true},
        {"the 24-byte layout for a flat shader", 24, posCol, 2, true, false},
        {"the 36-byte layout for a textured shader", 36, posColTex, 3, true, false},
    };
    for (const Case& c : cases) {
        // A fresh cache for each case, so that no answer comes from an earlier one.
        InputLayoutCache cache;
        DebugConsoleCapture console;
        InputLayoutD3D* layout = GR_D3D_GetInputLayout(c.format, &cache, c.inputs, c.count);
        EXPECT_EQ(layout != nullptr, c.made) << c.name;
        const std::string message = "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
        EXPECT_EQ(Count(console.Text(), message), c.reported ? 1u : 0u) << c.name;
        // Asked again, the cache answers without trying (or reporting) again.
        EXPECT_EQ(GR_D3D_GetInputLayout(c.format, &cache, c.inputs, c.count), layout) << c.name;
        EXPECT_EQ(Count(console.Text(), message), c.reported ? 1u : 0u) << c.name;
        EXPECT_EQ(cache.count, 1) << c.name;
        GR_D3D_ReleaseInputLayoutCache(&cache);
        EXPECT_EQ(cache.count, 0);
    }
}

// ---- the script's current shader ----

struct ScriptShader {
    GLuint program = 0;
    // The size must agree with the limit passed to GR_D3D_GetShaderInputs.
    ShaderInput inputs[8];
    int inputCount = 0;
    InputLayoutCache cache;
    // Just its address matters: a non-null record tells the batcher that the current shader can be
    // bound.
    int record = 0;
};
ScriptShader g_script;

GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

TEST_F(Batcher, AScriptShaderDrawsThroughItsOwnLayoutsAndAMismatchIsReportedOnce)
{
    // The attribute names carry the semantic and its index, which is how the inputs are matched to
    // format elements. Positions are taken as clip coordinates, so a quad from -1 to 1 fills the
    // frame whatever the matrices are.
    const GLuint vs = Compile(GL_VERTEX_SHADER, R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 t;
void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0); t = in_TEXCOORD0; })");
    const GLuint ps = Compile(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec2 t;
out vec4 o;
void main() { o = vec4(t.x, 1.0, 0.0, 1.0); })");
    g_script = ScriptShader{};
    g_script.program = glCreateProgram();
    glAttachShader(g_script.program, vs);
    glAttachShader(g_script.program, ps);
    glLinkProgram(g_script.program);
    // Deleting the shader objects after linking is fine in GL: they live on for as long as the
    // program has them attached.
    glDeleteShader(vs);
    glDeleteShader(ps);
    g_script.inputCount = GR_D3D_GetShaderInputs(g_script.program, g_script.inputs, 8);
    ASSERT_EQ(g_script.inputCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_script.inputs[i].semanticIndex, 0);
        EXPECT_GE(g_script.inputs[i].location, 0);
        EXPECT_FALSE(g_script.inputs[i].integer);
    }
    // The linker decides the order in which the two inputs are listed, so the test checks the sum
    // 1 + 4 and not which comes first.
    EXPECT_EQ(g_script.inputs[0].usage + g_script.inputs[1].usage, kPos + kTex);

    g_GraphicsLayerHooks.hasCurrentShader = [] { return true; };
    g_GraphicsLayerHooks.currentShaderRecord = []() -> void* { return &g_script.record; };
    // Selects the program and hands back the layout for the batch's format. A null layout makes
    // the batcher report the failed draw and skip it.
    g_GraphicsLayerHooks.bindCurrentShader = [](uint32_t format) {
        glUseProgram(g_script.program);
        return GR_D3D_GetInputLayout(format, &g_script.cache, g_script.inputs, g_script.inputCount);
    };

    const uint32_t noTexcoord = AddFormat({{kPos, kFloat3}, {kCol, kColour}});
    const uint32_t withTexcoord = AddFormat({{kPos, kFloat3}, {kTex, kFloat2}});
    DebugConsoleCapture console;
    // Two batches with the same mismatch: the layout message comes once, because the cache
    // remembers the failure, while the skipped draw is reported for each batch.
    for (int frame = 0; frame < 2; ++frame) {
        auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, noTexcoord, 6));
        ASSERT_NE(v, nullptr);
        Quad(v, -1, -1, 1, 1, [](float x, float y) { return V16{x, y, 0, kRed}; });
        GR_D3D_Flush();
    }
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(Count(console.Text(), "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n"),
              1u);
    EXPECT_EQ(Count(console.Text(), "Draw failed due to invalid input layout\n"), 2u);
    for (uint32_t p : pixels) ASSERT_EQ(p, kBackground);

    struct PT {
        float x, y, z, u, v;
    };
    auto* v = static_cast<PT*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, withTexcoord, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, -1, -1, 1, 1, [](float x, float y) { return PT{x, y, 0, 1, 0}; });
    pixels = Frame();
    // The pixel shader puts u into red and sets green to 1, so u = 1 gives yellow. That shows the
    // texture coordinate was read from its own offset in the vertex.
    EXPECT_TRUE(PixelNear(At(pixels, 30, 20), 0xFF00FFFFu));

    // The hooks go back before the program is deleted, because TearDown still ends the frame and
    // must not find a shader that is gone.
    g_GraphicsLayerHooks = m_savedHooks;
    GR_D3D_ReleaseInputLayoutCache(&g_script.cache);
    glDeleteProgram(g_script.program);
}

// A script can have a shader set for which no record exists. The batcher then falls back to the
// built-in shaders instead of calling the bind hook.
TEST_F(Batcher, AScriptShaderWithoutADeviceRecordDrawsWithTheDefaults)
{
    // Drawn as not built-in, the defaults keep the constants the built-in shaders had last.
    Quad16(40, 40, 48, 48, kRed);
    GR_D3D_Flush();
    g_GraphicsLayerHooks.hasCurrentShader = [] { return true; };
    g_GraphicsLayerHooks.currentShaderRecord = []() -> void* { return nullptr; };
    // The defaults read the 36-byte layout's position and colour with the untextured pair.
    auto* v = static_cast<V36*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 36, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, 0, 0, 16, 16, [](float x, float y) { return V36{x, y, 0, 0, 0, 0, kGreen, 0, 0}; });
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kGreen));
}

// ---- frozen buffers ----

TEST_F(Batcher, AFrozenBufferIsSubmittedAsOneDrawOfTheVerticesItHolds)
{
    VertexBufferD3D frozen;
    // Stride, vertex count and flags; the capacity is their product in bytes, 16 * 6 = 96.
    ASSERT_TRUE(frozen.Create(16, 6, 0));
    EXPECT_EQ(frozen.capacity, 96);
    EXPECT_EQ(frozen.stride, 16);
    EXPECT_NE(frozen.buffer, 0u);
    V16 quad[12];
    Quad(quad, 0, 0, 16, 16, [](float x, float y) { return V16{x, y, 0, kRed}; });
    Quad(quad + 6, 32, 32, 64, 48, [](float x, float y) { return V16{x, y, 0, kGreen}; });
    // Only the first 96 bytes fit.
    frozen.UpdateData(quad, sizeof quad);
    // The copy must have been cut to the capacity: GL raises an error for a write past the end of
    // a buffer.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Quad16(40, 0, 48, 8, kBlue);  // a batch that the submit draws first
    const int32_t before = DebugOverlay_DrawCalls;
    // Without a buffer the submit returns false, and the waiting batch is not drawn either, as the
    // unchanged counter shows.
    EXPECT_FALSE(GR_D3D_SubmitVertexBuffer(kPrimTriangleList, 6, 0, 16, nullptr, nullptr));
    EXPECT_EQ(DebugOverlay_DrawCalls, before);
    // More vertices than the buffer holds: only those it holds are read.
    EXPECT_TRUE(GR_D3D_SubmitVertexBuffer(kPrimTriangleList, 600, 0, 16, nullptr, &frozen));
    // One draw for the waiting blue quad and one for the buffer. The batch has to go first to keep
    // the order in which things were submitted.
    EXPECT_EQ(DebugOverlay_DrawCalls - before, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kRed));
    EXPECT_TRUE(PixelNear(At(pixels, 44, 4), kBlue));
    // This pixel belongs to the quad that was cut off when the data was copied.
    EXPECT_TRUE(PixelNear(At(pixels, 50, 40), kBackground));

    // Released, the record stays and draws nothing.
    frozen.Release();
    EXPECT_EQ(frozen.buffer, 0u);
    GR_D3D_Clear(kBackground, 1.0f, 0, 7);
    // True although nothing appears: the result tells that a buffer record was given, not that it
    // had anything to draw.
    EXPECT_TRUE(GR_D3D_SubmitVertexBuffer(kPrimTriangleList, 6, 0, 16, nullptr, &frozen));
    pixels = Frame();
    for (uint32_t p : pixels) ASSERT_EQ(p, kBackground);
}

TEST_F(Batcher, ADynamicBufferAndAnOffsetIntoIt)
{
    VertexBufferD3D buffer;
    ASSERT_TRUE(buffer.Create(24, 12, kVertexBufferDynamic));
    EXPECT_EQ(buffer.capacity, 12 * 24);
    EXPECT_EQ(buffer.flags, kVertexBufferDynamic);
    V24 quads[12];
    Quad(quads, 0, 0, 16, 16, [](float x, float y) { return V24{0, 0, kRed, x, y, 0}; });
    Quad(quads + 6, 32, 0, 48, 16, [](float x, float y) { return V24{0, 0, kGreen, x, y, 0}; });
    buffer.UpdateData(quads, sizeof quads);
    // From the second quad on; an offset that is not whole vertices is read as given.
    EXPECT_TRUE(GR_D3D_SubmitVertexBuffer(kPrimTriangleList, 6, 6 * 24, 24, nullptr, &buffer));
    std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kBackground));
    EXPECT_TRUE(PixelNear(At(pixels, 40, 8), kGreen));
    buffer.Release();

    VertexBufferD3D odd;
    // Room for seven vertices, because the six start 4 bytes in: 4 + 96 = 100 bytes, within the
    // 112.
    ASSERT_TRUE(odd.Create(16, 7, 0));
    uint8_t bytes[7 * 16] = {};
    V16 quad[6];
    Quad(quad, 16, 24, 32, 40, [](float x, float y) { return V16{x, y, 0, kBlue}; });
    std::memcpy(bytes + 4, quad, sizeof quad);
    odd.UpdateData(bytes, sizeof bytes);
    // An offset of 4 is no multiple of the 16-byte stride, so it cannot be turned into a first
    // vertex number. Rounding it down to vertex 0 would misread every field of the quad.
    EXPECT_TRUE(GR_D3D_SubmitVertexBuffer(kPrimTriangleList, 6, 4, 16, nullptr, &odd));
    pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 24, 32), kBlue));
    odd.Release();
}

// These queries are plain functions of their arguments, so the test runs without the fixture and
// its device.
TEST(BatcherQueries, FrozenDrawingAndBuiltInShaderNeeds)
{
    const bool canDraw[7] = {true, true, true, true, true, true, false};
    for (int type = 0; type <= 6; ++type) EXPECT_EQ(GR_D3D_CanDrawFrozen(type), canDraw[type]) << type;
    EXPECT_TRUE(GR_D3D_IsFrozenBufferCurrent());
    // Position is bit 1 and colour bit 2, so a mask must contain 6. The value 22 adds a texture
    // coordinate and 30 a normal too, while 18 is position and texture coordinate without a
    // colour.
    const struct {
        uint32_t mask;
        bool drawable;
    } masks[] = {{6, true}, {22, true}, {30, true}, {2, false}, {4, false}, {18, false}, {0, false}, {0xFFFFFFFFu, true}};
    for (const auto& m : masks) EXPECT_EQ(GR_D3D_FormatHasPositionAndColour(m.mask), m.drawable) << m.mask;
}

// ---- what the built-in shaders compute ----

TEST_F(Batcher, FogBlendsTowardsTheFogColourWithViewSpaceDepth)
{
    PixelProjection();
    const uint32_t texels[4] = {kWhite, kWhite, kWhite, kWhite};
    TextureD3D* white = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    // Fog from 0 to 100 towards blue over red quads: the factor is z / 100, capped at 1.
    Graphics_SetFog(true, 0xFF0000u, 0, 100);
    // At z 25 the factor is 0.25: red keeps 255 * 0.75 = 191 (0xBF) and blue reaches 64 (0x40).
    // The last case lies beyond the far end and stays at full fog.
    const struct {
        float z;
        uint32_t expected;
    } cases[] = {{0, kRed}, {25, 0xFF4000BFu}, {50, 0xFF800080u}, {100, kBlue}, {150, kBlue}};
    // Five columns of 12 pixels, each with an untextured quad above a textured one, so both
    // built-in shaders are held to the same numbers.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float x = static_cast<float>(i) * 12;
        Quad16(x, 0, x + 12, 16, kRed, cases[i].z);
        Quad24(x, 24, x + 12, 40, kRed, white, cases[i].z);
    }
    std::vector<uint32_t> pixels = Frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int x = static_cast<int>(i) * 12 + 6;
        EXPECT_TRUE(PixelNear(At(pixels, x, 8), cases[i].expected)) << "untextured, z " << cases[i].z;
        EXPECT_TRUE(PixelNear(At(pixels, x, 32), cases[i].expected)) << "textured, z " << cases[i].z;
    }
    // Fog off: the quads' own colour whatever their depth.
    Graphics_SetFog(false, 0xFF0000u, 0, 100);
    // At this depth the fog would have made the quad half blue.
    Quad16(0, 0, 64, 16, kRed, 50);
    pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 30, 8), kRed));
    GR_D3D_FreeTexture(white);
}

// The comparison is strict: alpha equal to the reference fails, so a reference of 255 rejects
// everything and a reference of 0 still rejects alpha 0.
TEST_F(Batcher, TheAlphaTestPassesOnlyAlphaAboveTheReference)
{
    // With blending off the colour and its alpha are stored as written, so a drawn quad can be
    // compared with its own value.
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    const struct {
        bool enabled;
        uint32_t reference;
        uint32_t alpha;
        bool drawn;
    } cases[] = {{true, 128, 127, false}, {true, 128, 129, true}, {false, 128, 127, true},
                 {true, 255, 255, false}, {true, 0, 0, false},    {true, 0, 1, true}};
    for (const auto& c : cases) {
        GR_D3D_Clear(kBackground, 1.0f, 0, 7);
        RenderStateManager::SetRenderState(RS_ALPHATESTENABLE, c.enabled ? 1 : 0);
        RenderStateManager::SetRenderState(RS_ALPHAREF, c.reference);
        const uint32_t colour = (c.alpha << 24) | 0x0000FFu;
        Quad16(0, 0, 16, 16, colour);
        const uint32_t texels[1] = {colour};
        TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 1, 1, nullptr);
        // White vertices leave the texel unchanged, so here the tested alpha comes from the
        // texture and not from the vertex.
        Quad24(32, 0, 48, 16, kWhite, texture);
        const std::vector<uint32_t> pixels = Frame();
        const uint32_t expected = c.drawn ? colour : kBackground;
        EXPECT_TRUE(PixelNear(At(pixels, 8, 8), expected)) << "untextured, ref " << c.reference << " alpha " << c.alpha;
        EXPECT_TRUE(PixelNear(At(pixels, 40, 8), expected)) << "textured, ref " << c.reference << " alpha " << c.alpha;
        GR_D3D_FreeTexture(texture);
    }
}

// White vertices must reproduce the texels bit for bit, hence EXPECT_EQ and not PixelNear. This
// must hold as well when a tinted quad shares the batch, so whatever is done for white may not
// depend on the batch being white throughout.
TEST_F(Batcher, WhiteTexturedQuadsDrawTheirTexelsExactlyAloneOrBesideTintedOnes)
{
    PixelProjection();
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    const uint32_t texels[4] = {kRed, 0x80C04020u, kGreen, 0x10FFFFFFu};
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 2, 2, nullptr);
    // Each quad covers the whole texture: its four 8 x 8 corners show the four texels.
    const auto quad = [&](float x, uint32_t colour) {
        auto* v = static_cast<V24*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
        ASSERT_NE(v, nullptr);
        Quad(v, x, 0, x + 16, 16, [&](float px, float py) { return V24{(px - x) / 16, py / 16, colour, px, py, 0}; });
    };
    const int corners[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
    struct Case {
        const char* name;
        bool tintedBeside;
    };
    for (const Case& c : {Case{"white alone", false}, Case{"white and tinted in one batch", true}}) {
        SCOPED_TRACE(c.name);
        GR_D3D_Clear(kBackground, 1.0f, 0, 7);
        quad(0, kWhite);
        if (c.tintedBeside) quad(32, 0xFF808080u);
        const std::vector<uint32_t> pixels = Frame();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(At(pixels, corners[i][0], corners[i][1]), texels[i]) << "texel " << i;
            if (!c.tintedBeside) continue;
            // The tint takes red, green and blue to 128/255 of them and keeps the alpha.
            const uint32_t t = texels[i];
            uint32_t halved = t & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8)
                halved |= ((((t >> shift) & 0xFFu) * 128u + 127u) / 255u) << shift;
            EXPECT_TRUE(PixelNear(At(pixels, 32 + corners[i][0], corners[i][1]), halved)) << "tinted texel " << i;
        }
    }
    GR_D3D_FreeTexture(texture);
}

TEST_F(Batcher, TexturesFollowPerspectiveWhenTheProjectionGivesVerticesDifferentW)
{
    // Object x 0..64 goes to the whole width with clip w from 1 at the left to 3 at the right;
    // row 24 is the middle row at every w. u runs 0..1 along object x over a texture whose left
    // half is red and right half green.
    Matrix identity, projection;
    Matrix_SetIdentity(&identity);
    Matrix_SetIdentity(&projection);
    // Clip x is x / 16 - 1 and clip w is x / 32 + 1, so x 0 lands on -1 / 1 = -1 and x 64 on 3 / 3
    // = 1. For a point a fraction s across the screen, u works out as s / (3 - 2s).
    projection.m[0][0] = 4.0f / 64.0f;
    projection.m[3][0] = -1.0f;
    projection.m[1][1] = -2.0f / kHeight;
    projection.m[3][1] = 1.0f;
    // Depth is 0 at each vertex, so the changing w cannot push any part of the quad out of the
    // depth range.
    projection.m[2][2] = 0.0f;
    projection.m[0][3] = 2.0f / 64.0f;
    projection.m[3][3] = 1.0f;
    GR_D3D_SetMatrices(&identity, &identity, &projection);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    const uint32_t texels[8] = {kRed, kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen};
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 8, 1, nullptr);
    auto* v = static_cast<V24*>(GR_D3D_AllocVerts(kPrimTriangleList, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, 0, 0, 64, 48, [](float x, float y) { return V24{x / 64, 0.5f, kWhite, x, y, 0}; });
    const std::vector<uint32_t> pixels = Frame();
    // Pixel column, with u there: perspective-correct, and spread evenly over the screen.
    const struct {
        int x;
        uint32_t expected;  // correct u 0.07, 0.33, 0.45, 0.58, 0.93; even 0.16, 0.6, 0.7, 0.8, 0.97
    } cases[] = {{10, kRed}, {38, kRed}, {45, kRed}, {51, kGreen}, {62, kGreen}};
    for (const auto& c : cases) EXPECT_TRUE(PixelNear(At(pixels, c.x, 24), c.expected)) << "column " << c.x;
    GR_D3D_FreeTexture(texture);
}

// A white model quad in the plane at z with the normal (0, 0, nz). The lighting sums expect a unit
// normal, so nz is -1 or 1.
void ModelQuad(float x1, float y1, float x2, float y2, float z, float nz)
{
    auto* v = static_cast<V36*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 36, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, x1, y1, x2, y2, [&](float x, float y) { return V36{x, y, z, 0, 0, nz, kWhite, 0, 0}; });
}

TEST_F(Batcher, TheLitShaderAddsDirectionalAndPointLightsToTheAmbientColour)
{
    PixelProjection();
    GR_D3D_SetAmbientColour(0x202020u);
    // Along +z: a normal facing -z takes it fully.
    GR_D3D_DefineLightDirectional(0, 0, 0, 1, 0x404080u);
    GR_D3D_EnableLight(0, true);
    Graphics_SetLighting(true);
    ModelQuad(0, 0, 16, 16, 0, -1);
    ModelQuad(16, 0, 32, 16, 0, 1);  // facing away: ambient only
    std::vector<uint32_t> pixels = Frame();
    // Ambient 0x20 is added to each channel of the light: red 0x80 + 0x20 = 0xA0, green and blue
    // 0x40 + 0x20 = 0x60.
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), 0xFF6060A0u));
    EXPECT_TRUE(PixelNear(At(pixels, 24, 8), 0xFF202020u));

    // Unlit, the same vertices keep their colour.
    Graphics_SetLighting(false);
    ModelQuad(32, 0, 48, 16, 0, -1);
    pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 40, 8), kWhite));

    // A point light 5 units behind the quad's plane, seen at 5.196 units from each corner:
    // dot(-n, direction) = 5 / 5.196, and nothing once the range is shorter than that.
    GR_D3D_EnableLight(0, false);
    GR_D3D_SetAmbientColour(0);
    // A grey background tells a quad that is lit to black apart from one that was not drawn.
    GR_D3D_Clear(0xFF808080u, 1.0f, 0, 7);
    Graphics_SetLighting(true);
    const struct {
        float range;
        // The first light gives 255 * 5 / 5.196 = 245 (0xF5) in green. The corner distance is the
        // root of 1 + 1 + 25, about 5.196, which is just past the second range of 5.
        uint32_t expected;
    } cases[] = {{10, 0xFF00F500u}, {5, 0xFF000000u}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float cx = 8 + 24 * static_cast<float>(i);
        GR_D3D_DefineLightPoint(1, cx, 32, 0, cases[i].range, 0x00FF00u);
        GR_D3D_EnableLight(1, true);
        ModelQuad(cx - 1, 31, cx + 1, 33, 5, -1);
        // Drawn while this pass's light is defined; the next pass gives light 1 a new place and
        // range.
        GR_D3D_Flush();
    }
    pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 32), cases[0].expected));
    EXPECT_TRUE(PixelNear(At(pixels, 32, 32), cases[1].expected));
}

// ---- textures and the life of the vertex builder ----

TEST_F(Batcher, FreeingTheBatchTextureKeepsItsVertices)
{
    const uint32_t texels[1] = {kRed};
    TextureD3D* texture = GR_D3D_CreateTextureFromPixels(texels, 1, 1, nullptr);
    Quad24(0, 0, 16, 16, kWhite, texture);
    GR_D3D_FreeTexture(texture);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kWhite));
}

// Shutdown must drop the ring, the batch and the layouts, and the builder must then work again
// from nothing on the same device.
TEST_F(Batcher, TheVertexBuilderIsReleasedAndMadeAgain)
{
    FlushRun(kRed);
    const uint32_t format = AddFormat({{kPos, kFloat3}, {kCol, kColour}});
    // Draws once with a script format, so that a layout for it exists when the builder is shut
    // down.
    ASSERT_TRUE(AllocZeroed(kPrimTriangleList, nullptr, format, 3, 16));
    GR_D3D_Flush();
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 1);
    GR_D3D_ShutdownVertexBuilder();
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 0);
    EXPECT_EQ(GR_D3D_GetCurrentRingBuffer(), nullptr);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    // The shaders and the builder have to be made again before vertices are asked for.
    ASSERT_TRUE(GR_D3D_CreateBuiltinShaders());
    GR_D3D_Clear(kBackground, 1.0f, 0, 7);
    // The same format id as before the shutdown: the draw must build its layout anew and not rely
    // on the released one.
    auto* v = static_cast<V16*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, format, 6));
    ASSERT_NE(v, nullptr);
    Quad(v, 0, 0, 16, 16, [](float x, float y) { return V16{x, y, 0, kGreen}; });
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(PixelNear(At(pixels, 8, 8), kGreen));
    EXPECT_EQ(GR_D3D_GetRingBufferCount(), 1);
}

}  // namespace
