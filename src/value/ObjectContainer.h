// The root container (object kind 7): an object that keeps every object in it alive, and the
// global one that GC_AddRoot and GC_RemoveRoot fill.
#pragma once

#include "value/GC.h"
#include "value/ObjectBase.h"

class GCObjectContainer : public KXObjectBase {
public:
    GCAddressMap* m_pObjects;  // key and value: the object

    // Registered in the ObjectSlotTable in the current generation; an empty map of capacity 8.
    GCObjectContainer();
    ~GCObjectContainer() override;
    // The base's marking, then every object of the map.
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Release the members, then delete the container.
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;

    // An object already held keeps its one entry.
    void Add(KXObjectBase* object);
    void Remove(KXObjectBase* object);
    bool Holds(KXObjectBase* object) const { return m_pObjects->Contains(object); }
};

// The global root container, null before the game data is loaded.
extern GCObjectContainer* g_pGCObjectContainer;

// Makes the global root container and stores it in the global object's variable
// "ObjectContainer" (flags 0), which keeps it reachable.
GCObjectContainer* GC_CreateRootContainer(KXObjectBase* global);

// Nothing before the global container exists; otherwise the object is held by it (once).
void GC_AddRoot(KXObjectBase* object);
// For an instance its physics record is freed first; then the container lets the object go,
// compacting its map when it has become sparse.
void GC_RemoveRoot(KXObjectBase* object);
