/*
 * Stands between the interpreter and the script object runtime. Each wrapper tests its member of
 * the shared table g_VMObjectRuntime at every call and forwards to it when set; otherwise it runs
 * a reduced form built on the value layer, or answers that there is nothing. Because the test is
 * made per call, routines can be installed or reset at any time between calls.
 */
#include "vm/ObjectRuntimeHooks.h"

#include "platform/HookRegistry.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ValueHooks.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"

VMObjectRuntimeHooks g_VMObjectRuntime;

namespace {
// Only getFirstInstance is registered as optional. The others are registered as required, even
// those for which a wrapper below has a reduced form.
const HookTable kVMObjectRuntimeHooks("VMObjectRuntimeHooks", {
    QV_OPTIONAL_HOOK(g_VMObjectRuntime, getFirstInstance, "the least form walks the same instances as the object runtime's"),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, getValue),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, putValue),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, arrayGetElement),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, callSetter),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toString),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toPrimitive),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toNumber),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toInt32),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toInteger),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, toBoolean),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, relationalCompare),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, abstractEquals),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, strictEquals),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, createArgumentsObject),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, throwReferenceError),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, throwTypeError),
    QV_REQUIRED_HOOK(g_VMObjectRuntime, callFunction),
});
}  // namespace

// Every member defaults to null, so assigning a fresh struct sends all wrappers back to their
// reduced forms at once.
void VM_ResetObjectRuntimeHooks() { g_VMObjectRuntime = VMObjectRuntimeHooks{}; }

KXObjectBase* VM_GetFirstInstance(CInstance* self, CInstance* other, int32_t target)
{
    if (g_VMObjectRuntime.getFirstInstance != nullptr) return g_VMObjectRuntime.getFirstInstance(self, other, target);
    // The global object is answered directly, without going through the instance iterator.
    if (target == TARGET_GLOBAL) return g_pGlobal;
    CInstanceIterator it;
    it.Init(target, self, other, false);
    // The cast does not adjust the address, so it relies on a CInstance beginning with its
    // KXObjectBase part.
    return reinterpret_cast<KXObjectBase*>(it.Get());
}

// Both paths release result first, so it must hold a valid value on entry; an uninitialised one
// would have garbage released.
void VM_GetPropertyValue(KXObjectBase* object, RValue* result, const char* name)
{
    if (g_VMObjectRuntime.getValue != nullptr) return g_VMObjectRuntime.getValue(object, result, name);
    // Without the object runtime (the interpreter's own tests): a plain read by name through
    // the object and its prototypes.
    RValue_Release(result);
    g_ValueHooks.getVariable(object, name, result);
}

int32_t VM_PutPropertyValue(KXObjectBase* object, const RValue* value, const char* name)
{
    if (g_VMObjectRuntime.putValue != nullptr) return g_VMObjectRuntime.putValue(object, value, name, true);
    // Without the object runtime: the named variable is written, keeping its attributes, and
    // one made now gets those of a new property (7).
    const int32_t id = Code_Variable_FindOrAddInstance(name);
    const RValue* cell = id >= 0 ? object->FindOwnVar(id) : nullptr;
    // An unset cell counts as absent, so writing to it follows the rules for a new property.
    const bool made = cell == nullptr || (cell->kind & KIND_MASK) == VALUE_UNSET;
    // The flags are taken before the write, so that they can be put back afterwards whatever the
    // write does to the cell.
    const uint32_t flags = made ? RVF_DEFAULT : cell->flags;
    // A non-extensible object refuses only new properties; variables it already has are still
    // written.
    if (made && !object->IsExtensible()) return 0;
    if (!Variable_SetOnInstance(object, id, ARRAY_INDEX_NONE, value)) return 0;
    // The cell is looked up again because the earlier pointer is null when the variable was only
    // now made.
    if (RValue* written = object->FindOwnVar(id)) written->flags = flags;
    return 1;
}

int32_t VM_ArrayObjectGetElement(const RValue* object, const RValue* index, RValue* result)
{
    // In the reduced form result is left untouched and the 0 sends the caller to its own fallback.
    if (g_VMObjectRuntime.arrayGetElement != nullptr) return g_VMObjectRuntime.arrayGetElement(object, index, result);
    // Array objects come with the object runtime; without it nothing makes one.
    return 0;
}

void VM_CallSetter(KXObjectBase* holder, const RValue* value, const RValue* accessor)
{
    if (g_VMObjectRuntime.callSetter != nullptr) return g_VMObjectRuntime.callSetter(holder, value, accessor);
    // Without the object runtime: a setter function in slot 1 runs with the holder.
    const uint32_t k = accessor->kind & KIND_MASK;
    // An accessor value of another kind, or one without an object, is ignored silently: no setter
    // runs and no error is raised.
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR) || accessor->pObj == nullptr) return;
    const KXObjectBase* pair = accessor->pObj;
    // The setter sits in slot 1, so the pair needs a slot array with at least two entries before
    // it is read.
    if (pair->m_kind != OBJECT_KIND_ACCESSOR || pair->m_slotArray == nullptr || pair->m_nvars < 2) return;
    const RValue& setter = pair->m_slotArray[1];
    // Two forms can be called: a function object, or an accessor-kind value that points to a
    // script reference. Anything else, such as an undefined setter, makes the assignment do
    // nothing.
    if (!RValue_IsFunctionObject(&setter) &&
        !((setter.kind & KIND_MASK) == VALUE_ACCESSOR && setter.pObj != nullptr && setter.pObj->m_kind == OBJECT_KIND_SCRIPTREF))
        return;
    RValue argument;
    {
        // The copy goes into a local and not into an object, so it is made with a null owner. The
        // braces end that scope before the setter runs.
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&argument, value);
    }
    RValue ignored;
    RValue_InitUndefined(&ignored);
    // The setter gets its own copy as its single argument, so overwriting that argument does not
    // change the caller's value. Its return value is only received in order to be released.
    g_ValueHooks.callFunction(setter.pObj, holder, 1, &argument, &ignored);
    RValue_Release(&ignored);
    RValue_Release(&argument);
}

// The reduced form answers 0 on both paths, so statuses 1 and 2 can come only from an installed
// routine.
int32_t VM_ToString(RValue* result, const RValue* value)
{
    if (g_VMObjectRuntime.toString != nullptr) return g_VMObjectRuntime.toString(result, value);
    // Without the object runtime: the text form of the value.
    if ((value->kind & KIND_MASK) == VALUE_STRING) {
        RValue_Copy(result, value);
        return 0;
    }
    ValueTextBuffer text;
    RValue_AppendText(&text, value);
    RValue_InitString(result, text.Text());
    return 0;
}

// The strict flag is always passed as false. Callers must accept null, which is the only answer of
// the reduced form.
KXObjectBase* VM_CreateArgumentsObject(KXObjectBase* callee, int32_t argc, RValue* args)
{
    if (g_VMObjectRuntime.createArgumentsObject != nullptr)
        return g_VMObjectRuntime.createArgumentsObject(callee, argc, args, false);
    // Without the object runtime code reads its arguments from the call, with no object.
    return nullptr;
}
