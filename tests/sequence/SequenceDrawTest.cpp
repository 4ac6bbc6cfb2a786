// Sequence elements of builder games played and drawn by the real frame step on the offscreen
// back end, read back at chosen frames: graphic tracks placed, scaled and tinted by their
// parameter tracks, under the element's own placement, at the sequence's speed, direction and
// loop mode, and nested sequences.
#include <SDL.h>

#include "game/DrawnGameFixture.h"
#include "game/GameGraphicsServices.h"
#include "game/GameRun.h"
#include "game/GraphicsStartup.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sequence/SequenceManager.h"
#include "sequence/Sequences.h"
#include "sprite/Sprites.h"
#include "support/OffscreenDevice.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
enum Sprite { kSprGreen, kSprWhite };

// A white and a green 8 x 8 sprite, a black window of 64 x 64, one room with an asset layer.
class SequenceDrawTest : public DrawnGameTest {
protected:
    // Loads and starts the game with the sequences and the element of sequence 0.
    void Start(const std::vector<SequenceSpec>& sequences, const RoomLayerAssetSpec& element,
               const std::vector<SpriteSpec>& moreSprites = {})
    {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17, .lastInstanceId = 100100, .majorVersion = 2, .windowWidth = 64, .windowHeight = 64,
                     .infoFlags = 0x2, .roomOrder = {0}});
        game.Options({.windowColour = 0});
        std::vector<TexturePageSpec> entries;
        for (uint16_t k = 0; k < 2; ++k)
            entries.push_back({.x = static_cast<uint16_t>(8 * k), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                               .originalWidth = 8, .originalHeight = 8, .page = 0});
        game.TexturePages(entries);
        std::vector<uint8_t> page = TestRawPage(16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                for (int i = 0; i < 4; ++i)
                    page[16 + (static_cast<size_t>(y) * 16 + x) * 4 + i] = static_cast<uint8_t>((x < 8 ? kGreen : kWhite) >> (8 * i));
        game.Textures({{.data = page}});
        std::vector<std::optional<SpriteSpec>> sprites = {SpriteSpec{.name = "spr_green", .width = 8, .height = 8, .frames = {0}},
                                                          SpriteSpec{.name = "spr_white", .width = 8, .height = 8, .frames = {1}}};
        sprites.insert(sprites.end(), moreSprites.begin(), moreSprites.end());
        game.Sprites(sprites);
        game.Sequences(sequences);
        game.Objects({ObjectSpec{.name = "obj"}});
        RoomSpec room{.name = "rm", .width = 64, .height = 64, .colour = 0};
        RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
        assets.sequences = {element};
        room.layers = {assets};
        game.Rooms({room});
        StartGame(game);
    }
    // Runs the frames, then reads the window back.
    void Frames(int n)
    {
        for (int k = 0; k < n; ++k) MainLoop_Frame();
        m_pixels = OffscreenDevice::ReadSurface(64, 64);
        ASSERT_FALSE(m_pixels.empty());
    }
    uint32_t At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * 64 + x]; }
    struct Rect {
        int x0, y0, x1, y1;
        uint32_t colour;
    };
    // The rectangles [x0, x1) x [y0, y1) hold their colours (a later one over an earlier one)
    // and the window elsewhere is black.
    ::testing::AssertionResult OnlyRects(const std::vector<Rect>& rects) const
    {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t want = kBlack;
                for (const Rect& r : rects)
                    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) want = r.colour;
                if (!PixelNear(At(x, y), want))
                    return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << std::hex << At(x, y);
            }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult OnlyRect(int x0, int y0, int x1, int y1, uint32_t colour) const
    {
        return OnlyRects({{x0, y0, x1, y1, colour}});
    }

    std::vector<uint32_t> m_pixels;
};

// A two-row real track (position, scale) of keys at 0 and 10, interpolated.
SequenceTrackSpec TwoRowTrack(const char* name, int32_t parameter, float x0, float y0, float x1, float y1)
{
    return {.type = "RealTrack", .name = name, .builtinParameter = parameter, .interpolation = 1,
            .keyframes = {{.key = 0, .length = 1, .channels = {RealKey(0, x0), RealKey(1, y0)}},
                          {.key = 10, .length = 1, .channels = {RealKey(0, x1), RealKey(1, y1)}}}};
}

// A sequence of the length at one frame per step showing the sprite over its whole length, with
// the parameter tracks under the graphic track.
SequenceSpec Showing(int32_t sprite, float length, int32_t loopMode, std::vector<SequenceTrackSpec> parameters)
{
    SequenceTrackSpec graphic{.type = "GraphicTrack", .name = "block",
                              .keyframes = {{.key = 0, .length = length, .channels = {IntKey(0, {sprite})}}}};
    graphic.subTracks = std::move(parameters);
    return {.name = "seq", .loopMode = loopMode, .playbackSpeed = 1, .speedType = 1, .length = length, .tracks = {graphic}};
}

