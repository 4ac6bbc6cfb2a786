/*
 * Writes game data files, their debug and audio side files, and small images for tests. The chunk
 * methods append words to a ChunkWriter and record a reference wherever a word must become a file
 * offset; ContainerBuilder::Build lays the chunks out, adds the string table and then resolves
 * those references. Header comes first because its bytecode version picks the layouts of later
 * chunks, and the texture page entries come before the chunks that point at them. Code entries are
 * gathered and written at the first need, after which the function and variable chains are patched
 * into their bytecode. The function chunk is held back further, since its form depends on which
 * other chunks exist.
 */
#include "support/GameDataBuilder.h"

#include <functional>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sprite/skeleton/SkeletonScramble.h"
#include "vm/Instruction.h"

namespace {

// Overwrites four bytes in place, low byte first; the buffer must already reach at + 4.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
}

// Ends the process at a wrong call in a test, so that the mistake shows at the call and not later
// as an odd file.
[[noreturn]] void Misuse(const char* what)
{
    std::fprintf(stderr, "GameDataBuilder: %s\n", what);
    std::abort();
}

// Where the header of a bytecode version keeps its room order (the count word, then the
// indices): the file format, restated for the writer.
std::pair<int, int> RoomOrderWords(int version)
{
    // Up to version 7 the order starts at word 10, over words that Header also uses for the
    // display name and the major version. In the later versions listed here the count stands right
    // behind the last word Header writes for that version.
    if (version <= 7) return {9, 10};
    if (version <= 9) return {25, 26};
    if (version == 10) return {26, 27};
    if (version == 11) return {28, 29};
    if (version == 12) return {30, 31};
    if (version == 13) return {31, 32};
    return {32, 33};
}

// A list chunk: the count, then the file offset of each record written by write(i).
template <typename Write>
ChunkWriter& RecordList(ContainerBuilder& builder, const std::string& tag, size_t count, Write write)
{
    ChunkWriter& w = builder.Add(tag);
    w.U32(static_cast<uint32_t>(count));
    std::vector<size_t> slots;
    // The offset table is reserved in one piece before the first record, so slot i lies at body
    // offset 4 + 4 * i. PageEntryRecords depends on this to find the page entries again.
    for (size_t i = 0; i < count; ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < count; ++i) {
        w.SetLocal(slots[i], w.Size());
        write(w, i);
    }
    return w;
}

// A list chunk whose slots may be empty (offset 0).
template <typename Spec, typename Write>
ChunkWriter& OptionalRecordList(ContainerBuilder& builder, const std::string& tag, const std::vector<std::optional<Spec>>& specs,
                                size_t alignment, Write write)
{
    ChunkWriter& w = builder.Add(tag);
    w.U32(static_cast<uint32_t>(specs.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < specs.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < specs.size(); ++i) {
        // An empty entry keeps its slot at 0 and so keeps its index; the entries after it do not
        // move up. Nothing is aligned for it either.
        if (!specs[i]) continue;
        w.Align(alignment);
        w.SetLocal(slots[i], w.Size());
        write(w, *specs[i]);
    }
    return w;
}

ChunkWriter& WordList(ContainerBuilder& builder, const std::string& tag, const std::vector<uint32_t>& words)
{
    ChunkWriter& w = builder.Add(tag);
    w.U32(static_cast<uint32_t>(words.size()));
    for (uint32_t word : words) w.U32(word);
    return w;
}

}  // namespace

// ---- ChunkWriter ----

size_t ChunkWriter::U8(uint8_t v)
{
    // Like the other appending methods, this returns the body offset of what it wrote, so that a
    // caller can fill the word in later.
    bytes.push_back(v);
    return bytes.size() - 1;
}

size_t ChunkWriter::U16(uint16_t v)
{
    const size_t at = bytes.size();
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return at;
}

size_t ChunkWriter::U32(uint32_t v)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    Put32(bytes, at, v);
    return at;
}

size_t ChunkWriter::U64(uint64_t v)
{
    // The low half goes first, which makes the eight bytes one little-endian number; the offset
    // returned is that of the low half.
    const size_t at = U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
    return at;
}

