/*
 * Builds a FORM image of code entries in memory and hands it to the VM. Add and AddRawOffset queue
 * entries in two parallel vectors. Install then writes names, bytecode, entry records and the
 * offset table in that order, because the later parts store positions of the earlier ones. From
 * version 15 on, bytecode comes before all the records; below that, each record is followed
 * directly by its own.
 */
#include "support/CodeImage.h"

#include "support/LittleEndian.h"
#include "vm/Code.h"

namespace {

// Overwrites four bytes already in the buffer, lowest byte first; at + 3 must lie inside it.
void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int32_t CodeImage::Add(const Entry& entry)
{
    m_entries.push_back(entry);
    // -1 marks an entry that gets a real record; zero or more is a raw table offset.
    m_rawOffsets.push_back(-1);
    return static_cast<int32_t>(m_rawOffsets.size()) - 1;
}

int32_t CodeImage::AddRawOffset(uint32_t fileOffset)
{
    // The blank entry keeps both vectors the same length, so the returned index is also the slot
    // in the offset table.
    m_entries.push_back(Entry{});
    m_rawOffsets.push_back(fileOffset);
    return static_cast<int32_t>(m_rawOffsets.size()) - 1;
}

void CodeImage::Install(int64_t declaredCount)
{
    m_image.assign({'F', 'O', 'R', 'M', 0, 0, 0, 0});
    const bool newer = m_version >= 15;
    std::vector<uint32_t> nameAt(m_entries.size(), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name.empty()) continue;
        Put32(m_image, static_cast<uint32_t>(m_entries[i].name.size()));
        nameAt[i] = static_cast<uint32_t>(m_image.size());
        m_image.insert(m_image.end(), m_entries[i].name.begin(), m_entries[i].name.end());
        m_image.push_back(0);
        while (m_image.size() % 4 != 0) m_image.push_back(0);
    }
    m_bytecodeAt.assign(m_entries.size(), 0);
    if (newer) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            m_bytecodeAt[i] = static_cast<uint32_t>(m_image.size());
            m_image.insert(m_image.end(), m_entries[i].bytecode.begin(), m_entries[i].bytecode.end());
        }
        // A second pass, so an entry can share the bytecode of one added after it.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].shareWith >= 0) m_bytecodeAt[i] = m_bytecodeAt[static_cast<size_t>(m_entries[i].shareWith)];
        }
    }
    std::vector<uint32_t> entryAt(m_entries.size(), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_rawOffsets[i] >= 0) continue;
        const Entry& e = m_entries[i];
        const size_t shared = e.shareWith >= 0 ? static_cast<size_t>(e.shareWith) : i;
        const uint32_t length = static_cast<uint32_t>(
            e.lengthOverride >= 0 ? e.lengthOverride : static_cast<int64_t>(m_entries[shared].bytecode.size()));
        entryAt[i] = static_cast<uint32_t>(m_image.size());
        Put32(m_image, e.nameOffsetOverride >= 0 ? static_cast<uint32_t>(e.nameOffsetOverride) : nameAt[i]);
        Put32(m_image, length);
        if (newer) {
            Put16(m_image, e.locals);
            // Arguments take the low 13 bits, flags the bits above: 2 arguments with flags 4 give
            // 0x8002.
            Put16(m_image, static_cast<uint16_t>((e.arguments & 0x1FFF) | (e.flags << 13)));
            // The offset counts from this field's own position: bytecode at 40 and the field at
            // 100 give -60.
            const int64_t relative = e.relativeOffsetOverride != INT64_MIN
                                         ? e.relativeOffsetOverride
                                         : static_cast<int64_t>(m_bytecodeAt[i]) - static_cast<int64_t>(m_image.size());
            Put32(m_image, static_cast<uint32_t>(relative));
            Put32(m_image, e.startOffset);
        } else {
            m_bytecodeAt[i] = static_cast<uint32_t>(m_image.size());
            m_image.insert(m_image.end(), e.bytecode.begin(), e.bytecode.end());
            while (m_image.size() % 4 != 0) m_image.push_back(0);
        }
    }
    const size_t body = m_image.size();
    Put32(m_image, static_cast<uint32_t>(declaredCount >= 0 ? declaredCount : static_cast<int64_t>(m_entries.size())));
    for (size_t i = 0; i < m_entries.size(); ++i)
        Put32(m_image, m_rawOffsets[i] >= 0 ? static_cast<uint32_t>(m_rawOffsets[i]) : entryAt[i]);
    Patch32(m_image, 4, static_cast<uint32_t>(m_image.size() - 8));

    // Filled after the last append, since growing m_image could move the storage these pointers
    // refer to.
    CodeChunkInfo chunk;
    chunk.image = m_image.data();
    chunk.imageSize = static_cast<int64_t>(m_image.size());
    chunk.body = m_image.data() + body;
    chunk.bodySize = static_cast<int64_t>(m_image.size() - body);
    chunk.bytecodeVersion = m_version;
    Code_SetCodeChunk(chunk);
}
