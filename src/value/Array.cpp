/*
 * Implements growable script arrays and the reads and writes of variable cells that may hold them.
 * Variable_SetValue decides whether a shared array is cloned, then hands the element to
 * Array_SetElement, which grows the storage and stores through PlainAssign. Variable_GetValue
 * walks the same kind of cell for reading, or hands out an element's address for a write that
 * follows. Both divert to a getter or setter when the cell holds a property object. The owner
 * stamp, the reference count and the current GC owner are shared state, so claiming, cloning and
 * barrier calls depend on their order.
 */
#include "value/Array.h"

#include <cstring>

#include "platform/MemoryManager.h"
#include "value/GC.h"
#include "value/ValueError.h"

// While this is 0, Array_ClaimOwner leaves an unstamped array unstamped.
int64_t g_CurrentArrayOwner = 0;
ArrayIndexErrorRecord ArrayIndexError = {.occurred = 0, .instanceNotFound = false, .index = 0, .length = 0, .secondIndex = -1};
KXObjectBase* g_pArrayWriteOwner = nullptr;

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KXObjectBase(0, VALUE_UNDEFINED)
{
    m_kind = OBJECT_KIND_ARRAY;
    Register();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() { ReleaseElements(); }

// Clearing the fields after the free leaves a valid empty array, so a second call finds no
// elements to release.
void RefDynamicArrayOfRValue::ReleaseElements()
{
    for (int32_t i = 0; i < m_length; ++i) RValue_Release(&m_Array[i]);
    QV_FREE(m_Array);
    m_Array = nullptr;
    m_length = 0;
    m_allocated = 0;
}

// The elements are released by the destructor that delete runs, after the base has done its part.
// The pointer is dead once this returns.
void RefDynamicArrayOfRValue::Free(bool keepSmallMap)
{
    KXObjectBase::Free(keepSmallMap);
    delete this;
}

void RefDynamicArrayOfRValue::FreeWithVisitor(bool, GCReleaseVisitor* visitor)
{
    // The elements and the count belong to the main thread: the visitor keeps the whole array
    // for it.
    visitor->DeferArray(this);
}

// The count starts at 1 and stands for the cell that will hold the array, so the code below stores
// the result without Array_IncRef.
RefDynamicArrayOfRValue* Array_Create() { return new RefDynamicArrayOfRValue(); }

bool Array_Resize(RefDynamicArrayOfRValue* a, int32_t n)
{
    if (n < 0) n = 0;
    if (n > a->m_allocated) {
        // Computed in 64 bits so that adding half cannot overflow. With room for 8, asking for 9
        // gives room for 12, while asking for 20 gives exactly 20; from no room at all, asking for
        // 1 gives 1.
        const int64_t grown = static_cast<int64_t>(a->m_allocated) + a->m_allocated / 2;
        const int32_t room = grown > n ? static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown) : n;
        // The memory manager keeps the elements and zeroes the rest, growing in place where it can.
        auto* storage = static_cast<RValue*>(QV_REALLOC(a->m_Array, sizeof(RValue) * static_cast<size_t>(room)));
        if (storage == nullptr) {
            Value_RaiseError("Out of memory growing an array to %d elements", n);
            return false;
        }
        a->m_Array = storage;
        a->m_allocated = room;
    } else if (n < a->m_length) {
        // Shrinking releases the cut elements before their bytes are zeroed, but keeps the
        // storage, so m_allocated does not change.
        for (int32_t i = n; i < a->m_length; ++i) RValue_Release(&a->m_Array[i]);
        // Room past the length stays zero bytes: a later growth reads it as real 0.
        std::memset(static_cast<void*>(a->m_Array + n), 0, sizeof(RValue) * static_cast<size_t>(a->m_length - n));
    }
    a->m_length = n;
    return true;
}

RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner)
{
    if (source == nullptr) return nullptr;
    RefDynamicArrayOfRValue* clone = Array_Create();
    clone->m_Owner = owner;
    if (!Array_Resize(clone, source->m_length)) {
        // Dropping the count frees nothing; the collector owns the abandoned clone.
        Array_DecRef(clone);
        return nullptr;
    }
    {
        // The clone holds the cells being filled, so it is the GC owner during the copies. The
        // block ends the scope before the return, which gives the caller its own owner back.
        GCOwnerScope holder(clone);
        for (int32_t i = 0; i < source->m_length; ++i) RValue_Copy(&clone->m_Array[i], &source->m_Array[i]);
    }
    // This is the reference of the cell that moves to the clone, so the caller must store the
    // clone there. A source with count 3 is left with 2, and the clone has 1.
    Array_DecRef(source);
    return clone;
}

// An unset value raises an error, while other non-arrays and bad indices give null quietly. The
// address points into the array's storage and goes stale when a resize moves it.
RValue* Array_GetElementPtr(const RValue* value, int32_t index)
{
    const uint32_t k = value->kind & KIND_MASK;
    if (k == VALUE_UNSET) {
        Value_RaiseError("ARRAY argument is unset");
        return nullptr;
    }
    if (k != VALUE_ARRAY || value->pArray == nullptr) return nullptr;
    if (index < 0 || index >= value->pArray->m_length) return nullptr;
    return &value->pArray->m_Array[index];
}

namespace {
// The object that holds the cell being worked on.
KXObjectBase* CellHolder()
{
    KXObjectBase* owner = GC_GetOwner();
    return owner != nullptr ? owner : g_pGlobal;
}

// Only records the failure and raises nothing.
void FillIndexError(int64_t index, int32_t length)
{
    ArrayIndexError.occurred = 1;
    ArrayIndexError.index = index;
    ArrayIndexError.length = length;
    ArrayIndexError.secondIndex = -1;
}

}  // namespace

RefDynamicArrayOfRValue* Array_MakeEmptyInCell(KXObjectBase* holder, RValue* cell)
{
    // Must come before pArray is overwritten, since the release needs the old payload.
    RValue_Release(cell);
    RefDynamicArrayOfRValue* array = Array_Create();
    cell->pArray = array;
    cell->flags = 0;
    cell->kind = VALUE_ARRAY;
    GC_WriteBarrier(holder, array);
    return array;
}

namespace {

// The cell holds a new empty array (count 1, no owner).
RefDynamicArrayOfRValue* MakeArrayIn(RValue* cell)
{
    // The old payload is overwritten without a release and no barrier is called: callers first
    // release the cell or find its array pointer null, and report the new array afterwards.
    RefDynamicArrayOfRValue* a = Array_Create();
    cell->pArray = a;
    cell->kind = VALUE_ARRAY;
    return a;
}

// The self a property's getter or setter runs with, or null after the error.
CInstance* PropertySelf(KXObjectBase* property, CInstance* self)
{
    // A self bound to the property wins over the one passed in.
    void* bound = property->m_slotArray != nullptr && property->m_nvars > PROPERTY_SLOT_SELF ? property->m_slotArray[PROPERTY_SLOT_SELF].ptr : nullptr;
    if (bound != nullptr) return static_cast<CInstance*>(bound);
    if (self == nullptr) Value_RaiseError("Dynamically bound property called with NULL self");
    return self;
}

BuiltinHandler PropertyAccessor(KXObjectBase* property, int32_t slot)
{
    if (property->m_slotArray == nullptr || property->m_nvars <= slot) return nullptr;
    return reinterpret_cast<BuiltinHandler>(property->m_slotArray[slot].ptr);
}

// Step 4 of a read: a property's getter, or a copy of the cell.
void PlainRead(RValue* result, const RValue* cell, CInstance* self, int32_t index)
{
    if (!RValue_IsPropertyObject(cell)) {
        // Releasing the result here would destroy the very value to be copied.
        if (result == cell) return;
        RValue_Release(result);
        RValue_Copy(result, cell);
        return;
    }
    KXObjectBase* property = cell->pObj;
    CInstance* target = PropertySelf(property, self);
    if (target == nullptr) return;
    BuiltinHandler getter = PropertyAccessor(property, PROPERTY_SLOT_GETTER);
    if (getter == nullptr) {
        Value_RaiseError("Unable to get property");
        return;
    }
    RValue arg;
    // The getter receives the index as its one argument; an access without brackets passes
    // ARRAY_INDEX_NONE.
    RValue_InitInt64(&arg, index);
    RValue_Release(result);
    getter(result, target, target, 1, &arg);
    // The getter may have answered an array or object, which the current GC owner now has to be
    // reported as holding.
    const uint32_t k = result->kind & KIND_MASK;
    if (k == VALUE_ARRAY) GC_WriteBarrier(GC_GetOwner(), result->pArray);
    else if (k == VALUE_OBJECT || k == VALUE_ACCESSOR) GC_WriteBarrier(GC_GetOwner(), result->pObj);
}

// Step 6 of a write: a property's setter (given the array index the script applied), or
// release and copy.
void PlainAssign(RValue* cell, const RValue* value, CInstance* self, int32_t index = ARRAY_INDEX_NONE)
{
    if (!RValue_IsPropertyObject(cell)) {
        RValue_Assign(cell, value);
        return;
    }
    KXObjectBase* property = cell->pObj;
    CInstance* target = PropertySelf(property, self);
    if (target == nullptr) return;
    BuiltinHandler setter = PropertyAccessor(property, PROPERTY_SLOT_SETTER);
    if (setter == nullptr) {
        Value_RaiseError("Unable to set property");
        return;
    }
    RValue args[2];
    // The setter gets the value's address, not a copy, so the value must stay valid throughout the
    // call.
    RValue_InitPtr(&args[0], const_cast<RValue*>(value));
    RValue_InitInt64(&args[1], index);
    RValue scratch;
    RValue_InitUndefined(&scratch);
    setter(&scratch, target, target, 1, args);
    RValue_Release(&scratch);
}
}  // namespace

