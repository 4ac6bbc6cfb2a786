/*
 * Builds the garbage-collected objects behind function values, methods and properties, and calls
 * those functions that have no script code. A new function value starts blank and its maker fills
 * in a handler, which ScriptRef_CallNative later looks for. Method values share one prototype,
 * created lazily and kept alive as a collector root until Method_ForgetShared drops the pointer.
 */
#include "value/ScriptRef.h"

#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"

namespace {
KXObjectBase* g_pMethodPrototype = nullptr;
}  // namespace

CScriptRef::CScriptRef(int32_t slotCount, uint32_t defaultKind) : KXObjectBase(slotCount, defaultKind)
{
    // The destructor releases both values, so they need a valid kind from the start.
    RValue_InitUnset(&m_scope);
    RValue_InitUnset(&m_boundThis);
    m_kind = OBJECT_KIND_SCRIPTREF;
}

CScriptRef::~CScriptRef()
{
    RValue_Release(&m_scope);
    RValue_Release(&m_boundThis);
}

bool CScriptRef::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    // A false from the base ends the marking here. A new member that refers to a collected object
    // needs its own line below, or the object could be freed while still in use.
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_MarkRValue(&m_scope);
    GC_MarkRValue(&m_boundThis);
    GC_MarkObject(m_pStatic, false);
    return true;
}

CScriptRef* RValue_NewScriptRef(RValue* value)
{
    auto* ref = static_cast<CScriptRef*>(KXObjectBase_Alloc(Code_Variable_InstanceCount(), VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false));
    // Released before the fields are overwritten, since the old content would otherwise lose its
    // reference.
    RValue_Release(value);
    value->pObj = ref;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
    return ref;
}

CScriptRef* ScriptRef_NewBuiltin(BuiltinHandler handler)
{
    RValue holder;
    // RValue_NewScriptRef releases what the value held, so the holder must be initialised first.
    RValue_InitUndefined(&holder);
    CScriptRef* ref = RValue_NewScriptRef(&holder);
    ref->m_callBuiltin = handler;
    return ref;
}

bool ScriptRef_CallNative(CScriptRef* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result)
{
    // A bound object overrides the caller's self; a null one leaves it as passed.
    if ((function->m_boundThis.kind & KIND_MASK) == VALUE_OBJECT && function->m_boundThis.pObj != nullptr) self = function->m_boundThis.pObj;
    // Built-ins and natives take any object as self; they look at its kind themselves.
    CInstance* asSelf = reinterpret_cast<CInstance*>(self);
    if (argc < 0 || args == nullptr) argc = 0;
    // The built-in handler wins when both are set, and takes the arguments as one contiguous
    // array.
    if (function->m_callBuiltin != nullptr) {
        function->m_callBuiltin(result, asSelf, asSelf, argc, args);
        return true;
    }
    if (function->m_callNative == nullptr) return false;
    RValue* local[16];
    // Up to 16 pointers stay on the stack; a call with 17 arguments allocates an array of 17.
    RValue** pointers = argc <= 16 ? local : static_cast<RValue**>(QV_ALLOC(sizeof(RValue*) * static_cast<size_t>(argc), false));
    for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
    {
        GCOwnerScope owner(self);
        function->m_callNative(asSelf, asSelf, result, argc, pointers);
    }
    // Only an array from the heap is freed.
    if (pointers != local) QV_FREE(pointers);
    return true;
}

KXObjectBase* Method_Create()
{
    KXObjectBase* method = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    method->m_class = "[[Method]]";
    method->m_prototype = nullptr;
    // When the hook returns null the object simply has no toString.
    if (KXObjectBase* toString = g_ValueHooks.newToStringFunction()) method->AddObject("toString", toString, RVF_WRITABLE | RVF_CONFIGURABLE);
    method->m_getOwnProperty = g_ValueHooks.defaultGetOwnProperty;
    GC_AddRoot(method);
    return method;
}

KXObjectBase* Method_GetPrototype()
{
    if (g_pMethodPrototype == nullptr) g_pMethodPrototype = Method_Create();
    // Repeated on every call, because the first one may have come before the root container
    // existed.
    ScriptRef_KeepShared(g_pMethodPrototype);
    return g_pMethodPrototype;
}

void ScriptRef_KeepShared(KXObjectBase* prototype)
{
    // One made before the root container existed is rooted as soon as it does.
    if (g_pGCObjectContainer != nullptr && !g_pGCObjectContainer->Holds(prototype)) GC_AddRoot(prototype);
}

KXObjectBase* Property_Create(KXObjectBase* boundSelf, BuiltinHandler getter, BuiltinHandler setter)
{
    KXObjectBase* property = KXObjectBase_Alloc(3, VALUE_PTR, OBJECT_KIND_PROPERTY, true);
    RValue_InitPtr(&property->m_slotArray[PROPERTY_SLOT_SELF], boundSelf);
    // The handlers are kept as plain pointers, so a reader must cast them back to BuiltinHandler
    // before calling.
    RValue_InitPtr(&property->m_slotArray[PROPERTY_SLOT_GETTER], reinterpret_cast<void*>(getter));
    RValue_InitPtr(&property->m_slotArray[PROPERTY_SLOT_SETTER], reinterpret_cast<void*>(setter));
    property->m_class = "Property";
    property->m_flags |= OBJFLAG_EXTENSIBLE;
    property->m_getOwnProperty = g_ValueHooks.defaultGetOwnProperty;
    property->m_deleteProperty = g_ValueHooks.defaultDeleteProperty;
    property->m_defineOwnProperty = g_ValueHooks.defaultDefineOwnProperty;
    GC_WriteBarrier(g_ValueHooks.objectPrototype(), property);
    return property;
}

// Clears only the pointer; the next Method_GetPrototype then makes a new object instead of
// returning a freed one.
void Method_ForgetShared() { g_pMethodPrototype = nullptr; }
