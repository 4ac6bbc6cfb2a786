// The game header as process-wide values, and the header pre-pass over the loaded game data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameHeader {
    const uint8_t* image = nullptr;  // the image the pre-pass read: base of every file offset
    int64_t imageSize = 0;
    const uint8_t* body = nullptr;  // the header chunk's body in the loaded image
    uint32_t bodySize = 0;
    bool debuggerDisabled = false;  // no debug server, nothing sent to a debugger
    int32_t bytecodeVersion = 0;
    bool newCodeFormat = false;     // bytecode version 15 or more
    int32_t formatVersion = 800;    // 700 for "GEN7" and "GENL" headers
    std::string configName = "Default";
    std::string displayName;        // names the save folder and captions message boxes
    int32_t gameId = 0;
    uint32_t gameIdWords[4] = {};   // kept with the game id, not interpreted
    int32_t majorVersion = 0;       // word 11: 2 or more is the newer format
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    int32_t firstWindowWidth = 800;  // the window's first size
    int32_t firstWindowHeight = 480;
    uint32_t infoFlags = 2;
    bool newerFormat = false;       // major version 2 or more: layer mode
    std::string windowCaption = "Made with Quorvane: Vornel";
    uint32_t word18 = 0;            // kept, not interpreted
    uint32_t words19to22[4] = {};
    uint32_t words23to24[2] = {};
    uint64_t words26to27 = 0;
    uint64_t featureFlags = ~uint64_t{0};
    uint32_t steamAppId = 0;
    int32_t debuggerPort = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    std::vector<int32_t> roomOrder;
    const uint8_t* gameSpeedWord = nullptr;  // null: no game speed, the room speed paces the game
    double gameSpeed = 0.0;         // frames per second
    // Kept by the pre-pass for the code objects and name lookups: the code chunk's entry count
    // and offset table, and the string table (offsets of each string's length word).
    bool codePresent = false;
    uint32_t codeCount = 0;
    const uint8_t* codeOffsets = nullptr;
    uint32_t codeBodySize = 0;
    uint32_t stringCount = 0;
    const uint8_t* stringOffsets = nullptr;
    const uint8_t* variablesBody = nullptr;
    uint32_t variablesWords = 0;
};
extern GameHeader g_GameHeader;

// Info flag bits.
constexpr uint32_t kInfoFullscreen = 0x1;
constexpr uint32_t kInfoVSync = 0x2;
constexpr uint32_t kInfoSteamGame = 0x1000;
constexpr uint32_t kInfoRoamingSaveFolder = 0x2000;
constexpr uint32_t kInfoObjectRuntime = 0x8000;
constexpr uint32_t kInfoSplashImage = 0x10000;
// Feature flag bits.
constexpr uint64_t kFeatureGamepads = uint64_t{1} << 2;
constexpr uint64_t kFeaturePhysics = uint64_t{1} << 57;

// Every header value back to its default (the per-game reset between passes).
void GameHeader_Reset();
// Forgets every address into the loaded image (the image is freed); the values stay.
void GameHeader_ForgetImage();

// The header pre-pass ("Get Resolution"): reads the header, code, string and variable chunks
// and, with the header, registers every built-in group. A chunk that does not lie inside the
// file is reported (GameData_ReportDamage) and later fails the load.
void Game_ReadHeaderChunks(uint8_t* image, int64_t size);
// The header reader of the chunk walk (id counters, room order, game speed); false for a body
// shorter than its version needs.
bool GameHeader_Read(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);

// The room order's count word and first index word by bytecode version.
struct RoomOrderPosition {
    int32_t countWord;
    int32_t firstWord;
};
RoomOrderPosition GameHeader_RoomOrderPosition(int32_t bytecodeVersion);

// An entry of the string table: its text and length; false for an index the table does not
// hold or an entry that does not lie inside the image.
bool GameData_StringTableEntry(int32_t index, const char** text, int32_t* length);
