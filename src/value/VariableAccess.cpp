/*
 * Resolves a variable id to a cell and reads or writes it, for one object, an instance target, the
 * globals or the global scope chain. Ids below VARID_BUILTIN_LIMIT go to the built-in registry or,
 * on objects that keep them as ordinary variables, to a cell; reads of higher ids search the
 * object, its prototypes and the running function's statics. The by-target functions pick
 * instances and pass them to the by-object ones. Cells are accessed through ReadCell and
 * WriteCell, which name the cell's holder separately from the self that getters and setters see.
 */
#include "value/VariableAccess.h"

#include <cstring>

#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/ValueError.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"

KXObjectBase* g_pHoldingObject = nullptr;

namespace {
// Built-ins, getters and setters take any object as self; they look at its kind themselves.
CInstance* AsSelf(KXObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// Names the holder of the cell being accessed, as holding object and as GC owner.
class HoldingScope {
public:
    // The earlier holder is saved before it is overwritten and put back by the destructor, also
    // when an access throws. Accesses can therefore nest, as when a setter writes another
    // variable.
    explicit HoldingScope(KXObjectBase* holder) : m_saved(g_pHoldingObject), m_owner(holder) { g_pHoldingObject = holder; }
    ~HoldingScope() { g_pHoldingObject = m_saved; }
    HoldingScope(const HoldingScope&) = delete;
    HoldingScope& operator=(const HoldingScope&) = delete;

private:
    KXObjectBase* m_saved;
    GCOwnerScope m_owner;
};

bool IsUnset(const RValue* cell) { return (cell->kind & KIND_MASK) == VALUE_UNSET; }

const BuiltinVariable* RegistryEntry(int32_t id)
{
    // An id below VARID_BUILTIN_LIMIT can still lie beyond the table, so callers have to expect
    // null.
    return id >= 0 && id < g_BuiltinVariableCount ? &g_BuiltinVariables[id] : nullptr;
}

// Whether a built-in id goes to the registry on this object: every built-in id on an
// instance, the game-wide ones on any object.
bool RoutedToRegistry(const KXObjectBase* object, int32_t id)
{
    // Ids below the instance count mean something special only on instances. A struct may have its
    // own variable of the same name, which FindBuiltinCell looks up.
    return object->m_kind == OBJECT_KIND_INSTANCE || id >= Variable_BuiltIn_InstanceCount();
}

// The cell of a built-in id on an object that keeps it as an ordinary variable: by id, then
// by the variable's name, in the object and then in its prototype. Nothing is made.
RValue* FindBuiltinCell(KXObjectBase* object, int32_t id, KXObjectBase** holder)
{
    // The name may also have an ordinary variable id of its own, so a cell can be stored under
    // either one; named is negative when there is no such id. Within one object the built-in id
    // wins, and only the direct prototype is searched, not the whole chain.
    const int32_t named = KXObjectBase::FindVarId(Variable_BuiltIn_GetName(id));
    for (KXObjectBase* o : {object, object->m_prototype}) {
        if (o == nullptr) continue;
        RValue* cell = o->FindOwnVar(id);
        if (cell == nullptr && named >= 0) cell = o->FindOwnVar(named);
        if (cell != nullptr) {
            *holder = o;
            return cell;
        }
    }
    return nullptr;
}

// The first cell of the id in the object, then along its prototypes; nothing is made.
RValue* FindCellInChain(KXObjectBase* object, int32_t id, KXObjectBase** holder)
{
    int32_t steps = 0;
    // The step count ends the walk if the prototypes form a loop. It allows the object itself and
    // up to kPrototypeChainLimit prototypes. A cell that exists but is unset counts as found here,
    // unlike in FindInScopeChain.
    for (KXObjectBase* o = object; o != nullptr && steps <= kPrototypeChainLimit; o = o->m_prototype, ++steps) {
        if (RValue* cell = o->FindOwnVar(id)) {
            *holder = o;
            return cell;
        }
    }
    return nullptr;
}

// holder is the object that keeps the cell, self the one the read began on; they differ when the
// cell was inherited or came from the statics.
bool ReadCell(KXObjectBase* holder, RValue* cell, KXObjectBase* self, int32_t arrayIndex, RValue* result, bool forWrite, bool grow)
{
    HoldingScope holding(holder);
    return Variable_GetValue(result, cell, AsSelf(self), arrayIndex, forWrite, grow);
}

void WriteCell(KXObjectBase* holder, RValue* cell, KXObjectBase* self, int32_t arrayIndex, const RValue* value)
{
    HoldingScope holding(holder);
    Variable_SetValue(cell, value, AsSelf(self), arrayIndex);
}

// A write that keeps the cell's attribute flags, or gives flags 7 to one that was unset.
void WriteKeepingFlags(KXObjectBase* holder, RValue* cell, int32_t arrayIndex, const RValue* value)
{
    // Kind and flags are taken before the write, which may change both. Without the saved flags, a
    // variable that had lost its configurable flag could get it back by being assigned.
    const bool wasUnset = IsUnset(cell);
    const uint32_t flags = cell->flags;
    WriteCell(holder, cell, holder, arrayIndex, value);
    cell->flags = wasUnset ? RVF_DEFAULT : flags;
}

bool ReadBuiltin(KXObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result)
{
    const BuiltinVariable* entry = RegistryEntry(id);
    // Without a getter the result keeps what the caller had in it; it is cleared only once the
    // getter is sure to run.
    if (entry == nullptr || entry->getter == nullptr) return false;
    RValue_Release(result);
    RValue_InitUnset(result);
    return entry->getter(AsSelf(object), arrayIndex, result);
}

// The first instance a target names that is neither destroyed nor deactivated (any that is not
// destroyed, for an instance id).
CInstance* FirstInstanceOf(int32_t target)
{
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = Instance_FindById(target);
        return instance != nullptr && !instance->IsDestroyed() ? instance : nullptr;
    }
    // Other negative targets name no instance here. Self and other must be resolved by the caller,
    // as Code_Variable_TargetName does.
    if (target != TARGET_ALL && target < 0) return nullptr;
    CInstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    while (CInstance* instance = it.Next()) {
        if (instance->IsActive()) return instance;
    }
    return nullptr;
}

// An accessor object held in a cell (object kind 2, its getter in slot 0 and setter in slot 1).
KXObjectBase* AccessorIn(const RValue* cell)
{
    // The kind is checked first because pObj has a meaning only for kinds that hold an object.
    const uint32_t k = cell->kind & KIND_MASK;
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR) || cell->pObj == nullptr) return nullptr;
    return cell->pObj->m_kind == OBJECT_KIND_ACCESSOR ? cell->pObj : nullptr;
}

