/*
 * Carries out property reads, writes, definitions and deletions on script objects, and keeps the
 * element storage behind arrays and arguments objects. A read goes from JS_GetValue through
 * JS_GetProperty to the get hook of each object on the prototype chain; a write goes from
 * JS_PutValue through JS_CanPut to a setter, an element store or the define hook. A property's
 * attributes travel in the flags of its RValue, and the unset kind means that there is no such
 * property. Lookups hand out borrowed views, while JS_GetValue makes copies for its caller.
 * Elements live in a separate store object kept in internal slot 1.
 */
#include "jsrt/Properties.h"

#include <cstdio>
#include <cstring>

#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/RuntimeText.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/VariableIds.h"
#include "vm/RuntimeError.h"

namespace {

bool IsUnset(const RValue* v) { return v->Kind() == VALUE_UNSET; }

// The first non-null hook on the prototype chain wins, so an object without its own hook behaves
// as its nearest prototype that has one. The step limit ends the walk on a cyclic chain.
template <typename Hook>
Hook EffectiveHook(const KXObjectBase* object, Hook KXObjectBase::*field)
{
    int32_t steps = 0;
    for (const KXObjectBase* p = object; p != nullptr && steps <= kPrototypeChainLimit; p = p->m_prototype, ++steps) {
        if (p->*field != nullptr) return p->*field;
    }
    return nullptr;
}

// The id of a name for a read: a name without an id names no property anywhere (reads never
// grow the name table).
int32_t ReadId(const char* name) { return name != nullptr ? Code_Variable_FindId(name) : -1; }

// The own cell of a name, made when absent.
RValue* OwnCellFor(KXObjectBase* object, const char* name)
{
    // Unlike ReadId this may add the name to the table, so it is meant for writes. A null name is
    // stored under the empty one, and a negative id gives null, which callers test for.
    const int32_t id = Code_Variable_FindOrAddInstance(name != nullptr ? name : "");
    return id >= 0 ? object->GetVarRef(id) : nullptr;
}

// Copies the value into the cell (released first), the object being the collector's owner.
void StoreInto(KXObjectBase* holder, RValue* cell, const RValue* value, uint32_t flags)
{
    // When the cell is its own source only the flags change; releasing it would destroy the value
    // being stored.
    if (cell != value) {
        // The value is copied before the cell is released, because the old content may be what
        // keeps the new value alive, as when an object is replaced by one of its own members.
        RValue held;
        {
            // The temporary copy belongs to no heap object, so no owner is set for it; the copy
            // into the cell below is made with the holder as owner.
            GCOwnerScope noHolder(nullptr);
            RValue_Copy(&held, value);
        }
        RValue_Release(cell);
        GCOwnerScope owner(holder);
        RValue_Copy(cell, &held);
        RValue_Release(&held);
    }
    // The attributes come from the caller, not from the value that was copied.
    cell->flags = flags;
}

// Definitions answer 1 when done, 0 when refused and 2 when refused with the throw flag set.
// Nothing is raised here.
int32_t Refuse(bool throwFlag) { return throwFlag ? 2 : 0; }

uint32_t Attributes(const RValue* v) { return v->flags & RVF_DEFAULT; }

}  // namespace

GetOwnPropertyHook JS_EffectiveGetHook(const KXObjectBase* object) { return EffectiveHook(object, &KXObjectBase::m_getOwnProperty); }
DeletePropertyHook JS_EffectiveDeleteHook(const KXObjectBase* object) { return EffectiveHook(object, &KXObjectBase::m_deleteProperty); }
DefineOwnPropertyHook JS_EffectiveDefineHook(const KXObjectBase* object)
{
    return EffectiveHook(object, &KXObjectBase::m_defineOwnProperty);
}

// ---------------------------------------------------------------------------------------------
// Reads

void JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* result, const char* name)
{
    RValue_InitUnset(result);
    const int32_t id = ReadId(name);
    if (id < 0) return;
    // A plain struct copy that borrows what the cell refers to; a caller that keeps the value has
    // to take its own with RValue_Copy.
    if (const RValue* cell = object->FindOwnVar(id)) *result = *cell;
}

void JS_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name)
{
    RValue_InitUnset(result);
    if (object == nullptr) return;
    if (GetOwnPropertyHook hook = JS_EffectiveGetHook(object)) hook(object, result, name);
}

