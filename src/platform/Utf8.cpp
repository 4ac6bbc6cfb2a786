/*
 * Converts between code points and UTF-8 through a moving cursor, and builds skipping, counting,
 * comparing and searching on the one decoder. Since each walk advances through UTF8_DecodeChar,
 * they agree on where a character ends, even in malformed text. Nothing is allocated: returned
 * positions point into the caller's text. UTF8_Length alone accepts a null text.
 */
#include "platform/Utf8.h"

void UTF8_EncodeChar(char** cursor, uint32_t cp)
{
    auto* out = reinterpret_cast<unsigned char*>(*cursor);
    // No terminator is written. U+20AC takes the three-byte form: E2 82 AC.
    if (cp < 0x80) {
        *out++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(out);
}

uint32_t UTF8_DecodeChar(const char** cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const uint32_t lead = p[0];
    if (lead == 0) return 0;
    int extra;
    uint32_t value;
    if (lead < 0x80) {
        *cursor = reinterpret_cast<const char*>(p + 1);
        return lead;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else if ((lead & 0x20) != 0) {
        extra = 2;
        value = lead & 0x0F;
    } else {
        // Stray continuation bytes with bit 0x20 clear also land here: 0x85 takes the next byte
        // with it.
        extra = 1;
        value = lead & 0x1F;
    }
    ++p;
    // The zero test keeps a cut character inside the text: E2 82 followed by the terminator yields
    // 0x82.
    for (int i = 0; i < extra && *p != 0; ++i, ++p) value = (value << 6) | (*p & 0x3Fu);
    *cursor = reinterpret_cast<const char*>(p);
    return value;
}

const char* UTF8_Skip(const char* text, int64_t n)
{
    while (n > 0 && *text != '\0') {
        UTF8_DecodeChar(&text);
        --n;
    }
    return text;
}

int32_t UTF8_Length(const char* text)
{
    if (text == nullptr) return 0;
    int32_t count = 0;
    while (*text != '\0') {
        UTF8_DecodeChar(&text);
        ++count;
    }
    return count;
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (*a == '\0' && *b == '\0') return 0;
        const uint32_t ca = UTF8_DecodeChar(&a);
        const uint32_t cb = UTF8_DecodeChar(&b);
        // The end decodes as 0, so "ab" against "a" gives 98 at the second character.
        if (ca != cb) return static_cast<int32_t>(ca - cb);
    }
    return 0;
}

const char* UTF8_FindSubstring(const char* text, const char* sub)
{
    if (*text == '\0') return nullptr;
    // The limit counts characters of sub, not bytes, so each comparison is a prefix test at the
    // current position.
    const int32_t n = UTF8_Length(sub);
    while (*text != '\0') {
        if (UTF8_CompareN(text, sub, n) == 0) return text;
        UTF8_DecodeChar(&text);
    }
    return nullptr;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b)
{
    // Folding to lower case affects order too: "_" (95) sorts before "A" (taken as 97).
    auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (;;) {
        const uint32_t ca = lower(UTF8_DecodeChar(&a));
        const uint32_t cb = lower(UTF8_DecodeChar(&b));
        if (ca != cb) return static_cast<int32_t>(ca - cb);
        if (ca == 0) return 0;
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2)
{
    const char* found = nullptr;
    while (*text != '\0') {
        // Only a character's first byte is tested, so the bytes inside a multi-byte character
        // cannot match.
        if (*text == c1 || *text == c2) found = text;
        UTF8_DecodeChar(&text);
    }
    return found;
}
