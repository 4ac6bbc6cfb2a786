// The GPU back end over OpenGL 3.3 core: the device on the game window and presentation with
// frame pacing, display modes and window sizing, matrices, lights, clears and read-back, the
// device state blocks, back-end textures and the render-target stack, and the vertex batcher.
//
// Direct3D's conventions are kept: render targets have row 0 at the top and depth 0 to 1,
// triangles are front-facing when clockwise on screen, colours are 0xAABBGGRR words.
#pragma once

#include <cstdint>

#include "render/TextureD3D.h"
#include "render/VertexBufferD3D.h"

struct Matrix;
struct SDL_Window;

// ---- device and presentation ----

// Result codes of the back end's calls, as reported by GR_D3D_CheckResult.
constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultFail = 0x80004005u;             // a call that failed
constexpr uint32_t kResultInvalidArg = 0x80070057u;
constexpr uint32_t kResultOutOfMemory = 0x8007000Eu;
constexpr uint32_t kResultDeviceRemoved = 0x887A0005u;    // the context was lost
constexpr uint32_t kResultDeviceReset = 0x887A0007u;
constexpr uint32_t kResultInvalidCall = 0x887A0001u;
constexpr uint32_t kResultNotCurrentlyAvailable = 0x887A0022u;

// Window flags given to the device: 0x1 full screen, 0x2 vertical sync, 0x8 texture
// interpolation, 0x10 keep the aspect ratio, 0x4000 show the window once on the first present.
constexpr uint32_t kDeviceFullscreen = 0x1;
constexpr uint32_t kDeviceVSync = 0x2;
constexpr uint32_t kDeviceInterpolate = 0x8;
constexpr uint32_t kDeviceKeepAspect = 0x10;
constexpr uint32_t kDeviceShowOnce = 0x4000;

// Before the game window is made: the GL attributes its context needs, and the SDL window
// flags the back end wants (an OpenGL window).
void GR_D3D_PrepareWindowAttributes();
uint32_t GR_D3D_WindowCreationFlags();

// Creates the context on the window, the render surface, the white texture and the built-in
// shaders; false when no usable GL 3.3 core context can be made.
bool GR_D3D_InitDevice(SDL_Window* window, int width, int height, uint32_t flags);
bool GR_D3D_CreateDevice();
void GR_D3D_CreateSwapChain(SDL_Window* window, int width, int height, uint32_t flags);
// True while a device exists (every back-end routine that needs it returns at once otherwise).
bool GR_D3D_DeviceExists();
// The window the device draws on and its GL context, as window_handle and window_device hand
// them to extensions; null without a device.
SDL_Window* GR_D3D_Window();
void* GR_D3D_Context();
// The renderer's name (GL_RENDERER), its maker's (GL_VENDOR), and whether it is a software
// rasteriser. The names are "" without a device.
const char* GR_D3D_RendererName();
const char* GR_D3D_VendorName();
bool GR_D3D_IsSoftwareDevice();
bool GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_SwapBuffers();
void GR_D3D_Present();
// Paces the frame against the game speed and the vertical blank; true when it did not wait
// for a vertical blank.
bool GR_D3D_WaitForFrame();
void GR_D3D_SetVSync(bool on);
void GR_D3D_SetAntialiasing(int level);
int GR_D3D_GetAntialiasing();
// Bits 2, 4, 8 and 16 for the sample counts the device supports.
uint32_t GR_D3D_GetSupportedSampleMask();
bool GR_D3D_ShadersSupported();
void GR_D3D_PrepareForDialog();
void GR_D3D_OnGameStart();
void GR_D3D_OnShutdown();
void GR_D3D_InitOverlay();
void GR_D3D_Shutdown();
void GR_D3D_ReleaseDeviceObjects();
void GR_D3D_ResetDevice();
// Reports a failed call: a message box, or the debug console once the device is lost.
void GR_D3D_CheckResult(uint32_t result, const char* call, const char* file, int line);
bool GR_D3D_ShowWindowFirstTime();
void GR_D3D_DrawRenderSurface();
// Microseconds the last present spent pacing (0 when none ran).
int64_t GR_D3D_GetPresentWait();
bool GR_D3D_IsDeviceLost();
float GR_D3D_GetCompositionRate();

// Frame pacing's clock, sleep and vertical-blank wait, replaceable for tests. The wait
// answers false when it cannot wait on the output that holds the window; otherwise it waits
// and gives the time it took in microseconds.
struct PacingServices {
    int64_t (*now)() = nullptr;
    void (*sleepFor)(int64_t microseconds) = nullptr;
    bool (*waitForVBlank)(int64_t* microseconds) = nullptr;
    // The display the window is on, and its mode's refresh rate (0 when unknown).
    int (*windowDisplay)() = nullptr;
    int (*displayFrequency)() = nullptr;
    // The compositor's refresh rate; false when it cannot be read.
    bool (*compositionRate)(float* rate) = nullptr;
};
void GR_D3D_SetPacingServices(const PacingServices* services);  // null: the real ones

