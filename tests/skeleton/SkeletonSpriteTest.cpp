// Skeletal sprites from the sprite chunk on the offscreen device: loading and the Spine error,
// frames and animation time, mixing, events reaching the instance, skins, attachments, bone
// maps, slot colours, drawing read back as posed, and the collision tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SkeletonFixtures.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "platform/Timing.h"
#include "sprite/SpriteTestSupport.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "support/ConsoleCapture.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "value/Instance.h"

using namespace spritetest;
using namespace skeletontest;

namespace {

// What the instance's events saw: the sub-types in order, and for each animation-event the
// event map's keys and values.
struct EventLog {
    std::vector<int32_t> subTypes;
    std::vector<std::string> maps;
    // The id of the map that belongs to the event now running, or -1 outside one. The setEventData
    // hook writes it and the performEvent hook reads it.
    int32_t eventData = -1;
};
EventLog g_log;

// Flattens the event map to one line so that a test can compare it as a string. The fixed key
// order makes the text independent of the map's own order. An id without a map gives "none", and
// the first key not found ends the text with " missing " and its name.
std::string MapText(int32_t id)
{
    CDS_Map* map = DsMap_Get(id);
    if (map == nullptr) return "none";
    std::string text;
    for (const char* key : {"name", "track", "integer", "float", "string"}) {
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* e = map->Find(&k);
        // The key served the lookup only and is released before the early return below, so neither
        // way out leaks it; e points to the map's entry, not to the key.
        RValue_Release(&k);
        if (e == nullptr) return text + " missing " + key;
        const char* s = RValue_GetStringPtr(&e->value);
        // A value without a string is taken as a number and cut to three characters: 1.5 becomes
        // "1.500000" and then "1.5". This suits one digit before the point; 10 would come out as
        // "10.".
        text += std::string(key) + "=" + (s != nullptr ? s : std::to_string(RValue_ToReal(&e->value)).substr(0, 3)) + " ";
    }
    // The size at the end gives away keys beyond the five asked for.
    return text + std::to_string(map->Size());
}

class SkeletonSpriteTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // The sprite table and its error count start empty (a test before may have loaded
        // damaged skeletons).
        Sprite_Init();
        g_log = {};
        g_SkeletonHooks.performEvent = [](CInstance*, int32_t type, int32_t subType) {
            if (type != kEventOther) return;
            g_log.subTypes.push_back(subType);
            // The map has to be turned into text here, while the event runs: afterwards the id is
            // back at -1 and there is nothing left to look up. This relies on setEventData being
            // called before performEvent.
            if (subType == kEventAnimationEvent) g_log.maps.push_back(MapText(g_log.eventData));
        };
        g_SkeletonHooks.setEventData = [](int32_t id) { g_log.eventData = id; };
        GameDataBuilder game = Game(1);
        // Both sprites have the same skeleton, atlas and page; the extra argument of the second
        // picks the other record form. They become sprites 0 and 1, the indices the tests use.
        game.Sprites({SkeletalSpriteSpec("spr_man", kJson, kAtlas, {{8, 8, PagePng()}}),
                      SkeletalSpriteSpec("spr_one", kJson, kAtlas, {{8, 8, PagePng()}}, 1)});
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
        m_sprite = Sprite_Data(0);
        ASSERT_NE(m_sprite, nullptr);
        ASSERT_NE(m_sprite->skeleton, nullptr);
        ASSERT_TRUE(m_sprite->skeleton->IsValid()) << m_sprite->skeleton->LastError();
    }
    void TearDown() override
    {
        // The hooks and the frame timer are global, so they are put back for the tests that
        // follow. Doing it here also covers a test that an ASSERT ended halfway, such as the one
        // that sets 60 frames a second.
        g_SkeletonHooks = SkeletonHooks{};
        g_FrameTimer.SetFPS(0);
        DrawTest::TearDown();
    }
    // A live instance showing the skeletal sprite.
    std::unique_ptr<CInstance> Instance(float x = 20, float y = 20)
    {
        auto instance = std::make_unique<CInstance>(x, y, 100001, 0, false);
        instance->SetSpriteIndex(0);
        return instance;
    }

    // Sprite 0 of the chunk loaded in SetUp. Tests that load another chunk ask Sprite_Data again
    // instead of using this pointer.
    CSprite* m_sprite = nullptr;
};

