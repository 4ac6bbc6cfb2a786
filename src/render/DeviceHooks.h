// What the device and the display code ask of the game layer above them (the message pump and
// the debug overlay), the desktop services display modes and the mouse go through, and the
// stand-ins for the driver that tests install: injected faults, the message box of failed
// calls and a look at the window's back buffer before it is shown.
#pragma once

#include <cstdint>

// The game layer fills this when it starts; until then each member does the least (SDL's own
// event queue is pumped, the overlay draws nothing).
struct DeviceGameHooks {
    // Pumps the game window's events through the window procedure until none are left.
    void (*processMessages)() = nullptr;
    // The debug overlay: made once at graphics start-up, each frame opened after the per-frame
    // counters are zeroed and drawn before the scene's last flush, and told of the shut-down.
    void (*overlayInit)() = nullptr;
    void (*overlayStartFrame)() = nullptr;
    void (*overlayEndFrame)() = nullptr;
    void (*overlayShutdown)() = nullptr;
};
extern DeviceGameHooks g_DeviceGameHooks;

// A result code of the device's loss reasons besides those of RenderBackend.h: the device hung
// on commands it was given.
constexpr uint32_t kResultDeviceHung = 0x887A0006u;

// ---- display modes and the desktop mouse ----

// Fields of a display mode request: only the values whose bit is set are asked for.
constexpr uint32_t kModeBitsPerPixel = 0x40000;
constexpr uint32_t kModeWidth = 0x80000;
constexpr uint32_t kModeHeight = 0x100000;
constexpr uint32_t kModeFrequency = 0x400000;

struct DisplayModeRequest {
    uint32_t fields = 0;
    int32_t width = 0, height = 0, frequency = 0, bitsPerPixel = 0;
};

struct DisplayServices {
    // The current mode of the display the window is on (every field set); false when unknown.
    bool (*currentMode)(DisplayModeRequest* mode) = nullptr;
    // Sets the requested mode, or with test only checks that it could be set; true on success.
    bool (*changeMode)(const DisplayModeRequest* request, bool test) = nullptr;
    // The mouse position on the desktop, and moving the mouse there.
    void (*globalMouse)(int* x, int* y) = nullptr;
    void (*warpMouse)(int x, int y) = nullptr;
};
// Null members (or a null table) take the real services over SDL.
void GR_D3D_SetDisplayServices(const DisplayServices* services);

// ---- stand-ins for the driver ----

// The next present reports this result in place of the driver's (0: the driver's own).
void GR_D3D_InjectPresentResult(uint32_t result);
// The context counts as lost for the reason given (kResultDeviceHung, kResultDeviceReset or
// kResultDeviceRemoved) until the device is made again; 0 takes the injection back.
void GR_D3D_InjectDeviceLoss(uint32_t reason);
// Device creation treats the context as lacking clip control.
void GR_D3D_InjectMissingClipControl(bool missing);
// The message box that failed calls are shown in (null: the system message box).
void GR_D3D_SetMessageProc(int (*proc)(const char* text));
// Runs with the window's back buffer bound and complete, just before each swap.
void GR_D3D_SetBeforeSwapHook(void (*hook)());
// The window's back buffer as 0xAABBGGRR words, rows from the top; a new block that the caller
// frees through the memory manager, or null without a device.
uint32_t* GR_D3D_ReadBackBuffer(int* width, int* height);
// The vertical blanks the last present waited for (-1 before the first).
int GR_D3D_GetLastSyncInterval();
