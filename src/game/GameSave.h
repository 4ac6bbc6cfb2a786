// Saved games: one binary stream holding the run state, the global variables, the cameras,
// every live room with its instances and the virtual keys. game_save writes it to a file in
// the save area (through a temporary file and a rename), game_save_buffer into a buffer;
// game_load and game_load_buffer queue a stream that the next frame step applies. A queued
// stream is read and checked whole before anything is applied: a damaged, truncated or
// hostile save changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kSaveGameVersion = 852;

void SaveGame_ToFile(const char* name);
// False when the id names no buffer.
bool SaveGame_ToBuffer(int32_t bufferId);
bool LoadGame_FromFile(const char* name);
bool LoadGame_Queue(int32_t bufferId);
// The frame step's part: the queued stream applied, if any.
void LoadGame_ApplyQueued();
// Whether a load waits for the next step.
bool LoadGame_IsQueued();
// Forgets a queued load (the game restarts or ends); a file's buffer is freed.
void LoadGame_ClearQueue();

// The result of reading a stream without applying it.
enum class SaveCheck {
    Ok,
    WrongVersion,   // not a saved game of this format: ignored without a word
    FormatChanged,  // damaged, truncated, hostile, or made by a game with other globals or resources
};
// Reads the whole stream and checks it against the running game without changing anything.
SaveCheck SaveGame_Check(const uint8_t* data, size_t size);
// Only the stream's own structure (the input section aside), whatever game is running.
SaveCheck SaveGame_CheckStructure(const uint8_t* data, size_t size);

// The save built-ins: game_save, game_load, game_save_buffer, game_load_buffer.
void SaveGame_RegisterBuiltins();
