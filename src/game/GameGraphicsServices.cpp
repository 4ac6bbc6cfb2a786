#include "game/GameGraphicsServices.h"

#include "debug/Debugger.h"
#include "game/GameHeader.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/GraphicsServices.h"
#include "value/RoomServices.h"
#include "room/Room.h"
#include "room/Rooms.h"
#include "sprite/ParticleHooks.h"

namespace {

int32_t AppSurfaceId() { return g_ApplicationSurface.id; }
void SetAppSurfaceId(int32_t id) { g_ApplicationSurface.id = id; }

void AppSurfaceSize(int32_t* width, int32_t* height)
{
    *width = g_ApplicationSurface.width;
    *height = g_ApplicationSurface.height;
}

void SetAppSurfaceSize(int32_t width, int32_t height)
{
    g_ApplicationSurface.width = width;
    g_ApplicationSurface.height = height;
}

void RequestAppSurfaceSize(int32_t width, int32_t height)
{
    g_ApplicationSurface.requestedWidth = width;
    g_ApplicationSurface.requestedHeight = height;
}

bool RoomSize(int32_t* width, int32_t* height)
{
    RoomViewsInfo info;
    if (!Room_GetViews(Room_Current(), &info)) return false;
    *width = info.width;
    *height = info.height;
    return true;
}

bool DebuggerMessages() { return !g_GameHeader.debuggerDisabled; }
void DebugMessage(int category, const char* text) { Debug_AddMessage(category, "%s", text); }

void ClientSize(int* width, int* height)
{
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

void SetDrawEventEnabled(bool on) { g_RunState.drawingEnabled = on; }

int32_t CurrentRoomSpeed() { return Run_Room != nullptr ? Run_Room->m_speed : 30; }

}  // namespace

void Game_InstallGraphicsServices()
{
    GraphicsServices& s = g_GraphicsServices;
    s = GraphicsServices{};
    s.appSurfaceId = AppSurfaceId;
    s.setAppSurfaceId = SetAppSurfaceId;
    s.appSurfaceSize = AppSurfaceSize;
    s.setAppSurfaceSize = SetAppSurfaceSize;
    s.requestAppSurfaceSize = RequestAppSurfaceSize;
    // not built yet: room drawing's GUI pass, cameras, paths and the views room drawing draws
    // through; the graphics layer's own defaults stand in for them.
    s.roomSize = RoomSize;
    s.debuggerMessages = DebuggerMessages;
    s.debugMessage = DebugMessage;
    s.appSurfaceRect = Window_GetAppSurfaceRect;
    s.clientSize = ClientSize;
    s.setDrawEventEnabled = SetDrawEventEnabled;
}

void Game_InstallParticleHooks()
{
    g_ParticleHooks.roomSpeed = CurrentRoomSpeed;
    g_ParticleHooks.measuredFPS = MainLoop_GetFPS;
}