TEST_F(SkeletonSpriteTest, BothRecordFormsLoadTheSkeletonWithItsPageTexture)
{
    for (int32_t index : {0, 1}) {
        const CSkeletonSprite* s = Sprite_Data(index)->skeleton;
        ASSERT_TRUE(s->IsValid()) << index;
        EXPECT_EQ(Sprite_Data(index)->kind, kSpriteKindSkeleton);
        EXPECT_EQ(s->GetAtlasPageCount(), 1);
        EXPECT_GE(s->GetAtlasTexture(0), 0);
        // A page index past the end falls back to the one page there is instead of failing.
        EXPECT_EQ(s->GetAtlasTexture(5), s->GetAtlasTexture(0));
        EXPECT_EQ(s->Data()->animations.size(), 2u);
    }
    EXPECT_EQ(Spine_ErrorCount(), 0);
}

TEST_F(SkeletonSpriteTest, ADamagedSkeletonIsReportedAndTheSpriteStaysSkeletal)
{
    struct Case {
        const char* what;
        std::string json, atlas;
        const char* error;
    };
    const Case cases[] = {
        {"cut-off JSON", kJson.substr(0, 40), kAtlas, "Invalid skeleton JSON"},
        {"an empty atlas", kJson, "", "Atlas is empty"},
        {"an atlas without the regions", kJson, "page.png\nsize: 8,8\n", "Region not found in atlas: square"},
    };
    for (const Case& c : cases) {
        // The table is emptied in each round, so the damaged sprite is number 0 again and the
        // error count below is 1 and not a running total.
        Sprite_Init();
        GameDataBuilder game = Game(1);
        game.Sprites({SkeletalSpriteSpec("spr_bad", c.json, c.atlas, {{8, 8, PagePng()}})});
        ConsoleCapture output(OutputConsole);
        ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load)) << c.what;
        const CSprite* sprite = Sprite_Data(0);
        ASSERT_NE(sprite, nullptr) << c.what;
        EXPECT_EQ(sprite->kind, kSpriteKindSkeleton) << c.what;
        EXPECT_FALSE(sprite->skeleton->IsValid()) << c.what;
        const std::string rule(77, '!');
        const std::string text = output.Text();
        // rfind with position 0 can match only at the start, so this checks that the output begins
        // with the two rules and the sprite's name.
        EXPECT_EQ(text.rfind(rule + "\n" + rule + "\nSpine Error Detected: spr_bad - ", 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.error), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find("\n" + rule + "\n" + rule + "\n"), std::string::npos) << c.what;
        EXPECT_EQ(Spine_ErrorCount(), 1) << c.what;
        // Nothing is drawn or posed for it, and nothing breaks.
        CInstance instance(10, 10, 100002, 0, false);
        instance.SetSpriteIndex(0);
        Sprite_Data(0)->DrawInstance(&instance);
    }
}

TEST_F(SkeletonSpriteTest, PageRecordsThatRunPastTheFileFailTheLoad)
{
    Sprite_Init();
    GameDataBuilder game = Game(1);
    SpriteSpec spec = SkeletalSpriteSpec("spr_cut", kJson, kAtlas, {{8, 8, PagePng()}});
    spec.skeletonAtlas.resize(spec.skeletonAtlas.size());  // the texts as they are
    game.Sprites({spec});
    image = game.Build();
    int64_t size = 0;
    uint8_t* body = ChunkBody(image, "SPRT", &size);
    ASSERT_NE(body, nullptr);
    // Everything after the texts is cut away: the page record is no longer there.
    const int64_t keep = (body - image.data()) + size - static_cast<int64_t>(PagePng().size()) - 8;
    std::vector<uint8_t> cut(image.begin(), image.begin() + keep);
    // The body sits at the same offset in the copy as in the whole image. Chunk length and file
    // length are both shortened to match the copy, so the sizes passed in are true and only the
    // record inside runs past them.
    EXPECT_FALSE(Sprite_Load(cut.data() + (body - image.data()), keep - (body - image.data()), cut.data(),
                             static_cast<int64_t>(cut.size())));
}

