#include "ext/ExtInstaller.h"

#include "ext/ExtensionPackages.h"
#include "ext/Extensions.h"
#include "vm/BuiltinTable.h"
#include "vm/Constants.h"
#include "vm/ExtensionHooks.h"

void Ext_InstallHooks()
{
    // Call indices above 500000 and names the scripts call resolve to the packages' functions.
    g_ExtensionServices.callFunction = Extension_Call;
    Code_Function_SetExtensionLookup(Extension_FindIdByName);
    // The constant table adds the os_*, device_*, browser_* and the other platform families.
    Code_Constant_SetPlatformRegistrar(OS_RegisterConstants);
}
