/*
 * Serialises values into a byte buffer and back, with zlib packing, hexadecimal text and file
 * loading built on the same buffer. Typed writes go through WriteBuffer, which asks Reserve for
 * room; fixed-size reads go through ReadField to ReadBuffer, which stops at the size. The size
 * doubles as the capacity, so after growth it can exceed what was written, and the position then
 * marks the end of the written bytes. A buffer is either owned or a view of another stream's
 * memory, which decides whether it is freed. File access goes through one replaceable table of
 * routines.
 */
#include "platform/Stream.h"

#include <zlib.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

constexpr int kZlibPiece = 16384;

// The position may lie past the size, so the difference is clamped to 0 instead of going negative.
int64_t Remaining(int64_t size, int64_t position) { return position < size ? size - position : 0; }

// zlib's blocks come from the memory manager, zero-filled.
voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return QV_ALLOC(static_cast<size_t>(items) * size, true);
}

void ZFree(voidpf, voidpf address) { QV_FREE(address); }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CStream::CStream(int64_t initialSize)
{
    if (initialSize > 0) {
        m_Data = static_cast<unsigned char*>(QV_ALLOC(static_cast<size_t>(initialSize), true));
        if (m_Data != nullptr) m_Size = initialSize;
    }
}

CStream::~CStream() { ReleaseBuffer(); }

// Frees owned memory but merely forgets a view's. The size is left as it was, so a caller that
// goes on using the stream must set it.
void CStream::ReleaseBuffer()
{
    if (m_View == 0) QV_FREE(m_Data);
    m_Data = nullptr;
    m_View = 0;
}

// Turns a view into an owner by copying its bytes; size and position stay. On failure the stream
// is still the same view. The old pointer is not freed, because it belongs to another owner.
bool CStream::MakeOwned()
{
    if (m_View == 0) return true;
    unsigned char* copy = nullptr;
    if (m_Size > 0) {
        copy = static_cast<unsigned char*>(QV_ALLOC(static_cast<size_t>(m_Size), true));
        if (copy == nullptr) return false;
        std::memcpy(copy, m_Data, static_cast<size_t>(m_Size));
    }
    m_Data = copy;
    m_View = 0;
    return true;
}

void CStream::SetPosition(int64_t position) { m_Position = position < 0 ? 0 : position; }

// Adds the offset to the chosen base and lets SetPosition clamp the result: with size 100 and
// origin 2, offset -30 gives 70 and offset -130 gives 0.
int64_t CStream::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_Position; break;
    case 2: base = m_Size; break;
    default: return m_Position;
    }
    // Both operands are at least 0, so only a positive offset can overflow.
    int64_t position = offset > INT64_MAX - base ? INT64_MAX : base + offset;
    SetPosition(position);
    return m_Position;
}

// Grows to twice the size, or to the needed end if that is larger. With size 100 and position 90,
// 20 more bytes need 110 and give 200, while 500 more need 590 and give 590. The position does not
// move; the caller advances it after writing.
bool CStream::Reserve(int64_t count)
{
    if (count > INT64_MAX - m_Position) return false;
    int64_t end = m_Position + count;
    if (end <= m_Size) return true;
    // The bytes of a view belong to someone else: it grows a private copy instead.
    if (!MakeOwned()) return false;
    int64_t newSize = m_Size > INT64_MAX / 2 ? INT64_MAX : m_Size * 2;
    if (end > newSize) newSize = end;
    if (static_cast<uint64_t>(newSize) > SIZE_MAX) return false;
    void* grown = m_Data == nullptr ? QV_ALLOC(static_cast<size_t>(newSize), true)
                                    : QV_REALLOC(m_Data, static_cast<size_t>(newSize));
    if (grown == nullptr) return false;
    m_Data = static_cast<unsigned char*>(grown);
    m_Size = newSize;
    return true;
}

int64_t CStream::WriteBuffer(const void* bytes, int64_t count)
{
    if (bytes == nullptr || count <= 0) return 0;
    // A source inside our own buffer must survive the buffer moving.
    auto source = reinterpret_cast<uintptr_t>(bytes);
    auto start = reinterpret_cast<uintptr_t>(m_Data);
    bool inside = m_View == 0 && m_Data != nullptr && source >= start &&
                  source < start + static_cast<uintptr_t>(m_Size);
    // Taken before Reserve, while the old address still counts. For an outside source the unsigned
    // difference may wrap, but it is then not used.
    uintptr_t offset = source - start;
    if (!Reserve(count)) return 0;
    const void* from = inside ? static_cast<const void*>(m_Data + offset) : bytes;
    std::memmove(m_Data + m_Position, from, static_cast<size_t>(count));
    m_Position += count;
    return count;
}

void CStream::WriteInteger(int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    // Shifts fix the byte order on any host: 0x12345678 is stored as 78 56 34 12.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    WriteBuffer(b, 4);
}

