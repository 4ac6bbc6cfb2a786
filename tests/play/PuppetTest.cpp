// A puppet show: a sequence element makes its puppet through an instance track and lists a
// curtain track above it, which is drawn over it. The puppet knows in its create event that a sequence drives it, and it
// is drawn once, at its track's place in the sequence: the curtain covers its left half, and its
// half-transparent right half is blended over the room only once.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 48, kH = 24, kX = 8, kY = 4;
constexpr uint32_t kPuppet = 0xFF0000, kCurtain = 0x0000FF;

class Puppet : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Puppet", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, 32, 16, kPuppet);
        page.Fill(0, 16, 16, 16, kCurtain);
        game.TexturePages({PageEntry(0, 0, 32, 16), PageEntry(0, 16, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_puppet", .width = 32, .height = 16, .bboxRight = 31, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_curtain", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {1}}});
        const int32_t create = Code("qvl_Object_obj_puppet_Create_0", Script({
            SetGlobal("made_in_sequence", Call("variable_instance_get", {Self("id"), Str("in_sequence")})),
            SetSelf("image_alpha", Num(0.5)),
        }));
        game.Objects({ObjectSpec{.name = "obj_puppet", .sprite = 0, .events = {{0, 0, create}}}});

        const auto at = [](int x, int y) {
            return SequenceTrackSpec{.type = "RealTrack", .name = "position", .builtinParameter = 14,
                                     .keyframes = {{.key = 0, .length = 1, .channels = {RealKey(0, x), RealKey(1, y)}}}};
        };
        SequenceTrackSpec puppet{.type = "InstanceTrack", .name = "puppet", .keyframes = {{.key = 0, .length = 60, .channels = {IntKey(0, {0})}}}};
        puppet.subTracks = {at(kX, kY)};
        SequenceTrackSpec curtain{.type = "GraphicTrack", .name = "curtain", .keyframes = {{.key = 0, .length = 60, .channels = {IntKey(0, {1})}}}};
        curtain.subTracks = {at(kX, kY)};
        game.Sequences({SequenceSpec{.name = "seq_show", .loopMode = 1, .playbackSpeed = 1, .speedType = 1, .length = 60, .tracks = {curtain, puppet}}});

        RoomSpec room{.name = "rm_theatre", .width = kW, .height = kH, .speed = 60, .colour = 0};
        RoomLayerSpec stage{.name = "Stage", .id = 1, .kind = 3, .depth = 0};
        stage.sequences = {{.name = "show", .index = 0}};
        room.layers = {stage};
        game.Rooms({room});
        Start("Puppet");
    }
};

TEST_F(Puppet, ThePuppetKnowsItsSequenceWhenMadeAndIsDrawnOnceAtItsTracksPlace)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(3);
    EXPECT_EQ(GlobalReal("made_in_sequence"), 1) << "in_sequence in the puppet's create event";
    ReadFrame();
    // The curtain, listed above the puppet's track, covers the puppet's left half.
    EXPECT_TRUE(PixelNear(At(kX + 4, kY + 8) | 0xFF000000u, Opaque(kCurtain))) << std::hex << At(kX + 4, kY + 8);
    // The right half: half the puppet's red over the black room, blended once (twice would
    // give three quarters).
    const uint32_t half = At(kX + 24, kY + 8) | 0xFF000000u;
    EXPECT_TRUE(PixelNear(half, 0xFF000080u, 3)) << std::hex << half;
    EXPECT_TRUE(PixelNear(At(kX + 24, kY + 18) | 0xFF000000u, 0xFF000000u)) << "nothing below the puppet";
    EXPECT_TRUE(NoErrors());
}

}  // namespace
