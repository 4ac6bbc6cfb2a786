// Push, pop, dup and popz over every instance target and slot type, under both loops: self,
// other, instances and objects, globals, built-in variables, locals, stack-top values, array
// and object elements, the scope chains, arguments and statics; the error texts of each; and
// the stack slots that dup and the slot move rearrange, in the widths compiled code counts.
#include "TestObjectResource.h"
#include "VMTestSupport.h"

#include <map>

#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ScriptRef.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VariableOperand.h"


namespace {

std::map<int32_t, CObjectResource> g_objects;
std::vector<CInstance*> g_walk;
KXObjectBase* g_struct = nullptr;
double g_room = 7;

// The walk the object subsystem gives: self, other, an instance id, an object's instances.
void WalkInit(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool)
{
    g_walk.clear();
    if (target == TARGET_SELF && self != nullptr) g_walk.push_back(self);
    if (target == TARGET_OTHER && other != nullptr) g_walk.push_back(other);
    if (target >= 100000) {
        if (CInstance* instance = Instance_FindById(target)) g_walk.push_back(instance);
    }
    if (target >= 0 && target < 100000) {
        auto found = g_objects.find(target);
        if (found != g_objects.end()) g_walk = found->second.instances;
    }
    it->m_pendingIndex = 0;
}
CInstance* WalkGet(CInstanceIterator* it)
{
    return it->m_pendingIndex < static_cast<int32_t>(g_walk.size()) ? g_walk[static_cast<size_t>(it->m_pendingIndex)] : nullptr;
}
void WalkAdvance(CInstanceIterator* it) { ++it->m_pendingIndex; }

// The arguments joined by commas, the first argument (the top of the stack) first.
void Join(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    std::string all;
    for (int32_t i = 0; i < argc; ++i) all += (i > 0 ? "," : "") + Brief(args[i]);
    RValue_InitString(result, all.c_str());
}
void TheStruct(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    result->pObj = g_struct;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}
// [10, 20, 30]
void NewArray(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    RefDynamicArrayOfRValue* a = Array_Create();
    EXPECT_TRUE(Array_Resize(a, 3));
    for (int32_t i = 0; i < 3; ++i) RValue_InitReal(&a->m_Array[i], 10.0 * (i + 1));
    result->pArray = a;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}
void UnsetValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUnset(result); }
void UndefinedValue(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
// Whether the two string arguments are records of their own holding equal texts.
void OwnRecords(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_InitBool(result, args[0].pRefString != args[1].pRefString && TextOf(args[0]) == TextOf(args[1]));
}
void NullPointer(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitPtr(result, nullptr); }

bool GetRoom(CInstance*, int32_t, RValue* result)
{
    RValue_InitReal(result, g_room);
    return true;
}
bool GetNothing(CInstance*, int32_t, RValue*) { return false; }

class Variables : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Code_Variable_Init(0, 64);
        Code_Variable_InitGlobalFlags();
        g_InstanceServices.iteratorInit = WalkInit;
        g_InstanceServices.iteratorGet = WalkGet;
        g_InstanceServices.iteratorAdvance = WalkAdvance;
        g_InstanceServices.objectExists = [](int32_t index) { return g_objects.count(index) != 0; };
        g_InstanceServices.objectGetName = [](int32_t index) -> const char* {
            auto found = g_objects.find(index);
            return found != g_objects.end() ? found->second.name.c_str() : nullptr;
        };
        g_InstanceServices.objectFindByIndex = [](int32_t index) -> CObjectResource* {
            auto found = g_objects.find(index);
            return found != g_objects.end() ? &found->second : nullptr;
        };
        g_InstanceServices.objectAddInstance = [](CObjectResource* o, CInstance* i) { o->instances.push_back(i); };
        g_InstanceServices.objectRemoveInstance = [](CObjectResource* o, CInstance* i) { std::erase(o->instances, i); };
        g_objects[3].name = "obj_player";
        g_objects[4].name = "obj_enemy";
        g_objects[5].name = "obj_empty";

        for (const char* name : {"argument_relative", "argument", "argument0", "argument1", "argument2"})
            names.BuiltinVariable(name, AddBuiltinVariable(name, GetNothing));
        Variable_BuiltIn_BeginGlobalGroup();
        names.BuiltinVariable("room", AddBuiltinVariable("room", GetRoom));

        g_pGlobal = KXObjectBase_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        g_struct = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        g_struct->m_class = "___struct___7";
        player = MakeInstance(100001, 3);
        enemy = MakeInstance(100002, 4);
        enemy2 = MakeInstance(100003, 4);

        Builtin("join", Join);
        Builtin("the_struct", TheStruct);
        Builtin("new_array", NewArray);
        Builtin("unset_value", UnsetValue);
        Builtin("undef", UndefinedValue);
        Builtin("own_records", OwnRecords);
        Builtin("null_pointer", NullPointer);
        for (const char* name : {"x", "y", "g", "h", "k"}) Var(name);
        names.Local("a", 100000);
        names.Local("b", 100001);
        names.Local("c", 100002);
    }

    void TearDown() override
    {
        g_VMBadRefsIgnore = false;
        VM_ResetObjectRuntimeHooks();
        Variable_BuiltIn_Free();
        GC_FreeAllObjects();
        g_pGlobal = nullptr;
        g_struct = nullptr;
        g_objects.clear();
        InstanceServices_Reset();
        VMTest::TearDown();
    }

    static int32_t AddBuiltinVariable(const char* name, BuiltinVariableGetter getter)
    {
        Variable_BuiltIn_Add(name, getter, nullptr);
        return Variable_BuiltIn_Count() - 1;
    }

    // A named variable known to the name tables and to the assembler under the same id.
    int32_t Var(const char* name)
    {
        const int32_t id = Code_Variable_FindOrAddInstance(name);
        names.Variable(name, id);
        return id;
    }

    static CInstance* MakeInstance(int32_t id, int32_t objectIndex)
    {
        auto* instance = new CInstance(0.0f, 0.0f, id, objectIndex, true);
        Instance_IdMap().Insert(id, instance);
        return instance;
    }

    // The assembler writes variable operands for type 1 = v; pops with type 1 = i carry the same
    // operand, written here as {name} (target in the word, no index), {name stack} (the target
    // comes off the stack) or {name write} (bit 28 as well).
    std::string Expand(const std::string& text) const
    {
        std::string out;
        size_t at = 0;
        for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', at)) {
            const size_t close = text.find('}', open);
            const std::string inside = text.substr(open + 1, close - open - 1);
            const size_t space = inside.find(' ');
            const std::string name = inside.substr(0, space);
            const std::string flag = space == std::string::npos ? "" : inside.substr(space + 1);
            uint32_t bits = static_cast<uint32_t>(names.FindVariable(name)) | VARREF_NO_INDEX;
            if (flag != "stack") bits |= VARREF_TARGET_IN_WORD;
            if (flag == "write") bits |= VARREF_WRITE;
            out += text.substr(at, open - at) + std::to_string(static_cast<int32_t>(bits));
            at = close + 1;
        }
        return out + text.substr(at);
    }

    // The outcome of the code run with self and other and the arguments.
    std::string As(CInstance* self, const std::string& text, std::vector<RValue> args = {}, CInstance* other = nullptr,
                   KXObjectBase* locals = nullptr)
    {
        CCode* code = Code(Expand(text));
        try {
            RValue result = Undefined();
            VM_Exec(code, self, other, &result, locals, static_cast<int32_t>(args.size()), args.data(), nullptr);
            for (RValue& a : args) RValue_Release(&a);
            const std::string outcome = Brief(result);
            RValue_Release(&result);
            return outcome;
        } catch (KXQVLException& exception) {
            for (RValue& a : args) RValue_Release(&a);
            return "error: " + ThrownText(exception);
        }
    }

    struct Case {
        const char* text;
        const char* outcome;
    };
    void Check(CInstance* self, const std::vector<Case>& cases, CInstance* other = nullptr)
    {
        for (const Case& c : cases) EXPECT_EQ(As(self, c.text, {}, other), c.outcome) << c.text;
    }

    // A new locals object; with an outer one its scope link leads there.
    static KXObjectBase* Locals(KXObjectBase* outer = nullptr)
    {
        KXObjectBase* locals = VM_CreateLocals(16);
        locals->m_pScopeLink = outer;
        return locals;
    }
    static void SetSlot(KXObjectBase* object, int32_t id, const RValue& value, uint32_t flags = RVF_DEFAULT)
    {
        RValue* cell = VM_LocalCellRef(object, id);
        RValue_Release(cell);
        RValue_Copy(cell, &value);
        cell->flags = flags;
    }

    CInstance* player = nullptr;
    CInstance* enemy = nullptr;
    CInstance* enemy2 = nullptr;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, Variables, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(Variables, InstancesObjectsAndIds)
{
    Check(player,
          {
              {"push.d 2.5\npop.v.d $x$ self\npush.v $x$ self\nret.v", "2.5"},
              {"push.e 4\npop.v.i $x$ other\npush.v $x$ other\nret.v", "4"},
              {"push.e 5\npop.v.i $x$ target=100002\npush.v $x$ target=100002\nret.v", "5"},
              // An object index writes every instance of the object and reads its first.
              {"push.e 6\npop.v.i $y$ target=4\npush.v $y$ target=100003\npush.v $y$ target=4\ncall.i join argc=2\nret.v", "6,6"},
              // int64 keeps its kind through a variable pop, not through an int pop.
              {"push.l 9\npop.v.l $x$ self\npush.v $x$ self\nret.v", "9L"},
              {"push.l 9\npop.i.l {x} imm=-1\npush.v $x$ self\nret.v", "9"},
              {"push.b true\npop.v.b $x$ self\npush.v $x$ self\nret.v", "true"},
              {"push.s \"hi\"\npop.v.s $x$ self\npush.v $x$ self\nret.v", "hi"},
          },
          enemy);
    EXPECT_EQ(As(player, "push.v $x$ target=5\nret.v"), "error: Unable to find any instance for object index '5' name 'obj_empty'");
    EXPECT_EQ(As(player, "push.e 1\npop.v.i $x$ target=5\nexit.i"), "error: Unable to find any instance for object index '5' name 'obj_empty'");
    EXPECT_EQ(As(player, "push.v $x$ target=100009\nret.v"), "error: Unable to find any instance for object index '100009' name '<undefined>'");
}

