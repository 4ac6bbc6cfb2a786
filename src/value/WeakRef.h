// Weak references (object kind 6, class "WeakRef"): their "ref" property reads the target, or
// the pointer value 0 once the target has been freed.
#pragma once

#include "value/ObjectBase.h"

class CInstance;

class CWeakRef : public KXObjectBase {
public:
    KXObjectBase* m_pWeakRef = nullptr;  // the target; not marked

    // A plain struct of class "WeakRef" with the "ref" property, registered in the
    // ObjectSlotTable in the current generation, pointing at nothing.
    CWeakRef();
    // Leaves the target's weak-reference list: a weak reference may die before its target
    // (a young collection does not trace an old target), which would otherwise later write
    // into the freed reference.
    ~CWeakRef() override;
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;

    // Leaves the previous target's list and joins the new one's (null: points at nothing).
    void SetTarget(KXObjectBase* target);
};

// The "ref" getter: the target as an object value, the pointer value 0 when it is gone; an
// index raises "trying to index a property which is not an array" and leaves the result alone.
void WeakRef_GetRef(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
