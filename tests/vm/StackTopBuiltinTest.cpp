// Built-in variables read and written through an instance id on the stack (push.v and pop.v.v
// with a stack-top target) and of self and other, under both loops: the prepared loop calls the variable's getter or
// setter on the instance directly when the id names an active instance, and must give what the
// plain handlers give in every case: setters that clamp or convert, getters that answer strings,
// fail or answer nothing, read-only variables, setters that raise, ids of other kinds, missing,
// destroyed and deactivated instances, and an instance replaced or removed between two runs of
// the same instruction; the same through an id kept in a local (one step of the prepared loop),
// and float fields read in place of their getters.
#include "VMTestSupport.h"

#include <algorithm>

#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"

namespace {

CInstance* AsInstance(CInstance* self) { return self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr; }

// level: the instance's x, kept within [0, 10] by its setter, which takes any value a real converts from.
bool GetLevel(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_InitReal(result, instance->x);
    return true;
}
bool SetLevel(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    instance->x = static_cast<float>(std::clamp(RValue_ToReal(value), 0.0, 10.0));
    return true;
}
// label: a new string made from the level.
bool GetLabel(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_InitString(result, ("L" + std::to_string(static_cast<int>(instance->x))).c_str());
    return true;
}
bool GetFixed(CInstance*, int32_t, RValue* result)
{
    RValue_InitReal(result, 42);
    return true;
}
// broken: a failure that leaves a string behind, which the push must let go of.
bool GetBroken(CInstance*, int32_t, RValue* result)
{
    RValue_InitString(result, "partial");
    return false;
}
bool GetBlank(CInstance*, int32_t, RValue*) { return true; }
// depth: y, refusing negative values with an error.
bool GetDepth(CInstance* self, int32_t, RValue* result)
{
    RValue_InitReal(result, self->y);
    return true;
}
bool SetDepth(CInstance* self, int32_t, RValue* value)
{
    const double d = RValue_ToReal(value);
    if (d < 0) {
        Value_RaiseError("depth %g refused", d);
        return false;
    }
    self->y = static_cast<float>(d);
    return true;
}

std::vector<std::string> g_seen;

class StackTopBuiltins : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Variable_BuiltIn_Add("level", GetLevel, SetLevel);
        Variable_BuiltIn_Add("label", GetLabel, nullptr);
        Variable_BuiltIn_Add("fixed", GetFixed, nullptr);
        Variable_BuiltIn_Add("broken", GetBroken, nullptr);
        Variable_BuiltIn_Add("blank", GetBlank, nullptr);
        Variable_BuiltIn_Add("depth", GetDepth, SetDepth);
        for (const char* name : {"level", "label", "fixed", "broken", "blank", "depth"})
            names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
        names.Local("k", 100000);
        names.Local("o", 100001);
        Builtin("replace", Replace);
        Make(100001, 3.0f);
        Make(100002, 4.0f)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
        Make(100003, 5.0f)->m_InstanceFlags |= INSTANCE_DESTROYED;
        g_seen.clear();
    }

    void TearDown() override
    {
        Variable_BuiltIn_Free();
        GC_FreeAllObjects();
        VMTest::TearDown();
    }

    static CInstance* Make(int32_t id, float level)
    {
        auto* instance = new CInstance(level, 0.0f, id, 0, true);
        Instance_IdMap().Insert(id, instance);
        return instance;
    }

    // replace(value): notes the value read, then frees instance 100001 and, the first two
    // times, makes a new one of that id whose level is 5 more.
    static void Replace(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
    {
        g_seen.push_back(Brief(args[0]));
        if (CInstance* old = Instance_FindById(100001)) old->Free(false);
        if (g_seen.size() < 3) Make(100001, 5.0f * static_cast<float>(g_seen.size()));
        RValue_InitReal(result, 0);
    }

    std::string Run(const std::string& text, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        return RunCode(Code(text), self, other);
    }
    std::string RunCode(CCode* code, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        try {
            RValue result = Undefined();
            VM_Exec(code, self, other, &result, nullptr, 0, nullptr, nullptr);
            const std::string outcome = Brief(result);
            RValue_Release(&result);
            return outcome;
        } catch (KXQVLException& exception) {
            return "error: " + ThrownText(exception);
        }
    }
};

// The value pushed for the id, then the variable read through it.
std::string Read(const std::string& id, const char* variable)
{
    return id + "push.v $" + variable + "$ stacktop\nret.v\n";
}
// The value stored through the id, then the level read through instance 100001.
std::string Write(const std::string& value, const std::string& id, const char* variable)
{
    return value + id + "pop.v.v $" + variable + "$ stacktop\n" + Read("push.i 100001\nconv.i.v\n", "level");
}
const std::string kLive = "push.i 100001\nconv.i.v\n";

