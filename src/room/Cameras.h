// Cameras: a view matrix and a projection with their products and inverses, the room rectangle
// they were built from, a target to follow within borders and speed limits, and three script
// slots; one manager owns them all, and a camera's id is its slot there. Also the views of the
// current room as scripts read and write them.
#pragma once

#include <cstdint>

#include "object/ViewField.h"
#include "platform/Matrix.h"
#include "value/RValue.h"

class CInstance;
class Layer_GCProxy;
class IValueBuffer;
struct CameraSaveSection;
struct CView;

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void SetViewMatrix(const Matrix& m);
    void SetProjMatrix(const Matrix& m);
    void BuildOrthoView(float cx, float cy);
    void BuildPerspectiveView(float cx, float cy);
    void Rebuild();
    // Onto the graphics layer: the view area and the matrices.
    void Apply();
    // The per-frame update: the update script, else following the target.
    void Update();
    void CopyViewFrom(const CCamera& other);

    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetUpdateScript(const RValue* value);
    // Runs a script slot; false when it holds no script.
    bool RunScript(const RValue* value);
    void RunBeginScript() { RunScript(&m_scripts[kBegin]); }
    void RunEndScript() { RunScript(&m_scripts[kEnd]); }
    void ReleaseScripts();

    int32_t GetId() const { return m_id; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetAngle() const { return m_angle; }
    bool IsOrthographic() const { return m_2D; }
    bool IsDirty() const { return m_dirty; }
    void SetX(float v) { m_x = v; }
    void SetY(float v) { m_y = v; }
    void SetWidth(float v) { m_width = v; }
    void SetHeight(float v) { m_height = v; }
    void SetAngle(float v) { m_angle = v; }
    Matrix GetProjMatrix() const { return m_proj; }
    Matrix GetViewMatrix() const { return m_view; }
    Matrix GetViewProjMatrix() const { return m_viewProj; }
    Matrix GetInverseViewProjMatrix() const { return m_invViewProj; }

    enum { kBegin = 0, kEnd = 1, kUpdate = 2 };

    Layer_GCProxy* m_proxy = nullptr;
    Matrix m_proj{}, m_view{}, m_viewProj{}, m_invProj{}, m_invView{}, m_invViewProj{};
    float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    float m_speedX = 0, m_speedY = 0, m_borderX = 0, m_borderY = 0;
    float m_angle = 0;
    int32_t m_target = -1;
    int32_t m_id = -1;
    RValue m_scripts[3];
    bool m_2D = true;
    bool m_dirty = false;
    bool m_roomView = false;
    bool m_keep = false;

private:
    void UpdateProducts();
};

class CCameraManager {
public:
    static CCamera* CreateCamera();
    static void AddCameraAt(CCamera* camera, int32_t index);
    static CCamera* GetCamera(int32_t id);
    static int32_t FindIndex(int32_t id);
    static CCamera* GetActiveCamera();
    static void SetActive(int32_t id);
    static void DestroyCamera(int32_t id);
    // Destroys every camera (a game data file of the newer format is loaded, and shut-down).
    static void DestroyAll();
    static void UpdateViewCameras();
    // The room start's and end's part (layer mode): the camera script instance and the view
    // cameras; at the end the copies made for the room's views go unless kept.
    static void StartRoom();
    static void EndRoom();
    // A camera for a view of a room record.
    static CCamera* CreateFromRoomView(const CView& view);
    static CCamera* CopyCamera(int32_t id);
    // The first slot new cameras may take (after the game data's rooms are read, the slot of
    // the last camera made).
    static void SetReservedBoundary(int32_t slot);
    static int32_t Capacity();
    static CInstance* ScriptInstance();
    // The camera section of a saved game (room/RoomSave.cpp): every slot, each present one with
    // its camera's record. Loading replaces every camera by the section's (read and checked
    // already); the default camera survives when the save lacks it.
    static bool WriteSaved(IValueBuffer* buffer);
    static void LoadSaved(const CameraSaveSection& section);
};

// The camera for drawing without views and for the GUI.
extern int32_t DefaultCameraId;

// Makes the default camera (the chunk walk of newer-format data).
void Room_CreateDefaultCamera();
// A camera set to show a room rectangle (cached ready-made views for rectangles that recur; room
// drawing's own count of drawn frames stamps their use).
void Room_SetupCameraView(CCamera* camera, float x, float y, float width, float height, float angle);
// The same on the default camera, which becomes the active camera.
void Room_SetupDefaultCameraView(float x, float y, float width, float height, float angle);

// Two colour routines of the draw primitives: channel-wise a x (1 - amount) + b x amount to the
// nearest integer, and the alpha byte put on a 0xBBGGRR colour.
uint32_t Colour_MergeRounded(uint32_t a, uint32_t b, double amount);
uint32_t Colour_SetAlphaByte(uint32_t colour, uint32_t alpha);

// ---- the views of the current room as scripts see them ----
// The fields behind view_camera, view_visible, view_xport, view_yport, view_wport, view_hport,
// view_surface_id, and the view rectangle of the older mode (object/ViewField.h).
// The value of a view's field; -1 without a current room or for a view outside 0-7.
double View_Get(ViewField field, int32_t view);
// Stores a view's field; nothing without a current room or for a view outside 0-7.
void View_Set(ViewField field, int32_t view, double value);

// The camera and view built-ins, registered at initialisation.
void Camera_RegisterBuiltins();
