// A skeletal sprite placed on a room's asset layer: the element keeps one skeleton from frame to
// frame, so its animation runs on at the element's speed, wrapping with the animation's frame
// count, and its event fires once each time the animation passes it.
#include "play/PlayedGame.h"

#include <cmath>

#include "room/Layers.h"
#include "skeleton/SkeletonFixtures.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"

namespace {

using namespace demo;

constexpr int kW = 64, kH = 48;
constexpr int kRootX = 20, kRootY = 24;

struct Heard {
    int count = 0;
    std::string name;
};
Heard g_heard;

void Listen(skeleton::AnimationState*, skeleton::StateEvent type, int32_t, const skeleton::Event* e)
{
    if (type != skeleton::StateEvent::Event || e == nullptr || e->data == nullptr) return;
    ++g_heard.count;
    g_heard.name = e->data->name;
}

class SkeletonElement : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "SkeletonElement", .lastInstanceId = 100100, .windowWidth = kW,
                     .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        game.Sprites({SkeletalSpriteSpec("spr_man", skeletontest::kJson, skeletontest::kAtlas, {{8, 8, skeletontest::PagePng()}}),
                      SkeletalSpriteSpec("spr_other", skeletontest::kJson, skeletontest::kAtlas, {{8, 8, skeletontest::PagePng()}})});
        game.Objects({ObjectSpec{.name = "obj_nothing"}});
        RoomSpec room{.name = "rm_stage", .width = kW, .height = kH, .speed = 60, .colour = 0};
        RoomLayerSpec assets{.name = "Stage", .id = 1, .kind = 3, .depth = 0};
        // Six frames a step: a fifth of a second of the animation at the sprite's 30 a second.
        assets.sprites = {{.name = "man", .index = 0, .x = kRootX, .y = kRootY, .speed = 6, .speedType = 1}};
        room.layers = {assets};
        game.Rooms({room});
        Start("SkeletonElement");
    }
    static double ElementId()
    {
        return RealOf(Builtin("layer_sprite_get_id", {Builtin("layer_get_id", {Text("Stage")}), Text("man")}));
    }
    static CLayerSpriteElement* Element()
    {
        CLayerElement* e = Layer_GetElementFromId(Run_Room, static_cast<int32_t>(ElementId()));
        return e != nullptr && e->type == LAYER_ELEMENT_SPRITE ? static_cast<CLayerSpriteElement*>(e) : nullptr;
    }
};

TEST_F(SkeletonElement, TheAnimationRunsOnFromFrameToFrameAndItsEventFiresOnceEachPass)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    CSprite* sprite = Sprite_Data(0);
    ASSERT_TRUE(sprite != nullptr && sprite->skeleton != nullptr && sprite->skeleton->IsValid());
    ASSERT_FLOAT_EQ(sprite->skeleton->FirstAnimationFrames(sprite), 30.0f);
    Frames(1);
    CLayerSpriteElement* element = Element();
    ASSERT_NE(element, nullptr);
    CSkeletonInstance* state = element->skeleton;
    ASSERT_NE(state, nullptr) << "drawing the element made its skeleton";
    state->State()->listener = Listen;
    g_heard = {};

    // "turn" lasts a second: the arm goes from 0 to 90 degrees, and "step" fires at 0.5 s.
    float last = state->State()->GetCurrent(0)->trackTime;
    std::vector<int> firedAt;
    for (int frame = 2; frame <= 8; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int before = g_heard.count;
        Frames(1);
        ASSERT_EQ(element->skeleton, state) << "the element keeps its skeleton";
        const float now = state->State()->GetCurrent(0)->trackTime;
        EXPECT_NEAR(now - last, 0.2f, 1e-4) << "a fifth of a second a frame";
        const bool passed = std::floor(now - 0.5f) > std::floor(last - 0.5f);
        if (passed) firedAt.push_back(frame);
        EXPECT_EQ(g_heard.count - before, passed ? 1 : 0);
        last = now;
        // The blue dot at the arm's tip, 10 from the root at the animation's angle.
        const double t = now - std::floor(now), angle = 90.0 * t * 3.14159265 / 180;
        const int x = static_cast<int>(std::floor(kRootX + 10 * std::cos(angle)));
        const int y = static_cast<int>(std::floor(kRootY - 10 * std::sin(angle)));
        ReadFrame();
        EXPECT_TRUE(PixelNear(At(x, y), 0xFFFF0000u)) << "the dot at " << x << ", " << y << std::hex << ": " << At(x, y);
    }
    EXPECT_EQ(firedAt.size(), 2u) << "seven fifths of a second pass the event twice";
    EXPECT_EQ(g_heard.count, static_cast<int>(firedAt.size()));
    EXPECT_EQ(g_heard.name, "step");
    // The image index wraps with the animation's 30 frames instead of growing on.
    const double index = RealOf(Builtin("layer_sprite_get_index", {Real(ElementId())}));
    EXPECT_GE(index, 0.0);
    EXPECT_LT(index, 30.0);
    EXPECT_TRUE(NoErrors());
}

TEST_F(SkeletonElement, AnElementShowingAnotherSpriteMakesItsSkeletonAgain)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    CLayerSpriteElement* element = Element();
    ASSERT_TRUE(element != nullptr && element->skeleton != nullptr);
    EXPECT_EQ(element->skeleton->Sprite(), Sprite_Data(0)->skeleton);
    Builtin("layer_sprite_change", {Real(ElementId()), Real(1)});
    Frames(1);
    ASSERT_NE(element->skeleton, nullptr);
    EXPECT_EQ(element->skeleton->Sprite(), Sprite_Data(1)->skeleton);
    // Destroyed, the element frees its skeleton with it (the sanitizer build sees a leak).
    Builtin("layer_sprite_destroy", {Real(ElementId())});
    Frames(1);
    EXPECT_EQ(Element(), nullptr);
    EXPECT_TRUE(NoErrors());
}

}  // namespace