TEST_P(Variables, UnsetReadsAreReportedUnlessDeclarationsAreOn)
{
    Check(player, {
                      {"push.v $x$ self\nret.v", "error: Variable obj_player.x(100001, -2147483648) not set before reading it."},
                      {"push.v $x$ other\nret.v", "error: Variable obj_enemy.x(100001, -2147483648) not set before reading it."},
                      {"push.v $x$ noone\nret.v", "error: Variable <unknown_object>.x(100001, -2147483648) not set before reading it."},
                      {"push.v $x$ nothing\nret.v", "error: Variable <unknown_object>.x(100001, -2147483648) not set before reading it."},
                  }, enemy);
    g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
    Check(player, {
                      {"push.v $x$ nothing\nret.v", "unset"},
                      // A failed read is reported for what failed.
                      {"push.v $x$ noone\nret.v", "error: Unable to find any instance for object index '-4' name '<undefined>'"},
                      {"push.v $x$ self\nret.v", "error: Push :: Execution Error - Variable Get 100001.x(100001, -2147483648)"},
                      {"push.e 1\npush.v $x$ self index\nret.v", "error: Push :: Execution Error - Variable Get 100001.x(100001, 1)"},
                      {"call.i unset_value argc=0\npop.v.v $x$ self\nexit.i", "error: Attempting to set variable x to an invalid value"},
                  });
    EXPECT_EQ(As(nullptr, "push.v $x$ self\nret.v"), "error: Push :: Execution Error - Variable Get -1.x(100001, -2147483648)");
}

