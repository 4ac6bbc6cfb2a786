/*
 * Finds source positions in two steps: a binary search in a line table turns a bytecode offset
 * into an entry, and the entry's character position is then walked through the source text to give
 * either the line's text or its number. Both walks go forward one UTF-8 character at a time from
 * the start of the text, so their cost grows with the position. The line text is built in one
 * shared static buffer.
 */
#include "vm/SourceLines.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/MemoryManager.h"
#include "platform/TextRoutines.h"

const CodeLineEntry* CodeLineTable_Find(const void* table, int32_t lengthBytes, int32_t offset)
{
    // The signed cast matters: compared with an unsigned sizeof, a negative length would pass as a
    // huge one.
    if (table == nullptr || lengthBytes < static_cast<int32_t>(sizeof(CodeLineEntry))) return nullptr;
    const auto* entries = static_cast<const CodeLineEntry*>(table);
    const int32_t count = lengthBytes / static_cast<int32_t>(sizeof(CodeLineEntry));
    // Makes the search's lower bound true from the start, so low can begin at 0.
    if (entries[0].offset > offset) return nullptr;
    // The debugger asks per instruction while stepping: halve the range instead of scanning.
    int32_t low = 0;       // entries[low].offset <= offset
    int32_t high = count;  // entries at high and above lie above offset
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        if (entries[mid].offset <= offset)
            low = mid;
        else
            high = mid;
    }
    // With offsets 0, 8, 20 and offset 12, mid 1 raises low to 1 and mid 2 lowers high to 2,
    // giving entry 1. Among equal offsets the last wins.
    return &entries[low];
}

const char* Code_SourceLineText(const CodeLineEntry* entry, const char* text)
{
    static char line[256];
    if (entry == nullptr) return "<unknown source line>";
    if (text == nullptr) text = "";

    int32_t position = entry->position;
    const int32_t characters = Utf8CountChars(text);
    if (characters < position) position = characters - 1;

    const char* walk = text;
    const char* lineStart = text;
    for (int32_t i = 0; i < position && *walk != '\0'; ++i) {
        // Tested before walk moves on, so a position on a newline still belongs to the line it
        // ends.
        const bool newline = *walk == '\n';
        walk += Utf8CharLength(walk);
        if (newline) lineStart = walk;
    }

    // Whole characters only, so a cut line is still valid UTF-8.
    size_t used = 0;
    for (const char* c = lineStart; *c != '\0' && *c != '\n';) {
        const int n = Utf8CharLength(c);
        if (used + static_cast<size_t>(n) > sizeof line - 1) break;
        std::memcpy(line + used, c, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
        c += n;
    }
    line[used] = '\0';
    return line;
}

namespace {

// The cast is needed because isspace is undefined for negative char values, which UTF-8 bytes can
// be.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int32_t ClampToInt32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t Code_LineNumberFromText(const CodeLineEntry* entry, const char* text, char** outName)
{
    if (outName != nullptr) *outName = nullptr;
    if (entry == nullptr || text == nullptr) return -1;

    const int64_t byteLength = static_cast<int64_t>(std::strlen(text));
    int64_t count = entry->position;
    if (count > byteLength) count = byteLength - 1;
    if (count < 0) return -1;

    int64_t newlines = 0;
    const char* walk = text;
    // Positions count characters but were clamped by bytes: stop at the terminator as well.
    for (int64_t i = 0; i < count && *walk != '\0'; ++i) {
        const bool newline = *walk == '\n';
        walk += Utf8CharLength(walk);
        if (!newline) continue;
        ++newlines;
        // The directive is looked for from the second byte after the newline.
        if (walk[0] == '\0' || std::strncmp(walk + 1, "#line ", 6) != 0) continue;
        const char* directive = walk + 1;
        // The byte after "#line " is skipped whatever it is, unless the text ends there.
        const char* name = directive[6] != '\0' ? directive + 7 : directive + 6;
        const char* nameEnd = name;
        while (*nameEnd != '\0' && !IsSpace(*nameEnd)) ++nameEnd;
        const char* number = nameEnd;
        while (*number != '\0' && IsSpace(*number)) ++number;
        const int64_t directiveLine = ClampToInt32(std::strtoll(number, nullptr, 10));
        if (outName != nullptr) {
            const size_t n = static_cast<size_t>(nameEnd - name);
            char* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
            if (copy != nullptr) {
                std::memcpy(copy, name, n);
                copy[n] = '\0';
            }
            *outName = copy;
        }
        // A directive after the first newline with number 10 gives 0 + 10 - 1 = 9.
        return ClampToInt32((newlines - 1) + directiveLine - 1);
    }
    return ClampToInt32(newlines + 1);
}
