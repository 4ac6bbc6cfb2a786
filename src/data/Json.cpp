/*
 * Converts between script values or data structures and json-c trees, and between those trees and
 * text. Going out, ValueToObject picks a form by kind and the container converters call back into
 * it for their elements, with a visiting flag per container and a shared depth count to end the
 * recursion. Coming in, Json_Parse builds a tree, which ToValue turns into structs and arrays, or
 * Json_FillMap and Json_FillList into ds_maps and ds_lists. A child added to a tree belongs to its
 * parent, so a caller puts the root alone, and after it has used the text from Json_Text.
 */
#include "data/Json.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/CText.h"
#include "data/DsCore.h"
#include "data/DsJson.h"
#include "data/DsList.h"
#include "data/DsMap.h"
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
    // The old flag value is saved before the flag is set and comes back when the conversion ends.
    // A container that appears twice side by side is therefore written twice; just an appearance
    // inside itself is cut off.
    explicit Visiting(uint32_t& flag) : m_flag(flag), m_saved(flag) { m_flag = 1; }
    ~Visiting() { m_flag = m_saved; }
    Visiting(const Visiting&) = delete;
    Visiting& operator=(const Visiting&) = delete;

private:
    uint32_t& m_flag;
    uint32_t m_saved;
};

// The same for the data structures' own flag.
class Converting {
public:
    // Needs no saved value: the converters refuse a structure whose flag is already set, so it was
    // false before.
    explicit Converting(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Converting() { m_flag = false; }
    Converting(const Converting&) = delete;
    Converting& operator=(const Converting&) = delete;

private:
    bool& m_flag;
};

// Declared ahead because containers and their elements convert through each other.
json_object* ValueToObject(const RValue* value, int32_t depth);

// A map's entries in its iteration order; a key that is no string takes its text form, and a
// later entry with the same key text replaces an earlier one and comes last.
json_object* Json_MapToObject(CDS_Map* map, int32_t depth)
{
    // The root has depth 0, so depths 0 to 511 convert and a container at depth 512 becomes null.
    // The flag has to be tested before Converting sets it.
    if (map == nullptr || map->m_converting || depth >= kJsonDepthLimit) return nullptr;
    Converting visit(map->m_converting);
    json_object* object = json_object_new_object();
    // One buffer serves all the keys that are no strings. Its text is valid until the next Clear,
    // which is long enough because json-c copies the key on adding.
    ValueTextBuffer keyText;
    DsMapIterator it = map->Begin();
    while (DsMapEntry* entry = CDS_Map::Next(&it)) {
        const char* key = RValue_GetStringPtr(&entry->key);
        if (key == nullptr) {
            keyText.Clear();
            RValue_AppendText(&keyText, &entry->key);
            key = keyText.Text();
        }
        // Adding under a key that exists would change the value in its old place; deleting first
        // is what moves the entry to the end.
        json_object_object_del(object, key);
        json_object_object_add(object, key, ValueToObject(&entry->value, depth + 1));
    }
    return object;
}

json_object* Json_ListToArray(CDS_List* list, int32_t depth)
{
    if (list == nullptr || list->m_converting || depth >= kJsonDepthLimit) return nullptr;
    Converting visit(list->m_converting);
    json_object* array = json_object_new_array();
    // An element without a JSON form is added as null rather than skipped, so the later elements
    // keep their indexes.
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, ValueToObject(list->GetValue(i), depth + 1));
    return array;
}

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
    // A struct without a property table still gives an empty object, unlike the null for a cycle
    // or for too great a depth.
    if (s->m_propertyMap == nullptr) return object;
    for (auto it = s->m_propertyMap->begin(); it != s->m_propertyMap->end(); ++it) {
        const RValue* cell = (*it).value;
        // Unset is not undefined: a variable holding undefined passes this test and is written as
        // null.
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
    // A value marked as owning a ds_map or a ds_list is the structure's id.
    if ((value->kind & DS_MARK_MAP) != 0) return Json_MapToObject(g_DsMaps.Get(DS_NestedId(value)), depth);
    // The marks must be tested before the kind, because NestedValue keeps the id as a real and
    // puts the mark in the kind field. An id for which Get finds nothing ends as null in the
    // converter.
    if ((value->kind & DS_MARK_LIST) != 0) return Json_ListToArray(g_DsLists.Get(DS_NestedId(value)), depth);
    switch (value->Kind()) {
    case VALUE_STRING: {
        const RefString* s = value->pRefString;
        return s != nullptr ? json_object_new_string_len(s->m_thing, s->m_size) : json_object_new_string("");
    }
    case VALUE_ARRAY: return Json_ArrayToArray(value->pArray, depth);
    case VALUE_PTR: {
        char text[32];
        // The address is written as plain text, so reading the JSON back gives a string and not a
        // pointer.
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED: return json_object_new_null();
    case VALUE_OBJECT: return StructToObject(value->pObj, depth);
    case VALUE_INT32: return json_object_new_int(value->v32);
    case VALUE_INT64: return Json_NewInt64(value->v64);
    case VALUE_REAL: return Json_NewDouble(value->val);
    // A boolean keeps its state in the real field. Reading it back through Json_ScalarToValue
    // gives the real 1 or 0, not a boolean.
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0);
    // json-c stands for JSON null by a null pointer, so within a container a kind without a form
    // looks the same as undefined.
    default: return nullptr;
    }
}

