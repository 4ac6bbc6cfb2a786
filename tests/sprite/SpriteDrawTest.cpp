// Sprite frames on screen: which frame each operation takes, where its pixels land with origin,
// scale and rotation, the blend colour, culling by the bounding radius, and failed draws.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "gfx/TextureTable.h"
#include "render/BatchPeek.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "support/ConsoleCapture.h"
#include "value/Instance.h"

using namespace spritetest;

namespace {

// A 48 x 8 page of six 8 x 8 frames: red, green, blue, white, one half red and half green, and
// one with a transparent border round a white 4 x 4 square.
class SpriteDrawTest : public DrawTest {
protected:
    // The page texture has to exist before the game is built, because each page entry stores its
    // index, and the base set-up has to run before that because it readies the tables and begins
    // the frame on the device.
    void SetUp() override
    {
        DrawTest::SetUp();
        m_page = MakeTexture(48, 8, [](int x, int y) {
            const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
            if (x < 32) return colours[x / 8];
            if (x < 40) return x < 36 ? kRed : kGreen;
            return x >= 42 && x < 46 && y >= 2 && y < 6 ? kWhite : kClear;
        });
        ASSERT_GE(m_page, 0);
        std::vector<TexturePageSpec> pages;
        // Entry f covers the 8 pixels from x = 8 * f, so the entry indices match the order of the
        // colours on the page.
        for (uint16_t f = 0; f < 6; ++f)
            pages.push_back({.x = static_cast<uint16_t>(8 * f), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                             .originalWidth = 8, .originalHeight = 8, .page = static_cast<int16_t>(m_page)});
        GameDataBuilder game = Game(2);
        game.TexturePages(pages);
        // The order here fixes the indices the tests pass to Sprite_Data. The -1 gives spr_missing
        // a second frame with no entry, and spr_stretch declares 32 x 16 over an 8 x 8 entry so
        // that a scale taken from the sprite's size differs from one taken from the entry's.
        game.Sprites({SpriteSpec{.name = "spr_four", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {0, 1, 2, 3}},
                      SpriteSpec{.name = "spr_halves", .width = 8, .height = 8, .frames = {4}},
                      SpriteSpec{.name = "spr_missing", .width = 8, .height = 8, .frames = {0, -1}},
                      SpriteSpec{.name = "spr_stretch", .width = 32, .height = 16, .xOrigin = 5, .yOrigin = 7, .frames = {3}}});
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
        m_four = Sprite_Data(0);
        m_halves = Sprite_Data(1);
    }
    void TearDown() override
    {
        DrawTest::TearDown();
        // The page goes last: the base tear-down flushes the batch, which may still hold vertices
        // drawn from this texture.
        GR_Texture_Free(m_page);
    }

