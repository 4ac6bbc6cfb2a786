// The device on the game window: the GL context, the window's back buffer, the scene of each
// frame, the copy of the render surface onto the back buffer, presentation and frame pacing.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/Console.h"
#include "platform/Matrix.h"
#include "platform/MessageBox.h"
#include "platform/Timing.h"
#include "render/BackendInternal.h"
#include "render/GraphicsHooks.h"
#include "render/WindowState.h"

using namespace qvgl;

BackendDevice g_Device;
GraphicsLayerHooks g_GraphicsLayerHooks;
int32_t DebugOverlay_DrawCalls = 0;
int32_t DebugOverlay_TextureBinds = 0;

namespace {

// The last 60 vertical-blank waits decide whether vertical-sync pacing is given up.
constexpr int kVBlankHistory = 60;
struct VBlankHistory {
    int64_t waits[kVBlankHistory] = {};
    int32_t write = 0;
    int32_t read = 0;
    int32_t longWaits = 0;
    void Clear()
    {
        write = 0;
        read = 0;
        longWaits = 0;
    }
};
VBlankHistory g_history;

struct FrameClock {
    int64_t previous = -1;
    int64_t previousPrevious = -1;
    int64_t slack = 0;
};
FrameClock g_clock;
int g_monitor = -1;

int64_t RealNow() { return Timing_Time(); }
void RealSleep(int64_t microseconds) { Timing_SleepFor(microseconds); }
// No vertical-blank wait of its own exists here: presentation itself waits when vertical sync
// is on, so pacing falls back to sleeping.
bool RealWaitForVBlank(int64_t*) { return false; }
int RealWindowDisplay() { return g_Device.window != nullptr ? SDL_GetWindowDisplayIndex(g_Device.window) : -1; }
int RealDisplayFrequency()
{
    SDL_DisplayMode mode;
    const int display = RealWindowDisplay();
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
}
bool RealCompositionRate(float*) { return false; }

const PacingServices kRealPacing{RealNow, RealSleep, RealWaitForVBlank, RealWindowDisplay, RealDisplayFrequency,
                                 RealCompositionRate};
PacingServices g_pacing = kRealPacing;

const char* ShortFileName(const char* file)
{
    if (file == nullptr) return "";
    const char* cut = nullptr;
    for (const char* p = file; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    return cut != nullptr ? cut : file;
}

bool ContainsNoCase(const char* text, const char* piece)
{
    if (text == nullptr) return false;
    const size_t n = std::strlen(piece);
    for (const char* p = text; *p != '\0'; ++p)
        if (SDL_strncasecmp(p, piece, n) == 0) return true;
    return false;
}

void ReadDisplaySize()
{
    SDL_Rect bounds;
    const int display = g_Device.window != nullptr ? SDL_GetWindowDisplayIndex(g_Device.window) : 0;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
        g_Device.displayWidth = bounds.x + bounds.w;
        g_Device.displayHeight = bounds.y + bounds.h;
    }
}

void SetSwapInterval(int interval)
{
    if (g_Device.swapInterval == interval) return;
    g_Device.swapInterval = interval;
    SDL_GL_SetSwapInterval(interval);
}

}  // namespace

void GR_D3D_SetPacingServices(const PacingServices* services)
{
    g_pacing = services != nullptr ? *services : kRealPacing;
    if (g_pacing.now == nullptr) g_pacing.now = RealNow;
    if (g_pacing.sleepFor == nullptr) g_pacing.sleepFor = RealSleep;
    if (g_pacing.waitForVBlank == nullptr) g_pacing.waitForVBlank = RealWaitForVBlank;
    if (g_pacing.windowDisplay == nullptr) g_pacing.windowDisplay = RealWindowDisplay;
    if (g_pacing.displayFrequency == nullptr) g_pacing.displayFrequency = RealDisplayFrequency;
    if (g_pacing.compositionRate == nullptr) g_pacing.compositionRate = RealCompositionRate;
    g_history.Clear();
    g_clock = FrameClock{};
    g_monitor = -1;
}

void Backend_SetDrawingToWindow(bool window)
{
    g_Device.drawingToWindow = window;
    if (!Backend_HasDevice()) return;
    // Render targets keep row 0 at the top; the window is shown the GL way up. Clockwise on
    // screen stays the front face either way.
    glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(window ? GL_CW : GL_CCW);
}

