// The skeleton built-ins called through the built-in table as scripts call them: their
// defaults for an instance without a skeleton, animation tracks and mixing, bone state through
// a ds_map, skins and attachments (one made from a bitmap sprite), event frames, the lists'
// errors and the blend-mode switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkeletonFixtures.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "sprite/SpriteTestSupport.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "support/ConsoleCapture.h"
#include "value/Array.h"
#include "value/Instance.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

using namespace spritetest;
using namespace skeletontest;

namespace {

RValue Real(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// The value stays the caller's until released. Call releases those passed in its args, while a key
// kept by a test, as in the ds_map lookups below, is released by that test.
RValue Text(const char* t)
{
    RValue v;
    RValue_InitString(&v, t);
    return v;
}

// Holds one instance of a skeletal sprite (m_self) and one of a bitmap sprite (m_plain). Built-ins
// are looked up by name and run on one of them through Call, and CallReal, CallText and CallArray
// turn the result into a plain C++ value and release it. A test that leaves out self gets m_self.
class SkeletonBuiltinsTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // The table outlives a single test, so the built-ins are registered just when a lookup
        // doesn't find them yet.
        if (!Code_Function_Find("skeleton_animation_set", &m_unused)) Skeleton_RegisterBuiltins();
        // The texture comes before the game data because its id is written into the texture page
        // entry. Sprite 0 is then the skeleton spr_man and sprite 1 the bitmap spr_gem, whose one
        // frame is page entry 0; the tests use these indices as numbers.
        m_page = MakeTexture(8, 8, [](int, int) { return kGreen; });
        GameDataBuilder game = Game(1);
        game.TexturePages({{.width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8, .originalWidth = 8,
                            .originalHeight = 8, .page = static_cast<int16_t>(m_page)}});
        game.Sprites({SkeletalSpriteSpec("spr_man", kJson, kAtlas, {{8, 8, PagePng()}}),
                      SpriteSpec{.name = "spr_gem", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {0}}});
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
        m_self.SetSpriteIndex(0);
        m_plain.SetSpriteIndex(1);
    }
    void TearDown() override
    {
        // The order undoes SetUp backwards: the skeletal instance leaves its sprite, the base
        // fixture is torn down, and the page texture goes last.
        m_self.SetSpriteIndex(-1);
        DrawTest::TearDown();
        GR_Texture_Free(m_page);
    }
    // The result of a built-in called on self with the arguments (released after the call).
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        const char* fn = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Code_Function_GetInfo(index, &fn, &handler, &argc);
        // Undefined to begin with, so a handler that sets no result gives undefined and not stray
        // memory.
        RValue result;
        RValue_InitUndefined(&result);
        if (self == nullptr) self = &m_self;
        // The same instance is passed twice, as a script's self and other.
        handler(&result, self, self, static_cast<int32_t>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    double CallReal(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        const double d = RValue_ToReal(&r);
        RValue_Release(&r);
        return d;
    }
    std::string CallText(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        // The text is copied into a std::string before the release, as the pointer belongs to the
        // value. The fallback text keeps a result of another kind apart from an empty string,
        // which several tests expect.
        const char* t = RValue_GetStringPtr(&r);
        std::string text = t != nullptr ? t : "(not a text)";
        RValue_Release(&r);
        return text;
    }
    std::vector<double> CallArray(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::vector<double> values;
        // A result that isn't an array gives an empty vector, so it can't pass for the one-element
        // {-1} that means "no such event".
        if (r.Kind() == VALUE_ARRAY)
            for (int32_t i = 0; i < r.pArray->m_length; ++i) values.push_back(RValue_ToReal(&r.pArray->m_Array[i]));
        RValue_Release(&r);
        return values;
    }

    int32_t m_unused = 0;
    int32_t m_page = -1;
    CInstance m_self{20, 20, 100001, 0, false};
    CInstance m_plain{0, 0, 100002, 0, false};
};

TEST_F(SkeletonBuiltinsTest, AnInstanceWithoutASkeletonGetsTheDefaults)
{
    // The kind of default depends on the built-in: 0 from the animation setter, -1 from the mix
    // and from the numeric getters, an empty text from the name getters.
    EXPECT_EQ(CallReal("skeleton_animation_set", {Text("turn")}, &m_plain), 0);
    EXPECT_EQ(CallText("skeleton_animation_get", {}, &m_plain), "");
    EXPECT_EQ(CallReal("skeleton_animation_mix", {Text("turn"), Text("walk"), Real(1)}, &m_plain), -1);
    EXPECT_EQ(CallReal("skeleton_animation_get_frame", {Real(0)}, &m_plain), -1);
    EXPECT_EQ(CallReal("skeleton_slot_colour_get", {Text("body")}, &m_plain), -1);
    EXPECT_EQ(CallText("skeleton_skin_get", {}, &m_plain), "");
}

TEST_F(SkeletonBuiltinsTest, AnimationsAreSetMixedAndMeasured)
{
    // "turn" is playing before any animation has been set.
    EXPECT_EQ(CallText("skeleton_animation_get", {}), "turn");
    // Any value but 0 would do: it makes a restart visible, here and again after the mix is
    // defined.
    m_self.image_index = 12;
    EXPECT_EQ(CallReal("skeleton_animation_set", {Text("walk")}), 1);
    EXPECT_EQ(m_self.image_index, 0);  // no mix: the animation starts over
    EXPECT_EQ(CallText("skeleton_animation_get", {}), "walk");
    // The mix is defined from "walk" to "turn", the very change made next, so that change blends
    // instead of starting over.
    EXPECT_EQ(CallReal("skeleton_animation_mix", {Text("walk"), Text("turn"), Real(0.5)}), 1);
    m_self.image_index = 12;
    CallReal("skeleton_animation_set", {Text("turn")});
    EXPECT_EQ(m_self.image_index, 12);  // a mix keeps the index running
    // Track 2 is set, read and cleared by its number.
    EXPECT_EQ(CallReal("skeleton_animation_set_ext", {Text("walk"), Real(2)}), 1);
    EXPECT_EQ(CallText("skeleton_animation_get_ext", {Real(2)}), "walk");
    CallReal("skeleton_animation_clear", {Real(2)});
    EXPECT_EQ(CallText("skeleton_animation_get_ext", {Real(2)}), "");
    // 45 frames in 1.5 is 30 frames per unit of time, so the events at frames 15 and 30 lie at 0.5
    // and 1.0.
    EXPECT_EQ(CallReal("skeleton_animation_get_duration", {Text("walk")}), 1.5);
    EXPECT_EQ(CallReal("skeleton_animation_get_frames", {Text("walk")}), 45);
    CallReal("skeleton_animation_set_frame", {Real(0), Real(7)});
    EXPECT_NEAR(CallReal("skeleton_animation_get_frame", {Real(0)}), 7, 1e-4);
    EXPECT_EQ(CallArray("skeleton_animation_get_event_frames", {Text("walk"), Text("step")}), (std::vector<double>{15, 30}));
    EXPECT_EQ(CallArray("skeleton_animation_get_event_frames", {Text("walk"), Text("nope")}), (std::vector<double>{-1}));
}

TEST_F(SkeletonBuiltinsTest, BoneStateRoundTripsThroughAMap)
{
    const int32_t map = DsMap_Create();
    // Posed at 20, 20 with scale 1 and no turn, so the world values below can be worked out from
    // the root's place.
    m_self.GetSkeletonInstance()->Pose(0, 20, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(CallReal("skeleton_bone_state_get", {Text("arm"), Real(map)}), 1);
    // Emptied so that the set sees two keys and none of those the get has just written.
    DsMap_Get(map)->Clear();
    DsMap_AddReal(map, "angle", 30);
    DsMap_AddReal(map, "x", 2);
    EXPECT_EQ(CallReal("skeleton_bone_state_set", {Text("arm"), Real(map)}), 1);
    EXPECT_EQ(CallReal("skeleton_bone_state_get", {Text("arm"), Real(map)}), 1);
    // The angle of 30 comes back as -30 because y is down in the world, and x 2 from the root at
    // 20 gives 22. No Pose runs in between, so the built-ins themselves bring the world values up
    // to date.
    RValue key = Text("worldAngleX");
    ASSERT_NE(DsMap_Get(map)->Find(&key), nullptr);
    EXPECT_NEAR(RValue_ToReal(&DsMap_Get(map)->Find(&key)->value), -30, 1e-4);
    RValue_Release(&key);
    key = Text("worldX");
    EXPECT_NEAR(RValue_ToReal(&DsMap_Get(map)->Find(&key)->value), 22, 1e-4);
    RValue_Release(&key);
    // An unknown bone and a map id that doesn't exist both give 0, with no error raised.
    EXPECT_EQ(CallReal("skeleton_bone_state_get", {Text("leg"), Real(map)}), 0);
    EXPECT_EQ(CallReal("skeleton_bone_data_get", {Text("arm"), Real(-5)}), 0);
    DsMap_DestroyId(map);
}

TEST_F(SkeletonBuiltinsTest, SkinsAttachmentsAndAnAttachmentMadeFromASprite)
{
    EXPECT_EQ(CallReal("skeleton_skin_set", {Text("green")}), 1);
    EXPECT_EQ(CallText("skeleton_skin_get", {}), "green");
    EXPECT_EQ(CallText("skeleton_attachment_get", {Text("body")}), "square2");
    // An empty name takes the attachment out of the slot, and the slot then reads back as an empty
    // text.
    EXPECT_EQ(CallReal("skeleton_attachment_set", {Text("hand"), Text("")}), 1);
    EXPECT_EQ(CallText("skeleton_attachment_get", {Text("hand")}), "");
    // The bitmap sprite becomes an attachment under its own name, made once.
    EXPECT_EQ(CallReal("skeleton_attachment_set", {Text("hand"), Real(1)}), 1);
    EXPECT_EQ(CallText("skeleton_attachment_get", {Text("hand")}), "spr_gem");
    // Asking for the same sprite again finds the attachment by its name, so the slot still reads
    // "spr_gem".
    CallReal("skeleton_attachment_set", {Text("hand"), Real(1)});
    EXPECT_EQ(CallText("skeleton_attachment_get", {Text("hand")}), "spr_gem");
    m_self.GetSkeletonInstance()->Pose(0, 20, 20, 1, 1, 0, nullptr, nullptr);
    CSkeletonSprite::RenderSkeleton(m_self.GetSkeletonInstance()->GetSkeleton(), 0xFFFFFF, 1);
    const std::vector<uint32_t> p = Surface();
    // The gem's 8 x 8 green frame, centred at its origin's offset (4, 4 up) from the arm's root.
    EXPECT_AREA(p, 21, 13, 27, 19, kGreen);
    EXPECT_AREA(p, 28, 19, 30, 21, kGreen);  // the green skin's square: the blue dot it replaced is gone
    // Capture starts just before the failing call, so the whole captured text must be this one
    // message. Sprite 0 is the skeleton itself, which can't serve as a bitmap.
    ConsoleCapture output(OutputConsole);
    EXPECT_EQ(CallReal("skeleton_attachment_create", {Text("x"), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0)}), -1);
    EXPECT_EQ(output.Text(), "ERROR: Sprite 'spr_man' is not valid for use as an attachment (must be a bitmap)\n");
}

TEST_F(SkeletonBuiltinsTest, SlotColoursAndTheBlendModeSwitch)
{
    EXPECT_EQ(CallReal("skeleton_slot_colour_set", {Text("body"), Real(0x0000FF), Real(0.5)}), 1);
    // The colour reads back with FF in its top byte although the alpha was set to 0.5; the alpha
    // is read by its own built-in. The cast to double keeps the value positive, as it exceeds a
    // signed 32-bit integer.
    EXPECT_EQ(CallReal("skeleton_slot_colour_get", {Text("body")}), static_cast<double>(0xFF0000FFu));
    EXPECT_EQ(CallReal("skeleton_slot_alpha_get", {Text("body")}), 0.5);
    EXPECT_EQ(CallReal("draw_get_enable_skeleton_blendmodes", {}), 0);
    CallReal("draw_enable_skeleton_blendmodes", {Real(1)});
    EXPECT_EQ(CallReal("draw_get_enable_skeleton_blendmodes", {}), 1);
    // Switched off again, because this test itself expects to find it off at the start.
    CallReal("draw_enable_skeleton_blendmodes", {Real(0)});
}

TEST_F(SkeletonBuiltinsTest, TheListsNeedASkeletalSpriteAndAList)
{
    const int32_t list = DsList_New();
    // The lists take a sprite index, not the calling instance. spr_man has two bones, so the list
    // ends with two entries.
    EXPECT_EQ(CallReal("skeleton_bone_list", {Real(0), Real(list)}), 1);
    EXPECT_EQ(DsList_Get(list)->Size(), 2);
    // With capture on, a failing built-in sets the flag and returns, so the test can go on. The
    // flag is cleared before each failing call so that each check speaks for its own call.
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    EXPECT_EQ(CallReal("skeleton_animation_list", {Real(1), Real(list)}), -1);  // not a skeleton
    EXPECT_TRUE(VM_ErrorFlag());
    VM_ClearErrorFlag();
    EXPECT_EQ(CallReal("skeleton_skin_list", {Real(0), Real(list + 50)}), -1);  // no such list
    EXPECT_TRUE(VM_ErrorFlag());
    VM_ClearErrorFlag();
    VM_SetErrorCapture(false);
    // The refused calls added nothing to the list.
    EXPECT_EQ(DsList_Get(list)->Size(), 2);
    DsList_DestroyId(list);
}

}  // namespace
