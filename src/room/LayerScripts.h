// The script slots of layers and cameras: the values they take (script indexes and methods),
// the collector proxy that keeps a method in a slot alive, and the instance layer scripts run as.
#pragma once

#include <cstdint>

#include "value/ObjectBase.h"
#include "value/RValue.h"

class CInstance;
class CLayer;

// A root of the collector while a record holds a method in one of its script slots: it marks
// the slots, and is let go (no longer a root) when the record goes back to its pool.
class Layer_GCProxy final : public KXObjectBase {
public:
    Layer_GCProxy(RValue* slots, int32_t count);
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;
    // The slots forgotten and the root removed; the collector frees the proxy. proxy becomes null.
    static void Retire(Layer_GCProxy*& proxy);

    RValue* m_slots;
    int32_t m_count;
};

// A camera's proxy is the same kind of record.
using Camera_GCProxy = Layer_GCProxy;

// Numbers (real, int32, int64, bool) and methods pass; anything else raises the runtime error
// "<name> :: invalid script reference".
void Script_ValidateRef(const RValue* value, const char* name);
// Stores a script value into one of a record's slots: a number or a method, else the runtime
// error "<name> :: invalid script reference" (stored anyway while errors are captured). A method
// gets the record its proxy first.
void ScriptSlot_Store(Layer_GCProxy*& proxy, RValue* slots, int32_t count, RValue* slot, const RValue* value, const char* name);
// A slot names a script: a number of 0 or more, or a method.
bool ScriptSlot_IsScript(const RValue* slot);
// Every slot released (left as -1) and the proxy retired.
void ScriptSlot_ReleaseAll(Layer_GCProxy*& proxy, RValue* slots, int32_t count);

// The instance that scripts run as, made when there is none.
void ScriptInstance_Make(CInstance*& instance);
// An instance that scripts ran as let go of (at once, or for the collector to free), null after.
void ScriptInstance_Drop(CInstance*& instance);

// The layer's two slots released (the layer returns to its pool).
void LayerScripts_Release(CLayer* layer);