// Each object on the chain is asked for its own property through the hook in effect for it. Only
// unset moves the walk on: a property that holds undefined is a hit and hides the ones further up.
void JS_GetProperty(KXObjectBase* object, RValue* result, const char* name)
{
    RValue_InitUnset(result);
    int32_t steps = 0;
    for (KXObjectBase* p = object; p != nullptr && steps <= kPrototypeChainLimit; p = p->m_prototype, ++steps) {
        GetOwnPropertyHook hook = JS_EffectiveGetHook(p);
        if (hook == nullptr) continue;
        hook(p, result, name);
        if (!IsUnset(result)) return;
    }
    RValue_InitUnset(result);
}

int32_t JS_GetValue(KXObjectBase* object, RValue* result, const char* name)
{
    RValue found;
    JS_GetProperty(object, &found, name);
    // The result is released here, so it must be a valid value on entry.
    RValue_Release(result);
    if (JS_AccessorOf(&found) != nullptr) {
        // Slot 0 is the getter. An accessor without one reads as undefined, not as unset, because
        // the property does exist.
        if (JS_AccessorFunction(found.pObj, 0) == nullptr) {
            RValue_InitUndefined(result);
            return 0;
        }
        // The getter gets the object the read began at, even when the accessor was found on a
        // prototype.
        return JS_CallGetter(object, result, &found);
    }
    if (RValue_IsPropertyObject(&found)) {
        GCOwnerScope noHolder(nullptr);
        Variable_GetValue(result, &found, reinterpret_cast<CInstance*>(object), ARRAY_INDEX_NONE, false, false);
        return 0;
    }
    // Unset is passed on so that a caller can tell a missing property from one that holds
    // undefined; JS_Array_GetElement relies on this.
    if (IsUnset(&found)) {
        RValue_InitUnset(result);
        return 0;
    }
    GCOwnerScope noHolder(nullptr);
    RValue_Copy(result, &found);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writes

bool JS_CanPut(KXObjectBase* object, const char* name)
{
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    const bool extensible = object->IsExtensible();
    // An own property that holds undefined is treated like a missing one, and the answer comes
    // from the lookup below.
    if (IsUnset(&own) || own.Kind() == VALUE_UNDEFINED) {
        if (object->m_prototype == nullptr) return extensible;
        RValue inherited;
        // This lookup starts at the object itself, so an own undefined property is found again and
        // its own writable flag decides.
        JS_GetProperty(object, &inherited, name);
        if (IsUnset(&inherited) || JS_AccessorOf(&inherited) != nullptr) return extensible;
        // A read-only data property on a prototype also blocks the write on the objects that
        // inherit it.
        return (inherited.flags & RVF_WRITABLE) != 0;
    }
    // An accessor takes a write exactly when its slot 1, the setter, holds a function.
    if (KXObjectBase* accessor = JS_AccessorOf(&own)) return JS_AccessorFunction(accessor, 1) != nullptr;
    return (own.flags & RVF_WRITABLE) != 0;
}

int32_t JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    if (DefineOwnPropertyHook hook = JS_EffectiveDefineHook(object)) return hook(object, name, descriptor, throwFlag);
    return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
}

int32_t JS_PutValue(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag)
{
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return 0;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    // A shallow copy, so that its flags can be set below without changing the caller's value.
    RValue descriptor = *value;
    if (IsUnset(&own) || JS_AccessorOf(&own) != nullptr) {
        RValue found;
        // With no own data property the whole chain is searched for an accessor. Its setter runs
        // with the original object as receiver, and no own property is made.
        JS_GetProperty(object, &found, name);
        if (JS_AccessorOf(&found) != nullptr) {
            JS_CallSetter(object, value, &found);
            return 1;
        }
        // A new property starts with the default attributes, while a write to an existing one
        // (below) keeps those it has.
        descriptor.flags = RVF_DEFAULT;
    } else {
        descriptor.flags = Attributes(&own);
        if (JS_IsArrayObject(object)) return JS_Array_Put(object, &descriptor, name);
        if (JS_HasClass(object, "Arguments")) return JS_Arguments_PutElement(object, &descriptor, name);
    }
    return JS_DefineOwnProperty(object, name, &descriptor, throwFlag);
}

