#include "vm/VMInstaller.h"

#include "value/Collector.h"
#include "value/ValueHooks.h"
#include "value/VariableIds.h"
#include "vm/CallFrame.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

void VM_InstallHooks()
{
    // Errors of the value layer become error reports.
    VM_InstallErrorHandler();
    ValueHooks& value = g_ValueHooks;
    // The value layer's calls of function objects: the object runtime's call when it installed
    // one, else the interpreter's own.
    value.callFunction = VM_CallFunctionObject;
    GC_RegisterRootMarker(VM_MarkActiveRuns);

    // Locals of functions declared in a script file are recorded under the file's code, and the
    // debugger's lookups of locals by name need code that runs.
    VariableNameHooks& names = g_VariableNameHooks;
    names.scriptNameForCode = Script_BodyNameForCode;
    names.scriptRunning = [] { return VM_CurrentContext != nullptr; };
}