// Makes no copy-on-write decision: a shared array is changed for all its holders unless
// Variable_SetValue cloned it first. A negative index, ARRAY_INDEX_NONE included, only fills the
// error record.
void Array_SetElement(RValue* cell, const RValue* value, CInstance* self, int32_t index)
{
    if ((cell->kind & KIND_MASK) != VALUE_ARRAY || cell->pArray == nullptr) return;
    RefDynamicArrayOfRValue* a = cell->pArray;
    if ((a->m_arrayFlags & ARRAY_IMMUTABLE) != 0) {
        Value_RaiseError("Unable to write to immutable array");
        return;
    }
    if (index < 0) {
        FillIndexError(index, a->m_length);
        return;
    }
    if (index >= a->m_length) {
        // A value that lived in the old storage is found again in the new one.
        const RValue* old = a->m_Array;
        // With length and room 4, writing element 2 to index 4 remembers offset 2, grows the room
        // to 6, and takes the value from offset 2 of the storage as it then is.
        const bool inside = old != nullptr && value >= old && value < old + a->m_length;
        const ptrdiff_t at = inside ? value - old : 0;
        if (!Array_Resize(a, index + 1)) return;
        if (inside) value = a->m_Array + at;
    }
    GCOwnerScope holder(a);
    PlainAssign(&a->m_Array[index], value, self);
}

