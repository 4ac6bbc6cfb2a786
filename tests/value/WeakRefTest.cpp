#include <gtest/gtest.h>

#include "ObjectModelFakes.h"
#include "value/WeakRef.h"

namespace {

using WeakRefTest = ObjectModelTest;

// Reads the weak reference's "ref" as a script does, through its variable cell.
RValue ReadRef(CWeakRef* weak, int32_t index = ARRAY_INDEX_NONE)
{
    RValue* cell = weak->FindOwnVar(Code_Variable_FindId("ref"));
    RValue result;
    RValue_InitUnset(&result);
    if (cell == nullptr) return result;
    GCOwnerScope owner(weak);
    Variable_GetValue(&result, cell, reinterpret_cast<CInstance*>(weak), index, false, false);
    return result;
}

TEST_F(WeakRefTest, AWeakRefIsAStructWithARefProperty)
{
    auto* weak = new CWeakRef();
    EXPECT_EQ(weak->m_kind, OBJECT_KIND_WEAKREF);
    EXPECT_STREQ(weak->m_class, "WeakRef");
    EXPECT_TRUE(weak->IsExtensible());
    EXPECT_GE(weak->m_slot, 0);
    EXPECT_EQ(weak->m_nvars, 0);
    const RValue* ref = weak->FindOwnVar(Code_Variable_FindId("ref"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->flags, 0u);
    ASSERT_TRUE(RValue_IsPropertyObject(ref));
    EXPECT_EQ(ref->pObj->m_slotArray[PROPERTY_SLOT_SELF].ptr, weak);
    EXPECT_EQ(ref->pObj->m_slotArray[PROPERTY_SLOT_SETTER].ptr, nullptr);
    // Pointing at nothing yet: the pointer value 0.
    RValue nothing = ReadRef(weak);
    EXPECT_EQ(nothing.kind, VALUE_PTR);
    EXPECT_EQ(nothing.ptr, nullptr);
}

TEST_F(WeakRefTest, RefReadsTheTargetUntilItIsFreed)
{
    KXObjectBase* target = NewStruct();
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    EXPECT_EQ(target->m_numWeakRefs, 1);
    RValue live = ReadRef(weak);
    EXPECT_EQ(live.kind, VALUE_OBJECT);
    EXPECT_EQ(live.pObj, target);

    KXObjectBase_Free(target, false);  // the collector frees the struct
    RValue gone = ReadRef(weak);
    EXPECT_EQ(gone.kind, VALUE_PTR);
    EXPECT_EQ(gone.ptr, nullptr);
    EXPECT_GE(weak->m_slot, 0);  // the weak reference itself stays valid
}

TEST_F(WeakRefTest, IndexingRefRaisesAndLeavesTheResultAlone)
{
    auto* weak = new CWeakRef();
    weak->SetTarget(NewStruct());
    RValue* cell = weak->FindOwnVar(Code_Variable_FindId("ref"));
    ScopedValue read;
    const std::string text = RaisedText([&] { Variable_GetValue(&read, cell, reinterpret_cast<CInstance*>(weak), 0, false, false); });
    EXPECT_EQ(text, "trying to index a property which is not an array");
    // The getter itself, with errors captured so that it returns.
    ValueErrorCaptureScope capture;
    ScopedValue result;
    RValue_InitReal(&result, 5);
    RValue index = Int64(3);
    WeakRef_GetRef(&result, reinterpret_cast<CInstance*>(weak), nullptr, 1, &index);
    EXPECT_TRUE(capture.Raised());
    EXPECT_EQ(result->kind, VALUE_REAL);
    EXPECT_EQ(result->val, 5);
}

TEST_F(WeakRefTest, AWeakRefFreedBeforeItsTargetLeavesTheTargetsList)
{
    KXObjectBase* target = NewStruct();
    auto* first = new CWeakRef();
    auto* second = new CWeakRef();
    first->SetTarget(target);
    second->SetTarget(target);
    KXObjectBase_Free(first, false);  // e.g. a young collection that did not trace the target
    ASSERT_EQ(target->m_numWeakRefs, 1);
    EXPECT_EQ(target->m_pWeakRefs[0], second);
    // The target's own freeing later touches only the live reference.
    KXObjectBase_Free(target, false);
    EXPECT_EQ(second->m_pWeakRef, nullptr);
    // Retargeting moves the reference between lists.
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    second->SetTarget(a);
    second->SetTarget(b);
    EXPECT_EQ(a->m_numWeakRefs, 0);
    EXPECT_EQ(b->m_numWeakRefs, 1);
}

}  // namespace