TEST_F(SkeletonSpriteTest, FramesFollowTheRoomSpeedOrTheGameSpeedInLayerMode)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetAnimationName(0), "turn");
    // Frames are the duration times the speed. At the room's 30 a second, "turn" (1 s) has 30 and
    // "walk" (1.5 s) has 45; the duration itself is in seconds and does not depend on the speed.
    EXPECT_EQ(instance->GetImageNumber(), 30);
    EXPECT_EQ(s->GetAnimationFrames("walk"), 45);
    EXPECT_FLOAT_EQ(s->GetAnimationDuration("walk"), 1.5f);
    GR_D3D_SetLayerMode(true);
    g_FrameTimer.SetFPS(60);
    // In layer mode the game speed counts: 1.5 s x 60 = 90 frames, and the two "step" events at
    // 0.5 s and 1.0 s fall on frames 30 and 60.
    EXPECT_EQ(s->GetAnimationFrames("walk"), 90);
    std::vector<float> frames;
    ASSERT_TRUE(s->GetEventFrames("walk", "step", &frames));
    EXPECT_EQ(frames, (std::vector<float>{30, 60}));
    GR_D3D_SetLayerMode(false);
    ConsoleCapture debug(DebugConsole);
    // An unknown animation gives 0 frames and an unknown event gives false. Each of these three
    // calls writes one warning, and the text is compared whole, so an extra or missing line fails
    // the test.
    EXPECT_EQ(s->GetAnimationFrames("run"), 0);
    EXPECT_FALSE(s->GetEventFrames("walk", "jump", &frames));
    EXPECT_FALSE(s->GetEventFrames("run", "step", &frames));
    EXPECT_EQ(debug.Text(), "WARNING: Could not find animation \"run\"\n"
                            "WARNING: Could not find event with name \"jump\" in animation \"walk\"\n"
                            "WARNING: Could not find animation \"run\"\n");
}

// The arm's rotation after posing at each image index in turn.
std::vector<float> ArmAngles(CSkeletonInstance* s, CInstance* instance, const std::vector<float>& frames)
{
    std::vector<float> angles;
    for (float f : frames) {
        // Pose keeps state: the image index is compared with that of the call before, and the
        // difference moves the animation's time. The order of the frames therefore matters, and a
        // second call of this helper goes on where the first one stopped.
        s->Pose(f, 20, 20, 1, 1, 0, instance, nullptr);
        // Rounded to hundredths so that the angles can be compared exactly with literals such as
        // 43.2f in spite of the small errors of adding up time.
        angles.push_back(std::round(s->GetSkeleton()->bones[1]->rotation * 100) / 100);
    }
    return angles;
}

TEST_F(SkeletonSpriteTest, ImageIndicesMoveAnimationTimeForwardBackwardAndRoundTheLoop)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    // 30 frames for 90 degrees: 3 degrees a frame.
    EXPECT_EQ(ArmAngles(s, nullptr, {0, 1, 2, 1}), (std::vector<float>{0, 3, 6, 3}));
    // From the last frames on to the first ones the animation goes on forward (and wraps).
    EXPECT_EQ(ArmAngles(s, nullptr, {28, 29, 1, 2}), (std::vector<float>{84, 87, 3, 6}));
    // The step from frame 29 to 1 counts as two frames forward, to 31, and the next one makes 32.
    // The track's time runs on over the loop's end, while GetFrame folds it back: 32 - 30 = 2.
    EXPECT_NEAR(s->State()->GetCurrent(0)->trackTime, 32.0f / 30, 1e-5);
    EXPECT_NEAR(s->GetFrame(0), 2.0f, 1e-4);
    s->SetAnimationFrame(0, 10);
    EXPECT_FLOAT_EQ(s->GetFrame(0), 10.0f);
}

