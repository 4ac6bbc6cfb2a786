// The scrambling of the skeleton texts that the game data stores: every byte has a running key
// byte added (the reader subtracts it), the key starting at a fixed seed and stepping through
// all 256 values. The writer of game data and the reader share this header.
#pragma once

#include <cstdint>

namespace skeleton {

constexpr uint8_t kScrambleSeed = 0xA7;
constexpr uint8_t NextScrambleKey(uint8_t key) { return static_cast<uint8_t>(key * 5u + 0x3Bu); }

}  // namespace skeleton

inline void Skeleton_Scramble(uint8_t* bytes, int64_t size)
{
    uint8_t key = skeleton::kScrambleSeed;
    for (int64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + key);
        key = skeleton::NextScrambleKey(key);
    }
}

inline void Skeleton_Unscramble(uint8_t* bytes, int64_t size)
{
    uint8_t key = skeleton::kScrambleSeed;
    for (int64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] - key);
        key = skeleton::NextScrambleKey(key);
    }
}
