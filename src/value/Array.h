// Script arrays: a growable run of values shared by the values that hold it, copied on a write
// from another owner context. The collector owns the memory; the reference count only counts
// the holding values and drives the copy-on-write decision.
#pragma once

#include <cstdint>

#include "value/ObjectBase.h"
#include "value/RValue.h"

class RefDynamicArrayOfRValue : public KXObjectBase {
public:
    int32_t m_refCount = 1;   // values holding the array; reaching 0 frees nothing
    int32_t m_arrayFlags = 0; // ARRAY_IMMUTABLE
    RValue* m_Array = nullptr;
    int64_t m_Owner = 0;      // copy-on-write owner stamp; 0: no owner yet
    int32_t m_length = 0;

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

inline int32_t Array_IncRef(RefDynamicArrayOfRValue* a) { return ++a->m_refCount; }
inline int32_t Array_DecRef(RefDynamicArrayOfRValue* a) { return --a->m_refCount; }
inline void Array_ClaimOwner(RefDynamicArrayOfRValue* a)
{
    if (a->m_Owner == 0) a->m_Owner = g_CurrentArrayOwner;
}

// Sets the length to exactly n; new elements are the real 0 (zero bytes).
void Array_Resize(RefDynamicArrayOfRValue* a, int32_t n);
