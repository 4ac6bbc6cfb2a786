// Sprites that carry their own sequence, played by the real frame step: an instance's image
// follows the frames track of its sprite's sequence under each loop mode, a layer sprite element
// takes the frame key at its head, crossed message keys are heard as sprite events, and a
// damaged sequence in a sprite record fails the load.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "game/GameBuiltinHooks.h"
#include "object/BuiltinVariables.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/SequencePlaySupport.h"
#include "sequence/SequenceTestSupport.h"
#include "sequence/SequenceInstaller.h"
#include "sequence/SequenceManager.h"
#include "sequence/SpriteSequence.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "support/ConsoleCapture.h"
#include "value/BuiltinVariable.h"
#include "value/SpriteServices.h"

void LayerSprite_SetImageIndex(CLayerSpriteElement* e, float frame);

namespace {

constexpr int32_t kMover = 100001;

// Frames keys of unequal length: frame 0 over [0, 3), frame 1 over [3, 4), frame 2 over [4, 6);
// a message "four" at frame 4. One frame per game frame.
SequenceSpec OwnSequence(int32_t loopMode)
{
    SequenceSpec s{.name = "spr_seq", .loopMode = loopMode, .playbackSpeed = 1, .speedType = 1, .length = 6, .originX = 3, .originY = 2};
    s.tracks = {{.type = "SpriteFramesTrack",
                 .name = "frames",
                 .keyframes = {{.key = 0, .length = 3, .channels = {IntKey(0, {0})}},
                               {.key = 3, .length = 1, .channels = {IntKey(0, {1})}},
                               {.key = 4, .length = 2, .channels = {IntKey(0, {2})}}}}};
    s.messages = {{.key = 4, .channels = {{.channel = 0, .messages = {"four"}}}}};
    return s;
}

SpriteSpec SpriteWith(const SequenceSpec& own)
{
    return SpriteSpec{.name = "spr", .width = 4, .height = 4, .version = 2, .playbackSpeed = 1, .playbackSpeedType = 1,
                      .frames = {0, 0, 0}, .ownSequence = {own}};
}

class SpriteSequenceTest : public SequenceGameTest {
protected:
    void SetUp() override
    {
        SequenceGameTest::SetUp();
        Sequence_InstallHooks();
    }
    void TearDown() override
    {
        SequenceGameTest::TearDown();
        g_SpriteHooks.loadSequence = nullptr;
        g_SpriteHooks.releaseSequence = nullptr;
        g_SpriteServices.framesTrackKey = nullptr;
    }
    // The fixture again with an empty game, for the next case.
    void Renew()
    {
        TearDown();
        SetUp();
        game = GameDataBuilder{};
    }
    // A room with an instance layer holding the mover (object 0, its sprite the given one) and
    // the listener (object 1, hears broadcasts), and an asset layer with the sprite elements.
    bool LoadRoom(const SpriteSpec& sprite, std::vector<RoomLayerAssetSpec> elements = {}, int32_t moverSprite = 0)
    {
        extraChunks = [sprite](GameDataBuilder& g) {
            g.TexturePages({{}});
            g.Sprites({sprite});
        };
        RoomSpec room;
        room.instances = {{.object = 0, .id = kMover}, {.object = 1, .id = kMover + 1}};
        RoomLayerSpec instances{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
        instances.instances = {kMover, kMover + 1};
        RoomLayerSpec assets{.name = "Assets", .id = 2, .kind = 3, .depth = 10};
        assets.sprites = std::move(elements);
        room.layers = {instances, assets};
        room.layers.insert(room.layers.end(), extraLayers.begin(), extraLayers.end());
        // Without a sprite every step ends an animation: the end event is listened for only
        // with one.
        std::vector<TracedEvent> end;
        if (moverSprite >= 0) end.push_back({EVENT_OTHER, OTHER_ANIMATION_END, "end"});
        return LoadGame({{.name = "mover", .events = end, .sprite = moverSprite},
                         {.name = "listener", .events = {{EVENT_OTHER, 76, "heard"}}}},
                        {room});
    }
    std::vector<RoomLayerSpec> extraLayers;
    static CLayerSpriteElement* SpriteElement()
    {
        for (CLayer* l = Run_Room->m_pFirstLayer; l != nullptr; l = l->next)
            for (CLayerElement* e = l->first; e != nullptr; e = e->next)
                if (e->type == LAYER_ELEMENT_SPRITE) return static_cast<CLayerSpriteElement*>(e);
        return nullptr;
    }
};

TEST_F(SpriteSequenceTest, TheSpriteRecordCarriesItsSequenceAndTakesItsOrigin)
{
    ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(1))));
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->sequence, nullptr);
    EXPECT_EQ(sprite->xOrigin, 3);
    EXPECT_EQ(sprite->yOrigin, 2);
    ASSERT_NE(SpriteSequence_FramesTrack(sprite->sequence), nullptr);
    EXPECT_EQ(sprite->sequence->m_messageStore->m_count, 1);
    // A sprite record without a sequence keeps its own origin and has none.
    SpriteSpec plain{.name = "plain", .xOrigin = 1, .version = 2, .frames = {0}};
    Renew();
    ASSERT_TRUE(LoadRoom(plain));
    EXPECT_EQ(Sprite_Data(0)->sequence, nullptr);
    EXPECT_EQ(Sprite_Data(0)->xOrigin, 1);
}

