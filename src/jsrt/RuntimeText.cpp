/*
 * Moves text between the UTF-8 payload of string values and UTF-16 code units, and builds result
 * strings. One decoder feeds both the UTF-16 copy and the single-unit lookup, so the two number
 * units alike, and a range of a copy goes back through the encoder into a string value. The
 * growable buffer gathers text piece by piece. The struct conversion writes into such a buffer and
 * marks the object while it runs, so that a cycle among members ends in a warning text instead of
 * endless recursion.
 */
#include "jsrt/RuntimeText.h"

#include <cstring>

#include "jsrt/ScopedValue.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/RuntimeError.h"

uint32_t JS_DecodeUTF8(const char*& p)
{
    // Unsigned bytes keep the lead tests and shifts free of sign extension. The four-byte pattern
    // is tested before the 0x20 bit because leads F0 to F7 have that bit set too. Example: E2 82
    // AC starts with c = 2, becomes 130, then 8364, which is U+20AC, and p moves by 3.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const uint32_t lead = s[0];
    if (lead == 0) return 0;
    int32_t extra = 0;
    uint32_t c = lead;
    if (lead < 0x80) {
        extra = 0;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 7;
    } else if ((lead & 0x20) != 0) {
        extra = 2;
        c = lead & 0x0F;
    } else {
        extra = 1;
        c = lead & 0x1F;
    }
    for (int32_t i = 1; i <= extra; ++i) {
        // A sequence cut short by the end of the text ends the text there.
        if (s[i] == 0) {
            // p stops on the zero byte itself, so a further call answers 0 again instead of
            // reading past the text.
            p += i;
            return 0;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    p += extra + 1;
    return c;
}

// ---------------------------------------------------------------------------------------------
// UTF-16 copies

C_UTF16String::C_UTF16String(const char* utf8)
{
    // The first pass only counts units and the second fills them. Both use the same decoder and
    // the same split at 0xFFFF, so the fill matches the allocation exactly. Null is treated as
    // empty text and still gets room for one unit.
    int32_t count = 0;
    for (const char* p = utf8 != nullptr ? utf8 : ""; const uint32_t c = JS_DecodeUTF8(p);) count += c > 0xFFFF ? 2 : 1;
    units = static_cast<uint16_t*>(QV_ALLOC(sizeof(uint16_t) * static_cast<size_t>(count > 0 ? count : 1), true));
    length = count;
    int32_t at = 0;
    for (const char* p = utf8 != nullptr ? utf8 : ""; const uint32_t c = JS_DecodeUTF8(p);) {
        if (c < 0x10000) {
            units[at++] = static_cast<uint16_t>(c);
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600, whose upper bits give D83D. The low unit
            // needs no subtraction, since 0x10000 has no bits in the lower ten, and becomes DE00.
            units[at++] = static_cast<uint16_t>((((c - 0x10000) >> 10) & 0x3FF) | 0xD800);
            units[at++] = static_cast<uint16_t>((c & 0x3FF) | 0xDC00);
        }
    }
}

C_UTF16String::~C_UTF16String()
{
    QV_FREE(units);
    units = nullptr;
    length = 0;
}

namespace {
// Standard UTF-8 of one code point; answers the bytes written.
int32_t EncodeUTF8(uint32_t c, char* out)
{
    // A lone surrogate takes the three-byte branch like other values below 0x10000: D800 becomes
    // ED A0 80, which JS_DecodeUTF8 turns back into D800.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
}  // namespace

void C_UTF16String_RangeToValue(const C_UTF16String* text, RValue* result, int32_t first, int32_t count)
{
    const int32_t length = text != nullptr ? text->length : 0;
    // first is cut before count, so length - first cannot be negative and first + count cannot
    // overflow.
    if (first < 0) first = 0;
    if (first > length) first = length;
    if (count < 0) count = 0;
    if (count > length - first) count = length - first;
    // A unit needs at most three bytes and a surrogate pair four, so six per unit plus the
    // terminator is ample.
    auto* bytes = static_cast<char*>(QV_ALLOC(static_cast<size_t>(count) * 6 + 1, true));
    int32_t at = 0;
    const int32_t end = first + count;
    for (int32_t i = first; i < end; ++i) {
        uint32_t c = text->units[i];
        // The partner must lie inside the range, so a range ending between two halves keeps the
        // high one alone. Example: D83D DE00 gives 0xF400 + 0x10000 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end) {
            const uint32_t low = text->units[i + 1];
            // Only a low surrogate completes the pair; anything else stands alone.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = ((c - 0xD800) << 10) + 0x10000 + (low - 0xDC00);
                ++i;
            }
        }
        at += EncodeUTF8(c, bytes + at);
    }
    bytes[at] = '\0';
    RValue_SetString(result, bytes);
    QV_FREE(bytes);
}

int32_t JS_UTF16UnitAt(const RValue* value, int32_t index)
{
    const char* p = value != nullptr ? RValue_GetStringPtr(value) : nullptr;
    if (p == nullptr || index < 0) return 0;
    // position counts units, not code points, and the walk starts at the beginning on every call,
    // so the cost grows with the index. A code point above U+FFFF covers two positions, the high
    // unit first.
    int32_t position = 0;
    while (const uint32_t c = JS_DecodeUTF8(p)) {
        if (c <= 0xFFFF) {
            if (position == index) return static_cast<int32_t>(c);
            ++position;
            continue;
        }
        if (position == index) return static_cast<int32_t>((((c - 0x10000) >> 10) & 0x3FF) | 0xD800);
        if (position + 1 == index) return static_cast<int32_t>((c & 0x3FF) | 0xDC00);
        position += 2;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// StringBuffer

StringBuffer::~StringBuffer()
{
    QV_FREE(text);
    text = nullptr;
    capacity = length = 0;
}

char* StringBuffer::Reserve(int32_t n)
{
    if (n < 0) n = 0;
    // The 1 keeps a byte for the terminator. length stays as it is: whoever writes into the room
    // must advance it and terminate the text, as Append does. Growth replaces the block, so
    // earlier pointers into text become invalid.
    if (static_cast<int64_t>(capacity) - length - 1 < n) {
        // Growth is by half of the old capacity, or of the needed size if that falls short. From
        // empty, n = 10 gives 15; with capacity 15 and length 10, n = 40 gives 22, then 75. The
        // last step guards tiny sizes, where rounding leaves no terminator byte: n = 1 gives 1,
        // then 2.
        int64_t grown = (capacity == 0 ? static_cast<int64_t>(n) : static_cast<int64_t>(capacity)) * 3 / 2;
        if (grown < static_cast<int64_t>(length) + n) grown = (static_cast<int64_t>(length) + n) * 3 / 2;
        if (grown <= static_cast<int64_t>(length) + n) grown = static_cast<int64_t>(length) + n + 1;
        if (grown > INT32_MAX) {
            VM_Error("Memory allocation failed: Attempting to allocate %llu bytes\n", static_cast<unsigned long long>(grown));
            return nullptr;
        }
        auto* block = static_cast<char*>(QV_ALLOC(static_cast<size_t>(grown), true));
        if (text != nullptr) std::memcpy(block, text, static_cast<size_t>(capacity));
        QV_FREE(text);
        text = block;
        capacity = static_cast<int32_t>(grown);
    }
    return text + length;
}

StringBuffer& StringBuffer::Append(const char* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0) {
        // Even an empty append allocates, so text is not null afterwards.
        if (text == nullptr) Reserve(0);
        return *this;
    }
    // bytes must not point into this buffer's own text, because growth frees the old block before
    // the copy. If Reserve answers null, the contents stay unchanged.
    char* at = Reserve(count);
    if (at == nullptr) return *this;
    std::memcpy(at, bytes, static_cast<size_t>(count));
    length += count;
    text[length] = '\0';
    return *this;
}

StringBuffer& StringBuffer::Append(const char* zeroTerminated)
{
    if (zeroTerminated == nullptr) return *this;
    const size_t n = std::strlen(zeroTerminated);
    // A length cut to INT32_MAX still fails in Reserve, which also needs the terminator byte.
    return Append(zeroTerminated, n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

StringBuffer& StringBuffer::AppendValue(const RValue* value)
{
    if (value->Kind() == VALUE_UNDEFINED) {
        VM_Error("unable to add undefined to a string");
        return *this;
    }
    if (value->Kind() == VALUE_STRING) {
        if (value->pRefString != nullptr) Append(value->pRefString->m_thing, value->pRefString->m_size);
        return *this;
    }
    ValueTextBuffer form;
    RValue_AppendText(&form, value);
    return Append(form.Text(), static_cast<int32_t>(form.Length()));
}

// ---------------------------------------------------------------------------------------------
// The text form of plain structs

const char* JS_VariableName(int32_t id) { return Code_Variable_GetName(nullptr, VARKIND_SELF, id); }

namespace {
// Marks the struct as being converted for the scope (also when a member's toString throws).
class ConvertingMark {
public:
    // The previous mark is saved rather than assumed to be zero, so a nested conversion of the
    // same object does not clear the outer one's mark.
    explicit ConvertingMark(KXObjectBase* object) : m_object(object), m_saved(object->m_visited) { object->m_visited = 1; }
    ~ConvertingMark() { m_object->m_visited = m_saved; }
    ConvertingMark(const ConvertingMark&) = delete;
    ConvertingMark& operator=(const ConvertingMark&) = delete;

private:
    KXObjectBase* m_object;
    uint32_t m_saved;
};
}  // namespace

void JS_StructToString(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    auto* object = reinterpret_cast<KXObjectBase*>(self);
    StringBuffer text;
    text.Append("{ ");
    if (object != nullptr) {
        ConvertingMark converting(object);
        bool first = true;
        PropertyMap* map = object->m_propertyMap;
        // A member's toString may change the map: it is looked at afresh for every entry.
        for (int32_t slot = map != nullptr ? map->NextEntry(-1) : -1; slot >= 0 && (map = object->m_propertyMap) != nullptr;
             slot = map->NextEntry(slot)) {
            const auto& entry = map->elements[slot];
            const RValue* cell = entry.value;
            // Absent properties are skipped before the separator is written, so they leave no
            // stray comma.
            if (cell->Kind() == VALUE_UNSET) continue;
            if (!first) text.Append(", ");
            first = false;
            text.Append(JS_VariableName(entry.key));
            text.Append(" : ");
            // An undefined cell is written out here because AppendValue would raise an error for
            // it.
            if (cell->Kind() == VALUE_UNDEFINED) {
                text.Append("undefined");
                continue;
            }
            // Only objects under conversion at this moment are cut off. A struct whose member b is
            // itself reads { b : "Warning: recursive struct found" }.
            if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr && cell->pObj->m_visited != 0) {
                text.Append("\"Warning: recursive struct found\"");
                continue;
            }
            // Declared outside the inner block so that the value outlives the owner scope, which
            // covers the read alone.
            JSScopedValue read;
            {
                GCOwnerScope noHolder(nullptr);
                Variable_GetValue(&read.v, const_cast<RValue*>(cell), self, ARRAY_INDEX_NONE, false, false);
            }
            text.AppendValue(&read.v);
        }
    }
    // A null or empty object yields both braces with two spaces between them.
    text.Append(" }");
    RValue_SetString(result, text.Text());
}
