// Sequences, tracks, keyframes, keys, sequence instances and evaluation nodes as scripts see
// them: their properties read and written from bytecode through the shared prototypes, with
// the index errors, whole-array writes and out-of-range log lines.
#include "builtins/BuiltinsTestSupport.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceScript.h"
#include "sequence/SequenceTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/ThrownValue.h"
#include "value/Array.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs short assembled bytecode programs against sequence objects and compares the value left on
// the stack, shown as text, and the console log. Objects made in C++ are kept under numbers, and
// the script side fetches them with the `held` builtin, so both sides work on the same object. The
// string builders nest: an object's code goes into a read or store, and the result goes through
// EvalValue, Eval and RunCases. Objects outlive a single run, so rows of a table see what earlier
// rows wrote. SetUp must register the property names before any code is assembled.
class SequenceScriptTest : public BuiltinsTest {
protected:
    void SetUp() override
    {
        BuiltinsTest::SetUp();
        // HeldValue is a static function with no context argument, so this pointer is how it
        // reaches the values of the running test.
        s_fixture = this;
        Builtin("held", HeldValue);
        // Every class's prototype made now, so that its property names have their ids for the
        // assembler.
        for (int32_t c = 0; c < SEQ_CLASS_COUNT; ++c) ASSERT_NE(Sequence_ScriptPrototype(c), nullptr);
        // The assembler resolves `$name$` through this table, so a property without an id stops
        // the setup here and not as a confusing assembly error later. Names that several classes
        // have, such as `name` or `channel`, are registered again with the id they already have.
        for (int32_t c = 0; c < SEQ_CLASS_COUNT; ++c)
            for (const char* name : PropertyNames(c)) {
                ASSERT_GE(KXObjectBase::FindVarId(name), 0) << name;
                names.Variable(name, KXObjectBase::FindVarId(name));
            }
    }
    void TearDown() override
    {
        // Teardown runs opposite to SetUp: calls are stopped first, then the sequence side is shut
        // down while the base fixture still stands. The fixture pointer goes last, so it stays
        // valid for as long as `held` could be called.
        StopCalls();
        Sequence_Shutdown();
        BuiltinsTest::TearDown();
        s_fixture = nullptr;
    }

    // Collects the names class c has in four separate tables. Each table is asked for the same
    // class, and a name found in more than one is listed more than once, which does no harm to the
    // registration in SetUp.
    static std::vector<const char*> PropertyNames(int32_t c)
    {
        using Table = const SequenceScriptProperty* (*)(int32_t, int32_t*);
        const Table tables[] = {SequenceScript_Properties, SequenceScript_NodeProperties, SequenceScript_KeyProperties,
                                SequenceScript_CurveProperties};
        std::vector<const char*> all;
        for (Table t : tables) {
            // Starting from zero means a table that has no rows for the class, and leaves the
            // count alone, adds nothing and its row pointer is not read.
            int32_t count = 0;
            const SequenceScriptProperty* rows = t(c, &count);
            for (int32_t i = 0; i < count; ++i) all.push_back(rows[i].name);
        }
        return all;
    }

    // An object the test holds, by number.
    int32_t HoldObject(KXObjectBase* object)
    {
        // The value is filled in by hand from a bare pointer. The kind has to say object, or
        // `held` would hand the script something it cannot read properties from.
        RValue v;
        v.pObj = object;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        return Hold(v);
    }
    // A held array of held values.
    int32_t HoldArray(const std::vector<int32_t>& held)
    {
        RValue v;
        v.pArray = Array_Create();
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        EXPECT_TRUE(Array_Resize(v.pArray, static_cast<int32_t>(held.size())));
        // Copying a value copies the reference to an object, not the object itself. The array
        // entries and the held numbers therefore name the same tracks or keys, which is what the
        // pointer comparisons in the tests rely on.
        for (size_t i = 0; i < held.size(); ++i) RValue_Copy(&v.pArray->m_Array[i], &Held(static_cast<int32_t>(held[i])));
        return Hold(v);
    }
    // The builtin is called at once from C++, while the test's strings are being built, and not
    // when the script code later runs. H of the returned number then fetches that one result as
    // often as needed.
    int32_t HoldCall(const std::string& function, const std::vector<A>& args = {}) { return Hold(CallValue(function, args)); }

