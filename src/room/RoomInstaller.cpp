// What the rooms serve the libraries below them: the live room to the value layer, the objects
// and the input side; the instance built-ins' creation in and entry into the live room, layers
// found by name, destroyed instances counted for the removal pass; the graphics layer's
// application surface, GUI pass and active camera; the layers that particle systems stand on
// and the room speed that effects and skeletons run at.
#include "room/RoomInstaller.h"

#include "gfx/GraphicsFrame.h"
#include "gfx/GraphicsServices.h"
#include "gfx/TextureDraw.h"
#include "object/InstanceRoomHooks.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomDrawing.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "sprite/ParticleHooks.h"
#include "sprite/SpriteHooks.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"

namespace {

// ---- the instance built-ins ----

CInstance* CreateAtDepth(CRoom* room, float x, float y, float depth, int32_t object)
{
    return room->CreateInstanceAtDepth(x, y, depth, object);
}

// Null when the room has no layer of that id.
CInstance* CreateOnLayer(CRoom* room, float x, float y, int32_t layerId, int32_t object)
{
    return room->CreateInstanceOnLayer(x, y, Layer_GetFromId(room, layerId), object);
}

int32_t LayerIdByName(CRoom* room, const char* name)
{
    const CLayer* layer = Layer_GetFromName(room, name);
    return layer != nullptr ? Layer_Id(layer) : -1;
}

void AddInstance(CRoom* room, CInstance* instance) { room->AddInstance(instance); }
void CountDestroyed(CRoom*) { ++CRoom::s_DestroyedCount; }

void InstallInstanceHooks()
{
    InstanceRoomHooks& h = g_InstanceRoomHooks;
    h.createAtDepth = CreateAtDepth;
    h.createOnLayer = CreateOnLayer;
    h.layerIdByName = LayerIdByName;
    h.addInstance = AddInstance;
    h.nextInstanceId = Room_NextInstanceId;
    h.countDestroyed = CountDestroyed;
}

// ---- the graphics layer: the application surface, the GUI pass and the active camera ----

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

// Sprites and tiled images are not culled by, nor tiled over, the 2D view area of a camera that
// looks at the room in perspective.
bool ActiveCameraIsPerspective()
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    return camera != nullptr && !camera->IsOrthographic();
}

bool RoomSize(int32_t* width, int32_t* height)
{
    if (Run_Room == nullptr) return false;
    *width = Run_Room->m_width;
    *height = Run_Room->m_height;
    return true;
}

void InstallGraphicsServices()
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
    s.roomSize = RoomSize;
    Graphics_ActiveCameraIsPerspective = ActiveCameraIsPerspective;
}

// Effects and skeletons run at the current room's speed (30 between rooms).
int32_t CurrentRoomSpeed() { return Run_Room != nullptr ? Run_Room->m_speed : 30; }

// A sprite changed at run time (its origin, box or masks): the boxes of the current room's
// instances that collide by it are out of date, and so are the places of the active ones in
// the collision tree (a deactivated instance takes its place again when it is activated).
void InvalidateInstanceBBoxes(int32_t sprite)
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    const auto usesSprite = [sprite](const CInstance* i) { return i->sprite_index == sprite || i->mask_index == sprite; };
    for (CInstance* i = room->m_Active.m_pFirst; i != nullptr; i = i->m_pNextDepth) {
        if (!usesSprite(i)) continue;
        i->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
        Collision_MarkMoved(i);
    }
    for (CInstance* i = room->m_Deactivated.m_pFirst; i != nullptr; i = i->m_pNextDepth)
        if (usesSprite(i)) i->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
}

}  // namespace

void Room_InstallHooks()
{
    Room_InstallServices();
    InstallInstanceHooks();
    Room_InstallParticleHooks();
    InstallGraphicsServices();
    g_ParticleHooks.roomSpeed = CurrentRoomSpeed;
    g_SkeletonHooks.roomSpeed = CurrentRoomSpeed;
    g_SpriteHooks.invalidateInstanceBBoxes = InvalidateInstanceBBoxes;
}
