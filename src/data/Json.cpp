#include "data/Json.h"

#include <json-c/json.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/FileGroup.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// Marks an object while it converts: met again inside its own conversion it is a cycle, and
// converts to nothing.
class Visiting {
public:
    explicit Visiting(uint32_t& flag) : m_flag(flag), m_saved(flag) { m_flag = 1; }
    ~Visiting() { m_flag = m_saved; }
    Visiting(const Visiting&) = delete;
    Visiting& operator=(const Visiting&) = delete;

private:
    uint32_t& m_flag;
    uint32_t m_saved;
};

json_object* ValueToObject(const RValue* value, int32_t depth);

json_object* Json_ArrayToArray(RefDynamicArrayOfRValue* a, int32_t depth)
{
    if (a == nullptr || a->m_visited != 0 || depth >= kJsonDepthLimit) return nullptr;
    Visiting visit(a->m_visited);
    json_object* array = json_object_new_array_ext(a->m_length);
    // The length is read afresh: nothing here changes the array, but it stays in bounds.
    for (int32_t i = 0; i < a->m_length; ++i) json_object_array_add(array, ValueToObject(&a->m_Array[i], depth + 1));
    return array;
}

// A struct's variables that are set and are no functions, in its property table's order.
json_object* StructToObject(KXObjectBase* s, int32_t depth)
{
    if (s == nullptr || s->m_visited != 0 || depth >= kJsonDepthLimit) return nullptr;
    Visiting visit(s->m_visited);
    json_object* object = json_object_new_object();
    if (s->m_propertyMap == nullptr) return object;
    for (auto it = s->m_propertyMap->begin(); it != s->m_propertyMap->end(); ++it) {
        const RValue* cell = (*it).value;
        if (cell == nullptr || cell->Kind() == VALUE_UNSET || RValue_IsFunctionObject(cell)) continue;
        const char* name = Code_Variable_GetName(nullptr, VARKIND_SELF, (*it).key);
        // A repeated name replaces the earlier entry and comes last.
        json_object_object_del(object, name);
        json_object_object_add(object, name, ValueToObject(cell, depth + 1));
    }
    return object;
}

json_object* ValueToObject(const RValue* value, int32_t depth)
{
    // not built yet: the ownership marks of ds_maps and ds_lists (json_encode's family); until
    // the data structures exist a marked value converts by its kind.
    switch (value->Kind()) {
    case VALUE_STRING: {
        const RefString* s = value->pRefString;
        return s != nullptr ? json_object_new_string_len(s->m_thing, s->m_size) : json_object_new_string("");
    }
    case VALUE_ARRAY: return Json_ArrayToArray(value->pArray, depth);
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED: return json_object_new_null();
    case VALUE_OBJECT: return StructToObject(value->pObj, depth);
    case VALUE_INT32: return json_object_new_int(value->v32);
    case VALUE_INT64: return Json_NewInt64(value->v64);
    case VALUE_REAL: return Json_NewDouble(value->val);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0);
    default: return nullptr;
    }
}

void SetText(RValue* out, const char* text, size_t length)
{
    out->pRefString = RefString_Create(text, static_cast<int64_t>(length));
    out->flags = 0;
    out->kind = VALUE_STRING;
}

// "@i64@" + hexadecimal + "$i64$": the int64 it carries.
bool Int64Text(const char* text, size_t length, int64_t* out)
{
    if (length <= 10 || std::strncmp(text, "@i64@", 5) != 0 || std::strcmp(text + length - 5, "$i64$") != 0) return false;
    *out = static_cast<int64_t>(std::strtoull(text + 5, nullptr, 16));
    return true;
}

void Json_ObjectToStruct(RValue* out, json_object* object, int32_t depth);
void Json_ArrayToValueArray(RValue* out, json_object* object, int32_t depth);

void ToValue(RValue* out, json_object* object, int32_t depth)
{
    RValue_InitUndefined(out);
    if (object == nullptr || depth >= kJsonDepthLimit) return;
    switch (json_object_get_type(object)) {
    case json_type_object: Json_ObjectToStruct(out, object, depth); return;
    case json_type_array: Json_ArrayToValueArray(out, object, depth); return;
    default: Json_ScalarToValue(object, out); return;
    }
}

