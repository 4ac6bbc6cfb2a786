// The instruction forms built so far, under both loops: constants, locals, popz, typed add and
// sub, the typed comparisons, the numeric conversions, branches, chkindex and setowner, and the
// text of the script-mode forms run without the object runtime.
#include "VMTestSupport.h"

#include "value/Array.h"

namespace {

void Int32Of(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitInt32(result, Arg_GetInt32Full(args, argc, 0));
}
void TrueValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitBool(result, true); }
void UndefinedValue(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
void UnsetValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUnset(result); }
void PointerValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitPtr(result, nullptr); }
void ArrayValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    result->pArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}
void OwnerProbe(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_InitReal(result, static_cast<double>(g_CurrentArrayOwner));
}

class Handlers : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Builtin("int32_of", Int32Of);
        Builtin("true_value", TrueValue);
        Builtin("undef", UndefinedValue);
        Builtin("unset_value", UnsetValue);
        Builtin("pointer_value", PointerValue);
        Builtin("array_value", ArrayValue);
        Builtin("owner_probe", OwnerProbe);
        names.Local("a", 100000);
        names.Local("b", 100001);
    }

    struct Case {
        const char* text;
        const char* outcome;
    };
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) EXPECT_EQ(Outcome(Code(c.text)), c.outcome) << c.text;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Handlers, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Handlers, ConstantsKeepTheirWidths)
{
    Check({
        {"push.d 2.5\nret.d", "real 2.5"},
        {"push.f 0.1\nret.f", "real 0.10000000149011612"},
        {"push.i -7\nret.i", "real -7"},
        {"push.l -9223372036854775808\nret.l", "int64 -9223372036854775808"},
        {"push.b true\nret.b", "bool 1"},
        {"push.e -3\nret.i", "real -3"},
        {"push.i.e 0xFFFF\nret.i", "real -1"},
        {"push.s \"hello\"\nret.s", "string hello"},
        // An entry the string table does not hold pushes a null record.
        {"push.s 9999\nret.s", "string "},
        // What lies below a popped slot is untouched, whatever its width.
        {"push.e 9\npush.d 1.0\npopz.d\nret.i", "real 9"},
        {"push.e 9\npush.l 1\npopz.l\nret.i", "real 9"},
        {"push.e 9\npush.f 1.0\npopz.f\nret.i", "real 9"},
        {"push.e 9\npush.b true\npopz.b\nret.i", "real 9"},
        {"push.e 9\npush.s \"x\"\npopz.s\nret.i", "real 9"},
        {"push.e 9\npush.d 1.0\nconv.d.v\npopz.v\nret.i", "real 9"},
        {"push.e 9\npush.u\npopz.u\nret.i", "real 9"},
        {"push.e 1\ncall.i unset_value argc=0\npopz.v\nret.i", "error: DoPopNull : Could not find variable"},
        // Returns of every width leave one whole value.
        {"push.e 5\nret.e", "undefined"},
        {"push.s \"r\"\nconv.s.v\nret.v", "string r"},
    });
}

