// The device on the game window: the GL context, the window's back buffer, the scene of each
// frame, the copy of the render surface onto the back buffer, presentation and frame pacing,
// the recovery from a lost context and the one report of every failed call.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "render/BackendInternal.h"
#include "render/DeviceHooks.h"
#include "render/DeviceInternal.h"
#include "render/GraphicsHooks.h"
#include "render/WindowState.h"

using namespace qvgl;

BackendDevice g_Device;
GraphicsLayerHooks g_GraphicsLayerHooks;
DeviceGameHooks g_DeviceGameHooks;
int32_t DebugOverlay_DrawCalls = 0;
int32_t DebugOverlay_TextureBinds = 0;

namespace {

// The last 60 vertical-blank waits decide whether vertical-sync pacing is given up.
constexpr int kVBlankHistory = 60;
constexpr int kLongWaitLimit = 10;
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

bool g_swapChainExists = false;
int g_lastSyncInterval = -1;

// Why the context was lost (0 while it is not): found by the driver's reset status, by a call
// that answered that the context is gone, or injected. Kept until the device is made again,
// since the driver reports a reset only once.
uint32_t g_lossReason = 0;
PFNGLGETGRAPHICSRESETSTATUSPROC g_resetStatus = nullptr;

uint32_t g_injectedPresentResult = 0;
bool g_hideClipControl = false;
int (*g_messageProc)(const char*) = nullptr;
void (*g_beforeSwap)() = nullptr;

constexpr uint32_t kSampleCounts[] = {2, 4, 8, 16};

int64_t RealNow() { return Timing_Time(); }
void RealSleep(int64_t microseconds) { Timing_SleepFor(microseconds); }
// There is no wait for the vertical blank of one output here: presentation itself waits for
// it when vertical sync is on, so pacing falls back to sleeping.
bool RealWaitForVBlank(int64_t*) { return false; }
int RealWindowDisplay() { return g_Device.window != nullptr ? Display_WindowDisplay() : -1; }

// The desktop runs at the refresh rate of its mode; a display put into another mode for a
// full-screen window reports that mode as its current one.
int ModeRefreshRate(bool desktop)
{
    const int display = RealWindowDisplay();
    SDL_DisplayMode mode;
    if (display < 0) return 0;
    if ((desktop ? SDL_GetDesktopDisplayMode(display, &mode) : SDL_GetCurrentDisplayMode(display, &mode)) != 0) return 0;
    return mode.refresh_rate;
}
int RealDisplayFrequency() { return ModeRefreshRate(false); }
bool RealCompositionRate(float* rate)
{
    const int hz = ModeRefreshRate(true);
    if (hz <= 0) return false;
    *rate = static_cast<float>(hz);
    return true;
}

const PacingServices kRealPacing{RealNow, RealSleep, RealWaitForVBlank, RealWindowDisplay, RealDisplayFrequency,
                                 RealCompositionRate};
PacingServices g_pacing = kRealPacing;

const HookTable kGraphicsLayerHooks("GraphicsLayerHooks",
                                    {QV_REQUIRED_HOOK(g_GraphicsLayerHooks, applyDirtyStates), QV_REQUIRED_HOOK(g_GraphicsLayerHooks, anyDirty),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, appliedMipEnable),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, invalidateCullRect),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, freeAllSurfaces), QV_REQUIRED_HOOK(g_GraphicsLayerHooks, setScreenSize),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, setOrthoProjection),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, drawTextureQuad), QV_REQUIRED_HOOK(g_GraphicsLayerHooks, vertexFormat),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, hasCurrentShader),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, currentShaderRecord),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, bindCurrentShader),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, swapCurrentShader),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, setShaderMatrices),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, flushAllTextures), QV_REQUIRED_HOOK(g_GraphicsLayerHooks, decodePng),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, releasePng), QV_REQUIRED_HOOK(g_GraphicsLayerHooks, readPngSize),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, textureUnpacked),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, textureFlushed),
                                     QV_REQUIRED_HOOK(g_GraphicsLayerHooks, ownedElsewhere)});