// Overwrites out without releasing it, so the caller must have released the old value.
void SetText(RValue* out, const char* text, size_t length)
{
    out->pRefString = RefString_Create(text, static_cast<int64_t>(length));
    out->flags = 0;
    out->kind = VALUE_STRING;
}

// "@i64@" + hexadecimal + "$i64$": the int64 it carries.
bool Int64Text(const char* text, size_t length, int64_t* out)
{
    // The two markers take 10 characters, so a length above 10 leaves at least one for the number.
    // The comparison at the end relies on the text being zero-terminated. For
    // "@i64@20000000000001$i64$" strtoull starts after the first marker, stops at the dollar sign
    // and gives 9007199254740993.
    if (length <= 10 || std::strncmp(text, "@i64@", 5) != 0 || std::strcmp(text + length - 5, "$i64$") != 0) return false;
    *out = static_cast<int64_t>(std::strtoull(text + 5, nullptr, 16));
    return true;
}

void Json_ObjectToStruct(RValue* out, json_object* object, int32_t depth);
void Json_ArrayToValueArray(RValue* out, json_object* object, int32_t depth);

void ToValue(RValue* out, json_object* object, int32_t depth)
{
    // Overwrites without a release, as out holds nothing yet. This undefined is also the answer
    // for JSON null and for values at the depth limit.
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
    // The value in out is already a complete empty array here, so a failed resize still leaves the
    // caller something it can release.
    if (!Array_Resize(array, static_cast<int32_t>(count))) return;
    GCOwnerScope owner(array);
    // Set from the last element down, so that the storage is sized once.
    for (size_t i = count; i-- > 0;) {
        RValue element;
        ToValue(&element, json_object_array_get_idx(object, i), depth + 1);
        RValue_Assign(&array->m_Array[i], &element);
        // The array has its own hold on the element after the assignment; this drops the local
        // one.
        RValue_Release(&element);
    }
}

void Json_ObjectToStruct(RValue* out, json_object* object, int32_t depth)
{
    // The struct is put into out before its members are converted, and nested objects come back
    // here through ToValue with a greater depth.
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
    // The text lives inside the object, so the result has to be set before the object is put.
    Result_Text(result, Json_Text(object));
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
    // The text "null" parses successfully with a null object and gives undefined; it is the return
    // value that tells failure, not the object.
    if (text == nullptr || !Json_Parse(text->m_thing, text->m_size, &object)) {
        VM_Error("JSON parse error");
        return;
    }
    RValue value;
    Json_ToValue(&value, object);
    json_object_put(object);
    // The old result is released only once the new value is complete. The plain copy then moves
    // value into result, which is why value itself is not released.
    RValue_Release(result);
    *result = value;
}

int32_t Json_ObjectToMap(json_object* object);
int32_t Json_ArrayToList(json_object* array);

// A nested object or array becomes a new structure whose id the container owns.
bool NestedValue(json_object* element, RValue* out)
{
    const json_type type = json_object_get_type(element);
    // For a scalar out is left untouched, and the caller goes on to Json_ScalarToValue.
    if (type != json_type_object && type != json_type_array) return false;
    RValue_Release(out);
    RValue_InitReal(out, type == json_type_object ? Json_ObjectToMap(element) : Json_ArrayToList(element));
    // The id stays in the value as a real while the kind becomes the mark, which is the form
    // ValueToObject recognises when the structure is encoded again.
    out->kind = type == json_type_object ? DS_MARK_MAP : DS_MARK_LIST;
    return true;
}

// A JSON null is left out of a map (a key already there keeps its value).
void Json_FillMap(json_object* object, CDS_Map* map)
{
    // Takes no lock itself: Json_ObjectToMap and Json_TextToMap hold it around the call.
    // Json_FillList is covered too, since it is reached through NestedValue from here or from
    // itself.
    json_object_object_foreach(object, key, element)
    {
        if (element == nullptr || json_object_get_type(element) == json_type_null) continue;
        DsScopedValue k;
        DsScopedValue v;
        RValue_SetString(&k, key);
        if (!NestedValue(element, &v)) Json_ScalarToValue(element, &v);
        map->Add(&k, &v);
    }
}

