#include "game/InputServices.h"

#include <cstring>

#include <string>

#include "data/Files.h"
#include "debug/Debugger.h"
#include "game/DebugOverlay.h"
#include "game/GameHeader.h"
#include "game/HighScore.h"
#include "game/Window.h"
#include "input/InputHooks.h"
#include "platform/FileDialog.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "sprite/Text.h"

namespace {

bool WindowActive() { return g_GameWindowState.hasFocus; }
uint64_t UsageFlags() { return g_GameHeader.featureFlags; }
bool DebuggerDisabled() { return g_GameHeader.debuggerDisabled; }

void ClientSize(int* width, int* height)
{
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

void MouseRoom(int device, int* x, int* y)
{
    *x = Window_MouseRoomX(device);
    *y = Window_MouseRoomY(device);
}

// The save area first, then the game's own files.
uint8_t* ReadSaveOrBundleFile(const char* name, int64_t* size)
{
    if (LoadSave_SaveFileExists(name)) {
        if (uint8_t* bytes = LoadSave_ReadSaveFile(name, size)) return bytes;
    }
    return File_ExistsInSandbox(name) ? LoadSave_ReadBundleFile(name, size) : nullptr;
}

// Untextured triangles of the 16-byte coloured layout.
void DrawTriangles(const float* xy, int vertexCount, uint32_t colour, float depth)
{
    auto* v = static_cast<float*>(GR_D3D_AllocVerts(kPrimTriangleList, nullptr, 16, vertexCount));
    if (v == nullptr) return;
    for (int i = 0; i < vertexCount; ++i, v += 4) {
        v[0] = xy[2 * i];
        v[1] = xy[2 * i + 1];
        v[2] = depth;
        std::memcpy(&v[3], &colour, sizeof colour);
    }
}

// The high-score built-ins draw the table with the current font; the text routines take a
// text they may change.
void DrawText(float x, float y, const char* text)
{
    std::string copy = text != nullptr ? text : "";
    GR_Text_Draw(x, y, copy.data(), -1, -1);
}

void AllowRead(const char* path) { FileWhitelist_Add(&g_BundleWhitelist, path, false); }
void AllowWrite(const char* path) { FileWhitelist_Add(&g_SaveWhitelist, path, false); }

float TextWidth(const char* text)
{
    std::string copy = text != nullptr ? text : "";
    return static_cast<float>(GR_Text_Width(copy.data(), -1));
}

void DebuggerMessage(const char* text, int32_t category) { Debug_AddMessage(category, "%s", text != nullptr ? text : ""); }

}  // namespace

void Game_InstallInputServices()
{
    InputWindowServices& window = g_InputWindow;
    window.isActive = WindowActive;
    window.isVisible = Window_GetVisible;
    window.usageFlags = UsageFlags;
    window.clientSize = ClientSize;
    window.mouseRoom = MouseRoom;
    window.windowToRoom = Window_MouseToRoom;
    window.windowToRoomInView = Window_MouseToRoomInView;
    window.viewAtPoint = Window_ViewAtPoint;
    window.appSurfaceRect = Window_GetAppSurfaceRect;
    // The shown virtual keys draw in the debug overlay's block: window pixels and the overlay's
    // own states, whatever the game's drawing left set.
    window.overlayBegin = DebugOverlay_Begin;
    window.overlayEnd = DebugOverlay_End;
    window.drawTriangles = DrawTriangles;
    // The GUI layer's matrix and size come with the rooms (Room_InstallServices); the gestures
    // ask SDL for the display's DPI themselves.
    InputDataServices& data = g_InputData;
    data.readSaveOrBundleFile = ReadSaveOrBundleFile;
    data.debuggerDisabled = DebuggerDisabled;
    // A connected debugger is served by its own thread while a modal dialog holds this one.
    data.dialogOpening = Debug_StartThread;
    data.dialogClosed = Debug_StopThread;
    data.debuggerMessage = DebuggerMessage;
    // A file the player chose in a dialog is one the game may then read, or write, wherever
    // it lies; no other path outside the game's places passes.
    data.openFileDialog = Dialog_GetOpenFileName;
    data.saveFileDialog = Dialog_GetSaveFileName;
    data.allowRead = AllowRead;
    data.allowWrite = AllowWrite;
    // Maps, asynchronous events and the other dialogs are installed with the request list
    // (game/AsyncServices.cpp).
    InputGameServices& game = g_InputGame;
    game.highscoreAdd = HighScore_Add;
    game.highscoreClear = HighScore_Clear;
    game.highscoreName = HighScore_GetName;
    game.highscoreValue = HighScore_GetValue;
    game.drawText = DrawText;
    game.textWidth = TextWidth;
}