void Backend_CheckGL(const char* call, const char* file, int line)
{
    if (!Backend_HasDevice()) return;
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    uint32_t result = kResultFail;
    if (error == GL_OUT_OF_MEMORY) result = kResultOutOfMemory;
    if (error == GL_INVALID_VALUE || error == GL_INVALID_ENUM) result = kResultInvalidArg;
    if (glGetGraphicsResetStatus != nullptr && glGetGraphicsResetStatus() != GL_NO_ERROR) result = kResultDeviceRemoved;
    GR_D3D_CheckResult(result, call, file, line);
}

void GR_D3D_CheckResult(uint32_t result, const char* call, const char* file, int line)
{
    if ((result & 0x80000000u) == 0 || g_Device.deviceLost) return;
    char text[1024];
    int length = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s", result,
                               call != nullptr ? call : "", line, ShortFileName(file));
    if (length < 0) length = 0;
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    if (result == kResultDeviceRemoved) {
        g_Device.deviceLost = true;
        // A lost context reports no reason of its own: the loss itself is the reason.
        const uint32_t reason = kResultDeviceRemoved;
        std::snprintf(text + length, sizeof text - length, "\nDevice lost - reason: 0x%x\n", reason);
        if (reason == kResultDeviceRemoved) {
            DebugConsole->Output("%s", text);
            return;
        }
    }
    Base_ShowMessage(text);
}

void GR_D3D_PrepareWindowAttributes()
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The back buffer has no depth buffer: every frame is drawn into the render surface.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

uint32_t GR_D3D_WindowCreationFlags() { return SDL_WINDOW_OPENGL; }

bool GR_D3D_CreateDevice()
{
    g_Device.deviceLost = false;
    if (g_Device.window == nullptr) return false;
    SDL_GLContext context = SDL_GL_CreateContext(g_Device.window);
    if (context == nullptr) {
        GR_D3D_CheckResult(kResultFail, "", __FILE__, __LINE__);
        return false;
    }
    if (!GL_LoadFunctions()) {
        DebugConsole->Output("OpenGL function %s is missing\n", GL_FirstMissingFunction());
        SDL_GL_DeleteContext(context);
        GL_ForgetFunctions();
        GR_D3D_CheckResult(kResultFail, "", __FILE__, __LINE__);
        return false;
    }
    g_Device.context = context;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    g_Device.software = ContainsNoCase(renderer, "llvmpipe") || ContainsNoCase(renderer, "softpipe") ||
                        ContainsNoCase(renderer, "swrast") || ContainsNoCase(renderer, "software");
    DebugConsole->Output(g_Device.software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n");
    g_Device.swapInterval = -1;
    glGenFramebuffers(1, &g_Device.targetFramebuffer);
    glEnable(GL_SCISSOR_TEST);
    return true;
}

bool GR_D3D_DeviceExists() { return Backend_HasDevice(); }

const char* GR_D3D_RendererName()
{
    if (!Backend_HasDevice()) return "";
    const GLubyte* name = glGetString(GL_RENDERER);
    return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

bool GR_D3D_IsSoftwareDevice() { return g_Device.software; }

void GR_D3D_CreateSwapChain(SDL_Window* window, int width, int height, uint32_t flags)
{
    g_Device.window = window;
    g_Device.windowFlags = flags;
    g_Device.swapWidth = width;
    g_Device.swapHeight = height;
    g_GameWindowState.currentWidth = width;
    g_GameWindowState.currentHeight = height;
    if (window == nullptr) return;
    if (g_Device.displayWidth == 640 && g_Device.displayHeight == 480) ReadDisplaySize();
    g_GameWindowState.resizing = true;
    if (g_GameWindowState.fullscreenRequested) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            DebugConsole->Output(
                "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
            g_GameWindowState.fullscreenObtained = false;
        } else {
            g_GameWindowState.fullscreenObtained = true;
        }
    } else {
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) SDL_SetWindowFullscreen(window, 0);
        g_GameWindowState.fullscreenObtained = false;
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w != width || h != height) SDL_SetWindowSize(window, width, height);
    }
    g_GameWindowState.resizing = false;
    if (!Backend_HasDevice()) return;
    // The back buffer is the window's drawable: bind it, set its viewport, clear it black.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Backend_SetDrawingToWindow(true);
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, black);
    glEnable(GL_SCISSOR_TEST);
    QV_CHECK_GL("g_SwapChain->GetBuffer");
    g_GameWindowState.pendingClientWidth = -1;
    g_GameWindowState.pendingClientHeight = -1;
    // A target level that was bound before is bound again over the new back buffer.
    Textures_RebindTargets();
}

