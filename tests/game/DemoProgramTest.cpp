// The bundled demo game played by the real program offscreen from a recorded input file: the
// title's menu is taken, the player walks right along a row of coins and down a column of
// them, takes a screenshot with F12 and quits with Escape. The score it writes to the save area
// and the screenshot's pixels are checked against what the walk gives.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../demo/DemoLayout.h"
#include "support/InputRecordings.h"
#include "support/ProgramRun.h"
#include "support/SavedPng.h"
#include "support/TempDir.h"

namespace {

using namespace demo;

constexpr int kVkEnter = 13, kVkEscape = 27, kVkRight = 39, kVkDown = 40, kVkF12 = 123;

// The steps (from 1) at which each key goes down and up again.
struct Hold {
    int key, from, until;  // held from..until-1, released at until
};
constexpr Hold kPlay[] = {
    {kVkEnter, 10, 11},   // Play on the title's menu: the level starts after step 10
    {kVkRight, 20, 140},  // 120 steps right along the row of coins
    {kVkDown, 150, 220},  // 70 steps down the column
    {kVkF12, 300, 301},   // the screenshot
    {kVkEscape, 590, 591},
};
constexpr int kSteps = 600;

template <size_t N>
std::string PlayRecording(const Hold (&play)[N], int steps)
{
    std::vector<recordings::Frame> frames(static_cast<size_t>(steps));
    for (int step = 1; step <= steps; ++step) {
        recordings::Frame& f = frames[static_cast<size_t>(step - 1)];
        for (const Hold& h : play) {
            if (step >= h.from && step < h.until) f.held.push_back(h.key);
            if (step == h.from) {
                f.pressed.push_back(h.key);
                f.key = f.lastKey = h.key;
            }
            if (step == h.until) f.released.push_back(h.key);
        }
    }
    return recordings::Recording(frames);
}

int StepsHeld(int key)
{
    for (const Hold& h : kPlay)
        if (h.key == key) return h.until - h.from;
    return 0;
}

bool Overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// The step of the walk right (from the step it starts) at which the player first meets coin 0.
int StepMeetingTheFirstCoin(int walkFrom)
{
    for (int k = 1; k < 200; ++k)
        if (Overlaps(kPlayerStartX + kPlayerSpeed * k, kPlayerStartY, kPlayerSize, kPlayerSize, kCoins[0].x, kCoins[0].y, kCoinSize, kCoinSize))
            return walkFrom + k - 1;
    return -1;
}

// 0xAABBGGRR from 0xRRGGBB.
uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// The view's corner after following the player to (x, y) with the level's borders, one axis.
int Follow(int view, int at, int size, int border, int roomSize)
{
    if (view > at - border) view = at - border;
    else if (at + border > view + size) view = at + border - size;
    if (view + size > roomSize) view = roomSize - size;
    return view < 0 ? 0 : view;
}

TEST(DemoProgram, ThePlayedRecordingCollectsTheCoinsOnItsWayAndEndsWithTheScoreSaved)
{
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    const std::string recording = work.file("demo.rec");
    TempDir::Write(recording, PlayRecording(kPlay, kSteps));
    const std::string log = work.file("debug.log");
    const ProgramResult r = run.Run({"-game", QV_DEMO_DATA, "-playback", recording, "-debugoutput", log});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;

    // Where the walk leaves the player, and the coins it met on the way.
    const int x = kPlayerStartX + kPlayerSpeed * StepsHeld(kVkRight);
    const int y = kPlayerStartY + kPlayerSpeed * StepsHeld(kVkDown);
    std::set<size_t> met;
    for (size_t c = 0; c < std::size(kCoins); ++c) {
        for (int px = kPlayerStartX; px <= x && met.count(c) == 0; px += kPlayerSpeed)
            if (Overlaps(px, kPlayerStartY, kPlayerSize, kPlayerSize, kCoins[c].x, kCoins[c].y, kCoinSize, kCoinSize)) met.insert(c);
        for (int py = kPlayerStartY; py <= y && met.count(c) == 0; py += kPlayerSpeed)
            if (Overlaps(x, py, kPlayerSize, kPlayerSize, kCoins[c].x, kCoins[c].y, kCoinSize, kCoinSize)) met.insert(c);
    }
    ASSERT_GT(met.size(), 0u);
    ASSERT_LT(met.size(), std::size(kCoins));

    const std::string saveArea = home.path() + "/.local/share/Quorvane Demo/";
    EXPECT_EQ(std::stoi(TempDir::Read(saveArea + kScoreFileName)), kCoinScore * static_cast<int>(met.size()));

    const SavedPng shot = ReadSavedPng(saveArea + kScreenshotName);
    ASSERT_EQ(shot.width, kWindowWidth);
    ASSERT_EQ(shot.height, kWindowHeight);
    // The view has followed the player step by step: both axes moved only forward.
    int viewX = 0, viewY = 0;
    for (int px = kPlayerStartX; px <= x; px += kPlayerSpeed) viewX = Follow(viewX, px, kWindowWidth, kViewBorderX, kRoomWidth);
    for (int py = kPlayerStartY; py <= y; py += kPlayerSpeed) viewY = Follow(viewY, py, kWindowHeight, kViewBorderY, kRoomHeight);
    const int sx = x - viewX, sy = y - viewY;
    // The player's body below its eyes, and every coin in view that it did not meet.
    EXPECT_EQ(shot.At(sx + 2, sy + kPlayerSize - 3), Opaque(kPlayerColour)) << "player at " << sx << ", " << sy;
    int coinsInView = 0;
    for (size_t c = 0; c < std::size(kCoins); ++c) {
        const int cx = kCoins[c].x - viewX + kCoinSize / 2, cy = kCoins[c].y - viewY + kCoinSize / 2;
        if (cx < 0 || cy < 0 || cx >= kWindowWidth || cy >= kWindowHeight) continue;
        if (met.count(c) != 0) {
            EXPECT_NE(shot.At(cx, cy), Opaque(kCoinColour)) << "coin " << c << " was picked up";
        } else {
            EXPECT_EQ(shot.At(cx, cy), Opaque(kCoinColour)) << "coin " << c;
            ++coinsInView;
        }
    }
    EXPECT_GT(coinsInView, 0) << "the walk leaves a coin in view";
    // The floor's tiles where nothing stands, and the score's text in the corner.
    const int fx = kWindowWidth - 64 - (viewX + kWindowWidth - 64) % kTileSize + kTileSize / 2;
    const int fy = kWindowHeight - 64 - (viewY + kWindowHeight - 64) % kTileSize + kTileSize / 2;
    const uint32_t floor = shot.At(fx, fy);
    EXPECT_TRUE(floor == Opaque(kGrassColour) || floor == Opaque(kStoneColour)) << std::hex << floor;
    int white = 0;
    for (int py = 8; py < 8 + kFontCellHeight; ++py)
        for (int px = 8; px < 120; ++px) white += shot.At(px, py) == 0xFFFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 20) << "the score's text";
}

