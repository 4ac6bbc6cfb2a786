#include "game/HookInstallation.h"

#include "audio/AudioInstaller.h"
#include "game/AsyncServices.h"
#include "game/DebugGameServices.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameGraphicsServices.h"
#include "game/InputServices.h"
#include "game/VMServices.h"
#include "game/VariableServices.h"
#include "gfx/GraphicsInstaller.h"
#include "platform/HookRegistry.h"
#include "render/RenderInstaller.h"
#include "room/RoomInstaller.h"
#include "sequence/SequenceInstaller.h"
#include "sprite/SpriteInstaller.h"

void Game_InstallHooks()
{
    Render_InstallHooks();
    Graphics_InstallHooks();
    Room_InstallHooks();
    Audio_InstallHooks();
    Sprite_InstallHooks();
    Sequence_InstallHooks();
    // The game library's own services, last: it serves every library below it.
    Game_InstallVMServices();
    Game_InstallGraphicsServices();
    Game_InstallBuiltinHooks();
    Game_InstallParticleHooks();
    Game_InstallSpriteHooks();
    Game_InstallInputServices();
    Game_InstallAsyncServices();
    Game_InstallVariableServices();
    Game_InstallInputEventServices();
    Game_InstallDebugServices();
}

void Game_CheckHooks() { Hooks_ReportMissing(); }
