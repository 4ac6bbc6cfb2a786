// The frame around all drawing: graphics start-up on the game window, the begin and end of
// each frame, the size of the drawing area, the viewport, the current 2D view, the view area
// and the cull rectangle that sprite drawing tests against.
#include <cmath>
#include <climits>

#include "gfx/Graphics.h"
#include "gfx/GraphicsFrame.h"
#include "gfx/RenderState.h"
#include "gfx/Shaders.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexFormats.h"
#include "platform/MessageBox.h"
#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "vm/DebugHooks.h"

namespace {

// Starts the graphics layer on a window, brackets each frame, and keeps the viewport, view and
// culling state in step with the backend. GR_D3D_Init comes first, since it installs the hooks
// through which the backend reaches this layer. Graphics_SetView stores the view, derives its
// whole-pixel area, sends the matrices and marks the cull rectangle stale; the rectangle is worked
// out again only when Graphics_GetCullRect is next called. The screen size, viewport, view and
// cull rectangle are shared globals, so a change to one often has to be followed by the others.
int g_screenWidth = 640, g_screenHeight = 480;
int g_viewport[4] = {0, 0, 0, 0};
// Holds x, y, width, height and angle as last given to Graphics_SetView;
// Graphics_SetOrthoProjection does not update it.
float g_view[5] = {0, 0, 0, 0, 0};
// Holds left, top, right and bottom edges, not a width and height like g_viewport.
int g_viewArea[4] = {0, 0, 0, 0};
CullRect g_cull{};
// Starts true so that the first request computes the rectangle instead of returning the zeroed
// one.
bool g_cullStale = true;
int64_t g_presentTime = 0;

constexpr float kDegreesToRadians = 0.017453292f;

const char* const kDisplayDepthMessage = "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your display properties and run again.";

// The drawing area is never larger than the window's client area.
void ClampToClientSize(int* width, int* height)
{
    const int clientW = GR_D3D_GetWindowWidth(), clientH = GR_D3D_GetWindowHeight();
    if (*width > clientW) *width = clientW;
    if (*height > clientH) *height = clientH;
}

}  // namespace

bool Graphics_CullingDisabled = false;

// An unsupported colour depth stops the start-up before a device is made, though the hooks and the
// screen size are already set by then. The result of GR_D3D_InitDevice is kept while the remaining
// set-up runs, and is returned at the end.
bool GR_D3D_Init(SDL_Window* window, int width, int height, uint32_t flags)
{
    Graphics_InstallBackendHooks();
    ClampToClientSize(&width, &height);
    g_screenWidth = width;
    g_screenHeight = height;
    const int depth = GR_D3D_GetDisplayBitDepth();
    if (depth != 16 && depth != 32) {
        Base_ShowMessage(kDisplayDepthMessage);
        return false;
    }
    const bool result = GR_D3D_InitDevice(window, g_screenWidth, g_screenHeight, flags);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_D3D_SetMatrix(kMatrixWorld, &identity);
    GR_Texture_ClearTable();
    RenderStateManager::SetDefaults();
    Graphics_ResetDeviceState();
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // The viewport and the view cover the swap chain the device was given.
    const int currentW = g_GameWindowState.currentWidth, currentH = g_GameWindowState.currentHeight;
    if (GR_D3D_DeviceExists()) {
        GR_D3D_Flush();
        Graphics_SetViewport(0, 0, currentW, currentH);
    }
    Graphics_SetView(0, 0, static_cast<float>(currentW), static_cast<float>(currentH), 0);
    GR_D3D_InitOverlay();
    GR_Texture_CreateWhite();
    return result;
}

bool Graphics_ResetDisplay()
{
    // Surfaces go before the window is reset, so their contents are lost even when the reset fails
    // and false is returned.
    GR_Surface_FreeAll();
    if (!GR_D3D_ResetWindow()) return false;
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // After the clear the render states are sent again: layer mode forces all the managed states
    // out, otherwise the device state is reset.
    if (GR_D3D_LayerMode()) {
        RenderStateManager::ForceApplyAll();
    } else {
        Graphics_ResetDeviceState();
    }
    return true;
}

void Graphics_ApplyWindowRect() { GR_D3D_ApplyWindowRect(); }

bool Start_Frame()
{
    if (!GR_D3D_DeviceExists()) return false;
    const VMProfilerSection profile(ProfilerEngineSection::StartFrame);
    GR_D3D_BeginScene();
    return true;
}

bool End_Frame(bool present)
{
    if (!GR_D3D_DeviceExists()) return false;
    const VMProfilerSection profile(ProfilerEngineSection::EndFrame);
    GR_D3D_EndScene();
    if (present) {
        // The recorded time is that of the swap less the wait the backend reports. If the swap
        // takes 10 units and 7 of them were waiting, 3 are stored.
        const int64_t before = Timing_Time();
        GR_D3D_SwapBuffers();
        g_presentTime = Timing_Time() - before - GR_D3D_GetPresentWait();
    } else {
        GR_D3D_WaitForFrame();
        // A frame that is not presented still waits for its turn, but must not leave the previous
        // frame's time behind.
        g_presentTime = 0;
    }
    return true;
}

