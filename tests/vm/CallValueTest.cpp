// The call instruction beyond built-ins and scripts by index, under both loops: extension
// functions, call indices turned into method values, function values with bound self, bound
// arguments and "length" padding, their scope link, kept locals and arguments object, and the
// callees that cannot be called.
#include "VMTestSupport.h"

#include "builtins/Builtins.h"
#include "vm/ExtensionHooks.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/VariableOperand.h"

namespace {

RValue g_callee;
KXObjectBase* g_struct = nullptr;
KXObjectBase* g_seenLocals = nullptr;
std::string g_seen;
int32_t g_stackSize = 0;

// "count:first,second,..." with the first three and the last of a long list.
std::string ArgumentText(const RValue* args, int32_t argc)
{
    std::string text = std::to_string(argc) + ":";
    for (int32_t i = 0; i < argc; ++i) {
        if (argc > 8 && i == 3) {
            text += ",...";
            i = argc - 1;
        }
        text += (i > 0 ? "," : "") + Brief(args[i]);
    }
    return text;
}

// The arguments of the code that runs.
void RunningArguments(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_stackSize = VM_CurrentContext->stackSize;
    RValue_InitString(result, ArgumentText(VM_RunningArgs(), VM_RunningArgCount()).c_str());
}
// The arguments of this call.
void OwnArguments(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitString(result, ArgumentText(args, argc).c_str());
}
std::string SelfText(CInstance* self)
{
    const auto* object = reinterpret_cast<const KXObjectBase*>(self);
    if (object == nullptr) return "null";
    if (object->m_kind == OBJECT_KIND_INSTANCE) return std::to_string(self->i_id);
    return object->m_class != nullptr ? object->m_class : "object";
}
void SelfProbe(RValue* result, CInstance* self, CInstance*, int32_t, RValue*) { RValue_InitString(result, SelfText(self).c_str()); }
void Sum(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].val;
    RValue_InitReal(result, sum);
}
void TheCallee(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    GCOwnerScope noHolder(nullptr);
    RValue_Copy(result, &g_callee);
}
void TheStruct(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    result->pObj = g_struct;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}
void UnsetValue(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUnset(result); }
void LocalsProbe(RValue*, CInstance*, CInstance*, int32_t, RValue*) { g_seenLocals = VM_CurrentContext->pLocals; }

bool IsLive(const KXObjectBase* object)
{
    for (int32_t i = 0; i < g_ObjectSlotTable.m_capacity; ++i)
        if (g_ObjectSlotTable.m_slots[i] == object) return true;
    return false;
}