TEST_F(SkeletonSpriteTest, SelectingAnAnimationRestartsItUnlessAMixIsSet)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    ArmAngles(s, nullptr, {0, 10});
    // False means that the animation started afresh without a mix, and the last frame goes back to
    // 0 with it. An unknown name, two lines on, also gives false but leaves the current animation
    // alone.
    EXPECT_FALSE(s->SelectAnimation("turn"));
    EXPECT_FLOAT_EQ(s->m_lastFrame, 0.0f);
    EXPECT_FALSE(s->SelectAnimation("nothing"));
    EXPECT_STREQ(s->GetAnimationName(0), "turn");
    s->SetMix("turn", "walk", 0.5f);
    s->SetMix("turn", "nothing", 0.5f);
    ArmAngles(s, nullptr, {0, 15});  // 45 degrees
    // With a mix the last frame is kept, so image index 18 below means 3 frames on from 15. That
    // is 0.1 s of the 0.5 s mix, or a fifth; the turn has run on to 18 x 3 = 54 degrees, and 54 x
    // 0.8 = 43.2.
    EXPECT_TRUE(s->SelectAnimation("walk"));
    // Three frames of the 15-frame mix: the turn fades from 54 degrees by a fifth.
    EXPECT_EQ(ArmAngles(s, nullptr, {18}), (std::vector<float>{43.2f}));
    // Track 1 was empty, so there is nothing to mix from and the answer is false although the
    // animation is set.
    EXPECT_FALSE(s->SetAnimationOnTrack("turn", 1));
    EXPECT_STREQ(s->GetAnimationName(1), "turn");
    s->ClearTrack(1);
    // Track 7 was never used; clearing it must do nothing.
    s->ClearTrack(7);
    EXPECT_STREQ(s->GetAnimationName(1), "");
}

TEST_F(SkeletonSpriteTest, EventsReachTheInstanceWithTheirMapOnlyWhileTheyRun)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    s->Pose(14, 20, 20, 1, 1, 0, instance.get(), nullptr);
    // Frames 14 to 16 are 0.467 s to 0.533 s, which takes in "step" at 0.5 s; the pose before
    // ended short of it.
    s->Pose(16, 20, 20, 1, 1, 0, instance.get(), nullptr);
    // 58 after each pose, and 59 before it when "step" (0.5 s = frame 15) was passed.
    EXPECT_EQ(g_log.subTypes, (std::vector<int32_t>{58, 59, 58}));
    ASSERT_EQ(g_log.maps.size(), 1u);
    EXPECT_EQ(g_log.maps[0], "name=step track=0.0 integer=3.0 float=1.5 string=hi 5");
    EXPECT_EQ(g_log.eventData, -1);
    // The same pose again is not recomputed, but the instance still hears of it.
    s->Pose(16, 20, 20, 1, 1, 0, instance.get(), nullptr);
    EXPECT_EQ(g_log.subTypes, (std::vector<int32_t>{58, 59, 58, 58}));
    // Collision poses are quiet.
    int32_t l, t, r, b;
    Skeleton_CurrentInstance = nullptr;
    // The box is computed at frame 17, a pose not seen before, with no current instance set: the
    // log must stay at its four entries.
    EXPECT_TRUE(s->GetBoundingBox(&l, &t, &r, &b, 17, 20, 20, 1, 1, 0));
    EXPECT_EQ(g_log.subTypes.size(), 4u);
}

TEST_F(SkeletonSpriteTest, AnEventWithItsOwnStringOverridesTheDeclaredOne)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    s->SelectAnimation("walk");
    // The frames are chosen to pass one event at a time: 0 to 20 goes over frame 15 (0.5 s), and
    // 20 to 31 over frame 30 (1.0 s), whose key has a string of its own.
    for (float f : {0.0f, 20.0f, 31.0f}) s->Pose(f, 20, 20, 1, 1, 0, instance.get(), nullptr);
    ASSERT_EQ(g_log.maps.size(), 2u);
    EXPECT_NE(g_log.maps[0].find("string=hi"), std::string::npos);
    EXPECT_NE(g_log.maps[1].find("string=again"), std::string::npos);
}

