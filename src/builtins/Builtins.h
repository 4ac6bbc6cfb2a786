// The general built-in groups (math, string, array, method, misc, date, resource) as the
// start-up and the rest of the program use them.
#pragma once

#include <cstdint>

#include "value/Arguments.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "vm/BuiltinTable.h"
#include "vm/ScriptTable.h"

// The registrars of the "Math..", "Resource.." and "Misc.." groups.
void Math_RegisterBuiltins();
void Resource_RegisterBuiltins();
void Misc_RegisterBuiltins();

// An asset's name by index and asset type, or null.
const char* Asset_GetName(int32_t index, int32_t type);

// The broken-down calendar time of now, in local time or UTC by the date built-ins'
// timezone setting (month 0-11, years since 1900, day of week 0 Sunday).
struct DateTimeParts {
    int seconds, minutes, hours, dayOfMonth, month, year, dayOfWeek;
};
DateTimeParts Date_GetCurrentTime();

// Writes the code point as 1 to 4 UTF-8 bytes and advances the cursor.
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);

// The built-ins that subsystems below this one call directly. They sit below it, so they reach
// them through g_BuiltinServices, which this subsystem fills when it registers its groups; a
// member left null keeps the form written here.
struct BuiltinServices {
    BuiltinHandler method = nullptr;
};
inline BuiltinServices g_BuiltinServices;

// method (context, function): a new method value of the function, bound to the context unless
// that is undefined or a null object. A function given as a number is a built-in index (below
// 100000) or 100000 + a script index; an index that names nothing leaves the result untouched.
// The call instruction and Method_Call turn a call index into a method value with
// (undefined, index).
inline void method(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (g_BuiltinServices.method != nullptr) return g_BuiltinServices.method(result, self, other, argc, args);
    // not built yet: functions given as method values, contexts given as instance numbers, the
    // constructor flag and the native routines of scripts without code; the least the call
    // instruction needs: numbers, bound to an object context.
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
