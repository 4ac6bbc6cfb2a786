// The routines the handlers and the rest of the interpreter share: typed stack entries, strings
// met by arithmetic, the with list, method calls from native code, failed variable reads, and
// the value and text makers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "VMTestSupport.h"
#include "value/Instance.h"
#include "value/ScriptRef.h"
#include "value/StringToNumber.h"
#include "vm/InterpreterSupport.h"
#include "vm/VMStack.h"

namespace {

using InterpreterSupportTest = CodeTest;
// The routines that are met while code runs, under both loops.
using InterpreterSupportRun = VMTest;
// Instantiates the parameterised tests for both loops, so a test body runs twice in one process
// and must reset any static it uses.
INSTANTIATE_TEST_SUITE_P(BothLoops, InterpreterSupportRun, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

// The error a call raises, "" when none.
template <typename F>
std::string ErrorOf(F call)
{
    try {
        call();
    } catch (KXQVLException& exception) {
        const char* text = KXQVLException_Message(&exception.value);
        // Copy the text before the thrown value is released, since the pointer may not outlive it.
        // A "?" keeps an error without a text apart from no error at all.
        const std::string message = text != nullptr ? text : "?";
        ReleaseThrown(exception.value);
        return message;
    }
    return "";
}

// A number is true only above 0.5, and leading spaces or trailing letters don't stop it from
// parsing. Words are matched without regard to case but must be the whole text, so "true " fails
// while "  2abc" passes.
TEST_F(InterpreterSupportTest, BoolTextsParseAsNumbersOrWords)
{
    struct Case {
        const char* text;
        bool parses;
        bool value;
    };
    const Case cases[] = {
        {"0.6", true, true}, {"0.5", true, false}, {"  2abc", true, true}, {"TRUE", true, true},
        {"False", true, false}, {"yes", false, false}, {"", false, false}, {"true ", false, false},
    };
    for (const Case& c : cases) {
        // Start from the opposite of the expected value, so the second check also proves that out
        // is written as false when parsing fails.
        bool out = !c.value;
        EXPECT_EQ(String_ParseBool(c.text, &out), c.parses) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST_F(InterpreterSupportTest, FailedStringConversionsReportWhenAsked)
{
    bool failed = false;
    // Reading stops at the first character that can't continue the number, so "2.5e1x" is 2.5e1 =
    // 25 and no failure.
    EXPECT_DOUBLE_EQ(VM_StringToReal("2.5e1x", true, &failed), 25.0);
    EXPECT_FALSE(failed);
    // The value lies outside the 32-bit range, so a conversion passing through int32 would be
    // caught here.
    EXPECT_EQ(VM_StringToInt64("-9000000000", true, &failed), -9000000000LL);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(VM_StringToBool("true", true, &failed));
    EXPECT_FALSE(failed);
    // Without reporting a failure only says so.
    VM_StringToReal("abc", false, &failed);
    EXPECT_TRUE(failed);
    // With reporting on, the failure leaves the routine as an exception, whose text names both the
    // string and the wanted type.
    EXPECT_EQ(ErrorOf([] {
                  bool f = false;
                  VM_StringToReal("abc", true, &f);
              }),
              "unable to convert string \"abc\" to float");
    EXPECT_EQ(ErrorOf([] {
                  bool f = false;
                  VM_StringToInt64("x1", true, &f);
              }),
              "unable to convert string \"x1\" to int64");
    EXPECT_EQ(ErrorOf([] {
                  bool f = false;
                  VM_StringToBool("maybe", true, &f);
              }),
              "unable to convert string \"maybe\" to bool");
}

TEST_F(InterpreterSupportTest, AStringOperandBecomesANumberOrRaisesBothTexts)
{
    RValue operand;
    RValue_InitString(&operand, "12.5 apples");
    // Success replaces the string in the operand itself with the real, and the trailing " apples"
    // is ignored.
    EXPECT_TRUE(VM_StringOperandToReal(&operand, "DoRem :: Execution Engine - Cannot operate on string type"));
    EXPECT_EQ(Describe(operand), "real 12.5");
    // Captured, both texts are raised one after the other and the operand stays.
    ValueErrorCaptureScope capture;
    RValue_InitString(&operand, "apples");
    EXPECT_FALSE(VM_StringOperandToReal(&operand, "DoRem :: Execution Engine - Cannot operate on string type"));
    EXPECT_TRUE(capture.Raised());
    EXPECT_EQ(Describe(operand), "string apples");
    // The failed conversion left the string in the operand, so its reference still has to be given
    // up here.
    RValue_Release(&operand);
}

TEST_F(InterpreterSupportTest, TypedEntriesComeOffTheStackAsValues)
{
    // 16 bytes hold the widest entry, a VMT_VARIABLE.
    uint8_t stack[16] = {};
    struct Case {
        uint32_t type;
        void (*fill)(uint8_t*);
        int width;
        const char* value;
    };
    const Case cases[] = {
        {VMT_DOUBLE, [](uint8_t* at) { Stack_SetDouble(at, 2.5); }, 8, "real 2.5"},
        {VMT_FLOAT, [](uint8_t* at) { Stack_SetFloat(at, 0.5f); }, 4, "real 0.5"},
        {VMT_INT, [](uint8_t* at) { Stack_SetInt32(at, -7); }, 4, "real -7"},
        {VMT_LONG, [](uint8_t* at) { Stack_SetInt64(at, 1LL << 40); }, 8, "real 1099511627776"},
        {VMT_BOOL, [](uint8_t* at) { Stack_SetInt32(at, 1); }, 4, "bool 1"},
        {VMT_VARIABLE, [](uint8_t* at) { Stack_SetValue(at, Value_Real(9.0)); }, 16, "real 9"},
        {VMT_UNDEFINED, [](uint8_t*) {}, 0, "undefined"},
    };
    for (const Case& c : cases) {
        // Clear what the previous, possibly wider, entry left behind.
        std::memset(stack, 0, sizeof stack);
        c.fill(stack);
        RValue out = Undefined();
        // Popping moves towards higher addresses: the returned pointer is the new top, just past
        // the entry. A double gives stack + 8, while an undefined takes no bytes and returns stack
        // itself. Ints, longs and floats all become reals, whereas a bool keeps its kind.
        EXPECT_EQ(VM_PopTypedValue(&out, c.type, stack), stack + c.width) << c.type;
        EXPECT_EQ(Describe(out), c.value) << c.type;
    }
    // A string entry's reference goes to the value.
    RefString* text = RefString_Create("owned");
    Stack_SetString(stack, text);
    RValue out = Undefined();
    EXPECT_EQ(VM_PopTypedValue(&out, VMT_STRING, stack), stack + 4);
    EXPECT_EQ(out.pRefString, text);
    // The count is still 1: the reference moved from the stack to the value and no second one was
    // taken. Releasing out therefore drops the last one, and the stack entry must not be released
    // as well.
    EXPECT_EQ(text->m_refCount.load(), 1);
    RValue_Release(&out);
    // Other codes leave the entry unread.
    out = Real(1.0);
    // Neither the pointer nor the old value changes for such a code, so the caller can't take out
    // as freshly filled.
    EXPECT_EQ(VM_PopTypedValue(&out, VMT_DELETE, stack), stack);
    EXPECT_EQ(Describe(out), "real 1");
}

// Gives a test three instances with ids 100001 to 100003 and an empty with list afterwards, even
// when a check fails midway.
class WithListTest : public CodeTest {
protected:
    void SetUp() override
    {
        CodeTest::SetUp();
        for (int i = 0; i < 3; ++i) m_instances.push_back(new CInstance(0, 0, 100001 + i, 0, false));
    }
    void TearDown() override
    {
        // Must come before the instances are freed, because the list is threaded through links
        // stored inside them.
        WithList_Reset();
        for (CInstance* i : m_instances) KXObjectBase_Free(i, false);
        CodeTest::TearDown();
    }
    std::vector<CInstance*> m_instances;
};

TEST_F(WithListTest, AppendingAgainMovesToTheEndAndDrainingLeavesTheLastCurrent)
{
    CInstance* a = m_instances[0];
    CInstance* b = m_instances[1];
    CInstance* c = m_instances[2];
    // Append returns whether the instance was already in the list. The second append of a unlinks
    // it and puts it last, so the order becomes b, c, a and the count stays 3.
    EXPECT_FALSE(WithList_Append(a));
    EXPECT_FALSE(WithList_Append(b));
    EXPECT_FALSE(WithList_Append(c));
    EXPECT_TRUE(WithList_Append(a));
    EXPECT_EQ(WithList_Count(), 3);

    // Filled with a beforehand, so the null expected in the first slot must have been written by
    // the drain.
    CInstance* out[4] = {a, a, a, a};
    WithListIteration iteration;
    // Draining writes a null, then all but the last instance, and returns the end: null, b, c and
    // out + 3. The last one, a, goes to iteration.current instead. Walking back from the returned
    // end meets c, then b, then the null that ends the walk.
    EXPECT_EQ(WithList_Drain(out, &iteration), out + 3);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], b);
    EXPECT_EQ(out[2], c);
    EXPECT_EQ(iteration.current, a);
    EXPECT_EQ(WithList_Count(), 0);
    for (CInstance* i : m_instances) {
        // A detached link has no list and points to itself. Were a stale neighbour left in it, the
        // next append could corrupt the list.
        const CInstanceLink& link = i->m_links[kInstanceWithLink];
        EXPECT_EQ(link.list, nullptr);
        EXPECT_EQ(link.next, &link);
    }
    // Emptied, the list takes the same instances again.
    EXPECT_FALSE(WithList_Append(b));
    WithList_Reset();
    EXPECT_EQ(WithList_Count(), 0);
    EXPECT_EQ(b->m_links[kInstanceWithLink].list, nullptr);
    // An empty list returns out unchanged, without even the null, so a caller can tell from the
    // pointer that there is nothing to iterate.
    EXPECT_EQ(WithList_Drain(out, &iteration), out);
}

TEST_P(InterpreterSupportRun, MethodCallTakesACallIndexOrAMethodValue)
{
    // Static because the built-in below is a lambda without captures. The clear drops what the run
    // under the other loop recorded.
    static std::vector<std::string> seen;
    seen.clear();
    const int32_t echo = Builtin("echo_self", [](RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
        seen.push_back(std::string(self != nullptr ? "self" : "noself") + (other != nullptr ? "+other" : "") + " argc=" +
                       std::to_string(argc) + (argc > 0 ? " " + Describe(args[0]) : ""));
        RValue_InitReal(result, 11.0);
    });
    // The script calls the built-in, so the self it ran with is seen.
    const int32_t script = Script(Code("call.i echo_self argc=0\nret.v\n", CodeImage::Entry{}));

    KXObjectBase* selfObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    auto* self = reinterpret_cast<CInstance*>(selfObject);
    RValue result = Undefined();
    RValue argument = Real(4.0);
    RValue* args[] = {&argument};

    // A call index travels as a plain real, and the same parameter accepts a script or a built-in.
    // The script passes on the 11 its built-in returned.
    RValue index = Real(script);
    Method_Call(self, self, &result, 0, &index, nullptr);
    EXPECT_EQ(Describe(result), "real 11");
    RValue builtinIndex = Real(echo);
    Method_Call(self, self, &result, 1, &builtinIndex, args);
    // The first entry comes from inside the script, which shows that self and other reach the code
    // it calls. The second comes from the direct call with one argument.
    EXPECT_EQ(seen, (std::vector<std::string>{"self+other argc=0", "self+other argc=1 real 4"}));

    // A method value bound elsewhere calls with its own self.
    RValue unbound = Undefined();
    // Made with a null self, so the method value has no instance of its own, and the call below
    // passes none either.
    ASSERT_TRUE(Method_FromCallIndex(&unbound, echo, nullptr));
    seen.clear();
    Method_Call(nullptr, nullptr, &result, 1, &unbound, args);
    EXPECT_EQ(seen, (std::vector<std::string>{"noself argc=1 real 4"}));
    // The argument still belongs to the caller and is unchanged after two calls.
    EXPECT_EQ(Describe(argument), "real 4");

    // A number that matches no function and a value that is neither number nor method fail with
    // different texts.
    RValue noFunction = Real(99999);
    EXPECT_EQ(ErrorOf([&] { Method_Call(self, self, &result, 0, &noFunction, nullptr); }),
              "attempting to call invalid function with script index 99999");
    RValue text;
    RValue_InitString(&text, "f");
    EXPECT_EQ(ErrorOf([&] { Method_Call(self, self, &result, 0, &text, nullptr); }), "argument is not a method, unable to call");
    RValue_Release(&text);
    RValue_Release(&result);
}

TEST_P(InterpreterSupportRun, FailedVariableReadsSayWhy)
{
    Code_Variable_Init(0, 4);
    auto* instance = new CInstance(0, 0, 100123, 0, false);
    const int32_t list = Code_Variable_FindOrAddInstance("list");
    RValue* cell = instance->GetVarRef(list);
    RValue three = Real(0.0);
    // Writing index 2 makes the array 3 long. Index 1 was never written and reads as real 0, while
    // index 5 is past the end.
    Variable_SetValue(cell, &three, instance, 2);

    // Statics again, since the probe is a lambda without captures and needs the instance's
    // variable id.
    static CInstance* s_self;
    static int32_t s_id;
    static std::string s_text;
    s_self = instance;
    s_id = list;
    Builtin("read_probe", [](RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
        RValue out = Undefined();
        const int32_t target = static_cast<int32_t>(args[0].val);
        const int32_t index = static_cast<int32_t>(args[1].val);
        // An index of -99 is a signal to read variable -5 with ARRAY_INDEX_NONE. That constant is
        // INT32_MIN, which can't be pushed by push.e with its 16-bit immediate.
        s_text = Variable_GetOrError(target, index == -99 ? -5 : s_id, index == -99 ? ARRAY_INDEX_NONE : index, &out) ? Describe(out)
                                                                                                                   : "<no value>";
        RValue_Release(&out);
    });
    auto run = [&](int target, int index) {
        // Arguments are pushed last to first, so the target, pushed second, arrives as args[0].
        // Both are converted to values because the call reads 16-byte entries, and popz.v drops
        // the result it leaves.
        std::string text = "push.e " + std::to_string(index) + "\nconv.i.v\npush.e " + std::to_string(target) +
                           "\nconv.i.v\ncall.i read_probe argc=2\npopz.v\nexit.i\n";
        CCode* c = Code(text);
        std::string error;
        try {
            RValue r = Undefined();
            // Runs with the instance as self, so that target -1 inside the probe means this
            // instance.
            VM_Exec(c, s_self, nullptr, &r, nullptr, 0, nullptr, nullptr);
            RValue_Release(&r);
        } catch (KXQVLException& exception) {
            const char* m = KXQVLException_Message(&exception.value);
            error = m != nullptr ? m : "?";
            ReleaseThrown(exception.value);
        }
        // The error goes first: when a read throws, s_text is not assigned and still holds the
        // text of the run before.
        return error.empty() ? s_text : error;
    };
    EXPECT_EQ(run(-1, 1), "real 0");
    // The message gives the index asked for and the length, then target, variable id and index
    // again.
    EXPECT_EQ(run(-1, 5), "Variable Index [5] out of range [3] - -1." + std::to_string(list) + "(" + std::to_string(list) + ",5)");
    EXPECT_EQ(run(6, 0), "Unable to find any instance for object index '6' name '<undefined>'");
    // Here target -1 has been resolved to the instance's id, 100123, and ARRAY_INDEX_NONE is
    // printed as its plain number.
    EXPECT_EQ(run(-1, -99), "Variable Get 100123 (-5, -2147483648)");
    KXObjectBase_Free(instance, false);
}

// Radix 1 and radix 99 both fall back to 10, so 12 stays "12". In radix 36 the digits run up to z,
// which stands for 35. The smallest int64 is included because its magnitude doesn't fit in an
// int64, so simple negation would overflow.
TEST_F(InterpreterSupportTest, IntegersAsTextInAnyRadix)
{
    struct Case {
        int64_t value;
        int radix;
        const char* text;
    };
    const Case cases[] = {
        {0, 10, "0"},        {-5, 10, "-5"},   {255, 16, "ff"}, {5, 2, "101"},
        {35, 36, "z"},       {12, 1, "12"},    {12, 99, "12"},
        {INT64_MIN, 10, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        // Room for 64 binary digits, a sign and the terminating zero.
        char buffer[66];
        EXPECT_STREQ(Code_IntToText(c.value, buffer, c.radix), c.text);
    }
}

TEST_F(InterpreterSupportTest, TextAndValueMakers)
{
    // Starts at -1 so that the checks prove the length is written.
    int32_t length = -1;
    char* copy = String_DuplicateCounted("abc", &length);
    EXPECT_STREQ(copy, "abc");
    EXPECT_EQ(length, 3);
    // The copy belongs to the caller and is freed with QV_FREE. A null source gives null and
    // length 0, with nothing to free.
    QV_FREE(copy);
    EXPECT_EQ(String_DuplicateCounted(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0);
    // Counting stops at the limit: six characters within 4 give 4. A shorter text gives its own
    // length, and null counts as 0.
    EXPECT_EQ(String_LengthWithin("abcdef", 4), 4);
    EXPECT_EQ(String_LengthWithin("ab", 4), 2);
    EXPECT_EQ(String_LengthWithin(nullptr, 4), 0);

    // A string value made from a record keeps its text when the record goes.
    RefString* record = RefString_Create("shared text");
    RValue value = Real(1.0);
    // The value takes its own reference to the record, so the creator still has to release the
    // first one.
    RValue_SetStringRecord(&value, record);
    RefString_Release(record);
    EXPECT_EQ(Describe(value), "string shared text");
    RValue_Release(&value);

    RValue object = Undefined();
    // The returned pointer is the struct that the value now holds, so the value must stay in place
    // while the pointer is used.
    KXObjectBase* plain = RValue_NewStruct(&object);
    EXPECT_EQ(object.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(plain->m_kind, OBJECT_KIND_STRUCT);
    EXPECT_STREQ(plain->m_class, "Object");

    // The owner stamp comes back also when an exception passes.
    g_CurrentArrayOwner = 5;
    try {
        // Must be created before the stamp changes: it remembers 5 and puts it back as the
        // exception unwinds the block.
        OwnerStampScope scope;
        g_CurrentArrayOwner = 9;
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(g_CurrentArrayOwner, 5);
    // The stamp is global, so put it back to 0 for the tests that follow.
    g_CurrentArrayOwner = 0;
}

}  // namespace
