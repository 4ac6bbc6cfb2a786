// Audio tracks of a sequence instance on the real sound engine (a device that mixes only when
// asked): an emitter made per key when the instance starts, the key's sound started while the
// key holds the head from the offset the head gives, kept while the head moves on, started again
// when it stands still or turns, stopped when the head leaves the key, paused and resumed with the
// instance, and everything freed with it.
#include "audio/AudioTestSupport.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SequenceTestSupport.h"
#include "support/WaveFixtures.h"

namespace {

class SequencePlayAudioTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        GameDataBuilder game;
        game.Header({});
        game.Sounds({{.name = "hum", .fileName = "hum.wav"}});
        game.AudioData({wave::Pcm16(1, 48000, std::vector<int16_t>(48000, 1000))});
        ASSERT_TRUE(StartGame(game));
        // 30 frames a second; the sound's key holds frames [10, 30).
        sequence = g_SequenceManager.NewSequence();
        sequence->m_length = 60;
        sequence->m_playbackSpeed = 30;
        auto* track = new CSequenceBaseTrack(SEQ_TRACK_AUDIO);
        auto* key = new CAudioTrackKey();
        key->m_channel = 0;
        key->m_soundIndex = 0;
        key->m_playbackMode = 1;
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(track->m_store->AddKeyframe(10, 20, false, false, map));
        sequence->AddTrack(track);
        instance = g_SequenceManager.NewInstance();
        instance->m_sequenceIndex = sequence->m_id;
        SequenceStack_Push(sequence);
        SequenceInstance_PrepareAudioTracks(instance, sequence->m_firstTrack);
        SequenceStack_Pop();
    }
    void TearDown() override
    {
        if (instance != nullptr) SequenceInstance_ReleaseAll(instance, true);
        Sequence_Shutdown();
        GC_FreeAllObjects();
        EngineTest::TearDown();
    }
    // One evaluation as the per-step update makes it; answers the sound playing (-1 none).
    int32_t Evaluate(float previous, float head)
    {
        instance->m_previousHeadPosition = previous;
        instance->m_headPosition = head;
        const float direction = head < previous ? -1.0f : 1.0f;
        Matrix world;
        Matrix_SetIdentity(&world);
        SequenceStack_Push(sequence);
        TrackEvalNode** cursor = &instance->m_firstNode;
        SequenceManager_EvaluateTracks(nullptr, sequence, instance, cursor, instance, &world, nullptr, sequence->m_firstTrack, head,
                                       previous, direction, false);
        SequenceStack_Pop();
        EXPECT_EQ(SequenceStack_Count(), 0);
        return instance->m_firstNode != nullptr ? instance->m_firstNode->m_value1 : -1;
    }

    CSequence* sequence = nullptr;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequencePlayAudioTest, TheKeysSoundPlaysWhileTheKeyHoldsTheHead)
{
    ASSERT_EQ(SequenceInstance_SoundSlotCount(instance), 1);
    const int32_t emitter = [&] {
        int32_t e = -1;
        SequenceInstance_ForEachSound(instance, [](SequenceSoundSlot* s, void* out) { *static_cast<int32_t*>(out) = s->emitter; }, &e);
        return e;
    }();
    EXPECT_TRUE(Audio_EmitterExists(emitter));

    EXPECT_EQ(Evaluate(4, 5), -1) << "before the key";
    const int32_t first = Evaluate(11, 12);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(Audio_IsPlaying(first));
    EXPECT_NEAR(Audio_GetTrackPos(first), 2.0 / 30.0, 1e-3) << "two frames into the key";
    EXPECT_EQ(instance->m_firstNode->m_value0, emitter);
    EXPECT_EQ(Evaluate(12, 13), first) << "moving on keeps it";

    struct Case {
        const char* what;
        float previous, head;
        double position;  // seconds into the sound
    };
    const Case restarts[] = {
        {"standing still starts it again", 13, 13, 3.0 / 30.0},
        {"turning back starts it from the key's end", 13, 12, 17.0 / 30.0},
    };
    int32_t last = first;
    for (const Case& c : restarts) {
        const int32_t now = Evaluate(c.previous, c.head);
        EXPECT_GT(now, 0) << c.what;
        EXPECT_NE(now, last) << c.what;
        EXPECT_NEAR(Audio_GetTrackPos(now), c.position, 1e-3) << c.what;
        last = now;
    }

    SequenceInstance_Pause(instance);
    EXPECT_TRUE(Audio_IsPaused(last));
    SequenceInstance_Play(instance);
    EXPECT_FALSE(Audio_IsPaused(last));

    EXPECT_EQ(Evaluate(29, 31), -1) << "past the key";
    SequenceInstance_ReleaseAll(instance, true);
    EXPECT_FALSE(Audio_EmitterExists(emitter));
    EXPECT_EQ(SequenceInstance_SoundSlotCount(instance), 0);
}

}  // namespace