int32_t JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    GCOwnerScope owner(object);
    RValue current;
    JS_GetOwnProperty(object, &current, name);
    // An own property that holds undefined counts as absent here: it needs an extensible object
    // and takes the descriptor's attributes as given.
    if (IsUnset(&current) || current.Kind() == VALUE_UNDEFINED) {
        if (!object->IsExtensible()) return Refuse(throwFlag);
        if (RValue* cell = OwnCellFor(object, name)) StoreInto(object, cell, descriptor, Attributes(descriptor));
        return 1;
    }
    // An empty descriptor asks for no change, which counts as success.
    if (IsUnset(descriptor)) return 1;
    const uint32_t c = Attributes(&current);
    uint32_t e = Attributes(descriptor);
    if (JS_SameValue(&current, descriptor) && c == e) return 1;
    const bool configurable = (c & RVF_CONFIGURABLE) != 0;
    // A property that is not configurable can neither become configurable again nor start to be
    // enumerable.
    if (!configurable) {
        if ((e & RVF_CONFIGURABLE) != 0) return Refuse(throwFlag);
        if ((e & RVF_ENUMERABLE) != 0 && (c & RVF_ENUMERABLE) == 0) return Refuse(throwFlag);
    }
    const bool currentData = JS_IsDataDescriptor(&current);
    const bool newData = JS_IsDataDescriptor(descriptor);
    if (currentData != newData) {
        if (!configurable) return Refuse(throwFlag);
        // On a change between data and accessor, the enumerable and configurable bits survive only
        // when both sides have them. The current property is known to be configurable here, so
        // only enumerable can be lost: a current property with configurable alone, given
        // enumerable and configurable, ends with configurable alone.
        e = (e & ~(RVF_ENUMERABLE | RVF_CONFIGURABLE)) | (e & c & (RVF_ENUMERABLE | RVF_CONFIGURABLE));
    } else if (currentData) {
        // A fixed read-only value can neither be made writable nor replaced. While it is still
        // writable, its value may change and it may be turned read-only.
        if (!configurable && (c & RVF_WRITABLE) == 0 && ((e & RVF_WRITABLE) != 0 || !JS_SameValue(&current, descriptor)))
            return Refuse(throwFlag);
    } else {
        VM_Error("these are both accessors i guess??");
    }
    if (RValue* cell = OwnCellFor(object, name)) StoreInto(object, cell, descriptor, e);
    return 1;
}

void JS_DefaultDeleteProperty(KXObjectBase* object, RValue* result, const char* name, bool strict)
{
    RValue_Release(result);
    int64_t index = 0;
    // The empty name is not taken as index 0 here, unlike in the element reads and writes below,
    // so it is deleted as an ordinary property.
    if (JS_IndexName(name, false, &index) && (JS_IsArrayObject(object) || JS_HasClass(object, "Arguments"))) {
        KXObjectBase* store = JS_ElementStoreOf(object);
        if (store == nullptr || index >= JS_ElementCount(store)) {
            RValue_InitBool(result, false);
            return;
        }
        // The element becomes undefined but keeps its place, so the count and the later indexes
        // stay: deleting "1" from three elements still leaves three.
        RValue* element = &store->m_slotArray[index];
        RValue_Release(element);
        RValue_InitUndefined(element);
        RValue_InitBool(result, true);
        return;
    }
    const int32_t id = ReadId(name);
    RValue* cell = id >= 0 ? object->FindOwnVar(id) : nullptr;
    // Deleting what does not exist succeeds. The unset test is needed because an earlier delete
    // leaves its cell behind, marked unset.
    if (cell == nullptr || IsUnset(cell)) {
        RValue_InitBool(result, true);
        return;
    }
    if ((cell->flags & RVF_CONFIGURABLE) == 0) {
        RValue_InitBool(result, false);
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    RValue_Release(cell);
    RValue_InitUnset(cell);
    RValue_InitBool(result, true);
}

void JS_SetDefaultHooks(KXObjectBase* object)
{
    // With hooks of its own the object no longer takes them from its prototypes, since
    // EffectiveHook stops at the first one it finds.
    object->m_getOwnProperty = JS_DefaultGetOwnProperty;
    object->m_deleteProperty = JS_DefaultDeleteProperty;
    object->m_defineOwnProperty = JS_DefaultDefineOwnProperty;
}

// ---------------------------------------------------------------------------------------------
// Internal slots and accessors

RValue* JS_InternalSlot(const KXObjectBase* object, int32_t slot)
{
    // The bound is the capacity and not the variable count, which stays 0 for internal slots. The
    // returned pointer lasts only until the slot block grows, as the reallocation may move it.
    if (object == nullptr || object->m_slotArray == nullptr || slot < 0 || slot >= object->m_capacity) return nullptr;
    return &object->m_slotArray[slot];
}

KXObjectBase* JS_InternalSlotObject(const KXObjectBase* object, int32_t slot)
{
    const RValue* v = JS_InternalSlot(object, slot);
    return v != nullptr && v->Kind() == VALUE_OBJECT ? v->pObj : nullptr;
}

void JS_SetInternalSlot(KXObjectBase* object, int32_t slot, const RValue* value, uint32_t flags)
{
    if (slot < 0) return;
    if (object->m_slotArray == nullptr) {
        // No variable reaches these entries: the object's slot count stays 0.
        object->m_nvars = 0;
        object->m_capacity = 0;
    }
    if (slot >= object->m_capacity) {
        // Grows to just what the slot needs: slot 1 on an object with no slots allocates two
        // entries, and entry 0 stays unset.
        const int32_t capacity = slot + 1;
        object->m_slotArray = static_cast<RValue*>(QV_REALLOC(object->m_slotArray, sizeof(RValue) * static_cast<size_t>(capacity)));
        // Reallocated memory is raw, and StoreInto releases the old content of a cell, so new
        // entries must hold a valid value first.
        for (int32_t i = object->m_capacity; i < capacity; ++i) RValue_InitUnset(&object->m_slotArray[i]);
        object->m_capacity = capacity;
    }
    StoreInto(object, &object->m_slotArray[slot], value, flags);
}

KXObjectBase* JS_NewAccessorObject()
{
    // Two slots: 0 for the getter and 1 for the setter.
    KXObjectBase* accessor = KXObjectBase_Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR, true);
    accessor->m_class = "Accessor";
    return accessor;
}