// A JSON null becomes an undefined item.
void Json_FillList(json_object* array, CDS_List* list)
{
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        DsScopedValue v;
        if (element != nullptr && !NestedValue(element, &v)) Json_ScalarToValue(element, &v);
        list->Add(&v);
    }
}

int32_t Json_ObjectToMap(json_object* object)
{
    // Nested objects come back here while the outer call still holds the lock, so it must be one
    // that the same thread can take again.
    DsLock lock;
    auto* map = new CDS_Map();
    Json_FillMap(object, map);
    // The map gets its id after it is filled, so no half-filled map can be found by id. Nested
    // structures are published before the one that holds them.
    return DsMap_Publish(map);
}

int32_t Json_ArrayToList(json_object* array)
{
    auto* list = new CDS_List();
    Json_FillList(array, list);
    return DS_Publish(g_DsLists, list);
}

// The first character from text[at] on, stepping by step, that is no white space, looking at
// most count characters; its index, or -1.
int64_t Json_SkipSpace(const char* text, int64_t at, int32_t step, int64_t count)
{
    // The count ends a forward walk and the test for at >= 0 a backward one. For "  {}" the
    // forward walk from 0 answers 2; a text of blanks alone answers -1.
    for (int64_t n = 0; n < count && at >= 0; ++n, at += step)
        if (!std::isspace(static_cast<unsigned char>(text[at]))) return at;
    return -1;
}

void F_JsonEncode(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    // Held until the text is made, so the map cannot change under the iteration by another thread
    // that takes the lock.
    DsLock lock;
    json_object* object = Json_MapToObject(g_DsMaps.Get(id), 0);
    // An id without a map gives the empty string; json-c ignores the put of a null object that
    // follows.
    Result_Text(result, object != nullptr ? Json_Text(object) : "");
    json_object_put(object);
}

// The text parsed as an object: as it is, or wrapped as the value of "default".
json_object* DecodeText(const std::string& text)
{
    const int64_t length = static_cast<int64_t>(text.size());
    const int64_t first = Json_SkipSpace(text.c_str(), 0, 1, length);
    const int64_t last = length > 0 ? Json_SkipSpace(text.c_str(), length - 1, -1, length) : -1;
    std::string wrapped = text;
    // Looks just at the outermost characters that are no blanks; whether the text between them is
    // JSON is left to the parser.
    const bool braces = first >= 0 && last >= first && text[first] == '{' && text[last] == '}';
    if (!braces) {
        const bool brackets = first >= 0 && last >= first && text[first] == '[' && text[last] == ']';
        // A bracketed text becomes a list under "default", any other a string: 12 turns into {
        // "default" : "12" }, so the map holds the text "12" and not a number.
        wrapped = brackets ? "{ \"default\" : " + text + " }" : "{ \"default\" : \"" + text + "\" }";
    }
    json_object* object = nullptr;
    if (Json_Parse(wrapped.c_str(), static_cast<int64_t>(wrapped.size()), &object) && json_object_get_type(object) == json_type_object)
        return object;
    // Json_Parse leaves null on failure, but a parsed value of another type may be here and has to
    // be put before the second attempt.
    json_object_put(object);
    object = nullptr;
    // The second attempt quotes the whole first text. For {abc}, which has braces but is no JSON,
    // it gives a map whose "default" is the string "{abc}". A text with quotes inside usually
    // fails here too.
    const std::string again = "{ \"default\" : \"" + wrapped + "\" }";
    if (Json_Parse(again.c_str(), static_cast<int64_t>(again.size()), &object) && json_object_get_type(object) == json_type_object)
        return object;
    json_object_put(object);
    return nullptr;
}

void F_JsonDecode(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first, so that the early returns below answer -1.
    Result_Real(result, -1);
    std::string text;
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        const RefString* s = args[0].pRefString;
        if (s == nullptr) return;
        text.assign(s->m_thing, static_cast<size_t>(s->m_size));
    } else {
        char number[400];
        // A number is decoded as a string of two decimals: 2.5 gives a map with "default" holding
        // "2.50". The largest double takes 313 characters with sign and decimals, which with the
        // 18 around it fits the buffer.
        CText_Format(number, sizeof number, "{ \"default\" : \"%.2f\" }", Arg_GetReal(args, argc, 0));
        text = number;
    }
    // Left in place, the signature would be the first character instead of the brace, and
    // DecodeText would wrap the whole text as a string.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    json_object* object = DecodeText(text);
    if (object == nullptr) return;
    Result_Real(result, Json_ObjectToMap(object));
    json_object_put(object);
}

}  // namespace