TEST_P(Variables, ArrayIndicesOfVariables)
{
    // x[1] = 7; x[3] = 9 (growing it); then x[1], x[3] and x[2] (the gap reads real 0).
    const char* writes = "push.e 7\npush.e 1\npop.v.i $x$ self index\npush.e 9\npush.e 3\npop.v.i $x$ self index\n";
    EXPECT_EQ(As(player, std::string(writes) +
                             "push.e 2\npush.v $x$ self index\npush.e 3\npush.v $x$ self index\npush.e 1\npush.v $x$ self index\n"
                             "call.i join argc=3\nret.v"),
              "7,9,0");
    EXPECT_EQ(As(player, std::string(writes) + "push.e 5\npush.v $x$ self index\nret.v"),
              "error: Push :: Execution Error - Variable Index [5] out of range [4] - -1.x(100001,5)");
    EXPECT_EQ(As(player, std::string(writes) + "push.e 1\npush.e -1\npop.v.i $x$ self index\nexit.i"),
              "error: Pop :: Execution Error - Variable Index [-1] out of range [4] - -1.x(100001,-1)");
    // Locals take indices too.
    EXPECT_EQ(As(player, "push.e 4\npush.e 2\npop.v.i $a$ local index\npush.e 2\npush.v $a$ local index\nret.v"), "4");
    // A write-intent read makes the variable an array for the element write that follows.
    // x[0] with bits 31 and 28: the index grows the array, whose element becomes an array too.
    EXPECT_EQ(As(player, "push.e 0\npush.v $a$ local write\npopz.v\npush.l.v $a$\nret.v"), "[[]]");
}

