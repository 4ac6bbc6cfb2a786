// The base of every script-visible object: variables in a property map keyed by variable id,
// a prototype link, a class name, the script object runtime's three property hooks, attribute
// flags, the weak references that point at it and the collector's bookkeeping. Objects are
// made through one allocator that reuses freed objects from per-kind pools, and only the
// collector frees them.
#pragma once

#include <cstdint>

#include "platform/HashMap.h"
#include "value/Arguments.h"
#include "value/RValue.h"

class KXObjectBase;
class CWeakRef;

// Object kinds.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,     // plain object or struct
    OBJECT_KIND_INSTANCE = 1,   // CInstance
    OBJECT_KIND_ACCESSOR = 2,   // getter/setter pair
    OBJECT_KIND_SCRIPTREF = 3,  // function value (CScriptRef)
    OBJECT_KIND_PROPERTY = 4,   // property object: bound self, getter, setter
    OBJECT_KIND_ARRAY = 5,      // RefDynamicArrayOfRValue
    OBJECT_KIND_WEAKREF = 6,    // CWeakRef
    OBJECT_KIND_CONTAINER = 7,  // GCObjectContainer and the collector proxies of other subsystems
};
constexpr int32_t kObjectKindCount = 20;

// Prototype chains are made by scripts; a cycle must not hang a look-up.
constexpr int32_t kPrototypeChainLimit = 4096;

// Object flags.
constexpr uint32_t OBJFLAG_EXTENSIBLE = 0x1;  // properties may be added
constexpr uint32_t OBJFLAG_DISPOSED = 0x2;    // its "dispose" method has run
constexpr uint32_t OBJFLAG_CONSTRUCTOR = 0x4; // a method value of a constructor function
constexpr uint32_t OBJFLAG_QUEUED = 0x10;     // on the collector's mark stack
constexpr uint32_t OBJFLAG_CAPTURED = 0x20;   // a locals object that a function literal keeps as its scope

// The script object runtime's property hooks; an empty field defers to the prototype's hook.
using GetOwnPropertyHook = void (*)(KXObjectBase* object, RValue* result, const char* name);
using DeletePropertyHook = void (*)(KXObjectBase* object, RValue* result, const char* name, bool strict);
// 1 defined, 0 refused, 2 refused with the throw flag set.
using DefineOwnPropertyHook = int32_t (*)(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);

// The collector's release visitor: strings and arrays of freed objects are released later (the
// freeing may run beside the main thread), other cells are emptied now and chained here.
class GCReleaseVisitor {
public:
    virtual ~GCReleaseVisitor() = default;
    // Takes a cell holding a string or an array; the visitor releases its value and frees it.
    virtual void DeferRelease(RValue* cell) = 0;
    // A string or array value of a slot array that is freed now: the visitor takes the value
    // over (the default releases it at once).
    virtual void DeferValue(const RValue* value);
    // A dead array: the visitor decides when it is deleted (the default deletes it at once).
    virtual void DeferArray(RefDynamicArrayOfRValue* array);
    // An emptied cell, chained through its payload until handed back to the cell free list.
    void ChainCell(RValue* cell);

    RValue* freeCells = nullptr;
    RValue* freeCellsTail = nullptr;  // the first cell chained: the chain's last
    int64_t freeCellCount = 0;
};

// An interface whose members are the destructor and the two variable look-ups.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The own cell for the id; else the prototype chain's existing cell; else a new own cell.
    virtual RValue* FindOrAddVar(int32_t id) = 0;
    // The own cell; else a new own cell holding a copy of the prototype chain's value.
    virtual RValue* FindOrAddOwnVar(int32_t id) = 0;
};

using PropertyMap = CHashMap<int32_t, RValue*>;

class KXObjectBase : public CInstanceBase {
public:
    RValue* m_slotArray = nullptr;              // optional direct storage indexed by variable id
    KXObjectBase* m_pNextPool = nullptr;     // next object of the per-kind pool while pooled
    KXObjectBase* m_pScopeLink = nullptr;    // outer scope of a locals object
    KXObjectBase* m_prototype = nullptr;
    void* m_pcre = nullptr;                  // compiled pattern of a regular-expression object
    void* m_pcreExtra = nullptr;             // its match data
    const char* m_class = nullptr;           // not owned
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    PropertyMap* m_propertyMap = nullptr;      // made on first use with capacity 8
    CWeakRef** m_pWeakRefs = nullptr;
    int32_t m_numWeakRefs = 0;
    int32_t m_nvars = 0;                     // entries of the slot array
    uint32_t m_flags = OBJFLAG_EXTENSIBLE;
    int32_t m_capacity = 0;                  // allocated entries of the slot array
    uint32_t m_visited = 0;                  // set while the text form is inside this object
    uint32_t m_visitedGC = 0;                // collector epoch of the last marking
    int32_t m_GCgen = 0;                     // generation 0 (young) to 4
    uint32_t m_GCcreated = 0;                // collector epoch at creation
    int32_t m_slot = -1;                     // index in the ObjectSlotTable
    int32_t m_kind = OBJECT_KIND_STRUCT;
    uint32_t m_rvalueInitType;               // kind given to new variable cells

    // The base alone: derived classes register themselves (Register).
    KXObjectBase(int32_t slotCount, uint32_t defaultKind);
    // Slot 0: releases the variables and frees every block the object holds.
    ~KXObjectBase() override;
    KXObjectBase(const KXObjectBase&) = delete;
    KXObjectBase& operator=(const KXObjectBase&) = delete;

