// Native calls into the test library: every call shape with its arguments in their places,
// both kinds of result, the refusals of DLL_Define, the library name variants, freeing, "-ext",
// and the engine entry points a "RegisterCallbacks" export receives.
#include <filesystem>
#include <fstream>

#include "ExtTestSupport.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "support/TempDir.h"

namespace {

// What the library answers for arguments: a number x at place i weighs x * 10^i, a text its
// length * 10^i; a text answer lists them as n<number> and t<text>.
struct Expected {
    double real = 0;
    // Holds the bare list, for example [ta,n2.5]. The tests add the single quotes themselves,
    // because Show puts them around a string result.
    std::string text;
};

// The two main helpers share ownership of the arguments: ArgsFor creates the values, and CallShown
// releases them after the call. A filled vector therefore serves for one call, while an empty one
// can be passed again and again.
class ExternalCallsTest : public ExtTest {
protected:
    // Arguments for the kinds: number i is i + 1.5, text i is i + 1 letters 'a' + i.
    static std::vector<RValue> ArgsFor(const std::vector<int>& kinds, Expected* expected)
    {
        // The vector gets its full size first, so the values are initialised in place and are not
        // moved while the loop runs. The kinds {1, 0} give "a" and 2.5: the number is 1 * 1 + 2.5
        // * 10 = 26 and the text is [ta,n2.5].
        std::vector<RValue> args(kinds.size());
        double place = 1;
        std::string listed;
        for (size_t i = 0; i < kinds.size(); ++i, place *= 10) {
            if (kinds[i] == 1) {
                // Both the length and the letter depend on the place, so two texts that changed
                // places would alter the number answer as well as the text answer.
                const std::string text(i + 1, static_cast<char>('a' + i));
                RValue_InitString(&args[i], text.c_str());
                expected->real += static_cast<double>(text.size()) * place;
                // The inner parentheses matter: they make a std::string of "t" and the text first.
                // Without them the expression would begin by adding two character pointers, which
                // does not compile.
                listed += (listed.empty() ? "" : ",") + ("t" + text);
            } else {
                const double d = static_cast<double>(i) + 1.5;
                RValue_InitReal(&args[i], d);
                // The terms are added from the lowest place up. With sixteen numbers the last term
                // is 16.5 * 10^15, above 2^53, where a double no longer holds each whole number,
                // so another order of addition could round differently and break the text
                // comparison.
                expected->real += d * place;
                char t[32];
                std::snprintf(t, sizeof t, "n%g", d);
                listed += (listed.empty() ? "" : ",") + std::string(t);
            }
        }
        // With no kinds at all the answer is the empty list [] and the number stays 0.
        expected->text = "[" + listed + "]";
        return args;
    }