const HookTable kDeviceGameHooks("DeviceGameHooks",
                                 {QV_REQUIRED_HOOK(g_DeviceGameHooks, processMessages), QV_REQUIRED_HOOK(g_DeviceGameHooks, overlayInit),
                                  QV_REQUIRED_HOOK(g_DeviceGameHooks, overlayStartFrame), QV_REQUIRED_HOOK(g_DeviceGameHooks, overlayEndFrame),
                                  QV_REQUIRED_HOOK(g_DeviceGameHooks, overlayShutdown)});

// Stand-ins that tests put in place of the real pacing, message box and swap.
constexpr const char* kPacingSeam = "a test seam: the real clock, sleep and display rates serve by default";
const HookTable kPacingServices("PacingServices",
                                {HookSlot{"now", [] { return g_pacing.now != RealNow; }, kPacingSeam},
                                 HookSlot{"sleepFor", [] { return g_pacing.sleepFor != RealSleep; }, kPacingSeam},
                                 HookSlot{"waitForVBlank", [] { return g_pacing.waitForVBlank != RealWaitForVBlank; }, kPacingSeam},
                                 HookSlot{"windowDisplay", [] { return g_pacing.windowDisplay != RealWindowDisplay; }, kPacingSeam},
                                 HookSlot{"displayFrequency", [] { return g_pacing.displayFrequency != RealDisplayFrequency; }, kPacingSeam},
                                 HookSlot{"compositionRate", [] { return g_pacing.compositionRate != RealCompositionRate; }, kPacingSeam}});
const HookTable kDeviceTestHooks("DeviceTestHooks",
                                 {HookSlot{"messageProc", [] { return g_messageProc != nullptr; },
                                           "a test seam: failed calls show the system message box without it"},
                                  HookSlot{"beforeSwap", [] { return g_beforeSwap != nullptr; },
                                           "a test seam: a look at the back buffer before each swap"}});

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

uint32_t ReasonOfResetStatus(GLenum status)
{
    switch (status) {
    case GL_GUILTY_CONTEXT_RESET: return kResultDeviceHung;
    case GL_INNOCENT_CONTEXT_RESET: return kResultDeviceReset;
    case GL_UNKNOWN_CONTEXT_RESET: return kResultDeviceRemoved;
    default: return 0;
    }
}

// The reason the context was lost, 0 while it works.
uint32_t LossReason()
{
    if (g_lossReason == 0 && g_resetStatus != nullptr && Backend_HasDevice())
        g_lossReason = ReasonOfResetStatus(g_resetStatus());
    return g_lossReason;
}

void ShowMessage(const char* text)
{
    if (g_messageProc != nullptr) {
        g_messageProc(text);
    } else {
        Base_ShowMessage(text);
    }
}

void ProcessMessages()
{
    if (g_DeviceGameHooks.processMessages != nullptr) {
        g_DeviceGameHooks.processMessages();
    } else {
        SDL_PumpEvents();
    }
}

void RunHook(void (*hook)())
{
    if (hook != nullptr) hook();
}

void InvalidateCullRect()
{
    if (g_GraphicsLayerHooks.invalidateCullRect != nullptr) g_GraphicsLayerHooks.invalidateCullRect();
}

