// The one reader of outside data: game data files, the debug-information file, save files,
// buffers loaded from files and network packets. It reads little-endian values from a window of
// a block and fails instead of running past the window's end; file offsets (records, string
// references) are resolved against the whole block and checked the same way. A failure is
// sticky: later reads answer 0 and Ok() stays false, so a reader can read a record to its end
// and check once.
#pragma once

#include <cstdint>
#include <cstring>

class DataReader {
public:
    DataReader() = default;
    // A reader of the whole block; a null block or a negative size reads nothing.
    DataReader(const uint8_t* data, int64_t size)
        : m_base(data), m_baseSize(data != nullptr && size > 0 ? size : 0), m_end(m_baseSize)
    {
    }

    bool Ok() const { return !m_failed; }
    void Fail() { m_failed = true; }

    // Offsets from the start of the block.
    int64_t Position() const { return m_pos; }
    int64_t WindowStart() const { return m_begin; }
    int64_t WindowEnd() const { return m_end; }
    int64_t Remaining() const { return m_end - m_pos; }
    bool AtEnd() const { return m_pos >= m_end; }
    const uint8_t* Base() const { return m_base; }
    int64_t BaseSize() const { return m_baseSize; }

    // True when count bytes at the offset lie inside the whole block.
    bool Contains(int64_t offset, int64_t count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_baseSize && count <= m_baseSize - offset;
    }

    // A reader of count bytes at the offset, sharing this block for offsets; a failed reader
    // when they do not lie inside the block.
    DataReader Window(int64_t offset, int64_t count) const
    {
        DataReader r = *this;
        r.m_failed = false;
        if (!Contains(offset, count)) {
            r.m_begin = r.m_end = r.m_pos = 0;
            r.m_failed = true;
            return r;
        }
        r.m_begin = r.m_pos = offset;
        r.m_end = offset + count;
        return r;
    }
    // A reader from the offset to the end of the block (a record found through its offset).
    DataReader From(int64_t offset) const { return Window(offset, offset >= 0 && offset <= m_baseSize ? m_baseSize - offset : -1); }

    // Moves to an offset of the block inside the window (its end included); fails otherwise.
    bool Seek(int64_t offset)
    {
        if (offset < m_begin || offset > m_end) {
            m_failed = true;
            return false;
        }
        m_pos = offset;
        return true;
    }
    bool Skip(int64_t count) { return count >= 0 && count <= Remaining() ? Seek(m_pos + count) : Seek(-1); }

    // Typed reads at the position; 0 (and failure) when the value does not fit before the end.
    uint8_t ReadU8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t ReadU16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t ReadU32() { return static_cast<uint32_t>(Take(4)); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64() { return Take(8); }
    float ReadF32()
    {
        const uint32_t bits = ReadU32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Reads at an offset of the block inside the window without moving.
    uint32_t U32At(int64_t offset)
    {
        if (offset < m_begin || offset > m_end - 4) {
            m_failed = true;
            return 0;
        }
        return Load32(m_base + offset);
    }

    // A u32 count of records that each take at least elementSize bytes of what remains; a count
    // that cannot fit fails (so no loop runs over a count the data cannot hold).
    uint32_t ReadCount(int64_t elementSize)
    {
        const uint32_t count = ReadU32();
        if (elementSize > 0 && static_cast<int64_t>(count) > Remaining() / elementSize) {
            m_failed = true;
            return 0;
        }
        return count;
    }

    // The count bytes at an offset of the block, or null (and failure) when they do not lie
    // inside it.
    const uint8_t* Bytes(int64_t offset, int64_t count)
    {
        if (!Contains(offset, count)) {
            m_failed = true;
            return nullptr;
        }
        return m_base + offset;
    }

    // The zero-terminated text at a file offset; null for offset 0 (no text), and null with
    // failure when the text or its terminator lies outside the block.
    const char* String(uint32_t offset)
    {
        if (offset == 0) return nullptr;
        const char* text = TextAt(offset);
        if (text == nullptr) m_failed = true;
        return text;
    }
    // A string reference at the position, resolved.
    const char* ReadString() { return String(ReadU32()); }

    // The text at the offset when a terminator follows it inside the block, else null. The
    // length word before the text finds the terminator at once when it is where the word says;
    // otherwise the block is searched.
    const char* TextAt(int64_t offset) const
    {
        if (offset < 0 || offset >= m_baseSize) return nullptr;
        const char* text = reinterpret_cast<const char*>(m_base + offset);
        if (offset >= 4) {
            const uint32_t length = Load32(m_base + offset - 4);
            if (static_cast<int64_t>(length) < m_baseSize - offset && text[length] == '\0') return text;
        }
        return std::memchr(text, 0, static_cast<size_t>(m_baseSize - offset)) != nullptr ? text : nullptr;
    }

    static uint32_t Load32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }

private:
    uint64_t Take(int n)
    {
        if (m_failed || Remaining() < n) {
            m_failed = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | m_base[m_pos + i];
        m_pos += n;
        return v;
    }

    const uint8_t* m_base = nullptr;
    int64_t m_baseSize = 0;
    int64_t m_begin = 0;
    int64_t m_end = 0;
    int64_t m_pos = 0;
    bool m_failed = false;
};
