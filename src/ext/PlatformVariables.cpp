// The platform services' built-in variables: the system's facts, read-only, registered last of
// the game-wide group.
#include "ext/Extensions.h"
#include "render/WindowState.h"
#include "value/BuiltinVariable.h"

namespace {

bool Answer(RValue* result, double d)
{
    RValue_InitReal(result, d);
    return true;
}

// This platform's code among the systems games know.
bool GetOsType(CInstance*, int32_t, RValue* result) { return Answer(result, 0.0); }
bool GetOsDevice(CInstance*, int32_t, RValue* result) { return Answer(result, -1.0); }
// not built yet: the system's version (OS_GetVersion); answered as unknown.
bool GetOsVersion(CInstance*, int32_t, RValue* result) { return Answer(result, -1.0); }
bool GetOsBrowser(CInstance*, int32_t, RValue* result) { return Answer(result, -1.0); }
bool GetBrowserWidth(CInstance*, int32_t, RValue* result) { return Answer(result, g_GameWindowState.clientWidth); }
bool GetBrowserHeight(CInstance*, int32_t, RValue* result) { return Answer(result, g_GameWindowState.clientHeight); }

}  // namespace

void OS_RegisterVariables()
{
    Variable_BuiltIn_Add("os_type", GetOsType, nullptr);
    Variable_BuiltIn_Add("os_device", GetOsDevice, nullptr);
    Variable_BuiltIn_Add("os_version", GetOsVersion, nullptr);
    Variable_BuiltIn_Add("os_browser", GetOsBrowser, nullptr);
    Variable_BuiltIn_Add("browser_width", GetBrowserWidth, nullptr);
    Variable_BuiltIn_Add("browser_height", GetBrowserHeight, nullptr);
}