void CStream::WriteBoolean(bool flag) { WriteInteger(flag ? 1 : 0); }

void CStream::WriteInt64(int64_t value)
{
    auto v = static_cast<uint64_t>(value);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    WriteBuffer(b, 8);
}

void CStream::WriteReal(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(static_cast<int64_t>(bits));
}

void CStream::WriteString(const char* text)
{
    int32_t length = text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
    WriteInteger(length);
    WriteBuffer(text, length);
}

int64_t CStream::ReadBuffer(void* destination, int64_t count)
{
    if (destination == nullptr || count <= 0) return 0;
    int64_t remaining = Remaining(m_Size, m_Position);
    if (count > remaining) count = remaining;
    if (count == 0) return 0;
    std::memcpy(destination, m_Data + m_Position, static_cast<size_t>(count));
    m_Position += count;
    return count;
}

// Decodes from the highest byte down. The zeroed array supplies the bytes that the data lacks: if
// only 34 12 remain of a 4-byte field, the value is 0x1234. The size must not exceed 8.
uint64_t CStream::ReadField(int size)
{
    unsigned char b[8] = {};
    ReadBuffer(b, size);
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

int32_t CStream::ReadInteger() { return static_cast<int32_t>(static_cast<uint32_t>(ReadField(4))); }

bool CStream::ReadBoolean() { return ReadInteger() != 0; }

int64_t CStream::ReadInt64() { return static_cast<int64_t>(ReadField(8)); }

double CStream::ReadReal()
{
    uint64_t bits = ReadField(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int64_t CStream::ReadLength()
{
    // Widened as unsigned, so a stored FF FF FF FF is 4294967295 and is cut to the remaining bytes
    // rather than taken as -1.
    auto stored = static_cast<int64_t>(static_cast<uint32_t>(ReadField(4)));
    int64_t remaining = Remaining(m_Size, m_Position);
    return stored < remaining ? stored : remaining;
}

int64_t CStream::ReadString(char** text)
{
    if (text != nullptr) *text = nullptr;
    int64_t length = ReadLength();
    if (length == 0) return 0;
    char* out = text == nullptr ? nullptr : static_cast<char*>(QV_ALLOC(static_cast<size_t>(length) + 1, true));
    if (out == nullptr) {
        // Without a place for the text its bytes are still skipped, so the next read starts at the
        // next field.
        m_Position += length;
        return 0;
    }
    ReadBuffer(out, length);
    *text = out;
    return length;
}

CStream* CStream::ReadStream()
{
    // A stored 0 means the whole stream; CopyFrom cuts any other length to what remains.
    auto stored = static_cast<int64_t>(static_cast<uint32_t>(ReadField(4)));
    auto* stream = new CStream(0);
    // The new stream's position ends after the copied bytes, so a caller must rewind it before
    // reading.
    stream->CopyFrom(this, stored, false);
    return stream;
}

// Takes one of three paths: a count of 0 copies the whole source whatever view says, view borrows
// the source's memory, and the rest copies a range. A view holds a bare pointer, so the source
// must neither be destroyed nor move its buffer while the view is in use.
int64_t CStream::CopyFrom(CStream* source, int64_t count, bool view)
{
    if (source == nullptr || source == this || count < 0) return 0;
    if (count == 0) {
        // Detaches first, so that the write cannot land in memory owned by another stream.
        if (!MakeOwned()) return 0;
        source->m_Position = 0;
        int64_t written = WriteBuffer(source->m_Data, source->m_Size);
        source->m_Position = source->m_Size;
        return written;
    }
    int64_t remaining = Remaining(source->m_Size, source->m_Position);
    if (count > remaining) count = remaining;
    if (view) {
        ReleaseBuffer();
        if (count > 0) {
            m_Data = source->m_Data + source->m_Position;
            m_View = 1;
        }
        m_Size = count;
        m_Position = count;
        source->m_Position += count;
        return count;
    }
    if (!MakeOwned()) return 0;
    int64_t written = WriteBuffer(source->m_Data + source->m_Position, count);
    source->m_Position += written;
    return written;
}

namespace {

// Runs zlib over source from its position in pieces, writing each output piece to
// destination. Deflating finishes with the piece that reaches the end of the source;
// inflating ends at the end of the zlib stream or when the input is used up.
int ZlibPump(z_stream& zs, CStream* source, CStream* destination, bool deflating)
{
    unsigned char in[kZlibPiece];
    unsigned char out[kZlibPiece];
    int result = Z_OK;
    bool finishing;
    do {
        int64_t taken = source->ReadBuffer(in, kZlibPiece);
        // Evaluated after the read, so the piece that empties the source is itself sent with
        // Z_FINISH. An empty source still passes once and yields a complete zlib stream.
        finishing = source->GetPosition64() >= source->GetSize64();
        // The input ended before the zlib stream did, so result is not Z_STREAM_END and the
        // function answers Z_DATA_ERROR.
        if (!deflating && taken == 0) break;
        zs.next_in = in;
        zs.avail_in = static_cast<uInt>(taken);
        // A full output piece means zlib may hold more, so it runs again until a piece comes back
        // partly empty. Z_BUF_ERROR from such an extra run only means that no progress was
        // possible, and it is let through.
        do {
            zs.next_out = out;
            zs.avail_out = kZlibPiece;
            result = deflating ? deflate(&zs, finishing ? Z_FINISH : Z_NO_FLUSH) : inflate(&zs, Z_NO_FLUSH);
            if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) return result;
            int64_t produced = kZlibPiece - zs.avail_out;
            if (produced > 0 && destination->WriteBuffer(out, produced) != produced) return -1;
        } while (zs.avail_out == 0 && result != Z_STREAM_END);
    } while (deflating ? !finishing : result != Z_STREAM_END);
    if (deflating) return Z_OK;
    return result == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

}  // namespace

int CStream_Deflate(CStream* source, CStream* destination, int level)
{
    if (source == nullptr || destination == nullptr) return Z_STREAM_ERROR;
    z_stream zs{};
    // deflateInit already allocates through these, so they are set before it.
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    int result = deflateInit(&zs, level);
    if (result != Z_OK) return result;
    result = ZlibPump(zs, source, destination, true);
    deflateEnd(&zs);
    return result;
}

int CStream_Inflate(CStream* source, CStream* destination)
{
    if (source == nullptr || destination == nullptr) return Z_STREAM_ERROR;
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    int result = inflateInit(&zs);
    if (result != Z_OK) return result;
    result = ZlibPump(zs, source, destination, false);
    inflateEnd(&zs);
    return result;
}

void CStream::WriteCompressedStream(CStream* source)
{
    if (source == nullptr) return;
    // Deflating starts at the position, so the source is rewound to pack it whole and put back
    // afterwards.
    int64_t saved = source->m_Position;
    source->m_Position = 0;
    CStream packed(0);
    CStream_Deflate(source, &packed, Z_DEFAULT_COMPRESSION);
    // The whole grown buffer goes out, zero tail included; readers stop at the zlib end.
    WriteInteger(static_cast<int32_t>(packed.m_Size));
    WriteBuffer(packed.m_Data, packed.m_Size);
    source->m_Position = saved;
}

CStream* CStream::ReadCompressedStream()
{
    auto stored = static_cast<uint32_t>(ReadField(4));
    CStream packed(0);
    // With a length above 0 this is a view, so zlib reads the packed bytes in place. This stream's
    // position moves past them even when inflating then fails.
    packed.CopyFrom(this, stored, true);
    DebugConsole->Output("ZDecompressStream %d\n", static_cast<int32_t>(stored));
    packed.SetPosition(0);
    auto* unpacked = new CStream(0);
    if (CStream_Inflate(&packed, unpacked) != Z_OK) {
        delete unpacked;
        return nullptr;
    }
    DebugConsole->Output("Done ZDecompressStream\n");
    unpacked->SetPosition(0);
    return unpacked;
}

// Goes by the position, not the size, since growth can leave unused bytes behind the written ones.
// After WriteInteger(1) on an empty stream the text is 01000000.
void CStream::ConvertToHex(char** text)
{
    if (text == nullptr) return;
    *text = nullptr;
    if (m_Position <= 0) return;
    // Bytes past the end of the data are not there to convert.
    int64_t count = m_Position < m_Size ? m_Position : m_Size;
    auto* out = static_cast<char*>(QV_ALLOC(static_cast<size_t>(count) * 2 + 1, true));
    if (out == nullptr) return;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[m_Data[i] >> 4];
        out[2 * i + 1] = kDigits[m_Data[i] & 15];
    }
    out[2 * count] = '\0';
    *text = out;
}

void CStream::ConvertFromHex(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    int64_t pairs = 0;
    // Tests each character for the terminator before looking at the next, so an odd digit at the
    // end is dropped: 0A1 gives the single byte 0A.
    while (text[2 * pairs] != '\0' && text[2 * pairs + 1] != '\0' && HexDigit(text[2 * pairs]) >= 0 &&
           HexDigit(text[2 * pairs + 1]) >= 0)
        ++pairs;
    if (m_View != 0 || pairs > m_Size) {
        unsigned char* buffer = nullptr;
        if (pairs > 0) {
            buffer = static_cast<unsigned char*>(m_View != 0 || m_Data == nullptr
                                                     ? QV_ALLOC(static_cast<size_t>(pairs), true)
                                                     : QV_REALLOC(m_Data, static_cast<size_t>(pairs)));
            if (buffer == nullptr) return;
        }
        if (m_View != 0) ReleaseBuffer();
        m_Data = buffer;
    } else if (pairs < m_Size) {
        // The owned bytes past the size stay zero, so that later growth shows zeros.
        std::memset(m_Data + pairs, 0, static_cast<size_t>(m_Size - pairs));
    }
    for (int64_t i = 0; i < pairs; ++i)
        m_Data[i] = static_cast<unsigned char>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    m_Size = pairs;
    m_Position = 0;
}

bool CStream::LoadFromFile(const char* fileName, int64_t skip)
{
    ReleaseBuffer();
    m_Size = 0;
    m_Position = 0;
    int64_t length = 0;
    char* block = SaveArea_ReadFile(fileName, &length);
    if (block == nullptr) return false;
    if (skip < 0) skip = 0;
    if (skip > length) skip = length;
    int64_t size = length - skip;
    if (size == 0) {
        QV_FREE(block);
        return true;
    }
    // The file's block becomes the buffer; the bytes it no longer holds are zeroed.
    if (skip > 0) {
        // The bytes move down because the buffer must begin where the block begins, to be freed or
        // grown later. A 100-byte file with skip 30 keeps 70 bytes and zeroes the last 30.
        std::memmove(block, block + skip, static_cast<size_t>(size));
        std::memset(block + size, 0, static_cast<size_t>(skip));
    }
    m_Data = reinterpret_cast<unsigned char*>(block);
    m_Size = size;
    return true;
}

// ---- Whole-file routines -------------------------------------------------------------

namespace {

char* ReadWholeFile(const char* path, int64_t* length)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    struct stat info {};
    // Opening a folder for reading can succeed, so anything but a regular file is refused here.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    auto size = static_cast<int64_t>(info.st_size);
    // The extra byte holds the terminator and also gives an empty file a block of its own,
    // distinct from the null of a missing one.
    auto* block = static_cast<char*>(QV_ALLOC(static_cast<size_t>(size) + 1, true));
    if (block == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    size_t got = size > 0 ? std::fread(block, 1, static_cast<size_t>(size), file) : 0;
    std::fclose(file);
    block[got] = '\0';
    *length = static_cast<int64_t>(got);
    return block;
}

bool WriteWholeFile(const char* path, const void* bytes, int64_t length)
{
    // Creates the missing folders on the path; a failure shows when the file is opened.
    size_t pathLength = std::strlen(path);
    auto* folder = static_cast<char*>(QV_ALLOC(pathLength + 1, true));
    if (folder == nullptr) return false;
    std::memcpy(folder, path, pathLength);
    // For a/b/c.txt this makes a, then a/b. Starting at 1 passes over the slash of an absolute
    // path; for a folder that exists, mkdir just fails.
    for (size_t i = 1; i < pathLength; ++i) {
        if (folder[i] != '/') continue;
        folder[i] = '\0';
        mkdir(folder, 0755);
        folder[i] = '/';
    }
    QV_FREE(folder);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool ok = length <= 0 || std::fwrite(bytes, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    // Buffered bytes may reach the file only here, so a failed close counts as a failed write.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

constexpr SaveAreaFileRoutines kPlainPathRoutines = {ReadWholeFile, ReadWholeFile, WriteWholeFile};
SaveAreaFileRoutines g_fileRoutines = kPlainPathRoutines;

}  // namespace

// Starts from the plain-path table, so a routine left null falls back to it and nothing remains
// from an earlier call.
void SaveArea_InstallFileRoutines(const SaveAreaFileRoutines* routines)
{
    g_fileRoutines = kPlainPathRoutines;
    if (routines == nullptr) return;
    if (routines->readSaveFile != nullptr) g_fileRoutines.readSaveFile = routines->readSaveFile;
    if (routines->readBundleFile != nullptr) g_fileRoutines.readBundleFile = routines->readBundleFile;
    if (routines->writeSaveFile != nullptr) g_fileRoutines.writeSaveFile = routines->writeSaveFile;
}

// Asks the bundle routine only when the save routine answers null, so a save file hides a bundled
// one of the same name.
char* SaveArea_ReadFile(const char* name, int64_t* length)
{
    int64_t ignored = 0;
    if (length == nullptr) length = &ignored;
    *length = 0;
    if (name == nullptr || name[0] == '\0') return nullptr;
    char* block = g_fileRoutines.readSaveFile(name, length);
    if (block == nullptr) block = g_fileRoutines.readBundleFile(name, length);
    if (block == nullptr) *length = 0;
    return block;
}

bool SaveArea_WriteFile(const char* name, const void* bytes, int64_t length)
{
    if (name == nullptr || name[0] == '\0') return false;
    return g_fileRoutines.writeSaveFile(name, bytes, length);
}
