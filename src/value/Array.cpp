#include "value/Array.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "value/GC.h"

int64_t g_CurrentArrayOwner = 0;

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KXObjectBase(0, VALUE_UNDEFINED)
{
    m_kind = OBJECT_KIND_ARRAY;
    Register();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() { ReleaseElements(); }

void RefDynamicArrayOfRValue::ReleaseElements()
{
    for (int32_t i = 0; i < m_length; ++i) RValue_Release(&m_Array[i]);
    QV_FREE(m_Array);
    m_Array = nullptr;
    m_length = 0;
}

void RefDynamicArrayOfRValue::Free(bool keepSmallMap)
{
    KXObjectBase::Free(keepSmallMap);
    delete this;
}

void RefDynamicArrayOfRValue::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase::FreeWithVisitor(keepSmallMap, visitor);
    delete this;
}

RefDynamicArrayOfRValue* Array_Create() { return new RefDynamicArrayOfRValue(); }

void Array_Resize(RefDynamicArrayOfRValue* a, int32_t n)
{
    if (n < 0) n = 0;
    if (n > a->m_length) {
        auto* grown = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(n), true));
        if (a->m_length > 0) std::memcpy(static_cast<void*>(grown), a->m_Array, sizeof(RValue) * static_cast<size_t>(a->m_length));
        QV_FREE(a->m_Array);
        a->m_Array = grown;
    } else {
        for (int32_t i = n; i < a->m_length; ++i) RValue_Release(&a->m_Array[i]);
    }
    a->m_length = n;
}
