/*
 * Checks, stores and runs the script values held in layer and camera slots. A store validates the
 * value, makes a collector proxy when the first method arrives, and then copies the value in;
 * releasing the slots retires that proxy before the values go. A layer script runs with the
 * running-code record set to its layer and event, and a plain script index that does not go to the
 * global object runs as one shared instance placed on the layer for the call. That instance is
 * made on first use, and dropping it undoes the collector registrations made with it.
 */
#include "room/LayerScripts.h"

#include "jsrt/ObjectRuntime.h"
#include "object/ObjectResource.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "room/RoomTable.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

// With -1 there is no override and Layer_GetTargetRoom answers Run_Room.
int32_t LayerTargetRoom = -1;
CInstance* LayerScriptInstance = nullptr;

namespace {

bool IsMethod(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && JS_IsFunctionObject(value->pObj);
}

// The holders of script instances that the collector owns (the layers' and the cameras'):
// freeing every object frees those instances, so the holders must forget them then.
constexpr int32_t kCollectedHolders = 4;
// Entries are addresses of the owners' pointer variables, not of instances, so the forget routine
// can null the owner's own variable. A holder must therefore stay at one address while it is
// entered here.
CInstance** g_collectedHolders[kCollectedHolders] = {};
bool g_forgetHooked = false;

// Only nulls the holders and deletes nothing. Emptying the table as well lets the next
// ScriptInstance_Make enter its holder afresh.
void ForgetCollectedScriptInstances()
{
    for (CInstance**& holder : g_collectedHolders) {
        if (holder != nullptr) *holder = nullptr;
        holder = nullptr;
    }
}

void HoldCollected(CInstance** holder)
{
    if (!g_forgetHooked) {
        GC_RegisterForgetRoutine(ForgetCollectedScriptInstances);
        g_forgetHooked = true;
    }
    for (CInstance**& slot : g_collectedHolders) {
        if (slot == nullptr || slot == holder) {
            slot = holder;
            return;
        }
    }
}

void ReleaseCollected(CInstance** holder)
{
    for (CInstance**& slot : g_collectedHolders)
        if (slot == holder) slot = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The proxy

Layer_GCProxy::Layer_GCProxy(RValue* slots, int32_t count) : KXObjectBase(0, VALUE_UNSET), m_slots(slots), m_count(count)
{
    m_kind = OBJECT_KIND_CONTAINER;
    Register();
    // As a root the proxy is marked without another object referring to it, and its Mark then
    // reaches the slots.
    GC_AddRoot(this);
}

bool Layer_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    // After Retire the slots are null, so a proxy still waiting to be collected does not read a
    // record that may already serve another layer.
    if (m_slots != nullptr)
        for (int32_t k = 0; k < m_count; ++k) GC_MarkRValue(&m_slots[k]);
    return true;
}

void Layer_GCProxy::Free(bool keepSmallMap)
{
    KXObjectBase_ReleaseMembers(this, keepSmallMap, nullptr);
    delete this;
}

void Layer_GCProxy::FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor)
{
    KXObjectBase_ReleaseMembers(this, keepSmallMap, visitor);
    delete this;
}

