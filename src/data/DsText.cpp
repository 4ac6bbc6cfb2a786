/*
 * Turns data structures into hex text and back. Writing puts a version number, the sizes and the
 * tagged values into a CStream, whose bytes DsText_StreamToString converts to a hex string.
 * Reading runs the other way: DsTextReader decodes the hex, BeginRecord turns the version into a
 * value layout, and ReadValue rebuilds each value by that layout. Element counts are checked
 * against the bytes that remain before room is made for them, and a count that cannot fit or too
 * deep a nesting rejects the record. Maps also read an older text form with separators.
 */
#include "data/DsText.h"

#include <algorithm>
#include <cstring>

#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"
#include "vm/RuntimeError.h"

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Marks an array while it is being written, so that an array holding itself ends.
class ArrayVisit {
public:
    // The mark sits on the array itself, so nested WriteValueAt calls see it. Only arrays on the
    // current path are marked: one that appears twice side by side is written in full both times.
    explicit ArrayVisit(RefDynamicArrayOfRValue* a) : m_array(a) { m_array->m_visited = 1; }
    ~ArrayVisit() { m_array->m_visited = 0; }
    ArrayVisit(const ArrayVisit&) = delete;
    ArrayVisit& operator=(const ArrayVisit&) = delete;

private:
    RefDynamicArrayOfRValue* m_array;
};

// Writes the kind, then a payload that depends on it. ReadValueAt expects the same payloads for
// the current layout, so the two must change together.
void WriteValueAt(CStream* stream, const RValue* value, int32_t depth)
{
    // The mask drops ownership marks such as DS_MARK_MAP, which are kept in the same field as the
    // kind.
    const uint32_t kind = value->kind & KIND_MASK;
    stream->WriteInteger(static_cast<int32_t>(kind));
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: stream->WriteReal(value->val); break;
    case VALUE_STRING: {
        const RefString* s = value->pRefString;
        // The length comes from m_size and not from a terminator, so zero bytes inside a string
        // are kept. A string without text is written as length 0.
        const int32_t length = s != nullptr && s->m_thing != nullptr ? s->m_size : 0;
        stream->WriteInteger(length);
        if (length > 0) stream->WriteBuffer(s->m_thing, length);
        break;
    }
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* a = value->pArray;
        // An array that holds itself, or nests beyond what a reader takes, is written empty.
        if (a == nullptr || a->m_visited != 0 || depth >= kValueNestingLimit) {
            stream->WriteInteger(0);
            break;
        }
        ArrayVisit visit(a);
        stream->WriteInteger(a->m_length);
        for (int32_t i = 0; i < a->m_length; ++i) WriteValueAt(stream, &a->m_Array[i], depth + 1);
        break;
    }
    case VALUE_PTR: stream->WriteInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr))); break;
    case VALUE_UNDEFINED: break;
    case VALUE_INT32: stream->WriteInteger(value->v32); break;
    case VALUE_INT64: stream->WriteInt64(value->v64); break;
    // The kind is already in the stream and no payload follows. The default case of ReadValueAt
    // takes none either, so the values after this one still line up.
    default: DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(kind)); break;
    }
}

}  // namespace

void WriteValue(CStream* stream, const RValue* value) { WriteValueAt(stream, value, 0); }

void DsText_StreamToString(CStream* stream, RValue* out)
{
    // Released first, so that out holds nothing when one of the early returns below is taken.
    RValue_Release(out);
    // The text holds the bytes written, not the stream's whole reserve, which grows by doubling.
    const int64_t bytes = std::min(stream->GetPosition64(), stream->GetSize64());
    // Each byte takes two digits and the text one terminator, and the length must fit an int32_t.
    // With INT32_MAX at 2147483647 the limit is 1073741823 bytes, which gives 2147483646 digits.
    if (bytes > (INT32_MAX - 1) / 2) {
        VM_Error("Memory allocation failed: Attempting to allocate %llu bytes\n", static_cast<unsigned long long>(bytes) * 2 + 1);
        return;
    }
    char* text = nullptr;
    stream->ConvertToHex(&text);
    if (text == nullptr) return;
    // The buffer from ConvertToHex is handed to the string and not freed here. The length leaves
    // out the terminator: 12 bytes give 24.
    out->pRefString = RefString_Adopt(text, static_cast<int32_t>(bytes * 2));
    out->flags = 0;
    out->kind = VALUE_STRING;
}

