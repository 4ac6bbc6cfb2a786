// Function and method values (object kind 3), the method objects that serve as their
// prototypes, and property objects (object kind 4).
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"

class CScript;
class CInstance;

// A script without bytecode: (self, other, result, argument count, pointers to the arguments).
using ScriptNativeRoutine = void (*)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
// 0 false, 1 true, 2 error.
using HasInstanceHook = int32_t (*)(KXObjectBase* function, const RValue* value);
// new: (result, the function, other, argument count, arguments).
using ConstructHook = void (*)(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);

class CScriptRef : public KXObjectBase {
public:
    CScript* m_callScript = nullptr;              // the script whose code runs; null for natives
    BuiltinHandler m_callBuiltin = nullptr;       // set for a built-in function
    ScriptNativeRoutine m_callNative = nullptr;   // set for a script without bytecode
    RValue m_scope;                               // locals object of the frame that made a function literal
    RValue m_boundThis;                           // the object a method is bound to
    KXObjectBase* m_pStatic = nullptr;            // statics object shared by the script's values
    HasInstanceHook m_hasInstance = nullptr;
    ConstructHook m_construct = nullptr;
    const char* m_tag = nullptr;                  // the function's name; not owned

    // Both values unset, every pointer null, object kind 3. KXObjectBase_Alloc makes every
    // function value through this and registers it.
    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;
    // The base's marking, then the captured scope, the bound self and the statics object.
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

// The value becomes an object value holding a new function value for the caller to fill; what
// it held before is released.
CScriptRef* RValue_NewScriptRef(RValue* value);
// A new function value standing for a built-in handler (null: one that answers undefined).
CScriptRef* ScriptRef_NewBuiltin(BuiltinHandler handler);
// Calls a function value's built-in handler or native routine with self (the bound self when it
// has one); result holds nothing yet. False when the value has neither (script code).
bool ScriptRef_CallNative(CScriptRef* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result);

// A new extensible plain object of class "[[Method]]" without prototype whose "toString" is a
// native function (flags writable and configurable), rooted in the root container.
KXObjectBase* Method_Create();
// The prototype shared by method values, made on first use and rooted.
KXObjectBase* Method_GetPrototype();
// A pooled property object (kind 4) whose three pointer slots hold the bound self (may be
// null), the getter and the setter.
KXObjectBase* Property_Create(KXObjectBase* boundSelf, BuiltinHandler getter, BuiltinHandler setter);

// Roots a shared prototype in the root container when it is not held there yet.
void ScriptRef_KeepShared(KXObjectBase* prototype);
// Forgets the shared prototypes (their objects are being freed: tests and shut-down).
void Method_ForgetShared();
