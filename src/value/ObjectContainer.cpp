/*
 * Keeps chosen objects alive by holding them in an address map that is walked when the container
 * is marked. GC_AddRoot and GC_RemoveRoot work on the one global container, so
 * GC_CreateRootContainer has to run before them. The container is itself a collected object and
 * needs a reference that the collector can reach.
 */
#include "value/ObjectContainer.h"

#include "value/Instance.h"

GCObjectContainer* g_pGCObjectContainer = nullptr;

GCObjectContainer::GCObjectContainer() : KXObjectBase(0, VALUE_UNSET), m_pObjects(new GCAddressMap(8))
{
    m_kind = OBJECT_KIND_CONTAINER;
    Register();
}

GCObjectContainer::~GCObjectContainer()
{
    delete m_pObjects;
    m_pObjects = nullptr;
    if (g_pGCObjectContainer == this) g_pGCObjectContainer = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    // A container already marked stops here, so its entries are not gone through twice in one
    // marking.
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (const auto& entry : *m_pObjects) GC_MarkObject(entry.value, false);
    return true;
}

void GCObjectContainer::Free(bool keepSmallMap)
{
    KXObjectBase::Free(keepSmallMap);
    // The base call leaves the object standing; the destructor then frees the map, so nothing may
    // touch the container afterwards.
    delete this;
}

void GCObjectContainer::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase::FreeWithVisitor(keepSmallMap, visitor);
    delete this;
}

void GCObjectContainer::Add(KXObjectBase* object)
{
    if (object == nullptr) return;
    m_pObjects->Insert(object, object);
    GC_WriteBarrier(this, object);
}

void GCObjectContainer::Remove(KXObjectBase* object)
{
    const int32_t slot = m_pObjects->FindSlot(object);
    if (slot >= 0) m_pObjects->RemoveAt(slot);
    // Found or not: the roots of a finished room go one by one, and the map shrinks with them.
    if (m_pObjects->capacity > static_cast<int64_t>(m_pObjects->count) * 4) m_pObjects->Compact();
}

GCObjectContainer* GC_CreateRootContainer(KXObjectBase* global)
{
    auto* container = new GCObjectContainer();
    g_pGCObjectContainer = container;
    if (global != nullptr) global->AddObject("ObjectContainer", container, 0);
    return container;
}

void GC_AddRoot(KXObjectBase* object)
{
    if (g_pGCObjectContainer != nullptr) g_pGCObjectContainer->Add(object);
}

void GC_RemoveRoot(KXObjectBase* object)
{
    if (object == nullptr) return;
    // Happens even when no container exists or it never held the instance.
    if (object->m_kind == OBJECT_KIND_INSTANCE) static_cast<CInstance*>(object)->FreePhysicsObject();
    if (g_pGCObjectContainer != nullptr) g_pGCObjectContainer->Remove(object);
}
