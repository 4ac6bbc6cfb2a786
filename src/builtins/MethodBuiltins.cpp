// The method, weak-reference and type-name handlers of the Math group.
#include <cstring>

#include "builtins/BuiltinSupport.h"
#include "jsrt/Calls.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ScriptRef.h"
#include "value/WeakRef.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

namespace {

// The id that binds nothing and raises nothing.
constexpr int32_t kNoInstanceContext = -16;

// The self a context names: an object value itself, a number as an instance target; null for
// undefined. A number that names no instance raises the error (false) unless it is -16.
bool ContextSelf(const RValue* context, CInstance* self, CInstance* other, KXObjectBase** bound)
{
    *bound = nullptr;
    const uint32_t kind = context->Kind();
    if (kind == VALUE_UNDEFINED) return true;
    if (kind == VALUE_OBJECT) {
        *bound = context->pObj;
        return true;
    }
    const int32_t id = RValue_ToInt32(context);
    if (id == kNoInstanceContext) return true;
    CInstanceIterator it;
    it.Init(id, self, other, false);
    *bound = reinterpret_cast<KXObjectBase*>(it.Get());
    if (*bound != nullptr) return true;
    VM_Error("Unable to find instance for id %d", id);
    return false;
}

// The script a number names: 100000 and above a script index, below that a code index; null for
// -1, for a number with bit 24 set and for one that names nothing.
CScript* ScriptOfNumber(int32_t n)
{
    if (n == -1 || (n & 0x1000000) != 0) return nullptr;
    const int32_t k = n & 0xFFFFFF;
    return k >= kCallIndexScriptBase ? Script_Find(k - kCallIndexScriptBase) : Script_FindByCodeIndex(k);
}

// The result becomes a new method value of the script, bound to the self when there is one.
void MakeScriptMethod(RValue* result, CScript* script, KXObjectBase* bound)
{
    CScriptRef* ref = RValue_NewScriptRef(result);
    ref->m_class = "method";
    ref->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(ref, ref->m_prototype);
    // The statics are shared by every value of the script and by its code.
    if (script->m_pStatics == nullptr) {
        CCode* code = script->GetCode();
        script->m_pStatics = code != nullptr ? VM_CodeStatics(code) : Method_Create();
    }
    if (CCode* code = script->GetCode(); code != nullptr && code->m_pStatics == nullptr) code->m_pStatics = script->m_pStatics;
    ref->m_pStatic = script->m_pStatics;
    GC_WriteBarrier(ref, ref->m_pStatic);
    ref->m_tag = script->m_pName;
    if (script->m_isConstructor) ref->m_flags |= OBJFLAG_CONSTRUCTOR;
    // A script without code would give its native routine; games here carry bytecode for every
    // script, so such a script is stored as it is and runs nothing.
    ref->m_callScript = script;
    if (bound != nullptr) {
        ref->m_boundThis.pObj = bound;
        ref->m_boundThis.flags = 0;
        ref->m_boundThis.kind = VALUE_OBJECT;
        GC_WriteBarrier(ref, bound);
    }
}

void F_MethodGetIndex(BUILTIN_ARGS)
{
    if (argc < 1 || !VM_IsCallable(&args[0])) return;
    const auto* f = static_cast<const CScriptRef*>(args[0].pObj);
    if (f->m_callScript != nullptr || f->m_callNative != nullptr) {
        for (int32_t i = Script_GetCount() - 1; i >= 0; --i) {
            if (Script_Find(i) != nullptr && Script_Find(i) == f->m_callScript) {
                Result_Real(result, i + kCallIndexScriptBase);
                return;
            }
        }
        return;
    }
    for (int32_t i = Code_Function_Count() - 1; i >= 0; --i) {
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(i, nullptr, &handler, nullptr);
        if (handler != nullptr && handler == f->m_callBuiltin) {
            Result_Real(result, i);
            return;
        }
    }
}

void F_MethodGetSelf(BUILTIN_ARGS)
{
    if (argc < 1 || !VM_IsCallable(&args[0])) return;
    const auto* f = static_cast<const CScriptRef*>(args[0].pObj);
    if (f->m_boundThis.Kind() != VALUE_OBJECT || f->m_boundThis.pObj == nullptr) return;
    KXObjectBase* bound = f->m_boundThis.pObj;
    if (bound->m_kind == OBJECT_KIND_INSTANCE) {
        Result_Real(result, static_cast<CInstance*>(bound)->i_id);
        return;
    }
    Result_Copy(result, &f->m_boundThis);
}

bool IsWeakRef(const RValue* v)
{
    return v->Kind() == VALUE_OBJECT && v->pObj != nullptr && v->pObj->m_kind == OBJECT_KIND_WEAKREF;
}

void F_WeakRefCreate(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_Error("incorrect number of arguments to weak_ref_create");
        return;
    }
    if (args[0].Kind() != VALUE_OBJECT || args[0].pObj == nullptr) {
        VM_Error("invalid argument passed to weak_ref_create");
        return;
    }
    auto* weak = new CWeakRef();
    weak->SetTarget(args[0].pObj);
    RValue_Release(result);
    result->pObj = weak;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

void F_WeakRefAlive(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_Error("incorrect number of arguments to weak_ref_alive");
        return;
    }
    if (!IsWeakRef(&args[0])) return;
    Result_Bool(result, static_cast<const CWeakRef*>(args[0].pObj)->m_pWeakRef != nullptr);
}

