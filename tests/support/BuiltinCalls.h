// Calls of built-ins from bytecode for the tests of built-in groups: a call's arguments are held
// by the fixture and pushed by a small test built-in, so that any value (arrays, structs, int64,
// unset) can be passed; the call's result, or the text of the runtime error it raised, is shown
// in a few words.
//
// A runtime error that leaves the interpreter leaves the call's arguments on its stack
// unreleased, so calls that raise pass no strings when the fixture counts string records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "value/ScriptRef.h"
#include "vm/VMTestSupport.h"

// An argument as a test table writes it.
struct A {
    enum Kind { Real, Str, Int32, Int64, Bool, Undef, Unset, Held } kind = Undef;
    double d = 0;
    const char* s = "";
    int64_t i = 0;

    static A R(double d) { return {Real, d, "", 0}; }
    static A S(const char* s) { return {Str, 0, s, 0}; }
    static A I32(int32_t i) { return {Int32, 0, "", i}; }
    static A I64(int64_t i) { return {Int64, 0, "", i}; }
    static A B(bool b) { return {Bool, b ? 1.0 : 0.0, "", 0}; }
    static A U() { return {Undef, 0, "", 0}; }
    static A Nothing() { return {Unset, 0, "", 0}; }
    // A value the test holds (DsTest::Hold answers its number).
    static A H(int32_t n) { return {Held, 0, "", n}; }
};
inline A R(double d) { return A::R(d); }
inline A S(const char* s) { return A::S(s); }

// One call of a table: the built-in, its arguments and what it gives.
struct Step {
    const char* function;
    std::vector<A> args;
    const char* expect;
};

// A value in a few words: 3, 2.5, 'ab', i32 5, i64 5, true, undefined, unset, [1,'a'], struct,
// method, ptr.
inline std::string Show(const RValue& v)
{
    char text[64];
    switch (v.Kind()) {
    case VALUE_REAL: std::snprintf(text, sizeof text, "%.17g", v.val); return text;
    case VALUE_STRING: {
        const char* s = RValue_GetStringPtr(&v);
        return std::string("'") + (s != nullptr ? s : "") + "'";
    }
    case VALUE_INT32: return "i32 " + std::to_string(v.v32);
    case VALUE_INT64: return "i64 " + std::to_string(v.v64);
    case VALUE_BOOL: return v.val != 0 ? "true" : "false";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_PTR: return "ptr";
    case VALUE_OBJECT: return RValue_IsFunctionObject(&v) ? "method" : "struct";
    case VALUE_ARRAY: {
        std::string all = "[";
        for (int32_t i = 0; v.pArray != nullptr && i < v.pArray->m_length; ++i) all += (i > 0 ? "," : "") + Show(v.pArray->m_Array[i]);
        return all + "]";
    }
    default: std::snprintf(text, sizeof text, "kind %u", v.Kind()); return text;
    }
}

// The call machinery over the interpreter harness. Start registers the test built-in after
// the groups the test registered, and names every built-in for the assembler.
class BuiltinCalls : public VMHarness {
public:
    void StartCalls()
    {
        s_current = this;
        Builtin("test_arg", TestArg);
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
    }

    void StopCalls()
    {
        for (RValue& v : m_held) RValue_Release(&v);
        m_held.clear();
        for (RValue& v : m_args) RValue_Release(&v);
        m_args.clear();
        m_calls.clear();
        s_current = nullptr;
    }

    // Keeps a value for the tables (A::H); the fixture releases it.
    int32_t Hold(const RValue& v)
    {
        m_held.push_back(v);
        return static_cast<int32_t>(m_held.size()) - 1;
    }
    const RValue& Held(int32_t n) const { return m_held[static_cast<size_t>(n)]; }

