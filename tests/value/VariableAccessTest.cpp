/*
 * Exercises the reading, writing and deleting of script variables on one object, by target, on the
 * global object and along the scope chain, plus display names and the gathering for with blocks.
 * The fixture registers four built-in variables backed by Registry, whose log shows when an access
 * went to the registry and not to an ordinary variable cell. Tests place instances in the object
 * lists, the room or a pending list, call the access function, then check the value, the cell, the
 * log or g_InstanceNotFound. The log and the room value are static, so SetUp resets them for each
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectModelFakes.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"

namespace {

// Registry: instance variables "x" and "id" (read-only), then the game-wide "room" and "fps"
// (read-only). Each getter and setter records what it was called with.
struct Registry {
    static inline std::vector<std::string> calls;
    static inline double room = 0;
    // Names self for the log: the id for an instance, otherwise the class name, or a fixed word
    // when there is none. The kind is checked before the cast because plain structs are passed as
    // CInstance too.
    static std::string Who(CInstance* self)
    {
        auto* o = reinterpret_cast<KXObjectBase*>(self);
        if (o == nullptr) return "null";
        if (o->m_kind == OBJECT_KIND_INSTANCE) return std::to_string(static_cast<CInstance*>(o)->i_id);
        return o->m_class != nullptr ? o->m_class : "object";
    }
    static bool GetX(CInstance* self, int32_t index, RValue* result)
    {
        // Logged before the kind check, so a call that is then refused still leaves an entry. The
        // struct test needs this when it expects an empty log.
        calls.push_back("get x " + Who(self) + " " + std::to_string(index));
        auto* o = reinterpret_cast<KXObjectBase*>(self);
        if (o == nullptr || o->m_kind != OBJECT_KIND_INSTANCE) return false;
        RValue_InitReal(result, static_cast<CInstance*>(o)->x);
        return true;
    }
    static bool SetX(CInstance* self, int32_t, RValue* value)
    {
        calls.push_back("set x " + Who(self));
        // Casts without a kind check, so self must be an instance. The double is narrowed to
        // float; the values written here, such as 7, survive that exactly.
        static_cast<CInstance*>(reinterpret_cast<KXObjectBase*>(self))->x = static_cast<float>(value->val);
        return true;
    }
    static bool GetId(CInstance* self, int32_t, RValue* result)
    {
        RValue_InitReal(result, static_cast<CInstance*>(reinterpret_cast<KXObjectBase*>(self))->i_id);
        return true;
    }
    static bool GetRoom(CInstance* self, int32_t, RValue* result)
    {
        calls.push_back("get room " + Who(self));
        RValue_InitReal(result, room);
        return true;
    }
    static bool SetRoom(CInstance* self, int32_t, RValue* value)
    {
        calls.push_back("set room " + Who(self));
        room = value->val;
        return true;
    }
    static bool GetFps(CInstance*, int32_t, RValue* result)
    {
        RValue_InitReal(result, 60);
        return true;
    }
};

// Registry ids follow the order of the Variable_BuiltIn_Add calls in SetUp, so a variable added or
// moved there changes these numbers.
constexpr int32_t kX = 0, kId = 1, kRoom = 2, kFps = 3;

class VariableAccessTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        Code_Variable_Init(4, 4);
        Variable_BuiltIn_Add("x", Registry::GetX, Registry::SetX);
        // A null setter makes the variable read-only: writing it raises an error.
        Variable_BuiltIn_Add("id", Registry::GetId, nullptr);
        // Variables added from here on are game-wide and reach the registry on structs too; the
        // ones before it do so on instances only. Moving a line across this call changes what a
        // struct does with that name.
        Variable_BuiltIn_BeginGlobalGroup();
        Variable_BuiltIn_Add("room", Registry::GetRoom, Registry::SetRoom);
        Variable_BuiltIn_Add("fps", Registry::GetFps, nullptr);
        Registry::calls.clear();
        Registry::room = 0;
        // The global object needs room for variables: without a slot array, Variable_GetGlobal
        // returns false, as a later test shows.
        g_pGlobal = KXObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        Fakes().Object(3, "obj_parent");
        Fakes().Object(4, "obj_child", 3);
        Fakes().Object(7, "obj_empty");
    }
    static int32_t Var(const char* name) { return Code_Variable_FindOrAddInstance(name); }
    // An instance in the current room's list.
    static CInstance* InRoom(int32_t id, int32_t object)
    {
        // Make alone is enough for a lookup by id or object; target -3 goes by the room's list, so
        // the instance is entered there as well.
        CInstance* i = Make(id, object);
        Fakes().room.instances.InsertByDepth(i);
        Fakes().roomIsCurrent = true;
        return i;
    }
    static double ReadReal(KXObjectBase* o, int32_t id)
    {
        RValue r;
        // Unset beforehand so that the release below is valid even when the read fails and writes
        // nothing.
        RValue_InitUnset(&r);
        EXPECT_TRUE(Variable_GetFromInstance(o, id, ARRAY_INDEX_NONE, &r, false, false));
        const double d = r.val;
        RValue_Release(&r);
        return d;
    }
    static double TargetReal(int32_t target, int32_t id)
    {
        RValue r;
        RValue_InitUnset(&r);
        const bool produced = Variable_GetByTarget(target, id, ARRAY_INDEX_NONE, &r, false, false);
        // -999 stands for no value, be it a missing instance or a result that is not a real. Tests
        // check g_InstanceNotFound to know that the instance was what was missing.
        const double d = produced && r.kind == VALUE_REAL ? r.val : -999;
        RValue_Release(&r);
        return d;
    }
};

// ---------------------------------------------------------------------------------------------
// Reads of one object

TEST_F(VariableAccessTest, BuiltinIdsGoToTheRegistryOnInstancesAndForGameWideVariables)
{
    CInstance* i = Make(100001, 3, 12.0f);
    EXPECT_EQ(ReadReal(i, kX), 12.0);
    RValue r;
    RValue_InitUnset(&r);
    EXPECT_TRUE(Variable_GetFromInstance(i, kX, 5, &r, false, false));
    KXObjectBase* s = NewStruct();
    s->m_class = "Object";
    Registry::room = 4;
    EXPECT_EQ(ReadReal(s, kRoom), 4.0);
    // The first entry comes from the read without an index: ARRAY_INDEX_NONE arrives at the getter
    // as -2147483648, while the index 5 is passed through unchanged.
    EXPECT_EQ(Registry::calls, (std::vector<std::string>{"get x 100001 -2147483648", "get x 100001 5", "get room Object"}));
    // An id beyond the registry, and a negative one, read nothing.
    EXPECT_FALSE(Variable_GetFromInstance(i, 400, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_FALSE(Variable_GetFromInstance(i, -7, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_FALSE(Variable_GetFromInstance(nullptr, Var("a"), ARRAY_INDEX_NONE, &r, false, false));
}

TEST_F(VariableAccessTest, AStructKeepsInstanceBuiltinsAsOrdinaryVariables)
{
    KXObjectBase* proto = NewStruct();
    KXObjectBase* s = NewStruct();
    s->m_prototype = proto;
    RValue r;
    RValue_InitUnset(&r);
    // x is not game-wide, so on a struct the id leads to the variable of that name and not to
    // GetX. Neither s nor its prototype has one yet.
    EXPECT_FALSE(Variable_GetFromInstance(s, kX, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(s->FindOwnVar(Var("x")), nullptr);  // looking made nothing
    proto->AddReal("x", 3, 0);                     // by name, in the prototype
    EXPECT_EQ(ReadReal(s, kX), 3.0);
    s->AddReal("x", 5, 0);                         // by name, in the struct itself
    EXPECT_EQ(ReadReal(s, kX), 5.0);
    EXPECT_TRUE(Registry::calls.empty());
}

TEST_F(VariableAccessTest, NamedVariablesComeFromTheObjectItsPrototypesAndTheStatics)
{
    static KXObjectBase* statics = nullptr;
    statics = NewStruct();
    KXObjectBase* proto = NewStruct();
    KXObjectBase* s = NewStruct();
    s->m_prototype = proto;
    const int32_t a = Var("a");
    statics->AddReal("a", 1, 0);
    RValue r;
    RValue_InitUnset(&r);
    EXPECT_FALSE(Variable_GetFromInstance(s, a, ARRAY_INDEX_NONE, &r, false, false));
    // The same name is now added from the farthest place to the nearest. Each read must give the
    // newest value, 1 from the statics, 2 from the prototype, 3 from the object, so a wrong search
    // order fails at the step concerned.
    g_ValueHooks.runningStatics = [] { return statics; };
    EXPECT_EQ(ReadReal(s, a), 1.0);
    proto->AddReal("a", 2, 0);
    EXPECT_EQ(ReadReal(s, a), 2.0);
    s->AddReal("a", 3, 0);
    EXPECT_EQ(ReadReal(s, a), 3.0);
    EXPECT_EQ(g_pHoldingObject, nullptr);

    // With write intent a missing variable becomes an empty array of the object.
    const int32_t fresh = Var("fresh");
    // Puts the object in an older generation than the array about to be made in it; generation 0
    // must then remember that array, or a collection of the young objects could miss that it is in
    // use.
    s->m_GCgen = 2;
    ScopedValue element;
    EXPECT_TRUE(Variable_GetFromInstance(s, fresh, 0, &element, true, true));
    EXPECT_EQ(element->kind, VALUE_PTR);  // the element cell for the write that follows
    const RValue* cell = s->FindOwnVar(fresh);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->kind, VALUE_ARRAY);
    EXPECT_EQ(cell->pArray->m_length, 1);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(cell->pArray));
}

// The holding object and GC owner a property's getter sees.
void RecordHolder(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Both globals are logged from inside the getter, as they are null again once the access
    // returns.
    Registry::calls.push_back(std::string("holder ") + (g_pHoldingObject != nullptr ? g_pHoldingObject->m_class : "null") + " owner " +
                              (GC_GetOwner() != nullptr ? GC_GetOwner()->m_class : "null"));
    RValue_InitReal(result, 9);
}

TEST_F(VariableAccessTest, TheHoldingObjectIsTheOwnerOfTheCellDuringTheAccess)
{
    KXObjectBase* proto = NewStruct();
    proto->m_class = "proto";
    KXObjectBase* s = NewStruct();
    s->m_class = "child";
    s->m_prototype = proto;
    // The property lies in the prototype but is read through s, so the log tells whether the
    // holder is the object that has the cell or the one that was asked.
    proto->AddObject("p", Property_Create(nullptr, RecordHolder, nullptr), 0);
    EXPECT_EQ(ReadReal(s, Var("p")), 9.0);
    EXPECT_EQ(Registry::calls, std::vector<std::string>{"holder proto owner proto"});
    EXPECT_EQ(g_pHoldingObject, nullptr);
    EXPECT_EQ(GC_GetOwner(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reads by target

TEST_F(VariableAccessTest, ReadsByTargetTakeTheFirstActiveInstance)
{
    const int32_t hp = Var("hp");
    // Each instance has its own hp, so the value read names the instance that answered: 1 is
    // deactivated, 2 is active, 3 is destroyed.
    CInstance* asleep = InRoom(100001, 3);
    asleep->AddReal("hp", 1, 0);
    asleep->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    CInstance* child = InRoom(100002, 4);
    child->AddReal("hp", 2, 0);
    CInstance* gone = Make(100003, 7);
    gone->AddReal("hp", 3, 0);
    gone->m_InstanceFlags |= INSTANCE_DESTROYED;

    EXPECT_EQ(TargetReal(-3, hp), 2.0);
    EXPECT_FALSE(g_InstanceNotFound);
    EXPECT_EQ(TargetReal(3, hp), 2.0);  // through the child object
    EXPECT_EQ(TargetReal(100001, hp), 1.0);  // by id a deactivated instance still answers
    EXPECT_EQ(TargetReal(100003, hp), -999);  // a destroyed one does not
    EXPECT_TRUE(g_InstanceNotFound);
    // A read that succeeds must clear the flag left by the failed read before it.
    EXPECT_EQ(TargetReal(100002, hp), 2.0);
    EXPECT_FALSE(g_InstanceNotFound);
    // Apart from the negative targets, 7 is an object whose one instance is destroyed, 9 is no
    // known object and 100099 is no known id.
    for (int32_t target : {-1, -2, -4, -5, -7, -16, 7, 9, 100099}) {
        EXPECT_EQ(TargetReal(target, hp), -999) << target;
        EXPECT_TRUE(g_InstanceNotFound) << target;
    }
}

TEST_F(VariableAccessTest, AnObjectWhoseOnlyInstanceIsDeactivatedHasNoValue)
{
    CInstance* only = Make(100001, 3);
    only->AddReal("hp", 1, 0);
    only->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(TargetReal(3, Var("hp")), -999);
    EXPECT_TRUE(g_InstanceNotFound);
    // An instance waiting in a pending list counts for its object.
    auto* pending = new CInstance(0, 0, 100002, 4, false);
    pending->AddReal("hp", 5, 0);
    PendingActivationList.AddUnique(pending);
    // The pending instance is of the child object 4 and still answers for 3. Gathering for a with
    // block differs: there the pending lists match the object exactly.
    EXPECT_EQ(TargetReal(3, Var("hp")), 5.0);
    EXPECT_FALSE(g_InstanceNotFound);
}

// ---------------------------------------------------------------------------------------------
// Writes

void CountingSetter(RValue*, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // A property setter gets a pointer to the value in args[0] and the index in args[1].
    // ARRAY_INDEX_NONE marks a write without an index, which is logged without the suffix.
    const int64_t index = args[1].v64;
    Registry::calls.push_back("setter " + Registry::Who(self) + " " + std::to_string(static_cast<RValue*>(args[0].ptr)->val) +
                              (index != ARRAY_INDEX_NONE ? " at " + std::to_string(index) : ""));
}

TEST_F(VariableAccessTest, WritingAVariableOfThePrototypeMakesAnOwnOneUnlessItIsAProperty)
{
    KXObjectBase* proto = NewStruct();
    KXObjectBase* s = NewStruct();
    s->m_class = "child";
    s->m_prototype = proto;
    proto->AddReal("a", 1, 0);
    proto->AddObject("p", Property_Create(nullptr, RecordHolder, CountingSetter), 0);

    RValue two = Real(2);
    // An ordinary variable of the prototype is not written through: s gets a cell of its own with
    // 2 and the prototype keeps 1.
    EXPECT_TRUE(Variable_SetOnInstance(s, Var("a"), ARRAY_INDEX_NONE, &two));
    EXPECT_EQ(ReadReal(s, Var("a")), 2.0);
    EXPECT_EQ(ReadReal(proto, Var("a")), 1.0);

    EXPECT_TRUE(Variable_SetOnInstance(s, Var("p"), ARRAY_INDEX_NONE, &two));
    // No own cell may appear here, since it would hide the property and later writes would no
    // longer reach the setter.
    EXPECT_EQ(s->FindOwnVar(Var("p")), nullptr);
    EXPECT_EQ(Registry::calls, std::vector<std::string>{"setter child 2.000000"});
    // Written with an index, the shared property stays as it is and its setter gets the write
    // with the index (array-valued properties take or refuse single elements themselves).
    EXPECT_TRUE(Variable_SetOnInstance(s, Var("p"), 1, &two));
    EXPECT_TRUE(RValue_IsPropertyObject(proto->FindOwnVar(Var("p"))));
    EXPECT_EQ(s->FindOwnVar(Var("p")), nullptr);
    EXPECT_EQ(Registry::calls, (std::vector<std::string>{"setter child 2.000000", "setter child 2.000000 at 1"}));
    // An own property cell written with an index is not turned into an array either.
    KXObjectBase* own = NewStruct();
    own->m_class = "own";
    own->AddObject("p", Property_Create(nullptr, RecordHolder, CountingSetter), 0);
    EXPECT_TRUE(Variable_SetOnInstance(own, Var("p"), 3, &two));
    EXPECT_TRUE(RValue_IsPropertyObject(own->FindOwnVar(Var("p"))));
    EXPECT_EQ(Registry::calls.back(), "setter own 2.000000 at 3");
}

TEST_F(VariableAccessTest, BuiltinWritesGoToTheRegistryOrRaiseForReadOnlyVariables)
{
    CInstance* i = Make(100001, 3);
    RValue seven = Real(7);
    EXPECT_TRUE(Variable_SetOnInstance(i, kX, ARRAY_INDEX_NONE, &seven));
    EXPECT_EQ(i->x, 7.0f);
    KXObjectBase* s = NewStruct();
    s->m_class = "Object";
    EXPECT_TRUE(Variable_SetOnInstance(s, kRoom, ARRAY_INDEX_NONE, &seven));
    EXPECT_EQ(Registry::room, 7.0);
    EXPECT_EQ(Registry::calls, (std::vector<std::string>{"set x 100001", "set room Object"}));

    EXPECT_EQ(RaisedText([&] { Variable_SetOnInstance(i, kId, ARRAY_INDEX_NONE, &seven); }), "unable to set built in variable id\n");
    EXPECT_EQ(RaisedText([&] { Variable_SetOnInstance(s, kFps, ARRAY_INDEX_NONE, &seven); }), "unable to set built in variable fps\n");
    // Within this scope an error is recorded instead of thrown, so the return value can be
    // checked. Id 450 lies beyond the registry: a write raises for it, while a read of id 400 just
    // returns false.
    ValueErrorCaptureScope capture;
    EXPECT_FALSE(Variable_SetOnInstance(i, 450, ARRAY_INDEX_NONE, &seven));
    EXPECT_TRUE(capture.Raised());

    // An instance built-in on a struct is an ordinary variable: its name's cell when it has one.
    Registry::calls.clear();
    EXPECT_TRUE(Variable_SetOnInstance(s, kX, ARRAY_INDEX_NONE, &seven));
    EXPECT_EQ(ReadReal(s, kX), 7.0);
    KXObjectBase* named = NewStruct();
    named->AddReal("x", 1, 0);
    // The write uses the registry id, the check the id of the name: both must lead to the same
    // cell.
    EXPECT_TRUE(Variable_SetOnInstance(named, kX, ARRAY_INDEX_NONE, &seven));
    EXPECT_EQ(ReadReal(named, Var("x")), 7.0);
    EXPECT_TRUE(Registry::calls.empty());
}

TEST_F(VariableAccessTest, WritesByTargetReachEveryActiveInstance)
{
    const int32_t hp = Var("hp");
    CInstance* a = InRoom(100001, 3);
    CInstance* b = InRoom(100002, 4);
    CInstance* asleep = InRoom(100003, 3);
    asleep->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    auto* pending = new CInstance(0, 0, 100004, 4, false);
    // Made without Make and put only in a pending list, so target 3 finds it and target -3 does
    // not.
    PendingObjectChangeList.AddUnique(pending);

    RValue one = Real(1);
    EXPECT_TRUE(Variable_SetByTarget(3, hp, ARRAY_INDEX_NONE, &one));
    for (CInstance* i : {a, b, pending}) EXPECT_EQ(ReadReal(i, hp), 1.0) << i->i_id;
    EXPECT_EQ(asleep->FindOwnVar(hp), nullptr);

    RValue two = Real(2);
    EXPECT_TRUE(Variable_SetByTarget(-3, hp, ARRAY_INDEX_NONE, &two));
    for (CInstance* i : {a, b}) EXPECT_EQ(ReadReal(i, hp), 2.0) << i->i_id;
    EXPECT_EQ(ReadReal(pending, hp), 1.0);  // not in the room's list

    RValue three = Real(3);
    EXPECT_TRUE(Variable_SetByTarget(100003, hp, ARRAY_INDEX_NONE, &three));  // by id, even deactivated
    EXPECT_EQ(ReadReal(asleep, hp), 3.0);
    // Other negative targets write nothing and raise nothing.
    for (int32_t target : {-1, -2, -4, -5, -7}) EXPECT_FALSE(Variable_SetByTarget(target, hp, ARRAY_INDEX_NONE, &three)) << target;
}

TEST_F(VariableAccessTest, WritesToTargetsWithoutInstancesRaise)
{
    RValue one = Real(1);
    const int32_t hp = Var("hp");
    // Object 3 has an instance here, but a destroyed one, so both target 3 and the id 100005 must
    // raise.
    CInstance* gone = Make(100005, 3);
    gone->m_InstanceFlags |= INSTANCE_DESTROYED;
    struct Case {
        int32_t target;
        const char* text;
    };
    // The name part appears only for object indices, and an index without an object prints as
    // '(null)'. The target -3 and instance ids give the short text.
    const Case cases[] = {
        {-3, "Unable to find any instance for object index '-3'"},
        {7, "Unable to find any instance for object index '7' name 'obj_empty'"},
        {9, "Unable to find any instance for object index '9' name '(null)'"},
        {3, "Unable to find any instance for object index '3' name 'obj_parent'"},
        {100099, "Unable to find any instance for object index '100099'"},
        {100005, "Unable to find any instance for object index '100005'"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { Variable_SetByTarget(c.target, hp, ARRAY_INDEX_NONE, &one); }), c.text) << c.target;
    ValueErrorCaptureScope capture;
    EXPECT_FALSE(Variable_SetByTarget(-3, hp, ARRAY_INDEX_NONE, &one));
    EXPECT_TRUE(capture.Raised());
}

// ---------------------------------------------------------------------------------------------
// Globals and the global scope chain

void ShowMessage(RValue* result, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_InitReal(result, 100 + argc); }

TEST_F(VariableAccessTest, AnUnsetGlobalNamedLikeABuiltinIsAMethodValue)
{
    g_ValueHooks.findBuiltinFunction = [](const char* name) -> BuiltinHandler {
        return std::string(name) == "show_message" ? ShowMessage : nullptr;
    };
    const int32_t id = Var("show_message");
    ScopedValue r;
    ASSERT_TRUE(Variable_GetGlobal(id, ARRAY_INDEX_NONE, &r, false, false));
    ASSERT_TRUE(RValue_IsFunctionObject(&r.v));
    EXPECT_EQ(static_cast<CScriptRef*>(r->pObj)->m_callBuiltin, ShowMessage);
    ScopedValue called;
    RValue arg = Real(0);
    // One argument is passed, so the handler answers 100 + 1 = 101, which shows that the argument
    // count arrives.
    g_ValueHooks.callFunction(r->pObj, g_pGlobal, 1, &arg, &called);
    EXPECT_EQ(called->val, 101);

    // Other unset globals read as unset; a global the game set reads as itself.
    ScopedValue other;
    // An unset global still counts as a successful read, unlike a missing variable of an object,
    // for which Variable_GetFromInstance returns false.
    EXPECT_TRUE(Variable_GetGlobal(Var("score"), ARRAY_INDEX_NONE, &other, false, false));
    EXPECT_EQ(other->kind, VALUE_UNSET);
    RValue five = Real(5);
    Variable_SetGlobal(id, ARRAY_INDEX_NONE, &five);
    ScopedValue shadowed;
    EXPECT_TRUE(Variable_GetGlobal(id, ARRAY_INDEX_NONE, &shadowed, false, false));
    EXPECT_EQ(shadowed->val, 5);
}

TEST_F(VariableAccessTest, TheFirstWriteOfAGlobalGivesItFlags7)
{
    const int32_t score = Var("score");
    RValue five = Real(5);
    Variable_SetGlobal(score, ARRAY_INDEX_NONE, &five);
    RValue* cell = g_pGlobal->FindOwnVar(score);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, 7u);
    // Changed by hand so that the next writes show whether they keep the flags; a cell left at 7
    // could not tell keeping from setting again.
    cell->flags = RVF_ENUMERABLE;
    RValue six = Real(6);
    Variable_SetGlobal(score, ARRAY_INDEX_NONE, &six);
    EXPECT_EQ(cell->flags, RVF_ENUMERABLE);
    EXPECT_EQ(cell->val, 6);
    // An element write keeps the flags too.
    Variable_SetGlobal(score, 2, &six);
    EXPECT_EQ(cell->kind, VALUE_ARRAY);
    EXPECT_EQ(cell->flags, RVF_ENUMERABLE);

    // Write intent turns the global into an array and hands out the element.
    const int32_t list = Var("list");
    ScopedValue element;
    EXPECT_TRUE(Variable_GetGlobal(list, 1, &element, true, true));
    EXPECT_EQ(element->kind, VALUE_PTR);
    EXPECT_EQ(g_pGlobal->FindOwnVar(list)->pArray->m_length, 2);

    // A global object without variables answers nothing.
    g_pGlobal = NewStruct();
    ScopedValue none;
    EXPECT_FALSE(Variable_GetGlobal(score, ARRAY_INDEX_NONE, &none, false, false));
}

void Getter42(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue*)
{
    Registry::calls.push_back("getter " + Registry::Who(self) + " " + std::to_string(argc));
    RValue_InitReal(result, 42);
}
void SetterRecord(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // An accessor's setter gets the value itself in args[0], where a property's setter gets a
    // pointer to it.
    Registry::calls.push_back("setter " + Registry::Who(self) + " " + std::to_string(argc) + " " + std::to_string(args[0].val));
}

TEST_F(VariableAccessTest, TheScopeChainFindsTheFirstScopeThatHasTheVariable)
{
    g_pGlobal->m_class = "global";
    KXObjectBase* outer = NewStruct();
    outer->m_class = "outer";
    // The chain starts at g_pGlobal and goes on through m_pScopeLink, so outer is the second
    // scope.
    g_pGlobal->m_pScopeLink = outer;
    const int32_t a = Var("a");
    outer->AddReal("a", 1, RVF_DEFAULT);
    ScopedValue r;
    ASSERT_TRUE(Variable_GetFromScopeChain(a, ARRAY_INDEX_NONE, &r));
    EXPECT_EQ(r->val, 1);

    // Written where it was found; an unknown one goes to the head with flags 7.
    RValue two = Real(2);
    Variable_SetInScopeChain(a, ARRAY_INDEX_NONE, &two);
    EXPECT_EQ(outer->FindOwnVar(a)->val, 2);
    EXPECT_EQ(outer->FindOwnVar(a)->flags, RVF_DEFAULT);
    const int32_t b = Var("b");
    Variable_SetInScopeChain(b, ARRAY_INDEX_NONE, &two);
    EXPECT_EQ(g_pGlobal->FindOwnVar(b)->flags, 7u);
    EXPECT_EQ(outer->FindOwnVar(b), nullptr);

    // Deleting: a configurable variable becomes unset, a non-configurable one stays.
    outer->FindOwnVar(a)->flags = RVF_ENUMERABLE;
    // With RVF_ENUMERABLE alone the variable is not configurable, so the delete is refused and
    // reported as false.
    EXPECT_FALSE(Variable_DeleteFromScopeChain(a, ARRAY_INDEX_NONE));
    EXPECT_EQ(outer->FindOwnVar(a)->val, 2);
    // b was given flags 7 by its first write, which makes it deletable. The cell stays in place
    // and only turns unset.
    EXPECT_TRUE(Variable_DeleteFromScopeChain(b, ARRAY_INDEX_NONE));
    EXPECT_EQ(g_pGlobal->FindOwnVar(b)->kind, VALUE_UNSET);
    EXPECT_TRUE(Variable_DeleteFromScopeChain(Var("nowhere"), ARRAY_INDEX_NONE));
    ScopedValue missing;
    // An unset cell counts as absent for the chain, so the read fails although the cell of b still
    // exists.
    EXPECT_FALSE(Variable_GetFromScopeChain(b, ARRAY_INDEX_NONE, &missing));

    // An accessor runs its getter and setter with the scope as self.
    KXObjectBase* accessor = KXObjectBase_Alloc(2, VALUE_UNDEFINED, OBJECT_KIND_ACCESSOR, true);
    accessor->m_slotArray[0] = ObjectValue(ScriptRef_NewBuiltin(Getter42));
    // Slot 0 is the getter and gets the kind VALUE_ACCESSOR; slot 1 is the setter and stays an
    // object value.
    accessor->m_slotArray[0].kind = VALUE_ACCESSOR;
    accessor->m_slotArray[1] = ObjectValue(ScriptRef_NewBuiltin(SetterRecord));
    outer->AddObject("c", accessor, RVF_DEFAULT);
    ScopedValue got;
    ASSERT_TRUE(Variable_GetFromScopeChain(Var("c"), ARRAY_INDEX_NONE, &got));
    EXPECT_EQ(got->val, 42);
    RValue seven = Real(7);
    Variable_SetInScopeChain(Var("c"), ARRAY_INDEX_NONE, &seven);
    EXPECT_EQ(Registry::calls, (std::vector<std::string>{"getter outer 0", "setter outer 1 7.000000"}));
    // The write must run the setter and leave the accessor in the cell; storing 7 over it would
    // lose both functions.
    EXPECT_EQ(outer->FindOwnVar(Var("c"))->pObj, accessor);
}

// ---------------------------------------------------------------------------------------------
// Display names and with lists

TEST_F(VariableAccessTest, TargetNamesForErrorTexts)
{
    CInstance* player = Make(100001, 3);
    auto* orphan = new CInstance(0, 0, 100002, 9, false);  // no object of that index
    KXObjectBase* accessor = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR, false);
    KXObjectBase* function = ScriptRef_NewBuiltin(nullptr);
    auto asSelf = [](KXObjectBase* o) { return reinterpret_cast<CInstance*>(o); };
    auto withClass = [](const char* cls) {
        KXObjectBase* s = NewStruct();
        s->m_class = cls;
        return s;
    };
    struct Case {
        CInstance* self;
        int32_t target;
        const char* name;
        bool notFound;
    };
    // Expected names lose the qvl_Script_ prefix, as in Point, and a name of the form
    // ___struct___3 is reduced to struct, with or without that prefix. Object 7 exists but has no
    // instance, so its own name is not given.
    const Case cases[] = {
        {player, -1, "obj_parent", false},
        {asSelf(accessor), -1, "accessor", false},
        {asSelf(function), -1, "function", false},
        {asSelf(withClass("qvl_Script_Point")), -1, "Point", false},
        {asSelf(withClass("qvl_Script____struct___12")), -1, "struct", false},
        {asSelf(withClass("___struct___3")), -1, "struct", false},
        {asSelf(withClass("Object")), -1, "Object", false},
        {asSelf(NewStruct()), -1, "<unknown_object>", true},
        {orphan, -1, "<unknown_object>", true},
        {nullptr, -1, "<unknown_object>", true},
        {nullptr, 100001, "obj_parent", false},
        {nullptr, 3, "obj_parent", false},
        {nullptr, 7, "<unknown_object>", true},
    };
    for (const Case& c : cases) {
        // Reset for each case, or a flag left by the case before would pass for an answer of this
        // one.
        g_InstanceNotFound = false;
        EXPECT_STREQ(Code_Variable_TargetName(c.self, player, c.target), c.name) << c.name << " " << c.target;
        EXPECT_EQ(g_InstanceNotFound, c.notFound) << c.name;
    }
    EXPECT_STREQ(Code_Variable_TargetName(nullptr, player, -2), "obj_parent");
}

TEST_F(VariableAccessTest, AWithBlockGathersTheActiveInstancesOfTheObjectAndItsChildrenThenThePendingOnes)
{
    Make(100001, 3);
    Make(100002, 3)->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    Make(100003, 3);
    Make(100004, 4);  // a child object's instance
    auto* changing = new CInstance(0, 0, 100005, 3, false);
    auto* childPending = new CInstance(0, 0, 100006, 4, false);  // pending lists match the object exactly
    auto* activating = new CInstance(0, 0, 100007, 3, false);
    PendingObjectChangeList.AddUnique(changing);
    PendingObjectChangeList.AddUnique(childPending);
    PendingActivationList.AddUnique(activating);

    std::vector<int32_t> gathered;
    Instance_GatherForWith(Fakes().Find(3), [](CInstance* i, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(i->i_id); },
                           &gathered);
    // Object 3's own instances come first, then the child's 100004, then 100005 from the change
    // list and 100007 from the activation list. Missing are 100002, which is deactivated, and
    // 100006, whose object is 4.
    EXPECT_EQ(gathered, (std::vector<int32_t>{100001, 100003, 100004, 100005, 100007}));
    gathered.clear();
    Instance_GatherForWith(nullptr, [](CInstance*, void*) {}, &gathered);
    EXPECT_TRUE(gathered.empty());
}

}  // namespace
