// A parade: a sequence element of the room carries a float along its position track, broadcasts
// its message keys (one key with two texts) and calls a script at its moment key with the
// sequence instance as self. The P key pauses and resumes the element from script. A drummer's
// sprite carries its own looping sequence, whose frames track picks the image shown and whose
// message key is heard as a sprite event, whether the parade plays or not.
#include "play/PlayedGame.h"

#include <cmath>
#include <set>

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

// Room and window are both kW by kH and no view is set up, so the checks can use room coordinates
// as window pixels. The float covers 160 pixels in 40 frames, 4 a frame, and stops at x 180, well
// above the drummer at (200, 120), so neither hides the other.
constexpr int kW = 240, kH = 160, kElementX = 20, kElementY = 60, kTrackX = 160, kLength = 40;
constexpr int kDrummerX = 200, kDrummerY = 120, kDrumLength = 4;
// White and grey have equal channels, so it makes no difference to them whether a check goes
// through Gml or Opaque. The two beat colours are not symmetric and are compared through Opaque,
// as colours painted on the page.
constexpr uint32_t kStreet = 0x404040, kFloat = 0xFFFFFF, kBeatDown = 0xFF8000, kBeatUp = 0x00FFFF;
// These index the list given to game.Objects, so both must keep the same order.
enum { kObjStage, kObjDrummer };
// The code the step script asks for; PressP sends the same key as an SDL scancode, so the two have
// to change together.
constexpr int kKeyP = 80;