class FunctionCalls : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        Code_Variable_Init(0, 64);
        RValue_InitUndefined(&g_callee);
        g_seen.clear();
        g_seenLocals = nullptr;
        g_struct = Object("Other");
        sum = Builtin("sum", Sum);
        Builtin("running_arguments", RunningArguments);
        Builtin("self_probe", SelfProbe);
        Builtin("the_callee", TheCallee);
        Builtin("the_struct", TheStruct);
        Builtin("unset_value", UnsetValue);
        Builtin("locals_probe", LocalsProbe);
        player = MakeInstance(100001);
        enemy = MakeInstance(100002);
    }

    void TearDown() override
    {
        RValue_Release(&g_callee);
        g_BuiltinServices = BuiltinServices{};
        g_ExtensionServices = ExtensionServices{};
        g_VMBadRefsIgnore = false;
        VM_ResetObjectRuntimeHooks();
        GC_FreeAllObjects();
        g_struct = nullptr;
        VMTest::TearDown();
    }

    static CInstance* MakeInstance(int32_t id)
    {
        auto* instance = new CInstance(0.0f, 0.0f, id, 0, false);
        Instance_IdMap().Insert(id, instance);
        return instance;
    }
    static KXObjectBase* Object(const char* className, int32_t slots = 0)
    {
        KXObjectBase* object = KXObjectBase_Alloc(slots, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, slots > 0);
        object->m_class = className;
        return object;
    }
    static RValue ObjectValue(KXObjectBase* object)
    {
        RValue v;
        v.pObj = object;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        return v;
    }

    // The callee: a function value of a new script of the text (declaring that many arguments,
    // with the code flags).
    CScriptRef* ScriptFunction(const std::string& text, uint16_t arguments = 0, uint16_t flags = 0)
    {
        CodeImage::Entry entry;
        entry.arguments = arguments;
        entry.flags = flags;
        const int32_t index = Script(Code(text, entry));
        CScriptRef* function = RValue_NewScriptRef(&g_callee);
        function->m_callScript = Script_Find(index - 100000);
        return function;
    }
    CScriptRef* NativeFunction(BuiltinHandler handler)
    {
        CScriptRef* function = RValue_NewScriptRef(&g_callee);
        function->m_callBuiltin = handler;
        return function;
    }
    static void Bind(CScriptRef* function, KXObjectBase* self, const std::vector<double>& arguments = {})
    {
        GCOwnerScope owner(function);
        const RValue bound = ObjectValue(self);
        RValue_Copy(&function->m_boundThis, &bound);
        if (arguments.empty()) return;
        KXObjectBase* store = Object("BoundArgs", static_cast<int32_t>(arguments.size()));
        for (size_t i = 0; i < arguments.size(); ++i) RValue_InitReal(&store->m_slotArray[i], arguments[i]);
        function->AddObject("[[BoundArgs]]", store, 0);
    }

    // Runs a call of the callee with the arguments (reals, the first on top of the stack) and
    // the self value text beneath the callee; then rest.
    std::string CallAs(CInstance* self, const std::vector<double>& arguments, const std::string& selfValue = "push.i -1\nconv.i.v\n",
                       const std::string& rest = "ret.v\n")
    {
        std::string text;
        for (size_t i = arguments.size(); i-- > 0;) text += "push.d " + std::to_string(arguments[i]) + "\nconv.d.v\n";
        text += selfValue + "call.i the_callee argc=0\ncall.v argc=" + std::to_string(arguments.size()) + "\n" + rest;
        CCode* code = Code(text);
        try {
            RValue result = Undefined();
            VM_Exec(code, self, nullptr, &result, nullptr, 0, nullptr, nullptr);
            const std::string outcome = Brief(result);
            RValue_Release(&result);
            return outcome;
        } catch (KXQVLException& exception) {
            return "error: " + ThrownText(exception);
        }
    }

    int32_t sum = 0;
    CInstance* player = nullptr;
    CInstance* enemy = nullptr;
};

struct ExtensionCall {
    int32_t index;
    std::string arguments;
};
ExtensionCall g_extensionCall;

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, FunctionCalls, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(FunctionCalls, ExtensionFunctionsAboveTheScripts)
{
    // Without a package every extension function answers undefined; the arguments go.
    EXPECT_EQ(Brief(VMHarness::Run(Code("push.s \"x\"\nconv.s.v\ncall.i 500003 argc=1\nret.v"))), "undefined");
    g_ExtensionServices.callFunction = [](int32_t index, int32_t argc, RValue* args, RValue* result) {
        g_extensionCall = {index, ArgumentText(args, argc)};
        RValue_InitReal(result, 42);
        return true;
    };
    EXPECT_EQ(Brief(VMHarness::Run(Code("push.d 2.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i 500001 argc=2\nret.v"))), "42");
    EXPECT_EQ(g_extensionCall.index, 1);
    EXPECT_EQ(g_extensionCall.arguments, "2:1,2");
    // The result takes the arguments' place: what lay beneath them is there again.
    EXPECT_EQ(Outcome(Code("push.e 9\npush.d 2.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i 500001 argc=2\npopz.v\nret.i")), "real 9");
    EXPECT_EQ(Outcome(Code("push.e 9\ncall.i 500002 argc=0\npopz.v\nret.i")), "real 9");
    // 500000 itself is a script index (400000).
    EXPECT_EQ(Outcome(Code("call.i 500000 argc=0\nret.v")), "error: call to non-existent script\n");
    // A call whose type names neither an index nor a value.
    EXPECT_EQ(Outcome(Code(".word 0x99000000\nexit.i")), "error: DoCall :: Execution Engine type error");
}

