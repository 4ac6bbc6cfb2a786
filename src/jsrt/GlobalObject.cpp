/*
 * Owns the shared prototypes of the object runtime, creates objects on them, and converts values
 * to and from json-c trees. JS_InitPrototypes builds the built-in objects in the order they depend
 * on each other, roots the prototypes and ends by filling the global object;
 * JS_CreateResourceObject fills it again once the asset tables are set and adds the asset names.
 * Parsing recurses with a depth argument, while writing JSON shares one depth counter between
 * arrays and structs, so both directions stop at the same nesting limit. Optional hooks supply the
 * asset tables and may replace the value conversion.
 */
#include "jsrt/GlobalObject.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/ScopedValue.h"
#include "jsrt/Exceptions.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "platform/HookRegistry.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/ScriptRef.h"
#include "value/VariableIds.h"
#include "vm/ScriptTable.h"

// The prototype pointers are plain globals; JS_InitPrototypes roots their objects for the
// collector near its end, and JS_ForgetPrototypes sets them back to null.
KXObjectBase* g_JSObjectPrototype = nullptr;
KXObjectBase* g_JSFunctionPrototype = nullptr;
KXObjectBase* g_JSArrayPrototype = nullptr;
KXObjectBase* g_JSStringPrototype = nullptr;
KXObjectBase* g_JSBooleanPrototype = nullptr;
KXObjectBase* g_JSNumberPrototype = nullptr;
// Indexed by JSErrorKind, whose JS_ERROR_KIND_COUNT is 7; a new kind needs a larger array here.
KXObjectBase* g_JSErrorPrototypes[7] = {};

