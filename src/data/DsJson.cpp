/*
 * Turns a map with its nested maps, lists and arrays into JSON text, and JSON text back into maps
 * and lists. Writing recurses through ValueToObject, which hands containers to their own
 * converters, one depth level further down, with a flag in each container breaking cycles. Reading
 * parses the whole text first, then FillMap and FillList walk the parsed tree and publish a new
 * structure for each nested object or array. Both entry points hold DsLock while they touch the
 * shared structure tables, and release the JSON tree at the end.
 */
#include "data/DsJson.h"

#include <json-c/json.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "data/DsCore.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "value/Array.h"

namespace {

// Structures nested deeper than this convert to null: the text stays within what a writer
// and a reader take.
constexpr int32_t kJsonDepthLimit = 512;

// Marks a structure while it converts: one met again inside its own conversion is a cycle and
// converts to nothing.
class Converting {
public:
    // The destructor clears the flag instead of restoring an earlier value, so test the flag
    // before making a guard. A guard made on a flag already set would end the outer conversion's
    // protection early.
    explicit Converting(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Converting() { m_flag = false; }
    Converting(const Converting&) = delete;
    Converting& operator=(const Converting&) = delete;

private:
    bool& m_flag;
};

// The result is a new reference that the caller must release or add to a container, which then
// owns it. nullptr is not an error here: json-c writes it as null.
json_object* ValueToObject(const RValue* value, int32_t depth);

json_object* MapToObject(CDS_Map* map, int32_t depth)
{
    // The root has depth 0, so levels 0 to 511 convert and a map at depth 512 becomes null. The
    // flag covers only the current path, so a map reached twice side by side is written twice.
    if (map->m_converting || depth >= kJsonDepthLimit) return nullptr;
    Converting visit(map->m_converting);
    json_object* object = json_object_new_object();
    ValueTextBuffer keyText;
    DsMapIterator it = map->Begin();
    while (DsMapEntry* entry = CDS_Map::Next(&it)) {
        const char* key = RValue_GetStringPtr(&entry->key);
        if (key == nullptr) {
            // The buffer is shared by all entries, so it is emptied before the text of a key that
            // is not a string is appended.
            keyText.Clear();
            RValue_AppendText(&keyText, &entry->key);
            key = keyText.Text();
        }
        // A later entry with the same key text replaces an earlier one, and comes last.
        json_object_object_del(object, key);
        // Adding over an existing key would keep that key's old position, hence the deletion
        // first. json-c copies the key, so keyText can be reused for the next entry.
        json_object_object_add(object, key, ValueToObject(&entry->value, depth + 1));
    }
    return object;
}

json_object* ListToArray(CDS_List* list, int32_t depth)
{
    if (list->m_converting || depth >= kJsonDepthLimit) return nullptr;
    Converting visit(list->m_converting);
    json_object* array = json_object_new_array();
    // A value that converts to nullptr still takes its place as null, so later elements keep their
    // index.
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, ValueToObject(list->GetValue(i), depth + 1));
    return array;
}

json_object* ArrayToArray(RefDynamicArrayOfRValue* a, int32_t depth)
{
    if (a == nullptr || a->m_visited != 0 || depth >= kJsonDepthLimit) return nullptr;
    // Set and cleared by hand, so a return added between the two would leave the array marked, and
    // later conversions would write it as null.
    a->m_visited = 1;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < a->m_length; ++i) json_object_array_add(array, ValueToObject(&a->m_Array[i], depth + 1));
    a->m_visited = 0;
    return array;
}

// Reading turns JSON numbers into reals, so a value that a double cannot hold exactly travels as
// marked text. For example 9007199254740993 (2^53 + 1) rounds to 9007199254740992 as a double,
// fails the comparison and becomes "@i64@20000000000001$i64$". Negative values are written as
// their 64-bit two's complement pattern.
json_object* Int64ToObject(int64_t v)
{
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    const double d = static_cast<double>(v);
    // The bounds come before the cast back because the largest int64 rounds up to 2^63, which is
    // out of range for that cast.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) return json_object_new_double(d);
    char text[48];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

json_object* ValueToObject(const RValue* value, int32_t depth)
{
    // The marks are tested before the kind, because a marked value holds the id of a structure and
    // not a plain number. An id that finds no structure gives null.
    if ((value->kind & DS_MARK_MAP) != 0) {
        CDS_Map* map = g_DsMaps.Get(DS_NestedId(value));
        return map != nullptr ? MapToObject(map, depth) : nullptr;
    }
    if ((value->kind & DS_MARK_LIST) != 0) {
        CDS_List* list = g_DsLists.Get(DS_NestedId(value));
        return list != nullptr ? ListToArray(list, depth) : nullptr;
    }
    switch (value->kind & KIND_MASK) {
    case VALUE_STRING: {
        const char* text = RValue_GetStringPtr(value);
        return json_object_new_string(text != nullptr ? text : "");
    }
    case VALUE_ARRAY: return ArrayToArray(value->pArray, depth);
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED: return nullptr;
    case VALUE_INT32: return json_object_new_int(value->v32);
    case VALUE_INT64: return Int64ToObject(value->v64);
    case VALUE_REAL: return json_object_new_double(value->val);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0 ? 1 : 0);
    // not built yet: structs convert through the object runtime's struct conversion.
    default: return nullptr;
    }
}

