// Input recording and playback: one 5,086-byte record of the live state per step, and the
// steps of a playback made from the file whatever the window reports meanwhile.
#include "InputTestSupport.h"

#include <functional>
#include <string>
#include <vector>

#include "input/InputRecording.h"
#include "support/InputRecordings.h"
#include "support/TempDir.h"

namespace {

using recordings::kRecordSize;

// Recording tests report window events, run one step per record, and then either compare the
// file's bytes or play the file back and compare what the input queries answer. Playback tests
// start from a file that a recording made, that the helpers in recordings built, or that was cut
// short or damaged. Restart switches between the modes by shutting the input down and starting it
// again, and a recording is shut down before its file is read. Seen packs the queried state into
// one line, so a whole step is compared at once.
class Recording : public InputTest {
protected:
    // The options are set between the shutdown and the start, so that IO_Init begins with them.
    // The IO_Update then seeds the pending state as the fixture does and adds no record: a
    // recording still has exactly one per Step.
    void Restart(bool record, bool playback, const std::string& file)
    {
        IO_Shutdown();
        IO_SetRecordPlayback(record, playback, file.c_str());
        IO_Init();
        IO_Update();
    }
    // What a step's scripts see of the keyboard and the mouse.
    static std::string Seen()
    {
        // Each key gives three digits, held, pressed and released, for 65, 72 and 73. Then come
        // the typed text, the current key, last key and last character, five digits for button 1
        // and the wheel, the mouse button and the position. "110 000 000 [] 65,65,0 00000 b0
        // 10,12" is key 65 just pressed with the mouse at 10,12.
        std::string s;
        for (const int k : {65, 72, 73})
            s += std::to_string(IO_KeyDown(k)) + std::to_string(IO_KeyPressed(k)) + std::to_string(IO_KeyReleased(k)) + " ";
        s += std::string("[") + IO_GetKeyboardString() + "] " + std::to_string(IO_GetKey()) + "," + std::to_string(IO_GetLastKey()) +
             "," + std::to_string(IO_GetLastChar()) + " ";
        s += std::to_string(IO_ButtonDown(1, 0)) + std::to_string(IO_ButtonPressed(1, 0)) + std::to_string(IO_ButtonReleased(1, 0)) +
             std::to_string(IO_WheelUp(0)) + std::to_string(IO_WheelDown(0)) + " b" + std::to_string(IO_GetMouseButton(0)) + " ";
        s += std::to_string(IO_GetWindowMouseX(0)) + "," + std::to_string(IO_GetWindowMouseY(0));
        return s;
    }
    TempDir dir;
};

// The window's reports of a short play, step by step.
const std::vector<std::function<void()>> kPlay = {
    [] { IO_MouseMoveEvent(10, 12); IO_KeyDownEvent(65, 0, false); },
    [] { IO_MouseMoveEvent(20, 15); IO_KeyDownEvent(72, 0, false); IO_CharEvent('h'); },
    [] { IO_MouseMoveEvent(40, 30); IO_KeyUpEvent(72, 0); IO_KeyDownEvent(73, 0, false); IO_KeyUpEvent(73, 0); IO_CharEvent('i'); },
    [] { IO_KeyUpEvent(65, 0); IO_MouseDownEvent(1, 40, 30); },
    [] { IO_MouseMoveEvent(41, 31); IO_MouseUpEvent(1, 41, 31); IO_WheelUpEvent(); },
    [] { IO_WheelDownEvent(); },
};

TEST_F(Recording, ARecordingIsOneRecordPerStepAndPlaysBackStepByStepWhateverTheWindowDoes)
{
    const std::string file = dir.file("play.rec");
    Restart(true, false, file);
    std::vector<std::string> recorded;
    for (const auto& reports : kPlay) {
        reports();
        Step();
        recorded.push_back(Seen());
    }
    IO_Shutdown();
    // Six steps give six records, 6 * 5,086 = 30,516 bytes, with no header or trailer.
    EXPECT_EQ(TempDir::Read(file).size(), kPlay.size() * kRecordSize);

    Restart(false, true, file);
    for (size_t i = 0; i < kPlay.size(); ++i) {
        // The real keyboard and mouse do something else entirely.
        IO_KeyDownEvent(90, 0, false);
        // The position differs at each step and from all recorded ones, so a report leaking into
        // the playback would change the compared line.
        IO_MouseMoveEvent(500 + static_cast<int>(i), 600);
        IO_MouseDownEvent(2, 1, 1);
        IO_CharEvent('z');
        Step();
        EXPECT_EQ(Seen(), recorded[i]) << "step " << i;
    }
    // Past the end the last record's held state stays; the one-step flags do not.
    IO_KeyDownEvent(65, 0, false);
    Step();
    // The sixth record had the wheel-down digit set and here it is 0, while the text, last key,
    // last character and position stay. Key 65, reported just before, does not show.
    EXPECT_EQ(Seen(), "000 000 000 [hi] 0,73,105 00000 b0 41,31");
    EXPECT_FALSE(IO_ButtonDown(2, 0)) << "the window's input stayed pending";
}

TEST_F(Recording, TheRecordHoldsEachFieldAtItsOffset)
{
    const std::string file = dir.file("fields.rec");
    Restart(true, false, file);
    // A negative value and one beyond 16 bits show that positions are stored as full signed 32-bit
    // numbers.
    IO_MouseMoveEvent(-3, 70000);
    IO_KeyDownEvent(200, 0, false);
    IO_KeyDownEvent(7, 0, false);
    IO_KeyUpEvent(7, 0);
    IO_CharEvent(0x263A);
    IO_CharEvent('Q');
    IO_MouseDownEvent(3, 0, 0);
    IO_MouseDownEvent(2, 0, 0);
    IO_MouseUpEvent(2, 0, 0);
    IO_WheelDownEvent();
    Step();
    IO_Shutdown();
    const std::string r = TempDir::Read(file);
    ASSERT_EQ(r.size(), kRecordSize);
    // Reads a little-endian 32-bit value. Each char goes through uint8_t first, or a byte of 0x80
    // and above would be sign-extended and spoil the higher bits.
    const auto word = [&r](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(r[at]) | static_cast<uint8_t>(r[at + 1]) << 8 |
                                    static_cast<uint8_t>(r[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(r[at + 3])) << 24);
    };
    using namespace recordings;
    EXPECT_EQ(word(kLastChar), 'Q');
    EXPECT_EQ(word(kString), 0x263A);
    // Each character of the text takes four bytes, so the second is at + 4 and the terminating
    // zero at + 8.
    EXPECT_EQ(word(kString + 4), 'Q');
    EXPECT_EQ(word(kString + 8), 0);
    EXPECT_EQ(word(kLastKey), 7);
    // Key 7 was pressed last but is up again, so the current key falls back to 200, which is still
    // held. The last key stays 7.
    EXPECT_EQ(word(kKey), 200);
    EXPECT_EQ(r[kHeld + 200], 1);
    EXPECT_EQ(r[kHeld + 7], 0);
    EXPECT_EQ(r[kReleased + 7], 1);
    EXPECT_EQ(r[kPressed + 7], 1);
    EXPECT_EQ(r[kPressed + 200], 1);
    EXPECT_EQ(word(kMouseLastButton), 2);
    EXPECT_EQ(word(kMouseButton), 0);
    // Button flags count from zero: button 3 is at index 2 and button 2 at index 1. Key flags are
    // indexed by the key code itself.
    EXPECT_EQ(r[kButtonHeld + 2], 1);
    EXPECT_EQ(r[kButtonPressed + 2], 1);
    EXPECT_EQ(r[kButtonReleased + 1], 1);
    EXPECT_EQ(r[kWheelDown], 1);
    EXPECT_EQ(r[kWheelUp], 0);
    EXPECT_EQ(word(kWindowX), -3);
    EXPECT_EQ(word(kWindowY), 70000);
}

TEST_F(Recording, AFileWrittenByTheLayoutPlaysBackAsWritten)
{
    const std::string file = dir.file("layout.rec");
    // This file does not come from the recorder, so a mistake made alike in writing and reading
    // cannot hide here.
    TempDir::Write(file, recordings::Recording(recordings::SamplePlay()));
    Restart(false, true, file);
    const char* const expected[] = {
        "110 000 000 [] 65,65,0 00000 b0 10,12",
        "100 110 000 [h] 65,72,104 00000 b0 20,15",
        "100 001 010 [hi] 65,73,105 00000 b0 40,30",
        "001 000 001 [hi] 0,73,105 11000 b1 40,30",
        "000 000 000 [hi] 0,73,105 00110 b0 41,31",
        "000 000 000 [hi] 0,73,105 00001 b0 41,31",
    };
    for (const char* step : expected) {
        Step();
        EXPECT_EQ(Seen(), step);
    }
}

TEST_F(Recording, AShortLastRecordFillsWhatItHoldsAndNothingPlaysAfterIt)
{
    // Two whole records, then the third one's first 4,110 bytes: through keyboard_lastkey and
    // half of keyboard_key.
    std::vector<recordings::Frame> frames(3);
    for (int32_t i = 0; i < 3; ++i) {
        frames[i].lastKey = frames[i].key = i + 1;
        frames[i].windowX = 5 + i;
        // The third frame holds no key, but its held flags lie beyond the cut. Key 66 is therefore
        // still down after the third step, left from the second record.
        if (i < 2) frames[i].held = {66};
    }
    frames[2].lastChar = 'x';
    frames[2].text = u"xy";
    const std::string file = dir.file("short.rec");
    // The cut falls after 4 bytes of last character, 1,025 * 4 of text and 4 of last key, which is
    // 4,108, plus 2 of the current key's 4 bytes.
    TempDir::Write(file, recordings::Recording(frames).substr(0, 2 * kRecordSize + 4110));
    Restart(false, true, file);
    Step();
    Step();
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "xy");
    EXPECT_EQ(IO_GetLastKey(), 3);
    EXPECT_EQ(IO_GetKey(), 2) << "a value the record holds only in part is left";
    EXPECT_TRUE(IO_KeyDown(66));
    // The frames hold 5, 6 and 7. The third is past the cut, so the second one's 6 remains.
    EXPECT_EQ(IO_GetWindowMouseX(0), 6);
    Step();
    EXPECT_EQ(IO_GetLastKey(), 3);
}

