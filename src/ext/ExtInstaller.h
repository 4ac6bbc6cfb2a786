// The extension layer's installer: fills the slots it serves in the interpreter's tables (the
// call instruction's extension functions, their lookup by name, the platform's constant
// families). The start-up calls it with every library's installer.
#pragma once

void Ext_InstallHooks();
