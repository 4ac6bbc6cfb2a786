/*
 * Shows a picture for five frames during start-up and then releases what was loaded from a file.
 * Game_Splash opens and closes each frame, while Splash_DrawFrame chooses the picture, fits it to
 * the window and fills one four-vertex fan. The header flag puts the embedded picture ahead of the
 * file, and either one is loaded when a frame first needs it. A negative frame number is the
 * release call and has to follow the last draw.
 */
#include "game/Splash.h"

#include <cstdint>

#include "data/Files.h"
#include "game/GameHeader.h"
#include "game/ProcessServices.h"
#include "gfx/Graphics.h"
#include "platform/EmbeddedImage.h"
#include "platform/HookRegistry.h"
#include "platform/Matrix.h"
#include "platform/MemoryManager.h"
#include "platform/Platform.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"

namespace {

constexpr const char* kSplashFile = "splash.png";
constexpr int kBuiltinSplashImage = 17;
constexpr int kSplashFrames = 5;
constexpr int64_t kSplashFrameWait = 500000;

struct SplashImage {
    TextureD3D* texture = nullptr;
    int32_t width = 0, height = 0;
};

// The built-in picture is made once and kept for the process; "splash.png" and its texture
// live only while the splash runs (the texture is made from the file's bytes in place).
SplashImage g_builtin;
SplashImage g_file;
uint8_t* g_fileData = nullptr;
int64_t g_fileSize = 0;
// Not reset between passes. The first splash of the process therefore waits four times, 2 seconds
// in all, and one in a later pass waits before all five frames, 2.5 seconds.
int g_framesDrawn = 0;

void RealSleep(int64_t microseconds) { Timing_SleepFor(microseconds); }
SplashSleep g_sleep = RealSleep;
const HookTable kSplashHooks("Splash", {HookSlot{"sleep", [] { return g_sleep != RealSleep; }, "tests skip the splash's waits; the real sleep by default"}});

const SplashImage* BuiltinImage()
{
    // A failed creation leaves the texture null, so the next frame tries again.
    if (g_builtin.texture == nullptr) {
        g_builtin.texture = static_cast<TextureD3D*>(EmbeddedImage_CreateTexture(kBuiltinSplashImage));
        if (g_builtin.texture != nullptr) {
            g_builtin.width = g_builtin.texture->width;
            g_builtin.height = g_builtin.texture->height;
        }
    }
    return g_builtin.texture != nullptr ? &g_builtin : nullptr;
}

const SplashImage* FileImage()
{
    if (g_file.texture != nullptr) return &g_file;
    if (!File_ExistsInSandbox(kSplashFile)) return nullptr;
    // The bytes stay loaded when no texture can be made from them, so later frames do not read the
    // file again; the release call frees them.
    if (g_fileData == nullptr) g_fileData = LoadSave_ReadBundleFile(kSplashFile, &g_fileSize);
    // The texture routine takes a 32-bit length, and a larger size would be cut by the cast.
    if (g_fileData == nullptr || g_fileSize > UINT32_MAX) return nullptr;
    TextureInfo info;
    g_file.texture = GR_D3D_CreateTextureFromFileData(g_fileData, static_cast<uint32_t>(g_fileSize), &info, false);
    if (g_file.texture == nullptr) return nullptr;
    g_file.width = info.width;
    g_file.height = info.height;
    return &g_file;
}

// Written straight into the backend's vertex memory with a stride of sizeof(Vertex), so the order
// and size of the fields are part of the drawing format.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

}  // namespace

bool Splash_HasImage()
{
    // The flag alone answers true, without trying whether the embedded picture can be made;
    // drawing copes with a missing one.
    if ((g_GameHeader.infoFlags & kInfoSplashImage) != 0) return true;
    return File_ExistsInSandbox(kSplashFile);
}

void Splash_DrawFrame(int frame)
{
    const bool builtin = (g_GameHeader.infoFlags & kInfoSplashImage) != 0;
    if (frame < 0) {
        // The texture goes before the bytes it was made from. The embedded picture is not touched.
        if (g_file.texture != nullptr) GR_D3D_FreeTexture(g_file.texture);
        g_file = SplashImage{};
        QV_FREE(g_fileData);
        g_fileData = nullptr;
        g_fileSize = 0;
        return;
    }
    const SplashImage* image = builtin ? BuiltinImage() : FileImage();
    // Leaves before the wait and the count, so a picture that cannot be loaded costs no delay.
    if (image == nullptr) return;

    // Letterboxed: bars at the sides of a wider window, above and below in a taller one.
    const float w = static_cast<float>(g_GameWindowState.clientWidth), h = static_cast<float>(g_GameWindowState.clientHeight);
    float e = 0.0f, f = 0.0f;
    // Guards both divisions below against a window or picture of zero height.
    if (h != 0.0f && image->height != 0) {
        const float windowAspect = w / h;
        const float imageAspect = static_cast<float>(image->width) / static_cast<float>(image->height);
        // e and f are the share of the window each bar takes, and at most one is above zero. A
        // square picture in a 1280 by 640 window has aspects 1 and 2, so e is 0.25 and the picture
        // spans x 320 to 960.
        if (windowAspect > imageAspect) e = (1.0f - imageAspect / windowAspect) * 0.5f;
        if (windowAspect < imageAspect) f = (1.0f - windowAspect / imageAspect) * 0.5f;
    }
    Matrix projection;
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixProjection, &projection);
    auto* v = static_cast<Vertex*>(GR_D3D_AllocVerts(kPrimTriangleFan, image->texture, sizeof(Vertex), 4));
    if (v != nullptr) {
        const float x1 = e * w, y1 = f * h, x2 = (1.0f - e) * w, y2 = (1.0f - f) * h;
        v[0] = Vertex{0.0f, 0.0f, 0xFFFFFFFFu, x1, y1, 1.0f};
        v[1] = Vertex{1.0f, 0.0f, 0xFFFFFFFFu, x2, y1, 1.0f};
        v[2] = Vertex{1.0f, 1.0f, 0xFFFFFFFFu, x2, y2, 1.0f};
        v[3] = Vertex{0.0f, 1.0f, 0xFFFFFFFFu, x1, y2, 1.0f};
    }
    if (g_framesDrawn > 0) g_sleep(kSplashFrameWait);
    ++g_framesDrawn;
}

void Game_Splash()
{
    if (Platform_IsHeadless() || !Splash_HasImage()) return;
    // Kept so that the game gets its own filtering setting back after the splash.
    const bool interpolate = Graphics_GetTextureInterpolation();
    Graphics_SetTextureInterpolation(true);
    for (int frame = 0; frame < kSplashFrames; ++frame) {
        Start_Frame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        Splash_DrawFrame(frame);
        End_Frame(true);
        // Keeps the window answering during the waits. A quit clears the running flag, but this
        // loop does not test it, so the remaining frames are still drawn.
        Win32_ProcessMessages();
        GR_D3D_Flush();
    }
    Graphics_SetTextureInterpolation(interpolate);
    Splash_DrawFrame(-1);
}

int Splash_FrameCount() { return g_framesDrawn; }
void Splash_SetSleep(SplashSleep sleep) { g_sleep = sleep != nullptr ? sleep : RealSleep; }

bool Splash_ShowImage() { return true; }
bool Splash_ShowVideo() { return true; }
bool Splash_ShowText() { return true; }
