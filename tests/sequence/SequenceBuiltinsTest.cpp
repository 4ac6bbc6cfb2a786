/*
 * Calls the sequence, curve, asset and timeline built-ins as scripts do and compares the text of
 * their results or errors. Objects come either from the built-ins themselves or from chunks built
 * in memory and loaded by Read; results that later calls need are held and passed on by handle.
 * The step tables run from top to bottom over shared global tables, so a step sees what the
 * earlier ones changed and cannot be moved freely. A second fixture reads and writes the
 * properties of curves, channels and points directly on the objects and checks that evaluation
 * follows.
 */
#include "builtins/BuiltinsTestSupport.h"
#include "data/DsServices.h"
#include "sequence/SequenceTestSupport.h"
#include "support/ThrownValue.h"
#include "value/Array.h"
#include "value/VariableAccess.h"

#include <functional>

void DS_RegisterBuiltins();

namespace {

// The sequence and curve built-ins from bytecode, over tables read from the builder's chunks.
class SequenceBuiltinsTest : public BuiltinsTest {
protected:
    // The data structure built-ins are needed as well, because keyframes come back as ds maps that
    // the tests read, measure and destroy.
    void RegisterGroups() override
    {
        BuiltinsTest::RegisterGroups();
        DS_RegisterBuiltins();
    }
    // The order matters: calls stop first, while the sequence objects they may hold still exist,
    // and the base fixture goes last because the others were set up on top of it.
    void TearDown() override
    {
        StopCalls();
        Sequence_Shutdown();
        BuiltinsTest::TearDown();
    }
    // Builds the image and hands one chunk to its loader; a tag other than SEQN goes to the curve
    // loader. A failed ASSERT here leaves only this helper, and the calling test carries on.
    void Read(GameDataBuilder& game, const char* tag)
    {
        // Kept in a member so that the bytes stay alive after the load, until the fixture goes.
        m_image = game.Build();
        const size_t body = Image_BodyOf(m_image, tag);
        // An offset of 0 means that the image has no such chunk.
        ASSERT_NE(body, 0u);
        const int64_t size = static_cast<int64_t>(Image_SizeOf(m_image, tag));
        const bool ok = std::string(tag) == "SEQN"
                            ? Sequence_LoadChunk(m_image.data() + body, size, m_image.data(), static_cast<int64_t>(m_image.size()))
                            : AnimCurve_LoadChunk(m_image.data() + body, size, m_image.data(), static_cast<int64_t>(m_image.size()));
        ASSERT_TRUE(ok);
    }
    // Calls a built-in and holds on to its result, so that the object lives across further calls.
    // The number returned is for A::H or Held and is not a sequence or curve number.
    int32_t HoldCall(const std::string& function, const std::vector<A>& args = {})
    {
        RValue v = CallValue(function, args);
        return Hold(v);
    }
    // The value comes back as Call shows it, so a string has quotes around it, as in 'said'.
    std::string MapText(int32_t map, const char* key)
    {
        return Call("ds_map_find_value", {R(map), S(key)});
    }
    std::vector<uint8_t> m_image;
};

TEST_F(SequenceBuiltinsTest, SequencesAreMadeReadChangedAndDestroyed)
{
    const int32_t s = HoldCall("sequence_create");
    ASSERT_EQ(Show(Held(s)), "struct");
    CSequence* made = g_SequenceManager.GetSequence(0);
    // This flag decides whether sequence_destroy is allowed, so the two sequences are set to
    // differ in it.
    made->m_fromDataFile = false;
    // Takes slot 1, after the scripted one in slot 0, and the numbers in the steps below rely on
    // that.
    CSequence* fromData = g_SequenceManager.NewSequence();
    fromData->m_fromDataFile = true;
    fromData->SetName("intro");
    // A sequence can be given as a struct, a number or a name, but sequence_exists does not look
    // names up and answers 0 for one. Values are adjusted when set: an fps of -5 reads back as 0
    // while 12.5 is kept, and lengths lose their fraction, so 0.5 becomes 0 and 45.7 becomes 45. A
    // boolean true counts as the number 1: it reads loop mode 0 from slot 1, not the 2 just set on
    // slot 0. Destroying slot 0 leaves slot 1 at its number.
    RunSteps({
        {"sequence_exists", {A::H(s)}, "1"},
        {"sequence_exists", {R(1)}, "1"},
        {"sequence_exists", {R(7)}, "0"},
        {"sequence_exists", {S("intro")}, "0"},
        {"sequence_exists", {}, "error: sequence_exists() - requires a sequence ID or struct"},
        {"sequence_get_name", {A::H(s)}, "''"},
        {"sequence_name", {A::H(s), S("walk")}, "undefined"},
        {"sequence_get_name", {S("walk")}, "'walk'"},
        {"sequence_get_name", {R(1)}, "'intro'"},
        {"sequence_get_name", {R(9)}, "-1"},
        {"sequence_fps", {A::H(s), R(-5)}, "undefined"},
        {"sequence_get_fps", {A::H(s)}, "0"},
        {"sequence_fps", {S("walk"), R(12.5)}, "undefined"},
        {"sequence_get_fps", {R(0)}, "12.5"},
        {"sequence_length", {A::H(s), R(0.5)}, "undefined"},
        {"sequence_get_length", {A::H(s)}, "0"},
        {"sequence_length", {A::H(s), R(45.7)}, "undefined"},
        {"sequence_get_length", {A::H(s)}, "45"},
        {"sequence_loopmode", {A::H(s), R(2)}, "undefined"},
        {"sequence_get_loopmode", {A::H(s)}, "2"},
        {"sequence_get_loopmode", {A::B(true)}, "0"},  // slot 1
        {"sequence_get", {R(1)}, "struct"},
        {"sequence_get", {S("walk")}, "struct"},
        {"sequence_get", {R(5)}, "error: sequence_get() - specified sequence not valid"},
        {"sequence_get_tracks", {A::H(s)}, "[]"},
        {"sequence_get_objects", {A::H(s)}, "[]"},
        {"sequence_destroy", {R(1)}, "error: sequence_destroy() - can't delete a sequence created in the IDE"},
        {"sequence_destroy", {R(99)}, "error: sequence_destroy() - specified sequence not valid"},
        {"sequence_destroy", {}, "error: sequence_destroy() - requires a sequence ID or object"},
        {"sequence_destroy", {A::H(s)}, "-1"},
        {"sequence_exists", {A::H(s)}, "0"},
        {"sequence_exists", {R(1)}, "1"},
    });
}

TEST_F(SequenceBuiltinsTest, TracksAndKeyframesAreListedAndReadIntoMaps)
{
    GameDataBuilder game;
    SequenceSpec s{.name = "seq"};
    // The order of these tracks matters, since the cases below name them by their index in this
    // list. Each carries a key of its own payload type, and the group has only sub-tracks.
    s.tracks = {
        {.type = "GraphicTrack", .name = "sprite", .keyframes = {{.key = 2, .length = 6, .stretch = true, .channels = {IntKey(0, {4})}}}},
        {.type = "AudioTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1, 2, 3})}}}},
        {.type = "RealTrack", .name = "rotation", .resources = {CurveSpec{.channels = {{.points = {{0, 0}, {1, 1}}}}}},
         .keyframes = {{.key = 0, .channels = {RealKey(0, 2.5f, 0)}}, {.key = 4, .disabled = true, .channels = {RealKey(0, 1, 77)}}}},
        {.type = "ColourTrack", .keyframes = {{.key = 0, .channels = {ColourKey(0, 0xFF8000FFu)}}}},
        {.type = "BoolTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}}},
        {.type = "StringTrack", .keyframes = {{.key = 0, .channels = {{.channel = 0, .text = "said"}}}}},
        {.type = "SequenceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {0})}}}},
        {.type = "InstanceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {5})}}, {.key = 3, .channels = {IntKey(0, {2})}}}},
        {.type = "GroupTrack", .subTracks = {{.type = "GraphicTrack", .name = "a"}, {.type = "GraphicTrack", .name = "b"}}},
    };
    game.Sequences({s});
    Read(game, "SEQN");
    const std::vector<CSequenceBaseTrack*> tracks = SequenceTracks(g_SequenceManager.GetSequence(0)->m_firstTrack);
    // The indices from 0 to 8 used below depend on this count, so the test stops if it is wrong.
    ASSERT_EQ(tracks.size(), 9u);
    // Track ids are handed out at load time, so the expected text is put together from the loaded
    // tracks instead of being written down.
    std::string ids = "[";
    for (size_t i = 0; i < tracks.size(); ++i) ids += (i > 0 ? "," : "") + std::to_string(tracks[i]->m_trackId);
    ids += "]";
    // The loaded list runs opposite to the file: the first track of the spec is tracks[8], and the
    // group, index 8 in the spec, is tracks[0]. This turns a spec index into the id of its track.
    const auto id = [&](size_t fileIndex) { return R(tracks[8 - fileIndex]->m_trackId); };
    const CSequenceBaseTrack* group = tracks[0];
    // The expected texts are named locals because the steps take plain char pointers, which must
    // stay valid until RunSteps is done.
    const std::string subIds = "[" + std::to_string(group->m_firstSubTrack->m_trackId) + "," +
                               std::to_string(group->m_firstSubTrack->m_next->m_trackId) + "]";
    // tracks[6] is the rotation track, index 2 in the spec, and the only one with a curve of its
    // own.
    const std::string ownedCurve = "[" + std::to_string(tracks[6]->m_ownedCurves[0]->m_id) + "]";
    // Objects are gathered from the keys of the instance track in keyframe order, giving 5 and
    // then 2. An id that names no track answers -1 for name and type but 0 for its sub-tracks. A
    // keyframe index below 0 or past the last one answers -1, as does index 0 on the group, which
    // has no keyframes.
    RunSteps({
        {"sequence_get_tracks", {R(0)}, ids.c_str()},
        {"sequence_get_objects", {S("seq")}, "[5,2]"},
        {"sequence_track_get_name", {id(0)}, "'sprite'"},
        {"sequence_track_get_name", {id(1)}, "''"},
        {"sequence_track_get_name", {R(-5)}, "-1"},
        {"sequence_track_get_type", {id(7)}, "14"},
        {"sequence_track_get_type", {R(1 << 30)}, "-1"},
        {"sequence_track_get_numkeyframes", {id(2)}, "2"},
        {"sequence_track_get_numkeyframes", {id(8)}, "0"},
        {"sequence_track_get_tracks", {id(8)}, subIds.c_str()},
        {"sequence_track_get_tracks", {R(-1)}, "0"},
        {"sequence_track_get_animcurves", {id(2)}, ownedCurve.c_str()},
        {"sequence_track_get_keyframe", {id(0), R(1)}, "-1"},
        {"sequence_track_get_keyframe", {id(0), R(-1)}, "-1"},
        {"sequence_track_get_keyframe", {id(8), R(0)}, "-1"},
    });
    struct Case {
        // Index of the track in the spec above, which id() turns into a track id.
        size_t track;
        int32_t keyframe;
        // Only the entries named here are compared; the map may hold more.
        std::vector<std::pair<const char*, const char*>> entries;
    };
    const std::string ownedId = std::to_string(tracks[6]->m_ownedCurves[0]->m_id);
    // The integers of a key spread over several entries in order: 1, 2, 3 become the sound, the
    // emitter and the mode. A curve index that names no curve, such as 77, reads as -1. The colour
    // 0xFF8000FF reads as 4286578943, so it is taken as unsigned and does not turn negative.
    const Case cases[] = {
        {0, 0, {{"key", "2"}, {"length", "6"}, {"stretch", "1"}, {"disabled", "0"}, {"sprite_index", "4"}}},
        {1, 0, {{"sound_index", "1"}, {"emitter_index", "2"}, {"mode", "3"}}},
        // Curve index 0 names no curve of the manager but the track's owned one is not embedded
        // in the key either: the manager's curve 0 is the owned curve.
        {2, 0, {{"value", "2.5"}, {"curve_index", ownedId.c_str()}}},
        {2, 1, {{"disabled", "1"}, {"curve_index", "-1"}}},
        {3, 0, {{"value", "4286578943"}}},
        {4, 0, {{"value", "1"}}},
        {5, 0, {{"value", "'said'"}}},
        {6, 0, {{"sequence_index", "0"}}},
        {7, 1, {{"key", "3"}, {"object_index", "2"}}},
    };
    for (const Case& c : cases) {
        const double map = Real("sequence_track_get_keyframe", {id(c.track), R(c.keyframe)});
        // A missing keyframe answers -1, which must not go on to the map calls as an id.
        ASSERT_GE(map, 0) << c.track;
        for (const auto& [key, value] : c.entries) EXPECT_EQ(MapText(static_cast<int32_t>(map), key), value) << c.track << " " << key;
        // The map belongs to the caller, so it is destroyed here for each case.
        Call("ds_map_destroy", {R(map)});
    }
    const double sequenceMap = Real("sequence_track_get_keyframe", {id(6), R(0)});
    // Five entries are the four that describe the keyframe itself, key, length, stretch and
    // disabled, and the one sequence_index.
    EXPECT_EQ(Call("ds_map_size", {R(sequenceMap)}), "5");
    Call("ds_map_destroy", {R(sequenceMap)});
}

// Each of the three built-ins has its own set of supported types, and a type outside it raises an
// error instead of giving an empty object. The error speaks of a track type or a keyframe type;
// the payload built-in uses the keyframe wording too.
TEST_F(SequenceBuiltinsTest, NewTracksKeyframesAndPayloadsAreMadeByType)
{
    struct Case {
        const char* function;
        double type;
        const char* shown;
    };
    const Case cases[] = {
        {"sequence_track_new", 1, "struct"},   {"sequence_track_new", 14, "struct"},
        {"sequence_track_new", 12, "error: Unsupported track type"},
        {"sequence_track_new", 0, "error: Unsupported track type"},
        {"sequence_keyframe_new", 15, "struct"}, {"sequence_keyframe_new", 16, "struct"},
        {"sequence_keyframe_new", 8, "error: Unsupported keyframe type"},
        {"sequence_keyframedata_new", 3, "struct"},
        {"sequence_keyframedata_new", 11, "error: Unsupported keyframe type"},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.function, {R(c.type)}), c.shown) << c.function << " " << c.type;
    // These texts spell the function differently from the name it is called by, and the comparison
    // is exact, so both spellings have to stay as they are.
    EXPECT_EQ(Call("sequence_track_new"), "error: sequencetrack_new() - requires a type parameter");
    EXPECT_EQ(Call("sequence_keyframe_new"), "error: sequencekeyframe_new() - requires a type parameter");
    EXPECT_EQ(Call("sequence_keyframedata_new"), "error: sequencekeyframedata_new() - requires a type parameter");
    // Held so that the new track is still there for the type query that follows.
    const int32_t track = HoldCall("sequence_track_new", {R(4)});
    EXPECT_EQ(Call("sequence_track_get_type", {A::H(track)}), "4");
    const int32_t payload = HoldCall("sequence_keyframedata_new", {R(16)});
    // The kind is looked at before the cast, because static_cast does not check what the object
    // really is.
    EXPECT_EQ(Held(payload).pObj->m_kind, SEQ_KIND_KEY);
    EXPECT_EQ(static_cast<CTrackKeyBase*>(Held(payload).pObj)->m_keyClass, SEQ_KEY_MOMENT);
}

TEST_F(SequenceBuiltinsTest, CurvesAreFoundByNumberOrObjectAndTheirChannelsEvaluate)
{
    GameDataBuilder game;
    game.AnimCurves({{.name = "fade", .channels = {{.name = "x", .points = {{0, 0}, {1, 10}}}, {.name = "y", .type = 2, .points = {{0, 4}, {1, 4}}}}}});
    Read(game, "ACRV");
    const int32_t made = HoldCall("animcurve_create");
    // A channel can be asked for by name or by index; both ways are used here to get the two
    // channels of curve 0.
    const int32_t x = HoldCall("animcurve_get_channel", {R(0), S("x")});
    const int32_t y = HoldCall("animcurve_get_channel", {R(0), R(1)});
    // Made on its own, without points or a curve, to show that evaluating it answers 0.
    const int32_t fresh = HoldCall("animcurve_channel_new");
    // Looking a channel up by a name that is not there, or on a curve that is not there, quietly
    // answers -1, while an index out of range or an object of the wrong type raises an error. On
    // x, 0.25 gives 2.5, and 4 is held to the end of the curve and gives 10. Channel y has the
    // value 4 at both ends and flat handles, so it stays at 4 throughout. Destroying the scripted
    // curve leaves curve 0 in place, which itself cannot be destroyed because it came from data.
    RunSteps({
        {"animcurve_exists", {R(0)}, "1"},
        {"animcurve_exists", {A::H(made)}, "1"},
        {"animcurve_exists", {R(2)}, "0"},
        {"animcurve_exists", {}, "error: animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_get", {R(0)}, "struct"},
        {"animcurve_get", {R(3)}, "error: animcurve_get() - specified curve not valid"},
        {"animcurve_get_channel_index", {R(0), S("y")}, "1"},
        {"animcurve_get_channel_index", {R(0), S("z")}, "-1"},
        {"animcurve_get_channel_index", {R(0), R(1)}, "error: animcurve_get_channel_index() - second parameter must be channel name"},
        {"animcurve_get_channel_index", {R(9), S("y")}, "error: animcurve_get_channel_index() - specified curve not valid"},
        {"animcurve_get_channel", {R(0), S("nothing")}, "-1"},
        {"animcurve_get_channel", {R(5), S("x")}, "-1"},
        {"animcurve_get_channel", {R(0), R(2)}, "error: animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {A::H(x), R(0)},
         "error: animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {"animcurve_get_channel", {A::H(made), S("x")}, "-1"},
        {"animcurve_channel_evaluate", {A::H(x), R(0.25)}, "2.5"},
        {"animcurve_channel_evaluate", {A::H(x), R(4)}, "10"},
        {"animcurve_channel_evaluate", {A::H(y), R(0.5)}, "4"},
        {"animcurve_channel_evaluate", {A::H(fresh), R(0.5)}, "0"},
        {"animcurve_channel_evaluate", {R(0), R(0.5)}, "error: animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_channel_evaluate", {A::H(x)}, "error: animcurvechannel_evaluate() - wrong number of arguments"},
        {"animcurve_point_new", {}, "struct"},
        {"animcurve_destroy", {R(0)}, "error: animcurve_destroy() - can't delete a curve created in the IDE"},
        {"animcurve_destroy", {R(7)}, "error: animcurve_destroy() - specified curve not valid"},
        {"animcurve_destroy", {A::H(made)}, "-1"},
        {"animcurve_exists", {A::H(made)}, "0"},
        {"animcurve_exists", {R(0)}, "1"},
    });
}

TEST_F(SequenceBuiltinsTest, AssetsByNameFindTimelinesSequencesAndCurves)
{
    CSequence* sequence = g_SequenceManager.NewSequence();
    sequence->SetName("seq_walk");
    g_AnimCurveManager.NewCurve()->SetName("curve_fade");
    // The new timeline gets a name with its number in it, which the steps below look up.
    TimeLine_Add();
    // The type numbers tell the three tables apart: 11 for the sequence, 12 for the curve and 8
    // for the timeline. The index is the place in the asset's own table, so the sequence is at 0
    // whatever the others hold.
    RunSteps({
        {"asset_get_index", {S("seq_walk")}, "0"},
        {"asset_get_type", {S("seq_walk")}, "11"},
        {"asset_get_type", {S("curve_fade")}, "12"},
        {"asset_get_type", {S("__newtimeline0")}, "8"},
        {"timeline_exists", {R(0)}, "1"},
        {"timeline_get_name", {R(0)}, "'__newtimeline0'"},
    });
}

TEST_F(SequenceBuiltinsTest, TimelineBuiltinsWorkOverTheTimelineTable)
{
    // Adding at moment 20 twice still leaves two moments, 10 and 20, because the second call
    // reuses the existing one. The largest moment is a position, not a count. Deleting timeline 0
    // moves the next one down, so number 0 then answers with '__newtimeline1' and number 1 is
    // gone. Clearing, in contrast, keeps the timeline in its place.
    RunSteps({
        {"timeline_add", {}, "0"},
        {"timeline_add", {}, "1"},
        {"timeline_name", {R(1)}, "'__newtimeline1'"},
        {"timeline_size", {R(0)}, "0"},
        {"timeline_max_moment", {R(0)}, "0"},
        {"timeline_moment_add_script", {R(0), R(20), R(3)}, "undefined"},
        {"timeline_moment_add_script", {R(0), R(10), R(4)}, "undefined"},
        {"timeline_moment_add_script", {R(0), R(20), R(100005)}, "undefined"},
        {"timeline_size", {R(0)}, "2"},
        {"timeline_max_moment", {R(0)}, "20"},
        {"timeline_moment_clear", {R(0), R(10)}, "undefined"},
        {"timeline_size", {R(0)}, "1"},
        {"timeline_size", {R(5)}, "-1"},
        {"timeline_max_moment", {R(5)}, "-1"},
        {"timeline_delete", {R(5)}, "error: Trying to delete non-existing timeline."},
        {"timeline_delete", {R(0)}, "1"},
        {"timeline_name", {R(0)}, "'__newtimeline1'"},
        {"timeline_name", {R(1)}, "'<undefined>'"},
        {"timeline_clear", {R(0)}, "undefined"},
        {"timeline_exists", {R(0)}, "1"},
        {"timeline_exists", {R(1)}, "0"},
    });
    // The later call made the moment at 20 run script 5.
    TimeLine_Add();
    // Index 1 is the timeline just added, since the steps left only one. The moment starts with
    // event 3, so the call below has something to replace.
    TimeLine_Data(1)->InsertMoment(20, 3);
    Call("timeline_moment_add_script", {R(1), R(20), R(100005)});
    // The script number is stored doubled with 1 added, and 100005 stands for script 5 here, so
    // the event is 2 * 5 + 1 = 11.
    EXPECT_EQ(TimeLine_Data(1)->GetEvent(0), 2u * 5 + 1);
}

}  // namespace

namespace {

// Curves, channels and points as scripts read and write their properties.
class CurvePropertiesTest : public SequenceBuiltinsTest {
protected:
    // Without an index the whole property is read, an array included; with one, a single entry.
    // The value is turned into text before it is released, so the caller has nothing to free.
    static std::string Get(KXObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v;
        RValue_InitUndefined(&v);
        Variable_GetFromInstance(object, KXObjectBase::FindVarId(name), index, &v, false, false);
        std::string shown = Show(v);
        RValue_Release(&v);
        return shown;
    }
    static void Write(KXObjectBase* object, const char* name, const RValue& value)
    {
        Variable_SetOnInstance(object, KXObjectBase::FindVarId(name), ARRAY_INDEX_NONE, &value);
    }
    static RValue Number(double d)
    {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
    // Answers the text of the exception, or an empty string if nothing was thrown, so a missing
    // error shows up as a failed comparison. Exceptions of other types pass through.
    std::string Thrown(const std::function<void()>& f)
    {
        try {
            f();
        } catch (KXQVLException& e) {
            return ThrownText(e);
        }
        return "";
    }
};

TEST_F(CurvePropertiesTest, PropertiesReadAndChangeTheCurveAndItsEvaluation)
{
    GameDataBuilder game;
    game.AnimCurves({{.name = "fade", .channels = {{.name = "x", .points = {{0, 0}, {1, 10}}}}}});
    Read(game, "ACRV");
    CAnimCurve* curve = g_AnimCurveManager.GetCurve(0);
    CAnimCurveChannel* channel = curve->m_channels[0];
    CCurvePoint* last = channel->m_points[1];
    EXPECT_STREQ(curve->m_class, "AnimationCurve");
    EXPECT_STREQ(channel->m_class, "AnimationCurveChannel");
    EXPECT_STREQ(last->m_class, "CurvePoint");
    EXPECT_EQ(Get(curve, "name"), "'fade'");
    EXPECT_EQ(Get(curve, "channels"), "[struct]");
    EXPECT_EQ(Get(channel, "name"), "'x'");
    EXPECT_EQ(Get(channel, "type"), "0");
    EXPECT_EQ(Get(channel, "iterations"), "16");
    EXPECT_EQ(Get(channel, "points"), "[struct,struct]");
    EXPECT_EQ(Get(last, "posx"), "1");
    EXPECT_EQ(Get(last, "value"), "10");
    // A point's new value shows in the next evaluation.
    EXPECT_EQ(channel->Evaluate(0.5f), 5.0f);
    // Writing through the property also marks the point as changed, which a plain assignment to
    // m_value does not do. The line now runs from 0 to 20, so its middle is 10.
    Write(last, "value", Number(20));
    EXPECT_EQ(channel->Evaluate(0.5f), 10.0f);
    // Writing iterations empties the polyline even with the same value.
    Write(channel, "iterations", Number(16));
    EXPECT_EQ(channel->m_polylineCount, 0);
    Write(channel, "type", Number(2));
    EXPECT_EQ(channel->m_curveType, 2);
    // A number written to the name is turned into its text.
    Write(curve, "name", Number(3));
    EXPECT_STREQ(curve->m_name, "3");
    // The points list replaced by an array of points.
    RValue points;
    RValue_InitUndefined(&points);
    Variable_GetFromInstance(channel, KXObjectBase::FindVarId("points"), ARRAY_INDEX_NONE, &points, false, false);
    // Shortens the array to its first point, so that writing it back gives a list of another
    // length.
    EXPECT_TRUE(Array_Resize(points.pArray, 1));
    Write(channel, "points", points);
    // The reference taken by the read is given back once the write is done.
    RValue_Release(&points);
    EXPECT_EQ(channel->m_pointCount, 1);
}

TEST_F(CurvePropertiesTest, IndexesAndWrongElementsRaiseTheirErrors)
{
    CAnimCurve* curve = g_AnimCurveManager.NewCurve();
    CAnimCurveChannel* channel = new CAnimCurveChannel();
    // The list is passed as the address of one pointer with a count of 1.
    curve->SetChannels(&channel, 1);
    // Any index on a property that is not an array is refused, even 0.
    EXPECT_EQ(Thrown([&] { Get(curve, "name", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(Thrown([&] { Get(curve, "channels", 3); }), "Trying to access entry 3 in an array with 1 elements");
    RValue list;
    RValue_InitUndefined(&list);
    Variable_GetFromInstance(curve, KXObjectBase::FindVarId("channels"), ARRAY_INDEX_NONE, &list, false, false);
    // The number 5 is neither a channel nor a point, so the same array serves to provoke both
    // errors below, each naming the entry and the property.
    RValue_InitReal(&list.pArray->m_Array[0], 5);
    EXPECT_EQ(Thrown([&] { Write(curve, "channels", list); }), "Entry 0 in array passed to channels property is not an animation curve channel");
    EXPECT_EQ(Thrown([&] { Write(channel, "points", list); }), "Entry 0 in array passed to points property is not a point");
    RValue_Release(&list);
    // Not an array: nothing happens.
    Write(curve, "channels", Number(1));
    // The curve still has its one channel, so neither the refused array nor the number changed the
    // list.
    EXPECT_EQ(curve->m_channelCount, 1);
}

}  // namespace