void JS_SetAccessorFunction(KXObjectBase* accessor, int32_t slot, KXObjectBase* function)
{
    // The slot is not range-checked, so it must be 0 or 1 on an object from JS_NewAccessorObject.
    // A null function empties the slot.
    RValue* cell = &accessor->m_slotArray[slot];
    RValue_Release(cell);
    if (function == nullptr) {
        RValue_InitUnset(cell);
        return;
    }
    // The accessor kind carries the function object; a copy would drop it, so it is stored as is.
    cell->pObj = function;
    cell->flags = 0;
    cell->kind = VALUE_ACCESSOR;
    // The pointer was stored directly, without RValue_Copy under an owner scope, so the collector
    // has to be told of the new reference here.
    GC_WriteBarrier(accessor, function);
}

KXObjectBase* JS_AccessorFunction(const KXObjectBase* accessor, int32_t slot)
{
    if (accessor == nullptr || accessor->m_slotArray == nullptr || slot >= accessor->m_capacity) return nullptr;
    const RValue& v = accessor->m_slotArray[slot];
    const uint32_t k = v.Kind();
    // Both value kinds are accepted, but the object itself must be a function; anything else
    // counts as no getter or setter.
    if ((k != VALUE_ACCESSOR && k != VALUE_OBJECT) || v.pObj == nullptr) return nullptr;
    return v.pObj->m_kind == OBJECT_KIND_SCRIPTREF ? v.pObj : nullptr;
}

KXObjectBase* JS_AccessorOf(const RValue* value)
{
    // The kind of the object decides, not that of the value: a function held in an accessor slot
    // has the accessor value kind too, but is no accessor object.
    const uint32_t k = value->Kind();
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR) || value->pObj == nullptr) return nullptr;
    return value->pObj->m_kind == OBJECT_KIND_ACCESSOR ? value->pObj : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Element stores

KXObjectBase* JS_NewElementStore(int32_t capacity)
{
    if (capacity < 0) capacity = 0;
    // In a store, m_nvars is the number of elements in use and m_capacity the number of allocated
    // slots. It has no prototype, so lookups end there.
    KXObjectBase* store = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    store->m_class = "[[Elements]]";
    store->m_prototype = nullptr;
    store->m_nvars = 0;
    store->m_capacity = 0;
    // Always a slot block, even for no elements: a store is known by having one.
    JS_ElementStoreReserve(store, capacity > 0 ? capacity : 1);
    return store;
}

