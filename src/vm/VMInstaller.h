// The interpreter's installer: fills every slot the interpreter serves in the value layer's
// hook tables. The start-up calls it once with every library's installer; tests that run code
// call it in their fixtures.
#pragma once

void VM_InstallHooks();