TEST_P(Variables, GlobalsAndBuiltInNames)
{
    const int32_t g = names.FindVariable("g");
    g_VariableGlobalFlags[g - 100000] = 1;
    Check(player, {
                      {"push.e 3\npop.v.i $g$ global\npush.v $g$ global\npush.g.v $g$\ncall.i join argc=2\nret.v", "3,3"},
                      // The built-in-or-global target: global for a name flagged global, else self.
                      {"push.e 8\npop.v.i $g$ builtin\npush.g.v $g$\nret.v", "8"},
                      {"push.e 8\npop.v.i $h$ builtin\npush.v $h$ self\nret.v", "8"},
                      {"push.e 2\npop.v.i $h$ localorself\npush.v $h$ self\nret.v", "2"},
                      {"push.g.v $h$\nret.v", "error: global variable name 'h' index (100004) not set before reading it."},
                      // The global scope chain: found in the global object, deleted from it.
                      {"push.e 5\npop.v.i $k$ globalscope\npush.v $k$ globalscope\nret.v", "5"},
                      {"push.e 5\npop.v.i $k$ globalscope\npop.v.~ $k$ globalscope\nret.v", "true"},
                      {"pop.v.~ $k$ globalscope\npush.v $k$ globalscope\nret.v",
                       "error: Variable <unknown_object>.k(100005, -2147483648) not set before reading it."},
                      // Targets that hold nothing to write.
                      {"push.e 1\npop.v.i $x$ all\nexit.i", "error: Pop :: Execution Error - Variable references invalid object (-3).x"},
                      {"push.e 1\npop.v.i $x$ noone\nexit.i", "error: Pop :: Execution Error - Variable references invalid object (-4).x"},
                      {"push.e 1\npop.v.i $x$ nothing\nexit.i", "error: Pop :: Execution Error - Variable references invalid object (-14).x"},
                      {"push.e 1\npop.v.i $x$ target=-17\nexit.i", "error: Pop :: Execution Error - Variable references invalid object (-17).x"},
                  });
}

TEST_P(Variables, BuiltInVariablesByIndex)
{
    Check(nullptr, {
                       {"push.b.v $room$\nret.v", "7"},
                       {"push.b.v $argument0$\nret.v", "0"},
                       {"push.b.v 6\nret.v", "error: DoPushBuiltin :: variable index is out of range 6 max is 6"},
                       {"push.b.v 134217727\nret.v", "error: DoPushBuiltin :: variable index is out of range 134217727 max is 6"},
                   });
}

TEST_P(Variables, LocalOrSelfPrefersASetLocal)
{
    Check(player, {
                      {"push.e 1\npop.v.i $x$ self\npush.e 2\npop.v.i $a$ local\npush.v $a$ id=100000 localorself\nret.v", "2"},
                      {"push.e 1\npop.v.i $v$ id=100007 self\npush.v $v$ id=100007 localorself\nret.v", "1"},
                  });
}

