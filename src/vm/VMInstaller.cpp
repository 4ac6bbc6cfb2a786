#include "vm/VMInstaller.h"

#include "vm/BuiltinTable.h"
#include "vm/Code.h"

#include "value/Collector.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"
#include "vm/CallFrame.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

namespace {

// The handler of the function a name resolves to when that is a built-in; a name that resolves
// to a script or an extension function has none.
BuiltinHandler BuiltinNamed(const char* name)
{
    int32_t index = -1;
    if (name == nullptr || !Code_Function_Find(name, &index) || index >= kCallIndexScriptBase) return nullptr;
    BuiltinHandler handler = nullptr;
    Code_Function_GetInfo(index, nullptr, &handler, nullptr);
    return handler;
}

// The statics of the code that runs now, when it has made them.
KXObjectBase* RunningStatics()
{
    const VMExecContext* context = VM_CurrentContext;
    return context != nullptr && context->pCode != nullptr ? context->pCode->m_pStatics : nullptr;
}

}  // namespace

void VM_InstallHooks()
{
    // Errors of the value layer become error reports.
    VM_InstallErrorHandler();
    ValueHooks& value = g_ValueHooks;
    // The value layer's calls of function objects: the object runtime's call when it installed
    // one, else the interpreter's own.
    value.callFunction = VM_CallFunctionObject;
    // An unset global named like a built-in function reads as a method of it; a variable an
    // object lacks is looked for among the running function's statics.
    value.findBuiltinFunction = BuiltinNamed;
    value.runningStatics = RunningStatics;
    GC_RegisterRootMarker(VM_MarkActiveRuns);

    // Locals of functions declared in a script file are recorded under the file's code, and the
    // debugger's lookups of locals by name need code that runs.
    VariableNameHooks& names = g_VariableNameHooks;
    names.scriptNameForCode = Script_BodyNameForCode;
    names.scriptRunning = [] { return VM_CurrentContext != nullptr; };
}
