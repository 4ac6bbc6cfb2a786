// The container form shared by the game data file and the debug-information file: "FORM", a
// u32 form size (the file size - 8), then chunks {4-letter tag, u32 body size, body}.
#pragma once

#include <cstdint>

#include "platform/DataReader.h"

// A tag's four letters as one little-endian word.
constexpr uint32_t ChunkTag(const char (&letters)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

struct Chunk {
    uint32_t tag;
    char name[5];        // the tag's letters, terminated
    uint32_t size;       // body size
    int64_t bodyOffset;  // from the start of the file
};

// True when the data holds the 8-byte form header and its size word is the data size - 8.
inline bool Chunk_FormSizeMatches(const uint8_t* data, int64_t size)
{
    if (data == nullptr || size < 8) return false;
    return static_cast<int64_t>(DataReader::Load32(data + 4)) + 8 == size;
}

// Calls visit(chunk) for each chunk from offset 8 to the end of the data, in file order. False
// when a chunk's header or body runs past the end (the walk stops there).
template <typename Visit>
bool Chunk_Walk(const uint8_t* data, int64_t size, Visit&& visit)
{
    int64_t offset = 8;
    while (offset < size) {
        if (size - offset < 8) return false;
        Chunk chunk;
        chunk.tag = DataReader::Load32(data + offset);
        for (int i = 0; i < 4; ++i) chunk.name[i] = static_cast<char>(data[offset + i]);
        chunk.name[4] = '\0';
        chunk.size = DataReader::Load32(data + offset + 4);
        chunk.bodyOffset = offset + 8;
        if (static_cast<int64_t>(chunk.size) > size - chunk.bodyOffset) return false;
        visit(chunk);
        offset = chunk.bodyOffset + chunk.size;
    }
    return true;
}

// "Process Chunk: %s   %d\n" to the start-up trace.
void Chunk_LogProcess(const Chunk& chunk);
