// The camera and view built-ins, and the views of the current room as scripts read and write
// them (the view variables go through the same two routines).
#include <cmath>

#include "gfx/Graphics.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "value/Array.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// The nearest integer, halves to even; NaN and values beyond 32 bits give 0.
int32_t Rounded(double v)
{
    // The test is negated so that NaN, which fails every ordering comparison, takes the early
    // return too. It works on the magnitude, so -2147483648 is refused along with 2147483648.
    if (!(std::fabs(v) < 2147483648.0)) return 0;
    // A plain cast would drop the fraction: 3.7 would become 3. In the default rounding mode
    // nearbyint gives 4, and for the halves it gives 2 for 2.5 and 4 for 3.5.
    return static_cast<int32_t>(std::nearbyint(v));
}

// Null stands both for no current room and for an index outside 0 to kRoomViewCount - 1. View_Get
// turns it into -1 and View_Set into no action, so neither raises an error.
CView* ViewOf(int32_t index)
{
    if (Run_Room == nullptr || index < 0 || index >= kRoomViewCount) return nullptr;
    return Run_Room->m_pViews[index];
}

// The camera the first argument names, with the result first set to -1 and the argument count
// checked (a wrong count raises "<name>() - wrong number of arguments"); null for none.
CCamera* CameraArg(RValue* result, int32_t argc, RValue* args, int32_t count, const char* name)
{
    // Set before the checks so that every early exit leaves -1 behind. Getter bodies overwrite it
    // afterwards; setter bodies leave it, so their scripts read -1 even on success.
    RValue_InitReal(result, -1.0);
    if (argc != count) {
        VM_Error("%s() - wrong number of arguments", name);
        return nullptr;
    }
    // An id without a camera is not an error: GetCamera gives null and the calling built-in
    // returns quietly with -1.
    return CCameraManager::GetCamera(Arg_GetInt32(args, argc, 0));
}

// Makes the handler around an existing function##Body, which must be defined above its use. The
// body runs with a live camera and exactly count arguments, which is why the bodies may read
// args[1] without looking at argc.
#define QV_CAMERA_BUILTIN(function, name, count)                                          \
    void function(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)    \
    {                                                                                     \
        CCamera* c = CameraArg(result, argc, args, count, name);                          \
        if (c == nullptr) return;                                                         \
        function##Body(c, result, argc, args);                                            \
    }

// ---- making, destroying, applying ----

void F_CameraCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    RValue_InitReal(result, -1.0);
    if (argc != 0) {
        VM_Error("camera_create() - doesn't take any arguments");
        return;
    }
    // The id handed to the script is the slot the manager found for the camera, so an id can come
    // round again after its camera is destroyed.
    RValue_InitReal(result, CCameraManager::CreateCamera()->GetId());
}

