// Helpers shared by the value tests: a fixture that puts every global of the value layer back
// and checks that no string record outlives a test, and small value builders.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "value/PhysicsServices.h"
#include "value/RoomServices.h"
#include "value/SpriteServices.h"
#include "value/Array.h"
#include "value/CellSlab.h"
#include "value/GC.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/ValueError.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetValueGlobals();
        m_liveStrings = RefString_LiveCount();
    }
    void TearDown() override
    {
        ResetValueGlobals();
        EXPECT_EQ(RefString_LiveCount(), m_liveStrings) << "string records left behind";
        EXPECT_EQ(CellSlab_CellsInUse(), 0) << "variable cells left behind";
    }
    static void ResetValueGlobals()
    {
        GC_FreeAllObjects();
        Code_Variable_Free();
        ValueHooks_Reset();
        InstanceServices_Reset();
        RoomServices_Reset();
        SpriteServices_Reset();
        PhysicsServices_Reset();
        Value_SetErrorHandler(nullptr);
        Value_SetErrorCapture(false);
        Value_ClearErrorFlag();
        g_CurrentArrayOwner = 0;
    }

private:
    int64_t m_liveStrings = 0;
};

// A value that releases what it holds at the end of its scope.
struct ScopedValue {
    RValue v;
    ScopedValue() { RValue_InitUndefined(&v); }
    ~ScopedValue() { RValue_Release(&v); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    RValue* operator&() { return &v; }
    RValue* operator->() { return &v; }
};

inline RValue Real(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}
inline RValue Int32(int32_t i)
{
    RValue v;
    RValue_InitInt32(&v, i);
    return v;
}
inline RValue Int64(int64_t i)
{
    RValue v;
    RValue_InitInt64(&v, i);
    return v;
}
inline RValue OfKind(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// A string value; the caller releases it (or hands it to ArrayOf).
inline RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// An array value that takes over the elements as they are (no references added); the caller
// releases the array value.
inline RValue ArrayOf(std::initializer_list<RValue> elements)
{
    RValue v;
    v.kind = VALUE_ARRAY;
    v.flags = 0;
    v.pArray = Array_Create();
    EXPECT_TRUE(Array_Resize(v.pArray, static_cast<int32_t>(elements.size())));
    int32_t i = 0;
    for (const RValue& e : elements) v.pArray->m_Array[i++] = e;
    return v;
}

inline std::string TextOf(const RValue* v)
{
    ValueTextBuffer buffer;
    RValue_AppendText(&buffer, v);
    return std::string(buffer.Text(), buffer.Length());
}

// The text of the error that f raises through the default handler ("" when none).
template <typename F>
std::string RaisedText(F f)
{
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

// A struct as the script object runtime makes them: no slot array, unset default kind.
inline KXObjectBase* NewStruct() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false); }
// Stands in for a function object (object kind 3) where only the kind matters.
inline KXObjectBase* NewFunctionObject() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_SCRIPTREF, false); }

inline RValue ObjectValue(KXObjectBase* object)
{
    RValue v;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}
