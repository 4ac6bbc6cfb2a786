// Reading a game data file the builder made: its words and the bodies of its chunks; and the
// texts of the assembler's string table as the code objects ask for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/BytecodeAssembler.h"

inline uint32_t Image_WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[offset + i];
    return v;
}

// The file offset of the first chunk with the tag's body (0 when there is none) and its size.
inline size_t Image_BodyOf(const std::vector<uint8_t>& bytes, const std::string& tag)
{
    for (size_t at = 8; at + 8 <= bytes.size(); at += 8 + Image_WordAt(bytes, at + 4))
        if (std::string(reinterpret_cast<const char*>(&bytes[at]), 4) == tag) return at + 8;
    return 0;
}
inline size_t Image_SizeOf(const std::vector<uint8_t>& bytes, const std::string& tag)
{
    const size_t body = Image_BodyOf(bytes, tag);
    return body != 0 ? Image_WordAt(bytes, body - 4) : 0;
}

// The string table entry of the assembler's names, as the interpreter's string service gives it.
inline bool AsmStringEntry(const AsmNames& names, int32_t index, const char** text, int32_t* length)
{
    const std::vector<std::string>& strings = names.Strings();
    if (index < 0 || index >= static_cast<int32_t>(strings.size())) return false;
    *text = strings[static_cast<size_t>(index)].c_str();
    *length = static_cast<int32_t>(strings[static_cast<size_t>(index)].size());
    return true;
}
