#include "value/Array.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "value/GC.h"

int64_t g_CurrentArrayOwner = 0;

namespace {
// Every array made so far, freed together at reset.
RefDynamicArrayOfRValue** g_arrays = nullptr;
int32_t g_arrayCount = 0;
int32_t g_arrayCapacity = 0;
}  // namespace

RefDynamicArrayOfRValue* Array_Create()
{
    auto* a = new RefDynamicArrayOfRValue();
    if (g_arrayCount == g_arrayCapacity) {
        g_arrayCapacity = g_arrayCapacity == 0 ? 16 : g_arrayCapacity * 2;
        g_arrays = static_cast<RefDynamicArrayOfRValue**>(QV_REALLOC(g_arrays, sizeof(void*) * static_cast<size_t>(g_arrayCapacity)));
    }
    g_arrays[g_arrayCount++] = a;
    return a;
}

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

void GC_FreeAllObjects()
{
    // Elements may refer to arrays freed before them, so array references are dropped
    // without touching their targets.
    for (int32_t i = 0; i < g_arrayCount; ++i) {
        RefDynamicArrayOfRValue* a = g_arrays[i];
        for (int32_t e = 0; e < a->m_length; ++e) {
            if (a->m_Array[e].Kind() == VALUE_ARRAY) RValue_InitUndefined(&a->m_Array[e]);
            else RValue_Release(&a->m_Array[e]);
        }
        QV_FREE(a->m_Array);
        delete a;
    }
    QV_FREE(g_arrays);
    g_arrays = nullptr;
    g_arrayCount = g_arrayCapacity = 0;
}
