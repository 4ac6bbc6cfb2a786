// The built-ins that the interpreter calls directly, though they belong to the general built-in
// groups above it: the call instruction and Method_Call turn a call index into a method value
// through the method built-in. They reach it through g_BuiltinServices, which the Math group's
// registrar fills; a member left null keeps the least form written here.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "vm/BuiltinTable.h"
#include "vm/ScriptTable.h"

struct BuiltinServices {
    BuiltinHandler method = nullptr;
};
inline BuiltinServices g_BuiltinServices;

// method (context, function): a new method value of the function, bound to the context unless
// that is undefined or a null object. A function given as a number is a built-in index (below
// 100000) or 100000 + a script index; an index that names nothing leaves the result untouched.
inline void method(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (g_BuiltinServices.method != nullptr) return g_BuiltinServices.method(result, self, other, argc, args);
    // Until the Math group is registered: numbers only, bound to an object context.
    if (argc < 2) return;
    const uint32_t kind = args[1].kind & KIND_MASK;
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return;
    const int32_t index = Arg_GetInt32(args, argc, 1);
    const BuiltinFunctionEntry* entry = index < kCallIndexScriptBase ? Code_Function_Entry(index) : nullptr;
    CScript* script = index >= kCallIndexScriptBase ? Script_Find(index - kCallIndexScriptBase) : nullptr;
    if (entry == nullptr && script == nullptr) return;
    CScriptRef* ref = RValue_NewScriptRef(result);
    ref->m_class = "method";
    ref->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(ref, ref->m_prototype);
    if (entry != nullptr) {
        ref->m_callBuiltin = entry->handler;
        ref->m_tag = entry->name;
    } else {
        if (script->m_pStatics == nullptr) script->m_pStatics = Method_Create();
        ref->m_callScript = script;
        ref->m_pStatic = script->m_pStatics;
        ref->m_tag = script->m_pName;
        GC_WriteBarrier(ref, ref->m_pStatic);
    }
    if ((args[0].kind & KIND_MASK) == VALUE_OBJECT && args[0].pObj != nullptr) {
        GCOwnerScope owner(ref);
        RValue_Copy(&ref->m_boundThis, &args[0]);
    }
}
