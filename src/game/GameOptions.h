// The game options of the options chunk ("OPTN") and of "options.ini" beside the game data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile;

struct GameOptionsValues {
    bool fullscreen = false;    // forced off by "-inawindow"
    bool interpolate = false;
    bool audioGroups = false;   // not reset by the defaults; "AGRP" is read only when on
    bool borderless = false;
    bool showCursor = true;
    int32_t scale = 100;
    bool sizeable = false;
    bool stayOnTop = false;
    uint32_t windowColour = 0xFFFFFF;
    bool changeDisplayMode = false;
    int32_t colourDepthCode = 0;
    int32_t resolutionCode = 0;
    int32_t refreshRateCode = 0;
    bool noButtons = false;
    bool freezeWhileInactive = false;
    int32_t synchronisation = 0;
    bool altEnterFullscreen = true;
    bool keyOptions[5] = {true, true, true, true, true};
    int32_t priority = 0;
    bool progressBar = true;
    const uint8_t* loadingImage = nullptr;  // in the loaded image
    bool imageOption1 = false;
    int32_t alpha = 255;
    bool imageOption2 = true;
    bool furtherOption = false;
    bool abortOnError = false;
    bool missingVariablesReadAsError = false;  // reads give 12345678.9 and report failure
    bool furtherOptionV5 = false;               // bytecode version 5 and later; not reset
    bool furtherFlags[2] = {false, false};      // not reset; the old layout sets them off
    std::vector<std::string> constantNames;     // without the two special names
    std::vector<std::string> constantValues;
    int32_t versionMajor = 0;  // not reset
    int32_t versionMinor = 0;
    uint32_t drawColour = 0xFFFFFFFF;
    uint32_t savedDrawColour = 0xFFFFFFFF;
};
extern GameOptionsValues g_GameOptions;

// "options.ini" values beyond the command line's.
struct IniOptions {
    bool singleVertexBuffer = false;  // "VertexBufferMethod"; nothing reads them
    bool noVertexBuffer = false;
    bool manualVSync = false;         // "AlternateSyncMethod"; nothing reads it
    bool orientLandscape = false;     // for os_lock_orientation
    bool orientLandscapeFlipped = false;
    bool orientPortrait = false;
    bool orientPortraitFlipped = false;
    std::string debugIP;
    std::string debuggerHost;
    int32_t debuggerPort = 0;
};
extern IniOptions g_IniOptions;

// "NewDebugger" in "options.ini" (or a port in "debugIP"); the start-up also sets it when
// the debug flag is off.
extern bool g_NewDebugger;

// The defaults, applied at the start of every chunk walk. The sleep margin is not among them:
// "-sleepmargin" and "options.ini" set it before the walk, and only the options chunk's own
// constant may override it.
void GameOptions_SetDefaults();
// The "OPTN" reader: false for a new-layout chunk whose version word is not 2 (nothing
// changes) and for a chunk that runs past the file (reported damaged).
bool GameOptions(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);

// Reads "options.ini": the [Windows] part first (Options_ReadWindowsIni), then [DEFAULT].
void Options_ReadIni(const IniFile* ini);
void Options_ReadWindowsIni(const IniFile* ini);
// Everything back to the first values (the per-game reset and tests).
void GameOptions_Reset();
