// Calls of function objects: script code with its "length" padding, bound self, arguments
// object and captured scope, built-in handlers, getters and setters of every kind, and the
// bound on runs nested in native routines.
#include "JSTestSupport.h"

namespace {

std::string g_seen;
void SeeArguments(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    g_seen = std::to_string(VM_RunningArgCount()) + ":";
    for (int32_t i = 0; i < VM_RunningArgCount(); ++i) g_seen += Brief(VM_RunningArgs()[i]) + ",";
    const auto* object = reinterpret_cast<const KXObjectBase*>(self);
    g_seen += object != nullptr && object->m_class != nullptr ? object->m_class : "null";
    RValue_InitReal(result, 1);
}
KXObjectBase* g_holder = nullptr;
void TheHolder(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { *result = Obj(g_holder); }
void CountOwnArguments(RValue* result, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_InitReal(result, argc); }

class CallsTest : public JSTest {
protected:
    void SetUp() override
    {
        JSTest::SetUp();
        Builtin("see_arguments", SeeArguments);
        Builtin("the_holder", TheHolder);
    }
    // A function object over a new script of the text, made as a function literal is.
    KXObjectBase* ScriptFunction(const std::string& text, uint16_t arguments = 0, uint16_t flags = 0)
    {
        CodeImage::Entry entry;
        entry.arguments = arguments;
        entry.flags = flags;
        const int32_t index = Script(Code(text, entry));
        RValue made = VMHarness::Run(Code("push.i " + std::to_string(index) + "\nconv.i.v\ncall.i @@script_ref@@ argc=1\nret.v\n"));
        EXPECT_EQ(made.Kind(), VALUE_OBJECT);
        return made.pObj;
    }
    static std::string Call(KXObjectBase* function, KXObjectBase* self, std::vector<RValue> args)
    {
        JSScopedValue result;
        const int32_t status = JS_CallFunctionObject(reinterpret_cast<CInstance*>(self), nullptr, &result.v, function,
                                                     static_cast<int32_t>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return std::to_string(status) + " " + Brief(result.v);
    }
};

TEST_P(CallsTest, ScriptFunctionsArePaddedToTheirLengthAndBuiltinsAreNot)
{
    KXObjectBase* self = JS_NewObject(g_JSObjectPrototype, "Caller");
    KXObjectBase* function = ScriptFunction("call.i see_arguments argc=0\nret.v\n", 1);
    function->AddReal("length", 3, 0);
    EXPECT_EQ(Call(function, self, {Value_Real(7)}), "0 1");
    EXPECT_EQ(g_seen, "3:7,undefined,undefined,Caller");
    KXObjectBase* builtin = JS_CreateNativeFunction(CountOwnArguments, 3, false);
    EXPECT_EQ(Call(builtin, self, {Value_Real(7)}), "0 1");
    // A bound self wins over the caller's.
    auto* bound = static_cast<CScriptRef*>(ScriptFunction("call.i see_arguments argc=0\nret.v\n"));
    bound->m_boundThis = Obj(JS_NewObject(g_JSObjectPrototype, "Bound"));
    Call(bound, self, {});
    EXPECT_EQ(g_seen, "0:Bound");
    EXPECT_EQ(JS_Call(nullptr, nullptr, Undef(), 0, nullptr), 1) << "not a function: nothing called";
}

TEST_P(CallsTest, ArgumentsObjectsAndCapturedScopes)
{
    NameLocals("", {"arguments", "kept"});
    // The code flag asks for an arguments object: under the declaration model it is in local 0.
    KXObjectBase* function = ScriptFunction("push.v $arguments$ local\nret.v\n", 0, CODE_FLAG_ARGUMENTS_OBJECT);
    function->AddReal("length", 4, 0);
    JSScopedValue result;
    RValue args[] = {Value_Real(1), Value_Real(2)};
    ASSERT_EQ(JS_CallFunctionObject(nullptr, nullptr, &result.v, function, 2, args), 0);
    ASSERT_EQ(result.v.Kind(), VALUE_OBJECT);
    KXObjectBase* arguments = result.v.pObj;
    EXPECT_STREQ(arguments->m_class, "Arguments");
    EXPECT_EQ(Prop(arguments, "length"), "4") << "padded to the length before the object is made";
    EXPECT_EQ(Prop(arguments, "1"), "2");
    EXPECT_EQ(Prop(arguments, "3"), "undefined");
    EXPECT_EQ(Prop(arguments, "callee"), "Function");

    // A function literal made inside a call keeps that call's locals as its scope: it reads
    // them after the call ended.
    const int32_t inner = Script(Code("push.v $kept$ scope\nret.v\n"));
    KXObjectBase* maker = ScriptFunction("push.s \"from the maker\"\nconv.s.v\npop.v.v $kept$ local\npush.i " +
                                         std::to_string(inner) + "\nconv.i.v\ncall.i @@script_ref@@ argc=1\nret.v\n");
    JSScopedValue closure;
    ASSERT_EQ(JS_CallFunctionObject(nullptr, nullptr, &closure.v, maker, 0, nullptr), 0);
    ASSERT_TRUE(RValue_IsFunctionObject(&closure.v));
    // Kept by the game (a global), the closure keeps its scope through a collection.
    g_pGlobal->AddObject("closure", closure.v.pObj, RVF_DEFAULT);
    GC_CollectNow();
    EXPECT_EQ(Call(closure.v.pObj, nullptr, {}), "0 from the maker");
}

int32_t g_nativeValue = 0;
bool NativeGet(CInstance*, int32_t arrayIndex, RValue* value)
{
    RValue_Release(value);
    RValue_InitReal(value, arrayIndex == INT32_MIN ? g_nativeValue : -1);
    return true;
}
bool NativeSet(CInstance*, int32_t, RValue* value)
{
    g_nativeValue = static_cast<int32_t>(value->val);
    return true;
}

TEST_P(CallsTest, GettersAndSettersOfScriptBuiltinAndNativeKinds)
{
    NameLocals("", {"v"});
    KXObjectBase* holder = JS_NewObject(g_JSObjectPrototype, "Holder");
    g_holder = holder;
    holder->AddReal("x", 41, RVF_DEFAULT);
    // A script getter and setter run with the holder as self.
    KXObjectBase* accessor = JS_NewAccessorObject();
    JS_SetAccessorFunction(accessor, 0, ScriptFunction("push.v $x$ self\npush.d 1.0\nconv.d.v\nadd.v.v\nret.v\n"));
    JS_SetAccessorFunction(accessor, 1, ScriptFunction("call.i see_arguments argc=0\npopz.v\nexit.i\n"));
    holder->AddObject("scripted", accessor, RVF_DEFAULT);
    EXPECT_EQ(Prop(holder, "scripted"), "42");
    const RValue nine = Value_Real(9);
    EXPECT_NE(JS_PutValue(holder, &nine, "scripted", false), 0);
    EXPECT_EQ(g_seen, "1:9,Holder");
    // Native routines get the holder, no index, and the value slot.
    holder->AddObject("native", JS_CreateNativeAccessor(NativeGet, NativeSet), RVF_DEFAULT);
    g_nativeValue = 5;
    EXPECT_EQ(Prop(holder, "native"), "5");
    const RValue six = Value_Real(6);
    JS_PutValue(holder, &six, "native", false);
    EXPECT_EQ(g_nativeValue, 6);
    // The interpreter's element reads and writes take the same roads.
    EXPECT_EQ(Outcome(Code("push.s \"native\"\nconv.s.v\ncall.i the_holder argc=0\npush.v $v$ element\nret.v\n")), "real 6");
}

TEST_P(CallsTest, RunsNestedWithoutEndStopWithAnErrorInsteadOfTheStack)
{
    NameLocals("", {"v"});
    KXObjectBase* holder = JS_NewOrdinaryObject();
    KXObjectBase* accessor = JS_NewAccessorObject();
    // A getter that reads its own property: each read runs the getter in a new run.
    JS_SetAccessorFunction(accessor, 0, ScriptFunction("push.s \"loop\"\nconv.s.v\ncall.i @@This@@ argc=0\npush.v $v$ element\nret.v\n"));
    holder->AddObject("loop", accessor, RVF_DEFAULT);
    const std::string text = ThrownTextOf([&] {
        JSScopedValue v;
        JS_GetValue(holder, &v.v, "loop");
    });
    EXPECT_EQ(text, "Script runs nested too deeply (256) - check for infinite recursion");
    EXPECT_EQ(VM_CurrentContext, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothLoops, CallsTest, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

}  // namespace