TEST_F(SpriteSequenceTest, AnInstanceFollowsTheFramesTrackOfItsSpritesSequenceUnderEachLoopMode)
{
    // image_index runs from a frame key's frame towards the next key's over the span between
    // their starts, and on from the last key's by its length: head 1 gives 1/3, head 5 gives 2.5.
    struct Step {
        float head;
        float imageIndex;
        const char* trace;
    };
    const struct {
        int32_t loopMode;
        std::vector<Step> steps;
    } cases[] = {
        {1,
         {{1, 1.0f / 3, ""}, {2, 2.0f / 3, ""}, {3, 1, ""}, {4, 2, ""}, {5, 2.5f, "heard@100002"},
          {0, 0, "end@100001"}, {1, 1.0f / 3, ""}, {2, 2.0f / 3, ""}}},
        {2,
         {{1, 1.0f / 3, ""}, {2, 2.0f / 3, ""}, {3, 1, ""}, {4, 2, ""}, {5, 2.5f, "heard@100002"},
          {6, -1, "end@100001"}, {5, 2.5f, ""}, {4, 2, ""}}},
        {0,
         {{1, 1.0f / 3, ""}, {2, 2.0f / 3, ""}, {3, 1, ""}, {4, 2, ""}, {5, 2.5f, "heard@100002"},
          {6, -1, "end@100001"}, {6, -1, "end@100001"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loopMode);
        ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(c.loopMode))));
        Start();
        TakeTrace();
        CInstance* mover = Instance_FindById(kMover);
        ASSERT_NE(mover, nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            Frame();
            EXPECT_FLOAT_EQ(mover->m_sequencePosition[0], c.steps[i].head);
            EXPECT_FLOAT_EQ(mover->image_index, c.steps[i].imageIndex);
            // A message crossed in one step's animation is heard in the next step's events.
            EXPECT_EQ(TakeTrace(), c.steps[i].trace);
        }
        // Ping-pong turned the head round at the end.
        if (c.loopMode == 2) {
            EXPECT_EQ(mover->m_sequenceDirection, -1.0f);
        }
        Renew();
    }
}

TEST_F(SpriteSequenceTest, ImageSpeedScalesTheHeadAndZeroHoldsIt)
{
    const struct {
        float imageSpeed;
        float head;
    } cases[] = {{0.5f, 1.5f}, {2.0f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageSpeed);
        ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(1))));
        Start();
        Instance_FindById(kMover)->image_speed = c.imageSpeed;
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_FLOAT_EQ(Instance_FindById(kMover)->m_sequencePosition[0], c.head);
        Renew();
    }
}

