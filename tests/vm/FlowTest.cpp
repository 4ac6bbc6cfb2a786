// Conversions from one table, with-blocks over instances, objects and structs, and the break
// sub-operations, under both loops.
#include "OperatorCases.h"
#include "TestObjectResource.h"

#include <map>

#include "value/Instance.h"

using namespace cases;


namespace {

// Runs tables of single-operand cases through CheckUnary. The operand builtins registered in SetUp
// supply the values that a push instruction cannot, such as arrays, pointers and unset values.
class Conversions : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        RegisterOperandBuiltins(*this);
    }
    void TearDown() override
    {
        // The shared operand objects go before the base fixture is torn down, the reverse of the
        // order in which SetUp brought things up.
        ReleaseOperandObjects();
        VMTest::TearDown();
    }
    void Check(const std::vector<Unary>& table) { CheckUnary(*this, table); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Conversions, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Conversions, TypedConversions)
{
    // A row gives the conversion, its operand and the expected result with its type letter.
    // Several operands sit just past what the target can hold: 9007199254740993 is 2^53 + 1 and
    // rounds to the even neighbour as a double, 16777217 is 2^24 + 1 and does the same as a float,
    // and 4294967301 is 2^32 + 5, so an int32 keeps only the 5.
    Check({
        {"conv.d", D("2.5"), "d 2.5"},
        {"conv.d", F("0.1"), "d 0.10000000149011612"},
        {"conv.d", I("-3"), "d -3"},
        {"conv.d", L("9007199254740993"), "d 9007199254740992"},
        {"conv.d", B("2"), "d 1"},
        {"conv.d", S("2.5"), "d 2.5"},
        {"conv.d", S("x"), "d 0 after error: unable to convert string \"x\" to float"},
        {"conv.f", D("0.1"), "f 0.10000000149011612"},
        {"conv.f", I("16777217"), "f 16777216"},
        {"conv.f", L("16777217"), "f 16777216"},
        {"conv.f", B("1"), "f 1"},
        {"conv.f", S("0.1"), "f 0.10000000149011612"},
        // Truncations toward zero; NaN and values beyond the range give the most negative value.
        {"conv.i", D("-2.7"), "i -2"},
        {"conv.i", D("nan"), "i -2147483648"},
        {"conv.i", D("3e9"), "i -2147483648"},
        {"conv.i", F("2.9"), "i 2"},
        {"conv.i", L("4294967301"), "i 5"},
        {"conv.i", B("3"), "i 1"},
        {"conv.i", S("4294967301"), "i 5"},
        {"conv.i", S("x"), "i 0 after error: unable to convert string \"x\" to int64"},
        {"conv.l", D("1e30"), "l -9223372036854775808"},
        {"conv.l", F("-2.5"), "l -2"},
        {"conv.l", I("-5"), "l -5"},
        {"conv.l", B("7"), "l 1"},
        {"conv.l", S("-12"), "l -12"},
        // Bools: a double above 0.5, an integer above 0.
        {"conv.b", D("0.5"), "b 0"},
        {"conv.b", D("0.51"), "b 1"},
        {"conv.b", F("0.6"), "b 1"},
        {"conv.b", I("-3"), "b 0"},
        {"conv.b", I("2"), "b 1"},
        {"conv.b", L("0"), "b 0"},
        {"conv.b", B("5"), "b 1"},
        {"conv.b", S("TRUE"), "b 1"},
        {"conv.b", S("0.4"), "b 0"},
        {"conv.b", S("yes"), "b 0 after error: unable to convert string \"yes\" to bool"},
        {"conv.s", D("0.1"), "s 0.1"},
        {"conv.s", D("1e21"), "s 1e+21"},
        {"conv.s", D("123456789"), "s 1.23457e+08"},
        {"conv.s", F("0.5"), "s 0.5"},
        {"conv.s", I("-5"), "s -5"},
        {"conv.s", L("-9223372036854775808"), "s -9223372036854775808"},
        {"conv.s", B("1"), "s true"},
        {"conv.s", B("0"), "s false"},
        {"conv.s", S("kept"), "s kept"},
        // Into a whole value: an int32 becomes a real, not an int32.
        {"conv.v", D("2.5"), "v real 2.5"},
        {"conv.v", F("0.5"), "v real 0.5"},
        {"conv.v", I("7"), "v real 7"},
        {"conv.v", L("9"), "v int64 9"},
        {"conv.v", B("1"), "v bool 1"},
        {"conv.v", S("moved"), "v string moved"},
    });
}