// ---- display modes and window sizing ----

int GR_D3D_GetDisplayWidth();
int GR_D3D_GetDisplayHeight();
int GR_D3D_GetDisplayBitDepth();
int GR_D3D_GetDisplayFrequency();
bool GR_D3D_ChangeDisplayMode(int width, int height, int frequency, int bitsPerPixel);
// The game window that display-mode changes apply to, before the device starts on it.
void GR_D3D_AttachWindow(SDL_Window* window);
bool GR_D3D_SetDisplaySize(int width, int height);
bool GR_D3D_SetDisplayFrequency(int frequency);
bool GR_D3D_SetDisplayBitDepth(int bitsPerPixel);
bool GR_D3D_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel);
int GR_D3D_GetMouseScreenX();
int GR_D3D_GetMouseScreenY();
void GR_D3D_SetMouseScreenPos(int x, int y);
int GR_D3D_GetWindowWidth();
int GR_D3D_GetWindowHeight();
bool GR_D3D_ResetWindow();
void GR_D3D_ResizeWindow();
void GR_D3D_ApplyWindowRect();

// ---- matrices, viewport, lights, clearing and read-back ----

// Matrices: 0 view, 1 projection, 2 world, 3 world x view, 4 world x view x projection.
constexpr int kMatrixView = 0;
constexpr int kMatrixProjection = 1;
constexpr int kMatrixWorld = 2;
constexpr int kMatrixWorldView = 3;
constexpr int kMatrixWorldViewProjection = 4;
Matrix* GR_D3D_GetMatrix(int number, Matrix* destination);
void GR_D3D_SetMatrix(int number, const Matrix* source);
void GR_D3D_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection);
void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_D3D_GetViewport(int* x, int* y, int* width, int* height);
int GR_D3D_GetFogType();
void GR_D3D_DefineLightDirectional(int light, float dx, float dy, float dz, uint32_t colour);
void GR_D3D_DefineLightPoint(int light, float x, float y, float z, float range, uint32_t colour);
void GR_D3D_EnableLight(int light, bool on);
void GR_D3D_SetAmbientColour(uint32_t colour);
// Flags: 1 colour, 2 depth, 4 stencil. Colour 0xAABBGGRR.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// A new block of width x height pixels (freed by the caller through the memory manager), or
// null when the rectangle does not overlap the texture.
uint32_t* GR_D3D_ReadTexturePixels(TextureD3D* texture, int x, int y, int width, int height);
uint32_t* GR_D3D_ReadTextureRegion(TextureD3D* texture, int x, int y, int width, int height);
uint32_t* GR_D3D_ReadScreenPixels(int x, int y, int* width, int* height);
void GR_D3D_WriteTextureRegion(const uint32_t* pixels, TextureD3D* texture, int x, int y, int width, int height);
void GR_D3D_BlitTexturePart(TextureD3D* destination, int x, int y, TextureD3D* source, int sx, int sy, int sw, int sh);
// The whole texture drawn over the rectangle (its top left at (left, top)) at depth z in the
// colour 0xAABBGGRR, as one copy of its pixels onto the bound target: done (true) only where
// the textured quad the built-in shaders would draw with the current matrices, viewport and
// states puts every texel unchanged on the pixel of the same place and covers the whole target
// (no tint, blending, scaling, moving, masking or script shader). False, with nothing done,
// otherwise: the caller draws the quad.
bool GR_D3D_CopyTextureToTarget(TextureD3D* source, float left, float top, float right, float bottom, float z, uint32_t colour);

// ---- device state blocks ----

// Layer mode: the game header's major version is 2 or more (set once the header is read).
void GR_D3D_SetLayerMode(bool on);
bool GR_D3D_LayerMode();

void GR_D3D_SetRenderState(int state, uint32_t value);
void GR_D3D_SetSamplerState(int stage, int state, uint32_t value);
void GR_D3D_SaveStateBlock();
void GR_D3D_RestoreStateBlock();
void GR_D3D_ResetStateBlocks();
void GR_D3D_ApplyStateBlocks(bool builtin);
void GR_D3D_ReleaseStateObjects();
// Marks every state object and constant buffer stale (device creation and reset).
void GR_D3D_SetAllStateDirty();
// Sets bits of the dirty mask (1 matrices, 0x10 << stage a sampler, 0x4000 lights, ...).
void GR_D3D_SetStateDirty(uint32_t bits);
uint32_t GR_D3D_GetStateDirty();

// ---- back-end textures and the render-target stack ----