TEST_P(Handlers, TypedAddAndSub)
{
    Check({
        {"push.e 2\npush.e 3\nadd.i.i\nret.i", "real 5"},
        {"push.i 2147483647\npush.e 1\nadd.i.i\nret.i", "real -2147483648"},
        {"push.l 9223372036854775807\npush.e 1\nadd.i.l\nret.l", "int64 -9223372036854775808"},
        {"push.d 1.5\npush.e 2\nadd.i.d\nret.d", "real 3.5"},
        {"push.l 5\npush.d 0.5\nadd.d.l\nret.d", "real 5.5"},
        {"push.e 5\npush.d 0.25\nsub.d.i\nret.d", "real 4.75"},
        {"push.e 5\npush.l 7\nsub.l.i\nret.l", "int64 -2"},
        {"push.i -2147483648\npush.e 1\nsub.i.i\nret.i", "real 2147483647"},
        // A variable slot on either side makes a variable result of the number's kind.
        {"push.e 7\nconv.i.v\ncall.i int32_of argc=1\npush.e 1\nadd.i.v\nret.v", "int32 8"},
        {"call.i true_value argc=0\npush.e 1\nadd.i.v\nret.v", "real 2"},
        {"push.l 3\nconv.l.v\npush.l 4\nconv.l.v\nadd.v.v\nret.v", "int64 7"},
        {"push.d 10.0\nconv.d.v\npush.l 4\nsub.l.v\nret.v", "real 6"},
        // Pairs the instructions have no meaning for, and bad variables, right side first.
        {"push.f 1.0\npush.f 2.0\nadd.f.f\nret.f", "error: DoAdd :: Execution Error"},
        {"push.e 1\npush.b true\nsub.b.i\nret.i", "error: DoSub:: Execution Error"},
        {"push.e 1\ncall.i undef argc=0\nadd.v.i\nret.v", "error: DoAdd :1: undefined value"},
        {"call.i undef argc=0\npush.e 1\nadd.i.v\nret.v", "error: DoAdd :2: undefined value"},
        {"push.e 1\ncall.i array_value argc=0\nadd.v.i\nret.v", "error: DoAdd :1: illegal array use"},
        {"call.i pointer_value argc=0\npush.e 1\nsub.i.v\nret.v", "error: DoSub :2: illegal pointer use"},
        {"push.e 1\ncall.i unset_value argc=0\nsub.v.i\nret.v", "error: DoSub :1: Malformed variable"},
        {"call.i undef argc=0\ncall.i unset_value argc=0\nadd.v.v\nret.v", "error: DoAdd :1: Malformed variable"},
    });
}

