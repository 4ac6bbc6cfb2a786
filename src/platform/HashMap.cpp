/*
 * Hashes byte ranges and zero-terminated texts to 32 bits and compares such texts. Whole 4-byte
 * blocks are mixed in first, then the leftover bytes, then the length. Texts that compare equal
 * hash equally, since both go by content.
 */
#include "platform/HashMap.h"

#include <cstring>

namespace {

// r must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t RotateLeft(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t FinalMix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51u;
    const uint32_t c2 = 0x1B873593u;
    uint32_t h = seed;

    for (size_t b = 0; b < blocks; ++b) {
        // Little-endian block read; memcpy keeps unaligned texts safe.
        uint32_t k;
        std::memcpy(&k, bytes + b * 4, 4);
        k *= c1;
        k = RotateLeft(k, 15);
        k *= c2;
        h ^= k;
        h = RotateLeft(h, 13);
        h = h * 5 + 0xE6546B64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // Length 7 gives one block and three tail bytes, so all three cases run.
    switch (length & 3) {
    case 3:
        k ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = RotateLeft(k, 15);
        k *= c2;
        h ^= k;
        break;
    default:
        break;
    }

    // Separates inputs differing only in trailing zero bytes, which leave k unchanged.
    h ^= static_cast<uint32_t>(length);
    return FinalMix(h);
}

uint32_t Hash_String(const char* text)
{
    if (text == nullptr) text = "";
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

bool Hash_StringEqual(const char* a, const char* b)
{
    if (a == b) return true;
    // Null and "" share a hash but compare unequal.
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}
