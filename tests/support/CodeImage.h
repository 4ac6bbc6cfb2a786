// A game-data image that holds a code chunk, in the older or the newer entry layout, for the
// interpreter's tests and benchmarks. Entries are added first; Install then lays the image out
// and names its code chunk, after which code objects can be made from the entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CodeImage {
public:
    struct Entry {
        std::string name;                // empty: the entry has no name
        std::vector<uint8_t> bytecode;
        uint16_t locals = 0;
        uint16_t arguments = 0;          // low 13 bits
        uint16_t flags = 0;              // the three code flags
        uint32_t startOffset = 0;
        int32_t shareWith = -1;          // the entry whose bytecode this one runs (its own bytecode unused)
        // Damaged entries: the raw values written instead of the right ones.
        int64_t lengthOverride = -1;
        int64_t relativeOffsetOverride = INT64_MIN;
        int64_t nameOffsetOverride = -1;
    };

    explicit CodeImage(int32_t bytecodeVersion = 17) : m_version(bytecodeVersion) {}

    int32_t Add(const Entry& entry);
    // An entry offset of the chunk's table that points wherever the test says.
    int32_t AddRawOffset(uint32_t fileOffset);
    // Lays the image out and hands its code chunk to the code objects; a declared count other
    // than -1 is written instead of the number of entries.
    void Install(int64_t declaredCount = -1);
    const std::vector<uint8_t>& Bytes() const { return m_image; }
    // File offset of an entry's bytecode in the installed image.
    uint32_t BytecodeOffset(int32_t entry) const { return m_bytecodeAt[static_cast<size_t>(entry)]; }

private:
    int32_t m_version;
    std::vector<Entry> m_entries;
    std::vector<int64_t> m_rawOffsets;  // -1: the entry of that index
    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_bytecodeAt;
};