// A program's text and what it gives.
struct TextCase {
    std::string text;
    const char* outcome;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, StackTopBuiltins, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(StackTopBuiltins, ReadsAndWritesGoThroughTheVariablesRoutines)
{
    const TextCase cases[] = {
        {Read(kLive, "level"), "3"},
        // The setter clamps, and converts what it is given.
        {Write("push.d 12.5\nconv.d.v\n", kLive, "level"), "10"},
        {Write("push.d -4\nconv.d.v\n", kLive, "level"), "0"},
        {Write("push.s \"7\"\nconv.s.v\n", kLive, "level"), "7"},
        {Write("push.b true\nconv.b.v\n", kLive, "level"), "1"},
        // A real id is truncated; ids of other kinds name the instance too.
        {Read("push.d 100001.75\nconv.d.v\n", "level"), "1"},
        {Write("push.e 6\nconv.i.v\n", "push.d 100001.5\nconv.d.v\n", "level"), "6"},
        {Read("push.l 100001\nconv.l.v\n", "level"), "6"},
        {Read("push.s \"100001\"\nconv.s.v\n", "level"), "6"},
        // A getter that answers a string of its own.
        {Read(kLive, "label"), "L6"},
        {Read(kLive, "fixed"), "42"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text), c.outcome) << c.text;
}

TEST_P(StackTopBuiltins, FailuresRaiseThePlainErrors)
{
    const TextCase cases[] = {
        {Write("push.e 1\nconv.i.v\n", kLive, "fixed"), "error: unable to set built in variable fixed\n"},
        {Write("push.e 1\nconv.i.v\n", kLive, "label"), "error: unable to set built in variable label\n"},
        {Read(kLive, "broken"), "error: Push :: Execution Error - Variable Get -9.broken(3, -2147483648)"},
        {Read(kLive, "blank"), "error: Variable <unknown_object>.blank(4, -2147483648) not set before reading it."},
        {Write("push.e -2\nconv.i.v\n", kLive, "depth"), "error: depth -2 refused"},
        // No instance of the id, a destroyed one, an object index without instances.
        {Read("push.i 100009\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100009"},
        {Write("push.e 1\nconv.i.v\n", "push.i 100009\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100009"},
        {Read("push.i 100003\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100003"},
        {Write("push.e 1\nconv.i.v\n", "push.i 100003\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100003"},
        {Read("push.e 0\nconv.i.v\n", "level"), "error: Unable to find instance for object index 0"},
        // A deactivated instance is read, but takes no write.
        {Read("push.i 100002\nconv.i.v\n", "level"), "4"},
        {Write("push.e 1\nconv.i.v\n", "push.i 100002\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100002"},
        {Read("push.s \"x\"\nconv.s.v\n", "level"), "error: unable to convert string \"x\" to integer"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text), c.outcome) << c.text;
    // The setter that refused kept the value it had.
    EXPECT_EQ(Run(Read(kLive, "depth")), "0");
}

// The same push reaches whichever instance holds the id when it runs, and none once it is gone.
TEST_P(StackTopBuiltins, AnInstanceReplacedOrRemovedBetweenRunsOfTheSameRead)
{
    const std::string text =
        "push.e 0\nconv.i.v\npop.v.v $k$ local\n"
        "top: push.l.v $k$\npush.e 4\nset.i.v lt\nbf done\n"
        "push.i 100001\nconv.i.v\npush.v $level$ stacktop\ncall.i replace argc=1\npopz.v\n"
        "push.l.v $k$\npush.e 1\nadd.i.v\npop.v.v $k$ local\nb top\n"
        "done: push.e 0\nret.i\n";
    EXPECT_EQ(Run(text), "error: Unable to find instance for object index 100001");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"3", "5", "10"}));
}

// The id kept in a local and pushed from it just before the read or write: the prepared loop
// makes the two in one step, with the same outcomes and errors as the stack-top cases above, and
// a local of another kind, or a branch to the read itself, leaves the instructions as they are.
TEST_P(StackTopBuiltins, AnIdKeptInALocalReachesTheSameVariables)
{
    const auto viaLocal = [](const std::string& id, const char* access, const char* variable) {
        return id + "pop.v.v $k$ local\npush.l.v $k$\n" + access + " $" + variable + "$ stacktop\n";
    };
    const auto read = [&](const std::string& id, const char* variable) { return viaLocal(id, "push.v", variable) + "ret.v\n"; };
    const auto write = [&](const std::string& value, const std::string& id, const char* variable) {
        return value + viaLocal(id, "pop.v.v", variable) + Read(kLive, "level");
    };
    const TextCase cases[] = {
        {read(kLive, "level"), "3"},
        {write("push.d 12.5\nconv.d.v\n", kLive, "level"), "10"},
        {write("push.s \"7\"\nconv.s.v\n", kLive, "level"), "7"},
        {read("push.d 100001.75\nconv.d.v\n", "level"), "7"},
        {read("push.l 100001\nconv.l.v\n", "level"), "7"},
        {write("push.e 2\nconv.i.v\n", "push.d 100001.5\nconv.d.v\n", "level"), "2"},
        {read(kLive, "label"), "L2"},
        {read(kLive, "fixed"), "42"},
        {write("push.e 1\nconv.i.v\n", kLive, "fixed"), "error: unable to set built in variable fixed\n"},
        {read(kLive, "broken"), "error: Push :: Execution Error - Variable Get -9.broken(3, -2147483648)"},
        {read(kLive, "blank"), "error: Variable <unknown_object>.blank(4, -2147483648) not set before reading it."},
        {write("push.e -2\nconv.i.v\n", kLive, "depth"), "error: depth -2 refused"},
        {read("push.i 100009\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100009"},
        {write("push.e 1\nconv.i.v\n", "push.i 100003\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100003"},
        {read("push.i 100002\nconv.i.v\n", "level"), "4"},
        {write("push.e 1\nconv.i.v\n", "push.i 100002\nconv.i.v\n", "level"), "error: Unable to find instance for object index 100002"},
        {read("push.s \"x\"\nconv.s.v\n", "level"), "error: unable to convert string \"x\" to integer"},
        // A branch past the local's push to the read: the read takes what lies on the stack.
        {kLive + "pop.v.v $k$ local\npush.i 100002\nconv.i.v\nb mid\npush.l.v $k$\nmid: push.v $level$ stacktop\nret.v\n", "4"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text), c.outcome) << c.text;

    // The same step reaches whichever instance holds the id when it runs, and none once it is gone.
    const std::string text =
        "push.i 100001\nconv.i.v\npop.v.v $o$ local\npush.e 0\nconv.i.v\npop.v.v $k$ local\n"
        "top: push.l.v $k$\npush.e 4\nset.i.v lt\nbf done\n"
        "push.l.v $o$\npush.v $level$ stacktop\ncall.i replace argc=1\npopz.v\n"
        "push.l.v $k$\npush.e 1\nadd.i.v\npop.v.v $k$ local\nb top\n"
        "done: push.e 0\nret.i\n";
    g_seen.clear();
    EXPECT_EQ(Run(text), "error: Unable to find instance for object index 100001");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2", "5", "10"}));
}

// A variable registered with the float field its getter reads is read from the field itself, by
// every route: what the getter would give.
TEST_P(StackTopBuiltins, AFloatFieldIsReadAsItsGetterReadsIt)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    names.BuiltinVariable("height", Variable_BuiltIn_Find("height"));
    CInstance* live = Instance_FindById(100001);
    CInstance* deactivated = Instance_FindById(100002);
    live->x = 0.1f;  // read as the float it is, not the nearest real to a tenth
    deactivated->x = -0.25f;
    const TextCase cases[] = {
        {kLive + "pop.v.v $k$ local\npush.l.v $k$\npush.v $height$ stacktop\npush.d 0.1\nsub.d.v\nret.v\n", "1.49012e-09"},
        {kLive + "push.v $height$ stacktop\npush.d 0.1\nsub.d.v\nret.v\n", "1.49012e-09"},
        {Read("push.i 100002\nconv.i.v\n", "height"), "-0.25"},
        {"push.v $height$ self\npush.d 0.1\nsub.d.v\nret.v\n", "1.49012e-09"},
        {"push.v $height$ other\nret.v\n", "-0.25"},
        {"push.d 2.5\nconv.d.v\n" + kLive + "pop.v.v $k$ local\npush.l.v $k$\npop.v.v $height$ stacktop\n" + Read(kLive, "height"), "2.5"},
        {"push.i 100009\nconv.i.v\npop.v.v $k$ local\npush.l.v $k$\npush.v $height$ stacktop\nret.v\n",
         "error: Unable to find instance for object index 100009"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text, live, deactivated), c.outcome) << c.text;

    // Without an instance as self, or with a struct there, the plain read decides.
    auto* plain = reinterpret_cast<CInstance*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false));
    const std::string unset = "error: Variable <unknown_object>.height(" + std::to_string(Variable_BuiltIn_Find("height")) +
                              ", -2147483648) not set before reading it.";
    for (CInstance* self : {static_cast<CInstance*>(nullptr), plain})
        EXPECT_EQ(Run("push.v $height$ self\nret.v\n", self, live), unset);
}

// Self's and other's built-in variables take the same direct route when they are instances,
// whatever their state (the plain read and write do not ask), and the plain one otherwise.
TEST_P(StackTopBuiltins, SelfAndOtherReachTheirOwnVariables)
{
    CInstance* live = Instance_FindById(100001);
    CInstance* deactivated = Instance_FindById(100002);
    CInstance* destroyed = Instance_FindById(100003);
    auto* plain = reinterpret_cast<CInstance*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false));
    const auto own = [](const char* target, const char* variable) {
        return std::string("push.v $") + variable + "$ " + target + "\nret.v\n";
    };
    const auto store = [&](const std::string& value, const char* target, const char* variable) {
        return value + "pop.v.v $" + variable + "$ " + target + "\n" + own(target, "level");
    };
    struct Case {
        std::string text;
        CInstance* self;
        CInstance* other;
        const char* outcome;
    };
    const Case cases[] = {
        {own("self", "level"), live, deactivated, "3"},
        {own("other", "level"), live, deactivated, "4"},
        {own("self", "level"), destroyed, nullptr, "5"},
        {store("push.d 12.5\nconv.d.v\n", "self", "level"), live, nullptr, "10"},
        {store("push.s \"7\"\nconv.s.v\n", "other", "level"), nullptr, destroyed, "7"},
        {store("push.e -3\nconv.i.v\n", "self", "level"), deactivated, nullptr, "0"},
        {own("self", "label"), live, nullptr, "L10"},
        {own("other", "fixed"), nullptr, live, "42"},
        // The errors of the plain handlers, naming self or other.
        {own("self", "broken"), live, nullptr, "error: Push :: Execution Error - Variable Get 100001.broken(3, -2147483648)"},
        {own("self", "blank"), live, nullptr, "error: Variable <unknown_object>.blank(4, -2147483648) not set before reading it."},
        {store("push.e 1\nconv.i.v\n", "self", "fixed"), live, nullptr, "error: unable to set built in variable fixed\n"},
        {store("push.e -2\nconv.i.v\n", "other", "depth"), nullptr, live, "error: depth -2 refused"},
        // Without an instance there, or with a struct there (whose setter and getter here refuse
        // it): nothing to read, and a write that goes nowhere.
        {own("self", "level"), nullptr, live, "error: Variable <unknown_object>.level(0, -2147483648) not set before reading it."},
        {own("self", "level"), plain, live, "error: Variable <unknown_object>.level(0, -2147483648) not set before reading it."},
        {store("push.e 1\nconv.i.v\n", "other", "level"), live, nullptr,
         "error: Pop :: Execution Error - Variable set failed level - read only variable?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, c.self, c.other), c.outcome) << c.text;
}

// A read of self's variable that a constant test follows makes the test and the branch in one
// step: every kind, both branches and both constant types decide as the instructions one by
// one do, a value that is no real leaves them to those instructions, and a branch into the
// middle of such a test still runs the instructions there.
TEST_P(StackTopBuiltins, ATestOfSelfsVariableDecidesAsItsInstructionsDo)
{
    CInstance* live = Instance_FindById(100001);  // level 3
    const auto test = [](const char* variable, const std::string& constant, const char* kind, const char* branch) {
        const std::string type = constant.find('.') != std::string::npos ? "d" : "i";
        return std::string("push.v $") + variable + "$ self\npush." + type + " " + constant + "\nset." + type + ".v " + kind +
               "\n" + branch + " yes\npush.e 0\nret.i\nyes: push.e 1\nret.i\n";
    };
    const TextCase cases[] = {
        {test("level", "4", "lt", "bt"), "1"},
        {test("level", "3", "lt", "bt"), "0"},
        {test("level", "3", "le", "bt"), "1"},
        {test("level", "3", "eq", "bt"), "1"},
        {test("level", "3", "ne", "bt"), "0"},
        {test("level", "4", "ge", "bt"), "0"},
        {test("level", "2", "gt", "bt"), "1"},
        {test("level", "2", "gt", "bf"), "0"},
        {test("level", "3", "ne", "bf"), "1"},
        {test("level", "-1", "gt", "bt"), "1"},
        // Reals, within the comparison epsilon and beyond it.
        {test("level", "3.0000001", "eq", "bt"), "1"},
        {test("level", "3.5", "lt", "bt"), "1"},
        {test("level", "2.5", "le", "bf"), "1"},
        // A string read: the comparison's own handler decides.
        {test("label", "3", "eq", "bt"), "0"},
        {test("broken", "3", "eq", "bt"), "error: Push :: Execution Error - Variable Get 100001.broken(3, -2147483648)"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text, live), c.outcome) << c.text;

    // Into the middle: the comparison and the branch run on what the code put there itself.
    EXPECT_EQ(Run("push.d 7.0\nconv.d.v\npush.i 5\nb mid\npush.v $level$ self\npush.i 5\nmid: set.i.v gt\nbt yes\npush.e 0\n"
                  "ret.i\nyes: push.e 1\nret.i\n",
                  live),
              "1");
    // A test that ends the code, either way.
    for (const char* constant : {"2", "9"})
        EXPECT_EQ(Run(std::string("push.v $level$ self\npush.i ") + constant + "\nset.i.v gt\nbt end\nend:\n", live), "undefined");
}

namespace {

// What the id map holds for 100001, changed by the built-ins the code calls between two uses of
// the id: each notes the value it is given, then makes its change.
void Reborn(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The new instance is made while the old one still lives, so the two never share an address.
    g_seen.push_back(Brief(args[0]));
    CInstance* old = Instance_FindById(100001);
    auto* reborn = new CInstance(8.0f, 0.0f, 100001, 0, true);
    Instance_IdMap().Insert(100001, reborn);
    if (old != nullptr) old->Free(false);
    RValue_InitReal(result, 0);
}
void Remove(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_seen.push_back(Brief(args[0]));
    if (CInstance* old = Instance_FindById(100001)) old->Free(false);
    RValue_InitReal(result, 0);
}
void Sleep(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_seen.push_back(Brief(args[0]));
    Instance_FindById(100001)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    RValue_InitReal(result, 0);
}
void Wake(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_seen.push_back(Brief(args[0]));
    Instance_FindById(100001)->m_InstanceFlags &= ~static_cast<uint32_t>(INSTANCE_DEACTIVATED);
    RValue_InitReal(result, 0);
}

}  // namespace

// The instance an id was last found to be is taken again only while the id map is as it was:
// an instance destroyed and its id given to a new one, an instance removed, one deactivated and
// woken between two uses, and two ids used in turn each reach what the map holds at that use,
// through the local's step, the plain stack-top read and write, and a float field read in place.
TEST_P(StackTopBuiltins, AnIdIsLookedUpAgainOnceTheMapChanges)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    names.BuiltinVariable("height", Variable_BuiltIn_Find("height"));
    names.Local("p", 100002);
    Builtin("reborn", Reborn);
    Builtin("remove", Remove);
    Builtin("sleep", Sleep);
    Builtin("wake", Wake);
    Make(100004, 6.0f);
    const std::string ids = "push.i 100001\nconv.i.v\npop.v.v $o$ local\npush.i 100004\nconv.i.v\npop.v.v $p$ local\n";
    // Each access names its id by a local (the loop's one step) or pushes it itself.
    const auto read = [](const char* id, const char* variable) {
        return std::string(id[0] == '$' ? "push.l.v " : "push.i ") + id + (id[0] == '$' ? "\n" : "\nconv.i.v\n") +
               "push.v $" + variable + "$ stacktop\n";
    };
    const auto write = [](const char* value, const char* id, const char* variable) {
        return std::string("push.e ") + value + "\nconv.i.v\n" + (id[0] == '$' ? "push.l.v " : "push.i ") + id +
               (id[0] == '$' ? "\n" : "\nconv.i.v\n") + "pop.v.v $" + variable + "$ stacktop\n";
    };
    const auto call = [](const char* name) { return std::string("call.i ") + name + " argc=1\npopz.v\n"; };
    struct Case {
        std::string text;
        const char* outcome;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {ids + read("$o$", "height") + call("reborn") + read("$o$", "height") + "ret.v\n", "8", {"3"}},
        {ids + read("$o$", "level") + call("reborn") + read("$o$", "level") + "ret.v\n", "8", {"3"}},
        {ids + read("100001", "height") + call("reborn") + read("100001", "height") + "ret.v\n", "8", {"3"}},
        {ids + read("$o$", "height") + call("reborn") + write("2", "$o$", "level") + read("100001", "height") + "ret.v\n", "2",
         {"3"}},
        {ids + read("$o$", "height") + call("remove") + read("$o$", "height") + "ret.v\n",
         "error: Unable to find instance for object index 100001", {"3"}},
        {ids + read("100001", "level") + call("remove") + write("1", "100001", "level") + "push.e 0\nret.i\n",
         "error: Unable to find instance for object index 100001", {"3"}},
        // Deactivated, the instance takes no write through its id (the plain write's error); woken, it does.
        {ids + read("$o$", "height") + call("sleep") + write("1", "$o$", "level") + "push.e 0\nret.i\n",
         "error: Unable to find instance for object index 100001", {"3"}},
        {ids + read("$o$", "height") + call("sleep") + read("$o$", "height") + call("wake") + write("9", "$o$", "level") +
             read("$o$", "height") + "ret.v\n",
         "9", {"3", "3"}},
        // Two ids in turn, read and written.
        {ids + read("$o$", "height") + read("$p$", "height") + "add.v.v\n" + write("1", "$o$", "level") + read("$p$", "level") +
             "add.v.v\n" + read("$o$", "height") + "add.v.v\n" + write("2", "$p$", "height") + read("$p$", "height") +
             "add.v.v\n" + read("100001", "level") + "add.v.v\nret.v\n",
         "19", {}},
    };
    for (const Case& c : cases) {
        // Every case starts from instance 100001 live at level 3.
        if (CInstance* old = Instance_FindById(100001)) old->Free(false);
        Make(100001, 3.0f);
        g_seen.clear();
        EXPECT_EQ(Run(c.text), c.outcome) << c.text;
        EXPECT_EQ(g_seen, c.seen) << c.text;
    }
}

// A real that names no instance id (no number, infinite, beyond the 32-bit range, whatever its
// low bits hold there, or below the first id) takes the plain path, by a local and pushed; one
// with a fraction names the id it truncates to.
TEST_P(StackTopBuiltins, ARealBeyondTheIdsNamesNoInstance)
{
    struct Case {
        const char* real;
        const char* outcome;
    };
    const Case cases[] = {
        {"100001.99", "3"},
        {"nan", "error: Unable to find instance for object index -2147483648"},
        {"inf", "error: Unable to find instance for object index -2147483648"},
        {"-inf", "error: Unable to find instance for object index -2147483648"},
        {"4295067297", "error: Unable to find instance for object index -2147483648"},  // 2^32 + 100001
        {"2147583649", "error: Unable to find instance for object index -2147483648"},  // 2^31 + 100001
        {"1e19", "error: Unable to find instance for object index -2147483648"},
        {"-100001", "error: Unable to find instance for object index -100001"},
        {"99999.5", "error: Unable to find instance for object index 99999"},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("push.d ") + c.real + "\nconv.d.v\n";
        EXPECT_EQ(Run(id + "pop.v.v $k$ local\npush.l.v $k$\npush.v $level$ stacktop\nret.v\n"), c.outcome) << c.real;
        EXPECT_EQ(Run(Read(id, "level")), c.outcome) << c.real;
    }
}

namespace {

// A float field stored as it stands, and set from any value a real converts from.
template <float CInstance::*Field>
void StoreField(CInstance* instance, float value)
{
    instance->*Field = value;
}
template <float CInstance::*Field>
bool SetField(CInstance* self, int32_t, RValue* value)
{
    self->*Field = static_cast<float>(RValue_ToReal(value));
    return true;
}
constexpr auto StoreY = StoreField<&CInstance::y>;
constexpr auto SetY = SetField<&CInstance::y>;
constexpr auto StoreX = StoreField<&CInstance::x>;
constexpr auto SetX = SetField<&CInstance::x>;
bool GetY(CInstance* self, int32_t, RValue* result)
{
    RValue_InitReal(result, self->y);
    return true;
}

}  // namespace

// A read or write of a built-in variable that ran once, run again after the registry was emptied
// and filled anew, reaches what the registry holds for its id then: a float field another
// variable names, a variable without one, or no variable at all (an id past those registered or
// past every slot), which the plain path answers.
TEST_P(StackTopBuiltins, APreparedAccessReachesWhatTheRegistryHoldsWhenItRuns)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    const int32_t height = Variable_BuiltIn_Find("height");
    names.BuiltinVariable("height", height);
    names.BuiltinVariable("far", 700);
    CInstance* live = Instance_FindById(100001);  // x 3
    live->y = 7.0f;
    const std::string viaLocal = kLive + "pop.v.v $k$ local\npush.l.v $k$\n";
    CCode* read = Code(viaLocal + "push.v $height$ stacktop\nret.v\n");
    CCode* own = Code("push.v $height$ self\nret.v\n");
    CCode* write = Code("push.d 2.5\nconv.d.v\n" + viaLocal + "pop.v.v $height$ stacktop\npush.e 0\nret.i\n");
    CCode* far = Code(viaLocal + "push.v $far$ stacktop\nret.v\n");
    CCode* ownFar = Code("push.v $far$ other\nret.v\n");
    const std::string unset = "error: Variable <unknown_object>.<unknown built-in variable>(" + std::to_string(height) +
                              ", -2147483648) not set before reading it.";
    const auto fill = [&](int32_t plain, bool withY) {
        Variable_BuiltIn_Clear();
        for (int32_t i = 0; i < plain; ++i) Variable_BuiltIn_Add(("v" + std::to_string(i)).c_str(), GetFixed, nullptr);
        if (withY) Variable_BuiltIn_Add("height", GetY, SetY, &CInstance::y, StoreY);
    };
    EXPECT_EQ(RunCode(read), "3");
    EXPECT_EQ(RunCode(own, live), "3");
    EXPECT_EQ(RunCode(far), RunCode(ownFar, nullptr, live));