TEST_P(Variables, StackTopTargets)
{
    Check(player, {
                      // A struct on the stack: written and read through it.
                      {"push.e 3\ncall.i the_struct argc=0\npop.v.i $x$ stacktop\ncall.i the_struct argc=0\npush.v $x$ stacktop\nret.v", "3"},
                      // A number names an instance or an object.
                      {"push.e 4\npush.i 100002\nconv.i.v\npop.v.i $x$ stacktop\npush.v $x$ target=100002\nret.v", "4"},
                      {"push.e 4\npush.e 4\nconv.i.v\npop.v.i $y$ stacktop\npush.v $y$ target=100003\nret.v", "4"},
                      {"push.e 1\nconv.i.v\npush.v $x$ stacktop\nret.v", "error: Unable to find instance for object index 1"},
                      {"push.e 1\npush.e 1\nconv.i.v\npop.v.i $x$ stacktop\nexit.i", "error: Unable to find instance for object index 1"},
                      {"call.i undef argc=0\npush.v $x$ stacktop\nret.v", "error: Variable <unknown_object>.x(100001, -2147483648) cannot be resolved."},
                      {"call.i unset_value argc=0\npush.v $x$ stacktop\nret.v", "error: Variable <unknown_object>.x(100001, -2147483648) cannot be resolved."},
                      {"push.e 1\npush.s \"s\"\nconv.s.v\npop.v.i $x$ stacktop\nexit.i", "error: Variable <unknown_object>.x(100001, -2147483648) cannot be resolved."},
                      // A pointer that names no object is not dereferenced.
                      {"call.i null_pointer argc=0\npush.v $x$ stacktop\nret.v", "error: Variable <unknown_object>.x(100001, -2147483648) cannot be resolved."},
                      {"call.i unset_value argc=0\npop.v.~ $x$ stacktop\nexit.i", "error: Cannot find variable to delete"},
                      // The unset check names the struct it read from.
                      {"call.i the_struct argc=0\npush.v $y$ stacktop\nret.v", "error: Variable struct.y(100002, -2147483648) not set before reading it."},
                      // A target taken off the stack; a stack-top target there without its value is damaged
                      // code (preparation refuses it when the code pushed it as a constant; from a variable
                      // it is known only when it runs).
                      {"push.e 6\npop.v.i $x$ self\npush.i -1\npush.v $x$ stack\nret.v", "6"},
                      {"push.e -9\npop.v.i $h$ self\npush.v $h$ self\nconv.v.i\npush.v $x$ stack\nret.v",
                       "error: Push :: Execution Error - Instruction malformed"},
                      {"push.e -10\npop.v.i $h$ self\npush.v $h$ self\nconv.v.i\npush.e 1\npop.i.i {x stack}\nexit.i",
                       "error: Pop :: Execution Error - Instruction malformed"},
                  });
    // While bad references are ignored, what cannot be resolved reads as undefined and takes no write.
    g_VMBadRefsIgnore = true;
    Check(player, {
                      {"call.i undef argc=0\npush.v $x$ stacktop\nret.v", "undefined"},
                      {"call.i unset_value argc=0\npush.v $x$ stacktop\nret.v", "undefined"},
                      {"push.e 1\ncall.i undef argc=0\npop.v.i $x$ stacktop\npush.e 2\nret.i", "2"},
                  });
}

TEST_P(Variables, ElementTargets)
{
    // The key lies beneath the container.
    Check(player, {
                      {"push.d 2.7\nconv.d.v\ncall.i new_array argc=0\npush.v $x$ element\nret.v", "30"},
                      {"push.e 0\nconv.i.v\ncall.i new_array argc=0\npush.v $x$ element\nret.v", "10"},
                      {"push.e 3\nconv.i.v\ncall.i new_array argc=0\npush.v $x$ element\nret.v",
                       "error: Push :: Execution Error - Variable Index [3] out of range [3] - -10.x(100001,-2147483648)"},
                      {"push.s \"k\"\nconv.s.v\ncall.i new_array argc=0\npush.v $x$ element\nret.v",
                       "error: Push :: Execution Error - Variable Index [-1] out of range [3] - -10.x(100001,-2147483648)"},
                      // Objects take the key's text as a property name.
                      {"push.e 5\npop.v.i $k$ self\npush.s \"k\"\nconv.s.v\npush.i 100001\nconv.i.v\npush.v $x$ element\nret.v", "5"},
                      {"push.e 6\npush.s \"k\"\nconv.s.v\ncall.i the_struct argc=0\npop.v.i $x$ element\n"
                       "call.i the_struct argc=0\npush.v $k$ stacktop\nret.v", "6"},
                      {"push.e 6\npush.s \"k\"\nconv.s.v\ncall.i the_struct argc=0\npop.v.i $x$ element\n"
                       "push.s \"k\"\nconv.s.v\ncall.i the_struct argc=0\npop.v.~ $x$ element\nret.v", "true"},
                      {"call.i undef argc=0\ncall.i undef argc=0\npush.v $x$ element\nret.v",
                       "error: Variable <unknown_object>.x(100001, -2147483648) cannot be resolved."},
                      {"push.e 1\npush.s \"k\"\nconv.s.v\ncall.i undef argc=0\npop.v.i $x$ element\nexit.i",
                       "error: Variable <unknown_object>[k](100001, -2147483648) cannot be resolved."},
                      {"push.e 1\nconv.i.v\ncall.i unset_value argc=0\npop.v.~ $x$ element\nexit.i", "error: Cannot find variable to delete"},
                  });
    // An element store into an array held by a variable changes that array.
    EXPECT_EQ(As(player, "call.i new_array argc=0\npop.v.v $x$ self\n"
                         "push.e 99\npush.e 1\nconv.i.v\npush.v $x$ self\npop.v.i $x$ element\npush.v $x$ self\nret.v"),
              "[10,99,30]");
    // pushv and popv carry no operand: the target is the word's, with no variable id.
    EXPECT_EQ(As(player, "push.d 1.0\nconv.d.v\ncall.i new_array argc=0\npushv.v imm=-10\nret.v"), "20");
    EXPECT_EQ(As(player, "call.i new_array argc=0\npop.v.v $x$ self\n"
                         "push.e 98\nconv.i.v\npush.e 2\nconv.i.v\npush.v $x$ self\npopv.v.v imm=-10\npush.v $x$ self\nret.v"),
              "[10,20,98]");
}