// Runs slot 0 (getter, no argument) or 1 (setter, the value) of an accessor with the holder as
// self; a slot without a function does nothing.
void CallAccessor(KXObjectBase* accessor, int32_t slot, KXObjectBase* holder, const RValue* argument, RValue* result)
{
    // The slot array may be absent or shorter than the slot asked for; fn is then null and k below
    // becomes unset.
    const RValue* fn = accessor->m_slotArray != nullptr && slot < accessor->m_nvars ? &accessor->m_slotArray[slot] : nullptr;
    // The slots hold the functions as getter or setter values (kind 11) or as plain objects.
    const uint32_t k = fn != nullptr ? fn->kind & KIND_MASK : VALUE_UNSET;
    // The kind test has to come first: with a null fn, k is unset and the function returns before
    // fn is followed.
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR) || fn->pObj == nullptr || fn->pObj->m_kind != OBJECT_KIND_SCRIPTREF) return;
    RValue arg;
    RValue_InitUndefined(&arg);
    if (argument != nullptr) {
        // The copy goes into a local, so no object is named as its owner. The scope closes before
        // the call, which then runs under the caller's owner again.
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&arg, argument);
    }
    // A getter is called with a count of 0, though the pointer still leads to an undefined value.
    g_ValueHooks.callFunction(fn->pObj, holder, argument != nullptr ? 1 : 0, &arg, result);
    RValue_Release(&arg);
}

