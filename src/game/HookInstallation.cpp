/*
 * Runs the installers of all the libraries in one fixed sequence and offers a check for slots that
 * stayed empty. The installers take no arguments and hand nothing back here, so a slot nobody
 * filled shows up in the check and not during installation.
 */
#include "game/HookInstallation.h"

#include "audio/AudioInstaller.h"
#include "builtins/Builtins.h"
#include "data/DataInstaller.h"
#include "debug/Debugger.h"
#include "ext/ExtInstaller.h"
#include "game/AsyncServices.h"
#include "game/DebugGameServices.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameGraphicsServices.h"
#include "game/InputServices.h"
#include "game/VMServices.h"
#include "game/VariableServices.h"
#include "gfx/GraphicsInstaller.h"
#include "gfx/SurfaceBuffers.h"
#include "jsrt/ObjectRuntime.h"
#include "object/Objects.h"
#include "physics/Physics.h"
#include "platform/HookRegistry.h"
#include "render/RenderInstaller.h"
#include "room/RoomInstaller.h"
#include "sequence/SequenceInstaller.h"
#include "sprite/SpriteInstaller.h"
#include "vm/VMInstaller.h"

void Game_InstallHooks()
{
    // In library order, lowest first: each fills the slots it serves in the tables below it.
    VM_InstallHooks();
    JS_InstallHooks();
    Data_InstallHooks();
    Render_InstallHooks();
    Graphics_InstallHooks();
    Graphics_InstallSurfaceBufferHooks();
    Object_InstallHooks();
    Builtins_InstallHooks();
    Room_InstallHooks();
    Audio_InstallHooks();
    Sprite_InstallHooks();
    Physics_InstallHooks();
    Ext_InstallHooks();
    Sequence_InstallHooks();
    Debug_InstallHooks();
    // The game library's own services, last: it serves every library below it.
    Game_InstallVMServices();
    Game_InstallGraphicsServices();
    Game_InstallBuiltinHooks();
    Game_InstallParticleHooks();
    Game_InstallSpriteHooks();
    // Assigns single slots of the input tables instead of replacing whole tables, so slots that
    // other installers fill, such as the GUI layer's from the rooms, are kept.
    Game_InstallInputServices();
    Game_InstallAsyncServices();
    Game_InstallVariableServices();
    Game_InstallInputEventServices();
    Game_InstallDebugServices();
}

// Useful only once the installers have run; earlier it would name slots that are merely not filled
// yet.
void Game_CheckHooks() { Hooks_ReportMissing(); }