TEST_F(SkeletonSpriteTest, BoneStateAndDataGoThroughMaps)
{
    auto instance = Instance(0, 0);
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    s->Pose(15, 0, 0, 1, 1, 0, nullptr, nullptr);
    const int32_t map = DsMap_Create();
    ASSERT_TRUE(s->GetBoneState("arm", map));
    CDS_Map* m = DsMap_Get(map);
    // A missing key gives -999, a value no check below expects, so it cannot pass for a real 0.
    auto real = [m](const char* key) {
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* e = m->Find(&k);
        RValue_Release(&k);
        return e != nullptr ? RValue_ToReal(&e->value) : -999.0;
    };
    EXPECT_NEAR(real("angle"), 45, 1e-4);
    EXPECT_NEAR(real("worldAngleX"), -45, 1e-4);
    EXPECT_NEAR(real("worldScaleX"), 1, 1e-5);
    RValue key;
    RValue_InitString(&key, "parent");
    ASSERT_NE(m->Find(&key), nullptr);
    EXPECT_STREQ(RValue_GetStringPtr(&m->Find(&key)->value), "root");
    RValue_Release(&key);
    // Only the keys present are taken.
    m->Clear();
    DsMap_AddReal(map, "angle", 90);
    // The map holds just the angle, so the scale stays at 1. The world angle is already right on
    // the next lines without another call, so SetBoneState also brings the world transform up to
    // date.
    ASSERT_TRUE(s->SetBoneState("arm", map));
    const skeleton::Bone& arm = *s->GetSkeleton()->bones[1];
    EXPECT_FLOAT_EQ(arm.rotation, 90);
    EXPECT_FLOAT_EQ(arm.scaleX, 1);
    EXPECT_NEAR(arm.WorldRotationX(), -90, 1e-4);
    ASSERT_TRUE(s->GetBoneData("arm", map));
    EXPECT_NEAR(real("length"), 10, 1e-6);
    // An unknown bone, an id no map has and a negative id are each refused with false.
    EXPECT_FALSE(s->GetBoneState("leg", map));
    EXPECT_FALSE(s->GetBoneState("arm", map + 1000));
    EXPECT_FALSE(s->SetBoneData("arm", -1));
    DsMap_DestroyId(map);
}

TEST_F(SkeletonSpriteTest, SkinsAttachmentsAndSlotColours)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    EXPECT_STREQ(s->GetSkinName(), "default");
    EXPECT_STREQ(s->GetAttachmentName("body"), "square");
    s->SetSkin("green");
    EXPECT_STREQ(s->GetSkinName(), "green");
    // The green skin has its own attachment under the key "square" for this slot, and the slot
    // shows it as soon as the skin is set. It has nothing for "hand", whose "dot" is still found
    // in the default skin.
    EXPECT_STREQ(s->GetAttachmentName("body"), "square2");
    EXPECT_STREQ(s->FindAttachment("hand", "dot"), "dot");
    EXPECT_EQ(s->FindAttachment("hand", "square"), nullptr);
    s->SetAttachment("hand", nullptr, false);
    EXPECT_STREQ(s->GetAttachmentName("hand"), "");
    s->SetAttachment("hand", "dot", false);  // from the default skin, not the current one
    EXPECT_STREQ(s->GetAttachmentName("hand"), "dot");
    s->SetAttachment("hand", "dot", true);   // made attachments only: none of that name
    s->SetAttachment("nowhere", "dot", false);
    EXPECT_STREQ(s->GetAttachmentName("hand"), "dot");
    EXPECT_STREQ(s->GetAttachmentName("nowhere"), "");

    EXPECT_EQ(s->GetSlotColour("body"), 0xFFFFFFFF);
    EXPECT_EQ(s->GetSlotColour("nowhere"), -1);
    EXPECT_FLOAT_EQ(s->GetSlotAlpha("nowhere"), 1.0f);
    s->GetSkeleton()->FindSlot("body")->colour = {1.0f, 0.5f, 0.0f, 1.0f};
    // Red is in the low byte, then green and blue: {1, 0.5, 0} gives FF, 7F and 00. Half of 255 is
    // 127.5 and is cut to 127, so a rounding conversion would give 80 and fail here.
    EXPECT_EQ(s->GetSlotColour("body"), 0xFF007FFF);
    s->SetSlotColour("body", 0x00FF00);
    s->SetSlotAlpha("body", 0.25f);
    // The top byte stays FF although the alpha is now 0.25: the slot's alpha is read through
    // GetSlotAlpha alone, and setting the one leaves the other as it was.
    EXPECT_EQ(s->GetSlotColour("body"), 0xFF00FF00);
    EXPECT_FLOAT_EQ(s->GetSlotAlpha("body"), 0.25f);
}