int64_t Graphics_GetPresentTime() { return g_presentTime; }

void Graphics_SetScreenSize(int width, int height)
{
    ClampToClientSize(&width, &height);
    // The comparison uses the clamped size. With an 800 by 600 client area already in use, a
    // request for 1000 by 600 becomes 800 by 600 and returns here, leaving a custom view or
    // viewport in place. A real change resets both to the whole area.
    if (width == g_screenWidth && height == g_screenHeight) return;
    g_screenWidth = width;
    g_screenHeight = height;
    if (GR_D3D_DeviceExists()) {
        GR_D3D_Flush();
        Graphics_SetViewport(0, 0, width, height);
    }
    Graphics_SetView(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void Graphics_GetScreenSize(int* width, int* height)
{
    *width = g_screenWidth;
    *height = g_screenHeight;
}

void Graphics_SetViewport(int x, int y, int width, int height)
{
    // Without a device nothing is stored either, so Graphics_GetViewport keeps answering the
    // earlier values.
    if (!GR_D3D_DeviceExists()) return;
    // Pending drawing was issued for the old viewport, so it is flushed before the change.
    GR_D3D_Flush();
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = width;
    g_viewport[3] = height;
    GR_D3D_SetViewport(x, y, width, height);
}

void Graphics_GetViewport(int* x, int* y, int* width, int* height)
{
    *x = g_viewport[0];
    *y = g_viewport[1];
    *width = g_viewport[2];
    *height = g_viewport[3];
}

namespace {

void BuildViewMatrices(float x, float y, float width, float height, float angle, Matrix* view, Matrix* projection)
{
    const float cx = x + width / 2.0f, cy = y + height / 2.0f;
    const float a = -angle * kDegreesToRadians;
    // The camera looks along z from -16000 at the view's centre, and the angle only turns its up
    // vector. With the planes at 1 and 32000, depths from -15999 to 16000 are visible.
    const Vector3 eye{cx, cy, -16000.0f}, target{cx, cy, 0.0f}, up{std::sin(a), std::cos(a), 0.0f};
    Matrix_BuildLookAt(view, &eye, &target, &up);
    // The negative height flips the vertical axis of the projection.
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
}

}  // namespace

void Graphics_SetView(float x, float y, float width, float height, float angle)
{
    g_view[0] = x;
    g_view[1] = y;
    g_view[2] = width;
    g_view[3] = height;
    g_view[4] = angle;
    // Graphics_SetViewArea does not mark the cull rectangle stale itself; the call at the end of
    // this method does so for both the area and the matrices.
    Graphics_SetViewArea(x, y, width, height, angle);
    Matrix view, projection;
    BuildViewMatrices(x, y, width, height, angle, &view, &projection);
    GR_D3D_SetMatrices(nullptr, &view, &projection);
    Graphics_InvalidateCullRect();
}

void Graphics_GetView(float* x, float* y, float* width, float* height, float* angle)
{
    *x = g_view[0];
    *y = g_view[1];
    *width = g_view[2];
    *height = g_view[3];
    *angle = g_view[4];
}

// Changes only the matrices: g_view and g_viewArea still describe the last view. The cull
// rectangle would therefore not match what is drawn, and Graphics_CullingDisabled is raised.
// Graphics_SetView does not lower that flag again.
void Graphics_SetOrthoProjection(float x, float y, float width, float height, float angle)
{
    Matrix view, projection;
    BuildViewMatrices(x, y, width, height, angle, &view, &projection);
    GR_D3D_SetMatrix(kMatrixView, &view);
    Graphics_InvalidateCullRect();
    GR_D3D_SetMatrix(kMatrixProjection, &projection);
    Graphics_InvalidateCullRect();
    Graphics_CullingDisabled = true;
}

void Graphics_SetViewArea(float x, float y, float width, float height, float angle)
{
    // Tiny angles count as unrotated. A view at x 10 with width 100 gives edges 9 and 110, from
    // 9.001 and 110.999 cut to whole numbers.
    if (std::fabs(angle) < 0.001f) {
        // Widened by just under a pixel each way, so a view on fractions covers every pixel it touches.
        g_viewArea[0] = Numeric_TruncToInt32(static_cast<double>(x) - 0.999);
        g_viewArea[1] = Numeric_TruncToInt32(static_cast<double>(y) - 0.999);
        g_viewArea[2] = Numeric_TruncToInt32(static_cast<double>(x + width) + 0.999);
        g_viewArea[3] = Numeric_TruncToInt32(static_cast<double>(y + height) + 0.999);
        return;
    }
    // The axis-aligned box of the rotated view, about the view's centre.
    const float a = angle * kDegreesToRadians;
    const float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    // These are the width and height of the enclosing box. A 200 by 100 view at 0, 0 turned by 90
    // degrees has a box of about 100 by 200, so it spans roughly 50 to 150 across and -50 to 150
    // down.
    const float w2 = c * width + s * height, h2 = s * width + c * height;
    g_viewArea[0] = Numeric_TruncToInt32((width - w2) / 2.0f + x);
    g_viewArea[2] = Numeric_TruncToInt32((w2 + width) / 2.0f + x);
    g_viewArea[1] = Numeric_TruncToInt32((height - h2) / 2.0f + y);
    g_viewArea[3] = Numeric_TruncToInt32((h2 + height) / 2.0f + y);
}

void Graphics_GetViewArea(int* x1, int* y1, int* x2, int* y2)
{
    *x1 = g_viewArea[0];
    *y1 = g_viewArea[1];
    *x2 = g_viewArea[2];
    *y2 = g_viewArea[3];
}

bool Set3DMode(bool) { return true; }

void Graphics_InvalidateCullRect() { g_cullStale = true; }

const CullRect& Graphics_GetCullRect()
{
    if (!g_cullStale) return g_cull;
    Matrix world;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    // The view area is carried back through the world matrix, so that sprites can be tested in the
    // coordinates they are drawn with. If the world matrix moves things right by 100, an area from
    // 0 to 640 becomes -100 to 540. A matrix that cannot be inverted is used as it is.
    Matrix inverse = world;
    if (!Matrix_Invert(&inverse)) inverse = world;
    const int corners[4][2] = {{g_viewArea[0], g_viewArea[1]},
                               {g_viewArea[2], g_viewArea[1]},
                               {g_viewArea[2], g_viewArea[3]},
                               {g_viewArea[0], g_viewArea[3]}};
    // The limits start reversed so that the first corner replaces them. All four corners are
    // needed, because a rotating world matrix can make any of them the extreme.
    CullRect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const auto& corner : corners) {
        const float x = static_cast<float>(corner[0]), y = static_cast<float>(corner[1]);
        const int X = Numeric_TruncToInt32(x * inverse.m[0][0] + y * inverse.m[1][0] + inverse.m[3][0]);
        const int Y = Numeric_TruncToInt32(x * inverse.m[0][1] + y * inverse.m[1][1] + inverse.m[3][1]);
        if (X < r.minX) r.minX = X;
        if (Y < r.minY) r.minY = Y;
        if (X > r.maxX) r.maxX = X;
        if (Y > r.maxY) r.maxY = Y;
    }
    g_cull = r;
    g_cullStale = false;
    return g_cull;
}

// Reads a block of one pixel, which is freed here once its value is copied. A failed read answers
// 0, which a caller cannot tell from a pixel whose value is 0.
uint32_t Graphics_GetPixel(int x, int y)
{
    int w = 1, h = 1;
    uint32_t* block = GR_D3D_ReadScreenPixels(x, y, &w, &h);
    if (block == nullptr) return 0;
    const uint32_t value = block[0];
    QV_FREE(block);
    return value;
}

// Textures, surfaces and vertex buffers are released while the backend is still up;
// GR_D3D_Shutdown has to stay last.
void Graphics_Shutdown()
{
    GR_Texture_FreeWhite();
    GR_Surface_FreeAll();
    VertexBuffer_ReleaseAllDevice();
    GR_D3D_OnVertexBuilderShutdown();
    GR_D3D_Shutdown();
}

namespace {

int32_t AppliedMipEnable(int stage) { return static_cast<int32_t>(RenderStateManager::GetAppliedSamplerState(stage, SS_MIPENABLE)); }

void FreeAllSurfaces() { GR_Surface_FreeAll(); }

}  // namespace

void Graphics_InstallBackendHooks()
{
    GraphicsLayerHooks& hooks = g_GraphicsLayerHooks;
    hooks.applyDirtyStates = RenderStateManager::ApplyDirty;
    // This entry takes the result of a call made now, while the neighbouring entries store
    // functions to be called later.
    hooks.anyDirty = RenderStateManager::AnyDirtyWord();
    hooks.appliedMipEnable = AppliedMipEnable;
    hooks.invalidateCullRect = Graphics_InvalidateCullRect;
    hooks.freeAllSurfaces = FreeAllSurfaces;
    hooks.setScreenSize = Graphics_SetScreenSize;
    hooks.setOrthoProjection = Graphics_SetOrthoProjection;
    hooks.drawTextureQuad = GR_Texture_DrawQuad;
    hooks.flushAllTextures = GR_Texture_FlushAll;
    // The image, shader and vertex format code fill in their own entries of the same table.
    Graphics_InstallImageHooks(&hooks);
    Shader_InstallBackendHooks(&hooks);
    VertexFormat_InstallBackendHooks(&hooks);
}
