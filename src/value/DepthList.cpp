/*
 * Keeps instances in a doubly linked list by depth and files an instance anew after its object
 * changes. The order rests on m_sortedDepth, a copy of the depth taken at insertion, so a later
 * change of depth does not disturb the list until the instance is removed and inserted again.
 */
#include "value/DepthList.h"

#include "value/RoomServices.h"
#include "value/Instance.h"

void InstanceList::InsertByDepth(CInstance* instance)
{
    ++m_Count;
    const float d = instance->depth;
    instance->m_sortedDepth = d;
    // The search runs from the tail: with sorted depths 10, 20, 20, a new 15 passes both 20s and
    // goes behind the 10, while a new 20 stops at once and becomes the last.
    CInstance* at = m_pLast;
    while (at != nullptr && d < at->m_sortedDepth) at = at->m_pPrevDepth;
    if (at != nullptr) {
        instance->m_pPrevDepth = at;
        instance->m_pNextDepth = at->m_pNextDepth;
        if (at->m_pNextDepth != nullptr)
            at->m_pNextDepth->m_pPrevDepth = instance;
        else
            m_pLast = instance;
        at->m_pNextDepth = instance;
        return;
    }
    instance->m_pPrevDepth = nullptr;
    instance->m_pNextDepth = m_pFirst;
    if (m_pFirst != nullptr)
        m_pFirst->m_pPrevDepth = instance;
    else
        m_pLast = instance;
    m_pFirst = instance;
}

void InstanceList::Append(CInstance* instance)
{
    ++m_Count;
    instance->m_pNextDepth = nullptr;
    instance->m_pPrevDepth = m_pLast;
    if (m_pLast != nullptr)
        m_pLast->m_pNextDepth = instance;
    else
        m_pFirst = instance;
    m_pLast = instance;
}

void InstanceList::Remove(CInstance* instance)
{
    // An instance without a previous link that is not the head is in no list; leaving here keeps
    // m_Count and both ends intact.
    if (instance == nullptr || (instance->m_pPrevDepth == nullptr && m_pFirst != instance)) return;
    if (instance->m_pPrevDepth != nullptr)
        instance->m_pPrevDepth->m_pNextDepth = instance->m_pNextDepth;
    else
        m_pFirst = instance->m_pNextDepth;
    if (instance->m_pNextDepth != nullptr)
        instance->m_pNextDepth->m_pPrevDepth = instance->m_pPrevDepth;
    else
        m_pLast = instance->m_pPrevDepth;
    instance->m_pNextDepth = instance->m_pPrevDepth = nullptr;
    --m_Count;
}

void CInstance::ApplyObjectChange()
{
    if (m_pPendingObject != nullptr) {
        Object_RemoveInstance(m_pPendingObject, this);
        m_pPendingObject = nullptr;
    }
    Object_AddInstance(m_pObject, this);
    // A deactivated instance is registered with its new object but must not enter the active list.
    if ((m_InstanceFlags & INSTANCE_DEACTIVATED) != 0) return;
    if (InstanceList* list = Room_GetActiveInstances(Room_Current())) {
        list->Remove(this);
        list->InsertByDepth(this);
    }
}
