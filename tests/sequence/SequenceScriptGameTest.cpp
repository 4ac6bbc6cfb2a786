// Sequences, curves and sequence elements made, edited and steered by a game's own code: the
// object's create event (assembled bytecode) runs a table of steps over a game with a
// sequence and a curve in its data, noting each step's value.
#include <cstdio>

#include "builtins/Builtins.h"
#include "builtins/ResourceHandlers.h"
#include "builtins/GameHooks.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameHeader.h"
#include "game/GameRunSupport.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/ObjectRuntime.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "value/Array.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SequenceTestSupport.h"

namespace {

// Filled by Note and compared in order at the end. It is global because a built-in handler is a
// plain function with no fixture to write to.
std::vector<std::string> g_notes;

// The value in a few words: 2.5, 'text', true, [..], struct.
std::string Shown(const RValue& v)
{
    // The kinds are written differently on purpose, so a step can tell the real 1 from the bool
    // true and from the text '1'.
    char text[64];
    switch (v.Kind()) {
    // Seventeen digits show a double in full: 20 prints as 20 and 2.5 as 2.5, while a value such
    // as 0.1 would print a long tail. Expected values should be ones that a double holds exactly.
    case VALUE_REAL: std::snprintf(text, sizeof text, "%.17g", v.val); return text;
    // A null string pointer is shown as empty quotes, since building a std::string from null is
    // not allowed.
    case VALUE_STRING: return std::string("'") + (RValue_GetStringPtr(&v) != nullptr ? RValue_GetStringPtr(&v) : "") + "'";
    case VALUE_BOOL: return v.val != 0 ? "true" : "false";
    case VALUE_OBJECT: return "struct";
    case VALUE_ARRAY: {
        std::string all = "[";
        // Elements go through Shown again, so nested arrays work. An array value without storage
        // gives [].
        for (int32_t i = 0; v.pArray != nullptr && i < v.pArray->m_length; ++i) all += (i > 0 ? "," : "") + Shown(v.pArray->m_Array[i]);
        return all + "]";
    }
    default: std::snprintf(text, sizeof text, "kind %u", v.Kind()); return text;
    }
}

// The built-in that the assembled code calls after each step. It records its first argument as
// text and leaves the result alone.
void Note(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) g_notes.push_back(Shown(args[0]));
}