// ---------------------------------------------------------------------------------------------
// Reading

DsTextReader::DsTextReader(const char* text)
{
    if (text != nullptr) m_bytes.ConvertFromHex(text);
    // Built only after the conversion, because it takes the memory and size of m_bytes as they are
    // at this moment. A null text skips the conversion.
    m_reader = DataReader(m_bytes.GetMemory(), m_bytes.GetSize64());
}

// Copies the 8 bytes bit for bit into a double. A numeric conversion would change the value, and
// reading through a cast pointer is undefined in C++.
double DsTextReader::Real()
{
    const uint64_t bits = m_reader.ReadU64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Divides what remains instead of multiplying the count, so that a huge count cannot overflow.
// With 40 bytes left and items of 16 bytes, 40 / 16 is 2, so a count of 3 is rejected. A rejection
// sticks: later calls answer false whatever their count.
bool DsTextReader::Fits(uint64_t count, int64_t itemBytes)
{
    if (itemBytes > 0 && count > static_cast<uint64_t>(m_reader.Remaining() / itemBytes)) m_rejected = true;
    return !m_rejected;
}

// Answers 0 both for a count of zero and for a rejected one, so callers must ask Rejected()
// afterwards. As itemBytes is the least an item can take, a count that passes may still run out of
// text.
uint32_t DsTextReader::Count(int64_t itemBytes)
{
    const uint32_t count = m_reader.ReadU32();
    return Fits(count, itemBytes) ? count : 0;
}

uint32_t DsTextReader::Version() { return m_reader.ReadU32(); }

// A legacy value has a kind of 4 bytes, a real of 8 and a string length of 4, so 16 at least. In
// the other layouts a value can be a kind alone, as undefined is, which makes 4.
int64_t DsText_MinValueBytes(int32_t layout) { return layout == DS_LAYOUT_LEGACY ? 16 : 4; }

// The three versions above kindBase are accepted, and the distance from the base is the layout:
// kindBase + 2 gives 2. With legacy set the version must still lie in that range, but the answer
// is the legacy layout.
int32_t DsText_Layout(uint32_t version, uint32_t kindBase, bool legacy)
{
    if (version < kindBase + 1 || version > kindBase + 3) return -1;
    return legacy ? DS_LAYOUT_LEGACY : static_cast<int32_t>(version - kindBase);
}

namespace {

// A string of count bytes from the reader (cut to what remains).
RefString* ReadBytes(DataReader& reader, uint32_t count)
{
    const int64_t available = reader.Remaining() < count ? reader.Remaining() : count;
    // Fetched before the skip, while the position is still at the start of the string.
    const uint8_t* bytes = reader.Bytes(reader.Position(), available);
    reader.Skip(available);
    return RefString_Create(reinterpret_cast<const char*>(bytes), bytes != nullptr ? available : 0);
}

// Stores the pointer without adding a reference and without releasing what value held, so value
// must hold nothing. A null s makes a string without text.
void SetString(RValue* value, RefString* s)
{
    value->pRefString = s;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

bool ReadValueAt(RValue* value, DsTextReader* reader, int32_t layout, int32_t depth);

// Elements of an array read one after another, each stored with the array as GC owner. The
// array grows as they come: nested arrays that each claim what remains of the text must not
// take that room all at once before a byte of them is read.
bool ReadElements(RefDynamicArrayOfRValue* a, uint32_t count, DsTextReader* reader, int32_t layout, int32_t depth)
{
    for (uint32_t i = 0; i < count; ++i) {
        DsScopedValue element;
        const bool ok = ReadValueAt(&element, reader, layout, depth + 1);
        if (!Array_Resize(a, static_cast<int32_t>(i) + 1)) return false;
        {
            GCOwnerScope owner(a);
            RValue_Copy(&a->m_Array[i], &element.value);
        }
        // Tested only after the element is stored, so the array keeps what was read up to the
        // failure; the false then passes up through every level to the reader of the record.
        if (!ok) return false;
        // Inside an array the end of the text is damage: nested arrays that each claimed what
        // remained would otherwise all be filled with zeros.
        if (!reader->Reader().Ok()) {
            reader->Reject();
            return false;
        }
    }
    return true;
}

// value becomes a new array (reference count 1) of count elements read in the layout.
bool ReadArray(RValue* value, uint32_t count, DsTextReader* reader, int32_t layout, int32_t depth)
{
    RefDynamicArrayOfRValue* a = Array_Create();
    // value gets the array before the elements are read, so that after a failure halfway the array
    // belongs to value and goes with it.
    value->pArray = a;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    return ReadElements(a, count, reader, layout, depth);
}

// An array of row arrays: rows, then each row's length and values.
bool ReadRows(RValue* value, uint32_t rows, DsTextReader* reader, int32_t layout, int32_t depth)
{
    RefDynamicArrayOfRValue* outer = Array_Create();
    value->pArray = outer;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    const int64_t minimum = DsText_MinValueBytes(layout);
    for (uint32_t r = 0; r < rows; ++r) {
        // Each row's length is checked on its own, because the check of the row count covered only
        // 4 bytes per row, its length field.
        const uint32_t length = reader->Count(minimum);
        if (reader->Rejected()) return false;
        DsScopedValue row;
        // Rows count towards the nesting limit: with the outer array at depth, the row is at depth
        // + 1 and its elements are read at depth + 2.
        const bool ok = ReadArray(&row, length, reader, layout, depth + 1);
        if (!Array_Resize(outer, static_cast<int32_t>(r) + 1)) return false;
        {
            GCOwnerScope owner(outer);
            RValue_Copy(&outer->m_Array[r], &row.value);
        }
        if (!ok) return false;
        if (!reader->Reader().Ok()) {
            reader->Reject();
            return false;
        }
    }
    return true;
}

// Kinds that the first layout keeps with a zero payload; other kinds without a payload would be
// references to nothing and read as undefined.
bool PlainKind(uint32_t kind)
{
    return kind == VALUE_PTR || kind == VALUE_UNDEFINED || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_NULL ||
           kind == VALUE_BOOL;
}

bool ReadValueAt(RValue* value, DsTextReader* reader, int32_t layout, int32_t depth)
{
    // value starts out undefined and stays so on the paths that store nothing, such as an
    // unsupported kind or a rejection.
    RValue_Release(value);
    // Bounds the recursion through ReadArray and ReadRows, so that deeply nested text cannot use
    // up the stack. The whole record is rejected, not this value alone.
    if (depth >= kValueNestingLimit) {
        reader->Reject();
        return false;
    }
    DataReader& r = reader->Reader();
    // Only the kind: ownership marks never come from outside.
    const uint32_t kind = reader->U32() & KIND_MASK;
    const int64_t minimum = DsText_MinValueBytes(layout);

    if (layout == DS_LAYOUT_LEGACY) {
        // A legacy value carries both a real and a string whatever its kind, so both are read to
        // keep the position right. The kind then picks one: the real for VALUE_REAL, the string
        // for any other kind.
        const double real = reader->Real();
        // r refers to the reader's own position, so the length is already consumed when ReadBytes
        // looks for the bytes.
        RefString* text = ReadBytes(r, reader->U32());
        if (kind == VALUE_REAL) {
            RefString_Release(text);
            RValue_InitReal(value, real);
        } else {
            SetString(value, text);
        }
        return true;
    }

    if (layout == DS_LAYOUT_FIRST) {
        switch (kind) {
        case VALUE_REAL: RValue_InitReal(value, reader->Real()); return true;
        case VALUE_STRING: {
            const uint32_t length = reader->U32();
            // An empty string of this layout has no text at all.
            if (length == 0)
                SetString(value, nullptr);
            else
                SetString(value, ReadBytes(r, length));
            return true;
        }
        case VALUE_ARRAY: {
            // The least a row can take is its length field of 4 bytes, even when it has no
            // elements.
            const uint32_t rows = reader->Count(4);
            if (reader->Rejected()) return false;
            return ReadRows(value, rows, reader, layout, depth);
        }
        default:
            if (PlainKind(kind)) {
                value->v64 = 0;
                value->flags = 0;
                value->kind = kind;
            }
            return true;
        }
    }

    // The remaining layouts share these payloads; only arrays differ, where DS_LAYOUT_SECOND puts
    // a row count first.
    switch (kind) {
    case VALUE_REAL: RValue_InitReal(value, reader->Real()); return true;
    case VALUE_BOOL:
        // A bool keeps its value as a double, which is how WriteValueAt writes it, so it is set up
        // as a real and only the kind is changed.
        RValue_InitReal(value, reader->Real());
        value->kind = VALUE_BOOL;
        return true;
    case VALUE_STRING: SetString(value, ReadBytes(r, reader->U32())); return true;
    case VALUE_ARRAY: {
        if (layout == DS_LAYOUT_SECOND) {
            const uint32_t n = reader->U32();
            // A row count of 1 means a flat array: the length and values that follow are read by
            // the shared code below, with no outer array. So 1, 3 and three values give an array
            // of three values, while 2 and two rows give an array of two arrays. A count of 0 also
            // goes to ReadRows and gives an empty array.
            if (n != 1) {
                if (!reader->Fits(n, 4)) return false;
                return ReadRows(value, n, reader, layout, depth);
            }
        }
        const uint32_t length = reader->Count(minimum);
        if (reader->Rejected()) return false;
        return ReadArray(value, length, reader, layout, depth);
    }
    case VALUE_PTR: RValue_InitPtr(value, reinterpret_cast<void*>(static_cast<uintptr_t>(reader->U64()))); return true;
    case VALUE_UNDEFINED: return true;
    case VALUE_INT32: RValue_InitInt32(value, static_cast<int32_t>(reader->U32())); return true;
    case VALUE_INT64: RValue_InitInt64(value, static_cast<int64_t>(reader->U64())); return true;
    default:
        DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
        return true;
    }
}

// Reads count values and hands each to store (index, value); false when the text is rejected.
template <typename Store>
bool ReadValues(DsTextReader* reader, int32_t layout, uint32_t count, Store&& store)
{
    for (uint32_t i = 0; i < count; ++i) {
        DsScopedValue v;
        // Values stored before a failure stay stored, so the caller must empty its structure on
        // false. Text that ends early is not a failure at this level; that is checked only inside
        // arrays.
        if (!ReadValue(&v, reader, layout)) return false;
        store(static_cast<int32_t>(i), &v.value);
    }
    return true;
}

// The record's version and value layout for a kind; -1 when the kind does not read it.
int32_t BeginRecord(DsTextReader* reader, uint32_t kindBase, bool legacy) { return DsText_Layout(reader->Version(), kindBase, legacy); }

// Sizes in the text are unsigned, while the fields they go into are int32_t.
bool FitsInt32(uint32_t n) { return n <= static_cast<uint32_t>(INT32_MAX); }

}  // namespace

bool ReadValue(RValue* value, DsTextReader* reader, int32_t layout) { return ReadValueAt(value, reader, layout, 0); }

// ---------------------------------------------------------------------------------------------
// Stack

namespace {

// A record of a count and that many values (stacks and lists).
void WriteSequence(uint32_t version, const RValue* items, int32_t count, RValue* out)
{
    CStream stream;
    stream.WriteInteger(static_cast<int32_t>(version));
    stream.WriteInteger(count);
    for (int32_t i = 0; i < count; ++i) WriteValue(&stream, &items[i]);
    DsText_StreamToString(&stream, out);
}

// Reads such a record: the structure is emptied, room made for the values and each stored as
// it is read; a record rejected on the way leaves it empty.
template <typename Empty, typename Reserve, typename Store>
bool ReadSequence(const char* text, uint32_t kindBase, bool legacy, Empty&& empty, Reserve&& reserve, Store&& store)
{
    DsTextReader reader(text);
    const int32_t layout = BeginRecord(&reader, kindBase, legacy);
    if (layout < 0) return false;
    const uint32_t size = reader.Count(DsText_MinValueBytes(layout));
    if (reader.Rejected()) return false;
    // Up to here only the text was looked at, so a wrong version or an impossible count leaves the
    // structure as it was. From here on the old contents are gone.
    empty();
    if (!reserve(size)) return false;
    const bool ok = ReadValues(&reader, layout, size, store);
    if (!ok) empty();
    return ok;
}

}  // namespace

// Values go out from the bottom to the top, so that storing them in the order read puts the same
// value on top.
void CDS_Stack::WriteText(RValue* out) const { WriteSequence(kDsTextStack + DS_LAYOUT_CURRENT, m_items, m_size, out); }

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    return ReadSequence(
        text, kDsTextStack, legacy, [&] { Clear(); },
        [&](uint32_t size) {
            if (size > 0 && !DS_GrowValues(&m_items, size)) return false;
            m_capacity = static_cast<int32_t>(size);
            return true;
        },
        [&](int32_t i, const RValue* v) {
            DS_Store(m_proxy, DS_KIND_STACK, this, &m_items[i], v);
            // The size follows each store, so that the stack does not count a slot before it is
            // filled, even when a later value fails.
            m_size = i + 1;
        });
}

// ---------------------------------------------------------------------------------------------
// Queue

void CDS_Queue::WriteText(RValue* out) const
{
    CStream stream;
    stream.WriteInteger(kDsTextQueue + DS_LAYOUT_CURRENT);
    stream.WriteInteger(m_tail);
    stream.WriteInteger(m_head);
    stream.WriteInteger(m_capacity);
    // Writes every slot of the storage, not just the elements, because head and tail are indices
    // into it. With tail 5, head 2 and capacity 8, eight values are written, of which slots 2, 3
    // and 4 are the elements.
    for (int32_t i = 0; i < m_capacity; ++i) WriteValue(&stream, &m_items[i]);
    DsText_StreamToString(&stream, out);
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t layout = BeginRecord(&reader, kDsTextQueue, legacy);
    if (layout < 0) return false;
    // Read in the order WriteText puts them: tail, head, capacity. Tail 5, head 2 and capacity 8
    // pass the check below; head 6 with tail 5 would mean a size of -1 and fails.
    const uint32_t tail = reader.U32();
    const uint32_t head = reader.U32();
    const uint32_t capacity = reader.Count(DsText_MinValueBytes(layout));
    // The elements must lie inside the storage the record gives.
    if (reader.Rejected() || head > tail || tail > capacity || !FitsInt32(capacity)) return false;
    Clear();
    // Storage that is already large enough is used again; m_capacity takes the record's number in
    // either case.
    if (capacity > static_cast<uint32_t>(m_capacity)) {
        if (!DS_GrowValues(&m_items, capacity)) return false;
    }
    m_capacity = static_cast<int32_t>(capacity);
    const bool ok = ReadValues(&reader, layout, capacity, [&](int32_t i, const RValue* v) { DS_Store(m_proxy, DS_KIND_QUEUE, this, &m_items[i], v); });
    if (!ok) {
        Clear();
        return false;
    }
    // Set last, when each slot they can span has been filled.
    m_tail = static_cast<int32_t>(tail);
    m_head = static_cast<int32_t>(head);
    return true;
}

// ---------------------------------------------------------------------------------------------
// List

void CDS_List::WriteText(RValue* out) const { WriteSequence(kDsTextList + DS_LAYOUT_CURRENT, m_items, m_size, out); }

bool CDS_List::ReadText(const char* text, bool legacy)
{
    // Works as the stack's version does, except that the list's own Reserve makes the room.
    return ReadSequence(
        text, kDsTextList, legacy, [&] { Clear(); }, [&](uint32_t size) { return Reserve(size); },
        [&](int32_t i, const RValue* v) {
            DS_Store(m_proxy, DS_KIND_LIST, this, &m_items[i], v);
            m_size = i + 1;
        });
}

// ---------------------------------------------------------------------------------------------
// Map

void CDS_Map::WriteText(RValue* out) const
{
    CStream stream;
    stream.WriteInteger(kDsTextMap + DS_LAYOUT_CURRENT);
    // The count goes ahead of the entries and a reader takes that many pairs, so Size() must agree
    // with the number of nodes that First and Next visit.
    stream.WriteInteger(Size());
    for (const DsMapNode* node = m_table->First(); node != nullptr; node = m_table->Next(node)) {
        WriteValue(&stream, &node->value->key);
        WriteValue(&stream, &node->value->value);
    }
    DsText_StreamToString(&stream, out);
}

namespace {

// Takes both letter cases. The -1 tells ReadOldField where the hex digits of a field end.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The terminator counts as an end, so that the scan in ReadOldField cannot run past the text.
bool FieldEnd(char c) { return c == ':' || c == ',' || c == '\0'; }

// A field of the old text, from p to its end: the bytes of a string (hex pairs), or the double
// whose 8 bytes are written most significant first (at most 16 digits; fewer fill the bytes from
// the most significant one). Digits after the first one that is not hex are ignored.
const char* ReadOldField(const char* p, bool isString, RValue* out)
{
    RValue_Release(out);
    const char* start = p;
    while (!FieldEnd(*p)) ++p;
    const int64_t length = p - start;
    if (isString) {
        // Only whole pairs count, so an odd last digit is dropped: 41425 gives the two bytes 41
        // and 42, the text AB.
        int64_t pairs = 0;
        while (pairs * 2 + 1 < length && HexDigit(start[pairs * 2]) >= 0 && HexDigit(start[pairs * 2 + 1]) >= 0) ++pairs;
        RefString* s = RefString_Alloc(pairs);
        if (s != nullptr) {
            for (int64_t i = 0; i < pairs; ++i)
                s->m_thing[i] = static_cast<char>(HexDigit(start[2 * i]) << 4 | HexDigit(start[2 * i + 1]));
        }
        // When the allocation fails, the result is still a string, but one without text.
        SetString(out, s);
        return p;
    }
    uint64_t bits = 0;
    for (int64_t i = 0; i < length && i < 16; ++i) {
        const int digit = HexDigit(start[i]);
        if (digit < 0) break;
        // Digit i lands 4 * i bits below the top. The digits 3FF go to shifts 60, 56 and 52 and
        // give 0x3FF0000000000000, which is the double 1.0.
        bits |= static_cast<uint64_t>(digit) << (60 - 4 * i);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    RValue_InitReal(out, d);
    return p;
}

// Entries F:KEY:VALUE separated by commas; bit 0 of F marks a string key, bit 1 a string value.
void ReadOldMapText(CDS_Map* map, const char* p)
{
    while (*p >= '0' && *p <= '9') {
        // For example 3:6162:6364 maps the string ab to the string cd, and 2:3FF:41 maps the real
        // 1 to the string A.
        const int flags = *p - '0';
        if (p[1] != ':') return;
        DsScopedValue key;
        DsScopedValue value;
        p = ReadOldField(p + 2, (flags & 1) != 0, &key);
        // An entry that ends after its key adds nothing, and reading goes on behind the next
        // comma.
        if (*p == ':') {
            p = ReadOldField(p + 1, (flags & 2) != 0, &value);
            map->Insert(&key, &value);
        }
        while (*p != ',' && *p != '\0') ++p;
        if (*p == ',') ++p;
    }
}

}  // namespace

bool CDS_Map::ReadText(const char* text, bool)
{
    // Unlike the other structures, the map is emptied before the text is looked at, so a rejected
    // text leaves it empty and not as it was.
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    // A colon in second place marks the old form, because hex text has a digit there. The test
    // above makes sure that there is a second character.
    if (text[1] == ':') {
        ReadOldMapText(this, text);
        return true;
    }
    DsTextReader reader(text);
    const int32_t layout = BeginRecord(&reader, kDsTextMap, false);
    if (layout < 0) return false;
    // An entry is a key and a value, so it takes at least twice the smallest value: 8 bytes where
    // that is 4.
    const uint32_t count = reader.Count(2 * DsText_MinValueBytes(layout));
    if (reader.Rejected()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        DsScopedValue key;
        DsScopedValue value;
        if (!ReadValue(&key, &reader, layout) || !ReadValue(&value, &reader, layout)) {
            Clear();
            return false;
        }
        // An add keeps the value of a key already present, so of duplicate keys in the text the
        // first one counts.
        Add(&key, &value);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Priority queue

void CDS_Priority::WriteText(RValue* out) const
{
    CStream stream;
    stream.WriteInteger(kDsTextPriority + DS_LAYOUT_CURRENT);
    stream.WriteInteger(m_size);
    // All priorities come before all values, and ReadText depends on that order. Index i in both
    // runs belongs to the same pair.
    for (int32_t i = 0; i < m_size; ++i) WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_size; ++i) WriteValue(&stream, &m_values[i]);
    DsText_StreamToString(&stream, out);
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t layout = BeginRecord(&reader, kDsTextPriority, legacy);
    if (layout < 0) return false;
    const uint32_t size = reader.Count(2 * DsText_MinValueBytes(layout));
    if (reader.Rejected()) return false;
    Clear();
    if (!Reserve(size)) return false;
    // The && fixes the order: the priorities are consumed first, and a failure there skips the
    // values.
    const bool ok =
        ReadValues(&reader, layout, size, [&](int32_t i, const RValue* v) { DS_Store(m_proxy, DS_KIND_PRIORITY, this, &m_priorities[i], v); }) &&
        ReadValues(&reader, layout, size, [&](int32_t i, const RValue* v) { DS_Store(m_proxy, DS_KIND_PRIORITY, this, &m_values[i], v); });
    if (!ok) {
        Clear();
        return false;
    }
    // Set only when both arrays are filled, since a pair counts only with both its halves.
    m_size = static_cast<int32_t>(size);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Grid

void CDS_Grid::WriteText(RValue* out) const
{
    CStream stream;
    stream.WriteInteger(kDsTextGrid + DS_LAYOUT_CURRENT);
    stream.WriteInteger(m_width);
    stream.WriteInteger(m_height);
    // Column by column, with y running fastest; ReadText fills the cells in the same order.
    for (int32_t x = 0; m_height > 0 && x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) WriteValue(&stream, Cell(x, y));
    }
    DsText_StreamToString(&stream, out);
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t layout = BeginRecord(&reader, kDsTextGrid, legacy);
    if (layout < 0) return false;
    const uint32_t width = reader.U32();
    const uint32_t height = reader.U32();
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and slip under the cell
    // limit.
    const uint64_t cells = static_cast<uint64_t>(width) * height;
    if (!FitsInt32(width) || !FitsInt32(height) || cells > static_cast<uint64_t>(kDsGridMaxCells) ||
        !reader.Fits(cells, DsText_MinValueBytes(layout)))
        return false;
    if (!SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height))) return false;
    bool ok = true;
    // With height 0 there are no cells, so even a very large width passes the checks; the test on
    // height keeps the loop from running through all those empty columns.
    for (uint32_t x = 0; height > 0 && x < width && ok; ++x) {
        ok = ReadValues(&reader, layout, height, [&](int32_t y, const RValue* v) { SetCell(static_cast<int32_t>(x), y, v); });
    }
    // A grid filled only in part is cut to 0 by 0, so that no half-read contents remain.
    if (!ok) SetSize(0, 0);
    return ok;
}