void Json_ArrayToValueArray(RValue* out, json_object* object, int32_t depth)
{
    const size_t count = json_object_array_length(object);
    RefDynamicArrayOfRValue* array = Array_Create();
    out->pArray = array;
    out->flags = 0;
    out->kind = VALUE_ARRAY;
    if (count == 0) return;
    Array_Resize(array, static_cast<int32_t>(count));
    GCOwnerScope owner(array);
    // Set from the last element down, so that the storage is sized once.
    for (size_t i = count; i-- > 0;) {
        RValue element;
        ToValue(&element, json_object_array_get_idx(object, i), depth + 1);
        RValue_Assign(&array->m_Array[i], &element);
        RValue_Release(&element);
    }
}

void Json_ObjectToStruct(RValue* out, json_object* object, int32_t depth)
{
    KXObjectBase* s = RValue_NewStruct(out);
    json_object_object_foreach(object, key, member)
    {
        RValue value;
        ToValue(&value, member, depth + 1);
        s->AddRValue(key, &value, RVF_DEFAULT);
        RValue_Release(&value);
    }
}

void F_JsonStringify(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) {
        VM_Error("json_stringify expects a parameter");
        return;
    }
    json_object* object = Json_ValueToObject(&args[0]);
    FileGroup_SetText(result, Json_Text(object));
    json_object_put(object);
}

void F_JsonParse(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        VM_Error("json_parse : expects a string argument");
        return;
    }
    const RefString* text = args[0].pRefString;
    json_object* object = nullptr;
    if (text == nullptr || !Json_Parse(text->m_thing, text->m_size, &object)) {
        VM_Error("JSON parse error");
        return;
    }
    RValue value;
    Json_ToValue(&value, object);
    json_object_put(object);
    RValue_Release(result);
    *result = value;
}

// not built yet: the ds_map and ds_list family (json_encode, json_decode); json_encode gives
// the empty text and json_decode -1 until the data structures exist.
void F_JsonEncode(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { FileGroup_SetText(result, ""); }
void F_JsonDecode(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { FileGroup_SetReal(result, -1); }

}  // namespace

json_object* Json_NewDouble(double d)
{
    if (!std::isfinite(d)) return json_object_new_double(d);
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 3, d);
    char* end = r.ptr;
    if (std::memchr(text, '.', static_cast<size_t>(end - text)) == nullptr && std::memchr(text, 'e', static_cast<size_t>(end - text)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end = '\0';
    return json_object_new_double_s(d, text);
}

json_object* Json_NewInt64(int64_t v)
{
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    const double d = static_cast<double>(v);
    if (Numeric_TruncToInt64(d) == v && d < 9223372036854775808.0) return Json_NewDouble(d);
    char text[48];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

json_object* Json_ValueToObject(const RValue* value) { return value != nullptr ? ValueToObject(value, 0) : nullptr; }

void Json_ScalarToValue(json_object* object, RValue* out)
{
    if (object == nullptr) {
        RValue_Release(out);
        RValue_InitUndefined(out);
        return;
    }
    switch (json_object_get_type(object)) {
    case json_type_null:
        RValue_Release(out);
        RValue_InitUndefined(out);
        return;
    case json_type_boolean:
        RValue_Release(out);
        RValue_InitReal(out, json_object_get_boolean(object) ? 1 : 0);
        return;
    case json_type_double:
    case json_type_int:
        RValue_Release(out);
        RValue_InitReal(out, json_object_get_double(object));
        return;
    case json_type_string: {
        const char* text = json_object_get_string(object);
        const size_t length = static_cast<size_t>(json_object_get_string_len(object));
        RValue_Release(out);
        int64_t v = 0;
        if (Int64Text(text, length, &v)) RValue_InitInt64(out, v);
        else SetText(out, text, length);
        return;
    }
    default: return;
    }
}

void Json_ToValue(RValue* out, json_object* object) { ToValue(out, object, 0); }

bool Json_Parse(const char* text, int64_t length, json_object** out)
{
    *out = nullptr;
    if (text == nullptr) return false;
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    if (length > INT32_MAX) return false;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return false;
    json_object* object = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // A number at the very end waits for what may follow it: the end of the text ends it.
    if (object == nullptr && json_tokener_get_error(tokener) == json_tokener_continue) object = json_tokener_parse_ex(tokener, "", 1);
    const bool ok = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (!ok) {
        json_object_put(object);
        return false;
    }
    *out = object;
    return true;
}

const char* Json_Text(json_object* object)
{
    return object != nullptr ? json_object_to_json_string_ext(object, JSON_C_TO_STRING_SPACED) : "null";
}

void Json_RegisterBuiltins()
{
    Code_Function_Add("json_encode", F_JsonEncode, 1);
    Code_Function_Add("json_decode", F_JsonDecode, 1);
    Code_Function_Add("json_stringify", F_JsonStringify, 1);
    Code_Function_Add("json_parse", F_JsonParse, 1);
}
