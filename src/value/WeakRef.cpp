/*
 * Links a weak reference and its target both ways: the reference holds a pointer, the target lists
 * the reference. SetTarget makes and breaks that link, and both free routines and the destructor
 * pass it null.
 */
#include "value/WeakRef.h"

#include "value/Array.h"
#include "value/ScriptRef.h"
#include "value/ValueError.h"
#include "value/ValueHooks.h"

CWeakRef::CWeakRef() : KXObjectBase(0, VALUE_UNSET)
{
    Register();
    m_kind = OBJECT_KIND_WEAKREF;
    g_ValueHooks.structConstruct(this);
    m_class = "WeakRef";
    AddObject("ref", Property_Create(this, WeakRef_GetRef, nullptr), 0);
}

CWeakRef::~CWeakRef() { SetTarget(nullptr); }

void CWeakRef::Free(bool keepSmallMap)
{
    // Unlinks first; the destructor that delete runs then finds a null target, so its SetTarget
    // returns at once.
    SetTarget(nullptr);
    KXObjectBase::Free(keepSmallMap);
    delete this;
}

void CWeakRef::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    SetTarget(nullptr);
    KXObjectBase::FreeWithVisitor(keepSmallMap, visitor);
    delete this;
}

void CWeakRef::SetTarget(KXObjectBase* target)
{
    // Setting the same target twice must not list this reference twice.
    if (m_pWeakRef == target) return;
    if (m_pWeakRef != nullptr) m_pWeakRef->RemoveWeakRef(this);
    m_pWeakRef = target;
    if (target != nullptr) target->AddWeakRef(this);
}

void WeakRef_GetRef(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // An int64 3 raises the error; ARRAY_INDEX_NONE or no argument reads the target.
    if (argc > 0 && args != nullptr && (args[0].kind & KIND_MASK) == VALUE_INT64 && args[0].v64 != ARRAY_INDEX_NONE) {
        Value_RaiseError("trying to index a property which is not an array");
        return;
    }
    auto* object = reinterpret_cast<KXObjectBase*>(self);
    // The kind check guards the cast: any other self yields null.
    KXObjectBase* target = object != nullptr && object->m_kind == OBJECT_KIND_WEAKREF ? static_cast<CWeakRef*>(object)->m_pWeakRef : nullptr;
    RValue_Release(result);
    if (target != nullptr) {
        result->pObj = target;
        result->flags = 0;
        result->kind = VALUE_OBJECT;
    } else {
        RValue_InitPtr(result, nullptr);
    }
}
