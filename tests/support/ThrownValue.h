// Letting go of the value of a caught script exception in tests.
#pragma once

#include "value/Array.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "vm/KXQVLException.h"

// A runtime error's struct and what it holds (its prototype with the toString function, the
// stack array) are freed as the collector would free them once unreachable, so that a test's
// count of string records stays exact; any other value is released.
inline void ReleaseThrown(RValue& v)
{
    if (KXQVLException_IsErrorStruct(&v)) {
        KXObjectBase* error = v.pObj;
        const RValue* stack = KXQVLException_Property(&v, "stacktrace");
        KXObjectBase* array = stack != nullptr && stack->Kind() == VALUE_ARRAY ? stack->pArray : nullptr;
        KXObjectBase* prototype = error->m_prototype;
        const RValue* toString = prototype != nullptr ? prototype->FindOwnVar(KXObjectBase::FindVarId("toString")) : nullptr;
        KXObjectBase* function = toString != nullptr && toString->Kind() == VALUE_OBJECT ? toString->pObj : nullptr;
        KXObjectBase_Free(error, false);
        if (array != nullptr) KXObjectBase_Free(array, false);
        if (prototype != nullptr) KXObjectBase_Free(prototype, false);
        if (function != nullptr) KXObjectBase_Free(function, false);
        RValue_InitUndefined(&v);
        return;
    }
    RValue_Release(&v);
}
