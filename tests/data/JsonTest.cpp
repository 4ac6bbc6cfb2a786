// json_parse and json_stringify: nested structs and arrays, 64-bit integers, unicode escapes,
// reals at full precision and the errors of invalid input.
#include "DataTestSupport.h"

#include <json-c/json.h>

#include "data/DsJson.h"
#include "data/Json.h"
#include "support/DataFixtures.h"
#include "support/ValueTrees.h"

namespace {

// These tests check the conversion between JSON text and runtime values at two levels. json_parse
// and json_stringify work on structs and arrays, while json_decode and json_encode work on ds maps
// and lists named by ids. RoundTrip chains the first pair and returns a description that starts
// with the value's kind, such as "string ", or with "error: ". A value built by json_parse is
// released with FreeValueTree, and a cycle in it has to be broken before that.
class Json : public DataTest {
protected:
    // json_stringify of json_parse of the text.
    std::string RoundTrip(const std::string& text)
    {
        // An unset result stands for a call that raised an error. The text returned then comes
        // from m_errorText, which parses "{" again, so RoundTrip tells that a text failed but not
        // with which message. The messages themselves are compared with CallDescribed in the
        // invalid input test.
        RValue parsed = CallValue("json_parse", {Text(text)});
        if (parsed.Kind() == VALUE_UNSET) return m_errorText();
        RValue copy;
        // The call is handed the copy, so parsed stays behind as the root that FreeValueTree needs
        // once the text is written.
        RValue_Copy(&copy, &parsed);
        const std::string written = CallDescribed("json_stringify", {copy});
        FreeValueTree(parsed);
        return written;
    }
    std::string m_errorText() { return CallDescribed("json_parse", {Text("{")}); }
};

TEST_F(Json, StringifyWritesJsonCsFormWithRealsAtFullPrecision)
{
    // Numbers come back as reals, so 1 is written as 1.0 and true as 1.0, but a number that
    // already has an exponent gets no ".0" (1e+21). A slash is escaped on the way out, and of two
    // equal keys the later value stays. The @i64@ text passes through an int64: hexadecimal
    // 20000000000001 is 2^53 + 1, which no double holds, so it is written as text again.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"0.1", "string 0.1"},
        {"1", "string 1.0"},
        {"1e21", "string 1e+21"},
        {"123456789.125", "string 123456789.125"},
        {"0.30000000000000004", "string 0.30000000000000004"},
        {"-5e-324", "string -5e-324"},
        {"\"a/\\\"b\"", "string \"a\\/\\\"b\""},
        {"[1, [2, 3], {}]", "string [ 1.0, [ 2.0, 3.0 ], { } ]"},
        {"{\"a\": [1, {\"b\": true}]}", "string { \"a\": [ 1.0, { \"b\": 1.0 } ] }"},
        {"{\"n\": null}", "string { \"n\": null }"},
        {"[null, \"\"]", "string [ null, \"\" ]"},
        {"\"\\u00e9\\ud83d\\ude00\"", "string \"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"{\"k\": 1, \"k\": 2}", "string { \"k\": 2.0 }"},
        {"\"@i64@20000000000001$i64$\"", "string \"@i64@20000000000001$i64$\""},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.text), c.expected) << c.text;
}

TEST_F(Json, InvalidInputGetsThePartsErrors)
{
    // Cut-off objects, arrays and strings, a bare word, a missing colon and the empty text all
    // share one message.
    for (const char* text : {"{\"a\": ", "nope", "[1,", "", "{\"a\" 1}", "\"unterminated"})
        EXPECT_EQ(CallDescribed("json_parse", {Text(text)}), "error: JSON parse error") << text;
    // A wrong argument type has its own message, as does a missing argument, so neither is
    // reported as a parse error.
    EXPECT_EQ(CallDescribed("json_parse", {Real(5)}), "error: json_parse : expects a string argument");
    EXPECT_EQ(CallDescribed("json_stringify", {}), "error: json_stringify expects a parameter");
    // Nested deeper than the reader takes is an error, not a crash.
    EXPECT_EQ(CallDescribed("json_parse", {Text(std::string(100000, '['))}), "error: JSON parse error");
}

// The fuzz target's seeds: each parses and writes back as it did, or fails with the error.
TEST_F(Json, TheSeedTextsParseOrFailWithTheError)
{
    for (const fixtures::NamedInput& seed : fixtures::JsonTexts()) {
        const std::string& name = seed.name;
        const std::string written = RoundTrip(seed.bytes);
        // Only these two names may fail, so a new seed that is not valid JSON has to be added
        // here. For the others rfind from position 0 matches the prefix at the very start only,
        // giving 0.
        if (name == "broken.json" || name == "garbage.json") EXPECT_EQ(written, "error: JSON parse error") << name;
        else EXPECT_EQ(written.rfind("string ", 0), 0u) << name << ": " << written;
    }
}

