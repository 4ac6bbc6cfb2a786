// An element of a local array written at a local made an index (a[i] = v, the array fill's
// statement): the array that another owner shares is copied before the write, whatever the value
// and the element are, and the array itself, its length and its other elements are what the
// plain store makes them, under both loops. An element read so and combined with a local
// (s = s - a[i]) keeps its operands' order.
#include "VMTestSupport.h"
#include "value/Array.h"
#include "value/GC.h"

namespace {

class ElementStores : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        names.Local("a", 100000);
        names.Local("i", 100001);
        names.Local("v", 100002);
        names.Local("w", 100003);
    }
};

// The elements of an array, described.
std::string Elements(const RefDynamicArrayOfRValue* a)
{
    std::string all;
    for (int32_t k = 0; k < a->m_length; ++k) all += (k > 0 ? ", " : "") + Describe(a->m_Array[k]);
    return all;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, ElementStores, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(ElementStores, AnArrayAnotherOwnerSharesIsCopiedBeforeTheWrite)
{
    struct Case {
        int64_t owner;      // of the array given as the argument
        const char* value;  // pushes v
        double index;
        const char* local;  // a after the write
        const char* given;  // the given array after the run
    };
    // The given array [5, 6] has room for 4; a holds it and writes a[i] = v.
    const std::vector<Case> cases = {
        // Another owner's array, held twice, is copied: the given one stays as it was.
        {777, "push.d 9.0\npop.v.d $v$ local\n", 1, "real 5, real 9", "real 5, real 6"},
        {777, "push.d 9.0\npop.v.d $v$ local\n", 3, "real 5, real 6, real 0, real 9", "real 5, real 6"},
        {777, "push.s \"w\"\npop.v.s $v$ local\n", 0, "string w, real 6", "real 5, real 6"},
        // The running code's own array is written where it lies, seen by both holders, into
        // the room past its end as well as beyond that room.
        {0, "push.d 9.0\npop.v.d $v$ local\n", 1, "real 5, real 9", "real 5, real 9"},
        {0, "push.d 9.0\npop.v.d $v$ local\n", 2, "real 5, real 6, real 9", "real 5, real 6, real 9"},
        {0, "push.d 9.0\npop.v.d $v$ local\n", 5, "real 5, real 6, real 0, real 0, real 0, real 9",
         "real 5, real 6, real 0, real 0, real 0, real 9"},
        {0, "push.s \"w\"\npop.v.s $v$ local\n", 1, "real 5, string w", "real 5, string w"},
        // The index truncated, as its conversion makes it.
        {0, "push.d 9.0\npop.v.d $v$ local\n", 1.75, "real 5, real 9", "real 5, real 9"},
    };
    for (const Case& c : cases) {
        RefDynamicArrayOfRValue* given = Array_Create();
        EXPECT_TRUE(Array_Resize(given, 4));
        EXPECT_TRUE(Array_Resize(given, 2));
        given->m_Array[0] = Real(5);
        given->m_Array[1] = Real(6);
        given->m_Owner = c.owner;
        // The test keeps its own hold on the array across the run.
        Array_IncRef(given);
        RValue argument;
        argument.pArray = given;
        argument.flags = 0;
        argument.kind = VALUE_ARRAY;
        const std::string text = std::string("push.v $arg$ id=0 outerarg\npop.v.v $a$ local\n") + c.value + "push.d " +
                                 std::to_string(c.index) + "\npop.v.d $i$ local\n" +
                                 "push.l.v $v$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ local index\n"
                                 "push.l.v $a$\nret.v\n";
        RValue result = VMHarness::Run(Code(text), {argument});
        ASSERT_EQ(result.Kind(), VALUE_ARRAY) << text;
        EXPECT_EQ(Elements(result.pArray), c.local) << text;
        EXPECT_EQ(result.pArray == given, c.owner == 0) << text;
        EXPECT_EQ(Elements(given), c.given) << text;
        RValue_Release(&result);
        Array_DecRef(given);
        // Arrays go with the collector, and the strings they hold with them.
        GC_FreeAllObjects();
    }
}

TEST_P(ElementStores, AnElementCombinedWithALocalKeepsTheOperandsOrder)
{
    struct Case {
        const char* tail;  // after push.l.v $v$; push.l.v $i$; conv.v.i; push.v $a$ local index
        const char* outcome;
    };
    // a = [8, 2, "s"], v = 20, i = 1 (an argument or a local).
    const std::vector<Case> cases = {
        {"sub.v.v\nret.v\n", "real 18"},
        {"div.v.v\nret.v\n", "real 10"},
        {"sub.v.v\npop.v.v $v$ local\npush.l.v $v$\nret.v\n", "real 18"},
        {"div.v.v\npop.v.v $v$ local\npush.l.v $v$\nret.v\n", "real 10"},
        {"add.v.v\npopz.v\npush.l.v $v$\nret.v\n", "real 20"},
    };
    const char* const head =
        "push.s \"s\"\nconv.s.v\npush.e 2\npop.v.v $a$ local index\n"
        "push.d 2.0\nconv.d.v\npush.e 1\npop.v.v $a$ local index\n"
        "push.d 8.0\nconv.d.v\npush.e 0\npop.v.v $a$ local index\n"
        "push.d 20.0\npop.v.d $v$ local\npush.d 1.0\npop.v.d $i$ local\n";
    for (const char* index : {"push.l.v $i$\n", "push.v $arg$ id=0 outerarg\n"}) {
        for (const Case& c : cases) {
            const std::string text = std::string(head) + "push.l.v $v$\n" + index + "conv.v.i\npush.v $a$ local index\n" + c.tail;
            EXPECT_EQ(Outcome(Code(text), {Real(1)}), c.outcome) << text;
        }
    }
    // The string element: the plain operation's error.
    const std::string text = std::string(head) + "push.d 2.0\npop.v.d $i$ local\npush.l.v $v$\npush.l.v $i$\nconv.v.i\n"
                             "push.v $a$ local index\nsub.v.v\nret.v\n";
    EXPECT_EQ(Outcome(Code(text)), "error: unable to convert string \"s\" to float");
    GC_FreeAllObjects();
}

// a[i] = v with v a local: a value, an index, an array of any kind, and errors that the store or
// the index's conversion raise, with their texts, as the plain instructions make them.
TEST_P(ElementStores, ALocalStoredIntoAnElementAsThePlainInstructionsStoreIt)
{
    struct Case {
        const char* setup;  // after a = [5, 6], v = 9, i = 1
        const char* index;  // pushes the index
        std::string outcome;
    };
    std::string zeros;
    for (int k = 2; k < 40; ++k) zeros += "real 0, ";
    const std::vector<Case> cases = {
        {"", "push.l.v $i$\n", "real 5, real 9"},
        {"", "push.v $arg$ id=0 outerarg\n", "real 5, real 6, real 0, real 9"},
        // Past the end and past the room the array has.
        {"push.d 2.0\npop.v.d $i$ local\n", "push.l.v $i$\n", "real 5, real 6, real 9"},
        {"push.d 40.0\npop.v.d $i$ local\n", "push.l.v $i$\n", "real 5, real 6, " + zeros + "real 9"},
        // Values and elements of other kinds.
        {"push.s \"w\"\npop.v.s $v$ local\n", "push.l.v $i$\n", "real 5, string w"},
        {"push.s \"w\"\nconv.s.v\npush.e 1\npop.v.v $a$ local index\n", "push.l.v $i$\n", "real 5, real 9"},
        // a not an array: the store makes it one.
        {"push.e 4\npop.v.i $a$ local\n", "push.l.v $i$\n", "real 0, real 9"},
        // The index truncated, negative, or not a number.
        {"push.d -0.5\npop.v.d $i$ local\n", "push.l.v $i$\n", "real 9, real 6"},
        // Past 32 bits the conversion gives the most negative int, which the store takes for no
        // index: the plain store writes the local itself, and the fused one must leave that to it.
        {"push.d 4294967297.0\npop.v.d $i$ local\n", "push.l.v $i$\n", "real 9"},
        {"push.d -1.0\npop.v.d $i$ local\n", "push.l.v $i$\n",
         "error: Pop :: Execution Error - Variable Index [-1] out of range [2] - -7.<unknown variable>(100000,-1)"},
        {"push.s \"x\"\npop.v.s $i$ local\n", "push.l.v $i$\n", "error: unable to convert string \"x\" to int64"},
    };
    const char* const head =
        "push.d 5.0\nconv.d.v\npush.e 0\npop.v.v $a$ local index\n"
        "push.d 6.0\nconv.d.v\npush.e 1\npop.v.v $a$ local index\n"
        "push.d 9.0\npop.v.d $v$ local\npush.d 1.0\npop.v.d $i$ local\n";
    for (const Case& c : cases) {
        const std::string text = std::string(head) + c.setup + "push.l.v $v$\n" + c.index +
                                 "conv.v.i\npop.v.v $a$ local index\npush.l.v $a$\nret.v\n";
        const std::string outcome = [&] {
            try {
                RValue result = VMHarness::Run(Code(text), {Real(3)});
                const std::string elements = result.Kind() == VALUE_ARRAY ? Elements(result.pArray) : Describe(result);
                RValue_Release(&result);
                return elements;
            } catch (KXQVLException& exception) {
                return "error: " + ThrownText(exception);
            }
        }();
        EXPECT_EQ(outcome, c.outcome) << text;
        GC_FreeAllObjects();
    }
}

// w = v + a[i] with every operand a local: a value, an index or an element of another kind, an
// index out of range, a local that holds no array, and the store over a local of any kind, as
// the plain instructions make them.
TEST_P(ElementStores, AnElementAddedToALocalAndStoredAsThePlainInstructionsStoreIt)
{
    struct Case {
        const char* setup;  // after a = [8, 2, "s"], v = 20, i = 1, w = 0
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"", "real 22"},
        {"push.d 1.75\npop.v.d $i$ local\n", "real 22"},
        {"push.s \"x\"\npop.v.s $w$ local\n", "real 22"},
        {"push.d 0.0\npop.v.d $i$ local\n", "real 28"},
        {"push.d 2.0\npop.v.d $i$ local\n", "error: unable to convert string \"s\" to float"},
        {"push.s \"x\"\npop.v.s $v$ local\n", "error: DoAdd :: Execution Error"},
        {"push.s \"x\"\npop.v.s $i$ local\n", "error: unable to convert string \"x\" to int64"},
        {"push.d 3.0\npop.v.d $i$ local\n", "error: Push :: Execution Error - Variable Index [3] out of range [3] - -7.<unknown variable>(100000,3)"},
        {"push.d -1.0\npop.v.d $i$ local\n", "error: Push :: Execution Error - Variable Index [-1] out of range [3] - -7.<unknown variable>(100000,-1)"},
        // Two elements more leave room past the end: an index there is out of range all the same.
        {"push.d 1.0\nconv.d.v\npush.e 3\npop.v.v $a$ local index\npush.d 1.0\nconv.d.v\npush.e 4\npop.v.v $a$ local index\n"
         "push.d 5.0\npop.v.d $i$ local\n",
         "error: Push :: Execution Error - Variable Index [5] out of range [5] - -7.<unknown variable>(100000,5)"},
        {"push.e 4\npop.v.i $a$ local\n", "error: trying to index a variable which is not an array"},
    };
    const char* const head =
        "push.s \"s\"\nconv.s.v\npush.e 2\npop.v.v $a$ local index\n"
        "push.d 2.0\nconv.d.v\npush.e 1\npop.v.v $a$ local index\n"
        "push.d 8.0\nconv.d.v\npush.e 0\npop.v.v $a$ local index\n"
        "push.d 20.0\npop.v.d $v$ local\npush.d 1.0\npop.v.d $i$ local\npush.d 0.0\npop.v.d $w$ local\n";
    for (const Case& c : cases) {
        const std::string text = std::string(head) + c.setup +
                                 "push.l.v $v$\npush.l.v $i$\nconv.v.i\npush.v $a$ local index\nadd.v.v\npop.v.v $w$ local\n"
                                 "push.l.v $w$\nret.v\n";
        EXPECT_EQ(Outcome(Code(text)), c.outcome) << text;
        GC_FreeAllObjects();
    }
}