bool JS_ElementStoreReserve(KXObjectBase* store, int64_t capacity)
{
    // A store never shrinks; a smaller request is already met.
    if (capacity <= store->m_capacity) return true;
    // Sizes are worked out in 64 bits; a store beyond the count's range cannot be made.
    constexpr int64_t kMaxElements = INT32_MAX / static_cast<int64_t>(sizeof(RValue));
    // The limit keeps the byte size of the block within 32 bits. If an RValue took 16 bytes, it
    // would be 134217727 elements.
    if (capacity > kMaxElements) {
        VM_Error("Memory allocation failed: Attempting to allocate %llu bytes\n",
                 static_cast<unsigned long long>(capacity) * sizeof(RValue));
        return false;
    }
    // Kept in a local until it is checked, so a failed reallocation leaves the store with its old
    // block and capacity.
    auto* slots = static_cast<RValue*>(QV_REALLOC(store->m_slotArray, sizeof(RValue) * static_cast<size_t>(capacity)));
    if (slots == nullptr) return false;
    for (int64_t i = store->m_capacity; i < capacity; ++i) RValue_InitUnset(&slots[i]);
    store->m_slotArray = slots;
    store->m_capacity = static_cast<int32_t>(capacity);
    return true;
}

bool JS_ArrayStore_SetElement(KXObjectBase* store, int64_t index, const RValue* value)
{
    if (store == nullptr || index < 0) return false;
    if (index >= store->m_capacity) {
        // Growth by half keeps repeated appends cheap, unless the index lies further out. With
        // capacity 4, index 4 gives 6 slots and index 10 gives 11; with capacity 1, half rounds
        // away and index 1 gives 2.
        const int64_t grown = static_cast<int64_t>(store->m_capacity) * 3 / 2;
        if (!JS_ElementStoreReserve(store, grown > index ? grown : index + 1)) return false;
    }
    if (index >= store->m_nvars) {
        // Slots the write jumps over become undefined: with 2 elements, a write to index 5 fills 2
        // to 4 and makes the count 6. A slot past the count that already holds a value keeps it.
        for (int64_t i = store->m_nvars; i < index; ++i)
            if (IsUnset(&store->m_slotArray[i])) RValue_InitUndefined(&store->m_slotArray[i]);
        store->m_nvars = static_cast<int32_t>(index + 1);
    }
    StoreInto(store, &store->m_slotArray[index], value, RVF_WRITABLE | RVF_CONFIGURABLE);
    return true;
}

KXObjectBase* JS_ElementStoreOf(const KXObjectBase* object)
{
    KXObjectBase* store = JS_InternalSlotObject(object, 1);
    // The slot block is the mark of a real store, which is why JS_NewElementStore always allocates
    // one.
    return store != nullptr && store->m_slotArray != nullptr ? store : nullptr;
}

bool JS_HasClass(const KXObjectBase* object, const char* className)
{
    // Classes are compared by text, so equal names match even at different addresses.
    return object != nullptr && object->m_class != nullptr && std::strcmp(object->m_class, className) == 0;
}

bool JS_IsArrayObject(const KXObjectBase* object) { return JS_HasClass(object, "Array"); }

bool JS_IndexName(const char* name, bool emptyIsZero, int64_t* index)
{
    if (name == nullptr) return false;
    if (name[0] == '\0') {
        *index = 0;
        return emptyIsZero;
    }
    // Digits only, so "-1" and "1.5" are no indexes, while "007" is 7. The index is left unwritten
    // when another character turns up.
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Adding up stops once the value passes INT32_MAX, so long digit strings cannot overflow,
        // but the remaining characters are still checked. "99999999999" ends as 2147483648, one
        // more than a 32-bit element count can reach.
        if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    }
    *index = value > static_cast<int64_t>(INT32_MAX) + 1 ? static_cast<int64_t>(INT32_MAX) + 1 : value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// "Arguments" objects

void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name)
{
    RValue_InitUnset(result);
    int64_t index = 0;
    if (JS_IndexName(name, true, &index)) {
        KXObjectBase* store = JS_ElementStoreOf(object);
        if (store != nullptr && index < JS_ElementCount(store)) {
            *result = store->m_slotArray[index];
            return;
        }
        // An index past the count may still name an ordinary variable of the object, so that is
        // tried before the name counts as missing.
        JS_DefaultGetOwnProperty(object, result, name);
        return;
    }
    const int32_t id = ReadId(name);
    if (id < 0) return;
    if (const RValue* cell = object->FindOwnVar(id)) *result = *cell;
}

