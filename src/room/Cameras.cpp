/*
 * Owns the cameras in a growing array whose index is the camera's id, and turns a camera's
 * rectangle and angle into matrices. Update runs the camera's script or follows its target,
 * Rebuild remakes the matrices of a dirty camera, and Apply hands them to the graphics layer with
 * the view area. The manager also keeps borrowed pointers to the active camera and to the cameras
 * of the views, which have to be cleared before a camera is deleted. StartRoom makes the instance
 * that scripts run on and fills the view pointers; EndRoom undoes both and frees the room's own
 * cameras.
 */
#include "room/Cameras.h"

#include <cmath>
#include <cstring>

#include "gfx/Graphics.h"
#include "object/ObjectResource.h"
#include "object/PlaceQueries.h"
#include "platform/Colour.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "room/LayerScripts.h"
#include "room/Room.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

// An id and not a pointer, so it has to be looked up again at each use; -1 means no default
// camera.
int32_t DefaultCameraId = -1;

bool ScriptSlot_Run(const RValue* value, CInstance* methodSelf, CInstance* scriptSelf);

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The array owns its cameras; active and viewCameras merely point at them, and FreeCamera keeps
// those two in step.
struct CameraManagerState {
    CCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    CCamera** cameras = nullptr;
    int32_t capacity = 0;
    // Entry 0 is the default camera and entry i + 1 the camera of view i, so kRoomViewCount must
    // not exceed 8.
    CCamera* viewCameras[9] = {};
    // Slots below this are not handed out by FreeSlot and are passed over by EndRoom.
    int32_t reserved = 0;
    // The slot of the last successful lookup, a shortcut that is checked against the id before it
    // is used.
    int32_t cached = -1;
};
CameraManagerState g_manager;

void EnsureArray()
{
    if (g_manager.cameras != nullptr) return;
    g_manager.capacity = 1;
    // Fresh slots have to read as null, since FreeSlot and the lookups take null for an empty
    // slot.
    g_manager.cameras = static_cast<CCamera**>(QV_ALLOC(sizeof(CCamera*), true));
}

void Grow(int32_t capacity)
{
    EnsureArray();
    if (capacity <= g_manager.capacity) return;
    auto* grown = static_cast<CCamera**>(QV_ALLOC(sizeof(CCamera*) * static_cast<size_t>(capacity), true));
    // Copies the old slots alone; the rest must already be null. Just the pointers move, so camera
    // addresses held elsewhere stay valid.
    std::memcpy(grown, g_manager.cameras, sizeof(CCamera*) * static_cast<size_t>(g_manager.capacity));
    QV_FREE(g_manager.cameras);
    g_manager.cameras = grown;
    g_manager.capacity = capacity;
}

int32_t FreeSlot()
{
    EnsureArray();
    const int32_t from = g_manager.reserved > 0 ? g_manager.reserved : 0;
    for (int32_t i = from; i < g_manager.capacity; ++i)
        if (g_manager.cameras[i] == nullptr) return i;
    // No hole was found, so the slot lies past the end or at the reserved boundary. A full array
    // of 1 gives slot 1 and grows to 2. With capacity 1 and boundary 10 the slot is 10; doubling
    // to 2 is too little, so the capacity becomes 11.
    const int32_t slot = g_manager.capacity > from ? g_manager.capacity : from;
    int32_t capacity = g_manager.capacity * 2;
    if (capacity <= slot) capacity = slot + 1;
    Grow(capacity);
    return slot;
}

void FreeCamera(CCamera* camera)
{
    if (camera == nullptr) return;
    // Every borrowed pointer to the camera goes before the delete. The array slot and the cached
    // index are left to the caller.
    if (g_manager.active == camera) g_manager.active = nullptr;
    for (CCamera*& entry : g_manager.viewCameras)
        if (entry == camera) entry = nullptr;
    delete camera;
}