TEST_P(Variables, ScopeChainOfLocals)
{
    // The running code's locals, enclosed by outer, enclosed by outermost.
    KXObjectBase* outermost = Locals();
    KXObjectBase* outer = Locals(outermost);
    SetSlot(outermost, 100003, Real(1));
    SetSlot(outer, 100004, Real(2), RVF_WRITABLE);
    auto inner = [&] { return Locals(outer); };
    EXPECT_EQ(As(player, "push.v $v$ id=100003 scope\npush.v $v$ id=100004 scope\ncall.i join argc=2\nret.v", {}, nullptr, inner()), "2,1");
    // A store goes to the first level that holds the variable set; a slot past every level's count fails.
    EXPECT_EQ(As(player, "push.e 9\npop.v.i $v$ id=100003 scope\nexit.i", {}, nullptr, inner()), "undefined");
    EXPECT_EQ(Brief(*VM_FindLocalCell(outermost, 100003)), "9");
    EXPECT_EQ(As(player, "push.e 9\npop.v.i $v$ id=100005 scope\nexit.i", {}, nullptr, inner()),
              "error: Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?");
    EXPECT_EQ(As(player, "push.v $v$ id=100016 scope\nret.v", {}, nullptr, inner()),
              "error: Variable <unknown_object>.<unknown variable>(100016, -2147483648) not set before reading it.");
    // delete: a configurable slot becomes undefined (true), another stays (false).
    SetSlot(outermost, 100003, Real(1));
    EXPECT_EQ(As(player, "pop.v.~ $v$ id=100003 scope\npop.v.~ $v$ id=100004 scope\ncall.i join argc=2\nret.v", {}, nullptr, inner()),
              "false,true");
    EXPECT_EQ(Brief(*VM_FindLocalCell(outermost, 100003)), "undefined");
    EXPECT_EQ(Brief(*VM_FindLocalCell(outer, 100004)), "2");
    // An undefined value sets the running code's own slot.
    KXObjectBase* own = inner();
    EXPECT_EQ(As(player, "pop.v.u $v$ id=100006 scope\nexit.i", {}, nullptr, own), "undefined");
    EXPECT_EQ(Brief(*VM_FindLocalCell(own, 100006)), "undefined");
}

