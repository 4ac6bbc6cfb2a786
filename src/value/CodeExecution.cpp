#include "value/CodeExecution.h"

// not built yet: Code_Execute and Code_ExecuteChecked, which read this switch.
bool Code_ExecutionEnabled = true;