TEST_F(SkeletonSpriteTest, TheListsOfTheSpriteAndOfTheInstance)
{
    const int32_t list = DsList_New();
    CDS_List* l = DsList_Get(list);
    // The three calls append to the same list, so the names come one group after the other, each
    // in the order of the JSON.
    m_sprite->skeleton->ListAnimations(l);
    m_sprite->skeleton->ListBones(l);
    m_sprite->skeleton->ListSkins(l);
    std::string names;
    for (int32_t i = 0; i < l->Size(); ++i) names += std::string(RValue_GetStringPtr(l->GetValue(i))) + " ";
    EXPECT_EQ(names, "turn walk root arm default green ");
    l->Clear();
    // One map per slot in slot order, so entry 1 is "hand", which hangs on the bone "arm".
    m_sprite->skeleton->ListSlotData(l);
    ASSERT_EQ(l->Size(), 3);
    CDS_Map* first = DsMap_Get(static_cast<int32_t>(RValue_ToReal(l->GetValue(1))));
    ASSERT_NE(first, nullptr);
    RValue key;
    RValue_InitString(&key, "bone");
    EXPECT_STREQ(RValue_GetStringPtr(&first->Find(&key)->value), "arm");
    RValue_Release(&key);
    // The maps are the script's to destroy: the list holds their ids only.
    for (int32_t i = 0; i < l->Size(); ++i) DsMap_DestroyId(static_cast<int32_t>(RValue_ToReal(l->GetValue(i))));
    DsList_DestroyId(list);
}

