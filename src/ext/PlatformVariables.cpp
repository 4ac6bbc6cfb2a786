// The platform services' built-in variables: the system's facts, read-only, registered last of
// the game-wide group.
#include "ext/Extensions.h"
#include "ext/OSServices.h"
#include "platform/HookRegistry.h"
#include "value/BuiltinVariable.h"

namespace {

const HookTable kPlatformVariableServices("PlatformVariableServices", {
    QV_REQUIRED_HOOK(g_PlatformVariableServices, windowSize),
    QV_REQUIRED_HOOK(g_PlatformVariableServices, configName),
    QV_REQUIRED_HOOK(g_PlatformVariableServices, mouseRoomX),
    QV_REQUIRED_HOOK(g_PlatformVariableServices, mouseRoomY),
});

bool Answer(RValue* result, double d)
{
    RValue_InitReal(result, d);
    return true;
}

// This platform's code among the systems games know.
bool GetOsType(CInstance*, int32_t, RValue* result) { return Answer(result, 0.0); }
bool GetOsDevice(CInstance*, int32_t, RValue* result) { return Answer(result, -1.0); }
bool GetOsVersion(CInstance*, int32_t, RValue* result) { return Answer(result, OS_GetVersion()); }
bool GetOsBrowser(CInstance*, int32_t, RValue* result) { return Answer(result, -1.0); }
// Not in a browser: the game window's client area stands for the browser's.
template <bool Width>
bool GetBrowserSize(CInstance*, int32_t, RValue* result)
{
    int32_t width = 0, height = 0;
    if (g_PlatformVariableServices.windowSize != nullptr) g_PlatformVariableServices.windowSize(&width, &height);
    return Answer(result, Width ? width : height);
}

}  // namespace

void OS_RegisterVariables()
{
    Variable_BuiltIn_Add("os_type", GetOsType, nullptr);
    Variable_BuiltIn_Add("os_device", GetOsDevice, nullptr);
    Variable_BuiltIn_Add("os_version", GetOsVersion, nullptr);
    Variable_BuiltIn_Add("os_browser", GetOsBrowser, nullptr);
    Variable_BuiltIn_Add("browser_width", GetBrowserSize<true>, nullptr);
    Variable_BuiltIn_Add("browser_height", GetBrowserSize<false>, nullptr);
}
