// Tables of instruction cases: each case names an instruction form, the code that pushes its
// operands and the outcome. Outcomes are written as the result slot's type and value ("i 5",
// "d 2.5", "l -3", "b 1", "s text", "v int32 8" for a whole value) or as the texts raised
// ("error: first | second"); "<value> after error: ..." for an instruction that raises a
// runtime error and goes on. Errors are recorded by a handler that lets them pass, so every
// text a failing instruction raises is seen, in order, and the code ends as it does while
// errors are captured. Each value case runs twice: once returning the result, once dropping it
// with its own width and returning what lay below it (a result of another width misreads it).
#pragma once

#include <string>
#include <vector>

#include "VMTestSupport.h"
#include "value/Array.h"

namespace cases {

// An operand: code that leaves one slot, and that slot's type suffix.
struct Operand {
    std::string code;
    char type;
};

inline Operand I(const std::string& n) { return {"push.i " + n, 'i'}; }
inline Operand D(const std::string& x) { return {"push.d " + x, 'd'}; }
inline Operand L(const std::string& n) { return {"push.l " + n, 'l'}; }
inline Operand F(const std::string& x) { return {"push.f " + x, 'f'}; }
inline Operand B(const std::string& b) { return {"push.b " + b, 'b'}; }
inline Operand S(const std::string& t) { return {"push.s \"" + t + "\"", 's'}; }
// A string slot holding no record (an index the string table does not hold).
inline Operand NullS() { return {"push.s 9999", 's'}; }
// Variables of each kind.
inline Operand VD(const std::string& x) { return {"push.d " + x + "\nconv.d.v", 'v'}; }
inline Operand VI(const std::string& n) { return {"push.i " + n + "\nconv.i.v\ncall.i int32_of argc=1", 'v'}; }
inline Operand VL(const std::string& n) { return {"push.l " + n + "\nconv.l.v", 'v'}; }
inline Operand VS(const std::string& t) { return {"push.s \"" + t + "\"\nconv.s.v", 'v'}; }
inline Operand VTrue() { return {"call.i true_value argc=0", 'v'}; }
inline Operand Call(const std::string& builtin) { return {"call.i " + builtin + " argc=0", 'v'}; }
inline Operand Undef() { return Call("undef"); }
inline Operand Unset() { return Call("unset_value"); }
inline Operand Arr() { return Call("array_value"); }
inline Operand Ptr() { return Call("pointer_value"); }
// Code computing a slot of the type.
inline Operand Computed(const std::string& code, char type) { return {code, type}; }

struct Binary {
    const char* form;  // mnemonic and trailing fields: "add", "shr unsigned", "set eq"
    Operand left;
    Operand right;
    const char* outcome;
};

struct Unary {
    const char* form;  // "neg", "conv.v" (conv: the destination suffix follows the form)
    Operand operand;
    const char* outcome;
};

// The objects that some builtins return: one array and two structs with equal contents, the
// same ones on every call.
struct SharedObjects {
    RValue array = {};
    RValue otherArray = {};
    KXObjectBase* structA = nullptr;
    KXObjectBase* structB = nullptr;
};
inline SharedObjects& Shared()
{
    static SharedObjects shared;
    return shared;
}

inline void ReturnObject(RValue* result, KXObjectBase* object)
{
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// Registers the builtins the operand snippets call.
inline void RegisterOperandBuiltins(VMHarness& vm)
{
    SharedObjects& s = Shared();
    s.array.pArray = Array_Create();
    s.array.flags = 0;
    s.array.kind = VALUE_ARRAY;
    s.otherArray.pArray = Array_Create();
    s.otherArray.flags = 0;
    s.otherArray.kind = VALUE_ARRAY;
    s.structA = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    s.structB = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    vm.Builtin("int32_of", [](RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
        RValue_InitInt32(r, Arg_GetInt32Full(args, argc, 0));
    });
    vm.Builtin("true_value", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitBool(r, true); });
    vm.Builtin("undef", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {});
    vm.Builtin("unset_value", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUnset(r); });
    vm.Builtin("pointer_value", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitPtr(r, nullptr); });
    // Raw pointers that agree in their low 32 bits: identity must use all 64.
    vm.Builtin("pointer_high_1", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
        RValue_InitPtr(r, reinterpret_cast<void*>(uintptr_t{0x100000010}));
    });
    vm.Builtin("pointer_high_2", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
        RValue_InitPtr(r, reinterpret_cast<void*>(uintptr_t{0x200000010}));
    });
    vm.Builtin("vec3_value", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
        r->v64 = 0;
        r->flags = 0;
        r->kind = VALUE_VEC3;
    });
    vm.Builtin("array_value", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_Copy(r, &Shared().array); });
    vm.Builtin("other_array", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { RValue_Copy(r, &Shared().otherArray); });
    vm.Builtin("struct_a", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ReturnObject(r, Shared().structA); });
    vm.Builtin("struct_b", [](RValue* r, CInstance*, CInstance*, int32_t, RValue*) { ReturnObject(r, Shared().structB); });
}