// The first scope object of the global chain whose cell for the id is set.
RValue* FindInScopeChain(int32_t id, KXObjectBase** scope)
{
    int32_t steps = 0;
    for (KXObjectBase* o = g_pGlobal; o != nullptr && steps <= kPrototypeChainLimit; o = o->m_pScopeLink, ++steps) {
        RValue* cell = o->FindOwnVar(id);
        // Unset cells are passed over, so after Variable_DeleteFromScopeChain clears a variable,
        // the same name in a later scope becomes visible.
        if (cell != nullptr && !IsUnset(cell)) {
            *scope = o;
            return cell;
        }
    }
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Reads

bool Variable_GetFromInstance(KXObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool forWrite, bool grow)
{
    if (object == nullptr || id < 0) return false;
    if (id < VARID_BUILTIN_LIMIT) {
        // The registry path takes no account of forWrite and grow; the getter receives just the
        // array index.
        if (RoutedToRegistry(object, id)) return ReadBuiltin(object, id, arrayIndex, result);
        // A struct without the name leaves the result unset, never what the caller had in it.
        RValue_Release(result);
        RValue_InitUnset(result);
        KXObjectBase* holder = object;
        RValue* cell = FindBuiltinCell(object, id, &holder);
        return cell != nullptr && ReadCell(holder, cell, object, arrayIndex, result, forWrite, grow);
    }
    KXObjectBase* holder = object;
    RValue* cell = FindCellInChain(object, id, &holder);
    if (cell == nullptr) {
        // The statics come last, so a variable of the object or its prototypes hides a static of
        // the same name. Only the statics object's own cells are searched.
        if (KXObjectBase* statics = g_ValueHooks.runningStatics()) {
            cell = statics->FindOwnVar(id);
            holder = statics;
        }
    }
    if (cell == nullptr) {
        // A plain read of a missing variable fails and creates nothing. A read for writing makes
        // the variable in the object as an empty array, so that the element write has something to
        // go into.
        if (!forWrite) return false;
        // holder may already name the statics object from the search that just failed, so it has
        // to be set back to the object that receives the new cell.
        holder = object;
        cell = object->GetVarRef(id);
        Array_MakeEmptyInCell(object, cell);
    }
    return ReadCell(holder, cell, object, arrayIndex, result, forWrite, grow);
}

bool Variable_GetByTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool forWrite, bool grow)
{
    // A missing instance and a missing variable both return false; this flag lets the caller tell
    // them apart. It is cleared first so that an earlier miss does not linger.
    g_InstanceNotFound = false;
    CInstance* instance = FirstInstanceOf(target);
    if (instance == nullptr) {
        g_InstanceNotFound = true;
        return false;
    }
    // Just the first matching instance is read, whereas Variable_SetByTarget writes to all the
    // active ones.
    return Variable_GetFromInstance(instance, id, arrayIndex, result, forWrite, grow);
}

// ---------------------------------------------------------------------------------------------
// Writes

bool Variable_SetOnInstance(KXObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value)
{
    if (object == nullptr || id < 0) return false;
    if (id >= VARID_BUILTIN_LIMIT) {
        RValue* cell = object->FindOwnVar(id);
        if (cell == nullptr) {
            // A property object inherited from the prototype takes the write through its setter,
            // with the array index when one is given (the shared property is never replaced).
            RValue* inherited = object->FindInPrototypes(id);
            // An inherited plain value is left alone: the write goes to a cell of the object
            // itself, which FindCellInChain meets before the prototype's.
            cell = inherited != nullptr && RValue_IsPropertyObject(inherited) ? inherited : object->GetVarRef(id);
        }
        WriteCell(object, cell, object, arrayIndex, value);
        return true;
    }
    if (RoutedToRegistry(object, id)) {
        const BuiltinVariable* entry = RegistryEntry(id);
        // Covers an id outside the table, a read-only variable and one without a setter. The error
        // call can return, when errors are captured or the handler does not throw, so false is
        // still needed.
        if (entry == nullptr || !entry->writable || entry->setter == nullptr) {
            Value_RaiseError("unable to set built in variable %s\n", Variable_BuiltIn_GetName(id));
            return false;
        }
        entry->setter(AsSelf(object), arrayIndex, const_cast<RValue*>(value));
        return true;
    }
    KXObjectBase* holder = object;
    // holder follows the cell: if the cell was found in the prototype, the prototype is named as
    // holder and owner during the write, while object stays the self.
    RValue* cell = FindBuiltinCell(object, id, &holder);
    if (cell == nullptr) {
        holder = object;
        cell = object->GetVarRef(id);
    }
    WriteCell(holder, cell, object, arrayIndex, value);
    return true;
}

