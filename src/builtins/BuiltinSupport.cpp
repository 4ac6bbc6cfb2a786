/*
 * Gives the built-in handlers shared ways to write results, to reach the array behind a value and
 * to run code while watching for runtime errors. Array lookups go through Value_Deref, which
 * relies on the global g_pArrayWriteOwner to decide whether a pointer may be followed. ErrorProbe
 * works on process-wide error state, so nested probes must end in the reverse order of their
 * creation.
 */
#include "builtins/BuiltinSupport.h"

#include "value/Array.h"
#include "value/ValueError.h"

void Result_TextN(RValue* result, const char* text, size_t length)
{
    // The old value is released before the text is read, so text must not point into the string
    // that result holds.
    RValue_Release(result);
    result->pRefString = RefString_Create(text, static_cast<int64_t>(length));
    result->flags = 0;
    result->kind = VALUE_STRING;
}

RefDynamicArrayOfRValue* Result_NewArray(RValue* result, int32_t n)
{
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(nullptr, result);
    // A negative n counts as 0. When the resize fails the answer is null although result already
    // holds an array.
    return Array_Resize(array, n > 0 ? n : 0) ? array : nullptr;
}

const RValue* Value_Deref(const RValue* value)
{
    if (value->Kind() != VALUE_PTR) return value;
    // Only the element that the last write-intent read handed out is followed: any other
    // pointer (one a script made with ptr(), say) points at nothing known.
    const KXObjectBase* owner = g_pArrayWriteOwner;
    if (owner == nullptr || owner->m_kind != OBJECT_KIND_ARRAY) return value;
    const auto* array = static_cast<const RefDynamicArrayOfRValue*>(owner);
    const auto* element = static_cast<const RValue*>(value->ptr);
    // The pointer must lie inside the owner's current elements; one just past the end is refused
    // and the value comes back unfollowed.
    if (array->m_Array == nullptr || element < array->m_Array || element >= array->m_Array + array->m_length) return value;
    return element;
}

RefDynamicArrayOfRValue* Value_ArrayOf(const RValue* value)
{
    const RValue* v = Value_Deref(value);
    return v->Kind() == VALUE_ARRAY ? v->pArray : nullptr;
}

ErrorProbe::ErrorProbe() : m_capture(Value_IsErrorCapture()), m_flag(Value_ErrorFlag())
{
    // The members have already saved the old state at this point. Clearing the flag makes Raised()
    // report only errors that come after the probe began.
    Value_SetErrorCapture(true);
    Value_ClearErrorFlag();
}

ErrorProbe::~ErrorProbe()
{
    Value_SetErrorCapture(m_capture);
    if (m_flag) {
        Value_SetErrorFlag();
    } else {
        Value_ClearErrorFlag();
    }
}

bool ErrorProbe::Raised() const { return Value_ErrorFlag(); }
