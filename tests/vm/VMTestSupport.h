// The interpreter's test fixture: code written in the assembler's text form, made into code
// objects through a code-chunk image, run under the loop of the test's parameter (every
// interpreter test runs under both loops), with built-ins, scripts and local names at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "support/ThrownValue.h"
#include "value/Array.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/ValueError.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/VMInstaller.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"
#include "vm/VMStack.h"


enum class Loop { Prepared, Debug };

inline std::string LoopName(const ::testing::TestParamInfo<Loop>& info)
{
    return info.param == Loop::Prepared ? "PreparedLoop" : "DebugLoop";
}

inline RValue Real(double d) { return Value_Real(d); }
inline RValue Undefined() { return Value_Undefined(); }

inline std::string TextOf(const RValue& v)
{
    const char* text = RValue_GetStringPtr(&v);
    return text != nullptr ? text : "";
}

// The message of a script exception's value: a runtime error's message, or a thrown string.
inline std::string MessageOf(const RValue& v)
{
    const char* text = KXQVLException_Message(&v);
    return text != nullptr ? text : "";
}

// A value as the tests compare it: "real 3.5", "int32 8", "int64 -1", "bool 1", "string ab",
// "undefined", "unset".
inline std::string Describe(const RValue& v)
{
    char text[64];
    switch (v.Kind()) {
    case VALUE_REAL: std::snprintf(text, sizeof text, "real %.17g", v.val); return text;
    case VALUE_INT32: std::snprintf(text, sizeof text, "int32 %d", v.v32); return text;
    case VALUE_INT64: std::snprintf(text, sizeof text, "int64 %lld", static_cast<long long>(v.v64)); return text;
    case VALUE_BOOL: std::snprintf(text, sizeof text, "bool %g", v.val); return text;
    case VALUE_STRING: return "string " + TextOf(v);
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    default: std::snprintf(text, sizeof text, "kind %u", v.Kind()); return text;
    }
}

// A value in few words: "3", "2.5", "9L" (int64), "ab", "undefined", "unset", "true", "[10,20]"
// (an array), a struct's class name.
inline std::string Brief(const RValue& v)
{
    char text[64];
    switch (v.Kind()) {
    case VALUE_REAL: std::snprintf(text, sizeof text, "%g", v.val); return text;
    case VALUE_INT64: std::snprintf(text, sizeof text, "%lldL", static_cast<long long>(v.v64)); return text;
    case VALUE_BOOL: return v.val != 0 ? "true" : "false";
    case VALUE_STRING: return TextOf(v);
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_OBJECT: return v.pObj != nullptr && v.pObj->m_class != nullptr ? v.pObj->m_class : "object";
    case VALUE_ARRAY: {
        std::string all = "[";
        for (int32_t i = 0; v.pArray != nullptr && i < v.pArray->m_length; ++i) all += (i > 0 ? "," : "") + Brief(v.pArray->m_Array[i]);
        return all + "]";
    }
    default: return Describe(v);
    }
}

// The message of a caught script exception, whose value is let go of.
inline std::string ThrownText(KXQVLException& exception)
{
    const std::string text = MessageOf(exception.value);
    ReleaseThrown(exception.value);
    return text;
}

// The runtime error a call raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (KXQVLException& exception) {
        return ThrownText(exception);
    }
    return "";
}

class VMHarness {
public:
    void Start(bool debugLoop)
    {
        s_current = this;
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        VM_SetServerRunning(debugLoop);
        g_VMGameServices.localsSlotCount = 16;
        g_VMGameServices.stringTableEntry = StringEntry;
        Code_Variable_Free();
        // The shared method and instance prototypes that an earlier test made hold slots of the
        // variable names just emptied: this test makes its own, with its own names.
        Method_ForgetShared();
        Instance_ForgetShared();
        Code_Variable_SetBytecodeVersion(17);
        VM_InstallHooks();
        Code_ResetErrorState();
        m_liveStrings = RefString_LiveCount();
    }

    void Stop()
    {
        m_codes.clear();
        Script_ClearTable();
        Code_FreeTable();
        Code_Function_Free();
        Code_SetCodeChunk(CodeChunkInfo{});
        Code_Variable_Free();
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Value_SetErrorCapture(false);
        Value_ClearErrorFlag();
        Code_ResetErrorState();
        g_CompareEpsilon = 0.00001;
        EXPECT_EQ(VM_CurrentContext, nullptr);
        EXPECT_EQ(RefString_LiveCount(), m_liveStrings) << "string records leaked";
        s_current = nullptr;
    }

