// The built-in prototypes and their chains, plain structs, the error objects and their throwers,
// the unhandled-exception handler, the resource object, the built-in variable names and the
// JSON trees.
#include "JSTestSupport.h"

#include <json-c/json.h>

#include "vm/ScriptException.h"

namespace {

// Checks the objects that the runtime builds for itself, reading them through its globals, and the
// routines that make structs, errors, the resource object and JSON trees. Most expectations read a
// property as text through Prop or compare prototype pointers. Some tests write to state that
// outlives them, namely the unhandled-exception handler, the asset tables and the script table,
// and empty it again before they end. The asset tables must be in place before
// JS_CreateResourceObject runs, because it takes the names and indices from them during the call.
class GlobalObjectTest : public JSRoutineTest {};

TEST_F(GlobalObjectTest, PrototypesChainUpToObjectPrototype)
{
    // The bracketed class names belong to the built-in prototypes. A struct made from them has the
    // class "Object" and an error the class "Error", and converting an error to text depends on
    // that difference.
    EXPECT_STREQ(g_JSObjectPrototype->m_class, "[[Object]]");
    EXPECT_EQ(g_JSObjectPrototype->m_prototype, nullptr);
    EXPECT_STREQ(g_JSFunctionPrototype->m_class, "[[Function]]");
    EXPECT_EQ(g_JSFunctionPrototype->m_prototype, g_JSObjectPrototype);
    EXPECT_EQ(g_JSArrayPrototype->m_prototype, g_JSObjectPrototype);
    EXPECT_EQ(g_JSErrorPrototypes[JS_ERROR_PLAIN]->m_prototype, g_JSObjectPrototype);
    // A particular error kind reaches the object prototype through the plain error prototype, so
    // what is defined on the plain one is found from each kind that chains to it.
    EXPECT_EQ(g_JSErrorPrototypes[JS_ERROR_RANGE]->m_prototype, g_JSErrorPrototypes[JS_ERROR_PLAIN]);
    EXPECT_EQ(Prop(g_JSErrorPrototypes[JS_ERROR_TYPE], "name"), "TypeError");
    // The built-in objects are roots: a full collection keeps them.
    GC_CollectNow();
    EXPECT_EQ(Prop(g_JSErrorPrototypes[JS_ERROR_URI], "name"), "URIError");
    EXPECT_EQ(Prop(g_JSStringPrototype, "length"), "0");
}

TEST_F(GlobalObjectTest, PlainStructsGetTheSharedStructPrototype)
{
    RValue a = Value_Undefined();
    RValue b = Value_Undefined();
    KXObjectBase* first = RValue_NewStruct(&a);
    KXObjectBase* second = RValue_NewStruct(&b);
    EXPECT_STREQ(first->m_class, "Object");
    ASSERT_NE(first->m_prototype, nullptr);
    // The two structs are compared with each other, since the prototype they share has no global
    // of its own here. Its class below shows that it is an object prototype.
    EXPECT_EQ(first->m_prototype, second->m_prototype);
    EXPECT_STREQ(first->m_prototype->m_class, "[[Object]]");
    EXPECT_EQ(first->m_getOwnProperty, JS_DefaultGetOwnProperty);
    first->AddReal("n", 2, RVF_DEFAULT);
    RValue text = Value_Undefined();
    ASSERT_EQ(F_JS_ToString(&text, &a), 0);
    EXPECT_EQ(TextOf(text), "{ n : 2 }");
    RValue_Release(&text);
    // Structs convert to numbers through their text: not a number.
    RValue number;
    ASSERT_EQ(F_JS_ToNumber(&number, &a, false), 0);
    EXPECT_TRUE(std::isnan(number.val));
}

TEST_F(GlobalObjectTest, ErrorObjectsAndTheirThrowers)
{
    RValue message = Str("bad");
    RValue error = Value_Undefined();
    JS_CreateErrorObject("TypeError", g_JSErrorPrototypes[JS_ERROR_TYPE], &error, 1, &message);
    // Released before the error is looked at: the error object holds the message by itself, so
    // "bad" is still there.
    RValue_Release(&message);
    ASSERT_EQ(error.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(error.pObj->m_class, "Error");
    EXPECT_EQ(error.pObj->m_prototype, g_JSErrorPrototypes[JS_ERROR_TYPE]);
    EXPECT_EQ(Prop(error.pObj, "message"), "bad");
    EXPECT_EQ(Prop(error.pObj, "name"), "TypeError");
    // The error is made from native code with no script running, so there are no calls to list.
    EXPECT_EQ(Prop(error.pObj, "callstack"), "");
    RValue text = Value_Undefined();
    ASSERT_EQ(F_JS_ToString(&text, &error), 0);
    EXPECT_EQ(TextOf(text), "TypeError: bad");
    RValue_Release(&text);
    // toString of a prototype (class "[[Error]]") refuses.
    const RValue prototype = Obj(g_JSErrorPrototypes[JS_ERROR_PLAIN]);
    // Only part of the text is looked for, because the report goes on after it.
    EXPECT_NE(ThrownTextOf([&] { F_JS_ToString(&text, &prototype); }).find("TypeError: NoMessage"), std::string::npos);

    EXPECT_EQ(ThrownTextOf([] { JS_ThrowRangeError("out"); }), "Unable to find a handler for exception RangeError: out\n\n");
    // Without the function-declaration model a TypeError is the runtime error of its text; the
    // other kinds still throw their objects.
    g_VMGameServices.headerInfoFlags = 0;
    EXPECT_EQ(ThrownTextOf([] { JS_ThrowTypeError("plain text"); }), "plain text");
    EXPECT_EQ(ThrownTextOf([] { JS_ThrowSyntaxError("syntax"); }), "Unable to find a handler for exception SyntaxError: syntax\n\n");
    // A throw that nobody caught must leave both flags clear, or the next script call would start
    // with an exception under way.
    EXPECT_FALSE(g_VMException.pending);
    EXPECT_FALSE(g_VMException.thrown);
}

// Never called by the test. Only the identity of the function object made over it matters.
void Handler(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(GlobalObjectTest, TheUnhandledExceptionHandlerTakesCallablesAndFunctionIndices)
{
    // Calls the built-in as a script would, with one argument. The value sits in a scoped holder
    // because the refused cases leave this lambda by a throw and would skip a release written
    // after the call.
    auto install = [](RValue value) {
        JSScopedValue held;
        held.v = value;
        RValue result = Value_Undefined();
        JS_ExceptionUnhandledHandler(&result, nullptr, nullptr, 1, &held.v);
    };
    KXObjectBase* function = JS_CreateNativeFunction(Handler, 0, false);
    install(Obj(function));
    EXPECT_EQ(VM_GetExceptionUnhandledHandler()->pObj, function);
    EXPECT_TRUE(g_pGCObjectContainer->Holds(function)) << "a collector root while installed";
    // A number is taken as a function index, and this one names no function. The string that
    // follows is neither a number nor a callable, so it gets the other message.
    EXPECT_EQ(ThrownTextOf([&] { install(Value_Real(77777)); }), "attempting to call invalid function with script index 77777");
    EXPECT_EQ(ThrownTextOf([&] { install(Str("no")); }), "argument needs to be callable");
    EXPECT_EQ(VM_GetExceptionUnhandledHandler()->pObj, function) << "a refused handler leaves the previous one";
    install(Value_Real(0));  // built-in 0 becomes a method value
    ASSERT_TRUE(RValue_IsFunctionObject(VM_GetExceptionUnhandledHandler()));
    // The number was turned into a new function object, so the old one is no longer the handler
    // and must have lost its place among the collector's roots.
    EXPECT_NE(VM_GetExceptionUnhandledHandler()->pObj, function);
    EXPECT_FALSE(g_pGCObjectContainer->Holds(function));
    VM_SetExceptionUnhandledHandler(nullptr);
}

int32_t CountOf(const std::vector<const char*>* names) { return static_cast<int32_t>(names->size()); }
std::vector<const char*> g_objects = {"player", "wall"};
// Index 1 has no name, which leaves a gap to be skipped, and "player" at index 3 repeats the name
// of object 0 to show which of the two wins.
std::vector<const char*> g_sprites = {"spr0", nullptr, "spr2", "player"};

TEST_F(GlobalObjectTest, TheResourceObjectNamesEveryAssetLaterKindsWinning)
{
    JS_SetAssetTable(JS_ASSET_OBJECT, {[] { return CountOf(&g_objects); }, [](int32_t i) { return g_objects[static_cast<size_t>(i)]; }});
    JS_SetAssetTable(JS_ASSET_SPRITE, {[] { return CountOf(&g_sprites); }, [](int32_t i) { return g_sprites[static_cast<size_t>(i)]; }});
    auto* script = new CScript;
    script->m_pName = "scr_move";
    Script_Add(script);
    JS_CreateResourceObject();
    // The tables are emptied before the object is read, so the values below must have been stored
    // in it and not looked up late.
    JS_SetAssetTable(JS_ASSET_OBJECT, {});
    JS_SetAssetTable(JS_ASSET_SPRITE, {});
    const RValue* cell = g_pGlobal->FindVarByName("resource");
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->Kind(), VALUE_OBJECT);
    EXPECT_EQ(cell->flags, RVF_ENUMERABLE);
    KXObjectBase* resource = cell->pObj;
    // The object gave 0 for this name and the sprite then wrote 3 over it. "spr2" keeps its index
    // 2, as the unnamed sprite before it still counts.
    EXPECT_EQ(Prop(resource, "player"), "3") << "the sprite comes after the object";
    EXPECT_EQ(Prop(resource, "wall"), "1");
    EXPECT_EQ(Prop(resource, "spr2"), "2");
    EXPECT_EQ(Prop(resource, "scr_move"), "0");
    RValue own;
    JS_GetOwnProperty(resource, &own, "wall");
    EXPECT_EQ(own.flags, RVF_ENUMERABLE);
    // Takes the script out again, so that later tests start from an empty script table.
    Script_ClearTable();
}

TEST_F(GlobalObjectTest, BuiltinVariableNames)
{
    EXPECT_TRUE(JS_IsBuiltinVariableName("view_camera"));
    // The whole name has to match, and in the same case, as the capital V below shows. A null name
    // is answered with false.
    EXPECT_FALSE(JS_IsBuiltinVariableName("view_cameras"));
    EXPECT_TRUE(JS_IsBuiltinVariableName("application_surface"));
    EXPECT_TRUE(JS_IsBuiltinVariableName("quorvane_version"));
    EXPECT_FALSE(JS_IsBuiltinVariableName("View_camera"));
    EXPECT_FALSE(JS_IsBuiltinVariableName(nullptr));
}

TEST_F(GlobalObjectTest, JsonTreesBecomeArrayObjectsAndOrdinaryObjects)
{
    // The tagged text holds an int64 in hex: 0x20000000000001 is 2^53 + 1 = 9007199254740993, the
    // first whole number that a double cannot hold. As a plain JSON number read into a real it
    // would come out one less.
    json_object* tree = json_tokener_parse("[1, [2, 3], {\"a\": null, \"b\": \"@i64@20000000000001$i64$\"}, true, \"s\"]");
    ASSERT_NE(tree, nullptr);
    JSScopedValue value;
    JS_JsonToValue(tree, &value.v);
    // The tree is freed before the value is looked at, so the conversion must have copied the
    // names and strings it needs.
    json_object_put(tree);
    ASSERT_EQ(value.v.Kind(), VALUE_OBJECT);
    KXObjectBase* array = value.v.pObj;
    EXPECT_TRUE(JS_IsArrayObject(array));
    EXPECT_EQ(Prop(array, "length"), "5");
    EXPECT_EQ(Prop(array, "0"), "1");
    RValue inner;
    JS_GetProperty(array, &inner, "1");
    ASSERT_EQ(inner.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Prop(inner.pObj, "length"), "2");
    EXPECT_EQ(Prop(inner.pObj, "1"), "3");
    RValue object;
    JS_GetProperty(array, &object, "2");
    ASSERT_EQ(object.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(object.pObj->m_class, "Object");
    // A JSON null becomes undefined rather than the runtime's null, while true reads back as 1
    // further down. A missing tree also gives undefined.
    EXPECT_EQ(Prop(object.pObj, "a"), "undefined");
    EXPECT_EQ(Prop(object.pObj, "b"), "9007199254740993L");
    EXPECT_EQ(Prop(array, "3"), "1");
    EXPECT_EQ(Prop(array, "4"), "s");
    JSScopedValue none;
    JS_JsonToValue(nullptr, &none.v);
    EXPECT_EQ(none.v.Kind(), VALUE_UNDEFINED);
}

// Has nothing to do: it only gives the struct below a function member that the JSON must leave
// out.
void Method(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(GlobalObjectTest, StructsBecomeJsonObjectsWithoutTheirMethods)
{
    RValue s = Value_Undefined();
    KXObjectBase* object = RValue_NewStruct(&s);
    object->AddReal("n", 1.5, RVF_DEFAULT);
    object->AddObject("m", JS_CreateNativeFunction(Method, 0, false), RVF_DEFAULT);
    RValue wide = Int64(9007199254740993ll);
    object->AddRValue("wide", &wide, RVF_DEFAULT);
    RValue nested = Value_Undefined();
    RValue_NewStruct(&nested)->AddReal("k", 2, RVF_DEFAULT);
    object->AddRValue("nested", &nested, RVF_DEFAULT);
    object->AddObject("cycle", object, RVF_DEFAULT);
    json_object* json = JS_StructToJsonObject(object);
    json_object* member = nullptr;
    EXPECT_FALSE(json_object_object_get_ex(json, "m", &member));
    ASSERT_TRUE(json_object_object_get_ex(json, "n", &member));
    EXPECT_EQ(json_object_get_double(member), 1.5);
    ASSERT_TRUE(json_object_object_get_ex(json, "wide", &member));
    // The int64 is written as tagged hex text, the form that the parsing test above reads back, so
    // the value survives the trip with its last digit.
    EXPECT_STREQ(json_object_get_string(member), "@i64@20000000000001$i64$");
    ASSERT_TRUE(json_object_object_get_ex(json, "nested", &member));
    EXPECT_STREQ(json_object_to_json_string(member), "{ \"k\": 2.0 }");
    // A struct that holds itself ends at the nesting limit instead of the stack.
    EXPECT_TRUE(json_object_object_get_ex(json, "cycle", &member));
    // Frees the whole tree. The members fetched above are borrowed from it by json-c's rules, so
    // none of them is freed separately.
    json_object_put(json);
}

}  // namespace