inline void ReleaseOperandObjects()
{
    SharedObjects& s = Shared();
    RValue_Release(&s.array);
    RValue_Release(&s.otherArray);
    for (KXObjectBase* o : {s.structA, s.structB}) {
        if (o != nullptr) KXObjectBase_Free(o, false);
    }
    s = SharedObjects{};
}

// The instruction line of a two-operand form: type 1 (right) first, then type 2 (left).
inline std::string BinaryLine(const char* form, char right, char left)
{
    std::string f = form;
    const size_t space = f.find(' ');
    const std::string mnemonic = f.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : f.substr(space);
    return mnemonic + "." + right + "." + left + rest;
}

// neg.d.d, not.s.s; conv forms name their destination: "conv.v" of an i source is conv.i.v.
inline std::string UnaryLine(const char* form, char type)
{
    std::string f = form;
    const size_t space = f.find(' ');
    const std::string head = f.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : f.substr(space);
    const size_t dot = head.find('.');
    if (dot != std::string::npos) return head.substr(0, dot) + "." + type + head.substr(dot) + rest;
    return head + "." + type + "." + type + rest;
}

class Runner {
public:
    explicit Runner(VMHarness& vm) : m_vm(vm)
    {
        m_vm.names.Local("operator_result", 100015);
        // The process's first run installs the interpreter's error handler over the recorder.
        RValue nothing = m_vm.Run(m_vm.Code("exit.i"));
        RValue_Release(&nothing);
    }

    // The outcome of the code, which computes one result slot above a sentinel.
    std::string Outcome(const std::string& compute, const std::string& expected)
    {
        const std::string prefix = "push.i 7777\n" + compute + "\n";
        if (expected.rfind("error: ", 0) == 0 || expected.find(" after error: ") != std::string::npos) {
            // The slot type of a value that comes after an error leads the expectation.
            const char type = expected.rfind("error: ", 0) == 0 ? 'i' : expected[0];
            return Run(prefix + "ret." + std::string(1, type) + "\n", type, expected.rfind("error: ", 0) != 0);
        }
        const char type = expected[0];
        const std::string value = Run(prefix + "ret." + std::string(1, type) + "\n", type, false);
        if (value.rfind("error: ", 0) == 0) return value;
        const std::string below = Run(prefix + "popz." + std::string(1, type) + "\nret.i\n", 'i', false);
        if (below != "i 7777") return value + " (slot width wrong: " + below + ")";
        if (type == 'v') {
            // A whole value also goes through a local and back: the prepared loop's own pop into
            // locals and the general pop must store the same.
            const std::string stored = Run(prefix + "pop.v.v $operator_result$ local\npush.l.v $operator_result$\nret.v\n", 'v', false);
            if (stored != value) return value + " (stored in a local: " + stored + ")";
        }
        return value;
    }

private:
    static inline std::vector<std::string>* s_errors = nullptr;
    static void Record(const char* text) { s_errors->push_back(text); }

    std::string Run(const std::string& text, char type, bool valueAfterError)
    {
        std::vector<std::string> errors;
        s_errors = &errors;
        Value_SetErrorHandler(Record);
        std::string described;
        bool hasValue = false;
        try {
            RValue result = m_vm.Run(m_vm.Code(text));
            described = Written(result, type);
            hasValue = result.Kind() != VALUE_UNDEFINED;
            RValue_Release(&result);
        } catch (KXQVLException& exception) {
            // The interpreter's own failures are thrown as reports.
            errors.push_back(MessageOf(exception.value));
            ReleaseThrown(exception.value);
        }
        VM_InstallErrorHandler();
        if (errors.empty()) return described;
        std::string joined;
        for (const std::string& e : errors) joined += (joined.empty() ? "" : " | ") + e;
        if (valueAfterError && hasValue) return described + " after error: " + joined;
        return "error: " + joined;
    }

    // The returned value in the outcome notation of the slot type it was returned as.
    static std::string Written(const RValue& v, char type)
    {
        if (v.Kind() == VALUE_UNDEFINED) return "undefined";
        std::string d = Describe(v);
        if (type == 'v') return "v " + d;
        const size_t space = d.find(' ');
        return std::string(1, type) + d.substr(space);
    }

    VMHarness& m_vm;
};

// Runs every case of a table and compares its outcome.
inline void CheckBinary(VMHarness& vm, const std::vector<Binary>& table)
{
    Runner run(vm);
    for (const Binary& c : table) {
        const std::string code = c.left.code + "\n" + c.right.code + "\n" + BinaryLine(c.form, c.right.type, c.left.type);
        EXPECT_EQ(run.Outcome(code, c.outcome), c.outcome) << code;
    }
}
inline void CheckUnary(VMHarness& vm, const std::vector<Unary>& table)
{
    Runner run(vm);
    for (const Unary& c : table) {
        const std::string code = c.operand.code + "\n" + UnaryLine(c.form, c.operand.type);
        EXPECT_EQ(run.Outcome(code, c.outcome), c.outcome) << code;
    }
}

}  // namespace cases