namespace {

// Made by the first JS_StructConstruct and separate from g_JSObjectPrototype, so structs inherit
// their own toString and nothing from Object.prototype.
KXObjectBase* g_structPrototype = nullptr;
GCObjectContainer* g_structPrototypeRoot = nullptr;  // the container it is rooted in
JSAssetTable g_assetTables[JS_ASSET_KIND_COUNT];
// While this is null, DefaultValueToJson does the conversion.
JSValueToJson g_valueToJson = nullptr;

// The kind is a template argument, so the lambda can name its table without capturing anything. A
// slot counts as set when both functions are present, the same condition JS_CreateResourceObject
// tests before using a table.
template <int32_t Kind>
constexpr HookSlot AssetSlot(const char* name)
{
    return HookSlot{name, [] { return g_assetTables[Kind].count != nullptr && g_assetTables[Kind].name != nullptr; }, nullptr};
}
const HookTable kJSAssetTables("JSAssetTable", {
    AssetSlot<JS_ASSET_OBJECT>("object"), AssetSlot<JS_ASSET_SPRITE>("sprite"), AssetSlot<JS_ASSET_SOUND>("sound"),
    AssetSlot<JS_ASSET_BACKGROUND>("background"), AssetSlot<JS_ASSET_PATH>("path"), AssetSlot<JS_ASSET_FONT>("font"),
    AssetSlot<JS_ASSET_TIMELINE>("timeline"), AssetSlot<JS_ASSET_SCRIPT>("script"), AssetSlot<JS_ASSET_ROOM>("room"),
    AssetSlot<JS_ASSET_SHADER>("shader"),
});
const HookTable kJSValueToJson("JS_SetValueToJson", {HookSlot{"convert", [] { return g_valueToJson != nullptr; }, nullptr}});

void Root(KXObjectBase* object) { GC_AddRoot(object); }

// toString of the error prototypes: "name: message", or the one of them that is not empty.
void ErrorToString(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    auto* error = reinterpret_cast<KXObjectBase*>(self);
    if (!JS_HasClass(error, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSScopedValue name;
    JSScopedValue message;
    JSScopedValue field;
    // Status 2 means that a read or a conversion threw, and the result is left alone. The field is
    // converted only after its read succeeded, because || stops at the first failure.
    if (JS_GetValue(error, &field.v, "name") == 2 || F_JS_ToString(&name.v, &field.v) == 2) return;
    if (JS_GetValue(error, &field.v, "message") == 2 || F_JS_ToString(&message.v, &field.v) == 2) return;
    // A conversion that failed without throwing leaves no string here and is treated like an empty
    // name.
    const char* n = name.v.Kind() == VALUE_STRING ? RValue_GetStringPtr(&name.v) : "";
    const char* m = message.v.Kind() == VALUE_STRING ? RValue_GetStringPtr(&message.v) : "";
    StringBuffer text;
    if (n[0] == '\0') {
        text.Append(m);
    } else {
        text.Append(n);
        if (m[0] != '\0') text.Append(": ").Append(m);
    }
    RValue_SetString(result, text.Text());
}

// The call behaviour of Function.prototype: the result stays as the caller prepared it.
void ReturnUndefined(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// Attributes 0 make the wrapped value read-only and keep it out of enumeration.
void SetPrimitive(KXObjectBase* object, const RValue* value) { object->AddRValue("[[PrimitiveValue]]", value, 0); }

// A script reference and not a plain struct, so that the prototype can itself be called. Its own
// prototype is not set here, because JS_InitPrototypes makes the object prototype afterwards and
// links the two.
KXObjectBase* MakeFunctionPrototype()
{
    auto* function = static_cast<CScriptRef*>(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    function->m_class = "[[Function]]";
    JS_SetDefaultHooks(function);
    function->m_callBuiltin = ReturnUndefined;
    function->AddReal("length", 0, 0);
    return function;
}

KXObjectBase* MakeWrapperPrototype(const char* className, const RValue* primitive)
{
    KXObjectBase* prototype = JS_NewObject(g_JSObjectPrototype, className);
    SetPrimitive(prototype, primitive);
    return prototype;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects

KXObjectBase* JS_NewObject(KXObjectBase* prototype, const char* className)
{
    // A null prototype is allowed and ends the chain, as for the object and struct prototypes.
    KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    object->m_prototype = prototype;
    GC_WriteBarrier(object, prototype);
    object->m_class = className;
    JS_SetDefaultHooks(object);
    return object;
}

KXObjectBase* JS_NewOrdinaryObject() { return JS_NewObject(g_JSObjectPrototype, "Object"); }

// Strings and booleans have their own cases; any other kind is wrapped as a number, so the caller
// must not pass objects or undefined.
KXObjectBase* JS_NewWrapperObject(const RValue* primitive)
{
    KXObjectBase* object = nullptr;
    RValue held;
    switch (primitive->Kind()) {
    case VALUE_STRING: {
        object = JS_NewObject(g_JSStringPrototype, "String");
        SetPrimitive(object, primitive);
        // The characters come from the hook when read: no placeholder per unit, no kept copy.
        JS_StringObjectHooks(object);
        // The length counts UTF-16 units, not bytes or characters: a single character beyond
        // U+FFFF counts as 2.
        const C_UTF16String units(RValue_GetStringPtr(primitive));
        object->AddReal("length", units.length, 0);
        return object;
    }
    case VALUE_BOOL:
        object = JS_NewObject(g_JSBooleanPrototype, "Boolean");
        SetPrimitive(object, primitive);
        {
            // Slot 0 of a Boolean wrapper holds a new object whose "constructor" is the wrapper
            // itself, so the two refer to each other.
            KXObjectBase* holder = JS_NewObject(g_JSObjectPrototype, "Object");
            holder->AddObject("constructor", object, RVF_WRITABLE | RVF_CONFIGURABLE);
            const RValue value = JS_ObjectValue(holder);
            JS_SetInternalSlot(object, 0, &value, RVF_WRITABLE | RVF_CONFIGURABLE);
        }
        return object;
    default:
        object = JS_NewObject(g_JSNumberPrototype, "Number");
        // Integers are widened, so the stored primitive is a real whatever numeric kind came in.
        // Beyond 2^53 an int64 may be rounded: 9007199254740993 becomes 9007199254740992.
        RValue_InitReal(&held, primitive->Kind() == VALUE_INT32   ? primitive->v32
                               : primitive->Kind() == VALUE_INT64 ? static_cast<double>(primitive->v64)
                                                                  : primitive->val);
        SetPrimitive(object, &held);
        return object;
    }
}

// Turns an object that is already allocated into a struct: extensible, of class "Object", with the
// default hooks and the shared struct prototype.
void JS_StructConstruct(KXObjectBase* object)
{
    if (g_structPrototype == nullptr) {
        g_structPrototype = JS_NewObject(nullptr, "[[Object]]");
        g_structPrototype->AddObject("toString", JS_CreateNativeFunction(JS_StructToString, 0, false), RVF_WRITABLE | RVF_CONFIGURABLE);
    }
    // Rooted in the container of the running game, once (the container is made with the game).
    if (g_structPrototypeRoot != g_pGCObjectContainer && g_pGCObjectContainer != nullptr) {
        // The prototype outlives a change of container, so it is rooted again whenever the current
        // container is not the one remembered; the comparison prevents a second root in the same
        // one.
        Root(g_structPrototype);
        g_structPrototypeRoot = g_pGCObjectContainer;
    }
    object->m_flags |= OBJFLAG_EXTENSIBLE;
    object->m_class = "Object";
    JS_SetDefaultHooks(object);
    object->m_prototype = g_structPrototype;
    GC_WriteBarrier(object, g_structPrototype);
}

KXObjectBase* JS_GlobalScope() { return g_pGlobal; }

// ---------------------------------------------------------------------------------------------
// The built-in objects

void JS_InitPrototypes()
{
    // Clears what an earlier run left, so that no step below picks up an old object through a
    // global.
    JS_ForgetPrototypes();
    g_JSFunctionPrototype = MakeFunctionPrototype();
    g_JSObjectPrototype = JS_NewObject(nullptr, "[[Object]]");
    // Function.prototype was made before there was an object prototype, so its link is filled in
    // now, with the barrier that a direct store needs.
    g_JSFunctionPrototype->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(g_JSFunctionPrototype, g_JSObjectPrototype);
    // The order matters from here on: each of these calls finds its prototype through a global, so
    // that global has to be set first.
    JS_InitFunctionObjects();
    JS_InitObjectObjects();
    g_JSArrayPrototype = JS_NewObject(g_JSObjectPrototype, "[[Array]]");
    JS_InitArrayObjects();
    RValue primitive;
    RValue_InitString(&primitive, "");
    g_JSStringPrototype = MakeWrapperPrototype("[[String]]", &primitive);
    g_JSStringPrototype->AddReal("length", 0, 0);
    // The same local serves three prototypes. The string is released before the value is
    // initialized again; the boolean and the number after it hold nothing to release.
    RValue_Release(&primitive);
    JS_InitStringObjects();
    JS_InitMathObject();
    RValue_InitBool(&primitive, false);
    g_JSBooleanPrototype = MakeWrapperPrototype("Boolean", &primitive);
    JS_InitBooleanObjects();
    // JS_ERROR_PLAIN is 0 and so is made first, because the other kinds use it as their prototype:
    // the TypeError prototype leads to the Error prototype and then to the object prototype.
    for (int32_t kind = 0; kind < JS_ERROR_KIND_COUNT; ++kind) {
        KXObjectBase* prototype = JS_NewObject(kind == JS_ERROR_PLAIN ? g_JSObjectPrototype : g_JSErrorPrototypes[JS_ERROR_PLAIN], "[[Error]]");
        RValue text;
        RValue_InitString(&text, JS_ErrorName(kind));
        prototype->AddRValue("name", &text, RVF_WRITABLE | RVF_CONFIGURABLE);
        RValue_SetString(&text, "");
        prototype->AddRValue("message", &text, RVF_WRITABLE | RVF_CONFIGURABLE);
        RValue_Release(&text);
        prototype->AddObject("toString", JS_CreateNativeFunction(ErrorToString, 0, false), RVF_WRITABLE | RVF_CONFIGURABLE);
        g_JSErrorPrototypes[kind] = prototype;
    }
    JS_InitErrorObjects();
    RValue_InitReal(&primitive, 0.0);
    g_JSNumberPrototype = MakeWrapperPrototype("Number", &primitive);
    JS_InitNumberObjects();
    JS_InitDateObjects();
    JS_InitRegExpObjects();
    JS_InitJsonObject();
    for (KXObjectBase* o : {g_JSFunctionPrototype, g_JSObjectPrototype, g_JSArrayPrototype, g_JSStringPrototype, g_JSBooleanPrototype,
                            g_JSNumberPrototype})
        Root(o);
    for (KXObjectBase* o : g_JSErrorPrototypes) Root(o);
    // Last, because it publishes the constructors and the Math and JSON objects that the calls
    // above have made.
    JS_FillGlobalObject();
}

// Only forgets the pointers: nothing is freed and no root is removed. Clearing
// g_structPrototypeRoot along with g_structPrototype makes the next JS_StructConstruct build and
// root a new one.
void JS_ForgetPrototypes()
{
    g_JSObjectPrototype = g_JSFunctionPrototype = g_JSArrayPrototype = nullptr;
    g_JSStringPrototype = g_JSBooleanPrototype = g_JSNumberPrototype = nullptr;
    for (KXObjectBase*& o : g_JSErrorPrototypes) o = nullptr;
    for (KXObjectBase*& o : g_JSErrorConstructors) o = nullptr;
    g_JSObjectConstructor = g_JSFunctionConstructor = g_JSArrayConstructor = nullptr;
    g_JSNumberConstructor = g_JSBooleanConstructor = nullptr;
    g_JSMathObject = g_JSJsonObject = nullptr;
    g_JSStringConstructor = g_JSRegExpConstructor = g_JSRegExpPrototype = g_JSDateConstructor = nullptr;
    g_structPrototype = nullptr;
    g_structPrototypeRoot = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The resource object and the built-in variable names

void JS_SetAssetTable(int32_t kind, const JSAssetTable& table)
{
    // An index out of range is ignored. The table is stored by value, so the caller's struct need
    // not stay alive.
    if (kind >= 0 && kind < JS_ASSET_KIND_COUNT) g_assetTables[kind] = table;
}

// Needs the asset tables set beforehand; a kind without both functions is passed over.
void JS_CreateResourceObject()
{
    if (g_pGlobal == nullptr) return;
    // The game's tables are complete now: the global object gets its contents and qv.
    JS_FillGlobalObject();
    KXObjectBase* resource = JS_NewOrdinaryObject();
    for (int32_t kind = 0; kind < JS_ASSET_KIND_COUNT; ++kind) {
        const JSAssetTable& table = g_assetTables[kind];
        if (table.count == nullptr || table.name == nullptr) continue;
        const int32_t count = table.count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = table.name(i);
            // The property value is the index within the kind, so the third sprite gets 2, and
            // counting starts at 0 again for the next kind. An index with no name is skipped but
            // still uses up its number.
            if (name != nullptr) resource->AddReal(name, i, RVF_ENUMERABLE);
        }
    }
    g_pGlobal->AddObject("resource", resource, RVF_ENUMERABLE);
}

// An exact, case-sensitive search. MakeQvObject uses it to choose which engine variables become
// accessors of qv.
bool JS_IsBuiltinVariableName(const char* name)
{
    static const char* const kNames[] = {
        "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12", "argument13",
        "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6", "argument7", "argument8",
        "argument9", "argument_count", "argument_relative", "async_load", "background_alpha", "background_blend",
        "background_color", "background_colour", "background_foreground", "background_height", "background_hspeed",
        "background_htiled", "background_index", "background_showcolor", "background_showcolour", "background_visible",
        "background_vspeed", "background_vtiled", "background_width", "background_x", "background_xscale", "background_y",
        "background_yscale", "browser_height", "browser_width", "caption_health", "caption_lives", "caption_score",
        "current_day", "current_hour", "current_minute", "current_month", "current_second", "current_time",
        "current_weekday", "current_year", "cursor_sprite", "debug_mode", "delta_time", "display_aa", "error_last",
        "error_occurred", "event_action", "event_number", "event_object", "event_type", "fps", "fps_real",
        "game_display_name", "game_id", "game_project_name", "game_save_id", "quorvane_version", "health", "iap_data",
        "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives",
        "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version",
        "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption", "room_first", "room_height",
        "room_last", "room_persistent", "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives",
        "show_score", "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined",
        "view_angle", "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview",
        "view_object", "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport",
        "view_wview", "view_xport", "view_xview", "view_yport", "view_yview",
    };
    // Adding or removing a name stops the build until this count is changed with it.
    static_assert(sizeof kNames / sizeof kNames[0] == 127, "the runtime's table holds 127 names");
    if (name == nullptr) return false;
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// JSON trees

namespace {

// Declared ahead because TreeToValue and ArrayTreeToValue call each other; each step down passes
// depth + 1.
void TreeToValue(json_object* tree, RValue* result, int32_t depth);

void ArrayTreeToValue(json_object* tree, RValue* result, int32_t depth)
{
    const auto n = static_cast<int32_t>(json_object_array_length(tree));
    // The result refers to the new array before any element is converted.
    KXObjectBase* array = JS_CreateArrayObject(result, n);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (int32_t i = 0; i < n; ++i) {
        RValue element;
        RValue_InitUndefined(&element);
        TreeToValue(json_object_array_get_idx(tree, static_cast<size_t>(i)), &element, depth + 1);
        JS_ArrayStore_SetElement(store, i, &element);
        // Set on the stored slot after the element is in place, so the attributes do not depend on
        // the flags of the local value.
        store->m_slotArray[i].flags = RVF_WRITABLE | RVF_CONFIGURABLE;
        RValue_Release(&element);
    }
    store->m_nvars = n;
}

void TreeToValue(json_object* tree, RValue* result, int32_t depth)
{
    // Bounds the recursion on deeply nested input. The outermost value has depth 0, so a value at
    // exactly kTextNestingLimit is still converted and anything deeper becomes undefined.
    if (depth > kTextNestingLimit) {
        RValue_Release(result);
        RValue_InitUndefined(result);
        return;
    }
    const json_type type = json_object_get_type(tree);
    if (type == json_type_array) {
        ArrayTreeToValue(tree, result, depth);
        return;
    }
    if (type != json_type_object) {
        JS_JsonScalarToValue(tree, result);
        return;
    }
    KXObjectBase* object = JS_NewOrdinaryObject();
    // The old contents are released before the plain assignment, which would otherwise overwrite
    // them without dropping their reference.
    RValue_Release(result);
    *result = JS_ObjectValue(object);
    json_object_object_foreach(tree, key, member)
    {
        // Nested objects and arrays are fetched again by their key, as the tree holds them.
        json_object* entry = member;
        const json_type memberType = json_object_get_type(member);
        if (memberType == json_type_object || memberType == json_type_array) json_object_object_get_ex(tree, key, &entry);
        RValue converted;
        RValue_InitUndefined(&converted);
        TreeToValue(entry, &converted, depth + 1);
        RValue* cell = object->GetVarRefByName(key);
        // A member for which no cell is returned is dropped; its converted value is released below
        // either way.
        if (cell != nullptr) {
            RValue_Release(cell);
            GCOwnerScope owner(object);
            RValue_Copy(cell, &converted);
            // Comes after the copy, so that the member has the default attributes whatever flags
            // the converted value carried.
            cell->flags = RVF_DEFAULT;
        }
        RValue_Release(&converted);
    }
}

json_object* DefaultValueToJson(const RValue* value);

// Picks the simplest form that keeps the value exact: 5 becomes an int, 4294967296 a double, and
// 9007199254740993, which no double holds, the text "@i64@20000000000001$i64$".
// JS_JsonScalarToValue turns that text back into an int64.
json_object* Int64ToJson(int64_t v)
{
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    const auto d = static_cast<double>(v);
    // The range is tested before the cast back: the largest int64 rounds up to 2^63 as a double,
    // and casting that to int64 would be undefined. It therefore goes out as text.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) return json_object_new_double(d);
    char text[48];
    // Negative values are written as their two's complement bits. The longest text is 5 + 16 + 5
    // characters, which fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

// Nested structs and arrays are guarded by the nesting depth of the conversion.
int32_t g_jsonDepth = 0;

// Returns a new reference that the caller must put or hand to a container. A null return is
// json-c's null, used for undefined and for kinds with no JSON form.
json_object* DefaultValueToJson(const RValue* value)
{
    switch (value->Kind()) {
    // A null text pointer is replaced, because json_object_new_string measures the string it is
    // given.
    case VALUE_STRING: return json_object_new_string(RValue_GetStringPtr(value) != nullptr ? RValue_GetStringPtr(value) : "");
    case VALUE_REAL: return json_object_new_double(value->val);
    case VALUE_INT32: return json_object_new_int(value->v32);
    case VALUE_INT64: return Int64ToJson(value->v64);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0.0);
    case VALUE_UNDEFINED: return nullptr;
    case VALUE_ARRAY: {
        // At the limit an array becomes null, which also ends the recursion for an array that
        // contains itself.
        if (g_jsonDepth >= kTextNestingLimit || value->pArray == nullptr) return nullptr;
        // The counter is shared with JS_StructToJsonObject, so structs inside arrays and arrays
        // inside structs add up to one depth. It has to be lowered again before returning.
        ++g_jsonDepth;
        json_object* array = json_object_new_array();
        for (int32_t i = 0; i < value->pArray->m_length; ++i) json_object_array_add(array, DefaultValueToJson(&value->pArray->m_Array[i]));
        --g_jsonDepth;
        return array;
    }
    case VALUE_OBJECT: return value->pObj != nullptr ? JS_StructToJsonObject(value->pObj) : nullptr;
    default: return nullptr;
    }
}

}  // namespace

// Handles the leaves of a tree and leaves the result untouched for arrays and objects, which
// TreeToValue takes itself. The result must hold a valid value, since it is released before being
// set.
void JS_JsonScalarToValue(json_object* tree, RValue* result)
{
    switch (json_object_get_type(tree)) {
    // json-c reports a null pointer as this type too, so a JSON null becomes undefined.
    case json_type_null:
        RValue_Release(result);
        RValue_InitUndefined(result);
        return;
    case json_type_boolean:
        RValue_Release(result);
        // Booleans arrive as the reals 1 and 0, so true does not come back as a boolean after a
        // round trip.
        RValue_InitReal(result, json_object_get_boolean(tree) ? 1.0 : 0.0);
        return;
    case json_type_double:
        RValue_Release(result);
        RValue_InitReal(result, json_object_get_double(tree));
        return;
    case json_type_int:
        RValue_Release(result);
        // Integers become reals as well, so those beyond 2^53 may be rounded; the marked text
        // below avoids that.
        RValue_InitReal(result, static_cast<double>(json_object_get_int64(tree)));
        return;
    case json_type_string: {
        const char* text = json_object_get_string(tree);
        const size_t length = std::strlen(text);
        unsigned long long bits = 0;
        // The two marks take 5 characters each, so a length above 10 leaves room for at least one
        // digit and keeps the suffix from overlapping the prefix. Scanning stops at the '$';
        // sixteen f digits give -1 after the cast to a signed value. A text that fails a test is
        // kept as an ordinary string.
        if (length > 10 && std::strncmp(text, "@i64@", 5) == 0 && std::strcmp(text + length - 5, "$i64$") == 0 &&
            std::sscanf(text, "@i64@%llx", &bits) == 1) {
            RValue_Release(result);
            RValue_InitInt64(result, static_cast<int64_t>(bits));
            return;
        }
        RValue_SetString(result, text);
        return;
    }
    default:
        return;
    }
}

void JS_JsonToValue(json_object* tree, RValue* result) { TreeToValue(tree, result, 0); }

// Returns an object and not null even for a null struct, one without a property map, or one at the
// nesting limit; these give an empty object.
json_object* JS_StructToJsonObject(KXObjectBase* object)
{
    json_object* json = json_object_new_object();
    if (object == nullptr || object->m_propertyMap == nullptr) return json;
    if (g_jsonDepth >= kTextNestingLimit) return json;
    ++g_jsonDepth;
    // The destructor lowers the counter when the function is left, so it stays balanced with the
    // increment above.
    struct Depth {
        ~Depth() { --g_jsonDepth; }
    } depth;
    for (const auto& entry : *object->m_propertyMap) {
        const RValue* value = entry.value;
        // Unset cells and functions get no key at all, unlike undefined, which is written as null.
        if (value->Kind() == VALUE_UNSET || RValue_IsFunctionObject(value)) continue;
        json_object* converted = g_valueToJson != nullptr ? g_valueToJson(value) : DefaultValueToJson(value);
        const char* name = JS_VariableName(entry.key);
        // A key that is present already is replaced and comes last.
        json_object_object_del(json, name);
        // The new reference passes to the json object here, so it is not put separately.
        json_object_object_add(json, name, converted);
    }
    return json;
}

// Passing null brings back the default conversion.
void JS_SetValueToJson(JSValueToJson convert) { g_valueToJson = convert; }

// Makes the same choice as the member loop of JS_StructToJsonObject, so a hook that is set sees
// the outermost value as well as struct members.
json_object* JS_ValueToJson(const RValue* value) { return g_valueToJson != nullptr ? g_valueToJson(value) : DefaultValueToJson(value); }