// a[i] = v into an array that may not be written: the plain store's error, and the array as it
// was, whether the index lies inside the array or in the room past its end.
TEST_P(ElementStores, AnImmutableArrayIsNotWritten)
{
    for (double index : {1.0, 2.0}) {
        RefDynamicArrayOfRValue* given = Array_Create();
        EXPECT_TRUE(Array_Resize(given, 4));
        EXPECT_TRUE(Array_Resize(given, 2));
        given->m_Array[0] = Real(5);
        given->m_Array[1] = Real(6);
        given->m_arrayFlags |= ARRAY_IMMUTABLE;
        Array_IncRef(given);
        RValue argument;
        argument.pArray = given;
        argument.flags = 0;
        argument.kind = VALUE_ARRAY;
        const std::string text = "push.v $arg$ id=0 outerarg\npop.v.v $a$ local\npush.d 9.0\npop.v.d $v$ local\npush.d " +
                                 std::to_string(index) +
                                 "\npop.v.d $i$ local\npush.l.v $v$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ local index\n"
                                 "push.l.v $v$\nret.v\n";
        EXPECT_EQ(Outcome(Code(text), {argument}), "error: Unable to write to immutable array") << text;
        EXPECT_EQ(Elements(given), "real 5, real 6") << text;
        Array_DecRef(given);
        GC_FreeAllObjects();
    }
}
