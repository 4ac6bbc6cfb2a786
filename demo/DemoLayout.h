// What the demo game and its checks agree on: sizes, places, colours, the round's length and
// the files the game writes.
#pragma once

#include <cstdint>

namespace demo {

constexpr int32_t kWindowWidth = 640, kWindowHeight = 360;
constexpr int32_t kRoomWidth = 1280, kRoomHeight = 720;
constexpr int32_t kViewBorderX = 200, kViewBorderY = 120;
constexpr int32_t kPageSize = 256;
constexpr int32_t kFontTop = 128, kFontPixels = 16, kFontCellHeight = 20;
constexpr int32_t kPlayerSize = 24, kCoinSize = 12, kTileSize = 32;
constexpr int32_t kPlayerSpeed = 4;
constexpr int32_t kPlayerStartX = 96, kPlayerStartY = 160;
constexpr int32_t kCoinScore = 10, kSparksPerCoin = 12;
constexpr int32_t kRoundSteps = 20 * 60;
constexpr int32_t kMenuTop = 180, kMenuStep = 30;

// 0xRRGGBB.
constexpr uint32_t kPlayerColour = 0x3070F0, kCoinColour = 0xF0D020, kGrassColour = 0x408040, kStoneColour = 0x707070;
// The sparks of a coin: solid discs of a light yellow that neither the coins nor the floor have.
constexpr uint32_t kSparkColour = 0xFFFF60;
// A game colour is 0xBBGGRR.
constexpr uint32_t GameColour(uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// The objects by index.
constexpr int32_t kObjTitle = 0, kObjPlayer = 1, kObjCoin = 2, kObjControl = 3;

struct CoinPlace {
    int32_t x, y;
};
// A row along the player's starting line, a column further right, one just beside it and a
// few far away.
constexpr CoinPlace kCoins[] = {
    {200, 166}, {280, 166}, {360, 166}, {440, 166}, {520, 166},
    {582, 240}, {582, 320}, {582, 400},
    {700, 500}, {1000, 600}, {1150, 100}, {300, 650},
};

// The floor's tile at a cell: 1 grass, 2 stone.
constexpr uint32_t DemoFloorTile(int32_t tx, int32_t ty) { return (tx + ty) % 5 == 0 ? 2u : 1u; }

constexpr const char* kScoreFileName = "score.txt";
constexpr const char* kScreenshotName = "screenshot.png";

}  // namespace demo
