// Start-up of the interpreter.
#pragma once

// The "VM Init" step of the start-up.
void VM_Init();
