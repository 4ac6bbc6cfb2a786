// The object runtime's text routines: the runtime works on UTF-8 (the payload of string values)
// but its string built-ins index text by UTF-16 code units. UTF-16 copies, unit access and
// ranges, the growable text buffer that builds results, and the text form of plain structs.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;

// Decodes the code point at p by its lead byte alone, without validating the continuation
// bytes, and advances p past it. Answers 0 at the end of the text, also when a sequence is cut
// short by the terminating zero byte (the zero is never stepped over).
uint32_t JS_DecodeUTF8(const char*& p);

// A polymorphic owned object: an owned pointer value (RVF_OWNED) deletes it on release.
class COwnedObject : public RValueOwned {
public:
    ~COwnedObject() override = default;
};

// A UTF-16 copy of a UTF-8 text: exactly length units, no terminating unit; code points above
// U+FFFF take a surrogate pair.
class C_UTF16String : public COwnedObject {
public:
    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    uint16_t* units = nullptr;  // memory manager
    int32_t length = 0;
};

// The result becomes a new string holding the units [first, first + count) re-encoded in
// UTF-8; a high surrogate followed by a low one inside the range is one code point, a lone one
// stands for itself. The range is cut to the string.
void C_UTF16String_RangeToValue(const C_UTF16String* text, RValue* result, int32_t first, int32_t count);

// The UTF-16 unit at the index of a string value's text; 0 past the end (and for a value that
// holds no text).
int32_t JS_UTF16UnitAt(const RValue* value, int32_t index);

// A growable zero-terminated text on the memory manager. text is null until the first growth;
// otherwise text[length] is zero and length < capacity.
class StringBuffer {
public:
    StringBuffer() = default;
    ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // Makes room for n more bytes (and the terminator) and answers text + length. A text that
    // would pass the string length limit raises "Memory allocation failed: ..." and answers
    // null.
    char* Reserve(int32_t n);
    // Appends the zero-terminated text; null appends nothing.
    StringBuffer& Append(const char* text);
    StringBuffer& Append(const char* bytes, int32_t count);
    // Appends the value's text form; undefined raises "unable to add undefined to a string" and
    // appends nothing.
    StringBuffer& AppendValue(const RValue* value);
    const char* Text() const { return text != nullptr ? text : ""; }

    char* text = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};

// The default toString of plain structs, method values and exception structs: "{ name : value,
// ... }" over the property map in table order; a member struct that is being converted further
// up (or nested too deeply to show) reads as the quoted recursion warning.
void JS_StructToString(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The name of a variable id as struct texts and property iterators show it.
const char* JS_VariableName(int32_t id);