json_object* Json_NewDouble(double d)
{
    // Infinities and NaN have no digits to complete with ".0", so json-c writes its own form for
    // them.
    if (!std::isfinite(d)) return json_object_new_double(d);
    char text[64];
    // The three bytes held back are for ".0" and the terminating zero.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 3, d);
    char* end = r.ptr;
    // 3 becomes "3.0", while 0.1 and 1e+22 stay as they are because a point or an exponent already
    // marks them as doubles.
    if (std::memchr(text, '.', static_cast<size_t>(end - text)) == nullptr && std::memchr(text, 'e', static_cast<size_t>(end - text)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end = '\0';
    return json_object_new_double_s(d, text);
}

json_object* Json_NewInt64(int64_t v)
{
    // The two ends of the 32-bit range are not taken here: 2147483647 goes on to the double and is
    // written as 2147483647.0.
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    const double d = static_cast<double>(v);
    // The round trip finds values a double cannot hold: 9007199254740993 comes back as
    // 9007199254740992 and goes on to the text. The upper limit is needed because the largest
    // int64 rounds up to 2 to the 63rd, which is outside the int64 range.
    if (Numeric_TruncToInt64(d) == v && d < 9223372036854775808.0) return Json_NewDouble(d);
    char text[48];
    // Negative values are written in two's complement, at most 16 digits, and the cast in
    // Int64Text restores the sign.
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

json_object* Json_ValueToObject(const RValue* value) { return value != nullptr ? ValueToObject(value, 0) : nullptr; }

void Json_ScalarToValue(json_object* object, RValue* out)
{
    // out is released in each branch that sets it, so it must hold a valid value on entry, if only
    // undefined.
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
        // Integers become reals as well, so a plain JSON number above 2 to the 53rd may lose its
        // last digits; the marked text exists to avoid that.
        RValue_InitReal(out, json_object_get_double(object));
        return;
    case json_type_string: {
        const char* text = json_object_get_string(object);
        const size_t length = static_cast<size_t>(json_object_get_string_len(object));
        // The text belongs to the JSON object, so releasing out does not touch it.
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
    // *out is already null here, so a caller may put it after any failure.
    if (text == nullptr) return false;
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    // The tokener takes its length as an int.
    if (length > INT32_MAX) return false;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return false;
    json_object* object = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // A number at the very end waits for what may follow it: the end of the text ends it.
    if (object == nullptr && json_tokener_get_error(tokener) == json_tokener_continue) object = json_tokener_parse_ex(tokener, "", 1);
    // The error code decides and not the object, because JSON null is a success with a null
    // object. It has to be read before the tokener is freed.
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
    // The text is kept by the object itself and is replaced when the object is written again.
    return object != nullptr ? json_object_to_json_string_ext(object, JSON_C_TO_STRING_SPACED) : "null";
}

void Json_MapToText(int32_t mapId, RValue* text)
{
    DsLock lock;
    CDS_Map* map = g_DsMaps.Get(mapId);
    // The caller's text stays as it was when there is no map; DsSecure_BuildStoredForm relies on
    // this for its default.
    if (map == nullptr) return;
    json_object* object = Json_MapToObject(map, 0);
    if (object != nullptr) RValue_SetString(text, Json_Text(object));
    json_object_put(object);
}

int32_t Json_TextToMap(const char* text, int32_t mapId)
{
    json_object* object = nullptr;
    // Parsing needs no data structure and is done before any lock is taken.
    if (!Json_Parse(text, -1, &object)) return -1;
    int32_t result = -1;
    // Only an object has entries to become a map.
    if (json_object_get_type(object) == json_type_object) {
        // A negative mapId asks for a new map and answers its id. Otherwise the entries go into
        // the existing map, and the answer is -1 whether or not the map was found.
        if (mapId < 0) {
            result = Json_ObjectToMap(object);
        } else {
            DsLock lock;
            if (CDS_Map* map = g_DsMaps.Get(mapId)) Json_FillMap(object, map);
        }
    }
    json_object_put(object);
    return result;
}

void Json_RegisterBuiltins()
{
    Code_Function_Add("json_encode", F_JsonEncode, 1);
    Code_Function_Add("json_decode", F_JsonDecode, 1);
    Code_Function_Add("json_stringify", F_JsonStringify, 1);
    Code_Function_Add("json_parse", F_JsonParse, 1);
}