// Builds a create event out of small strings of assembly, runs it in a one-room game and compares
// what it noted. A test calls Link first, then LoadSteps, then Start. The code pieces can be
// joined freely because each either leaves one value on the stack or leaves the stack as it found
// it.
class SequenceScriptGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        // The base comes first, and the notes are emptied because they outlive the fixture of an
        // earlier test.
        GameRunFixture::SetUp();
        g_notes.clear();
        Game_InstallBuiltinHooks();
        JS_InstallHooks();
        JS_RegisterInternalBuiltins();
        Layer_RegisterBuiltins();
        Sequence_RegisterLayerBuiltins();
        // The resource group registers these for games of the newer format only.
        g_GameHeader.newerFormat = true;
        Resource_RegisterSequenceBuiltins();
        // Registered here so that Link can find it by name like the other built-ins.
        Code_Function_Add("note", Note, -1);
        g_RoomHooks.initSequenceElement = SequenceElement_Init;
        g_RoomHooks.deinitSequenceElement = SequenceElement_Deinit;
    }
    void TearDown() override
    {
        // The base takes the game down before the hooks set in SetUp are reset, and the sequence
        // tables are emptied last.
        GameRunFixture::TearDown();
        RoomHooks_Reset();
        BuiltinGameHooks_Reset();
        Sequence_Shutdown();
    }

    // Names the built-ins and variables the code uses, so that the game links them.
    void Link(const std::vector<std::string>& functions, const std::vector<std::string>& variables)
    {
        // Each name is given both to the assembler's name table and to the list of names the game
        // links. This has to happen before LoadSteps, whose code refers to them. A function must
        // already be registered, or its index cannot be found.
        for (const std::string& name : functions) {
            int32_t index = -1;
            ASSERT_TRUE(Code_Function_Find(name.c_str(), &index)) << name;
            names.Function(name, index);
            linkedBuiltins.push_back(name);
        }
        // Covers property names such as loopmode as well as the object's own variables, since both
        // are written as variables in the code.
        for (const std::string& name : variables) {
            names.Variable(name);
            linkedVariables.push_back(name);
        }
    }

    // Code pieces: a self variable, a number, a text, a call, a property and its element.
    static std::string V(const char* name) { return std::string("push.v $") + name + "$ self\n"; }
    // Takes the top value off the stack into a self variable. A step that still needs the value
    // has to push it again with V.
    static std::string Keep(const char* name) { return std::string("pop.v.v $") + name + "$ self\n"; }
    // std::to_string writes six decimals, so 0.25 becomes push.d 0.250000; finer numbers would be
    // rounded. The conversion turns the double into the variant that calls and stores expect.
    static std::string N(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
    // The text is put between the quotes unchanged, so it must not hold a quote itself.
    static std::string T(const char* s) { return std::string("push.s \"") + s + "\"\nconv.s.v\n"; }
    // The arguments' code in call order (pushed last first).
    static std::string Fn(const char* name, const std::vector<std::string>& args = {})
    {
        // For the arguments "Assets", 10, 20, s the code pushes s, 20, 10 and then "Assets", which
        // leaves the first argument on top. An argument may itself be a call, and then the last
        // one runs first.
        std::string code;
        for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
        return code + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
    }
    // The object's code leaves the object on the stack, and the push replaces it with the
    // property. Calls nest: Get(Get(d, "curve"), "name") reads d.curve.name.
    static std::string Get(const std::string& object, const char* name) { return object + "push.v $" + name + "$ stacktop\n"; }
    // Pushes the object, then the index, then reads one element, so GetAt(s, "tracks", 1) means
    // s.tracks[1]. The object has to lie under the index.
    static std::string GetAt(const std::string& object, const char* name, int index)
    {
        return object + "push.e " + std::to_string(index) + "\npush.v $" + name + "$ stacktop index\n";
    }
    // The value is pushed before the object, because the store wants the object on top. Both are
    // used up, so a Set can stand in front of other code in a step.
    static std::string Set(const std::string& object, const char* name, const std::string& value)
    {
        return value + object + "pop.v.v $" + name + "$ stacktop\n";
    }
    // For a call made only for its effect: its result must leave the stack so that only the noted
    // value remains.
    static std::string Discard(const std::string& value) { return value + "popz.v\n"; }

    // The code must end with exactly one value left on the stack, which the call to note takes.
    struct Step {
        std::string code;  // what the step does, then the value it notes
        std::string noted;
    };
    // One create event running every step; answers whether the game loaded.
    bool LoadSteps(const std::vector<Step>& steps)
    {
        std::string code;
        // All steps become one event body, so self variables kept in one step are still there in
        // the next. The popz drops the result of note.
        for (const Step& s : steps) code += s.code + "call.i note argc=1\npopz.v\n";
        // Being the only sequence in the data, it takes index 0, and the first one made by code
        // gets index 1.
        SequenceSpec walk{.name = "walk", .playbackSpeed = 1, .speedType = 1, .length = 10};
        game.Sequences({walk});
        // A straight line from 0 to 10 over positions 0 to 1, so 0.25 evaluates to 2.5. Raising
        // the second point to 20 gives 5, and moving that point to position 0.5 gives 10.
        game.AnimCurves({{.name = "fade", .channels = {{.name = "alpha", .points = {{0, 0}, {1, 10}}}}}});
        RoomSpec room;
        room.instances = {{.object = 0, .id = 100001}};
        // This layer starts empty; the steps find it by its name and place their element on it.
        RoomLayerSpec assets{.name = "Assets", .id = 1, .kind = 3, .depth = 0};
        RoomLayerSpec instances{.name = "Instances", .id = 2, .kind = 2, .depth = 10, .instances = {100001}};
        room.layers = {assets, instances};
        // The object's create event holds the code, and the one instance in the room runs it once
        // when the game starts.
        return LoadGame({{.name = "maker", .events = {{0, 0, "create", code}}}}, {room});
    }
    // Keeps the order of the steps, which is also the order in which Note fills g_notes.
    static std::vector<std::string> Expected(const std::vector<Step>& steps)
    {
        std::vector<std::string> all;
        for (const Step& s : steps) all.push_back(s.noted);
        return all;
    }
};