    fill(height, true);  // the id now names y, stored in place
    EXPECT_EQ(RunCode(read), "7");
    EXPECT_EQ(RunCode(own, live), "7");
    EXPECT_EQ(RunCode(write), "0");
    EXPECT_EQ(live->y, 2.5f);
    EXPECT_EQ(live->x, 3.0f);

    fill(height + 1, false);  // a variable without a field: its getter answers
    EXPECT_EQ(RunCode(read), "42");
    EXPECT_EQ(RunCode(own, live), "42");
    EXPECT_EQ(RunCode(write), "error: unable to set built in variable v" + std::to_string(height) + "\n");

    fill(2, false);  // past the variables registered
    EXPECT_EQ(RunCode(read), unset);
    EXPECT_EQ(RunCode(own, live), unset);
    EXPECT_EQ(RunCode(write), "error: unable to set built in variable <unknown built-in variable>\n");
    EXPECT_EQ(live->y, 2.5f);
    EXPECT_EQ(RunCode(far), RunCode(ownFar, nullptr, live));
}

// A built-in variable read through an id kept in a local, changed by a constant and written back
// through the same local: the prepared loop makes it one step when the variable is a float field
// with its store, and every other case gives what the instructions one by one give (a variable
// without a field or a store, a read-only one, a deactivated or missing instance, an id that is
// no real, two locals, a branch into the middle).
TEST_P(StackTopBuiltins, AVariableChangedByAConstantThroughALocalIsWhatItsInstructionsMakeIt)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    Variable_BuiltIn_Add("width", GetY, SetY, &CInstance::y, StoreY);
    for (const char* name : {"height", "width"}) names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
    CInstance* live = Instance_FindById(100001);
    const auto update = [](const std::string& id, const char* variable, const char* change) {
        return id + "pop.v.v $o$ local\npush.l.v $o$\npush.v $" + variable + "$ stacktop\n" + change + "push.l.v $o$\npop.v.v $" +
               variable + "$ stacktop\n";
    };
    const std::string then = "push.i 100001\nconv.i.v\npush.v $height$ stacktop\npush.i 100001\nconv.i.v\npush.v $width$ stacktop\n"
                             "push.i 100\nmul.i.v\nadd.v.v\nret.v\n";  // x + 100 y of instance 100001
    const TextCase cases[] = {
        {update(kLive, "width", "push.d 2.5\nadd.d.v\n") + then, "953"},
        {update(kLive, "width", "push.e 3\nsub.i.v\n") + then, "403"},
        {update(kLive, "width", "push.d 0.5\nmul.d.v\n") + then, "353"},
        {update(kLive, "width", "push.i 0\ndiv.i.v\n") + then, "inf"},
        // Without a store the setter clamps; without a field the getter reads.
        {update(kLive, "height", "push.d 9\nadd.d.v\n") + then, "710"},
        {update(kLive, "level", "push.e 1\nadd.i.v\n") + then, "704"},
        {update(kLive, "fixed", "push.e 1\nadd.i.v\n") + then, "error: unable to set built in variable fixed\n"},
        {update("push.i 100002\nconv.i.v\n", "width", "push.e 1\nadd.i.v\n") + then,
         "error: Unable to find instance for object index 100002"},
        {update("push.i 100009\nconv.i.v\n", "width", "push.e 1\nadd.i.v\n") + then,
         "error: Unable to find instance for object index 100009"},
        {update("push.s \"100001\"\nconv.s.v\n", "width", "push.d 2.5\nadd.d.v\n") + then,
         "error: Variable <unknown_object>.width(7, -2147483648) cannot be resolved."},
        {update("push.d 100001.5\nconv.d.v\n", "width", "push.d 2.5\nadd.d.v\n") + then, "953"},
        // Two locals naming the same instance.
        {kLive + "pop.v.v $o$ local\n" + kLive + "pop.v.v $k$ local\npush.l.v $o$\npush.v $width$ stacktop\npush.e 1\nadd.i.v\n"
                 "push.l.v $k$\npop.v.v $width$ stacktop\n" + then,
         "803"},
        // Into the middle: the write takes what the code put on the stack itself.
        {kLive + "pop.v.v $o$ local\npush.d 5\nconv.d.v\nb mid\npush.l.v $o$\npush.v $width$ stacktop\npush.d 2.5\nadd.d.v\n"
                 "mid: push.l.v $o$\npop.v.v $width$ stacktop\n" + then,
         "503"},
    };
    for (const TextCase& c : cases) {
        live->x = 3.0f;
        live->y = 7.0f;
        EXPECT_EQ(Run(c.text), c.outcome) << c.text;
    }
}