void Variable_SetValue(RValue* cell, const RValue* value, CInstance* self, int32_t index)
{
    if (value == cell && index != ARRAY_INDEX_NONE) {
        // a[i] = a: the value must outlive the changes made to the cell.
        RValue held;
        RValue_Copy(&held, value);
        // The held copy has another address than the cell, so this call does not come back into
        // this branch.
        Variable_SetValue(cell, &held, self, index);
        RValue_Release(&held);
        return;
    }
    const bool holdsArray = (cell->kind & KIND_MASK) == VALUE_ARRAY;
    if (index != ARRAY_INDEX_NONE && RValue_IsPropertyObject(cell)) {
        // An element of an accessor property: its setter decides (most refuse an index), and
        // the property stays in the cell.
        PlainAssign(cell, value, self, index);
        return;
    }
    if (index == ARRAY_INDEX_NONE) {
        // Assigning a whole array shares it without copying elements; the stamp lets a later write
        // from another owner context see that it must clone.
        if (holdsArray && (value->kind & KIND_MASK) == VALUE_ARRAY && value->pArray != nullptr) Array_ClaimOwner(value->pArray);
        PlainAssign(cell, value, self);
        return;
    }
    if (!holdsArray) {
        // An indexed write to a non-array discards the old value; the null array pointer makes the
        // step below create the array.
        RValue_Release(cell);
        cell->pArray = nullptr;
        cell->kind = VALUE_ARRAY;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    if (a == nullptr) {
        a = MakeArrayIn(cell);
        GC_WriteBarrier(GC_GetOwner(), a);
    } else if (a->m_Owner != g_CurrentArrayOwner && a->m_refCount != 1) {
        // Both conditions are needed: an array with stamp 7 and count 2 written under owner 9 is
        // cloned with stamp 9, but with count 1 it is written in place and keeps stamp 7.
        RefDynamicArrayOfRValue* copy = Array_Clone(a, g_CurrentArrayOwner);
        if (copy == nullptr) return;  // the shared array stays as it is
        a = copy;
        cell->pArray = a;
        GC_WriteBarrier(GC_GetOwner(), a);
    }
    // Claimed after the decision above: stamping an unowned shared array earlier would make the
    // stamps equal and skip the clone.
    Array_ClaimOwner(a);
    Array_SetElement(cell, value, self, index);
}

bool Variable_GetValue(RValue* result, RValue* cell, CInstance* self, int32_t index, bool forWrite, bool grow)
{
    const bool indexed = index != ARRAY_INDEX_NONE;
    if ((cell->kind & KIND_MASK) != VALUE_ARRAY) {
        if (!(indexed && forWrite)) {
            // A property passes the index on to its getter. For any other value, if the error call
            // returns, the whole cell is read as though there were no index.
            if (indexed && !RValue_IsPropertyObject(cell)) Value_RaiseError("trying to index a variable which is not an array");
            PlainRead(result, cell, self, index);
            return true;
        }
        RValue_Release(cell);
        // The new array has length 0, so without grow an index still ends in the index error, with
        // the cell already converted.
        GC_WriteBarrier(CellHolder(), MakeArrayIn(cell));
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    // Claimed before the stamp comparison below, so an unowned array is grown in place rather than
    // cloned.
    if (a != nullptr) Array_ClaimOwner(a);
    if (!indexed) {
        PlainRead(result, cell, self, index);
        return true;
    }
    if (index >= 0 && a != nullptr) {
        if (forWrite && grow) {
            // Copied before it grows, so that another holder keeps the array it had.
            if (a->m_Owner != g_CurrentArrayOwner) {
                // Here the stamp alone decides, whatever the count.
                RefDynamicArrayOfRValue* copy = Array_Clone(a, g_CurrentArrayOwner);
                if (copy == nullptr) {
                    RValue_Release(result);
                    RValue_InitReal(result, 0.0);
                    return false;
                }
                a = copy;
                cell->pArray = a;
                GC_WriteBarrier(CellHolder(), a);
            }
            if (index >= a->m_length && !Array_Resize(a, index + 1)) {
                RValue_Release(result);
                RValue_InitReal(result, 0.0);
                return false;
            }
        }
        if (index < a->m_length) {
            RValue* element = &a->m_Array[index];
            if (!forWrite) {
                // The index is used up by choosing the element, so a property stored there has its
                // getter called without one.
                PlainRead(result, element, self, ARRAY_INDEX_NONE);
                return true;
            }
            // The write that follows indexes into this element. For a[2][5] on an empty array with
            // grow, the length becomes 3, elements 0 and 1 are real 0, and element 2 becomes an
            // empty array whose cell is handed out.
            if ((element->kind & KIND_MASK) != VALUE_ARRAY) {
                RValue_Release(element);
                GC_WriteBarrier(a, MakeArrayIn(element));
            }
            RValue_Release(result);
            // The raw pointer holds only until the array's storage moves, so the write must follow
            // before anything resizes it.
            RValue_InitPtr(result, element);
            g_pArrayWriteOwner = a;
            return true;
        }
    }
    // Reached for a negative index, a null array or an index past the end; a null array is
    // recorded with length 0.
    FillIndexError(index, a != nullptr ? a->m_length : 0);
    RValue_Release(result);
    RValue_InitReal(result, 0.0);
    return false;
}
