// Property access: reads through chains and accessors, definitions with their refusals, deletes,
// the element access of "Array" and "Arguments" objects, the property iterator and the tests on
// values.
#include "JSTestSupport.h"

#include <cmath>

namespace {

// Calls the runtime's property routines directly on objects built in C++, and checks both their
// answers and the state they leave behind. The static helpers shrink that state to short strings,
// so that one expectation covers a value together with its attribute flags or a whole list of
// names or elements. The accessor tests share the free functions Getter and Setter, which leave
// their traces in two globals; a test that looks at a trace resets it first.
class PropertiesTest : public JSRoutineTest {
protected:
    // Returns the routine's raw answer. The tests below see 1 for an accepted definition, 0 for a
    // refused one, and 2 for a refusal with throwFlag set, which comes back as a number here and
    // not as an exception.
    static int32_t Define(KXObjectBase* o, const char* name, RValue value, uint32_t flags, bool throwFlag = false)
    {
        RValue descriptor = WithFlags(value, flags);
        const int32_t answer = JS_DefaultDefineOwnProperty(o, name, &descriptor, throwFlag);
        RValue_Release(&descriptor);
        return answer;
    }
    // Looks at the object alone, never at its prototypes, and appends the flags as a decimal sum.
    // Enumerable counts 1, configurable 2 and writable 4, so "5/4" is the value 5 in a property
    // that is only writable, and RVF_DEFAULT shows as 7. An absent property gives "unset/0".
    static std::string Own(KXObjectBase* o, const char* name)
    {
        RValue r;
        JS_GetOwnProperty(o, &r, name);
        return Brief(r) + "/" + std::to_string(r.flags);
    }
    // Joins the names in the order the iterator yields them. The mask holds the flags a property
    // needs to be listed; a mask of 0 lists non-enumerable ones too.
    static std::string Names(KXObjectBase* o, bool walk, uint32_t mask = RVF_ENUMERABLE)
    {
        JS_PropertyIterator it(o, mask);
        it.walkPrototypes = walk;
        std::string all;
        JSScopedValue key;
        while (it.Next(&key.v)) all += (all.empty() ? "" : ",") + TextOf(key.v);
        return all;
    }
    // Fills the element store directly, from index 0 upwards, without going through JS_PutValue.
    // Elements stored this way are not enumerable, which the iterator test relies on.
    static KXObjectBase* Array(std::initializer_list<double> elements)
    {
        RValue made = Value_Undefined();
        KXObjectBase* array = JS_CreateArrayObject(&made, 2);
        int32_t i = 0;
        for (double d : elements) {
            const RValue v = Value_Real(d);
            JS_ArrayStore_SetElement(JS_ElementStoreOf(array), i++, &v);
        }
        return array;
    }
    // Reads the raw slots up to the element count, so gaps and trailing undefined elements show up
    // where a read by name could hide them.
    static std::string Elements(KXObjectBase* array)
    {
        KXObjectBase* store = JS_ElementStoreOf(array);
        std::string all;
        for (int32_t i = 0; i < JS_ElementCount(store); ++i) all += (i > 0 ? "," : "") + Brief(store->m_slotArray[i]);
        return all;
    }
};

// Counts the runs of Getter over all tests, so it has to be zeroed right before the read being
// counted.
int g_getterCalls = 0;
// Holds its own copy of the last value given to Setter, until the next Setter run or the test
// releases it.
RValue g_setValue;
// Answers with the class name of self, so the value read tells which object the getter ran on.
void Getter(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_getterCalls;
    RValue_InitString(result, reinterpret_cast<KXObjectBase*>(self)->m_class);
}
// The old value is released before the new one is copied in, because the global still owns it from
// the previous run.
void Setter(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_Release(&g_setValue);
    if (argc > 0) RValue_Copy(&g_setValue, &args[0]);
}

TEST_F(PropertiesTest, ReadsWalkTheChainAndRunGetters)
{
    KXObjectBase* proto = JS_NewOrdinaryObject();
    // The class name differs from that of proto, which is "Object"; that is how the accessor check
    // below tells the two apart.
    KXObjectBase* o = JS_NewObject(proto, "Child");
    proto->AddReal("inherited", 1, RVF_DEFAULT);
    o->AddReal("own", 2, RVF_DEFAULT);
    RValue r;
    JS_GetProperty(o, &r, "missing");
    EXPECT_EQ(r.Kind(), VALUE_UNSET) << "absent reads unset, not undefined";
    JS_GetProperty(o, &r, "never named");
    EXPECT_EQ(r.Kind(), VALUE_UNSET);
    EXPECT_EQ(Prop(o, "inherited"), "1");
    // The same name that Prop has just found through the prototype is absent when only the object
    // itself is asked.
    EXPECT_EQ(Own(o, "inherited"), "unset/0");
    EXPECT_EQ(Prop(o, "own"), "2");
    // Accessors: the getter runs with the object the read started from.
    proto->AddObject("computed", JS_CreateFunctionAccessor(Getter, Setter), RVF_DEFAULT);
    g_getterCalls = 0;
    EXPECT_EQ(Prop(o, "computed"), "Child");
    EXPECT_EQ(g_getterCalls, 1);
    // Without a getter the read gives undefined and not unset, since the property does exist.
    proto->AddObject("writeOnly", JS_CreateFunctionAccessor(nullptr, Setter), RVF_DEFAULT);
    EXPECT_EQ(Prop(o, "writeOnly"), "undefined");
    // A prototype cycle ends the walk.
    proto->m_prototype = o;
    // Neither object has the name, so the walk would go from o to proto and back without end if it
    // did not notice the loop.
    JS_GetProperty(o, &r, "missing");
    EXPECT_EQ(r.Kind(), VALUE_UNSET);
    proto->m_prototype = nullptr;
}

TEST_F(PropertiesTest, DefinitionsKeepTheAttributeRules)
{
    KXObjectBase* o = JS_NewOrdinaryObject();
    // Enumerable alone means neither writable nor configurable, the strictest state for the
    // redefinitions that follow.
    EXPECT_EQ(Define(o, "a", Value_Real(1), RVF_ENUMERABLE), 1);
    // Non-configurable, non-writable: the same value and attributes again succeed, others not.
    EXPECT_EQ(Define(o, "a", Value_Real(1), RVF_ENUMERABLE), 1);
    EXPECT_EQ(Define(o, "a", Value_Real(2), RVF_ENUMERABLE), 0);
    EXPECT_EQ(Define(o, "a", Value_Real(2), RVF_ENUMERABLE, true), 2);
    EXPECT_EQ(Define(o, "a", Value_Real(1), RVF_DEFAULT), 0);            // made configurable
    EXPECT_EQ(Define(o, "a", Value_Real(1), 0), 1);                      // enumerable dropped: allowed
    // The accepted redefinition is really stored: the flags go from 1 to 0 while the value stays.
    EXPECT_EQ(Own(o, "a"), "1/0");
    // A bool is never the same value, not even as itself.
    EXPECT_EQ(Define(o, "b", Bool(true), 0), 1);
    EXPECT_EQ(Define(o, "b", Bool(true), 0), 0);
    // Writable properties take new values; a data property becomes an accessor only while
    // configurable.
    EXPECT_EQ(Define(o, "c", Value_Real(1), RVF_WRITABLE), 1);
    // Writable is enough to change the value from 1 to 5, even though the property is not
    // configurable.
    EXPECT_EQ(Define(o, "c", Value_Real(5), RVF_WRITABLE), 1);
    EXPECT_EQ(Own(o, "c"), "5/4");
    EXPECT_EQ(Define(o, "c", Obj(JS_CreateFunctionAccessor(Getter, nullptr)), RVF_WRITABLE), 0);
    EXPECT_EQ(Define(o, "d", Value_Real(1), RVF_DEFAULT), 1);
    // RVF_DEFAULT includes the configurable flag that "c" lacked, so the same change from data to
    // accessor is accepted here.
    EXPECT_EQ(Define(o, "d", Obj(JS_CreateFunctionAccessor(Getter, nullptr)), RVF_DEFAULT), 1);
    // "Object" is the class of o as Getter reports it, so the stored value 1 is gone and the read
    // runs the accessor.
    EXPECT_EQ(Prop(o, "d"), "Object");
}

// The property is configurable, so its attributes give no ground for a refusal. The pair of
// accessors raises an error instead of giving one of the numeric answers, even with throwFlag
// unset.
TEST_F(PropertiesTest, RedefiningAnAccessorWithAnAccessorIsTheRuntimeError)
{
    KXObjectBase* o = JS_NewOrdinaryObject();
    EXPECT_EQ(Define(o, "d", Obj(JS_CreateFunctionAccessor(Getter, nullptr)), RVF_DEFAULT), 1);
    EXPECT_EQ(ThrownTextOf([&] { Define(o, "d", Obj(JS_CreateFunctionAccessor(Getter, Setter)), RVF_DEFAULT); }),
              "these are both accessors i guess??");
}

TEST_F(PropertiesTest, NonExtensibleObjectsRefuseNewProperties)
{
    KXObjectBase* o = JS_NewOrdinaryObject();
    o->AddReal("kept", 1, RVF_DEFAULT);
    // Clearing the flag blocks new names only. The property "kept", added before, still takes a
    // new value through its own attributes.
    o->m_flags &= ~OBJFLAG_EXTENSIBLE;
    EXPECT_EQ(Define(o, "fresh", Value_Real(1), RVF_DEFAULT), 0);
    EXPECT_EQ(Define(o, "fresh", Value_Real(1), RVF_DEFAULT, true), 2);
    EXPECT_EQ(Own(o, "fresh"), "unset/0");
    EXPECT_EQ(Define(o, "kept", Value_Real(3), RVF_DEFAULT), 1);
    EXPECT_EQ(Prop(o, "kept"), "3");
    const RValue v = Value_Real(9);
    EXPECT_EQ(JS_PutValue(o, &v, "fresh", false), 0);
    // A refused put with its last argument set throws, where a refused definition with throwFlag
    // set answers 2.
    EXPECT_NE(ThrownTextOf([&] { JS_PutValue(o, &v, "fresh", true); }).find("TypeError: NoMessage"), std::string::npos);
}

TEST_F(PropertiesTest, PutsRespectWritabilityAndRunSetters)
{
    KXObjectBase* proto = JS_NewOrdinaryObject();
    KXObjectBase* o = JS_NewObject(proto, "Object");
    // Enumerable but not writable. The put on o has to find this on the prototype and refuse,
    // without creating an own property.
    proto->AddReal("frozen", 1, RVF_ENUMERABLE);
    const RValue two = Value_Real(2);
    EXPECT_EQ(JS_PutValue(o, &two, "frozen", false), 0) << "an inherited read-only property cannot be shadowed";
    EXPECT_EQ(Own(o, "frozen"), "unset/0");
    EXPECT_EQ(JS_PutValue(o, &two, "plain", false), 1);
    // A property that a put creates gets all three attributes, 1 + 2 + 4 = 7.
    EXPECT_EQ(Own(o, "plain"), "2/7");
    o->AddReal("fixed", 1, RVF_ENUMERABLE | RVF_WRITABLE);
    EXPECT_EQ(JS_PutValue(o, &two, "fixed", false), 1);
    EXPECT_EQ(Own(o, "fixed"), "2/5") << "the own attributes stay";
    proto->AddObject("acc", JS_CreateFunctionAccessor(Getter, Setter), RVF_DEFAULT);
    // Gives the global a defined state before Setter releases it, and keeps a value left by
    // another test from passing for this one's.
    RValue_InitUndefined(&g_setValue);
    RValue text = Str("set me");
    EXPECT_NE(JS_PutValue(o, &text, "acc", false), 0);
    EXPECT_EQ(TextOf(g_setValue), "set me");
    // The write went to the inherited setter, so no own property was created to shadow the
    // accessor.
    EXPECT_EQ(Own(o, "acc"), "unset/0");
    RValue_Release(&text);
    RValue_Release(&g_setValue);
    // An inherited accessor without a setter takes the write and does nothing with it.
    proto->AddObject("getOnly", JS_CreateFunctionAccessor(Getter, nullptr), RVF_DEFAULT);
    EXPECT_NE(JS_PutValue(o, &two, "getOnly", false), 0);
    EXPECT_EQ(Own(o, "getOnly"), "unset/0");
    EXPECT_EQ(Prop(o, "getOnly"), "Object");
}

TEST_F(PropertiesTest, ArrayElementsGrowDeleteAndReadPastTheEnd)
{
    KXObjectBase* array = Array({1, 2});
    const RValue seven = Value_Real(7);
    // Index 5 lies beyond the two elements, so the store grows to six and the gap at 2, 3 and 4
    // fills with undefined.
    ASSERT_NE(JS_PutValue(array, &seven, "5", false), 0);
    EXPECT_EQ(Elements(array), "1,2,undefined,undefined,undefined,7");
    EXPECT_EQ(Prop(array, "length"), "6");
    KXObjectBase* three = Array({1, 2, 3});
    RValue r = Value_Undefined();
    // An index past the end answers false, and does not throw even though the last argument is
    // true.
    JS_DefaultDeleteProperty(three, &r, "5", true);
    EXPECT_EQ(Brief(r), "false");
    // Deleting inside the array empties the slot and moves nothing: the 3 stays at index 2 and the
    // count stays 3.
    JS_DefaultDeleteProperty(three, &r, "1", true);
    EXPECT_EQ(Brief(r), "true");
    EXPECT_EQ(Elements(three), "1,undefined,3");
    const RValue arrayValue = Obj(three);
    // 2.9 is cut to index 2 and reads 3, while -1 and 3 fall outside the elements 0 to 2 and read
    // undefined. The routine still answers 1 for those, meaning it has handled the read.
    const RValue indices[] = {Value_Real(2.9), Value_Real(-1), Int32(0), Value_Real(3)};
    const char* read[] = {"3", "undefined", "1", "undefined"};
    for (int i = 0; i < 4; ++i) {
        JSScopedValue element;
        EXPECT_EQ(JS_Array_GetElement(&arrayValue, &indices[i], &element.v), 1);
        EXPECT_EQ(Brief(element.v), read[i]) << i;
    }
    // The length accessor shortens and lengthens the store.
    const RValue one = Value_Real(1);
    JS_PutValue(three, &one, "length", false);
    EXPECT_EQ(Elements(three), "1");
    const RValue four = Value_Real(4);
    // Lengthening does not bring back what shortening removed: index 2 held 3 before and is
    // undefined now.
    JS_PutValue(three, &four, "length", false);
    EXPECT_EQ(Elements(three), "1,undefined,undefined,undefined");
    // An object of another class answers its named property, or leaves the read to the caller.
    KXObjectBase* plain = JS_NewOrdinaryObject();
    plain->AddReal("2", 22, RVF_DEFAULT);
    const RValue plainValue = Obj(plain);
    JSScopedValue element;
    // The index is Int32 0 and the object has no property "0", so the answer 0 hands the read
    // back. Index 2 below becomes the name "2" and is found.
    EXPECT_EQ(JS_Array_GetElement(&plainValue, &indices[2], &element.v), 0);
    const RValue two = Value_Real(2);
    EXPECT_EQ(JS_Array_GetElement(&plainValue, &two, &element.v), 1);
    EXPECT_EQ(Brief(element.v), "22");
}

TEST_F(PropertiesTest, DeletesOfNonConfigurablePropertiesFailOrThrowInStrictCode)
{
    KXObjectBase* o = JS_NewOrdinaryObject();
    // Lacks only the configurable flag, which is the one that decides a delete; being writable
    // does not help.
    o->AddReal("fixed", 1, RVF_ENUMERABLE | RVF_WRITABLE);
    o->AddReal("loose", 1, RVF_DEFAULT);
    RValue r = Value_Undefined();
    JS_DefaultDeleteProperty(o, &r, "fixed", false);
    EXPECT_EQ(Brief(r), "false");
    EXPECT_NE(ThrownTextOf([&] { JS_DefaultDeleteProperty(o, &r, "fixed", true); })
                  .find("TypeError: Trying to delete a non-configurable variable in a strict mode script."),
              std::string::npos);
    JS_DefaultDeleteProperty(o, &r, "loose", true);
    EXPECT_EQ(Brief(r), "true");
    EXPECT_EQ(Own(o, "loose"), "unset/0");
    // A missing name counts as deleted, even in strict mode.
    JS_DefaultDeleteProperty(o, &r, "absent", true);
    EXPECT_EQ(Brief(r), "true");
}

// The callee declares 4 parameters and gets 2 arguments. Indices 0 and 1 read the arguments, 2 and
// 3 lie within the callee's length and read undefined, and 4 onwards reads unset, while "length"
// is the argument count.
TEST_F(PropertiesTest, ArgumentsObjectsCoverTheCalleesLength)
{
    KXObjectBase* callee = JS_CreateNativeFunction(Getter, 4, false);
    RValue args[] = {Value_Real(10), Str("eleven")};
    RValue made = Value_Undefined();
    KXObjectBase* arguments = JS_CreateArgumentsObject(&made, callee, 2, args, false);
    // The caller's string is given up before any read, so "eleven" can only come from what the
    // arguments object keeps itself.
    RValue_Release(&args[1]);
    EXPECT_STREQ(arguments->m_class, "Arguments");
    EXPECT_EQ(Prop(arguments, "length"), "2");
    EXPECT_EQ(Prop(arguments, "0"), "10");
    EXPECT_EQ(Prop(arguments, "1"), "eleven");
    EXPECT_EQ(Prop(arguments, ""), "10") << "the empty name is element 0";
    EXPECT_EQ(Prop(arguments, "3"), "undefined");
    EXPECT_EQ(Prop(arguments, "4"), "unset");
    EXPECT_EQ(Prop(arguments, "callee"), "Function");
    // Writes beyond the count are kept, and stay out of reads.
    const RValue v = Value_Real(99);
    EXPECT_EQ(JS_Arguments_PutElement(arguments, &v, "9"), 1);
    EXPECT_EQ(Prop(arguments, "9"), "unset");
    EXPECT_EQ(JS_Arguments_PutElement(arguments, &v, "1"), 1);
    EXPECT_EQ(Prop(arguments, "1"), "99");
    RValue strict = Value_Undefined();
    // A strict arguments object carries no "callee" at all.
    KXObjectBase* strictArguments = JS_CreateArgumentsObject(&strict, callee, 0, nullptr, true);
    EXPECT_EQ(Prop(strictArguments, "callee"), "unset");
}

TEST_F(PropertiesTest, IteratorsListEnumerableNamesThenElementsThenUnshadowedPrototypes)
{
    KXObjectBase* base = JS_NewOrdinaryObject();
    base->AddReal("shared", 1, RVF_DEFAULT);
    base->AddReal("baseOnly", 1, RVF_DEFAULT);
    // Writable only, so the default mask skips it and a mask of 0 lists it.
    base->AddReal("hidden", 1, RVF_WRITABLE);
    KXObjectBase* o = JS_NewObject(base, "Object");
    o->AddReal("own", 1, RVF_DEFAULT);
    o->AddReal("shared", 2, RVF_DEFAULT);
    // The default mask would let this name and "gone" below through, yet neither is listed: one is
    // a name in double brackets, the other holds an unset value.
    o->AddReal("[[Internal]]", 1, RVF_DEFAULT);
    RValue unset = Unset();
    o->AddRValue("gone", &unset, RVF_DEFAULT);
    // Splits at the commas, sorts and joins again, so that "b,a" becomes "a,b". The expectations
    // then do not depend on the order in which named properties come out.
    auto sorted = [](std::string names) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= names.size();) {
            const size_t comma = names.find(',', at);
            parts.push_back(names.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::sort(parts.begin(), parts.end());
        std::string all;
        for (const std::string& p : parts) all += (all.empty() ? "" : ",") + p;
        return all;
    };
    EXPECT_EQ(sorted(Names(o, false)), "own,shared");
    EXPECT_EQ(sorted(Names(o, true)), "baseOnly,own,shared");
    EXPECT_EQ(sorted(Names(base, false, 0)), "baseOnly,hidden,shared");
    // Elements as literals make them (enumerable); written ones are not, but count without a mask.
    KXObjectBase* array = Array({5, 6});
    EXPECT_EQ(Names(array, false), "");
    // Compared unsorted on purpose: the named property "length" has to come before the elements.
    EXPECT_EQ(Names(array, false, 0), "length,0,1");
    // Sets the flag in the slot itself to imitate an element from a literal; only index 1 is then
    // listed.
    JS_ElementStoreOf(array)->m_slotArray[1].flags = RVF_DEFAULT;
    EXPECT_EQ(Names(array, false), "1");
    // A prototype cycle ends the walk.
    base->m_prototype = o;
    EXPECT_EQ(sorted(Names(o, true)), "baseOnly,own,shared");
    base->m_prototype = nullptr;
}

// Numbers compare as with ==, so NaN differs from itself and 0.0 equals -0.0. The kinds must match
// as well, which is why Int32 5 is not the same as real 5, and objects are the same only by
// identity.
TEST_F(PropertiesTest, SameValueAndTheKindTests)
{
    struct Case {
        RValue x, y;
        bool same;
    };
    KXObjectBase* o = JS_NewOrdinaryObject();
    Case cases[] = {
        {Value_Real(std::nan("")), Value_Real(std::nan("")), false},
        {Value_Real(0.0), Value_Real(-0.0), true},
        {Str("a"), Str("a"), true},
        {Value_Undefined(), Value_Undefined(), true},
        {Null(), Null(), true},
        {Obj(o), Obj(o), true},
        {Obj(o), Obj(JS_NewOrdinaryObject()), false},
        {Bool(true), Bool(true), false},
        {Int32(5), Int32(5), true},
        {Int32(5), Value_Real(5), false},
        {Int64(7), Int64(7), true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same) << Describe(c.x) << " / " << Describe(c.y);
        RValue_Release(&c.x);
        RValue_Release(&c.y);
    }
    const RValue function = Obj(JS_CreateNativeFunction(Getter, 0, false));
    EXPECT_TRUE(JS_IsCallable(&function));
    EXPECT_FALSE(JS_IsCallable(Undef()));
    const RValue unset = Unset();
    EXPECT_FALSE(JS_IsCallable(&unset));
    const RValue array = ArrayValue();
    // An array value raises an error, where undefined and unset simply answer false.
    EXPECT_EQ(ThrownTextOf([&] { JS_IsCallable(&array); }), "unhandled type for JS_IsCallable 2");
    const RValue accessor = Obj(JS_CreateFunctionAccessor(Getter, nullptr));
    EXPECT_FALSE(JS_IsDataDescriptor(&accessor));
    EXPECT_TRUE(JS_IsDataDescriptor(Undef()));
    // Unset is the empty descriptor and not a data descriptor, whereas undefined does count as
    // one.
    EXPECT_FALSE(JS_IsDataDescriptor(&unset));
    EXPECT_TRUE(JS_IsEmptyDescriptor(&unset));
}

}  // namespace
