#include "vm/VMInstaller.h"

#include "value/Collector.h"
#include "value/ValueHooks.h"
#include "vm/CallFrame.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

void VM_InstallHooks()
{
    // Errors of the value layer become error reports.
    VM_InstallErrorHandler();
    ValueHooks& value = g_ValueHooks;
    // The value layer's calls of function objects: the object runtime's call when it installed
    // one, else the interpreter's own.
    value.callFunction = VM_CallFunctionObject;
    GC_RegisterRootMarker(VM_MarkActiveRuns);
}
