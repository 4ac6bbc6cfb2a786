/*
 * Checks the sequence data model on its own, without running a room or a frame step. Small helpers
 * build tracks whose keys name objects or other sequences, and the tests then read back what the
 * model derives from them: kinds and class names, change stamps, parameter and type ids, list
 * order, linked key stores and the objects a sequence uses. The later tests cover shared state,
 * namely the manager's slot tables, the map from track ids to tracks and the global event queues.
 * Their exact ids and counts hold only if each test starts with these empty.
 */
#include <algorithm>

#include "platform/MemoryManager.h"
#include "sequence/SequenceTestSupport.h"

namespace {

class SequenceModelTest : public SequenceTest {
protected:
    // Puts one key per object at frames 0, 1, 2 and so on, each of length 1, so the keys abut
    // without overlapping. {9, 4} gives object 9 at frame 0 and object 4 at frame 1; -1 is stored
    // like any other index.
    static CSequenceBaseTrack* InstanceTrack(const std::vector<int32_t>& objects)
    {
        auto* track = new CSequenceBaseTrack(SEQ_TRACK_INSTANCE);
        float at = 0;
        for (int32_t object : objects) {
            auto* map = new KeyChannelMap(1);
            auto* key = static_cast<CInstanceTrackKey*>(TrackKey_New(SEQ_KEY_INSTANCE));
            key->m_objectIndex = object;
            map->Insert(0, key);
            track->m_store->AddKeyframe(at, 1, false, false, map);
            at += 1;
        }
        return track;
    }
    // The key holds only an index, so a test can point a sequence back at one that contains it, or
    // at an index such as 42 that no sequence has.
    static CSequenceBaseTrack* SequenceTrack(int32_t sequence)
    {
        auto* track = new CSequenceBaseTrack(SEQ_TRACK_SEQUENCE);
        auto* map = new KeyChannelMap(1);
        auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(SEQ_KEY_SEQUENCE));
        key->m_sequenceIndex = sequence;
        map->Insert(0, key);
        track->m_store->AddKeyframe(0, 1, false, false, map);
        return track;
    }
    // GetObjects hands over a list that the caller must release with QV_FREE, so the values are
    // copied out first.
    static std::vector<int32_t> Objects(const CSequence* sequence)
    {
        int32_t* list = nullptr;
        int32_t count = 0;
        sequence->GetObjects(&list, &count);
        std::vector<int32_t> objects(list, list + count);
        QV_FREE(list);
        return objects;
    }
};

TEST_F(SequenceModelTest, ObjectsAndTheirClassesCarryTheKindsScriptsTellThemApartBy)
{
    auto* sequence = g_SequenceManager.NewSequence();
    EXPECT_EQ(sequence->m_kind, 8);
    EXPECT_EQ(sequence->m_messageStore->m_kind, 14);
    EXPECT_EQ(g_SequenceManager.NewInstance()->m_kind, 9);
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_REAL);
    EXPECT_EQ(track->m_kind, 10);
    EXPECT_EQ(track->m_store->m_keyClass, SEQ_KEY_REAL);
    EXPECT_EQ(TrackKey_New(SEQ_KEY_COLOUR)->m_kind, 16);
    // A group has no keys of its own and therefore no store; code that walks tracks must expect
    // null here.
    EXPECT_EQ((new CSequenceBaseTrack(SEQ_TRACK_GROUP))->m_store, nullptr);
    EXPECT_EQ((new TrackEvalNode())->m_kind, 18);
    // Each new object takes the counter, which moves on.
    const int32_t before = g_SequenceChangeCounter;
    // The counter has to be read directly before this call, because every object made moves it.
    // With the counter at n, the key gets n in both stamps and the counter becomes n + 1.
    auto* key = TrackKey_New(SEQ_KEY_BOOL);
    EXPECT_EQ(key->m_changeStamp, before);
    EXPECT_EQ(key->m_refreshStamp, before);
    EXPECT_EQ(g_SequenceChangeCounter, before + 1);
    EXPECT_EQ(TrackKey_New(12345), nullptr);
    // Their script class names.
    struct Case {
        KXObjectBase* object;
        const char* name;
    };
    // Not every kind has a class name of its own: the audio track answers the plain track name and
    // the moment key the plain key data name.
    const Case names[] = {
        {sequence, "Sequence"},
        {sequence->m_momentStore, "SequenceKeyframeStore"},
        {new Keyframe(), "SequenceKeyframe"},
        {track, "SequenceRealTrack"},
        {new CSequenceBaseTrack(SEQ_TRACK_COLOUR), "SequenceColourTrack"},
        {new CSequenceBaseTrack(SEQ_TRACK_CLIPMASK), "SequenceClipMaskTrack"},
        {new CSequenceBaseTrack(SEQ_TRACK_AUDIO), "SequenceTrack"},
        {TrackKey_New(SEQ_KEY_SPRITE_FRAMES), "SequenceSpriteFramesKeyframeData"},
        {TrackKey_New(SEQ_KEY_MESSAGE), "SequenceMessageEventKeyframeData"},
        {TrackKey_New(SEQ_KEY_MOMENT), "SequenceKeyframeData"},
        {new TrackEvalNode(), "SequenceEvalNode"},
    };
    for (const Case& c : names) EXPECT_STREQ(c.object->m_class, c.name);
}