// The scripts leave what they see in globals (head, heard, stomps, moments), and the tests run
// whole frames and then read those globals back beside the drawn pixels.
class Parade : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Parade", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, 16, 16, kFloat);
        page.Fill(16, 0, 16, 16, kBeatDown);
        page.Fill(32, 0, 16, 16, kBeatUp);
        // Sprites name these entries by index: the float uses 0, the drummer 1 and 2, so the
        // drummer's image 0 is kBeatDown and image 1 is kBeatUp.
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 16, 16), PageEntry(32, 0, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        // The drummer's own sequence: image 0 over [0, 2), image 1 over [2, 4), looping, one
        // frame a step, with a beat at 2.
        SequenceSpec beat{.name = "spr_drummer", .loopMode = 1, .playbackSpeed = 1, .speedType = 1, .length = kDrumLength};
        beat.tracks = {{.type = "SpriteFramesTrack", .name = "frames",
                        .keyframes = {{.key = 0, .length = 2, .channels = {IntKey(0, {0})}}, {.key = 2, .length = 2, .channels = {IntKey(0, {1})}}}}};
        // The beat falls where image 1 takes over and is crossed once in each loop of four steps.
        beat.messages = {{.key = 2, .channels = {{.channel = 0, .messages = {"stomp"}}}}};
        // The order matters: the float's graphic key refers to sprite 0 and obj_drummer to sprite
        // 1.
        game.Sprites({SpriteSpec{.name = "spr_float", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_drummer", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .version = 2,
                                 .playbackSpeed = 1, .playbackSpeedType = 1, .frames = {1, 2}, .ownSequence = {beat}}});

        // The parade: the float over the whole length, moved from (0, 0) to (160, 0).
        SequenceTrackSpec float_{.type = "GraphicTrack", .name = "float", .keyframes = {{.key = 0, .length = kLength, .channels = {IntKey(0, {0})}}}};
        // Channel 0 is x and channel 1 is y, blended between the two keys: at head 10 the x offset
        // is 160 * 10 / 40 = 40. The second key sits at kLength itself, so the float reaches the
        // full 160 only when the head comes to its end.
        float_.subTracks = {{.type = "RealTrack", .name = "position", .builtinParameter = 14, .interpolation = 1,
                             .keyframes = {{.key = 0, .length = 1, .channels = {RealKey(0, 0), RealKey(1, 0)}},
                                           {.key = kLength, .length = 1, .channels = {RealKey(0, kTrackX), RealKey(1, 0)}}}}};
        // Unlike the drummer's beat, no loop mode is given here: the first test relies on the head
        // stopping at kLength.
        SequenceSpec parade{.name = "seq_parade", .playbackSpeed = 1, .speedType = 1, .length = kLength, .tracks = {float_}};
        parade.messages = {{.key = 10, .channels = {{.channel = 0, .messages = {"drums", "cymbals"}}}},
                           {.key = 20, .channels = {{.channel = 0, .messages = {"horns"}}}}};
        // The text is the name of the script to call, so it must match the ScriptCode below.
        parade.moments = {{.key = 30, .channels = {{.channel = 0, .text = "parade_moment"}}}};
        game.Sequences({parade});

        ScriptCode("parade_moment", Script({
            SetGlobal("moments", Global("moments") + Num(1)),
            SetGlobal("moment_head", Self("headPosition")),
        }));
        // This is script code that reads the global wherever it is used, not a value taken now, so
        // it may be built before the Create event has set it.
        const Expr element = Global("el");
        const auto data = [](const char* key) { return Call("ds_map_find_value", {Self("event_data"), Str(key)}); };
        // The element is found through its layer's name and taken as the first in the list, which
        // holds because that layer carries a single sequence. The counters start here because the
        // other events add to them.
        const int32_t stageCreate = Code("qvl_Object_obj_stage_Create_0", Script({
            SetGlobal("el", Call("array_get", {Call("layer_get_all_elements", {Call("layer_get_id", {Str("Parade")})}), Num(0)})),
            SetGlobal("heard", Str("")),
            SetGlobal("stomps", Num(0)),
            SetGlobal("moments", Num(0)),
            SetGlobal("wrong_element", Num(0)),
        }));
        // The toggle comes before the head is recorded, so on the step of a key press the global
        // already belongs to the new state.
        const int32_t stageStep = Code("qvl_Object_obj_stage_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyP)})),
               If(Truth(Call("layer_sequence_is_paused", {element})), Do(Call("layer_sequence_play", {element})),
                  Do(Call("layer_sequence_pause", {element})))),
            SetGlobal("head", Call("layer_sequence_get_headpos", {element})),
            SetGlobal("data_after", Self("event_data")),
        }));
        // Both kinds of message arrive in this one event, so event_type tells them apart: the
        // drummer's are only counted, the parade's are appended with a comma, which is why the
        // expected texts end in one.
        const int32_t heard = Code("qvl_Object_obj_stage_Other_76", Script({
            If(data("event_type") == Str("sprite event"), SetGlobal("stomps", Global("stomps") + Num(1)),
               Block({SetGlobal("heard", Global("heard") + data("message") + Str(",")),
                      If(data("element_id") != element, SetGlobal("wrong_element", Global("wrong_element") + Num(1)))})),
        }));
        game.Objects({
            ObjectSpec{.name = "obj_stage", .events = {{0, 0, stageCreate}, {3, 0, stageStep}, {7, 76, heard}}},
            ObjectSpec{.name = "obj_drummer", .sprite = 1},
        });
        RoomSpec room{.name = "rm_street", .width = kW, .height = kH, .speed = 60, .colour = kStreet};
        room.instances = {{.object = kObjStage, .id = 100001}, {.x = kDrummerX, .y = kDrummerY, .object = kObjDrummer, .id = 100002}};
        RoomLayerSpec instances{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}};
        // The lower depth puts this layer in front of the instances.
        RoomLayerSpec assets{.name = "Parade", .id = 2, .kind = 3, .depth = -10};
        assets.sequences = {{.name = "parade", .index = 0, .x = kElementX, .y = kElementY}};
        room.layers = {instances, assets};
        game.Rooms({room});
        Start("Parade");
    }
    // Held for one frame and released for the next, so the script sees one press and a later call
    // counts as a new one. Each call therefore lets two frames pass.
    void PressP()
    {
        Key(SDL_SCANCODE_P, true);
        Frames(1);
        Key(SDL_SCANCODE_P, false);
        Frames(1);
    }
    // The float drawn where the head puts it on its track, and nowhere before it.
    ::testing::AssertionResult FloatAt(double head)
    {
        ReadFrame();
        // At head 5 this gives 20 + 5 * 160 / 40 = 40. The samples around it forgive one pixel
        // either way, but a head one frame off shifts the float by 4 and fails.
        const int x = kElementX + static_cast<int>(std::lround(head * kTrackX / kLength));
        if (!PixelNear(At(x + 1, kElementY + 8), Gml(kFloat)) || !PixelNear(At(x + 14, kElementY + 8), Gml(kFloat)))
            return ::testing::AssertionFailure() << "no float from " << x << std::hex << ": " << At(x + 1, kElementY + 8);
        if (!PixelNear(At(x - 2, kElementY + 8), Gml(kStreet)) || !PixelNear(At(x + 17, kElementY + 8), Gml(kStreet)))
            return ::testing::AssertionFailure() << "the float is wider than its sprite at " << x;
        return ::testing::AssertionSuccess();
    }
    static std::string Heard() { return TextOf(Builtin("variable_global_get", {Text("heard")})); }
};