size_t ChunkWriter::F32(float v)
{
    uint32_t bits;
    // The float goes through its bit pattern, so 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

size_t ChunkWriter::Bytes(const void* data, size_t size)
{
    const size_t at = bytes.size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return at;
}

size_t ChunkWriter::Zeros(size_t count)
{
    const size_t at = bytes.size();
    bytes.resize(at + count, 0);
    return at;
}

// Pads with zeros, counted from the start of the chunk's body and not of the file. A body of 13
// bytes aligned to 8 grows to 16; an alignment of 0 or 1 adds nothing. The position in the file is
// aligned just as far as the body itself starts on such a boundary.
void ChunkWriter::Align(size_t alignment)
{
    while (alignment > 1 && bytes.size() % alignment != 0) bytes.push_back(0);
}

// Reserves a word for the text's offset and leaves the text to the string table. After Build the
// word points at the first character, not at the length word in front of it.
size_t ChunkWriter::String(const std::string& text)
{
    const size_t at = U32(0);
    SetString(at, text);
    return at;
}

size_t ChunkWriter::Local(size_t bodyOffset)
{
    const size_t at = U32(0);
    SetLocal(at, bodyOffset);
    return at;
}

// The named chunk need not exist yet; it is looked up when Build resolves the references, and its
// absence there ends the process.
size_t ChunkWriter::Into(const std::string& tag, size_t bodyOffset)
{
    const size_t at = U32(0);
    SetInto(at, tag, bodyOffset);
    return at;
}

void ChunkWriter::Set32(size_t at, uint32_t v)
{
    if (at + 4 > bytes.size()) Misuse("Set32 past the end of the chunk");
    // A reference recorded for the same word is dropped first, since Build would otherwise write
    // its offset over the new value. The setters below go through here too, so a word has at most
    // one reference and the last call decides.
    refs.erase(std::remove_if(refs.begin(), refs.end(), [at](const Ref& r) { return r.at == at; }), refs.end());
    Put32(bytes, at, v);
}

void ChunkWriter::SetString(size_t at, const std::string& text)
{
    // Clears the word and an older reference to it before the new one is recorded.
    Set32(at, 0);
    refs.push_back({at, Ref::kString, text, 0});
}

void ChunkWriter::SetLocal(size_t at, size_t bodyOffset)
{
    Set32(at, 0);
    refs.push_back({at, Ref::kLocal, "", bodyOffset});
}

void ChunkWriter::SetInto(size_t at, const std::string& tag, size_t bodyOffset)
{
    Set32(at, 0);
    refs.push_back({at, Ref::kChunk, tag, bodyOffset});
}

// ---- ContainerBuilder ----

ChunkWriter& ContainerBuilder::Add(const std::string& tag)
{
    // Build copies exactly four bytes of the tag into the chunk's header.
    if (tag.size() != 4) Misuse("a tag has four letters");
    // The chunks lie in a vector, so a further Add can move them. A writer reference taken earlier
    // should not be used after the next Add; Find gives a fresh one.
    m_chunks.push_back({tag, ChunkWriter{}});
    return m_chunks.back().writer;
}

void ContainerBuilder::AddRaw(const std::string& tag, const std::vector<uint8_t>& body) { Add(tag).Bytes(body); }

ChunkWriter* ContainerBuilder::Find(const std::string& tag)
{
    // With several chunks of one tag this gives the first, the same one that references into a tag
    // resolve to.
    for (Entry& e : m_chunks)
        if (e.tag == tag) return &e.writer;
    return nullptr;
}

// Moves the named chunks to the front in the order given. Chunks that share a tag keep their order
// among themselves, chunks not named follow as they were, and a name without a chunk is skipped:
// A, B, C, B ordered by B gives B, B, A, C. Writer references taken before the call no longer
// stand for their chunks.
void ContainerBuilder::Order(const std::vector<std::string>& tags)
{
    std::vector<Entry> ordered;
    for (const std::string& tag : tags) {
        for (auto it = m_chunks.begin(); it != m_chunks.end();) {
            if (it->tag == tag) {
                ordered.push_back(std::move(*it));
                it = m_chunks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Entry& e : m_chunks) ordered.push_back(std::move(e));
    m_chunks = std::move(ordered);
}

void ContainerBuilder::SeedStrings(const std::vector<std::string>& texts) { m_seedStrings = texts; }

std::vector<uint8_t> ContainerBuilder::Build()
{
    // Runs before the texts are collected, so that references recorded by this step still reach
    // the string table.
    Complete();
    // The string table: seeded texts first, then every referred text in order of use.
    std::vector<std::string> pool = m_seedStrings;
    // A text used many times is stored once. The seeded texts are taken as they stand, so a text
    // seeded twice stays twice and references go to its first copy.
    auto known = [&pool](const std::string& t) { return std::find(pool.begin(), pool.end(), t) != pool.end(); };
    for (const Entry& e : m_chunks)
        for (const ChunkWriter::Ref& r : e.writer.refs)
            if (r.kind == ChunkWriter::Ref::kString && !known(r.text)) pool.push_back(r.text);

    // The string table and its references are added to a copy, so these steps leave the builder's
    // own chunks unchanged.
    std::vector<Entry> chunks = m_chunks;
    auto table = std::find_if(chunks.begin(), chunks.end(), [](const Entry& e) { return e.tag == "STRG"; });
    // The table goes last unless the caller added an empty "STRG" chunk, which then fixes its
    // place in the file.
    if (table == chunks.end() && !pool.empty()) {
        chunks.push_back({"STRG", ChunkWriter{}});
        // The iterator is taken anew because the insertion can move the vector's storage.
        table = chunks.end() - 1;
    }
    std::vector<size_t> textAt(pool.size());  // body offset of each text in the table
    // Just an empty table is filled. One that the caller wrote is kept as it is; the text offsets
    // then stay 0 and references to texts resolve to the start of its body.
    if (table != chunks.end() && table->writer.Size() == 0 && !pool.empty()) {
        ChunkWriter& w = table->writer;
        w.U32(static_cast<uint32_t>(pool.size()));
        std::vector<size_t> slots;
        for (size_t i = 0; i < pool.size(); ++i) slots.push_back(w.U32(0));
        for (size_t i = 0; i < pool.size(); ++i) {
            w.SetLocal(slots[i], w.Size());  // the table points at the length word
            w.U32(static_cast<uint32_t>(pool[i].size()));
            // The offset is noted behind the length word. For the texts "ab" and "c" the slots lie
            // at 4 and 8, "ab" has its length at 12 and its letters at 16, and after the closing
            // zero "c" has its length at 19 and its letter at 23.
            textAt[i] = w.Bytes(pool[i].data(), pool[i].size());
            w.U8(0);
        }
    }

    // Layout.
    std::vector<uint8_t> file(8, 0);
    // The size word of this outer header stays 0 until the whole file is known.
    std::memcpy(file.data(), "FORM", 4);
    std::vector<size_t> bodyAt;
    std::map<std::string, size_t> firstBody;
    for (const Entry& e : chunks) {
        const size_t header = file.size();
        file.resize(header + 8, 0);
        std::memcpy(file.data() + header, e.tag.data(), 4);
        bodyAt.push_back(file.size());
        // An insertion for a tag already present changes nothing, so the first chunk of a tag
        // stays the target of references.
        firstBody.emplace(e.tag, file.size());
        file.insert(file.end(), e.writer.bytes.begin(), e.writer.bytes.end());
        while (alignment > 1 && (file.size() - bodyAt.back()) % alignment != 0) file.push_back(0);
        // The size is taken after the padding and includes it: a body of 10 bytes under an
        // alignment of 4 is declared as 12.
        Put32(file, header + 4, static_cast<uint32_t>(file.size() - bodyAt.back()));
    }
    // Without a table the pool is empty, so no text reference is there to use the 0.
    const size_t tableBody = table != chunks.end() ? bodyAt[static_cast<size_t>(table - chunks.begin())] : 0;
    // References are resolved in a second pass because one may point into a chunk that is laid out
    // later, as those to the string table usually do.
    for (size_t c = 0; c < chunks.size(); ++c) {
        for (const ChunkWriter::Ref& r : chunks[c].writer.refs) {
            size_t value = 0;
            switch (r.kind) {
            case ChunkWriter::Ref::kString: {
                const size_t i = static_cast<size_t>(std::find(pool.begin(), pool.end(), r.text) - pool.begin());
                value = tableBody + textAt[i];
                break;
            }
            // A body offset becomes a file offset by adding where the body begins: offset 12 in
            // the first chunk, whose body starts at 16, gives 28.
            case ChunkWriter::Ref::kLocal: value = bodyAt[c] + r.offset; break;
            case ChunkWriter::Ref::kChunk: {
                const auto it = firstBody.find(r.text);
                if (it == firstBody.end()) Misuse("a reference into a chunk that is not there");
                value = it->second + r.offset;
                break;
            }
            }
            Put32(file, bodyAt[c] + r.at, static_cast<uint32_t>(value));
        }
    }
    // The declared size leaves out the eight header bytes, so a file of 100 bytes says 92. The
    // delta lets a test declare a size that does not fit; the sum is signed so that the delta may
    // be negative.
    Put32(file, 4, static_cast<uint32_t>(static_cast<int64_t>(file.size()) - 8 + formSizeDelta));
    return file;
}

void ContainerBuilder::Write(const std::string& path)
{
    const std::vector<uint8_t> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- GameDataBuilder ----

ChunkWriter& GameDataBuilder::Header(const HeaderSpec& s)
{
    // Objects, Rooms and Fonts choose their record layouts by this version, so the header has to
    // be written before them.
    m_bytecodeVersion = s.bytecodeVersion;
    m_majorVersion = s.majorVersion;
    const int v = s.bytecodeVersion;
    const auto [countWord, firstWord] = RoomOrderWords(v);
    const size_t order = s.roomOrder.size();
    // The block reaches at least to word 11, the major version. From version 14 on, eleven words
    // follow the room order and the last of them holds the game speed. Version 17 with three rooms
    // gives 33 + 3 + 11 = 47 words, with the speed in word 46.
    const size_t words = std::max<size_t>(12, firstWord + order + (v >= 14 ? 11 : 0));
    ChunkWriter& w = Add(s.tag);
    w.Zeros(4 * words);
    // Bit 0 is the debugger flag and the version starts at bit 8: version 17 with the debugger
    // disabled gives 0x1101.
    w.Set32(0, (s.debuggerDisabled ? 1u : 0u) | static_cast<uint32_t>(s.bytecodeVersion) << 8);
    // Without a value the word stays 0 and no text is added to the string table.
    if (s.configName) w.SetString(4 * 2, *s.configName);
    w.Set32(4 * 3, static_cast<uint32_t>(s.lastInstanceId));
    w.Set32(4 * 4, static_cast<uint32_t>(s.lastTileId));
    w.Set32(4 * 5, static_cast<uint32_t>(s.gameId));
    w.SetString(4 * 10, s.displayName);
    w.Set32(4 * 11, static_cast<uint32_t>(s.majorVersion));
    if (v >= 8) {
        w.Set32(4 * 15, static_cast<uint32_t>(s.windowWidth));
        w.Set32(4 * 16, static_cast<uint32_t>(s.windowHeight));
        w.Set32(4 * 17, s.infoFlags);
    }
    if (v >= 10 && s.caption) w.SetString(4 * 25, *s.caption);
    if (v >= 12) {
        w.Set32(4 * 28, static_cast<uint32_t>(s.featureFlags));
        w.Set32(4 * 29, static_cast<uint32_t>(s.featureFlags >> 32));
    }
    if (v >= 13) w.Set32(4 * 30, s.steamAppId);
    if (v >= 14) w.Set32(4 * 31, static_cast<uint32_t>(s.debuggerPort));
    // The room order last: in the oldest versions it lies over the words above.
    w.Set32(4 * countWord, static_cast<uint32_t>(order));
    for (size_t i = 0; i < order; ++i) w.Set32(4 * (firstWord + i), static_cast<uint32_t>(s.roomOrder[i]));
    if (v >= 14) {
        uint32_t bits;
        std::memcpy(&bits, &s.gameSpeed, 4);
        // The speed is a float stored through its bits, as the block is filled by whole words; its
        // place moves with the number of rooms.
        w.Set32(4 * (firstWord + order + 10), bits);
    }
    return w;
}

ChunkWriter& GameDataBuilder::Options(const OptionsSpec& s)
{
    ChunkWriter& w = Add("OPTN");
    // The newer layout packs the switches into one 64-bit word, while the older one spends a whole
    // word on each. The constants at the end have the same form in both.
    if (s.newLayout) {
        uint32_t flags = 0;
        const std::pair<bool, uint32_t> bits[] = {
            {s.fullscreen, 0x1},         {s.interpolate, 0x2},          {s.audioGroups, 0x4},
            {s.borderless, 0x8},         {s.showCursor, 0x10},          {s.sizeable, 0x20},
            {s.stayOnTop, 0x40},         {s.changeDisplayMode, 0x80},   {s.noButtons, 0x100},
            {s.altEnterFullscreen, 0x200}, {s.keyOptions[0], 0x400},    {s.keyOptions[1], 0x800},
            {s.keyOptions[2], 0x1000},   {s.keyOptions[3], 0x2000},     {s.keyOptions[4], 0x4000},
            {s.freezeWhileInactive, 0x8000}, {s.progressBar, 0x10000},  {s.imageOption1, 0x20000},
            {s.imageOption2, 0x40000},   {s.furtherOption, 0x100000},   {s.abortOnError, 0x200000},
            {s.missingVariablesReadAsError, 0x400000}, {s.furtherOptionV5, 0x800000},
            {s.sandboxOff, 0x10000000},
        };
        // Collects the bits of the switches that are on: fullscreen and showCursor together give
        // 0x11.
        for (const auto& [on, bit] : bits)
            if (on) flags |= bit;
        // The top bit marks the newer layout, as the older one has the fullscreen word here, which
        // is 0 or 1.
        w.I32(static_cast<int32_t>(0x80000000u));
        w.I32(s.layoutVersion);
        w.U64(flags);
        w.I32(s.scale);
        w.U32(s.windowColour);
        w.I32(s.colourDepthCode);
        w.I32(s.resolutionCode);
        w.I32(s.refreshRateCode);
        w.I32(s.synchronisation);
        w.I32(s.priority);
        w.Zeros(8);
        w.U32(0);  // no loading image
        w.I32(s.alpha);
    } else {
        // In the older layout a value is known just by its position, so the order of the calls
        // below must stay as it is.
        auto flag = [&w](bool on) { w.U32(on ? 1 : 0); };
        flag(s.fullscreen);
        flag(s.interpolate);
        flag(s.audioGroups);
        flag(s.borderless);
        flag(s.showCursor);
        w.I32(s.scale);
        flag(s.sizeable);
        flag(s.stayOnTop);
        w.U32(s.windowColour);
        flag(s.changeDisplayMode);
        w.I32(s.colourDepthCode);
        w.I32(s.resolutionCode);
        w.I32(s.refreshRateCode);
        flag(s.noButtons);
        w.I32(s.synchronisation);
        flag(s.altEnterFullscreen);
        for (bool key : s.keyOptions) flag(key);
        w.I32(s.priority);
        flag(s.freezeWhileInactive);
        flag(s.progressBar);
        w.Zeros(8);
        w.U32(0);  // no loading image
        flag(s.imageOption1);
        w.I32(s.alpha);
        flag(s.imageOption2);
        w.U32(0);
        flag(s.furtherOption);
        flag(s.abortOnError);
        flag(s.missingVariablesReadAsError);
        flag(s.furtherOptionV5);
    }
    w.U32(static_cast<uint32_t>(s.constants.size()));
    // Name and value both go to the string table, also when the value is a number.
    for (const auto& [name, value] : s.constants) {
        w.String(name);
        w.String(value);
    }
    return w;
}

int32_t GameDataBuilder::Code(const CodeSpec& spec)
{
    // Once the chunk is written its count and offset table are fixed, so a further entry would
    // have no slot.
    if (m_codeWritten) Misuse("every code entry comes before the chains that run through the code");
    // A child takes over its parent's bytecode place while the chunk is written in index order, so
    // the parent needs the smaller index. A negative parent means that the entry stands on its
    // own.
    if (spec.parent >= static_cast<int32_t>(m_codes.size())) Misuse("a child entry's parent comes first");
    // The first entry reserves the chunk, unless the caller already added one, and the body is
    // written into it later.
    if (m_codes.empty() && Find("CODE") == nullptr) Add("CODE");  // keeps its place in the order
    m_codes.push_back(spec);
    return static_cast<int32_t>(m_codes.size() - 1);
}

void GameDataBuilder::WriteCodeChunk()
{
    // Writes once, when something first needs a place in the code; later calls return here, as
    // does a builder without entries.
    if (m_codeWritten || m_codes.empty()) return;
    m_codeWritten = true;
    ChunkWriter& w = *Find("CODE");
    const size_t n = m_codes.size();
    w.U32(static_cast<uint32_t>(n));
    std::vector<size_t> slots;
    for (size_t i = 0; i < n; ++i) slots.push_back(w.U32(0));
    m_codeBlobs.assign(n, 0);
    if (NewCodeFormat()) {
        // The bytecode of every entry first, then the entries pointing back at it.
        for (size_t i = 0; i < n; ++i) {
            const CodeSpec& c = m_codes[i];
            // A child gets no bytes of its own. It shares the blob of its parent, whose offset is
            // already known because the parent comes earlier.
            m_codeBlobs[i] = c.parent >= 0 ? m_codeBlobs[c.parent] : w.Bytes(c.bytecode);
            w.Align(4);
        }
        for (size_t i = 0; i < n; ++i) {
            const CodeSpec& c = m_codes[i];
            w.SetLocal(slots[i], w.Size());
            w.String(c.name);
            // The length of a child is that of its parent's bytecode, since both run in the same
            // blob; where the child starts is told by the offset written last.
            const size_t length = c.parent >= 0 ? m_codes[c.parent].bytecode.size() : c.bytecode.size();
            w.U32(static_cast<uint32_t>(length));
            w.U16(c.localsCount);
            w.U16(c.argumentCount);
            const size_t field = w.Size();
            // The distance runs from this field itself back to the bytecode and is therefore
            // negative. With a single entry of 12 bytes the blob lies at 8, the entry at 20 and
            // this field at 32, which gives -24.
            w.I32(static_cast<int32_t>(static_cast<int64_t>(m_codeBlobs[i]) - static_cast<int64_t>(field)));
            w.U32(c.parent >= 0 ? c.parentOffset : 0);
        }
    } else {
        // In the older format the bytecode stands directly behind its length. Parent, locals and
        // argument count are not stored, so a child is written with its own bytecode.
        for (size_t i = 0; i < n; ++i) {
            const CodeSpec& c = m_codes[i];
            w.SetLocal(slots[i], w.Size());
            w.String(c.name);
            w.U32(static_cast<uint32_t>(c.bytecode.size()));
            m_codeBlobs[i] = w.Bytes(c.bytecode);
            w.Align(4);
        }
    }
}

size_t GameDataBuilder::CodeBodyOffset(const CodePlace& place)
{
    // The blobs have no offsets until the chunk is written, so asking for a place closes the list
    // of entries.
    WriteCodeChunk();
    if (place.code < 0 || static_cast<size_t>(place.code) >= m_codeBlobs.size()) Misuse("a place in a code that is not there");
    // The result counts from the start of the chunk's body, which is the form that Into takes.
    return m_codeBlobs[place.code] + place.offset;
}

uint32_t GameDataBuilder::CodeWord(size_t bodyOffset)
{
    // Gives the word as it stands in the chunk, with the links that chains have written into it so
    // far, and not as in the entry's own bytecode.
    WriteCodeChunk();
    return Get32(Find("CODE")->bytes, bodyOffset);
}

// Links the places of one function or variable through their operand words: a word receives the
// distance in bytes from its place to the next one. The result is the body offset of the first
// place, not of its word. For places at 100, 140 and 120 with a word offset of 4, the word at 104
// gets 40, the one at 144 gets -20 and the one at 124 the closing value.
size_t GameDataBuilder::WriteChain(const std::vector<CodePlace>& places, int64_t wordOffset, int linkBits)
{
    if (places.empty()) return 0;
    WriteCodeChunk();
    ChunkWriter& code = *Find("CODE");
    // A full mask is named apart because shifting a 32-bit value by 32 is undefined. For 28 bits
    // the mask is 0x0FFFFFFF.
    const uint32_t mask = linkBits >= 32 ? 0xFFFFFFFFu : (1u << linkBits) - 1u;
    // The last word holds no link: a stand-in the loader must overwrite without following it.
    constexpr uint32_t kLastWord = 0x00012345u;
    for (size_t i = 0; i < places.size(); ++i) {
        const size_t at = CodeBodyOffset(places[i]) + static_cast<size_t>(wordOffset);
        // The difference is formed in signed 64 bits, since the places need not be in rising
        // order.
        const uint32_t link = i + 1 < places.size()
                                  ? static_cast<uint32_t>(static_cast<int64_t>(CodeBodyOffset(places[i + 1])) -
                                                          static_cast<int64_t>(CodeBodyOffset(places[i])))
                                  : kLastWord;
        const uint32_t old = Get32(code.bytes, at);
        // The bits above the link keep what the assembled instruction has there. A distance of -20
        // in 28 bits is stored as 0x0FFFFFEC, so a reader has to extend its sign.
        Put32(code.bytes, at, (old & ~mask) | (link & mask));
    }
    return CodeBodyOffset(places.front());
}

void GameDataBuilder::Functions(const std::vector<FunctionSpec>& functions, const std::vector<CodeLocalsSpec>& locals)
{
    // The lists are held until WriteFunctionChunk takes them, and a second call would otherwise
    // lose one of the two.
    if (m_functions) Misuse("one function chunk a file");
    Add("FUNC");  // keeps its place in the order; the body waits for the chunks after it
    m_functions.emplace(functions, locals);
}

void GameDataBuilder::WriteFunctionChunk()
{
    if (!m_functions) return;
    // The lists are moved out and the holder is emptied, so a second call returns above and does
    // not append the body again.
    const auto [functions, locals] = std::move(*m_functions);
    m_functions.reset();
    ChunkWriter& w = *Find("FUNC");
    const bool newFormat = NewCodeFormat();
    // The older format, and the new one before the chunks of its later generation, point at the
    // instruction; the later generation points at the reference word after it.
    const bool laterChunks = Find("SEQN") != nullptr || Find("TAGS") != nullptr || Find("ACRV") != nullptr;
    // The older format takes the instruction in either case. In the new one a test can fix the
    // form through functionPlaces or leave it to the chunks found.
    const bool atReference = newFormat && (functionPlaces == FunctionPlaces::kAsTheToolWrites
                                               ? laterChunks
                                               : functionPlaces == FunctionPlaces::kAtReference);
    // The older format has no count; its records simply follow each other.
    if (newFormat) w.U32(static_cast<uint32_t>(functions.size()));
    for (const FunctionSpec& f : functions) {
        std::vector<CodePlace> places = f.places;
        if (atReference)
            for (CodePlace& p : places) p.offset += 4;
        // Both forms patch the same word. For a call at 40 the link goes to 44, reached as 40 + 4
        // or as 44 + 0, and the distances stay equal; what differs is the first place, 40 or 44.
        const size_t first = WriteChain(places, atReference ? 0 : 4, 32);
        w.String(f.name);
        w.U32(static_cast<uint32_t>(places.size()));
        // A function without calls has no first place, so a plain 0 is written and not a reference
        // to the start of the code chunk.
        if (places.empty()) {
            w.U32(0);
        } else {
            w.Into("CODE", first);
        }
    }
    if (newFormat) {
        w.U32(static_cast<uint32_t>(locals.size()));
        for (const CodeLocalsSpec& c : locals) {
            // These records follow each other without an offset table; the number of locals comes
            // before the name of the code.
            w.U32(static_cast<uint32_t>(c.locals.size()));
            w.String(c.codeName);
            for (const auto& [index, name] : c.locals) {
                w.U32(index);
                w.String(name);
            }
        }
    }
}

ChunkWriter& GameDataBuilder::Variables(const std::vector<VariableSpec>& variables, const VariableCounts& counts)
{
    ChunkWriter& w = Add("VARI");
    const bool newFormat = NewCodeFormat();
    if (newFormat) {
        w.U32(counts.globals);
        w.U32(counts.instances);
        w.U32(counts.locals);
    }
    for (const VariableSpec& v : variables) {
        // The link takes the low 28 bits of the operand, or 29 in the older format, and the bits
        // above it stay for the reader. The chain is written at once, so the code entries must be
        // complete before this call.
        const size_t first = WriteChain(v.places, 4, newFormat ? 28 : 29);
        w.String(v.name);
        if (newFormat) {
            // The older records hold just the name, the count and the first place.
            w.I32(v.kind);
            w.I32(v.index);
        }
        w.U32(static_cast<uint32_t>(v.places.size()));
        if (v.places.empty()) {
            w.U32(0);
        } else {
            w.Into("CODE", first);
        }
    }
    // A new-format list ends at a record without a name, or at the end of the chunk.
    return w;
}

ChunkWriter& GameDataBuilder::Scripts(const std::vector<ScriptSpec>& scripts)
{
    return RecordList(*this, "SCPT", scripts.size(), [&](ChunkWriter& w, size_t i) {
        w.String(scripts[i].name);
        w.U32(scripts[i].codeIndex);
    });
}

ChunkWriter& GameDataBuilder::GlobalInitScripts(const std::vector<uint32_t>& codeIndices)
{
    return WordList(*this, "GLOB", codeIndices);
}

ChunkWriter& GameDataBuilder::GameEndScripts(const std::vector<uint32_t>& codeIndices)
{
    return WordList(*this, "QVEN", codeIndices);
}

ChunkWriter& GameDataBuilder::Tags(const TagsSpec& s)
{
    ChunkWriter& w = Add("TAGS");
    w.U32(s.version);
    w.U32(static_cast<uint32_t>(s.names.size()));
    // The names follow the count directly, one offset each. The assets below go through an offset
    // table, as their records differ in length.
    for (const std::string& name : s.names) w.String(name);
    w.U32(static_cast<uint32_t>(s.assets.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < s.assets.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < s.assets.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        w.I32(s.assets[i].key);
        w.U32(static_cast<uint32_t>(s.assets[i].tags.size()));
        for (const std::string& tag : s.assets[i].tags) w.String(tag);
    }
    return w;
}

ChunkWriter& GameDataBuilder::Languages(const LanguagesSpec& s)
{
    ChunkWriter& w = Add("LANG");
    w.U32(1);
    // A given count replaces the true one in the header alone, so a test can declare more or fewer
    // than follow.
    w.U32(s.languageCount ? *s.languageCount : static_cast<uint32_t>(s.languages.size()));
    w.U32(s.entryCount ? *s.entryCount : static_cast<uint32_t>(s.entryIds.size()));
    for (const std::string& id : s.entryIds) w.String(id);
    for (const LanguagesSpec::Language& language : s.languages) {
        w.String(language.name);
        w.String(language.region);
        // The texts are matched to the entry ids by position. Their number is not compared with
        // the ids, so the caller has to give one per id for a well-formed chunk.
        for (const std::string& text : language.texts) w.String(text);
    }
    return w;
}

ChunkWriter& GameDataBuilder::TexturePages(const std::vector<TexturePageSpec>& entries)
{
    return RecordList(*this, "TPAG", entries.size(), [&](ChunkWriter& w, size_t i) {
        const TexturePageSpec& e = entries[i];
        for (uint16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                           e.originalWidth, e.originalHeight})
            w.U16(v);
        w.U16(static_cast<uint16_t>(e.page));
        // Eleven 16-bit values take 22 bytes; two zeros bring the record to 24 and the next one to
        // a word boundary.
        w.Align(4);
    });
}

ChunkWriter& GameDataBuilder::Textures(const std::vector<TextureSpec>& textures)
{
    const bool newer = NewerFormat();
    ChunkWriter& w = Add("TXTR");
    w.U32(static_cast<uint32_t>(textures.size()));
    std::vector<size_t> slots, dataSlots;
    for (size_t i = 0; i < textures.size(); ++i) slots.push_back(w.U32(0));
    // The records come first with an empty data word, and the second loop fills those words as it
    // places the images behind the last record.
    for (size_t i = 0; i < textures.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        w.U32(textures[i].flags);
        // The extra word makes the record one word longer, so the data offset moves from its
        // second word to its third.
        if (newer) w.U32(textures[i].extra);
        dataSlots.push_back(w.U32(0));
    }
    for (size_t i = 0; i < textures.size(); ++i) {
        w.Align(4);
        w.SetLocal(dataSlots[i], w.Size());
        w.Bytes(textures[i].data);
    }
    return w;
}

ChunkWriter& GameDataBuilder::Objects(const std::vector<std::optional<ObjectSpec>>& objects)
{
    const int v = m_bytecodeVersion;
    ChunkWriter& w = Add("OBJT");
    w.U32(static_cast<uint32_t>(objects.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < objects.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const ObjectSpec& o = *objects[i];
        w.SetLocal(slots[i], w.Size());
        w.String(o.name);
        // The marker sits in the top bit of the sprite index. A sprite of -1 has that bit set with
        // or without it.
        w.U32(static_cast<uint32_t>(o.sprite) | (o.spriteMarker ? 0x80000000u : 0u));
        w.U32(o.visible ? 1 : 0);
        w.U32(o.solid ? 1 : 0);
        w.I32(o.depth);
        w.U32(o.persistent ? 1 : 0);
        w.I32(o.parent);
        w.I32(o.mask);
        // Before version 6 a record goes straight from the mask to the events.
        if (v >= 6) {
            w.U32(o.physics ? 1 : 0);
            w.U32(o.sensor ? 1 : 0);
            w.I32(o.shape);
            w.F32(o.density);
            w.F32(o.restitution);
            w.I32(o.collisionGroup);
            w.F32(o.linearDamping);
            w.F32(o.angularDamping);
            // The number of points stands here, but from version 9 on three more words come
            // between it and the points themselves.
            w.U32(static_cast<uint32_t>(o.points.size()));
            if (v >= 9) {
                w.F32(o.friction);
                w.U32(o.awake ? 1 : 0);
                w.U32(o.kinematic ? 1 : 0);
            }
            for (const auto& [x, y] : o.points) {
                w.F32(x);
                w.F32(y);
            }
        }
        // Three levels follow: a table of event types, for each type a table of its events, and
        // for each event one action. An event whose type is not below this number is not written.
        const size_t types = static_cast<size_t>(o.eventTypes);
        w.U32(static_cast<uint32_t>(types));
        std::vector<size_t> typeSlots;
        for (size_t t = 0; t < types; ++t) typeSlots.push_back(w.U32(0));
        for (size_t t = 0; t < types; ++t) {
            // The events of a type keep their order from the spec. A type without events still
            // gets a list, with a count of 0, and not an empty slot.
            std::vector<const EventSpec*> ofType;
            for (const EventSpec& e : o.events)
                if (e.type == static_cast<int32_t>(t)) ofType.push_back(&e);
            w.SetLocal(typeSlots[t], w.Size());
            w.U32(static_cast<uint32_t>(ofType.size()));
            std::vector<size_t> eventSlots;
            for (size_t k = 0; k < ofType.size(); ++k) eventSlots.push_back(w.U32(0));
            for (size_t k = 0; k < ofType.size(); ++k) {
                w.SetLocal(eventSlots[k], w.Size());
                w.I32(ofType[k]->subType);
                w.U32(1);  // one action
                const size_t actionSlot = w.U32(0);
                // The action record: library and action ids, kind, flags, then the code entry
                // at word 8 and the argument and target words.
                w.SetLocal(actionSlot, w.Size());
                // These eight words put the code entry at word 8; with the five behind it the
                // record has 14 words, 56 bytes. TimeLines writes the same form, so a change here
                // belongs there as well.
                for (uint32_t word : {1u, 603u, 7u, 0u, 0u, 1u, 2u, 0u}) w.U32(word);
                w.I32(ofType[k]->codeIndex);
                for (uint32_t word : {1u, 0xFFFFFFFFu, 0u, 0u, 0u}) w.U32(word);
            }
        }
    }
    return w;
}

namespace {

using RoomListWriter = std::function<void(size_t, size_t, const std::function<void(size_t)>&)>;

// Used for a room's own tiles and for those in an asset layer, which therefore share one record of
// 48 bytes.
void WriteRoomTile(ChunkWriter& w, const RoomTileSpec& t)
{
    for (int32_t word : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.I32(word);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.U32(t.colour);
}

// Writes a header common to the layer kinds and then a body chosen by the kind; a kind other than
// 1 to 4 ends after the header. The list function comes from Rooms and writes into the same chunk,
// so nested lists land behind the layer's own words.
void WriteRoomLayer(ChunkWriter& w, const RoomLayerSpec& l, const RoomListWriter& list)
{
    w.String(l.name);
    w.I32(l.id);
    w.I32(l.kind);
    w.I32(l.depth);
    w.F32(l.x);
    w.F32(l.y);
    w.F32(l.hspeed);
    w.F32(l.vspeed);
    w.U32(l.visible ? 1 : 0);
    switch (l.kind) {
    case 1:
        for (int32_t word : {int32_t{l.backgroundVisible}, int32_t{l.foreground}, l.sprite, int32_t{l.htiled}, int32_t{l.vtiled},
                             int32_t{l.stretch}})
            w.I32(word);
        w.U32(l.colour);
        w.F32(l.imageIndex);
        w.F32(l.imageSpeed);
        w.I32(l.speedType);
        break;
    case 2:
        w.U32(static_cast<uint32_t>(l.instances.size()));
        for (int32_t id : l.instances) w.I32(id);
        break;
    case 3: {
        std::vector<size_t> slots;
        // The first three lists are tiles, sprites and sequences, so assetLists must be at least
        // 3. Further ones are written as empty lists with a real offset.
        for (int32_t k = 0; k < l.assetLists; ++k) slots.push_back(w.U32(0));
        list(slots[0], l.tiles.size(), [&](size_t k) { WriteRoomTile(w, l.tiles[k]); });
        auto assets = [&](size_t slot, const std::vector<RoomLayerAssetSpec>& items) {
            list(slot, items.size(), [&](size_t k) {
                const RoomLayerAssetSpec& a = items[k];
                w.String(a.name);
                w.I32(a.index);
                w.I32(a.x);
                w.I32(a.y);
                w.F32(a.xscale);
                w.F32(a.yscale);
                w.U32(a.colour);
                w.F32(a.speed);
                w.I32(a.speedType);
                w.F32(a.frame);
                w.F32(a.angle);
            });
        };
        assets(slots[1], l.sprites);
        assets(slots[2], l.sequences);
        for (size_t k = 3; k < slots.size(); ++k) list(slots[k], 0, [](size_t) {});
        break;
    }
    case 4:
        w.I32(l.tileset);
        w.I32(l.width);
        w.I32(l.height);
        // The cell count comes from width and height, not from the cells given: a 3 x 2 layer with
        // four cells ends in two zeros, and surplus cells are left out.
        for (size_t k = 0; k < static_cast<size_t>(l.width) * static_cast<size_t>(l.height); ++k) w.U32(k < l.cells.size() ? l.cells[k] : 0);
        break;
    default: break;
    }
}

// An instance entry of the size: 48 bytes the full entry, 40 without image speed and image
// index, 36 without the pre-create code too; other sizes the next smaller form cut or padded.
void WriteRoomInstance(ChunkWriter& w, const RoomInstanceSpec& e, size_t size)
{
    // The sizes add up as 28 bytes up to the scales, 36 with colour and angle, 40 with the
    // pre-create code and 48 with the two image words.
    const size_t start = w.Size();
    w.I32(e.x);
    w.I32(e.y);
    w.I32(e.object);
    w.I32(e.id);
    w.I32(e.creationCode);
    w.F32(e.xscale);
    w.F32(e.yscale);
    if (size >= 48) {
        w.F32(e.imageSpeed);
        w.I32(e.imageIndex);
    }
    w.U32(e.colour);
    w.F32(e.angle);
    if (size >= 40) w.I32(e.preCreateCode);
    // Cutting comes before padding, because the subtraction below is unsigned and would wrap for
    // an entry that is too long. A size of 30 cuts the 36-byte form; 44 pads the 40-byte form with
    // four zeros. The cut is possible because no reference is recorded inside an instance entry.
    if (w.Size() > start + size) w.bytes.resize(start + size);
    w.Zeros(start + size - w.Size());
}

}  // namespace

ChunkWriter& GameDataBuilder::Rooms(const std::vector<std::optional<RoomSpec>>& rooms)
{
    ChunkWriter& w = Add("ROOM");
    w.U32(static_cast<uint32_t>(rooms.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < rooms.size(); ++i) slots.push_back(w.U32(0));
    // A counted list of entries written after its offsets: each entry's words come from write.
    auto list = [&w](size_t at, size_t count, const std::function<void(size_t)>& write) {
        // The list begins where the chunk ends at the moment of the call, and the slot that points
        // to it is filled then. The callback may start lists of its own, as an asset layer does,
        // since the offsets of this one are already reserved.
        w.SetLocal(at, w.Size());
        w.U32(static_cast<uint32_t>(count));
        std::vector<size_t> entries;
        for (size_t k = 0; k < count; ++k) entries.push_back(w.U32(0));
        for (size_t k = 0; k < count; ++k) {
            w.SetLocal(entries[k], w.Size());
            write(k);
        }
    };
    // The chunks are searched at this moment, so one that should select the longer entries has to
    // be added before the rooms.
    const bool newestEntries = m_bytecodeVersion >= 17 || Find("SEQN") != nullptr || Find("TAGS") != nullptr || Find("ACRV") != nullptr;
    // Version 17 gives 48 bytes, 16 gives 40 and earlier ones 36, unless one of those chunks
    // raises an earlier version to 48.
    const int32_t entrySize = newestEntries ? 48 : m_bytecodeVersion == 16 ? 40 : 36;
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        const RoomSpec& r = *rooms[i];
        // A size set on the room wins over the version, so that a test can write entries of an
        // unexpected length.
        const size_t instanceSize = static_cast<size_t>(r.instanceEntrySize != 0 ? r.instanceEntrySize : entrySize);
        w.SetLocal(slots[i], w.Size());
        w.String(r.name);
        w.String(r.caption);
        w.I32(r.width);
        w.I32(r.height);
        w.I32(r.speed);
        w.U32(r.persistent ? 1 : 0);
        w.U32(r.colour);
        w.U32(r.showColour ? 1 : 0);
        w.I32(r.creationCode);
        w.U16(r.flags);
        w.U16(static_cast<uint16_t>(r.layout));
        // The declarations run from left to right, which fixes the order of the four words in the
        // record.
        const size_t backgrounds = w.U32(0), views = w.U32(0), instances = w.U32(0), tiles = w.U32(0);
        size_t layers = 0, sequences = 0;
        if (m_bytecodeVersion >= 6) {
            w.U32(r.physics ? 1 : 0);
            w.Zeros(16);
            w.F32(r.gravityX);
            w.F32(r.gravityY);
            w.F32(r.pixelsToMetres);
        } else if (r.layout >= 2) {
            // The same 32 bytes as the physics block above: one word, 16 zeros and three floats.
            // The offsets of layers and sequences so keep their place in the record.
            w.Zeros(32);  // the words the physics block holds in later versions
        }
        // A slot of 0 stands for no list here. A real slot cannot have that value, as the chunk
        // begins with its count.
        if (r.layout >= 2) layers = w.U32(0);
        if (r.layout >= 3) sequences = w.U32(0);
        list(backgrounds, r.backgrounds.size(), [&](size_t k) {
            const RoomBackgroundSpec& b = r.backgrounds[k];
            for (int32_t word : {int32_t{b.visible}, int32_t{b.foreground}, b.index, b.x, b.y, int32_t{b.tileHorizontally},
                                 int32_t{b.tileVertically}, b.hspeed, b.vspeed, int32_t{b.stretch}})
                w.I32(word);
        });
        list(views, r.views.size(), [&](size_t k) {
            const RoomViewSpec& v = r.views[k];
            for (int32_t word : {int32_t{v.visible}, v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY, v.portWidth, v.portHeight,
                                 v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
                w.I32(word);
        });
        // The chosen size is used for the whole list of this room, while another room may have its
        // own.
        list(instances, r.instances.size(), [&](size_t k) { WriteRoomInstance(w, r.instances[k], instanceSize); });
        list(tiles, r.tiles.size(), [&](size_t k) { WriteRoomTile(w, r.tiles[k]); });
        if (layers != 0) list(layers, r.layers.size(), [&](size_t k) { WriteRoomLayer(w, r.layers[k], list); });
        if (sequences != 0) list(sequences, r.sequences.size(), [&](size_t k) { w.I32(r.sequences[k]); });
    }
    return w;
}

ChunkWriter& GameDataBuilder::EmbeddedImages(const std::vector<EmbeddedImageSpec>& entries, uint32_t version)
{
    // The page entries are read from the chunk as it is now, so TexturePages has to be called
    // before; without it the images are written with a 0.
    const std::vector<size_t> records = PageEntryRecords();
    ChunkWriter& w = Add("EMBI");
    w.U32(version);
    w.U32(static_cast<uint32_t>(entries.size()));
    for (const EmbeddedImageSpec& e : entries) {
        w.String(e.name);
        // An index outside the entries gives a null word and not a reference to a wrong one.
        if (e.pageEntry < records.size()) {
            w.Into("TPAG", records[e.pageEntry]);
        } else {
            w.U32(0);
        }
    }
    return w;
}

ChunkWriter& GameDataBuilder::TextureGroups(const std::vector<TextureGroupSpec>& groups, uint32_t version)
{
    ChunkWriter& w = Add("TGIN");
    w.U32(version);
    w.U32(static_cast<uint32_t>(groups.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < groups.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupSpec& g = groups[i];
        w.SetLocal(slots[i], w.Size());
        w.String(g.name);
        // The order of these five lists is their order in the file. An empty list still gets an
        // offset and a count of 0.
        const std::vector<int32_t>* lists[] = {&g.pages, &g.sprites, &g.spineSprites, &g.fonts, &g.tilesets};
        std::vector<size_t> listSlots;
        for (size_t l = 0; l < 5; ++l) listSlots.push_back(w.U32(0));
        for (size_t l = 0; l < 5; ++l) {
            w.SetLocal(listSlots[l], w.Size());
            w.U32(static_cast<uint32_t>(lists[l]->size()));
            for (int32_t v : *lists[l]) w.I32(v);
        }
    }
    return w;
}

ChunkWriter& GameDataBuilder::Sounds(const std::vector<SoundSpec>& sounds)
{
    ChunkWriter& w = Add("SOND");
    w.U32(static_cast<uint32_t>(sounds.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sounds.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundSpec& s = sounds[i];
        // The slot stays 0, so the sounds after it keep their index.
        if (s.empty) continue;
        w.SetLocal(slots[i], w.Size());
        w.String(s.name);
        w.U32(s.kind);
        w.U32(0);
        w.String(s.fileName);
        w.U32(0);
        w.F32(s.volume);
        w.U32(0);
        w.I32(s.group);
        w.I32(s.audioIndex);
    }
    return w;
}

ChunkWriter& GameDataBuilder::Shaders(const std::vector<ShaderSpec>& shaders)
{
    ChunkWriter& w = Add("SHDR");
    w.U32(static_cast<uint32_t>(shaders.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < shaders.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderSpec& sh = shaders[i];
        if (sh.empty) continue;
        w.SetLocal(slots[i], w.Size());
        w.String(sh.name);
        // The top bit of the type says that the version and blob words of the extended form follow
        // the attributes.
        w.U32(sh.type | (sh.extended ? 0x80000000u : 0u));
        for (const std::optional<std::string>& text : sh.texts) w.String(text);
        // The two offsets are reserved here and filled once the fixed part of the record is
        // complete, as the blobs lie behind it.
        const size_t vertexSlot = w.U32(0), pixelSlot = w.U32(0);
        w.U32(static_cast<uint32_t>(sh.attributes.size()));
        for (const std::string& a : sh.attributes) w.String(a);
        std::vector<size_t> extendedSlots;
        if (sh.extended) {
            w.U32(sh.version);
            // Version 1 adds four pairs of offset and size, version 2 two more with a size of 0.
            // The sizes are known now, the offsets once the blobs are placed.
            if (sh.version >= 1)
                for (int b = 0; b < 4; ++b) {
                    extendedSlots.push_back(w.U32(0));
                    w.U32(b < static_cast<int>(sh.extendedBlobs.size()) ? static_cast<uint32_t>(sh.extendedBlobs[b].size()) : 0u);
                }
            if (sh.version >= 2)
                for (int b = 0; b < 2; ++b) {
                    extendedSlots.push_back(w.U32(0));
                    w.U32(0);
                }
        }
        const std::pair<size_t, const std::vector<uint8_t>*> byteBlobs[] = {{vertexSlot, &sh.vertexBytes}, {pixelSlot, &sh.pixelBytes}};
        for (const auto& [slot, bytes] : byteBlobs) {
            // An empty blob leaves its offset at 0 and takes no room.
            if (bytes->empty()) continue;
            // The two byte blobs start on 8-byte boundaries of the body; the extended ones below
            // follow without padding.
            w.Align(8);
            w.SetLocal(slot, w.Size());
            w.Bytes(*bytes);
        }
        for (size_t b = 0; b < extendedSlots.size() && b < sh.extendedBlobs.size(); ++b) {
            if (sh.extendedBlobs[b].empty()) continue;
            w.SetLocal(extendedSlots[b], w.Size());
            w.Bytes(sh.extendedBlobs[b]);
        }
    }
    return w;
}

ChunkWriter& GameDataBuilder::Paths(const std::vector<std::optional<PathSpec>>& paths)
{
    ChunkWriter& w = Add("PATH");
    w.U32(static_cast<uint32_t>(paths.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < paths.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const PathSpec& p = *paths[i];
        w.SetLocal(slots[i], w.Size());
        w.String(p.name);
        w.I32(p.kind);
        w.U32(p.closed ? 1 : 0);
        w.I32(p.precision);
        w.U32(static_cast<uint32_t>(p.points.size()));
        // The points lie inside the record, 12 bytes each, so no offsets are needed for them.
        for (const PathSpec::Point& point : p.points) {
            w.F32(point.x);
            w.F32(point.y);
            w.F32(point.speed);
        }
    }
    return w;
}

namespace {

// Writes a curve without its name. AnimCurves puts the name in front itself, while a curve inside
// a key or a track has none.
void WriteCurveChannels(ChunkWriter& w, const CurveSpec& c)
{
    w.U32(0);  // not read
    w.U32(static_cast<uint32_t>(c.channels.size()));
    for (const CurveChannelSpec& ch : c.channels) {
        w.String(ch.name);
        w.I32(ch.type);
        w.I32(ch.iterations);
        w.U32(static_cast<uint32_t>(ch.points.size()));
        for (const CurveChannelSpec::Point& p : ch.points)
            for (float f : {p.x, p.value, p.inX, p.inY, p.outX, p.outY}) w.F32(f);
    }
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Message keys and ordinary keys share the frame around them and differ just in what follows the
// channel: a count with that many texts, or a text, words and a curve.
void WriteKeyframes(ChunkWriter& w, const std::vector<SequenceKeyframeSpec>& keyframes, bool messages)
{
    w.U32(static_cast<uint32_t>(keyframes.size()));
    for (const SequenceKeyframeSpec& k : keyframes) {
        w.F32(k.key);
        w.F32(k.length);
        w.U32(k.stretch ? 1 : 0);
        w.U32(k.disabled ? 1 : 0);
        w.U32(static_cast<uint32_t>(k.channels.size()));
        for (const SequenceKeySpec& key : k.channels) {
            w.I32(key.channel);
            if (messages) {
                w.U32(static_cast<uint32_t>(key.messages.size()));
                for (const auto& text : key.messages) w.String(text);
            }
            // A key of an ordinary track that has neither words nor a curve is a text key, and its
            // text goes through String even when it is not set. A real key has words and so gets
            // no text word.
            if (key.text || (!messages && key.words.empty() && !key.curve)) w.String(key.text);
            for (uint32_t word : key.words) w.U32(word);
            // The curve stands directly behind the key's words, where the flag in the second word
            // of RealKey announces it.
            if (key.curve) WriteCurveChannels(w, *key.curve);
        }
    }
}

// Names the track types that end in a key block unless the spec says otherwise. The type is
// compared without its prefix.
bool KeyedTrackType(const std::string& type)
{
    for (const char* keyed : {"GraphicTrack", "AudioTrack", "RealTrack", "ColourTrack", "BoolTrack", "StringTrack",
                              "SequenceTrack", "SpriteFramesTrack", "InstanceTrack"})
        if (type == keyed) return true;
    return false;
}

void WriteTrack(ChunkWriter& w, const SequenceTrackSpec& t)
{
    w.String(t.prefix + t.type);
    w.String(t.name);
    w.I32(t.builtinParameter);
    w.I32(t.traits);
    w.U32(t.creationTrack ? 1 : 0);
    // The three counts stand together, and the contents follow in the same order: tags, resources,
    // sub-tracks. A reader has to know the counts before the first content.
    w.U32(static_cast<uint32_t>(t.tags.size()));
    w.U32(static_cast<uint32_t>(t.resources.size()));
    w.U32(static_cast<uint32_t>(t.subTracks.size()));
    for (const SequenceTrackSpec::Tag& tag : t.tags) {
        w.I32(tag.type);
        // Just a tag of type 0 carries a further word, so the type decides how long a tag is.
        if (tag.type == 0) w.I32(tag.linkedTrack);
    }
    for (const auto& resource : t.resources) {
        w.String(std::string(resource ? "QVAnimCurve" : "QVOtherResource"));
        // A resource that is not set is written under the other class name and has no body.
        if (resource) WriteCurveChannels(w, *resource);
    }
    // Sub-tracks are written whole, with their own keys, before the keys of the track that holds
    // them.
    for (const SequenceTrackSpec& sub : t.subTracks) WriteTrack(w, sub);
    // The spec can force the block on or off, so that a test can write a track that does not fit
    // its type.
    if (!t.keyBlock.value_or(KeyedTrackType(t.type))) return;
    // These two types have one more word in front of their key frames.
    if (t.type == "RealTrack" || t.type == "ColourTrack") w.I32(t.interpolation);
    WriteKeyframes(w, t.keyframes, false);
}

// One sequence record, as the sequence chunk and the sprites that carry a sequence hold it.
void WriteSequenceRecord(ChunkWriter& w, const SequenceSpec& q)
{
    // The record runs on without an offset table, and its references are to texts alone, so it can
    // stand at whatever place a caller puts it.
    w.String(q.name);
    w.I32(q.loopMode);
    w.F32(q.playbackSpeed);
    w.I32(q.speedType);
    w.F32(q.length);
    w.I32(q.originX);
    w.I32(q.originY);
    w.F32(q.volume);
    WriteKeyframes(w, q.messages, true);
    w.U32(static_cast<uint32_t>(q.tracks.size()));
    for (const SequenceTrackSpec& t : q.tracks) WriteTrack(w, t);
    w.U32(static_cast<uint32_t>(q.bindings.size()));
    for (const auto& [event, function] : q.bindings) {
        w.I32(event);
        w.String(function);
    }
    WriteKeyframes(w, q.moments, false);
}

}  // namespace

SequenceKeySpec IntKey(int32_t channel, const std::vector<int32_t>& values)
{
    SequenceKeySpec key;
    key.channel = channel;
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
    for (int32_t v : values) key.words.push_back(static_cast<uint32_t>(v));
    return key;
}

SequenceKeySpec RealKey(int32_t channel, float value, int32_t curveIndex, std::optional<CurveSpec> curve)
{
    SequenceKeySpec key;
    key.channel = channel;
    // Value, a flag that a curve follows, and the index of a shared curve. The flag is taken from
    // the same curve that is stored below, so the two agree.
    key.words = {FloatBits(value), curve ? 1u : 0u, static_cast<uint32_t>(curveIndex)};
    key.curve = std::move(curve);
    return key;
}

SequenceKeySpec ColourKey(int32_t channel, uint32_t colour, int32_t curveIndex, std::optional<CurveSpec> curve)
{
    SequenceKeySpec key = RealKey(channel, 0.0f, curveIndex, std::move(curve));
    // Takes the form of a real key and replaces its first word: a colour is stored as an integer,
    // not as the bits of a float.
    key.words[0] = colour;
    return key;
}

ChunkWriter& GameDataBuilder::Sequences(const std::vector<SequenceSpec>& sequences, uint32_t version)
{
    // This chunk also changes others: with it present, Rooms writes the 48-byte instance entries
    // and the function chunk may use the later form. It should therefore be added before the
    // rooms.
    ChunkWriter& w = Add("SEQN");
    w.U32(version);
    w.U32(static_cast<uint32_t>(sequences.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < sequences.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < sequences.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        WriteSequenceRecord(w, sequences[i]);
    }
    return w;
}

ChunkWriter& GameDataBuilder::AnimCurves(const std::vector<CurveSpec>& curves, uint32_t version)
{
    ChunkWriter& w = Add("ACRV");
    w.U32(version);
    w.U32(static_cast<uint32_t>(curves.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < curves.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < curves.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        w.String(curves[i].name);
        // The name is written here, since the shared writer leaves it out.
        WriteCurveChannels(w, curves[i]);
    }
    return w;
}

ChunkWriter& GameDataBuilder::TimeLines(const std::vector<TimeLineSpec>& timelines)
{
    ChunkWriter& w = Add("TMLN");
    w.U32(static_cast<uint32_t>(timelines.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < timelines.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < timelines.size(); ++i) {
        const TimeLineSpec& t = timelines[i];
        if (t.empty) continue;
        w.SetLocal(slots[i], w.Size());
        w.String(t.name);
        w.U32(static_cast<uint32_t>(t.moments.size()));
        std::vector<size_t> eventSlots;
        for (const TimeLineSpec::Moment& m : t.moments) {
            // Time and event offset form pairs, so the table has two words per moment. The event
            // records follow when the table is complete.
            w.I32(m.time);
            eventSlots.push_back(w.U32(0));
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            // A moment without code keeps its time and an event offset of 0.
            if (t.moments[k].codeIndex < 0) continue;
            // The event record as an object's event has it after its sub-type: one action and
            // the action record's offset; the action's word 8 is the code entry.
            w.SetLocal(eventSlots[k], w.Size());
            w.U32(1);
            const size_t actionSlot = w.U32(0);
            w.SetLocal(actionSlot, w.Size());
            for (uint32_t word : {1u, 603u, 7u, 0u, 0u, 1u, 2u, 0u}) w.U32(word);
            w.I32(t.moments[k].codeIndex);
            for (uint32_t word : {1u, 0xFFFFFFFFu, 0u, 0u, 0u}) w.U32(word);
        }
    }
    return w;
}

namespace {

ChunkWriter& WriteAudioData(ChunkWriter& w, const std::vector<std::vector<uint8_t>>& entries)
{
    w.U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < entries.size(); ++i) {
        // The padding goes in front of an entry and is not part of its size. With two entries the
        // first has its size at 12 and five bytes of sound from 16 to 20; the second then starts
        // at 24 and not at 21.
        w.Align(4);
        w.SetLocal(slots[i], w.Size());
        w.U32(static_cast<uint32_t>(entries[i].size()));
        w.Bytes(entries[i]);
    }
    return w;
}

}  // namespace

ChunkWriter& GameDataBuilder::AudioData(const std::vector<std::vector<uint8_t>>& entries)
{
    return WriteAudioData(Add("AUDO"), entries);
}

ChunkWriter& AudioGroupFileBuilder::AudioData(const std::vector<std::vector<uint8_t>>& entries)
{
    // The same chunk as in the main file, so that a sound group's own file is read in the same
    // way.
    return WriteAudioData(Add("AUDO"), entries);
}

ChunkWriter& GameDataBuilder::AudioGroups(const std::vector<std::string>& names)
{
    ChunkWriter& w = Add("AGRP");
    w.U32(static_cast<uint32_t>(names.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < names.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < names.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        w.String(names[i]);
    }
    return w;
}

// Recovers the body offsets of the page entries from the recorded references, as their words hold
// no offsets before Build. The slots were filled in rising order, so the next one is expected at 4
// + 4 * the number found. Where a slot has lost its reference through Set32, the entries after it
// are not found either. Without the chunk the result is empty.
std::vector<size_t> GameDataBuilder::PageEntryRecords()
{
    // Each slot of the offset list of "TPAG" refers to its record.
    std::vector<size_t> records;
    if (ChunkWriter* pages = Find("TPAG"))
        for (const ChunkWriter::Ref& ref : pages->refs)
            if (ref.kind == ChunkWriter::Ref::kLocal && ref.at == 4 + 4 * records.size()) records.push_back(ref.offset);
    return records;
}

size_t GameDataBuilder::PageEntryOffset(int32_t index)
{
    const std::vector<size_t> records = PageEntryRecords();
    // An index outside the entries gives 0, the place of the chunk's count word, and not a null
    // reference.
    return index >= 0 && static_cast<size_t>(index) < records.size() ? records[static_cast<size_t>(index)] : 0;
}


ChunkWriter& GameDataBuilder::Sprites(const std::vector<std::optional<SpriteSpec>>& sprites)
{
    const bool layer = NewerFormat();
    return OptionalRecordList(*this, "SPRT", sprites, 4, [&](ChunkWriter& w, const SpriteSpec& s) {
        w.String(s.name);
        // The bounding box is stored as left, right, bottom, top, which is not the order of a
        // usual rectangle.
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) w.I32(v);
        for (bool b : {s.transparent, s.smooth, s.preload}) w.U32(b ? 1 : 0);
        for (int32_t v : {s.bboxMode, s.collisionKind, s.xOrigin, s.yOrigin}) w.I32(v);
        // A negative version selects the short record, where the frame count follows at once.
        // Otherwise a -1 stands in its place and is followed by the version and the kind.
        const bool plain = s.version < 0;
        // The override changes the number written but not the entries, so a test can declare more
        // or fewer frames than there are.
        const int32_t frames = s.frameCountWord.value_or(static_cast<int32_t>(s.frames.size()));
        // As in Rooms, 0 means that the record has no such word; the tail of this function checks
        // that before it writes the part.
        size_t sequenceSlot = 0, blockSlot = 0;
        if (plain) {
            w.I32(frames);
        } else {
            w.I32(-1);
            w.I32(s.version);
            w.I32(s.kind);
            if (layer) {
                w.F32(s.playbackSpeed);
                w.I32(s.playbackSpeedType);
                // The sequence word appears from version 2 on and the block word from version 3,
                // each of them just in layer mode. A word whose part is not given stays 0.
                if (s.version > 1) sequenceSlot = w.U32(0);
                if (s.version >= 3) blockSlot = w.U32(0);
            }
        }
        auto frameEntries = [&](const std::vector<int32_t>& entries) {
            for (int32_t e : entries) {
                // Three cases: the bad-offset mark becomes an offset far beyond the end of a test
                // file, another negative entry a null word, and the rest a reference to a page
                // entry.
                if (e == SpriteSpec::kBadOffset)
                    w.U32(0xFFFFFF00u);
                else if (e < 0)
                    w.U32(0);
                else
                    w.Into("TPAG", PageEntryOffset(e));
            }
        };
        // A short record has no kind word, so it is written as kind 0 whatever the spec says.
        switch (plain ? 0 : s.kind) {
        case 0:
            // In layer mode a body whose record gave no frame count starts with it; outside
            // layer mode an extended record has no frames.
            if (plain) {
                if (layer && frames == 0) w.I32(static_cast<int32_t>(s.frames.size()));
                frameEntries(s.frames);
            } else if (layer) {
                w.I32(frames);
                frameEntries(s.frames);
            }
            // The mask bytes are written as given and are not measured against the sprite's size;
            // the caller supplies masks that fit.
            w.I32(s.maskCountWord.value_or(static_cast<int32_t>(s.masks.size())));
            for (const auto& mask : s.masks) w.Bytes(mask);
            w.Align(4);
            break;
        case 1:
            w.I32(s.vectorFormat);
            // Frames come with vector format 8 and above; below that the data follows the format
            // word directly.
            if (s.vectorFormat >= 8) {
                w.I32(frames);
                frameEntries(s.frames);
            }
            w.Bytes(s.vectorData);
            w.Align(4);
            break;
        case 2:
            w.I32(s.spineVersion);
            w.U32(static_cast<uint32_t>(s.skeletonJson.size()));
            w.U32(static_cast<uint32_t>(s.skeletonAtlas.size()));
            // Before version 2 there is one page, with its size, width and height in front of the
            // JSON and its bytes after the atlas. From version 2 on a page count stands there, and
            // each page brings its own header in the order width, height, size.
            if (s.spineVersion < 2) {
                // A sprite without pages still needs the three words, so a default page takes the
                // place of the first.
                const SpriteSpec::Page page = s.pages.empty() ? SpriteSpec::Page{} : s.pages[0];
                w.U32(static_cast<uint32_t>(page.bytes.size()));
                w.U32(page.width);
                w.U32(page.height);
                w.Bytes(s.skeletonJson);
                w.Bytes(s.skeletonAtlas);
                w.Bytes(page.bytes);
            } else {
                w.U32(static_cast<uint32_t>(s.pages.size()));
                w.Bytes(s.skeletonJson);
                w.Bytes(s.skeletonAtlas);
                for (const SpriteSpec::Page& page : s.pages) {
                    w.U32(page.width);
                    w.U32(page.height);
                    w.U32(static_cast<uint32_t>(page.bytes.size()));
                    w.Bytes(page.bytes);
                }
            }
            w.Align(4);
            break;
        default: break;
        }
        // A sequence built from a spec goes before one given as raw bytes when both are set.
        if (sequenceSlot != 0 && !s.ownSequence.empty()) {
            w.SetLocal(sequenceSlot, w.Size());
            // The offset points at this word and not at the record, so a reader has to step over
            // it.
            w.U32(1);  // the word before the record
            WriteSequenceRecord(w, s.ownSequence.front());
            w.Align(4);
        } else if (sequenceSlot != 0 && !s.sequence.empty()) {
            w.SetLocal(sequenceSlot, w.Size());
            w.Bytes(s.sequence);
            w.Align(4);
        }
        if (blockSlot != 0 && s.versionThreeBlock) {
            w.SetLocal(blockSlot, w.Size());
            w.Zeros(40);
        }
    });
}

ChunkWriter& GameDataBuilder::Backgrounds(const std::vector<std::optional<BackgroundSpec>>& backgrounds)
{
    const bool layer = NewerFormat();
    // Records start on 8-byte boundaries, as in the files the tool writes.
    ChunkWriter& chunk = OptionalRecordList(*this, "BGND", backgrounds, 8, [&](ChunkWriter& w, const BackgroundSpec& b) {
        w.String(b.name);
        for (bool f : {b.transparent, b.smooth, b.preload}) w.U32(f ? 1 : 0);
        // A negative index stands for no page entry and is written as a null word.
        if (b.pageEntry >= 0)
            w.Into("TPAG", PageEntryOffset(b.pageEntry));
        else
            w.U32(0);
        // Without layer mode the record ends here, and the tile fields of the spec have no effect.
        if (!layer) return;
        w.I32(b.tileVersion);
        for (int32_t v : {b.tileWidth, b.tileHeight, b.tileBorderX, b.tileBorderY, b.tileColumns, b.framesPerTile,
                          b.tileCount})
            w.I32(v);
        w.U32(0);
        w.U64(static_cast<uint64_t>(b.frameTime));
        // The ids are written as given. Their number is not derived from the tile and frame counts
        // above, so the caller has to keep them in step.
        for (uint32_t id : b.tiles) w.U32(id);
    });
    // Padding before each record leaves the end of the last one open; this brings the chunk's body
    // to a multiple of 8 as well.
    chunk.Align(8);
    return chunk;
}

ChunkWriter& GameDataBuilder::Fonts(const std::vector<std::optional<FontSpec>>& fonts)
{
    const bool newer = m_bytecodeVersion >= 17;
    ChunkWriter& chunk = OptionalRecordList(*this, "FONT", fonts, 4, [&](ChunkWriter& w, const FontSpec& f) {
        w.String(f.name);
        w.String(f.fontName);
        // The float form is stored negated, which tells it from the integer form: 12.5 becomes
        // -12.5 as a float, but 12 as an integer, since the cast drops the fraction.
        if (f.floatSize)
            w.F32(-f.size);
        else
            w.I32(static_cast<int32_t>(f.size));
        w.U32(f.bold ? 1 : 0);
        w.U32(f.italic ? 1 : 0);
        // Three values share one word: the first character in the low half, the charset from bit
        // 16 and the antialiasing from bit 24. First character 32, charset 1 and antialiasing 2
        // give 0x02010020.
        w.U32(static_cast<uint32_t>(f.first) | static_cast<uint32_t>(f.charset) << 16 | static_cast<uint32_t>(f.antialias) << 24);
        w.I32(f.last);
        if (f.pageEntry >= 0)
            w.Into("TPAG", PageEntryOffset(f.pageEntry));
        else
            w.U32(0);
        w.F32(f.xScale);
        w.F32(f.yScale);
        if (newer) w.I32(f.ascenderOffset);
        // The count can be overridden, while the slots below follow the glyphs that are there.
        w.U32(f.glyphCountWord.value_or(static_cast<uint32_t>(f.glyphs.size())));
        std::vector<size_t> slots;
        for (size_t i = 0; i < f.glyphs.size(); ++i) slots.push_back(w.U32(0));
        for (size_t i = 0; i < f.glyphs.size(); ++i) {
            const FontGlyphSpec& g = f.glyphs[i];
            // Just the slot of the last glyph is spoiled; its record is still written behind the
            // others, so the rest of the chunk keeps its form.
            if (f.glyphOutsideFile && i + 1 == f.glyphs.size())
                w.Set32(slots[i], 0xFFFFFFF0u);
            else
                w.SetLocal(slots[i], w.Size());
            for (uint16_t v : {g.code, g.x, g.y, g.width, g.height}) w.U16(v);
            w.U16(static_cast<uint16_t>(g.shift));
            w.U16(static_cast<uint16_t>(g.offset));
            // The kerning count can disagree with the pairs for damaged fonts; the pairs that
            // follow are those of the spec.
            w.U16(static_cast<uint16_t>(g.kerningCountWord.value_or(static_cast<int16_t>(g.kerning.size()))));
            for (const auto& pair : g.kerning) {
                w.U16(pair.first);
                w.U16(static_cast<uint16_t>(pair.second));
            }
        }
    });
    // After the last record: a table of 256 u16 values that readers following the offsets skip.
    for (int i = 0; i < 256; ++i) chunk.U16(static_cast<uint16_t>(i));
    return chunk;
}

// Finds the calls by stepping from instruction to instruction, so that an operand which looks like
// a call is not taken for one. It reads the bytecode of the entries as given, not the chunk, so
// links already written by WriteChain do not disturb the search.
std::vector<CodePlace> GameDataBuilder::CallsTo(int32_t functionIndex) const
{
    std::vector<CodePlace> places;
    for (size_t c = 0; c < m_codes.size(); ++c) {
        const std::vector<uint8_t>& code = m_codes[c].bytecode;
        for (size_t at = 0; at + 4 <= code.size();) {
            const uint32_t word = VM_ReadWord(code.data() + at);
            const size_t size = static_cast<size_t>(VM_InstructionSize(word));
            // The operand is compared as assembled, where it holds the function index. The length
            // check keeps a call cut off at the end from being read past the code.
            if (VM_Opcode(word) == OP_CALL && at + 8 <= code.size() && VM_ReadInt32(code.data() + at + 4) == functionIndex)
                places.push_back({static_cast<int32_t>(c), static_cast<uint32_t>(at)});
            at += size;
        }
    }
    return places;
}

namespace {

// Whether the instruction reads or writes a local variable (push.l, or a push or pop whose
// target named in the word is the locals object).
bool LocalAccess(uint32_t word, const uint8_t* operand)
{
    const uint8_t op = VM_Opcode(word);
    // This opcode names a local by itself, while the general push and pop say it through their
    // target.
    if (op == OP_PUSHL) return true;
    if (op != OP_PUSH && op != OP_POP) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    return ref.TargetInWord() && ref.Target(word) == TARGET_LOCAL;
}

}  // namespace

// The same id may belong to a local and to another variable, and the two need separate chains. A
// place that ReferencesOf finds is given by exactly one of this method and ReferencesToLocal.
std::vector<CodePlace> GameDataBuilder::ReferencesTo(int32_t variableId) const
{
    std::vector<CodePlace> places;
    for (const CodePlace& p : ReferencesOf(variableId)) {
        // Reading the operand at + 4 is within the code, because ReferencesOf returns just places
        // with a complete operand.
        const uint8_t* at = m_codes[static_cast<size_t>(p.code)].bytecode.data() + p.offset;
        if (!LocalAccess(VM_ReadWord(at), at + 4)) places.push_back(p);
    }
    return places;
}

std::vector<CodePlace> GameDataBuilder::ReferencesToLocal(int32_t localId) const
{
    std::vector<CodePlace> places;
    for (const CodePlace& p : ReferencesOf(localId)) {
        const uint8_t* at = m_codes[static_cast<size_t>(p.code)].bytecode.data() + p.offset;
        if (LocalAccess(VM_ReadWord(at), at + 4)) places.push_back(p);
    }
    return places;
}

std::vector<CodePlace> GameDataBuilder::ReferencesOf(int32_t variableId) const
{
    std::vector<CodePlace> places;
    for (size_t c = 0; c < m_codes.size(); ++c) {
        const std::vector<uint8_t>& code = m_codes[c].bytecode;
        for (size_t at = 0; at + 4 <= code.size();) {
            // Steps through the code as CallsTo does, with the instruction's own size.
            const uint32_t word = VM_ReadWord(code.data() + at);
            const uint8_t op = VM_Opcode(word);
            // pop with type 1 = i stores the value on top through a variable operand as well.
            const bool variableOperand = (op == OP_PUSH || op == OP_POP)
                                             ? (VM_Type1(word) == VMT_VARIABLE || (op == OP_POP && VM_Type1(word) == VMT_INT))
                                             : (op == OP_PUSHL || op == OP_PUSHG || op == OP_PUSHB);
            // An operand counts when the instruction refers to a variable, and not when a push
            // holds a constant. The id is compared under its mask because the upper bits of the
            // word describe the kind of reference.
            if (variableOperand && VM_HasOperand(word) && at + 8 <= code.size() &&
                static_cast<int32_t>(VM_ReadWord(code.data() + at + 4) & VARREF_ID_MASK) == variableId)
                places.push_back({static_cast<int32_t>(c), static_cast<uint32_t>(at)});
            at += static_cast<size_t>(VM_InstructionSize(word));
        }
    }
    return places;
}

// ---- DebugInfoBuilder ----

ChunkWriter& DebugInfoBuilder::LineTables(const std::vector<uint32_t>& entryOfCode,
                                          const std::vector<std::vector<uint32_t>>& entries)
{
    ChunkWriter& w = Add("DBGI");
    w.U32(static_cast<uint32_t>(entryOfCode.size()));
    // The first list gives each code the number of its table, so several codes can share one. The
    // numbers are written without a check against the tables that follow.
    for (uint32_t e : entryOfCode) w.U32(e);
    w.U32(static_cast<uint32_t>(entries.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < entries.size(); ++i) {
        w.SetLocal(slots[i], w.Size());
        w.U32(static_cast<uint32_t>(entries[i].size()));
        for (uint32_t word : entries[i]) w.U32(word);
    }
    return w;
}

ChunkWriter& DebugInfoBuilder::Sources(const std::vector<std::optional<std::string>>& texts)
{
    // The tag is the one that Scripts uses in the game file, but a record here holds a source text
    // and no code index.
    ChunkWriter& w = Add("SCPT");
    w.U32(static_cast<uint32_t>(texts.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < texts.size(); ++i) slots.push_back(w.U32(0));
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i]) continue;  // no record: offset 0
        w.SetLocal(slots[i], w.Size());
        w.String(*texts[i]);
    }
    return w;
}

ChunkWriter& DebugInfoBuilder::Instances(const std::vector<std::string>& names)
{
    ChunkWriter& w = Add("INST");
    w.U32(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) w.String(name);
    return w;
}

// ---- side files ----

std::vector<uint8_t> TestPng(uint32_t width, uint32_t height, uint32_t rgba)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Appends one PNG chunk: length, type, data and checksum. PNG numbers have the high byte
    // first, unlike the words of the game file, which is why the shifts run from 24 down.
    auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
        const size_t at = png.size();
        png.resize(at + 4);
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(data.size() >> (24 - 8 * i));
        const size_t typeAt = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        // The checksum covers type and data but not the length, and the length in turn counts the
        // data alone.
        const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(4 + data.size()));
        for (int i = 0; i < 4; ++i) png.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i) ihdr.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk("IHDR", ihdr);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, so a 2 x 2 image has 2 * (1 + 8) = 18 bytes before
        // compression. The lowest byte of rgba is red: 0xFF0000FF is opaque red.
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x)
            for (int i = 0; i < 4; ++i) raw.push_back(static_cast<uint8_t>(rgba >> (8 * i)));
    }
    // The buffer takes the largest size the compression can need and is cut afterwards to what was
    // used; without the cut, stray zeros would end up in the chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

std::vector<uint8_t> TestRawPage(uint32_t width, uint32_t height, uint32_t kind)
{
    const size_t bytesPerPixel = kind == 1 ? 2 : 4;
    // The header takes 16 bytes and the pixels are filled with 0x80. A 4 x 4 page of kind 1 has
    // two bytes a pixel and so 48 bytes in all.
    std::vector<uint8_t> page(16 + size_t{width} * height * bytesPerPixel, 0x80);
    const uint32_t header[4] = {0x20574152u, width, height, kind};  // "RAW "
    // Writes the four header words low byte first, whatever the byte order of the host.
    for (size_t i = 0; i < 16; ++i) page[i] = static_cast<uint8_t>(header[i / 4] >> (8 * (i % 4)));
    return page;
}

std::string IniText(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections)
{
    std::string text;
    for (const auto& [section, keys] : sections) {
        // Names and values go in unchanged, so a line break or bracket inside them becomes part of
        // the file's structure.
        text += "[" + section + "]\n";
        for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    return text;
}

SpriteSpec SkeletalSpriteSpec(const std::string& name, const std::string& json, const std::string& atlas,
                              std::vector<SpriteSpec::Page> pages, int32_t spineVersion)
{
    SpriteSpec spec;
    spec.name = name;
    spec.version = 2;
    spec.kind = 2;
    spec.spineVersion = spineVersion;
    spec.skeletonJson.assign(json.begin(), json.end());
    spec.skeletonAtlas.assign(atlas.begin(), atlas.end());
    // The file holds both texts scrambled. They are changed here in the spec's own copies, and
    // Sprites writes those bytes as they are.
    Skeleton_Scramble(spec.skeletonJson.data(), static_cast<int64_t>(spec.skeletonJson.size()));
    Skeleton_Scramble(spec.skeletonAtlas.data(), static_cast<int64_t>(spec.skeletonAtlas.size()));
    spec.pages = std::move(pages);
    return spec;
}

ChunkWriter& GameDataBuilder::Extensions(const std::vector<std::optional<ExtensionPackageSpec>>& packages)
{
    ChunkWriter& w = Add("EXTN");
    w.U32(static_cast<uint32_t>(packages.size()));
    // Packages, files and functions are nested the same way: a count, a table of offsets and then
    // the records, each level written inside the one above. A package or file that is not set
    // keeps an offset of 0 and its index.
    std::vector<size_t> packageSlots;
    for (size_t i = 0; i < packages.size(); ++i) packageSlots.push_back(w.U32(0));
    for (size_t p = 0; p < packages.size(); ++p) {
        if (!packages[p]) continue;
        const ExtensionPackageSpec& package = *packages[p];
        w.SetLocal(packageSlots[p], w.Size());
        w.String(package.name);
        w.String(package.secondText);
        w.String(package.thirdText);
        w.U32(static_cast<uint32_t>(package.files.size()));
        std::vector<size_t> fileSlots;
        for (size_t i = 0; i < package.files.size(); ++i) fileSlots.push_back(w.U32(0));
        for (size_t f = 0; f < package.files.size(); ++f) {
            if (!package.files[f]) continue;
            const ExtensionFileSpec& file = *package.files[f];
            w.SetLocal(fileSlots[f], w.Size());
            w.String(file.fileName);
            w.String(file.finalName);
            w.String(file.initName);
            w.U32(file.kind);
            w.U32(static_cast<uint32_t>(file.functions.size()));
            std::vector<size_t> functionSlots;
            for (size_t i = 0; i < file.functions.size(); ++i) functionSlots.push_back(w.U32(0));
            for (size_t i = 0; i < file.functions.size(); ++i) {
                const ExtensionFunctionSpec& function = file.functions[i];
                w.SetLocal(functionSlots[i], w.Size());
                w.String(function.name);
                w.U32(function.id);
                w.U32(function.kind);
                w.U32(function.returnKind);
                w.String(function.externalName);
                w.U32(static_cast<uint32_t>(function.argumentKinds.size()));
                // The argument kinds stand inside the function's record, one word each, so their
                // count has to come first.
                for (uint32_t kind : function.argumentKinds) w.U32(kind);
            }
        }
    }
    return w;
}