TEST_P(FunctionCalls, CallIndicesBecomeMethodValues)
{
    RValue_InitReal(&g_callee, sum);
    EXPECT_EQ(CallAs(player, {1, 2}), "3");
    const int32_t script = Script(Code("call.i running_arguments argc=0\nret.v"));
    RValue_InitReal(&g_callee, script);
    EXPECT_EQ(CallAs(player, {1, 2}), "2:1,2");
    RValue_InitReal(&g_callee, 77);
    EXPECT_EQ(CallAs(player, {}), "error: attempting to call invalid function with script index 77");
    RValue_InitReal(&g_callee, script + 50);
    EXPECT_EQ(CallAs(player, {}), "error: attempting to call invalid function with script index " + std::to_string(script + 50));
    // The built-in method makes the method value, from (undefined, index).
    g_BuiltinServices.method = [](RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
        g_seen = ArgumentText(args, argc);
        g_BuiltinServices.method = nullptr;
        method(result, self, other, argc, args);
    };
    RValue_InitReal(&g_callee, sum);
    EXPECT_EQ(CallAs(player, {4}), "4");
    EXPECT_EQ(g_seen, "2:undefined," + std::to_string(sum));
}

TEST_P(FunctionCalls, SelfIsTheBoundSelfOrTheValueBeneathTheCallee)
{
    CScriptRef* function = ScriptFunction("call.i self_probe argc=0\nret.v");
    EXPECT_EQ(CallAs(player, {}), "100001");
    EXPECT_EQ(CallAs(player, {}, "push.i 100002\nconv.i.v\n"), "100002");
    EXPECT_EQ(CallAs(player, {}, "call.i the_struct argc=0\n"), "Other");
    EXPECT_EQ(CallAs(player, {}, "push.i 12345\nconv.i.v\n"), "error: Unable to get object for index 12345\n");
    Bind(function, Object("Bound"));
    EXPECT_EQ(CallAs(player, {}, "push.i 100002\nconv.i.v\n"), "Bound");
    // The caller goes on with its own self.
    EXPECT_EQ(CallAs(player, {}, "push.i 100002\nconv.i.v\n", "popz.v\ncall.i self_probe argc=0\nret.v\n"), "100001");
    // A native function value takes the same self.
    Bind(NativeFunction(SelfProbe), Object("Bound"));
    EXPECT_EQ(CallAs(player, {}, "push.i 100002\nconv.i.v\n"), "Bound");
    NativeFunction(SelfProbe);
    EXPECT_EQ(CallAs(player, {}, "push.i 100002\nconv.i.v\n"), "100002");
}

TEST_P(FunctionCalls, BoundArgumentsComeFirst)
{
    CScriptRef* function = ScriptFunction("call.i running_arguments argc=0\nret.v");
    Bind(function, Object("Bound"), {1, 2});
    EXPECT_EQ(CallAs(player, {3}), "3:1,2,3");
    EXPECT_EQ(CallAs(player, {}), "2:1,2");
    Bind(NativeFunction(OwnArguments), Object("Bound"), {1, 2});
    EXPECT_EQ(CallAs(player, {3}), "3:1,2,3");
    // Without a bound self there are no bound arguments.
    NativeFunction(OwnArguments)->AddObject("[[BoundArgs]]", Object("BoundArgs", 1), 0);
    EXPECT_EQ(CallAs(player, {3}), "1:3");
    // Many bound arguments move the stack into a larger block first.
    std::vector<double> many(3000, 5.0);
    many.back() = 6;
    Bind(ScriptFunction("call.i running_arguments argc=0\nret.v"), Object("Bound"), many);
    EXPECT_EQ(CallAs(player, {7}), "3001:5,5,5,...,7");
    EXPECT_GT(g_stackSize, kVMStackBlockSize);
    EXPECT_EQ(CallAs(player, {7}, "push.i -1\nconv.i.v\n", "popz.v\npush.d 8.0\nret.d\n"), "8");
}

TEST_P(FunctionCalls, LengthPadsTheArguments)
{
    CScriptRef* function = ScriptFunction("call.i running_arguments argc=0\nret.v");
    function->AddReal("length", 3, 0);
    EXPECT_EQ(CallAs(player, {7}), "3:7,undefined,undefined");
    EXPECT_EQ(CallAs(player, {7, 8, 9, 10}), "4:7,8,9,10");
    // The result still takes the place of what the call took.
    EXPECT_EQ(CallAs(player, {7}, "push.i -1\nconv.i.v\n", "popz.v\npush.d 8.0\nret.d\n"), "8");
    // A length no call could pass pads to the most a call instruction passes.
    ScriptFunction("call.i running_arguments argc=0\nret.v")->AddReal("length", 1e9, 0);
    EXPECT_EQ(CallAs(player, {7}), "65535:7,undefined,undefined,...,undefined");
    EXPECT_GT(g_stackSize, 65535 * 16);
    // Declared arguments pad as well, and "length" adds to them.
    ScriptFunction("call.i running_arguments argc=0\nret.v", 2)->AddReal("length", 3, 0);
    EXPECT_EQ(CallAs(player, {7}), "3:7,undefined,undefined");
}