// The desktop rectangle of the first display: its right and bottom edges are the display size.
void ReadDisplaySize()
{
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) == 0) {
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

bool HasExtension(const char* name) { return SDL_GL_ExtensionSupported(name) == SDL_TRUE; }

// The context's version, as major * 10 + minor.
int g_glVersion = 0;
bool VersionAtLeast(int major, int minor) { return g_glVersion >= major * 10 + minor; }

// The context is made with reset notification first, so that a lost device is noticed; a
// driver that cannot give one gets the same context without it.
SDL_GLContext CreateContext(SDL_Window* window)
{
    SDL_GLContext context = nullptr;
    for (bool robust : {true, false}) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION,
                            robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        context = SDL_GL_CreateContext(window);
        if (context != nullptr) break;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    return context;
}

// Whether the current context can run the back end; when not, says why on the debug console.
bool ContextUsable()
{
    if (!GL_LoadFunctions()) {
        DebugConsole->Output("OpenGL function %s is missing\n", GL_FirstMissingFunction());
        return false;
    }
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    g_glVersion = major * 10 + (minor > 9 ? 9 : minor);
    if (!VersionAtLeast(3, 3)) {
        DebugConsole->Output("OpenGL 3.3 core is needed; the driver offers %d.%d\n", major, minor);
        return false;
    }
    // Render targets keep row 0 at the top only through clip control.
    const bool clipControl = VersionAtLeast(4, 5) || HasExtension("GL_ARB_clip_control");
    if (!clipControl || g_hideClipControl) {
        DebugConsole->Output("OpenGL 3.3 core context lacks GL_ARB_clip_control\n");
        return false;
    }
    const char* name = VersionAtLeast(4, 5) ? "glGetGraphicsResetStatus"
                       : HasExtension("GL_KHR_robustness") ? "glGetGraphicsResetStatusKHR"
                       : HasExtension("GL_ARB_robustness") ? "glGetGraphicsResetStatusARB"
                                                           : nullptr;
    g_resetStatus = name != nullptr ? reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(SDL_GL_GetProcAddress(name)) : nullptr;
    return true;
}

void DeleteContext()
{
    if (g_Device.context != nullptr) {
        if (g_Device.targetFramebuffer != 0) glDeleteFramebuffers(1, &g_Device.targetFramebuffer);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_Device.context));
    }
    g_Device.targetFramebuffer = 0;
    g_Device.context = nullptr;
    g_resetStatus = nullptr;
    g_swapChainExists = false;
    GL_ForgetFunctions();
}

// What the device needs besides itself: the white texture and the render surface, the built-in
// shaders and their layouts, and every state sent again. False when the shaders cannot be made.
bool CreateDeviceResources()
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    g_Device.maxTextureSize = maxSize > 16384 ? 16384 : (maxSize < 2048 ? 2048 : maxSize);
    GR_D3D_CreateDefaultTextures();
    if (!Batcher_CreateBuiltinShaders()) return false;
    Shaders_RecreateDeviceObjects();
    GR_D3D_SetAllStateDirty();
    return true;
}

// The sample counts of multisampled render buffers in the format that the driver supports.
uint32_t SampleCountsOf(GLenum format, bool query, GLint maxSamples)
{
    uint32_t mask = 0;
    if (!query) {
        for (uint32_t count : kSampleCounts)
            if (static_cast<GLint>(count) <= maxSamples) mask |= count;
        return mask;
    }
    GLint n = 0;
    glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
    QV_CHECK_GL("GR_D3D_Device->CheckMultisampleQualityLevels");
    GLint counts[32] = {};
    if (n > 32) n = 32;
    if (n > 0) glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, n, counts);
    QV_CHECK_GL("GR_D3D_Device->CheckMultisampleQualityLevels");
    for (GLint i = 0; i < n; ++i)
        for (uint32_t count : kSampleCounts)
            if (counts[i] == static_cast<GLint>(count) && counts[i] <= maxSamples) mask |= count;
    return mask;
}

void ReadSupportedSampleCounts()
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const bool query = VersionAtLeast(4, 2) || HasExtension("GL_ARB_internalformat_query");
    // A count the colour format supports counts only when the depth-stencil format does too.
    g_Device.sampleMask = SampleCountsOf(GL_RGBA8, query, maxSamples) & SampleCountsOf(GL_DEPTH24_STENCIL8, query, maxSamples);
}

// The result of the last present as the driver tells it.
uint32_t PresentResult()
{
    if (g_injectedPresentResult != 0) {
        const uint32_t result = g_injectedPresentResult;
        g_injectedPresentResult = 0;
        return result;
    }
    const uint32_t reason = LossReason();
    if (reason == 0 && !g_Device.deviceLost) return kResultOk;
    return reason == kResultDeviceReset ? kResultDeviceReset : kResultDeviceRemoved;
}

void HandlePresentResult(uint32_t result)
{
    if (result == kResultOk) return;
    if (result == kResultDeviceRemoved || result == kResultDeviceReset) {
        GR_D3D_ResetDevice();
        return;
    }
    if (result == kResultInvalidCall) {
        // Only a window with the focus can get its back buffer back; give the system a moment.
        if (!g_GameWindowState.hasFocus) return;
        GR_D3D_CreateSwapChain(g_Device.window, g_Device.swapWidth, g_Device.swapHeight, g_Device.windowFlags);
        GR_D3D_RecreateRenderSurface();
        g_pacing.sleepFor(1000000);
        return;
    }
    GR_D3D_CheckResult(result, "", __FILE__, __LINE__);
}