bool Variable_SetByTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value)
{
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = Instance_FindById(target);
        // As in FirstInstanceOf, an instance named by its own id may be deactivated; only a
        // destroyed one is refused.
        if (instance == nullptr || instance->IsDestroyed()) {
            Value_RaiseError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        return Variable_SetOnInstance(instance, id, arrayIndex, value);
    }
    // This case fails without raising an error, unlike a target that matches no instance.
    if (target != TARGET_ALL && target < 0) return false;
    bool wrote = false;
    CInstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsActive()) continue;
        Variable_SetOnInstance(instance, id, arrayIndex, value);
        // Records that an active instance was reached, not that its write succeeded; the result of
        // the call above is not looked at.
        wrote = true;
    }
    if (wrote) return true;
    // The target for all instances has no object name to show, so its message is shorter.
    if (target == TARGET_ALL)
        Value_RaiseError("Unable to find any instance for object index '%d'", target);
    else
        Value_RaiseError("Unable to find any instance for object index '%d' name '%s'", target, Object_Exists(target) ? Object_GetName(target) : "(null)");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Globals and the global scope chain

bool Variable_GetGlobal(int32_t index, int32_t arrayIndex, RValue* result, bool forWrite, bool grow)
{
    KXObjectBase* global = g_pGlobal;
    // Without a global object, or while it has no room for variables, the read fails before a cell
    // is asked for.
    if (global == nullptr || global->m_capacity <= 0) return false;
    RValue* cell = global->GetVarRef(index);
    // Whatever the cell held, unless it is an array already, gives way to an empty array.
    // Variable_GetFromInstance does this only for a variable it did not find.
    if (forWrite && (cell->kind & KIND_MASK) != VALUE_ARRAY) Array_MakeEmptyInCell(global, cell);
    bool produced = ReadCell(global, cell, global, arrayIndex, result, forWrite, grow);
    // Built-in functions are tried only when the global gave no value, so a global that is set
    // hides the function of the same name. The function object goes into the result alone; the
    // global's cell stays unset.
    if (IsUnset(result)) {
        if (BuiltinHandler handler = g_ValueHooks.findBuiltinFunction(Code_Variable_GetName(nullptr, VARKIND_GLOBAL, index))) {
            RValue_NewScriptRef(result)->m_callBuiltin = handler;
            produced = true;
        }
    }
    return produced;
}

void Variable_SetGlobal(int32_t index, int32_t arrayIndex, const RValue* value)
{
    KXObjectBase* global = g_pGlobal;
    if (global == nullptr) return;
    // The first assignment gives the cell RVF_DEFAULT; later ones keep the flags it has.
    WriteKeepingFlags(global, global->GetVarRef(index), arrayIndex, value);
}

bool Variable_GetFromScopeChain(int32_t id, int32_t arrayIndex, RValue* result)
{
    KXObjectBase* scope = nullptr;
    RValue* cell = FindInScopeChain(id, &scope);
    if (cell == nullptr) return false;
    if (KXObjectBase* accessor = AccessorIn(cell)) {
        // The call hook expects a result that holds nothing yet, so the caller's old value is
        // released first.
        RValue_Release(result);
        CallAccessor(accessor, 0, scope, nullptr, result);
        return true;
    }
    return ReadCell(scope, cell, scope, arrayIndex, result, false, false);
}

