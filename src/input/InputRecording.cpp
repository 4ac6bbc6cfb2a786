/*
 * Writes the live input state to a file once per step, or reads it back in place of real input.
 * IO_SetRecordPlayback only stores the request; IO_OpenRecordPlayback acts on it, and the frame
 * functions do nothing until a file is open in their mode. Encoding and decoding share one field
 * walk, so both keep the same layout.
 */
#include "input/InputRecording.h"

#include <cstdio>
#include <string>

#include "input/Input.h"
#include "input/InputState.h"
#include "platform/DataReader.h"

namespace {

// What was asked for, kept apart from g_recording and g_playingBack, which are set only once the
// file is open.
bool g_recordAsked = false;
bool g_playbackAsked = false;
std::string g_fileName;
FILE* g_file = nullptr;
bool g_recording = false;
bool g_playingBack = false;

// The record's fields in file order, little-endian, back to back: runs of int32 values and of
// bytes.
template <typename Visit>
void ForEachField(InputState& s, Visit&& visit)
{
    // The order of these visits is the file format. Adding, removing or moving a field shifts what
    // follows it, so existing recordings no longer decode correctly, and the record size must
    // match the sum.
    KeyboardState& k = s.live;
    MouseState& m = s.mouse;
    visit(&k.keyboard_lastchar, 1);
    visit(k.keyboard_string, kKeyboardStringSlots);
    visit(&k.keyboard_lastkey, 1);
    visit(&k.keyboard_key, 1);
    visit(k.held, kKeyCount);
    visit(k.released, kKeyCount);
    visit(k.pressed, kKeyCount);
    visit(m.mouse_lastbutton, kMouseDevices);
    visit(m.mouse_button, kMouseDevices);
    visit(m.held, kMouseDevices * kMouseButtons);
    visit(m.released, kMouseDevices * kMouseButtons);
    visit(m.pressed, kMouseDevices * kMouseButtons);
    visit(m.wheelUp, kMouseDevices);
    visit(m.wheelDown, kMouseDevices);
    visit(&s.cursorScreenX, 1);
    visit(&s.cursorScreenY, 1);
    visit(&s.recordX, 1);
    visit(&s.recordY, 1);
}

}  // namespace

void IO_SetRecordPlayback(bool record, bool playback, const char* file)
{
    g_recordAsked = record;
    g_playbackAsked = playback;
    // A std::string must not be assigned from a null pointer, hence the test.
    g_fileName = file != nullptr ? file : "";
}

void IO_OpenRecordPlayback()
{
    // Closing first releases an earlier file and clears both modes, so a return below leaves them
    // off.
    IO_CloseRecordPlayback();
    if ((!g_recordAsked && !g_playbackAsked) || g_fileName.empty()) return;
    // Playback wins when both are asked for; otherwise the file is created or emptied for
    // recording.
    const bool playback = g_playbackAsked;
    g_file = std::fopen(g_fileName.c_str(), playback ? "rb" : "w+b");
    if (g_file == nullptr) return;
    std::setvbuf(g_file, nullptr, _IONBF, 0);
    g_playingBack = playback;
    g_recording = !playback;
}

void IO_CloseRecordPlayback()
{
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
    g_recording = g_playingBack = false;
}

bool IO_IsRecording() { return g_recording; }
bool IO_IsPlayingBack() { return g_playingBack; }

void IO_EncodeFrameRecord(const InputState& state, InputFrameRecord* record)
{
    uint8_t* out = record->bytes;
    ForEachField(const_cast<InputState&>(state), [&out](auto* values, int count) {
        for (int i = 0; i < count; ++i) {
            // Going through uint32_t makes the shifts well defined for negative values and fixes
            // the byte order: 300 is written as 44, 1, 0, 0.
            const auto v = static_cast<uint32_t>(values[i]);
            for (size_t b = 0; b < sizeof values[i]; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
        }
    });
}

void IO_DecodeFrameRecord(const uint8_t* data, int64_t size, InputState* state)
{
    DataReader reader(data, size);
    ForEachField(*state, [&reader](auto* values, int count) {
        // Input that ends early stops the reading, and values not reached keep what they held.
        for (int i = 0; i < count && reader.Remaining() >= static_cast<int64_t>(sizeof values[i]); ++i) {
            if constexpr (sizeof values[i] == 1) {
                values[i] = reader.ReadU8();
            } else {
                values[i] = reader.ReadI32();
            }
        }
    });
    // The room-mouse conversions read device 0's position from the per-device arrays.
    if (size >= kInputFrameRecordSize - 4) state->mouseX[0] = state->recordX;
    // The positions are the record's last two values, four bytes each, so recordX is complete four
    // bytes before the end and recordY only at full size.
    if (size >= kInputFrameRecordSize) state->mouseY[0] = state->recordY;
}

void IO_RecordFrame()
{
    if (!g_recording || g_file == nullptr) return;
    InputFrameRecord record;
    IO_EncodeFrameRecord(g_Input, &record);
    std::fwrite(record.bytes, 1, sizeof record.bytes, g_file);
    std::fflush(g_file);
}

void IO_PlaybackFrame()
{
    if (!g_playingBack || g_file == nullptr) return;
    InputFrameRecord record;
    const size_t read = std::fread(record.bytes, 1, sizeof record.bytes, g_file);
    // At the end of the file the live state is left as it is and playback mode stays on.
    if (read == 0) return;
    IO_DecodeFrameRecord(record.bytes, static_cast<int64_t>(read), &g_Input);
}