    int32_t m_page = -1;
    // Both pointers are borrowed from the sprite table, which the base tear-down empties.
    CSprite* m_four = nullptr;
    CSprite* m_halves = nullptr;
};

TEST_F(SpriteDrawTest, DrawSimplePutsTheFrameAtThePositionLessTheOrigin)
{
    m_four->DrawSimple(0, 20, 20);
    const std::vector<uint32_t> p = Surface();
    // The position 20 less the origin 4 gives 16, and 8 pixels more give 24. The black strips to
    // the left, right and below catch a frame that is shifted or too large.
    EXPECT_AREA(p, 16, 16, 24, 24, kRed);
    EXPECT_AREA(p, 14, 14, 16, 26, kBlack);
    EXPECT_AREA(p, 24, 14, 26, 26, kBlack);
    EXPECT_AREA(p, 16, 24, 24, 26, kBlack);
}

TEST_F(SpriteDrawTest, EachOperationChoosesItsFrame)
{
    struct Case {
        const char* what;
        void (*draw)(CSprite*);
        uint32_t colour;
    };
    // With four frames, 5.7 becomes 5 and wraps to 1, -2 wraps to 2 and 6.9 becomes 6 and wraps to
    // 2. The two cases of -0.5 tell the rounding apart: Draw goes down to -1, which wraps to 3,
    // while DrawInstance cuts it to 0.
    const Case cases[] = {
        {"Draw of 5.7 takes frame 1", [](CSprite* s) { s->Draw(5.7f, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, kGreen},
        {"Draw of -0.5 takes frame 3", [](CSprite* s) { s->Draw(-0.5f, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, kWhite},
        {"DrawSimple of -2 takes frame 2", [](CSprite* s) { s->DrawSimple(-2, 20, 20); }, kBlue},
        {"DrawInstance truncates -0.5 to frame 0",
         [](CSprite* s) {
             CInstance instance(20, 20, 100001, 0, false);
             instance.image_index = -0.5f;
             s->DrawInstance(&instance);
         },
         kRed},
        {"DrawInstanceSimple of 6.9 takes frame 2",
         [](CSprite* s) {
             CInstance instance(20, 20, 100002, 0, false);
             instance.image_index = 6.9f;
             s->DrawInstanceSimple(&instance);
         },
         kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases land on the same square, so without the clear a draw that did nothing would
        // leave the previous case's colour there.
        GR_Draw_Clear(kBlack);
        c.draw(m_four);
        const std::vector<uint32_t> p = Surface();
        EXPECT_AREA(p, 16, 16, 24, 24, c.colour);
    }
}

TEST_F(SpriteDrawTest, DrawScalesAndTurnsAboutTheOrigin)
{
    // Twice as wide about the origin (4, 4): x from 12 to 28.
    m_four->Draw(0, 20, 20, 2, 1, 0, 0xFFFFFF, 1);
    std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 12, 16, 28, 24, kRed);
    EXPECT_AREA(p, 10, 16, 12, 24, kBlack);
    EXPECT_AREA(p, 28, 16, 30, 24, kBlack);

    // A quarter turn counter-clockwise on screen: the green right half of the frame ends above.
    GR_Draw_Clear(kBlack);
    // The origin of this sprite is its top left corner, so the turn takes frame point (x, y) to
    // (30 + y, 30 - x). The green columns 4 to 8 land on rows 22 to 26 and the red columns 0 to 4
    // on rows 26 to 30.
    m_halves->Draw(0, 30, 30, 1, 1, 90, 0xFFFFFF, 1);
    p = Surface();
    EXPECT_AREA(p, 30, 22, 38, 26, kGreen);
    EXPECT_AREA(p, 30, 26, 38, 30, kRed);
}

TEST_F(SpriteDrawTest, TheBlendColourAndAlphaTintTheFrame)
{
    // White tinted with 0xBBGGRR 0x00FF00 (green) at half alpha over black.
    m_four->Draw(3, 20, 20, 1, 1, 0, 0x00FF00, 0.5f);
    const std::vector<uint32_t> p = Surface();
    // Half of 255 is about 127, or 0x7F, and the tolerance absorbs rounding in the blend. Alpha is
    // left out of the comparison.
    EXPECT_TRUE(RGBNear(At(p, 20, 20), 0xFF007F00u, 2)) << std::hex << At(p, 20, 20);
}

TEST_F(SpriteDrawTest, SpritesOutsideTheViewAreCulledUnlessNothingIsCulled)
{
    struct Case {
        const char* what;
        bool perspective;
        bool cullingOff;
        int vertices;
    };
    const Case cases[] = {
        {"culled", false, false, 0},
        {"a perspective camera draws it anyway", true, false, 6},
        {"culling off draws it", false, true, 6},
    };
    // Static, so that the lambda below can read it without a capture.
    static bool perspective;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        perspective = c.perspective;
        Graphics_ActiveCameraIsPerspective = [] { return perspective; };
        Graphics_CullingDisabled = c.cullingOff;
        for (int op = 0; op < 2; ++op) {
            // The flush empties the batch, so the count afterwards belongs to this one draw: 6
            // vertices for the two triangles of a quad, or 0 when culled.
            GR_D3D_Flush();
            if (op == 0)
                m_four->Draw(0, 500, 20, 1, 1, 0, 0xFFFFFF, 1);
            else
                m_four->DrawSimple(0, 20, -300);
            EXPECT_EQ(GR_D3D_GetBatchVertexCount(), c.vertices) << (op == 0 ? "Draw" : "DrawSimple");
        }
    }
    // Just inside: the bounding radius (6) reaches the view from x = 69.
    Graphics_ActiveCameraIsPerspective = nullptr;
    Graphics_CullingDisabled = false;
    GR_D3D_Flush();
    // 69 - 6 = 63 is still inside the 64 pixel wide view, although the frame itself starts at 65;
    // at 71 the radius reaches only 65 and the draw is culled.
    m_four->Draw(0, 69, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 6);
    GR_D3D_Flush();
    m_four->Draw(0, 71, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(SpriteDrawTest, StretchedIgnoresTheOriginAndScalesToTheSize)
{
    ReserveBatch();
    CSprite* stretch = Sprite_Data(3);
    // The scales 2 and 4 turn the 8 x 8 entry into 16 x 32 pixels, not the 64 x 64 asked for. Had
    // the origin (5, 7) counted, the left edge would be at 2 - 5 * 2 = -8.
    stretch->DrawStretched(0, 2, 3, 64, 64, 0xFFFFFF, 1);
    // The vertices are read while still batched; a flush would take them away.
    const std::vector<VertexTextured> v = PeekBatch<VertexTextured>(kPrimTriangleList, GR_Texture_GetGRTexture(m_page), 6);
    ASSERT_EQ(v.size(), 6u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const VertexTextured& q : v) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    // The 8 x 8 entry at scales 64 / 32 and 64 / 16.
    EXPECT_EQ(minX, 2.0f);
    EXPECT_EQ(maxX, 18.0f);
    EXPECT_EQ(minY, 3.0f);
    EXPECT_EQ(maxY, 35.0f);
}

TEST_F(SpriteDrawTest, PartTiledAndFourCornerDrawsReachTheirPixels)
{
    // The green right half of the halves frame.
    m_halves->DrawPart(0, 4, 0, 4, 8, 10, 10, 1, 1, 0xFFFFFF, 1);
    std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 10, 10, 14, 18, kGreen);
    EXPECT_AREA(p, 14, 10, 16, 18, kBlack);

    // The red frame tiled over the whole view.
    GR_Draw_Clear(kBlack);
    // The start (3, 5) is off the 8 pixel grid, so the view is filled only if partial tiles are
    // drawn at its edges too.
    m_four->DrawTiled(0, 3, 5, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1);
    p = Surface();
    EXPECT_AREA(p, 0, 0, kWidth, kHeight, kRed);

    // The white frame on four free corners.
    GR_Draw_Clear(kBlack);
    // The corners run clockwise from the top left, and the 8 x 8 frame is stretched over 16 x 12
    // pixels.
    m_four->DrawPos(3, 40, 8, 56, 8, 56, 20, 40, 20, 0xFFFFFFFFu, 1);
    p = Surface();
    EXPECT_AREA(p, 40, 8, 56, 20, kWhite);
}

TEST_F(SpriteDrawTest, DrawsAreProfilerSectionsWhenAProfilerTakesThem)
{
    static std::vector<std::string> sections;
    // Statics outlive the test, so a repeated run in the same process would otherwise start with
    // the old entries.
    sections.clear();
    const VMDebugHooks saved = g_VMDebug;
    g_VMDebug.profilerEnabled = true;
    // Only the sprites' own sections: a batch flush the draw causes nests its own.
    static std::vector<bool> recorded;
    recorded.clear();
    g_VMDebug.profilerPush = [](int32_t category, int32_t section) {
        recorded.push_back(section != static_cast<int32_t>(ProfilerEngineSection::GraphicsFlush));
        if (recorded.back()) sections.push_back("push " + std::to_string(category) + "/" + std::to_string(section));
    };
    // The flags work as a stack, one per open section, so each pop is matched to its own push. A
    // flush nested in a draw pushes true, then false; the first pop is skipped and the second
    // recorded.
    g_VMDebug.profilerPop = [] {
        if (recorded.back()) sections.push_back("pop");
        recorded.pop_back();
    };
    m_four->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    m_four->DrawSimple(0, 20, 20);
    CInstance instance(20, 20, 100003, 0, false);
    m_four->DrawInstance(&instance);
    m_four->DrawInstanceSimple(&instance);
    // The hooks are global, so they go back before the tear-down flushes and before another test
    // runs.
    g_VMDebug = saved;
    EXPECT_EQ(sections, (std::vector<std::string>{"push 6/15", "pop", "push 6/16", "pop", "push 6/15", "pop", "push 6/16", "pop"}));
}

TEST_F(SpriteDrawTest, AFrameWithoutAnEntryReportsTheFailedDrawAndDrawsNothing)
{
    DebugConsoleCapture debug;
    CSprite* missing = Sprite_Data(2);
    missing->DrawSimple(1, 20, 20);
    missing->Draw(1, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // Each failed draw writes its own line with the sprite's name, so two draws give two lines.
    EXPECT_EQ(debug.Text(), "Error attempting to draw sprite spr_missing\nError attempting to draw sprite spr_missing\n");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

}  // namespace
