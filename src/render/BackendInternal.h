// State and helpers the files of the back end share; nothing outside src/render includes it.
#pragma once

#include <cstdint>

#include "render/GL.h"
#include "render/RenderBackend.h"

struct SDL_Window;

// The device: the GL context on the game window and what presentation keeps.
struct BackendDevice {
    SDL_Window* window = nullptr;
    void* context = nullptr;        // SDL_GLContext; null before start-up and after shut-down
    uint32_t windowFlags = 0;
    int32_t swapWidth = 0, swapHeight = 0;  // the back buffer's size (the window's drawable)
    bool deviceLost = false;
    bool software = false;          // a software rasteriser (the "warp" device)
    int32_t maxTextureSize = 2048;
    int32_t multisampleLevel = 0;
    uint32_t sampleMask = 0;
    int32_t sceneBegun = 0;
    int32_t displayWidth = 640, displayHeight = 480;  // the desktop of the window's display
    float compositionRate = 60.0f;
    int64_t presentWait = 0;
    int32_t swapInterval = -1;      // the interval last given to the context
    bool windowShown = false;
    // The framebuffer object that binds the current render-target level.
    GLuint targetFramebuffer = 0;
    // True while the default framebuffer (the window) is bound.
    bool drawingToWindow = true;
    // Whether the window's back buffer is multisampled (a driver may force it): -1 until asked
    // after the swap chain was made.
    int32_t windowMultisampled = -1;
};
extern BackendDevice g_Device;

inline bool Backend_HasDevice() { return g_Device.context != nullptr; }

// The device copy of a texture.
struct TextureDeviceCopy {
    GLuint texture = 0;             // single-sample colour (the shader resource)
    GLuint multisample = 0;         // multisample colour renderbuffer (render targets only)
    GLuint depth = 0;               // depth-stencil renderbuffer (D24S8)
    uint32_t flags = 0;             // 0x1 multisample holds newer pixels, 0x2 multisampled,
                                    // 0x4 mip-map capable, 0x8 has mip levels
    int32_t levels = 1;
    GLenum internalFormat = 0;
};

// Points the GL clip-space origin and front face at the bound target: Direct3D's convention
// (row 0 at the top) for render targets, GL's own for the window.
void Backend_SetDrawingToWindow(bool window);

// The back end's own pieces, created with the device and released with it.
bool Batcher_CreateBuiltinShaders();
void Batcher_ReleaseDeviceObjects();
void StateBlocks_ReleaseDeviceObjects();
void Textures_ReleaseDeviceObjects();
// Game shaders: their programs go with the device and are built again from the kept texts.
void Shaders_ReleaseDeviceObjects();
void Shaders_RecreateDeviceObjects();
// The lights and the ambient colour as a new back end starts them (all off and undefined):
// they outlive a device reset, not the back end's shut-down.
void Lights_Reset();
// Binds the current render-target level again (after the device objects changed).
void Textures_RebindTargets();
// Forgets the texture wherever the batch, the stages and the target stack hold it.
void Batcher_ForgetTexture(TextureD3D* texture);

// GL error state after a call, reported as a failed call with its text.
void Backend_CheckGL(const char* call, const char* file, int line);
#define QV_CHECK_GL(call) Backend_CheckGL(call, __FILE__, __LINE__)