// Binds the window's back buffer as the only target, with a viewport over the whole of it.
void BindBackBuffer(int width, int height)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Backend_SetDrawingToWindow(true);
    GR_D3D_SetViewport(0, 0, width, height);
}

// The window's drawable follows its client size: a windowed back buffer of another size means
// a window of that size.
void ResizeBackBuffer(SDL_Window* window, int width, int height)
{
    if (g_GameWindowState.fullscreenRequested || width <= 0 || height <= 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w != width || h != height) SDL_SetWindowSize(window, width, height);
}

// Full screen as requested; a refused switch is retried by the next resize.
void ApplyFullscreenState(SDL_Window* window)
{
    GameWindowState& w = g_GameWindowState;
    if (w.fullscreenRequested) {
        w.fullscreenObtained = Display_SetFullscreen(window, true);
        if (!w.fullscreenObtained)
            DebugConsole->Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
    } else {
        Display_SetFullscreen(window, false);
        w.fullscreenObtained = false;
    }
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
    // Pacing starts afresh on the display the window is on now.
    g_history.Clear();
    g_clock = FrameClock{};
    g_Device.compositionRate = 60.0f;
    g_monitor = g_pacing.windowDisplay();
}

void GR_D3D_InjectPresentResult(uint32_t result) { g_injectedPresentResult = result; }
void GR_D3D_InjectDeviceLoss(uint32_t reason) { g_lossReason = reason; }
void GR_D3D_InjectMissingClipControl(bool missing) { g_hideClipControl = missing; }
void GR_D3D_SetMessageProc(int (*proc)(const char*)) { g_messageProc = proc; }
void GR_D3D_SetBeforeSwapHook(void (*hook)()) { g_beforeSwap = hook; }
int GR_D3D_GetLastSyncInterval() { return g_lastSyncInterval; }

uint32_t* GR_D3D_ReadBackBuffer(int* width, int* height)
{
    if (!Backend_HasDevice() || g_Device.window == nullptr) return nullptr;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(g_Device.window, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = static_cast<size_t>(w);
    auto* pixels = static_cast<uint32_t*>(QV_ALLOC(row * static_cast<size_t>(h) * 4, false));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    QV_CHECK_GL("g_SwapChain->GetBuffer");
    // The window's rows come bottom first.
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        for (size_t x = 0; x < row; ++x) {
            const uint32_t t = pixels[top * row + x];
            pixels[top * row + x] = pixels[bottom * row + x];
            pixels[bottom * row + x] = t;
        }
    *width = w;
    *height = h;
    return pixels;
}

void Backend_SetDrawingToWindow(bool window)
{
    g_Device.drawingToWindow = window;
    if (!Backend_HasDevice()) return;
    // Render targets keep row 0 at the top; the window is shown the GL way up. The upper-left
    // origin also turns the winding over, so clockwise on screen is GL's clockwise in both.
    glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CW);
}

void Backend_CheckGL(const char* call, const char* file, int line)
{
    if (!Backend_HasDevice()) return;
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    // A lost context may keep answering errors: drain a bounded number.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (error == GL_CONTEXT_LOST && LossReason() == 0) g_lossReason = kResultDeviceRemoved;
    uint32_t result = kResultFail;
    if (error == GL_OUT_OF_MEMORY) result = kResultOutOfMemory;
    if (error == GL_INVALID_VALUE || error == GL_INVALID_ENUM) result = kResultInvalidArg;
    if (LossReason() != 0) result = kResultDeviceRemoved;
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
        const uint32_t reason = LossReason();
        std::snprintf(text + length, sizeof text - length, "\nDevice lost - reason: 0x%x\n", reason);
        // A device that is simply gone is recovered by the next present without troubling the
        // player.
        if (reason == kResultDeviceRemoved) {
            DebugConsole->Output("%s", text);
            return;
        }
    }
    ShowMessage(text);
}