Matrix YNegated(const Matrix& m)
{
    Matrix flip;
    Matrix_SetIdentity(&flip);
    flip.m[1][1] = -1.0f;
    Matrix result;
    // Multiplying on the right negates column 1, the y output for row vectors, and leaves x, z and
    // w alone.
    Matrix_Multiply(&result, &m, &flip);
    return result;
}

Vector3 Transform(const Matrix& m, float x, float y, float z)
{
    const float w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    Vector3 v{x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
              x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
    // A w of 1 needs no division and a w of 0 allows none; in both cases the undivided coordinates
    // are returned.
    if (w != 0.0f && w != 1.0f) {
        v.x /= w;
        v.y /= w;
        v.z /= w;
    }
    return v;
}

// The instance a camera or a view follows: an instance id, else the first live instance of the
// object with that index.
CInstance* FollowedInstance(int32_t target)
{
    if (target < 0) return nullptr;
    CInstance* instance = nullptr;
    if (target >= 100000) {
        instance = Instance_FindById(target);
    } else if (CObjectResource* object = Object_FindByIndex(target)) {
        // Inactive instances are passed over, so the view goes to the next live one of the object.
        for (ObjectInstanceNode* n = object->m_instances.head; n != nullptr; n = n->next)
            if (n->instance != nullptr && n->instance->IsActive()) {
                instance = n->instance;
                break;
            }
    }
    // An instance found by its id has not been tested yet; an inactive one counts as nothing to
    // follow.
    if (instance == nullptr || !instance->IsActive()) return nullptr;
    return instance;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Following, shared by cameras and the views of the older mode

float Camera_FollowAxis(float position, float size, float border, float speed, float target, float roomSize, bool haveRoom)
{
    float n;
    // The borders meet or overlap, so there is no free zone and the target is centred: size 640,
    // border 320 and target 1000 give 680.
    if (2.0f * border >= size) {
        n = target - size / 2.0f;
    } else if (position > target - border) {
        // Too close to the near edge. With size 640, border 100 and position 500, a target at 550
        // is left of 600, so the view moves back to 450.
        n = target - border;
    } else if (target + border > position + size) {
        // Too close to the far edge. In the same view a target at 1100 needs 1200 inside, past the
        // edge at 1140, so the view moves on to 560.
        n = target + border - size;
    } else {
        n = position;
    }
    if (n < 0.0f) n = 0.0f;
    // Applied after the clamp to 0, so the far edge wins in a room smaller than the view: size 640
    // in a room of 480 gives -160.
    if (haveRoom && n + size > roomSize) n = roomSize - size;
    // The limit comes last and so bounds the whole step, clamping included: from 500 towards 560
    // at speed 4 the result is 504. Speed 0 freezes the axis and a negative speed lifts the limit.
    if (speed >= 0.0f) {
        if (position > n && position - n > speed) n = position - speed;
        if (n > position && n - position > speed) n = position + speed;
    }
    return n;
}

CInstance* Camera_FindFollowed(int32_t target) { return FollowedInstance(target); }

// ---------------------------------------------------------------------------------------------
// CCamera

CCamera::CCamera()
{
    // An identity projection has m[2][3] equal to 0, which makes the first Rebuild orthographic.
    Matrix_SetIdentity(&m_proj);
    Matrix_SetIdentity(&m_view);
    Matrix_SetIdentity(&m_invProj);
    Matrix_SetIdentity(&m_invView);
    std::memset(&m_viewProj, 0, sizeof m_viewProj);
    std::memset(&m_invViewProj, 0, sizeof m_invViewProj);
    // A number of -1 marks an empty slot, which RunScript tests for.
    for (RValue& s : m_scripts) RValue_InitReal(&s, -1.0);
}

CCamera::~CCamera() { ReleaseScripts(); }

void CCamera::ReleaseScripts() { ScriptSlot_ReleaseAll(m_proxy, m_scripts, 3); }

void CCamera::UpdateProducts()
{
    // View first, then projection, as row vectors require. Both setters call this so that the
    // products and the 2D flag never lag behind their factors.
    Matrix_Multiply(&m_viewProj, &m_view, &m_proj);
    m_invViewProj = m_viewProj;
    Matrix_Invert(&m_invViewProj);
    const float* p = &m_proj.m[0][0];
    const float* v = &m_view.m[0][0];
    // Flat index k is m[k / 4][k % 4], so p[11] is the perspective term m[2][3]. The zeros mean
    // that screen x and y do not mix in the projection or depend on depth, and that depth does not
    // depend on x or y. The view's v[1] and v[4] are not tested, so a view turned about z still
    // counts as 2D.
    m_2D = p[11] == 0.0f && p[4] == 0.0f && p[8] == 0.0f && p[1] == 0.0f && p[9] == 0.0f && p[2] == 0.0f && p[6] == 0.0f &&
           v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::SetViewMatrix(const Matrix& m)
{
    m_view = m;
    // Matrix_Invert works in place, hence the copy.
    m_invView = m;
    Matrix_Invert(&m_invView);
    UpdateProducts();
}

void CCamera::SetProjMatrix(const Matrix& m)
{
    m_proj = m;
    m_invProj = m;
    Matrix_Invert(&m_invProj);
    UpdateProducts();
}

void CCamera::BuildOrthoView(float cx, float cy)
{
    const float a = -m_angle * kDegreesToRadians;
    // The eye sits halfway through the depth range of 32000, so the plane z = 0 lies in its
    // middle. Angle 0 gives the up vector (0, 1, 0) and angle 90 gives (-1, 0, 0).
    const Vector3 eye{cx, cy, -16000.0f}, at{cx, cy, 0.0f}, up{std::sin(a), std::cos(a), 0.0f};
    Matrix view, proj;
    Matrix_BuildLookAt(&view, &eye, &at, &up);
    Matrix_BuildOrtho(&proj, m_width, m_height, 0.0f, 32000.0f);
    SetViewMatrix(view);
    SetProjMatrix(proj);
    m_dirty = false;
}

void CCamera::BuildPerspectiveView(float cx, float cy)
{
    const float a = -m_angle * kDegreesToRadians;
    // The eye's distance from the plane z = 0 equals the view width. The projection's sides are 1
    // and height / width, 0.75 for 640 x 480, with the height negated.
    const Vector3 eye{cx, cy, -m_width}, at{cx, cy, 0.0f}, up{std::sin(a), std::cos(a), 0.0f};
    Matrix view, proj;
    Matrix_BuildLookAt(&view, &eye, &at, &up);
    Matrix_BuildPerspective(&proj, 1.0f, -(m_height / m_width), 1.0f, 32000.0f);
    SetViewMatrix(view);
    SetProjMatrix(proj);
    m_dirty = false;
}

void CCamera::Rebuild()
{
    const float cx = m_x + m_width / 2.0f, cy = m_y + m_height / 2.0f;
    // m[2][3] is 0 when w does not depend on depth, that is, for an orthographic projection. A
    // camera given a perspective matrix therefore stays perspective, though the matrix itself is
    // replaced.
    if (m_proj.m[2][3] == 0.0f)
        BuildOrthoView(cx, cy);
    else
        BuildPerspectiveView(cx, cy);
}

void CCamera::Apply()
{
    if (m_dirty) Rebuild();
    if (m_proj.m[2][3] == 0.0f) {
        // Maps the midpoints of the four clip-space edges back to the room. Their distances give
        // the true width and height even for a turned view or matrices set by a script, where
        // m_width and m_height may not apply.
        const Vector3 r = Transform(m_invViewProj, 1.0f, 0.0f, 0.0f), l = Transform(m_invViewProj, -1.0f, 0.0f, 0.0f);
        const Vector3 t = Transform(m_invViewProj, 0.0f, 1.0f, 0.0f), b = Transform(m_invViewProj, 0.0f, -1.0f, 0.0f);
        const float width = std::sqrt((r.x - l.x) * (r.x - l.x) + (r.y - l.y) * (r.y - l.y));
        const float height = std::sqrt((t.x - b.x) * (t.x - b.x) + (t.y - b.y) * (t.y - b.y));
        // The last row of the inverse view is the eye's position, which is the centre of the view.
        const float cx = m_invView.m[3][0], cy = m_invView.m[3][1];
        float vx = t.x - b.x, vy = t.y - b.y;
        const float length = std::sqrt(vx * vx + vy * vy);
        float angle = 0.0f;
        if (length > 0.0f) {
            vx /= length;
            vy /= length;
            // Rounding can push the unit vector slightly past 1, and acos would then give NaN.
            float c = vy < -1.0f ? -1.0f : (vy > 1.0f ? 1.0f : vy);
            angle = std::acos(c);
            // acos covers just half a turn, so the sign of x picks the other half: the direction
            // (-1, 0) gives 90 degrees from acos and 270 after this.
            if (vx < 0.0f) angle = 6.2831855f - angle;
            angle = angle * 360.0f / 6.2831855f;
        }
        Graphics_SetViewArea(cx - width / 2.0f, cy - height / 2.0f, width, height, angle);
    } else {
        // A perspective view has no single rectangle in the room, so the whole room stands in for
        // it, or 1 x 1 without a room.
        int32_t w = 1, h = 1;
        if (Run_Room != nullptr) {
            w = Run_Room->m_width;
            h = Run_Room->m_height;
        }
        Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    }
    // The flip for the render target goes into a copy, so applying the camera twice does not flip
    // it twice.
    const Matrix projection = Graphics_GetRenderTargetSign() == -1.0f ? m_proj : YNegated(m_proj);
    GR_D3D_SetMatrices(nullptr, &m_view, &projection);
    Graphics_InvalidateCullRect();
}

void CCamera::Update()
{
    // A script that ran replaces the following altogether; it may have moved the camera, hence the
    // check for a rebuild.
    if (RunScript(&m_scripts[kUpdate])) {
        if (m_dirty) Rebuild();
        return;
    }
    if (CInstance* instance = FollowedInstance(m_target)) {
        // Following needs only the position; the box is brought up to date all the same.
        Place_UpdateBoundingBox(instance);
        // Whole coordinates keep the view from shifting with fractions of the target's position.
        const float tx = std::floor(instance->x), ty = std::floor(instance->y);
        const bool haveRoom = Run_Room != nullptr;
        const float roomW = haveRoom ? static_cast<float>(Run_Room->m_width) : 0.0f;
        const float roomH = haveRoom ? static_cast<float>(Run_Room->m_height) : 0.0f;
        const float nx = Camera_FollowAxis(m_x, m_width, m_borderX, m_speedX, tx, roomW, haveRoom);
        const float ny = Camera_FollowAxis(m_y, m_height, m_borderY, m_speedY, ty, roomH, haveRoom);
        m_x = nx;
        m_y = ny;
        Rebuild();
    }
    // Covers a camera without a target that was changed by a setter; after following, Rebuild has
    // already cleared the mark.
    if (m_dirty) Rebuild();
}

void CCamera::CopyViewFrom(const CCamera& o)
{
    // The id, target, speeds, borders and scripts stay this camera's own. The dirty mark is copied
    // too, so stale matrices remain known as stale.
    m_proj = o.m_proj;
    m_view = o.m_view;
    m_viewProj = o.m_viewProj;
    m_invProj = o.m_invProj;
    m_invView = o.m_invView;
    m_invViewProj = o.m_invViewProj;
    m_x = o.m_x;
    m_y = o.m_y;
    m_width = o.m_width;
    m_height = o.m_height;
    m_angle = o.m_angle;
    m_2D = o.m_2D;
    m_dirty = o.m_dirty;
}

void CCamera::SetBeginScript(const RValue* value)
{
    ScriptSlot_Store(m_proxy, m_scripts, 3, &m_scripts[kBegin], value, "camera_set_begin_script");
}
void CCamera::SetEndScript(const RValue* value) { ScriptSlot_Store(m_proxy, m_scripts, 3, &m_scripts[kEnd], value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue* value)
{
    ScriptSlot_Store(m_proxy, m_scripts, 3, &m_scripts[kUpdate], value, "camera_set_update_script");
}

bool CCamera::RunScript(const RValue* value)
{
    // The kind is tested first so that a method value is not converted to a number.
    if (value->Kind() != VALUE_OBJECT && RValue_ToInt32(value) == -1) return false;
    // event_object reads the camera's id while its script runs.
    const int32_t saved = g_VMRunningCode.index;
    g_VMRunningCode.index = m_id;
    // The destructor puts the old index back on every way out, after the script's result has been
    // obtained.
    struct Restore {
        int32_t saved;
        ~Restore() { g_VMRunningCode.index = saved; }
    } restore{saved};
    CInstance* self = g_manager.scriptInstance;
    return ScriptSlot_Run(value, self, self);
}

// ---------------------------------------------------------------------------------------------
// The manager

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    const int32_t slot = FreeSlot();
    g_manager.cameras[slot] = camera;
    camera->m_id = slot;
    // The next lookup is likely to be for the new camera.
    g_manager.cached = slot;
    return camera;
}

void CCameraManager::AddCameraAt(CCamera* camera, int32_t index)
{
    if (camera == nullptr) return;
    if (index < 0) {
        const int32_t slot = FreeSlot();
        g_manager.cameras[slot] = camera;
        camera->m_id = slot;
        return;
    }
    EnsureArray();
    if (index >= g_manager.capacity) {
        int32_t capacity = g_manager.capacity * 2;
        // An index far past the end leaves room for more: index 5 with capacity 2 gives 21.
        if (capacity <= index) capacity = index + 16;
        Grow(capacity);
    }
    if (CCamera* old = g_manager.cameras[index]) {
        if (g_manager.cached == index) g_manager.cached = -1;
        // The array owns the previous camera at this index, so it is deleted before the new one
        // takes its place.
        FreeCamera(old);
    }
    camera->m_id = index;
    g_manager.cameras[index] = camera;
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    if (id == -1 || g_manager.cameras == nullptr) return -1;
    const int32_t c = g_manager.cached;
    if (c >= 0 && c < g_manager.capacity && g_manager.cameras[c] != nullptr && g_manager.cameras[c]->m_id == id) return c;
    for (int32_t i = 0; i < g_manager.capacity; ++i)
        if (g_manager.cameras[i] != nullptr && g_manager.cameras[i]->m_id == id) {
            g_manager.cached = i;
            return i;
        }
    return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    if (id == -1 || g_manager.cameras == nullptr) return nullptr;
    const int32_t c = g_manager.cached;
    if (c >= 0 && c < g_manager.capacity && g_manager.cameras[c] != nullptr && g_manager.cameras[c]->m_id == id) return g_manager.cameras[c];
    for (CCamera* camera : g_manager.viewCameras)
        if (camera != nullptr && camera->m_id == id) return camera;
    const int32_t slot = FindIndex(id);
    return slot >= 0 ? g_manager.cameras[slot] : nullptr;
}

CCamera* CCameraManager::GetActiveCamera() { return g_manager.active; }
// An unknown id leaves no active camera.
void CCameraManager::SetActive(int32_t id) { g_manager.active = GetCamera(id); }

void CCameraManager::DestroyCamera(int32_t id)
{
    const int32_t slot = FindIndex(id);
    if (slot < 0) return;
    FreeCamera(g_manager.cameras[slot]);
    g_manager.cameras[slot] = nullptr;
    if (g_manager.cached == slot) g_manager.cached = -1;
    // Runs after the slot is emptied, so the lookups cannot bring back the deleted camera.
    UpdateViewCameras();
}

void CCameraManager::DestroyAll()
{
    if (g_manager.cameras != nullptr)
        for (int32_t i = 0; i < g_manager.capacity; ++i) {
            // Reserved cameras go as well; the array itself is kept for reuse.
            FreeCamera(g_manager.cameras[i]);
            g_manager.cameras[i] = nullptr;
        }
    g_manager.active = nullptr;
    g_manager.cached = -1;
    g_manager.reserved = 0;
    for (CCamera*& entry : g_manager.viewCameras) entry = nullptr;
    DefaultCameraId = -1;
}

void CCameraManager::UpdateViewCameras()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    g_manager.viewCameras[0] = GetCamera(DefaultCameraId);
    for (int i = 0; i < kRoomViewCount; ++i) {
        g_manager.viewCameras[i + 1] = GetCamera(room->m_pViews[i]->camera);
    }
}

void CCameraManager::StartRoom()
{
    ScriptInstance_Make(g_manager.scriptInstance);
    UpdateViewCameras();
}

void CCameraManager::EndRoom()
{
    ScriptInstance_Drop(g_manager.scriptInstance);
    // Frees the cameras marked m_roomView unless m_keep is set; those without the mark outlive the
    // room.
    if (g_manager.cameras != nullptr)
        for (int32_t i = g_manager.reserved; i < g_manager.capacity; ++i) {
            CCamera* camera = g_manager.cameras[i];
            if (camera != nullptr && camera->m_roomView && !camera->m_keep) {
                FreeCamera(camera);
                g_manager.cameras[i] = nullptr;
                if (g_manager.cached == i) g_manager.cached = -1;
            }
        }
    for (CCamera*& entry : g_manager.viewCameras) entry = nullptr;
}

CCamera* CCameraManager::CreateFromRoomView(const CView& view)
{
    CCamera* camera = CreateCamera();
    camera->m_x = view.viewX;
    camera->m_y = view.viewY;
    camera->m_width = view.viewWidth;
    camera->m_height = view.viewHeight;
    camera->m_speedX = static_cast<float>(view.hspeed);
    camera->m_speedY = static_cast<float>(view.vspeed);
    camera->m_borderX = static_cast<float>(view.hborder);
    camera->m_borderY = static_cast<float>(view.vborder);
    camera->m_target = view.object;
    camera->m_angle = 0.0f;
    camera->BuildOrthoView(camera->m_x + camera->m_width / 2.0f, camera->m_y + camera->m_height / 2.0f);
    return camera;
}

CCamera* CCameraManager::CopyCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    CCamera* copy = CreateCamera();
    copy->m_x = source->m_x;
    copy->m_y = source->m_y;
    copy->m_width = source->m_width;
    copy->m_height = source->m_height;
    copy->m_speedX = source->m_speedX;
    copy->m_speedY = source->m_speedY;
    copy->m_borderX = source->m_borderX;
    copy->m_borderY = source->m_borderY;
    copy->m_angle = source->m_angle;
    copy->m_target = source->m_target;
    copy->SetBeginScript(&source->m_scripts[CCamera::kBegin]);
    copy->SetEndScript(&source->m_scripts[CCamera::kEnd]);
    copy->SetUpdateScript(&source->m_scripts[CCamera::kUpdate]);
    copy->SetViewMatrix(source->m_view);
    copy->SetProjMatrix(source->m_proj);
    // Whatever the source was, the copy belongs to the room and goes at EndRoom, unless m_keep
    // came along from the source.
    copy->m_roomView = true;
    copy->m_keep = source->m_keep;
    return copy;
}

void CCameraManager::SetReservedBoundary(int32_t slot) { g_manager.reserved = slot > 0 ? slot : 0; }
int32_t CCameraManager::Capacity() { return g_manager.capacity; }
CInstance* CCameraManager::ScriptInstance() { return g_manager.scriptInstance; }

// A previous default camera is not destroyed; just the id is replaced.
void Room_CreateDefaultCamera() { DefaultCameraId = CCameraManager::CreateCamera()->GetId(); }

// ---------------------------------------------------------------------------------------------
// Colours

uint32_t Colour_MergeRounded(uint32_t a, uint32_t b, double amount) { return Colour_Merge(a, b, static_cast<float>(amount)); }

uint32_t Colour_SetAlphaByte(uint32_t colour, uint32_t alpha) { return Colour_WithAlpha(colour, alpha); }
