/*
 * Timelines are tested at two levels: directly, as lists of timed moments kept in a table, and as
 * an instance runs them in a game. The direct tests build a timeline in code or load one from a
 * chunk, then check searches, edits, shifting indexes and the refusal of damaged data. The game
 * tests load one timeline and one object, start the room and compare each frame's trace with the
 * moments the position should have passed. Both fixtures empty the timeline table after each test,
 * so indexes start from 0 again.
 */
#include "game/GameRunSupport.h"
#include "sequence/SequenceTestSupport.h"
#include "value/InstanceServices.h"

namespace {

class TimeLineTest : public SequenceTest {
protected:
    // Each moment's script is its place in the given list, so GetEvent tells which insertion a
    // moment came from.
    static CTimeLine* WithScripts(const std::vector<int32_t>& times)
    {
        CTimeLine* t = TimeLine_Data(TimeLine_Add());
        for (size_t i = 0; i < times.size(); ++i) t->InsertMoment(times[i], static_cast<int32_t>(i));
        return t;
    }
    static std::vector<int32_t> Times(const CTimeLine* t)
    {
        std::vector<int32_t> times;
        for (int32_t k = 0; k < t->GetMomentCount(); ++k) times.push_back(t->GetTime(k));
        return times;
    }
};

TEST_F(TimeLineTest, MomentSearchesFindTheMomentsAroundAPosition)
{
    const CTimeLine* t = WithScripts({10, 20, 30});
    struct Case {
        double position;
        int32_t firstAtOrAfter;
        int32_t lastAtOrBefore;
    };
    // With moments at 10, 20 and 30, position 20.5 falls between indexes 1 and 2, while an exact
    // hit such as 20 satisfies both searches. Beyond the last moment the forward search gives the
    // count, 3; before the first moment the backward search gives -1.
    const Case cases[] = {
        {20.5, 2, 1}, {31, 3, 2}, {9.9, 0, -1}, {20, 1, 1}, {10, 0, 0}, {30, 2, 2}, {-5, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t->FirstMomentAtOrAfter(c.position), c.firstAtOrAfter) << c.position;
        EXPECT_EQ(t->LastMomentAtOrBefore(c.position), c.lastAtOrBefore) << c.position;
    }
    const CTimeLine* empty = WithScripts({});
    EXPECT_EQ(empty->FirstMomentAtOrAfter(3), 0);
    EXPECT_EQ(empty->LastMomentAtOrBefore(3), -1);
    EXPECT_EQ(t->FindMomentIndex(20), 1);
    EXPECT_EQ(t->FindMomentIndex(25), -1);
    // An index outside the list reads as 0. For an event that cannot be mistaken for a script n,
    // which is held as the odd number 2n + 1.
    EXPECT_EQ(t->GetEvent(-1), 0u);
    EXPECT_EQ(t->GetTime(3), 0);
}

TEST_F(TimeLineTest, MomentsAreInsertedInOrderReplacedAndDeleted)
{
    CTimeLine* t = WithScripts({10, 20});
    t->InsertMoment(15, 7);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{10, 15, 20}));
    EXPECT_EQ(t->GetEvent(1), 2u * 7 + 1);
    t->InsertMoment(20, 9);  // taken: nothing changes
    // Time 20 keeps script 1 from WithScripts, so its event stays 3 and does not become 19.
    EXPECT_EQ(t->GetEvent(2), 2u * 1 + 1);
    t->InsertMoment(5, 3);
    t->InsertMoment(25, 4);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{5, 10, 15, 20, 25}));
    t->SetMomentScript(10, 11);
    // Inserting time 5 moved time 10 from index 0 to 1; scripts are set by time but read back by
    // index.
    EXPECT_EQ(t->GetEvent(1), 2u * 11 + 1);
    t->SetMomentScript(12, 11);  // no such moment
    EXPECT_EQ(Times(t).size(), 5u);
    t->DeleteMoment(5);
    // No moment lies at 6, so only the deletion of 5 shows in the list.
    t->DeleteMoment(6);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{10, 15, 20, 25}));
    EXPECT_EQ(t->GetEvent(0), 2u * 11 + 1);
    t->Clear();
    EXPECT_EQ(t->GetMomentCount(), 0);
    t->DeleteMoment(10);
}

