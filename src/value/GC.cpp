#include "value/GC.h"

#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/CellSlab.h"
#include "value/ObjectBase.h"
#include "value/ObjectSlotTable.h"

GCState g_GC;
GCGeneration g_GCGenerations[kGCGenerations];
GCOwnerStack g_GCOwnerStack;

void GC_GrowOwnerStack()
{
    const int32_t capacity = g_GCOwnerStack.capacity == 0 ? 1 : g_GCOwnerStack.capacity * 2;
    g_GCOwnerStack.items = static_cast<KXObjectBase**>(QV_REALLOC(g_GCOwnerStack.items, sizeof(KXObjectBase*) * static_cast<size_t>(capacity)));
    g_GCOwnerStack.capacity = capacity;
}

void GCGeneration::AddReference(KXObjectBase* object)
{
    if (object == nullptr) return;
    if (m_pRememberedSet == nullptr) m_pRememberedSet = new GCAddressMap(16);
    m_pRememberedSet->Insert(object, object);
}

void GCGeneration::RemoveReference(KXObjectBase* object)
{
    if (object == nullptr || m_pRememberedSet == nullptr) return;
    const int32_t slot = m_pRememberedSet->FindSlot(object);
    if (slot >= 0) m_pRememberedSet->RemoveAt(slot);
}

bool GCGeneration::Remembers(KXObjectBase* object) const
{
    return m_pRememberedSet != nullptr && m_pRememberedSet->FindSlot(object) >= 0;
}

void GC_WriteBarrier(KXObjectBase*, KXObjectBase*) {}

bool KXObjectBase::Mark(uint32_t*, int32_t) { return false; }
bool KXObjectBase::MarkOnlyThis(uint32_t*, int32_t) { return false; }
void KXObjectBase::MarkChildrenShallow(uint32_t*, int32_t) {}

void GC_ResetState()
{
    for (int32_t g = 0; g < kGCGenerations; ++g) {
        GCGeneration& gen = g_GCGenerations[g];
        delete gen.m_pRememberedSet;
        QV_FREE(gen.m_pExtraRoots);
        gen = GCGeneration{};
        gen.m_number = g;
    }
    g_GC = GCState{};
    QV_FREE(g_GCOwnerStack.items);
    g_GCOwnerStack = GCOwnerStack{};
}

namespace {
// Drops array references without touching the arrays: they may be freed before their holders.
void ForgetArrayReferences(RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if ((values[i].kind & KIND_MASK) == VALUE_ARRAY) RValue_InitUndefined(&values[i]);
    }
}
}  // namespace

void GC_FreeAllObjects()
{
    ObjectSlotTable& table = g_ObjectSlotTable;
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        KXObjectBase* object = table.m_slots[i];
        if (object == nullptr) continue;
        if (object->m_yyvars != nullptr) ForgetArrayReferences(object->m_yyvars, object->m_capacity);
        if (object->m_yyvarsMap != nullptr) {
            for (auto& entry : *object->m_yyvarsMap) ForgetArrayReferences(entry.value, 1);
        }
        if (object->m_kind == OBJECT_KIND_ARRAY) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            ForgetArrayReferences(array->m_Array, array->m_length);
        }
        // Weak references and their targets go together: nothing is left to clear.
        object->m_numWeakRefs = 0;
    }
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        KXObjectBase* object = table.m_slots[i];
        if (object == nullptr) continue;
        ObjectSlotTable_Release(i);
        object->m_slot = -1;
        delete object;
    }
    KXObjectBase_EmptyPools();
    ObjectSlotTable_Reset();
    CellSlab_Reset();
    GC_ResetState();
    g_pGlobal = nullptr;
}
