// Input recording files written by the layout of their frame records (5,086 bytes each,
// little-endian, no header), for the playback tests, the whole-program tests and the seeds of
// the playback fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recordings {

constexpr size_t kRecordSize = 5086;

// Field offsets of a record.
constexpr size_t kLastChar = 0, kString = 4, kLastKey = 4104, kKey = 4108, kHeld = 4112, kReleased = 4368, kPressed = 4624;
constexpr size_t kMouseLastButton = 4880, kMouseButton = 4920, kButtonHeld = 4960, kButtonReleased = 4990, kButtonPressed = 5020;
constexpr size_t kWheelUp = 5050, kWheelDown = 5060, kCursor = 5070, kWindowX = 5078, kWindowY = 5082;

// One step's live state, as much of it as a test sets.
struct Frame {
    int32_t lastChar = 0;
    std::u16string text;
    int32_t lastKey = 0, key = 0;
    std::vector<int> held, released, pressed;            // key codes
    int32_t mouseButton = 0, mouseLastButton = 0;        // device 0
    std::vector<int> buttonsHeld, buttonsReleased, buttonsPressed;  // buttons 1-3 of device 0
    bool wheelUp = false, wheelDown = false;
    int32_t cursorX = 0, cursorY = 0;
    int32_t windowX = 0, windowY = 0;
};

inline void Put32(std::string& bytes, size_t at, int32_t value)
{
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * b));
}

inline std::string Record(const Frame& f)
{
    std::string r(kRecordSize, '\0');
    Put32(r, kLastChar, f.lastChar);
    for (size_t i = 0; i < f.text.size() && i < 1024; ++i) Put32(r, kString + 4 * i, f.text[i]);
    Put32(r, kLastKey, f.lastKey);
    Put32(r, kKey, f.key);
    for (const int k : f.held) r[kHeld + k] = 1;
    for (const int k : f.released) r[kReleased + k] = 1;
    for (const int k : f.pressed) r[kPressed + k] = 1;
    Put32(r, kMouseLastButton, f.mouseLastButton);
    Put32(r, kMouseButton, f.mouseButton);
    for (const int b : f.buttonsHeld) r[kButtonHeld + b - 1] = 1;
    for (const int b : f.buttonsReleased) r[kButtonReleased + b - 1] = 1;
    for (const int b : f.buttonsPressed) r[kButtonPressed + b - 1] = 1;
    r[kWheelUp] = f.wheelUp ? 1 : 0;
    r[kWheelDown] = f.wheelDown ? 1 : 0;
    Put32(r, kCursor, f.cursorX);
    Put32(r, kCursor + 4, f.cursorY);
    Put32(r, kWindowX, f.windowX);
    Put32(r, kWindowY, f.windowY);
    return r;
}

inline std::string Recording(const std::vector<Frame>& frames)
{
    std::string all;
    for (const Frame& f : frames) all += Record(f);
    return all;
}

// A player who presses A, types "hi", clicks at (40, 30) and turns the wheel, over six steps.
inline std::vector<Frame> SamplePlay()
{
    std::vector<Frame> frames(6);
    const auto at = [&frames](size_t i, int32_t x, int32_t y) -> Frame& {
        frames[i].windowX = x;
        frames[i].windowY = y;
        return frames[i];
    };
    Frame& f0 = at(0, 10, 12);
    f0.lastKey = f0.key = 65;
    f0.held = f0.pressed = {65};
    Frame& f1 = at(1, 20, 15);
    f1.lastChar = 'h';
    f1.text = u"h";
    f1.lastKey = 72;
    f1.key = 65;
    f1.held = {65, 72};
    f1.pressed = {72};
    Frame& f2 = at(2, 40, 30);
    f2.lastChar = 'i';
    f2.text = u"hi";
    f2.lastKey = 73;
    f2.key = 65;
    f2.held = {65};
    f2.released = {72};
    f2.pressed = {73};
    for (size_t i = 3; i < 6; ++i) {
        Frame& f = at(i, i == 3 ? 40 : 41, i == 3 ? 30 : 31);
        f.lastChar = 'i';
        f.text = u"hi";
        f.lastKey = 73;
        f.mouseLastButton = 1;
    }
    frames[3].released = {65, 73};
    frames[3].mouseButton = 1;
    frames[3].buttonsHeld = frames[3].buttonsPressed = {1};
    frames[4].buttonsReleased = {1};
    frames[4].wheelUp = true;
    frames[5].wheelDown = true;
    return frames;
}

// The seeds of the playback fuzz target: whole recordings, one cut short in its last record,
// and records whose text and values are out of the ordinary.
inline std::vector<std::pair<std::string, std::string>> SeedRecordings()
{
    const std::string play = Recording(SamplePlay());
    Frame odd;
    odd.lastChar = -1;
    odd.text = u"\xD800x\xDFFF";
    odd.lastKey = 255;
    odd.key = 400;
    odd.mouseButton = 9;
    odd.cursorX = -5;
    odd.windowX = INT32_MIN;
    odd.windowY = INT32_MAX;
    std::string full = Record(odd);
    for (size_t i = 0; i < 1025; ++i) Put32(full, kString + 4 * i, 0x41 + static_cast<int32_t>(i % 3));
    return {
        {"sample.rec", play},
        {"short-last.rec", play.substr(0, 2 * kRecordSize + 1000)},
        {"odd-values.rec", Record(odd)},
        {"unterminated-text.rec", full},
        {"one-byte.rec", std::string(1, '\x7f')},
    };
}

}  // namespace recordings