TEST_F(SkeletonSpriteTest, DrawingReadsBackAsPosed)
{
    // The areas checked below stay a pixel or more inside the shapes, clear of their edges. The
    // dot is 4 wide round x = 30 and begins at 28, so the check for red ends at 27.
    m_sprite->skeleton->DrawSkeleton("turn", "", 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    std::vector<uint32_t> p = Surface();
    // The square over 10 .. 30, the blue dot at the arm's tip, 10 to the right.
    EXPECT_AREA(p, 11, 11, 27, 29, kRed);
    EXPECT_AREA(p, 29, 19, 31, 21, kBlue);
    EXPECT_AREA(p, 5, 5, 9, 40, kBlack);

    GR_Draw_Clear(kBlack);
    // A quarter turn: the dot is 10 above the root.
    m_sprite->skeleton->DrawSkeleton("turn", "green", 30 - 1e-3f, 20, 20, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    // The index was just under 30 because 30 itself would wrap to frame 0; the arm is at 89.997
    // degrees and the dot at (20, 10).
    p = Surface();
    EXPECT_AREA(p, 11, 11, 17, 17, kGreen);
    EXPECT_AREA(p, 19, 9, 21, 11, kBlue);
    EXPECT_AREA(p, 32, 17, 40, 23, kBlack);

    GR_Draw_Clear(kBlack);
    // Scaled by 2 and an angle of 90 (the root bone turned by -90), tinted to keep red only.
    m_sprite->skeleton->DrawSkeleton("turn", "", 0, 30, 24, 2, 2, 90, 0x0000FF, 1, nullptr);
    p = Surface();
    // Doubled, the square spans x 10 to 50 and y 4 to 44. The dot is 8 wide round (30, 44), so it
    // covers part of the square's lower edge, and the last check finds red beside it.
    EXPECT_AREA(p, 12, 6, 48, 38, kRed);
    EXPECT_AREA(p, 27, 41, 33, 47, kBlack);  // the dot, 20 below, is tinted black
    EXPECT_AREA(p, 12, 41, 25, 43, kRed);
}

TEST_F(SkeletonSpriteTest, ConstraintsAndAConcaveClipDrawWhereTheDataSays)
{
    Sprite_Init();
    GameDataBuilder game = Game(1);
    game.Sprites({SkeletalSpriteSpec("spr_rig", kConstraintJson, kAtlas, {{8, 8, PagePng()}}),
                  SkeletalSpriteSpec("spr_clip", kConcaveClipJson, kAtlas, {{8, 8, PagePng()}})});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    for (int32_t i : {0, 1}) ASSERT_TRUE(Sprite_Data(i)->skeleton->IsValid()) << Sprite_Data(i)->skeleton->LastError();

    // With the root at (8, 40) and y turned over, a data point (x, y) lands at (8 + x, 40 - y):
    // the goal (16, 12) at (24, 28). It is 20 from the root and the chain is 12 + 12 long, so the
    // tip can reach it only by bending.
    Sprite_Data(0)->skeleton->DrawSkeleton("hold", "", 0, 8, 40, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 23, 27, 26, 30, kBlue);   // the IK chain's tip on its goal, (24, 28)
    EXPECT_AREA(p, 47, 15, 50, 18, kGreen);  // the transformed bone on the anchor's point, (48, 16)
    EXPECT_AREA(p, 17, 9, 20, 12, kRed);     // the path's rider a quarter along, (18, 10)
    // Where the bones would be without their constraints: the chain's tip and the root.
    EXPECT_AREA(p, 30, 37, 35, 43, kBlack);
    EXPECT_AREA(p, 5, 37, 11, 43, kBlack);

    GR_Draw_Clear(kBlack);
    Sprite_Data(1)->skeleton->DrawSkeleton("hold", "", 0, 32, 24, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    p = Surface();
    // The square over 16 .. 48 less its top-right quarter.
    EXPECT_AREA(p, 17, 25, 47, 39, kRed);
    EXPECT_AREA(p, 17, 9, 31, 23, kRed);
    // The quarter cut out of the L, x 32 to 48 and y 8 to 24 on screen. A clipper that treated the
    // L as convex would fill part of it.
    EXPECT_AREA(p, 33, 9, 47, 23, kBlack);
    EXPECT_AREA(p, 0, 0, 64, 7, kBlack);
}

TEST_F(SkeletonSpriteTest, AnInstanceIsDrawnAtItsImageIndex)
{
    auto instance = Instance(20, 20);
    instance->image_index = 15;  // half the quarter turn
    m_sprite->DrawInstance(instance.get());
    const std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 12, 16, 24, 28, kRed);
    // 45 degrees up to the right: (27.07, 12.93).
    EXPECT_EQ(At(p, 27, 13) & 0xFFFFFF, kBlue & 0xFFFFFF);
    // One draw went straight from frame 0 to 15, which is 0.5 s exactly, and "step" at 0.5 s was
    // sent: the end of the time span counts as passed.
    EXPECT_EQ(g_log.subTypes, (std::vector<int32_t>{59, 58}));
}

TEST_F(SkeletonSpriteTest, CollisionTestsUseTheBoundingBoxPolygons)
{
    auto instance = Instance(50, 50);
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    int32_t l = 0, t = 0, r = 0, b = 0;
    Skeleton_CurrentInstance = instance.get();
    // This call poses the skeleton, and the collision tests below work on the box it leaves
    // behind. The current instance is global, so it is set round this one call and cleared again.
    ASSERT_TRUE(s->GetBoundingBox(&l, &t, &r, &b, 0, 50, 50, 1, 1, 0));
    Skeleton_CurrentInstance = nullptr;
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{40, 40, 60, 60}));
    EXPECT_TRUE(s->PointCollision(45, 55));
    EXPECT_FALSE(s->PointCollision(61, 50));
    EXPECT_TRUE(s->LineCollision(0, 50, 100, 50));
    // The line lies wholly inside the box and crosses no edge, so it does not count as touching.
    EXPECT_FALSE(s->LineCollision(45, 45, 55, 55));
    // A rectangle round the whole skeleton touches no edge; one across it does.
    EXPECT_FALSE(s->RectangleCollision(0, 38, 62, 200));  // its diagonal passes below the box
    // The diagonal from (55, 30) to (70, 70) meets the box's right side x = 60 at y = 30 + 5 x 40
    // / 15, about 43.3, which is between 40 and 60.
    EXPECT_TRUE(s->RectangleCollision(55, 30, 70, 70));
    // This ellipse is centred on the box's right side at (60, 50); the next one starts at x = 62,
    // clear of it.
    EXPECT_TRUE(s->EllipseCollision(55, 45, 65, 55));
    EXPECT_FALSE(s->EllipseCollision(62, 62, 70, 70));

    auto other = std::make_unique<CInstance>(65, 50, 100002, 0, false);
    other->SetSpriteIndex(0);
    CSkeletonInstance* o = other->GetSkeletonInstance();
    // At x = 65 the other box spans 55 to 75 and overlaps this one's 40 to 60; moved to 85 it
    // spans 75 to 95 and no longer does.
    o->Pose(0, 65, 50, 1, 1, 0, nullptr, nullptr, true);
    EXPECT_TRUE(s->SkeletonCollision(o));
    o->Pose(0, 85, 50, 1, 1, 0, nullptr, nullptr, true);
    EXPECT_FALSE(s->SkeletonCollision(o));
    EXPECT_EQ(s->GetNumBounds(), 1);
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    ASSERT_TRUE(s->GetBounds(0, &name, &count, &points));
    EXPECT_EQ(name, "box");
    // The count is in vertices, not in coordinates.
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(s->GetBounds(1, &name, &count, &points));
}