// Reads through an id kept in a local, one after the other: each gives what its own read gives,
// whether the variables are float fields or not, through the same local or two, the same
// instance or another, or with a branch landing on a later read.
TEST_P(StackTopBuiltins, ReadsOneAfterTheOtherThroughALocalEachGiveTheirOwnVariable)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    Variable_BuiltIn_Add("width", GetY, SetY, &CInstance::y, StoreY);
    for (const char* name : {"height", "width"}) names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
    CInstance* live = Instance_FindById(100001);
    live->y = 7.0f;  // x 3
    Make(100004, 6.0f)->y = 2.0f;
    const std::string locals = kLive + "pop.v.v $o$ local\npush.i 100004\nconv.i.v\npop.v.v $k$ local\n";
    // The reads one after the other, then each value times its own power of ten, summed.
    const auto reads = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        std::string text;
        for (const auto& [local, variable] : list) text += std::string("push.l.v $") + local + "$\npush.v $" + variable + "$ stacktop\n";
        for (size_t k = 1; k < list.size(); ++k) text += "push.i 10\nmul.i.v\nadd.v.v\n";
        return text + "ret.v\n";
    };
    const TextCase cases[] = {
        {locals + reads({{"o", "height"}, {"o", "width"}, {"o", "height"}}), "373"},
        {locals + reads({{"o", "height"}, {"o", "level"}, {"o", "width"}}), "733"},
        {locals + reads({{"o", "width"}, {"o", "fixed"}, {"o", "height"}}), "727"},
        {locals + reads({{"o", "fixed"}, {"o", "height"}}), "72"},
        {locals + reads({{"o", "height"}, {"k", "height"}, {"o", "width"}}), "763"},
        {locals + reads({{"k", "width"}, {"o", "width"}, {"k", "height"}}), "672"},
        {locals + "push.l.v $o$\npush.v $height$ stacktop\nb mid\npush.l.v $o$\npush.v $width$ stacktop\n"
                  "mid: push.l.v $k$\npush.v $width$ stacktop\nadd.v.v\nret.v\n",
         "5"},
        {"push.i 100002\nconv.i.v\npop.v.v $o$ local\n" + reads({{"o", "height"}, {"o", "level"}}), "44"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Run(c.text), c.outcome) << c.text;
}

