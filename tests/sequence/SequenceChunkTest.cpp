/*
 * Checks how the sequence chunk of a game data file becomes live sequence objects. Most tests
 * describe sequences as specs, have the builder write them, load the chunk with ReadChunk and
 * inspect what g_SequenceManager then holds; others feed input that must make the load return
 * false. Function names have to be registered before the load, because event bindings already hold
 * function numbers when it returns. Sequence_Prepare comes after the load and turns those bindings
 * and the moment function names into script-visible members. The sequence manager, curve manager,
 * function table and track-id map are global state shared by these steps.
 */
#include <cstring>

#include "sequence/SequenceTestSupport.h"
#include "value/ScriptRef.h"

namespace {

class SequenceChunkTest : public SequenceTest {
protected:
    void SetUp() override
    {
        // Bindings and moments refer to functions by name, so the names must exist before a chunk
        // is read. The name no_such_fn, used further down, is left out here on purpose to give a
        // lookup that fails.
        for (const char* name : {"on_step", "on_step_later", "on_create", "moment_fn"}) Code_Function_Add(name, Nothing, 0);
    }
    static void Nothing(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

    // Gives null for a missing store, a keyframe past the end or a channel the keyframe lacks.
    // Only the upper bound is checked, so keyframe must not be negative. Find returns a pointer to
    // the stored key pointer, hence the extra dereference. The caller casts the result to the key
    // class that fits the track's type.
    static CTrackKeyBase* Key(const CKeyFrameStore* store, int32_t keyframe, int32_t channel)
    {
        if (store == nullptr || keyframe >= store->m_count) return nullptr;
        CTrackKeyBase* const* key = store->m_keyframes[keyframe]->m_channels->Find(channel);
        return key != nullptr ? *key : nullptr;
    }
    // A curve of one channel with two points, at 0 and at 1. Ramp(0, 2) therefore gives 1 halfway,
    // which the real track's check relies on.
    static CurveSpec Ramp(float from, float to)
    {
        return CurveSpec{.channels = {{.name = "ramp", .points = {{0, from}, {1, to}}}}};
    }
};

TEST_F(SequenceChunkTest, EveryTrackKindLoadsWithItsKeys)
{
    // The numeric fields differ from one another, so a reader that took one header word for
    // another would fail a check below.
    SequenceSpec s{.name = "intro", .loopMode = 2, .playbackSpeed = 60, .speedType = 1, .length = 90, .originX = -4, .originY = 7, .volume = 0.5f};
    s.tracks = {
        {.type = "GraphicTrack", .name = "sprite", .keyframes = {{.key = 0, .length = 10, .channels = {IntKey(0, {3})}}}},
        {.type = "AudioTrack", .name = "sound", .keyframes = {{.key = 5, .length = 20, .channels = {IntKey(0, {2, 1, 1})}}}},
        {.type = "RealTrack", .name = "rotation", .builtinParameter = 8, .interpolation = 1,
         .keyframes = {{.key = 0, .length = 1, .channels = {RealKey(0, 1.5f)}},
                       {.key = 10, .length = 1, .channels = {RealKey(0, 3.0f, -1, Ramp(0, 2))}}}},
        {.type = "ColourTrack", .name = "image_blend", .builtinParameter = 20,
         .keyframes = {{.key = 0, .length = 4, .stretch = true, .channels = {ColourKey(0, 0xFF00FF00u, 0, Ramp(1, 0)), ColourKey(1, 0x80FFFFFFu)}}}},
        {.type = "BoolTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}, {.key = 2, .channels = {IntKey(0, {256})}}}},
        {.type = "StringTrack", .keyframes = {{.key = 0, .channels = {{.channel = 0, .text = "hello"}}}}},
        {.type = "SequenceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {0})}}}},
        {.type = "SpriteFramesTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {4})}}}},
        {.type = "InstanceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {6})}}}},
        {.type = "GroupTrack", .name = "group", .subTracks = {{.type = "GraphicTrack", .name = "inner"}, {.type = "RealTrack", .name = "position"}}},
        {.type = "ClipMaskTrack", .subTracks = {{.type = "ClipMask_Mask"}, {.type = "ClipMask_Subject"}}},
    };
    game.Sequences({s});
    // The builder only describes the data; the sequence exists once the chunk has been read, so
    // the lookups must follow this line.
    ASSERT_TRUE(ReadChunk("SEQN"));
    CSequence* q = g_SequenceManager.GetSequence(0);
    // ASSERT ends the test here, while EXPECT lets it go on. It is used where later lines would
    // dereference a null pointer or index past the end.
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->m_name, "intro");
    EXPECT_EQ(q->m_loopMode, 2);
    EXPECT_EQ(q->m_playbackSpeed, 60.0f);
    EXPECT_EQ(q->m_speedType, 1);
    EXPECT_EQ(q->m_length, 90.0f);
    EXPECT_EQ(q->m_originX, -4.0f);
    EXPECT_EQ(q->m_originY, 7.0f);
    EXPECT_EQ(q->m_volume, 0.5f);
    EXPECT_TRUE(q->m_fromDataFile);
    EXPECT_EQ(Sequence_Find("intro"), 0);

    // The list runs from the last track of the file to the first.
    const std::vector<CSequenceBaseTrack*> tracks = Tracks(q->m_firstTrack);
    ASSERT_EQ(tracks.size(), 11u);
    // File order gives 1 to 7, then 13, 14, 11 (group) and 8 (clip mask); this is that order
    // backwards.
    const int32_t types[] = {8, 11, 14, 13, 7, 6, 5, 4, 3, 2, 1};
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(tracks[i]->m_type, types[i]) << i;
    EXPECT_EQ(q->m_lastTrack, tracks.back());
    EXPECT_EQ(tracks[1]->m_previous, tracks[0]);

    // Turns a type into its place in the file and counts back from index 10. Type 3 is at place 2,
    // so index 8; type 13 is at place 7, so index 3. Types 8 and 11 are not handled and would pick
    // another track, which is why the clip mask and the group are reached as tracks[0] and
    // tracks[1].
    const auto byType = [&](int32_t type) { return tracks[10 - (type == 13 ? 7 : type == 14 ? 8 : type - 1)]; };
    EXPECT_EQ(static_cast<CGraphicTrackKey*>(Key(byType(1)->m_store, 0, 0))->m_spriteIndex, 3);
    EXPECT_EQ(byType(1)->m_store->m_keyframes[0]->m_length, 10.0f);
    auto* audio = static_cast<CAudioTrackKey*>(Key(byType(2)->m_store, 0, 0));
    EXPECT_EQ(audio->m_soundIndex, 2);
    EXPECT_EQ(audio->m_emitterIndex, 1);
    EXPECT_EQ(audio->m_playbackMode, 1);
    CSequenceBaseTrack* real = byType(3);
    EXPECT_STREQ(real->m_name, "rotation");
    EXPECT_EQ(real->m_builtinParameter, 8);
    EXPECT_EQ(real->m_interpolation, 1);
    EXPECT_EQ(static_cast<CRealTrackKey*>(Key(real->m_store, 0, 0))->m_value, 1.5f);
    auto* curved = static_cast<CRealTrackKey*>(Key(real->m_store, 1, 0));
    // The curve was embedded in the key, so it is present even though the key was built with curve
    // number -1.
    ASSERT_NE(curved->m_curve, nullptr);
    EXPECT_EQ(curved->m_curve->m_id, -1);  // private, outside the curve manager
    EXPECT_EQ(curved->m_curve->m_channels[0]->Evaluate(0.5f), 1.0f);
    // The embedded curve lies between the colour key's words and the next channel record.
    CSequenceBaseTrack* colour = byType(4);
    auto* c0 = static_cast<CColorTrackKey*>(Key(colour->m_store, 0, 0));
    auto* c1 = static_cast<CColorTrackKey*>(Key(colour->m_store, 0, 1));
    EXPECT_EQ(c0->m_colour, 0xFF00FF00u);
    EXPECT_EQ(c0->m_curveIndex, 0);
    ASSERT_NE(c0->m_curve, nullptr);
    // Channel 1 reads correctly only if the reader consumed exactly the bytes of channel 0's
    // embedded curve before it.
    EXPECT_EQ(c1->m_colour, 0x80FFFFFFu);
    EXPECT_EQ(c1->m_curve, nullptr);
    EXPECT_TRUE(colour->m_store->m_keyframes[0]->m_stretch);
    // A bool keeps the lowest byte of its word.
    EXPECT_TRUE(static_cast<CBoolTrackKey*>(Key(byType(5)->m_store, 0, 0))->m_value);
    // 256 is 0x100: the whole word is not zero but its lowest byte is, so the key is false.
    EXPECT_FALSE(static_cast<CBoolTrackKey*>(Key(byType(5)->m_store, 1, 0))->m_value);
    EXPECT_STREQ(static_cast<CStringTrackKey*>(Key(byType(6)->m_store, 0, 0))->m_value, "hello");
    EXPECT_EQ(static_cast<CSequenceTrackKey*>(Key(byType(7)->m_store, 0, 0))->m_sequenceIndex, 0);
    EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(Key(byType(13)->m_store, 0, 0))->m_imageIndex, 4);
    EXPECT_EQ(static_cast<CInstanceTrackKey*>(Key(byType(14)->m_store, 0, 0))->m_objectIndex, 6);
    // Sub-tracks: reversed too, with their parent.
    CSequenceBaseTrack* group = tracks[1];
    const std::vector<CSequenceBaseTrack*> inner = Tracks(group->m_firstSubTrack);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_STREQ(inner[0]->m_name, "position");
    EXPECT_STREQ(inner[1]->m_name, "inner");
    EXPECT_EQ(inner[0]->m_parent, group);
    // The group was written without keyframes, and such a track has no store at all. Code that
    // walks stores must expect null here.
    EXPECT_EQ(group->m_store, nullptr);
    EXPECT_EQ(Tracks(tracks[0]->m_firstSubTrack).size(), 2u);
    // Every track is in the track-id map.
    for (CSequenceBaseTrack* t : tracks) EXPECT_EQ(TrackIdMap_Find(t->m_trackId), t);
}

TEST_F(SequenceChunkTest, EventKeyframesBindingsTagsAndOwnedResourcesReadAsTheirRecordsSay)
{
    SequenceSpec s{.name = "events"};
    // The length of 12 is there to be dropped, and the missing middle text shows that a gap keeps
    // its place instead of shifting "three" forward.
    s.messages = {{.key = 3, .length = 12, .channels = {{.channel = 0, .messages = {"one", std::nullopt, "three"}}}}};
    // The first keyframe names a registered function, the second one that nobody registered, so
    // both outcomes of the name lookup are covered.
    s.moments = {{.key = 8, .channels = {{.channel = 0, .text = "moment_fn"}, {.channel = 1, .text = "moment_fn"}}},
                 {.key = 9, .channels = {{.channel = 0, .text = "no_such_fn"}}}};
    s.bindings = {{3, "on_step"}, {-1, "on_create"}, {3, "on_step_later"}, {0, std::nullopt}, {0, ""}, {9, "on_create"}};
    s.tracks = {{.type = "GraphicTrack",
                 .name = "tagged",
                 .tags = {{.type = 1}, {.type = 7}, {.type = 0, .linkedTrack = 12345}, {.type = 2}, {.type = 0, .linkedTrack = 99}},
                 .resources = {CurveSpec{.channels = {{.points = {{0, 0}, {1, 1}}}}}, std::nullopt},
                 .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}}}};
    game.Sequences({s});
    ASSERT_TRUE(ReadChunk("SEQN"));
    CSequence* q = g_SequenceManager.GetSequence(0);
    ASSERT_NE(q, nullptr);

    // A message keyframe is stored with length 0 and its texts (a missing one as null).
    ASSERT_EQ(q->m_messageStore->m_count, 1);
    EXPECT_EQ(q->m_messageStore->m_keyframes[0]->m_key, 3.0f);
    EXPECT_EQ(q->m_messageStore->m_keyframes[0]->m_length, 0.0f);
    auto* message = static_cast<CMessageEventKey*>(Key(q->m_messageStore, 0, 0));
    ASSERT_EQ(message->m_messageCount, 3);
    EXPECT_STREQ(message->m_messages[0], "one");
    EXPECT_EQ(message->m_messages[1], nullptr);
    EXPECT_STREQ(message->m_messages[2], "three");

    // Bindings: the -1 one and the 9 one count; the empty ones do not; the later 3 wins.
    EXPECT_EQ(q->m_namedEventCount, 4);
    int32_t later = -1;
    Code_Function_Find("on_step_later", &later);
    // The map holds function numbers, so the expected value is looked up by name instead of being
    // written as a constant that depends on registration order.
    ASSERT_NE(q->m_eventMap.Find(3), nullptr);
    EXPECT_EQ(*q->m_eventMap.Find(3), later);
    // The record for -1 was counted above, yet it gets no entry in the map.
    EXPECT_EQ(q->m_eventMap.Find(-1), nullptr);

    // Tags: the unknown type makes none, the later link replaces the earlier one.
    CSequenceBaseTrack* track = q->m_firstTrack;
    EXPECT_NE(track->FindTag(1), nullptr);
    EXPECT_NE(track->FindTag(2), nullptr);
    EXPECT_EQ(track->FindTag(7), nullptr);
    ASSERT_NE(track->FindTag(0), nullptr);
    EXPECT_EQ(track->FindTag(0)->linkedTrackId, 99);
    // Five tag records leave three tags: types 1 and 2, and one of type 0, whose second record
    // took the place of the first.
    EXPECT_EQ(track->m_tags->count, 3);
    // One owned curve, registered in the curve manager; the other resource is only its name.
    ASSERT_EQ(track->m_ownedCurveCount, 1);
    CAnimCurve* owned = track->m_ownedCurves[0];
    // Unlike a curve embedded in a key, which keeps the id -1, an owned curve gets a real id and
    // can be found through the manager.
    EXPECT_GE(owned->m_id, 0);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(owned->m_id), owned);
    EXPECT_EQ(SequenceTrack_FindOwnedCurve(track, owned->m_id), owned);
    EXPECT_EQ(SequenceTrack_FindOwnedCurve(track, owned->m_id + 1), nullptr);
    // The key block follows the tags and resources in the record, so a correct keyframe count also
    // shows that both were read to their exact end.
    ASSERT_EQ(track->m_store->m_count, 1);