TextureD3D* GR_D3D_CreateTexture(int width, int height, int mipLimit, uint32_t flags, int format);
TextureD3D* GR_D3D_CreateTextureFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info);
TextureD3D* GR_D3D_CreateTextureFromFileData(const void* data, uint32_t size, TextureInfo* info, bool allowScaling);
bool GR_D3D_UpdateTexture(TextureD3D* texture, int width, int height, const uint32_t* pixels);
bool GR_D3D_UploadTextureRegion(TextureD3D* texture, int x, int y, int width, int height);
void GR_D3D_FlushTexture(TextureD3D* texture);
// False when the texture is still a colour target of the stack (a runtime error is raised and
// the texture stays).
bool GR_D3D_FreeTexture(TextureD3D* texture);
void GR_D3D_PrefetchTexture(TextureD3D* texture);
void GR_D3D_PreloadTexture(TextureD3D* texture);
void GR_D3D_SetTexturePriority(TextureD3D* texture, int priority);
void GR_D3D_OnDisplayReset();
void GR_D3D_TextureLoadHook(TextureD3D* texture);
int GR_D3D_GetMaxTextureSize();
// Lowers or raises the largest side of textures made from now on (1 to 16384); set from the
// driver at device creation.
void GR_D3D_SetMaxTextureSize(int size);
void GR_D3D_CreateDefaultTextures();
void GR_D3D_RecreateRenderSurface();
void GR_D3D_FreeDefaultTextures();
TextureD3D* GR_D3D_GetRenderSurface();
TextureD3D* GR_D3D_GetWhiteTexture();
void GR_D3D_SetTexture(int stage, TextureD3D* texture);
TextureD3D* GR_D3D_GetTexture(int stage);
void GR_D3D_ResetTextureStages();
void GR_D3D_MakeDeviceCopy(TextureD3D* texture, bool resolve, int mipEnable);
// Flags of a device copy: 0x1 the multisample buffer holds newer pixels, 0x2 multisampled, 0x4
// mip-map capable, 0x8 has mip levels.
constexpr uint32_t kDeviceCopyNewerPixels = 0x1;
constexpr uint32_t kDeviceCopyMultisampled = 0x2;
constexpr uint32_t kDeviceCopyMipCapable = 0x4;
constexpr uint32_t kDeviceCopyHasMips = 0x8;
// The device copy's flags and mip level count; false (0 and 0) when there is none.
bool GR_D3D_GetDeviceCopyInfo(TextureD3D* texture, uint32_t* flags, int* levels);
// The pixels of one mip level of a texture's device copy as 32-bit colour (a new block from the
// memory manager, freed by the caller), with its size; null without such a level.
uint32_t* GR_D3D_ReadTextureLevel(TextureD3D* texture, int level, int* width, int* height);
bool GR_D3D_PushRenderTargets();
bool GR_D3D_PopRenderTargets();
bool GR_D3D_SetRenderTarget(int slot, TextureD3D* texture);
int GR_D3D_GetRenderTargetLevel();
TextureD3D* GR_D3D_GetRenderTarget(int slot);
// The depth owner of the current level (colour target 0 sets it).
TextureD3D* GR_D3D_GetDepthOwner();
// The texture stage each batch's texture is bound to (0 unless a shader names another).
void GR_D3D_SetBatchTextureStage(int stage);
int GR_D3D_GetBatchTextureStage();
// The size of the target currently drawn into (the render surface during a frame).
void GR_D3D_GetRenderTargetSize(int* width, int* height);

// ---- vertex batcher ----

// Primitive types.
constexpr int kPrimPointList = 1;
constexpr int kPrimLineList = 2;
constexpr int kPrimLineStrip = 3;
constexpr int kPrimTriangleList = 4;
constexpr int kPrimTriangleStrip = 5;
constexpr int kPrimTriangleFan = 6;

// Room for count vertices of the format's stride (16, 24, 36 or a vertex-format id); the
// caller writes them at once. Flushes first when the batch cannot take them.
void* GR_D3D_AllocVerts(int primitiveType, TextureD3D* texture, uint32_t format, int count);
void GR_D3D_ReturnVerts(int count);
int GR_D3D_GetMaxBatchVerts();
int GR_D3D_GetDynamicBufferSize();
void GR_D3D_Flush();
void GR_D3D_EndBatchFrame();
// Run by the graphics shut-down before the back end's own.
void GR_D3D_OnVertexBuilderShutdown();
// The batch's vertex count and the number of ring buffers (for tests and the overlay).
int GR_D3D_GetBatchVertexCount();
int GR_D3D_GetRingBufferCount();
uint64_t GR_D3D_GetBatchFrame();

// Draw calls and texture bindings counted for the debug overlay.
extern int32_t DebugOverlay_DrawCalls;
extern int32_t DebugOverlay_TextureBinds;

// What the device has been given since the program started (benchmarks take differences):
// draw calls, vertices and indices drawn, and bytes copied into vertex buffers.
struct BackendSubmitCounts {
    int64_t draws = 0;
    int64_t vertices = 0;
    int64_t indices = 0;
    int64_t uploadBytes = 0;
};
extern BackendSubmitCounts g_BackendSubmitCounts;