namespace {
int g_pumped = 0;
}  // namespace

// A test of self's or other's float variable against a constant, with its branch, that the prepared
// loop makes in one step: for every kind, both branches, int and real constants (finite or not),
// field values at the epsilon's edge, a negative zero, a NaN and an infinity, it decides as the
// same instructions with the pattern broken (a jump between the read and the test) decide, and it
// counts its branch where the window's messages are pumped.
TEST_P(StackTopBuiltins, ATestOfAFloatVariableDecidesAsTheInstructionsApart)
{
    Variable_BuiltIn_Add("width", GetY, SetY, &CInstance::y, StoreY);
    names.BuiltinVariable("width", Variable_BuiltIn_Find("width"));
    names.Local("a", 100003);
    CInstance* live = Instance_FindById(100001);
    CInstance* another = Make(100004, 1.0f);
    const auto test = [](const char* target, const char* constant, const char* kind, const char* branch, bool apart) {
        const std::string c = constant;
        const bool real = c.find_first_of(".ein") != std::string::npos;
        const std::string type = real ? "d" : "i";
        return std::string("push.v $width$ ") + target + "\n" + (apart ? "b apart\napart: " : "") + "push." + type + " " + c +
               "\nset." + type + ".v " + kind + "\n" + branch + " yes\npush.e 0\nret.i\nyes: push.e 1\nret.i\n";
    };
    const float values[] = {3.0f, 3.00001f, -0.0f, NAN, 1e30f, INFINITY};
    const char* const constants[] = {"3", "0", "-1", "3.0", "2.99999", "1e30", "inf", "-inf", "nan"};
    for (const float value : values) {
        live->y = value;
        another->y = -value;
        for (const char* constant : constants)
            for (const char* kind : {"lt", "le", "eq", "ne", "ge", "gt"})
                for (const char* branch : {"bt", "bf"})
                    for (const char* target : {"self", "other"}) {
                        const std::string fused = test(target, constant, kind, branch, false);
                        EXPECT_EQ(Run(fused, live, another), Run(test(target, constant, kind, branch, true), live, another))
                            << fused << " with " << value;
                    }
    }
    // Self no instance: the read's own error.
    EXPECT_EQ(Run(test("self", "3", "lt", "bt", false)), Run(test("self", "3", "lt", "bt", true)));

    // 3000 rounds of two counted branches each: the read's test and the counter's.
    live->y = 1.0f;
    g_pumped = 0;
    g_VMGameServices.processMessages = [] { ++g_pumped; };
    g_BranchesBeforePump = kBranchesBetweenPumps;
    EXPECT_EQ(Run("push.e 0\nconv.i.v\npop.v.v $a$ local\ntop: push.v $width$ self\npush.i 100\nset.i.v lt\nbf out\n"
                  "push.l.v $a$\npush.e 1\nadd.i.v\npop.v.v $a$ local\npush.l.v $a$\npush.i 3000\nset.i.v lt\nbt top\n"
                  "out: push.l.v $a$\nret.v\n",
                  live),
              "3000");
    EXPECT_EQ(g_BranchesBeforePump, 2 * kBranchesBetweenPumps - 6000);
    EXPECT_EQ(g_pumped, 1);
    g_VMGameServices.processMessages = nullptr;
}

