// Script arrays: a growable run of values shared by the values that hold it, copied on a write
// from another owner context. The collector owns the memory; the reference count only counts
// the holding values and drives the copy-on-write decision.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

class RefDynamicArrayOfRValue : public KXObjectBase {
public:
    int32_t m_refCount = 1;   // values holding the array; reaching 0 frees nothing
    int32_t m_arrayFlags = 0; // ARRAY_IMMUTABLE
    RValue* m_Array = nullptr;
    int64_t m_Owner = 0;      // copy-on-write owner stamp; 0: no owner yet
    int32_t m_length = 0;
    int32_t m_allocated = 0;  // elements m_Array has room for; those past m_length are zero bytes

    // Registered in the ObjectSlotTable; object kind 5.
    RefDynamicArrayOfRValue();
    // Releases every element and frees the storage.
    ~RefDynamicArrayOfRValue() override;
    // Releases the members, then deletes the array.
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;
    // The base's marking, then every element.
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;

    void ReleaseElements();
};

constexpr int32_t ARRAY_IMMUTABLE = 1;

// The owner stamp that arrays made or first written while code runs take.
extern int64_t g_CurrentArrayOwner;

RefDynamicArrayOfRValue* Array_Create();
// Releases what the cell held and makes it hold a new empty array, reported to the write barrier
// with the holder as owner; answers the array.
RefDynamicArrayOfRValue* Array_MakeEmptyInCell(KXObjectBase* holder, RValue* cell);

inline int32_t Array_IncRef(RefDynamicArrayOfRValue* a) { return ++a->m_refCount; }
inline int32_t Array_DecRef(RefDynamicArrayOfRValue* a) { return --a->m_refCount; }
inline void Array_ClaimOwner(RefDynamicArrayOfRValue* a)
{
    if (a->m_Owner == 0) a->m_Owner = g_CurrentArrayOwner;
}

// Sets the length to exactly n; new elements are the real 0 (zero bytes). The storage grows by
// half again at least, so that arrays written one element further at a time copy their elements
// a bounded number of times. False, with the array as it was, when the storage cannot be had
// (the value error is raised first): a caller stops there and writes nothing past the storage.
[[nodiscard]] bool Array_Resize(RefDynamicArrayOfRValue* a, int32_t n);

// A new array (count 1, the given owner) holding copies of the source's elements; the source
// loses one reference. Null for a null source, and null with the source as it was when the
// copy's storage cannot be had (the value error is raised first).
RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner);

// The index argument of the cell operations when there is none.
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;

// Filled by an out-of-range access; the callers turn it into their error texts. The flag of a
// target that names no instance (g_InstanceNotFound) sits beside it, so that the reads that
// clear both clear them with one store.
struct ArrayIndexErrorRecord {
    uint8_t occurred;
    bool instanceNotFound;
    int64_t index;
    int32_t length;
    int32_t secondIndex;  // -1 here
};
extern ArrayIndexErrorRecord ArrayIndexError;

// The array whose element a write-intent read of Variable_GetValue handed out: the owner for
// the write that follows.
extern KXObjectBase* g_pArrayWriteOwner;

// Every read and write of a variable cell goes through these two. The caller pushes the object
// that holds the cell as GC owner (none: the cell belongs to the global object). A cell holding
// a property object reads and writes through its getter and setter, with the property's bound
// self or else self.
//
// Reads the cell, or one element of the array it holds, into result (a valid value, released
// first). With forWrite an element read gives a raw pointer to the element cell (turning a
// non-array element into a new array) for the write that follows; with grow as well, an index
// beyond the end grows the array. False when no value was produced (the index error record
// says why).
bool Variable_GetValue(RValue* result, RValue* cell, CInstance* self, int32_t index, bool forWrite, bool grow);
// Assigns the value to the cell, or to one element of the array it holds (made when the cell
// holds none; copied first when it is shared with another owner context).
void Variable_SetValue(RValue* cell, const RValue* value, CInstance* self, int32_t index);
// Writes one element of the array the cell holds.
void Array_SetElement(RValue* cell, const RValue* value, CInstance* self, int32_t index);
// The element's address when the value is an array with that index in range, else null.
RValue* Array_GetElementPtr(const RValue* value, int32_t index);

// Slots of a property object (object kind 4), each a raw pointer.
constexpr int32_t PROPERTY_SLOT_SELF = 0;
constexpr int32_t PROPERTY_SLOT_GETTER = 1;
constexpr int32_t PROPERTY_SLOT_SETTER = 2;

inline bool RValue_IsPropertyObject(const RValue* v)
{
    return (v->kind & KIND_MASK) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_PROPERTY;
}
