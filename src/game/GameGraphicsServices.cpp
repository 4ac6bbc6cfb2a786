/*
 * Connects the graphics, room, particle, skeleton and sprite code to the game by storing function
 * pointers in their hook tables. Three installers fill the tables; thin adapters stand in where a
 * value has to be read from shared state or the arguments differ. Calls then run from those layers
 * through the pointers into the window, input, timing and event code, with header, options and run
 * state read at the moment of the call.
 */
#include "game/GameGraphicsServices.h"

#include "debug/Debugger.h"
#include "game/DebugOverlay.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/MainLoop.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/GraphicsServices.h"
#include "input/Input.h"
#include "object/Events.h"
#include "object/VariableHooks.h"
#include "platform/Timing.h"
#include "render/DeviceHooks.h"
#include "render/GraphicsHooks.h"
#include "room/RoomDrawing.h"
#include "room/RoomHooks.h"
#include "sprite/ParticleHooks.h"
#include "sprite/SpriteHooks.h"
#include "sprite/Sprites.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "vm/RuntimeError.h"

namespace {

// Unlike the built-ins' hook of the same name, this one does not also require the newer format.
bool DebuggerMessages() { return !g_GameHeader.debuggerDisabled; }
void DebugMessage(int category, const char* text) { Debug_AddMessage(category, "%s", text); }

void ClientSize(int* width, int* height)
{
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

void SetDrawEventEnabled(bool on) { g_RunState.drawingEnabled = on; }

// draw_getpixel: a room position as a pixel of the picture, through the view being drawn.
bool RoomToPixel(float x, float y, int* pixelX, int* pixelY) { return Window_RoomToWindowInView(view_current, x, y, pixelX, pixelY); }

// ---- what room drawing asks of the game ----
int32_t CursorSprite() { return g_RunState.cursor_sprite; }
int32_t CursorFrame() { return g_RunState.cursorFrame; }
void MousePosition(int* x, int* y)
{
    *x = IO_GetWindowMouseX(0);
    *y = IO_GetWindowMouseY(0);
}
bool ScriptsOnGlobal() { return (g_GameHeader.infoFlags & kInfoObjectRuntime) != 0; }
// The frame timer's rate, which GameHeader_Read sets when the header holds a game speed. Particles
// are given MainLoop_GetFPS instead.
double FramesPerSecond() { return g_FrameTimer.GetFPS(); }

void InstallRoomHooks()
{
    // Filled in place: members not assigned here keep what they hold.
    RoomHooks& h = g_RoomHooks;
    h.windowColour = Window_GetColour;
    h.setDrawnView = Window_SetDrawnView;
    h.clearDrawnView = Window_ClearDrawnView;
    h.cursorSprite = CursorSprite;
    h.cursorFrame = CursorFrame;
    h.mousePosition = MousePosition;
    h.scriptsOnGlobal = ScriptsOnGlobal;
    h.framesPerSecond = FramesPerSecond;
    h.drawParticleSystem = ParticleSystem_AutoDraw;
}

int32_t OverlayFrameNumber() { return static_cast<int32_t>(DebugOverlay_FrameCount()); }
// The mask keeps the low 24 bits: 0xFF102030 becomes 0x102030.
uint32_t DefaultDrawColour() { return g_GameOptions.drawColour & 0xFFFFFFu; }

// The event call takes two instances; a skeleton's event passes the same one for both.
void PerformSkeletonEvent(CInstance* instance, int32_t type, int32_t subType) { Event_Perform(instance, instance, type, subType); }
void SetEventData(int32_t mapId) { g_EventDataMapId = mapId; }

}  // namespace

void Game_InstallGraphicsServices()
{
    GraphicsServices& s = g_GraphicsServices;
    s.debuggerMessages = DebuggerMessages;
    s.debugMessage = DebugMessage;
    s.appSurfaceRect = Window_GetAppSurfaceRect;
    s.clientSize = ClientSize;
    s.roomToPixel = RoomToPixel;
    s.setDrawEventEnabled = SetDrawEventEnabled;
    // The back end pumps while it shows the window: the events go through the window procedure.
    g_DeviceGameHooks.processMessages = Win32_ProcessMessages;
    DebugOverlay_InstallHooks();
    // Texture pages lie in the game data, which the back end never frees.
    g_GraphicsLayerHooks.ownedElsewhere = GameData_Contains;
    InstallRoomHooks();
}

void Game_InstallParticleHooks()
{
    // Single members are set, not the whole table, because the room library fills the others.
    g_ParticleHooks.measuredFPS = MainLoop_GetFPS;
    // Skeletons reach the instances' events.
    g_SkeletonHooks.performEvent = PerformSkeletonEvent;
    g_SkeletonHooks.setEventData = SetEventData;
}

void Game_InstallSpriteHooks()
{
    // Functions are stored rather than values, so the frame number and the default colour are
    // current at each call.
    SpriteHooks& h = g_SpriteHooks;
    h.frameNumber = OverlayFrameNumber;
    h.beginTiming = DebugOverlay_BeginTiming;
    h.endTiming = DebugOverlay_EndTiming;
    h.callStackText = VM_GetCallStackText;
    h.defaultDrawColour = DefaultDrawColour;
}