// A write or a change by a constant through an id kept in a local, followed by changes through
// the same local: each gives what its own instructions give, whether the variables are float
// fields with a store or not (a setter that clamps, a getter without a field, a read-only
// variable), through the same local or another naming another instance, or with a branch
// landing on a later change.
TEST_P(StackTopBuiltins, ChangesOneAfterTheOtherThroughALocalEachReachTheirOwnVariable)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    Variable_BuiltIn_Add("width", GetY, SetY, &CInstance::y, StoreY);
    Variable_BuiltIn_Add("across", GetLevel, SetX, &CInstance::x, StoreX);
    for (const char* name : {"height", "width", "across"}) names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
    CInstance* live = Instance_FindById(100001);
    CInstance* another = Make(100004, 6.0f);
    const std::string locals = kLive + "pop.v.v $o$ local\npush.i 100004\nconv.i.v\npop.v.v $k$ local\n";
    const auto write = [](const char* local, const char* variable, const char* value) {
        return std::string("push.d ") + value + "\nconv.d.v\npush.l.v $" + local + "$\npop.v.v $" + variable + "$ stacktop\n";
    };
    const auto change = [](const char* local, const char* variable, const char* by) {
        return std::string("push.l.v $") + local + "$\npush.v $" + variable + "$ stacktop\npush.d " + by + "\nadd.d.v\npush.l.v $" +
               local + "$\npop.v.v $" + variable + "$ stacktop\n";
    };
    // x + 10 y of instance 100001, and 1000 times that of instance 100004.
    const auto of = [](const char* id) {
        return std::string("push.i ") + id + "\nconv.i.v\npush.v $height$ stacktop\npush.i " + id +
               "\nconv.i.v\npush.v $width$ stacktop\npush.i 10\nmul.i.v\nadd.v.v\n";
    };
    const std::string then = of("100001") + of("100004") + "push.i 1000\nmul.i.v\nadd.v.v\nret.v\n";
    const TextCase cases[] = {
        {locals + write("o", "across", "1") + change("o", "width", "2") + change("o", "across", "3") + then, "6044"},
        {locals + change("o", "width", "1") + change("o", "across", "4") + change("o", "width", "1") + then, "6047"},
        // The clamping setter, the getter without a field, the read-only variable.
        {locals + write("o", "width", "3") + change("o", "height", "9") + change("o", "width", "1") + then, "6050"},
        {locals + write("o", "across", "4") + change("o", "level", "1") + change("o", "width", "1") + then, "6035"},
        {locals + write("o", "width", "3") + change("o", "fixed", "1") + then, "error: unable to set built in variable fixed\n"},
        // Through another local, naming another instance, and back.
        {locals + write("o", "width", "3") + change("k", "across", "1") + change("o", "across", "1") + then, "7034"},
        {locals + change("k", "width", "5") + change("o", "width", "1") + change("k", "width", "1") + then, "66033"},
        // A branch onto the second change, after the local was given another instance.
        {locals + write("o", "width", "3") + "push.i 100004\nconv.i.v\npop.v.v $o$ local\nb mid\n" + change("o", "width", "1") +
             "mid: " + change("o", "across", "2") + then,
         "8033"},
        // The first change fails on a deactivated instance: nothing after it runs.
        {"push.i 100002\nconv.i.v\npop.v.v $o$ local\n" + change("o", "width", "1") + change("o", "across", "1") + then,
         "error: Unable to find instance for object index 100002"},
    };
    for (const TextCase& c : cases) {
        live->x = 3.0f;
        live->y = 2.0f;
        another->x = 6.0f;
        another->y = 0.0f;
        EXPECT_EQ(Run(c.text), c.outcome) << c.text;
    }
}

