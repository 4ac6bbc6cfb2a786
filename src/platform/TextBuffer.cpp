#include "platform/TextBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The growth rule: 3/2 of the capacity (of the need when empty), raised to 3/2 of the need
// plus the length when that is larger.
int64_t GrownCapacity(int64_t capacity, int64_t need, int64_t length)
{
    int64_t grown = (capacity != 0 ? capacity : need) * 3 / 2;
    if (grown < need + length) grown = (need + length) * 3 / 2;
    return grown;
}

int64_t FormatLength(const char* format)
{
    return static_cast<int64_t>(std::strlen(format));
}

}  // namespace

void TextBuffer::Reallocate(int64_t capacity)
{
    // Lengths are 32-bit; a text that cannot grow further is an allocation failure.
    if (capacity > INT32_MAX) throw std::bad_alloc();
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (block == nullptr) throw std::bad_alloc();
    if (m_text != nullptr) std::memcpy(block, m_text, static_cast<size_t>(m_capacity));
    std::free(m_text);
    m_text = block;
    m_capacity = static_cast<int32_t>(capacity);
}

void TextBuffer::Grow(int32_t n)
{
    Reallocate(GrownCapacity(m_capacity, n, m_length));
}

const char* TextBuffer::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = PrintfV(format, args);
    va_end(args);
    return text;
}

const char* TextBuffer::PrintfV(const char* format, va_list args)
{
    int64_t n = FormatLength(format);
    if (n < 16) n = 16;
    if (m_capacity - m_length - 1 < n) Grow(static_cast<int32_t>(n));
    m_text[m_length] = '\0';
    for (;;) {
        const int64_t room = m_capacity - m_length - 1;
        // Each attempt formats from its own copy: a va_list cannot be walked twice.
        va_list attempt;
        va_copy(attempt, args);
        const int result = std::vsnprintf(m_text + m_length, static_cast<size_t>(room + 1), format, attempt);
        va_end(attempt);
        if (result < 0) {
            // The formatter failed: nothing is appended (retrying would never succeed).
            m_text[m_length] = '\0';
            return m_text;
        }
        if (result <= room) {
            m_length += result;
            m_text[m_length] = '\0';
            return m_text;
        }
        int64_t f = FormatLength(format);
        if (f < 32) f = 32;
        const int64_t d = m_capacity + f * 3 / 2;
        Reallocate(GrownCapacity(m_capacity, d, m_length));
    }
}

void TextBuffer::Append(const char* bytes, int64_t count)
{
    if (count <= 0) return;
    if (m_capacity - m_length - 1 < count) Reallocate(GrownCapacity(m_capacity, count + 1, m_length));
    std::memcpy(m_text + m_length, bytes, static_cast<size_t>(count));
    m_length += static_cast<int32_t>(count);
    m_text[m_length] = '\0';
}

void TextBuffer::Append(const char* text) { Append(text, static_cast<int64_t>(std::strlen(text))); }

void TextBuffer::Free()
{
    std::free(m_text);
    m_text = nullptr;
    m_capacity = 0;
    m_length = 0;
}
