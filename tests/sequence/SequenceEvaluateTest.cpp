// Parameter tracks evaluated at head positions: rows of real and colour keys with and without
// interpolation, holds, curves, string keys, creation tracks, and rebuilds when a key changes;
// and the node matrices and the world matrix of an element.
#include <cmath>
#include <tuple>
#include <cstring>

#include "room/Layers.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceTestSupport.h"

namespace {

struct KeyAt {
    float frame, length;
    std::vector<std::pair<int32_t, double>> channels;  // channel, value (colour tracks: the word)
    CAnimCurve* curve = nullptr;
    bool stretch = false;
};

CTrackKeyBase* MakeKey(int32_t type, int32_t channel, double value, CAnimCurve* curve)
{
    CTrackKeyBase* key;
    if (type == SEQ_TRACK_COLOUR) {
        auto* k = new CColorTrackKey();
        k->m_colour = static_cast<uint32_t>(value);
        k->m_embeddedCurve = curve != nullptr;
        k->m_curve = curve;
        key = k;
    } else {
        auto* k = new CRealTrackKey();
        k->m_value = static_cast<float>(value);
        k->m_embeddedCurve = curve != nullptr;
        k->m_curve = curve;
        key = k;
    }
    key->m_channel = channel;
    return key;
}

CSequenceBaseTrack* ValueTrack(int32_t type, int32_t parameter, int32_t interpolation, const std::vector<KeyAt>& keys)
{
    auto* track = new CSequenceBaseTrack(type);
    track->m_builtinParameter = parameter;
    track->m_interpolation = interpolation;
    for (const KeyAt& k : keys) {
        auto* map = new KeyChannelMap(1);
        for (const auto& [channel, value] : k.channels) map->Insert(channel, MakeKey(type, channel, value, k.curve));
        EXPECT_TRUE(track->m_store->AddKeyframe(k.frame, k.length, k.stretch, false, map));
    }
    return track;
}

float Row(CSequenceBaseTrack* track, int32_t row, float head, float length = 60)
{
    float v = -999;
    EXPECT_TRUE(SequenceTrack_EvaluateThroughLinks(track, row, head, length, &v)) << "row " << row << " at " << head;
    return v;
}

// A curve of one linear channel through the points (x, value).
CAnimCurve* LinearCurve(const std::vector<std::pair<float, float>>& points)
{
    auto* curve = new CAnimCurve();
    auto* channel = new CAnimCurveChannel();
    std::vector<CCurvePoint*> list;
    for (const auto& [x, v] : points) {
        auto* p = new CCurvePoint();
        p->m_x = x;
        p->m_value = v;
        list.push_back(p);
    }
    channel->SetPoints(list.data(), static_cast<int32_t>(list.size()));
    CAnimCurveChannel* channels[] = {channel};
    curve->SetChannels(channels, 1);
    return curve;
}

class SequenceEvaluateTest : public SequenceTest {};

TEST_F(SequenceEvaluateTest, RealRowsInterpolateOrStepBetweenKeysAndHoldBeyondThem)
{
    struct Case {
        const char* what;
        int32_t interpolation;
        std::vector<KeyAt> keys;
        std::vector<std::pair<float, float>> headValue;
    };
    const Case cases[] = {
        {"interpolated", 1, {{0, 1, {{0, 0}}}, {10, 1, {{0, 10}}}}, {{-5, 0}, {0, 0}, {5, 5}, {7.5f, 7.5f}, {10, 10}, {30, 10}}},
        {"stepped", 0, {{0, 1, {{0, 0}}}, {10, 1, {{0, 10}}}}, {{0, 0}, {5, 0}, {9.99f, 0}, {10, 10}, {12, 10}}},
        {"a key of length 4 holds, then ramps", 1, {{0, 4, {{0, 0}}}, {10, 1, {{0, 6}}}}, {{3, 0}, {4, 0}, {7, 3}, {10, 6}}},
        {"a stretching key holds to the next", 1, {{0, 1, {{0, 2}}, nullptr, true}, {10, 1, {{0, 4}}}}, {{9, 2}, {10, 4}}},
        {"a stretching last key holds to the end", 1, {{0, 1, {{0, 2}}}, {10, 1, {{0, 4}}, nullptr, true}}, {{30, 4}, {61, 4}}},
        {"one key", 1, {{5, 1, {{0, 3}}}}, {{0, 3}, {5, 3}, {50, 3}}},
    };
    for (const Case& c : cases) {
        CSequenceBaseTrack* track = ValueTrack(SEQ_TRACK_REAL, 8, c.interpolation, c.keys);
        for (const auto& [head, value] : c.headValue) EXPECT_FLOAT_EQ(Row(track, 0, head), value) << c.what << " at " << head;
    }
}

TEST_F(SequenceEvaluateTest, ColourRowsAreTheBytesOfTheKeyAndPackBackAndHoldAFrameShorter)
{
    CSequenceBaseTrack* track = ValueTrack(SEQ_TRACK_COLOUR, 10, 1, {{0, 1, {{0, static_cast<double>(0xFFFF0000u)}}}});
    // Rows: alpha, red, green, blue.
    EXPECT_FLOAT_EQ(Row(track, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(Row(track, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(Row(track, 2, 0), 0.0f);
    EXPECT_FLOAT_EQ(Row(track, 3, 0), 1.0f);
    uint32_t packed = 0;
    ASSERT_TRUE(SequenceColourTrack_Evaluate(track, 0, 60, &packed));
    EXPECT_EQ(packed, 0xFFFF0000u);
    // Red 0 to 255: a key of length 4 holds to frame 3 (one earlier than a real track), then ramps.
    CSequenceBaseTrack* ramp = ValueTrack(SEQ_TRACK_COLOUR, 10, 1,
                                          {{0, 4, {{0, static_cast<double>(0xFF000000u)}}}, {9, 1, {{0, static_cast<double>(0xFF0000FFu)}}}});
    EXPECT_FLOAT_EQ(Row(ramp, 1, 3), 0.0f);
    EXPECT_NEAR(Row(ramp, 1, 6), 0.5f, 1e-6);
    ASSERT_TRUE(SequenceColourTrack_Evaluate(ramp, 9, 60, &packed));
    EXPECT_EQ(packed, 0xFF0000FFu);
}

TEST_F(SequenceEvaluateTest, CurveKeysMapTheCurveOverTheKeySpan)
{
    // The curve rises from 0 to 8 over the key of length 20 starting at 10.
    CSequenceBaseTrack* track = ValueTrack(SEQ_TRACK_REAL, 14, 1, {{10, 20, {{0, 0}}, LinearCurve({{0, 0}, {1, 8}})}});
    EXPECT_FLOAT_EQ(Row(track, 0, 10), 0.0f);
    EXPECT_FLOAT_EQ(Row(track, 0, 15), 2.0f);
    EXPECT_FLOAT_EQ(Row(track, 0, 30), 8.0f);
    // The second row of a one-channel curve uses the key's first channel and the last curve channel.
    EXPECT_FLOAT_EQ(Row(track, 1, 20), 4.0f);
}

TEST_F(SequenceEvaluateTest, AChangedKeyOrCurvePointIsSeenAtTheNextEvaluation)
{
    CSequenceBaseTrack* track = ValueTrack(SEQ_TRACK_REAL, 8, 1, {{0, 1, {{0, 0}}}, {10, 1, {{0, 10}}}});
    EXPECT_FLOAT_EQ(Row(track, 0, 5), 5.0f);
    auto* key = static_cast<CRealTrackKey*>(track->m_store->m_keyframes[1]->GetFirstChannel());
    key->m_value = 20;
    key->MarkChanged();
    EXPECT_FLOAT_EQ(Row(track, 0, 5), 10.0f);
    // Unchanged, it stays (and evaluating again changes nothing).
    EXPECT_FLOAT_EQ(Row(track, 0, 5), 10.0f);

    CAnimCurve* curve = LinearCurve({{0, 0}, {1, 8}});
    CSequenceBaseTrack* curved = ValueTrack(SEQ_TRACK_REAL, 8, 1, {{0, 10, {{0, 0}}, curve}});
    EXPECT_FLOAT_EQ(Row(curved, 0, 10), 8.0f);
    CCurvePoint* end = curve->m_channels[0]->m_points[1];
    end->m_value = 2;
    end->MarkChanged();
    EXPECT_FLOAT_EQ(Row(curved, 0, 10), 2.0f);
}

TEST_F(SequenceEvaluateTest, ParametersFillTheNodeAndCreationTracksWriteOnce)
{
    auto* graphic = new CSequenceBaseTrack(SEQ_TRACK_GRAPHIC);
    auto add = [&](CSequenceBaseTrack* t, bool creation) {
        t->m_creationTrack = creation;
        graphic->AddSubTrack(t);
    };
    // In list order (each added at the head): position from a creation track, a second creation
    // track on position (ignored), a rotation track that moves, and an image-index track.
    add(ValueTrack(SEQ_TRACK_REAL, 18, 0, {{0, 1, {{0, 3}}}}), false);
    add(ValueTrack(SEQ_TRACK_REAL, 8, 1, {{0, 1, {{0, 0}}}, {10, 1, {{0, 90}}}}), false);
    add(ValueTrack(SEQ_TRACK_REAL, 14, 1, {{0, 1, {{0, 70}, {1, 80}}}}), true);
    add(ValueTrack(SEQ_TRACK_REAL, 14, 1, {{0, 1, {{0, 7}, {1, 8}}}}), true);
    auto* node = new TrackEvalNode();
    SequenceTrack_EvaluateParameters(graphic, 5, 60, node, ~0u);
    EXPECT_EQ(node->m_posX, 7.0f);
    EXPECT_EQ(node->m_posY, 8.0f);
    EXPECT_EQ(node->m_rotation, 45.0f);
    EXPECT_EQ(node->m_imageIndex, 3.0f);
    EXPECT_EQ(node->m_explicitlySet, 8);
    EXPECT_EQ(node->m_haveMask, 0x4000u | 0x80100u | 0x40000u);
    EXPECT_EQ(node->m_creationMask, 0x4000u);
    // Next evaluation: the position stays from before but is no longer reported as had.
    node->m_posX = 1;
    SequenceTrack_EvaluateParameters(graphic, 10, 60, node, ~0u);
    EXPECT_EQ(node->m_posX, 1.0f);
    EXPECT_EQ(node->m_rotation, 90.0f);
    EXPECT_EQ(node->m_haveMask, 0x80100u | 0x40000u);
}

TEST_F(SequenceEvaluateTest, StringTracksAnswerTheTextOfTheKeyHoldingTheHead)
{
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_STRING);
    for (const auto& [frame, text] : std::vector<std::pair<float, const char*>>{{0, "first"}, {5, "second"}}) {
        auto* key = new CStringTrackKey();
        key->m_channel = 0;
        key->m_value = Sequence_CopyText(text);
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(track->m_store->AddKeyframe(frame, 5, false, false, map));
    }
    struct Case {
        float head;
        const char* want;
    };
    for (const Case& c : {Case{0, "first"}, Case{4.5f, "first"}, Case{5, "second"}, Case{10, "second"}, Case{11, nullptr}}) {
        const char* got = SequenceStringTrack_Evaluate(track, c.head, 10);
        if (c.want == nullptr) EXPECT_EQ(got, nullptr) << c.head;
        else EXPECT_STREQ(got, c.want) << c.head;
    }
}

TEST_F(SequenceEvaluateTest, NodeMatricesPutTheOriginAtThePositionAfterScaleAndRotation)
{
    float m[16];
    // Origin (4, 2), scale 2, rotation 90, position (10, 20): the origin lands on the position,
    // and the point one to the right of the origin goes two along the rotated x axis.
    TrackEvalNode_BuildMatrix(m, 10, 20, 2, 2, 90, 4, 2);
    auto apply = [&](float x, float y) { return std::pair<float, float>{x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13]}; };
    auto [ox, oy] = apply(4, 2);
    EXPECT_NEAR(ox, 10, 1e-4);
    EXPECT_NEAR(oy, 20, 1e-4);
    auto [rx, ry] = apply(5, 2);
    Matrix r;
    Matrix_BuildRotationZ(&r, 90);
    EXPECT_NEAR(rx, 10 + 2 * r.m[0][0], 1e-4);
    EXPECT_NEAR(ry, 20 + 2 * r.m[0][1], 1e-4);

    // An element at rest with no origin, offset or turn leaves the world as it is.
    CSequence* sequence = g_SequenceManager.NewSequence();
    CLayerSequenceElement element;
    Matrix world;
    SequenceElement_WorldMatrix(&element, sequence, &world);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    EXPECT_EQ(std::memcmp(&world, &identity, sizeof world), 0);
    CLayer layer;
    layer.x = 3;
    element.layer = &layer;
    element.x = 5;
    sequence->m_originX = 1;
    SequenceElement_WorldMatrix(&element, sequence, &world);
    EXPECT_EQ(world.m[3][0], 7.0f);  // 5 + 3 - 1
}

TEST_F(SequenceEvaluateTest, SpriteFramesTracksGiveTheFrameOfTheKeyAtTheHead)
{
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_SPRITE_FRAMES);
    EXPECT_EQ(SequenceSpriteFramesTrack_GetImageIndex(track, 0), -1.0f) << "no keys";
    // Frame 0 at 2 (length 2), frame 4 at 6 (length 4).
    for (const auto& [at, length, frame] : std::vector<std::tuple<float, float, int32_t>>{{2, 2, 0}, {6, 4, 4}}) {
        auto* key = new CSpriteFramesTrackKey();
        key->m_channel = 0;
        key->m_imageIndex = frame;
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(track->m_store->AddKeyframe(at, length, false, false, map));
    }
    struct Case {
        float head, want;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{5, 4}, Case{6, 4}, Case{8, 4.5f}, Case{12, -1}}) {
        // Before the first key: its frame; between the keys: the next one's; inside the first:
        // towards the second; inside the last: on by its length; past it: none.
        EXPECT_FLOAT_EQ(SequenceSpriteFramesTrack_GetImageIndex(track, c.head), c.want) << c.head;
    }
}

}  // namespace