TEST_F(Recording, DamagedRecordingsPlayWithoutHarm)
{
    for (const auto& [name, bytes] : recordings::SeedRecordings()) {
        const std::string file = dir.file(name);
        TempDir::Write(file, bytes);
        Restart(false, true, file);
        for (int i = 0; i < 4; ++i) {
            Step();
            const std::string text = IO_GetKeyboardString();
            // The text holds up to 1,025 units, and one character takes at most 4 bytes in UTF-8.
            EXPECT_LE(text.size(), 1025u * 4) << name;
        }
    }
    // The unterminated text ends at the buffer's end; out-of-range units read as U+FFFD.
    TempDir::Write(dir.file("odd"), recordings::SeedRecordings()[2].second);
    Restart(false, true, dir.file("odd"));
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(IO_GetWindowMouseX(0), INT32_MIN);
    EXPECT_EQ(IO_GetWindowMouseY(0), INT32_MAX);
}

TEST_F(Recording, WithBothOptionsThePlaybackFileIsReadAndNothingIsRecorded)
{
    const std::string file = dir.file("both.rec");
    const std::string bytes = recordings::Recording(recordings::SamplePlay());
    TempDir::Write(file, bytes);
    Restart(true, true, file);
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    Step();
    EXPECT_TRUE(IO_KeyPressed(65));
    IO_Shutdown();
    // Unchanged bytes show that the file was not opened for writing, which would have emptied or
    // extended it.
    EXPECT_EQ(TempDir::Read(file), bytes);
}

TEST_F(Recording, AFileThatCannotBeOpenedLeavesTheGameWithNeither)
{
    Restart(true, false, dir.file("no/such/folder/x.rec"));
    EXPECT_FALSE(IO_IsRecording());
    Restart(false, true, dir.file("missing.rec"));
    EXPECT_FALSE(IO_IsPlayingBack());
    IO_KeyDownEvent(65, 0, false);
    Step();
    EXPECT_TRUE(IO_KeyDown(65)) << "the window's input comes through";
    // No file name: nothing either.
    Restart(true, false, "");
    EXPECT_FALSE(IO_IsRecording());
}

}  // namespace