void F_WeakRefAnyAlive(BUILTIN_ARGS)
{
    if (argc < 1 || argc > 3) {
        VM_Error("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY) {
        VM_Error("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const RefDynamicArrayOfRValue* a = args[0].pArray;
    if (a == nullptr || (a->m_Array == nullptr && a->m_length > 0)) {
        VM_Error("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t length = a->m_length;
    int64_t index = argc > 1 ? ARG_INT(1) : 0;
    int64_t count = argc > 2 ? ARG_INT(2) : length;
    if (index < 0) {
        count += index;
        index = 0;
    }
    if (count > length - index) count = length - index;
    if (index >= length || count < 1) return;
    bool alive = false;
    bool allWeak = true;
    for (int64_t i = index; i < index + count; ++i) {
        const RValue& e = a->m_Array[i];
        if (!IsWeakRef(&e)) {
            allWeak = false;
            continue;
        }
        if (static_cast<const CWeakRef*>(e.pObj)->m_pWeakRef != nullptr) alive = true;
    }
    if (allWeak) Result_Bool(result, alive);
}

void F_InstanceOf(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_Error("too many arguments to instanceof");
        return;
    }
    if (args[0].Kind() != VALUE_OBJECT || args[0].pObj == nullptr) return;
    const KXObjectBase* object = args[0].pObj;
    const char* name = nullptr;
    switch (object->m_kind) {
    case OBJECT_KIND_STRUCT: {
        const char* c = object->m_class;
        const size_t prefix = sizeof kScriptNamePrefix - 1;
        if (c == nullptr) {
            name = object == g_pGlobal ? "global" : "<unknown>";
        } else if (std::strncmp(c, "___struct___", 12) == 0) {
            name = "struct";
        } else {
            name = std::strncmp(c, kScriptNamePrefix, prefix) == 0 ? c + prefix : c;
        }
        break;
    }
    case OBJECT_KIND_INSTANCE: name = "instance"; break;
    case OBJECT_KIND_ACCESSOR: name = "accessor"; break;
    case OBJECT_KIND_SCRIPTREF: name = "function"; break;
    case OBJECT_KIND_WEAKREF: name = "weakref"; break;
    default: return;
    }
    Result_Text(result, name);
}

void F_TypeOf(BUILTIN_ARGS)
{
    RValue undefined;
    RValue_InitUndefined(&undefined);
    Result_Text(result, RValue_KindName(argc > 0 ? &args[0] : &undefined));
}

// Kept for old compiled code: the text was copied and dropped, nothing more.
void F_KxAsm(BUILTIN_ARGS) { ARG_TEXT(0); }

}  // namespace

void F_Method(BUILTIN_ARGS)
{
    if (argc < 2) return;
    KXObjectBase* bound = nullptr;
    if (!ContextSelf(&args[0], self, other, &bound)) return;
    const RValue* function = &args[1];
    CScript* script = nullptr;
    if (function->Kind() == VALUE_OBJECT) {
        if (!RValue_IsFunctionObject(function)) return;
        // A function value of a built-in names no script: there is nothing to rebind.
        script = static_cast<const CScriptRef*>(function->pObj)->m_callScript;
    } else {
        const int32_t n = RValue_ToInt32(function);
        if (n == -1) return;
        const int32_t k = n & 0xFFFFFF;
        if (k < Code_Function_Count()) {
            // A built-in: a native function object of its handler, never bound.
            const BuiltinFunctionEntry* entry = Code_Function_Entry(k);
            KXObjectBase* native = JS_CreateNativeFunction(entry->handler, entry->argumentCount, false);
            static_cast<CScriptRef*>(native)->m_tag = entry->name;
            RValue_Release(result);
            result->pObj = native;
            result->flags = RVF_ENUMERABLE;
            result->kind = VALUE_OBJECT;
            return;
        }
        script = ScriptOfNumber(n);
    }
    if (script == nullptr) return;
    MakeScriptMethod(result, script, bound);
}

const BuiltinEntry kMathMethodBuiltins[] = {
    {"kxAsm", F_KxAsm, 1},
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1},
    {"weak_ref_create", F_WeakRefCreate, 1},
    {"weak_ref_alive", F_WeakRefAlive, 1},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
};
const size_t kMathMethodBuiltinCount = sizeof kMathMethodBuiltins / sizeof kMathMethodBuiltins[0];