// Makes a sequence, edits it and a curve, then places the sequence on a layer and steers it, all
// from script code. It ends by checking the managers' tables from C++, to show that the script
// worked on the stored objects.
TEST_F(SequenceScriptGameTest, ScriptsMakeAndEditSequencesAndCurvesAndPlaceThemOnLayers)
{
    // Every built-in and variable that the steps mention has to be listed here; a new step may
    // need a new name.
    Link({"note", "sequence_create", "sequence_exists", "sequence_get_name", "sequence_get_length", "sequence_get",
          "sequence_get_tracks", "sequence_track_new", "sequence_keyframe_new", "sequence_keyframedata_new",
          "sequence_track_get_numkeyframes", "sequence_track_get_type", "sequence_get_objects", "animcurve_get",
          "animcurve_get_channel", "animcurve_get_channel_index", "animcurve_channel_evaluate", "animcurve_create",
          "animcurve_channel_new", "animcurve_point_new", "animcurve_exists", "@@NewQVLArray@@", "layer_sequence_create",
          "layer_sequence_exists", "layer_sequence_headpos", "layer_sequence_get_headpos", "layer_sequence_get_instance",
          "layer_sequence_headdir", "layer_sequence_get_headdir", "layer_sequence_pause", "layer_sequence_is_paused",
          "layer_sequence_play", "layer_sequence_x", "layer_sequence_get_x", "layer_sequence_get_length",
          "layer_sequence_get_sequence", "sequence_instance_exists", "layer_sequence_destroy", "layer_sequence_speedscale",
          "layer_sequence_get_speedscale", "layer_sequence_is_finished"},
         {"s", "t", "g", "k", "d", "c", "ch", "n", "nc", "p0", "p1", "e", "name", "length", "loopmode", "subType", "frame",
          "channels", "channel", "value", "keyframes", "tracks", "points", "posx", "curve", "headPosition", "elementID",
          "speedScale", "objectIndex", "sequence"});
    // Order matters, as later steps use what earlier ones kept. Some variables are used twice: n
    // holds the instance track and later the built curve, nc a keyframe and later a channel, p0 a
    // key and later a point. The element's head is held between 0 and the length set earlier, so
    // 50 reads back as 20 and -5 as 0.
    const std::vector<Step> steps = {
        // A sequence made and named.
        {Fn("sequence_create") + Keep("s") + Fn("sequence_exists", {V("s")}), "1"},
        {Set(V("s"), "name", T("made")) + Fn("sequence_get_name", {V("s")}), "'made'"},
        {Set(V("s"), "length", N(20)) + Set(V("s"), "loopmode", N(1)) + Fn("sequence_get_length", {V("s")}), "20"},
        {Get(Fn("sequence_get", {T("made")}), "loopmode"), "1"},
        // A real track with one keyframe of one key.
        {Fn("sequence_track_new", {N(3)}) + Keep("t") + Set(V("t"), "name", T("position")) + Get(V("t"), "subType"), "14"},
        {Fn("sequence_keyframe_new", {N(3)}) + Keep("k") + Set(V("k"), "frame", N(2)) + Set(V("k"), "length", N(3)) +
             Fn("sequence_keyframedata_new", {N(3)}) + Keep("d") + Set(V("d"), "value", N(45)) + Set(V("d"), "channel", N(0)) +
             Set(V("k"), "channels", Fn("@@NewQVLArray@@", {V("d")})) + Get(V("k"), "channels"),
         "[struct]"},
        {Set(V("t"), "keyframes", Fn("@@NewQVLArray@@", {V("k")})) + Fn("sequence_track_get_numkeyframes", {V("t")}), "1"},
        // An instance track whose key names object 3, in a group track.
        {Fn("sequence_track_new", {N(11)}) + Keep("g") + Fn("sequence_track_new", {N(14)}) + Keep("n") +
             Fn("sequence_keyframe_new", {N(14)}) + Keep("nc") + Fn("sequence_keyframedata_new", {N(14)}) + Keep("p0") +
             Set(V("p0"), "objectIndex", N(3)) + Set(V("nc"), "channels", Fn("@@NewQVLArray@@", {V("p0")})) +
             Set(V("n"), "keyframes", Fn("@@NewQVLArray@@", {V("nc")})) + Set(V("g"), "tracks", Fn("@@NewQVLArray@@", {V("n")})) +
             Set(V("s"), "tracks", Fn("@@NewQVLArray@@", {V("t"), V("g")})) + Fn("sequence_get_objects", {V("s")}),
         "[3]"},
        // The tracks run in reverse order of the array: the group first.
        {Fn("sequence_track_get_type", {GetAt(V("s"), "tracks", 0)}), "11"},
        {Get(GetAt(GetAt(GetAt(V("s"), "tracks", 1), "keyframes", 0), "channels", 0), "value"), "45"},
        // The data file's curve read, evaluated, edited and evaluated again.
        {Fn("animcurve_get", {N(0)}) + Keep("c") + Fn("animcurve_get_channel", {V("c"), T("alpha")}) + Keep("ch") +
             Fn("animcurve_channel_evaluate", {V("ch"), N(0.25)}),
         "2.5"},
        {Fn("animcurve_get_channel_index", {V("c"), T("alpha")}), "0"},
        {Set(GetAt(V("ch"), "points", 1), "value", N(20)) + Fn("animcurve_channel_evaluate", {V("ch"), N(0.25)}), "5"},
        {Set(GetAt(V("ch"), "points", 1), "posx", N(0.5)) + Fn("animcurve_channel_evaluate", {V("ch"), N(0.25)}), "10"},
        // A curve built from nothing, given to the key.
        {Fn("animcurve_create") + Keep("n") + Set(V("n"), "name", T("ramp")) + Fn("animcurve_channel_new") + Keep("nc") +
             Fn("animcurve_point_new") + Keep("p0") + Set(V("p0"), "value", N(1)) + Fn("animcurve_point_new") + Keep("p1") +
             Set(V("p1"), "posx", N(1)) + Set(V("p1"), "value", N(3)) +
             Set(V("nc"), "points", Fn("@@NewQVLArray@@", {V("p0"), V("p1")})) +
             Set(V("n"), "channels", Fn("@@NewQVLArray@@", {V("nc")})) +
             Fn("animcurve_channel_evaluate", {Fn("animcurve_get_channel", {V("n"), N(0)}), N(0.5)}),
         "2"},
        {Set(V("d"), "curve", V("n")) + Get(Get(V("d"), "curve"), "name"), "'ramp'"},
        {Set(V("d"), "value", N(7)) + Get(V("d"), "curve"), "-1"},
        // The sequence placed on the room's asset layer and steered.
        {Fn("layer_sequence_create", {T("Assets"), N(10), N(20), V("s")}) + Keep("e") +
             Fn("layer_sequence_exists", {T("Assets"), V("e")}),
         "1"},
        {Discard(Fn("layer_sequence_headpos", {V("e"), N(5)})) + Fn("layer_sequence_get_headpos", {V("e")}), "5"},
        {Get(Fn("layer_sequence_get_instance", {V("e")}), "headPosition"), "5"},
        {Set(Fn("layer_sequence_get_instance", {V("e")}), "headPosition", N(50)) + Fn("layer_sequence_get_headpos", {V("e")}), "20"},
        {Discard(Fn("layer_sequence_headpos", {V("e"), N(-5)})) + Fn("layer_sequence_get_headpos", {V("e")}), "0"},
        {Get(Fn("layer_sequence_get_instance", {V("e")}), "elementID") + V("e") + "sub.v.v\n", "0"},
        {Get(Get(Fn("layer_sequence_get_instance", {V("e")}), "sequence"), "name"), "'made'"},
        {Get(Fn("layer_sequence_get_sequence", {V("e")}), "length"), "20"},
        {Discard(Fn("layer_sequence_headdir", {V("e"), N(0)})) + Fn("layer_sequence_get_headdir", {V("e")}), "1"},
        {Discard(Fn("layer_sequence_headdir", {V("e"), N(-0.1)})) + Fn("layer_sequence_get_headdir", {V("e")}), "-1"},
        {Discard(Fn("layer_sequence_speedscale", {V("e"), N(2)})) +
             Get(Fn("layer_sequence_get_instance", {V("e")}), "speedScale"),
         "2"},
        {Discard(Fn("layer_sequence_pause", {V("e")})) + Fn("layer_sequence_is_paused", {V("e")}), "1"},
        {Discard(Fn("layer_sequence_play", {V("e")})) + Fn("layer_sequence_is_paused", {V("e")}), "0"},
        {Discard(Fn("layer_sequence_x", {V("e"), N(7)})) + Fn("layer_sequence_get_x", {V("e")}), "7"},
        {Fn("layer_sequence_get_length", {V("e")}), "20"},
        {Fn("sequence_instance_exists", {N(1)}), "true"},
        {Fn("sequence_instance_exists", {N(0)}), "false"},
        {Discard(Fn("layer_sequence_destroy", {V("e")})) + Fn("layer_sequence_exists", {T("Assets"), V("e")}), "0"},
        {Fn("layer_sequence_get_headdir", {V("e")}), "1"},
        {Fn("sequence_instance_exists", {N(1)}), "false"},
    };
    ASSERT_TRUE(LoadSteps(steps));
    // Starting the room runs the create event. No frame is stepped, so the head positions noted
    // come from the steps alone.
    Start();
    // The lists are compared whole, so a step that noted nothing shows up as a difference in
    // length too.
    EXPECT_EQ(g_notes, Expected(steps));
    // What the code made is what the tables hold.
    CSequence* made = g_SequenceManager.GetSequence(1);
    // Stops before the pointer is used if the script's sequence did not land at index 1.
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->m_name, "made");
    ASSERT_NE(made->m_lastTrack, nullptr);
    // The script gave the tracks as real track, then group. They are linked in reverse, so the
    // real track is the last one.
    EXPECT_EQ(made->m_lastTrack->m_type, SEQ_TRACK_REAL);
    // The frame of 2 that the script set on its keyframe is stored as the key.
    EXPECT_EQ(made->m_lastTrack->m_store->m_keyframes[0]->m_key, 2.0f);
    // The script changed this point through the curve that animcurve_get answered, so finding 20
    // here shows that the edit reached the table's own curve.
    EXPECT_EQ(g_AnimCurveManager.GetCurve(0)->m_channels[0]->m_points[1]->m_value, 20.0f);
}

}  // namespace