TEST_F(SequenceModelTest, TrackNamesGiveTheirParameterWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int32_t id;
    };
    // Case is ignored but spelling is not: "IMAGE_INDEX" gives 18, while "image index" with a
    // space gives 0. Unknown, empty and null names also give 0.
    const Case cases[] = {
        {"gain", 5},  {"PITCH", 6},         {"falloff", 7},         {"rotation", 8},    {"blend_add", 9},
        {"blend_multiply", 10}, {"mask", 12}, {"subject", 13},  {"Position", 14},   {"scale", 15},
        {"origin", 16}, {"image_speed", 17}, {"IMAGE_INDEX", 18}, {"image index", 0}, {"image_angle", 19},
        {"image_blend", 20}, {"width", 0},   {"", 0},               {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SequenceTrack_ParameterFromName(c.name), c.id) << (c.name ? c.name : "(none)");
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_REAL);
    track->SetName("Scale");
    // This overload reads the name from the track and stores the id in the track itself.
    SequenceTrack_ParameterFromName(track);
    EXPECT_EQ(track->m_builtinParameter, 15);
}

TEST_F(SequenceModelTest, StoredTypeNamesAreComparedFromTheirThirdCharacter)
{
    // The first two characters are skipped whatever they are, so "QV" and "xy" both work. Without
    // a prefix, "RealTrack" is compared as "alTrack" and gives 0. Unlike parameter names, the rest
    // must match in case.
    EXPECT_EQ(SequenceTrack_TypeFromName("QVRealTrack"), 3);
    EXPECT_EQ(SequenceTrack_TypeFromName("xyClipMask_Subject"), 10);
    EXPECT_EQ(SequenceTrack_TypeFromName("RealTrack"), 0);
    EXPECT_EQ(SequenceTrack_TypeFromName("QVrealtrack"), 0);
    EXPECT_EQ(SequenceTrack_TypeFromName("Q"), 0);
    EXPECT_EQ(SequenceTrack_TypeFromName(nullptr), 0);
}

