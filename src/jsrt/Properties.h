// Property access of the object runtime: reads through prototype chains with accessors, writes
// with the can-put and define rules, the default hooks every built-in object installs, the
// element access of "Array" and "Arguments" objects, the property iterator, and the tests on
// values and descriptors that these rules use.
//
// A property is a cell of the object's property map keyed by its name's variable id; its
// attribute flags are the property's attributes (1 enumerable, 2 configurable, 4 writable) and
// an unset cell means absent. A descriptor travels as one value: its payload and kind are the
// value, its flags the attributes; an accessor property holds an accessor object (object kind
// 2) whose slot 0 is the getter and slot 1 the setter.
#pragma once

#include <cstdint>

#include "value/ObjectBase.h"
#include "value/RValue.h"

// ---------------------------------------------------------------------------------------------
// Reads. The get-own results are borrowed views: they share the property's string, array or
// object without a reference, and the caller reads them at once and never releases them.

// The hook of the first object along the chain (starting at the object itself) that has one.
GetOwnPropertyHook JS_EffectiveGetHook(const KXObjectBase* object);
DeletePropertyHook JS_EffectiveDeleteHook(const KXObjectBase* object);
DefineOwnPropertyHook JS_EffectiveDefineHook(const KXObjectBase* object);

// The effective get hook applied to the object alone; unset when no object of the chain has one.
void JS_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
// [[GetProperty]]: the first own property found on the object or along its prototypes.
void JS_GetProperty(KXObjectBase* object, RValue* result, const char* name);
// [[Get]]: like JS_GetProperty, an accessor replaced by its getter's result. Unlike the get-own
// views the result is owned (released first, references taken). Answers 2 when the getter left
// a script exception pending, else 0.
int32_t JS_GetValue(KXObjectBase* object, RValue* result, const char* name);
// [[Put]]: non-zero when written, 0 when refused (with the throw flag a refusal throws the
// TypeError "NoMessage").
int32_t JS_PutValue(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag);
// [[CanPut]].
bool JS_CanPut(KXObjectBase* object, const char* name);
// [[DefineOwnProperty]] through the first define hook along the chain, else the default one:
// 1 defined, 0 refused, 2 refused with the throw flag set.
int32_t JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);

// The default hooks.
void JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int32_t JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// The result becomes a bool.
void JS_DefaultDeleteProperty(KXObjectBase* object, RValue* result, const char* name, bool strict);
// Gives the object the three default hooks.
void JS_SetDefaultHooks(KXObjectBase* object);

// ---------------------------------------------------------------------------------------------
// Internal slots: "slot 0" and "slot 1" of arrays, "Arguments" objects, error objects and
// accessors are entries of the object's slot array that no variable id reaches.

RValue* JS_InternalSlot(const KXObjectBase* object, int32_t slot);
KXObjectBase* JS_InternalSlotObject(const KXObjectBase* object, int32_t slot);
// Releases the slot's value and stores a copy of the value (the object the collector's owner).
void JS_SetInternalSlot(KXObjectBase* object, int32_t slot, const RValue* value, uint32_t flags);

// An accessor object with two empty slots; the getter and setter of a pair (function objects,
// held with the accessor kind), or null.
KXObjectBase* JS_NewAccessorObject();
void JS_SetAccessorFunction(KXObjectBase* accessor, int32_t slot, KXObjectBase* function);
KXObjectBase* JS_AccessorFunction(const KXObjectBase* accessor, int32_t slot);
// The accessor object a value holds (an object value of object kind 2), or null.
KXObjectBase* JS_AccessorOf(const RValue* value);

// ---------------------------------------------------------------------------------------------
// Element stores: the internal object in slot 1 of an "Array" or "Arguments" object whose slot
// array holds the elements; its slot count is the element count, its slot capacity the room.
// Unset elements are holes.

KXObjectBase* JS_NewElementStore(int32_t capacity);
inline int32_t JS_ElementCount(const KXObjectBase* store) { return store != nullptr ? store->m_nvars : 0; }
// The element store of an "Array" or "Arguments" object, or null.
KXObjectBase* JS_ElementStoreOf(const KXObjectBase* object);
// Room for at least capacity elements (new ones unset); false after the allocation error.
bool JS_ElementStoreReserve(KXObjectBase* store, int64_t capacity);
// Writes element k (the store the collector's owner): the capacity grows to 3/2 of the old or
// to k + 1, the unset slots passed over become undefined and the count k + 1; attributes 6.
bool JS_ArrayStore_SetElement(KXObjectBase* store, int64_t index, const RValue* value);

bool JS_IsArrayObject(const KXObjectBase* object);
bool JS_HasClass(const KXObjectBase* object, const char* className);
// A name made only of decimal digits (the empty name too when emptyIsZero): its value, cut to
// INT32_MAX + 1 so that an overlong one lies beyond every store.
bool JS_IndexName(const char* name, bool emptyIsZero, int64_t* index);

// "Arguments" objects: element reads of the store below its count, other names as plain
// properties; element writes into the store (beyond the count they stay invisible).
void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int32_t JS_Arguments_PutElement(KXObjectBase* object, const RValue* value, const char* name);

// "Array" objects: 1 when handled (result holds an owned copy of the element or undefined), 0
// when the caller must fall back; a value that is not an object gives 0.
int32_t JS_Array_GetElement(const RValue* object, const RValue* index, RValue* result);
bool JS_Array_PutElement(const RValue* object, const RValue* index, const RValue* value);
// The hooks of "Array" objects and their put routine (index names are elements).
void JS_Array_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
int32_t JS_Array_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
int32_t JS_Array_Put(KXObjectBase* object, const RValue* value, const char* name);

// ---------------------------------------------------------------------------------------------
// Tests

// A function object (object kind 3). Real, string, undefined, int32, int64, null, bool and
// unset are not; arrays, pointers, vectors, accessors and iterators raise "unhandled type for
// JS_IsCallable %d".
bool JS_IsCallable(const RValue* value);
bool JS_IsFunctionObject(const KXObjectBase* object);
// False for unset and for an accessor object, true otherwise.
bool JS_IsDataDescriptor(const RValue* descriptor);
bool JS_IsEmptyDescriptor(const RValue* descriptor);
// Equal kinds not above 12 and: the 8-byte payloads equal as doubles (reals, int32, int64),
// equal bytes (strings), always (undefined, null), the same object; nothing else.
bool JS_SameValue(const RValue* x, const RValue* y);

// ---------------------------------------------------------------------------------------------
// The property iterator of for-in loops and of the functions that list an object's names: the
// property map in table order, then the elements of an element store; with walkPrototypes the
// prototypes follow, leaving out names the object shadows.

class JS_PropertyIterator {
public:
    explicit JS_PropertyIterator(KXObjectBase* object, uint32_t attributeMask = 1);
    ~JS_PropertyIterator();
    JS_PropertyIterator(const JS_PropertyIterator&) = delete;
    JS_PropertyIterator& operator=(const JS_PropertyIterator&) = delete;

    // True with the next name as a new string in key (released first); false when exhausted.
    bool Next(RValue* key);

    KXObjectBase* object;
    int32_t state = 0;     // 0 the property map, 1 the elements, 2 done
    int32_t position = -1;
    uint32_t mask;
    bool walkPrototypes = false;
    bool includeInternal = false;
    KXObjectBase* root = nullptr;  // set on iterators that walk a prototype
    JS_PropertyIterator* child = nullptr;
    int32_t depth = 0;             // prototypes walked to reach this one (cycles end the walk)

private:
    // One step: true with the key's text and its value in the out fields.
    bool Step(char* keyText, const char** key, const RValue** value);
};
