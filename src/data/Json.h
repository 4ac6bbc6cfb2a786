// JSON text and script values through json-c: structs and arrays (json_stringify,
// json_parse), and the scalars that both families share. 64-bit integers that a real cannot
// hold travel as the text "@i64@" + hexadecimal + "$i64$". Reals are written as their shortest
// round-trip text (a whole number gets ".0", as json-c writes doubles).
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/RValue.h"

struct json_object;

// A new JSON value of the script value (the caller puts it), or null for what has no JSON form
// (a structure met again inside its own conversion, a kind without one). Structures nested
// deeper than kJsonDepthLimit convert to null.
json_object* Json_ValueToObject(const RValue* value);
constexpr int32_t kJsonDepthLimit = 512;
// The scalars for data structures: null gives undefined, booleans 1 or 0, numbers reals,
// "@i64@...$i64$" an int64, other strings strings. Objects and arrays leave out unchanged.
void Json_ScalarToValue(json_object* object, RValue* out);
// Any JSON value as a script value (out holds nothing yet): objects become structs, arrays
// script arrays.
void Json_ToValue(RValue* out, json_object* object);
// The JSON double of a real, written at full precision.
json_object* Json_NewDouble(double d);
// The JSON value of an int64: an int inside the 32-bit range, a double when a real holds it
// exactly, else the "@i64@" text.
json_object* Json_NewInt64(int64_t v);
// Parses a text of length bytes (-1: up to its zero byte); false when it is not JSON. *out
// (null for the JSON null) is the caller's to put.
bool Json_Parse(const char* text, int64_t length, json_object** out);
// The text json-c writes for the value; "null" for a null value. Valid while the value lives.
const char* Json_Text(json_object* object);
