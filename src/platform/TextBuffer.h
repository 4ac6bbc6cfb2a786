// A growable text built piece by piece with printf-style appends. Its memory comes from the C
// heap, not from the memory manager.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/Console.h"

class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer() { Free(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Appends the formatted text and answers the whole text. A format the formatter rejects
    // appends nothing and answers the text unchanged.
    const char* Printf(const char* format, ...) QV_PRINTF(2, 3);
    const char* PrintfV(const char* format, va_list args);
    // Makes room for n more bytes.
    void Grow(int32_t n);
    // Frees the text; the buffer is empty afterwards (harmless on an empty buffer).
    void Free();
    // Appends count bytes as they are (no formatting), growing by the same rule.
    void Append(const char* bytes, int64_t count);
    void Append(const char* text);
    // Empties the text, keeping the block.
    void Clear()
    {
        m_length = 0;
        if (m_text != nullptr) m_text[0] = '\0';
    }
    // The text, or "" before the first append.
    const char* c_str() const { return m_text != nullptr ? m_text : ""; }

    const char* Text() const { return m_text; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Length() const { return m_length; }

private:
    // Moves the text into a new block of capacity bytes.
    void Reallocate(int64_t capacity);

    char* m_text = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};
