// The JSON form of ds_maps and ds_lists, through json-c: a map becomes an object in its
// iteration order, a list an array, and nested structures that a map or list owns through its
// ownership marks become nested objects and arrays; 64-bit integers that a real cannot hold
// travel as "@i64@" + hexadecimal + "$i64$". Reading makes new maps and lists, nested ones owned
// through the marks. Built with the rest of the JSON conversion (data/Json.h).
#pragma once

#include <cstdint>

#include "value/RValue.h"

// When the id names a map: under DsMutex, the map's JSON text replaces the text value (a new
// string; what it held is released). Otherwise the text is left as it was.
void Json_MapToText(int32_t mapId, RValue* text);
// Parses the text: -1 when it is not JSON (or not an object). For a map id below 0 the object
// becomes a new map whose id is the answer; otherwise the object's entries are added to that
// map and the answer is -1.
int32_t Json_TextToMap(const char* text, int32_t mapId);
