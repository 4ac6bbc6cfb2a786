// The text forms: exact texts, round trips of every kind, the older layouts, and damaged texts.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "DsTestSupport.h"
#include "support/DsFixtures.h"

namespace {

using dsfix::Record;

class DsText : public DsTest {
protected:
    // Every element of a list, in a few words.
    std::string ListContents(int32_t id)
    {
        std::string all;
        const CDS_List* list = g_DsLists.Get(id);
        for (int32_t i = 0; i < list->Size(); ++i) all += (i > 0 ? ", " : "") + Show(*list->GetValue(i));
        return all;
    }
    // A map's entries in iteration order.
    std::string MapContents(int32_t id)
    {
        std::string all;
        DsMapIterator it = g_DsMaps.Get(id)->Begin();
        while (const DsMapEntry* entry = CDS_Map::Next(&it)) all += (all.empty() ? "" : ", ") + Show(entry->key) + " -> " + Show(entry->value);
        return all;
    }
};

TEST_F(DsText, WrittenTextsAreExact)
{
    Call("ds_list_create");
    EXPECT_EQ(Text("ds_list_write", {R(0)}), "2F01000000000000");
    Call("ds_list_add", {R(0), R(1)});
    EXPECT_EQ(Text("ds_list_write", {R(0)}), "2F0100000100000000000000000000000000F03F");
    Call("ds_map_create");
    Call("ds_map_add", {R(0), S("a"), R(1)});
    EXPECT_EQ(Text("ds_map_write", {R(0)}), "930100000100000001000000010000006100000000000000000000F03F");
    Call("ds_stack_create");
    Call("ds_stack_push", {R(0), S("hi")});
    EXPECT_EQ(Text("ds_stack_write", {R(0)}), "670000000100000001000000020000006869");
    Call("ds_grid_create", {R(1), R(1)});
    EXPECT_EQ(Text("ds_grid_write", {R(0)}), "5B0200000100000001000000000000000000000000000000");
    // The queue writes its whole storage, the priority queue priorities before values.
    Call("ds_queue_create");
    Call("ds_queue_enqueue", {R(0), A::I32(5)});
    const std::string queue = Text("ds_queue_write", {R(0)});
    EXPECT_EQ(queue.substr(0, 32), "CB000000010000000000000010000000");
    EXPECT_EQ(queue.substr(32, 16), "0700000005000000");
    EXPECT_EQ(queue.size(), 32 + 16 + 15 * 24u);  // 15 never-used slots: the real 0
    Call("ds_priority_create");
    Call("ds_priority_add", {R(0), A::I64(-1), A::B(true)});
    EXPECT_EQ(Text("ds_priority_write", {R(0)}), "F7010000010000000D000000000000000000F03F0A000000FFFFFFFFFFFFFFFF");
}

// The stream a text is written through reserves by doubling; the string record's length is that
// of the text, so joining, measuring or saving it never reads past the text's end.
TEST_F(DsText, AWrittenTextsLengthIsItsOwn)
{
    Call("ds_grid_create", {R(5), R(5)});
    Call("ds_list_create");
    for (int i = 0; i < 9; ++i) Call("ds_list_add", {R(0), R(i)});
    Call("ds_map_create");
    for (const char* key : {"a", "bb", "ccc"}) Call("ds_map_add", {R(0), S(key), S(key)});
    Call("ds_stack_create");
    for (int i = 0; i < 3; ++i) Call("ds_stack_push", {R(0), S("item")});
    for (const char* writer : {"ds_grid_write", "ds_list_write", "ds_map_write", "ds_stack_write"}) {
        SCOPED_TRACE(writer);
        RValue text = CallValue(writer, {R(0)});
        ASSERT_EQ(text.Kind(), static_cast<uint32_t>(VALUE_STRING));
        EXPECT_EQ(static_cast<size_t>(text.pRefString->Size()), std::strlen(RValue_GetStringPtr(&text)));
        // The grid's: 12 header bytes and 25 real cells of 12, two characters a byte.
        if (std::string(writer) == "ds_grid_write") {
            EXPECT_EQ(text.pRefString->Size(), 2 * (12 + 25 * 12));
        }
        RValue_Release(&text);
    }
}

TEST_F(DsText, EveryKindRoundTrips)
{
    const int32_t array = Hold(ArrayOfReals({1, 2}));
    RValue nested = ArrayOfReals({});
    EXPECT_TRUE(Array_Resize(nested.pArray, 2));
    RValue_InitString(&nested.pArray->m_Array[0], "in");
    RValue_Copy(&nested.pArray->m_Array[1], &Held(array));
    const int32_t arrays = Hold(nested);
    const std::vector<A> values = {R(1.5), S("text"), S(""), A::I32(-7), A::I64(1234567890123), A::B(true), A::U(), A::H(arrays)};
    const std::string expected = "1.5, 'text', '', i32 -7, i64 1234567890123, true, undefined, ['in',[1,2]]";

    // list, stack and queue keep the order; write, read into another, write again.
    Call("ds_list_create");
    Call("ds_list_create");
    for (const A& v : values) Call("ds_list_add", {R(0), v});
    const std::string list = Text("ds_list_write", {R(0)});
    Call("ds_list_read", {R(1), S(list.c_str())});
    EXPECT_EQ(ListContents(1), expected);
    EXPECT_EQ(Text("ds_list_write", {R(1)}), list);

    Call("ds_stack_create");
    Call("ds_stack_create");
    for (const A& v : values) Call("ds_stack_push", {R(0), v});
    const std::string stack = Text("ds_stack_write", {R(0)});
    Call("ds_stack_read", {R(1), S(stack.c_str())});
    EXPECT_EQ(Text("ds_stack_write", {R(1)}), stack);
    EXPECT_EQ(Call("ds_stack_pop", {R(1)}), "['in',[1,2]]");

    Call("ds_queue_create");
    Call("ds_queue_create");
    for (const A& v : values) Call("ds_queue_enqueue", {R(0), v});
    Call("ds_queue_dequeue", {R(0)});
    const std::string queue = Text("ds_queue_write", {R(0)});
    Call("ds_queue_read", {R(1), S(queue.c_str())});
    EXPECT_EQ(Text("ds_queue_write", {R(1)}), queue);
    EXPECT_EQ(Call("ds_queue_size", {R(1)}), "7");
    EXPECT_EQ(Call("ds_queue_head", {R(1)}), "'text'");

    Call("ds_map_create");
    Call("ds_map_create");
    // An array key hashes by its address, so a read map puts it elsewhere: values only.
    for (size_t i = 0; i < values.size(); ++i) {
        Call("ds_map_add", {R(0), R(static_cast<double>(i)), values[i]});
        if (values[i].kind != A::Held) Call("ds_map_add", {R(0), values[i], R(100.0 + static_cast<double>(i))});
    }
    const std::string map = Text("ds_map_write", {R(0)});
    Call("ds_map_read", {R(1), S(map.c_str())});
    EXPECT_EQ(MapContents(1), MapContents(0));
    EXPECT_EQ(Text("ds_map_write", {R(1)}), map);

    Call("ds_priority_create");
    Call("ds_priority_create");
    for (size_t i = 0; i < values.size(); ++i) Call("ds_priority_add", {R(0), values[i], R(static_cast<double>(i))});
    const std::string priority = Text("ds_priority_write", {R(0)});
    Call("ds_priority_read", {R(1), S(priority.c_str())});
    EXPECT_EQ(Text("ds_priority_write", {R(1)}), priority);
    EXPECT_EQ(Call("ds_priority_find_max", {R(1)}), "['in',[1,2]]");
    EXPECT_EQ(Call("ds_priority_find_min", {R(1)}), "1.5");

    Call("ds_grid_create", {R(3), R(3)});
    Call("ds_grid_create", {R(1), R(1)});
    for (size_t i = 0; i < values.size(); ++i) Call("ds_grid_set", {R(0), R(static_cast<double>(i % 3)), R(static_cast<double>(i / 3)), values[i]});
    const std::string grid = Text("ds_grid_write", {R(0)});
    Call("ds_grid_read", {R(1), S(grid.c_str())});
    EXPECT_EQ(Text("ds_grid_write", {R(1)}), grid);
    EXPECT_EQ(Call("ds_grid_width", {R(1)}), "3");
    EXPECT_EQ(Call("ds_grid_get", {R(1), R(1), R(2)}), "['in',[1,2]]");
    EXPECT_EQ(Call("ds_grid_get", {R(1), R(1), R(0)}), "'text'");
    // A read array is a new one, and the structure that holds it has a proxy.
    RValue read = CallValue("ds_grid_get", {R(1), R(1), R(2)});
    EXPECT_NE(read.pArray, Held(arrays).pArray);
    RValue_Release(&read);
    EXPECT_NE(g_DsGrids.Get(1)->m_proxy, nullptr);

    // Either case of hex digit reads the same.
    std::string lower = list;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Call("ds_list_clear", {R(1)});
    Call("ds_list_read", {R(1), S(lower.c_str())});
    EXPECT_EQ(ListContents(1), expected);
}

TEST_F(DsText, KindsWithoutAPayloadReadAsUndefined)
{
    DebugConsoleCapture debug;
    const int32_t object = Hold(StructValue());
    Call("ds_list_create");
    Call("ds_list_add", {R(0), A::H(object), R(1)});
    const std::string text = Text("ds_list_write", {R(0)});
    EXPECT_EQ(text, "2F010000020000000600000000000000000000000000F03F");
    Call("ds_list_read", {R(0), S(text.c_str())});
    EXPECT_EQ(ListContents(0), "undefined, 1");
    EXPECT_EQ(debug.Text(), "Attempting to WriteValue for unsupported type 6\nAttempting to ReadValue for unsupported type 6\n");
}

TEST_F(DsText, OlderLayoutsStillRead)
{
    Call("ds_list_create");
    Call("ds_list_read", {R(0), S(dsfix::ListFirstLayout().c_str())});
    EXPECT_EQ(ListContents(0), "1.5, 'ab', [[1],[2,3]], i32 0, undefined");
    Call("ds_list_read", {R(0), S(dsfix::ListSecondLayout().c_str())});
    EXPECT_EQ(ListContents(0), "1.5, '', [1,2], [[1],[2]], true, i64 -5, undefined");
    Call("ds_list_read", {R(0), S(dsfix::ListLegacyLayout().c_str()), R(1)});
    EXPECT_EQ(ListContents(0), "2.5, 'txt'");
    // The same record without the legacy flag is another layout: its bytes read otherwise.
    Call("ds_list_read", {R(0), S(dsfix::ListCurrentLayout().c_str())});
    EXPECT_EQ(ListContents(0), "1, 'two', i32 3, i64 4, [5,'six'], undefined");
    // An empty text of the first layout has no text at all; it equals the empty text.
    Call("ds_list_read", {R(0), S("2D010000010000000100000000000000")});
    ASSERT_EQ(g_DsLists.Get(0)->Size(), 1);
    EXPECT_EQ(g_DsLists.Get(0)->GetValue(0)->pRefString, nullptr);
    EXPECT_EQ(Call("ds_list_find_index", {R(0), S("")}), "0");

    Call("ds_map_create");
    Call("ds_map_read", {R(0), S(dsfix::MapFirstLayout().c_str())});
    EXPECT_EQ(Call("ds_map_find_value", {R(0), S("k")}), "1");
    EXPECT_EQ(Call("ds_map_find_value", {R(0), R(2)}), "'v'");
    Call("ds_map_read", {R(0), S(dsfix::MapSecondLayout().c_str())});
    EXPECT_EQ(MapContents(0), "'a' -> [1,2]");
    Call("ds_map_read", {R(0), S(dsfix::MapCurrentLayout().c_str())});
    EXPECT_EQ(MapContents(0), "'x' -> 'y'");

    Call("ds_stack_create");
    Call("ds_stack_read", {R(0), S(dsfix::StackFirstLayout().c_str())});
    EXPECT_EQ(Call("ds_stack_pop", {R(0)}), "2");
    EXPECT_EQ(Call("ds_stack_pop", {R(0)}), "'bottom'");

    Call("ds_queue_create");
    Call("ds_queue_read", {R(0), S(dsfix::QueueSecondLayout().c_str())});
    EXPECT_EQ(Call("ds_queue_size", {R(0)}), "2");
    EXPECT_EQ(Call("ds_queue_head", {R(0)}), "'h'");
    EXPECT_EQ(Call("ds_queue_tail", {R(0)}), "'t'");
    EXPECT_EQ(Show(g_DsQueues.Get(0)->m_items[0]), "'gone'");  // kept, though not an element

    Call("ds_priority_create");
    Call("ds_priority_read", {R(0), S(dsfix::PriorityFirstLayout().c_str())});
    EXPECT_EQ(Call("ds_priority_find_max", {R(0)}), "'a'");
    EXPECT_EQ(Call("ds_priority_find_min", {R(0)}), "'b'");
    // The priority reader's legacy switch is a bool.
    Record legacy;
    legacy.U32(503).U32(1).LegacyValue(0, 7, "").LegacyValue(1, 0, "v");
    Call("ds_priority_read", {R(0), S(legacy.Hex().c_str()), A::B(true)});
    EXPECT_EQ(Call("ds_priority_find_priority", {R(0), S("v")}), "7");

    Call("ds_grid_create", {R(5), R(5)});
    Call("ds_grid_read", {R(0), S(dsfix::GridSecondLayout().c_str())});
    EXPECT_EQ(Call("ds_grid_width", {R(0)}), "2");
    EXPECT_EQ(Call("ds_grid_get", {R(0), R(0), R(1)}), "2");
    EXPECT_EQ(Call("ds_grid_get", {R(0), R(1), R(0)}), "'x'");
    EXPECT_EQ(Call("ds_grid_get", {R(0), R(1), R(1)}), "[3]");
}

TEST_F(DsText, TheOldMapText)
{
    Call("ds_map_create");
    Call("ds_map_read", {R(0), S("3:61:62")});
    EXPECT_EQ(MapContents(0), "'a' -> 'b'");
    Call("ds_map_read", {R(0), S("0:3FF0000000000000:4000000000000000")});
    EXPECT_EQ(MapContents(0), "1 -> 2");
    Call("ds_map_read", {R(0), S(dsfix::OldMapText().c_str())});
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "2");
    // Fewer digits fill from the most significant byte; more than 16 are not used.
    Call("ds_map_read", {R(0), S("2:4:6869,0:40000000000000001234:0")});
    EXPECT_EQ(MapContents(0), "2 -> 'hi', 2 -> 0");
    // Damage ends the entries: what was read stays.
    Call("ds_map_read", {R(0), S("1:6B:3FF,x:zz,1:6C:40")});
    EXPECT_EQ(MapContents(0), "'k' -> 1");
    Call("ds_map_read", {R(0), S("1:")});
    EXPECT_EQ(MapContents(0), "");
    Call("ds_map_read", {R(0), S("a")});
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "0");
}

