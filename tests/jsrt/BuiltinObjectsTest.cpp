// The built-in constructors and prototypes called from compiled code, under both loops: each
// case is a program that reads a constructor or function from the global object, calls its
// method with arguments and returns the result (or throws), as one table per object.
#include "JSTestSupport.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>

#include "jsrt/BuiltinObjects.h"
#include "platform/Console.h"
#include "support/ConsoleCapture.h"

namespace {

// A program fragment that leaves one value on the stack.
struct E {
    // Instruction text in which each line ends with a line break, so fragments join by plain
    // concatenation. A fragment leaves exactly one value and takes nothing that lay on the stack
    // before it; the builders below count on that when they stack arguments.
    std::string code;
};

// Seventeen significant digits are enough to read back the same double. A whole number such as 5
// prints without a point and gets ".0" added, while 1e+21, inf and nan contain one of the searched
// letters and stay as printed.
E D(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    std::string s = text;
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return {"push.d " + s + "\nconv.d.v\n"};
}
// Nothing is escaped here: the text stands between the quotes as given, so the cases use no double
// quote in it.
E S(const std::string& text) { return {"push.s \"" + text + "\"\nconv.s.v\n"}; }
// This fragment and the next three call helper built-ins that SetUp registers, so they work only
// in programs run by that fixture.
E Undef() { return {"call.i undef argc=0\n"}; }
E Null() { return {"call.i null_value argc=0\n"}; }
E True() { return {"call.i true_value argc=0\n"}; }
E False() { return {"call.i false_value argc=0\n"}; }
// Property reads are element reads with a text key, which take the runtime's [[Get]].
E P(const E& object, const std::string& name) { return {S(name).code + object.code + "push.v $v$ element\n"}; }
E G(const std::string& name) { return P({"call.i @@Global@@ argc=0\n"}, name); }
// A native callback of the table below, as a function object.
E Fn(int32_t k) { return {"push.e " + std::to_string(k) + "\nconv.i.v\ncall.i native_fn argc=1\n"}; }

// Calls expect the first argument on top, so the last one is pushed first: {1, 2, "x"} pushes "x",
// 2 and 1. The arguments are therefore also evaluated from right to left, which matters when one
// of them has an effect.
std::string PushReversed(const std::vector<E>& args)
{
    std::string text;
    for (auto a = args.rbegin(); a != args.rend(); ++a) text += a->code;
    return text;
}
// object.method(args...): the object is evaluated once, into a scratch local.
E M(const E& object, const std::string& method, const std::vector<E>& args = {})
{
    // Nothing runs between the store and the reads: one scratch local serves every call.
    const std::string t = "t";
    // The stack is built as arguments, then the object as self, then the method read from it, so
    // call.v finds the function on top and self below it. argc counts the arguments alone. A
    // nested call inside the arguments or the object has finished with the scratch local before
    // this store, so nesting does not disturb it.
    return {PushReversed(args) + object.code + "pop.v.v $" + t + "$ local\npush.v $" + t + "$ local\n" +
            P({"push.v $" + t + "$ local\n"}, method).code + "call.v argc=" + std::to_string(args.size()) + "\n"};
}
// f(args...) with the global scope as self.
E C(const E& function, const std::vector<E>& args = {})
{
    return {PushReversed(args) + "call.i @@Global@@ argc=0\n" + function.code + "call.v argc=" + std::to_string(args.size()) + "\n"};
}
E New(const E& constructor, const std::vector<E>& args = {})
{
    // The constructor is itself the first argument of @@new@@, hence the extra one in the count:
    // New(array, {D(3)}) pushes 3, then the constructor, and passes argc=2.
    return {PushReversed(args) + constructor.code + "call.i @@new@@ argc=" + std::to_string(args.size() + 1) + "\n"};
}
E Arr(const std::vector<E>& elements)
{
    return {PushReversed(elements) + "call.i @@NewArray@@ argc=" + std::to_string(elements.size()) + "\n"};
}
// An object literal of name and value pairs.
E Obj(const std::vector<std::pair<std::string, E>>& members)
{
    std::string text;
    // Each value goes below its name, and the pairs are walked backwards so that the first name
    // ends on top. For {"a", 1} and {"b", 2} the pushes are 2, "b", 1, "a" with argc=4.
    for (auto m = members.rbegin(); m != members.rend(); ++m) text += m->second.code + S(m->first).code;
    return {text + "call.i @@NewObject@@ argc=" + std::to_string(members.size() * 2) + "\n"};
}
// Runs the first fragment, stores it in the local "o", then evaluates the second (which reads
// O()) and returns it.
E O() { return {"push.v $o$ local\n"}; }
// There is a single local "o". A With inside the first fragment is finished before this store, but
// one inside the second would replace the object for whatever follows it there.
E With(const E& first, const E& then) { return {first.code + "pop.v.v $o$ local\n" + then.code}; }
// Runs the first for its effect, then returns the second.
E Then(const E& first, const E& then) { return {first.code + "popz.v\n" + then.code}; }

// The native callbacks the cases call through Fn(k).
double Num(const RValue& v) { return v.Kind() == VALUE_REAL || v.Kind() == VALUE_BOOL ? v.val : v.Kind() == VALUE_INT32 ? v.v32 : NAN; }
// The callbacks that calculate read their arguments through Num, so a text, an object or undefined
// counts as NaN in them.
void Twice(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { RValue_InitReal(r, argc > 0 ? 2 * Num(a[0]) : NAN); }
void IsEven(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { RValue_InitBool(r, argc > 0 && std::fmod(Num(a[0]), 2) == 0); }
void Sum(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { RValue_InitReal(r, argc > 1 ? Num(a[0]) + Num(a[1]) : NAN); }
void Ascending(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { RValue_InitReal(r, Num(a[0]) - Num(a[1])); }
// Both answers lie strictly between -1 and 1. A sort that cuts the answer to a whole number sees 0
// and leaves the pair alone, which the sort case with this callback expects.
void Half(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { RValue_InitReal(r, Num(a[0]) < Num(a[1]) ? -0.5 : 0.5); }
// Serves two purposes: a case expects "boom" where a callback's error must come through, or
// expects a plain result where the callback must not be called at all.
void Boom(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("boom"); }
// The self it was called with and its arguments, as "class:arg,arg".
void Echo(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* a)
{
    auto* o = reinterpret_cast<KXObjectBase*>(self);
    std::string text = o != nullptr && o->m_class != nullptr ? o->m_class : "none";
    text += ":";
    for (int32_t i = 0; i < argc; ++i) text += (i > 0 ? "," : "") + Brief(a[i]);
    RValue_InitString(r, text.c_str());
}
const BuiltinHandler kCallbacks[] = {Twice, IsEven, Sum, Ascending, Half, Boom, Echo};
// Must keep the order of kCallbacks. Fn(kEcho) pushes 6, NativeFn answers with
// g_callbackObjects[6], and SetUp made that object from kCallbacks[6]; a callback added to one
// list needs its place in the other.
enum { kTwice, kIsEven, kSum, kAscending, kHalf, kBoom, kEcho };
// One function object per entry of kCallbacks, made anew for each test. NativeFn indexes it
// without a range check, so Fn takes only values of the enum above.
std::vector<KXObjectBase*> g_callbackObjects;

void NativeFn(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t k = argc > 0 ? RValue_ToInt32(&args[0]) : 0;
    RValue_Release(result);
    *result = JS_ObjectValue(g_callbackObjects[static_cast<size_t>(k)]);
}
void UndefValue(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUndefined(r); }
// The leading :: picks the runtime's Null, which gives a value; the plain name would find the
// fragment builder of this namespace.
void NullValue(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { *r = ::Null(); }
void TrueValue(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitBool(r, true); }
void FalseValue(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitBool(r, false); }

// A result in few words: an "Array" object as its elements in brackets (holes as "_"), another
// object as its class; a thrown error as "throws " and its text.
std::string Show(const RValue& v)
{
    if (v.Kind() == VALUE_NULL) return "null";
    if (v.Kind() != VALUE_OBJECT || v.pObj == nullptr) return Brief(v);
    KXObjectBase* o = v.pObj;
    if (JS_IsArrayObject(o)) {
        // The elements of an array live in a separate store object, so they are read there and not
        // as properties, which keeps getters and inherited names out of the text. Nested arrays
        // recurse, as in "[Object,[3]]"; an array that contains itself would never end.
        KXObjectBase* store = JS_ElementStoreOf(o);
        std::string text = "[";
        for (int32_t i = 0; i < JS_ElementCount(store); ++i)
            text += (i > 0 ? "," : "") + (store->m_slotArray[i].Kind() == VALUE_UNSET ? std::string("_") : Show(store->m_slotArray[i]));
        return text + "]";
    }
    return o->m_class != nullptr ? o->m_class : "object";
}

// The names an array of texts holds, sorted: property maps list their names in table order.
std::string Sorted(std::string shown)
{
    std::vector<std::string> names;
    // Drops the first and last character unchecked, so the text has to be a list in brackets.
    std::string inner = shown.substr(1, shown.size() - 2);
    // The <= lets an empty list run once and give one empty name, so "[]" comes out as "[]" again.
    // For "b,a" the comma at 1 ends the first name, the search goes on from 2, and the last name
    // takes the rest.
    for (size_t at = 0; at <= inner.size();) {
        const size_t comma = inner.find(',', at);
        names.push_back(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::sort(names.begin(), names.end());
    std::string text = "[";
    for (size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "," : "") + names[i];
    return text + "]";
}

// One row of a table. The outcome is the text that Eval makes of the program: a shown value, or
// "throws " and the error's text.
struct Case {
    const char* name;
    E program;
    const char* outcome;
    bool anyOrder = false;  // a list of names, compared as a set
};

class BuiltinObjects : public JSTest {
protected:
    void SetUp() override
    {
        JSTest::SetUp();
        Builtin("undef", UndefValue);
        Builtin("null_value", NullValue);
        Builtin("true_value", TrueValue);
        Builtin("false_value", FalseValue);
        Builtin("native_fn", NativeFn);
        g_callbackObjects.clear();
        for (BuiltinHandler h : kCallbacks) {
            KXObjectBase* f = JS_CreateNativeFunction(h, 0, false);
            // The garbage collector cannot see the pointers in the vector, so each function object
            // is made a root to survive a collection during the test.
            GC_AddRoot(f);
            g_callbackObjects.push_back(f);
        }
        // Declares the local names that the fragments write into their instructions: "o" for With
        // and O(), "t" for M, and "v", which stands in the element accesses.
        NameLocals("", {"o", "t", "v"});
    }

    std::string Eval(const E& program)
    {
        CCode* code = Code(program.code + "ret.v\n");
        try {
            RValue result = VMHarness::Run(code);
            // The text has to be made before the release, since Show reads the object that the
            // result refers to.
            const std::string text = Show(result);
            RValue_Release(&result);
            return text;
        } catch (KXQVLException& exception) {
            std::string text = MessageOf(exception.value);
            ReleaseThrown(exception.value);
            const std::string prefix = "Unable to find a handler for exception ";
            // An uncaught script error arrives as the prefix, the error's text and then further
            // lines. The prefix and everything from the first line break on are cut off, which
            // leaves "throws TypeError: boom". Errors without the prefix are marked "error: " and
            // keep their first line.
            if (text.compare(0, prefix.size(), prefix) == 0) return "throws " + text.substr(prefix.size(), text.find('\n') - prefix.size());
            return "error: " + text.substr(0, text.find('\n'));
        }
    }

    void RunCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Names the row in a failure message. The checks are EXPECTs, so one failing row does
            // not stop the rest of the table.
            SCOPED_TRACE(c.name);
            if (c.anyOrder) EXPECT_EQ(Sorted(Eval(c.program)), Sorted(c.outcome));
            else EXPECT_EQ(Eval(c.program), c.outcome);
        }
    }
};

// A method is reached either on the object itself or as the prototype's function run through
// "call" on another object. That is how one array gives "1" by its own toString and "[object
// Array]" by that of Object.prototype.
TEST_P(BuiltinObjects, ObjectConstructorAndPrototype)
{
    const E object = G("Object");
    // "b" exists and holds undefined, which separates presence from value: hasOwnProperty and keys
    // count it, while propertyIsEnumerable answers 0.
    const E abc = Obj({{"a", D(1)}, {"b", Undef()}});
    // Descriptors are compared by their key names: value and writable mark a data property, get
    // and set an accessor such as an array's length. An attribute left out of defineProperty
    // becomes false, so "x" is looked for with getOwnPropertyNames, which also lists what is not
    // enumerable, and its writable reads false. Freezing and sealing differ in the writable
    // attribute: after seal the object is sealed but not frozen.
    RunCases({
        {"called without an argument", P(C(object), "constructor"), "Function"},
        {"called with a number", C(object, {D(5)}), "Number"},
        {"constructed with a string", New(object, {S("x")}), "String"},
        {"constructed with null", New(object, {Null()}), "Object"},
        {"toString of an array", M(Arr({D(1)}), "toString", {}), "1"},
        {"Object.prototype.toString of an array", M(P(P(object, "prototype"), "toString"), "call", {Arr({D(1)})}), "[object Array]"},
        {"toString of Object.prototype", M(P(object, "prototype"), "toString"), "[object [[Object]]]"},
        {"toLocaleString runs toString", M(abc, "toLocaleString"), "[object Object]"},
        {"hasOwnProperty of an undefined member", M(abc, "hasOwnProperty", {S("b")}), "true"},
        {"hasOwnProperty of an inherited name", M(abc, "hasOwnProperty", {S("toString")}), "false"},
        {"propertyIsEnumerable of an undefined member", M(abc, "propertyIsEnumerable", {S("b")}), "0"},
        {"propertyIsEnumerable of a member", M(abc, "propertyIsEnumerable", {S("a")}), "1"},
        {"isPrototypeOf with a number", M(P(object, "prototype"), "isPrototypeOf", {D(3)}), "0"},
        {"isPrototypeOf of an object", M(P(object, "prototype"), "isPrototypeOf", {abc}), "true"},
        {"keys", M(object, "keys", {abc}), "[a,b]", true},
        {"keys skip the wrapper's primitive", M(object, "keys", {New(G("Number"), {D(4)})}), "[]"},
        {"getOwnPropertyNames list what is not enumerable", M(object, "getOwnPropertyNames", {P(object, "prototype")}),
         "[constructor,toString,toLocaleString,valueOf,hasOwnProperty,isPrototypeOf,propertyIsEnumerable]", true},
        {"getPrototypeOf", M(object, "getPrototypeOf", {Arr({})}), "[[Array]]"},
        {"getPrototypeOf of Object.prototype", M(object, "getPrototypeOf", {P(object, "prototype")}), "null"},
        {"getPrototypeOf of a number", M(object, "getPrototypeOf", {D(1)}), "throws TypeError: NoMessage"},
        {"getOwnPropertyDescriptor of a data property",
         M(object, "keys", {M(object, "getOwnPropertyDescriptor", {abc, S("a")})}), "[value,writable,enumerable,configurable]", true},
        {"a descriptor's writable", P(M(object, "getOwnPropertyDescriptor", {abc, S("a")}), "writable"), "true"},
        {"a descriptor of nothing", M(object, "getOwnPropertyDescriptor", {abc, S("zz")}), "undefined"},
        {"a descriptor of the accessor length", M(object, "keys", {M(object, "getOwnPropertyDescriptor", {Arr({}), S("length")})}),
         "[get,set,enumerable,configurable]", true},
        {"create with null has no prototype", M(object, "getPrototypeOf", {M(object, "create", {Null()})}), "null"},
        {"create with a number", M(object, "create", {D(5)}), "throws TypeError: NoMessage"},
        {"create with properties", P(M(object, "create", {P(object, "prototype"), Obj({{"p", Obj({{"value", D(9)}})}})}), "p"), "9"},
        {"defineProperty defines a read-only value",
         With(M(object, "defineProperty", {Obj({}), S("x"), Obj({{"value", D(2)}})}),
              M(object, "getOwnPropertyNames", {O()})),
         "[x]"},
        {"defineProperty's value is not writable",
         With(M(object, "defineProperty", {Obj({}), S("x"), Obj({{"value", D(2)}})}), P(M(object, "getOwnPropertyDescriptor", {O(), S("x")}), "writable")),
         "false"},
        {"defineProperty with a getter that is a number", M(object, "defineProperty", {Obj({}), S("x"), Obj({{"get", D(1)}})}),
         "throws TypeError: NoMessage"},
        {"defineProperty on a frozen object",
         With(M(object, "freeze", {Obj({{"a", D(1)}})}), M(object, "defineProperty", {O(), S("a"), Obj({{"value", D(5)}})})),
         "throws TypeError: NoMessage"},
        {"isFrozen after freeze", M(object, "isFrozen", {M(object, "freeze", {Obj({{"a", D(1)}})})}), "true"},
        {"freeze of an object with an accessor", M(object, "isFrozen", {M(object, "freeze", {Arr({})})}), "true"},
        {"isSealed after seal", M(object, "isSealed", {M(object, "seal", {Obj({{"a", D(1)}})})}), "true"},
        {"isFrozen after seal", M(object, "isFrozen", {M(object, "seal", {Obj({{"a", D(1)}})})}), "false"},
        {"isExtensible after preventExtensions", M(object, "isExtensible", {M(object, "preventExtensions", {Obj({})})}), "false"},
        {"isFrozen of a non-extensible object with a hidden writable",
         M(object, "isFrozen", {M(object, "preventExtensions", {M(object, "defineProperty", {Obj({}), S("h"), Obj({{"value", D(1)}, {"writable", True()}})})})}),
         "true"},
        {"isExtensible of an ordinary object", M(object, "isExtensible", {Obj({})}), "true"},
        {"seal of a string", M(object, "seal", {S("s")}), "throws TypeError: NoMessage"},
    });
}

// A property write compiled with the object on the stack top and the one compiled as an element
// write take the same [[Put]]: both refuse what the attributes forbid, and both reach the
// array's own put.
TEST_P(BuiltinObjects, StackTopAndElementWritesTakeTheSameAttributeChecks)
{
    const E object = G("Object");
    const auto frozen = [&](const E& o) { return M(object, "freeze", {o}); };
    struct WriteCase {
        const char* name;
        E target;  // evaluated once into the local "o"
        const char* property;
        const char* outcome;
    };
    // Where a write is refused the program throws before it reaches the read, so the outcome is
    // the error. With an accessor the read runs kEcho as the getter, which shows the class of its
    // self and no arguments: "Object:". An outcome of "5" proves that the write arrived.
    const WriteCase cases[] = {
        {"an existing property", Obj({{"a", D(1)}}), "a", "5"},
        {"a new property", Obj({}), "a", "5"},
        {"a frozen object's property", frozen(Obj({{"a", D(1)}})), "a", "throws TypeError: NoMessage"},
        {"a new property of a frozen object", frozen(Obj({})), "a", "throws TypeError: NoMessage"},
        {"a non-writable property of a sealed object",
         M(object, "seal", {M(object, "defineProperty", {Obj({}), S("a"), Obj({{"value", D(2)}})})}), "a", "throws TypeError: NoMessage"},
        // The accessor stays (the write goes to its setter, or nowhere): the read calls the getter.
        {"an accessor without a setter", M(object, "defineProperty", {Obj({}), S("a"), Obj({{"get", Fn(kEcho)}})}), "a", "Object:"},
        {"an accessor with a setter", M(object, "defineProperty", {Obj({}), S("a"), Obj({{"get", Fn(kEcho)}, {"set", Fn(kEcho)}})}), "a",
         "Object:"},
        {"an inherited accessor",
         M(object, "create", {M(object, "defineProperty", {Obj({}), S("a"), Obj({{"get", Fn(kEcho)}, {"set", Fn(kEcho)}})})}), "a",
         "Object:"},
        {"a new property of a non-extensible object", M(object, "preventExtensions", {Obj({})}), "a", "throws TypeError: NoMessage"},
        {"a writable property of a non-extensible object", M(object, "preventExtensions", {Obj({{"a", D(1)}})}), "a", "5"},
        {"a sealed object's property", M(object, "seal", {Obj({{"a", D(1)}})}), "a", "5"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string read = P(O(), c.property).code;
        // The two forms differ in where the name is. Here it is part of the instruction, with the
        // value below the object; the element form below pushes value, name and object, and the
        // instruction takes the name from the stack.
        const std::string stackTop = D(5).code + O().code + "pop.v.v $" + c.property + "$ stacktop\n";
        const std::string element = D(5).code + S(c.property).code + O().code + "pop.v.v $v$ element\n";
        // Each form runs the target fragment again, so the second write starts from a new object
        // that the first has not touched.
        EXPECT_EQ(Eval(With(c.target, {stackTop + read})), c.outcome) << "stack top";
        EXPECT_EQ(Eval(With(c.target, {element + read})), c.outcome) << "element";
    }
    // The array's length goes through the array's own put in both forms.
    const std::string arrayLength = D(1).code + O().code + "pop.v.v $length$ stacktop\n" + O().code;
    // The program writes 1 to length and returns the array itself, so the shown "[1]" proves that
    // the two elements behind the first are gone.
    EXPECT_EQ(Eval(With(Arr({D(1), D(2), D(3)}), {arrayLength})), "[1]");
}

TEST_P(BuiltinObjects, DefinePropertiesConvertsEveryDescriptorBeforeDefiningAny)
{
    const E object = G("Object");
    // The first descriptor is fine, the second is not: nothing is defined.
    const E target = Obj({});
    // The getter of "b" is a number, which cannot be converted to a descriptor and raises the
    // TypeError. The program carries its own ret.v; the one that Eval appends is not reached.
    const std::string program = target.code + "pop.v.v $o$ local\n" +
                                M(object, "defineProperties", {O(), Obj({{"a", Obj({{"value", D(1)}})}, {"b", Obj({{"get", D(1)}})}})}).code +
                                "ret.v\n";
    EXPECT_EQ(Eval({program}), "throws TypeError: NoMessage");
    EXPECT_EQ(Eval(With(Obj({}), Then(M(object, "defineProperties", {O(), Obj({{"a", Obj({{"value", D(1)}})}})}), M(object, "keys", {O()})))),
              "[]");
    // Defined ones are not enumerable unless asked.
    EXPECT_EQ(Eval(With(Obj({}), Then(M(object, "defineProperties", {O(), Obj({{"a", Obj({{"value", D(1)}, {"enumerable", True()}})}})}),
                                      M(object, "keys", {O()})))),
              "[a]");
}

TEST_P(BuiltinObjects, FunctionPrototype)
{
    // Echo answers with the class of its self and its arguments, so the expected texts show what
    // call, apply and bind really passed on.
    const E echo = Fn(kEcho);
    const E function = G("Function");
    // A number as self arrives wrapped as a Number object, and undefined is replaced by an object.
    // For apply, a negative length means no arguments, and 1e12 is refused. Bound arguments come
    // before those of the call, so 5 and then "z" give "Array:5,z", and "call" cannot change a
    // bound self. The length of a bound function is the target's less the bound arguments, not
    // counting the bound self: 3 - 2 is 1 for defineProperty, and five bound arguments give 0, not
    // -2.
    RunCases({
        {"call with a number as self", M(echo, "call", {D(3), S("a"), S("b")}), "Number:a,b"},
        {"call with undefined as self", M(echo, "call", {Undef()}), "Object:"},
        {"apply with an array", M(echo, "apply", {Obj({}), Arr({D(1), D(2), D(3)})}), "Object:1,2,3"},
        {"apply with an array-like", M(echo, "apply", {Obj({}), Obj({{"length", D(2)}, {"0", S("x")}, {"1", S("y")}})}), "Object:x,y"},
        {"apply with a negative length", M(echo, "apply", {Obj({}), Obj({{"length", D(-5)}})}), "Object:"},
        {"apply with too many", M(echo, "apply", {Obj({}), Obj({{"length", D(1e12)}})}),
         "throws RangeError: Function.prototype.apply: too many arguments"},
        {"apply with a number", M(echo, "apply", {Obj({}), D(5)}),
         "throws TypeError: Second argument to Function.prototype.apply is not an object"},
        {"apply on a non-function", M(P(function, "prototype"), "apply", {}), "undefined"},
        {"apply on a plain object", M(P(P(function, "prototype"), "apply"), "call", {Obj({})}),
         "throws TypeError: Using Function.prototype.apply on a non-callable object"},
        {"bind with an argument", C(M(echo, "bind", {Arr({}), D(5)}), {S("z")}), "Array:5,z"},
        {"a bound function through call", M(M(echo, "bind", {Arr({}), D(5)}), "call", {Obj({}), S("z")}), "Array:5,z"},
        {"bind on a plain object", M(P(P(function, "prototype"), "bind"), "call", {Obj({})}),
         "throws TypeError: Using Function.prototype.bind on a non-callable object"},
        {"a bound function's length", P(M(M(G("Object"), "defineProperty", {M(echo, "bind", {Undef()}), S("length"), Obj({{"value", D(0)}})}), "bind", {Undef()}), "length"),
         "0"},
        {"the length of a bound native of length 3 with two bound", P(M(P(G("Object"), "defineProperty"), "bind", {Undef(), D(1), D(2)}), "length"),
         "1"},
        {"the length with five bound", P(M(P(G("Object"), "defineProperty"), "bind", {Undef(), D(1), D(2), D(3), D(4), D(5)}), "length"),
         "0"},
        {"caller of a bound function", P(M(echo, "bind", {Undef()}), "caller"), "throws TypeError: NoMessage"},
        {"arguments of a bound function", P(M(echo, "bind", {Undef()}), "arguments"), "throws TypeError: NoMessage"},
        {"toString of Function.prototype", M(P(function, "prototype"), "toString"), "throws TypeError: NoMessage"},
        {"Function called", C(function, {D(1), S("x")}), "undefined"},
        {"Function's prototype", P(function, "prototype"), "[[Function]]"},
    });
    // A native's text holds its routine's address.
    EXPECT_EQ(Eval(M(echo, "toString")).rfind("function 0x", 0), 0u);
}

TEST_P(BuiltinObjects, ScriptFunctionsNamedTextAndConstruction)
{
    // f(): sets self.made = 1 and returns another object, which new ignores.
    const int32_t f = Script(Code("push.e 1\nconv.i.v\npop.v.v $made$ self\ncall.i @@NewObject@@ argc=0\nret.v\n", [] {
        // The entry's name is what toString prints below, with its prefix.
        CodeImage::Entry e;
        e.name = "qvl_Script_f";
        return e;
    }()));
    // Turns the script's index into a function object, which is what property reads and new work
    // on.
    const E function = {"push.i " + std::to_string(f) + "\nconv.i.v\ncall.i @@script_ref@@ argc=1\n"};
    EXPECT_EQ(Eval(M(function, "toString")), "function qvl_Script_f() {}");
    // new of a script function object: its code runs on the new object, whose prototype is the
    // function's "prototype" object; a number there leaves the object without one.
    const E made = New(function);
    // The code wrote made on its self, so reading 1 shows that new ran it on the new object. Had
    // the empty object that the script returns become the result, the property would not be there.
    EXPECT_EQ(Eval(P(made, "made")), "1");
    EXPECT_EQ(Eval(M(G("Object"), "getPrototypeOf", {New(function)})), "FunctionPrototype");
    // The function object is kept in "o" so that defineProperty and new work on one and the same
    // object; the prototype set on it is what new reads.
    EXPECT_EQ(Eval(With(function, Then(M(G("Object"), "defineProperty", {O(), S("prototype"), Obj({{"value", D(3)}})}),
                                       M(G("Object"), "getPrototypeOf", {New(O())})))),
              "null");
}

// Methods that change the array get two kinds of rows: one checks the method's own result, and one
// runs it through With and Then and returns the array afterwards.
TEST_P(BuiltinObjects, ArrayConstructorAndPrototype)
{
    const E array = G("Array");
    // This is a fragment and not an object: each use builds a new array, so pop or splice in one
    // row cannot affect the next.
    const E five = Arr({D(1), D(2), D(3), D(4), D(5)});
    // Negative positions count from the end: on five elements slice(-2) starts at 3 and slice(1,
    // -1) ends before 4. Splice(1, 2, "x") takes out 2 and 3 and leaves "[1,x,4,5]"; its negative
    // count removes nothing. Holes come from the length form of the constructor. Join skips a hole
    // together with its separator, so 7, hole, 9 gives "7,9", whereas undefined leaves an empty
    // place, as in "1,,3". Concat drops holes as well, while reverse moves them.
    RunCases({
        {"one number is a length", New(array, {D(3)}), "[_,_,_]"},
        {"called with one number", C(array, {D(2)}), "[_,_]"},
        {"a fraction", New(array, {D(3.5)}), "throws RangeError: NoMessage"},
        {"a negative length", New(array, {D(-1)}), "throws RangeError: NoMessage"},
        {"past 2^32 - 1", New(array, {D(4294967296.0)}), "throws RangeError: NoMessage"},
        {"one string", New(array, {S("3")}), "[3]"},
        {"several values", New(array, {D(1), S("a")}), "[1,a]"},
        {"isArray of an array", M(array, "isArray", {Arr({})}), "true"},
        {"isArray of an object", M(array, "isArray", {Obj({})}), "false"},
        {"length", P(five, "length"), "5"},
        {"toString joins", M(five, "toString"), "1,2,3,4,5"},
        {"toLocaleString", M(Arr({D(1), Undef(), D(2.5)}), "toLocaleString"), "1,,2.5"},
        {"concat", M(Arr({D(1), D(2)}), "concat", {D(3), Arr({D(4), D(5)})}), "[1,2,3,4,5]"},
        {"concat drops holes", M(Arr({D(1)}), "concat", {New(array, {D(2)})}), "[1]"},
        {"join with a separator", M(five, "join", {S("-")}), "1-2-3-4-5"},
        {"join of undefined", M(Arr({D(1), Undef(), D(3)}), "join"), "1,,3"},
        {"join of a hole", M(With(New(array, {D(3)}), Then(M(O(), "splice", {D(0), D(1), D(7)}), Then(M(O(), "splice", {D(2), D(1), D(9)}), O()))), "join"),
         "7,9"},
        {"join with undefined as separator", M(Arr({D(1), D(2)}), "join", {Undef()}), "1undefined2"},
        {"join of an array-like", M(P(P(array, "prototype"), "join"), "call", {Obj({{"length", D(2)}, {"0", S("a")}, {"1", S("b")}})}), "a,b"},
        {"pop", With(five, Then(M(O(), "pop"), O())), "[1,2,3,4]"},
        {"pop's result", M(five, "pop"), "5"},
        {"pop of an empty array", M(Arr({}), "pop"), "undefined"},
        {"push of one", M(five, "push", {D(6)}), "6"},
        {"push of two", With(five, Then(M(O(), "push", {D(6), D(7)}), O())), "[1,2,3,4,5,6,7]"},
        {"push on an array-like", With(Obj({{"length", D(1)}}), Then(M(P(P(array, "prototype"), "push"), "call", {O(), S("x")}), P(O(), "length"))),
         "2"},
        {"reverse", M(five, "reverse"), "[5,4,3,2,1]"},
        {"reverse with a hole", M(With(New(array, {D(3)}), Then(M(O(), "splice", {D(0), D(1), D(7)}), O())), "reverse"), "[_,_,7]"},
        {"shift", With(five, Then(M(O(), "shift"), O())), "[2,3,4,5]"},
        {"shift's result", M(five, "shift"), "1"},
        {"shift of an empty array", M(Arr({}), "shift"), "undefined"},
        {"unshift", With(five, Then(M(O(), "unshift", {D(8), D(9)}), O())), "[8,9,1,2,3,4,5]"},
        {"unshift's result", M(five, "unshift", {D(0)}), "6"},
        {"unshift without arguments", M(five, "unshift"), "5"},
        {"slice from the end", M(five, "slice", {D(-2)}), "[4,5]"},
        {"slice with both ends", M(five, "slice", {D(1), D(-1)}), "[2,3,4]"},
        {"slice past the end", M(five, "slice", {D(7)}), "[]"},
        {"splice removes and inserts", With(five, Then(M(O(), "splice", {D(1), D(2), S("x")}), O())), "[1,x,4,5]"},
        {"splice returns the removed", M(five, "splice", {D(1), D(2), S("x")}), "[2,3]"},
        {"splice inserts more", With(five, Then(M(O(), "splice", {D(1), D(0), S("x"), S("y")}), O())), "[1,x,y,2,3,4,5]"},
        {"splice with a negative count", With(five, Then(M(O(), "splice", {D(-1), D(-3)}), O())), "[1,2,3,4,5]"},
        {"the constructor", P(P(array, "prototype"), "constructor"), "Function"},
        {"index names read elements", P(five, "0"), "1"},
    });
}

TEST_P(BuiltinObjects, ArraySearchingIterationAndSorting)
{
    const E array = G("Array");
    // The value 1 stands at 1 and at 3, so indexOf and lastIndexOf must give different answers.
    const E four = Arr({D(3), D(1), D(4), D(1)});
    // Rows that pass kBoom and expect a plain result prove that the callback was not called: on
    // empty arrays, and in reduce of a single element. Reduce adds 3, 1, 4 and 1 to 9, or to 19
    // from 10. In reduceRight Echo's text becomes the next first argument: "none:z,c,2", then that
    // text with "b,1", then with "a,0", which puts three "none:" in front. The default sort
    // compares texts, so 10 comes before 9, and undefined goes last.
    RunCases({
        {"indexOf", M(four, "indexOf", {D(1)}), "1"},
        {"indexOf from an index", M(four, "indexOf", {D(1), D(2)}), "3"},
        {"indexOf from a negative index", M(four, "indexOf", {D(1), D(-1)}), "-1"},
        {"indexOf past the end", M(four, "indexOf", {D(1), D(9)}), "-1"},
        {"indexOf of a bool-equal number", M(Arr({True()}), "indexOf", {D(1)}), "0"},
        {"indexOf of a text", M(four, "indexOf", {S("1")}), "-1"},
        {"indexOf in an empty array", M(Arr({}), "indexOf", {Undef()}), "-1"},
        {"lastIndexOf", M(four, "lastIndexOf", {D(1)}), "3"},
        {"lastIndexOf from past the end", M(four, "lastIndexOf", {D(3), D(99)}), "0"},
        {"lastIndexOf from a negative index", M(four, "lastIndexOf", {D(3), D(-1)}), "-1"},
        {"every", M(Arr({D(2), D(4)}), "every", {Fn(kIsEven)}), "true"},
        {"every stops at false", M(four, "every", {Fn(kIsEven)}), "false"},
        {"every of an empty array", M(Arr({}), "every", {Fn(kBoom)}), "true"},
        {"some", M(four, "some", {Fn(kIsEven)}), "true"},
        {"some of an empty array", M(Arr({}), "some", {Fn(kBoom)}), "false"},
        {"forEach", M(four, "forEach", {Fn(kEcho), Arr({})}), "undefined"},
        {"map", M(four, "map", {Fn(kTwice)}), "[6,2,8,2]"},
        {"map keeps holes", M(New(array, {D(2)}), "map", {Fn(kTwice)}), "[_,_]"},
        {"map passes element, index and array with thisArg", M(Arr({S("a")}), "map", {Fn(kEcho), Obj({})}), "[Object:a,0,Array]"},
        {"filter", M(four, "filter", {Fn(kIsEven)}), "[4]"},
        {"reduce", M(four, "reduce", {Fn(kSum)}), "9"},
        {"reduce with an initial value", M(four, "reduce", {Fn(kSum), D(10)}), "19"},
        {"reduce of one element", M(Arr({D(7)}), "reduce", {Fn(kBoom)}), "7"},
        {"reduce of nothing", M(Arr({}), "reduce", {Fn(kSum)}), "throws TypeError: NoMessage"},
        {"reduceRight passes from the end", M(Arr({S("a"), S("b"), S("c")}), "reduceRight", {Fn(kEcho), S("z")}),
         "none:none:none:z,c,2,b,1,a,0"},
        {"every without a callback", M(four, "every", {}), "throws TypeError: Could not call comparison function from Array.prototype.every"},
        {"map with a number", M(four, "map", {D(1)}), "throws TypeError: Could not call comparison function from Array.prototype.map"},
        {"reduceRight with a string", M(four, "reduceRight", {S("f")}),
         "throws TypeError: Could not call comparison function from Array.prototype.reduceRight"},
        {"a callback that throws", M(four, "forEach", {Fn(kBoom)}), "throws TypeError: boom"},
        {"default sort orders by text", M(Arr({D(10), D(9), Undef(), D(1)}), "sort"), "[1,10,9,undefined]"},
        {"sort with a comparator", M(Arr({D(10), D(9), D(1), D(5)}), "sort", {Fn(kAscending)}), "[1,5,9,10]"},
        {"sort keeps what a comparator answering halves calls equal", M(Arr({D(2), D(1)}), "sort", {Fn(kHalf)}), "[2,1]"},
        {"sort with a comparator that throws", M(Arr({D(2), D(1)}), "sort", {Fn(kBoom)}), "throws TypeError: boom"},
        {"sort with a number", M(four, "sort", {D(1)}), "throws TypeError: Could not call comparison function from Array.prototype.sort"},
        {"sort of an empty array", M(Arr({}), "sort"), "[]"},
    });
}

TEST_P(BuiltinObjects, ASortOfManyEqualElementsEndsAndKeepsThemAll)
{
    // Equal runs would nest one quicksort call per element (the sort stays quadratic on them,
    // so the run is kept short).
    constexpr int32_t n = 3000;
    RValue made;
    RValue_InitUndefined(&made);
    KXObjectBase* array = JS_CreateArrayObject(&made, n);
    // The array is rooted because the calls below can allocate while only C++ variables refer to
    // it.
    GC_AddRoot(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (int32_t i = 0; i < n; ++i) {
        RValue v;
        RValue_InitReal(&v, 1);
        // The store is filled directly, since a program would need all 3000 values on its stack at
        // once to build the array.
        JS_ArrayStore_SetElement(store, i, &v);
    }
    RValue sort;
    JS_GetProperty(array, &sort, "sort");
    ASSERT_EQ(sort.Kind(), VALUE_OBJECT);
    JSScopedValue result;
    RValue comparator = JS_ObjectValue(g_callbackObjects[kAscending]);
    // Ascending gives 1 - 1 = 0 for every pair, so the sort sees nothing but equal elements. The
    // sort function comes from the array's own property lookup and gets the array as its self, as
    // a script's call would do it.
    EXPECT_EQ(JS_CallFunctionObject(reinterpret_cast<CInstance*>(array), nullptr, &result.v, sort.pObj, 1, &comparator), 0);
    EXPECT_EQ(JS_ElementCount(store), n);
    RValue_Release(&made);
}

TEST_P(BuiltinObjects, ErrorConstructors)
{
    // Show gives an object's class, which is "Error" for a TypeError too; the kind of error is
    // told by the name property and by the prototype chain. ToString joins name and message with a
    // colon, and gives the name alone when there is no message. Calling a constructor without new
    // also makes an error object, as the RangeError row shows.
    RunCases({
        {"a TypeError's class", New(G("TypeError"), {S("bad")}), "Error"},
        {"its name", P(New(G("TypeError"), {S("bad")}), "name"), "TypeError"},
        {"its message", P(New(G("TypeError"), {S("bad")}), "message"), "bad"},
        {"called as a function", M(C(G("RangeError"), {S("r")}), "toString"), "RangeError: r"},
        {"without a message", M(New(G("SyntaxError")), "toString"), "SyntaxError"},
        {"its prototype", M(G("Object"), "getPrototypeOf", {New(G("URIError"))}), "[[Error]]"},
        {"the prototype's toString", M(P(G("Error"), "prototype"), "toString"), "throws TypeError: NoMessage"},
        {"RangeError.prototype inherits from Error.prototype",
         M(P(G("Error"), "prototype"), "isPrototypeOf", {P(G("RangeError"), "prototype")}), "true"},
        {"Error.prototype inherits from Object.prototype", M(G("Object"), "getPrototypeOf", {P(G("Error"), "prototype")}), "[[Object]]"},
        {"the constructor of a prototype", P(P(P(G("EvalError"), "prototype"), "constructor"), "prototype"), "[[Error]]"},
        {"thrown by the runtime and caught as an instance", M(P(G("TypeError"), "prototype"), "isPrototypeOf", {New(G("TypeError"))}), "true"},
    });
    // The message goes through the string getter, which gives a number its text.
    EXPECT_EQ(Eval(P(New(G("TypeError"), {D(3)}), "message")), "3");
    // The call stack's text depends on the run, so the check only asks that the property is there.
    EXPECT_NE(Eval(P(New(G("TypeError"), {S("bad")}), "callstack")), "undefined");
}

TEST_P(BuiltinObjects, NumberBooleanAndMath)
{
    const E number = G("Number");
    const E math = G("Math");
    // Wraps the value in a Number object, so that M can read the method as a property of it.
    const auto num = [&](double d) { return New(number, {D(d)}); };
    // In radix 2, -2.5 is "-10.1": 2 is 10 and the half is .1. ToFixed takes 0 to 20 digits and
    // writes 1e20 out in full, but 1e21 falls back to the ordinary text "1e+21". ToPrecision
    // counts significant digits, so 123 with 5 is "123.00" and 123456 with 2 is "1.2e+05". Round
    // goes away from zero at a half, 2.5 to 3 and -2.5 to -3, and answers 0 for NaN and for 3e9,
    // which is past the largest 32-bit integer.
    RunCases({
        {"Number called", C(number, {S("12")}), "12"},
        {"Number called without an argument", C(number), "0"},
        {"Number constructed", M(New(number, {S("4")}), "valueOf"), "4"},
        {"toString radix 16", M(num(255), "toString", {D(16)}), "ff"},
        {"toString radix 2", M(num(255), "toString", {D(2)}), "11111111"},
        {"toString of a fraction in radix 2", M(num(-2.5), "toString", {D(2)}), "-10.1"},
        {"toString radix undefined", M(num(0.5), "toString", {Undef()}), "0.5"},
        {"toString radix 1", M(num(1), "toString", {D(1)}), "throws RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"toString radix 37", M(num(1), "toString", {D(37)}), "throws RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"toString of Infinity radix 16", M(num(INFINITY), "toString", {D(16)}), "Infinity"},
        {"toString on an object", M(P(P(number, "prototype"), "toString"), "call", {Obj({})}),
         "throws TypeError: Cannot use Number.prototype.toString on an object which is not of type Number."},
        {"toFixed", M(num(3.14159), "toFixed", {D(2)}), "3.14"},
        {"toFixed of 2.5 with no digits", M(num(2.5), "toFixed", {D(0)}), "2"},
        {"toFixed with 21", M(num(1), "toFixed", {D(21)}), "throws RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toFixed with -1", M(num(1), "toFixed", {D(-1)}), "throws RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toFixed of 1e21", M(num(1e21), "toFixed", {D(2)}), "1e+21"},
        {"toFixed of a large number", M(num(1e20), "toFixed", {D(20)}), "100000000000000000000.00000000000000000000"},
        {"toExponential without an argument", M(num(150), "toExponential"), "1.50000e+02"},
        {"toExponential with 1", M(num(150), "toExponential", {D(1)}), "1.5e+02"},
        {"toPrecision 5", M(num(123), "toPrecision", {D(5)}), "123.00"},
        {"toPrecision 2", M(num(123456), "toPrecision", {D(2)}), "1.2e+05"},
        {"toPrecision 0", M(num(1), "toPrecision", {D(0)}), "throws RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {"toPrecision without an argument", M(num(2.5), "toPrecision"), "2.5"},
        {"toFixed on a string wrapper", M(P(P(number, "prototype"), "toFixed"), "call", {Obj({})}), "throws TypeError: NoMessage"},
        {"MAX_VALUE", P(number, "MAX_VALUE"), "1.79769e+308"},
        {"MIN_VALUE", P(number, "MIN_VALUE"), "4.94066e-324"},
        {"Boolean called", C(G("Boolean"), {S("")}), "false"},
        {"Boolean of an object", C(G("Boolean"), {Obj({})}), "true"},
        {"valueOf of a Boolean made from false", M(New(G("Boolean"), {False()}), "valueOf"), "false"},
        {"toString of a Boolean made from 1", M(New(G("Boolean"), {D(1)}), "toString"), "true"},
        {"Boolean.prototype.toString", M(P(G("Boolean"), "prototype"), "toString"), "false"},
        {"Boolean toString on a number", M(P(P(G("Boolean"), "prototype"), "toString"), "call", {Obj({})}),
         "throws TypeError: Boolean.toString : object is not a Boolean"},
        {"Boolean valueOf on an object", M(P(P(G("Boolean"), "prototype"), "valueOf"), "call", {Obj({})}),
         "throws TypeError: Boolean.valueOf : object is not a Boolean"},
        {"max without arguments", M(math, "max"), "-inf"},
        {"min without arguments", M(math, "min"), "inf"},
        {"max with NaN", M(math, "max", {D(1), D(NAN), D(3)}), "nan"},
        {"min", M(math, "min", {D(4), S("2"), D(3)}), "2"},
        {"abs without an argument", M(math, "abs"), "nan"},
        {"floor of a text", M(math, "floor", {S("2.7")}), "2"},
        {"atan2", M(math, "atan2", {D(1), D(0)}), "1.5708"},
        {"atan2 of one", M(math, "atan2", {D(1)}), "nan"},
        {"pow of a negative and a fraction", M(math, "pow", {D(-8), D(1.0 / 3)}), "nan"},
        {"pow of 2 and -Infinity", M(math, "pow", {D(2), D(-INFINITY)}), "0"},
        {"pow of -0 and -3", M(math, "pow", {D(-0.0), D(-3)}), "-inf"},
        {"pow of 1 and Infinity", M(math, "pow", {D(1), D(INFINITY)}), "nan"},
        {"pow of NaN and 0", M(math, "pow", {D(NAN), D(0)}), "1"},
        {"pow of -Infinity and 3", M(math, "pow", {D(-INFINITY), D(3)}), "-inf"},
        {"pow", M(math, "pow", {D(2), D(10)}), "1024"},
        {"round of 2.5", M(math, "round", {D(2.5)}), "3"},
        {"round of -2.5", M(math, "round", {D(-2.5)}), "-3"},
        {"round of NaN", M(math, "round", {D(NAN)}), "0"},
        {"round of 3e9", M(math, "round", {D(3e9)}), "0"},
        {"PI", P(math, "PI"), "3.14159"},
    });
    for (int i = 0; i < 20; ++i) {
        CCode* code = Code(M(math, "random").code + "ret.v\n");
        RValue r = VMHarness::Run(code);
        // Stops the test for any other kind, because val is read as a double just below.
        ASSERT_EQ(r.Kind(), VALUE_REAL);
        EXPECT_GE(r.val, 0);
        EXPECT_LT(r.val, 32767);
    }
    // The NaN of Number carries the bits the runtime uses.
    RValue nan;
    JS_GetProperty(g_JSNumberConstructor, &nan, "NaN");
    uint64_t bits = 0;
    // A NaN is unequal even to itself, so the check copies the eight bytes and compares the bit
    // pattern.
    std::memcpy(&bits, &nan.val, 8);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
}

TEST_P(BuiltinObjects, GlobalFunctionsAndJson)
{
    // ParseInt skips the leading space, takes the sign and stops at the first character that is no
    // digit of the radix: " -42px" gives -42. The prefix 0x selects hexadecimal with or without
    // radix 16, but a leading 0 does not select octal, so "08" is 8. ParseFloat reads " 3.5e2xyz"
    // as 350 and turns the overflowing "1e999" into NaN. In "[1,2] x" the array ends at position 4
    // and a space follows, so the error names position 6. Inside a struct JSON.stringify writes
    // the number 1 as 1.0.
    RunCases({
        {"parseInt with a sign after space", C(G("parseInt"), {S(" -42px")}), "-42"},
        {"parseInt of hex", C(G("parseInt"), {S("0x1F")}), "31"},
        {"parseInt of hex with radix 16", C(G("parseInt"), {S("0x1F"), D(16)}), "31"},
        {"parseInt of 08", C(G("parseInt"), {S("08")}), "8"},
        {"parseInt of z in radix 36", C(G("parseInt"), {S("z"), D(36)}), "35"},
        {"parseInt with radix 1", C(G("parseInt"), {S("12"), D(1)}), "nan"},
        {"parseInt of letters", C(G("parseInt"), {S("abc")}), "nan"},
        {"parseInt of nothing", C(G("parseInt"), {S("")}), "nan"},
        {"parseInt without an argument", C(G("parseInt")), "nan"},
        {"parseInt of a long digit run", C(G("parseInt"), {S("99999999999999999999")}), "1e+20"},
        {"parseFloat with an exponent", C(G("parseFloat"), {S(" 3.5e2xyz")}), "350"},
        {"parseFloat of hex", C(G("parseFloat"), {S("0x10")}), "16"},
        {"parseFloat of an overflow", C(G("parseFloat"), {S("1e999")}), "nan"},
        {"parseFloat of infinity", C(G("parseFloat"), {S("infinity")}), "inf"},
        {"parseFloat of a full stop", C(G("parseFloat"), {S(".")}), "nan"},
        {"isNaN of a text", C(G("isNaN"), {S("abc")}), "true"},
        {"isFinite of a numeric text", C(G("isFinite"), {S("12")}), "true"},
        {"isFinite of Infinity", C(G("isFinite"), {G("Infinity")}), "false"},
        {"NaN", G("NaN"), "nan"},
        {"undefined", G("undefined"), "undefined"},
        {"global is the global object", M(G("Object"), "getPrototypeOf", {G("global")}), "[[Object]]"},
        {"encodeURI", C(G("encodeURI"), {S("a")}), "throws ReferenceError: unimplemented function"},
        {"decodeURIComponent", C(G("decodeURIComponent"), {S("a")}), "throws ReferenceError: unimplemented function"},
        {"JSON.parse of an array", M(G("JSON"), "parse", {S("[1,2]")}), "[1,2]"},
        {"JSON.parse of an object in an array", M(G("JSON"), "parse", {S("[{},[3]]")}), "[Object,[3]]"},
        {"JSON.parse with trailing text", M(G("JSON"), "parse", {S("[1,2] x")}),
         "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 6 of input"},
        {"JSON.parse of a lone brace", M(G("JSON"), "parse", {S("{")}), "throws SyntaxError: JSON.parse - error parsing input data"},
        {"JSON.stringify of a struct", M(G("JSON"), "stringify", {Obj({{"a", D(1)}})}), "{\"a\":1.0}"},
        {"JSON.stringify of a number", M(G("JSON"), "stringify", {D(2.5)}), "2.5"},
    });
}

TEST_P(BuiltinObjects, QvHoldsTheEngineBuiltinsAndTheGlobalObjectsOrder)
{
    // A built-in called through qv runs its handler with the given arguments.
    Builtin("twice_builtin", Twice);
    // Runs after the registration above, so that qv picks up the new built-in.
    JS_FillGlobalObject();
    EXPECT_EQ(Eval(M(G("qv"), "twice_builtin", {D(21)})), "42");
    // Only the presence of the name is checked, since qv also lists the other registered built-ins
    // and their order is the table's.
    EXPECT_EQ(Eval(M(G("Object"), "keys", {G("qv")})).find("twice_builtin") != std::string::npos, true);
    // The global scope looks up through qv.
    EXPECT_EQ(g_pGlobal->m_pScopeLink, JS_ObjectOf(&g_pGlobal->FindVarByName("qv")[0]));
    // The names and attributes of the built-in objects (their maps list names in table order).
    EXPECT_EQ(Sorted(Eval(M(G("Object"), "getOwnPropertyNames", {P(G("Array"), "prototype")}))),
              Sorted("[toString,toLocaleString,concat,join,pop,push,reverse,shift,slice,sort,splice,unshift,indexOf,lastIndexOf,every,some,"
              "forEach,map,filter,reduce,reduceRight,constructor]"));
    // The list is complete on both sides, so a property added to the object has to be added here
    // too.
    EXPECT_EQ(Sorted(Eval(M(G("Object"), "getOwnPropertyNames", {G("Math")}))),
              Sorted("[E,LN10,LN2,LOG2E,LOG10E,PI,SQRT1_2,SQRT2,abs,acos,asin,atan,atan2,ceil,cos,exp,floor,log,max,min,pow,random,round,sin,sqrt,"
              "tan]"));
    EXPECT_EQ(Sorted(Eval(M(G("Object"), "getOwnPropertyNames", {G("Object")}))),
              Sorted("[length,prototype,getPrototypeOf,getOwnPropertyDescriptor,getOwnPropertyNames,create,defineProperty,defineProperties,seal,freeze,"
              "preventExtensions,isSealed,isFrozen,isExtensible,keys]"));
    // The prototype whose names were listed above has no keys, so none of its properties is
    // enumerable.
    EXPECT_EQ(Eval(M(G("Object"), "keys", {P(G("Array"), "prototype")})), "[]");
    EXPECT_EQ(Eval(P(M(G("Object"), "getOwnPropertyDescriptor", {G("global"), S("Object")}), "writable")), "false");
    EXPECT_EQ(Eval(P(M(G("Object"), "getOwnPropertyDescriptor", {P(G("Object"), "prototype"), S("toString")}), "configurable")), "true");
}

TEST_P(BuiltinObjects, StringConstructorObjectsAndPrototype)
{
    const E string = G("String");
    // Builds a String object and not a plain text, because the cases read properties and methods
    // of an object.
    const auto str = [&](const char* text) { return New(string, {S(text)}); };
    // Indexes count UTF-16 units and not bytes: "a" with U+1F600 has length 3, and the units at 1
    // and 2 are the surrogates 0xD83D and 0xDE00, or 55357 and 56832. FromCharCode works modulo
    // 65536, so 65601 is 65, "A", and it joins a surrogate pair into one character of four bytes.
    // Substring orders its ends, so 3 and 1 give "el", while a negative slice start counts from
    // the end. Trim strips the line separator U+2028 but not a vertical tab.
    RunCases({
        {"String called", C(string, {D(12)}), "12"},
        {"String called without an argument", C(string), ""},
        {"a String object's length", P(str("abc"), "length"), "3"},
        {"a character by index name", P(str("abc"), "1"), "b"},
        {"an index past the end", P(str("abc"), "3"), "undefined"},
        {"a name with a leading zero", M(str("abc"), "hasOwnProperty", {S("01")}), "false"},
        {"length counts UTF-16 units", P(str("a\xF0\x9F\x98\x80"), "length"), "3"},
        {"charCodeAt of a high surrogate", M(str("a\xF0\x9F\x98\x80"), "charCodeAt", {D(1)}), "55357"},
        {"charCodeAt of a low surrogate", M(str("a\xF0\x9F\x98\x80"), "charCodeAt", {D(2)}), "56832"},
        {"charAt past the end", M(str("abc"), "charAt", {D(10)}), ""},
        {"charCodeAt past the end", M(str("abc"), "charCodeAt", {D(10)}), "0"},
        {"fromCharCode", M(string, "fromCharCode", {D(72), D(105)}), "Hi"},
        {"fromCharCode of a surrogate pair", M(string, "fromCharCode", {D(0xD83D), D(0xDE00)}), "\xF0\x9F\x98\x80"},
        {"fromCharCode modulo 65536", M(string, "fromCharCode", {D(65601)}), "A"},
        {"fromCharCode of U+E000", M(string, "fromCharCode", {D(0xE000)}), "\xEE\x80\x80"},
        {"concat", M(str("ab"), "concat", {S("c"), D(1)}), "abc1"},
        {"indexOf of the empty text past the end", M(str("abc"), "indexOf", {S(""), D(5)}), "3"},
        {"indexOf", M(str("abcabc"), "indexOf", {S("ca")}), "2"},
        {"indexOf of nothing there", M(str("abc"), "indexOf", {S("x")}), "-1"},
        {"lastIndexOf", M(str("abcabc"), "lastIndexOf", {S("bc")}), "4"},
        {"lastIndexOf from -1", M(str("abc"), "lastIndexOf", {S("c"), D(-1)}), "-1"},
        {"localeCompare", M(str("a"), "localeCompare", {S("b")}), "-1"},
        {"slice from the end", M(str("hello"), "slice", {D(-2)}), "lo"},
        {"slice with an end", M(str("hello"), "slice", {D(1), D(3)}), "el"},
        {"substring swaps its ends", M(str("hello"), "substring", {D(3), D(1)}), "el"},
        {"toUpperCase", M(str("abc\xC3\xA9"), "toUpperCase"), "ABC\xC3\x89"},
        {"toLowerCase", M(str("ABC"), "toLowerCase"), "abc"},
        {"trim", M(str(" \t x y \xE2\x80\xA8"), "trim"), "x y"},
        {"trim keeps a vertical tab", M(str("\v x"), "trim"), "\v x"},
        {"trim of white only", M(str("  "), "trim"), ""},
        {"toString of String.prototype", M(P(string, "prototype"), "toString"), "throws TypeError: NoMessage"},
        {"toString of a String object", M(str("q"), "toString"), "q"},
        {"toLocaleUpperCase", M(str("a"), "toLocaleUpperCase"), "throws ReferenceError: unimplemented function"},
        {"new String of nothing", P(New(string), "length"), "0"},
    });
}

// The simple mappings of the Unicode table, one code point for one: no special casing (the
// sharp s and final sigma stay as they are), and the same whatever locale the process has.
TEST_P(BuiltinObjects, CaseMappingFollowsTheUnicodeTableInAnyLocale)
{
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because the setenv below can make the pointer from getenv invalid. After
    // that, saved only tells whether the variable was set at all.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("LC_ALL", "C", 1);
    // The empty name makes setlocale read the environment, so the line before decides the locale
    // that the cases run in.
    std::setlocale(LC_ALL, "");
    const auto up = [](const char* text) { return M(New(G("String"), {S(text)}), "toUpperCase"); };
    const auto down = [](const char* text) { return M(New(G("String"), {S(text)}), "toLowerCase"); };
    // All texts are UTF-8 bytes. The literal with the sharp s is split before "e" because a hex
    // escape takes in every hex digit that follows, and "e" is one. The digraph U+01C5 has a
    // partner on each side, U+01C4 as capital and U+01C6 as small letter. U+10400 lowers to
    // U+10428, which needs four bytes, so the mapping must decode whole code points and not UTF-16
    // units.
    RunCases({
        {"Latin-1 letters", up("\xC3\xA9\xC3\xA0\xC3\xBC"), "\xC3\x89\xC3\x80\xC3\x9C"},
        {"Latin-1 capitals", down("\xC3\x89\xC3\x80\xC3\x9C"), "\xC3\xA9\xC3\xA0\xC3\xBC"},
        {"the sharp s has no single uppercase", up("stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E"},
        {"the capital sharp s lowers to it", down("\xE1\xBA\x9E"), "\xC3\x9F"},
        {"Greek capital sigma, one lowercase for every position", down("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x83"},
        {"Greek final sigma", up("\xCF\x82"), "\xCE\xA3"},
        {"Cyrillic", up("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"},
        {"dotted capital I lowers to i", down("\xC4\xB0"), "i"},
        {"dotless i uppers to I", up("\xC4\xB1"), "I"},
        {"a title-case digraph uppers", up("\xC7\x85"), "\xC7\x84"},
        {"a title-case digraph lowers", down("\xC7\x85"), "\xC7\x86"},
        {"above U+FFFF (Deseret)", down("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8"},
        {"a letter of Unicode 14 (Glagolitic)", up("\xE2\xB1\x9F"), "\xE2\xB0\xAF"},
        {"no case: digits, signs, CJK", up("1.\xE2\x82\xAC\xE6\xB0\xB4"), "1.\xE2\x82\xAC\xE6\xB0\xB4"},
    });
    // Puts the environment back for later tests; a variable that was not set is removed again
    // instead of being left empty.
    if (saved != nullptr) setenv("LC_ALL", previous.c_str(), 1);
    else unsetenv("LC_ALL");
    // "C" is the locale in which every C program starts.
    std::setlocale(LC_ALL, "C");
}

TEST_P(BuiltinObjects, RegExpObjectsAndThePatternMethodsOfStrings)
{
    const E regexp = G("RegExp");
    const auto re = [&](const char* source, const char* flags = nullptr) {
        // Without flags the constructor gets one argument and not an undefined second one, so both
        // ways of calling it are covered.
        return flags != nullptr ? New(regexp, {S(source), S(flags)}) : New(regexp, {S(source)});
    };
    const auto str = [&](const char* text) { return New(G("String"), {S(text)}); };
    // In "xbcx" the match starts at 1 and is two long, so exec sets lastIndex to 3 even without
    // the g flag. Offsets count UTF-8 bytes: the letter before x takes two, so x is at 2. The
    // global a* on "abc" matches "a" and then the empty text at 1, 2 and 3, hence three empty
    // entries. In "abcb" the text before the first b is "a" and the text after it "cb", which the
    // two replacement rows insert. A replacing function gets the match, the groups, the position
    // and the subject.
    RunCases({
        {"flags given twice", re("a", "gg"), "throws SyntaxError: malformed flags in RegExp"},
        {"an unknown flag", re("a", "x"), "throws SyntaxError: malformed flags in RegExp"},
        {"an invalid pattern", re("("), "throws SyntaxError: missing closing parenthesis"},
        {"from a RegExp with flags", New(regexp, {re("a"), S("g")}), "throws TypeError: flags is not undefined at RegExp construction"},
        {"from a RegExp", M(New(regexp, {re("a+", "gi")}), "toString"), "/a+/gi"},
        {"toString", M(re("a+", "gim"), "toString"), "/a+/gim"},
        {"exec", M(re("(b)(c)"), "exec", {S("xbcx")}), "[bc,b,c]"},
        {"exec's index", P(M(re("(b)(c)"), "exec", {S("xbcx")}), "index"), "1"},
        {"exec sets lastIndex", With(re("(b)(c)"), Then(M(O(), "exec", {S("xbcx")}), P(O(), "lastIndex"))), "3"},
        {"exec of no match", M(re("z"), "exec", {S("abc")}), "null"},
        {"a group that took no part", M(re("(a)|(b)"), "exec", {S("b")}), "[b,undefined,b]"},
        {"byte offsets", P(M(re("x"), "exec", {S("\xC3\xA9x")}), "index"), "2"},
        {"search counts bytes", M(str("\xC3\xA9x"), "search", {re("x")}), "2"},
        {"search of a text pattern", M(str("abc"), "search", {S("c")}), "2"},
        {"test", M(re("b"), "test", {S("abc")}), "true"},
        {"test of no match", M(re("^b"), "test", {S("abc")}), "false"},
        {"ignoreCase", M(re("B", "i"), "test", {S("abc")}), "true"},
        {"a global match of a*", M(str("abc"), "match", {re("a*", "g")}), "[a,,,]"},
        {"a global match", M(str("a1b22"), "match", {re("\\d+", "g")}), "[1,22]"},
        {"a match of nothing", M(str("abc"), "match", {re("z", "g")}), "null"},
        {"replace with $`", M(str("abcb"), "replace", {re("b"), S("$`")}), "aacb"},
        {"replace with $'", M(str("abcb"), "replace", {re("b"), S("$'")}), "acbcb"},
        {"global replace with $&", M(str("abcb"), "replace", {re("b", "g"), S("[$&]")}), "a[b]c[b]"},
        {"replace with groups", M(str("ab"), "replace", {re("(a)(b)"), S("$2$1$$")}), "ba$"},
        {"global replace that matches nowhere", M(str("abc"), "replace", {re("z", "g"), S("y")}), "abc"},
        {"replace of a text", M(str("a.b.c"), "replace", {S("."), S("-")}), "a-b.c"},
        {"replace of a text keeps group references", M(str("ab"), "replace", {S("a"), S("$1")}), "$1b"},
        {"replace with a function", M(str("ab"), "replace", {re("(b)"), Fn(kEcho)}), "aObject:b,b,1,ab"},
        {"split", M(str("a,b,,c"), "split", {S(",")}), "[a,b,,c]"},
        {"split with a limit", M(str("a,b,,c"), "split", {S(","), D(2)}), "[a,b]"},
        {"split into bytes", M(str("abc"), "split", {S("")}), "[a,b,c]"},
        {"split of the empty text", M(str(""), "split", {S(",")}), "[]"},
        {"split without a separator", M(str("ab"), "split"), "[ab]"},
        {"split with a limit of 0", M(str("ab"), "split", {S("a"), D(0)}), "[]"},
        {"split by a pattern with a group", M(str("a1b2c"), "split", {re("(\\d)")}), "[a,1,b,2,c]"},
        {"split by a pattern", M(str("a, b,c"), "split", {re(",\\s*")}), "[a,b,c]"},
        {"exec on a plain object", M(P(P(regexp, "prototype"), "exec"), "call", {Obj({}), S("a")}), "throws TypeError: NoMessage"},
    }
    );
}

TEST_P(BuiltinObjects, CatastrophicBacktrackingHitsTheMatchLimitAndCountsAsNoMatch)
{
    DebugConsoleCapture debug;
    // (a+)+$ against a long run of a's that does not end there backtracks exponentially.
    const std::string subject = std::string(40, 'a') + "!";
    // Each program below builds its own RegExp from this fragment, so no lastIndex carries over
    // from one to the next.
    const E re = New(G("RegExp"), {S("(a+)+$")});
    // Reaching the limit raises no script error; each method gives its usual answer for no match:
    // false, -1 and null.
    EXPECT_EQ(Eval(M(re, "test", {S(subject)})), "false");
    EXPECT_EQ(Eval(M(New(G("String"), {S(subject)}), "search", {re})), "-1");
    EXPECT_EQ(Eval(M(re, "exec", {S(subject)})), "null");
    // Each hit of the limit is one logged line (search words it apart).
    EXPECT_EQ(debug.Text(), "unkown error\nunknown error\nunkown error\n");
}

TEST_P(BuiltinObjects, DateObjects)
{
    const E date = G("Date");
    // Months count from 0, so 11 is December, and the year 99 is read as 1999. An offset is taken
    // off to get UTC: 03:04 at +01:00 is 02:04. A date without a day means the first of the month,
    // and a text that is no date parses to 0. Most rows go through toISOString because a time
    // shown as a number is cut to six digits, as in 9.46685e+11.
    RunCases({
        {"UTC of 2000 and 0", M(date, "UTC", {D(2000), D(0)}), "9.46685e+11"},
        {"UTC of 99, 11 and 31 is in 1999", M(New(date, {M(date, "UTC", {D(99), D(11), D(31)})}), "toISOString"), "1999-12-31T00:00:00.000Z"},
        {"parse", M(New(date, {M(date, "parse", {S("2020-01-02T03:04:05.678")})}), "toISOString"), "2020-01-02T03:04:05.678Z"},
        {"parse with an offset", M(New(date, {M(date, "parse", {S("2020-01-02T03:04:05.678+01:00")})}), "toISOString"),
         "2020-01-02T02:04:05.678Z"},
        {"parse of a month", M(New(date, {S("2020-05")}), "toISOString"), "2020-05-01T00:00:00.000Z"},
        {"parse of no date", M(date, "parse", {S("abc")}), "0"},
        {"components are UTC", M(New(date, {D(2000), D(0)}), "toISOString"), "2000-01-01T00:00:00.000Z"},
        {"toISOString of 0", M(New(date, {D(0)}), "toISOString"), "1970-01-01T00:00:00.000Z"},
        {"toISOString of NaN", M(New(date, {G("NaN")}), "toISOString"), "throws RangeError: NoMessage"},
        {"toISOString of a huge time", M(New(date, {D(1e300)}), "toISOString"), "throws RangeError: NoMessage"},
        {"toISOString on a plain object", M(P(P(date, "prototype"), "toISOString"), "call", {Obj({})}), "throws RangeError: NoMessage"},
        {"getTime", M(New(date, {D(0)}), "getTime"), "throws ReferenceError: unimplemented function"},
        {"Date called", C(date), "throws ReferenceError: unimplemented function"},
    });
    const std::string exact = Eval(M(date, "UTC", {D(2000), D(0)}));
    // Runs the program outside Eval to get the double itself, since the shown text is too short to
    // check the milliseconds.
    RValue utc = VMHarness::Run(Code(M(date, "UTC", {D(2000), D(0)}).code + "ret.v\n"));
    EXPECT_EQ(utc.val, 946684800000.0) << exact;
    RValue now = VMHarness::Run(Code(M(date, "now").code + "ret.v\n"));
    // The current time cannot be predicted, but its value in milliseconds has to be a whole number
    // of seconds.
    EXPECT_EQ(std::fmod(now.val, 1000.0), 0.0);
}

// Each TEST_P above runs once per loop, so a row that fails in only one of the two points at that
// loop and not at the built-in.
INSTANTIATE_TEST_SUITE_P(BothLoops, BuiltinObjects, ::testing::Values(Loop::Prepared, Loop::Debug));

}  // namespace

namespace {

// These checks call the runtime's routines from C++ without compiled code, so they run once and
// not once per loop.
class BuiltinObjectRoutines : public JSRoutineTest {};

TEST_F(BuiltinObjectRoutines, WritesRespectFreezingAndTheArrayLength)
{
    // A frozen object's property keeps its value: the can-put test refuses the write.
    KXObjectBase* o = JS_NewOrdinaryObject();
    GC_AddRoot(o);
    const RValue one = Value_Real(1);
    JS_PutValue(o, &one, "a", false);
    RValue freeze;
    // Takes freeze from the Object constructor and calls it as a function object, the same routine
    // that a script reaches.
    JS_GetProperty(g_JSObjectConstructor, &freeze, "freeze");
    ASSERT_EQ(freeze.Kind(), VALUE_OBJECT);
    RValue argument = JS_ObjectValue(o);
    JSScopedValue frozen;
    JS_CallFunctionObject(nullptr, nullptr, &frozen.v, freeze.pObj, 1, &argument);
    const RValue five = Value_Real(5);
    // With false as the last argument a refused write shows as the return value 0 and raises
    // nothing, where the same write in a compiled program throws a TypeError.
    EXPECT_EQ(JS_PutValue(o, &five, "a", false), 0);
    JSScopedValue read;
    JS_GetValue(o, &read.v, "a");
    EXPECT_EQ(read.v.val, 1);
    // A frozen object also takes no new properties, so "b" is refused although nothing by that
    // name exists.
    EXPECT_EQ(JS_PutValue(o, &five, "b", false), 0);

    // Setting "length" drops elements or grows the array.
    RValue made;
    RValue_InitUndefined(&made);
    KXObjectBase* array = JS_CreateArrayObject(&made, 5);
    GC_AddRoot(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (int32_t i = 0; i < 5; ++i) {
        const RValue v = Value_Real(i);
        JS_ArrayStore_SetElement(store, i, &v);
    }
    const RValue two = Value_Real(2);
    JS_PutValue(array, &two, "length", false);
    // The store is asked for again after the length write, so the check does not depend on the
    // earlier pointer.
    EXPECT_EQ(JS_ElementCount(JS_ElementStoreOf(array)), 2);
    const RValue eight = Value_Real(8);
    JS_PutValue(array, &eight, "length", false);
    EXPECT_EQ(JS_ElementCount(JS_ElementStoreOf(array)), 8);
    JSScopedValue element;
    JS_GetValue(array, &element.v, "");
    EXPECT_EQ(element.v.val, 0);  // the empty name reads element 0
    RValue_Release(&made);
}

}  // namespace