TEST(DemoProgram, ACoinBurstsIntoSparksThatCanBeSeen)
{
    // The walk right meets the first coin; the screenshot is taken three steps later.
    constexpr int kWalkFrom = 20;
    const int met = StepMeetingTheFirstCoin(kWalkFrom);
    ASSERT_GT(met, kWalkFrom);
    const Hold play[] = {{kVkEnter, 10, 11}, {kVkRight, kWalkFrom, met + 1}, {kVkF12, met + 3, met + 4}, {kVkEscape, met + 20, met + 21}};
    TempDir home, work;
    ProgramRun run(QV_PROGRAM_PATH, home.path());
    run.SetWorkingDirectory(work.path());
    const std::string recording = work.file("sparks.rec");
    TempDir::Write(recording, PlayRecording(play, met + 30));
    const ProgramResult r = run.Run({"-game", QV_DEMO_DATA, "-playback", recording});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const SavedPng shot = ReadSavedPng(home.path() + "/.local/share/Quorvane Demo/" + kScreenshotName);
    ASSERT_EQ(shot.width, kWindowWidth);
    // The view has not moved yet: the coin's centre is where the room puts it.
    const int cx = kCoins[0].x + kCoinSize / 2, cy = kCoins[0].y + kCoinSize / 2;
    int sparks = 0;
    for (int y = cy - 24; y <= cy + 24; ++y)
        for (int x = cx - 24; x <= cx + 24; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 24 * 24 && shot.At(x, y) == Opaque(kSparkColour)) ++sparks;
    EXPECT_GE(sparks, 20) << "pixels of the sparks' colour round the coin";
}

}  // namespace