TEST_F(DsText, ReadingReplacesOnlyMatchingTexts)
{
    Call("ds_list_create");
    Call("ds_list_add", {R(0), R(1)});
    Call("ds_map_create");
    Call("ds_map_add", {R(0), S("k"), R(1)});
    const std::string map = Text("ds_map_write", {R(0)});
    // A list leaves another kind's text, a text that is not hex and an unknown version alone.
    for (const std::string& text : {map, std::string("not hex"), std::string("3001000000000000"), std::string("")}) {
        Call("ds_list_read", {R(0), S(text.c_str())});
        EXPECT_EQ(Call("ds_list_size", {R(0)}), "1") << text;
    }
    // A map is cleared first, whatever the text.
    Call("ds_map_read", {R(0), S("2F01000000000000")});
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "0");
    // Reading into a list that owns maps destroys them first.
    Call("ds_map_create");
    Call("ds_list_clear", {R(0)});
    Call("ds_list_add", {R(0), R(1)});
    Call("ds_list_mark_as_map", {R(0), R(0)});
    Call("ds_list_read", {R(0), S("2F01000000000000")});
    EXPECT_EQ(Call("ds_exists", {R(1), R(1)}), "0");
    EXPECT_EQ(Call("ds_list_size", {R(0)}), "0");
}

