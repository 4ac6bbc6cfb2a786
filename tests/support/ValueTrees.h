// Frees structs and arrays made outside running code with everything they hold, as the
// collector would once they are unreachable (tests, fuzz targets and benchmarks run without
// it), so that counts of string records stay exact and nothing is left to leak checks.
#pragma once

#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

inline void FreeValueTree(RValue& v)
{
    if (v.Kind() == VALUE_ARRAY) {
        for (int32_t i = 0; i < v.pArray->m_length; ++i) FreeValueTree(v.pArray->m_Array[i]);
        KXObjectBase_Free(v.pArray, false);
        RValue_InitUndefined(&v);
    } else if (v.Kind() == VALUE_OBJECT) {
        KXObjectBase* s = v.pObj;
        if (s->m_propertyMap != nullptr)
            for (auto it = s->m_propertyMap->begin(); it != s->m_propertyMap->end(); ++it) FreeValueTree(*(*it).value);
        KXObjectBase_Free(s, false);
        RValue_InitUndefined(&v);
    } else {
        RValue_Release(&v);
    }
}