TEST_F(SkeletonSpriteTest, SlotsAreFoundAtAPointTopmostFirst)
{
    auto instance = Instance(20, 20);
    const int32_t list = DsList_New();
    m_sprite->skeleton->FindSlotsAt(instance.get(), nullptr, nullptr, 0, 1, 1, 20, 20, 0, 30, 20, DsList_Get(list));
    CDS_List* l = DsList_Get(list);
    std::string names;
    for (int32_t i = 0; i < l->Size(); ++i) names += std::string(RValue_GetStringPtr(l->GetValue(i))) + " ";
    // The dot at the tip and the square's edge; the box's edge is not inside by the strict rule.
    EXPECT_EQ(names, "hand ");
    l->Clear();
    // Without an instance the animation and skin are given by name. (15, 15) is inside the square
    // and the bounding box but far from the dot at (30, 20), and "hitbox" comes first because it
    // is the later slot and so lies on top.
    m_sprite->skeleton->FindSlotsAt(nullptr, "turn", "green", 0, 1, 1, 20, 20, 0, 15, 15, l);
    names.clear();
    for (int32_t i = 0; i < l->Size(); ++i) names += std::string(RValue_GetStringPtr(l->GetValue(i))) + " ";
    EXPECT_EQ(names, "hitbox body ");
    DsList_DestroyId(list);
}

TEST_F(SkeletonSpriteTest, ACopiedSkeletonMatchesItsSource)
{
    auto instance = Instance();
    CSkeletonInstance* s = instance->GetSkeletonInstance();
    s->SetSkin("green");
    s->SetMix("turn", "walk", 0.25f);
    s->Pose(15, 20, 20, 1, 1, 0, nullptr, nullptr);
    // Built without a source, so its skeleton, skin and pose can come only from CopyFrom.
    CSkeletonInstance copy(nullptr);
    copy.CopyFrom(s);
    ASSERT_NE(copy.GetSkeleton(), nullptr);
    EXPECT_STREQ(copy.GetSkinName(), "green");
    EXPECT_STREQ(copy.GetAttachmentName("body"), "square2");
    EXPECT_NEAR(copy.GetSkeleton()->bones[1]->rotation, 45.0f, 1e-3);
    // True is the answer when a mix is set, so this shows that the mix from "turn" to "walk" was
    // copied too.
    EXPECT_TRUE(copy.SelectAnimation("walk"));
}

}  // namespace

namespace {

// A skeleton from a ".json" file beside its ".atlas", the page read as a file by the atlas.
TEST_F(SkeletonSpriteTest, ASkeletonFileAddsASkeletalSpriteWithItsPageFromTheFolder)
{
    TempDir folder;
    ASSERT_TRUE(folder.Valid());
    // Declared after the folder so that it ends before the folder is removed; locals are destroyed
    // in reverse order.
    const GameFolderScope scope(folder.path());
    TempDir::Write(folder.file("man.json"), kJson);
    TempDir::Write(folder.file("man.JSON"), kJson);  // the name asked for, in its own letter case
    TempDir::Write(folder.file("man.atlas"), kAtlas);
    const std::vector<uint8_t> png = PagePng();
    // The file has to carry the page name written in the atlas, since that is the name it is
    // looked up by.
    TempDir::Write(folder.file("page.png"), std::string(png.begin(), png.end()));
    ConsoleCapture debug(DebugConsole);
    const int32_t index = Sprite_Add("man.JSON", 1, false, false, false, true, 3, 4);
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Data(index);
    EXPECT_EQ(sprite->kind, kSpriteKindSkeleton);
    ASSERT_TRUE(sprite->skeleton->IsValid());
    EXPECT_GE(sprite->skeleton->GetAtlasTexture(0), 0);
    EXPECT_EQ(debug.Text(), "First region name: square, x: 0, y: 0\nFirst page name: page.png, size: 8, 8\n"
                            "Default skin name: default\n");
    // Without its atlas the file gives no sprite.
    EXPECT_EQ(Sprite_Add("other.json", 1, false, false, false, true, 0, 0), -1);
}

}  // namespace