    // The outcome of calling a definition with the arguments.
    static std::string CallShown(int32_t index, std::vector<RValue>& args)
    {
        RValue result;
        // The result starts as undefined, so a "0" seen by a test was written by External_Call
        // itself, also when the call was refused.
        RValue_InitUndefined(&result);
        External_Call(index, static_cast<int32_t>(args.size()), args.data(), &result);
        // The text is taken before the release, since a string result may own the memory being
        // shown.
        std::string shown = Show(result);
        RValue_Release(&result);
        // The elements are released but stay in the caller's vector. A test that wants to call
        // again with arguments must first put fresh values into it.
        for (RValue& v : args) RValue_Release(&v);
        return shown;
    }
    static std::string ShowReal(double d)
    {
        char t[64];
        // Seventeen significant digits tell any two different doubles apart, and a whole value
        // prints without a point, as 26 for 26.0.
        std::snprintf(t, sizeof t, "%.17g", d);
        return t;
    }
};

// Bit i of the mask picks the kind of argument i, so counting the mask up to 2^count visits each
// mix of numbers and texts for zero to four arguments, once with a number result and once with a
// text result.
TEST_F(ExternalCallsTest, EveryMixedShapeGetsItsArgumentsInPlace)
{
    int shapes = 0;
    for (int count = 0; count <= 4; ++count) {
        for (uint32_t mask = 0; mask < (1u << count); ++mask) {
            std::vector<int> kinds;
            std::string digits;
            for (int i = 0; i < count; ++i) {
                kinds.push_back((mask >> i) & 1u ? 1 : 0);
                // The digits name the export: 1 stands for a number and 2 for a text, first
                // argument first. With count 3 and mask 5, bits 0 and 2 are set, the kinds are {1,
                // 0, 1} and the digits are 212.
                digits += (mask >> i) & 1u ? "2" : "1";
            }
            for (int result = 1; result <= 2; ++result) {
                // The result kind comes before the digits, as in mix_1_212. With no arguments the
                // last part goes away together with its underscore, leaving mix_1 or mix_2.
                const std::string name = "mix_" + std::to_string(result) + (count > 0 ? "_" + digits : "");
                const int32_t index = Define(name, kinds, result == 2);
                ASSERT_GE(index, 0) << name;
                Expected expected;
                std::vector<RValue> args = ArgsFor(kinds, &expected);
                EXPECT_EQ(CallShown(index, args), result == 2 ? "'" + expected.text + "'" : ShowReal(expected.real)) << name;
                ++shapes;
            }
        }
    }
    // One, two, four, eight and sixteen masks make 31 shapes, doubled by the two result kinds. The
    // total guards against loop bounds that quietly skip some of them.
    EXPECT_EQ(shapes, 62);
}

// From five arguments on the kinds are numbers throughout, because DLL_Define refuses a text in a
// longer list. The export's name therefore carries just the result kind and the count, as in
// reals_2_7.
TEST_F(ExternalCallsTest, EveryNumberShapeOfFiveToSixteen)
{
    for (int count = 5; count <= 16; ++count) {
        // Round parentheses build count elements of value 0, the code for a number; braces would
        // build a list of two elements instead.
        const std::vector<int> kinds(static_cast<size_t>(count), 0);
        for (int result = 1; result <= 2; ++result) {
            const std::string name = "reals_" + std::to_string(result) + "_" + std::to_string(count);
            const int32_t index = Define(name, kinds, result == 2);
            ASSERT_GE(index, 0) << name;
            Expected expected;
            std::vector<RValue> args = ArgsFor(kinds, &expected);
            EXPECT_EQ(CallShown(index, args), result == 2 ? "'" + expected.text + "'" : ShowReal(expected.real)) << name;
        }
    }
}

// The code is a decimal number with the result in the units and argument i at 10^(i + 1), where a
// number counts 1 and a text 2. Text, number with a number result gives 1 + 20 + 100 = 121.
TEST_F(ExternalCallsTest, KindCodesCountTheResultAndEachArgumentByPlace)
{
    const int32_t textNumber[] = {1, 0};
    EXPECT_EQ(DllCallKindCode(2, textNumber, 0), 121);
    // With a count of zero the null kinds pointer is accepted, and the code is the result's digit
    // alone.
    EXPECT_EQ(DllCallKindCode(0, nullptr, 0), 1);
    EXPECT_EQ(DllCallKindCode(0, nullptr, 1), 2);
    const int32_t four[] = {0, 0, 0, 1};
    // This case fixes the direction of the places: the text result gives 2, three numbers give 10
    // + 100 + 1000, and the text in the last place gives 20000. The code 121 above reads the same
    // both ways and could not show it.
    EXPECT_EQ(DllCallKindCode(4, four, 1), 21112);
}

TEST_F(ExternalCallsTest, DefinitionsRefusedWithTheirMessages)
{
    // Two consoles are watched because the messages are divided: refused shapes are reported on
    // the debug console, a library that fails to load on the output console.
    DebugConsoleCapture debug;
    ConsoleCapture output(OutputConsole);
    EXPECT_EQ(Define("reals_1_16", std::vector<int>(16, 0), false) >= 0, true);
    // The same export was accepted with sixteen numbers just before, so the one argument more is
    // what causes the refusal.
    EXPECT_EQ(Define("reals_1_16", std::vector<int>(17, 0), false), -1);
    EXPECT_NE(debug.Text().find("ERROR :: DLL_Define :: function reals_1_16 has too many parameters (limit 16) - has 17\n"),
              std::string::npos);
    // A single text in the middle is enough to refuse a list of five, although the export's name
    // exists in the library.
    EXPECT_EQ(Define("reals_1_5", {0, 0, 1, 0, 0}, false), -1);
    EXPECT_NE(debug.Text().find("ERROR :: DLL_Define :: function reals_1_5 has more than 4 parameters and they are not all "
                                "numbers\n"),
              std::string::npos);
    // Four arguments are the longest list that may hold texts, so this mix is still accepted.
    EXPECT_GE(Define("mix_1_2121", {1, 0, 1, 0}, false), 0);
    // A function the library does not export: -1 and no message.
    const std::string before = output.Text();
    EXPECT_EQ(Define("no_such_export", {}, false), -1);
    EXPECT_EQ(output.Text(), before);
    // A library that loads under no name.
    EXPECT_EQ(Define("mix_1", {}, false, "/nonexistent/nolib.dll"), -1);
    EXPECT_NE(output.Text().find("LoadLibraryW /nonexistent/nolib.dll failed with error code"), std::string::npos);
}

TEST_F(ExternalCallsTest, NameVariantsFindTheLinuxLibraryBesideTheName)
{
    TempDir dir;
    // The folder never holds the asked name itself, so a hit proves that a variant was tried. The
    // case a.b.dll finds liba.so, which means that a variant cuts the name at its first dot.
    struct Case {
        const char* file;  // the library as placed in the folder
        const char* asked;  // the name the game gives
        bool found;
    } cases[] = {
        {"libmylib.so", "mylib.dll", true},
        {"mylib_x64.so", "mylib.dll", true},
        {"libmylib_arm64.so", "mylib.dll", true},
        {"liba.so", "a.b.dll", true},
        {"libplain.so", "plain", false},  // no '.': no variants
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a folder of its own. In a shared one, libmylib.so from the first case
        // would also answer for the later cases that ask for mylib.dll.
        const std::filesystem::path folder = std::filesystem::path(dir.path()) / ("case" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(TestLibrary(), folder / c.file);
        const std::string asked = (folder / c.asked).string();
        const int32_t index = Define("mix_1_1", {0}, false, asked.c_str());
        EXPECT_EQ(index >= 0, c.found) << c.file << " for " << c.asked;
    }
}

TEST_F(ExternalCallsTest, CallsThatDoNotMatchTheDefinitionYieldZeroAndCallNothing)
{
    const int32_t add = Define("mix_1_11", {0, 0}, false);
    const int32_t inits = Define("ext_init", {}, false);
    const int32_t count = Define("init_count", {}, false);
    ASSERT_GE(count, 0);
    std::vector<RValue> three(3);
    for (RValue& v : three) RValue_InitReal(&v, 1);
    // Three values go to a definition of two. Had the function been called with the first two, the
    // answer would be 1 + 10 = 11, so "0" shows that it was not reached.
    EXPECT_EQ(CallShown(add, three), "0");
    std::vector<RValue> none;
    // An index that was never handed out and the -1 of a failed Define are both accepted and
    // answer 0, so a caller may pass on a failed index.
    EXPECT_EQ(CallShown(999, none), "0");
    EXPECT_EQ(CallShown(-1, none), "0");
    // "-ext": the call returns at once. (The library keeps its count for the whole run.)
    const std::string before = CallShown(count, none);
    // The switch is global and is turned back below. The checks in between are EXPECT, which lets
    // the test go on after a failure; an ASSERT there could return early and leave calls disabled
    // for later tests.
    External_Disabled = true;
    EXPECT_EQ(CallShown(inits, none), "0");
    // The counter's own call is switched off too, so this "0" is not the count. The real value can
    // be read again after the switch is turned back.
    EXPECT_EQ(CallShown(count, none), "0");
    External_Disabled = false;
    EXPECT_EQ(CallShown(count, none), before);
    CallShown(inits, none);
    // The same definition now adds one, which shows that it was usable all along and that the
    // switch alone held it back.
    EXPECT_EQ(CallShown(count, none), std::to_string(std::stoi(before) + 1));
}

TEST_F(ExternalCallsTest, UndefinedArgumentsPassZeroAndNullAndANullTextGivesAnEmptyString)
{
    const int32_t mixed = Define("mix_2_12", {0, 1}, true);
    std::vector<RValue> args(2);
    RValue_InitUndefined(&args[0]);
    RValue_InitUndefined(&args[1]);
    // The number parameter receives 0 and the text parameter a null pointer, which the library
    // lists as null.
    EXPECT_EQ(CallShown(mixed, args), "'[n0,null]'");
    const int32_t nothing = Define("null_text", {}, true);
    RValue result;
    // The result starts as the number 5, so its string kind afterwards must come from the call.
    RValue_InitReal(&result, 5);
    // A null argument array is accepted here because the count is zero.
    External_Call(nothing, 0, nullptr, &result);
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
    // The kind is string while the pointer is null, so code that reads such a result must test the
    // pointer before using it.
    EXPECT_EQ(RValue_GetStringPtr(&result), nullptr);
    RValue_Release(&result);
}

// A definition keeps its index and path after its library is freed; just its module becomes null.
// Definitions of the same path share one module, so a single DLL_Free clears both.
TEST_F(ExternalCallsTest, FreeingReleasesTheModuleOnceForEveryDefinitionOfItsPath)
{
    const int32_t first = Define("mix_1_1", {0}, false);
    const int32_t second = Define("mix_1_1", {0}, false);
    ASSERT_GE(first, 0);
    // Defining the same function twice is not merged: the second definition takes the next index.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(DLL_Definition(first)->module, DLL_Definition(second)->module);
    // A path that matches no definition changes nothing.
    DLL_Free("not the stored path");
    EXPECT_NE(DLL_Definition(first)->module, nullptr);
    DLL_Free(DLL_Definition(first)->libraryPath);
    EXPECT_EQ(DLL_Definition(first)->module, nullptr);
    EXPECT_EQ(DLL_Definition(second)->module, nullptr);
    std::vector<RValue> args(1);
    RValue_InitReal(&args[0], 4);
    // The index still exists, but with a null module the call answers 0 instead of jumping into
    // unloaded code.
    EXPECT_EQ(CallShown(first, args), "0");
    // Defined again, the library loads again.
    const int32_t again = Define("mix_1_1", {0}, false);
    // CallShown released the earlier value, so the vector is filled with a new one before the next
    // call.
    args.assign(1, RValue{});
    RValue_InitReal(&args[0], 4);
    EXPECT_EQ(CallShown(again, args), "4");
}

TEST_F(ExternalCallsTest, TheBuiltinsDefineCallAndFreeFromBytecode)
{
    const std::string lib = TestLibrary();
    // After the third argument come the result kind, the argument count and one kind per argument,
    // where 1 is a text. The first call gives 3 for "abc" plus 4 * 10, so 43. A count of 2 with
    // one kind listed is an error. Unlike External_Call, the built-in answers -1 for index -1.
    RunSteps({
        {"external_define", {S(lib.c_str()), S("mix_1_21"), R(0), R(0), R(2), R(1), R(0)}, "0"},
        {"external_call", {R(0), S("abc"), R(4)}, "43"},
        {"external_define", {S(lib.c_str()), S("mix_2_2"), R(0), R(1), R(1), R(1)}, "1"},
        {"external_call", {R(1), S("hi; rm -rf /")}, "'[thi; rm -rf /]'"},
        {"external_call", {R(-1)}, "-1"},
        {"external_define", {S(lib.c_str()), S("mix_1_11"), R(0), R(0), R(2), R(0)},
         "error: Wrong number of arguments to external_define()"},
        {"external_define", {S(lib.c_str()), S("absent"), R(0), R(0), R(0)}, "error: Error defining an external function."},
        {"external_free", {S("elsewhere.so")}, "undefined"},
    });
}

TEST_F(ExternalCallsTest, RegisterCallbacksReceivesTheEngineEntryPointsAndPostsFromAThread)
{
    // The lambda below has no captures, so it reaches these variables through their static
    // storage. They are set again right after because a static initialiser runs once per process,
    // even if the test is repeated.
    static int32_t postedMap = -1, postedEvent = -1;
    postedMap = postedEvent = -1;
    g_ExternalCallbackServices.postMapEvent = [](int32_t map, int32_t event) {
        postedMap = map;
        postedEvent = event;
    };
    const int32_t registered = Define("registered_count", {}, false);
    std::vector<RValue> none;
    // The library stays loaded once defined, with its count, for the rest of the process.
    const int before = std::stoi(CallShown(registered, none));
    // A name that merely holds the word is called at definition, and stays callable.
    const int32_t callbacks = Define("myRegisterCallbacksHere", {}, false);
    ASSERT_GE(callbacks, 0);
    // The count rose by exactly one although the test has not called the new definition yet: the
    // call took place inside Define.
    EXPECT_EQ(CallShown(registered, none), std::to_string(before + 1));
    const int32_t post = Define("post_from_thread", {0, 1}, false);
    std::vector<RValue> args(2);
    RValue_InitReal(&args[0], 70);
    RValue_InitString(&args[1], "who");
    // The call answers the id of the map that it posted. The checks that follow read the posted
    // values without waiting, so they hold only if the post is complete when the call returns.
    const std::string id = CallShown(post, args);
    EXPECT_EQ(postedEvent, 70);
    // This check ends the test on failure, since the lookups below make sense for the right map
    // alone.
    ASSERT_EQ(std::to_string(postedMap), id);
    CDS_Map* map = DsMap_Get(postedMap);
    ASSERT_NE(map, nullptr);
    // The key is a temporary value, released as soon as the lookup is done. The entry found
    // belongs to the map and can still be read afterwards.
    const auto shown = [&](const char* key) {
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* entry = map->Find(&k);
        RValue_Release(&k);
        return entry != nullptr ? Show(entry->value) : std::string("missing");
    };
    EXPECT_EQ(shown("name"), "'who'");
    EXPECT_EQ(shown("value"), "42.5");
    EXPECT_EQ(shown("extra"), "7");
    EXPECT_EQ(shown("tag"), "'from thread'");
    // The replaced service just records the id, so the test has to destroy the map itself.
    DsMap_DestroyId(postedMap);
}

}  // namespace
