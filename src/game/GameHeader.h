// The game header as process-wide values, and the header pre-pass over the loaded game data.
#pragma once

#include <cstdint>
#include <string>

struct GameHeader {
    bool debuggerDisabled = false;  // no debug server, nothing sent to a debugger
    int32_t bytecodeVersion = 0;
    bool newCodeFormat = false;     // bytecode version 15 or more
    int32_t formatVersion = 800;    // 700 for "GEN7" and "GENL" headers
    std::string configName = "Default";
    std::string displayName;        // names the save folder and captions message boxes
    int32_t gameId = 0;
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t infoFlags = 2;
    bool newerFormat = false;       // major version 2 or more: layer mode
    std::string windowCaption = "Made with Quorvane: Vornel";
    uint64_t featureFlags = ~uint64_t{0};
    uint32_t steamAppId = 0;
    int32_t debuggerPort = 0;
    double gameSpeed = 0.0;         // frames per second; 0: the room speed paces the game
};
extern GameHeader g_GameHeader;

// Info flag bits read by the start-up and the process entry.
constexpr uint32_t kInfoFullscreen = 0x1;
constexpr uint32_t kInfoSteamGame = 0x1000;
constexpr uint32_t kInfoRoamingSaveFolder = 0x2000;
constexpr uint32_t kInfoObjectRuntime = 0x8000;
constexpr uint32_t kInfoSplashImage = 0x10000;

// Every header value back to its default (the per-game reset between passes).
void GameHeader_Reset();

// The header pre-pass ("Get Resolution"): reads the header, code, string and variable chunks
// and registers every built-in group.
void Game_ReadHeaderChunks(const uint8_t* image, int64_t size);