TEST_P(Handlers, TypedComparisons)
{
    Check({
        {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nret.b", "bool 1"},
        {"push.e 1\npush.d 1.000001\nset.d.i eq\nret.b", "bool 1"},
        {"push.e 1\npush.d 1.0001\nset.d.i eq\nret.b", "bool 0"},
        {"push.e 1\npush.d 1.000001\nset.d.i lt\nret.b", "bool 0"},
        {"push.e 1\npush.d 1.000001\nset.d.i le\nret.b", "bool 1"},
        {"push.d 3.0\npush.e 2\nset.i.d gt\nret.b", "bool 1"},
        {"push.d 3.0\npush.e 2\nset.i.d ge\nret.b", "bool 1"},
        {"push.d 3.0\npush.e 2\nset.i.d ne\nret.b", "bool 1"},
        {"push.d nan\npush.d nan\nset.d.d eq\nret.b", "bool 0"},
        {"push.d nan\npush.d nan\nset.d.d ne\nret.b", "bool 0"},
        {"push.d inf\npush.d inf\nset.d.d eq\nret.b", "bool 1"},
        {"push.d -inf\npush.d inf\nset.d.d lt\nret.b", "bool 1"},
        {"call.i undef argc=0\ncall.i undef argc=0\nset.v.v eq\nret.b", "bool 1"},
        {"call.i undef argc=0\npush.e 0\nset.i.v eq\nret.b", "bool 0"},
        {"call.i undef argc=0\npush.e 0\nset.i.v ne\nret.b", "bool 1"},
        // int64 differences wrap around.
        {"push.l -9223372036854775808\npush.e 1\nset.i.l lt\nret.b", "bool 0"},
        {"push.l 4294967296\npush.e 0\nset.i.l gt\nret.b", "bool 1"},
        // A bool against a double: the difference truncated to an integer.
        {"push.b true\npush.d 0.6\nset.d.b eq\nret.b", "bool 1"},
        // A float meets only strings.
        {"push.f 1.0\npush.e 1\nset.i.f eq\nret.b", "bool 0"},
        {"push.f 1.0\npush.e 1\nset.i.f ne\nret.b", "bool 1"},
        {"push.d 2.0\nconv.d.v\npush.e 2\nset.i.v ge\nret.b", "bool 1"},
        {"call.i true_value argc=0\npush.d 1.0\nset.d.v eq\nret.b", "bool 1"},
        {"push.e 1\ncall.i unset_value argc=0\nset.v.i eq\nret.b", "error: DoSet :1: Malformed variable"},
        {"call.i unset_value argc=0\npush.e 1\nset.i.v eq\nret.b", "error: DoSet :2: Malformed variable"},
    });
    g_CompareEpsilon = 0.0;
    Check({{"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nret.b", "bool 0"}});
}

// A local's or an argument's real tested against a constant and branched on, as the prepared loop
// fuses it: infinite constants (left to the plain path there), NaN and the epsilon decide as the
// comparison instruction does.
TEST_P(Handlers, TestsOfAReadAgainstAConstantBranchAsTheComparisonDecides)
{
    struct Test {
        const char* value;     // the real read, as push.d takes it
        const char* constant;  // the constant's push
        const char* set;       // the comparison, typed by the constant
        bool taken;
    };
    const std::vector<Test> tests = {
        {"1", "push.e 2", "set.i.v lt", true},
        {"2", "push.e 2", "set.i.v lt", false},
        // Within the epsilon below the constant: not less.
        {"0.9999999", "push.e 1", "set.i.v lt", false},
        {"1.000001", "push.e 1", "set.i.v eq", true},
        {"1.000001", "push.e 1", "set.i.v gt", false},
        {"nan", "push.e 2", "set.i.v lt", false},
        {"nan", "push.e 2", "set.i.v ne", false},
        {"nan", "push.d nan", "set.d.v eq", false},
        {"inf", "push.d inf", "set.d.v eq", true},
        {"inf", "push.d inf", "set.d.v lt", false},
        {"-inf", "push.d -inf", "set.d.v ge", true},
        {"inf", "push.d -inf", "set.d.v gt", true},
        {"5", "push.d inf", "set.d.v lt", true},
        {"5", "push.d -inf", "set.d.v le", false},
    };
    // With bt the branch goes when the comparison holds, with bf when it does not (NaN too).
    for (const Test& t : tests) {
        for (const bool onTrue : {true, false}) {
            const std::string test = std::string(t.constant) + "\n" + t.set + (onTrue ? "\nbt yes" : "\nbf no") +
                                     "\npush.b false\nret.b\nyes: push.b true\nret.b\nno: push.b true\nret.b\n";
            const char* const outcome = t.taken == onTrue ? "bool 1" : "bool 0";
            // Each counts its one branch toward the next message pump.
            g_BranchesBeforePump = kBranchesBetweenPumps;
            EXPECT_EQ(Outcome(Code(std::string("push.d ") + t.value + "\npop.v.d $a$ local\npush.l.v $a$\n" + test)), outcome)
                << t.value << " " << t.set << " " << onTrue;
            EXPECT_EQ(g_BranchesBeforePump, kBranchesBetweenPumps - 1) << t.value << " " << t.set;
            EXPECT_EQ(Outcome(Code("push.v $arg$ id=0 outerarg\n" + test), {Real(std::stod(t.value))}), outcome)
                << t.value << " " << t.set << " " << onTrue;
            EXPECT_EQ(g_BranchesBeforePump, kBranchesBetweenPumps - 2) << t.value << " " << t.set;
        }
    }
}

TEST_P(Handlers, NumericConversions)
{
    Check({
        {"push.i -3\nconv.i.b\nret.b", "bool 0"},
        {"push.e 2\nconv.i.b\nret.b", "bool 1"},
        {"push.d 0.5\nconv.d.b\nret.b", "bool 0"},
        {"push.d 0.51\nconv.d.b\nret.b", "bool 1"},
        {"push.e 7\nconv.i.v\nret.v", "real 7"},
        {"push.d -2.7\nconv.d.i\nret.i", "real -2"},
        {"push.d nan\nconv.d.i\nret.i", "real -2147483648"},
        {"push.d 1e30\nconv.d.l\nret.l", "int64 -9223372036854775808"},
        {"push.l 4294967301\nconv.l.i\nret.i", "real 5"},
        {"push.e -5\nconv.i.l\nret.l", "int64 -5"},
        {"push.f 0.1\nconv.f.d\nret.d", "real 0.10000000149011612"},
        {"push.d 0.1\nconv.d.f\nret.f", "real 0.10000000149011612"},
        {"push.l 16777217\nconv.l.f\nret.f", "real 16777216"},
        {"push.b true\nconv.b.d\nret.d", "real 1"},
        {"push.l 9\nconv.l.v\nret.v", "int64 9"},
        {"push.b true\nconv.b.v\nret.v", "bool 1"},
        {"push.d 3.9\nconv.d.v\nconv.v.i\nret.i", "real 3"},
        {"push.e 4\nconv.i.v\ncall.i int32_of argc=1\nconv.v.l\nret.l", "int64 4"},
        {"call.i undef argc=0\nconv.v.b\nret.b", "bool 0"},
        {"call.i undef argc=0\nconv.v.d\nret.d", "error: DoConv :1: illegal undefined/null use"},
        {"call.i unset_value argc=0\nconv.v.i\nret.i", "error: DoConv :1: Could not find variable"},
        {"call.i array_value argc=0\nconv.v.d\nret.d", "error: DoConv :1: illegal array use"},
        {"call.i pointer_value argc=0\nconv.v.d\nret.d", "error: DoConv :1: illegal pointer use"},
        {"push.e 1\nconv.i.u\nret.i", "error: DoConv :: Execution Error"},
    });
}

TEST_P(Handlers, LocalsStoreWhatPopHandsThem)
{
    Check({
        {"push.d 2.5\nconv.d.v\npop.v.v $a$ local\npush.v $a$ local\nret.v", "real 2.5"},
        {"push.d 2.5\nconv.d.v\npop.v.v $a$ local\npush.l.v $a$\nret.v", "real 2.5"},
        {"push.e 7\npop.v.i $a$ local\npush.l.v $a$\nret.v", "real 7"},
        {"push.d 0.5\npop.v.d $a$ local\npush.l.v $a$\nret.v", "real 0.5"},
        {"push.l 5\npop.v.l $a$ local\npush.l.v $a$\nret.v", "int64 5"},
        {"push.l 5\npop.i.l -1610512736 imm=-7\npush.l.v $a$\nret.v", "real 5"},
        {"push.b true\npop.v.b $a$ local\npush.l.v $a$\nret.v", "bool 1"},
        {"push.s \"hi\"\npop.v.s $a$ local\npush.l.v $a$\nret.v", "string hi"},
        // A local written twice releases what it held.
        {"push.s \"one\"\npop.v.s $a$ local\npush.s \"two\"\npop.v.s $a$ local\npush.l.v $a$\nret.v", "string two"},
        // delete of a local answers whether it held undefined.
        {"call.i undef argc=0\npop.v.v $a$ local\npop.v.~ $a$ local\nret.v", "bool 1"},
        {"push.e 1\npop.v.i $a$ local\npop.v.~ $a$ local\nret.v", "bool 0"},
        {"pop.v.~ $a$ local\nret.v", "bool 0"},
        {"push.e 1\npop.f.i 0.0\nexit.i", "error: Pop :: Execution Error - Instruction malformed"},
        {"push.f 1.0\npop.v.f $a$ local\nexit.i", "error: Pop :: Execution Engine"},
    });
}

TEST_P(Handlers, UnsetLocalsAreReportedUnlessDeclarationsAreOn)
{
    CodeImage::Entry entry;
    entry.name = "qvl_Script_locals";
    // Slot 0 holds the arguments object in the declaration model.
    NameLocals("qvl_Script_locals", {"arguments", "a"});
    EXPECT_EQ(Outcome(Code("push.v $a$ id=100001 local\nret.v", entry)),
              "error: Variable <unknown_object>.a(100001, -2147483648) not set before reading it.");
    EXPECT_EQ(Outcome(Code("push.l.v $a$ id=100001\nret.v", entry)),
              "error: local variable a(-1610512735, -2147483648) not set before reading it.");
    g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
    EXPECT_EQ(Outcome(Code("push.v $a$ id=100001 local\nret.v", entry)), "unset");
    // push.l reports an unset local in every model.
    EXPECT_EQ(Outcome(Code("push.l.v $a$ id=100001\nret.v", entry)),
              "error: local variable a(-1610512735, -2147483648) not set before reading it.");
    // Storing an unset value is an error of its own there.
    EXPECT_EQ(Outcome(Code("call.i unset_value argc=0\npop.i.v -1610512735 imm=-7\nexit.i", entry)),
              "error: Attempting to set variable a to an invalid value");
    // The pop of a variable into a local stores what it gets.
    EXPECT_EQ(Outcome(Code("call.i unset_value argc=0\npop.v.v $a$ id=100001 local\npush.v $a$ id=100001 local\nret.v", entry)), "unset");
    // Local 100000 names slot 0, where the call left the arguments object.
    EXPECT_EQ(Outcome(Code("push.v $arguments$ id=100000 local\nret.v", entry)), "kind 6");
}

TEST_P(Handlers, LocalsHoldArraysThatIndicesReach)
{
    CodeImage::Entry entry;
    entry.name = "qvl_Script_arrays";
    NameLocals("qvl_Script_arrays", {"a"});
    const std::vector<Case> cases = {
        // a[2] = 5 (the index on top of the value), then a[2].
        {"push.d 5.0\nconv.d.v\npush.e 2\npop.v.v $a$ local index\npush.e 2\npush.v $a$ local index\nret.v", "real 5"},
        // The elements before it are there, as real 0.
        {"push.d 5.0\nconv.d.v\npush.e 2\npop.v.v $a$ local index\npush.e 0\npush.v $a$ local index\nret.v", "real 0"},
        // A typed value with type 1 = v: the index on top; with type 1 = i: the value on top.
        {"push.e 7\npush.e 1\npop.v.i $a$ local index\npush.e 1\npush.v $a$ local index\nret.v", "real 7"},
        {"push.e 3\npush.e 9\npop.i.i 536970912 imm=-7\npush.e 3\npush.v $a$ local index\nret.v", "real 9"},
        {"push.d 5.0\nconv.d.v\npush.e 2\npop.v.v $a$ local index\npush.e 5\npush.v $a$ local index\nret.v",
         "error: Push :: Execution Error - Variable Index [5] out of range [3] - -7.a(100000,5)"},
        {"push.d 5.0\nconv.d.v\npush.e -1\npop.v.v $a$ local index\nexit.i",
         "error: Pop :: Execution Error - Variable Index [-1] out of range [0] - -7.a(100000,-1)"},
        {"push.e 4\npop.v.i $a$ local\npush.e 0\npush.v $a$ local index\nret.v",
         "error: trying to index a variable which is not an array"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(Code(c.text, entry)), c.outcome) << c.text;
}

TEST_P(Handlers, LocalSlotIdsAreCheckedAgainstTheSlotCount)
{
    // 16 slots: ids 0-15 and 100000-100015 name them.
    Check({
        {"push.e 3\npop.v.i $s$ id=100015 local\npush.l.v $s$ id=100015\nret.v", "real 3"},
        {"push.e 3\npop.v.i $s$ id=15 local\npush.v $s$ id=15 local\nret.v", "real 3"},
        {"push.v $s$ id=100016 local\nret.v",
         "error: Push :: Execution Error - Variable Get -7.<unknown variable>(100016, -2147483648)"},
        {"push.v $s$ id=16 local\nret.v",
         "error: Push :: Execution Error - Variable Get -7.<unknown built-in variable>(16, -2147483648)"},
        {"push.l.v $s$ id=100016\nret.v",
         "error: local variable <unknown variable>(-1610512720, -2147483648) not set before reading it."},
        {"push.l.v $s$ id=134217727\nret.v",
         "error: local variable <unknown variable>(-1476395009, -2147483648) not set before reading it."},
        {"push.e 1\npop.v.i $s$ id=100016 local\nexit.i",
         "error: Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?"},
        {"push.e 1\nconv.i.v\npop.v.v $s$ id=5000 local\nexit.i",
         "error: Pop :: Execution Error - Variable set failed <unknown built-in variable> - read only variable?"},
        {"push.e 1\nconv.i.v\npop.v.v $s$ id=134217727 local\nexit.i",
         "error: Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?"},
    });
}

TEST_P(Handlers, BranchesFollowTheirTargets)
{
    // i = 0; while (i < 10) i = i + 1; return i
    const char* loop =
        "push.e 0\nconv.i.v\npop.v.v $a$ local\n"
        "top: push.l.v $a$\npush.i.e 10\nset.i.v lt\nbf out\n"
        "push.l.v $a$\npush.i.e 1\nadd.i.v\npop.v.v $a$ local\nb top\n"
        "out: push.l.v $a$\nret.v\n";
    Check({
        {loop, "real 10"},
        {"push.e 0\nbt skip\npush.d 1.0\nret.d\nskip: push.d 2.0\nret.d", "real 1"},
        {"push.e 3\nbt skip\npush.d 1.0\nret.d\nskip: push.d 2.0\nret.d", "real 2"},
        {"push.e 3\nbf skip\npush.d 1.0\nret.d\nskip: push.d 2.0\nret.d", "real 1"},
        // A branch to the end ends the code.
        {"push.d 4.0\nconv.d.v\nb end\nret.v\nend:", "undefined"},
    });
}

namespace {
int g_pumps = 0;
void CountPump() { ++g_pumps; }
}  // namespace

TEST_P(Handlers, EveryFourThousandNinetySixthBranchPumpsTheMessages)
{
    g_VMGameServices.processMessages = CountPump;
    // The counter stepped by a constant, by a longer expression, or followed by another local
    // changed, just before the branch back to the test.
    for (const char* step : {"push.l.v $a$\npush.i.e 1\nadd.i.v\npop.v.v $a$ local\n",
                             "push.l.v $a$\npush.e 2\nmul.i.v\npush.e 1\nadd.i.v\npush.l.v $a$\nsub.v.v\npop.v.v $a$ local\n",
                             "push.l.v $a$\npush.i.e 1\nadd.i.v\npop.v.v $a$ local\npush.l.v $b$\npush.e 1\nadd.i.v\npop.v.v $b$ local\n"}) {
        g_pumps = 0;
        g_BranchesBeforePump = kBranchesBetweenPumps;
        // 3000 rounds of two branches each, then the bf that leaves: 6001 branches.
        CCode* code = Code(std::string("push.e 0\nconv.i.v\npop.v.v $a$ local\npush.e 0\nconv.i.v\npop.v.v $b$ local\n"
                                       "top: push.l.v $a$\npush.i 3000\nset.i.v lt\nbf out\n") +
                           step + "b top\nout: exit.i\n");
        EXPECT_EQ(Outcome(code), "undefined") << step;
        EXPECT_EQ(g_BranchesBeforePump, 2 * kBranchesBetweenPumps - 6001) << step;
        EXPECT_EQ(g_pumps, 1) << step;
        EXPECT_EQ(Outcome(code), "undefined") << step;
        EXPECT_EQ(g_pumps, 2) << step;  // 8192 and 12002: one more
    }
}

TEST_P(Handlers, BreakSubOperations)
{
    Check({
        {"push.e 0\nchkindex\nret.i", "real 0"},
        {"push.e 31999\nchkindex\nret.i", "real 31999"},
        {"push.e -1\nchkindex\nret.i", "error: Array index must be positive"},
        {"push.e 32000\nchkindex\nret.i", "error: Array index must be < 32000"},
        {"push.e 77\nsetowner\ncall.i owner_probe argc=0\nret.v", "real 77"},
        {"break 7\nexit.i", "error: Unhandled break instruction 00000007"},
        {"break -9\nexit.i", "error: Unhandled break instruction 0000fff7"},
        // A breakpoint word that is part of the code only passes.
        {"push.e 4\nbreak\nret.i", "real 4"},
    });
}

TEST_P(Handlers, ScriptFormsWithoutTheObjectRuntimeSayWhichOne)
{
    Check({
        {"push.e 1\npush.e 2\nadd.i.i mode=1\nexit.i", "error: add.i.i :: needs the object runtime"},
        {"push.e 1\npush.e 2\nset.i.i js_lt\nexit.i", "error: set.i.i :: needs the object runtime"},
        {"push.e 1\nconv.i.b mode=1\nexit.i", "error: conv.i.b :: needs the object runtime"},
    });
}
