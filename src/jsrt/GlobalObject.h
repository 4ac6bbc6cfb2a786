// The runtime's global environment: the built-in prototypes in their order of making, the
// ordinary objects made on them, the "resource" object that maps asset names to indices, the
// built-in variable names the runtime treats specially, and the conversions between JSON trees
// (json-c) and script values.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class KXObjectBase;
struct json_object;

// The built-in prototypes; null until JS_InitPrototypes made them.
extern KXObjectBase* g_JSObjectPrototype;
extern KXObjectBase* g_JSFunctionPrototype;
extern KXObjectBase* g_JSArrayPrototype;
extern KXObjectBase* g_JSStringPrototype;
extern KXObjectBase* g_JSBooleanPrototype;
extern KXObjectBase* g_JSNumberPrototype;
extern KXObjectBase* g_JSErrorPrototypes[7];

// Builds the built-in objects in their order: Function, the global contents, Object, Array,
// String, Math, Boolean, the Error family, Number, Date, RegExp, JSON.
void JS_InitPrototypes();
// Forgets the built-in objects (they go with the objects of the ended game).
void JS_ForgetPrototypes();

inline RValue JS_ObjectValue(KXObjectBase* object)
{
    RValue v;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// A new extensible object with the default property hooks, the prototype and the class name.
KXObjectBase* JS_NewObject(KXObjectBase* prototype, const char* className);
// An ordinary object: prototype Object.prototype, class "Object".
KXObjectBase* JS_NewOrdinaryObject();
// The wrapper object of a number, string or bool: class "Number", "String" or "Boolean", its
// prototype, and the primitive value under "[[PrimitiveValue]]".
KXObjectBase* JS_NewWrapperObject(const RValue* primitive);
// Makes a new object a plain struct: class "Object", the default hooks and the shared struct
// prototype (made on first use, its "toString" the struct text form).
void JS_StructConstruct(KXObjectBase* object);

// The global object's second reference, what "@@GlobalScope@@" answers.
KXObjectBase* JS_GlobalScope();

// The asset tables the "resource" object names, by kind in their order.
enum JSAssetKind : int32_t {
    JS_ASSET_OBJECT,
    JS_ASSET_SPRITE,
    JS_ASSET_SOUND,
    JS_ASSET_BACKGROUND,
    JS_ASSET_PATH,
    JS_ASSET_FONT,
    JS_ASSET_TIMELINE,
    JS_ASSET_SCRIPT,
    JS_ASSET_ROOM,
    JS_ASSET_SHADER,
    JS_ASSET_KIND_COUNT,
};
// How a kind's table is read: its count and the name of an index (null when the slot holds no
// asset). The owners of the tables install them; scripts are read from the script table.
struct JSAssetTable {
    int32_t (*count)() = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
void JS_SetAssetTable(int32_t kind, const JSAssetTable& table);
// Builds the "resource" object on the global object (attributes 1).
void JS_CreateResourceObject();
// True for the runtime's 127 global built-in variable names (exact bytes).
bool JS_IsBuiltinVariableName(const char* name);

// A JSON tree (null allowed) as a script value: scalars as the data structures read them,
// arrays as "Array" objects, objects as ordinary objects. Nested past the nesting limit a tree
// converts to undefined.
void JS_JsonToValue(json_object* tree, RValue* result);
// The scalar conversion: null or absent undefined, a boolean 1 or 0, numbers reals, a string
// of the "@i64@...$i64$" form an int64, other strings strings. Objects and arrays change
// nothing.
void JS_JsonScalarToValue(json_object* tree, RValue* result);
// A new JSON object of a struct's set properties that are not function objects.
json_object* JS_StructToJsonObject(KXObjectBase* object);
// The conversion of member values (the JSON built-ins install theirs, which comes back here for
// nested structs); without one, values convert as that conversion does for the kinds it shares
// with the scalar one (strings, numbers, bools, undefined, arrays and structs).
using JSValueToJson = json_object* (*)(const RValue* value);
void JS_SetValueToJson(JSValueToJson convert);
// A value as a JSON tree through the installed conversion (null for what has no JSON form).
json_object* JS_ValueToJson(const RValue* value);
