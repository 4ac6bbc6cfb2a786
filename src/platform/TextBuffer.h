// A growable text on the C heap: {text, capacity, length}, always zero-terminated once used.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct TextBuffer {
    char* text = nullptr;
    int64_t capacity = 0;  // bytes allocated, terminator included
    int64_t length = 0;    // bytes of text, terminator excluded

    TextBuffer() = default;
    ~TextBuffer() { std::free(text); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    const char* c_str() const { return text != nullptr ? text : ""; }
    void Clear()
    {
        length = 0;
        if (text != nullptr) text[0] = '\0';
    }

    // Appends count bytes. Grows to 3/2 of the larger of the old capacity and the need; when
    // the heap refuses, the text stays as it was and false is answered.
    bool Append(const char* bytes, int64_t count)
    {
        if (count <= 0) return true;
        const int64_t need = length + count + 1;
        if (need > capacity) {
            const int64_t base = capacity > need ? capacity : need;
            const int64_t grown = base + base / 2;
            char* bigger = static_cast<char*>(std::realloc(text, static_cast<size_t>(grown)));
            if (bigger == nullptr) return false;
            text = bigger;
            capacity = grown;
        }
        std::memcpy(text + length, bytes, static_cast<size_t>(count));
        length += count;
        text[length] = '\0';
        return true;
    }
    bool Append(const char* zeroTerminated) { return Append(zeroTerminated, static_cast<int64_t>(std::strlen(zeroTerminated))); }
};
