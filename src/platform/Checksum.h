// CRC-32, MD5, SHA-1 and base64, written here rather than taken from a library so that
// their exact conventions (the CRC without final inversion, base64's stopping rules) are ours.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion) ----
// The value is the bitwise complement of the usual CRC-32; callers that need the usual one
// invert it themselves. Stored files and hashes depend on this convention.

// Builds the table. The table is already complete before main runs, so a repeated call (game
// preparation does one) stores nothing and is harmless while other threads read it.
void CRC32_InitTable();
uint32_t CRC32_Buffer(const void* bytes, size_t length);
// Runs more bytes through a register (start with 0xFFFFFFFF): a range taken in pieces gives
// the CRC of the whole.
uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length);
// The CRC of a zero-terminated text without its terminator; a null text gives 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);

// ---- MD5 (RFC 1321) ----
struct MD5Context {
    uint32_t bitCount[2];  // message length in bits, low word first
    uint32_t state[4];     // A, B, C, D
    uint8_t block[64];     // bytes not yet processed
    uint8_t digest[16];    // filled by MD5_Final
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
// Pads, processes the last block and stores the digest in context->digest.
void MD5_Final(MD5Context* context);

// ---- SHA-1 (RFC 3174) ----
struct SHA1Context {
    uint32_t intermediateHash[5];  // H0 to H4; the digest once computed
    uint32_t lengthLow;            // message length in bits
    uint32_t lengthHigh;
    int messageBlockIndex;
    uint8_t messageBlock[64];
    int computed;
    int corrupted;
};

void SHA1_Reset(SHA1Context* context);
// Input after the digest was computed, or into a corrupted context, corrupts it and is not
// taken; so does a message of 2^64 bits or more.
void SHA1_Input(SHA1Context* context, const void* bytes, size_t length);
// 1 when the digest (intermediateHash) is ready, 0 when the context is corrupted. Pads only on
// the first call.
int SHA1_Result(SHA1Context* context);
// Writes H0 to H4 as 20 bytes, each word's most significant byte first.
void SHA1_DigestBytes(const SHA1Context* context, uint8_t out[20]);

// ---- base64 (RFC 4648 alphabet, "=" padding) ----
// The text needs 4 x ceil(length / 3) + 1 bytes (see Base64_EncodedSize).
void Base64_Encode(const void* bytes, size_t length, char* text);
constexpr size_t Base64_EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }
// The bytes that decoding the text yields, from its length and last group; 0 or less (an empty
// text gives -3) means nothing to decode. A null text gives 0.
int Base64_DecodedLength(const char* text);
// Decodes until the first "=" or character outside the alphabet, writing at most capacity bytes
// (with terminate, at most capacity - 1 followed by a zero byte). Never writes past capacity;
// a capacity of 0 or less writes nothing.
void Base64_Decode(const char* text, int capacity, void* bytes, bool terminate);
