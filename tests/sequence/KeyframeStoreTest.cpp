/*
 * Exercises the keyframe store: sorted insertion, finding the keyframe that holds a position,
 * listing the keyframes a move of the head crosses, and passing change stamps up from key to
 * keyframe to store. Stores are filled through the Store helper from short lists of spans, and the
 * expected results are indices into the sorted keyframes. The searches rely on the order that
 * insertion keeps, and the change test relies on the global change counter, which moves when a key
 * is made.
 */
#include <utility>

#include "sequence/SequenceTestSupport.h"

namespace {

struct Span {
    float key;
    float length;
    bool stretch = false;
};

class KeyframeStoreTest : public SequenceTest {
protected:
    // Adds the keyframes without a channel map and expects each to be accepted, so a list that
    // repeats a position fails right here.
    CKeyFrameStore* Store(const std::vector<Span>& spans, int32_t keyClass = SEQ_KEY_MESSAGE)
    {
        auto* store = new CKeyFrameStore(keyClass);
        for (const Span& s : spans) EXPECT_TRUE(store->AddKeyframe(s.key, s.length, s.stretch, false, nullptr));
        return store;
    }
    // Gives the positions in stored order, so that comparing them with a list checks the sorting
    // as well as the content.
    static std::vector<float> Positions(const CKeyFrameStore* store)
    {
        std::vector<float> p;
        for (int32_t i = 0; i < store->m_count; ++i) p.push_back(store->m_keyframes[i]->m_key);
        return p;
    }
};

TEST_F(KeyframeStoreTest, KeyframesAreKeptSortedAndAPositionIsTakenOnce)
{
    CKeyFrameStore* store = Store({{0, 1}, {10, 1}});
    auto* map = new KeyChannelMap(1);
    map->Insert(0, TrackKey_New(SEQ_KEY_MESSAGE));
    // The map now belongs to the new keyframe, so unlike the refused one below it is not deleted
    // here.
    EXPECT_TRUE(store->AddKeyframe(5, 2, false, false, map));
    EXPECT_EQ(Positions(store), (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(store->m_keyframes[1]->m_length, 2.0f);
    EXPECT_EQ(store->m_keyframes[1]->GetFirstChannel(), *map->Find(0));
    // The same position again is refused and its map not taken.
    auto* refused = new KeyChannelMap(1);
    EXPECT_FALSE(store->AddKeyframe(5, 1, false, false, refused));
    EXPECT_EQ(store->m_count, 3);
    // A refused map stays with the caller, who has to free it.
    delete refused;
    // Added at the front and at the end.
    EXPECT_TRUE(store->AddKeyframe(-3, 1, false, false, nullptr));
    EXPECT_TRUE(store->AddKeyframe(30, 1, false, false, nullptr));
    EXPECT_EQ(Positions(store), (std::vector<float>{-3, 0, 5, 10, 30}));
}

// A keyframe holds its start but not its end: one at 0 with length 10 holds 0 and 5, but not 10.
// Stretch overrides the length, so the one at 10 with length 1 still holds 25, up to the next
// keyframe at 30.
TEST_F(KeyframeStoreTest, TheKeyframeHoldingAPositionIsFoundAtTheBoundsOfItsExtent)
{
    struct Case {
        std::vector<Span> spans;
        float position;
        // Length of the whole sequence, which matters only for a position at its exact end: 30 is
        // held by a keyframe over 20..30 when the sequence is 30 long, but not when it is 40.
        float length;
        int32_t index;
    };
    const Case cases[] = {
        {{{0, 10}, {20, 5}}, 5, 30, 0},
        {{{0, 10}, {20, 5}}, 0, 30, 0},
        {{{0, 10}, {20, 5}}, 10, 30, -1},  // the end of a span is outside it
        {{{0, 10}, {20, 5}}, 12, 30, -1},
        {{{0, 10}, {20, 5}}, 22, 30, 1},
        {{{0, 10}, {20, 5}}, 25, 30, -1},
        {{{0, 10}, {20, 5}}, -1, 30, -1},
        // A stretching keyframe lasts until the next one; a stretching last one for ever.
        {{{0, 5}, {10, 1, true}, {30, 5}}, 25, 40, 1},
        {{{0, 5}, {10, 1, true}, {30, 5}}, 30, 40, 2},
        {{{0, 5}, {10, 1, true}, {30, 5}}, 32, 40, 2},
        {{{0, 5}, {10, 1, true}}, 1000000, 40, 1},
        // The last keyframe also holds the exact end of a sequence that ends with it.
        {{{20, 10}}, 30, 30, 0},
        {{{20, 10}}, 30, 40, -1},
        {{{0, 10}, {20, 10}}, 30, 30, 1},
        {{}, 0, 30, -1},
    };
    for (const Case& c : cases) {
        CKeyFrameStore* store = Store(c.spans);
        EXPECT_EQ(store->FindKeyframeIndex(c.position, c.length), c.index) << "position " << c.position;
    }
}

TEST_F(KeyframeStoreTest, FindKeyframeGivesTheKeyframeAndItsSuccessorWithoutTheEndRule)
{
    CKeyFrameStore* store = Store({{0, 10}, {20, 10}});
    Keyframe* current = nullptr;
    Keyframe* next = nullptr;
    store->FindKeyframe(5, &current, &next);
    EXPECT_EQ(current, store->m_keyframes[0]);
    EXPECT_EQ(next, store->m_keyframes[1]);
    // Cleared so that an answer left from the lookup before cannot pass for this one's.
    current = next = nullptr;
    store->FindKeyframe(25, &current, &next);
    EXPECT_EQ(current, store->m_keyframes[1]);
    EXPECT_EQ(next, nullptr);
    current = next = nullptr;
    // There is no sequence length to pass here, so 30 is simply past the keyframe over 20..30.
    store->FindKeyframe(30, &current, &next);
    EXPECT_EQ(current, nullptr);
    store->FindKeyframe(15, &current, &next);
    EXPECT_EQ(current, nullptr);
    // In a gap there is no successor either, although a keyframe follows at 20.
    EXPECT_EQ(next, nullptr);
}

// The index ranges a move of the head reports, as the callers walk them.
std::vector<int32_t> Crossed(const CKeyFrameStore* store, int32_t mode, float stepInverse, float length, float from,
                             float to, float direction, bool inclusive)
{
    // Two ranges, because a move that wraps or turns can cross two separate stretches. A first of
    // -1 marks a range that is not used.
    int32_t first[2], last[2];
    std::vector<int32_t> indices;
    const bool any = store->GetKeysInRange(mode, stepInverse, length, from, to, direction, first, last, inclusive);
    for (int r = 0; r < 2; ++r) {
        if (first[r] == -1) continue;
        // Moving backwards gives a range whose last index is below its first, so it is walked
        // downwards to keep the order of crossing.
        const int32_t step = last[r] >= first[r] ? 1 : -1;
        // The last index belongs to the range, so the end test comes after the push; a range of
        // one index yields exactly one entry.
        for (int32_t i = first[r];; i += step) {
            indices.push_back(i);
            if (i == last[r]) break;
        }
    }
    // The returned flag must agree with the ranges.
    EXPECT_EQ(any, !indices.empty());
    return indices;
}

// Leaving out the end keeps a keyframe from being reported twice by consecutive moves: 10 to 20
// gives index 1 only, and the keyframe at 20 belongs to the move that starts there. The start of
// the sequence is the exception going backwards, as 10 to 0 reports both 1 and 0. In the turning
// case the head runs from 3 down to 0 and back up to 2, a distance of 5, which fits a stepInverse
// of 0.2.
TEST_F(KeyframeStoreTest, AMoveReportsTheKeyframesAtItsStartButNotAtItsEndUnderEachLoopMode)
{
    struct Case {
        const char* what;
        int32_t mode;
        float stepInverse;
        float from, to, direction;
        bool inclusive;
        std::vector<int32_t> indices;
    };
    // Length-0 keyframes at 0, 10 and 20 in a sequence of length 30.
    const Case cases[] = {
        {"once forward", 0, 0.1f, 10, 20, 1, false, {1}},
        {"once forward inclusive", 0, 0.1f, 10, 20, 1, true, {1}},
        {"once forward to the end", 0, 0.1f, 10, 30, 1, true, {1, 2}},
        {"once forward to the end, not inclusive", 0, 0.1f, 10, 30, 1, false, {1, 2}},
        {"once inside a gap", 0, 0.1f, 11, 19, 1, true, {}},
        {"once backward", 0, 0.1f, 20, 10, -1, false, {2}},
        {"once backward to the start", 0, 0.1f, 10, 0, -1, true, {1, 0}},
        {"loop wrapped forward", 1, 0.1f, 25, 5, 1, false, {0}},
        {"loop wrapped forward inclusive", 1, 0.1f, 25, 5, 1, true, {0}},
        {"loop wrapped backward", 1, 0.1f, 5, 25, -1, true, {0}},
        {"loop plain forward", 1, 0.1f, 0, 15, 1, true, {0, 1}},
        {"ping-pong turning at the start", 2, 0.2f, 3, 2, 1, true, {0}},
        {"ping-pong plain forward", 2, 0.2f, 5, 12, 1, true, {1}},
        {"unknown mode", 7, 0.1f, 0, 30, 1, true, {}},
    };
    // One store serves all cases, since Crossed only reads it.
    CKeyFrameStore* store = Store({{0, 0}, {10, 0}, {20, 0}});
    for (const Case& c : cases)
        EXPECT_EQ(Crossed(store, c.mode, c.stepInverse, 30, c.from, c.to, c.direction, c.inclusive), c.indices) << c.what;
}

TEST_F(KeyframeStoreTest, AnEmptyStoreReportsNothing)
{
    CKeyFrameStore* store = Store({});
    EXPECT_EQ(Crossed(store, 1, 1, 30, 0, 30, 1, true), std::vector<int32_t>{});
    EXPECT_EQ(store->FindKeyframeIndex(0, 0), -1);
}

TEST_F(KeyframeStoreTest, AChangedKeyShowsInItsKeyframeAndStoreAndARefreshRunsOncePerCounterValue)
{
    CKeyFrameStore* store = Store({{0, 1}});
    Keyframe* keyframe = store->m_keyframes[0];
    CTrackKeyBase* key = TrackKey_New(SEQ_KEY_REAL);
    // The keyframe has a map of its own although Store passed none. Inserting straight into it
    // tells neither the keyframe nor the store.
    keyframe->m_channels->Insert(0, key);
    EXPECT_TRUE(store->HasChangedSince(0));  // rolls the new key up
    const int32_t seen = store->m_changeStamp;
    // The store takes over the stamp of the changed key below it.
    EXPECT_EQ(seen, key->m_changeStamp);
    // Only a later stamp counts as a change; an equal one does not.
    EXPECT_FALSE(store->HasChangedSince(seen));
    key->MarkChanged();
    EXPECT_TRUE(store->HasChangedSince(seen));
    EXPECT_TRUE(keyframe->HasChangedSince(seen));
    // Refreshed at this counter value: a later change of the key is not seen until the counter
    // moves (a refresh runs at most once per value), and then it is.
    const int32_t stamp = store->m_changeStamp;
    // Sets the stamp by hand, because the counter must stay where it is for the refresh to be
    // skipped.
    key->m_changeStamp = g_SequenceChangeCounter + 5;
    EXPECT_EQ(store->m_refreshStamp, g_SequenceChangeCounter);
    EXPECT_FALSE(store->HasChangedSince(stamp));
    CTrackKeyBase* other = TrackKey_New(SEQ_KEY_REAL);  // moves the counter
    (void)other;
    EXPECT_TRUE(store->HasChangedSince(stamp));
}

}  // namespace
