#include "vm/VMStartup.h"

#include "vm/InterpreterSupport.h"

void VM_Init() { VM_InstallValueHooks(); }