int32_t JS_Arguments_PutElement(KXObjectBase* object, const RValue* value, const char* name)
{
    int64_t index = 0;
    if (JS_IndexName(name, true, &index)) {
        KXObjectBase* store = JS_ElementStoreOf(object);
        // Without an element store there is nowhere to keep the value, and 0 reports that nothing
        // was written.
        if (store == nullptr) return 0;
        // Beyond the count the element is kept but stays out of reads.
        if (!JS_ElementStoreReserve(store, index + 1)) return 0;
        StoreInto(store, &store->m_slotArray[index], value, RVF_DEFAULT);
        return 1;
    }
    RValue descriptor = *value;
    DefineOwnPropertyHook hook = JS_EffectiveDefineHook(object);
    const int32_t answer = hook != nullptr ? hook(object, name, &descriptor, false) : JS_DefaultDefineOwnProperty(object, name, &descriptor, false);
    // Both forms of refusal, 0 and 2, become 0 for the caller.
    return answer == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// "Array" objects

int32_t JS_Array_GetElement(const RValue* object, const RValue* index, RValue* result)
{
    // The answer is 1 when the read was handled and 0 when it was not. An array handles every key
    // except a name whose property is unset; other objects handle only names found on their chain.
    if (object->Kind() != VALUE_OBJECT || object->pObj == nullptr) return 0;
    KXObjectBase* o = object->pObj;
    int64_t named = 0;
    if (JS_IsArrayObject(o) && index->Kind() == VALUE_STRING && !JS_IndexName(RValue_GetStringPtr(index), true, &named)) {
        // A name that is no index reads the property (its accessor run): "length", the methods.
        return JS_GetValue(o, result, RValue_GetStringPtr(index)) == 2 ? 1 : (result->Kind() == VALUE_UNSET ? 0 : 1);
    }
    // A string that gets here is an index, and named was filled in by the test above. The empty
    // string reads element 0.
    if (JS_IsArrayObject(o) && index->Kind() == VALUE_STRING) {
        RValue_Release(result);
        KXObjectBase* store = JS_ElementStoreOf(o);
        // Elements that are missing, past the count or unset read as undefined, and the read still
        // counts as handled.
        if (store != nullptr && named < JS_ElementCount(store) && !IsUnset(&store->m_slotArray[named])) {
            GCOwnerScope noHolder(nullptr);
            RValue_Copy(result, &store->m_slotArray[named]);
        } else {
            RValue_InitUndefined(result);
        }
        return 1;
    }
    if (JS_IsArrayObject(o)) {
        RValue_Release(result);
        if (index->Kind() == VALUE_UNDEFINED) {
            RValue_InitUndefined(result);
            return 1;
        }
        // A fractional index is cut towards zero, so 2.7 reads element 2. A negative one fails the
        // range test below and reads as undefined.
        const int64_t i = index->Kind() == VALUE_REAL ? Numeric_TruncToInt64(index->val) : RValue_ToInt32(index);
        KXObjectBase* store = JS_ElementStoreOf(o);
        if (store != nullptr && i >= 0 && i < JS_ElementCount(store) && !IsUnset(&store->m_slotArray[i])) {
            GCOwnerScope noHolder(nullptr);
            RValue_Copy(result, &store->m_slotArray[i]);
        } else {
            RValue_InitUndefined(result);
        }
        return 1;
    }
    // Other objects are read by the text of the key. If the conversion fails or nothing is found,
    // the result is left untouched.
    RValue name;
    RValue_InitUndefined(&name);
    const int32_t status = F_JS_ToString(&name, index);
    int32_t handled = 0;
    if (status == 0) {
        RValue found;
        JS_GetProperty(o, &found, RValue_GetStringPtr(&name));
        if (!IsUnset(&found)) {
            RValue_Release(result);
            GCOwnerScope noHolder(nullptr);
            RValue_Copy(result, &found);
            handled = 1;
        }
    }
    RValue_Release(&name);
    return handled;
}

bool JS_Array_PutElement(const RValue* object, const RValue* index, const RValue* value)
{
    if (object->Kind() != VALUE_OBJECT || object->pObj == nullptr) return false;
    KXObjectBase* o = object->pObj;
    // Only whole, non-negative reals are element indexes here: 3.0 writes element 3, while 3.5 and
    // -1 are turned into property names below.
    if (JS_IsArrayObject(o) && index->Kind() == VALUE_REAL && index->val >= 0 && std::trunc(index->val) == index->val) {
        KXObjectBase* store = JS_ElementStoreOf(o);
        return store != nullptr && JS_ArrayStore_SetElement(store, Numeric_TruncToInt64(index->val), value);
    }
    RValue name;
    RValue_InitUndefined(&name);
    if (F_JS_ToString(&name, index) == 0 && o->IsExtensible()) {
        if (RValue* cell = OwnCellFor(o, RValue_GetStringPtr(&name))) StoreInto(o, cell, value, 0);
    }
    RValue_Release(&name);
    // False says only that no element was stored; a named cell may have been written.
    return false;
}

void JS_Array_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name)
{
    int64_t index = 0;
    // For an index name the answer is never unset, even past the count, so JS_GetProperty stops at
    // the array and does not go on to its prototypes.
    if (!JS_IndexName(name, true, &index)) {
        JS_DefaultGetOwnProperty(object, result, name);
        return;
    }
    // A borrowed view of the element; past the count a writable undefined, so that a write
    // there is an element write.
    RValue_InitUndefined(result);
    result->flags = RVF_DEFAULT;
    KXObjectBase* store = JS_ElementStoreOf(object);
    if (store != nullptr && index < JS_ElementCount(store) && !IsUnset(&store->m_slotArray[index])) {
        *result = store->m_slotArray[index];
        // Elements keep no attributes of their own: every one is an ordinary writable one (an
        // undefined one a growth passed over included).
        result->flags = RVF_DEFAULT;
    }
}

