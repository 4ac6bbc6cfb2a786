/*
 * Text helpers that work on zero-terminated strings, plus a few number checks. One process-wide
 * flag decides whether Support_HashToNewline rewrites its text or only counts it, so the flag must
 * be set before older texts are converted. The copying routines allocate through the memory
 * manager, and the result is released the same way.
 */
#include "platform/TextRoutines.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/MemoryManager.h"

namespace {

std::atomic<bool> g_newerFormat{false};

}  // namespace

void TextRoutines_SetNewerFormat(bool on) { g_newerFormat.store(on, std::memory_order_relaxed); }
bool TextRoutines_IsNewerFormat() { return g_newerFormat.load(std::memory_order_relaxed); }

int Support_HashToNewline(char* text)
{
    if (text == nullptr) return 0;
    if (TextRoutines_IsNewerFormat()) return Utf8CountChars(text);

    // The output never grows (a character for a character, or one "#" for two bytes), so the
    // rewrite can run in place.
    const char* src = text;
    char* dst = text;
    int count = 0;
    bool afterBackslash = false;
    while (*src != '\0') {
        if (*src == '#') {
            if (afterBackslash)
                dst[-1] = '#';  // the backslash, already counted, becomes the "#"
            else {
                *dst++ = '\n';
                ++count;
            }
            // Clearing this makes a second "#" a line break: backslash, "#", "#" becomes "#" and a
            // line feed, count 2.
            afterBackslash = false;
            ++src;
            continue;
        }
        afterBackslash = (*src == '\\');
        const int length = Utf8CharLength(src);
        // Once the output lags behind, a multi-byte character's source and destination can
        // overlap, which memcpy does not allow.
        std::memmove(dst, src, static_cast<size_t>(length));
        dst += length;
        src += length;
        ++count;
    }
    *dst = '\0';
    return count;
}

void String_TrimCopy(char** destination, const char* text)
{
    if (destination == nullptr) return;
    if (text == nullptr) text = "";

    // The cast keeps the result independent of plain char's signedness: 0xC3 reads as -61 and is
    // trimmed.
    auto kept = [](char c) { return static_cast<signed char>(c) > 32; };
    size_t begin = 0;
    size_t end = std::strlen(text);
    while (begin < end && !kept(text[begin])) ++begin;
    while (end > begin && !kept(text[end - 1])) --end;

    const size_t length = end - begin;
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    // A failed allocation leaves the old destination in place.
    if (copy == nullptr) return;
    std::memcpy(copy, text + begin, length);
    copy[length] = '\0';
    // Freed only after copying: the text may be the destination's own.
    QV_FREE(*destination);
    *destination = copy;
}

char* String_NarrowCopy(const char16_t* text)
{
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != 0) ++length;
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    if (copy == nullptr) return nullptr;
    for (size_t i = 0; i < length; ++i) copy[i] = static_cast<char>(text[i] & 0xFFu);
    copy[length] = '\0';
    return copy;
}

uint32_t Support_NextPow2(uint32_t n)
{
    // Subtracting first keeps exact powers: 8 becomes 7, then 8 again, while 9 becomes 8, fills to
    // 15 and gives 16.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

bool Double_IsInfinite(double x) { return std::isinf(x); }
bool Double_IsNaN(double x) { return std::isnan(x); }

bool Platform_NeedsVertexConversion() { return false; }