TEST_P(FunctionCalls, TheCallsLocalsObject)
{
    // The function's captured scope becomes the outer scope of its locals.
    KXObjectBase* outer = VM_CreateLocals(16);
    RValue_InitReal(VM_LocalCellRef(outer, 100003), 5);
    CScriptRef* function = ScriptFunction("push.v $v$ id=100003 scope\nret.v");
    const RValue scope = ObjectValue(outer);
    {
        GCOwnerScope owner(function);
        RValue_Copy(&function->m_scope, &scope);
    }
    EXPECT_EQ(CallAs(player, {}), "5");
    // Its locals end with the return unless the code keeps them: the next call takes them.
    ScriptFunction("call.i locals_probe argc=0\nexit.i");
    EXPECT_EQ(CallAs(player, {}), "undefined");
    ASSERT_NE(g_seenLocals, nullptr);
    KXObjectBase* const ended = g_seenLocals;
    ScriptFunction("call.i locals_probe argc=0\nexit.i", 0, CODE_FLAG_KEEP_LOCALS);
    EXPECT_EQ(CallAs(player, {}), "undefined");
    EXPECT_EQ(g_seenLocals, ended);
    EXPECT_TRUE(IsLive(g_seenLocals));
    // Kept, it is not handed out again.
    ScriptFunction("call.i locals_probe argc=0\nexit.i");
    EXPECT_EQ(CallAs(player, {}), "undefined");
    EXPECT_NE(g_seenLocals, ended);
    EXPECT_TRUE(IsLive(ended));
    ScriptFunction("call.i locals_probe argc=0\nexit.i", 0, CODE_FLAG_NO_LOCALS);
    EXPECT_EQ(CallAs(player, {}), "undefined");
    EXPECT_EQ(g_seenLocals, nullptr);
}

TEST_P(FunctionCalls, CodeThatAsksForItGetsAnArgumentsObject)
{
    g_VMObjectRuntime.createArgumentsObject = [](KXObjectBase*, int32_t argc, RValue* args, bool) {
        g_seen = ArgumentText(args, argc);
        return Object("Arguments");
    };
    g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
    // Under the declaration model local slot 0 holds it.
    ScriptFunction("push.v $v$ id=0 local\nret.v", 2, CODE_FLAG_ARGUMENTS_OBJECT);
    EXPECT_EQ(CallAs(player, {7}), "Arguments");
    EXPECT_EQ(g_seen, "1:7");
    g_seen.clear();
    ScriptFunction("push.d 1.0\nret.d", 2);
    EXPECT_EQ(CallAs(player, {7}), "1");
    EXPECT_EQ(g_seen, "");
}

TEST_P(FunctionCalls, WhatCannotBeCalled)
{
    EXPECT_EQ(CallAs(player, {}, "push.i -1\nconv.i.v\n", "exit.i\n"), "error: Invalid callv target #2");
    RValue_SetString(&g_callee, "f");
    EXPECT_EQ(CallAs(player, {1}), "error: Invalid callv target #2");
    RValue_Release(&g_callee);
    g_callee = ObjectValue(Object("NotAFunction"));
    EXPECT_EQ(CallAs(player, {}), "error: Invalid callv target #1");
    RValue_InitUndefined(&g_callee);
    RValue_NewScriptRef(&g_callee);
    EXPECT_EQ(CallAs(player, {}), "error: Invalid callv target #1");
    EXPECT_EQ(Outcome(Code("push.i -1\nconv.i.v\ncall.i unset_value argc=0\ncall.v argc=0\nret.v")), "error: Invalid callv target");
    // While bad references are ignored only the callee is taken off the stack.
    g_VMBadRefsIgnore = true;
    RValue_Release(&g_callee);
    RValue_SetString(&g_callee, "f");
    EXPECT_EQ(CallAs(player, {}, "push.d 7.0\nconv.d.v\n"), "7");
}