// A sum written at once through an id kept in a local: whatever the sum's operands or the write's
// variable and instance, it gives what the add and the write apart give.
TEST_P(StackTopBuiltins, ASumWrittenThroughALocalIsWhatTheAddAndTheWriteMakeIt)
{
    Variable_BuiltIn_Add("height", GetLevel, SetLevel, &CInstance::x);
    Variable_BuiltIn_Add("across", GetLevel, SetX, &CInstance::x, StoreX);
    for (const char* name : {"height", "across"}) names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
    CInstance* live = Instance_FindById(100001);
    const auto sum = [](const std::string& a, const std::string& b, const std::string& id, const char* variable) {
        return id + "pop.v.v $o$ local\n" + a + b + "add.v.v\npush.l.v $o$\npop.v.v $" + variable +
               "$ stacktop\npush.i 100001\nconv.i.v\npush.v $height$ stacktop\nret.v\n";
    };
    const std::string two = "push.d 2.5\nconv.d.v\n";
    const std::string three = "push.d 3\nconv.d.v\n";
    const std::string text = "push.s \"100001\"\nconv.s.v\n";
    const TextCase cases[] = {
        {sum(two, three, kLive, "across"), "5.5"},
        {sum("push.d 1e300\nconv.d.v\n", "push.d 1e300\nconv.d.v\n", kLive, "across"), "inf"},
        // Without a store the setter clamps; a read-only variable refuses.
        {sum(three, three, kLive, "height"), "6"},
        {sum("push.d 8\nconv.d.v\n", three, kLive, "height"), "10"},
        {sum(two, three, kLive, "fixed"), "error: unable to set built in variable fixed\n"},
        // A string among the operands, an instance that is deactivated or missing, an id that is no real.
        {sum(text, three, kLive, "across"), "error: DoAdd :: Execution Error"},
        {sum(two, three, "push.i 100002\nconv.i.v\n", "across"), "error: Unable to find instance for object index 100002"},
        {sum(two, three, "push.i 100009\nconv.i.v\n", "across"), "error: Unable to find instance for object index 100009"},
        {sum(two, three, text, "across"), "error: Variable <unknown_object>.across(7, -2147483648) cannot be resolved."},
        // A branch onto the write: it takes what the code put on the stack itself.
        {kLive + "pop.v.v $o$ local\npush.d 5.5\nconv.d.v\nb mid\n" + two + three + "add.v.v\nmid: push.l.v $o$\npop.v.v $across$ stacktop\n"
                 "push.i 100001\nconv.i.v\npush.v $height$ stacktop\nret.v\n",
         "5.5"},
    };
    for (const TextCase& c : cases) {
        live->x = 3.0f;
        EXPECT_EQ(Run(c.text), c.outcome) << c.text;
    }
}