// The rectangle is required and the other six arguments are optional. With (0, 0, 640, 480) the
// camera follows nothing, has angle 0 and borders 0, and would follow without a speed limit.
void F_CameraCreateView(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, -1.0);
    if (argc < 4) {
        VM_Error("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* c = CCameraManager::CreateCamera();
    c->m_x = Arg_GetFloat(args, argc, 0);
    c->m_y = Arg_GetFloat(args, argc, 1);
    c->m_width = Arg_GetFloat(args, argc, 2);
    c->m_height = Arg_GetFloat(args, argc, 3);
    c->m_angle = argc > 4 ? Arg_GetFloat(args, argc, 4) : 0.0f;
    c->m_target = argc > 5 ? Arg_GetInt32(args, argc, 5) : -1;
    // A negative speed means no limit in Camera_FollowAxis; 0 would hold the view still on that
    // axis.
    c->m_speedX = argc > 6 ? Arg_GetFloat(args, argc, 6) : -1.0f;
    c->m_speedY = argc > 7 ? Arg_GetFloat(args, argc, 7) : -1.0f;
    c->m_borderX = argc > 8 ? Arg_GetFloat(args, argc, 8) : 0.0f;
    c->m_borderY = argc > 9 ? Arg_GetFloat(args, argc, 9) : 0.0f;
    // Builds the matrices at once instead of marking the camera dirty. The projection is still the
    // constructor's identity, whose m[2][3] is 0, so an orthographic view results.
    c->Rebuild();
    RValue_InitReal(result, c->GetId());
}

void F_CameraDestroyBody(CCamera* c, RValue*, int32_t, RValue*)
{
    // GetCamera(-1) is null, so this leaves no active camera. It must come before the destruction,
    // while c can still be compared.
    if (CCameraManager::GetActiveCamera() == c) CCameraManager::SetActive(-1);
    CCameraManager::DestroyCamera(c->GetId());
}
// After this the camera's memory is gone, and UpdateViewCameras has looked up the view cameras
// again.
QV_CAMERA_BUILTIN(F_CameraDestroy, "camera_destroy", 1)

void F_CameraApplyBody(CCamera* c, RValue*, int32_t, RValue*) { c->Apply(); }
// Sends the camera to the graphics layer but does not make it the active one; camera_get_active
// keeps its answer.
QV_CAMERA_BUILTIN(F_CameraApply, "camera_apply", 1)

void F_CameraGetActive(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    const CCamera* c = CCameraManager::GetActiveCamera();
    RValue_InitReal(result, c != nullptr ? c->GetId() : -1);
}

// The id is looked up instead of being returned directly, so a default that no longer finds a
// camera reads as -1.
void F_CameraGetDefault(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    const CCamera* c = CCameraManager::GetCamera(DefaultCameraId);
    RValue_InitReal(result, c != nullptr ? c->GetId() : -1);
}

// An id without a camera leaves the old default in place. The manager's pointer to the default
// camera follows at the next UpdateViewCameras, not here.
void F_CameraSetDefault(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    if (CCameraManager::GetCamera(id) != nullptr) DefaultCameraId = id;
}

// ---- matrices ----

// The 16 entries of an array argument; false (after the runtime error) for anything else.
bool MatrixArg(const RValue* value, const char* name, Matrix* m)
{
    // The kind has to be tested first, since pArray means something just for arrays; an array
    // value without storage is turned away by the same error.
    if (value->Kind() != VALUE_ARRAY || value->pArray == nullptr) {
        VM_Error("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    const RefDynamicArrayOfRValue* a = value->pArray;
    if (a->m_length != 16) {
        VM_Error("%s() - must be 16 entries in array", name);
        return false;
    }
    // Fills the matrix row by row: entry k lands in m[k / 4][k % 4]. Entry 12 becomes m[3][0], the
    // x translation for the row vectors used by the cameras.
    for (int k = 0; k < 16; ++k) (&m->m[0][0])[k] = static_cast<float>(RValue_ToReal(&a->m_Array[k]));
    return true;
}

void F_CameraSetViewMatBody(CCamera* c, RValue*, int32_t, RValue* args)
{
    Matrix m;
    // On a bad array the runtime error has been raised and the camera keeps its matrices.
    if (!MatrixArg(&args[1], "camera_set_view_mat", &m)) return;
    // A pending rebuild has to happen now. Left for later, it would run in the next Apply or
    // Update and replace the matrix set here by one made from the rectangle. A later change of
    // position, size or angle does replace it.
    if (c->IsDirty()) c->Rebuild();
    c->SetViewMatrix(m);
}
QV_CAMERA_BUILTIN(F_CameraSetViewMat, "camera_set_view_mat", 2)

void F_CameraSetProjMatBody(CCamera* c, RValue*, int32_t, RValue* args)
{
    Matrix m;
    if (!MatrixArg(&args[1], "camera_set_proj_mat", &m)) return;
    // Rebuild picks orthographic or perspective from the projection it finds, so the pending one
    // must see the old matrix. From then on m[2][3] of the new matrix makes that choice: 0 keeps
    // later rebuilds orthographic, anything else perspective.
    if (c->IsDirty()) c->Rebuild();
    c->SetProjMatrix(m);
}
QV_CAMERA_BUILTIN(F_CameraSetProjMat, "camera_set_proj_mat", 2)

void ReturnMatrix(RValue* result, const Matrix& m)
{
    double values[16];
    // The same row order as MatrixArg, so an array read from one camera can be set on another
    // unchanged.
    for (int k = 0; k < 16; ++k) values[k] = (&m.m[0][0])[k];
    Graphics_ReturnRealArray(result, 16, values);
}

void F_CameraGetViewMatBody(CCamera* c, RValue* result, int32_t, RValue*)
{
    // While the camera is dirty its matrices still describe the previous rectangle, so they are
    // brought up to date before being read.
    if (c->IsDirty()) c->Rebuild();
    ReturnMatrix(result, c->GetViewMatrix());
}
QV_CAMERA_BUILTIN(F_CameraGetViewMat, "camera_get_view_mat", 1)

void F_CameraGetProjMatBody(CCamera* c, RValue* result, int32_t, RValue*)
{
    if (c->IsDirty()) c->Rebuild();
    Matrix m = c->GetProjMatrix();
    // Gives the script the projection as Apply would send it to the device for the current render
    // target. With a sign other than -1 the y column is negated, so an m[1][1] of 0.5 reads as
    // -0.5. The flip is done on a copy; the camera's own matrix stays as it is.
    if (Graphics_GetRenderTargetSign() != -1.0f) {
        Matrix flip, flipped;
        Matrix_SetIdentity(&flip);
        flip.m[1][1] = -1.0f;
        Matrix_Multiply(&flipped, &m, &flip);
        m = flipped;
    }
    ReturnMatrix(result, m);
}
QV_CAMERA_BUILTIN(F_CameraGetProjMat, "camera_get_proj_mat", 1)

// ---- scripts ----

void F_CameraSetUpdateScriptBody(CCamera* c, RValue*, int32_t, RValue* args) { c->SetUpdateScript(&args[1]); }
QV_CAMERA_BUILTIN(F_CameraSetUpdateScript, "camera_set_update_script", 2)
void F_CameraSetBeginScriptBody(CCamera* c, RValue*, int32_t, RValue* args) { c->SetBeginScript(&args[1]); }
QV_CAMERA_BUILTIN(F_CameraSetBeginScript, "camera_set_begin_script", 2)
void F_CameraSetEndScriptBody(CCamera* c, RValue*, int32_t, RValue* args) { c->SetEndScript(&args[1]); }
QV_CAMERA_BUILTIN(F_CameraSetEndScript, "camera_set_end_script", 2)

void F_CameraGetUpdateScriptBody(CCamera* c, RValue* result, int32_t, RValue*) { RValue_Copy(result, &c->m_scripts[CCamera::kUpdate]); }
// A slot that was not set holds the -1 stored by the constructor, so the script gets -1 for it.
QV_CAMERA_BUILTIN(F_CameraGetUpdateScript, "camera_get_update_script", 1)
void F_CameraGetBeginScriptBody(CCamera* c, RValue* result, int32_t, RValue*) { RValue_Copy(result, &c->m_scripts[CCamera::kBegin]); }
QV_CAMERA_BUILTIN(F_CameraGetBeginScript, "camera_get_begin_script", 1)
void F_CameraGetEndScriptBody(CCamera* c, RValue* result, int32_t, RValue*) { RValue_Copy(result, &c->m_scripts[CCamera::kEnd]); }
QV_CAMERA_BUILTIN(F_CameraGetEndScript, "camera_get_end_script", 1)

// ---- the view rectangle and following ----

void F_CameraSetViewPosBody(CCamera* c, RValue*, int32_t argc, RValue* args)
{
    c->m_x = Arg_GetFloat(args, argc, 1);
    c->m_y = Arg_GetFloat(args, argc, 2);
    // Marks the matrices stale without remaking them. Apply, Update and the matrix built-ins
    // rebuild on demand, so setting position, size and angle in a row costs one rebuild.
    c->m_dirty = true;
}
QV_CAMERA_BUILTIN(F_CameraSetViewPos, "camera_set_view_pos", 3)

void F_CameraSetViewSizeBody(CCamera* c, RValue*, int32_t argc, RValue* args)
{
    // The position stays, so the rectangle grows to the right and downwards: at x 100, going from
    // width 640 to 800 moves the centre from 420 to 500.
    c->m_width = Arg_GetFloat(args, argc, 1);
    c->m_height = Arg_GetFloat(args, argc, 2);
    c->m_dirty = true;
}
QV_CAMERA_BUILTIN(F_CameraSetViewSize, "camera_set_view_size", 3)

void F_CameraSetViewSpeedBody(CCamera* c, RValue*, int32_t argc, RValue* args)
{
    // No dirty mark is needed here or for the borders: Update reads these values when following,
    // and no matrix depends on them.
    c->m_speedX = Arg_GetFloat(args, argc, 1);
    c->m_speedY = Arg_GetFloat(args, argc, 2);
}
QV_CAMERA_BUILTIN(F_CameraSetViewSpeed, "camera_set_view_speed", 3)

void F_CameraSetViewBorderBody(CCamera* c, RValue*, int32_t argc, RValue* args)
{
    // A border of half the view or more keeps the target centred: 320 with a width of 640 does so
    // on the x axis.
    c->m_borderX = Arg_GetFloat(args, argc, 1);
    c->m_borderY = Arg_GetFloat(args, argc, 2);
}
QV_CAMERA_BUILTIN(F_CameraSetViewBorder, "camera_set_view_border", 3)

void F_CameraSetViewAngleBody(CCamera* c, RValue*, int32_t argc, RValue* args)
{
    // In degrees; the matrix builders negate it and convert it to radians.
    c->m_angle = Arg_GetFloat(args, argc, 1);
    c->m_dirty = true;
}
QV_CAMERA_BUILTIN(F_CameraSetViewAngle, "camera_set_view_angle", 2)

void F_CameraSetViewTargetBody(CCamera* c, RValue*, int32_t argc, RValue* args) { c->m_target = Arg_GetInt32(args, argc, 1); }
// A target from 100000 up is an instance id, a smaller one an object index, and a negative one
// means none. The view moves at the next Update.
QV_CAMERA_BUILTIN(F_CameraSetViewTarget, "camera_set_view_target", 2)

#define QV_CAMERA_GETTER(function, name, expression)                                          \
    void function##Body(CCamera* c, RValue* result, int32_t, RValue*) { RValue_InitReal(result, expression); } \
    QV_CAMERA_BUILTIN(function, name, 1)

QV_CAMERA_GETTER(F_CameraGetViewX, "camera_get_view_x", c->m_x)
QV_CAMERA_GETTER(F_CameraGetViewY, "camera_get_view_y", c->m_y)
QV_CAMERA_GETTER(F_CameraGetViewWidth, "camera_get_view_width", c->m_width)
QV_CAMERA_GETTER(F_CameraGetViewHeight, "camera_get_view_height", c->m_height)
QV_CAMERA_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", c->m_speedX)
QV_CAMERA_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", c->m_speedY)
QV_CAMERA_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", c->m_borderX)
QV_CAMERA_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", c->m_borderY)
QV_CAMERA_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", c->m_angle)
QV_CAMERA_GETTER(F_CameraGetViewTarget, "camera_get_view_target", c->m_target)

// ---- views ----

template <ViewField field>
void F_ViewGet(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A bad index needs no check here, because View_Get answers -1 for it.
    RValue_InitReal(result, View_Get(field, Arg_GetInt32(args, argc, 0)));
}

template <ViewField field>
void F_ViewSet(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The result is left as the caller prepared it. The value is read as a real, and View_Set
    // decides for the field whether to round it.
    View_Set(field, Arg_GetInt32(args, argc, 0), Arg_GetReal(args, argc, 1));
}

}  // namespace

// A missing view gives -1, which a script cannot tell from a field that holds -1, such as a view's
// camera id.
double View_Get(ViewField field, int32_t index)
{
    const CView* v = ViewOf(index);
    if (v == nullptr) return -1.0;
    switch (field) {
    case ViewField::Camera: return v->camera;
    case ViewField::Visible: return v->visible ? 1.0 : 0.0;
    case ViewField::XPort: return v->portX;
    case ViewField::YPort: return v->portY;
    case ViewField::WPort: return v->portWidth;
    case ViewField::HPort: return v->portHeight;
    case ViewField::SurfaceId: return v->surface;
    case ViewField::XView: return v->viewX;
    case ViewField::YView: return v->viewY;
    case ViewField::WView: return v->viewWidth;
    case ViewField::HView: return v->viewHeight;
    case ViewField::Angle: return v->angle;
    case ViewField::HBorder: return v->hborder;
    case ViewField::VBorder: return v->vborder;
    case ViewField::HSpeed: return v->hspeed;
    case ViewField::VSpeed: return v->vspeed;
    case ViewField::Object: return v->object;
    }
    // Reached just by a field value without a case above.
    return -1.0;
}

void View_Set(ViewField field, int32_t index, double value)
{
    CView* v = ViewOf(index);
    if (v == nullptr) return;
    // The fields of the view rectangle and the angle take this float. The whole-number fields go
    // from the double through Rounded instead, since a float cannot hold every integer above
    // 16777216: 16777217 would turn into 16777216.
    const float f = static_cast<float>(value);
    switch (field) {
    case ViewField::Camera:
        v->camera = Rounded(value);
        // The manager holds a camera pointer for each view; without this call it would keep
        // pointing at the view's former camera.
        CCameraManager::UpdateViewCameras();
        break;
    // Rounded first, so 0.5 hides the view (it rounds to 0) and 0.6 shows it. Negative values and
    // NaN hide it.
    case ViewField::Visible: v->visible = Rounded(value) > 0; break;
    case ViewField::XPort: v->portX = Rounded(value); break;
    case ViewField::YPort: v->portY = Rounded(value); break;
    case ViewField::WPort: v->portWidth = Rounded(value); break;
    case ViewField::HPort: v->portHeight = Rounded(value); break;
    case ViewField::SurfaceId: v->surface = Rounded(value); break;
    // Changes the view's own rectangle; no camera is moved by this write.
    case ViewField::XView: v->viewX = f; break;
    case ViewField::YView: v->viewY = f; break;
    case ViewField::WView: v->viewWidth = f; break;
    case ViewField::HView: v->viewHeight = f; break;
    case ViewField::Angle: v->angle = f; break;
    case ViewField::HBorder: v->hborder = Rounded(value); break;
    case ViewField::VBorder: v->vborder = Rounded(value); break;
    case ViewField::HSpeed: v->hspeed = Rounded(value); break;
    case ViewField::VSpeed: v->vspeed = Rounded(value); break;
    case ViewField::Object: v->object = Rounded(value); break;
    }
}

void Camera_RegisterBuiltins()
{
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // The count for camera_create_view is its minimum of 4, though the handler reads up to ten.
    // The fields from XView to Object have no entry here; they are reached by calling View_Get and
    // View_Set directly.
    static const Entry kEntries[] = {
        {"camera_create", F_CameraCreate, 0},
        {"camera_create_view", F_CameraCreateView, 4},
        {"camera_destroy", F_CameraDestroy, 1},
        {"camera_apply", F_CameraApply, 1},
        {"camera_get_active", F_CameraGetActive, 0},
        {"camera_get_default", F_CameraGetDefault, 0},
        {"camera_set_default", F_CameraSetDefault, 1},
        {"camera_set_view_mat", F_CameraSetViewMat, 2},
        {"camera_set_proj_mat", F_CameraSetProjMat, 2},
        {"camera_set_update_script", F_CameraSetUpdateScript, 2},
        {"camera_set_begin_script", F_CameraSetBeginScript, 2},
        {"camera_set_end_script", F_CameraSetEndScript, 2},
        {"camera_set_view_pos", F_CameraSetViewPos, 3},
        {"camera_set_view_size", F_CameraSetViewSize, 3},
        {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
        {"camera_set_view_border", F_CameraSetViewBorder, 3},
        {"camera_set_view_angle", F_CameraSetViewAngle, 2},
        {"camera_set_view_target", F_CameraSetViewTarget, 2},
        {"camera_get_view_mat", F_CameraGetViewMat, 1},
        {"camera_get_proj_mat", F_CameraGetProjMat, 1},
        {"camera_get_update_script", F_CameraGetUpdateScript, 1},
        {"camera_get_begin_script", F_CameraGetBeginScript, 1},
        {"camera_get_end_script", F_CameraGetEndScript, 1},
        {"camera_get_view_x", F_CameraGetViewX, 1},
        {"camera_get_view_y", F_CameraGetViewY, 1},
        {"camera_get_view_width", F_CameraGetViewWidth, 1},
        {"camera_get_view_height", F_CameraGetViewHeight, 1},
        {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
        {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
        {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
        {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
        {"camera_get_view_angle", F_CameraGetViewAngle, 1},
        {"camera_get_view_target", F_CameraGetViewTarget, 1},
        {"view_get_camera", F_ViewGet<ViewField::Camera>, 1},
        {"view_get_visible", F_ViewGet<ViewField::Visible>, 1},
        {"view_get_xport", F_ViewGet<ViewField::XPort>, 1},
        {"view_get_yport", F_ViewGet<ViewField::YPort>, 1},
        {"view_get_wport", F_ViewGet<ViewField::WPort>, 1},
        {"view_get_hport", F_ViewGet<ViewField::HPort>, 1},
        {"view_get_surface_id", F_ViewGet<ViewField::SurfaceId>, 1},
        {"view_set_camera", F_ViewSet<ViewField::Camera>, 2},
        {"view_set_visible", F_ViewSet<ViewField::Visible>, 2},
        {"view_set_xport", F_ViewSet<ViewField::XPort>, 2},
        {"view_set_yport", F_ViewSet<ViewField::YPort>, 2},
        {"view_set_wport", F_ViewSet<ViewField::WPort>, 2},
        {"view_set_hport", F_ViewSet<ViewField::HPort>, 2},
        {"view_set_surface_id", F_ViewSet<ViewField::SurfaceId>, 2},
    };
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.handler, e.argc);
}