// Texts come from saved games: whatever they hold, the reader stays inside them and builds
// nothing they cannot fill.
TEST_F(DsText, DamagedAndHostileTextsReadNothingHarmful)
{
    Call("ds_list_create");
    Call("ds_list_add", {R(0), S("kept")});
    struct Case {
        const char* what;
        std::string text;
        const char* contents;  // the list afterwards
    };
    const std::vector<Case> cases = {
        {"absurd count", dsfix::ListAbsurdCount(), "'kept'"},
        {"nesting beyond the limit", dsfix::ListDeepArrays(kValueNestingLimit + 1), ""},
        {"nesting within it", dsfix::ListDeepArrays(3), "[[[7]]]"},
        {"nested arrays claiming every byte left", dsfix::ListNestedClaims(500), ""},
        {"truncated", dsfix::ListTruncated(), nullptr},
        {"odd length", dsfix::OddLengthText(), "1, 'two', i32 3, i64 4, [5,'six'], undefined"},
        {"forged mark", dsfix::ListForgedMark(), "0"},
        {"a string longer than the text", Record().U32(303).U32(1).U32(1).U32(0x7FFFFFFF).Raw("ab").Hex(), "'ab'"},
        {"an array count beyond the text", Record().U32(303).U32(1).U32(2).U32(0x10000000).Hex(), ""},
        {"rows beyond the text", Record().U32(302).U32(1).U32(2).U32(0x10000000).Hex(), ""},
    };
    for (const Case& c : cases) {
        Call("ds_list_clear", {R(0)});
        Call("ds_list_add", {R(0), S("kept")});
        Call("ds_list_read", {R(0), S(c.text.c_str())});
        if (c.contents != nullptr) {
            EXPECT_EQ(ListContents(0), c.contents) << c.what;
        }
    }
    // A forged map mark owns nothing: the map it names survives the list.
    Call("ds_map_create");
    Call("ds_list_read", {R(0), S(dsfix::ListForgedMark().c_str())});
    EXPECT_EQ(Call("ds_list_is_map", {R(0), R(0)}), "false");
    Call("ds_list_destroy", {R(0)});
    EXPECT_EQ(Call("ds_exists", {R(0), R(1)}), "1");

    Call("ds_grid_create", {R(2), R(1)});
    Call("ds_grid_read", {R(0), S(dsfix::GridAbsurdSize().c_str())});
    EXPECT_EQ(Call("ds_grid_width", {R(0)}), "2");
    Call("ds_queue_create");
    Call("ds_queue_enqueue", {R(0), R(5)});
    Call("ds_queue_read", {R(0), S(dsfix::QueueHeadPastTail().c_str())});
    EXPECT_EQ(Call("ds_queue_head", {R(0)}), "5");
    Call("ds_priority_create");
    Call("ds_priority_read", {R(0), S(Record().U32(503).U32(0x40000000).Hex().c_str())});
    EXPECT_EQ(Call("ds_priority_size", {R(0)}), "0");
    Call("ds_map_create");
    // A count the bytes can hold, with values missing at the end: reads past the end are 0.
    Call("ds_map_read", {R(1), S(Record().U32(403).U32(3).RealValue(1).RealValue(2).Hex().c_str())});
    EXPECT_EQ(MapContents(1), "1 -> 2, 0 -> 0");
    Call("ds_stack_create");
    Call("ds_stack_read", {R(0), S(Record().U32(103).U32(0xFFFFFFFF).Hex().c_str())});
    EXPECT_EQ(Call("ds_stack_size", {R(0)}), "0");
}

}  // namespace