    // A code object of its own image (newer layout unless the entry's version says otherwise).
    CCode* Code(const std::string& text, CodeImage::Entry entry = {}, int32_t version = 17)
    {
        if (entry.name.empty()) entry.name = "qvl_Script_test" + std::to_string(m_codes.size());
        entry.bytecode = Asm(text, names);
        auto image = std::make_unique<CodeImage>(version);
        const int32_t index = image->Add(entry);
        image->Install();
        m_images.push_back(std::move(image));
        return Make(index);
    }

    // A code object of the image installed last.
    CCode* Make(int32_t entryIndex)
    {
        m_codes.push_back(std::make_unique<CCode>(entryIndex));
        return m_codes.back().get();
    }

    CodeImage& Image(int32_t version = 17)
    {
        m_images.push_back(std::make_unique<CodeImage>(version));
        return *m_images.back();
    }

    // Enters the code as a script; answers its call index.
    int32_t Script(CCode* code)
    {
        auto* script = new CScript;
        script->SetCode(code);
        script->m_pName = code->m_pName;
        return 100000 + Script_Add(script);
    }

    // Registers a built-in under the name the assembler knows; answers its index.
    int32_t Builtin(const char* name, BuiltinHandler handler)
    {
        Code_Function_Add(name, handler, -1);
        return names.Function(name, Code_Function_Count() - 1);
    }

    // Names the locals of a code (index k is the local whose id is 100000 + k).
    void NameLocals(const char* codeName, const std::vector<std::string>& locals)
    {
        m_localNames.assign(8, 0);
        auto text = [&](const std::string& s) {
            Word(m_localNames, static_cast<uint32_t>(s.size()));
            const uint32_t at = static_cast<uint32_t>(m_localNames.size());
            m_localNames.insert(m_localNames.end(), s.begin(), s.end());
            m_localNames.push_back(0);
            return at;
        };
        const uint32_t code = text(codeName);
        std::vector<uint32_t> at;
        for (const std::string& l : locals) at.push_back(text(l));
        std::vector<uint8_t> section;
        Word(section, 1);
        Word(section, static_cast<uint32_t>(locals.size()));
        Word(section, code);
        for (size_t k = 0; k < locals.size(); ++k) {
            Word(section, static_cast<uint32_t>(k));
            Word(section, at[k]);
        }
        ASSERT_TRUE(Code_Variable_LoadLocals(section.data(), static_cast<int64_t>(section.size()), m_localNames.data(),
                                             static_cast<int64_t>(m_localNames.size())));
    }

    // Runs the code; the result starts as undefined.
    RValue Run(CCode* code, std::vector<RValue> args = {})
    {
        RValue result = Undefined();
        VM_Exec(code, nullptr, nullptr, &result, nullptr, static_cast<int32_t>(args.size()), args.data(), nullptr);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }

    // The result described, or "error: " and the text of the script exception.
    std::string Outcome(CCode* code, std::vector<RValue> args = {})
    {
        try {
            RValue result = Run(code, std::move(args));
            const std::string text = Describe(result);
            RValue_Release(&result);
            return text;
        } catch (KXQVLException& exception) {
            const std::string text = "error: " + MessageOf(exception.value);
            ReleaseThrown(exception.value);
            return text;
        }
    }

    // Runs the code expecting a script exception; answers its text.
    std::string RunError(CCode* code)
    {
        try {
            RValue result = Run(code);
            RValue_Release(&result);
        } catch (KXQVLException& exception) {
            const std::string text = MessageOf(exception.value);
            ReleaseThrown(exception.value);
            return text;
        }
        return "<no error>";
    }

    AsmNames names;

private:
    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        const std::vector<std::string>& strings = s_current->names.Strings();
        if (index < 0 || index >= static_cast<int32_t>(strings.size())) return false;
        *text = strings[static_cast<size_t>(index)].c_str();
        *length = static_cast<int32_t>(strings[static_cast<size_t>(index)].size());
        return true;
    }
    static void Word(std::vector<uint8_t>& out, uint32_t w)
    {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }

    static inline VMHarness* s_current = nullptr;
    std::vector<std::unique_ptr<CodeImage>> m_images;
    std::vector<std::unique_ptr<CCode>> m_codes;
    std::vector<uint8_t> m_localNames;
    int64_t m_liveStrings = 0;
};

class VMTest : public ::testing::TestWithParam<Loop>, public VMHarness {
protected:
    void SetUp() override { Start(GetParam() == Loop::Debug); }
    void TearDown() override { Stop(); }
};

// Tests of code objects and preparation, which run no code.
class CodeTest : public ::testing::Test, public VMHarness {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override { Stop(); }
};