TEST_F(SequenceModelTest, TracksAreAddedAtTheHeadAndATagReplacesOneOfItsType)
{
    auto* sequence = g_SequenceManager.NewSequence();
    CSequenceBaseTrack* a = new CSequenceBaseTrack(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* b = new CSequenceBaseTrack(SEQ_TRACK_AUDIO);
    sequence->AddTrack(a);
    sequence->AddTrack(b);
    EXPECT_EQ(Tracks(sequence->m_firstTrack), (std::vector<CSequenceBaseTrack*>{b, a}));
    // Adding at the head leaves the first track added as the last in the list.
    EXPECT_EQ(sequence->m_lastTrack, a);
    EXPECT_EQ(a->m_previous, b);
    EXPECT_EQ(b->m_previous, nullptr);
    a->AddTag(new TrackTag{TRACK_TAG_LINK, 5, nullptr});
    a->AddTag(new TrackTag{TRACK_TAG_LINK, b->m_trackId, nullptr});
    // The second link replaces the first, id 5, so the count stays at 1 and the lookup finds b.
    EXPECT_EQ(a->FindTag(TRACK_TAG_LINK)->linkedTrackId, b->m_trackId);
    EXPECT_EQ(a->m_tags->count, 1);
    // A linked track reads the keys of the track its link names.
    EXPECT_EQ(a->GetKeyframeStore(), b->m_store);
    EXPECT_EQ(b->GetKeyframeStore(), b->m_store);
    // A link to itself, or to nothing, reads its own store.
    b->AddTag(new TrackTag{TRACK_TAG_LINK, b->m_trackId, nullptr});
    EXPECT_EQ(b->GetKeyframeStore(), b->m_store);
    CSequenceBaseTrack* c = new CSequenceBaseTrack(SEQ_TRACK_GRAPHIC);
    c->AddTag(new TrackTag{TRACK_TAG_LINK, -7, nullptr});
    EXPECT_EQ(c->GetKeyframeStore(), c->m_store);
}

TEST_F(SequenceModelTest, GetObjectsListsEachObjectOnceInTheOrderFoundAndEndsOnASequenceInsideItself)
{
    CSequence* outer = g_SequenceManager.NewSequence();
    CSequence* inner = g_SequenceManager.NewSequence();
    inner->AddTrack(InstanceTrack({9, 4}));
    inner->AddTrack(SequenceTrack(outer->m_id));  // the outer one again: walked once
    outer->AddTrack(SequenceTrack(inner->m_id));
    auto* group = new CSequenceBaseTrack(SEQ_TRACK_GROUP);
    group->AddSubTrack(InstanceTrack({7}));
    outer->AddTrack(group);
    auto* clip = new CSequenceBaseTrack(SEQ_TRACK_CLIPMASK);
    clip->m_maskTrack = InstanceTrack({3, -1});
    clip->m_subjectTrack = InstanceTrack({5});
    outer->AddTrack(clip);
    outer->AddTrack(InstanceTrack({2, 3, 2, -1}));
    outer->AddTrack(SequenceTrack(42));  // names no sequence
    // The walk starts at the track added last. 42 adds nothing, the instance track gives 2 and 3,
    // the clip mask adds 5 from its subject (its mask's 3 is already listed), the group gives 7
    // and the inner sequence 9 and 4. Every -1 is left out.
    EXPECT_EQ(Objects(outer), (std::vector<int32_t>{2, 3, 5, 7, 9, 4}));
    // Starting from the inner sequence gives the same order, because its head track leads to the
    // outer one before its own 9 and 4 are reached.
    EXPECT_EQ(Objects(inner), (std::vector<int32_t>{2, 3, 5, 7, 9, 4}));
}

TEST_F(SequenceModelTest, SlotsAreReusedLowestFirstAndOutOfRangeIndicesNameNothing)
{
    CSequence* s0 = g_SequenceManager.NewSequence();
    CSequence* s1 = g_SequenceManager.NewSequence();
    CSequence* s2 = g_SequenceManager.NewSequence();
    EXPECT_EQ(s0->m_id, 0);
    EXPECT_EQ(s2->m_id, 2);
    // Three sequences leave a table of four, so the slot count is not the number of live
    // sequences.
    EXPECT_EQ(g_SequenceManager.m_sequenceSlots, 4);
    g_SequenceManager.DeleteSequence(s1);
    EXPECT_EQ(g_SequenceManager.m_liveSequences, 2);
    EXPECT_FALSE(Sequence_Exists(1));
    // The freed slot 1 is taken before slot 3, which has not been used yet.
    EXPECT_EQ(g_SequenceManager.NewSequence()->m_id, 1);
    g_SequenceManager.DeleteSequence(s1);  // no longer in the table
    EXPECT_EQ(g_SequenceManager.m_liveSequences, 3);
    // Index 3 lies inside the table but its slot is empty; 4 and above lie past its end. Both
    // cases must answer null.
    for (int32_t index : {-1, 3, 4, 5, 1 << 30}) EXPECT_EQ(g_SequenceManager.GetSequence(index), nullptr) << index;

    CAnimCurve* c0 = g_AnimCurveManager.NewCurve();
    CAnimCurve* c1 = g_AnimCurveManager.NewCurve();
    g_AnimCurveManager.RemoveCurve(c0);
    g_AnimCurveManager.RemoveCurve(c0);
    g_AnimCurveManager.RemoveCurve(nullptr);
    // Two curves were made and only the first removal counts; the repeated one and the null one
    // leave the total at 1.
    EXPECT_EQ(g_AnimCurveManager.m_liveCurves, 1);
    EXPECT_TRUE(AnimCurve_Exists(c1->m_id));
    EXPECT_FALSE(AnimCurve_Exists(0));
    EXPECT_EQ(g_AnimCurveManager.NewCurve()->m_id, 0);

    CSequenceInstance* i0 = g_SequenceManager.NewInstance();
    EXPECT_EQ(i0->m_id, 0);
    EXPECT_EQ(g_SequenceManager.GetInstance(0), i0);
    g_SequenceManager.DeleteInstance(i0);
    EXPECT_EQ(g_SequenceManager.GetInstance(0), nullptr);
    EXPECT_EQ(g_SequenceManager.m_liveInstances, 0);
}

TEST_F(SequenceModelTest, ATrackThatGoesLeavesTheTrackIdMapAndTakesItsOwnedCurvesOutOfTheManager)
{
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_REAL);
    CAnimCurve* curve = g_AnimCurveManager.NewCurve();
    track->AddOwnedCurve(curve);
    const int32_t id = track->m_trackId;
    EXPECT_EQ(TrackIdMap_Find(id), track);
    // Called directly, so the clean-up is checked without waiting for the track to be collected.
    track->ClearWeakRefs();
    EXPECT_EQ(TrackIdMap_Find(id), nullptr);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(curve->m_id), nullptr);
    EXPECT_EQ(g_AnimCurveManager.m_liveCurves, 0);
    // Track ids only grow.
    EXPECT_GT((new CSequenceBaseTrack(SEQ_TRACK_BOOL))->m_trackId, id);
}

TEST_F(SequenceModelTest, PendingEventQueuesKeepTheOrderOfTheirCalls)
{
    auto* keyframe = new Keyframe();
    for (int32_t i = 0; i < 5; ++i) Sequence_QueueMessage(keyframe, 100 + i);
    ASSERT_EQ(g_SequenceMessageQueue.count, 5);
    // The entries are read by index up to the count, not the capacity, which is already 8 with
    // five messages queued.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(g_SequenceMessageQueue.items[i].value, 100 + i);
    EXPECT_EQ(g_SequenceMessageQueue.capacity, 8);
    CSequenceInstance* instance = g_SequenceManager.NewInstance();
    Sequence_QueueMoment(keyframe, instance);
    // A moment's value is the address of the instance, not its id, so the instance must still
    // exist when the entry is read back.
    EXPECT_EQ(g_SequenceMomentQueue.items[0].value, reinterpret_cast<intptr_t>(instance));
}

}  // namespace