void Variable_SetInScopeChain(int32_t id, int32_t arrayIndex, const RValue* value)
{
    KXObjectBase* scope = nullptr;
    RValue* cell = FindInScopeChain(id, &scope);
    // A name set in no scope is created on the global object. GetVarRef may hand back a cell that
    // an earlier delete left unset; WriteKeepingFlags then gives it default flags again.
    if (cell == nullptr) {
        scope = g_pGlobal;
        if (scope == nullptr) return;
        cell = scope->GetVarRef(id);
    }
    // Checked before the ordinary write so that the value goes to the setter. The setter's return
    // value is dropped.
    if (KXObjectBase* accessor = AccessorIn(cell)) {
        RValue ignored;
        RValue_InitUndefined(&ignored);
        CallAccessor(accessor, 1, scope, value, &ignored);
        RValue_Release(&ignored);
        return;
    }
    WriteKeepingFlags(scope, cell, arrayIndex, value);
}

bool Variable_DeleteFromScopeChain(int32_t id, int32_t)
{
    KXObjectBase* scope = nullptr;
    RValue* cell = FindInScopeChain(id, &scope);
    // A name that is not set counts as deleted; false is kept for a cell without the configurable
    // flag.
    if (cell == nullptr) return true;
    if ((cell->flags & RVF_CONFIGURABLE) == 0) return false;
    RValue_Release(cell);
    // The cell stays in its object and is only marked unset, which is how FindInScopeChain knows
    // to skip it.
    RValue_InitUnset(cell);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names and with lists

const char* Code_Variable_TargetName(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other may be null; object then stays null and the name ends as "<unknown_object>".
    KXObjectBase* object = nullptr;
    if (target == TARGET_SELF)
        object = self;
    else if (target == TARGET_OTHER)
        object = other;
    else
        object = FirstInstanceOf(target);
    const char* name = nullptr;
    if (object != nullptr) {
        switch (object->m_kind) {
        case OBJECT_KIND_INSTANCE: {
            const CInstance* instance = static_cast<const CInstance*>(object);
            // An instance without an object record leaves the name null and also ends as
            // "<unknown_object>".
            if (instance->m_pObject != nullptr) name = Object_GetName(instance->i_objectIndex);
            break;
        }
        case OBJECT_KIND_ACCESSOR:
            name = "accessor";
            break;
        case OBJECT_KIND_SCRIPTREF:
            name = "function";
            break;
        default:
            if (object->m_class != nullptr) {
                name = object->m_class;
                constexpr const char kScriptPrefix[] = "qvl_Script_";
                constexpr const char kStructPrefix[] = "___struct___";
                // The script prefix is cut before the struct test, so the struct prefix is found
                // behind it too. "qvl_Script_Foo" gives "Foo", while "___struct___7" and
                // "qvl_Script____struct___7" both give "struct". The - 1 leaves the closing zero
                // out of the comparison.
                if (std::strncmp(name, kScriptPrefix, sizeof kScriptPrefix - 1) == 0) name += sizeof kScriptPrefix - 1;
                if (std::strncmp(name, kStructPrefix, sizeof kStructPrefix - 1) == 0) name = "struct";
            }
            break;
        }
    }
    if (name != nullptr) return name;
    // Also set when the object was found but has no name.
    g_InstanceNotFound = true;
    return "<unknown_object>";
}

void Instance_GatherForWith(CObjectResource* object, void (*append)(CInstance* instance, void* context), void* context)
{
    if (object == nullptr || append == nullptr) return;
    // The loop passes a single context pointer to its callback, so the function and its own
    // context travel together in this struct. It lives on the stack, which is enough because it is
    // used only during the call.
    struct Gather {
        void (*append)(CInstance*, void*);
        void* context;
    } gather{append, context};
    Object_ForEachInstance(
        object,
        [](CInstance* instance, void* g) {
            auto* to = static_cast<Gather*>(g);
            if (instance->IsActive()) to->append(instance, to->context);
        },
        &gather);
    const int32_t index = Object_IndexOf(object);
    // Instances in the pending lists are taken as well if their object index is already this
    // object's. Null entries are skipped. Duplicates are not filtered, so an instance that stands
    // in more than one of the lists is appended once for each.
    for (const PendingInstanceList* pending : {&PendingObjectChangeList, &PendingActivationList}) {
        for (int32_t k = 0; k < pending->count; ++k) {
            CInstance* instance = pending->items[k];
            if (instance != nullptr && instance->IsActive() && instance->i_objectIndex == index) append(instance, context);
        }
    }
}