TEST_P(Conversions, VariableSourcesConvertByTheirKind)
{
    // The operand here is a whole variable, so the conversion is chosen while the code runs, from
    // the kind the value carries. Kinds that have no number in them each have an error text of
    // their own, and these texts are compared exactly.
    Check({
        {"conv.i", VD("3.9"), "i 3"},
        {"conv.l", VI("4"), "l 4"},
        {"conv.i", VS("12"), "i 12"},
        {"conv.s", VD("0.25"), "s 0.25"},
        {"conv.d", VTrue(), "d 1"},
        {"conv.v", VI("7"), "v real 7"},
        {"conv.v", VL("7"), "v int64 7"},
        {"conv.v", VS("x"), "v string x"},
        // undefined converts only to bool.
        {"conv.b", Undef(), "b 0"},
        {"conv.d", Undef(), "error: DoConv :1: illegal undefined/null use"},
        {"conv.i", Arr(), "error: DoConv :1: illegal array use"},
        {"conv.d", Ptr(), "error: DoConv :1: illegal pointer use"},
        {"conv.i", Unset(), "error: DoConv :1: Could not find variable"},
        {"conv.d", Call("vec3_value"), "error: DoConv :1: Malformed variable"},
    });
    Runner run(*this);
    // With u as either type there is nothing to convert to or from. The message then has no
    // operand number, where a bad variable gives ":1:".
    EXPECT_EQ(run.Outcome("push.i 1\nconv.i.u", "error: DoConv :: Execution Error"), "error: DoConv :: Execution Error");
    EXPECT_EQ(run.Outcome("push.i 1\nconv.u.i", "error: DoConv :: Execution Error"), "error: DoConv :: Execution Error");
}

TEST_P(Conversions, WhileErrorsAreCapturedAFailedConversionEndsTheCode)
{
    // The value is still converted (through the argument getters) and released; nothing is
    // left behind and no result comes back.
    for (const char* code : {"call.i array_value argc=0\nconv.v.d\nret.d\n", "call.i undef argc=0\nconv.v.s\nret.s\n",
                             "call.i pointer_value argc=0\nconv.v.b\nret.b\n", "call.i unset_value argc=0\nconv.v.v\nret.v\n",
                             "push.s \"s\"\nconv.s.u\nret.i\n"}) {
        // Made anew for each snippet, so that Raised() answers for this one alone. While it lives
        // an error is recorded and does not surface as an "error: ..." outcome, which is why the
        // outcome is plain "undefined".
        ValueErrorCaptureScope capture;
        EXPECT_EQ(Outcome(Code(code)), "undefined") << code;
        EXPECT_TRUE(capture.Raised()) << code;
    }
}

TEST_P(Conversions, AStructConvertsToItsPayload)
{
    // The low 32 bits of the payload, without an error; an int64 keeps all of it.
    const uint64_t address = reinterpret_cast<uintptr_t>(Shared().structA);
    Runner run(*this);
    // The narrowing goes through uint32_t first to drop the high half, then reads the rest as
    // signed. An address of 0x180000010 has the low word 0x80000010 and is expected as
    // -2147483632.
    const std::string low = "i " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(address)));
    EXPECT_EQ(run.Outcome("call.i struct_a argc=0\nconv.v.i", low), low);
    const std::string whole = "l " + std::to_string(static_cast<int64_t>(address));
    EXPECT_EQ(run.Outcome("call.i struct_a argc=0\nconv.v.l", whole), whole);
}

// ---------------------------------------------------------------------------------------------
// With-blocks