bool GR_D3D_InitDevice(SDL_Window* window, int width, int height, uint32_t flags)
{
    g_Device.window = window;
    ReadDisplaySize();
    if ((flags & kDeviceFullscreen) != 0) {
        g_GameWindowState.pendingWindowedWidth = width;
        g_GameWindowState.pendingWindowedHeight = height;
        g_GameWindowState.fullscreenRequested = true;
        g_GameWindowState.fullscreenObtained = true;
        SDL_DisplayMode desktop;
        const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        }
        g_GameWindowState.currentWidth = width;
        g_GameWindowState.currentHeight = height;
        g_GameWindowState.clientWidth = width;
        g_GameWindowState.clientHeight = height;
        g_GameWindowState.fullscreenStyled = true;
    } else {
        g_GameWindowState.fullscreenRequested = false;
        g_GameWindowState.fullscreenObtained = false;
        g_GameWindowState.fullscreenStyled = false;
    }
    g_Device.multisampleLevel = 0;
    g_FramePacing.verticalSync = (flags & kDeviceVSync) != 0;
    if (!GR_D3D_CreateDevice()) return false;
    GR_D3D_CreateSwapChain(window, width, height, flags);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    g_Device.maxTextureSize = maxSize > 16384 ? 16384 : (maxSize < 2048 ? 2048 : maxSize);
    GR_D3D_CreateDefaultTextures();
    if (!Batcher_CreateBuiltinShaders()) {
        GR_D3D_Shutdown();
        return false;
    }
    GR_D3D_SetAllStateDirty();
    g_GameWindowState.interpolate = (flags & kDeviceInterpolate) != 0;
    g_GameWindowState.keepAspect = (flags & kDeviceKeepAspect) != 0;

    // Sample counts the render surface may use: those both colour and depth formats support.
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    g_Device.sampleMask = 0;
    for (int count : {2, 4, 8, 16})
        if (count <= maxSamples) g_Device.sampleMask |= static_cast<uint32_t>(count);
    QV_CHECK_GL("GR_D3D_Device->CheckMultisampleQualityLevels");
    return true;
}

bool GR_D3D_BeginScene()
{
    if (g_Device.sceneBegun != 0 || !Backend_HasDevice()) return false;
    GR_D3D_ResetTextureStages();
    GR_D3D_SetRenderTarget(0, GR_D3D_GetRenderSurface());
    g_Device.sceneBegun = 1;
    DebugOverlay_DrawCalls = 0;
    DebugOverlay_TextureBinds = 0;
    return true;
}

void GR_D3D_EndScene()
{
    if (g_Device.sceneBegun == 0) return;
    if (Backend_HasDevice()) {
        GR_D3D_Flush();
        GR_D3D_EndBatchFrame();
    }
    g_Device.sceneBegun = 0;
}

bool GR_D3D_ShowWindowFirstTime()
{
    if (g_Device.windowShown || g_Device.window == nullptr) return false;
    SDL_ShowWindow(g_Device.window);
    // The window settles (maps, gets its size) over a few rounds of events.
    const int rounds = (g_Device.windowFlags & kDeviceShowOnce) != 0 ? 1 : 10;
    for (int i = 0; i < rounds; ++i) SDL_PumpEvents();
    g_Device.windowShown = true;
    return true;
}

