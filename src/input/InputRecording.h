// Input recording and playback: the whole live keyboard and mouse state of every frame step as
// one fixed-size record, the records back to back in a file with no header.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputState;

constexpr int64_t kInputFrameRecordSize = 5086;

// One step's record as it stands in the file.
struct InputFrameRecord {
    uint8_t bytes[kInputFrameRecordSize];
};

// Opens the file of "-record" or "-playback" (playback wins when both were given; a file that
// cannot be opened leaves the game without either), and closes it.
void IO_OpenRecordPlayback();
void IO_CloseRecordPlayback();
bool IO_IsRecording();

// Writes the live state as one record and flushes the file; nothing without a file.
void IO_RecordFrame();
// Reads the next record into the live state; nothing without a file or at its end. A short
// record at the end fills what it holds.
void IO_PlaybackFrame();

// The record of a state.
void IO_EncodeFrameRecord(const InputState& state, InputFrameRecord* record);
// Fills the state from size bytes of a record: every field that the bytes hold in full, and
// the leading bytes of a byte array they hold in part; the rest stays as it was.
void IO_DecodeFrameRecord(const uint8_t* data, int64_t size, InputState* state);