    // Code that pushes: a held value, a number, a string.
    static std::string H(int32_t n) { return "push.d " + std::to_string(n) + ".0\nconv.d.v\ncall.i held argc=1\n"; }
    // to_string writes six decimals, so 4.5 becomes `4.500000` and whole numbers up to the 32-bit
    // colours come through exactly. A constant with more than six decimals would be rounded before
    // the script sees it.
    static std::string N(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
    // The text goes between the quotes as it is, without escaping, so it must not contain a quote
    // or a line break.
    static std::string T(const char* s) { return std::string("push.s \"") + s + "\"\nconv.s.v\n"; }
    // object.name, object.name[index]; the object's code pushes it.
    static std::string Get(const std::string& object, const char* name) { return object + "push.v $" + name + "$ stacktop\n"; }
    static std::string GetAt(const std::string& object, const char* name, int index)
    {
        // The index is pushed after the object and so lies on top of it. The `stacktop index` form
        // takes both and leaves the element in their place, which lets the result serve as the
        // object of another Get.
        return object + "push.e " + std::to_string(index) + "\npush.v $" + name + "$ stacktop index\n";
    }
    // object.name = value, object.name[index] = value.
    static std::string Set(const std::string& object, const char* name, const std::string& value)
    {
        // The value is pushed before the object because the store expects the object on top and
        // the value beneath. Nothing remains afterwards, so Set followed by Get leaves exactly the
        // value that was read back.
        return value + object + "pop.v.v $" + name + "$ stacktop\n";
    }
    static std::string SetAt(const std::string& object, const char* name, int index, const std::string& value)
    {
        // From bottom to top the stack holds the value, the object and the index when the store
        // runs. Changing this order would make the store take the wrong operand as its object.
        return value + object + "push.e " + std::to_string(index) + "\npop.v.v $" + name + "$ stacktop index\n";
    }

    // The value the code leaves on the stack, run as a script, or "error: " and the message.
    RValue EvalValue(std::string code)
    {
        // Code that ends in a store leaves nothing: it answers 0.
        const size_t lastLine = code.rfind('\n', code.size() - 2);
        // The search for the last line starts just before the closing newline, since otherwise it
        // would find that newline itself. With a single line there is no earlier newline and the
        // comparison starts at 0. The added number gives `ret.v` something to return, so a lone
        // store that succeeds shows as `0` and a refused one shows its error.
        if (code.compare(lastLine == std::string::npos ? 0 : lastLine + 1, 4, "pop.") == 0) code += N(0);
        RValue result;
        try {
            result = VMHarness::Run(Code(code + "ret.v\n"));
        } catch (KXQVLException& exception) {
            // A thrown script error becomes an ordinary string value, so tables can expect errors
            // and results in the same column. Either way the caller owns the returned value and
            // has to release it.
            const std::string message = "error: " + ThrownText(exception);
            RValue_InitString(&result, message.c_str());
        }
        return result;
    }
    std::string Eval(const std::string& code)
    {
        RValue v = EvalValue(code);
        std::string shown = Show(v);
        // Show puts quotes around strings, and an error has become a string by now. Dropping the
        // first and last character turns `'error: x'` into `error: x`, so an expected error is
        // written without quotes while a real string result such as `'walk'` keeps them.
        if (shown.rfind("'error: ", 0) == 0) shown = shown.substr(1, shown.size() - 2);
        RValue_Release(&v);
        return shown;
    }
    // Code that ends without a value.
    std::string Do(const std::string& code)
    {
        // The pushed 0 is what a run without errors returns, and it is mapped to an empty string.
        // Comparing with `""` therefore checks for success, and on failure the test output shows
        // the script error itself.
        const std::string shown = Eval(code + "push.d 0.0\nconv.d.v\n");
        return shown == "0" ? "" : shown;
    }

    struct Case {
        std::string code;
        std::string shown;
        // A row that leaves this out demands an empty log, so an unexpected console message fails
        // the row even when its value is right.
        std::string logged = "";
    };
    // Runs the rows in order on whatever objects their code names. Since writes persist, moving or
    // removing a row can change what later rows read; the case number in the failure message is
    // the row's position, counted from 0.
    void RunCases(const std::vector<Case>& cases)
    {
        for (size_t i = 0; i < cases.size(); ++i) {
            // A new capture for each row keeps one row's message out of the next. It has to exist
            // before Eval runs, and its text is read after, which is why the two checks are
            // separate statements in this order.
            DebugConsoleCapture log;
            EXPECT_EQ(Eval(cases[i].code), cases[i].shown) << "case " << i;
            EXPECT_EQ(log.Text(), cases[i].logged) << "case " << i;
        }
    }

    static void HeldValue(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        // The number comes from the bytecode as a double and is converted back to an integer
        // index. Without an argument the result is left as the caller prepared it.
        if (argc > 0) RValue_Copy(result, &s_fixture->Held(RValue_ToInt32(&args[0])));
    }
    static inline SequenceScriptTest* s_fixture = nullptr;
};

// All rows share one sequence, so a refused value is seen by reading back the last accepted one:
// after 2, writing 3 or -1 to loopmode logs a line and still reads 2. Negative length and volume
// behave differently, reading back as 0 without a message, while playbackSpeed and the origins
// accept negative numbers. A numeric string is converted, so `"1"` sets loopmode to 1.
TEST_F(SequenceScriptTest, SequencePropertiesReadWriteAndLogOutOfRangeValues)
{
    const std::string s = H(HoldCall("sequence_create"));
    const std::string track = H(HoldCall("sequence_track_new", {R(3)}));
    RunCases({
        {Get(s, "name"), "''"},
        {Set(s, "name", T("walk")) + Get(s, "name"), "'walk'"},
        {Get(s, "loopmode"), "0"},
        {Set(s, "loopmode", N(2)) + Get(s, "loopmode"), "2"},
        {Set(s, "loopmode", N(3)) + Get(s, "loopmode"), "2", "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {Set(s, "loopmode", N(-1)) + Get(s, "loopmode"), "2", "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
        {Set(s, "loopmode", T("1")) + Get(s, "loopmode"), "1"},
        {Get(s, "playbackSpeed"), "30"},
        {Set(s, "playbackSpeed", N(-12.5)) + Get(s, "playbackSpeed"), "-12.5"},
        {Set(s, "playbackSpeedType", N(1)) + Get(s, "playbackSpeedType"), "1"},
        {Set(s, "playbackSpeedType", N(2)) + Get(s, "playbackSpeedType"), "1",
         "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
        {Set(s, "length", N(-4)) + Get(s, "length"), "0"},
        {Set(s, "length", N(60.5)) + Get(s, "length"), "60.5"},
        {Set(s, "xorigin", N(-3)) + Get(s, "xorigin"), "-3"},
        {Set(s, "yorigin", N(7)) + Get(s, "yorigin"), "7"},
        {Set(s, "volume", N(0)) + Get(s, "volume"), "0"},
        {Set(s, "volume", N(-1)) + Get(s, "volume"), "0"},
        {Set(s, "volume", N(0.25)) + Get(s, "volume"), "0.25"},
        {Get(s, "tracks"), "[]"},
        {Get(s, "messageEventKeyframes"), "[]"},
        {Get(s, "momentKeyframes"), "[]"},
        {Get(s, "event_step"), "-1"},
        {Get(s, "event_broadcast_message"), "-1"},
        // Indexes: a plain property refuses one; array properties check it or refuse a write.
        {GetAt(s, "name", 0), "error: trying to index a property which is not an array"},
        {SetAt(s, "name", 0, T("x")), "error: trying to index a property which is not an array"},
        {GetAt(s, "tracks", 0), "error: trying to access index 0 from an array with 0 elements"},
        {SetAt(s, "tracks", 0, track), "error: Can't currently set an individual element of the tracks property"},
        {SetAt(s, "momentKeyframes", 1, N(1)), "error: Can't currently set an individual element of the keyframes property"},
        {SetAt(s, "messageEventKeyframes", 0, N(1)), "error: Can't currently set an individual element of the keyframes property"},
        // The refused element writes left the properties as they were.
        {Get(s, "tracks"), "[]"},
        {Get(s, "name"), "'walk'"},
        // Not an array: nothing happens.
        {Set(s, "tracks", N(5)) + Get(s, "tracks"), "[]"},
        {Set(s, "momentKeyframes", N(5)) + Get(s, "momentKeyframes"), "[]"},
    });
    // The sequence made at the top of the test has index 0, which holds because the manager starts
    // empty for each test. The fields below are what the last accepted writes left: loopmode from
    // the string `"1"`, and 60.5, which a float stores exactly.
    CSequence* sequence = g_SequenceManager.GetSequence(0);
    EXPECT_STREQ(sequence->m_class, "Sequence");
    EXPECT_STREQ(sequence->m_prototype->m_class, "SequencePrototype");
    EXPECT_EQ(sequence->m_loopMode, 1);
    EXPECT_EQ(sequence->m_length, 60.5f);
}

TEST_F(SequenceScriptTest, TrackListsAreReplacedInTheirOwnOrders)
{
    const int32_t s = HoldCall("sequence_create");
    const int32_t group = HoldCall("sequence_track_new", {R(11)});
    std::vector<int32_t> tracks;
    for (const char* name : {"a", "b", "c"}) {
        const int32_t t = HoldCall("sequence_track_new", {R(1)});
        EXPECT_EQ(Do(Set(H(t), "name", T(name))), "");
        tracks.push_back(t);
    }
    const int32_t list = HoldArray(tracks);
    // Reads the three names through the script and joins them as shown, quotes included, so the
    // order a, b, c appears as `'a''b''c'`. It expects at least three tracks in the holder; with
    // fewer, error text would end up in the string.
    const auto names = [&](int32_t holder) {
        std::string all;
        for (int i = 0; i < 3; ++i) all += Eval(Get(GetAt(H(holder), "tracks", i), "name"));
        return all;
    };
    // A sequence takes the array's tracks from first to last at the head: evaluation order is
    // the reverse of the array; a track keeps the array's order for its sub-tracks.
    EXPECT_EQ(Do(Set(H(s), "tracks", H(list))), "");
    EXPECT_EQ(names(s), "'c''b''a'");
    // Writing a sequence's own list back is not neutral. The read gives [c, b, a]; putting these
    // at the head one after the other ends with a in front, so the order flips to a, b, c. The
    // same round trip on the group track below changes nothing.
    EXPECT_EQ(Do(Set(H(s), "tracks", Get(H(s), "tracks"))), "");
    EXPECT_EQ(names(s), "'a''b''c'");
    EXPECT_EQ(Do(Set(H(group), "tracks", H(list))), "");
    EXPECT_EQ(names(group), "'a''b''c'");
    EXPECT_EQ(Do(Set(H(group), "tracks", Get(H(group), "tracks"))), "");
    EXPECT_EQ(names(group), "'a''b''c'");
    // The script view shows order alone, so the links are checked directly: each sub-track must
    // point back to the group, and the tail must be c. The tail check also catches an empty list,
    // for which the loop would pass without comparing anything.
    auto* groupTrack = static_cast<CSequenceBaseTrack*>(Held(group).pObj);
    for (CSequenceBaseTrack* t = groupTrack->m_firstSubTrack; t != nullptr; t = t->m_next) EXPECT_EQ(t->m_parent, groupTrack);
    EXPECT_EQ(groupTrack->m_lastSubTrack, Held(tracks[2]).pObj);
    EXPECT_EQ(Eval(GetAt(H(s), "tracks", 3)), "error: trying to access index 3 from an array with 3 elements");
    // An element that is not a track refuses the whole array.
    const int32_t bad = HoldArray({tracks[0], s});
    EXPECT_EQ(Eval(Set(H(s), "tracks", H(bad))), "error: Entry 1 in array passed to tracks property is not a track");
    // Entry 0 of the refused array was a proper track, yet the list still has three entries. The
    // whole array is thus checked before the existing list is touched.
    EXPECT_EQ(Eval(Get(H(s), "tracks")), "[struct,struct,struct]");
}

// Covers properties that are plain fields, ones that depend on other state and ones that exist for
// some track types alone. Setting the name also sets subType: `position` gives 14 in either
// capitalisation, and an unknown name gives 0. The group track reads its keyframes as -1 and
// throws when they are written, where a real track has an array.
TEST_F(SequenceScriptTest, TrackPropertiesFollowTagsLinksAndTypes)
{
    const std::string real = H(HoldCall("sequence_track_new", {R(3)}));
    const std::string colour = H(HoldCall("sequence_track_new", {R(4)}));
    const std::string group = H(HoldCall("sequence_track_new", {R(11)}));
    const std::string clip = H(HoldCall("sequence_track_new", {R(8)}));
    const std::string mask = H(HoldCall("sequence_track_new", {R(9)}));
    const std::string subject = H(HoldCall("sequence_track_new", {R(10)}));
    // Visible is written 0 twice and then 1 once, so a repeated 0 must not need a second 1 to undo
    // it. Turning enabled off leaves visible at 1, which shows that the two are kept apart. For
    // the clip track, type 9 is accepted as mask and type 10 as subject, and swapping them, or
    // passing a number, is an error. The expected interpolation error looks up its variable id at
    // run time, because ids depend on registration.
    RunCases({
        {Get(real, "type"), "3"},
        {Set(real, "type", N(1)), "error: Unable to set property"},
        {Set(real, "name", T("position")) + Get(real, "subType"), "14"},
        {Set(real, "name", T("Position")) + Get(real, "subType"), "14"},
        {Set(real, "name", T("wobble")) + Get(real, "subType"), "0"},
        {Get(real, "name"), "'wobble'"},
        {Set(real, "traits", N(6)) + Get(real, "traits"), "6"},
        {Get(real, "visible"), "1"},
        {Set(real, "visible", N(0)) + Get(real, "visible"), "0"},
        {Set(real, "visible", N(0)) + Get(real, "visible"), "0"},
        {Set(real, "visible", N(1)) + Get(real, "visible"), "1"},
        {Set(real, "enabled", N(0)) + Get(real, "enabled"), "0"},
        {Get(real, "visible"), "1"},
        {Set(real, "enabled", N(1)) + Get(real, "enabled"), "1"},
        {Get(real, "linked"), "0"},
        {Get(real, "linkedTrack"), "-1"},
        {Get(real, "keyframes"), "[]"},
        {Get(group, "keyframes"), "-1"},
        {Set(group, "keyframes", N(1)), "error: Track data is corrupted"},
        {Set(real, "keyframes", H(HoldArray({HoldCall("sequence_track_new", {R(3)})}))),
         "error: Invalid value found in keyframe array passed to keyframes property"},
        {Get(real, "interpolation"), "0"},
        {Set(real, "interpolation", N(1)) + Get(real, "interpolation"), "1"},
        {Set(real, "interpolation", N(2)) + Get(real, "interpolation"), "1",
         "Trying to set interpolation property of track to out-of-bounds value 2.000000\n"},
        {Set(colour, "interpolation", N(-1)) + Get(colour, "interpolation"), "0",
         "Trying to set interpolation property of track to out-of-bounds value -1.000000\n"},
        {Get(group, "interpolation"), "error: Variable SequenceTrack.interpolation(" + std::to_string(KXObjectBase::FindVarId("interpolation")) +
                                          ", -2147483648) not set before reading it."},
        {Get(clip, "mask"), "-1"},
        {Set(clip, "mask", mask) + Get(Get(clip, "mask"), "type"), "9"},
        {Set(clip, "subject", mask), "error: Attempting to set subject track to an invalid value"},
        {Set(clip, "mask", subject), "error: Attempting to set mask track to an invalid value"},
        {Set(clip, "mask", N(3)), "error: Attempting to set mask track to an invalid value"},
        {Set(clip, "subject", subject) + Get(Get(clip, "subject"), "type"), "10"},
    });
    // Types 3, 4 and 8 have prototypes of their own; 1 and 9 stand for those that use the general
    // track prototype. The loop checks the class name and then the pointer, since two separate
    // prototypes with equal names would pass the first check.
    const std::pair<int32_t, const char*> prototypes[] = {
        {3, "SequenceRealTrackPrototype"}, {4, "SequenceColourPrototype"}, {8, "SequenceClipMaskTrackPrototype"},
        {1, "SequenceTrackPrototype"},     {9, "SequenceTrackPrototype"},
    };
    for (const auto& [type, prototype] : prototypes) {
        auto* t = new CSequenceBaseTrack(type);
        EXPECT_STREQ(t->m_prototype->m_class, prototype) << type;
        // One prototype per class, shared.
        EXPECT_EQ(t->m_prototype, Sequence_ScriptPrototype(type == 3   ? SEQ_CLASS_REAL_TRACK
                                                           : type == 4 ? SEQ_CLASS_COLOUR_TRACK
                                                           : type == 8 ? SEQ_CLASS_CLIPMASK_TRACK
                                                                       : SEQ_CLASS_TRACK));
    }
}

// The source track has two keyframes and the linked track has none of its own. Whatever the script
// reads or writes through the linked track must therefore come from the source, and the counts at
// the end show which store was changed.
TEST_F(SequenceScriptTest, KeyframesOfALinkedTrackAreTheLinkedStores)
{
    auto* source = new CSequenceBaseTrack(SEQ_TRACK_REAL);
    source->m_store->AddKeyframe(0, 1, false, false, new KeyChannelMap(1));
    source->m_store->AddKeyframe(4, 2, false, false, new KeyChannelMap(1));
    auto* linked = new CSequenceBaseTrack(SEQ_TRACK_REAL);
    // The link is a tag carrying the other track's id, not a pointer to it. The two tracks are
    // otherwise unconnected, and `linked` and `linkedTrack` are answered from this tag.
    auto* tag = new TrackTag;
    tag->type = TRACK_TAG_LINK;
    tag->linkedTrackId = source->m_trackId;
    linked->AddTag(tag);
    const std::string l = H(HoldObject(linked));
    const int32_t k = HoldCall("sequence_keyframe_new", {R(3)});
    // Frame 9 differs from the source's 0 and 4, so reading 9 at index 0 after the replacement
    // cannot be an old keyframe.
    EXPECT_EQ(Do(Set(H(k), "frame", N(9))), "");
    RunCases({
        {Get(l, "linked"), "1"},
        {Get(Get(l, "linkedTrack"), "keyframes"), "[struct,struct]"},
        {Get(l, "keyframes"), "[struct,struct]"},
        {Get(GetAt(l, "keyframes", 1), "frame"), "4"},
        {GetAt(l, "keyframes", 2), "error: trying to access index 2 from an array with 2 elements"},
        {SetAt(l, "keyframes", 0, H(k)), "error: Can't currently set an individual element of the keyframes property"},
        // Replaced through the link: the source track's store takes the array, in its order.
        {Set(l, "keyframes", H(HoldArray({k}))) + Get(GetAt(l, "keyframes", 0), "frame"), "9"},
    });
    // One keyframe, the very object the script passed, replaces the former two in the source
    // store, while the linked track's own store is still empty.
    EXPECT_EQ(source->m_store->m_count, 1);
    EXPECT_EQ(source->m_store->m_keyframes[0], Held(k).pObj);
    EXPECT_EQ(linked->m_store->m_count, 0);
}

TEST_F(SequenceScriptTest, KeyframePropertiesAndChannelMaps)
{
    const int32_t k = HoldCall("sequence_keyframe_new", {R(3)});
    std::vector<int32_t> keys;
    // The keys are made in the order 2, 0, 1 so that sorting by channel gives a different order
    // from the array's. With keys already in order, the check further down could not tell sorting
    // from copying.
    for (double channel : {2.0, 0.0, 1.0}) {
        const int32_t d = HoldCall("sequence_keyframedata_new", {R(3)});
        EXPECT_EQ(Do(Set(H(d), "channel", N(channel))), "");
        EXPECT_EQ(Do(Set(H(d), "value", N(channel * 10))), "");
        keys.push_back(d);
    }
    const std::string kf = H(k);
    RunCases({
        {Set(kf, "frame", N(2.5)) + Get(kf, "frame"), "2.5"},
        {Set(kf, "length", N(4)) + Get(kf, "length"), "4"},
        {Set(kf, "stretch", N(1)) + Get(kf, "stretch"), "1"},
        {Set(kf, "disabled", T("1")) + Get(kf, "disabled"), "1"},
        {Set(kf, "disabled", N(0)) + Get(kf, "disabled"), "0"},
        {GetAt(kf, "frame", 1), "error: trying to index a property which is not an array"},
        {Get(kf, "channels"), "[]"},
        {Set(kf, "channels", H(HoldArray(keys))) + Get(kf, "channels"), "[struct,struct,struct]"},
        {GetAt(kf, "channels", 3), "error: trying to access index 3 from an array with 3 elements"},
        {SetAt(kf, "channels", 0, H(keys[0])), "error: Can't currently set an individual element of the channels property"},
        {Set(kf, "channels", H(HoldArray({keys[0], k}))), "error: Entry 1 in array passed to channels property is not an keyframe channel"},
    });
    // The whole list is in channel order.
    RValue channels = EvalValue(Get(kf, "channels"));
    // The kind is asserted before the array pointer is used, because the loop reads through it.
    // Finding channels 0, 1 and 2 here also shows that the array refused in the last row, with a
    // keyframe as entry 1, did not replace the earlier one.
    ASSERT_EQ(channels.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<CTrackKeyBase*>(channels.pArray->m_Array[i].pObj)->m_channel, i);
    RValue_Release(&channels);
    // One entry is the map's own order: the first occupied slot.
    auto* keyframe = static_cast<Keyframe*>(Held(k).pObj);
    RValue first = EvalValue(GetAt(kf, "channels", 0));
    // Element 0 is compared with the map's own first channel and not with channel 0: reading one
    // element follows the map's slots, while reading the whole property sorts. Index 0 can
    // therefore mean different keys in the two forms.
    EXPECT_EQ(first.pObj, keyframe->GetFirstChannel());
    RValue_Release(&first);
    // A key's new channel number does not move it inside the map.
    EXPECT_EQ(Do(Set(H(keys[0]), "channel", N(7))), "");
    // Find returns a pointer to the stored key pointer, or null, so it is asserted before being
    // dereferenced. The map files a key under the channel it had on insertion: the key now says 7,
    // yet it is found under 2 and not under 7.
    ASSERT_NE(keyframe->m_channels->Find(2), nullptr);
    EXPECT_EQ(*keyframe->m_channels->Find(2), Held(keys[0]).pObj);
    EXPECT_EQ(keyframe->m_channels->Find(7), nullptr);
    EXPECT_EQ(static_cast<CTrackKeyBase*>(Held(keys[0]).pObj)->m_channel, 7);
}

// Makes one key of each tested type and reads and writes its own properties. Index properties drop
// the fraction, so 4.7 reads 4, and a boolean reads 3 as 1. The moment key has no `value` and
// reports a missing variable, while the common `channel` works on it. A nested sequence can be set
// by object or by number; 0 names the sequence made here, and both 5 and -1 are refused although
// an unset property reads -1.
TEST_F(SequenceScriptTest, KeyPropertiesOfEachClass)
{
    const auto key = [&](double type) { return H(HoldCall("sequence_keyframedata_new", {R(type)})); };
    const std::string audio = key(2), boolean = key(5), graphic = key(1), instance = key(14), frames = key(13);
    const std::string text = key(6), message = key(15), moment = key(16), nested = key(7);
    const int32_t s = HoldCall("sequence_create");
    // The track list of a new sequence serves as a ready empty array. Writing it to `events` later
    // must clear the two strings stored before.
    const int32_t strings = Hold(CallValue("sequence_get_tracks", {A::H(s)}));  // []
    // The string array is built by hand because HoldArray copies values that are already held.
    // Starting from undefined gives the remaining fields a known state before the array pointer
    // and kind are filled in.
    RValue ab;
    RValue_InitUndefined(&ab);
    ab.pArray = Array_Create();
    ab.kind = VALUE_ARRAY;
    EXPECT_TRUE(Array_Resize(ab.pArray, 2));
    RValue_InitString(&ab.pArray->m_Array[0], "go");
    RValue_InitString(&ab.pArray->m_Array[1], "stop");
    const int32_t messages = Hold(ab);
    RunCases({
        {Get(audio, "channel"), "-1"},
        {Set(audio, "soundIndex", N(4.7)) + Get(audio, "soundIndex"), "4"},
        {Set(audio, "emitterIndex", N(2)) + Get(audio, "emitterIndex"), "2"},
        {Set(audio, "playbackMode", N(1)) + Get(audio, "playbackMode"), "1"},
        {Set(boolean, "value", N(3)) + Get(boolean, "value"), "1"},
        {Set(boolean, "value", N(0)) + Get(boolean, "value"), "0"},
        {Set(graphic, "spriteIndex", N(12)) + Get(graphic, "spriteIndex"), "12"},
        {Set(instance, "objectIndex", N(5)) + Get(instance, "objectIndex"), "5"},
        {Set(frames, "imageIndex", N(3)) + Get(frames, "imageIndex"), "3"},
        {Set(text, "value", T("hello")) + Get(text, "value"), "'hello'"},
        {Get(moment, "value"), "error: Variable SequenceKeyframeData.value(" + std::to_string(KXObjectBase::FindVarId("value")) +
                                   ", -2147483648) not set before reading it."},
        {Set(moment, "channel", N(2)) + Get(moment, "channel"), "2"},
        {Get(message, "events"), "[]"},
        {Set(message, "events", H(messages)) + Get(message, "events"), "['go','stop']"},
        {GetAt(message, "events", 1), "'stop'"},
        {GetAt(message, "events", 2), "error: Trying to access entry 2 in an array with 2 elements"},
        {SetAt(message, "events", 0, T("x")), "error: Can't currently set an individual element of the events property"},
        {Set(message, "events", H(HoldArray({messages}))), "error: Entry 0 in array passed to events property is not a string"},
        {Set(message, "events", H(strings)) + Get(message, "events"), "[]"},
        {Get(nested, "sequence"), "-1"},
        {Set(nested, "sequence", H(s)) + Get(Get(nested, "sequence"), "length"), "0"},
        {Set(nested, "sequence", N(0)) + Get(nested, "sequence"), "struct"},
        {Set(nested, "sequence", N(5)), "error: Invalid sequence passed to sequence property of keyframe channel"},
        {Set(nested, "sequence", N(-1)), "error: Invalid sequence passed to sequence property of keyframe channel"},
    });
    const std::pair<int32_t, const char*> prototypes[] = {
        {SEQ_KEY_MOMENT, "SequenceKeyframeDataPrototype"},
        {SEQ_KEY_MESSAGE, "SequenceMessageEventKeyframeDataPrototype"},
        {SEQ_KEY_SPRITE_FRAMES, "SequenceSpriteFramesKeyframeDataPrototype"},
        {SEQ_KEY_COLOUR, "SequenceColourKeyframeDataPrototype"},
    };
    // Keys are made directly by class here, without a script call, to show that the prototype is
    // attached on creation. The moment key uses the general key prototype; the other three have
    // their own.
    for (const auto& [keyClass, prototype] : prototypes) EXPECT_STREQ(TrackKey_New(keyClass)->m_prototype->m_class, prototype);
}

// A key can refer to a curve by manager index or hold one embedded, and the script passes either
// through `curve`. The real key goes from a managed curve to an embedded one, to a number and to a
// plain value, with the fields checked after each step, because the script view shows just
// `struct` or -1.
TEST_F(SequenceScriptTest, RealAndColourKeysTakeCurvesAndDropThemOnANewValue)
{
    const int32_t realKey = HoldCall("sequence_keyframedata_new", {R(3)});
    const int32_t colourKey = HoldCall("sequence_keyframedata_new", {R(4)});
    const int32_t managed = HoldCall("animcurve_create");
    const int32_t privateCurve = HoldObject(new CAnimCurve());
    const std::string r = H(realKey), c = H(colourKey);
    auto* real = static_cast<CRealTrackKey*>(Held(realKey).pObj);
    auto* colour = static_cast<CColorTrackKey*>(Held(colourKey).pObj);
    // The id is kept as a double so it can be pushed as a script number, and id + 1 then serves as
    // a number that no managed curve has.
    const double id = static_cast<CAnimCurve*>(Held(managed).pObj)->m_id;

    EXPECT_EQ(Eval(Get(r, "curve")), "-1");
    EXPECT_EQ(Do(Set(r, "curve", H(managed))), "");
    EXPECT_EQ(real->m_curveIndex, id);
    // Although an object was passed, a managed curve is recorded by its index and is not marked as
    // embedded.
    EXPECT_EQ(real->m_embeddedCurve, 0);
    EXPECT_EQ(Eval(Get(r, "curve")), "struct");
    // A curve made outside the manager is embedded in the key.
    EXPECT_EQ(Do(Set(r, "curve", H(privateCurve))), "");
    EXPECT_EQ(real->m_curveIndex, -1);
    EXPECT_EQ(real->m_embeddedCurve, 1);
    EXPECT_EQ(real->m_curve, Held(privateCurve).pObj);
    // A number names a curve of the manager.
    EXPECT_EQ(Do(Set(r, "curve", N(id))), "");
    EXPECT_EQ(real->m_curveIndex, id);
    EXPECT_EQ(real->m_embeddedCurve, 0);
    // Naming a curve by number also clears the pointer to the embedded one, so the key no longer
    // refers to the private curve.
    EXPECT_EQ(real->m_curve, nullptr);
    EXPECT_EQ(Eval(Set(r, "curve", N(id + 1))), "error: Invalid curve passed to curve property of keyframe channel");
    // A new value drops the curve.
    EXPECT_EQ(Eval(Set(r, "value", N(2.5)) + Get(r, "value")), "2.5");
    EXPECT_EQ(real->m_curveIndex, -1);
    EXPECT_EQ(Eval(Get(r, "curve")), "-1");

    // Colour keys: [a, r, g, b] in and out; a number naming a curve keeps the embedded one.
    EXPECT_EQ(Do(Set(c, "curve", H(privateCurve))), "");
    EXPECT_EQ(Do(Set(c, "curve", N(id))), "");
    EXPECT_EQ(colour->m_curveIndex, id);
    EXPECT_EQ(colour->m_embeddedCurve, 1);
    EXPECT_EQ(Eval(Get(c, "curve")), "struct");
    EXPECT_EQ(Do(Set(c, "colour", H(HoldReals({1, 1, 0, 0})))), "");
    // The array is alpha, red, green, blue, but the packed number keeps red in the lowest byte and
    // alpha in the highest. [1, 1, 0, 0] thus gives alpha FF, blue 00, green 00, red FF. Setting
    // the colour drops both the index and the embedded curve.
    EXPECT_EQ(colour->m_colour, 0xFF0000FFu);
    EXPECT_EQ(colour->m_curveIndex, -1);
    EXPECT_EQ(colour->m_embeddedCurve, 0);
    // 0x80FF0000 has alpha 128 and blue 255, so it reads as 128/255 = 0.50196 first and 1 last.
    // Fractions are cut when packed: 0.5 * 255 = 127.5 becomes 127, which reads 0.498. The 2 gives
    // 510, whose low byte is 254, and so reads 0.996. `color` and `colour` are two names for the
    // same value.
    RunCases({
        {Get(c, "color"), "[1,1,0,0]"},
        {GetAt(c, "colour", 1), "1"},
        {GetAt(c, "colour", 2), "0"},
        {GetAt(c, "colour", 4), "error: trying to access index 4 from an array with 4 elements"},
        {Set(c, "color", N(static_cast<double>(0x80FF0000u))) + Get(c, "colour"), "[0.50196078431372548,0,0,1]"},
        {Set(c, "color", H(HoldReals({1, 0.5}))), "error: Invalid array passed to color property"},
        {Set(c, "color", H(HoldReals({0.5, 0, 2, 1}))) + Get(c, "colour"), "[0.49803921568627452,0,0.99607843137254903,1]"},
    });
}

// The sequence is 10 long, which bounds the playhead: -5 reads 0, 50 reads 10 and 4.5 stays. A
// direction is reduced to -1 or 1, and writing 0 after -1 still reads -1. An unusable sequence is
// logged and not thrown, leaving the property at -1, while a write to `paused` is an error.
TEST_F(SequenceScriptTest, SequenceInstancePropertiesSteerThePlayhead)
{
    CSequence* sequence = g_SequenceManager.NewSequence();
    sequence->m_length = 10;
    CSequenceInstance* instance = g_SequenceManager.NewInstance();
    instance->m_headPosition = 3;
    const std::string i = H(HoldObject(instance));
    const std::string s = H(HoldObject(sequence));
    const std::string track = H(HoldCall("sequence_track_new", {R(1)}));
    RunCases({
        {Get(i, "sequence"), "-1"},
        {Set(i, "sequence", N(4)) + Get(i, "sequence"), "-1", "sequence property - specified sequence does not exist\n"},
        {Set(i, "sequence", track) + Get(i, "sequence"), "-1", "sequence property - specified object is not a sequence\n"},
        {Set(i, "sequence", s) + Get(Get(i, "sequence"), "length"), "10", "setting sequence ID 0!!!\n"},
        {Set(i, "sequence", N(0)) + Get(i, "sequence"), "struct", "setting sequence ID 0!!!\n"},
        {Set(i, "headPosition", N(-5)) + Get(i, "headPosition"), "0"},
        {Set(i, "headPosition", N(50)) + Get(i, "headPosition"), "10"},
        {Set(i, "headPosition", N(4.5)) + Get(i, "headPosition"), "4.5"},
        {Set(i, "headDirection", N(-0.1)) + Get(i, "headDirection"), "-1"},
        {Set(i, "headDirection", N(0)) + Get(i, "headDirection"), "-1"},
        {Set(i, "headDirection", N(3)) + Get(i, "headDirection"), "1"},
        {Set(i, "speedScale", N(-2)) + Get(i, "speedScale"), "-2"},
        {Set(i, "volume", N(-2)) + Get(i, "volume"), "0"},
        {Get(i, "paused"), "0"},
        {Set(i, "paused", N(1)), "error: Unable to set property"},
        {Get(i, "finished"), "0"},
        {Get(i, "activeTracks"), "[]"},
        {GetAt(i, "activeTracks", 0), "error: trying to access index 0 from an array with 0 elements"},
        {Get(i, "elementID"), "-1"},
        {GetAt(i, "headPosition", 0), "error: trying to index a property which is not an array"},
    });
    // The last accepted position was 4.5, and writing it moved the previous position as well, so
    // the two agree after a jump.
    EXPECT_EQ(instance->m_previousHeadPosition, 4.5f);
    EXPECT_STREQ(instance->m_prototype->m_class, "SequenceInstancePrototype");
}

TEST_F(SequenceScriptTest, EvaluationNodePropertiesRebuildTheMatrixAndSetColours)
{
    auto* node = new TrackEvalNode();
    node->m_track = new CSequenceBaseTrack(SEQ_TRACK_GRAPHIC);
    // The node's track is a graphic track, and for it this first value is what `spriteIndex`
    // reads. The other index properties keep their unset answers, -4 for the instance and -1 for
    // the rest.
    node->m_value0 = 6;
    auto* child = new TrackEvalNode();
    child->m_parent = node;
    // Parent and first child are linked by hand in both directions: `activeTracks` walks down from
    // the node, and the child's `parent` reads back up.
    node->m_firstChild = child;
    const std::string n = H(HoldObject(node));
    // The transform rows add up on one node, each write rebuilding the matrix from everything set
    // so far. Colours are stored red, green, blue, alpha, but the whole array shows alpha first:
    // storing [0.25, 0.5, 0.75, 1] reads [1, 0.25, 0.5, 0.75], while element 0 is 0.25. Writing
    // element 3 therefore changes the first number shown.
    RunCases({
        {Set(n, "posx", N(5)) + GetAt(n, "matrix", 12), "5"},
        {Set(n, "posy", N(-2)) + GetAt(n, "matrix", 13), "-2"},
        {Set(n, "scalex", N(2)) + GetAt(n, "matrix", 0), "2"},
        // Origin (1, 0) at scale 2: the position row moves by -2.
        {Set(n, "xorigin", N(1)) + GetAt(n, "matrix", 12), "3"},
        {GetAt(n, "matrix", 16), "error: Trying to access index 16 from an array with 16 elements"},
        {SetAt(n, "matrix", -1, N(1)), "error: Trying to access index -1 from an array with 16 elements"},
        {Set(n, "matrix", H(HoldReals({1, 2, 3}))), "error: Invalid array passed to matrix property"},
        {Set(n, "matrix", N(3)), "error: Invalid array passed to matrix property"},
        {SetAt(n, "matrix", 3, N(7)) + GetAt(n, "matrix", 3), "7"},
        {Get(n, "colormultiply"), "[1,1,1,1]"},
        {Set(n, "colourmultiply", H(HoldReals({0.25, 0.5, 0.75, 1}))) + Get(n, "colormultiply"), "[1,0.25,0.5,0.75]"},
        {GetAt(n, "colormultiply", 0), "0.25"},
        {SetAt(n, "colormultiply", 3, N(0.5)) + Get(n, "colourmultiply"), "[0.5,0.25,0.5,0.75]"},
        {GetAt(n, "coloradd", 4), "error: Trying to access index 4 from an array with 4 elements"},
        {Set(n, "coloradd", N(static_cast<double>(0xFF0000FFu))) + Get(n, "colouradd"), "[1,1,0,0]"},
        {Set(n, "coloradd", H(HoldReals({1, 1}))), "error: Invalid array passed to colorAdd property"},
        {Set(n, "colormultiply", H(HoldReals({1}))), "error: Invalid array passed to colorMultiply property"},
        {Set(n, "gain", N(0.5)) + Get(n, "gain"), "0.5"},
        {Set(n, "imagespeed", N(2)) + Get(n, "imagespeed"), "2"},
        {Get(n, "spriteIndex"), "6"},
        {Get(n, "instanceID"), "-4"},
        {Get(n, "emitterIndex"), "-1"},
        {Get(n, "sequenceID"), "-1"},
        {Get(n, "sequence"), "-1"},
        {Get(Get(n, "track"), "type"), "1"},
        {Get(n, "parent"), "-1"},
        {Get(n, "activeTracks"), "[struct]"},
        {Get(GetAt(n, "activeTracks", 0), "parent"), "struct"},
        {Set(n, "track", N(1)), "error: Unable to set property"},
    });
    // This is compared for equality, so a bit too many fails as well as a missing one. It reflects
    // all the writes in the table above, and a new write row there may change it.
    EXPECT_EQ(node->m_haveMask, 0x8C100u | 0x100400u | 0x200u);
    // Of all the properties written above, just the x origin and the image speed leave a mark
    // here; position, scale, gain and the colours do not.
    EXPECT_EQ(node->m_explicitlySet, EVAL_NODE_SET_ORIGIN_X | EVAL_NODE_SET_IMAGE_SPEED);
    // The packed number 0xFF0000FF had red and alpha full. Red lands in element 0 and alpha in
    // element 3, which confirms the storage order behind the alpha-first view.
    EXPECT_EQ(node->m_add[0], 1.0f);
    EXPECT_EQ(node->m_add[3], 1.0f);
    // A rotation of 90 degrees turns as drawing turns: the x axis up the screen (onto -y).
    EXPECT_EQ(Do(Set(n, "rotation", N(90))), "");
    // The x scale is still 2 and the y scale 1, so the x axis row becomes 2 * (cos 90, -sin 90) =
    // (0, -2), and the y axis row starts with sin 90 = 1. The tolerance covers the rounding of
    // sine and cosine.
    EXPECT_NEAR(node->m_matrix[0], 0.0f, 1e-6);
    EXPECT_NEAR(node->m_matrix[1], -2.0f, 1e-6);
    EXPECT_NEAR(node->m_matrix[4], 1.0f, 1e-6);
}

TEST_F(SequenceScriptTest, KeyframeStoresAndCurvesShareTheirClassPrototypes)
{
    CSequence* sequence = g_SequenceManager.NewSequence();
    CAnimCurve* curve = g_AnimCurveManager.NewCurve();
    auto* channel = new CAnimCurveChannel();
    curve->SetChannels(&channel, 1);
    auto* other = new CAnimCurveChannel();
    // Comparing the pointers shows that separate channels share one prototype object; the name
    // checks that follow could not tell.
    EXPECT_EQ(channel->m_prototype, other->m_prototype);
    EXPECT_STREQ(channel->m_prototype->m_class, "AnimationCurveChannelPrototype");
    EXPECT_STREQ(curve->m_prototype->m_class, "AnimationCurvePrototype");
    EXPECT_STREQ((new CCurvePoint())->m_prototype->m_class, "CurvePointPrototype");
    EXPECT_STREQ(sequence->m_momentStore->m_class, "SequenceKeyframeStore");
    // The store is itself an object a script can hold. Keyframes written to it directly must show
    // up under the sequence's `momentKeyframes`, because both lead to the same store.
    const std::string store = H(HoldObject(sequence->m_momentStore));
    const std::string c = H(HoldObject(curve));
    const int32_t k = HoldCall("sequence_keyframe_new", {R(16)});
    RunCases({
        {Get(store, "keyframes"), "[]"},
        {Set(store, "keyframes", H(HoldArray({k}))) + Get(store, "keyframes"), "[struct]"},
        {GetAt(store, "keyframes", 1), "error: trying to access index 1 from an array with 1 elements"},
        {Set(store, "keyframes", H(HoldReals({1}))), "error: Invalid value found in keyframe array passed to keyframes property"},
        {Get(H(HoldObject(sequence)), "momentKeyframes"), "[struct]"},
        {GetAt(c, "channels", 1), "error: Trying to access entry 1 in an array with 1 elements"},
        {SetAt(c, "channels", 0, H(HoldObject(other))), "error: Can't currently set an individual element of the channels property"},
        {SetAt(GetAt(c, "channels", 0), "points", 0, N(1)), "error: Can't currently set an individual element of the points property"},
        {Get(c, "channels"), "[struct]"},
    });
}

}  // namespace

namespace {

// What the playing side's instance-track preparation was asked to do.
struct PrepareCall {
    CSequenceInstance* instance;
    CSequenceBaseTrack* tracks;
    int32_t filter, replacement, layer;
    // Taken during the call, since the playing sequence is on the stack just for that time and is
    // gone when the builtin returns.
    KXObjectBase* stackTop;
};
// The hook is a plain function with no argument for test data, so its records go to a global. It
// outlives a single test and is cleared before use.
std::vector<PrepareCall> g_prepareCalls;

// Stands in for the real preparation and records the arguments without binding anything. The test
// using it can thus check what the builtin asks for, apart from what the routine does with it.
void RecordPrepare(CSequenceInstance* instance, CSequenceBaseTrack* tracks, int32_t filter, int32_t replacement, int32_t layer)
{
    g_prepareCalls.push_back({instance, tracks, filter, replacement, layer, SequenceStack_Top()});
}

using SequenceResourceTest = SequenceScriptTest;

// Six calls are made and two are expected to reach the hook. The orphan's sequence index 7 names
// no sequence, so its call returns -1 without preparing anything; a sequence, a plain number or a
// missing argument is an error.
TEST_F(SequenceResourceTest, OverridingAnObjectRebindsTheInstanceTracksOfThePlayingSequence)
{
    g_prepareCalls.clear();
    // The whole hook table is copied so that the real routine can be put back. The check that
    // follows has to come before the replacement, which would hide an empty hook.
    const SequenceInstanceTrackHooks installed = g_SequenceInstanceTrackHooks;
    ASSERT_NE(installed.prepareInstanceTracks, nullptr) << "the playing side's routine is in place";
    g_SequenceInstanceTrackHooks.prepareInstanceTracks = RecordPrepare;
    CSequence* sequence = g_SequenceManager.NewSequence();
    sequence->AddTrack(new CSequenceBaseTrack(SEQ_TRACK_INSTANCE));
    CSequenceInstance* playing = g_SequenceManager.NewInstance();
    playing->m_sequenceIndex = sequence->m_id;
    CSequenceInstance* orphan = g_SequenceManager.NewInstance();
    orphan->m_sequenceIndex = 7;
    const int32_t i = HoldObject(playing);
    const int32_t o = HoldObject(orphan);
    const int32_t s = HoldObject(sequence);
    RunSteps({
        {"sequence_instance_override_object", {A::H(i), R(3), R(100004)}, "-1"},
        {"sequence_instance_override_object", {A::H(i), R(-3), R(2)}, "-1"},
        {"sequence_instance_override_object", {A::H(o), R(3), R(2)}, "-1"},
        {"sequence_instance_override_object", {A::H(s), R(3), R(2)},
         "error: sequence_instance_override_object() - specified sequence instance is not valid"},
        {"sequence_instance_override_object", {R(0), R(3), R(2)},
         "error: sequence_instance_override_object() - specified sequence instance is not valid"},
        {"sequence_instance_override_object", {A::H(i), R(3)}, "error: sequence_instance_override_object() - wrong number of arguments"},
    });
    // The hooks are restored before the next assertion, because a failing ASSERT leaves the test
    // at once and would otherwise leave the recorder installed for later tests.
    g_SequenceInstanceTrackHooks = installed;
    // The count is asserted, not just expected, because the lines below read entries 0 and 1.
    ASSERT_EQ(g_prepareCalls.size(), 2u);
    const PrepareCall& first = g_prepareCalls[0];
    EXPECT_EQ(first.instance, playing);
    EXPECT_EQ(first.tracks, sequence->m_firstTrack);
    EXPECT_EQ(first.filter, 3);
    EXPECT_EQ(first.replacement, 100004);
    EXPECT_EQ(first.layer, -1);
    EXPECT_EQ(first.stackTop, static_cast<KXObjectBase*>(sequence));
    EXPECT_EQ(g_prepareCalls[1].filter, -3);
    EXPECT_EQ(g_prepareCalls[1].replacement, 2);
    // The builtin pushed the sequence for each preparation, as the recorded stack top shows, so a
    // count of 0 proves that each push was undone.
    EXPECT_EQ(SequenceStack_Count(), 0);
    // Popping an empty stack leaves it empty.
    SequenceStack_Pop();
    EXPECT_EQ(SequenceStack_Count(), 0);
}

// Contrasts objects made through the managers with ones made by `new`, which `exists` denies and
// `destroy` refuses. After a destroy, the same held value is asked about again: it still refers to
// an object, but it no longer counts as existing, and a second destroy is an error.
TEST_F(SequenceResourceTest, DestroyedCurvesAndSequencesLeaveTheirManagers)
{
    const int32_t curve = HoldCall("animcurve_create");
    const int32_t sequence = HoldCall("sequence_create");
    const int32_t loose = HoldObject(new CAnimCurve());
    const int32_t looseSequence = HoldObject(new CSequence());
    RunSteps({
        {"animcurve_exists", {A::H(curve)}, "1"},
        {"animcurve_exists", {A::H(loose)}, "0"},
        {"animcurve_destroy", {A::H(loose)}, "error: animcurve_destroy() - specified curve not valid"},
        {"animcurve_destroy", {A::H(curve)}, "-1"},
        {"animcurve_exists", {A::H(curve)}, "0"},
        {"animcurve_exists", {R(0)}, "0"},
        {"animcurve_get", {R(0)}, "error: animcurve_get() - specified curve not valid"},
        {"animcurve_destroy", {A::H(curve)}, "error: animcurve_destroy() - specified curve not valid"},
        {"sequence_exists", {A::H(looseSequence)}, "0"},
        {"sequence_destroy", {A::H(looseSequence)}, "error: sequence_destroy() - specified sequence not valid"},
        {"sequence_destroy", {A::H(sequence)}, "-1"},
        {"sequence_exists", {A::H(sequence)}, "0"},
    });
    // The freed slot is taken by the next curve.
    EXPECT_EQ(Call("animcurve_create"), "struct");
    // Number 0 was refused after the destroy and is accepted again now, so an old number can come
    // to name a different curve.
    EXPECT_EQ(Call("animcurve_exists", {R(0)}), "1");
}

}  // namespace

namespace {

// The instance bindings of a sequence instance: "key object -> object/instance created".
std::vector<std::string> Bindings(CSequenceInstance* instance)
{
    std::vector<std::string> all;
    // The callback is a plain function pointer, so the lambda cannot capture the vector and gets
    // it through the untyped argument instead. The cast inside must match the type of the address
    // passed last.
    SequenceInstance_ForEachInstance(
        instance,
        [](SequenceInstanceSlot* slot, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(
                std::to_string(slot->key->m_objectIndex) + "->" + std::to_string(slot->objectIndex) + "/" +
                std::to_string(slot->instanceId) + (slot->created ? " created" : ""));
        },
        &all);
    // Sorting makes the result independent of the order in which the slots are visited, so tests
    // can compare whole lists.
    std::sort(all.begin(), all.end());
    return all;
}

// Here the installed routine runs, not the recorder, so the bindings it makes are checked. One
// track has a keyframe for object 3 and one for object 5, which lets a filtered override be told
// from one that covers both.
TEST_F(SequenceScriptTest, AnOverriddenObjectsKeysAreBoundToTheReplacement)
{
    CSequence* sequence = g_SequenceManager.NewSequence();
    auto* track = new CSequenceBaseTrack(SEQ_TRACK_INSTANCE);
    float at = 0;
    for (int32_t object : {3, 5}) {
        auto* map = new KeyChannelMap(1);
        auto* key = static_cast<CInstanceTrackKey*>(TrackKey_New(SEQ_KEY_INSTANCE));
        key->m_objectIndex = object;
        map->Insert(0, key);
        // Each object gets its own keyframe, one frame long, at positions 0 and 1. The map holds a
        // single key on channel 0.
        track->m_store->AddKeyframe(at++, 1, false, false, map);
    }
    sequence->AddTrack(track);
    CSequenceInstance* playing = g_SequenceManager.NewInstance();
    playing->m_sequenceIndex = sequence->m_id;
    const int32_t i = HoldObject(playing);
    // Object 3's key is bound to the instance given; object 5's is left alone.
    EXPECT_EQ(Call("sequence_instance_override_object", {A::H(i), R(3), R(100004)}), "-1");
    // The list has one entry, so object 5's key has no binding at all yet, not an unchanged one.
    // The -1 says that no object is to be created for the slot, since an existing instance was
    // given.
    EXPECT_EQ(Bindings(playing), std::vector<std::string>{"3->-1/100004"});
    // -3 rebinds every object's key; a replacement below 10000 is an object to create.
    EXPECT_EQ(Call("sequence_instance_override_object", {A::H(i), R(-3), R(2)}), "-1");
    // Object 3's key was bound to instance 100004 and now has object 2 with no instance id.
    // Comparing the full list shows that the old binding was replaced and not joined by a second
    // one.
    EXPECT_EQ(Bindings(playing), (std::vector<std::string>{"3->2/-1 created", "5->2/-1 created"}));
    EXPECT_EQ(SequenceStack_Count(), 0);
}

}  // namespace