    // A new script array of reals.
    static RValue ArrayOfReals(std::initializer_list<double> reals)
    {
        RValue v;
        v.pArray = Array_Create();
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        EXPECT_TRUE(Array_Resize(v.pArray, static_cast<int32_t>(reals.size())));
        int32_t i = 0;
        for (double d : reals) RValue_InitReal(&v.pArray->m_Array[i++], d);
        return v;
    }
    static RValue StructValue()
    {
        RValue v;
        RValue_InitUndefined(&v);
        RValue_NewStruct(&v);
        return v;
    }
    static RValue MethodValue()
    {
        RValue v;
        RValue_InitUndefined(&v);
        RValue_NewScriptRef(&v);
        return v;
    }

    // The built-in called from bytecode with the arguments; its result (the caller releases it).
    // A runtime error gives the text "error: " and its message as a string result.
    RValue CallValue(const std::string& function, const std::vector<A>& args)
    {
        for (RValue& v : m_args) RValue_Release(&v);
        m_args.clear();
        for (const A& a : args) m_args.push_back(Make(a));
        CCode*& code = m_calls[function + "/" + std::to_string(args.size())];
        if (code == nullptr) {
            std::string text;
            for (int i = static_cast<int>(args.size()) - 1; i >= 0; --i)
                text += "push.d " + std::to_string(i) + ".0\nconv.d.v\ncall.i test_arg argc=1\n";
            text += "call.i " + function + " argc=" + std::to_string(args.size()) + "\nret.v\n";
            code = Code(text);
        }
        RValue result;
        try {
            result = VMHarness::Run(code);
        } catch (KXQVLException& exception) {
            const std::string message = "error: " + ThrownText(exception);
            RValue_InitString(&result, message.c_str());
        }
        // The fixture's copies go now, so that reference counts read after a call are the
        // structures' own.
        for (RValue& v : m_args) RValue_Release(&v);
        m_args.clear();
        return result;
    }

    // The outcome of a call in a few words, or "error: " and the message.
    std::string Call(const std::string& function, const std::vector<A>& args = {})
    {
        RValue v = CallValue(function, args);
        std::string shown = Show(v);
        if (shown.rfind("'error: ", 0) == 0) shown = shown.substr(1, shown.size() - 2);
        RValue_Release(&v);
        return shown;
    }

    // Runs a table: every step's outcome must match.
    void RunSteps(const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            EXPECT_EQ(Call(s.function, s.args), s.expect) << "step " << i << ": " << s.function;
        }
    }

    // The numbers of a call answering a real.
    double Real(const std::string& function, const std::vector<A>& args = {})
    {
        RValue v = CallValue(function, args);
        const double d = v.Kind() == VALUE_REAL ? v.val : -999999;
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_REAL)) << function << " gave " << Show(v);
        RValue_Release(&v);
        return d;
    }
    int32_t Id(const std::string& function, const std::vector<A>& args = {}) { return static_cast<int32_t>(Real(function, args)); }
    // The string a call answers.
    std::string Text(const std::string& function, const std::vector<A>& args = {})
    {
        RValue v = CallValue(function, args);
        const char* s = RValue_GetStringPtr(&v);
        std::string text = s != nullptr ? s : "";
        RValue_Release(&v);
        return text;
    }

private:
    RValue Make(const A& a) const
    {
        RValue v;
        switch (a.kind) {
        case A::Real: RValue_InitReal(&v, a.d); break;
        case A::Str: RValue_InitString(&v, a.s); break;
        case A::Int32: RValue_InitInt32(&v, static_cast<int32_t>(a.i)); break;
        case A::Int64: RValue_InitInt64(&v, a.i); break;
        case A::Bool: RValue_InitBool(&v, a.d != 0); break;
        case A::Unset: RValue_InitUnset(&v); break;
        case A::Held: RValue_Copy(&v, &m_held[static_cast<size_t>(a.i)]); break;
        case A::Undef:
        default: RValue_InitUndefined(&v); break;
        }
        return v;
    }

    static void TestArg(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
    {
        RValue_Copy(result, &s_current->m_args[static_cast<size_t>(args[0].val)]);
    }

    static inline BuiltinCalls* s_current = nullptr;
    std::vector<RValue> m_args;
    std::vector<RValue> m_held;
    std::map<std::string, CCode*> m_calls;
};
