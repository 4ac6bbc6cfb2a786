#include "game/HookInstallation.h"

#include "debug/Debugger.h"
#include "game/AsyncServices.h"
#include "game/DebugGameServices.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameGraphicsServices.h"
#include "game/InputServices.h"
#include "game/VMServices.h"
#include "game/VariableServices.h"
#include "object/Objects.h"
#include "physics/Physics.h"
#include "platform/HookRegistry.h"

void Game_InstallHooks()
{
    Object_InstallHooks();
    Physics_InstallHooks();
    Debug_InstallHooks();
    // The game library's own services, last: it serves every library below it.
    Game_InstallVMServices();
    Game_InstallGraphicsServices();
    Game_InstallBuiltinHooks();
    Game_InstallParticleHooks();
    Game_InstallInputServices();
    Game_InstallAsyncServices();
    Game_InstallVariableServices();
    Game_InstallInputEventServices();
    Game_InstallDebugServices();
}

void Game_CheckHooks() { Hooks_ReportMissing(); }