void GR_D3D_DrawRenderSurface()
{
    TextureD3D* surface = GR_D3D_GetRenderSurface();
    if (surface == nullptr || !Backend_HasDevice()) return;
    GR_D3D_PushRenderTargets();
    for (int slot = 3; slot >= 0; --slot) GR_D3D_SetRenderTarget(slot, nullptr);
    Matrix saved[3], identity;
    GR_D3D_GetMatrix(kMatrixWorld, &saved[0]);
    GR_D3D_GetMatrix(kMatrixView, &saved[1]);
    GR_D3D_GetMatrix(kMatrixProjection, &saved[2]);
    Matrix_SetIdentity(&identity);
    GR_D3D_SetMatrices(&identity, &identity, &identity);
    if (g_GraphicsLayerHooks.invalidateCullRect != nullptr) g_GraphicsLayerHooks.invalidateCullRect();
    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(12, 0);   // blending off
    GR_D3D_SetRenderState(24, 15);  // colour write mask
    GR_D3D_SetRenderState(5, 0);    // alpha test off
    GR_D3D_SetRenderState(8, 0);    // culling off
    GR_D3D_SetRenderState(1, 0);    // depth test off
    int vx, vy, vw, vh;
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    GR_D3D_SetViewport(0, 0, g_Device.swapWidth, g_Device.swapHeight);
    struct V {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    auto* verts = static_cast<V*>(GR_D3D_AllocVerts(kPrimTriangleStrip, surface, 24, 4));
    if (verts != nullptr) {
        verts[0] = V{0, 1, 0xFFFFFFFFu, -1, -1, 0};
        verts[1] = V{0, 0, 0xFFFFFFFFu, -1, 1, 0};
        verts[2] = V{1, 1, 0xFFFFFFFFu, 1, -1, 0};
        verts[3] = V{1, 0, 0xFFFFFFFFu, 1, 1, 0};
    }
    GR_D3D_Flush();
    GR_D3D_SetMatrices(&saved[0], &saved[1], &saved[2]);
    if (g_GraphicsLayerHooks.invalidateCullRect != nullptr) g_GraphicsLayerHooks.invalidateCullRect();
    GR_D3D_RestoreStateBlock();
    GR_D3D_SetRenderState(12, 1);
    GR_D3D_SetViewport(0, 0, g_GameWindowState.clientWidth, g_GameWindowState.clientHeight);
    GR_D3D_PopRenderTargets();
}

bool GR_D3D_WaitForFrame()
{
    const int64_t previousPrevious = g_clock.previous;
    const int64_t now = g_pacing.now();
    if (g_clock.previous == -1) g_clock.previous = now;
    const float refreshPeriod = 1000000.0f / g_FramePacing.refreshRate;
    const int32_t target = g_FramePacing.targetFrameRate > 0 ? g_FramePacing.targetFrameRate : 60;
    const int64_t framePeriod = static_cast<int64_t>(1000000.0f / static_cast<float>(target));
    bool result = false;
    if (g_FramePacing.displayResetCountdown != 1) {
        if (g_FramePacing.presentInterval < 1) {
            result = true;
        } else {
            const int64_t elapsed = now - g_clock.previous;
            if (elapsed - g_clock.slack >= framePeriod) {
                result = true;
            } else {
                float sleep = static_cast<float>(framePeriod) - 0.9f * refreshPeriod - static_cast<float>(elapsed) +
                              static_cast<float>(g_clock.slack);
                if (!(sleep > 0.0f)) sleep = 0.0f;
                if (sleep > 1000000.0f) sleep = 1000000.0f;
                g_pacing.sleepFor(static_cast<int64_t>(sleep));
                int64_t waited = 0;
                if (!g_pacing.waitForVBlank(&waited)) {
                    DebugConsole->Output(
                        "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
                    g_FramePacing.vsyncTimingUnavailable = true;
                    g_history.Clear();
                } else {
                    const float longWait = 1.1f * refreshPeriod;
                    const int32_t next = (g_history.write + 1) % kVBlankHistory;
                    if (next == g_history.read) {
                        if (static_cast<float>(g_history.waits[g_history.read]) > longWait) --g_history.longWaits;
                        g_history.read = (g_history.read + 1) % kVBlankHistory;
                    }
                    g_history.waits[g_history.write] = waited;
                    if (static_cast<float>(waited) > longWait) ++g_history.longWaits;
                    g_history.write = next;
                    if (g_history.longWaits >= 10) {
                        DebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                        g_FramePacing.vsyncTimingUnavailable = true;
                        g_history.Clear();
                    }
                }
            }
        }
    }
    const int64_t now2 = g_pacing.now();
    g_clock.previous = now2;
    if (previousPrevious != -1) {
        int64_t slack = g_clock.slack + framePeriod - (now2 - previousPrevious);
        const int64_t bound = static_cast<int64_t>(refreshPeriod);
        if (slack < -bound) slack = -bound;
        if (slack > bound) slack = bound;
        g_clock.slack = slack;
    }
    return result;
}

void GR_D3D_Present()
{
    g_Device.presentWait = 0;
    if (g_FramePacing.displayResetCountdown == 1) return;
    int interval;
    if (!g_FramePacing.sleepTiming && !g_FramePacing.vsyncTimingUnavailable) {
        const int64_t start = g_pacing.now();
        const bool noVBlank = GR_D3D_WaitForFrame();
        g_Device.presentWait = g_pacing.now() - start;
        interval = !noVBlank ? 1 : (g_FramePacing.presentInterval == 0 ? 0 : 1);
    } else {
        interval = g_FramePacing.verticalSync ? 1 : 0;
    }
    if (!Backend_HasDevice() || g_Device.window == nullptr) return;
    SetSwapInterval(interval);
    SDL_GL_SwapWindow(g_Device.window);
    if (glGetGraphicsResetStatus != nullptr && glGetGraphicsResetStatus() != GL_NO_ERROR) GR_D3D_ResetDevice();
}

bool GR_D3D_SwapBuffers()
{
    GR_D3D_ShowWindowFirstTime();
    GR_D3D_DrawRenderSurface();
    GR_D3D_Present();
    // The refresh rate: the compositor's when it tells, lowered to the display mode's.
    float composition = 0.0f;
    if (g_pacing.compositionRate(&composition) && composition > 0.0f) {
        g_Device.compositionRate = composition;
        g_FramePacing.refreshRate = composition;
    }
    const int monitor = g_pacing.windowDisplay();
    if (monitor != g_monitor) {
        g_monitor = monitor;
        g_FramePacing.vsyncTimingUnavailable = false;
        g_history.Clear();
    }
    const int frequency = g_pacing.displayFrequency();
    if (frequency != 0) {
        const float f = static_cast<float>(frequency), r = g_FramePacing.refreshRate;
        const float ratio = f > r ? f / r : r / f;
        if (ratio > 1.01f) g_FramePacing.refreshRate = f;
    }
    if (!(g_Device.compositionRate > g_FramePacing.refreshRate)) g_FramePacing.refreshRate = g_Device.compositionRate;
    return true;
}

int64_t GR_D3D_GetPresentWait() { return g_Device.presentWait; }
bool GR_D3D_IsDeviceLost() { return g_Device.deviceLost; }
float GR_D3D_GetCompositionRate() { return g_Device.compositionRate; }

void GR_D3D_SetVSync(bool on) { g_FramePacing.verticalSync = on; }

void GR_D3D_SetAntialiasing(int level)
{
    g_Device.multisampleLevel = (level != 0 && (static_cast<uint32_t>(level) & g_Device.sampleMask) != 0) ? level : 0;
}

int GR_D3D_GetAntialiasing() { return g_Device.multisampleLevel; }
uint32_t GR_D3D_GetSupportedSampleMask() { return g_Device.sampleMask; }
bool GR_D3D_ShadersSupported() { return true; }
void GR_D3D_PrepareForDialog() {}
void GR_D3D_OnGameStart() {}
void GR_D3D_OnShutdown() {}
void GR_D3D_InitOverlay() {}

void GR_D3D_ReleaseDeviceObjects()
{
    GR_D3D_FreeDefaultTextures();
    Batcher_ReleaseDeviceObjects();
    if (g_GraphicsLayerHooks.flushAllTextures != nullptr) g_GraphicsLayerHooks.flushAllTextures(true);
    Textures_ReleaseDeviceObjects();
    StateBlocks_ReleaseDeviceObjects();
    if (g_Device.targetFramebuffer != 0) glDeleteFramebuffers(1, &g_Device.targetFramebuffer);
    g_Device.targetFramebuffer = 0;
    if (g_Device.context != nullptr) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_Device.context));
    g_Device.context = nullptr;
    GL_ForgetFunctions();
}

void GR_D3D_Shutdown()
{
    if (!Backend_HasDevice()) return;
    if (g_GraphicsLayerHooks.freeAllSurfaces != nullptr) g_GraphicsLayerHooks.freeAllSurfaces();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    GR_D3D_ReleaseDeviceObjects();
    g_Device.sceneBegun = 0;
    g_Device.windowShown = false;
}

void GR_D3D_ResetDevice()
{
    if (g_GraphicsLayerHooks.freeAllSurfaces != nullptr) g_GraphicsLayerHooks.freeAllSurfaces();
    GR_D3D_ReleaseDeviceObjects();
    if (!GR_D3D_CreateDevice()) return;
    GR_D3D_CreateSwapChain(g_Device.window, g_Device.swapWidth, g_Device.swapHeight, g_Device.windowFlags);
    GR_D3D_CreateDefaultTextures();
    Batcher_CreateBuiltinShaders();
    GR_D3D_SetAllStateDirty();
}
