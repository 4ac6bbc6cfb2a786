// Small text and number routines that many subsystems share.
#pragma once

#include <cstdint>

// The byte length of the UTF-8 character at p: its lead byte's length, cut short at the first
// byte that is not a continuation byte (so never past the terminator); 1 for a stray byte.
inline int Utf8CharLength(const char* p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned c = s[0];
    int length = 1;
    if ((c & 0xE0u) == 0xC0u)
        length = 2;
    else if ((c & 0xF0u) == 0xE0u)
        length = 3;
    else if ((c & 0xF8u) == 0xF0u)
        length = 4;
    int i = 1;
    while (i < length && (s[i] & 0xC0u) == 0x80u) ++i;
    return i;
}

// One code point as UTF-8 at out (room for 4 bytes); anything that is not a character becomes
// U+FFFD. Answers the position after the last byte written.
inline char* Utf8_EncodeChar(char* out, uint32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

inline int Utf8CountChars(const char* text)
{
    int count = 0;
    while (*text != '\0') {
        text += Utf8CharLength(text);
        ++count;
    }
    return count;
}

// The game header's newer-format flag, set by the header loader. Game data of the older format
// uses "#" as its line break.
void TextRoutines_SetNewerFormat(bool on);
bool TextRoutines_IsNewerFormat();

// Older game data: rewrites the text in place, "#" becoming a line feed and backslash-hash one
// "#". Newer game data: leaves it unchanged. Answers the number of UTF-8 characters of the
// resulting text; a null text answers 0.
int Support_HashToNewline(char* text);

// Replaces *destination (freed through the memory manager) by a new copy of text without the
// bytes that, read as signed 8-bit values, are 32 or less at either end: spaces, control
// characters and every byte of a multi-byte UTF-8 character at the ends. A null text is taken
// as an empty one. The text may be *destination itself.
void String_TrimCopy(char** destination, const char* text);

// A new zero-terminated 8-bit text (memory manager) of the low byte of each UTF-16 unit; null
// for a null text.
char* String_NarrowCopy(const char16_t* text);

// The smallest power of two not below n; 0 gives 0, and so does anything above 2^31.
uint32_t Support_NextPow2(uint32_t n);

bool Double_IsInfinite(double x);
bool Double_IsNaN(double x);

// Vertex data never needs converting after raw copies between buffers and vertex buffers here.
bool Platform_NeedsVertexConversion();