    // Preparation binds the members and the first moment channel's function.
    ASSERT_EQ(Sequence_Prepare(), 1);
    // The binding for 3 surfaces under this member name, with the later function winning here as
    // it did in the map.
    const RValue* step = q->FindVarByName("event_step");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(RValue_IsFunctionObject(step));
    EXPECT_EQ(static_cast<const CScriptRef*>(step->pObj)->m_tag, std::string("on_step_later"));
    // A member without a binding keeps the number -1 it was made with.
    const RValue* unbound = q->FindVarByName("event_create");
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(unbound->val, -1.0);
    auto* first = static_cast<CMomentEventKey*>(q->m_momentStore->m_keyframes[0]->GetFirstChannel());
    EXPECT_TRUE(RValue_IsFunctionObject(first->FindVarByName("event")));
    // The name is gone once preparation has run, and the same holds below for the name that did
    // not resolve. Anything that needs it must read it earlier.
    EXPECT_EQ(first->m_functionName, nullptr);
    auto* unresolved = static_cast<CMomentEventKey*>(Key(q->m_momentStore, 1, 0));
    const RValue* none = unresolved->FindVarByName("event");
    ASSERT_NE(none, nullptr);
    // A failed lookup does not fail Sequence_Prepare; the member exists and reads as -1.
    EXPECT_EQ(RValue_ToReal(none), -1.0);
    EXPECT_EQ(unresolved->m_functionName, nullptr);
}

TEST_F(SequenceChunkTest, EmptyChunksLoadAsNoSequences)
{
    game.AddRaw("SEQN", {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(ReadChunk("SEQN"));
    EXPECT_EQ(g_SequenceManager.m_liveSequences, 0);
    // Having nothing to prepare still counts as success and returns 1.
    EXPECT_EQ(Sequence_Prepare(), 1);
}

TEST_F(SequenceChunkTest, SeveralSequencesTakeTheIdsOfTheirRecords)
{
    game.Sequences({{.name = "a"}, {.name = "b"}, {.name = "c"}});
    ASSERT_TRUE(ReadChunk("SEQN"));
    // Ids follow file order, although the tracks inside a sequence are listed in reverse.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(g_SequenceManager.GetSequence(i)->m_id, i);
    EXPECT_EQ(Sequence_Find("c"), 2);
    EXPECT_STREQ(Sequence_Name(1), "b");
    EXPECT_EQ(Sequence_Find("d"), -1);
}

// A damaged sequence chunk: a count set far beyond the data at the given word of the first
// sequence record (counted from the record's start), or a broken type name.
TEST_F(SequenceChunkTest, CountsThatDoNotFitFailTheLoad)
{
    struct Case {
        const char* what;
        size_t word;  // word of the record to overwrite
        // Several counts are picked to overflow 32-bit size arithmetic: 0x40000000 texts of 4
        // bytes make 2^32, which wraps to 0 and would look as if it fitted.
        uint32_t value;
    };
    // The record: 8 header words, message count (8), then one message keyframe of 5 head words
    // and a channel record (channel, message count, a text): words 9-16; track count at 17;
    // the track: type name 18, name 19, parameter 20, traits 21, creation 22, tag count 23,
    // resource count 24, sub-track count 25, then the key block: keyframe count 26, keyframe
    // head 27-31 (channel count at 31).
    const Case cases[] = {
        {"message keyframe count", 8, 0x7FFFFFFF},
        {"message channel count", 13, 0x10000000},
        {"message text count", 15, 0x40000000},
        {"track count", 17, 0x20000000},
        {"tag count", 23, 0x7FFFFFFF},
        {"resource count", 24, 0x7FFFFFFF},
        {"sub-track count", 25, 0x1000000},
        {"keyframe count", 26, 0x7FFFFFF0},
        {"key channel count", 31, 0x7FFFFFFF},
        {"type name", 18, 0},
    };
    for (const Case& c : cases) {
        GameDataBuilder g;
        SequenceSpec s{.name = "damaged"};
        s.messages = {{.key = 0, .channels = {{.channel = 0, .messages = {"hi"}}}}};
        s.tracks = {{.type = "GraphicTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}}}};
        ChunkWriter& w = g.Sequences({s});
        // The record is 36 words long, so it starts 144 bytes before the end of what has been
        // written. Changing the spec above changes this number and the word positions in the
        // table.
        const size_t record = w.Size() - 4 * 36;  // the record's last word is the moment count
        // The word must be patched before Build copies the chunk into the image. Track count, word
        // 17, lies 68 bytes into the record.
        w.Set32(record + 4 * c.word, c.value);
        image = g.Build();
        const size_t body = Image_BodyOf(image, "SEQN");
        EXPECT_FALSE(Sequence_LoadChunk(image.data() + body, static_cast<int64_t>(Image_SizeOf(image, "SEQN")), image.data(),
                                        static_cast<int64_t>(image.size())))
            << c.what;
        // The manager is global, so whatever a failed load left behind is dropped before the next
        // case.
        Sequence_FreeAll();
    }
}

TEST_F(SequenceChunkTest, TracksNestedBeyondReasonFailInsteadOfExhaustingTheStack)
{
    SequenceTrackSpec deep{.type = "GroupTrack"};
    // Each pass wraps the previous track in a new group, which ends as 201 groups nested in one
    // another.
    for (int i = 0; i < 200; ++i) deep = SequenceTrackSpec{.type = "GroupTrack", .subTracks = {deep}};
    game.Sequences({{.name = "deep", .tracks = {deep}}});
    EXPECT_FALSE(ReadChunk("SEQN"));
}

TEST_F(SequenceChunkTest, AnUnknownTrackTypeFailsTheLoad)
{
    // An unknown track type rejects the whole chunk, whereas an unknown tag type is merely
    // skipped, as the tag of type 7 shows above.
    game.Sequences({{.name = "odd", .tracks = {{.type = "WobbleTrack"}}}});
    EXPECT_FALSE(ReadChunk("SEQN"));
}

}  // namespace