TEST_F(TimeLineTest, TheTableNamesAddedTimelinesAndMovesLaterOnesDownOnDelete)
{
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(TimeLine_Add(), i);
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_Name(3), "__newtimeline3");
    // The pointer is kept across the deletion to show that the same object moves from slot 2 to
    // slot 1, with its name still numbered 2.
    CTimeLine* third = TimeLine_Data(2);
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_Data(1), third);
    EXPECT_STREQ(TimeLine_Name(1), "__newtimeline2");
    EXPECT_EQ(TimeLine_Find("__newtimeline3"), 2);
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
    for (int32_t index : {-1, 3, 99}) {
        EXPECT_STREQ(TimeLine_Name(index), "<undefined>");
        EXPECT_FALSE(TimeLine_Delete(index));
        EXPECT_FALSE(TimeLine_Exists(index));
    }
    EXPECT_EQ(TimeLine_Count(), 3);
    TimeLine_Free();
    // Freeing an already empty table must be harmless.
    TimeLine_Free();
    EXPECT_EQ(TimeLine_Number(), 0);
}

TEST_F(TimeLineTest, TheTimelineChunkLoadsMomentsNamesAndEmptySlots)
{
    game.TimeLines({{.name = "waves", .moments = {{0, -1}, {5, -1}, {12, -1}}}, {.empty = true}, {.name = "other"}});
    ASSERT_TRUE(ReadChunk("TMLN"));
    // The number includes the empty slot, the count does not: 3 slots, 2 timelines.
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_STREQ(TimeLine_Name(0), "waves");
    EXPECT_EQ(Times(TimeLine_Data(0)), (std::vector<int32_t>{0, 5, 12}));
    EXPECT_EQ(TimeLine_Data(1), nullptr);
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("other"), 2);
    // Deleting a timeline from the data leaves its name (which lies in the data) alone.
    EXPECT_TRUE(TimeLine_Delete(0));
    // The empty slot moves down as well, to index 0, which puts "other" at 1.
    EXPECT_STREQ(TimeLine_Name(1), "other");
    // Preparing the moments leaves the running code as it found it: an error of what runs
    // after it (an extension's start, say) is not reported as one of a timeline's moments.
    g_VMRunningCode = VMRunningCode{.kind = 3, .subType = 0, .index = 7};
    EXPECT_EQ(TimeLine_Prepare(), 1);
    EXPECT_EQ(g_VMRunningCode.kind, 3);
    EXPECT_EQ(g_VMRunningCode.index, 7);
    // The running code is global, so it is reset here to keep it out of later tests.
    g_VMRunningCode = VMRunningCode{};
}

TEST_F(TimeLineTest, DamagedTimelineChunksFailTheLoad)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // the body; 0xEEEEEEEE becomes the offset of word 2
    };
    // Each case goes one field deeper: the words before the damaged one lead the reader on to it,
    // such as one record with one moment at time 10 whose event offset lies far outside the image.
    const Case cases[] = {
        {"count", {0x7FFFFFFF}},
        {"record offset", {1, 0x7FFFFFF0}},
        {"moment count", {1, 0xEEEEEEEE, 0, 0x10000000}},
        {"event record offset", {1, 0xEEEEEEEE, 0, 1, 10, 0x7FFFFFF0}},
        {"empty body", {}},
    };
    for (const Case& c : cases) {
        GameDataBuilder g;
        ChunkWriter& w = g.Add("TMLN");
        for (uint32_t word : c.words) {
            // Word 2 starts 8 bytes into the body, after the count and the record offset.
            if (word == 0xEEEEEEEE) w.Local(8);
            else w.U32(word);
        }
        image = g.Build();
        const size_t body = Image_BodyOf(image, "TMLN");
        // The reader is called directly because ReadChunk builds the fixture's own game and gives
        // false for a chunk it cannot find, which would look like a refused load.
        EXPECT_FALSE(TimeLine_Load(image.data() + body, static_cast<int64_t>(Image_SizeOf(image, "TMLN")), image.data(),
                                   static_cast<int64_t>(image.size())))
            << c.what;
        // Whatever a failed load left in the table must not reach the next case.
        TimeLine_Free();
    }
}

