#include "game/GameGraphicsServices.h"

#include "debug/Debugger.h"
#include "game/GameHeader.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "value/RoomServices.h"
#include "input/Input.h"
#include "object/Events.h"
#include "object/VariableHooks.h"
#include "platform/Timing.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "room/RoomDrawing.h"
#include "room/RoomHooks.h"
#include "room/Rooms.h"
#include "sequence/SequenceDraw.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SpriteSequence.h"
#include "sprite/ParticleHooks.h"
#include "sprite/Sprites.h"
#include "sprite/skeleton/SkeletonSprite.h"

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

bool ActiveCamera(CameraViewState* state)
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    if (camera == nullptr) return false;
    state->x = camera->GetX();
    state->y = camera->GetY();
    state->width = camera->GetWidth();
    state->height = camera->GetHeight();
    state->angle = camera->GetAngle();
    state->view = camera->GetViewMatrix();
    state->projection = camera->GetProjMatrix();
    return true;
}

void RestoreCamera(const CameraViewState* state, bool hadCamera)
{
    CCamera* camera = CCameraManager::GetActiveCamera();
    if (camera == nullptr) {
        Graphics_SetView(state->x, state->y, state->width, state->height, state->angle);
        return;
    }
    if (!hadCamera) {
        // No camera was active: the camera shows the plain view that was set.
        Room_SetupCameraView(camera, state->x, state->y, state->width, state->height, state->angle);
        return;
    }
    camera->SetX(state->x);
    camera->SetY(state->y);
    camera->SetWidth(state->width);
    camera->SetHeight(state->height);
    camera->SetAngle(state->angle);
    camera->SetViewMatrix(state->view);
    camera->SetProjMatrix(state->projection);
    camera->Apply();
}

// ---- what room drawing asks of the game ----
int32_t CursorSprite() { return g_RunState.cursor_sprite; }
void MousePosition(int* x, int* y)
{
    *x = IO_GetWindowMouseX(0);
    *y = IO_GetWindowMouseY(0);
}
bool ScriptsOnGlobal() { return (g_GameHeader.infoFlags & kInfoObjectRuntime) != 0; }
double FramesPerSecond() { return g_FrameTimer.GetFPS(); }

void InstallRoomHooks()
{
    RoomHooks& h = g_RoomHooks;
    h = RoomHooks{};
    h.windowColour = Window_GetColour;
    h.setDrawnView = Window_SetDrawnView;
    h.clearDrawnView = Window_ClearDrawnView;
    h.cursorSprite = CursorSprite;
    // not built yet: the cursor sprite's frame counter (sprites); the cursor shows frame 0.
    h.mousePosition = MousePosition;
    h.scriptsOnGlobal = ScriptsOnGlobal;
    h.framesPerSecond = FramesPerSecond;
    h.drawParticleSystem = ParticleSystem_AutoDraw;
    h.initSequenceElement = SequenceElement_Init;
    h.deinitSequenceElement = SequenceElement_Deinit;
    h.drawSequenceElement = Room_DrawSequenceElement;
}

int32_t CurrentRoomSpeed() { return Run_Room != nullptr ? Run_Room->m_speed : 30; }

void PerformSkeletonEvent(CInstance* instance, int32_t type, int32_t subType) { Event_Perform(instance, instance, type, subType); }
void SetEventData(int32_t mapId) { g_EventDataMapId = mapId; }

}  // namespace

void Game_InstallGraphicsServices()
{
    GraphicsServices& s = g_GraphicsServices;
    s.appSurfaceId = AppSurfaceId;
    s.setAppSurfaceId = SetAppSurfaceId;
    s.appSurfaceSize = AppSurfaceSize;
    s.setAppSurfaceSize = SetAppSurfaceSize;
    s.requestAppSurfaceSize = RequestAppSurfaceSize;
    s.inGuiPass = Room_InGuiPass;
    s.guiBegin = GUI_Begin;
    s.activeCamera = ActiveCamera;
    s.setCameraView = Room_SetupDefaultCameraView;
    s.restoreCamera = RestoreCamera;
    // not built yet: the view the room-to-pixel mapping draws through; the graphics layer's own
    // default stands in for it. Paths are drawn by the object subsystem (Object_InstallHooks).
    s.roomSize = RoomSize;
    s.debuggerMessages = DebuggerMessages;
    s.debugMessage = DebugMessage;
    s.appSurfaceRect = Window_GetAppSurfaceRect;
    s.clientSize = ClientSize;
    s.setDrawEventEnabled = SetDrawEventEnabled;
    InstallRoomHooks();
    SpriteSequence_InstallHooks();
}

void Game_InstallParticleHooks()
{
    g_ParticleHooks.roomSpeed = CurrentRoomSpeed;
    g_ParticleHooks.measuredFPS = MainLoop_GetFPS;
    // Skeletons share the room speed and reach the instances' events.
    g_SkeletonHooks.roomSpeed = CurrentRoomSpeed;
    g_SkeletonHooks.performEvent = PerformSkeletonEvent;
    g_SkeletonHooks.setEventData = SetEventData;
}