TEST_F(Json, ParseBuildsStructsArraysAndScalars)
{
    RValue v = CallValue("json_parse", {Text("{\"a\": [1, {\"b\": true}], \"s\": \"\\u0041\\u0000z\", \"big\": 12345678901234}")});
    // The kind and null checks are ASSERTs because the lines after them follow the pointers; an
    // EXPECT would carry on and dereference a wrong union member.
    ASSERT_EQ(v.Kind(), VALUE_OBJECT);
    const RValue* a = v.pObj->FindVarByName("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Kind(), VALUE_ARRAY);
    ASSERT_EQ(a->pArray->m_length, 2);
    EXPECT_EQ(Describe(a->pArray->m_Array[0]), "real 1");
    ASSERT_EQ(a->pArray->m_Array[1].Kind(), VALUE_OBJECT);
    EXPECT_EQ(Describe(*a->pArray->m_Array[1].pObj->FindVarByName("b")), "real 1");
    const RValue* s = v.pObj->FindVarByName("s");
    ASSERT_EQ(s->Kind(), VALUE_STRING);
    // The string is compared by its stored size and an explicit length of 3, as the escaped zero
    // byte sits in its middle. A comparison of C strings would stop after "A".
    EXPECT_EQ(std::string(s->pRefString->m_thing, static_cast<size_t>(s->pRefString->m_size)), std::string("A\0z", 3));
    EXPECT_EQ(Describe(*v.pObj->FindVarByName("big")), "real 12345678901234");
    FreeValueTree(v);
    // The root need not be an object or array: a lone number gives a real and a lone null gives
    // undefined.
    EXPECT_EQ(CallDescribed("json_parse", {Text("12")}), "real 12");
    EXPECT_EQ(CallDescribed("json_parse", {Text("null")}), "undefined");
    EXPECT_EQ(CallDescribed("json_parse", {Text("\"@i64@20000000000001$i64$\"")}), "int64 9007199254740993");
}

TEST_F(Json, SixtyFourBitIntegersAreIntsDoublesOrTheirText)
{
    // The cases show three forms. Values strictly between the 32-bit limits are plain integers, so
    // 5 has no ".0" while 2147483647 and -2147483648 do. Larger values that a double holds
    // exactly, such as -2^62, are written as reals. The rest become @i64@ text in two's complement
    // hexadecimal, so INT64_MIN + 1 ends up as 8000000000000001.
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {9007199254740993, "\"@i64@20000000000001$i64$\""},
        {2147483647, "2147483647.0"},
        {5, "5"},
        {-2147483647, "-2147483647"},
        {-2147483648LL, "-2147483648.0"},
        {-(1LL << 62), "-4611686018427387904.0"},
        {INT64_MIN + 1, "\"@i64@8000000000000001$i64$\""},
    };
    for (const auto& c : cases) {
        RValue v;
        RValue_InitInt64(&v, c.value);
        EXPECT_EQ(CallDescribed("json_stringify", {v}), std::string("string ") + c.text) << c.value;
    }
}

TEST_F(Json, CyclesAndMethodsConvertToNullAndNothing)
{
    RValue s = CallValue("json_parse", {Text("{\"x\": 1}")});
    ASSERT_EQ(s.Kind(), VALUE_OBJECT);
    // The struct becomes its own member. The writer has to notice that it is already inside this
    // struct and write null there instead of descending for ever.
    s.pObj->AddRValue("self", &s, RVF_DEFAULT);
    RValue copy;
    RValue_Copy(&copy, &s);
    EXPECT_EQ(CallDescribed("json_stringify", {copy}), "string { \"x\": 1.0, \"self\": null }");
    RValue undefined = Undefined();
    // Overwriting the member breaks the cycle, so FreeValueTree gets a plain struct one level
    // deep.
    s.pObj->AddRValue("self", &undefined, RVF_DEFAULT);
    FreeValueTree(s);
    // Nesting deeper than any writer keeps converts to null instead of running out of stack.
    RValue deep = Undefined();
    // The nesting grows from the inside out: each pass wraps the value so far in a new array of
    // one item. Assigning gives the array its own reference, so the loop's reference is released,
    // and outer is then moved into deep by a plain copy. The result is five levels deeper than
    // kJsonDepthLimit.
    for (int i = 0; i < kJsonDepthLimit + 5; ++i) {
        RValue outer;
        outer.pArray = Array_Create();
        outer.flags = 0;
        outer.kind = VALUE_ARRAY;
        EXPECT_TRUE(Array_Resize(outer.pArray, 1));
        RValue_Assign(&outer.pArray->m_Array[0], &deep);
        RValue_Release(&deep);
        deep = outer;
    }
    RValue copy2;
    RValue_Copy(&copy2, &deep);
    const std::string text = CallDescribed("json_stringify", {copy2});
    EXPECT_NE(text.find("[ null ]"), std::string::npos);
    FreeValueTree(deep);
}

}  // namespace

