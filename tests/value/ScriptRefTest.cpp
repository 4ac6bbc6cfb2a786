/*
 * Exercises function values, method objects and property objects: how they are built, how the
 * collector marks through them and how a call reaches the right handler. Objects come from their
 * own constructor functions and have their fields read back, while the call test goes through
 * g_ValueHooks.callFunction and compares a log written by the handlers in CallRecord. Hooks that
 * an object takes into its fields are installed before the object is made. The log is static and
 * outlives a test, so it is cleared before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectModelFakes.h"
#include "value/ScriptRef.h"

namespace {

using ScriptRefTest = ObjectModelTest;

TEST_F(ScriptRefTest, ANewScriptRefIsAnEmptyFunctionValue)
{
    Code_Variable_Init(0, 5);
    ScopedValue v;
    // The value holds a string first, so making the function must release it: an overwrite without
    // a release would leave a live string record behind.
    RValue_InitString(&v, "released first");
    CScriptRef* f = RValue_NewScriptRef(&v);
    EXPECT_EQ(v->kind, VALUE_OBJECT);
    EXPECT_EQ(v->pObj, f);
    EXPECT_EQ(f->m_kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(f->m_nvars, 5);
    EXPECT_GE(f->m_slot, 0);
    EXPECT_EQ(f->m_scope.kind, VALUE_UNSET);
    EXPECT_EQ(f->m_boundThis.kind, VALUE_UNSET);
    EXPECT_EQ(f->m_callScript, nullptr);
    EXPECT_EQ(f->m_callBuiltin, nullptr);
    EXPECT_EQ(f->m_callNative, nullptr);
    EXPECT_EQ(f->m_pStatic, nullptr);
    EXPECT_EQ(f->m_hasInstance, nullptr);
    EXPECT_EQ(f->m_construct, nullptr);
    EXPECT_EQ(f->m_tag, nullptr);
    // Every function value carries the call fields, also one made through the allocator.
    KXObjectBase* allocated = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false);
    EXPECT_EQ(static_cast<CScriptRef*>(allocated)->m_scope.kind, VALUE_UNSET);
}

TEST_F(ScriptRefTest, MarkingReachesTheScopeTheBoundSelfAndTheStatics)
{
    ScopedValue v;
    CScriptRef* f = RValue_NewScriptRef(&v);
    KXObjectBase* scope = NewStruct();
    KXObjectBase* self = NewStruct();
    KXObjectBase* statics = NewStruct();
    // Nothing refers to this object, so it is the control: a marker that stamped the whole heap
    // would pass the other checks and fail on this one.
    KXObjectBase* other = NewStruct();
    f->m_scope = ObjectValue(scope);
    f->m_boundThis = ObjectValue(self);
    f->m_pStatic = statics;
    // Marking takes both calls: the first starts from f, the second works off the objects still on
    // the mark stack. Reached objects end up with the current epoch in m_visitedGC.
    GC_MarkObject(f, false);
    GC_ProcessMarkStack(nullptr, 0);
    for (KXObjectBase* o : {static_cast<KXObjectBase*>(f), scope, self, statics}) EXPECT_EQ(o->m_visitedGC, g_GC.epoch);
    EXPECT_NE(other->m_visitedGC, g_GC.epoch);
}

// The two handler signatures differ in order and in argument form: a builtin gets the result first
// and an array of values, a native gets self first and an array of pointers to values. They answer
// 7 and 8, so a result shows which one ran.
struct CallRecord {
    static inline std::vector<std::string> calls;
    static void Builtin(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
    {
        // Reads args[0] and the class names of self and other unchecked, so a call needs at least
        // one argument, two non-null objects and a class name on each.
        calls.push_back("builtin self=" + std::string(reinterpret_cast<KXObjectBase*>(self)->m_class) +
                        " other=" + reinterpret_cast<KXObjectBase*>(other)->m_class + " argc=" + std::to_string(argc) +
                        " a0=" + std::to_string(args[0].val));
        RValue_InitReal(result, 7);
    }
    static void Native(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
    {
        // Reads args[1] and the GC owner, so it needs two arguments and an owner that is set for
        // the length of the call.
        calls.push_back("native self=" + std::string(reinterpret_cast<KXObjectBase*>(self)->m_class) +
                        " owner=" + GC_GetOwner()->m_class + " argc=" + std::to_string(argc) +
                        " a1=" + std::to_string(args[1]->val));
        RValue_InitReal(result, 8);
    }
};

TEST_F(ScriptRefTest, FunctionObjectsCallTheirHandlerWithTheBoundSelf)
{
    CallRecord::calls.clear();
    KXObjectBase* caller = NewStruct();
    caller->m_class = "caller";
    KXObjectBase* bound = NewStruct();
    bound->m_class = "bound";
    RValue args[2] = {Real(1), Real(2)};

    CScriptRef* builtin = ScriptRef_NewBuiltin(CallRecord::Builtin);
    ScopedValue r1;
    g_ValueHooks.callFunction(builtin, caller, 2, args, &r1);
    // The same function is called again with only the bound self changed; the log then shows it in
    // place of the caller as both self and other.
    builtin->m_boundThis = ObjectValue(bound);
    ScopedValue r2;
    g_ValueHooks.callFunction(builtin, caller, 2, args, &r2);

    ScopedValue holder;
    CScriptRef* native = RValue_NewScriptRef(&holder);
    native->m_callNative = CallRecord::Native;
    ScopedValue r3;
    g_ValueHooks.callFunction(native, caller, 2, args, &r3);

    // Script code needs the interpreter: nothing is called, the answer is undefined.
    ScopedValue holder2;
    CScriptRef* script = RValue_NewScriptRef(&holder2);
    ScopedValue r4;
    RValue_InitReal(&r4, 3);
    EXPECT_FALSE(ScriptRef_CallNative(script, caller, 0, nullptr, &r4));
    ScopedValue r5;
    g_ValueHooks.callFunction(script, caller, 0, nullptr, &r5);

    // Comparing the whole log also shows that the script function called nothing, since a fourth
    // entry would fail.
    EXPECT_EQ(CallRecord::calls, (std::vector<std::string>{
                                     "builtin self=caller other=caller argc=2 a0=1.000000",
                                     "builtin self=bound other=bound argc=2 a0=1.000000",
                                     "native self=caller owner=caller argc=2 a1=2.000000",
                                 }));
    EXPECT_EQ(r1->val, 7);
    EXPECT_EQ(r3->val, 8);
    EXPECT_EQ(r5->kind, VALUE_UNDEFINED);
    // The owner that the native handler saw as caller is gone again after the calls.
    EXPECT_EQ(GC_GetOwner(), nullptr);
}

void MarkerGetOwnProperty(KXObjectBase*, RValue*, const char*) {}
void MarkerDelete(KXObjectBase*, RValue*, const char*, bool) {}
int32_t MarkerDefine(KXObjectBase*, const char*, RValue*, bool) { return 1; }
void Getter(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
void Setter(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(ScriptRefTest, MethodObjectsAreRootedPlainObjectsWithAToString)
{
    g_ValueHooks.defaultGetOwnProperty = MarkerGetOwnProperty;
    KXObjectBase* early = Method_Create();  // before the root container: nothing roots it
    g_pGlobal = NewStruct();
    GC_CreateRootContainer(g_pGlobal);
    KXObjectBase* m = Method_Create();
    EXPECT_FALSE(g_pGCObjectContainer->Holds(early));
    EXPECT_TRUE(g_pGCObjectContainer->Holds(m));
    EXPECT_EQ(m->m_kind, OBJECT_KIND_STRUCT);
    EXPECT_STREQ(m->m_class, "[[Method]]");
    EXPECT_EQ(m->m_prototype, nullptr);
    EXPECT_TRUE(m->IsExtensible());
    EXPECT_EQ(m->m_getOwnProperty, MarkerGetOwnProperty);
    const RValue* toString = m->FindOwnVar(Code_Variable_FindId("toString"));
    ASSERT_NE(toString, nullptr);
    EXPECT_TRUE(RValue_IsFunctionObject(toString));
    EXPECT_EQ(toString->flags, 6u);
    // The shared method prototype is made once, and rooted once the container exists.
    EXPECT_EQ(Method_GetPrototype(), Method_GetPrototype());
    EXPECT_STREQ(Method_GetPrototype()->m_class, "[[Method]]");
    EXPECT_TRUE(g_pGCObjectContainer->Holds(Method_GetPrototype()));
}

TEST_F(ScriptRefTest, PropertyObjectsHoldTheirThreePointersAndTheDefaultHooks)
{
    g_ValueHooks.defaultGetOwnProperty = MarkerGetOwnProperty;
    g_ValueHooks.defaultDeleteProperty = MarkerDelete;
    g_ValueHooks.defaultDefineOwnProperty = MarkerDefine;
    // Static because the hook below is a lambda without captures and can't reach a local. It is
    // assigned separately so that a repeated run gets a new object and not the one from before.
    static KXObjectBase* objectPrototype = nullptr;
    objectPrototype = NewStruct();
    objectPrototype->m_GCgen = 4;
    g_ValueHooks.objectPrototype = [] { return objectPrototype; };
    KXObjectBase* self = NewStruct();

    KXObjectBase* p = Property_Create(self, Getter, Setter);
    EXPECT_EQ(p->m_kind, OBJECT_KIND_PROPERTY);
    EXPECT_STREQ(p->m_class, "Property");
    EXPECT_TRUE(p->IsExtensible());
    ASSERT_EQ(p->m_nvars, 3);
    for (int32_t s = 0; s < 3; ++s) EXPECT_EQ(p->m_slotArray[s].kind, VALUE_PTR);
    EXPECT_EQ(p->m_slotArray[PROPERTY_SLOT_SELF].ptr, self);
    EXPECT_EQ(p->m_slotArray[PROPERTY_SLOT_GETTER].ptr, reinterpret_cast<void*>(Getter));
    EXPECT_EQ(p->m_slotArray[PROPERTY_SLOT_SETTER].ptr, reinterpret_cast<void*>(Setter));
    EXPECT_EQ(p->m_getOwnProperty, MarkerGetOwnProperty);
    EXPECT_EQ(p->m_deleteProperty, MarkerDelete);
    EXPECT_EQ(p->m_defineOwnProperty, MarkerDefine);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(p));  // reported against the Object prototype

    // Property objects are pooled: a freed one comes back with new pointers.
    KXObjectBase_Free(p, true);
    // Null for self and setter shows that a reused object gets its slots written again; pointers
    // left from the first use would still be there.
    KXObjectBase* again = Property_Create(nullptr, Getter, nullptr);
    EXPECT_EQ(again, p);
    EXPECT_EQ(again->m_slotArray[PROPERTY_SLOT_SELF].ptr, nullptr);
    EXPECT_EQ(again->m_slotArray[PROPERTY_SLOT_SETTER].ptr, nullptr);
}

}  // namespace
