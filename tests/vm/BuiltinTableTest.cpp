/*
 * Tests the table of built-in functions: registration by position, lookup by name, replacement,
 * growth and release. The table and its two lookup hooks are global state, so the fixture empties
 * the table before and after each test and takes the hooks out afterwards. A name is resolved
 * through the script hook first, then the extension hook, then the table's own entries, and the
 * range of the returned index tells which one matched: from 100000 for scripts, from 500000 for
 * extension functions, and the plain position for built-ins.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

// The tests compare handler addresses and do not call them. Different bodies keep the three
// distinct even where a linker merges identical functions.
void HandlerA(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 1); }
void HandlerB(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 2); }
void HandlerC(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 3); }

int32_t ScriptsNamed(const char* name)
{
    if (std::strcmp(name, "draw_text") == 0) return 7;
    if (std::strcmp(name, "shared_name") == 0) return 0;
    return -1;
}

// Overlaps on purpose: shared_name is also a script, and string_length is also registered as a
// built-in. Each overlap tests one step of the search order.
int32_t ExtensionFunctionsNamed(const char* name)
{
    if (std::strcmp(name, "ext_call") == 0) return 3;
    if (std::strcmp(name, "shared_name") == 0) return 4;
    if (std::strcmp(name, "string_length") == 0) return 0;
    return -1;
}

class BuiltinTableTest : public ::testing::Test {
protected:
    void SetUp() override { Code_Function_Free(); }
    // The hooks are removed explicitly, or a name such as draw_text would still resolve to a
    // script in a later test.
    void TearDown() override
    {
        Code_Function_Free();
        Code_Function_SetScriptLookup(nullptr);
        Code_Function_SetExtensionLookup(nullptr);
    }

    static int32_t IndexOf(const char* name)
    {
        // Starts at -2, which no search returns, so a failed search that leaves its output
        // unwritten is not mistaken for the -1 that the tests expect.
        int32_t index = -2;
        const bool found = Code_Function_Find(name, &index);
        EXPECT_EQ(found, index >= 0) << name;
        return index;
    }
};

TEST_F(BuiltinTableTest, EntriesKeepTheirPositionNameHandlerAndArgumentCount)
{
    Code_Function_Add("draw_text", HandlerA, 3);
    Code_Function_Add("string_length", HandlerB, 1);
    Code_Function_Add("max", HandlerC, -1);
    ASSERT_EQ(Code_Function_Count(), 3);

    const struct {
        const char* name;
        BuiltinHandler handler;
        int32_t argc;
    } expected[] = {{"draw_text", HandlerA, 3}, {"string_length", HandlerB, 1}, {"max", HandlerC, -1}};
    for (int32_t i = 0; i < 3; ++i) {
        // The starting values differ from all expected ones, so an output that is not written
        // fails the checks below.
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 99;
        Code_Function_GetInfo(i, &name, &handler, &argc);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(handler, expected[i].handler);
        EXPECT_EQ(argc, expected[i].argc);
        EXPECT_EQ(IndexOf(expected[i].name), i);
        EXPECT_EQ(Code_Function_Entry(i)->handler, expected[i].handler);
    }

    // Outside the table the outputs stay as they were.
    for (int32_t index : {-1, 3, 100000}) {
        const char* name = "kept";
        BuiltinHandler handler = HandlerC;
        int32_t argc = 42;
        Code_Function_GetInfo(index, &name, &handler, &argc);
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(handler, HandlerC);
        EXPECT_EQ(argc, 42);
        EXPECT_EQ(Code_Function_Entry(index), nullptr);
    }
}

TEST_F(BuiltinTableTest, ADuplicateNameKeepsBothEntriesAndTheFirstIsFound)
{
    // The two entries differ in handler, which shows below that replacing by name reaches index 0
    // and leaves index 2 alone.
    Code_Function_Add("vertex_position", HandlerA, 3);
    Code_Function_Add("other", HandlerB, 0);
    Code_Function_Add("vertex_position", HandlerB, 3);
    EXPECT_EQ(Code_Function_Count(), 3);
    EXPECT_EQ(IndexOf("vertex_position"), 0);

    // Replace switches the first entry's handler only; an unknown name changes nothing.
    Code_Function_Replace("vertex_position", HandlerC);
    Code_Function_Replace("no_such_function", HandlerC);
    EXPECT_EQ(Code_Function_Entry(0)->handler, HandlerC);
    EXPECT_EQ(Code_Function_Entry(1)->handler, HandlerB);
    EXPECT_EQ(Code_Function_Entry(2)->handler, HandlerB);
    EXPECT_EQ(Code_Function_Count(), 3);
}

TEST_F(BuiltinTableTest, ScriptsThenExtensionFunctionsShadowBuiltIns)
{
    Code_Function_Add("draw_text", HandlerA, 3);
    Code_Function_Add("string_length", HandlerB, 1);
    // The one name known to all three sources, so it has to come back as a script.
    Code_Function_Add("shared_name", HandlerC, 0);
    Code_Function_SetScriptLookup(ScriptsNamed);
    Code_Function_SetExtensionLookup(ExtensionFunctionsNamed);

    const struct {
        const char* name;
        int32_t index;
    } cases[] = {
        {"draw_text", 100007},      // a script of that name wins over the built-in
        {"shared_name", 100000},    // script index 0, ahead of the extension function
        {"string_length", 500000},  // extension function id 0, ahead of the built-in
        {"ext_call", 500003},
        {"unknown_name", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexOf(c.name), c.index) << c.name;

    // Removing the lookups puts the built-ins back.
    Code_Function_SetScriptLookup(nullptr);
    Code_Function_SetExtensionLookup(nullptr);
    EXPECT_EQ(IndexOf("draw_text"), 0);
    EXPECT_EQ(IndexOf("string_length"), 1);
    EXPECT_EQ(IndexOf("ext_call"), -1);
}

TEST_F(BuiltinTableTest, EmptyAndNullNamesFindNothing)
{
    Code_Function_Add("", HandlerA, 0);  // takes its index but is never found
    Code_Function_Add("abs", HandlerB, 1);
    Code_Function_SetScriptLookup(ScriptsNamed);
    EXPECT_EQ(IndexOf(""), -1);
    EXPECT_EQ(IndexOf(nullptr), -1);
    EXPECT_EQ(IndexOf("abs"), 1);
    // The output pointer may be null when the caller wants just the yes or no.
    EXPECT_FALSE(Code_Function_Find("abs_", nullptr));
    EXPECT_TRUE(Code_Function_Find("abs", nullptr));
}

TEST_F(BuiltinTableTest, NamesCompareExactlyAndLongNamesAreKeptWhole)
{
    const char* longest = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
    ASSERT_EQ(std::strlen(longest), 64u);
    // Shares its first 64 characters with the name before it, so a comparison or copy cut at that
    // length would return index 1 instead of 2. The 63-character prefix checks the opposite case,
    // a name that stops one short.
    const std::string longer = std::string(longest) + "_and_then_some_more_to_pass_any_fixed_field_of_a_hundred_bytes";
    const std::string prefix63(longest, 63);

    Code_Function_Add("Abs", HandlerA, 1);
    Code_Function_Add(longest, HandlerB, 2);
    Code_Function_Add(longer.c_str(), HandlerC, 0);
    EXPECT_EQ(IndexOf(longest), 1);
    EXPECT_EQ(IndexOf(longer.c_str()), 2);
    EXPECT_EQ(IndexOf(prefix63.c_str()), -1);
    EXPECT_EQ(IndexOf("abs"), -1);
    EXPECT_EQ(IndexOf("ABS"), -1);
    EXPECT_EQ(IndexOf("Abs "), -1);
    const char* name = nullptr;
    // Outputs the caller does not need may be null.
    Code_Function_GetInfo(1, &name, nullptr, nullptr);
    EXPECT_STREQ(name, longest);
}

TEST_F(BuiltinTableTest, GrowsInStepsOf500AndEveryNameStaysFindable)
{
    constexpr int32_t n = 2600;  // about the number of built-ins a full start-up registers
    for (int32_t i = 0; i < n; ++i) {
        // The name is a temporary that is gone after this statement, so the checks below pass only
        // if the table holds its own copy. The argument counts cycle from -1 to 3.
        Code_Function_Add(("fn_" + std::to_string(i)).c_str(), HandlerA, i % 5 - 1);
        if (i == 0) {
            EXPECT_EQ(Code_FunctionTable.capacity, 500);
        } else if (i == 500) {
            // Entry 501 is the first that does not fit in 500.
            EXPECT_EQ(Code_FunctionTable.capacity, 1000);
        }
    }
    // 2600 entries need six steps of 500; five would hold 2500.
    EXPECT_EQ(Code_FunctionTable.capacity, 3000);
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = "fn_" + std::to_string(i);
        // ASSERT stops at the first wrong entry instead of reporting up to 2600 of them.
        ASSERT_EQ(IndexOf(name.c_str()), i);
        ASSERT_STREQ(Code_Function_Entry(i)->name, name.c_str());
        ASSERT_EQ(Code_Function_Entry(i)->argumentCount, i % 5 - 1);
    }
}

TEST_F(BuiltinTableTest, FreeEmptiesTheTableAndAddsStartAgainAtZero)
{
    Code_Function_Add("a", HandlerA, 0);
    Code_Function_Add("b", HandlerB, 0);
    Code_Function_Free();
    EXPECT_EQ(Code_Function_Count(), 0);
    EXPECT_EQ(Code_FunctionTable.capacity, 0);
    EXPECT_EQ(IndexOf("a"), -1);
    Code_Function_Free();  // twice is harmless

    // b was at index 1 before the release, so finding it at 0 shows that no old position was
    // remembered.
    Code_Function_Add("b", HandlerB, 0);
    EXPECT_EQ(IndexOf("b"), 0);
    EXPECT_EQ(IndexOf("a"), -1);
}

}  // namespace
