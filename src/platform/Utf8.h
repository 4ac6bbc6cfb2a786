// Zero-terminated UTF-8 walked by code point. The lead byte alone decides a character's length
// and continuation bytes are not validated, so any byte sequence reads as characters; no walk
// ever passes the terminating zero, also when a character is cut short by it.
#pragma once

#include <cstdint>

// Bytes the code point takes when encoded: 1 below 0x80, 2 below 0x800, 3 below 0x10000, else 4.
inline int UTF8_EncodedLength(uint32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}
// Writes the code point and advances the cursor; four-byte forms keep bits 0-20.
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);
// Reads one character and advances the cursor past it (never past the terminator: a cut
// character yields the bits read so far). At the terminator answers 0 without moving.
uint32_t UTF8_DecodeChar(const char** cursor);
// Characters before the terminator (0 for no text).
int32_t UTF8_Length(const char* text);
// Compares at most n characters: 0 when they agree (or both texts end together first), else the
// difference of the first unequal code points, the end of a text counting as 0.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// The first character position where sub matches; null for an empty text or no match. An empty
// sub matches at the start.
const char* UTF8_FindSubstring(const char* text, const char* sub);
// Whole texts compared after single-byte lower-casing in the C locale (ASCII letters only).
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to the byte c1 or c2, or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
// The position n characters on (stopping at the terminator).
const char* UTF8_Skip(const char* text, int64_t n);