TEST_F(SpriteSequenceTest, ALayerSpriteElementTakesTheFrameKeyAtItsHead)
{
    // The mover has no sprite here: only the element plays the sequence.
    ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(1)), {{.name = "el", .index = 0}}, -1));
    Start();
    TakeTrace();
    CLayerSpriteElement* e = SpriteElement();
    ASSERT_NE(e, nullptr);
    // The element shows the key's own frame, not a blend towards the next key.
    const struct {
        float head;
        float imageIndex;
        const char* trace;
    } steps[] = {{1, 0, ""}, {2, 0, ""}, {3, 1, ""}, {4, 2, ""}, {5, 2, "heard@100002"}, {0, 0, ""}, {1, 0, ""}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.head);
        Frame();
        EXPECT_FLOAT_EQ(e->sequenceHead, s.head);
        EXPECT_FLOAT_EQ(e->imageIndex, s.imageIndex);
        EXPECT_EQ(TakeTrace(), s.trace);
    }
    // Setting the frame counts frame keys: 4.5 wraps to 1.5, half-way through key 1 (frame 3).
    LayerSprite_SetImageIndex(e, 4.5f);
    EXPECT_FLOAT_EQ(e->imageIndex, 1.5f);
    EXPECT_FLOAT_EQ(e->sequenceHead, 3.5f);
    LayerSprite_SetImageIndex(e, -1.0f);
    EXPECT_FLOAT_EQ(e->imageIndex, 2.0f);
    EXPECT_FLOAT_EQ(e->sequenceHead, 4.0f);
}

TEST_F(SpriteSequenceTest, SettingTheImageIndexPlacesTheHeadInItsKey)
{
    ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(1))));
    Start();
    CInstance* mover = Instance_FindById(kMover);
    const struct {
        float value, imageIndex, head;
    } cases[] = {{0.5f, 0.5f, 1.5f}, {1.0f, 1.0f, 3.0f}, {2.5f, 2.5f, 5.0f}, {3.25f, 0.25f, 0.75f}, {-0.5f, 2.5f, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        mover->SetImageIndex(c.value);
        EXPECT_FLOAT_EQ(mover->image_index, c.imageIndex);
        EXPECT_FLOAT_EQ(mover->m_sequencePosition[0], c.head);
    }
}

TEST_F(SpriteSequenceTest, AGraphicTrackShowingTheSpriteQueuesItsMessagesForTheSequenceInstance)
{
    // Both sequences count frames per second at the same speed, so the sprite's sequence runs
    // frame for frame with the outer head through the graphic key; a sprite of one frame
    // queues nothing.
    for (const size_t frames : {size_t{3}, size_t{1}}) {
        SCOPED_TRACE(frames);
        SequenceSpec own = OwnSequence(0);
        own.playbackSpeed = 60;
        own.speedType = 0;
        SpriteSpec sprite = SpriteWith(own);
        sprite.frames.resize(frames, 0);
        SequenceTrackSpec graphic{.type = "GraphicTrack", .name = "shown",
                                  .keyframes = {{.key = 0, .length = 20, .channels = {IntKey(0, {0})}}}};
        game.Sequences({{.name = "outer", .playbackSpeed = 60, .speedType = 0, .length = 20, .tracks = {graphic}}});
        RoomLayerSpec sequences{.name = "Sequences", .id = 3, .kind = 3, .depth = 20};
        sequences.sequences = {{.name = "element", .index = 0}};
        extraLayers = {sequences};
        ASSERT_TRUE(LoadRoom(sprite, {}, -1));
        Start();
        TakeTrace();
        std::string heard;
        while (Element() != nullptr && g_SequenceManager.GetInstance(Element()->instanceId) != nullptr &&
               g_SequenceManager.GetInstance(Element()->instanceId)->m_headPosition < 10) {
            Frame();
            heard += TakeTrace();
        }
        EXPECT_EQ(heard, frames > 1 ? "heard@100002" : "");
        Renew();
    }
}