void GR_D3D_PrepareWindowAttributes()
{
    // The GL driver stays loaded for the rest of the process once video has started: closing
    // the game window would otherwise unload it, and a second pass or a later window would load
    // it again, while what the driver keeps for its own lifetime is left behind unreachable.
    static bool driverPinned = false;
    if (!driverPinned && SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_LoadLibrary(nullptr) == 0) driverPinned = true;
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
    g_lossReason = 0;
    SDL_GLContext context = nullptr;
    if (g_Device.window != nullptr) {
        context = CreateContext(g_Device.window);
        if (context == nullptr) {
            DebugConsole->Output("Couldn't create an OpenGL 3.3 core context: %s\n", SDL_GetError());
        } else if (!ContextUsable()) {
            SDL_GL_DeleteContext(context);
            GL_ForgetFunctions();
            context = nullptr;
        }
    } else {
        DebugConsole->Output("Couldn't create an OpenGL 3.3 core context: there is no window\n");
    }
    GR_D3D_CheckResult(context != nullptr ? kResultOk : kResultFail, "", __FILE__, __LINE__);
    if (context == nullptr) return false;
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

SDL_Window* GR_D3D_Window() { return Backend_HasDevice() ? g_Device.window : nullptr; }

void* GR_D3D_Context() { return g_Device.context; }

namespace {

const char* DeviceString(GLenum which)
{
    if (!Backend_HasDevice()) return "";
    const GLubyte* name = glGetString(which);
    return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

}  // namespace

const char* GR_D3D_RendererName() { return DeviceString(GL_RENDERER); }
const char* GR_D3D_VendorName() { return DeviceString(GL_VENDOR); }

bool GR_D3D_IsSoftwareDevice() { return g_Device.software; }

void GR_D3D_CreateSwapChain(SDL_Window* window, int width, int height, uint32_t flags)
{
    g_Device.window = window;
    g_Device.windowFlags = flags;
    g_Device.swapWidth = width;
    g_Device.swapHeight = height;
    g_GameWindowState.currentWidth = width;
    g_GameWindowState.currentHeight = height;
    if (window == nullptr || !Backend_HasDevice()) return;
    GameWindowState& w = g_GameWindowState;
    if (g_swapChainExists) {
        DebugConsole->Output("Resizing swap chain...\n");
        w.resizing = true;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ResizeBackBuffer(window, width, height);
        ApplyFullscreenState(window);
        ResizeBackBuffer(window, width, height);
        w.resizing = false;
        if (LossReason() != 0) {
            GR_D3D_ResetDevice();
            return;
        }
        Backend_CheckGL("", __FILE__, __LINE__);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
        ReadDisplaySize();
        ApplyFullscreenState(window);
        w.resizing = true;
        ResizeBackBuffer(window, width, height);
        w.resizing = false;
        QV_CHECK_GL("pDXGIFactory->CreateSwapChain");
        g_swapChainExists = true;
    }
    g_Device.windowMultisampled = -1;
    // The back buffer bound alone, its viewport over all of it, cleared to opaque black.
    int bufferWidth = 0, bufferHeight = 0;
    SDL_GL_GetDrawableSize(window, &bufferWidth, &bufferHeight);
    BindBackBuffer(bufferWidth, bufferHeight);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, black);
    glEnable(GL_SCISSOR_TEST);
    // The colour mask the state block last sent comes back with its next send.
    GR_D3D_SetStateDirty(0x2);
    QV_CHECK_GL("g_SwapChain->GetBuffer");
    w.pendingClientWidth = -1;
    w.pendingClientHeight = -1;
}

bool GR_D3D_InitDevice(SDL_Window* window, int width, int height, uint32_t flags)
{
    GameWindowState& w = g_GameWindowState;
    g_Device.window = window;
    if ((flags & kDeviceFullscreen) != 0) {
        // Leaving full screen later returns to the size the game asked for.
        w.pendingWindowedWidth = width;
        w.pendingWindowedHeight = height;
        w.fullscreenRequested = true;
        w.fullscreenObtained = true;
        Display_ScreenSize(&width, &height);
        w.currentWidth = w.clientWidth = width;
        w.currentHeight = w.clientHeight = height;
        w.fullscreenStyled = true;
    } else {
        w.fullscreenRequested = false;
        w.fullscreenObtained = false;
        w.fullscreenStyled = false;
    }
    g_Device.multisampleLevel = 0;
    g_FramePacing.verticalSync = (flags & kDeviceVSync) != 0;
    if (!GR_D3D_CreateDevice()) {
        // A start that failed holds on to nothing.
        g_Device.window = nullptr;
        return false;
    }
    GR_D3D_CreateSwapChain(window, width, height, flags);
    if (!CreateDeviceResources()) {
        GR_D3D_Shutdown();
        return false;
    }
    w.interpolate = (flags & kDeviceInterpolate) != 0;
    w.keepAspect = (flags & kDeviceKeepAspect) != 0;
    ReadSupportedSampleCounts();
    g_monitor = g_pacing.windowDisplay();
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
    RunHook(g_DeviceGameHooks.overlayStartFrame);
    return true;
}

void GR_D3D_EndScene()
{
    if (g_Device.sceneBegun == 0) return;
    RunHook(g_DeviceGameHooks.overlayEndFrame);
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
    // The window settles (maps, gets its size and focus) over a few rounds of events.
    const int rounds = (g_Device.windowFlags & kDeviceShowOnce) != 0 ? 1 : 10;
    for (int i = 0; i < rounds; ++i) ProcessMessages();
    g_Device.windowShown = true;
    return true;
}

void GR_D3D_DrawRenderSurface()
{
    TextureD3D* surface = GR_D3D_GetRenderSurface();
    if (surface == nullptr || !Backend_HasDevice()) return;
    GR_D3D_PushRenderTargets();
    for (int slot = 3; slot >= 0; --slot) GR_D3D_SetRenderTarget(slot, nullptr);
    static constexpr int kSaved[3] = {kMatrixWorld, kMatrixView, kMatrixProjection};
    Matrix saved[3], identity;
    Matrix_SetIdentity(&identity);
    for (int i = 0; i < 3; ++i) {
        GR_D3D_GetMatrix(kSaved[i], &saved[i]);
        GR_D3D_SetMatrix(kSaved[i], &identity);
        InvalidateCullRect();
    }
    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(12, 0);   // blending off
    GR_D3D_SetRenderState(24, 15);  // every colour channel written
    GR_D3D_SetRenderState(5, 0);    // alpha test off
    GR_D3D_SetRenderState(8, 0);    // culling off
    GR_D3D_SetRenderState(1, 0);    // depth test off
    GR_D3D_SetViewport(0, 0, g_Device.swapWidth, g_Device.swapHeight);
    // A render surface of the back buffer's size goes across as one copy where the quad below
    // would change none of its pixels.
    if (!GR_D3D_CopyTextureToTarget(surface, -1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0xFFFFFFFFu)) {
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
    }
    for (int i = 0; i < 3; ++i) {
        GR_D3D_SetMatrix(kSaved[i], &saved[i]);
        InvalidateCullRect();
    }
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
    // Without a game speed no frame is held back.
    const int32_t target = g_FramePacing.targetFrameRate;
    const int64_t framePeriod = target > 0 ? Numeric_TruncToInt64(1000000.0f / static_cast<float>(target)) : 0;
    bool result = false;
    if (g_FramePacing.displayResetCountdown != 1) {
        const int64_t elapsed = now - g_clock.previous;
        if (g_FramePacing.presentInterval < 1) {
            result = true;
        } else if (elapsed - g_clock.slack >= framePeriod) {
            result = true;  // the frame is late already
        } else {
            // Sleep until shortly before the vertical blank that is due, then wait for it.
            float sleep = static_cast<float>(framePeriod) - 0.9f * refreshPeriod - static_cast<float>(elapsed) +
                          static_cast<float>(g_clock.slack);
            if (!(sleep > 0.0f)) sleep = 0.0f;
            if (sleep > 1000000.0f) sleep = 1000000.0f;
            g_pacing.sleepFor(Numeric_TruncToInt64(sleep));
            int64_t waited = 0;
            if (!g_pacing.waitForVBlank(&waited)) {
                DebugConsole->Output("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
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
                if (g_history.longWaits >= kLongWaitLimit) {
                    DebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                    g_FramePacing.vsyncTimingUnavailable = true;
                    g_history.Clear();
                }
            }
        }
    }
    const int64_t now2 = g_pacing.now();
    g_clock.previous = now2;
    if (previousPrevious != -1) {
        // An early or late frame carries over into the next one, by one refresh at most.
        int64_t slack = g_clock.slack + framePeriod - (now2 - previousPrevious);
        const int64_t bound = Numeric_TruncToInt64(refreshPeriod);
        if (bound >= 0) {
            if (slack < -bound) slack = -bound;
            if (slack > bound) slack = bound;
        }
        g_clock.slack = slack;
    }
    return result;
}

void GR_D3D_Present()
{
    g_Device.presentWait = 0;
    // The display is reset in the next frame: nothing is shown before that.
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
    g_lastSyncInterval = interval;
    if (!Backend_HasDevice() || g_Device.window == nullptr) return;
    SetSwapInterval(interval);
    RunHook(g_beforeSwap);
    SDL_GL_SwapWindow(g_Device.window);
    HandlePresentResult(PresentResult());
}

bool GR_D3D_SwapBuffers()
{
    GR_D3D_ShowWindowFirstTime();
    GR_D3D_DrawRenderSurface();
    GR_D3D_Present();
    // The refresh rate: the compositor's when it tells, then the display mode's unless within
    // 1 % of it, and never above the compositor's.
    float composition = 0.0f;
    if (g_pacing.compositionRate(&composition) && composition > 0.0f && std::isfinite(composition)) {
        g_Device.compositionRate = composition;
        g_FramePacing.refreshRate = composition;
    }
    const int monitor = g_pacing.windowDisplay();
    if (monitor != g_monitor) {
        // Another display: vertical-sync pacing is worth another try there.
        g_monitor = monitor;
        g_FramePacing.vsyncTimingUnavailable = false;
        g_history.Clear();
    }
    const int frequency = g_pacing.displayFrequency();
    if (frequency > 0) {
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
// Runs before every message box and dialog; nothing needs releasing for them here.
void GR_D3D_PrepareForDialog() {}
void GR_D3D_OnGameStart() {}
void GR_D3D_OnShutdown() {}
void GR_D3D_InitOverlay() { RunHook(g_DeviceGameHooks.overlayInit); }

void GR_D3D_ReleaseDeviceObjects()
{
    // The context owns every object: they go first, then the context itself.
    GR_D3D_FreeDefaultTextures();
    Batcher_ReleaseDeviceObjects();
    if (g_GraphicsLayerHooks.flushAllTextures != nullptr) g_GraphicsLayerHooks.flushAllTextures(true);
    Textures_ReleaseDeviceObjects();
    StateBlocks_ReleaseDeviceObjects();
    Shaders_ReleaseDeviceObjects();
    DeleteContext();
}

void GR_D3D_Shutdown()
{
    GR_D3D_FreeDefaultTextures();
    Batcher_ReleaseDeviceObjects();
    StateBlocks_ReleaseDeviceObjects();
    RunHook(g_DeviceGameHooks.overlayShutdown);
    g_swapChainExists = false;
    if (Backend_HasDevice()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
        if (g_GraphicsLayerHooks.freeAllSurfaces != nullptr) g_GraphicsLayerHooks.freeAllSurfaces();
        GR_D3D_ReleaseDeviceObjects();
    }
    g_Device.sceneBegun = 0;
    g_Device.windowShown = false;
    Lights_Reset();
    // The window stays the game's; the back end holds on to it no longer.
    g_Device.window = nullptr;
    Display_ForgetChosenMode();
}

void GR_D3D_ResetDevice()
{
    g_swapChainExists = false;
    if (Backend_HasDevice()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
    }
    if (g_GraphicsLayerHooks.freeAllSurfaces != nullptr) g_GraphicsLayerHooks.freeAllSurfaces();
    GR_D3D_ReleaseDeviceObjects();
    if (!GR_D3D_CreateDevice()) return;
    GR_D3D_CreateSwapChain(g_Device.window, g_Device.swapWidth, g_Device.swapHeight, g_Device.windowFlags);
    // Textures keep their pixels or source data and build their device copies on next use.
    if (!CreateDeviceResources()) GR_D3D_ReleaseDeviceObjects();
}
