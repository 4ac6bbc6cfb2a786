// Small text helpers of the input subsystem.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/MemoryManager.h"

// A zero-terminated copy of length bytes in a block of the memory manager.
inline char* Input_CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
inline char* Input_CopyText(const char* text) { return Input_CopyText(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0); }

inline char Input_LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters compared without regard to case.
inline bool Input_EqualsNoCase(const char* a, size_t aLength, const char* b)
{
    const size_t bLength = std::strlen(b);
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i)
        if (Input_LowerAscii(a[i]) != Input_LowerAscii(b[i])) return false;
    return true;
}
inline bool Input_EqualsNoCase(const char* a, const char* b) { return Input_EqualsNoCase(a, std::strlen(a), b); }