int32_t JS_Array_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    int64_t index = 0;
    if (!JS_IndexName(name, true, &index)) return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
    KXObjectBase* store = JS_ElementStoreOf(object);
    // The descriptor's attributes are not used: elements have none of their own, and the store
    // sets its own flags.
    if (store != nullptr) JS_ArrayStore_SetElement(store, index, descriptor);
    return 1;
}

int32_t JS_Array_Put(KXObjectBase* object, const RValue* value, const char* name)
{
    int64_t index = 0;
    if (JS_IndexName(name, true, &index)) {
        KXObjectBase* store = JS_ElementStoreOf(object);
        // An index name goes straight to the store and answers 1 only when the element was kept,
        // so a missing store or a failed growth gives 0.
        return store != nullptr && JS_ArrayStore_SetElement(store, index, value) ? 1 : 0;
    }
    RValue descriptor = *value;
    DefineOwnPropertyHook hook = JS_EffectiveDefineHook(object);
    return (hook != nullptr ? hook(object, name, &descriptor, false) : JS_DefaultDefineOwnProperty(object, name, &descriptor, false)) == 1;
}

// ---------------------------------------------------------------------------------------------
// Tests

bool JS_IsFunctionObject(const KXObjectBase* object) { return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF; }

bool JS_IsCallable(const RValue* value)
{
    if (value->Kind() == VALUE_OBJECT) return JS_IsFunctionObject(value->pObj);
    // Primitives and unset are plainly not callable; a kind that is neither of these nor an object
    // is reported as an error and answered with false.
    if (JS_IsPrimitive(value) || value->Kind() == VALUE_UNSET) return false;
    VM_Error("unhandled type for JS_IsCallable %d", static_cast<int32_t>(value->Kind()));
    return false;
}

bool JS_IsDataDescriptor(const RValue* descriptor) { return !IsUnset(descriptor) && JS_AccessorOf(descriptor) == nullptr; }

bool JS_IsEmptyDescriptor(const RValue* descriptor) { return IsUnset(descriptor); }