namespace {

// Entries of a map stay where they are when others are added, so the pointers that
// objectFindByIndex hands out remain good.
std::map<int32_t, CObjectResource> g_objects;
// The instances a with-block over target -3 walks, in this order.
std::vector<CInstance*> g_room;
std::vector<std::string> g_log;
// Gets one entry for each call of record, in step with g_log. Logged clears g_log but not this, so
// the counts of successive blocks in one test pile up.
std::vector<int32_t> g_arrays;

std::string NameOf(const CInstance* instance)
{
    if (instance == nullptr) return "none";
    // The struct is recognised by its address before i_id is read, because it reaches record
    // through a CInstance pointer without being an instance.
    if (reinterpret_cast<const KXObjectBase*>(instance) == Shared().structA) return "struct";
    return std::to_string(instance->i_id - 100000);
}

// Self and other of the running code, and the with arrays alive.
void Record(RValue*, CInstance* self, CInstance* other, int32_t, RValue*)
{
    g_log.push_back(NameOf(self) + ":" + NameOf(other));
    g_arrays.push_back(VM_WithArrayCount());
}
void Fail(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Value_RaiseError("failing in the block"); }
// Fails once the body has run for a second instance.
void FailOnSecond(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    // Relies on the body calling record before this builtin: the log then holds one entry on the
    // first pass and two on the second, which is when it raises.
    if (g_log.size() >= 2) Value_RaiseError("failing in the block");
}

// Runs with-blocks against a small world kept in the globals above. SetUp points the instance
// services at those globals and creates the instances, Block wraps a target in a complete code,
// and Logged runs it and returns the log as one line. Tests change flags, the room or the pending
// lists before calling Block.
class WithBlocks : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        RegisterOperandBuiltins(*this);
        Builtin("record", Record);
        Builtin("fail", Fail);
        Builtin("fail_second", FailOnSecond);
        // The globals outlive a test, so whatever the previous one left in them has to go before
        // new instances are made.
        g_objects.clear();
        g_room.clear();
        g_log.clear();
        g_arrays.clear();
        InstanceServices& s = g_InstanceServices;
        // The services capture nothing and find their data through the globals. An index with no
        // entry gives null, which is how a with-block over object 77 comes to have no instances.
        s.objectFindByIndex = [](int32_t index) -> CObjectResource* {
            auto it = g_objects.find(index);
            return it != g_objects.end() ? &it->second : nullptr;
        };
        s.objectIndexOf = [](const CObjectResource* o) { return o->index; };
        s.objectForEachInstance = [](CObjectResource* o, void (*visit)(CInstance*, void*), void* context) {
            for (CInstance* i : o->instances) visit(i, context);
        };
        s.iteratorInit = [](CInstanceIterator* it, int32_t target, CInstance*, CInstance*, bool) { it->m_target = target; };
        s.iteratorGet = [](CInstanceIterator* it) -> CInstance* {
            // Only target -3 is walked here, and the end of the room is reported as null. Flags
            // are not looked at, so leaving out a destroyed instance is up to the code under test.
            if (it->m_target != -3 || it->m_pendingIndex >= static_cast<int32_t>(g_room.size())) return nullptr;
            return g_room[static_cast<size_t>(it->m_pendingIndex)];
        };
        s.iteratorAdvance = [](CInstanceIterator* it) { ++it->m_pendingIndex; };
        // Objects 0 (three instances), 1 (two) and 2 (none); the code runs as 100 with other 101.
        for (int32_t k = 0; k < 3; ++k) g_objects[k].index = k;
        // Make does not touch an object's list, so the instances are added here. Their order
        // matters, since the expected logs depend on it.
        for (int32_t id : {1, 2, 3}) g_objects[0].instances.push_back(Make(id, 0));
        for (int32_t id : {4, 5}) g_objects[1].instances.push_back(Make(id, 1));
        // Object index 5 has no entry in g_objects, so a block over objects 0 to 2 cannot pick up
        // the running self or other by accident.
        m_self = Make(100, 5);
        m_other = Make(101, 5);
    }
    void TearDown() override
    {
        // The fixture keeps no owning pointers to what Make allocated, so the instances are
        // disposed of here, while the services SetUp installed are still in place.
        Instance_DeleteAll();
        InstanceServices_Reset();
        ReleaseOperandObjects();
        VMTest::TearDown();
    }

    // Enters the instance in the id map under 100000 + n, which is what Find and with-blocks over
    // an id look up. It does not join its object's instance list: Make(6, 0) is instance 100006 of
    // object 0, yet g_objects[0] does not know it until a caller adds it.
    static CInstance* Make(int32_t n, int32_t objectIndex)
    {
        auto* instance = new CInstance(0.0f, 0.0f, 100000 + n, objectIndex, false);
        Instance_IdMap().Insert(instance->i_id, instance);
        return instance;
    }
    CInstance* Find(int32_t n) { return Instance_FindById(100000 + n); }

    // A with-block over what push leaves, recording self and other in the body and after it.
    std::string Block(const std::string& push, const std::string& body = "call.i record argc=0\npopz.v\n",
                      const std::string& pushenvFields = "")
    {
        // pushenv jumps to done when there is nothing to run for, and popenv goes back to top
        // while instances remain. The record after the block shows that self and other were put
        // back, so a run without an error ends in "100:101". Object 1 gives "4:100 5:100 100:101":
        // two passes with the old self as other, then the code's own pair.
        const std::string code = push + "\npushenv done" + pushenvFields + "\ntop: " + body +
                                 "done: popenv top\ncall.i record argc=0\npopz.v\nexit.i\n";
        return Logged(code);
    }
    // Calls VM_Exec directly because the code must run with the fixture's self and other. A thrown
    // error becomes the last log entry, after the passes that ran before it, and both the thrown
    // value and the result are released so that neither outlives the run.
    std::string Logged(const std::string& code)
    {
        g_log.clear();
        RValue result = Undefined();
        try {
            VM_Exec(this->Code(code), m_self, m_other, &result, nullptr, 0, nullptr, nullptr);
        } catch (KXQVLException& exception) {
            g_log.push_back("error " + MessageOf(exception.value));
            ReleaseThrown(exception.value);
        }
        RValue_Release(&result);
        std::string joined;
        for (const std::string& s : g_log) joined += (joined.empty() ? "" : " ") + s;
        return joined;
    }

    CInstance* m_self = nullptr;
    CInstance* m_other = nullptr;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, WithBlocks, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(WithBlocks, AnObjectRunsTheBodyForEachInstance)
{
    // Three or more: from the last gathered back to the first, through an array; two: in order.
    EXPECT_EQ(Block("push.i 0"), "3:100 2:100 1:100 100:101");
    // One array is alive during each of the three passes and none once the block is done. This has
    // to be checked before the next Block call, which would append its own counts.
    EXPECT_EQ(g_arrays, (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(Block("push.i 1"), "4:100 5:100 100:101");
    // An object without instances and an index that names no object look the same from the code:
    // the body is passed over without an error.
    EXPECT_EQ(Block("push.i 2"), "100:101");
    EXPECT_EQ(Block("push.i 77"), "100:101");
    EXPECT_EQ(VM_WithArrayCount(), 0);
}

TEST_P(WithBlocks, InactiveInstancesAreSkippedAndPendingOnesGathered)
{
    Find(2)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    // Two left: the single form, in gathering order.
    EXPECT_EQ(Block("push.i 0"), "1:100 3:100 100:101");
    // Clears all flags of the instance, so that object 0 is back to three active instances.
    Find(2)->m_InstanceFlags = 0;
    // The pending lists add instances of the object that its list does not hold yet.
    for (CInstance* pending : {Find(4), Find(1), Make(6, 0)}) PendingObjectChangeList.AddUnique(pending);
    // Of the three instances in the change list only 6 is gathered: 4 belongs to object 1, and 1
    // is already in object 0's list. With 7 from the activation list the gathered order is 1, 2,
    // 3, 6, 7, and the walk from the end starts at 7.
    PendingActivationList.AddUnique(Make(7, 0));
    EXPECT_EQ(Block("push.i 0"), "7:100 6:100 3:100 2:100 1:100 100:101");
    // These lists are global and hold plain instance pointers, so they are emptied before TearDown
    // deletes the instances.
    PendingObjectChangeList.Free();
    PendingActivationList.Free();
}

TEST_P(WithBlocks, SpecialTargets)
{
    // In the body, other is the self from outside the block. With self as the target both names
    // are therefore 100, and with other as the target the pair is swapped to 101:100.
    EXPECT_EQ(Block("push.i -1"), "100:100 100:101");
    EXPECT_EQ(Block("push.i -6"), "100:100 100:101");
    EXPECT_EQ(Block("push.i -2"), "101:100 100:101");
    EXPECT_EQ(Block("push.i -4"), "100:101");
    EXPECT_EQ(Block("push.i -8"), "100:101");
    EXPECT_EQ(Block("push.i -20"), "100:101");
    g_room = {Find(1), Find(4), Find(2)};
    // The instance stays in the room list, so its absence from the log shows that the flag is
    // checked during the walk.
    Find(2)->m_InstanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(Block("push.i -3"), "1:100 4:100 100:101");
    // The error comes from pushenv itself, so neither the body nor the record after the block
    // leaves an entry.
    EXPECT_EQ(Block("push.i -5"), "error Cannot use global in with statement");
    EXPECT_EQ(Block("push.i -7"), "error Cannot use local in with statement");
}

TEST_P(WithBlocks, InstanceIds)
{
    EXPECT_EQ(Block("push.i 100002"), "2:100 100:101");
    // An id that is not in the map, and below one whose instance is deactivated, pass over the
    // body without an error, as an empty object does.
    EXPECT_EQ(Block("push.i 100099"), "100:101");
    Find(2)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(Block("push.i 100002"), "100:101");
}

TEST_P(WithBlocks, ValuesAndStructs)
{
    // Target -9 takes the value below it: a number names an id or object, an object is the one
    // instance.
    EXPECT_EQ(Block("push.i 100004\nconv.i.v\npush.i -9"), "4:100 100:101");
    // A string is converted to a number first, so "1" names object 1 and its two instances.
    EXPECT_EQ(Block("push.s \"1\"\nconv.s.v\npush.i -9"), "4:100 5:100 100:101");
    EXPECT_EQ(Block("call.i struct_a argc=0\npush.i -9"), "struct:100 100:101");
    // The struct field on pushenv takes the struct straight from the stack, without a -9 above it.
    // This form accepts nothing else: the number in the next case is an error although it would
    // name object 1 through -9.
    EXPECT_EQ(Block("call.i struct_a argc=0", "call.i record argc=0\npopz.v\n", " struct"), "struct:100 100:101");
    EXPECT_EQ(Block("push.i 1\nconv.i.v", "call.i record argc=0\npopz.v\n", " struct"), "error FOo");
    EXPECT_EQ(Block("call.i pointer_value argc=0\npush.i -9"), "error invalid with reference");
}

TEST_P(WithBlocks, AnyOtherValueRunsTheBodyForNoInstance)
{
    // With the error passed on, the block runs for no instance and the code goes on.
    Runner warmUp(*this);
    // This handler logs the text and returns, so raising an error no longer ends the code. The
    // text comes first in the log, followed by the record after the block.
    Value_SetErrorHandler([](const char* text) { g_log.push_back(text); });
    EXPECT_EQ(Block("call.i pointer_value argc=0\npush.i -9"), "invalid with reference 100:101");
    // The error handler is global, so the VM's own has to be back before another test expects
    // errors to be thrown.
    VM_InstallErrorHandler();
}

TEST_P(WithBlocks, BlocksNestAndRestoreSelfAndOther)
{
    // The inner labels differ from the done and top that Block puts around this body, as both end
    // up in one code.
    const std::string inner = "push.i 0\npushenv in_done\nin_top: call.i record argc=0\npopz.v\nin_done: popenv in_top\n"
                              "call.i record argc=0\npopz.v\n";
    // The inner block sees the outer instance as its other, giving 3:4, 2:4 and 1:4. The 4:100
    // after them is recorded in the outer body once the inner block has ended and shows the outer
    // pair restored; the same then happens for 5.
    EXPECT_EQ(Block("push.i 1", inner), "3:4 2:4 1:4 4:100 3:5 2:5 1:5 5:100 100:101");
    EXPECT_EQ(VM_WithArrayCount(), 0);
}

TEST_P(WithBlocks, ABreakLeavesTheBlockAndFreesItsArray)
{
    // popenv with drop ends the block at once, restoring self and other without going on to the
    // next instance. The branch then skips the regular popenv, which would find no block to close.
    const std::string body = "call.i record argc=0\npopz.v\npopenv top drop\nb after\n";
    const std::string code = "push.i 0\npushenv done\ntop: " + body +
                             "done: popenv top\nafter: call.i record argc=0\npopz.v\nexit.i\n";
    EXPECT_EQ(Logged(code), "3:100 100:101");
    EXPECT_EQ(VM_WithArrayCount(), 0);
    // Two instances are walked without an array, so leaving early has to work for that frame form
    // too.
    const std::string two = "push.i 1\npushenv done\ntop: " + body +
                            "done: popenv top\nafter: call.i record argc=0\npopz.v\nexit.i\n";
    EXPECT_EQ(Logged(two), "4:100 100:101");
}

TEST_P(WithBlocks, AnExceptionThroughTheBlockFreesItsArray)
{
    EXPECT_EQ(Block("push.i 0", "call.i record argc=0\npopz.v\ncall.i fail argc=0\npopz.v\n"),
              "3:100 error failing in the block");
    // The array was alive when the body failed, which makes the count of zero below proof that
    // unwinding freed it.
    EXPECT_EQ(g_arrays, (std::vector<int32_t>{1}));
    EXPECT_EQ(VM_WithArrayCount(), 0);
    EXPECT_EQ(VM_CurrentContext, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Break sub-operations

namespace {

// At file scope because the builtin that hands it to the code captures nothing. It holds a live
// array from SetUp to TearDown.
RValue g_elements;  // [10, [1, 2], 30]
int g_counted = 0;
int g_stops = 0;
double g_condition = 0.0;
bool g_conditionError = false;

// Gives the code an array it can index and change, and builtins that count calls. After a run
// Element reads the same array from outside, so a test can check what the instructions did to it.
class Breaks : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        RegisterOperandBuiltins(*this);
        g_counted = 0;
        g_stops = 0;
        g_elements.pArray = Array_Create();
        g_elements.flags = 0;
        g_elements.kind = VALUE_ARRAY;
        RValue inner;
        inner.pArray = Array_Create();
        inner.flags = 0;
        inner.kind = VALUE_ARRAY;
        for (int32_t k = 0; k < 2; ++k) {
            const RValue v = Real(k + 1);
            Variable_SetValue(&inner, &v, nullptr, k);
        }
        const RValue values[] = {Real(10), inner, Real(30)};
        for (int32_t k = 0; k < 3; ++k) Variable_SetValue(&g_elements, &values[k], nullptr, k);
        // Storing the nested array gave g_elements its own hold on it, so the local one is given
        // up here and the array lives on.
        RValue_Release(&inner);
        // The copy refers to the same array as g_elements, so what the code writes through an
        // element pointer can be read with Element afterwards.
        Builtin("elements", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_Copy(r, &g_elements); });
        Builtin("count", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) { ++g_counted; });
    }
    void TearDown() override
    {
        RValue_Release(&g_elements);
        ReleaseOperandObjects();
        VMTest::TearDown();
    }
    // With inner left at -1 it describes the element itself, otherwise an element of the array
    // stored there. A nested array is given by its length, and an index past the end gives "none".
    static std::string Element(int32_t index, int32_t inner = -1)
    {
        const RValue* e = Array_GetElementPtr(&g_elements, index);
        if (e != nullptr && inner >= 0) e = Array_GetElementPtr(e, inner);
        if (e == nullptr) return "none";
        if (e->Kind() == VALUE_ARRAY) return "array of " + std::to_string(e->pArray->m_length);
        return Describe(*e);
    }
    CCode* Planted();
    // The cases share one g_elements, so what one of them writes is there for the next and their
    // order matters.
    void Check(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        Runner run(*this);
        for (const auto& [code, outcome] : cases) EXPECT_EQ(run.Outcome(code, outcome), outcome) << code;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Breaks, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Breaks, ArrayElementsThroughTheStack)
{
    // popaf takes all three of its operands off the stack and leaves nothing, so the 5 pushed
    // afterwards is the whole result. The failing cases leave the length at 3, which later range
    // messages rely on.
    Check({
        // pushaf: the index on top of the array value.
        {"call.i elements argc=0\npush.i 2\npushaf", "v real 30"},
        {"call.i elements argc=0\npush.i 3\npushaf", "error: Variable Index [3] out of range [3]"},
        {"push.i 4\nconv.i.v\npush.i 0\npushaf", "error: trying to index a variable which is not an array"},
        // pushac: a pointer to an element that is an array; pushaf reads through it.
        {"call.i elements argc=0\npush.i 1\npushac\npush.i 1\npushaf", "v real 2"},
        {"push.i 4\nconv.i.v\npush.i 0\npushac", "error: variable is not an array"},
        {"call.i elements argc=0\npush.i -1\npushac", "error: Variable Index [-1] out of range [3]"},
        // A growth the memory manager cannot serve is an error, not a write through no storage.
        {"call.i elements argc=0\npush.i 300000000\npushac", "error: Out of memory growing an array to 300000001 elements"},
        // popaf: the value, the pointer, the index on top.
        {"push.d 9.5\nconv.d.v\ncall.i elements argc=0\npush.i 1\npushac\npush.i 0\npopaf\npush.i 5", "i 5"},
        {"push.d 9.5\nconv.d.v\npush.i 1\nconv.i.v\npush.i 0\npopaf\npush.i 5", "error: Array setup incorrect"},
    });
    // Checks the array itself: the 9.5 stored by popaf replaced the 1 at [1][0], and its neighbour
    // kept its value.
    EXPECT_EQ(Element(1, 0), "real 9.5");
    EXPECT_EQ(Element(1, 1), "real 2");
}

TEST_P(Breaks, PushacGrowsTheArrayAndMakesTheElementAnArray)
{
    // The element pointer is dropped and a plain 1 returned, because the effect of interest is on
    // the array. Asking for index 5 of a length of 3 fills the gap with real 0 and puts an empty
    // array at 5.
    Check({{"call.i elements argc=0\npush.i 5\npushac\npopz.v\npush.i 1", "i 1"}});
    EXPECT_EQ(Element(4), "real 0");
    EXPECT_EQ(Element(5), "array of 0");
    // An element that is no array becomes one.
    Check({{"call.i elements argc=0\npush.i 0\npushac\npopz.v\npush.i 1", "i 1"}});
    EXPECT_EQ(Element(0), "array of 0");
}

TEST_P(Breaks, SetownerStampsNewArrays)
{
    // Reports the global that setowner writes, which is the value new arrays are stamped with.
    Builtin("owner_probe", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
        RValue_InitReal(r, static_cast<double>(g_CurrentArrayOwner));
    });
    Check({{"push.i -77\nsetowner\ncall.i owner_probe argc=0", "v real -77"}});
}

TEST_P(Breaks, StaticsAreInitialisedOncePerCode)
{
    // On the first run isstaticok gives false, so the branch falls through, setstatic marks the
    // statics as done and count is called. On the second run the branch skips both, which leaves
    // g_counted at 1 after two runs.
    CCode* code = Code("isstaticok\nbt done\nsetstatic\ncall.i count argc=0\npopz.v\ndone: isstaticok\nret.b\n");
    EXPECT_EQ(Outcome(code), "bool 1");
    EXPECT_EQ(Outcome(code), "bool 1");
    EXPECT_EQ(g_counted, 1);
    ASSERT_NE(code->m_pStatics, nullptr);
    // Another code has statics of its own.
    EXPECT_EQ(Outcome(Code("isstaticok\nret.b\n")), "bool 0");
}

namespace {
// Points into the code buffer of the last Planted() call, so it may be used only while that code
// exists.
uint8_t* g_planted = nullptr;
uint32_t g_replaced = 0;
void PutBack() { std::memcpy(g_planted, &g_replaced, 4); }
void Plant()
{
    const uint32_t word = VM_STEP_BREAK_WORD;
    std::memcpy(g_planted, &word, 4);
}
}  // namespace

// Code whose neg.i.i at offset 4 a debugger replaced by a break word; the breakpoint's stops
// are counted.
CCode* Breaks::Planted()
{
    // push.i.e takes one 4-byte word, which puts the break word at offset 4.
    CCode* code = Code("push.i.e 2\nbreak\nret.i\n");
    g_planted = const_cast<uint8_t*>(code->m_pCode->m_pBuffer) + 4;
    // The code is assembled with the break word already in it, so the instruction it is supposed
    // to have replaced is built by hand. With it back in place the code negates the 2 and returns
    // -2.
    g_replaced = VM_MakeWord(OP_NEG, VMT_INT, VMT_INT, 0);
    // The two hooks work as a pair around the replaced instruction: the original word is put back
    // so that it can run, then the break word is planted again for the next pass.
    g_VMDebug.restoreBreakpointWords = PutBack;
    g_VMDebug.restoreAllBreakpoints = Plant;
    g_VMDebug.profilerSetSuspended = [](bool) { ++g_stops; };
    return code;
}

TEST_P(Breaks, APlantedBreakpointRunsTheReplacedInstructionOnce)
{
    CCode* code = Planted();
    // The second run gives the same result only if the first one planted the break word again and
    // ran the negation exactly once.
    EXPECT_EQ(Outcome(code), "real -2");
    EXPECT_EQ(Outcome(code), "real -2");
    EXPECT_EQ(VM_ReadWord(g_planted), VM_STEP_BREAK_WORD);
    EXPECT_EQ(g_stops, 2);
}

TEST_P(Breaks, ConditionalBreakpointsStopWhenTheirConditionHolds)
{
    CCode* code = Planted();
    g_VMDebug.headerBreakpointField = 2;
    // The condition bytes are static because the caller uses the pointer after this returns. Their
    // content does not matter here, as evaluateCondition checks only that the length of 3 arrives
    // with them.
    g_VMDebug.findBreakpoint = [](const uint8_t* address, const uint8_t** condition, int32_t* length) {
        static const uint8_t bytes[] = {1, 2, 3};
        if (address != g_planted) return false;
        *condition = bytes;
        *length = 3;
        return true;
    };
    g_VMDebug.evaluateCondition = [](const uint8_t*, int32_t length, bool* errorFlagged) {
        EXPECT_EQ(length, 3);
        *errorFlagged = g_conditionError;
        return g_condition;
    };
    struct Case {
        double condition;
        bool error;
        int stops;
    };
    // A condition holds above 0.5, so 0.5 itself passes by and 0.6 stops. One that fails to
    // evaluate stops as well, even though its value is 0.
    for (const Case& c : {Case{0.5, false, 0}, Case{0.6, false, 1}, Case{0.0, true, 1}}) {
        g_condition = c.condition;
        g_conditionError = c.error;
        g_stops = 0;
        // The replaced instruction runs whether the breakpoint stops or not.
        EXPECT_EQ(Outcome(code), "real -2");
        EXPECT_EQ(g_stops, c.stops) << c.condition;
    }
    // While the header's field allows no conditions, every breakpoint stops.
    g_VMDebug.headerBreakpointField = 1;
    g_condition = 0.0;
    g_conditionError = false;
    g_stops = 0;
    // The condition is 0 without an error, which let the code pass while the field was 2, so the
    // one stop here comes from the field alone.
    EXPECT_EQ(Outcome(code), "real -2");
    EXPECT_EQ(g_stops, 1);
}

TEST_P(Conversions, LoopsThatNarrowTheirValuesRun)
{
    // Preparation counts each result's own width: a loop whose body makes a variable an int32,
    // or adds int32s, keeps the stack level and runs.
    names.Local("i", 100000);
    // Counts i from 0 to 3. Each line of the loop body leaves the stack as it found it: the sum
    // and the product are dropped at their own widths, and the negated string is dropped as a
    // whole variable, since negating it gives one. Only i carries over to the next round, so the
    // result is 3.
    CCode* code = Code(
        "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
        "top: push.l.v $i$\npush.e 3\nset.i.v lt\nbf done\n"
        "push.l.v $i$\nconv.v.i\npush.e 1\nadd.i.i\npopz.i\n"
        "push.e 1\npush.d 2.5\nmul.d.i\npopz.d\n"
        "push.s \"-2\"\nneg.s.s\npopz.v\n"
        "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\nb top\n"
        "done: push.l.v $i$\nret.v\n");
    EXPECT_EQ(Outcome(code), "real 3");
}

TEST_P(WithBlocks, AnExceptionThroughTheBlockReleasesTheValuesInAndBeneathIt)
{
    // Strings beneath the block and inside it (the fixture counts string records), in each
    // frame form, on the first pass and on a later one.
    struct Case {
        const char* push;
        const char* failing;
        const char* log;
    };
    // Target -1 runs for self alone, object 1 walks two instances without an array, and object 0
    // walks three through one. fail raises on the first pass and fail_second on the second, after
    // one full pass has left the stack level.
    const Case cases[] = {
        {"push.i -1", "fail", "100:100 error failing in the block"},
        {"push.i 1", "fail", "4:100 error failing in the block"},
        {"push.i 1", "fail_second", "4:100 5:100 error failing in the block"},
        {"push.i 0", "fail", "3:100 error failing in the block"},
        {"push.i 0", "fail_second", "3:100 2:100 error failing in the block"},
    };
    for (const Case& c : cases) {
        // When the builtin raises, "inner" is on the stack as a variable and "slot" as a bare
        // string, two slot forms that unwinding must tell apart. The pops at the end balance a
        // pass that does not fail.
        const std::string body = std::string("call.i record argc=0\npopz.v\npush.s \"inner\"\nconv.s.v\npush.s \"slot\"\ncall.i ") +
                                 c.failing + " argc=0\npopz.v\npopz.s\npopz.v\n";
        // "outer" lies beneath the block's frame, so it must be released as well although the
        // block did not push it. No record follows the block, and the expected logs end with the
        // error.
        const std::string code = std::string("push.s \"outer\"\nconv.s.v\n") + c.push + "\npushenv done\ntop: " + body +
                                 "done: popenv top\npopz.v\nexit.i\n";
        EXPECT_EQ(Logged(code), c.log) << c.push << " " << c.failing;
        EXPECT_EQ(VM_WithArrayCount(), 0);
    }
}