TEST_F(SpriteSequenceTest, SettingTheImageIndexOfAStandingSpriteOntoAMessageKeyFiresItOnce)
{
    const bool registered = Variable_BuiltIn_Find("image_index") < 0;
    if (registered) Variable_BuiltIn_RegisterInstance();
    const int32_t imageIndex = Variable_BuiltIn_Find("image_index");
    ASSERT_GE(imageIndex, 0);
    // Frame 2 puts the head at 4, where the message key is; frames 1 and 2.5 put it at 3 and 5.
    // The head stands still, so the key is heard once, not on every step.
    const struct {
        float imageSpeed, value;
        const char* heard;
    } cases[] = {{0, 2, "heard@100002"}, {0, 1, ""}, {0, 2.5f, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageSpeed << " " << c.value);
        ASSERT_TRUE(LoadRoom(SpriteWith(OwnSequence(1))));
        Start();
        TakeTrace();
        CInstance* mover = Instance_FindById(kMover);
        mover->image_speed = c.imageSpeed;
        RValue v;
        RValue_InitReal(&v, c.value);
        ASSERT_TRUE(g_BuiltinVariables[imageIndex].setter(mover, 0, &v));
        Frame();
        Frame();
        EXPECT_EQ(TakeTrace(), c.heard);
        Renew();
    }
    if (registered) Variable_BuiltIn_Clear();
}

TEST_F(SpriteSequenceTest, TheSpriteSpeedBuiltInsReachTheSpritesOwnSequence)
{
    SpriteSpec sprite = SpriteWith(OwnSequence(1));
    sprite.playbackSpeed = 5;
    sprite.playbackSpeedType = 0;
    ASSERT_TRUE(LoadRoom(sprite));
    // The speed built-ins exist only in the newer mode, which the game hooks report.
    Game_InstallBuiltinHooks();
    Resource_RegisterSpriteBuiltins();
    auto call = [](const char* name, std::vector<double> args) {
        int32_t index = -1;
        BuiltinHandler handler = nullptr;
        if (!Code_Function_Find(name, &index)) return -100.0;
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        std::vector<RValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) RValue_InitReal(&values[i], args[i]);
        RValue result;
        RValue_InitUndefined(&result);
        handler(&result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result.Kind() == VALUE_UNDEFINED ? 0.0 : RValue_ToReal(&result);
    };
    // The sequence's speed (1 frame per game frame) stands for the sprite's own (5 a second).
    EXPECT_EQ(call("sprite_get_speed", {0}), 1.0);
    EXPECT_EQ(call("sprite_get_speed_type", {0}), 1.0);
    call("sprite_set_speed", {0, 12, 0});
    EXPECT_EQ(call("sprite_get_speed", {0}), 12.0);
    EXPECT_EQ(call("sprite_get_speed_type", {0}), 0.0);
    EXPECT_EQ(Sprite_Data(0)->sequence->m_playbackSpeed, 12.0f);
    EXPECT_EQ(Sprite_Data(0)->playbackSpeed, 12.0f);
    ConsoleCapture capture(DebugConsole);
    EXPECT_EQ(call("sprite_get_speed", {9}), -1.0);
    EXPECT_NE(capture.Text().find("Sprite id 9 not found\n"), std::string::npos);
    g_BuiltinGameHooks = BuiltinGameHooks{};
}

TEST_F(SpriteSequenceTest, ADamagedSequenceInASpriteRecordFailsTheLoad)
{
    // The bytes at the sprite's sequence offset: a lead word, then a sequence record that is cut
    // short or claims more than the data holds.
    auto record = [](std::vector<uint32_t> tail) {
        std::vector<uint32_t> words = {1, 0, 1, 0x3F800000u, 1, 0x40C00000u, 0, 0, 0x3F800000u};
        words.insert(words.end(), tail.begin(), tail.end());
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"message keyframes beyond the data", record({0x10000000u})},
        {"tracks beyond the data", record({0, 0x7FFFFFFFu})},
        {"a track whose type name lies outside the data", record({0, 1, 0xFFFFFF00u, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteSpec sprite{.name = "spr", .version = 2, .sequence = c.bytes, .frames = {0}};
        ConsoleCapture capture(DebugConsole);
        EXPECT_FALSE(LoadRoom(sprite));
        EXPECT_NE(capture.Text().find("Chunk SPRT is damaged"), std::string::npos) << capture.Text();
        Renew();
    }
}

}  // namespace