bool JS_SameValue(const RValue* x, const RValue* y)
{
    const uint32_t k = x->Kind();
    // Different kinds are never the same value, so an int32 1 and a real 1.0 differ. Kinds above
    // VALUE_NULL are not compared at all.
    if (k != y->Kind() || k > VALUE_NULL) return false;
    switch (k) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        double a;
        double b;
        std::memcpy(&a, &x->v64, 8);
        std::memcpy(&b, &y->v64, 8);
        return a == b;
    }
    case VALUE_STRING: {
        const char* a = RValue_GetStringPtr(x);
        const char* b = RValue_GetStringPtr(y);
        // A string without text compares as an empty one.
        return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        // Objects are the same only by identity, not by content.
        return x->pObj == y->pObj;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Property iterator

JS_PropertyIterator::JS_PropertyIterator(KXObjectBase* iterated, uint32_t attributeMask) : object(iterated), mask(attributeMask)
{
    // The state tells what is left to walk: 0 the property map and then the elements, 1 the
    // elements only, 2 nothing more on this object. Next sets 3 once the prototypes are done as
    // well.
    if (object == nullptr || (object->m_propertyMap == nullptr && JS_ElementStoreOf(object) == nullptr)) state = 2;
    else if (object->m_propertyMap == nullptr) state = 1;
}

// Each iterator owns the one for its prototype, so deleting the child frees the rest of the chain.
JS_PropertyIterator::~JS_PropertyIterator() { delete child; }

// The key may point into keyText, which needs room for 16 characters and is overwritten by the
// next element, so the caller must use or copy it before stepping again.
bool JS_PropertyIterator::Step(char* keyText, const char** key, const RValue** value)
{
    if (state == 0) {
        const PropertyMap* map = object->m_propertyMap;
        position = map != nullptr ? map->NextEntry(position) : -1;
        if (position >= 0) {
            const auto& entry = map->elements[position];
            *key = JS_VariableName(entry.key);
            *value = entry.value;
            return true;
        }
        state = JS_ElementStoreOf(object) != nullptr ? 1 : 2;
        // The element walk adds one before it reads, so -1 makes it begin at element 0.
        position = -1;
    }
    if (state == 1) {
        // The store and its count are read again on each step, so elements added during the walk
        // are reached and a shorter count ends it.
        KXObjectBase* store = JS_ElementStoreOf(object);
        ++position;
        if (store != nullptr && position < JS_ElementCount(store)) {
            std::snprintf(keyText, 16, "%d", position);
            *key = keyText;
            *value = &store->m_slotArray[position];
            return true;
        }
        state = 2;
    }
    return false;
}

bool JS_PropertyIterator::Next(RValue* key)
{
    char keyText[16];
    for (;;) {
        // Once the prototype's iterator exists, this one only passes calls on to it.
        if (child != nullptr) {
            if (child->Next(key)) return true;
            delete child;
            child = nullptr;
            // The walk ends with the prototype's iterator.
            state = 3;
            return false;
        }
        const char* name = nullptr;
        const RValue* value = nullptr;
        if (state < 2 && Step(keyText, &name, &value)) {
            // Names that start with "[[" and go on after it are internal and skipped unless asked
            // for; "[[" alone is an ordinary name.
            if (!includeInternal && name[0] == '[' && name[1] == '[' && name[2] != '\0') continue;
            // A mask of 0 lets every attribute through; otherwise one shared bit is enough.
            if (mask != 0 && (value->flags & mask) == 0) continue;
            if (IsUnset(value)) continue;
            // Only iterators of prototypes have a root. A property is left out when the same name
            // read from the root gives another value: with x = 1 on the root and x = 2 on its
            // prototype, the prototype's x is hidden.
            if (root != nullptr) {
                const RValue held = *value;
                RValue seen;
                JS_GetProperty(root, &seen, name);
                if (seen.Kind() != held.Kind() || seen.v64 != held.v64) continue;
            }
            RValue_SetString(key, name);
            return true;
        }
        // Goes on to the prototype only when this object is used up; the depth limit bounds the
        // nesting of iterators.
        if (state != 2 || !walkPrototypes || object == nullptr || object->m_prototype == nullptr || depth >= kPrototypeChainLimit)
            return false;
        // A prototype the walk has been through already (a cycle) ends it.
        KXObjectBase* next = object->m_prototype;
        // Compares the next prototype with the depth + 1 objects walked so far, from the root on.
        // For A whose prototype is B, whose prototype is A again, the iterator of B finds A at the
        // first comparison and stops.
        const KXObjectBase* walked = root != nullptr ? root : object;
        for (int32_t i = 0; i <= depth && walked != nullptr; ++i, walked = walked->m_prototype)
            if (walked == next) return false;
        child = new JS_PropertyIterator(next, mask);
        child->depth = depth + 1;
        child->walkPrototypes = true;
        child->includeInternal = includeInternal;
        // The first object stays the root for all nested iterators, so hidden names are judged
        // from where the walk began.
        child->root = root != nullptr ? root : object;
    }
}