namespace {

// json_encode and json_decode: ds maps and lists with their ownership marks.
TEST_F(Json, DecodeMakesMapsWithNestedListsAndMaps)
{
    // Text that is not an object still gives a map, with the value as a string under "default";
    // the number 3 arrives there as "3.00". An object's members become the map's keys. The three
    // bytes EF BB BF are the UTF-8 signature and are skipped.
    const struct {
        const char* what;
        RValue argument;
        const char* key;
        const char* expected;  // ds_map_find_value of the key
    } cases[] = {
        {"a bare word", Text("hello"), "default", "string hello"},
        {"a number", Real(3), "default", "string 3.00"},
        {"an object", Text("{\"a\": 1.5, \"s\": \"t\"}"), "a", "real 1.5"},
        {"an int64 text", Text("{\"big\": \"@i64@20000000000001$i64$\"}"), "big", "int64 9007199254740993"},
        {"a signature first", Text("\xEF\xBB\xBF{\"a\": true}"), "a", "real 1"},
        {"a null member is left out", Text("{\"n\": null}"), "n", "undefined"},
    };
    for (const auto& c : cases) {
        RValue id = CallValue("json_decode", {c.argument});
        ASSERT_EQ(id.Kind(), VALUE_REAL) << c.what;
        ASSERT_GE(id.val, 0) << c.what;
        EXPECT_EQ(CallDescribed("ds_map_find_value", {id, Text(c.key)}), c.expected) << c.what;
    }
    // The maps of the loop are never destroyed, so their ids run from 0 and the sixth case has id
    // 5. A case added before the null member shifts this number.
    EXPECT_EQ(CallDescribed("ds_map_size", {Real(5)}), "real 0");  // the null member
    // An array is the list under "default", its items reals, owned by the map.
    RValue id = CallValue("json_decode", {Text("[1,2]")});
    EXPECT_EQ(CallDescribed("ds_map_is_list", {id, Text("default")}), "bool 1");
    RValue list = CallValue("ds_map_find_value", {id, Text("default")});
    EXPECT_EQ(CallDescribed("ds_list_find_value", {list, Real(1)}), "real 2");
    // Unlike the bare word above, this text with a stray quote is refused, and -1 is the answer
    // instead of a map id.
    EXPECT_EQ(CallDescribed("json_decode", {Text("a\"b")}), "real -1");
}

TEST_F(Json, EncodeWritesNestedMapsAndEndsCyclesWithNull)
{
    const double outer = CallValue("json_decode", {Text("{\"inner\": {\"x\": [1, \"y\"]}, \"r\": 0.1}")}).val;
    EXPECT_EQ(CallDescribed("json_encode", {Real(outer)}), "string { \"inner\": { \"x\": [ 1.0, \"y\" ] }, \"r\": 0.1 }");
    // A map that holds its own id with the map mark.
    const double self = CallValue("ds_map_create", {}).val;
    EXPECT_EQ(CallDescribed("ds_map_add_map", {Real(self), Text("me"), Real(self)}), "real 1");
    EXPECT_EQ(CallDescribed("json_encode", {Real(self)}), "string { \"me\": null }");
    // An id that names no map gives the empty text, not an error and not "{ }".
    EXPECT_EQ(CallDescribed("json_encode", {Real(99)}), "string ");
    // The secure map files' text goes the same way and back.
    RValue text = Undefined();
    // The text is a reference held in the RValue, so it is released only after Json_TextToMap has
    // read it through the raw pointer.
    Json_MapToText(static_cast<int32_t>(outer), &text);
    const int32_t copy = Json_TextToMap(RValue_GetStringPtr(&text), -1);
    EXPECT_GE(copy, 0);
    RValue_Release(&text);
    EXPECT_EQ(CallDescribed("json_encode", {Real(copy)}), "string { \"inner\": { \"x\": [ 1.0, \"y\" ] }, \"r\": 0.1 }");
    // Json_TextToMap accepts only an object at the root. An array gives -1 here, whereas
    // json_decode puts it under "default".
    EXPECT_EQ(Json_TextToMap("[1]", -1), -1);
    EXPECT_EQ(Json_TextToMap("{", -1), -1);
}

}  // namespace
