// The object runtime's test fixture: the interpreter's harness (code in the assembler's text
// form, both loops) with a loaded game's global object and root container, the runtime started,
// its prototypes made and its internal built-ins registered under their names.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vm/VMTestSupport.h"

#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/ObjectRuntime.h"
#include "jsrt/Properties.h"
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"
#include "value/ScriptRef.h"
#include "vm/ExceptionState.h"

class JSHarness : public VMHarness {
public:
    void StartRuntime(bool debugLoop)
    {
        Start(debugLoop);
        // Error objects need the function-declaration model.
        g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
        g_GC.allocationGeneration = kGCGenerations - 1;
        // Sized as the loader sizes it: the global variables read and write through it.
        g_pGlobal = KXObjectBase_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        GC_CreateRootContainer(g_pGlobal);
        GC_InitGenerations();
        JS_InstallHooks();
        JS_RegisterInternalBuiltins();
        JS_InitPrototypes();
        g_GC.allocationGeneration = 0;
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
    }

    void StopRuntime()
    {
        JS_Stop();
        GC_StopThread();
        GC_FreeAllObjects();
        g_GCSchedule = GCSchedule{};
        GC_Enabled = true;
        Stop();
    }

    // Code whose $name$ operands name the runtime's variables: each name gets the id the
    // runtime's name table gives it (the assembler's own table would number them apart).
    CCode* Code(const std::string& text, CodeImage::Entry entry = {})
    {
        NameVariables(text);
        return VMHarness::Code(text, entry);
    }
    void NameVariables(const std::string& text)
    {
        size_t open = text.find('$');
        while (open != std::string::npos) {
            const size_t close = text.find('$', open + 1);
            if (close == std::string::npos) return;
            const std::string name = text.substr(open + 1, close - open - 1);
            // A '$' that opens no name (a built-in such as $FAIL) may close nothing either.
            if (name.empty() || name.find_first_of(" \t\n\"") != std::string::npos) {
                open = close;
                continue;
            }
            if (names.FindVariable(name) < 0) names.Variable(name, Code_Variable_FindOrAddInstance(name.c_str()));
            open = text.find('$', close + 1);
        }
    }

    // A constructor script (the script flag that marks constructors set) of the code; answers
    // its call index.
    int32_t Constructor(CCode* code)
    {
        const int32_t index = Script(code);
        Script_Find(index - kCallIndexScriptBase)->m_isConstructor = true;
        return index;
    }

    // Assembles the text twice: labels named in braces ({catch}) stand for their byte offsets.
    CCode* CodeWithLabels(std::string text, CodeImage::Entry entry = {})
    {
        NameVariables(text);
        std::string probe = text;
        std::map<std::string, size_t> found;
        for (size_t open; (open = probe.find('{')) != std::string::npos;) {
            const size_t close = probe.find('}', open);
            probe.replace(open, close - open + 1, "0");
        }
        const AsmCode first = Bytecode_Assemble(probe, names);
        EXPECT_TRUE(first.ok()) << first.errors;
        for (size_t open; (open = text.find('{')) != std::string::npos;) {
            const size_t close = text.find('}', open);
            const std::string label = text.substr(open + 1, close - open - 1);
            const auto at = first.labels.find(label);
            EXPECT_NE(at, first.labels.end()) << label;
            text.replace(open, close - open + 1, at != first.labels.end() ? std::to_string(at->second) : "-1");
        }
        return Code(text, entry);
    }
};

class JSTest : public ::testing::TestWithParam<Loop>, public JSHarness {
protected:
    void SetUp() override { StartRuntime(GetParam() == Loop::Debug); }
    void TearDown() override { StopRuntime(); }
};

// Tests of the runtime's routines called directly (no code runs).
class JSRoutineTest : public ::testing::Test, public JSHarness {
protected:
    void SetUp() override { StartRuntime(false); }
    void TearDown() override { StopRuntime(); }
};

inline RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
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
inline RValue Bool(bool b)
{
    RValue v;
    RValue_InitBool(&v, b);
    return v;
}
inline RValue Null()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_NULL;
    return v;
}
inline RValue Unset()
{
    RValue v;
    RValue_InitUnset(&v);
    return v;
}
inline RValue Obj(KXObjectBase* object) { return JS_ObjectValue(object); }
inline RValue OfKindValue(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}
// A new empty script array (the collector frees it with the test's objects).
inline RValue ArrayValue()
{
    RValue v;
    v.pArray = Array_Create();
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}
// Constant values to point at.
inline const RValue* Undef()
{
    static const RValue v = Value_Undefined();
    return &v;
}
inline const RValue* NullValue()
{
    static const RValue v = Null();
    return &v;
}
inline const RValue* One()
{
    static const RValue v = Value_Real(1);
    return &v;
}
inline RValue WithFlags(RValue v, uint32_t flags)
{
    v.flags = flags;
    return v;
}

// The message of the script exception that f throws (a runtime error's, or a thrown string).
template <typename F>
std::string ThrownTextOf(F f)
{
    try {
        f();
    } catch (KXQVLException& exception) {
        return ThrownText(exception);
    }
    return "<nothing thrown>";
}

// A property of an object read as the runtime reads it ([[Get]]), in few words.
inline std::string Prop(KXObjectBase* object, const char* name)
{
    JSScopedValue value;
    JS_GetValue(object, &value.v, name);
    return Brief(value.v);
}