// The proxy is not deleted here: without its root it is left to the collector. Nulling the
// caller's pointer makes the next stored method create a new proxy.
void Layer_GCProxy::Retire(Layer_GCProxy*& proxy)
{
    if (proxy == nullptr) return;
    proxy->m_slots = nullptr;
    proxy->m_count = 0;
    GC_RemoveRoot(proxy);
    proxy = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Slots

void Script_ValidateRef(const RValue* value, const char* name)
{
    const uint32_t kind = value->Kind();
    const bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    if (!number && !IsMethod(value)) VM_Error("%s :: invalid script reference", name);
}

void ScriptSlot_Store(Layer_GCProxy*& proxy, RValue* slots, int32_t count, RValue* slot, const RValue* value, const char* name)
{
    Script_ValidateRef(value, name);
    const uint32_t kind = value->Kind();
    // Storing a slot into itself must stop here, since the release below would destroy the value
    // before it is copied.
    if (slot == value) return;
    // One proxy covers the whole slot array, so a method in the second slot reuses it. It stays
    // when a number later replaces the method, until ScriptSlot_ReleaseAll.
    if (kind == VALUE_OBJECT && proxy == nullptr) proxy = new Layer_GCProxy(slots, count);
    // Opened after the proxy may have been made, so that the scope receives the new proxy and not
    // null.
    GCOwnerScope owner(proxy);
    RValue_Release(slot);
    RValue_Copy(slot, value);
}

bool ScriptSlot_IsScript(const RValue* slot)
{
    if (slot->Kind() == VALUE_OBJECT) return slot->pObj != nullptr && slot->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
    // A fresh slot holds -1 and gives false; index 0 is a valid script and gives true.
    return RValue_ToInt32(slot) >= 0;
}

void ScriptSlot_ReleaseAll(Layer_GCProxy*& proxy, RValue* slots, int32_t count)
{
    Layer_GCProxy::Retire(proxy);
    for (int32_t k = 0; k < count; ++k) {
        RValue_Release(&slots[k]);
        RValue_InitReal(&slots[k], -1.0);
    }
}

// Runs a slot: a method with methodSelf as self; a script index with the global object (when the
// header says so) or scriptSelf (not at all without one). False when the slot holds no script.
bool ScriptSlot_Run(const RValue* value, CInstance* methodSelf, CInstance* scriptSelf)
{
    RValue result;
    RValue_InitUndefined(&result);
    if (value->Kind() == VALUE_OBJECT) {
        JS_Call(methodSelf, &result, value, 0, nullptr);
        RValue_Release(&result);
        return true;
    }
    const int32_t index = RValue_ToInt32(value);
    if (index == -1) return false;
    if (RoomHook_ScriptsOnGlobal()) {
        auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
        Script_Perform(index, global, global, 0, &result, nullptr);
    } else if (scriptSelf != nullptr) {
        Script_Perform(index, scriptSelf, scriptSelf, 0, &result, nullptr);
    }
    RValue_Release(&result);
    // Also true when an index was skipped for want of scriptSelf: the answer tells that the slot
    // held a script, not that it ran.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Layers

void CLayer::SetBeginScript(const RValue* value) { ScriptSlot_Store(proxy, scripts, 2, &scripts[0], value, "layer_script_begin"); }
// Slot 0 is the begin script and slot 1 the end script; the whole array is passed so that the
// proxy marks both.
void CLayer::SetEndScript(const RValue* value) { ScriptSlot_Store(proxy, scripts, 2, &scripts[1], value, "layer_script_end"); }
bool CLayer::HasBeginScript() const { return ScriptSlot_IsScript(&scripts[0]); }
bool CLayer::HasEndScript() const { return ScriptSlot_IsScript(&scripts[1]); }

void LayerScripts_Release(CLayer* layer) { ScriptSlot_ReleaseAll(layer->proxy, layer->scripts, 2); }

CInstance* Layer_ScriptInstance() { return LayerScriptInstance; }

void ScriptInstance_Make(CInstance*& instance)
{
    if (instance != nullptr) return;
    // An instance of the internal object at (0, 0) with id 0, without its create event; a root
    // of the collector while it is held here.
    instance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
    if (Room_CollectorKeepsInstances()) {
        GC_AddRoot(instance);
        HoldCollected(&instance);
    }
}

void Layer_MakeScriptInstance() { ScriptInstance_Make(LayerScriptInstance); }

void ScriptInstance_Drop(CInstance*& instance)
{
    if (instance == nullptr) return;
    // While the collector keeps instances it frees the instance (a script may still hold it);
    // the instance first lets go of its object, which may be freed before the collector runs.
    ReleaseCollected(&instance);
    // Only one of the two owners may free the instance: the collector once the root is gone, or
    // the delete below.
    if (Room_CollectorKeepsInstances()) {
        instance->Detach();
        GC_RemoveRoot(instance);
    } else {
        delete instance;
    }
    instance = nullptr;
}

void Layer_DeleteScriptInstance() { ScriptInstance_Drop(LayerScriptInstance); }

void Layer_RunScript(int32_t layerId, const RValue* script, int32_t eventType, int32_t subType)
{
    if (script->Kind() != VALUE_OBJECT && RValue_ToInt32(script) == -1) return;
    const VMRunningCode saved = g_VMRunningCode;
    g_VMRunningCode.index = layerId;
    g_VMRunningCode.kind = eventType;
    g_VMRunningCode.subType = subType;
    // A destructor restores the fields, so the early return below is covered too, and a script
    // that sets off another layer script gets its own values back afterwards.
    struct Restore {
        VMRunningCode saved;
        ~Restore()
        {
            g_VMRunningCode.index = saved.index;
            g_VMRunningCode.kind = saved.kind;
            g_VMRunningCode.subType = saved.subType;
        }
    } restore{saved};
    if (script->Kind() == VALUE_OBJECT || RoomHook_ScriptsOnGlobal()) {
        // The null scriptSelf is harmless: a value reaching this call is either a method or an
        // index that runs on the global object.
        ScriptSlot_Run(script, CCameraManager::ScriptInstance(), nullptr);
        return;
    }
    Layer_MakeScriptInstance();
    CInstance* self = LayerScriptInstance;
    // For the call the instance stands on the layer, so that scripts asking for its layer see it.
    self->m_InstanceFlags |= INSTANCE_ON_LAYER;
    self->m_layerID = layerId;
    struct Off {
        CInstance* self;
        ~Off()
        {
            self->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
            self->m_layerID = -1;
        }
    } off{self};
    ScriptSlot_Run(script, self, self);
}

// ---------------------------------------------------------------------------------------------
// The target room

CRoom* Layer_GetTargetRoom()
{
    if (LayerTargetRoom == -1) return Run_Room;
    CRoom* room = Room_Find(LayerTargetRoom);
    // An id that matches no room falls back to the running room, just as -1 does.
    return room != nullptr ? room : Run_Room;
}