// Timelines run by instances through the frame step.
class TimeLineGameTest : public GameRunFixture {
protected:
    void TearDown() override
    {
        GameRunFixture::TearDown();
        Sequence_Shutdown();
    }
    // An object whose create event starts timeline 0 at the speed, looping or not.
    bool LoadTimelineGame(const std::vector<int32_t>& times, float speed, bool loops)
    {
        std::vector<TimeLineSpec::Moment> moments;
        for (int32_t time : times) moments.push_back({time, TraceCode("m" + std::to_string(time))});
        game.TimeLines({{.name = "tl", .moments = moments}});
        // The action runs only at the create event, after this function has returned, so speed and
        // loops are captured by value.
        actions["create"] = [speed, loops](CInstance* i) {
            i->SetTimelineIndex(0);
            i->GetPathAndTimeline()->timelineSpeed = speed;
            i->m_InstanceFlags |= INSTANCE_TIMELINE_RUNNING;
            if (loops) i->m_InstanceFlags |= INSTANCE_TIMELINE_LOOPS;
        };
        RoomSpec room;
        room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
        return LoadGame({{.name = "runner", .events = {{0, 0, "create"}}}}, {room});
    }
    // One entry per frame, empty when no moment ran, so the position in the list shows the timing.
    std::vector<std::string> Frames(int n)
    {
        std::vector<std::string> frames;
        for (int i = 0; i < n; ++i) {
            Frame();
            frames.push_back(TakeTrace());
        }
        return frames;
    }
};

TEST_F(TimeLineGameTest, AnInstanceRunsTheMomentsItsPositionPassesInOrder)
{
    ASSERT_TRUE(LoadTimelineGame({0, 1, 2, 3}, 2.0f, false));
    Start();
    EXPECT_EQ(TakeTrace(), "create@100001");
    // A step runs the moments from the old position up to, but not including, the new one: 0 to 2
    // runs m0 and m1, 2 to 4 runs m2 and m3, and then nothing is left.
    EXPECT_EQ(Frames(3), (std::vector<std::string>{"m0@100001 m1@100001", "m2@100001 m3@100001", ""}));
}

TEST_F(TimeLineGameTest, ALoopingTimelineStartsAgainAfterItsLastMoment)
{
    ASSERT_TRUE(LoadTimelineGame({0, 2}, 1.0f, true));
    Start();
    TakeTrace();
    // The third frame runs m2 and moves the position to 3, past the last moment, so the next frame
    // begins at 0 again: a round takes three frames.
    EXPECT_EQ(Frames(6), (std::vector<std::string>{"m0@100001", "", "m2@100001", "m0@100001", "", "m2@100001"}));
}

TEST_F(TimeLineGameTest, ATimelineRunsBackwardsAtANegativeSpeed)
{
    ASSERT_TRUE(LoadTimelineGame({1, 3, 5}, -1.0f, false));
    actions["start"] = [](CInstance*) {};
    Start();
    TakeTrace();
    // The position is set after the create event has started the timeline, as running backwards
    // needs moments below it.
    Run_Room->m_Active.m_pFirst->GetPathAndTimeline()->timelinePosition = 5.0f;
    // Backwards, the starting position is included and the end is not: 5 to 4 runs m5, 4 to 3 runs
    // nothing, and 3 to 2 runs m3.
    EXPECT_EQ(Frames(5), (std::vector<std::string>{"m5@100001", "", "m3@100001", "", "m1@100001"}));
}

}  // namespace
