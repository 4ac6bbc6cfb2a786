// libFuzzer target over JSON text: json-c's reader with the conversion into script values
// (structs, arrays, the "@i64@" texts) and back into JSON text, as json_parse and
// json_stringify do it, and into ds maps and lists and back, as json_decode, json_encode and the
// secure map files do it. Every input either converts or is refused; nothing may read or write
// outside what it was given.
#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/DsCore.h"
#include "data/DsJson.h"
#include "data/Json.h"
#include "QuietConsoles.h"
#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "support/ValueTrees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int runs = 0;
    if (runs++ == 0) {
        QuietConsoles();
        Code_Variable_SetBytecodeVersion(17);
    }
    json_object* object = nullptr;
    if (Json_Parse(reinterpret_cast<const char*>(data), static_cast<int64_t>(size), &object)) {
        RValue value;
        Json_ToValue(&value, object);
        json_object* back = Json_ValueToObject(&value);
        (void)Json_Text(back);
        json_object_put(back);
        RValue scalar;
        RValue_InitUndefined(&scalar);
        Json_ScalarToValue(object, &scalar);
        RValue_Release(&scalar);
        FreeValueTree(value);
    }
    json_object_put(object);
    // The ds_map family (json_decode, secure map files): the text as a map and back.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t map = Json_TextToMap(text.c_str(), -1);
    if (map >= 0) {
        RValue written;
        RValue_InitUndefined(&written);
        Json_MapToText(map, &written);
        RValue_Release(&written);
    }
    DS_FreeAll();
    // Every key becomes a variable name: the name table starts afresh now and then.
    if (runs % 4096 == 0) Code_Variable_Free();
    return 0;
}