TEST_F(SequenceDrawTest, APositionTrackMovesTheSpriteFrameByFrameAndHoldsAfterItsLastKey)
{
    // Element at (8, 16); the track goes from (0, 0) at frame 0 to (40, 20) at frame 10.
    Start({Showing(kSprWhite, 20, 0, {TwoRowTrack("position", 14, 0, 0, 40, 20)})}, {.name = "e", .index = 0, .x = 8, .y = 16});
    Frames(5);  // head 5: (20, 10)
    EXPECT_TRUE(OnlyRect(28, 26, 36, 34, kWhite));
    Frames(10);  // head 15: held at (40, 20)
    EXPECT_TRUE(OnlyRect(48, 36, 56, 44, kWhite));
}

TEST_F(SequenceDrawTest, ScaleAndColourTracksAndTheElementScaleShapeTheSprite)
{
    struct Case {
        const char* what;
        std::vector<SequenceTrackSpec> tracks;
        RoomLayerAssetSpec element;
        int x0, y0, x1, y1;
        uint32_t colour;
    };
    const Case cases[] = {
        {"scale 2 x 3 from the track", {TwoRowTrack("scale", 15, 2, 3, 2, 3)}, {.index = 0, .x = 4, .y = 4}, 4, 4, 20, 28, kWhite},
        {"element scale times track scale", {TwoRowTrack("scale", 15, 2, 1, 2, 1)}, {.index = 0, .x = 0, .y = 8, .xscale = 2, .yscale = 2}, 0, 8, 32, 24, kWhite},
        {"colour multiply tints white red",
         {{.type = "ColourTrack", .name = "blend_multiply", .builtinParameter = 10,
           .keyframes = {{.key = 0, .length = 20, .channels = {ColourKey(0, 0xFF0000FFu)}}}}},
         {.index = 0, .x = 8, .y = 8}, 8, 8, 16, 16, kRed},
        {"element colour multiplies the sprite", {}, {.index = 0, .x = 8, .y = 8, .colour = 0xFF0000FFu}, 8, 8, 16, 16, kRed},
        {"no parameter tracks: the element position", {}, {.index = 0, .x = 30, .y = 2}, 30, 2, 38, 10, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({Showing(kSprWhite, 20, 0, c.tracks)}, c.element);
        Frames(2);
        EXPECT_TRUE(OnlyRect(c.x0, c.y0, c.x1, c.y1, c.colour));
        TearDown();
        SetUp();
    }
}

TEST_F(SequenceDrawTest, LoopModesAndDirectionDecideWhereTheHeadDraws)
{
    // Position x = 4 x head over 0..10, y 0; the element's speed scale is its direction.
    struct Case {
        const char* what;
        int32_t loopMode;
        float startHead, speedScale;
        int frames;
        int wantX;
    };
    const Case cases[] = {
        {"once stops at the end", 0, 0, 1, 14, 40},
        {"loop wraps to the start", 1, 0, 1, 12, 8},
        {"backwards from 10", 0, 10, -1, 3, 28},
        {"backwards once stops at 0", 0, 4, -1, 9, 0},
        {"ping-pong turns at the end", 2, 8, 1, 4, 32},
        {"double speed", 0, 0, 2, 3, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({Showing(kSprGreen, 10, c.loopMode, {TwoRowTrack("position", 14, 0, 0, 40, 0)})},
              {.index = 0, .speed = c.speedScale, .frame = c.startHead});
        Frames(c.frames);
        EXPECT_TRUE(OnlyRect(c.wantX, 0, c.wantX + 8, 8, kGreen));
        TearDown();
        SetUp();
    }
}

TEST_F(SequenceDrawTest, ANestedSequenceDrawsAtItsOwnHeadInsideTheOuterPlacement)
{
    // Inner: a white block moving x = 4 x head. Outer: the inner sequence from frame 4 on, moved
    // by (0, 20).
    SequenceSpec inner = Showing(kSprWhite, 10, 0, {TwoRowTrack("position", 14, 0, 0, 40, 0)});
    inner.name = "inner";
    SequenceTrackSpec nested{.type = "SequenceTrack", .name = "nested",
                             .keyframes = {{.key = 4, .length = 10, .channels = {IntKey(0, {0})}}}};
    nested.subTracks = {TwoRowTrack("position", 14, 0, 20, 0, 20)};
    SequenceSpec outer{.name = "outer", .playbackSpeed = 1, .speedType = 1, .length = 20, .tracks = {nested}};
    Start({inner, outer}, {.index = 1});
    Frames(2);  // before the key: nothing
    EXPECT_TRUE(OnlyRect(0, 0, 0, 0, kWhite));
    Frames(5);  // outer head 7: the inner head 3
    EXPECT_TRUE(OnlyRect(12, 20, 20, 28, kWhite));
}

// A graphic track of the whole length at a fixed position.
SequenceTrackSpec Block(int32_t sprite, float x, float y)
{
    SequenceTrackSpec graphic{.type = "GraphicTrack", .name = "block", .keyframes = {{.key = 0, .length = 20, .channels = {IntKey(0, {sprite})}}}};
    graphic.subTracks = {TwoRowTrack("position", 14, x, y, x, y)};
    return graphic;
}

SequenceTrackSpec Clip(std::vector<SequenceTrackSpec> mask, std::vector<SequenceTrackSpec> subject)
{
    SequenceTrackSpec m{.type = "ClipMask_Mask", .name = "mask", .subTracks = std::move(mask)};
    SequenceTrackSpec s{.type = "ClipMask_Subject", .name = "subject", .subTracks = std::move(subject)};
    return {.type = "ClipMaskTrack", .name = "clip", .subTracks = {m, s}};
}

TEST_F(SequenceDrawTest, AClipMaskShowsItsSubjectOnlyWhereItsMaskDrew)
{
    // The mask: the white block at the element; the subject: the green block 4 right and 4 down.
    SequenceSpec s{.name = "clipped", .playbackSpeed = 1, .speedType = 1, .length = 20,
                   .tracks = {Clip({Block(kSprWhite, 0, 0)}, {Block(kSprGreen, 4, 4)})}};
    Start({s}, {.index = 0, .x = 16, .y = 16});
    Frames(2);
    EXPECT_TRUE(OnlyRect(20, 20, 24, 24, kGreen));
    // The stencil is as it was afterwards: a second frame draws the same.
    Frames(1);
    EXPECT_TRUE(OnlyRect(20, 20, 24, 24, kGreen));
}

TEST_F(SequenceDrawTest, ANestedClipMaskClipsInsideItsOuterMaskAndTheOuterOneHoldsAfterIt)
{
    // Outer mask [0, 8); inside its subject: an inner clip (mask [3, 11), subject green at
    // [-2, 6)), then a white block at [5, 13), drawn after the inner clip ends.
    SequenceTrackSpec inner = Clip({Block(kSprWhite, 3, 3)}, {Block(kSprGreen, -2, -2)});
    SequenceSpec s{.name = "nested", .playbackSpeed = 1, .speedType = 1, .length = 20,
                   .tracks = {Clip({Block(kSprWhite, 0, 0)}, {inner, Block(kSprWhite, 5, 5)})}};
    Start({s}, {.index = 0, .x = 16, .y = 16});
    Frames(2);
    // Green [3, 6) and white [5, 8): where they meet, the one later in the subject's track list
    // shows.
    CSequenceBaseTrack* outerSubject = nullptr;
    for (CSequenceBaseTrack* t = g_SequenceManager.GetSequence(0)->m_firstTrack->m_firstSubTrack; t != nullptr; t = t->m_next)
        if (t->m_type == SEQ_TRACK_CLIPMASK_SUBJECT) outerSubject = t;
    ASSERT_NE(outerSubject, nullptr);
    const bool greenOnTop = outerSubject->m_firstSubTrack->m_type == SEQ_TRACK_GRAPHIC;
    std::vector<Rect> want = {{16 + 3, 16 + 3, 16 + 6, 16 + 6, kGreen}, {16 + 5, 16 + 5, 16 + 8, 16 + 8, kWhite}};
    if (greenOnTop) std::swap(want[0], want[1]);
    EXPECT_TRUE(OnlyRects(want));
}

TEST_F(SequenceDrawTest, ASpriteWithItsOwnSequenceDrawsTheFrameKeyAtItsPlaceInThatSequence)
{
    // Sprite 2 has the green and the white frame; its own sequence shows frame 0 over [0, 2) and
    // frame 1 over [2, 3), and loops. Both sequences count frames per second; the sprite's
    // sequence at the outer speed runs frame for frame with the time into the graphic key, at
    // twice it twice as fast. The element stands still at its head.
    const struct {
        const char* what;
        float ownSpeed;
        float head;
        uint32_t colour;
    } cases[] = {
        {"first key", 30, 1, kGreen},    {"second key", 30, 2.5f, kWhite}, {"looped to the first", 30, 4, kGreen},
        {"looped to the second", 30, 5.5f, kWhite}, {"twice as fast", 60, 1, kWhite},   {"twice as fast, looped", 60, 1.5f, kGreen},
        {"between keys: no frame", 30, -1, kBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceSpec own{.name = "own", .loopMode = 1, .playbackSpeed = c.ownSpeed, .speedType = 0, .length = 3};
        own.tracks = {{.type = "SpriteFramesTrack", .name = "frames",
                       .keyframes = {{.key = 0, .length = 2, .channels = {IntKey(0, {0})}},
                                     {.key = 2, .length = 1, .channels = {IntKey(0, {1})}}}}};
        if (c.head < 0) own.tracks[0].keyframes.erase(own.tracks[0].keyframes.begin());  // [0, 2) holds no key now
        SpriteSpec flip{.name = "spr_flip", .width = 8, .height = 8, .version = 2, .frames = {0, 1}, .ownSequence = {own}};
        SequenceSpec outer = Showing(2, 10, 0, {});
        outer.playbackSpeed = 30;
        outer.speedType = 0;
        Start({outer}, {.index = 0, .speed = 0, .frame = c.head < 0 ? 1 : c.head}, {flip});
        Frames(2);
        EXPECT_TRUE(c.colour == kBlack ? OnlyRects({}) : OnlyRect(0, 0, 8, 8, c.colour));
        TearDown();
        SetUp();
    }
}

}  // namespace