TEST_P(Variables, ArgumentsOfTheCallAndOfEnclosingCalls)
{
    auto args = [] { return std::vector<RValue>{Real(10), Real(11)}; };
    EXPECT_EQ(As(player, "push.v $argument1$ argument\npush.v $argument0$ argument\ncall.i join argc=2\nret.v", args()), "10,11");
    EXPECT_EQ(As(player, "push.e 5\npop.v.i $argument1$ argument\npush.v $argument1$ argument\nret.v", args()), "5");
    EXPECT_EQ(As(player, "push.v $argument2$ argument\nret.v", args()),
              "error: Variable <unknown_object>.argument2(4, -2147483648) not set before reading it.");
    EXPECT_EQ(As(player, "push.e 1\npop.v.i $argument2$ argument\nexit.i", args()),
              "error: Pop :: Execution Error - Variable set failed argument2 - read only variable?");
    // -13 with no scopes out: the running call's own arguments.
    EXPECT_EQ(As(player, "push.v $n$ id=1 outerarg\nret.v", args()), "11");
    EXPECT_EQ(As(player, "push.e 3\npop.v.i $n$ id=1 outerarg\npush.v $n$ id=1 outerarg\nret.v", args()), "3");
    EXPECT_EQ(As(player, "pop.v.~ $n$ id=1 outerarg\nret.v", args()), "false");

    // One scope out: that call's arguments object keeps its element store in slot 1.
    KXObjectBase* elements = KXObjectBase_Alloc(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    RValue_InitReal(&elements->m_slotArray[1], 42);
    KXObjectBase* arguments = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue store{};
    store.pObj = elements;
    store.kind = VALUE_OBJECT;
    SetSlot(arguments, 1, store);
    KXObjectBase* outer = Locals();
    store.pObj = arguments;
    SetSlot(outer, 0, store);
    EXPECT_EQ(As(player, "push.v $n$ id=0x101 outerarg\nret.v", {}, nullptr, Locals(outer)), "42");
    EXPECT_EQ(As(player, "push.e 8\npop.v.i $n$ id=0x101 outerarg\npush.v $n$ id=0x101 outerarg\nret.v", {}, nullptr, Locals(outer)), "8");
    EXPECT_EQ(As(player, "push.v $n$ id=0x201 outerarg\nret.v", {}, nullptr, Locals(outer)),
              "error: Unable to find any instance for argument scope '1 / 2'");
    EXPECT_EQ(As(player, "push.e 8\npop.v.i $n$ id=0x201 outerarg\nexit.i", {}, nullptr, Locals(outer)),
              "error: Unable to find any instance for argument scope '1 / 2'");
}

TEST_P(Variables, StaticsOfTheCode)
{
    CCode* code = Code("push.e 4\npop.v.i $x$ static\npush.v $x$ static\nret.v");
    RValue result = Undefined();
    VM_Exec(code, player, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Brief(result), "4");
    ASSERT_NE(code->m_pStatics, nullptr);
    EXPECT_EQ(Brief(*code->m_pStatics->FindOwnVar(names.FindVariable("x"))), "4");
    // Another code object has statics of its own.
    EXPECT_EQ(As(player, "push.v $x$ static\nret.v"), "error: Variable <unknown_object>.x(100001, -2147483648) not set before reading it.");
}

TEST_P(Variables, LiteralStringsAreRecordsOfTheirOwn)
{
    EXPECT_EQ(As(nullptr, "push.s \"same\"\nconv.s.v\npush.s \"same\"\nconv.s.v\ncall.i own_records argc=2\nret.v"), "true");
    EXPECT_EQ(As(nullptr, "push.ds \"dbg\"\nret.s"), "");
    g_VMDebug.temporaryStringEntry = [](int32_t index, const char** text, int32_t* length) {
        if (index != 0) return false;
        *text = "dbg";
        *length = 3;
        return true;
    };
    EXPECT_EQ(As(nullptr, "push.ds \"dbg\"\nret.s"), "dbg");
}

TEST_P(Variables, DupCopiesAndSwapsSlots)
{
    Check(nullptr, {
                       // Copy mode: a count field of 1 copies the top two slots as a pair.
                       {"push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\ndup.v 1\ncall.i join argc=4\nret.v", "a,b,a,b"},
                       {"push.e 2\npush.e 1\ndup.i 1\npop.v.i $a$ local\npop.v.i $b$ local\npop.v.i $c$ local\n"
                        "push.l.v $c$\npush.l.v $b$\npush.l.v $a$\ncall.i join argc=3\nret.v", "1,2,1"},
                       // String slots copy their records; the copies are released like the originals.
                       {"push.s \"t\"\ndup.s 0\npop.v.s $a$ local\npop.v.s $b$ local\npush.l.v $b$\npush.l.v $a$\ncall.i join argc=2\nret.v", "t,t"},
                       {"push.d 1.5\ndup.d 0\nadd.d.d\nret.d", "3"},
                       // Swap mode, e = 1 and d = 2: (top first) x y z becomes y z x.
                       {"push.e 3\npush.e 2\npush.e 1\ndup.i swap e=1 d=2\npop.v.i $a$ local\npop.v.i $b$ local\npop.v.i $c$ local\n"
                        "push.l.v $c$\npush.l.v $b$\npush.l.v $a$\ncall.i join argc=3\nret.v", "2,3,1"},
                       // dup.i counts 4-byte slots: over string slots it moves their handles.
                       {"push.s \"z\"\npush.s \"y\"\npush.e 1\ndup.i swap e=1 d=2\npop.v.s $a$ local\npop.v.s $b$ local\npop.v.i $c$ local\n"
                        "push.l.v $c$\npush.l.v $b$\npush.l.v $a$\ncall.i join argc=3\nret.v", "y,z,1"},
                       {"push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\ndup.v swap e=1 d=1\ncall.i join argc=2\nret.v", "b,a"},
                       {"push.d 1.0\npush.d 2.0\ndup.d swap e=1 d=1\nexit.i", "error: Argument type 0 currently unhandled by DoDup swap mode"},
                       {"push.e 1\npush.e 2\ndup.s swap e=1 d=1\nexit.i", "error: Argument type 6 currently unhandled by DoDup swap mode"},
                       {"push.e 5\ndup.u 3\nret.i", "5"},
                   });
}

TEST_P(Variables, SlotMovesCountFourByteUnits)
{
    Check(nullptr, {
                       // k = 1 over string slots (4 bytes): the two handles change places.
                       {"push.s \"a\"\npush.s \"b\"\npop.e.s 0x0001\npop.v.s $a$ local\npop.v.s $b$ local\n"
                        "push.l.v $b$\npush.l.v $a$\ncall.i join argc=2\nret.v", "a,b"},
                       // k = 4 over variables (16 bytes): a swap.
                       {"push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\npop.e.v 0x0004\ncall.i join argc=2\nret.v", "a,b"},
                       // k = 1 under a variable: the variable goes beneath the string slot under it.
                       {"push.s \"s\"\npush.d 1.5\nconv.d.v\npop.e.v 0x0001\npop.v.s $a$ local\npop.v.v $b$ local\n"
                        "push.l.v $b$\npush.l.v $a$\ncall.i join argc=2\nret.v", "s,1.5"},
                       // k = 5 under a variable: the 20 bytes of an int and a variable come up; the
                       // code reaches exactly those 36 bytes.
                       {"push.d 1.5\nconv.d.v\npush.e 7\npush.d 2.0\nconv.d.v\npop.e.v 0x0005\npop.v.i $a$ local\n"
                        "call.i join argc=2\nret.v", "1.5,2"},
                       // m moves the stack pointer: up drops bytes, down exposes zeroed ones.
                       {"push.e 5\npush.e 6\npop.e.i 0x0100\nret.i", "5"},
                       {"push.e 5\npop.e.i 0xFF00\nret.i", "0"},
                   });
}

TEST_P(Variables, PopOfEveryValueTypeIntoSelf)
{
    Check(player, {
                      {"push.d 0.5\npop.i.d {x} imm=-1\npush.v $x$ self\nret.v", "0.5"},
                      {"push.b true\npop.i.b {x} imm=-1\npush.v $x$ self\nret.v", "true"},
                      {"push.s \"w\"\npop.i.s {x} imm=-1\npush.v $x$ self\nret.v", "w"},
                      {"push.d 1.5\nconv.d.v\npop.i.v {x} imm=-1\npush.v $x$ self\nret.v", "1.5"},
                      // delete of a self variable unsets it and answers true.
                      {"push.e 1\npop.v.i $x$ self\npop.v.~ $x$ self\nret.v", "true"},
                      {"push.f 1.0\npop.i.f {x} imm=-1\nexit.i", "error: Pop :: Execution Engine"},
                      {"pop.i.u {x} imm=-1\nexit.i", "error: Pop :: Execution Engine"},
                      {"push.ds \"a\"\npop.v.ds $x$ self\nexit.i", "error: Pop :: Execution Engine"},
                  });
    // Bit 28 with an int pop drops the configurable attribute of the stored value: a global
    // written for the first time has all three, and its value carries them.
    EXPECT_EQ(As(player, "push.e 1\npop.v.i $g$ global\npush.v $g$ global\npop.i.v {x write} imm=-1\n"
                         "push.v $g$ global\npop.i.v {y} imm=-1\nexit.i"),
              "undefined");
    EXPECT_EQ(player->FindOwnVar(names.FindVariable("x"))->flags, RVF_ENUMERABLE | RVF_WRITABLE);
    EXPECT_EQ(player->FindOwnVar(names.FindVariable("y"))->flags, RVF_DEFAULT);
}