// Scalars for data structures: null gives undefined, booleans and numbers reals, "@i64@...$i64$"
// an int64, any other string a string.
void ScalarToValue(json_object* object, RValue* out)
{
    RValue_Release(out);
    switch (json_object_get_type(object)) {
    case json_type_boolean: RValue_InitReal(out, json_object_get_boolean(object) ? 1.0 : 0.0); return;
    case json_type_double: RValue_InitReal(out, json_object_get_double(object)); return;
    case json_type_int: RValue_InitReal(out, static_cast<double>(json_object_get_int64(object))); return;
    case json_type_string: {
        const char* text = json_object_get_string(object);
        const size_t length = std::strlen(text);
        // The two markers take 10 characters, so a longer text has at least one character between
        // them.
        if (length > 10 && std::strncmp(text, "@i64@", 5) == 0 && std::strcmp(text + length - 5, "$i64$") == 0) {
            uint64_t bits = 0;
            // Parsed as unsigned so that patterns with the top bit set fit; the cast then restores
            // the negative value.
            std::from_chars(text + 5, text + length - 5, bits, 16);
            RValue_InitInt64(out, static_cast<int64_t>(bits));
            return;
        }
        RValue_InitString(out, text);
        return;
    }
    default: return;
    }
}

int32_t ObjectToMap(json_object* object);
int32_t ArrayToList(json_object* array);

// A nested object or array becomes a new structure whose id the container owns.
bool NestedValue(json_object* element, RValue* out)
{
    const json_type type = json_object_get_type(element);
    if (type == json_type_object) {
        RValue_InitReal(out, ObjectToMap(element));
        // The id is stored as a real first, and the kind is then replaced by the mark that
        // ValueToObject looks for when writing.
        out->kind = DS_MARK_MAP;
        return true;
    }
    if (type == json_type_array) {
        RValue_InitReal(out, ArrayToList(element));
        out->kind = DS_MARK_LIST;
        return true;
    }
    return false;
}

void FillMap(json_object* object, CDS_Map* map)
{
    json_object_object_foreach(object, key, element)
    {
        // A null member adds no entry, so a key written with an undefined value is absent after
        // reading back. FillList differs: it adds an element for null to keep the positions.
        if (element == nullptr) continue;
        DsScopedValue k;
        DsScopedValue v;
        RValue_SetString(&k, key);
        if (!NestedValue(element, &v)) ScalarToValue(element, &v);
        map->Add(&k, &v);
    }
}

void FillList(json_object* array, CDS_List* list)
{
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        DsScopedValue v;
        if (element != nullptr && !NestedValue(element, &v)) ScalarToValue(element, &v);
        list->Add(&v);
    }
}

int32_t ObjectToMap(json_object* object)
{
    // Nested objects come back here while the lock is already held, so DsLock has to allow the
    // same thread to take it again.
    DsLock lock;
    auto* map = new CDS_Map();
    FillMap(object, map);
    // Published only after filling, so nested structures get their ids before the map that
    // contains them.
    return DsMap_Publish(map);
}

// Takes no lock itself: it is reached only through FillMap or FillList, whose callers already hold
// it.
int32_t ArrayToList(json_object* array)
{
    auto* list = new CDS_List();
    FillList(array, list);
    return DS_Publish(g_DsLists, list);
}

}  // namespace

// An id that finds no map leaves text as it was.
void Json_MapToText(int32_t mapId, RValue* text)
{
    DsLock lock;
    CDS_Map* map = g_DsMaps.Get(mapId);
    if (map == nullptr) return;
    json_object* object = MapToObject(map, 0);
    const char* json = object != nullptr ? json_object_to_json_string(object) : nullptr;
    // The characters belong to object, so they must be used before json_object_put frees it.
    if (json != nullptr) RValue_SetString(text, json);
    json_object_put(object);
}

// A negative mapId asks for a new map and returns its id. Otherwise the entries go into the
// existing map and the result is still -1, so -1 alone does not mean failure.
int32_t Json_TextToMap(const char* text, int32_t mapId)
{
    if (text == nullptr) return -1;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return -1;
    json_object* object = json_tokener_parse_ex(tokener, text, static_cast<int>(std::strlen(text)));
    // Text that ends too early reports a continue state, not success, and so counts as not parsed.
    const bool parsed = json_tokener_get_error(tokener) == json_tokener_success && object != nullptr;
    json_tokener_free(tokener);
    int32_t result = -1;
    // Only an object has entries to become a map.
    if (parsed && json_object_get_type(object) == json_type_object) {
        if (mapId < 0) {
            result = ObjectToMap(object);
        } else {
            DsLock lock;
            if (CDS_Map* map = g_DsMaps.Get(mapId)) FillMap(object, map);
        }
    }
    json_object_put(object);
    return result;
}