TEST_F(Parade, TheFloatFollowsItsTrackStopsWhilePausedAndTheKeysAreHeardInOrder)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(5);
    const double early = GlobalReal("head");
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 10);
    EXPECT_TRUE(FloatAt(early));
    EXPECT_EQ(Heard(), "");

    // Paused before the first message key: the head, the float and the messages wait.
    PressP();
    const double paused = GlobalReal("head");
    EXPECT_EQ(RealOf(Builtin("layer_sequence_is_paused", {Real(GlobalReal("el"))})), 1);
    // Left running, the head would pass the message keys at 10 and 20 in this time, so silence
    // here shows that the pause holds.
    Frames(30);
    EXPECT_EQ(GlobalReal("head"), paused);
    EXPECT_TRUE(FloatAt(paused));
    EXPECT_EQ(Heard(), "");

    // Played on: both texts of the first key, then the second key, the moment, and the end.
    PressP();
    // From a head paused near 5, the press and these frames bring it to about 27: past the key at
    // 20, short of the moment at 30.
    Frames(20);
    EXPECT_EQ(Heard(), "drums,cymbals,horns,");
    EXPECT_EQ(GlobalReal("moments"), 0);
    EXPECT_TRUE(FloatAt(GlobalReal("head")));
    // More than enough frames to cross the moment and reach 40, where the head must stay.
    Frames(30);
    EXPECT_EQ(GlobalReal("moments"), 1) << "the moment ran once";
    EXPECT_GE(GlobalReal("moment_head"), 30) << "its self is the sequence instance, whose head has crossed the key";
    EXPECT_LT(GlobalReal("moment_head"), 32);
    EXPECT_EQ(RealOf(Builtin("layer_sequence_is_finished", {Real(GlobalReal("el"))})), 1);
    EXPECT_EQ(GlobalReal("head"), kLength);
    EXPECT_TRUE(FloatAt(kLength));
    EXPECT_EQ(Heard(), "drums,cymbals,horns,") << "a finished parade plays nothing again";
    EXPECT_EQ(GlobalReal("wrong_element"), 0) << "every message named its element";
    EXPECT_EQ(GlobalReal("data_after"), -1) << "the message maps are gone after their dispatch";
    EXPECT_TRUE(NoErrors());
}

TEST_F(Parade, TheDrummersOwnSequencePicksItsImageAndStompsOnItsBeatPausedParadeOrNot)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(3);
    PressP();  // the parade's pause does not reach the drummer's sprite
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "parade paused" : "parade playing");
        std::set<int> shown;
        const double stomps = GlobalReal("stomps");
        // Eight steps are two full loops, so they hold two beats and both images at whatever point
        // of the loop the round starts.
        for (int k = 0; k < 2 * kDrumLength; ++k) {
            Frames(1);
            ReadFrame();
            // The index is cut to a whole image and the pixel is checked against that image's
            // colour, so the variable and the drawing must agree on each step.
            const double index = InstanceReal(100002, "image_index");
            const int image = static_cast<int>(index);
            EXPECT_TRUE(image == 0 || image == 1) << index;
            shown.insert(image);
            EXPECT_TRUE(PixelNear(At(kDrummerX + 8, kDrummerY + 8), Opaque(image == 0 ? kBeatDown : kBeatUp))) << "step " << k;
        }
        EXPECT_EQ(shown.size(), 2u);
        EXPECT_EQ(GlobalReal("stomps") - stomps, 2) << "one stomp a round of the drummer's sequence";
        // Resumes the parade for the second round; stomps is read again at the top of the loop, so
        // beats during this press are not counted.
        if (round == 0) PressP();
    }
    EXPECT_EQ(Heard().find("stomp"), std::string::npos) << "sprite events are not sequence events";
    EXPECT_TRUE(NoErrors());
}

}  // namespace