    // Slots 1 and 2.
    RValue* FindOrAddVar(int32_t id) override;
    RValue* FindOrAddOwnVar(int32_t id) override;
    // Slot 3: marks the object and queues what it refers to; false when already marked.
    virtual bool Mark(uint32_t* bitmap, int32_t bitmapBits);
    // Slot 4: marks the object without its members.
    virtual bool MarkOnlyThis(uint32_t* bitmap, int32_t bitmapBits);
    // Slot 5: slot 4 of the prototype and of every object or accessor held in the variables.
    virtual void MarkChildrenShallow(uint32_t* bitmap, int32_t bitmapBits);
    // Slot 6: clears the weak references, then releases the members (the object survives).
    virtual void Free(bool keepSmallMap);
    // Slot 7: as slot 6, releasing strings and arrays through the visitor.
    virtual void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor);
    // Slot 8: the target of every weak reference to this object becomes null.
    virtual void ClearWeakRefs();

    // Enters the object in the ObjectSlotTable with the current generation and epoch.
    void Register();

    // Variable access by id.
    RValue* GetVarRef(int32_t id);                // own cell, made when absent
    RValue* FindVarInMap(int32_t id);             // own map cell or null; makes an empty map
    RValue* FindVar(int32_t id);                  // slot array entry, else the map
    RValue* FindOwnVar(int32_t id) const;         // own cell or null; makes nothing
    RValue* FindInPrototypes(int32_t id) const;   // the first prototype's cell or null
    // The own map variable of the id released and its cell given back; false when it has none.
    bool RemoveVar(int32_t id);
    // The first cell along the object and its prototypes that is not unset; makes nothing.
    const RValue* LookUp(int32_t id) const;
    // Variable access by name.
    RValue* FindVarByName(const char* name);      // null when the name has no id
    RValue* GetVarRefByName(const char* name);    // gives a new name an id
    bool HasVar(const char* name) const;
    static int32_t FindVarId(const char* name);   // -1 when the name has no id
    bool IsExtensible() const { return (m_flags & OBJFLAG_EXTENSIBLE) != 0; }

    // Property setters: nothing on an object that is not extensible; otherwise the cell of the
    // name (made when absent) is released and takes the value with the given attribute flags.
    void AddRValue(const char* name, const RValue* value, uint32_t flags);
    void AddRValueRaw(const char* name, const RValue* value, uint32_t flags);
    void AddInt(const char* name, int64_t value, uint32_t flags);
    void AddReal(const char* name, double value, uint32_t flags);
    void AddBool(const char* name, bool value, uint32_t flags);
    void AddPtr(const char* name, void* value, uint32_t flags);
    void AddObject(const char* name, KXObjectBase* value, uint32_t flags);

    // The variables of the source copied into a new property map (capacity 8) of this object,
    // entry by entry in the source's slot order, as values are copied (strings and arrays
    // shared, an array taking the current array owner when it has none; a raw pointer never
    // owned by the copy). Nothing happens when the source has no map; a map this object had is
    // released first.
    void CopyMapFrom(const KXObjectBase* source);
    // A native accessor property by name: the cell of the name's variable id (a built-in
    // variable's index for a built-in name) is released and becomes a new property object over
    // the getter and setter (a null setter: read-only), bound to this object unless unbound is
    // set (then the object read through serves as self), with the attribute flags.
    void AddNativeProperty(const char* name, bool unbound, BuiltinHandler getter, BuiltinHandler setter, uint32_t flags);

    // The weak references that point at this object.
    void AddWeakRef(CWeakRef* ref);
    void RemoveWeakRef(CWeakRef* ref);

    // A new variable cell of the default kind.
    RValue* NewCell();

private:
    RValue* PrepareSetter(const char* name);
};

// The global object; null until the game data is loaded.
extern KXObjectBase* g_pGlobal;

// A new (or pooled) object of the kind, registered in the ObjectSlotTable, extensible, in the
// current allocation generation; with a slot array of slotCount cells when asked.
KXObjectBase* KXObjectBase_Alloc(int32_t slotCount, uint32_t defaultKind, int32_t objectKind, bool withSlotArray);
// The collector's way to free one dead object on the main thread.
void KXObjectBase_Free(KXObjectBase* object, bool keepSmallMap);
// Releases the slot array, the map's cells (through the visitor when given), the
// regular-expression blocks and the prototype link.
void KXObjectBase_ReleaseMembers(KXObjectBase* object, bool keepSmallMap, GCReleaseVisitor* visitor);
// Puts a chain of freed objects of one kind (linked through m_pNextPool, head to tail, each
// already reset as KXObjectBase_Free leaves pooled objects) in front of that kind's pool.
void KXObjectBase_SplicePool(int32_t objectKind, KXObjectBase* head, KXObjectBase* tail, int32_t count);
// Resets a freed object for its kind's pool: class, prototype, scope link and generation
// cleared, flags extensible only.
void KXObjectBase_ResetForPool(KXObjectBase* object);
// Whether freed objects of the kind are pooled (plain objects, accessors, function values and
// property objects) rather than deleted by their own free slot.
inline bool KXObjectBase_IsPooledKind(int32_t objectKind) { return objectKind == 0 || objectKind == 2 || objectKind == 3 || objectKind == 4; }
// Deletes every pooled object (shut-down).
void KXObjectBase_EmptyPools();
int32_t KXObjectBase_PoolCount(int32_t objectKind);

// Whether the value is a function object (object kind 3).
inline bool RValue_IsFunctionObject(const RValue* v)
{
    return (v->kind & KIND_MASK) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_SCRIPTREF;
}
