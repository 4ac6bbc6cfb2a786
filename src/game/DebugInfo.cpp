/*
 * Indexes a debug-information image and answers lookups into it. Loading walks the chunks and
 * notes in g_debugInfo where each table starts; lookups then follow indices and offsets from
 * there. A code index passes through two tables to reach its line words, and through one table and
 * a record to reach its source text. The entries handed out point into the image, so it must
 * outlive their use.
 */
#include "game/DebugInfo.h"

#include "game/ChunkWalk.h"
#include "platform/Console.h"
#include "platform/DataReader.h"

namespace {

constexpr uint32_t kTagDBGI = ChunkTag("DBGI");
constexpr uint32_t kTagSCPT = ChunkTag("SCPT");
constexpr uint32_t kTagINST = ChunkTag("INST");

// A u32 table inside the file: its count and the address of its first item.
struct Table {
    uint32_t count = 0;
    const uint8_t* items = nullptr;
    // The 64-bit index takes signed code indices and unsigned entry numbers alike: -1 stays
    // negative and is refused.
    bool Has(int64_t i) const { return items != nullptr && i >= 0 && i < count; }
    uint32_t At(int64_t i) const { return DataReader::Load32(items + 4 * i); }
};

struct DebugInfo {
    DataReader file;
    Table codeToEntry;
    Table entryOffsets;
    Table sources;
    Table instances;
};
DebugInfo g_debugInfo;

// A count word and that many u32 words at the reader's position.
bool ReadTable(DataReader& r, Table* table)
{
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    // Filled in before the skip shows that the words fit, so callers read into a local and keep it
    // only on true.
    table->count = count;
    table->items = r.Base() + r.Position();
    return r.Skip(4 * static_cast<int64_t>(count));
}

void ReadChunk(const Chunk& chunk)
{
    DataReader body = g_debugInfo.file.Window(chunk.bodyOffset, chunk.size);
    switch (chunk.tag) {
    case kTagDBGI: {
        Table code, entries;
        // Both tables are kept or neither, since the first holds indices into the second.
        if (ReadTable(body, &code) && ReadTable(body, &entries)) {
            g_debugInfo.codeToEntry = code;
            g_debugInfo.entryOffsets = entries;
        }
        break;
    }
    case kTagSCPT: {
        Table sources;
        if (ReadTable(body, &sources)) g_debugInfo.sources = sources;
        break;
    }
    case kTagINST: {
        const uint32_t count = body.ReadU32();
        if (body.Ok()) {
            g_debugInfo.instances.count = count;
            g_debugInfo.instances.items = body.Base() + body.Position();
        }
        break;
    }
    default: break;
    }
}

}  // namespace

void DebugInfo_Load(const uint8_t* image, int64_t size)
{
    // Clearing first means that a refused file leaves no tables of the previous one behind.
    DebugInfo_Clear();
    g_debugInfo.file = DataReader(image, size);
    if (!Chunk_FormSizeMatches(image, size)) return;
    Chunk_Walk(image, size, [](const Chunk& chunk) {
        Chunk_LogProcess(chunk);
        if (chunk.size != 0) ReadChunk(chunk);
    });
}

void DebugInfo_Clear() { g_debugInfo = DebugInfo{}; }

const uint8_t* DebugInfo_GetEntry(int32_t codeIndex)
{
    const DebugInfo& d = g_debugInfo;
    if (!d.codeToEntry.Has(codeIndex)) return nullptr;
    const uint32_t entry = d.codeToEntry.At(codeIndex);
    if (!d.entryOffsets.Has(entry)) return nullptr;
    const uint32_t offset = d.entryOffsets.At(entry);
    if (offset == 0 || !d.file.Contains(offset, 4)) return nullptr;
    // The first word counts those after it: 3 means that 12 bytes must fit from offset + 4. The
    // 64-bit arithmetic keeps a huge count from wrapping to a small one.
    const uint32_t words = DataReader::Load32(d.file.Base() + offset);
    if (!d.file.Contains(static_cast<int64_t>(offset) + 4, 4 * static_cast<int64_t>(words))) return nullptr;
    return d.file.Base() + offset;
}

bool DebugInfo_GetLineTable(int32_t codeIndex, const uint8_t** words, int32_t* lengthBytes)
{
    const uint8_t* entry = DebugInfo_GetEntry(codeIndex);
    if (entry == nullptr) return false;
    const int64_t length = 4 * static_cast<int64_t>(DataReader::Load32(entry));
    // 0x1FFFFFFF words make 2147483644 bytes and pass; one word more no longer fits an int32_t.
    if (length > INT32_MAX) return false;
    if (words != nullptr) *words = entry + 4;
    if (lengthBytes != nullptr) *lengthBytes = static_cast<int32_t>(length);
    return true;
}

const char* DebugInfo_GetSourceText(int32_t codeIndex)
{
    const DebugInfo& d = g_debugInfo;
    if (!d.sources.Has(codeIndex)) return nullptr;
    const uint32_t record = d.sources.At(codeIndex);
    if (record == 0 || !d.file.Contains(record, 4)) return nullptr;
    // The record's first word is itself the file offset of the text, with 0 for none.
    const uint32_t text = DataReader::Load32(d.file.Base() + record);
    if (text == 0) return nullptr;
    return d.file.TextAt(text);
}

int32_t DebugInfo_InstanceCount() { return static_cast<int32_t>(g_debugInfo.instances.count); }
const uint8_t* DebugInfo_InstanceTable() { return g_debugInfo.instances.items; }
