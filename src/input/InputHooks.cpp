/*
 * Converts window positions to GUI coordinates and lists the slots of the four input hook tables
 * for the hook registry. The tables are constants built at program start-up, and nothing else here
 * refers to them by name. Each row names one slot as required, or as optional with the reason it
 * may stay null.
 */
#include "input/InputHooks.h"

#include "platform/HookRegistry.h"

void IO_WindowToGui(float x, float y, float* gx, float* gy)
{
    // Starts as the identity, so without a hook, or with one that leaves the array untouched, the
    // position comes back unchanged. The translation sits in elements 12 and 13: with m[0] = 0.5,
    // m[4] = 0 and m[12] = -10, x = 100 gives gx = 40.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (g_InputWindow.windowToGuiMatrix != nullptr) g_InputWindow.windowToGuiMatrix(m);
    *gx = x * m[0] + y * m[4] + m[12];
    *gy = x * m[1] + y * m[5] + m[13];
}

namespace {

// The file sandbox and the file dialogs, with the debugger's messages about dialogs, are wired
// with the dialogs' own work, which comes later.
constexpr const char* kLaterDialogs = "the file dialogs, the file sandbox and the debugger's dialog messages are wired later";

// The rows follow the members of InputWindowServices; a slot added to the struct needs a row here
// to be known to the registry.
const HookTable kInputWindowServices("InputWindowServices", {
    QV_REQUIRED_HOOK(g_InputWindow, isActive),
    QV_REQUIRED_HOOK(g_InputWindow, isVisible),
    QV_REQUIRED_HOOK(g_InputWindow, usageFlags),
    QV_REQUIRED_HOOK(g_InputWindow, clientSize),
    QV_REQUIRED_HOOK(g_InputWindow, mouseRoom),
    QV_REQUIRED_HOOK(g_InputWindow, windowToRoom),
    QV_REQUIRED_HOOK(g_InputWindow, windowToRoomInView),
    QV_REQUIRED_HOOK(g_InputWindow, viewAtPoint),
    QV_REQUIRED_HOOK(g_InputWindow, windowToGuiMatrix),
    QV_REQUIRED_HOOK(g_InputWindow, guiSize),
    QV_REQUIRED_HOOK(g_InputWindow, appSurfaceRect),
    QV_OPTIONAL_HOOK(g_InputWindow, displayDpi, "the gestures ask SDL for the display's pixels per inch themselves"),
    QV_REQUIRED_HOOK(g_InputWindow, overlayBegin),
    QV_REQUIRED_HOOK(g_InputWindow, overlayEnd),
    QV_REQUIRED_HOOK(g_InputWindow, drawTriangles),
});

// The first four slots work as a set: Walk in InputEvents.cpp visits no instance unless all of
// them are filled.
const HookTable kInputEventServices("InputEventServices", {
    QV_REQUIRED_HOOK(g_InputEvents, eventObjects),
    QV_REQUIRED_HOOK(g_InputEvents, firstInstanceNode),
    QV_REQUIRED_HOOK(g_InputEvents, nextInstanceNode),
    QV_REQUIRED_HOOK(g_InputEvents, nodeInstance),
    QV_REQUIRED_HOOK(g_InputEvents, perform),
    QV_REQUIRED_HOOK(g_InputEvents, collidePoint),
    QV_REQUIRED_HOOK(g_InputEvents, hasEvent),
    QV_REQUIRED_HOOK(g_InputEvents, setEventData),
});

// The optional rows are the two file dialogs and the two calls that admit their chosen paths; they
// share one reason text.
const HookTable kInputDataServices("InputDataServices", {
    QV_REQUIRED_HOOK(g_InputData, createMap),
    QV_REQUIRED_HOOK(g_InputData, destroyMap),
    QV_REQUIRED_HOOK(g_InputData, postMapEvent),
    QV_REQUIRED_HOOK(g_InputData, readSaveOrBundleFile),
    QV_OPTIONAL_HOOK(g_InputData, allowRead, kLaterDialogs),
    QV_OPTIONAL_HOOK(g_InputData, allowWrite, kLaterDialogs),
    QV_REQUIRED_HOOK(g_InputData, inputQuery),
    QV_REQUIRED_HOOK(g_InputData, question),
    QV_REQUIRED_HOOK(g_InputData, messageAsync),
    QV_REQUIRED_HOOK(g_InputData, questionAsync),
    QV_REQUIRED_HOOK(g_InputData, inputAsync),
    QV_REQUIRED_HOOK(g_InputData, loginAsync),
    QV_OPTIONAL_HOOK(g_InputData, saveFileDialog, kLaterDialogs),
    QV_OPTIONAL_HOOK(g_InputData, openFileDialog, kLaterDialogs),
    QV_REQUIRED_HOOK(g_InputData, dialogOpening),
    QV_REQUIRED_HOOK(g_InputData, dialogClosed),
    QV_REQUIRED_HOOK(g_InputData, debuggerMessage),
    QV_REQUIRED_HOOK(g_InputData, debuggerDisabled),
});

// All six slots are required, although the struct gives each a null default.
const HookTable kInputGameServices("InputGameServices", {
    QV_REQUIRED_HOOK(g_InputGame, highscoreAdd),
    QV_REQUIRED_HOOK(g_InputGame, highscoreClear),
    QV_REQUIRED_HOOK(g_InputGame, highscoreName),
    QV_REQUIRED_HOOK(g_InputGame, highscoreValue),
    QV_REQUIRED_HOOK(g_InputGame, drawText),
    QV_REQUIRED_HOOK(g_InputGame, textWidth),
});

}  // namespace
